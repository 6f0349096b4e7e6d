// Account, execution, contract-details and order-list requests field by
// field, their refusals and guards. Each case runs over a real socket
// against the scripted peer, which reads the message the library sent.
// Servers below version 100 cannot be negotiated, so the refusals of lower
// versions (contract details below 45, 68 and 70) and the fields that appear
// below 100 are only seen from the side where they are always passed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/QorSocketAPI.h"
#include "model/QorOrder.h"
#include "peer.h"

namespace qor {
namespace {

using test::TFields;
using TLines = std::vector<std::string>;

// These are the fields GetCurrentTWSTime writes, as the first table below shows. Refusal cases
// compare SentAfterProbe with them, so a request that should have been refused but still wrote its
// own message fails the comparison.
const TFields Probe{"49", "1"};

// Each row makes one call and compares the whole field list, so a missing, extra or reordered
// field fails. An empty field counts too: cancelling account updates must still send its trailing
// "".
TEST(RequestAccount, FieldsOfEveryRequest) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    // Wrapping the call in a function taking only the socket lets requests with different
    // parameters share one table.
    std::function<void(TQorSocket&)> Request;
    TFields Expected;
  };
  // Rows for requests that begin at some version use the first version that accepts them; the
  // refusal table below holds the version before, such as 127 here and 126 there for PnL.
  // ReplaceFA changes shape instead: four fields at 156, and a fifth, the id "7", at 157. Keep
  // such pairs together when a limit moves.
  const TCase Cases[] = {
      {"account updates",
       100,
       [](TQorSocket& S) { S.GetAccountUpdates("DU123"); },
       {"6", "2", "1", "DU123"}},
      {"cancel account updates",
       100,
       [](TQorSocket& S) { S.CancelAccountUpdates(); },
       {"6", "2", "0", ""}},
      {"open orders of the client",
       100,
       [](TQorSocket& S) { S.GetOpenOrdersClient(); },
       {"5", "1"}},
      {"open orders of the account",
       100,
       [](TQorSocket& S) { S.GetOpenOrdersAccount(); },
       {"16", "1"}},
      {"managed accounts", 100, [](TQorSocket& S) { S.GetManagedAccts(); }, {"17", "1"}},
      {"current time", 100, [](TQorSocket& S) { S.GetCurrentTWSTime(); }, {"49", "1"}},
      {"current time in millis from 197",
       197,
       [](TQorSocket& S) { S.GetCurrentTimeInMillis(); },
       {"105"}},
      {"server log level", 100, [](TQorSocket& S) { S.SetServerLogLevel(5); }, {"14", "1", "5"}},
      {"all news bulletins",
       100,
       [](TQorSocket& S) { S.GetNewsBulletins(true); },
       {"12", "1", "1"}},
      {"new news bulletins",
       100,
       [](TQorSocket& S) { S.GetNewsBulletins(false); },
       {"12", "1", "0"}},
      {"cancel news bulletins", 100, [](TQorSocket& S) { S.CancelNewsBulletins(); }, {"13", "1"}},
      {"FA groups", 176, [](TQorSocket& S) { S.RequestFA(faGroups); }, {"18", "1", "1"}},
      {"FA profiles before 177",
       176,
       [](TQorSocket& S) { S.RequestFA(faProfiles); },
       {"18", "1", "2"}},
      {"FA aliases at 177", 177, [](TQorSocket& S) { S.RequestFA(faAliases); }, {"18", "1", "3"}},
      {"replace FA ends with the XML at 156",
       156,
       [](TQorSocket& S) { S.ReplaceFA(7, faAliases, "<a/>"); },
       {"19", "1", "3", "<a/>"}},
      {"replace FA carries its id from 157",
       157,
       [](TQorSocket& S) { S.ReplaceFA(7, faGroups, "<g/>"); },
       {"19", "1", "1", "<g/>", "7"}},
      {"replace FA profiles before 177",
       176,
       [](TQorSocket& S) { S.ReplaceFA(7, faProfiles, "<p/>"); },
       {"19", "1", "2", "<p/>", "7"}},
      {"replace FA groups at 177",
       177,
       [](TQorSocket& S) { S.ReplaceFA(7, faGroups, "<g/>"); },
       {"19", "1", "1", "<g/>", "7"}},
      {"completed orders from 150",
       150,
       [](TQorSocket& S) { S.RequestCompletedOrders(true); },
       {"99", "1"}},
      {"completed orders of all clients",
       176,
       [](TQorSocket& S) { S.RequestCompletedOrders(false); },
       {"99", "0"}},
      {"PnL from 127",
       127,
       [](TQorSocket& S) { S.RequestPnL(8, "DU1", "M1"); },
       {"92", "8", "DU1", "M1"}},
      {"cancel PnL", 127, [](TQorSocket& S) { S.CancelPnL(8); }, {"93", "8"}},
      {"single PnL",
       127,
       [](TQorSocket& S) { S.RequestPnLSingle(8, "DU1", "", 265598); },
       {"94", "8", "DU1", "", "265598"}},
      {"cancel single PnL", 127, [](TQorSocket& S) { S.CancelPnLSingle(8); }, {"95", "8"}},
      {"user info from 167", 167, [](TQorSocket& S) { S.RequestUserInfo(9); }, {"104", "9"}},
  };
  for (const TCase& Case : Cases) {
    // The server version is given when the session is built, so each row needs a session of its
    // own. This also keeps messages and recorded errors of one row out of the next.
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    EXPECT_EQ(Session.Sent(), Case.Expected) << Case.Name;
    // An accepted request must also be silent: an error reported alongside a correct message would
    // fail here.
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.Name;
  }
}

// A refusal has two halves, checked together: nothing of the request reaches the peer, and exactly
// one error is reported. These errors carry id -1 even when the call has an id of its own:
// RequestPnL(8, ...) reports "error -1", not "error 8".
TEST(RequestAccount, RefusalsJustBelowTheirServerVersion) {
  // Recorded errors read as "error", id, code, text. The rows append their own ending, which
  // therefore starts with a space.
  const std::string Outdated = "error -1 503 The TWS is out of date and must be upgraded.";
  const std::string NoPnL = Outdated + " It does not support PnL requests.";
  // Unlike the 503 refusals, this one applies from a version upwards: profiles pass at 176 and are
  // refused at 177 and at 199. It depends on the kind of FA data, since groups and aliases still
  // pass at 177 in the table above.
  const std::string NoProfiles =
      "error -1 585 FA Profile is not supported anymore, use FA Group instead.";
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorSocket&)> Request;
    std::string Error;
  };
  const TCase Cases[] = {
      {"completed orders", 149, [](TQorSocket& S) { S.RequestCompletedOrders(true); },
       Outdated + " completed orders request not supported."},
      {"PnL", 126, [](TQorSocket& S) { S.RequestPnL(8, "DU1", ""); }, NoPnL},
      {"cancel PnL", 126, [](TQorSocket& S) { S.CancelPnL(8); }, NoPnL},
      {"single PnL", 126, [](TQorSocket& S) { S.RequestPnLSingle(8, "DU1", "", 1); }, NoPnL},
      {"cancel single PnL", 126, [](TQorSocket& S) { S.CancelPnLSingle(8); }, NoPnL},
      {"user info", 166, [](TQorSocket& S) { S.RequestUserInfo(9); },
       Outdated + " It does not support user info requests."},
      {"current time in millis", 196, [](TQorSocket& S) { S.GetCurrentTimeInMillis(); },
       Outdated + " current time in millis requests not supported."},
      {"FA profiles from 177", 177, [](TQorSocket& S) { S.RequestFA(faProfiles); }, NoProfiles},
      {"replace FA profiles from 177", 177,
       [](TQorSocket& S) { S.ReplaceFA(7, faProfiles, "<p/>"); }, NoProfiles},
      {"FA profiles on the newest server", 199, [](TQorSocket& S) { S.RequestFA(faProfiles); },
       NoProfiles},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    EXPECT_EQ(Session.SentAfterProbe(), Probe) << Case.Name;
    // The list with one element makes the count part of the check, so the same error reported
    // twice fails as well.
    EXPECT_EQ(Session.Recorder.Lines(), TLines{Case.Error}) << Case.Name;
  }
}

// With no connection there is no server version either, yet requests such as RequestUserInfo
// report only 504 and not 503. The connection check therefore has to come before the version
// check.
TEST(RequestAccount, NotConnectedReportsMinusOneExceptForDataRequests) {
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  std::atomic<int> ClockReads{0};
  // The open order window takes its start from this clock, so counting the reads shows whether a
  // call opened one. The source must be in place before the first request.
  Socket.SetTickCountSource([&ClockReads] {
    ++ClockReads;
    return uint64_t{1000};
  });
  // A default order is enough, because the call is refused for the missing connection; it only has
  // to supply a pointer that is not null.
  const TQorOrder Order;
  Socket.GetAccountUpdates("DU1");
  Socket.CancelAccountUpdates();
  // This refusal shows twice: as the return value -1 and as an error line, which takes the third
  // place in the expected list.
  EXPECT_EQ(Socket.GetExecutions(TQorExecutionFilter()), -1);
  Socket.GetInstrumentSpecs(12, &Order, false);
  Socket.GetOpenOrdersClient();
  Socket.GetOpenOrdersAccount();
  Socket.GetManagedAccts();
  Socket.RequestFA(faGroups);
  Socket.ReplaceFA(13, faGroups, "<g/>");
  Socket.RequestCompletedOrders(true);
  Socket.RequestPnL(14, "DU1", "");
  Socket.CancelPnL(15);
  Socket.RequestPnLSingle(16, "DU1", "", 1);
  Socket.CancelPnLSingle(17);
  Socket.RequestUserInfo(18);
  Socket.GetCurrentTWSTime();
  Socket.GetCurrentTimeInMillis();
  Socket.SetServerLogLevel(3);
  Socket.GetNewsBulletins(true);
  Socket.CancelNewsBulletins();
  const std::string NotConnected = " 504 Not connected / connection lost";
  TLines Expected;
  // The ids stand in call order, one for each of the 20 calls above, so adding or moving a call
  // means changing this list too. GetInstrumentSpecs(12, ...) and ReplaceFA(13, ...) report -1
  // despite their ids; only the PnL and user info calls, 14 to 18, report their own.
  for (int Id : {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 14, 15, 16, 17, 18, -1, -1, -1, -1, -1})
    Expected.push_back("error " + std::to_string(Id) + NotConnected);
  EXPECT_EQ(Recorder.Lines(), Expected);
  // Nothing was sent, so no window for open orders was opened either.
  EXPECT_EQ(ClockReads, 0);
}

TEST(RequestAccount, OrderListsAndExecutionsOpenTheOpenOrderWindow) {
  test::TConnected Session(176);
  std::atomic<int> ClockReads{0};
  // The clock is replaced after the session has connected, so reads made while connecting are not
  // counted.
  Session.Socket.SetTickCountSource([&ClockReads] {
    ++ClockReads;
    return uint64_t{1000};
  });
  Session.Socket.GetOpenOrdersClient();
  EXPECT_EQ(ClockReads, 1);
  Session.Socket.GetOpenOrdersAccount();
  EXPECT_EQ(ClockReads, 2);
  Session.Socket.GetExecutions(TQorExecutionFilter());
  EXPECT_EQ(ClockReads, 3);
  // Version 176 accepts both of these requests, so the count staying at 3 means that they do not
  // read the clock, not that they were refused.
  Session.Socket.RequestCompletedOrders(true);
  Session.Socket.GetAccountUpdates("DU1");
  EXPECT_EQ(ClockReads, 3);
}

// Builds a date-time from its parts, with the last part left at 0. EXPECT is used because ASSERT
// cannot return from a function that has a result; impossible parts therefore fail the test, but
// the caller carries on with the value.
TDateTime At(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute,
             int32_t Second) {
  TDateTime Value = 0;
  EXPECT_TRUE(TryEncodeDateTime({Year, Month, Day, Hour, Minute, Second, 0}, Value));
  return Value;
}

// Every member of the filter gets a distinct value, so two swapped fields cannot go unnoticed. The
// time is written as given, followed by the zone name: 9:30:05 stays "09:30:05 US/Eastern" without
// conversion.
TEST(RequestAccountExecutions, FieldsOfTheFilter) {
  test::TConnected Session(176);
  TQorExecutionFilter Filter;
  Filter.ClientId = 3;
  Filter.AccountCode = "DU1";
  Filter.FromTime = At(2026, 1, 2, 9, 30, 5);
  Filter.TimeZone = "US/Eastern";
  Filter.Symbol = "AAPL";
  Filter.SecurityType = stOption;
  Filter.Exchange = "SMART";
  Filter.Action = qorSell;
  // The library picks the request id, so the expected message has to be built from the returned
  // number.
  const int32_t Id = Session.Socket.GetExecutions(Filter);
  // Separates a real id from -1, the result of a refused call.
  EXPECT_GT(Id, 0);
  EXPECT_EQ(Session.Sent(),
            (TFields{"7", "3", std::to_string(Id), "3", "DU1", "20260102 09:30:05 US/Eastern",
                     "AAPL", "OPT", "SMART", "SELL"}));
  // The empty filter: every text empty, stock, no side.
  const int32_t Next = Session.Socket.GetExecutions(TQorExecutionFilter());
  const TFields Sent = Session.Sent();
  // The checks below index up to 9, so a shorter message has to end the test here rather than be
  // read past its end.
  ASSERT_EQ(Sent.size(), 10u);
  EXPECT_EQ(Sent[2], std::to_string(Next));
  EXPECT_EQ(Sent[7], "STK");
  EXPECT_EQ(Sent[9], "");
}

// Without a zone name the library converts the local time to UTC and says so in the field, so the
// expected value depends on the host's zone and is computed, not written out.
TEST(RequestAccountExecutions, EmptyTimeZoneSendsUtc) {
  test::TConnected Session(176);
  TQorExecutionFilter Filter;
  Filter.FromTime = At(2026, 7, 1, 12, 0, 0);
  Session.Socket.GetExecutions(Filter);
  const TFields Sent = Session.Sent();
  ASSERT_EQ(Sent.size(), 10u);
  const std::string& Time = Sent[5];
  // 17 characters of date and time, as in "20260701 12:00:00", plus the 4 of " UTC". The substr
  // below relies on this length.
  ASSERT_EQ(Time.size(), 21u) << Time;
  EXPECT_EQ(Time.substr(17), " UTC");
  TDateTime Parsed = 0;
  ASSERT_TRUE(TryParseTwsDateTime(Time, Parsed)) << Time;
  // Local time shifted by the host's current offset from UTC, in whole minutes.
  const double Offset = std::round((LocalNow() - UtcNow()) * 1440) / 1440;
  // Date-times count in days. On a host two hours ahead of UTC the offset is 2/24, so 12:00 local
  // must be sent as 10:00. The tolerance of half a second absorbs floating-point error while still
  // catching a wrong second.
  EXPECT_NEAR(Parsed, Filter.FromTime - Offset, 0.5 / 86400) << Time;
}

// The numbering belongs to the process and not to a socket, so earlier tests may already have
// drawn from it. The first number is taken as it comes, and the others are checked relative to it.
TEST(RequestAccountExecutions, CounterIsSharedBySocketsAndNeverSkips) {
  test::TConnected First(176);
  // A different server version shows that the numbering does not depend on it.
  test::TConnected Second(100);
  const int32_t Start = First.Socket.GetExecutions(TQorExecutionFilter());
  EXPECT_EQ(First.Sent()[2], std::to_string(Start));
  EXPECT_EQ(Second.Socket.GetExecutions(TQorExecutionFilter()), Start + 1);
  EXPECT_EQ(Second.Sent()[2], std::to_string(Start + 1));
  // A refused request takes no number.
  TQorSocket Offline;
  EXPECT_EQ(Offline.GetExecutions(TQorExecutionFilter()), -1);
  // The last number given out was Start + 1, so Start + 2 here proves that the offline call
  // between them left no gap.
  EXPECT_EQ(First.Socket.GetExecutions(TQorExecutionFilter()), Start + 2);
  EXPECT_EQ(First.Sent()[2], std::to_string(Start + 2));
}

TEST(RequestAccountExecutions, TwoSocketsOnTwoThreadsNeverShareAnId) {
  constexpr int Calls = 300;
  test::TConnected Sessions[2]{test::TConnected(176), test::TConnected(176)};
  // Each thread appends only to its own vector, so the vectors need no lock; the id counter is the
  // only thing under test that both threads share.
  std::vector<int32_t> Ids[2];
  std::thread Threads[2];
  for (int Side = 0; Side < 2; ++Side) {
    // Side is captured by value because the loop changes it while the thread may still be
    // starting. The rest is captured by reference and outlives the threads, which are joined
    // below.
    Threads[Side] = std::thread([&, Side] {
      for (int Call = 0; Call < Calls; ++Call)
        Ids[Side].push_back(Sessions[Side].Socket.GetExecutions(TQorExecutionFilter()));
    });
  }
  // Joining must come before Ids is read, and a thread destroyed while still joinable would end
  // the program.
  for (std::thread& Thread : Threads) Thread.join();
  std::set<int32_t> All;
  for (int Side = 0; Side < 2; ++Side) {
    for (int32_t Id : Ids[Side]) {
      All.insert(Id);
      // Each id is the one written into that socket's message.
      EXPECT_EQ(Sessions[Side].Sent()[2], std::to_string(Id));
    }
  }
  // The set drops duplicates, so it reaches 600 only if no id was given twice. It also has to be
  // non-empty before its ends are read below.
  ASSERT_EQ(All.size(), 2u * Calls);
  // 600 distinct ids spanning 599 leave no room for a gap, so no number was lost between the
  // threads either.
  EXPECT_EQ(*All.rbegin() - *All.begin(), 2 * Calls - 1);
}

// Builds a US dollar stock order for whatever exchange is passed, not only SMART. What it leaves
// at the defaults shows in the expected messages as "0" for the contract id and "0.00" for the
// strike.
TQorOrder Smart(const std::string& Exchange, const std::string& PrimaryExchange) {
  TQorOrder Order;
  Order.SetSymbol("AAPL");
  Order.SetSecurityType(stStock);
  Order.SetExchange(Exchange);
  Order.SetPrimaryExchange(PrimaryExchange);
  Order.SetCurrency("USD");
  return Order;
}

// The same order gives 18 fields at 175 and 19 at 176, where an empty last field is added.
// Exchange and primary exchange always take two separate fields, whether the exchange is routed or
// direct.
TEST(RequestAccountInstrumentSpecs, FieldsByServerVersion) {
  TQorOrder Option = Smart("SMART", "");
  Option.SetContractId(265598);
  // Replaces the stock type set by the helper; the fields that follow fill the places which stay
  // empty for a stock.
  Option.SetSecurityType(stOption);
  Option.SetExpiry("20261218");
  // Strikes are written with two decimals, so 200 is expected as "200.00".
  Option.SetStrike(200);
  Option.SetRight(rtCall);
  Option.SetMultiplier("100");
  Option.SetLocalSymbol("AAPL  261218C00200000");
  Option.SetTradingClass("AAPL");
  Option.SetSecurityIDType("ISIN");
  Option.SetSecurityID("US0378331005");
  // Parameters that servers below 45, 68 and 70 would refuse.
  TQorOrder Identified = Smart("SMART", "NASDAQ");
  Identified.SetTradingClass("NMS");
  Identified.SetSecurityIDType("CUSIP");
  Identified.SetSecurityID("037833100");
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    TQorOrder Order;
    // Expected as "1" or "0" in the sixteenth field, right after the trading class.
    bool IncludeExpired;
    TFields Expected;
  };
  const TCase Cases[] = {
      {"SMART and its primary exchange apart at 176",
       176,
       Smart("SMART", "ISLAND"),
       false,
       {"9", "8", "12", "0", "AAPL", "STK", "", "0.00", "", "", "SMART", "ISLAND", "USD", "", "",
        "0", "", "", ""}},
      {"BEST and its primary exchange apart at 176",
       176,
       Smart("BEST", "ARCA"),
       false,
       {"9", "8", "12", "0", "AAPL", "STK", "", "0.00", "", "", "BEST", "ARCA", "USD", "", "", "0",
        "", "", ""}},
      {"a direct exchange at 176",
       176,
       Smart("ARCA", ""),
       true,
       {"9", "8", "12", "0", "AAPL", "STK", "", "0.00", "", "", "ARCA", "", "USD", "", "", "1", "",
        "", ""}},
      {"every contract field at 176",
       176,
       Option,
       true,
       {"9", "8", "12", "265598", "AAPL", "OPT", "20261218", "200.00", "CALL", "100", "SMART", "",
        "USD", "AAPL  261218C00200000", "AAPL", "1", "ISIN", "US0378331005", ""}},
      {"no trailing field at 175",
       175,
       Smart("SMART", "ISLAND"),
       false,
       {"9", "8", "12", "0", "AAPL", "STK", "", "0.00", "", "", "SMART", "ISLAND", "USD", "", "",
        "0", "", ""}},
      {"old-server parameters pass at 100",
       100,
       Identified,
       false,
       {"9", "8", "12", "0", "AAPL", "STK", "", "0.00", "", "", "SMART", "NASDAQ", "USD", "", "NMS",
        "0", "CUSIP", "037833100"}},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    // The order goes in by pointer because null has a meaning of its own, tested below.
    Session.Socket.GetInstrumentSpecs(12, &Case.Order, Case.IncludeExpired);
    EXPECT_EQ(Session.Sent(), Case.Expected) << Case.Name;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.Name;
  }
}

// A null order makes the call use the one given to SetDefOrder. Apart from the id, the message
// equals that of the first row above, where the same order is passed directly.
TEST(RequestAccountInstrumentSpecs, DefaultOrderWhenNoneIsGiven) {
  test::TConnected Session(176);
  Session.Socket.SetDefOrder(Smart("SMART", "ISLAND"));
  Session.Socket.GetInstrumentSpecs(4, nullptr, false);
  EXPECT_EQ(Session.Sent(), (TFields{"9", "8", "4", "0", "AAPL", "STK", "", "0.00", "", "", "SMART",
                                     "ISLAND", "USD", "", "", "0", "", "", ""}));
}

}  // namespace
}  // namespace qor
