// The instruments the simulator knows: a few stocks, an index with its
// futures, an option chain and a bond. Contract details, symbol search,
// option parameters, the scanner and the news all draw from this one table,
// and its contract ids are the ones the order book gives the same contracts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorsim {

// Market rules: minimum price increments by price level.
constexpr int32_t RuleCents = 26;
constexpr int32_t RuleOptions = 32;
constexpr int32_t RuleQuarterPoints = 67;
constexpr int32_t RuleBonds = 635;

struct TIncrement {
  double LowEdge = 0;
  double Increment = 0;
};

struct TInstrument {
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string LastTradeDate;  // yyyymmdd; a bond's maturity
  std::string ContractMonth;  // yyyymm
  double Strike = 0;
  std::string Right;  // "C", "P" or empty, as contract details carry it
  std::string Multiplier;
  std::string Exchange;  // SMART, or the one exchange it trades on
  std::string PrimaryExchange;
  std::string Currency;
  std::string LocalSymbol;
  std::string TradingClass;
  std::string LongName;
  double MinTick = 0.01;
  std::string ValidExchanges;  // comma separated
  std::string OrderTypes;
  int32_t MarketRule = RuleCents;  // the same on every valid exchange
  int32_t AggGroup = 1;
  int64_t UnderConId = 0;
  std::string UnderSymbol;
  std::string UnderSecType;
  std::string Industry;
  std::string Category;
  std::string SubCategory;
  std::string TimeZone;
  std::string Isin;
  std::string IssuerId;
  // Bonds only.
  std::string Cusip;
  double Coupon = 0;
  std::string IssueDate;
  std::string Ratings;
  std::string BondType;
  std::string CouponType;
  bool Callable = false;
  std::string DescAppend;
  std::string NextOptionDate;
  std::string NextOptionType;
};

// Every instrument, underlyings before their derivatives.
const std::vector<TInstrument>& Universe();
const TInstrument* InstrumentById(int64_t ConId);
// The increments of a market rule, or nothing for a rule not known.
const std::vector<TIncrement>* MarketRule(int32_t RuleId);
// "CALL" or "PUT" for any spelling of a right, as the client writes it.
std::string ClientRight(const std::string& Right);
// "yyyymmdd:0930-yyyymmdd:1600;..." for today and the next days, in the
// instrument's own hours.
std::string TradingHours(const TInstrument& I, bool Liquid);

}  // namespace qorsim
