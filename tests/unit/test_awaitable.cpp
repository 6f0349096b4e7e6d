// Awaitable requests against a scripted peer: a future completed by its
// answer, by an error for its id, by its timeout, by the end of the
// connection, and by the layer's end; never left hanging.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "awaitable/QorAwaitable.h"
#include "peer.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::Stock;
using test::TFields;

constexpr int32_t FirstId = 500;

// Pumps the component until the future is ready (bounded).
template <typename T>
T Await(TQorSocket& Socket, std::future<T>& Future) {
  const auto End = std::chrono::steady_clock::now() + 20s;
  while (Future.wait_for(0ms) != std::future_status::ready &&
         std::chrono::steady_clock::now() < End)
    Socket.Pump(20);
  EXPECT_EQ(Future.wait_for(0ms), std::future_status::ready);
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
  const auto A = Await(C.Socket, First);
  const auto B = Await(C.Socket, Second);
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
  const auto Answer = Await(C.Socket, Details);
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
  EXPECT_TRUE(Await(C.Socket, Time).Ok());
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
  const auto Answer = Await(C.Socket, Placed);
  EXPECT_EQ(Answer.Status, TQorAnswerStatus::Failed);
  EXPECT_EQ(Answer.Error.CodeMsgPair.Code, 201);
  EXPECT_EQ(Ask.Pending(), 0u);
}

// A live fill taken into the answer and then reported again with it is in
// the answer once.
TEST(Awaitable, ExecutionsHoldEachExecutionOnce) {
  test::TConnected C(176);
  TQorAwaitable Ask(C.Socket, FirstId);
  auto Fills = Ask.Executions(TQorExecutionFilter{});
  const TFields Sent = C.Sent();
  ASSERT_EQ(Sent.at(0), "7");
  const auto Execution = [](const std::string& ExecId) {
    return test::Frame(test::ExecutionFields(ExecId));
  };
  C.Peer.Send(Execution("E1") + Execution("E1") + Execution("E2") +
              test::Frame({"55", "1", Sent.at(2)}));
  const auto Answer = Await(C.Socket, Fills);
  ASSERT_TRUE(Answer.Ok());
  ASSERT_EQ(Answer.Value.size(), 2u);
  EXPECT_EQ(Answer.Value[0].ExecutionId, "E1");
  EXPECT_EQ(Answer.Value[1].ExecutionId, "E2");
}

TEST(Awaitable, NeverLeftHanging) {
  // Timed out: the peer never answers.
  {
    test::TConnected C(176);
    TQorAwaitable Ask(C.Socket, FirstId);
    auto Time = Ask.CurrentTime(50ms);
    EXPECT_EQ(Await(C.Socket, Time).Status, TQorAnswerStatus::TimedOut);
    // A late answer after its timeout goes nowhere.
    C.Peer.SendMessage({"49", "1", "86400"});
    auto Next = Ask.CurrentTime();
    C.Peer.SendMessage({"49", "1", "172800"});
    EXPECT_EQ(Await(C.Socket, Next).Status, TQorAnswerStatus::Done);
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
    EXPECT_EQ(Await(C.Socket, History).Status, TQorAnswerStatus::Disconnected);
    // No connection at all: at once.
    auto Time = Ask.CurrentTime();
    EXPECT_EQ(Time.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(Time.get().Status, TQorAnswerStatus::Disconnected);
  }
  // The layer ends first.
  {
    test::TConnected C(176);
    std::future<TQorAnswer<TDateTime>> Time;
    {
      TQorAwaitable Ask(C.Socket, FirstId);
      Time = Ask.CurrentTime();
    }
    EXPECT_EQ(Time.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(Time.get().Status, TQorAnswerStatus::Disconnected);
  }
}

}  // namespace
}  // namespace qor
