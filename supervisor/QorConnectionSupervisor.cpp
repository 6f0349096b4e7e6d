#include "supervisor/QorConnectionSupervisor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qor {

namespace {

constexpr int32_t LinkLost = 1100;
constexpr int32_t LinkRestoredDataLost = 1101;
constexpr int32_t LinkRestoredDataKept = 1102;
// Executions are asked for from this long before the drop: a fill the peer
// was reporting as the link went may not have arrived.
constexpr TDateTime ExecutionsOverlap = 5.0 / (24 * 60);

using TCancel = void (*)(TQorSocket& Socket, int32_t Id);

struct TCancelRow {
  TQorSubscriptionKind Kind;
  TCancel Cancel;
};

// How each kind of subscription ends.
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

TQorConnectionSupervisor::TQorConnectionSupervisor(TQorSocket& Socket,
                                                   const TQorReconnectPolicy& Policy)
    : FSocket(Socket), FPolicy(Policy), FRandom(Policy.Seed != 0 ? Policy.Seed : SystemSeed()) {}

TQorConnectionSupervisor::~TQorConnectionSupervisor() {
  bool Attempting;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    FRunning = false;
    FQuitting = true;
    Attempting = FAttemptRunning;
  }
  FWake.notify_all();
  AbandonAttempt(Attempting);
  if (FThread.joinable()) FThread.join();
  if (!FStarted) return;
  FSocket.OnConnectionState = std::move(FHost.OnConnectionState);
  FSocket.OnError = std::move(FHost.OnError);
  FSocket.OnExecution = std::move(FHost.OnExecution);
  FSocket.OnCommissionFeesReport = std::move(FHost.OnCommissionFeesReport);
  FSocket.OnExecutionDetailsReady = std::move(FHost.OnExecutionDetailsReady);
}

void TQorConnectionSupervisor::Start() {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (FStarted) return;
    FStarted = true;
    FRunning = true;
  }
  FHost.OnConnectionState = FSocket.OnConnectionState;
  FHost.OnError = FSocket.OnError;
  FHost.OnExecution = FSocket.OnExecution;
  FHost.OnCommissionFeesReport = FSocket.OnCommissionFeesReport;
  FHost.OnExecutionDetailsReady = FSocket.OnExecutionDetailsReady;
  FSocket.OnConnectionState = [this](TQorSocket* Sender, TQorConnection State) {
    if (FHost.OnConnectionState) FHost.OnConnectionState(Sender, State);
    ConnectionStateChanged(State);
  };
  FSocket.OnError = [this](TQorSocket* Sender, int32_t Id, const TQorErrorData& Error) {
    if (FHost.OnError) FHost.OnError(Sender, Id, Error);
    ErrorReported(Id, Error);
  };
  FSocket.OnExecution = [this](TQorSocket* Sender, TQorOrder* Order) {
    if (PassExecution(Order) && FHost.OnExecution) FHost.OnExecution(Sender, Order);
  };
  FSocket.OnCommissionFeesReport = [this](TQorSocket* Sender, PTQorCommissionFeesReport Report) {
    if ((Report == nullptr || PassCommission(Report->ExecID)) && FHost.OnCommissionFeesReport)
      FHost.OnCommissionFeesReport(Sender, Report);
  };
  FSocket.OnExecutionDetailsReady = [this](TQorSocket* Sender, int32_t RequestId) {
    if (PassExecutionsEnd(RequestId) && FHost.OnExecutionDetailsReady)
      FHost.OnExecutionDetailsReady(Sender, RequestId);
  };
  FThread = std::thread(&TQorConnectionSupervisor::Run, this);
  if (!FSocket.Connected()) {
    // The first connect is made at once; it is no reconnect.
    std::lock_guard<std::mutex> Guard(FMutex);
    FAttemptDue = true;
    FAttemptAt = std::chrono::steady_clock::now();
    FAttempts = 0;
  }
  FWake.notify_all();
}

void TQorConnectionSupervisor::Stop() {
  bool Attempting;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    FRunning = false;
    FAttemptDue = false;
    Attempting = FAttemptRunning && std::this_thread::get_id() != FThread.get_id();
  }
  FWake.notify_all();
  AbandonAttempt(Attempting);
}

void TQorConnectionSupervisor::AbandonAttempt(bool Attempting) {
  // A connect still under way gives up at once instead of at its bound. One
  // that has connected finishes its handshake promptly and is kept.
  if (Attempting && !FSocket.Connected()) FSocket.SetConnected(false);
}

bool TQorConnectionSupervisor::Running() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FRunning;
}

bool TQorConnectionSupervisor::Reconnecting() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FRunning && (FAttemptDue || FAttemptRunning);
}

int32_t TQorConnectionSupervisor::Reconnects() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FReconnects;
}

// ---------------------------------------------------------------- subscriptions

TQorConnectionSupervisor::TKey TQorConnectionSupervisor::KeyOf(TQorSubscriptionKind Kind,
                                                               int32_t Id) {
  return (static_cast<uint64_t>(Kind) << 32) | static_cast<uint32_t>(Id);
}

void TQorConnectionSupervisor::Subscribe(TQorSubscriptionKind Kind, int32_t Id,
                                         TQorSubscribeRequest Request) {
  if (!Request) return;
  const bool Connected = FSocket.Connected();
  bool Pending;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    const TKey Key = KeyOf(Kind, Id);
    if (const auto Known = FRecordAt.find(Key); Known != FRecordAt.end())
      FRecords.erase(Known->second);
    // While the connection is down the request would only be refused: it
    // is made once the connection is back.
    Pending = FRunning && !Connected;
    const uint64_t At = FNextRecord++;
    FRecords.emplace(At, TRecord{Kind, Id, Request, Pending});
    FRecordAt[Key] = At;
  }
  if (!Pending) Request(FSocket);
}

void TQorConnectionSupervisor::Unsubscribe(TQorSubscriptionKind Kind, int32_t Id) {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (const auto Known = FRecordAt.find(KeyOf(Kind, Id)); Known != FRecordAt.end()) {
      FRecords.erase(Known->second);
      FRecordAt.erase(Known);
    }
  }
  if (const TCancel Cancel = CancelOf(Kind)) Cancel(FSocket, Id);
}

size_t TQorConnectionSupervisor::SubscriptionCount() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FRecords.size();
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

void TQorConnectionSupervisor::RequestScan(int32_t ScanId, const TQorScanCriteria& Criteria) {
  Subscribe(TQorSubscriptionKind::Scan, ScanId, [ScanId, Criteria](TQorSocket& S) {
    if (S.Scanner().IndexOfScanId(ScanId) >= 0)
      S.RequestScan(ScanId, Criteria);
    else
      S.Scanner().NewScan(ScanId, Criteria);
  });
}

int32_t TQorConnectionSupervisor::Resubscribe(bool All) {
  std::vector<TQorSubscribeRequest> Requests;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    for (auto& [At, Record] : FRecords) {
      if (!All && !Record.Pending) continue;
      Record.Pending = false;
      Requests.push_back(Record.Request);
    }
  }
  for (const TQorSubscribeRequest& Request : Requests) Request(FSocket);
  return static_cast<int32_t>(Requests.size());
}

// ---------------------------------------------------------------- catching up

void TQorConnectionSupervisor::CatchUpOrders() {
  TQorExecutionFilter Filter;
  Filter.ClientId = FSocket.ClientID();
  Filter.SecurityType = stAll;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    Filter.FromTime = FDroppedAt - ExecutionsOverlap;
    FCatchingUp = true;
  }
  Filter.TimeZone = "UTC";
  FSocket.GetOpenOrdersClient();
  const int32_t RequestId = FSocket.GetExecutions(Filter);
  std::lock_guard<std::mutex> Guard(FMutex);
  FCatchUpRequest = RequestId;
}

bool TQorConnectionSupervisor::PassExecution(const TQorOrder* Order) {
  if (Order == nullptr) return true;
  bool New = false;
  std::lock_guard<std::mutex> Guard(FMutex);
  for (int32_t I = 0; I < Order->ExecutionsCount(); ++I)
    New = FSeenExecutions.insert(Order->GetExecutions(I).ExecutionId).second || New;
  return New || !FCatchingUp;
}

bool TQorConnectionSupervisor::PassCommission(const std::string& ExecId) {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FSeenCommissions.insert(ExecId).second || !FCatchingUp;
}

bool TQorConnectionSupervisor::PassExecutionsEnd(int32_t RequestId) {
  std::lock_guard<std::mutex> Guard(FMutex);
  if (!FCatchingUp || RequestId != FCatchUpRequest) return true;
  FCatchingUp = false;
  return false;
}

// ---------------------------------------------------------------- the connection

void TQorConnectionSupervisor::ConnectionStateChanged(TQorConnection State) {
  if (State == twsReady) {
    bool Dropped;
    {
      std::lock_guard<std::mutex> Guard(FMutex);
      Dropped = FDropped && FRunning;
      FWhole = true;
      FDropped = false;
      FAttempts = 0;
      FAttemptDue = false;
      if (Dropped) ++FReconnects;
    }
    if (!Dropped) {
      Resubscribe(false);  // those made while the first connect ran
      return;
    }
    const int32_t Count = Resubscribe(true);
    CatchUpOrders();
    if (OnRestored) OnRestored(TQorRestoreCause::Reconnected);
    if (OnResubscribed) OnResubscribed(Count);
    return;
  }
  if (State != twsFailed && State != twsClosed) return;
  if (FSocket.EndedByHost()) {
    std::lock_guard<std::mutex> Guard(FMutex);
    FWhole = false;
    return;
  }
  bool AfterDrop;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    AfterDrop = FWhole;
    if (FWhole) {
      FWhole = false;
      FDropped = true;
      FDroppedAt = UtcNow();
    }
  }
  ScheduleAttempt(AfterDrop);
}

void TQorConnectionSupervisor::ErrorReported(int32_t Id, const TQorErrorData& Error) {
  if (Id != -1) return;
  const int32_t Code = Error.CodeMsgPair.Code;
  if (Code == LinkLost || !Running()) return;
  if (Code == LinkRestoredDataLost) {
    const int32_t Count = Resubscribe(true);
    if (OnRestored) OnRestored(TQorRestoreCause::LinkRestoredDataLost);
    if (OnResubscribed) OnResubscribed(Count);
  } else if (Code == LinkRestoredDataKept) {
    if (OnRestored) OnRestored(TQorRestoreCause::LinkRestoredDataKept);
  }
}

int32_t TQorConnectionSupervisor::DelayOf(int32_t Attempt) {
  const double First = std::max(0, FPolicy.FirstDelayMs);
  const double Longest = std::max(First, static_cast<double>(FPolicy.MaxDelayMs));
  const double Grown =
      std::min(Longest, First * std::pow(std::max(1.0, FPolicy.Factor), std::max(0, Attempt - 1)));
  const double Spread = std::clamp(FPolicy.Jitter, 0.0, 1.0) * Grown;
  std::uniform_real_distribution<double> Draw(Grown - Spread, Grown + Spread);
  return static_cast<int32_t>(std::clamp(Draw(FRandom), 0.0, Longest));
}

void TQorConnectionSupervisor::ScheduleAttempt(bool AfterDrop) {
  int32_t Attempt;
  int32_t Delay;
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    // A failed attempt may report both its failure and its close: one next
    // attempt.
    if (!FRunning || FAttemptDue) return;
    FAttempts = AfterDrop ? 1 : FAttempts + 1;
    Attempt = FAttempts;
    Delay = DelayOf(Attempt);
    FAttemptDue = true;
    FAttemptAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(Delay);
  }
  FWake.notify_all();
  if (OnReconnecting) OnReconnecting(Attempt, Delay);
}

void TQorConnectionSupervisor::Run() {
  std::unique_lock<std::mutex> Lock(FMutex);
  while (!FQuitting) {
    if (!FAttemptDue) {
      FWake.wait(Lock, [&] { return FQuitting || FAttemptDue; });
      continue;
    }
    if (std::chrono::steady_clock::now() < FAttemptAt) {
      const auto At = FAttemptAt;
      FWake.wait_until(Lock, At, [&] { return FQuitting || !FAttemptDue || FAttemptAt != At; });
      continue;
    }
    FAttemptDue = false;
    if (!FRunning) continue;
    FAttemptRunning = true;
    Lock.unlock();
    // A connection the host made meanwhile is left alone.
    if (!FSocket.Connected()) FSocket.SetConnected(true);
    Lock.lock();
    FAttemptRunning = false;
  }
}

}  // namespace qor
