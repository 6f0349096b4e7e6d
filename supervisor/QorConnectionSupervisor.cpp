#include "supervisor/QorConnectionSupervisor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qor {

namespace {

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

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Only the message rate matters for what the supervisor sends again.
TQorPacingLimits ResubscribeLimits(int32_t PerSecond) {
  TQorPacingLimits Limits;
  Limits.MessagesPerSecond = std::max(1, PerSecond);
  return Limits;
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
    // What its last making put in the pacing queue; withdrawn before it is
    // made again, so what still waits is not made twice.
    std::vector<uint64_t> Tickets;
  };
  // One step of making subscriptions again, taken on the thread.
  enum class TStep : uint8_t { None, Subscription, OpenOrders, Executions, Report };

  TCore(TQorSocket& SocketRef, const TQorReconnectPolicy& PolicyValue)
      : Socket(SocketRef),
        Policy(PolicyValue),
        Random(PolicyValue.Seed != 0 ? PolicyValue.Seed : SystemSeed()),
        Schedule(ResubscribeLimits(PolicyValue.ResubscribePerSecond)) {}

  static TKey KeyOf(TQorSubscriptionKind Kind, int32_t Id) {
    return (static_cast<uint64_t>(Kind) << 32) | static_cast<uint32_t>(Id);
  }

  void Subscribe(TQorSubscriptionKind Kind, int32_t Id, TQorSubscribeRequest Request);
  void Unsubscribe(TQorSubscriptionKind Kind, int32_t Id);
  // Queues the recorded subscriptions (All) or those not made yet for the
  // thread to make; with CatchUp, the catch-up follows. Report: tell the
  // host once all are made. The caller holds Mutex and wakes the thread.
  void QueueResubscription(bool All, bool CatchUp, bool Report);
  // True while the thread has subscriptions to make again.
  bool ResubscribingLocked() const { return !Remake.empty() || Catching != 0 || Reporting; }
  // Forgets what was still to be made again: the connection ended.
  void DropResubscriptionLocked() {
    Remake.clear();
    Catching = 0;
    Reporting = false;
  }
  // The next step that is due now, or None with At set to when one is.
  TStep NextStepLocked(int64_t Now, int64_t& At, TQorSubscribeRequest& Request, int32_t& Count,
                       uint64_t& Record);
  // Makes the request of record At; notes what of it waits in the pacing
  // queue.
  void Make(uint64_t At, const TQorSubscribeRequest& Request);
  // Takes what the records' last makings left in the pacing queue out of
  // it: all of them are made again. The caller holds Mutex; the component
  // is told once it is let go.
  std::vector<uint64_t> TakeTicketsLocked();
  void Withdraw(const std::vector<uint64_t>& Tickets);
  void CatchUpOpenOrders();
  void CatchUpExecutions();
  // Becoming ready: a drop is over, or the connection was adopted.
  void BecameReady(bool Adopted);
  void ConnectionStateChanged(TQorConnection State);
  void ErrorReported(int32_t Id, const TQorErrorData& Error);
  // False: a fill (or its commission report) already passed on, reported
  // again (after a reconnect).
  bool FirstSeen(std::unordered_set<std::string>& Seen, const std::string& ExecId);
  // Schedules the next attempt (unless one is due) and tells the host;
  // Afresh: the backoff starts again.
  void ScheduleAttempt(bool Afresh);
  int32_t DelayOf(int32_t Attempt);
  // No further attempts; true when one is under way on the thread.
  bool Halt(bool Quit);
  // No reconnect will send what a drop left in the pacing queue any more.
  void LetQueueGo() {
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      if (!Started) return;
    }
    Socket.SetKeepPacedRequestsOnDrop(false);
  }
  // A TCP connect still under way gives up at once instead of at its
  // bound. One that has connected finishes its handshake promptly and is
  // kept. An attempt that has not reached its connect yet abandons itself
  // when it announces twsConnecting (ConnectionStateChanged).
  void AbandonAttempt(bool Attempting) {
    if (Attempting) Socket.AbandonConnect();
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
  int32_t Attempts = 0;  // since the connection last stood for StableAfterMs
  bool Whole = false;    // ready, and not dropped since
  std::chrono::steady_clock::time_point WholeSince{};
  bool Dropped = false;  // a whole connection dropped: resubscribe and catch up when back
  // The first drop not caught up on yet: a catch-up that a second drop cut
  // off still asks from the first.
  TDateTime DroppedAt = 0;
  bool CatchUpOwed = false;
  int32_t Reconnects = 0;
  std::mt19937_64 Random;

  // Making subscriptions again, on the thread, within the message rate:
  // the records to make (by their place; one replaced or forgotten since
  // is skipped), then the catch-up's messages, then the report.
  TQorPacingSchedule Schedule;
  std::deque<uint64_t> Remake;
  int32_t Catching = 0;  // catch-up messages still to send: 2, 1 or 0
  bool Reporting = false;
  int32_t Remade = 0;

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
  bool Later;
  uint64_t At;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    const TKey Key = KeyOf(Kind, Id);
    if (const auto Known = RecordAt.find(Key); Known != RecordAt.end())
      Records.erase(Known->second);
    // Before the connection is ready the request would be refused or, made
    // during a handshake, made twice; while others are made again it waits
    // its turn behind them.
    const bool Queued = Whole && ResubscribingLocked();
    Later = !Whole || Queued;
    At = NextRecord++;
    Records.emplace(At, TRecord{Kind, Id, Request, Later, {}});
    RecordAt[Key] = At;
    if (Queued) {
      // Ahead of the catch-up and the report that follow the records.
      Remake.push_back(At);
    }
  }
  if (!Later) Make(At, Request);
}

void TQorConnectionSupervisor::TCore::Make(uint64_t At, const TQorSubscribeRequest& Request) {
  TQorPacedTickets Queued;
  Request(Socket);
  std::lock_guard<std::mutex> Guard(Mutex);
  if (const auto Record = Records.find(At); Record != Records.end())
    Record->second.Tickets = std::move(Queued.Tickets);
}

std::vector<uint64_t> TQorConnectionSupervisor::TCore::TakeTicketsLocked() {
  std::vector<uint64_t> Tickets;
  for (auto& [At, Record] : Records) {
    Tickets.insert(Tickets.end(), Record.Tickets.begin(), Record.Tickets.end());
    Record.Tickets.clear();
  }
  return Tickets;
}

void TQorConnectionSupervisor::TCore::Withdraw(const std::vector<uint64_t>& Tickets) {
  for (const uint64_t Ticket : Tickets) Socket.WithdrawPaced(Ticket);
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

void TQorConnectionSupervisor::TCore::QueueResubscription(bool All, bool CatchUp, bool Report) {
  Remake.clear();
  for (auto& [At, Record] : Records)
    if (All || Record.Pending) Remake.push_back(At);
  // A catch-up or a report still owed (1101 while a reconnect's were
  // under way) is kept.
  if (CatchUp) Catching = 2;
  Reporting = Reporting || Report;
  Remade = 0;
}

TQorConnectionSupervisor::TCore::TStep TQorConnectionSupervisor::TCore::NextStepLocked(
    int64_t Now, int64_t& At, TQorSubscribeRequest& Request, int32_t& Count, uint64_t& Record) {
  // Records replaced or forgotten since they were queued cost nothing.
  while (!Remake.empty() && Records.find(Remake.front()) == Records.end()) Remake.pop_front();
  if (Remake.empty() && Catching == 0) {
    if (!Reporting) return TStep::None;
    Reporting = false;
    Count = Remade;
    return TStep::Report;
  }
  At = Schedule.EarliestSend(Now);
  if (At > Now) return TStep::None;
  Schedule.Record(Now);
  if (!Remake.empty()) {
    Record = Remake.front();
    Remake.pop_front();
    TRecord& Made = Records.at(Record);
    Made.Pending = false;
    Request = Made.Request;
    ++Remade;
    return TStep::Subscription;
  }
  return Catching-- == 2 ? TStep::OpenOrders : TStep::Executions;
}

// ---------------------------------------------------------------- catching up

void TQorConnectionSupervisor::TCore::CatchUpOpenOrders() { Socket.GetOpenOrdersClient(); }

void TQorConnectionSupervisor::TCore::CatchUpExecutions() {
  TQorExecutionFilter Filter;
  Filter.ClientId = Socket.ClientID();
  Filter.SecurityType = stAll;
  Filter.TimeZone = "UTC";
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    Filter.FromTime = DroppedAt - ExecutionsOverlap;
    CatchUpOwed = false;
  }
  Socket.GetExecutions(Filter);
}

bool TQorConnectionSupervisor::TCore::FirstSeen(std::unordered_set<std::string>& Seen,
                                                const std::string& ExecId) {
  std::lock_guard<std::mutex> Guard(Mutex);
  return Seen.insert(ExecId).second;
}

// ---------------------------------------------------------------- the connection

void TQorConnectionSupervisor::TCore::BecameReady(bool Adopted) {
  bool Back;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    // Adopted after its own twsReady was heard: nothing new.
    if (Adopted && Whole) return;
    Back = Dropped && Running;
    Whole = true;
    WholeSince = std::chrono::steady_clock::now();
    Dropped = false;
    AttemptDue = false;
    if (Back) ++Reconnects;
    // The workstation counts each connection's messages afresh; the
    // start-API message of this one went out just now.
    Schedule = TQorPacingSchedule(ResubscribeLimits(Policy.ResubscribePerSecond));
    if (!Adopted) Schedule.Record(SteadyMs());
    // After a drop everything is made again and the book catches up; else
    // only what was recorded while the connection was not ready.
    QueueResubscription(Back, Back, Back);
  }
  Wake.notify_all();
  if (Back && OnRestored && Attached) OnRestored(TQorRestoreCause::Reconnected);
}

void TQorConnectionSupervisor::TCore::ConnectionStateChanged(TQorConnection State) {
  if (State == twsReady) return BecameReady(false);
  if (State == twsConnecting) {
    // An attempt of the thread that Stop or the destructor overtook before
    // its connect began: it ends here rather than at its bound.
    bool Abandon;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      Abandon = AttemptRunning && !Running && std::this_thread::get_id() == Thread;
    }
    if (Abandon) Socket.AbandonConnect();
    return;
  }
  if (State != twsFailed && State != twsClosed) return;
  if (Socket.EndedByHost()) {
    std::lock_guard<std::mutex> Guard(Mutex);
    Whole = false;
    DropResubscriptionLocked();
    return;
  }
  bool Afresh;
  std::vector<uint64_t> Queued;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    // Only a connection that stood for a while was healthy; one that ended
    // soon after ready (the peer refused what it was sent) backs off.
    Afresh = Whole && std::chrono::steady_clock::now() - WholeSince >=
                          std::chrono::milliseconds(Policy.StableAfterMs);
    if (Whole) {
      Whole = false;
      Dropped = true;
      if (!CatchUpOwed) {
        CatchUpOwed = true;
        DroppedAt = UtcNow();
      }
    }
    DropResubscriptionLocked();
    // The component keeps its pacing queue for the next connection; what of
    // the subscriptions still waits there is made again instead.
    Queued = TakeTicketsLocked();
  }
  Withdraw(Queued);
  ScheduleAttempt(Afresh);
}

void TQorConnectionSupervisor::TCore::ErrorReported(int32_t Id, const TQorErrorData& Error) {
  if (Id != -1) return;
  const int32_t Code = Error.CodeMsgPair.Code;
  if (Code == LinkRestoredDataLost) {
    std::vector<uint64_t> Queued;
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      if (!Running) return;
      Queued = TakeTicketsLocked();
      QueueResubscription(true, false, true);
    }
    Withdraw(Queued);
    Wake.notify_all();
    if (OnRestored && Attached) OnRestored(TQorRestoreCause::LinkRestoredDataLost);
  } else if (Code == LinkRestoredDataKept) {
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      if (!Running) return;
    }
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

void TQorConnectionSupervisor::TCore::ScheduleAttempt(bool Afresh) {
  int32_t Attempt;
  int32_t Delay;
  {
    std::lock_guard<std::mutex> Guard(Mutex);
    // A failed attempt may report both its failure and its close: one next
    // attempt.
    if (!Running || AttemptDue) return;
    Attempts = Afresh ? 1 : Attempts + 1;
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
    DropResubscriptionLocked();
    // The thread itself (a callback of its attempt) cannot interrupt itself.
    Attempting = AttemptRunning && std::this_thread::get_id() != Thread;
  }
  Wake.notify_all();
  return Attempting;
}

void TQorConnectionSupervisor::TCore::Run() {
  std::unique_lock<std::mutex> Lock(Mutex);
  while (!Quitting) {
    if (ResubscribingLocked()) {
      const int64_t Now = SteadyMs();
      int64_t At = Now;
      TQorSubscribeRequest Request;
      int32_t Count = 0;
      uint64_t Record = 0;
      const TStep Step = NextStepLocked(Now, At, Request, Count, Record);
      if (Step == TStep::None) {
        // Bounded like every wait here; a drop or Stop empties the queue.
        Wake.wait_for(Lock, std::chrono::milliseconds(std::clamp<int64_t>(At - Now, 1, 1000)));
        continue;
      }
      Lock.unlock();
      switch (Step) {
        case TStep::Subscription:
          Make(Record, Request);
          break;
        case TStep::OpenOrders:
          CatchUpOpenOrders();
          break;
        case TStep::Executions:
          CatchUpExecutions();
          break;
        case TStep::Report:
          if (OnResubscribed && Attached) OnResubscribed(Count);
          break;
        case TStep::None:
          break;
      }
      Lock.lock();
      continue;
    }
    if (!AttemptDue) {
      // Bounded: the loop looks at its state again at least every IdleRecheck.
      Wake.wait_for(Lock, IdleRecheck,
                    [&] { return Quitting || AttemptDue || ResubscribingLocked(); });
      continue;
    }
    if (std::chrono::steady_clock::now() < AttemptAt) {
      const auto At = AttemptAt;
      Wake.wait_until(Lock, At, [&] {
        return Quitting || !AttemptDue || AttemptAt != At || ResubscribingLocked();
      });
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
  FCore->LetQueueGo();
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
  // A drop no longer refuses what waits in the pacing queue: the next
  // connection sends it.
  Socket.SetKeepPacedRequestsOnDrop(true);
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
  // A connection the host made before is adopted: its drop is a drop. The
  // listeners are in place first, so a twsReady on its way is heard too.
  if (Socket.Ready()) Core.BecameReady(true);
}

void TQorConnectionSupervisor::Stop() {
  FCore->AbandonAttempt(FCore->Halt(false));
  FCore->LetQueueGo();
}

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
    // Made again on the supervisor's thread: the scanner is looked at under
    // the component's lock.
    const TQorSocketLock Lock(S);
    if (S.Scanner().IndexOfScanId(ScanId) >= 0)
      S.RequestScan(ScanId, Criteria);
    else
      S.Scanner().NewScan(ScanId, Criteria);
  });
}

}  // namespace qor
