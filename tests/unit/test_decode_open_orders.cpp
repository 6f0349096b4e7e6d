// Open orders, what-if answers and completed orders: their layouts at the
// message and server versions where fields appear or go, and how they enter
// the order book, the verified orders and the order id counter.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::Fields;
using test::Frame;

// The client id the replay sessions take. The rows below send client 9, so by default an order
// belongs to another client and is marked external.
constexpr int32_t OwnClient = 3;
// Doubles as "no upper bound" in a gate and as the version a completed order is laid out with,
// which is why OnWire has to treat it specially.
constexpr int32_t NoLimit = std::numeric_limits<int32_t>::max();

// ---------------------------------------------------------------- values as text

std::string Show(const std::string& Value) { return Value; }
// The unset marker is compared before formatting, so it shows as a word. Other values print with
// 17 digits, which is why a delta sent as "0.4" is expected as "0.40000000000000002".
std::string Show(double Value) {
  if (Value == UnsetDouble) return "unset";
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}
// Unset prints as the same word as for doubles, so the tables can use "unset" without regard to
// the field's type.
std::string Show(int32_t Value) { return Value == UnsetInteger ? "unset" : std::to_string(Value); }
std::string Show(int64_t Value) { return std::to_string(Value); }
std::string Show(bool Value) { return Value ? "true" : "false"; }
// Without this overload a char would be shown as a number: 'C' would be converted to int and give
// "67".
std::string Show(char Value) { return std::string(1, Value); }
// Restricted to enums, so plain numbers, text and flags go to the overloads above and an enum
// shows its name instead of its value.
template <typename TEnum>
requires std::is_enum_v<TEnum> std::string Show(TEnum Value) { return EnumName(Value); }

using TProbe = std::function<std::string(const TQorOrder&)>;

// T is taken from the getter's return type and picks the Show overload. Those overloads must stand
// above this template, since for plain types such as double a later one would not be found.
template <typename T>
TProbe Get(T (TQorOrder::*Getter)() const) {
  return [Getter](const TQorOrder& Order) { return Show((Order.*Getter)()); };
}

// Like Get, but for a data member of the query result, which holds the answer part of the message.
template <typename T>
TProbe Query(T TQorOrderQueryResult::*Member) {
  return [Member](const TQorOrder& Order) { return Show(Order.GetQueryResult().*Member); };
}

// Reads the first allocation. Build also runs the probes on a new order, so an empty list has to
// give a text, "none", instead of being indexed.
template <typename T>
TProbe Allocation(T TQorOrderAllocations::*Member) {
  return [Member](const TQorOrder& Order) {
    const TQorOrderQueryResult Result = Order.GetQueryResult();
    return Result.OrderAllocations.empty() ? std::string("none")
                                           : Show(Result.OrderAllocations[0].*Member);
  };
}

std::string AllocationsCount(const TQorOrder& Order) {
  return std::to_string(Order.GetQueryResult().OrderAllocations.size());
}

// Reads the first leg. Below version 29 no legs are sent and the probe still runs, on the decoded
// order and on a new one, so GetComboLegs(0) has to give comparable values there as well.
template <typename T>
TProbe Leg(T TQorComboLeg::*Member) {
  return [Member](const TQorOrder& Order) { return Show(Order.GetComboLegs(0).*Member); };
}

// ---------------------------------------------------------------- the layouts

// What a field needs besides versions to be on the wire.
enum class TNeeds {
  Nothing,
  DeltaNeutralOrder,     // the delta-neutral order type names an order type
  ScaleIncrement,        // the scale price increment is above 0 and set
  HedgeType,             // the hedge type is not empty
  DeltaNeutralContract,  // the delta-neutral contract flag is true
  AlgoStrategy,          // the algorithm strategy is not empty
  PegBench,              // the order type is "PEG BENCH"
  Conditions,            // the condition count is above 0
};

// Lower bounds are inclusive and upper bounds exclusive: BelowServer 145 means sent at 144 and
// gone at 145. The defaults hold for every version in these tests, so an empty gate is a field
// that is always sent.
struct TGate {
  int32_t MinVersion = 0;
  int32_t BelowVersion = NoLimit;
  int32_t MinServer = 0;
  int32_t BelowServer = NoLimit;
  int32_t OrAtServer = -1;  // on the wire at exactly this server version, whatever the version
  // Judged from the values in the same layout, so changing one field with an override can take
  // others off the wire.
  TNeeds Needs = TNeeds::Nothing;
};

// One field of the golden open order: its place in the message (the version
// field is 1; a list's entries share the place of its count), what is sent,
// and what the decoded order then shows.
struct TRow {
  // Not unique: a list's entries repeat the place of their count, and place 83 has one row for
  // each side of version 20. Lookups and overrides by place take the first match.
  int32_t Num;
  // A name may stand at two places. TrailStopPrice is sent at 75 and, from server version 102,
  // again at 145, and the later value counts.
  std::string Name;  // what Probe shows; empty: the field is not kept
  std::string Wire;
  TGate Gate;
  TProbe Probe;
  std::string Expected;  // Probe's text when the field was sent
  // Filled in for the outside-RTH figures and the suggested size, where the expected text is fixed
  // as "unset" instead of being read from a new order.
  std::string Absent;    // Probe's text when it was not; empty: the new order's value
};

// The order of the rows is the order on the wire, so a row put in the wrong place shifts the
// fields behind it. Some values change on the way in: the second leg price and the maintenance
// margin change outside RTH are sent as "0" and expected as "unset". A nameless row is sent but
// not checked; place 99, for instance, is the flag that decides whether 100 to 102 follow. The
// vector is built anew for each call, so callers may move rows out of it.
std::vector<TRow> OpenOrderRows() {
  // clang-format off
  return {
      {1, "", "(version)", {.BelowServer = 145}, nullptr, "", ""},
      {2, "TempId", "41", {}, Get(&TQorOrder::TempId), "41", ""},
      {3, "ContractId", "265598", {}, Get(&TQorOrder::ContractId), "265598", ""},
      {4, "Symbol", "AAPL", {}, Get(&TQorOrder::Symbol), "AAPL", ""},
      {5, "SecurityType", "OPT", {}, Get(&TQorOrder::SecurityType), "stOption", ""},
      {6, "Expiry", "202406", {}, Get(&TQorOrder::Expiry), "202406", ""},
      {7, "Strike", "185.5", {}, Get(&TQorOrder::Strike), "185.5", ""},
      {8, "Right", "C", {}, Get(&TQorOrder::Right), "rtCall", ""},
      {9, "Multiplier", "100", {.MinVersion = 32}, Get(&TQorOrder::Multiplier), "100", ""},
      {10, "Exchange", "SMART", {}, Get(&TQorOrder::Exchange), "SMART", ""},
      {11, "Currency", "USD", {}, Get(&TQorOrder::Currency), "USD", ""},
      {12, "LocalSymbol", "AAPL C185", {}, Get(&TQorOrder::LocalSymbol), "AAPL C185", ""},
      {13, "TradingClass", "AAPL1", {.MinVersion = 32}, Get(&TQorOrder::TradingClass), "AAPL1", ""},
      {14, "Action", "SELL", {}, Get(&TQorOrder::Action), "qorSell", ""},
      {15, "Quantity", "300", {}, Get(&TQorOrder::Quantity), "300", ""},
      {16, "OrderType", "PEG BENCH", {}, Get(&TQorOrder::OrderType), "otPegBench", ""},
      {17, "Price", "12.25", {}, Get(&TQorOrder::Price), "12.25", ""},
      {18, "AuxPrice", "1.5", {}, Get(&TQorOrder::AuxPrice), "1.5", ""},
      {19, "TimeInForce", "GTC", {}, Get(&TQorOrder::TimeInForce), "tifGTC", ""},
      {20, "OCAGroup", "oca1", {}, Get(&TQorOrder::OCAGroup), "oca1", ""},
      {21, "Account", "DU123", {}, Get(&TQorOrder::Account), "DU123", ""},
      {22, "OpenClose", "C", {}, Get(&TQorOrder::OpenClose), "C", ""},
      {23, "OrderOrigin", "1", {}, Get(&TQorOrder::OrderOrigin), "orFirm", ""},
      {24, "OrderRef", "ref-7", {}, Get(&TQorOrder::OrderRef), "ref-7", ""},
      {25, "ClientId", "9", {}, Get(&TQorOrder::ClientId), "9", ""},
      {26, "PermId", "1234567890123", {}, Get(&TQorOrder::PermId), "1234567890123", ""},
      {27, "ExtendedHours", "1", {}, Get(&TQorOrder::ExtendedHours), "true", ""},
      {28, "Hidden", "1", {}, Get(&TQorOrder::Hidden), "true", ""},
      {29, "DiscretAmount", "0.75", {}, Get(&TQorOrder::DiscretAmount), "0.75", ""},
      {30, "GoodAfterTime", "20240101 09:30:00", {},
       Get(&TQorOrder::GoodAfterTime), "20240101 09:30:00", ""},
      {31, "", "x31", {}, nullptr, "", ""},
      {32, "FAdvGroup", "grp", {}, Get(&TQorOrder::FAdvGroup), "grp", ""},
      {33, "FAdvMethod", "EqualQuantity", {}, Get(&TQorOrder::FAdvMethod), "EqualQuantity", ""},
      {34, "FAdvPercentage", "25", {}, Get(&TQorOrder::FAdvPercentage), "25", ""},
      {35, "", "x35", {.BelowServer = 177}, nullptr, "", ""},
      {36, "ModelCode", "model-A", {.MinServer = 103}, Get(&TQorOrder::ModelCode), "model-A", ""},
      {37, "GoodTillDate", "20241231 16:00:00", {},
       Get(&TQorOrder::GoodTillDate), "20241231 16:00:00", ""},
      {38, "Rule80A", "A", {}, Get(&TQorOrder::Rule80A), "r80aAgency", ""},
      {39, "PercentOffset", "0.02", {}, Get(&TQorOrder::PercentOffset), "0.02", ""},
      {40, "SettlingFirm", "firm", {}, Get(&TQorOrder::SettlingFirm), "firm", ""},
      {41, "ShortSaleSlot", "2", {}, Get(&TQorOrder::ShortSaleSlot), "2", ""},
      {42, "DesignatedLocation", "loc", {}, Get(&TQorOrder::DesignatedLocation), "loc", ""},
      {43, "ExemptCode", "13", {.MinVersion = 23, .OrAtServer = 51},
       Get(&TQorOrder::ExemptCode), "13", ""},
      {44, "AuctionStrategy", "2", {}, Get(&TQorOrder::AuctionStrategy), "asImprovement", ""},
      {45, "StartingPrice", "10.5", {}, Get(&TQorOrder::StartingPrice), "10.5", ""},
      {46, "StockRefPrice", "11.5", {}, Get(&TQorOrder::StockRefPrice), "11.5", ""},
      {47, "Delta", "0.4", {}, Get(&TQorOrder::Delta), "0.40000000000000002", ""},
      {48, "StockRangeLower", "9.5", {}, Get(&TQorOrder::StockRangeLower), "9.5", ""},
      {49, "StockRangeUpper", "12.5", {}, Get(&TQorOrder::StockRangeUpper), "12.5", ""},
      {50, "DisplaySize", "17", {}, Get(&TQorOrder::DisplaySize), "17", ""},
      {51, "BlockOrder", "1", {}, Get(&TQorOrder::BlockOrder), "true", ""},
      {52, "SweepToFill", "1", {}, Get(&TQorOrder::SweepToFill), "true", ""},
      {53, "AllOrNone", "1", {}, Get(&TQorOrder::AllOrNone), "true", ""},
      {54, "MinQuantity", "50", {}, Get(&TQorOrder::MinQuantity), "50", ""},
      {55, "OcaMethod", "3", {}, Get(&TQorOrder::OcaMethod), "ocaReduceNonBlock", ""},
      {56, "", "x56", {}, nullptr, "", ""},
      {57, "", "x57", {}, nullptr, "", ""},
      {58, "", "x58", {}, nullptr, "", ""},
      {59, "ParentId", "40", {}, Get(&TQorOrder::ParentId), "40", ""},
      {60, "TriggerMethod", "4", {}, Get(&TQorOrder::TriggerMethod), "4", ""},
      {61, "Volatility", "0.5", {}, Get(&TQorOrder::Volatility), "0.5", ""},
      {62, "VolatilityPeriod", "2", {}, Get(&TQorOrder::VolatilityPeriod), "vpAnnual", ""},
      {63, "DeltaNeutralOrderType", "LMT", {},
       Get(&TQorOrder::DeltaNeutralOrderType), "otLimit", ""},
      {64, "DeltaNeutralAuxPrice", "0.25", {}, Get(&TQorOrder::DeltaNeutralAuxPrice), "0.25", ""},
      {65, "DeltaNeutralConId", "777", {.MinVersion = 27, .Needs = TNeeds::DeltaNeutralOrder},
       Get(&TQorOrder::DeltaNeutralConId), "777", ""},
      {66, "DeltaNeutralSettlingFirm", "dnfirm",
       {.MinVersion = 27, .Needs = TNeeds::DeltaNeutralOrder},
       Get(&TQorOrder::DeltaNeutralSettlingFirm), "dnfirm", ""},
      {67, "DeltaNeutralClearingAccount", "dnacct",
       {.MinVersion = 27, .Needs = TNeeds::DeltaNeutralOrder},
       Get(&TQorOrder::DeltaNeutralClearingAccount), "dnacct", ""},
      {68, "DeltaNeutralClearingIntent", "dnintent",
       {.MinVersion = 27, .Needs = TNeeds::DeltaNeutralOrder},
       Get(&TQorOrder::DeltaNeutralClearingIntent), "dnintent", ""},
      {69, "DeltaNeutralOpenClose", "dnOC", {.MinVersion = 31, .Needs = TNeeds::DeltaNeutralOrder},
       Get(&TQorOrder::DeltaNeutralOpenClose), "dnOC", ""},
      {70, "DeltaNeutralShortSale", "1", {.MinVersion = 31, .Needs = TNeeds::DeltaNeutralOrder},
       Get(&TQorOrder::DeltaNeutralShortSale), "true", ""},
      {71, "DeltaNeutralShortSaleSlot", "3", {.MinVersion = 31, .Needs = TNeeds::DeltaNeutralOrder},
       Get(&TQorOrder::DeltaNeutralShortSaleSlot), "3", ""},
      {72, "DeltaNeutralDesignatedLocation", "dnloc",
       {.MinVersion = 31, .Needs = TNeeds::DeltaNeutralOrder},
       Get(&TQorOrder::DeltaNeutralDesignatedLocation), "dnloc", ""},
      {73, "ContinuousUpdate", "1", {}, Get(&TQorOrder::ContinuousUpdate), "true", ""},
      {74, "ReferencePrice", "2", {}, Get(&TQorOrder::ReferencePrice), "rpBidOrAsk", ""},
      {75, "TrailStopPrice", "99.5", {}, Get(&TQorOrder::TrailStopPrice), "99.5", ""},
      {76, "TrailingPercent", "1.25", {.MinVersion = 30},
       Get(&TQorOrder::TrailingPercent), "1.25", ""},
      {77, "EFPBasisPoints", "3.5", {}, Get(&TQorOrder::EFPBasisPoints), "3.5", ""},
      {78, "EFPBasisType", "2", {}, Get(&TQorOrder::EFPBasisType), "2", ""},
      {79, "ComboLegsDescrip", "legs-desc", {}, Get(&TQorOrder::ComboLegsDescrip), "legs-desc", ""},
      {80, "ComboLegsCount", "1", {.MinVersion = 29}, Get(&TQorOrder::ComboLegsCount), "1", ""},
      {80, "Leg.ContractId", "8314", {.MinVersion = 29},
       Leg(&TQorComboLeg::ContractId), "8314", ""},
      {80, "Leg.Ratio", "2", {.MinVersion = 29}, Leg(&TQorComboLeg::Ratio), "2", ""},
      {80, "Leg.Action", "BUY", {.MinVersion = 29}, Leg(&TQorComboLeg::Action), "qorBuy", ""},
      {80, "Leg.Exchange", "CBOE", {.MinVersion = 29}, Leg(&TQorComboLeg::Exchange), "CBOE", ""},
      {80, "Leg.OpenClose", "2", {.MinVersion = 29},
       Leg(&TQorComboLeg::OpenClose), "locClosePos", ""},
      {80, "Leg.ShortSaleSlot", "1", {.MinVersion = 29},
       Leg(&TQorComboLeg::ShortSaleSlot), "1", ""},
      {80, "Leg.DesignatedLocation", "legloc", {.MinVersion = 29},
       Leg(&TQorComboLeg::DesignatedLocation), "legloc", ""},
      {80, "Leg.ExemptCode", "5", {.MinVersion = 29}, Leg(&TQorComboLeg::ExemptCode), "5", ""},
      {81, "ComboLegPriceCount", "2", {.MinVersion = 29},
       Get(&TQorOrder::ComboLegPriceCount), "2", ""},
      {81, "ComboLegPrice0", "1.5", {.MinVersion = 29},
       [](const TQorOrder& O) { return Show(O.GetComboLegPrice(0)); }, "1.5", ""},
      {81, "ComboLegPrice1", "0", {.MinVersion = 29},
       [](const TQorOrder& O) { return Show(O.GetComboLegPrice(1)); }, "unset", ""},
      {82, "SmartComboRoutingParamsCount", "1", {.MinVersion = 26},
       Get(&TQorOrder::SmartComboRoutingParamsCount), "1", ""},
      {82, "SmartCombo.Tag", "tagA", {.MinVersion = 26},
       [](const TQorOrder& O) { return O.GetSmartComboRoutingParams(0).Tag; }, "tagA", ""},
      {82, "SmartCombo.Value", "valA", {.MinVersion = 26},
       [](const TQorOrder& O) { return O.GetSmartComboRoutingParams(0).Value; }, "valA", ""},
      {83, "ScaleInitLevelSize", "5", {.MinVersion = 20},
       Get(&TQorOrder::ScaleInitLevelSize), "5", ""},
      {83, "ScaleInitLevelSize", "12345678", {.BelowVersion = 20},
       Get(&TQorOrder::ScaleInitLevelSize), "87654321", ""},
      {84, "ScaleSubsLevelSize", "6", {}, Get(&TQorOrder::ScaleSubsLevelSize), "6", ""},
      {85, "ScalePriceIncrement", "0.5", {}, Get(&TQorOrder::ScalePriceIncrement), "0.5", ""},
      {86, "ScalePriceAdjustValue", "0.125", {.MinVersion = 28, .Needs = TNeeds::ScaleIncrement},
       Get(&TQorOrder::ScalePriceAdjustValue), "0.125", ""},
      {87, "ScalePriceAdjustInterval", "30", {.MinVersion = 28, .Needs = TNeeds::ScaleIncrement},
       Get(&TQorOrder::ScalePriceAdjustInterval), "30", ""},
      {88, "ScaleProfitOffset", "0.375", {.MinVersion = 28, .Needs = TNeeds::ScaleIncrement},
       Get(&TQorOrder::ScaleProfitOffset), "0.375", ""},
      {89, "ScaleAutoReset", "1", {.MinVersion = 28, .Needs = TNeeds::ScaleIncrement},
       Get(&TQorOrder::ScaleAutoReset), "true", ""},
      {90, "ScaleInitPosition", "7", {.MinVersion = 28, .Needs = TNeeds::ScaleIncrement},
       Get(&TQorOrder::ScaleInitPosition), "7", ""},
      {91, "ScaleInitFillQty", "8", {.MinVersion = 28, .Needs = TNeeds::ScaleIncrement},
       Get(&TQorOrder::ScaleInitFillQty), "8", ""},
      {92, "ScaleRandomPercent", "1", {.MinVersion = 28, .Needs = TNeeds::ScaleIncrement},
       Get(&TQorOrder::ScaleRandomPercent), "true", ""},
      {93, "HedgeType", "D", {.MinVersion = 24}, Get(&TQorOrder::HedgeType), "htDelta", ""},
      {94, "HedgeParam", "beta1", {.MinVersion = 24, .Needs = TNeeds::HedgeType},
       Get(&TQorOrder::HedgeParam), "beta1", ""},
      {95, "OptOutSmartRouting", "1", {.MinVersion = 25},
       Get(&TQorOrder::OptOutSmartRouting), "true", ""},
      {96, "ClearingAccount", "clracct", {}, Get(&TQorOrder::ClearingAccount), "clracct", ""},
      {97, "ClearingIntent", "clrintent", {}, Get(&TQorOrder::ClearingIntent), "clrintent", ""},
      {98, "NotHeld", "1", {.MinVersion = 22}, Get(&TQorOrder::NotHeld), "true", ""},
      {99, "", "1", {.MinVersion = 20}, nullptr, "", ""},
      {100, "DeltaNeutralContractId", "4444",
       {.MinVersion = 20, .Needs = TNeeds::DeltaNeutralContract},
       Get(&TQorOrder::DeltaNeutralContractId), "4444", ""},
      {101, "DeltaNeutralContractDelta", "0.625",
       {.MinVersion = 20, .Needs = TNeeds::DeltaNeutralContract},
       Get(&TQorOrder::DeltaNeutralContractDelta), "0.625", ""},
      {102, "DeltaNeutralContractPrice", "101.5",
       {.MinVersion = 20, .Needs = TNeeds::DeltaNeutralContract},
       Get(&TQorOrder::DeltaNeutralContractPrice), "101.5", ""},
      {103, "AlgoStrategy", "Vwap", {.MinVersion = 21}, Get(&TQorOrder::AlgoStrategy), "Vwap", ""},
      {104, "AlgoParamsCount", "1", {.MinVersion = 21, .Needs = TNeeds::AlgoStrategy},
       Get(&TQorOrder::AlgoParamsCount), "1", ""},
      {104, "Algo.Tag", "maxPctVol", {.MinVersion = 21, .Needs = TNeeds::AlgoStrategy},
       [](const TQorOrder& O) { return O.GetAlgoParams(0).Tag; }, "maxPctVol", ""},
      {104, "Algo.Value", "0.1", {.MinVersion = 21, .Needs = TNeeds::AlgoStrategy},
       [](const TQorOrder& O) { return O.GetAlgoParams(0).Value; }, "0.1", ""},
      {105, "Solicited", "1", {.MinVersion = 33}, Get(&TQorOrder::Solicited), "true", ""},
      {106, "Verified", "0", {}, Get(&TQorOrder::Verified), "false", ""},
      {107, "Query.Status", "PreSubmitted", {},
       Query(&TQorOrderQueryResult::Status), "PreSubmitted", ""},
      {108, "Query.InitMarginBefore", "ib1", {.MinServer = 142},
       Query(&TQorOrderQueryResult::InitMarginBefore), "ib1", ""},
      {109, "Query.MaintMarginBefore", "mb1", {.MinServer = 142},
       Query(&TQorOrderQueryResult::MaintMarginBefore), "mb1", ""},
      {110, "Query.EquityWithLoanBefore", "eb1", {.MinServer = 142},
       Query(&TQorOrderQueryResult::EquityWithLoanBefore), "eb1", ""},
      {111, "Query.InitMarginChange", "ic1", {.MinServer = 142},
       Query(&TQorOrderQueryResult::InitMarginChange), "ic1", ""},
      {112, "Query.MaintMarginChange", "mc1", {.MinServer = 142},
       Query(&TQorOrderQueryResult::MaintMarginChange), "mc1", ""},
      {113, "Query.EquityWithLoanChange", "ec1", {.MinServer = 142},
       Query(&TQorOrderQueryResult::EquityWithLoanChange), "ec1", ""},
      {114, "Query.InitMarginAfter", "ia1", {},
       Query(&TQorOrderQueryResult::InitMarginAfter), "ia1", ""},
      {115, "Query.MaintMarginAfter", "ma1", {},
       Query(&TQorOrderQueryResult::MaintMarginAfter), "ma1", ""},
      {116, "Query.EquityWithLoanAfter", "ea1", {},
       Query(&TQorOrderQueryResult::EquityWithLoanAfter), "ea1", ""},
      {117, "Query.CommissionAndFees", "1.25", {},
       Query(&TQorOrderQueryResult::CommissionAndFees), "1.25", ""},
      {118, "Query.MinCommissionAndFees", "1", {},
       Query(&TQorOrderQueryResult::MinCommissionAndFees), "1", ""},
      {119, "Query.MaxCommissionAndFees", "2.5", {},
       Query(&TQorOrderQueryResult::MaxCommissionAndFees), "2.5", ""},
      {120, "Query.CommissionAndFeesCurrency", "EUR", {},
       Query(&TQorOrderQueryResult::CommissionAndFeesCurrency), "EUR", ""},
      {121, "Query.MarginCurrency", "CHF", {.MinServer = 195},
       Query(&TQorOrderQueryResult::MarginCurrency), "CHF", ""},
      {122, "Query.InitMarginBeforeOutsideRTH", "1.125", {.MinServer = 195},
       Query(&TQorOrderQueryResult::InitMarginBeforeOutsideRTH), "1.125", "unset"},
      {123, "Query.MaintMarginBeforeOutsideRTH", "1.25", {.MinServer = 195},
       Query(&TQorOrderQueryResult::MaintMarginBeforeOutsideRTH), "1.25", "unset"},
      {124, "Query.EquityWithLoanBeforeOutsideRTH", "1.375", {.MinServer = 195},
       Query(&TQorOrderQueryResult::EquityWithLoanBeforeOutsideRTH), "1.375", "unset"},
      {125, "Query.InitMarginChangeOutsideRTH", "1.5", {.MinServer = 195},
       Query(&TQorOrderQueryResult::InitMarginChangeOutsideRTH), "1.5", "unset"},
      {126, "Query.MaintMarginChangeOutsideRTH", "0", {.MinServer = 195},
       Query(&TQorOrderQueryResult::MaintMarginChangeOutsideRTH), "unset", "unset"},
      {127, "Query.EquityWithLoanChangeOutsideRTH", "1.75", {.MinServer = 195},
       Query(&TQorOrderQueryResult::EquityWithLoanChangeOutsideRTH), "1.75", "unset"},
      {128, "Query.InitMarginAfterOutsideRTH", "1.875", {.MinServer = 195},
       Query(&TQorOrderQueryResult::InitMarginAfterOutsideRTH), "1.875", "unset"},
      {129, "Query.MaintMarginAfterOutsideRTH", "2.125", {.MinServer = 195},
       Query(&TQorOrderQueryResult::MaintMarginAfterOutsideRTH), "2.125", "unset"},
      {130, "Query.EquityWithLoanAfterOutsideRTH", "2.25", {.MinServer = 195},
       Query(&TQorOrderQueryResult::EquityWithLoanAfterOutsideRTH), "2.25", "unset"},
      {131, "Query.SuggestedSize", "25", {.MinServer = 195},
       Query(&TQorOrderQueryResult::SuggestedSize), "25", "unset"},
      {132, "Query.RejectReason", "no reason", {.MinServer = 195},
       Query(&TQorOrderQueryResult::RejectReason), "no reason", ""},
      {133, "Query.AllocationsCount", "1", {.MinServer = 195}, AllocationsCount, "1", ""},
      {133, "Allocation.Account", "DU9", {.MinServer = 195},
       Allocation(&TQorOrderAllocations::Account), "DU9", ""},
      {133, "Allocation.Position", "1", {.MinServer = 195},
       Allocation(&TQorOrderAllocations::Position), "1", ""},
      {133, "Allocation.PositionDesired", "2", {.MinServer = 195},
       Allocation(&TQorOrderAllocations::PositionDesired), "2", ""},
      {133, "Allocation.PositionAfter", "3", {.MinServer = 195},
       Allocation(&TQorOrderAllocations::PositionAfter), "3", ""},
      {133, "Allocation.DesiredAllocQty", "4", {.MinServer = 195},
       Allocation(&TQorOrderAllocations::DesiredAllocQty), "4", ""},
      {133, "Allocation.AllowedAllocQty", "5", {.MinServer = 195},
       Allocation(&TQorOrderAllocations::AllowedAllocQty), "5", ""},
      {133, "Allocation.IsMonetary", "1", {.MinServer = 195},
       Allocation(&TQorOrderAllocations::IsMonetary), "true", ""},
      {134, "Query.WarningText", "warn", {}, Query(&TQorOrderQueryResult::WarningText), "warn", ""},
      {135, "RandomizeSize", "1", {.MinVersion = 34}, Get(&TQorOrder::RandomizeSize), "true", ""},
      {136, "RandomizePrice", "1", {.MinVersion = 34}, Get(&TQorOrder::RandomizePrice), "true", ""},
      {137, "ReferenceContractId", "1111", {.MinServer = 102, .Needs = TNeeds::PegBench},
       Get(&TQorOrder::ReferenceContractId), "1111", ""},
      {138, "IsPeggedChangeAmountDecrease", "1", {.MinServer = 102, .Needs = TNeeds::PegBench},
       Get(&TQorOrder::IsPeggedChangeAmountDecrease), "true", ""},
      {139, "PeggedChangeAmount", "0.25", {.MinServer = 102, .Needs = TNeeds::PegBench},
       Get(&TQorOrder::PeggedChangeAmount), "0.25", ""},
      {140, "ReferenceChangeAmount", "0.5", {.MinServer = 102, .Needs = TNeeds::PegBench},
       Get(&TQorOrder::ReferenceChangeAmount), "0.5", ""},
      {141, "ReferenceExchangeId", "NYSE", {.MinServer = 102, .Needs = TNeeds::PegBench},
       Get(&TQorOrder::ReferenceExchangeId), "NYSE", ""},
      {142, "", "2", {.MinServer = 102}, nullptr, "", ""},
      {142, "", "cond1", {.MinServer = 102, .Needs = TNeeds::Conditions}, nullptr, "", ""},
      {142, "", "cond2", {.MinServer = 102, .Needs = TNeeds::Conditions}, nullptr, "", ""},
      {142, "", "cond3", {.MinServer = 102, .Needs = TNeeds::Conditions}, nullptr, "", ""},
      {142, "", "cond4", {.MinServer = 102, .Needs = TNeeds::Conditions}, nullptr, "", ""},
      {143, "AdjustedOrderType", "STP", {.MinServer = 102},
       Get(&TQorOrder::AdjustedOrderType), "otStop", ""},
      {144, "TriggerPrice", "95", {.MinServer = 102}, Get(&TQorOrder::TriggerPrice), "95", ""},
      {145, "TrailStopPrice", "94", {.MinServer = 102}, Get(&TQorOrder::TrailStopPrice), "94", ""},
      {146, "LmtPriceOffset", "0.125", {.MinServer = 102},
       Get(&TQorOrder::LmtPriceOffset), "0.125", ""},
      {147, "AdjustedStopPrice", "93", {.MinServer = 102},
       Get(&TQorOrder::AdjustedStopPrice), "93", ""},
      {148, "AdjustedStopLimitPrice", "92", {.MinServer = 102},
       Get(&TQorOrder::AdjustedStopLimitPrice), "92", ""},
      {149, "AdjustedTrailingAmount", "1.5", {.MinServer = 102},
       Get(&TQorOrder::AdjustedTrailingAmount), "1.5", ""},
      {150, "AdjustableTrailingUnit", "1", {.MinServer = 102},
       Get(&TQorOrder::AdjustableTrailingUnit), "1", ""},
      {151, "SoftDollarTier.Name", "tierName", {.MinServer = 106},
       [](const TQorOrder& O) { return O.SoftDollarTier().Name; }, "tierName", ""},
      {152, "SoftDollarTier.Value", "tierValue", {.MinServer = 106},
       [](const TQorOrder& O) { return O.SoftDollarTier().Value; }, "tierValue", ""},
      {153, "SoftDollarTier.DisplayName", "tierDisplay", {.MinServer = 106},
       [](const TQorOrder& O) { return O.SoftDollarTier().DisplayName; }, "tierDisplay", ""},
      {154, "CashQuantity", "5000", {.MinServer = 111}, Get(&TQorOrder::CashQuantity), "5000", ""},
      {155, "DontUseAutoPriceForHedge", "1", {.MinServer = 141},
       Get(&TQorOrder::DontUseAutoPriceForHedge), "true", ""},
      {156, "IsOmsContainer", "1", {.MinServer = 145}, Get(&TQorOrder::IsOmsContainer), "true", ""},
      {157, "DiscretionaryUpToLimitPrice", "1", {.MinServer = 148},
       Get(&TQorOrder::DiscretionaryUpToLimitPrice), "true", ""},
      {158, "UsePriceMgmtAlgo", "1", {.MinServer = 151},
       Get(&TQorOrder::UsePriceMgmtAlgo), "1", ""},
      {159, "Duration", "60", {.MinServer = 158}, Get(&TQorOrder::Duration), "60", ""},
      {160, "PostToAts", "1", {.MinServer = 160}, Get(&TQorOrder::PostToAts), "1", ""},
      {161, "AutoCancelParent", "1", {.MinServer = 162},
       Get(&TQorOrder::AutoCancelParent), "true", ""},
      {162, "MinTradeQty", "100", {.MinServer = 170}, Get(&TQorOrder::MinTradeQty), "100", ""},
      {163, "MinCompeteSize", "200", {.MinServer = 170},
       Get(&TQorOrder::MinCompeteSize), "200", ""},
      {164, "CompeteAgainstBestOffset", "0.25", {.MinServer = 170},
       Get(&TQorOrder::CompeteAgainstBestOffset), "0.25", ""},
      {165, "MidOffsetAtWhole", "0.5", {.MinServer = 170},
       Get(&TQorOrder::MidOffsetAtWhole), "0.5", ""},
      {166, "MidOffsetAtHalf", "0.75", {.MinServer = 170},
       Get(&TQorOrder::MidOffsetAtHalf), "0.75", ""},
      {167, "CustomerAccount", "cust1", {.MinServer = 183},
       Get(&TQorOrder::CustomerAccount), "cust1", ""},
      {168, "ProfessionalCustomer", "1", {.MinServer = 184},
       Get(&TQorOrder::ProfessionalCustomer), "true", ""},
      {169, "BondAccruedInterest", "0.75acc", {.MinServer = 185},
       Get(&TQorOrder::BondAccruedInterest), "0.75acc", ""},
      {170, "IncludeOvernight", "1", {.MinServer = 189},
       Get(&TQorOrder::IncludeOvernight), "true", ""},
      {171, "ExtOperator", "extop", {.MinServer = 193}, Get(&TQorOrder::ExtOperator), "extop", ""},
      {172, "ManualOrderIndicator", "1", {.MinServer = 193},
       Get(&TQorOrder::ManualOrderIndicator), "1", ""},
      {173, "Submitter", "subm", {.MinServer = 198}, Get(&TQorOrder::Submitter), "subm", ""},
      {174, "ImbalanceOnly", "1", {.MinServer = 199}, Get(&TQorOrder::ImbalanceOnly), "true", ""},
  };
  // clang-format on
}

// The completed order: the open order's fields without those it lacks, one
// discarded field in place of the what-if answer, and its own tail in place
// of the fields from the adjusted order type on.
constexpr int32_t CompletedDiscardedRow = 1050;

std::vector<TRow> CompletedOrderRows() {
  // Places of the open order that have no counterpart here, among them the order id (2) and the
  // client id (25). A completed order is therefore filed by other means than those two ids.
  const std::set<int32_t> Lacking = {1,  2,  25, 31, 44, 51, 56, 57, 58,
                                     59, 66, 67, 68, 69, 77, 78, 95};
  // Besides the single places this cuts two ranges: 106 to 134, the verified flag and the what-if
  // answer, and everything from 143 on. What stays between them is 135 to 142, from RandomizeSize
  // to the conditions.
  auto Lacks = [&](int32_t Num) {
    return Lacking.count(Num) > 0 || (Num >= 106 && Num <= 134) || Num >= 143;
  };
  std::vector<TRow> Rows;
  // The temporary vector lives until the loop ends and nobody else sees it, so its rows can be
  // moved out.
  for (TRow& Row : OpenOrderRows()) {
    if (Lacks(Row.Num)) continue;
    Rows.push_back(std::move(Row));
    // Place 105 is the last one kept before the cut range and has a single row, so the discarded
    // field goes in once, exactly where the what-if answer would begin.
    if (Rows.back().Num == 105)
      Rows.push_back({CompletedDiscardedRow, "", "x105", {}, nullptr, "", ""});
  }
  // clang-format off
  const std::vector<TRow> Tail = {
      {201, "TrailStopPrice", "88.5", {}, Get(&TQorOrder::TrailStopPrice), "88.5", ""},
      {202, "LmtPriceOffset", "0.375", {}, Get(&TQorOrder::LmtPriceOffset), "0.375", ""},
      {203, "CashQuantity", "6000", {.MinServer = 111}, Get(&TQorOrder::CashQuantity), "6000", ""},
      {204, "DontUseAutoPriceForHedge", "1", {.MinServer = 141},
       Get(&TQorOrder::DontUseAutoPriceForHedge), "true", ""},
      {205, "IsOmsContainer", "1", {.MinServer = 145}, Get(&TQorOrder::IsOmsContainer), "true", ""},
      {206, "AutoCancelDate", "20240701", {}, Get(&TQorOrder::AutoCancelDate), "20240701", ""},
      {207, "FilledQuantity", "150", {}, Get(&TQorOrder::FilledQuantity), "150", ""},
      {208, "RefFuturesConId", "5555", {}, Get(&TQorOrder::RefFuturesConId), "5555", ""},
      {209, "AutoCancelParent", "1", {.MinServer = 100},
       Get(&TQorOrder::AutoCancelParent), "true", ""},
      {210, "Shareholder", "holder", {}, Get(&TQorOrder::Shareholder), "holder", ""},
      {211, "ImbalanceOnly", "1", {}, Get(&TQorOrder::ImbalanceOnly), "true", ""},
      {212, "RouteMarketableToBbo", "1", {}, Get(&TQorOrder::RouteMarketableToBbo), "true", ""},
      {213, "ParentPermId", "9876543210", {}, Get(&TQorOrder::ParentPermId), "9876543210", ""},
      {214, "CompletedTime", "20240701 10:00:00", {},
       Get(&TQorOrder::CompletedTime), "20240701 10:00:00", ""},
      {215, "CompletedStatus", "Filled", {}, Get(&TQorOrder::CompletedStatus), "Filled", ""},
      {216, "MinTradeQty", "101", {.MinServer = 170}, Get(&TQorOrder::MinTradeQty), "101", ""},
      {217, "MinCompeteSize", "201", {.MinServer = 170},
       Get(&TQorOrder::MinCompeteSize), "201", ""},
      {218, "CompeteAgainstBestOffset", "0.0625", {.MinServer = 170},
       Get(&TQorOrder::CompeteAgainstBestOffset), "0.0625", ""},
      {219, "MidOffsetAtWhole", "0.125", {.MinServer = 170},
       Get(&TQorOrder::MidOffsetAtWhole), "0.125", ""},
      {220, "MidOffsetAtHalf", "0.1875", {.MinServer = 170},
       Get(&TQorOrder::MidOffsetAtHalf), "0.1875", ""},
      {221, "CustomerAccount", "cust2", {.MinServer = 183},
       Get(&TQorOrder::CustomerAccount), "cust2", ""},
      {222, "ProfessionalCustomer", "1", {.MinServer = 184},
       Get(&TQorOrder::ProfessionalCustomer), "true", ""},
      {223, "Submitter", "subm2", {.MinServer = 198}, Get(&TQorOrder::Submitter), "subm2", ""},
  };
  // clang-format on
  Rows.insert(Rows.end(), Tail.begin(), Tail.end());
  // The rows now run from place 3 to 142 with the discarded field behind 105, and then through the
  // tail's own places from 201 on. Those numbers overlap with nothing in the open order, so an
  // override by place stays unambiguous.
  return Rows;
}

// A changed value for the single field at place Num.
struct TOverride {
  // Numbered as in the layout the message is built from: 215 exists just in the completed order,
  // 25 just in the open one.
  int32_t Num;
  std::string Wire;
  // Replaces the row's expected text together with its wire text. It may stay empty when the row
  // has no name or the test uses the fields alone.
  std::string Expected;
};

// A message built from a layout, with what the decoded order must show.
struct TMessage {
  // The message id comes first, then the fields as plain text; framing is left to the replay.
  std::vector<std::string> Fields;
  // Each name appears once, in the order in which the layout first mentions it, so failures are
  // reported in wire order.
  std::vector<std::pair<std::string, std::string>> Expected;  // probe name, text
  std::map<std::string, TProbe> Probes;
};

class TLayout {
 public:
  // Version is what the version gates are tested against and, at place 1, what is sent.
  // ServerVersion must equal the version the replay session starts with, or the decoder expects
  // other fields than the layout sends.
  TLayout(std::vector<TRow> Rows, int32_t Version, int32_t ServerVersion,
          const std::vector<TOverride>& Overrides = {})
      : FRows(std::move(Rows)), FVersion(Version), FServerVersion(ServerVersion) {
    for (const TOverride& Change : Overrides)
      for (TRow& Row : FRows)
        if (Row.Num == Change.Num) {
          Row.Wire = Change.Wire;
          Row.Expected = Change.Expected;
          // Just the first row of the place changes. Overriding 142 thus replaces the condition
          // count and leaves the condition texts as they are; the gate drops them if the new count
          // is not above 0.
          break;
        }
  }

  // The message with its id first; Lacking are rows the message never has,
  // whose fields must keep the new order's values.
  TMessage Build(const std::string& MessageId, const std::vector<TRow>& Lacking = {}) const {
    // Walks the rows once, adding the fields that are on the wire and noting for each named row
    // what the decoded order must show. Expected texts are collected in Seen and copied over at
    // the end, because a later row may replace an earlier one's text.
    TMessage Message;
    Message.Fields.push_back(MessageId);
    std::map<std::string, std::string> Seen;
    // The first mention of a name reserves its position with an empty text; later mentions replace
    // the text and the probe. TrailStopPrice first notes "99.5" and then, at server version 102
    // and above, "94".
    auto Expect = [&](const std::string& Name, const std::string& Text, const TProbe& Probe) {
      if (Seen.count(Name) == 0) Message.Expected.emplace_back(Name, "");
      Seen[Name] = Text;
      Message.Probes[Name] = Probe;
    };
    // The baseline for fields that are not sent: they must read the same as in an order that was
    // never decoded into.
    const TQorOrder Fresh;
    for (const TRow& Row : FRows) {
      const bool Sent = OnWire(Row.Gate);
      // The version row's own text is a placeholder, so the real version is written instead.
      if (Sent) Message.Fields.push_back(Row.Num == 1 ? std::to_string(FVersion) : Row.Wire);
      if (Row.Name.empty()) continue;
      // An unsent row sets an expectation just when its name has none yet. At server version 101
      // the second TrailStopPrice is missing, and the "99.5" of the first has to stand.
      if (Sent)
        Expect(Row.Name, Row.Expected, Row.Probe);
      else if (Seen.count(Row.Name) == 0)
        Expect(Row.Name, Row.Absent.empty() ? Row.Probe(Fresh) : Row.Absent, Row.Probe);
    }
    // Names that the layout has already dealt with are skipped. CashQuantity is dropped from the
    // open order's places but comes back in the completed order's tail, so the tail's expectation
    // wins.
    for (const TRow& Row : Lacking)
      if (!Row.Name.empty() && Seen.count(Row.Name) == 0)
        Expect(Row.Name, Row.Probe(Fresh), Row.Probe);
    // Fills the reserved positions with the final texts.
    for (auto& [Name, Text] : Message.Expected) Text = Seen[Name];
    return Message;
  }

 private:
  // Finds the first row of a place, which for a list is its count, whether or not the row itself
  // is on the wire. A place the layout lacks gives the empty text; it is static so that the
  // returned reference stays valid.
  const std::string& WireOf(int32_t Num) const {
    for (const TRow& Row : FRows)
      if (Row.Num == Num) return Row.Wire;
    static const std::string None;
    return None;
  }

  // Mirrors the choices the decoder has to make from values it has already read. The deciding
  // field stands earlier in the message than the fields that depend on it.
  bool Holds(TNeeds Needs) const {
    switch (Needs) {
      case TNeeds::Nothing:
        return true;
      case TNeeds::DeltaNeutralOrder:
        return !WireOf(63).empty();
      case TNeeds::ScaleIncrement: {
        // Empty or non-numeric text gives 0 here and so counts as no increment. The upper limit
        // shuts out a huge value that marks the increment as unset; "0.5" passes, "0" and "-1" do
        // not.
        const double Increment = std::strtod(WireOf(85).c_str(), nullptr);
        return Increment > 0 && Increment < 1.7E308;
      }
      case TNeeds::HedgeType:
        return !WireOf(93).empty();
      case TNeeds::DeltaNeutralContract:
        return WireOf(99) == "1";
      case TNeeds::AlgoStrategy:
        return !WireOf(103).empty();
      case TNeeds::PegBench:
        return WireOf(16) == "PEG BENCH";
      case TNeeds::Conditions:
        // A count of "-3" is as good as "0": no condition texts follow.
        return std::atoi(WireOf(142).c_str()) > 0;
    }
    // Not reached by the listed needs, which all return inside the switch; it gives the function a
    // result on every path.
    return false;
  }

  bool OnWire(const TGate& Gate) const {
    // The completed order's version is the largest int: no bound excludes it.
    const bool Below = Gate.BelowVersion == NoLimit || FVersion < Gate.BelowVersion;
    // OrAtServer replaces the version test and nothing else. The exempt code needs version 23, so
    // version 22 is sent without it at server versions 50 and 52 but with it at 51.
    const bool VersionHolds =
        (FVersion >= Gate.MinVersion && Below) || FServerVersion == Gate.OrAtServer;
    // Server bounds and needs apply in either case.
    return VersionHolds && FServerVersion >= Gate.MinServer && FServerVersion < Gate.BelowServer &&
           Holds(Gate.Needs);
  }

  std::vector<TRow> FRows;
  int32_t FVersion;
  int32_t FServerVersion;
};

// Collects the open order's fields whose places the completed order does not use, so that Build
// can check that they keep a new order's values. Places are compared, not names: a field that
// moved to the tail is listed too, and Build skips it.
std::vector<TRow> RowsLackingInCompleted() {
  std::set<int32_t> Kept;
  // Also takes in the tail's places and the discarded row, which match nothing in the open order
  // and do no harm.
  for (const TRow& Row : CompletedOrderRows()) Kept.insert(Row.Num);
  std::vector<TRow> Lacking;
  // The book files a completed order under its own ids, checked elsewhere.
  for (TRow& Row : OpenOrderRows())
    if (Kept.count(Row.Num) == 0 && Row.Num != 2 && Row.Num != 25)
      Lacking.push_back(std::move(Row));
  return Lacking;
}

// The open order message at a server version; below 145 it carries Version.
TMessage OpenOrder(int32_t ServerVersion, int32_t Version,
                   const std::vector<TOverride>& Overrides = {}) {
  // From server version 145 on, the message has no version field and the server version stands in
  // for it. It is above every version gate in the table, so callers pass 0 for Version there.
  return TLayout(OpenOrderRows(), ServerVersion < 145 ? Version : ServerVersion, ServerVersion,
                 Overrides)
      .Build("5");
}

TMessage CompletedOrder(int32_t ServerVersion, const std::vector<TOverride>& Overrides = {}) {
  // The largest int as version makes the lower version bounds hold, so just the server version and
  // the needs decide what is sent.
  return TLayout(CompletedOrderRows(), NoLimit, ServerVersion, Overrides)
      .Build("101", RowsLackingInCompleted());
}

// ---------------------------------------------------------------- the session

std::string Ids(const TQorOrder& Order) {
  // Order id, client id and permanent id, as in "41 9 1234567890123". The tests read from it which
  // ids an entry was filed under.
  return std::to_string(Order.TempId()) + " " + std::to_string(Order.ClientId()) + " " +
         std::to_string(Order.PermId());
}

// A replayed session of client OwnClient with a clock the test sets. Every
// callback of these messages is recorded as a line; the last order handed to
// a callback is kept as a copy.
class TOrderReplay {
 public:
  // Handlers, client id, framing mode and clock are all set before StartReplay. The callbacks
  // capture this, so the object must not be moved afterwards.
  explicit TOrderReplay(int32_t ServerVersion, bool Prefixed = false) {
    Socket.SetClientID(OwnClient);
    Socket.Setv100plusAPICalls(Prefixed);
    // Reads Now on each call, so a test moves time by assigning to it. It starts at 0, where
    // orders of other clients are still taken.
    Socket.SetTickCountSource([this] { return Now; });
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& E) {
      Lines.push_back("Error " + std::to_string(Id) + " " + std::to_string(E.CodeMsgPair.Code));
    };
    Socket.OnOpenOrder = [this](TQorSocket*, TQorOrder* Order) {
      Lines.push_back("OpenOrder " + Ids(*Order));
      Keep(Order);
    };
    Socket.OnVerifiedOrder = [this](TQorSocket*, TQorOrder* Order) {
      Lines.push_back("VerifiedOrder " + Ids(*Order));
      Keep(Order);
    };
    // During a rebuild this line takes the place of "OpenOrder", and as it comes without an order,
    // LastOrder and LastCopy stay as they were.
    Socket.OnRebuildFromTWS = [this](TQorSocket*) { Lines.push_back("RebuildFromTWS"); };
    Socket.OnOpenOrderDetailsReady = [this](TQorSocket*) {
      Lines.push_back("OpenOrderDetailsReady");
    };
    Socket.OnCompletedOrders = [this](TQorSocket*, TQorOrder* Order) {
      Lines.push_back("CompletedOrders " + Ids(*Order));
      Keep(Order);
    };
    Socket.OnCompletedOrdersEnd = [this](TQorSocket*) { Lines.push_back("CompletedOrdersEnd"); };
    Socket.StartReplay(ServerVersion);
    FPrefixed = Prefixed;
  }

  // Lines covers the latest call alone, whereas LastOrder, LastCopy and the socket's books carry
  // over to the next one.
  std::vector<std::string> Feed(const std::string& Bytes) {
    Lines.clear();
    Socket.ReplayInput(Bytes.data(), Bytes.size());
    return Lines;
  }
  // Framed sessions report a message that is too short as an error; unframed ones wait for more
  // input. Tests choose the mode by which of the two they need.
  std::vector<std::string> Feed(const std::vector<std::string>& Message) {
    return Feed(FPrefixed ? Frame(Message) : Fields(Message));
  }

  // Counted in milliseconds: the four-second window ends at Now + 4000.
  uint64_t Now = 0;
  std::vector<std::string> Lines;
  // Not owned. The socket's order book or its list of verified orders holds the entry, and the
  // pointer is good for as long as that entry stays there.
  TQorOrder* LastOrder = nullptr;  // the book entry handed to the last callback
  TQorOrder LastCopy;              // its fields at that moment
  // Declared after the members its callbacks use, so it is destroyed before them.
  TQorSocket Socket;

 private:
  // The copy keeps the fields as the callback saw them, even if a later message overwrites the
  // entry.
  void Keep(TQorOrder* Order) {
    LastOrder = Order;
    LastCopy = *Order;
  }
  bool FPrefixed = false;
};

// Every field the message must have set, compared with the decoded order.
void ExpectFields(const TMessage& Message, const TQorOrder& Order, const std::string& Prefix = "") {
  // The prefix test asks whether the name begins with Prefix; the empty default matches every
  // name. "Query." picks the answer part without the order's own fields.
  for (const auto& [Name, Text] : Message.Expected) {
    if (Name.rfind(Prefix, 0) != 0) continue;
    // The lookup throws if a name has no probe. Build stores both together, so each expected name
    // has one.
    EXPECT_EQ(Message.Probes.at(Name)(Order), Text) << Name;
  }
}

std::vector<std::string> With(std::vector<std::string> Message,
                              const std::vector<std::string>& More) {
  Message.insert(Message.end(), More.begin(), More.end());
  return Message;
}

// Message id and version. Behind an unframed order it serves as a probe: its callback fires just
// when the order's fields were counted right.
const std::vector<std::string> OpenOrderEnd = {"53", "1"};
// The message id is the whole message; this one has no version field.
const std::vector<std::string> CompletedOrdersEnd = {"102"};

// ---------------------------------------------------------------- open order layouts

// Each message is followed by the end message without length prefixes: a
// field read too many or too few would swallow or misplace it.
TEST(DecodeOpenOrderLayout, FieldsAtEveryVersionGate) {
  struct TCase {
    int32_t ServerVersion;
    int32_t Version;  // sent below server version 145
  };
  // Version 22 at server version 100, and the exempt code that only server
  // version 51 carries below version 23.
  std::vector<TCase> Cases = {{199, 0}, {100, 22}, {51, 22}, {50, 22}, {52, 22}};
  // Each server gate is tried one below and at its value, so a field that appears or goes one
  // version too early or too late is noticed. The version 34 matters just below 145 and satisfies
  // every version gate.
  for (const int32_t Gate : {102, 103, 106, 111, 141, 142, 145, 148, 151, 158, 160,
                             162, 170, 177, 183, 184, 185, 189, 193, 195, 198, 199}) {
    Cases.push_back({Gate - 1, 34});
    Cases.push_back({Gate, 34});
  }
  // 144 is the last server version that still sends a version field, so here the message version
  // decides. The loop covers versions 19 to 34.
  for (int32_t Gate = 20; Gate <= 34; ++Gate) {
    Cases.push_back({144, Gate - 1});
    Cases.push_back({144, Gate});
  }
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("sv " + std::to_string(Case.ServerVersion) + " v " + std::to_string(Case.Version));
    const TMessage Message = OpenOrder(Case.ServerVersion, Case.Version);
    TOrderReplay Replay(Case.ServerVersion);
    // A wrong field count would show as a missing or different line. The test stops here in that
    // case, because comparing the fields afterwards would only add noise.
    ASSERT_EQ(Replay.Feed(With(Message.Fields, OpenOrderEnd)),
              (std::vector<std::string>{"OpenOrder 41 9 1234567890123", "OpenOrderDetailsReady"}));
    ExpectFields(Message, Replay.LastCopy);
    // The message comes from client 9, not from OwnClient.
    EXPECT_TRUE(Replay.LastCopy.ExternalOrder());
  }
}

// Switches off one deciding field at a time. The fields that depend on it leave the wire, and
// Build then expects a new order's values for them; an empty delta-neutral order type removes
// places 65 to 72.
TEST(DecodeOpenOrderLayout, FieldsThatDependOnOtherFields) {
  struct TCase {
    const char* Name;
    std::vector<TOverride> Overrides;
  };
  // A scale increment of "-1" is stored as -1 and still brings no scale details, while "0" is
  // stored as unset. Hence the two have different expected texts.
  const TCase Cases[] = {
      {"no delta-neutral order", {{63, "", "otNoChange"}}},
      {"no scale increment", {{85, "0", "unset"}}},
      {"negative scale increment", {{85, "-1", "-1"}}},
      {"no hedge type", {{93, "", "htUnset"}}},
      {"no delta-neutral contract", {{99, "0", ""}}},
      {"no algorithm", {{103, "", ""}}},
      {"not pegged to a benchmark", {{16, "LMT", "otLimit"}}},
      {"no conditions", {{142, "0", ""}}},
      {"negative condition count", {{142, "-3", ""}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TMessage Message = OpenOrder(199, 0, Case.Overrides);
    TOrderReplay Replay(199);
    ASSERT_EQ(Replay.Feed(With(Message.Fields, OpenOrderEnd)),
              (std::vector<std::string>{"OpenOrder 41 9 1234567890123", "OpenOrderDetailsReady"}));
    ExpectFields(Message, Replay.LastCopy);
  }
}

// Checks how particular texts read once decoded, with everything else in the message left at its
// usual value.
TEST(DecodeOpenOrderLayout, ValueConversions) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    int32_t Version;
    TOverride Change;
  };
  // Pairs on either side of a version show where a zero price starts to mean unset: 29 for the
  // limit price, 30 for the aux price. Codes outside the known range, such as auction strategy 4
  // or volatility type 3, leave the field unset and the message valid.
  const TCase Cases[] = {
      {"limit price 0 is unset from version 29", 144, 29, {17, "0", "unset"}},
      {"limit price 0 is 0 below version 29", 144, 28, {17, "0", "0"}},
      {"aux price 0 is unset from version 30", 144, 30, {18, "0", "unset"}},
      {"aux price 0 is 0 below version 30", 144, 29, {18, "0", "0"}},
      {"empty open/close keeps O", 199, 0, {22, "", "O"}},
      {"origin unknown", 199, 0, {23, "2", "orUnknown"}},
      {"percent offset 0 is unset", 199, 0, {39, "0", "unset"}},
      {"auction strategy 3", 199, 0, {44, "3", "asTransparent"}},
      {"auction strategy 4 is not stored", 199, 0, {44, "4", "asUnset"}},
      {"auction strategy -1 is not stored", 199, 0, {44, "-1", "asUnset"}},
      {"display size 0 is unset", 199, 0, {50, "0", "unset"}},
      {"OCA type 2", 199, 0, {55, "2", "ocaReduceWithBlock"}},
      {"OCA type 1", 199, 0, {55, "1", "ocaCancelWithBlock"}},
      {"volatility type 1", 199, 0, {62, "1", "vpDaily"}},
      {"volatility type 3", 199, 0, {62, "3", "vpUnset"}},
      {"volatility type not a number", 199, 0, {62, "x", "vpUnset"}},
      {"reference price type 1", 199, 0, {74, "1", "rpAverage"}},
      {"reference price type 3", 199, 0, {74, "3", "rpUnset"}},
      {"scale marker below version 20", 144, 19, {83, "12345678", "87654321"}},
      {"other scale value below version 20", 144, 19, {83, "5", "unset"}},
      {"commission 0 is unset", 199, 0, {117, "0", "unset"}},
      {"price management default", 199, 0, {158, "2", "unset"}},
      {"price management off", 199, 0, {158, "0", "0"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TMessage Message = OpenOrder(Case.ServerVersion, Case.Version, {Case.Change});
    TOrderReplay Replay(Case.ServerVersion);
    ASSERT_EQ(Replay.Feed(With(Message.Fields, OpenOrderEnd)),
              (std::vector<std::string>{"OpenOrder 41 9 1234567890123", "OpenOrderDetailsReady"}));
    ExpectFields(Message, Replay.LastCopy);
  }
}

TEST(DecodeOpenOrderLayout, CompletedOrderVolatilityTypeMustBeANumber) {
  // The open order reads it as text, the completed order as a number.
  TOrderReplay Replay(199, true);
  // The session is framed so that the bad number is reported at once. Nothing may reach the book,
  // although the fields before place 62 were well formed.
  EXPECT_EQ(Replay.Feed(CompletedOrder(199, {{62, "x", ""}}).Fields),
            (std::vector<std::string>{"Error -1 950"}));
  EXPECT_EQ(Replay.Socket.Orders().Count(), 0);
}

TEST(DecodeOpenOrderLayout, SplitMessageActsOnceWhenComplete) {
  const std::string Bytes = Fields(OpenOrder(199, 0).Fields);
  // Cuts after the first byte, in the middle, and before the last byte, so the last case has every
  // character but the one that completes the message.
  for (const size_t Split : {size_t{1}, Bytes.size() / 2, Bytes.size() - 1}) {
    TOrderReplay Replay(199);
    // Decoding the first part must leave no trace: a partly filled entry in the book would survive
    // if the rest never came.
    EXPECT_TRUE(Replay.Feed(Bytes.substr(0, Split)).empty()) << Split;
    EXPECT_EQ(Replay.Socket.Orders().Count(), 0) << Split;
    EXPECT_EQ(Replay.Feed(Bytes.substr(Split)),
              (std::vector<std::string>{"OpenOrder 41 9 1234567890123"}))
        << Split;
    EXPECT_EQ(Replay.Socket.Orders().Count(), 1) << Split;
  }
}

TEST(DecodeOpenOrderLayout, ShortFramedMessageIsAnErrorAndChangesNothing) {
  // At server version 199 the field cut off is the last row of the table, so an error is due even
  // when everything before it was read correctly.
  std::vector<std::string> Message = OpenOrder(199, 0).Fields;
  Message.pop_back();
  TOrderReplay Replay(199, true);
  EXPECT_EQ(Replay.Feed(Message), (std::vector<std::string>{"Error -1 950"}));
  EXPECT_EQ(Replay.Socket.Orders().Count(), 0);
}

// ---------------------------------------------------------------- what-if answers

TEST(DecodeOpenOrderWhatIf, AnswerGoesToTheVerifiedOrderOnly) {
  // Steps over the two server versions at which the answer grows: places 108 to 113 come with 142,
  // places 121 to 133 with 195.
  for (const int32_t ServerVersion : {141, 142, 194, 195, 199}) {
    SCOPED_TRACE(ServerVersion);
    TOrderReplay Replay(ServerVersion);
    Replay.Now = 1000000;  // far outside the window: what-if answers do not need it
    // The entry waits under order id 41 and this session's client id. The message names client 9,
    // yet the callback shows "41 3 0": the entry is found by its order id, and the ids in the
    // message do not replace its own.
    Replay.Socket.VerifiedOrders().Add(41, OwnClient, 0, std::make_unique<TQorOrder>());
    // Place 106 set to "1" is what turns an open order message into a what-if answer.
    const TMessage Message = OpenOrder(ServerVersion, 34, {{106, "1", "true"}});
    EXPECT_EQ(Replay.Feed(Message.Fields), (std::vector<std::string>{"VerifiedOrder 41 3 0"}));
    TQorOrder& Verified = *Replay.Socket.VerifiedOrders().GetItems(0);
    // The callback gets the waiting entry itself, not a new order.
    EXPECT_EQ(Replay.LastOrder, &Verified);
    EXPECT_TRUE(Verified.Verified());
    ExpectFields(Message, Verified, "Query.");
    ExpectFields(Message, Verified, "Allocation.");
    // Only the answer is taken: the order itself stays as it was sent.
    EXPECT_EQ(Verified.Symbol(), "");
    EXPECT_EQ(Replay.Socket.VerifiedOrders().Count(), 1);
    EXPECT_EQ(Replay.Socket.Orders().Count(), 0);
  }
}

TEST(DecodeOpenOrderWhatIf, AnswerWithoutItsVerifiedOrderIsDropped) {
  TOrderReplay Replay(199);
  // Waits for id 40 while the answer is for 41, so there is no match. The answer must not fall
  // back to the order book either.
  Replay.Socket.VerifiedOrders().Add(40, OwnClient, 0, std::make_unique<TQorOrder>());
  EXPECT_TRUE(Replay.Feed(OpenOrder(199, 0, {{106, "1", "true"}}).Fields).empty());
  EXPECT_FALSE(Replay.Socket.VerifiedOrders().GetItems(0)->Verified());
  EXPECT_EQ(Replay.Socket.Orders().Count(), 0);
}

// ---------------------------------------------------------------- accept window

std::vector<std::string> OpenOrderFrom(int32_t ClientId, int64_t PermId, int32_t OrderId = 41) {
  // The expected texts stay empty because just the fields are used. At server version 199 there is
  // no version field, so 0 is passed.
  return OpenOrder(199, 0,
                   {{2, std::to_string(OrderId), ""},
                    {25, std::to_string(ClientId), ""},
                    {26, std::to_string(PermId), ""}})
      .Fields;
}

TEST(DecodeOpenOrderWindow, StreamKeepsTheWindowOpenFourSecondsAfterEachOrder) {
  // The window starts at tick 0; each accepted order moves it to now + 4000.
  struct TStep {
    uint64_t Now;
    int32_t ClientId;
    bool Accepted;
  };
  // Tick 0 moves the window's end to 4000, and the order taken at 4000 moves it to 8000, so 8001
  // is late. Had this client's own order at 8001 reopened the window, the last step would be
  // accepted.
  const TStep Steps[] = {
      {0, 9, true},             // window 0 is not yet past
      {4000, 9, true},          // exactly at the window's end
      {8001, 9, false},         // one tick past it
      {8001, OwnClient, true},  // this client's own orders are always taken
      {8002, 9, false},         // and they do not reopen the window
  };
  TOrderReplay Replay(199);
  int64_t PermId = 500;
  int32_t Expected = 0;
  for (const TStep& Step : Steps) {
    Replay.Now = Step.Now;
    // The steps reuse order id 41, and those of client 9 share the client id too. A fresh
    // permanent id makes each accepted order a new entry, so the count can be compared step by
    // step.
    ++PermId;
    const auto Lines = Replay.Feed(OpenOrderFrom(Step.ClientId, PermId));
    if (Step.Accepted) ++Expected;
    EXPECT_EQ(Lines.size(), Step.Accepted ? 1u : 0u) << Step.Now << " " << Step.ClientId;
    EXPECT_EQ(Replay.Socket.Orders().Count(), Expected) << Step.Now;
  }
}

TEST(DecodeOpenOrderWindow, NothingBeforeARequest) {
  TOrderReplay Replay(199);
  // One tick past the window's starting value of 0, and no request was made to open it.
  Replay.Now = 1;
  EXPECT_TRUE(Replay.Feed(OpenOrderFrom(9, 501)).empty());
  EXPECT_EQ(Replay.Socket.Orders().Count(), 0);
}

TEST(DecodeOpenOrderWindow, OpenedByARequestForThirtySeconds) {
  // Uses a live connection, because a request has to be sent for the window to open.
  test::TConnected Session(176);
  // Atomic, so the clock can be read from another thread while Deliver sets it.
  std::atomic<uint64_t> Now{1000};
  Session.Socket.SetTickCountSource([&] { return Now.load(); });
  Session.Socket.OnOpenOrder = [&](TQorSocket*, TQorOrder* Order) {
    Session.Recorder.Add("open " + std::to_string(Order->PermId()));
  };
  Session.Socket.OnOpenOrderDetailsReady = [&](TQorSocket*) { Session.Recorder.Add("end"); };
  // Sends another client's order at a tick; the end message behind it
  // proves the order was decoded.
  auto Deliver = [&](uint64_t At, int64_t PermId) {
    // The clock is set before the order is sent, so the order is judged at that tick.
    Now = At;
    Session.Peer.SendMessage(
        OpenOrder(176, 0, {{25, "9", ""}, {26, std::to_string(PermId), ""}}).Fields);
    Session.Peer.SendMessage(OpenOrderEnd);
    EXPECT_TRUE(Session.Recorder.WaitFor("end"));
    // The lines are copied and then cleared; a leftover "end" would let the next wait return
    // before its order was decoded.
    const std::vector<std::string> Seen = Session.Recorder.Lines();
    Session.Recorder.Clear();
    return Seen;
  };
  const std::vector<std::string> Dropped = {"end"};
  EXPECT_EQ(Deliver(1000, 601), Dropped);  // before the request
  // Asked at tick 1000, so orders of other clients are taken up to 31000. The one taken there sets
  // the window's end to 35000, and 35001 misses it.
  Session.Socket.GetOpenOrdersClient();
  EXPECT_EQ(Deliver(31000, 602), (std::vector<std::string>{"open 602", "end"}));  // 30 s after it
  EXPECT_EQ(Deliver(35001, 603), Dropped);  // more than 4 s after the last one taken
  ASSERT_EQ(Session.Socket.Orders().Count(), 1);
  EXPECT_EQ(Session.Socket.Orders().GetItems(0)->PermId(), 602);
}

TEST(DecodeOpenOrderWindow, OrdersWithNoIdsAreDropped) {
  TOrderReplay Replay(199);
  // Order id 0, client id 0 and permanent id -1. At tick 0 the window is open, so the ids are what
  // gets the order dropped. With a real permanent id the same two zeros are accepted, as the book
  // tests show.
  EXPECT_TRUE(Replay.Feed(OpenOrderFrom(0, -1, 0)).empty());
  EXPECT_EQ(Replay.Socket.Orders().Count(), 0);
}

// ---------------------------------------------------------------- the order book

TEST(DecodeOpenOrderBook, NewOrderIsAddedUnderItsIdsAndRepeatsUpdateIt) {
  TOrderReplay Replay(199);
  // The order id is 0, so the permanent id is what identifies the entry when the order comes
  // again.
  EXPECT_EQ(Replay.Feed(OpenOrderFrom(9, 12345, 0)),
            (std::vector<std::string>{"OpenOrder 0 9 12345"}));
  TQorOrders& Book = Replay.Socket.Orders();
  ASSERT_EQ(Book.Count(), 1);
  EXPECT_EQ(Replay.LastOrder, Book.GetItems(0));
  EXPECT_EQ(Book.IndexOfPermId(12345), 0);
  EXPECT_TRUE(Book.GetItems(0)->ExternalOrder());

  // The last tick at which the repeat is taken, since the first order came at 0.
  Replay.Now = 4000;
  EXPECT_EQ(Replay.Feed(
                OpenOrder(199, 0, {{2, "0", ""}, {25, "9", ""}, {26, "12345", ""}, {4, "MSFT", ""}})
                    .Fields),
            (std::vector<std::string>{"OpenOrder 0 9 12345"}));
  // The same ids with another symbol change the entry and add none.
  ASSERT_EQ(Book.Count(), 1);
  EXPECT_EQ(Book.GetItems(0)->Symbol(), "MSFT");
}

TEST(DecodeOpenOrderBook, OrdersEnteredElsewhereKeepTheirOwnEntries) {
  // Orders entered in TWS all carry order id 0 and client id 0.
  TOrderReplay Replay(199);
  // The permanent id alone tells these orders apart. The third message repeats 111 and must update
  // the first entry; matching on the two zeros would fold all three into one.
  Replay.Feed(OpenOrderFrom(0, 111, 0));
  Replay.Feed(OpenOrderFrom(0, 222, 0));
  Replay.Feed(OpenOrderFrom(0, 111, 0));
  TQorOrders& Book = Replay.Socket.Orders();
  ASSERT_EQ(Book.Count(), 2);
  EXPECT_EQ(Book.GetItems(0)->PermId(), 111);
  EXPECT_EQ(Book.GetItems(1)->PermId(), 222);
}

TEST(DecodeOpenOrderBook, OwnPlacedOrderIsOverwrittenButKeepsExecutionsAndCallbacks) {
  TOrderReplay Replay(199);
  Replay.Now = 50000;  // outside any window: own orders are taken anyway
  auto Placed = std::make_unique<TQorOrder>();
  int32_t Fills = 0;
  // Counts calls through a reference, so invoking the entry's handler later shows whether it is
  // still the one set here.
  Placed->OnFill = [&](TQorOrder*) { ++Fills; };
  Placed->SetSymbol("IBM");
  Placed->SetFilled(20);
  TQorExecution Execution;
  Execution.ExecutionId = "E1";
  Placed->AddExecution(Execution);
  // Filed with permanent id 0, not yet known. The message then matches by order id and client id,
  // and the entry takes over 777. The book owns the order from here on, so the test reaches it
  // through Book.
  Replay.Socket.Orders().Add(41, OwnClient, 0, std::move(Placed));

  EXPECT_EQ(Replay.Feed(OpenOrderFrom(OwnClient, 777)),
            (std::vector<std::string>{"OpenOrder 41 3 777"}));
  TQorOrders& Book = Replay.Socket.Orders();
  ASSERT_EQ(Book.Count(), 1);
  TQorOrder& Entry = *Book.GetItems(0);
  EXPECT_EQ(Entry.Symbol(), "AAPL");
  EXPECT_EQ(Entry.PermId(), 777);
  // Client 3 is this session, so the order does not become external.
  EXPECT_FALSE(Entry.ExternalOrder());
  EXPECT_EQ(Entry.Filled(), 0);  // the peer's view replaces the fill state
  ASSERT_EQ(Entry.ExecutionsCount(), 1);
  EXPECT_EQ(Entry.GetExecutions(0).ExecutionId, "E1");
  ASSERT_TRUE(Entry.OnFill);
  // Called by hand: overwriting the fields must not have replaced the handler.
  Entry.OnFill(&Entry);
  EXPECT_EQ(Fills, 1);
}

TEST(DecodeOpenOrderBook, UnknownPermanentIdDoesNotMatchOrdersWaitingForTheirs) {
  TOrderReplay Replay(199);
  auto Placed = std::make_unique<TQorOrder>();
  Placed->SetSymbol("IBM");
  // The placed order has permanent id 0 until the peer reports one.
  Replay.Socket.Orders().Add(5, OwnClient, 0, std::move(Placed));
  // This order arrives with permanent id 0 as well, from another client and with another order id.
  // Taking 0 for a match would overwrite the IBM order, so two entries are expected.
  Replay.Feed(OpenOrderFrom(9, 0, 7));
  TQorOrders& Book = Replay.Socket.Orders();
  ASSERT_EQ(Book.Count(), 2);
  EXPECT_EQ(Book.GetItems(0)->Symbol(), "IBM");
  EXPECT_EQ(Book.GetItems(1)->TempId(), 7);
}

TEST(DecodeOpenOrderBook, DuringARebuildOrdersAreTakenSilently) {
  TOrderReplay Replay(199);
  Replay.Socket.RebuildFromTWS();  // without a connection only the flag is set
  // The order goes into the book as usual, but the rebuild callback fires in place of the open
  // order callback.
  const auto Lines = Replay.Feed(OpenOrderFrom(OwnClient, 888));
  EXPECT_EQ(Lines, (std::vector<std::string>{"RebuildFromTWS"}));
  ASSERT_EQ(Replay.Socket.Orders().Count(), 1);
  EXPECT_EQ(Replay.Socket.Orders().GetItems(0)->PermId(), 888);
  // The end of the open orders does not end the rebuild.
  EXPECT_EQ(Replay.Feed(With(OpenOrderFrom(OwnClient, 889, 42), OpenOrderEnd)),
            (std::vector<std::string>{"RebuildFromTWS", "OpenOrderDetailsReady"}));
  EXPECT_EQ(Replay.Feed(OpenOrderFrom(OwnClient, 890, 43)),
            (std::vector<std::string>{"RebuildFromTWS"}));
}

// The order id counter is seen through the id the next placed order gets.
TEST(DecodeOpenOrderIds, OwnHigherOrderIdsRaiseTheCounter) {
  struct TCase {
    int32_t ClientId;
    int32_t OrderId;
    bool WhatIf;
    // The counter starts at 50 and the next order placed gets one more than the counter, so 51
    // means that the message left it alone.
    int32_t NextPlaced;
  };
  const TCase Cases[] = {
      {0, 60, false, 61},  // this client's id, higher
      {0, 40, false, 51},  // lower: no change
      {9, 60, false, 51},  // another client's
      {0, 70, true, 71},   // a what-if answer counts too
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.ClientId) + " " + std::to_string(Case.OrderId));
    test::TConnected Session(176);
    Session.Socket.OnOpenOrderDetailsReady = [&](TQorSocket*) { Session.Recorder.Add("end"); };
    // Gives the session its starting order id, 50, ahead of the order under test.
    Session.Peer.SendMessage({"9", "1", "50"});
    Session.Peer.SendMessage(OpenOrder(176, 0,
                                       {{2, std::to_string(Case.OrderId), ""},
                                        {25, std::to_string(Case.ClientId), ""},
                                        {106, Case.WhatIf ? "1" : "0", ""}})
                                 .Fields);
    Session.Peer.SendMessage(OpenOrderEnd);
    // The order is decoded by the time "end" arrives. Placing an order earlier could use the
    // counter before it was raised.
    ASSERT_TRUE(Session.Recorder.WaitFor("end"));
    // Nothing is checked about this order but the id it gets, so it has just the basics set.
    TQorOrder Order;
    Order.SetSymbol("IBM");
    Order.SetAction(qorBuy);
    Order.SetQuantity(1);
    Order.SetOrderType(otMarket);
    EXPECT_EQ(Session.Socket.PlaceOrder(&Order), Case.NextPlaced);
  }
}

// ---------------------------------------------------------------- completed orders

TEST(DecodeOpenOrderCompleted, FieldsAtEveryVersionGate) {
  std::vector<int32_t> Versions = {199};
  // The list holds the server versions at which a field of the completed order appears or goes.
  // 100 is for AutoCancelParent, which comes at 162 in the open order.
  for (const int32_t Gate : {100, 102, 103, 111, 141, 145, 170, 177, 183, 184, 198}) {
    Versions.push_back(Gate - 1);
    Versions.push_back(Gate);
  }
  for (const int32_t ServerVersion : Versions) {
    SCOPED_TRACE(ServerVersion);
    const TMessage Message = CompletedOrder(ServerVersion);
    TOrderReplay Replay(ServerVersion);
    Replay.Now = 1000000;  // the accept window plays no part
    // The message has no order id and no client id, so a new entry is filed under order id 0 and
    // this session's client id 3. The end message behind it again proves the field count.
    ASSERT_EQ(
        Replay.Feed(With(Message.Fields, CompletedOrdersEnd)),
        (std::vector<std::string>{"CompletedOrders 0 3 1234567890123", "CompletedOrdersEnd"}));
    ExpectFields(Message, Replay.LastCopy);
  }
}

TEST(DecodeOpenOrderCompleted, FieldsThatDependOnOtherFields) {
  // The deciding fields at the places before 143 are shared with the open order, so the same
  // overrides work here.
  const std::vector<TOverride> Cases[] = {
      {{63, "", "otNoChange"}}, {{85, "0", "unset"}},     {{93, "", "htUnset"}}, {{99, "0", ""}},
      {{103, "", ""}},          {{16, "LMT", "otLimit"}}, {{142, "0", ""}},
  };
  for (const std::vector<TOverride>& Overrides : Cases) {
    // Names the place whose value was changed.
    SCOPED_TRACE(Overrides[0].Num);
    const TMessage Message = CompletedOrder(199, Overrides);
    TOrderReplay Replay(199);
    ASSERT_EQ(
        Replay.Feed(With(Message.Fields, CompletedOrdersEnd)),
        (std::vector<std::string>{"CompletedOrders 0 3 1234567890123", "CompletedOrdersEnd"}));
    ExpectFields(Message, Replay.LastCopy);
  }
}

TEST(DecodeOpenOrderCompleted, RepeatedAnswerUpdatesTheSameEntry) {
  TOrderReplay Replay(199);
  const std::vector<std::string> First = CompletedOrder(199).Fields;
  const std::vector<std::string> Second =
      CompletedOrder(199, {{215, "Cancelled", "Cancelled"}}).Fields;
  EXPECT_EQ(Replay.Feed(First), (std::vector<std::string>{"CompletedOrders 0 3 1234567890123"}));
  // Kept to check below that the second answer updates the entry where it is, so pointers held by
  // the program stay valid.
  TQorOrder* const Entry = Replay.LastOrder;
  EXPECT_EQ(Replay.Feed(Second), (std::vector<std::string>{"CompletedOrders 0 3 1234567890123"}));
  TQorOrders& Book = Replay.Socket.Orders();
  ASSERT_EQ(Book.Count(), 1);
  EXPECT_EQ(Replay.LastOrder, Entry);
  EXPECT_EQ(Book.GetItems(0)->CompletedStatus(), "Cancelled");
}

TEST(DecodeOpenOrderCompleted, KnownOrderKeepsItsIdsExecutionsAndCallbacks) {
  TOrderReplay Replay(199);
  Replay.Socket.RebuildFromTWS();  // the rebuild plays no part either
  auto Placed = std::make_unique<TQorOrder>();
  int32_t Completions = 0;
  Placed->OnCompleted = [&](TQorOrder*) { ++Completions; };
  // Set by hand to show that a completed order leaves the mark alone.
  Placed->SetExternalOrder(true);
  TQorExecution Execution;
  Execution.ExecutionId = "E7";
  Placed->AddExecution(Execution);
  // Filed under order id 41 and client 9, neither of which the message carries. The permanent id
  // is the one link between them, and the entry has to come out with its own ids in the callback.
  Replay.Socket.Orders().Add(41, 9, 1234567890123, std::move(Placed));

  EXPECT_EQ(Replay.Feed(CompletedOrder(199).Fields),
            (std::vector<std::string>{"CompletedOrders 41 9 1234567890123"}));
  TQorOrders& Book = Replay.Socket.Orders();
  ASSERT_EQ(Book.Count(), 1);
  TQorOrder& Entry = *Book.GetItems(0);
  EXPECT_EQ(Entry.CompletedStatus(), "Filled");
  // The entry can still be found by its order id and client id.
  EXPECT_EQ(Book.GetOrder(41, 9), &Entry);
  EXPECT_TRUE(Entry.ExternalOrder());
  ASSERT_EQ(Entry.ExecutionsCount(), 1);
  EXPECT_EQ(Entry.GetExecutions(0).ExecutionId, "E7");
  ASSERT_TRUE(Entry.OnCompleted);
  Entry.OnCompleted(&Entry);
  EXPECT_EQ(Completions, 1);
}

TEST(DecodeOpenOrderCompleted, UnknownPermanentIdDoesNotMatchOrdersWaitingForTheirs) {
  TOrderReplay Replay(199);
  auto Placed = std::make_unique<TQorOrder>();
  Placed->SetSymbol("IBM");
  Replay.Socket.Orders().Add(5, OwnClient, 0, std::move(Placed));
  // Permanent id 0 is no match for the waiting order, so a second entry appears with order id 0
  // and this session's client id.
  EXPECT_EQ(Replay.Feed(CompletedOrder(199, {{26, "0", "0"}}).Fields),
            (std::vector<std::string>{"CompletedOrders 0 3 0"}));
  TQorOrders& Book = Replay.Socket.Orders();
  ASSERT_EQ(Book.Count(), 2);
  EXPECT_EQ(Book.GetItems(0)->Symbol(), "IBM");
  EXPECT_EQ(Book.GetItems(0)->TempId(), 5);
}

// ---------------------------------------------------------------- the ends

TEST(DecodeOpenOrderEnds, EndMessagesFireTheirCallbacks) {
  TOrderReplay Replay(176, true);
  // Three frames in a single call: the callbacks come in the order of the frames, and the same end
  // message fires again when it is repeated.
  EXPECT_EQ(Replay.Feed(Frame(OpenOrderEnd) + Frame(CompletedOrdersEnd) + Frame(OpenOrderEnd)),
            (std::vector<std::string>{"OpenOrderDetailsReady", "CompletedOrdersEnd",
                                      "OpenOrderDetailsReady"}));
}

}  // namespace
}  // namespace qor
