#include "awaitable/QorAwaitable.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "model/QorErrorClass.h"

namespace qor {

namespace {

using TClock = std::chrono::steady_clock;

// The longest the timer thread sleeps without a deadline to wait for.
constexpr std::chrono::seconds IdleRecheck{1};

// One awaited answer: what has arrived so far and its promise.
struct TPending {
  virtual ~TPending() = default;
  virtual void Finish(TQorAnswerStatus Status, const TQorErrorData* Error) = 0;
  TClock::time_point Deadline{};
  // The request's message while it may still wait in the pacing queue.
  uint64_t PacedTicket = 0;
};

template <typename TValue>
struct TPendingOf : TPending {
  std::promise<TQorAnswer<TValue>> Promise;
  TQorAnswer<TValue> Answer;
  // Where each entry of a list that keeps entries once stands, by its key.
  std::unordered_map<std::string, size_t> At;

  void Finish(TQorAnswerStatus Status, const TQorErrorData* Error) override {
    Answer.Status = Status;
    if (Error != nullptr) Answer.Error = *Error;
    Promise.set_value(std::move(Answer));
  }
};

using TDetails = std::vector<TQorInstrumentSpecItem>;
using TBars = std::vector<TQorHistoricalChartData>;
using TSymbols = std::vector<TQorSymbolDerivativeSpecItem>;
using THistogram = std::vector<TQorHistogramEntry>;
using TChains = std::vector<TQorOptionParameters>;
using TOrderList = std::vector<TQorOrder>;
using TBonds = std::vector<TQorBondSpecItem>;
using TTicks = std::vector<TQorTickData>;
using TExecutions = std::vector<TQorExecution>;

// Answers that name no request are matched in turn, one queue per kind.
enum TFifo : size_t { FifoTime, FifoOpenOrders, FifoCompleted, FifoCount };

// Now + Timeout, saturated: a timeout beyond the clock's range never ends
// the answer, one of zero or less ends it at once.
TClock::time_point DeadlineAfter(std::chrono::milliseconds Timeout) {
  const TClock::time_point Now = TClock::now();
  if (Timeout <= Timeout.zero()) return Now;
  if (Timeout >=
      std::chrono::duration_cast<std::chrono::milliseconds>(TClock::time_point::max() - Now))
    return TClock::time_point::max();
  return Now + Timeout;
}

// An order is the same order by its id and its client's.
std::string OrderKey(const TQorOrder& Order) {
  return std::to_string(Order.TempId()) + "/" + std::to_string(Order.ClientId());
}

// An error under a request's id that ends it: the request failed, or the
// library refused to send it.
bool EndsRequest(int32_t Code) {
  const TQorErrorClass Class = ErrorClassOf(Code);
  return Class == TQorErrorClass::Request || Class == TQorErrorClass::Client;
}

// The answer whose request this thread is sending. The component reports a
// refusal before sending on the sending thread, and for several requests
// under no id (-1) or an id of its own: such an error is about this answer.
// An order has no id before it is placed: its refusal is kept in Refusal.
struct TSending {
  const void* Core = nullptr;
  int32_t Id = 0;
  TQorErrorData* Refusal = nullptr;
};
thread_local TSending Sending;

}  // namespace

bool PumpForAnswer(TQorSocket& Socket, TClock::time_point Until) {
  if (!Socket.PumpedMode()) return false;
  // In short slices: a timeout completes on the layer's timer thread, and
  // the wait sees it at the end of the slice.
  constexpr TClock::duration Slice = std::chrono::milliseconds(20);
  const TClock::duration Left = std::min(Until - TClock::now(), Slice);
  Socket.Pump(static_cast<int32_t>(
      std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(Left).count())));
  return true;
}

bool AnswerCannotArriveHere(const TQorSocket& Socket) { return Socket.ProcessingInputHere(); }

TQorErrorData NotAwaitableHereError() {
  TQorErrorData Error;
  Error.CodeMsgPair.Code = ErrAwaitedWhereItCannotArrive.Code;
  Error.CodeMsgPair.Msg = ErrAwaitedWhereItCannotArrive.Msg;
  Error.ErrTime = UtcNow();
  return Error;
}

struct TQorAwaitable::TCore {
  TCore(TQorSocket& SocketRef, int32_t FirstId) : Socket(SocketRef), NextId(FirstId) {}

  // Registers an answer under a new id; with a queue it is also answered in
  // turn by a message that names no id.
  int32_t Register(const std::shared_ptr<TPending>& Pending, TTimeout Timeout,
                   TFifo Fifo = FifoCount) {
    std::lock_guard<std::mutex> Guard(Mutex);
    const int32_t Id = NextId++;
    Pending->Deadline = DeadlineAfter(Timeout);
    ById.emplace(Id, Pending);
    if (Fifo != FifoCount) Fifos[Fifo].push_back(Id);
    Wake.notify_all();
    return Id;
  }

  // An answer about an order, under the order's own id.
  void RegisterOrder(int32_t OrderId, const std::shared_ptr<TPending>& Pending, TTimeout Timeout) {
    std::lock_guard<std::mutex> Guard(Mutex);
    Pending->Deadline = DeadlineAfter(Timeout);
    ByOrder[OrderId] = Pending;
    Wake.notify_all();
  }

  // An executions answer, under the request id the component numbered it
  // with: its executions and its end carry that id.
  void RegisterExecutions(int32_t RequestId, const std::shared_ptr<TPending>& Pending,
                          TTimeout Timeout, uint64_t Ticket) {
    std::lock_guard<std::mutex> Guard(Mutex);
    Pending->Deadline = DeadlineAfter(Timeout);
    Pending->PacedTicket = Ticket;
    ByExecutions[RequestId] = Pending;
    Wake.notify_all();
  }

  // The ticket of the message that carries the answer of Id; when the
  // answer already ended (it timed out meanwhile), the message is taken
  // back at once.
  void SetTicket(int32_t Id, uint64_t Ticket) {
    if (Ticket == 0) return;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      const auto Found = ById.find(Id);
      if (Found != ById.end()) {
        Found->second->PacedTicket = Ticket;
        return;
      }
    }
    Socket.WithdrawPaced(Ticket);
  }

  // Answers no longer awaited leave nothing behind in the pacing queue:
  // a request not sent yet is not sent at all. Without the core's lock.
  void Withdraw(const std::shared_ptr<TPending>& Pending) {
    if (Pending->PacedTicket != 0) Socket.WithdrawPaced(Pending->PacedTicket);
  }

  // The host let go of the answer of Id (its future is gone).
  void Abandon(int32_t Id, bool Executions) {
    std::shared_ptr<TPending> Pending;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      auto& Map = Executions ? ByExecutions : ById;
      const auto Found = Map.find(Id);
      if (Found == Map.end()) return;
      Pending = std::move(Found->second);
      Map.erase(Found);
    }
    Withdraw(Pending);
    Pending->Finish(TQorAnswerStatus::Disconnected, nullptr);
  }

  // What a future holds of its answer: when the last of it goes before the
  // answer came, the answer is abandoned.
  static std::shared_ptr<void> Claim(const std::shared_ptr<TCore>& Core, int32_t Id,
                                     bool Executions) {
    const std::weak_ptr<TCore> Weak = Core;
    return std::shared_ptr<void>(nullptr, [Weak, Id, Executions](void*) {
      if (const auto Alive = Weak.lock()) Alive->Abandon(Id, Executions);
    });
  }

  void Done(int32_t Id) {
    if (const auto Pending = Take(Id)) Pending->Finish(TQorAnswerStatus::Done, nullptr);
  }

  // The oldest answer of a queue still awaited (those timed out are
  // skipped); Take: out of the queue too.
  std::shared_ptr<TPending> OldestLocked(TFifo Fifo, bool TakeIt) {
    std::deque<int32_t>& Queue = Fifos[Fifo];
    while (!Queue.empty()) {
      const auto Found = ById.find(Queue.front());
      if (Found == ById.end()) {
        Queue.pop_front();
        continue;
      }
      std::shared_ptr<TPending> Pending = Found->second;
      if (TakeIt) {
        ById.erase(Found);
        Queue.pop_front();
      }
      return Pending;
    }
    return nullptr;
  }

  // Takes the answer of Id out; null when it is no longer awaited.
  std::shared_ptr<TPending> Take(int32_t Id) {
    std::lock_guard<std::mutex> Guard(Mutex);
    return TakeLocked(Id);
  }
  std::shared_ptr<TPending> TakeLocked(int32_t Id) {
    const auto Found = ById.find(Id);
    if (Found == ById.end()) return nullptr;
    std::shared_ptr<TPending> Pending = std::move(Found->second);
    ById.erase(Found);
    return Pending;
  }

  // Runs Add on the answer of Id, when it is awaited and of that kind.
  template <typename TValue, typename TAdd>
  void AddTo(int32_t Id, TAdd&& Add) {
    std::lock_guard<std::mutex> Guard(Mutex);
    const auto Found = ById.find(Id);
    if (Found == ById.end()) return;
    if (auto* Of = dynamic_cast<TPendingOf<TValue>*>(Found->second.get())) Add(Of->Answer.Value);
  }

  void FinishAll(TQorAnswerStatus Status) {
    std::unordered_map<int32_t, std::shared_ptr<TPending>> All;
    std::unordered_map<int32_t, std::shared_ptr<TPending>> Orders;
    std::unordered_map<int32_t, std::shared_ptr<TPending>> Executions;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      All.swap(ById);
      Orders.swap(ByOrder);
      Executions.swap(ByExecutions);
      for (std::deque<int32_t>& Queue : Fifos) Queue.clear();
    }
    for (auto* Map : {&All, &Executions})
      for (auto& [Id, Pending] : *Map) {
        Withdraw(Pending);
        Pending->Finish(Status, nullptr);
      }
    for (auto& [Id, Pending] : Orders) Pending->Finish(Status, nullptr);
  }

  // An execution under its request's id; one reported again replaces its
  // first report.
  void ExecutionArrived(int32_t RequestId, const TQorExecution& Execution) {
    std::lock_guard<std::mutex> Guard(Mutex);
    const auto Found = ByExecutions.find(RequestId);
    if (Found != ByExecutions.end()) AddOnceTo(*Found->second, Execution.ExecutionId, Execution);
  }

  void ExecutionsEnded(int32_t RequestId) {
    std::shared_ptr<TPending> Pending;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      const auto Found = ByExecutions.find(RequestId);
      if (Found == ByExecutions.end()) return;
      Pending = std::move(Found->second);
      ByExecutions.erase(Found);
    }
    Pending->Finish(TQorAnswerStatus::Done, nullptr);
  }

  void CurrentTimeArrived(TDateTime Time) {
    std::shared_ptr<TPending> Pending;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      Pending = OldestLocked(FifoTime, true);
    }
    if (!Pending) return;
    static_cast<TPendingOf<TDateTime>&>(*Pending).Answer.Value = Time;
    Pending->Finish(TQorAnswerStatus::Done, nullptr);
  }

  // An entry for the oldest answer of a queue that keeps each entry once:
  // one reported again (a live report that then comes with the answer)
  // replaces its first report.
  template <typename TItem>
  void AddOnce(TFifo Fifo, std::string Key, const TItem& Item) {
    std::lock_guard<std::mutex> Guard(Mutex);
    const auto Pending = OldestLocked(Fifo, false);
    if (Pending) AddOnceTo(*Pending, std::move(Key), Item);
  }
  template <typename TItem>
  static void AddOnceTo(TPending& Pending, std::string Key, const TItem& Item) {
    auto& Of = static_cast<TPendingOf<std::vector<TItem>>&>(Pending);
    std::vector<TItem>& All = Of.Answer.Value;
    const auto [Known, New] = Of.At.try_emplace(std::move(Key), All.size());
    if (New)
      All.push_back(Item);
    else
      All[Known->second] = Item;
  }

  void OldestEnded(TFifo Fifo) {
    std::shared_ptr<TPending> Pending;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      Pending = OldestLocked(Fifo, true);
    }
    if (Pending) Pending->Finish(TQorAnswerStatus::Done, nullptr);
  }

  // The answer about an order ends with the order as it now is, when Ends.
  void OrderEvent(const TQorOrder* Order, bool Ends) {
    if (Order == nullptr || !Ends) return;
    std::shared_ptr<TPending> Pending;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      const auto Found = ByOrder.find(Order->TempId());
      if (Found == ByOrder.end()) return;
      Pending = std::move(Found->second);
      ByOrder.erase(Found);
    }
    static_cast<TPendingOf<TQorOrder>&>(*Pending).Answer.Value = *Order;
    Pending->Finish(TQorAnswerStatus::Done, nullptr);
  }

  void ErrorArrived(int32_t Id, const TQorErrorData& Error) {
    if (!EndsRequest(Error.CodeMsgPair.Code)) return;
    if (Sending.Core == this) {
      if (Sending.Refusal != nullptr) {
        *Sending.Refusal = Error;
        return;
      }
      Id = Sending.Id;
    }
    if (Id < 0) return;
    std::shared_ptr<TPending> Pending;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      Pending = TakeLocked(Id);
      for (auto* Map : {&ByOrder, &ByExecutions}) {
        if (Pending) break;
        const auto Found = Map->find(Id);
        if (Found != Map->end()) {
          Pending = std::move(Found->second);
          Map->erase(Found);
        }
      }
    }
    if (Pending) Pending->Finish(TQorAnswerStatus::Failed, &Error);
  }

  // Sends a request whose whole answer the future holds: Send(Id) makes it
  // under the answer's new id.
  template <typename TValue, typename TSend>
  static TQorFuture<TValue> Ask(const std::shared_ptr<TCore>& Core, TTimeout Timeout, TFifo Fifo,
                                TSend&& Send) {
    auto Pending = std::make_shared<TPendingOf<TValue>>();
    std::future<TQorAnswer<TValue>> Answer = Pending->Promise.get_future();
    if (!Core->Connected(*Pending)) return TQorFuture<TValue>(std::move(Answer), &Core->Socket);
    const int32_t Id = Core->Register(Pending, Timeout, Fifo);
    uint64_t Ticket = 0;
    {
      // The lock keeps other threads' requests out between the two looks
      // at the queue: a new ticket is this request's.
      TQorSocketLock Lock(Core->Socket);
      const uint64_t Before = Core->Socket.LastPacedTicket();
      const TSending Outer = std::exchange(Sending, TSending{Core.get(), Id, nullptr});
      Send(Id);
      Sending = Outer;
      const uint64_t After = Core->Socket.LastPacedTicket();
      if (After != Before) Ticket = After;
    }
    Core->SetTicket(Id, Ticket);
    return TQorFuture<TValue>(std::move(Answer), &Core->Socket, Claim(Core, Id, false));
  }

  // Without a connection no close will end an answer, and some refusals
  // name no id: it ends at once. A connection that ends later ends it then.
  bool Connected(TPending& Pending) const {
    if (Socket.Connected()) return true;
    Pending.Finish(TQorAnswerStatus::Disconnected, nullptr);
    return false;
  }

  void RunTimer() {
    std::unique_lock<std::mutex> Lock(Mutex);
    while (!Quitting) {
      const auto Now = TClock::now();
      auto Next = TClock::time_point::max();
      std::vector<std::shared_ptr<TPending>> Late;
      for (auto* Map : {&ById, &ByOrder, &ByExecutions})
        for (auto It = Map->begin(); It != Map->end();) {
          if (It->second->Deadline <= Now) {
            Late.push_back(std::move(It->second));
            It = Map->erase(It);
          } else {
            Next = std::min(Next, It->second->Deadline);
            ++It;
          }
        }
      if (!Late.empty()) {
        Lock.unlock();
        for (const auto& Pending : Late) {
          Withdraw(Pending);
          Pending->Finish(TQorAnswerStatus::TimedOut, nullptr);
        }
        Lock.lock();
        continue;
      }
      // Bounded also while nothing is awaited: the loop looks at Quitting
      // again at least every IdleRecheck.
      Wake.wait_until(Lock, std::min(Next, Now + IdleRecheck));
    }
  }

  // Hears Event while the layer is attached: Body(Core, the event's
  // arguments). The listener holds the core, so one still running on
  // another thread after the layer is gone finds it.
  template <typename TEvent, typename TBody>
  static void Listen(const std::shared_ptr<TCore>& Core, TEvent TQorSocketEvents::*Event,
                     TBody Body) {
    Core->Listeners.push_back(Core->Socket.AddListener(Event, [Core, Body](auto&&... Args) {
      if (Core->Attached) Body(*Core, std::forward<decltype(Args)>(Args)...);
    }));
  }

  TQorSocket& Socket;
  std::vector<TQorListenerId> Listeners;
  std::atomic<bool> Attached{true};
  mutable std::mutex Mutex;
  std::condition_variable Wake;
  bool Quitting = false;
  int32_t NextId;
  std::unordered_map<int32_t, std::shared_ptr<TPending>> ById;
  std::array<std::deque<int32_t>, FifoCount> Fifos;  // oldest first
  std::unordered_map<int32_t, std::shared_ptr<TPending>> ByOrder;
  std::unordered_map<int32_t, std::shared_ptr<TPending>> ByExecutions;
};

TQorAwaitable::TQorAwaitable(TQorSocket& Socket, int32_t FirstId)
    : FCore(std::make_shared<TCore>(Socket, FirstId)) {
  using E = TQorSocketEvents;
  const std::shared_ptr<TCore>& Core = FCore;
  TCore::Listen(Core, &E::OnCurrentTime,
                [](TCore& C, TQorSocket*, TDateTime Time) { C.CurrentTimeArrived(Time); });
  TCore::Listen(Core, &E::OnInstrumentSpecDetails, [](TCore& C, TQorSocket* Sender, int32_t Index) {
    const TQorInstrumentSpecItem Item = Sender->InstrumentSpecs().Items(Index);
    C.AddTo<TDetails>(Item.DataID, [&](TDetails& All) { All.push_back(Item); });
  });
  TCore::Listen(Core, &E::OnInstrumentSpecDetailsReady,
                [](TCore& C, TQorSocket*, int32_t Id) { C.Done(Id); });
  TCore::Listen(Core, &E::OnBondSpecDetails, [](TCore& C, TQorSocket* Sender, int32_t Index) {
    const TQorBondSpecItem Item = Sender->BondSpecs().Items(Index);
    C.AddTo<TBonds>(Item.DataID, [&](TBonds& All) { All.push_back(Item); });
  });
  TCore::Listen(
      Core, &E::OnHistoricalData,
      [](TCore& C, TQorSocket*, int32_t Id, int32_t, int32_t, const TQorHistoricalChartData& Bar) {
        C.AddTo<TBars>(Id, [&](TBars& All) { All.push_back(Bar); });
      });
  TCore::Listen(Core, &E::OnHistoricalTickData,
                [](TCore& C, TQorSocket*, int32_t Id, const TQorTickData& Tick) {
                  C.AddTo<TTicks>(Id, [&](TTicks& All) { All.push_back(Tick); });
                });
  TCore::Listen(Core, &E::OnAnswerComplete, [](TCore& C, TQorSocket*, int32_t Id) { C.Done(Id); });
  TCore::Listen(Core, &E::OnSymbolSample,
                [](TCore& C, TQorSocket*, int32_t Id, int32_t, int32_t,
                   const TQorSymbolDerivativeSpecItem& Sample) {
                  C.AddTo<TSymbols>(Id, [&](TSymbols& All) { All.push_back(Sample); });
                });
  TCore::Listen(Core, &E::OnHeadTimestamp,
                [](TCore& C, TQorSocket*, int32_t Id, const std::string& Timestamp) {
                  C.AddTo<std::string>(Id, [&](std::string& Value) { Value = Timestamp; });
                  C.Done(Id);
                });
  TCore::Listen(Core, &E::OnHistogramData,
                [](TCore& C, TQorSocket*, int32_t Id, int32_t, int32_t, double Price, double Size) {
                  C.AddTo<THistogram>(Id, [&](THistogram& All) { All.push_back({Price, Size}); });
                });
  TCore::Listen(
      Core, &E::OnSecurityDefinitionOptionalParameter,
      [](TCore& C, TQorSocket*, int32_t Id, const std::string& Exchange, int32_t UnderConId,
         const std::string& TradingClass, const std::string& Multiplier,
         const std::string& Expirations, const std::string& Strikes) {
        C.AddTo<TChains>(Id, [&](TChains& All) {
          All.push_back({Exchange, UnderConId, TradingClass, Multiplier, Expirations, Strikes});
        });
      });
  TCore::Listen(Core, &E::OnSecurityDefinitionOptionalParameterEnd,
                [](TCore& C, TQorSocket*, int32_t Id) { C.Done(Id); });
  TCore::Listen(Core, &E::OnOpenOrder, [](TCore& C, TQorSocket*, TQorOrder* Order) {
    if (Order != nullptr) C.AddOnce(FifoOpenOrders, OrderKey(*Order), *Order);
  });
  TCore::Listen(Core, &E::OnOpenOrderDetailsReady,
                [](TCore& C, TQorSocket*) { C.OldestEnded(FifoOpenOrders); });
  TCore::Listen(Core, &E::OnCompletedOrders, [](TCore& C, TQorSocket*, TQorOrder* Order) {
    if (Order != nullptr) C.AddOnce(FifoCompleted, OrderKey(*Order), *Order);
  });
  TCore::Listen(Core, &E::OnCompletedOrdersEnd,
                [](TCore& C, TQorSocket*) { C.OldestEnded(FifoCompleted); });
  TCore::Listen(Core, &E::OnExecution, [](TCore& C, TQorSocket* Sender, TQorOrder*) {
    C.ExecutionArrived(Sender->CurrentExecutionRequestId(), Sender->CurrentExecution());
  });
  TCore::Listen(Core, &E::OnExecutionDetailsReady,
                [](TCore& C, TQorSocket*, int32_t RequestId) { C.ExecutionsEnded(RequestId); });
  TCore::Listen(Core, &E::OnVerifiedOrder,
                [](TCore& C, TQorSocket*, TQorOrder* Order) { C.OrderEvent(Order, true); });
  TCore::Listen(Core, &E::OnOrderStatus,
                [](TCore& C, TQorSocket*, TQorOrder* Order, TQorOrderState Status) {
                  C.OrderEvent(Order, Status == osFilled || Status == osCancelled);
                });
  TCore::Listen(Core, &E::OnError,
                [](TCore& C, TQorSocket*, int32_t Id, const TQorErrorData& Error) {
                  C.ErrorArrived(Id, Error);
                });
  TCore::Listen(Core, &E::OnConnectionState, [](TCore& C, TQorSocket*, TQorConnection State) {
    if (State == twsClosed || State == twsFailed) C.FinishAll(TQorAnswerStatus::Disconnected);
  });
  FTimer = std::thread([Core = FCore] { Core->RunTimer(); });
}

TQorAwaitable::~TQorAwaitable() {
  {
    std::lock_guard<std::mutex> Guard(FCore->Mutex);
    FCore->Quitting = true;
  }
  FCore->Wake.notify_all();
  if (FTimer.joinable()) FTimer.join();
  FCore->Attached = false;
  for (const TQorListenerId Id : FCore->Listeners) FCore->Socket.RemoveListener(Id);
  FCore->FinishAll(TQorAnswerStatus::Disconnected);
}

size_t TQorAwaitable::Pending() const {
  std::lock_guard<std::mutex> Guard(FCore->Mutex);
  return FCore->ById.size() + FCore->ByExecutions.size();
}

TQorFuture<TDateTime> TQorAwaitable::CurrentTime(TTimeout Timeout) {
  return TCore::Ask<TDateTime>(FCore, Timeout, FifoTime,
                               [&](int32_t) { FCore->Socket.GetCurrentTWSTime(); });
}

TQorFuture<TDetails> TQorAwaitable::ContractDetails(const TQorOrder& Contract, bool IncludeExpired,
                                                    TTimeout Timeout) {
  return TCore::Ask<TDetails>(FCore, Timeout, FifoCount, [&](int32_t Id) {
    FCore->Socket.GetInstrumentSpecs(Id, &Contract, IncludeExpired);
  });
}

TQorFuture<TBars> TQorAwaitable::HistoricalBars(const TQorBarsRequest& Request, TTimeout Timeout) {
  return TCore::Ask<TBars>(FCore, Timeout, FifoCount, [&](int32_t Id) {
    const TQorContract& C = Request.Contract;
    FCore->Socket.GetHistoricalData(
        Id, C.Symbol, C.LocalSymbol, C.Exchange, C.LastTradeDateOrContractMonth, C.Currency,
        C.PrimaryExchange, C.Multiplier, C.SecurityType, C.Right, C.Strike, Request.EndDateTime,
        Request.Duration, Request.DurationUnits, Request.BarSize, Request.DataBasis,
        Request.ExtendedHours, C.IncludeExpired, false, Request.DateFormat, C.ContractId,
        C.TradingClass, {});
  });
}

TQorFuture<TSymbols> TQorAwaitable::MatchingSymbols(const std::string& Pattern, TTimeout Timeout) {
  return TCore::Ask<TSymbols>(FCore, Timeout, FifoCount, [&](int32_t Id) {
    FCore->Socket.RequestMatchingSymbols(Id, Pattern);
  });
}

TQorFuture<std::string> TQorAwaitable::HeadTimestamp(const TQorInstrumentSpecItem& Contract,
                                                     const std::string& WhatToShow, bool UseRTH,
                                                     TTimeout Timeout) {
  return TCore::Ask<std::string>(FCore, Timeout, FifoCount, [&](int32_t Id) {
    FCore->Socket.RequestHeadTimestamp(Id, Contract, WhatToShow, UseRTH, false, true);
  });
}

TQorFuture<THistogram> TQorAwaitable::Histogram(const TQorInstrumentSpecItem& Contract,
                                                const std::string& TimePeriod, bool UseRTH,
                                                TTimeout Timeout) {
  return TCore::Ask<THistogram>(FCore, Timeout, FifoCount, [&](int32_t Id) {
    FCore->Socket.RequestHistogramData(Id, Contract, UseRTH, false, TimePeriod);
  });
}

TQorFuture<TChains> TQorAwaitable::OptionParameters(const std::string& UnderlyingSymbol,
                                                    TQorSecurityType UnderlyingSecType,
                                                    int32_t UnderlyingConId,
                                                    const std::string& FutFopExchange,
                                                    TTimeout Timeout) {
  return TCore::Ask<TChains>(FCore, Timeout, FifoCount, [&](int32_t Id) {
    FCore->Socket.RequestSecDefOptParams(Id, UnderlyingSymbol, FutFopExchange, UnderlyingSecType,
                                         UnderlyingConId);
  });
}

TQorFuture<TDateTime> TQorAwaitable::CurrentTimeInMillis(TTimeout Timeout) {
  return TCore::Ask<TDateTime>(FCore, Timeout, FifoTime,
                               [&](int32_t) { FCore->Socket.GetCurrentTimeInMillis(); });
}

TQorFuture<TOrderList> TQorAwaitable::OpenOrders(bool AllClients, TTimeout Timeout) {
  return TCore::Ask<TOrderList>(FCore, Timeout, FifoOpenOrders, [&](int32_t) {
    if (AllClients)
      FCore->Socket.GetOpenOrdersAccount();
    else
      FCore->Socket.GetOpenOrdersClient();
  });
}

// The order's id is known only once it is placed, and its answer may be
// decoded on another thread at once: the component's lock holds decoding
// back until the answer is registered.
TQorFuture<TQorOrder> TQorAwaitable::WhatIf(const TQorOrder& Order, TTimeout Timeout) {
  return PlaceWatched(Order, Timeout, true);
}

TQorFuture<TQorOrder> TQorAwaitable::PlaceAndWait(const TQorOrder& Order, TTimeout Timeout) {
  return PlaceWatched(Order, Timeout, false);
}

TQorFuture<TQorOrder> TQorAwaitable::PlaceWatched(const TQorOrder& Order, TTimeout Timeout,
                                                  bool WhatIf) {
  auto Pending = std::make_shared<TPendingOf<TQorOrder>>();
  TQorFuture<TQorOrder> Future(Pending->Promise.get_future(), &FCore->Socket);
  if (!FCore->Connected(*Pending)) return Future;
  TQorSocketLock Lock(FCore->Socket);
  TQorErrorData Refused;
  const TSending Outer = std::exchange(Sending, TSending{FCore.get(), 0, &Refused});
  const int32_t Id = WhatIf ? FCore->Socket.VerifyOrder(&Order) : FCore->Socket.PlaceOrder(&Order);
  Sending = Outer;
  if (Id < 0) {
    // Refused before it was sent, with the error the component reported.
    if (Refused.CodeMsgPair.Code == 0) {
      Refused.CodeMsgPair.Code = -1;
      Refused.CodeMsgPair.Msg = "the order was refused before it was sent";
    }
    Pending->Finish(TQorAnswerStatus::Failed, &Refused);
    return Future;
  }
  FCore->RegisterOrder(Id, Pending, Timeout);
  return Future;
}

TQorFuture<TBonds> TQorAwaitable::BondDetails(const TQorOrder& Contract, TTimeout Timeout) {
  return TCore::Ask<TBonds>(FCore, Timeout, FifoCount, [&](int32_t Id) {
    FCore->Socket.GetInstrumentSpecs(Id, &Contract, false);
  });
}

TQorFuture<TTicks> TQorAwaitable::HistoricalTicks(
    const TQorContract& Contract, const std::string& StartDateTime, const std::string& EndDateTime,
    const std::string& WhatToShow, int32_t NumberOfTicks, bool UseRTH, TTimeout Timeout) {
  return TCore::Ask<TTicks>(FCore, Timeout, FifoCount, [&](int32_t Id) {
    FCore->Socket.GetHistoricalTicks(Id, Contract, StartDateTime, EndDateTime, WhatToShow,
                                     NumberOfTicks, UseRTH ? 1 : 0, false, {});
  });
}

// The component numbers the request; its answer may be decoded on another
// thread at once: the component's lock holds decoding back until the answer
// is registered under that number.
TQorFuture<TExecutions> TQorAwaitable::Executions(const TQorExecutionFilter& Filter,
                                                  TTimeout Timeout) {
  auto Pending = std::make_shared<TPendingOf<TExecutions>>();
  std::future<TQorAnswer<TExecutions>> Answer = Pending->Promise.get_future();
  if (!FCore->Connected(*Pending))
    return TQorFuture<TExecutions>(std::move(Answer), &FCore->Socket);
  TQorSocketLock Lock(FCore->Socket);
  TQorErrorData Refused;
  const uint64_t Before = FCore->Socket.LastPacedTicket();
  const TSending Outer = std::exchange(Sending, TSending{FCore.get(), 0, &Refused});
  const int32_t RequestId = FCore->Socket.GetExecutions(Filter);
  Sending = Outer;
  if (RequestId < 0) {
    if (Refused.CodeMsgPair.Code == 0) {
      Refused.CodeMsgPair.Code = -1;
      Refused.CodeMsgPair.Msg = "the request was refused before it was sent";
    }
    Pending->Finish(TQorAnswerStatus::Failed, &Refused);
    return TQorFuture<TExecutions>(std::move(Answer), &FCore->Socket);
  }
  const uint64_t After = FCore->Socket.LastPacedTicket();
  FCore->RegisterExecutions(RequestId, Pending, Timeout, After != Before ? After : 0);
  return TQorFuture<TExecutions>(std::move(Answer), &FCore->Socket,
                                 TCore::Claim(FCore, RequestId, true));
}

TQorFuture<TOrderList> TQorAwaitable::CompletedOrders(bool ApiOnly, TTimeout Timeout) {
  return TCore::Ask<TOrderList>(FCore, Timeout, FifoCompleted,
                                [&](int32_t) { FCore->Socket.RequestCompletedOrders(ApiOnly); });
}

}  // namespace qor
