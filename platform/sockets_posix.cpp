/*
 * Carries the portable socket calls over to POSIX almost one to one and keeps no table of sockets.
 * The socket calls report failure as -1 and leave the cause in errno, so LastSocketError must be
 * asked before another call overwrites it. Sends, receives and polls run through
 * RepeatOnInterrupt; connect does not, as an interrupted connect carries on by itself.
 */
#include <fcntl.h>

#include <cstring>
#include <vector>

#include "platform/sockets.h"

namespace qor::platform {

namespace {

// A signal landing in a call is not a failure: repeat it.
template <typename Call>
auto RepeatOnInterrupt(Call SocketCall) {
  decltype(SocketCall()) Result;
  do {
    Result = SocketCall();
  } while (Result == -1 && errno == EINTR);
  return Result;
}

}  // namespace

const std::string& StartSockets() {
  static const std::string Nothing;
  return Nothing;
}

int LastSocketError() { return errno; }
void SetLastSocketError(int Code) { errno = Code; }
std::string SocketErrorText(int Code) { return std::strerror(Code); }
bool IsWouldBlock(int Code) { return Code == EAGAIN || Code == EWOULDBLOCK; }
// An interrupted connect goes on in the background, so EINTR here means wait for the outcome, not
// connect again.
bool IsConnectInProgress(int Code) { return Code == EINPROGRESS || Code == EINTR; }
bool IsInterrupted(int Code) { return Code == EINTR; }

bool LookupServicePort(const std::string& Name, const char* Protocol, uint16_t& Port) {
  servent Entry{};
  servent* Found = nullptr;
  // Entry's strings are written into Scratch, so both must outlive the use of Found. An unknown
  // name can come back as 0 with Found null, hence the two tests.
  std::vector<char> Scratch(4096);
  if (getservbyname_r(Name.c_str(), Protocol, &Entry, Scratch.data(), Scratch.size(), &Found) !=
          0 ||
      Found == nullptr)
    return false;
  // s_port is in network byte order: port 80 reads as 0x5000 on a little-endian machine, and ntohs
  // makes it 80 again.
  Port = ntohs(static_cast<uint16_t>(Found->s_port));
  return true;
}

std::string AddressLookupErrorText(int Code) { return ::gai_strerror(Code); }

TNativeSocket OpenStreamSocket(int Family) {
  return ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int CloseSocket(TNativeSocket Socket) { return ::close(Socket); }

int ShutdownSocket(TNativeSocket Socket, int How) { return ::shutdown(Socket, How); }

int SetNonBlocking(TNativeSocket Socket, bool NonBlocking) {
  const int Flags = ::fcntl(Socket, F_GETFL);
  if (Flags == -1) return -1;
  return ::fcntl(Socket, F_SETFL, NonBlocking ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK));
}

int ConnectWaiting(TNativeSocket Socket, const sockaddr* Address, TAddressLength Length) {
  return ::connect(Socket, Address, Length);
}

void SendAtOnce(TNativeSocket Socket) {
  const int NoDelay = 1;
  ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof NoDelay);
}

int WaitSocket(TNativeSocket Socket, short Events, int TimeoutMs, short& Revents) {
  pollfd Entry{Socket, Events, 0};
  const int Result = RepeatOnInterrupt([&] { return ::poll(&Entry, 1, TimeoutMs); });
  // POLLERR, POLLHUP and POLLNVAL can appear here without having been asked for, so a result of 1
  // does not prove that one of Events came true.
  Revents = Result > 0 ? Entry.revents : 0;
  return Result < 0 ? -1 : Result > 0 ? 1 : 0;
}

int WaitConnected(TNativeSocket Socket, int TimeoutMs, int& Error) {
  short Revents = 0;
  // A socket turns writable when its connect ends, well or badly; SO_ERROR then tells which. Error
  // is left untouched when 0 or -1 is returned.
  const int Ready = WaitSocket(Socket, POLLOUT, TimeoutMs, Revents);
  if (Ready <= 0) return Ready;
  socklen_t Length = sizeof Error;
  if (::getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Length) != 0) Error = errno;
  return 1;
}

TIoResult Send(TNativeSocket Socket, const void* Data, size_t Size, int Flags, bool Wait) {
  // MSG_DONTWAIT affects this one call, so the descriptor's own mode stays as it is.
  const int AllFlags = Flags | MSG_NOSIGNAL | (Wait ? 0 : MSG_DONTWAIT);
  return RepeatOnInterrupt([&] { return ::send(Socket, Data, Size, AllFlags); });
}

TIoResult SendTo(TNativeSocket Socket, const void* Data, size_t Size, int Flags,
                 const sockaddr* Address, TAddressLength Length) {
  return RepeatOnInterrupt(
      [&] { return ::sendto(Socket, Data, Size, Flags | MSG_NOSIGNAL, Address, Length); });
}

TIoResult Receive(TNativeSocket Socket, void* Data, size_t Size, int Flags, bool Wait) {
  const int AllFlags = Flags | (Wait ? 0 : MSG_DONTWAIT);
  return RepeatOnInterrupt([&] { return ::recv(Socket, Data, Size, AllFlags); });
}

TIoResult ReceiveFrom(TNativeSocket Socket, void* Data, size_t Size, int Flags, sockaddr* Address,
                      TAddressLength* Length) {
  return RepeatOnInterrupt([&] { return ::recvfrom(Socket, Data, Size, Flags, Address, Length); });
}

bool HasPendingBytes(TNativeSocket Socket) {
  char Probe;
  // MSG_PEEK leaves the byte queued for the next Receive.
  return Receive(Socket, &Probe, 1, MSG_PEEK, false) > 0;
}

// Both descriptors share one open file description, so O_NONBLOCK set through either applies to
// both.
TNativeSocket DuplicateSocket(TNativeSocket Socket) { return ::fcntl(Socket, F_DUPFD_CLOEXEC, 0); }

void CloseDuplicate(TNativeSocket Duplicate) { ::close(Duplicate); }

void WakeDuplicates(TNativeSocket) {}

}  // namespace qor::platform
