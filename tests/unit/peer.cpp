#include "peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qor::test {

namespace {

constexpr int WaitMs = 5000;

bool WaitReadable(int Fd) {
  pollfd Poll{Fd, POLLIN, 0};
  return ::poll(&Poll, 1, WaitMs) == 1;
}

}  // namespace

TTestPeer::TTestPeer(int Backlog) {
  FListener = ::socket(AF_INET, SOCK_STREAM, 0);
  int One = 1;
  ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  ::listen(FListener, Backlog);
  socklen_t Length = sizeof Address;
  ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
}

TTestPeer::~TTestPeer() {
  if (FClient >= 0) ::close(FClient);
  ::close(FListener);
}

TSilentListener::TSilentListener() : FPeer(0) {
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(static_cast<uint16_t>(FPeer.Port()));
  // Fill the queue; connects beyond it hang in SYN retries.
  for (int I = 0; I < 4; ++I) {
    const int Client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(Client, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    FFillers.push_back(Client);
  }
  // The first filler's connect completes: the queue holds it from now on.
  pollfd Poll{FFillers.front(), POLLOUT, 0};
  ::poll(&Poll, 1, WaitMs);
}

TSilentListener::~TSilentListener() {
  for (const int Client : FFillers) ::close(Client);
}

bool TTestPeer::Accept() {
  if (FClient >= 0) ::close(FClient);
  FClient = -1;
  if (!WaitReadable(FListener)) return false;
  FClient = ::accept(FListener, nullptr, nullptr);
  return FClient >= 0;
}

std::string TTestPeer::Read(size_t Count) {
  std::string Result;
  while (Result.size() < Count && FClient >= 0 && WaitReadable(FClient)) {
    char Buffer[4096];
    const ssize_t Got = ::recv(FClient, Buffer, std::min(sizeof Buffer, Count - Result.size()), 0);
    if (Got <= 0) break;
    Result.append(Buffer, static_cast<size_t>(Got));
  }
  return Result;
}

std::string TTestPeer::ReadHandshake() {
  const std::string Head = Read(8);
  if (Head.size() < 8 || Head.compare(0, 4, std::string("API\0", 4)) != 0) return {};
  return Read(ReadBigEndian32(Head.data() + 4));
}

std::vector<std::string> TTestPeer::ReadMessage() {
  const std::string Head = Read(4);
  if (Head.size() < 4) return {};
  const std::string Body = Read(ReadBigEndian32(Head.data()));
  std::vector<std::string> Result;
  size_t Start = 0;
  for (size_t At = 0; At < Body.size(); ++At) {
    if (Body[At] != '\0') continue;
    Result.push_back(Body.substr(Start, At - Start));
    Start = At + 1;
  }
  return Result;
}

void TTestPeer::Send(std::string_view Bytes) {
  size_t Sent = 0;
  while (Sent < Bytes.size() && FClient >= 0) {
    const ssize_t Done = ::send(FClient, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (Done <= 0) return;
    Sent += static_cast<size_t>(Done);
  }
}

void TTestPeer::SendMessage(const std::vector<std::string>& FieldList) { Send(Frame(FieldList)); }

void TTestPeer::AcceptSession(int32_t Version) {
  if (!Accept()) return;
  ReadHandshake();
  SendMessage({std::to_string(Version), "20261215 10:00:00 UTC"});
}

void TTestPeer::CloseClient(bool Reset) {
  if (FClient < 0) return;
  if (Reset) {
    linger Linger{1, 0};
    ::setsockopt(FClient, SOL_SOCKET, SO_LINGER, &Linger, sizeof Linger);
  }
  ::close(FClient);
  FClient = -1;
}

bool TTestPeer::ClientClosed() {
  char Byte;
  while (FClient >= 0 && WaitReadable(FClient)) {
    const ssize_t Got = ::recv(FClient, &Byte, 1, 0);
    if (Got <= 0) return true;
  }
  return false;
}

std::string Fields(const std::vector<std::string>& FieldList) {
  std::string Body;
  for (const std::string& Field : FieldList) {
    Body += Field;
    Body += '\0';
  }
  return Body;
}

std::string Frame(const std::vector<std::string>& FieldList) {
  const std::string Body = Fields(FieldList);
  char Prefix[4];
  WriteBigEndian32(Prefix, static_cast<uint32_t>(Body.size()));
  return std::string(Prefix, 4) + Body;
}

void TRecorder::Attach(TQorSocket& Socket) {
  FSocket = &Socket;
  Socket.OnConnectionState = [this](TQorSocket*, TQorConnection State) {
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
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession(ServerVersion);
  // The reply is processed, and start-API sent, as the recorder pumps.
  Recorder.WaitFor("state twsReady");
  Peer.ReadMessage();  // start API
  Recorder.Clear();
}

TFields TConnected::SentAfterProbe() {
  Socket.GetCurrentTWSTime();
  return Sent();
}

}  // namespace qor::test
