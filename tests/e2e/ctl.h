// qorctl run to its end against a port, its JSON lines parsed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qor::e2e {

struct TCtlResult {
  using json = nlohmann::json;
  int Status = -1;
  std::vector<json> Events;
  std::string Errors;

  std::vector<std::string> Names() const {
    std::vector<std::string> Result;
    for (const json& Event : Events) Result.push_back(Event["event"]);
    return Result;
  }
  std::vector<json> Of(const std::string& Name) const {
    std::vector<json> Result;
    for (const json& Event : Events)
      if (Event["event"] == Name) Result.push_back(Event);
    return Result;
  }
  std::vector<std::string> States() const {
    std::vector<std::string> Result;
    for (const json& Event : Of("ConnectionState")) Result.push_back(Event["State"]);
    return Result;
  }
  std::vector<int> ErrorCodes() const {
    std::vector<int> Result;
    for (const json& Event : Of("Error"))
      Result.push_back(Event["ErrorData"]["CodeMsgPair"]["Code"]);
    return Result;
  }
};

// qorctl against the port. A command that ends on an event gets a
// generous --seconds unless the test gives one: the bound is there for a
// broken session, not to measure the machine.
TCtlResult RunCtl(int Port, std::vector<std::string> Args);

}  // namespace qor::e2e
