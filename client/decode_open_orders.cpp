// Open and completed orders from the peer. Each message is decoded whole
// into the scratch order FOrderState; only then is it taken into the order
// book, or, for the answer to a what-if order, into the verified orders.
//
// The field lists below follow the wire order. The numbers in the comments
// are the rows of the open order layout; the completed order reuses most of
// them, so the runs both messages share are read by TOrderFieldReader.
#include <limits>
#include <memory>
#include <string_view>

#include "client/QorSocketAPI.h"

namespace qor {

namespace {

// Server versions at which the layouts change.
constexpr int32_t ExemptCodeOddServer = 51;  // carries the exempt code at this version only
constexpr int32_t CompletedAutoCancelParentServer = 100;
constexpr int32_t PeggedToBenchmarkServer = 102;
constexpr int32_t ModelCodeServer = 103;
constexpr int32_t SoftDollarTierServer = 106;
constexpr int32_t CashQuantityServer = 111;
constexpr int32_t AutoPriceForHedgeServer = 141;
constexpr int32_t WhatIfMarginsBeforeServer = 142;
constexpr int32_t OrderContainerServer = 145;  // also: no version field from here on
constexpr int32_t DiscretionaryUpToLimitServer = 148;
constexpr int32_t PriceMgmtAlgoServer = 151;
constexpr int32_t DurationServer = 158;
constexpr int32_t PostToAtsServer = 160;
constexpr int32_t AutoCancelParentServer = 162;
constexpr int32_t PegBestPegMidServer = 170;
constexpr int32_t OldFAFieldGoneServer = 177;
constexpr int32_t CustomerAccountServer = 183;
constexpr int32_t ProfessionalCustomerServer = 184;
constexpr int32_t BondAccruedInterestServer = 185;
constexpr int32_t IncludeOvernightServer = 189;
constexpr int32_t ManualOrderIndicatorServer = 193;
constexpr int32_t WhatIfOutsideRthServer = 195;
constexpr int32_t SubmitterServer = 198;
constexpr int32_t ImbalanceOnlyServer = 199;

// Message versions of the open order at which fields appear.
constexpr int32_t ScaleInitLevelVersion = 20;  // and the delta-neutral contract
constexpr int32_t AlgoVersion = 21;
constexpr int32_t NotHeldVersion = 22;
constexpr int32_t ExemptCodeVersion = 23;
constexpr int32_t HedgeVersion = 24;
constexpr int32_t OptOutSmartRoutingVersion = 25;
constexpr int32_t SmartComboRoutingVersion = 26;
constexpr int32_t DeltaNeutralClearingVersion = 27;
constexpr int32_t ScaleAdjustVersion = 28;
constexpr int32_t ComboLegsVersion = 29;      // and the limit price's 0 as unset
constexpr int32_t AuxPriceUnsetVersion = 30;  // and the trailing percent
constexpr int32_t DeltaNeutralShortSaleVersion = 31;
constexpr int32_t TradingClassVersion = 32;  // and the multiplier
constexpr int32_t SolicitedVersion = 33;
constexpr int32_t RandomizeVersion = 34;
// The completed order has no version field: every version condition holds.
constexpr int32_t CompletedOrderVersion = std::numeric_limits<int32_t>::max();

// Below version 20 the scale initial level size is a marker, not a size.
constexpr int32_t OldScaleMarker = 12345678;
constexpr int32_t OldScaleMarkerStored = 87654321;
// The peer's "use price management algo: default" travels as 2.
constexpr int32_t PriceMgmtAlgoDefault = 2;

// An accepted open order keeps the window open this long after it.
constexpr uint64_t OpenOrderGraceMs = 4000;

TQorVolatilityPeriod VolatilityPeriodOf(int32_t Value) {
  return Value >= 0 && Value <= vpAnnual ? static_cast<TQorVolatilityPeriod>(Value) : vpUnset;
}

TQorReferencePrice ReferencePriceOf(int32_t Value) {
  return Value >= 0 && Value <= rpBidOrAsk ? static_cast<TQorReferencePrice>(Value) : rpUnset;
}

TQorTagValue ReadTagValue(TQorFieldReader& In) {
  TQorTagValue Entry;
  Entry.Tag = In.ReadText();
  Entry.Value = In.ReadText();
  return Entry;
}

// The runs of fields that open orders (5) and completed orders (101) share.
// V is the message version, Sv the server version.
class TOrderFieldReader {
 public:
  TOrderFieldReader(TQorFieldReader& In, TQorOrder& Order, int32_t V, int32_t Sv)
      : In(In), O(Order), V(V), Sv(Sv) {}

  // Rows 3 to 24: the contract and the order terms.
  void ContractAndTerms() {
    O.SetContractId(In.ReadInt());                                   // 3
    O.SetSymbol(In.ReadText());                                      // 4
    O.SetSecurityType(TextToSecurityType(In.ReadView()));            // 5
    O.SetExpiry(In.ReadText());                                      // 6
    O.SetStrike(In.ReadFloat());                                     // 7
    O.SetRight(TextToRight(In.ReadView()));                          // 8
    if (V >= TradingClassVersion) O.SetMultiplier(In.ReadText());    // 9   v >= 32
    O.SetExchange(In.ReadText());                                    // 10
    O.SetCurrency(In.ReadText());                                    // 11
    O.SetLocalSymbol(In.ReadText());                                 // 12
    if (V >= TradingClassVersion) O.SetTradingClass(In.ReadText());  // 13  v >= 32
    O.SetAction(TextToAction(In.ReadView()));                        // 14
    O.SetQuantity(In.ReadFloat());                                   // 15
    O.SetOrderType(TextToOrderType(In.ReadView()));                  // 16
    O.SetPrice(V < ComboLegsVersion ? In.ReadFloat()                 // 17  0 unset from v 29
                                    : In.ReadFloatUnset());
    O.SetAuxPrice(V < AuxPriceUnsetVersion ? In.ReadFloat()  // 18  0 unset from v 30
                                           : In.ReadFloatUnset());
    O.SetTimeInForce(TextToTimeInForce(In.ReadView()));  // 19
    O.SetOCAGroup(In.ReadText());                        // 20
    O.SetAccount(In.ReadText());                         // 21
    const std::string_view OpenClose = In.ReadView();    // 22
    if (!OpenClose.empty()) O.SetOpenClose(OpenClose[0]);
    O.SetOrderOrigin(static_cast<TQorOrderOrigin>(In.ReadInt()));  // 23
    O.SetOrderRef(In.ReadText());                                  // 24
  }

  // Rows 26 to 30.
  void PermIdToGoodAfterTime() {
    O.SetPermId(In.ReadInt64());         // 26
    O.SetExtendedHours(In.ReadBool());   // 27
    O.SetHidden(In.ReadBool());          // 28
    O.SetDiscretAmount(In.ReadFloat());  // 29
    O.SetGoodAfterTime(In.ReadText());   // 30
  }

  // Rows 32 to 43: allocation, short sale and regulatory fields.
  void AllocationToExemptCode() {
    O.SetFAdvGroup(In.ReadText());                             // 32
    O.SetFAdvMethod(In.ReadText());                            // 33
    O.SetFAdvPercentage(In.ReadText());                        // 34
    if (Sv < OldFAFieldGoneServer) In.SkipFields(1);           // 35  sv < 177, discarded
    if (Sv >= ModelCodeServer) O.SetModelCode(In.ReadText());  // 36  sv >= 103
    O.SetGoodTillDate(In.ReadText());                          // 37
    O.SetRule80A(TextToRule80A(In.ReadView()));                // 38
    O.SetPercentOffset(In.ReadFloatUnset());                   // 39
    O.SetSettlingFirm(In.ReadText());                          // 40
    O.SetShortSaleSlot(In.ReadInt());                          // 41
    O.SetDesignatedLocation(In.ReadText());                    // 42
    if (V >= ExemptCodeVersion || Sv == ExemptCodeOddServer)   // 43  v >= 23 or sv = 51
      O.SetExemptCode(In.ReadInt());
  }

  // Rows 45 to 50: box and pegged-to-stock orders, display size.
  void BoxAndPegToStock() {
    O.SetStartingPrice(In.ReadFloatUnset());    // 45
    O.SetStockRefPrice(In.ReadFloatUnset());    // 46
    O.SetDelta(In.ReadFloatUnset());            // 47
    O.SetStockRangeLower(In.ReadFloatUnset());  // 48
    O.SetStockRangeUpper(In.ReadFloatUnset());  // 49
    O.SetDisplaySize(In.ReadIntUnset());        // 50
  }

  // Rows 52 to 55.
  void SweepToOcaType() {
    O.SetSweepToFill(In.ReadBool());       // 52
    O.SetAllOrNone(In.ReadBool());         // 53
    O.SetMinQuantity(In.ReadIntUnset());   // 54
    const int32_t OcaType = In.ReadInt();  // 55  1 to 3; other values store nothing
    if (OcaType >= 1 && OcaType <= 3) O.SetOcaMethod(static_cast<TQorOcaMethod>(OcaType - 1));
  }

  // Rows 60 and 61.
  void TriggerAndVolatility() {
    O.SetTriggerMethod(In.ReadInt());      // 60
    O.SetVolatility(In.ReadFloatUnset());  // 61
  }

  // Rows 63 and 64.
  void DeltaNeutralOrder() {
    O.SetDeltaNeutralOrderType(TextToOrderType(In.ReadView()));  // 63
    O.SetDeltaNeutralAuxPrice(In.ReadFloatUnset());              // 64
  }

  bool HasDeltaNeutralOrder() const { return O.DeltaNeutralOrderType() != otNoChange; }

  // Rows 73 to 76.
  void ContinuousUpdateToTrailingPercent() {
    O.SetContinuousUpdate(In.ReadBool());                 // 73
    O.SetReferencePrice(ReferencePriceOf(In.ReadInt()));  // 74
    O.SetTrailStopPrice(In.ReadFloatUnset());             // 75
    if (V >= AuxPriceUnsetVersion)                        // 76  v >= 30
      O.SetTrailingPercent(In.ReadFloatUnset());
  }

  // Rows 79 to 94: combination legs, scale orders and the hedge.
  void CombinationScaleAndHedge() {
    O.SetComboLegsDescrip(In.ReadText());  // 79
    if (V >= ComboLegsVersion) {           // 80  v >= 29
      O.ClearComboLegs();
      const int32_t Legs = In.ReadInt();
      for (int32_t I = 0; I < Legs; ++I) {
        TQorComboLeg Leg;
        Leg.ContractId = In.ReadInt();
        Leg.Ratio = In.ReadInt();
        Leg.Action = TextToAction(In.ReadView());
        Leg.Exchange = In.ReadText();
        Leg.OpenClose = static_cast<TQorLegOpenClose>(In.ReadInt());
        Leg.ShortSaleSlot = In.ReadInt();
        Leg.DesignatedLocation = In.ReadText();
        Leg.ExemptCode = In.ReadInt();
        O.AddComboLeg(Leg);
      }
    }
    if (V >= ComboLegsVersion) {  // 81  v >= 29
      O.ClearComboLegPrice();
      const int32_t Prices = In.ReadInt();
      for (int32_t I = 0; I < Prices; ++I) O.AddComboLegPrice(In.ReadFloatUnset());
    }
    if (V >= SmartComboRoutingVersion) {  // 82  v >= 26
      O.ClearSmartComboRoutingParams();
      const int32_t Params = In.ReadInt();
      for (int32_t I = 0; I < Params; ++I) O.AddSmartComboRoutingParams(ReadTagValue(In));
    }
    if (V >= ScaleInitLevelVersion) {  // 83  v >= 20
      O.SetScaleInitLevelSize(In.ReadIntUnset());
    } else {  // 83  below v 20: a marker, not a size
      O.SetScaleInitLevelSize(In.ReadInt() == OldScaleMarker ? OldScaleMarkerStored : UnsetInteger);
    }
    O.SetScaleSubsLevelSize(In.ReadIntUnset());     // 84
    O.SetScalePriceIncrement(In.ReadFloatUnset());  // 85
    // 86-92  v >= 28 and 0 < ScalePriceIncrement < 1.7E308
    if (V >= ScaleAdjustVersion && O.ScalePriceIncrement() > 0 &&
        O.ScalePriceIncrement() < 1.7E308) {
      O.SetScalePriceAdjustValue(In.ReadFloatUnset());   // 86
      O.SetScalePriceAdjustInterval(In.ReadIntUnset());  // 87
      O.SetScaleProfitOffset(In.ReadFloatUnset());       // 88
      O.SetScaleAutoReset(In.ReadBool());                // 89
      O.SetScaleInitPosition(In.ReadIntUnset());         // 90
      O.SetScaleInitFillQty(In.ReadIntUnset());          // 91
      O.SetScaleRandomPercent(In.ReadBool());            // 92
    }
    if (V >= HedgeVersion) {
      O.SetHedgeType(TextToHedgeType(In.ReadView()));                // 93  v >= 24
      if (O.HedgeType() != htUnset) O.SetHedgeParam(In.ReadText());  // 94  v >= 24, hedge type set
    }
  }

  // Rows 96 to 105: clearing, the delta-neutral contract and the algorithm.
  void ClearingToSolicited() {
    O.SetClearingAccount(In.ReadText());                   // 96
    O.SetClearingIntent(In.ReadText());                    // 97
    if (V >= NotHeldVersion) O.SetNotHeld(In.ReadBool());  // 98  v >= 22
    if (V >= ScaleInitLevelVersion) {                      // 99  v >= 20
      O.SetDeltaNeutralContractId(0);
      O.SetDeltaNeutralContractDelta(0);
      O.SetDeltaNeutralContractPrice(0);
      if (In.ReadBool()) {  // 100-102  field 99 true
        O.SetDeltaNeutralContractId(In.ReadInt());
        O.SetDeltaNeutralContractDelta(In.ReadFloat());
        O.SetDeltaNeutralContractPrice(In.ReadFloat());
      }
    }
    if (V >= AlgoVersion) {  // 103  v >= 21
      O.ClearAlgoParams();
      O.SetAlgoStrategy(In.ReadText());
      if (!O.AlgoStrategy().empty()) {  // 104  v >= 21, strategy set
        const int32_t Params = In.ReadInt();
        for (int32_t I = 0; I < Params; ++I) O.AddAlgoParams(ReadTagValue(In));
      }
    }
    if (V >= SolicitedVersion) O.SetSolicited(In.ReadBool());  // 105  v >= 33
  }

  // Rows 135 to 142.
  void RandomizeToConditions() {
    if (V >= RandomizeVersion) {
      O.SetRandomizeSize(In.ReadBool());   // 135  v >= 34
      O.SetRandomizePrice(In.ReadBool());  // 136  v >= 34
    }
    // 137-141  sv >= 102 and OrderType is otPegBench
    if (Sv >= PeggedToBenchmarkServer && O.OrderType() == otPegBench) {
      O.SetReferenceContractId(In.ReadInt());
      O.SetIsPeggedChangeAmountDecrease(In.ReadBool());
      O.SetPeggedChangeAmount(In.ReadFloat());
      O.SetReferenceChangeAmount(In.ReadFloat());
      O.SetReferenceExchangeId(In.ReadText());
    }
    if (Sv >= PeggedToBenchmarkServer) {  // 142  sv >= 102, all discarded
      const int32_t Conditions = In.ReadInt();
      if (Conditions > 0) {
        In.SkipFields(Conditions);
        In.SkipFields(2);
      }
    }
  }

 private:
  TQorFieldReader& In;
  TQorOrder& O;
  const int32_t V;
  const int32_t Sv;
};

// Rows 106 to 134: the what-if flag and the answer to a verification.
void ReadWhatIfResult(TQorFieldReader& In, TQorOrder& O, int32_t Sv) {
  O.SetVerified(In.ReadBool());           // 106
  TQorOrderQueryResult Result;            // the empty result
  Result.Status = In.ReadText();          // 107
  if (Sv >= WhatIfMarginsBeforeServer) {  // 108-113  sv >= 142
    Result.InitMarginBefore = In.ReadText();
    Result.MaintMarginBefore = In.ReadText();
    Result.EquityWithLoanBefore = In.ReadText();
    Result.InitMarginChange = In.ReadText();
    Result.MaintMarginChange = In.ReadText();
    Result.EquityWithLoanChange = In.ReadText();
  }
  Result.InitMarginAfter = In.ReadText();             // 114
  Result.MaintMarginAfter = In.ReadText();            // 115
  Result.EquityWithLoanAfter = In.ReadText();         // 116
  Result.CommissionAndFees = In.ReadFloatUnset();     // 117
  Result.MinCommissionAndFees = In.ReadFloatUnset();  // 118
  Result.MaxCommissionAndFees = In.ReadFloatUnset();  // 119
  Result.CommissionAndFeesCurrency = In.ReadText();   // 120
  if (Sv >= WhatIfOutsideRthServer) {
    Result.MarginCurrency = In.ReadText();                        // 121  sv >= 195
    Result.InitMarginBeforeOutsideRTH = In.ReadFloatUnset();      // 122  sv >= 195
    Result.MaintMarginBeforeOutsideRTH = In.ReadFloatUnset();     // 123
    Result.EquityWithLoanBeforeOutsideRTH = In.ReadFloatUnset();  // 124
    Result.InitMarginChangeOutsideRTH = In.ReadFloatUnset();      // 125
    Result.MaintMarginChangeOutsideRTH = In.ReadFloatUnset();     // 126
    Result.EquityWithLoanChangeOutsideRTH = In.ReadFloatUnset();  // 127
    Result.InitMarginAfterOutsideRTH = In.ReadFloatUnset();       // 128
    Result.MaintMarginAfterOutsideRTH = In.ReadFloatUnset();      // 129
    Result.EquityWithLoanAfterOutsideRTH = In.ReadFloatUnset();   // 130
    Result.SuggestedSize = In.ReadFloat();                        // 131  sv >= 195
    Result.RejectReason = In.ReadText();                          // 132  sv >= 195
    const int32_t Allocations = In.ReadInt();                     // 133  sv >= 195
    for (int32_t I = 0; I < Allocations; ++I) {
      TQorOrderAllocations Allocation;
      Allocation.Account = In.ReadText();
      Allocation.Position = In.ReadFloat();
      Allocation.PositionDesired = In.ReadFloat();
      Allocation.PositionAfter = In.ReadFloat();
      Allocation.DesiredAllocQty = In.ReadFloat();
      Allocation.AllowedAllocQty = In.ReadFloat();
      Allocation.IsMonetary = In.ReadBool();
      Result.OrderAllocations.push_back(std::move(Allocation));
    }
  }
  Result.WarningText = In.ReadText();  // 134
  O.SetQueryResult(Result);
}

// Overwrites a book entry with the peer's view of the order. The executions
// received for the order and the host's per-order callbacks travel in no
// order message, so the entry keeps them.
void UpdateBookEntry(TQorOrder& Entry, const TQorOrder& Decoded) {
  TQorExecutionArray Executions = Entry.ExecutionsList();
  auto OnFill = std::move(Entry.OnFill);
  auto OnCompleted = std::move(Entry.OnCompleted);
  Entry.Assign(Decoded);
  for (const TQorExecution& Execution : Executions) Entry.AddExecution(Execution);
  Entry.OnFill = std::move(OnFill);
  Entry.OnCompleted = std::move(OnCompleted);
}

}  // namespace

bool TQorSocket::DecodeOpenOrder(TQorFieldReader& In) {
  *FOrderState = TQorOrder();
  TQorOrder& O = *FOrderState;
  FMsgVersion = FServerVersion < OrderContainerServer ? In.ReadInt()  // 1  sv < 145
                                                      : FServerVersion;
  const int32_t V = FMsgVersion;
  const int32_t Sv = FServerVersion;
  TOrderFieldReader Shared(In, O, V, Sv);

  O.SetTempId(In.ReadInt());              // 2
  Shared.ContractAndTerms();              // 3-24
  O.SetClientId(In.ReadInt());            // 25
  Shared.PermIdToGoodAfterTime();         // 26-30
  In.SkipFields(1);                       // 31  discarded
  Shared.AllocationToExemptCode();        // 32-43
  const int32_t Strategy = In.ReadInt();  // 44  0 to 3 stored
  if (Strategy >= 0 && Strategy <= asTransparent)
    O.SetAuctionStrategy(static_cast<TQorAuctionStrategy>(Strategy));
  Shared.BoxAndPegToStock();       // 45-50
  O.SetBlockOrder(In.ReadBool());  // 51
  Shared.SweepToOcaType();         // 52-55
  In.SkipFields(3);                // 56-58  discarded
  O.SetParentId(In.ReadInt());     // 59
  Shared.TriggerAndVolatility();   // 60-61
  int32_t Period = 0;              // 62  text; 0 when it is not a decimal integer
  if (!ParseWireInt32(In.ReadView(), Period)) Period = 0;
  O.SetVolatilityPeriod(VolatilityPeriodOf(Period));
  Shared.DeltaNeutralOrder();                                               // 63-64
  if (V >= DeltaNeutralClearingVersion && Shared.HasDeltaNeutralOrder()) {  // 65-68  v >= 27
    O.SetDeltaNeutralConId(In.ReadInt());
    O.SetDeltaNeutralSettlingFirm(In.ReadText());
    O.SetDeltaNeutralClearingAccount(In.ReadText());
    O.SetDeltaNeutralClearingIntent(In.ReadText());
  }
  if (V >= DeltaNeutralShortSaleVersion && Shared.HasDeltaNeutralOrder()) {  // 69-72  v >= 31
    O.SetDeltaNeutralOpenClose(In.ReadText());
    O.SetDeltaNeutralShortSale(In.ReadBool());
    O.SetDeltaNeutralShortSaleSlot(In.ReadInt());
    O.SetDeltaNeutralDesignatedLocation(In.ReadText());
  }
  Shared.ContinuousUpdateToTrailingPercent();  // 73-76
  O.SetEFPBasisPoints(In.ReadFloatUnset());    // 77
  O.SetEFPBasisType(In.ReadIntUnset());        // 78
  Shared.CombinationScaleAndHedge();           // 79-94
  if (V >= OptOutSmartRoutingVersion)          // 95  v >= 25
    O.SetOptOutSmartRouting(In.ReadBool());
  Shared.ClearingToSolicited();         // 96-105
  ReadWhatIfResult(In, O, Sv);          // 106-134
  Shared.RandomizeToConditions();       // 135-142
  if (Sv >= PeggedToBenchmarkServer) {  // 143-150  sv >= 102
    O.SetAdjustedOrderType(TextToOrderType(In.ReadView()));
    O.SetTriggerPrice(In.ReadFloat());
    O.SetTrailStopPrice(In.ReadFloat());
    O.SetLmtPriceOffset(In.ReadFloat());
    O.SetAdjustedStopPrice(In.ReadFloat());
    O.SetAdjustedStopLimitPrice(In.ReadFloat());
    O.SetAdjustedTrailingAmount(In.ReadFloat());
    O.SetAdjustableTrailingUnit(In.ReadInt());
  }
  if (Sv >= SoftDollarTierServer) {  // 151-153  sv >= 106
    TQorSoftDollarTier Tier;
    Tier.Name = In.ReadText();
    Tier.Value = In.ReadText();
    Tier.DisplayName = In.ReadText();
    O.SetSoftDollarTier(Tier);
  }
  if (Sv >= CashQuantityServer) O.SetCashQuantity(In.ReadFloat());  // 154  sv >= 111
  if (Sv >= AutoPriceForHedgeServer)                                // 155  sv >= 141
    O.SetDontUseAutoPriceForHedge(In.ReadBool());
  if (Sv >= OrderContainerServer) O.SetIsOmsContainer(In.ReadBool());  // 156  sv >= 145
  if (Sv >= DiscretionaryUpToLimitServer)                              // 157  sv >= 148
    O.SetDiscretionaryUpToLimitPrice(In.ReadBool());
  if (Sv >= PriceMgmtAlgoServer) {  // 158  sv >= 151
    const int32_t UsePriceMgmtAlgo = In.ReadInt();
    O.SetUsePriceMgmtAlgo(UsePriceMgmtAlgo == PriceMgmtAlgoDefault ? UnsetInteger
                                                                   : UsePriceMgmtAlgo);
  }
  if (Sv >= DurationServer) O.SetDuration(In.ReadInt());                   // 159  sv >= 158
  if (Sv >= PostToAtsServer) O.SetPostToAts(In.ReadInt());                 // 160  sv >= 160
  if (Sv >= AutoCancelParentServer) O.SetAutoCancelParent(In.ReadBool());  // 161  sv >= 162
  if (Sv >= PegBestPegMidServer) {                                         // 162-166  sv >= 170
    O.SetMinTradeQty(In.ReadInt());
    O.SetMinCompeteSize(In.ReadInt());
    O.SetCompeteAgainstBestOffset(In.ReadFloat());
    O.SetMidOffsetAtWhole(In.ReadFloat());
    O.SetMidOffsetAtHalf(In.ReadFloat());
  }
  if (Sv >= CustomerAccountServer) O.SetCustomerAccount(In.ReadText());  // 167  sv >= 183
  if (Sv >= ProfessionalCustomerServer)                                  // 168  sv >= 184
    O.SetProfessionalCustomer(In.ReadBool());
  if (Sv >= BondAccruedInterestServer)  // 169  sv >= 185
    O.SetBondAccruedInterest(In.ReadText());
  if (Sv >= IncludeOvernightServer) O.SetIncludeOvernight(In.ReadBool());  // 170  sv >= 189
  if (Sv >= ManualOrderIndicatorServer) {                                  // 171-172  sv >= 193
    O.SetExtOperator(In.ReadText());
    O.SetManualOrderIndicator(In.ReadInt());
  }
  if (Sv >= SubmitterServer) O.SetSubmitter(In.ReadText());          // 173  sv >= 198
  if (Sv >= ImbalanceOnlyServer) O.SetImbalanceOnly(In.ReadBool());  // 174  sv >= 199

  // Every field is in; from here on the message acts.
  const int32_t OrderId = O.TempId();
  const int32_t ClientId = O.ClientId();
  const int64_t PermId = O.PermId();
  if (ClientId == FClientID && OrderId > FNextTempID) FNextTempID = OrderId;
  if (ClientId >= 0) O.SetExternalOrder(ClientId != FClientID);

  // The answer to a what-if order belongs to the verified orders only.
  if (O.Verified()) {
    TQorOrder* Verified = FVerifiedOrders->GetItems(FVerifiedOrders->IndexOfTempId(OrderId, -1));
    if (Verified == nullptr) return true;
    Verified->SetVerified(true);
    Verified->SetQueryResult(O.GetQueryResult());
    if (OnVerifiedOrder) OnVerifiedOrder(this, Verified);
    return true;
  }

  // Orders of other clients are taken only while a request for orders or
  // executions is being answered; this client's own orders always are, so
  // their updates are never lost. Only accepted orders inside the window
  // keep it open.
  const uint64_t Now = FTickSource();
  const bool InWindow = !(FAcceptOpenOrdersWindow < Now);
  if (!InWindow && ClientId != FClientID) return true;
  if (InWindow) FAcceptOpenOrdersWindow = Now + OpenOrderGraceMs;
  if (OrderId == 0 && ClientId == 0 && PermId == -1) return true;

  // The permanent id names the order; a permanent id that is not positive
  // is not known yet and would match any order still waiting for its own.
  // Orders entered elsewhere all share order id 0, so an entry found by the
  // order id alone is this order only when it has no other permanent id.
  int32_t Index = PermId > 0 ? FOrders->IndexOfPermId(PermId) : -1;
  if (Index < 0) {
    Index = FOrders->IndexOfTempId(OrderId, ClientId);
    const TQorOrder* ByTempId = FOrders->GetItems(Index);
    if (ByTempId != nullptr && ByTempId->PermId() > 0 && PermId > 0 && ByTempId->PermId() != PermId)
      Index = -1;
  }
  if (Index < 0) {
    auto Added = std::make_unique<TQorOrder>();
    Added->Assign(O);
    Index = FOrders->Add(OrderId, ClientId, PermId, std::move(Added));
  } else {
    UpdateBookEntry(*FOrders->GetItems(Index), O);
  }

  if (FRebuildFromTWS) {
    if (OnRebuildFromTWS) OnRebuildFromTWS(this);
  } else if (OnOpenOrder) {
    OnOpenOrder(this, FOrders->GetItems(Index));
  }
  return true;
}

bool TQorSocket::DecodeOpenOrderEnd(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  if (OnOpenOrderDetailsReady) OnOpenOrderDetailsReady(this);
  return true;
}

bool TQorSocket::DecodeCompletedOrder(TQorFieldReader& In) {
  *FOrderState = TQorOrder();
  TQorOrder& O = *FOrderState;
  FMsgVersion = CompletedOrderVersion;
  const int32_t V = FMsgVersion;
  const int32_t Sv = FServerVersion;
  TOrderFieldReader Shared(In, O, V, Sv);

  Shared.ContractAndTerms();                                // 3-24
  Shared.PermIdToGoodAfterTime();                           // 26-30
  Shared.AllocationToExemptCode();                          // 32-43
  Shared.BoxAndPegToStock();                                // 45-50
  Shared.SweepToOcaType();                                  // 52-55
  Shared.TriggerAndVolatility();                            // 60-61
  O.SetVolatilityPeriod(VolatilityPeriodOf(In.ReadInt()));  // 62  an int, not text
  Shared.DeltaNeutralOrder();                               // 63-64
  if (Shared.HasDeltaNeutralOrder()) {                      // 65, 70-72
    O.SetDeltaNeutralConId(In.ReadInt());
    O.SetDeltaNeutralShortSale(In.ReadBool());
    O.SetDeltaNeutralShortSaleSlot(In.ReadInt());
    O.SetDeltaNeutralDesignatedLocation(In.ReadText());
  }
  Shared.ContinuousUpdateToTrailingPercent();  // 73-76
  Shared.CombinationScaleAndHedge();           // 79-94
  Shared.ClearingToSolicited();                // 96-105
  In.SkipFields(1);                            // discarded; no 106-134
  Shared.RandomizeToConditions();              // 135-142
  // In place of rows 143 to 174:
  O.SetTrailStopPrice(In.ReadFloat());
  O.SetLmtPriceOffset(In.ReadFloat());
  if (Sv >= CashQuantityServer) O.SetCashQuantity(In.ReadFloat());  // sv >= 111
  if (Sv >= AutoPriceForHedgeServer)                                // sv >= 141
    O.SetDontUseAutoPriceForHedge(In.ReadBool());
  if (Sv >= OrderContainerServer) O.SetIsOmsContainer(In.ReadBool());  // sv >= 145
  O.SetAutoCancelDate(In.ReadText());
  O.SetFilledQuantity(In.ReadFloat());
  O.SetRefFuturesConId(In.ReadInt());
  if (Sv >= CompletedAutoCancelParentServer)  // sv >= 100
    O.SetAutoCancelParent(In.ReadBool());
  O.SetShareholder(In.ReadText());
  O.SetImbalanceOnly(In.ReadBool());
  O.SetRouteMarketableToBbo(In.ReadBool());
  O.SetParentPermId(In.ReadInt64());
  O.SetCompletedTime(In.ReadText());
  O.SetCompletedStatus(In.ReadText());
  if (Sv >= PegBestPegMidServer) {  // sv >= 170
    O.SetMinTradeQty(In.ReadInt());
    O.SetMinCompeteSize(In.ReadInt());
    O.SetCompeteAgainstBestOffset(In.ReadFloat());
    O.SetMidOffsetAtWhole(In.ReadFloat());
    O.SetMidOffsetAtHalf(In.ReadFloat());
  }
  if (Sv >= CustomerAccountServer) O.SetCustomerAccount(In.ReadText());  // sv >= 183
  if (Sv >= ProfessionalCustomerServer)                                  // sv >= 184
    O.SetProfessionalCustomer(In.ReadBool());
  if (Sv >= SubmitterServer) O.SetSubmitter(In.ReadText());  // sv >= 198

  // Every field is in. The order is kept under its permanent id, so asking
  // for completed orders again updates the same entries. The message does
  // not say who placed the order: a known entry keeps its ids and external
  // flag, a new one is filed under this client with order id 0.
  const int64_t PermId = O.PermId();
  int32_t Index = PermId > 0 ? FOrders->IndexOfPermId(PermId) : -1;
  if (TQorOrder* Known = FOrders->GetItems(Index)) {
    const int32_t TempId = Known->TempId();
    const int32_t ClientId = Known->ClientId();
    const bool External = Known->ExternalOrder();
    UpdateBookEntry(*Known, O);
    Known->SetTempId(TempId);
    Known->SetClientId(ClientId);
    Known->SetExternalOrder(External);
  } else {
    auto Added = std::make_unique<TQorOrder>();
    Added->Assign(O);
    Index = FOrders->Add(0, FClientID, PermId, std::move(Added));
  }
  if (OnCompletedOrders) OnCompletedOrders(this, FOrders->GetItems(Index));
  return true;
}

bool TQorSocket::DecodeCompletedOrdersEnd(TQorFieldReader&) {
  if (OnCompletedOrdersEnd) OnCompletedOrdersEnd(this);
  return true;
}

}  // namespace qor
