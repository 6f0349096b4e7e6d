/*
 * Plays the server's side of a connection over loopback TCP, and records the client's callbacks as
 * text that a test can wait for. The peer accepts one client at a time, cuts the byte stream into
 * length-prefixed messages and sends back framed replies. The recorder's waits also drive the
 * client: a socket that isn't called back on its reader thread is pumped between checks.
 * TConnected joins both parts into a session that is past its handshake.
 */
#include "peer.h"

#include <algorithm>
#include <cstring>

#include "platform/sockets.h"

// <windows.h>, through Winsock's header, names SendMessage as a macro.
#ifdef SendMessage
#undef SendMessage
#endif

namespace qor::test {

namespace {

using platform::TNativeSocket;

// Bounds each single wait, not a whole call: a Read fed in pieces may take longer in total.
constexpr int WaitMs = 5000;

TNativeSocket Native(intptr_t Socket) { return static_cast<TNativeSocket>(Socket); }

bool WaitReadable(intptr_t Socket) {
  short Revents = 0;
  return platform::WaitSocket(Native(Socket), POLLIN, WaitMs, Revents) == 1;
}

// Resets the caller's variable to -1, so closing twice is harmless; Accept and the destructor rely
// on this.
void Close(intptr_t& Socket) {
  if (Socket != -1) platform::CloseSocket(Native(Socket));
  Socket = -1;
}

}  // namespace

TTestPeer::TTestPeer(int Backlog) {
  const TNativeSocket Listener = platform::OpenStreamSocket(AF_INET);
  if (Listener == platform::NoSocket) return;
  FListener = static_cast<intptr_t>(Listener);
#ifndef _WIN32
  // On Windows the option would let another socket take the same port.
  int One = 1;
  ::setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
#endif
  // The port stays zero, which makes bind pick a free one; getsockname below reads it back.
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  ::listen(Listener, Backlog);
  platform::TAddressLength Length = sizeof Address;
  ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
}

TTestPeer::~TTestPeer() {
  Close(FClient);
  Close(FListener);
}

TSilentListener::TSilentListener() : FPeer(0) {
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(static_cast<uint16_t>(FPeer.Port()));
  // Fill the queue; connects beyond it hang in SYN retries.
  for (int I = 0; I < 4; ++I) {
    const TNativeSocket Client = platform::OpenStreamSocket(AF_INET);
    if (Client == platform::NoSocket) continue;
    // Must precede connect: on a blocking socket, a connect that finds the queue full would stall
    // this constructor.
    platform::SetNonBlocking(Client, true);
    ::connect(Client, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    FFillers.push_back(static_cast<intptr_t>(Client));
  }
  // The first filler's connect completes: the queue holds it from now on.
  short Revents = 0;
  if (!FFillers.empty()) platform::WaitSocket(Native(FFillers.front()), POLLOUT, WaitMs, Revents);
}

TSilentListener::~TSilentListener() {
  for (intptr_t& Client : FFillers) Close(Client);
}

bool TTestPeer::Accept() {
  // Drops the previous client first, so after a failed accept FClient is -1 and reads return
  // nothing.
  Close(FClient);
  if (FListener == -1 || !WaitReadable(FListener)) return false;
  const TNativeSocket Client = ::accept(Native(FListener), nullptr, nullptr);
  if (Client == platform::NoSocket) return false;
  FClient = static_cast<intptr_t>(Client);
  return true;
}

std::string TTestPeer::Read(size_t Count) {
  std::string Result;
  while (Result.size() < Count && FClient != -1 && WaitReadable(FClient)) {
    char Buffer[4096];
    // The cap keeps bytes of the next message in the socket. For a Count of 5000 the first call
    // asks for 4096 and, if all arrive, the second for 904.
    const platform::TIoResult Got = platform::Receive(
        Native(FClient), Buffer, std::min(sizeof Buffer, Count - Result.size()), 0, false);
    if (Got <= 0) break;
    Result.append(Buffer, static_cast<size_t>(Got));
  }
  return Result;
}

std::string TTestPeer::ReadHandshake() {
  const std::string Head = Read(8);
  // The explicit length 4 keeps the NUL in the string; without it the literal would end at "API".
  if (Head.size() < 8 || Head.compare(0, 4, std::string("API\0", 4)) != 0) return {};
  return Read(ReadBigEndian32(Head.data() + 4));
}

std::vector<std::string> TTestPeer::ReadMessage() {
  const std::string Head = Read(4);
  if (Head.size() < 4) return {};
  const std::string Body = Read(ReadBigEndian32(Head.data()));
  std::vector<std::string> Result;
  size_t Start = 0;
  // A field ends at its NUL, so empty fields survive and bytes after the last NUL are dropped. The
  // body "49\0" "1\0" gives "49" from offset 0 and "1" from offset 3.
  for (size_t At = 0; At < Body.size(); ++At) {
    if (Body[At] != '\0') continue;
    Result.push_back(Body.substr(Start, At - Start));
    Start = At + 1;
  }
  return Result;
}

// Loops because one send may take only part of the bytes; a failure ends it without telling the
// caller.
void TTestPeer::Send(std::string_view Bytes) {
  size_t Sent = 0;
  while (Sent < Bytes.size() && FClient != -1) {
    const platform::TIoResult Done =
        platform::Send(Native(FClient), Bytes.data() + Sent, Bytes.size() - Sent, 0, true);
    if (Done <= 0) return;
    Sent += static_cast<size_t>(Done);
  }
}

void TTestPeer::SendMessage(const std::vector<std::string>& FieldList) { Send(Frame(FieldList)); }

void TTestPeer::AcceptSession(int32_t Version) {
  if (!Accept()) return;
  // Consumes the handshake so that the next ReadMessage starts at a length prefix; its text isn't
  // checked.
  ReadHandshake();
  SendMessage({std::to_string(Version), "20261215 10:00:00 UTC"});
}

void TTestPeer::CloseClient(bool Reset) {
  if (FClient == -1) return;
  if (Reset) {
    // Lingering for zero seconds makes the close abort the connection instead of ending it in
    // order.
    linger Linger{1, 0};
    ::setsockopt(Native(FClient), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Linger),
                 sizeof Linger);
  }
  Close(FClient);
}

bool TTestPeer::ClientClosed() {
  char Byte;
  // Discards pending data byte by byte until the stream ends or fails; a quiet but open connection
  // gives false after the wait.
  while (FClient != -1 && WaitReadable(FClient)) {
    const platform::TIoResult Got = platform::Receive(Native(FClient), &Byte, 1, 0, false);
    if (Got <= 0) return true;
  }
  return false;
}

bool RunsUnderWine() {
#ifdef _WIN32
  const HMODULE Ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function, and the one of Windows does not.
  return Ntdll != nullptr && ::GetProcAddress(Ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::string Fields(const std::vector<std::string>& FieldList) {
  std::string Body;
  for (const std::string& Field : FieldList) {
    Body += Field;
    Body += '\0';
  }
  return Body;
}

// The prefix counts the NULs but not itself: {"49", "1"} has a body of 5 bytes and a frame of 9.
std::string Frame(const std::vector<std::string>& FieldList) {
  const std::string Body = Fields(FieldList);
  char Prefix[4];
  WriteBigEndian32(Prefix, static_cast<uint32_t>(Body.size()));
  return std::string(Prefix, 4) + Body;
}

void TRecorder::Attach(TQorSocket& Socket) {
  FSocket = &Socket;
  Socket.OnConnectionState = [this](TQorSocket*, TQorConnection State) {
    // WaitFor compares whole lines, so tests depend on this exact text, as in "state twsReady".
    Add(std::string("state ") + EnumName(State));
  };
  Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
    Add("error " + std::to_string(Id) + " " + std::to_string(Error.CodeMsgPair.Code) + " " +
        Error.CodeMsgPair.Msg);
  };
}

void TRecorder::Add(std::string Line) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FLines.push_back(std::move(Line));
  FChanged.notify_all();
}

std::vector<std::string> TRecorder::Lines() {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FLines;
}

// Checks Done before the deadline, so a line that arrives during the last slice still counts.
// Waits in slices of about 50 ms to look at the clock again.
bool TRecorder::WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    {
      std::unique_lock<std::mutex> Lock(FMutex);
      if (Done()) return true;
      if (std::chrono::steady_clock::now() >= End) return false;
      // Callbacks on another thread wake this wait; a pumped socket is
      // pumped below instead.
      if (FSocket == nullptr || FSocket->CallbacksOnReaderThread()) {
        FChanged.wait_for(Lock, std::chrono::milliseconds(50), Done);
        continue;
      }
    }
    // Runs after the lock's scope has ended: pumped callbacks call Add, which takes the same
    // non-recursive mutex and would deadlock.
    FSocket->Pump(50);
  }
}

bool TRecorder::WaitFor(const std::string& Line, std::chrono::milliseconds Limit) {
  return WaitUntil(
      [&] {
        for (const std::string& Seen : FLines)
          if (Seen == Line) return true;
        return false;
      },
      Limit);
}

bool TRecorder::WaitForCount(size_t Count, std::chrono::milliseconds Limit) {
  return WaitUntil([&] { return FLines.size() >= Count; }, Limit);
}

void TRecorder::Clear() {
  std::lock_guard<std::mutex> Guard(FMutex);
  FLines.clear();
}

TFields ExecutionFields(const std::string& ExecId) {
  // clang-format off
  return {"11", "-1", "7", "265598", "AAPL", "STK", "", "0", "", "", "SMART", "USD", "AAPL",
          "NMS", ExecId, "20261215 10:00:00", "DU1", "ISLAND", "BOT", "10", "100", "4000", "0",
          "0", "10", "100", "", "", "", "", "1"};
  // clang-format on
}

TConnected::TConnected(int32_t ServerVersion) {
  // Attached before connecting, so that no state change is missed.
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession(ServerVersion);
  // The reply is processed, and start-API sent, as the recorder pumps.
  Recorder.WaitFor("state twsReady");
  Peer.ReadMessage();  // start API
  // Tests start with an empty record, so WaitForCount counts only what they cause themselves.
  Recorder.Clear();
}

TFields TConnected::SentAfterProbe() {
  // The stream keeps its order, so a message sent earlier would be returned here in place of the
  // probe.
  Socket.GetCurrentTWSTime();
  return Sent();
}

}  // namespace qor::test
