/*
 * Rebuilds blocking behaviour on top of non-blocking Winsock sockets: Send, Receive and
 * ConnectWaiting try the call first and wait only when it would block. A duplicate also has an
 * entry in Duplicates, from DuplicateSocket until CloseDuplicate, and its read waits use the two
 * events of that entry instead of WSAPoll. The owner calls WakeDuplicates before it shuts its
 * socket down, so that a reader sees the end of the stream. OpenStreamSocket and LookupServicePort
 * start Winsock themselves; the other calls need it running already.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/sockets.h"

namespace qor::platform {

namespace {

// The library is released when the process ends, after every static object
// that might still use a socket was destroyed before it (it was made later).
struct TSocketLibrary {
  std::string Failure;
  bool Started = false;
  TSocketLibrary() {
    WSADATA Data{};
    // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before it
    // has succeeded.
    const int Result = ::WSAStartup(MAKEWORD(2, 2), &Data);
    if (Result != 0) {
      // SocketErrorText must not call StartSockets: this constructor runs inside the
      // initialisation of its static object, which must not be re-entered.
      Failure = "WSAStartup: " + SocketErrorText(Result);
      return;
    }
    // Set before the version check, because a startup that succeeded with another version still
    // has to be paired with WSACleanup.
    Started = true;
    if (LOBYTE(Data.wVersion) != 2 || HIBYTE(Data.wVersion) != 2)
      Failure = "WSAStartup: Winsock 2.2 is not available";
  }
  // A failing WSACleanup at the end of the process has no one left to tell.
  ~TSocketLibrary() {
    if (Started) ::WSACleanup();
  }
};

// A duplicate's events: Ready follows the socket (data, end of stream), Wake
// is set by WakeDuplicates and stays set until the duplicate is closed.
struct TDuplicate {
  // The handle the duplicate was made from, used only for comparison in WakeDuplicates.
  SOCKET Original = INVALID_SOCKET;
  WSAEVENT Ready = WSA_INVALID_EVENT;
  WSAEVENT Wake = WSA_INVALID_EVENT;
};

// Guards Duplicates. FindDuplicate hands out a copy so that no wait happens under the lock, which
// would keep WakeDuplicates out. The events in such a copy live only until CloseDuplicate, so a
// reader closes its duplicate after its own calls have returned.
std::mutex DuplicatesMutex;
std::unordered_map<SOCKET, TDuplicate> Duplicates;

bool FindDuplicate(SOCKET Socket, TDuplicate& Found) {
  std::lock_guard<std::mutex> Guard(DuplicatesMutex);
  const auto It = Duplicates.find(Socket);
  if (It == Duplicates.end()) return false;
  Found = It->second;
  return true;
}

// A timeout of 0 only looks. WSACreateEvent makes manual-reset events, so looking does not clear
// them and one wake ends later waits too.
bool IsSet(WSAEVENT Event) { return ::WaitForSingleObject(Event, 0) == WAIT_OBJECT_0; }

u_long PendingBytes(SOCKET Socket) {
  u_long Count = 0;
  return ::ioctlsocket(Socket, FIONREAD, &Count) == 0 ? Count : 0;
}

// Until the socket's data or end, or the wake: 1, or 0 when the time is up.
// The Ready event is reset before the socket is looked at again, so that
// data arriving after the look sets it anew.
int WaitDuplicate(SOCKET Socket, const TDuplicate& Dup, int TimeoutMs) {
  WSANETWORKEVENTS Events{};
  ::WSAEnumNetworkEvents(Socket, Dup.Ready, &Events);
  // Enumerating has cleared any recorded FD_READ, and Winsock records it again only after a
  // receive. Bytes that were already queued must therefore be found by their count, or the wait
  // below could miss them.
  if (IsSet(Dup.Wake) || PendingBytes(Socket) > 0 || (Events.lNetworkEvents & FD_CLOSE) != 0)
    return 1;
  WSAEVENT Both[2] = {Dup.Ready, Dup.Wake};
  const DWORD Result = ::WSAWaitForMultipleEvents(
      2, Both, FALSE, TimeoutMs < 0 ? WSA_INFINITE : static_cast<DWORD>(TimeoutMs), FALSE);
  // A failed wait counts as ready as well, which sends the caller on to a receive that shows the
  // socket's real state.
  return Result == WSA_WAIT_TIMEOUT ? 0 : 1;
}

std::string FromWide(const wchar_t* Text, int Length) {
  const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text, Length, nullptr, 0, nullptr, nullptr);
  // Size is 0 when the conversion fails, which gives an empty string.
  std::string Result(static_cast<size_t>(std::max(Size, 0)), '\0');
  if (Size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, Text, Length, Result.data(), Size, nullptr, nullptr);
  return Result;
}

}  // namespace

const std::string& StartSockets() {
  // A failure is kept: later calls return the same text without another attempt.
  static const TSocketLibrary Library;
  return Library.Failure;
}

int LastSocketError() { return ::WSAGetLastError(); }
void SetLastSocketError(int Code) { ::WSASetLastError(Code); }

std::string SocketErrorText(int Code) {
  // The C library's codes that the layers above use as their own.
  if (Code == ETIMEDOUT) Code = WSAETIMEDOUT;
  if (Code == ECANCELED) Code = WSAECANCELLED;
  // What is left below 10000 is taken for an errno value. ETIMEDOUT, for instance, has already
  // become 10060 and gets the system's text instead.
  if (Code > 0 && Code < WSABASEERR) return std::strerror(Code);
  wchar_t* Text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in Text, hence the cast
  // and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments
  // are passed.
  const DWORD Length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::string Result =
      Length > 0 ? FromWide(Text, static_cast<int>(Length)) : "error " + std::to_string(Code);
  if (Text != nullptr) ::LocalFree(Text);
  while (!Result.empty() && (Result.back() == '\n' || Result.back() == '\r' ||
                             Result.back() == ' ' || Result.back() == '.'))
    Result.pop_back();
  return Result;
}

bool IsWouldBlock(int Code) { return Code == WSAEWOULDBLOCK; }
// Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, where POSIX has EINPROGRESS.
bool IsConnectInProgress(int Code) { return Code == WSAEWOULDBLOCK || Code == WSAEINPROGRESS; }
bool IsInterrupted(int) { return false; }

// getservbyname keeps its answer per thread on Windows.
bool LookupServicePort(const std::string& Name, const char* Protocol, uint16_t& Port) {
  if (!StartSockets().empty()) return false;
  const servent* Found = ::getservbyname(Name.c_str(), Protocol);
  if (Found == nullptr) return false;
  Port = ntohs(static_cast<uint16_t>(Found->s_port));
  return true;
}

// The getaddrinfo codes are Winsock codes here.
std::string AddressLookupErrorText(int Code) { return SocketErrorText(Code); }

TNativeSocket OpenStreamSocket(int Family) {
  // Gives LastSocketError a code to report; the detailed reason remains available from
  // StartSockets.
  if (!StartSockets().empty()) {
    ::WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  SOCKET Socket = ::WSASocketW(Family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // Systems before Windows 7 SP1 do not know the flag.
  if (Socket == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL)
    Socket = ::WSASocketW(Family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (Socket != INVALID_SOCKET) SetNonBlocking(Socket, true);
  return Socket;
}

int CloseSocket(TNativeSocket Socket) { return ::closesocket(Socket) == 0 ? 0 : -1; }

int ShutdownSocket(TNativeSocket Socket, int How) { return ::shutdown(Socket, How) == 0 ? 0 : -1; }

// Always non-blocking: Send and Receive wait when the caller asks them to.
int SetNonBlocking(TNativeSocket Socket, bool) {
  u_long On = 1;
  return ::ioctlsocket(Socket, FIONBIO, &On) == 0 ? 0 : -1;
}

int ConnectWaiting(TNativeSocket Socket, const sockaddr* Address, TAddressLength Length) {
  if (::connect(Socket, Address, Length) == 0) return 0;
  if (!IsConnectInProgress(::WSAGetLastError())) return -1;
  int Error = 0;
  // Waits without limit. The outcome is then stored as the last error, so that a late refusal
  // looks to the caller like a connect that failed at once.
  if (WaitConnected(Socket, -1, Error) < 0) return -1;
  if (Error == 0) return 0;
  ::WSASetLastError(Error);
  return -1;
}

void SendAtOnce(TNativeSocket Socket) {
  const BOOL NoDelay = TRUE;
  ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&NoDelay),
               sizeof NoDelay);
}

int WaitSocket(TNativeSocket Socket, short Events, int TimeoutMs, short& Revents) {
  Revents = 0;
  TDuplicate Dup;
  // Only a pure read wait can use the duplicate's events, which are registered for data and close.
  // A wait that includes POLLOUT goes to WSAPoll even on a duplicate, and the Wake event plays no
  // part in it.
  if ((Events & POLLIN) != 0 && (Events & ~(POLLIN | POLLRDNORM)) == 0 &&
      FindDuplicate(Socket, Dup)) {
    const int Result = WaitDuplicate(Socket, Dup, TimeoutMs);
    if (Result > 0) Revents = POLLIN;
    return Result;
  }
  // WSAPoll knows only the normal-data flags, and POLLPRI not at all.
  short Asked = 0;
  if ((Events & POLLIN) != 0) Asked |= POLLRDNORM;
  if ((Events & POLLOUT) != 0) Asked |= POLLWRNORM;
  // Reached when neither reading nor writing was asked for, as with POLLPRI alone. The socket is
  // then watched for normal data, so the answer may be POLLIN.
  if (Asked == 0) Asked = POLLRDNORM;
  WSAPOLLFD Entry{Socket, Asked, 0};
  const int Result = ::WSAPoll(&Entry, 1, TimeoutMs < 0 ? -1 : TimeoutMs);
  if (Result < 0) return -1;
  if (Result == 0) return 0;
  // A hang-up also counts as readable: a caller that tests only POLLIN goes on to receive and
  // meets the end of the stream there.
  if ((Entry.revents & (POLLRDNORM | POLLHUP)) != 0) Revents |= POLLIN;
  if ((Entry.revents & POLLWRNORM) != 0) Revents |= POLLOUT;
  if ((Entry.revents & POLLERR) != 0) Revents |= POLLERR;
  if ((Entry.revents & POLLHUP) != 0) Revents |= POLLHUP;
  if ((Entry.revents & POLLNVAL) != 0) Revents |= POLLNVAL;
  return 1;
}

// select() rather than WSAPoll: older systems' WSAPoll never reports a
// refused connect. A failed connect shows in the exception set.
int WaitConnected(TNativeSocket Socket, int TimeoutMs, int& Error) {
  // Winsock's fd_set is a list of handles, not a bit per number, so a large handle value fits.
  fd_set Writable;
  fd_set Failed;
  FD_ZERO(&Writable);
  FD_ZERO(&Failed);
  FD_SET(Socket, &Writable);
  FD_SET(Socket, &Failed);
  // 2500 ms becomes 2 s and 500000 microseconds. A negative TimeoutMs passes a null pointer
  // instead, which waits without limit.
  timeval Limit{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
  const int Result = ::select(0, nullptr, &Writable, &Failed, TimeoutMs < 0 ? nullptr : &Limit);
  if (Result == SOCKET_ERROR) return -1;
  if (Result == 0) return 0;
  Error = 0;
  int Length = sizeof Error;
  if (::getsockopt(Socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error), &Length) != 0)
    Error = ::WSAGetLastError();
  // A connect that failed without leaving a code must not read as success, so it is reported as
  // refused.
  if (Error == 0 && FD_ISSET(Socket, &Failed)) Error = WSAECONNREFUSED;
  return 1;
}

TIoResult Send(TNativeSocket Socket, const void* Data, size_t Size, int Flags, bool Wait) {
  // Winsock takes an int length. A 3 GiB buffer is offered as 2147483647 bytes, and the caller
  // sends the rest according to the returned count.
  const int Length = static_cast<int>(std::min<size_t>(Size, INT32_MAX));
  for (;;) {
    const int Result = ::send(Socket, static_cast<const char*>(Data), Length, Flags);
    if (Result != SOCKET_ERROR) return Result;
    if (!Wait || ::WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    short Revents = 0;
    // Room may be gone again by the next send, hence the loop. A broken connection also ends this
    // wait, and the send then reports its error.
    if (WaitSocket(Socket, POLLOUT, -1, Revents) < 0) return -1;
  }
}

TIoResult SendTo(TNativeSocket Socket, const void* Data, size_t Size, int Flags,
                 const sockaddr* Address, TAddressLength Length) {
  const int Count = static_cast<int>(std::min<size_t>(Size, INT32_MAX));
  // A single attempt: on a non-blocking socket a would-block comes back as -1.
  const int Result =
      ::sendto(Socket, static_cast<const char*>(Data), Count, Flags, Address, Length);
  return Result == SOCKET_ERROR ? -1 : Result;
}

TIoResult Receive(TNativeSocket Socket, void* Data, size_t Size, int Flags, bool Wait) {
  const int Length = static_cast<int>(std::min<size_t>(Size, INT32_MAX));
  TDuplicate Dup;
  const bool IsDuplicate = FindDuplicate(Socket, Dup);
  for (;;) {
    if (IsDuplicate) {
      // Checked before reading, so a woken duplicate reports the end even if bytes are still
      // queued.
      if (IsSet(Dup.Wake)) return 0;
      // Resets Ready before recv. Done after it, the reset could wipe out the signal of data that
      // arrived in between, and the wait below would sleep on.
      WSANETWORKEVENTS Events{};
      ::WSAEnumNetworkEvents(Socket, Dup.Ready, &Events);
    }
    const int Result = ::recv(Socket, static_cast<char*>(Data), Length, Flags);
    if (Result != SOCKET_ERROR) return Result;
    // Wake is set before the original is shut down, so a receive that lost the
    // race to the shutdown still ends as the end of the stream, not an error.
    if (IsDuplicate && IsSet(Dup.Wake)) return 0;
    if (!Wait || ::WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    if (IsDuplicate) {
      // Either event only sends the loop round again; the checks at its top and the next recv
      // decide what happened.
      WSAEVENT Both[2] = {Dup.Ready, Dup.Wake};
      ::WSAWaitForMultipleEvents(2, Both, FALSE, WSA_INFINITE, FALSE);
    } else {
      short Revents = 0;
      if (WaitSocket(Socket, POLLIN, -1, Revents) < 0) return -1;
    }
  }
}

TIoResult ReceiveFrom(TNativeSocket Socket, void* Data, size_t Size, int Flags, sockaddr* Address,
                      TAddressLength* Length) {
  const int Count = static_cast<int>(std::min<size_t>(Size, INT32_MAX));
  // A datagram larger than the buffer fails with WSAEMSGSIZE, so it arrives as -1.
  const int Result = ::recvfrom(Socket, static_cast<char*>(Data), Count, Flags, Address, Length);
  return Result == SOCKET_ERROR ? -1 : Result;
}

bool HasPendingBytes(TNativeSocket Socket) { return PendingBytes(Socket) > 0; }

TNativeSocket DuplicateSocket(TNativeSocket Socket) {
  WSAPROTOCOL_INFOW Info{};
  // Naming the current process yields a description from which WSASocketW opens a second handle to
  // the same connection.
  if (::WSADuplicateSocketW(Socket, ::GetCurrentProcessId(), &Info) != 0) return INVALID_SOCKET;
  SOCKET Copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &Info, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (Copy == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL)
    Copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &Info, 0,
                        WSA_FLAG_OVERLAPPED);
  if (Copy == INVALID_SOCKET) return INVALID_SOCKET;
  TDuplicate Dup{Socket, ::WSACreateEvent(), ::WSACreateEvent()};
  // Registering the event also makes the copy non-blocking. If either event could not be created,
  // the registration is skipped.
  if (Dup.Ready == WSA_INVALID_EVENT || Dup.Wake == WSA_INVALID_EVENT ||
      ::WSAEventSelect(Copy, Dup.Ready, FD_READ | FD_CLOSE) != 0) {
    // Saved first, since the clean-up calls may overwrite the last error.
    const int Error = ::WSAGetLastError();
    if (Dup.Ready != WSA_INVALID_EVENT) ::WSACloseEvent(Dup.Ready);
    if (Dup.Wake != WSA_INVALID_EVENT) ::WSACloseEvent(Dup.Wake);
    ::closesocket(Copy);
    ::WSASetLastError(Error);
    return INVALID_SOCKET;
  }
  std::lock_guard<std::mutex> Guard(DuplicatesMutex);
  Duplicates[Copy] = Dup;
  return Copy;
}

void CloseDuplicate(TNativeSocket Duplicate) {
  TDuplicate Dup;
  {
    // The entry goes before the handle is closed. Once closed, its number may be given to a new
    // duplicate, whose fresh entry would then be the one erased.
    std::lock_guard<std::mutex> Guard(DuplicatesMutex);
    const auto It = Duplicates.find(Duplicate);
    if (It != Duplicates.end()) {
      Dup = It->second;
      Duplicates.erase(It);
    }
  }
  ::closesocket(Duplicate);
  // A handle without an entry leaves both events invalid, and only the socket is closed.
  if (Dup.Ready != WSA_INVALID_EVENT) ::WSACloseEvent(Dup.Ready);
  if (Dup.Wake != WSA_INVALID_EVENT) ::WSACloseEvent(Dup.Wake);
}

void WakeDuplicates(TNativeSocket Socket) {
  // CloseDuplicate removes an entry under this lock before it closes the events, so the Wake of an
  // entry found here is still open.
  std::lock_guard<std::mutex> Guard(DuplicatesMutex);
  for (const auto& [Handle, Dup] : Duplicates)
    if (Dup.Original == Socket) ::WSASetEvent(Dup.Wake);
}

}  // namespace qor::platform
