// Reference data requests: contract details, symbol search, option chain
// parameters, market rules, SMART components, depth exchanges and soft
// dollar tiers. Every answer comes from the simulator's instrument table,
// laid out for the negotiated server version exactly as a client reads it.
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fields.h"
#include "order_book.h"
#include "session.h"
#include "text.h"
#include "universe.h"

namespace qorsim {

namespace {

// Requests of this family.
constexpr int32_t ReqContractDetails = 9;
constexpr int32_t ReqOptionParameters = 78;
constexpr int32_t ReqSoftDollarTiers = 79;
constexpr int32_t ReqMatchingSymbols = 81;
constexpr int32_t ReqDepthExchanges = 82;
constexpr int32_t ReqSmartComponents = 83;
constexpr int32_t ReqMarketRule = 91;

// Answers.
constexpr int32_t MsgContractDetails = 10;
// A bond is answered with this message in place of MsgContractDetails; both kinds are closed by
// the same MsgContractDetailsEnd.
constexpr int32_t MsgBondDetails = 18;
constexpr int32_t MsgContractDetailsEnd = 52;
constexpr int32_t MsgOptionParameters = 75;
constexpr int32_t MsgOptionParametersEnd = 76;
constexpr int32_t MsgSoftDollarTiers = 77;
constexpr int32_t MsgSymbolSamples = 79;
constexpr int32_t MsgDepthExchanges = 80;
constexpr int32_t MsgSmartComponents = 82;
constexpr int32_t MsgMarketRule = 93;

// Message versions, below the server version that drops them: the highest
// each client reads in full.
constexpr int32_t ContractDetailsVersion = 8;
constexpr int32_t BondDetailsVersion = 6;
constexpr int32_t ContractDetailsEndVersion = 1;

// Error codes, as the workstation uses them.
constexpr int32_t ErrorValidating = 321;

// Server versions that change what the requests and answers carry.
constexpr int32_t SvContractDataId = 40;
constexpr int32_t SvSecurityId = 45;
constexpr int32_t SvTradingClass = 68;
// Versions 70 to 74 carry exchange and primary exchange in one joined field; from 75 on they are
// two fields, and below 70 the request is read without either.
constexpr int32_t SvJoinedExchange = 70;
constexpr int32_t SvPrimaryExchange = 75;
constexpr int32_t SvSizeMultiplierFirst = 110;
// The range is inclusive and stops one short of SvSizeRules, so a client gets either the single
// size multiplier (110 to 163) or the three size rules (164 and up), never both.
constexpr int32_t SvSizeMultiplierLast = 163;
constexpr int32_t SvDepthExchangeDetails = 120;
constexpr int32_t SvAggGroup = 121;
constexpr int32_t SvUnderlying = 122;
constexpr int32_t SvMarketRules = 126;
constexpr int32_t SvRealExpiration = 134;
constexpr int32_t SvDerivativeTypes = 152;
constexpr int32_t SvStockType = 163;
constexpr int32_t SvSizeRules = 164;  // also: no message version any more
// Gates two things: an extra field at the end of the contract details request, and the long name
// and issuer id of each symbol sample.
constexpr int32_t SvIssuerId = 176;
constexpr int32_t SvLastTradeDate = 182;
constexpr int32_t SvIneligibility = 186;
constexpr int32_t SvBondTradingHours = 188;

// ---------------------------------------------------------------- contracts

// The exchanges an instrument trades on, in the order it lists them.
std::vector<std::string> Venues(const TInstrument& I) {
  std::vector<std::string> Items;
  // The test is <= so that the item after the last comma is kept. "NYSE,ARCA" has size 9: the
  // first pass takes 0 to 4, the second 5 to 9, then Start is 10 and the loop ends. An empty list
  // still yields one empty item.
  for (size_t Start = 0; Start <= I.ValidExchanges.size();) {
    size_t End = I.ValidExchanges.find(',', Start);
    if (End == std::string::npos) End = I.ValidExchanges.size();
    Items.push_back(I.ValidExchanges.substr(Start, End - Start));
    Start = End + 1;
  }
  return Items;
}

// "SMART:NYSE", as clients of old servers join exchange and primary.
void SplitJoinedExchange(TContract& Q) {
  // For "SMART:NYSE" Colon is 5, so the primary becomes "NYSE" and the exchange is cut to "SMART".
  // The primary must be copied out before the resize, which drops it from the text. Without a
  // colon both fields stay as they were.
  const size_t Colon = Q.Exchange.find(':');
  if (Colon == std::string::npos) return;
  Q.PrimaryExchange = Q.Exchange.substr(Colon + 1);
  Q.Exchange.resize(Colon);
}

// The sec types of the instruments that have this one as underlying.
std::vector<std::string> DerivativeTypes(uint64_t Seed, const TInstrument& Underlying) {
  std::vector<std::string> Types;
  // Scans the whole instrument table and keeps each type once, in order of first appearance. An
  // UnderConId of 0 means no underlying, so the test for a nonzero ConId keeps an instrument with
  // id 0 from claiming all of those.
  for (const TInstrument& I : Universe(Seed))
    if (I.UnderConId == Underlying.ConId && Underlying.ConId != 0) {
      bool Seen = false;
      for (const auto& Type : Types) Seen = Seen || Type == I.SecType;
      if (!Seen) Types.push_back(I.SecType);
    }
  return Types;
}

// Puts commas between items only; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& Items) {
  std::string Text;
  for (const auto& Item : Items) {
    if (!Text.empty()) Text += ',';
    Text += Item;
  }
  return Text;
}

// The market rule of every valid exchange, in the same order.
std::string MarketRuleIds(const TInstrument& I) {
  // The parentheses pick the vector constructor that repeats one value: three venues and rule 26
  // give "26,26,26". Taking the count from Venues keeps this list the same length as the exchange
  // list the client pairs it with.
  return Joined(std::vector<std::string>(Venues(I).size(), std::to_string(I.MarketRule)));
}

bool Derivative(const TInstrument& I) { return I.UnderConId != 0; }

void WriteSecIds(TWriter& W, const TInstrument& I) {
  // The client reads as many tag and value pairs as this count announces, so it has to follow the
  // same two tests as the writes below. With an ISIN and no CUSIP it is 1.
  const int64_t Count = (I.Isin.empty() ? 0 : 1) + (I.Cusip.empty() ? 0 : 1);
  W.Int(Count);
  if (!I.Isin.empty()) W.Text("ISIN").Text(I.Isin);
  if (!I.Cusip.empty()) W.Text("CUSIP").Text(I.Cusip);
}

void WriteSizeRules(TWriter& W, const TInstrument& I) {
  // Stocks are suggested in steps of 100, everything else in steps of 1; the minimum and the
  // increment are 1 for all.
  const double Suggested = I.SecType == "STK" ? 100 : 1;
  W.Float(1).Float(1).Float(Suggested);  // minimum size, size increment, suggested increment
}

// The message has no field names, so a client finds each value by its position alone. A field
// added, dropped or moved, or a wrong version test, shifts everything after it; values that do not
// apply are therefore written empty instead of being left out.
void SendContractDetails(TSession& S, int32_t DataId, const TInstrument& I) {
  const int32_t Sv = S.ServerVersion();
  TWriter W;
  W.Int(MsgContractDetails);
  if (Sv < SvSizeRules) W.Int(ContractDetailsVersion);
  W.Int(DataId).Text(I.Symbol).Text(I.SecType).Text(I.LastTradeDate);
  if (Sv >= SvLastTradeDate) W.Text(I.LastTradeDate);
  W.Float(I.Strike)
      .Text(I.Right)
      .Text(I.Exchange)
      .Text(I.Currency)
      .Text(I.LocalSymbol)
      .Text(I.TradingClass)  // market name
      .Text(I.TradingClass)
      .Int(I.ConId)
      .Float(I.MinTick);
  if (Sv >= SvSizeMultiplierFirst && Sv <= SvSizeMultiplierLast) W.Int(1);
  W.Text(I.Multiplier).Text(I.OrderTypes).Text(I.ValidExchanges).Int(1);  // price magnifier
  W.Int(I.UnderConId);
  W.Text(I.LongName).Text(I.PrimaryExchange);
  W.Text(I.ContractMonth)
      .Text(I.Industry)
      .Text(I.Category)
      .Text(I.SubCategory)
      .Text(I.TimeZone)
      .Text(TradingHours(I, false))
      .Text(TradingHours(I, true));
  W.Empty().Float(0);  // economic value rule and multiplier
  WriteSecIds(W, I);
  if (Sv >= SvAggGroup) W.Int(I.AggGroup);
  if (Sv >= SvUnderlying) W.Text(I.UnderSymbol).Text(I.UnderSecType);
  if (Sv >= SvMarketRules) W.Text(MarketRuleIds(I));
  // Only an instrument with an underlying has a real expiration; others send an empty text to hold
  // the place.
  if (Sv >= SvRealExpiration) W.Text(Derivative(I) ? I.LastTradeDate : std::string());
  if (Sv >= SvDerivativeTypes) W.Text(Joined(DerivativeTypes(S.Options().Seed, I)));
  if (Sv == SvStockType) W.Text(I.SecType == "STK" ? "COMMON" : "");
  if (Sv >= SvSizeRules) WriteSizeRules(W, I);
  if (Sv >= SvIneligibility) W.Int(0);  // no ineligibility reasons
  S.Send(W);
}

// Shares the version tests and the helpers for ids, market rules and size rules with
// SendContractDetails, but the field order is its own, so a change to one layout does not carry
// over to the other.
void SendBondDetails(TSession& S, int32_t DataId, const TInstrument& I) {
  const int32_t Sv = S.ServerVersion();
  TWriter W;
  W.Int(MsgBondDetails);
  if (Sv < SvSizeRules) W.Int(BondDetailsVersion);
  W.Int(DataId)
      .Text(I.Symbol)
      .Text(I.SecType)
      .Text(I.Cusip)
      .Float(I.Coupon)
      .Text(I.LastTradeDate)  // maturity
      .Text(I.IssueDate)
      .Text(I.Ratings)
      .Text(I.BondType)
      .Text(I.CouponType)
      .Bool(false)  // convertible
      .Bool(I.Callable)
      .Bool(false)  // putable
      .Text(I.DescAppend)
      .Text(I.Exchange)
      .Text(I.Currency)
      .Text(I.Symbol)  // market name
      .Text(I.TradingClass)
      .Int(I.ConId)
      .Float(I.MinTick);
  if (Sv >= SvSizeMultiplierFirst && Sv <= SvSizeMultiplierLast) W.Int(1);
  W.Text(I.OrderTypes)
      .Text(I.ValidExchanges)
      .Text(I.NextOptionDate)
      .Text(I.NextOptionType)
      .Bool(false)  // next option partial
      .Empty();     // notes
  W.Text(I.LongName);
  // Bonds gained time zone and hours only at this version, whereas SendContractDetails writes them
  // for every version.
  if (Sv >= SvBondTradingHours)
    W.Text(I.TimeZone).Text(TradingHours(I, false)).Text(TradingHours(I, true));
  W.Empty().Float(0);  // economic value rule and multiplier
  WriteSecIds(W, I);
  if (Sv >= SvAggGroup) W.Int(I.AggGroup);
  if (Sv >= SvMarketRules) W.Text(MarketRuleIds(I));
  if (Sv >= SvSizeRules) WriteSizeRules(W, I);
  S.Send(W);
}

void ServeContractDetails(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  F.Int();  // version
  const int32_t DataId = Sv >= SvContractDataId ? F.Int32() : -1;
  // Taken right after the id is read: if the id itself could not be read, the refusal goes out
  // under -1 instead of under a meaningless number. The other handlers that read their id
  // themselves do the same.
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  TContract Q;
  Q.ConId = F.Int();
  Q.Symbol = F.Text();
  Q.SecType = F.Text();
  Q.Expiry = F.Text();
  Q.Strike = F.Float();
  Q.Right = F.Text();
  Q.Multiplier = F.Text();
  // The fields are read in the order this version's client wrote them, so each branch must consume
  // exactly as many as were sent, or Currency and all that follows would be read from the wrong
  // place.
  if (Sv >= SvPrimaryExchange) {
    Q.Exchange = F.Text();
    Q.PrimaryExchange = F.Text();
  } else if (Sv >= SvJoinedExchange) {
    Q.Exchange = F.Text();
    SplitJoinedExchange(Q);
  }
  Q.Currency = F.Text();
  Q.LocalSymbol = F.Text();
  if (Sv >= SvTradingClass) Q.TradingClass = F.Text();
  F.Bool();  // include expired: nothing here has expired
  if (Sv >= SvSecurityId) {
    Q.SecIdType = F.Text();
    Q.SecId = F.Text();
  }
  if (Sv >= SvIssuerId) F.Text();  // issuer id
  if (Refused(S, F, "contract details request", ErrorId)) return;

  const std::vector<const TInstrument*> Found = FindInstruments(S.Options().Seed, Q);
  // No match is answered by the error alone, without an end message.
  if (Found.empty()) {
    S.SendError(DataId, ErrorNoSecurityDefinition, NoSecurityDefinition);
    return;
  }
  // A loose query may match several instruments; each gets its own message, and the end message
  // after the loop tells the client that the list is complete.
  for (const TInstrument* I : Found) {
    if (I->SecType == "BOND")
      SendBondDetails(S, DataId, *I);
    else
      SendContractDetails(S, DataId, *I);
  }
  S.Send(TWriter().Int(MsgContractDetailsEnd).Int(ContractDetailsEndVersion).Int(DataId));
}

// ---------------------------------------------------------------- search

// Instruments that are not derivatives whose symbol or name starts with the
// pattern, each with the kinds of derivatives listed on it.
void ServeMatchingSymbols(TSession& S, TRequest& Request) {
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const std::string Pattern = F.Text();
  if (Refused(S, F, "matching symbols request", ErrorId)) return;
  std::vector<const TInstrument*> Found;
  // Found keeps pointers into the table after this loop, so Universe must return storage that
  // outlives the call, not a temporary.
  for (const TInstrument& I : Universe(S.Options().Seed))
    if (!Derivative(I) &&
        (StartsWithText(I.Symbol, Pattern) || StartsWithText(I.LongName, Pattern)))
      Found.push_back(&I);
  TWriter W;
  // The count goes ahead of the entries, which is why the matches are collected first. No match is
  // a normal answer with count 0, not an error.
  W.Int(MsgSymbolSamples).Int(DataId).Int(static_cast<int64_t>(Found.size()));
  for (const TInstrument* I : Found) {
    const std::vector<std::string> Types = DerivativeTypes(S.Options().Seed, *I);
    // The exchange stands in where an instrument has no primary exchange.
    W.Int(I->ConId)
        .Text(I->Symbol)
        .Text(I->SecType)
        .Text(I->PrimaryExchange.empty() ? I->Exchange : I->PrimaryExchange)
        .Text(I->Currency)
        .Int(static_cast<int64_t>(Types.size()));
    for (const auto& Type : Types) W.Text(Type);
    if (S.ServerVersion() >= SvIssuerId) W.Text(I->LongName).Text(I->IssuerId);
  }
  S.Send(W);
}

// One message per exchange of the chain: its expiries and strikes.
void ServeOptionParameters(TSession& S, TRequest& Request) {
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const std::string Symbol = F.Text();
  const std::string Exchange = F.Text();  // futures options only
  const std::string UnderSecType = F.Text();
  const int64_t UnderConId = F.Int();
  if (Refused(S, F, "option parameters request", ErrorId)) return;
  // An underlying not known is refused; a known one without options has an
  // empty chain.
  TContract Underlying;
  Underlying.ConId = UnderConId;
  Underlying.Symbol = Symbol;
  Underlying.SecType = UnderSecType;
  // The options are then matched by the id of the instrument found here, not by the id in the
  // request. On null the handler stops without an end message.
  const TInstrument* Under = KnownInstrument(S, Underlying, DataId);
  if (!Under) return;

  std::vector<const TInstrument*> Chain;
  for (const TInstrument& I : Universe(S.Options().Seed))
    if ((I.SecType == "OPT" || I.SecType == "FOP") && I.UnderConId == Under->ConId)
      Chain.push_back(&I);
  if (!Chain.empty()) {
    // Venues, trading class and multiplier are taken from the first option and stand for the whole
    // chain, so the options on one underlying are expected to agree on them.
    const TInstrument& First = *Chain.front();
    // The sets drop duplicates and sort, expiries as text and strikes by value. They are gathered
    // over the whole chain and do not say which pairs exist: a March option at 100 and a June
    // option at 110 give two expiries and two strikes.
    std::set<std::string> Expiries;
    std::set<double> Strikes;
    for (const TInstrument* I : Chain) {
      Expiries.insert(I->LastTradeDate);
      Strikes.insert(I->Strike);
    }
    for (const auto& Venue : Venues(First)) {
      // An empty exchange keeps every venue. One that matches no venue leaves the client with just
      // the end message, as an empty chain does.
      if (!Exchange.empty() && !SameText(Exchange, Venue)) continue;
      TWriter W;
      W.Int(MsgOptionParameters)
          .Int(DataId)
          .Text(Venue)
          .Int(First.UnderConId)
          .Text(First.TradingClass)
          .Text(First.Multiplier)
          .Int(static_cast<int64_t>(Expiries.size()));
      for (const auto& Expiry : Expiries) W.Text(Expiry);
      W.Int(static_cast<int64_t>(Strikes.size()));
      for (const double Strike : Strikes) W.Float(Strike);
      S.Send(W);
    }
  }
  S.Send(TWriter().Int(MsgOptionParametersEnd).Int(DataId));
}

// ---------------------------------------------------------------- lists

struct TDepthExchange {
  const char* Exchange;
  const char* SecType;
  const char* Listing;
  const char* ServiceDataType;  // "Deep2" for books of market makers
  int32_t AggGroup;
};

// The count sent is taken from the table with std::size, so a new row needs no other change.
constexpr TDepthExchange DepthExchanges[] = {
    {"NYSE", "STK", "NYSE", "Deep", 1},      {"ARCA", "STK", "NYSE", "Deep2", 1},
    {"ISLAND", "STK", "NASDAQ", "Deep2", 1}, {"BATS", "STK", "BATS", "Deep2", 1},
    {"IEX", "STK", "IEX", "Deep", 1},        {"IBIS", "STK", "IBIS", "Deep", 4},
    {"CME", "FUT", "CME", "Deep2", 2},       {"CBOE", "OPT", "CBOE", "Deep", 2},
};

void ServeDepthExchanges(TSession& S, TRequest& Request) {
  TFields F(Request);
  if (Refused(S, F, "depth exchanges request", -1)) return;
  TWriter W;
  W.Int(MsgDepthExchanges).Int(static_cast<int64_t>(std::size(DepthExchanges)));
  for (const TDepthExchange& E : DepthExchanges) {
    W.Text(E.Exchange).Text(E.SecType);
    // Older clients expect one flag where newer ones read three fields. The flag compares through
    // string_view because == on two char pointers would compare addresses, not text.
    if (S.ServerVersion() >= SvDepthExchangeDetails)
      W.Text(E.Listing).Text(E.ServiceDataType).Int(E.AggGroup);
    else
      W.Bool(std::string_view(E.ServiceDataType) == "Deep2");
  }
  S.Send(W);
}

struct TSmartComponent {
  int32_t Bit;
  const char* Exchange;
  const char* Letter;
};

// Lists every venue that smart-routed fills can print on in serve_orders.cpp, plus AMEX. A venue
// added there needs a row here for clients to be able to look it up.
constexpr TSmartComponent SmartComponents[] = {
    {0, "NYSE", "N"}, {1, "ARCA", "P"}, {2, "ISLAND", "Q"}, {3, "BATS", "Z"},
    {4, "IEX", "V"},  {5, "EDGX", "K"}, {6, "AMEX", "A"},
};

void ServeSmartComponents(TSession& S, TRequest& Request) {
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  F.Text();  // the BBO exchange: every one maps to the same venues here
  if (Refused(S, F, "smart components request", ErrorId)) return;
  TWriter W;
  W.Int(MsgSmartComponents).Int(DataId).Int(static_cast<int64_t>(std::size(SmartComponents)));
  for (const TSmartComponent& C : SmartComponents) W.Int(C.Bit).Text(C.Exchange).Text(C.Letter);
  S.Send(W);
}

void ServeMarketRule(TSession& S, TRequest& Request) {
  int32_t RuleId = 0;
  if (!ReadRequestId(S, Request, "market rule request", TIdLayout::IdOnly, RuleId)) return;
  // Null means that no rule has this number. The error then goes out under the rule number, as the
  // request carries no other id.
  const std::vector<TIncrement>* Rule = MarketRule(RuleId);
  if (!Rule) {
    S.SendError(
        RuleId, ErrorValidating,
        "Error validating request: market rule " + std::to_string(RuleId) + " is not known");
    return;
  }
  TWriter W;
  W.Int(MsgMarketRule).Int(RuleId).Int(static_cast<int64_t>(Rule->size()));
  // Each step is a pair: the price from which it applies and the price increment from there on.
  for (const TIncrement& Step : *Rule) W.Float(Step.LowEdge).Float(Step.Increment);
  S.Send(W);
}

struct TSoftDollarTier {
  const char* Name;
  const char* Value;
  const char* DisplayName;
};

// Both tiers have the same name, so only name and value together tell them apart.
constexpr TSoftDollarTier SoftDollarTiers[] = {
    {"RESEARCH", "0.5", "Research 0.5 cents a share"},
    {"RESEARCH", "1.0", "Research 1 cent a share"},
};

void ServeSoftDollarTiers(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  if (!ReadRequestId(S, Request, "soft dollar tiers request", TIdLayout::IdOnly, DataId)) return;
  TWriter W;
  W.Int(MsgSoftDollarTiers).Int(DataId).Int(static_cast<int64_t>(std::size(SoftDollarTiers)));
  for (const TSoftDollarTier& T : SoftDollarTiers) W.Text(T.Name).Text(T.Value).Text(T.DisplayName);
  S.Send(W);
}

}  // namespace

// Unlike the order requests, these handlers are entered as they are, without WatchingFirst: they
// read the instrument table and fixed lists and do not touch the client's order book.
void RegisterReferenceRequests(TRequestTable& Table) {
  Table[ReqContractDetails] = ServeContractDetails;
  Table[ReqMatchingSymbols] = ServeMatchingSymbols;
  Table[ReqOptionParameters] = ServeOptionParameters;
  Table[ReqDepthExchanges] = ServeDepthExchanges;
  Table[ReqSmartComponents] = ServeSmartComponents;
  Table[ReqMarketRule] = ServeMarketRule;
  Table[ReqSoftDollarTiers] = ServeSoftDollarTiers;
}

}  // namespace qorsim
