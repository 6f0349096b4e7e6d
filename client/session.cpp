// Connecting and disconnecting, the version handshake, the reader thread and
// the hand-off of received bytes to the thread that processes them.
#include <cerrno>
#include <cstdio>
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

// The link of the reader running on this thread, if any: lets the
// transport's error callback tell a receive failure from a send failure.
thread_local TQorLink* ReaderLinkOfThisThread = nullptr;

// Runs work that may call host callbacks where nothing may escape: on the
// reader thread, or as work posted to the host's event loop.
template <typename TWork>
void RunGuarded(TWork&& Work) noexcept {
  try {
    Work();
  } catch (...) {
  }
}

}  // namespace

// ---------------------------------------------------------------- connect

void TQorSocket::SetConnected(bool Value) {
  TLock Lock(*this);
  FConnected = false;
  FConnecting = false;
  StopLink();
  if (FSocket->Active()) {
    FSocket->Disconnect();
    if (Value) {
      ReportError(-1, ErrAlreadyConnected);
      return;
    }
  }
  FOutStream.Clear();
  if (!Value) return;

  FServerVersion = 1;
  FOrders->SetServerVersion(1);
  FConnectAtServerTime.clear();
  if (FSocket->RemoteHost().empty()) FSocket->SetRemoteHost("127.0.0.1");
  if (TWSPort() == 0) FSocket->SetRemotePort("7496");
  ReapReaders(false);

  FConnecting = true;
  SetConnectionState(twsConnecting);
  if (!FSocket->Connect()) {
    FConnecting = false;
    ReportError(-1, ErrConnectFail);
    FSocket->SetActive(false);
    SetConnectionState(twsFailed);
    return;
  }
  FConnected = FSocket->Connected();

  auto Link = std::make_shared<TQorLink>(FAnchor);
  Link->Receive = FSocket->DuplicateHandle();
  FLink = Link;
  FInStream = &Link->InStream;
  try {
    FReaders.emplace_back(Link, std::thread(&TQorSocket::RunReader, this, Link));
  } catch (const std::system_error&) {
    // No thread, no connection: the system is out of threads.
    FConnecting = false;
    StopLink();
    ReportError(-1, ErrConnectFail);
    FSocket->SetActive(false);
    SetConnectionState(twsFailed);
    return;
  }

  FOutStream.SetLengthPrefixed(FClientv100plus);
  FOutStream.Clear();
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
  } else {
    FOutStream.WriteInt(UnprefixedHandshakeId);
  }
  SendMessage(-1);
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

// ---------------------------------------------------------------- transport events

void TQorSocket::TransportDisconnected() { SetConnectionState(twsClosed); }

void TQorSocket::TransportError(int32_t Code) {
  if (ReaderLinkOfThisThread != nullptr) {
    // Delivered with the end of the connection, on the processing thread.
    ReaderLinkOfThisThread->ReceiveError = Code;
    return;
  }
  if (FConnected && Code != EINTR) SetConnectionState(twsFailed);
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
  try {
    if (FConnecting)
      CheckHandshakeReply();
    else
      Decoded = DecodeMessages();
    // Not after a callback ended this session.
    if (Decoded && FLink.get() == Link && OnEndOfStreamRead) OnEndOfStreamRead(this);
  } catch (...) {
    // Only a host callback can get here; the pass handles its own failures.
    // The bytes of this batch are dropped so they are not acted on twice.
    if (FInStream != nullptr) FInStream->SetPosition(0);
    try {
      ReportError(-1, ErrStreamRead);
    } catch (...) {
    }
  }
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
        Verdict = ParseHandshakeReply(
            TQorFieldReader(Data, FramePrefixSize, FramePrefixSize + Length), true);
      }
    }
  } else {
    if (Size <= 1) return;
    if (Size == 2 && Data[1] != 0) return;
    // A version of one or two digits.
    if (Data[1] == 0 || (Size >= 3 && Data[2] == 0))
      Verdict = ParseHandshakeReply(TQorFieldReader(Data, 0, Size), false);
  }
  if (Verdict == THandshakeVerdict::Wait) return;
  if (Verdict == THandshakeVerdict::Refused) {
    ReportError(-1, ErrBadHandshake);
    SetConnectionState(twsFailed);
    SetConnected(false);
    return;
  }
  // Nothing that follows the reply is kept: the peer sends nothing before
  // the start-API message.
  In.SetPosition(0);
  if (FServerVersion < MinServerVersion) {
    ReportError(-1, ErrUpdateTws);
    SetConnectionState(twsFailed);
    SetConnected(false);
    return;
  }
  FConnecting = false;
  StartApi();
  SetConnectionState(twsReady);
}

TQorSocket::THandshakeVerdict TQorSocket::ParseHandshakeReply(TQorFieldReader Reply, bool Framed) {
  try {
    int32_t Version = 0;
    if (!ParseWireInt32(Reply.ReadView(), Version)) return THandshakeVerdict::Refused;
    if (Version < 0) {
      const std::string_view Target = Reply.ReadView();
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
  }
}

// ---------------------------------------------------------------- reader thread

void TQorSocket::RunReader(std::shared_ptr<TQorLink> Link) {
  ReaderLinkOfThisThread = Link.get();
  int32_t Received = 0;
  try {
    TQorInBuffer& In = Link->InStream;
    for (;;) {
      In.Reserve(ReadChunk);
      Received = FSocket->ReceiveBufOn(Link->Receive, In.Data() + In.Position(), ReadChunk, 0);
      if (Received > 0) In.SetPosition(In.Position() + static_cast<size_t>(Received));
      if (Received < 0 && Link->ReceiveError == EINTR && !Link->Stopped) continue;
      // A full read may mean more is waiting: collect it first, but hand off
      // as soon as nothing more is ready so the last bytes are not held back.
      if (Received == ReadChunk && !Link->Stopped && In.Position() < HandOffThreshold &&
          TQorTCPClient::HasPendingData(Link->Receive))
        continue;
      if (Link->Stopped || Received <= 0) break;
      HandOff(Link);
    }
  } catch (...) {
    Received = 0;  // treated as the end of the connection
  }
  ReaderLinkOfThisThread = nullptr;
  if (!Link->Stopped) ReaderEnded(Link, Received < 0 ? Link->ReceiveError : 0);
  TQorTCPClient::CloseDuplicate(Link->Receive);
  Link->Finished = true;
}

void TQorSocket::HandOff(const std::shared_ptr<TQorLink>& Link) {
  TQorMainThreadInvoker Invoker;
  {
    std::lock_guard<std::recursive_mutex> Guard(Link->Anchor->Lock);
    if (Link->Stopped) return;
    if (!FInvoker) {
      ProcessInput();
      return;
    }
    Invoker = FInvoker;
  }
  {
    std::lock_guard<std::mutex> Guard(Link->HandOffMutex);
    Link->Processed = false;
  }
  auto Work = [Link] {
    {
      std::lock_guard<std::recursive_mutex> Guard(Link->Anchor->Lock);
      TQorSocket* Owner = Link->Anchor->Owner;
      // ProcessInput lets nothing escape.
      if (Owner != nullptr && !Link->Stopped && Owner->FLink == Link) Owner->ProcessInput();
    }
    std::lock_guard<std::mutex> Guard(Link->HandOffMutex);
    Link->Processed = true;
    Link->HandOffDone.notify_all();
  };
  try {
    Invoker(Work);
  } catch (...) {
    Work();  // the host could not take it: process here rather than lose it
  }
  std::unique_lock<std::mutex> Wait(Link->HandOffMutex);
  Link->HandOffDone.wait(Wait, [&] { return Link->Processed || Link->Stopped.load(); });
}

// The peer closed or the receive failed: the connection ends on the
// processing thread, unless the host has already moved on to another one.
void TQorSocket::ReaderEnded(const std::shared_ptr<TQorLink>& Link, int32_t ReceiveError) {
  auto Work = [Link, ReceiveError] {
    std::lock_guard<std::recursive_mutex> Guard(Link->Anchor->Lock);
    TQorSocket* Owner = Link->Anchor->Owner;
    if (Owner == nullptr || Link->Stopped || Owner->FLink != Link) return;
    RunGuarded([&] {
      if (ReceiveError != 0 && ReceiveError != EINTR && Owner->FConnected)
        Owner->SetConnectionState(twsFailed);
    });
    RunGuarded([&] { Owner->SetConnected(false); });
  };
  TQorMainThreadInvoker Invoker;
  {
    std::lock_guard<std::recursive_mutex> Guard(Link->Anchor->Lock);
    Invoker = FInvoker;
  }
  if (Invoker) {
    try {
      Invoker(Work);
      return;
    } catch (...) {
    }
  }
  Work();
}

}  // namespace qor
