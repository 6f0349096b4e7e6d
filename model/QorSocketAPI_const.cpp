/*
 * Converts between enumeration values and their names or text codes, and between date-times held
 * as fractional day numbers, calendar fields and text. The enum half is table driven: an ordinal
 * is a row number, so a name is a bounds-checked array read and a text is searched row by row,
 * with a fixed fallback value where nothing matches. The date half funnels through
 * TryEncodeDateTime and DecodeDateTime, which alone handle the sign rule for days before day 0;
 * clock reading, formatting and parsing build on them. Failure shows as a fallback value or a
 * false result, and nothing is kept between calls.
 */
#include "model/QorSocketAPI_const.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>

#include "platform/clocks.h"

namespace qor {

// ---------------------------------------------------------------------------
// Enumeration names
// ---------------------------------------------------------------------------

namespace {

// Out-of-range ordinals can arrive from files and the wire; they get "".
template <std::size_t N, typename E>
const char* NameAt(const std::array<const char*, N>& Names, E Value) {
  // A negative ordinal becomes a huge unsigned number in this cast, so the single comparison below
  // covers both ends of the range.
  const auto Ordinal = static_cast<std::size_t>(Value);
  return Ordinal < N ? Names[Ordinal] : "";
}

// Row order must equal enumerator order, because the ordinal is used directly as the index. The
// array takes its size from the list, so a forgotten name makes it shorter instead of leaving a
// null pointer at the end.
constexpr auto ConnectionNames = std::to_array<const char*>({
    "twsClosed",
    "twsConnecting",
    "twsReady",
    "twsFailed",
});
// This catches an enumerator added without a name, or the reverse, at build time. It compares
// counts only: two names in swapped positions still compile and would be reported for each other's
// values.
static_assert(ConnectionNames.size() == EnumCount<TQorConnection>);

constexpr auto ActionNames = std::to_array<const char*>({
    "qorIdle",
    "qorBuy",
    "qorSell",
    "qorShort",
    "qorExercise",
    "qorLapse",
});
static_assert(ActionNames.size() == EnumCount<TQorAction>);

constexpr auto OrderOriginNames = std::to_array<const char*>({
    "orCustomer",
    "orFirm",
    "orUnknown",
});
static_assert(OrderOriginNames.size() == EnumCount<TQorOrderOrigin>);

constexpr auto OrderStateNames = std::to_array<const char*>({
    "osPendSubmit",
    "osPendCancel",
    "osPreSubmit",
    "osSubmitted",
    "osCancelled",
    "osFilled",
});
static_assert(OrderStateNames.size() == EnumCount<TQorOrderState>);

constexpr auto RightNames = std::to_array<const char*>({
    "rtNone",
    "rtPut",
    "rtCall",
});
static_assert(RightNames.size() == EnumCount<TQorRight>);

constexpr auto TimeInForceNames = std::to_array<const char*>({
    "tifDay",
    "tifGTC",
    "tifIOC",
    "tifOPG",
    "tifGTD",
    "tifAUC",
    "tifFillKill",
    "tifDTC",
    "tifGAT",
    "tif5Mins",
    "tifUnknown",
});
static_assert(TimeInForceNames.size() == EnumCount<TQorTimeInForce>);

constexpr auto LegOpenCloseNames = std::to_array<const char*>({
    "locSamePos",
    "locOpenPos",
    "locClosePos",
    "locUnknownPos",
});
static_assert(LegOpenCloseNames.size() == EnumCount<TQorLegOpenClose>);

constexpr auto ExchangeStatusNames = std::to_array<const char*>({
    "esUnknown",
    "esAvailable",
    "esUnAvailable",
});
static_assert(ExchangeStatusNames.size() == EnumCount<TQorExchangeStatus>);

constexpr auto FADataTypeNames = std::to_array<const char*>({
    "faGroups",
    "faProfiles",
    "faAliases",
});
static_assert(FADataTypeNames.size() == EnumCount<TQorFADataType>);

constexpr auto HistoricalDataTypeNames = std::to_array<const char*>({
    "cdTrades",
    "cdMidPoint",
    "cdBid",
    "cdAsk",
    "cdBidAsk",
    "cdAdjustedLast",
    "cdHistoricalVolatility",
    "cdOptionImpVolatility",
    "cdRebateRate",
    "cdFeeRate",
    "cdYeildBid",
    "cdYeildAsk",
    "cdYeildBidAsk",
    "cdYeildLast",
    "cdSchedule",
    "cdUnknown",
});
static_assert(HistoricalDataTypeNames.size() == EnumCount<TQorHistoricalDataType>);

constexpr auto ChartBarSizeNames = std::to_array<const char*>({
    "bs1sec",
    "bs5sec",
    "bs15sec",
    "bs30sec",
    "bs1min",
    "bs2min",
    "bs3min",
    "bs5min",
    "bs15min",
    "bs30min",
    "bs1Hour",
    "bs1Day",
    "bs1Week",
    "bs1Month",
    "bs3Month",
    "bs1Year",
    "bsUnknown",
});
static_assert(ChartBarSizeNames.size() == EnumCount<TQorChartBarSize>);

constexpr auto AuctionStrategyNames = std::to_array<const char*>({
    "asUnset",
    "asMatch",
    "asImprovement",
    "asTransparent",
});
static_assert(AuctionStrategyNames.size() == EnumCount<TQorAuctionStrategy>);

constexpr auto OcaMethodNames = std::to_array<const char*>({
    "ocaCancelWithBlock",
    "ocaReduceWithBlock",
    "ocaReduceNonBlock",
});
static_assert(OcaMethodNames.size() == EnumCount<TQorOcaMethod>);

constexpr auto Rule80ANames = std::to_array<const char*>({
    "r80na",
    "r80aIndividual",
    "r80aAgency",
    "r80aAgentOtherMember",
    "r80aIndividualPTIA",
    "r80aAgencyPTIA",
    "r80aAgentOtherMemberPTIA",
    "r80aIndividualPT",
    "r80aAgencyPT",
    "r80aAgentOtherMemberPT",
});
static_assert(Rule80ANames.size() == EnumCount<TQorRule80A>);

constexpr auto VolatilityPeriodNames = std::to_array<const char*>({
    "vpUnset",
    "vpDaily",
    "vpAnnual",
});
static_assert(VolatilityPeriodNames.size() == EnumCount<TQorVolatilityPeriod>);

constexpr auto ReferencePriceNames = std::to_array<const char*>({
    "rpUnset",
    "rpAverage",
    "rpBidOrAsk",
});
static_assert(ReferencePriceNames.size() == EnumCount<TQorReferencePrice>);

constexpr auto ExMktDataNames = std::to_array<const char*>({
    "emdOptionVolume",
    "emdOptionOpenInterest",
    "emdHistoricalVolatility",
    "emdOptionImpliedVolatility",
    "emdIndexFuturePremium",
    "emdMiscellaneous",
    "emdMarkPricePnL",
    "emdMarkPricePnLAuction",
    "emdRTVolume",
    "emdShortable",
    "emdInventory",
    "emdFundementalRatios",
    "emdRealtimeHistVol",
    "emdDividends",
});
static_assert(ExMktDataNames.size() == EnumCount<TQorExMktData>);

constexpr auto MarketDataTypeNames = std::to_array<const char*>({
    "mdtUnset",
    "mdtRealTime",
    "mdtFrozen",
    "mdtDelayed",
    "mdtDelayedFrozen",
    "mdtNone",
});
static_assert(MarketDataTypeNames.size() == EnumCount<TQorMarketDataType>);

constexpr auto HedgeTypeNames = std::to_array<const char*>({
    "htUnset",
    "htDelta",
    "htBeta",
    "htFX",
    "htPair",
});
static_assert(HedgeTypeNames.size() == EnumCount<TQorHedgeType>);

constexpr auto TickDataTypeNames = std::to_array<const char*>({
    "tdNone",
    "tdLast",
    "tdAllLast",
    "tdBidAsk",
    "tdMidPoint",
});
static_assert(TickDataTypeNames.size() == EnumCount<TQorTickDataType>);

constexpr auto FundDistributionPolicyIndicatorNames = std::to_array<const char*>({
    "qorFundDistPolicyNone",
    "qorFundDistPolicyAccumulationFund",
    "qorFundDistPolicyIncomeFund",
});
static_assert(FundDistributionPolicyIndicatorNames.size() ==
              EnumCount<TQorFundDistributionPolicyIndicator>);

constexpr auto FundAssetTypeNames = std::to_array<const char*>({
    "qorFundAssetTypeNone",
    "qorFundAssetTypeOthers",
    "qorFundAssetTypeMoneyMarket",
    "qorFundAssetTypeFixedIncome",
    "qorFundAssetTypeMultiAsset",
    "qorFundAssetTypeEquity",
    "qorFundAssetTypeSector",
    "qorFundAssetTypeGuaranteed",
    "qorFundAssetTypeAlternative",
});
static_assert(FundAssetTypeNames.size() == EnumCount<TQorFundAssetType>);

// Ordinals run left to right and then down, seven to a line: stBond, first on the second line, is
// row 7. Reflowing the list is harmless, reordering it is not.
constexpr auto SecurityTypeNames = std::to_array<const char*>({
    "stStock",     "stOption", "stFuture", "stIndex", "stFutOpt", "stCash",   "stBag",
    "stBond",      "stIOp",    "stCFD",    "stFund",  "stCmdty",  "stCrypto", "stConFut",
    "stFutConFut", "stWar",    "stNews",   "stCusip", "stFigi",   "stIsin",   "stAll",
});
static_assert(SecurityTypeNames.size() == EnumCount<TQorSecurityType>);

// Five names to a line, counted across: otPegStock opens the fourth line and so is row 15. A new
// type has to go in at the position of its enumerator, not simply at the end.
constexpr auto OrderTypeNames = std::to_array<const char*>({
    "otNoChange",      "otMarket",        "otLimit",          "otStop",           "otStopLimit",
    "otPassiveRel",    "otVWAP",          "otMarketClose",    "otLimitClose",     "otTrail",
    "otLimitOpen",     "otMarketOpen",    "otOneCancelOther", "otISEBlock",       "otPegMarket",
    "otPegStock",      "otPegMidPt",      "otPegBench",       "otPegPrimary",     "otPegBest",
    "otVolatility",    "otTrailLimit",    "otScale",          "otMarketTouch",    "otLimitTouch",
    "otMarketToLimit", "otAuction",       "otAuctionRel",     "otAuctionLimit",   "otAuctionPegStk",
    "otSweepFill",     "otDiscretionary", "otBoxTop",         "otMarketwProtect", "otStopwProtect",
    "otComboLimit",    "otComboMarket",   "otComboLimitLeg",  "otRelLimitCombo",  "otRelMktCombo",
    "otNone",          "otUnknown",
});
static_assert(OrderTypeNames.size() == EnumCount<TQorOrderType>);

constexpr auto TickTypeNames = std::to_array<const char*>({
    "ttBidSize",
    "ttBid",
    "ttAsk",
    "ttAskSize",
    "ttLast",
    "ttLastSize",
    "ttHigh",
    "ttLow",
    "ttVolume",
    "ttClose",
    "ttBidOptionComp",
    "ttAskOptionComp",
    "ttLastOptionComp",
    "ttModelOption",
    "ttOpen",
    "ttLow13Week",
    "ttHigh13Week",
    "ttLow26Week",
    "ttHigh26Week",
    "ttLow52Week",
    "ttHigh52Week",
    "ttAvgVolume",
    "ttOpenInterest",
    "ttOptionHistoricalVol",
    "ttOptionImpliedVol",
    "ttOptionBidExch",
    "ttOptionAskExch",
    "ttOptionCallOpenInterest",
    "ttOptionPutOpenInterest",
    "ttOptionCallVolume",
    "ttOptionPutVolume",
    "ttIndexFuturePremium",
    "ttBidExch",
    "ttAskExch",
    "ttAuctionVolume",
    "ttAuctionPrice",
    "ttAuctionImbalance",
    "ttMarkPrice",
    "ttBidEFPComp",
    "ttAskEFPComp",
    "ttLastEFPComp",
    "ttOpenEFPComp",
    "ttHighEFPComp",
    "ttLowEFPComp",
    "ttCloseEFPComp",
    "ttLastTimeStamp",
    "ttShortable",
    "ttFundamentalRatios",
    "ttRtVolume",
    "ttHalted",
    "ttBidYeild",
    "ttAskYeild",
    "ttLastYeild",
    "ttCustomOptionComp",
    "ttTradeCount",
    "ttTradeRate",
    "ttVolumeRate",
    "ttLastRTHTrade",
    "ttRtHistoricalVol",
    "ttIbDividends",
    "ttBondFactorMultiplier",
    "ttRegulatoryImbalance",
    "ttNewsTick",
    "ttShortTermVolume3Min",
    "ttShortTermVolume5Min",
    "ttShortTermVolume10Min",
    "ttDelayedBid",
    "ttDelayedAsk",
    "ttDelayedLast",
    "ttDelayedBidSize",
    "ttDelayedAskSize",
    "ttDelayedLastSize",
    "ttDelayedHigh",
    "ttDelayedLow",
    "ttDelayedVolume",
    "ttDelayedClose",
    "ttDelayedOpen",
    "ttRtTrdVolume",
    "ttCreditmanMarkPrice",
    "ttCreditmanSlowMarkPrice",
    "ttDelayedBidOptionComputation",
    "ttDelayedAskOptionComputation",
    "ttDelayedLastOptionComputation",
    "ttDelayedModelOptionComputation",
    "ttLastExch",
    "ttLastRegTime",
    "ttFuturesOpenInterest",
    "ttAvgOptVolume",
    "ttDelayedLastTimestamp",
    "ttShortableShares",
    "ttDelayedHalted",
    "ttReuters2MutualFunds",
    "ttETFNavClose",
    "ttETFNavPrior",
    "ttETFNavBid",
    "ttETFNavAsk",
    "ttETFNavLast",
    "ttETFNavFrozenLast",
    "ttETFNavHigh",
    "ttETFNavLow",
    "ttSocialMarketAnalytics",
    "ttEstimatedIPOMidPt",
    "ttFinalIPOLast",
    "ttDelayedYieldBid",
    "ttDelayedYieldAsk",
    "ttNotSet",
});
static_assert(TickTypeNames.size() == EnumCount<TQorTickType>);

}  // namespace

// The argument's enum type selects the overload and with it the table, so a plain integer must be
// cast to the right enum first. The pointers refer to string literals: they are not null, stay
// valid for the whole run and must not be freed.
const char* EnumName(TQorConnection Value) { return NameAt(ConnectionNames, Value); }
const char* EnumName(TQorAction Value) { return NameAt(ActionNames, Value); }
const char* EnumName(TQorOrderOrigin Value) { return NameAt(OrderOriginNames, Value); }
const char* EnumName(TQorOrderState Value) { return NameAt(OrderStateNames, Value); }
const char* EnumName(TQorRight Value) { return NameAt(RightNames, Value); }
const char* EnumName(TQorTimeInForce Value) { return NameAt(TimeInForceNames, Value); }
const char* EnumName(TQorLegOpenClose Value) { return NameAt(LegOpenCloseNames, Value); }
const char* EnumName(TQorExchangeStatus Value) { return NameAt(ExchangeStatusNames, Value); }
const char* EnumName(TQorFADataType Value) { return NameAt(FADataTypeNames, Value); }
const char* EnumName(TQorHistoricalDataType Value) {
  return NameAt(HistoricalDataTypeNames, Value);
}
const char* EnumName(TQorChartBarSize Value) { return NameAt(ChartBarSizeNames, Value); }
const char* EnumName(TQorAuctionStrategy Value) { return NameAt(AuctionStrategyNames, Value); }
const char* EnumName(TQorOcaMethod Value) { return NameAt(OcaMethodNames, Value); }
const char* EnumName(TQorRule80A Value) { return NameAt(Rule80ANames, Value); }
const char* EnumName(TQorVolatilityPeriod Value) { return NameAt(VolatilityPeriodNames, Value); }
const char* EnumName(TQorReferencePrice Value) { return NameAt(ReferencePriceNames, Value); }
const char* EnumName(TQorExMktData Value) { return NameAt(ExMktDataNames, Value); }
const char* EnumName(TQorMarketDataType Value) { return NameAt(MarketDataTypeNames, Value); }
const char* EnumName(TQorHedgeType Value) { return NameAt(HedgeTypeNames, Value); }
const char* EnumName(TQorTickDataType Value) { return NameAt(TickDataTypeNames, Value); }
const char* EnumName(TQorFundDistributionPolicyIndicator Value) {
  return NameAt(FundDistributionPolicyIndicatorNames, Value);
}
const char* EnumName(TQorFundAssetType Value) { return NameAt(FundAssetTypeNames, Value); }
const char* EnumName(TQorSecurityType Value) { return NameAt(SecurityTypeNames, Value); }
const char* EnumName(TQorOrderType Value) { return NameAt(OrderTypeNames, Value); }
const char* EnumName(TQorTickType Value) { return NameAt(TickTypeNames, Value); }

// ---------------------------------------------------------------------------
// Text lookups
// ---------------------------------------------------------------------------

namespace {

// Row of the first entry among the first Rows of Table equal to Text.
template <std::size_t N>
std::optional<std::size_t> FirstMatch(const std::array<std::string_view, N>& Table,
                                      std::string_view Text, std::size_t Rows = N) {
  // Both limits are tested, so a Rows larger than the table cannot read past its end. The scan
  // goes upward, which is why the lowest row wins when several rows hold the same text.
  for (std::size_t Row = 0; Row < Rows && Row < N; ++Row)
    if (Table[Row] == Text) return Row;
  // An empty optional keeps "no match" apart from row 0, which is a valid result; each caller
  // chooses its own fallback.
  return std::nullopt;
}

// ASCII-only case folding: the codes are plain ASCII and the host's locale
// must not change the result.
char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

}  // namespace

// The size comparison must come first: std::equal is given only the start of B and would read
// beyond it if B were shorter. Bytes outside A to Z are compared unchanged.
bool SameTextAscii(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return LowerAscii(X) == LowerAscii(Y);
         });
}

std::string_view OrderTypeToText(TQorOrderType Value) {
  const auto Ordinal = static_cast<std::size_t>(Value);
  // Unlike EnumName, which answers "" for an ordinal outside its table, this falls back to the
  // text in the otUnknown row.
  return Ordinal < OrderTypeTexts.size() ? OrderTypeTexts[Ordinal] : OrderTypeTexts[otUnknown];
}

// The comparison is exact, including case. Unrecognised text gives qorIdle, so the result alone
// does not tell a caller that the text was unknown.
TQorAction TextToAction(std::string_view Text) {
  const auto Row = FirstMatch(ActionTexts, Text);
  return Row ? static_cast<TQorAction>(*Row) : qorIdle;
}

// Matches exactly, as TextToAction does, and reports anything unrecognised as htUnset.
TQorHedgeType TextToHedgeType(std::string_view Text) {
  const auto Row = FirstMatch(HedgeTypeTexts, Text);
  return Row ? static_cast<TQorHedgeType>(*Row) : htUnset;
}

TQorOrderType TextToOrderType(std::string_view Text) {
  // Hosts and older peers spell some types without their blank.
  std::string Spaced;
  // Both spellings are replaced by a literal, which outlives the call, so Text can be pointed at
  // it without using Spaced.
  if (Text == "STPLMT" || Text == "STP_LMT") {
    Text = "STP LMT";
  } else if (Text.size() >= 4 && (Text.substr(0, 4) == "PEGB" || Text.substr(0, 4) == "PEGM" ||
                                  Text.substr(0, 4) == "PEGS")) {
    // Puts a blank after the third character: "PEGMID" becomes "PEG" + " " + "MID". Text that
    // already has the blank starts with "PEG " and matches none of the three prefixes, so it never
    // gets a second one.
    Spaced.reserve(Text.size() + 1);
    Spaced.append(Text.substr(0, 3)).append(1, ' ').append(Text.substr(3));
    // Text now views Spaced, which is why Spaced is declared outside this block: it has to live
    // until the lookup below is done.
    Text = Spaced;
  }
  // Shared texts map back to their first row ("LMT" is otLimit).
  const auto Row = FirstMatch(OrderTypeTexts, Text);
  // Text that is still unmatched after the respelling gives otUnknown; the respelling itself does
  // not guarantee a match.
  return Row ? static_cast<TQorOrderType>(*Row) : otUnknown;
}

// An exact, case-sensitive lookup; unrecognised text gives tifUnknown rather than a usable default
// such as tifDay.
TQorTimeInForce TextToTimeInForce(std::string_view Text) {
  const auto Row = FirstMatch(TimeInForceTexts, Text);
  return Row ? static_cast<TQorTimeInForce>(*Row) : tifUnknown;
}

TQorRule80A TextToRule80A(std::string_view Text) {
  // This loop replaces FirstMatch because case is ignored here. Should two rows differ only in
  // case, the lower one would be returned for both spellings.
  for (std::size_t Row = 0; Row < Rule80ATexts.size(); ++Row)
    if (SameTextAscii(Rule80ATexts[Row], Text)) return static_cast<TQorRule80A>(Row);
  return r80na;
}

TQorSecurityType TextToSecurityType(std::string_view Text) {
  // "ALL" is a request filter, not an instrument's type: it is not looked up.
  const auto Row = FirstMatch(SecurityTypeTexts, Text, stIsin + 1);
  // Going by the name table, stIsin is row 19, so 20 rows are searched and stAll at row 20 is left
  // out. "ALL" therefore ends up here and gives stStock, like any unknown text. An enumerator
  // placed after stIsin would not be found either unless the limit moves with it.
  return Row ? static_cast<TQorSecurityType>(*Row) : stStock;
}

// Accepts the one-letter and the full form, in upper case only: "C" and "CALL" give rtCall, while
// "Call" gives rtNone.
TQorRight TextToRight(std::string_view Text) {
  if (Text == "C" || Text == "CALL") return rtCall;
  if (Text == "P" || Text == "PUT") return rtPut;
  return rtNone;
}

// ---------------------------------------------------------------------------
// Small value helpers
// ---------------------------------------------------------------------------

double ValueOrDefault(double Value, double Default) { return Value >= 1.7e308 ? Default : Value; }

void AppendTagValue(TQorTagValueArray& Array, const TQorTagValue& Item) { Array.push_back(Item); }

// ---------------------------------------------------------------------------
// Date-time
// ---------------------------------------------------------------------------

namespace {

// Day 0 of this scale is therefore 1899-12-30. Adding this constant turns a count of days since
// 1970 into a day number, and subtracting it goes back.
constexpr int64_t UnixEpochDay = 25569;  // 1970-01-01 as a day number
constexpr double MsPerDay = 86400000.0;
constexpr double FirstDay = -693593;     // 0001-01-01
constexpr double PastLastDay = 2958466;  // 10000-01-01

int64_t FloorDiv(int64_t A, int64_t B) {
  // Integer division truncates toward zero, so an inexact quotient of operands with opposite signs
  // is one too high. For -1 and 1000, Q is 0 with remainder -1, and the result is -1. B must not
  // be zero.
  const int64_t Q = A / B;
  return (A % B != 0 && (A < 0) != (B < 0)) ? Q - 1 : Q;
}

// Encodes the fields of a broken-down time; out-of-range fields give 0.
TDateTime FromTm(const std::tm& Tm, int32_t Millisecond) {
  // tm counts years from 1900 and months from 0, while the parts use the calendar's own numbers,
  // hence the two additions below.
  TQorDateTimeParts Parts;
  Parts.Year = Tm.tm_year + 1900;
  Parts.Month = Tm.tm_mon + 1;
  Parts.Day = Tm.tm_mday;
  Parts.Hour = Tm.tm_hour;
  Parts.Minute = Tm.tm_min;
  Parts.Second = std::min(Tm.tm_sec, 59);  // a leap second shows as :59
  Parts.Millisecond = Millisecond;
  // TryEncodeDateTime writes its output only on success, so this initial value is what a refused
  // set of fields returns. That is why its result can be ignored.
  TDateTime Result = 0;
  TryEncodeDateTime(Parts, Result);
  return Result;
}

int64_t NowUnixMillis() {
  using namespace std::chrono;
  // The count is based on the adjustable system clock, so it can jump when the clock is set;
  // TickCount64 serves for measuring intervals.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Local time minus UTC in days, both read from one instant so that the
// difference is the exact zone offset.
TDateTime CurrentLocalOffset() {
  // Whole seconds are enough here, and the same Now feeds both conversions; two separate clock
  // reads could straddle a second and distort the offset.
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  std::tm Utc{};
  // If either conversion fails the offset is 0, which makes FormatTwsDateTime treat local time as
  // UTC.
  if (!platform::LocalCalendarTime(Now, Local) || !platform::UtcCalendarTime(Now, Utc)) return 0;
  // Full dates are subtracted, not just times of day, so a midnight between the two does no harm:
  // 00:30 on the 2nd local against 22:30 on the 1st UTC gives 2/24 of a day.
  return FromTm(Local, 0) - FromTm(Utc, 0);
}

// Parses exactly Text.size() decimal digits; signs and blanks are refused.
bool ParseDigits(std::string_view Text, std::size_t Width, int32_t& Out) {
  // A substr taken near the end of a text comes back shorter than asked for, so this test is what
  // rejects a truncated field.
  if (Text.size() != Width) return false;
  // from_chars would accept a leading minus sign, so "-1" would pass as a two-character number
  // without this loop.
  for (char C : Text)
    if (C < '0' || C > '9') return false;
  const auto Result = std::from_chars(Text.data(), Text.data() + Text.size(), Out);
  return Result.ec == std::errc{} && Result.ptr == Text.data() + Text.size();
}

std::string_view TrimBlanks(std::string_view Text) {
  const auto First = Text.find_first_not_of(" \t");
  // Text of blanks only has to leave here: substr throws when its start lies beyond the end, as
  // npos does.
  if (First == std::string_view::npos) return {};
  const auto Last = Text.find_last_not_of(" \t");
  return Text.substr(First, Last - First + 1);
}

// Pads with zeros on the left up to Width: 7 at width 2 gives "07". A longer number is written in
// full, not cut. Value must not be negative, because the zeros would land in front of the minus
// sign.
void AppendPadded(std::string& Out, int64_t Value, int Width) {
  // The longest int64_t takes 20 characters including its sign, so to_chars cannot run out of
  // room. It writes no terminating null, so the text is appended by its two ends.
  char Buf[24];
  const auto Result = std::to_chars(Buf, Buf + sizeof Buf, Value);
  const auto Length = static_cast<int>(Result.ptr - Buf);
  if (Length < Width) Out.append(static_cast<std::size_t>(Width - Length), '0');
  Out.append(Buf, Result.ptr);
}

}  // namespace

// Whole days become the integer part and the rest the fraction: 43200 seconds is half a day after
// the epoch and gives 25569.5.
TDateTime UnixSecondsToDateTime(int64_t Seconds) {
  return static_cast<double>(Seconds) / 86400.0 + static_cast<double>(UnixEpochDay);
}

TDateTime UnixMillisToDateTime(int64_t Millis) {
  return static_cast<double>(Millis) / MsPerDay + static_cast<double>(UnixEpochDay);
}

TDateTime UtcNow() { return UnixMillisToDateTime(NowUnixMillis()); }

TDateTime LocalNow() {
  const int64_t Millis = NowUnixMillis();
  // Rounding down keeps the remainder used below within 0 to 999 even before 1970: -1 ms is second
  // -1 plus 999 ms. TryEncodeDateTime would refuse a negative millisecond.
  const int64_t Seconds = FloorDiv(Millis, 1000);
  const auto Now = static_cast<std::time_t>(Seconds);
  std::tm Local{};
  // Without a local calendar time the UTC value is returned, so the result is still a current
  // time, though off by the zone offset.
  if (!platform::LocalCalendarTime(Now, Local)) return UnixMillisToDateTime(Millis);
  // The calendar conversion works in whole seconds, so the milliseconds are carried past it and
  // added back here.
  return FromTm(Local, static_cast<int32_t>(Millis - Seconds * 1000));
}

// The steady clock never runs backward and ignores changes to the system time, but its starting
// point is unspecified. Only the difference between two results means anything.
uint64_t TickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Out is written only when true is returned; callers such as FromTm and ParseTwsDateTime rely on
// their preset value surviving a failure.
bool TryEncodeDateTime(const TQorDateTimeParts& Parts, TDateTime& Out) {
  using namespace std::chrono;
  // The ranges are checked before the chrono types are built, because those store fields in narrow
  // integers and an oversized or negative number could turn into a plausible date.
  if (Parts.Year < 1 || Parts.Year > 9999 || Parts.Month < 1 || Parts.Month > 12 || Parts.Day < 1 ||
      Parts.Day > 31)
    return false;
  const year_month_day Date{year{Parts.Year}, month{static_cast<unsigned>(Parts.Month)},
                            day{static_cast<unsigned>(Parts.Day)}};
  // Rejects days that the month lacks, such as 30 February, or 29 February outside a leap year.
  if (!Date.ok()) return false;
  if (Parts.Hour < 0 || Parts.Hour > 23 || Parts.Minute < 0 || Parts.Minute > 59 ||
      Parts.Second < 0 || Parts.Second > 59 || Parts.Millisecond < 0 || Parts.Millisecond > 999)
    return false;
  // For example, 2000-01-01 is 10957 days after 1970-01-01 and becomes 10957 + 25569 = 36526; with
  // a time of 06:00 the result is 36526.25.
  const auto Days = static_cast<double>(sys_days{Date}.time_since_epoch().count() + UnixEpochDay);
  const double Time =
      ((Parts.Hour * 60 + Parts.Minute) * 60 + Parts.Second) * 1000.0 + Parts.Millisecond;
  // Before the epoch day the whole value is negative but the time of day
  // still counts forward from midnight.
  Out = Days < 0 ? Days - Time / MsPerDay : Days + Time / MsPerDay;
  return true;
}

TQorDateTimeParts DecodeDateTime(TDateTime Value) {
  using namespace std::chrono;
  TQorDateTimeParts Parts;
  // Must precede the integer conversions, which are undefined for NaN or huge values. The lower
  // limit is one day below FirstDay because times on 0001-01-01 extend down toward -693594:
  // -693593.75 is 18:00 on that day. Refused values return the parts as default-constructed.
  if (!std::isfinite(Value) || Value <= FirstDay - 1 || Value >= PastLastDay) return Parts;
  // Truncation, not floor, undoes the encoding: -1.75 splits into day -1 and 0.75, where floor
  // would give day -2. Values between -1 and 0 fall on day 0, so -0.25 and 0.25 both decode to
  // 06:00.
  const double DayPart = std::trunc(Value);
  auto DayNumber = static_cast<int64_t>(DayPart);
  // Rounding to the nearest millisecond absorbs the error of the binary fraction; truncating could
  // show a stored 09:30:00.000 as 09:29:59.999.
  auto Millis = static_cast<int64_t>(std::llround(std::fabs(Value - DayPart) * MsPerDay));
  if (Millis >= 86400000) {  // rounding reached the next midnight
    Millis -= 86400000;
    // The day goes up for negative values too, because the time of day runs forward there as well:
    // just short of -2 is the end of day -1, and the next midnight is day 0.
    ++DayNumber;
  }
  const year_month_day Date{sys_days{days{DayNumber - UnixEpochDay}}};
  Parts.Year = static_cast<int32_t>(Date.year());
  Parts.Month = static_cast<int32_t>(static_cast<unsigned>(Date.month()));
  Parts.Day = static_cast<int32_t>(static_cast<unsigned>(Date.day()));
  // Worked through for 45296789 ms: 12 hours, 754 minutes % 60 = 34, 45296 seconds % 60 = 56, and
  // 789 ms, so 12:34:56.789. Hours need no remainder because Millis is below one day here.
  Parts.Hour = static_cast<int32_t>(Millis / 3600000);
  Parts.Minute = static_cast<int32_t>(Millis / 60000 % 60);
  Parts.Second = static_cast<int32_t>(Millis / 1000 % 60);
  Parts.Millisecond = static_cast<int32_t>(Millis % 1000);
  return Parts;
}

// Writes text such as "20240115 09:30:00 UTC". A given TimeZone is only appended, with no
// conversion, so Value must already be in that zone. With none given, Value is taken as local time
// and shifted to UTC. Milliseconds are dropped, not rounded.
std::string FormatTwsDateTime(TDateTime Value, std::string_view TimeZone) {
  if (TimeZone.empty()) {
    // The current offset, not the one at Value's date.
    Value -= CurrentLocalOffset();
    TimeZone = "UTC";
  }
  const TQorDateTimeParts Parts = DecodeDateTime(Value);
  std::string Out;
  // 18 is the fixed part: 8 for the date, 8 for the time and the 2 blanks around the time.
  Out.reserve(18 + TimeZone.size());
  AppendPadded(Out, Parts.Year, 4);
  AppendPadded(Out, Parts.Month, 2);
  AppendPadded(Out, Parts.Day, 2);
  Out += ' ';
  AppendPadded(Out, Parts.Hour, 2);
  Out += ':';
  AppendPadded(Out, Parts.Minute, 2);
  Out += ':';
  AppendPadded(Out, Parts.Second, 2);
  Out += ' ';
  Out += TimeZone;
  return Out;
}

bool TryParseTwsDateTime(std::string_view Text, TDateTime& Out) {
  // Besides refusing short text, this keeps the substr(8) below within bounds, since a start
  // beyond the end would throw.
  if (Text.size() < 8) return false;
  TQorDateTimeParts Parts;
  if (!ParseDigits(Text.substr(0, 4), 4, Parts.Year) ||
      !ParseDigits(Text.substr(4, 2), 2, Parts.Month) ||
      !ParseDigits(Text.substr(6, 2), 2, Parts.Day))
    return false;
  // hh?nn?ss with any one separator; whatever follows (a zone name) is ignored.
  const std::string_view Time = TrimBlanks(Text.substr(8));
  // The time needs all eight characters, seconds included, so a date alone or "09:30" is refused.
  // The blank before it is optional, but another character there is not: in "20240115-09:30:00"
  // the hour would read "-0" and fail.
  if (Time.size() < 8) return false;
  if (!ParseDigits(Time.substr(0, 2), 2, Parts.Hour) ||
      !ParseDigits(Time.substr(3, 2), 2, Parts.Minute) ||
      !ParseDigits(Time.substr(6, 2), 2, Parts.Second))
    return false;
  // The digits have only been checked for form so far; month 13 or hour 24 is refused here. The
  // result is the clock time as written, with no zone shift applied.
  return TryEncodeDateTime(Parts, Out);
}

TDateTime ParseTwsDateTime(std::string_view Text) {
  // Malformed text gives 0 rather than an error: nothing may throw to the host.
  TDateTime Result = 0;
  // 0 is also the valid encoding of 1899-12-30 at midnight, so a caller that must tell bad text
  // from a real value needs TryParseTwsDateTime.
  return TryParseTwsDateTime(Text, Result) ? Result : 0;
}

}  // namespace qor
