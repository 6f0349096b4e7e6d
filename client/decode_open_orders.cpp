// Open and completed orders from the peer. Each message is decoded whole
// into the scratch order FOrderState; only then is it taken into the order
// book, or, for the answer to a what-if order, into the verified orders.
//
// The field lists below follow the wire order. The completed order reuses
// most of the open order's fields, so the runs both messages share are read
// by TOrderFieldReader.
#include <limits>
#include <memory>
#include <string_view>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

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

  // The contract and the order terms.
  void ContractAndTerms() {
    O.SetContractId(In.ReadInt());
    O.SetSymbol(In.ReadText());
    O.SetSecurityType(TextToSecurityType(In.ReadView()));
    O.SetExpiry(In.ReadText());
    O.SetStrike(In.ReadFloat());
    O.SetRight(TextToRight(In.ReadView()));
    if (V >= TradingClassVersion) O.SetMultiplier(In.ReadText());
    O.SetExchange(In.ReadText());
    O.SetCurrency(In.ReadText());
    O.SetLocalSymbol(In.ReadText());
    if (V >= TradingClassVersion) O.SetTradingClass(In.ReadText());
    O.SetAction(TextToAction(In.ReadView()));
    O.SetQuantity(In.ReadFloat());
    O.SetOrderType(TextToOrderType(In.ReadView()));
    O.SetPrice(V < ComboLegsVersion ? In.ReadFloat()  // from version 29, 0 means unset
                                    : In.ReadFloatUnset());
    O.SetAuxPrice(V < AuxPriceUnsetVersion ? In.ReadFloat()  // from version 30, 0 means unset
                                           : In.ReadFloatUnset());
    O.SetTimeInForce(TextToTimeInForce(In.ReadView()));
    O.SetOCAGroup(In.ReadText());
    O.SetAccount(In.ReadText());
    const std::string_view OpenClose = In.ReadView();
    if (!OpenClose.empty()) O.SetOpenClose(OpenClose[0]);
    O.SetOrderOrigin(static_cast<TQorOrderOrigin>(In.ReadInt()));
    O.SetOrderRef(In.ReadText());
  }

  // The permanent id, the outside-hours and hidden flags, the discretionary
  // amount and the good-after time.
  void PermIdToGoodAfterTime() {
    O.SetPermId(In.ReadInt64());
    O.SetExtendedHours(In.ReadBool());
    O.SetHidden(In.ReadBool());
    O.SetDiscretAmount(In.ReadFloat());
    O.SetGoodAfterTime(In.ReadText());
  }

  // Allocation, short sale and regulatory fields.
  void AllocationToExemptCode() {
    O.SetFAdvGroup(In.ReadText());
    O.SetFAdvMethod(In.ReadText());
    O.SetFAdvPercentage(In.ReadText());
    if (Sv < OldFAFieldGoneServer) In.SkipFields(1);  // the old FA profile, discarded
    if (Sv >= ModelCodeServer) O.SetModelCode(In.ReadText());
    O.SetGoodTillDate(In.ReadText());
    O.SetRule80A(TextToRule80A(In.ReadView()));
    O.SetPercentOffset(In.ReadFloatUnset());
    O.SetSettlingFirm(In.ReadText());
    O.SetShortSaleSlot(In.ReadInt());
    O.SetDesignatedLocation(In.ReadText());
    if (V >= ExemptCodeVersion || Sv == ExemptCodeOddServer)  // the exempt code
      O.SetExemptCode(In.ReadInt());
  }

  // Box and pegged-to-stock orders, display size.
  void BoxAndPegToStock() {
    O.SetStartingPrice(In.ReadFloatUnset());
    O.SetStockRefPrice(In.ReadFloatUnset());
    O.SetDelta(In.ReadFloatUnset());
    O.SetStockRangeLower(In.ReadFloatUnset());
    O.SetStockRangeUpper(In.ReadFloatUnset());
    O.SetDisplaySize(In.ReadIntUnset());
  }

  // Sweep to fill, all or none, the minimum quantity and the OCA type.
  void SweepToOcaType() {
    O.SetSweepToFill(In.ReadBool());
    O.SetAllOrNone(In.ReadBool());
    O.SetMinQuantity(In.ReadIntUnset());
    const int32_t OcaType = In.ReadInt();  // values 1 to 3; others store nothing
    if (OcaType >= 1 && OcaType <= 3) O.SetOcaMethod(static_cast<TQorOcaMethod>(OcaType - 1));
  }

  // The trigger method and the volatility.
  void TriggerAndVolatility() {
    O.SetTriggerMethod(In.ReadInt());
    O.SetVolatility(In.ReadFloatUnset());
  }

  // The delta-neutral order type and aux price.
  void DeltaNeutralOrder() {
    O.SetDeltaNeutralOrderType(TextToOrderType(In.ReadView()));
    O.SetDeltaNeutralAuxPrice(In.ReadFloatUnset());
  }

  bool HasDeltaNeutralOrder() const { return O.DeltaNeutralOrderType() != otNoChange; }

  // Continuous update, the reference price type, the trail stop price and
  // the trailing percent.
  void ContinuousUpdateToTrailingPercent() {
    O.SetContinuousUpdate(In.ReadBool());
    O.SetReferencePrice(ReferencePriceOf(In.ReadInt()));
    O.SetTrailStopPrice(In.ReadFloatUnset());
    if (V >= AuxPriceUnsetVersion)  // the trailing percent
      O.SetTrailingPercent(In.ReadFloatUnset());
  }

  // Combination legs, scale orders and the hedge.
  void CombinationScaleAndHedge() {
    O.SetComboLegsDescrip(In.ReadText());
    if (V >= ComboLegsVersion) {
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
    if (V >= ComboLegsVersion) {
      O.ClearComboLegPrice();
      const int32_t Prices = In.ReadInt();
      for (int32_t I = 0; I < Prices; ++I) O.AddComboLegPrice(In.ReadFloatUnset());
    }
    if (V >= SmartComboRoutingVersion) {
      O.ClearSmartComboRoutingParams();
      const int32_t Params = In.ReadInt();
      for (int32_t I = 0; I < Params; ++I) O.AddSmartComboRoutingParams(ReadTagValue(In));
    }
    if (V >= ScaleInitLevelVersion) {
      O.SetScaleInitLevelSize(In.ReadIntUnset());
    } else {  // below version 20: a marker, not a size
      O.SetScaleInitLevelSize(In.ReadInt() == OldScaleMarker ? OldScaleMarkerStored : UnsetInteger);
    }
    O.SetScaleSubsLevelSize(In.ReadIntUnset());
    O.SetScalePriceIncrement(In.ReadFloatUnset());
    // The scale adjustments, only after a price increment above 0 and set.
    if (V >= ScaleAdjustVersion && O.ScalePriceIncrement() > 0 &&
        O.ScalePriceIncrement() < 1.7E308) {
      O.SetScalePriceAdjustValue(In.ReadFloatUnset());
      O.SetScalePriceAdjustInterval(In.ReadIntUnset());
      O.SetScaleProfitOffset(In.ReadFloatUnset());
      O.SetScaleAutoReset(In.ReadBool());
      O.SetScaleInitPosition(In.ReadIntUnset());
      O.SetScaleInitFillQty(In.ReadIntUnset());
      O.SetScaleRandomPercent(In.ReadBool());
    }
    if (V >= HedgeVersion) {
      O.SetHedgeType(TextToHedgeType(In.ReadView()));
      if (O.HedgeType() != htUnset) O.SetHedgeParam(In.ReadText());
    }
  }

  // Clearing, the delta-neutral contract and the algorithm.
  void ClearingToSolicited() {
    O.SetClearingAccount(In.ReadText());
    O.SetClearingIntent(In.ReadText());
    if (V >= NotHeldVersion) O.SetNotHeld(In.ReadBool());
    if (V >= ScaleInitLevelVersion) {  // the delta-neutral contract
      O.SetDeltaNeutralContractId(0);
      O.SetDeltaNeutralContractDelta(0);
      O.SetDeltaNeutralContractPrice(0);
      if (In.ReadBool()) {  // a contract follows
        O.SetDeltaNeutralContractId(In.ReadInt());
        O.SetDeltaNeutralContractDelta(In.ReadFloat());
        O.SetDeltaNeutralContractPrice(In.ReadFloat());
      }
    }
    if (V >= AlgoVersion) {
      O.ClearAlgoParams();
      O.SetAlgoStrategy(In.ReadText());
      if (!O.AlgoStrategy().empty()) {
        const int32_t Params = In.ReadInt();
        for (int32_t I = 0; I < Params; ++I) O.AddAlgoParams(ReadTagValue(In));
      }
    }
    if (V >= SolicitedVersion) O.SetSolicited(In.ReadBool());
  }

  // The randomize flags, the pegged-to-benchmark terms and the conditions.
  void RandomizeToConditions() {
    if (V >= RandomizeVersion) {
      O.SetRandomizeSize(In.ReadBool());
      O.SetRandomizePrice(In.ReadBool());
    }
    // The pegged-to-benchmark terms.
    if (Sv >= PeggedToBenchmarkServer && O.OrderType() == otPegBench) {
      O.SetReferenceContractId(In.ReadInt());
      O.SetIsPeggedChangeAmountDecrease(In.ReadBool());
      O.SetPeggedChangeAmount(In.ReadFloat());
      O.SetReferenceChangeAmount(In.ReadFloat());
      O.SetReferenceExchangeId(In.ReadText());
    }
    if (Sv >= PeggedToBenchmarkServer) {  // the conditions, all discarded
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

// The what-if flag and the answer to a verification.
void ReadWhatIfResult(TQorFieldReader& In, TQorOrder& O, int32_t Sv) {
  O.SetVerified(In.ReadBool());
  TQorOrderQueryResult Result;  // the empty result
  Result.Status = In.ReadText();
  if (Sv >= WhatIfMarginsBeforeServer) {
    Result.InitMarginBefore = In.ReadText();
    Result.MaintMarginBefore = In.ReadText();
    Result.EquityWithLoanBefore = In.ReadText();
    Result.InitMarginChange = In.ReadText();
    Result.MaintMarginChange = In.ReadText();
    Result.EquityWithLoanChange = In.ReadText();
  }
  Result.InitMarginAfter = In.ReadText();
  Result.MaintMarginAfter = In.ReadText();
  Result.EquityWithLoanAfter = In.ReadText();
  Result.CommissionAndFees = In.ReadFloatUnset();
  Result.MinCommissionAndFees = In.ReadFloatUnset();
  Result.MaxCommissionAndFees = In.ReadFloatUnset();
  Result.CommissionAndFeesCurrency = In.ReadText();
  if (Sv >= WhatIfOutsideRthServer) {
    Result.MarginCurrency = In.ReadText();
    Result.InitMarginBeforeOutsideRTH = In.ReadFloatUnset();
    Result.MaintMarginBeforeOutsideRTH = In.ReadFloatUnset();
    Result.EquityWithLoanBeforeOutsideRTH = In.ReadFloatUnset();
    Result.InitMarginChangeOutsideRTH = In.ReadFloatUnset();
    Result.MaintMarginChangeOutsideRTH = In.ReadFloatUnset();
    Result.EquityWithLoanChangeOutsideRTH = In.ReadFloatUnset();
    Result.InitMarginAfterOutsideRTH = In.ReadFloatUnset();
    Result.MaintMarginAfterOutsideRTH = In.ReadFloatUnset();
    Result.EquityWithLoanAfterOutsideRTH = In.ReadFloatUnset();
    Result.SuggestedSize = In.ReadFloat();
    Result.RejectReason = In.ReadText();
    const int32_t Allocations = In.ReadInt();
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
  Result.WarningText = In.ReadText();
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
  FMsgVersion = FServerVersion < OrderContainerServer ? In.ReadInt()  // the version field, if any
                                                      : FServerVersion;
  const int32_t V = FMsgVersion;
  const int32_t Sv = FServerVersion;
  TOrderFieldReader Shared(In, O, V, Sv);

  O.SetTempId(In.ReadInt());
  Shared.ContractAndTerms();
  O.SetClientId(In.ReadInt());
  Shared.PermIdToGoodAfterTime();
  In.SkipFields(1);  // the shares allocation, discarded
  Shared.AllocationToExemptCode();
  const int32_t Strategy = In.ReadInt();  // the auction strategy; 0 to 3 stored
  if (Strategy >= 0 && Strategy <= asTransparent)
    O.SetAuctionStrategy(static_cast<TQorAuctionStrategy>(Strategy));
  Shared.BoxAndPegToStock();
  O.SetBlockOrder(In.ReadBool());
  Shared.SweepToOcaType();
  In.SkipFields(3);  // e-trade only, firm quote only, NBBO price cap: discarded
  O.SetParentId(In.ReadInt());
  Shared.TriggerAndVolatility();
  int32_t Period = 0;  // text; 0 when it is not a decimal integer
  if (!ParseWireInt32(In.ReadView(), Period)) Period = 0;
  O.SetVolatilityPeriod(VolatilityPeriodOf(Period));
  Shared.DeltaNeutralOrder();
  if (V >= DeltaNeutralClearingVersion && Shared.HasDeltaNeutralOrder()) {
    O.SetDeltaNeutralConId(In.ReadInt());
    O.SetDeltaNeutralSettlingFirm(In.ReadText());
    O.SetDeltaNeutralClearingAccount(In.ReadText());
    O.SetDeltaNeutralClearingIntent(In.ReadText());
  }
  if (V >= DeltaNeutralShortSaleVersion && Shared.HasDeltaNeutralOrder()) {
    O.SetDeltaNeutralOpenClose(In.ReadText());
    O.SetDeltaNeutralShortSale(In.ReadBool());
    O.SetDeltaNeutralShortSaleSlot(In.ReadInt());
    O.SetDeltaNeutralDesignatedLocation(In.ReadText());
  }
  Shared.ContinuousUpdateToTrailingPercent();
  O.SetEFPBasisPoints(In.ReadFloatUnset());
  O.SetEFPBasisType(In.ReadIntUnset());
  Shared.CombinationScaleAndHedge();
  if (V >= OptOutSmartRoutingVersion)  // the smart routing opt-out
    O.SetOptOutSmartRouting(In.ReadBool());
  Shared.ClearingToSolicited();
  ReadWhatIfResult(In, O, Sv);
  Shared.RandomizeToConditions();
  if (Sv >= PeggedToBenchmarkServer) {  // the adjusted order terms
    O.SetAdjustedOrderType(TextToOrderType(In.ReadView()));
    O.SetTriggerPrice(In.ReadFloat());
    O.SetTrailStopPrice(In.ReadFloat());
    O.SetLmtPriceOffset(In.ReadFloat());
    O.SetAdjustedStopPrice(In.ReadFloat());
    O.SetAdjustedStopLimitPrice(In.ReadFloat());
    O.SetAdjustedTrailingAmount(In.ReadFloat());
    O.SetAdjustableTrailingUnit(In.ReadInt());
  }
  if (Sv >= SoftDollarTierServer) {
    TQorSoftDollarTier Tier;
    Tier.Name = In.ReadText();
    Tier.Value = In.ReadText();
    Tier.DisplayName = In.ReadText();
    O.SetSoftDollarTier(Tier);
  }
  if (Sv >= CashQuantityServer) O.SetCashQuantity(In.ReadFloat());
  if (Sv >= AutoPriceForHedgeServer)  // no auto price for the hedge
    O.SetDontUseAutoPriceForHedge(In.ReadBool());
  if (Sv >= OrderContainerServer) O.SetIsOmsContainer(In.ReadBool());
  if (Sv >= DiscretionaryUpToLimitServer)  // discretion up to the limit price
    O.SetDiscretionaryUpToLimitPrice(In.ReadBool());
  if (Sv >= PriceMgmtAlgoServer) {
    const int32_t UsePriceMgmtAlgo = In.ReadInt();
    O.SetUsePriceMgmtAlgo(UsePriceMgmtAlgo == PriceMgmtAlgoDefault ? UnsetInteger
                                                                   : UsePriceMgmtAlgo);
  }
  if (Sv >= DurationServer) O.SetDuration(In.ReadInt());
  if (Sv >= PostToAtsServer) O.SetPostToAts(In.ReadInt());
  if (Sv >= AutoCancelParentServer) O.SetAutoCancelParent(In.ReadBool());
  if (Sv >= PegBestPegMidServer) {
    O.SetMinTradeQty(In.ReadInt());
    O.SetMinCompeteSize(In.ReadInt());
    O.SetCompeteAgainstBestOffset(In.ReadFloat());
    O.SetMidOffsetAtWhole(In.ReadFloat());
    O.SetMidOffsetAtHalf(In.ReadFloat());
  }
  if (Sv >= CustomerAccountServer) O.SetCustomerAccount(In.ReadText());
  if (Sv >= ProfessionalCustomerServer)  // the professional customer flag
    O.SetProfessionalCustomer(In.ReadBool());
  if (Sv >= BondAccruedInterestServer)  // the bond's accrued interest
    O.SetBondAccruedInterest(In.ReadText());
  if (Sv >= IncludeOvernightServer) O.SetIncludeOvernight(In.ReadBool());
  if (Sv >= ManualOrderIndicatorServer) {
    O.SetExtOperator(In.ReadText());
    O.SetManualOrderIndicator(In.ReadInt());
  }
  if (Sv >= SubmitterServer) O.SetSubmitter(In.ReadText());
  if (Sv >= ImbalanceOnlyServer) O.SetImbalanceOnly(In.ReadBool());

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
    Notify(OnVerifiedOrder, Verified);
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
    Notify(OnRebuildFromTWS);
  } else {
    Notify(OnOpenOrder, FOrders->GetItems(Index));
  }
  return true;
}

bool TQorSocket::DecodeOpenOrderEnd(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  Notify(OnOpenOrderDetailsReady);
  return true;
}

bool TQorSocket::DecodeCompletedOrder(TQorFieldReader& In) {
  *FOrderState = TQorOrder();
  TQorOrder& O = *FOrderState;
  FMsgVersion = CompletedOrderVersion;
  const int32_t V = FMsgVersion;
  const int32_t Sv = FServerVersion;
  TOrderFieldReader Shared(In, O, V, Sv);

  Shared.ContractAndTerms();
  Shared.PermIdToGoodAfterTime();
  Shared.AllocationToExemptCode();
  Shared.BoxAndPegToStock();
  Shared.SweepToOcaType();
  Shared.TriggerAndVolatility();
  O.SetVolatilityPeriod(VolatilityPeriodOf(In.ReadInt()));  // an int, not text
  Shared.DeltaNeutralOrder();
  if (Shared.HasDeltaNeutralOrder()) {
    O.SetDeltaNeutralConId(In.ReadInt());
    O.SetDeltaNeutralShortSale(In.ReadBool());
    O.SetDeltaNeutralShortSaleSlot(In.ReadInt());
    O.SetDeltaNeutralDesignatedLocation(In.ReadText());
  }
  Shared.ContinuousUpdateToTrailingPercent();
  Shared.CombinationScaleAndHedge();
  Shared.ClearingToSolicited();
  In.SkipFields(1);  // discarded; no what-if answer
  Shared.RandomizeToConditions();
  // In place of the open order's tail:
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
  Notify(OnCompletedOrders, FOrders->GetItems(Index));
  return true;
}

bool TQorSocket::DecodeCompletedOrdersEnd(TQorFieldReader&) {
  Notify(OnCompletedOrdersEnd);
  return true;
}

}  // namespace qor
