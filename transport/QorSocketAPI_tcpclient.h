// TQorTCPClient: a small blocking TCP client over BSD sockets (IPv4 and IPv6): POSIX sockets,
// or Winsock 2.2 on Windows, which is started once per process on first use.
//
// It owns one stream socket, resolves a remote host and port, connects, and offers byte-level
// send, receive, peek and readiness tests. Every failing socket call is reported through
// OnError (with the system's code: errno, or WSAGetLastError() on Windows) and shows in the
// result; nothing is thrown. Bytes go out and come in as they are, on Windows too: no code page
// conversion touches them.
//
// Threads: one thread connects, disconnects and sends while another blocks in a receive.
// Active, Connected, Handle and the byte counters are atomic for that reason; everything else
// (properties, callbacks) belongs to the owning thread. A reader thread should receive on its
// own duplicate of the socket (DuplicateHandle / ReceiveBufOn / CloseDuplicate): handle numbers
// are reused as soon as they are closed, and a Disconnect still wakes a receive blocked on the
// duplicate.
#pragma once

// The system's socket header is not included: a host that includes this header keeps its own
// choice of <windows.h> and its macros. Only the address types appear here, by name.
#ifdef _WIN32
struct sockaddr;
struct sockaddr_storage;
#else
#include <sys/socket.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>

namespace qor {

// Address family rule. svIPvBoth connects over IPv4; only LookupHostAddr treats it as
// "any family".
enum TSocketIPVersion : uint8_t { svIPv4, svIPv6, svIPvBoth };

enum TServerSocketBlockMode : uint8_t { bmBlocking, bmNonBlocking, bmThreadBlocking };

// The client accepts only the subrange bmBlocking..bmNonBlocking; SetBlockMode ignores
// bmThreadBlocking.
using TSocketBlockMode = TServerSocketBlockMode;

// Socket handle as the component exposes it: a descriptor (a SOCKET on Windows) widened to 64
// bits, all ones when there is no socket.
using TSocketHandle = uint64_t;
inline constexpr TSocketHandle InvalidSocketHandle = ~TSocketHandle{0};

// Length of a socket address as the system's calls take it (socklen_t; int on Windows).
#ifdef _WIN32
using TQorAddressLength = int;
#else
using TQorAddressLength = socklen_t;
#endif

// Carries a message text ("WSAStartup" when Winsock could not be started). The transport never
// raises it across its API: a failed start-up shows as a failed connect whose LastErrorText
// starts with "WSAStartup". Declared for code that reports transport problems as exceptions
// internally.
class EQorSocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TQorTCPClient;

// SocketError is the system's code of the failing call (errno; WSAGetLastError() on Windows).
using TQorSocketErrorEvent = std::function<void(TQorTCPClient* Sender, int32_t SocketError)>;
// The handler may change DataLen; the changed value (kept within 0..the original length) is used.
using TQorSocketDataEvent = std::function<void(TQorTCPClient* Sender, void* Buf, int32_t& DataLen)>;

class TQorTCPClient {
 public:
  using TNotifyEvent = std::function<void(TQorTCPClient* Sender)>;

  // Bytes per piece that SendStream hands to the socket.
  static constexpr int32_t SendStreamChunkSize = 1460;

  TQorTCPClient() = default;
  virtual ~TQorTCPClient();
  TQorTCPClient(const TQorTCPClient&) = delete;
  TQorTCPClient& operator=(const TQorTCPClient&) = delete;

  // Creates the socket if needed and connects it to RemoteHost:RemotePort. True when connected
  // and no exceptional condition is pending on the socket.
  bool Connect();
  // As Connect, but bounded: gives up after TimeoutMs (negative: the system's
  // own bound) or as soon as Interrupt is called from another thread. Sets
  // TCP_NODELAY on the connected socket. No callbacks but OnCreateHandle and
  // OnConnect; a failure leaves its reason in LastErrorText.
  bool ConnectWithin(int32_t TimeoutMs);
  // Shuts the connection down (waking blocked receives) and closes the socket.
  void Disconnect();
  // Thread-safe: shuts the connection down and wakes receives blocked on
  // duplicates, but keeps the socket; Disconnect still closes it.
  void ShutDown();

  // Thread-safe: makes a ConnectWithin or SendAll running on another thread
  // give up within a few milliseconds. Stays set until ClearInterrupt.
  void Interrupt() { FInterrupted = true; }
  void ClearInterrupt() { FInterrupted = false; }
  // Sends every byte, bounded by TimeoutMs in all. No callbacks. Returns 0,
  // or the system's code of the failure: ETIMEDOUT (from <cerrno>, on
  // Windows too) when the peer took nothing for that long, ECANCELED after
  // Interrupt.
  int32_t SendAll(const void* Data, size_t Size, int32_t TimeoutMs);
  // One receive on the handle without callbacks (safe from a reader thread
  // while the owner changes callbacks); counts BytesReceived. -1 with Error
  // set to the system's code on failure. 0 at the end of the stream, and
  // once Disconnect or ShutDown ran.
  int32_t ReceiveQuiet(TSocketHandle SocketHandle, void* Buf, int32_t BufSize, int32_t& Error);
  // Waits up to TimeoutMs until the handle is readable (data, end of stream
  // or error): 1 readable, 0 time is up, -1 failure.
  static int32_t WaitReadable(TSocketHandle SocketHandle, int32_t TimeoutMs);
  // The system's words for an error code of this transport (OnError's,
  // SendAll's, ReceiveQuiet's), without a trailing period.
  static std::string ErrorText(int32_t Code);
  // The system's reason of the last ConnectWithin failure, in the system's
  // words, e.g. "Connection refused" or "name not resolved: ...".
  const std::string& LastErrorText() const { return FLastErrorText; }

  // One send of BufSize bytes (after OnSend may have shortened it); never raises SIGPIPE.
  // Returns the send result (-1 on failure, reported through OnError).
  int32_t SendBuf(void* Buf, int32_t BufSize, int32_t Flags);
  // One receive on the current socket; same as ReceiveBufOn(Handle(), ...).
  int32_t ReceiveBuf(void* Buf, int32_t BufSize, int32_t Flags);
  // One receive on the given handle (normally a duplicate from DuplicateHandle), with the
  // component's error reporting, OnReceive and BytesReceived counting.
  int32_t ReceiveBufOn(TSocketHandle SocketHandle, void* Buf, int32_t BufSize, int32_t Flags);
  // Non-consuming receive; no OnReceive, no counting.
  int32_t PeekBuf(void* Buf, int32_t BufSize);

  // Send a whole stream / memory block in pieces of SendStreamChunkSize bytes. Stops at the end
  // of the data or at the first failing piece (already reported through OnError). Returns 0.
  int32_t SendStream(std::istream& Stream);
  int32_t SendStream(const void* Data, size_t Size);

  // Readiness wait on the socket. Each non-null flag is asked for and afterwards holds the
  // answer. TimeOut in milliseconds; negative waits without limit. False without a socket (the
  // flags are then untouched), on failure, or when nothing asked for is ready.
  bool Select(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, int32_t TimeOut);
  // True when data can be received now without blocking (within TimeOut ms).
  bool WaitForData(int32_t TimeOut);

  // Fills Addr (whose ss_family is already set to AF_INET or AF_INET6) with the first address
  // of Host and the port of Port. Leaves it unchanged when the lookup fails.
  void GetSocketAddr(const std::string& Host, const std::string& Port, sockaddr_storage& Addr);
  // Textual address of a host name ("0.0.0.0" or "0:0:0:0:0:0:0:0" when unknown).
  std::string LookupHostAddr(const std::string& HostName);
  // Host name of a literal address, or empty.
  std::string LookupHostName(const std::string& IpAddr);
  // Port of a service name or decimal number (0..65535) for the protocol ("tcp"; empty means any
  // protocol); 0 for empty, unknown or out-of-range text.
  uint16_t LookupPort(const std::string& ServiceName, const std::string& ProtocolName);

  // Receive-from into Buf; the source address is written into a local copy of ToAddr only (the
  // caller gets no address back); Len is updated.
  int32_t ReceiveFrom(void* Buf, int32_t BufSize, const sockaddr& ToAddr, TQorAddressLength& Len,
                      int32_t Flags);
  // Send-to with the 16-byte address ToAddr; counted and reported like SendBuf.
  int32_t SendTo(void* Buf, int32_t BufSize, const sockaddr& ToAddr, int32_t Flags);

  // A duplicate of the current socket (dup(); WSADuplicateSocket on Windows), or
  // InvalidSocketHandle when there is none or duplicating fails (reported through OnError). The
  // caller owns it and closes it with CloseDuplicate.
  TSocketHandle DuplicateHandle();
  static void CloseDuplicate(TSocketHandle SocketHandle);
  // True when at least one byte can be received on the handle right now (the end of the
  // stream and errors do not count). Reports nothing.
  static bool HasPendingData(TSocketHandle SocketHandle);

  // Properties.
  bool Active() const { return FActive.load(); }
  void SetActive(bool Value);
  TSocketBlockMode BlockMode() const { return FBlockMode; }
  void SetBlockMode(TSocketBlockMode Value);
  uint32_t BytesReceived() const { return FBytesReceived.load(); }
  uint32_t BytesSent() const { return FBytesSent.load(); }
  TSocketHandle Handle() const { return FSocket.load(); }
  const std::string& LocalHost() const { return FLocalHost; }
  void SetLocalHost(const std::string& Value);
  const std::string& LocalPort() const { return FLocalPort; }
  void SetLocalPort(const std::string& Value);
  const std::string& RemoteHost() const { return FRemoteHost; }
  // Also derives IPVersion from the text: any ":" gives svIPv6; a dotted text that starts and
  // ends with a digit gives svIPv4; a host name leaves it unchanged.
  void SetRemoteHost(const std::string& Value);
  const std::string& RemotePort() const { return FRemotePort; }
  void SetRemotePort(const std::string& Value);
  bool Connected() const { return FConnected.load(); }
  TSocketIPVersion IPVersion() const { return FIPVersion; }
  // Takes effect only while there is no socket.
  void SetIPVersion(TSocketIPVersion Value);

  // Callbacks; an empty function is not called.
  TNotifyEvent OnCreateHandle;
  TNotifyEvent OnDestroyHandle;
  TQorSocketErrorEvent OnError;
  TQorSocketDataEvent OnReceive;
  TQorSocketDataEvent OnSend;
  TNotifyEvent OnConnect;
  TNotifyEvent OnDisconnect;

 protected:
  // Open and connect as far as possible / shut down and close.
  void Activate();
  void Deactivate();

  virtual void NotifyReceived(void* Buf, int32_t& DataLen);
  virtual void NotifySending(void* Buf, int32_t& DataLen);
  // Returns Result; when it is -1, reports the system's code through ReportSocketError first.
  virtual int32_t CheckResult(int32_t Result);
  virtual void NotifyConnected();
  virtual void NotifyDisconnected();
  virtual void NotifyHandleCreated();
  virtual void NotifyHandleDestroyed();
  virtual void ReportSocketError();

 private:
  int32_t SendPiece(void* Buf, int32_t BufSize);
  // Whether sends and receives wait as BlockMode asks.
  bool Blocking() const { return FBlockMode == bmBlocking; }

  std::atomic<bool> FActive{false};
  TSocketBlockMode FBlockMode = bmBlocking;
  std::atomic<uint32_t> FBytesReceived{0};
  std::atomic<uint32_t> FBytesSent{0};
  std::atomic<TSocketHandle> FSocket{InvalidSocketHandle};
  std::string FLocalHost;
  std::string FLocalPort;
  std::string FRemoteHost;
  std::string FRemotePort;
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FInterrupted{false};
  std::string FLastErrorText;
  TSocketIPVersion FIPVersion = svIPv4;
};

}  // namespace qor
