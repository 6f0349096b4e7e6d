// Awaitable requests against qorsim: the same data the callbacks deliver,
// a hundred at once from four threads, an unknown symbol's refusal, and
// qorctl's one-answer commands ending with their answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "awaitable/QorAwaitable.h"
#include "ctl.h"
#include "live.h"
#include "model/QorErrorClass.h"
#include "process.h"

namespace qor::e2e {
namespace {

using namespace std::chrono_literals;

// Sets symbol, exchange, currency and length; the bar size and other fields keep the request's
// defaults.
TQorBarsRequest Bars(const std::string& Symbol, int32_t Days) {
  TQorBarsRequest Request;
  Request.Contract.Symbol = Symbol;
  Request.Contract.Exchange = "SMART";
  Request.Contract.Currency = "USD";
  Request.Duration = Days;
  return Request;
}

// A session whose callbacks run on the reader thread, so futures complete
// while the test waits on them.
struct TSession {
  // The reader-thread mode, port and client id are set first, because SetConnected(true) starts
  // connecting with them. The client id is fixed at 51, so a simulator can serve one such session
  // at a time; each test here has its own simulator.
  explicit TSession(int Port) {
    Socket.SetCallbacksOnReaderThread(true);
    Socket.SetTWSPort(Port);
    Socket.SetClientID(51);
    Socket.SetConnected(true);
  }
  TQorSocket Socket;
};

// Waits up to 60 seconds, then takes the answer. It uses EXPECT because a googletest ASSERT
// returns without a value and so cannot stand in a function that returns one.
template <typename T>
TQorAnswer<T> Get(TQorFuture<T>& Future) {
  EXPECT_EQ(Future.wait_for(60s), std::future_status::ready);
  return Future.get();
}

// Makes the same two requests twice, first through callbacks and then through futures, and
// compares the results, order included.
TEST(EndToEndAwaitable, AnswersAreWhatTheCallbacksDeliver) {
  TSim Sim({"--no-limits"});
  TSession S(Sim.Port());
  ASSERT_TRUE(S.Socket.WaitForOrderIds(30000));
  // The callbacks' view of the same requests.
  std::mutex Mutex;
  // The reader thread fills these vectors while the test thread runs, so Mutex guards both. Ends
  // is atomic instead, since the test thread polls it without the lock.
  std::vector<int32_t> CallbackContracts;
  std::vector<std::string> CallbackBars;
  std::atomic<int> Ends{0};
  S.Socket.OnInstrumentSpecDetails = [&](TQorSocket* Sender, int32_t Index) {
    const TQorInstrumentSpecItem Item = Sender->InstrumentSpecs().Items(Index);
    std::lock_guard<std::mutex> Guard(Mutex);
    // The id check keeps out entries that belong to other requests; the awaitable ones below go
    // out on the same socket while this callback is still set.
    if (Item.DataID == 7) CallbackContracts.push_back(Item.ContractId);
  };
  // The comparison adds 1 for request 7 and 0 for any other id.
  S.Socket.OnInstrumentSpecDetailsReady = [&](TQorSocket*, int32_t Id) { Ends += Id == 7; };
  S.Socket.OnHistoricalData = [&](TQorSocket*, int32_t Id, int32_t Item, int32_t Count,
                                  const TQorHistoricalChartData& Bar) {
    std::lock_guard<std::mutex> Guard(Mutex);
    // Date and close are joined into one text so that whole lists can be compared with a single
    // ==.
    if (Id == 8) CallbackBars.push_back(Bar.Date + " " + std::to_string(Bar.Close));
    // The last bar is the one whose Item equals Count; it is counted as the end of request 8.
    if (Id == 8 && Item == Count) ++Ends;
  };
  const TQorOrder Ibm = Stock("IBM");
  S.Socket.GetInstrumentSpecs(7, &Ibm, false);
  const TQorBarsRequest Request = Bars("IBM", 2);
  const TQorContract& C = Request.Contract;
  // These arguments have to ask for the same bars as Request does, IBM over 2 days with the same
  // bar size, or the comparison at the end would fail.
  S.Socket.GetHistoricalData(8, C.Symbol, "", C.Exchange, "", C.Currency, "", "", stStock, rtNone,
                             0, "", 2, 1, Request.BarSize, cdTrades, false, false, false, 1, 0, "",
                             {});
  // Nothing needs pumping here, as the callbacks run on the reader thread. The loop just sleeps
  // until both ends are counted or 60 seconds have passed.
  const auto End = std::chrono::steady_clock::now() + 60s;
  while (Ends < 2 && std::chrono::steady_clock::now() < End) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(Ends.load(), 2);

  TQorAwaitable Ask(S.Socket);
  // All three requests are sent before any is awaited, so their answers may overlap.
  auto Details = Ask.ContractDetails(Ibm);
  auto History = Ask.HistoricalBars(Request);
  auto Time = Ask.CurrentTime();
  const auto DetailsAnswer = Get(Details);
  const auto HistoryAnswer = Get(History);
  ASSERT_TRUE(DetailsAnswer.Ok());
  ASSERT_TRUE(HistoryAnswer.Ok());
  EXPECT_TRUE(Get(Time).Ok());
  std::lock_guard<std::mutex> Guard(Mutex);
  std::vector<int32_t> Contracts;
  for (const TQorInstrumentSpecItem& Item : DetailsAnswer.Value) {
    Contracts.push_back(Item.ContractId);
    // Details was the first request made through Ask, so it has the first id. A request added
    // ahead of it would break this check.
    EXPECT_EQ(Item.DataID, TQorAwaitable::DefaultFirstId);
  }
  EXPECT_EQ(Contracts, CallbackContracts);
  // From here on this vector hides the helper function Bars within the test.
  std::vector<std::string> Bars;
  for (const TQorHistoricalChartData& Bar : HistoryAnswer.Value)
    Bars.push_back(Bar.Date + " " + std::to_string(Bar.Close));
  EXPECT_EQ(Bars, CallbackBars);
  // Two empty lists would compare equal as well, so the match above counts only with at least one
  // bar.
  EXPECT_FALSE(Bars.empty());
}

// Four threads share one TQorAwaitable and make 25 requests each. I % 3 picks the kind: per thread
// 9 contract details, 8 bar requests and 8 times, which makes 100 in all.
TEST(EndToEndAwaitable, AHundredFromFourThreadsAllCompleteWithTheirAnswers) {
  TSim Sim({"--no-limits"});
  TSession S(Sim.Port());
  ASSERT_TRUE(S.Socket.WaitForOrderIds(30000));
  TQorAwaitable Ask(S.Socket);
  const std::vector<std::string> Symbols = {"IBM", "AAPL", "MSFT", "SPY"};
  std::atomic<int> Right{0};
  std::vector<std::thread> Threads;
  // T is captured by value because the loop changes it. The rest is captured by reference and
  // stays alive, since the threads are joined before the test returns.
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 25; ++I) {
        // The offset T gives the threads different symbols at the same step: with I = 2, thread 0
        // asks for MSFT and thread 3, at 5 % 4 = 1, for AAPL. An answer handed to the wrong thread
        // then shows up as a wrong symbol.
        const std::string& Symbol = Symbols[static_cast<size_t>(I + T) % Symbols.size()];
        switch (I % 3) {
          case 0: {
            auto Answer = Ask.ContractDetails(Stock(Symbol));
            const auto Got = Get(Answer);
            // Counts 1 if all parts hold. The empty check must come before Value[0].
            Right += Got.Ok() && !Got.Value.empty() && Got.Value[0].Symbol == Symbol;
            break;
          }
          case 1: {
            // The length grows with I, from 2 to 23 days, so no two bar requests of a thread are
            // alike.
            auto Answer = Ask.HistoricalBars(Bars(Symbol, 1 + I));
            const auto Got = Get(Answer);
            Right += Got.Ok() && !Got.Value.empty();
            break;
          }
          default: {
            auto Answer = Ask.CurrentTime();
            const auto Got = Get(Answer);
            Right += Got.Ok() && Got.Value > 40000;
            break;
          }
        }
      }
    });
  for (std::thread& Each : Threads) Each.join();
  EXPECT_EQ(Right.load(), 100);
  // Once all answers are taken, no request may remain registered.
  EXPECT_EQ(Ask.Pending(), 0u);
}

// The steps build on one another: the contract found first is used for the next three requests,
// and the executions and completed orders are those left by the order placed here.
TEST(EndToEndAwaitable, EachKindCompletesWithItsAnswer) {
  TSim Sim({"--no-limits"});
  TSession S(Sim.Port());
  ASSERT_TRUE(S.Socket.WaitForOrderIds(30000));
  TQorAwaitable Ask(S.Socket);
  auto Symbols = Ask.MatchingSymbols("IB");
  const auto SymbolsAnswer = Get(Symbols);
  ASSERT_TRUE(SymbolsAnswer.Ok());
  ASSERT_FALSE(SymbolsAnswer.Value.empty());

  auto Details = Ask.ContractDetails(Stock("IBM"));
  const auto DetailsAnswer = Get(Details);
  ASSERT_TRUE(DetailsAnswer.Ok());
  ASSERT_FALSE(DetailsAnswer.Value.empty());
  // A reference into DetailsAnswer, which must therefore outlive the requests that use Ibm.
  const TQorInstrumentSpecItem& Ibm = DetailsAnswer.Value[0];
  auto Head = Ask.HeadTimestamp(Ibm, "TRADES");
  const auto HeadAnswer = Get(Head);
  ASSERT_TRUE(HeadAnswer.Ok());
  EXPECT_FALSE(HeadAnswer.Value.empty());
  auto Histogram = Ask.Histogram(Ibm, "3 days");
  const auto HistogramAnswer = Get(Histogram);
  ASSERT_TRUE(HistogramAnswer.Ok());
  EXPECT_FALSE(HistogramAnswer.Value.empty());
  auto Chains = Ask.OptionParameters("IBM", stStock, Ibm.ContractId);
  const auto ChainsAnswer = Get(Chains);
  ASSERT_TRUE(ChainsAnswer.Ok());
  EXPECT_FALSE(ChainsAnswer.Value.empty());

  TQorOrder Buy = Stock("IBM");
  Buy.SetAction(qorBuy);
  Buy.SetQuantity(10);
  Buy.SetOrderType(otMarket);
  // Checking an order must not trade. The single execution and the single completed order expected
  // below would become two if it did.
  auto Check = Ask.WhatIf(Buy);
  const auto CheckAnswer = Get(Check);
  ASSERT_TRUE(CheckAnswer.Ok());
  EXPECT_EQ(CheckAnswer.Value.Symbol(), "IBM");
  // Sends the same order for real; the future completes when it is filled, so Filled must show the
  // whole quantity of 10.
  auto Filled = Ask.PlaceAndWait(Buy);
  const auto FilledAnswer = Get(Filled);
  ASSERT_TRUE(FilledAnswer.Ok());
  EXPECT_EQ(FilledAnswer.Value.Filled(), 10);

  TQorExecutionFilter Today;
  Today.SecurityType = stAll;
  auto Fills = Ask.Executions(Today);
  const auto FillsAnswer = Get(Fills);
  ASSERT_TRUE(FillsAnswer.Ok());
  ASSERT_EQ(FillsAnswer.Value.size(), 1u);
  EXPECT_EQ(FillsAnswer.Value[0].Volume, 10);
  auto Completed = Ask.CompletedOrders();
  const auto CompletedAnswer = Get(Completed);
  ASSERT_TRUE(CompletedAnswer.Ok());
  EXPECT_EQ(CompletedAnswer.Value.size(), 1u);

  // Starts from the stock order and replaces the security type, leaving the symbol as the bond's
  // issuer.
  TQorOrder Bond = Stock("IBM");
  Bond.SetSecurityType(stBond);
  auto Bonds = Ask.BondDetails(Bond);
  const auto BondsAnswer = Get(Bonds);
  ASSERT_TRUE(BondsAnswer.Ok());
  EXPECT_FALSE(BondsAnswer.Value.empty());
  TQorContract Contract;
  Contract.Symbol = "IBM";
  Contract.Exchange = "SMART";
  Contract.Currency = "USD";
  auto Ticks = Ask.HistoricalTicks(Contract, "", "20261214 16:00:00 US/Eastern", "TRADES", 20);
  const auto TicksAnswer = Get(Ticks);
  ASSERT_TRUE(TicksAnswer.Ok()) << TicksAnswer.Error.CodeMsgPair.Msg;
  EXPECT_FALSE(TicksAnswer.Value.empty());

  // A limit far below the market rests, and is among the open orders.
  TQorOrder Resting = Buy;
  // Resting is a copy of Buy, so symbol, action and quantity carry over, and just the type and
  // price differ.
  Resting.SetOrderType(otLimit);
  Resting.SetPrice(1);
  // PlaceOrder returns the id at once without waiting for a status; the id is what finds the order
  // in the list below.
  const int32_t RestingId = S.Socket.PlaceOrder(&Resting);
  auto Open = Ask.OpenOrders();
  const auto OpenAnswer = Get(Open);
  ASSERT_TRUE(OpenAnswer.Ok());
  // Once, though its placement may also have reported it meanwhile.
  int Found = 0;
  // Counts the matches instead of stopping at the first, so an order listed twice gives 2 and
  // fails.
  for (const TQorOrder& Order : OpenAnswer.Value) Found += Order.TempId() == RestingId;
  EXPECT_EQ(Found, 1);
  EXPECT_EQ(Ask.Pending(), 0u);
}

#if defined(PLACE_AND_WAIT_PATH) && defined(PLACE_AND_WAIT_CALLBACKS_PATH)
// The README's two small programs, awaitable and with callbacks, do the same.
TEST(EndToEndAwaitable, TheExamplesPlaceAnOrderAndWaitForItsFill) {
  TSim Sim;
  for (const char* Program : {PLACE_AND_WAIT_PATH, PLACE_AND_WAIT_CALLBACKS_PATH}) {
    TProcess Run(Program, {"127.0.0.1", std::to_string(Sim.Port()), "AAPL"});
    EXPECT_EQ(Run.Wait(60s), 0) << Program << ": " << Run.Errors();
    // The output must start with this text; the price after "at " is left open.
    EXPECT_EQ(Run.Output().rfind("filled 10 AAPL at ", 0), 0u) << Program << ": " << Run.Output();
  }
}
#endif

#if defined(STREAM_QUOTES_PATH) && defined(STAY_CONNECTED_PATH)
// The README's streaming example prints quotes; the supervised one keeps
// them coming through a restart of the peer.
TEST(EndToEndExamples, StreamingAndStayingConnected) {
  {
    TSim Sim;
    TProcess Run(STREAM_QUOTES_PATH, {"127.0.0.1", std::to_string(Sim.Port()), "AAPL", "2"});
    EXPECT_EQ(Run.Wait(60s), 0) << Run.Errors();
    EXPECT_NE(Run.Output().find("ttBidSize "), std::string::npos) << Run.Output();
    // An instrument the peer does not know ends the stream with its error.
    TProcess Unknown(STREAM_QUOTES_PATH,
                     {"127.0.0.1", std::to_string(Sim.Port()), "NOSUCHXYZ", "30"});
    EXPECT_EQ(Unknown.Wait(60s), 1) << Unknown.Output();
  }
  {
    // Runs until quotes come again after a restart, then is interrupted.
    TSim Sim({"--restart-every", "2", "--down-for", "1"});
    TProcess Run(STAY_CONNECTED_PATH, {"127.0.0.1", std::to_string(Sim.Port()), "IBM", "120"});
    // Returns the position of the text. The next wait starts from there, so quotes printed before
    // the restart cannot satisfy it.
    const size_t Resubscribed = Run.WaitForOutput("resubscribed: 1 subscriptions", 90s);
    ASSERT_NE(Resubscribed, std::string::npos) << Run.Output() << Run.Errors();
    EXPECT_NE(Run.WaitForOutput("ttBidSize ", 60s, Resubscribed), std::string::npos)
        << Run.Output();
    // Where no interrupt can be sent the test is skipped at this point, after the reconnection
    // itself has been checked.
    if (!Run.Interrupt()) GTEST_SKIP() << "no console events to interrupt with (Wine)";
    EXPECT_EQ(Run.Wait(60s), 0) << Run.Errors();
    EXPECT_NE(Run.Output().find("reconnects: "), std::string::npos) << Run.Output();
    // The summary must exist and must not report zero, since at least one restart was seen above.
    EXPECT_EQ(Run.Output().find("reconnects: 0"), std::string::npos) << Run.Output();
  }
}
#endif

// Asked in the default (pumped) mode right after SetConnected(true): the
// requests are held until the server version is known, and get() pumps
// until the answer is in.
TEST(EndToEndAwaitable, AskedWhileConnectingAndAwaitedInTheDefaultMode) {
  TSim Sim;
  TQorSocket Socket;
  Socket.SetTWSPort(Sim.Port());
  Socket.SetClientID(52);
  Socket.SetConnected(true);
  // Declared after Socket, so it is destroyed before the socket it works on.
  TQorAwaitable Ask(Socket);
  auto Details = Ask.ContractDetails(Stock("IBM"), false, 60s);
  auto Time = Ask.CurrentTime(60s);
  auto History = Ask.HistoricalBars(Bars("MSFT", 2), 60s);
  // Calls get() directly, as it does the pumping in this mode. While it waits for the details, the
  // other two answers may arrive too.
  const auto DetailsAnswer = Details.get();
  ASSERT_EQ(DetailsAnswer.Status, TQorAnswerStatus::Done)
      << DetailsAnswer.Error.CodeMsgPair.Code << " " << DetailsAnswer.Error.CodeMsgPair.Msg;
  ASSERT_FALSE(DetailsAnswer.Value.empty());
  EXPECT_EQ(DetailsAnswer.Value.front().Symbol, "IBM");
  EXPECT_TRUE(Time.get().Ok());
  const auto BarsAnswer = History.get();
  EXPECT_TRUE(BarsAnswer.Ok()) << BarsAnswer.Error.CodeMsgPair.Msg;
  EXPECT_FALSE(BarsAnswer.Value.empty());
  Socket.SetConnected(false);
}

TEST(EndToEndAwaitable, AnUnknownSymbolEndsWithItsRequestError) {
  TSim Sim;
  TSession S(Sim.Port());
  ASSERT_TRUE(S.Socket.WaitForOrderIds(30000));
  TQorAwaitable Ask(S.Socket);
  auto Details = Ask.ContractDetails(Stock("NOSUCHSYMBOL"));
  const auto Answer = Get(Details);
  // A refusal completes the future with the status Failed and the peer's error, instead of leaving
  // it to run out.
  EXPECT_EQ(Answer.Status, TQorAnswerStatus::Failed);
  EXPECT_EQ(ErrorClassOf(Answer.Error.CodeMsgPair.Code), TQorErrorClass::Request)
      << Answer.Error.CodeMsgPair.Code << " " << Answer.Error.CodeMsgPair.Msg;
}

// qorctl's one-answer commands end as soon as their whole answer is in, an
// empty one too. They get --seconds far beyond the run's wait, so one that
// waited for its time instead would be killed (-1).
TEST(EndToEndAwaitable, QorctlOneAnswerCommandsEndWithTheirAnswer) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Last;  // the event that completes the answer
    int Status;
  };
  // The event that completes the answer differs by command: the what-if order ends with
  // VerifiedOrder, not OrderStatus, and the refused contract with its Error.
  const TCase Cases[] = {
      {{"time"}, "CurrentTime", 0},
      {{"time", "--millis"}, "CurrentTime", 0},
      {{"history", "--symbol", "IBM"}, "AnswerComplete", 0},
      {{"historical-ticks", "--symbol", "IBM", "--number", "3"}, "AnswerComplete", 0},
      {{"historical-ticks", "--symbol", "IBM", "--number", "0"}, "AnswerComplete", 0},
      {{"symbols", "ZZZZQ"}, "AnswerComplete", 0},  // nothing matches
      {{"head-timestamp", "--symbol", "IBM"}, "HeadTimestamp", 0},
      {{"histogram", "--symbol", "IBM"}, "AnswerComplete", 0},
      {{"option-params", "--symbol", "IBM", "--con-id", "268839"},
       "SecurityDefinitionOptionalParameterEnd",
       0},
      {{"bond-contract", "--symbol", "IBM"}, "InstrumentSpecDetailsReady", 0},
      {{"executions"}, "ExecutionDetailsReady", 0},
      {{"open-orders", "--all"}, "OpenOrderDetailsReady", 0},
      {{"completed-orders"}, "CompletedOrdersEnd", 0},
      {{"order", "--symbol", "AAPL", "--quantity", "10", "--type", "LMT", "--price", "150",
        "--what-if"},
       "VerifiedOrder",
       0},
      {{"contract", "--symbol", "NOSUCH"}, "Error", 4},  // refused: its request error
  };
  TSim Sim;
  int ClientId = 60;  // one each: the simulator may not have let the last go yet
  for (const TCase& Case : Cases) {
    // The general options have to stand before the command name, so the row's arguments are
    // appended after them.
    std::vector<std::string> Args = {"--seconds", "100000", "--client-id",
                                     std::to_string(ClientId++)};
    Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
    const TCtlResult Ctl = RunCtl(Sim.Port(), Args);
    EXPECT_EQ(Ctl.Status, Case.Status) << Case.Args[0] << ": " << Ctl.Errors;
    // Guards the back() below, which has no meaning on an empty list.
    ASSERT_FALSE(Ctl.Events.empty()) << Case.Args[0];
    EXPECT_EQ(Ctl.Names().back(), Case.Last) << Case.Args[0];
  }
}

// An order placed with --wait ends the command when it is filled; one that
// cannot fill runs into --seconds (5).
TEST(EndToEndAwaitable, QorctlOrderWaitEndsWithTheFill) {
  TSim Sim;
  // Without --type or --price this order fills; the second run adds a limit of 1, which rests.
  const TCtlResult Filled = RunCtl(Sim.Port(), {"--seconds", "100000", "--client-id", "70", "order",
                                                "--symbol", "AAPL", "--quantity", "10", "--wait"});
  EXPECT_EQ(Filled.Status, 0) << Filled.Errors;
  ASSERT_FALSE(Filled.Of("OrderStatus").empty());
  EXPECT_EQ(Filled.Of("OrderStatus").back()["Status"], "osFilled");
  const TCtlResult Waiting =
      RunCtl(Sim.Port(), {"--seconds", "2", "--client-id", "71", "order", "--symbol", "AAPL",
                          "--quantity", "10", "--type", "LMT", "--price", "1", "--wait"});
  EXPECT_EQ(Waiting.Status, 5) << Waiting.Errors;
  ASSERT_FALSE(Waiting.Of("OrderStatus").empty());
  // The order was still working when time ran out, so the last status printed is not a final one.
  EXPECT_EQ(Waiting.Of("OrderStatus").back()["Status"], "osSubmitted");
}

}  // namespace
}  // namespace qor::e2e
