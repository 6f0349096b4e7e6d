// TQorAwaitable: requests whose whole answer arrives as one std::future,
// without callbacks or end-of-data bookkeeping in the host. Opt-in and
// beside the component: it hears the component through listeners, so the
// host's own callbacks keep working as before.
//
// - Each answer ends with its end message, or with an error the peer or the
//   library reports under the request's id (Failed, with that error; a
//   refusal to send it, such as 503 for a server too old, ends it at once), or
//   when its timeout passes (TimedOut), or when the connection ends
//   (Disconnected). A future never hangs: every one of them completes.
// - Request ids come from one counter the layer owns, from FirstId upwards
//   (default 1,000,000,000); a host keeps its own ids below that, so they
//   never clash.
// - Callable from any thread, also many at once. An answer completes on the
//   thread that runs the component's callbacks, or on the layer's own
//   timer thread for a timeout.
// - Waiting (TQorFuture's get, wait, wait_for, wait_until) in the default
//   pumped mode pumps the component meanwhile, on the waiting thread: a
//   console host simply calls get(). Other callbacks that arrive meanwhile
//   run there too, as inside Pump. While another thread pumps, the wait
//   lets it and only watches the answer. With an invoker or on the reader
//   thread the wait only waits: don't block the GUI thread on it, ask from
//   another thread or poll with wait_for(0) instead.
// - Waiting inside one of the component's callbacks of received input
//   would wait for itself: get() ends at once with NotAwaitableHere (error
//   955), and wait_for / wait_until return timeout at once.
// - Destroy it before the component, and not while holding a
//   TQorSocketLock (its timer thread may be taking a request out of the
//   pacing queue, under that lock); answers still pending then complete as
//   Disconnected.
// - With request pacing on, a request whose answer is no longer awaited
//   (timed out, its future destroyed before the answer came, or the layer
//   destroyed) and that still waits in the pacing queue is taken out and
//   never sent: it would spend the workstation's limits on an answer nobody
//   reads. Orders are the exception: a placed order always goes out.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/QorSocketAPI.h"

namespace qor {

enum class TQorAnswerStatus : uint8_t {
  Done,          // the whole answer arrived
  Failed,        // an error under the request's id ended it: see Error
  TimedOut,      // the timeout passed first
  Disconnected,  // the connection ended first, or there was none
  // Waited for inside a callback of received input, where the answer
  // cannot arrive (error 955); the request itself goes on.
  NotAwaitableHere,
};

template <typename TValue>
struct TQorAnswer {
  TQorAnswerStatus Status = TQorAnswerStatus::Done;
  TValue Value{};
  TQorErrorData Error;  // when Failed
  bool Ok() const { return Status == TQorAnswerStatus::Done; }
};

// Pumps the component for a waiting answer, until Until at the latest,
// when its callbacks run inside Pump (the default mode); false in the other
// modes, where answers arrive without the waiting thread.
bool PumpForAnswer(TQorSocket& Socket, std::chrono::steady_clock::time_point Until);
// True when the calling thread processes the component's received input:
// an answer awaited there cannot arrive.
bool AnswerCannotArriveHere(const TQorSocket& Socket);
// The error that ends an answer waited for where it cannot arrive.
TQorErrorData NotAwaitableHereError();

// The answer of one request, as a std::future of it, but waiting pumps the
// component in the default mode (see the threading notes above).
template <typename TValue>
class TQorFuture {
 public:
  using TClock = std::chrono::steady_clock;

  TQorFuture() = default;
  // For the layer: Socket is pumped while the answer is awaited; Claim goes
  // with the future (see abandoned answers above).
  TQorFuture(std::future<TQorAnswer<TValue>> Future, TQorSocket* Socket,
             std::shared_ptr<void> Claim = nullptr)
      : FFuture(std::move(Future)), FSocket(Socket), FClaim(std::move(Claim)) {}

  bool valid() const { return FFuture.valid(); }
  // The whole answer, once: waits for it first.
  TQorAnswer<TValue> get() {
    if (!Ready() && FSocket != nullptr && AnswerCannotArriveHere(*FSocket)) {
      TQorAnswer<TValue> Answer;
      Answer.Status = TQorAnswerStatus::NotAwaitableHere;
      Answer.Error = NotAwaitableHereError();
      return Answer;
    }
    wait();
    return FFuture.get();
  }
  void wait() { wait_until((TClock::time_point::max)()); }
  template <typename TRep, typename TPeriod>
  std::future_status wait_for(const std::chrono::duration<TRep, TPeriod>& Duration) {
    const TClock::time_point Now = TClock::now();
    if (Duration <= Duration.zero()) return wait_until(Now);
    // A duration beyond the clock's range waits without bound.
    if (std::chrono::duration<double>(Duration) >=
        std::chrono::duration<double>((TClock::time_point::max)() - Now))
      return wait_until((TClock::time_point::max)());
    return wait_until(Now + std::chrono::ceil<TClock::duration>(Duration));
  }
  // A deadline already past only looks: a poll never pumps.
  std::future_status wait_until(TClock::time_point Deadline) {
    for (;;) {
      if (Ready()) return std::future_status::ready;
      if (TClock::now() >= Deadline) return std::future_status::timeout;
      if (FSocket != nullptr) {
        if (AnswerCannotArriveHere(*FSocket)) return std::future_status::timeout;
        if (PumpForAnswer(*FSocket, Deadline)) continue;
      }
      if (Deadline != (TClock::time_point::max)()) return FFuture.wait_until(Deadline);
      FFuture.wait();
      return std::future_status::ready;
    }
  }
  // True once the answer is complete; never waits or pumps.
  bool Ready() const {
    return FFuture.valid() &&
           FFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

 private:
  std::future<TQorAnswer<TValue>> FFuture;
  TQorSocket* FSocket = nullptr;
  std::shared_ptr<void> FClaim;
};

// A historical bars request: the contract and what to ask for, as
// GetHistoricalData takes them.
struct TQorBarsRequest {
  TQorContract Contract;
  std::string EndDateTime;  // empty: now
  int32_t Duration = 1;
  int32_t DurationUnits =
      DurationDays;  // DurationDays, ...Weeks, ...Months, ...Years; else seconds
  TQorChartBarSize BarSize = bs1Hour;
  TQorHistoricalDataType DataBasis = cdTrades;
  bool ExtendedHours = false;
  int32_t DateFormat = 1;
};

struct TQorHistogramEntry {
  double Price = 0;
  double Size = 0;
};

// The option chain of one exchange for an underlying.
struct TQorOptionParameters {
  std::string Exchange;
  int32_t UnderlyingConId = 0;
  std::string TradingClass;
  std::string Multiplier;
  std::string Expirations;
  std::string Strikes;
};

class TQorAwaitable {
 public:
  static constexpr int32_t DefaultFirstId = 1000000000;
  using TTimeout = std::chrono::milliseconds;
  static constexpr TTimeout DefaultTimeout{30000};

  explicit TQorAwaitable(TQorSocket& Socket, int32_t FirstId = DefaultFirstId);
  ~TQorAwaitable();
  TQorAwaitable(const TQorAwaitable&) = delete;
  TQorAwaitable& operator=(const TQorAwaitable&) = delete;

  // The peer's clock; in milliseconds from server version 197.
  TQorFuture<TDateTime> CurrentTime(TTimeout Timeout = DefaultTimeout);
  TQorFuture<TDateTime> CurrentTimeInMillis(TTimeout Timeout = DefaultTimeout);
  // The details of every contract that matches (stocks, options, futures...).
  TQorFuture<std::vector<TQorInstrumentSpecItem>> ContractDetails(
      const TQorOrder& Contract, bool IncludeExpired = false, TTimeout Timeout = DefaultTimeout);
  // The bars of a historical data request (StoredHistoricalData must be
  // off: stored bars go to the store, not here).
  TQorFuture<std::vector<TQorHistoricalChartData>> HistoricalBars(
      const TQorBarsRequest& Request, TTimeout Timeout = DefaultTimeout);

  // The details of every bond that matches.
  TQorFuture<std::vector<TQorBondSpecItem>> BondDetails(const TQorOrder& Contract,
                                                        TTimeout Timeout = DefaultTimeout);
  // Past ticks of a contract: WhatToShow "TRADES", "BID_ASK" or "MIDPOINT".
  TQorFuture<std::vector<TQorTickData>> HistoricalTicks(const TQorContract& Contract,
                                                        const std::string& StartDateTime,
                                                        const std::string& EndDateTime,
                                                        const std::string& WhatToShow,
                                                        int32_t NumberOfTicks, bool UseRTH = false,
                                                        TTimeout Timeout = DefaultTimeout);
  // The executions the filter matches, each once. The executions of the
  // answer and its end carry the request's id: executions reported as they
  // happen, or answering another request (a supervisor's catch-up, the
  // host's own), are not part of it.
  TQorFuture<std::vector<TQorExecution>> Executions(const TQorExecutionFilter& Filter,
                                                    TTimeout Timeout = DefaultTimeout);
  // Filled and cancelled orders, as copies; taken in turn like OpenOrders.
  TQorFuture<std::vector<TQorOrder>> CompletedOrders(bool ApiOnly = false,
                                                     TTimeout Timeout = DefaultTimeout);
  // Symbols whose name or description matches Pattern.
  TQorFuture<std::vector<TQorSymbolDerivativeSpecItem>> MatchingSymbols(
      const std::string& Pattern, TTimeout Timeout = DefaultTimeout);
  // The earliest date with data of a contract ("yyyymmdd-hh:mm:ss").
  TQorFuture<std::string> HeadTimestamp(const TQorInstrumentSpecItem& Contract,
                                        const std::string& WhatToShow, bool UseRTH = false,
                                        TTimeout Timeout = DefaultTimeout);
  // The volume traded at each price over a period ("3 days", "1 weeks").
  TQorFuture<std::vector<TQorHistogramEntry>> Histogram(const TQorInstrumentSpecItem& Contract,
                                                        const std::string& TimePeriod,
                                                        bool UseRTH = false,
                                                        TTimeout Timeout = DefaultTimeout);
  // The option chains of an underlying, one entry per exchange.
  TQorFuture<std::vector<TQorOptionParameters>> OptionParameters(
      const std::string& UnderlyingSymbol, TQorSecurityType UnderlyingSecType,
      int32_t UnderlyingConId, const std::string& FutFopExchange = std::string(),
      TTimeout Timeout = DefaultTimeout);
  // This client's open orders (AllClients: of every client and account), as
  // copies, each once. The list names no request: it is taken in turn, so a
  // host's own open-orders request at the same time may end this one early.
  TQorFuture<std::vector<TQorOrder>> OpenOrders(bool AllClients = false,
                                                TTimeout Timeout = DefaultTimeout);
  // What an order would do (margin, commission), placing nothing; the
  // verified order as a copy.
  TQorFuture<TQorOrder> WhatIf(const TQorOrder& Order, TTimeout Timeout = DefaultTimeout);
  // Places the order and waits until it is filled or cancelled; the order
  // as it then is, as a copy. Order ids must be ready (OrderIdsReady).
  TQorFuture<TQorOrder> PlaceAndWait(const TQorOrder& Order, TTimeout Timeout = DefaultTimeout);

  // Answers still awaited.
  size_t Pending() const;

 private:
  struct TCore;
  TQorFuture<TQorOrder> PlaceWatched(const TQorOrder& Order, TTimeout Timeout, bool WhatIf);
  std::shared_ptr<TCore> FCore;
  std::thread FTimer;
};

}  // namespace qor
