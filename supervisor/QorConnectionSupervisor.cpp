#include "supervisor/QorConnectionSupervisor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qor {

namespace {

constexpr int32_t LinkLost = 1100;
constexpr int32_t LinkRestoredDataLost = 1101;
constexpr int32_t LinkRestoredDataKept = 1102;
// Executions are asked for from this long before the drop: a fill the peer
// was reporting as the link went may not have arrived.
constexpr TDateTime ExecutionsOverlap = 5.0 / (24 * 60);
// The longest the thread sleeps while no attempt is due.
constexpr std::chrono::seconds IdleRecheck{1};

using TCancel = void (*)(TQorSocket& Socket, int32_t Id);

struct TCancelRow {
  TQorSubscriptionKind Kind;
  TCancel Cancel;
};

// How each kind of subscription ends. A session setting has no end.
constexpr std::array<TCancelRow, 10> CancelRows{{
    {TQorSubscriptionKind::MarketData, [](TQorSocket& S, int32_t Id) { S.CancelMarketData(Id); }},
    {TQorSubscriptionKind::MarketDepth, [](TQorSocket& S, int32_t Id) { S.CancelMarketDepth(Id); }},
    {TQorSubscriptionKind::TickByTick,
     [](TQorSocket& S, int32_t Id) { S.CancelTickByTickData(Id); }},
    {TQorSubscriptionKind::AccountUpdates,
     [](TQorSocket& S, int32_t) { S.CancelAccountUpdates(); }},
    {TQorSubscriptionKind::ProfitLoss, [](TQorSocket& S, int32_t Id) { S.CancelPnL(Id); }},
    {TQorSubscriptionKind::ProfitLossSingle,
     [](TQorSocket& S, int32_t Id) { S.CancelPnLSingle(Id); }},
    {TQorSubscriptionKind::RealTimeBars,
     [](TQorSocket& S, int32_t Id) { S.CancelRealTimeData(Id); }},
    {TQorSubscriptionKind::HistoricalData,
     [](TQorSocket& S, int32_t Id) { S.CancelHistoricalData(Id); }},
    {TQorSubscriptionKind::NewsBulletins, [](TQorSocket& S, int32_t) { S.CancelNewsBulletins(); }},
    {TQorSubscriptionKind::Scan, [](TQorSocket& S, int32_t Id) { S.CancelScan(Id); }},
}};

TCancel CancelOf(TQorSubscriptionKind Kind) {
  for (const TCancelRow& Row : CancelRows)
    if (Row.Kind == Kind) return Row.Cancel;
  return nullptr;
}

uint64_t SystemSeed() {
  std::random_device Device;
  return (static_cast<uint64_t>(Device()) << 32) ^ Device();
}

}  // namespace

// ---------------------------------------------------------------- the core

struct TQorConnectionSupervisor::TCore {
  using TKey = uint64_t;
  struct TRecord {
    TQorSubscriptionKind Kind;
    int32_t Id;
    TQorSubscribeRequest Request;
    bool Pending = false;  // not made yet: the connection was down
  };
  TCore(TQorSocket& SocketRef, const TQorReconnectPolicy& PolicyValue)
      : Socket(SocketRef),
        Policy(PolicyValue),
        Random(PolicyValue.Seed != 0 ? PolicyValue.Seed : SystemSeed()) {}

  static TKey KeyOf(TQorSubscriptionKind Kind, int32_t Id) {
    return (static_cast<uint64_t>(Kind) << 32) | static_cast<uint32_t>(Id);
  }

  void Subscribe(TQorSubscriptionKind Kind, int32_t Id, TQorSubscribeRequest Request);
  void Unsubscribe(TQorSubscriptionKind Kind, int32_t Id);
  // Makes the recorded subscriptions again (All) or those not made yet;
  // returns how many.
  int32_t Resubscribe(bool All);
  void CatchUpOrders();
  void ConnectionStateChanged(TQorConnection State);
  void ErrorReported(int32_t Id, const TQorErrorData& Error);
  // False: a fill (or its commission report) already passed on, reported
  // again (after a reconnect).
  bool FirstSeen(std::unordered_set<std::string>& Seen, const std::string& ExecId);
  // Schedules the next attempt (unless one is due) and tells the host.
  void ScheduleAttempt(bool AfterDrop);
  int32_t DelayOf(int32_t Attempt);
  // No further attempts; true when one is under way on the thread.
  bool Halt(bool Quit);
  // A connect still under way gives up at once instead of at its bound.
  // One that has connected finishes its handshake promptly and is kept.
  void AbandonAttempt(bool Attempting) {
    if (Attempting && !Socket.Connected()) Socket.SetConnected(false);
  }
  void Run();

  TQorSocket& Socket;
  const TQorReconnectPolicy Policy;
  // Set once by Start, before any of the component's callbacks reach here.
  std::function<void(int32_t Attempt, int32_t DelayMs)> OnReconnecting;
  std::function<void(TQorRestoreCause Cause)> OnRestored;
  std::function<void(int32_t Count)> OnResubscribed;
  TQorExecutionEvent OnExecution;
  TQorCommissionFeesReportEvent OnCommissionFeesReport;
  std::vector<TQorListenerId> Listeners;
  // Cleared when the supervisor is destroyed: a listener still running on
  // another thread then does nothing more.
  std::atomic<bool> Attached{true};

  mutable std::mutex Mutex;
  std::condition_variable Wake;
  std::thread::id Thread;
  bool Started = false;
  bool Running = false;
  bool Quitting = false;        // the thread ends
  bool AttemptDue = false;      // an attempt waits for AttemptAt
  bool AttemptRunning = false;  // the thread is inside SetConnected
  std::chrono::steady_clock::time_point AttemptAt{};
  int32_t Attempts = 0;  // since the connection was last whole
  bool Whole = false;    // ready, and not dropped since
  bool Dropped = false;  // a whole connection dropped: resubscribe and catch up when back
  TDateTime DroppedAt = 0;
  int32_t Reconnects = 0;
  std::mt19937_64 Random;

  // Recorded subscriptions in the order they were made, and where each is.
  std::map<uint64_t, TRecord> Records;
  std::unordered_map<TKey, uint64_t> RecordAt;
  uint64_t NextRecord = 1;

  // The fills passed on to the host, by execution id.
  std::unordered_set<std::string> SeenExecutions;
  std::unordered_set<std::string> SeenCommissions;
};

// ---------------------------------------------------------------- subscriptions

void TQorConnectionSupervisor::TCore::Subscribe(TQorSubscriptionKind Kind, int32_t Id,
                                                TQorSubscribeRequest Request) {
  if (!Request) return;
  const bool Connected = Socket.Connected();
  bool Later;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    const TKey Key = KeyOf(Kind, Id);
    if (const auto Known = RecordAt.find(Key); Known != RecordAt.end())
      Records.erase(Known->second);
    // While the connection is down the request would only be refused: it
    // is made once the connection is back.
    Later = Running && !Connected;
    const uint64_t At = NextRecord++;
    Records.emplace(At, TRecord{Kind, Id, Request, Later});
    RecordAt[Key] = At;
  }
  if (!Later) Request(Socket);
}

void TQorConnectionSupervisor::TCore::Unsubscribe(TQorSubscriptionKind Kind, int32_t Id) {
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    if (const auto Known = RecordAt.find(KeyOf(Kind, Id)); Known != RecordAt.end()) {
      Records.erase(Known->second);
      RecordAt.erase(Known);
    }
  }
  if (const TCancel Cancel = CancelOf(Kind)) Cancel(Socket, Id);
}

int32_t TQorConnectionSupervisor::TCore::Resubscribe(bool All) {
  std::vector<TQorSubscribeRequest> Requests;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    for (auto& [At, Record] : Records) {
      if (!All && !Record.Pending) continue;
      Record.Pending = false;
      Requests.push_back(Record.Request);
    }
  }
  for (const TQorSubscribeRequest& Request : Requests) Request(Socket);
  return static_cast<int32_t>(Requests.size());
}

// ---------------------------------------------------------------- catching up

void TQorConnectionSupervisor::TCore::CatchUpOrders() {
  TQorExecutionFilter Filter;
  Filter.ClientId = Socket.ClientID();
  Filter.SecurityType = stAll;
  Filter.TimeZone = "UTC";
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    Filter.FromTime = DroppedAt - ExecutionsOverlap;
  }
  Socket.GetOpenOrdersClient();
  Socket.GetExecutions(Filter);
}

bool TQorConnectionSupervisor::TCore::FirstSeen(std::unordered_set<std::string>& Seen,
                                                const std::string& ExecId) {
  std::lock_guard<std::mutex> Guard(Mutex);
  return Seen.insert(ExecId).second;
}

// ---------------------------------------------------------------- the connection

void TQorConnectionSupervisor::TCore::ConnectionStateChanged(TQorConnection State) {
  if (State == twsReady) {
    bool Back;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      Back = Dropped && Running;
      Whole = true;
      Dropped = false;
      Attempts = 0;
      AttemptDue = false;
      if (Back) ++Reconnects;
    }
    if (!Back) {
      Resubscribe(false);  // those made while the first connect ran
      return;
    }
    const int32_t Count = Resubscribe(true);
    CatchUpOrders();
    if (OnRestored && Attached) OnRestored(TQorRestoreCause::Reconnected);
    if (OnResubscribed && Attached) OnResubscribed(Count);
    return;
  }
  if (State != twsFailed && State != twsClosed) return;
  if (Socket.EndedByHost()) {
    std::lock_guard<std::mutex> Guard(Mutex);
    Whole = false;
    return;
  }
  bool AfterDrop;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    AfterDrop = Whole;
    if (Whole) {
      Whole = false;
      Dropped = true;
      DroppedAt = UtcNow();
    }
  }
  ScheduleAttempt(AfterDrop);
}

void TQorConnectionSupervisor::TCore::ErrorReported(int32_t Id, const TQorErrorData& Error) {
  if (Id != -1) return;
  const int32_t Code = Error.CodeMsgPair.Code;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    if (Code == LinkLost || !Running) return;
  }
  if (Code == LinkRestoredDataLost) {
    const int32_t Count = Resubscribe(true);
    if (OnRestored && Attached) OnRestored(TQorRestoreCause::LinkRestoredDataLost);
    if (OnResubscribed && Attached) OnResubscribed(Count);
  } else if (Code == LinkRestoredDataKept) {
    if (OnRestored && Attached) OnRestored(TQorRestoreCause::LinkRestoredDataKept);
  }
}

int32_t TQorConnectionSupervisor::TCore::DelayOf(int32_t Attempt) {
  const double First = std::max(0, Policy.FirstDelayMs);
  const double Longest = std::max(First, static_cast<double>(Policy.MaxDelayMs));
  const double Grown =
      std::min(Longest, First * std::pow(std::max(1.0, Policy.Factor), std::max(0, Attempt - 1)));
  const double Spread = std::clamp(Policy.Jitter, 0.0, 1.0) * Grown;
  std::uniform_real_distribution<double> Draw(Grown - Spread, Grown + Spread);
  return static_cast<int32_t>(std::clamp(Draw(Random), 0.0, Longest));
}

void TQorConnectionSupervisor::TCore::ScheduleAttempt(bool AfterDrop) {
  int32_t Attempt;
  int32_t Delay;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    // A failed attempt may report both its failure and its close: one next
    // attempt.
    if (!Running || AttemptDue) return;
    Attempts = AfterDrop ? 1 : Attempts + 1;
    Attempt = Attempts;
    Delay = DelayOf(Attempt);
    AttemptDue = true;
    AttemptAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(Delay);
  }
  Wake.notify_all();
  if (OnReconnecting && Attached) OnReconnecting(Attempt, Delay);
}

bool TQorConnectionSupervisor::TCore::Halt(bool Quit) {
  bool Attempting;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    Running = false;
    AttemptDue = false;
    Quitting = Quitting || Quit;
    // The thread itself (a callback of its attempt) cannot interrupt itself.
    Attempting = AttemptRunning && std::this_thread::get_id() != Thread;
  }
  Wake.notify_all();
  return Attempting;
}

void TQorConnectionSupervisor::TCore::Run() {
  std::unique_lock<std::mutex> Lock(Mutex);
  while (!Quitting) {
    if (!AttemptDue) {
      // Bounded: the loop looks at its state again at least every IdleRecheck.
      Wake.wait_for(Lock, IdleRecheck, [&] { return Quitting || AttemptDue; });
      continue;
    }
    if (std::chrono::steady_clock::now() < AttemptAt) {
      const auto At = AttemptAt;
      Wake.wait_until(Lock, At, [&] { return Quitting || !AttemptDue || AttemptAt != At; });
      continue;
    }
    AttemptDue = false;
    if (!Running) continue;
    AttemptRunning = true;
    Lock.unlock();
    // A connection the host made meanwhile is left alone.
    if (!Socket.Connected()) Socket.SetConnected(true);
    Lock.lock();
    AttemptRunning = false;
  }
}

// ---------------------------------------------------------------- the supervisor

TQorConnectionSupervisor::TQorConnectionSupervisor(TQorSocket& Socket,
                                                   const TQorReconnectPolicy& Policy)
    : FCore(std::make_shared<TCore>(Socket, Policy)) {}

TQorConnectionSupervisor::~TQorConnectionSupervisor() {
  FCore->AbandonAttempt(FCore->Halt(true));
  if (FThread.joinable()) FThread.join();
  FCore->Attached = false;
  for (const TQorListenerId Id : FCore->Listeners) FCore->Socket.RemoveListener(Id);
}

void TQorConnectionSupervisor::Start() {
  TCore& Core = *FCore;
  {
    std::lock_guard<std::mutex> Guard(Core.Mutex);
    if (Core.Started) return;
    Core.Started = true;
    Core.Running = true;
  }
  TQorSocket& Socket = Core.Socket;
  Core.OnReconnecting = OnReconnecting;
  Core.OnRestored = OnRestored;
  Core.OnResubscribed = OnResubscribed;
  Core.OnExecution = OnExecution;
  Core.OnCommissionFeesReport = OnCommissionFeesReport;
  // Each listener holds the core, so one still running after the
  // supervisor is gone finds it.
  const std::shared_ptr<TCore> Held = FCore;
  Core.Listeners = {
      Socket.AddListener(&TQorSocketEvents::OnConnectionState,
                         [Held](TQorSocket*, TQorConnection State) {
                           if (Held->Attached) Held->ConnectionStateChanged(State);
                         }),
      Socket.AddListener(&TQorSocketEvents::OnError,
                         [Held](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
                           if (Held->Attached) Held->ErrorReported(Id, Error);
                         }),
      // The execution being reported, not the order's whole list: the
      // check costs the same however many fills the order has.
      Socket.AddListener(&TQorSocketEvents::OnExecution,
                         [Held](TQorSocket* Sender, TQorOrder* Order) {
                           if (Held->Attached && Held->OnExecution &&
                               Held->FirstSeen(Held->SeenExecutions,
                                               Sender->CurrentExecution().ExecutionId))
                             Held->OnExecution(Sender, Order);
                         }),
      Socket.AddListener(&TQorSocketEvents::OnCommissionFeesReport,
                         [Held](TQorSocket* Sender, PTQorCommissionFeesReport Report) {
                           if (Held->Attached && Held->OnCommissionFeesReport &&
                               Report != nullptr &&
                               Held->FirstSeen(Held->SeenCommissions, Report->ExecID))
                             Held->OnCommissionFeesReport(Sender, Report);
                         }),
  };
  {
    std::lock_guard<std::mutex> Guard(Core.Mutex);
    FThread = std::thread([Held] { Held->Run(); });
    Core.Thread = FThread.get_id();
    if (!Socket.Connected()) {
      // The first connect is made at once; it is no reconnect.
      Core.AttemptDue = true;
      Core.AttemptAt = std::chrono::steady_clock::now();
      Core.Attempts = 0;
    }
  }
  Core.Wake.notify_all();
}

void TQorConnectionSupervisor::Stop() { FCore->AbandonAttempt(FCore->Halt(false)); }

bool TQorConnectionSupervisor::Running() const {
  std::lock_guard<std::mutex> Guard(FCore->Mutex);
  return FCore->Running;
}

bool TQorConnectionSupervisor::Reconnecting() const {
  std::lock_guard<std::mutex> Guard(FCore->Mutex);
  return FCore->Running && (FCore->AttemptDue || FCore->AttemptRunning);
}

int32_t TQorConnectionSupervisor::Reconnects() const {
  std::lock_guard<std::mutex> Guard(FCore->Mutex);
  return FCore->Reconnects;
}

size_t TQorConnectionSupervisor::SubscriptionCount() const {
  std::lock_guard<std::mutex> Guard(FCore->Mutex);
  return FCore->Records.size();
}

void TQorConnectionSupervisor::Subscribe(TQorSubscriptionKind Kind, int32_t Id,
                                         TQorSubscribeRequest Request) {
  FCore->Subscribe(Kind, Id, std::move(Request));
}

void TQorConnectionSupervisor::Unsubscribe(TQorSubscriptionKind Kind, int32_t Id) {
  FCore->Unsubscribe(Kind, Id);
}

void TQorConnectionSupervisor::GetMarketData(int32_t DataId, const TQorOrder& Order,
                                             const std::string& GenericTicks) {
  Subscribe(TQorSubscriptionKind::MarketData, DataId, [DataId, Order, GenericTicks](TQorSocket& S) {
    S.GetMarketData(DataId, &Order, GenericTicks);
  });
}

void TQorConnectionSupervisor::GetMarketDepth(int32_t DataId, const TQorOrder& Order,
                                              int32_t Rows) {
  Subscribe(TQorSubscriptionKind::MarketDepth, DataId,
            [DataId, Order, Rows](TQorSocket& S) { S.GetMarketDepth(DataId, &Order, Rows); });
}

void TQorConnectionSupervisor::GetTickByTickData(int32_t DataId, const TQorContract& Contract,
                                                 TQorTickDataType TickType, int32_t NumberOfTicks,
                                                 bool IgnoreSize) {
  Subscribe(TQorSubscriptionKind::TickByTick, DataId, [=](TQorSocket& S) {
    S.GetTickByTickData(DataId, Contract, TickType, NumberOfTicks, IgnoreSize);
  });
}

void TQorConnectionSupervisor::GetAccountUpdates(const std::string& AccountCode) {
  Subscribe(TQorSubscriptionKind::AccountUpdates, 0,
            [AccountCode](TQorSocket& S) { S.GetAccountUpdates(AccountCode); });
}

void TQorConnectionSupervisor::RequestPnL(int32_t DataId, const std::string& Account,
                                          const std::string& ModelCode) {
  Subscribe(TQorSubscriptionKind::ProfitLoss, DataId,
            [=](TQorSocket& S) { S.RequestPnL(DataId, Account, ModelCode); });
}

void TQorConnectionSupervisor::GetNewsBulletins(bool AllMessages) {
  Subscribe(TQorSubscriptionKind::NewsBulletins, 0,
            [AllMessages](TQorSocket& S) { S.GetNewsBulletins(AllMessages); });
}

void TQorConnectionSupervisor::RequestMarketDataType(TQorMarketDataType DataType) {
  Subscribe(TQorSubscriptionKind::MarketDataType, 0,
            [DataType](TQorSocket& S) { S.RequestMarketDataType(DataType); });
}

void TQorConnectionSupervisor::RequestScan(int32_t ScanId, const TQorScanCriteria& Criteria) {
  Subscribe(TQorSubscriptionKind::Scan, ScanId, [ScanId, Criteria](TQorSocket& S) {
    if (S.Scanner().IndexOfScanId(ScanId) >= 0)
      S.RequestScan(ScanId, Criteria);
    else
      S.Scanner().NewScan(ScanId, Criteria);
  });
}

}  // namespace qor
