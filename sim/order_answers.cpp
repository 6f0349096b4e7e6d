/*
 * Turns orders, fills and what-if figures into messages for one client connection. A public
 * function fills one TWriter from the order's terms, its progress and the session's server
 * version, then hands it to the session with S.Send. The helpers write blocks of fields that open
 * and completed orders share, so a change in one of them alters both messages. Fields carry no
 * names on the wire: the order of the writes is the format, and one field too many or too few
 * shifts whatever follows. Nothing is kept between calls, and the order and the book are only
 * read.
 */
#include "order_answers.h"

#include <cmath>
#include <limits>
#include <string>

#include "codec.h"
#include "market.h"
#include "session.h"
#include "text.h"

namespace qorsim {

namespace {

// Answers this file writes.
constexpr int32_t MsgOrderStatus = 3;
constexpr int32_t MsgOpenOrder = 5;
constexpr int32_t MsgExecution = 11;
constexpr int32_t MsgCommissionReport = 59;
constexpr int32_t MsgCompletedOrder = 101;

// Versions of the answers that carry one. The open order and execution
// versions are high enough that every field gated on the message version is
// on the wire.
constexpr int32_t OrderStatusVersion = 6;
// Equal to the highest gate below, 34 for the randomize flags, so raising a gate means raising
// this too.
constexpr int32_t OpenOrderVersion = 34;
constexpr int32_t ExecutionVersion = 10;
constexpr int32_t CommissionReportVersion = 1;

// Message versions from which open orders carry a field.
constexpr int32_t VerNotHeld = 22;
constexpr int32_t VerExemptCode = 23;
constexpr int32_t VerHedge = 24;
constexpr int32_t VerOptOutSmartRouting = 25;
constexpr int32_t VerSmartComboRouting = 26;
constexpr int32_t VerDeltaNeutralConId = 27;
constexpr int32_t VerScalePriceAdjust = 28;
constexpr int32_t VerComboLegs = 29;
constexpr int32_t VerTrailingPercent = 30;
constexpr int32_t VerDeltaNeutralOpenClose = 31;
constexpr int32_t VerMultiplier = 32;
constexpr int32_t VerSolicited = 33;
constexpr int32_t VerRandomize = 34;
constexpr int32_t VerScaleInitLevel = 20;
constexpr int32_t VerDeltaNeutralContract = 20;
constexpr int32_t VerAlgo = 21;

// "No value" in 64-bit integers.
constexpr int64_t UnsetInt64 = std::numeric_limits<int64_t>::max();
// A use-price-management-algo of 2 reads back as not set.
constexpr int64_t PriceMgmtAlgoUnset = 2;

// Doubles the client reads with 0 or empty meaning no value.
void FloatOrEmpty(TWriter& W, double Value) {
  // The limit lies a little under the largest double, about 1.797e308, so a value that lost digits
  // on its way through text still counts as unset. Infinity passes the test as well and becomes an
  // empty field.
  if (Value >= UnsetFrom)
    W.Empty();
  else
    W.Float(Value);
}

// Only the 32-bit maximum, 2147483647, counts as unset here; UnsetInt64 would be written out as a
// number.
void IntOrEmpty(TWriter& W, int64_t Value) {
  if (Value == UnsetInt)
    W.Empty();
  else
    W.Int(Value);
}

// Doubles the client reads as they are: no value travels as the largest
// double, in the text the client recognises.
void PlainFloat(TWriter& W, double Value) {
  // Infinity has to be tested first, because it also passes the UnsetFrom test and would otherwise
  // go out as the largest double.
  if (std::isinf(Value))
    W.Text("Infinity");
  else if (Value >= UnsetFrom)
    W.Text("1.7976931348623157E308");
  else
    W.Float(Value);
}

// Contract id to trading class, as open and completed orders carry them.
void WriteOrderContract(TWriter& W, const TTerms& T) {
  // An order placed without a contract id still gets one here, made from its description, so its
  // executions and position show the same id.
  W.Int(ContractIdOf(T))
      .Text(T.Symbol)
      .Text(T.SecType)
      .Text(T.Expiry)
      .Float(T.Strike)
      .Text(T.Right)
      .Text(T.Multiplier)  // from message version 32
      .Text(T.Exchange)
      .Text(T.Currency)
      .Text(T.LocalSymbol)
      .Text(T.TradingClass);  // from message version 32
}

// Action to order reference.
void WriteOrderTerms(TWriter& W, const TTerms& T) {
  W.Text(T.Action).Float(T.Quantity).Text(T.OrderType);
  // Prices the order type does not use stay unset and go out as empty fields: a plain market order
  // leaves both of these empty.
  FloatOrEmpty(W, T.LimitPrice);
  FloatOrEmpty(W, T.AuxPrice);
  W.Text(T.TimeInForce)
      .Text(T.OcaGroup)
      .Text(T.Account)
      .Text(T.OpenClose)
      .Int(T.Origin)
      .Text(T.OrderRef);
}

// "conId|ratio,..." with sold legs negative, as the workstation describes a combo.
std::string LegsDescription(const TTerms& T) {
  // Legs of 11 bought at ratio 1 and 22 sold at ratio 2 give "11|1,22|-2". An action other than
  // BUY counts as sold, and an order without legs gives an empty text.
  std::string Text;
  for (const TLeg& Leg : T.Legs) {
    if (!Text.empty()) Text += ',';
    Text.append(std::to_string(Leg.ConId)).append("|");
    Text.append(std::to_string(Leg.Action == "BUY" ? Leg.Ratio : -Leg.Ratio));
  }
  return Text;
}

// Three lists follow the description, each led by its own count, which tells the reader where the
// list ends. An order with no legs, leg prices or routing entries writes one empty text and three
// zeros.
void WriteLegsAndRouting(TWriter& W, const TTerms& T) {
  W.Text(LegsDescription(T));
  W.Int(static_cast<int64_t>(T.Legs.size()));
  for (const TLeg& Leg : T.Legs)
    W.Int(Leg.ConId)
        .Int(Leg.Ratio)
        .Text(Leg.Action)
        .Text(Leg.Exchange)
        .Int(Leg.OpenClose)
        .Int(Leg.ShortSaleSlot)
        .Text(Leg.DesignatedLocation)
        .Int(Leg.ExemptCode);
  W.Int(static_cast<int64_t>(T.LegPrices.size()));
  for (const double Price : T.LegPrices) FloatOrEmpty(W, Price);
  W.Int(static_cast<int64_t>(T.ComboRouting.size()));
  for (const TTagValue& Entry : T.ComboRouting) W.Text(Entry.Tag).Text(Entry.Value);
}

void WriteScale(TWriter& W, const TTerms& T) {
  IntOrEmpty(W, T.ScaleInitLevelSize);
  IntOrEmpty(W, T.ScaleSubsLevelSize);
  FloatOrEmpty(W, T.ScalePriceIncrement);
  // Both bounds are needed: unset is a huge positive number, so a test for above zero alone would
  // let it through. With no usable increment the block ends after three fields; with one, seven
  // more follow.
  if (T.ScalePriceIncrement > 0 && T.ScalePriceIncrement < UnsetFrom) {
    FloatOrEmpty(W, T.ScalePriceAdjustValue);
    IntOrEmpty(W, T.ScalePriceAdjustInterval);
    FloatOrEmpty(W, T.ScaleProfitOffset);
    W.Bool(T.ScaleAutoReset);
    IntOrEmpty(W, T.ScaleInitPosition);
    IntOrEmpty(W, T.ScaleInitFillQty);
    W.Bool(T.ScaleRandomPercent);
  }
}

// The client reads a hedge parameter only after a hedge type it knows.
bool KnownHedgeType(const std::string& Type) {
  return Type == "D" || Type == "B" || Type == "FX" || Type == "P";
}

void WriteHedge(TWriter& W, const TTerms& T) {
  W.Text(T.HedgeType);
  // A type of "FX" puts two fields on the wire, even when the parameter is empty, while an empty
  // or unknown type puts only one.
  if (KnownHedgeType(T.HedgeType)) W.Text(T.HedgeParam);
}

void WriteDeltaNeutralContractAndAlgo(TWriter& W, const TTerms& T) {
  W.Bool(T.HasDnContract);
  // The flag tells the reader whether three more fields come, so the two must agree.
  if (T.HasDnContract) W.Int(T.DnContractConId).Float(T.DnContractDelta).Float(T.DnContractPrice);
  W.Text(T.AlgoStrategy);
  // Without a strategy even the parameter count is left out; a strategy with no parameters still
  // writes a count of zero.
  if (!T.AlgoStrategy.empty()) {
    W.Int(static_cast<int64_t>(T.AlgoParams.size()));
    for (const TTagValue& Entry : T.AlgoParams) W.Text(Entry.Tag).Text(Entry.Value);
  }
}

// Pegged-to-benchmark terms and the (empty) conditions.
void WritePegBenchAndConditions(TWriter& W, const TTerms& T) {
  // Only this exact order type adds the five benchmark fields; the count of conditions comes after
  // them for other types too.
  if (T.OrderType == "PEG BENCH") {
    W.Int(T.ReferenceContractId).Bool(T.IsPeggedChangeAmountDecrease);
    PlainFloat(W, T.PeggedChangeAmount);
    PlainFloat(W, T.ReferenceChangeAmount);
    W.Text(T.ReferenceExchangeId);
  }
  W.Int(0);  // no conditions
}

// The two integers are written as they are, so an unset one travels as 2147483647 and not as an
// empty field. The three offsets keep infinity apart from unset, which is why they use PlainFloat.
void WritePegBestPegMid(TWriter& W, const TTerms& T) {
  W.Int(T.MinTradeQty).Int(T.MinCompeteSize);
  PlainFloat(W, T.CompeteAgainstBestOffset);
  PlainFloat(W, T.MidOffsetAtWhole);
  PlainFloat(W, T.MidOffsetAtHalf);
}

}  // namespace

// An open order: the order's terms as placed, its ids and its status, with
// the what-if figures when it answers a what-if order.
void SendOpenOrder(TSession& S, const TOrder& O, std::string_view Status, const TWhatIf* WhatIf) {
  const int32_t Sv = S.ServerVersion();
  // Older servers get a message version of their own, and newer ones get none, so their server
  // version takes its place. V is the number that the message-version gates below compare against.
  const int32_t V = Sv < SvOrderContainer ? OpenOrderVersion : Sv;
  const TTerms& T = O.Terms;
  TWriter W;
  W.Int(MsgOpenOrder);
  if (Sv < SvOrderContainer) W.Int(OpenOrderVersion);
  W.Int(O.Id);
  WriteOrderContract(W, T);
  WriteOrderTerms(W, T);
  W.Int(S.ClientId())
      .Int(O.PermId)
      .Bool(T.OutsideRth)
      .Bool(T.Hidden)
      .Float(T.DiscretionaryAmount)
      .Text(T.GoodAfterTime)
      .Empty()  // shares allocation, no longer used
      .Text(T.FaGroup)
      .Text(T.FaMethod)
      .Text(T.FaPercentage);
  // This gate runs the other way from most: the placeholder is there for older servers and
  // disappears once the profile is gone.
  if (Sv < SvFaProfileGone) W.Empty();  // FA profile
  if (Sv >= SvModelCode) W.Text(T.ModelCode);
  W.Text(T.GoodTillDate).Text(T.Rule80A);
  FloatOrEmpty(W, T.PercentOffset);
  W.Text(T.SettlingFirm).Int(T.ShortSaleSlot).Text(T.DesignatedLocation);
  // In the older layout V is 34, so the first test already passes.
  if (V >= VerExemptCode || Sv == SvExemptCode) W.Int(T.ExemptCode);
  W.Int(T.AuctionStrategy);
  FloatOrEmpty(W, T.StartingPrice);
  FloatOrEmpty(W, T.StockRefPrice);
  FloatOrEmpty(W, T.Delta);
  W.Empty().Empty();  // stock range, never placed
  W.Int(T.DisplaySize).Bool(T.BlockOrder).Bool(T.SweepToFill).Bool(T.AllOrNone);
  IntOrEmpty(W, T.MinQuantity);
  W.Int(T.OcaType);
  W.Empty().Empty().Empty();  // e-trade only, firm quote only, NBBO price cap
  W.Int(T.ParentId).Int(T.TriggerMethod);
  FloatOrEmpty(W, T.Volatility);
  IntOrEmpty(W, T.VolatilityType);
  W.Text(T.DnOrderType);
  FloatOrEmpty(W, T.DnAuxPrice);
  // The order type decides whether the eight detail fields below are written. The type and its
  // auxiliary price go out in either case, empty when unset.
  const bool DeltaNeutral = !T.DnOrderType.empty();
  if (V >= VerDeltaNeutralConId && DeltaNeutral)
    W.Int(T.DnConId).Text(T.DnSettlingFirm).Text(T.DnClearingAccount).Text(T.DnClearingIntent);
  if (V >= VerDeltaNeutralOpenClose && DeltaNeutral)
    W.Text(T.DnOpenClose).Bool(T.DnShortSale).Int(T.DnShortSaleSlot).Text(T.DnDesignatedLocation);
  W.Bool(T.ContinuousUpdate);
  IntOrEmpty(W, T.ReferencePriceType);
  FloatOrEmpty(W, T.TrailStopPrice);
  if (V >= VerTrailingPercent) FloatOrEmpty(W, T.TrailingPercent);
  W.Empty().Empty();  // basis points and their type
  // The fields named here are written with no check at run time, which is right only while the
  // message version is at least as high as their gates. Lowering OpenOrderVersion under one of
  // them stops the build here instead of shifting fields for the client.
  static_assert(OpenOrderVersion >= VerComboLegs && OpenOrderVersion >= VerSmartComboRouting &&
                    OpenOrderVersion >= VerScalePriceAdjust &&
                    OpenOrderVersion >= VerScaleInitLevel && OpenOrderVersion >= VerHedge &&
                    OpenOrderVersion >= VerOptOutSmartRouting && OpenOrderVersion >= VerNotHeld &&
                    OpenOrderVersion >= VerDeltaNeutralContract && OpenOrderVersion >= VerAlgo &&
                    OpenOrderVersion >= VerSolicited && OpenOrderVersion >= VerRandomize &&
                    OpenOrderVersion >= VerMultiplier,
                "open orders carry every field gated on the message version");
  WriteLegsAndRouting(W, T);
  WriteScale(W, T);
  WriteHedge(W, T);
  W.Bool(T.OptOutSmartRouting).Text(T.ClearingAccount).Text(T.ClearingIntent).Bool(T.NotHeld);
  WriteDeltaNeutralContractAndAlgo(W, T);
  W.Bool(T.Solicited);
  // The order's state, with the what-if figures.
  W.Bool(WhatIf != nullptr);
  W.Text(Status);
  // Without what-if figures the field is still written, as an empty text, so the number of fields
  // stays the same for both uses.
  const auto Figure = [&W, WhatIf](double Value) {
    W.Text(WhatIf ? Fixed2(Value) : std::string());
  };
  // The copy lets the sums below be formed without testing the pointer each time; when there are
  // no figures, the results are dropped before they are written.
  const TWhatIf M = WhatIf ? *WhatIf : TWhatIf();
  if (Sv >= SvWhatIfMarginBefore) {
    Figure(M.InitBefore);
    Figure(M.MaintBefore);
    Figure(M.EquityBefore);
    Figure(M.InitChange);
    Figure(M.MaintChange);
    Figure(M.EquityChange);
  }
  // Margin and equity after the order are the figure before plus the change: equity of 1000000
  // with a change of -1 gives 999999.
  Figure(M.InitBefore + M.InitChange);
  Figure(M.MaintBefore + M.MaintChange);
  Figure(M.EquityBefore + M.EquityChange);
  FloatOrEmpty(W, WhatIf ? M.Commission : Unset);
  W.Empty().Empty();  // minimum and maximum commission
  W.Text(WhatIf ? CurrencyOf(T) : std::string());
  if (Sv >= SvWhatIfMarginCurrency) {
    // The newer layout repeats the nine figures as numbers instead of text: three before, three
    // changes, three after. They are rounded to cents since the sums can carry binary noise.
    W.Text(WhatIf ? CurrencyOf(T) : std::string());
    // Outside regular hours the same figures hold.
    for (const double Value : {M.InitBefore, M.MaintBefore, M.EquityBefore, M.InitChange,
                               M.MaintChange, M.EquityChange, M.InitBefore + M.InitChange,
                               M.MaintBefore + M.MaintChange, M.EquityBefore + M.EquityChange})
      FloatOrEmpty(W, WhatIf ? Cents(Value) : Unset);
    W.Empty();  // suggested size
    W.Empty();  // reject reason
    W.Int(0);   // no allocations
  }
  W.Empty();  // warning text
  W.Bool(T.RandomizeSize).Bool(T.RandomizePrice);
  if (Sv >= SvPeggedToBenchmark) {
    WritePegBenchAndConditions(W, T);
    W.Text(T.AdjustedOrderType);
    PlainFloat(W, T.TriggerPrice);
    // The trailing stop price goes out a second time. Above, an unset one was an empty field; here
    // it is the text of the largest double.
    PlainFloat(W, T.TrailStopPrice);
    PlainFloat(W, T.LimitPriceOffset);
    PlainFloat(W, T.AdjustedStopPrice);
    PlainFloat(W, T.AdjustedStopLimitPrice);
    PlainFloat(W, T.AdjustedTrailingAmount);
    W.Int(T.AdjustableTrailingUnit);
  }
  if (Sv >= SvSoftDollarTier)
    W.Text(T.SoftDollarName).Text(T.SoftDollarValue).Text(T.SoftDollarName);
  if (Sv >= SvCashQuantity) PlainFloat(W, T.CashQuantity);
  if (Sv >= SvAutoPriceForHedge) W.Bool(T.DontUseAutoPriceForHedge);
  if (Sv >= SvOrderContainer) W.Bool(T.IsOmsContainer);
  if (Sv >= SvDiscretionaryUpToLimit) W.Bool(T.DiscretionaryUpToLimitPrice);
  if (Sv >= SvPriceMgmtAlgo)
    W.Int(T.UsePriceMgmtAlgo == UnsetInt ? PriceMgmtAlgoUnset : T.UsePriceMgmtAlgo);
  if (Sv >= SvDuration) W.Int(T.Duration);
  if (Sv >= SvPostToAts) W.Int(T.PostToAts);
  if (Sv >= SvAutoCancelParent) W.Bool(T.AutoCancelParent);
  if (Sv >= SvPegBestPegMid) WritePegBestPegMid(W, T);
  if (Sv >= SvCustomerAccount) W.Text(T.CustomerAccount);
  if (Sv >= SvProfessionalCustomer) W.Bool(T.ProfessionalCustomer);
  if (Sv >= SvBondAccruedInterest) W.Empty();  // bond accrued interest
  if (Sv >= SvIncludeOvernight) W.Bool(T.IncludeOvernight);
  if (Sv >= SvOpenOrderManualIndicator) W.Text(T.ExtOperator).Int(T.ManualOrderIndicator);
  if (Sv >= SvSubmitter) W.Empty();  // submitter
  if (Sv >= SvImbalanceOnly) W.Bool(T.ImbalanceOnly);
  S.Send(W);
}

// A filled or cancelled order: the open order's fields less the ids and the
// state, then when and how it ended.
void SendCompletedOrder(TSession& S, const TOrderBook& Book, const TOrder& O) {
  // Close to SendOpenOrder but not a copy of it: there is no message version, and the auction
  // strategy, block order and smart-routing opt-out are absent. A field added to one message does
  // not automatically belong in the other.
  const int32_t Sv = S.ServerVersion();
  const TTerms& T = O.Terms;
  TWriter W;
  W.Int(MsgCompletedOrder);
  WriteOrderContract(W, T);
  WriteOrderTerms(W, T);
  W.Int(O.PermId)
      .Bool(T.OutsideRth)
      .Bool(T.Hidden)
      .Float(T.DiscretionaryAmount)
      .Text(T.GoodAfterTime)
      .Text(T.FaGroup)
      .Text(T.FaMethod)
      .Text(T.FaPercentage);
  if (Sv < SvFaProfileGone) W.Empty();
  if (Sv >= SvModelCode) W.Text(T.ModelCode);
  W.Text(T.GoodTillDate).Text(T.Rule80A);
  FloatOrEmpty(W, T.PercentOffset);
  W.Text(T.SettlingFirm).Int(T.ShortSaleSlot).Text(T.DesignatedLocation).Int(T.ExemptCode);
  FloatOrEmpty(W, T.StartingPrice);
  FloatOrEmpty(W, T.StockRefPrice);
  FloatOrEmpty(W, T.Delta);
  W.Empty().Empty();  // stock range
  W.Int(T.DisplaySize).Bool(T.SweepToFill).Bool(T.AllOrNone);
  IntOrEmpty(W, T.MinQuantity);
  W.Int(T.OcaType).Int(T.TriggerMethod);
  FloatOrEmpty(W, T.Volatility);
  IntOrEmpty(W, T.VolatilityType);
  W.Text(T.DnOrderType);
  FloatOrEmpty(W, T.DnAuxPrice);
  // Four delta-neutral fields follow here, against eight in an open order.
  if (!T.DnOrderType.empty())
    W.Int(T.DnConId).Bool(T.DnShortSale).Int(T.DnShortSaleSlot).Text(T.DnDesignatedLocation);
  W.Bool(T.ContinuousUpdate);
  IntOrEmpty(W, T.ReferencePriceType);
  FloatOrEmpty(W, T.TrailStopPrice);
  FloatOrEmpty(W, T.TrailingPercent);
  WriteLegsAndRouting(W, T);
  WriteScale(W, T);
  WriteHedge(W, T);
  W.Text(T.ClearingAccount).Text(T.ClearingIntent).Bool(T.NotHeld);
  WriteDeltaNeutralContractAndAlgo(W, T);
  W.Bool(T.Solicited);
  W.Text(StatusText(O.Phase));
  W.Bool(T.RandomizeSize).Bool(T.RandomizePrice);
  if (Sv >= SvPeggedToBenchmark) WritePegBenchAndConditions(W, T);
  // Written for any server version, unlike in an open order, where this second copy belongs to the
  // pegged-to-benchmark gate.
  PlainFloat(W, T.TrailStopPrice);
  PlainFloat(W, T.LimitPriceOffset);
  if (Sv >= SvCashQuantity) PlainFloat(W, T.CashQuantity);
  if (Sv >= SvAutoPriceForHedge) W.Bool(T.DontUseAutoPriceForHedge);
  if (Sv >= SvOrderContainer) W.Bool(T.IsOmsContainer);
  W.Empty();  // auto cancel date
  W.Float(O.Filled);
  // Written as the number 2147483647, not as an empty field.
  W.Int(UnsetInt);  // reference futures contract id
  if (Sv >= SvCompletedAutoCancelParent) W.Bool(T.AutoCancelParent);
  W.Empty();  // shareholder
  W.Bool(T.ImbalanceOnly);
  W.Bool(false);  // route marketable to BBO
  // The terms name the parent by its order id, but the message carries its permanent id, so the
  // book is searched. With no parent, or one that is not in this book, the 64-bit "no value" is
  // sent.
  const auto Parent = Book.Orders.find(T.ParentId);
  W.Int(T.ParentId != 0 && Parent != Book.Orders.end() ? Parent->second.PermId : UnsetInt64);
  W.Text(O.CompletedTime);
  // The same text as the state above, now after the completion time to tell how the order ended.
  W.Text(StatusText(O.Phase));
  if (Sv >= SvPegBestPegMid) WritePegBestPegMid(W, T);
  if (Sv >= SvCustomerAccount) W.Text(T.CustomerAccount);
  if (Sv >= SvProfessionalCustomer) W.Bool(T.ProfessionalCustomer);
  if (Sv >= SvSubmitter) W.Empty();
  S.Send(W);
}

void SendStatus(TSession& S, const TOrder& O) {
  const int32_t Sv = S.ServerVersion();
  // A finished order has nothing left to fill, even if it was cancelled part way: 40 of 100 filled
  // reports 60 while live and 0 once cancelled.
  const double Remaining = Live(O) ? O.Terms.Quantity - O.Filled : 0;
  TWriter W;
  W.Int(MsgOrderStatus);
  if (Sv < SvMarketCapPrice) W.Int(OrderStatusVersion);
  W.Int(O.Id)
      .Text(StatusText(O.Phase))
      .Float(O.Filled)
      .Float(Remaining)
      .Float(O.AveragePrice)
      .Int(O.PermId)
      .Int(O.Terms.ParentId)
      .Float(O.Filled > 0 ? O.AveragePrice : 0)  // one fill: the last is the average
      .Int(S.ClientId())
      .Empty();  // why held
  // The server version that adds this field is also the one that drops the message version, so
  // exactly one of the two is written.
  if (Sv >= SvMarketCapPrice) W.Float(0);
  S.Send(W);
}

// Shares and price come from the fill, while the cumulative quantity and average price come from
// the order as it stands when this is sent. An older fill sent again therefore shows the order's
// present totals.
void SendExecution(TSession& S, int32_t RequestId, const TOrder& O, const TFill& X) {
  const int32_t Sv = S.ServerVersion();
  const TTerms& T = O.Terms;
  TWriter W;
  W.Int(MsgExecution);
  // The message version leaves at the same server version at which the liquidity field below
  // arrives.
  if (Sv < SvLastLiquidity) W.Int(ExecutionVersion);
  W.Int(RequestId)
      .Int(O.Id)
      .Int(ContractIdOf(T))
      .Text(T.Symbol)
      .Text(T.SecType)
      .Text(T.Expiry)
      .Float(T.Strike)
      .Text(T.Right)
      .Text(T.Multiplier)
      .Text(T.Exchange)
      .Text(T.Currency)
      .Text(T.LocalSymbol)
      .Text(T.TradingClass)
      .Text(X.ExecId)
      .Text(X.Time)
      .Text(T.Account)
      .Text(X.Venue)
      .Text(Buying(T) ? "BOT" : "SLD")
      .Float(X.Shares)
      .Float(X.Price)
      .Int(O.PermId)
      .Int(S.ClientId())
      .Int(0)  // not a liquidation
      .Float(O.Filled)
      .Float(O.AveragePrice)
      .Text(T.OrderRef)
      .Empty()   // economic value rule
      .Empty();  // and multiplier
  if (Sv >= SvModelCode) W.Text(T.ModelCode);
  if (Sv >= SvLastLiquidity) W.Int(X.Liquidity);
  if (Sv >= SvPendingPriceRevision) W.Bool(false);
  if (Sv >= SvSubmitter) W.Empty();
  S.Send(W);
}

// The layout does not depend on the server version. The execution id is what ties the report to
// the message SendExecution wrote for the same fill.
void SendCommissionReport(TSession& S, const TOrder& O, const TFill& X) {
  TWriter W;
  W.Int(MsgCommissionReport)
      .Int(CommissionReportVersion)
      .Text(X.ExecId)
      .Float(X.Commission)
      .Text(CurrencyOf(O.Terms));
  // A fill with no realized result keeps Unset, which goes out as the text of the largest double.
  PlainFloat(W, X.Realized);
  PlainFloat(W, Unset);  // yield
  W.Int(0);              // yield redemption date
  S.Send(W);
}

}  // namespace qorsim
