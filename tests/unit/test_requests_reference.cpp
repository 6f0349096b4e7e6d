// Reference data requests field by field at the server versions where they
// begin, their refusals just below and the not-connected guard. Each case
// runs over a real socket against the scripted peer, which reads the message
// the library sent. Servers below version 100 cannot be negotiated, so the
// fundamental data refusal (below 40) and its fields that appear at 68 and
// 70 are only seen from the side where they are always present.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "model/QorOrder.h"
#include "peer.h"

namespace qor {
namespace {

using test::TFields;
using TLines = std::vector<std::string>;

// What the refusal cases expect back from SentAfterProbe. No request in the refusal table starts
// with 49, so the fields of a refused request that still went out could not pass for these two.
const TFields Probe{"49", "1"};

// The text values differ from one another, such as AAPL and AAPL.L, so two swapped fields would
// change the list the peer reads. The strike has no place in that list, and sending it would break
// the comparison.
TQorOrder Apple() {
  TQorOrder Order;
  Order.SetContractId(265598);
  Order.SetSymbol("AAPL");
  Order.SetSecurityType(stStock);
  Order.SetExchange("SMART");
  Order.SetPrimaryExchange("NASDAQ");
  Order.SetCurrency("USD");
  Order.SetLocalSymbol("AAPL.L");
  Order.SetStrike(185);  // not part of the fundamental data request
  return Order;
}

TEST(RequestsReference, FieldsAtTheFirstServerVersionOfEach) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    // Takes the socket as an argument because the table is built before any session exists; the
    // loop passes in the socket of the session it has just opened.
    std::function<void(TQorSocket&)> Request;
    TFields Expected;
  };
  // Apart from the two fundamental data rows and the future at 199, each version is one above its
  // partner in the refusal table, for example 126 here and 125 there for the market rule. Move
  // both together.
  const TCase Cases[] = {
      {"option chain parameters",
       104,
       [](TQorSocket& S) { S.RequestSecDefOptParams(3, "AAPL", "", stStock, 265598); },
       {"78", "3", "AAPL", "", "STK", "265598"}},
      {"option chain parameters of a future",
       199,
       [](TQorSocket& S) { S.RequestSecDefOptParams(4, "ES", "CME", stFuture, 11004968); },
       {"78", "4", "ES", "CME", "FUT", "11004968"}},
      {"fundamental data",
       100,
       [](TQorSocket& S) { S.GetFundamentalData(8, Apple(), "ReportsFinSummary"); },
       {"52", "2", "8", "265598", "AAPL", "STK", "SMART", "NASDAQ", "USD", "AAPL.L",
        "ReportsFinSummary", ""}},
      {"cancel fundamental data",
       100,
       [](TQorSocket& S) { S.CancelFundamentalData(8); },
       {"53", "1", "8"}},
      {"matching symbols",
       108,
       [](TQorSocket& S) { S.RequestMatchingSymbols(4, "AP"); },
       {"81", "4", "AP"}},
      {"depth exchanges", 112, [](TQorSocket& S) { S.RequestMktDepthExchanges(); }, {"82"}},
      {"smart components",
       114,
       [](TQorSocket& S) { S.RequestSmartComponents(5, "a6"); },
       {"83", "5", "a6"}},
      {"soft dollar tiers", 106, [](TQorSocket& S) { S.RequestSoftDollarTiers(6); }, {"79", "6"}},
      {"market rule", 126, [](TQorSocket& S) { S.RequestMarketRule(26); }, {"91", "26"}},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    // The whole list is compared, so a missing, extra or reordered field fails, empty ones
    // included: fundamental data must end with an empty field after the report name.
    EXPECT_EQ(Session.Sent(), Case.Expected) << Case.Name;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.Name;
  }
}

TEST(RequestsReference, RefusedJustBelowTheirServerVersion) {
  // Refusals come under id -1 even when the request has an id: matching symbols with id 4 is
  // refused under -1, yet reports under 4 when not connected. The rows append their own text,
  // whose leading spaces count.
  const std::string Outdated = "error -1 503 The TWS is out of date and must be upgraded.";
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorSocket&)> Request;
    std::string Error;
  };
  const TCase Cases[] = {
      {"option chain parameters", 103,
       [](TQorSocket& S) { S.RequestSecDefOptParams(3, "AAPL", "", stStock, 265598); },
       Outdated + " Orders with security definiton option requests not supported."},
      {"matching symbols", 107, [](TQorSocket& S) { S.RequestMatchingSymbols(4, "AP"); },
       Outdated + "  It does not support matching symbols requests."},
      {"depth exchanges", 111, [](TQorSocket& S) { S.RequestMktDepthExchanges(); },
       Outdated + "  It does not support market depth exchanges requests."},
      {"smart components", 113, [](TQorSocket& S) { S.RequestSmartComponents(5, "a6"); },
       Outdated + "  It does not support smart components request."},
      {"soft dollar tiers", 105, [](TQorSocket& S) { S.RequestSoftDollarTiers(6); },
       Outdated + " SoftDollarTiers requests not supported."},
      {"market rule", 125, [](TQorSocket& S) { S.RequestMarketRule(26); },
       Outdated + "  It does not support market rule requests."},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    EXPECT_EQ(Session.SentAfterProbe(), Probe) << Case.Name;
    // A list of one line, so a second report fails as well as a wrong one.
    EXPECT_EQ(Session.Recorder.Lines(), TLines{Case.Error}) << Case.Name;
  }
}

TEST(RequestsReference, NotConnectedReportsUnderTheGuardId) {
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.RequestSecDefOptParams(3, "AAPL", "", stStock, 265598);
  Socket.GetFundamentalData(8, Apple(), "ReportsFinSummary");
  Socket.CancelFundamentalData(9);
  Socket.RequestMatchingSymbols(4, "AP");
  Socket.RequestMktDepthExchanges();
  Socket.RequestSmartComponents(5, "a6");
  Socket.RequestSoftDollarTiers(6);
  Socket.RequestMarketRule(26);
  TLines Expected;
  // The ids follow the order of the calls above. Option chain parameters and soft dollar tiers
  // report -1 although they were given 3 and 6, while the market rule reports its rule number, 26.
  for (const int Id : {-1, 8, 9, 4, -1, 5, -1, 26})
    Expected.push_back("error " + std::to_string(Id) + " 504 Not connected / connection lost");
  EXPECT_EQ(Recorder.Lines(), Expected);
}

}  // namespace
}  // namespace qor
