// TQorOrder: defaults of a new order, the expiry rule, the list operations
// (combo leg deletion, index safety, independence of the lists), deep copies
// through Assign, and the contract view OrderToContract.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/QorOrder.h"

namespace qor {
namespace {

// ---------------------------------------------------------------------------
// Defaults
// ---------------------------------------------------------------------------

template <typename V>
struct DefaultCase {
  // Shown through SCOPED_TRACE when a case fails, since all cases share one EXPECT line.
  const char* Name;
  // The getter must return exactly V, so fields of different types need tables of their own.
  V (TQorOrder::*Getter)() const;
  V Expected;
};

// N is deduced from the array, so a row can be added to a table without keeping a count anywhere.
template <typename V, std::size_t N>
void CheckDefaults(const DefaultCase<V> (&Cases)[N]) {
  const TQorOrder Order;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Compares exactly, with no tolerance for doubles: an unset value must be the very constant,
    // not something near it.
    EXPECT_EQ((Order.*Case.Getter)(), Case.Expected);
  }
}

TEST(OrderDefaults, IntegersStartAtTheirOwnDefaultsOrUnset) {
  // There are three kinds of start value: -1 for the first two, 0 for the next five, and
  // UnsetInteger for the rest. Code that tests whether a field was given must know which kind it
  // has, because 0 does not mean the same in each group.
  const DefaultCase<int32_t> Cases[] = {
      {"ClientId", &TQorOrder::ClientId, -1},
      {"ExemptCode", &TQorOrder::ExemptCode, -1},
      {"TempId", &TQorOrder::TempId, 0},
      {"ParentId", &TQorOrder::ParentId, 0},
      {"ContractId", &TQorOrder::ContractId, 0},
      {"DisplaySize", &TQorOrder::DisplaySize, 0},
      {"DeltaNeutralConId", &TQorOrder::DeltaNeutralConId, 0},
      {"MinQuantity", &TQorOrder::MinQuantity, UnsetInteger},
      {"EFPBasisType", &TQorOrder::EFPBasisType, UnsetInteger},
      {"ScaleInitLevelSize", &TQorOrder::ScaleInitLevelSize, UnsetInteger},
      {"ScaleSubsLevelSize", &TQorOrder::ScaleSubsLevelSize, UnsetInteger},
      {"ScalePriceAdjustInterval", &TQorOrder::ScalePriceAdjustInterval, UnsetInteger},
      {"ScaleInitPosition", &TQorOrder::ScaleInitPosition, UnsetInteger},
      {"ScaleInitFillQty", &TQorOrder::ScaleInitFillQty, UnsetInteger},
      {"ReferenceContractId", &TQorOrder::ReferenceContractId, UnsetInteger},
      {"AdjustableTrailingUnit", &TQorOrder::AdjustableTrailingUnit, UnsetInteger},
      {"RefFuturesConId", &TQorOrder::RefFuturesConId, UnsetInteger},
      {"UsePriceMgmtAlgo", &TQorOrder::UsePriceMgmtAlgo, UnsetInteger},
      {"Duration", &TQorOrder::Duration, UnsetInteger},
      {"PostToAts", &TQorOrder::PostToAts, UnsetInteger},
      {"MinTradeQty", &TQorOrder::MinTradeQty, UnsetInteger},
      {"MinCompeteSize", &TQorOrder::MinCompeteSize, UnsetInteger},
      {"ManualOrderIndicator", &TQorOrder::ManualOrderIndicator, UnsetInteger},
  };
  CheckDefaults(Cases);
}

TEST(OrderDefaults, DoublesStartAtZeroOrUnset) {
  // The first seven start at 0 and the others at UnsetDouble. The two must stay apart: Price at 0
  // is the normal start, while a TrailStopPrice of 0 would count as a value that was set.
  const DefaultCase<double> Cases[] = {
      {"Price", &TQorOrder::Price, 0},
      {"AuxPrice", &TQorOrder::AuxPrice, 0},
      {"Quantity", &TQorOrder::Quantity, 0},
      {"Filled", &TQorOrder::Filled, 0},
      {"AdjustedTrailingAmount", &TQorOrder::AdjustedTrailingAmount, 0},
      {"CashQuantity", &TQorOrder::CashQuantity, 0},
      {"ManualOrderTime", &TQorOrder::ManualOrderTime, 0},
      {"PercentOffset", &TQorOrder::PercentOffset, UnsetDouble},
      {"StartingPrice", &TQorOrder::StartingPrice, UnsetDouble},
      {"StockRefPrice", &TQorOrder::StockRefPrice, UnsetDouble},
      {"Delta", &TQorOrder::Delta, UnsetDouble},
      {"StockRangeLower", &TQorOrder::StockRangeLower, UnsetDouble},
      {"StockRangeUpper", &TQorOrder::StockRangeUpper, UnsetDouble},
      {"Volatility", &TQorOrder::Volatility, UnsetDouble},
      {"DeltaNeutralAuxPrice", &TQorOrder::DeltaNeutralAuxPrice, UnsetDouble},
      {"TrailStopPrice", &TQorOrder::TrailStopPrice, UnsetDouble},
      {"TrailingPercent", &TQorOrder::TrailingPercent, UnsetDouble},
      {"EFPBasisPoints", &TQorOrder::EFPBasisPoints, UnsetDouble},
      {"ScalePriceIncrement", &TQorOrder::ScalePriceIncrement, UnsetDouble},
      {"ScalePriceAdjustValue", &TQorOrder::ScalePriceAdjustValue, UnsetDouble},
      {"ScaleProfitOffset", &TQorOrder::ScaleProfitOffset, UnsetDouble},
      {"PeggedChangeAmount", &TQorOrder::PeggedChangeAmount, UnsetDouble},
      {"ReferenceChangeAmount", &TQorOrder::ReferenceChangeAmount, UnsetDouble},
      {"TriggerPrice", &TQorOrder::TriggerPrice, UnsetDouble},
      {"AdjustedStopPrice", &TQorOrder::AdjustedStopPrice, UnsetDouble},
      {"AdjustedStopLimitPrice", &TQorOrder::AdjustedStopLimitPrice, UnsetDouble},
      {"LmtPriceOffset", &TQorOrder::LmtPriceOffset, UnsetDouble},
      {"FilledQuantity", &TQorOrder::FilledQuantity, UnsetDouble},
      {"CompeteAgainstBestOffset", &TQorOrder::CompeteAgainstBestOffset, UnsetDouble},
      {"MidOffsetAtWhole", &TQorOrder::MidOffsetAtWhole, UnsetDouble},
      {"MidOffsetAtHalf", &TQorOrder::MidOffsetAtHalf, UnsetDouble},
  };
  CheckDefaults(Cases);
}

TEST(OrderDefaults, FlagsIdsAndCharacter) {
  // Transmit is the one flag in this table that starts true.
  const DefaultCase<bool> Flags[] = {
      {"Transmit", &TQorOrder::Transmit, true},
      {"Completed", &TQorOrder::Completed, false},
      {"Changed", &TQorOrder::Changed, false},
      {"Verified", &TQorOrder::Verified, false},
      {"ExternalOrder", &TQorOrder::ExternalOrder, false},
      {"Hidden", &TQorOrder::Hidden, false},
      {"AllOrNone", &TQorOrder::AllOrNone, false},
  };
  CheckDefaults(Flags);
  // The two ids mark "none" differently: PermId by 0, ParentPermId by the largest 64-bit value. A
  // check against 0 would take a new order's ParentPermId for a real id.
  const DefaultCase<int64_t> Ids[] = {
      {"PermId", &TQorOrder::PermId, 0},
      {"ParentPermId", &TQorOrder::ParentPermId, std::numeric_limits<int64_t>::max()},
  };
  CheckDefaults(Ids);

  const TQorOrder Order;
  EXPECT_EQ(Order.OpenClose(), 'O');
  EXPECT_EQ(Order.Symbol(), "");
  EXPECT_EQ(Order.Expiry(), "");
  EXPECT_EQ(Order.SoftDollarTier().Name, "");
  // A new order has no callbacks, and an empty one tests as false. Code that fires them has to
  // make this check first.
  EXPECT_FALSE(Order.OnFill);
  EXPECT_FALSE(Order.OnCompleted);
}

TEST(OrderDefaults, Enumerations) {
  const TQorOrder Order;
  // Holds the enumerators' names, not their values, so that one table can cover many enum types
  // and a failure prints something readable. The order types differ on purpose: OrderType and
  // AdjustedOrderType start at otNoChange, DeltaNeutralOrderType at otNone.
  const struct {
    const char* Name;
    const char* Actual;
    const char* Expected;
  } Cases[] = {
      {"Action", EnumName(Order.Action()), "qorIdle"},
      {"OrderOrigin", EnumName(Order.OrderOrigin()), "orCustomer"},
      {"OrderType", EnumName(Order.OrderType()), "otNoChange"},
      {"Right", EnumName(Order.Right()), "rtNone"},
      {"SecurityType", EnumName(Order.SecurityType()), "stStock"},
      {"TimeInForce", EnumName(Order.TimeInForce()), "tifDay"},
      {"OcaMethod", EnumName(Order.OcaMethod()), "ocaCancelWithBlock"},
      {"Rule80A", EnumName(Order.Rule80A()), "r80na"},
      {"AuctionStrategy", EnumName(Order.AuctionStrategy()), "asUnset"},
      {"VolatilityPeriod", EnumName(Order.VolatilityPeriod()), "vpUnset"},
      {"DeltaNeutralOrderType", EnumName(Order.DeltaNeutralOrderType()), "otNone"},
      {"ReferencePrice", EnumName(Order.ReferencePrice()), "rpUnset"},
      {"HedgeType", EnumName(Order.HedgeType()), "htUnset"},
      {"AdjustedOrderType", EnumName(Order.AdjustedOrderType()), "otNoChange"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Compares the text; EXPECT_EQ on two const char pointers would compare addresses.
    EXPECT_STREQ(Case.Actual, Case.Expected);
  }
}

TEST(OrderDefaults, ListsAreEmpty) {
  const TQorOrder Order;
  EXPECT_EQ(Order.ComboLegsCount(), 0);
  EXPECT_EQ(Order.ExecutionsCount(), 0);
  EXPECT_EQ(Order.AlgoParamsCount(), 0);
  EXPECT_EQ(Order.SmartComboRoutingParamsCount(), 0);
  EXPECT_EQ(Order.OrderMiscOptionsCount(), 0);
  EXPECT_EQ(Order.MktDataOptionsCount(), 0);
  EXPECT_EQ(Order.ComboLegPriceCount(), 0);
}

// A new order's verification answer differs from the record's own empty
// value: its figures are 0, only the three commission figures are unset.
TEST(OrderDefaults, QueryResultFiguresZeroButCommissionsUnset) {
  // The temporary order is gone after this statement, so everything below works on a result that
  // stands on its own.
  const TQorOrderQueryResult Result = TQorOrder().GetQueryResult();
  EXPECT_EQ(Result.CommissionAndFees, UnsetDouble);
  EXPECT_EQ(Result.MinCommissionAndFees, UnsetDouble);
  EXPECT_EQ(Result.MaxCommissionAndFees, UnsetDouble);
  const struct {
    const char* Name;
    // Filled from Result when the table is built, so the loop compares values that were already
    // read.
    double Value;
  } Zeros[] = {
      {"InitMarginBeforeOutsideRTH", Result.InitMarginBeforeOutsideRTH},
      {"MaintMarginBeforeOutsideRTH", Result.MaintMarginBeforeOutsideRTH},
      {"EquityWithLoanBeforeOutsideRTH", Result.EquityWithLoanBeforeOutsideRTH},
      {"InitMarginChangeOutsideRTH", Result.InitMarginChangeOutsideRTH},
      {"MaintMarginChangeOutsideRTH", Result.MaintMarginChangeOutsideRTH},
      {"EquityWithLoanChangeOutsideRTH", Result.EquityWithLoanChangeOutsideRTH},
      {"InitMarginAfterOutsideRTH", Result.InitMarginAfterOutsideRTH},
      {"MaintMarginAfterOutsideRTH", Result.MaintMarginAfterOutsideRTH},
      {"EquityWithLoanAfterOutsideRTH", Result.EquityWithLoanAfterOutsideRTH},
      {"SuggestedSize", Result.SuggestedSize},
  };
  for (const auto& Zero : Zeros) {
    SCOPED_TRACE(Zero.Name);
    EXPECT_EQ(Zero.Value, 0.0);
  }
  EXPECT_EQ(Result.Status, "");
  EXPECT_TRUE(Result.OrderAllocations.empty());
}

// ---------------------------------------------------------------------------
// Expiry
// ---------------------------------------------------------------------------

TEST(OrderExpiry, StoresOnlyLengthsZeroSixAndEight) {
  // Set first in each case, so a refused value can be told from a stored one: it must leave
  // "202401" in place, neither clearing it nor cutting the new text to fit.
  const std::string Previous = "202401";
  const struct {
    std::string Value;
    std::string Expected;
  } Cases[] = {
      {"202406", "202406"},      // year and month
      {"20240621", "20240621"},  // full date
      {"", ""},                  // none
      {"2024", Previous},        // year only
      {"2024-06-21", Previous},  // date with dashes
      {"2024062", Previous},     // one short of a date
      {"202406211", Previous},   // one past a date
      {"20240", Previous},       // one short of year and month
      {"X", Previous},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE("value \"" + Case.Value + "\"");
    // A new order for each case, so no case sees a value that an earlier one stored.
    TQorOrder Order;
    Order.SetExpiry(Previous);
    // The empty string is accepted and clears "202401", whereas "2024" is refused and keeps it.
    Order.SetExpiry(Case.Value);
    EXPECT_EQ(Order.Expiry(), Case.Expected);
  }
}

// ---------------------------------------------------------------------------
// Combo legs
// ---------------------------------------------------------------------------

TQorComboLeg Leg(int32_t ContractId, const std::string& Exchange) {
  TQorComboLeg Result;
  Result.ContractId = ContractId;
  Result.Exchange = Exchange;
  // Derived from the id, so a leg's fields can be checked against each other: leg 2 has ratio 20.
  Result.Ratio = ContractId * 10;
  return Result;
}

// Gives the ids in list order, so one comparison checks which legs are left and also their
// sequence.
std::vector<int32_t> LegIds(const TQorOrder& Order) {
  std::vector<int32_t> Ids;
  for (int32_t I = 0; I < Order.ComboLegsCount(); ++I) {
    Ids.push_back(Order.GetComboLegs(I).ContractId);
  }
  return Ids;
}

TEST(OrderComboLegs, AddReturnsIndexAndGetReturnsACopy) {
  TQorOrder Order;
  // The index returned is the zero-based position of the new leg, which is what the get and set
  // calls take.
  EXPECT_EQ(Order.AddComboLeg(Leg(1, "A")), 0);
  EXPECT_EQ(Order.AddComboLeg(Leg(2, "B")), 1);
  TQorComboLeg Copy = Order.GetComboLegs(1);
  EXPECT_EQ(Copy.Exchange, "B");
  EXPECT_EQ(Copy.Ratio, 20);
  // Changes only the local copy. The order keeps "B", so a leg is edited by getting it, changing
  // it and setting it back.
  Copy.Exchange = "changed";
  EXPECT_EQ(Order.GetComboLegs(1).Exchange, "B");

  // Replaces the leg in place without moving the others: ids 1, 2 become 7, 2.
  Order.SetComboLegs(0, Leg(7, "G"));
  EXPECT_EQ(LegIds(Order), (std::vector<int32_t>{7, 2}));
  EXPECT_EQ(Order.ComboLegsList()[0].Exchange, "G");

  Order.ClearComboLegs();
  EXPECT_EQ(Order.ComboLegsCount(), 0);
}

TEST(OrderComboLegs, DeleteComboLeg) {
  // Three rules meet in this table. Index -1 removes every leg; a list of exactly one leg loses it
  // whatever the index, so 5 on {1} gives {}; otherwise only an index in range removes a leg, so 3
  // on {1, 2, 3} changes nothing.
  const struct {
    const char* Name;
    std::vector<int32_t> Legs;
    int32_t Index;
    std::vector<int32_t> Expected;
  } Cases[] = {
      {"minus one removes all", {1, 2, 3}, -1, {}},
      {"middle leg, later legs move down", {1, 2, 3}, 1, {1, 3}},
      {"first leg", {1, 2, 3}, 0, {2, 3}},
      {"last leg", {1, 2, 3}, 2, {1, 2}},
      {"only leg", {1}, 0, {}},
      {"any index on one leg removes it", {1}, 5, {}},
      {"no legs", {}, 0, {}},
      {"minus one on no legs", {}, -1, {}},
      {"index past the end changes nothing", {1, 2, 3}, 3, {1, 2, 3}},
      {"negative index other than -1 changes nothing", {1, 2, 3}, -2, {1, 2, 3}},
      {"smallest index changes nothing", {1, 2}, INT32_MIN, {1, 2}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TQorOrder Order;
    // The exchange repeats the id, leg 3 getting "X3", so that the loop below can tell whether a
    // leg's data moved together with its id.
    for (int32_t Id : Case.Legs) Order.AddComboLeg(Leg(Id, "X" + std::to_string(Id)));
    Order.DeleteComboLeg(Case.Index);
    EXPECT_EQ(LegIds(Order), Case.Expected);
    // The survivors keep their own data, not just their ids.
    for (int32_t I = 0; I < Order.ComboLegsCount(); ++I) {
      const TQorComboLeg L = Order.GetComboLegs(I);
      // After index 1 is deleted from {1, 2, 3}, the leg now at index 1 must have both id 3 and
      // "X3". Moving only some of the fields down would fail here.
      EXPECT_EQ(L.Exchange, "X" + std::to_string(L.ContractId));
    }
  }
}

// ---------------------------------------------------------------------------
// Lists: the four tag-value families share one shape
// ---------------------------------------------------------------------------

struct TagValueList {
  // The member pointers let one test body run over every family. All six in a row must belong to
  // the same family.
  const char* Name;
  // Returns the index of the new entry.
  int32_t (TQorOrder::*Add)(const TQorTagValue&);
  void (TQorOrder::*Clear)();
  // Returns the pair by value, unlike List, which gives a reference to the order's own array.
  TQorTagValue (TQorOrder::*Get)(int32_t) const;
  void (TQorOrder::*Set)(int32_t, const TQorTagValue&);
  int32_t (TQorOrder::*Count)() const;
  const TQorTagValueArray& (TQorOrder::*List)() const;
};

// A family added to TQorOrder is covered by adding a row here, since the tests below loop over
// this table.
const TagValueList TagValueLists[] = {
    {"AlgoParams", &TQorOrder::AddAlgoParams, &TQorOrder::ClearAlgoParams,
     &TQorOrder::GetAlgoParams, &TQorOrder::SetAlgoParams, &TQorOrder::AlgoParamsCount,
     &TQorOrder::AlgoParamsList},
    {"SmartComboRoutingParams", &TQorOrder::AddSmartComboRoutingParams,
     &TQorOrder::ClearSmartComboRoutingParams, &TQorOrder::GetSmartComboRoutingParams,
     &TQorOrder::SetSmartComboRoutingParams, &TQorOrder::SmartComboRoutingParamsCount,
     &TQorOrder::SmartComboRoutingParamsList},
    {"OrderMiscOptions", &TQorOrder::AddOrderMiscOptions, &TQorOrder::ClearOrderMiscOptions,
     &TQorOrder::GetOrderMiscOptions, &TQorOrder::SetOrderMiscOptions,
     &TQorOrder::OrderMiscOptionsCount, &TQorOrder::OrderMiscOptionsList},
    {"MktDataOptions", &TQorOrder::AddMktDataOptions, &TQorOrder::ClearMktDataOptions,
     &TQorOrder::GetMktDataOptions, &TQorOrder::SetMktDataOptions, &TQorOrder::MktDataOptionsCount,
     &TQorOrder::MktDataOptionsList},
};

// These are out of range for a list of exactly two entries, so the tests that use them must add
// two first. Index 2 is the first past the end, and the two extremes catch checks that go wrong
// through overflow or a change of sign.
const int32_t BadIndices[] = {-1, 2, 3, 1000, INT32_MIN, INT32_MAX};

TEST(OrderLists, TagValueFamiliesAddGetSetClearEachOnItsOwnList) {
  for (const auto& Family : TagValueLists) {
    SCOPED_TRACE(Family.Name);
    // A new order for each family, so that the check on the other lists can expect them to be
    // empty.
    TQorOrder Order;
    EXPECT_EQ((Order.*Family.Add)({"a", "1"}), 0);
    EXPECT_EQ((Order.*Family.Add)({"b", "2"}), 1);
    EXPECT_EQ((Order.*Family.Count)(), 2);
    EXPECT_EQ((Order.*Family.Get)(1).Tag, "b");

    (Order.*Family.Set)(0, {"c", "3"});
    EXPECT_EQ((Order.*Family.Get)(0).Value, "3");
    // Refers to the array inside the order, so it is read here, before Clear empties that array.
    const TQorTagValueArray& List = (Order.*Family.List)();
    ASSERT_EQ(List.size(), 2u);
    // Set replaced the whole pair and kept its place: a, b has become c, b.
    EXPECT_EQ(List[0].Tag, "c");
    EXPECT_EQ(List[1].Tag, "b");

    // No other list of the order was touched.
    for (const auto& Other : TagValueLists) {
      // Rows are told apart by address. This works because both loops take references into the
      // same table; a loop by value would compare the addresses of copies.
      if (&Other != &Family) {
        EXPECT_EQ((Order.*Other.Count)(), 0) << Other.Name;
      }
    }
    // The leg prices are plain doubles and have no row in the table, so they are checked
    // separately.
    EXPECT_EQ(Order.ComboLegPriceCount(), 0);

    (Order.*Family.Clear)();
    EXPECT_EQ((Order.*Family.Count)(), 0);
  }
}

TEST(OrderLists, OutOfRangeIndicesReadEmptyAndWriteNothing) {
  for (const auto& Family : TagValueLists) {
    SCOPED_TRACE(Family.Name);
    TQorOrder Order;
    (Order.*Family.Add)({"a", "1"});
    (Order.*Family.Add)({"b", "2"});
    for (int32_t Index : BadIndices) {
      SCOPED_TRACE(Index);
      // An index out of range gives an empty pair, not an error. A caller that must tell this from
      // a stored empty pair has to compare the index with the count.
      const TQorTagValue Got = (Order.*Family.Get)(Index);
      EXPECT_EQ(Got.Tag, "");
      EXPECT_EQ(Got.Value, "");
      (Order.*Family.Set)(Index, {"z", "9"});
      // Index 2 is where an append would go, so the count is checked as well: Set must not make
      // the list longer.
      ASSERT_EQ((Order.*Family.Count)(), 2);
      EXPECT_EQ((Order.*Family.Get)(0).Tag, "a");
      EXPECT_EQ((Order.*Family.Get)(1).Tag, "b");
    }
  }

  // The same rule for the three lists whose entries are not tag-value pairs.
  TQorOrder Order;
  Order.AddComboLeg(Leg(1, "A"));
  Order.AddComboLeg(Leg(2, "B"));
  Order.AddComboLegPrice(1.5);
  Order.AddComboLegPrice(2.5);
  TQorExecution Execution;
  Execution.ExecutionId = "e1";
  Order.AddExecution(Execution);
  // The same variable is reused for the second entry. That works only if AddExecution stores a
  // copy, which the "e1" check at the end confirms.
  Execution.ExecutionId = "e2";
  Order.AddExecution(Execution);
  for (int32_t Index : BadIndices) {
    SCOPED_TRACE(Index);
    // The stored legs have ids 1 and 2, so 0 can only come from an empty leg.
    EXPECT_EQ(Order.GetComboLegs(Index).ContractId, 0);
    EXPECT_EQ(Order.GetComboLegs(Index).Exchange, "");
    // A price read out of range is 0.0, not the unset value, so it looks the same as a stored
    // price of 0.
    EXPECT_EQ(Order.GetComboLegPrice(Index), 0.0);
    EXPECT_EQ(Order.GetExecutions(Index).ExecutionId, "");
    Order.SetComboLegs(Index, Leg(9, "Z"));
    Order.SetComboLegPrice(Index, 9.5);
    Execution.ExecutionId = "z";
    Order.SetExecutions(Index, Execution);
  }
  // Checked once after all the bad writes: none of the 9, "Z", 9.5 or "z" values may have landed
  // anywhere.
  EXPECT_EQ(LegIds(Order), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Order.ComboLegPriceList(), (std::vector<double>{1.5, 2.5}));
  ASSERT_EQ(Order.ExecutionsCount(), 2);
  EXPECT_EQ(Order.GetExecutions(0).ExecutionId, "e1");
  EXPECT_EQ(Order.GetExecutions(1).ExecutionId, "e2");
}

TEST(OrderLists, ComboLegPricesAndExecutions) {
  TQorOrder Order;
  EXPECT_EQ(Order.AddComboLegPrice(1.25), 0);
  // Negative prices are stored as they are, and only the index is checked.
  EXPECT_EQ(Order.AddComboLegPrice(-3.5), 1);
  Order.SetComboLegPrice(0, 4.75);
  EXPECT_EQ(Order.GetComboLegPrice(0), 4.75);
  EXPECT_EQ(Order.GetComboLegPrice(1), -3.5);
  EXPECT_EQ(Order.ComboLegPriceCount(), 2);
  Order.ClearComboLegPrice();
  EXPECT_EQ(Order.ComboLegPriceCount(), 0);

  TQorExecution Execution;
  Execution.ExecutionId = "0001.01";
  Execution.PermId = 42;
  EXPECT_EQ(Order.AddExecution(Execution), 0);
  Execution.ExecutionId = "0001.02";
  EXPECT_EQ(Order.AddExecution(Execution), 1);
  Execution.Price = 9.5;
  // Both entries now have the id "0001.02". The list accepts repeated ids, and replacing an entry
  // leaves the count at 2.
  Order.SetExecutions(0, Execution);
  EXPECT_EQ(Order.GetExecutions(0).ExecutionId, "0001.02");
  EXPECT_EQ(Order.GetExecutions(0).Price, 9.5);
  EXPECT_EQ(Order.ExecutionsList().size(), 2u);
  EXPECT_EQ(Order.ExecutionsCount(), 2);
}

// IndexOfExecution must answer as a scan for the first entry with the id
// would, whatever added, replaced, renamed or copied the executions. Ids
// repeat on purpose; the empty id names no execution.
TEST(OrderLists, IndexOfExecutionMatchesAScanAfterEveryChange) {
  // Just four ids, so repeats are frequent and the first match often differs from the latest one
  // added.
  const std::vector<std::string> Ids = {"", "e1", "e2", "0000e0d5.6529d8c8.01.01"};
  const auto FirstWithId = [](const TQorOrder& Order, const std::string& Id) {
    // The empty id gives -1 even when the list holds executions whose id is empty, as it often
    // does here.
    if (Id.empty()) return -1;
    for (int32_t I = 0; I < Order.ExecutionsCount(); ++I)
      if (Order.GetExecutions(I).ExecutionId == Id) return I;
    return -1;
  };
  // The start value must not be zero, because xorshift would then give zero for ever.
  uint64_t State = 0x9e3779b97f4a7c15ULL;  // xorshift: the same steps every run
  // Captures the state by reference so that each call moves it on. The result lies in 0 to Limit -
  // 1, and Limit must not be 0.
  const auto Below = [&State](size_t Limit) {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return static_cast<int32_t>(State % Limit);
  };
  TQorOrder Order;
  TQorOrder Other;
  for (int Step = 0; Step < 3000; ++Step) {
    TQorExecution Execution;
    Execution.ExecutionId = Ids[static_cast<size_t>(Below(Ids.size()))];
    // Runs from -1 up to the count, so it can miss on either side: with 3 executions, Below(5)
    // gives 0 to 4 and the index is -1 to 3.
    const int32_t Index = Below(static_cast<size_t>(Order.ExecutionsCount()) + 2) - 1;
    // Lists grow well past the length up to which they are scanned.
    const int32_t Action = Below(16);
    // Of 16 equally likely values, 7 add to Order, 4 replace, 1 adds to Other, 1 assigns and 3
    // copy and move. Adding outweighs assigning by far, which lets the list grow long between
    // resets.
    if (Action < 7) {
      Order.AddExecution(Execution);
    } else if (Action < 11) {
      // Replacing the first holder of an id must make the lookup move on to the next entry with
      // that id, or to -1 if there is none.
      Order.SetExecutions(Index, Execution);  // now and then out of range
    } else if (Action == 11) {
      Other.AddExecution(Execution);
    } else if (Action == 12) {
      // Half of the time the source is a new order, so lookups must also forget ids that are no
      // longer in the list.
      Order.Assign(Below(2) == 0 ? Other : TQorOrder());
    } else {
      // Copies and moves take the index along with the list.
      Other = Order;
      // Order ends with the executions it had before, but they have passed through a copy and a
      // move, so a lookup that still depended on the old object would show.
      Order = TQorOrder(std::move(Other));
      // Other was just moved from and its content is not specified, so it gets a known empty value
      // before the check below reads it.
      Other = TQorOrder();
    }
    // Both orders are checked after every step, including the one the step did not touch, so a
    // change that leaks from one to the other is caught at once.
    for (const TQorOrder* Checked : {&Order, &Other})
      for (const std::string& Id : Ids) {
        SCOPED_TRACE("step " + std::to_string(Step) + " id '" + Id + "'");
        // Stops at the first mismatch, because later steps build on the same lists and would only
        // repeat the failure.
        ASSERT_EQ(Checked->IndexOfExecution(Id), FirstWithId(*Checked, Id));
      }
  }
}

// ---------------------------------------------------------------------------
// Assign and copies
// ---------------------------------------------------------------------------

struct CallLog {
  // Keeps the sender's address, so a test can tell which order was passed to the callback.
  std::vector<TQorOrder*> Fills;
  std::vector<TQorOrder*> Completions;
};

// Builds the order that ExpectSameAsPlaced describes, so the two must be changed together. Values
// such as client id 3 and 'C' differ from the start values -1 and 'O', so a field that a copy
// leaves out is noticed. The callbacks refer to Log, which must outlive the order and its copies.
TQorOrder PlacedOrder(CallLog& Log) {
  TQorOrder Order;
  Order.SetSymbol("IBM");
  Order.SetExpiry("20240621");
  Order.SetTempId(17);
  // Too large for 32 bits, so a copy that narrowed the id would change it.
  Order.SetPermId(9000000000LL);
  Order.SetClientId(3);
  Order.SetFilled(40);
  Order.SetRemaining(60);
  Order.SetCompleted(true);
  Order.SetParentPermId(12);
  Order.SetOpenClose('C');
  Order.SetExternalOrder(true);
  Order.SetVerified(true);
  Order.SetComboLegsDescrip("1|2");
  Order.SetEFPBasisPoints(1.5);
  Order.SetSoftDollarTier({"tier", "v", "Tier"});
  TQorOrderQueryResult Result;
  Result.Status = "PreSubmitted";
  Result.CommissionAndFees = 1.25;
  // A list inside the query result, which a deep copy has to duplicate as well.
  Result.OrderAllocations.push_back({"DU1", 1, 2, 3, 4, 5, false});
  Order.SetQueryResult(Result);
  Order.AddComboLeg(Leg(1, "A"));
  Order.AddComboLeg(Leg(2, "B"));
  TQorExecution Execution;
  Execution.ExecutionId = "e1";
  Execution.Volume = 40;
  Order.AddExecution(Execution);
  Order.AddAlgoParams({"maxPctVol", "0.1"});
  Order.AddSmartComboRoutingParams({"NonGuaranteed", "1"});
  Order.AddOrderMiscOptions({"misc", "x"});
  Order.AddMktDataOptions({"md", "y"});
  Order.AddComboLegPrice(101.5);
  // Logs the sender it is given and captures nothing of this local order, so it stays valid after
  // the return and in copies.
  Order.OnFill = [&Log](TQorOrder* Sender) { Log.Fills.push_back(Sender); };
  Order.OnCompleted = [&Log](TQorOrder* Sender) { Log.Completions.push_back(Sender); };
  return Order;
}

// Compares with fixed values, not with another order, so that it can also show that a source was
// left unchanged.
void ExpectSameAsPlaced(const TQorOrder& Copy) {
  EXPECT_EQ(Copy.Symbol(), "IBM");
  EXPECT_EQ(Copy.Expiry(), "20240621");
  EXPECT_EQ(Copy.TempId(), 17);
  EXPECT_EQ(Copy.PermId(), 9000000000LL);
  EXPECT_EQ(Copy.ClientId(), 3);
  EXPECT_EQ(Copy.Filled(), 40);
  EXPECT_EQ(Copy.Remaining(), 60);
  EXPECT_TRUE(Copy.Completed());
  EXPECT_EQ(Copy.ParentPermId(), 12);
  EXPECT_EQ(Copy.OpenClose(), 'C');
  EXPECT_TRUE(Copy.ExternalOrder());
  EXPECT_TRUE(Copy.Verified());
  EXPECT_EQ(Copy.ComboLegsDescrip(), "1|2");
  EXPECT_EQ(Copy.EFPBasisPoints(), 1.5);
  EXPECT_EQ(Copy.SoftDollarTier().DisplayName, "Tier");
  const TQorOrderQueryResult Result = Copy.GetQueryResult();
  EXPECT_EQ(Result.Status, "PreSubmitted");
  EXPECT_EQ(Result.CommissionAndFees, 1.25);
  // Guards the index below. In this helper an ASSERT leaves only the helper, and the calling test
  // goes on.
  ASSERT_EQ(Result.OrderAllocations.size(), 1u);
  EXPECT_EQ(Result.OrderAllocations[0].Account, "DU1");
  EXPECT_EQ(LegIds(Copy), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(Copy.ExecutionsCount(), 1);
  EXPECT_EQ(Copy.GetExecutions(0).ExecutionId, "e1");
  EXPECT_EQ(Copy.GetAlgoParams(0).Tag, "maxPctVol");
  EXPECT_EQ(Copy.GetSmartComboRoutingParams(0).Tag, "NonGuaranteed");
  EXPECT_EQ(Copy.GetOrderMiscOptions(0).Tag, "misc");
  EXPECT_EQ(Copy.GetMktDataOptions(0).Tag, "md");
  EXPECT_EQ(Copy.ComboLegPriceList(), (std::vector<double>{101.5}));
}

TEST(OrderAssign, CopiesClientStateListsAndCallbacks) {
  CallLog Log;
  const TQorOrder Source = PlacedOrder(Log);

  // A target with lists of its own: they are replaced, not appended to.
  TQorOrder Target;
  // After Assign the target must have legs 1 and 2 only. Appending would give 99, 1, 2.
  Target.AddComboLeg(Leg(99, "OLD"));
  Target.AddAlgoParams({"old", "old"});
  Target.AddComboLegPrice(-1);
  TQorExecution Old;
  Old.ExecutionId = "old";
  Target.AddExecution(Old);
  Target.Assign(Source);
  ExpectSameAsPlaced(Target);
  EXPECT_EQ(Target.ComboLegsCount(), 2);
  // ExpectSameAsPlaced reads only the first algo parameter, so it takes the count to show that no
  // old entry was left behind it.
  EXPECT_EQ(Target.AlgoParamsCount(), 1);
  EXPECT_EQ(Target.ComboLegPriceCount(), 1);

  // The callbacks came along and receive whatever sender the caller passes.
  ASSERT_TRUE(Target.OnFill);
  ASSERT_TRUE(Target.OnCompleted);
  // Assign does not tie a callback to its order: whoever fires it must pass the right one, here
  // the target and not the source.
  Target.OnFill(&Target);
  Target.OnCompleted(&Target);
  EXPECT_EQ(Log.Fills, (std::vector<TQorOrder*>{&Target}));
  EXPECT_EQ(Log.Completions, (std::vector<TQorOrder*>{&Target}));
}

TEST(OrderAssign, CopySharesNoStorageWithSource) {
  CallLog Log;
  TQorOrder Source = PlacedOrder(Log);
  TQorOrder Copy;
  Copy.Assign(Source);

  // From here on most of the copy's lists are changed in one way or another: replaced, deleted,
  // appended to or cleared. Any storage shared with the source would show up in the check on it
  // below.
  Copy.SetComboLegs(0, Leg(5, "CHANGED"));
  Copy.DeleteComboLeg(1);
  TQorExecution Execution;
  Execution.ExecutionId = "changed";
  Copy.SetExecutions(0, Execution);
  Copy.AddExecution(Execution);
  Copy.SetAlgoParams(0, {"changed", "changed"});
  Copy.ClearSmartComboRoutingParams();
  Copy.AddOrderMiscOptions({"more", "more"});
  Copy.SetMktDataOptions(0, {"changed", "changed"});
  Copy.SetComboLegPrice(0, -7);
  TQorOrderQueryResult Result = Copy.GetQueryResult();
  Result.OrderAllocations.clear();
  // Needed for the change to take effect, because clearing the allocations above touched only a
  // local result.
  Copy.SetQueryResult(Result);
  Copy.SetSoftDollarTier({});
  Copy.SetSymbol("MSFT");
  // Removes the callback from the copy only. The source must still have its own and is fired
  // below.
  Copy.OnFill = nullptr;

  ExpectSameAsPlaced(Source);
  ASSERT_TRUE(Source.OnFill);
  Source.OnFill(&Source);
  EXPECT_EQ(Log.Fills, (std::vector<TQorOrder*>{&Source}));

  // And the other way round: changing the source leaves an earlier copy alone.
  TQorOrder Second(Source);
  // Index -1 removes all legs of the source, while the second copy must keep both of its own.
  Source.DeleteComboLeg(-1);
  Source.ClearAlgoParams();
  Source.SetTempId(0);
  // The copy constructor is held to the same rule as Assign: a full copy that later changes to the
  // source do not reach.
  ExpectSameAsPlaced(Second);
}

TEST(OrderAssign, AssignToItselfKeepsEverything) {
  CallLog Log;
  TQorOrder Order = PlacedOrder(Log);
  const TQorOrder& Alias = Order;
  // An Assign that emptied the target's lists before reading the source would lose them here,
  // since both are the same object.
  Order.Assign(Alias);
  ExpectSameAsPlaced(Order);
  ASSERT_TRUE(Order.OnCompleted);
}

// ---------------------------------------------------------------------------
// OrderToContract
// ---------------------------------------------------------------------------

TEST(OrderToContract, CopiesContractFieldsAndSetsIncludeExpired) {
  TQorOrder Order;
  // Nearly every field gets its own value, so a mix-up such as Exchange with PrimaryExchange is
  // caught. Symbol and TradingClass are the exception, both being "AAPL".
  Order.SetContractId(265598);
  Order.SetSymbol("AAPL");
  Order.SetSecurityType(stOption);
  Order.SetExpiry("20240621");
  Order.SetStrike(190.5);
  Order.SetRight(rtCall);
  Order.SetMultiplier("100");
  Order.SetExchange("SMART");
  Order.SetPrimaryExchange("NASDAQ");
  Order.SetCurrency("USD");
  Order.SetLocalSymbol("AAPL  240621C00190500");
  Order.SetTradingClass("AAPL");
  Order.SetComboLegsDescrip("265598|1");
  // Fields that the contract view leaves out.
  Order.SetSecurityID("US0378331005");
  Order.SetSecurityIDType("ISIN");
  // The leg itself is left out of the contract although the leg description set above is carried
  // over.
  Order.AddComboLeg(Leg(1, "A"));
  Order.SetDeltaNeutralContractId(7);
  Order.SetDeltaNeutralContractDelta(0.5);
  Order.SetDeltaNeutralContractPrice(3.25);

  const TQorContract Contract = OrderToContract(Order);
  EXPECT_EQ(Contract.ContractId, 265598);
  EXPECT_EQ(Contract.Symbol, "AAPL");
  EXPECT_STREQ(EnumName(Contract.SecurityType), "stOption");
  // The order's expiry goes into this field under its other name.
  EXPECT_EQ(Contract.LastTradeDateOrContractMonth, "20240621");
  EXPECT_EQ(Contract.Strike, 190.5);
  EXPECT_STREQ(EnumName(Contract.Right), "rtCall");
  EXPECT_EQ(Contract.Multiplier, "100");
  EXPECT_EQ(Contract.Exchange, "SMART");
  EXPECT_EQ(Contract.PrimaryExchange, "NASDAQ");
  EXPECT_EQ(Contract.Currency, "USD");
  EXPECT_EQ(Contract.LocalSymbol, "AAPL  240621C00190500");
  EXPECT_EQ(Contract.TradingClass, "AAPL");
  EXPECT_EQ(Contract.ComboLegsDescrip, "265598|1");
  // Nothing on the order asks for this: the conversion itself turns it on.
  EXPECT_TRUE(Contract.IncludeExpired);
  // The order had "ISIN" and a security id, so empty fields here show that they were left out and
  // not just never set.
  EXPECT_EQ(Contract.SecIdType, "");
  EXPECT_EQ(Contract.SecId, "");
  EXPECT_TRUE(Contract.ComboLegList.empty());
  // Id, delta and price were set to 7, 0.5 and 3.25 on the order, and none of them may come
  // through.
  EXPECT_EQ(Contract.DeltaNeutralContract.ConId, 0);
  EXPECT_EQ(Contract.DeltaNeutralContract.Delta, 0.0);
  EXPECT_EQ(Contract.DeltaNeutralContract.Price, 0.0);
}

TEST(OrderToContract, NewOrderGivesEmptyStockContractWithIncludeExpired) {
  const TQorContract Contract = OrderToContract(TQorOrder());
  EXPECT_EQ(Contract.ContractId, 0);
  EXPECT_EQ(Contract.Symbol, "");
  // The conversion passes the order's own defaults on, so a contract made from an untouched order
  // says stock and names no instrument. A caller has to check the id or symbol, not the type.
  EXPECT_STREQ(EnumName(Contract.SecurityType), "stStock");
  EXPECT_EQ(Contract.LastTradeDateOrContractMonth, "");
  EXPECT_STREQ(EnumName(Contract.Right), "rtNone");
  EXPECT_TRUE(Contract.IncludeExpired);
}

}  // namespace
}  // namespace qor
