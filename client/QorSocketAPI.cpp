// TQorSocket: construction, properties, the send step and error reporting.
// Connecting, the handshake and the reader thread are in session.cpp; the
// decoding pass is in decode.cpp.
#include "client/QorSocketAPI.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "client/session_link.h"
#include "model/QorOrder.h"

namespace qor {

namespace {

constexpr int32_t DefaultPort = 7496;
constexpr const char* DefaultHost = "127.0.0.1";

// MaxClientVersion matches Override exactly, never by range: 1016 gives 173, while 1017 has no row
// and gets MaxSupportedVersion.
struct TMaxVersionRow {
  int32_t Override;
  int32_t MaxVersion;
};

// Highest protocol version of each API release a host may pin itself to.
constexpr TMaxVersionRow MaxVersionByRelease[] = {
    {972, 106},  {973, 129},  {976, 151},  {1010, 164}, {1016, 173}, {1018, 174},
    {1020, 176}, {1022, 177}, {1025, 178}, {1026, 180}, {1027, 180}, {1028, 183},
    {1031, 187}, {1032, 193}, {1033, 197}, {1034, 199},
};
constexpr int32_t MaxSupportedVersion = 199;

}  // namespace

// Takes the lock through the anchor, the object that also holds the callback count and the pump
// queue. The destructor releases it, so the lock lasts as long as this object's scope.
TQorSocketLock::TQorSocketLock(const TQorSocket& Socket) : FAnchor(*Socket.FAnchor) {
  FAnchor.Lock.lock();
}

TQorSocketLock::~TQorSocketLock() { FAnchor.Lock.unlock(); }

TQorSocket::TQorSocket()
    : FAnchor(std::make_shared<TQorAnchor>()),
      FSocket(std::make_unique<TQorTCPClient>()),
      FDefaultOrder(std::make_unique<TQorOrder>()),
      FOrders(std::make_unique<TQorOrders>()),
      FVerifiedOrders(std::make_unique<TQorOrders>()),
      FPortfolio(std::make_unique<TQorPortfolio>()),
      FHistoricalDataStore(std::make_unique<TQorHistoricalData>()),
      FInstrumentSpecs(std::make_unique<TQorInstrumentSpec>()),
      FBondSpecs(std::make_unique<TQorBondSpec>()),
      FScanner(std::make_unique<TQorScanner>(*this)),
      FOrderState(std::make_unique<TQorOrder>()),
      FExecuteState(std::make_unique<TQorOrder>()),
      FTickSource(TickCount64) {
  // The anchor is shared and can outlive the socket, so it only points back to it. The destructor
  // resets this pointer under the lock.
  FAnchor->Owner = this;
  FSocket->SetRemotePort(std::to_string(DefaultPort));
  FSocket->SetRemoteHost(DefaultHost);
}

TQorSocket::~TQorSocket() {
  // Comes before the lock is requested: a thread holding the lock while it waits on the socket
  // would otherwise keep the destructor waiting too.
  FSocket->Interrupt();
  // Its thread ends before the teardown; what still waits is dropped unsent
  // (the connection is ending).
  StopPacing();
  {
    TLock Lock(*this);
    // No more input is processed; a callback already running on another
    // thread (the reader's, on request) still uses its handler, so it ends
    // first.
    StopLink();
    // The lock is given up during each sleep, because a running callback may need it to finish.
    // The count is read again only once the lock is back.
    while (FAnchor->CallbacksRunning > 0) {
      TQorUnlocked Unlocked(FAnchor->Lock);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Nothing is reported during teardown.
    OnConnectionState = nullptr;
    // FireError returns at once only if OnError is empty and FListening is false, so both are
    // cleared before CloseSession runs.
    OnError = nullptr;
    FListening = false;
    FAnchor->Owner = nullptr;
    CloseSession();
  }
  // Runs after the block above has released the lock; a reader thread that needs the lock to
  // finish could otherwise never end.
  ReapReaders(true);
  // Work the host never pumped holds its link, and the link this anchor.
  std::deque<TQorPumpItem> Unpumped;
  {
    // The swap keeps the mutex hold short. The items are destroyed when the destructor's body
    // ends, with neither QueueMutex nor the lock held, and the anchor member still exists then.
    std::lock_guard<std::mutex> Guard(FAnchor->QueueMutex);
    Unpumped.swap(FAnchor->Queue);
  }
}

// ---------------------------------------------------------------- properties

TQorOrders& TQorSocket::Orders() {
  // The lock covers only fetching the reference. It is released on return, so it does not protect
  // what the caller then does with the object; the same holds for the other accessors that return
  // references.
  TLock Lock(*this);
  return *FOrders;
}

TQorOrders& TQorSocket::VerifiedOrders() {
  TLock Lock(*this);
  return *FVerifiedOrders;
}

const TQorAccountValues& TQorSocket::AccountValues() const {
  TLock Lock(*this);
  return FAccountValues;
}

TQorPortfolio& TQorSocket::Portfolio() {
  TLock Lock(*this);
  return *FPortfolio;
}

TQorHistoricalData& TQorSocket::HistoricalDataStore() {
  TLock Lock(*this);
  return *FHistoricalDataStore;
}

TQorInstrumentSpec& TQorSocket::InstrumentSpecs() {
  TLock Lock(*this);
  return *FInstrumentSpecs;
}

TQorBondSpec& TQorSocket::BondSpecs() {
  TLock Lock(*this);
  return *FBondSpecs;
}

TQorScanner& TQorSocket::Scanner() {
  TLock Lock(*this);
  return *FScanner;
}

void TQorSocket::SetTickCountSource(TQorTickSource Source) {
  TLock Lock(*this);
  // An empty Source puts TickCount64 back, so FTickSource can always be called; OpenAcceptWindow
  // calls it without a test.
  FTickSource = Source ? std::move(Source) : TQorTickSource(TickCount64);
}

// Stores the end of the window, not its start: opened at tick 5,000 it ends at 35,000, and opening
// it again moves the end on. It takes no lock itself, so the caller must hold it against
// SetTickCountSource.
void TQorSocket::OpenAcceptWindow() {
  constexpr uint64_t AcceptWindowMs = 30000;
  FAcceptOpenOrdersWindow = FTickSource() + AcceptWindowMs;
}

TQorOrder& TQorSocket::DefOrder() {
  TLock Lock(*this);
  return *FDefaultOrder;
}

void TQorSocket::SetDefOrder(const TQorOrder& Value) {
  TLock Lock(*this);
  // Assigns into the existing order instead of replacing it, so references handed out by DefOrder
  // stay valid.
  FDefaultOrder->Assign(Value);
}

// Without the lock: answers at once even while another thread connects.
bool TQorSocket::Connected() const { return FSocket->Active(); }

int32_t TQorSocket::ClientID() const {
  TLock Lock(*this);
  return FClientID;
}

void TQorSocket::SetClientID(int32_t Value) {
  TLock Lock(*this);
  // Ignored without an error while a connection is open or being made. Active alone would not
  // cover the attempt itself, and StartApi sends this id at the end of it.
  if (!FSocket->Active() && !FAnchor->ConnectRunning) FClientID = Value;
}

std::string TQorSocket::TWSHostAddress() const {
  TLock Lock(*this);
  return FSocket->RemoteHost();
}

void TQorSocket::SetTWSHostAddress(const std::string& Value) {
  TLock Lock(*this);
  if (!FSocket->Active() && !FAnchor->ConnectRunning) FSocket->SetRemoteHost(Value);
}

int32_t TQorSocket::TWSPort() const {
  TLock Lock(*this);
  const std::string Port = FSocket->RemotePort();
  int32_t Value = 0;
  // from_chars leaves Value at 0 when the text does not start with a number or the number does not
  // fit.
  std::from_chars(Port.data(), Port.data() + Port.size(), Value);
  return Value;
}

void TQorSocket::SetTWSPort(int32_t Value) {
  TLock Lock(*this);
  if (!FSocket->Active() && !FAnchor->ConnectRunning) FSocket->SetRemotePort(std::to_string(Value));
}

bool TQorSocket::v100plusAPICalls() const {
  TLock Lock(*this);
  return FClientv100plus;
}

void TQorSocket::Setv100plusAPICalls(bool Value) {
  TLock Lock(*this);
  FClientv100plus = Value;
}

int32_t TQorSocket::ClientMaxVerOverride() const {
  TLock Lock(*this);
  return FClientMaxVerOverride;
}

void TQorSocket::SetClientMaxVerOverride(int32_t Value) {
  TLock Lock(*this);
  FClientMaxVerOverride = Value;
}

std::string TQorSocket::ConnectionOptions() const {
  TLock Lock(*this);
  return FConnectionOptions;
}

void TQorSocket::SetConnectionOptions(const std::string& Value) {
  TLock Lock(*this);
  FConnectionOptions = Value;
}

std::string TQorSocket::OptionalCapabilities() const {
  TLock Lock(*this);
  return FOptionalCapabilities;
}

void TQorSocket::SetOptionalCapabilities(const std::string& Value) {
  TLock Lock(*this);
  FOptionalCapabilities = Value;
}

int32_t TQorSocket::ReserveIDs() const {
  TLock Lock(*this);
  return FReserveIds;
}

void TQorSocket::SetReserveIDs(int32_t Value) {
  TLock Lock(*this);
  FReserveIds = Value;
  // During the handshake SendMessage would refuse the request, so the call itself is held, with
  // its own copy of Value. Without a connection the property still keeps the new value, and
  // SendMessage reports the error.
  if (FConnecting) return Hold(-1, [=, this] { RequestIds(Value); });
  RequestIds(Value);
}

bool TQorSocket::SmartDepthMarketData() const {
  TLock Lock(*this);
  return FSmartDepthMarketData;
}

void TQorSocket::SetSmartDepthMarketData(bool Value) {
  TLock Lock(*this);
  FSmartDepthMarketData = Value;
}

bool TQorSocket::StoredHistoricalData() const {
  TLock Lock(*this);
  return FStoredHistoricalData;
}

void TQorSocket::SetStoredHistoricalData(bool Value) {
  TLock Lock(*this);
  FStoredHistoricalData = Value;
}

int32_t TQorSocket::ErrorTimeOffset() const {
  TLock Lock(*this);
  return FErrorTimeOffset;
}

void TQorSocket::SetErrorTimeOffset(int32_t Value) {
  constexpr int32_t HostOffset = 65535;
  TLock Lock(*this);
  if (Value != HostOffset) {
    FErrorTimeOffset = Value;
    return;
  }
  // Both times are in days, so the difference times 1440 gives minutes: two hours ahead is 0.08333
  // days, or 120. The clocks are read one after the other, so the product can fall just short of a
  // whole minute, and rounding corrects that. The offset is worked out once and does not follow a
  // later clock change.
  const double Difference = LocalNow() - UtcNow();
  FErrorTimeOffset = static_cast<int32_t>(std::lround(Difference * 1440));
}

int32_t TQorSocket::ConnectTimeout() const {
  TLock Lock(*this);
  return FConnectTimeout;
}

void TQorSocket::SetConnectTimeout(int32_t Milliseconds) {
  TLock Lock(*this);
  // Zero and negative values become 1 ms, so neither can be used to mean no limit.
  FConnectTimeout = std::max(Milliseconds, 1);
}

int32_t TQorSocket::SendTimeout() const {
  TLock Lock(*this);
  return FSendTimeout;
}

void TQorSocket::SetSendTimeout(int32_t Milliseconds) {
  TLock Lock(*this);
  FSendTimeout = std::max(Milliseconds, 1);
}

std::string TQorSocket::LastSocketError() const {
  TLock Lock(*this);
  return FLastSocketError;
}

std::string TQorSocket::ConnectAtServerTime() const {
  TLock Lock(*this);
  return FConnectAtServerTime;
}

int32_t TQorSocket::ServerVersion() const {
  TLock Lock(*this);
  return FServerVersion;
}

int32_t TQorSocket::MaxClientVersion() const {
  TLock Lock(*this);
  for (const TMaxVersionRow& Row : MaxVersionByRelease)
    if (Row.Override == FClientMaxVerOverride) return Row.MaxVersion;
  return MaxSupportedVersion;
}

void TQorSocket::SetMainThreadInvoker(TQorMainThreadInvoker Invoker) {
  TLock Lock(*this);
  FInvoker = std::move(Invoker);
}

// ---------------------------------------------------------------- replay

void TQorSocket::StartReplay(int32_t ServerVersion) {
  TLock Lock(*this);
  // Ends the running session before its link is replaced below.
  SetConnected(false);
  FLink = std::make_shared<TQorLink>(FAnchor);
  FLink->Replay = true;
  // FInStream points into the link's own buffer, so it has to be set again whenever FLink is
  // replaced.
  FInStream = &FLink->InStream;
  FConnecting = false;
  // A replay has no handshake to learn the version from, so the caller supplies it, and the orders
  // must be given the same one.
  FServerVersion = ServerVersion;
  FOrders->SetServerVersion(ServerVersion);
  FOutStream.SetLengthPrefixed(FClientv100plus);
}

void TQorSocket::ReplayInput(const void* Bytes, size_t Size) {
  TLock Lock(*this);
  // Only a replay session takes injected bytes, and not from inside one of
  // its own callbacks: the pass is reading the buffer they would go into.
  if (!FLink || !FLink->Replay || FProcessing) return;
  // A callback run by ProcessInput may replace or drop FLink. This reference keeps the buffer
  // being read alive until the pass returns.
  const std::shared_ptr<TQorLink> Keep = FLink;
  FInStream->Append(Bytes, Size);
  ProcessInput();
}

// ---------------------------------------------------------------- sending

void TQorSocket::SendMessage(int32_t ReportId, int32_t RequestId,
                             const TQorHistoricalIdentity* Historical) {
  // Requests made while the handshake runs are held as calls before they
  // write anything, so nothing written reaches this point before the
  // start-API message.
  if (FConnecting || !FSocket->Active()) {
    // A refused request must not leak into the next message.
    FOutStream.Clear();
    ReportError(ReportId, ErrNotConnected);
    return;
  }
  // The frame is finished before it is traced and before pacing decides when it goes. A paced
  // request therefore shows in the trace when it is made, not when it is sent.
  FOutStream.FinishFrame();
  TraceOutStream();
  if (FPacing) {
    PaceOutStream(ReportId, RequestId, Historical);
    return;
  }
  TransmitOutStream();
}

// True during the handshake as well, though SendMessage refuses then: a request made at that time
// is expected to be held as a call.
bool TQorSocket::CanSend(int32_t Id) {
  if (FConnecting || FSocket->Active()) return true;
  ReportError(Id, ErrNotConnected);
  return false;
}

bool TQorSocket::ServerSupports(int32_t MinVersion, int32_t Id, std::string_view ExtraText) {
  if (FServerVersion >= MinVersion) return true;
  ReportError(Id, ErrUpdateTws, ExtraText);
  return false;
}

// Both checks come before the first write, so a refused request leaves nothing in FOutStream. A
// missing connection is reported under Id, a server that is too old under -1. After true the
// caller writes the remaining fields and calls SendMessage.
bool TQorSocket::StartRequest(const TQorRequestRule& Rule, int32_t Id) {
  if (!CanSend(Id) || !ServerSupports(Rule.MinServer, -1, Rule.Refusal)) return false;
  WriteRequestHead(Rule);
  return true;
}

void TQorSocket::WriteRequestHead(const TQorRequestRule& Rule) {
  FOutStream.WriteInt(Rule.MessageId);
  // Version 0 marks a message without a version field. Writing the 0 would shift each field after
  // it by one place.
  if (Rule.Version != 0) FOutStream.WriteInt(Rule.Version);
}

void TQorSocket::StartApi() {
  constexpr int32_t StartApiId = 71;
  constexpr int32_t StartApiVersion = 2;
  constexpr int32_t OptionalCapabilitiesVersion = 72;
  FOutStream.WriteInt(StartApiId);
  FOutStream.WriteInt(StartApiVersion);
  FOutStream.WriteInt(FClientID);
  if (FServerVersion >= OptionalCapabilitiesVersion) FOutStream.WriteText(FOptionalCapabilities);
  // Not through SendMessage: the handshake is still marked as running.
  FOutStream.FinishFrame();
  TraceOutStream();
  // This message skips the pacer's queue but still counts towards its limit. At 50 messages a
  // second it leaves 49 places in that second; unrecorded, one request too many could go out.
  if (FPacing) FPacing->Pacer.RecordSent(static_cast<int64_t>(FPacingClock()));
  TransmitOutStream();
}

void TQorSocket::RequestIds(int32_t Count) {
  constexpr int32_t RequestIdsId = 8;
  FOutStream.WriteInt(RequestIdsId);
  FOutStream.WriteInt(1);
  FOutStream.WriteInt(Count);
  SendMessage(-1);
}

// ---------------------------------------------------------------- wire trace

void TQorSocket::SetWireTrace(TQorWireTrace Trace) {
  TLock Lock(*this);
  FWireTrace = std::move(Trace);
}

void TQorSocket::TraceOutStream() {
  if (!FWireTrace) return;
  const char* Begin = FOutStream.Data();
  // The length prefix is binary and not a field, so the trace starts after it.
  if (FOutStream.LengthPrefixed()) Begin += FramePrefixSize;
  CallWireTrace(TQorWireDirection::Sent, Begin, FOutStream.Data() + FOutStream.Position(), false);
}

// Splits the message at its NUL bytes and passes the fields on: 8, 1 and 5, each ended by a NUL,
// give three fields and message id 8. Empty fields are kept, and so is a last field without a NUL.
void TQorSocket::CallWireTrace(TQorWireDirection Direction, const char* Begin, const char* End,
                               bool Handshake) {
  FTraceFields.clear();
  while (Begin < End) {
    const void* Nul = std::memchr(Begin, 0, static_cast<size_t>(End - Begin));
    const char* FieldEnd = Nul ? static_cast<const char*>(Nul) : End;
    FTraceFields.emplace_back(Begin, static_cast<size_t>(FieldEnd - Begin));
    // After a NUL that is the last byte, Begin equals End and the loop stops, so no extra empty
    // field is added.
    Begin = Nul ? FieldEnd + 1 : End;
  }
  int32_t MessageId = 0;
  // Handshake text has no message id in front, and a first field that is not a number gives none
  // either; both are passed on as 0.
  if (Handshake || FTraceFields.empty() || !ParseWireInt32(FTraceFields.front(), MessageId))
    MessageId = 0;
  // Host code under the lock, as the trace's contract says: it only records.
  try {
    FWireTrace(Direction, MessageId, FTraceFields);
  } catch (...) {
    // A trace that fails must not end the message it traces.
  }
}

// ---------------------------------------------------------------- reporting

void TQorSocket::ReportError(int32_t Id, const TQorCodeMsgPair& Pair, std::string_view ExtraText) {
  FErrorData.CodeMsgPair.Code = Pair.Code;
  FErrorData.CodeMsgPair.Msg = Pair.Msg;
  FErrorData.CodeMsgPair.Msg.append(ExtraText);
  // The record is reused from one report to the next, so text left by an earlier error has to be
  // cleared.
  FErrorData.AdvRejectJSON.clear();
  // The offset is in minutes and the time in days: 120 adds 120 / 1440, or two hours.
  FErrorData.ErrTime = UtcNow() + FErrorTimeOffset / 1440.0;
  FireError(Id);
}

void TQorSocket::FireError(int32_t Id) {
  // Read once, so a listener first added by OnError below is not told of this same error. With no
  // handler and no listener the record is not even copied.
  const bool Listening = FListening.load(std::memory_order_relaxed);
  if (!OnError && !Listening) return;
  // The record is handed over as a copy: another thread's report may refill
  // the component's own while this handler runs without the lock.
  const TQorErrorData Report = FErrorData;
  if (OnError) {
    std::string Ignored;  // an OnError that raises cannot be reported through itself
    CallHost([&] { OnError(this, Id, Report); }, Ignored);
  }
  if (Listening) NotifyListeners(OnError, Id, Report);
}

// ---------------------------------------------------------------- listeners

size_t TQorSocket::SlotOf(const void* Callback) const {
  // Treats the events base as a row of handlers of equal size, so a callback's byte offset divided
  // by that size is its slot: with 32-byte handlers, offset 96 is slot 3. This holds only while
  // each member there has the size of TQorNotifyEvent.
  const auto* Base = reinterpret_cast<const char*>(static_cast<const TQorSocketEvents*>(this));
  const auto* At = static_cast<const char*>(Callback);
  // An address outside the events gives ListenerSlots, which AddListenerAt turns down by returning
  // 0.
  if (At < Base || At >= Base + sizeof(TQorSocketEvents)) return ListenerSlots;
  return static_cast<size_t>(At - Base) / sizeof(TQorNotifyEvent);
}

TQorListenerId TQorSocket::AddListenerAt(size_t Slot, std::shared_ptr<void> Handler) {
  TLock Lock(*this);
  if (Slot >= ListenerSlots) return 0;
  auto Listener = std::make_shared<TQorListener>();
  Listener->Id = FNextListener++;
  Listener->Slot = Slot;
  Listener->Handler = std::move(Handler);
  // The list is copied, extended and swapped in, never changed in place, so code still going
  // through the old list is not disturbed.
  auto List = FListeners[Slot] ? std::make_shared<TQorListenerList>(*FListeners[Slot])
                               : std::make_shared<TQorListenerList>();
  List->push_back(Listener);
  FListeners[Slot] = std::move(List);
  FListening = true;
  return Listener->Id;
}

void TQorSocket::RemoveListener(TQorListenerId Id) {
  if (Id == 0) return;
  TLock Lock(*this);
  for (std::shared_ptr<const TQorListenerList>& Slot : FListeners) {
    if (!Slot) continue;
    const auto Found = std::find_if(Slot->begin(), Slot->end(),
                                    [Id](const auto& Listener) { return Listener->Id == Id; });
    if (Found == Slot->end()) continue;
    (*Found)->Removed = true;
    // Removal also works on a copy. An older list may still contain the listener, and the Removed
    // mark set above is what shows there that it is gone.
    auto List = std::make_shared<TQorListenerList>(*Slot);
    List->erase(List->begin() + (Found - Slot->begin()));
    // An emptied list becomes null, because the test below takes any non-null slot as a sign that
    // someone is listening.
    Slot = List->empty() ? nullptr : std::move(List);
    FListening = std::any_of(FListeners.begin(), FListeners.end(),
                             [](const auto& Each) { return Each != nullptr; });
    return;
  }
}

void TQorSocket::SetConnectionState(TQorConnection State) { Notify(OnConnectionState, State); }

}  // namespace qor
