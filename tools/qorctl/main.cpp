// qorctl: a headless client. Connects with the library, runs one command and
// prints every callback as one JSON line on standard output. Callbacks run
// on the main thread, inside TQorSocket::Pump.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "awaitable/QorAwaitable.h"
#include "client/QorSocketAPI.h"
#include "contract_options.h"
#include "json_events.h"
#include "model/QorErrorClass.h"
#include "option_checks.h"
#include "supervisor/QorConnectionSupervisor.h"

namespace qorctl {

namespace {

constexpr int ExitDone = 0;
constexpr int ExitUsage = 2;
constexpr int ExitNoConnection = 3;
constexpr int ExitNotCompleted = 4;  // the session ended or the request was refused first
constexpr int ExitTimedOut = 5;      // --seconds passed before the command's end

constexpr const char* ExitStatusText =
    "Exit status: 0 done (a command without an end event runs until --seconds or an interrupt), "
    "2 bad usage, 3 could not connect, 4 the session "
    "ended or the request was refused before the command completed, 5 --seconds passed before "
    "the command completed.";

using TClock = std::chrono::steady_clock;

// Set by an interrupt (Ctrl-C) or a termination request: the command ends as
// when its time is up, cancelling what it subscribed to first.
volatile std::sig_atomic_t Interrupted = 0;

void OnInterrupt(int) { Interrupted = 1; }

void CatchInterrupts() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#ifdef SIGBREAK  // Windows: Ctrl-Break, all a program in a process group of its own receives
  std::signal(SIGBREAK, OnInterrupt);
#endif
}

// How long one pump may wait, so that an interrupt is seen promptly.
constexpr int32_t PumpSliceMs = 100;

struct TSettings {
  std::string Host = "127.0.0.1";
  int32_t Port = 7497;
  int32_t ClientId = 0;
  int32_t ClientMaxVerOverride = 0;
  bool Unprefixed = false;
  double Seconds = 10;
  std::string Until;
  int64_t Count = 0;
  bool Supervise = false;  // reconnect after drops and make the subscription again
  bool Pace = false;       // keep requests inside the workstation's limits
  bool Trace = false;      // every message sent and received, on standard error
};

// Error codes that inform about a request without refusing it: notices,
// warnings, and a callback of qorctl's own that raised.
bool IsNotice(int32_t Code) {
  const qor::TQorErrorClass Class = qor::ErrorClassOf(Code);
  return Class == qor::TQorErrorClass::Notice || Class == qor::TQorErrorClass::Warning ||
         Code == qor::ErrCallbackRaised.Code;
}

// Follows the session from the callbacks and decides when and how the
// command ends. Callbacks run on the main thread, inside TQorSocket::Pump;
// under --supervise those of a reconnect attempt run on the supervisor's
// thread, so every member is used under one lock. Once the command has
// ended nothing more is printed: the rest of a batch decoded together with
// the end event is dropped.
class TMonitor {
 public:
  // Dropped: the connection ended before the awaited answer was complete.
  enum class TOutcome { Running, Done, Refused, Ended, TimedOut, Dropped };
  // The outcome of an awaited answer once it is complete.
  using TAnswerCheck = std::function<std::optional<TOutcome>()>;
  // What an order's status means for the command: nothing yet (nullopt),
  // or the order is through with the outcome given.
  using TStatusRule = std::function<std::optional<TOutcome>(qor::TQorOrderState Status)>;

  TMonitor(const TSettings& Settings, std::string Until)
      : FSettings(Settings), FUntil(std::move(Until)) {}

  void Emit(const nlohmann::ordered_json& Event) {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (FStopped || SettledLocked()) return;
    const std::string Line = Event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(stdout, "%s\n", Line.c_str());
    std::fflush(stdout);
    const std::string& Name = Event["event"].get_ref<const std::string&>();
    if (!IsSessionEvent(Name)) ++FAnswers;
    ++FSeen[Name];
    if (Name == "ConnectionState") {
      const std::string& State = Event["State"].get_ref<const std::string&>();
      if (State == "twsReady") FReady = FReadyNow = true;
      if (State == "twsFailed" || State == "twsClosed") {
        FSessionEnded = true;
        FReadyNow = false;
        // A supervised session comes back.
        if (FReady && !FSettings.Supervise) FinishLocked(TOutcome::Ended);
      }
    } else if (Name == "Error") {
      const auto& Pair = Event["ErrorData"]["CodeMsgPair"];
      FLastErrorCode = Pair["Code"].get<int32_t>();
      FLastErrorText = Pair["Msg"].get<std::string>();
      const int32_t Id = Event["TempId"].get<int32_t>();
      // 503 and 504 are the library refusing to send; the others refuse
      // when they name the command's request.
      const bool OurRequest = FRequestIds.count(Id) != 0 && !IsNotice(FLastErrorCode);
      const bool NotConnected = FLastErrorCode == qor::ErrNotConnected.Code && !FSettings.Supervise;
      if (OurRequest && PacingRefusalLocked(Id)) {
        // Asked again once the window has passed; the refused answer is over.
        FAnswer = nullptr;
      } else if (FLastErrorCode == qor::ErrUpdateTws.Code || NotConnected || OurRequest) {
        FinishLocked(TOutcome::Refused);
      }
    } else if (Name == "OrderStatus") {
      NoteStatusLocked(Event["Order"]["TempId"].get<int32_t>(),
                       StatusOf(Event["Status"].get_ref<const std::string&>()));
    }
    if ((!FUntil.empty() && Name == FUntil && LastOfList(Event)) ||
        (FSettings.Count > 0 && FAnswers >= FSettings.Count))
      FinishLocked(TOutcome::Done);
  }

  // Events of the session rather than answers to the command: --count
  // does not count them.
  static bool IsSessionEvent(const std::string& Name) {
    return Name == "ConnectionState" || Name == "ManagedAccounts" || Name == "NextValidId" ||
           Name == "Error" || Name == "Reconnecting" || Name == "Restored" ||
           Name == "Resubscribed";
  }

  // An answer that is a list of numbered entries (Item of Count) ends with
  // its last entry; any other event ends at once.
  static bool LastOfList(const nlohmann::ordered_json& Event) {
    if (!Event.contains("Item") || !Event.contains("Count") || !Event["Item"].is_number())
      return true;
    return Event["Item"].get<int64_t>() >= Event["Count"].get<int64_t>();
  }

  // The ids under which the peer answers or refuses the command's requests.
  void Watch(int32_t RequestId) {
    std::lock_guard<std::mutex> Guard(FMutex);
    FRequestIds.insert(RequestId);
  }
  // Ends the command from outside the events: the library refused a request
  // before sending it, or a wait before the request ran out.
  void Finish(TOutcome Outcome) {
    std::lock_guard<std::mutex> Guard(FMutex);
    FinishLocked(Outcome);
  }

  // The command's whole answer: it ends the command when complete, unless
  // the user named another end (--until, --count).
  void Await(TAnswerCheck Answer) {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (UserEnd()) return;
    FAnswer = std::move(Answer);
    FOwnEnd = true;
  }

  // The command ends once each of Orders has given a status that Rule says
  // is its last (unless the user named another end): refused when one of
  // them was refused, done otherwise. Errors under the ids refuse as usual.
  void AwaitStatuses(const std::set<int32_t>& Orders, TStatusRule Rule) {
    std::lock_guard<std::mutex> Guard(FMutex);
    for (const int32_t Id : Orders) FRequestIds.insert(Id);
    if (UserEnd()) return;
    FOwnEnd = true;
    FOrdersLeft = Orders;
    FStatusRule = std::move(Rule);
    FOrdersOutcome = TOutcome::Done;
    if (FOrdersLeft.empty()) FinishLocked(FOrdersOutcome);
  }

  // Under --pace, a historical request refused for pacing is asked again
  // once: the command's Retry says it can.
  void AllowPacingRetry() {
    std::lock_guard<std::mutex> Guard(FMutex);
    FRetryAllowed = FSettings.Pace;
  }
  bool RetryDue() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FRetryDue;
  }
  // Under --supervise, an awaited answer that a drop cut off is asked again
  // once the connection is back, unless asking again could place an order
  // twice (NoAskingAgain).
  void NoAskingAgain() {
    std::lock_guard<std::mutex> Guard(FMutex);
    FAskAgainBarred = true;
  }
  // True once: the answer was cut off and is to be asked again.
  bool TakeAskAgain() {
    std::lock_guard<std::mutex> Guard(FMutex);
    SettledLocked();
    return std::exchange(FAskAgainDue, false);
  }
  bool AskAgainDue() {
    std::lock_guard<std::mutex> Guard(FMutex);
    SettledLocked();
    return FAskAgainDue;
  }
  // The connection is ready now (not only once before).
  bool ReadyNow() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FReadyNow;
  }
  // The request refused for pacing, or nullopt when no retry is due; the
  // retry is then the caller's.
  std::optional<int32_t> TakeRetry() {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (!FRetryDue) return std::nullopt;
    FRetryDue = false;
    return FRetryId;
  }

  bool Ready() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FReady;
  }
  bool SessionEnded() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FSessionEnded;
  }
  TOutcome Outcome() {
    std::lock_guard<std::mutex> Guard(FMutex);
    SettledLocked();
    return FOutcome;
  }
  bool Finished() { return Outcome() != TOutcome::Running; }
  // True when the command ends on an event rather than at --seconds.
  bool HasEnd() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return UserEnd() || FOwnEnd;
  }
  int64_t Seen(const std::string& Name) const {
    std::lock_guard<std::mutex> Guard(FMutex);
    const auto It = FSeen.find(Name);
    return It == FSeen.end() ? 0 : It->second;
  }
  int32_t LastErrorCode() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FLastErrorCode;
  }
  std::string LastErrorText() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FLastErrorText;
  }

  // Nothing is printed after this, and the outcome stands: disconnecting
  // ends an awaited answer, which says nothing about the command.
  void Stop() {
    std::lock_guard<std::mutex> Guard(FMutex);
    SettledLocked();
    FStopped = true;
  }

 private:
  bool UserEnd() const { return !FSettings.Until.empty() || FSettings.Count > 0; }

  void FinishLocked(TOutcome Outcome) {
    // The first outcome stands. Emit looks for a refusal before the end
    // event, so an Error that is both (--until Error) refuses.
    if (FOutcome == TOutcome::Running) FOutcome = Outcome;
  }

  // True once the command has ended. An awaited answer completes after the
  // event that completed it has been printed (the awaitable layer hears the
  // events after qorctl), so it is looked at before each event.
  bool SettledLocked() {
    if (FOutcome == TOutcome::Running && FAnswer && !FStopped) {
      if (const std::optional<TOutcome> Outcome = FAnswer()) {
        FAnswer = nullptr;
        if (*Outcome == TOutcome::Dropped && FSettings.Supervise && !FAskAgainBarred)
          FAskAgainDue = true;
        else
          FinishLocked(*Outcome);
      }
    }
    return FOutcome != TOutcome::Running;
  }

  static std::optional<qor::TQorOrderState> StatusOf(const std::string& Name) {
    for (size_t I = 0; I < qor::EnumCount<qor::TQorOrderState>; ++I)
      if (Name == qor::EnumName(static_cast<qor::TQorOrderState>(I)))
        return static_cast<qor::TQorOrderState>(I);
    return std::nullopt;
  }

  void NoteStatusLocked(int32_t OrderId, std::optional<qor::TQorOrderState> Status) {
    if (!FStatusRule || !Status || FOrdersLeft.count(OrderId) == 0) return;
    const std::optional<TOutcome> Outcome = FStatusRule(*Status);
    if (!Outcome) return;
    if (*Outcome != TOutcome::Done) FOrdersOutcome = *Outcome;
    FOrdersLeft.erase(OrderId);
    if (FOrdersLeft.empty()) FinishLocked(FOrdersOutcome);
  }

  // A 162 that names pacing, for a command that may ask again, the first
  // time: the retry is due instead of the refusal.
  bool PacingRefusalLocked(int32_t Id) {
    if (!FRetryAllowed || FRetried || FLastErrorCode != PacingRefusalCode) return false;
    std::string Text = FLastErrorText;
    for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    if (Text.find("pacing violation") == std::string::npos) return false;
    FRetried = true;
    FRetryDue = true;
    FRetryId = Id;
    return true;
  }

  // The historical data service's error; its text names a pacing violation.
  static constexpr int32_t PacingRefusalCode = 162;

  mutable std::mutex FMutex;
  const TSettings& FSettings;
  const std::string FUntil;
  std::map<std::string, int64_t> FSeen;
  std::set<int32_t> FRequestIds;
  int64_t FAnswers = 0;  // events that answer the command
  bool FReady = false;
  bool FSessionEnded = false;
  bool FStopped = false;
  bool FOwnEnd = false;  // an awaited answer or awaited statuses end the command
  TAnswerCheck FAnswer;
  std::set<int32_t> FOrdersLeft;
  TStatusRule FStatusRule;
  TOutcome FOrdersOutcome = TOutcome::Done;
  bool FRetryAllowed = false;
  bool FRetried = false;
  bool FRetryDue = false;
  int32_t FRetryId = 0;
  bool FAskAgainBarred = false;
  bool FAskAgainDue = false;
  bool FReadyNow = false;
  int32_t FLastErrorCode = 0;
  std::string FLastErrorText;
  TOutcome FOutcome = TOutcome::Running;
};

// How an awaited answer ends the command.
TMonitor::TOutcome OutcomeOf(qor::TQorAnswerStatus Status) {
  switch (Status) {
    case qor::TQorAnswerStatus::Done:
      return TMonitor::TOutcome::Done;
    case qor::TQorAnswerStatus::Failed:
      return TMonitor::TOutcome::Refused;
    case qor::TQorAnswerStatus::TimedOut:
      return TMonitor::TOutcome::TimedOut;
    case qor::TQorAnswerStatus::Disconnected:
      return TMonitor::TOutcome::Dropped;
    case qor::TQorAnswerStatus::NotAwaitableHere:  // qorctl only looks, never waits inside
      break;
  }
  return TMonitor::TOutcome::Ended;
}

// The session of one command: the component, the monitor and the deadline.
struct TSession {
  qor::TQorSocket& Socket;
  TMonitor& Monitor;
  TClock::time_point Deadline;
  // Asks the one-answer commands' requests; its first id is --data-id.
  std::unique_ptr<qor::TQorAwaitable>& Asker;
  int32_t FirstId = 1;
  qor::TQorConnectionSupervisor* Supervisor = nullptr;  // under --supervise

  qor::TQorAwaitable& Ask() { return *Asker; }
  // A fresh layer whose next request takes --data-id again: a request asked
  // again after its refusal keeps its id.
  void RenewAsk() {
    Asker.reset();
    Asker = std::make_unique<qor::TQorAwaitable>(Socket, FirstId);
  }

  // The timeout of an awaited request: what is left of --seconds.
  qor::TQorAwaitable::TTimeout AnswerTimeout() const {
    return std::chrono::milliseconds(RemainingMs());
  }

  // The command's whole answer: it ends the command when complete.
  template <typename TValue>
  void Await(qor::TQorFuture<TValue> Future) {
    auto Pending = std::make_shared<qor::TQorFuture<TValue>>(std::move(Future));
    // Looked at from inside callbacks too: only a look, never a wait.
    Monitor.Await([Pending]() -> std::optional<TMonitor::TOutcome> {
      if (!Pending->Ready()) return std::nullopt;
      return OutcomeOf(Pending->get().Status);
    });
  }

  // A subscription: through the supervisor, which makes it again after a
  // reconnect, when there is one.
  void Subscribe(qor::TQorSubscriptionKind Kind, int32_t Id,
                 const qor::TQorSubscribeRequest& Request) {
    if (Supervisor)
      Supervisor->Subscribe(Kind, Id, Request);
    else
      Request(Socket);
  }

  int32_t RemainingMs() const {
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    return static_cast<int32_t>(std::clamp<int64_t>(Left, 0, INT32_MAX));
  }

  // Runs callbacks until Condition holds, the command finished or time is up.
  void PumpUntil(const std::function<bool()>& Condition) {
    while (!Condition() && !Monitor.Finished() && RemainingMs() > 0 && !Interrupted)
      Socket.Pump(std::min(RemainingMs(), PumpSliceMs));
  }

  // Waits for the peer's next valid id, which order ids follow; when the
  // session ends or time runs out first, the command ends.
  bool WaitForOrderIds() {
    // A command that places orders is never asked again after a drop: the
    // first order may have gone out.
    Monitor.NoAskingAgain();
    if (Socket.WaitForOrderIds(RemainingMs())) return true;
    Monitor.Finish(Socket.Connected() ? TMonitor::TOutcome::TimedOut : TMonitor::TOutcome::Ended);
    return false;
  }

  // Loads this client's open orders into the book, as a new process has
  // none: false when the command ended first.
  bool LoadOpenOrders() {
    const int64_t Mark = Monitor.Seen("OpenOrderDetailsReady");
    Socket.GetOpenOrdersClient();
    PumpUntil([&] { return Monitor.Seen("OpenOrderDetailsReady") > Mark; });
    return Monitor.Seen("OpenOrderDetailsReady") > Mark;
  }
};

// --trace: each message sent ("> ") or received ("< ") as one line on
// standard error, every field followed by '|' ("> 71|2|0|"). Runs with the
// component's lock held: it only writes the line.
qor::TQorWireTrace TraceLines() {
  return [](qor::TQorWireDirection Direction, int32_t, std::span<const std::string_view> Fields) {
    std::string Line(Direction == qor::TQorWireDirection::Sent ? "> " : "< ");
    for (const std::string_view Field : Fields) Line.append(Field).append(1, '|');
    Line += '\n';
    std::fwrite(Line.data(), 1, Line.size(), stderr);
  };
}

// The supervisor's steps as events of their own.
void AttachSupervisorEvents(qor::TQorConnectionSupervisor& Supervisor, TMonitor& Monitor) {
  Supervisor.OnReconnecting = [&Monitor](int32_t Attempt, int32_t DelayMs) {
    Monitor.Emit({{"event", "Reconnecting"}, {"Attempt", Attempt}, {"DelayMs", DelayMs}});
  };
  Supervisor.OnRestored = [&Monitor](qor::TQorRestoreCause Cause) {
    constexpr const char* Causes[] = {"Reconnected", "LinkRestoredDataLost",
                                      "LinkRestoredDataKept"};
    Monitor.Emit({{"event", "Restored"}, {"Cause", Causes[static_cast<size_t>(Cause)]}});
  };
  Supervisor.OnResubscribed = [&Monitor](int32_t Count) {
    Monitor.Emit({{"event", "Resubscribed"}, {"Count", Count}});
  };
}

// One command: what it asks once the session is ready, the event that ends
// it when the user names no other end, and the messages its answers need.
struct TCommand {
  std::string Name;
  std::string Description;
  std::function<void(CLI::App&)> AddOptions;
  // Runs once the session is ready; may pump while it waits.
  std::function<void(TSession&)> Start;
  std::function<std::string()> DefaultUntil;
  // Ids of the messages that carry the answers.
  std::vector<int32_t> AnswerIds;
  // Runs before disconnecting, however the command ended (also when the
  // session already ended): ends what Start subscribed to, keeps results.
  std::function<void(TSession&)> Stop = nullptr;
  // Asks the command's request again after a refusal for pacing (--pace);
  // only historical requests have one.
  std::function<void(TSession&)> Retry = nullptr;
};

// The scanner's defaults, and a scan that asks for something.
qor::TQorScanCriteria DefaultScan() {
  qor::TQorScanCriteria Criteria;
  qor::TQorScanner::InitializeScanCriteria(&Criteria);
  Criteria.ScanCode = "TOP_PERC_GAIN";
  Criteria.Instrument = "STK";
  Criteria.LocationCode = "STK.US.MAJOR";
  return Criteria;
}

// The options of every command; only the parsed command's are used.
struct TCommandOptions {
  TContractOptions Contract;
  int32_t DataId = 1;
  bool Millis = false;
  std::string GenericTicks;
  bool Snapshot = false;
  int32_t MarketDataType = -1;
  std::string TickType;
  int32_t NumberOfTicks = 0;
  bool IgnoreSize = false;
  bool IncludeExpired = qor::TQorContract{}.IncludeExpired;
  int32_t DateFormat = qor::TQorBarsRequest{}.DateFormat;
  double ImpliedVolFor = qor::UnsetDouble;   // option price whose volatility is asked
  double OptionPriceFor = qor::UnsetDouble;  // volatility whose option price is asked
  double UnderPrice = 0;
  int32_t Rows = 5;
  bool SmartDepth = false;
  // Orders.
  std::string Action = "BUY";
  double Quantity = 0;
  std::string OrderType = "MKT";
  std::string NewOrderType;  // of modify: empty keeps the order's type
  double Price = 0;
  double Aux = 0;
  std::string Tif = "DAY";
  std::string Account;
  bool WhatIf = false;
  bool WaitForEnd = false;  // of the placed order: filled or cancelled
  bool Transmit = true;
  double TakeProfit = 0;
  double StopLoss = 0;
  int32_t OrderId = 0;
  bool AllAccounts = false;
  // The executions filter; every security type unless one is given.
  qor::TQorExecutionFilter Executions;
  std::string ExecutionSecType = "ALL";
  std::string Since;
  std::string Side;
  bool ApiOnly = false;
  std::string ModelCode;
  // Reference data, scanner and news.
  std::string Pattern;
  std::string FutFopExchange;
  std::string ReportType = "ReportSnapshot";
  int32_t MarketRuleId = 0;
  std::string BboExchange;
  qor::TQorScanCriteria Scan = DefaultScan();
  bool AllMessages = false;
  std::string ProviderCode;
  std::string ArticleId;
  std::string ProviderCodes;
  std::string StartDateTime;
  std::string EndDateTime;
  int32_t TotalResults = 10;
  qor::TQorWSHorizonEventData Wsh;
  // History.
  std::string What = "TRADES";
  bool Rth = false;
  int32_t HistoricalTicks = 100;
  int32_t Duration = 1;
  std::string Units = "D";
  std::string BarSize = "5 mins";
  bool KeepUpdated = false;
  std::string StoreDir;
  int32_t LoadedItem = -1;  // the store's item read from the file, if any
  std::string TimePeriod = "3 days";
};

void AddWhatToShow(CLI::App& App, TCommandOptions& O) {
  App.add_option("--what", O.What, "what to show")
      ->capture_default_str()
      ->transform(OneOf(Choices(qor::HistoricalDataTypeTexts, {"UNKNOWN"})));
  App.add_flag("--rth", O.Rth, "regular trading hours only");
}

qor::TQorHistoricalDataType DataTypeOf(const std::string& Text) {
  for (size_t I = 0; I < qor::HistoricalDataTypeTexts.size(); ++I)
    if (qor::HistoricalDataTypeTexts[I] == Text) return static_cast<qor::TQorHistoricalDataType>(I);
  return qor::cdUnknown;
}

// The order terms of the order commands on top of the contract.
qor::TQorOrder OrderOf(const TCommandOptions& O) {
  qor::TQorOrder Order = O.Contract.ToOrder();
  Order.SetAction(qor::TextToAction(O.Action));
  Order.SetQuantity(O.Quantity);
  Order.SetOrderType(qor::TextToOrderType(O.OrderType));
  Order.SetPrice(O.Price);
  Order.SetAuxPrice(O.Aux);
  Order.SetTimeInForce(qor::TextToTimeInForce(O.Tif));
  Order.SetAccount(O.Account);
  Order.SetTransmit(O.Transmit);
  return Order;
}

// Request ids are not negative: -1 names no request.
void AddDataId(CLI::App& App, TCommandOptions& O, const std::string& What) {
  App.add_option("--data-id", O.DataId, What)->capture_default_str()->check(AtLeast(0));
}

// Whether the contract may have expired; the library's contract record
// says no by default.
void AddIncludeExpired(CLI::App& App, TCommandOptions& O) {
  App.add_flag("--include-expired", O.IncludeExpired, "the contract may have expired");
}

// The scan's filters, each unset (the peer's default) unless given.
void AddScanCriteria(CLI::App& App, qor::TQorScanCriteria& C) {
  App.add_option("--above-price", C.AbovePrice, "only prices above");
  App.add_option("--below-price", C.BelowPrice, "only prices below");
  App.add_option("--above-volume", C.AboveVolume, "only volumes above")->check(AtLeast(0));
  App.add_option("--market-cap-above", C.MarketCapAbove, "only market capitalisations above");
  App.add_option("--market-cap-below", C.MarketCapBelow, "only market capitalisations below");
  App.add_option("--moody-rating-above", C.MoodyRatingAbove, "only Moody's ratings above");
  App.add_option("--moody-rating-below", C.MoodyRatingBelow, "only Moody's ratings below");
  App.add_option("--sp-rating-above", C.SPRatingAbove, "only S&P ratings above");
  App.add_option("--sp-rating-below", C.SPRatingBelow, "only S&P ratings below");
  App.add_option("--maturity-date-above", C.MaturityDateAbove, "only maturities after");
  App.add_option("--maturity-date-below", C.MaturityDateBelow, "only maturities before");
  App.add_option("--coupon-rate-above", C.CouponRateAbove, "only coupon rates above");
  App.add_option("--coupon-rate-below", C.CouponRateBelow, "only coupon rates below");
  App.add_option("--exclude-convertible", C.ExcludeConvertible, "1: no convertible bonds")
      ->check(Within(0, 1));
  App.add_option("--average-option-volume-above", C.AverageOptionVolumeAbove,
                 "only average option volumes above")
      ->check(AtLeast(0));
  App.add_option("--scanner-setting-pairs", C.ScannerSettingPairs, "scanner setting pairs");
  App.add_option("--stock-type-filter", C.StockTypeFilter, "stock types, e.g. ALL, CORP, ADR")
      ->capture_default_str();
}

// The order types an order may name: every wire text but "UNKNOWN".
std::vector<std::string> OrderTypeChoices() { return Choices(qor::OrderTypeTexts, {"UNKNOWN"}); }

void AddOrderTerms(CLI::App& App, TCommandOptions& O) {
  // Exercise and lapse are no actions of an order.
  App.add_option("--action", O.Action, "side")
      ->capture_default_str()
      ->transform(OneOf(Choices(qor::ActionTexts, {"EXERCISE", "LAPSE"})));
  App.add_option("--quantity", O.Quantity, "quantity")->required()->check(Above(0));
  App.add_option("--type", O.OrderType, "order type")
      ->capture_default_str()
      ->transform(OneOf(OrderTypeChoices()));
  App.add_option("--price", O.Price, "limit price")->capture_default_str();
  App.add_option("--aux", O.Aux, "auxiliary price (stop price, trailing amount)")
      ->capture_default_str();
  App.add_option("--tif", O.Tif, "time in force")
      ->capture_default_str()
      ->transform(OneOf(Choices(qor::TimeInForceTexts, {"UNKNOWN"})));
  App.add_option("--account", O.Account, "account");
}

// ---- history

// The duration unit codes of a historical data request.
int32_t DurationUnitsOf(const std::string& Units) {
  static const std::map<std::string, int32_t> Codes = {{"D", 1}, {"W", 2}, {"M", 3}, {"Y", 4}};
  const auto It = Codes.find(Units);
  return It == Codes.end() ? 0 : It->second;  // seconds
}

qor::TQorChartBarSize BarSizeOf(const std::string& Text) {
  for (size_t I = 0; I < qor::BarSizeTexts.size(); ++I)
    if (qor::BarSizeTexts[I] == Text) return static_cast<qor::TQorChartBarSize>(I);
  return qor::bsUnknown;
}

// The stored history file of a request: its contract, bar size and data in
// the name. Only letters, digits, '.', '-' and '_' come from the options,
// so no option can point the file outside the folder.
std::string HistoryFile(const TCommandOptions& O) {
  std::string Name = O.Contract.Symbol + "_" + O.Contract.SecType + "_" + O.Contract.Exchange +
                     "_" + O.Contract.Expiry + "_" + O.BarSize + "_" + O.What;
  for (char& C : Name)
    if (!std::isalnum(static_cast<unsigned char>(C)) && C != '.' && C != '-' && C != '_') C = '_';
  return O.StoreDir + "/" + Name + ".data";
}

// Bars neither stored nor kept up to date are one answer, awaited whole.
bool HistoryIsOneAnswer(const TCommandOptions& O) { return O.StoreDir.empty() && !O.KeepUpdated; }

// The bars request as the component sends it.
void SendHistoryRequest(qor::TQorSocket& Socket, const TCommandOptions& O) {
  const TContractOptions& C = O.Contract;
  Socket.GetHistoricalData(
      O.DataId, C.Symbol, C.LocalSymbol, C.Exchange, C.Expiry, C.Currency, C.PrimaryExchange,
      C.Multiplier, qor::TextToSecurityType(C.SecType), qor::TextToRight(C.Right), C.Strike,
      O.EndDateTime, O.Duration, DurationUnitsOf(O.Units), BarSizeOf(O.BarSize), DataTypeOf(O.What),
      !O.Rth, O.IncludeExpired, O.KeepUpdated, O.DateFormat, C.ConId, C.TradingClass, {});
}

// Asks for the bars: at the start, and again after a refusal for pacing.
void AskHistory(TSession& S, const TCommandOptions& O) {
  if (!HistoryIsOneAnswer(O)) return SendHistoryRequest(S.Socket, O);
  qor::TQorBarsRequest Request;
  Request.Contract = qor::OrderToContract(O.Contract.ToOrder());
  Request.Contract.IncludeExpired = O.IncludeExpired;
  Request.EndDateTime = O.EndDateTime;
  Request.Duration = O.Duration;
  Request.DurationUnits = DurationUnitsOf(O.Units);
  Request.BarSize = BarSizeOf(O.BarSize);
  Request.DataBasis = DataTypeOf(O.What);
  Request.ExtendedHours = !O.Rth;
  Request.DateFormat = O.DateFormat;
  S.Await(S.Ask().HistoricalBars(Request, S.AnswerTimeout()));
}

void StartHistory(TSession& S, TCommandOptions& O) {
  if (!O.StoreDir.empty()) {
    S.Socket.SetStoredHistoricalData(true);
    // A file of an earlier run holds the same request: its item collects
    // the new bars too. Only looked at, not opened: opening a FIFO there
    // would wait for a writer; the store refuses anything but a file.
    const std::string File = HistoryFile(O);
    std::error_code Missing;
    // File names are UTF-8, as the store takes them (on Windows too).
    if (std::filesystem::exists(std::filesystem::path(std::u8string(File.begin(), File.end())),
                                Missing)) {
      qor::TQorHistoricalData& Store = S.Socket.HistoricalDataStore();
      O.LoadedItem = Store.LoadHistoricalItem(File);
      if (O.LoadedItem < 0) {
        // The store's reason names the file.
        std::fprintf(stderr, "qorctl: cannot load the stored bars: %s\n",
                     Store.LastError().c_str());
        return S.Monitor.Finish(TMonitor::TOutcome::Refused);
      }
      std::fprintf(stderr, "qorctl: loaded %d bars from %s\n",
                   Store.HistoricalItemLineCount(O.LoadedItem), File.c_str());
    }
  }
  S.Monitor.Watch(O.DataId);
  // Bars kept up to date are a subscription.
  if (O.KeepUpdated)
    S.Subscribe(qor::TQorSubscriptionKind::HistoricalData, O.DataId,
                [&O](qor::TQorSocket& Socket) { SendHistoryRequest(Socket, O); });
  else
    AskHistory(S, O);
}

// The same request once more, under the same id: the refused one is over.
void RetryHistory(TSession& S, const TCommandOptions& O) {
  if (HistoryIsOneAnswer(O)) S.RenewAsk();
  AskHistory(S, O);
}

// Ends the updates and saves the bars, without duplicates. A request with
// other parameters than the file's (another duration, say) has an item of
// its own: its bars join the file's, so the file never loses bars.
void StopHistory(TSession& S, const TCommandOptions& O) {
  if (O.KeepUpdated) S.Socket.CancelHistoricalData(O.DataId);
  if (O.StoreDir.empty()) return;
  qor::TQorHistoricalData& Store = S.Socket.HistoricalDataStore();
  int32_t Item = Store.GetIndexOfDataID(O.DataId);
  if (O.LoadedItem >= 0 && Item >= 0 && Item != O.LoadedItem &&
      Store.HistoricalItemLineCount(Item) > 0)
    Item = Store.MergeHistoricalItem(Item, O.LoadedItem);
  if (Item < 0) Item = O.LoadedItem;
  if (Item < 0 || Store.HistoricalItemLineCount(Item) <= 0) return;  // nothing worth a file
  Store.StripOutDuplicateLines(Item, qor::srtDate);
  const std::string File = HistoryFile(O);
  if (!Store.SaveHistoricalItem(Item, File)) {
    std::fprintf(stderr, "qorctl: %s: %s\n", File.c_str(), Store.LastError().c_str());
    return;
  }
  std::fprintf(stderr, "qorctl: saved %d bars to %s\n", Store.HistoricalItemLineCount(Item),
               File.c_str());
}

// Places an order once order ids are ready and watches its id (and its
// children's, which follow it); the id, or -1 when nothing was placed.
int32_t PlaceWatched(TSession& S, const std::function<int32_t()>& Place, int32_t Children = 0) {
  if (!S.WaitForOrderIds()) return -1;
  const int32_t Id = Place();
  if (Id < 0) {
    S.Monitor.Finish(TMonitor::TOutcome::Refused);
    return -1;
  }
  for (int32_t I = 0; I <= Children; ++I) S.Monitor.Watch(Id + I);
  return Id;
}

std::function<std::string()> Until(std::string Event) {
  return [Event] { return Event; };
}

std::vector<TCommand> Commands(TCommandOptions& O) {
  auto WithContract = [&O](std::function<void(CLI::App&)> More) {
    return [&O, More](CLI::App& App) {
      O.Contract.AddTo(App);
      AddDataId(App, O, "request id");
      if (More) More(App);
    };
  };
  return {
      {"listen",
       "connect and print what the peer sends; runs until --seconds or an interrupt",
       nullptr,
       nullptr,
       Until(""),
       {}},
      {"time",
       "ask for the peer's clock; ends at CurrentTime",
       [&O](CLI::App& App) { App.add_flag("--millis", O.Millis, "ask for milliseconds"); },
       [&O](TSession& S) {
         S.Await(O.Millis ? S.Ask().CurrentTimeInMillis(S.AnswerTimeout())
                          : S.Ask().CurrentTime(S.AnswerTimeout()));
       },
       Until(""),
       {49, 109}},
      {"managed-accounts",
       "ask for the accounts this login manages; ends at ManagedAccounts",
       nullptr,
       [](TSession& S) { S.Socket.GetManagedAccts(); },
       Until("ManagedAccounts"),
       {15}},
      {"quotes",
       "stream quotes of a contract, or take one snapshot; a stream runs until --seconds or an "
       "interrupt, a snapshot ends at SnapShotDataEnd",
       WithContract([&O](CLI::App& App) {
         App.add_option("--generic-ticks", O.GenericTicks, "generic tick list, e.g. 100,233")
             ->check(GenericTickList());
         App.add_flag("--snapshot", O.Snapshot, "one snapshot instead of a stream");
         App.add_option("--market-data-type", O.MarketDataType,
                        "1 real-time, 2 frozen, 3 delayed, 4 delayed frozen")
             ->check(Within(qor::mdtRealTime, qor::mdtDelayedFrozen));
       }),
       [&O](TSession& S) {
         if (O.MarketDataType >= 0)
           S.Subscribe(qor::TQorSubscriptionKind::MarketDataType, 0,
                       [Type = static_cast<qor::TQorMarketDataType>(O.MarketDataType)](
                           qor::TQorSocket& Socket) { Socket.RequestMarketDataType(Type); });
         const qor::TQorOrder Order = O.Contract.ToOrder();
         S.Monitor.Watch(O.DataId);
         if (O.Snapshot)
           S.Socket.GetMarketSnapShot(O.DataId, Order.Symbol(), Order.LocalSymbol(),
                                      Order.Exchange(), Order.Expiry(), Order.Currency(),
                                      Order.PrimaryExchange(), Order.SecurityType(), Order.Right(),
                                      Order.Strike());
         else
           S.Subscribe(qor::TQorSubscriptionKind::MarketData, O.DataId,
                       [&O, Order](qor::TQorSocket& Socket) {
                         Socket.GetMarketData(O.DataId, &Order, O.GenericTicks);
                       });
       },
       [&O] { return O.Snapshot ? std::string("SnapShotDataEnd") : std::string(); },
       {1, 2, 45, 46, 57},
       [&O](TSession& S) {
         if (!O.Snapshot) S.Socket.CancelMarketData(O.DataId);
       }},
      {"ticks",
       "stream tick-by-tick data of a contract; runs until --seconds or an interrupt",
       WithContract([&O](CLI::App& App) {
         App.add_option("--type", O.TickType, "tick-by-tick type")
             ->required()
             ->transform(OneOf(Choices(qor::TickByTickTypeTexts)));
         App.add_option("--number-of-ticks", O.NumberOfTicks, "historical ticks first")
             ->capture_default_str()
             ->check(AtLeast(0));
         App.add_flag("--ignore-size", O.IgnoreSize, "bid/ask changes of size only are not sent");
       }),
       [&O](TSession& S) {
         qor::TQorTickDataType Type = qor::tdNone;
         for (size_t I = 1; I < qor::TickByTickTypeTexts.size(); ++I)
           if (qor::TickByTickTypeTexts[I] == O.TickType)
             Type = static_cast<qor::TQorTickDataType>(I);
         S.Monitor.Watch(O.DataId);
         S.Subscribe(
             qor::TQorSubscriptionKind::TickByTick, O.DataId, [&O, Type](qor::TQorSocket& Socket) {
               Socket.GetTickByTickData(O.DataId, qor::OrderToContract(O.Contract.ToOrder()), Type,
                                        O.NumberOfTicks, O.IgnoreSize);
             });
       },
       Until(""),
       {99},
       [&O](TSession& S) { S.Socket.CancelTickByTickData(O.DataId); }},
      {"optcalc",
       "ask the peer for an option's implied volatility or price; ends at TickOptionComputation",
       WithContract([&O](CLI::App& App) {
         auto* Vol = App.add_option("--implied-vol", O.ImpliedVolFor,
                                    "the option price to find the volatility of");
         auto* Price = App.add_option("--option-price", O.OptionPriceFor,
                                      "the volatility to price the option at");
         Vol->excludes(Price);
         Vol->check(AtLeast(0));
         Price->check(AtLeast(0));
         App.add_option("--under-price", O.UnderPrice, "price of the underlying")
             ->required()
             ->check(AtLeast(0));
         App.final_callback([&O] {
           if (O.ImpliedVolFor == qor::UnsetDouble && O.OptionPriceFor == qor::UnsetDouble)
             throw CLI::ValidationError("optcalc", "give --implied-vol or --option-price");
         });
       }),
       [&O](TSession& S) {
         const qor::TQorOrder Order = O.Contract.ToOrder();
         S.Monitor.Watch(O.DataId);
         if (O.OptionPriceFor != qor::UnsetDouble)
           S.Socket.GetOptionPrice(O.DataId, Order, O.OptionPriceFor, O.UnderPrice);
         else
           S.Socket.GetImpliedVolatility(O.DataId, Order, O.ImpliedVolFor, O.UnderPrice);
       },
       Until("TickOptionComputation"),
       {21}},
      {"depth",
       "stream the order book of a contract; runs until --seconds or an interrupt",
       WithContract([&O](CLI::App& App) {
         App.add_option("--rows", O.Rows, "rows per side")->capture_default_str()->check(Above(0));
         App.add_flag("--smart", O.SmartDepth, "aggregated SMART depth");
       }),
       [&O](TSession& S) {
         S.Socket.SetSmartDepthMarketData(O.SmartDepth);
         const qor::TQorOrder Order = O.Contract.ToOrder();
         S.Monitor.Watch(O.DataId);
         S.Subscribe(qor::TQorSubscriptionKind::MarketDepth, O.DataId,
                     [&O, Order](qor::TQorSocket& Socket) {
                       Socket.GetMarketDepth(O.DataId, &Order, O.Rows);
                     });
       },
       Until(""),
       {12, 13},
       [&O](TSession& S) { S.Socket.CancelMarketDepth(O.DataId); }},
      {"history",
       "ask for historical bars of a contract (--keep-updated: then follow the last bar; --store "
       "DIR: keep them in a file there, loaded again by the next run); ends when the bars are in "
       "(AnswerComplete), with --store at StoredHistoryItemUpdated; --keep-updated runs until "
       "--seconds or an interrupt",
       WithContract([&O](CLI::App& App) {
         App.add_option("--end", O.EndDateTime, "end \"yyyymmdd hh:mm:ss [zone]\" (empty: now)");
         App.add_option("--duration", O.Duration, "how far back, in --units")
             ->capture_default_str()
             ->check(Above(0));
         App.add_option("--units", O.Units, "D days, W weeks, M months, Y years, S seconds")
             ->capture_default_str()
             ->transform(OneOf({"D", "W", "M", "Y", "S"}));
         App.add_option("--bar-size", O.BarSize, "bar size")
             ->capture_default_str()
             ->transform(OneOf(Choices(qor::BarSizeTexts, {"unknown"})));
         App.add_option("--date-format", O.DateFormat, "bar dates: 1 as text, 2 as Unix seconds")
             ->capture_default_str()
             ->check(Within(1, 2));
         AddIncludeExpired(App, O);
         AddWhatToShow(App, O);
         App.add_flag("--keep-updated", O.KeepUpdated, "then follow the last bar until the end");
         App.add_option("--store", O.StoreDir, "folder of the stored history files")
             ->check(CLI::ExistingDirectory);
       }),
       [&O](TSession& S) { StartHistory(S, O); },
       [&O] {
         // Otherwise the answer ends it, or --keep-updated runs on.
         return O.StoreDir.empty() || O.KeepUpdated ? std::string()
                                                    : std::string("StoredHistoryItemUpdated");
       },
       {17, 90, 108},
       [&O](TSession& S) { StopHistory(S, O); },
       [&O](TSession& S) { RetryHistory(S, O); }},
      {"realtime",
       "stream five-second bars of a contract; runs until --seconds or an interrupt",
       WithContract([&O](CLI::App& App) { AddWhatToShow(App, O); }),
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Subscribe(
             qor::TQorSubscriptionKind::RealTimeBars, O.DataId, [&O](qor::TQorSocket& Socket) {
               const TContractOptions& C = O.Contract;
               Socket.GetRealTimeData(O.DataId, C.Symbol, C.LocalSymbol, C.Exchange, C.Expiry,
                                      C.Currency, C.PrimaryExchange, C.Multiplier,
                                      qor::TextToSecurityType(C.SecType), qor::TextToRight(C.Right),
                                      C.Strike, qor::bs5sec, DataTypeOf(O.What), !O.Rth, C.ConId,
                                      C.TradingClass, {});
             });
       },
       Until(""),
       {50},
       [&O](TSession& S) { S.Socket.CancelRealTimeData(O.DataId); }},
      {"historical-ticks",
       "ask for past ticks of a contract: MIDPOINT, BID_ASK or TRADES; ends when the ticks are in "
       "(AnswerComplete)",
       WithContract([&O](CLI::App& App) {
         App.add_option("--start", O.StartDateTime, "from \"yyyymmdd hh:mm:ss\" (or --end)");
         App.add_option("--end", O.EndDateTime, "to \"yyyymmdd hh:mm:ss\" (or --start)");
         App.add_option("--what", O.What, "what to show")
             ->capture_default_str()
             ->transform(OneOf({"MIDPOINT", "BID_ASK", "TRADES"}));
         App.add_option("--number", O.HistoricalTicks, "at most this many ticks")
             ->capture_default_str()
             ->check(AtLeast(0));
         App.add_flag("--rth", O.Rth, "regular trading hours only");
       }),
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Await(S.Ask().HistoricalTicks(qor::OrderToContract(O.Contract.ToOrder()),
                                         O.StartDateTime, O.EndDateTime, O.What, O.HistoricalTicks,
                                         O.Rth, S.AnswerTimeout()));
       },
       Until(""),
       {96, 97, 98}},
      {"head-timestamp",
       "ask for the earliest date with data of a contract; ends at HeadTimestamp",
       WithContract([&O](CLI::App& App) { AddWhatToShow(App, O); }),
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Await(S.Ask().HeadTimestamp(O.Contract.ToInstrumentSpec(), O.What, O.Rth,
                                       S.AnswerTimeout()));
       },
       Until(""),
       {88},
       [&O](TSession& S) { S.Socket.CancelHeadTimestamp(O.DataId); }},
      {"histogram",
       "ask for the traded volume by price of a contract over a period; ends when the histogram is "
       "in (AnswerComplete)",
       WithContract([&O](CLI::App& App) {
         App.add_option("--period", O.TimePeriod, "e.g. \"3 days\", \"1 weeks\"")
             ->capture_default_str();
         App.add_flag("--rth", O.Rth, "regular trading hours only");
       }),
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Await(S.Ask().Histogram(O.Contract.ToInstrumentSpec(), O.TimePeriod, O.Rth,
                                   S.AnswerTimeout()));
       },
       Until(""),
       {89},
       [&O](TSession& S) { S.Socket.CancelHistogramData(O.DataId); }},
      {"order",
       "place an order (--wait: until it is filled or cancelled), or ask what it would do with "
       "--what-if; runs until --seconds; --wait: ends when the order is filled or cancelled; "
       "--what-if: ends at VerifiedOrder",
       WithContract([&O](CLI::App& App) {
         AddOrderTerms(App, O);
         auto* WhatIf = App.add_flag("--what-if", O.WhatIf,
                                     "only ask for margin and commission, place nothing");
         App.add_flag("--wait", O.WaitForEnd, "end when the order is filled or cancelled")
             ->excludes(WhatIf);
         App.add_option("--transmit", O.Transmit, "false: the workstation holds the order")
             ->capture_default_str();
       }),
       [&O](TSession& S) {
         const qor::TQorOrder Order = OrderOf(O);
         if (!O.WhatIf && !O.WaitForEnd)
           return static_cast<void>(PlaceWatched(S, [&] { return S.Socket.PlaceOrder(&Order); }));
         if (!S.WaitForOrderIds()) return;
         S.Await(O.WhatIf ? S.Ask().WhatIf(Order, S.AnswerTimeout())
                          : S.Ask().PlaceAndWait(Order, S.AnswerTimeout()));
       },
       Until(""),
       {3, 5}},
      {"bracket",
       "place a limit parent with a take-profit and a stop-loss child; ends when each of the "
       "three has a status other than PendingSubmit",
       WithContract([&O](CLI::App& App) {
         AddOrderTerms(App, O);
         App.add_option("--take-profit", O.TakeProfit, "limit price of the take-profit child")
             ->required()
             ->check(Above(0));
         App.add_option("--stop-loss", O.StopLoss, "stop price of the stop-loss child")
             ->required()
             ->check(Above(0));
       }),
       [&O](TSession& S) {
         qor::TQorOrder Parent = OrderOf(O);
         Parent.SetOrderType(qor::otLimit);
         const qor::TQorAction Exit = Parent.Action() == qor::qorBuy ? qor::qorSell : qor::qorBuy;
         qor::TQorOrder TakeProfit = OrderOf(O);
         TakeProfit.SetAction(Exit);
         TakeProfit.SetOrderType(qor::otLimit);
         TakeProfit.SetPrice(O.TakeProfit);
         qor::TQorOrder StopLoss = OrderOf(O);
         StopLoss.SetAction(Exit);
         StopLoss.SetOrderType(qor::otStop);
         StopLoss.SetPrice(0);
         StopLoss.SetAuxPrice(O.StopLoss);
         const int32_t ParentId = PlaceWatched(
             S,
             [&] {
               return S.Socket.PlaceBracketOrder(Parent, {&TakeProfit, &StopLoss});
             },
             2);
         // The children take the ids after the parent's. Held orders report
         // PendingSubmit until the last child transmits the group.
         if (ParentId > 0)
           S.Monitor.AwaitStatuses(
               {ParentId, ParentId + 1, ParentId + 2}, [](qor::TQorOrderState Status) {
                 return Status == qor::osPendSubmit ? std::nullopt
                                                    : std::optional(TMonitor::TOutcome::Done);
               });
       },
       Until(""),
       {3, 5}},
      {"modify",
       "change the quantity, type and prices of an order this client id placed; ends at the "
       "order's next status",
       [&O](CLI::App& App) {
         App.add_option("--order-id", O.OrderId, "the order's id")->required()->check(Above(0));
         App.add_option("--quantity", O.Quantity, "new quantity")->required()->check(Above(0));
         App.add_option("--type", O.NewOrderType, "new order type (default: unchanged)")
             ->transform(OneOf(OrderTypeChoices()));
         App.add_option("--price", O.Price, "new limit price (0: unchanged)")
             ->capture_default_str()
             ->check(AtLeast(0));
         App.add_option("--aux", O.Aux, "new auxiliary price (0: unchanged)")
             ->capture_default_str()
             ->check(AtLeast(0));
       },
       [&O](TSession& S) {
         // A new process has an empty book: load this client's open orders first.
         if (!S.LoadOpenOrders()) return;
         S.Monitor.AwaitStatuses({O.OrderId}, [](qor::TQorOrderState) {
           return std::optional(TMonitor::TOutcome::Done);
         });
         if (!S.Socket.ModifyOrder(O.OrderId, S.Socket.ClientID(), O.Quantity,
                                   qor::TextToOrderType(O.NewOrderType), O.Price, O.Aux)) {
           std::fprintf(stderr, "qorctl: order %d of client %d is not open\n", O.OrderId,
                        S.Socket.ClientID());
           S.Monitor.Finish(TMonitor::TOutcome::Refused);
         }
       },
       Until(""),
       {3, 5, 53}},
      {"cancel",
       "cancel an order, also one an earlier run placed; ends at its status Cancelled, or "
       "refused at Filled or an error under its id",
       [&O](CLI::App& App) {
         App.add_option("--order-id", O.OrderId, "the order's id")->required()->check(Above(0));
       },
       [&O](TSession& S) {
         // The peer's status of an order reaches the book's orders only.
         if (!S.LoadOpenOrders()) return;
         S.Monitor.AwaitStatuses({O.OrderId}, [](qor::TQorOrderState Status) {
           if (Status == qor::osCancelled) return std::optional(TMonitor::TOutcome::Done);
           if (Status == qor::osFilled) return std::optional(TMonitor::TOutcome::Refused);
           return std::optional<TMonitor::TOutcome>();
         });
         S.Socket.CancelOrder(O.OrderId);
       },
       Until(""),
       {3, 5, 53}},
      {"global-cancel",
       "cancel every open order; ends when each working order of this client is cancelled or "
       "filled, or, with none, once the cancel is sent",
       nullptr,
       [](TSession& S) {
         if (!S.LoadOpenOrders()) return;
         std::set<int32_t> Working;
         {
           const qor::TQorSocketLock Lock(S.Socket);
           qor::TQorOrders& Book = S.Socket.Orders();
           for (int32_t I = 0; I < Book.Count(); ++I)
             if (const qor::TQorOrder* Order = Book.GetItems(I);
                 Order && Order->ClientId() == S.Socket.ClientID() && !Order->Completed())
               Working.insert(Order->TempId());
         }
         if (!Working.empty())
           S.Monitor.AwaitStatuses(Working, [](qor::TQorOrderState Status) {
             return Status == qor::osCancelled || Status == qor::osFilled
                        ? std::optional(TMonitor::TOutcome::Done)
                        : std::nullopt;
           });
         S.Socket.RequestGlobalCancel();
         if (!Working.empty()) return;
         // Nothing to wait for: the cancel only has to leave a paced queue.
         S.PumpUntil([&] { return S.Socket.PacingQueueLength() == 0; });
         S.Monitor.AwaitStatuses({}, nullptr);
       },
       Until(""),
       {3, 5, 53}},
      {"open-orders",
       "list the open orders of this client (--all: of every client); ends at "
       "OpenOrderDetailsReady",
       [&O](CLI::App& App) {
         App.add_flag("--all", O.AllAccounts, "orders of every client and account");
       },
       [&O](TSession& S) { S.Await(S.Ask().OpenOrders(O.AllAccounts, S.AnswerTimeout())); },
       Until(""),
       {5, 53}},
      {"completed-orders",
       "list filled and cancelled orders; ends at CompletedOrdersEnd",
       [&O](CLI::App& App) {
         App.add_flag("--api-only", O.ApiOnly, "only orders placed through the API");
       },
       [&O](TSession& S) { S.Await(S.Ask().CompletedOrders(O.ApiOnly, S.AnswerTimeout())); },
       Until(""),
       {101, 102}},
      {"executions",
       "list today's executions of every security type, optionally filtered; ends at "
       "ExecutionDetailsReady",
       [&O](CLI::App& App) {
         App.add_option("--symbol", O.Contract.Symbol, "only this symbol");
         App.add_option("--account", O.Account, "only this account");
         App.add_option("--of-client", O.Executions.ClientId, "only this client id's (0: all)")
             ->capture_default_str();
         App.add_option("--since", O.Since, "only from \"yyyymmdd hh:mm:ss\" (default: midnight)")
             ->check(CLI::Validator(
                 [](std::string& Text) -> std::string {
                   qor::TDateTime Value = 0;
                   return qor::TryParseTwsDateTime(Text, Value)
                              ? std::string()
                              : "\"" + Text + "\" is not yyyymmdd hh:mm:ss";
                 },
                 "yyyymmdd hh:mm:ss"));
         App.add_option("--time-zone", O.Executions.TimeZone, "zone of --since (empty: local)");
         App.add_option("--sec-type", O.ExecutionSecType, "only this security type")
             ->capture_default_str()
             ->transform(OneOf(Choices(qor::SecurityTypeTexts)));
         App.add_option("--exchange", O.Executions.Exchange, "only this exchange");
         App.add_option("--side", O.Side, "only this side")
             ->transform(OneOf(Choices(qor::ActionTexts, {"EXERCISE", "LAPSE"})));
       },
       [&O](TSession& S) {
         qor::TQorExecutionFilter Filter = O.Executions;
         Filter.FromTime = std::floor(qor::LocalNow());  // today, from midnight
         if (!O.Since.empty()) qor::TryParseTwsDateTime(O.Since, Filter.FromTime);
         // "ALL" is no contract's type: looked up here, not by TextToSecurityType.
         for (size_t I = 0; I < qor::SecurityTypeTexts.size(); ++I)
           if (qor::SecurityTypeTexts[I] == O.ExecutionSecType)
             Filter.SecurityType = static_cast<qor::TQorSecurityType>(I);
         Filter.Symbol = O.Contract.Symbol;
         Filter.AccountCode = O.Account;
         Filter.Action = qor::TextToAction(O.Side);
         S.Await(S.Ask().Executions(Filter, S.AnswerTimeout()));
       },
       Until(""),
       {11, 55}},
      {"account",
       "subscribe to account values and portfolio; ends at AccountDetailsReady",
       [&O](CLI::App& App) { App.add_option("--account", O.Account, "account code"); },
       [&O](TSession& S) {
         S.Subscribe(qor::TQorSubscriptionKind::AccountUpdates, 0,
                     [&O](qor::TQorSocket& Socket) { Socket.GetAccountUpdates(O.Account); });
       },
       Until("AccountDetailsReady"),
       {6, 7, 8, 54},
       [](TSession& S) { S.Socket.CancelAccountUpdates(); }},
      {"contract",
       "ask for the details of a contract; ends at InstrumentSpecDetailsReady",
       WithContract([&O](CLI::App& App) { AddIncludeExpired(App, O); }),
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Await(
             S.Ask().ContractDetails(O.Contract.ToOrder(), O.IncludeExpired, S.AnswerTimeout()));
       },
       Until(""),
       {10, 52}},
      {"bond-contract",
       "ask for the details of a bond (--symbol: its CUSIP or ticker); ends at "
       "InstrumentSpecDetailsReady",
       WithContract(nullptr),
       [&O](TSession& S) {
         qor::TQorOrder Order = O.Contract.ToOrder();
         Order.SetSecurityType(qor::stBond);
         S.Monitor.Watch(O.DataId);
         S.Await(S.Ask().BondDetails(Order, S.AnswerTimeout()));
       },
       Until(""),
       {18, 52}},
      {"symbols",
       "search contracts whose symbol or name starts with PATTERN; ends when the list is in "
       "(AnswerComplete)",
       [&O](CLI::App& App) {
         App.add_option("pattern", O.Pattern, "the start of a symbol or name")->required();
         AddDataId(App, O, "request id");
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Await(S.Ask().MatchingSymbols(O.Pattern, S.AnswerTimeout()));
       },
       Until(""),
       {79}},
      {"option-params",
       "list the expirations and strikes of an underlying's options; ends at "
       "SecurityDefinitionOptionalParameterEnd",
       WithContract([&O](CLI::App& App) {
         App.add_option("--fut-fop-exchange", O.FutFopExchange,
                        "exchange of future options (empty for stock options)");
       }),
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Await(S.Ask().OptionParameters(O.Contract.Symbol,
                                          qor::TextToSecurityType(O.Contract.SecType),
                                          O.Contract.ConId, O.FutFopExchange, S.AnswerTimeout()));
       },
       Until(""),
       {75, 76}},
      {"fundamental",
       "ask for a fundamental data report of a contract; ends at FundamentalData",
       WithContract([&O](CLI::App& App) {
         App.add_option("--report-type", O.ReportType,
                        "ReportSnapshot, ReportsFinSummary, ReportRatios, ReportsFinStatements, "
                        "RESC, ...")
             ->capture_default_str();
       }),
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Socket.GetFundamentalData(O.DataId, O.Contract.ToOrder(), O.ReportType);
       },
       Until("FundamentalData"),
       {51}},
      {"market-rule",
       "list the price increments of a market rule; ends at the last MarketRule entry",
       [&O](CLI::App& App) {
         App.add_option("--rule-id", O.MarketRuleId, "market rule id (from contract details)")
             ->required()
             ->check(AtLeast(0));
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.MarketRuleId);
         S.Socket.RequestMarketRule(O.MarketRuleId);
       },
       Until("MarketRule"),
       {93}},
      {"smart-components",
       "list the exchanges behind a SMART routing code; ends at the last SmartComponent entry",
       [&O](CLI::App& App) {
         App.add_option("--bbo-exchange", O.BboExchange, "the code (from tick request parameters)")
             ->required();
         AddDataId(App, O, "request id");
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Socket.RequestSmartComponents(O.DataId, O.BboExchange);
       },
       Until("SmartComponent"),
       {82}},
      {"depth-exchanges",
       "list the exchanges that offer market depth; ends at the last DepthMarketDataDescripItem "
       "entry",
       nullptr,
       [](TSession& S) { S.Socket.RequestMktDepthExchanges(); },
       Until("DepthMarketDataDescripItem"),
       {80}},
      {"soft-dollar-tiers",
       "list the soft dollar tiers; ends at the last SoftDollarTiers entry",
       [&O](CLI::App& App) { AddDataId(App, O, "request id"); },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Socket.RequestSoftDollarTiers(O.DataId);
       },
       Until("SoftDollarTiers"),
       {77}},
      {"scanner-params",
       "ask for the scanner parameter document; ends at ScannerParam",
       nullptr,
       [](TSession& S) { S.Socket.GetScannerParameters(); },
       Until("ScannerParam"),
       {19}},
      {"scan",
       "subscribe to a market scan; runs until --count, --seconds or an interrupt, then cancels",
       [&O](CLI::App& App) {
         App.add_option("--scan-code", O.Scan.ScanCode,
                        "scan code, e.g. TOP_PERC_GAIN, MOST_ACTIVE")
             ->capture_default_str();
         App.add_option("--instrument", O.Scan.Instrument, "instrument, e.g. STK")
             ->capture_default_str();
         App.add_option("--location", O.Scan.LocationCode, "location code, e.g. STK.US.MAJOR")
             ->capture_default_str();
         App.add_option("--rows", O.Scan.NumberOfRows, "rows wanted (-1: the peer's default)")
             ->capture_default_str()
             ->check(AtLeast(-1));
         AddScanCriteria(App, O.Scan);
         AddDataId(App, O, "scan id");
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         if (S.Supervisor)
           S.Supervisor->RequestScan(O.DataId, O.Scan);
         else
           S.Socket.Scanner().NewScan(O.DataId, O.Scan);
       },
       Until(""),
       {20},
       [&O](TSession& S) { S.Socket.Scanner().CancelScan(O.DataId); }},
      {"news-bulletins",
       "subscribe to news bulletins and exchange status; runs until --seconds or an interrupt",
       [&O](CLI::App& App) {
         App.add_flag("--all", O.AllMessages, "today's earlier bulletins too");
       },
       [&O](TSession& S) {
         S.Subscribe(qor::TQorSubscriptionKind::NewsBulletins, 0,
                     [&O](qor::TQorSocket& Socket) { Socket.GetNewsBulletins(O.AllMessages); });
       },
       Until(""),
       {14},
       [](TSession& S) { S.Socket.CancelNewsBulletins(); }},
      {"news-providers",
       "list the news providers this login subscribes to; ends at the last NewsProvider entry",
       nullptr,
       [](TSession& S) { S.Socket.RequestNewsProviders(); },
       Until("NewsProvider"),
       {85}},
      {"news-article",
       "ask for the text of a news article; ends at NewsArticle",
       [&O](CLI::App& App) {
         App.add_option("--provider", O.ProviderCode, "provider code")->required();
         App.add_option("--article-id", O.ArticleId, "article id")->required();
         AddDataId(App, O, "request id");
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Socket.RequestNewsArticle(O.DataId, O.ProviderCode, O.ArticleId, "");
       },
       Until("NewsArticle"),
       {83}},
      {"historical-news",
       "list past headlines of a contract; ends at HistoricalNewsEnd",
       [&O](CLI::App& App) {
         App.add_option("--con-id", O.Contract.ConId, "contract id")->required()->check(AtLeast(0));
         App.add_option("--providers", O.ProviderCodes, "provider codes joined by '+'")->required();
         App.add_option("--start", O.StartDateTime, "from \"yyyy-mm-dd hh:mm:ss.0\"");
         App.add_option("--end", O.EndDateTime, "to \"yyyy-mm-dd hh:mm:ss.0\"");
         App.add_option("--total", O.TotalResults, "at most this many headlines")
             ->capture_default_str()
             ->check(Above(0));
         AddDataId(App, O, "request id");
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Socket.RequestHistoricalNews(O.DataId, O.Contract.ConId, O.ProviderCodes,
                                        O.StartDateTime, O.EndDateTime, O.TotalResults, "");
       },
       Until("HistoricalNewsEnd"),
       {86, 87}},
      {"wsh-meta",
       "ask for the event calendar's meta data; ends at WsHorizonMeta",
       [&O](CLI::App& App) { AddDataId(App, O, "request id"); },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Socket.RequestWSHorizonMetaData(O.DataId);
       },
       Until("WsHorizonMeta"),
       {104}},
      {"wsh-events",
       "ask for calendar events of a contract, or of a filter; ends at WsHorizonEvents",
       [&O](CLI::App& App) {
         App.add_option("--con-id", O.Wsh.ConID, "contract id")
             ->capture_default_str()
             ->check(AtLeast(0));
         App.add_option("--filter", O.Wsh.Filter, "filter as JSON text");
         // The request's fields are off unless given.
         App.add_flag("--fill-watchlist,--watchlist", O.Wsh.FillWatchList,
                      "events of the watch list");
         App.add_flag("--fill-portfolio,--portfolio", O.Wsh.FillPortfolio,
                      "events of the portfolio");
         App.add_flag("--fill-competitors,--competitors", O.Wsh.FillCompetitors,
                      "events of competitors");
         App.add_option("--start-date", O.Wsh.StartDate, "from yyyymmdd");
         App.add_option("--end-date", O.Wsh.EndDate, "to yyyymmdd");
         App.add_option("--total-limit", O.Wsh.TotalLimit,
                        "at most this many events (default: "
                        "the peer's)")
             ->check(Above(0));
         AddDataId(App, O, "request id");
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Socket.RequestWSHorizonEventsData(O.DataId, O.Wsh);
       },
       Until("WsHorizonEvents"),
       {105}},
      {"user-info",
       "ask for the login's white-branding id; ends at UserInfo",
       [&O](CLI::App& App) { AddDataId(App, O, "request id"); },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Socket.RequestUserInfo(O.DataId);
       },
       Until("UserInfo"),
       {107}},
      {"pnl",
       "stream the daily profit and loss of an account; runs until --seconds or an interrupt",
       [&O](CLI::App& App) {
         App.add_option("--account", O.Account, "account code")->required();
         App.add_option("--model-code", O.ModelCode, "model code");
         AddDataId(App, O, "request id");
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Subscribe(qor::TQorSubscriptionKind::ProfitLoss, O.DataId,
                     [&O](qor::TQorSocket& Socket) {
                       Socket.RequestPnL(O.DataId, O.Account, O.ModelCode);
                     });
       },
       Until(""),
       {94},
       [&O](TSession& S) { S.Socket.CancelPnL(O.DataId); }},
      {"pnl-single",
       "stream the profit and loss of one position; runs until --seconds or an interrupt",
       [&O](CLI::App& App) {
         App.add_option("--account", O.Account, "account code")->required();
         App.add_option("--model-code", O.ModelCode, "model code");
         App.add_option("--con-id", O.Contract.ConId, "contract id of the position")
             ->required()
             ->check(AtLeast(0));
         AddDataId(App, O, "request id");
       },
       [&O](TSession& S) {
         S.Monitor.Watch(O.DataId);
         S.Subscribe(qor::TQorSubscriptionKind::ProfitLossSingle, O.DataId,
                     [&O](qor::TQorSocket& Socket) {
                       Socket.RequestPnLSingle(O.DataId, O.Account, O.ModelCode, O.Contract.ConId);
                     });
       },
       Until(""),
       {95},
       [&O](TSession& S) { S.Socket.CancelPnLSingle(O.DataId); }},
  };
}

// Under --pace: the workstation refused Command's historical request for
// pacing, which a request of an earlier process can cause (identical
// requests within 15 s). Waits the window out, then asks once more; false
// when the command ended meanwhile or --seconds would pass first.
bool AskAgainAfterPacing(TSession& S, const TCommand& Command, int32_t RequestId) {
  const qor::TQorPacingLimits Limits;
  const int64_t WaitMs = Limits.IdenticalMs + Limits.ArrivalMarginMs;
  if (S.RemainingMs() <= WaitMs) {
    std::fprintf(stderr,
                 "qorctl: --pace: request %d was refused for pacing; the workstation's window "
                 "of %.1f s outlasts --seconds, so it is not asked again\n",
                 RequestId, static_cast<double>(WaitMs) / 1000);
    S.Monitor.Finish(TMonitor::TOutcome::Refused);
    return false;
  }
  std::fprintf(stderr,
               "qorctl: --pace: request %d was refused for pacing; asking again in %.1f s, once "
               "the workstation's window has passed\n",
               RequestId, static_cast<double>(WaitMs) / 1000);
  const TClock::time_point Again = TClock::now() + std::chrono::milliseconds(WaitMs);
  S.PumpUntil([&] { return TClock::now() >= Again; });
  if (S.Monitor.Finished() || S.RemainingMs() == 0 || Interrupted) return false;
  Command.Retry(S);
  return true;
}

// Under --supervise: the command's answer was cut off by a drop; once the
// connection is back it is asked again, under the same id. False when the
// command ended or time ran out first.
bool AskAgainAfterDrop(TSession& S, const TCommand& Command) {
  std::fprintf(stderr,
               "qorctl: --supervise: the connection dropped before the answer was complete; "
               "asking again once it is back\n");
  S.PumpUntil([&] { return S.Monitor.ReadyNow(); });
  if (S.Monitor.Finished() || S.RemainingMs() == 0 || Interrupted || !S.Monitor.ReadyNow())
    return false;
  if (Command.Retry) {
    Command.Retry(S);
  } else {
    S.RenewAsk();
    Command.Start(S);
  }
  return true;
}

// The answer ids of Command that are no message this library decodes: a
// command listed with a wrong id is caught at once, not by a silent wait.
std::vector<int32_t> NotDecoded(const TCommand& Command) {
  std::vector<int32_t> Result;
  for (const int32_t Id : Command.AnswerIds)
    if (!qor::TQorSocket::DecodesMessage(Id)) Result.push_back(Id);
  return Result;
}

int Run(const TSettings& Settings, const TCommand& Command, int32_t DataId) {
  if (const std::vector<int32_t> Missing = NotDecoded(Command); !Missing.empty()) {
    std::string Ids;
    for (const int32_t Id : Missing) Ids += (Ids.empty() ? "" : ", ") + std::to_string(Id);
    std::fprintf(stderr, "qorctl: %s: no message of the library has the answer ids %s\n",
                 Command.Name.c_str(), Ids.c_str());
    return ExitUsage;
  }
  // Beyond a few years the deadline would not fit the clock.
  constexpr double LongestSeconds = 1e8;
  const auto Deadline =
      TClock::now() +
      std::chrono::milliseconds(std::llround(std::min(Settings.Seconds, LongestSeconds) * 1000));
  TMonitor Monitor(Settings, Settings.Until.empty() ? Command.DefaultUntil() : Settings.Until);
  CatchInterrupts();
  qor::TQorSocket Socket;
  // Its requests take --data-id, so the ids printed are the ones asked for.
  auto Ask = std::make_unique<qor::TQorAwaitable>(Socket, DataId);
  TSession Session{Socket, Monitor, Deadline, Ask, DataId};
  AttachJsonEvents(Socket, [&Monitor](nlohmann::ordered_json Event) { Monitor.Emit(Event); });
  Socket.SetTWSHostAddress(Settings.Host);
  Socket.SetTWSPort(Settings.Port);
  Socket.SetClientID(Settings.ClientId);
  Socket.SetClientMaxVerOverride(Settings.ClientMaxVerOverride);
  Socket.Setv100plusAPICalls(!Settings.Unprefixed);
  Socket.SetConnectTimeout(std::clamp(Session.RemainingMs(), 1, Socket.ConnectTimeout()));
  if (Settings.Pace) Socket.SetRequestPacing(true);
  if (Settings.Trace) Socket.SetWireTrace(TraceLines());
  // Destroyed before the component, which it holds on to.
  std::unique_ptr<qor::TQorConnectionSupervisor> Supervisor;
  if (Settings.Supervise) {
    Supervisor = std::make_unique<qor::TQorConnectionSupervisor>(Socket);
    Session.Supervisor = Supervisor.get();
    AttachSupervisorEvents(*Supervisor, Monitor);
    // Fills come from the supervisor, which passes on each once however
    // often the peer reports it again after a reconnect.
    Supervisor->OnExecution = std::move(Socket.OnExecution);
    Supervisor->OnCommissionFeesReport = std::move(Socket.OnCommissionFeesReport);
    Socket.OnExecution = nullptr;
    Socket.OnCommissionFeesReport = nullptr;
    Supervisor->Start();  // connects, and again after every drop
  } else {
    Socket.SetConnected(true);
  }
  // A supervised session keeps trying until the time is up.
  Session.PumpUntil([&] { return Monitor.Ready() || (!Supervisor && Monitor.SessionEnded()); });
  if (!Monitor.Ready()) {
    Monitor.Stop();
    if (Supervisor) Supervisor->Stop();
    Socket.SetConnected(false);
    std::string Reason = Socket.LastSocketError();
    if (Monitor.LastErrorCode() != 0)
      Reason = "error " + std::to_string(Monitor.LastErrorCode()) + " " + Monitor.LastErrorText() +
               (Reason.empty() ? "" : " (" + Reason + ")");
    std::fprintf(stderr, "qorctl: could not connect to %s:%d: %s\n", Settings.Host.c_str(),
                 Settings.Port, Reason.empty() ? "no answer in time" : Reason.c_str());
    return ExitNoConnection;
  }
  if (Command.Retry) Monitor.AllowPacingRetry();
  if (Command.Start) Command.Start(Session);
  const auto AskingAgain = [&] { return Monitor.RetryDue() || Monitor.AskAgainDue(); };
  Session.PumpUntil(AskingAgain);
  for (;;) {
    if (const std::optional<int32_t> Refused = Monitor.TakeRetry()) {
      if (!AskAgainAfterPacing(Session, Command, *Refused)) break;
    } else if (Monitor.TakeAskAgain()) {
      if (!AskAgainAfterDrop(Session, Command)) break;
    } else {
      break;
    }
    Session.PumpUntil(AskingAgain);
  }
  Monitor.Stop();
  if (Supervisor) Supervisor->Stop();
  if (Command.Stop) Command.Stop(Session);
  Socket.SetConnected(false);
  switch (Monitor.Outcome()) {
    case TMonitor::TOutcome::Done:
      return ExitDone;
    case TMonitor::TOutcome::Dropped:
      std::fprintf(stderr, "qorctl: the connection dropped before the answer was complete%s\n",
                   Settings.Supervise ? "; a command that places orders is not asked again" : "");
      return ExitNotCompleted;
    case TMonitor::TOutcome::Refused:
    case TMonitor::TOutcome::Ended:
      return ExitNotCompleted;
    case TMonitor::TOutcome::TimedOut:
      return ExitTimedOut;
    case TMonitor::TOutcome::Running:
      break;
  }
  // Time is up: the normal end of a command without an end event.
  return Monitor.HasEnd() ? ExitTimedOut : ExitDone;
}

// Accepts the names of the events qorctl prints.
CLI::Validator EventName() {
  return CLI::Validator(
      [](std::string& Name) -> std::string {
        std::vector<std::string> Names = EventNames();
        Names.insert(Names.end(), {"Reconnecting", "Restored", "Resubscribed"});
        if (std::find(Names.begin(), Names.end(), Name) != Names.end()) return {};
        std::string Known;
        for (const std::string& Each : Names) Known += (Known.empty() ? "" : ", ") + Each;
        return "\"" + Name + "\" is not an event qorctl prints; events: " + Known;
      },
      "EVENT");
}

}  // namespace

}  // namespace qorctl

int main(int argc, char** argv) {
  using namespace qorctl;
  TSettings Settings;
  TCommandOptions Options;
  CLI::App App{
      "qorctl: a command-line client of the TWS socket API; prints every callback as JSON"};
  App.footer(ExitStatusText);
  App.add_option("--host", Settings.Host, "workstation or gateway address")->capture_default_str();
  App.add_option("--port", Settings.Port, "its port")
      ->capture_default_str()
      ->check(Within(1, 65535));
  App.add_option("--client-id", Settings.ClientId, "client id of this session")
      ->capture_default_str();
  App.add_option("--client-max-ver-override", Settings.ClientMaxVerOverride,
                 "API release that caps the offered versions (e.g. 1016; 0: none)")
      ->capture_default_str()
      ->check(AtLeast(0));
  App.add_flag("--unprefixed", Settings.Unprefixed,
               "speak the old framing without length prefixes");
  App.add_option("--seconds", Settings.Seconds, "stop after this many seconds")
      ->capture_default_str()
      ->check(Above(0));
  App.add_option(
         "--until", Settings.Until,
         "stop after the first event of this name (default: the command's end: its whole answer "
         "or its end event)")
      ->check(EventName());
  App.add_option("--count", Settings.Count,
                 "stop after this many answers: events other than ConnectionState, "
                 "ManagedAccounts, NextValidId and Error (0: no limit)")
      ->capture_default_str()
      ->check(AtLeast(0));
  App.add_flag("--supervise", Settings.Supervise,
               "stay connected: reconnect after a drop (with backoff) and subscribe again");
  App.add_flag("--pace", Settings.Pace,
               "keep requests inside the workstation's message and historical data limits");
  App.add_flag("--trace", Settings.Trace,
               "print every message sent (\"> \") and received (\"< \") on standard error, "
               "its fields each followed by '|'");
  App.require_subcommand(1);
  App.fallthrough();  // the options above may also follow the command

  const std::vector<TCommand> All = Commands(Options);
  std::vector<CLI::App*> Subcommands;
  for (const TCommand& Command : All) {
    CLI::App* Sub = App.add_subcommand(Command.Name, Command.Description);
    Sub->footer(ExitStatusText);
    if (Command.AddOptions) Command.AddOptions(*Sub);
    Subcommands.push_back(Sub);
  }
  try {
    App.parse(argc, argv);
  } catch (const CLI::CallForHelp& Help) {
    return App.exit(Help);
  } catch (const CLI::ParseError& Error) {
    App.exit(Error);
    return ExitUsage;
  }
  for (size_t I = 0; I < All.size(); ++I)
    if (Subcommands[I]->parsed()) return Run(Settings, All[I], Options.DataId);
  return ExitUsage;
}
