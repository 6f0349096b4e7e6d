// The simulator's historical and real-time data requests, driven over a
// socket pair: bars laid out for each server version, their live updates,
// real-time bars, historical ticks, head timestamps, histograms and trading
// schedules. Fixed end times keep the bar counts independent of the day the
// test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "sim/market.h"
#include "sim/session.h"
#include "sim_link.h"

namespace qorsim {
namespace {

using namespace simtest;

// Monday 14 December 2026, the close of New York's regular session.
constexpr const char* MondayClose = "20261214 21:00:00 UTC";

// Seconds since 1970 for a UTC date. timegm ignores the machine's time zone, which mktime would
// apply. std::tm counts years from 1900 and months from 0, so Utc(2026, 12, 14, 14, 30) sets 126
// and 11 and gives 1797258600.
int64_t Utc(int Year, int Month, int Day, int Hour = 0, int Minute = 0) {
  std::tm Parts{};
  Parts.tm_year = Year - 1900;
  Parts.tm_mon = Month - 1;
  Parts.tm_mday = Day;
  Parts.tm_hour = Hour;
  Parts.tm_min = Minute;
  return static_cast<int64_t>(timegm(&Parts));
}

// Contract id to trading class, as the requests write them, by symbol.
void AddContract(TFieldList& F, const std::string& Symbol, const std::string& SecType = "STK") {
  // Twelve fields: contract id, symbol, type, expiry, strike, right, multiplier, exchange, primary
  // exchange, currency, local symbol and trading class. The contract id is 0, so the instrument
  // has to be found by its symbol.
  F.insert(F.end(), {"0", Symbol, SecType, "", "0", "", "", "SMART", "", "USD", "", ""});
}

// The defaults form a valid request for one regular session of IBM trades, so a test changes just
// the fields it is about. Date format 2 asks for seconds since 1970, format 1 for text.
struct THistoryAsk {
  std::string Symbol = "IBM";
  std::string End = MondayClose;
  std::string BarSize = "5 mins";
  std::string Duration = "1 D";
  std::string Regular = "1";
  std::string Show = "TRADES";
  std::string DateFormat = "2";
  bool KeepUp = false;
};

// Before version 124 the request has a version field, 6, after the message id and no place for the
// keep-up flag, so KeepUp has no effect there. The order of the pushes is the wire order.
TFieldList HistoryRequest(int32_t Sv, int32_t DataId, const THistoryAsk& A) {
  TFieldList F = {"20"};
  if (Sv < 124) F.push_back("6");
  F.push_back(std::to_string(DataId));
  AddContract(F, A.Symbol);
  F.insert(F.end(), {"0", A.End, A.BarSize, A.Duration, A.Regular, A.Show, A.DateFormat});
  if (Sv >= 124) F.push_back(A.KeepUp ? "1" : "0");
  F.push_back("");  // chart options
  return F;
}

TFieldList RealTimeRequest(int32_t DataId, const std::string& Symbol = "IBM") {
  TFieldList F = {"50", "3", std::to_string(DataId)};
  AddContract(F, Symbol);
  // Bar size, data type, regular hours flag and options. OnlyFiveSecondBars finds the bar size by
  // counting four fields back from the end, so a change to this tail must be carried over there.
  F.insert(F.end(), {"5", "TRADES", "0", ""});
  return F;
}

struct TBar {
  std::string Date;
  double Open = 0;
  double High = 0;
  double Low = 0;
  double Close = 0;
  double Volume = 0;
  double Wap = 0;
  int64_t Count = 0;
};

struct THistory {
  std::string Start;
  std::string End;
  std::vector<TBar> Bars;
};

// The answer to one historical data request, read field by field in the
// layout of the version; a field too many or too few fails the test.
THistory ReadHistory(int32_t Sv, const TMessages& Got, int32_t DataId) {
  THistory H;
  // From version 196 the start and end travel in a message of their own, 108, ahead of the bars;
  // before that they stand inside message 17.
  const std::vector<int64_t> Expected =
      Sv >= 196 ? std::vector<int64_t>{108, 17} : std::vector<int64_t>{17};
  EXPECT_EQ(Ids(Got), Expected);
  // ASSERT cannot be used in a function that returns a value, so the mismatch is recorded above
  // and an empty history returned. Callers check the number of bars before they touch front() or
  // back().
  if (Ids(Got) != Expected) return H;
  if (Sv >= 196) {
    TRequest R(Got.front());
    R.Skip();
    EXPECT_EQ(R.Int(), DataId);
    H.Start = R.Text();
    H.End = R.Text();
    EXPECT_TRUE(R.AtEnd());
  }
  TRequest R(Got.back());
  R.Skip();
  if (Sv < 124) {
    EXPECT_EQ(R.Int(), 3);  // version
  }
  EXPECT_EQ(R.Int(), DataId);
  if (Sv < 196) {
    H.Start = R.Text();
    H.End = R.Text();
  }
  const int64_t Count = R.Int();
  // Count comes from the message itself, so the loop also stops when the fields run out. The
  // comparison of Bars.size() with Count afterwards then reports the shortfall.
  for (int64_t I = 0; I < Count && !R.AtEnd(); ++I) {
    TBar B;
    B.Date = R.Text();
    B.Open = R.Float();
    B.High = R.Float();
    B.Low = R.Float();
    B.Close = R.Float();
    B.Volume = R.Float();
    B.Wap = R.Float();
    if (Sv < 124) {
      EXPECT_EQ(R.Text(), "false");  // has gaps
    }
    B.Count = R.Int();
    H.Bars.push_back(B);
  }
  EXPECT_EQ(static_cast<int64_t>(H.Bars.size()), Count);
  EXPECT_TRUE(R.AtEnd());
  EXPECT_FALSE(R.Malformed());
  return H;
}

// With Trades false, volume and count must be -1, the mark for a series that has no trades, and
// the average price is left unchecked.
void ExpectPlausible(const TBar& B, bool Trades) {
  EXPECT_GE(B.High, std::max(B.Open, B.Close)) << B.Date;
  EXPECT_LE(B.Low, std::min(B.Open, B.Close)) << B.Date;
  EXPECT_GT(B.Low, 0) << B.Date;
  if (Trades) {
    EXPECT_GT(B.Volume, 0) << B.Date;
    EXPECT_GT(B.Count, 0) << B.Date;
    EXPECT_GE(B.Wap, B.Low) << B.Date;
    EXPECT_LE(B.Wap, B.High) << B.Date;
  } else {
    EXPECT_EQ(B.Volume, -1) << B.Date;
    EXPECT_EQ(B.Count, -1) << B.Date;
  }
}

// ---------------------------------------------------------------- layouts

class SimHistoryLayout : public ::testing::TestWithParam<int32_t> {};

TEST_P(SimHistoryLayout, StartAndEndWhereTheVersionReadsThem) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(GetParam(), NoSteps));
  const int32_t Sv = Link.Version();
  ASSERT_EQ(Sv, GetParam());
  const THistory H = ReadHistory(Sv, Link.Ask(HistoryRequest(Sv, 11, THistoryAsk())), 11);
  // Both times are in UTC and carry no zone name; the end is the moment that was asked for.
  EXPECT_EQ(H.Start, "20261214 00:00:00");
  EXPECT_EQ(H.End, "20261214 21:00:00");
  // The regular session, 09:30 to 16:00 in New York, in five-minute bars.
  ASSERT_EQ(H.Bars.size(), 78u);
  // In December New York is five hours behind UTC, so the 09:30 open is 14:30 here. Bars are dated
  // by their start: the last begins at 20:55 and runs to the 21:00 close. The session's 390
  // minutes divided by 5 give the 78 bars.
  EXPECT_EQ(H.Bars.front().Date, std::to_string(Utc(2026, 12, 14, 14, 30)));
  EXPECT_EQ(H.Bars.back().Date, std::to_string(Utc(2026, 12, 14, 20, 55)));
}

// Two pairs around the layout changes: 123 and 124 for the version, gaps and keep-up fields, 195
// and 196 for the separate start and end message.
INSTANTIATE_TEST_SUITE_P(Versions, SimHistoryLayout, ::testing::Values(123, 124, 195, 196));

// ---------------------------------------------------------------- bars

struct TBarCase {
  const char* Name;
  const char* Duration;
  const char* BarSize;
  const char* Regular;
  const char* End;
  const char* DateFormat;
  size_t Count;
  const char* FirstDate;
  const char* LastDate;
};

// googletest finds this by argument-dependent lookup and prints the case's name in failures;
// without it the struct would be shown as raw bytes.
void PrintTo(const TBarCase& Case, std::ostream* Out) { *Out << Case.Name; }

class SimHistoryBars : public ::testing::TestWithParam<TBarCase> {};

TEST_P(SimHistoryBars, CountFollowsDurationAndSessions) {
  const TBarCase& Case = GetParam();
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  THistoryAsk Ask;
  Ask.Duration = Case.Duration;
  Ask.BarSize = Case.BarSize;
  Ask.Regular = Case.Regular;
  Ask.End = Case.End;
  Ask.DateFormat = Case.DateFormat;
  const THistory H = ReadHistory(Link.Version(), Link.Ask(HistoryRequest(199, 3, Ask)), 3);
  // This has to stop the test on a wrong count: front() and back() on an empty vector are
  // undefined.
  ASSERT_EQ(H.Bars.size(), Case.Count);
  EXPECT_EQ(H.Bars.front().Date, Case.FirstDate);
  EXPECT_EQ(H.Bars.back().Date, Case.LastDate);
  for (size_t I = 0; I < H.Bars.size(); ++I) {
    ExpectPlausible(H.Bars[I], true);
    if (I == 0) continue;
    EXPECT_LT(H.Bars[I - 1].Date, H.Bars[I].Date);  // same width: text order is time order
    // One walk: each bar opens where the one before closed.
    EXPECT_EQ(H.Bars[I].Open, H.Bars[I - 1].Close) << H.Bars[I].Date;
  }
  // The latest bar closes at the walk's current price.
  EXPECT_EQ(H.Bars.back().Close, TMarket(1).Quote("IBM").Last);
}

// Where the counts come from: 16:00 UTC is 11:00 in New York, so 1800 seconds before it give
// thirty one-minute bars from 10:30. Six and a half hours make 7 hour bars, because the first runs
// just from 09:30 to 10:00 and the others start on the hour up to 15:00. Extended hours, 04:00 to
// 20:00, make 16. A year of months touches both December 2025 and December 2026, hence 13. Day and
// month bars are dated without time or zone.
INSTANTIATE_TEST_SUITE_P(
    Windows, SimHistoryBars,
    // Intraday bar times are New York's, the zone named, as the workstation
    // writes them.
    ::testing::Values(
        TBarCase{"Seconds", "1800 S", "1 min", "1", "20261214 16:00:00 UTC", "1", 30,
                 "20261214 10:30:00 US/Eastern", "20261214 10:59:00 US/Eastern"},
        // Friday and Monday, thirteen half hours each.
        TBarCase{"TwoDays", "2 D", "30 mins", "1", MondayClose, "1", 26,
                 "20261211 09:30:00 US/Eastern", "20261214 15:30:00 US/Eastern"},
        // The first hour bar starts at the open.
        TBarCase{"Hours", "1 D", "1 hour", "1", MondayClose, "1", 7, "20261214 09:30:00 US/Eastern",
                 "20261214 15:00:00 US/Eastern"},
        // Extended hours, 04:00 to 20:00 in New York, end after midnight UTC;
        // the end is in New York time.
        TBarCase{"Extended", "1 D", "1 hour", "0", "20261214 20:30:00 US/Eastern", "1", 16,
                 "20261214 04:00:00 US/Eastern", "20261214 19:00:00 US/Eastern"},
        // Five sessions: the one that closed at the start is out.
        TBarCase{"Week", "1 W", "1 day", "1", MondayClose, "1", 5, "20261208", "20261214"},
        TBarCase{"YearOfMonths", "1 Y", "1 month", "1", MondayClose, "1", 13, "20251201",
                 "20261201"}),
    [](const ::testing::TestParamInfo<TBarCase>& Info) { return std::string(Info.param.Name); });

// Bars of each instrument fall in its own session, written in its own zone:
// regular hours from the open to the last bar before the close, extended
// hours wider.
TEST(SimHistoryBars, SessionsInTheInstrumentsOwnZone) {
  struct TCase {
    const char* Name;
    TFieldList Contract;  // contract id to trading class
    const char* Regular;
    const char* Zone;
    const char* FirstBar;
    const char* LastBar;
    size_t Count;
  };
  const TFieldList Ibm = {"0", "IBM", "STK", "", "0", "", "", "SMART", "", "USD", "", ""};
  // The regular sessions here are 6.5 hours long, which is 78 five-minute bars, in whichever zone
  // they fall; New York's extended session of 16 hours gives 16 * 12 = 192. The future is named by
  // its local symbol alone, with the symbol left empty.
  const TCase Cases[] = {
      {"New York stock", Ibm, "1", "US/Eastern", "09:30:00", "15:55:00", 78},
      {"New York stock, extended hours", Ibm, "0", "US/Eastern", "04:00:00", "19:55:00", 192},
      {"Frankfurt stock",
       {"0", "SAP", "STK", "", "0", "", "", "SMART", "", "EUR", "", ""},
       "1",
       "MET",
       "09:30:00",
       "15:55:00",
       78},
      {"Chicago future",
       {"0", "", "FUT", "", "0", "", "", "CME", "", "USD", "ESH7", ""},
       "1",
       "US/Central",
       "08:30:00",
       "14:55:00",
       78},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(199, NoSteps));
    // Built by hand because HistoryRequest can name just a stock in USD on SMART. The end used
    // below, 03:00 UTC on Tuesday, is still 22:00 on Monday in New York, past the extended close
    // at 20:00.
    TFieldList Request = {"20", "4"};
    Request.insert(Request.end(), Case.Contract.begin(), Case.Contract.end());
    // The end lies after every session of the Monday.
    Request.insert(Request.end(), {"0", "20261215 03:00:00 UTC", "5 mins", "1 D", Case.Regular,
                                   "TRADES", "1", "0", ""});
    const THistory H = ReadHistory(199, Link.Ask(Request), 4);
    ASSERT_EQ(H.Bars.size(), Case.Count);
    const std::string Day = "20261214 ";
    const std::string Zone = std::string(" ") + Case.Zone;
    EXPECT_EQ(H.Bars.front().Date, Day + Case.FirstBar + Zone);
    EXPECT_EQ(H.Bars.back().Date, Day + Case.LastBar + Zone);
    for (const TBar& Bar : H.Bars) {
      // The length has to be right before the date is cut up, as substr throws when its start lies
      // beyond the end. With fixed widths the times can then be compared as text.
      ASSERT_EQ(Bar.Date.size(), Day.size() + 8 + Zone.size()) << Bar.Date;
      EXPECT_EQ(Bar.Date.substr(0, Day.size()), Day) << Bar.Date;
      const std::string Time = Bar.Date.substr(Day.size(), 8);
      EXPECT_GE(Time, Case.FirstBar);
      EXPECT_LE(Time, Case.LastBar);
      EXPECT_EQ(Bar.Date.substr(Day.size() + 8), Zone);
    }
  }
}

TEST(SimHistorySeed, SameSeedSameBarsOtherSeedOthers) {
  // Opens a new link per call, so two runs with the same seed share nothing but that seed. EXPECT
  // is used because the lambda returns a value.
  const auto Bars = [](uint64_t Seed) {
    TSimLink Link;
    EXPECT_TRUE(Link.Open(199, NoSteps, Seed));
    return ReadHistory(199, Link.Ask(HistoryRequest(199, 1, THistoryAsk())), 1).Bars;
  };
  const auto First = Bars(1);
  const auto Again = Bars(1);
  const auto Other = Bars(2);
  ASSERT_EQ(First.size(), Again.size());
  ASSERT_EQ(First.size(), Other.size());
  bool Differs = false;
  for (size_t I = 0; I < First.size(); ++I) {
    EXPECT_EQ(First[I].Open, Again[I].Open);
    EXPECT_EQ(First[I].Volume, Again[I].Volume);
    // One differing open is enough; single bars of two seeds may happen to agree.
    Differs = Differs || First[I].Open != Other[I].Open;
  }
  EXPECT_TRUE(Differs);
}

TEST(SimHistoryQuotes, QuoteSeriesCarryNoTrades) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  // Four requests with one id can follow each other on this link because they differ in data type:
  // they are neither identical nor of one series under the pacing rules tested further down.
  for (const char* Show : {"MIDPOINT", "BID", "ASK", "BID_ASK"}) {
    THistoryAsk Ask;
    Ask.Show = Show;
    const THistory H = ReadHistory(199, Link.Ask(HistoryRequest(199, 4, Ask)), 4);
    ASSERT_EQ(H.Bars.size(), 78u) << Show;
    for (const TBar& B : H.Bars) ExpectPlausible(B, false);
  }
}

// ---------------------------------------------------------------- refusals

struct TRefusalCase {
  const char* Name;
  THistoryAsk Ask;
  int64_t Code;
};

// Starts from the valid default request and lets the case spoil it. A lambda without captures
// converts to the plain function pointer taken here, so the cases cannot capture anything.
THistoryAsk With(void (*Change)(THistoryAsk&)) {
  THistoryAsk A;
  Change(A);
  return A;
}

void PrintTo(const TRefusalCase& Case, std::ostream* Out) { *Out << Case.Name; }

class SimHistoryRefusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(SimHistoryRefusal, ErrorUnderTheRequestId) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  const TFieldList Got = Only(Link.Ask(HistoryRequest(199, 42, GetParam().Ask)));
  ASSERT_EQ(IdOf(Got), 4);
  const TError E = ReadError(199, Got);
  EXPECT_EQ(E.Id, 42);
  EXPECT_EQ(E.Code, GetParam().Code);
  // rfind with position 0 can match just at the start of the text, so this is a prefix test. What
  // follows the prefix is left open, as it differs by cause.
  if (E.Code == 162) {
    EXPECT_EQ(E.Text.rfind("Historical Market Data Service error message:", 0), 0u) << E.Text;
  }
}

// Four kinds of failure are told apart by code: 200 for an unknown instrument, 162 for a request
// that reads well but cannot be served, and 320 for a field that cannot be read at all make up the
// codes here. TooManyBars is a matter of size: one regular session already has 23,400 one-second
// bars. NoDataInWindow is well formed, but its hour, 11:00 to 12:00 UTC on a Sunday, meets no
// session.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimHistoryRefusal,
    ::testing::Values(
        TRefusalCase{"UnknownSymbol", With([](THistoryAsk& A) { A.Symbol = "NOSUCH"; }), 200},
        TRefusalCase{"TooManyBars", With([](THistoryAsk& A) {
                       A.Duration = "1 Y";
                       A.BarSize = "1 secs";
                     }),
                     162},
        TRefusalCase{"BadDuration", With([](THistoryAsk& A) { A.Duration = "2 X"; }), 162},
        TRefusalCase{"BadBarSize", With([](THistoryAsk& A) { A.BarSize = "7 mins"; }), 162},
        // An hour of a Sunday.
        TRefusalCase{"NoDataInWindow", With([](THistoryAsk& A) {
                       A.Duration = "3600 S";
                       A.End = "20261213 12:00:00 UTC";
                     }),
                     162},
        TRefusalCase{"Malformed", With([](THistoryAsk& A) { A.DateFormat = "x"; }), 320}),
    [](const ::testing::TestParamInfo<TRefusalCase>& Info) {
      return std::string(Info.param.Name);
    });

TEST(SimHistoryUnknown, UnknownSymbolForEveryRequest) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  const auto Contract = [](TFieldList F) {
    AddContract(F, "NOSUCH");
    return F;
  };
  auto Ticks = Contract({"96", "5"});
  Ticks.insert(Ticks.end(), {"0", "", MondayClose, "10", "TRADES", "1", "0", ""});
  auto Head = Contract({"87", "5"});
  Head.insert(Head.end(), {"0", "1", "TRADES", "1"});
  auto Histogram = Contract({"88", "5"});
  Histogram.insert(Histogram.end(), {"0", "1", "3 days"});
  // The requests share id 5 and each is expected to bring a single error, so a failure is traced
  // by the message id, the first field, which is printed with it.
  for (const TFieldList& Request : {RealTimeRequest(5, "NOSUCH"), Ticks, Head, Histogram}) {
    const TError E = ReadError(199, Only(Link.Ask(Request)));
    EXPECT_EQ(E.Id, 5) << Request.front();
    EXPECT_EQ(E.Code, 200) << Request.front();
    EXPECT_EQ(E.Text, "No security definition has been found for the request");
  }
}

// ---------------------------------------------------------------- live updates

struct TUpdate {
  int64_t Count = 0;
  int64_t Time = 0;
  double Open = 0;
  double Close = 0;
  double High = 0;
  double Low = 0;
  double Volume = 0;
};

// The message has close before high and low, unlike the bars of message 17, so the reads must keep
// this order. Request id 8 is built in; the live test has to use the same one.
TUpdate ReadUpdate(const TFieldList& M) {
  TRequest R(M);
  EXPECT_EQ(R.Int(), 90);
  EXPECT_EQ(R.Int(), 8);
  TUpdate U;
  U.Count = R.Int();
  U.Time = R.Int();
  U.Open = R.Float();
  U.Close = R.Float();
  U.High = R.Float();
  U.Low = R.Float();
  R.Float();  // average price
  U.Volume = R.Float();
  EXPECT_TRUE(R.AtEnd());
  return U;
}

const auto Never = [](const TFieldList&) { return false; };

TEST(SimHistoryLive, RevisesTheLastBarThenOpensTheNextAndStopsOnCancel) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, QuickSteps));
  THistoryAsk Ask;
  // An empty end means up to now. It must be empty here, because an end time together with updates
  // is refused with 321, as EndTimeWithUpdatesIsRefused checks.
  Ask.End = "";
  Ask.Duration = "300 S";
  Ask.BarSize = "5 secs";
  Ask.Regular = "0";
  Ask.KeepUp = true;
  // Taken before the request is sent, for comparison with the start of the last bar. That start is
  // rounded down to five seconds: asked at second 1797258603, the running bar starts at
  // 1797258600, three seconds earlier.
  const int64_t Asked = static_cast<int64_t>(std::time(nullptr));
  Link.Send(HistoryRequest(199, 8, Ask));
  const TMessages Answer = Collect(
      Link, 2, [](const TFieldList& M) { return IdOf(M) == 108 || IdOf(M) == 17; }, Never);
  const THistory H = ReadHistory(199, Answer, 8);
  ASSERT_FALSE(H.Bars.empty());
  const int64_t Last = std::stoll(H.Bars.back().Date);
  // The live series ends with the five seconds now running.
  EXPECT_EQ(Last % 5, 0);
  EXPECT_LE(std::llabs(Last - Asked), 5);

  const TMessages Got = Collect(
      Link, 16, [](const TFieldList& M) { return IdOf(M) == 90; }, Never);
  std::vector<TUpdate> Updates;
  for (const auto& M : Got) Updates.push_back(ReadUpdate(M));
  ASSERT_EQ(Updates.size(), 16u);
  // The first update either revises the last bar of the answer or, if five seconds ended in
  // between, opens the one after it.
  EXPECT_TRUE(Updates.front().Time == Last || Updates.front().Time == Last + 5);
  int Revisions = 0;
  int Opened = 0;
  for (size_t I = 0; I < Updates.size(); ++I) {
    const TUpdate& U = Updates[I];
    EXPECT_GE(U.High, std::max(U.Open, U.Close));
    EXPECT_LE(U.Low, std::min(U.Open, U.Close));
    if (I == 0) continue;
    const TUpdate& Before = Updates[I - 1];
    if (U.Time == Before.Time) {
      // The same bar again: it only grows.
      ++Revisions;
      EXPECT_EQ(U.Open, Before.Open);
      EXPECT_GE(U.High, Before.High);
      EXPECT_LE(U.Low, Before.Low);
      EXPECT_GT(U.Volume, Before.Volume);
      EXPECT_GT(U.Count, 0);
    } else {
      ++Opened;
      EXPECT_EQ(U.Time, Before.Time + 5);
    }
  }
  // Sixteen updates give fifteen comparisons. These minimums make sure that both branches above
  // have run, since a stream that did just one of the two would otherwise pass.
  EXPECT_GE(Revisions, 3);
  EXPECT_GE(Opened, 2);

  Link.Send(TFieldList{"25", "1", "8"});
  Link.UntilMarker();  // what was sent before the cancel
  // With the updates cancelled, real-time bars provide traffic: three of them must arrive without
  // a single 90 in between. Without another stream the silence would prove little.
  Link.Send(RealTimeRequest(9));
  Collect(
      Link, 3, [](const TFieldList& M) { return IdOf(M) == 50; },
      [](const TFieldList& M) { return IdOf(M) == 90; });
}

TEST(SimHistoryLive, EndTimeWithUpdatesIsRefused) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  THistoryAsk Ask;
  // The default end time is still set, and that is the conflict under test.
  Ask.KeepUp = true;
  const TError E = ReadError(199, Only(Link.Ask(HistoryRequest(199, 2, Ask))));
  EXPECT_EQ(E.Id, 2);
  EXPECT_EQ(E.Code, 321);
}

// ---------------------------------------------------------------- real-time bars

struct TRealTimeBar {
  int64_t Id = 0;
  int64_t Time = 0;
  double Open = 0;
  double High = 0;
  double Low = 0;
  double Close = 0;
  double Volume = 0;
  double Wap = 0;
  int64_t Count = 0;
};

TRealTimeBar ReadRealTimeBar(const TFieldList& M) {
  TRequest R(M);
  EXPECT_EQ(R.Int(), 50);
  EXPECT_EQ(R.Int(), 3);
  TRealTimeBar B;
  B.Id = R.Int();
  B.Time = R.Int();
  B.Open = R.Float();
  B.High = R.Float();
  B.Low = R.Float();
  B.Close = R.Float();
  B.Volume = R.Float();
  B.Wap = R.Float();
  B.Count = R.Int();
  EXPECT_TRUE(R.AtEnd());
  return B;
}

TEST(SimHistoryRealTime, FiveSecondsApartUntilCancelled) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, QuickSteps));
  const int64_t Asked = static_cast<int64_t>(std::time(nullptr));
  Link.Send(RealTimeRequest(1));
  // The request id is at index 2, after message id and version. The size is tested first, so a
  // short message is passed over and not read past its end.
  const auto IsOne = [](const TFieldList& M) {
    return IdOf(M) == 50 && M.size() > 2 && M[2] == "1";
  };
  const TMessages Got = Collect(Link, 5, IsOne, Never);
  std::vector<TRealTimeBar> Bars;
  for (const auto& M : Got) Bars.push_back(ReadRealTimeBar(M));
  ASSERT_EQ(Bars.size(), 5u);
  EXPECT_EQ(Bars.front().Time % 5, 0);
  EXPECT_LE(std::llabs(Bars.front().Time - Asked), 5);
  for (size_t I = 0; I < Bars.size(); ++I) {
    const TRealTimeBar& B = Bars[I];
    EXPECT_EQ(B.Id, 1);
    EXPECT_GE(B.High, std::max(B.Open, B.Close));
    EXPECT_LE(B.Low, std::min(B.Open, B.Close));
    // Every step of the walk trades.
    EXPECT_GT(B.Volume, 0);
    EXPECT_GT(B.Count, 0);
    EXPECT_GE(B.Wap, B.Low);
    EXPECT_LE(B.Wap, B.High);
    if (I == 0) continue;
    // Bars follow without a gap in time or price: the next starts five seconds later and opens
    // where the last one closed.
    EXPECT_EQ(B.Time, Bars[I - 1].Time + 5);
    EXPECT_EQ(B.Open, Bars[I - 1].Close);
  }

  Link.Send(TFieldList{"51", "1", "1"});
  Link.UntilMarker();
  // Request 2 keeps bars coming after request 1 is cancelled, and IsOne, used above to gather
  // bars, now names the ones that must not appear.
  Link.Send(RealTimeRequest(2));
  Collect(
      Link, 3, [](const TFieldList& M) { return IdOf(M) == 50; }, IsOne);
}

TEST(SimHistoryRealTime, OnlyFiveSecondBars) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  TFieldList Request = RealTimeRequest(6);
  // Fourth from the end is the bar size, given the tail 5, TRADES, 0 and an empty field that
  // RealTimeRequest adds.
  Request[Request.size() - 4] = "60";
  const TError E = ReadError(199, Only(Link.Ask(Request)));
  EXPECT_EQ(E.Id, 6);
  EXPECT_EQ(E.Code, 321);
}

// ---------------------------------------------------------------- ticks

struct TTickCase {
  const char* Show;
  int64_t MessageId;
};

void PrintTo(const TTickCase& Case, std::ostream* Out) { *Out << Case.Show; }

class SimHistoryTicks : public ::testing::TestWithParam<TTickCase> {};

TEST_P(SimHistoryTicks, OneMessageOfTheKindThenDone) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  const int64_t End = Utc(2026, 12, 14, 16);
  // One request below the limit of 1000 ticks and one above it: 25 brings 25, while 5000 is cut to
  // 1000 and still marked as done.
  for (const int64_t Asked : {int64_t{25}, int64_t{5000}}) {
    TFieldList Request = {"96", "7"};
    AddContract(Request, "IBM");
    Request.insert(Request.end(), {"0", "", "20261214 16:00:00 UTC", std::to_string(Asked),
                                   GetParam().Show, "1", "0", ""});
    const TFieldList Got = Only(Link.Ask(Request));
    ASSERT_EQ(IdOf(Got), GetParam().MessageId);
    TRequest R(Got);
    R.Skip();
    EXPECT_EQ(R.Int(), 7);
    const int64_t Count = R.Int();
    EXPECT_EQ(Count, std::min<int64_t>(Asked, 1000));
    int64_t Previous = 0;
    for (int64_t I = 0; I < Count && !R.AtEnd(); ++I) {
      const int64_t Time = R.Int();
      EXPECT_GT(Time, Previous);
      EXPECT_LE(Time, End);
      // The ticks must lie close to the end asked for, on average no more than three seconds
      // apart. For 25 ticks, none may be older than 75 seconds before the end; for 1000, none
      // older than 3000.
      EXPECT_GT(Time, End - 3 * Count - 1);
      Previous = Time;
      EXPECT_EQ(R.Int(), 0);  // attribute mask
      // After time and mask the layout depends on the kind. A midpoint has a price and a size of
      // zero, a quote has bid and ask prices and then their two sizes, a trade has price, size,
      // exchange and conditions. A wrong branch would leave the following ticks out of step.
      if (GetParam().MessageId == 96) {
        EXPECT_GT(R.Float(), 0);
        EXPECT_EQ(R.Float(), 0);
      } else if (GetParam().MessageId == 97) {
        const double Bid = R.Float();
        const double Ask = R.Float();
        EXPECT_GT(Bid, 0);
        EXPECT_LT(Bid, Ask);
        EXPECT_GT(R.Float(), 0);
        EXPECT_GT(R.Float(), 0);
      } else {
        EXPECT_GT(R.Float(), 0);
        EXPECT_GT(R.Float(), 0);
        EXPECT_FALSE(R.Text().empty());  // exchange
        R.Text();                        // special conditions
      }
    }
    EXPECT_EQ(R.Int(), 1);  // done
    EXPECT_TRUE(R.AtEnd());
    EXPECT_FALSE(R.Malformed());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimHistoryTicks,
                         ::testing::Values(TTickCase{"MIDPOINT", 96}, TTickCase{"BID_ASK", 97},
                                           TTickCase{"TRADES", 98}),
                         [](const ::testing::TestParamInfo<TTickCase>& Info) {
                           // googletest advises against underscores in test names, so BID_ASK is
                           // spelled differently here.
                           return std::string(Info.param.Show) == "BID_ASK"
                                      ? std::string("BidAsk")
                                      : std::string(Info.param.Show);
                         });

// ---------------------------------------------------------------- one-shot answers

TEST(SimHistoryHeadTimestamp, TextAndSecondsNameTheSameMoment) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  // Sends the same request in the format given, 1 for text and 2 for seconds since 1970, and
  // returns the stamp as it came. Ask waits for the answer, so one id can serve again.
  const auto Ask = [&Link](const std::string& Format) {
    TFieldList Request = {"87", "3"};
    AddContract(Request, "IBM");
    Request.insert(Request.end(), {"0", "1", "TRADES", Format});
    TRequest R(Only(Link.Ask(Request)));
    EXPECT_EQ(R.Int(), 88);
    EXPECT_EQ(R.Int(), 3);
    const std::string Stamp = R.Text();
    EXPECT_TRUE(R.AtEnd());
    return Stamp;
  };
  const std::string Text = Ask("1");
  const std::string Seconds = Ask("2");
  ASSERT_EQ(Text.size(), 17u) << Text;
  EXPECT_EQ(Text[8], '-');
  // In yyyymmdd-HH:MM:SS the hour starts at index 9 and the minute at 12. The seconds are not
  // passed on, so the comparison below holds for a stamp on a whole minute and would fail on any
  // other.
  const int64_t Time =
      Utc(std::stoi(Text.substr(0, 4)), std::stoi(Text.substr(4, 2)), std::stoi(Text.substr(6, 2)),
          std::stoi(Text.substr(9, 2)), std::stoi(Text.substr(12, 2)));
  EXPECT_EQ(std::to_string(Time), Seconds);
  EXPECT_LT(Time, Utc(2010, 1, 1));
  EXPECT_EQ(Ask("1"), Text);  // fixed per instrument
}

TEST(SimHistoryHistogram, BucketsAroundTheCurrentPrice) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  TFieldList Request = {"88", "4"};
  AddContract(Request, "IBM");
  Request.insert(Request.end(), {"0", "1", "3 days"});
  TRequest R(Only(Link.Ask(Request)));
  EXPECT_EQ(R.Int(), 89);
  EXPECT_EQ(R.Int(), 4);
  const int64_t Count = R.Int();
  ASSERT_GE(Count, 5);
  std::vector<double> Prices;
  for (int64_t I = 0; I < Count && !R.AtEnd(); ++I) {
    Prices.push_back(R.Float());
    EXPECT_GT(R.Float(), 0);
  }
  EXPECT_TRUE(R.AtEnd());
  ASSERT_EQ(static_cast<int64_t>(Prices.size()), Count);
  EXPECT_TRUE(std::is_sorted(Prices.begin(), Prices.end()));
  const double Last = TMarket(1).Quote("IBM").Last;
  // Prices are sorted by now, so these two checks put the current price strictly inside the range
  // of the buckets.
  EXPECT_LT(Prices.front(), Last);
  EXPECT_GT(Prices.back(), Last);

  // The period is the last field. Everything else stays as it was in the request just served, so
  // the refusal can come from the period alone.
  Request.back() = "3 fortnights";
  const TError E = ReadError(199, Only(Link.Ask(Request)));
  EXPECT_EQ(E.Code, 162);
}

TEST(SimHistorySchedule, OneSessionPerTradingDayInLocalTime) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(199, NoSteps));
  THistoryAsk Ask;
  Ask.Show = "SCHEDULE";
  Ask.Duration = "1 W";
  Ask.BarSize = "1 day";
  TRequest R(Only(Link.Ask(HistoryRequest(199, 5, Ask))));
  EXPECT_EQ(R.Int(), 106);
  EXPECT_EQ(R.Int(), 5);
  // Start and end are in New York time: 21:00 UTC is 16:00 there, and a week earlier is Monday 7
  // December at 16:00. That day's session closes at this very moment and is left out, and the
  // weekend of the 12th and 13th has none, which leaves five.
  EXPECT_EQ(R.Text(), "20261207-16:00:00");
  EXPECT_EQ(R.Text(), "20261214-16:00:00");
  EXPECT_EQ(R.Text(), "US/Eastern");
  ASSERT_EQ(R.Int(), 5);
  const char* Days[] = {"20261208", "20261209", "20261210", "20261211", "20261214"};
  for (const char* Day : Days) {
    EXPECT_EQ(R.Text(), std::string(Day) + "-09:30:00");
    EXPECT_EQ(R.Text(), std::string(Day) + "-16:00:00");
    EXPECT_EQ(R.Text(), Day);
  }
  EXPECT_TRUE(R.AtEnd());
}

// ---------------------------------------------------------------- pacing

// One request of a pacing case: when it is sent, and what it asks for.
struct TPacedAsk {
  // Milliseconds on the test's clock: 15000 in the cases below stands for fifteen seconds.
  int64_t At;
  THistoryAsk Ask;
};

struct TPacingCase {
  const char* Name;
  std::vector<TPacedAsk> Asks;
  std::string Outcomes;  // per request: 'S' served, 'R' refused for pacing
  bool NoLimits = false;
};

void PrintTo(const TPacingCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Distinct requests of one series (IBM trades): each asks for another
// number of daily bars.
THistoryAsk DaysOf(int Days, const char* Symbol = "IBM", const char* Show = "TRADES") {
  THistoryAsk A;
  A.Symbol = Symbol;
  A.Show = Show;
  A.BarSize = "1 day";
  A.Duration = std::to_string(Days) + " D";
  return A;
}

// Makes Count requests, Step milliseconds apart, for 1, 2, 3 and more days. As the durations
// differ, no two are identical and the rule on repeats stays out of play. Spaced(5, 0, 0) sends
// five at time 0.
std::vector<TPacedAsk> Spaced(int Count, int64_t From, int64_t Step) {
  std::vector<TPacedAsk> Asks;
  for (int I = 0; I < Count; ++I) Asks.push_back({From + I * Step, DaysOf(I + 1)});
  return Asks;
}

std::vector<TPacedAsk> Then(std::vector<TPacedAsk> First, std::vector<TPacedAsk> Next) {
  First.insert(First.end(), Next.begin(), Next.end());
  return First;
}

class SimHistoryPacing : public ::testing::TestWithParam<TPacingCase> {};

TEST_P(SimHistoryPacing, ViolationsRefusedUnderTheRequestId) {
  const TPacingCase& Case = GetParam();
  ASSERT_EQ(Case.Asks.size(), Case.Outcomes.size());
  TSimLink Link;
  Link.Options().NoLimits = Case.NoLimits;
  // The test sets the time itself, so a window of ten minutes passes without waiting and a case
  // can land exactly on a limit or one millisecond before it.
  Link.SetClock(0);
  ASSERT_TRUE(Link.Open(199, NoSteps));
  for (size_t I = 0; I < Case.Asks.size(); ++I) {
    // Ids run from 1 and differ even between identical requests, so a repeat has to be recognised
    // by its contents.
    const int32_t DataId = static_cast<int32_t>(I) + 1;
    Link.SetClock(Case.Asks[I].At);
    const TMessages Got = Link.Ask(HistoryRequest(199, DataId, Case.Asks[I].Ask));
    if (Case.Outcomes[I] == 'S') {
      EXPECT_EQ(Ids(Got), (std::vector<int64_t>{108, 17})) << "request " << DataId;
      continue;
    }
    ASSERT_EQ(Ids(Got), std::vector<int64_t>{4}) << "request " << DataId;
    const TError E = ReadError(199, Got.front());
    EXPECT_EQ(E.Id, DataId);
    EXPECT_EQ(E.Code, 162);
    EXPECT_EQ(E.Text,
              "Historical Market Data Service error message:Historical data request pacing "
              "violation");
  }
}

// The limits are tested at their edges. A repeat after 14,999 ms is refused and after 15,000
// served; a sixth of a series is refused at 1,999 and served at 2,000. Sixty-one requests a second
// apart never put more than two or three into two seconds, so the last, at 60,000 ms, meets just
// the ten-minute rule. In the next case the sixty-first comes at 600,000 ms, when the first, sent
// at 0, no longer counts.
INSTANTIATE_TEST_SUITE_P(
    Rules, SimHistoryPacing,
    ::testing::Values(
        // Identical but for the request id.
        TPacingCase{"IdenticalWithinFifteenSeconds", {{0, DaysOf(1)}, {14999, DaysOf(1)}}, "SR"},
        TPacingCase{"IdenticalFifteenSecondsLater", {{0, DaysOf(1)}, {15000, DaysOf(1)}}, "SS"},
        // A refused request does not count: fifteen seconds run from the served one.
        TPacingCase{"RefusedIdenticalDoesNotCount",
                    {{0, DaysOf(1)}, {1000, DaysOf(1)}, {15000, DaysOf(1)}},
                    "SRS"},
        // Six of one contract, exchange and data type within two seconds.
        TPacingCase{"SixthOfASeriesWithinTwoSeconds", Spaced(6, 0, 100), "SSSSSR"},
        TPacingCase{"SixthOfASeriesJustInsideTwoSeconds",
                    Then(Spaced(5, 0, 0), {{1999, DaysOf(6)}}), "SSSSSR"},
        TPacingCase{"SixthOfASeriesTwoSecondsLater", Then(Spaced(5, 0, 0), {{2000, DaysOf(6)}}),
                    "SSSSSS"},
        TPacingCase{"OtherContractOrDataTypeIsAnotherSeries",
                    Then(Spaced(5, 0, 0), {{0, DaysOf(1, "AAPL")}, {0, DaysOf(1, "IBM", "BID")}}),
                    "SSSSSSS"},
        // Sixty-one within ten minutes.
        TPacingCase{"SixtyFirstWithinTenMinutes", Spaced(61, 0, 1000), std::string(60, 'S') + "R"},
        TPacingCase{"SixtyFirstTenMinutesAfterTheFirst",
                    Then(Spaced(60, 0, 1000), {{600000, DaysOf(61)}}), std::string(61, 'S')},
        TPacingCase{
            "NoLimitsServesAll", {{0, DaysOf(1)}, {0, DaysOf(1)}, {0, DaysOf(1)}}, "SSS", true}),
    [](const ::testing::TestParamInfo<TPacingCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qorsim
