#include "transport/QorSocketAPI_tcpclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qor {

namespace {

int ToDescriptor(TSocketHandle SocketHandle) {
  return SocketHandle == InvalidSocketHandle ? -1 : static_cast<int>(SocketHandle);
}

TSocketHandle ToHandle(int Descriptor) {
  return Descriptor < 0 ? InvalidSocketHandle : static_cast<TSocketHandle>(Descriptor);
}

// A signal landing in a blocking send or receive is not a socket failure: repeat the call.
template <typename Call>
ssize_t RepeatOnInterrupt(Call SocketCall) {
  ssize_t Result;
  do {
    Result = SocketCall();
  } while (Result == -1 && errno == EINTR);
  return Result;
}

socklen_t AddressLength(sa_family_t Family) {
  return Family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Port of a service name or a decimal number; nothing when the text is neither (or empty, or
// outside 0..65535). Decimal text is parsed strictly: no sign, no blanks, no locale.
std::optional<uint16_t> ResolvePort(const std::string& ServiceName,
                                    const std::string& ProtocolName) {
  if (ServiceName.empty()) return std::nullopt;
  // c_str() would cut the text at an embedded NUL and look up a different name.
  if (ServiceName.find('\0') == std::string::npos) {
    servent Entry{};
    servent* Found = nullptr;
    std::vector<char> Scratch(4096);
    const char* Protocol = ProtocolName.empty() ? nullptr : ProtocolName.c_str();
    if (getservbyname_r(ServiceName.c_str(), Protocol, &Entry, Scratch.data(), Scratch.size(),
                        &Found) == 0 &&
        Found != nullptr)
      return ntohs(static_cast<uint16_t>(Found->s_port));
  }
  uint32_t Number = 0;
  const char* First = ServiceName.data();
  const char* Last = First + ServiceName.size();
  auto [End, Error] = std::from_chars(First, Last, Number);
  if (Error != std::errc{} || End != Last || Number > 65535) return std::nullopt;
  return static_cast<uint16_t>(Number);
}

}  // namespace

TQorTCPClient::~TQorTCPClient() { Deactivate(); }

bool TQorTCPClient::Connect() {
  Activate();
  bool Exception = false;
  Select(nullptr, nullptr, &Exception, 0);
  return Connected() && !Exception;
}

void TQorTCPClient::Disconnect() { Deactivate(); }

namespace {

// How often a bounded wait looks at the interrupt flag.
constexpr int32_t InterruptSliceMs = 20;

using TSteadyClock = std::chrono::steady_clock;

int32_t MillisecondsLeft(TSteadyClock::time_point Deadline) {
  const auto Left =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TSteadyClock::now()).count();
  return Left <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(Left, INT32_MAX));
}

// A name lookup finishing on a thread of its own.
struct TNameLookup {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  int Result = 0;
  sockaddr_storage Address{};
};

// Keeps the first address of a lookup's answer and frees the answer.
int TakeFirstAddress(int Result, addrinfo* Found, sockaddr_storage& Address) {
  if (Result == 0 && Found != nullptr)
    std::memcpy(&Address, Found->ai_addr, std::min<size_t>(Found->ai_addrlen, sizeof Address));
  if (Found != nullptr) ::freeaddrinfo(Found);
  return Result == 0 && Found == nullptr ? EAI_NONAME : Result;
}

// The first address of Host; empty text on success, else the reason. A
// numeric address is taken at once. A name may take as long as the
// resolver's own retries, so it is looked up on a thread of its own and
// waited for only until the deadline or an interrupt; that thread finishes
// by itself.
std::string LookupAddress(const std::string& Host, int Family, bool Bounded,
                          TSteadyClock::time_point Deadline, const std::atomic<bool>& Interrupted,
                          sockaddr_storage& Address) {
  addrinfo Hints{};
  Hints.ai_family = Family;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_protocol = IPPROTO_TCP;
  Hints.ai_flags = AI_NUMERICHOST;
  const auto Failure = [&](int Result) {
    return "name not resolved: " + Host + " (" + ::gai_strerror(Result) + ")";
  };
  addrinfo* Found = nullptr;
  int Result = ::getaddrinfo(Host.c_str(), nullptr, &Hints, &Found);
  if (Result != EAI_NONAME) {
    Result = TakeFirstAddress(Result, Found, Address);
    return Result == 0 ? std::string() : Failure(Result);
  }
  Hints.ai_flags = 0;
  auto Lookup = std::make_shared<TNameLookup>();
  try {
    std::thread([Lookup, Host, Hints] {
      addrinfo* Answer = nullptr;
      const int Outcome = ::getaddrinfo(Host.c_str(), nullptr, &Hints, &Answer);
      std::lock_guard<std::mutex> Guard(Lookup->Mutex);
      Lookup->Result = TakeFirstAddress(Outcome, Answer, Lookup->Address);
      Lookup->Finished = true;
      Lookup->Done.notify_all();
    }).detach();
  } catch (const std::system_error& Error) {
    return "name not resolved: " + Host + " (" + Error.what() + ")";
  }
  std::unique_lock<std::mutex> Wait(Lookup->Mutex);
  while (!Lookup->Finished) {
    if (Interrupted) return "connect cancelled";
    const int32_t Left = Bounded ? MillisecondsLeft(Deadline) : InterruptSliceMs;
    if (Left == 0) return "name not resolved in time: " + Host;
    Lookup->Done.wait_for(Wait, std::chrono::milliseconds(std::min(Left, InterruptSliceMs)));
  }
  if (Lookup->Result != 0) return Failure(Lookup->Result);
  Address = Lookup->Address;
  return {};
}

}  // namespace

bool TQorTCPClient::ConnectWithin(int32_t TimeoutMs) {
  FLastErrorText.clear();
  const bool Bounded = TimeoutMs >= 0;
  const auto Deadline = Bounded ? TSteadyClock::now() + std::chrono::milliseconds(TimeoutMs)
                                : TSteadyClock::time_point::max();
  const int Family = FIPVersion == svIPv6 ? AF_INET6 : AF_INET;
  // Resolved here rather than through GetSocketAddr, which leaves the
  // address empty on failure: connecting to it would report a refused
  // connection instead of the unknown name.
  const std::optional<uint16_t> PortNumber = ResolvePort(FRemotePort, "tcp");
  if (!PortNumber) {
    FLastErrorText = "port not resolved: \"" + FRemotePort + "\"";
    return false;
  }
  sockaddr_storage Address{};
  FLastErrorText = LookupAddress(FRemoteHost, Family, Bounded, Deadline, FInterrupted, Address);
  if (!FLastErrorText.empty()) return false;
  if (Address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6&>(Address).sin6_port = htons(*PortNumber);
  else
    reinterpret_cast<sockaddr_in&>(Address).sin_port = htons(*PortNumber);

  if (!FActive) {
    const int Descriptor = CheckResult(::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (Descriptor == -1) {
      FLastErrorText = std::strerror(errno);
      return false;
    }
    FSocket = ToHandle(Descriptor);
    FActive = true;
    FBytesReceived = 0;
    FBytesSent = 0;
    NotifyHandleCreated();
  }
  if (FConnected) return true;
  const int Descriptor = ToDescriptor(Handle());
  const int Flags = ::fcntl(Descriptor, F_GETFL);
  ::fcntl(Descriptor, F_SETFL, Flags | O_NONBLOCK);
  int Failure = 0;
  if (::connect(Descriptor, reinterpret_cast<const sockaddr*>(&Address),
                AddressLength(Address.ss_family)) != 0) {
    Failure = errno;
    if (Failure == EINPROGRESS || Failure == EINTR) {
      for (;;) {
        if (FInterrupted) {
          Failure = ECANCELED;
          break;
        }
        const int32_t Left = Bounded ? MillisecondsLeft(Deadline) : InterruptSliceMs;
        if (Left == 0) {
          Failure = ETIMEDOUT;
          break;
        }
        pollfd Entry{Descriptor, POLLOUT, 0};
        const int Ready = ::poll(&Entry, 1, std::min(Left, InterruptSliceMs));
        if (Ready < 0 && errno != EINTR) {
          Failure = errno;
          break;
        }
        if (Ready > 0) {
          socklen_t Length = sizeof Failure;
          if (::getsockopt(Descriptor, SOL_SOCKET, SO_ERROR, &Failure, &Length) != 0)
            Failure = errno;
          break;
        }
      }
    }
  }
  ::fcntl(Descriptor, F_SETFL, Flags);
  if (Failure != 0) {
    FLastErrorText = Failure == ETIMEDOUT ? "no answer within " + std::to_string(TimeoutMs) + " ms"
                     : Failure == ECANCELED ? std::string("connect cancelled")
                                            : std::string(std::strerror(Failure));
    return false;
  }
  // Requests are small and each should leave at once.
  const int NoDelay = 1;
  ::setsockopt(Descriptor, IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof NoDelay);
  FConnected = true;
  NotifyConnected();
  return true;
}

int32_t TQorTCPClient::SendAll(const void* Data, size_t Size, int32_t TimeoutMs) {
  const int Descriptor = ToDescriptor(Handle());
  if (Descriptor == -1) return EBADF;
  const char* Next = static_cast<const char*>(Data);
  size_t Left = Size;
  const auto Deadline = TSteadyClock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
  while (Left > 0) {
    if (FInterrupted) return ECANCELED;
    const ssize_t Sent = ::send(Descriptor, Next, Left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent > 0) {
      Next += Sent;
      Left -= static_cast<size_t>(Sent);
      FBytesSent += static_cast<uint32_t>(Sent);
      continue;
    }
    if (Sent < 0 && errno == EINTR) continue;
    if (Sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const int32_t Remaining = MillisecondsLeft(Deadline);
    if (Remaining == 0) return ETIMEDOUT;
    pollfd Entry{Descriptor, POLLOUT, 0};
    ::poll(&Entry, 1, std::min(Remaining, InterruptSliceMs));
  }
  return 0;
}

int32_t TQorTCPClient::ReceiveQuiet(TSocketHandle SocketHandle, void* Buf, int32_t BufSize,
                                    int32_t& Error) {
  const int Descriptor = ToDescriptor(SocketHandle);
  const auto Result = static_cast<int32_t>(RepeatOnInterrupt(
      [&] { return ::recv(Descriptor, Buf, static_cast<size_t>(std::max(BufSize, 0)), 0); }));
  if (Result < 0) {
    Error = errno;
    return -1;
  }
  FBytesReceived += static_cast<uint32_t>(Result);
  return Result;
}

int32_t TQorTCPClient::WaitReadable(TSocketHandle SocketHandle, int32_t TimeoutMs) {
  pollfd Entry{ToDescriptor(SocketHandle), POLLIN, 0};
  int Result;
  do {
    Result = ::poll(&Entry, 1, TimeoutMs);
  } while (Result < 0 && errno == EINTR);
  return Result < 0 ? -1 : Result > 0 ? 1 : 0;
}

void TQorTCPClient::Activate() {
  const int Family = FIPVersion == svIPv6 ? AF_INET6 : AF_INET;
  if (!FActive) {
    const int Descriptor = CheckResult(::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    FSocket = ToHandle(Descriptor);
    FActive = Descriptor != -1;
    if (FActive) {
      FBytesReceived = 0;
      FBytesSent = 0;
      NotifyHandleCreated();
    }
  }
  if (FActive && !FConnected) {
    sockaddr_storage Address{};
    Address.ss_family = static_cast<sa_family_t>(Family);
    GetSocketAddr(FRemoteHost, FRemotePort, Address);
    const int Result =
        CheckResult(::connect(ToDescriptor(Handle()), reinterpret_cast<const sockaddr*>(&Address),
                              AddressLength(Address.ss_family)));
    FConnected = Result == 0;
    if (FConnected) NotifyConnected();
  }
}

void TQorTCPClient::Deactivate() {
  if (FConnected) {
    // shutdown (not close) is what wakes a receive blocked in another thread.
    CheckResult(::shutdown(ToDescriptor(Handle()), SHUT_RDWR));
    FConnected = false;
    NotifyDisconnected();
  }
  if (FActive) {
    // Forget the number before closing it: the system may hand it out again at once.
    const int Descriptor = ToDescriptor(FSocket.exchange(InvalidSocketHandle));
    CheckResult(::close(Descriptor));
    FActive = false;
    NotifyHandleDestroyed();
  }
}

int32_t TQorTCPClient::SendBuf(void* Buf, int32_t BufSize, int32_t Flags) {
  if (BufSize < 0) {
    errno = EINVAL;
    return CheckResult(-1);
  }
  int32_t Length = BufSize;
  NotifySending(Buf, Length);
  Length = std::clamp(Length, int32_t{0}, BufSize);
  const int Descriptor = ToDescriptor(Handle());
  const auto Result = static_cast<int32_t>(RepeatOnInterrupt(
      [&] { return ::send(Descriptor, Buf, static_cast<size_t>(Length), Flags | MSG_NOSIGNAL); }));
  CheckResult(Result);
  if (Result != -1) FBytesSent += static_cast<uint32_t>(Result);
  return Result;
}

// One piece of a stream: announced once through NotifySending, then sent completely even when
// the system takes it in parts, so no tail of a piece is silently dropped.
int32_t TQorTCPClient::SendPiece(void* Buf, int32_t BufSize) {
  int32_t Length = BufSize;
  NotifySending(Buf, Length);
  Length = std::clamp(Length, int32_t{0}, BufSize);
  const int Descriptor = ToDescriptor(Handle());
  const char* Next = static_cast<const char*>(Buf);
  int32_t Done = 0;
  while (Done < Length) {
    const auto Result = static_cast<int32_t>(RepeatOnInterrupt([&] {
      return ::send(Descriptor, Next + Done, static_cast<size_t>(Length - Done), MSG_NOSIGNAL);
    }));
    if (CheckResult(Result) == -1) return -1;
    FBytesSent += static_cast<uint32_t>(Result);
    Done += Result;
  }
  return Done;
}

int32_t TQorTCPClient::SendStream(std::istream& Stream) {
  char Chunk[SendStreamChunkSize];
  for (;;) {
    Stream.read(Chunk, SendStreamChunkSize);
    const auto Count = static_cast<int32_t>(Stream.gcount());
    if (Count == 0 || SendPiece(Chunk, Count) == -1) break;
  }
  return 0;
}

int32_t TQorTCPClient::SendStream(const void* Data, size_t Size) {
  // Copied piece by piece because OnSend receives a writable buffer.
  char Chunk[SendStreamChunkSize];
  const char* Source = static_cast<const char*>(Data);
  for (size_t Offset = 0; Offset < Size; Offset += SendStreamChunkSize) {
    const size_t Count = std::min<size_t>(SendStreamChunkSize, Size - Offset);
    std::memcpy(Chunk, Source + Offset, Count);
    if (SendPiece(Chunk, static_cast<int32_t>(Count)) == -1) break;
  }
  return 0;
}

int32_t TQorTCPClient::ReceiveBuf(void* Buf, int32_t BufSize, int32_t Flags) {
  return ReceiveBufOn(Handle(), Buf, BufSize, Flags);
}

int32_t TQorTCPClient::ReceiveBufOn(TSocketHandle SocketHandle, void* Buf, int32_t BufSize,
                                    int32_t Flags) {
  if (BufSize < 0) {
    errno = EINVAL;
    return CheckResult(-1);
  }
  const int Descriptor = ToDescriptor(SocketHandle);
  auto Result = static_cast<int32_t>(RepeatOnInterrupt(
      [&] { return ::recv(Descriptor, Buf, static_cast<size_t>(BufSize), Flags); }));
  if (CheckResult(Result) == -1) return -1;
  const int32_t Received = Result;
  NotifyReceived(Buf, Result);
  Result = std::clamp(Result, int32_t{0}, Received);
  FBytesReceived += static_cast<uint32_t>(Result);
  return Result;
}

int32_t TQorTCPClient::PeekBuf(void* Buf, int32_t BufSize) {
  if (BufSize < 0) {
    errno = EINVAL;
    return CheckResult(-1);
  }
  const int Descriptor = ToDescriptor(Handle());
  return CheckResult(static_cast<int32_t>(RepeatOnInterrupt(
      [&] { return ::recv(Descriptor, Buf, static_cast<size_t>(BufSize), MSG_PEEK); })));
}

// poll() rather than select(): an fd_set cannot hold descriptors at or above FD_SETSIZE.
// The flags follow select()'s rules for the read, write and exception sets.
bool TQorTCPClient::Select(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, int32_t TimeOut) {
  const int Descriptor = ToDescriptor(Handle());
  if (Descriptor == -1) return false;
  constexpr short ReadEvents = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
  constexpr short WriteEvents = POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR;
  constexpr short ExceptEvents = POLLPRI;
  pollfd Entry{};
  Entry.fd = Descriptor;
  if (ReadReady != nullptr) Entry.events |= POLLIN;
  if (WriteReady != nullptr) Entry.events |= POLLOUT;
  if (ExceptFlag != nullptr) Entry.events |= POLLPRI;
  int Result = ::poll(&Entry, 1, TimeOut < 0 ? -1 : TimeOut);
  if (Result > 0 && (Entry.revents & POLLNVAL) != 0) {
    errno = EBADF;
    Result = -1;
  }
  CheckResult(Result);
  if (Result <= 0) Entry.revents = 0;
  bool Ready = false;
  if (ReadReady != nullptr) {
    *ReadReady = (Entry.revents & ReadEvents) != 0;
    Ready = Ready || *ReadReady;
  }
  if (WriteReady != nullptr) {
    *WriteReady = (Entry.revents & WriteEvents) != 0;
    Ready = Ready || *WriteReady;
  }
  if (ExceptFlag != nullptr) {
    *ExceptFlag = (Entry.revents & ExceptEvents) != 0;
    Ready = Ready || *ExceptFlag;
  }
  return Result > 0 && Ready;
}

bool TQorTCPClient::WaitForData(int32_t TimeOut) {
  bool ReadReady = false;
  bool Exception = false;
  if (!Select(&ReadReady, nullptr, &Exception, TimeOut) || !ReadReady || Exception) return false;
  // Readable also means "end of stream" or "error pending"; only a byte waiting counts.
  char Probe[2];
  const int Descriptor = ToDescriptor(Handle());
  const auto Result = static_cast<int32_t>(RepeatOnInterrupt(
      [&] { return ::recv(Descriptor, Probe, sizeof Probe, MSG_PEEK | MSG_DONTWAIT); }));
  if (Result == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  return CheckResult(Result) >= 1;
}

void TQorTCPClient::GetSocketAddr(const std::string& Host, const std::string& Port,
                                  sockaddr_storage& Addr) {
  const std::optional<uint16_t> PortNumber = ResolvePort(Port, "tcp");
  if (!PortNumber) return;
  addrinfo Hints{};
  Hints.ai_family = Addr.ss_family;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_protocol = IPPROTO_TCP;
  addrinfo* Found = nullptr;
  if (::getaddrinfo(Host.c_str(), nullptr, &Hints, &Found) != 0 || Found == nullptr) return;
  if (Found->ai_family == AF_INET && Addr.ss_family == AF_INET) {
    auto& Target = reinterpret_cast<sockaddr_in&>(Addr);
    Target.sin_addr = reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_addr;
    Target.sin_port = htons(*PortNumber);
  } else if (Found->ai_family == AF_INET6 && Addr.ss_family == AF_INET6) {
    auto& Target = reinterpret_cast<sockaddr_in6&>(Addr);
    const auto* Source = reinterpret_cast<const sockaddr_in6*>(Found->ai_addr);
    Target.sin6_addr = Source->sin6_addr;
    // A link-local address is unusable without its interface.
    Target.sin6_scope_id = Source->sin6_scope_id;
    Target.sin6_port = htons(*PortNumber);
  }
  ::freeaddrinfo(Found);
}

std::string TQorTCPClient::LookupHostAddr(const std::string& HostName) {
  std::string Result = FIPVersion == svIPv6 ? "0:0:0:0:0:0:0:0" : "0.0.0.0";
  addrinfo Hints{};
  Hints.ai_family = FIPVersion == svIPv6 ? AF_INET6 : FIPVersion == svIPvBoth ? AF_UNSPEC : AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (::getaddrinfo(HostName.c_str(), "0", &Hints, &Found) != 0 || Found == nullptr) return Result;
  char Text[INET6_ADDRSTRLEN] = {};
  const void* Source = nullptr;
  if (Found->ai_family == AF_INET6)
    Source = &reinterpret_cast<const sockaddr_in6*>(Found->ai_addr)->sin6_addr;
  else
    Source = &reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_addr;
  if (::inet_ntop(Found->ai_family, Source, Text, sizeof Text) != nullptr)
    Result = Text;
  else
    Result = "inet_ntop failed with " + std::to_string(errno);
  ::freeaddrinfo(Found);
  return Result;
}

std::string TQorTCPClient::LookupHostName(const std::string& IpAddr) {
  sockaddr_storage Address{};
  socklen_t Length = 0;
  if (IpAddr.find(':') != std::string::npos) {
    auto& Target = reinterpret_cast<sockaddr_in6&>(Address);
    Target.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, IpAddr.c_str(), &Target.sin6_addr) != 1) return {};
    Length = sizeof(sockaddr_in6);
  } else {
    auto& Target = reinterpret_cast<sockaddr_in&>(Address);
    Target.sin_family = AF_INET;
    if (::inet_pton(AF_INET, IpAddr.c_str(), &Target.sin_addr) != 1) return {};
    Length = sizeof(sockaddr_in);
  }
  char Host[1025];
  char Service[32];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&Address), Length, Host, sizeof Host, Service,
                    sizeof Service, NI_NAMEREQD) != 0)
    return {};
  return Host;
}

uint16_t TQorTCPClient::LookupPort(const std::string& ServiceName,
                                   const std::string& ProtocolName) {
  return ResolvePort(ServiceName, ProtocolName).value_or(0);
}

int32_t TQorTCPClient::ReceiveFrom(void* Buf, int32_t BufSize, const sockaddr& ToAddr,
                                   socklen_t& Len, int32_t Flags) {
  if (BufSize < 0) {
    errno = EINVAL;
    return CheckResult(-1);
  }
  // The local copy is large enough for any source address, whatever Len claims.
  sockaddr_storage From{};
  std::memcpy(&From, &ToAddr, sizeof ToAddr);
  socklen_t FromLength = std::min<socklen_t>(Len, sizeof From);
  const int Descriptor = ToDescriptor(Handle());
  auto Result = static_cast<int32_t>(RepeatOnInterrupt([&] {
    return ::recvfrom(Descriptor, Buf, static_cast<size_t>(BufSize), Flags,
                      reinterpret_cast<sockaddr*>(&From), &FromLength);
  }));
  Len = FromLength;
  if (CheckResult(Result) == -1) return -1;
  const int32_t Received = Result;
  NotifyReceived(Buf, Result);
  Result = std::clamp(Result, int32_t{0}, Received);
  FBytesReceived += static_cast<uint32_t>(Result);
  return Result;
}

int32_t TQorTCPClient::SendTo(void* Buf, int32_t BufSize, const sockaddr& ToAddr, int32_t Flags) {
  if (BufSize < 0) {
    errno = EINVAL;
    return CheckResult(-1);
  }
  int32_t Length = BufSize;
  NotifySending(Buf, Length);
  Length = std::clamp(Length, int32_t{0}, BufSize);
  const int Descriptor = ToDescriptor(Handle());
  const auto Result = static_cast<int32_t>(RepeatOnInterrupt([&] {
    return ::sendto(Descriptor, Buf, static_cast<size_t>(Length), Flags | MSG_NOSIGNAL, &ToAddr,
                    sizeof ToAddr);
  }));
  CheckResult(Result);
  if (Result != -1) FBytesSent += static_cast<uint32_t>(Result);
  return Result;
}

TSocketHandle TQorTCPClient::DuplicateHandle() {
  const TSocketHandle Current = Handle();
  if (Current == InvalidSocketHandle) return InvalidSocketHandle;
  return ToHandle(CheckResult(::fcntl(ToDescriptor(Current), F_DUPFD_CLOEXEC, 0)));
}

void TQorTCPClient::CloseDuplicate(TSocketHandle SocketHandle) {
  if (SocketHandle != InvalidSocketHandle) ::close(ToDescriptor(SocketHandle));
}

bool TQorTCPClient::HasPendingData(TSocketHandle SocketHandle) {
  char Probe;
  const int Descriptor = ToDescriptor(SocketHandle);
  return RepeatOnInterrupt([&] { return ::recv(Descriptor, &Probe, 1, MSG_PEEK | MSG_DONTWAIT); }) >
         0;
}

void TQorTCPClient::SetActive(bool Value) {
  if (Value == FActive) return;
  if (Value)
    Activate();
  else
    Deactivate();
}

void TQorTCPClient::SetBlockMode(TSocketBlockMode Value) {
  if (Value == FBlockMode || Value > bmNonBlocking) return;
  const int Descriptor = ToDescriptor(Handle());
  const int Flags = ::fcntl(Descriptor, F_GETFL);
  const int Result =
      Flags == -1 ? -1
                  : ::fcntl(Descriptor, F_SETFL,
                            Value == bmNonBlocking ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK));
  if (CheckResult(Result) == -1 && FActive) Deactivate();
  FBlockMode = Value;
}

void TQorTCPClient::SetLocalHost(const std::string& Value) {
  if (Value == FLocalHost) return;
  Deactivate();
  FLocalHost = Value;
}

void TQorTCPClient::SetLocalPort(const std::string& Value) {
  if (Value == FLocalPort) return;
  Deactivate();
  FLocalPort = Value;
}

void TQorTCPClient::SetRemoteHost(const std::string& Value) {
  if (Value != FRemoteHost) {
    Deactivate();
    FRemoteHost = Value;
  }
  const auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
  if (Value.find(':') != std::string::npos)
    SetIPVersion(svIPv6);
  else if (!Value.empty() && Value.find('.') != std::string::npos && IsDigit(Value.front()) &&
           IsDigit(Value.back()))
    SetIPVersion(svIPv4);
}

void TQorTCPClient::SetRemotePort(const std::string& Value) {
  if (Value == FRemotePort) return;
  Deactivate();
  FRemotePort = Value;
}

void TQorTCPClient::SetIPVersion(TSocketIPVersion Value) {
  if (!FActive) FIPVersion = Value;
}

void TQorTCPClient::NotifyReceived(void* Buf, int32_t& DataLen) {
  if (OnReceive) OnReceive(this, Buf, DataLen);
}

void TQorTCPClient::NotifySending(void* Buf, int32_t& DataLen) {
  if (OnSend) OnSend(this, Buf, DataLen);
}

int32_t TQorTCPClient::CheckResult(int32_t Result) {
  if (Result == -1) ReportSocketError();
  return Result;
}

void TQorTCPClient::NotifyConnected() {
  if (OnConnect) OnConnect(this);
}

void TQorTCPClient::NotifyDisconnected() {
  if (OnDisconnect) OnDisconnect(this);
}

void TQorTCPClient::NotifyHandleCreated() {
  if (FActive && OnCreateHandle) OnCreateHandle(this);
}

void TQorTCPClient::NotifyHandleDestroyed() {
  if (OnDestroyHandle) OnDestroyHandle(this);
}

void TQorTCPClient::ReportSocketError() {
  const int Code = errno;
  if (OnError) OnError(this, Code);
}

}  // namespace qor
