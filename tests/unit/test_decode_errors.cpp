// Errors from the peer and the peer's clock, decoded at the server versions
// where their layouts change; and the guard every request passes first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::Frame;

// Holds its own copy of the data, since the socket that reported it is gone by the time the test
// looks.
struct TError {
  int32_t Id;
  TQorErrorData Data;
};

// Decodes one framed message in a session of its own and returns each error it caused, so a test
// can also see that there was exactly one. Offset is in minutes and is set before the bytes are
// fed.
std::vector<TError> Errors(int32_t ServerVersion, const std::vector<std::string>& Fields,
                           int32_t Offset = 0) {
  TQorSocket Socket;
  std::vector<TError> Seen;
  Socket.OnError = [&](TQorSocket*, int32_t Id, const TQorErrorData& Data) {
    Seen.push_back({Id, Data});
  };
  Socket.SetErrorTimeOffset(Offset);
  Socket.StartReplay(ServerVersion);
  const std::string Bytes = Frame(Fields);
  Socket.ReplayInput(Bytes.data(), Bytes.size());
  return Seen;
}

TEST(DecodeError, LayoutsByServerVersion) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::vector<std::string> Fields;
    int32_t Id;
    int32_t Code;
    std::string Msg;
    std::string Json;
  };
  // Which field means what depends on both versions. At 193 the 2 after the 4 is the message
  // version and the 3 behind it the id; at 194 the version is gone, the id 3 comes directly after
  // the 4, and a time closes the message. An id that is empty or no number becomes -1 and the rest
  // is still reported; 4294967295 is minus one written as an unsigned 32-bit value.
  const TCase Cases[] = {
      {"version 1", 150, {"4", "1", "plain text"}, -1, 0, "plain text", ""},
      {"before advanced reject",
       150,
       {"4", "2", "12", "200", "No security"},
       12,
       200,
       "No security",
       ""},
      {"no advanced reject at 165",
       165,
       {"4", "2", "7", "201", "Rejected"},
       7,
       201,
       "Rejected",
       ""},
      {"with advanced reject",
       166,
       {"4", "2", "7", "201", "Rejected", "{\"a\":1}"},
       7,
       201,
       "Rejected",
       "{\"a\":1}"},
      {"version and no time at 193",
       193,
       {"4", "2", "3", "399", "Warning", "{}"},
       3,
       399,
       "Warning",
       "{}"},
      {"no version from 194", 194, {"4", "3", "399", "Warning", "", "0"}, 3, 399, "Warning", ""},
      {"version 1 has only a text, also at 193", 193, {"4", "1", "old"}, -1, 0, "old", ""},
      {"unsigned minus one",
       176,
       {"4", "2", "4294967295", "2104", "Farm OK", ""},
       -1,
       2104,
       "Farm OK",
       ""},
      {"id not a number", 176, {"4", "2", "x1", "2104", "Farm OK", ""}, -1, 2104, "Farm OK", ""},
      {"empty id", 176, {"4", "2", "", "2104", "Farm OK", ""}, -1, 2104, "Farm OK", ""},
  };
  for (const TCase& Case : Cases) {
    const std::vector<TError> Seen = Errors(Case.ServerVersion, Case.Fields);
    ASSERT_EQ(Seen.size(), 1u) << Case.Name;
    EXPECT_EQ(Seen[0].Id, Case.Id) << Case.Name;
    EXPECT_EQ(Seen[0].Data.CodeMsgPair.Code, Case.Code) << Case.Name;
    EXPECT_EQ(Seen[0].Data.CodeMsgPair.Msg, Case.Msg) << Case.Name;
    EXPECT_EQ(Seen[0].Data.AdvRejectJSON, Case.Json) << Case.Name;
  }
}

TEST(DecodeError, TimeFromThePeerOrTheClockWithTheOffset) {
  // Times are days, and 25569 is the day number of 1 January 1970. Zero milliseconds plus 60
  // minutes of offset is 1/24 day past it.
  const std::vector<TError> Epoch = Errors(194, {"4", "1", "2", "x", "", "0"}, 60);
  ASSERT_EQ(Epoch.size(), 1u);
  EXPECT_DOUBLE_EQ(Epoch[0].Data.ErrTime, 25569 + 1.0 / 24);
  const std::vector<TError> Noon = Errors(194, {"4", "1", "2", "x", "", "43200000"});
  ASSERT_EQ(Noon.size(), 1u);
  EXPECT_DOUBLE_EQ(Noon[0].Data.ErrTime, 25569.5);  // milliseconds, not seconds

  // Before 194 the peer sends no time: the clock's, with the offset.
  for (const int32_t ServerVersion : {150, 193}) {
    // The exact time cannot be known, so it is boxed in between two clock readings, both shifted
    // by the same -300 minutes, which is 300/1440 of a day.
    const TDateTime Before = UtcNow();
    const std::vector<TError> Now = Errors(ServerVersion, {"4", "2", "1", "2", "x", "{}"}, -300);
    const TDateTime After = UtcNow();
    ASSERT_EQ(Now.size(), 1u) << ServerVersion;
    EXPECT_GE(Now[0].Data.ErrTime, Before - 300 / 1440.0) << ServerVersion;
    EXPECT_LE(Now[0].Data.ErrTime, After - 300 / 1440.0) << ServerVersion;
  }
}

TEST(DecodeError, ClientSideReportClearsThePeersAdvancedReject) {
  TQorSocket Socket;
  std::vector<std::string> Json;
  Socket.OnError = [&](TQorSocket*, int32_t, const TQorErrorData& Data) {
    Json.push_back(Data.AdvRejectJSON);
  };
  Socket.StartReplay(176);
  const std::string Bytes = Frame({"4", "2", "1", "201", "Rejected", "{}"});
  Socket.ReplayInput(Bytes.data(), Bytes.size());
  // Both reports reach the same handler, so the {} of the peer's error would show up a second time
  // if the socket kept it.
  Socket.GetManagedAccts();  // not connected: a client-side report
  EXPECT_EQ(Json, (std::vector<std::string>{"{}", ""}));
}

TEST(DecodeClock, SecondsAndMilliseconds) {
  TQorSocket Socket;
  std::vector<TDateTime> Times;
  Socket.OnCurrentTime = [&](TQorSocket*, TDateTime Time) { Times.push_back(Time); };
  Socket.SetErrorTimeOffset(60);
  Socket.StartReplay(199);
  // 86400 seconds are one day, giving 25570; 43200000 milliseconds are half a day, and the offset
  // of 60 minutes adds 1/24.
  const std::string Bytes =
      Frame({"49", "1", "0"}) + Frame({"49", "1", "86400"}) + Frame({"109", "43200000"});
  Socket.ReplayInput(Bytes.data(), Bytes.size());
  // Seconds carry no offset; milliseconds do.
  EXPECT_EQ(Times, (std::vector<TDateTime>{25569, 25570, 25569.5 + 1.0 / 24}));
}

TEST(RequestGuards, NotConnectedIsReportedBeforeTheServerVersionIsChecked) {
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.GetCurrentTimeInMillis();
  Socket.StartReplay(196);
  // The replay supplies a server version but no connection, so this call must give the same 504 as
  // the first, made before there was any version.
  Socket.GetCurrentTimeInMillis();
  EXPECT_EQ(Recorder.Lines(),
            (std::vector<std::string>{"error -1 504 Not connected / connection lost",
                                      "error -1 504 Not connected / connection lost"}));
}

}  // namespace
}  // namespace qor
