/*
 * Keeps an order's contract, terms, placed state and lists in private fields behind small
 * accessors. Most setters only store what they get; the exceptions are the three id setters, which
 * also notify the holding book through a private link, and SetExpiry, which filters by length.
 * Hosts reach list items by index and get copies, while encoders read whole lists by reference and
 * decoders fill in the received values through their own group of setters. The order of the
 * private members matters, because the link to the book has to be assigned after the ids.
 */
#pragma once

// TQorOrder: the client-side picture of one order. It holds the contract the
// order is for, every attribute the place-order message can send, and the
// state the component keeps about a placed order (ids, fills, executions,
// verification answer and the two per-order callbacks). Most requests also
// take an order purely as a contract description.
//
// An order is a plain value: copying it (or Assign) copies every field, list
// and callback, so a copy shares no storage with its source. An order held by
// an order book (TQorOrders) stays filed under its ids whatever changes them:
// the id setters and assignments tell the book. A copy of a held order is a
// new order that no book holds.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/QorSocketAPI_const.h"

namespace qor {

// A forward declaration is enough here, since the header only stores a pointer to the book and
// names it as a friend. The one call through that pointer is compiled in QorOrder.cpp, which
// includes the full definition.
class TQorOrders;

// No member takes a lock, so an order shared between threads needs ordering by its users. Apart
// from SetExpiry and the index checks of the lists, values are stored as given, without a range or
// consistency check.
class TQorOrder {
 public:
  // A new order: optional numbers unset (UnsetInteger, UnsetDouble), texts
  // empty, Transmit true, OpenClose 'O', ClientId and ExemptCode -1.
  TQorOrder() = default;
  // The defaulted copy is enough because the one member that must not be copied, FBookLink, has a
  // copy constructor of its own that ignores its source.
  TQorOrder(const TQorOrder&) = default;
  // Members are assigned in declaration order, ending with FBookLink, whose assignment has the
  // book refile this order. The target therefore keeps its place in its book while its ids, texts,
  // lists and callbacks are replaced.
  TQorOrder& operator=(const TQorOrder&) = default;
  // TBookLink declares only copy operations, so a move uses those for the link: an order built by
  // moving starts unfiled, and the source keeps its own link.
  TQorOrder(TQorOrder&&) = default;
  // As with copying, the target stays in its book and is refiled. The source also stays where it
  // was filed, but its texts and lists are left in a valid, unspecified state, so set them again
  // before reading them.
  TQorOrder& operator=(TQorOrder&&) = default;
  // Destruction does not notify the book through the link; taking an order out of a book is left
  // to the book, which alone sets and clears the link.
  ~TQorOrder() = default;

  // Makes this order a copy of Source, client state, lists and callbacks
  // included; the previous lists are discarded.
  void Assign(const TQorOrder& Source);

  // Per-order callbacks, fired by the component while it handles order status
  // messages: OnFill when a status changed the filled quantity, OnCompleted
  // when nothing remains or the order was cancelled (OnFill first when both).
  std::function<void(TQorOrder* Sender)> OnFill;
  // Both callbacks are empty in a new order, and calling an empty std::function throws, so test
  // before the call. Copying or assigning an order copies them with whatever they captured, so a
  // copy calls the same code but passes its own address as Sender if it is the one handled.
  std::function<void(TQorOrder* Sender)> OnCompleted;

  // ---- Contract (the instrument; requests that need only a contract read these)
  const std::string& Symbol() const { return FSymbol; }
  // The text getters return references into the order. They show later changes and end with the
  // order, so copy the text if it has to outlive either.
  void SetSymbol(const std::string& Value) { FSymbol = Value; }
  TQorSecurityType SecurityType() const { return FSecurityType; }
  void SetSecurityType(TQorSecurityType Value) { FSecurityType = Value; }
  // SetExpiry stores only values of length 0 (none), 6 (yyyymm) or 8
  // (yyyymmdd); any other value is ignored and the previous one stays.
  const std::string& Expiry() const { return FExpiry; }
  // A caller who needs to know whether the value was taken can compare Expiry() afterwards, as a
  // refusal is silent.
  void SetExpiry(const std::string& Value);
  double Strike() const { return FStrike; }
  // The strike starts at 0, not at UnsetDouble, so a strike never set reads the same as a strike
  // of 0.
  void SetStrike(double Value) { FStrike = Value; }
  TQorRight Right() const { return FRight; }
  void SetRight(TQorRight Value) { FRight = Value; }
  const std::string& Multiplier() const { return FMultiplier; }
  void SetMultiplier(const std::string& Value) { FMultiplier = Value; }
  const std::string& Exchange() const { return FExchange; }
  void SetExchange(const std::string& Value) { FExchange = Value; }
  const std::string& PrimaryExchange() const { return FPrimaryExchange; }
  void SetPrimaryExchange(const std::string& Value) { FPrimaryExchange = Value; }
  const std::string& Currency() const { return FCurrency; }
  void SetCurrency(const std::string& Value) { FCurrency = Value; }
  const std::string& LocalSymbol() const { return FLocalSymbol; }
  void SetLocalSymbol(const std::string& Value) { FLocalSymbol = Value; }
  const std::string& TradingClass() const { return FTradingClass; }
  void SetTradingClass(const std::string& Value) { FTradingClass = Value; }
  int32_t ContractId() const { return FContractId; }
  // This is the id of the order's own instrument. ReferenceContractId, DeltaNeutralContractId and
  // DeltaNeutralConId are separate fields and do not follow it.
  void SetContractId(int32_t Value) { FContractId = Value; }
  const std::string& SecurityID() const { return FSecurityID; }
  void SetSecurityID(const std::string& Value) { FSecurityID = Value; }
  const std::string& SecurityIDType() const { return FSecurityIDType; }
  void SetSecurityIDType(const std::string& Value) { FSecurityIDType = Value; }
  // The host only reads this text; its setter stands with the decoders' group. It is not built
  // from the combo leg list, so adding or deleting legs leaves it unchanged.
  const std::string& ComboLegsDescrip() const { return FComboLegsDescrip; }
  int32_t DeltaNeutralContractId() const { return FDeltaNeutralContractId; }
  // Belongs to the contract's delta-neutral part, together with the delta and price that follow.
  // The hedge order of a volatility order has its own DeltaNeutralConId, and setting one does not
  // set the other.
  void SetDeltaNeutralContractId(int32_t Value) { FDeltaNeutralContractId = Value; }
  double DeltaNeutralContractDelta() const { return FDeltaNeutralContractDelta; }
  void SetDeltaNeutralContractDelta(double Value) { FDeltaNeutralContractDelta = Value; }
  double DeltaNeutralContractPrice() const { return FDeltaNeutralContractPrice; }
  void SetDeltaNeutralContractPrice(double Value) { FDeltaNeutralContractPrice = Value; }

  // ---- Order terms
  TQorAction Action() const { return FAction; }
  // A new order starts with qorIdle as its action and otNoChange as its type; setting other
  // fields, such as the quantity or the price, changes neither.
  void SetAction(TQorAction Value) { FAction = Value; }
  double Quantity() const { return FQuantity; }
  // The quantity is a double, so fractional sizes can be held. Changing it does not recompute
  // Remaining, which is stored on its own.
  void SetQuantity(double Value) { FQuantity = Value; }
  double CashQuantity() const { return FCashQuantity; }
  // Starts at 0 and is independent of Quantity: setting one does not clear the other.
  void SetCashQuantity(double Value) { FCashQuantity = Value; }
  TQorOrderType OrderType() const { return FOrderType; }
  void SetOrderType(TQorOrderType Value) { FOrderType = Value; }
  double Price() const { return FPrice; }
  // Price and AuxPrice start at 0, while most optional prices further down start at UnsetDouble.
  // For these two, 0 and "never set" look the same.
  void SetPrice(double Value) { FPrice = Value; }
  double AuxPrice() const { return FAuxPrice; }
  void SetAuxPrice(double Value) { FAuxPrice = Value; }
  TQorTimeInForce TimeInForce() const { return FTimeInForce; }
  void SetTimeInForce(TQorTimeInForce Value) { FTimeInForce = Value; }
  bool Transmit() const { return FTransmit; }
  void SetTransmit(bool Value) { FTransmit = Value; }
  const std::string& Account() const { return FAccount; }
  void SetAccount(const std::string& Value) { FAccount = Value; }
  const std::string& OrderRef() const { return FOrderRef; }
  void SetOrderRef(const std::string& Value) { FOrderRef = Value; }
  char OpenClose() const { return FOpenClose; }
  // A single character, stored unchecked; the delta-neutral counterpart is a text and starts
  // empty.
  void SetOpenClose(char Value) { FOpenClose = Value; }
  TQorOrderOrigin OrderOrigin() const { return FOrderOrigin; }
  void SetOrderOrigin(TQorOrderOrigin Value) { FOrderOrigin = Value; }

  // ---- Client state of a placed order (kept by the component, not sent)
  int32_t TempId() const { return FTempId; }
  // Goes through the book because the order may be filed under this id. Writing FTempId directly
  // would leave a held order filed under the old value.
  void SetTempId(int32_t Value);
  int64_t PermId() const { return FPermId; }
  // Same path as SetTempId, for an id of 64 bits; keep it in an int64_t, since an int32_t could
  // cut it off.
  void SetPermId(int64_t Value);
  int32_t ClientId() const { return FClientId; }
  // Refiles as the other two id setters do. Changing two ids in turn refiles a held order twice,
  // whereas assigning a whole order calls Refile once, after all ids are in place.
  void SetClientId(int32_t Value);
  bool Completed() const { return FCompleted; }
  // Only stores the flag; it does not call OnCompleted and leaves Remaining as it is.
  void SetCompleted(bool Value) { FCompleted = Value; }
  double Filled() const { return FFilled; }
  // Filled, Remaining and the prices are stored independently. After SetFilled(40) on an order for
  // 100, Remaining keeps its earlier value until SetRemaining(60) is called too.
  void SetFilled(double Value) { FFilled = Value; }
  double Remaining() const { return FRemaining; }
  void SetRemaining(double Value) { FRemaining = Value; }
  double FillPrice() const { return FFillPrice; }
  void SetFillPrice(double Value) { FFillPrice = Value; }
  double LatestFillQty() const { return FLatestFillQty; }
  // Describes the latest fill alone and is not added to Filled here; whoever updates one has to
  // update the other.
  void SetLatestFillQty(double Value) { FLatestFillQty = Value; }
  double LatestFillPrice() const { return FLatestFillPrice; }
  void SetLatestFillPrice(double Value) { FLatestFillPrice = Value; }
  bool Changed() const { return FChanged; }
  // No other setter of this class raises or clears the flag, so it says nothing by itself about
  // edits made through the accessors.
  void SetChanged(bool Value) { FChanged = Value; }
  double MarketCapPrice() const { return FMarketCapPrice; }
  void SetMarketCapPrice(double Value) { FMarketCapPrice = Value; }
  const std::string& WhyHeld() const { return FWhyHeld; }
  void SetWhyHeld(const std::string& Value) { FWhyHeld = Value; }
  // Read-only for hosts: the setter is in the decoders' group. The flag and the answer returned by
  // GetQueryResult are separate fields, and setting one does not set the other.
  bool Verified() const { return FVerified; }

  // ---- Links between orders and time windows
  int32_t ParentId() const { return FParentId; }
  // ParentId starts at 0, whereas ParentPermId starts at the largest int64_t value. Test each
  // against its own starting value to see whether a parent was given.
  void SetParentId(int32_t Value) { FParentId = Value; }
  int64_t ParentPermId() const { return FParentPermId; }
  void SetParentPermId(int64_t Value) { FParentPermId = Value; }
  const std::string& OCAGroup() const { return FOCAGroup; }
  void SetOCAGroup(const std::string& Value) { FOCAGroup = Value; }
  TQorOcaMethod OcaMethod() const { return FOcaMethod; }
  // A new order already has ocaCancelWithBlock here, even while OCAGroup is empty.
  void SetOcaMethod(TQorOcaMethod Value) { FOcaMethod = Value; }
  bool AutoCancelParent() const { return FAutoCancelParent; }
  void SetAutoCancelParent(bool Value) { FAutoCancelParent = Value; }
  const std::string& GoodAfterTime() const { return FGoodAfterTime; }
  // The time texts of this group are stored as given. Unlike SetExpiry, none of their setters
  // checks a length or a format.
  void SetGoodAfterTime(const std::string& Value) { FGoodAfterTime = Value; }
  const std::string& GoodTillDate() const { return FGoodTillDate; }
  void SetGoodTillDate(const std::string& Value) { FGoodTillDate = Value; }
  const std::string& ActiveStartTime() const { return FActiveStartTime; }
  void SetActiveStartTime(const std::string& Value) { FActiveStartTime = Value; }
  const std::string& ActiveStopTime() const { return FActiveStopTime; }
  void SetActiveStopTime(const std::string& Value) { FActiveStopTime = Value; }
  int32_t Duration() const { return FDuration; }
  // Starts at UnsetInteger, so a duration of 0 remains different from none given.
  void SetDuration(int32_t Value) { FDuration = Value; }

  // ---- Execution instructions
  bool ExtendedHours() const { return FExtendedHours; }
  void SetExtendedHours(bool Value) { FExtendedHours = Value; }
  bool IncludeOvernight() const { return FIncludeOvernight; }
  void SetIncludeOvernight(bool Value) { FIncludeOvernight = Value; }
  bool AllOrNone() const { return FAllOrNone; }
  void SetAllOrNone(bool Value) { FAllOrNone = Value; }
  int32_t MinQuantity() const { return FMinQuantity; }
  // Starts at UnsetInteger, while DisplaySize starts at 0; a test for "not set" that works for one
  // is wrong for the other.
  void SetMinQuantity(int32_t Value) { FMinQuantity = Value; }
  int32_t DisplaySize() const { return FDisplaySize; }
  void SetDisplaySize(int32_t Value) { FDisplaySize = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  bool BlockOrder() const { return FBlockOrder; }
  void SetBlockOrder(bool Value) { FBlockOrder = Value; }
  bool SweepToFill() const { return FSweepToFill; }
  void SetSweepToFill(bool Value) { FSweepToFill = Value; }
  int32_t TriggerMethod() const { return FTriggerMethod; }
  void SetTriggerMethod(int32_t Value) { FTriggerMethod = Value; }
  double DiscretAmount() const { return FDiscretAmount; }
  void SetDiscretAmount(double Value) { FDiscretAmount = Value; }
  bool DiscretionaryUpToLimitPrice() const { return FDiscretionaryUpToLimitPrice; }
  void SetDiscretionaryUpToLimitPrice(bool Value) { FDiscretionaryUpToLimitPrice = Value; }
  double PercentOffset() const { return FPercentOffset; }
  void SetPercentOffset(double Value) { FPercentOffset = Value; }
  double TrailStopPrice() const { return FTrailStopPrice; }
  // The stop price and the trailing percentage both start unset, and setting one does not unset
  // the other. When switching between them, write UnsetDouble to the one no longer wanted.
  void SetTrailStopPrice(double Value) { FTrailStopPrice = Value; }
  double TrailingPercent() const { return FTrailingPercent; }
  void SetTrailingPercent(double Value) { FTrailingPercent = Value; }
  double LmtPriceOffset() const { return FLmtPriceOffset; }
  void SetLmtPriceOffset(double Value) { FLmtPriceOffset = Value; }
  bool NotHeld() const { return FNotHeld; }
  void SetNotHeld(bool Value) { FNotHeld = Value; }
  bool OptOutSmartRouting() const { return FOptOutSmartRouting; }
  void SetOptOutSmartRouting(bool Value) { FOptOutSmartRouting = Value; }
  bool Solicited() const { return FSolicited; }
  void SetSolicited(bool Value) { FSolicited = Value; }
  bool RandomizeSize() const { return FRandomizeSize; }
  void SetRandomizeSize(bool Value) { FRandomizeSize = Value; }
  bool RandomizePrice() const { return FRandomizePrice; }
  void SetRandomizePrice(bool Value) { FRandomizePrice = Value; }
  bool OverridePercentageConstraints() const { return FOverridePercentageConstraints; }
  void SetOverridePercentageConstraints(bool Value) { FOverridePercentageConstraints = Value; }
  bool ImbalanceOnly() const { return FImbalanceOnly; }
  void SetImbalanceOnly(bool Value) { FImbalanceOnly = Value; }
  bool RouteMarketableToBbo() const { return FRouteMarketableToBbo; }
  void SetRouteMarketableToBbo(bool Value) { FRouteMarketableToBbo = Value; }
  int32_t UsePriceMgmtAlgo() const { return FUsePriceMgmtAlgo; }
  // An int32_t where a bool might be expected: besides 0 and 1 it can hold UnsetInteger, its
  // starting value, which keeps "no choice made" apart from "off".
  void SetUsePriceMgmtAlgo(int32_t Value) { FUsePriceMgmtAlgo = Value; }
  int32_t PostToAts() const { return FPostToAts; }
  void SetPostToAts(int32_t Value) { FPostToAts = Value; }
  int32_t MinTradeQty() const { return FMinTradeQty; }
  // This field and the compete and midpoint offsets after it start unset. To take a value back,
  // store UnsetInteger or UnsetDouble, as 0 counts as a value.
  void SetMinTradeQty(int32_t Value) { FMinTradeQty = Value; }
  int32_t MinCompeteSize() const { return FMinCompeteSize; }
  void SetMinCompeteSize(int32_t Value) { FMinCompeteSize = Value; }
  double CompeteAgainstBestOffset() const { return FCompeteAgainstBestOffset; }
  void SetCompeteAgainstBestOffset(double Value) { FCompeteAgainstBestOffset = Value; }
  double MidOffsetAtWhole() const { return FMidOffsetAtWhole; }
  void SetMidOffsetAtWhole(double Value) { FMidOffsetAtWhole = Value; }
  double MidOffsetAtHalf() const { return FMidOffsetAtHalf; }
  void SetMidOffsetAtHalf(double Value) { FMidOffsetAtHalf = Value; }

  // ---- Allocation, clearing, short sale and regulatory fields
  const std::string& FAdvGroup() const { return FFAdvGroup; }
  // The property name itself begins with F, so its field has two: FAdvGroup is the accessor and
  // FFAdvGroup the stored text. The same holds for the method and the percentage.
  void SetFAdvGroup(const std::string& Value) { FFAdvGroup = Value; }
  const std::string& FAdvMethod() const { return FFAdvMethod; }
  void SetFAdvMethod(const std::string& Value) { FFAdvMethod = Value; }
  const std::string& FAdvPercentage() const { return FFAdvPercentage; }
  // The percentage is a text and is stored unparsed, so a malformed number is not noticed here.
  void SetFAdvPercentage(const std::string& Value) { FFAdvPercentage = Value; }
  const std::string& ModelCode() const { return FModelCode; }
  void SetModelCode(const std::string& Value) { FModelCode = Value; }
  const std::string& SettlingFirm() const { return FSettlingFirm; }
  void SetSettlingFirm(const std::string& Value) { FSettlingFirm = Value; }
  const std::string& ClearingAccount() const { return FClearingAccount; }
  void SetClearingAccount(const std::string& Value) { FClearingAccount = Value; }
  const std::string& ClearingIntent() const { return FClearingIntent; }
  void SetClearingIntent(const std::string& Value) { FClearingIntent = Value; }
  int32_t ShortSaleSlot() const { return FShortSaleSlot; }
  void SetShortSaleSlot(int32_t Value) { FShortSaleSlot = Value; }
  const std::string& DesignatedLocation() const { return FDesignatedLocation; }
  void SetDesignatedLocation(const std::string& Value) { FDesignatedLocation = Value; }
  int32_t ExemptCode() const { return FExemptCode; }
  // Starts at -1, not at 0 or UnsetInteger, so resetting the code means storing -1.
  void SetExemptCode(int32_t Value) { FExemptCode = Value; }
  TQorRule80A Rule80A() const { return FRule80A; }
  void SetRule80A(TQorRule80A Value) { FRule80A = Value; }
  const std::string& CustomerAccount() const { return FCustomerAccount; }
  void SetCustomerAccount(const std::string& Value) { FCustomerAccount = Value; }
  bool ProfessionalCustomer() const { return FProfessionalCustomer; }
  void SetProfessionalCustomer(bool Value) { FProfessionalCustomer = Value; }
  const std::string& Shareholder() const { return FShareholder; }
  void SetShareholder(const std::string& Value) { FShareholder = Value; }
  const std::string& BondAccruedInterest() const { return FBondAccruedInterest; }
  // Held as text despite its numeric name; an empty text is the starting state.
  void SetBondAccruedInterest(const std::string& Value) { FBondAccruedInterest = Value; }
  const std::string& ExtOperator() const { return FExtOperator; }
  void SetExtOperator(const std::string& Value) { FExtOperator = Value; }
  int32_t ManualOrderIndicator() const { return FManualOrderIndicator; }
  void SetManualOrderIndicator(int32_t Value) { FManualOrderIndicator = Value; }
  TDateTime ManualOrderTime() const { return FManualOrderTime; }
  // Starts at 0 and not at one of the unset markers, so compare with 0 to see whether a time was
  // given.
  void SetManualOrderTime(TDateTime Value) { FManualOrderTime = Value; }
  const std::string& Mifid2DecisionMaker() const { return FMifid2DecisionMaker; }
  void SetMifid2DecisionMaker(const std::string& Value) { FMifid2DecisionMaker = Value; }
  const std::string& Mifid2DecisionAlgo() const { return FMifid2DecisionAlgo; }
  void SetMifid2DecisionAlgo(const std::string& Value) { FMifid2DecisionAlgo = Value; }
  const std::string& Mifid2ExecutionTrader() const { return FMifid2ExecutionTrader; }
  void SetMifid2ExecutionTrader(const std::string& Value) { FMifid2ExecutionTrader = Value; }
  const std::string& Mifid2ExecutionAlgo() const { return FMifid2ExecutionAlgo; }
  void SetMifid2ExecutionAlgo(const std::string& Value) { FMifid2ExecutionAlgo = Value; }
  const TQorSoftDollarTier& SoftDollarTier() const { return FSoftDollarTier; }
  // Copies the whole tier. SoftDollarTier() returns a reference to the stored one, so a caller
  // holding that reference sees the new content.
  void SetSoftDollarTier(const TQorSoftDollarTier& Value) { FSoftDollarTier = Value; }
  const std::string& AdvancedErrorOverride() const { return FAdvancedErrorOverride; }
  void SetAdvancedErrorOverride(const std::string& Value) { FAdvancedErrorOverride = Value; }
  const std::string& Submitter() const { return FSubmitter; }
  void SetSubmitter(const std::string& Value) { FSubmitter = Value; }
  bool IsOmsContainer() const { return FIsOmsContainer; }
  void SetIsOmsContainer(bool Value) { FIsOmsContainer = Value; }

  // ---- Box, pegged-to-stock and volatility orders
  TQorAuctionStrategy AuctionStrategy() const { return FAuctionStrategy; }
  void SetAuctionStrategy(TQorAuctionStrategy Value) { FAuctionStrategy = Value; }
  double StartingPrice() const { return FStartingPrice; }
  void SetStartingPrice(double Value) { FStartingPrice = Value; }
  double StockRefPrice() const { return FStockRefPrice; }
  void SetStockRefPrice(double Value) { FStockRefPrice = Value; }
  double Delta() const { return FDelta; }
  // This delta starts unset and is separate from DeltaNeutralContractDelta, which starts at 0.
  void SetDelta(double Value) { FDelta = Value; }
  double StockRangeLower() const { return FStockRangeLower; }
  void SetStockRangeLower(double Value) { FStockRangeLower = Value; }
  double StockRangeUpper() const { return FStockRangeUpper; }
  // The two range limits are not compared with each other, so a lower limit above the upper one is
  // stored as it is.
  void SetStockRangeUpper(double Value) { FStockRangeUpper = Value; }
  double Volatility() const { return FVolatility; }
  void SetVolatility(double Value) { FVolatility = Value; }
  TQorVolatilityPeriod VolatilityPeriod() const { return FVolatilityPeriod; }
  // Starts at vpUnset, as ReferencePrice starts at rpUnset; setting Volatility does not choose a
  // period.
  void SetVolatilityPeriod(TQorVolatilityPeriod Value) { FVolatilityPeriod = Value; }
  bool ContinuousUpdate() const { return FContinuousUpdate; }
  void SetContinuousUpdate(bool Value) { FContinuousUpdate = Value; }
  TQorReferencePrice ReferencePrice() const { return FReferencePrice; }
  void SetReferencePrice(TQorReferencePrice Value) { FReferencePrice = Value; }

  // ---- Delta-neutral hedge of a volatility order
  TQorOrderType DeltaNeutralOrderType() const { return FDeltaNeutralOrderType; }
  // Starts at otNone, unlike the order's own type and AdjustedOrderType, which start at
  // otNoChange. A check for "no hedge order" has to use otNone.
  void SetDeltaNeutralOrderType(TQorOrderType Value) { FDeltaNeutralOrderType = Value; }
  double DeltaNeutralAuxPrice() const { return FDeltaNeutralAuxPrice; }
  void SetDeltaNeutralAuxPrice(double Value) { FDeltaNeutralAuxPrice = Value; }
  int32_t DeltaNeutralConId() const { return FDeltaNeutralConId; }
  // Starts at 0, not UnsetInteger, as do ContractId and DeltaNeutralContractId, while
  // ReferenceContractId and RefFuturesConId start at UnsetInteger.
  void SetDeltaNeutralConId(int32_t Value) { FDeltaNeutralConId = Value; }
  const std::string& DeltaNeutralSettlingFirm() const { return FDeltaNeutralSettlingFirm; }
  void SetDeltaNeutralSettlingFirm(const std::string& Value) { FDeltaNeutralSettlingFirm = Value; }
  const std::string& DeltaNeutralClearingAccount() const { return FDeltaNeutralClearingAccount; }
  void SetDeltaNeutralClearingAccount(const std::string& Value) {
    FDeltaNeutralClearingAccount = Value;
  }
  const std::string& DeltaNeutralClearingIntent() const { return FDeltaNeutralClearingIntent; }
  void SetDeltaNeutralClearingIntent(const std::string& Value) {
    FDeltaNeutralClearingIntent = Value;
  }
  const std::string& DeltaNeutralOpenClose() const { return FDeltaNeutralOpenClose; }
  void SetDeltaNeutralOpenClose(const std::string& Value) { FDeltaNeutralOpenClose = Value; }
  bool DeltaNeutralShortSale() const { return FDeltaNeutralShortSale; }
  // The flag and the slot are independent: clearing the flag leaves the slot and the designated
  // location in place, and they remain readable.
  void SetDeltaNeutralShortSale(bool Value) { FDeltaNeutralShortSale = Value; }
  int32_t DeltaNeutralShortSaleSlot() const { return FDeltaNeutralShortSaleSlot; }
  void SetDeltaNeutralShortSaleSlot(int32_t Value) { FDeltaNeutralShortSaleSlot = Value; }
  const std::string& DeltaNeutralDesignatedLocation() const {
    return FDeltaNeutralDesignatedLocation;
  }
  void SetDeltaNeutralDesignatedLocation(const std::string& Value) {
    FDeltaNeutralDesignatedLocation = Value;
  }

  // ---- Exchange for physical
  double EFPBasisPoints() const { return FEFPBasisPoints; }
  // Both values of this group start unset, and their setters stand with the decoders' group
  // because the host only reads them.
  int32_t EFPBasisType() const { return FEFPBasisType; }

  // ---- Scale orders
  int32_t ScaleInitLevelSize() const { return FScaleInitLevelSize; }
  // The numbers of the scale group start unset, and its two flags start false. There is no single
  // reset, so turning a scale order back into a plain one means restoring each field that was set.
  void SetScaleInitLevelSize(int32_t Value) { FScaleInitLevelSize = Value; }
  int32_t ScaleSubsLevelSize() const { return FScaleSubsLevelSize; }
  void SetScaleSubsLevelSize(int32_t Value) { FScaleSubsLevelSize = Value; }
  double ScalePriceIncrement() const { return FScalePriceIncrement; }
  void SetScalePriceIncrement(double Value) { FScalePriceIncrement = Value; }
  double ScalePriceAdjustValue() const { return FScalePriceAdjustValue; }
  void SetScalePriceAdjustValue(double Value) { FScalePriceAdjustValue = Value; }
  int32_t ScalePriceAdjustInterval() const { return FScalePriceAdjustInterval; }
  void SetScalePriceAdjustInterval(int32_t Value) { FScalePriceAdjustInterval = Value; }
  double ScaleProfitOffset() const { return FScaleProfitOffset; }
  void SetScaleProfitOffset(double Value) { FScaleProfitOffset = Value; }
  bool ScaleAutoReset() const { return FScaleAutoReset; }
  void SetScaleAutoReset(bool Value) { FScaleAutoReset = Value; }
  int32_t ScaleInitPosition() const { return FScaleInitPosition; }
  void SetScaleInitPosition(int32_t Value) { FScaleInitPosition = Value; }
  int32_t ScaleInitFillQty() const { return FScaleInitFillQty; }
  void SetScaleInitFillQty(int32_t Value) { FScaleInitFillQty = Value; }
  bool ScaleRandomPercent() const { return FScaleRandomPercent; }
  void SetScaleRandomPercent(bool Value) { FScaleRandomPercent = Value; }
  const std::string& ScaleTable() const { return FScaleTable; }
  // A text of its own, not derived from the level sizes or the increment, and not updated when
  // they change.
  void SetScaleTable(const std::string& Value) { FScaleTable = Value; }

  // ---- Hedge and algorithm (the algorithm's parameters are a list below)
  TQorHedgeType HedgeType() const { return FHedgeType; }
  // Setting the type back to htUnset leaves HedgeParam as it was, so clear the parameter
  // separately.
  void SetHedgeType(TQorHedgeType Value) { FHedgeType = Value; }
  const std::string& HedgeParam() const { return FHedgeParam; }
  void SetHedgeParam(const std::string& Value) { FHedgeParam = Value; }
  bool DontUseAutoPriceForHedge() const { return FDontUseAutoPriceForHedge; }
  void SetDontUseAutoPriceForHedge(bool Value) { FDontUseAutoPriceForHedge = Value; }
  const std::string& AlgoStrategy() const { return FAlgoStrategy; }
  // The parameters in the AlgoParams list stay when the strategy changes. Call ClearAlgoParams
  // before adding those of the new strategy, or the old entries remain in front of them.
  void SetAlgoStrategy(const std::string& Value) { FAlgoStrategy = Value; }
  const std::string& AlgoId() const { return FAlgoId; }
  void SetAlgoId(const std::string& Value) { FAlgoId = Value; }

  // ---- Pegged-to-benchmark and adjusted orders
  int32_t ReferenceContractId() const { return FReferenceContractId; }
  void SetReferenceContractId(int32_t Value) { FReferenceContractId = Value; }
  double PeggedChangeAmount() const { return FPeggedChangeAmount; }
  void SetPeggedChangeAmount(double Value) { FPeggedChangeAmount = Value; }
  bool IsPeggedChangeAmountDecrease() const { return FIsPeggedChangeAmountDecrease; }
  // The direction is held in this flag, apart from the amount, so changing the direction does not
  // alter PeggedChangeAmount.
  void SetIsPeggedChangeAmountDecrease(bool Value) { FIsPeggedChangeAmountDecrease = Value; }
  double ReferenceChangeAmount() const { return FReferenceChangeAmount; }
  void SetReferenceChangeAmount(double Value) { FReferenceChangeAmount = Value; }
  const std::string& ReferenceExchangeId() const { return FReferenceExchangeId; }
  void SetReferenceExchangeId(const std::string& Value) { FReferenceExchangeId = Value; }
  int32_t RefFuturesConId() const { return FRefFuturesConId; }
  void SetRefFuturesConId(int32_t Value) { FRefFuturesConId = Value; }
  TQorOrderType AdjustedOrderType() const { return FAdjustedOrderType; }
  // otNoChange is the starting value. The trigger and adjusted prices after it are independent
  // fields and keep their values if the type is set back.
  void SetAdjustedOrderType(TQorOrderType Value) { FAdjustedOrderType = Value; }
  double TriggerPrice() const { return FTriggerPrice; }
  void SetTriggerPrice(double Value) { FTriggerPrice = Value; }
  double AdjustedStopPrice() const { return FAdjustedStopPrice; }
  void SetAdjustedStopPrice(double Value) { FAdjustedStopPrice = Value; }
  double AdjustedStopLimitPrice() const { return FAdjustedStopLimitPrice; }
  void SetAdjustedStopLimitPrice(double Value) { FAdjustedStopLimitPrice = Value; }
  double AdjustedTrailingAmount() const { return FAdjustedTrailingAmount; }
  // Starts at 0, whereas the neighbouring trigger and adjusted prices start at UnsetDouble and the
  // trailing unit at UnsetInteger.
  void SetAdjustedTrailingAmount(double Value) { FAdjustedTrailingAmount = Value; }
  int32_t AdjustableTrailingUnit() const { return FAdjustableTrailingUnit; }
  void SetAdjustableTrailingUnit(int32_t Value) { FAdjustableTrailingUnit = Value; }

  // ---- Reported for completed orders
  const std::string& AutoCancelDate() const { return FAutoCancelDate; }
  void SetAutoCancelDate(const std::string& Value) { FAutoCancelDate = Value; }
  double FilledQuantity() const { return FFilledQuantity; }
  // Not the same as Filled: this one starts at UnsetDouble and the other at 0, and neither setter
  // updates the other.
  void SetFilledQuantity(double Value) { FFilledQuantity = Value; }
  const std::string& CompletedTime() const { return FCompletedTime; }
  void SetCompletedTime(const std::string& Value) { FCompletedTime = Value; }
  const std::string& CompletedStatus() const { return FCompletedStatus; }
  // A text kept apart from the Completed flag; storing a status does not mark the order completed.
  void SetCompletedStatus(const std::string& Value) { FCompletedStatus = Value; }

  // ---- Lists
  // Indices run from 0 to count - 1. Reading outside that range gives an
  // empty value, and setting or deleting outside it changes nothing, so a
  // stale index from the host can never touch memory it does not own.

  // Combo legs of a combination (BAG) contract.
  int32_t AddComboLeg(const TQorComboLeg& ComboLeg);  // returns the new leg's index
  // Index -1 removes every leg, and so does any index when there is exactly
  // one leg; otherwise the leg at Index goes and the later legs move down.
  void DeleteComboLeg(int32_t Index);
  // Gives a copy. To change one attribute of a leg, read the leg, edit the copy and store it with
  // SetComboLegs; editing the result alone has no effect on the order.
  TQorComboLeg GetComboLegs(int32_t Index) const;
  // Replaces an existing leg only. An Index equal to the count is out of range and does not
  // append; use AddComboLeg for that.
  void SetComboLegs(int32_t Index, const TQorComboLeg& Value);
  int32_t ComboLegsCount() const;

  // Per-leg prices of a combination order.
  int32_t AddComboLegPrice(double Price);
  // Removes all prices at once; there is no way to delete a single one. The combo legs are not
  // touched.
  void ClearComboLegPrice();
  // Outside the range the result is 0, which is also a possible price, so check the index against
  // ComboLegPriceCount when the difference matters.
  double GetComboLegPrice(int32_t Index) const;
  void SetComboLegPrice(int32_t Index, double Price);
  int32_t ComboLegPriceCount() const;

  // Executions received for the order (appended by the component).
  TQorExecution GetExecutions(int32_t Index) const;
  // Replaces the record at Index, also when the new one has another execution id; the look-up by
  // id is then corrected so that IndexOfExecution still finds the first holder.
  void SetExecutions(int32_t Index, const TQorExecution& Value);
  // The count does not go down through the list's own methods, since none removes an execution;
  // only assigning a whole order can shorten the list.
  int32_t ExecutionsCount() const;
  // The first execution with that id, or -1; an empty id names none.
  int32_t IndexOfExecution(std::string_view ExecutionId) const;

  // Algorithm parameters.
  int32_t AddAlgoParams(const TQorTagValue& TagValue);
  // Clears the parameters only; AlgoStrategy and AlgoId keep their values.
  void ClearAlgoParams();
  TQorTagValue GetAlgoParams(int32_t Index) const;
  // Addresses an entry by position, not by tag. To change the value of a known tag, search the
  // entries for it first.
  void SetAlgoParams(int32_t Index, const TQorTagValue& TagValue);
  int32_t AlgoParamsCount() const;

  // SMART combo routing parameters.
  int32_t AddSmartComboRoutingParams(const TQorTagValue& TagValue);
  // Independent of the combo legs: DeleteComboLeg and ClearComboLegs leave these parameters in
  // place.
  void ClearSmartComboRoutingParams();
  TQorTagValue GetSmartComboRoutingParams(int32_t Index) const;
  void SetSmartComboRoutingParams(int32_t Index, const TQorTagValue& TagValue);
  int32_t SmartComboRoutingParamsCount() const;

  // Miscellaneous order options.
  int32_t AddOrderMiscOptions(const TQorTagValue& TagValue);
  void ClearOrderMiscOptions();
  // Returns a copy, or an empty tag-value pair for a bad index, so a loop should be bounded by
  // OrderMiscOptionsCount and not by waiting for an empty entry.
  TQorTagValue GetOrderMiscOptions(int32_t Index) const;
  void SetOrderMiscOptions(int32_t Index, const TQorTagValue& TagValue);
  int32_t OrderMiscOptionsCount() const;

  // Options sent with market data and depth requests for this contract.
  int32_t AddMktDataOptions(const TQorTagValue& TagValue);
  // These options stay with the order until cleared, so an order object reused for another request
  // still has those added before.
  void ClearMktDataOptions();
  TQorTagValue GetMktDataOptions(int32_t Index) const;
  void SetMktDataOptions(int32_t Index, const TQorTagValue& TagValue);
  int32_t MktDataOptionsCount() const;

  // The peer's answer to a verification (what-if) of this order.
  TQorOrderQueryResult GetQueryResult() const { return FQueryResult; }

  // ---- Whole lists, for the request encoders (read without copying)
  const TQorComboLegArray& ComboLegsList() const { return FComboLegs; }
  // The references of this group point at the live lists. Adding to a list can move its items, so
  // do not keep an iterator or an item's address across a change.
  const std::vector<double>& ComboLegPriceList() const { return FComboLegPrice; }
  // Read access only: an execution id changed behind the class's back would leave the look-up
  // index wrong, so changes go through AddExecution and SetExecutions.
  const TQorExecutionArray& ExecutionsList() const { return FExecutions; }
  const TQorTagValueArray& AlgoParamsList() const { return FAlgoParams; }
  const TQorTagValueArray& SmartComboRoutingParamsList() const { return FSmartComboRoutingParams; }
  const TQorTagValueArray& OrderMiscOptionsList() const { return FOrderMiscOptions; }
  const TQorTagValueArray& MktDataOptionsList() const { return FMktDataOptions; }

  // ---- For the component's decoders: values the host only reads, filled in
  // from order status, open order, execution and verification messages.
  void SetComboLegsDescrip(const std::string& Value) { FComboLegsDescrip = Value; }
  void SetEFPBasisPoints(double Value) { FEFPBasisPoints = Value; }
  void SetEFPBasisType(int32_t Value) { FEFPBasisType = Value; }
  // Sets the flag alone; the figures of the answer are stored with SetQueryResult.
  void SetVerified(bool Value) { FVerified = Value; }
  // True for an order that another client or TWS itself placed.
  bool ExternalOrder() const { return FExternalOrder; }
  void SetExternalOrder(bool Value) { FExternalOrder = Value; }
  // Does not look for an existing entry: adding the same id twice gives two entries, and
  // IndexOfExecution keeps returning the first. To replace instead of append, look the id up first
  // and call SetExecutions with the index found.
  int32_t AddExecution(const TQorExecution& Execution);  // returns its index
  // Replaces the whole answer, so a figure missing from the new one does not keep its old value.
  void SetQueryResult(const TQorOrderQueryResult& Value) { FQueryResult = Value; }
  // Same effect as DeleteComboLeg(-1). The leg prices and the legs' description stay and have to
  // be reset separately.
  void ClearComboLegs() { FComboLegs.clear(); }

 private:
  // The book needs this access to write FBookLink, which has no public accessor; hosts therefore
  // cannot change where an order is filed.
  friend class TQorOrders;

  // Where the order is filed: the book that holds it and its index there,
  // set and cleared by the book only. A copy starts unfiled; assigning into
  // a filed order keeps its place and has the book file it again under the
  // ids it now has.
  class TBookLink {
   public:
    TBookLink() = default;
    // Ignores its source, so the new link has a null Book and Index -1 from the initializers
    // below. Copying the fields instead would leave two orders claiming one place in the book.
    // Being noexcept, it does not stop the order's move constructor from being noexcept, which
    // std::vector checks when it grows.
    TBookLink(const TBookLink&) noexcept {}
    // The parameter has no name because nothing is taken from it: Book and Index stay those of the
    // target. Refile runs even on self-assignment or when the ids did not change.
    TBookLink& operator=(const TBookLink&) {
      Refile();
      return *this;
    }
    // Does nothing while Book is null. It is const because the link itself does not change, only
    // the book's filing.
    void Refile() const;

    // Points at the book without owning it. Refile calls through it, so it must be null or point
    // to a living book.
    TQorOrders* Book = nullptr;
    // The order's place in the book, passed back on refiling. It has to follow if the book moves
    // the order to another place; -1 goes with a null Book.
    int32_t Index = -1;
  };

  // Execution ids are compared as views, so a look-up copies no text.
  struct TTextHash {
    using is_transparent = void;
    // The map stores std::string keys and is searched with a std::string_view. The standard gives
    // equal text the same hash in both types, and the transparent marker together with
    // std::equal_to<> lets find take the view directly.
    size_t operator()(std::string_view Text) const noexcept {
      return std::hash<std::string_view>{}(Text);
    }
  };

  // The verification answer of a new order: texts empty, figures 0, but the
  // three commission figures unset, so "no commission known" differs from 0.
  static TQorOrderQueryResult InitialQueryResult();

  // The initializers from here on are the whole definition of a new order, since the constructor
  // is defaulted. The defaulted copy and assignment pick up an added field by themselves, but it
  // must be declared before FBookLink.
  std::string FAccount;
  TQorAction FAction = qorIdle;
  double FAuxPrice = 0;
  std::string FCurrency;
  std::string FExchange;
  std::string FExpiry;
  std::string FLocalSymbol;
  std::string FOCAGroup;
  // Starts at 'O', so an order has a valid-looking value here even if the host never sets it.
  char FOpenClose = 'O';
  TQorOrderOrigin FOrderOrigin = orCustomer;
  std::string FOrderRef;
  TQorOrderType FOrderType = otNoChange;
  double FPrice = 0;
  double FQuantity = 0;
  TQorRight FRight = rtNone;
  TQorSecurityType FSecurityType = stStock;
  double FStrike = 0;
  std::string FSymbol;
  TQorTimeInForce FTimeInForce = tifDay;
  bool FTransmit = true;
  bool FCompleted = false;
  // This id and FPermId start at 0, FClientId at -1. Change them through their setters, as a
  // direct write does not refile a held order.
  int32_t FTempId = 0;
  int64_t FPermId = 0;
  double FFilled = 0;
  double FRemaining = 0;
  double FFillPrice = 0;
  double FLatestFillQty = 0;
  double FLatestFillPrice = 0;
  bool FChanged = false;
  int32_t FParentId = 0;
  bool FBlockOrder = false;
  bool FSweepToFill = false;
  int32_t FDisplaySize = 0;
  int32_t FTriggerMethod = 0;
  bool FExtendedHours = false;
  bool FHidden = false;
  int32_t FClientId = -1;
  // Positions in this list are what FExecutionIndex stores, so inserting or erasing in the middle
  // would require rebuilding that index.
  TQorExecutionArray FExecutions;
  TQorComboLegArray FComboLegs;
  bool FExternalOrder = false;
  double FDiscretAmount = 0;
  std::string FGoodAfterTime;
  std::string FFAdvGroup;
  std::string FFAdvMethod;
  std::string FFAdvPercentage;
  std::string FGoodTillDate;
  std::string FPrimaryExchange;
  std::string FMultiplier;
  int32_t FShortSaleSlot = 0;
  std::string FDesignatedLocation;
  TQorOcaMethod FOcaMethod = ocaCancelWithBlock;
  TQorRule80A FRule80A = r80na;
  std::string FSettlingFirm;
  bool FAllOrNone = false;
  // UnsetInteger and UnsetDouble mark fields nobody has filled, so that 0 remains usable as a real
  // value. Fields that start at plain 0 do not make that distinction.
  int32_t FMinQuantity = UnsetInteger;
  double FPercentOffset = UnsetDouble;
  TQorAuctionStrategy FAuctionStrategy = asUnset;
  double FStartingPrice = UnsetDouble;
  double FStockRefPrice = UnsetDouble;
  double FDelta = UnsetDouble;
  double FStockRangeLower = UnsetDouble;
  double FStockRangeUpper = UnsetDouble;
  bool FOverridePercentageConstraints = false;
  double FVolatility = UnsetDouble;
  TQorVolatilityPeriod FVolatilityPeriod = vpUnset;
  TQorOrderType FDeltaNeutralOrderType = otNone;
  double FDeltaNeutralAuxPrice = UnsetDouble;
  int32_t FDeltaNeutralConId = 0;
  std::string FDeltaNeutralSettlingFirm;
  std::string FDeltaNeutralClearingAccount;
  std::string FDeltaNeutralClearingIntent;
  std::string FDeltaNeutralOpenClose;
  bool FDeltaNeutralShortSale = false;
  int32_t FDeltaNeutralShortSaleSlot = 0;
  std::string FDeltaNeutralDesignatedLocation;
  bool FContinuousUpdate = false;
  TQorReferencePrice FReferencePrice = rpUnset;
  double FTrailStopPrice = UnsetDouble;
  double FTrailingPercent = UnsetDouble;
  std::string FComboLegsDescrip;
  double FEFPBasisPoints = UnsetDouble;
  int32_t FEFPBasisType = UnsetInteger;
  std::string FWhyHeld;
  int32_t FScaleInitLevelSize = UnsetInteger;
  int32_t FScaleSubsLevelSize = UnsetInteger;
  double FScalePriceIncrement = UnsetDouble;
  double FScalePriceAdjustValue = UnsetDouble;
  int32_t FScalePriceAdjustInterval = UnsetInteger;
  double FScaleProfitOffset = UnsetDouble;
  bool FScaleAutoReset = false;
  int32_t FScaleInitPosition = UnsetInteger;
  int32_t FScaleInitFillQty = UnsetInteger;
  bool FScaleRandomPercent = false;
  int32_t FContractId = 0;
  std::string FClearingAccount;
  std::string FClearingIntent;
  bool FVerified = false;
  // The initializer is a static function, so it depends on no other member and its place among the
  // fields does not matter.
  TQorOrderQueryResult FQueryResult = InitialQueryResult();
  int32_t FDeltaNeutralContractId = 0;
  double FDeltaNeutralContractDelta = 0;
  double FDeltaNeutralContractPrice = 0;
  std::string FSecurityID;
  std::string FSecurityIDType;
  bool FNotHeld = false;
  int32_t FExemptCode = -1;
  bool FOptOutSmartRouting = false;
  TQorHedgeType FHedgeType = htUnset;
  std::string FHedgeParam;
  std::string FAlgoStrategy;
  TQorTagValueArray FAlgoParams;
  TQorTagValueArray FSmartComboRoutingParams;
  std::vector<double> FComboLegPrice;
  std::string FActiveStartTime;
  std::string FActiveStopTime;
  std::string FAlgoId;
  std::string FScaleTable;
  std::string FTradingClass;
  bool FSolicited = false;
  bool FRandomizeSize = false;
  bool FRandomizePrice = false;
  std::string FModelCode;
  std::string FExtOperator;
  TQorTagValueArray FOrderMiscOptions;
  TQorTagValueArray FMktDataOptions;
  int32_t FReferenceContractId = UnsetInteger;
  double FPeggedChangeAmount = UnsetDouble;
  bool FIsPeggedChangeAmountDecrease = false;
  double FReferenceChangeAmount = UnsetDouble;
  std::string FReferenceExchangeId;
  TQorOrderType FAdjustedOrderType = otNoChange;
  double FTriggerPrice = UnsetDouble;
  double FAdjustedStopPrice = UnsetDouble;
  double FAdjustedStopLimitPrice = UnsetDouble;
  double FAdjustedTrailingAmount = 0;
  int32_t FAdjustableTrailingUnit = UnsetInteger;
  double FLmtPriceOffset = UnsetDouble;
  TQorSoftDollarTier FSoftDollarTier;
  double FCashQuantity = 0;
  std::string FMifid2DecisionMaker;
  std::string FMifid2DecisionAlgo;
  std::string FMifid2ExecutionTrader;
  std::string FMifid2ExecutionAlgo;
  bool FDontUseAutoPriceForHedge = false;
  bool FIsOmsContainer = false;
  bool FDiscretionaryUpToLimitPrice = false;
  std::string FAutoCancelDate;
  // Unset until a completed order is reported, in contrast to FFilled, which starts at 0.
  double FFilledQuantity = UnsetDouble;
  int32_t FRefFuturesConId = UnsetInteger;
  bool FAutoCancelParent = false;
  std::string FShareholder;
  bool FImbalanceOnly = false;
  bool FRouteMarketableToBbo = false;
  // Parenthesised, as every max() of a public header: a host may have a max macro.
  int64_t FParentPermId = (std::numeric_limits<int64_t>::max)();
  int32_t FUsePriceMgmtAlgo = UnsetInteger;
  int32_t FDuration = UnsetInteger;
  int32_t FPostToAts = UnsetInteger;
  std::string FAdvancedErrorOverride;
  // Starts at 0 as there is no unset marker in use for this type here.
  TDateTime FManualOrderTime = 0;
  int32_t FMinTradeQty = UnsetInteger;
  int32_t FMinCompeteSize = UnsetInteger;
  double FCompeteAgainstBestOffset = UnsetDouble;
  double FMidOffsetAtWhole = UnsetDouble;
  double FMidOffsetAtHalf = UnsetDouble;
  std::string FCompletedTime;
  std::string FCompletedStatus;
  double FMarketCapPrice = 0;
  std::string FCustomerAccount;
  bool FProfessionalCustomer = false;
  std::string FBondAccruedInterest;
  bool FIncludeOvernight = false;
  int32_t FManualOrderIndicator = UnsetInteger;
  std::string FSubmitter;
  // Each non-empty execution id and the first index holding it, in step
  // with FExecutions once the list is longer than ExecutionScanLimit; a
  // shorter list is scanned, which touches less memory than a hash lookup.
  static constexpr size_t ExecutionScanLimit = 8;
  // Stores positions and not pointers, so the index copied along with an order fits the copied
  // list as well. It stays empty for lists of up to 8 entries and is built when the ninth arrives.
  std::unordered_map<std::string, int32_t, TTextHash, std::equal_to<>> FExecutionIndex;
  // Last: a member-wise assignment reaches it after the ids have changed.
  TBookLink FBookLink;
};

// The order's contract, for requests and records that take a TQorContract:
// the contract fields of the order, Expiry as LastTradeDateOrContractMonth,
// IncludeExpired true; no security id, no combo legs, no delta-neutral part.
TQorContract OrderToContract(const TQorOrder& Order);

}  // namespace qor
