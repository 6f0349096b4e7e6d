// Request pacing through the component, against a scripted peer: what
// waits and when it goes (on a clock the test moves), cancels of waiting
// requests, the handshake, the end of the connection, turning it off, and a
// send of the pacing thread that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::TFields;

// Doubles as the filler that uses up a place in the rate and as the message expected back from
// SentAfterProbe.
const TFields CurrentTime{"49", "1"};

// With no margin and a burst equal to the rate, Count messages go at once and the next one exactly
// 1000 ms later, so the tests can name the millisecond at which something is sent.
TQorPacingLimits PerSecond(int32_t Count) {
  TQorPacingLimits Limits;
  Limits.MessagesPerSecond = Count;
  Limits.ArrivalMarginMs = 0;
  Limits.BurstCount = Count;
  return Limits;
}

// Waits (bounded) until the queue holds Length messages.
bool QueueReaches(const TQorSocket& Socket, size_t Length) {
  // Measures real time, not the clock the test moves. Polling is needed because the pacing thread
  // takes messages off the queue on its own schedule.
  const auto End = std::chrono::steady_clock::now() + 10s;
  while (Socket.PacingQueueLength() != Length) {
    if (std::chrono::steady_clock::now() > End) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A session whose pacing runs on a clock the test moves.
struct TPaced : test::TConnected {
  // The base class has completed the handshake before pacing is turned on, so the start-API
  // message takes no place and the full limit is free at time 0.
  explicit TPaced(int32_t PerSecondLimit, int32_t Version = 176) : TConnected(Version) {
    Socket.SetPacingClock([this] { return Clock.load(); });
    Socket.SetRequestPacing(true, PerSecond(PerSecondLimit));
  }
  // Milliseconds, moved by the test while the pacing thread reads them, hence atomic.
  std::atomic<uint64_t> Clock{0};
};

TEST(SessionPacing, ABurstOverTheRateWaitsForItsSecond) {
  TPaced C(2);
  // Five requests at a rate of two: two go at 0, two at 1000 and the last at 2000.
  for (int I = 0; I < 5; ++I) C.Socket.GetCurrentTWSTime();
  EXPECT_EQ(C.Sent(), CurrentTime);
  EXPECT_EQ(C.Sent(), CurrentTime);
  EXPECT_EQ(C.Socket.PacingQueueLength(), 3u);
  C.Clock = 1000;
  EXPECT_EQ(C.Sent(), CurrentTime);
  EXPECT_EQ(C.Sent(), CurrentTime);
  // The count is polled here, since the pacing thread may not yet have updated the queue when the
  // peer already has the message.
  ASSERT_TRUE(QueueReaches(C.Socket, 1));
  C.Clock = 2000;
  EXPECT_EQ(C.Sent(), CurrentTime);
  EXPECT_TRUE(QueueReaches(C.Socket, 0));
}

TEST(SessionPacing, ACancelTakesBackItsWaitingRequestAndNeitherIsSent) {
  TPaced C(1);
  // Takes the single place of the first second, so that the market data request has to wait.
  C.Socket.GetCurrentTWSTime();
  C.Socket.GetMarketData(7, nullptr, std::string());
  EXPECT_EQ(C.Socket.PacingQueueLength(), 1u);
  C.Socket.CancelMarketData(7);
  // Zero, not two: the cancel removes the waiting request and is not queued itself.
  EXPECT_EQ(C.Socket.PacingQueueLength(), 0u);
  EXPECT_EQ(C.Sent(), CurrentTime);
  C.Clock = 1000;
  // The next message is the probe: neither the request nor its cancel went.
  EXPECT_EQ(C.SentAfterProbe(), CurrentTime);
  // The text after << is evaluated just when the check fails, so at(0) is not reached on an empty
  // list.
  EXPECT_TRUE(C.Recorder.Lines().empty()) << C.Recorder.Lines().at(0);
}

TEST(SessionPacing, AnIdenticalHistoricalRequestWaitsWhileOtherMessagesPass) {
  // The limit of 50 is far from being reached, so what holds the second request back is its being
  // identical to the first, not the rate.
  TPaced C(50);
  const auto History = [&](int32_t Id) {
    C.Socket.GetHistoricalData(Id, "IBM", "", "SMART", "", "USD", "", "", stStock, rtNone, 0,
                               "20261214 16:00:00 US/Eastern", 1, 1, bs1Hour, cdTrades, false,
                               false, false, 1, 0, "", {});
  };
  History(1);
  History(2);  // the same request under another id
  C.Socket.GetCurrentTWSTime();
  EXPECT_EQ(C.Sent().at(1), "1");
  // The time request was made after the second historical one and still overtakes it: a request
  // held for its own reason does not block the others.
  EXPECT_EQ(C.Sent(), CurrentTime);
  EXPECT_EQ(C.Socket.PacingQueueLength(), 1u);
  // Identical requests have to be 15 seconds apart. At 14999 the next message is still the time
  // request; at 15000 the second historical request goes.
  C.Clock = 14999;
  C.Socket.GetCurrentTWSTime();
  EXPECT_EQ(C.Sent(), CurrentTime);
  C.Clock = 15000;
  const TFields Second = C.Sent();
  ASSERT_GE(Second.size(), 2u);
  EXPECT_EQ(Second[0], "20");
  EXPECT_EQ(Second[1], "2");
}

// The workstation counts bar requests for one contract, exchange and data
// type: six within 2 s that differ in nothing else it compares are one too
// many, and the sixth waits; one that differs in what it compares goes.
TEST(SessionPacing, SixBarRequestsForOneContractExchangeAndTypeSixthWaits) {
  // The defaults describe one valid request; a case changes just the fields it is about, depending
  // on the request's number.
  struct TBars {
    int32_t ConId = 0;
    std::string Symbol = "IBM", Exchange = "SMART", Primary = "NYSE", TradingClass = "IBM";
    std::string Local = "IBM", Currency = "USD", Expiry, Multiplier;
    double Strike = 0;
    TQorHistoricalDataType Type = cdTrades;
    TQorChartBarSize Size = bs1Hour;
    int32_t Days = 1;
  };
  struct TCase {
    const char* Name;
    void (*Vary)(TBars&, int32_t);  // the request's fields by its number, 1 to 6
    bool SixthWaits;
  };
  const std::vector<TCase> Cases = {
      {"only the primary exchange differs",
       [](TBars& B, int32_t N) { B.Primary = "P" + std::to_string(N); }, true},
      {"only the trading class differs",
       [](TBars& B, int32_t N) { B.TradingClass = "T" + std::to_string(N); }, true},
      {"only the bar size differs",
       [](TBars& B, int32_t N) {
         B.Size = N % 2 ? bs1Hour : bs1Day;
         // Two sizes alternate, so without this requests 1, 3 and 5 would be identical and fall
         // under the 15-second rule instead. The differing duration keeps the six distinct.
         B.Days = N;
       },
       true},
      {"only the duration differs", [](TBars& B, int32_t N) { B.Days = N; }, true},
      {"the sixth is for another exchange",
       [](TBars& B, int32_t N) {
         // The duration again keeps the requests distinct, so that the change made for the sixth
         // alone decides whether it joins the five before it or starts a count of its own.
         B.Days = N;
         if (N == 6) B.Exchange = "ISLAND";
       },
       false},
      {"the sixth shows other data",
       [](TBars& B, int32_t N) {
         B.Days = N;
         if (N == 6) B.Type = cdMidPoint;
       },
       false},
      {"the sixth is another contract",
       [](TBars& B, int32_t N) {
         B.Days = N;
         if (N == 6) B.ConId = 8314;
       },
       false},
      {"the sixth is another currency",
       [](TBars& B, int32_t N) {
         B.Days = N;
         if (N == 6) B.Currency = "EUR";
       },
       false},
  };
  for (const TCase& Case : Cases) {
    TPaced C(50);
    // The clock stays at 0 throughout the loop, which puts all six requests inside the same 2
    // seconds.
    for (int32_t N = 1; N <= 6; ++N) {
      TBars B;
      Case.Vary(B, N);
      C.Socket.GetHistoricalData(N, B.Symbol, B.Local, B.Exchange, B.Expiry, B.Currency, B.Primary,
                                 B.Multiplier, stStock, rtNone, B.Strike, "", B.Days, 1, B.Size,
                                 B.Type, false, false, false, 1, B.ConId, B.TradingClass, {});
    }
    // Reads the requests in the order of their ids: five if the sixth is held back, otherwise six.
    for (int32_t N = 1; N <= (Case.SixthWaits ? 5 : 6); ++N)
      EXPECT_EQ(C.Sent().at(1), std::to_string(N)) << Case.Name;
    EXPECT_EQ(C.Socket.PacingQueueLength(), Case.SixthWaits ? 1u : 0u) << Case.Name;
    if (!Case.SixthWaits) continue;
    // The five requests made at 0 stop counting at exactly 2000. At 1999 the probe arrives first,
    // which shows that the sixth is still waiting.
    C.Clock = 1999;
    EXPECT_EQ(C.SentAfterProbe(), CurrentTime) << Case.Name;
    C.Clock = 2000;
    EXPECT_EQ(C.Sent().at(1), "6") << Case.Name;
  }
}

TEST(SessionPacing, RequestsMadeDuringTheHandshakeArePacedAfterTheStartApiMessage) {
  // Built by hand because TPaced connects in its constructor, and here pacing must be on and
  // requests made before the handshake is over.
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  std::atomic<uint64_t> Clock{0};
  Socket.SetPacingClock([&] { return Clock.load(); });
  Socket.SetRequestPacing(true, PerSecond(2));
  Socket.SetTWSPort(Peer.Port());
  Socket.SetClientID(5);
  Socket.SetConnected(true);
  Socket.GetCurrentTWSTime();
  Socket.GetManagedAccts();
  // Held as calls until the server version is known; then they are paced.
  EXPECT_EQ(Socket.PacingQueueLength(), 0u);
  ASSERT_TRUE(Peer.Accept());
  EXPECT_EQ(Peer.ReadHandshake(), "v100..199");
  Peer.SendMessage({"176", "20261215 10:00:00 UTC"});
  ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
  EXPECT_EQ(Peer.ReadMessage(), (TFields{"71", "2", "5", ""}));
  // The start-API message took one of the second's two places.
  EXPECT_EQ(Peer.ReadMessage(), CurrentTime);
  // At two per second, start API and the time request have used up the first second; the request
  // for the managed accounts is left for the next.
  ASSERT_TRUE(QueueReaches(Socket, 1));
  Clock = 1000;
  EXPECT_EQ(Peer.ReadMessage(), (TFields{"17", "1"}));
}

TEST(SessionPacing, WaitingRequestsAreRefusedUnderTheirIdsWhenTheConnectionEnds) {
  TPaced C(1);
  C.Socket.GetCurrentTWSTime();
  C.Socket.GetMarketData(5, nullptr, std::string());
  // No request with id 9 is waiting to be taken back, so this cancel is queued like any other
  // message and later refused under its own id.
  C.Socket.CancelMarketData(9);
  EXPECT_EQ(C.Sent(), CurrentTime);
  C.Peer.CloseClient();
  ASSERT_TRUE(C.Recorder.WaitFor("state twsClosed"));
  // The refusals come in queue order and ahead of the closed state, so a host that acts on
  // twsClosed has already heard about them.
  EXPECT_EQ(
      C.Recorder.Lines(),
      (std::vector<std::string>{"error 5 504 Not connected / connection lost",
                                "error 9 504 Not connected / connection lost", "state twsClosed"}));
  EXPECT_EQ(C.Socket.PacingQueueLength(), 0u);
  EXPECT_FALSE(C.Socket.EndedByHost());
}

// Kept across a drop (as under a supervisor): what waited goes out on the
// next connection of the same server version, after its start-API message
// and ahead of what was asked since; anything else refuses it with 504.
enum class TAfterDrop { SameVersion, OtherVersion, HostEnds, KeepTurnedOff };

class SessionPacingKept : public ::testing::TestWithParam<TAfterDrop> {};

// Two messages are waiting when the peer drops the connection: market data under id 5 and the
// managed accounts, which has no id and is refused under -1. The parameter selects what happens
// next.
TEST_P(SessionPacingKept, WhatWaitedGoesToTheNextConnectionOrIsRefused) {
  TPaced C(1);
  C.Socket.SetKeepPacedRequestsOnDrop(true);
  C.Socket.GetCurrentTWSTime();
  C.Socket.GetMarketData(5, nullptr, std::string());
  C.Socket.GetManagedAccts();
  EXPECT_EQ(C.Sent(), CurrentTime);
  C.Peer.CloseClient();
  ASSERT_TRUE(C.Recorder.WaitFor("state twsClosed"));
  // No 504 yet: with keeping turned on, the drop reports the closed state alone and both messages
  // stay queued.
  EXPECT_EQ(C.Recorder.Lines(), std::vector<std::string>{"state twsClosed"});
  EXPECT_EQ(C.Socket.PacingQueueLength(), 2u);
  C.Recorder.Clear();
  const std::vector<std::string> Refused{"error 5 504 Not connected / connection lost",
                                         "error -1 504 Not connected / connection lost"};
  switch (GetParam()) {
    case TAfterDrop::SameVersion:
    case TAfterDrop::OtherVersion: {
      const bool Same = GetParam() == TAfterDrop::SameVersion;
      C.Socket.SetConnected(true);
      C.Peer.AcceptSession(Same ? 176 : 150);
      ASSERT_TRUE(C.Recorder.WaitFor("state twsReady"));
      EXPECT_EQ(C.Sent().at(0), "71");  // start API first
      // Asked after the drop, so it has to go behind what was kept. Start API has used the single
      // place at time 0, so this waits too.
      C.Socket.RequestNewsProviders();
      // Each a second after the one before; start API went out at 0 too.
      C.Clock = 10000;
      if (Same) {
        const TFields Quote = C.Sent();
        ASSERT_GE(Quote.size(), 3u);
        // The first three fields are enough to recognize the market data request for id 5.
        EXPECT_EQ(TFields(Quote.begin(), Quote.begin() + 3), (TFields{"1", "11", "5"}));
        C.Clock = 11000;
        EXPECT_EQ(C.Sent(), (TFields{"17", "1"}));
        C.Clock = 12000;
      }
      // With the same version the news request is third, at 12000. With another version the two
      // kept messages were refused, so it is the next one at 10000.
      EXPECT_EQ(C.Sent().at(0), "85");
      std::vector<std::string> Lines = C.Recorder.Lines();
      // Removes the states of the reconnect, which leaves just the errors to compare: none for the
      // same version, both refusals for the other.
      std::erase(Lines, "state twsConnecting");
      std::erase(Lines, "state twsReady");
      EXPECT_EQ(Lines, Same ? std::vector<std::string>{} : Refused);
      break;
    }
    case TAfterDrop::HostEnds:
      // The connection is already gone, so this reports no second closed state; it gives up the
      // kept messages and refuses them.
      C.Socket.SetConnected(false);
      EXPECT_EQ(C.Recorder.Lines(), Refused);
      break;
    case TAfterDrop::KeepTurnedOff:
      // Takes effect on what is already queued, not just on later drops: both messages are refused
      // within the call.
      C.Socket.SetKeepPacedRequestsOnDrop(false);
      EXPECT_EQ(C.Recorder.Lines(), Refused);
      break;
  }
  EXPECT_TRUE(QueueReaches(C.Socket, 0));
}

INSTANTIATE_TEST_SUITE_P(AfterADrop, SessionPacingKept,
                         ::testing::Values(TAfterDrop::SameVersion, TAfterDrop::OtherVersion,
                                           TAfterDrop::HostEnds, TAfterDrop::KeepTurnedOff));

TEST(SessionPacing, TurningItOffSendsWhatWaitsAtOnce) {
  TPaced C(1);
  C.Socket.GetCurrentTWSTime();
  C.Socket.GetManagedAccts();
  C.Socket.GetManagedAccts();
  EXPECT_EQ(C.Socket.PacingQueueLength(), 2u);
  // The clock is still at 0, so it is the switch and not the passing of time that releases the two
  // messages, in their order.
  C.Socket.SetRequestPacing(false);
  EXPECT_FALSE(C.Socket.RequestPacing());
  EXPECT_EQ(C.Sent(), CurrentTime);
  EXPECT_EQ(C.Sent(), (TFields{"17", "1"}));
  EXPECT_EQ(C.Sent(), (TFields{"17", "1"}));
  EXPECT_EQ(C.SentAfterProbe(), CurrentTime);
}

TEST(SessionPacing, NewLimitsKeepWhatWaitsInItsPlace) {
  TPaced C(1);
  C.Socket.GetCurrentTWSTime();
  C.Socket.GetManagedAccts();
  C.Socket.RequestNewsProviders();
  EXPECT_EQ(C.Socket.PacingQueueLength(), 2u);
  // Raises the limit from 1 to 50 while two messages wait. Neither is lost or overtaken, and both
  // go without the clock moving.
  C.Socket.SetRequestPacing(true, PerSecond(50));
  EXPECT_TRUE(C.Socket.RequestPacing());
  EXPECT_EQ(C.Sent(), CurrentTime);
  EXPECT_EQ(C.Sent(), (TFields{"17", "1"}));
  EXPECT_EQ(C.Sent().at(0), "85");
  EXPECT_TRUE(QueueReaches(C.Socket, 0));
}

TEST(SessionPacing, AFailedSendOfThePacingThreadEndsTheConnectionOnTheHostsThread) {
  TPaced C(1);
  C.Socket.SetSendTimeout(300);
  const std::thread::id Host = std::this_thread::get_id();
  std::atomic<int> ElsewhereCalls{0};
  // Keeps the recorder's handler so that the one below can count calls from other threads and
  // still pass the error on to be recorded.
  const TQorError Recorded = C.Socket.OnError;
  C.Socket.OnError = [&](TQorSocket* Sender, int32_t Id, const TQorErrorData& Error) {
    if (std::this_thread::get_id() != Host) ++ElsewhereCalls;
    Recorded(Sender, Id, Error);
  };
  C.Socket.GetCurrentTWSTime();
  // More than the loopback's buffers hold, to a peer that reads no more.
  C.Socket.ReplaceFA(1, faGroups, std::string(32 << 20, 'x'));
  EXPECT_EQ(C.Socket.PacingQueueLength(), 1u);
  // Releases the 32 MiB message. The pacing thread gets stuck sending it, because the peer reads
  // nothing, and gives up after the 300 ms set above.
  C.Clock = 1000;
  ASSERT_TRUE(C.Recorder.WaitFor("state twsClosed", 60s));
  const std::vector<std::string> Lines = C.Recorder.Lines();
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0],
            "error -1 953 Connection failed while sending: the peer read nothing for 300 ms");
  EXPECT_EQ(Lines[1], "state twsFailed");
  // The send fails on the pacing thread, but the error handler has to run on the host's thread,
  // where the socket's user expects it.
  EXPECT_EQ(ElsewhereCalls, 0);
  // False although the failure was noticed on this side: it takes a disconnect asked for by the
  // host to make this true.
  EXPECT_FALSE(C.Socket.EndedByHost());
}

TEST(SessionPacing, EndedByHostTellsAnAskedDisconnectFromAPeerClose) {
  test::TConnected C(176);
  C.Socket.SetConnected(false);
  EXPECT_TRUE(C.Socket.EndedByHost());
  test::TConnected D(176);
  D.Peer.CloseClient();
  // A close by the peer is noticed some time later, so the flag is read after the closed state has
  // arrived; the host's own disconnect above needs no wait.
  ASSERT_TRUE(D.Recorder.WaitFor("state twsClosed"));
  EXPECT_FALSE(D.Socket.EndedByHost());
}

}  // namespace
}  // namespace qor
