#include "awaitable/QorAwaitable.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "model/QorErrorClass.h"

namespace qor {

namespace {

using TClock = std::chrono::steady_clock;

// One awaited answer: what has arrived so far and its promise.
struct TPending {
  virtual ~TPending() = default;
  virtual void Finish(TQorAnswerStatus Status, const TQorErrorData* Error) = 0;
  TClock::time_point Deadline{};
};

template <typename TValue>
struct TPendingOf : TPending {
  std::promise<TQorAnswer<TValue>> Promise;
  TQorAnswer<TValue> Answer;

  void Finish(TQorAnswerStatus Status, const TQorErrorData* Error) override {
    Answer.Status = Status;
    if (Error != nullptr) Answer.Error = *Error;
    Promise.set_value(std::move(Answer));
  }
};

using TDetails = std::vector<TQorInstrumentSpecItem>;
using TBars = std::vector<TQorHistoricalChartData>;

// An error under a request's id that ends it: the request failed, or the
// library refused to send it.
bool EndsRequest(int32_t Code) {
  const TQorErrorClass Class = ErrorClassOf(Code);
  return Class == TQorErrorClass::Request || Class == TQorErrorClass::Client;
}

}  // namespace

struct TQorAwaitable::TCore {
  TCore(TQorSocket& SocketRef, int32_t FirstId) : Socket(SocketRef), NextId(FirstId) {}

  // Registers an answer under a new id; Fifo: it is also answered in turn
  // by a message that names no id.
  int32_t Register(const std::shared_ptr<TPending>& Pending, TTimeout Timeout, bool Fifo) {
    std::lock_guard<std::mutex> Guard(Mutex);
    const int32_t Id = NextId++;
    Pending->Deadline = TClock::now() + Timeout;
    ById.emplace(Id, Pending);
    if (Fifo) TimeOrder.push_back(Id);
    Wake.notify_all();
    return Id;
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
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      All.swap(ById);
      TimeOrder.clear();
    }
    for (auto& [Id, Pending] : All) Pending->Finish(Status, nullptr);
  }

  void CurrentTimeArrived(TDateTime Time) {
    std::shared_ptr<TPending> Pending;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      // The oldest request still awaited; one that timed out is skipped.
      while (!TimeOrder.empty() && !Pending) {
        Pending = TakeLocked(TimeOrder.front());
        TimeOrder.pop_front();
      }
    }
    if (!Pending) return;
    static_cast<TPendingOf<TDateTime>&>(*Pending).Answer.Value = Time;
    Pending->Finish(TQorAnswerStatus::Done, nullptr);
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
      for (auto It = ById.begin(); It != ById.end();) {
        if (It->second->Deadline <= Now) {
          Late.push_back(std::move(It->second));
          It = ById.erase(It);
        } else {
          Next = std::min(Next, It->second->Deadline);
          ++It;
        }
      }
      if (!Late.empty()) {
        Lock.unlock();
        for (const auto& Pending : Late) Pending->Finish(TQorAnswerStatus::TimedOut, nullptr);
        Lock.lock();
        continue;
      }
      if (Next == TClock::time_point::max())
        Wake.wait(Lock);
      else
        Wake.wait_until(Lock, Next);
    }
  }

  TQorSocket& Socket;
  std::vector<TQorListenerId> Listeners;
  std::atomic<bool> Attached{true};
  mutable std::mutex Mutex;
  std::condition_variable Wake;
  bool Quitting = false;
  int32_t NextId;
  std::unordered_map<int32_t, std::shared_ptr<TPending>> ById;
  std::deque<int32_t> TimeOrder;  // current-time requests, oldest first
};

TQorAwaitable::TQorAwaitable(TQorSocket& Socket, int32_t FirstId)
    : FCore(std::make_shared<TCore>(Socket, FirstId)) {
  // Each listener holds the core, so one still running on another thread
  // after the layer is gone finds it.
  const std::shared_ptr<TCore> Core = FCore;
  FCore->Listeners = {
      Socket.AddListener(&TQorSocketEvents::OnCurrentTime,
                         TQorCurrentTimeEvent([Core](TQorSocket*, TDateTime Time) {
                           if (Core->Attached) Core->CurrentTimeArrived(Time);
                         })),
      Socket.AddListener(
          &TQorSocketEvents::OnInstrumentSpecDetails,
          TQorInstrumentSpecDetails([Core](TQorSocket* Sender, int32_t Index) {
            if (!Core->Attached) return;
            const TQorInstrumentSpecItem Item = Sender->InstrumentSpecs().Items(Index);
            Core->AddTo<TDetails>(Item.DataID, [&](TDetails& All) { All.push_back(Item); });
          })),
      Socket.AddListener(&TQorSocketEvents::OnInstrumentSpecDetailsReady,
                         TQorInstrumentSpecDetailsReady([Core](TQorSocket*, int32_t Id) {
                           if (!Core->Attached) return;
                           if (const auto Pending = Core->Take(Id))
                             Pending->Finish(TQorAnswerStatus::Done, nullptr);
                         })),
      Socket.AddListener(
          &TQorSocketEvents::OnHistoricalData,
          TQorHistoricalDataEvent([Core](TQorSocket*, int32_t Id, int32_t Item, int32_t Count,
                                         const TQorHistoricalChartData& Bar) {
            if (!Core->Attached) return;
            Core->AddTo<TBars>(Id, [&](TBars& All) { All.push_back(Bar); });
            if (Item < Count) return;
            if (const auto Pending = Core->Take(Id))
              Pending->Finish(TQorAnswerStatus::Done, nullptr);
          })),
      Socket.AddListener(&TQorSocketEvents::OnError,
                         TQorError([Core](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
                           if (!Core->Attached || Id < 0 || !EndsRequest(Error.CodeMsgPair.Code))
                             return;
                           if (const auto Pending = Core->Take(Id))
                             Pending->Finish(TQorAnswerStatus::Failed, &Error);
                         })),
      Socket.AddListener(&TQorSocketEvents::OnConnectionState,
                         TQorConnectionState([Core](TQorSocket*, TQorConnection State) {
                           if (Core->Attached && (State == twsClosed || State == twsFailed))
                             Core->FinishAll(TQorAnswerStatus::Disconnected);
                         })),
  };
  FTimer = std::thread([Core] { Core->RunTimer(); });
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
  return FCore->ById.size();
}

std::future<TQorAnswer<TDateTime>> TQorAwaitable::CurrentTime(TTimeout Timeout) {
  auto Pending = std::make_shared<TPendingOf<TDateTime>>();
  std::future<TQorAnswer<TDateTime>> Future = Pending->Promise.get_future();
  if (!FCore->Connected(*Pending)) return Future;
  FCore->Register(Pending, Timeout, true);
  FCore->Socket.GetCurrentTWSTime();
  return Future;
}

std::future<TQorAnswer<TDetails>> TQorAwaitable::ContractDetails(const TQorOrder& Contract,
                                                                 bool IncludeExpired,
                                                                 TTimeout Timeout) {
  auto Pending = std::make_shared<TPendingOf<TDetails>>();
  std::future<TQorAnswer<TDetails>> Future = Pending->Promise.get_future();
  if (!FCore->Connected(*Pending)) return Future;
  const int32_t Id = FCore->Register(Pending, Timeout, false);
  FCore->Socket.GetInstrumentSpecs(Id, &Contract, IncludeExpired);
  return Future;
}

std::future<TQorAnswer<TBars>> TQorAwaitable::HistoricalBars(const TQorBarsRequest& Request,
                                                             TTimeout Timeout) {
  auto Pending = std::make_shared<TPendingOf<TBars>>();
  std::future<TQorAnswer<TBars>> Future = Pending->Promise.get_future();
  if (!FCore->Connected(*Pending)) return Future;
  const int32_t Id = FCore->Register(Pending, Timeout, false);
  const TQorContract& C = Request.Contract;
  FCore->Socket.GetHistoricalData(
      Id, C.Symbol, C.LocalSymbol, C.Exchange, C.LastTradeDateOrContractMonth, C.Currency,
      C.PrimaryExchange, C.Multiplier, C.SecurityType, C.Right, C.Strike, Request.EndDateTime,
      Request.Duration, Request.DurationUnits, Request.BarSize, Request.DataBasis,
      Request.ExtendedHours, C.IncludeExpired, false, Request.DateFormat, C.ContractId,
      C.TradingClass, {});
  return Future;
}

}  // namespace qor
