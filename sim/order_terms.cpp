/*
 * Decides whether an order fills at a quote, what it costs and what it would do to the account.
 * CheckWhatIf brings the rest together: StopReached feeds FillPrice, whose result prices the
 * margin and commission. Nothing here changes the book or the order.
 */
#include "order_terms.h"

#include <algorithm>
#include <cmath>

#include "market.h"

namespace qorsim {

namespace {

// The commission schedule.
constexpr double StockCommissionPerShare = 0.005;
constexpr double StockCommissionCapRate = 0.01;  // of the trade's value
constexpr double OptionCommissionPerContract = 0.65;
constexpr double MinimumCommission = 1.00;

int64_t InCents(double Price) { return std::llround(Price * 100); }

}  // namespace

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

// Unset means no fill at this quote. Fills happen at the market, not the limit: a buy limited to
// 10.05 with an ask of 10.02 pays 10.02.
double FillPrice(const TTerms& T, const TQuote& Q, bool Triggered) {
  const bool Buy = Buying(T);
  const double Market = Cents(Buy ? Q.Ask : Q.Bid);
  const bool Stop = T.OrderType == "STP" || T.OrderType == "STP LMT";
  if (Stop && !Triggered) return Unset;
  if (T.OrderType == "MKT" || T.OrderType == "STP") return Market;
  if (!(T.LimitPrice > 0 && T.LimitPrice < UnsetFrom)) return Unset;
  // Whole cents compared, so that rounding noise of the walk cannot decide.
  const int64_t Limit = InCents(T.LimitPrice);
  return (Buy ? InCents(Market) <= Limit : InCents(Market) >= Limit) ? Market : Unset;
}

bool StopReached(const TTerms& T, const TQuote& Q) {
  // An unset price must stop here, being too large to convert to whole cents.
  if (!(T.AuxPrice > 0 && T.AuxPrice < UnsetFrom)) return false;
  const int64_t Last = InCents(Q.Last);
  const int64_t Trigger = InCents(T.AuxPrice);
  return Buying(T) ? Last >= Trigger : Last <= Trigger;
}

double CommissionOf(const TTerms& T, double Shares, double Price) {
  if (IsOption(T)) return Cents(std::max(MinimumCommission, OptionCommissionPerContract * Shares));
  const double Value = Shares * Price * MultiplierOf(T);
  const double PerShare = std::max(MinimumCommission, StockCommissionPerShare * Shares);
  // The cap beats the minimum: 10 shares at 5.00 cost 0.50, not 1.00. One cent is the floor.
  return Cents(std::max(0.01, std::min(PerShare, StockCommissionCapRate * Value)));
}

TWhatIf CheckWhatIf(const TOrderBook& Book, const TTerms& T, const TQuote& Q) {
  TWhatIf W;
  for (const auto& Entry : Book.Positions) {
    const double Value = std::fabs(Entry.second.Quantity * Entry.second.AverageCost);
    W.InitBefore += InitialMarginRate * Value;
    W.MaintBefore += MaintenanceMarginRate * Value;
  }
  double Realized = 0;
  // A realized result is added as it stands; a fill without one only takes off its commission.
  for (const TFill& Fill : Book.Fills)
    if (Fill.Realized < UnsetFrom)
      Realized += Fill.Realized;
    else
      Realized -= Fill.Commission;
  W.EquityBefore = AccountEquity + Realized;
  const bool Stop = T.OrderType == "STP" || T.OrderType == "STP LMT";
  const double Fill = FillPrice(T, Q, Stop && StopReached(T, Q));
  const bool Priced = T.LimitPrice < UnsetFrom && T.LimitPrice > 0;
  // An order that would not fill now is valued at its limit, or at the market if it has none.
  const double Price = Fill < UnsetFrom ? Fill
                       : Priced         ? T.LimitPrice
                                        : Cents(Buying(T) ? Q.Ask : Q.Bid);
  const double Value = std::fabs(T.Quantity * Price * MultiplierOf(T));
  W.InitChange = InitialMarginRate * Value;
  W.MaintChange = MaintenanceMarginRate * Value;
  W.Commission = CommissionOf(T, T.Quantity, Price);
  W.EquityChange = -W.Commission;
  return W;
}

}  // namespace qorsim
