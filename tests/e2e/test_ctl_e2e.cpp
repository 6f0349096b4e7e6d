// qorctl's commands against qorsim: where each ends, what it prints after
// its end (nothing), the option checks, the uniform "Id" key, the requests'
// fields on the wire, and --pace across two processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ctl.h"
#include "process.h"

namespace qor::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty list, not an error, so the callers' checks for
// expected lines are what notice it.
std::vector<std::string> RecordedLines(const std::string& Path) {
  std::ifstream File(Path);
  std::vector<std::string> Lines;
  std::string Line;
  while (std::getline(File, Line)) Lines.push_back(Line);
  return Lines;
}

// Events that may appear whatever the command asked for. Tests skip them to find the command's own
// answers; because Error is among them, a refusal never counts as an answer.
bool IsSessionEvent(const std::string& Name) {
  return Name == "ConnectionState" || Name == "ManagedAccounts" || Name == "NextValidId" ||
         Name == "Error";
}

// One run of qorctl after another on the same client id: the simulator takes
// the id again once it has let the previous connection go.
class TRuns {
 public:
  // Keeps a reference, so the simulator must outlive this object.
  explicit TRuns(TSim& Sim) : FSim(Sim) {}
  TCtlResult Run(const std::string& ClientId, std::vector<std::string> Args) {
    // A command without its own end would run into the limit of RunCtl's wait.
    Args.insert(Args.begin(), {"--seconds", "100000", "--client-id", ClientId});
    TCtlResult Result = RunCtl(FSim.Port(), Args);
    // The simulator numbers its connections from 1, and the third run waits for "[3] closed".
    // Every connection to this simulator therefore has to go through Run; one made past it would
    // shift the numbers and this wait would look for the wrong line.
    EXPECT_TRUE(FSim.WaitForLog("[" + std::to_string(++FConnections) + "] closed", 60s));
    return Result;
  }

 private:
  TSim& FSim;
  int FConnections = 0;
};

// ---------------------------------------------------------------- the end

TEST(EndToEndCtlEnd, NothingIsPrintedAfterTheEndEventAndSubscriptionsAreCancelled) {
  // Each row starts with an option and its value, so Args[2] is the command name used in the
  // messages. An empty Last means that the row does not fix which event ends the command.
  struct TCase {
    std::vector<std::string> Args;
    const char* Last;            // the event that ended the command
    const char* CancelIdPrefix;  // the cancel recorded before disconnecting
  };
  const std::vector<TCase> Cases = {
      {{"--count", "1", "depth", "--symbol", "IBM"}, "MarketLevel2", "11|"},
      {{"--until", "MarketLevel2", "depth", "--symbol", "IBM"}, "MarketLevel2", "11|"},
      {{"--count", "1", "quotes", "--symbol", "IBM"}, "", "2|"},
      {{"--count", "1", "ticks", "--symbol", "IBM", "--type", "BidAsk"}, "TickByTickData", "98|"},
  };
  for (const TCase& Case : Cases) {
    const std::string Record = TempPath("end_record.txt");
    // Declared outside the inner scope, because the result is checked after the simulator has
    // gone.
    TCtlResult Ctl;
    {
      TSim Sim({"--record", Record});
      Ctl = RunCtl(Sim.Port(), Case.Args);
      // The cancel is read (and recorded) before the simulator sees the close.
      EXPECT_TRUE(Sim.WaitForLog("[1] closed", 60s)) << Case.Args[2];
    }
    const std::string Name = Case.Args[2];
    EXPECT_EQ(Ctl.Status, 0) << Name << Ctl.Errors;
    size_t Answers = 0;
    // Counts the events that are not session events; with --count 1, or --until on the first
    // answer, there must be exactly one.
    for (const std::string& Event : Ctl.Names()) Answers += IsSessionEvent(Event) ? 0 : 1;
    EXPECT_EQ(Answers, 1u) << Name;
    ASSERT_FALSE(Ctl.Events.empty());
    // Tests the first character, so the row with an empty name skips this comparison but not the
    // next one.
    if (*Case.Last) {
      EXPECT_EQ(Ctl.Names().back(), Case.Last) << Name;
    }
    EXPECT_FALSE(IsSessionEvent(Ctl.Names().back())) << Name;
    const std::vector<std::string> Lines = RecordedLines(Record);
    // The bar belongs to the prefix: "11|" matches a message numbered 11 but not one numbered 110.
    EXPECT_TRUE(std::any_of(
        Lines.begin(), Lines.end(),
        [&](const std::string& Line) { return Line.rfind(Case.CancelIdPrefix, 0) == 0; }))
        << Name << ": no cancel recorded";
    std::remove(Record.c_str());
  }
}

// ---------------------------------------------------------------- orders

// The id of the order a run placed, from its first order event.
int32_t PlacedId(const TCtlResult& Ctl) {
  // Gives -1 if the run printed no status, which the callers catch by requiring an id above 0.
  const std::vector<json> Statuses = Ctl.Of("OrderStatus");
  return Statuses.empty() ? -1 : Statuses.front()["Order"]["TempId"].get<int32_t>();
}

std::vector<std::string> LimitOrder(const std::string& Price) {
  // The run ends at the first status and leaves the order working, so a later run can cancel or
  // modify it. The callers pass 1 or 2, too low for this order to fill.
  return {"--until", "OrderStatus", "order", "--symbol", "AAPL", "--quantity",
          "10",      "--type",      "LMT",   "--price",  Price};
}

// All runs use client id 7, so each later process acts as the client that placed the order.
TEST(EndToEndCtlOrders, CancelEndsAtTheStatusAlsoOfAnOrderOfAnEarlierRun) {
  TSim Sim;
  TRuns Runs(Sim);
  const int32_t Id = PlacedId(Runs.Run("7", LimitOrder("1")));
  ASSERT_GT(Id, 0);
  const std::string IdText = std::to_string(Id);

  const TCtlResult Cancel = Runs.Run("7", {"cancel", "--order-id", IdText});
  EXPECT_EQ(Cancel.Status, 0) << Cancel.Errors;
  ASSERT_FALSE(Cancel.Events.empty());
  const json Last = Cancel.Events.back();
  EXPECT_EQ(Last["event"], "OrderStatus");
  EXPECT_EQ(Last["Status"], "osCancelled");
  EXPECT_EQ(Last["Id"], Id);

  // What the peer says to a cancel it cannot do ends the command as refused.
  struct TCase {
    std::string OrderId;
    int Code;
  };
  // The first row cancels the order that is already cancelled, the second an id under which no
  // order was placed; the peer answers them with different codes.
  for (const TCase& Case : {TCase{IdText, 10148}, TCase{"999", 10147}}) {
    const TCtlResult Again = Runs.Run("7", {"cancel", "--order-id", Case.OrderId});
    EXPECT_EQ(Again.Status, 4) << Case.OrderId << Again.Errors;
    ASSERT_FALSE(Again.Events.empty());
    EXPECT_EQ(Again.Events.back()["event"], "Error") << Case.OrderId;
    // For an order, the error's TempId is the order id, as a number.
    EXPECT_EQ(Again.Events.back()["TempId"], std::stoi(Case.OrderId));
    EXPECT_EQ(Again.ErrorCodes(), std::vector<int>{Case.Code}) << Case.OrderId;
  }
}

// The order starts with quantity 10 at price 1. Changing both to 20 and 2 shows that the new
// values arrive, while the type, which the command line omits, must stay a limit.
TEST(EndToEndCtlOrders, ModifyEndsAtTheOrdersStatusAndKeepsItsType) {
  TSim Sim;
  TRuns Runs(Sim);
  const int32_t Id = PlacedId(Runs.Run("8", LimitOrder("1")));
  ASSERT_GT(Id, 0);
  const TCtlResult Modify = Runs.Run(
      "8", {"modify", "--order-id", std::to_string(Id), "--quantity", "20", "--price", "2"});
  EXPECT_EQ(Modify.Status, 0) << Modify.Errors;
  ASSERT_FALSE(Modify.Events.empty());
  EXPECT_EQ(Modify.Events.back()["event"], "OrderStatus");
  EXPECT_EQ(Modify.Events.back()["Id"], Id);
  const json Order = Modify.Events.back()["Order"];
  EXPECT_EQ(Order["Quantity"], 20.0);
  EXPECT_EQ(Order["Price"], 2.0);
  EXPECT_EQ(Order["OrderType"], "otLimit");  // no --type: unchanged
}

TEST(EndToEndCtlOrders, BracketEndsWhenEachOfItsOrdersHasItsStatus) {
  TSim Sim;
  const TCtlResult Ctl =
      RunCtl(Sim.Port(), {"--seconds", "100000", "bracket", "--symbol", "AAPL", "--quantity", "10",
                          "--price", "1", "--take-profit", "2", "--stop-loss", "0.5"});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  ASSERT_FALSE(Ctl.Events.empty());
  EXPECT_EQ(Ctl.Events.back()["event"], "OrderStatus");
  // A set, since an order may report more than one status and must still count once.
  std::set<int> Reported;
  for (const json& Event : Ctl.Of("OrderStatus"))
    if (Event["Status"] != "osPendSubmit") Reported.insert(Event["Id"].get<int>());
  // The first status printed belongs to the parent, and the other two orders take the next ids:
  // parent 5 would give 5, 6 and 7.
  const int Parent = PlacedId(Ctl);
  EXPECT_EQ(Reported, (std::set<int>{Parent, Parent + 1, Parent + 2}));
}

TEST(EndToEndCtlOrders, GlobalCancelEndsWhenTheWorkingOrdersAreCancelled) {
  const std::string Record = TempPath("global_record.txt");
  TSim Sim({"--record", Record});
  TRuns Runs(Sim);
  // With nothing working it ends once the cancel is sent.
  const TCtlResult None = Runs.Run("9", {"global-cancel"});
  EXPECT_EQ(None.Status, 0) << None.Errors;
  ASSERT_FALSE(None.Events.empty());
  EXPECT_EQ(None.Events.back()["event"], "OpenOrderDetailsReady");
  // The simulator is still running, but Run has waited for the connection to close, so the cancel
  // is already in the record.
  const std::vector<std::string> Lines = RecordedLines(Record);
  EXPECT_TRUE(std::any_of(Lines.begin(), Lines.end(),
                          [](const std::string& Line) { return Line.rfind("58|", 0) == 0; }));

  const int32_t First = PlacedId(Runs.Run("9", LimitOrder("1")));
  const int32_t Second = PlacedId(Runs.Run("9", LimitOrder("2")));
  ASSERT_GT(First, 0);
  ASSERT_GT(Second, First);
  const TCtlResult Ctl = Runs.Run("9", {"global-cancel"});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  std::set<int> Cancelled;
  for (const json& Event : Ctl.Of("OrderStatus"))
    if (Event["Status"] == "osCancelled") Cancelled.insert(Event["Id"].get<int>());
  // Both orders and no others, so a command that stopped after the first cancellation would fail.
  EXPECT_EQ(Cancelled, (std::set<int>{First, Second}));
  EXPECT_EQ(Ctl.Events.back()["Status"], "osCancelled");
  std::remove(Record.c_str());
}

// ---------------------------------------------------------------- options

TEST(EndToEndCtlOptions, InvalidValuesAreRefusedWithWhatIsAllowed) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Said;  // on standard error
  };
  // The texts looked for are fragments of the message, enough to show that it lists the allowed
  // values or, for a list such as "100,7", names the one bad element.
  const std::vector<TCase> Cases = {
      {{"quotes", "--symbol", "A", "--sec-type", "XYZ"}, "not one of STK, OPT"},
      {{"quotes", "--symbol", "A", "--sec-type", "ALL"}, "not one of STK"},
      {{"quotes", "--symbol", "A", "--right", "Q"}, "not one of PUT, P, CALL or C"},
      {{"quotes", "--symbol", "A", "--generic-ticks", "100,7"}, "generic tick \"7\""},
      {{"quotes", "--symbol", "A", "--market-data-type", "5"}, "from 1 to 4"},
      {{"--seconds", "-1", "time"}, "\"-1\" is not a number greater than 0"},
      {{"--count", "-1", "time"}, "not a number of at least 0"},
      {{"order", "--symbol", "A", "--quantity", "0"}, "greater than 0"},
      {{"order", "--symbol", "A", "--quantity", "1", "--type", "LIMIT"}, "not one of MKT, LMT"},
      {{"order", "--symbol", "A", "--quantity", "1", "--tif", "NOW"}, "not one of DAY, GTC"},
      {{"order", "--symbol", "A", "--quantity", "1", "--action", "LAPSE"}, "BUY, SELL or SSHORT"},
      {{"history", "--symbol", "A", "--bar-size", "7 mins"}, "not one of 1 secs"},
      {{"history", "--symbol", "A", "--what", "PRICE"}, "not one of TRADES"},
      {{"history", "--symbol", "A", "--units", "H"}, "D, W, M, Y or S"},
      {{"ticks", "--symbol", "A", "--type", "All"}, "Last, AllLast, BidAsk or MidPoint"},
      {{"depth", "--symbol", "A", "--rows", "0"}, "greater than 0"},
  };
  for (const TCase& Case : Cases) {
    const TCtlResult Ctl = RunCtl(1, Case.Args);  // refused before connecting
    // Status 2 is for a command line qorctl refuses itself, as opposed to 4 for a refusal by the
    // peer.
    EXPECT_EQ(Ctl.Status, 2) << Case.Args.back();
    EXPECT_NE(Ctl.Errors.find(Case.Said), std::string::npos) << Ctl.Errors;
    EXPECT_EQ(Ctl.Errors.find("1.79769"), std::string::npos) << Ctl.Errors;
  }
}

TEST(EndToEndCtlOptions, ValuesAreTakenInTheTablesSpellingAndSent) {
  const std::string Record = TempPath("spelling_record.txt");
  {
    // Fixes the server version so that the request's layout, which the search below relies on,
    // does not vary.
    TSim Sim({"--record", Record, "--server-version", "176"});
    const TCtlResult Ctl =
        RunCtl(Sim.Port(), {"quotes", "--symbol", "AAPL", "--sec-type", "opt", "--right", "c",
                            "--expiry", "20261218", "--strike", "200", "--snapshot"});
    // Taken as usage and sent; the simulator lists no such option and
    // refuses it (200), which is the peer's answer, not qorctl's.
    EXPECT_EQ(Ctl.Status, 4) << Ctl.Errors;
  }
  const std::vector<std::string> Lines = RecordedLines(Record);
  ASSERT_FALSE(Lines.empty());
  // The values are sent in the table's form: opt becomes OPT, c becomes CALL, and 200 becomes
  // 200.00. The request is the last line recorded, as nothing was sent after it.
  EXPECT_NE(Lines.back().find("|AAPL|OPT|20261218|200.00|CALL|"), std::string::npos)
      << Lines.back();
  std::remove(Record.c_str());
}

// Every field of the event calendar request is the command line's.
TEST(EndToEndCtlOptions, WshEventsSendsItsFillFields) {
  const std::string Record = TempPath("wsh_record.txt");
  {
    TSim Sim({"--record", Record});
    // The two runs use different client ids because nothing here waits for the simulator to let
    // the first connection go.
    RunCtl(Sim.Port(), {"--client-id", "1", "wsh-events", "--con-id", "8314"});
    RunCtl(Sim.Port(), {"--client-id", "2", "wsh-events", "--con-id", "8314", "--fill-watchlist",
                        "--fill-portfolio", "--fill-competitors"});
  }
  std::vector<std::string> Requests;
  // The record holds all messages of both runs; the filter keeps the calendar requests in the
  // order they were sent.
  for (const std::string& Line : RecordedLines(Record))
    if (Line.rfind("102|", 0) == 0) Requests.push_back(Line);
  ASSERT_EQ(Requests.size(), 2u);
  // The last three fields follow the three --fill options, which are 0 unless given.
  EXPECT_NE(Requests[0].find("|8314||0|0|0|"), std::string::npos) << Requests[0];
  EXPECT_NE(Requests[1].find("|8314||1|1|1|"), std::string::npos) << Requests[1];
  std::remove(Record.c_str());
}

// ---------------------------------------------------------------- history

// The include-expired field of a bars request: after the id and the
// contract's twelve fields.
std::string IncludeExpiredField(const std::string& Line) {
  std::vector<std::string> Fields;
  size_t From = 0;
  // Each field ends at a bar. For "20|1|" the bars at 2 and 4 give "20" and "1", and the search
  // from 5 finds none and stops. Text after the last bar is not stored.
  for (size_t Bar = Line.find('|'); Bar != std::string::npos; Bar = Line.find('|', From)) {
    Fields.push_back(Line.substr(From, Bar - From));
    From = Bar + 1;
  }
  // Field 0 is the message number, 1 the request id and 2 to 13 the contract, so 14 is the one
  // wanted. A line that is too short gives an empty text, which equals neither "0" nor "1".
  return Fields.size() > 14 ? Fields[14] : "";
}

TEST(EndToEndCtlHistory, IncludeExpiredIsTheSameWithAndWithoutTheStore) {
  const std::string Record = TempPath("expired_record.txt");
  const std::string Folder = TempPath("expired_store");
  std::error_code Error;
  std::filesystem::create_directories(Folder, Error);
  ASSERT_FALSE(Error) << Error.message();
  {
    // Without limits, because the same bars are asked for three times in a row, which the
    // simulator would otherwise refuse for pacing.
    TSim Sim({"--record", Record, "--no-limits"});
    const std::vector<std::string> Bars = {"history", "--symbol", "AAPL",       "--duration", "1",
                                           "--units", "D",        "--bar-size", "1 hour"};
    std::vector<std::string> Stored = Bars;
    Stored.insert(Stored.end(), {"--store", Folder});
    std::vector<std::string> Expired = Bars;
    Expired.push_back("--include-expired");
    int Client = 0;
    // The order of this list is the order of the recorded requests checked below: plain, with the
    // store, with expired contracts.
    for (const auto& Args : {Bars, Stored, Expired}) {
      std::vector<std::string> WithClient = Args;
      WithClient.insert(WithClient.begin(), {"--client-id", std::to_string(++Client)});
      EXPECT_EQ(RunCtl(Sim.Port(), WithClient).Status, 0) << Client;
    }
  }
  std::vector<std::string> Requests;
  for (const std::string& Line : RecordedLines(Record))
    if (Line.rfind("20|", 0) == 0) Requests.push_back(Line);
  // The run with the store must also reach the simulator; its folder is new and holds no bars to
  // answer from.
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(IncludeExpiredField(Requests[0]), "0") << Requests[0];
  EXPECT_EQ(IncludeExpiredField(Requests[1]), "0") << Requests[1];
  EXPECT_EQ(IncludeExpiredField(Requests[2]), "1") << Requests[2];
  std::remove(Record.c_str());
  std::filesystem::remove_all(Folder, Error);
}

// A second process asks for the same bars within the workstation's window:
// under --pace it waits the window out and asks again instead of failing.
TEST(EndToEndCtlHistory, PaceAsksAgainAfterARefusalForPacing) {
  // Started with its limits on, since this test needs the refusal.
  TSim Sim;
  TRuns Runs(Sim);
  const std::vector<std::string> Bars = {"history", "--symbol", "AAPL",       "--duration", "1",
                                         "--units", "D",        "--bar-size", "1 hour"};
  // This first request opens the window within which the same request is refused.
  ASSERT_EQ(Runs.Run("6", Bars).Status, 0);

  std::vector<std::string> Paced = Bars;
  Paced.insert(Paced.begin(), "--pace");
  const TCtlResult Ctl = Runs.Run("6", Paced);
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  // Exactly one refusal: qorctl waited once and the second attempt was answered, so the error is
  // printed but the status is still 0.
  EXPECT_EQ(Ctl.ErrorCodes(), std::vector<int>{162});
  EXPECT_FALSE(Ctl.Of("HistoricalData").empty());
  EXPECT_EQ(Ctl.Names().back(), "AnswerComplete");
  EXPECT_NE(Ctl.Errors.find("refused for pacing; asking again"), std::string::npos) << Ctl.Errors;

  // Without --pace the same refusal ends the command.
  const TCtlResult Unpaced = Runs.Run("6", Bars);
  // The retry above was itself a request for these bars, so this run falls within the window
  // again.
  EXPECT_EQ(Unpaced.Status, 4);
  EXPECT_EQ(Unpaced.ErrorCodes(), std::vector<int>{162});
}

// ---------------------------------------------------------------- trace

TEST(EndToEndCtlTrace, TraceShowsEveryMessageSentAndReceived) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"--trace", "--client-id", "5", "time"});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  std::vector<std::string> Sent;
  std::vector<std::string> Received;
  std::istringstream Lines(Ctl.Errors);
  for (std::string Line; std::getline(Lines, Line);) {
    // Trace lines start with "> " for sent and "< " for received messages. The two characters are
    // cut off, and other text on standard error is ignored.
    if (Line.rfind("> ", 0) == 0) Sent.push_back(Line.substr(2));
    if (Line.rfind("< ", 0) == 0) Received.push_back(Line.substr(2));
  }
  const auto Starts = [](const std::vector<std::string>& Messages, const std::string& Prefix) {
    return std::any_of(Messages.begin(), Messages.end(),
                       [&](const std::string& Line) { return Line.rfind(Prefix, 0) == 0; });
  };
  EXPECT_TRUE(Starts(Sent, "71|2|5|")) << Ctl.Errors;  // start-API with the client id
  // Compared as a whole, because the request for the time ends after its version; the reply below
  // starts the same way but carries more, so it is matched by prefix.
  EXPECT_NE(std::find(Sent.begin(), Sent.end(), "49|1|"), Sent.end()) << Ctl.Errors;
  EXPECT_TRUE(Starts(Received, "9|1|")) << Ctl.Errors;   // the next valid id
  EXPECT_TRUE(Starts(Received, "49|1|")) << Ctl.Errors;  // the current time
  EXPECT_TRUE(Starts(Received, "15|1|DU1000001,DU1000002|")) << Ctl.Errors;
  // Standard output still holds only the JSON lines.
  EXPECT_EQ(Ctl.Of("CurrentTime").size(), 1u);
}

// ---------------------------------------------------------------- ids

TEST(EndToEndCtlIds, EveryEventThatNamesARequestOrOrderHasId) {
  TSim Sim;
  const TCtlResult Quotes =
      RunCtl(Sim.Port(), {"quotes", "--symbol", "AAPL", "--snapshot", "--data-id", "4"});
  // Skipping the session events leaves the quotes and the snapshot's end, all of which must carry
  // the 4 from the command line.
  for (const json& Event : Quotes.Events)
    if (!IsSessionEvent(Event["event"])) {
      EXPECT_EQ(Event["Id"], 4) << Event.dump();
    }
  EXPECT_EQ(Quotes.Of("SnapShotDataEnd").at(0)["Id"], 4);

  const TCtlResult Order = RunCtl(Sim.Port(), {"--client-id", "3", "--until", "OrderStatus",
                                               "order", "--symbol", "AAPL", "--quantity", "1"});
  const json Status = Order.Of("OrderStatus").at(0);
  // For an order event, Id repeats the order's own id, so a reader need not look inside Order.
  EXPECT_EQ(Status["Id"], Status["Order"]["TempId"]);

  const TCtlResult Refused = RunCtl(Sim.Port(), {"market-rule", "--rule-id", "99999"});
  // This command takes no --data-id; the error names the rule that was asked for, and Id follows
  // it.
  EXPECT_EQ(Refused.Of("Error").at(0)["Id"], 99999);

  const TCtlResult Contract =
      RunCtl(Sim.Port(), {"--client-id", "4", "contract", "--symbol", "AAPL", "--data-id", "6"});
  ASSERT_FALSE(Contract.Of("InstrumentSpecDetails").empty());
  EXPECT_EQ(Contract.Of("InstrumentSpecDetails")[0]["Id"], 6);
  EXPECT_EQ(Contract.Of("InstrumentSpecDetailsReady").at(0)["Id"], 6);
  // Session events name no request.
  for (const json& Event : Contract.Events)
    if (Event["event"] == "ConnectionState" || Event["event"] == "ManagedAccounts") {
      EXPECT_FALSE(Event.contains("Id")) << Event.dump();
    }
}

}  // namespace
}  // namespace qor::e2e
