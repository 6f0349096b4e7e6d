// Connecting and disconnecting, the version handshake, the reader thread and
// the hand-off of received bytes to the thread that processes them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

constexpr int32_t MinServerVersion = 100;
constexpr int32_t MaxServerVersion = 199;
constexpr int32_t ConnectTimeVersion = 20;
constexpr size_t MinConnectTimeLength = 20;
constexpr size_t MaxConnectTimeLength = 60;
constexpr int32_t UnprefixedHandshakeId = 63;
constexpr int32_t ReadChunk = 2048;
// Received bytes are handed off at the latest when this much is waiting, so
// a peer that never pauses still gets its messages decoded.
constexpr size_t HandOffThreshold = 64 * 1024;
// A host that falls behind makes the reader wait once this much is waiting
// for it; the peer then waits in its own send.
constexpr size_t MaxIncoming = 16 * 1024 * 1024;
// How long the reader sleeps in one wait for the handshake reply before it
// looks at its deadline again.
constexpr int32_t HandshakeSliceMs = 50;

// The pumping anchor of this thread, so that Pump from inside a callback
// does not start a second pass.
thread_local const TQorAnchor* PumpingAnchor = nullptr;
// The component whose received input this thread is processing, in any
// mode.
thread_local const TQorAnchor* InputAnchor = nullptr;

// Marks this thread as processing a component's input for a scope.
class TProcessingInput {
 public:
  explicit TProcessingInput(const TQorAnchor* Anchor) : FOuter(InputAnchor) {
    InputAnchor = Anchor;
  }
  ~TProcessingInput() { InputAnchor = FOuter; }
  TProcessingInput(const TProcessingInput&) = delete;
  TProcessingInput& operator=(const TProcessingInput&) = delete;

 private:
  const TQorAnchor* const FOuter;
};

std::string ReceiveFailureText(int32_t ReceiveError) {
  return "receive failed: " + TQorTCPClient::ErrorText(ReceiveError);
}

}  // namespace

// ---------------------------------------------------------------- connect

void TQorSocket::SetConnected(bool Value) {
  // A send blocked on a peer that stopped reading, or a connect on another
  // thread, gives up at once instead of holding the lock until its bound.
  FSocket->Interrupt();
  TLock Lock(*this);
  const bool HadSocket = FSocket->Active() || FAnchor->ConnectRunning;
  // Connecting again after a drop ends nothing: what waits in the pacing
  // queue for the next connection keeps waiting.
  if (!Value || HadSocket) FEndedByHost = true;
  CloseSession();
  if (!Value) return;
  FEndedByHost = false;  // a connect that fails ends a connection the host wanted
  if (HadSocket) {
    ReportError(-1, ErrAlreadyConnected);
    return;
  }

  FSocket->ClearInterrupt();
  FServerVersion = 1;
  FOrders->SetServerVersion(1);
  FConnectAtServerTime.clear();
  FLastSocketError.clear();
  FPacedSendFailure.clear();
  if (FSocket->RemoteHost().empty()) FSocket->SetRemoteHost("127.0.0.1");
  if (TWSPort() == 0) FSocket->SetRemotePort("7496");
  ReapReaders(false);
  FOutStream.SetLengthPrefixed(FClientv100plus);
  FOutStream.Clear();

  const uint64_t Generation = ++FSessionGeneration;
  FConnecting = true;
  FAnnounced = true;
  Notify(OnConnectionState, twsConnecting);
  if (Generation != FSessionGeneration) return;  // the host changed its mind meanwhile

  // The connect may take seconds: other threads may use the component
  // meanwhile (their requests are held) and may end it (Interrupt).
  FAnchor->ConnectRunning = true;
  const int32_t Timeout = FConnectTimeout;
  bool Connected;
  {
    TQorUnlocked Unlocked(FAnchor->Lock);
    Connected = FSocket->ConnectWithin(Timeout);
  }
  FAnchor->ConnectRunning = false;
  FAnchor->Signal();
  // Ended or restarted by another thread: that thread owns the socket now.
  if (Generation != FSessionGeneration) return;
  if (!Connected) {
    FLastSocketError = FSocket->LastErrorText();
    FConnecting = false;
    FAnnounced = false;
    ReportError(-1, ErrConnectFail);
    FSocket->SetActive(false);
    RefuseHeldCalls();
    Notify(OnConnectionState, twsFailed);
    return;
  }
  FConnected = FSocket->Connected();

  auto Link = std::make_shared<TQorLink>(FAnchor);
  Link->Receive = FSocket->DuplicateHandle();
  Link->HandshakeDeadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(FConnectTimeout);
  Link->ReaderProcesses = FReaderThreadCallbacks && !FInvoker;
  Link->Invoker = FInvoker;
  FLink = Link;
  FInStream = &Link->InStream;
  try {
    FReaders.emplace_back(Link, std::thread(&TQorSocket::RunReader, this, Link));
  } catch (const std::system_error& Error) {
    // No thread, no connection: the system is out of threads.
    FailSession(Error.what(), &ErrConnectFail);
    return;
  }

  if (FClientv100plus) {
    char Range[32];
    const int Length =
        std::snprintf(Range, sizeof Range, "v%d..%d", MinServerVersion, MaxClientVersion());
    std::string Text(Range, static_cast<size_t>(Length));
    Text += FConnectionOptions;
    char Prefix[FramePrefixSize];
    WriteBigEndian32(Prefix, static_cast<uint32_t>(Text.size()));
    FOutStream.WriteRaw("API\0", 4);
    FOutStream.WriteRaw(Prefix, sizeof Prefix);
    FOutStream.WriteRaw(Text.data(), Text.size());
    if (FWireTrace) {
      const std::string Shown = std::string("API", 4) + Text;
      TraceMessage(TQorWireDirection::Sent, Shown.data(), Shown.data() + Shown.size(), true);
    }
  } else {
    FOutStream.WriteInt(UnprefixedHandshakeId);
    TraceMessage(TQorWireDirection::Sent, FOutStream.Data(),
                 FOutStream.Data() + FOutStream.Position(), true);
  }
  TransmitOutStream();
}

bool TQorSocket::Ready() const {
  TLock Lock(*this);
  return FConnected && !FConnecting && FSocket->Active();
}

void TQorSocket::AbandonConnect() {
  TLock Lock(*this);
  // From twsConnecting until the transport has connected; the lock is let
  // go during the connect itself, so this runs while it waits.
  if (!FConnecting || FSocket->Connected()) return;
  FEndedByHost = true;
  CloseSession();
}

void TQorSocket::CloseSession() {
  ++FSessionGeneration;
  if (FAnchor->ConnectRunning) {
    // The connecting thread gives up within a few milliseconds; its socket
    // is closed below once it has.
    FSocket->Interrupt();
    TQorUnlocked Unlocked(FAnchor->Lock);
    std::unique_lock<std::mutex> Wait(FAnchor->SignalMutex);
    while (FAnchor->ConnectRunning)
      FAnchor->Signalled.wait_for(Wait, std::chrono::milliseconds(HandshakeSliceMs));
  }
  const bool HadSession = FConnected && FSocket->Active();
  FConnected = false;
  const bool WasConnecting = FConnecting;
  FConnecting = false;
  StopLink();
  if (WasConnecting) RefuseHeldCalls();
  if (FKeepPacedOnDrop && !FEndedByHost) {
    // A drop: what waits goes to the next connection. A failed attempt
    // keeps what an earlier connection left.
    if (!WasConnecting && HadSession) FKeptPacedVersion = FServerVersion;
  } else {
    RefusePacedRequests();
  }
  if (FSocket->Active()) FSocket->Disconnect();
  FOutStream.Clear();
  SetOrderIdsReady(false);  // also wakes a host waiting for ids: the connection ended
  if (FAnnounced) {
    FAnnounced = false;
    Notify(OnConnectionState, twsClosed);
  }
}

void TQorSocket::FailSession(std::string Reason, const TQorCodeMsgPair* Pair,
                             std::string_view ExtraText) {
  FEndedByHost = false;
  FLastSocketError = std::move(Reason);
  const uint64_t Generation = FSessionGeneration;
  if (Pair != nullptr) ReportError(-1, *Pair, ExtraText);
  if (Generation != FSessionGeneration) return;  // a handler already ended it
  if (FConnecting) RefuseHeldCalls();
  if (Generation != FSessionGeneration) return;
  if (FAnnounced) Notify(OnConnectionState, twsFailed);
  if (Generation != FSessionGeneration) return;
  CloseSession();
}

// Ends the current connection for this component: its reader leaves at its
// next step and nothing it received is processed any more.
void TQorSocket::StopLink() {
  if (!FLink) return;
  FLink->Stop();
  FLink.reset();
  FInStream = nullptr;
}

void TQorSocket::ReapReaders(bool All) {
  for (auto It = FReaders.begin(); It != FReaders.end();) {
    if (All || It->first->Finished) {
      if (It->second.joinable()) It->second.join();
      It = FReaders.erase(It);
    } else {
      ++It;
    }
  }
}

void TQorSocket::SetOrderIdsReady(bool Value) {
  FOrderIdsReady = Value;
  FAnchor->Signal();
}

// ---------------------------------------------------------------- sending

void TQorSocket::SendBytes(const char* Data, size_t Size) {
  const int32_t Failure = FSocket->SendAll(Data, Size, FSendTimeout);
  if (Failure == 0) return;
  if (Failure == ECANCELED) {
    // The host is ending the connection from another thread.
    CloseSession();
    return;
  }
  const std::string Reason =
      Failure == ETIMEDOUT ? "the peer read nothing for " + std::to_string(FSendTimeout) + " ms"
                           : TQorTCPClient::ErrorText(Failure);
  FailSession(Reason, &ErrSendFailed, Reason);
}

void TQorSocket::TransmitOutStream() {
  const size_t Size = FOutStream.Position();
  FOutStream.Clear();  // the bytes stay in place until the next write
  SendBytes(FOutStream.Data(), Size);
}

TQorOrder TQorSocket::HeldOrder(const TQorOrder* OrderOrNull) const {
  return OrderOrNull ? *OrderOrNull : *FDefaultOrder;
}

void TQorSocket::MakeHeldCalls() {
  std::vector<THeldCall> Calls;
  Calls.swap(FHeldCalls);
  const std::shared_ptr<TQorLink> Link = FLink;
  for (size_t Index = 0; Index < Calls.size(); ++Index) {
    if (FLink != Link) {
      // A handler ended this connection meanwhile: the rest go nowhere.
      for (; Index < Calls.size(); ++Index) ReportError(Calls[Index].Id, ErrNotConnected);
      return;
    }
    Calls[Index].Call();
  }
}

void TQorSocket::RefuseHeldCalls() {
  std::vector<THeldCall> Calls;
  Calls.swap(FHeldCalls);
  for (const THeldCall& Held : Calls) ReportError(Held.Id, ErrNotConnected);
}

// ---------------------------------------------------------------- input processing

void TQorSocket::ProcessInput() {
  if (!FLink || FProcessing) return;
  const TQorLink* const Link = FLink.get();
  bool Decoded = false;
  FProcessing = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } Done{FProcessing};
  if (FConnecting)
    CheckHandshakeReply();
  else
    Decoded = DecodeMessages();
  // Not after a callback ended this session.
  if (Decoded && FLink.get() == Link) Notify(OnEndOfStreamRead);
}

void TQorSocket::CheckHandshakeReply() {
  TQorInBuffer& In = *FInStream;
  const char* Data = In.Data();
  const size_t Size = In.Position();
  THandshakeVerdict Verdict = THandshakeVerdict::Refused;
  if (FClientv100plus) {
    if (Size <= 3) return;
    if (Data[0] != 0 && Data[1] != 0) {
      Verdict = THandshakeVerdict::Refused;  // not a length-prefixed reply
    } else {
      const uint32_t Length = ReadBigEndian32(Data);
      // A length beyond any frame cannot be a reply; waiting for it would
      // only fill memory.
      if (Length > static_cast<uint32_t>(MaxFrameLength)) {
        Verdict = THandshakeVerdict::Refused;
      } else {
        if (Size < FramePrefixSize + Length) return;
        TraceMessage(TQorWireDirection::Received, Data + FramePrefixSize,
                     Data + FramePrefixSize + Length, true);
        Verdict = ParseHandshakeReply(
            TQorFieldReader(Data, FramePrefixSize, FramePrefixSize + Length), true);
      }
    }
  } else {
    if (Size <= 1) return;
    if (Size == 2 && Data[1] != 0) return;
    // A version of one or two digits.
    if (Data[1] == 0 || (Size >= 3 && Data[2] == 0)) {
      Verdict = ParseHandshakeReply(TQorFieldReader(Data, 0, Size), false);
      if (Verdict != THandshakeVerdict::Wait)
        TraceMessage(TQorWireDirection::Received, Data, Data + Size, true);
    }
  }
  if (Verdict == THandshakeVerdict::Wait) return;
  if (Verdict == THandshakeVerdict::Refused) {
    FailSession("the peer refused the handshake", &ErrBadHandshake);
    return;
  }
  // Nothing that follows the reply is kept: the peer sends nothing before
  // the start-API message.
  In.SetPosition(0);
  if (FServerVersion < MinServerVersion) {
    FailSession("server version " + std::to_string(FServerVersion) + " is below " +
                    std::to_string(MinServerVersion),
                &ErrUpdateTws);
    return;
  }
  FConnecting = false;
  FLink->HandshakeDone = true;
  const std::shared_ptr<TQorLink> Link = FLink;
  if (FKeptPacedVersion != 0) {
    // What an ended connection left waiting was written for its version.
    if (FKeptPacedVersion != FServerVersion) RefusePacedRequests();
    FKeptPacedVersion = 0;
    if (FLink != Link) return;
  }
  StartApi();
  if (FLink != Link) return;
  MakeHeldCalls();
  if (FLink != Link) return;
  WakePacing();  // what waited for the handshake may go now
  Notify(OnConnectionState, twsReady);
}

TQorSocket::THandshakeVerdict TQorSocket::ParseHandshakeReply(TQorFieldReader Reply, bool Framed) {
  try {
    int32_t Version = 0;
    if (!ParseWireInt32(Reply.ReadView(), Version)) return THandshakeVerdict::Refused;
    if (Version < 0) {
      const std::string Target(Reply.ReadView());
      ReportError(-1, ErrRedirect, Target);
      return THandshakeVerdict::Refused;
    }
    if (Version >= ConnectTimeVersion) {
      const std::string_view Time = Reply.ReadView();
      if (Time.size() < MinConnectTimeLength || Time.size() > MaxConnectTimeLength)
        return THandshakeVerdict::Refused;
      FConnectAtServerTime = Time;
    }
    if (FClientv100plus && (Version < MinServerVersion || Version > MaxServerVersion))
      ReportError(-1, ErrUnsupportedVersion);
    FServerVersion = Version;
    FOrders->SetServerVersion(Version);
    return THandshakeVerdict::Accepted;
  } catch (const EQorNeedMore&) {
    // A framed reply is complete, so a missing field means a bad reply.
    return Framed ? THandshakeVerdict::Refused : THandshakeVerdict::Wait;
  } catch (const EQorSocket&) {
    return THandshakeVerdict::Refused;
  }
}

// The reader's connection ended while it was still the current one.
void TQorSocket::ConnectionEnded(int32_t ReceiveError) {
  FEndedByHost = false;
  if (!FPacedSendFailure.empty()) {
    // The pacing thread's send failed and shut the connection down.
    const std::string Reason = FPacedSendFailure;
    FailSession(Reason, &ErrSendFailed, Reason);
    return;
  }
  if (FConnecting) {
    // No accepted reply: the peer turned the client away (a workstation
    // closes connections it does not trust) or never answered.
    FailSession(ReceiveError == ETIMEDOUT
                    ? "no handshake reply within " + std::to_string(FConnectTimeout) + " ms"
                : ReceiveError != 0 ? ReceiveFailureText(ReceiveError)
                                    : "the peer closed the connection during the handshake",
                &ErrBadHandshake);
    return;
  }
  if (ReceiveError != 0) {
    FailSession(ReceiveFailureText(ReceiveError), nullptr);
    return;
  }
  FLastSocketError = "the peer closed the connection";
  CloseSession();
}

// ---------------------------------------------------------------- where input is processed

void TQorSocket::RunPumpItem(const TQorPumpItem& Item) {
  const std::shared_ptr<TQorLink>& Link = Item.Link;
  const TProcessingInput Processing(Link->Anchor.get());
  std::lock_guard<TQorStateLock> Guard(Link->Anchor->Lock);
  TQorSocket* Owner = Link->Anchor->Owner;
  const bool Current = Owner != nullptr && !Link->Stopped && Owner->FLink == Link;
  if (!Item.Ended) Link->TakeIncoming();
  if (!Current) return;
  if (Item.Ended)
    Owner->ConnectionEnded(Item.ReceiveError);
  else
    Owner->ProcessInput();  // lets nothing escape
}

int32_t TQorSocket::Pump(int32_t TimeoutMs) {
  TQorAnchor& Anchor = *FAnchor;
  if (PumpingAnchor == &Anchor) return 0;
  const auto Deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
  std::deque<TQorPumpItem> Items;
  {
    std::unique_lock<std::mutex> Wait(Anchor.QueueMutex);
    if (!Anchor.QueueChanged.wait_until(Wait, Deadline,
                                        [&] { return !Anchor.Pumping && !Anchor.Queue.empty(); }))
      return 0;
    Items.swap(Anchor.Queue);
    Anchor.Pumping = true;
  }
  PumpingAnchor = &Anchor;
  struct TDone {
    TQorAnchor& Anchor;
    ~TDone() {
      PumpingAnchor = nullptr;
      std::lock_guard<std::mutex> Guard(Anchor.QueueMutex);
      Anchor.Pumping = false;
      Anchor.QueueChanged.notify_all();
    }
  } Done{Anchor};
  for (const TQorPumpItem& Item : Items) RunPumpItem(Item);
  return static_cast<int32_t>(Items.size());
}

bool TQorSocket::PumpedMode() const {
  TLock Lock(*this);
  return !FInvoker && !FReaderThreadCallbacks;
}

bool TQorSocket::ProcessingInputHere() const {
  return PumpingAnchor == FAnchor.get() || InputAnchor == FAnchor.get();
}

void TQorSocket::SetCallbacksOnReaderThread(bool Value) {
  TLock Lock(*this);
  FReaderThreadCallbacks = Value;
}

bool TQorSocket::CallbacksOnReaderThread() const {
  TLock Lock(*this);
  return FReaderThreadCallbacks;
}

bool TQorSocket::OrderIdsReady() const { return FOrderIdsReady; }

bool TQorSocket::WaitForOrderIds(int32_t TimeoutMs) {
  const auto Deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
  for (;;) {
    bool Pumped;
    {
      TLock Lock(*this);
      if (FOrderIdsReady) return true;
      // Nothing more can come on a connection that does not exist, nor
      // while this thread holds up the input the id would come with.
      if (!FSocket->Active() && !FAnchor->ConnectRunning && !FLink) return false;
      if (ProcessingInputHere()) return false;
      Pumped = PumpedMode();
    }
    const auto Now = std::chrono::steady_clock::now();
    if (Now >= Deadline) return FOrderIdsReady;
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Now);
    if (Pumped) {
      Pump(static_cast<int32_t>(Left.count()) + 1);
    } else {
      std::unique_lock<std::mutex> Wait(FAnchor->SignalMutex);
      // Woken by the id, by the connection's end, or at the latest after a
      // short slice to look at the connection again.
      FAnchor->Signalled.wait_for(
          Wait, std::min<std::chrono::milliseconds>(Left, std::chrono::milliseconds(100)),
          [&] { return FOrderIdsReady.load(); });
    }
  }
}

// ---------------------------------------------------------------- reader thread

void TQorSocket::RunReader(std::shared_ptr<TQorLink> Link) {
  int32_t Received = 0;
  int32_t ReceiveError = 0;
  char Chunk[ReadChunk];
  try {
    TQorInBuffer& In = Link->InStream;
    size_t Waiting = 0;  // bytes received since the last hand-off
    for (;;) {
      if (!Link->HandshakeDone) {
        // The reply is awaited only until the connect's bound.
        const int32_t Left =
            static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     Link->HandshakeDeadline - std::chrono::steady_clock::now())
                                     .count());
        if (Left <= 0) {
          Received = -1;
          ReceiveError = ETIMEDOUT;
          break;
        }
        if (TQorTCPClient::WaitReadable(Link->Receive, std::min(Left, HandshakeSliceMs)) == 0)
          continue;
      }
      if (Link->ReaderProcesses) {
        // Straight into the buffer the decoder reads.
        In.Reserve(ReadChunk);
        Received = FSocket->ReceiveQuiet(Link->Receive, In.Data() + In.Position(), ReadChunk,
                                         ReceiveError);
        if (Received > 0) In.SetPosition(In.Position() + static_cast<size_t>(Received));
      } else {
        Received = FSocket->ReceiveQuiet(Link->Receive, Chunk, ReadChunk, ReceiveError);
        if (Received > 0) {
          std::lock_guard<std::mutex> Guard(Link->HandOffMutex);
          Link->Incoming.Append(Chunk, static_cast<size_t>(Received));
        }
      }
      if (Received > 0) Waiting += static_cast<size_t>(Received);
      // A full read may mean more is waiting: collect it first, but hand off
      // as soon as nothing more is ready so the last bytes are not held back.
      if (Received == ReadChunk && !Link->Stopped && Waiting < HandOffThreshold &&
          TQorTCPClient::HasPendingData(Link->Receive))
        continue;
      if (Link->Stopped || Received <= 0) break;
      HandOff(Link);
      Waiting = 0;
    }
  } catch (...) {
    Received = 0;  // treated as the end of the connection
  }
  if (!Link->Stopped) ReaderEnded(Link, Received < 0 ? ReceiveError : 0);
  TQorTCPClient::CloseDuplicate(Link->Receive);
  Link->Finished = true;
}

void TQorSocket::HandOff(const std::shared_ptr<TQorLink>& Link) {
  if (Link->ReaderProcesses) {
    const TProcessingInput Processing(Link->Anchor.get());
    std::lock_guard<TQorStateLock> Guard(Link->Anchor->Lock);
    if (!Link->Stopped) ProcessInput();
    return;
  }
  {
    std::unique_lock<std::mutex> Guard(Link->HandOffMutex);
    // A host that falls far behind holds the reader here, not in memory.
    Link->HandOffDone.wait(Guard, [&] {
      return Link->Incoming.Position() < MaxIncoming || Link->Stopped.load() || !Link->Posted;
    });
    // One piece of work takes everything handed over until it runs.
    if (Link->Posted || Link->Stopped) return;
    Link->Posted = true;
  }
  if (Link->Invoker) {
    auto Work = [Item = TQorPumpItem{Link}] { RunPumpItem(Item); };
    try {
      Link->Invoker(Work);
    } catch (...) {
      Work();  // the host could not take it: process here rather than lose it
    }
  } else {
    Link->Anchor->Post(TQorPumpItem{Link});
  }
}

// The peer closed, the receive failed or no handshake reply came: the
// connection ends on the processing thread, unless the host has already
// moved on to another one.
void TQorSocket::ReaderEnded(const std::shared_ptr<TQorLink>& Link, int32_t ReceiveError) {
  const TQorPumpItem Item{Link, true, ReceiveError};
  if (Link->ReaderProcesses) {
    const TProcessingInput Processing(Link->Anchor.get());
    std::lock_guard<TQorStateLock> Guard(Link->Anchor->Lock);
    if (!Link->Stopped && FLink == Link) ConnectionEnded(ReceiveError);
    return;
  }
  if (Link->Invoker) {
    try {
      Link->Invoker([Item] { RunPumpItem(Item); });
      return;
    } catch (...) {
    }
    RunPumpItem(Item);
    return;
  }
  Link->Anchor->Post(Item);
}

}  // namespace qor
