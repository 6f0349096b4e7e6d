/*
 * Turns the fields of a place-order message into the terms of an order. The reader hands out
 * fields in sequence, so the statements of ReadPlaceOrder are the message layout: which fields
 * exist depends on the server version and on values read earlier, such as the security type or
 * order type. A field read too early, too late or not at all shifts the meaning of those behind
 * it. One choice cannot be made from the values alone and is settled by counting the fields left,
 * which ties FieldsAfterPegGroup to the last reads of ReadPlaceOrder.
 */
#include "place_order_reader.h"

#include <utility>

#include "order_terms.h"
#include "text.h"

namespace qorsim {

namespace {

// Fields the place-order message carries after the minimum-trade and mid
// offset group at a server version.
size_t FieldsAfterPegGroup(int32_t Sv) {
  // Mirrors the reads that close ReadPlaceOrder, so a field added or removed there must be counted
  // here too. Version 170 gives 0, version 189 gives 1 + 1 + 2 + 1 = 5, and version 199 also gives
  // 5, since the pair has gone and two newer fields have come.
  size_t Count = 0;
  if (Sv >= SvCustomerAccount) ++Count;
  if (Sv >= SvProfessionalCustomer) ++Count;
  // The pair exists only from 187 to 189, so the count can fall as the version rises: 5 at 189, 4
  // at 190.
  if (Sv >= SvRfqFieldsFirst && Sv <= SvRfqFieldsLast) Count += 2;
  if (Sv >= SvIncludeOvernight) ++Count;
  if (Sv >= SvManualOrderIndicator) ++Count;
  if (Sv >= SvImbalanceOnly) ++Count;
  return Count;
}

}  // namespace

// Reads straight through without stopping at a bad field. The caller has to ask F whether the
// message was sound before it uses the terms or the ids.
TTerms ReadPlaceOrder(TFields& F, int32_t Sv, int32_t& OrderId, int32_t& ErrorId) {
  TTerms T;
  // From version 145 the message starts with the order id itself.
  if (Sv < SvOrderContainer) F.Int();  // version
  OrderId = F.Int32();
  // Taken before the other fields are read, so a fault further on still leaves the order id to
  // report under.
  ErrorId = F.Sound() ? OrderId : -1;
  if (Sv >= SvPlaceOrderConId) T.ConId = F.Int();
  T.Symbol = F.Text();
  T.SecType = F.Text();
  T.Expiry = F.Text();
  T.Strike = F.Float();
  T.Right = F.Text();
  T.Multiplier = F.Text();
  T.Exchange = F.Text();
  T.PrimaryExchange = F.Text();
  T.Currency = F.Text();
  T.LocalSymbol = F.Text();
  if (Sv >= SvTradingClass) T.TradingClass = F.Text();
  if (Sv >= SvSecurityId) {
    T.SecIdType = F.Text();
    T.SecId = F.Text();
  }
  T.Action = F.Text();
  // Versions below 101 carry whole quantities only.
  T.Quantity = Sv >= SvFractionalQuantity ? F.Float() : static_cast<double>(F.Int());
  T.OrderType = F.Text();
  T.LimitPrice = F.FloatOrUnset();
  T.AuxPrice = F.FloatOrUnset();
  T.TimeInForce = F.Text();
  T.OcaGroup = F.Text();
  T.Account = F.Text();
  T.OpenClose = F.Text();
  T.Origin = F.Int();
  T.OrderRef = F.Text();
  T.Transmit = F.Bool();
  T.ParentId = F.Int32();
  T.BlockOrder = F.Bool();
  T.SweepToFill = F.Bool();
  T.DisplaySize = F.Int();
  T.TriggerMethod = F.Int();
  T.OutsideRth = F.Bool();
  T.Hidden = F.Bool();
  // Other security types carry nothing for this block, not even zero counts.
  if (T.SecType == "BAG") {
    // The argument is the number of fields one leg takes, and must match the reads in the loop:
    // seven, plus the exempt code from version 51.
    const int64_t Legs = F.Count(Sv >= SvExemptCode ? 8 : 7);
    for (int64_t I = 0; I < Legs; ++I) {
      TLeg Leg;
      Leg.ConId = F.Int();
      Leg.Ratio = F.Int();
      Leg.Action = F.Text();
      Leg.Exchange = F.Text();
      Leg.OpenClose = F.Int();
      Leg.ShortSaleSlot = F.Int();
      Leg.DesignatedLocation = F.Text();
      if (Sv >= SvExemptCode) Leg.ExemptCode = F.Int();
      T.Legs.push_back(std::move(Leg));
    }
    if (Sv >= SvComboLegPrices) {
      const int64_t Prices = F.Count(1);
      for (int64_t I = 0; I < Prices; ++I) T.LegPrices.push_back(F.FloatOrUnset());
    }
    if (Sv >= SvSmartComboRouting) {
      const int64_t Params = F.Count(2);
      for (int64_t I = 0; I < Params; ++I) {
        TTagValue Entry;
        Entry.Tag = F.Text();
        Entry.Value = F.Text();
        T.ComboRouting.push_back(std::move(Entry));
      }
    }
  }
  F.Text();  // always empty
  T.DiscretionaryAmount = F.Float();
  T.GoodAfterTime = F.Text();
  T.GoodTillDate = F.Text();
  T.FaGroup = F.Text();
  T.FaMethod = F.Text();
  T.FaPercentage = F.Text();
  // Below 177 one more field travels here; it is read and dropped to keep the place.
  if (Sv < SvFaProfileGone) F.Text();
  if (Sv >= SvModelCode) T.ModelCode = F.Text();
  T.ShortSaleSlot = F.Int();
  T.DesignatedLocation = F.Text();
  if (Sv >= SvExemptCode) T.ExemptCode = F.Int();
  T.OcaType = F.Int();
  T.Rule80A = F.Text();
  T.SettlingFirm = F.Text();
  T.AllOrNone = F.Bool();
  T.MinQuantity = F.IntOrUnset();
  T.PercentOffset = F.FloatOrUnset();
  F.Bool();  // two flags the client always sends false
  F.Bool();
  F.FloatOrUnset();  // always empty
  T.AuctionStrategy = F.Int();
  T.StartingPrice = F.FloatOrUnset();
  T.StockRefPrice = F.FloatOrUnset();
  T.Delta = F.FloatOrUnset();
  F.FloatOrUnset();  // the stock range travels empty
  F.FloatOrUnset();
  T.OverridePercentageConstraints = F.Bool();
  T.Volatility = F.FloatOrUnset();
  T.VolatilityType = F.IntOrUnset();
  T.DnOrderType = F.Text();
  T.DnAuxPrice = F.FloatOrUnset();
  // Every order type but "none" and "unknown" has a wire text.
  const bool DeltaNeutral = !T.DnOrderType.empty() && T.DnOrderType != "UNKNOWN";
  // The two delta neutral groups have separate version gates: versions 58 to 65 bring these four
  // fields alone, and 66 onwards brings the next four as well.
  if (Sv >= SvDeltaNeutralConId && DeltaNeutral) {
    T.DnConId = F.Int();
    T.DnSettlingFirm = F.Text();
    T.DnClearingAccount = F.Text();
    T.DnClearingIntent = F.Text();
  }
  if (Sv >= SvDeltaNeutralOpenClose && DeltaNeutral) {
    T.DnOpenClose = F.Text();
    T.DnShortSale = F.Bool();
    T.DnShortSaleSlot = F.Int();
    T.DnDesignatedLocation = F.Text();
  }
  T.ContinuousUpdate = F.Bool();
  T.ReferencePriceType = F.IntOrUnset();
  T.TrailStopPrice = F.FloatOrUnset();
  if (Sv >= SvTrailingPercent) T.TrailingPercent = F.FloatOrUnset();
  // Both branches take two fields. Below version 40 the first is dropped and the second is the
  // initial size.
  if (Sv >= SvScaleSubsLevelSize) {
    T.ScaleInitLevelSize = F.IntOrUnset();
    T.ScaleSubsLevelSize = F.IntOrUnset();
  } else {
    F.Text();
    T.ScaleInitLevelSize = F.IntOrUnset();
  }
  T.ScalePriceIncrement = F.FloatOrUnset();
  // The seven fields follow only a set, positive increment. At version 60 an increment of 0.05
  // brings them, while 0 or an unset one goes straight on to the next group.
  if (Sv >= SvScaleOrders3 && T.ScalePriceIncrement > 0 && T.ScalePriceIncrement < UnsetFrom) {
    T.ScalePriceAdjustValue = F.FloatOrUnset();
    T.ScalePriceAdjustInterval = F.IntOrUnset();
    T.ScaleProfitOffset = F.FloatOrUnset();
    T.ScaleAutoReset = F.Bool();
    T.ScaleInitPosition = F.IntOrUnset();
    T.ScaleInitFillQty = F.IntOrUnset();
    T.ScaleRandomPercent = F.Bool();
  }
  if (Sv >= SvScaleTable) {
    T.ScaleTable = F.Text();
    T.ActiveStartTime = F.Text();
    T.ActiveStopTime = F.Text();
  }
  if (Sv >= SvHedgeOrders) {
    T.HedgeType = F.Text();
    // The parameter travels only behind a hedge type that is not empty.
    if (!T.HedgeType.empty()) T.HedgeParam = F.Text();
  }
  if (Sv >= SvOptOutSmartRouting) T.OptOutSmartRouting = F.Bool();
  // The checks follow the order on the wire, not the version numbers: this group dates from 39 yet
  // comes after the hedge fields of 54.
  if (Sv >= SvClearingFields) {
    T.ClearingAccount = F.Text();
    T.ClearingIntent = F.Text();
  }
  if (Sv >= SvNotHeld) T.NotHeld = F.Bool();
  if (Sv >= SvDeltaNeutralContract) {
    T.HasDnContract = F.Bool();
    // The flag itself is sent either way; the three contract fields come only when it is true.
    if (T.HasDnContract) {
      T.DnContractConId = F.Int();
      T.DnContractDelta = F.Float();
      T.DnContractPrice = F.Float();
    }
  }
  if (Sv >= SvAlgoOrders) {
    T.AlgoStrategy = F.Text();
    // An empty strategy has no parameter count behind it.
    if (!T.AlgoStrategy.empty()) {
      const int64_t Params = F.Count(2);
      for (int64_t I = 0; I < Params; ++I) {
        TTagValue Entry;
        Entry.Tag = F.Text();
        Entry.Value = F.Text();
        T.AlgoParams.push_back(std::move(Entry));
      }
    }
  }
  if (Sv >= SvAlgoId) T.AlgoId = F.Text();
  T.WhatIf = F.Bool();
  if (Sv >= SvMiscOptions) T.MiscOptions = F.Text();
  if (Sv >= SvSolicited) T.Solicited = F.Bool();
  if (Sv >= SvRandomize) {
    T.RandomizeSize = F.Bool();
    T.RandomizePrice = F.Bool();
  }
  if (Sv >= SvPeggedToBenchmark) {
    // These five fields belong to this order type alone, whereas the condition count and the
    // adjusted fields below are read for other types too.
    if (T.OrderType == "PEG BENCH") {
      T.ReferenceContractId = F.Int();
      T.IsPeggedChangeAmountDecrease = F.Bool();
      T.PeggedChangeAmount = F.Float();
      T.ReferenceChangeAmount = F.Float();
      T.ReferenceExchangeId = F.Text();
    }
    // The client sends no conditions; their layout is not served here.
    if (F.Int() != 0) F.Fail("order conditions are not served");
    T.AdjustedOrderType = F.Text();
    T.TriggerPrice = F.Float();
    T.LimitPriceOffset = F.Float();
    T.AdjustedStopPrice = F.Float();
    T.AdjustedStopLimitPrice = F.Float();
    T.AdjustedTrailingAmount = F.Float();
    T.AdjustableTrailingUnit = F.Int();
  }
  if (Sv >= SvExtOperator) T.ExtOperator = F.Text();
  if (Sv >= SvSoftDollarTier) {
    T.SoftDollarName = F.Text();
    T.SoftDollarValue = F.Text();
  }
  if (Sv >= SvCashQuantity) {
    const double Cash = F.FloatOrUnset();
    // An unset amount becomes 0, so here no cash quantity and a cash quantity of zero look the
    // same.
    T.CashQuantity = Cash >= UnsetFrom ? 0 : Cash;
  }
  if (Sv >= SvDecisionMaker) {
    T.Mifid2DecisionMaker = F.Text();
    T.Mifid2DecisionAlgo = F.Text();
  }
  if (Sv >= SvMifidExecution) {
    T.Mifid2ExecutionTrader = F.Text();
    T.Mifid2ExecutionAlgo = F.Text();
  }
  if (Sv >= SvAutoPriceForHedge) T.DontUseAutoPriceForHedge = F.Bool();
  if (Sv >= SvOrderContainer) T.IsOmsContainer = F.Bool();
  if (Sv >= SvDiscretionaryUpToLimit) T.DiscretionaryUpToLimitPrice = F.Bool();
  // Kept as a number rather than a flag, so that a value left unset stays distinct from 0.
  if (Sv >= SvPriceMgmtAlgo) T.UsePriceMgmtAlgo = F.IntOrUnset();
  if (Sv >= SvDuration) T.Duration = F.IntOrUnset();
  if (Sv >= SvPostToAts) T.PostToAts = F.IntOrUnset();
  if (Sv >= SvAutoCancelParent) T.AutoCancelParent = F.Bool();
  if (Sv >= SvAdvancedErrorOverride) T.AdvancedErrorOverride = F.Text();
  if (Sv >= SvManualOrderTime) T.ManualOrderTime = F.Text();
  if (Sv >= SvPegBestPegMid) {
    // The exchange is compared in upper case, so its spelling in the message may vary; the order
    // types below must match exactly.
    if (Upper(T.Exchange) == "IBKRATS") T.MinTradeQty = F.IntOrUnset();
    bool MidOffsets = T.OrderType == "PEG MID";
    if (T.OrderType == "PEG BEST") {
      // Both fields must be read before the fields left are counted. At version 199 five fields
      // follow the group, so 7 left means the two mid offsets are present and 5 left means they
      // are not.
      T.MinCompeteSize = F.IntOrUnset();
      T.CompeteAgainstBestOffset = F.FloatOrUnset();
      // An infinite offset ("up to mid") brings the mid offsets; on the wire
      // it is as empty as no offset, so the fields left tell the two apart.
      MidOffsets =
          T.CompeteAgainstBestOffset >= UnsetFrom && F.Remaining() == FieldsAfterPegGroup(Sv) + 2;
    }
    if (MidOffsets) {
      T.MidOffsetAtWhole = F.FloatOrUnset();
      T.MidOffsetAtHalf = F.FloatOrUnset();
    }
  }
  if (Sv >= SvCustomerAccount) T.CustomerAccount = F.Text();
  if (Sv >= SvProfessionalCustomer) T.ProfessionalCustomer = F.Bool();
  // Read and dropped, in the same version window that FieldsAfterPegGroup counts. Version 189 has
  // these two and the overnight flag; 190 has the flag alone.
  if (Sv >= SvRfqFieldsFirst && Sv <= SvRfqFieldsLast) {
    F.Text();
    F.Int();
  }
  if (Sv >= SvIncludeOvernight) T.IncludeOvernight = F.Bool();
  if (Sv >= SvManualOrderIndicator) T.ManualOrderIndicator = F.IntOrUnset();
  if (Sv >= SvImbalanceOnly) T.ImbalanceOnly = F.Bool();
  return T;
}

}  // namespace qorsim
