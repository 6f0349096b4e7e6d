// TQorSocket: the client of the TWS socket API. A host creates one, sets
// host, port and client id, assigns its callbacks, sets Connected to true,
// issues requests and receives everything through the callbacks of
// TQorSocketEvents.
//
// Threading contract
// - Each connection has one reader thread. It only receives bytes; where
//   they are decoded, and so where every callback runs, is the host's
//   choice, made before connecting:
//   * Pumped (the default): the host calls Pump(TimeoutMs) on its own thread
//     (a console program's loop). Decoding and callbacks run inside Pump,
//     so nothing runs concurrently with the host.
//   * Invoker: SetMainThreadInvoker queues the work on the host's event
//     loop (a GUI's queued invocation); callbacks run on the GUI thread.
//   * Reader thread (opt-in, SetCallbacksOnReaderThread(true)): callbacks
//     run on the reader thread, concurrently with the host's other threads.
// - Every public method may be called from any thread and from inside a
//   callback. One component lock serialises them with decoding; the lock is
//   never held while host code runs (callbacks are called with it
//   released), so a host lock taken both around requests and inside
//   callbacks cannot deadlock against the component.
// - References into the component (Orders(), VerifiedOrders(), DefOrder(),
//   the result collections, the orders, scans and records passed to
//   callbacks) may be used freely on the
//   thread that runs callbacks (pumped and invoker modes: the host's own
//   thread). Any other thread holds a TQorSocketLock while it uses them.
// - Callbacks are assigned before SetConnected(true), or on the thread
//   that runs callbacks.
// - Nothing blocks without bound: connecting (ConnectTimeout), the
//   handshake reply (ConnectTimeout), each send (SendTimeout). Disconnecting
//   or destroying the component from the host's thread ends promptly, also
//   while another thread is connecting or sending.
// - Requests made while the handshake runs (from SetConnected(true) until
//   twsReady) are held as calls and made, in order, right after the
//   start-API message, once the server version is known: their fields,
//   version checks and pre-checks are those of that version, exactly as if
//   they were made after twsReady. A call that returns an id (PlaceOrder,
//   VerifyOrder, PlaceBracketOrder, ExerciseOptions, GetExecutions) returns
//   it at once; ModifyOrder returns true. When the handshake fails, each
//   held request is refused with 504 under its own id. Orders take ids the
//   peer accepts once its next valid id has arrived: OnNextValidId,
//   OrderIdsReady(), or the bounded WaitForOrderIds(TimeoutMs).
// - A callback that throws is reported through OnError (951, with the
//   exception's text); the message being decoded is still applied in full.
// - Request pacing (opt-in) adds one thread of the component's own that
//   sends what waited in the queue; it never runs host code. A send of it
//   that fails ends the connection on the thread that processes input.
// - The component must not be destroyed from inside one of its callbacks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "client/QorSocketAPI_events.h"
#include "client/wire.h"
#include "history/QorHistoricalData.h"
#include "model/QorCollections.h"
#include "model/QorOrder.h"
#include "model/QorOrders.h"
#include "model/QorSocketAPI_const.h"
#include "pacing/QorPacingSchedule.h"
#include "transport/QorSocketAPI_tcpclient.h"

namespace qor {

// The millisecond tick counter that the open-order acceptance window uses;
// replaceable for tests.
using TQorTickSource = std::function<uint64_t()>;

// Runs Work on the host's event-loop thread. It may return before Work has
// run (a queued invocation); Work checks on its own whether the component
// and its connection still exist. At most one Work per connection waits in
// the host's queue at a time.
using TQorMainThreadInvoker = std::function<void(std::function<void()> Work)>;

struct TQorAnchor;
struct TQorRequestRule;
struct TQorLink;
struct TQorPumpItem;
struct TQorPacing;

// The generic tick list of a market data request: each member's tick
// number followed by a comma ("100,233,"); empty for an empty set.
std::string GenericTickList(const TQorExMktDataSet& ExMarketData);
// Tag-value entries as one text: "tag=value;" for each, in order.
std::string TagValueListText(const TQorTagValueArray& List);

class TQorSocket;

// The wire trace: every message as it is sent or received, for logs and
// debugging. MessageId is the message's first field (0 for the handshake
// and its reply); Fields are all of its fields, the id first, as the bytes
// on the wire, valid only during the call. It runs on the thread that sends
// or processes the message, with the component's lock held: it must only
// record (print, copy) and must not call the component. A paced message is
// traced when it enters the queue.
enum class TQorWireDirection : uint8_t { Sent, Received };
using TQorWireTrace = std::function<void(TQorWireDirection Direction, int32_t MessageId,
                                         std::span<const std::string_view> Fields)>;

// Names a listener added with TQorSocket::AddListener.
using TQorListenerId = uint64_t;
struct TQorListener;

// Holds the component lock for a scope: a thread other than the one that
// runs callbacks holds one while it reads or changes the order book, the
// default order or other state reached through references. Decoding waits
// meanwhile, so hold it briefly.
class TQorSocketLock {
 public:
  explicit TQorSocketLock(const TQorSocket& Socket);
  ~TQorSocketLock();
  TQorSocketLock(const TQorSocketLock&) = delete;
  TQorSocketLock& operator=(const TQorSocketLock&) = delete;

 private:
  TQorAnchor& FAnchor;
};

// Collects, while it lives, the tickets of the messages that requests made
// on this thread put in a pacing queue (of any component; tickets are
// unique in the process). Whoever makes a request again later can withdraw
// what of the first one still waits (TQorSocket::WithdrawPaced).
class TQorPacedTickets {
 public:
  TQorPacedTickets();
  ~TQorPacedTickets();
  TQorPacedTickets(const TQorPacedTickets&) = delete;
  TQorPacedTickets& operator=(const TQorPacedTickets&) = delete;

  std::vector<uint64_t> Tickets;

 private:
  friend class TQorSocket;
  TQorPacedTickets* FOuter;
};

class TQorSocket : public TQorSocketEvents {
 public:
  TQorSocket();
  ~TQorSocket();
  TQorSocket(const TQorSocket&) = delete;
  TQorSocket& operator=(const TQorSocket&) = delete;

  // ---- session
  bool Connected() const;
  void SetConnected(bool Value);
  // True once the handshake is done (twsReady) and until the connection
  // ends: requests go out as they are made.
  bool Ready() const;
  // Gives up a TCP connect that is still under way, on any thread, at once
  // (within a few milliseconds) instead of at ConnectTimeout: the connection
  // ends as if the host had set Connected to false. Once the transport has
  // connected (the handshake runs, or the session is ready) it does nothing.
  void AbandonConnect();

  int32_t ClientID() const;
  void SetClientID(int32_t Value);
  std::string TWSHostAddress() const;
  void SetTWSHostAddress(const std::string& Value);
  int32_t TWSPort() const;
  void SetTWSPort(int32_t Value);
  bool v100plusAPICalls() const;
  void Setv100plusAPICalls(bool Value);
  int32_t ClientMaxVerOverride() const;
  void SetClientMaxVerOverride(int32_t Value);
  std::string ConnectionOptions() const;
  void SetConnectionOptions(const std::string& Value);
  std::string OptionalCapabilities() const;
  void SetOptionalCapabilities(const std::string& Value);
  int32_t ReserveIDs() const;
  void SetReserveIDs(int32_t Value);
  bool SmartDepthMarketData() const;
  void SetSmartDepthMarketData(bool Value);
  bool StoredHistoricalData() const;
  void SetStoredHistoricalData(bool Value);
  // Minutes added to error times; 65535 stores the host's own UTC offset.
  int32_t ErrorTimeOffset() const;
  void SetErrorTimeOffset(int32_t Value);

  // Bound of the TCP connect and, separately, of the wait for the handshake
  // reply, in milliseconds (default 5000).
  int32_t ConnectTimeout() const;
  void SetConnectTimeout(int32_t Milliseconds);
  // Bound of one message's send, in milliseconds (default 10000). A peer that
  // stops reading for longer fails the connection (error 953).
  int32_t SendTimeout() const;
  void SetSendTimeout(int32_t Milliseconds);
  // The system's reason of the last connection failure ("connection
  // refused", "name not resolved", ...); empty while none occurred.
  std::string LastSocketError() const;

  // ---- request pacing (opt-in, off by default). While on, every message
  // passes the workstation's limits (see TQorPacingLimits) before it goes
  // out: one over a limit waits in a queue, in order, instead of being
  // refused by the peer; historical data requests held by their own rules
  // let other messages pass. A cancel of a request that still waits takes
  // it out of the queue and neither is sent (orders excepted: a placed
  // order and its cancel both go out). Requests held during the handshake
  // enter the queue once it is done. When the connection ends, every waiting
  // message is refused with 504 under its request's id, unless it is kept
  // for the next connection (SetKeepPacedRequestsOnDrop). The queue is sent from a
  // thread of the component's own, which never runs host code. Turning
  // pacing off sends what still waits at once.
  void SetRequestPacing(bool On, const TQorPacingLimits& Limits = {});
  bool RequestPacing() const;
  // Messages waiting in the queue; 0 while pacing is off.
  size_t PacingQueueLength() const;
  // The ticket of the message last put in the queue to wait (0 while none
  // was): read it under TQorSocketLock before and after making a request;
  // a new ticket is that request's.
  uint64_t LastPacedTicket() const;
  // Takes the message of Ticket out of the queue unsent, while it still
  // waits (its answer is no longer wanted); false when it went out or is gone.
  bool WithdrawPaced(uint64_t Ticket);
  // While on, a connection that ends without the host ending it (a drop)
  // keeps what waits in the pacing queue: it goes out, in order, after the
  // start-API message of the next connection, ahead of requests made since,
  // when that connection speaks the same server version (else it is refused
  // with 504 then). Ending the connection (SetConnected(false)) or turning
  // this off while no connection is ready refuses it with 504 at once. Off
  // by default; a connection supervisor turns it on while it runs.
  void SetKeepPacedRequestsOnDrop(bool Keep);
  // The millisecond clock of the pacing (default: TickCount64); set before
  // pacing is turned on. The queue looks at it at least every 100 ms.
  void SetPacingClock(TQorTickSource Clock);
  // True when the last connection ended because the host asked for it
  // (SetConnected or destruction), false when the peer closed it or it
  // failed. A supervisor reconnects only in the second case.
  bool EndedByHost() const;

  // ---- the wire trace (off by default; an empty function turns it off).
  // Off, it costs one test per message.
  void SetWireTrace(TQorWireTrace Trace);

  // ---- listeners: more handlers of a callback beside the host's own OnX,
  // for layers that must see events without taking OnX away (and for hosts
  // with several parts). Each runs after OnX, in the order added, on the
  // thread and under the rules of OnX; one that throws is reported as 951.
  // Adding and removing is allowed from any thread and inside any callback:
  // one added while an event is delivered first hears the next event; one
  // removed is not called again once RemoveListener returns, unless it is
  // running at that moment on another thread.
  //   auto Id = Socket.AddListener(&TQorSocketEvents::OnError,
  //                                [](TQorSocket*, int32_t Id, const TQorErrorData&) {...});
  // The callback alone names the handler's type: a lambda may be passed as it is.
  template <typename TEvent>
  TQorListenerId AddListener(TEvent TQorSocketEvents::*Event,
                             std::type_identity_t<TEvent> Handler) {
    static_assert(sizeof(TEvent) == sizeof(TQorNotifyEvent), "a callback of TQorSocketEvents");
    if (!Handler) return 0;
    return AddListenerAt(SlotOf(&(this->*Event)), std::make_shared<TEvent>(std::move(Handler)));
  }
  // Unknown ids (and 0) are ignored.
  void RemoveListener(TQorListenerId Id);

  // ---- where input is processed; see the threading contract above.
  // Processes what the reader thread received, on the calling thread, firing
  // the callbacks. Waits up to TimeoutMs (0: not at all) for something to
  // arrive. Returns the number of batches processed; 0 in the other modes
  // and when called from inside a callback. One thread pumps at a time: a
  // second one waits its turn within the same TimeoutMs.
  int32_t Pump(int32_t TimeoutMs);
  // True in the default mode: neither an invoker nor the reader thread was
  // chosen, so callbacks run inside Pump. A wait for an answer pumps then.
  bool PumpedMode() const;
  // True on a thread that is processing this component's received input
  // right now (inside one of those callbacks): an answer awaited here
  // cannot arrive until the wait ends.
  bool ProcessingInputHere() const;
  // Opt-in: decode and fire callbacks on the reader thread. Set before
  // connecting.
  void SetCallbacksOnReaderThread(bool Value);
  bool CallbacksOnReaderThread() const;

  // True when messages of that id are ones this library decodes; any other
  // id is reported as unknown (505) when it arrives.
  static bool DecodesMessage(int32_t MessageId);

  // True once the peer's next valid order id has arrived on the current
  // connection: orders placed from then on take ids the peer accepts.
  bool OrderIdsReady() const;
  // Waits up to TimeoutMs until OrderIdsReady; pumps meanwhile in pumped
  // mode. False on timeout or when the connection ended. An invoker host
  // uses OnNextValidId instead: its event loop must run for the id to come.
  bool WaitForOrderIds(int32_t TimeoutMs);

  std::string ConnectAtServerTime() const;
  int32_t ServerVersion() const;
  // Highest protocol version offered in the handshake.
  int32_t MaxClientVersion() const;

  // The order that order-based requests use when they are given none.
  TQorOrder& DefOrder();
  void SetDefOrder(const TQorOrder& Value);

  // ---- requests: market data. An order passed by pointer may be null:
  // DefOrder is used then.
  void GetMarketData(int32_t DataId, const TQorOrder* Order, const TQorExMktDataSet& ExMarketData);
  void GetMarketData(int32_t DataId, const TQorOrder* Order, const std::string& ExMarketDataString);
  void GetMarketData(int32_t DataId, const std::string& Symbol, const std::string& Local,
                     const std::string& Exchange, const std::string& Expiry,
                     const std::string& Currency, const std::string& PrimaryExchange,
                     TQorSecurityType SecurityType, TQorRight Right, double Strike,
                     const TQorComboLegArray& ComboLegs, const std::string& TradingClass,
                     const TQorExMktDataSet& ExMarketData, const std::string& Multiplier);
  void GetMarketSnapShot(int32_t DataId, const std::string& Symbol, const std::string& Local,
                         const std::string& Exchange, const std::string& Expiry,
                         const std::string& Currency, const std::string& PrimaryExchange,
                         TQorSecurityType SecurityType, TQorRight Right, double Strike);
  void CancelMarketData(int32_t DataId);
  void RequestMarketDataType(TQorMarketDataType DataType);
  void GetMarketDepth(int32_t DataId, const std::string& Symbol, const std::string& Local,
                      const std::string& Exchange, const std::string& PrimaryExchange,
                      const std::string& Expiry, const std::string& Currency,
                      const std::string& TradingClass, const std::string& MktDataOptions,
                      const std::string& Multiplier, TQorSecurityType SecurityType, TQorRight Right,
                      double Strike, int32_t nRows, int32_t ConId);
  void GetMarketDepth(int32_t DataId, const std::string& Symbol, const std::string& Local,
                      const std::string& Exchange, const std::string& PrimaryExchange,
                      const std::string& Expiry, const std::string& Currency,
                      TQorSecurityType SecurityType, TQorRight Right, double Strike, int32_t nRows,
                      const std::string& Multiplier);
  void GetMarketDepth(int32_t DataId, const TQorOrder* Order, int32_t nRows);
  void CancelMarketDepth(int32_t DataId);
  void GetTickByTickData(int32_t DataId, const TQorContract& Contract, TQorTickDataType TickType,
                         int32_t NumberOfTicks, bool IgnoreSize);
  void CancelTickByTickData(int32_t DataId);
  void GetImpliedVolatility(int32_t DataID, const TQorOrder& Order, double OptionPrice,
                            double UnderPrice);
  void GetOptionPrice(int32_t DataID, const TQorOrder& Order, double Volatility, double UnderPrice);
  void CancelImpliedVolatility(int32_t DataId);
  void CancelOptionPrice(int32_t DataId);

  // ---- the order book: orders placed, exercised or reported by the peer,
  // and orders sent for verification only.
  TQorOrders& Orders();
  TQorOrders& VerifiedOrders();

  // ---- requests: orders. An order passed by pointer may be null: DefOrder
  // is used then. Methods returning an order id return -1 when they refuse.
  int32_t PlaceOrder(const TQorOrder* Order);
  int32_t VerifyOrder(const TQorOrder* Order);
  int32_t PlaceVerifyOrderPreChecks(const TQorOrder& Order);
  // The caller's parent and children get their ParentId and Transmit set.
  int32_t PlaceBracketOrder(TQorOrder& ParentOrder, const std::vector<TQorOrder*>& BracketOrders);
  bool ModifyOrder(int32_t TempId, int32_t ClientId, double Quantity, TQorOrderType OrderType,
                   double Price, double AuxPrice);
  void CancelOrder(int32_t TempID);
  void CancelOrderAtTime(int32_t TempID, const TQorOrderCancel& OrderCancelConditions);
  void RequestGlobalCancel();
  int32_t ExerciseOptions(const TQorOrder* Order, bool OverridePos, TDateTime ManualOrderTime);
  void RebuildFromTWS();
  void BindTWSOrdersToClient(bool AutoBind);

  // ---- result collections, filled from the peer's answers; their indexes
  // are what the collection callbacks (OnAccountValue, OnPortfolioUpdate,
  // OnInstrumentSpecDetails, OnBondSpecDetails) report. The same threading
  // rule as for Orders() holds.
  const TQorAccountValues& AccountValues() const;
  TQorPortfolio& Portfolio();
  TQorHistoricalData& HistoricalDataStore();
  TQorInstrumentSpec& InstrumentSpecs();
  TQorBondSpec& BondSpecs();
  TQorScanner& Scanner();

  // ---- requests: account, executions, contract details, order lists, clock
  void GetAccountUpdates(const std::string& AccountCode);
  void CancelAccountUpdates();
  int32_t GetExecutions(const TQorExecutionFilter& Filter);
  // During OnExecution: the execution being reported, also when it repeats
  // one the order already holds (a repeat updates that one in place).
  const TQorExecution& CurrentExecution() const { return FCurrentExecution; }
  // During OnExecution: the id of the request it answers (GetExecutions'
  // result), -1 for an execution reported as it happens.
  int32_t CurrentExecutionRequestId() const { return FCurrentExecutionRequestId; }
  void GetInstrumentSpecs(int32_t DataId, const TQorOrder* Order, bool IncludeExpired);
  void GetOpenOrdersClient();
  void GetOpenOrdersAccount();
  void GetManagedAccts();
  void RequestFA(TQorFADataType FADataType);
  void ReplaceFA(int32_t DataId, TQorFADataType FADataType, const std::string& XmlValue);
  void RequestCompletedOrders(bool ApiOnly);
  void RequestPnL(int32_t DataId, const std::string& Account, const std::string& ModelCode);
  void CancelPnL(int32_t DataId);
  void RequestPnLSingle(int32_t DataId, const std::string& Account, const std::string& ModelCode,
                        int32_t ConId);
  void CancelPnLSingle(int32_t DataId);
  void RequestUserInfo(int32_t DataId);
  void GetCurrentTWSTime();
  void GetCurrentTimeInMillis();
  void SetServerLogLevel(int32_t LogLevel);
  void GetNewsBulletins(bool AllMessages);
  void CancelNewsBulletins();

  // ---- requests: historical and real-time data. While StoredHistoricalData
  // is on, GetHistoricalData also registers the request with
  // HistoricalDataStore(), whose items then collect the bars.
  void GetHistoricalData(int32_t DataId, const std::string& Symbol, const std::string& Local,
                         const std::string& Exchange, const std::string& Expiry,
                         const std::string& Currency, const std::string& PrimaryExchange,
                         const std::string& Multiplier, TQorSecurityType SecurityType,
                         TQorRight Right, double Strike, const std::string& DataEndDateTime,
                         int32_t DataDuration, int32_t DurationTimeUnits, TQorChartBarSize BarSize,
                         TQorHistoricalDataType DataBasis, bool ExtendedHours, bool IncludeExpired,
                         bool KeepUpdated, int32_t DateFormat, int32_t ContractId,
                         const std::string& TradingClass, const TQorTagValueArray& ChartOptions);
  void CancelHistoricalData(int32_t DataId);
  void GetRealTimeData(int32_t DataId, const std::string& Symbol, const std::string& Local,
                       const std::string& Exchange, const std::string& Expiry,
                       const std::string& Currency, const std::string& PrimaryExchange,
                       const std::string& Multiplier, TQorSecurityType SecurityType,
                       TQorRight Right, double Strike, TQorChartBarSize BarSize,
                       TQorHistoricalDataType DataBasis, bool ExtendedHours, int32_t ContractId,
                       const std::string& TradingClass,
                       const TQorTagValueArray& RealtimeBarOptions);
  void CancelRealTimeData(int32_t DataId);
  void GetHistoricalTicks(int32_t DataId, const TQorContract& Contract,
                          const std::string& StartDateTime, const std::string& EndDateTime,
                          const std::string& WhatToShow, int32_t NumberOfTicks, int32_t UseRTH,
                          bool IgnoreSize, const TQorTagValueArray& MiscOptions);
  void RequestHeadTimestamp(int32_t TickerId, const TQorInstrumentSpecItem& InstrumentSpec,
                            const std::string& WhatToShow, bool UseRTH, bool IncludeExpired,
                            bool FormatDate);
  void CancelHeadTimestamp(int32_t TickerId);
  void RequestHistogramData(int32_t DataId, const TQorInstrumentSpecItem& InstrumentSpec,
                            bool UseRTH, bool IncludeExpired, const std::string& TimePeriod);
  void CancelHistogramData(int32_t DataId);

  // ---- requests: reference data
  void RequestSecDefOptParams(int32_t DataId, const std::string& UnderlyingSymbol,
                              const std::string& FutFopExchange, TQorSecurityType UnderlyingSecType,
                              int32_t UnderlyingConId);
  void GetFundamentalData(int32_t DataId, const TQorOrder& Order, const std::string& ReportType);
  void CancelFundamentalData(int32_t DataId);
  void RequestMatchingSymbols(int32_t DataId, const std::string& Pattern);
  void RequestMktDepthExchanges();
  void RequestSmartComponents(int32_t DataId, const std::string& bboExchange);
  void RequestSoftDollarTiers(int32_t DataId);
  void RequestMarketRule(int32_t MarketRuleId);

  // ---- requests: scanner, news and the event calendar. Scanner().NewScan
  // records a scan and then calls RequestScan.
  void GetScannerParameters();
  void RequestScan(int32_t ScanId, const TQorScanCriteria& Criteria);
  void CancelScan(int32_t ScanId);
  void RequestNewsProviders();
  void RequestNewsArticle(int32_t DataId, const std::string& ProviderCode,
                          const std::string& ArticleId, const std::string& NewsArticleOptions);
  void RequestHistoricalNews(int32_t DataId, int32_t conId, const std::string& ProviderCodes,
                             const std::string& StartDateTime, const std::string& EndDateTime,
                             int32_t TotalResults, const std::string& HistoricalNewsOptions);
  void RequestWSHorizonMetaData(int32_t DataID);
  void RequestWSHorizonEventsData(int32_t DataID, const TQorWSHorizonEventData& WSHRequestSpecs);

  // The clock of the open-order acceptance window (default: TickCount64).
  void SetTickCountSource(TQorTickSource Source);

  // Where received bytes are processed; see TQorMainThreadInvoker. Takes
  // effect for the next connection.
  void SetMainThreadInvoker(TQorMainThreadInvoker Invoker);

  // Processes bytes as if the peer had sent them, without a socket: for
  // replaying a recorded stream, for tests and for fuzzing. StartReplay
  // ends any connection and begins a session at the given server version,
  // framed as v100plusAPICalls says; requests made during it report "not
  // connected". ReplayInput from inside a callback of the same session is
  // ignored.
  void StartReplay(int32_t ServerVersion);
  void ReplayInput(const void* Bytes, size_t Size);

 private:
  friend struct TQorLink;
  friend class TQorSocketLock;
  class TLock;

  // session
  // Runs host code with the component lock let go; false when it raised,
  // with the exception's text in Failure.
  template <typename TCall>
  bool CallHost(TCall&& Call, std::string& Failure);
  // Fires a component callback, when assigned, and its listeners, with the
  // lock let go.
  template <typename TEvent, typename... TArgs>
  void Notify(const TEvent& Event, TArgs&&... Args);
  template <typename TEvent, typename... TArgs>
  void NotifyListeners(const TEvent& Event, TArgs&... Args);
  // The listeners of a callback are kept by its place among the callbacks.
  size_t SlotOf(const void* Callback) const;
  TQorListenerId AddListenerAt(size_t Slot, std::shared_ptr<void> Handler);
  using TQorListenerList = std::vector<std::shared_ptr<TQorListener>>;
  static constexpr size_t ListenerSlots = sizeof(TQorSocketEvents) / sizeof(TQorNotifyEvent);
  // Ends the current connection, if any: reader stopped, socket closed,
  // twsClosed reported when twsConnecting was. Waits (without the lock) for
  // a connect that runs on another thread.
  void CloseSession();
  // A connection the host did not end failed: the reason is kept, reported
  // as Pair when given, then twsFailed and the close.
  void FailSession(std::string Reason, const TQorCodeMsgPair* Pair,
                   std::string_view ExtraText = {});
  // The reader's connection ended: the peer closed, a receive failed or no
  // handshake reply came in time.
  void ConnectionEnded(int32_t ReceiveError);
  // Sends now, bounded by SendTimeout; a failure ends the connection.
  void SendBytes(const char* Data, size_t Size);
  // Sends the outbound buffer's bytes now.
  void TransmitOutStream();
  // A request made while the handshake runs is held as a call, not as
  // bytes: the server version decides its fields and pre-checks, so it is
  // made again, as it was asked, once the version is known. Id: what a
  // refusal is reported under.
  struct THeldCall {
    int32_t Id;
    std::function<void()> Call;
  };
  template <typename TCall>
  void Hold(int32_t Id, TCall&& Call) {
    FHeldCalls.push_back(THeldCall{Id, std::function<void()>(std::forward<TCall>(Call))});
  }
  // The order a request names, or DefOrder, as it is now: a held request
  // keeps what the host asked for, whatever changes later.
  TQorOrder HeldOrder(const TQorOrder* OrderOrNull) const;
  // Makes the held calls, in order, right after the start-API message.
  void MakeHeldCalls();
  // Calls held during the handshake are lost with it: each is refused.
  void RefuseHeldCalls();
  static void RunPumpItem(const TQorPumpItem& Item);
  void ProcessInput();
  void CheckHandshakeReply();
  enum class THandshakeVerdict { Wait, Accepted, Refused };
  THandshakeVerdict ParseHandshakeReply(TQorFieldReader Reply, bool Framed);
  void StartApi();
  void RequestIds(int32_t Count);
  // Frames the outbound buffer and sends it, holds it during the handshake
  // or hands it to the pacing queue. Id: what a refusal is reported under,
  // also the id a cancel names.
  void SendMessage(int32_t Id) { SendMessage(Id, Id); }
  // RequestId: the id the request is known by, when refusals are reported
  // under another; Historical: set for a historical data request while
  // pacing is on.
  void SendMessage(int32_t ReportId, int32_t RequestId,
                   const TQorHistoricalIdentity* Historical = nullptr);
  // pacing
  void PaceOutStream(int32_t ReportId, int32_t RequestId, const TQorHistoricalIdentity* Historical);
  void WakePacing();
  // Sends what is due; returns how long until more is due (-1: nothing
  // waits, or nothing may be sent now).
  int64_t ReleasePaced(const TQorPacing& Pacing);
  void RunPacing(TQorPacing* Pacing);
  // Takes the pacing off and ends its thread; the lock must not be held.
  std::unique_ptr<TQorPacing> StopPacing();
  void RefusePacedRequests();
  // The common request guards: 504 without a socket, 503 with ExtraText
  // when the server version is below MinVersion. Both report under Id.
  bool CanSend(int32_t Id);
  bool ServerSupports(int32_t MinVersion, int32_t Id, std::string_view ExtraText);
  // The guards and head of a request of Rule: 504 under Id without a
  // socket, 503 with the rule's refusal (under -1) when the server is older
  // than its minimum; otherwise its message id, and its version when it has
  // one, are written. False: nothing was written.
  bool StartRequest(const TQorRequestRule& Rule, int32_t Id);
  // The message id of a request of Rule, and its version when it has one.
  void WriteRequestHead(const TQorRequestRule& Rule);
  void WriteContractFields(const TQorContract& Contract, bool OmitIncludeExpired);
  void WriteOrderContractFields(const TQorOrder& Order);
  void WriteTagValueList(const TQorTagValueArray& List);
  // HeldId: the number told when the request was held; 0: the next one.
  int32_t SendExecutionsRequest(const TQorExecutionFilter& Filter, int32_t HeldId);
  void SendMarketDataRequest(int32_t DataId, const TQorOrder* Order, std::string_view GenericTicks,
                             bool Snapshot);
  // orders
  int32_t PlaceOrVerify(const TQorOrder& Order, bool WhatIf);
  // Writes an order under Id and books it (WhatIf: among the verified).
  void SendAndBookOrder(const TQorOrder& Order, int32_t Id, bool WhatIf);
  // HeldId: the id told when the request was held; none: the next one.
  int32_t SendExercise(const TQorOrder& Order, bool OverridePos, TDateTime ManualOrderTime,
                       std::optional<int32_t> HeldId);
  void SendOrderMessage(const TQorOrder& Order, int32_t OrderId, bool WhatIf);
  TQorOrder* MarkOrderCompleted(int32_t TempId, int32_t ClientId, int64_t PermId);
  TQorOrder* ApplyOrderStatus(int32_t TempId, int32_t ClientId, int64_t PermId, double Filled,
                              double Remaining, double AvgFillPrice, double LastFillPrice,
                              TQorOrderState Status, double MktCapPrice);
  void AppendExecution(int32_t Index, const TQorExecution& Execution);
  // Fires an order's own callback; false when the host removed the order
  // from the book inside it.
  bool FireOrderEvent(const std::function<void(TQorOrder*)>& Event, TQorOrder* Order);
  // Opens the window in which open orders this client did not place are
  // taken into the book.
  void OpenAcceptWindow();
  void SendOptionCalculation(int32_t MessageId, int32_t DataID, const TQorOrder& Order,
                             double Value, double UnderPrice);
  // Hands one message's fields (NUL-terminated, from Begin to End) to the
  // wire trace, when one is set. Handshake: its id is 0.
  void TraceMessage(TQorWireDirection Direction, const char* Begin, const char* End,
                    bool Handshake = false) {
    if (FWireTrace) CallWireTrace(Direction, Begin, End, Handshake);
  }
  void CallWireTrace(TQorWireDirection Direction, const char* Begin, const char* End,
                     bool Handshake);
  // The outbound buffer's finished frame.
  void TraceOutStream();
  void ReportError(int32_t Id, const TQorCodeMsgPair& Pair, std::string_view ExtraText = {});
  // Hands the filled error record to OnError.
  void FireError(int32_t Id);
  void SetConnectionState(TQorConnection State);
  void StopLink();
  void ReapReaders(bool All);
  void RunReader(std::shared_ptr<TQorLink> Link);
  void HandOff(const std::shared_ptr<TQorLink>& Link);
  void ReaderEnded(const std::shared_ptr<TQorLink>& Link, int32_t ReceiveError);
  void SetOrderIdsReady(bool Value);

  // decoding
  // A branch of the decoding pass: reads one message's fields after its id
  // and acts on them. Returns false when the message has not fully arrived.
  using TDecodeBranch = bool (TQorSocket::*)(TQorFieldReader& In);
  static TDecodeBranch BranchFor(int32_t MessageId);
  // A row of the dispatch table: id, branch and the message's name.
  struct TDecodeRow;
  static const TDecodeRow* RowFor(int32_t MessageId);
  bool DecodeMessages();
  bool DecodeError(TQorFieldReader& In);
  bool DecodeNextValidId(TQorFieldReader& In);
  bool DecodeManagedAccounts(TQorFieldReader& In);
  bool DecodeCurrentTime(TQorFieldReader& In);
  bool DecodeCurrentTimeInMillis(TQorFieldReader& In);
  bool DecodeTickPrice(TQorFieldReader& In);
  bool DecodeTickSize(TQorFieldReader& In);
  bool DecodeTickOptionComputation(TQorFieldReader& In);
  bool DecodeTickGeneric(TQorFieldReader& In);
  bool DecodeTickString(TQorFieldReader& In);
  bool DecodeTickEFP(TQorFieldReader& In);
  bool DecodeSnapshotEnd(TQorFieldReader& In);
  bool DecodeMarketDataType(TQorFieldReader& In);
  bool DecodeTickReqParams(TQorFieldReader& In);
  bool DecodeNewsTick(TQorFieldReader& In);
  bool DecodeRerouteMktData(TQorFieldReader& In);
  bool DecodeRerouteMktDepth(TQorFieldReader& In);
  bool DecodeTickByTick(TQorFieldReader& In);
  bool DecodeOrderStatus(TQorFieldReader& In);
  bool DecodeExecution(TQorFieldReader& In);
  bool DecodeExecutionEnd(TQorFieldReader& In);
  bool DecodeCommissionReport(TQorFieldReader& In);
  bool DecodeSkippedOrderMessage(TQorFieldReader& In);
  bool DecodeOpenOrder(TQorFieldReader& In);
  bool DecodeOpenOrderEnd(TQorFieldReader& In);
  bool DecodeCompletedOrder(TQorFieldReader& In);
  bool DecodeCompletedOrdersEnd(TQorFieldReader& In);
  // account
  bool DecodeAccountValue(TQorFieldReader& In);
  bool DecodePortfolioUpdate(TQorFieldReader& In);
  bool DecodeAccountTime(TQorFieldReader& In);
  bool DecodeFADetail(TQorFieldReader& In);
  bool DecodeAccountDownloadEnd(TQorFieldReader& In);
  bool DecodeSkippedAccountMessage(TQorFieldReader& In);
  bool DecodeProfitLoss(TQorFieldReader& In);
  bool DecodeProfitLossSingle(TQorFieldReader& In);
  bool DecodeUserInfo(TQorFieldReader& In);
  // reference data
  bool DecodeInstrumentSpec(TQorFieldReader& In);
  bool DecodeBondSpec(TQorFieldReader& In);
  bool DecodeInstrumentSpecEnd(TQorFieldReader& In);
  bool DecodeDeltaNeutralValidation(TQorFieldReader& In);
  bool DecodeOptionParameters(TQorFieldReader& In);
  bool DecodeOptionParametersEnd(TQorFieldReader& In);
  bool DecodeSoftDollarTiers(TQorFieldReader& In);
  bool DecodeSymbolSamples(TQorFieldReader& In);
  bool DecodeDepthExchanges(TQorFieldReader& In);
  bool DecodeSmartComponents(TQorFieldReader& In);
  bool DecodeMarketRule(TQorFieldReader& In);
  // scanner, news and the rest
  bool DecodeNewsBulletin(TQorFieldReader& In);
  bool DecodeScannerParameters(TQorFieldReader& In);
  bool DecodeScannerData(TQorFieldReader& In);
  bool DecodeFundamentalData(TQorFieldReader& In);
  bool DecodeNewsArticle(TQorFieldReader& In);
  bool DecodeNewsProviders(TQorFieldReader& In);
  bool DecodeHistoricalNews(TQorFieldReader& In);
  bool DecodeHistoricalNewsEnd(TQorFieldReader& In);
  bool DecodeReplaceFAEnd(TQorFieldReader& In);
  bool DecodeWshMetaData(TQorFieldReader& In);
  bool DecodeWshEventData(TQorFieldReader& In);
  // depth and history
  bool DecodeMarketDepth(TQorFieldReader& In);
  bool DecodeMarketLevel2(TQorFieldReader& In);
  bool DecodeHistoricalData(TQorFieldReader& In);
  bool DecodeHistoricalDataUpdate(TQorFieldReader& In);
  bool DecodeRealTimeBar(TQorFieldReader& In);
  bool DecodeHeadTimestamp(TQorFieldReader& In);
  bool DecodeHistogramData(TQorFieldReader& In);
  bool DecodeHistoricalTicks(TQorFieldReader& In);
  bool DecodeHistoricalSession(TQorFieldReader& In);
  bool DecodeHistoricalDataStartEnd(TQorFieldReader& In);
  // The bars of one historical answer, or one live update, into the
  // store item of their request, when it has one.
  void StoreHistoricalBars(int32_t DataId, const std::vector<TQorHistoricalChartData>& Bars);
  void StoreHistoricalUpdate(int32_t DataId, const TQorHistoricalChartData& Bar);
  // A reused buffer for a text handed to a callback: no allocation per
  // message once it has grown.
  const std::string& Scratch(size_t Slot, std::string_view Text);

  std::shared_ptr<TQorAnchor> FAnchor;
  std::unique_ptr<TQorTCPClient> FSocket;
  std::shared_ptr<TQorLink> FLink;  // the current connection, or a replay
  std::vector<std::pair<std::shared_ptr<TQorLink>, std::thread>> FReaders;
  TQorMainThreadInvoker FInvoker;

  bool FConnected = false;
  // Handshake in progress (from twsConnecting until the start-API message):
  // requests are held in FHeldCalls meanwhile.
  bool FConnecting = false;
  // twsConnecting was reported and no final state yet.
  bool FAnnounced = false;
  // Counts every change of connection the host asks for, so a thread that
  // let go of the lock can tell whether its connection is still wanted.
  uint64_t FSessionGeneration = 0;
  std::vector<THeldCall> FHeldCalls;
  std::unique_ptr<TQorPacing> FPacing;  // null: pacing off
  TQorTickSource FPacingClock{TickCount64};
  // Why the pacing thread could not send; the connection then ends on the
  // thread that processes input, with this reason.
  std::string FPacedSendFailure;
  bool FEndedByHost = false;
  bool FKeepPacedOnDrop = false;
  // The server version the pacing queue's messages were written for, while
  // they wait for the next connection; 0 while none wait for one.
  int32_t FKeptPacedVersion = 0;
  std::atomic<bool> FOrderIdsReady{false};
  std::string FLastSocketError;
  int32_t FConnectTimeout = 5000;
  int32_t FSendTimeout = 10000;
  bool FReaderThreadCallbacks = false;
  int32_t FMessageId = 0;  // id of the message being decoded
  int32_t FClientID = 0;
  int32_t FNextTempID = 0;
  int32_t FReserveIds = 0;
  std::unique_ptr<TQorOrder> FDefaultOrder;
  std::unique_ptr<TQorOrders> FOrders;
  std::unique_ptr<TQorOrders> FVerifiedOrders;
  TQorAccountValues FAccountValues;
  std::unique_ptr<TQorPortfolio> FPortfolio;
  std::unique_ptr<TQorHistoricalData> FHistoricalDataStore;
  std::unique_ptr<TQorInstrumentSpec> FInstrumentSpecs;
  std::unique_ptr<TQorBondSpec> FBondSpecs;
  std::unique_ptr<TQorScanner> FScanner;
  std::unique_ptr<TQorOrder> FOrderState;    // scratch order of open/completed order messages
  std::unique_ptr<TQorOrder> FExecuteState;  // scratch order of execution messages
  bool FRebuildFromTWS = false;
  // Until this tick count, open orders this client did not place are taken
  // into the book.
  uint64_t FAcceptOpenOrdersWindow = 0;
  TQorTickSource FTickSource;
  TQorOutBuffer FOutStream{2048};
  TQorInBuffer* FInStream = nullptr;  // the current link's buffer
  std::string FConnectAtServerTime;
  int32_t FServerVersion = 0;
  bool FClientv100plus = true;
  int32_t FClientMaxVerOverride = 0;
  std::string FConnectionOptions;
  std::string FOptionalCapabilities;
  bool FSmartDepthMarketData = false;
  bool FStoredHistoricalData = false;
  int32_t FErrorTimeOffset = 0;
  TQorErrorData FErrorData;
  int32_t FMsgVersion = 0;   // version field of the message being decoded
  bool FProcessing = false;  // input processing runs; replayed bytes wait
  TQorTickAttrib FTickAttrib;
  TQorTickData FTickData;
  TQorPortfolioItem FPortfolioItem;  // reused by every portfolio update
  TQorExecution FCurrentExecution;   // the last execution decoded
  int32_t FCurrentExecutionRequestId = -1;
  // Reused by every live bar update and real-time bar.
  TQorHistoricalChartData FHistoricalBar;
  TQorRealTimeData FRealTimeBar;
  // The rows of a scanner answer, read whole before the scan changes.
  TQorScanResultItemArray FScanRows;
  std::string FScratchText[4];
  TQorWireTrace FWireTrace;
  std::vector<std::string_view> FTraceFields;  // reused by every traced message
  // Listeners of each callback, replaced whole when one is added or removed,
  // so a delivery goes on with the list it started with.
  std::array<std::shared_ptr<const TQorListenerList>, ListenerSlots> FListeners{};
  std::atomic<bool> FListening{false};  // any listener at all
  TQorListenerId FNextListener = 1;
};

}  // namespace qor
