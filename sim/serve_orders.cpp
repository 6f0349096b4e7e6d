// Order requests: placing, changing and cancelling orders, brackets and
// what-if checks, the lists of open and completed orders, executions and
// option exercise. An order for an instrument the simulator does not know is
// refused with error 200. Orders fill against the connection's walk of their
// instrument, and while their client is away against the simulator's own
// walk (WorkAbsentOrders), always at the market: the ask when buying, the
// bid when selling, and a limit order only when that is at or within its
// limit. Every answer is laid out for the negotiated server version exactly
// as a client reads it.
//
// Life of an order here:
//   untransmitted        held, "PendingSubmit", until a transmitting order of
//                        its group (same parent) arrives
//   transmitted child    "PreSubmitted" while its parent has not filled
//   working              "Submitted"; market orders fill at once, limits when
//                        the quote reaches them (at once when it already has),
//                        stops when the last trade does
//   done                 "Filled" (in one fill) or "Cancelled"
// A fill of a bracket child cancels its siblings, and a fill cancels the
// other orders of its OCA group; cancelling a parent cancels its children.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "fields.h"
#include "order_answers.h"
#include "order_book.h"
#include "order_terms.h"
#include "place_order_reader.h"
#include "session.h"
#include "text.h"

namespace qorsim {

namespace {

// Requests of this family.
constexpr int32_t ReqPlaceOrder = 3;
constexpr int32_t ReqCancelOrder = 4;
constexpr int32_t ReqOpenOrders = 5;
constexpr int32_t ReqExecutions = 7;
constexpr int32_t ReqAutoOpenOrders = 15;
constexpr int32_t ReqAllOpenOrders = 16;
constexpr int32_t ReqExerciseOptions = 21;
constexpr int32_t ReqGlobalCancel = 58;
constexpr int32_t ReqCompletedOrders = 99;

// Ends of the lists the requests answer with.
constexpr int32_t MsgOpenOrderEnd = 53;
constexpr int32_t MsgExecutionEnd = 55;
constexpr int32_t MsgCompletedOrdersEnd = 102;
constexpr int32_t OpenOrderEndVersion = 1;
constexpr int32_t ExecutionEndVersion = 1;

// Error codes, as the workstation uses them.
constexpr int32_t ErrorDuplicateOrderId = 103;
constexpr int32_t ErrorParentNotFound = 135;
constexpr int32_t ErrorOrderRejected = 201;
constexpr int32_t ErrorValidating = 321;
constexpr int32_t ErrorUnsupportedOrderType = 387;
constexpr int32_t ErrorCancelNotFound = 10147;
constexpr int32_t ErrorCancelNotPossible = 10148;

// Fills of limit orders add liquidity; market and stop fills take it.
constexpr int32_t LiquidityAdded = 1;
constexpr int32_t LiquidityRemoved = 2;

constexpr int64_t PermIdBase = 1000000;
constexpr int64_t PermIdStep = 7;

// Where smart-routed fills print.
constexpr std::string_view Venues[] = {"NYSE", "ARCA", "ISLAND", "BATS", "IEX", "EDGX"};
constexpr size_t VenueCount = sizeof Venues / sizeof Venues[0];

std::string Hex(uint64_t Value, int Digits) {
  static constexpr char Symbols[] = "0123456789abcdef";
  std::string Text(static_cast<size_t>(Digits), '0');
  for (int I = Digits - 1; I >= 0; --I, Value >>= 4)
    Text[static_cast<size_t>(I)] = Symbols[Value & 0xF];
  return Text;
}

// "yyyymmdd hh:mm:ss UTC", as executions and completed orders stamp times.
std::string WireTime(std::time_t When) {
  std::tm Utc{};
  gmtime_r(&When, &Utc);
  char Text[32];
  std::strftime(Text, sizeof Text, "%Y%m%d %H:%M:%S UTC", &Utc);
  return Text;
}

// Local "yyyymmdd hh:mm:ss" (anything after the seconds is ignored), as the
// client writes manual order times; false when the text is not one.
bool LocalTime(const std::string& Text, std::time_t& When) {
  std::tm At{};
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  const auto Digits = [&Text](size_t From, size_t Count, int& Value) {
    if (Text.size() < From + Count) return false;
    const char* Begin = Text.data() + From;
    const auto Result = std::from_chars(Begin, Begin + Count, Value);
    return Result.ec == std::errc() && Result.ptr == Begin + Count;
  };
  if (!Digits(0, 4, Year) || !Digits(4, 2, Month) || !Digits(6, 2, Day) || Text.size() < 17 ||
      Text[8] != ' ' || !Digits(9, 2, Hour) || Text[11] != ':' || !Digits(12, 2, Minute) ||
      Text[14] != ':' || !Digits(15, 2, Second))
    return false;
  if (Month < 1 || Month > 12 || Day < 1 || Day > 31 || Hour > 23 || Minute > 59 || Second > 60)
    return false;
  At.tm_year = Year - 1900;
  At.tm_mon = Month - 1;
  At.tm_mday = Day;
  At.tm_hour = Hour;
  At.tm_min = Minute;
  At.tm_sec = Second;
  At.tm_isdst = -1;
  When = std::mktime(&At);
  return When != static_cast<std::time_t>(-1);
}

TOrder* Find(TOrderBook& Book, int32_t Id) {
  const auto It = Book.Orders.find(Id);
  return It == Book.Orders.end() ? nullptr : &It->second;
}

int64_t PermIdOf(int32_t Id) { return PermIdBase + int64_t{Id} * PermIdStep; }

// ---------------------------------------------------------------- order life

// Where an order's life is told: the connection of its client, or nobody
// while the client is away and the simulator-wide step works its orders.
struct TDesk {
  // Implicit: the connection's own calls pass their session.
  TDesk(TSession& S)
      : Session(&S), Seed(S.Options().Seed), ClientId(S.ClientId()), Market(S.Market()) {}
  TDesk(uint64_t Seed, int32_t ClientId, TMarket& Market)
      : Seed(Seed), ClientId(ClientId), Market(Market) {}
  TSession* Session = nullptr;
  uint64_t Seed;
  int32_t ClientId;
  TMarket& Market;
};

void Tell(const TDesk& D, const TOrder& O) {
  if (D.Session) SendStatus(*D.Session, O);
}

void Cancel(const TDesk& D, TOrderBook& Book, TOrder& O);
void Activate(const TDesk& D, TOrderBook& Book, TOrder& O);

// "0001f4e8.6579a1b2.01.01": the seed and client id, the connection's fill
// counter, the fill of the order and the report's revision.
std::string ExecutionId(const TDesk& D, uint32_t Counter) {
  const uint64_t Seed = Fnv1a(std::to_string(D.Seed));
  const uint64_t Client = Fnv1a(std::to_string(D.ClientId), Seed);
  return Hex(Seed, 8) + "." + Hex((Client >> 32) + Counter, 8) + ".01.01";
}

// Books the fill in the connection's positions; the profit realised when it
// reduces a position (net of commission), or unset when it opens one.
double BookPosition(TOrderBook& Book, const TTerms& T, double Shares, double Price,
                    double Commission) {
  TPosition& P = Book.Positions[PositionKey(T, T.Account)];
  const double Signed = Buying(T) ? Shares : -Shares;
  const double Multiplier = MultiplierOf(T);
  double Realized = Unset;
  if (P.Quantity != 0 && (P.Quantity > 0) != (Signed > 0)) {
    const double Closed = std::min(std::fabs(Signed), std::fabs(P.Quantity));
    const double PerUnit = P.Quantity > 0 ? Price - P.AverageCost : P.AverageCost - Price;
    Realized = Cents(Closed * PerUnit * Multiplier - Commission);
    const double Left = P.Quantity + Signed;
    if (Left == 0 || (Left > 0) != (P.Quantity > 0)) P.AverageCost = Price;
    P.Quantity = Left;
  } else {
    const double Total = P.Quantity + Signed;
    P.AverageCost = (P.Quantity * P.AverageCost + Signed * Price) / Total;
    P.Quantity = Total;
  }
  return Realized;
}

void AfterFill(const TDesk& D, TOrderBook& Book, const TOrder& Done) {
  for (auto& Entry : Book.Orders) {
    TOrder& Other = Entry.second;
    if (Other.Id == Done.Id || !Live(Other)) continue;
    if (Other.Terms.ParentId == Done.Id) {
      if (Other.Phase == TPhase::Waiting) Activate(D, Book, Other);
    } else if (Done.Terms.ParentId != 0 && Other.Terms.ParentId == Done.Terms.ParentId) {
      Cancel(D, Book, Other);  // the other side of the bracket
    } else if (!Done.Terms.OcaGroup.empty() && Other.Terms.OcaGroup == Done.Terms.OcaGroup) {
      Cancel(D, Book, Other);
    }
  }
}

// The whole order fills at one price: status, execution, commission report.
void FillOrder(const TDesk& D, TOrderBook& Book, TOrder& O, double Price, int32_t Liquidity) {
  const TTerms& T = O.Terms;
  const std::time_t Now = std::time(nullptr);
  O.Filled = T.Quantity;
  O.AveragePrice = Cents(Price);
  O.Phase = TPhase::Filled;
  O.CompletedTime = WireTime(Now);
  TFill X;
  X.OrderId = O.Id;
  X.ExecId = ExecutionId(D, ++Book.ExecutionCount);
  X.Time = WireTime(Now);
  X.Venue = T.Exchange.empty() || T.Exchange == "SMART"
                ? std::string(Venues[Fnv1a(X.ExecId) % VenueCount])
                : T.Exchange;
  X.Shares = T.Quantity;
  X.Price = O.AveragePrice;
  X.Commission = CommissionOf(T, X.Shares, X.Price);
  X.Realized = BookPosition(Book, T, X.Shares, X.Price, X.Commission);
  X.Liquidity = Liquidity;
  Book.Fills.push_back(X);
  // Away, the fill is only booked: the client finds it in the lists.
  if (TSession* S = D.Session) {
    SendStatus(*S, O);
    SendExecution(*S, -1, O, X);
    SendCommissionReport(*S, O, X);
  }
  AfterFill(D, Book, O);
  if (TSession* S = D.Session)
    if (const auto& Hook = S->State<TFillWatch>().AfterFill) Hook(X);
}

// Whether an order meets the market as it arrives (placed, changed or
// released by its parent) or as the walk comes to it while it rests.
enum class TMeets { Arriving, Resting };

// Fills a working order when the walk allows it, at the price FillPrice
// gives; stops trigger once the last trade reaches the stop price. An order
// that fills as it arrives takes liquidity, as a market order does; a
// resting limit that the market comes to adds it.
void TryFill(const TDesk& D, TOrderBook& Book, TOrder& O, TMeets Meets) {
  if (O.Phase != TPhase::Working) return;
  const TTerms& T = O.Terms;
  const TQuote Q = D.Market.Quote(O.Walk);
  const bool Stop = T.OrderType == "STP" || T.OrderType == "STP LMT";
  if (Stop && !O.Triggered) {
    O.Triggered = StopReached(T, Q);
    if (!O.Triggered) return;
  }
  const double Price = FillPrice(T, Q, O.Triggered);
  if (Price >= UnsetFrom) return;
  const bool Limit = T.OrderType == "LMT" || T.OrderType == "STP LMT";
  FillOrder(D, Book, O, Price,
            Limit && Meets == TMeets::Resting ? LiquidityAdded : LiquidityRemoved);
}

void Cancel(const TDesk& D, TOrderBook& Book, TOrder& O) {
  if (!Live(O)) return;
  O.Phase = TPhase::Cancelled;
  O.CompletedTime = WireTime(std::time(nullptr));
  Tell(D, O);
  for (auto& Entry : Book.Orders)
    if (Entry.second.Terms.ParentId == O.Id) Cancel(D, Book, Entry.second);
}

// A transmitted order works, or waits while its parent has not filled.
TPhase TransmittedPhase(TOrderBook& Book, const TOrder& O) {
  const TOrder* Parent = O.Terms.ParentId != 0 ? Find(Book, O.Terms.ParentId) : nullptr;
  return Parent && Parent->Phase != TPhase::Filled ? TPhase::Waiting : TPhase::Working;
}

void Activate(const TDesk& D, TOrderBook& Book, TOrder& O) {
  O.Phase = TransmittedPhase(Book, O);
  Tell(D, O);
  TryFill(D, Book, O, TMeets::Arriving);
}

// Transmits the held orders of a group: the parent first, then its children
// in id order. The order just placed is announced with its open order first.
void TransmitGroup(TSession& S, TOrderBook& Book, int32_t Root, int32_t Placed) {
  std::vector<int32_t> Members;
  if (const TOrder* Parent = Find(Book, Root); Parent && Parent->Phase == TPhase::Held)
    Members.push_back(Root);
  for (const auto& Entry : Book.Orders)
    if (Entry.second.Terms.ParentId == Root && Entry.second.Phase == TPhase::Held)
      Members.push_back(Entry.first);
  for (const int32_t Id : Members) {
    TOrder& O = Book.Orders.at(Id);
    if (O.Phase != TPhase::Held) continue;
    if (Id == Placed) SendOpenOrder(S, O, StatusText(TransmittedPhase(Book, O)));
    Activate(S, Book, O);
  }
}

// Steps a stored order with the walk until it is done.
void Watch(TSession& S, int32_t Id) {
  S.AddStream(StreamKey(ReqPlaceOrder, Id), [&S, Id] {
    auto& Book = S.ClientState<TOrderBook>();
    TOrder* O = Find(Book, Id);
    if (!O || !Live(*O)) return false;
    if (O->CancelAt != 0 && std::time(nullptr) >= O->CancelAt) {
      Cancel(S, Book, *O);
      return false;
    }
    TryFill(S, Book, *O, TMeets::Resting);
    return Live(*O);
  });
}

void UseOrderId(TSession& S, int32_t Id) {
  auto& Ids = S.ClientState<TOrderIds>();
  const int64_t After = int64_t{Id} + 1;
  if (After > Ids.Next && After <= std::numeric_limits<int32_t>::max())
    Ids.Next = static_cast<int32_t>(After);
}

bool Served(const std::string& OrderType) {
  return OrderType == "MKT" || OrderType == "LMT" || OrderType == "STP" || OrderType == "STP LMT";
}

// The contract an order names, as the instruments are looked up.
TContract ContractOf(const TTerms& T) {
  TContract C;
  C.ConId = T.ConId;
  C.Symbol = T.Symbol;
  C.SecType = T.SecType;
  C.Expiry = T.Expiry;
  C.Strike = T.Strike;
  C.Right = T.Right;
  C.Multiplier = T.Multiplier;
  C.Exchange = T.Exchange;
  C.PrimaryExchange = T.PrimaryExchange;
  C.Currency = T.Currency;
  C.LocalSymbol = T.LocalSymbol;
  C.TradingClass = T.TradingClass;
  C.SecIdType = T.SecIdType;
  C.SecId = T.SecId;
  for (const TLeg& Leg : T.Legs) C.LegIds.push_back(Leg.ConId);
  return C;
}

// Refuses terms the simulated exchange cannot take; true when it did.
// Otherwise Instrument is the one the order trades.
bool Rejected(TSession& S, TOrderBook& Book, int32_t Id, const TTerms& T,
              const TInstrument*& Instrument) {
  const auto Reject = [&S, Id](std::string_view Reason) {
    std::string Text("Order rejected - reason:");
    Text.append(Reason);
    S.SendError(Id, ErrorOrderRejected, Text);
    return true;
  };
  if (Id <= 0) {
    S.SendError(Id, ErrorValidating,
                "Error validating request: order id " + std::to_string(Id) + " is not positive");
    return true;
  }
  Instrument = KnownInstrument(S, ContractOf(T), Id);
  if (!Instrument) return true;
  if (T.Action != "BUY" && T.Action != "SELL" && T.Action != "SSHORT")
    return Reject("Invalid action \"" + T.Action + "\".");
  if (!(T.Quantity > 0) || !std::isfinite(T.Quantity))
    return Reject("The order size must be a positive number.");
  if (T.WhatIf) return false;  // the figures need nothing more
  if (const TOrder* Same = Find(Book, Id); Same && !Live(*Same)) {
    S.SendError(Id, ErrorDuplicateOrderId, "Duplicate order id");
    return true;
  }
  if (!Served(T.OrderType)) {
    S.SendError(Id, ErrorUnsupportedOrderType,
                "Unsupported order type for this exchange and security type.");
    return true;
  }
  if ((T.OrderType == "LMT" || T.OrderType == "STP LMT") &&
      !(T.LimitPrice > 0 && T.LimitPrice < UnsetFrom))
    return Reject("A limit price is required.");
  if ((T.OrderType == "STP" || T.OrderType == "STP LMT") &&
      !(T.AuxPrice > 0 && T.AuxPrice < UnsetFrom))
    return Reject("A stop price is required.");
  if (T.ParentId != 0) {
    const TOrder* Parent = Find(Book, T.ParentId);
    if (T.ParentId == Id) return Reject("An order cannot be its own parent.");
    if (!Parent) {
      S.SendError(Id, ErrorParentNotFound,
                  "Can't find order with id = " + std::to_string(T.ParentId));
      return true;
    }
    if (Parent->Phase == TPhase::Cancelled) return Reject("The parent order is cancelled.");
  }
  return false;
}

// ---------------------------------------------------------------- requests

void ServePlaceOrder(TSession& S, TRequest& Request) {
  TFields F(Request);
  int32_t Id = 0;
  int32_t ErrorId = -1;
  TTerms T = ReadPlaceOrder(F, S.ServerVersion(), Id, ErrorId);
  if (Refused(S, F, "place order", ErrorId)) return;
  auto& Book = S.ClientState<TOrderBook>();
  // A new order below the next valid id may reuse an id: the workstation
  // refuses it, and so a client that places orders before the id arrives.
  // A what-if places nothing and leaves its id free.
  if (!T.WhatIf) {
    if (Id > 0 && Find(Book, Id) == nullptr && Id < S.ClientState<TOrderIds>().Next) {
      S.SendError(Id, ErrorDuplicateOrderId, "Duplicate order id");
      return;
    }
    UseOrderId(S, Id);
  }
  if (T.Account.empty()) T.Account = DefaultAccount(S);
  const TInstrument* Instrument = nullptr;
  if (Rejected(S, Book, Id, T, Instrument)) return;

  if (T.WhatIf) {
    TOrder Check;
    Check.Id = Id;
    Check.PermId = PermIdOf(Id);
    Check.Terms = std::move(T);
    const TWhatIf Figures = CheckWhatIf(Book, Check.Terms, S.Market().Quote(Instrument->Symbol));
    SendOpenOrder(S, Check, "PreSubmitted", &Figures);
    return;
  }

  if (TOrder* Existing = Find(Book, Id)) {
    // A modify: the new terms replace the old; the order keeps its parent.
    T.ParentId = Existing->Terms.ParentId;
    Existing->Terms = std::move(T);
    Existing->Walk = Instrument->Symbol;
    Existing->Triggered = false;
    if (Existing->Phase == TPhase::Held && Existing->Terms.Transmit) {
      TransmitGroup(S, Book,
                    Existing->Terms.ParentId != 0 ? Existing->Terms.ParentId : Existing->Id, Id);
      return;
    }
    SendOpenOrder(S, *Existing, StatusText(Existing->Phase));
    SendStatus(S, *Existing);
    TryFill(S, Book, *Existing, TMeets::Arriving);
    return;
  }

  TOrder& O = Book.Orders[Id];
  O.Id = Id;
  O.PermId = PermIdOf(Id);
  O.Terms = std::move(T);
  O.Walk = Instrument->Symbol;
  Watch(S, Id);
  if (!O.Terms.Transmit) {
    SendOpenOrder(S, O, StatusText(O.Phase));
    SendStatus(S, O);
    return;
  }
  TransmitGroup(S, Book, O.Terms.ParentId != 0 ? O.Terms.ParentId : Id, Id);
}

void ServeCancelOrder(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  if (Sv < SvManualOrderIndicator) F.Int();  // version
  const int32_t Id = F.Int32();
  std::string CancelTime;
  if (Sv >= SvManualOrderTime) CancelTime = F.Text();
  if (Sv >= SvRfqFieldsFirst && Sv <= SvRfqFieldsLast) {
    F.Text();
    F.Text();
    F.Int();
  }
  if (Sv >= SvManualOrderIndicator) {
    F.Text();  // external operator
    F.Int();   // manual order indicator
  }
  if (Refused(S, F, "cancel order", F.Sound() ? Id : -1)) return;

  auto& Book = S.ClientState<TOrderBook>();
  TOrder* O = Find(Book, Id);
  if (!O) {
    S.SendError(Id, ErrorCancelNotFound,
                "OrderId " + std::to_string(Id) + " that needs to be cancelled is not found.");
    return;
  }
  if (!Live(*O)) {
    S.SendError(Id, ErrorCancelNotPossible,
                "OrderId " + std::to_string(Id) +
                    " that needs to be cancelled cannot be cancelled, state: " +
                    std::string(StatusText(O->Phase)) + ".");
    return;
  }
  // A cancel for a later moment waits for it; the order's step cancels it.
  std::time_t At = 0;
  if (!CancelTime.empty() && !LocalTime(CancelTime, At)) {
    S.SendError(Id, ErrorValidating,
                "Error validating request: manual order cancel time \"" + CancelTime +
                    "\" is not yyyymmdd hh:mm:ss");
    return;
  }
  if (At > std::time(nullptr)) {
    O->CancelAt = At;
    return;
  }
  Cancel(S, Book, *O);
}

void ServeGlobalCancel(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  if (Sv < SvManualOrderIndicator) {
    F.Int();  // version
  } else {
    F.Text();  // external operator
    F.Int();   // manual order indicator
  }
  if (Refused(S, F, "global cancel", -1)) return;
  auto& Book = S.ClientState<TOrderBook>();
  for (auto& Entry : Book.Orders) Cancel(S, Book, Entry.second);
}

// Open orders of the client (5), of all accounts (16) and with automatic
// binding (15): every live order, then the status of each, then the end.
void ServeOpenOrders(TSession& S, TRequest& Request) {
  const bool AutoBind = Request.Id() == ReqAutoOpenOrders;
  TFields F(Request);
  F.Int();  // version
  if (AutoBind) F.Bool();
  if (Refused(S, F, "open orders request", -1)) return;
  auto& Book = S.ClientState<TOrderBook>();
  for (const auto& Entry : Book.Orders)
    if (Live(Entry.second)) SendOpenOrder(S, Entry.second, StatusText(Entry.second.Phase));
  for (const auto& Entry : Book.Orders)
    if (Live(Entry.second)) SendStatus(S, Entry.second);
  S.Send(TWriter().Int(MsgOpenOrderEnd).Int(OpenOrderEndVersion));
}

void ServeCompletedOrders(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Bool();  // API orders only: every order here came through the API
  if (Refused(S, F, "completed orders request", -1)) return;
  if (S.ServerVersion() < SvCompletedOrders) {
    S.SendError(-1, ErrorValidating,
                "Error validating request: completed orders need server version " +
                    std::to_string(SvCompletedOrders) + ", this connection has " +
                    std::to_string(S.ServerVersion()));
    return;
  }
  const auto& Book = S.ClientState<TOrderBook>();
  for (const auto& Entry : Book.Orders)
    if (!Live(Entry.second)) SendCompletedOrder(S, Book, Entry.second);
  S.Send(TWriter().Int(MsgCompletedOrdersEnd));
}

// An empty filter text matches everything.
bool Matches(const std::string& Filter, const std::string& Value) {
  return Filter.empty() || SameText(Filter, Value);
}

void ServeExecutions(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Int();  // version
  const int32_t RequestId = S.ServerVersion() >= SvExecutionRequestId ? F.Int32() : -1;
  const int64_t ClientId = F.Int();
  const std::string Account = F.Text();
  F.Text();  // from time: every fill of the connection is from today
  const std::string Symbol = F.Text();
  const std::string SecType = F.Text();
  const std::string Exchange = F.Text();
  const std::string Side = F.Text();
  if (Refused(S, F, "executions request", F.Sound() ? RequestId : -1)) return;

  auto& Book = S.ClientState<TOrderBook>();
  for (const TFill& X : Book.Fills) {
    const TOrder& O = Book.Orders.at(X.OrderId);
    const TTerms& T = O.Terms;
    const bool Sold = !Buying(T);
    const bool SideMatches =
        Side.empty() || (Side == "BUY" && !Sold) || ((Side == "SELL" || Side == "SSHORT") && Sold);
    if ((ClientId != 0 && ClientId != S.ClientId()) || !Matches(Account, T.Account) ||
        !Matches(Symbol, T.Symbol) || !(SecType == "ALL" || Matches(SecType, T.SecType)) ||
        !(Matches(Exchange, T.Exchange) || Matches(Exchange, X.Venue)) || !SideMatches)
      continue;
    SendExecution(S, RequestId, O, X);
    SendCommissionReport(S, O, X);
  }
  S.Send(TWriter().Int(MsgExecutionEnd).Int(ExecutionEndVersion).Int(RequestId));
}

// Exercise fills at the strike at once; a lapse cancels.
void ServeExerciseOptions(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  F.Int();  // version
  const int32_t Id = F.Int32();
  const int32_t ErrorId = F.Sound() ? Id : -1;
  TTerms T;
  if (Sv >= SvTradingClass) T.ConId = F.Int();
  T.Symbol = F.Text();
  T.SecType = F.Text();
  T.Expiry = F.Text();
  T.Strike = F.Float();
  T.Right = F.Text();
  T.Multiplier = F.Text();
  T.Exchange = F.Text();
  T.Currency = F.Text();
  T.LocalSymbol = F.Text();
  if (Sv >= SvTradingClass) T.TradingClass = F.Text();
  size_t Tail = 3;  // quantity, account, override
  if (Sv >= SvExerciseManualTime) ++Tail;
  if (Sv >= SvCustomerAccount) ++Tail;
  if (Sv >= SvProfessionalCustomer) ++Tail;
  // The client writes no action for an action other than exercise or lapse.
  const int64_t Action = F.Remaining() > Tail ? F.Int() : 0;
  T.Quantity = F.Float();
  T.Account = F.Text();
  F.Bool();  // override the position check
  if (Sv >= SvExerciseManualTime) F.Text();
  if (Sv >= SvCustomerAccount) T.CustomerAccount = F.Text();
  if (Sv >= SvProfessionalCustomer) T.ProfessionalCustomer = F.Bool();
  if (Refused(S, F, "exercise options", ErrorId)) return;
  UseOrderId(S, Id);

  if (Action != 1 && Action != 2) {
    S.SendError(Id, ErrorValidating,
                "Error validating request: exercise action must be 1 (exercise) or 2 (lapse)");
    return;
  }
  if (!IsOption(T)) {
    S.SendError(
        Id, ErrorValidating,
        "Error validating request: only options can be exercised, not \"" + T.SecType + "\"");
    return;
  }
  if (!(T.Quantity > 0)) {
    S.SendError(Id, ErrorValidating, "Error validating request: the quantity must be positive");
    return;
  }
  if (!KnownInstrument(S, ContractOf(T), Id)) return;
  TOrder O;
  O.Id = Id;
  O.PermId = PermIdOf(Id);
  O.Terms = std::move(T);
  if (Action == 1) {
    O.Phase = TPhase::Filled;
    O.Filled = O.Terms.Quantity;
    O.AveragePrice = O.Terms.Strike;
  } else {
    O.Phase = TPhase::Cancelled;
  }
  SendStatus(S, O);
}

// Orders outlive their connection: a new connection of the same client id
// watches the live ones again before it serves its first order request.
void WatchLiveOrders(TSession& S) {
  auto& Book = S.ClientState<TOrderBook>();
  for (auto& [Id, O] : Book.Orders)
    if (Live(O) && !S.HasStream(StreamKey(ReqPlaceOrder, Id))) Watch(S, Id);
}

THandler WatchingFirst(void (*Serve)(TSession&, TRequest&)) {
  return [Serve](TSession& S, TRequest& Request) {
    WatchLiveOrders(S);
    Serve(S, Request);
  };
}

}  // namespace

void WorkAbsentOrders(TShared& Shared, TMarket& Market) {
  std::vector<std::string> Notes;
  const uint64_t Seed = Shared.Options().Seed;
  Shared.ForAbsentClients(std::type_index(typeid(TOrderBook)), [&](int32_t ClientId, void* State) {
    auto& Book = *static_cast<TOrderBook*>(State);
    const TDesk Away(Seed, ClientId, Market);
    const std::string Client = " of client " + std::to_string(ClientId) + " while away";
    for (auto& [Id, O] : Book.Orders) {
      if (!Live(O)) continue;
      if (O.CancelAt != 0 && std::time(nullptr) >= O.CancelAt) {
        Cancel(Away, Book, O);
        Notes.push_back("cancelled order " + std::to_string(Id) + Client);
        continue;
      }
      TryFill(Away, Book, O, TMeets::Resting);
      if (O.Phase == TPhase::Filled) Notes.push_back("filled order " + std::to_string(Id) + Client);
    }
  });
  // Logged after the books are let go: the log takes the same lock.
  for (const std::string& Note : Notes) Shared.Log(Note);
}

void RegisterOrderRequests(TRequestTable& Table) {
  Table[ReqPlaceOrder] = WatchingFirst(ServePlaceOrder);
  Table[ReqCancelOrder] = WatchingFirst(ServeCancelOrder);
  Table[ReqGlobalCancel] = WatchingFirst(ServeGlobalCancel);
  Table[ReqOpenOrders] = WatchingFirst(ServeOpenOrders);
  Table[ReqAllOpenOrders] = WatchingFirst(ServeOpenOrders);
  Table[ReqAutoOpenOrders] = WatchingFirst(ServeOpenOrders);
  Table[ReqCompletedOrders] = WatchingFirst(ServeCompletedOrders);
  Table[ReqExecutions] = WatchingFirst(ServeExecutions);
  Table[ReqExerciseOptions] = WatchingFirst(ServeExerciseOptions);
}

}  // namespace qorsim
