// Awaitable requests against a scripted peer: a future completed by its
// answer, by an error for its id, by its timeout, by the end of the
// connection, and by the layer's end; never left hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "awaitable/QorAwaitable.h"
#include "peer.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::Stock;
using test::TFields;

constexpr int32_t FirstId = 500;

// Waits for the answer, which pumps the component (bounded).
template <typename T>
TQorAnswer<T> Await(TQorFuture<T>& Future) {
  EXPECT_EQ(Future.wait_for(20s), std::future_status::ready);
  return Future.get();
}

TEST(Awaitable, CurrentTimesAreAnsweredInTurn) {
  test::TConnected C(176);
  TQorAwaitable Ask(C.Socket, FirstId);
  auto First = Ask.CurrentTime();
  auto Second = Ask.CurrentTime();
  EXPECT_EQ(C.Sent(), (TFields{"49", "1"}));
  EXPECT_EQ(C.Sent(), (TFields{"49", "1"}));
  EXPECT_EQ(Ask.Pending(), 2u);
  C.Peer.SendMessage({"49", "1", "86400"});
  C.Peer.SendMessage({"49", "1", "172800"});
  const auto A = Await(First);
  const auto B = Await(Second);
  ASSERT_TRUE(A.Ok());
  ASSERT_TRUE(B.Ok());
  EXPECT_DOUBLE_EQ(A.Value, 25570.0);  // 1970-01-02
  EXPECT_DOUBLE_EQ(B.Value, 25571.0);
  EXPECT_EQ(Ask.Pending(), 0u);
}

TEST(Awaitable, AnErrorForItsIdEndsItWithTheError) {
  test::TConnected C(176);
  TQorAwaitable Ask(C.Socket, FirstId);
  auto Details = Ask.ContractDetails(Stock("NOSUCH"));
  const TFields Sent = C.Sent();
  ASSERT_EQ(Sent.at(0), "9");
  EXPECT_EQ(Sent.at(2), std::to_string(FirstId));
  // A notice under the id does not end it; the refusal does.
  C.Peer.SendMessage({"4", "2", std::to_string(FirstId), "2104", "farm OK", ""});
  C.Peer.SendMessage({"4", "2", std::to_string(FirstId), "200", "No security definition", ""});
  const auto Answer = Await(Details);
  EXPECT_EQ(Answer.Status, TQorAnswerStatus::Failed);
  EXPECT_EQ(Answer.Error.CodeMsgPair.Code, 200);
  EXPECT_EQ(Answer.Error.CodeMsgPair.Msg, "No security definition");
  // The next request takes the next id.
  auto Next = Ask.ContractDetails(Stock("IBM"));
  EXPECT_EQ(C.Sent().at(2), std::to_string(FirstId + 1));
}

// The library refuses some requests before sending them, under no id or an
// id of its own: the answer ends at once with that refusal.
TEST(Awaitable, ARefusalBeforeSendingEndsItAtOnce) {
  test::TConnected C(110);  // before head time stamps and times in milliseconds
  TQorAwaitable Ask(C.Socket, FirstId);
  auto Millis = Ask.CurrentTimeInMillis();
  auto Head = Ask.HeadTimestamp(TQorInstrumentSpecItem{}, "TRADES");
  ASSERT_EQ(Millis.wait_for(0ms), std::future_status::ready);
  ASSERT_EQ(Head.wait_for(0ms), std::future_status::ready);
  const auto Refused = Millis.get();
  EXPECT_EQ(Refused.Status, TQorAnswerStatus::Failed);
  EXPECT_EQ(Refused.Error.CodeMsgPair.Code, 503);
  EXPECT_EQ(Head.get().Error.CodeMsgPair.Code, 503);
  // An order holds the component's refusal too, though it had no id yet.
  TQorOrder Order = Stock("IBM");
  Order.SetAutoCancelParent(true);
  auto Placed = Ask.PlaceAndWait(Order);
  ASSERT_EQ(Placed.wait_for(0ms), std::future_status::ready);
  const auto Rejected = Placed.get();
  EXPECT_EQ(Rejected.Status, TQorAnswerStatus::Failed);
  EXPECT_EQ(Rejected.Error.CodeMsgPair.Code, 503);
  EXPECT_NE(Rejected.Error.CodeMsgPair.Msg.find("AutoCancelParent"), std::string::npos)
      << Rejected.Error.CodeMsgPair.Msg;
  EXPECT_EQ(Ask.Pending(), 0u);
  // The refused time takes no turn: the next answer is the next request's.
  auto Time = Ask.CurrentTime();
  C.Peer.SendMessage({"49", "1", "86400"});
  EXPECT_TRUE(Await(Time).Ok());
}

TEST(Awaitable, ARejectedOrderEndsPlaceAndWaitWithTheRejection) {
  test::TConnected C(176);
  TQorAwaitable Ask(C.Socket, FirstId);
  C.Peer.SendMessage({"9", "1", "7"});
  ASSERT_TRUE(C.Socket.WaitForOrderIds(10000));
  TQorOrder Order = Stock("IBM");
  Order.SetAction(qorBuy);
  Order.SetQuantity(10);
  Order.SetOrderType(otMarket);
  auto Placed = Ask.PlaceAndWait(Order);
  const TFields Sent = C.Sent();
  ASSERT_EQ(Sent.at(0), "3");
  // The order's own id from the peer's range, not one of the layer's.
  const std::string Id = Sent.at(1);
  EXPECT_LT(std::stoi(Id), FirstId);
  // A warning does not end it; the rejection does.
  C.Peer.SendMessage({"4", "2", Id, "399", "Order message: warning", ""});
  C.Peer.SendMessage({"4", "2", Id, "201", "Order rejected - reason: no", ""});
  const auto Answer = Await(Placed);
  EXPECT_EQ(Answer.Status, TQorAnswerStatus::Failed);
  EXPECT_EQ(Answer.Error.CodeMsgPair.Code, 201);
  EXPECT_EQ(Ask.Pending(), 0u);
}

// An execution of the answer, under the request's id or another.
std::string ExecutionFrame(const std::string& ExecId, const std::string& RequestId) {
  TFields Fields = test::ExecutionFields(ExecId);
  Fields.at(1) = RequestId;
  return test::Frame(Fields);
}

// An execution reported twice in the answer is in it once.
TEST(Awaitable, ExecutionsHoldEachExecutionOnce) {
  test::TConnected C(176);
  TQorAwaitable Ask(C.Socket, FirstId);
  auto Fills = Ask.Executions(TQorExecutionFilter{});
  const TFields Sent = C.Sent();
  ASSERT_EQ(Sent.at(0), "7");
  const auto Execution = [&](const std::string& ExecId) {
    return ExecutionFrame(ExecId, Sent.at(2));
  };
  C.Peer.Send(Execution("E1") + Execution("E1") + Execution("E2") +
              test::Frame({"55", "1", Sent.at(2)}));
  const auto Answer = Await(Fills);
  ASSERT_TRUE(Answer.Ok());
  ASSERT_EQ(Answer.Value.size(), 2u);
  EXPECT_EQ(Answer.Value[0].ExecutionId, "E1");
  EXPECT_EQ(Answer.Value[1].ExecutionId, "E2");
}

// The executions and the end of an answer carry its request's id: a live
// fill and another request's answer (a supervisor's catch-up after a
// reconnect) arriving meanwhile are not part of it, nor end it.
TEST(Awaitable, ExecutionsAreTheOnesUnderTheRequestsId) {
  test::TConnected C(176);
  TQorAwaitable Ask(C.Socket, FirstId);
  auto Sells = Ask.Executions(TQorExecutionFilter{});
  const TFields Sent = C.Sent();
  ASSERT_EQ(Sent.at(0), "7");
  const std::string Own = Sent.at(2);
  const std::string Other = std::to_string(std::stoi(Own) + 1000);
  C.Peer.Send(ExecutionFrame("B1", Other) + ExecutionFrame("B2", Other) +
              test::Frame({"55", "1", Other}) + ExecutionFrame("LIVE", "-1") +
              ExecutionFrame("S1", Own));
  // Everything before the own end has been decoded once a probe's answer
  // behind it is.
  auto Probe = Ask.CurrentTime();
  C.Peer.SendMessage({"49", "1", "86400"});
  ASSERT_TRUE(Await(Probe).Ok());
  EXPECT_EQ(Sells.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(Ask.Pending(), 1u);
  C.Peer.Send(ExecutionFrame("S2", Own) + test::Frame({"55", "1", Own}));
  const auto Answer = Await(Sells);
  ASSERT_TRUE(Answer.Ok());
  std::vector<std::string> Ids;
  for (const TQorExecution& Each : Answer.Value) Ids.push_back(Each.ExecutionId);
  EXPECT_EQ(Ids, (std::vector<std::string>{"S1", "S2"}));
  EXPECT_EQ(Ask.Pending(), 0u);
}

// A timeout beyond the clock's range waits without bound (the answer ends
// it), one of zero or less ends it at once.
TEST(Awaitable, ExtremeTimeoutsSaturate) {
  using TTimeout = TQorAwaitable::TTimeout;
  struct TCase {
    const char* Name;
    TTimeout Timeout;
    TQorAnswerStatus Expected;
  };
  const std::vector<TCase> Cases = {
      {"the largest", TTimeout::max(), TQorAnswerStatus::Done},
      {"three hundred years", std::chrono::hours(24 * 365 * 300), TQorAnswerStatus::Done},
      {"just below the largest", TTimeout::max() - TTimeout(1), TQorAnswerStatus::Done},
      {"zero", TTimeout::zero(), TQorAnswerStatus::TimedOut},
      {"the most negative", TTimeout::min(), TQorAnswerStatus::TimedOut},
  };
  for (const TCase& Case : Cases) {
    test::TConnected C(176);
    TQorAwaitable Ask(C.Socket, FirstId);
    auto Time = Ask.CurrentTime(Case.Timeout);
    EXPECT_EQ(C.Sent(), (TFields{"49", "1"})) << Case.Name;
    if (Case.Expected == TQorAnswerStatus::Done) {
      // Still awaited after a while: the timer did not end it.
      EXPECT_EQ(Time.wait_for(50ms), std::future_status::timeout) << Case.Name;
      C.Peer.SendMessage({"49", "1", "86400"});
    }
    EXPECT_EQ(Await(Time).Status, Case.Expected) << Case.Name;
  }
}

// With pacing on, a request whose answer nobody awaits any more (timed
// out, its future dropped, the layer gone) and that still waits in the
// queue is taken out and never sent.
TEST(Awaitable, RequestsNoLongerAwaitedLeaveThePacingQueue) {
  enum class TEnd { TimedOut, FutureDropped, LayerGone };
  for (const TEnd End : {TEnd::TimedOut, TEnd::FutureDropped, TEnd::LayerGone}) {
    test::TConnected C(176);
    std::atomic<uint64_t> Clock{0};
    C.Socket.SetPacingClock([&] { return Clock.load(); });
    TQorPacingLimits Limits;
    Limits.MessagesPerSecond = 1;
    Limits.ArrivalMarginMs = 0;
    C.Socket.SetRequestPacing(true, Limits);
    C.Socket.GetCurrentTWSTime();  // takes the second's only place
    EXPECT_EQ(C.Sent(), (TFields{"49", "1"}));
    std::optional<TQorAwaitable> Ask(std::in_place, C.Socket, FirstId);
    const auto Timeout = End == TEnd::TimedOut ? TQorAwaitable::TTimeout(50) : 60s;
    {
      std::vector<TQorFuture<std::vector<TQorHistoricalChartData>>> Bars;
      for (int32_t Days = 1; Days <= 4; ++Days) {
        TQorBarsRequest Request;
        Request.Contract.Symbol = "IBM";
        Request.Contract.Exchange = "SMART";
        Request.Contract.Currency = "USD";
        Request.Duration = Days;
        Bars.push_back(Ask->HistoricalBars(Request, Timeout));
      }
      EXPECT_EQ(C.Socket.PacingQueueLength(), 4u);
      if (End == TEnd::LayerGone) Ask.reset();
      const TQorAnswerStatus Expected =
          End == TEnd::TimedOut ? TQorAnswerStatus::TimedOut : TQorAnswerStatus::Disconnected;
      if (End != TEnd::FutureDropped) {
        for (auto& Each : Bars) {
          EXPECT_EQ(Await(Each).Status, Expected);
        }
      }
    }
    EXPECT_EQ(C.Socket.PacingQueueLength(), 0u);
    // Time enough for all four: the next message sent is the probe.
    Clock = 100000;
    EXPECT_EQ(C.SentAfterProbe(), (TFields{"49", "1"}));
  }
}

TEST(Awaitable, NeverLeftHanging) {
  // Timed out: the peer never answers.
  {
    test::TConnected C(176);
    TQorAwaitable Ask(C.Socket, FirstId);
    auto Time = Ask.CurrentTime(50ms);
    EXPECT_EQ(Await(Time).Status, TQorAnswerStatus::TimedOut);
    // A late answer after its timeout goes nowhere.
    C.Peer.SendMessage({"49", "1", "86400"});
    auto Next = Ask.CurrentTime();
    C.Peer.SendMessage({"49", "1", "172800"});
    EXPECT_EQ(Await(Next).Status, TQorAnswerStatus::Done);
  }
  // The connection ends.
  {
    test::TConnected C(176);
    TQorAwaitable Ask(C.Socket, FirstId);
    TQorBarsRequest Bars;
    Bars.Contract.Symbol = "IBM";
    Bars.Contract.Exchange = "SMART";
    Bars.Contract.Currency = "USD";
    auto History = Ask.HistoricalBars(Bars);
    EXPECT_EQ(C.Sent().at(0), "20");
    C.Peer.CloseClient();
    EXPECT_EQ(Await(History).Status, TQorAnswerStatus::Disconnected);
    // No connection at all: at once.
    auto Time = Ask.CurrentTime();
    EXPECT_EQ(Time.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(Time.get().Status, TQorAnswerStatus::Disconnected);
  }
  // The layer ends first.
  {
    test::TConnected C(176);
    TQorFuture<TDateTime> Time;
    {
      TQorAwaitable Ask(C.Socket, FirstId);
      Time = Ask.CurrentTime();
    }
    EXPECT_EQ(Time.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(Time.get().Status, TQorAnswerStatus::Disconnected);
  }
}

// In the default (pumped) mode, waiting on the thread that pumps pumps: the
// wait ends with the answer, not with the timeout.
TEST(AwaitablePumped, GetOnTheHostThreadEndsWithTheAnswer) {
  test::TConnected C(176);
  ASSERT_TRUE(C.Socket.PumpedMode());
  TQorAwaitable Ask(C.Socket, FirstId);
  auto Time = Ask.CurrentTime(120s);
  std::atomic<int64_t> AnsweredAt{0};
  std::thread Peer([&] {
    EXPECT_EQ(C.Sent(), (TFields{"49", "1"}));
    AnsweredAt = std::chrono::steady_clock::now().time_since_epoch().count();
    C.Peer.SendMessage({"49", "1", "86400"});
  });
  const auto Answer = Time.get();
  const auto Ended = std::chrono::steady_clock::now().time_since_epoch().count();
  Peer.join();
  EXPECT_TRUE(Answer.Ok()) << static_cast<int>(Answer.Status);
  const auto Lag = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::duration(Ended - AnsweredAt.load()));
  RecordProperty("AnswerToGetMs", std::to_string(Lag.count()));
  // Milliseconds on an idle machine; far below the timeout on any machine.
  EXPECT_LT(Lag, 60s);
}

// A thread other than the host's waits too: while the host pumps, and
// while nobody does (the wait pumps itself).
TEST(AwaitablePumped, AnotherThreadsWaitEndsWithTheAnswer) {
  for (const bool HostPumps : {true, false}) {
    SCOPED_TRACE(HostPumps ? "the host pumps" : "nobody else pumps");
    test::TConnected C(176);
    TQorAwaitable Ask(C.Socket, FirstId);
    std::atomic<bool> Waited{false};
    std::thread Waiter([&] {
      auto Time = Ask.CurrentTime(120s);
      EXPECT_EQ(C.Sent(), (TFields{"49", "1"}));
      C.Peer.SendMessage({"49", "1", "86400"});
      const auto Answer = Time.get();
      EXPECT_TRUE(Answer.Ok()) << static_cast<int>(Answer.Status);
      EXPECT_DOUBLE_EQ(Answer.Value, 25570.0);
      Waited = true;
    });
    const auto End = std::chrono::steady_clock::now() + 120s;
    while (HostPumps && !Waited && std::chrono::steady_clock::now() < End) C.Socket.Pump(20);
    Waiter.join();
    EXPECT_TRUE(Waited);
  }
}

// Inside a callback of received input the answer could never arrive while
// the wait blocks the thread that delivers it: the wait ends at once.
TEST(AwaitablePumped, WaitingInsideACallbackEndsAtOnce) {
  test::TConnected C(176);
  TQorAwaitable Ask(C.Socket, FirstId);
  std::optional<TQorAnswer<TDateTime>> Inner;
  std::future_status InnerWait = std::future_status::ready;
  C.Socket.OnNextValidId = [&](TQorSocket*, int32_t) {
    auto Time = Ask.CurrentTime(120s);
    InnerWait = Time.wait_for(120s);
    Inner = Time.get();
  };
  C.Peer.SendMessage({"9", "1", "7"});
  const auto End = std::chrono::steady_clock::now() + 60s;
  while (!Inner && std::chrono::steady_clock::now() < End) C.Socket.Pump(20);
  ASSERT_TRUE(Inner);
  EXPECT_EQ(InnerWait, std::future_status::timeout);
  EXPECT_EQ(Inner->Status, TQorAnswerStatus::NotAwaitableHere);
  EXPECT_EQ(Inner->Error.CodeMsgPair.Code, ErrAwaitedWhereItCannotArrive.Code);
  // The request itself went out and its answer still arrives.
  EXPECT_EQ(C.Sent(), (TFields{"49", "1"}));
}

}  // namespace
}  // namespace qor
