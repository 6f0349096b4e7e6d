/*
 * Pins down the constants and helpers the socket code relies on: wire texts and their
 * enumerations, enumeration names, bit sets, tables, error texts, record defaults and date-time
 * conversion. Lookup tests feed tables of text and expected value through CheckLookups, which
 * compares identifier names so that a failure is readable. The name and set tests also go past the
 * last ordinal, where the answer must be empty rather than a stray row or bit. The date-time tests
 * share two day constants and treat a TDateTime as days since 1899-12-30 with the time as a
 * fraction. The tests share no mutable state, though one changes the process's time zone while it
 * runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/local_zone.h"
#include "model/QorSocketAPI_const.h"

namespace qor {
namespace {

// ---------------------------------------------------------------------------
// Text to enumeration
// ---------------------------------------------------------------------------

template <typename E>
struct LookupCase {
  std::string_view Text;
  E Expected;
};

// Takes the table by reference so that N is deduced and a row can be added without touching a
// count. E also comes from the table, so the expected values fix which enumeration is being
// tested.
template <typename E, std::size_t N, typename F>
void CheckLookups(const LookupCase<E> (&Cases)[N], F Lookup) {
  for (const auto& Case : Cases) {
    // The trace lasts for one loop pass, so a failure names the input text of its own row only.
    SCOPED_TRACE("text \"" + std::string(Case.Text) + "\"");
    // Comparing names instead of values makes a failure print identifiers such as otLimit rather
    // than bare ordinals. It relies on names being distinct, since two values outside the
    // enumeration would both give empty text and compare equal.
    EXPECT_EQ(EnumName(Lookup(Case.Text)), std::string_view(EnumName(Case.Expected)));
  }
}

// Blanks and underscores do not matter, so "STP_LMT", "STPLMT" and "STP LMT" all give otStopLimit,
// but case does: "lmt" is otUnknown. A bare or unfamiliar "PEG" prefix is not enough to match.
// Empty text means otNoChange, not otUnknown, and must keep that distinction.
TEST(ConstTextTo, OrderTypeNormalisesAndTakesFirstRow) {
  const LookupCase<TQorOrderType> Cases[] = {
      {"STP_LMT", otStopLimit},
      {"STPLMT", otStopLimit},
      {"STP LMT", otStopLimit},
      {"PEGMKT", otPegMarket},
      {"PEGMID", otPegMidPt},
      {"PEGBENCH", otPegBench},
      {"PEGSTK", otPegStock},
      {"PEGBEST", otPegBest},
      {"PEG MKT", otPegMarket},
      {"LIT", otLimitTouch},
      {"XYZ", otUnknown},
      {"LMT", otLimit},
      {"MKT", otMarket},
      {"REL", otPegPrimary},
      {"MTL", otMarketToLimit},
      {"PEG STK", otPegStock},
      {"", otNoChange},
      {"UNKNOWN", otUnknown},
      {"lmt", otUnknown},
      {"stplmt", otUnknown},
      {"PEG", otUnknown},
      {"PEGX", otUnknown},
      {"REL + MKT", otRelMktCombo},
      {"TRAIL LIMIT", otTrailLimit},
  };
  CheckLookups(Cases, TextToOrderType);
}

// Wire texts are not unique to one type, so a round trip may return a different ordinal. What has
// to hold is that the type returned is the first with that text and that sending it again gives
// the same text.
TEST(ConstTextTo, OrderTypeWireTextsMapBackToARowWithTheSameText) {
  for (std::size_t Ordinal = 0; Ordinal < EnumCount<TQorOrderType>; ++Ordinal) {
    const auto Type = static_cast<TQorOrderType>(Ordinal);
    SCOPED_TRACE(EnumName(Type));
    const TQorOrderType Back = TextToOrderType(OrderTypeToText(Type));
    // An earlier row may win over a later one with the same text, never the reverse; reordering
    // the enumeration can therefore change what a text decodes to.
    EXPECT_LE(Back, Type);
    EXPECT_EQ(OrderTypeToText(Back), OrderTypeToText(Type));
  }
}

// There is no unknown value in these results: empty text, lower-case "opt" and even "ALL" fall
// back to stStock, so a caller cannot tell a real "STK" from text that was not recognised.
TEST(ConstTextTo, SecurityType) {
  const LookupCase<TQorSecurityType> Cases[] = {
      {"ALL", stStock}, {"FUT+CONTFUT", stFutConFut}, {"ISIN", stIsin}, {"OPT", stOption},
      {"STK", stStock}, {"CONTFUT", stConFut},        {"opt", stStock}, {"", stStock},
  };
  CheckLookups(Cases, TextToSecurityType);
}

// Only a single letter counts. "AA" begins with a valid letter yet gives r80na, so the length has
// to be checked before the letter is looked up.
TEST(ConstTextTo, Rule80AIgnoresCase) {
  const LookupCase<TQorRule80A> Cases[] = {
      {"a", r80aAgency},   {"A", r80aAgency}, {"n", r80aAgentOtherMemberPT},
      {"y", r80aAgencyPT}, {"", r80na},       {"Z", r80na},
      {"AA", r80na},
  };
  CheckLookups(Cases, TextToRule80A);
}

// Matching is case-sensitive, with "Minutes" expected in mixed case. Empty text is tifUnknown
// here, unlike the order type lookup, where it means no change.
TEST(ConstTextTo, TimeInForce) {
  const LookupCase<TQorTimeInForce> Cases[] = {
      {"FOK", tifFillKill}, {"Minutes", tif5Mins}, {"GTC", tifGTC},         {"DAY", tifDay},
      {"gtc", tifUnknown},  {"", tifUnknown},      {"UNKNOWN", tifUnknown},
  };
  CheckLookups(Cases, TextToTimeInForce);
}

// Both the one-letter and the full upper-case forms are accepted. "Put" must not match through its
// first letter, so the whole text has to be compared.
TEST(ConstTextTo, RightIsCaseSensitive) {
  const LookupCase<TQorRight> Cases[] = {
      {"call", rtNone}, {"C", rtCall}, {"CALL", rtCall}, {"P", rtPut},
      {"PUT", rtPut},   {"", rtNone},  {"Put", rtNone},  {"c", rtNone},
  };
  CheckLookups(Cases, TextToRight);
}

// Each lookup has its own neutral fallback, qorIdle or htUnset, which covers empty as well as
// unrecognised text.
TEST(ConstTextTo, ActionAndHedgeType) {
  const LookupCase<TQorAction> Actions[] = {
      {"SSHORT", qorShort}, {"BUY", qorBuy}, {"LAPSE", qorLapse}, {"", qorIdle}, {"buy", qorIdle},
  };
  CheckLookups(Actions, TextToAction);
  const LookupCase<TQorHedgeType> Hedges[] = {
      {"FX", htFX}, {"P", htPair}, {"D", htDelta}, {"X", htUnset}, {"", htUnset},
  };
  CheckLookups(Hedges, TextToHedgeType);
}

// ---------------------------------------------------------------------------
// Enumeration names and counts
// ---------------------------------------------------------------------------

TEST(ConstEnumName, GivesTheIdentifierText) {
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses.
  EXPECT_STREQ(EnumName(ttBid), "ttBid");
  EXPECT_STREQ(EnumName(ttBidSize), "ttBidSize");
  EXPECT_STREQ(EnumName(ttDelayedYieldAsk), "ttDelayedYieldAsk");
  EXPECT_STREQ(EnumName(ttNotSet), "ttNotSet");
  EXPECT_STREQ(EnumName(twsReady), "twsReady");
  EXPECT_STREQ(EnumName(otRelMktCombo), "otRelMktCombo");
  EXPECT_STREQ(EnumName(qorFundAssetTypeAlternative), "qorFundAssetTypeAlternative");
  EXPECT_STREQ(EnumName(bs1Year), "bs1Year");
  EXPECT_STREQ(EnumName(stAll), "stAll");
}

// The values 106, 4 and 42 are the first ordinals past the end of their enumerations, where an
// off-by-one in the bounds check would show. EXPECT_STREQ tells a null pointer from "", so the
// result must be a real empty string.
TEST(ConstEnumName, OutOfRangeOrdinalGivesEmptyText) {
  EXPECT_STREQ(EnumName(static_cast<TQorTickType>(106)), "");
  EXPECT_STREQ(EnumName(static_cast<TQorTickType>(255)), "");
  EXPECT_STREQ(EnumName(static_cast<TQorConnection>(4)), "");
  EXPECT_STREQ(EnumName(static_cast<TQorOrderType>(42)), "");
}

// Tick types are cast straight from wire numbers, so a value inserted in the middle would shift
// all later ones. With wire numbers 0 to 104 and ttNotSet at 105, the count is 106.
TEST(ConstEnumName, TickTypesAreExactlyTheWireNumbersPlusNotSet) {
  EXPECT_EQ(EnumCount<TQorTickType>, 106u);
  EXPECT_EQ(static_cast<int>(ttDelayedYieldAsk), 104);
  EXPECT_EQ(static_cast<int>(ttNotSet), 105);
  EXPECT_EQ(static_cast<int>(ttMarkPrice), 37);
  EXPECT_EQ(static_cast<int>(ttDelayedBid), 66);
  // Every ordinal has its own name: a missing or doubled row would show here.
  std::set<std::string_view> Names;
  for (std::size_t Ordinal = 0; Ordinal < EnumCount<TQorTickType>; ++Ordinal) {
    const std::string_view Name = EnumName(static_cast<TQorTickType>(Ordinal));
    // A missing name is empty, and its substr is "" rather than an exception, so the gap is
    // reported together with its ordinal.
    EXPECT_EQ(Name.substr(0, 2), "tt") << Ordinal;
    Names.insert(Name);
  }
  // The set collapses equal names, so one doubled name would leave 105 entries.
  EXPECT_EQ(Names.size(), 106u);
}

// ---------------------------------------------------------------------------
// Sets
// ---------------------------------------------------------------------------

TEST(ConstSet, IncludeExcludeContainsAndBits) {
  // The ordinal is the bit number: otMarket is bit 1 and otUnknown is bit 41. Including otMarket
  // twice changes nothing, so a single Exclude removes it.
  TQorOrderTypesSet Set;
  EXPECT_TRUE(Set.Empty());
  Set.Include(otMarket).Include(otUnknown).Include(otMarket);
  EXPECT_FALSE(Set.Empty());
  EXPECT_TRUE(Set.Contains(otMarket));
  EXPECT_TRUE(Set.Contains(otUnknown));
  EXPECT_FALSE(Set.Contains(otLimit));
  // The one being shifted has to be 64 bits wide, because shifting a 32-bit int by 41 is
  // undefined.
  EXPECT_EQ(Set.Bits(), (uint64_t{1} << 1) | (uint64_t{1} << 41));
  Set.Exclude(otMarket);
  EXPECT_EQ(Set.Bits(), uint64_t{1} << 41);
  EXPECT_EQ(Set, TQorOrderTypesSet::FromBits(uint64_t{1} << 41));
  EXPECT_NE(Set, TQorOrderTypesSet{});
}

// FromBits has to mask off bits that have no enumerator: from all 64 bits set, 14 remain, which is
// 16383. Ordinals of 64 and above must be turned away before any shift, as such a shift is
// undefined. On a processor that takes the count modulo 64, 200 would hit bit 8 and 70 would hit
// bit 6, both valid members, and the checks below would notice.
TEST(ConstSet, IgnoresOrdinalsOutsideTheEnumeration) {
  TQorExMktDataSet Set = TQorExMktDataSet::FromBits(~uint64_t{0});
  EXPECT_EQ(Set.Bits(), (uint64_t{1} << 14) - 1);
  Set.Exclude(static_cast<TQorExMktData>(200));
  EXPECT_FALSE(Set.Contains(static_cast<TQorExMktData>(200)));
  TQorExMktDataSet Other;
  Other.Include(static_cast<TQorExMktData>(70));
  EXPECT_TRUE(Other.Empty());
}

// ---------------------------------------------------------------------------
// Small helpers and tables
// ---------------------------------------------------------------------------

TEST(ConstHelpers, ValueOrDefault) {
  struct Case {
    double Value, Default, Expected;
  };
  // The largest double marks a value as unset, but the test for it is a threshold, not equality:
  // 1.7e308 is already replaced by the default while 1.6999e308 is kept. Zero and negative numbers
  // are real values and pass through.
  const Case Cases[] = {
      {1.7976931348623157E308, 5, 5}, {2, 5, 2},       {1.7e308, 5, 5},
      {1.6999e308, 5, 1.6999e308},    {-1.0, 5, -1.0}, {0, 5, 0},
  };
  for (const auto& C : Cases) EXPECT_EQ(ValueOrDefault(C.Value, C.Default), C.Expected) << C.Value;
}

TEST(ConstHelpers, AppendTagValueAppendsACopyAtTheEnd) {
  TQorTagValueArray Array;
  TQorTagValue Item{"Tag1", "Value1"};
  AppendTagValue(Array, Item);
  // Changing the source after the append shows that the array holds its own copy and not a
  // reference to the caller's item.
  Item.Value = "changed";
  ASSERT_EQ(Array.size(), 1u);
  EXPECT_EQ(Array[0].Tag, "Tag1");
  EXPECT_EQ(Array[0].Value, "Value1");
  AppendTagValue(Array, {"Tag2", "Value2"});
  ASSERT_EQ(Array.size(), 2u);
  EXPECT_EQ(Array[1].Tag, "Tag2");
}

// Empty text is the proper wire form of otNoChange, so an ordinal outside the table must give
// "UNKNOWN" instead, or the two could not be told apart.
TEST(ConstHelpers, OrderTypeToTextOutOfRangeIsUnknown) {
  EXPECT_EQ(OrderTypeToText(otPegPrimary), "REL");
  EXPECT_EQ(OrderTypeToText(otNoChange), "");
  EXPECT_EQ(OrderTypeToText(static_cast<TQorOrderType>(99)), "UNKNOWN");
}

TEST(ConstTables, RowsThatOtherPartsRelyOn) {
  EXPECT_EQ(BarSizeSeconds[bs1Year], 17280000);
  EXPECT_EQ(BarSizeSeconds[bsUnknown], 0);
  EXPECT_EQ(BarSizeTexts[bs1min], "1 min");
  EXPECT_EQ(BarSizeTexts[bs3Month], "3 months");
  EXPECT_EQ(GenericTickNumbers[emdDividends], 456);
  EXPECT_EQ(GenericTickNumbers[emdRTVolume], 233);
  // The month index is zero-based: March is index 2 with code H, December is index 11 with code Z.
  EXPECT_EQ(FuturesMonthCodes[2], 'H');
  EXPECT_EQ(FuturesMonthCodes[11], 'Z');
  // This table has no row for ordinals below otMarket, so the index is the ordinal minus otMarket;
  // using the ordinal itself would read the next type's name.
  EXPECT_EQ(OrderTypeDisplayNames[otRelMktCombo - otMarket], "RelMktCombo");
  EXPECT_EQ(OrderTypeDisplayNames[otMarket - otMarket], "Market");
  EXPECT_EQ(HistoricalDataTypeTexts[cdYeildBidAsk], "YIELD_BID_ASK");
  EXPECT_EQ(SecurityTypeTexts[stFutConFut], "FUT+CONTFUT");
  EXPECT_EQ(OrderStateTexts[osPreSubmit], "PreSubmitted");
  // The header is generated from project(VERSION); the test build passes the same.
  EXPECT_EQ(QorSocketAPIVersion, QOR_PROJECT_VERSION);
}

// ---------------------------------------------------------------------------
// Error pairs and records
// ---------------------------------------------------------------------------

TEST(ConstErrorPairs, ConnectFailTextIsByteExact) {
  const char Quote = '"';
  // The first literal is wrapped in std::string because adding a char to a bare literal would move
  // the pointer instead of appending the quote.
  const std::string Expected = std::string("Couldn't connect to TWS.  Confirm that ") + Quote +
                               "Enable ActiveX and Socket Clients" + Quote + " is enabled on the " +
                               Quote + "Settings" + Quote +
                               " menu.  Default live trade port is 7496, paper trade is 7497.";
  EXPECT_EQ(ErrConnectFail.Code, 502);
  EXPECT_EQ(ErrConnectFail.Msg, Expected);
  // The length is a separate guard on the double blanks after "TWS." and "menu.", which are easily
  // lost when both texts are edited alike.
  EXPECT_EQ(ErrConnectFail.Msg.size(), 164u);
}

TEST(ConstErrorPairs, RedirectAndOtherTextsKeepTheirBlanks) {
  struct Case {
    const TQorCodeMsgPair& Pair;
    int32_t Code;
    std::string_view Msg;
  };
  const Case Cases[] = {
      {ErrRedirect, 999, "TWS is requesting a TCP redirect to: "},
      {ErrFailSendRealTimeBars, 529, "Request Real-time Bar Data Sending Error - "},
      {ErrStreamRead, 950, "Error: Stream read error. Consult TWS for positions."},
      {ErrNotConnected, 504, "Not connected / connection lost"},
      {ErrAlreadyConnected, 501, "Already connected - socket reset"},
      {ErrUpdateTws, 503, "The TWS is out of date and must be upgraded."},
      {ErrUnknownId, 505, "Fatal Error: Unknown message id."},
      {ErrUnsupportedVersion, 506, "Unsupported version"},
      {ErrBadHandshake, 521, "Couldn't connect to TWS."},
      {ErrFaProfileNotSupported, 585, "FA Profile is not supported anymore, use FA Group instead."},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(C.Pair.Code, C.Code);
    EXPECT_EQ(C.Pair.Msg, C.Msg) << C.Code;
  }
  // The trailing blank is part of the message, so trimming the text would break this check.
  EXPECT_EQ(ErrRedirect.Msg.back(), ' ');
}

TEST(ConstRecords, OrderQueryResultStartsWithEveryDoubleUnset) {
  const TQorOrderQueryResult Q;
  // The list is kept by hand: a new double in the record is covered only once it is added here.
  const double Doubles[] = {
      Q.CommissionAndFees,
      Q.MinCommissionAndFees,
      Q.MaxCommissionAndFees,
      Q.InitMarginBeforeOutsideRTH,
      Q.MaintMarginBeforeOutsideRTH,
      Q.EquityWithLoanBeforeOutsideRTH,
      Q.InitMarginChangeOutsideRTH,
      Q.MaintMarginChangeOutsideRTH,
      Q.EquityWithLoanChangeOutsideRTH,
      Q.InitMarginAfterOutsideRTH,
      Q.MaintMarginAfterOutsideRTH,
      Q.EquityWithLoanAfterOutsideRTH,
      Q.SuggestedSize,
  };
  for (double D : Doubles) EXPECT_EQ(D, 1.7976931348623157E308);
  EXPECT_TRUE(Q.Status.empty());
  EXPECT_TRUE(Q.InitMarginAfter.empty());
  EXPECT_TRUE(Q.OrderAllocations.empty());
  // An unset amount has to pass the threshold in ValueOrDefault, so that callers get their default
  // and not a huge number.
  EXPECT_EQ(ValueOrDefault(Q.CommissionAndFees, 0), 0);
}

// ---------------------------------------------------------------------------
// Date-time
// ---------------------------------------------------------------------------

// 2024-01-31 is day 45322 counted from 1899-12-30.
constexpr double Jan31_2024 = 45322;
// 09:30:15 is 34215 seconds, about 0.396 of a day. The divisor is a double because integer
// division would give 0.
constexpr double At093015 = (9 * 3600 + 30 * 60 + 15) / 86400.0;

TEST(ConstDateTime, ParsesTheTwsForms) {
  struct Case {
    std::string_view Text;
    double Expected;
  };
  // One or two blanks may separate date and time, and trailing blanks are accepted. A zone name is
  // accepted but does not shift the value. The last day of February 2024 is 45322 + 29 = 45351,
  // and noon on the base date is 0.5.
  const Case Cases[] = {
      {"20240131 09:30:15", Jan31_2024 + At093015},
      {"20240131  09:30:15", Jan31_2024 + At093015},
      {"20240131 09:30:15 US/Eastern", Jan31_2024 + At093015},
      {"20240131 09:30:15  ", Jan31_2024 + At093015},
      {"20240229 00:00:00", Jan31_2024 + 29},
      {"18991230 12:00:00", 0.5},
      {"20240131 23:59:59", Jan31_2024 + 86399 / 86400.0},
  };
  for (const auto& C : Cases) {
    // Starts at a value no row expects, so a parser that returns true without writing the result
    // is caught.
    TDateTime Out = -1;
    EXPECT_TRUE(TryParseTwsDateTime(C.Text, Out)) << C.Text;
    EXPECT_DOUBLE_EQ(Out, C.Expected) << C.Text;
    EXPECT_DOUBLE_EQ(ParseTwsDateTime(C.Text), C.Expected) << C.Text;
  }
}

// A date without a time is not enough, calendar limits apply (29 February exists in 2024 but not
// in 2023), and year 0 is refused. Each numeric position must hold a digit, which rules out signs
// and blanks that a lenient number parser would let through, as in "+9" or "3 ".
TEST(ConstDateTime, RefusesMalformedText) {
  const std::string_view Cases[] = {
      "",
      "2024013",
      "20240131",
      "20240131 ",
      "20241331 09:30:15",
      "20240230 09:30:15",
      "20230229 09:30:15",
      "00000101 00:00:00",
      "20240131 24:00:00",
      "20240131 09:60:00",
      "20240131 09:30:60",
      "2024-1-31 09:30:15",
      "2024013a 09:30:15",
      "20240131 9:30:15",
      "20240131 +9:30:15",
      "20240131 -0:30:15",
      "20240131 09:3 :15",
      "20240131-09:30:15",
  };
  for (const auto Text : Cases) {
    // A refused text must leave the caller's variable untouched, hence a start value that parsing
    // would not produce. ParseTwsDateTime returns 0 instead, which is also midnight on 1899-12-30,
    // so only the Try form reports failure without ambiguity.
    TDateTime Out = 123.5;
    EXPECT_FALSE(TryParseTwsDateTime(Text, Out)) << "\"" << Text << "\"";
    EXPECT_EQ(Out, 123.5) << "\"" << Text << "\"";
    EXPECT_EQ(ParseTwsDateTime(Text), 0) << "\"" << Text << "\"";
  }
}

TEST(ConstDateTime, FormatWithAZoneKeepsTheValue) {
  struct Case {
    double Value;
    std::string_view Zone;
    std::string_view Expected;
  };
  // With a zone given, the time is printed as it stands and the name is merely appended. Half a
  // second is cut off, not rounded up. For -1.25 the whole part selects 1899-12-29 and the
  // fraction counts forward from midnight, giving 06:00; rounding down to -2 would wrongly give
  // 18:00 on the 28th.
  const Case Cases[] = {
      {ParseTwsDateTime("20240131 14:05:09"), "US/Eastern", "20240131 14:05:09 US/Eastern"},
      {ParseTwsDateTime("20240131 14:05:09") + 0.5 / 86400, "UTC", "20240131 14:05:09 UTC"},
      {UnixSecondsToDateTime(1706659200), "GMT", "20240131 00:00:00 GMT"},
      {UnixSecondsToDateTime(1706745599), "GMT", "20240131 23:59:59 GMT"},
      {UnixSecondsToDateTime(0), "UTC", "19700101 00:00:00 UTC"},
      {-1.25, "X", "18991229 06:00:00 X"},
  };
  for (const auto& C : Cases) EXPECT_EQ(FormatTwsDateTime(C.Value, C.Zone), C.Expected);
}

// Runs Body with the process's local zone fixed, then restores it.
template <typename F>
void WithLocalZone(const char* Zone, F Body) {
  // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before Body runs.
  const test::TLocalZone Fixed(Zone);
  Body();
}

// Empty zone text selects the other behaviour: the value is taken as local time and converted, so
// 14:05:09 becomes 12:05:09 UTC. The second case crosses midnight, month and year at once.
TEST(ConstDateTime, FormatWithoutZoneShiftsLocalTimeToUtc) {
  // "UTC-2" in POSIX notation is two hours east of Greenwich.
  WithLocalZone("UTC-2", [] {
    EXPECT_EQ(FormatTwsDateTime(ParseTwsDateTime("20240131 14:05:09"), ""),
              "20240131 12:05:09 UTC");
    EXPECT_EQ(FormatTwsDateTime(ParseTwsDateTime("20240101 01:00:00"), ""),
              "20231231 23:00:00 UTC");
    // The two clocks are read one after the other, so the difference is allowed to be off by 0.01
    // hours, or 36 seconds.
    EXPECT_NEAR((LocalNow() - UtcNow()) * 24, 2.0, 0.01);
  });
}

TEST(ConstDateTime, UnixConversions) {
  // 1970-01-01 is 25569 days after the base date, and whole and half days are exact in a double,
  // so plain equality works here.
  EXPECT_EQ(UnixSecondsToDateTime(0), 25569);
  EXPECT_EQ(UnixSecondsToDateTime(86400), 25570);
  EXPECT_EQ(UnixSecondsToDateTime(-86400), 25568);
  EXPECT_EQ(UnixSecondsToDateTime(43200), 25569.5);
  EXPECT_DOUBLE_EQ(UnixSecondsToDateTime(1706693415), Jan31_2024 + At093015);
  EXPECT_EQ(UnixMillisToDateTime(86400000), 25570);
  // A day fraction is seldom exact in binary, so decoding by truncation could yield 122 here; the
  // milliseconds have to survive the trip through a double.
  const TQorDateTimeParts P = DecodeDateTime(UnixMillisToDateTime(1706693415123));
  EXPECT_EQ(P.Year, 2024);
  EXPECT_EQ(P.Month, 1);
  EXPECT_EQ(P.Day, 31);
  EXPECT_EQ(P.Hour, 9);
  EXPECT_EQ(P.Minute, 30);
  EXPECT_EQ(P.Second, 15);
  EXPECT_EQ(P.Millisecond, 123);
}

// Covers the first and last supported years, both sides of day zero and leap years. 1899-12-29
// 06:00 encodes as -1.25, where the fraction still counts forward, and one millisecond past the
// base date checks the smallest positive value.
TEST(ConstDateTime, EncodeDecodeRoundTripAtTheEdges) {
  const TQorDateTimeParts Cases[] = {
      {1, 1, 1, 0, 0, 0, 0},      {9999, 12, 31, 23, 59, 59, 999}, {1899, 12, 29, 6, 0, 0, 0},
      {1899, 12, 30, 0, 0, 0, 1}, {2000, 2, 29, 12, 34, 56, 789},  {1600, 3, 1, 0, 0, 0, 500},
  };
  for (const auto& C : Cases) {
    TDateTime Value = 0;
    ASSERT_TRUE(TryEncodeDateTime(C, Value)) << C.Year;
    const TQorDateTimeParts Back = DecodeDateTime(Value);
    EXPECT_EQ(Back.Year, C.Year);
    EXPECT_EQ(Back.Month, C.Month);
    EXPECT_EQ(Back.Day, C.Day);
    EXPECT_EQ(Back.Hour, C.Hour);
    EXPECT_EQ(Back.Minute, C.Minute);
    EXPECT_EQ(Back.Second, C.Second);
    EXPECT_EQ(Back.Millisecond, C.Millisecond) << C.Year;
  }
  // Year 0 marks a value that cannot be decoded, since valid years begin at 1. The range has to be
  // checked before converting to an integer, because that conversion is undefined for NaN and
  // 1e300.
  EXPECT_EQ(DecodeDateTime(std::nan("")).Year, 0);
  EXPECT_EQ(DecodeDateTime(1e300).Year, 0);
  EXPECT_EQ(DecodeDateTime(-1e9).Year, 0);
}

TEST(ConstDateTime, ClocksAgreeWithTheSystemClock) {
  const double Expected = UnixSecondsToDateTime(static_cast<int64_t>(std::time(nullptr)));
  // Five seconds of slack cover the whole-second resolution of std::time and the delay between the
  // two readings.
  EXPECT_NEAR(UtcNow(), Expected, 5.0 / 86400);
  uint64_t Previous = TickCount64();
  for (int I = 0; I < 1000; ++I) {
    const uint64_t Now = TickCount64();
    // Equal readings are normal, as many calls fall within one millisecond step; only a step
    // backwards is an error.
    ASSERT_GE(Now, Previous);
    Previous = Now;
  }
}

}  // namespace
}  // namespace qor
