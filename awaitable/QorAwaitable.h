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
// - Callable from any thread, also many at once. A future completes on the
//   thread that runs the component's callbacks, or on the layer's own
//   timer thread for a timeout; in pumped mode the host must keep pumping
//   (or wait on the future from another thread) for answers to arrive.
// - Destroy it before the component; answers still pending then complete
//   as Disconnected.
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
};

template <typename TValue>
struct TQorAnswer {
  TQorAnswerStatus Status = TQorAnswerStatus::Done;
  TValue Value{};
  TQorErrorData Error;  // when Failed
  bool Ok() const { return Status == TQorAnswerStatus::Done; }
};

// A historical bars request: the contract and what to ask for, as
// GetHistoricalData takes them.
struct TQorBarsRequest {
  TQorContract Contract;
  std::string EndDateTime;  // empty: now
  int32_t Duration = 1;
  int32_t DurationUnits = 1;  // 1 days, 2 weeks, 3 months, 4 years, else seconds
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
  std::future<TQorAnswer<TDateTime>> CurrentTime(TTimeout Timeout = DefaultTimeout);
  std::future<TQorAnswer<TDateTime>> CurrentTimeInMillis(TTimeout Timeout = DefaultTimeout);
  // The details of every contract that matches (stocks, options, futures...).
  std::future<TQorAnswer<std::vector<TQorInstrumentSpecItem>>> ContractDetails(
      const TQorOrder& Contract, bool IncludeExpired = false, TTimeout Timeout = DefaultTimeout);
  // The bars of a historical data request (StoredHistoricalData must be
  // off: stored bars go to the store, not here).
  std::future<TQorAnswer<std::vector<TQorHistoricalChartData>>> HistoricalBars(
      const TQorBarsRequest& Request, TTimeout Timeout = DefaultTimeout);

  // The details of every bond that matches.
  std::future<TQorAnswer<std::vector<TQorBondSpecItem>>> BondDetails(
      const TQorOrder& Contract, TTimeout Timeout = DefaultTimeout);
  // Past ticks of a contract: WhatToShow "TRADES", "BID_ASK" or "MIDPOINT".
  std::future<TQorAnswer<std::vector<TQorTickData>>> HistoricalTicks(
      const TQorContract& Contract, const std::string& StartDateTime,
      const std::string& EndDateTime, const std::string& WhatToShow, int32_t NumberOfTicks,
      bool UseRTH = false, TTimeout Timeout = DefaultTimeout);
  // The executions the filter matches, each once. Their messages name no
  // request: executions arriving while the request runs are taken as its
  // answer (a live fill among them).
  std::future<TQorAnswer<std::vector<TQorExecution>>> Executions(const TQorExecutionFilter& Filter,
                                                                 TTimeout Timeout = DefaultTimeout);
  // Filled and cancelled orders, as copies; taken in turn like OpenOrders.
  std::future<TQorAnswer<std::vector<TQorOrder>>> CompletedOrders(
      bool ApiOnly = false, TTimeout Timeout = DefaultTimeout);
  // Symbols whose name or description matches Pattern.
  std::future<TQorAnswer<std::vector<TQorSymbolDerivativeSpecItem>>> MatchingSymbols(
      const std::string& Pattern, TTimeout Timeout = DefaultTimeout);
  // The earliest date with data of a contract ("yyyymmdd-hh:mm:ss").
  std::future<TQorAnswer<std::string>> HeadTimestamp(const TQorInstrumentSpecItem& Contract,
                                                     const std::string& WhatToShow,
                                                     bool UseRTH = false,
                                                     TTimeout Timeout = DefaultTimeout);
  // The volume traded at each price over a period ("3 days", "1 weeks").
  std::future<TQorAnswer<std::vector<TQorHistogramEntry>>> Histogram(
      const TQorInstrumentSpecItem& Contract, const std::string& TimePeriod, bool UseRTH = false,
      TTimeout Timeout = DefaultTimeout);
  // The option chains of an underlying, one entry per exchange.
  std::future<TQorAnswer<std::vector<TQorOptionParameters>>> OptionParameters(
      const std::string& UnderlyingSymbol, TQorSecurityType UnderlyingSecType,
      int32_t UnderlyingConId, const std::string& FutFopExchange = std::string(),
      TTimeout Timeout = DefaultTimeout);
  // This client's open orders (AllClients: of every client and account), as
  // copies, each once. The list names no request: it is taken in turn, so a
  // host's own open-orders request at the same time may end this one early.
  std::future<TQorAnswer<std::vector<TQorOrder>>> OpenOrders(bool AllClients = false,
                                                             TTimeout Timeout = DefaultTimeout);
  // What an order would do (margin, commission), placing nothing; the
  // verified order as a copy.
  std::future<TQorAnswer<TQorOrder>> WhatIf(const TQorOrder& Order,
                                            TTimeout Timeout = DefaultTimeout);
  // Places the order and waits until it is filled or cancelled; the order
  // as it then is, as a copy. Order ids must be ready (OrderIdsReady).
  std::future<TQorAnswer<TQorOrder>> PlaceAndWait(const TQorOrder& Order,
                                                  TTimeout Timeout = DefaultTimeout);

  // Answers still awaited.
  size_t Pending() const;

 private:
  struct TCore;
  std::future<TQorAnswer<TQorOrder>> PlaceWatched(const TQorOrder& Order, TTimeout Timeout,
                                                  bool WhatIf);
  std::shared_ptr<TCore> FCore;
  std::thread FTimer;
};

}  // namespace qor
