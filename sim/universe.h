// The instruments the simulator knows: a few stocks, indexes, futures, an
// option chain, a bond, currency pairs and crypto. Every request that names
// an instrument finds it here through FindInstrument, so an instrument is
// known, or not, alike for quotes, orders, history and reference data; its
// contract ids are the ones the order book gives the same contracts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorsim {

// What the workstation answers a request for an instrument it does not know.
constexpr int32_t ErrorNoSecurityDefinition = 200;
constexpr std::string_view NoSecurityDefinition =
    "No security definition has been found for the request";

// Market rules: minimum price increments by price level.
constexpr int32_t RuleCents = 26;
constexpr int32_t RuleOptions = 32;
constexpr int32_t RuleQuarterPoints = 67;
constexpr int32_t RuleBonds = 635;
constexpr int32_t RuleForex = 239;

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

// A contract as the requests carry it; empty fields match anything.
struct TContract {
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string Expiry;
  double Strike = 0;
  std::string Right;
  std::string Multiplier;
  std::string Exchange;
  std::string PrimaryExchange;
  std::string Currency;
  std::string LocalSymbol;
  std::string TradingClass;
  std::string SecIdType;
  std::string SecId;
  std::vector<int64_t> LegIds;  // of a combo (BAG)
};

// Every instrument, underlyings before their derivatives. Option chains are
// centred on the opening price of their underlying's walk, so the table
// depends on the seed.
const std::vector<TInstrument>& Universe(uint64_t Seed);
const TInstrument* InstrumentById(uint64_t Seed, int64_t ConId);
// Whether the contract names the instrument (never for a combo).
bool Matches(const TInstrument& I, const TContract& C);
// Every instrument the contract names, in table order.
std::vector<const TInstrument*> FindInstruments(uint64_t Seed, const TContract& C);
// The instrument a request names, the first in table order, or nothing when
// it names none. A combo is known when each of its legs is, and stands for
// its first leg.
const TInstrument* FindInstrument(uint64_t Seed, const TContract& C);
// The increments of a market rule, or nothing for a rule not known.
const std::vector<TIncrement>* MarketRule(int32_t RuleId);
// "CALL" or "PUT" for any spelling of a right, as the client writes it.
std::string ClientRight(const std::string& Right);
// "yyyymmdd:0930-yyyymmdd:1600;..." for today and the next days, in the
// instrument's own hours.
std::string TradingHours(const TInstrument& I, bool Liquid);

}  // namespace qorsim
