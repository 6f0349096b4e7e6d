#pragma once

// The shared vocabulary of the library: enumerations, sets, records, the
// constant tables that turn enumerations into wire texts and numbers, and a
// few conversion helpers. Nothing here has state besides constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/QorVersion.h"

namespace qor {

// ---------------------------------------------------------------------------
// Basic types and "unset" marks
// ---------------------------------------------------------------------------

// Days since 1899-12-30; the time of day is the fraction.
using TDateTime = double;

// Numeric fields holding these values carry no value.
inline constexpr int32_t UnsetInteger = 2147483647;
inline constexpr double UnsetDouble = 1.7976931348623157E308;

// The library's version text, QorSocketAPIVersion, is generated from the
// project's version in model/QorVersion.h.

// ---------------------------------------------------------------------------
// Enumerations (ordinals travel on the wire and in files: never reorder)
// ---------------------------------------------------------------------------

enum TQorConnection : uint8_t { twsClosed, twsConnecting, twsReady, twsFailed };

enum TQorAction : uint8_t { qorIdle, qorBuy, qorSell, qorShort, qorExercise, qorLapse };

enum TQorOrderOrigin : uint8_t { orCustomer, orFirm, orUnknown };

enum TQorOrderState : uint8_t {
  osPendSubmit,
  osPendCancel,
  osPreSubmit,
  osSubmitted,
  osCancelled,
  osFilled
};

enum TQorRight : uint8_t { rtNone, rtPut, rtCall };

enum TQorTimeInForce : uint8_t {
  tifDay,
  tifGTC,
  tifIOC,
  tifOPG,
  tifGTD,
  tifAUC,
  tifFillKill,
  tifDTC,
  tifGAT,
  tif5Mins,
  tifUnknown
};

enum TQorLegOpenClose : uint8_t { locSamePos, locOpenPos, locClosePos, locUnknownPos };

enum TQorExchangeStatus : uint8_t { esUnknown, esAvailable, esUnAvailable };

// Sent as ordinal + 1.
enum TQorFADataType : uint8_t { faGroups, faProfiles, faAliases };

enum TQorHistoricalDataType : uint8_t {
  cdTrades,
  cdMidPoint,
  cdBid,
  cdAsk,
  cdBidAsk,
  cdAdjustedLast,
  cdHistoricalVolatility,
  cdOptionImpVolatility,
  cdRebateRate,
  cdFeeRate,
  cdYeildBid,
  cdYeildAsk,
  cdYeildBidAsk,
  cdYeildLast,
  cdSchedule,
  cdUnknown
};

enum TQorChartBarSize : uint8_t {
  bs1sec,
  bs5sec,
  bs15sec,
  bs30sec,
  bs1min,
  bs2min,
  bs3min,
  bs5min,
  bs15min,
  bs30min,
  bs1Hour,
  bs1Day,
  bs1Week,
  bs1Month,
  bs3Month,
  bs1Year,
  bsUnknown
};

enum TQorAuctionStrategy : uint8_t { asUnset, asMatch, asImprovement, asTransparent };

enum TQorOcaMethod : uint8_t { ocaCancelWithBlock, ocaReduceWithBlock, ocaReduceNonBlock };

enum TQorRule80A : uint8_t {
  r80na,
  r80aIndividual,
  r80aAgency,
  r80aAgentOtherMember,
  r80aIndividualPTIA,
  r80aAgencyPTIA,
  r80aAgentOtherMemberPTIA,
  r80aIndividualPT,
  r80aAgencyPT,
  r80aAgentOtherMemberPT
};

enum TQorVolatilityPeriod : uint8_t { vpUnset, vpDaily, vpAnnual };

enum TQorReferencePrice : uint8_t { rpUnset, rpAverage, rpBidOrAsk };

enum TQorExMktData : uint8_t {
  emdOptionVolume,
  emdOptionOpenInterest,
  emdHistoricalVolatility,
  emdOptionImpliedVolatility,
  emdIndexFuturePremium,
  emdMiscellaneous,
  emdMarkPricePnL,
  emdMarkPricePnLAuction,
  emdRTVolume,
  emdShortable,
  emdInventory,
  emdFundementalRatios,
  emdRealtimeHistVol,
  emdDividends
};

enum TQorMarketDataType : uint8_t {
  mdtUnset,
  mdtRealTime,
  mdtFrozen,
  mdtDelayed,
  mdtDelayedFrozen,
  mdtNone
};

enum TQorHedgeType : uint8_t { htUnset, htDelta, htBeta, htFX, htPair };

enum TQorTickDataType : uint8_t { tdNone, tdLast, tdAllLast, tdBidAsk, tdMidPoint };

enum TQorFundDistributionPolicyIndicator : uint8_t {
  qorFundDistPolicyNone,
  qorFundDistPolicyAccumulationFund,
  qorFundDistPolicyIncomeFund
};

enum TQorFundAssetType : uint8_t {
  qorFundAssetTypeNone,
  qorFundAssetTypeOthers,
  qorFundAssetTypeMoneyMarket,
  qorFundAssetTypeFixedIncome,
  qorFundAssetTypeMultiAsset,
  qorFundAssetTypeEquity,
  qorFundAssetTypeSector,
  qorFundAssetTypeGuaranteed,
  qorFundAssetTypeAlternative
};

enum TQorSecurityType : uint8_t {
  stStock,
  stOption,
  stFuture,
  stIndex,
  stFutOpt,
  stCash,
  stBag,
  stBond,
  stIOp,
  stCFD,
  stFund,
  stCmdty,
  stCrypto,
  stConFut,
  stFutConFut,
  stWar,
  stNews,
  stCusip,
  stFigi,
  stIsin,
  stAll
};

enum TQorOrderType : uint8_t {
  otNoChange,
  otMarket,
  otLimit,
  otStop,
  otStopLimit,
  otPassiveRel,
  otVWAP,
  otMarketClose,
  otLimitClose,
  otTrail,
  otLimitOpen,
  otMarketOpen,
  otOneCancelOther,
  otISEBlock,
  otPegMarket,
  otPegStock,
  otPegMidPt,
  otPegBench,
  otPegPrimary,
  otPegBest,
  otVolatility,
  otTrailLimit,
  otScale,
  otMarketTouch,
  otLimitTouch,
  otMarketToLimit,
  otAuction,
  otAuctionRel,
  otAuctionLimit,
  otAuctionPegStk,
  otSweepFill,
  otDiscretionary,
  otBoxTop,
  otMarketwProtect,
  otStopwProtect,
  otComboLimit,
  otComboMarket,
  otComboLimitLeg,
  otRelLimitCombo,
  otRelMktCombo,
  otNone,
  otUnknown
};

// The ordinal is the tick type number on the wire; ttNotSet has none.
enum TQorTickType : uint8_t {
  ttBidSize,
  ttBid,
  ttAsk,
  ttAskSize,
  ttLast,
  ttLastSize,
  ttHigh,
  ttLow,
  ttVolume,
  ttClose,
  ttBidOptionComp,
  ttAskOptionComp,
  ttLastOptionComp,
  ttModelOption,
  ttOpen,
  ttLow13Week,
  ttHigh13Week,
  ttLow26Week,
  ttHigh26Week,
  ttLow52Week,
  ttHigh52Week,
  ttAvgVolume,
  ttOpenInterest,
  ttOptionHistoricalVol,
  ttOptionImpliedVol,
  ttOptionBidExch,
  ttOptionAskExch,
  ttOptionCallOpenInterest,
  ttOptionPutOpenInterest,
  ttOptionCallVolume,
  ttOptionPutVolume,
  ttIndexFuturePremium,
  ttBidExch,
  ttAskExch,
  ttAuctionVolume,
  ttAuctionPrice,
  ttAuctionImbalance,
  ttMarkPrice,
  ttBidEFPComp,
  ttAskEFPComp,
  ttLastEFPComp,
  ttOpenEFPComp,
  ttHighEFPComp,
  ttLowEFPComp,
  ttCloseEFPComp,
  ttLastTimeStamp,
  ttShortable,
  ttFundamentalRatios,
  ttRtVolume,
  ttHalted,
  ttBidYeild,
  ttAskYeild,
  ttLastYeild,
  ttCustomOptionComp,
  ttTradeCount,
  ttTradeRate,
  ttVolumeRate,
  ttLastRTHTrade,
  ttRtHistoricalVol,
  ttIbDividends,
  ttBondFactorMultiplier,
  ttRegulatoryImbalance,
  ttNewsTick,
  ttShortTermVolume3Min,
  ttShortTermVolume5Min,
  ttShortTermVolume10Min,
  ttDelayedBid,
  ttDelayedAsk,
  ttDelayedLast,
  ttDelayedBidSize,
  ttDelayedAskSize,
  ttDelayedLastSize,
  ttDelayedHigh,
  ttDelayedLow,
  ttDelayedVolume,
  ttDelayedClose,
  ttDelayedOpen,
  ttRtTrdVolume,
  ttCreditmanMarkPrice,
  ttCreditmanSlowMarkPrice,
  ttDelayedBidOptionComputation,
  ttDelayedAskOptionComputation,
  ttDelayedLastOptionComputation,
  ttDelayedModelOptionComputation,
  ttLastExch,
  ttLastRegTime,
  ttFuturesOpenInterest,
  ttAvgOptVolume,
  ttDelayedLastTimestamp,
  ttShortableShares,
  ttDelayedHalted,
  ttReuters2MutualFunds,
  ttETFNavClose,
  ttETFNavPrior,
  ttETFNavBid,
  ttETFNavAsk,
  ttETFNavLast,
  ttETFNavFrozenLast,
  ttETFNavHigh,
  ttETFNavLow,
  ttSocialMarketAnalytics,
  ttEstimatedIPOMidPt,
  ttFinalIPOLast,
  ttDelayedYieldBid,
  ttDelayedYieldAsk,
  ttNotSet
};

// Number of values of each enumeration (its last value + 1).
template <typename E>
inline constexpr std::size_t EnumCount = 0;
template <>
inline constexpr std::size_t EnumCount<TQorConnection> = twsFailed + 1;
template <>
inline constexpr std::size_t EnumCount<TQorAction> = qorLapse + 1;
template <>
inline constexpr std::size_t EnumCount<TQorOrderOrigin> = orUnknown + 1;
template <>
inline constexpr std::size_t EnumCount<TQorOrderState> = osFilled + 1;
template <>
inline constexpr std::size_t EnumCount<TQorRight> = rtCall + 1;
template <>
inline constexpr std::size_t EnumCount<TQorTimeInForce> = tifUnknown + 1;
template <>
inline constexpr std::size_t EnumCount<TQorLegOpenClose> = locUnknownPos + 1;
template <>
inline constexpr std::size_t EnumCount<TQorExchangeStatus> = esUnAvailable + 1;
template <>
inline constexpr std::size_t EnumCount<TQorFADataType> = faAliases + 1;
template <>
inline constexpr std::size_t EnumCount<TQorHistoricalDataType> = cdUnknown + 1;
template <>
inline constexpr std::size_t EnumCount<TQorChartBarSize> = bsUnknown + 1;
template <>
inline constexpr std::size_t EnumCount<TQorAuctionStrategy> = asTransparent + 1;
template <>
inline constexpr std::size_t EnumCount<TQorOcaMethod> = ocaReduceNonBlock + 1;
template <>
inline constexpr std::size_t EnumCount<TQorRule80A> = r80aAgentOtherMemberPT + 1;
template <>
inline constexpr std::size_t EnumCount<TQorVolatilityPeriod> = vpAnnual + 1;
template <>
inline constexpr std::size_t EnumCount<TQorReferencePrice> = rpBidOrAsk + 1;
template <>
inline constexpr std::size_t EnumCount<TQorExMktData> = emdDividends + 1;
template <>
inline constexpr std::size_t EnumCount<TQorMarketDataType> = mdtNone + 1;
template <>
inline constexpr std::size_t EnumCount<TQorHedgeType> = htPair + 1;
template <>
inline constexpr std::size_t EnumCount<TQorTickDataType> = tdMidPoint + 1;
template <>
inline constexpr std::size_t EnumCount<TQorFundDistributionPolicyIndicator> =
    qorFundDistPolicyIncomeFund + 1;
template <>
inline constexpr std::size_t EnumCount<TQorFundAssetType> = qorFundAssetTypeAlternative + 1;
template <>
inline constexpr std::size_t EnumCount<TQorSecurityType> = stAll + 1;
template <>
inline constexpr std::size_t EnumCount<TQorOrderType> = otUnknown + 1;
template <>
inline constexpr std::size_t EnumCount<TQorTickType> = ttNotSet + 1;

static_assert(EnumCount<TQorSecurityType> == 21);
static_assert(EnumCount<TQorOrderType> == 42);
static_assert(EnumCount<TQorTickType> == 106 && ttDelayedYieldAsk == 104);

// The value's own identifier ("ttBid", "twsReady"); "" for an ordinal outside
// the enumeration.
const char* EnumName(TQorConnection Value);
const char* EnumName(TQorAction Value);
const char* EnumName(TQorOrderOrigin Value);
const char* EnumName(TQorOrderState Value);
const char* EnumName(TQorRight Value);
const char* EnumName(TQorTimeInForce Value);
const char* EnumName(TQorLegOpenClose Value);
const char* EnumName(TQorExchangeStatus Value);
const char* EnumName(TQorFADataType Value);
const char* EnumName(TQorHistoricalDataType Value);
const char* EnumName(TQorChartBarSize Value);
const char* EnumName(TQorAuctionStrategy Value);
const char* EnumName(TQorOcaMethod Value);
const char* EnumName(TQorRule80A Value);
const char* EnumName(TQorVolatilityPeriod Value);
const char* EnumName(TQorReferencePrice Value);
const char* EnumName(TQorExMktData Value);
const char* EnumName(TQorMarketDataType Value);
const char* EnumName(TQorHedgeType Value);
const char* EnumName(TQorTickDataType Value);
const char* EnumName(TQorFundDistributionPolicyIndicator Value);
const char* EnumName(TQorFundAssetType Value);
const char* EnumName(TQorSecurityType Value);
const char* EnumName(TQorOrderType Value);
const char* EnumName(TQorTickType Value);

// ---------------------------------------------------------------------------
// Sets: one bit per ordinal
// ---------------------------------------------------------------------------

template <typename E>
class TQorSet {
  static_assert(EnumCount<E> > 0 && EnumCount<E> <= 64, "a set holds up to 64 ordinals");

 public:
  constexpr TQorSet() = default;

  // Ordinals outside the enumeration are ignored, never shifted out of range.
  constexpr TQorSet& Include(E Value) {
    if (InRange(Value)) FBits |= Bit(Value);
    return *this;
  }
  constexpr TQorSet& Exclude(E Value) {
    if (InRange(Value)) FBits &= ~Bit(Value);
    return *this;
  }
  constexpr bool Contains(E Value) const { return InRange(Value) && (FBits & Bit(Value)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint64_t Bits() const { return FBits; }

  // Bits above the enumeration's last ordinal are dropped.
  static constexpr TQorSet FromBits(uint64_t Bits) {
    TQorSet Result;
    Result.FBits = Bits & Mask();
    return Result;
  }

  constexpr bool operator==(const TQorSet&) const = default;

 private:
  static constexpr bool InRange(E Value) { return static_cast<std::size_t>(Value) < EnumCount<E>; }
  static constexpr uint64_t Bit(E Value) { return uint64_t{1} << static_cast<unsigned>(Value); }
  static constexpr uint64_t Mask() {
    return EnumCount<E> == 64 ? ~uint64_t{0} : (uint64_t{1} << EnumCount<E>)-1;
  }

  uint64_t FBits = 0;
};

using TQorOrderTypesSet = TQorSet<TQorOrderType>;
using TQorExMktDataSet = TQorSet<TQorExMktData>;

// ---------------------------------------------------------------------------
// Records (fields in declaration order; empty value: 0, "", false, empty)
// ---------------------------------------------------------------------------

struct TQorExecutionFilter {
  int32_t ClientId = 0;
  std::string AccountCode;
  TDateTime FromTime = 0;
  std::string TimeZone;
  std::string Symbol;
  TQorSecurityType SecurityType = stStock;
  std::string Exchange;
  TQorAction Action = qorIdle;
};

struct TQorComboLeg {
  int32_t ContractId = 0;
  TQorAction Action = qorIdle;
  int32_t Ratio = 0;
  std::string Exchange;
  TQorLegOpenClose OpenClose = locSamePos;
  int32_t ShortSaleSlot = 0;
  std::string DesignatedLocation;
  int32_t ExemptCode = 0;
};
using TQorComboLegArray = std::vector<TQorComboLeg>;

struct TQorTagValue {
  std::string Tag;
  std::string Value;
};
using TQorTagValueArray = std::vector<TQorTagValue>;

struct TQorDeltaNeutralContract {
  int32_t ConId = 0;
  double Delta = 0;
  double Price = 0;
};

struct TQorContract {
  int32_t ContractId = 0;
  std::string Symbol;
  TQorSecurityType SecurityType = stStock;
  std::string LastTradeDateOrContractMonth;
  double Strike = 0;
  TQorRight Right = rtNone;
  std::string Multiplier;
  std::string Exchange;
  std::string PrimaryExchange;
  std::string Currency;
  std::string LocalSymbol;
  std::string TradingClass;
  bool IncludeExpired = false;
  std::string SecIdType;
  std::string SecId;
  std::string ComboLegsDescrip;
  TQorComboLegArray ComboLegList;
  TQorDeltaNeutralContract DeltaNeutralContract;
};

struct TQorPortfolioItem {
  std::string Symbol;
  std::string Local;
  TQorSecurityType SecurityType = stStock;
  std::string Expiry;
  double Strike = 0;
  TQorRight Right = rtNone;
  std::string Currency;
  double Position = 0;
  double MarketPrice = 0;
  double MarketValue = 0;
  double AverageCost = 0;
  double UnrealizedPNL = 0;
  double RealizedPNL = 0;
  std::string AccountName;
  int32_t InstrumentId = 0;
  std::string Multiplier;
  std::string PrimaryExchange;
  std::string TradingClass;
};

struct TQorFundValues {
  std::string FundName;
  std::string FundFamily;
  std::string FundType;
  std::string FundFrontLoad;
  std::string FundBackLoad;
  std::string FundBackLoadTimeInterval;
  std::string FundManagementFee;
  bool FundClosed = false;
  bool FundClosedForNewInvestors = false;
  bool FundClosedForNewMoney = false;
  std::string FundNotifyAmount;
  std::string FundMinimumInitialPurchase;
  std::string FundSubsequentMinimumPurchase;
  std::string FundBlueSkyStates;
  std::string FundBlueSkyTerritories;
  TQorFundDistributionPolicyIndicator FundDistributionPolicyIndicator = qorFundDistPolicyNone;
  TQorFundAssetType FundAssetType = qorFundAssetTypeNone;
};

struct TQorIneligibilityReason {
  std::string Id;
  std::string Description;
};
using TQorIneligibilityReasonArray = std::vector<TQorIneligibilityReason>;

// Contract details.
struct TQorInstrumentSpecItem {
  std::string MarketName;
  std::string TradingClass;
  int32_t ContractId = 0;
  std::string Multiplier;
  double MinimumTick = 0;
  TQorOrderTypesSet OrderTypes;
  std::string ValidExchanges;
  std::string Symbol;
  TQorSecurityType SecurityType = stStock;
  std::string Expiry;
  double Strike = 0;
  TQorRight Right = rtNone;
  std::string Exchange;
  std::string Currency;
  std::string LocalSymbol;
  int32_t PriceMagnifier = 0;
  int32_t DataID = 0;  // the request id that produced the item
  int32_t UnderConId = 0;
  std::string LongName;
  std::string PrimaryExchange;
  std::string ContractMonth;
  std::string Industry;
  std::string Category;
  std::string SubCategory;
  std::string TimeZoneID;
  std::string TradingHours;
  std::string LiquidHours;
  std::string EVRule;
  double EVMultiplier = 0;
  TQorTagValueArray SecIdList;
  int32_t AggGroup = 0;
  std::string UnderSymbol;
  std::string UnderSecType;
  std::string MarketRuleIds;
  std::string RealExpirationDate;
  std::string DerivativeSecTypes;
  std::string LastTradeTime;
  double MinSize = 0;
  double SizeIncrement = 0;
  double SuggestedSizeIncrement = 0;
  TQorFundValues FundValues;
  std::string LastTradeDate;
  TQorIneligibilityReasonArray IneligibilityReason;
};

// Bond details.
struct TQorBondSpecItem {
  std::string MarketName;
  std::string TradingClass;
  int32_t ContractId = 0;
  double MinimumTick = 0;
  TQorOrderTypesSet OrderTypes;
  std::string ValidExchanges;
  std::string Symbol;
  TQorSecurityType SecurityType = stStock;
  std::string Cusip;
  std::string Ratings;
  std::string DescAppend;
  std::string BondType;
  std::string CouponType;
  bool Callable = false;
  bool Putable = false;
  double Coupon = 0;
  bool Convertible = false;
  std::string Maturity;
  std::string IssueDate;
  std::string Exchange;
  std::string Currency;
  std::string NextOptionDate;
  std::string NextOptionType;
  bool NextOptionPartial = false;
  std::string Notes;
  std::string LongName;
  int32_t DataID = 0;
  std::string EVRule;
  double EVMultiplier = 0;
  TQorTagValueArray SecIdList;
  int32_t AggGroup = 0;
  std::string MarketRuleIds;
  std::string TimeZoneID;
  std::string LastTradeTime;
  double MinSize = 0;
  double SizeIncrement = 0;
  double SuggestedSizeIncrement = 0;
  std::string TradingHours;
  std::string LiquidHours;
};

struct TQorSymbolDerivativeSpecItem {
  int32_t ContractId = 0;
  std::string Symbol;
  TQorSecurityType SecurityType = stStock;
  std::string Currency;
  std::string PrimaryExchange;
  int32_t DerivativeSecCount = 0;
  std::string DerivativeSecTypes;
  std::string Description;
  std::string IssuerID;
};

struct TQorDepthMarketDataDescripItem {
  std::string Exchange;
  TQorSecurityType SecurityType = stStock;
  std::string ListingExchange;
  std::string ServiceDataType;
  int32_t AggGroup = 0;
};

struct TQorExecution {
  std::string ExecutionId;
  std::string Time;
  std::string AcctNumber;
  std::string Exchange;
  TQorAction Side = qorIdle;
  double Volume = 0;
  double Price = 0;
  int64_t PermId = 0;
  int32_t Liquidation = 0;
  double CumulativeQty = 0;
  double AveragePrice = 0;
  std::string OrderRef;
  std::string EVRule;
  double EVMultiplier = 0;
  std::string ModelCode;
  int32_t LastLiquidity = 0;
  bool PendingPriceRevision = false;
  std::string Submitter;
};
using TQorExecutionArray = std::vector<TQorExecution>;

// One historical bar.
struct TQorHistoricalChartData {
  std::string Date;
  double Open = 0;
  double High = 0;
  double Low = 0;
  double Close = 0;
  double WAP = 0;
  double Volume = 0;
  int32_t TradeCount = 0;
  bool HasGaps = false;
};

struct TQorHistoricalSession {
  std::string StartDateTime;
  std::string EndDateTime;
  std::string RefDate;
};

// One real-time bar.
struct TQorRealTimeData {
  TDateTime DateTime = 0;
  double Open = 0;
  double High = 0;
  double Low = 0;
  double Close = 0;
  double WAP = 0;
  double Volume = 0;
  int32_t TradeCount = 0;
};

struct TQorScanCriteria {
  int32_t NumberOfRows = 0;
  std::string Instrument;
  std::string LocationCode;
  std::string ScanCode;
  double AbovePrice = 0;
  double BelowPrice = 0;
  int32_t AboveVolume = 0;
  double MarketCapAbove = 0;
  double MarketCapBelow = 0;
  std::string MoodyRatingAbove;
  std::string MoodyRatingBelow;
  std::string SPRatingAbove;
  std::string SPRatingBelow;
  std::string MaturityDateAbove;
  std::string MaturityDateBelow;
  double CouponRateAbove = 0;
  double CouponRateBelow = 0;
  int32_t ExcludeConvertible = 0;
  int32_t AverageOptionVolumeAbove = 0;
  std::string ScannerSettingPairs;
  std::string StockTypeFilter;
  TQorTagValueArray SubscriptionOptions;
  TQorTagValueArray FilterOptions;
};
using PTQorScanCriteria = TQorScanCriteria*;

struct TQorScanResultItem {
  int32_t Rank = 0;
  std::string Symbol;
  TQorSecurityType SecurityType = stStock;
  std::string Expiry;
  double Strike = 0;
  TQorRight Right = rtNone;
  std::string Exchange;
  std::string Currency;
  std::string LocalSymbol;
  std::string MarketName;
  std::string TradingClass;
  std::string Distance;
  std::string Benchmark;
  std::string Projection;
  std::string LegsString;
  int32_t ContractId = 0;
};
using TQorScanResultItemArray = std::vector<TQorScanResultItem>;

struct TQorOrderAllocations {
  std::string Account;
  double Position = 0;
  double PositionDesired = 0;
  double PositionAfter = 0;
  double DesiredAllocQty = 0;
  double AllowedAllocQty = 0;
  bool IsMonetary = false;
};
using TQorOrderAllocationsArray = std::vector<TQorOrderAllocations>;

// An order's state and what-if figures. Its doubles start unset.
struct TQorOrderQueryResult {
  std::string Status;
  std::string InitMarginAfter;
  std::string MaintMarginAfter;
  std::string EquityWithLoanAfter;
  std::string InitMarginBefore;
  std::string MaintMarginBefore;
  std::string EquityWithLoanBefore;
  std::string InitMarginChange;
  std::string MaintMarginChange;
  std::string EquityWithLoanChange;
  double CommissionAndFees = UnsetDouble;
  double MinCommissionAndFees = UnsetDouble;
  double MaxCommissionAndFees = UnsetDouble;
  std::string CommissionAndFeesCurrency;
  std::string MarginCurrency;
  double InitMarginBeforeOutsideRTH = UnsetDouble;
  double MaintMarginBeforeOutsideRTH = UnsetDouble;
  double EquityWithLoanBeforeOutsideRTH = UnsetDouble;
  double InitMarginChangeOutsideRTH = UnsetDouble;
  double MaintMarginChangeOutsideRTH = UnsetDouble;
  double EquityWithLoanChangeOutsideRTH = UnsetDouble;
  double InitMarginAfterOutsideRTH = UnsetDouble;
  double MaintMarginAfterOutsideRTH = UnsetDouble;
  double EquityWithLoanAfterOutsideRTH = UnsetDouble;
  double SuggestedSize = UnsetDouble;
  std::string RejectReason;
  TQorOrderAllocationsArray OrderAllocations;
  std::string WarningText;
  std::string CompletedTime;
  std::string CompletedStatus;
};

struct TQorCommissionFeesReport {
  std::string ExecID;
  double CommissionAndFees = 0;
  std::string Currency;
  double RealizedPNL = 0;
  double Yield = 0;
  int32_t YieldRedemptionDate = 0;
};
using PTQorCommissionFeesReport = TQorCommissionFeesReport*;

struct TQorSoftDollarTier {
  std::string Name;
  std::string Value;
  std::string DisplayName;
};

struct TQorTickAttrib {
  bool CanAutoExecute = false;
  bool PastLimit = false;
  bool PreOpen = false;
};

// One tick-by-tick or historical tick.
struct TQorTickData {
  TQorTickDataType TickType = tdNone;
  TDateTime Time = 0;
  bool PastLimit = false;
  bool Unreported = false;
  double Price = 0;
  double Size = 0;
  std::string Exchange;
  std::string SpecialConditions;
  double BidPrice = 0;
  double AskPrice = 0;
  double BidSize = 0;
  double AskSize = 0;
  bool BidPastLow = false;
  bool AskPastHigh = false;
  double MidPoint = 0;
};

struct TQorWSHorizonEventData {
  int32_t ConID = 0;
  std::string Filter;
  bool FillWatchList = false;
  bool FillPortfolio = false;
  bool FillCompetitors = false;
  std::string StartDate;
  std::string EndDate;
  int32_t TotalLimit = UnsetInteger;  // not set
};

struct TQorOrderCancel {
  TDateTime ManualOrderCancelTime = 0;
  std::string ExtOperator;
  int32_t ManualOrderIndicator = 0;
};

// Error records: a code with its text, and the record that OnError carries.
struct TQorCodeMsgPair {
  int32_t Code = 0;
  std::string Msg;
};

struct TQorErrorData {
  TQorCodeMsgPair CodeMsgPair;
  std::string AdvRejectJSON;
  TDateTime ErrTime = 0;
};

// Calendar fields of a date-time.
struct TQorDateTimeParts {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Millisecond = 0;
};

// ---------------------------------------------------------------------------
// Client-side error pairs (texts are exact, blanks included)
// ---------------------------------------------------------------------------

inline const TQorCodeMsgPair ErrAlreadyConnected{501, "Already connected - socket reset"};
inline const TQorCodeMsgPair ErrConnectFail{
    502,
    "Couldn't connect to TWS.  Confirm that \"Enable ActiveX and Socket Clients\" is enabled "
    "on the \"Settings\" menu.  Default live trade port is 7496, paper trade is 7497."};
inline const TQorCodeMsgPair ErrUpdateTws{503, "The TWS is out of date and must be upgraded."};
inline const TQorCodeMsgPair ErrNotConnected{504, "Not connected / connection lost"};
inline const TQorCodeMsgPair ErrUnknownId{505, "Fatal Error: Unknown message id."};
inline const TQorCodeMsgPair ErrUnsupportedVersion{506, "Unsupported version"};
inline const TQorCodeMsgPair ErrBadHandshake{521, "Couldn't connect to TWS."};
inline const TQorCodeMsgPair ErrFailSendRealTimeBars{529,
                                                     "Request Real-time Bar Data Sending Error - "};
inline const TQorCodeMsgPair ErrFaProfileNotSupported{
    585, "FA Profile is not supported anymore, use FA Group instead."};
inline const TQorCodeMsgPair ErrStreamRead{950,
                                           "Error: Stream read error. Consult TWS for positions."};
inline const TQorCodeMsgPair ErrRedirect{999, "TWS is requesting a TCP redirect to: "};
// The library's own notices beyond the pairs above.
// A host callback raised an exception; its text follows. The message being
// decoded is still applied in full.
inline const TQorCodeMsgPair ErrCallbackRaised{951, "A callback raised an exception: "};
// A message this library version receives but does not decode yet; its name
// follows. Reported once per message id and connection, with the id as TempId.
// A send failed or timed out (the peer stopped reading); the system's reason
// follows. The connection ends: a partly written message cannot be resumed.
inline const TQorCodeMsgPair ErrSendFailed{953, "Connection failed while sending: "};
// While storing historical data, a request whose end date-time cannot be
// read is refused before it is registered or sent; the text follows.
inline const TQorCodeMsgPair ErrHistoricalEndDateTime{
    954, "Historical data end date-time not understood: "};
// An answer was awaited inside a callback of received input, on the thread
// that would have to deliver it: the wait ends at once instead of stalling.
inline const TQorCodeMsgPair ErrAwaitedWhereItCannotArrive{
    955,
    "An answer cannot be awaited inside a callback of received input: the thread that would "
    "deliver it is waiting."};

// ---------------------------------------------------------------------------
// Wire tables, indexed by the ordinal of their enumeration
// ---------------------------------------------------------------------------

inline constexpr auto TimeInForceTexts = std::to_array<std::string_view>(
    {"DAY", "GTC", "IOC", "OPG", "GTD", "AUC", "FOK", "DTC", "GAT", "Minutes", "UNKNOWN"});
static_assert(TimeInForceTexts.size() == EnumCount<TQorTimeInForce>);

// Several order types share a wire text; the empty text means "no change".
inline constexpr auto OrderTypeTexts = std::to_array<std::string_view>({
    "",     "MKT",      "LMT",       "STP",         "STP LMT", "PASSV REL",
    "VWAP", "MOC",      "LOC",       "TRAIL",       "LMT",     "MKT",
    "OCA",  "LMT",      "PEG MKT",   "PEG STK",     "PEG MID", "PEG BENCH",
    "REL",  "PEG BEST", "VOL",       "TRAIL LIMIT", "SCALE",   "MIT",
    "LIT",  "MTL",      "MTL",       "REL",         "LMT",     "PEG STK",
    "LMT",  "LMT",      "BOX TOP",   "MKT PRT",     "STP PRT", "LMT",
    "MKT",  "LMT",      "REL + LMT", "REL + MKT",   "",        "UNKNOWN",
});
static_assert(OrderTypeTexts.size() == EnumCount<TQorOrderType>);

// Display names of otMarket .. otRelMktCombo: row = ordinal - otMarket.
inline constexpr auto OrderTypeDisplayNames = std::to_array<std::string_view>({
    "Market",        "Limit",          "Stop",           "StopLimit",     "PassiveRel",
    "VWAP",          "MarketClose",    "LimitClose",     "Trail",         "LimitOpen",
    "MarketOpen",    "OneCancelOther", "ISEBlock",       "PegMarket",     "PegStock",
    "PegMidPt",      "PegBench",       "PegPrimary",     "PegBest",       "Volatility",
    "TrailLimit",    "Scale",          "MarketTouch",    "LimitTouch",    "MarketToLimit",
    "Auction",       "AuctionRel",     "AuctionLimit",   "AuctionPegStk", "SweepFill",
    "Discretionary", "BoxTop",         "MarketwProtect", "StopwProtect",  "ComboLimit",
    "ComboMarket",   "ComboLimitLeg",  "RelLimitCombo",  "RelMktCombo",
});
static_assert(OrderTypeDisplayNames.size() == otRelMktCombo - otMarket + 1);

inline constexpr auto SecurityTypeTexts = std::to_array<std::string_view>({
    "STK",         "OPT",  "FUT",  "IND",   "FOP",   "CASH",   "BAG",
    "BOND",        "IOPT", "CFD",  "FUND",  "CMDTY", "CRYPTO", "CONTFUT",
    "FUT+CONTFUT", "WAR",  "NEWS", "CUSIP", "FIGI",  "ISIN",   "ALL",
});
static_assert(SecurityTypeTexts.size() == EnumCount<TQorSecurityType>);

inline constexpr auto ActionTexts =
    std::to_array<std::string_view>({"", "BUY", "SELL", "SSHORT", "EXERCISE", "LAPSE"});
static_assert(ActionTexts.size() == EnumCount<TQorAction>);

inline constexpr auto RightTexts = std::to_array<std::string_view>({"", "PUT", "CALL"});
static_assert(RightTexts.size() == EnumCount<TQorRight>);

inline constexpr auto OrderStateTexts = std::to_array<std::string_view>(
    {"PendingSubmit", "PendingCancel", "PreSubmitted", "Submitted", "Cancelled", "Filled"});
static_assert(OrderStateTexts.size() == EnumCount<TQorOrderState>);

inline constexpr auto HistoricalDataTypeTexts = std::to_array<std::string_view>({
    "TRADES",
    "MIDPOINT",
    "BID",
    "ASK",
    "BID_ASK",
    "ADJUSTED_LAST",
    "HISTORICAL_VOLATILITY",
    "OPTION_IMPLIED_VOLATILITY",
    "REBATE_RATE",
    "FEE_RATE",
    "YIELD_BID",
    "YIELD_ASK",
    "YIELD_BID_ASK",
    "YIELD_LAST",
    "SCHEDULE",
    "UNKNOWN",
});
static_assert(HistoricalDataTypeTexts.size() == EnumCount<TQorHistoricalDataType>);

inline constexpr auto BarSizeTexts = std::to_array<std::string_view>({
    "1 secs",
    "5 secs",
    "15 secs",
    "30 secs",
    "1 min",
    "2 mins",
    "3 mins",
    "5 mins",
    "15 mins",
    "30 mins",
    "1 hour",
    "1 day",
    "1 week",
    "1 month",
    "3 months",
    "1 year",
    "unknown",
});
static_assert(BarSizeTexts.size() == EnumCount<TQorChartBarSize>);

// Bar lengths in seconds. The year is 200 days, as the peer counts it.
inline constexpr auto BarSizeSeconds = std::to_array<int32_t>({
    1,
    5,
    15,
    30,
    60,
    120,
    180,
    300,
    900,
    1800,
    3600,
    86400,
    604800,
    2592000,
    7776000,
    17280000,
    0,
});
static_assert(BarSizeSeconds.size() == EnumCount<TQorChartBarSize>);

// Generic tick numbers of market data requests.
inline constexpr auto GenericTickNumbers =
    std::to_array<int32_t>({100, 101, 104, 106, 162, 165, 221, 225, 233, 236, 256, 258, 411, 456});
static_assert(GenericTickNumbers.size() == EnumCount<TQorExMktData>);

inline constexpr auto TickByTickTypeTexts =
    std::to_array<std::string_view>({"", "Last", "AllLast", "BidAsk", "MidPoint"});
static_assert(TickByTickTypeTexts.size() == EnumCount<TQorTickDataType>);

inline constexpr auto Rule80ATexts =
    std::to_array<std::string_view>({"", "I", "A", "W", "J", "U", "M", "K", "Y", "N"});
static_assert(Rule80ATexts.size() == EnumCount<TQorRule80A>);

inline constexpr auto HedgeTypeTexts = std::to_array<std::string_view>({"", "D", "B", "FX", "P"});
static_assert(HedgeTypeTexts.size() == EnumCount<TQorHedgeType>);

// Futures month codes, January (row 0) to December.
inline constexpr std::array<char, 12> FuturesMonthCodes = {'F', 'G', 'H', 'J', 'K', 'M',
                                                           'N', 'Q', 'U', 'V', 'X', 'Z'};

// The text of an ordinal in one of the tables above; empty for an ordinal
// outside the table, so a value cast from outside its enumeration never reads
// past the end.
template <typename TEnum, size_t N>
std::string_view WireText(const std::array<std::string_view, N>& Table, TEnum Value) {
  const auto Index = static_cast<size_t>(Value);
  return Index < N ? Table[Index] : std::string_view();
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// The order type's wire text; "UNKNOWN" for an ordinal outside the enumeration.
std::string_view OrderTypeToText(TQorOrderType Value);

// Text to enumeration; each falls back to a fixed value when nothing matches.
TQorAction TextToAction(std::string_view Text);              // else qorIdle
TQorHedgeType TextToHedgeType(std::string_view Text);        // else htUnset
TQorOrderType TextToOrderType(std::string_view Text);        // else otUnknown
TQorTimeInForce TextToTimeInForce(std::string_view Text);    // else tifUnknown
TQorRule80A TextToRule80A(std::string_view Text);            // ignores case; else r80na
TQorSecurityType TextToSecurityType(std::string_view Text);  // "ALL" and else stStock
TQorRight TextToRight(std::string_view Text);                // "C"/"CALL", "P"/"PUT"; else rtNone

// Default when Value is unset (at or above 1.7e308), else Value.
double ValueOrDefault(double Value, double Default);

// Equal texts when ASCII letters are compared ignoring case; the host's
// locale never changes the result.
bool SameTextAscii(std::string_view A, std::string_view B);

// Appends a copy of Item to Array.
void AppendTagValue(TQorTagValueArray& Array, const TQorTagValue& Item);

// The duration unit codes of GetHistoricalData ("5 D" is 5, DurationDays);
// any other code means seconds.
constexpr int32_t DurationSeconds = 0;
constexpr int32_t DurationDays = 1;
constexpr int32_t DurationWeeks = 2;
constexpr int32_t DurationMonths = 3;
constexpr int32_t DurationYears = 4;

// Clocks. UtcNow and LocalNow include milliseconds; TickCount64 counts
// milliseconds on a monotonic clock and never wraps.
TDateTime UtcNow();
TDateTime LocalNow();
uint64_t TickCount64();

TDateTime UnixSecondsToDateTime(int64_t Seconds);
TDateTime UnixMillisToDateTime(int64_t Millis);

// Calendar conversion for years 1 to 9999. TryEncodeDateTime returns false
// (Out unchanged) for an invalid date or time. DecodeDateTime rounds to the
// millisecond and returns all-zero parts for a value outside that range.
bool TryEncodeDateTime(const TQorDateTimeParts& Parts, TDateTime& Out);
TQorDateTimeParts DecodeDateTime(TDateTime Value);

// "yyyymmdd hh:nn:ss Zone". An empty zone takes Value as local time, shifts
// it to UTC by the current local offset and writes "UTC".
std::string FormatTwsDateTime(TDateTime Value, std::string_view TimeZone);

// Reads "yyyymmdd hh:nn:ss" (blanks around the time are skipped, anything
// after the seconds, such as a zone name, is ignored). Returns false, Out
// unchanged, when a part is not all digits or the date or time is invalid.
bool TryParseTwsDateTime(std::string_view Text, TDateTime& Out);

// As TryParseTwsDateTime, but malformed text gives 0 instead of an error,
// since nothing may throw to the host.
TDateTime ParseTwsDateTime(std::string_view Text);

}  // namespace qor
