// Account requests: account and portfolio updates, profit and loss, the
// financial advisor configuration and the user info. The figures follow the
// client id's order book: cash moves with every fill, and positions are
// valued at the connection's walk of their symbol.
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fields.h"
#include "order_book.h"
#include "session.h"
#include "text.h"
#include "universe.h"

namespace qorsim {

namespace {

// Requests of this family.
constexpr int32_t ReqAccountUpdates = 6;
constexpr int32_t ReqFa = 18;
constexpr int32_t ReqReplaceFa = 19;
constexpr int32_t ReqPnl = 92;
constexpr int32_t ReqCancelPnl = 93;
constexpr int32_t ReqPnlSingle = 94;
constexpr int32_t ReqCancelPnlSingle = 95;
constexpr int32_t ReqUserInfo = 104;

// Answers.
constexpr int32_t MsgAccountValue = 6;
constexpr int32_t MsgPortfolio = 7;
constexpr int32_t MsgAccountTime = 8;
constexpr int32_t MsgFaDetail = 16;
constexpr int32_t MsgAccountEnd = 54;
constexpr int32_t MsgPnl = 94;
constexpr int32_t MsgPnlSingle = 95;
constexpr int32_t MsgReplaceFaEnd = 103;
constexpr int32_t MsgUserInfo = 107;

// Message versions: the highest each client reads in full. Portfolio
// version 8 carries the trading class and no primary exchange tail.
constexpr int32_t AccountValueVersion = 2;
constexpr int32_t PortfolioVersion = 8;
constexpr int32_t AccountTimeVersion = 1;
constexpr int32_t FaDetailVersion = 1;
constexpr int32_t AccountEndVersion = 1;

// Error codes, as the workstation uses them.
constexpr int32_t ErrorValidating = 321;
constexpr int32_t ErrorFaProfile = 585;

// Server versions that change what the requests and answers carry.
constexpr int32_t SvPnlUnrealized = 129;
constexpr int32_t SvPnlRealized = 135;
constexpr int32_t SvReplaceFaId = 157;
constexpr int32_t SvFaProfileGone = 177;

// Paces of the streams, in update steps of a quarter second at speed 1.
constexpr int AccountRefreshSteps = 12;
constexpr int PnlSteps = 8;

// Financial advisor configuration kinds.
constexpr int32_t FaGroups = 1;
constexpr int32_t FaProfiles = 2;
constexpr int32_t FaAliases = 3;

const std::string BaseCurrency = "USD";
// What the white-branding field of the user info carries.
const std::string WhiteBrandingId = "QORSIM";

// Base currency per unit of a currency; others count as the base.
double RateOf(const std::string& Currency) { return Currency == "EUR" ? 1.08 : 1.0; }

std::vector<std::string> ManagedAccounts(const TSession& S) {
  std::vector<std::string> Accounts;
  const std::string& List = S.Options().Accounts;
  for (size_t Start = 0; Start <= List.size();) {
    size_t End = List.find(',', Start);
    if (End == std::string::npos) End = List.size();
    if (End > Start) Accounts.push_back(List.substr(Start, End - Start));
    Start = End + 1;
  }
  return Accounts;
}

// The account a request names, or the default one for an empty name; empty
// (after an error sent under Id) when it is not managed here.
std::string AccountOf(TSession& S, std::string Account, int32_t Id) {
  if (Account.empty()) return DefaultAccount(S);
  for (const auto& Managed : ManagedAccounts(S))
    if (Managed == Account) return Account;
  S.SendError(Id, ErrorValidating,
              "Error validating request: account " + Account + " is not managed here");
  return {};
}

// ---------------------------------------------------------------- figures

// One position as the portfolio shows it.
struct THolding {
  std::string Key;
  TTerms Terms;  // of the last fill's order: the position's contract
  double Quantity = 0;
  double AverageCost = 0;  // per unit
  double MarketPrice = 0;
  double MarketValue = 0;
  double Unrealized = 0;
  double Realized = 0;
};

struct TFigures {
  std::map<std::string, double> Cash;  // by currency
  std::vector<THolding> Holdings;      // in the order they were opened
  // In the base currency.
  double TotalCash = 0;
  double MarketValue = 0;
  double Gross = 0;
  double Unrealized = 0;
  double Realized = 0;
  double NetLiquidation = 0;
};

// A position's contract as the portfolio shows it: a contract the
// simulator knows gets its own listing, and the fields an order naming it
// by id alone left out. The multiplier stays the order's, which the fills
// and the valuation use.
TTerms Described(uint64_t Seed, TTerms T) {
  const TInstrument* I = InstrumentById(Seed, ContractIdOf(T));
  if (!I) return T;
  const auto Fill = [](std::string& Field, const std::string& Known) {
    if (Field.empty()) Field = Known;
  };
  Fill(T.Symbol, I->Symbol);
  Fill(T.SecType, I->SecType);
  Fill(T.Expiry, I->LastTradeDate);
  Fill(T.Right, ClientRight(I->Right));
  Fill(T.Currency, I->Currency);
  if (T.Strike == 0) T.Strike = I->Strike;
  T.PrimaryExchange = I->PrimaryExchange;
  T.LocalSymbol = I->LocalSymbol;
  T.TradingClass = I->TradingClass;
  return T;
}

// Replays the account's fills: the cash they moved, the profit they
// realised, and the positions they left, valued at the walk now.
TFigures FiguresOf(TSession& S, const std::string& Account) {
  const auto& Book = S.ClientState<TOrderBook>();
  TFigures Fig;
  Fig.Cash[BaseCurrency] = AccountEquity;
  Fig.Cash["EUR"] = 0;
  std::map<std::string, size_t> Index;
  for (const TFill& X : Book.Fills) {
    const auto Order = Book.Orders.find(X.OrderId);
    if (Order == Book.Orders.end() || Order->second.Terms.Account != Account) continue;
    const TTerms& T = Order->second.Terms;
    const double Signed = Buying(T) ? X.Shares : -X.Shares;
    Fig.Cash[CurrencyOf(T)] -= Signed * X.Price * MultiplierOf(T) + X.Commission;
    const std::string Key = PositionKey(T, Account);
    const auto [At, Opened] = Index.emplace(Key, Fig.Holdings.size());
    if (Opened) Fig.Holdings.emplace_back().Key = Key;
    THolding& H = Fig.Holdings[At->second];
    H.Terms = T;
    if (X.Realized < UnsetFrom) H.Realized += X.Realized;
  }
  for (THolding& H : Fig.Holdings) {
    const auto Position = Book.Positions.find(H.Key);
    if (Position != Book.Positions.end()) {
      H.Quantity = Position->second.Quantity;
      H.AverageCost = Position->second.AverageCost;
    }
    const double Multiplier = MultiplierOf(H.Terms);
    H.MarketPrice = Cents(S.Market().Quote(H.Terms.Symbol).Last);
    H.MarketValue = Cents(H.Quantity * H.MarketPrice * Multiplier);
    H.Unrealized = Cents((H.MarketPrice - H.AverageCost) * H.Quantity * Multiplier);
    const double Rate = RateOf(CurrencyOf(H.Terms));
    Fig.MarketValue += H.MarketValue * Rate;
    Fig.Gross += std::fabs(H.MarketValue) * Rate;
    Fig.Unrealized += H.Unrealized * Rate;
    Fig.Realized += H.Realized * Rate;
  }
  for (const auto& [Currency, Amount] : Fig.Cash) Fig.TotalCash += Amount * RateOf(Currency);
  Fig.NetLiquidation = Fig.TotalCash + Fig.MarketValue;
  return Fig;
}

struct TAccountValue {
  std::string Key;
  std::string Value;
  std::string Currency;
};

std::vector<TAccountValue> AccountValues(const TFigures& Fig, const std::string& Account) {
  const double InitMargin = InitialMarginRate * Fig.Gross;
  const double MaintMargin = MaintenanceMarginRate * Fig.Gross;
  const double Available = Fig.NetLiquidation - InitMargin;
  std::vector<TAccountValue> Values = {
      {"AccountCode", Account, ""},
      {"AccountType", "INDIVIDUAL", ""},
      {"NetLiquidation", Fixed2(Fig.NetLiquidation), BaseCurrency},
      {"TotalCashValue", Fixed2(Fig.TotalCash), BaseCurrency},
  };
  for (const auto& [Currency, Amount] : Fig.Cash) {
    Values.push_back({"CashBalance", Fixed2(Amount), Currency});
    Values.push_back({"ExchangeRate", Fixed2(RateOf(Currency)), Currency});
  }
  const std::vector<TAccountValue> Rest = {
      {"GrossPositionValue", Fixed2(Fig.Gross), BaseCurrency},
      {"InitMarginReq", Fixed2(InitMargin), BaseCurrency},
      {"MaintMarginReq", Fixed2(MaintMargin), BaseCurrency},
      {"AvailableFunds", Fixed2(Available), BaseCurrency},
      {"ExcessLiquidity", Fixed2(Fig.NetLiquidation - MaintMargin), BaseCurrency},
      // Intraday margin lets a cash account buy four times its free funds.
      {"BuyingPower", Fixed2(4 * Available), BaseCurrency},
      {"UnrealizedPnL", Fixed2(Fig.Unrealized), BaseCurrency},
      {"RealizedPnL", Fixed2(Fig.Realized), BaseCurrency},
  };
  Values.insert(Values.end(), Rest.begin(), Rest.end());
  return Values;
}

TWriter PortfolioUpdate(uint64_t Seed, const THolding& H, const std::string& Account) {
  const TTerms T = Described(Seed, H.Terms);
  TWriter W;
  W.Int(MsgPortfolio)
      .Int(PortfolioVersion)
      .Int(ContractIdOf(T))
      .Text(T.Symbol)
      .Text(T.SecType)
      .Text(T.Expiry)
      .Float(T.Strike)
      .Text(T.Right)
      .Text(T.Multiplier)
      .Text(T.PrimaryExchange)
      .Text(CurrencyOf(T))
      .Text(T.LocalSymbol)
      .Text(T.TradingClass)
      .Float(H.Quantity)
      .Float(H.MarketPrice)
      .Float(H.MarketValue)
      // Per contract, as the workstation reports it.
      .Float(H.AverageCost * MultiplierOf(T))
      .Float(H.Unrealized)
      .Float(H.Realized)
      .Text(Account);
  return W;
}

// ---------------------------------------------------------------- updates

// The subscription of this connection (one account at a time) and what it
// sent last, so that refreshes send only what changed.
struct TAccountUpdates {
  std::string Account;                              // empty: not subscribed
  std::map<std::string, std::string> SentValues;    // key and currency -> value
  std::map<std::string, std::string> SentHoldings;  // position key -> message
  int Steps = 0;
};

// Sends the values and positions that differ from what was sent; true when
// anything was.
bool SendChanges(TSession& S, TAccountUpdates& Sub) {
  const TFigures Fig = FiguresOf(S, Sub.Account);
  bool Sent = false;
  for (const TAccountValue& V : AccountValues(Fig, Sub.Account)) {
    const auto [Was, First] = Sub.SentValues.emplace(V.Key + " " + V.Currency, V.Value);
    if (!First && Was->second == V.Value) continue;
    Was->second = V.Value;
    S.Send(TWriter()
               .Int(MsgAccountValue)
               .Int(AccountValueVersion)
               .Text(V.Key)
               .Text(V.Value)
               .Text(V.Currency)
               .Text(Sub.Account));
    Sent = true;
  }
  for (const THolding& H : Fig.Holdings) {
    const TWriter Update = PortfolioUpdate(S.Options().Seed, H, Sub.Account);
    std::string& Was = Sub.SentHoldings[H.Key];
    if (Was == Update.Fields()) continue;
    Was = Update.Fields();
    S.Send(Update);
    Sent = true;
  }
  return Sent;
}

// "hh:mm", the moment of the last update.
void SendAccountTime(TSession& S) {
  const std::time_t Now = std::time(nullptr);
  std::tm Utc{};
  gmtime_r(&Now, &Utc);
  char Text[8];
  std::strftime(Text, sizeof Text, "%H:%M", &Utc);
  S.Send(TWriter().Int(MsgAccountTime).Int(AccountTimeVersion).Text(Text));
}

void StopAccountUpdates(TSession& S) {
  S.State<TAccountUpdates>() = TAccountUpdates();
  S.RemoveStream(StreamKey(ReqAccountUpdates, 0));
  S.State<TFillWatch>().AfterFill = nullptr;
}

// Everything at once, then what changes: at every fill, and as prices move.
void ServeAccountUpdates(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Int();  // version
  const bool Subscribe = F.Bool();
  const std::string Asked = F.Text();
  if (Refused(S, F, "account updates request", -1)) return;
  if (!Subscribe) {
    StopAccountUpdates(S);
    return;
  }
  const std::string Account = AccountOf(S, Asked, -1);
  if (Account.empty()) return;
  auto& Sub = S.State<TAccountUpdates>();
  Sub = TAccountUpdates();
  Sub.Account = Account;
  SendChanges(S, Sub);
  SendAccountTime(S);
  S.Send(TWriter().Int(MsgAccountEnd).Int(AccountEndVersion).Text(Account));

  S.AddStream(StreamKey(ReqAccountUpdates, 0), [&S] {
    auto& Sub = S.State<TAccountUpdates>();
    if (Sub.Account.empty()) return false;
    if (++Sub.Steps % AccountRefreshSteps == 0 && SendChanges(S, Sub)) SendAccountTime(S);
    return true;
  });
  S.State<TFillWatch>().AfterFill = [&S](const TFill&) {
    auto& Sub = S.State<TAccountUpdates>();
    if (!Sub.Account.empty() && SendChanges(S, Sub)) SendAccountTime(S);
  };
}

// ---------------------------------------------------------------- profit and loss

struct TPnl {
  double Daily = 0;
  double Unrealized = 0;
  double Realized = 0;
};

// The day started flat: the day's profit is all the profit.
TPnl AccountPnl(const TFigures& Fig) {
  return {Fig.Unrealized + Fig.Realized, Fig.Unrealized, Fig.Realized};
}

void SendPnl(TSession& S, int32_t DataId, const std::string& Account) {
  const TPnl P = AccountPnl(FiguresOf(S, Account));
  TWriter W;
  W.Int(MsgPnl).Int(DataId).Float(Cents(P.Daily));
  if (S.ServerVersion() >= SvPnlUnrealized) W.Float(Cents(P.Unrealized));
  if (S.ServerVersion() >= SvPnlRealized) W.Float(Cents(P.Realized));
  S.Send(W);
}

void SendPnlSingle(TSession& S, int32_t DataId, const std::string& Account, int64_t ConId) {
  const TFigures Fig = FiguresOf(S, Account);
  THolding None;
  const THolding* H = &None;
  for (const THolding& Each : Fig.Holdings)
    if (ContractIdOf(Each.Terms) == ConId) H = &Each;
  TWriter W;
  W.Int(MsgPnlSingle).Int(DataId).Float(H->Quantity).Float(Cents(H->Unrealized + H->Realized));
  if (S.ServerVersion() >= SvPnlUnrealized) W.Float(H->Unrealized);
  W.Float(H->MarketValue);
  if (S.ServerVersion() >= SvPnlRealized) W.Float(H->Realized);
  S.Send(W);
}

// At once, then every few seconds until cancelled.
void Repeat(TSession& S, int64_t Key, std::function<void()> Send) {
  Send();
  S.AddStream(Key, [Send = std::move(Send), Steps = 0]() mutable {
    if (++Steps % PnlSteps == 0) Send();
    return true;
  });
}

void ServePnl(TSession& S, TRequest& Request) {
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const std::string Asked = F.Text();
  F.Text();  // model code: one model here
  if (Refused(S, F, "PnL request", ErrorId)) return;
  const std::string Account = AccountOf(S, Asked, DataId);
  if (Account.empty()) return;
  Repeat(S, StreamKey(ReqPnl, DataId), [&S, DataId, Account] { SendPnl(S, DataId, Account); });
}

void ServePnlSingle(TSession& S, TRequest& Request) {
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const std::string Asked = F.Text();
  F.Text();  // model code
  const int64_t ConId = F.Int();
  if (Refused(S, F, "PnL single request", ErrorId)) return;
  const std::string Account = AccountOf(S, Asked, DataId);
  if (Account.empty()) return;
  Repeat(S, StreamKey(ReqPnlSingle, DataId),
         [&S, DataId, Account, ConId] { SendPnlSingle(S, DataId, Account, ConId); });
}

// Cancels of both: the data id alone.
void ServeCancelPnl(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  if (!ReadRequestId(S, Request, "PnL cancel", TIdLayout::IdOnly, DataId)) return;
  S.RemoveStream(StreamKey(Request.Id() == ReqCancelPnl ? ReqPnl : ReqPnlSingle, DataId));
}

// ---------------------------------------------------------------- advisor

// The advisor configuration of a client id, as it was last replaced.
struct TFaConfig {
  std::map<int32_t, std::string> Xml;
};

std::string DefaultFaXml(const TSession& S, int32_t Kind) {
  std::string Xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::vector<std::string> Accounts = ManagedAccounts(S);
  if (Kind == FaGroups) {
    Xml += "<ListOfGroups>\n  <Group>\n    <name>Everyone</name>\n";
    Xml += "    <ListOfAccts varName=\"list\">\n";
    for (const auto& A : Accounts) Xml += "      <String>" + A + "</String>\n";
    Xml += "    </ListOfAccts>\n    <defaultMethod>NetLiq</defaultMethod>\n";
    Xml += "  </Group>\n</ListOfGroups>\n";
  } else if (Kind == FaProfiles) {
    Xml += "<ListOfAllocationProfiles>\n  <AllocationProfile>\n    <name>Equal</name>\n";
    Xml += "    <type>3</type>\n    <ListOfAllocations varName=\"listOfAllocations\">\n";
    for (const auto& A : Accounts)
      Xml += "      <Allocation>\n        <acct>" + A +
             "</acct>\n        <amount>1.0</amount>\n      </Allocation>\n";
    Xml += "    </ListOfAllocations>\n  </AllocationProfile>\n</ListOfAllocationProfiles>\n";
  } else {
    Xml += "<ListOfAccountAliases>\n";
    for (const auto& A : Accounts)
      Xml += "  <AccountAlias>\n    <account>" + A + "</account>\n    <alias>" + A +
             "</alias>\n  </AccountAlias>\n";
    Xml += "</ListOfAccountAliases>\n";
  }
  return Xml;
}

// True when the kind can be served at this version; the error went out
// otherwise.
bool FaKindServed(TSession& S, int64_t Kind, int32_t Id) {
  if (Kind < FaGroups || Kind > FaAliases) {
    S.SendError(Id, ErrorValidating,
                "Error validating request: FA data type " + std::to_string(Kind) +
                    " is not 1 (groups), 2 (profiles) or 3 (aliases)");
    return false;
  }
  if (Kind == FaProfiles && S.ServerVersion() >= SvFaProfileGone) {
    S.SendError(Id, ErrorFaProfile, "FA Profile is not supported anymore, use FA Group instead.");
    return false;
  }
  return true;
}

void ServeFa(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Int();  // version
  const int32_t Kind = F.Int32();
  if (Refused(S, F, "FA request", -1) || !FaKindServed(S, Kind, -1)) return;
  auto& Config = S.ClientState<TFaConfig>();
  auto It = Config.Xml.find(Kind);
  if (It == Config.Xml.end()) It = Config.Xml.emplace(Kind, DefaultFaXml(S, Kind)).first;
  S.Send(TWriter().Int(MsgFaDetail).Int(FaDetailVersion).Int(Kind).Text(It->second));
}

void ServeReplaceFa(TSession& S, TRequest& Request) {
  const bool WithId = S.ServerVersion() >= SvReplaceFaId;
  TFields F(Request);
  F.Int();  // version
  const int32_t Kind = F.Int32();
  std::string Xml = F.Text();
  const int32_t DataId = WithId ? F.Int32() : -1;
  if (Refused(S, F, "FA replace request", F.Sound() ? DataId : -1) ||
      !FaKindServed(S, Kind, DataId))
    return;
  S.ClientState<TFaConfig>().Xml[Kind] = std::move(Xml);
  if (WithId) S.Send(TWriter().Int(MsgReplaceFaEnd).Int(DataId).Text("FA configuration replaced"));
}

void ServeUserInfo(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  if (!ReadRequestId(S, Request, "user info request", TIdLayout::IdOnly, DataId)) return;
  S.Send(TWriter().Int(MsgUserInfo).Int(DataId).Text(WhiteBrandingId));
}

}  // namespace

void RegisterAccountRequests(TRequestTable& Table) {
  Table[ReqAccountUpdates] = ServeAccountUpdates;
  Table[ReqPnl] = ServePnl;
  Table[ReqCancelPnl] = ServeCancelPnl;
  Table[ReqPnlSingle] = ServePnlSingle;
  Table[ReqCancelPnlSingle] = ServeCancelPnl;
  Table[ReqFa] = ServeFa;
  Table[ReqReplaceFa] = ServeReplaceFa;
  Table[ReqUserInfo] = ServeUserInfo;
}

}  // namespace qorsim
