// Orders through the library against qorsim over loopback: fills, resting
// limits that are modified and cancelled, brackets, what-if, the order
// lists, and a rebuild after reconnecting. Callbacks run on the test's own
// thread, through an invoker (TLive) or inside Pump, so the book is read
// without races.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/QorSocketAPI.h"
#include "ctl.h"
#include "live.h"
#include "process.h"

namespace qor::e2e {
namespace {

using namespace std::chrono_literals;

// The requests qorsim recorded whose fields start with Prefix.
int CountRecorded(const std::string& Path, const std::string& Prefix) {
  std::ifstream File(Path);
  int Count = 0;
  for (std::string Line; std::getline(File, Line);)
    if (Line.rfind(Prefix, 0) == 0) ++Count;
  return Count;
}

TQorOrder StockOrder(TQorAction Action, double Quantity, TQorOrderType Type, double Price = 0) {
  TQorOrder Order;
  Order.SetSymbol("AAPL");
  Order.SetSecurityType(stStock);
  Order.SetExchange("SMART");
  Order.SetCurrency("USD");
  Order.SetAction(Action);
  Order.SetQuantity(Quantity);
  Order.SetOrderType(Type);
  Order.SetPrice(Price);
  return Order;
}

TEST(EndToEndOrders, MarketOrderFillsWithStatusExecutionCommissionAndCallbacks) {
  const std::string Record = TempPath("orders_record.txt");
  TSim Sim({"--record", Record});
  TLive Live(Sim.Port(), 3);
  TQorOrder Order = StockOrder(qorBuy, 100, otMarket);
  int Fills = 0;
  int Completions = 0;
  Order.OnFill = [&](TQorOrder*) { ++Fills; };
  Order.OnCompleted = [&](TQorOrder*) { ++Completions; };
  const int32_t Id = Live.Socket.PlaceOrder(&Order);
  ASSERT_GT(Id, 0);
  ASSERT_TRUE(Live.RunUntil([&] { return Completions > 0 && !Live.CommissionExecIds.empty(); }));
  EXPECT_TRUE(Live.SawStatus(std::to_string(Id) + " osSubmitted"));
  EXPECT_TRUE(Live.SawStatus(std::to_string(Id) + " osFilled"));
  EXPECT_EQ(Fills, 1);
  EXPECT_EQ(Completions, 1);
  EXPECT_EQ(Live.Executions, 1);
  ASSERT_EQ(Live.Socket.Orders().Count(), 1);
  const TQorOrder* Stored = Live.Socket.Orders().GetItems(0);
  EXPECT_EQ(Stored->TempId(), Id);
  EXPECT_GT(Stored->PermId(), 0);
  EXPECT_EQ(Stored->Filled(), 100);
  EXPECT_EQ(Stored->Remaining(), 0);
  EXPECT_TRUE(Stored->Completed());
  ASSERT_EQ(Stored->ExecutionsCount(), 1);
  EXPECT_EQ(Live.CommissionExecIds.at(0), Stored->GetExecutions(0).ExecutionId);
  EXPECT_TRUE(Live.Errors.empty()) << Live.Errors.at(0);
  // What the library sent: the place-order message with the order's id and terms.
  bool Placed = false;
  std::ifstream File(Record);
  for (std::string Line; std::getline(File, Line);)
    if (Line.rfind("3|" + std::to_string(Id) + "|", 0) == 0)
      Placed = Line.find("|AAPL|STK|") != std::string::npos &&
               Line.find("|BUY|100.00|MKT|") != std::string::npos;
  EXPECT_TRUE(Placed);
  std::remove(Record.c_str());
}

// The default mode: callbacks run inside Pump on the host's own thread. An
// order placed the moment WaitForOrderIds returns takes an id the peer
// accepts, also on a later connection of the same client id, where the ids
// of the first are used up (qorsim refuses an id below its next valid id).
TEST(EndToEndOrders, OrderPlacedRightAfterWaitForOrderIdsFills) {
  TSim Sim;
  int32_t FirstId = 0;
  for (int Connection = 1; Connection <= 2; ++Connection) {
    TQorSocket Socket;
    int32_t Announced = 0;
    std::vector<std::string> Errors;
    std::vector<int32_t> Filled;
    Socket.OnNextValidId = [&](TQorSocket*, int32_t Id) { Announced = Id; };
    Socket.OnError = [&](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
      Errors.push_back(std::to_string(Id) + " " + std::to_string(Error.CodeMsgPair.Code) + " " +
                       Error.CodeMsgPair.Msg);
    };
    Socket.OnOrderStatus = [&](TQorSocket*, TQorOrder* Order, TQorOrderState Status) {
      if (Order && Status == osFilled) Filled.push_back(Order->TempId());
    };
    Socket.SetTWSPort(Sim.Port());
    Socket.SetClientID(11);
    Socket.SetConnected(true);
    ASSERT_TRUE(Socket.WaitForOrderIds(60000)) << Connection;
    EXPECT_TRUE(Socket.OrderIdsReady());
    ASSERT_GT(Announced, 0) << Connection;
    const TQorOrder Order = StockOrder(qorBuy, 10, otMarket);
    const int32_t Id = Socket.PlaceOrder(&Order);
    EXPECT_GE(Id, Announced) << Connection;
    if (Connection == 1) {
      FirstId = Id;
    } else {
      EXPECT_GT(Id, FirstId);
    }
    const auto End = std::chrono::steady_clock::now() + 60s;
    while (Filled.empty() && Errors.empty() && std::chrono::steady_clock::now() < End)
      Socket.Pump(1000);
    EXPECT_EQ(Filled, std::vector<int32_t>{Id}) << Connection;
    EXPECT_TRUE(Errors.empty()) << Errors.at(0);
    Socket.SetConnected(false);
    // The simulator takes the client id again once it has let it go.
    ASSERT_TRUE(Sim.WaitForLog("[" + std::to_string(Connection) + "] closed", 60s));
  }
}

TEST(EndToEndOrders, LimitOrderRestsIsModifiedAndCancelled) {
  const std::string Record = TempPath("limit_record.txt");
  TSim Sim({"--record", Record});
  TLive Live(Sim.Port(), 4);
  TQorOrder Order = StockOrder(qorBuy, 100, otLimit, 1.00);  // far below the market
  int Completions = 0;
  Order.OnCompleted = [&](TQorOrder*) { ++Completions; };
  const int32_t Id = Live.Socket.PlaceOrder(&Order);
  ASSERT_TRUE(Live.RunUntil([&] { return Live.SawStatus(std::to_string(Id) + " osSubmitted"); }));
  ASSERT_TRUE(Live.Socket.ModifyOrder(Id, 4, 50, otLimit, 1.50, 0));
  ASSERT_TRUE(Live.RunUntil([&] { return Live.Socket.Orders().GetItems(0)->Quantity() == 50; }));
  EXPECT_EQ(Live.Socket.Orders().GetItems(0)->Price(), 1.50);
  EXPECT_EQ(Completions, 0);
  Live.Socket.CancelOrder(Id);
  ASSERT_TRUE(Live.RunUntil([&] { return Live.SawStatus(std::to_string(Id) + " osCancelled"); }));
  Live.Sync();
  EXPECT_EQ(Completions, 1);
  EXPECT_EQ(Live.Socket.Orders().Count(), 1);
  EXPECT_EQ(Live.Socket.Orders().GetItems(0)->Filled(), 0);
  EXPECT_TRUE(Live.Errors.empty()) << Live.Errors.at(0);
  // Placed, then placed again under the same id with the new terms, then cancelled.
  const std::string Place = "3|" + std::to_string(Id) + "|";
  EXPECT_EQ(CountRecorded(Record, Place), 2);
  int Modified = 0;
  std::ifstream File(Record);
  for (std::string Line; std::getline(File, Line);)
    if (Line.rfind(Place, 0) == 0 && Line.find("|AAPL|STK|") != std::string::npos &&
        Line.find("|BUY|50.00|LMT|1.50|") != std::string::npos)
      ++Modified;
  EXPECT_EQ(Modified, 1);
  EXPECT_EQ(CountRecorded(Record, "4|" + std::to_string(Id) + "|"), 1);
  std::remove(Record.c_str());
}

TEST(EndToEndOrders, BracketPlacesThreeAndTheTransmittingChildReleasesThem) {
  const std::string Record = TempPath("bracket_record.txt");
  TSim Sim({"--record", Record});
  TLive Live(Sim.Port(), 5);
  TQorOrder Parent = StockOrder(qorBuy, 10, otLimit, 1.00);
  TQorOrder TakeProfit = StockOrder(qorSell, 10, otLimit, 1000.00);
  TQorOrder StopLoss = StockOrder(qorSell, 10, otStop);
  StopLoss.SetAuxPrice(0.50);
  const int32_t P = Live.Socket.PlaceBracketOrder(Parent, {&TakeProfit, &StopLoss});
  ASSERT_GT(P, 0);
  EXPECT_FALSE(Parent.Transmit());
  EXPECT_FALSE(TakeProfit.Transmit());
  EXPECT_TRUE(StopLoss.Transmit());
  EXPECT_EQ(TakeProfit.ParentId(), P);
  EXPECT_EQ(StopLoss.ParentId(), P);
  ASSERT_EQ(Live.Socket.Orders().Count(), 3);
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Live.Socket.Orders().GetItems(I)->TempId(), P + I);
  // Released by the last child: the parent works, the children wait for it.
  ASSERT_TRUE(Live.RunUntil([&] { return Live.SawStatus(std::to_string(P) + " osSubmitted"); }));
  Live.Sync();
  EXPECT_TRUE(Live.SawStatus(std::to_string(P + 2) + " osPreSubmit"));
  EXPECT_EQ(Live.Socket.Orders().Count(), 3);
  for (int32_t I = 0; I < 3; ++I)
    EXPECT_EQ(CountRecorded(Record, "3|" + std::to_string(P + I) + "|"), 1);
  std::remove(Record.c_str());
}

TEST(EndToEndOrders, WhatIfFillsVerifiedOrdersWithMarginTexts) {
  const std::string Record = TempPath("whatif_record.txt");
  TSim Sim({"--record", Record});
  TLive Live(Sim.Port(), 6);
  const TQorOrder Order = StockOrder(qorBuy, 100, otLimit, 150);
  const int32_t Id = Live.Socket.VerifyOrder(&Order);
  ASSERT_GT(Id, 0);
  ASSERT_TRUE(Live.RunUntil([&] { return Live.Verified > 0; }));
  EXPECT_EQ(Live.Socket.Orders().Count(), 0);
  ASSERT_EQ(Live.Socket.VerifiedOrders().Count(), 1);
  const TQorOrder* Checked = Live.Socket.VerifiedOrders().GetItems(0);
  EXPECT_TRUE(Checked->Verified());
  EXPECT_FALSE(Checked->GetQueryResult().InitMarginAfter.empty());
  EXPECT_FALSE(Checked->GetQueryResult().MaintMarginChange.empty());
  EXPECT_EQ(CountRecorded(Record, "3|" + std::to_string(Id) + "|"), 1);
  std::remove(Record.c_str());
}

TEST(EndToEndOrders, OpenAndCompletedOrdersRoundTripWithoutDuplicates) {
  const std::string Record = TempPath("lists_record.txt");
  TSim Sim({"--record", Record});
  TLive Live(Sim.Port(), 7);
  const TQorOrder Market = StockOrder(qorBuy, 10, otMarket);
  const TQorOrder Resting = StockOrder(qorBuy, 10, otLimit, 1.00);
  const int32_t Filled = Live.Socket.PlaceOrder(&Market);
  const int32_t Working = Live.Socket.PlaceOrder(&Resting);
  ASSERT_TRUE(Live.RunUntil([&] {
    return Live.SawStatus(std::to_string(Filled) + " osFilled") &&
           Live.SawStatus(std::to_string(Working) + " osSubmitted");
  }));
  Live.Socket.GetOpenOrdersClient();
  ASSERT_TRUE(Live.RunUntil([&] { return Live.OpenOrderEnds == 1; }));
  EXPECT_EQ(Live.Socket.Orders().Count(), 2);
  for (int Round = 1; Round <= 2; ++Round) {
    Live.Socket.RequestCompletedOrders(false);
    ASSERT_TRUE(Live.RunUntil([&] { return Live.CompletedEnds == Round; }));
    EXPECT_EQ(Live.Socket.Orders().Count(), 2) << Round;
  }
  EXPECT_EQ(Live.Completed, 2);
  int32_t Index1 = -1;
  int32_t Index2 = -1;
  EXPECT_FALSE(Live.Socket.Orders().FindDuplicatePermIds(Index1, Index2));
  EXPECT_EQ(CountRecorded(Record, "5|1"), 1);
  EXPECT_EQ(CountRecorded(Record, "99|0"), 2);
  std::remove(Record.c_str());
}

// A sell limit far above the market, which rests, and a market buy, which
// fills: their ids, once the one is working and the other filled.
bool PlaceRestingAndFilled(TLive& Live, int32_t& Working, int32_t& Filled) {
  const TQorOrder Resting = StockOrder(qorSell, 10, otLimit, 100000);
  const TQorOrder Market = StockOrder(qorBuy, 10, otMarket);
  Working = Live.Socket.PlaceOrder(&Resting);
  Filled = Live.Socket.PlaceOrder(&Market);
  return Live.RunUntil([&] {
    return Live.SawStatus(std::to_string(Working) + " osSubmitted") &&
           Live.SawStatus(std::to_string(Filled) + " osFilled");
  });
}

TEST(EndToEndOrders, ReconnectAndRebuildRestoreTheBook) {
  const std::string Record = TempPath("rebuild_record.txt");
  TSim Sim({"--record", Record});
  int32_t Working = 0;
  int32_t Filled = 0;
  {
    TLive First(Sim.Port(), 8);
    ASSERT_TRUE(PlaceRestingAndFilled(First, Working, Filled));
  }
  // The simulator takes the client id again once it has let it go.
  ASSERT_TRUE(Sim.WaitForLog("[1] closed", 60s));
  TLive Second(Sim.Port(), 8);
  EXPECT_EQ(Second.Socket.Orders().Count(), 0);
  Second.Socket.RebuildFromTWS();
  ASSERT_TRUE(
      Second.RunUntil([&] { return Second.OpenOrderEnds > 0 && Second.ExecutionEnds > 0; }));
  Second.Sync();
  EXPECT_GT(Second.Rebuilds, 0);
  const TQorOrders& Book = Second.Socket.Orders();
  ASSERT_GE(Book.Count(), 1);
  EXPECT_GE(Book.IndexOfTempId(Working, 8), 0);
  int32_t Index1 = -1;
  int32_t Index2 = -1;
  EXPECT_FALSE(Book.FindDuplicatePermIds(Index1, Index2));
  // A new order after the rebuild takes an id after the old ones.
  const TQorOrder Next = StockOrder(qorBuy, 1, otLimit, 1.00);
  EXPECT_GT(Second.Socket.PlaceOrder(&Next), std::max(Working, Filled));
  // The rebuild asked for executions and this client's open orders.
  EXPECT_EQ(CountRecorded(Record, "7|3|"), 1);
  EXPECT_EQ(CountRecorded(Record, "5|1"), 1);
  std::remove(Record.c_str());
}

// A restart drops every client and refuses connections while the simulator
// is down; the day's orders and fills outlive it, so a client that comes
// back under its id finds its resting order and its execution.
TEST(EndToEndOrders, OrdersOutliveARestart) {
  TSim Sim({"--restart-every", "4", "--down-for", "3"});
  int32_t Working = 0;
  int32_t Filled = 0;
  {
    TLive First(Sim.Port(), 12);
    ASSERT_TRUE(PlaceRestingAndFilled(First, Working, Filled));
    ASSERT_TRUE(First.RunUntil([&] { return !First.Ready; })) << "the restart did not drop us";
  }
  // Logged once nothing listens any more.
  ASSERT_TRUE(Sim.WaitForLog("fault: restarting", 60s));
  const TCtlResult Down = RunCtl(Sim.Port(), {"time"});
  EXPECT_EQ(Down.Status, 3) << Down.Errors;
  EXPECT_EQ(Down.ErrorCodes(), std::vector<int>{502});
  EXPECT_EQ(Down.Of("Error").at(0)["Class"], "connection");
  ASSERT_TRUE(Sim.WaitForLog("listening again", 60s));
  TLive Second(Sim.Port(), 12);
  ASSERT_TRUE(Second.Ready);
  Second.Socket.RebuildFromTWS();
  ASSERT_TRUE(
      Second.RunUntil([&] { return Second.OpenOrderEnds > 0 && Second.ExecutionEnds > 0; }));
  Second.Sync();
  const TQorOrders& Book = Second.Socket.Orders();
  EXPECT_GE(Book.IndexOfTempId(Working, 12), 0);
  const int32_t FilledAt = Book.IndexOfTempId(Filled, 12);
  ASSERT_GE(FilledAt, 0);
  EXPECT_EQ(Book.GetItems(FilledAt)->Filled(), 10);
}

// Orders live on the exchange: a resting limit keeps working while its
// client is away and fills then; the client that comes back finds the fill
// once in its executions and the order among the completed ones, on every
// later connection alike.
TEST(EndToEndOrders, RestingLimitFillsWhileItsClientIsAway) {
  TSim Sim;
  // The walk of the simulator's seed and AAPL first drops 7 cents below its
  // start after 16 steps: the order rests at first, for the simulator's walk
  // to cross it seconds after the client left.
  const TCtlResult Quote =
      RunCtl(Sim.Port(), {"--client-id", "30", "quotes", "--symbol", "AAPL", "--snapshot"});
  ASSERT_EQ(Quote.Status, 0) << Quote.Errors;
  double Last = 0;
  for (const auto& Event : Quote.Of("TickPrice"))
    if (Event["TickType"] == "ttLast") Last = Event["Price"].get<double>();
  ASSERT_GT(Last, 1);
  const double Limit = std::round(Last * 100 - 7) / 100;
  int32_t Id = 0;
  {
    TLive Away(Sim.Port(), 21);
    const TQorOrder Order = StockOrder(qorBuy, 10, otLimit, Limit);
    Id = Away.Socket.PlaceOrder(&Order);
    ASSERT_TRUE(Away.RunUntil([&] { return Away.SawStatus(std::to_string(Id) + " osSubmitted"); }));
    EXPECT_FALSE(Away.SawStatus(std::to_string(Id) + " osFilled"));
  }
  const std::string Filled = "filled order " + std::to_string(Id) + " of client 21 while away";
  ASSERT_TRUE(Sim.WaitForLog(Filled, 60s)) << Sim.Log();
  std::string ExecId;
  for (int Connection = 2; Connection <= 3; ++Connection) {
    TLive Back(Sim.Port(), 21);
    TQorExecutionFilter Filter;
    Filter.SecurityType = stAll;
    Back.Socket.GetExecutions(Filter);
    Back.Socket.GetOpenOrdersClient();
    Back.Socket.RequestCompletedOrders(false);
    ASSERT_TRUE(Back.RunUntil([&] {
      return Back.ExecutionEnds > 0 && Back.OpenOrderEnds > 0 && Back.CompletedEnds > 0;
    }));
    Back.Sync();
    EXPECT_EQ(Back.Executions, 1) << Connection;
    ASSERT_EQ(Back.CommissionExecIds.size(), 1u) << Connection;
    EXPECT_FALSE(Back.CommissionExecIds[0].empty());
    if (ExecId.empty()) ExecId = Back.CommissionExecIds[0];
    EXPECT_EQ(Back.CommissionExecIds[0], ExecId) << Connection;
    EXPECT_EQ(Back.OpenOrders, 0) << Connection;
    EXPECT_EQ(Back.Completed, 1) << Connection;
    const TQorOrders& Book = Back.Socket.Orders();
    const int32_t At = Book.IndexOfTempId(Id, 21);
    ASSERT_GE(At, 0) << Connection;
    EXPECT_EQ(Book.GetItems(At)->CompletedStatus(), "Filled") << Connection;
    // Filled at the ask the walk reached, never above the limit.
    ASSERT_EQ(Book.GetItems(At)->ExecutionsCount(), 1) << Connection;
    const double Price = Book.GetItems(At)->GetExecutions(0).Price;
    EXPECT_GT(Price, 0) << Connection;
    EXPECT_LE(Price, Limit) << Connection;
    EXPECT_TRUE(Back.Errors.empty()) << Back.Errors.at(0);
    Back.Socket.SetConnected(false);
    ASSERT_TRUE(Sim.WaitForLog("[" + std::to_string(Connection + 1) + "] closed", 60s));
  }
  // Filled once: the simulator booked it once, not again on later steps.
  const std::string Log = Sim.Log();
  EXPECT_EQ(Log.find(Filled), Log.rfind(Filled));
}

}  // namespace
}  // namespace qor::e2e
