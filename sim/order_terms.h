// What orders here are worth and how they read: the server versions that
// change the order messages, the status texts of an order's phases, the
// commission schedule and the what-if figures.
#pragma once

#include <cstdint>
#include <string_view>

#include "market.h"
#include "order_book.h"

namespace qorsim {

class TSession;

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

std::string_view StatusText(TPhase Phase);
// The price an order of these terms fills at against the quote now, or
// Unset when it does not fill: market orders and triggered stops at the ask
// when buying and the bid when selling, and limit orders (triggered stop
// limits too) at the same price once it is at or within their limit, so
// never worse than the limit. Every fill and what-if price comes from here.
double FillPrice(const TTerms& T, const TQuote& Q, bool Triggered);
// Whether the last trade has reached a stop order's stop price.
bool StopReached(const TTerms& T, const TQuote& Q);
// Per share for stocks with a minimum and a cap, per contract for options.
double CommissionOf(const TTerms& T, double Shares, double Price);
// Figures of the order as it would fill against Q: at the market when it
// is marketable, at its limit when it would rest (a stop not reached yet
// rests).
TWhatIf CheckWhatIf(const TOrderBook& Book, const TTerms& T, const TQuote& Q);

}  // namespace qorsim
