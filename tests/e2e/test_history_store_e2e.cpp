// qorctl's stored history folder holding, where the request's file belongs,
// something that is no file: the run ends with the reason at once instead
// of waiting on it, and leaves it as it is.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ctl.h"
#include "process.h"

namespace qor::e2e {
namespace {

TEST(EndToEndHistoryStore, WhatIsNoFileInPlaceOfTheStoredFileEndsTheRun) {
  namespace fs = std::filesystem;
  const std::string Folder = TempPath("history_store_no_file");
  fs::create_directory(Folder);
  const std::string File = Folder + "/IBM_STK_SMART__1_hour_TRADES.data";
  struct TCase {
    const char* Name;
    bool (*Make)(const std::string& Path);
    fs::file_type Type;
  };
  const TCase Cases[] = {
#ifndef _WIN32  // Windows has no FIFO in its file system
      {"FIFO", [](const std::string& Path) { return ::mkfifo(Path.c_str(), 0600) == 0; },
       fs::file_type::fifo},
#endif
      {"folder", [](const std::string& Path) { return fs::create_directory(Path); },
       fs::file_type::directory},
  };
  TSim Sim;
  for (const TCase& Case : Cases) {
    ASSERT_TRUE(Case.Make(File)) << Case.Name;
    const TCtlResult Ctl =
        RunCtl(Sim.Port(), {"history", "--symbol", "IBM", "--duration", "1", "--units", "D",
                            "--bar-size", "1 hour", "--store", Folder});
    EXPECT_EQ(Ctl.Status, 4) << Case.Name << ": " << Ctl.Errors;
    EXPECT_NE(Ctl.Errors.find(File + " is not a regular file"), std::string::npos)
        << Case.Name << ": " << Ctl.Errors;
    std::error_code Error;
    EXPECT_EQ(fs::symlink_status(File, Error).type(), Case.Type) << Case.Name;
    fs::remove(File, Error);
  }
  fs::remove(Folder);
}

}  // namespace
}  // namespace qor::e2e
