// Reference data decoded at the server and message versions where fields
// appear or go: contract and bond details into their collections, and the
// list answers (option parameters, soft dollar tiers, symbol samples, depth
// exchanges, SMART components, market rules) entry by entry. Every callback
// is recorded as one line of text.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::Fields;
using test::Frame;
using TLines = std::vector<std::string>;
using TMessage = std::vector<std::string>;

// As the default upper bound in a gate it lets any real server version pass. BuildDetails also
// receives it as the message version for servers that send none, which opens every MinVersion
// gate.
constexpr int32_t NoLimit = std::numeric_limits<int32_t>::max();
// Contract and bond details carry no version field from this server version.
constexpr int32_t UnversionedServer = 164;

// ---------------------------------------------------------------- values as text

std::string Show(const std::string& Value) { return Value; }
// Seventeen significant digits are enough to tell any two doubles apart, so equal text means an
// equal value. The price is that inexact decimals show their tail: 0.05 is expected as
// 0.050000000000000003 in the market rule case.
std::string Show(double Value) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}
std::string Show(int32_t Value) { return std::to_string(Value); }
// A bool needs its own overload. Without it the value would be promoted to int32_t and print as 1
// or 0 instead of the words the layouts expect.
std::string Show(bool Value) { return Value ? "true" : "false"; }
// The constraint keeps this template out of overload resolution for strings, numbers and
// collections. Expected texts are therefore enumerator names such as stOption, not numbers.
template <typename TEnum>
requires std::is_enum_v<TEnum> std::string Show(TEnum Value) { return EnumName(Value); }

// Members come out in enumerator order, not in the order the message named them, so "LMT,MKT" is
// expected to start with otMarket. The walk relies on the enumerators running from 0 to the count
// without gaps. An empty set gives an empty string.
std::string Show(const TQorOrderTypesSet& Set) {
  std::string Text;
  for (size_t Member = 0; Member < EnumCount<TQorOrderType>; ++Member) {
    if (!Set.Contains(static_cast<TQorOrderType>(Member))) continue;
    if (!Text.empty()) Text += ' ';
    Text += EnumName(static_cast<TQorOrderType>(Member));
  }
  return Text;
}
// Every entry ends with a semicolon, so the number of entries and an empty value stay visible: one
// ISIN entry shows as "ISIN=US0378331005;".
std::string Show(const TQorTagValueArray& List) {
  std::string Text;
  for (const TQorTagValue& Entry : List) Text += Entry.Tag + "=" + Entry.Value + ";";
  return Text;
}
// Uses the same closing semicolon as the tag list, with a colon between the two parts: "R1:Not
// allowed;R2:Closed;" is two entries.
std::string Show(const TQorIneligibilityReasonArray& List) {
  std::string Text;
  for (const TQorIneligibilityReason& Entry : List)
    Text += Entry.Id + ":" + Entry.Description + ";";
  return Text;
}

// ---------------------------------------------------------------- the recorder

// A replayed session at a server version, framed or not, that records every
// callback of reference data and every error as a line.
class TReferenceReplay {
 public:
  // The handlers capture this, so a recorder has to stay where it was built; a copy or a move
  // would leave them writing to the old object. The tests keep each one as a local variable for
  // the length of a case.
  TReferenceReplay(int32_t ServerVersion, bool Prefixed) : FPrefixed(Prefixed) {
    Socket.Setv100plusAPICalls(Prefixed);
    // Only the id and the code are kept, not the message text, so rewording an error does not
    // break a test. "Error -1 950" is what the tests expect for a malformed message.
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& E) {
      Add("Error " + std::to_string(Id) + " " + std::to_string(E.CodeMsgPair.Code));
    };
    // The index is the position in InstrumentSpecs(). Recording it lets a test tell a new entry (a
    // new index) from a replaced one (an index seen before).
    Socket.OnInstrumentSpecDetails = [this](TQorSocket*, int32_t Index) {
      Add("InstrumentSpecDetails " + std::to_string(Index));
    };
    Socket.OnBondSpecDetails = [this](TQorSocket*, int32_t Index) {
      Add("BondSpecDetails " + std::to_string(Index));
    };
    Socket.OnInstrumentSpecDetailsReady = [this](TQorSocket*, int32_t Id) {
      Add("InstrumentSpecDetailsReady " + std::to_string(Id));
    };
    Socket.OnDeltaNeutralValidation = [this](TQorSocket*, int32_t Id,
                                             const TQorDeltaNeutralContract& C) {
      Add("DeltaNeutralValidation " + std::to_string(Id) + " " + Show(C.ConId) + " " +
          Show(C.Delta) + " " + Show(C.Price));
    };
    // Expirations and strikes each arrive as one string joined with semicolons. The brackets make
    // an empty list visible as "[]" instead of a stray blank at the end of the line.
    Socket.OnSecurityDefinitionOptionalParameter =
        [this](TQorSocket*, int32_t Id, const std::string& Exchange, int32_t UnderlyingConId,
               const std::string& TradingClass, const std::string& Multiplier,
               const std::string& Expirations, const std::string& Strikes) {
          Add("OptionParameter " + std::to_string(Id) + " " + Exchange + " " +
              Show(UnderlyingConId) + " " + TradingClass + " " + Multiplier + " [" + Expirations +
              "] [" + Strikes + "]");
        };
    Socket.OnSecurityDefinitionOptionalParameterEnd = [this](TQorSocket*, int32_t Id) {
      Add("OptionParameterEnd " + std::to_string(Id));
    };
    // The tier position and the list size are recorded along with the texts, so a tier that is
    // missing, repeated or out of order changes the expected lines.
    Socket.OnSoftDollarTiers = [this](TQorSocket*, int32_t Id, int32_t Item, int32_t Count,
                                      const std::string& Name, const std::string& Value,
                                      const std::string& DisplayName) {
      Add("SoftDollarTier " + std::to_string(Id) + " " + Entry(Item, Count) + " " + Name + " " +
          Value + " " + DisplayName);
    };
    // Brackets surround the texts that can be empty or hold blanks. "[OPT WAR ] [] []" shows the
    // blank after the last derivative type as well as an absent description and issuer id.
    Socket.OnSymbolSample = [this](TQorSocket*, int32_t Id, int32_t Item, int32_t Count,
                                   const TQorSymbolDerivativeSpecItem& S) {
      Add("SymbolSample " + std::to_string(Id) + " " + Entry(Item, Count) + " " +
          Show(S.ContractId) + " " + S.Symbol + " " + Show(S.SecurityType) + " " +
          S.PrimaryExchange + " " + S.Currency + " " + Show(S.DerivativeSecCount) + " [" +
          S.DerivativeSecTypes + "] [" + S.Description + "] [" + S.IssuerID + "]");
    };
    // This answer carries no request id, so the line starts with the entry position. The listing
    // exchange is bracketed because it is empty below server version 120.
    Socket.OnDepthMarketDataDescripItem = [this](TQorSocket*, int32_t Item, int32_t Count,
                                                 const TQorDepthMarketDataDescripItem& D) {
      Add("DepthExchange " + Entry(Item, Count) + " " + D.Exchange + " " + Show(D.SecurityType) +
          " [" + D.ListingExchange + "] " + D.ServiceDataType + " " + Show(D.AggGroup));
    };
    Socket.OnSmartComponent = [this](TQorSocket*, int32_t Id, int32_t Item, int32_t Count,
                                     int32_t BitNumber, const std::string& Exchange,
                                     const std::string& Letter) {
      Add("SmartComponent " + std::to_string(Id) + " " + Entry(Item, Count) + " " +
          Show(BitNumber) + " " + Exchange + " " + Letter);
    };
    Socket.OnMarketRule = [this](TQorSocket*, int32_t RuleId, int32_t Item, int32_t Count,
                                 double LowEdge, double Increment) {
      Add("MarketRule " + std::to_string(RuleId) + " " + Entry(Item, Count) + " " + Show(LowEdge) +
          " " + Show(Increment));
    };
    // Framing and handlers are in place before the session starts. A line recorded this early
    // would not reach a test's result, since the first Feed clears the list.
    Socket.StartReplay(ServerVersion);
  }

  // Returns only the lines this input caused, because the list is cleared first. The socket keeps
  // its state between calls: bytes of an unfinished message and stored entries both carry over,
  // which the split and replacement tests depend on. The result is a copy, so it survives the next
  // Feed.
  TLines Feed(const std::string& Bytes) {
    Lines.clear();
    Socket.ReplayInput(Bytes.data(), Bytes.size());
    return Lines;
  }
  // Encodes the message in the framing this recorder was built with, so a test can run the same
  // case both ways.
  TLines Feed(const TMessage& Message) { return Feed(Encode(Message)); }
  // Public so that a test can join several encoded messages into one string and feed them in a
  // single call, as one block of received bytes.
  std::string Encode(const TMessage& Message) const {
    return FPrefixed ? Frame(Message) : Fields(Message);
  }

  // Left public so that tests can read the stored collections after a Feed.
  TQorSocket Socket;
  TLines Lines;

 private:
  // An expected line reads "1/2" for the first entry of two: the socket counts items from 1,
  // unlike the collection indexes, which start at 0.
  static std::string Entry(int32_t Item, int32_t Count) {
    return std::to_string(Item) + "/" + std::to_string(Count);
  }
  void Add(std::string Line) { Lines.push_back(std::move(Line)); }
  bool FPrefixed;
};

// A message that follows another one in a stream: a field read too many or
// too few would swallow or misplace it.
const TMessage DetailsEnd = {"52", "1", "99"};
// Request id 99 is used by no other message in these tests, so this line can only come from the
// trailing end message.
const std::string DetailsEndLine = "InstrumentSpecDetailsReady 99";

// Takes the first list by value, so constants such as AppleSample stay unchanged. Messages and
// recorded lines are the same type, which is why the tests also use it to append the end line to
// the expected lines.
TMessage With(TMessage Message, const TMessage& More) {
  Message.insert(Message.end(), More.begin(), More.end());
  return Message;
}

// ---------------------------------------------------------------- detail layouts

struct TGate {
  // A field is sent when the message version is at least MinVersion and the server version lies
  // from MinServer up to, but not including, BelowServer. The defaults put no condition on a
  // field, so {} means it is always sent.
  int32_t MinVersion = 0;
  int32_t MinServer = 0;
  // The bound is exclusive: a field with MinServer 110 and BelowServer 164 is on the wire at 110
  // and at 163, but not at 164.
  int32_t BelowServer = NoLimit;
  bool FundOnly = false;  // only for a contract of security type FUND
};

// One field of a details message: what is sent, when, and what the stored
// item then shows (probe name and text). Key names the fields that cases
// replace.
struct TField {
  // The exact text put on the wire, except for VersionWire, which BuildDetails replaces with the
  // message version.
  std::string Wire;
  TGate Gate;
  // Empty when the field is read and dropped, or when it is only part of a group. One field may
  // set several probes, as the date does with day, time and zone. If two sent fields set the same
  // probe, the later one counts.
  std::vector<std::pair<std::string, std::string>> Shows;
  // Empty for fields that no case replaces. "sectype" has a second use: BuildDetails reads it to
  // decide whether the contract is a fund.
  std::string Key;
};

// Replaces both the wire text and the expectations of a field. Leaving Shows empty therefore
// removes the old expectations, and the probes fall back to an earlier field or to the empty item;
// the tests do that only where they use the message alone.
struct TOverride {
  std::string Key;
  std::string Wire;
  std::vector<std::pair<std::string, std::string>> Shows;
};

// A placeholder compared with TField::Wire. No real field may carry this text, or it would be sent
// as the version number.
const std::string VersionWire = "(version)";

// Reads one member of an item as text, so members of different types can share one map and be
// compared as strings.
template <typename TItem>
using TProbe = std::function<std::string(const TItem&)>;

// Returns the value type of the Probes map, so the results can stand directly in its initializer
// list. The pointer to member is captured, and its type selects the Show overload when the probe
// runs.
template <typename TItem, typename T>
std::pair<const std::string, TProbe<TItem>> Probe(std::string Name, T TItem::*Member) {
  return {std::move(Name), [Member](const TItem& Item) { return Show(Item.*Member); }};
}

// Fund members sit one level down, in FundValues, where a plain pointer to member of the item
// cannot reach them.
template <typename T>
std::pair<const std::string, TProbe<TQorInstrumentSpecItem>> FundProbe(std::string Name,
                                                                       T TQorFundValues::*Member) {
  return {std::move(Name),
          [Member](const TQorInstrumentSpecItem& Item) { return Show(Item.FundValues.*Member); }};
}

// Fields are listed in wire order, while Probes are looked up by name. Every name used in a Shows
// list must have a probe, because ExpectItem looks it up with at(), which throws for an unknown
// name.
template <typename TItem>
struct TDetailsLayout {
  std::vector<TField> Fields;
  std::map<std::string, TProbe<TItem>> Probes;
};

// A message built from a layout at a server version and message version,
// with the text every probe must show once it is decoded.
struct TDetailsMessage {
  TMessage Message;
  // Holds one text for every probe of the layout, including members the message does not carry.
  std::map<std::string, std::string> Expected;
};

// Works in three steps: apply the overrides to a copy of the layout, send the fields whose gates
// are open while collecting what they show, then fill in the remaining probes from an empty item.
// Message and expectations come from the same pass, so they cannot disagree about which fields
// were sent.
template <typename TItem>
TDetailsMessage BuildDetails(const TDetailsLayout<TItem>& Layout, const std::string& Id, int32_t Sv,
                             int32_t V, const std::vector<TOverride>& Overrides = {}) {
  std::vector<TField> Fields = Layout.Fields;
  // A change applies to every field with its key. A key that no field has changes nothing and
  // raises no error, so a misspelt key silently leaves the default message in place.
  for (const TOverride& Change : Overrides)
    for (TField& Field : Fields)
      if (Field.Key == Change.Key) {
        Field.Wire = Change.Wire;
        Field.Shows = Change.Shows;
      }
  // Decided after the overrides, since a case turns the contract into a fund by replacing
  // "sectype". The bond layout has no such key, so the flag stays false there.
  bool Fund = false;
  for (const TField& Field : Fields)
    if (Field.Key == "sectype") Fund = Field.Wire == "FUND";
  TDetailsMessage Built;
  // The message id comes first on the wire, ahead of the version: "10" for contract details and
  // "18" for bond details.
  Built.Message.push_back(Id);
  for (const TField& Field : Fields) {
    const TGate& Gate = Field.Gate;
    // For example, the field gated 110 to 164 passes at server version 163 and is skipped at 164,
    // while one with MinVersion 8 is skipped when V is 7.
    if (V < Gate.MinVersion || Sv < Gate.MinServer || Sv >= Gate.BelowServer) continue;
    if (Gate.FundOnly && !Fund) continue;
    // The version field is itself gated to servers below 164, so the NoLimit passed as V for newer
    // servers never gets onto the wire.
    Built.Message.push_back(Field.Wire == VersionWire ? std::to_string(V) : Field.Wire);
    // Assignment lets a later field overwrite an earlier one, just as the decoder is expected to.
    // The date sets TimeZoneID to US/Eastern, then the separate zone field, if sent, changes the
    // expectation to America/New_York.
    for (const auto& [Name, Text] : Field.Shows) Built.Expected[Name] = Text;
  }
  // What the empty item shows for every field the message did not carry;
  // without a request id the item's is -1.
  const TItem Empty;
  // Checking absent members too catches a decoder that reads a field at a version where it is not
  // sent and stores its neighbour's text in the wrong member.
  for (const auto& [Name, Probe] : Layout.Probes)
    if (Built.Expected.count(Name) == 0)
      Built.Expected[Name] = Name == "DataID" ? "-1" : Probe(Empty);
  return Built;
}

// Uses EXPECT rather than ASSERT, so one run lists every wrong member by its probe name instead of
// stopping at the first.
template <typename TItem>
void ExpectItem(const TDetailsLayout<TItem>& Layout, const TDetailsMessage& Built,
                const TItem& Item) {
  for (const auto& [Name, Text] : Built.Expected)
    EXPECT_EQ(Layout.Probes.at(Name)(Item), Text) << Name;
}

using TDetails = TQorInstrumentSpecItem;

// The order of the entries is the wire order, not the order of versions: the EV fields need
// message version 8 yet come before the security ids, which need 7. An entry moved here would be
// sent in the wrong place. The expectations hold the converted value, so the wire text OPT is
// stored as stOption and 1 as true.
TDetailsLayout<TDetails> ContractDetailsLayout() {
  // Two groups carry a count first. The security id count 1 is followed by one tag and value, and
  // the ineligibility count 2 by two pairs of id and description. The expectation for a whole
  // group stands on its last field, so changing a count means changing the fields after it as
  // well.
  TDetailsLayout<TDetails> Layout;
  // clang-format off
  Layout.Fields = {
      {VersionWire, {.BelowServer = UnversionedServer}, {}, ""},
      {"7", {.MinVersion = 3}, {{"DataID", "7"}}, "dataid"},
      {"AAPL", {}, {{"Symbol", "AAPL"}}, ""},
      {"OPT", {}, {{"SecurityType", "stOption"}}, "sectype"},
      {"20240621 16:00 US/Eastern", {},
       {{"Expiry", "20240621"}, {"LastTradeTime", "16:00"}, {"TimeZoneID", "US/Eastern"}}, "date"},
      {"20240620", {.MinServer = 182}, {{"LastTradeDate", "20240620"}}, ""},
      {"185.5", {}, {{"Strike", "185.5"}}, "strike"},
      {"C", {}, {{"Right", "rtCall"}}, ""},
      {"SMART", {}, {{"Exchange", "SMART"}}, ""},
      {"USD", {}, {{"Currency", "USD"}}, ""},
      {"AAPL  240621C00185500", {}, {{"LocalSymbol", "AAPL  240621C00185500"}}, ""},
      {"NMS", {}, {{"MarketName", "NMS"}}, ""},
      {"AAPLW", {}, {{"TradingClass", "AAPLW"}}, ""},
      {"265598", {}, {{"ContractId", "265598"}}, "conid"},
      {"0.25", {}, {{"MinimumTick", "0.25"}}, ""},
      {"42", {.MinServer = 110, .BelowServer = 164}, {}, ""},  // discarded
      {"100", {}, {{"Multiplier", "100"}}, "multiplier"},
      {"STP", {}, {{"OrderTypes", "otStop"}}, "ordertypes"},
      {"SMART,CBOE", {}, {{"ValidExchanges", "SMART,CBOE"}}, ""},
      {"3", {}, {{"PriceMagnifier", "3"}}, ""},
      {"265597", {.MinVersion = 4}, {{"UnderConId", "265597"}}, ""},
      {"APPLE INC", {.MinVersion = 5}, {{"LongName", "APPLE INC"}}, ""},
      {"NASDAQ", {.MinVersion = 5}, {{"PrimaryExchange", "NASDAQ"}}, ""},
      {"202406", {.MinVersion = 6}, {{"ContractMonth", "202406"}}, ""},
      {"Technology", {.MinVersion = 6}, {{"Industry", "Technology"}}, ""},
      {"Computers", {.MinVersion = 6}, {{"Category", "Computers"}}, ""},
      {"Hardware", {.MinVersion = 6}, {{"SubCategory", "Hardware"}}, ""},
      {"America/New_York", {.MinVersion = 6}, {{"TimeZoneID", "America/New_York"}}, ""},
      {"0930-1600", {.MinVersion = 6}, {{"TradingHours", "0930-1600"}}, ""},
      {"0930-1555", {.MinVersion = 6}, {{"LiquidHours", "0930-1555"}}, ""},
      {"aapl-ev", {.MinVersion = 8}, {{"EVRule", "aapl-ev"}}, ""},
      {"2.5", {.MinVersion = 8}, {{"EVMultiplier", "2.5"}}, ""},
      {"1", {.MinVersion = 7}, {}, "secidcount"},
      {"ISIN", {.MinVersion = 7}, {}, ""},
      {"US0378331005", {.MinVersion = 7}, {{"SecIdList", "ISIN=US0378331005;"}}, ""},
      {"4", {.MinServer = 121}, {{"AggGroup", "4"}}, ""},
      {"AAPL.U", {.MinServer = 122}, {{"UnderSymbol", "AAPL.U"}}, ""},
      {"STK", {.MinServer = 122}, {{"UnderSecType", "STK"}}, ""},
      {"26,26", {.MinServer = 126}, {{"MarketRuleIds", "26,26"}}, ""},
      {"20240622", {.MinServer = 134}, {{"RealExpirationDate", "20240622"}}, ""},
      {"OPT,WAR", {.MinServer = 152}, {{"DerivativeSecTypes", "OPT,WAR"}}, ""},
      {"junk", {.MinServer = 163, .BelowServer = 164}, {}, ""},  // discarded
      {"2", {.MinServer = 164}, {{"MinSize", "2"}}, ""},
      {"0.5", {.MinServer = 164}, {{"SizeIncrement", "0.5"}}, ""},
      {"25", {.MinServer = 164}, {{"SuggestedSizeIncrement", "25"}}, ""},
      {"Fund A", {.MinServer = 179, .FundOnly = true}, {{"FundName", "Fund A"}}, ""},
      {"Family F", {.MinServer = 179, .FundOnly = true}, {{"FundFamily", "Family F"}}, ""},
      {"Type T", {.MinServer = 179, .FundOnly = true}, {{"FundType", "Type T"}}, ""},
      {"1.5%", {.MinServer = 179, .FundOnly = true}, {{"FundFrontLoad", "1.5%"}}, ""},
      {"2%", {.MinServer = 179, .FundOnly = true}, {{"FundBackLoad", "2%"}}, ""},
      {"1 year", {.MinServer = 179, .FundOnly = true}, {{"FundBackLoadTimeInterval", "1 year"}}, ""},
      {"0.75%", {.MinServer = 179, .FundOnly = true}, {{"FundManagementFee", "0.75%"}}, ""},
      {"1", {.MinServer = 179, .FundOnly = true}, {{"FundClosed", "true"}}, ""},
      {"0", {.MinServer = 179, .FundOnly = true}, {{"FundClosedForNewInvestors", "false"}}, ""},
      {"1", {.MinServer = 179, .FundOnly = true}, {{"FundClosedForNewMoney", "true"}}, ""},
      {"1000", {.MinServer = 179, .FundOnly = true}, {{"FundNotifyAmount", "1000"}}, ""},
      {"5000", {.MinServer = 179, .FundOnly = true}, {{"FundMinimumInitialPurchase", "5000"}}, ""},
      {"500", {.MinServer = 179, .FundOnly = true}, {{"FundSubsequentMinimumPurchase", "500"}}, ""},
      {"CA,NY", {.MinServer = 179, .FundOnly = true}, {{"FundBlueSkyStates", "CA,NY"}}, ""},
      {"PR", {.MinServer = 179, .FundOnly = true}, {{"FundBlueSkyTerritories", "PR"}}, ""},
      {"1", {.MinServer = 179, .FundOnly = true},
       {{"FundDistributionPolicyIndicator", "qorFundDistPolicyIncomeFund"}}, "distribution"},
      {"4", {.MinServer = 179, .FundOnly = true},
       {{"FundAssetType", "qorFundAssetTypeEquity"}}, "assettype"},
      {"2", {.MinServer = 186}, {}, ""},
      {"R1", {.MinServer = 186}, {}, ""},
      {"Not allowed", {.MinServer = 186}, {}, ""},
      {"R2", {.MinServer = 186}, {}, ""},
      {"Closed", {.MinServer = 186}, {{"IneligibilityReason", "R1:Not allowed;R2:Closed;"}}, ""},
  };
  // clang-format on
  Layout.Probes = {
      Probe("DataID", &TDetails::DataID),
      Probe("Symbol", &TDetails::Symbol),
      Probe("SecurityType", &TDetails::SecurityType),
      Probe("Expiry", &TDetails::Expiry),
      Probe("LastTradeTime", &TDetails::LastTradeTime),
      Probe("TimeZoneID", &TDetails::TimeZoneID),
      Probe("LastTradeDate", &TDetails::LastTradeDate),
      Probe("Strike", &TDetails::Strike),
      Probe("Right", &TDetails::Right),
      Probe("Exchange", &TDetails::Exchange),
      Probe("Currency", &TDetails::Currency),
      Probe("LocalSymbol", &TDetails::LocalSymbol),
      Probe("MarketName", &TDetails::MarketName),
      Probe("TradingClass", &TDetails::TradingClass),
      Probe("ContractId", &TDetails::ContractId),
      Probe("MinimumTick", &TDetails::MinimumTick),
      Probe("Multiplier", &TDetails::Multiplier),
      Probe("OrderTypes", &TDetails::OrderTypes),
      Probe("ValidExchanges", &TDetails::ValidExchanges),
      Probe("PriceMagnifier", &TDetails::PriceMagnifier),
      Probe("UnderConId", &TDetails::UnderConId),
      Probe("LongName", &TDetails::LongName),
      Probe("PrimaryExchange", &TDetails::PrimaryExchange),
      Probe("ContractMonth", &TDetails::ContractMonth),
      Probe("Industry", &TDetails::Industry),
      Probe("Category", &TDetails::Category),
      Probe("SubCategory", &TDetails::SubCategory),
      Probe("TradingHours", &TDetails::TradingHours),
      Probe("LiquidHours", &TDetails::LiquidHours),
      Probe("EVRule", &TDetails::EVRule),
      Probe("EVMultiplier", &TDetails::EVMultiplier),
      Probe("SecIdList", &TDetails::SecIdList),
      Probe("AggGroup", &TDetails::AggGroup),
      Probe("UnderSymbol", &TDetails::UnderSymbol),
      Probe("UnderSecType", &TDetails::UnderSecType),
      Probe("MarketRuleIds", &TDetails::MarketRuleIds),
      Probe("RealExpirationDate", &TDetails::RealExpirationDate),
      Probe("DerivativeSecTypes", &TDetails::DerivativeSecTypes),
      Probe("MinSize", &TDetails::MinSize),
      Probe("SizeIncrement", &TDetails::SizeIncrement),
      Probe("SuggestedSizeIncrement", &TDetails::SuggestedSizeIncrement),
      FundProbe("FundName", &TQorFundValues::FundName),
      FundProbe("FundFamily", &TQorFundValues::FundFamily),
      FundProbe("FundType", &TQorFundValues::FundType),
      FundProbe("FundFrontLoad", &TQorFundValues::FundFrontLoad),
      FundProbe("FundBackLoad", &TQorFundValues::FundBackLoad),
      FundProbe("FundBackLoadTimeInterval", &TQorFundValues::FundBackLoadTimeInterval),
      FundProbe("FundManagementFee", &TQorFundValues::FundManagementFee),
      FundProbe("FundClosed", &TQorFundValues::FundClosed),
      FundProbe("FundClosedForNewInvestors", &TQorFundValues::FundClosedForNewInvestors),
      FundProbe("FundClosedForNewMoney", &TQorFundValues::FundClosedForNewMoney),
      FundProbe("FundNotifyAmount", &TQorFundValues::FundNotifyAmount),
      FundProbe("FundMinimumInitialPurchase", &TQorFundValues::FundMinimumInitialPurchase),
      FundProbe("FundSubsequentMinimumPurchase", &TQorFundValues::FundSubsequentMinimumPurchase),
      FundProbe("FundBlueSkyStates", &TQorFundValues::FundBlueSkyStates),
      FundProbe("FundBlueSkyTerritories", &TQorFundValues::FundBlueSkyTerritories),
      FundProbe("FundDistributionPolicyIndicator",
                &TQorFundValues::FundDistributionPolicyIndicator),
      FundProbe("FundAssetType", &TQorFundValues::FundAssetType),
      Probe("IneligibilityReason", &TDetails::IneligibilityReason),
  };
  return Layout;
}

using TBond = TQorBondSpecItem;

// Bonds have gates of their own and cannot reuse the contract table: the EV fields start at
// message version 6 instead of 8, the security ids at 5 instead of 7, and the time zone and hours
// depend on server version 188 rather than on the message version.
TDetailsLayout<TBond> BondDetailsLayout() {
  // The count 1, the tag CUSIP and its value form one group, with the expectation on the value.
  // Only the maturity has a key, so it is the only bond field a case can replace.
  TDetailsLayout<TBond> Layout;
  // clang-format off
  Layout.Fields = {
      {VersionWire, {.BelowServer = UnversionedServer}, {}, ""},
      {"8", {.MinVersion = 3}, {{"DataID", "8"}}, ""},
      {"IBM", {}, {{"Symbol", "IBM"}}, ""},
      {"BOND", {}, {{"SecurityType", "stBond"}}, ""},
      {"459200AM3", {}, {{"Cusip", "459200AM3"}}, ""},
      {"2.5", {}, {{"Coupon", "2.5"}}, ""},
      {"20300515 16:00 US/Eastern", {},
       {{"Maturity", "20300515"}, {"LastTradeTime", "16:00"}, {"TimeZoneID", "US/Eastern"}},
       "maturity"},
      {"20200515", {}, {{"IssueDate", "20200515"}}, ""},
      {"AA", {}, {{"Ratings", "AA"}}, ""},
      {"FIXED", {}, {{"BondType", "FIXED"}}, ""},
      {"SEMI", {}, {{"CouponType", "SEMI"}}, ""},
      {"1", {}, {{"Convertible", "true"}}, ""},
      {"0", {}, {{"Callable", "false"}}, ""},
      {"1", {}, {{"Putable", "true"}}, ""},
      {"senior", {}, {{"DescAppend", "senior"}}, ""},
      {"SMART", {}, {{"Exchange", "SMART"}}, ""},
      {"USD", {}, {{"Currency", "USD"}}, ""},
      {"BONDS", {}, {{"MarketName", "BONDS"}}, ""},
      {"IBM1", {}, {{"TradingClass", "IBM1"}}, ""},
      {"44556677", {}, {{"ContractId", "44556677"}}, ""},
      {"0.125", {}, {{"MinimumTick", "0.125"}}, ""},
      {"42", {.MinServer = 110, .BelowServer = 164}, {}, ""},  // discarded
      {"MIT", {}, {{"OrderTypes", "otMarketTouch"}}, ""},
      {"SMART,BONDDESK", {}, {{"ValidExchanges", "SMART,BONDDESK"}}, ""},
      {"20250515", {}, {{"NextOptionDate", "20250515"}}, ""},
      {"Call", {}, {{"NextOptionType", "Call"}}, ""},
      {"1", {}, {{"NextOptionPartial", "true"}}, ""},
      {"notes", {}, {{"Notes", "notes"}}, ""},
      {"IBM 2.5 05/15/30", {.MinVersion = 4}, {{"LongName", "IBM 2.5 05/15/30"}}, ""},
      {"America/Chicago", {.MinServer = 188}, {{"TimeZoneID", "America/Chicago"}}, ""},
      {"0800-1700", {.MinServer = 188}, {{"TradingHours", "0800-1700"}}, ""},
      {"0900-1600", {.MinServer = 188}, {{"LiquidHours", "0900-1600"}}, ""},
      {"bond-ev", {.MinVersion = 6}, {{"EVRule", "bond-ev"}}, ""},
      {"1.5", {.MinVersion = 6}, {{"EVMultiplier", "1.5"}}, ""},
      {"1", {.MinVersion = 5}, {}, ""},
      {"CUSIP", {.MinVersion = 5}, {}, ""},
      {"459200AM3", {.MinVersion = 5}, {{"SecIdList", "CUSIP=459200AM3;"}}, ""},
      {"5", {.MinServer = 121}, {{"AggGroup", "5"}}, ""},
      {"1,2", {.MinServer = 126}, {{"MarketRuleIds", "1,2"}}, ""},
      {"1000", {.MinServer = 164}, {{"MinSize", "1000"}}, ""},
      {"100", {.MinServer = 164}, {{"SizeIncrement", "100"}}, ""},
      {"2000", {.MinServer = 164}, {{"SuggestedSizeIncrement", "2000"}}, ""},
  };
  // clang-format on
  Layout.Probes = {
      Probe("DataID", &TBond::DataID),
      Probe("Symbol", &TBond::Symbol),
      Probe("SecurityType", &TBond::SecurityType),
      Probe("Cusip", &TBond::Cusip),
      Probe("Coupon", &TBond::Coupon),
      Probe("Maturity", &TBond::Maturity),
      Probe("LastTradeTime", &TBond::LastTradeTime),
      Probe("TimeZoneID", &TBond::TimeZoneID),
      Probe("IssueDate", &TBond::IssueDate),
      Probe("Ratings", &TBond::Ratings),
      Probe("BondType", &TBond::BondType),
      Probe("CouponType", &TBond::CouponType),
      Probe("Convertible", &TBond::Convertible),
      Probe("Callable", &TBond::Callable),
      Probe("Putable", &TBond::Putable),
      Probe("DescAppend", &TBond::DescAppend),
      Probe("Exchange", &TBond::Exchange),
      Probe("Currency", &TBond::Currency),
      Probe("MarketName", &TBond::MarketName),
      Probe("TradingClass", &TBond::TradingClass),
      Probe("ContractId", &TBond::ContractId),
      Probe("MinimumTick", &TBond::MinimumTick),
      Probe("OrderTypes", &TBond::OrderTypes),
      Probe("ValidExchanges", &TBond::ValidExchanges),
      Probe("NextOptionDate", &TBond::NextOptionDate),
      Probe("NextOptionType", &TBond::NextOptionType),
      Probe("NextOptionPartial", &TBond::NextOptionPartial),
      Probe("Notes", &TBond::Notes),
      Probe("LongName", &TBond::LongName),
      Probe("TradingHours", &TBond::TradingHours),
      Probe("LiquidHours", &TBond::LiquidHours),
      Probe("EVRule", &TBond::EVRule),
      Probe("EVMultiplier", &TBond::EVMultiplier),
      Probe("SecIdList", &TBond::SecIdList),
      Probe("AggGroup", &TBond::AggGroup),
      Probe("MarketRuleIds", &TBond::MarketRuleIds),
      Probe("MinSize", &TBond::MinSize),
      Probe("SizeIncrement", &TBond::SizeIncrement),
      Probe("SuggestedSizeIncrement", &TBond::SuggestedSizeIncrement),
  };
  return Layout;
}

// Contract details at a server version; below 164 with message version V.
TDetailsMessage ContractDetails(int32_t Sv, int32_t V,
                                const std::vector<TOverride>& Overrides = {}) {
  // From server version 164 the given V is ignored and NoLimit opens every message version gate.
  // That is why cases for such servers can pass 0.
  return BuildDetails(ContractDetailsLayout(), "10", Sv, Sv < UnversionedServer ? V : NoLimit,
                      Overrides);
}

TDetailsMessage BondDetails(int32_t Sv, int32_t V, const std::vector<TOverride>& Overrides = {}) {
  // Uses the same rule for the message version as contract details, with the bond table and
  // message id 18.
  return BuildDetails(BondDetailsLayout(), "18", Sv, Sv < UnversionedServer ? V : NoLimit,
                      Overrides);
}

// A pair to test at. {199, 0} is a server that sends no message version, so its second number has
// no effect.
struct TVersions {
  int32_t Sv;
  int32_t V;  // sent below server version 164
};

// Decodes the message followed by the end message, without length prefixes,
// and checks the single stored item.
void ExpectContractDetails(const TVersions& At, const std::vector<TOverride>& Overrides = {}) {
  // Adds both versions to any failure below, since the same checks run for dozens of pairs.
  SCOPED_TRACE("sv " + std::to_string(At.Sv) + " v " + std::to_string(At.V));
  const TDetailsMessage Built = ContractDetails(At.Sv, At.V, Overrides);
  TReferenceReplay R(At.Sv, false);
  // Without length prefixes nothing marks where the details end. One field read too many or too
  // few shifts the end message, and its line goes missing or changes. ASSERT leaves this helper at
  // once, because the lines below need a stored entry, while the caller's loop goes on with the
  // next case.
  ASSERT_EQ(R.Feed(With(Built.Message, DetailsEnd)),
            (TLines{"InstrumentSpecDetails 0", DetailsEndLine}));
  ASSERT_EQ(R.Socket.InstrumentSpecs().Count(), 1);
  ExpectItem(ContractDetailsLayout(), Built, R.Socket.InstrumentSpecs().Items(0));
}

// Runs each server gate from both sides, then each early message version. The expectations come
// from the layout, so a new gate there needs its number added here to be tested at its edge.
TEST(DecodeReferenceContractDetails, FieldsAtEveryVersionGate) {
  // The two ends of the range: at 100 no field gated by server version has appeared yet, and at
  // 199 every such gate is open.
  std::vector<TVersions> Cases = {{100, 8}, {199, 0}};
  // Gate 110 gives the pairs 109 and 110, so a bound that is off by one fails on one of them. The
  // 8 is the highest message version the layout asks for, and it has no effect from server version
  // 164 on.
  for (const int32_t Gate : {110, 121, 122, 126, 134, 152, 163, 164, 179, 182, 186}) {
    Cases.push_back({Gate - 1, 8});
    Cases.push_back({Gate, 8});
  }
  // The message versions below 8, where fields appear one version at a time.
  for (int32_t V = 1; V < 8; ++V) Cases.push_back({163, V});
  for (const TVersions& At : Cases) ExpectContractDetails(At);
}

// Only the first two blanks split the text; whatever follows them stays in the zone, as
// "US/Eastern MORE" shows. Missing parts come out empty, and an empty text leaves all three empty.
TEST(DecodeReferenceContractDetails, LastTradeDateSplitsIntoDateTimeAndZone) {
  struct TCase {
    std::string Wire;
    std::string Date, Time, Zone;
  };
  const TCase Cases[] = {
      {"20240621", "20240621", "", ""},
      {"20240621 16:00", "20240621", "16:00", ""},
      {"20240621 16:00 US/Eastern", "20240621", "16:00", "US/Eastern"},
      {"20240621 16:00 US/Eastern MORE", "20240621", "16:00", "US/Eastern MORE"},
      {"", "", "", ""},
  };
  // Message version 5 has no time zone field of its own to replace the split's.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Wire);
    // Server version 163 is the last that sends a message version, which is what allows version 5
    // to be chosen here.
    ExpectContractDetails(
        {163, 5},
        {{"date",
          Case.Wire,
          {{"Expiry", Case.Date}, {"LastTradeTime", Case.Time}, {"TimeZoneID", Case.Zone}}}});
  }
  // From version 6 the time zone field replaces the split's.
  ExpectContractDetails(
      {199, 0},
      {{"date",
        "20240621 16:00 US/Eastern",
        {{"Expiry", "20240621"}, {"LastTradeTime", "16:00"}, {"TimeZoneID", "America/New_York"}}}});
}

// One wire name can stand for several members, and the decoder has to add them all. LMT and MKT
// together give eleven, listed in enumerator order because Show walks the enumeration.
TEST(DecodeReferenceContractDetails, OrderTypeNamesAddEveryMemberOfThatName) {
  struct TCase {
    std::string Wire;
    std::string Members;
  };
  // The empty name between two commas adds otNone, but a wholly empty text adds nothing. Names
  // have to match exactly: "lmt" fails on case, "XYZ" is unknown and "STP LMT " has a trailing
  // blank, so the set stays empty without an error.
  const TCase Cases[] = {
      {"LMT,MKT",
       "otMarket otLimit otLimitOpen otMarketOpen otISEBlock otAuctionLimit otSweepFill "
       "otDiscretionary otComboLimit otComboMarket otComboLimitLeg"},
      {"STP,,MIT", "otStop otMarketTouch otNone"},
      {"REL", "otPegPrimary otAuctionRel"},
      {"MTL,PEG STK", "otPegStock otMarketToLimit otAuction otAuctionPegStk"},
      {"UNKNOWN", "otUnknown"},
      {"lmt,XYZ,STP LMT ", ""},  // exact names only
      {"", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Wire);
    ExpectContractDetails({199, 0}, {{"ordertypes", Case.Wire, {{"OrderTypes", Case.Members}}}});
  }
}

// Covers both forms of the message, with and without a version field. An empty multiplier is
// accepted and does not make the message malformed.
TEST(DecodeReferenceContractDetails, EmptyMultiplierIsStoredAsZero) {
  ExpectContractDetails({199, 0}, {{"multiplier", "", {{"Multiplier", "0"}}}});
  ExpectContractDetails({163, 8}, {{"multiplier", "", {{"Multiplier", "0"}}}});
}

// At 178 the contract is a fund but its fields are not sent yet, so every fund probe must show the
// empty item's value. At 179 and 199 they are all sent and checked.
TEST(DecodeReferenceContractDetails, FundValuesOnlyForFundsFrom179) {
  const std::vector<TOverride> Fund = {{"sectype", "FUND", {{"SecurityType", "stFund"}}}};
  for (const int32_t Sv : {178, 179, 199}) ExpectContractDetails({Sv, 0}, Fund);
  // Not a fund: the fields are not on the wire (the end message would be
  // misread if they were read).
  ExpectContractDetails({179, 0});
}

// A bad code gives None and leaves the message valid, unlike a bad number in the contract id,
// which rejects it. The cases cover the last valid code 7 and its neighbour 8, empty and
// non-numeric text, negative values, the largest int32_t and a number too large for that type.
TEST(DecodeReferenceContractDetails, FundCodesOutsideTheirEnumerationGiveNone) {
  struct TCase {
    std::string AssetType;
    std::string Expected;
  };
  const TCase Cases[] = {
      {"0", "qorFundAssetTypeOthers"},         {"1", "qorFundAssetTypeMoneyMarket"},
      {"7", "qorFundAssetTypeAlternative"},    {"8", "qorFundAssetTypeNone"},
      {"99", "qorFundAssetTypeNone"},          {"", "qorFundAssetTypeNone"},
      {"abc", "qorFundAssetTypeNone"},         {"-1", "qorFundAssetTypeNone"},
      {"-2", "qorFundAssetTypeNone"},          {"2147483647", "qorFundAssetTypeNone"},
      {"99999999999", "qorFundAssetTypeNone"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.AssetType);
    // The security type has to be overridden as well, since the fund fields are sent only for
    // FUND. The distribution code 0 checks the lowest value of that enumeration; the layout itself
    // sends 1.
    ExpectContractDetails(
        {179, 0}, {{"sectype", "FUND", {{"SecurityType", "stFund"}}},
                   {"assettype", Case.AssetType, {{"FundAssetType", Case.Expected}}},
                   {"distribution",
                    "0",
                    {{"FundDistributionPolicyIndicator", "qorFundDistPolicyAccumulationFund"}}}});
  }
}

// Every contract of an answer (an option chain) has its own entry; the same
// contract again for the same request replaces its entry.
TEST(DecodeReferenceContractDetails, EachContractOfAnAnswerHasItsOwnEntry) {
  // The overrides leave their expectations empty because only the message is used; the test checks
  // the stored values itself.
  auto Contract = [](const std::string& DataId, const std::string& ConId,
                     const std::string& Strike) {
    return ContractDetails(199, 0,
                           {{"dataid", DataId, {}}, {"conid", ConId, {}}, {"strike", Strike, {}}})
        .Message;
  };
  TReferenceReplay R(199, true);
  // All four frames arrive in one block, so the decoder also has to go on from one message to the
  // next within a single input.
  EXPECT_EQ(R.Feed(R.Encode(Contract("7", "1001", "180")) + R.Encode(Contract("7", "1002", "185")) +
                   R.Encode(Contract("7", "1003", "190")) + R.Encode(DetailsEnd)),
            (TLines{"InstrumentSpecDetails 0", "InstrumentSpecDetails 1", "InstrumentSpecDetails 2",
                    DetailsEndLine}));
  // A reference to the live collection, so the checks after later Feed calls see the current
  // entries.
  const TQorInstrumentSpec& Stored = R.Socket.InstrumentSpecs();
  ASSERT_EQ(Stored.Count(), 3);
  const double Strikes[] = {180, 185, 190};
  for (int32_t Index = 0; Index < 3; ++Index) {
    EXPECT_EQ(Stored.Items(Index).ContractId, 1001 + Index);
    EXPECT_EQ(Stored.Items(Index).Strike, Strikes[Index]);
    EXPECT_EQ(Stored.Items(Index).DataID, 7);
  }
  // The middle contract again: its entry is replaced and reported.
  EXPECT_EQ(R.Feed(Contract("7", "1002", "186")), (TLines{"InstrumentSpecDetails 1"}));
  // The entry is found by request id and contract id together. A new strike for 7 and 1002
  // overwrites index 1, leaving the count at 3 and the neighbours untouched.
  EXPECT_EQ(Stored.Count(), 3);
  EXPECT_EQ(Stored.Items(1).Strike, 186);
  EXPECT_EQ(Stored.Items(0).Strike, 180);
  // The same contract for another request is another entry.
  EXPECT_EQ(R.Feed(Contract("8", "1002", "187")), (TLines{"InstrumentSpecDetails 3"}));
  EXPECT_EQ(Stored.Items(3).Strike, 187);
}

// When no request id is sent, the contract id alone decides whether an entry is replaced. The
// stored DataID stays -1.
TEST(DecodeReferenceContractDetails, WithoutRequestIdTheContractIdentifiesTheEntry) {
  // Message version 2 has no request id.
  auto Contract = [](const std::string& ConId, const std::string& Strike) {
    return ContractDetails(163, 2, {{"conid", ConId, {}}, {"strike", Strike, {}}}).Message;
  };
  TReferenceReplay R(163, true);
  EXPECT_EQ(R.Feed(Contract("1001", "180")), (TLines{"InstrumentSpecDetails 0"}));
  EXPECT_EQ(R.Feed(Contract("1002", "185")), (TLines{"InstrumentSpecDetails 1"}));
  EXPECT_EQ(R.Feed(Contract("1001", "181")), (TLines{"InstrumentSpecDetails 0"}));
  EXPECT_EQ(R.Socket.InstrumentSpecs().Items(0).Strike, 181);
  EXPECT_EQ(R.Socket.InstrumentSpecs().Items(0).DataID, -1);
  // Contract id 0 identifies nothing: always a new entry.
  EXPECT_EQ(R.Feed(Contract("0", "1")), (TLines{"InstrumentSpecDetails 2"}));
  // The very same bytes as the line before, yet they must not replace entry 2. Otherwise unrelated
  // contracts without an id would overwrite one another.
  EXPECT_EQ(R.Feed(Contract("0", "1")), (TLines{"InstrumentSpecDetails 3"}));
}

// ---------------------------------------------------------------- bond details

void ExpectBondDetails(const TVersions& At, const std::vector<TOverride>& Overrides = {}) {
  SCOPED_TRACE("sv " + std::to_string(At.Sv) + " v " + std::to_string(At.V));
  // The checks follow those for contract details, but the entry is read from the separate bond
  // collection.
  const TDetailsMessage Built = BondDetails(At.Sv, At.V, Overrides);
  TReferenceReplay R(At.Sv, false);
  // The trailing message is the contract details end here too; it serves only to show that the
  // bond message was read to exactly its last field.
  ASSERT_EQ(R.Feed(With(Built.Message, DetailsEnd)), (TLines{"BondSpecDetails 0", DetailsEndLine}));
  ASSERT_EQ(R.Socket.BondSpecs().Count(), 1);
  ExpectItem(BondDetailsLayout(), Built, R.Socket.BondSpecs().Items(0));
}

// Bonds have fewer gates, and their highest message version is 6. Server version 188, where the
// zone and the hours appear, is tested from both sides.
TEST(DecodeReferenceBondDetails, FieldsAtEveryVersionGate) {
  std::vector<TVersions> Cases = {{100, 6}, {199, 0}};
  for (const int32_t Gate : {110, 121, 126, 164, 188}) {
    Cases.push_back({Gate - 1, 6});
    Cases.push_back({Gate, 6});
  }
  for (int32_t V = 1; V < 6; ++V) Cases.push_back({163, V});
  for (const TVersions& At : Cases) ExpectBondDetails(At);
}

// At 187 the zone can only come from the maturity text. At 188 the field of its own supplies
// America/Chicago even though the maturity holds neither a time nor a zone.
TEST(DecodeReferenceBondDetails, MaturitySplitsAndTheTimeZoneFieldReplacesItsZone) {
  ExpectBondDetails(
      {187, 0},
      {{"maturity",
        "20300515 16:00 US/Eastern",
        {{"Maturity", "20300515"}, {"LastTradeTime", "16:00"}, {"TimeZoneID", "US/Eastern"}}}});
  ExpectBondDetails(
      {188, 0},
      {{"maturity",
        "20300515",
        {{"Maturity", "20300515"}, {"LastTradeTime", ""}, {"TimeZoneID", "America/Chicago"}}}});
}

// The second message must be reported again with the same index, without adding an entry.
TEST(DecodeReferenceBondDetails, SameBondTwiceReplacesItsEntry) {
  TReferenceReplay R(199, true);
  const TMessage Bond = BondDetails(199, 0).Message;
  EXPECT_EQ(R.Feed(Bond), (TLines{"BondSpecDetails 0"}));
  EXPECT_EQ(R.Feed(Bond), (TLines{"BondSpecDetails 0"}));
  EXPECT_EQ(R.Socket.BondSpecs().Count(), 1);
}

// ---------------------------------------------------------------- every message

// One complete message of each kind, what it reports, and what it reports
// when its frame lacks the last field.
struct TWhole {
  const char* Name;
  int32_t Sv;
  TMessage Message;
  TLines Lines;
  // The usual result when the last field is missing is one error and no entries. Symbol samples
  // override it, because their complete entries are still reported.
  TLines ShortFramedLines = {"Error -1 950"};
};

// The messages are run whole, one field short and split at every byte, so a new message kind needs
// only one entry here. For lists other than symbol samples, the short case expects the error
// alone: a first tier or rule that is complete must not be reported if a later one is broken.
std::vector<TWhole> WholeMessages() {
  // Some expectations show a conversion. Below server version 120 the depth flag 1 becomes Deep2
  // and 0 becomes Deep, with no listing exchange and group 0. The derivative type " OPT " loses
  // its blanks. Strikes stay text, so 185.50 keeps its last zero.
  return {
      {"contract details", 199, ContractDetails(199, 0).Message, {"InstrumentSpecDetails 0"}},
      {"contract details v8", 163, ContractDetails(163, 8).Message, {"InstrumentSpecDetails 0"}},
      {"bond details", 199, BondDetails(199, 0).Message, {"BondSpecDetails 0"}},
      {"bond details v6", 163, BondDetails(163, 6).Message, {"BondSpecDetails 0"}},
      {"contract details end", 176, {"52", "1", "7"}, {"InstrumentSpecDetailsReady 7"}},
      {"delta-neutral validation",
       176,
       {"56", "1", "9", "1234", "0.5", "101.25"},
       {"DeltaNeutralValidation 9 1234 0.5 101.25"}},
      {"option parameters",
       176,
       {"75", "5", "CBOE", "265598", "AAPL", "100", "2", "20240621", "20240628", "3", "180",
        "185.50", "190"},
       {"OptionParameter 5 CBOE 265598 AAPL 100 [20240621;20240628;] [180;185.50;190;]"}},
      {"option parameters without strikes",
       176,
       {"75", "5", "CBOE", "265598", "AAPL", "100", "2", "20240621", "20240628", "0"},
       {"OptionParameter 5 CBOE 265598 AAPL 100 [20240621;20240628;] []"}},
      {"option parameters end", 176, {"76", "5"}, {"OptionParameterEnd 5"}},
      {"soft dollar tiers",
       176,
       {"77", "6", "2", "n1", "v1", "Tier one", "n2", "v2", "Tier two"},
       {"SoftDollarTier 6 1/2 n1 v1 Tier one", "SoftDollarTier 6 2/2 n2 v2 Tier two"}},
      {"symbol samples below 176",
       175,
       {"79", "4", "2", "265598", "AAPL", "STK", "NASDAQ", "USD", "2", " OPT ", "WAR", "8314",
        "IBM", "STK", "NYSE", "USD", "0"},
       {"SymbolSample 4 1/2 265598 AAPL stStock NASDAQ USD 2 [OPT WAR ] [] []",
        "SymbolSample 4 2/2 8314 IBM stStock NYSE USD 0 [] [] []"},
       {"SymbolSample 4 1/2 265598 AAPL stStock NASDAQ USD 2 [OPT WAR ] [] []"}},
      {"symbol samples from 176",
       176,
       {"79",        "4",   "2",    "265598", "AAPL", "STK",  "NASDAQ", "USD", "1",        "OPT",
        "Apple Inc", "US1", "8314", "IBM",    "STK",  "NYSE", "USD",    "0",   "IBM Corp", "US2"},
       {"SymbolSample 4 1/2 265598 AAPL stStock NASDAQ USD 1 [OPT ] [Apple Inc] [US1]",
        "SymbolSample 4 2/2 8314 IBM stStock NYSE USD 0 [] [IBM Corp] [US2]"},
       // Framed, an entry that ends early ends the message; the complete
       // entries are reported.
       {"SymbolSample 4 1/2 265598 AAPL stStock NASDAQ USD 1 [OPT ] [Apple Inc] [US1]"}},
      {"depth exchanges below 120",
       119,
       {"80", "2", "ISLAND", "STK", "1", "CBOE", "OPT", "0"},
       {"DepthExchange 1/2 ISLAND stStock [] Deep2 0",
        "DepthExchange 2/2 CBOE stOption [] Deep 0"}},
      {"depth exchanges from 120",
       120,
       {"80", "2", "ISLAND", "STK", "NASDAQ", "Deep2", "7", "CBOE", "OPT", "", "Deep", "0"},
       {"DepthExchange 1/2 ISLAND stStock [NASDAQ] Deep2 7",
        "DepthExchange 2/2 CBOE stOption [] Deep 0"}},
      {"smart components",
       176,
       {"82", "3", "2", "1", "NYSE", "N", "4", "ARCA", "P"},
       {"SmartComponent 3 1/2 1 NYSE N", "SmartComponent 3 2/2 4 ARCA P"}},
      {"market rule",
       176,
       {"93", "26", "2", "0", "0.01", "1", "0.05"},
       {"MarketRule 26 1/2 0 0.01", "MarketRule 26 2/2 1 0.050000000000000003"}},
  };
}

TEST(DecodeReferenceEveryMessage, FramedWholeAndFollowedByTheNext) {
  for (const TWhole& Case : WholeMessages()) {
    // A fresh recorder for each case sets the right server version and makes the stored index
    // start at 0, as the expected lines assume.
    TReferenceReplay R(Case.Sv, true);
    EXPECT_EQ(R.Feed(Frame(Case.Message) + Frame(DetailsEnd)), With(Case.Lines, {DetailsEndLine}))
        << Case.Name;
  }
}

TEST(DecodeReferenceEveryMessage, FramedOneFieldShortIsSkipped) {
  for (const TWhole& Case : WholeMessages()) {
    TMessage Short = Case.Message;
    // Dropping the last field before framing gives a frame that is whole in itself but holds too
    // few fields. The decoder must stop at the end of the frame and not borrow from the end
    // message.
    Short.pop_back();
    TReferenceReplay R(Case.Sv, true);
    EXPECT_EQ(R.Feed(Frame(Short) + Frame(DetailsEnd)),
              With(Case.ShortFramedLines, {DetailsEndLine}))
        << Case.Name;
    // A details message that fails on its very last field must leave no half-filled entry behind.
    EXPECT_EQ(R.Socket.InstrumentSpecs().Count(), 0) << Case.Name;
    EXPECT_EQ(R.Socket.BondSpecs().Count(), 0) << Case.Name;
  }
}

// Without length prefixes a message waits for its fields wherever the bytes
// are split, and acts once when they are all there.
TEST(DecodeReferenceEveryMessage, UnframedSplitAnywhereActsOnce) {
  for (const TWhole& Case : WholeMessages()) {
    // Both messages are joined without prefixes, so the split also falls inside the end message
    // and exactly between the two.
    const std::string Stream = Fields(Case.Message) + Fields(DetailsEnd);
    const TLines Expected = With(Case.Lines, {DetailsEndLine});
    // Both ends are included: split 0 makes the first input empty, and a split at the full size
    // makes the second one empty.
    for (size_t Split = 0; Split <= Stream.size(); ++Split) {
      TReferenceReplay R(Case.Sv, false);
      // Feed clears its list on every call, so the lines of both parts have to be joined before
      // they are compared. A message acted on twice would show up as a repeated line.
      TLines All = R.Feed(Stream.substr(0, Split));
      const TLines Rest = R.Feed(Stream.substr(Split));
      All.insert(All.end(), Rest.begin(), Rest.end());
      // ASSERT stops at the first bad split; otherwise one fault could be reported once for nearly
      // every byte of the stream.
      ASSERT_EQ(All, Expected) << Case.Name << ", split at " << Split;
    }
  }
}

// ---------------------------------------------------------------- counts

TEST(DecodeReferenceLists, CountZeroOrNegativeReportsNothing) {
  struct TCase {
    const char* Name;
    int32_t Sv;
    TMessage Head;  // the fields before the count
  };
  const TCase Cases[] = {
      {"soft dollar tiers", 176, {"77", "6"}}, {"symbol samples", 176, {"79", "4"}},
      {"depth exchanges", 176, {"80"}},        {"smart components", 176, {"82", "3"}},
      {"market rule", 176, {"93", "26"}},
  };
  for (const TCase& Case : Cases) {
    // A negative count is treated like zero, not as malformed, down to the smallest int32_t. The
    // fields before it are consumed, and no error line is expected.
    for (const char* Count : {"0", "-1", "-2147483648"}) {
      // Unframed, the end message follows directly after the count, so a decoder that looked for
      // even one entry would swallow it.
      for (const bool Prefixed : {true, false}) {
        TReferenceReplay R(Case.Sv, Prefixed);
        EXPECT_EQ(R.Feed(R.Encode(With(Case.Head, {Count})) + R.Encode(DetailsEnd)),
                  TLines{DetailsEndLine})
            << Case.Name << " " << Count << (Prefixed ? " framed" : " unframed");
      }
    }
  }
}

// A count far beyond the fields of its frame is malformed: nothing is
// reported, nothing is reserved, and the next frame is decoded.
TEST(DecodeReferenceLists, HugeCountInAShortFrameIsMalformed) {
  // The largest int32_t is a valid number in itself, so the message has to fail because its frame
  // runs out of fields, not because the count cannot be read.
  const std::string Huge = "2147483647";
  struct TCase {
    const char* Name;
    int32_t Sv;
    TMessage Message;
  };
  // One or more well-formed fields follow each huge count, so a decoder that reported entries as
  // it read them would add lines before the error. The strikes case sends 0 expirations to get to
  // the second count of that message.
  const TCase Cases[] = {
      {"soft dollar tiers", 176, {"77", "6", Huge, "n1", "v1", "Tier one"}},
      {"depth exchanges", 176, {"80", Huge, "ISLAND", "STK", "NASDAQ", "Deep2", "7"}},
      {"smart components", 176, {"82", "3", Huge, "1", "NYSE", "N"}},
      {"market rule", 176, {"93", "26", Huge, "0", "0.01"}},
      {"option expirations", 176, {"75", "5", "CBOE", "1", "AAPL", "100", Huge, "20240621"}},
      {"option strikes", 176, {"75", "5", "CBOE", "1", "AAPL", "100", "0", Huge, "180"}},
      {"contract security ids", 199, ContractDetails(199, 0, {{"secidcount", Huge, {}}}).Message},
  };
  for (const TCase& Case : Cases) {
    // Only the framed form is tested, since without a length prefix the socket would go on waiting
    // for the missing entries.
    TReferenceReplay R(Case.Sv, true);
    EXPECT_EQ(R.Feed(Frame(Case.Message) + Frame(DetailsEnd)),
              (TLines{"Error -1 950", DetailsEndLine}))
        << Case.Name;
  }
}

TEST(DecodeReferenceLists, MalformedNumberReportsNoEntry) {
  struct TCase {
    const char* Name;
    int32_t Sv;
    TMessage Message;
  };
  // In the market rule and SMART component cases the first entry is good and the second is not,
  // and still neither may be reported. The depth case sends 7.5 where a whole number is needed.
  const TCase Cases[] = {
      {"market rule edge", 176, {"93", "26", "2", "0", "0.01", "one", "0.05"}},
      {"smart component bit", 176, {"82", "3", "2", "1", "NYSE", "N", "x", "ARCA", "P"}},
      {"soft dollar count", 176, {"77", "6", "two", "n1", "v1", "d1"}},
      {"depth aggregate group", 120, {"80", "1", "ISLAND", "STK", "NASDAQ", "Deep2", "7.5"}},
      {"delta", 176, {"56", "1", "9", "1234", "half", "101.25"}},
      {"contract id", 199, ContractDetails(199, 0, {{"conid", "26x", {}}}).Message},
  };
  for (const TCase& Case : Cases) {
    // A malformed number is an error in both framings. Without prefixes it must not be mistaken
    // for a message that is merely incomplete and still waiting for bytes.
    for (const bool Prefixed : {true, false}) {
      TReferenceReplay R(Case.Sv, Prefixed);
      EXPECT_EQ(R.Feed(R.Encode(Case.Message)), TLines{"Error -1 950"})
          << Case.Name << (Prefixed ? " framed" : " unframed");
      // The contract id "26x" must not leave an entry with a partly read id; for the other cases
      // the collection is empty anyway.
      EXPECT_EQ(R.Socket.InstrumentSpecs().Count(), 0) << Case.Name;
    }
  }
}

// ---------------------------------------------------------------- symbol samples

const TMessage AppleSample = {"265598", "AAPL", "STK",       "NASDAQ", "USD",
                              "1",      "OPT",  "Apple Inc", "US1"};
// The line says 1/3 although only one entry arrives: the count is passed on as it was sent, not
// corrected to the number of complete entries.
const std::string AppleLine =
    "SymbolSample 4 1/3 265598 AAPL stStock NASDAQ USD 1 [OPT ] [Apple Inc] [US1]";

// Symbol samples differ from the other lists: a frame that ends inside an entry gives no error
// line. The entries before it are reported, the broken one is dropped and the next frame is
// decoded.
TEST(DecodeReferenceSymbolSamples, FramedEntriesThatEndEarlyEndTheMessage) {
  struct TCase {
    const char* Name;
    TMessage Tail;  // what follows the first, complete entry of three
  };
  // The tails stop at different places within an entry: before it, in its fixed fields, in its
  // derivative types, where 3 are counted and 1 is sent, and just before the issuer id.
  const TCase Cases[] = {
      {"nothing more", {}},
      {"part of the fixed fields", {"8314", "IBM", "STK", "NYSE"}},
      {"fewer derivative types than counted", {"8314", "IBM", "STK", "NYSE", "USD", "3", "OPT"}},
      {"no description", {"8314", "IBM", "STK", "NYSE", "USD", "0", "IBM Corp"}},
  };
  for (const TCase& Case : Cases) {
    TReferenceReplay R(176, true);
    const TMessage Message = With(With({"79", "4", "3"}, AppleSample), Case.Tail);
    EXPECT_EQ(R.Feed(Frame(Message) + Frame(DetailsEnd)), (TLines{AppleLine, DetailsEndLine}))
        << Case.Name;
  }
  // A count far beyond the frame ends the same way, without a long loop.
  TReferenceReplay R(176, true);
  // The loop has to stop when the frame has no more fields; running it to the count would take
  // over two billion passes.
  EXPECT_EQ(R.Feed(Frame(With({"79", "4", "2147483647"}, AppleSample)) + Frame(DetailsEnd)),
            (TLines{"SymbolSample 4 1/2147483647 265598 AAPL stStock NASDAQ USD 1 [OPT ] "
                    "[Apple Inc] [US1]",
                    DetailsEndLine}));
}

// Without length prefixes the missing entries are waited for: what follows
// is never read as the start of new messages.
TEST(DecodeReferenceSymbolSamples, UnframedMessageWaitsForItsEntries) {
  TReferenceReplay R(176, false);
  // The input ends exactly after a complete first entry, yet nothing is reported, because the
  // count promises a second one. Reporting here would repeat the entry once the rest arrived.
  EXPECT_TRUE(R.Feed(Fields(With({"79", "4", "2"}, AppleSample))).empty());
  // The second input starts in the middle of the list. Both entries are reported now, and the end
  // message after them shows that 8314 was not taken for a message id.
  EXPECT_EQ(R.Feed(Fields({"8314", "IBM", "STK", "NYSE", "USD", "0", "IBM Corp", "US2"}) +
                   Fields(DetailsEnd)),
            (TLines{"SymbolSample 4 1/2 265598 AAPL stStock NASDAQ USD 1 [OPT ] [Apple Inc] [US1]",
                    "SymbolSample 4 2/2 8314 IBM stStock NYSE USD 0 [] [IBM Corp] [US2]",
                    DetailsEndLine}));
}

}  // namespace
}  // namespace qor
