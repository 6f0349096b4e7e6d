// The session against a scripted peer on loopback: handshake bytes, reply
// handling, start-API, client-side errors and properties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "common/local_zone.h"
#include "peer.h"

namespace qor {
namespace {

using namespace std::string_literals;
using test::Fields;
using test::Frame;

// The length matters: the reply cases below show a time text of 19 or 61 characters being refused.
const std::string TimeText = "20261215 10:00:00 UTC";  // 21 characters

// Wires the recorder and the port but does not connect, so that a test can still set properties
// that have to be in place before the handshake.
struct TSession {
  TSession() {
    Recorder.Attach(Socket);
    Socket.SetTWSPort(Peer.Port());
  }
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
};

TEST(SessionHandshake, OfferedVersionRangeFollowsTheOverride) {
  struct TCase {
    int32_t Override;
    std::string Options;
    std::string Text;
  };
  // The lower end stays at 100. Overrides 972, 1016 and 1027 bring the upper end down to 106, 173
  // and 180, while 0, -5, 1030 and 1034 leave it at 199. The connection options are appended as
  // they are, so the blank before +PACEAPI has to come with them.
  const TCase Cases[] = {
      {0, "", "v100..199"},    {1016, "", "v100..173"},
      {1030, "", "v100..199"}, {-5, "", "v100..199"},
      {972, "", "v100..106"},  {1027, "", "v100..180"},
      {1034, "", "v100..199"}, {0, " +PACEAPI", "v100..199 +PACEAPI"},
  };
  for (const TCase& Case : Cases) {
    TSession Session;
    Session.Socket.SetClientMaxVerOverride(Case.Override);
    Session.Socket.SetConnectionOptions(Case.Options);
    // Has to return before the handshake is over, because this same thread goes on to play the
    // peer.
    Session.Socket.SetConnected(true);
    ASSERT_TRUE(Session.Peer.Accept());
    EXPECT_EQ(Session.Peer.ReadHandshake(), Case.Text) << Case.Override;
  }
}

TEST(SessionHandshake, DefaultBytesExactly) {
  TSession Session;
  Session.Socket.SetConnected(true);
  ASSERT_TRUE(Session.Peer.Accept());
  // Seventeen bytes: "API" and its zero byte, a four-byte length with the high byte first (0, 0,
  // 0, 9), then the nine characters of v100..199. The s suffix keeps the literal from ending at
  // its first zero byte.
  EXPECT_EQ(Session.Peer.Read(17), "API\0\0\0\0\x09v100..199"s);
}

TEST(SessionHandshake, UnprefixedSendsTheSingleField63) {
  TSession Session;
  Session.Socket.Setv100plusAPICalls(false);
  Session.Socket.SetConnected(true);
  ASSERT_TRUE(Session.Peer.Accept());
  // Without the prefix there is no "API" and no length, just the text 63 and its closing zero
  // byte.
  EXPECT_EQ(Session.Peer.Read(3), "63\0"s);
}

TEST(SessionHandshake, AcceptedReplyStartsTheApi) {
  TSession Session;
  Session.Socket.SetClientID(7);
  Session.Socket.SetOptionalCapabilities("caps");
  Session.Socket.SetConnected(true);
  ASSERT_TRUE(Session.Peer.Accept());
  // Takes the handshake off the stream first; otherwise ReadMessage below would start on its bytes
  // instead of the start-API message.
  Session.Peer.ReadHandshake();
  Session.Peer.SendMessage({"176", TimeText});
  ASSERT_TRUE(Session.Recorder.WaitFor("state twsReady"));
  // The client id and the optional capabilities set before connecting travel as the last two
  // fields of the start-API message.
  EXPECT_EQ(Session.Peer.ReadMessage(), (std::vector<std::string>{"71", "2", "7", "caps"}));
  EXPECT_EQ(Session.Recorder.Lines(),
            (std::vector<std::string>{"state twsConnecting", "state twsReady"}));
  EXPECT_EQ(Session.Socket.ServerVersion(), 176);
  EXPECT_EQ(Session.Socket.ConnectAtServerTime(), TimeText);
  EXPECT_TRUE(Session.Socket.Connected());
}

// One scripted reply and what has to follow from it. ServerVersion is the value the socket shows
// afterwards; it is 1 where the reply was refused before a version was taken from it.
struct TReplyCase {
  const char* Name;
  bool Prefixed;
  std::string Reply;
  std::vector<std::string> Lines;  // after "state twsConnecting"
  int32_t ServerVersion;
};

const std::string Refused = "error -1 521 Couldn't connect to TWS.";

// Two kinds of failure are kept apart. A malformed reply gives 521 and leaves the version at 1; a
// readable but too old version gives 503 and is kept, as with 99, 98 and 9. Version 200 reports
// 506 and still becomes ready. In the case without a length prefix, the bytes "176" and zero, read
// as a length, make 825,701,888, far more than a frame holds.
std::vector<TReplyCase> ReplyCases() {
  return {
      {"accepted", true, Frame({"176", TimeText}), {"state twsReady"}, 176},
      {"too new",
       true,
       Frame({"200", TimeText}),
       {"error -1 506 Unsupported version", "state twsReady"},
       200},
      {"too old",
       true,
       Frame({"99", TimeText}),
       {"error -1 506 Unsupported version",
        "error -1 503 The TWS is out of date and must be upgraded.", "state twsFailed",
        "state twsClosed"},
       99},
      {"time text too short",
       true,
       Frame({"150", std::string(19, 't')}),
       {Refused, "state twsFailed", "state twsClosed"},
       1},
      {"time text too long",
       true,
       Frame({"150", std::string(61, 't')}),
       {Refused, "state twsFailed", "state twsClosed"},
       1},
      {"redirect",
       true,
       Frame({"-1", "10.0.0.9:4001"}),
       {"error -1 999 TWS is requesting a TCP redirect to: 10.0.0.9:4001", Refused,
        "state twsFailed", "state twsClosed"},
       1},
      {"not length-prefixed",
       true,
       Fields({"176", TimeText}),
       {Refused, "state twsFailed", "state twsClosed"},
       1},
      {"version not a number",
       true,
       Frame({"abc", TimeText}),
       {Refused, "state twsFailed", "state twsClosed"},
       1},
      {"time missing in a complete frame",
       true,
       Frame({"176"}),
       {Refused, "state twsFailed", "state twsClosed"},
       1},
      {"length beyond any frame",
       true,
       "\x01\x00\xFF\xFF\x00\x00\x00\x00"s,
       {Refused, "state twsFailed", "state twsClosed"},
       1},
      {"unprefixed, old version",
       false,
       Fields({"98", TimeText}),
       {"error -1 503 The TWS is out of date and must be upgraded.", "state twsFailed",
        "state twsClosed"},
       98},
      {"unprefixed, version without time",
       false,
       Fields({"9"}),
       {"error -1 503 The TWS is out of date and must be upgraded.", "state twsFailed",
        "state twsClosed"},
       9},
      {"peer closes without a reply", true, "", {Refused, "state twsFailed", "state twsClosed"}, 1},
      {"unprefixed, three digits",
       false,
       Fields({"176", TimeText}),
       {Refused, "state twsFailed", "state twsClosed"},
       1},
  };
}

// Each refusal ends the same way every time, so every case runs repeatedly.
TEST(SessionHandshake, ReplyHandling) {
  for (int Round = 0; Round < 5; ++Round)
    for (const TReplyCase& Case : ReplyCases()) {
      // A new socket and peer for each case, so that no version, state or recorded line carries
      // over from the one before.
      TSession Session;
      Session.Socket.Setv100plusAPICalls(Case.Prefixed);
      Session.Socket.SetConnected(true);
      ASSERT_TRUE(Session.Peer.Accept()) << Case.Name;
      // The sizes are those of the two exact handshakes tested above. Draining them also matters
      // for the case where the peer just closes: TCP may answer a close with unread bytes by a
      // reset instead of an orderly end.
      Session.Peer.Read(Case.Prefixed ? 17 : 3);
      // Sent one byte at a time: the check must wait for the whole reply.
      for (char Byte : Case.Reply) Session.Peer.Send(std::string(1, Byte));
      if (Case.Reply.empty()) Session.Peer.CloseClient();
      std::vector<std::string> Expected{"state twsConnecting"};
      Expected.insert(Expected.end(), Case.Lines.begin(), Case.Lines.end());
      // Waits for the number of lines rather than for a certain one, so that the whole sequence
      // can be compared, order included.
      ASSERT_TRUE(Session.Recorder.WaitForCount(Expected.size())) << Case.Name;
      EXPECT_EQ(Session.Recorder.Lines(), Expected) << Case.Name;
      EXPECT_EQ(Session.Socket.ServerVersion(), Case.ServerVersion) << Case.Name;
      // Connected has to agree with the last state reported. That includes the "too new" case,
      // which ends ready in spite of its error.
      EXPECT_EQ(Session.Socket.Connected(), Case.Lines.back() == "state twsReady") << Case.Name;
    }
}

TEST(SessionLifecycle, ConnectingTwiceClosesAndReports501) {
  TSession Session;
  Session.Socket.SetConnected(true);
  Session.Peer.AcceptSession();
  ASSERT_TRUE(Session.Recorder.WaitFor("state twsReady"));
  Session.Recorder.Clear();
  // The second call drops the running session and does not open a new one. Both lines are there
  // when it returns, the closed state ahead of the error.
  Session.Socket.SetConnected(true);
  EXPECT_EQ(Session.Recorder.Lines(),
            (std::vector<std::string>{"state twsClosed",
                                      "error -1 501 Already connected - socket reset"}));
  EXPECT_FALSE(Session.Socket.Connected());
}

TEST(SessionLifecycle, HostDisconnectReportsClosed) {
  TSession Session;
  Session.Socket.SetConnected(true);
  Session.Peer.AcceptSession();
  ASSERT_TRUE(Session.Recorder.WaitFor("state twsReady"));
  Session.Recorder.Clear();
  Session.Socket.SetConnected(false);
  // A disconnect the host asks for gives the closed state alone, with no error and no twsFailed,
  // before SetConnected returns.
  EXPECT_EQ(Session.Recorder.Lines(), std::vector<std::string>{"state twsClosed"});
  EXPECT_TRUE(Session.Peer.ClientClosed());
  // Connected stays false and the server version is kept until the next connect.
  EXPECT_FALSE(Session.Socket.Connected());
  EXPECT_EQ(Session.Socket.ServerVersion(), 176);
}

TEST(SessionLifecycle, EmptyHostAndPortZeroMeanTheDefaults) {
  TQorSocket Socket;
  Socket.SetTWSHostAddress("");
  Socket.SetTWSPort(0);
  // The empty host and port 0 are replaced by the time this returns. Whether something listens on
  // port 7496 makes no difference, since just the two properties are checked.
  Socket.SetConnected(true);
  EXPECT_EQ(Socket.TWSHostAddress(), "127.0.0.1");
  EXPECT_EQ(Socket.TWSPort(), 7496);
  Socket.SetConnected(false);
}

TEST(SessionLifecycle, AddressPortAndClientIdAreFixedWhileConnected) {
  TSession Session;
  Session.Socket.SetClientID(3);
  Session.Socket.SetConnected(true);
  Session.Peer.AcceptSession();
  ASSERT_TRUE(Session.Recorder.WaitFor("state twsReady"));
  // The three setters are ignored without an error while the session is up; the values used for
  // connecting stay visible.
  Session.Socket.SetClientID(4);
  Session.Socket.SetTWSPort(1);
  Session.Socket.SetTWSHostAddress("::1");
  EXPECT_EQ(Session.Socket.ClientID(), 3);
  EXPECT_EQ(Session.Socket.TWSPort(), Session.Peer.Port());
  EXPECT_EQ(Session.Socket.TWSHostAddress(), "127.0.0.1");
}

TEST(SessionRequests, ReserveIdsSendsARequestOrReports504) {
  TSession Session;
  // Setting the property is also a request. Without a connection the request fails with 504 under
  // id -1, yet the value 5 is stored.
  Session.Socket.SetReserveIDs(5);
  EXPECT_EQ(Session.Recorder.Lines(),
            std::vector<std::string>{"error -1 504 Not connected / connection lost"});
  EXPECT_EQ(Session.Socket.ReserveIDs(), 5);

  Session.Socket.SetConnected(true);
  Session.Peer.AcceptSession();
  ASSERT_TRUE(Session.Recorder.WaitFor("state twsReady"));
  Session.Peer.ReadMessage();  // start API
  Session.Socket.SetReserveIDs(3);
  EXPECT_EQ(Session.Peer.ReadMessage(), (std::vector<std::string>{"8", "1", "3"}));
}

TEST(SessionErrors, ErrorTimeCarriesTheOffset) {
  // The offset is in minutes and a TDateTime counts days, hence the division by 1440: 60 minutes
  // add about 0.0417 and -300 take away about 0.2083.
  for (int32_t Offset : {0, 60, -300}) {
    TQorSocket Socket;
    Socket.SetErrorTimeOffset(Offset);
    TDateTime Time = 0;
    Socket.OnError = [&](TQorSocket*, int32_t, const TQorErrorData& Error) {
      Time = Error.ErrTime;
    };
    const TDateTime Before = UtcNow();
    // Provokes error 504 on a socket that is not connected. The handler has to run inside this
    // call, or Time would still be 0 and fall below Before.
    Socket.SetReserveIDs(1);
    const TDateTime After = UtcNow();
    EXPECT_GE(Time, Before + Offset / 1440.0) << Offset;
    EXPECT_LE(Time, After + Offset / 1440.0) << Offset;
  }
}

TEST(SessionErrors, OffsetOf65535StoresTheHostsUtcOffset) {
  struct TCase {
    const char* Zone;
    int32_t Minutes;
  };
  // Zone texts of this form count westward, the reverse of the usual sign: UTC-2 is two hours
  // ahead of UTC and gives 120, UTC+5:30 is behind it and gives -330.
  for (const TCase& Case : {TCase{"UTC-2", 120}, TCase{"UTC+5:30", -330}, TCase{"UTC0", 0}}) {
    // Has to be in force before the offset is set, because 65535 is not kept as a number but
    // replaced by the zone's offset.
    const test::TLocalZone Fixed(Case.Zone);
    TQorSocket Socket;
    Socket.SetErrorTimeOffset(65535);
    EXPECT_EQ(Socket.ErrorTimeOffset(), Case.Minutes) << Case.Zone;
  }
}

TEST(SessionErrors, NoListenerGives502AndFailed) {
  int32_t Port;
  {
    test::TTestPeer Closed;  // a port that was free a moment ago
    // The number outlives the peer, which goes away at the end of this block, so that nothing
    // listens on the port when the socket tries it.
    Port = Closed.Port();
  }
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Port);
  Socket.SetConnected(true);
  // With no TCP connection at all the error is 502, not the 521 of a bad reply, and no closed
  // state follows twsFailed. The lines are complete when SetConnected returns.
  EXPECT_EQ(Recorder.Lines(),
            (std::vector<std::string>{
                "state twsConnecting",
                "error -1 502 Couldn't connect to TWS.  Confirm that \"Enable ActiveX and Socket "
                "Clients\" is enabled on the \"Settings\" menu.  Default live trade port is 7496, "
                "paper trade is 7497.",
                "state twsFailed"}));
  EXPECT_FALSE(Socket.Connected());
}

// The wire trace sees every message in both directions, with its fields as
// they are on the wire, and nothing once it is turned off.
TEST(SessionTrace, EveryMessageInBothDirections) {
  TSession S;
  std::mutex Mutex;
  std::vector<std::string> Lines;
  // The callback copies the fields into a string of its own during the call. The mutex covers
  // Lines because the trace may run on a thread other than the test's.
  S.Socket.SetWireTrace([&](TQorWireDirection Direction, int32_t MessageId,
                            std::span<const std::string_view> Fields) {
    std::string Line = Direction == TQorWireDirection::Sent ? "> " : "< ";
    Line += std::to_string(MessageId) + ":";
    for (const std::string_view Field : Fields) Line.append(Field).append("|");
    std::lock_guard<std::mutex> Guard(Mutex);
    Lines.push_back(Line);
  });
  S.Socket.SetConnected(true);
  S.Peer.AcceptSession(176);
  ASSERT_TRUE(S.Recorder.WaitFor("state twsReady"));
  S.Peer.ReadMessage();
  // Gives the test something to wait for: once the tick has reached its handler, the incoming
  // message has been through the trace as well.
  S.Socket.OnTickSize = [&](TQorSocket*, int32_t, TQorTickType, double) {
    S.Recorder.Add("tick size");
  };
  S.Socket.CancelMarketData(7);
  S.Peer.SendMessage({"2", "6", "7", "0", "100"});
  ASSERT_TRUE(S.Recorder.WaitFor("tick size"));
  // From here on nothing may be added, so the cancel for id 8 must be missing from the lines
  // compared below.
  S.Socket.SetWireTrace(nullptr);
  S.Socket.CancelMarketData(8);
  S.Peer.ReadMessage();
  std::lock_guard<std::mutex> Guard(Mutex);
  // The number before the colon is the message id, which the fields then repeat; the two handshake
  // messages have none and show 0. The empty last field of message 71 is the unset capabilities.
  // Id 2 appears in both directions with different meanings: a cancel going out, a tick size
  // coming in.
  EXPECT_EQ(Lines, (std::vector<std::string>{"> 0:API|v100..199|", "< 0:176|" + TimeText + "|",
                                             "> 71:71|2|0||", "> 2:2|2|7|", "< 2:2|6|7|0|100|"}));
}

}  // namespace
}  // namespace qor
