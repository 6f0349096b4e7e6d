// Historical and real-time data requests field by field at the server
// versions where they or their fields begin, their refusals just below, the
// not-connected guard, and the registration with the history store while
// storing is on. Each case runs over a real socket against the scripted
// peer, which reads the message the library sent. Servers below version 100
// cannot be negotiated, so the fields that appear at 68 and 70 are only seen
// from the side where they are always present.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::TFields;
using TLines = std::vector<std::string>;

// The message a refused case is expected to leave as the only one seen by the peer; any field of
// the refused request in its place fails the comparison.
const TFields Probe{"49", "1"};
// Starts at the error code, because the refusals here differ in the id before it: historical data
// reports 11 and historical ticks 13, while the head timestamp and histogram requests report -1.
const std::string Outdated = "503 The TWS is out of date and must be upgraded.";

// The parameters of GetHistoricalData, so that cases change only what they
// are about.
struct THistoricalRequest {
  // Returns as the second field of the message, as the id in refusals, and as the key under which
  // the history store finds the request.
  int32_t DataId = 11;
  std::string Symbol = "AAPL";
  std::string Local = "AAPL.L";
  std::string Exchange = "SMART";
  std::string Expiry;
  std::string Currency = "USD";
  std::string PrimaryExchange = "NASDAQ";
  std::string Multiplier;
  TQorSecurityType SecurityType = stStock;
  TQorRight Right = rtNone;
  double Strike = 0;
  // The store has to be able to read this text while storing is on; otherwise it is passed on as
  // it stands.
  std::string DataEndDateTime = "20240102 16:00:00 US/Eastern";
  int32_t DataDuration = 3;
  // Selects the letter after the duration: 1 gives "3 D", 2 gives "3 W" and 4 gives "Y". Values
  // outside the known units, such as 0 and 9, fall back to seconds, "3 S", without an error.
  int32_t DurationTimeUnits = 1;
  TQorChartBarSize BarSize = bs1min;
  TQorHistoricalDataType DataBasis = cdTrades;
  bool ExtendedHours = false;
  bool IncludeExpired = false;
  // Has an effect only from version 124 on, where it adds a "1" and empties the end date-time.
  bool KeepUpdated = false;
  // Sent as given unless storing is on, which replaces it with 2.
  int32_t DateFormat = 1;
  int32_t ContractId = 265598;
  std::string TradingClass = "NMS";
  // Each option is written as name=value; so this one arrives as the single field "a=1;".
  TQorTagValueArray ChartOptions = {{"a", "1"}};

  // Passes the members by position. Many neighbours are strings, so two swapped arguments would
  // still compile; keep this order in step with the declaration of GetHistoricalData.
  void Send(TQorSocket& S) const {
    S.GetHistoricalData(DataId, Symbol, Local, Exchange, Expiry, Currency, PrimaryExchange,
                        Multiplier, SecurityType, Right, Strike, DataEndDateTime, DataDuration,
                        DurationTimeUnits, BarSize, DataBasis, ExtendedHours, IncludeExpired,
                        KeepUpdated, DateFormat, ContractId, TradingClass, ChartOptions);
  }
};

// What the default request sends from server version 124 on, in parts that
// cases change.
struct THistoricalFields {
  // Cases change these by position: index 1 is the request id, index 4 the security type, and the
  // last one the include-expired flag. A field added here shifts those places.
  TFields Head{"20", "11",    "265598", "AAPL", "STK",    "",    "0.00", "",
               "",   "SMART", "NASDAQ", "USD",  "AAPL.L", "NMS", "0"};
  std::string EndDateTime = "20240102 16:00:00 US/Eastern";
  std::string BarSize = "1 min";
  std::string Duration = "3 D";
  // The reverse of ExtendedHours in the request: false there is "1" here.
  std::string RegularHours = "1";
  std::string WhatToShow = "TRADES";
  std::string DateFormat = "1";
  // The keep-updated flag, then the chart options. The number of fields here varies with the
  // version and the security type, which is why they are kept apart from the fixed middle part.
  TFields Tail{"0", "a=1;"};

  // Joins the parts in the order they are sent: 15 head fields, 6 in the middle and 2 at the end
  // make 23 for the default request. It works on a copy of Head, so the parts stay as the case
  // left them.
  TFields Build() const {
    TFields All = Head;
    All.insert(All.end(), {EndDateTime, BarSize, Duration, RegularHours, WhatToShow, DateFormat});
    All.insert(All.end(), Tail.begin(), Tail.end());
    return All;
  }
};

// Each row applies one change to a default request and the matching change to the default message,
// so it states only what differs. The first row changes nothing and so checks the defaults
// themselves.
TEST(RequestsHistory, HistoricalDataFieldsByServerVersionAndParameters) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(THistoricalRequest&)> Change;
    std::function<void(THistoricalFields&)> Expect;
  };
  const TCase Cases[] = {
      {"from 124: no version, keep-updated flag", 124, [](THistoricalRequest&) {},
       [](THistoricalFields&) {}},
      {"at 123: version 6, no keep-updated flag, end date-time kept", 123,
       [](THistoricalRequest& R) { R.KeepUpdated = true; },
       [](THistoricalFields& F) {
         // The version goes between the message number and the request id, giving "20", "6", "11".
         // All later head fields move up by one.
         F.Head.insert(F.Head.begin() + 1, "6");
         // KeepUpdated is true in this case, yet it is dropped without an error, since the message
         // has no place for it before 124.
         F.Tail = {"a=1;"};
       }},
      {"from 124 kept up to date: the end date-time is empty", 124,
       [](THistoricalRequest& R) { R.KeepUpdated = true; },
       [](THistoricalFields& F) {
         // A request kept up to date has no fixed end, so the text given by the caller is left
         // out, but its empty field must remain to hold the place.
         F.EndDateTime = "";
         F.Tail = {"1", "a=1;"};
       }},
      {"weeks", 124, [](THistoricalRequest& R) { R.DurationTimeUnits = 2; },
       [](THistoricalFields& F) { F.Duration = "3 W"; }},
      {"months and years", 124,
       [](THistoricalRequest& R) {
         // The amount changes together with the unit, which shows that the number in "2 Y" comes
         // from the request.
         R.DataDuration = 2;
         R.DurationTimeUnits = 4;
       },
       [](THistoricalFields& F) { F.Duration = "2 Y"; }},
      {"units 0 are seconds", 124, [](THistoricalRequest& R) { R.DurationTimeUnits = 0; },
       [](THistoricalFields& F) { F.Duration = "3 S"; }},
      {"units 9 are seconds", 124, [](THistoricalRequest& R) { R.DurationTimeUnits = 9; },
       [](THistoricalFields& F) { F.Duration = "3 S"; }},
      {"extended hours, expired, midpoint, daily bars", 124,
       [](THistoricalRequest& R) {
         R.ExtendedHours = true;
         R.IncludeExpired = true;
         R.DataBasis = cdMidPoint;
         R.BarSize = bs1Day;
       },
       [](THistoricalFields& F) {
         // The include-expired flag is the last head field, right before the end date-time.
         F.Head.back() = "1";
         F.RegularHours = "0";
         F.WhatToShow = "MIDPOINT";
         F.BarSize = "1 day";
       }},
      {"a combination carries no legs after the date format", 124,
       [](THistoricalRequest& R) { R.SecurityType = stBag; },
       [](THistoricalFields& F) {
         F.Head[4] = "BAG";
         // A combination has one more "0" than a stock between the date format and the options, so
         // the tail grows from two fields to three. No further fields for its legs follow.
         F.Tail = {"0", "0", "a=1;"};
       }},
      {"the schedule from 165", 165, [](THistoricalRequest& R) { R.DataBasis = cdSchedule; },
       [](THistoricalFields& F) { F.WhatToShow = "SCHEDULE"; }},
  };
  for (const TCase& Case : Cases) {
    // Request and expected message start from their defaults in every round, so a change made by
    // one row cannot reach the next.
    THistoricalRequest Request;
    Case.Change(Request);
    THistoricalFields Expected;
    Case.Expect(Expected);
    test::TConnected Session(Case.ServerVersion);
    Request.Send(Session.Socket);
    EXPECT_EQ(Session.Sent(), Expected.Build()) << Case.Name;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.Name;
  }
}

// One contract shared by the head timestamp and histogram cases. It is built on first use and
// returned by const reference, so no case can alter it for another.
const TQorInstrumentSpecItem& AppleDetails() {
  static const TQorInstrumentSpecItem Details = [] {
    TQorInstrumentSpecItem Item;
    Item.ContractId = 265598;
    Item.Symbol = "AAPL";
    Item.SecurityType = stOption;
    Item.Expiry = "20240621";
    // Numbers and enum values are turned into text on the way out: 185 becomes "185.00" and rtCall
    // becomes "CALL" in the fields below.
    Item.Strike = 185;
    Item.Right = rtCall;
    Item.Multiplier = "100";
    Item.Exchange = "SMART";
    Item.PrimaryExchange = "CBOE";
    Item.Currency = "USD";
    Item.LocalSymbol = "AAPL  240621C00185000";
    Item.TradingClass = "AAPL";
    return Item;
  }();
  return Details;
}

// The contract above as it is sent, in sending order. Both requests that use it carry this same
// block, so a change to either the contract or this list needs the same change in the other.
const TFields DetailsFields{"265598",
                            "AAPL",
                            "OPT",
                            "20240621",
                            "185.00",
                            "CALL",
                            "100",
                            "SMART",
                            "CBOE",
                            "USD",
                            "AAPL  240621C00185000",
                            "AAPL"};

// Puts the contract fields between those before and after them. Head is taken by value because it
// is extended and returned; the shared middle part stays unchanged.
TFields Join(TFields Head, const TFields& Middle, const TFields& Tail) {
  Head.insert(Head.end(), Middle.begin(), Middle.end());
  Head.insert(Head.end(), Tail.begin(), Tail.end());
  return Head;
}

TEST(RequestsHistory, OtherRequestsAtTheFirstServerVersionOfEach) {
  // The ticks case captures this by reference, so it has to be declared before the table and
  // outlive it.
  TQorContract Contract;
  Contract.ContractId = 265598;
  Contract.Symbol = "AAPL";
  Contract.Exchange = "SMART";
  Contract.Currency = "USD";
  Contract.IncludeExpired = true;
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorSocket&)> Request;
    TFields Expected;
  };
  // The flags are not written in the order of the arguments, so the rows use differing values to
  // show it: the histogram call passes true, false and sends "0", "1". Cancelling a histogram is
  // accepted at 118, one version before the request itself at 119.
  const TCase Cases[] = {
      {"cancel historical data",
       100,
       [](TQorSocket& S) { S.CancelHistoricalData(11); },
       {"25", "1", "11"}},
      {"real-time bars: the bar length in seconds",
       100,
       [](TQorSocket& S) {
         // The bar size goes out as a plain number here, bs5sec as "5", while historical data
         // sends text such as "1 min". The true after cdBidAsk is sent reversed, as "0".
         S.GetRealTimeData(12, "AAPL", "AAPL.L", "SMART", "", "USD", "NASDAQ", "", stStock, rtNone,
                           0, bs5sec, cdBidAsk, true, 265598, "NMS", {{"x", "y"}});
       },
       {"50", "3", "12", "265598", "AAPL", "STK", "", "0.00", "", "", "SMART", "NASDAQ", "USD",
        "AAPL.L", "NMS", "5", "BID_ASK", "0", "x=y;"}},
      {"cancel real-time bars",
       100,
       [](TQorSocket& S) { S.CancelRealTimeData(12); },
       {"51", "1", "12"}},
      {"historical ticks",
       130,
       [&Contract](TQorSocket& S) {
         // The number of ticks comes after "BID_ASK" in the call but before it in the message. The
         // empty option list still takes a field, the "" at the end.
         S.GetHistoricalTicks(13, Contract, "20240102 09:30:00", "", "BID_ASK", 1000, 1, true, {});
       },
       {"96", "13",    "265598",  "AAPL", "STK", "", "0.00", "",
        "",   "SMART", "",        "USD",  "",    "", "1",    "20240102 09:30:00",
        "",   "1000",  "BID_ASK", "1",    "1",   ""}},
      {"head timestamp: expired before regular hours, what to show after", 118,
       [](TQorSocket& S) {
         // The first flag, false, is sent as the "0" after the "1" for expired contracts. Sending
         // the flags in call order would give "0", "1" instead.
         S.RequestHeadTimestamp(14, AppleDetails(), "TRADES", false, true, true);
       },
       Join({"87", "14"}, DetailsFields, {"1", "0", "TRADES", "1"})},
      {"cancel head timestamp",
       123,
       [](TQorSocket& S) { S.CancelHeadTimestamp(14); },
       {"90", "14"}},
      {"histogram", 119,
       [](TQorSocket& S) { S.RequestHistogramData(15, AppleDetails(), true, false, "3 days"); },
       Join({"88", "15"}, DetailsFields, {"0", "1", "3 days"})},
      {"cancel histogram, one version before the request",
       118,
       [](TQorSocket& S) { S.CancelHistogramData(15); },
       {"89", "15"}},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    EXPECT_EQ(Session.Sent(), Case.Expected) << Case.Name;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.Name;
  }
}

// Most rows sit one version below the first one that accepts the request. The real-time bars row
// runs at 199 instead, because there the kind of data is refused and not the server. The texts are
// compared exactly, including the double space in some of them.
TEST(RequestsHistory, RefusedJustBelowTheirServerVersionOrOutOfRange) {
  TQorContract Contract;
  Contract.Symbol = "AAPL";
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorSocket&)> Request;
    std::string Error;
  };
  const TCase Cases[] = {
      {"historical schedule", 164,
       [](TQorSocket& S) {
         // Only the kind of data is too new here; other historical data passes at far lower
         // versions, as the table above shows.
         THistoricalRequest Request;
         Request.DataBasis = cdSchedule;
         Request.Send(S);
       },
       "error 11 " + Outdated + " It does not support requesting of historical schedule."},
      {"real-time bars of adjusted last", 199,
       [](TQorSocket& S) {
         // Adjusted last is a value of the shared data type enum, so the call compiles and has to
         // be refused at run time, under the request's own id 12.
         S.GetRealTimeData(12, "AAPL", "", "SMART", "", "USD", "", "", stStock, rtNone, 0, bs5sec,
                           cdAdjustedLast, false, 0, "", {});
       },
       "error 12 529 Request Real-time Bar Data Sending Error -  DataBasis paramater out of range "
       "for the GetRealTimeData procedure."},
      {"historical ticks", 129,
       [&Contract](TQorSocket& S) {
         S.GetHistoricalTicks(13, Contract, "", "", "TRADES", 10, 0, false, {});
       },
       "error 13 " + Outdated + " historical ticks request not supported."},
      {"head timestamp", 117,
       [](TQorSocket& S) {
         S.RequestHeadTimestamp(14, AppleDetails(), "TRADES", false, true, true);
       },
       "error -1 " + Outdated + "  It does not support head timestamp requests."},
      {"cancel head timestamp", 122, [](TQorSocket& S) { S.CancelHeadTimestamp(14); },
       "error -1 " + Outdated + "  It does not support head timestamp requests canceling."},
      {"histogram", 118,
       [](TQorSocket& S) { S.RequestHistogramData(15, AppleDetails(), true, false, "3 days"); },
       "error -1 " + Outdated + "  It does not support histogram requests."},
      {"cancel histogram", 117, [](TQorSocket& S) { S.CancelHistogramData(15); },
       "error -1 " + Outdated + "  It does not support histogram requests."},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    // The probe has to be the only message, which a check of the error text alone would not show.
    EXPECT_EQ(Session.SentAfterProbe(), Probe) << Case.Name;
    EXPECT_EQ(Session.Recorder.Lines(), TLines{Case.Error}) << Case.Name;
  }
}

// Which id is reported depends on the call: historical data and real-time bars give -1, while
// their cancels and the remaining requests give their own. Head timestamp and histogram thus
// report 14 and 15 here, but -1 when refused for the server version.
TEST(RequestsHistory, NotConnectedReportsUnderTheGuardId) {
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  // Storing has to be on for the empty store at the end to mean anything, since it is the mode in
  // which requests are registered.
  Socket.SetStoredHistoricalData(true);
  THistoricalRequest().Send(Socket);
  Socket.CancelHistoricalData(11);
  Socket.GetRealTimeData(12, "AAPL", "", "SMART", "", "USD", "", "", stStock, rtNone, 0, bs5sec,
                         cdTrades, false, 0, "", {});
  Socket.CancelRealTimeData(12);
  // An empty contract will do, because the guard refuses the call before the contract matters.
  Socket.GetHistoricalTicks(13, TQorContract(), "", "", "TRADES", 10, 0, false, {});
  Socket.RequestHeadTimestamp(14, AppleDetails(), "TRADES", false, true, true);
  Socket.CancelHeadTimestamp(14);
  Socket.RequestHistogramData(15, AppleDetails(), true, false, "3 days");
  Socket.CancelHistogramData(15);
  TLines Expected;
  // One id per call in the order above; 14 and 15 appear twice because the request and its cancel
  // both report them.
  for (const int Id : {-1, 11, -1, 12, 13, 14, 14, 15, 15})
    Expected.push_back("error " + std::to_string(Id) + " 504 Not connected / connection lost");
  EXPECT_EQ(Recorder.Lines(), Expected);
  // Refused before it was registered.
  EXPECT_EQ(Socket.HistoricalDataStore().HistoricalItemCount(), 0);
}

// ---------------------------------------------------------------- storing

TEST(RequestsHistory, StoringRegistersTheRequestAndAsksForNumericDates) {
  test::TConnected Session(199);
  Session.Socket.SetStoredHistoricalData(true);
  THistoricalRequest().Send(Session.Socket);
  THistoricalFields Expected;
  // The request asks for format 1, but storing overrides it. The rest of the message must stay as
  // it is without storing.
  Expected.DateFormat = "2";
  EXPECT_EQ(Session.Sent(), Expected.Build());
  EXPECT_TRUE(Session.Recorder.Lines().empty());
  TQorHistoricalData& Store = Session.Socket.HistoricalDataStore();
  // Ends the test if nothing was registered, because the lines below read the item at index 0.
  ASSERT_EQ(Store.HistoricalItemCount(), 1);
  EXPECT_EQ(Store.GetIndexOfDataID(11), 0);
  const PTQorHistoricalDataReqParam Params = Store.HistoricalDataRequestParams(0);
  ASSERT_NE(Params, nullptr);
  // The record is packed: its numbers are copied out before comparing.
  EXPECT_EQ(int32_t{Params->DataDuration}, 3);
  // The store keeps the values as passed to the call, the unit as 1, and not the text "3 D" built
  // from them for the message.
  EXPECT_EQ(int32_t{Params->DurationTimeUnits}, 1);
  EXPECT_EQ(TQorChartBarSize{Params->BarSize}, bs1min);
  EXPECT_EQ(int32_t{Params->ContractId}, 265598);
}

// The version check has to come before registration. In the opposite order the store would keep an
// item for which no data could arrive.
TEST(RequestsHistory, RefusedRequestLeavesTheStoreUnchanged) {
  test::TConnected Session(164);
  Session.Socket.SetStoredHistoricalData(true);
  THistoricalRequest Request;
  Request.DataBasis = cdSchedule;
  Request.Send(Session.Socket);
  EXPECT_EQ(Session.SentAfterProbe(), Probe);
  EXPECT_EQ(Session.Socket.HistoricalDataStore().HistoricalItemCount(), 0);
}

// While storing, the store must read the end date-time; one it cannot is
// refused with the text, nothing is registered and nothing is sent. Not
// storing, the text goes to the peer unchanged.
TEST(RequestsHistory, UnreadableEndDateTimeIsRefusedWhileStoring) {
  // Shared by both blocks below. Send is const, so the first use cannot change what the second one
  // sends.
  THistoricalRequest Request;
  Request.DataEndDateTime = "next tuesday";
  {
    test::TConnected Session(199);
    Session.Socket.SetStoredHistoricalData(true);
    Request.Send(Session.Socket);
    EXPECT_EQ(Session.SentAfterProbe(), Probe);
    // Reported under the request's own id 11, with the text that could not be read repeated at the
    // end.
    EXPECT_EQ(Session.Recorder.Lines(),
              TLines{"error 11 954 Historical data end date-time not understood: next tuesday"});
    EXPECT_EQ(Session.Socket.HistoricalDataStore().HistoricalItemCount(), 0);
  }
  {
    test::TConnected Session(199);
    Request.Send(Session.Socket);
    // The date format stays at its default "1" here, which shows that the change to "2" belongs to
    // storing and not to the server version, 199 in both tests.
    THistoricalFields Expected;
    Expected.EndDateTime = "next tuesday";
    EXPECT_EQ(Session.Sent(), Expected.Build());
    EXPECT_TRUE(Session.Recorder.Lines().empty());
  }
}

}  // namespace
}  // namespace qor
