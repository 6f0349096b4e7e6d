// Historical and real-time data requests: bars and their live updates,
// five-second real-time bars, historical ticks, head timestamps, histograms
// and trading schedules. Prices come from the connection's walk of the
// symbol: the latest bar closes at the current quote and earlier bars walk
// back from it, each drawn from a generator seeded by the seed, the symbol
// and the bar's time, so one seed gives the same history on every run.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fields.h"
#include "session.h"
#include "text.h"
#include "universe.h"

namespace qorsim {

namespace {

// Requests of this family.
constexpr int32_t ReqHistoricalData = 20;
constexpr int32_t ReqCancelHistoricalData = 25;
constexpr int32_t ReqRealTimeBars = 50;
constexpr int32_t ReqCancelRealTimeBars = 51;
constexpr int32_t ReqHeadTimestamp = 87;
constexpr int32_t ReqHistogram = 88;
constexpr int32_t ReqCancelHistogram = 89;
constexpr int32_t ReqCancelHeadTimestamp = 90;
constexpr int32_t ReqHistoricalTicks = 96;

// Answers.
constexpr int32_t MsgHistoricalData = 17;
constexpr int32_t MsgRealTimeBar = 50;
constexpr int32_t MsgHeadTimestamp = 88;
constexpr int32_t MsgHistogram = 89;
constexpr int32_t MsgHistoricalDataUpdate = 90;
constexpr int32_t MsgTicksMidpoint = 96;
constexpr int32_t MsgTicksBidAsk = 97;
constexpr int32_t MsgTicksLast = 98;
constexpr int32_t MsgHistoricalSchedule = 106;
constexpr int32_t MsgHistoricalDataEnd = 108;

constexpr int32_t HistoricalDataVersion = 3;
constexpr int32_t RealTimeBarVersion = 3;

constexpr int32_t ErrorHistoricalService = 162;
constexpr int32_t ErrorValidating = 321;
constexpr int32_t ErrorDuplicateId = 322;

// Server versions that change what the requests and answers carry.
constexpr int32_t SvTradingClass = 68;
constexpr int32_t SvChartOptions = 70;
constexpr int32_t SvKeepUpToDate = 124;  // also: 17 loses its version and has-gaps
constexpr int32_t SvHistoricalTicks = 130;
constexpr int32_t SvStartEndMessage = 196;

constexpr int64_t MaxBars = 10000;
constexpr int64_t MaxTicks = 1000;
constexpr int64_t Day = 86400;
// Live streams run on simulated time: each update step is one second of
// market, so a five-second bar fills in five steps (1.25 s at speed 1).
constexpr int64_t StepSeconds = 1;
constexpr int64_t RealTimeBarSeconds = 5;
// A bar that keeps up to date is revised every other step.
constexpr int64_t UpdateEverySteps = 2;
constexpr double Tick = 0.01;
// How far a bid/ask bar reaches past the trades: below the bids, above the asks.
constexpr double HalfSpread = 0.01;
constexpr std::string_view ServiceError = "Historical Market Data Service error message:";

int64_t UnixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// ---------------------------------------------------------------- time

std::tm Utc(int64_t Time) {
  const std::time_t T = static_cast<std::time_t>(Time);
  std::tm Parts{};
  gmtime_r(&T, &Parts);
  return Parts;
}

int64_t FromUtc(int Year, int Month, int DayOfMonth, int Seconds = 0) {
  std::tm Parts{};
  Parts.tm_year = Year - 1900;
  Parts.tm_mon = Month - 1;  // timegm carries months past December into the next year
  Parts.tm_mday = DayOfMonth;
  return static_cast<int64_t>(timegm(&Parts)) + Seconds;
}

int64_t FloorDiv(int64_t A, int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }

bool Weekday(int64_t DayStart) {
  const int64_t Days = FloorDiv(DayStart, Day);
  const int64_t DayOfWeek = (Days + 3) % 7;  // 1 January 1970 was a Thursday; Monday is 0
  return DayOfWeek < 5;
}

std::string Formatted(int64_t Time, const char* Format) {
  const std::tm Parts = Utc(Time);
  char Text[32];
  std::strftime(Text, sizeof Text, Format, &Parts);
  return Text;
}

// Hours east of UTC of the zones the instruments and clients name, at
// their winter offsets; empty is UTC.
std::optional<int> ZoneOffsetHours(const std::string& Zone) {
  static const std::pair<std::string_view, int> Zones[] = {{"", 0},
                                                           {"UTC", 0},
                                                           {"GMT", 0},
                                                           {"US/Eastern", -5},
                                                           {"EST", -5},
                                                           {"EST5EDT", -5},
                                                           {"America/New_York", -5},
                                                           {"US/Central", -6},
                                                           {"CST", -6},
                                                           {"America/Chicago", -6},
                                                           {"MET", 1},
                                                           {"CET", 1},
                                                           {"Europe/Berlin", 1}};
  for (const auto& Entry : Zones)
    if (SameText(std::string(Entry.first), Zone)) return Entry.second;
  return std::nullopt;
}

// "20261214 14:30:00", "20261214 14:30:00 UTC", "20261214-14:30:00" or
// "20261214", in UTC unless a zone follows.
std::optional<int64_t> ParseTime(const std::string& Text) {
  int Year = 0;
  int Month = 0;
  int DayOfMonth = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  char Separator = 0;
  int Used = 0;
  if (Text.size() < 8 ||
      std::sscanf(Text.c_str(), "%4d%2d%2d%n", &Year, &Month, &DayOfMonth, &Used) != 3 || Used != 8)
    return std::nullopt;
  std::string Zone;
  if (Text.size() > 8) {
    if (std::sscanf(Text.c_str() + 8, "%c%2d:%2d:%2d%n", &Separator, &Hour, &Minute, &Second,
                    &Used) != 4 ||
        (Separator != ' ' && Separator != '-'))
      return std::nullopt;
    Zone = Text.substr(8 + static_cast<size_t>(Used));
    if (!Zone.empty() && Zone.front() == ' ') Zone.erase(0, 1);
  }
  if (Month < 1 || Month > 12 || DayOfMonth < 1 || DayOfMonth > 31 || Hour > 23 || Minute > 59 ||
      Second > 59)
    return std::nullopt;
  const std::optional<int> Offset = ZoneOffsetHours(Zone);
  if (!Offset) return std::nullopt;
  return FromUtc(Year, Month, DayOfMonth, Hour * 3600 + Minute * 60 + Second) - *Offset * 3600;
}

// ---------------------------------------------------------------- instruments

// Where the instrument trades: regular and extended hours as seconds from
// the UTC midnight of the trading day (the extended close of a New York
// stock falls after midnight).
struct THours {
  int64_t Open = 0;
  int64_t Close = 0;
};

int ZoneOffsetHours(const TInstrument& I) { return ZoneOffsetHours(I.TimeZone).value_or(-5); }

// Local hours, the same that contract details give.
THours LocalHours(const TInstrument& I, bool Regular) {
  const bool Futures = I.SecType == "FUT" || I.SecType == "IND";
  if (Regular)
    return Futures ? THours{8 * 3600 + 1800, 15 * 3600} : THours{9 * 3600 + 1800, 16 * 3600};
  return Futures ? THours{0, 16 * 3600} : THours{4 * 3600, 20 * 3600};
}

THours UtcHours(const TInstrument& I, bool Regular) {
  const THours Local = LocalHours(I, Regular);
  const int64_t Shift = -ZoneOffsetHours(I) * int64_t{3600};
  return {Local.Open + Shift, Local.Close + Shift};
}

// Where a bar of Length seconds from Time first meets a session: a bar
// that straddles the open starts at the open, as an hour bar from 09:30.
std::optional<int64_t> TradedFrom(int64_t Time, int64_t Length, const THours& H) {
  const int64_t Today = FloorDiv(Time, Day) * Day;
  for (const int64_t DayStart : {Today - Day, Today})
    if (Weekday(DayStart) && Time < DayStart + H.Close && Time + Length > DayStart + H.Open)
      return std::max(Time, DayStart + H.Open);
  return std::nullopt;
}

// ---------------------------------------------------------------- bar periods

enum class TPeriod { Seconds, Days, Weeks, Months, Quarters, Years };

struct TBarSize {
  std::string_view Text;
  TPeriod Period;
  int64_t Seconds;  // the length, for the sizes of one fixed length
};

constexpr TBarSize BarSizes[] = {
    {"1 secs", TPeriod::Seconds, 1},        {"5 secs", TPeriod::Seconds, 5},
    {"10 secs", TPeriod::Seconds, 10},      {"15 secs", TPeriod::Seconds, 15},
    {"30 secs", TPeriod::Seconds, 30},      {"1 min", TPeriod::Seconds, 60},
    {"2 mins", TPeriod::Seconds, 120},      {"3 mins", TPeriod::Seconds, 180},
    {"5 mins", TPeriod::Seconds, 300},      {"10 mins", TPeriod::Seconds, 600},
    {"15 mins", TPeriod::Seconds, 900},     {"20 mins", TPeriod::Seconds, 1200},
    {"30 mins", TPeriod::Seconds, 1800},    {"1 hour", TPeriod::Seconds, 3600},
    {"2 hours", TPeriod::Seconds, 7200},    {"3 hours", TPeriod::Seconds, 10800},
    {"4 hours", TPeriod::Seconds, 14400},   {"8 hours", TPeriod::Seconds, 28800},
    {"1 day", TPeriod::Days, Day},          {"1 week", TPeriod::Weeks, 7 * Day},
    {"1 month", TPeriod::Months, 30 * Day}, {"3 months", TPeriod::Quarters, 91 * Day},
    {"1 year", TPeriod::Years, 365 * Day}};

const TBarSize* FindBarSize(const std::string& Text) {
  for (const TBarSize& B : BarSizes)
    if (SameText(std::string(B.Text), Text)) return &B;
  return nullptr;
}

bool Intraday(const TBarSize& B) { return B.Period == TPeriod::Seconds; }

int64_t PeriodStart(const TBarSize& B, int64_t Time) {
  const std::tm P = Utc(Time);
  switch (B.Period) {
    case TPeriod::Seconds:
      return FloorDiv(Time, B.Seconds) * B.Seconds;
    case TPeriod::Days:
      return FloorDiv(Time, Day) * Day;
    case TPeriod::Weeks: {
      const int64_t Days = FloorDiv(Time, Day);
      return (Days - (Days + 3) % 7) * Day;
    }
    case TPeriod::Months:
      return FromUtc(P.tm_year + 1900, P.tm_mon + 1, 1);
    case TPeriod::Quarters:
      return FromUtc(P.tm_year + 1900, P.tm_mon - P.tm_mon % 3 + 1, 1);
    case TPeriod::Years:
      return FromUtc(P.tm_year + 1900, 1, 1);
  }
  return Time;
}

int64_t NextPeriod(const TBarSize& B, int64_t Start) {
  const std::tm P = Utc(Start);
  switch (B.Period) {
    case TPeriod::Seconds:
    case TPeriod::Days:
    case TPeriod::Weeks:
      return Start + B.Seconds;
    case TPeriod::Months:
      return FromUtc(P.tm_year + 1900, P.tm_mon + 2, 1);
    case TPeriod::Quarters:
      return FromUtc(P.tm_year + 1900, P.tm_mon + 4, 1);
    case TPeriod::Years:
      return FromUtc(P.tm_year + 1901, 1, 1);
  }
  return Start + Day;
}

// ---------------------------------------------------------------- prices

// What a bar series shows: trades carry volume, a count and an average
// price; quote series have none of them and send -1 there, as the
// workstation does.
enum class TShow { Trades, Midpoint, Bid, Ask, BidAsk };

bool FindShow(const std::string& Text, TShow& Show) {
  static const std::pair<std::string_view, TShow> Shows[] = {
      {"TRADES", TShow::Trades},     {"ADJUSTED_LAST", TShow::Trades},
      {"MIDPOINT", TShow::Midpoint}, {"BID", TShow::Bid},
      {"ASK", TShow::Ask},           {"BID_ASK", TShow::BidAsk}};
  for (const auto& Entry : Shows)
    if (SameText(std::string(Entry.first), Text)) {
      Show = Entry.second;
      return true;
    }
  return false;
}

struct TBar {
  int64_t Time = 0;
  double Open = 0;
  double High = 0;
  double Low = 0;
  double Close = 0;
  double Volume = 0;
  double Wap = 0;
  int64_t Count = 0;
};

struct TSeries {
  std::string Symbol;
  const TInstrument* Instrument = nullptr;
  TShow Show = TShow::Trades;
  const TBarSize* Size = nullptr;
};

std::mt19937_64 BarGenerator(const TSession& S, const TSeries& Series, int64_t Time) {
  return std::mt19937_64(S.Options().Seed ^ Fnv1a(Series.Symbol) ^ Fnv1a(Series.Size->Text) ^
                         (static_cast<uint64_t>(Time) * 0x9E3779B97F4A7C15ULL));
}

double Unit(std::mt19937_64& Random) { return static_cast<double>(Random() % 1000000) / 1000000.0; }

// Volume, average price and trade count of a trades bar; -1 for quotes.
void FillTrades(TBar& Bar, TShow Show, double Volume, std::mt19937_64& Random) {
  if (Show != TShow::Trades) {
    Bar.Volume = -1;
    Bar.Wap = -1;
    Bar.Count = -1;
    return;
  }
  Bar.Volume = Volume;
  Bar.Wap = Cents((Bar.Open + Bar.High + Bar.Low + Bar.Close) / 4);
  Bar.Count = Volume <= 0
                  ? 0
                  : std::max<int64_t>(1, std::llround(Volume / 100 * (0.3 + 0.3 * Unit(Random))));
}

// Bars at the given period starts, the last one closing at Anchor. Each
// bar's move and range grow with the square root of its length.
std::vector<TBar> WalkBack(const TSession& S, const TSeries& Series,
                           const std::vector<int64_t>& Times, double Anchor) {
  const double Length = static_cast<double>(
      Intraday(*Series.Size) ? Series.Size->Seconds : Series.Size->Seconds * 23400 / Day);
  const double Sigma = 0.012 * std::sqrt(Length / 23400);
  const double DailyVolume =
      200000 + 800000 * static_cast<double>(Fnv1a(Series.Symbol, S.Options().Seed) % 1000) / 1000;
  std::vector<TBar> Bars(Times.size());
  double Close = Anchor;
  for (size_t I = Times.size(); I-- > 0;) {
    std::mt19937_64 Random = BarGenerator(S, Series, Times[I]);
    std::normal_distribution<double> Normal;
    TBar& Bar = Bars[I];
    Bar.Time = Times[I];
    Bar.Close = Close;
    Bar.Open = std::max(Tick, Cents(Close * std::exp(-Sigma * Normal(Random))));
    const double Reach = Sigma * 0.6;
    Bar.High = Cents(std::max(Bar.Open, Bar.Close) * (1 + Reach * Unit(Random)));
    Bar.Low = std::max(Tick, Cents(std::min(Bar.Open, Bar.Close) * (1 - Reach * Unit(Random))));
    if (Series.Show == TShow::BidAsk) {
      Bar.High = Cents(Bar.High + HalfSpread);
      Bar.Low = std::max(Tick, Cents(Bar.Low - HalfSpread));
    }
    const double Volume = std::max(
        100.0, std::round(DailyVolume * Length / 23400 * (0.5 + Unit(Random)) / 100) * 100);
    FillTrades(Bar, Series.Show, Volume, Random);
    Close = Bar.Open;
  }
  return Bars;
}

// Epoch seconds, a day, or the time of day in the instrument's own zone
// with the zone named: "20261214 09:30:00 US/Eastern", as the workstation
// writes bar times.
std::string BarDate(const TSeries& Series, int64_t Time, int32_t DateFormat) {
  if (DateFormat == 2) return std::to_string(Time);
  if (!Intraday(*Series.Size)) return Formatted(Time, "%Y%m%d");
  const TInstrument& I = *Series.Instrument;
  const std::string Zone = I.TimeZone.empty() ? std::string("UTC") : I.TimeZone;
  return Formatted(Time + ZoneOffsetHours(I) * int64_t{3600}, "%Y%m%d %H:%M:%S") + " " + Zone;
}

// ---------------------------------------------------------------- state

// A bar series that keeps up to date: the last bar, revised from the walk.
struct TLive {
  TSeries Series;
  int32_t DateFormat = 1;
  TBar Bar;
  int64_t Clock = 0;  // simulated market time
  int64_t Steps = 0;
  double SeenVolume = 0;  // the walk's volume at the last revision
};

struct TRealTime {
  std::string Symbol;
  TShow Show = TShow::Trades;
  TBar Bar;
  int64_t Steps = 0;
  double SeenVolume = 0;
  double Turnover = 0;  // price times volume, for the average
};

struct THistory {
  std::map<int32_t, TLive> Live;
  std::map<int32_t, TRealTime> RealTime;
};

double Price(TSession& S, const std::string& Symbol, TShow Show) {
  const TQuote& Q = S.Market().Quote(Symbol);
  if (Show == TShow::Trades) return Q.Last;
  if (Show == TShow::Bid) return Q.Bid;
  if (Show == TShow::Ask) return Q.Ask;
  return Cents((Q.Bid + Q.Ask) / 2);
}

// ---------------------------------------------------------------- requests

TContract ReadContract(TFields& F, int32_t Sv, bool WithConId) {
  TContract C;
  if (WithConId) C.ConId = F.Int();
  C.Symbol = F.Text();
  C.SecType = F.Text();
  C.Expiry = F.Text();
  C.Strike = F.Float();
  C.Right = F.Text();
  C.Multiplier = F.Text();
  C.Exchange = F.Text();
  C.PrimaryExchange = F.Text();
  C.Currency = F.Text();
  C.LocalSymbol = F.Text();
  if (Sv >= SvTradingClass) C.TradingClass = F.Text();
  return C;
}

void ServiceRefusal(TSession& S, int32_t DataId, const std::string& Why) {
  S.SendError(DataId, ErrorHistoricalService, std::string(ServiceError) + Why);
}

// "2 D": the start of the window that ends at End, or nothing.
std::optional<int64_t> WindowStart(const std::string& Duration, int64_t End, const THours& H) {
  long long Count = 0;
  char Unit = 0;
  int Used = 0;
  if (std::sscanf(Duration.c_str(), "%lld %c%n", &Count, &Unit, &Used) != 2 ||
      static_cast<size_t>(Used) != Duration.size() || Count <= 0 || Count > 100000)
    return std::nullopt;
  switch (Unit) {
    case 'S':
      return End - Count;
    case 'W':
      return End - Count * 7 * Day;
    case 'M':
      return End - Count * 30 * Day;
    case 'Y':
      return End - Count * 365 * Day;
    case 'D': {
      // Trading days: the Count latest weekdays whose session opened before End.
      int64_t DayStart = FloorDiv(End, Day) * Day;
      for (int64_t Found = 0;; DayStart -= Day)
        if (Weekday(DayStart) && DayStart + H.Open < End && ++Found == Count) return DayStart;
    }
    default:
      return std::nullopt;
  }
}

void SendSchedule(TSession& S, int32_t DataId, const TInstrument& I, int64_t Start, int64_t End,
                  bool Regular) {
  const THours Local = LocalHours(I, Regular);
  const int64_t Shift = ZoneOffsetHours(I) * int64_t{3600};
  std::vector<int64_t> Days;
  // The sessions that overlap the window.
  for (int64_t D = FloorDiv(Start + Shift, Day) * Day;
       D + Local.Open < End + Shift && static_cast<int64_t>(Days.size()) < MaxBars; D += Day)
    if (Weekday(D) && D + Local.Close > Start + Shift) Days.push_back(D);
  TWriter Message;
  Message.Int(MsgHistoricalSchedule)
      .Int(DataId)
      .Text(Formatted(Start + Shift, "%Y%m%d-%H:%M:%S"))
      .Text(Formatted(End + Shift, "%Y%m%d-%H:%M:%S"))
      .Text(I.TimeZone)
      .Int(static_cast<int64_t>(Days.size()));
  for (const int64_t D : Days)
    Message.Text(Formatted(D + Local.Open, "%Y%m%d-%H:%M:%S"))
        .Text(Formatted(D + Local.Close, "%Y%m%d-%H:%M:%S"))
        .Text(Formatted(D, "%Y%m%d"));
  S.Send(Message);
}

void SendUpdate(TSession& S, int32_t DataId, const TLive& L) {
  S.Send(TWriter()
             .Int(MsgHistoricalDataUpdate)
             .Int(DataId)
             .Int(L.Bar.Count)
             .Text(BarDate(L.Series, L.Bar.Time, L.DateFormat))
             .Float(L.Bar.Open)
             .Float(L.Bar.Close)
             .Float(L.Bar.High)
             .Float(L.Bar.Low)
             .Float(L.Bar.Wap)
             .Float(L.Bar.Volume));
}

// One step of simulated time: the last bar takes the walk's price, or a
// new bar opens when the clock enters the next period.
bool StepLive(TSession& S, int32_t DataId, TLive& L) {
  L.Clock += StepSeconds;
  ++L.Steps;
  const TQuote& Q = S.Market().Quote(L.Series.Symbol);
  const double Now = Price(S, L.Series.Symbol, L.Series.Show);
  const double Traded = std::max(0.0, Q.Volume - L.SeenVolume);
  L.SeenVolume = Q.Volume;
  const int64_t Period = PeriodStart(*L.Series.Size, L.Clock);
  // The last bar may start after its period does, at the session's open.
  const bool Opened = Period > L.Bar.Time;
  if (Opened) {
    const double PreviousClose = L.Bar.Close;
    L.Bar = TBar();
    L.Bar.Time = Period;
    L.Bar.Open = PreviousClose;
    L.Bar.High = std::max(PreviousClose, Now);
    L.Bar.Low = std::min(PreviousClose, Now);
    L.Bar.Close = Now;
  } else {
    L.Bar.High = std::max(L.Bar.High, Now);
    L.Bar.Low = std::min(L.Bar.Low, Now);
    L.Bar.Close = Now;
  }
  std::mt19937_64 Random = BarGenerator(S, L.Series, L.Bar.Time);
  FillTrades(L.Bar, L.Series.Show, L.Bar.Volume + Traded, Random);
  if (Opened || L.Steps % UpdateEverySteps == 0) SendUpdate(S, DataId, L);
  return true;
}

// The workstation's pacing of bar requests: true when this one may be
// served, else the client hears of the violation.
bool Paced(TSession& S, const TRequest& Request, const TContract& C, const std::string& Show,
           int32_t DataId) {
  if (S.Options().NoLimits) return true;
  // The request's own id is the one field identical requests may differ in.
  const size_t IdAt = S.ServerVersion() < SvKeepUpToDate ? 2 : 1;
  const std::vector<std::string>& Fields = Request.Fields();
  std::string Identity;
  for (size_t I = 0; I < Fields.size(); ++I)
    if (I != IdAt) Identity.append(Fields[I]).push_back('|');
  std::string Series = std::to_string(C.ConId);
  for (const std::string* Part : {&C.Symbol, &C.SecType, &C.Expiry, &C.Right, &C.Multiplier,
                                  &C.Currency, &C.LocalSymbol, &C.Exchange, &Show})
    Series.append("|").append(*Part);
  Series.append("|").append(std::to_string(C.Strike));
  if (S.ClientState<THistoryPacing>().Admit(Identity, Series, S.Options().Clock())) return true;
  ServiceRefusal(S, DataId, "Historical data request pacing violation");
  return false;
}

void ServeHistoricalData(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  if (Sv < SvKeepUpToDate) F.Int();  // version
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  TContract C = ReadContract(F, Sv, Sv >= SvTradingClass);
  F.Bool();  // include expired
  const std::string EndText = F.Text();
  const std::string SizeText = F.Text();
  const std::string Duration = F.Text();
  const bool Regular = F.Bool();
  const std::string ShowText = F.Text();
  const int64_t DateFormat = F.Int();
  if (C.SecType == "BAG") {
    const int64_t Legs = F.Count(4);
    for (int64_t I = 0; I < Legs; ++I) {
      C.LegIds.push_back(F.Int());
      F.Int();   // ratio
      F.Text();  // action
      F.Text();  // exchange
    }
  }
  const bool KeepUp = Sv >= SvKeepUpToDate && F.Bool();
  if (Sv >= SvChartOptions) F.Text();
  if (Refused(S, F, "historical data request", ErrorId)) return;
  if (!Paced(S, Request, C, ShowText, DataId)) return;

  if (DateFormat != 1 && DateFormat != 2) {
    S.SendError(DataId, ErrorValidating,
                "Error validating request: date format " + std::to_string(DateFormat) +
                    " (expected 1 or 2)");
    return;
  }
  if (KeepUp && !EndText.empty()) {
    S.SendError(DataId, ErrorValidating,
                "Error validating request: an end date cannot go with live updates");
    return;
  }
  auto& State = S.State<THistory>();
  if (S.HasStream(StreamKey(ReqHistoricalData, DataId))) {
    S.SendError(DataId, ErrorDuplicateId,
                "Error processing request: duplicate ticker id " + std::to_string(DataId));
    return;
  }
  const TInstrument* I = KnownInstrument(S, C, DataId);
  if (!I) return;
  const bool Schedule = SameText(ShowText, "SCHEDULE");
  TSeries Series;
  Series.Symbol = I->Symbol;
  Series.Instrument = I;
  if (!Schedule && !FindShow(ShowText, Series.Show))
    return ServiceRefusal(S, DataId, "No data of type " + ShowText + " is available");
  Series.Size = FindBarSize(SizeText);
  if (!Series.Size) return ServiceRefusal(S, DataId, "Invalid bar size: \"" + SizeText + "\"");
  const int64_t Now = UnixSeconds();
  const std::optional<int64_t> End =
      EndText.empty() ? std::optional<int64_t>(Now) : ParseTime(EndText);
  if (!End) return ServiceRefusal(S, DataId, "Invalid end date/time: \"" + EndText + "\"");
  const THours Hours = UtcHours(*I, Regular);
  const std::optional<int64_t> Start = WindowStart(Duration, *End, Hours);
  if (!Start) return ServiceRefusal(S, DataId, "Invalid duration: \"" + Duration + "\"");
  if (Schedule) return SendSchedule(S, DataId, *I, *Start, *End, Regular);

  // The periods of the window: intraday bars inside the sessions, longer
  // bars on the periods the window touches.
  std::vector<int64_t> Times;
  const TBarSize& Size = *Series.Size;
  for (int64_t T = PeriodStart(Size, *Start); T < *End; T = NextPeriod(Size, T)) {
    std::optional<int64_t> From;
    if (Intraday(Size)) {
      if (T >= *Start) From = TradedFrom(T, Size.Seconds, Hours);
    } else if (Size.Period == TPeriod::Days) {  // a session that overlaps the window
      if (Weekday(T) && T + Hours.Open < *End && T + Hours.Close > *Start) From = T;
    } else if (NextPeriod(Size, T) > *Start) {
      From = T;
    }
    if (!From) continue;
    if (static_cast<int64_t>(Times.size()) == MaxBars)
      return ServiceRefusal(
          S, DataId,
          "Time length exceed max: at most " + std::to_string(MaxBars) + " bars per request");
    Times.push_back(*From);
  }
  // A live series always ends with the period now running.
  if (KeepUp && (Times.empty() || Times.back() < PeriodStart(Size, Now)))
    Times.push_back(PeriodStart(Size, Now));
  if (Times.empty()) return ServiceRefusal(S, DataId, "HMDS query returned no data");

  const double Anchor = Price(S, Series.Symbol, Series.Show);
  const std::vector<TBar> Bars = WalkBack(S, Series, Times, Anchor);
  const std::string StartText = Formatted(*Start, "%Y%m%d %H:%M:%S");
  const std::string EndStamp = Formatted(*End, "%Y%m%d %H:%M:%S");
  if (Sv >= SvStartEndMessage)
    S.Send(TWriter().Int(MsgHistoricalDataEnd).Int(DataId).Text(StartText).Text(EndStamp));
  TWriter Message;
  Message.Int(MsgHistoricalData);
  if (Sv < SvKeepUpToDate) Message.Int(HistoricalDataVersion);
  Message.Int(DataId);
  if (Sv < SvStartEndMessage) Message.Text(StartText).Text(EndStamp);
  Message.Int(static_cast<int64_t>(Bars.size()));
  for (const TBar& Bar : Bars) {
    Message.Text(BarDate(Series, Bar.Time, static_cast<int32_t>(DateFormat)))
        .Float(Bar.Open)
        .Float(Bar.High)
        .Float(Bar.Low)
        .Float(Bar.Close)
        .Float(Bar.Volume)
        .Float(Bar.Wap);
    if (Sv < SvKeepUpToDate) Message.Text("false");  // has gaps
    Message.Int(Bar.Count);
  }
  S.Send(Message);
  if (!KeepUp) return;

  TLive Live;
  Live.Series = Series;
  Live.DateFormat = static_cast<int32_t>(DateFormat);
  Live.Bar = Bars.back();
  Live.Clock = Now;
  Live.SeenVolume = S.Market().Quote(Series.Symbol).Volume;
  State.Live.insert_or_assign(DataId, Live);
  S.AddStream(StreamKey(ReqHistoricalData, DataId), [&S, DataId] {
    auto& All = S.State<THistory>().Live;
    const auto It = All.find(DataId);
    return It != All.end() && StepLive(S, DataId, It->second);
  });
}

void ServeCancelHistoricalData(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  if (!ReadRequestId(S, Request, "historical data cancel", TIdLayout::VersionAndId, DataId)) return;
  // A request that already ended has nothing to stop.
  S.State<THistory>().Live.erase(DataId);
  S.RemoveStream(StreamKey(ReqHistoricalData, DataId));
}

// ---------------------------------------------------------------- real-time bars

void StartRealTimeBar(TRealTime& R, int64_t Time, double Price) {
  R.Bar = TBar();
  R.Bar.Time = Time;
  R.Bar.Open = R.Bar.High = R.Bar.Low = R.Bar.Close = Price;
  R.Turnover = 0;
}

// A step is a second of market: the bar takes the walk's price, and every
// fifth step it goes out and the next one opens at its close.
bool StepRealTime(TSession& S, int32_t DataId, TRealTime& R) {
  const TQuote& Q = S.Market().Quote(R.Symbol);
  const double Now = Price(S, R.Symbol, R.Show);
  const double Traded = std::max(0.0, Q.Volume - R.SeenVolume);
  R.SeenVolume = Q.Volume;
  R.Bar.High = std::max(R.Bar.High, Now);
  R.Bar.Low = std::min(R.Bar.Low, Now);
  R.Bar.Close = Now;
  R.Bar.Volume += Traded;
  R.Turnover += Traded * Now;
  if (Traded > 0) ++R.Bar.Count;
  if (++R.Steps % (RealTimeBarSeconds / StepSeconds) != 0) return true;
  const bool Trades = R.Show == TShow::Trades;
  const double Wap = R.Bar.Volume > 0 ? Cents(R.Turnover / R.Bar.Volume) : R.Bar.Close;
  S.Send(TWriter()
             .Int(MsgRealTimeBar)
             .Int(RealTimeBarVersion)
             .Int(DataId)
             .Int(R.Bar.Time)
             .Float(R.Bar.Open)
             .Float(R.Bar.High)
             .Float(R.Bar.Low)
             .Float(R.Bar.Close)
             .Float(Trades ? R.Bar.Volume : -1)
             .Float(Trades ? Wap : -1)
             .Int(Trades ? R.Bar.Count : -1));
  StartRealTimeBar(R, R.Bar.Time + RealTimeBarSeconds, R.Bar.Close);
  return true;
}

void ServeRealTimeBars(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  F.Int();  // version
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const TContract C = ReadContract(F, Sv, Sv >= SvTradingClass);
  const int64_t BarSeconds = F.Int();
  const std::string ShowText = F.Text();
  F.Bool();  // regular trading hours: the bars follow the clock either way
  if (Sv >= SvChartOptions) F.Text();
  if (Refused(S, F, "real-time bars request", ErrorId)) return;

  TRealTime R;
  if (BarSeconds != RealTimeBarSeconds) {
    S.SendError(DataId, ErrorValidating,
                "Error validating request: real-time bars are five seconds long, not " +
                    std::to_string(BarSeconds));
    return;
  }
  if (!FindShow(ShowText, R.Show) || SameText(ShowText, "ADJUSTED_LAST")) {
    S.SendError(DataId, ErrorValidating,
                "Error validating request: real-time bars of \"" + ShowText +
                    "\" (expected TRADES, MIDPOINT, BID, ASK or BID_ASK)");
    return;
  }
  auto& State = S.State<THistory>();
  if (S.HasStream(StreamKey(ReqRealTimeBars, DataId))) {
    S.SendError(DataId, ErrorDuplicateId,
                "Error processing request: duplicate ticker id " + std::to_string(DataId));
    return;
  }
  const TInstrument* I = KnownInstrument(S, C, DataId);
  if (!I) return;
  R.Symbol = I->Symbol;
  R.SeenVolume = S.Market().Quote(R.Symbol).Volume;
  const int64_t Now = UnixSeconds();
  StartRealTimeBar(R, Now - Now % RealTimeBarSeconds, Price(S, R.Symbol, R.Show));
  State.RealTime.insert_or_assign(DataId, R);
  S.AddStream(StreamKey(ReqRealTimeBars, DataId), [&S, DataId] {
    auto& All = S.State<THistory>().RealTime;
    const auto It = All.find(DataId);
    return It != All.end() && StepRealTime(S, DataId, It->second);
  });
}

void ServeCancelRealTimeBars(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  if (!ReadRequestId(S, Request, "real-time bars cancel", TIdLayout::VersionAndId, DataId)) return;
  S.State<THistory>().RealTime.erase(DataId);
  S.RemoveStream(StreamKey(ReqRealTimeBars, DataId));
}

// ---------------------------------------------------------------- ticks

// Ticks from Start onwards, or up to End (now when both are empty), one to
// three seconds apart, the latest at the current quote.
void ServeHistoricalTicks(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  if (Sv < SvHistoricalTicks) {
    S.SendError(ErrorId, ErrorValidating,
                "Error validating request: historical ticks need server version " +
                    std::to_string(SvHistoricalTicks) + ", this connection has " +
                    std::to_string(Sv));
    return;
  }
  const TContract C = ReadContract(F, Sv, true);
  F.Bool();  // include expired
  const std::string StartText = F.Text();
  const std::string EndText = F.Text();
  const int64_t Asked = F.Int();
  const std::string ShowText = F.Text();
  F.Int();  // regular trading hours
  const bool IgnoreSize = F.Bool();
  F.Text();  // options
  if (Refused(S, F, "historical ticks request", ErrorId)) return;

  int32_t Kind = 0;
  if (SameText(ShowText, "MIDPOINT"))
    Kind = MsgTicksMidpoint;
  else if (SameText(ShowText, "BID_ASK"))
    Kind = MsgTicksBidAsk;
  else if (SameText(ShowText, "TRADES"))
    Kind = MsgTicksLast;
  else
    return ServiceRefusal(
        S, DataId,
        "No historical ticks of type " + ShowText + " (expected MIDPOINT, BID_ASK or TRADES)");
  const TInstrument* I = KnownInstrument(S, C, DataId);
  if (!I) return;
  const bool Forward = !StartText.empty();
  const std::optional<int64_t> From =
      Forward ? ParseTime(StartText)
              : (EndText.empty() ? std::optional<int64_t>(UnixSeconds()) : ParseTime(EndText));
  if (!From) return ServiceRefusal(S, DataId, "Invalid start or end date/time");
  const int64_t Count = std::clamp<int64_t>(Asked, 0, MaxTicks);

  // Steps and moves drawn backwards from the current quote.
  std::mt19937_64 Random(S.Options().Seed ^ Fnv1a(I->Symbol) ^ Fnv1a(ShowText) ^
                         static_cast<uint64_t>(*From));
  const TQuote& Q = S.Market().Quote(I->Symbol);
  std::vector<int64_t> Gaps(static_cast<size_t>(Count));
  std::vector<double> Lasts(static_cast<size_t>(Count));
  double Last = Q.Last;
  for (int64_t N = Count; N-- > 0;) {
    Lasts[static_cast<size_t>(N)] = Last;
    Gaps[static_cast<size_t>(N)] = 1 + static_cast<int64_t>(Random() % 3);
    Last = std::max(Tick,
                    Cents(Last + Tick * static_cast<double>(static_cast<int>(Random() % 5) - 2)));
  }
  int64_t Span = 0;
  for (const int64_t Gap : Gaps) Span += Gap;
  int64_t Time = Forward ? *From : *From - Span;
  TWriter Message;
  Message.Int(Kind).Int(DataId).Int(Count);
  for (int64_t N = 0; N < Count; ++N) {
    Time += Gaps[static_cast<size_t>(N)];
    const double P = Lasts[static_cast<size_t>(N)];
    const double Spread = Tick * static_cast<double>(1 + Random() % 2);
    const double Size = IgnoreSize ? 0 : 100 * static_cast<double>(1 + Random() % 10);
    if (Kind == MsgTicksMidpoint)
      Message.Int(Time).Int(0).Float(P).Float(0);
    else if (Kind == MsgTicksBidAsk)
      Message.Int(Time)
          .Int(0)  // neither ask past high nor bid past low
          .Float(std::max(Tick, Cents(P - Spread)))
          .Float(Cents(P + Spread))
          .Float(Size)
          .Float(IgnoreSize ? 0 : 100 * static_cast<double>(1 + Random() % 10));
    else
      Message.Int(Time)
          .Int(0)  // neither past limit nor unreported
          .Float(P)
          .Float(Size)
          .Text(I->PrimaryExchange.empty() ? I->Exchange : I->PrimaryExchange)
          .Text("");
  }
  Message.Int(1);  // done: every tick asked for is in this message
  S.Send(Message);
}

// ---------------------------------------------------------------- head timestamp

// The first day with data: a weekday from the symbol's hash for stocks and
// indices, two years before expiry for derivatives, the issue for bonds.
int64_t HeadTime(const TInstrument& I) {
  const THours Regular = UtcHours(I, true);
  int64_t DayStart = 0;
  const auto Date = [](const std::string& Text) {
    return FromUtc(std::stoi(Text.substr(0, 4)), std::stoi(Text.substr(4, 2)),
                   std::stoi(Text.substr(6, 2)));
  };
  if (I.SecType == "BOND" && I.IssueDate.size() == 8)
    DayStart = Date(I.IssueDate);
  else if (I.LastTradeDate.size() == 8)
    DayStart = Date(I.LastTradeDate) - 730 * Day;
  else {
    const uint64_t Hash = Fnv1a(I.Symbol + I.SecType);
    DayStart = FromUtc(1980 + static_cast<int>(Hash % 25), 1 + static_cast<int>(Hash / 25 % 12),
                       1 + static_cast<int>(Hash / 300 % 28));
  }
  while (!Weekday(DayStart)) DayStart += Day;
  return DayStart + Regular.Open;
}

void ServeHeadTimestamp(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const TContract C = ReadContract(F, Sv, true);
  F.Bool();  // include expired
  F.Bool();  // regular trading hours
  const std::string ShowText = F.Text();
  const int64_t DateFormat = F.Int();
  if (Refused(S, F, "head timestamp request", ErrorId)) return;
  TShow Show = TShow::Trades;
  if (!FindShow(ShowText, Show))
    return ServiceRefusal(S, DataId, "No head time stamp of type " + ShowText);
  const TInstrument* I = KnownInstrument(S, C, DataId);
  if (!I) return;
  const int64_t Time = HeadTime(*I);
  S.Send(TWriter()
             .Int(MsgHeadTimestamp)
             .Int(DataId)
             .Text(DateFormat == 2 ? std::to_string(Time) : Formatted(Time, "%Y%m%d-%H:%M:%S")));
}

// ---------------------------------------------------------------- histogram

// "3 days", "1 week": the period in days, or nothing.
std::optional<double> PeriodDays(const std::string& Text) {
  long long Count = 0;
  char UnitText[16] = {};
  if (std::sscanf(Text.c_str(), "%lld %15s", &Count, UnitText) != 2 || Count <= 0)
    return std::nullopt;
  static const std::pair<std::string_view, double> Units[] = {
      {"day", 1},    {"days", 1},    {"week", 7},   {"weeks", 7},
      {"month", 30}, {"months", 30}, {"year", 365}, {"years", 365}};
  for (const auto& Entry : Units)
    if (SameText(std::string(Entry.first), UnitText))
      return static_cast<double>(Count) * Entry.second;
  return std::nullopt;
}

// Sizes traded at each price over the period: a bell around the current
// price whose width grows with the period.
void ServeHistogram(TSession& S, TRequest& Request) {
  constexpr int Half = 10;
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const TContract C = ReadContract(F, Sv, true);
  F.Bool();  // include expired
  F.Bool();  // regular trading hours
  const std::string Period = F.Text();
  if (Refused(S, F, "histogram request", ErrorId)) return;
  const std::optional<double> Days = PeriodDays(Period);
  if (!Days) return ServiceRefusal(S, DataId, "Invalid time period: \"" + Period + "\"");
  const TInstrument* I = KnownInstrument(S, C, DataId);
  if (!I) return;
  const double Center = S.Market().Quote(I->Symbol).Last;
  const double Step = std::max(Tick, Cents(Center * 0.002 * std::sqrt(*Days)));
  std::mt19937_64 Random(S.Options().Seed ^ Fnv1a(I->Symbol) ^ Fnv1a(Period));
  TWriter Message;
  Message.Int(MsgHistogram).Int(DataId);
  std::vector<std::pair<double, double>> Buckets;
  for (int K = -Half; K <= Half; ++K) {
    const double At = Cents(Center + K * Step);
    if (At < Tick) continue;
    const double Weight = std::exp(-static_cast<double>(K * K) / (2.0 * 16));
    Buckets.emplace_back(At,
                         100 * std::round(50 * *Days * Weight * (0.8 + 0.4 * Unit(Random)) + 1));
  }
  Message.Int(static_cast<int64_t>(Buckets.size()));
  for (const auto& [At, Size] : Buckets) Message.Float(At).Float(Size);
  S.Send(Message);
}

// Head timestamps and histograms are answered at once: a cancel finds
// nothing running and says nothing.
void ServeOneShotCancel(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  ReadRequestId(S, Request, "cancel", TIdLayout::IdOnly, DataId);
}

}  // namespace

void RegisterHistoryRequests(TRequestTable& Table) {
  Table[ReqHistoricalData] = ServeHistoricalData;
  Table[ReqCancelHistoricalData] = ServeCancelHistoricalData;
  Table[ReqRealTimeBars] = ServeRealTimeBars;
  Table[ReqCancelRealTimeBars] = ServeCancelRealTimeBars;
  Table[ReqHeadTimestamp] = ServeHeadTimestamp;
  Table[ReqCancelHeadTimestamp] = ServeOneShotCancel;
  Table[ReqHistogram] = ServeHistogram;
  Table[ReqCancelHistogram] = ServeOneShotCancel;
  Table[ReqHistoricalTicks] = ServeHistoricalTicks;
}

}  // namespace qorsim
