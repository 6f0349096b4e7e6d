/*
 * Implements the client on top of the platform socket layer. A connection is built in two stages,
 * tracked by FActive (a socket exists) and FConnected, either by Activate or by the time-bounded
 * ConnectWithin; Deactivate undoes them in reverse order. Calls that report through OnError pass
 * their result to CheckResult straight after the system call, because the error code is fetched
 * from the system's last-error value, which a further socket call may overwrite. ConnectWithin and
 * SendAll wait in slices of at most 20 ms and look at FInterrupted between slices, since setting
 * that flag wakes nobody.
 */
#include "transport/QorSocketAPI_tcpclient.h"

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

#include "platform/sockets.h"

namespace qor {

using platform::LastSocketError;
using platform::TNativeSocket;

namespace {

// The two "no socket" values are translated explicitly, not cast, because the handle is 64 bits
// wide and the descriptor may be narrower.
TNativeSocket ToDescriptor(TSocketHandle SocketHandle) {
  return SocketHandle == InvalidSocketHandle ? platform::NoSocket
                                             : static_cast<TNativeSocket>(SocketHandle);
}

TSocketHandle ToHandle(TNativeSocket Descriptor) {
  return Descriptor == platform::NoSocket ? InvalidSocketHandle
                                          : static_cast<TSocketHandle>(Descriptor);
}

// -1 when the call failed, else its result narrowed for the component's API.
int32_t ToResult(platform::TIoResult Result) {
  // Every negative result becomes exactly -1, the one value CheckResult treats as a failure.
  return Result < 0 ? -1 : static_cast<int32_t>(Result);
}

// Some systems refuse an address length that does not fit the family, so the size of
// sockaddr_storage would not do. Any family but AF_INET6 gets the IPv4 size.
platform::TAddressLength AddressLength(int Family) {
  return Family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// getaddrinfo, except that an empty name names no host on any system (Winsock
// would take it for this machine).
int LookupHost(const std::string& Host, const char* Service, const addrinfo& Hints,
               addrinfo** Found) {
  *Found = nullptr;
  if (Host.empty()) return EAI_NONAME;
  return ::getaddrinfo(Host.c_str(), Service, &Hints, Found);
}

// Port of a service name or a decimal number; nothing when the text is neither (or empty, or
// outside 0..65535). Decimal text is parsed strictly: no sign, no blanks, no locale.
std::optional<uint16_t> ResolvePort(const std::string& ServiceName,
                                    const std::string& ProtocolName) {
  // The result is in host byte order; callers apply htons. The service table is asked first, and
  // decimal text is parsed when it has no entry.
  if (ServiceName.empty()) return std::nullopt;
  // c_str() would cut the text at an embedded NUL and look up a different name.
  if (ServiceName.find('\0') == std::string::npos) {
    uint16_t Port = 0;
    if (platform::LookupServicePort(ServiceName,
                                    ProtocolName.empty() ? nullptr : ProtocolName.c_str(), Port))
      return Port;
  }
  // The wide type lets a too large number be seen rather than wrapped: "70000" parses as 70000 and
  // fails the range test, where 16 bits would have made it 4464. "80x" stops at the x, so End
  // differs from Last and nothing is returned. "0" is a valid result and differs from nothing
  // here.
  uint32_t Number = 0;
  const char* First = ServiceName.data();
  const char* Last = First + ServiceName.size();
  auto [End, Error] = std::from_chars(First, Last, Number);
  if (Error != std::errc{} || End != Last || Number > 65535) return std::nullopt;
  return static_cast<uint16_t>(Number);
}

}  // namespace

// Virtual calls made from here reach this class's own Notify methods, not a derived class's
// overrides. The callback members still exist, so OnDisconnect and OnDestroyHandle can run during
// destruction and must not rely on a derived part.
TQorTCPClient::~TQorTCPClient() { Deactivate(); }

// Activate returns nothing, so the outcome is read from Connected(). The Select with time 0 only
// samples the exception flag; without a socket it leaves Exception false, and Connected() then
// gives the false result.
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

// Rounds down to whole milliseconds: 1.7 ms left gives 1, and 0.7 ms gives 0, which callers take
// as time is up. Call it for a real deadline only; unbounded waits use the slice length instead.
int32_t MillisecondsLeft(TSteadyClock::time_point Deadline) {
  const auto Left =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TSteadyClock::now()).count();
  return Left <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(Left, INT32_MAX));
}

// A name lookup finishing on a thread of its own.
struct TNameLookup {
  // Guards the fields below. The record is owned jointly by the waiting caller and the lookup
  // thread, so a caller that gives up after 3 seconds leaves valid memory for a thread that stores
  // its answer after 5.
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
  // A success without any address counts as an unknown name, so a result of 0 guarantees that
  // Address was filled.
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
  // With this flag getaddrinfo only parses the text and asks no name server, so this first call
  // cannot block on the network.
  Hints.ai_flags = AI_NUMERICHOST;
  const auto Failure = [&](int Result) {
    return "name not resolved: " + Host + " (" + platform::AddressLookupErrorText(Result) + ")";
  };
  addrinfo* Found = nullptr;
  int Result = LookupHost(Host, nullptr, Hints, &Found);
  // EAI_NONAME here means that the text is no numeric address, and the real lookup follows. Every
  // other outcome, success or failure, is final.
  if (Result != EAI_NONAME) {
    Result = TakeFirstAddress(Result, Found, Address);
    return Result == 0 ? std::string() : Failure(Result);
  }
  Hints.ai_flags = 0;
  auto Lookup = std::make_shared<TNameLookup>();
  try {
    // Everything is captured by value because the detached thread may outlive this call and the
    // caller's strings. It must not touch the client object, which may be gone by then.
    std::thread([Lookup, Host, Hints] {
      addrinfo* Answer = nullptr;
      const int Outcome = LookupHost(Host, nullptr, Hints, &Answer);
      std::lock_guard<std::mutex> Guard(Lookup->Mutex);
      Lookup->Result = TakeFirstAddress(Outcome, Answer, Lookup->Address);
      Lookup->Finished = true;
      Lookup->Done.notify_all();
    }).detach();
  } catch (const std::system_error& Error) {
    // The system could not start a thread; this becomes an ordinary failure text, as the transport
    // throws nothing.
    return "name not resolved: " + Host + " (" + Error.what() + ")";
  }
  std::unique_lock<std::mutex> Wait(Lookup->Mutex);
  // Finished is tested first, so an answer that has arrived wins over an interrupt or a deadline
  // passed in the same slice. With about 50 ms left the waits are roughly 20, 20 and 10 ms; an
  // early wake-up merely runs the tests again. Without a bound Left stays at 20 and the time-out
  // branch is not reached.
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
  // An empty text stands for success in StartSockets and LookupAddress, so their result is stored
  // directly as the last error and then tested. A successful call thereby also clears the reason
  // of an earlier failure.
  FLastErrorText = platform::StartSockets();
  if (!FLastErrorText.empty()) return false;
  // One deadline covers the name lookup and the connect together: with 5000 ms, a lookup that
  // takes 1200 leaves about 3800 for the connect.
  const bool Bounded = TimeoutMs >= 0;
  const auto Deadline = Bounded ? TSteadyClock::now() + std::chrono::milliseconds(TimeoutMs)
                                : TSteadyClock::time_point::max();
  // svIPvBoth falls to AF_INET, so the lookup and the socket below agree on one family.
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
  // The lookup was made without a service, so the port has to be filled in here, in network byte
  // order and in the structure that fits the family.
  if (Address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6&>(Address).sin6_port = htons(*PortNumber);
  else
    reinterpret_cast<sockaddr_in&>(Address).sin_port = htons(*PortNumber);

  // A socket left open by an earlier failed attempt is used again. The byte counters restart only
  // with a new socket.
  if (!FActive) {
    const TNativeSocket Descriptor = platform::OpenStreamSocket(Family);
    if (Descriptor == platform::NoSocket) {
      // Fetched before the report, because an OnError handler may make socket calls that replace
      // the system's last error.
      const int Error = LastSocketError();
      ReportSocketError();
      FLastErrorText = platform::SocketErrorText(Error);
      return false;
    }
    FSocket = ToHandle(Descriptor);
    // Must be set before NotifyHandleCreated, which stays silent while FActive is false.
    FActive = true;
    FBytesReceived = 0;
    FBytesSent = 0;
    NotifyHandleCreated();
  }
  // An existing connection is kept. The port and host were still resolved above, so a failing
  // lookup gives false even while connected.
  if (FConnected) return true;
  const TNativeSocket Descriptor = ToDescriptor(Handle());
  // Non-blocking, so that connect returns at once and the loop below can watch the deadline and
  // the interrupt flag.
  platform::SetNonBlocking(Descriptor, true);
  int Failure = 0;
  if (::connect(Descriptor, reinterpret_cast<const sockaddr*>(&Address),
                AddressLength(Address.ss_family)) != 0) {
    Failure = LastSocketError();
    if (platform::IsConnectInProgress(Failure)) {
      // Each pass waits at most one slice, and a Ready of 0 means that the slice ran out. Once
      // Ready is positive, the loop ends with the outcome WaitConnected left in Failure: 0 for a
      // connection, else the system's code.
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
        const int Ready =
            platform::WaitConnected(Descriptor, std::min(Left, InterruptSliceMs), Failure);
        if (Ready < 0) {
          Failure = LastSocketError();
          break;
        }
        if (Ready > 0) break;
      }
    }
  }
  // Done before the outcome is judged, so the socket leaves non-blocking mode after a failure too.
  platform::SetNonBlocking(Descriptor, false);
  if (Failure != 0) {
    FLastErrorText = Failure == ETIMEDOUT ? "no answer within " + std::to_string(TimeoutMs) + " ms"
                     : Failure == ECANCELED ? std::string("connect cancelled")
                                            : platform::SocketErrorText(Failure);
    // The socket stays open with FActive set and FConnected clear; Disconnect closes it.
    return false;
  }
  // Requests are small and each should leave at once.
  platform::SendAtOnce(Descriptor);
  // Set before the notification so that an OnConnect handler already sees Connected() as true.
  FConnected = true;
  NotifyConnected();
  return true;
}

int32_t TQorTCPClient::SendAll(const void* Data, size_t Size, int32_t TimeoutMs) {
  const TNativeSocket Descriptor = ToDescriptor(Handle());
  if (Descriptor == platform::NoSocket) return EBADF;
  const char* Next = static_cast<const char*>(Data);
  size_t Left = Size;
  // A negative time counts as 0. The deadline is consulted only when the system takes nothing, so
  // a time of 0 still sends whatever fits in the socket's buffer and gives ETIMEDOUT at the first
  // refusal.
  const auto Deadline = TSteadyClock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
  while (Left > 0) {
    if (FInterrupted) return ECANCELED;
    // The last argument asks for a send that does not wait, whatever BlockMode says; waiting is
    // left to WaitSocket below, where it can be bounded.
    const auto Sent = platform::Send(Descriptor, Next, Left, 0, false);
    if (Sent > 0) {
      Next += Sent;
      Left -= static_cast<size_t>(Sent);
      FBytesSent += static_cast<uint32_t>(Sent);
      continue;
    }
    // Would-block is the one error that is waited out. After any other, part of the data may
    // already have gone, and the return value does not tell how much.
    if (Sent < 0 && !platform::IsWouldBlock(LastSocketError())) return LastSocketError();
    const int32_t Remaining = MillisecondsLeft(Deadline);
    if (Remaining == 0) return ETIMEDOUT;
    short Revents = 0;
    // The result is not needed: the next pass tries to send again and meets any error there.
    platform::WaitSocket(Descriptor, POLLOUT, std::min(Remaining, InterruptSliceMs), Revents);
  }
  return 0;
}

int32_t TQorTCPClient::ReceiveQuiet(TSocketHandle SocketHandle, void* Buf, int32_t BufSize,
                                    int32_t& Error) {
  // The constant true keeps the reader thread away from FBlockMode, which is not atomic. A
  // negative size is taken as 0. Error is written only on failure, so the caller must look at the
  // return value first.
  const auto Result = ToResult(platform::Receive(
      ToDescriptor(SocketHandle), Buf, static_cast<size_t>(std::max(BufSize, 0)), 0, true));
  if (Result < 0) {
    Error = LastSocketError();
    return -1;
  }
  // The counter has 32 bits and wraps to 0 after 4294967295. It is atomic because the owner may
  // read it while the reader thread adds to it.
  FBytesReceived += static_cast<uint32_t>(Result);
  return Result;
}

int32_t TQorTCPClient::WaitReadable(TSocketHandle SocketHandle, int32_t TimeoutMs) {
  short Revents = 0;
  return platform::WaitSocket(ToDescriptor(SocketHandle), POLLIN, TimeoutMs, Revents);
}

// Runs the stages that are still missing: open when there is no socket, then connect when there is
// no connection. A failed connect leaves the socket open, and the next call goes straight to the
// connect stage.
void TQorTCPClient::Activate() {
  const int Family = FIPVersion == svIPv6 ? AF_INET6 : AF_INET;
  if (!FActive) {
    // A failed start-up does not go through OnError; its text is kept for LastErrorText.
    if (const std::string& Failure = platform::StartSockets(); !Failure.empty()) {
      FLastErrorText = Failure;
      return;
    }
    const TNativeSocket Descriptor = platform::OpenStreamSocket(Family);
    if (Descriptor == platform::NoSocket) ReportSocketError();
    FSocket = ToHandle(Descriptor);
    FActive = Descriptor != platform::NoSocket;
    if (FActive) {
      FBytesReceived = 0;
      FBytesSent = 0;
      NotifyHandleCreated();
    }
  }
  if (FActive && !FConnected) {
    sockaddr_storage Address{};
    // GetSocketAddr reads this family to choose the lookup and the layout, so it must be set
    // first. If the lookup fails, the connect below runs with a zero address and port and its
    // failure is reported through OnError.
    Address.ss_family = static_cast<decltype(Address.ss_family)>(Family);
    GetSocketAddr(FRemoteHost, FRemotePort, Address);
    const int Result = CheckResult(platform::ConnectWaiting(
        ToDescriptor(Handle()), reinterpret_cast<const sockaddr*>(&Address),
        AddressLength(Address.ss_family)));
    FConnected = Result == 0;
    if (FConnected) NotifyConnected();
  }
}

// Changes neither FActive nor FConnected, so a later Deactivate still runs both of its stages,
// with their callbacks, on the owner's thread.
void TQorTCPClient::ShutDown() {
  const TNativeSocket Descriptor = ToDescriptor(Handle());
  if (Descriptor == platform::NoSocket) return;
  platform::WakeDuplicates(Descriptor);
  platform::ShutdownSocket(Descriptor, platform::ShutBoth);
}

// Each stage runs only if its flag is set, so a call without a socket does nothing; the property
// setters rely on that. OnDisconnect runs while the socket is still open, OnDestroyHandle after it
// is closed and Handle() is already invalid.
void TQorTCPClient::Deactivate() {
  if (FConnected) {
    // Shutting down (not closing) is what wakes a receive blocked in another thread.
    platform::WakeDuplicates(ToDescriptor(Handle()));
    CheckResult(platform::ShutdownSocket(ToDescriptor(Handle()), platform::ShutBoth));
    // Cleared before the callback, so a handler that calls Disconnect does not enter this stage
    // again.
    FConnected = false;
    NotifyDisconnected();
  }
  if (FActive) {
    // Forget the number before closing it: the system may hand it out again at once.
    const TNativeSocket Descriptor = ToDescriptor(FSocket.exchange(InvalidSocketHandle));
    CheckResult(platform::CloseSocket(Descriptor));
    FActive = false;
    NotifyHandleDestroyed();
  }
}

int32_t TQorTCPClient::SendBuf(void* Buf, int32_t BufSize, int32_t Flags) {
  if (BufSize < 0) {
    // CheckResult reports the system's last error, and no system call has failed here, so a
    // fitting code is planted first.
    platform::SetLastSocketError(EINVAL);
    return CheckResult(-1);
  }
  int32_t Length = BufSize;
  NotifySending(Buf, Length);
  // The handler may have put anything into Length. For a buffer of 100 bytes, 500 is cut back to
  // 100 and -5 becomes 0, so the send cannot read past Buf.
  Length = std::clamp(Length, int32_t{0}, BufSize);
  const auto Result = ToResult(
      platform::Send(ToDescriptor(Handle()), Buf, static_cast<size_t>(Length), Flags, Blocking()));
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
  const TNativeSocket Descriptor = ToDescriptor(Handle());
  const char* Next = static_cast<const char*>(Buf);
  int32_t Done = 0;
  // If the system takes 1000 of 1460 bytes, the next pass sends the remaining 460 from offset
  // 1000, without asking OnSend again.
  while (Done < Length) {
    const auto Result = ToResult(
        platform::Send(Descriptor, Next + Done, static_cast<size_t>(Length - Done), 0, Blocking()));
    // Parts sent before the failure remain in FBytesSent although the result is just -1.
    if (CheckResult(Result) == -1) return -1;
    FBytesSent += static_cast<uint32_t>(Result);
    Done += Result;
  }
  return Done;
}

int32_t TQorTCPClient::SendStream(std::istream& Stream) {
  char Chunk[SendStreamChunkSize];
  for (;;) {
    // A short read at the end sets the stream's fail state, but gcount still tells how much
    // arrived. A stream of 3000 bytes gives pieces of 1460, 1460 and 80; the next read yields 0
    // and ends the loop.
    Stream.read(Chunk, SendStreamChunkSize);
    const auto Count = static_cast<int32_t>(Stream.gcount());
    if (Count == 0 || SendPiece(Chunk, Count) == -1) break;
  }
  // Also returned after a failed piece, so a caller learns of the failure through OnError only.
  return 0;
}

int32_t TQorTCPClient::SendStream(const void* Data, size_t Size) {
  // Copied piece by piece because OnSend receives a writable buffer.
  char Chunk[SendStreamChunkSize];
  const char* Source = static_cast<const char*>(Data);
  for (size_t Offset = 0; Offset < Size; Offset += SendStreamChunkSize) {
    // The last piece is whatever remains; an empty block never enters the loop.
    const size_t Count = std::min<size_t>(SendStreamChunkSize, Size - Offset);
    std::memcpy(Chunk, Source + Offset, Count);
    if (SendPiece(Chunk, static_cast<int32_t>(Count)) == -1) break;
  }
  return 0;
}

int32_t TQorTCPClient::ReceiveBuf(void* Buf, int32_t BufSize, int32_t Flags) {
  return ReceiveBufOn(Handle(), Buf, BufSize, Flags);
}

// The handle is a parameter so that a reader thread can pass its own duplicate. The callbacks then
// run on the calling thread.
int32_t TQorTCPClient::ReceiveBufOn(TSocketHandle SocketHandle, void* Buf, int32_t BufSize,
                                    int32_t Flags) {
  if (BufSize < 0) {
    platform::SetLastSocketError(EINVAL);
    return CheckResult(-1);
  }
  auto Result = ToResult(platform::Receive(ToDescriptor(SocketHandle), Buf,
                                           static_cast<size_t>(BufSize), Flags, Blocking()));
  if (CheckResult(Result) == -1) return -1;
  const int32_t Received = Result;
  // Also called with length 0 at the end of the stream. The handler may shorten the length but not
  // raise it above what was received; the adjusted value is what gets counted and returned.
  NotifyReceived(Buf, Result);
  Result = std::clamp(Result, int32_t{0}, Received);
  FBytesReceived += static_cast<uint32_t>(Result);
  return Result;
}

int32_t TQorTCPClient::PeekBuf(void* Buf, int32_t BufSize) {
  if (BufSize < 0) {
    platform::SetLastSocketError(EINVAL);
    return CheckResult(-1);
  }
  // MSG_PEEK leaves the bytes queued, so the next receive gets them again; counting them here
  // would count them twice.
  return CheckResult(ToResult(platform::Receive(
      ToDescriptor(Handle()), Buf, static_cast<size_t>(BufSize), MSG_PEEK, Blocking())));
}

// poll() rather than select(): an fd_set cannot hold descriptors at or above FD_SETSIZE.
// The flags follow select()'s rules for the read, write and exception sets.
bool TQorTCPClient::Select(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, int32_t TimeOut) {
  const TNativeSocket Descriptor = ToDescriptor(Handle());
  if (Descriptor == platform::NoSocket) return false;
  // A hang-up or an error counts as readable because a receive would then return at once, with the
  // end of the stream or the error.
  constexpr short ReadEvents = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
  constexpr short WriteEvents = POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR;
  constexpr short ExceptEvents = POLLPRI;
  short Events = 0;
  if (ReadReady != nullptr) Events |= POLLIN;
  if (WriteReady != nullptr) Events |= POLLOUT;
  if (ExceptFlag != nullptr) Events |= POLLPRI;
  short Revents = 0;
  // Every negative time becomes -1, the value poll() takes for no limit.
  int Result = platform::WaitSocket(Descriptor, Events, TimeOut < 0 ? -1 : TimeOut, Revents);
  // poll() counts an invalid descriptor as a ready one and marks it in the returned events, so it
  // has to be turned into a failure by hand.
  if (Result > 0 && (Revents & POLLNVAL) != 0) {
    platform::SetLastSocketError(EBADF);
    Result = -1;
  }
  CheckResult(Result);
  // After a time-out or failure each flag that was asked for becomes false instead of keeping its
  // old value.
  if (Result <= 0) Revents = 0;
  bool Ready = false;
  if (ReadReady != nullptr) {
    *ReadReady = (Revents & ReadEvents) != 0;
    Ready = Ready || *ReadReady;
  }
  if (WriteReady != nullptr) {
    *WriteReady = (Revents & WriteEvents) != 0;
    Ready = Ready || *WriteReady;
  }
  if (ExceptFlag != nullptr) {
    *ExceptFlag = (Revents & ExceptEvents) != 0;
    Ready = Ready || *ExceptFlag;
  }
  // poll() reports hang-ups and errors even when they were not asked for. If only ExceptFlag is
  // given and POLLHUP arrives, Result is 1 but no flag is set, and the answer is false.
  return Result > 0 && Ready;
}

bool TQorTCPClient::WaitForData(int32_t TimeOut) {
  bool ReadReady = false;
  bool Exception = false;
  if (!Select(&ReadReady, nullptr, &Exception, TimeOut) || !ReadReady || Exception) return false;
  // Readable also means "end of stream" or "error pending"; only a byte waiting counts.
  char Probe[2];
  // The byte stays queued. The receive must not wait, because another thread may have taken the
  // data since Select returned.
  const auto Result =
      ToResult(platform::Receive(ToDescriptor(Handle()), Probe, sizeof Probe, MSG_PEEK, false));
  // An empty queue is a normal answer here and is not reported as an error.
  if (Result == -1 && platform::IsWouldBlock(LastSocketError())) return false;
  // 0 bytes means the end of the stream and gives false; a failure is reported and also gives
  // false.
  return CheckResult(Result) >= 1;
}

void TQorTCPClient::GetSocketAddr(const std::string& Host, const std::string& Port,
                                  sockaddr_storage& Addr) {
  const std::optional<uint16_t> PortNumber = ResolvePort(Port, "tcp");
  // Every early return leaves Addr as the caller prepared it, and no error is reported.
  if (!PortNumber) return;
  if (!platform::StartSockets().empty()) return;
  addrinfo Hints{};
  Hints.ai_family = Addr.ss_family;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_protocol = IPPROTO_TCP;
  addrinfo* Found = nullptr;
  if (LookupHost(Host, nullptr, Hints, &Found) != 0 || Found == nullptr) return;
  // Address and port are written only when the answer has the family Addr was prepared for;
  // ss_family itself is not changed.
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
  // The answer for every failed lookup. With svIPvBoth it is the IPv4 form.
  std::string Result = FIPVersion == svIPv6 ? "0:0:0:0:0:0:0:0" : "0.0.0.0";
  if (!platform::StartSockets().empty()) return Result;
  addrinfo Hints{};
  // AF_UNSPEC lets the resolver choose, so with svIPvBoth the text may be an address of either
  // family; the format below follows the answer's family, not FIPVersion.
  Hints.ai_family = FIPVersion == svIPv6 ? AF_INET6 : FIPVersion == svIPvBoth ? AF_UNSPEC : AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (LookupHost(HostName, "0", Hints, &Found) != 0 || Found == nullptr) return Result;
  char Text[INET6_ADDRSTRLEN] = {};
  const void* Source = nullptr;
  if (Found->ai_family == AF_INET6)
    Source = &reinterpret_cast<const sockaddr_in6*>(Found->ai_addr)->sin6_addr;
  else
    Source = &reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_addr;
  if (::inet_ntop(Found->ai_family, Source, Text, sizeof Text) != nullptr)
    Result = Text;
  else
    Result = "inet_ntop failed with " + std::to_string(LastSocketError());
  ::freeaddrinfo(Found);
  return Result;
}

std::string TQorTCPClient::LookupHostName(const std::string& IpAddr) {
  if (!platform::StartSockets().empty()) return {};
  sockaddr_storage Address{};
  platform::TAddressLength Length = 0;
  // A colon occurs in IPv6 literals but not in IPv4 ones. inet_pton accepts literals only, so a
  // host name passed here gives an empty result and is not looked up.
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
  // Without NI_NAMEREQD an address that has no name would come back as its own numeric text and
  // look like a host name.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&Address), Length, Host, sizeof Host, Service,
                    sizeof Service, NI_NAMEREQD) != 0)
    return {};
  return Host;
}

uint16_t TQorTCPClient::LookupPort(const std::string& ServiceName,
                                   const std::string& ProtocolName) {
  // The text "0" and an unusable text both give 0 and cannot be told apart here; ResolvePort keeps
  // them apart.
  return ResolvePort(ServiceName, ProtocolName).value_or(0);
}

int32_t TQorTCPClient::ReceiveFrom(void* Buf, int32_t BufSize, const sockaddr& ToAddr,
                                   TQorAddressLength& Len, int32_t Flags) {
  if (BufSize < 0) {
    platform::SetLastSocketError(EINVAL);
    return CheckResult(-1);
  }
  // The local copy is large enough for any source address, whatever Len claims.
  sockaddr_storage From{};
  std::memcpy(&From, &ToAddr, sizeof ToAddr);
  // A Len larger than the local structure is cut to its size, so the system cannot write past
  // From.
  platform::TAddressLength FromLength =
      std::min<platform::TAddressLength>(Len, static_cast<platform::TAddressLength>(sizeof From));
  auto Result =
      ToResult(platform::ReceiveFrom(ToDescriptor(Handle()), Buf, static_cast<size_t>(BufSize),
                                     Flags, reinterpret_cast<sockaddr*>(&From), &FromLength));
  // Updated before the result is checked, so it may change on a failed receive as well.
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
    platform::SetLastSocketError(EINVAL);
    return CheckResult(-1);
  }
  int32_t Length = BufSize;
  // As in SendBuf, the handler may shorten the datagram, and the clamp keeps its length within the
  // buffer.
  NotifySending(Buf, Length);
  Length = std::clamp(Length, int32_t{0}, BufSize);
  const auto Result = ToResult(platform::SendTo(
      ToDescriptor(Handle()), Buf, static_cast<size_t>(Length), Flags, &ToAddr, sizeof(sockaddr)));
  CheckResult(Result);
  if (Result != -1) FBytesSent += static_cast<uint32_t>(Result);
  return Result;
}

TSocketHandle TQorTCPClient::DuplicateHandle() {
  // Read once, so that the test and the duplication use the same handle even if another thread
  // disconnects in between.
  const TSocketHandle Current = Handle();
  if (Current == InvalidSocketHandle) return InvalidSocketHandle;
  const TNativeSocket Duplicate = platform::DuplicateSocket(ToDescriptor(Current));
  if (Duplicate == platform::NoSocket) ReportSocketError();
  return ToHandle(Duplicate);
}

void TQorTCPClient::CloseDuplicate(TSocketHandle SocketHandle) {
  // The invalid handle is ignored, so the result of a failed DuplicateHandle may be passed on
  // without a test.
  if (SocketHandle != InvalidSocketHandle) platform::CloseDuplicate(ToDescriptor(SocketHandle));
}

bool TQorTCPClient::HasPendingData(TSocketHandle SocketHandle) {
  return platform::HasPendingBytes(ToDescriptor(SocketHandle));
}

void TQorTCPClient::SetActive(bool Value) {
  // A socket that is open but not connected already counts as active, so setting true again does
  // not retry the connect; Connect does.
  if (Value == FActive) return;
  if (Value)
    Activate();
  else
    Deactivate();
}

void TQorTCPClient::SetBlockMode(TSocketBlockMode Value) {
  // bmThreadBlocking is the one enumerator above bmNonBlocking and is dropped here without an
  // error.
  if (Value == FBlockMode || Value > bmNonBlocking) return;
  const int Result = platform::SetNonBlocking(ToDescriptor(Handle()), Value == bmNonBlocking);
  // If an open socket refuses the mode, it is closed. The new mode is remembered either way, and
  // Blocking() answers from it.
  if (CheckResult(Result) == -1 && FActive) Deactivate();
  FBlockMode = Value;
}

void TQorTCPClient::SetLocalHost(const std::string& Value) {
  // Setting the same text keeps a running connection; a different one closes it first. The setters
  // for the port and the remote end follow the same rule.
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
    // Must come before SetIPVersion below, which is ignored while a socket is open.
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
  // A socket's family is fixed when it is opened, so a change made later would no longer match it.
  if (!FActive) FIPVersion = Value;
}

void TQorTCPClient::NotifyReceived(void* Buf, int32_t& DataLen) {
  if (OnReceive) OnReceive(this, Buf, DataLen);
}

void TQorTCPClient::NotifySending(void* Buf, int32_t& DataLen) {
  if (OnSend) OnSend(this, Buf, DataLen);
}

int32_t TQorTCPClient::CheckResult(int32_t Result) {
  // Call it directly after the failing call; any socket call in between could replace the code
  // that is reported.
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

std::string TQorTCPClient::ErrorText(int32_t Code) { return platform::SocketErrorText(Code); }

void TQorTCPClient::ReportSocketError() {
  // Fetched before the handler runs, as the handler's own socket calls may change it.
  const int Code = LastSocketError();
  if (OnError) OnError(this, Code);
}

}  // namespace qor
