// Account, reference data, scanner and news through the library and qorctl
// against qorsim over loopback: an account subscription that follows a
// fill, contract details, symbol search, a scan that is cancelled, news
// bulletins and an error from the peer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "ctl.h"
#include "live.h"
#include "process.h"

namespace qor::e2e {
namespace {

// The index of the account value line that starts with Prefix, or -1.
int32_t LineStartingWith(const TQorAccountValues& Values, const std::string& Prefix) {
  // rfind with position 0 can match at the very start alone, so this is a starts-with test, and
  // the first such line wins. Callers end the prefix with a space, as in "TotalCashValue ", so
  // that a longer name beginning with the same letters does not match.
  for (int32_t Index = 0; Index < Values.Count(); ++Index)
    if (Values.Items(Index).rfind(Prefix, 0) == 0) return Index;
  return -1;
}

// The portfolio entry of a symbol in an account, or -1.
int32_t PositionOf(const TQorPortfolio& Portfolio, const std::string& Symbol,
                   const std::string& Account) {
  // Symbol and account must both match, because the same symbol may be held in more than one
  // account.
  for (int32_t Index = 0; Index < Portfolio.Count(); ++Index)
    if (Portfolio.Item(Index)->Symbol == Symbol && Portfolio.Item(Index)->AccountName == Account)
      return Index;
  return -1;
}

// Runs in two stages on one connection: the initial download up to its end event, then an order
// whose effects must reach the same subscription. The values read in the first stage are the
// baseline for the second.
TEST(EndToEndAccount, SubscriptionDeliversAccountAndFollowsAFill) {
  TSim Sim;
  TLive Live(Sim.Port(), 21);
  int Values = 0, Positions = 0, Times = 0, Ends = 0;
  std::string EndAccount;
  Live.Socket.OnAccountValue = [&](TQorSocket*, int32_t) { ++Values; };
  Live.Socket.OnPortfolioUpdate = [&](TQorSocket*, int32_t) { ++Positions; };
  Live.Socket.OnAccountTime = [&](TQorSocket*, const std::string&) { ++Times; };
  Live.Socket.OnAccountDetailsReady = [&](TQorSocket*, const std::string& Account) {
    ++Ends;
    EndAccount = Account;
  };
  Live.Socket.GetAccountUpdates("");
  // An ASSERT, because everything below reads lists that are filled by the time the end event
  // comes.
  ASSERT_TRUE(Live.RunUntil([&] { return Ends > 0; }));
  EXPECT_EQ(EndAccount, "DU1000001");
  EXPECT_GT(Values, 0);
  EXPECT_EQ(Times, 1);
  // Held by reference, so the wait after the order sees updates made to the list in the meantime.
  const TQorAccountValues& Lines = Live.Socket.AccountValues();
  const int32_t CashLine = LineStartingWith(Lines, "TotalCashValue ");
  ASSERT_GE(CashLine, 0);
  EXPECT_GE(LineStartingWith(Lines, "NetLiquidation "), 0);
  // A copy of the text, unlike Lines, so it keeps the value from before the fill.
  const std::string CashBefore = Lines.Items(CashLine);
  // No AAPL may be held yet; otherwise the 100 awaited below would not prove that the position
  // came from this order.
  EXPECT_EQ(PositionOf(Live.Socket.Portfolio(), "AAPL", "DU1000001"), -1);

  // A market order fills; the position and the cash follow while subscribed.
  TQorOrder Order;
  Order.SetSymbol("AAPL");
  Order.SetExchange("SMART");
  Order.SetCurrency("USD");
  Order.SetAction(qorBuy);
  Order.SetQuantity(100);
  Order.SetOrderType(otMarket);
  Order.SetAccount("DU1000001");
  ASSERT_GT(Live.Socket.PlaceOrder(&Order), 0);
  // Position and cash need not change in the same step, so the wait asks for both. The index is
  // looked up anew on each call, since the entry does not exist at first, and At >= 0 keeps Item
  // from being called with -1.
  ASSERT_TRUE(Live.RunUntil([&] {
    const int32_t At = PositionOf(Live.Socket.Portfolio(), "AAPL", "DU1000001");
    return At >= 0 && Live.Socket.Portfolio().Item(At)->Position == 100 &&
           Lines.Items(CashLine) != CashBefore;
  }));
  const TQorPortfolioItem Position =
      Live.Socket.Portfolio().Items(PositionOf(Live.Socket.Portfolio(), "AAPL", "DU1000001"));
  EXPECT_GT(Position.InstrumentId, 0);
  EXPECT_GT(Position.MarketPrice, 0);
  EXPECT_GT(Position.AverageCost, 0);
  // The line keeps its place; its value changed.
  EXPECT_EQ(LineStartingWith(Lines, "TotalCashValue "), CashLine);
  Live.Socket.CancelAccountUpdates();
  // The streamed part is evaluated when the expectation fails, so at(0) is not reached on an empty
  // list.
  EXPECT_TRUE(Live.Errors.empty()) << Live.Errors.at(0);
}

TEST(EndToEndAccount, QorctlAccountPrintsValuesPortfolioTimeAndEnd) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"account"});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  const auto Values = Ctl.Of("AccountValue");
  ASSERT_FALSE(Values.empty());
  // An index event prints the entry it names.
  EXPECT_TRUE(Values.at(0)["Item"].is_string());
  // The first value printed names index 0, the start of the list.
  EXPECT_EQ(Values.at(0)["Index"], 0);
  EXPECT_EQ(Ctl.Of("AccountTime").size(), 1u);
  ASSERT_EQ(Ctl.Of("AccountDetailsReady").size(), 1u);
  // The end event must also be the last one printed: the command stops there by itself, without
  // --until.
  EXPECT_EQ(Ctl.Names().back(), "AccountDetailsReady");
}

TEST(EndToEndReference, ContractDetailsOfAStockAndAFuture) {
  TSim Sim;
  // The id given as --data-id has to come back in the detail and in the end event, which is how a
  // caller with several requests tells them apart.
  const TCtlResult Stock = RunCtl(Sim.Port(), {"contract", "--symbol", "IBM", "--data-id", "7"});
  EXPECT_EQ(Stock.Status, 0) << Stock.Errors;
  ASSERT_EQ(Stock.Of("InstrumentSpecDetails").size(), 1u);
  const auto Ibm = Stock.Of("InstrumentSpecDetails")[0]["Item"];
  EXPECT_EQ(Ibm["Symbol"], "IBM");
  EXPECT_EQ(Ibm["SecurityType"], "stStock");
  // The simulator's contract id for IBM; OneAnswerCommandsEnd passes the same number as --con-id.
  EXPECT_EQ(Ibm["ContractId"], 268839);
  EXPECT_EQ(Ibm["DataID"], 7);
  EXPECT_EQ(Ibm["PrimaryExchange"], "NYSE");
  EXPECT_EQ(Stock.Of("InstrumentSpecDetailsReady").at(0)["DataID"], 7);

  const TCtlResult Future = RunCtl(Sim.Port(), {"contract", "--symbol", "ES", "--sec-type", "FUT",
                                                "--exchange", "CME", "--expiry", "202703"});
  EXPECT_EQ(Future.Status, 0) << Future.Errors;
  ASSERT_EQ(Future.Of("InstrumentSpecDetails").size(), 1u);
  const auto Es = Future.Of("InstrumentSpecDetails")[0]["Item"];
  EXPECT_EQ(Es["SecurityType"], "stFuture");
  // The request names a month, 202703, and the answer gives the full expiry day, the third Friday
  // of March 2027.
  EXPECT_EQ(Es["Expiry"], "20270319");
  EXPECT_EQ(Es["Multiplier"], "50");
}

// The order carries no expiry, strike or right, so one request matches many contracts, and each
// must get an entry of its own.
TEST(EndToEndReference, AnOptionChainKeepsOneEntryPerContract) {
  TSim Sim;
  TLive Live(Sim.Port(), 22);
  int Ends = 0;
  std::vector<int32_t> Indexes;
  Live.Socket.OnInstrumentSpecDetails = [&](TQorSocket*, int32_t Index) {
    Indexes.push_back(Index);
  };
  Live.Socket.OnInstrumentSpecDetailsReady = [&](TQorSocket*, int32_t) { ++Ends; };
  TQorOrder Chain;
  Chain.SetSymbol("IBM");
  Chain.SetSecurityType(stOption);
  Chain.SetExchange("SMART");
  Chain.SetCurrency("USD");
  Live.Socket.GetInstrumentSpecs(9, &Chain, false);
  ASSERT_TRUE(Live.RunUntil([&] { return Ends > 0; }));
  const TQorInstrumentSpec& Stored = Live.Socket.InstrumentSpecs();
  // At least two entries are needed, or the comparison of neighbours in the loop would never run.
  ASSERT_GT(Indexes.size(), 1u);
  EXPECT_EQ(Stored.Count(), static_cast<int32_t>(Indexes.size()));
  for (size_t I = 0; I < Indexes.size(); ++I) {
    // Entries are appended in order of arrival: the first event names index 0, the second index 1.
    // An event that named an overwritten entry would repeat an index and fail here.
    EXPECT_EQ(Indexes[I], static_cast<int32_t>(I));
    EXPECT_EQ(Stored.Item(Indexes[I])->SecurityType, stOption);
    if (I > 0) {
      EXPECT_NE(Stored.Item(Indexes[I])->ContractId, Stored.Item(Indexes[I - 1])->ContractId);
    }
  }
}

TEST(EndToEndReference, UnknownSymbolGetsThePeersErrorWithIdCodeTextAndTime) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"contract", "--symbol", "NOSUCH", "--data-id", "12"});
  EXPECT_EQ(Ctl.Status, 4) << Ctl.Errors;  // the peer refused the request
  ASSERT_EQ(Ctl.Of("Error").size(), 1u);
  const auto Error = Ctl.Of("Error")[0];
  // For a refused request TempId holds the request's own id, here the 12 from the command line.
  EXPECT_EQ(Error["TempId"], 12);
  EXPECT_EQ(Error["ErrorData"]["CodeMsgPair"]["Code"], 200);
  EXPECT_EQ(Error["ErrorData"]["CodeMsgPair"]["Msg"],
            "No security definition has been found for the request");
  EXPECT_GT(Error["ErrorData"]["ErrTime"].get<double>(), 46000.0);  // a date after 2025
  // The error stands in place of the end event, so a caller must not wait for both.
  EXPECT_TRUE(Ctl.Of("InstrumentSpecDetailsReady").empty());
}

TEST(EndToEndReference, SymbolSearchEndsWithItsLastSample) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"symbols", "IB"});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  const auto Samples = Ctl.Of("SymbolSample");
  ASSERT_FALSE(Samples.empty());
  // The search has no separate end event in this check. The last sample is known by its Item
  // having reached Count, as with 3 of 3.
  EXPECT_EQ(Samples.back()["Item"], Samples.back()["Count"]);
  EXPECT_EQ(Samples.front()["SymbolDerivative"]["Symbol"], "IBM");
}

TEST(EndToEndScanner, ScanDeliversRankedRowsIntoItsScanAndIsCancelled) {
  const std::string Record = TempPath("scan_record.txt");
  TSim Sim({"--record", Record});
  {
    TLive Live(Sim.Port(), 23);
    int Answers = 0;
    // Keeps the pointer the event delivered, to show below that it is the very object in the
    // scanner's list and not a copy.
    TQorScan* Seen = nullptr;
    Live.Socket.OnScannerData = [&](TQorSocket*, TQorScan* Scan) {
      ++Answers;
      Seen = Scan;
    };
    TQorScanCriteria Criteria;
    // Goes before the assignments, so that the fields chosen below are not overwritten.
    TQorScanner::InitializeScanCriteria(&Criteria);
    Criteria.Instrument = "STK";
    Criteria.LocationCode = "STK.US.MAJOR";
    Criteria.ScanCode = "MOST_ACTIVE";
    Criteria.NumberOfRows = 3;
    // Two handles are in play: NewScan returns the position in the list, used with Items, while 31
    // is the request id, used with CancelScan and seen on the wire.
    const int32_t Index = Live.Socket.Scanner().NewScan(31, Criteria);
    ASSERT_TRUE(Live.RunUntil([&] { return Answers > 0; }));
    TQorScan* Scan = Live.Socket.Scanner().Items(Index);
    ASSERT_EQ(Seen, Scan);
    ASSERT_GT(Scan->Count(), 0);
    // The requested number of rows is an upper limit; the answer may hold fewer.
    EXPECT_LE(Scan->Count(), 3);
    for (int32_t Row = 0; Row < Scan->Count(); ++Row) {
      // Ranks count from 0 and agree with the row's position in the scan.
      EXPECT_EQ(Scan->Items(Row).Rank, Row);
      EXPECT_GT(Scan->Items(Row).ContractId, 0);
    }
    Live.Socket.Scanner().CancelScan(31);
    // Has to succeed before the record is searched, since the search looks for the cancel sent
    // just above.
    ASSERT_TRUE(Live.Sync());
    EXPECT_EQ(Live.Socket.Scanner().Count(), 1);  // the scan stays in the list
  }
  std::ifstream File(Record);
  bool Cancelled = false;
  // Compares the whole line, so the cancel must carry this scan's id, 31. The |= keeps a match
  // once found while the remaining lines are read.
  for (std::string Line; std::getline(File, Line);) Cancelled |= Line == "23|1|31";
  EXPECT_TRUE(Cancelled);
  std::remove(Record.c_str());
}

TEST(EndToEndScanner, QorctlScanEndsOnItsFirstAnswerAndCancels) {
  const std::string Record = TempPath("ctl_scan_record.txt");
  {
    // The simulator lives in an inner scope, so it is gone, and its record closed, before the file
    // is read.
    TSim Sim({"--record", Record});
    const TCtlResult Ctl = RunCtl(Sim.Port(), {"--until", "ScannerData", "scan", "--rows", "5"});
    EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
    ASSERT_EQ(Ctl.Of("ScannerData").size(), 1u);
    const auto Rows = Ctl.Of("ScannerData")[0]["Scan"]["ScanItems"];
    EXPECT_FALSE(Rows.empty());
    EXPECT_LE(Rows.size(), 5u);
  }
  std::ifstream File(Record);
  bool Cancelled = false;
  // Matches by prefix because qorctl chooses the scan id here, not the test.
  for (std::string Line; std::getline(File, Line);) Cancelled |= Line.rfind("23|1|", 0) == 0;
  EXPECT_TRUE(Cancelled);
  std::remove(Record.c_str());
}

TEST(EndToEndNews, BulletinsArrive) {
  TSim Sim;
  // Bulletins are a subscription without an end of their own, so --until names the event that ends
  // the command.
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"--until", "NewsBulletin", "news-bulletins"});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  ASSERT_EQ(Ctl.Of("NewsBulletin").size(), 1u);
  EXPECT_FALSE(Ctl.Of("NewsBulletin")[0]["Bulletin"].get<std::string>().empty());
}

// One-answer commands end on their own end event at every server version
// that has them.
TEST(EndToEndReference, OneAnswerCommandsEnd) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Event;
  };
  // The pnl row is the one with --until, as its updates would go on; the other rows must end by
  // themselves.
  const TCase Cases[] = {
      {{"bond-contract", "--symbol", "IBM"}, "BondSpecDetails"},
      {{"option-params", "--symbol", "IBM", "--con-id", "268839"},
       "SecurityDefinitionOptionalParameter"},
      {{"scanner-params"}, "ScannerParam"},
      {{"news-providers"}, "NewsProvider"},
      {{"fundamental", "--symbol", "IBM"}, "FundamentalData"},
      {{"market-rule", "--rule-id", "26"}, "MarketRule"},
      {{"smart-components", "--bbo-exchange", "a6"}, "SmartComponent"},
      {{"depth-exchanges"}, "DepthMarketDataDescripItem"},
      {{"soft-dollar-tiers"}, "SoftDollarTiers"},
      {{"wsh-meta"}, "WsHorizonMeta"},
      {{"wsh-events", "--con-id", "268839"}, "WsHorizonEvents"},
      {{"user-info"}, "UserInfo"},
      {{"news-article", "--provider", "BRFG", "--article-id", "BRFG$IBM-0"}, "NewsArticle"},
      {{"--until", "ProfitLoss", "pnl", "--account", "DU1000001"}, "ProfitLoss"},
      {{"historical-news", "--con-id", "268839", "--providers", "BRFG"}, "HistoricalNewsEnd"},
  };
  TSim Sim;
  for (const TCase& Case : Cases) {
    const TCtlResult Ctl = RunCtl(Sim.Port(), Case.Args);
    // The first argument identifies the row in a failure; for the pnl row that is --until.
    EXPECT_EQ(Ctl.Status, 0) << Case.Args[0] << ": " << Ctl.Errors;
    EXPECT_FALSE(Ctl.Of(Case.Event).empty()) << Case.Args[0];
    EXPECT_TRUE(Ctl.ErrorCodes().empty()) << Case.Args[0];
  }
}

}  // namespace
}  // namespace qor::e2e
