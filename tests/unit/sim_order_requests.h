// The order requests of the simulator's tests, written field by field as
// the client writes them at a server version: the order families' tests
// place orders with them, and the account tests fill positions with them.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "sim_link.h"

namespace qorsim::simtest {

// Turns a TOrderFields into the flat list of text fields of a place-order message, as it looks at
// a given server version. Limit, Market and Stop each start from the struct's defaults and set
// only what their order type needs; a test may change further fields before handing the result to
// PlaceOrder. A field is known only by its position, so the order of the statements in PlaceOrder
// is the format itself, and one field too many or too few shifts everything after it. MaxDouble
// and 2147483647 mark values nobody set, and the helpers turn them into text or into an empty
// field.
constexpr double MaxDouble = std::numeric_limits<double>::max();
// Kept as fixed text because the "%.10f" of ClientFloat would write this value as 309 digits
// before the point, not in this exponent form.
inline const std::string MaxDoubleText = "1.7976931348623157E308";
inline const std::string MaxIntText = "2147483647";

// A double as the client writes it: at least two decimals, at most ten.
inline std::string ClientFloat(double Value) {
  // The threshold lies a little below the largest double, so unset values are caught without an
  // exact comparison; infinity takes this branch too.
  if (Value >= 1.7e308) return MaxDoubleText;
  char Buffer[64];
  // Ten decimals are printed first, then trailing zeros are dropped until the point is third from
  // the end: 1.5 gives "1.5000000000" and then "1.50", 0.125 stays "0.125", and 100 ends as
  // "100.00".
  std::snprintf(Buffer, sizeof Buffer, "%.10f", Value);
  std::string Text = Buffer;
  while (Text.size() > 1 && Text.back() == '0' && Text[Text.size() - 3] != '.') Text.pop_back();
  return Text;
}

// For fields where an unset value travels as nothing at all. Zero counts as set and gives "0.00".
inline std::string FloatOrEmpty(double Value) { return Value >= 1.7e308 ? "" : ClientFloat(Value); }

struct TLegFields {
  std::string ConId;
  std::string Ratio;
  std::string Action;
  std::string Exchange;
};

using TPairs = std::vector<std::pair<std::string, std::string>>;

// An order as the client holds it, with the client's defaults.
struct TOrderFields {
  std::string ConId = "0";
  std::string Symbol = "IBM";
  std::string SecType = "STK";
  std::string Expiry;
  double Strike = 0;
  std::string Right;
  std::string Multiplier;
  std::string Exchange = "SMART";
  std::string PrimaryExchange = "NYSE";
  std::string Currency = "USD";
  std::string LocalSymbol;
  std::string TradingClass;
  std::string Action = "BUY";
  double Quantity = 100;
  std::string OrderType = "LMT";
  // Unset by default and sent as an empty field, whereas the AuxPrice default of 0 is sent as
  // "0.00".
  double Price = MaxDouble;
  double AuxPrice = 0;
  std::string Tif = "DAY";
  std::string OcaGroup;
  std::string Account;
  std::string OrderRef;
  bool Transmit = true;
  int32_t ParentId = 0;
  std::vector<TLegFields> Legs;
  std::vector<double> LegPrices;
  TPairs ComboRouting;
  std::string DnOrderType;  // the delta-neutral order type's wire text
  double ScalePriceIncrement = MaxDouble;
  std::string HedgeType;
  std::string HedgeParam;
  int32_t DnContractConId = 0;  // a delta-neutral contract when not 0
  std::string AlgoStrategy;
  TPairs AlgoParams;
  bool WhatIf = false;
  int32_t MinTradeQty = 2147483647;
  int32_t MinCompeteSize = 2147483647;
  double CompeteAgainstBestOffset = MaxDouble;  // infinite: up to mid
  double MidOffsetAtWhole = MaxDouble;
  double MidOffsetAtHalf = MaxDouble;
  std::string ReferenceExchangeId;
};

inline TOrderFields Limit(const std::string& Action, double Price,
                          const std::string& Symbol = "IBM") {
  TOrderFields O;
  O.Action = Action;
  O.Price = Price;
  O.Symbol = Symbol;
  return O;
}

// Price stays at MaxDouble, so the limit price field of a market order goes out empty.
inline TOrderFields Market(const std::string& Action, double Quantity,
                           const std::string& Symbol = "IBM") {
  TOrderFields O;
  O.Action = Action;
  O.OrderType = "MKT";
  O.Quantity = Quantity;
  O.Symbol = Symbol;
  return O;
}

// The trigger goes into AuxPrice. Price stays unset, so a stop at 95 has "" followed by "95.00" in
// the two price fields.
inline TOrderFields Stop(const std::string& Action, double StopPrice, const std::string& Symbol) {
  TOrderFields O;
  O.Action = Action;
  O.OrderType = "STP";
  O.AuxPrice = StopPrice;
  O.Symbol = Symbol;
  return O;
}

// The place-order message in the client's field order for the version.
inline TFieldList PlaceOrder(int32_t Sv, int32_t Id, const TOrderFields& O) {
  TFieldList F = {"3"};
  const auto Add = [&F](std::initializer_list<std::string> Fields) { F.insert(F.end(), Fields); };
  // The message's own version field exists only below 145: "27" up to 43 and "45" from 44 to 144.
  // From 145 on the order id directly follows the "3", so the id's index depends on Sv.
  if (Sv < 145) F.push_back(Sv < 44 ? "27" : "45");
  F.push_back(std::to_string(Id));
  if (Sv >= 46) F.push_back(O.ConId);
  Add({O.Symbol, O.SecType, O.Expiry, ClientFloat(O.Strike), O.Right, O.Multiplier, O.Exchange,
       O.PrimaryExchange, O.Currency, O.LocalSymbol});
  if (Sv >= 68) F.push_back(O.TradingClass);
  if (Sv >= 45) Add({"", ""});  // security id type and id
  F.push_back(O.Action);
  // Below 101 the quantity is a whole number, rounded rather than cut off: 100 is written "100"
  // there and "100.00" from 101 on.
  F.push_back(Sv >= 101 ? ClientFloat(O.Quantity)
                        : std::to_string(static_cast<int64_t>(std::nearbyint(O.Quantity))));
  F.push_back(O.OrderType);
  F.push_back(FloatOrEmpty(O.Price));
  F.push_back(FloatOrEmpty(O.AuxPrice));
  Add({O.Tif, O.OcaGroup, O.Account, "O", "0", O.OrderRef, O.Transmit ? "1" : "0",
       std::to_string(O.ParentId), "0", "0", "0", "0", "0", "0"});
  // Each list is preceded by its count, which is written even when it is 0. LegPrices has a count
  // of its own, independent of the number of legs.
  if (O.SecType == "BAG") {
    F.push_back(std::to_string(O.Legs.size()));
    for (const auto& Leg : O.Legs) {
      Add({Leg.ConId, Leg.Ratio, Leg.Action, Leg.Exchange, "0", "0", ""});
      if (Sv >= 51) F.push_back("-1");
    }
    // The leg prices come before the combo routing although their version is the higher one;
    // sorting these blocks by version would break the message.
    if (Sv >= 61) {
      F.push_back(std::to_string(O.LegPrices.size()));
      for (const double Price : O.LegPrices) F.push_back(FloatOrEmpty(Price));
    }
    if (Sv >= 57) {
      F.push_back(std::to_string(O.ComboRouting.size()));
      for (const auto& Entry : O.ComboRouting) Add({Entry.first, Entry.second});
    }
  }
  F.push_back("");
  F.push_back("0.00");        // discretionary amount
  Add({"", "", "", "", ""});  // good after, good till, FA group, method, percentage
  if (Sv < 177) F.push_back("");
  if (Sv >= 103) F.push_back("");  // model code
  Add({"0", ""});                  // short sale slot, designated location
  if (Sv >= 51) F.push_back("-1");
  Add({"1", "", "", "0", "", "", "0", "0", "", "0", "", "", "", "", "", "0", "", ""});
  F.push_back(O.DnOrderType);
  F.push_back("");  // delta-neutral aux price
  // Without an order type both blocks below vanish entirely. With one, they add four fields from
  // 58 and eight from 66.
  const bool DeltaNeutral = !O.DnOrderType.empty();
  if (Sv >= 58 && DeltaNeutral) Add({"0", "", "", ""});
  if (Sv >= 66 && DeltaNeutral) Add({"", "0", "0", ""});
  Add({"0", "", ""});  // continuous update, reference price, trail stop price
  if (Sv >= 62) F.push_back("");
  Add({"", ""});  // scale initial and subsequent level sizes
  F.push_back(FloatOrEmpty(O.ScalePriceIncrement));
  // Seven more fields follow only a real, positive increment. The upper bound is needed because
  // the unset MaxDouble is also greater than 0.
  if (Sv >= 60 && O.ScalePriceIncrement > 0 && O.ScalePriceIncrement < 1.7e308)
    Add({"", "", "", "0", "", "", "0"});
  if (Sv >= 69) Add({"", "", ""});
  if (Sv >= 54) {
    F.push_back(O.HedgeType);
    if (!O.HedgeType.empty()) F.push_back(O.HedgeParam);
  }
  if (Sv >= 56) F.push_back("0");
  if (Sv >= 39) Add({"", ""});
  if (Sv >= 44) F.push_back("0");
  if (Sv >= 40) {
    // The leading "1" or "0" says whether the contract's three fields follow.
    if (O.DnContractConId != 0)
      Add({"1", std::to_string(O.DnContractConId), "0.50", "101.25"});
    else
      F.push_back("0");
  }
  if (Sv >= 41) {
    F.push_back(O.AlgoStrategy);
    // With no strategy even the parameter count is left out; it is not sent as "0".
    if (!O.AlgoStrategy.empty()) {
      F.push_back(std::to_string(O.AlgoParams.size()));
      for (const auto& Entry : O.AlgoParams) Add({Entry.first, Entry.second});
    }
  }
  if (Sv >= 71) F.push_back("");
  F.push_back(O.WhatIf ? "1" : "0");
  if (Sv >= 70) F.push_back("");
  if (Sv >= 73) F.push_back("0");
  if (Sv >= 76) Add({"0", "0"});
  if (Sv >= 102 && O.OrderType == "PEG BENCH")
    Add({"12345", "1", "0.05", "1.25", O.ReferenceExchangeId});
  if (Sv >= 102)
    Add({"0", "", MaxDoubleText, MaxDoubleText, MaxDoubleText, MaxDoubleText, "0.00", MaxIntText});
  if (Sv >= 105) F.push_back("");
  if (Sv >= 106) Add({"", ""});
  if (Sv >= 111) F.push_back("");
  if (Sv >= 138) Add({"", ""});
  if (Sv >= 139) Add({"", ""});
  if (Sv >= 141) F.push_back("0");
  if (Sv >= 145) F.push_back("0");
  if (Sv >= 148) F.push_back("0");
  if (Sv >= 151) F.push_back("");
  if (Sv >= 158) F.push_back("");
  if (Sv >= 160) F.push_back("");
  if (Sv >= 162) F.push_back("0");
  if (Sv >= 166) F.push_back("");
  if (Sv >= 169) F.push_back("");
  if (Sv >= 170) {
    // The integer counterpart of FloatOrEmpty: the largest int32 means unset and becomes an empty
    // field.
    const auto IntOrEmpty = [](int32_t Value) {
      return Value == 2147483647 ? std::string() : std::to_string(Value);
    };
    // Only this comparison ignores case; the exchange field above was written as given. The cast
    // to unsigned char matters because toupper is undefined for negative char values.
    std::string Upper = O.Exchange;
    for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    if (Upper == "IBKRATS") F.push_back(IntOrEmpty(O.MinTradeQty));
    const bool PegBest = O.OrderType == "PEG BEST";
    if (PegBest) {
      F.push_back(IntOrEmpty(O.MinCompeteSize));
      F.push_back(
          std::isinf(O.CompeteAgainstBestOffset) ? "" : FloatOrEmpty(O.CompeteAgainstBestOffset));
    }
    // A PEG BEST order with an infinite offset sends four fields here: size, empty offset and both
    // mid offsets. With an offset of 0.02 it sends two, the size and "0.02". The default MaxDouble
    // is not infinite, so it gives an empty offset and no mid offsets.
    if ((PegBest && std::isinf(O.CompeteAgainstBestOffset)) || O.OrderType == "PEG MID")
      Add({FloatOrEmpty(O.MidOffsetAtWhole), FloatOrEmpty(O.MidOffsetAtHalf)});
  }
  if (Sv >= 183) F.push_back("");
  if (Sv >= 184) F.push_back("0");
  // These two fields exist for versions 187 to 189 only. At 189 they are followed by the "0"
  // below, while 190 has just that "0".
  if (Sv >= 187 && Sv <= 189) Add({"", MaxIntText});
  if (Sv >= 189) F.push_back("0");
  if (Sv >= 192) F.push_back(MaxIntText);
  if (Sv >= 199) F.push_back("0");
  return F;
}

}  // namespace qorsim::simtest
