/*
 * Builds the table of instruments the simulator offers and answers lookups against it. Build turns
 * the constant tables at the top into rows, in the order stocks, ES index and futures, SPX,
 * options, bond, currency pairs and coins, and gives out the ids last. Universe keeps one finished
 * table per seed behind a mutex. The lookups scan that table from the front and hand out pointers
 * into it, so when a contract fits several rows the table order decides. Matches holds the rules
 * for whether a contract fits a row.
 */
#include "universe.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "market.h"
#include "order_book.h"
#include "text.h"

namespace qorsim {

namespace {

constexpr const char* StockOrderTypes =
    "ACTIVETIM,AD,ADJUST,ALERT,ALGO,ALLOC,AVGCOST,BASKET,COND,CONDORDER,DAY,DEACT,DEACTDIS,"
    "DIS,GAT,GTC,GTD,GTT,HID,IOC,LIT,LMT,MIT,MKT,MTL,NGCOMB,NONALGO,OCA,PEGBENCH,REL,RELPCTOFS,"
    "SCALE,SCALERST,SNAPMID,SNAPMKT,SNAPREL,STP,STPLMT,TRAIL,TRAILLIT,TRAILLMT,TRAILMIT,WHATIF";
constexpr const char* DerivativeOrderTypes =
    "ACTIVETIM,AD,ADJUST,ALERT,ALLOC,AVGCOST,BASKET,COND,CONDORDER,DAY,DEACT,DEACTDIS,GAT,GTC,"
    "GTD,GTT,IOC,LIT,LMT,MIT,MKT,MTL,NGCOMB,OCA,REL,SCALE,STP,STPLMT,TRAIL,TRAILLIT,TRAILLMT,"
    "WHATIF";
constexpr const char* BondOrderTypes = "AD,ALERT,ALLOC,DAY,GAT,GTC,GTD,IOC,LMT,MKT,OCA,WHATIF";

struct TStock {
  const char* Symbol;
  const char* Primary;
  const char* Currency;
  const char* LongName;
  const char* Industry;
  const char* Category;
  const char* SubCategory;
  const char* Isin;
};

// IBM has to stay the first row: Build takes the front of the table as the underlying of the
// option chain. Symbols must also be unique, since Build finds a stock's id by symbol alone.
constexpr TStock Stocks[] = {
    {"IBM", "NYSE", "USD", "INTL BUSINESS MACHINES CORP", "Technology", "Computers",
     "Computer Services", "US4592001014"},
    {"AAPL", "NASDAQ", "USD", "APPLE INC", "Technology", "Computers", "Computers", "US0378331005"},
    {"MSFT", "NASDAQ", "USD", "MICROSOFT CORP", "Technology", "Software", "Applications Software",
     "US5949181045"},
    {"SPY", "ARCA", "USD", "SPDR S&P 500 ETF TRUST", "Funds", "Equity Fund",
     "Growth&Income-Large Cap", "US78462F1030"},
    {"SAP", "IBIS", "EUR", "SAP SE", "Technology", "Software", "Enterprise Software",
     "DE0007164600"},
};

// With two strikes either side of the middle and both rights, these make 3 x 5 x 2 = 30 options.
constexpr const char* OptionExpiries[] = {"20270115", "20270618", "20271217"};
// Strikes either side of the one nearest the underlying's price.
constexpr int StrikesEachSide = 2;

// Strikes are further apart the higher the price, as listed options are.
double StrikeStep(double Price) {
  // Each bound belongs to the band above it: a price of exactly 25 gives steps of 2.5, and 100
  // gives steps of 5.
  if (Price < 25) return 1;
  if (Price < 100) return 2.5;
  if (Price < 250) return 5;
  if (Price < 1000) return 10;
  return 25;
}

struct TPair {
  const char* Base;
  const char* Quote;
  const char* LongName;
};

constexpr TPair CurrencyPairs[] = {
    {"EUR", "USD", "European Monetary Union Euro"},
    {"GBP", "USD", "British pound"},
    {"USD", "JPY", "US dollar"},
    {"USD", "CHF", "US dollar"},
    {"AUD", "USD", "Australian dollar"},
    {"EUR", "GBP", "European Monetary Union Euro"},
};

constexpr TPair Coins[] = {
    {"BTC", "USD", "Bitcoin"},
    {"ETH", "USD", "Ethereum"},
};

struct TFuture {
  std::string LastTradeDate;
  std::string LocalSymbol;
};

// The listed ES contracts: the quarterly ones from this month on for five
// quarters, so the front month a client works out on any day is listed,
// and ESH7 and ESM7, which tests name. Each trades until the third Friday
// of its month.
std::vector<TFuture> ListedFutures() {
  using namespace std::chrono;
  // Indexed by month less one: March gives H, June M, September U and December Z.
  constexpr char MonthCodes[] = "FGHJKMNQUVXZ";
  std::vector<TFuture> Listed{{"20270319", "ESH7"}, {"20270618", "ESM7"}};
  const year_month_day Today{floor<days>(system_clock::now())};
  year_month Month = Today.year() / Today.month();
  // Added counts quarterly months only, while Month moves on at every pass, also after the
  // continue. Started in November, the loop takes December, March, June, September and December.
  for (int Added = 0; Added < 5; Month += months(1)) {
    if (static_cast<unsigned>(Month.month()) % 3 != 0) continue;
    ++Added;
    const year_month_day Expiry{Month.year() / Month.month() / Friday[3]};
    char Date[16];
    std::snprintf(Date, sizeof Date, "%04d%02u%02u", static_cast<int>(Expiry.year()),
                  static_cast<unsigned>(Expiry.month()), static_cast<unsigned>(Expiry.day()));
    const int Year = static_cast<int>(Month.year());
    std::string Local = "ES";
    Local += MonthCodes[static_cast<unsigned>(Month.month()) - 1];
    // Only the last digit of the year goes in, so March 2027 becomes ESH7.
    Local += static_cast<char>('0' + Year % 10);
    bool Known = false;
    // Once the five quarters reach one of the two fixed contracts it is not listed twice. It still
    // counts towards the five, so the list holds five to seven rows.
    for (const TFuture& Each : Listed) Known = Known || Each.LocalSymbol == Local;
    if (!Known) Listed.push_back({Date, Local});
  }
  return Listed;
}

// Only these six fields enter the id. Two rows that differ just in exchange, local symbol or
// trading class would ask for the same one.
int64_t IdOf(const TInstrument& I) {
  // The client writes a right as CALL or PUT and an order's expiry as the
  // last trade date, so an order for the same contract gets the same id.
  return ContractIdOf(I.Symbol, I.SecType, I.LastTradeDate, I.Strike, ClientRight(I.Right),
                      I.Currency);
}

// "IBM   270115C00150000": the root padded to six, the date, the right and
// the strike in thousandths.
std::string OptionLocalSymbol(const std::string& Root, const std::string& Expiry, char Right,
                              double Strike) {
  // Six characters of root, six of date, one of right and eight of strike make 21, which fits. The
  // half added before the cast rounds a product that falls just under a whole number: 152.5
  // becomes 152500 and prints as 00152500. The expiry needs its century, as the first two
  // characters are cut off.
  char Text[32];
  std::snprintf(Text, sizeof Text, "%-6s%s%c%08lld", Root.c_str(), Expiry.substr(2).c_str(), Right,
                static_cast<long long>(Strike * 1000 + 0.5));
  return Text;
}

// An index of a Chicago exchange, listed there alone.
TInstrument UsIndex(const char* Symbol, const char* Exchange, const char* LongName) {
  TInstrument I;
  I.Symbol = Symbol;
  I.SecType = "IND";
  I.Exchange = Exchange;
  I.Currency = "USD";
  I.LocalSymbol = Symbol;
  I.TradingClass = Symbol;
  I.LongName = LongName;
  I.ValidExchanges = Exchange;
  I.AggGroup = 2;
  I.TimeZone = "US/Central";
  return I;
}

std::vector<TInstrument> Build(uint64_t Seed) {
  std::vector<TInstrument> All;
  for (const TStock& S : Stocks) {
    TInstrument I;
    I.Symbol = S.Symbol;
    I.SecType = "STK";
    I.Exchange = "SMART";
    I.PrimaryExchange = S.Primary;
    I.Currency = S.Currency;
    I.LocalSymbol = S.Symbol;
    // A stock with NASDAQ as its primary exchange has the trading class NMS; the others use their
    // symbol. Matches compares that class, so a request for AAPL with trading class AAPL finds
    // nothing.
    const bool Nasdaq = I.PrimaryExchange == "NASDAQ";
    I.TradingClass = Nasdaq ? "NMS" : S.Symbol;
    I.LongName = S.LongName;
    // The currency is looked at first, then the primary exchange; SPY, listed on ARCA, ends up
    // with the last list. Matches accepts only exchanges named here, besides SMART and the row's
    // own.
    I.ValidExchanges = I.Currency == "EUR" ? "SMART,IBIS,FWB,SWB"
                       : Nasdaq            ? "SMART,NASDAQ,ARCA,ISLAND,BATS,IEX,IBKRATS"
                                           : "SMART,NYSE,ARCA,ISLAND,BATS,IEX,IBKRATS";
    I.OrderTypes = StockOrderTypes;
    I.Industry = S.Industry;
    I.Category = S.Category;
    I.SubCategory = S.SubCategory;
    I.TimeZone = I.Currency == "EUR" ? "MET" : "US/Eastern";
    I.Isin = S.Isin;
    All.push_back(I);
  }

  TInstrument Index = UsIndex("ES", "CME", "E-mini S&P 500");
  // The futures below copy this id as their UnderConId, so it is needed before the pass at the end
  // that numbers every row.
  Index.ConId = IdOf(Index);
  All.push_back(Index);
  for (const TFuture& F : ListedFutures()) {
    // Starting from the index, a future keeps its symbol, exchange, currency, trading class and
    // time zone. The copied ConId is replaced in the last pass.
    TInstrument I = Index;
    I.SecType = "FUT";
    I.LastTradeDate = F.LastTradeDate;
    I.ContractMonth = I.LastTradeDate.substr(0, 6);
    I.Multiplier = "50";
    I.LocalSymbol = F.LocalSymbol;
    I.MinTick = 0.25;
    I.MarketRule = RuleQuarterPoints;
    I.OrderTypes = DerivativeOrderTypes;
    I.UnderConId = Index.ConId;
    I.UnderSymbol = Index.Symbol;
    I.UnderSecType = Index.SecType;
    All.push_back(I);
  }

  All.push_back(UsIndex("SPX", "CBOE", "S&P 500 Stock Index"));

  // A copy, not a reference: the push_back calls below may move the table's storage.
  const TInstrument Ibm = All.front();
  // Centred on the price the underlying's walk opens at.
  const double Price = OpeningPrice(Seed, Ibm.Symbol);
  const double Step = StrikeStep(Price);
  // The price rounded to a whole step, but at least three steps, so the lowest strike is never
  // below one step. A price of 152 has steps of 5 and a middle of 150, giving 140 to 160; a price
  // of 2 is raised to 3, giving 1 to 5. A strike of 0 would read as not given in Matches.
  const double Middle = std::max(Step * (StrikesEachSide + 1), std::round(Price / Step) * Step);
  for (const char* Expiry : OptionExpiries)
    for (int K = -StrikesEachSide; K <= StrikesEachSide; ++K)
      for (const char Right : {'C', 'P'}) {
        const double Strike = Middle + K * Step;
        TInstrument I;
        I.Symbol = Ibm.Symbol;
        I.SecType = "OPT";
        I.LastTradeDate = Expiry;
        I.ContractMonth = I.LastTradeDate.substr(0, 6);
        I.Strike = Strike;
        I.Right = std::string(1, Right);
        I.Multiplier = "100";
        I.Exchange = "SMART";
        I.Currency = Ibm.Currency;
        I.LocalSymbol = OptionLocalSymbol(Ibm.Symbol, Expiry, Right, Strike);
        I.TradingClass = Ibm.Symbol;
        I.LongName = Ibm.LongName;
        I.ValidExchanges = "SMART,AMEX,BOX,CBOE,ISE,PHLX";
        I.OrderTypes = DerivativeOrderTypes;
        I.MarketRule = RuleOptions;
        I.AggGroup = 2;
        I.UnderSymbol = Ibm.Symbol;
        I.UnderSecType = Ibm.SecType;
        I.Industry = Ibm.Industry;
        I.Category = Ibm.Category;
        I.SubCategory = Ibm.SubCategory;
        I.TimeZone = Ibm.TimeZone;
        All.push_back(I);
      }

  // The bond shares its symbol with the IBM stock and has no local symbol, so a request that gives
  // one cannot match it by fields.
  TInstrument Bond;
  Bond.Symbol = "IBM";
  Bond.SecType = "BOND";
  Bond.LastTradeDate = "20300519";
  Bond.Exchange = "SMART";
  Bond.Currency = "USD";
  Bond.TradingClass = "IBCID459200HU8";
  Bond.LongName = "INTL BUSINESS MACHINES CORP";
  Bond.MinTick = 0.001;
  Bond.ValidExchanges = "SMART,IBCALC";
  Bond.OrderTypes = BondOrderTypes;
  Bond.MarketRule = RuleBonds;
  Bond.AggGroup = 3;
  Bond.TimeZone = "US/Eastern";
  Bond.Isin = "US459200HU86";
  Bond.IssuerId = "e1348451";
  Bond.Cusip = "459200HU8";
  Bond.Coupon = 3.45;
  Bond.IssueDate = "20200519";
  Bond.Ratings = "A3";
  Bond.BondType = "CORP";
  Bond.CouponType = "FIXED";
  Bond.Callable = true;
  Bond.DescAppend = "IBM 3.45 05/19/30";
  Bond.NextOptionDate = "20300219";
  Bond.NextOptionType = "Call";
  All.push_back(Bond);

  // The base is the symbol and the quote the currency. EUR and USD each open two pairs, so a
  // request without a currency gets the earlier one, such as EUR.USD.
  for (const TPair& P : CurrencyPairs) {
    TInstrument I;
    I.Symbol = P.Base;
    I.SecType = "CASH";
    I.Exchange = "IDEALPRO";
    I.Currency = P.Quote;
    I.LocalSymbol = std::string(P.Base) + "." + P.Quote;
    I.TradingClass = I.LocalSymbol;
    I.LongName = P.LongName;
    I.MinTick = 0.00005;
    I.ValidExchanges = "IDEALPRO";
    I.OrderTypes = "ALERT,DAY,GTC,IOC,LMT,MKT,STP,STPLMT,WHATIF";
    I.MarketRule = RuleForex;
    I.AggGroup = 4;
    I.TimeZone = "US/Eastern";
    All.push_back(I);
  }
  for (const TPair& P : Coins) {
    TInstrument I;
    I.Symbol = P.Base;
    I.SecType = "CRYPTO";
    I.Exchange = "PAXOS";
    I.Currency = P.Quote;
    I.LocalSymbol = std::string(P.Base) + "." + P.Quote;
    I.TradingClass = P.Base;
    I.LongName = P.LongName;
    I.ValidExchanges = "PAXOS";
    I.OrderTypes = "IOC,LMT,MKT,MINUTES,WHATIF";
    I.AggGroup = 5;
    I.TimeZone = "US/Eastern";
    All.push_back(I);
  }

  // Numbered only now, when the fields that make up an id are final.
  for (TInstrument& I : All) I.ConId = IdOf(I);
  std::map<std::string, int64_t> StockIds;
  for (const TInstrument& I : All)
    if (I.SecType == "STK") StockIds[I.Symbol] = I.ConId;
  // A second pass, because the stocks have their ids only after the first. The map takes stocks
  // alone, as the bond carries the symbol IBM too; at() throws if an option names a stock that is
  // not there.
  for (TInstrument& I : All)
    if (I.SecType == "OPT") I.UnderConId = StockIds.at(I.UnderSymbol);
  return All;
}

}  // namespace

const std::vector<TInstrument>& Universe(uint64_t Seed) {
  // One table per seed, built once and never changed: sessions on other
  // threads keep references into it.
  static std::mutex Lock;
  // Entries are never removed and each table sits in its own allocation, so adding a seed moves
  // none of the others.
  static std::map<uint64_t, std::unique_ptr<const std::vector<TInstrument>>> Tables;
  std::lock_guard<std::mutex> Guard(Lock);
  auto& Table = Tables[Seed];
  // Built with the lock held, so a second thread asking for the same seed waits and then finds it.
  // Build must not call Universe, as the mutex is not recursive. If Build throws, the entry stays
  // null and the next call tries again.
  if (!Table) Table = std::make_unique<const std::vector<TInstrument>>(Build(Seed));
  return *Table;
}

const TInstrument* InstrumentById(uint64_t Seed, int64_t ConId) {
  for (const TInstrument& I : Universe(Seed))
    if (I.ConId == ConId) return &I;
  return nullptr;
}

namespace {

// The exchanges an instrument trades on, as it lists them.
bool Listed(const TInstrument& I, const std::string& Exchange) {
  // Compares whole names, so BAT does not find BATS. In "SMART,IBIS" the pieces start at 0 and 6;
  // the next start, 11, lies past the size of 10 and ends the loop.
  for (size_t Start = 0; Start <= I.ValidExchanges.size();) {
    size_t End = I.ValidExchanges.find(',', Start);
    if (End == std::string::npos) End = I.ValidExchanges.size();
    if (SameText(I.ValidExchanges.substr(Start, End - Start), Exchange)) return true;
    Start = End + 1;
  }
  return false;
}

}  // namespace

bool Matches(const TInstrument& I, const TContract& C) {
  // A contract id settles the matter alone: the other fields are not looked at, even where they
  // disagree.
  if (C.ConId > 0) return I.ConId == C.ConId;
  // A security id comes next and is just as final; a type other than ISIN or CUSIP matches
  // nothing.
  if (!C.SecId.empty()) {
    const std::string Type = Upper(C.SecIdType);
    if (Type == "ISIN") return !I.Isin.empty() && SameText(I.Isin, C.SecId);
    if (Type == "CUSIP") return !I.Cusip.empty() && SameText(I.Cusip, C.SecId);
    return false;
  }
  // Empty fields match anything, so without this a blank contract would match the whole table.
  if (C.Symbol.empty() && C.LocalSymbol.empty()) return false;
  const auto Differs = [](const std::string& Asked, const std::string& Has) {
    return !Asked.empty() && !SameText(Asked, Has);
  };
  if (Differs(C.Symbol, I.Symbol) || Differs(C.SecType, I.SecType) ||
      Differs(C.Currency, I.Currency) || Differs(C.LocalSymbol, I.LocalSymbol) ||
      Differs(C.TradingClass, I.TradingClass) ||
      // A multiplier of 0, as clients send for "none", asks for none.
      (C.Multiplier != "0" && Differs(C.Multiplier, I.Multiplier)))
    return false;
  // A contract month matches every expiry within it.
  if (!C.Expiry.empty() && I.LastTradeDate.rfind(C.Expiry, 0) != 0) return false;
  // Zero and values from UnsetFrom up mean no strike was given. Comparing at two decimals lets
  // 150.001 match 150.
  if (C.Strike > 0 && C.Strike < UnsetFrom && Fixed2(C.Strike) != Fixed2(I.Strike)) return false;
  // Both sides go through ClientRight, so the table's C matches "C", "call" or "CALL".
  if (!C.Right.empty() && ClientRight(C.Right) != ClientRight(I.Right)) return false;
  // SMART is accepted for every instrument, also for those that do not list it, such as the
  // currency pairs.
  if (!C.Exchange.empty() && !SameText(C.Exchange, "SMART") && !SameText(C.Exchange, I.Exchange) &&
      !Listed(I, C.Exchange))
    return false;
  // A primary exchange only tells listings of one symbol apart, and each
  // symbol here has one: clients send SMART, ISLAND or a default there for
  // any stock.
  return true;
}

std::vector<const TInstrument*> FindInstruments(uint64_t Seed, const TContract& C) {
  std::vector<const TInstrument*> Found;
  for (const TInstrument& I : Universe(Seed))
    if (Matches(I, C)) Found.push_back(&I);
  return Found;
}

const TInstrument* FindInstrument(uint64_t Seed, const TContract& C) {
  // Handled before Matches, since no row has the type BAG. One unknown leg makes the whole combo
  // unknown, and a combo without legs gives nothing.
  if (SameText(C.SecType, "BAG")) {
    const TInstrument* First = nullptr;
    for (const int64_t Leg : C.LegIds) {
      const TInstrument* I = InstrumentById(Seed, Leg);
      if (!I) return nullptr;
      if (!First) First = I;
    }
    return First;
  }
  // The first match wins: IBM without a type gives the stock, ahead of its options and bond, and
  // ES gives the index, not a future.
  for (const TInstrument& I : Universe(Seed))
    if (Matches(I, C)) return &I;
  return nullptr;
}

const std::vector<TIncrement>* MarketRule(int32_t RuleId) {
  // Built once and constant, so the pointers handed out stay valid. The options rule has two
  // levels: 0.01 from 0 and 0.05 from 3.
  static const std::map<int32_t, std::vector<TIncrement>> Rules = {
      {RuleCents, {{0, 0.01}}},         {RuleOptions, {{0, 0.01}, {3, 0.05}}},
      {RuleQuarterPoints, {{0, 0.25}}}, {RuleBonds, {{0, 0.001}}},
      {RuleForex, {{0, 0.00005}}},
  };
  const auto It = Rules.find(RuleId);
  return It == Rules.end() ? nullptr : &It->second;
}

std::string ClientRight(const std::string& Right) {
  const std::string Text = Upper(Right);
  if (Text == "C" || Text == "CALL") return "CALL";
  if (Text == "P" || Text == "PUT") return "PUT";
  // Other text, the empty right of a stock included, comes back as it was given.
  return Right;
}

std::string TradingHours(const TInstrument& I, bool Liquid) {
  // Indexes keep the hours of futures; bonds, currency pairs and crypto fall in with the stocks.
  const bool Futures = I.SecType == "FUT" || I.SecType == "IND";
  const char* Open = Liquid ? (Futures ? "0830" : "0930") : (Futures ? "0000" : "0400");
  const char* Close = Liquid ? (Futures ? "1500" : "1600") : (Futures ? "1600" : "2000");
  std::string Hours;
  const std::time_t Now = std::time(nullptr);
  for (int Day = 0; Day < 2; ++Day) {
    const std::time_t When = Now + Day * 86400;
    std::tm Utc{};
    // The reentrant form fills the caller's own struct, so concurrent calls do not share a buffer.
    // UTC has no clock changes, so adding 86400 seconds lands on the next date.
    gmtime_r(&When, &Utc);
    char Date[16];
    std::strftime(Date, sizeof Date, "%Y%m%d", &Utc);
    if (!Hours.empty()) Hours += ';';
    Hours.append(Date).append(":").append(Open).append("-").append(Date).append(":").append(Close);
  }
  return Hours;
}

}  // namespace qorsim
