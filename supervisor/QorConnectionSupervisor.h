// TQorConnectionSupervisor: keeps a TQorSocket connected through the
// workstation's nightly restart and its link drops. Opt-in and beside the
// component: a component without one behaves exactly as before.
//
// - Reconnects after a connection ended that the host did not end (a peer
//   close, a failure, a refused connect), with exponential backoff and
//   jitter, for as long as it runs: a peer that refuses for minutes is
//   tried again at the policy's longest delay. Only a connection that stood
//   for StableAfterMs starts the backoff afresh: one the peer ends soon
//   after it was ready (a workstation refusing what was sent) waits longer
//   each time, like a refused connect.
// - Started on a component that is already connected, it adopts the
//   connection: its first drop is a drop like any other.
// - Records the subscriptions the host makes through it (market data
//   streams, depth, tick-by-tick, account updates, profit and loss,
//   real-time bars, historical data kept up to date, news bulletins, scans,
//   and the market data type, a setting of the session that a new
//   connection forgets) and makes them again after a reconnect and after
//   "restored - data lost" (1101). After "restored - data maintained"
//   (1102) nothing is made again. Snapshots and one-answer requests are
//   made on the component itself.
// - Making them again keeps to the workstation's message rate whether the
//   component paces its requests or not: they go out from the supervisor's
//   thread, at most ResubscribePerSecond messages a second, counting the
//   start-API message and the catch-up below.
// - While it runs, a drop keeps what waits in the component's pacing queue
//   for the next connection (SetKeepPacedRequestsOnDrop); what of its
//   subscriptions still waited there is taken out, since they are made
//   again anyway. Stop and the destructor turn that off again.
// - After a reconnect it asks for this client's open orders and for the
//   executions since shortly before the drop (after the subscriptions), so
//   the order book catches up. Its own OnExecution and
//   OnCommissionFeesReport pass on each fill once, by execution id, however
//   often the peer reports it.
//
// Threading
// - It hears the component through listeners (AddListener): the host's
//   own OnX handlers stay as they are, are called first, and may be
//   assigned at any time the component allows. The destructor removes its
//   listeners.
// - Waiting between attempts and the attempts themselves run on the
//   supervisor's own thread, so the host's thread never blocks on a peer
//   that is down. The component's OnConnectionState and OnError of an
//   attempt (connecting, failed, "couldn't connect") therefore run on that
//   thread, as they do on any thread that calls SetConnected; so do
//   OnReconnecting of the next attempt. Making subscriptions again, the
//   catch-up requests and OnResubscribed (once the last was made) run on
//   that thread too. OnRestored and everything the peer sends run where the
//   component runs its callbacks.
// - Every method may be called from any thread and from inside a callback;
//   none waits for a peer. The supervisor's lock is never held while host
//   code or a request of the component runs.
// - A host disconnect (SetConnected(false)) is respected: the supervisor
//   reconnects only when the component says the host did not end the
//   connection (EndedByHost).
// - Destroy the supervisor before the component, and not from inside a
//   callback. Its callbacks (OnReconnecting, ...) do not start after that;
//   with callbacks on the reader thread one may still be finishing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "client/QorSocketAPI.h"

namespace qor {

enum class TQorSubscriptionKind : uint8_t {
  MarketData,
  MarketDepth,
  TickByTick,
  AccountUpdates,
  ProfitLoss,
  ProfitLossSingle,
  RealTimeBars,
  HistoricalData,  // kept up to date
  NewsBulletins,
  Scan,
  MarketDataType,  // a setting of the session, made again like a subscription
};

// Why the connection is whole again.
enum class TQorRestoreCause : uint8_t {
  Reconnected,           // a new connection after a drop
  LinkRestoredDataLost,  // the workstation's link came back; subscriptions were lost
  LinkRestoredDataKept,  // the workstation's link came back; nothing was lost
};

struct TQorReconnectPolicy {
  int32_t FirstDelayMs = 1000;  // before the first attempt after a drop
  int32_t MaxDelayMs = 60000;   // the longest wait between attempts
  double Factor = 2.0;          // each failed attempt multiplies the wait
  double Jitter = 0.2;          // each wait is drawn from +/- this share of itself
  uint64_t Seed = 0;            // of the jitter; 0: from the system
  // A connection that stood this long was healthy: after its drop the
  // backoff starts again at FirstDelayMs. One that ended sooner counts as a
  // failed attempt.
  int32_t StableAfterMs = 30000;
  // Messages a second while subscriptions are made again: half the
  // workstation's 50, so the host's own requests fit beside them.
  int32_t ResubscribePerSecond = 25;
};

// A request that makes a subscription on the component; it is called again
// after each reconnect.
using TQorSubscribeRequest = std::function<void(TQorSocket& Socket)>;

class TQorConnectionSupervisor {
 public:
  explicit TQorConnectionSupervisor(TQorSocket& Socket, const TQorReconnectPolicy& Policy = {});
  ~TQorConnectionSupervisor();
  TQorConnectionSupervisor(const TQorConnectionSupervisor&) = delete;
  TQorConnectionSupervisor& operator=(const TQorConnectionSupervisor&) = delete;

  // ---- what the host learns; assign before Start.
  // The next attempt is made in DelayMs; Attempt counts attempts since the
  // connection last stood for StableAfterMs (1 for the first).
  std::function<void(int32_t Attempt, int32_t DelayMs)> OnReconnecting;
  // The connection is whole again; after a reconnect or 1101 the
  // subscriptions are being made again.
  std::function<void(TQorRestoreCause Cause)> OnRestored;
  // Count subscriptions were made again (and, after a reconnect, the
  // catch-up asked for).
  std::function<void(int32_t Count)> OnResubscribed;
  // Each fill once: the component's OnExecution and OnCommissionFeesReport
  // report every execution the peer sends, also those it reports again
  // after a reconnect; these pass on only execution ids not passed on
  // before.
  TQorExecutionEvent OnExecution;
  TQorCommissionFeesReportEvent OnCommissionFeesReport;

  // Begins supervising; connects at once when the component is not
  // connected, adopts its connection when it is. Calling it again does
  // nothing.
  void Start();
  // No further attempts and no further subscriptions made again; a TCP
  // connect still under way is abandoned at once (within milliseconds,
  // whatever the component's ConnectTimeout). The connection, if any, stays
  // as it is. The destructor does the same, then waits for its thread.
  void Stop();
  bool Running() const;
  // An attempt is due or in progress.
  bool Reconnecting() const;

  // ---- subscriptions made through the supervisor: recorded, then made.
  // A subscription of the same kind and id replaces the recorded one.
  // While the connection is not ready (down, connecting, or before Start)
  // and while subscriptions are being made again, the request is recorded
  // and made, paced, once the connection is ready: before Start, once Start
  // has connected or adopted a ready connection. Otherwise it is made at
  // once, on the calling thread. Request is called with no lock of the
  // supervisor held.
  void Subscribe(TQorSubscriptionKind Kind, int32_t Id, TQorSubscribeRequest Request);
  // Forgets the subscription and sends its kind's cancel.
  void Unsubscribe(TQorSubscriptionKind Kind, int32_t Id);
  size_t SubscriptionCount() const;

  // The common ones, for convenience; the others go through Subscribe.
  void GetMarketData(int32_t DataId, const TQorOrder& Order, const std::string& GenericTicks);
  void GetMarketDepth(int32_t DataId, const TQorOrder& Order, int32_t Rows);
  void GetTickByTickData(int32_t DataId, const TQorContract& Contract, TQorTickDataType TickType,
                         int32_t NumberOfTicks, bool IgnoreSize);
  void GetAccountUpdates(const std::string& AccountCode);
  void RequestPnL(int32_t DataId, const std::string& Account, const std::string& ModelCode);
  void GetNewsBulletins(bool AllMessages);
  void RequestMarketDataType(TQorMarketDataType DataType);
  // Through Scanner().NewScan the first time; again, the scan it recorded
  // goes on collecting the rows.
  void RequestScan(int32_t ScanId, const TQorScanCriteria& Criteria);

  // Connections made again since Start.
  int32_t Reconnects() const;

 private:
  // Everything the component's callbacks reach. They hold it, so a callback
  // still running on another thread never touches a supervisor that is
  // gone.
  struct TCore;
  std::shared_ptr<TCore> FCore;
  std::thread FThread;
};

}  // namespace qor
