// qorctl's stored history folder holding, where the request's file belongs,
// something that is no file: the run ends with the reason at once instead
// of waiting on it, and leaves it as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ctl.h"
#include "process.h"

namespace qor::e2e {
namespace {

TEST(EndToEndHistoryStore, WhatIsNoFileInPlaceOfTheStoredFileEndsTheRun) {
  const std::string Folder = TempPath("history_store_no_file");
  ::mkdir(Folder.c_str(), 0700);
  const std::string File = Folder + "/IBM_STK_SMART__1_hour_TRADES.data";
  struct TCase {
    const char* Name;
    int (*Make)(const char* Path);
    bool (*Is)(mode_t Mode);
  };
  const TCase Cases[] = {
      {"FIFO", [](const char* Path) { return ::mkfifo(Path, 0600); },
       [](mode_t Mode) { return S_ISFIFO(Mode); }},
      {"folder", [](const char* Path) { return ::mkdir(Path, 0700); },
       [](mode_t Mode) { return S_ISDIR(Mode); }},
  };
  TSim Sim;
  for (const TCase& Case : Cases) {
    ASSERT_EQ(Case.Make(File.c_str()), 0) << Case.Name;
    const TCtlResult Ctl =
        RunCtl(Sim.Port(), {"history", "--symbol", "IBM", "--duration", "1", "--units", "D",
                            "--bar-size", "1 hour", "--store", Folder});
    EXPECT_EQ(Ctl.Status, 4) << Case.Name << ": " << Ctl.Errors;
    EXPECT_NE(Ctl.Errors.find(File + " is not a regular file"), std::string::npos)
        << Case.Name << ": " << Ctl.Errors;
    struct stat Info {};
    ASSERT_EQ(::lstat(File.c_str(), &Info), 0) << Case.Name;
    EXPECT_TRUE(Case.Is(Info.st_mode)) << Case.Name;
    std::remove(File.c_str());
  }
  ::rmdir(Folder.c_str());
}

}  // namespace
}  // namespace qor::e2e
