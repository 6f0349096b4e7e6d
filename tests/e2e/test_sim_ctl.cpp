// qorctl against qorsim over loopback: the session at several server
// versions, the bytes the library sends, and the library's behaviour under
// each of the simulator's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ctl.h"
#include "process.h"

namespace qor::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::vector<std::string> ReadLines(const std::string& Path) {
  std::ifstream File(Path);
  std::vector<std::string> Lines;
  std::string Line;
  while (std::getline(File, Line)) Lines.push_back(Line);
  return Lines;
}

TEST(EndToEnd, TimeAtSeveralServerVersions) {
  for (const char* Version : {"199", "176", "100"}) {
    TSim Sim({"--server-version", Version});
    ASSERT_GT(Sim.Port(), 0);
    const TCtlResult Ctl = RunCtl(Sim.Port(), {"time"});
    EXPECT_EQ(Ctl.Status, 0) << Version << Ctl.Errors;
    EXPECT_EQ(Ctl.States(), (std::vector<std::string>{"twsConnecting", "twsReady"})) << Version;
    ASSERT_EQ(Ctl.Of("CurrentTime").size(), 1u) << Version;
    const double Now = Ctl.Of("CurrentTime")[0]["DateTime"];
    EXPECT_GT(Now, 46000.0);  // a date after 2025
    EXPECT_EQ(Ctl.Of("ManagedAccounts").at(0)["Details"], "DU1000001,DU1000002");
    EXPECT_TRUE(Ctl.ErrorCodes().empty()) << Version;
  }
}

TEST(EndToEnd, TimeInMillisIsRefusedBelowItsServerVersion) {
  TSim Sim({"--server-version", "196"});
  const TCtlResult Old = RunCtl(Sim.Port(), {"time", "--millis"});
  EXPECT_EQ(Old.ErrorCodes(), std::vector<int>{503});
  EXPECT_EQ(Old.Of("Error").at(0)["ErrorData"]["CodeMsgPair"]["Msg"],
            "The TWS is out of date and must be upgraded. current time in millis requests not "
            "supported.");
  TSim New;
  const TCtlResult Ctl = RunCtl(New.Port(), {"time", "--millis"});
  EXPECT_EQ(Ctl.Of("CurrentTime").size(), 1u);
}

TEST(EndToEnd, RecordShowsTheBytesTheLibrarySent) {
  const std::string Record = TempPath("record.txt");
  {
    TSim Sim({"--record", Record});
    const TCtlResult Ctl =
        RunCtl(Sim.Port(), {"--client-id", "5", "--client-max-ver-override", "1016", "time"});
    EXPECT_EQ(Ctl.Status, 0);
  }
  EXPECT_EQ(ReadLines(Record), (std::vector<std::string>{"API|v100..173", "71|2|5|", "49|1"}));
  std::remove(Record.c_str());
}

TEST(EndToEnd, DripStillDeliversWholeMessages) {
  TSim Sim({"--drip"});
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"time"});
  EXPECT_EQ(Ctl.Status, 0);
  EXPECT_EQ(Ctl.Names(),
            (std::vector<std::string>{"ConnectionState", "ConnectionState", "ManagedAccounts",
                                      "NextValidId", "CurrentTime"}));
}

TEST(EndToEnd, UnknownIdIsReportedWithItsIdAndTheSessionGoesOn) {
  TSim Sim({"--unknown-id", "60"});
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"time"});
  ASSERT_EQ(Ctl.Of("Error").size(), 1u);
  EXPECT_EQ(Ctl.Of("Error")[0]["TempId"], 60);
  EXPECT_EQ(Ctl.ErrorCodes(), std::vector<int>{505});
  EXPECT_EQ(Ctl.Of("CurrentTime").size(), 1u);
}

TEST(EndToEnd, MalformedNumberGives950AndTheSessionGoesOn) {
  TSim Sim({"--malformed"});
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"time"});
  EXPECT_EQ(Ctl.ErrorCodes(), std::vector<int>{950});
  EXPECT_EQ(Ctl.Of("Error").at(0)["ErrorData"]["CodeMsgPair"]["Msg"],
            "Error: Stream read error. Consult TWS for positions.");
  EXPECT_EQ(Ctl.Of("CurrentTime").size(), 1u);
  EXPECT_EQ(Ctl.States(), (std::vector<std::string>{"twsConnecting", "twsReady"}));
}

TEST(EndToEnd, InvalidLengthGives950AndEndsTheSession) {
  TSim Sim({"--bad-length"});
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"listen"});
  EXPECT_EQ(Ctl.Status, 4);
  EXPECT_EQ(Ctl.ErrorCodes(), std::vector<int>{950});
  EXPECT_EQ(Ctl.States(), (std::vector<std::string>{"twsConnecting", "twsReady", "twsClosed"}));
  EXPECT_EQ(Ctl.Of("ManagedAccounts").size(), 1u);
}

// Sized so that a sanitizer build on a busy machine prints it in well under a
// second: still many reads of the reader thread, since a read takes 2048 bytes.
TEST(EndToEnd, BurstEndsWithItsEndMessage) {
  constexpr int Ticks = 500;
  TSim Sim({"--burst", std::to_string(Ticks)});
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"--until", "CurrentTime", "listen"});
  EXPECT_EQ(Ctl.Status, 0);
  EXPECT_EQ(Ctl.Of("TickPrice").size(), static_cast<size_t>(Ticks));
  EXPECT_EQ(Ctl.Names().back(), "CurrentTime");
  EXPECT_TRUE(Ctl.ErrorCodes().empty());
}

TEST(EndToEnd, ScriptSendsItsMessages) {
  const std::string Script = TempPath("script.txt");
  {
    std::ofstream File(Script, std::ios::binary);  // the simulator reads bare line feeds
    File << "# comment\n49|1|86400\nsleep 20\n4|2|7|200|No security definition|\n";
  }
  TSim Sim({"--script", Script, "--server-version", "176"});
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"--until", "Error", "listen"});
  ASSERT_EQ(Ctl.Of("CurrentTime").size(), 1u);
  EXPECT_EQ(Ctl.Of("CurrentTime")[0]["DateTime"], 25570.0);
  ASSERT_EQ(Ctl.Of("Error").size(), 1u);
  EXPECT_EQ(Ctl.Of("Error")[0]["TempId"], 7);
  EXPECT_EQ(Ctl.Of("Error")[0]["ErrorData"]["CodeMsgPair"]["Msg"], "No security definition");
  EXPECT_EQ(Ctl.Of("Error")[0]["Class"], "request");
  std::remove(Script.c_str());
}

TEST(EndToEnd, UnsetNumbersPrintAsNullAndDateTimesAlsoAsIsoText) {
  const std::string Script = TempPath("unset.txt");
  {
    std::ofstream File(Script, std::ios::binary);  // the simulator reads bare line feeds
    File << "49|1|86400\n"
         << "4|2|7|200|No security definition|\n"
         << "59|1|0001f4e8.01.01|1.5|USD|1.7976931348623157E308|1.7976931348623157E308|"
            "2147483647\n";
  }
  TSim Sim({"--script", Script, "--server-version", "176"});
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"--until", "CommissionFeesReport", "listen"});
  ASSERT_EQ(Ctl.Of("CurrentTime").size(), 1u);
  EXPECT_EQ(Ctl.Of("CurrentTime")[0]["DateTime"], 25570.0);
  EXPECT_EQ(Ctl.Of("CurrentTime")[0]["DateTimeIso"], "1970-01-02T00:00:00.000Z");
  ASSERT_EQ(Ctl.Of("CommissionFeesReport").size(), 1u);
  const json Report = Ctl.Of("CommissionFeesReport")[0]["CommissionFeesReport"];
  EXPECT_EQ(Report["CommissionAndFees"], 1.5);
  EXPECT_TRUE(Report["RealizedPNL"].is_null());
  EXPECT_TRUE(Report["Yield"].is_null());
  EXPECT_TRUE(Report["YieldRedemptionDate"].is_null());
  // The time of an error is a date-time too.
  ASSERT_EQ(Ctl.Of("Error").size(), 1u);
  const json Error = Ctl.Of("Error")[0]["ErrorData"];
  EXPECT_GT(Error["ErrTime"].get<double>(), 46000.0);
  const std::string Iso = Error["ErrTimeIso"];
  EXPECT_EQ(Iso.size(), std::string("2025-01-01T00:00:00.000Z").size()) << Iso;
  EXPECT_EQ(Iso.back(), 'Z') << Iso;
  std::remove(Script.c_str());
}

TEST(EndToEnd, UnprefixedClientIsRefusedAndCannotConnect) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"--unprefixed", "time"});
  EXPECT_EQ(Ctl.Status, 3);
  EXPECT_EQ(Ctl.ErrorCodes(), std::vector<int>{503});
}

// How each way a command can end shows in qorctl's exit status.
TEST(EndToEndCtlStatus, EachOutcomeHasItsStatus) {
  struct TCase {
    const char* Name;
    bool WithSim;  // false: a port that refuses connections
    std::vector<std::string> SimArgs;
    std::vector<std::string> CtlArgs;
    int Status;
    const char* ErrorText;  // expected on standard error, or empty
  };
  const std::vector<TCase> Cases = {
      {"done", true, {}, {"time"}, 0, ""},
      {"until a named event", true, {}, {"--until", "NextValidId", "listen"}, 0, ""},
      {"no end: runs until --seconds", true, {}, {"--seconds", "3", "listen"}, 0, ""},
      {"no command", true, {}, {}, 2, ""},
      {"unknown command", true, {}, {"no-such-command"}, 2, ""},
      {"not a number", true, {}, {"--count", "x", "time"}, 2, ""},
      {"unknown event", true, {}, {"--until", "Nothing", "listen"}, 2, "not an event qorctl"},
      {"no simulator", false, {}, {"time"}, 3, "Connection refused"},
      {"closed before the answer", true, {"--close-after", "2"}, {"time"}, 4, ""},
      {"refused by the library", true, {"--server-version", "196"}, {"time", "--millis"}, 4, ""},
      {"refused by the peer", true, {}, {"market-rule", "--rule-id", "99999"}, 4, ""},
      {"an invalid option value",
       true,
       {},
       {"quotes", "--symbol", "X", "--generic-ticks", "x"},
       2,
       "generic tick \"x\""},
      {"timed out", true, {}, {"--seconds", "3", "--until", "TickByTickData", "listen"}, 5, ""},
  };
  for (const TCase& Case : Cases) {
    std::unique_ptr<TSim> Sim;
    std::unique_ptr<TRefusingPort> Refusing;
    int Port = 0;
    if (Case.WithSim) {
      Sim = std::make_unique<TSim>(Case.SimArgs);
      Port = Sim->Port();
    } else {
      Refusing = std::make_unique<TRefusingPort>();
      Port = Refusing->Port();
    }
    ASSERT_GT(Port, 0) << Case.Name;
    const TCtlResult Ctl = RunCtl(Port, Case.CtlArgs);
    EXPECT_EQ(Ctl.Status, Case.Status) << Case.Name << "\n" << Ctl.Errors;
    EXPECT_NE(Ctl.Errors.find(Case.ErrorText), std::string::npos) << Case.Name << "\n"
                                                                  << Ctl.Errors;
  }
}

TEST(EndToEndCtlStatus, NoSimulatorShowsTheFailureAndItsReason) {
  TRefusingPort Refusing;
  const TCtlResult Ctl = RunCtl(Refusing.Port(), {"time"});
  EXPECT_EQ(Ctl.Status, 3);
  EXPECT_EQ(Ctl.ErrorCodes(), std::vector<int>{502});
  EXPECT_EQ(Ctl.States(), (std::vector<std::string>{"twsConnecting", "twsFailed"}));
  EXPECT_NE(Ctl.Errors.find("error 502"), std::string::npos) << Ctl.Errors;
}

TEST(EndToEnd, SeveralClientsAtOnceEachWithItsOwnSession) {
  TSim Sim;
  std::vector<std::unique_ptr<TProcess>> Clients;
  for (int Id = 1; Id <= 4; ++Id)
    Clients.push_back(std::make_unique<TProcess>(
        QORCTL_PATH, std::vector<std::string>{"--port", std::to_string(Sim.Port()), "--seconds",
                                              "60", "--client-id", std::to_string(Id), "time"}));
  for (auto& Client : Clients) {
    EXPECT_EQ(Client->Wait(120s), 0);
    EXPECT_NE(Client->Output().find("\"CurrentTime\""), std::string::npos);
  }
  const std::string Log = Sim.Log();
  for (int Id = 1; Id <= 4; ++Id)
    EXPECT_NE(Log.find("start API, client id " + std::to_string(Id)), std::string::npos) << Log;
}

// ---------------------------------------------------------------- market data

TEST(EndToEndMarket, SnapshotDeliversBidAskLastWithSizesThenItsEnd) {
  for (const char* Version : {"176", "100"}) {
    TSim Sim({"--server-version", Version});
    const TCtlResult Ctl =
        RunCtl(Sim.Port(), {"quotes", "--symbol", "AAPL", "--snapshot", "--data-id", "4"});
    EXPECT_EQ(Ctl.Status, 0) << Version;
    std::vector<std::string> Prices;
    for (const json& Event : Ctl.Of("TickPrice")) {
      EXPECT_EQ(Event["DataId"], 4);
      EXPECT_GT(Event["Price"].get<double>(), 0);
      Prices.push_back(Event["TickType"]);
    }
    std::vector<std::string> Sizes;
    for (const json& Event : Ctl.Of("TickPriceAndSize")) {
      EXPECT_GT(Event["Size"].get<double>(), 0);
      Sizes.push_back(Event["TickType"]);
    }
    for (const char* Type : {"ttBid", "ttAsk", "ttLast"})
      EXPECT_NE(std::find(Prices.begin(), Prices.end(), Type), Prices.end())
          << Type << " at " << Version;
    for (const char* Type : {"ttBidSize", "ttAskSize", "ttLastSize"})
      EXPECT_NE(std::find(Sizes.begin(), Sizes.end(), Type), Sizes.end())
          << Type << " at " << Version;
    ASSERT_EQ(Ctl.Of("SnapShotDataEnd").size(), 1u) << Version;
    EXPECT_EQ(Ctl.Of("SnapShotDataEnd")[0]["DataID"], 4);
    EXPECT_EQ(Ctl.Names().back(), "SnapShotDataEnd");
    EXPECT_TRUE(Ctl.ErrorCodes().empty()) << Version;
  }
}

TEST(EndToEndMarket, StreamKeepsQuoting) {
  TSim Sim({"--speed", "20"});
  const TCtlResult Ctl =
      RunCtl(Sim.Port(), {"--count", "40", "quotes", "--symbol", "MSFT", "--generic-ticks", "233"});
  EXPECT_EQ(Ctl.Status, 0);
  EXPECT_GE(Ctl.Of("TickPrice").size(), 6u);
  EXPECT_EQ(Ctl.Of("MarketDataType").at(0)["MarketDataType"], "mdtRealTime");
  EXPECT_FALSE(Ctl.Of("TickString").empty());
}

TEST(EndToEndMarket, TickByTickOfEachKind) {
  struct TCase {
    const char* Type;
    const char* Kind;
    const char* Field;
  };
  for (const TCase& Case :
       {TCase{"Last", "tdLast", "Price"}, TCase{"AllLast", "tdAllLast", "Price"},
        TCase{"BidAsk", "tdBidAsk", "BidPrice"}, TCase{"MidPoint", "tdMidPoint", "MidPoint"}}) {
    TSim Sim;
    const TCtlResult Ctl = RunCtl(Sim.Port(), {"--until", "TickByTickData", "ticks", "--symbol",
                                               "AAPL", "--type", Case.Type});
    ASSERT_EQ(Ctl.Of("TickByTickData").size(), 1u) << Case.Type;
    const json Tick = Ctl.Of("TickByTickData")[0]["TickData"];
    EXPECT_EQ(Tick["TickType"], Case.Kind);
    EXPECT_GT(Tick[Case.Field].get<double>(), 0) << Case.Type;
    EXPECT_GT(Tick["Time"].get<double>(), 46000.0) << Case.Type;
  }
}

TEST(EndToEndMarket, OptionCalculationAnswers) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"optcalc", "--symbol", "AAPL", "--sec-type", "OPT",
                                             "--expiry", "20261218", "--strike", "200", "--right",
                                             "C", "--implied-vol", "5.5", "--under-price", "198"});
  ASSERT_EQ(Ctl.Of("TickOptionComputation").size(), 1u);
  const json Option = Ctl.Of("TickOptionComputation")[0];
  EXPECT_EQ(Option["TickType"], "ttModelOption");
  EXPECT_GT(Option["ImpliedVol"].get<double>(), 0);
  EXPECT_GT(Option["Delta"].get<double>(), 0);
}

TEST(EndToEndMarket, RecordedRequestsMatchTheirFields) {
  const std::string Record = TempPath("market.txt");
  {
    TSim Sim({"--record", Record, "--server-version", "176"});
    // One client id each: the simulator may not have let the first go yet.
    RunCtl(Sim.Port(), {"--client-id", "1", "quotes", "--symbol", "AAPL", "--snapshot"});
    RunCtl(Sim.Port(), {"--client-id", "2", "--until", "TickByTickData", "ticks", "--symbol",
                        "AAPL", "--type", "BidAsk", "--number-of-ticks", "0"});
  }
  std::vector<std::string> Requests;
  for (const std::string& Line : ReadLines(Record))
    if (Line.rfind("API|", 0) != 0 && Line.rfind("71|", 0) != 0) Requests.push_back(Line);
  EXPECT_EQ(Requests, (std::vector<std::string>{
                          "1|11|1|0|AAPL|STK||0.00|||SMART||USD|||0||1|0|",
                          "97|1|0|AAPL|STK||0.00|||SMART||USD|||BidAsk|0|0",
                          "98|1",  // cancelled before disconnecting
                      }));
  std::remove(Record.c_str());
}

// ---------------------------------------------------------------- orders

TEST(EndToEndCtlOrders, MarketOrderPrintsItsOrderThroughTheFill) {
  TSim Sim;
  const TCtlResult Ctl =
      RunCtl(Sim.Port(), {"--client-id", "3", "--until", "CommissionFeesReport", "order",
                          "--symbol", "AAPL", "--action", "BUY", "--quantity", "100"});
  EXPECT_EQ(Ctl.Status, 0);
  std::vector<std::string> Statuses;
  for (const json& Event : Ctl.Of("OrderStatus")) Statuses.push_back(Event["Status"]);
  EXPECT_EQ(Statuses, (std::vector<std::string>{"osSubmitted", "osFilled"}));
  const json Filled = Ctl.Of("OrderStatus").back()["Order"];
  EXPECT_EQ(Filled["Symbol"], "AAPL");
  EXPECT_EQ(Filled["Action"], "qorBuy");
  EXPECT_EQ(Filled["OrderType"], "otMarket");
  EXPECT_EQ(Filled["ClientId"], 3);
  EXPECT_EQ(Filled["TempId"], 2);  // the first id after the peer's next valid id 1
  EXPECT_EQ(Filled["Filled"], 100.0);
  EXPECT_EQ(Filled["Remaining"], 0.0);
  ASSERT_EQ(Ctl.Of("Execution").size(), 1u);
  const json Execution = Ctl.Of("Execution")[0]["Order"]["Executions"].at(0);
  EXPECT_EQ(Ctl.Of("CommissionFeesReport").at(0)["CommissionFeesReport"]["ExecID"],
            Execution["ExecutionId"]);
}

// A limit the market has passed fills at the market, as a market order
// does: a buy limit far above the ask at the ask, a sell limit far below the
// bid at the bid, never at the limit.
TEST(EndToEndCtlOrders, MarketableLimitFillsAtTheMarketNotItsLimit) {
  TSim Sim;
  // Every connection walks from the same opening quote; the order meets it
  // a few steps of a few cents later at most.
  const TCtlResult Quote = RunCtl(Sim.Port(), {"quotes", "--symbol", "AAPL", "--snapshot"});
  ASSERT_EQ(Quote.Status, 0) << Quote.Errors;
  double Bid = 0;
  double Ask = 0;
  for (const json& Event : Quote.Of("TickPrice")) {
    if (Event["TickType"] == "ttBid") Bid = Event["Price"].get<double>();
    if (Event["TickType"] == "ttAsk") Ask = Event["Price"].get<double>();
  }
  ASSERT_GT(Bid, 2);
  struct TCase {
    const char* Action;
    const char* Limit;
    double Market;
  };
  int ClientId = 40;
  for (const TCase& Case : {TCase{"BUY", "100000", Ask}, TCase{"SELL", "1", Bid}}) {
    SCOPED_TRACE(Case.Action);
    const TCtlResult Ctl = RunCtl(
        Sim.Port(), {"--client-id", std::to_string(ClientId++), "--until", "CommissionFeesReport",
                     "order", "--symbol", "AAPL", "--action", Case.Action, "--quantity", "10",
                     "--type", "LMT", "--price", Case.Limit});
    EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
    ASSERT_EQ(Ctl.Of("Execution").size(), 1u);
    const double Price = Ctl.Of("Execution")[0]["Order"]["Executions"].at(0)["Price"].get<double>();
    EXPECT_NEAR(Price, Case.Market, 2.0);
    EXPECT_EQ(Ctl.Of("OrderStatus").back()["Order"]["FillPrice"].get<double>(), Price);
  }
}

// An instrument the simulator does not know: its quotes and its orders get
// error 200 under their own ids, and nothing else.
TEST(EndToEndCtl, UnknownInstrumentGetsOnlyErrorTwoHundred) {
  TSim Sim;
  const TCtlResult Quotes = RunCtl(Sim.Port(), {"--seconds", "5", "--client-id", "50", "quotes",
                                                "--symbol", "NOSUCHXYZ", "--data-id", "21"});
  const TCtlResult Order = RunCtl(Sim.Port(), {"--seconds", "5", "--client-id", "51", "order",
                                               "--symbol", "NOSUCHXYZ", "--quantity", "10"});
  for (const TCtlResult* Ctl : {&Quotes, &Order}) {
    EXPECT_EQ(Ctl->Status, 4) << Ctl->Errors;  // refused by the peer
    ASSERT_EQ(Ctl->Of("Error").size(), 1u) << Ctl->Errors;
    EXPECT_EQ(Ctl->Of("Error")[0]["ErrorData"]["CodeMsgPair"]["Code"], 200);
    EXPECT_EQ(Ctl->Of("Error")[0]["ErrorData"]["CodeMsgPair"]["Msg"],
              "No security definition has been found for the request");
    for (const char* Event : {"TickPrice", "TickSize", "OrderStatus", "OpenOrder", "Execution"})
      EXPECT_TRUE(Ctl->Of(Event).empty()) << Event;
  }
  EXPECT_EQ(Quotes.Of("Error")[0]["TempId"], 21);
  EXPECT_EQ(Order.Of("Error")[0]["TempId"], 2);  // the order's id
}

TEST(EndToEndCtlOrders, WhatIfPrintsTheVerifiedOrderWithItsMargins) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"order", "--symbol", "AAPL", "--quantity", "10",
                                             "--type", "LMT", "--price", "150", "--what-if"});
  ASSERT_EQ(Ctl.Of("VerifiedOrder").size(), 1u);
  const json Order = Ctl.Of("VerifiedOrder")[0]["Order"];
  EXPECT_TRUE(Order["Verified"].get<bool>());
  EXPECT_FALSE(Order["QueryResult"]["InitMarginAfter"].get<std::string>().empty());
}

// Each flap of the link reaches a connected client as 1100, then 1101 or
// 1102 in turn, and the session goes on.
TEST(EndToEnd, LinkFlapsReachAListeningClient) {
  TSim Sim({"--link-flap", "1"});
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"--seconds", "5", "listen"});
  const std::vector<int> Codes = Ctl.ErrorCodes();
  ASSERT_GE(Codes.size(), 4u) << Ctl.Errors;
  EXPECT_EQ(std::vector<int>(Codes.begin(), Codes.begin() + 4),
            (std::vector<int>{1100, 1101, 1100, 1102}));
  EXPECT_EQ(Ctl.Of("Error").at(0)["ErrorData"]["CodeMsgPair"]["Msg"],
            "Connectivity between IB and Trader Workstation has been lost.");
  EXPECT_EQ(Ctl.Of("Error").at(1)["ErrorData"]["CodeMsgPair"]["Msg"],
            "Connectivity between IB and Trader Workstation has been restored - data lost.");
  // The connection stayed up until qorctl ended it.
  EXPECT_EQ(Sim.Log().find("closed"), Sim.Log().rfind("closed"));
  EXPECT_EQ(Ctl.States().at(1), "twsReady");
}

}  // namespace
}  // namespace qor::e2e
