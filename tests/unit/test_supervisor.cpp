// The connection supervisor against a scripted peer: reconnecting after a
// drop, making the recorded subscriptions again, catching up on orders and
// executions without repeating a fill, the link notices, the backoff
// against a peer that refuses, and a host disconnect left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "platform/sockets.h"
#include "supervisor/QorConnectionSupervisor.h"

// <windows.h>, through Winsock's header, names SendMessage as a macro.
#ifdef SendMessage
#undef SendMessage
#endif

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::Stock;
using test::TFields;

constexpr int32_t Version = 176;

TFields Commission(const std::string& ExecId) {
  return {"59", "1", ExecId, "1", "USD", "0", "0", "0"};
}

// A component whose callbacks, and the supervisor's, are recorded as lines.
struct TSupervised {
  explicit TSupervised(int32_t Port, TQorReconnectPolicy Policy = Quick()) {
    Recorder.Attach(Socket);
    // What the component reports, every time the peer sends it.
    Socket.OnExecution = [this](TQorSocket*, TQorOrder* Order) {
      Recorder.Add("raw execution " +
                   Order->GetExecutions(Order->ExecutionsCount() - 1).ExecutionId);
    };
    Socket.SetTWSPort(Port);
    Socket.SetConnectTimeout(2000);
    Supervisor = std::make_unique<TQorConnectionSupervisor>(Socket, Policy);
    // What the supervisor passes on: each fill once.
    Supervisor->OnExecution = [this](TQorSocket*, TQorOrder* Order) {
      Recorder.Add("execution " + Order->GetExecutions(Order->ExecutionsCount() - 1).ExecutionId);
    };
    Supervisor->OnCommissionFeesReport = [this](TQorSocket*, PTQorCommissionFeesReport Report) {
      Recorder.Add("commission " + Report->ExecID);
    };
    Supervisor->OnReconnecting = [this](int32_t Attempt, int32_t Delay) {
      {
        std::lock_guard<std::mutex> Guard(DelaysMutex);
        Delays.push_back(Delay);
      }
      Recorder.Add("reconnecting " + std::to_string(Attempt));
    };
    Supervisor->OnRestored = [this](TQorRestoreCause Cause) {
      Recorder.Add(std::string("restored ") + CauseText(Cause));
    };
    Supervisor->OnResubscribed = [this](int32_t Count) {
      Recorder.Add("resubscribed " + std::to_string(Count));
    };
  }

  static TQorReconnectPolicy Quick() {
    TQorReconnectPolicy Policy;
    Policy.FirstDelayMs = 10;
    Policy.MaxDelayMs = 50;
    Policy.Seed = 1;
    return Policy;
  }
  static const char* CauseText(TQorRestoreCause Cause) {
    switch (Cause) {
      case TQorRestoreCause::Reconnected:
        return "reconnected";
      case TQorRestoreCause::LinkRestoredDataLost:
        return "data lost";
      case TQorRestoreCause::LinkRestoredDataKept:
        return "data kept";
    }
    return "?";
  }
  size_t Count(const std::string& Line) {
    const std::vector<std::string> Lines = Recorder.Lines();
    return static_cast<size_t>(std::count(Lines.begin(), Lines.end(), Line));
  }

  TQorSocket Socket;
  test::TRecorder Recorder;
  std::unique_ptr<TQorConnectionSupervisor> Supervisor;
  std::mutex DelaysMutex;
  std::vector<int32_t> Delays;
};

// Accepts the supervisor's connection and reads the start-API message.
void AcceptSession(test::TTestPeer& Peer, TSupervised& S) {
  Peer.AcceptSession(Version);
  ASSERT_TRUE(S.Recorder.WaitFor("state twsReady"));
  EXPECT_EQ(Peer.ReadMessage().at(0), "71");
}

// Starts the supervisor and accepts its first connection.
void StartAndAccept(test::TTestPeer& Peer, TSupervised& S) {
  S.Supervisor->Start();
  AcceptSession(Peer, S);
}

TEST(Supervisor, AfterADropItReconnectsResubscribesAndCatchesUpWithoutRepeatingAFill) {
  test::TTestPeer Peer;
  TSupervised S(Peer.Port());
  StartAndAccept(Peer, S);
  S.Supervisor->GetMarketData(5, Stock("IBM"), "");
  S.Supervisor->GetAccountUpdates("DU1");
  EXPECT_EQ(Peer.ReadMessage().at(0), "1");
  EXPECT_EQ(Peer.ReadMessage().at(0), "6");
  Peer.Send(test::Frame(test::ExecutionFields("E1")) + test::Frame(Commission("E1")));
  ASSERT_TRUE(S.Recorder.WaitFor("commission E1"));
  S.Recorder.Clear();

  Peer.CloseClient();
  ASSERT_TRUE(S.Recorder.WaitFor("reconnecting 1"));
  AcceptSession(Peer, S);
  // The subscriptions again, in the order they were made, then the book.
  const TFields Quote = Peer.ReadMessage();
  EXPECT_EQ(Quote.at(0), "1");
  EXPECT_EQ(Quote.at(2), "5");
  EXPECT_EQ(Peer.ReadMessage().at(0), "6");
  EXPECT_EQ(Peer.ReadMessage().at(0), "5");  // open orders
  const TFields Executions = Peer.ReadMessage();
  ASSERT_EQ(Executions.at(0), "7");
  const std::string RequestId = Executions.at(2);
  EXPECT_EQ(Executions.at(5).substr(Executions.at(5).size() - 3), "UTC");
  ASSERT_TRUE(S.Recorder.WaitFor("resubscribed 2"));
  // The peer reports every fill of the day: the one seen before the drop
  // and one made while the client was away.
  Peer.Send(test::Frame(test::ExecutionFields("E1")) + test::Frame(Commission("E1")) +
            test::Frame(test::ExecutionFields("E2")) + test::Frame(Commission("E2")) +
            test::Frame({"55", "1", RequestId}));
  Peer.SendMessage({"4", "2", "-1", "2104", "after the catch-up", ""});
  ASSERT_TRUE(S.Recorder.WaitFor("error -1 2104 after the catch-up"));
  EXPECT_EQ(S.Count("execution E1"), 0u);
  EXPECT_EQ(S.Count("commission E1"), 0u);
  EXPECT_EQ(S.Count("execution E2"), 1u);
  EXPECT_EQ(S.Count("commission E2"), 1u);
  // The host's own handler still hears everything the peer sent.
  EXPECT_EQ(S.Count("raw execution E1"), 1u);
  EXPECT_EQ(S.Count("raw execution E2"), 1u);
  EXPECT_EQ(S.Count("restored reconnected"), 1u);
  EXPECT_EQ(S.Supervisor->Reconnects(), 1);
  EXPECT_EQ(S.Supervisor->SubscriptionCount(), 2u);
}

TEST(Supervisor, RestoredDataLostResubscribesAndDataKeptDoesNothing) {
  test::TTestPeer Peer;
  TSupervised S(Peer.Port());
  StartAndAccept(Peer, S);
  S.Supervisor->GetMarketData(5, Stock("IBM"), "");
  EXPECT_EQ(Peer.ReadMessage().at(0), "1");
  Peer.SendMessage({"4", "2", "-1", "1100", "Connectivity between IB and TWS has been lost.", ""});
  Peer.SendMessage({"4", "2", "-1", "1101", "restored - data lost", ""});
  ASSERT_TRUE(S.Recorder.WaitFor("resubscribed 1"));
  EXPECT_EQ(Peer.ReadMessage().at(0), "1");
  Peer.SendMessage({"4", "2", "-1", "1102", "restored - data maintained", ""});
  ASSERT_TRUE(S.Recorder.WaitFor("restored data kept"));
  // Nothing was made again: the next message is the probe.
  S.Socket.GetCurrentTWSTime();
  EXPECT_EQ(Peer.ReadMessage().at(0), "49");
  EXPECT_EQ(S.Count("restored data lost"), 1u);
  EXPECT_EQ(S.Count("resubscribed 1"), 1u);
  EXPECT_EQ(S.Supervisor->Reconnects(), 0);
}

TEST(Supervisor, AHostDisconnectIsLeftAlone) {
  test::TTestPeer Peer;
  TSupervised S(Peer.Port());
  StartAndAccept(Peer, S);
  S.Socket.SetConnected(false);
  EXPECT_TRUE(S.Socket.EndedByHost());
  // A reconnect would have been announced inside the close, on this thread.
  EXPECT_EQ(S.Count("reconnecting 1"), 0u);
  // The first connect's own call may still be returning on the
  // supervisor's thread; then nothing is due.
  const auto End = std::chrono::steady_clock::now() + 10s;
  while (S.Supervisor->Reconnecting() && std::chrono::steady_clock::now() < End)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(S.Supervisor->Reconnecting());
  EXPECT_FALSE(S.Socket.Connected());
}

TEST(Supervisor, UnsubscribeForgetsAndCancels) {
  test::TTestPeer Peer;
  TSupervised S(Peer.Port());
  StartAndAccept(Peer, S);
  S.Supervisor->GetMarketData(5, Stock("IBM"), "");
  S.Supervisor->GetMarketData(5, Stock("MSFT"), "");  // replaces the record of id 5
  S.Supervisor->GetNewsBulletins(true);
  EXPECT_EQ(S.Supervisor->SubscriptionCount(), 2u);
  S.Supervisor->Unsubscribe(TQorSubscriptionKind::MarketData, 5);
  S.Supervisor->Unsubscribe(TQorSubscriptionKind::NewsBulletins, 0);
  EXPECT_EQ(S.Supervisor->SubscriptionCount(), 0u);
  for (const char* Id : {"1", "1", "12", "2", "13"}) EXPECT_EQ(Peer.ReadMessage().at(0), Id);
}

// A loopback port that is bound but never listens: connects are refused.
class TRefusing {
 public:
  TRefusing() {
    FSocket = platform::OpenStreamSocket(AF_INET);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    platform::TAddressLength Length = sizeof Address;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
  }
  ~TRefusing() {
    if (FSocket != platform::NoSocket) platform::CloseSocket(FSocket);
  }
  TRefusing(const TRefusing&) = delete;
  TRefusing& operator=(const TRefusing&) = delete;
  int32_t Port() const { return FPort; }

 private:
  platform::TNativeSocket FSocket = platform::NoSocket;
  int32_t FPort = 0;
};

TEST(Supervisor, AgainstARefusingPeerTheWaitGrowsToItsBoundWithJitter) {
  struct TCase {
    const char* Name;
    double Jitter;
  };
  for (const TCase& Case : {TCase{"no jitter", 0.0}, TCase{"half", 0.5}}) {
    TRefusing Refusing;
    TQorReconnectPolicy Policy;
    Policy.FirstDelayMs = 5;
    Policy.MaxDelayMs = 40;
    Policy.Factor = 2;
    Policy.Jitter = Case.Jitter;
    Policy.Seed = 7;
    TSupervised S(Refusing.Port(), Policy);
    S.Supervisor->Start();
    ASSERT_TRUE(S.Recorder.WaitFor("reconnecting 7", 60s))
        << Case.Name << " " << ::testing::PrintToString(S.Recorder.Lines());
    S.Supervisor->Stop();
    EXPECT_FALSE(S.Supervisor->Reconnecting());
    std::vector<int32_t> Delays;
    {
      std::lock_guard<std::mutex> Guard(S.DelaysMutex);
      Delays = S.Delays;
    }
    ASSERT_GE(Delays.size(), 7u);
    const std::vector<int32_t> Nominal = {5, 10, 20, 40, 40, 40, 40};
    for (size_t I = 0; I < Nominal.size(); ++I) {
      EXPECT_GE(Delays[I], static_cast<int32_t>(Nominal[I] * (1 - Case.Jitter))) << Case.Name;
      EXPECT_LE(Delays[I], std::min(40, static_cast<int32_t>(Nominal[I] * (1 + Case.Jitter))))
          << Case.Name;
    }
    if (Case.Jitter > 0) {
      EXPECT_NE(std::vector<int32_t>(Delays.begin(), Delays.begin() + 7), Nominal) << Case.Name;
    }
    EXPECT_EQ(S.Count("state twsReady"), 0u);
  }
}

// Its listeners go with it; the host's handlers were never touched.
TEST(Supervisor, OnceItIsGoneOnlyTheHostsHandlersRun) {
  test::TTestPeer Peer;
  TSupervised S(Peer.Port());
  StartAndAccept(Peer, S);
  S.Supervisor.reset();
  S.Recorder.Clear();
  Peer.CloseClient();
  ASSERT_TRUE(S.Recorder.WaitFor("state twsClosed"));
  S.Socket.GetCurrentTWSTime();  // refused: reaches the host's own handler
  EXPECT_EQ(S.Recorder.Lines(),
            (std::vector<std::string>{"state twsClosed",
                                      "error -1 504 Not connected / connection lost"}));
}

// A supervisor started on a connection the host made takes it over: its
// first drop brings the subscriptions, the catch-up and OnRestored.
TEST(Supervisor, ItAdoptsALiveConnection) {
  test::TTestPeer Peer;
  TSupervised S(Peer.Port());
  S.Socket.SetConnected(true);
  AcceptSession(Peer, S);
  S.Supervisor->Start();
  S.Supervisor->GetMarketData(5, Stock("IBM"), "");
  EXPECT_EQ(Peer.ReadMessage().at(0), "1");
  S.Recorder.Clear();
  Peer.CloseClient();
  ASSERT_TRUE(S.Recorder.WaitFor("reconnecting 1"));
  AcceptSession(Peer, S);
  const TFields Quote = Peer.ReadMessage();
  EXPECT_EQ(Quote.at(0), "1");
  EXPECT_EQ(Quote.at(2), "5");
  EXPECT_EQ(Peer.ReadMessage().at(0), "5");  // open orders
  EXPECT_EQ(Peer.ReadMessage().at(0), "7");  // executions
  ASSERT_TRUE(S.Recorder.WaitFor("resubscribed 1"));
  EXPECT_EQ(S.Count("restored reconnected"), 1u);
  EXPECT_EQ(S.Supervisor->Reconnects(), 1);
}

// Made through the supervisor before the connection is ready, a
// subscription is made once, when it is: never refused, never twice.
TEST(Supervisor, ASubscriptionMadeBeforeTheConnectionIsReadyIsMadeOnceReady) {
  test::TTestPeer Peer;
  TSupervised S(Peer.Port());
  S.Supervisor->GetMarketData(5, Stock("IBM"), "");  // before Start
  EXPECT_EQ(S.Supervisor->SubscriptionCount(), 1u);
  S.Supervisor->Start();
  // While the handshake runs.
  S.Supervisor->GetMarketData(6, Stock("MSFT"), "");
  AcceptSession(Peer, S);
  EXPECT_EQ(Peer.ReadMessage().at(2), "5");
  EXPECT_EQ(Peer.ReadMessage().at(2), "6");
  // Nothing more: the next message is the probe.
  S.Socket.GetCurrentTWSTime();
  EXPECT_EQ(Peer.ReadMessage().at(0), "49");
  for (const std::string& Line : S.Recorder.Lines())
    EXPECT_EQ(Line.find(" 504 "), std::string::npos) << Line;
}

// Only a connection that stood for StableAfterMs starts the backoff again;
// one the peer ends right after it was ready waits longer each time.
TEST(Supervisor, ConnectionsThatEndSoonAfterReadyBackOff) {
  struct TCase {
    const char* Name;
    int32_t StableAfterMs;
    std::vector<std::string> Attempts;
  };
  for (const TCase& Case : {TCase{"short-lived", 600000, {"1", "2", "3"}},
                            TCase{"stable at once", 0, {"1", "1", "1"}}}) {
    test::TTestPeer Peer;
    TQorReconnectPolicy Policy = TSupervised::Quick();
    Policy.StableAfterMs = Case.StableAfterMs;
    TSupervised S(Peer.Port(), Policy);
    StartAndAccept(Peer, S);
    for (const std::string& Attempt : Case.Attempts) {
      S.Recorder.Clear();
      Peer.CloseClient();
      ASSERT_TRUE(S.Recorder.WaitFor("reconnecting " + Attempt))
          << Case.Name << " " << ::testing::PrintToString(S.Recorder.Lines());
      AcceptSession(Peer, S);
    }
  }
}

// Stop and the destructor give up a TCP connect that gets no answer at
// once, not at the component's ConnectTimeout.
TEST(Supervisor, StopAndTheDestructorAbandonAConnectThatGetsNoAnswer) {
  for (const bool Destroy : {false, true}) {
    test::TSilentListener Listener;
    TSupervised S(Listener.Port());
    S.Socket.SetConnectTimeout(120000);
    S.Supervisor->Start();
    ASSERT_TRUE(S.Recorder.WaitFor("state twsConnecting"));
    auto Ended = std::async(std::launch::async, [&] {
      if (Destroy)
        S.Supervisor.reset();
      else
        S.Supervisor->Stop();
    });
    // Far below the connect's own bound; generous for a loaded machine.
    ASSERT_EQ(Ended.wait_for(60s), std::future_status::ready) << Destroy;
    ASSERT_TRUE(S.Recorder.WaitFor("state twsClosed")) << Destroy;
    EXPECT_FALSE(S.Socket.Connected()) << Destroy;
    EXPECT_TRUE(S.Socket.EndedByHost()) << Destroy;
    if (!Destroy) {
      EXPECT_FALSE(S.Supervisor->Reconnecting());
      EXPECT_EQ(S.Count("reconnecting 1"), 0u);
    }
  }
}

// Made again from the supervisor's thread, the subscriptions keep to its
// rate, counting the start-API message and the catch-up.
TEST(Supervisor, SubscriptionsAreMadeAgainWithinTheMessageRate) {
  test::TTestPeer Peer;
  TQorReconnectPolicy Policy = TSupervised::Quick();
  Policy.ResubscribePerSecond = 10;
  TSupervised S(Peer.Port(), Policy);
  std::mutex SentMutex;
  std::vector<std::chrono::steady_clock::time_point> Sent;
  S.Socket.SetWireTrace(
      [&](TQorWireDirection Direction, int32_t MessageId, std::span<const std::string_view>) {
        if (Direction != TQorWireDirection::Sent || MessageId == 0) return;
        std::lock_guard<std::mutex> Guard(SentMutex);
        Sent.push_back(std::chrono::steady_clock::now());
      });
  constexpr int32_t Subscriptions = 25;
  for (int32_t Id = 1; Id <= Subscriptions; ++Id) S.Supervisor->GetMarketData(Id, Stock("IBM"), "");
  StartAndAccept(Peer, S);
  for (int32_t Id = 1; Id <= Subscriptions; ++Id)
    EXPECT_EQ(Peer.ReadMessage().at(2), std::to_string(Id));
  S.Recorder.Clear();
  Peer.CloseClient();
  ASSERT_TRUE(S.Recorder.WaitFor("reconnecting 1"));
  {
    std::lock_guard<std::mutex> Guard(SentMutex);
    Sent.clear();
  }
  AcceptSession(Peer, S);
  for (int32_t Id = 1; Id <= Subscriptions; ++Id)
    EXPECT_EQ(Peer.ReadMessage().at(2), std::to_string(Id));
  EXPECT_EQ(Peer.ReadMessage().at(0), "5");
  EXPECT_EQ(Peer.ReadMessage().at(0), "7");
  ASSERT_TRUE(S.Recorder.WaitFor("resubscribed 25", 30s));
  std::lock_guard<std::mutex> Guard(SentMutex);
  // The start-API message, the subscriptions and the catch-up: never more
  // than ten in any second.
  ASSERT_EQ(Sent.size(), static_cast<size_t>(Subscriptions + 3));
  for (size_t I = 10; I < Sent.size(); ++I) EXPECT_GE(Sent[I] - Sent[I - 10], 1000ms) << I;
}

}  // namespace
}  // namespace qor
