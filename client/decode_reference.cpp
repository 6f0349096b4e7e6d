// Reference data from the peer: contract and bond details, which are kept in
// InstrumentSpecs and BondSpecs, and the lists that answer option-parameter,
// soft-dollar-tier, matching-symbol, depth-exchange, smart-component and
// market-rule requests, handed to callbacks entry by entry.
//
// A list is read whole before its first callback fires: the entries are
// copied out of the buffer, which a callback may free by disconnecting.
// Counts from the wire are never used to reserve memory; the fields present
// bound every loop.
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

// Contract and bond details: from this server version they carry no version
// field (every version condition holds) and end with the size increments.
constexpr int32_t DetailsUnversionedServer = 164;
constexpr int32_t DetailsLatestVersion = std::numeric_limits<int32_t>::max();
// An int the peer sent between the minimum tick and the multiplier, discarded.
constexpr int32_t DetailsDiscardedIntFirstServer = 110;
constexpr int32_t DetailsDiscardedIntLastServer = 163;
constexpr int32_t DetailsDiscardedTextServer = 163;  // contract details only, at exactly this one
constexpr int32_t AggGroupServer = 121;
constexpr int32_t UnderSymbolServer = 122;
constexpr int32_t MarketRuleIdsServer = 126;
constexpr int32_t RealExpirationDateServer = 134;
constexpr int32_t DerivativeSecTypesServer = 152;
constexpr int32_t FundValuesServer = 179;
constexpr int32_t LastTradeDateServer = 182;
constexpr int32_t IneligibilityReasonsServer = 186;
constexpr int32_t BondTradingHoursServer = 188;

// Message versions of contract details at which fields appear.
constexpr int32_t DetailsDataIdVersion = 3;  // bond details too
constexpr int32_t DetailsUnderConIdVersion = 4;
constexpr int32_t DetailsLongNameVersion = 5;
constexpr int32_t DetailsContractMonthVersion = 6;
constexpr int32_t DetailsSecIdListVersion = 7;
constexpr int32_t DetailsEVRuleVersion = 8;
// ... and of bond details.
constexpr int32_t BondLongNameVersion = 4;
constexpr int32_t BondSecIdListVersion = 5;
constexpr int32_t BondEVRuleVersion = 6;

constexpr int32_t SymbolDescriptionServer = 176;
constexpr int32_t DepthServiceDataTypeServer = 120;

// The fields of a symbol sample before its derivative security types.
constexpr int32_t SymbolSampleFixedFields = 6;

// A last trade date may carry a time and a time zone after it, each after
// one blank: "20240621 16:00 US/Eastern".
struct TLastTradeDateParts {
  std::string_view Date;
  std::string_view Time;
  std::string_view Zone;
};

TLastTradeDateParts SplitLastTradeDate(std::string_view Text) {
  TLastTradeDateParts Parts;
  const size_t DateEnd = Text.find(' ');
  Parts.Date = Text.substr(0, DateEnd);
  if (DateEnd == std::string_view::npos) return Parts;
  const std::string_view Rest = Text.substr(DateEnd + 1);
  const size_t TimeEnd = Rest.find(' ');
  Parts.Time = Rest.substr(0, TimeEnd);
  if (TimeEnd != std::string_view::npos) Parts.Zone = Rest.substr(TimeEnd + 1);
  return Parts;
}

// The members whose wire text is Name. Several order types share a text, so
// one name stands for all of them; the empty name stands for otNone. Entry 0
// ("no change") is no order type a contract supports.
uint64_t OrderTypeBitsOf(std::string_view Name) {
  uint64_t Bits = 0;
  for (size_t Row = otMarket; Row < OrderTypeTexts.size(); ++Row)
    if (OrderTypeTexts[Row] == Name) Bits |= uint64_t{1} << Row;
  return Bits;
}

// A comma-separated list of order type names. An empty list is an empty
// set; an empty name inside a list ("LMT,,MKT") adds otNone.
TQorOrderTypesSet OrderTypesOf(std::string_view List) {
  if (List.empty()) return {};
  uint64_t Bits = 0;
  for (;;) {
    const size_t Comma = List.find(',');
    Bits |= OrderTypeBitsOf(List.substr(0, Comma));
    if (Comma == std::string_view::npos) break;
    List.remove_prefix(Comma + 1);
  }
  return TQorOrderTypesSet::FromBits(Bits);
}

// The peer's asset type code is the ordinal less one; a text that is no
// decimal integer counts as -1. Codes the enumeration does not know give
// "none", never an ordinal outside it.
TQorFundAssetType FundAssetTypeOf(std::string_view Text) {
  int32_t Code = -1;
  if (!ParseWireInt32(Text, Code)) Code = -1;
  const int64_t Ordinal = int64_t{Code} + 1;
  return Ordinal >= 0 && Ordinal < static_cast<int64_t>(EnumCount<TQorFundAssetType>)
             ? static_cast<TQorFundAssetType>(Ordinal)
             : qorFundAssetTypeNone;
}

TQorFundValues ReadFundValues(TQorFieldReader& In) {
  TQorFundValues Fund;
  Fund.FundName = In.ReadText();
  Fund.FundFamily = In.ReadText();
  Fund.FundType = In.ReadText();
  Fund.FundFrontLoad = In.ReadText();
  Fund.FundBackLoad = In.ReadText();
  Fund.FundBackLoadTimeInterval = In.ReadText();
  Fund.FundManagementFee = In.ReadText();
  Fund.FundClosed = In.ReadBool();
  Fund.FundClosedForNewInvestors = In.ReadBool();
  Fund.FundClosedForNewMoney = In.ReadBool();
  Fund.FundNotifyAmount = In.ReadText();
  Fund.FundMinimumInitialPurchase = In.ReadText();
  Fund.FundSubsequentMinimumPurchase = In.ReadText();
  Fund.FundBlueSkyStates = In.ReadText();
  Fund.FundBlueSkyTerritories = In.ReadText();
  Fund.FundDistributionPolicyIndicator =
      In.ReadBool() ? qorFundDistPolicyIncomeFund : qorFundDistPolicyAccumulationFund;
  Fund.FundAssetType = FundAssetTypeOf(In.ReadView());
  return Fund;
}

// A count, then that many pairs of texts; a count of 0 or less gives none.
template <typename TEntry>
std::vector<TEntry> ReadTextPairs(TQorFieldReader& In, std::string TEntry::*First,
                                  std::string TEntry::*Second) {
  std::vector<TEntry> List;
  const int32_t Count = In.ReadInt();
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    TEntry Pair;
    Pair.*First = In.ReadText();
    Pair.*Second = In.ReadText();
    List.push_back(std::move(Pair));
  }
  return List;
}

// A count, then that many texts, joined with ";" after every one.
std::string ReadJoinedList(TQorFieldReader& In) {
  std::string Joined;
  const int32_t Count = In.ReadInt();
  for (int32_t Entry = 0; Entry < Count; ++Entry) Joined.append(In.ReadView()).push_back(';');
  return Joined;
}

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

struct TSmartComponent {
  int32_t BitNumber = 0;
  std::string Exchange;
  std::string ExchangeLetter;
};

struct TPriceIncrement {
  double LowEdge = 0;
  double Increment = 0;
};

}  // namespace

// ---------------------------------------------------------------- contract and bond details

bool TQorSocket::DecodeInstrumentSpec(TQorFieldReader& In) {
  const int32_t Sv = FServerVersion;
  FMsgVersion = Sv < DetailsUnversionedServer ? In.ReadInt() : DetailsLatestVersion;
  const int32_t V = FMsgVersion;
  TQorInstrumentSpecItem Item;  // every message starts from the empty item
  Item.DataID = V >= DetailsDataIdVersion ? In.ReadInt() : -1;
  Item.Symbol = In.ReadText();
  Item.SecurityType = TextToSecurityType(In.ReadView());
  const TLastTradeDateParts Date = SplitLastTradeDate(In.ReadView());
  Item.Expiry = Date.Date;
  Item.LastTradeTime = Date.Time;
  Item.TimeZoneID = Date.Zone;
  if (Sv >= LastTradeDateServer) Item.LastTradeDate = In.ReadText();
  Item.Strike = In.ReadFloat();
  Item.Right = TextToRight(In.ReadView());
  Item.Exchange = In.ReadText();
  Item.Currency = In.ReadText();
  Item.LocalSymbol = In.ReadText();
  Item.MarketName = In.ReadText();
  Item.TradingClass = In.ReadText();
  Item.ContractId = In.ReadInt();
  Item.MinimumTick = In.ReadFloat();
  if (Sv >= DetailsDiscardedIntFirstServer && Sv <= DetailsDiscardedIntLastServer) In.ReadInt();
  const std::string_view Multiplier = In.ReadView();
  Item.Multiplier = Multiplier.empty() ? std::string_view("0") : Multiplier;
  Item.OrderTypes = OrderTypesOf(In.ReadView());
  Item.ValidExchanges = In.ReadText();
  Item.PriceMagnifier = In.ReadInt();
  if (V >= DetailsUnderConIdVersion) Item.UnderConId = In.ReadInt();
  if (V >= DetailsLongNameVersion) {
    Item.LongName = In.ReadText();
    Item.PrimaryExchange = In.ReadText();
  }
  if (V >= DetailsContractMonthVersion) {
    Item.ContractMonth = In.ReadText();
    Item.Industry = In.ReadText();
    Item.Category = In.ReadText();
    Item.SubCategory = In.ReadText();
    Item.TimeZoneID = In.ReadText();  // replaces the one that followed the date
    Item.TradingHours = In.ReadText();
    Item.LiquidHours = In.ReadText();
  }
  if (V >= DetailsEVRuleVersion) {
    Item.EVRule = In.ReadText();
    Item.EVMultiplier = In.ReadFloat();
  }
  if (V >= DetailsSecIdListVersion)
    Item.SecIdList = ReadTextPairs(In, &TQorTagValue::Tag, &TQorTagValue::Value);
  if (Sv >= AggGroupServer) Item.AggGroup = In.ReadInt();
  if (Sv >= UnderSymbolServer) {
    Item.UnderSymbol = In.ReadText();
    Item.UnderSecType = In.ReadText();
  }
  if (Sv >= MarketRuleIdsServer) Item.MarketRuleIds = In.ReadText();
  if (Sv >= RealExpirationDateServer) Item.RealExpirationDate = In.ReadText();
  if (Sv >= DerivativeSecTypesServer) Item.DerivativeSecTypes = In.ReadText();
  if (Sv == DetailsDiscardedTextServer) In.ReadView();
  if (Sv >= DetailsUnversionedServer) {
    Item.MinSize = In.ReadFloat();
    Item.SizeIncrement = In.ReadFloat();
    Item.SuggestedSizeIncrement = In.ReadFloat();
  }
  if (Sv >= FundValuesServer && Item.SecurityType == stFund) Item.FundValues = ReadFundValues(In);
  if (Sv >= IneligibilityReasonsServer)
    Item.IneligibilityReason =
        ReadTextPairs(In, &TQorIneligibilityReason::Id, &TQorIneligibilityReason::Description);

  Notify(OnInstrumentSpecDetails, FInstrumentSpecs->Merge(Item));
  return true;
}

bool TQorSocket::DecodeBondSpec(TQorFieldReader& In) {
  const int32_t Sv = FServerVersion;
  FMsgVersion = Sv < DetailsUnversionedServer ? In.ReadInt() : DetailsLatestVersion;
  const int32_t V = FMsgVersion;
  TQorBondSpecItem Item;  // every message starts from the empty item
  Item.DataID = V >= DetailsDataIdVersion ? In.ReadInt() : -1;
  Item.Symbol = In.ReadText();
  Item.SecurityType = TextToSecurityType(In.ReadView());
  Item.Cusip = In.ReadText();
  Item.Coupon = In.ReadFloat();
  const TLastTradeDateParts Maturity = SplitLastTradeDate(In.ReadView());
  Item.Maturity = Maturity.Date;
  Item.LastTradeTime = Maturity.Time;
  Item.TimeZoneID = Maturity.Zone;
  Item.IssueDate = In.ReadText();
  Item.Ratings = In.ReadText();
  Item.BondType = In.ReadText();
  Item.CouponType = In.ReadText();
  Item.Convertible = In.ReadBool();
  Item.Callable = In.ReadBool();
  Item.Putable = In.ReadBool();
  Item.DescAppend = In.ReadText();
  Item.Exchange = In.ReadText();
  Item.Currency = In.ReadText();
  Item.MarketName = In.ReadText();
  Item.TradingClass = In.ReadText();
  Item.ContractId = In.ReadInt();
  Item.MinimumTick = In.ReadFloat();
  if (Sv >= DetailsDiscardedIntFirstServer && Sv <= DetailsDiscardedIntLastServer) In.ReadInt();
  Item.OrderTypes = OrderTypesOf(In.ReadView());
  Item.ValidExchanges = In.ReadText();
  Item.NextOptionDate = In.ReadText();
  Item.NextOptionType = In.ReadText();
  Item.NextOptionPartial = In.ReadBool();
  Item.Notes = In.ReadText();
  if (V >= BondLongNameVersion) Item.LongName = In.ReadText();
  if (Sv >= BondTradingHoursServer) {
    Item.TimeZoneID = In.ReadText();  // replaces the one that followed the maturity
    Item.TradingHours = In.ReadText();
    Item.LiquidHours = In.ReadText();
  }
  if (V >= BondEVRuleVersion) {
    Item.EVRule = In.ReadText();
    Item.EVMultiplier = In.ReadFloat();
  }
  if (V >= BondSecIdListVersion)
    Item.SecIdList = ReadTextPairs(In, &TQorTagValue::Tag, &TQorTagValue::Value);
  if (Sv >= AggGroupServer) Item.AggGroup = In.ReadInt();
  if (Sv >= MarketRuleIdsServer) Item.MarketRuleIds = In.ReadText();
  if (Sv >= DetailsUnversionedServer) {
    Item.MinSize = In.ReadFloat();
    Item.SizeIncrement = In.ReadFloat();
    Item.SuggestedSizeIncrement = In.ReadFloat();
  }

  Notify(OnBondSpecDetails, FBondSpecs->Merge(Item));
  return true;
}

bool TQorSocket::DecodeInstrumentSpecEnd(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  Notify(OnInstrumentSpecDetailsReady, DataId);
  return true;
}

bool TQorSocket::DecodeDeltaNeutralValidation(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  TQorDeltaNeutralContract Contract;
  Contract.ConId = In.ReadInt();
  Contract.Delta = In.ReadFloat();
  Contract.Price = In.ReadFloat();
  Notify(OnDeltaNeutralValidation, DataId, Contract);
  return true;
}

// ---------------------------------------------------------------- option chains

bool TQorSocket::DecodeOptionParameters(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view Exchange = In.ReadView();
  const int32_t UnderlyingConId = In.ReadInt();
  const std::string_view TradingClass = In.ReadView();
  const std::string_view Multiplier = In.ReadView();
  const std::string Expirations = ReadJoinedList(In);
  const std::string Strikes = ReadJoinedList(In);  // each strike as received
  Notify(OnSecurityDefinitionOptionalParameter, DataId, Scratch(0, Exchange), UnderlyingConId,
         Scratch(1, TradingClass), Scratch(2, Multiplier), Expirations, Strikes);
  return true;
}

bool TQorSocket::DecodeOptionParametersEnd(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  Notify(OnSecurityDefinitionOptionalParameterEnd, DataId);
  return true;
}

// ---------------------------------------------------------------- lists

bool TQorSocket::DecodeSoftDollarTiers(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const int32_t Count = In.ReadInt();
  std::vector<TQorSoftDollarTier> Tiers;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    TQorSoftDollarTier Tier;
    Tier.Name = In.ReadText();
    Tier.Value = In.ReadText();
    Tier.DisplayName = In.ReadText();
    Tiers.push_back(std::move(Tier));
  }
  for (size_t Entry = 0; Entry < Tiers.size(); ++Entry)
    Notify(OnSoftDollarTiers, DataId, static_cast<int32_t>(Entry + 1), Count, Tiers[Entry].Name,
           Tiers[Entry].Value, Tiers[Entry].DisplayName);
  return true;
}

// With length prefixes a message whose entries end early is taken as far as
// its complete entries go: the frame's end is known, so nothing after it can
// be misread. Without them the message waits for all its fields like any
// other, so its tail is never read as the start of new messages.
bool TQorSocket::DecodeSymbolSamples(TQorFieldReader& In) {
  const bool TakeCompleteEntries = FClientv100plus;
  const int32_t DataId = In.ReadInt();
  const int32_t Count = In.ReadInt();
  std::vector<TQorSymbolDerivativeSpecItem> Samples;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    if (TakeCompleteEntries && !In.HasFields(SymbolSampleFixedFields)) break;
    TQorSymbolDerivativeSpecItem Sample;
    Sample.ContractId = In.ReadInt();
    Sample.Symbol = In.ReadText();
    Sample.SecurityType = TextToSecurityType(In.ReadView());
    Sample.PrimaryExchange = In.ReadText();
    Sample.Currency = In.ReadText();
    Sample.DerivativeSecCount = In.ReadInt();
    if (TakeCompleteEntries && !In.HasFields(Sample.DerivativeSecCount)) break;
    for (int32_t Type = 0; Type < Sample.DerivativeSecCount; ++Type)
      Sample.DerivativeSecTypes.append(TrimBlanks(In.ReadView())).push_back(' ');
    if (FServerVersion >= SymbolDescriptionServer) {
      if (TakeCompleteEntries && !In.HasFields(2)) break;
      Sample.Description = In.ReadText();
      Sample.IssuerID = In.ReadText();
    }
    Samples.push_back(std::move(Sample));
  }
  for (size_t Entry = 0; Entry < Samples.size(); ++Entry)
    Notify(OnSymbolSample, DataId, static_cast<int32_t>(Entry + 1), Count, Samples[Entry]);
  Notify(OnAnswerComplete, DataId);
  return true;
}

bool TQorSocket::DecodeDepthExchanges(TQorFieldReader& In) {
  const int32_t Count = In.ReadInt();
  std::vector<TQorDepthMarketDataDescripItem> Exchanges;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    TQorDepthMarketDataDescripItem Exchange;
    Exchange.Exchange = In.ReadText();
    Exchange.SecurityType = TextToSecurityType(In.ReadView());
    if (FServerVersion >= DepthServiceDataTypeServer) {
      Exchange.ListingExchange = In.ReadText();
      Exchange.ServiceDataType = In.ReadText();
      Exchange.AggGroup = In.ReadInt();
    } else {
      Exchange.ServiceDataType = In.ReadBool() ? "Deep2" : "Deep";
    }
    Exchanges.push_back(std::move(Exchange));
  }
  for (size_t Entry = 0; Entry < Exchanges.size(); ++Entry)
    Notify(OnDepthMarketDataDescripItem, static_cast<int32_t>(Entry + 1), Count, Exchanges[Entry]);
  return true;
}

bool TQorSocket::DecodeSmartComponents(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const int32_t Count = In.ReadInt();
  std::vector<TSmartComponent> Components;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    TSmartComponent Component;
    Component.BitNumber = In.ReadInt();
    Component.Exchange = In.ReadText();
    Component.ExchangeLetter = In.ReadText();
    Components.push_back(std::move(Component));
  }
  for (size_t Entry = 0; Entry < Components.size(); ++Entry)
    Notify(OnSmartComponent, DataId, static_cast<int32_t>(Entry + 1), Count,
           Components[Entry].BitNumber, Components[Entry].Exchange,
           Components[Entry].ExchangeLetter);
  return true;
}

bool TQorSocket::DecodeMarketRule(TQorFieldReader& In) {
  const int32_t RuleId = In.ReadInt();
  const int32_t Count = In.ReadInt();
  std::vector<TPriceIncrement> Increments;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    TPriceIncrement Increment;
    Increment.LowEdge = In.ReadFloat();
    Increment.Increment = In.ReadFloat();
    Increments.push_back(Increment);
  }
  for (size_t Entry = 0; Entry < Increments.size(); ++Entry)
    Notify(OnMarketRule, RuleId, static_cast<int32_t>(Entry + 1), Count, Increments[Entry].LowEdge,
           Increments[Entry].Increment);
  return true;
}

}  // namespace qor
