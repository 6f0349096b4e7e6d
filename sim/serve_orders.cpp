// Order requests: placing, changing and cancelling orders, brackets and
// what-if checks, the lists of open and completed orders, executions and
// option exercise. Orders fill against the connection's walk of their
// symbol; every answer is laid out for the negotiated server version exactly
// as a client reads it.
//
// Life of an order here:
//   untransmitted        held, "PendingSubmit", until a transmitting order of
//                        its group (same parent) arrives
//   transmitted child    "PreSubmitted" while its parent has not filled
//   working              "Submitted"; market orders fill at once, limits when
//                        the walk reaches them, stops when the last trade does
//   done                 "Filled" (in one fill) or "Cancelled"
// A fill of a bracket child cancels its siblings, and a fill cancels the
// other orders of its OCA group; cancelling a parent cancels its children.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fields.h"
#include "order_book.h"
#include "session.h"
#include "text.h"

namespace qorsim {

namespace {

// Requests of this family.
constexpr int32_t ReqPlaceOrder = 3;
constexpr int32_t ReqCancelOrder = 4;
constexpr int32_t ReqOpenOrders = 5;
constexpr int32_t ReqExecutions = 7;
constexpr int32_t ReqAutoOpenOrders = 15;
constexpr int32_t ReqAllOpenOrders = 16;
constexpr int32_t ReqExerciseOptions = 21;
constexpr int32_t ReqGlobalCancel = 58;
constexpr int32_t ReqCompletedOrders = 99;

// Answers.
constexpr int32_t MsgOrderStatus = 3;
constexpr int32_t MsgOpenOrder = 5;
constexpr int32_t MsgExecution = 11;
constexpr int32_t MsgOpenOrderEnd = 53;
constexpr int32_t MsgExecutionEnd = 55;
constexpr int32_t MsgCommissionReport = 59;
constexpr int32_t MsgCompletedOrder = 101;
constexpr int32_t MsgCompletedOrdersEnd = 102;

// Versions of the answers that carry one. The open order and execution
// versions are high enough that every field gated on the message version is
// on the wire.
constexpr int32_t OrderStatusVersion = 6;
constexpr int32_t OpenOrderVersion = 34;
constexpr int32_t ExecutionVersion = 10;
constexpr int32_t OpenOrderEndVersion = 1;
constexpr int32_t ExecutionEndVersion = 1;
constexpr int32_t CommissionReportVersion = 1;

// Error codes, as the workstation uses them.
constexpr int32_t ErrorDuplicateOrderId = 103;
constexpr int32_t ErrorParentNotFound = 135;
constexpr int32_t ErrorOrderRejected = 201;
constexpr int32_t ErrorValidating = 321;
constexpr int32_t ErrorUnsupportedOrderType = 387;
constexpr int32_t ErrorCancelNotFound = 10147;
constexpr int32_t ErrorCancelNotPossible = 10148;

// Server versions that change what the requests and answers carry.
constexpr int32_t SvExecutionRequestId = 42;
constexpr int32_t SvScaleSubsLevelSize = 40;
constexpr int32_t SvDeltaNeutralContract = 40;
constexpr int32_t SvAlgoOrders = 41;
constexpr int32_t SvNotHeld = 44;
constexpr int32_t SvClearingFields = 39;
constexpr int32_t SvSecurityId = 45;
constexpr int32_t SvPlaceOrderConId = 46;
constexpr int32_t SvExemptCode = 51;
constexpr int32_t SvHedgeOrders = 54;
constexpr int32_t SvOptOutSmartRouting = 56;
constexpr int32_t SvSmartComboRouting = 57;
constexpr int32_t SvDeltaNeutralConId = 58;
constexpr int32_t SvScaleOrders3 = 60;
constexpr int32_t SvComboLegPrices = 61;
constexpr int32_t SvTrailingPercent = 62;
constexpr int32_t SvDeltaNeutralOpenClose = 66;
constexpr int32_t SvTradingClass = 68;
constexpr int32_t SvScaleTable = 69;
constexpr int32_t SvMiscOptions = 70;
constexpr int32_t SvAlgoId = 71;
constexpr int32_t SvSolicited = 73;
constexpr int32_t SvRandomize = 76;
constexpr int32_t SvFractionalQuantity = 101;
constexpr int32_t SvPeggedToBenchmark = 102;
constexpr int32_t SvModelCode = 103;
constexpr int32_t SvExtOperator = 105;
constexpr int32_t SvSoftDollarTier = 106;
constexpr int32_t SvCashQuantity = 111;
constexpr int32_t SvMarketCapPrice = 131;
constexpr int32_t SvLastLiquidity = 136;
constexpr int32_t SvDecisionMaker = 138;
constexpr int32_t SvMifidExecution = 139;
constexpr int32_t SvAutoPriceForHedge = 141;
constexpr int32_t SvWhatIfMarginBefore = 142;
constexpr int32_t SvOrderContainer = 145;
constexpr int32_t SvDiscretionaryUpToLimit = 148;
constexpr int32_t SvCompletedOrders = 150;
constexpr int32_t SvPriceMgmtAlgo = 151;
constexpr int32_t SvDuration = 158;
constexpr int32_t SvPostToAts = 160;
constexpr int32_t SvAutoCancelParent = 162;
constexpr int32_t SvAdvancedErrorOverride = 166;
constexpr int32_t SvManualOrderTime = 169;
constexpr int32_t SvPegBestPegMid = 170;
constexpr int32_t SvFaProfileGone = 177;
constexpr int32_t SvPendingPriceRevision = 178;
constexpr int32_t SvExerciseManualTime = 180;
constexpr int32_t SvCustomerAccount = 183;
constexpr int32_t SvProfessionalCustomer = 184;
constexpr int32_t SvBondAccruedInterest = 185;
constexpr int32_t SvRfqFieldsFirst = 187;
constexpr int32_t SvRfqFieldsLast = 189;
constexpr int32_t SvIncludeOvernight = 189;
constexpr int32_t SvManualOrderIndicator = 192;
constexpr int32_t SvOpenOrderManualIndicator = 193;
constexpr int32_t SvWhatIfMarginCurrency = 195;
constexpr int32_t SvSubmitter = 198;
constexpr int32_t SvImbalanceOnly = 199;
// Completed orders carry the auto-cancel-parent flag from this version.
constexpr int32_t SvCompletedAutoCancelParent = 100;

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

// Fills of limit orders add liquidity; market and stop fills take it.
constexpr int32_t LiquidityAdded = 1;
constexpr int32_t LiquidityRemoved = 2;

// The commission schedule.
constexpr double StockCommissionPerShare = 0.005;
constexpr double StockCommissionCapRate = 0.01;  // of the trade's value
constexpr double OptionCommissionPerContract = 0.65;
constexpr double MinimumCommission = 1.00;

constexpr int64_t PermIdBase = 1000000;
constexpr int64_t PermIdStep = 7;

// Where smart-routed fills print.
constexpr std::string_view Venues[] = {"NYSE", "ARCA", "ISLAND", "BATS", "IEX", "EDGX"};
constexpr size_t VenueCount = sizeof Venues / sizeof Venues[0];

int64_t InCents(double Price) { return std::llround(Price * 100); }

std::string Hex(uint64_t Value, int Digits) {
  static constexpr char Symbols[] = "0123456789abcdef";
  std::string Text(static_cast<size_t>(Digits), '0');
  for (int I = Digits - 1; I >= 0; --I, Value >>= 4)
    Text[static_cast<size_t>(I)] = Symbols[Value & 0xF];
  return Text;
}

// "yyyymmdd hh:mm:ss UTC", as executions and completed orders stamp times.
std::string WireTime(std::time_t When) {
  std::tm Utc{};
  gmtime_r(&When, &Utc);
  char Text[32];
  std::strftime(Text, sizeof Text, "%Y%m%d %H:%M:%S UTC", &Utc);
  return Text;
}

// Local "yyyymmdd hh:mm:ss" (anything after the seconds is ignored), as the
// client writes manual order times; false when the text is not one.
bool LocalTime(const std::string& Text, std::time_t& When) {
  std::tm At{};
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  const auto Digits = [&Text](size_t From, size_t Count, int& Value) {
    if (Text.size() < From + Count) return false;
    const char* Begin = Text.data() + From;
    const auto Result = std::from_chars(Begin, Begin + Count, Value);
    return Result.ec == std::errc() && Result.ptr == Begin + Count;
  };
  if (!Digits(0, 4, Year) || !Digits(4, 2, Month) || !Digits(6, 2, Day) || Text.size() < 17 ||
      Text[8] != ' ' || !Digits(9, 2, Hour) || Text[11] != ':' || !Digits(12, 2, Minute) ||
      Text[14] != ':' || !Digits(15, 2, Second))
    return false;
  if (Month < 1 || Month > 12 || Day < 1 || Day > 31 || Hour > 23 || Minute > 59 || Second > 60)
    return false;
  At.tm_year = Year - 1900;
  At.tm_mon = Month - 1;
  At.tm_mday = Day;
  At.tm_hour = Hour;
  At.tm_min = Minute;
  At.tm_sec = Second;
  At.tm_isdst = -1;
  When = std::mktime(&At);
  return When != static_cast<std::time_t>(-1);
}

// ---------------------------------------------------------------- writing

// Doubles the client reads with 0 or empty meaning no value.
void FloatOrEmpty(TWriter& W, double Value) {
  if (Value >= UnsetFrom)
    W.Empty();
  else
    W.Float(Value);
}

void IntOrEmpty(TWriter& W, int64_t Value) {
  if (Value == UnsetInt)
    W.Empty();
  else
    W.Int(Value);
}

// Doubles the client reads as they are: no value travels as the largest
// double, in the text the client recognises.
void PlainFloat(TWriter& W, double Value) {
  if (std::isinf(Value))
    W.Text("Infinity");
  else if (Value >= UnsetFrom)
    W.Text("1.7976931348623157E308");
  else
    W.Float(Value);
}

// ---------------------------------------------------------------- orders

// Fields the place-order message carries after the minimum-trade and mid
// offset group at a server version.
size_t FieldsAfterPegGroup(int32_t Sv) {
  size_t Count = 0;
  if (Sv >= SvCustomerAccount) ++Count;
  if (Sv >= SvProfessionalCustomer) ++Count;
  if (Sv >= SvRfqFieldsFirst && Sv <= SvRfqFieldsLast) Count += 2;
  if (Sv >= SvIncludeOvernight) ++Count;
  if (Sv >= SvManualOrderIndicator) ++Count;
  if (Sv >= SvImbalanceOnly) ++Count;
  return Count;
}

// The place-order message, field by field, as the client writes it at the
// server version. The error id is the order id when that field was sound.
TTerms ReadPlaceOrder(TFields& F, int32_t Sv, int32_t& OrderId, int32_t& ErrorId) {
  TTerms T;
  if (Sv < SvOrderContainer) F.Int();  // version
  OrderId = F.Int32();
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
  if (T.SecType == "BAG") {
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
  if (Sv >= SvScaleSubsLevelSize) {
    T.ScaleInitLevelSize = F.IntOrUnset();
    T.ScaleSubsLevelSize = F.IntOrUnset();
  } else {
    F.Text();
    T.ScaleInitLevelSize = F.IntOrUnset();
  }
  T.ScalePriceIncrement = F.FloatOrUnset();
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
    if (!T.HedgeType.empty()) T.HedgeParam = F.Text();
  }
  if (Sv >= SvOptOutSmartRouting) T.OptOutSmartRouting = F.Bool();
  if (Sv >= SvClearingFields) {
    T.ClearingAccount = F.Text();
    T.ClearingIntent = F.Text();
  }
  if (Sv >= SvNotHeld) T.NotHeld = F.Bool();
  if (Sv >= SvDeltaNeutralContract) {
    T.HasDnContract = F.Bool();
    if (T.HasDnContract) {
      T.DnContractConId = F.Int();
      T.DnContractDelta = F.Float();
      T.DnContractPrice = F.Float();
    }
  }
  if (Sv >= SvAlgoOrders) {
    T.AlgoStrategy = F.Text();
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
  if (Sv >= SvPriceMgmtAlgo) T.UsePriceMgmtAlgo = F.IntOrUnset();
  if (Sv >= SvDuration) T.Duration = F.IntOrUnset();
  if (Sv >= SvPostToAts) T.PostToAts = F.IntOrUnset();
  if (Sv >= SvAutoCancelParent) T.AutoCancelParent = F.Bool();
  if (Sv >= SvAdvancedErrorOverride) T.AdvancedErrorOverride = F.Text();
  if (Sv >= SvManualOrderTime) T.ManualOrderTime = F.Text();
  if (Sv >= SvPegBestPegMid) {
    if (Upper(T.Exchange) == "IBKRATS") T.MinTradeQty = F.IntOrUnset();
    bool MidOffsets = T.OrderType == "PEG MID";
    if (T.OrderType == "PEG BEST") {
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
  if (Sv >= SvRfqFieldsFirst && Sv <= SvRfqFieldsLast) {
    F.Text();
    F.Int();
  }
  if (Sv >= SvIncludeOvernight) T.IncludeOvernight = F.Bool();
  if (Sv >= SvManualOrderIndicator) T.ManualOrderIndicator = F.IntOrUnset();
  if (Sv >= SvImbalanceOnly) T.ImbalanceOnly = F.Bool();
  return T;
}

std::string_view StatusText(TPhase Phase) {
  switch (Phase) {
    case TPhase::Held:
      return "PendingSubmit";
    case TPhase::Waiting:
      return "PreSubmitted";
    case TPhase::Working:
      return "Submitted";
    case TPhase::Filled:
      return "Filled";
    case TPhase::Cancelled:
      return "Cancelled";
  }
  return {};
}

TOrder* Find(TOrderBook& Book, int32_t Id) {
  const auto It = Book.Orders.find(Id);
  return It == Book.Orders.end() ? nullptr : &It->second;
}

int64_t PermIdOf(int32_t Id) { return PermIdBase + int64_t{Id} * PermIdStep; }

// Per share for stocks with a minimum and a cap, per contract for options.
double CommissionOf(const TTerms& T, double Shares, double Price) {
  if (IsOption(T)) return Cents(std::max(MinimumCommission, OptionCommissionPerContract * Shares));
  const double Value = Shares * Price * MultiplierOf(T);
  const double PerShare = std::max(MinimumCommission, StockCommissionPerShare * Shares);
  return Cents(std::max(0.01, std::min(PerShare, StockCommissionCapRate * Value)));
}

// The price a market order of these terms would get now.
double MarketPrice(TSession& S, const TTerms& T) {
  const TQuote& Q = S.Market().Quote(T.Symbol);
  return Cents(Buying(T) ? Q.Ask : Q.Bid);
}

// What the workstation answers a what-if order with.
struct TWhatIf {
  double InitBefore = 0;
  double MaintBefore = 0;
  double EquityBefore = 0;
  double InitChange = 0;
  double MaintChange = 0;
  double EquityChange = 0;
  double Commission = 0;
};

TWhatIf CheckWhatIf(TSession& S, const TOrderBook& Book, const TTerms& T) {
  TWhatIf W;
  for (const auto& Entry : Book.Positions) {
    const double Value = std::fabs(Entry.second.Quantity * Entry.second.AverageCost);
    W.InitBefore += InitialMarginRate * Value;
    W.MaintBefore += MaintenanceMarginRate * Value;
  }
  double Realized = 0;
  for (const TFill& Fill : Book.Fills)
    if (Fill.Realized < UnsetFrom)
      Realized += Fill.Realized;
    else
      Realized -= Fill.Commission;
  W.EquityBefore = AccountEquity + Realized;
  const double Price =
      T.LimitPrice < UnsetFrom && T.LimitPrice > 0 ? T.LimitPrice : MarketPrice(S, T);
  const double Value = std::fabs(T.Quantity * Price * MultiplierOf(T));
  W.InitChange = InitialMarginRate * Value;
  W.MaintChange = MaintenanceMarginRate * Value;
  W.Commission = CommissionOf(T, T.Quantity, Price);
  W.EquityChange = -W.Commission;
  return W;
}

// ---------------------------------------------------------------- answers

// Contract id to trading class, as open and completed orders carry them.
void WriteOrderContract(TWriter& W, const TTerms& T) {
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
  std::string Text;
  for (const TLeg& Leg : T.Legs) {
    if (!Text.empty()) Text += ',';
    Text.append(std::to_string(Leg.ConId)).append("|");
    Text.append(std::to_string(Leg.Action == "BUY" ? Leg.Ratio : -Leg.Ratio));
  }
  return Text;
}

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
  if (KnownHedgeType(T.HedgeType)) W.Text(T.HedgeParam);
}

void WriteDeltaNeutralContractAndAlgo(TWriter& W, const TTerms& T) {
  W.Bool(T.HasDnContract);
  if (T.HasDnContract) W.Int(T.DnContractConId).Float(T.DnContractDelta).Float(T.DnContractPrice);
  W.Text(T.AlgoStrategy);
  if (!T.AlgoStrategy.empty()) {
    W.Int(static_cast<int64_t>(T.AlgoParams.size()));
    for (const TTagValue& Entry : T.AlgoParams) W.Text(Entry.Tag).Text(Entry.Value);
  }
}

// Pegged-to-benchmark terms and the (empty) conditions.
void WritePegBenchAndConditions(TWriter& W, const TTerms& T) {
  if (T.OrderType == "PEG BENCH") {
    W.Int(T.ReferenceContractId).Bool(T.IsPeggedChangeAmountDecrease);
    PlainFloat(W, T.PeggedChangeAmount);
    PlainFloat(W, T.ReferenceChangeAmount);
    W.Text(T.ReferenceExchangeId);
  }
  W.Int(0);  // no conditions
}

void WritePegBestPegMid(TWriter& W, const TTerms& T) {
  W.Int(T.MinTradeQty).Int(T.MinCompeteSize);
  PlainFloat(W, T.CompeteAgainstBestOffset);
  PlainFloat(W, T.MidOffsetAtWhole);
  PlainFloat(W, T.MidOffsetAtHalf);
}

// An open order: the order's terms as placed, its ids and its status, with
// the what-if figures when it answers a what-if order.
void SendOpenOrder(TSession& S, const TOrder& O, std::string_view Status,
                   const TWhatIf* WhatIf = nullptr) {
  const int32_t Sv = S.ServerVersion();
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
  if (Sv < SvFaProfileGone) W.Empty();  // FA profile
  if (Sv >= SvModelCode) W.Text(T.ModelCode);
  W.Text(T.GoodTillDate).Text(T.Rule80A);
  FloatOrEmpty(W, T.PercentOffset);
  W.Text(T.SettlingFirm).Int(T.ShortSaleSlot).Text(T.DesignatedLocation);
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
  const auto Figure = [&W, WhatIf](double Value) {
    W.Text(WhatIf ? Fixed2(Value) : std::string());
  };
  const TWhatIf M = WhatIf ? *WhatIf : TWhatIf();
  if (Sv >= SvWhatIfMarginBefore) {
    Figure(M.InitBefore);
    Figure(M.MaintBefore);
    Figure(M.EquityBefore);
    Figure(M.InitChange);
    Figure(M.MaintChange);
    Figure(M.EquityChange);
  }
  Figure(M.InitBefore + M.InitChange);
  Figure(M.MaintBefore + M.MaintChange);
  Figure(M.EquityBefore + M.EquityChange);
  FloatOrEmpty(W, WhatIf ? M.Commission : Unset);
  W.Empty().Empty();  // minimum and maximum commission
  W.Text(WhatIf ? CurrencyOf(T) : std::string());
  if (Sv >= SvWhatIfMarginCurrency) {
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
  PlainFloat(W, T.TrailStopPrice);
  PlainFloat(W, T.LimitPriceOffset);
  if (Sv >= SvCashQuantity) PlainFloat(W, T.CashQuantity);
  if (Sv >= SvAutoPriceForHedge) W.Bool(T.DontUseAutoPriceForHedge);
  if (Sv >= SvOrderContainer) W.Bool(T.IsOmsContainer);
  W.Empty();  // auto cancel date
  W.Float(O.Filled);
  W.Int(UnsetInt);  // reference futures contract id
  if (Sv >= SvCompletedAutoCancelParent) W.Bool(T.AutoCancelParent);
  W.Empty();  // shareholder
  W.Bool(T.ImbalanceOnly);
  W.Bool(false);  // route marketable to BBO
  const auto Parent = Book.Orders.find(T.ParentId);
  W.Int(T.ParentId != 0 && Parent != Book.Orders.end() ? Parent->second.PermId : UnsetInt64);
  W.Text(O.CompletedTime);
  W.Text(StatusText(O.Phase));
  if (Sv >= SvPegBestPegMid) WritePegBestPegMid(W, T);
  if (Sv >= SvCustomerAccount) W.Text(T.CustomerAccount);
  if (Sv >= SvProfessionalCustomer) W.Bool(T.ProfessionalCustomer);
  if (Sv >= SvSubmitter) W.Empty();
  S.Send(W);
}

void SendStatus(TSession& S, const TOrder& O) {
  const int32_t Sv = S.ServerVersion();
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
  if (Sv >= SvMarketCapPrice) W.Float(0);
  S.Send(W);
}

void SendExecution(TSession& S, int32_t RequestId, const TOrder& O, const TFill& X) {
  const int32_t Sv = S.ServerVersion();
  const TTerms& T = O.Terms;
  TWriter W;
  W.Int(MsgExecution);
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

void SendCommissionReport(TSession& S, const TOrder& O, const TFill& X) {
  TWriter W;
  W.Int(MsgCommissionReport)
      .Int(CommissionReportVersion)
      .Text(X.ExecId)
      .Float(X.Commission)
      .Text(CurrencyOf(O.Terms));
  PlainFloat(W, X.Realized);
  PlainFloat(W, Unset);  // yield
  W.Int(0);              // yield redemption date
  S.Send(W);
}

// ---------------------------------------------------------------- order life

void Cancel(TSession& S, TOrderBook& Book, TOrder& O);
void Activate(TSession& S, TOrderBook& Book, TOrder& O);

// "0001f4e8.6579a1b2.01.01": the seed and client id, the connection's fill
// counter, the fill of the order and the report's revision.
std::string ExecutionId(const TSession& S, uint32_t Counter) {
  const uint64_t Seed = Fnv1a(std::to_string(S.Options().Seed));
  const uint64_t Client = Fnv1a(std::to_string(S.ClientId()), Seed);
  return Hex(Seed, 8) + "." + Hex((Client >> 32) + Counter, 8) + ".01.01";
}

// Books the fill in the connection's positions; the profit realised when it
// reduces a position (net of commission), or unset when it opens one.
double BookPosition(TOrderBook& Book, const TTerms& T, double Shares, double Price,
                    double Commission) {
  TPosition& P = Book.Positions[PositionKey(T, T.Account)];
  const double Signed = Buying(T) ? Shares : -Shares;
  const double Multiplier = MultiplierOf(T);
  double Realized = Unset;
  if (P.Quantity != 0 && (P.Quantity > 0) != (Signed > 0)) {
    const double Closed = std::min(std::fabs(Signed), std::fabs(P.Quantity));
    const double PerUnit = P.Quantity > 0 ? Price - P.AverageCost : P.AverageCost - Price;
    Realized = Cents(Closed * PerUnit * Multiplier - Commission);
    const double Left = P.Quantity + Signed;
    if (Left == 0 || (Left > 0) != (P.Quantity > 0)) P.AverageCost = Price;
    P.Quantity = Left;
  } else {
    const double Total = P.Quantity + Signed;
    P.AverageCost = (P.Quantity * P.AverageCost + Signed * Price) / Total;
    P.Quantity = Total;
  }
  return Realized;
}

void AfterFill(TSession& S, TOrderBook& Book, const TOrder& Done) {
  for (auto& Entry : Book.Orders) {
    TOrder& Other = Entry.second;
    if (Other.Id == Done.Id || !Live(Other)) continue;
    if (Other.Terms.ParentId == Done.Id) {
      if (Other.Phase == TPhase::Waiting) Activate(S, Book, Other);
    } else if (Done.Terms.ParentId != 0 && Other.Terms.ParentId == Done.Terms.ParentId) {
      Cancel(S, Book, Other);  // the other side of the bracket
    } else if (!Done.Terms.OcaGroup.empty() && Other.Terms.OcaGroup == Done.Terms.OcaGroup) {
      Cancel(S, Book, Other);
    }
  }
}

// The whole order fills at one price: status, execution, commission report.
void FillOrder(TSession& S, TOrderBook& Book, TOrder& O, double Price, int32_t Liquidity) {
  const TTerms& T = O.Terms;
  const std::time_t Now = std::time(nullptr);
  O.Filled = T.Quantity;
  O.AveragePrice = Cents(Price);
  O.Phase = TPhase::Filled;
  O.CompletedTime = WireTime(Now);
  TFill X;
  X.OrderId = O.Id;
  X.ExecId = ExecutionId(S, ++Book.ExecutionCount);
  X.Time = WireTime(Now);
  X.Venue = T.Exchange.empty() || T.Exchange == "SMART"
                ? std::string(Venues[Fnv1a(X.ExecId) % VenueCount])
                : T.Exchange;
  X.Shares = T.Quantity;
  X.Price = O.AveragePrice;
  X.Commission = CommissionOf(T, X.Shares, X.Price);
  X.Realized = BookPosition(Book, T, X.Shares, X.Price, X.Commission);
  X.Liquidity = Liquidity;
  Book.Fills.push_back(X);
  SendStatus(S, O);
  SendExecution(S, -1, O, X);
  SendCommissionReport(S, O, X);
  AfterFill(S, Book, O);
  if (const auto& Hook = S.State<TFillWatch>().AfterFill) Hook(X);
}

// Fills a working order when the walk allows it: market orders at once,
// limits at their price once the quote reaches it, stops at the quote once
// the last trade reaches the stop price.
void TryFill(TSession& S, TOrderBook& Book, TOrder& O) {
  if (O.Phase != TPhase::Working) return;
  const TTerms& T = O.Terms;
  const TQuote Q = S.Market().Quote(T.Symbol);
  const bool Buy = Buying(T);
  const int64_t Ask = InCents(Q.Ask);
  const int64_t Bid = InCents(Q.Bid);
  const bool Stop = T.OrderType == "STP" || T.OrderType == "STP LMT";
  if (Stop && !O.Triggered) {
    const int64_t Last = InCents(Q.Last);
    const int64_t Trigger = InCents(T.AuxPrice);
    O.Triggered = Buy ? Last >= Trigger : Last <= Trigger;
    if (!O.Triggered) return;
  }
  if (T.OrderType == "MKT" || T.OrderType == "STP") {
    FillOrder(S, Book, O, Cents(Buy ? Q.Ask : Q.Bid), LiquidityRemoved);
    return;
  }
  const int64_t Limit = InCents(T.LimitPrice);
  if (Buy ? Ask <= Limit : Bid >= Limit) FillOrder(S, Book, O, Cents(T.LimitPrice), LiquidityAdded);
}

void Cancel(TSession& S, TOrderBook& Book, TOrder& O) {
  if (!Live(O)) return;
  O.Phase = TPhase::Cancelled;
  O.CompletedTime = WireTime(std::time(nullptr));
  SendStatus(S, O);
  for (auto& Entry : Book.Orders)
    if (Entry.second.Terms.ParentId == O.Id) Cancel(S, Book, Entry.second);
}

// A transmitted order works, or waits while its parent has not filled.
TPhase TransmittedPhase(TOrderBook& Book, const TOrder& O) {
  const TOrder* Parent = O.Terms.ParentId != 0 ? Find(Book, O.Terms.ParentId) : nullptr;
  return Parent && Parent->Phase != TPhase::Filled ? TPhase::Waiting : TPhase::Working;
}

void Activate(TSession& S, TOrderBook& Book, TOrder& O) {
  O.Phase = TransmittedPhase(Book, O);
  SendStatus(S, O);
  TryFill(S, Book, O);
}

// Transmits the held orders of a group: the parent first, then its children
// in id order. The order just placed is announced with its open order first.
void TransmitGroup(TSession& S, TOrderBook& Book, int32_t Root, int32_t Placed) {
  std::vector<int32_t> Members;
  if (const TOrder* Parent = Find(Book, Root); Parent && Parent->Phase == TPhase::Held)
    Members.push_back(Root);
  for (const auto& Entry : Book.Orders)
    if (Entry.second.Terms.ParentId == Root && Entry.second.Phase == TPhase::Held)
      Members.push_back(Entry.first);
  for (const int32_t Id : Members) {
    TOrder& O = Book.Orders.at(Id);
    if (O.Phase != TPhase::Held) continue;
    if (Id == Placed) SendOpenOrder(S, O, StatusText(TransmittedPhase(Book, O)));
    Activate(S, Book, O);
  }
}

// Steps a stored order with the walk until it is done.
void Watch(TSession& S, int32_t Id) {
  S.AddStream(StreamKey(ReqPlaceOrder, Id), [&S, Id] {
    auto& Book = S.ClientState<TOrderBook>();
    TOrder* O = Find(Book, Id);
    if (!O || !Live(*O)) return false;
    if (O->CancelAt != 0 && std::time(nullptr) >= O->CancelAt) {
      Cancel(S, Book, *O);
      return false;
    }
    TryFill(S, Book, *O);
    return Live(*O);
  });
}

void UseOrderId(TSession& S, int32_t Id) {
  auto& Ids = S.ClientState<TOrderIds>();
  const int64_t After = int64_t{Id} + 1;
  if (After > Ids.Next && After <= std::numeric_limits<int32_t>::max())
    Ids.Next = static_cast<int32_t>(After);
}

bool Served(const std::string& OrderType) {
  return OrderType == "MKT" || OrderType == "LMT" || OrderType == "STP" || OrderType == "STP LMT";
}

// Refuses terms the simulated exchange cannot take; true when it did.
bool Rejected(TSession& S, TOrderBook& Book, int32_t Id, const TTerms& T) {
  const auto Reject = [&S, Id](std::string_view Reason) {
    std::string Text("Order rejected - reason:");
    Text.append(Reason);
    S.SendError(Id, ErrorOrderRejected, Text);
    return true;
  };
  if (Id <= 0) {
    S.SendError(Id, ErrorValidating,
                "Error validating request: order id " + std::to_string(Id) + " is not positive");
    return true;
  }
  if (T.Action != "BUY" && T.Action != "SELL" && T.Action != "SSHORT")
    return Reject("Invalid action \"" + T.Action + "\".");
  if (!(T.Quantity > 0) || !std::isfinite(T.Quantity))
    return Reject("The order size must be a positive number.");
  if (T.WhatIf) return false;  // the figures need nothing more
  if (const TOrder* Same = Find(Book, Id); Same && !Live(*Same)) {
    S.SendError(Id, ErrorDuplicateOrderId, "Duplicate order id");
    return true;
  }
  if (!Served(T.OrderType)) {
    S.SendError(Id, ErrorUnsupportedOrderType,
                "Unsupported order type for this exchange and security type.");
    return true;
  }
  if ((T.OrderType == "LMT" || T.OrderType == "STP LMT") &&
      !(T.LimitPrice > 0 && T.LimitPrice < UnsetFrom))
    return Reject("A limit price is required.");
  if ((T.OrderType == "STP" || T.OrderType == "STP LMT") &&
      !(T.AuxPrice > 0 && T.AuxPrice < UnsetFrom))
    return Reject("A stop price is required.");
  if (T.ParentId != 0) {
    const TOrder* Parent = Find(Book, T.ParentId);
    if (T.ParentId == Id) return Reject("An order cannot be its own parent.");
    if (!Parent) {
      S.SendError(Id, ErrorParentNotFound,
                  "Can't find order with id = " + std::to_string(T.ParentId));
      return true;
    }
    if (Parent->Phase == TPhase::Cancelled) return Reject("The parent order is cancelled.");
  }
  return false;
}

// ---------------------------------------------------------------- requests

void ServePlaceOrder(TSession& S, TRequest& Request) {
  TFields F(Request);
  int32_t Id = 0;
  int32_t ErrorId = -1;
  TTerms T = ReadPlaceOrder(F, S.ServerVersion(), Id, ErrorId);
  if (Refused(S, F, "place order", ErrorId)) return;
  auto& Book = S.ClientState<TOrderBook>();
  // A new order below the next valid id may reuse an id: the workstation
  // refuses it, and so a client that places orders before the id arrives.
  // A what-if places nothing and leaves its id free.
  if (!T.WhatIf) {
    if (Id > 0 && Find(Book, Id) == nullptr && Id < S.ClientState<TOrderIds>().Next) {
      S.SendError(Id, ErrorDuplicateOrderId, "Duplicate order id");
      return;
    }
    UseOrderId(S, Id);
  }
  if (T.Account.empty()) T.Account = DefaultAccount(S);
  if (Rejected(S, Book, Id, T)) return;

  if (T.WhatIf) {
    TOrder Check;
    Check.Id = Id;
    Check.PermId = PermIdOf(Id);
    Check.Terms = std::move(T);
    const TWhatIf Figures = CheckWhatIf(S, Book, Check.Terms);
    SendOpenOrder(S, Check, "PreSubmitted", &Figures);
    return;
  }

  if (TOrder* Existing = Find(Book, Id)) {
    // A modify: the new terms replace the old; the order keeps its parent.
    T.ParentId = Existing->Terms.ParentId;
    Existing->Terms = std::move(T);
    Existing->Triggered = false;
    if (Existing->Phase == TPhase::Held && Existing->Terms.Transmit) {
      TransmitGroup(S, Book,
                    Existing->Terms.ParentId != 0 ? Existing->Terms.ParentId : Existing->Id, Id);
      return;
    }
    SendOpenOrder(S, *Existing, StatusText(Existing->Phase));
    SendStatus(S, *Existing);
    TryFill(S, Book, *Existing);
    return;
  }

  TOrder& O = Book.Orders[Id];
  O.Id = Id;
  O.PermId = PermIdOf(Id);
  O.Terms = std::move(T);
  Watch(S, Id);
  if (!O.Terms.Transmit) {
    SendOpenOrder(S, O, StatusText(O.Phase));
    SendStatus(S, O);
    return;
  }
  TransmitGroup(S, Book, O.Terms.ParentId != 0 ? O.Terms.ParentId : Id, Id);
}

void ServeCancelOrder(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  if (Sv < SvManualOrderIndicator) F.Int();  // version
  const int32_t Id = F.Int32();
  std::string CancelTime;
  if (Sv >= SvManualOrderTime) CancelTime = F.Text();
  if (Sv >= SvRfqFieldsFirst && Sv <= SvRfqFieldsLast) {
    F.Text();
    F.Text();
    F.Int();
  }
  if (Sv >= SvManualOrderIndicator) {
    F.Text();  // external operator
    F.Int();   // manual order indicator
  }
  if (Refused(S, F, "cancel order", F.Sound() ? Id : -1)) return;

  auto& Book = S.ClientState<TOrderBook>();
  TOrder* O = Find(Book, Id);
  if (!O) {
    S.SendError(Id, ErrorCancelNotFound,
                "OrderId " + std::to_string(Id) + " that needs to be cancelled is not found.");
    return;
  }
  if (!Live(*O)) {
    S.SendError(Id, ErrorCancelNotPossible,
                "OrderId " + std::to_string(Id) +
                    " that needs to be cancelled cannot be cancelled, state: " +
                    std::string(StatusText(O->Phase)) + ".");
    return;
  }
  // A cancel for a later moment waits for it; the order's step cancels it.
  std::time_t At = 0;
  if (!CancelTime.empty() && !LocalTime(CancelTime, At)) {
    S.SendError(Id, ErrorValidating,
                "Error validating request: manual order cancel time \"" + CancelTime +
                    "\" is not yyyymmdd hh:mm:ss");
    return;
  }
  if (At > std::time(nullptr)) {
    O->CancelAt = At;
    return;
  }
  Cancel(S, Book, *O);
}

void ServeGlobalCancel(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  if (Sv < SvManualOrderIndicator) {
    F.Int();  // version
  } else {
    F.Text();  // external operator
    F.Int();   // manual order indicator
  }
  if (Refused(S, F, "global cancel", -1)) return;
  auto& Book = S.ClientState<TOrderBook>();
  for (auto& Entry : Book.Orders) Cancel(S, Book, Entry.second);
}

// Open orders of the client (5), of all accounts (16) and with automatic
// binding (15): every live order, then the status of each, then the end.
void ServeOpenOrders(TSession& S, TRequest& Request) {
  const bool AutoBind = Request.Id() == ReqAutoOpenOrders;
  TFields F(Request);
  F.Int();  // version
  if (AutoBind) F.Bool();
  if (Refused(S, F, "open orders request", -1)) return;
  auto& Book = S.ClientState<TOrderBook>();
  for (const auto& Entry : Book.Orders)
    if (Live(Entry.second)) SendOpenOrder(S, Entry.second, StatusText(Entry.second.Phase));
  for (const auto& Entry : Book.Orders)
    if (Live(Entry.second)) SendStatus(S, Entry.second);
  S.Send(TWriter().Int(MsgOpenOrderEnd).Int(OpenOrderEndVersion));
}

void ServeCompletedOrders(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Bool();  // API orders only: every order here came through the API
  if (Refused(S, F, "completed orders request", -1)) return;
  if (S.ServerVersion() < SvCompletedOrders) {
    S.SendError(-1, ErrorValidating,
                "Error validating request: completed orders need server version " +
                    std::to_string(SvCompletedOrders) + ", this connection has " +
                    std::to_string(S.ServerVersion()));
    return;
  }
  const auto& Book = S.ClientState<TOrderBook>();
  for (const auto& Entry : Book.Orders)
    if (!Live(Entry.second)) SendCompletedOrder(S, Book, Entry.second);
  S.Send(TWriter().Int(MsgCompletedOrdersEnd));
}

// An empty filter text matches everything.
bool Matches(const std::string& Filter, const std::string& Value) {
  return Filter.empty() || SameText(Filter, Value);
}

void ServeExecutions(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Int();  // version
  const int32_t RequestId = S.ServerVersion() >= SvExecutionRequestId ? F.Int32() : -1;
  const int64_t ClientId = F.Int();
  const std::string Account = F.Text();
  F.Text();  // from time: every fill of the connection is from today
  const std::string Symbol = F.Text();
  const std::string SecType = F.Text();
  const std::string Exchange = F.Text();
  const std::string Side = F.Text();
  if (Refused(S, F, "executions request", F.Sound() ? RequestId : -1)) return;

  auto& Book = S.ClientState<TOrderBook>();
  for (const TFill& X : Book.Fills) {
    const TOrder& O = Book.Orders.at(X.OrderId);
    const TTerms& T = O.Terms;
    const bool Sold = !Buying(T);
    const bool SideMatches =
        Side.empty() || (Side == "BUY" && !Sold) || ((Side == "SELL" || Side == "SSHORT") && Sold);
    if ((ClientId != 0 && ClientId != S.ClientId()) || !Matches(Account, T.Account) ||
        !Matches(Symbol, T.Symbol) || !(SecType == "ALL" || Matches(SecType, T.SecType)) ||
        !(Matches(Exchange, T.Exchange) || Matches(Exchange, X.Venue)) || !SideMatches)
      continue;
    SendExecution(S, RequestId, O, X);
    SendCommissionReport(S, O, X);
  }
  S.Send(TWriter().Int(MsgExecutionEnd).Int(ExecutionEndVersion).Int(RequestId));
}

// Exercise fills at the strike at once; a lapse cancels.
void ServeExerciseOptions(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  F.Int();  // version
  const int32_t Id = F.Int32();
  const int32_t ErrorId = F.Sound() ? Id : -1;
  TTerms T;
  if (Sv >= SvTradingClass) T.ConId = F.Int();
  T.Symbol = F.Text();
  T.SecType = F.Text();
  T.Expiry = F.Text();
  T.Strike = F.Float();
  T.Right = F.Text();
  T.Multiplier = F.Text();
  T.Exchange = F.Text();
  T.Currency = F.Text();
  T.LocalSymbol = F.Text();
  if (Sv >= SvTradingClass) T.TradingClass = F.Text();
  size_t Tail = 3;  // quantity, account, override
  if (Sv >= SvExerciseManualTime) ++Tail;
  if (Sv >= SvCustomerAccount) ++Tail;
  if (Sv >= SvProfessionalCustomer) ++Tail;
  // The client writes no action for an action other than exercise or lapse.
  const int64_t Action = F.Remaining() > Tail ? F.Int() : 0;
  T.Quantity = F.Float();
  T.Account = F.Text();
  F.Bool();  // override the position check
  if (Sv >= SvExerciseManualTime) F.Text();
  if (Sv >= SvCustomerAccount) T.CustomerAccount = F.Text();
  if (Sv >= SvProfessionalCustomer) T.ProfessionalCustomer = F.Bool();
  if (Refused(S, F, "exercise options", ErrorId)) return;
  UseOrderId(S, Id);

  if (Action != 1 && Action != 2) {
    S.SendError(Id, ErrorValidating,
                "Error validating request: exercise action must be 1 (exercise) or 2 (lapse)");
    return;
  }
  if (!IsOption(T)) {
    S.SendError(
        Id, ErrorValidating,
        "Error validating request: only options can be exercised, not \"" + T.SecType + "\"");
    return;
  }
  if (!(T.Quantity > 0)) {
    S.SendError(Id, ErrorValidating, "Error validating request: the quantity must be positive");
    return;
  }
  TOrder O;
  O.Id = Id;
  O.PermId = PermIdOf(Id);
  O.Terms = std::move(T);
  if (Action == 1) {
    O.Phase = TPhase::Filled;
    O.Filled = O.Terms.Quantity;
    O.AveragePrice = O.Terms.Strike;
  } else {
    O.Phase = TPhase::Cancelled;
  }
  SendStatus(S, O);
}

// Orders outlive their connection: a new connection of the same client id
// watches the live ones again before it serves its first order request.
void WatchLiveOrders(TSession& S) {
  auto& Book = S.ClientState<TOrderBook>();
  for (auto& [Id, O] : Book.Orders)
    if (Live(O) && !S.HasStream(StreamKey(ReqPlaceOrder, Id))) Watch(S, Id);
}

THandler WatchingFirst(void (*Serve)(TSession&, TRequest&)) {
  return [Serve](TSession& S, TRequest& Request) {
    WatchLiveOrders(S);
    Serve(S, Request);
  };
}

}  // namespace

void RegisterOrderRequests(TRequestTable& Table) {
  Table[ReqPlaceOrder] = WatchingFirst(ServePlaceOrder);
  Table[ReqCancelOrder] = WatchingFirst(ServeCancelOrder);
  Table[ReqGlobalCancel] = WatchingFirst(ServeGlobalCancel);
  Table[ReqOpenOrders] = WatchingFirst(ServeOpenOrders);
  Table[ReqAllOpenOrders] = WatchingFirst(ServeOpenOrders);
  Table[ReqAutoOpenOrders] = WatchingFirst(ServeOpenOrders);
  Table[ReqCompletedOrders] = WatchingFirst(ServeCompletedOrders);
  Table[ReqExecutions] = WatchingFirst(ServeExecutions);
  Table[ReqExerciseOptions] = WatchingFirst(ServeExerciseOptions);
}

}  // namespace qorsim
