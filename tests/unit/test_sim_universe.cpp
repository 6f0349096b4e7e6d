// One universe: every request that names an instrument knows the same
// instruments. An instrument the simulator does not know gets error 200
// under the request's id and nothing else, whatever the request; one it
// knows, of every kind, is served by every request that can carry it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/universe.h"
#include "sim_order_requests.h"

namespace qorsim {
namespace {

using namespace simtest;

constexpr int32_t Sv = 199;
constexpr const char* MondayClose = "20261214 21:00:00 UTC";

// An instrument as a request names it.
struct TNamed {
  const char* Name = "";
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string Expiry;
  double Strike = 0;
  std::string Right;
  std::string Multiplier;
  std::string Exchange = "SMART";
  std::string PrimaryExchange;
  std::string Currency = "USD";
  std::string LocalSymbol;
  std::vector<int64_t> Legs;  // of a combo
};

// Contract id to trading class, as every request here writes them.
TFieldList With(TFieldList F, const TNamed& N) {
  F.insert(F.end(),
           {std::to_string(N.ConId), N.Symbol, N.SecType, N.Expiry, ClientFloat(N.Strike), N.Right,
            N.Multiplier, N.Exchange, N.PrimaryExchange, N.Currency, N.LocalSymbol, ""});
  return F;
}

void AddLegs(TFieldList& F, const TNamed& N) {
  if (N.SecType != "BAG") return;
  F.push_back(std::to_string(N.Legs.size()));
  for (const int64_t Leg : N.Legs) F.insert(F.end(), {std::to_string(Leg), "1", "BUY", "SMART"});
}

TOrderFields OrderOf(const TNamed& N, bool WhatIf) {
  TOrderFields O = Limit("BUY", 1);  // far below every price: it rests
  O.ConId = std::to_string(N.ConId);
  O.Symbol = N.Symbol;
  O.SecType = N.SecType;
  O.Expiry = N.Expiry;
  O.Strike = N.Strike;
  O.Right = N.Right;
  O.Multiplier = N.Multiplier;
  O.Exchange = N.Exchange;
  O.PrimaryExchange = N.PrimaryExchange;
  O.Currency = N.Currency;
  O.LocalSymbol = N.LocalSymbol;
  for (const int64_t Leg : N.Legs) O.Legs.push_back({std::to_string(Leg), "1", "BUY", "SMART"});
  O.WhatIf = WhatIf;
  return O;
}

// A request kind: how it names an instrument under an id, and which names
// it can carry whole.
struct TKind {
  const char* Name;
  bool Combos;
  std::function<TFieldList(int32_t Id, const TNamed& N)> Make;
  bool (*Carries)(const TNamed& N) = [](const TNamed&) { return true; };
};

// Requests that name an instrument by symbol, type and currency alone.
bool NoDerivativeTerms(const TNamed& N) { return N.Expiry.empty() && N.Strike == 0; }

std::vector<TKind> Kinds() {
  return {
      {"market data", true,
       [](int32_t Id, const TNamed& N) {
         TFieldList F = With({"1", "11", std::to_string(Id)}, N);
         AddLegs(F, N);
         F.insert(F.end(), {"0", "", "0", "0", ""});
         return F;
       }},
      {"depth", false,
       [](int32_t Id, const TNamed& N) {
         TFieldList F = With({"10", "5", std::to_string(Id)}, N);
         F.insert(F.end(), {"5", "0", ""});
         return F;
       }},
      {"tick-by-tick", false,
       [](int32_t Id, const TNamed& N) {
         TFieldList F = With({"97", std::to_string(Id)}, N);
         F.insert(F.end(), {"Last", "0", "0"});
         return F;
       }},
      {"historical bars", true,
       [](int32_t Id, const TNamed& N) {
         TFieldList F = With({"20", std::to_string(Id)}, N);
         F.insert(F.end(), {"0", MondayClose, "1 hour", "1 D", "1", "TRADES", "1"});
         AddLegs(F, N);
         F.insert(F.end(), {"0", ""});
         return F;
       }},
      {"real-time bars", false,
       [](int32_t Id, const TNamed& N) {
         TFieldList F = With({"50", "3", std::to_string(Id)}, N);
         F.insert(F.end(), {"5", "TRADES", "0", ""});
         return F;
       }},
      {"historical ticks", false,
       [](int32_t Id, const TNamed& N) {
         TFieldList F = With({"96", std::to_string(Id)}, N);
         F.insert(F.end(), {"0", "", MondayClose, "10", "TRADES", "1", "0", ""});
         return F;
       }},
      {"head timestamp", false,
       [](int32_t Id, const TNamed& N) {
         TFieldList F = With({"87", std::to_string(Id)}, N);
         F.insert(F.end(), {"0", "1", "TRADES", "1"});
         return F;
       }},
      {"histogram", false,
       [](int32_t Id, const TNamed& N) {
         TFieldList F = With({"88", std::to_string(Id)}, N);
         F.insert(F.end(), {"0", "1", "3 days"});
         return F;
       }},
      {"contract details", false,
       [](int32_t Id, const TNamed& N) {
         // The include-expired flag, the security id type and id, the issuer.
         TFieldList F = With({"9", "8", std::to_string(Id)}, N);
         F.insert(F.end(), {"0", "", "", ""});
         return F;
       }},
      // The underlying by symbol, type or contract id: no currency.
      {"option parameters", false,
       [](int32_t Id, const TNamed& N) {
         return TFieldList{"78", std::to_string(Id), N.Symbol,
                           "",   N.SecType,          std::to_string(N.ConId)};
       },
       [](const TNamed& N) {
         return NoDerivativeTerms(N) && N.LocalSymbol.empty() && N.Currency == "USD";
       }},
      {"fundamentals", false,
       [](int32_t Id, const TNamed& N) {
         return TFieldList{"52",       "2",           std::to_string(Id), std::to_string(N.ConId),
                           N.Symbol,   N.SecType,     N.Exchange,         N.PrimaryExchange,
                           N.Currency, N.LocalSymbol, "ReportSnapshot",   ""};
       },
       NoDerivativeTerms},
      {"place order", true,
       [](int32_t Id, const TNamed& N) { return PlaceOrder(Sv, Id, OrderOf(N, false)); }},
      {"what-if order", true,
       [](int32_t Id, const TNamed& N) { return PlaceOrder(Sv, Id, OrderOf(N, true)); }},
  };
}

const TInstrument& Listed(const std::string& Symbol, const std::string& SecType) {
  for (const TInstrument& I : Universe(1))
    if (I.Symbol == Symbol && I.SecType == SecType) return I;
  ADD_FAILURE() << Symbol << " " << SecType << " is not in the table";
  return Universe(1).front();
}

TNamed Named(const char* Name, const std::string& Symbol, const std::string& SecType,
             const std::string& Exchange = "SMART") {
  TNamed N;
  N.Name = Name;
  N.Symbol = Symbol;
  N.SecType = SecType;
  N.Exchange = Exchange;
  return N;
}

TNamed ById(const char* Name, int64_t ConId) {
  TNamed N = Named(Name, "", "", "");
  N.ConId = ConId;
  N.Currency = "";
  return N;
}

TNamed Option(const char* Name, double Strike) {
  TNamed N = Named(Name, "IBM", "OPT");
  N.Expiry = "20270618";
  N.Strike = Strike;
  N.Right = "C";
  N.Multiplier = "100";
  return N;
}

// One of each kind the workstation lists, named the ways clients name them.
std::vector<TNamed> KnownInstruments() {
  std::vector<TNamed> Known;
  Known.push_back(Named("stock", "IBM", "STK"));
  Known.push_back(Named("stock on its listing", "AAPL", "STK", "ISLAND"));
  Known.back().PrimaryExchange = "ISLAND";
  Known.push_back(Named("future by local symbol", "", "FUT", "CME"));
  Known.back().LocalSymbol = "ESH7";
  Known.push_back(Named("future by contract month", "ES", "FUT", "CME"));
  Known.back().Expiry = "202703";
  Known.push_back(Option("option of the chain", MiddleOption(1, "20270618", "C").Strike));
  Known.push_back(Named("index", "SPX", "IND", "CBOE"));
  Known.push_back(Named("currency pair", "EUR", "CASH", "IDEALPRO"));
  Known.push_back(Named("crypto", "BTC", "CRYPTO", "PAXOS"));
  Known.push_back(ById("bond by contract id", Listed("IBM", "BOND").ConId));
  Known.push_back(ById("stock by contract id", Listed("MSFT", "STK").ConId));
  Known.push_back(Named("combo of known legs", "IBM", "BAG"));
  Known.back().Legs = {Listed("IBM", "STK").ConId, Listed("AAPL", "STK").ConId};
  return Known;
}

std::vector<TNamed> UnknownInstruments() {
  std::vector<TNamed> Unknown;
  Unknown.push_back(Named("no such symbol", "NOSUCHXYZ", "STK"));
  Unknown.push_back(Named("known symbol, other currency", "IBM", "STK"));
  Unknown.back().Currency = "JPY";
  Unknown.push_back(Option("strike off the chain", 7.5));
  Unknown.push_back(Named("expired future", "", "FUT", "CME"));
  Unknown.back().LocalSymbol = "ESH6";
  Unknown.push_back(ById("contract id of nothing", 999));
  Unknown.back().Currency = "USD";
  Unknown.push_back(Named("combo with an unknown leg", "IBM", "BAG"));
  Unknown.back().Legs = {Listed("IBM", "STK").ConId, 999};
  return Unknown;
}

bool Fits(const TKind& Kind, const TNamed& N) {
  return (Kind.Combos || N.SecType != "BAG") && Kind.Carries(N);
}

TEST(SimUniverse, UnknownInstrumentIsErrorTwoHundredAndNothingElse) {
  TSimLink Link;
  Link.Options().NoLimits = true;  // history pacing would refuse the repeats
  ASSERT_TRUE(Link.Open(Sv, NoSteps));
  const TNamed Ibm = KnownInstruments().front();
  int32_t Id = 100;
  for (const TKind& Kind : Kinds())
    for (const TNamed& N : UnknownInstruments()) {
      if (!Fits(Kind, N)) continue;
      SCOPED_TRACE(std::string(Kind.Name) + ", " + N.Name);
      ++Id;
      const TError E = ReadError(Sv, Only(Link.Ask(Kind.Make(Id, N))));
      EXPECT_EQ(E.Id, Id);
      EXPECT_EQ(E.Code, 200);
      EXPECT_EQ(E.Text, "No security definition has been found for the request");
      // Nothing started under the id: a known instrument may take it.
      const bool Order = Kind.Make(Id, N).front() == "3";
      if (Order) continue;  // an order id is spent either way
      for (const TFieldList& M : Link.Ask(Kind.Make(Id, Ibm)))
        EXPECT_NE(IdOf(M), 4) << "error " << M.at(3) << " for the same id";
    }
  // No order was kept.
  EXPECT_EQ(Link.Ask({"5", "1"}), (TMessages{{"53", "1"}}));
}

TEST(SimUniverse, EveryKindOfInstrumentIsKnownToEveryRequest) {
  TSimLink Link;
  Link.Options().NoLimits = true;
  ASSERT_TRUE(Link.Open(Sv, NoSteps));
  int32_t Id = 100;
  for (const TKind& Kind : Kinds())
    for (const TNamed& N : KnownInstruments()) {
      if (!Fits(Kind, N)) continue;
      SCOPED_TRACE(std::string(Kind.Name) + ", " + N.Name);
      const auto Got = Link.Ask(Kind.Make(++Id, N));
      if (Got.empty()) {
        // A stream whose first message comes with a later step: it runs,
        // so the same id again is a duplicate.
        EXPECT_EQ(ReadError(Sv, Only(Link.Ask(Kind.Make(Id, N)))).Code, 322);
        continue;
      }
      for (const TFieldList& M : Got) {
        if (IdOf(M) == 4) {
          EXPECT_NE(ReadError(Sv, M).Code, 200);
        }
      }
    }
}

// Contract details, quotes and orders of one instrument agree on what it is.
TEST(SimUniverse, KnownByEveryNameItHas) {
  for (const TNamed& N : KnownInstruments()) {
    if (N.SecType == "BAG") continue;
    SCOPED_TRACE(N.Name);
    TContract C;
    C.ConId = N.ConId;
    C.Symbol = N.Symbol;
    C.SecType = N.SecType;
    C.Expiry = N.Expiry;
    C.Strike = N.Strike;
    C.Right = N.Right;
    C.Multiplier = N.Multiplier;
    C.Exchange = N.Exchange;
    C.PrimaryExchange = N.PrimaryExchange;
    C.Currency = N.Currency;
    C.LocalSymbol = N.LocalSymbol;
    const TInstrument* I = FindInstrument(1, C);
    ASSERT_NE(I, nullptr);
    // Its contract id names it alone.
    TContract ById;
    ById.ConId = I->ConId;
    EXPECT_EQ(FindInstrument(1, ById), I);
    EXPECT_EQ(InstrumentById(1, I->ConId), I);
  }
}

}  // namespace
}  // namespace qorsim
