#include "universe.h"

#include <cstdio>
#include <ctime>
#include <map>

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

constexpr const char* OptionExpiries[] = {"20270115", "20270618", "20271217"};
constexpr double OptionStrikes[] = {120, 130, 140, 150, 160};

struct TFuture {
  const char* LastTradeDate;
  const char* LocalSymbol;
};

constexpr TFuture Futures[] = {{"20270319", "ESH7"}, {"20270618", "ESM7"}};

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
  char Text[32];
  std::snprintf(Text, sizeof Text, "%-6s%s%c%08lld", Root.c_str(), Expiry.substr(2).c_str(), Right,
                static_cast<long long>(Strike * 1000 + 0.5));
  return Text;
}

std::vector<TInstrument> Build() {
  std::vector<TInstrument> All;
  for (const TStock& S : Stocks) {
    TInstrument I;
    I.Symbol = S.Symbol;
    I.SecType = "STK";
    I.Exchange = "SMART";
    I.PrimaryExchange = S.Primary;
    I.Currency = S.Currency;
    I.LocalSymbol = S.Symbol;
    const bool Nasdaq = I.PrimaryExchange == "NASDAQ";
    I.TradingClass = Nasdaq ? "NMS" : S.Symbol;
    I.LongName = S.LongName;
    I.ValidExchanges = I.Currency == "EUR" ? "SMART,IBIS,FWB,SWB"
                       : Nasdaq            ? "SMART,NASDAQ,ARCA,ISLAND,BATS,IEX"
                                           : "SMART,NYSE,ARCA,ISLAND,BATS,IEX";
    I.OrderTypes = StockOrderTypes;
    I.Industry = S.Industry;
    I.Category = S.Category;
    I.SubCategory = S.SubCategory;
    I.TimeZone = I.Currency == "EUR" ? "MET" : "US/Eastern";
    I.Isin = S.Isin;
    All.push_back(I);
  }

  TInstrument Index;
  Index.Symbol = "ES";
  Index.SecType = "IND";
  Index.Exchange = "CME";
  Index.Currency = "USD";
  Index.LocalSymbol = "ES";
  Index.TradingClass = "ES";
  Index.LongName = "E-mini S&P 500";
  Index.ValidExchanges = "CME";
  Index.AggGroup = 2;
  Index.TimeZone = "US/Central";
  Index.ConId = IdOf(Index);
  All.push_back(Index);
  for (const TFuture& F : Futures) {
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

  const TInstrument Ibm = All.front();
  for (const char* Expiry : OptionExpiries)
    for (const double Strike : OptionStrikes)
      for (const char Right : {'C', 'P'}) {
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

  for (TInstrument& I : All) I.ConId = IdOf(I);
  std::map<std::string, int64_t> StockIds;
  for (const TInstrument& I : All)
    if (I.SecType == "STK") StockIds[I.Symbol] = I.ConId;
  for (TInstrument& I : All)
    if (I.SecType == "OPT") I.UnderConId = StockIds.at(I.UnderSymbol);
  return All;
}

}  // namespace

const std::vector<TInstrument>& Universe() {
  static const std::vector<TInstrument> All = Build();
  return All;
}

const TInstrument* InstrumentById(int64_t ConId) {
  for (const TInstrument& I : Universe())
    if (I.ConId == ConId) return &I;
  return nullptr;
}

const std::vector<TIncrement>* MarketRule(int32_t RuleId) {
  static const std::map<int32_t, std::vector<TIncrement>> Rules = {
      {RuleCents, {{0, 0.01}}},
      {RuleOptions, {{0, 0.01}, {3, 0.05}}},
      {RuleQuarterPoints, {{0, 0.25}}},
      {RuleBonds, {{0, 0.001}}},
  };
  const auto It = Rules.find(RuleId);
  return It == Rules.end() ? nullptr : &It->second;
}

std::string ClientRight(const std::string& Right) {
  const std::string Text = Upper(Right);
  if (Text == "C" || Text == "CALL") return "CALL";
  if (Text == "P" || Text == "PUT") return "PUT";
  return Right;
}

std::string TradingHours(const TInstrument& I, bool Liquid) {
  const bool Futures = I.SecType == "FUT" || I.SecType == "IND";
  const char* Open = Liquid ? (Futures ? "0830" : "0930") : (Futures ? "0000" : "0400");
  const char* Close = Liquid ? (Futures ? "1500" : "1600") : (Futures ? "1600" : "2000");
  std::string Hours;
  const std::time_t Now = std::time(nullptr);
  for (int Day = 0; Day < 2; ++Day) {
    const std::time_t When = Now + Day * 86400;
    std::tm Utc{};
    gmtime_r(&When, &Utc);
    char Date[16];
    std::strftime(Date, sizeof Date, "%Y%m%d", &Utc);
    if (!Hours.empty()) Hours += ';';
    Hours.append(Date).append(":").append(Open).append("-").append(Date).append(":").append(Close);
  }
  return Hours;
}

}  // namespace qorsim
