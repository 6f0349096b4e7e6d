/*
 * Runs the command-line client to its end as a child process and collects each line of its output
 * as a parsed JSON event.
 */
#include "ctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "process.h"

namespace qor::e2e {

using nlohmann::json;
using namespace std::chrono_literals;

TCtlResult RunCtl(int Port, std::vector<std::string> Args) {
  if (std::find(Args.begin(), Args.end(), "--seconds") == Args.end())
    Args.insert(Args.begin(), {"--seconds", "60"});
  Args.insert(Args.begin(), {"--port", std::to_string(Port)});
  TProcess Ctl(QORCTL_PATH, Args);
  TCtlResult Result;
  // Twice the default --seconds, so that the command's own bound comes first; at this one it is
  // killed and Status is -1.
  Result.Status = Ctl.Wait(120s);
  Result.Errors = Ctl.Errors();
  std::istringstream Lines(Ctl.Output());
  std::string Line;
  while (std::getline(Lines, Line)) {
    json Event = json::parse(Line, nullptr, false);
    EXPECT_FALSE(Event.is_discarded()) << "not a JSON line: " << Line;
    if (!Event.is_discarded()) Result.Events.push_back(Event);
  }
  return Result;
}

}  // namespace qor::e2e
