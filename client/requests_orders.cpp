// Order requests: placing and verifying orders (the order message with its
// pre-checks), brackets, modifying, cancelling, exercising options, and
// reloading or binding the order book.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"
#include "model/QorOrder.h"
#include "model/QorOrders.h"

namespace qor {

namespace {

// Message ids of the requests.
constexpr int32_t MsgPlaceOrder = 3;
constexpr int32_t MsgCancelOrder = 4;
constexpr int32_t MsgAutoOpenOrders = 15;
constexpr int32_t MsgExerciseOptions = 21;
constexpr int32_t MsgGlobalCancel = 58;

// Versions of the order message itself, sent only before order containers.
constexpr int32_t OrderMessageVersionOld = 27;
// Sent to servers 44 to 144. Below 44 the older number goes out, and from 145 on the message has
// no version field.
constexpr int32_t OrderMessageVersion = 45;
constexpr int32_t CancelOrderVersion = 1;
constexpr int32_t GlobalCancelVersion = 1;
constexpr int32_t AutoOpenOrdersVersion = 1;
// Written for all servers, whereas the cancel and global cancel messages drop their version number
// from server 192 on.
constexpr int32_t ExerciseOptionsVersion = 2;

// Server versions from which fields and requests exist.
constexpr int32_t ClearingIntentServer = 39;
constexpr int32_t DeltaNeutralContractServer = 40;
constexpr int32_t ScaleSubsLevelServer = 40;
constexpr int32_t AlgoOrdersServer = 41;
constexpr int32_t NotHeldServer = 44;
constexpr int32_t SecurityIdServer = 45;
constexpr int32_t PlaceOrderConIdServer = 46;
// The fields appear at 51, but an order with a code other than -1 is refused below 52. On server
// 51 the order's own field is therefore present and holds -1.
constexpr int32_t ExemptCodeFieldServer = 51;
constexpr int32_t ExemptCodeServer = 52;
constexpr int32_t GlobalCancelServer = 53;
constexpr int32_t HedgeOrdersServer = 54;
constexpr int32_t OptOutSmartRoutingServer = 56;
constexpr int32_t SmartComboRoutingServer = 57;
constexpr int32_t DeltaNeutralConIdServer = 58;
constexpr int32_t ScaleOrders3Server = 60;
constexpr int32_t ComboLegPriceServer = 61;    // also: an unset price is sent as empty
constexpr int32_t TrailingPercentServer = 62;  // also: an unset aux price is sent as empty
constexpr int32_t DeltaNeutralOpenCloseServer = 66;
constexpr int32_t TradingClassServer = 68;
constexpr int32_t ScaleTableServer = 69;
constexpr int32_t LinkingServer = 70;  // miscellaneous order options
constexpr int32_t AlgoIdServer = 71;
constexpr int32_t SolicitedServer = 73;
constexpr int32_t RandomizeServer = 76;
constexpr int32_t FractionalQuantityServer = 101;
constexpr int32_t PeggedToBenchmarkServer = 102;
constexpr int32_t ModelCodeServer = 103;
constexpr int32_t ExtOperatorServer = 105;
constexpr int32_t SoftDollarTierServer = 106;
constexpr int32_t CashQuantityServer = 111;
constexpr int32_t DecisionMakerServer = 138;
constexpr int32_t MifidExecutionServer = 139;
constexpr int32_t AutoPriceForHedgeServer = 141;
constexpr int32_t OrderContainerServer = 145;  // also: no message version from here on
constexpr int32_t DPegOrdersServer = 148;
constexpr int32_t PriceMgmtAlgoServer = 151;
constexpr int32_t DurationServer = 158;
constexpr int32_t PostToAtsServer = 160;
constexpr int32_t AutoCancelParentServer = 162;
constexpr int32_t AdvancedErrorOverrideServer = 166;
constexpr int32_t ManualOrderTimeServer = 169;
constexpr int32_t PegBestPegMidServer = 170;
constexpr int32_t UnusedOrderFieldRemovedServer = 177;
constexpr int32_t ExerciseManualOrderTimeServer = 180;
constexpr int32_t CustomerAccountServer = 183;
constexpr int32_t ProfessionalCustomerServer = 184;
constexpr int32_t RfqFieldsServer = 187;
constexpr int32_t IncludeOvernightServer = 189;
// Together with the value 187 above this forms a window: servers 187, 188 and 189 expect extra
// fixed fields in orders and cancels, and from 190 on they are gone again.
constexpr int32_t RfqFieldsRemovedServer = 190;
constexpr int32_t CmeTaggingServer = 192;  // also: cancels carry no version
constexpr int32_t ImbalanceOnlyServer = 199;

// Doubles at or above this are unset (the largest double).
constexpr double UnsetThreshold = 1.7e308;
// The two bounds form an inclusive range over the numeric order of the enum. Moving or inserting a
// member of TQorOrderType changes which orders carry the delta-neutral hedge fields.
constexpr int32_t FirstHedgeableOrderType = otMarket;
constexpr int32_t LastHedgeableOrderType = otRelMktCombo;

// Zero and negative values count as set. A NaN fails the comparison and so counts as unset, the
// opposite of how the delta-neutral test below treats it.
bool Below(double Value) { return Value < UnsetThreshold; }

// The pre-check table and the flag in the order message both use this test, so what passes the
// check is also what gets written.
bool DeltaNeutralContractSet(const TQorOrder& Order) {
  // A NaN counts as set, as any value other than 0 does.
  return Order.DeltaNeutralContractId() > 0 || !(Order.DeltaNeutralContractDelta() == 0) ||
         !(Order.DeltaNeutralContractPrice() == 0);
}

// Without a price increment the other values do not count, since the message leaves them out as
// well. An increment of 0.05 with auto reset on gives true; auto reset without an increment gives
// false.
bool ScaleOrders3Set(const TQorOrder& O) {
  return Below(O.ScalePriceIncrement()) &&
         (Below(O.ScalePriceAdjustValue()) || Below(O.ScaleProfitOffset()) ||
          O.ScalePriceAdjustInterval() != UnsetInteger || O.ScaleAutoReset() ||
          O.ScaleInitPosition() < UnsetInteger || O.ScaleInitFillQty() < UnsetInteger ||
          O.ScaleRandomPercent());
}

// One value that is set is enough, whatever the order type, although the message later writes
// these fields just for particular types and exchanges.
bool PegBestPegMidSet(const TQorOrder& O) {
  return O.MinTradeQty() != UnsetInteger || O.MinCompeteSize() != UnsetInteger ||
         Below(O.CompeteAgainstBestOffset()) || Below(O.MidOffsetAtWhole()) ||
         Below(O.MidOffsetAtHalf());
}

// An attribute the peer cannot carry below a server version. When several
// rows hold, the last one names the refusal.
struct TOrderPreCheck {
  // The bound is exclusive: with 68 here, server 67 refuses and server 68 accepts. Use the same
  // constant that guards the field in the message, so a value is not dropped unnoticed.
  int32_t RefusedBelow;
  // A plain function pointer, so the lambdas in the table cannot capture anything and have to
  // decide from the order alone.
  bool (*Uses)(const TQorOrder& Order);
  // Inserted into the error text. It must not be empty, because an empty name is how the check
  // loop recognises that nothing was refused.
  std::string_view Name;
};

// The rows are not sorted by server version, and their order decides which name is reported. On
// server 60, an order with both a trading class and an algo id breaks two rows, and AlgoID is
// named because its row comes later.
constexpr TOrderPreCheck OrderPreChecks[] = {
    {DeltaNeutralContractServer, DeltaNeutralContractSet, "Combo order Delta-neutral"},
    {ScaleSubsLevelServer,
     [](const TQorOrder& O) { return O.ScaleSubsLevelSize() != UnsetInteger; },
     "Subsequent Level Size for Scale"},
    {AlgoOrdersServer, [](const TQorOrder& O) { return !O.AlgoStrategy().empty(); },
     "Does not support algo orders."},
    {NotHeldServer, [](const TQorOrder& O) { return O.NotHeld(); }, "NotHeld"},
    {SecurityIdServer,
     [](const TQorOrder& O) { return !O.SecurityID().empty() || !O.SecurityIDType().empty(); },
     "secIdType and secId"},
    {PlaceOrderConIdServer, [](const TQorOrder& O) { return O.ContractId() > 0; }, "ContractID"},
    {ExemptCodeServer, [](const TQorOrder& O) { return O.ExemptCode() != -1; }, "ExemptCode"},
    {HedgeOrdersServer, [](const TQorOrder& O) { return O.HedgeType() != htUnset; }, "Hedge"},
    {OptOutSmartRoutingServer, [](const TQorOrder& O) { return O.OptOutSmartRouting(); },
     "OptOutSmartRouting"},
    {DeltaNeutralConIdServer,
     [](const TQorOrder& O) {
       return O.DeltaNeutralConId() > 0 || !O.DeltaNeutralSettlingFirm().empty() ||
              !O.DeltaNeutralClearingAccount().empty() || !O.DeltaNeutralClearingIntent().empty();
     },
     "deltaNeutral parameters: ConId, SettlingFirm, ClearingAccount, ClearingIntent."},
    {DeltaNeutralOpenCloseServer,
     [](const TQorOrder& O) {
       return !O.DeltaNeutralOpenClose().empty() || O.DeltaNeutralShortSale() ||
              O.DeltaNeutralShortSaleSlot() > 0 || !O.DeltaNeutralDesignatedLocation().empty();
     },
     "deltaNeutral parameters: OpenClose, ShortSale, ShortSaleSlot, DesignatedLocation."},
    {ScaleOrders3Server, ScaleOrders3Set,
     "Scale order parameters: PriceAdjustValue, PriceAdjustInterval, ProfitOffset, AutoReset, "
     "InitPosition, InitFillQty and RandomPercent"},
    {TrailingPercentServer, [](const TQorOrder& O) { return Below(O.TrailingPercent()); },
     "TrailingPercent"},
    {TradingClassServer, [](const TQorOrder& O) { return !O.TradingClass().empty(); },
     "TradingClass"},
    {ScaleTableServer,
     [](const TQorOrder& O) {
       return !O.ScaleTable().empty() || !O.ActiveStartTime().empty() ||
              !O.ActiveStopTime().empty();
     },
     "ScaleTable, ActiveStartTime or ActiveStopTime"},
    {AlgoIdServer, [](const TQorOrder& O) { return !O.AlgoId().empty(); }, "AlgoID"},
    {SolicitedServer, [](const TQorOrder& O) { return O.Solicited(); }, "Solicited"},
    {ModelCodeServer, [](const TQorOrder& O) { return !O.ModelCode().empty(); }, "ModelCode"},
    {ExtOperatorServer, [](const TQorOrder& O) { return !O.ExtOperator().empty(); }, "ExtOperator"},
    {SoftDollarTierServer,
     [](const TQorOrder& O) {
       // The display name alone is enough for a refusal, though the message carries just the name
       // and the value.
       const TQorSoftDollarTier& Tier = O.SoftDollarTier();
       return !Tier.Name.empty() || !Tier.Value.empty() || !Tier.DisplayName.empty();
     },
     "SoftDollarTier"},
    {CashQuantityServer, [](const TQorOrder& O) { return O.CashQuantity() > 0; }, "cash quantity"},
    {DecisionMakerServer,
     [](const TQorOrder& O) {
       return !O.Mifid2DecisionMaker().empty() || !O.Mifid2DecisionAlgo().empty();
     },
     "MIFID II decision maker"},
    {MifidExecutionServer,
     [](const TQorOrder& O) {
       return !O.Mifid2ExecutionTrader().empty() || !O.Mifid2ExecutionAlgo().empty();
     },
     "MIFID II execution"},
    {AutoPriceForHedgeServer, [](const TQorOrder& O) { return O.DontUseAutoPriceForHedge(); },
     "auto price for hedge"},
    {OrderContainerServer, [](const TQorOrder& O) { return O.IsOmsContainer(); }, "oms container"},
    {DPegOrdersServer, [](const TQorOrder& O) { return O.DiscretionaryUpToLimitPrice(); },
     "D-Peg orders"},
    {PriceMgmtAlgoServer, [](const TQorOrder& O) { return O.UsePriceMgmtAlgo() != UnsetInteger; },
     "Use Price Management Algo requests"},
    {DurationServer, [](const TQorOrder& O) { return O.Duration() != UnsetInteger; },
     "Duration attribute"},
    {PostToAtsServer, [](const TQorOrder& O) { return O.PostToAts() != UnsetInteger; },
     "PostToAts attribute"},
    {AutoCancelParentServer, [](const TQorOrder& O) { return O.AutoCancelParent(); },
     "AutoCancelParent"},
    {AdvancedErrorOverrideServer,
     [](const TQorOrder& O) { return !O.AdvancedErrorOverride().empty(); },
     "advanced error override attribute"},
    {ManualOrderTimeServer, [](const TQorOrder& O) { return O.ManualOrderTime() != 0; },
     "manual order time attribute"},
    {PegBestPegMidServer, PegBestPegMidSet,
     "PEG BEST / PEG MID order parameters: minTradeQty, minCompeteSize, "
     "competeAgainstBestOffset, midOffsetAtWhole and midOffsetAtHalf"},
    {CustomerAccountServer, [](const TQorOrder& O) { return !O.CustomerAccount().empty(); },
     "customer account"},
    {ProfessionalCustomerServer, [](const TQorOrder& O) { return O.ProfessionalCustomer(); },
     "ProfessionalCustomer"},
    {IncludeOvernightServer, [](const TQorOrder& O) { return O.IncludeOvernight(); },
     "IncludeOvernight"},
    {CmeTaggingServer, [](const TQorOrder& O) { return O.ManualOrderIndicator() != UnsetInteger; },
     "ManualOrderIndicator"},
    {ImbalanceOnlyServer, [](const TQorOrder& O) { return O.ImbalanceOnly(); }, "imbalance only"},
};

// The same kind of table for option exercise. Besides the order's manual
// order time, the time given to ExerciseOptions itself is checked: it is the
// one that is sent, and an old peer would silently lose it.
struct TExercisePreCheck {
  int32_t RefusedBelow;
  // The time is passed separately because it is an argument of ExerciseOptions and not a property
  // of the order.
  bool (*Uses)(const TQorOrder& Order, TDateTime ManualOrderTime);
  std::string_view Name;
};

// On server 100 a positive contract id passes, as its field exists from 68, but any non-zero time
// is refused until server 180.
constexpr TExercisePreCheck ExercisePreChecks[] = {
    {TradingClassServer,
     [](const TQorOrder& O, TDateTime) { return !O.TradingClass().empty() || O.ContractId() > 0; },
     "conId, multiplier and tradingClass"},
    {ExerciseManualOrderTimeServer,
     [](const TQorOrder& O, TDateTime Time) { return O.ManualOrderTime() != 0 || Time != 0; },
     "manual order time"},
    {CustomerAccountServer,
     [](const TQorOrder& O, TDateTime) { return !O.CustomerAccount().empty(); },
     "customer account"},
    {ProfessionalCustomerServer,
     [](const TQorOrder& O, TDateTime) { return O.ProfessionalCustomer(); },
     "professional customer"},
};

// "yyyymmdd hh:nn:ss" of a date-time, without a zone.
std::string ManualTimeText(TDateTime Value) {
  // The date-time is split into whole calendar and clock parts first, so the text holds no
  // fraction of a second.
  const TQorDateTimeParts Parts = DecodeDateTime(Value);
  char Text[80];
  // Zero padding keeps the columns fixed: 5 March 2024 at 9:07:02 becomes "20240305 09:07:02". The
  // widths are minimums, so a larger number would lengthen the text, and the buffer leaves room
  // for that.
  const int Length = std::snprintf(Text, sizeof Text, "%04d%02d%02d %02d:%02d:%02d", Parts.Year,
                                   Parts.Month, Parts.Day, Parts.Hour, Parts.Minute, Parts.Second);
  if (Length <= 0) return {};
  // The function returns the length it wanted to write, which can exceed the buffer. The limit
  // keeps the string within the characters really stored, without the closing NUL.
  return std::string(Text, std::min(static_cast<size_t>(Length), sizeof Text - 1));
}

// Today at local midnight.
TDateTime Today() { return std::floor(LocalNow()); }

// The whole quantity an old peer takes: nearest, halves to the even
// neighbour, held inside the integer range so no conversion overflows.
int32_t WholeQuantity(double Quantity) {
  // Converting a NaN to an integer is undefined, and it would pass both range tests below, so it
  // is caught first.
  if (std::isnan(Quantity)) return 0;
  double Whole = std::floor(Quantity);
  const double Fraction = Quantity - Whole;
  // For 2.5 the floor is 2, which is even, so the result stays 2; for 3.5 the floor is 3 and
  // becomes 4. With -2.5 the floor is -3, whose remainder is -1 and not 0, so it goes up to -2.
  if (Fraction > 0.5 || (Fraction == 0.5 && std::fmod(Whole, 2.0) != 0)) Whole += 1;
  constexpr double Lowest = std::numeric_limits<int32_t>::min();
  constexpr double Highest = std::numeric_limits<int32_t>::max();
  // The comparison is made in double, before the conversion, since a conversion out of range is
  // undefined. Both limits are exact as doubles.
  if (Whole <= Lowest) return std::numeric_limits<int32_t>::min();
  if (Whole >= Highest) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(Whole);
}

// The counter's next id. The peer sets the counter, so it may sit at the
// largest integer: the step wraps instead of overflowing.
int32_t TakeNextId(int32_t& Counter) {
  // The counter holds the id last given out, so it steps first and returns after: 100 gives 101.
  // Adding in unsigned arithmetic turns the largest integer into the smallest instead of
  // overflowing.
  Counter = static_cast<int32_t>(static_cast<uint32_t>(Counter) + 1U);
  return Counter;
}

// Upper has to be in capitals already, since just Text is folded. Letters outside ASCII are
// compared as they are, and the result does not depend on the locale.
bool EqualsUpperCase(std::string_view Text, std::string_view Upper) {
  if (Text.size() != Upper.size()) return false;
  for (size_t I = 0; I < Text.size(); ++I) {
    char C = Text[I];
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    if (C != Upper[I]) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- place and verify

int32_t TQorSocket::PlaceVerifyOrderPreChecks(const TQorOrder& Order) {
  // Returns 0 if the order may go out and -1 if not. The placing methods call this with the lock
  // already held, so the lock must allow nested entry.
  TLock Lock(*this);
  // The server version is not known yet: an order made now is checked when
  // it is written.
  if (FConnecting) return 0;
  // No server version is compared for a session that cannot send; the result is the same -1 as for
  // a refused attribute.
  if (!CanSend(-1)) return -1;
  std::string_view Refused;
  // The loop runs to the end of the table without stopping at the first hit, which is what lets a
  // later row replace an earlier name.
  for (const TOrderPreCheck& Check : OrderPreChecks)
    if (FServerVersion < Check.RefusedBelow && Check.Uses(Order)) Refused = Check.Name;
  if (Refused.empty()) return 0;
  ReportError(-1, ErrUpdateTws,
              " Orders with " + std::string(Refused) + " parameter not supported.");
  return -1;
}

int32_t TQorSocket::PlaceOrder(const TQorOrder* OrderOrNull) {
  TLock Lock(*this);
  // A null pointer stands for the session's default order. The order is passed by reference and
  // copied further down, where it is held or booked.
  return PlaceOrVerify(OrderOrNull ? *OrderOrNull : *FDefaultOrder, false);
}

int32_t TQorSocket::VerifyOrder(const TQorOrder* OrderOrNull) {
  TLock Lock(*this);
  return PlaceOrVerify(OrderOrNull ? *OrderOrNull : *FDefaultOrder, true);
}

int32_t TQorSocket::PlaceOrVerify(const TQorOrder& Order, bool WhatIf) {
  // Placing an order ends the rebuild mode that RebuildFromTWS switches on.
  FRebuildFromTWS = false;
  if (FConnecting) {
    // The host has its id at once; the order is checked, written and
    // booked when the server version is known, as if placed then.
    const int32_t Id = TakeNextId(FNextTempID);
    // The closure owns a copy, so later changes by the host do not alter what is sent. Its caller
    // already has the id by then, so a refusal at that point shows up as a reported error and not
    // in the return value.
    Hold(Id, [this, Id, WhatIf, Held = Order] {
      FRebuildFromTWS = false;
      if (PlaceVerifyOrderPreChecks(Held) == 0) SendAndBookOrder(Held, Id, WhatIf);
    });
    return Id;
  }
  // Checked before an id is taken, so a refused order leaves no gap in the numbering.
  if (PlaceVerifyOrderPreChecks(Order) == -1) return -1;
  const int32_t Id = TakeNextId(FNextTempID);
  SendAndBookOrder(Order, Id, WhatIf);
  return Id;
}

// Expects the pre-checks to have passed, as it writes to the stream at once.
void TQorSocket::SendAndBookOrder(const TQorOrder& Order, int32_t Id, bool WhatIf) {
  SendOrderMessage(Order, Id, WhatIf);
  // Orders that are only verified go into a book of their own, which keeps them out of the book
  // that ModifyOrder searches.
  TQorOrders& Book = WhatIf ? *FVerifiedOrders : *FOrders;
  // The book owns a separate copy under the id and this session's client id, the same pair
  // ModifyOrder looks up. The host's object stays independent of it.
  Book.Add(Id, FClientID, 0, std::make_unique<TQorOrder>(Order));
}

// The order message, field by field in wire order; the condition beside a
// field is the server version (or order content) that carries it.
void TQorSocket::SendOrderMessage(const TQorOrder& Order, int32_t OrderId, bool WhatIf) {
  const int32_t Sv = FServerVersion;
  TQorOutBuffer& Out = FOutStream;
  const TQorOrderType Type = Order.OrderType();

  Out.WriteInt(MsgPlaceOrder);
  // Server 43 gets 27, server 100 gets 45, and from 145 on the field is absent. Sending it there
  // would shift the order id and all fields behind it.
  if (Sv < OrderContainerServer)
    Out.WriteInt(Sv < NotHeldServer ? OrderMessageVersionOld : OrderMessageVersion);
  Out.WriteInt(OrderId);
  if (Sv >= PlaceOrderConIdServer) Out.WriteInt(Order.ContractId());
  Out.WriteText(Order.Symbol());
  Out.WriteText(WireText(SecurityTypeTexts, Order.SecurityType()));
  Out.WriteText(Order.Expiry());
  Out.WriteFloat(Order.Strike());
  Out.WriteText(WireText(RightTexts, Order.Right()));
  Out.WriteText(Order.Multiplier());
  Out.WriteText(Order.Exchange());
  Out.WriteText(Order.PrimaryExchange());
  Out.WriteText(Order.Currency());
  Out.WriteText(Order.LocalSymbol());
  if (Sv >= TradingClassServer) Out.WriteText(Order.TradingClass());
  if (Sv >= SecurityIdServer) {
    Out.WriteText(Order.SecurityIDType());
    Out.WriteText(Order.SecurityID());
  }
  Out.WriteText(WireText(ActionTexts, Order.Action()));
  // Newer servers take the quantity as a fraction. An older one gets it rounded, so 2.5 arrives as
  // 2 and 3.5 as 4.
  if (Sv >= FractionalQuantityServer)
    Out.WriteFloat(Order.Quantity());
  else
    Out.WriteInt(WholeQuantity(Order.Quantity()));
  Out.WriteText(WireText(OrderTypeTexts, Type));
  // An unset price is the largest double and must not go out as a number. Servers below 61 get 0
  // in its place, later ones an empty field.
  if (Sv < ComboLegPriceServer && Order.Price() >= UnsetThreshold)
    Out.WriteInt(0);
  else
    Out.WriteFloatOrEmpty(Order.Price());
  // The same replacement as for the price, but the change to an empty field comes one server
  // version later, at 62.
  if (Sv < TrailingPercentServer && Order.AuxPrice() >= UnsetThreshold)
    Out.WriteInt(0);
  else
    Out.WriteFloatOrEmpty(Order.AuxPrice());
  Out.WriteText(WireText(TimeInForceTexts, Order.TimeInForce()));
  Out.WriteText(Order.OCAGroup());
  Out.WriteText(Order.Account());
  // A NUL would end the field early and shift every later field.
  const char OpenClose = Order.OpenClose();
  Out.WriteText(OpenClose == '\0' ? std::string_view() : std::string_view(&OpenClose, 1));
  Out.WriteInt(Order.OrderOrigin());
  Out.WriteText(Order.OrderRef());
  Out.WriteBool(Order.Transmit());
  Out.WriteInt(Order.ParentId());
  Out.WriteBool(Order.BlockOrder());
  Out.WriteBool(Order.SweepToFill());
  Out.WriteInt(Order.DisplaySize());
  Out.WriteInt(Order.TriggerMethod());
  Out.WriteBool(Order.ExtendedHours());
  Out.WriteBool(Order.Hidden());
  // Up to three counted lists follow, and just for combos. For other security types not even a
  // zero count is written, so the peer decides by the security type sent earlier.
  if (Order.SecurityType() == stBag) {
    const TQorComboLegArray& Legs = Order.ComboLegsList();
    Out.WriteInt(static_cast<int32_t>(Legs.size()));
    for (const TQorComboLeg& Leg : Legs) {
      Out.WriteInt(Leg.ContractId);
      Out.WriteInt(Leg.Ratio);
      Out.WriteText(WireText(ActionTexts, Leg.Action));
      Out.WriteText(Leg.Exchange);
      Out.WriteInt(Leg.OpenClose);
      Out.WriteInt(Leg.ShortSaleSlot);
      Out.WriteText(Leg.DesignatedLocation);
      if (Sv >= ExemptCodeFieldServer) Out.WriteInt(Leg.ExemptCode);
    }
    // The prices have a count of their own and are matched to the legs by position. The two counts
    // are written as stored and are not compared here.
    if (Sv >= ComboLegPriceServer) {
      const std::vector<double>& Prices = Order.ComboLegPriceList();
      Out.WriteInt(static_cast<int32_t>(Prices.size()));
      for (double Price : Prices) Out.WriteFloatOrEmpty(Price);
    }
    if (Sv >= SmartComboRoutingServer) {
      const TQorTagValueArray& Params = Order.SmartComboRoutingParamsList();
      Out.WriteInt(static_cast<int32_t>(Params.size()));
      for (const TQorTagValue& Param : Params) {
        Out.WriteText(Param.Tag);
        Out.WriteText(Param.Value);
      }
    }
  }
  // A blank that holds the position for the peer; no order property feeds it.
  Out.WriteText({});
  Out.WriteFloat(Order.DiscretAmount());
  Out.WriteText(Order.GoodAfterTime());
  Out.WriteText(Order.GoodTillDate());
  Out.WriteText(Order.FAdvGroup());
  Out.WriteText(Order.FAdvMethod());
  Out.WriteText(Order.FAdvPercentage());
  // The blank is sent up to server 176. From 177 on the position no longer exists, so it must go
  // completely and not merely stay empty.
  if (Sv < UnusedOrderFieldRemovedServer) Out.WriteText({});
  if (Sv >= ModelCodeServer) Out.WriteText(Order.ModelCode());
  Out.WriteInt(Order.ShortSaleSlot());
  Out.WriteText(Order.DesignatedLocation());
  if (Sv >= ExemptCodeFieldServer) Out.WriteInt(Order.ExemptCode());
  // The wire value is one above the enum value, so an enum value of 0 goes out as 1.
  Out.WriteInt(Order.OcaMethod() + 1);
  Out.WriteText(WireText(Rule80ATexts, Order.Rule80A()));
  Out.WriteText(Order.SettlingFirm());
  Out.WriteBool(Order.AllOrNone());
  // An unset minimum becomes an empty field. Written as a plain integer, the marker for unset
  // would reach the peer as a real quantity.
  Out.WriteIntOrEmpty(Order.MinQuantity());
  Out.WriteFloatOrEmpty(Order.PercentOffset());
  Out.WriteBool(false);
  Out.WriteBool(false);
  // These three positions have no property behind them and go out as two false flags and an empty
  // number.
  Out.WriteFloatOrEmpty(UnsetDouble);
  Out.WriteInt(Order.AuctionStrategy());
  Out.WriteFloatOrEmpty(Order.StartingPrice());
  Out.WriteFloatOrEmpty(Order.StockRefPrice());
  Out.WriteFloatOrEmpty(Order.Delta());
  Out.WriteFloatOrEmpty(UnsetDouble);  // stock range lower: carried by no request
  Out.WriteFloatOrEmpty(UnsetDouble);  // stock range upper
  Out.WriteBool(Order.OverridePercentageConstraints());
  Out.WriteFloatOrEmpty(Order.Volatility());
  // The unset member would otherwise go out as its enum number, which the peer could take for a
  // real period.
  if (Order.VolatilityPeriod() == vpUnset)
    Out.WriteText({});
  else
    Out.WriteInt(Order.VolatilityPeriod());
  Out.WriteText(WireText(OrderTypeTexts, Order.DeltaNeutralOrderType()));
  Out.WriteFloatOrEmpty(Order.DeltaNeutralAuxPrice());
  // Shared by the two blocks below, which arrived at servers 58 and 66. On a server from 58 to 65
  // the first block is written without the second.
  const bool Hedged = Order.DeltaNeutralOrderType() >= FirstHedgeableOrderType &&
                      Order.DeltaNeutralOrderType() <= LastHedgeableOrderType;
  if (Sv >= DeltaNeutralConIdServer && Hedged) {
    Out.WriteInt(Order.DeltaNeutralConId());
    Out.WriteText(Order.DeltaNeutralSettlingFirm());
    Out.WriteText(Order.DeltaNeutralClearingAccount());
    Out.WriteText(Order.DeltaNeutralClearingIntent());
  }
  if (Sv >= DeltaNeutralOpenCloseServer && Hedged) {
    Out.WriteText(Order.DeltaNeutralOpenClose());
    Out.WriteBool(Order.DeltaNeutralShortSale());
    Out.WriteInt(Order.DeltaNeutralShortSaleSlot());
    Out.WriteText(Order.DeltaNeutralDesignatedLocation());
  }
  Out.WriteBool(Order.ContinuousUpdate());
  if (Order.ReferencePrice() == rpUnset)
    Out.WriteText({});
  else
    Out.WriteInt(Order.ReferencePrice());
  Out.WriteFloatOrEmpty(Order.TrailStopPrice());
  if (Sv >= TrailingPercentServer) Out.WriteFloatOrEmpty(Order.TrailingPercent());
  // The two layouts have the same number of fields but a different meaning. With sizes 100 and 20,
  // servers from 40 on get 100 and 20, while older ones get a blank and then 100, as they know no
  // second size.
  if (Sv >= ScaleSubsLevelServer) {
    Out.WriteIntOrEmpty(Order.ScaleInitLevelSize());
    Out.WriteIntOrEmpty(Order.ScaleSubsLevelSize());
  } else {
    Out.WriteText({});
    Out.WriteIntOrEmpty(Order.ScaleInitLevelSize());
  }
  Out.WriteFloatOrEmpty(Order.ScalePriceIncrement());
  // The peer sees the increment just before and expects this group when it is positive. Zero,
  // negative, NaN and unset increments all fail here, and the seven fields are left out.
  if (Sv >= ScaleOrders3Server && Order.ScalePriceIncrement() > 0 &&
      Order.ScalePriceIncrement() < UnsetThreshold) {
    Out.WriteFloatOrEmpty(Order.ScalePriceAdjustValue());
    Out.WriteIntOrEmpty(Order.ScalePriceAdjustInterval());
    Out.WriteFloatOrEmpty(Order.ScaleProfitOffset());
    Out.WriteBool(Order.ScaleAutoReset());
    Out.WriteIntOrEmpty(Order.ScaleInitPosition());
    Out.WriteIntOrEmpty(Order.ScaleInitFillQty());
    Out.WriteBool(Order.ScaleRandomPercent());
  }
  if (Sv >= ScaleTableServer) {
    Out.WriteText(Order.ScaleTable());
    Out.WriteText(Order.ActiveStartTime());
    Out.WriteText(Order.ActiveStopTime());
  }
  if (Sv >= HedgeOrdersServer) {
    Out.WriteText(WireText(HedgeTypeTexts, Order.HedgeType()));
    // The parameter follows only a hedge type that is set. An unset one writes its type text and
    // nothing more.
    if (Order.HedgeType() != htUnset) Out.WriteText(Order.HedgeParam());
  }
  if (Sv >= OptOutSmartRoutingServer) Out.WriteBool(Order.OptOutSmartRouting());
  if (Sv >= ClearingIntentServer) {
    Out.WriteText(Order.ClearingAccount());
    Out.WriteText(Order.ClearingIntent());
  }
  if (Sv >= NotHeldServer) Out.WriteBool(Order.NotHeld());
  if (Sv >= DeltaNeutralContractServer) {
    // Evaluated once, so the flag and the presence of the three fields behind it agree.
    const bool DeltaNeutral = DeltaNeutralContractSet(Order);
    Out.WriteInt(DeltaNeutral ? 1 : 0);
    if (DeltaNeutral) {
      Out.WriteInt(Order.DeltaNeutralContractId());
      Out.WriteFloat(Order.DeltaNeutralContractDelta());
      Out.WriteFloat(Order.DeltaNeutralContractPrice());
    }
  }
  if (Sv >= AlgoOrdersServer) {
    Out.WriteText(Order.AlgoStrategy());
    // An empty strategy name ends the block: no parameter count follows it, and any parameters
    // stored in the order are ignored.
    if (!Order.AlgoStrategy().empty()) {
      const TQorTagValueArray& Params = Order.AlgoParamsList();
      Out.WriteInt(static_cast<int32_t>(Params.size()));
      for (const TQorTagValue& Param : Params) {
        Out.WriteText(Param.Tag);
        Out.WriteText(Param.Value);
      }
    }
  }
  if (Sv >= AlgoIdServer) Out.WriteText(Order.AlgoId());
  // The one field that differs between placing and verifying the same order.
  Out.WriteBool(WhatIf);
  if (Sv >= LinkingServer) WriteTagValueList(Order.OrderMiscOptionsList());
  if (Sv >= SolicitedServer) Out.WriteBool(Order.Solicited());
  if (Sv >= RandomizeServer) {
    Out.WriteBool(Order.RandomizeSize());
    Out.WriteBool(Order.RandomizePrice());
  }
  if (Sv >= PeggedToBenchmarkServer) {
    // These five fields are written for this order type alone. The condition count and the
    // adjusted-order fields after them go out for all types.
    if (Type == otPegBench) {
      Out.WriteInt(Order.ReferenceContractId());
      Out.WriteBool(Order.IsPeggedChangeAmountDecrease());
      Out.WriteFloat(Order.PeggedChangeAmount());
      Out.WriteFloat(Order.ReferenceChangeAmount());
      Out.WriteText(Order.ReferenceExchangeId());
    }
    Out.WriteInt(0);  // order conditions: none are sent
    Out.WriteText(WireText(OrderTypeTexts, Order.AdjustedOrderType()));
    Out.WriteFloat(Order.TriggerPrice());
    Out.WriteFloat(Order.LmtPriceOffset());
    Out.WriteFloat(Order.AdjustedStopPrice());
    Out.WriteFloat(Order.AdjustedStopLimitPrice());
    Out.WriteFloat(Order.AdjustedTrailingAmount());
    Out.WriteInt(Order.AdjustableTrailingUnit());
  }
  if (Sv >= ExtOperatorServer) Out.WriteText(Order.ExtOperator());
  if (Sv >= SoftDollarTierServer) {
    Out.WriteText(Order.SoftDollarTier().Name);
    Out.WriteText(Order.SoftDollarTier().Value);
  }
  if (Sv >= CashQuantityServer) {
    // A cash quantity of 0 means that none was given, so it is sent blank, just like an unset one.
    if (Order.CashQuantity() == 0)
      Out.WriteText({});
    else
      Out.WriteFloatOrEmpty(Order.CashQuantity());
  }
  if (Sv >= DecisionMakerServer) {
    Out.WriteText(Order.Mifid2DecisionMaker());
    Out.WriteText(Order.Mifid2DecisionAlgo());
  }
  if (Sv >= MifidExecutionServer) {
    Out.WriteText(Order.Mifid2ExecutionTrader());
    Out.WriteText(Order.Mifid2ExecutionAlgo());
  }
  if (Sv >= AutoPriceForHedgeServer) Out.WriteBool(Order.DontUseAutoPriceForHedge());
  if (Sv >= OrderContainerServer) Out.WriteBool(Order.IsOmsContainer());
  if (Sv >= DPegOrdersServer) Out.WriteBool(Order.DiscretionaryUpToLimitPrice());
  if (Sv >= PriceMgmtAlgoServer) Out.WriteIntOrEmpty(Order.UsePriceMgmtAlgo());
  if (Sv >= DurationServer) Out.WriteIntOrEmpty(Order.Duration());
  if (Sv >= PostToAtsServer) Out.WriteIntOrEmpty(Order.PostToAts());
  if (Sv >= AutoCancelParentServer) Out.WriteBool(Order.AutoCancelParent());
  if (Sv >= AdvancedErrorOverrideServer) Out.WriteText(Order.AdvancedErrorOverride());
  if (Sv >= ManualOrderTimeServer)
    Out.WriteText(Order.ManualOrderTime() == 0 ? std::string()
                                               : ManualTimeText(Order.ManualOrderTime()));
  if (Sv >= PegBestPegMidServer) {
    // The minimum quantity depends on the destination and not on the order type. The comparison
    // ignores case, so an exchange entered in small letters still gets its field.
    if (EqualsUpperCase(Order.Exchange(), "IBKRATS")) Out.WriteIntOrEmpty(Order.MinTradeQty());
    // Each order type adds its own fields here. A PEG BEST order with a finite offset writes two,
    // with an infinite offset four, and a PEG MID order writes just the two mid offsets.
    if (Type == otPegBest) {
      Out.WriteIntOrEmpty(Order.MinCompeteSize());
      Out.WriteFloatOrEmpty(Order.CompeteAgainstBestOffset());
    }
    // An infinite offset competes up to the mid, so the mid offsets apply.
    if ((Type == otPegBest && std::isinf(Order.CompeteAgainstBestOffset())) || Type == otPegMidPt) {
      Out.WriteFloatOrEmpty(Order.MidOffsetAtWhole());
      Out.WriteFloatOrEmpty(Order.MidOffsetAtHalf());
    }
  }
  if (Sv >= CustomerAccountServer) Out.WriteText(Order.CustomerAccount());
  if (Sv >= ProfessionalCustomerServer) Out.WriteBool(Order.ProfessionalCustomer());
  // Fixed values for the window of servers 187 to 189, which read these two positions. No order
  // property feeds them.
  if (Sv >= RfqFieldsServer && Sv < RfqFieldsRemovedServer) {
    Out.WriteText({});
    Out.WriteInt(UnsetInteger);
  }
  if (Sv >= IncludeOvernightServer) Out.WriteBool(Order.IncludeOvernight());
  // Written as a plain integer, so an unset indicator goes out as the unset number and not as an
  // empty field, unlike the duration and similar fields above.
  if (Sv >= CmeTaggingServer) Out.WriteInt(Order.ManualOrderIndicator());
  if (Sv >= ImbalanceOnlyServer) Out.WriteBool(Order.ImbalanceOnly());
  SendMessage(OrderId);
}

// ---------------------------------------------------------------- bracket and modify

int32_t TQorSocket::PlaceBracketOrder(TQorOrder& ParentOrder,
                                      const std::vector<TQorOrder*>& BracketOrders) {
  // One lock over the whole method keeps the ids consecutive and lets no other order slip in
  // between parent and children.
  TLock Lock(*this);
  FRebuildFromTWS = false;
  // A missing child (a stop or a target) must not leave the rest of the
  // group working without it.
  if (std::find(BracketOrders.begin(), BracketOrders.end(), nullptr) != BracketOrders.end())
    return -1;
  // The whole group is checked before any id is taken or any order changed. One refused child
  // means that nothing is sent and the caller's orders stay as they were.
  if (!FConnecting) {
    if (PlaceVerifyOrderPreChecks(ParentOrder) == -1) return -1;
    for (const TQorOrder* Child : BracketOrders)
      if (PlaceVerifyOrderPreChecks(*Child) == -1) return -1;
  }

  const int32_t ParentId = TakeNextId(FNextTempID);
  // Held back at the peer, so the parent cannot start working before its children have arrived.
  ParentOrder.SetTransmit(false);
  std::vector<int32_t> Ids{ParentId};
  for (size_t I = 0; I < BracketOrders.size(); ++I) {
    // A reference to the caller's own object: the parent id and the transmit flag set here remain
    // visible to the host afterwards.
    TQorOrder& Child = *BracketOrders[I];
    Ids.push_back(TakeNextId(FNextTempID));
    Child.SetParentId(ParentId);
    // The last child transmits the whole group.
    Child.SetTransmit(I + 1 == BracketOrders.size());
  }
  if (FConnecting) {
    // Checked, written and booked whole when the server version is known.
    std::vector<TQorOrder> Group{ParentOrder};
    // Copied in the same order as Ids, parent first, so that one index serves both lists in the
    // held call.
    for (const TQorOrder* Child : BracketOrders) Group.push_back(*Child);
    Hold(ParentId, [this, Ids, Group = std::move(Group)] {
      FRebuildFromTWS = false;
      // A first pass checks all members before the second one sends any. With both in a single
      // loop, a refused last child would leave the earlier orders behind without it.
      for (const TQorOrder& Each : Group)
        if (PlaceVerifyOrderPreChecks(Each) == -1) return;
      for (size_t I = 0; I < Group.size(); ++I) SendAndBookOrder(Group[I], Ids[I], false);
    });
    return ParentId;
  }
  // The parent goes first because the children refer to its id, and the transmitting child goes
  // last.
  SendAndBookOrder(ParentOrder, ParentId, false);
  for (size_t I = 0; I < BracketOrders.size(); ++I)
    SendAndBookOrder(*BracketOrders[I], Ids[I + 1], false);
  return ParentId;
}

bool TQorSocket::ModifyOrder(int32_t TempId, int32_t ClientId, double Quantity,
                             TQorOrderType OrderType, double Price, double AuxPrice) {
  TLock Lock(*this);
  if (FConnecting) {
    // The order is looked up when the held call runs, so an order placed while connecting can be
    // found by then.
    Hold(TempId,
         [=, this] { ModifyOrder(TempId, ClientId, Quantity, OrderType, Price, AuxPrice); });
    // True says that the change was accepted for later, not that the order exists; the result of
    // the held call is discarded.
    return true;
  }
  FRebuildFromTWS = false;
  if (!CanSend(TempId)) return false;
  // The stored order is needed because the peer gets the complete order message again under the
  // same id, not just the changed fields.
  TQorOrder* Stored = FOrders->GetOrder(TempId, ClientId);
  if (Stored == nullptr) return false;
  // Zero, negative and NaN arguments leave the stored value alone, here and for both prices. The
  // changes go straight into the book's entry, and the message is then written from it.
  if (Quantity > 0) Stored->SetQuantity(Quantity);
  if (OrderType != otNoChange) Stored->SetOrderType(OrderType);
  if (Price > 0) Stored->SetPrice(Price);
  if (AuxPrice > 0) Stored->SetAuxPrice(AuxPrice);
  // The client id serves for the lookup alone; the message identifies the order by TempId.
  SendOrderMessage(*Stored, TempId, false);
  return true;
}

// ---------------------------------------------------------------- cancel

void TQorSocket::CancelOrder(int32_t TempID) {
  TLock Lock(*this);
  if (FConnecting) return Hold(TempID, [=, this] { CancelOrder(TempID); });
  FRebuildFromTWS = false;
  if (!CanSend(TempID)) return;
  const int32_t Sv = FServerVersion;
  FOutStream.WriteInt(MsgCancelOrder);
  // Server 192 removed this field and added two at the end, so the first and the last condition of
  // this message exclude each other.
  if (Sv < CmeTaggingServer) FOutStream.WriteInt(CancelOrderVersion);
  FOutStream.WriteInt(TempID);
  if (Sv >= ManualOrderTimeServer) FOutStream.WriteText({});  // no cancel time
  // Fixed fillers for servers 187 to 189, three here where the order message has two.
  if (Sv >= RfqFieldsServer && Sv < RfqFieldsRemovedServer) {
    FOutStream.WriteText({});
    FOutStream.WriteText({});
    FOutStream.WriteInt(UnsetInteger);
  }
  // A plain cancel has no operator or indicator to give, so it sends a blank and the unset number.
  // CancelOrderAtTime fills in the operator.
  if (Sv >= CmeTaggingServer) {
    FOutStream.WriteText({});
    FOutStream.WriteInt(UnsetInteger);
  }
  SendMessage(TempID);
}

void TQorSocket::CancelOrderAtTime(int32_t TempID, const TQorOrderCancel& OrderCancelConditions) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(TempID, [=, this] { CancelOrderAtTime(TempID, OrderCancelConditions); });
  }
  FRebuildFromTWS = false;
  if (!CanSend(TempID)) return;
  // A server below 169 has no field for the time. The request is refused instead of being sent as
  // an immediate cancel.
  if (!ServerSupports(ManualOrderTimeServer, TempID, " CancelOrderAtTime, is not supported."))
    return;
  // A local copy, because it may be changed next. Whole days are the integer part and the time of
  // day is the fraction, so 0.75 becomes 18:00 today.
  TDateTime CancelTime = OrderCancelConditions.ManualOrderCancelTime;
  // A time of day alone means today.
  if (CancelTime <= 1.0) CancelTime += Today();
  const int32_t Sv = FServerVersion;
  FOutStream.WriteInt(MsgCancelOrder);
  if (Sv < CmeTaggingServer) FOutStream.WriteInt(CancelOrderVersion);
  FOutStream.WriteInt(TempID);
  FOutStream.WriteText(ManualTimeText(CancelTime));
  if (Sv >= RfqFieldsServer && Sv < RfqFieldsRemovedServer) {
    FOutStream.WriteText({});
    FOutStream.WriteText({});
    FOutStream.WriteInt(UnsetInteger);
  }
  if (Sv >= CmeTaggingServer) {
    // The operator is sent from server 192 on; an older server gets the cancel without it and
    // without an error.
    FOutStream.WriteText(OrderCancelConditions.ExtOperator);
    FOutStream.WriteInt(UnsetInteger);
  }
  SendMessage(TempID);
}

void TQorSocket::RequestGlobalCancel() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { RequestGlobalCancel(); });
  if (!CanSend(-1) || !ServerSupports(GlobalCancelServer, -1, {})) return;
  FOutStream.WriteInt(MsgGlobalCancel);
  // The version number and the two trailing fields exclude each other: server 191 gets the number,
  // server 192 the blank and the unset indicator.
  if (FServerVersion < CmeTaggingServer) FOutStream.WriteInt(GlobalCancelVersion);
  if (FServerVersion >= CmeTaggingServer) {
    FOutStream.WriteText({});
    FOutStream.WriteInt(UnsetInteger);
  }
  SendMessage(-1);
}

// ---------------------------------------------------------------- exercise

int32_t TQorSocket::ExerciseOptions(const TQorOrder* OrderOrNull, bool OverridePos,
                                    TDateTime ManualOrderTime) {
  TLock Lock(*this);
  if (FConnecting) {
    // The host has its id at once; the request is checked and written when
    // the server version is known.
    const int32_t Id = TakeNextId(FNextTempID);
    // The closure carries its own order and the id already given to the host, so the request goes
    // out under exactly that id.
    Hold(Id, [=, this, Order = HeldOrder(OrderOrNull)] {
      SendExercise(Order, OverridePos, ManualOrderTime, Id);
    });
    return Id;
  }
  // Without a held id, SendExercise takes a new one after its checks have passed, so a refusal
  // uses none up.
  return SendExercise(OrderOrNull ? *OrderOrNull : *FDefaultOrder, OverridePos, ManualOrderTime,
                      std::nullopt);
}

int32_t TQorSocket::SendExercise(const TQorOrder& Order, bool OverridePos,
                                 TDateTime ManualOrderTime, std::optional<int32_t> HeldId) {
  if (!CanSend(-1)) return -1;
  std::string_view Refused;
  // As with orders, the loop does not stop at the first hit, and the last matching row names the
  // refusal.
  for (const TExercisePreCheck& Check : ExercisePreChecks)
    if (FServerVersion < Check.RefusedBelow && Check.Uses(Order, ManualOrderTime))
      Refused = Check.Name;
  if (!Refused.empty()) {
    ReportError(-1, ErrUpdateTws,
                " ExerciseOptions with " + std::string(Refused) + " parameter not supported.");
    return -1;
  }

  const int32_t Sv = FServerVersion;
  // A request made while connecting has its id already; taking another here would send a number
  // the host does not know.
  const int32_t Id = HeldId ? *HeldId : TakeNextId(FNextTempID);
  FOutStream.WriteInt(MsgExerciseOptions);
  FOutStream.WriteInt(ExerciseOptionsVersion);
  FOutStream.WriteInt(Id);
  if (Sv >= TradingClassServer) FOutStream.WriteInt(Order.ContractId());
  FOutStream.WriteText(Order.Symbol());
  FOutStream.WriteText(WireText(SecurityTypeTexts, Order.SecurityType()));
  FOutStream.WriteText(Order.Expiry());
  FOutStream.WriteFloat(Order.Strike());
  FOutStream.WriteText(WireText(RightTexts, Order.Right()));
  FOutStream.WriteText(Order.Multiplier());
  // The currency follows the exchange directly. This message has no primary exchange, which is why
  // the shared contract writer of the quote requests does not fit here.
  FOutStream.WriteText(Order.Exchange());
  FOutStream.WriteText(Order.Currency());
  FOutStream.WriteText(Order.LocalSymbol());
  if (Sv >= TradingClassServer) FOutStream.WriteText(Order.TradingClass());
  // Any other action still takes its position (empty), so the fields after
  // it stay where the peer reads them.
  if (Order.Action() == qorExercise)
    FOutStream.WriteInt(1);
  else if (Order.Action() == qorLapse)
    FOutStream.WriteInt(2);
  else
    FOutStream.WriteText({});
  // Written as a floating-point number for all servers, without the rounding that orders get on
  // older ones.
  FOutStream.WriteFloat(Order.Quantity());
  FOutStream.WriteText(Order.Account());
  FOutStream.WriteBool(OverridePos);
  // 0 means no manual order time, as in the order message.
  if (Sv >= ExerciseManualOrderTimeServer)
    FOutStream.WriteText(ManualOrderTime == 0 ? std::string() : ManualTimeText(ManualOrderTime));
  if (Sv >= CustomerAccountServer) FOutStream.WriteText(Order.CustomerAccount());
  if (Sv >= ProfessionalCustomerServer) FOutStream.WriteBool(Order.ProfessionalCustomer());
  SendMessage(Id);
  // The exercise is booked like a placed order, as a copy under the same id, so it can be found
  // there later.
  FOrders->Add(Id, FClientID, 0, std::make_unique<TQorOrder>(Order));
  return Id;
}

// ---------------------------------------------------------------- rebuild and bind

void TQorSocket::RebuildFromTWS() {
  TLock Lock(*this);
  // The mode stays on until an order is next placed, modified or cancelled; those methods reset
  // it. The loop below deletes from the end, so the indexes still to be visited stay valid.
  FRebuildFromTWS = true;
  // Emptied in place, not replaced: a host may hold the book from Orders().
  for (int32_t Index = FOrders->Count() - 1; Index >= 0; --Index) FOrders->Delete(Index);
  FOrders->SetServerVersion(0);
  // Book and portfolio must be empty before the requests below go out, or reloaded entries would
  // mix with old ones.
  FPortfolio->Clear();
  TQorExecutionFilter Filter;
  Filter.ClientId = FClientID;
  // Midnight at the start of the current local day, so executions of earlier days are not asked
  // for.
  Filter.FromTime = Today();
  Filter.SecurityType = stAll;
  Filter.Action = qorIdle;
  // The filter limits this to the session's own client id; the open orders are requested
  // afterwards.
  GetExecutions(Filter);
  GetOpenOrdersClient();
}

void TQorSocket::BindTWSOrdersToClient(bool AutoBind) {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [=, this] { BindTWSOrdersToClient(AutoBind); });
  if (!CanSend(-1)) return;
  // Called before the message is written, so the window is already open when the peer's first
  // answer can arrive.
  OpenAcceptWindow();
  FOutStream.WriteInt(MsgAutoOpenOrders);
  FOutStream.WriteInt(AutoOpenOrdersVersion);
  // The same message turns binding on and off; the flag alone decides which.
  FOutStream.WriteBool(AutoBind);
  SendMessage(-1);
}

}  // namespace qor
