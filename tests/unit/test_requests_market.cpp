// Market data requests field by field, at the server versions where fields
// appear, and their refusals. Each case runs over a real socket against the
// scripted peer, which reads the message the library sent.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "model/QorOrder.h"
#include "peer.h"

namespace qor {
namespace {

using test::TFields;

// Only four values are set, so the remaining contract fields go out at their defaults: contract id
// "0", strike "0.00", and empty text for the expiry and right. The expected messages below depend
// on those defaults as much as on the values set here.
TQorOrder Stock() {
  TQorOrder Order;
  Order.SetSymbol("AAPL");
  Order.SetSecurityType(stStock);
  Order.SetExchange("SMART");
  Order.SetCurrency("USD");
  return Order;
}

// What SentAfterProbe() returns when the request under test put no message of its own on the wire.
// Comparing with it turns "nothing was sent" into a positive check on a message that does arrive.
const TFields Probe{"49", "1"};

// The quote request of Stock() at a server version, with the given tail.
TFields QuoteFields(const TFields& Tail) {
  // The third field is the request id, fixed at 5, so each case that uses this helper has to make
  // its request with id 5.
  TFields Fields{"1", "11", "5",     "0", "AAPL", "STK", "", "0.00",
                 "",  "",   "SMART", "",  "USD",  "",    ""};
  Fields.insert(Fields.end(), Tail.begin(), Tail.end());
  return Fields;
}

// Table test: each row names a server version, a request and the complete message expected.
// Comparing whole messages means an extra, missing or shifted field fails the row, not just a
// wrong value.
TEST(RequestMarketData, FieldsByServerVersion) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorSocket&)> Request;
    TFields Expected;
  };
  // The requests take the order's address and the lambdas capture these locals by reference, so
  // the locals must stay alive until the loop at the end of the test has run.
  const TQorOrder Order = Stock();
  TQorOrder WithOptions = Stock();
  // Options are joined into one field as tag=value, each closed by a semicolon: these two give
  // "a=1;b=2;".
  WithOptions.AddMktDataOptions({"a", "1"});
  WithOptions.AddMktDataOptions({"b", "2"});
  TQorExMktDataSet VolumeAndRt;
  // A set becomes the members' tick numbers, each followed by a comma, here "100,233,". A list
  // passed as text goes out as it stands, so "221" gets no trailing comma.
  VolumeAndRt.Include(emdOptionVolume).Include(emdRTVolume);
  const TCase Cases[] = {
      {"empty set at 176", 176,
       [&](TQorSocket& S) { S.GetMarketData(5, &Order, TQorExMktDataSet()); },
       QuoteFields({"0", "", "0", "0", ""})},
      {"generic ticks from a set", 176,
       [&](TQorSocket& S) { S.GetMarketData(5, &Order, VolumeAndRt); },
       QuoteFields({"0", "100,233,", "0", "0", ""})},
      {"generic ticks as text", 176,
       [&](TQorSocket& S) { S.GetMarketData(5, &Order, std::string("221")); },
       QuoteFields({"0", "221", "0", "0", ""})},
      {"no regulatory snapshot below 114", 113,
       [&](TQorSocket& S) { S.GetMarketData(5, &Order, TQorExMktDataSet()); },
       QuoteFields({"0", "", "0", ""})},
      {"market-data options", 176,
       [&](TQorSocket& S) { S.GetMarketData(5, &WithOptions, TQorExMktDataSet()); },
       QuoteFields({"0", "", "0", "0", "a=1;b=2;"})},
      {"snapshot by fields, bad expiry dropped", 176,
       [](TQorSocket& S) {
         // "2024" is not accepted as an expiry, so that field goes out empty and the request is
         // still made. What marks the snapshot is the third tail field, "1" instead of "0".
         S.GetMarketSnapShot(5, "AAPL", "", "SMART", "2024", "USD", "", stStock, rtNone, 0);
       },
       QuoteFields({"0", "", "1", "0", ""})},
      {"default order when none is given", 176,
       [&](TQorSocket& S) {
         // The default order has to be set before the request, because a null order makes the
         // library fall back on it. The message is then the same as with &Order.
         S.SetDefOrder(Order);
         S.GetMarketData(5, nullptr, TQorExMktDataSet());
       },
       QuoteFields({"0", "", "0", "0", ""})},
      {"cancel", 176, [](TQorSocket& S) { S.CancelMarketData(5); }, {"2", "2", "5"}},
      {"market data type",
       176,
       [](TQorSocket& S) { S.RequestMarketDataType(mdtDelayed); },
       {"59", "1", "3"}},
  };
  for (const TCase& Case : Cases) {
    // A new session per row keeps state such as the default order set by one case from reaching
    // the next.
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    EXPECT_EQ(Session.Sent(), Case.Expected) << Case.Name;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.Name;
  }
}

// A bag inserts its legs after the contract fields: the count "2", then four fields per leg
// (contract id, ratio, action, exchange). The last four members of a leg are not part of this
// message, although the order message does carry them.
TEST(RequestMarketData, ComboLegsAndDeltaNeutral) {
  test::TConnected Session(176);
  TQorOrder Bag = Stock();
  Bag.SetSecurityType(stBag);
  Bag.AddComboLeg({11, qorBuy, 1, "SMART", locSamePos, 0, "", -1});
  Bag.AddComboLeg({12, qorSell, 2, "ISE", locSamePos, 0, "", -1});
  Bag.SetDeltaNeutralContractId(77);
  Bag.SetDeltaNeutralContractDelta(0.5);
  // NaN is sent as the text "NaN" and does not suppress the delta-neutral part, which reads "1",
  // "77", "0.50", "NaN". The flag "1" takes the place of the lone "0" seen when no such contract
  // is set.
  Bag.SetDeltaNeutralContractPrice(std::numeric_limits<double>::quiet_NaN());
  Session.Socket.GetMarketData(5, &Bag, TQorExMktDataSet());
  EXPECT_EQ(Session.Sent(),
            (TFields{"1",    "11",  "5", "0",  "AAPL", "BAG", "",  "0.00", "",      "",   "SMART",
                     "",     "USD", "",  "",   "2",    "11",  "1", "BUY",  "SMART", "12", "2",
                     "SELL", "ISE", "1", "77", "0.50", "NaN", "",  "0",    "0",     ""}));
}

// Two features have their own thresholds: smart depth needs server 146, and the primary exchange
// field exists from 149. The message at 146 is therefore one field shorter than at 176, with "USD"
// directly after "IDEALPRO".
TEST(RequestMarketDepth, FieldsAndSmartDepth) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    bool Smart;
    std::string PrimaryExchange;
    TFields Expected;
    // Empty means the request must succeed with Expected as its message. Otherwise this is the
    // exact error line, and Expected is not looked at.
    std::string Error;
  };
  const TCase Cases[] = {
      {"at 176",
       176,
       false,
       "",
       {"10", "5", "7", "0", "EUR", "CASH", "", "0.00", "", "", "IDEALPRO", "", "USD", "", "", "10",
        "0", ""},
       ""},
      {"smart depth from 146",
       146,
       true,
       "",
       {"10", "5", "7", "0", "EUR", "CASH", "", "0.00", "", "", "IDEALPRO", "USD", "", "", "10",
        "1", ""},
       ""},
      {"smart depth refused below 146",
       145,
       true,
       "",
       {},
       "error -1 503 The TWS is out of date and must be upgraded. SMART depth request not "
       "supported."},
      {"primary exchange refused below 149",
       148,
       false,
       "ARCA",
       {},
       "error -1 503 The TWS is out of date and must be upgraded. PrimaryExchange parameter not "
       "needed in GetMktDepth."},
      {"primary exchange from 149",
       149,
       false,
       "ARCA",
       {"10", "5", "7", "0", "EUR", "CASH", "", "0.00", "", "", "IDEALPRO", "ARCA", "USD", "", "",
        "10", "0", ""},
       ""},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    // Smart depth is a setting of the socket and not an argument of the request, so it must be set
    // first.
    Session.Socket.SetSmartDepthMarketData(Case.Smart);
    Session.Socket.GetMarketDepth(7, "EUR", "", "IDEALPRO", Case.PrimaryExchange, "", "USD", stCash,
                                  rtNone, 0, 10, "");
    if (Case.Error.empty()) {
      EXPECT_EQ(Session.Sent(), Case.Expected) << Case.Name;
    } else {
      // A refusal needs both checks: no request reached the peer, and exactly one error line was
      // reported.
      EXPECT_EQ(Session.SentAfterProbe(), Probe) << Case.Name;
      EXPECT_EQ(Session.Recorder.Lines(), std::vector<std::string>{Case.Error}) << Case.Name;
    }
  }
  // The cancel has to match the request: at 176 it ends with the smart depth flag, "1" here, while
  // at 145 that field does not exist and the message stops after the id.
  test::TConnected Smart(176);
  Smart.Socket.SetSmartDepthMarketData(true);
  Smart.Socket.CancelMarketDepth(7);
  EXPECT_EQ(Smart.Sent(), (TFields{"11", "1", "7", "1"}));
  test::TConnected Old(145);
  Old.Socket.CancelMarketDepth(7);
  EXPECT_EQ(Old.Sent(), (TFields{"11", "1", "7"}));
}

// Taking the request from an order adds what the other overload was given as loose arguments: the
// contract id 265598 replaces "0", and the options are joined to "x=y;". The 5 is the number of
// rows and lands where "10" stood above.
TEST(RequestMarketDepth, FromAnOrderJoinsItsOptions) {
  test::TConnected Session(176);
  TQorOrder Order = Stock();
  Order.SetContractId(265598);
  Order.AddMktDataOptions({"x", "y"});
  Session.Socket.GetMarketDepth(7, &Order, 5);
  EXPECT_EQ(Session.Sent(), (TFields{"10", "5", "7", "265598", "AAPL", "STK", "", "0.00", "", "",
                                     "SMART", "", "USD", "", "", "5", "0", "x=y;"}));
}

TEST(RequestTickByTick, FieldsAndRefusals) {
  TQorContract Contract;
  Contract.Symbol = "AAPL";
  Contract.Exchange = "SMART";
  Contract.Currency = "USD";
  Contract.IncludeExpired = true;  // never sent here
  // The security type is not set above, so "STK" here also pins the default of TQorContract.
  const TFields ContractFields{"0", "AAPL", "STK", "", "0.00", "", "", "SMART", "", "USD", "", ""};
  auto Expected = [&](const TFields& Tail) {
    TFields Fields{"97", "3"};
    Fields.insert(Fields.end(), ContractFields.begin(), ContractFields.end());
    Fields.insert(Fields.end(), Tail.begin(), Tail.end());
    return Fields;
  };
  {
    test::TConnected Session(176);
    Session.Socket.GetTickByTickData(3, Contract, tdBidAsk, 10, true);
    EXPECT_EQ(Session.Sent(), Expected({"BidAsk", "10", "1"}));
    Session.Socket.CancelTickByTickData(3);
    EXPECT_EQ(Session.Sent(), (TFields{"98", "3"}));
  }
  {
    // Server 139 takes the request but has no fields for the number of ticks and the ignore-size
    // flag. With 0 and false nothing is lost and the shorter message goes out; asking for 10 ticks
    // cannot be expressed, so that request is refused instead of being sent without the number.
    test::TConnected Session(139);
    Session.Socket.GetTickByTickData(3, Contract, tdLast, 0, false);
    EXPECT_EQ(Session.Sent(), Expected({"Last"}));
    Session.Socket.GetTickByTickData(3, Contract, tdLast, 10, false);
    EXPECT_EQ(Session.SentAfterProbe(), Probe);
    EXPECT_EQ(Session.Recorder.Lines(),
              std::vector<std::string>{
                  "error 3 503 The TWS is out of date and must be upgraded. ignoreSize and "
                  "numberOfTicks parameters not supported."});
  }
  {
    // Below the version that knows tick-by-tick data, the cancel is refused as well as the
    // request. Both errors carry the request's id 3, in the order of the calls.
    test::TConnected Session(136);
    Session.Socket.GetTickByTickData(3, Contract, tdLast, 0, false);
    Session.Socket.CancelTickByTickData(3);
    EXPECT_EQ(Session.SentAfterProbe(), Probe);
    EXPECT_EQ(Session.Recorder.Lines(),
              (std::vector<std::string>{"error 3 503 The TWS is out of date and must be upgraded. "
                                        "tick-by-tick data request not supported.",
                                        "error 3 503 The TWS is out of date and must be upgraded. "
                                        "cancel tick-by-tick data not supported."}));
  }
}

// Both calculations share the layout of contract fields followed by two numbers. The first number
// is the option price 5.25 when asking for volatility and the volatility 0.3 when asking for a
// price; the second is 198.5 in both.
TEST(RequestOptionCalculation, ImpliedVolatilityAndOptionPrice) {
  TQorOrder Option = Stock();
  Option.SetSecurityType(stOption);
  Option.SetExpiry("20261218");
  Option.SetStrike(200);
  Option.SetRight(rtCall);
  test::TConnected Session(176);
  Session.Socket.GetImpliedVolatility(8, Option, 5.25, 198.5);
  EXPECT_EQ(Session.Sent(), (TFields{"54", "2", "8", "0", "AAPL", "OPT", "20261218", "200.00",
                                     "CALL", "", "SMART", "", "USD", "", "", "5.25", "198.50"}));
  Session.Socket.GetOptionPrice(9, Option, 0.3, 198.5);
  EXPECT_EQ(Session.Sent(), (TFields{"55", "2", "9", "0", "AAPL", "OPT", "20261218", "200.00",
                                     "CALL", "", "SMART", "", "USD", "", "", "0.30", "198.50"}));
  Session.Socket.CancelImpliedVolatility(8);
  EXPECT_EQ(Session.Sent(), (TFields{"56", "1", "8"}));
  Session.Socket.CancelOptionPrice(9);
  EXPECT_EQ(Session.Sent(), (TFields{"57", "1", "9"}));
}

// Without a connection each call reports one error 504 and carries the id it was given, so a host
// can match the error to its request. RequestMarketDataType has no id and reports -1.
TEST(RequestMarketData, NotConnectedReportsTheRequestsId) {
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  const TQorOrder Order = Stock();
  Socket.GetMarketData(5, &Order, TQorExMktDataSet());
  Socket.GetMarketDepth(6, &Order, 5);
  Socket.CancelMarketData(7);
  Socket.RequestMarketDataType(mdtFrozen);
  Socket.GetImpliedVolatility(8, Order, 1, 1);
  EXPECT_EQ(Recorder.Lines(),
            (std::vector<std::string>{"error 5 504 Not connected / connection lost",
                                      "error 6 504 Not connected / connection lost",
                                      "error 7 504 Not connected / connection lost",
                                      "error -1 504 Not connected / connection lost",
                                      "error 8 504 Not connected / connection lost"}));
}

TEST(RequestMarketData, GenericTickListOfEveryMember) {
  TQorExMktDataSet All;
  // The loop casts each index to an enum member, which relies on the members being numbered from 0
  // without gaps and in step with GenericTickNumbers. A new member must extend both that table and
  // the text expected below.
  for (size_t Member = 0; Member < GenericTickNumbers.size(); ++Member)
    All.Include(static_cast<TQorExMktData>(Member));
  EXPECT_EQ(GenericTickList(All), "100,101,104,106,162,165,221,225,233,236,256,258,411,456,");
  EXPECT_EQ(GenericTickList(TQorExMktDataSet()), "");
}

}  // namespace
}  // namespace qor
