// What differs between POSIX sockets and Winsock 2.2, and nothing more: the
// transport (transport/QorSocketAPI_tcpclient.cpp) and the tests' peers are
// written once against these calls. Private to the library and its tests:
// no public header includes it, so no system socket header reaches a host.
//
// Errors are the system's own codes: errno on POSIX, WSAGetLastError() on
// Windows (10000 and above). ETIMEDOUT and ECANCELED from <cerrno> are used
// by the layers above as codes of their own on both systems; SocketErrorText
// names them too.
//
// Waking a receive: on POSIX a shutdown of a socket wakes a receive blocked
// on any duplicate of it. Winsock wakes nothing that way, so on Windows a
// duplicate made here carries an event that WakeDuplicates sets; a receive
// or readiness wait on the duplicate then returns at once, as at the end of
// the stream. Sockets made here are non-blocking on Windows (an event
// registration makes them so anyway); Send and Receive wait as a blocking
// socket would when asked to.
#pragma once

#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qor::platform {

#ifdef _WIN32
using TNativeSocket = SOCKET;
inline constexpr TNativeSocket NoSocket = INVALID_SOCKET;
using TAddressLength = int;
using TIoResult = int;
inline constexpr int ShutBoth = SD_BOTH;
#else
using TNativeSocket = int;
inline constexpr TNativeSocket NoSocket = -1;
using TAddressLength = socklen_t;
using TIoResult = ssize_t;
inline constexpr int ShutBoth = SHUT_RDWR;
#endif

// Starts the socket library once per process (Winsock 2.2; released when
// the process ends). Empty on success, else the reason, which starts with
// "WSAStartup". Thread-safe; POSIX has nothing to start.
const std::string& StartSockets();

int LastSocketError();
void SetLastSocketError(int Code);
// The system's words for a code of LastSocketError, of ETIMEDOUT or of
// ECANCELED, without a trailing period or line break.
std::string SocketErrorText(int Code);
bool IsWouldBlock(int Code);
// A non-blocking connect under way.
bool IsConnectInProgress(int Code);
// A signal ended the call before it did anything: repeat it.
bool IsInterrupted(int Code);

// Port of a service name for the protocol (nullptr: any protocol); false
// when the name is unknown.
bool LookupServicePort(const std::string& Name, const char* Protocol, uint16_t& Port);
// The words for an error code of getaddrinfo or getnameinfo.
std::string AddressLookupErrorText(int Code);

// A TCP stream socket of the family, not inherited by child processes; on
// Windows non-blocking. NoSocket on failure (LastSocketError set).
TNativeSocket OpenStreamSocket(int Family);
int CloseSocket(TNativeSocket Socket);
int ShutdownSocket(TNativeSocket Socket, int How);
// Windows: sockets stay non-blocking whatever is asked (see above).
int SetNonBlocking(TNativeSocket Socket, bool NonBlocking);
// A connect that waits as a blocking socket's does.
int ConnectWaiting(TNativeSocket Socket, const sockaddr* Address, TAddressLength Length);
// Sets TCP_NODELAY.
void SendAtOnce(TNativeSocket Socket);

// Readiness of one socket, poll() style (POLLIN, POLLOUT, POLLPRI in
// Events; Revents as poll() sets them). TimeoutMs < 0 waits without limit.
// 1 ready, 0 time is up, -1 failure (LastSocketError set). A signal ends
// no wait early. On a woken duplicate (Windows), 1 with POLLIN at once.
int WaitSocket(TNativeSocket Socket, short Events, int TimeoutMs, short& Revents);
// After a non-blocking connect: 1 finished (Error holds its outcome, 0 on
// success), 0 still under way after TimeoutMs, -1 failure of the wait.
int WaitConnected(TNativeSocket Socket, int TimeoutMs, int& Error);

// One send; never raises SIGPIPE. With Wait, waits as a blocking socket
// does until the system takes something; without, fails with a would-block
// code when it takes nothing now.
TIoResult Send(TNativeSocket Socket, const void* Data, size_t Size, int Flags, bool Wait);
TIoResult SendTo(TNativeSocket Socket, const void* Data, size_t Size, int Flags,
                 const sockaddr* Address, TAddressLength Length);
// One receive. With Wait, waits as a blocking socket does; on a woken
// duplicate it returns 0, the end of the stream.
TIoResult Receive(TNativeSocket Socket, void* Data, size_t Size, int Flags, bool Wait);
TIoResult ReceiveFrom(TNativeSocket Socket, void* Data, size_t Size, int Flags, sockaddr* Address,
                      TAddressLength* Length);
// Bytes that can be received now without waiting (not the end of the
// stream, not an error).
bool HasPendingBytes(TNativeSocket Socket);

// A second handle of the same connection for a reader thread, which the
// reader closes with CloseDuplicate: the owner may close its own handle at
// any time, and a number the system hands out again then never reaches the
// reader. NoSocket on failure (LastSocketError set).
TNativeSocket DuplicateSocket(TNativeSocket Socket);
void CloseDuplicate(TNativeSocket Duplicate);
// Ends the waits of receives on the duplicates of Socket, before the owner
// shuts the connection down (POSIX: the shutdown itself does it).
void WakeDuplicates(TNativeSocket Socket);

}  // namespace qor::platform
