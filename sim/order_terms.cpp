#include "order_terms.h"

#include <algorithm>
#include <cmath>

#include "market.h"
#include "session.h"

namespace qorsim {

namespace {

// The commission schedule.
constexpr double StockCommissionPerShare = 0.005;
constexpr double StockCommissionCapRate = 0.01;  // of the trade's value
constexpr double OptionCommissionPerContract = 0.65;
constexpr double MinimumCommission = 1.00;

// The price a market order of these terms would get now.
double MarketPrice(TSession& S, const TTerms& T) {
  const TQuote& Q = S.Market().Quote(T.Symbol);
  return Cents(Buying(T) ? Q.Ask : Q.Bid);
}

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

double CommissionOf(const TTerms& T, double Shares, double Price) {
  if (IsOption(T)) return Cents(std::max(MinimumCommission, OptionCommissionPerContract * Shares));
  const double Value = Shares * Price * MultiplierOf(T);
  const double PerShare = std::max(MinimumCommission, StockCommissionPerShare * Shares);
  return Cents(std::max(0.01, std::min(PerShare, StockCommissionCapRate * Value)));
}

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

}  // namespace qorsim
