// Staying connected and inside the limits, against qorsim: subscriptions
// that survive restarts with the supervisor (and end without it), a fill
// made while the client was away reported once, a storm of reconnects
// that leaks nothing, and thousands of paced requests that never trip the
// simulator's limits (which a session without pacing does).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ctl.h"
#include "live.h"
#include "process.h"
#include "supervisor/QorConnectionSupervisor.h"
#include "unit/peer.h"

namespace qor::e2e {
namespace {

#ifndef _WIN32  // threads and descriptors counted in Linux's /proc
size_t Entries(const char* Folder) {
  size_t Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder)) ++Count;
  return Count;
}
#endif

// Waits, bounded, for Done; the bound is there for a broken run.
bool WaitFor(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > End) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A supervised session whose callbacks run on the test thread through an
// invoker, as TLive's; those of a reconnect attempt run on the supervisor's
// thread, so what they touch is atomic or locked.
struct TSupervisedLive {
 private:
  std::mutex FMutex;  // guards Errors
  std::vector<std::string> Errors;

 public:
  explicit TSupervisedLive(int Port, int32_t ClientId) {
    Work.Attach(Socket);
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
      std::lock_guard<std::mutex> Guard(FMutex);
      Errors.push_back(std::to_string(Id) + " " + std::to_string(Error.CodeMsgPair.Code) + " " +
                       Error.CodeMsgPair.Msg);
    };
    Socket.OnTickPrice = [this](TQorSocket*, int32_t, TQorTickType Type, double Price,
                                const TQorTickAttrib&) {
      if (Type == ttLast) Last = Price;
      ++Ticks;
    };
    Socket.OnAccountValue = [this](TQorSocket*, int32_t) { ++AccountValues; };
    Socket.OnHistoricalDataUpdate = [this](TQorSocket*, int32_t, const TQorHistoricalChartData&) {
      ++HistoryUpdates;
    };
    Socket.OnOrderStatus = [this](TQorSocket*, TQorOrder* Order, TQorOrderState Status) {
      Statuses.push_back(std::to_string(Order->TempId()) + " " + EnumName(Status));
    };
    Socket.OnOpenOrderDetailsReady = [this](TQorSocket*) { ++OpenOrderEnds; };
    Socket.OnCurrentTime = [this](TQorSocket*, TDateTime) { ++Clock; };
    Socket.OnNextValidId = [this](TQorSocket*, int32_t) { ++NextValidIds; };
    Socket.SetTWSPort(Port);
    Socket.SetClientID(ClientId);
    // The bars kept up to date are asked for again after each restart; the
    // pacer holds a request identical to one of the last 15 s.
    Socket.SetRequestPacing(true);
    TQorReconnectPolicy Policy;
    Policy.FirstDelayMs = 250;
    Policy.MaxDelayMs = 1000;
    Supervisor = std::make_unique<TQorConnectionSupervisor>(Socket, Policy);
    Supervisor->OnRestored = [this](TQorRestoreCause) { ++Restored; };
    // Each fill once, however often the peer reports it again.
    Supervisor->OnExecution = [this](TQorSocket*, TQorOrder* Order) {
      ExecIds.push_back(Order->GetExecutions(Order->ExecutionsCount() - 1).ExecutionId);
    };
    Supervisor->Start();
  }

  bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 60s) {
    return Work.RunUntil(Done, Limit);
  }

  std::vector<std::string> ErrorLines() {
    std::lock_guard<std::mutex> Guard(FMutex);
    return Errors;
  }

  TTestThreadWork Work;  // before Socket: it outlives the reader
  TQorSocket Socket;
  std::unique_ptr<TQorConnectionSupervisor> Supervisor;  // destroyed before Socket
  std::atomic<int> Restored{0};
  // Touched on the test thread only.
  double Last = 0;
  int Ticks = 0, AccountValues = 0, HistoryUpdates = 0, OpenOrderEnds = 0, Clock = 0,
      NextValidIds = 0;
  std::vector<std::string> ExecIds;
  std::vector<std::string> Statuses;
};

TEST(EndToEndSupervisor, SubscriptionsSurviveThreeRestartsAndAFillWhileAwayIsReportedOnce) {
  // Up for 3.5 s, then down for 5 s, again and again.
  TSim Sim({"--restart-every", "3.5", "--down-for", "5"});
  TSupervisedLive Live(Sim.Port(), 41);
  ASSERT_TRUE(Live.RunUntil([&] { return Live.NextValidIds > 0; }));
  Live.Supervisor->GetMarketData(1, Stock("AAPL"), "");
  Live.Supervisor->GetAccountUpdates("");
  Live.Supervisor->Subscribe(TQorSubscriptionKind::HistoricalData, 2, [](TQorSocket& S) {
    S.GetHistoricalData(2, "AAPL", "", "SMART", "", "USD", "", "", stStock, rtNone, 0, "", 1, 1,
                        bs1min, cdTrades, false, false, true, 1, 0, "", {});
  });
  ASSERT_TRUE(Live.RunUntil([&] { return Live.Last > 0; }));
  // The simulator's AAPL first falls 7 cents below its start 16 steps (4 s)
  // into a walk: the order rests until the first restart has dropped the
  // client, and the walk of orders whose client is away fills it.
  TQorOrder Order = Stock("AAPL");
  Order.SetAction(qorBuy);
  Order.SetQuantity(10);
  Order.SetOrderType(otLimit);
  Order.SetPrice(std::round(Live.Last * 100 - 7) / 100);
  const int32_t Id = Live.Socket.PlaceOrder(&Order);
  ASSERT_GT(Id, 0);

  ASSERT_TRUE(Live.RunUntil([&] { return Live.Restored >= 3; }, 180s)) << Sim.Log();
  // Each of the three came back, and keeps delivering after the last.
  const int Ticks = Live.Ticks, Values = Live.AccountValues, Updates = Live.HistoryUpdates;
  ASSERT_TRUE(Live.RunUntil([&] {
    return Live.Ticks > Ticks && Live.AccountValues > Values && Live.HistoryUpdates > Updates;
  }));
  EXPECT_EQ(Live.Supervisor->SubscriptionCount(), 3u);
  // Every catch-up has been answered: three times the simulator reported
  // the day's fills, the one of the away order among them.
  ASSERT_TRUE(Live.RunUntil([&] { return Live.OpenOrderEnds >= 3; }));
  const int Before = Live.Clock;
  Live.Socket.GetCurrentTWSTime();
  ASSERT_TRUE(Live.RunUntil([&] { return Live.Clock > Before; }));
  const std::string Away = "filled order " + std::to_string(Id) + " of client 41 while away";
  EXPECT_NE(Sim.Log().find(Away), std::string::npos) << Sim.Log();
  EXPECT_EQ(Live.ExecIds.size(), 1u) << ::testing::PrintToString(Live.ExecIds);
  for (const std::string& Error : Live.ErrorLines()) {
    EXPECT_EQ(Error.find(" 100 "), std::string::npos) << Error;
    EXPECT_EQ(Error.find(" 162 "), std::string::npos) << Error;
  }
}

TEST(EndToEndSupervisor, WithoutASupervisorTheSessionEndsAtTheFirstRestart) {
  TSim Sim({"--restart-every", "1", "--down-for", "1"});
  TLive Live(Sim.Port(), 42);
  int Ticks = 0;
  Live.Socket.OnTickPrice = [&](TQorSocket*, int32_t, TQorTickType, double, const TQorTickAttrib&) {
    ++Ticks;
  };
  const TQorOrder Order = Stock("AAPL");
  Live.Socket.GetMarketData(1, &Order, std::string());
  ASSERT_TRUE(Live.RunUntil([&] { return Ticks > 0; }));
  ASSERT_TRUE(Live.RunUntil([&] { return !Live.Ready; }));
  ASSERT_TRUE(Sim.WaitForLog("listening again", 60s));
  // The simulator is back; nothing brings this session back to it.
  EXPECT_FALSE(Live.Socket.Connected());
  EXPECT_FALSE(Live.Socket.EndedByHost());
}

TEST(EndToEndSupervisor, AThousandReconnectsLeakNoThreadDescriptorOrSubscription) {
  // Every connection is closed by the peer right after its first messages.
  TSim Sim({"--close-after", "3"});
#ifndef _WIN32  // Linux's /proc (under Wine it counts Wine's own descriptors)
  const size_t Threads = Entries("/proc/self/task");
  const size_t Descriptors = Entries("/proc/self/fd");
#endif
  {
    TQorSocket Socket;
    Socket.SetCallbacksOnReaderThread(true);
    Socket.SetTWSPort(Sim.Port());
    TQorReconnectPolicy Policy;
    Policy.FirstDelayMs = 0;
    Policy.MaxDelayMs = 5;
    Policy.Jitter = 0;
    TQorConnectionSupervisor Supervisor(Socket, Policy);
    Supervisor.Start();
    Supervisor.GetMarketData(1, Stock("IBM"), "");
    Supervisor.GetAccountUpdates("");
    Supervisor.GetNewsBulletins(false);
    const size_t Subscriptions = Supervisor.SubscriptionCount();
    ASSERT_EQ(Subscriptions, 3u);
    EXPECT_TRUE(WaitFor([&] { return Supervisor.Reconnects() >= 1000; }, 600s))
        << Supervisor.Reconnects();
    Supervisor.Stop();
    Socket.SetConnected(false);
    EXPECT_EQ(Supervisor.SubscriptionCount(), Subscriptions);
  }
#ifndef _WIN32
  EXPECT_EQ(Entries("/proc/self/task"), Threads);
  EXPECT_EQ(Entries("/proc/self/fd"), Descriptors);
#endif
}

TEST(EndToEndSupervisor, QorctlStaysConnectedWithSupervise) {
  TSim Sim({"--restart-every", "3", "--down-for", "1"});
  const TCtlResult Run =
      RunCtl(Sim.Port(), {"--supervise", "--pace", "--seconds", "10", "quotes", "--symbol", "IBM"});
  EXPECT_EQ(Run.Status, 0) << Run.Errors;
  ASSERT_FALSE(Run.Of("Restored").empty()) << ::testing::PrintToString(Run.Names());
  EXPECT_EQ(Run.Of("Resubscribed").at(0)["Count"], 1);
  // Quotes again after the connection came back.
  const std::vector<std::string> Names = Run.Names();
  const auto Restored = std::find(Names.begin(), Names.end(), "Restored");
  EXPECT_NE(std::find(Restored, Names.end(), "TickPrice"), Names.end());
}

// After "restored - data lost" the simulator streams nothing more for the
// old subscriptions: quotes come again only when they are asked for again.
TEST(EndToEndSupervisor, AfterDataLostOnlyTheSupervisedSessionGetsQuotesAgain) {
  TSim Sim({"--link-flap", "1.5"});
  struct TCase {
    bool Supervise;
    bool QuotesAfterDataLost;
  };
  for (const TCase Case : {TCase{true, true}, TCase{false, false}}) {
    std::vector<std::string> Args = {"--seconds", "3.5", "quotes", "--symbol", "IBM"};
    if (Case.Supervise) Args.insert(Args.begin(), "--supervise");
    const TCtlResult Run = RunCtl(Sim.Port(), Args);
    EXPECT_EQ(Run.Status, 0) << Run.Errors;
    const auto& Events = Run.Events;
    const auto Lost = std::find_if(Events.begin(), Events.end(), [](const auto& Event) {
      return Event["event"] == "Error" && Event["ErrorData"]["CodeMsgPair"]["Code"] == 1101;
    });
    ASSERT_NE(Lost, Events.end()) << Case.Supervise;
    const bool Quotes = std::any_of(
        Lost, Events.end(), [](const auto& Event) { return Event["event"] == "TickPrice"; });
    EXPECT_EQ(Quotes, Case.QuotesAfterDataLost) << Case.Supervise;
    EXPECT_EQ(Run.Of("Resubscribed").size(), Case.Supervise ? 1u : 0u);
  }
}

// Sixty subscriptions and a restart, with the component's pacing off: the
// supervisor makes them again within the simulator's 50 messages a second,
// so the session comes back once and stays, instead of being cut off for
// the burst again and again.
TEST(EndToEndSupervisor, SixtySubscriptionsComeBackAfterARestartWithoutPacing) {
  TSim Sim({"--restart-every", "8", "--down-for", "1"});
  TQorSocket Socket;
  Socket.SetCallbacksOnReaderThread(true);
  Socket.SetTWSPort(Sim.Port());
  Socket.SetClientID(45);
  std::mutex Mutex;
  std::vector<std::string> Errors;
  std::vector<int32_t> Resubscribed;
  Socket.OnError = [&](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
    std::lock_guard<std::mutex> Guard(Mutex);
    Errors.push_back(std::to_string(Id) + " " + std::to_string(Error.CodeMsgPair.Code) + " " +
                     Error.CodeMsgPair.Msg);
  };
  std::atomic<int> Ticks{0};
  Socket.OnTickPrice = [&](TQorSocket*, int32_t, TQorTickType, double, const TQorTickAttrib&) {
    ++Ticks;
  };
  TQorReconnectPolicy Policy;
  Policy.FirstDelayMs = 250;
  Policy.MaxDelayMs = 1000;
  TQorConnectionSupervisor Supervisor(Socket, Policy);
  Supervisor.OnResubscribed = [&](int32_t Count) {
    std::lock_guard<std::mutex> Guard(Mutex);
    Resubscribed.push_back(Count);
  };
  constexpr int32_t Subscriptions = 60;
  // Recorded before Start: made, paced, once the first connection is ready.
  for (int32_t Id = 1; Id <= Subscriptions; ++Id) Supervisor.GetMarketData(Id, Stock("AAPL"), "");
  Supervisor.Start();
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> Guard(Mutex);
        return !Resubscribed.empty();
      },
      120s))
      << Sim.Log();
  EXPECT_EQ(Supervisor.Reconnects(), 1);
  // Quotes again after the subscriptions were made again.
  const int Before = Ticks;
  ASSERT_TRUE(WaitFor([&] { return Ticks > Before; }, 60s));
  std::lock_guard<std::mutex> Guard(Mutex);
  EXPECT_EQ(Resubscribed, std::vector<int32_t>{Subscriptions});
  for (const std::string& Error : Errors) {
    EXPECT_EQ(Error.find(" 100 "), std::string::npos) << Error;
    EXPECT_EQ(Error.find(" 504 "), std::string::npos) << Error;
  }
  Supervisor.Stop();
}

// A restart in the middle of a paced flood: what still waited goes out on
// the next connection, each request once, none refused; a subscription
// that still waited behind the flood is made again once, not twice.
TEST(EndToEndSupervisor, ThePacingQueueOutlastsARestart) {
  TSim Sim({"--restart-every", "3", "--down-for", "1"});
  TQorSocket Socket;
  Socket.SetCallbacksOnReaderThread(true);
  Socket.SetTWSPort(Sim.Port());
  Socket.SetClientID(47);
  Socket.SetRequestPacing(true);
  std::mutex Mutex;
  std::vector<std::string> Errors;
  Socket.OnError = [&](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
    std::lock_guard<std::mutex> Guard(Mutex);
    Errors.push_back(std::to_string(Id) + " " + std::to_string(Error.CodeMsgPair.Code) + " " +
                     Error.CodeMsgPair.Msg);
  };
  std::atomic<int> Ready{0};
  std::atomic<int> QuotesSinceReady{0};
  Socket.OnConnectionState = [&](TQorSocket*, TQorConnection State) {
    if (State != twsReady) return;
    QuotesSinceReady = 0;
    ++Ready;
  };
  Socket.OnTickPrice = [&](TQorSocket*, int32_t DataId, TQorTickType, double,
                           const TQorTickAttrib&) {
    if (DataId == 9) ++QuotesSinceReady;
  };
  TQorReconnectPolicy Policy;
  Policy.FirstDelayMs = 250;
  Policy.MaxDelayMs = 1000;
  TQorConnectionSupervisor Supervisor(Socket, Policy);
  Supervisor.Start();
  ASSERT_TRUE(WaitFor([&] { return Ready > 0; }, 60s));
  // More than one connection can send: the queue is still long when the
  // restart comes.
  constexpr int Requests = 150;
  for (int I = 0; I < Requests; ++I) Socket.GetCurrentTWSTime();
  Supervisor.GetMarketData(9, Stock("AAPL"), "");
  ASSERT_GT(Socket.PacingQueueLength(), 50u);
  // Done once the queue is empty on a later connection and the quotes came
  // on it: the simulator has read the subscription, and logged it.
  ASSERT_TRUE(WaitFor(
      [&] { return Ready > 1 && Socket.PacingQueueLength() == 0 && QuotesSinceReady > 0; }, 120s))
      << Socket.PacingQueueLength();
  Supervisor.Stop();
  Socket.SetConnected(false);

  // What the simulator read, by connection ("qorsim: [N] request ...").
  std::map<int, std::pair<int, int>> Read;  // clock requests, quotes of ticker 9
  std::istringstream Log(Sim.Log());
  for (std::string Line; std::getline(Log, Line);) {
    const size_t Request = Line.find("] request ");
    if (Line.rfind("qorsim: [", 0) != 0 || Request == std::string::npos) continue;
    const int Connection = std::stoi(Line.substr(9));
    const std::string Fields = Line.substr(Request + 10);
    if (Fields.rfind("49|", 0) == 0) ++Read[Connection].first;
    if (Fields.rfind("1|", 0) == 0 && Fields.find("|9|") == Fields.find('|', 2))
      ++Read[Connection].second;
  }
  int Clocks = 0;
  int QuotedConnections = 0;
  for (const auto& [Connection, Counts] : Read) {
    Clocks += Counts.first;
    EXPECT_LE(Counts.second, 1) << "connection " << Connection;
    QuotedConnections += Counts.second;
  }
  // Each at most once, and none lost with the first connection but what was
  // on its way in the instant of a restart.
  EXPECT_LE(Clocks, Requests);
  EXPECT_GE(Clocks, Requests - 3);
  EXPECT_GT(Read.size(), 1u);
  EXPECT_GE(QuotedConnections, 1);
  std::lock_guard<std::mutex> Guard(Mutex);
  for (const std::string& Error : Errors)
    EXPECT_EQ(Error.find(" 504 "), std::string::npos) << Error;
}

// Under --supervise a one-answer command whose answer a drop cut off is
// asked again, under the same id, once the connection is back.
TEST(EndToEndSupervisor, QorctlAsksAOneAnswerCommandAgainAfterADrop) {
  test::TTestPeer Peer;
  auto Ctl = std::async(std::launch::async, [&] {
    return RunCtl(Peer.Port(), {"--supervise", "history", "--symbol", "IBM"});
  });
  // The bars request, among whatever else the session sends first.
  const auto BarsRequest = [&]() -> std::string {
    for (int I = 0; I < 8; ++I) {
      const test::TFields Fields = Peer.ReadMessage();
      if (Fields.empty()) break;
      if (Fields.at(0) == "20") return Fields.at(1);
    }
    return {};
  };
  Peer.AcceptSession(176);
  const std::string First = BarsRequest();
  ASSERT_FALSE(First.empty());
  Peer.CloseClient();
  Peer.AcceptSession(176);
  const std::string Again = BarsRequest();
  EXPECT_EQ(Again, First);
  Peer.SendMessage({"17", Again, "20240102", "20240103", "1", "20240102", "1", "2", "0.5", "1.5",
                    "100", "1.25", "12"});
  const TCtlResult Run = Ctl.get();
  EXPECT_EQ(Run.Status, 0) << Run.Errors;
  EXPECT_EQ(Run.Of("HistoricalData").size(), 1u) << ::testing::PrintToString(Run.Names());
  EXPECT_NE(Run.Errors.find("asking again"), std::string::npos) << Run.Errors;
}

// An order is never placed twice: a drop before its answer ends the
// command, and qorctl says why.
TEST(EndToEndSupervisor, QorctlDoesNotPlaceAnOrderAgainAfterADrop) {
  test::TTestPeer Peer;
  auto Ctl = std::async(std::launch::async, [&] {
    return RunCtl(Peer.Port(),
                  {"--supervise", "order", "--symbol", "IBM", "--quantity", "10", "--what-if"});
  });
  Peer.AcceptSession(176);
  ASSERT_EQ(Peer.ReadMessage().at(0), "71");
  Peer.SendMessage({"9", "1", "1"});  // the next valid order id
  bool Placed = false;
  for (int I = 0; I < 8 && !Placed; ++I) {
    const test::TFields Fields = Peer.ReadMessage();
    if (Fields.empty()) break;
    Placed = Fields.at(0) == "3";
  }
  ASSERT_TRUE(Placed);
  Peer.CloseClient();
  const TCtlResult Run = Ctl.get();
  EXPECT_EQ(Run.Status, 4) << Run.Errors;
  EXPECT_NE(Run.Errors.find("a command that places orders is not asked again"), std::string::npos)
      << Run.Errors;
}

// ---------------------------------------------------------------- pacing

constexpr int32_t SimRate = 200;  // the simulator's limit, and the pacer's

TEST(EndToEndPacing, TwoThousandRequestsAtOnceAreAllAnsweredWithinTheLimits) {
  TSim Sim({"--max-rate", std::to_string(SimRate)});
  TLive Live(Sim.Port(), 43, [](TQorSocket& Socket) {
    TQorPacingLimits Limits;
    Limits.MessagesPerSecond = SimRate;
    // The default margin: the simulator stamps a request when it reads it,
    // and on a loaded test machine it may read requests late and bunched.
    Socket.SetRequestPacing(true, Limits);
  });
  ASSERT_TRUE(Live.Ready);
  std::set<int32_t> Histories;
  Live.Socket.OnHistoricalData = [&](TQorSocket*, int32_t DataId, int32_t, int32_t,
                                     const TQorHistoricalChartData&) { Histories.insert(DataId); };
  constexpr int Requests = 2000;
  const auto Start = std::chrono::steady_clock::now();
  for (int I = 0; I < Requests; ++I) {
    Live.Socket.GetCurrentTWSTime();
    // Six bar requests for one contract among them: the sixth waits.
    if (I % 300 == 0 && I < 1800)
      Live.Socket.GetHistoricalData(100 + I, "IBM", "", "SMART", "", "USD", "", "", stStock, rtNone,
                                    0, "", 1 + I / 300, 1, bs1Hour, cdTrades, false, false, false,
                                    1, 0, "", {});
  }
  EXPECT_GT(Live.Socket.PacingQueueLength(), 0u);
  ASSERT_TRUE(Live.RunUntil([&] { return Live.Clock == Requests && Histories.size() == 6; }, 180s))
      << Live.Clock << " " << Histories.size() << " "
      << (Live.Errors.empty() ? "" : Live.Errors.back());
  const auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_TRUE(Live.Errors.empty()) << Live.Errors.at(0);
  EXPECT_TRUE(Live.Socket.Connected());
  EXPECT_EQ(Live.Socket.PacingQueueLength(), 0u);
  // Not faster than the limit allows: 2,006 messages at 200 a second.
  EXPECT_GE(Took, std::chrono::milliseconds(1000 * (Requests / SimRate - 1)));
}

TEST(EndToEndPacing, WithoutPacingTheSimulatorHangsUpOnTheBurst) {
  TSim Sim({"--max-rate", std::to_string(SimRate)});
  TLive Live(Sim.Port(), 44);
  ASSERT_TRUE(Live.Ready);
  for (int I = 0; I < 2 * SimRate; ++I) Live.Socket.GetCurrentTWSTime();
  ASSERT_TRUE(Live.RunUntil([&] { return !Live.Ready; }));
  ASSERT_FALSE(Live.Errors.empty());
  EXPECT_EQ(
      Live.Errors.at(0).rfind(
          "-1 100 Max rate of messages per second has been exceeded:max=" + std::to_string(SimRate),
          0),
      0u)
      << Live.Errors.at(0);
}

}  // namespace
}  // namespace qor::e2e
