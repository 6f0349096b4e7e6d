/*
 * Tests a TCP client class against real loopback sockets, with no mock in between: the test
 * process plays both the client and its peer. TestListener reserves a port the system picks,
 * TestConnection joins a client to such a listener and accepts the other end, and TestEvents
 * records what the client's callbacks report. Most tests then drive the client, read or write the
 * peer's socket directly, and compare results, byte counters and recorded events. Because connect
 * and accept run on one thread, a client has to connect before its peer is accepted, and recorders
 * have to outlive the clients that call them.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "transport/QorSocketAPI_tcpclient.h"

namespace qor {
namespace {

using platform::TNativeSocket;

// The system's codes for what the tests provoke.
#ifdef _WIN32
constexpr int32_t Refused = WSAECONNREFUSED;
constexpr int32_t SentAfterShutdown = WSAESHUTDOWN;
constexpr int32_t WouldBlock = WSAEWOULDBLOCK;
constexpr int32_t NotASocket = WSAENOTSOCK;
constexpr int ShutSending = SD_SEND;
#else
constexpr int32_t Refused = ECONNREFUSED;
constexpr int32_t SentAfterShutdown = EPIPE;
constexpr int32_t WouldBlock = EAGAIN;
// On POSIX a call on a descriptor number that is not open fails with EBADF, where Winsock answers
// WSAENOTSOCK.
constexpr int32_t NotASocket = EBADF;
constexpr int ShutSending = SHUT_WR;
#endif

// System calls in the tests take the platform's socket type, while the client hands out its own
// handle type, so the handle is cast here before each such call.
TNativeSocket Native(TSocketHandle Handle) { return static_cast<TNativeSocket>(Handle); }

// True while the handle names an open socket.
bool IsOpenSocket(TSocketHandle Handle) {
  // The option value itself is not used. Every open socket can answer SO_TYPE, so success of the
  // call is the answer. The char pointer is what Winsock's signature asks for and it converts to
  // the void pointer of POSIX.
  int Type = 0;
  platform::TAddressLength Length = sizeof Type;
  return ::getsockopt(Native(Handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&Type),
                      &Length) == 0;
}

// Owns one socket of the test's side of a connection.
class TestFd {
 public:
  TestFd() = default;
  // Takes ownership: the descriptor is closed when this object dies unless Release is called
  // first.
  explicit TestFd(TNativeSocket Descriptor) : FDescriptor(Descriptor) {}
  // Emptying the source leaves one owner, so the descriptor is closed once. Declaring the moves
  // also removes the implicit copies, which would close it twice.
  TestFd(TestFd&& Other) noexcept : FDescriptor(Other.Release()) {}
  TestFd& operator=(TestFd&& Other) noexcept {
    // Release runs before Reset. On self-assignment the field is therefore already empty when
    // Reset looks at it, nothing is closed, and the same descriptor is stored back.
    Reset(Other.Release());
    return *this;
  }
  ~TestFd() { Reset(platform::NoSocket); }
  TNativeSocket Get() const { return FDescriptor; }
  bool Valid() const { return FDescriptor != platform::NoSocket; }
  // Gives the descriptor away without closing it; from then on the caller has to close it.
  TNativeSocket Release() {
    const TNativeSocket Result = FDescriptor;
    FDescriptor = platform::NoSocket;
    return Result;
  }
  void Reset(TNativeSocket Descriptor) {
    // Closes the old socket before taking the new one. Passing the descriptor already held would
    // close it and keep its number, so callers pass either a different socket or NoSocket.
    if (FDescriptor != platform::NoSocket) platform::CloseSocket(FDescriptor);
    FDescriptor = Descriptor;
  }

 private:
  TNativeSocket FDescriptor = platform::NoSocket;
};

// A loopback socket bound to a free port; listening unless asked not to (a bound socket that
// does not listen reserves a port on which every connect is refused).
struct TestListener {
  TestFd Socket;
  std::string Port;

  // Failure is reported through the result: Socket is then not valid and Port stays empty, so
  // callers check Socket.Valid() before using Port.
  static TestListener Open(int Family, bool Listen = true) {
    TestListener Result;
    Result.Socket = TestFd(platform::OpenStreamSocket(Family));
    if (!Result.Socket.Valid()) return Result;
    // Zeroing the record leaves the port at 0, which asks bind to choose a free one. No port
    // number is fixed in the tests, so runs side by side do not collide.
    sockaddr_storage Address{};
    platform::TAddressLength Length = 0;
    if (Family == AF_INET6) {
      auto& In6 = reinterpret_cast<sockaddr_in6&>(Address);
      In6.sin6_family = AF_INET6;
      In6.sin6_addr = in6addr_loopback;
      Length = sizeof In6;
    } else {
      auto& In4 = reinterpret_cast<sockaddr_in&>(Address);
      In4.sin_family = AF_INET;
      In4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      Length = sizeof In4;
    }
    // The order matters and each step runs only if the one before it succeeded. After bind,
    // getsockname overwrites Address with the port really assigned; Length goes in as the size of
    // the record and comes back as the size filled in.
    if (::bind(Result.Socket.Get(), reinterpret_cast<sockaddr*>(&Address), Length) != 0 ||
        (Listen && ::listen(Result.Socket.Get(), 4) != 0) ||
        ::getsockname(Result.Socket.Get(), reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
      Result.Socket.Reset(platform::NoSocket);
      return Result;
    }
    // The port is stored in network byte order. Bytes 0x1F 0x90, for example, become 8080 here on
    // any machine.
    const uint16_t PortNumber = Family == AF_INET6
                                    ? ntohs(reinterpret_cast<sockaddr_in6&>(Address).sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in&>(Address).sin_port);
    Result.Port = std::to_string(PortNumber);
    return Result;
  }

  // Blocks until a connection is waiting. The system completes a loopback connect into the listen
  // queue by itself, so a test can connect first and accept afterwards without a second thread.
  TestFd Accept() const { return TestFd(::accept(Socket.Get(), nullptr, nullptr)); }
};

// Every byte up to the end of the stream, or Limit bytes.
std::string ReadToEnd(TNativeSocket Descriptor, size_t Limit = SIZE_MAX) {
  std::string Result;
  char Buffer[4096];
  while (Result.size() < Limit) {
    // The request is capped at what is still missing, so bytes after Limit stay in the socket.
    // With Limit 5 and an empty Result it asks for 5 bytes, not 4096.
    const auto Count = platform::Receive(Descriptor, Buffer,
                                         std::min(sizeof Buffer, Limit - Result.size()), 0, true);
    // Zero is the end of the stream and a negative count is an error. Both return what was
    // gathered so far, so callers detect a failure by comparing the text.
    if (Count <= 0) return Result;
    Result.append(Buffer, static_cast<size_t>(Count));
  }
  return Result;
}

// True only if a single send took the whole text; a partial send counts as failure and is not
// continued.
bool SendText(TNativeSocket Descriptor, const std::string& Text) {
  return platform::Send(Descriptor, Text.data(), Text.size(), 0, true) ==
         static_cast<platform::TIoResult>(Text.size());
}

// Records what the client reports.
struct TestEvents {
  std::vector<int32_t> Errors;
  // Lengths announced before each send, so a piece that then fails is recorded here as well.
  std::vector<int32_t> Sends;
  std::vector<int32_t> Receives;
  int Created = 0;
  int Destroyed = 0;
  int Connects = 0;
  int Disconnects = 0;

  // The callbacks keep a pointer to this object. It must not move or die while the client can
  // still report, which is why the tests declare their TestEvents before the client.
  void Attach(TQorTCPClient& Client) {
    Client.OnError = [this](TQorTCPClient*, int32_t Code) { Errors.push_back(Code); };
    // DataLen is a reference through which a callback can change the length. Recording only reads
    // it, so attaching this recorder does not alter what is sent or received.
    Client.OnSend = [this](TQorTCPClient*, void*, int32_t& DataLen) { Sends.push_back(DataLen); };
    Client.OnReceive = [this](TQorTCPClient*, void*, int32_t& DataLen) {
      Receives.push_back(DataLen);
    };
    Client.OnCreateHandle = [this](TQorTCPClient*) { ++Created; };
    Client.OnDestroyHandle = [this](TQorTCPClient*) { ++Destroyed; };
    Client.OnConnect = [this](TQorTCPClient*) { ++Connects; };
    Client.OnDisconnect = [this](TQorTCPClient*) { ++Disconnects; };
  }
};

const char* const Loopback4 = "127.0.0.1";

// A client connected to a fresh IPv4 listener, with the accepted peer.
struct TestConnection {
  TestListener Listener = TestListener::Open(AF_INET);
  // Declared before the client: its destructor may still report.
  TestEvents Events;
  TQorTCPClient Client;
  // Declared last and so destroyed first: the peer's socket closes before the client and the
  // listener do.
  TestFd Peer;

  // Returns false at the first step that fails, so tests wrap it in ASSERT_TRUE and stop before
  // using a half-built connection.
  bool Open() {
    if (!Listener.Socket.Valid()) return false;
    // Attached before Connect so that the creation of the socket and the connection itself are
    // counted.
    Events.Attach(Client);
    Client.SetRemoteHost(Loopback4);
    Client.SetRemotePort(Listener.Port);
    if (!Client.Connect()) return false;
    Peer = Listener.Accept();
    return Peer.Valid();
  }
};

// Later tests rely on these defaults, for example on IPv4 and blocking mode when they set neither.
TEST(TcpClientState, StartsWithoutSocket) {
  TQorTCPClient Client;
  EXPECT_FALSE(Client.Active());
  EXPECT_FALSE(Client.Connected());
  EXPECT_EQ(Client.Handle(), InvalidSocketHandle);
  EXPECT_EQ(Client.BlockMode(), bmBlocking);
  EXPECT_EQ(Client.IPVersion(), svIPv4);
  EXPECT_EQ(Client.BytesSent(), 0u);
  EXPECT_EQ(Client.BytesReceived(), 0u);
}

TEST(TcpClientRemoteHost, DerivesAddressFamilyFromText) {
  struct Case {
    const char* Host;
    TSocketIPVersion Before;
    TSocketIPVersion After;
  };
  const Case Cases[] = {
      {"127.0.0.1", svIPv6, svIPv4},
      {"::1", svIPv4, svIPv6},
      {"fe80::1%lo", svIPvBoth, svIPv6},
      {"localhost", svIPv6, svIPv6},
      {"localhost", svIPv4, svIPv4},
      {"10.0.0.a", svIPv6, svIPv6},
      {"a.0.0.1", svIPv6, svIPv6},
      {"host.example.com", svIPvBoth, svIPvBoth},
      {"", svIPv6, svIPv6},
      {"12", svIPv6, svIPv6},
      {"192.168.1.20", svIPvBoth, svIPv4},
  };
  for (const Case& Item : Cases) {
    TQorTCPClient Client;
    // Set before the host, because a literal host overrides the version and the test needs to see
    // that change.
    Client.SetIPVersion(Item.Before);
    Client.SetRemoteHost(Item.Host);
    EXPECT_EQ(Client.RemoteHost(), Item.Host);
    EXPECT_EQ(Client.IPVersion(), Item.After) << "host \"" << Item.Host << "\"";
  }
}

TEST(TcpClientRemoteHost, IPVersionIsFixedWhileSocketExists) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  // With a socket open the request has no effect: the version stays svIPv4 and the connection is
  // kept.
  Connection.Client.SetIPVersion(svIPv6);
  EXPECT_EQ(Connection.Client.IPVersion(), svIPv4);
  EXPECT_TRUE(Connection.Client.Connected());
}

// Changing where the socket points closes it; restating the current value does not.
TEST(TcpClientEndpoint, SameValueKeepsSocketDifferentValueClosesIt) {
  using Setter = void (TQorTCPClient::*)(const std::string&);
  using Getter = const std::string& (TQorTCPClient::*)() const;
  // Pointers to the setter and getter let one loop body check all four endpoint properties.
  struct Case {
    const char* Name;
    Setter Set;
    Getter Get;
    std::string Other;
  };
  const Case Cases[] = {
      {"RemotePort", &TQorTCPClient::SetRemotePort, &TQorTCPClient::RemotePort, "1"},
      {"RemoteHost", &TQorTCPClient::SetRemoteHost, &TQorTCPClient::RemoteHost, "localhost"},
      {"LocalHost", &TQorTCPClient::SetLocalHost, &TQorTCPClient::LocalHost, "127.0.0.2"},
      {"LocalPort", &TQorTCPClient::SetLocalPort, &TQorTCPClient::LocalPort, "5000"},
  };
  for (const Case& Item : Cases) {
    SCOPED_TRACE(Item.Name);
    // Each case needs a fresh connection, since the second half of the loop body closes it.
    TestConnection Connection;
    ASSERT_TRUE(Connection.Open());
    TQorTCPClient& Client = Connection.Client;
    const TSocketHandle Before = Client.Handle();

    // The getter returns a reference, so the value is copied first; otherwise the setter could be
    // handed the very string it is changing. For LocalHost and LocalPort, which Open does not set,
    // this is the client's default.
    const std::string Current = (Client.*Item.Get)();
    (Client.*Item.Set)(Current);
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.Handle(), Before);
    EXPECT_EQ(Connection.Events.Disconnects, 0);
    EXPECT_EQ(Connection.Events.Destroyed, 0);

    (Client.*Item.Set)(Item.Other);
    // The new value is stored as well as closing the socket, so a following Connect would use it.
    EXPECT_EQ((Client.*Item.Get)(), Item.Other);
    EXPECT_FALSE(Client.Connected());
    EXPECT_FALSE(Client.Active());
    EXPECT_EQ(Client.Handle(), InvalidSocketHandle);
    EXPECT_EQ(Connection.Events.Disconnects, 1);
    EXPECT_EQ(Connection.Events.Destroyed, 1);
    EXPECT_TRUE(Connection.Events.Errors.empty());
  }
}

// A refused connect leaves a socket that exists but is not connected: Active() is true while
// Connected() is false. The caller still has to call Disconnect to release it.
TEST(TcpClientConnect, RefusedConnectFailsOnceAndKeepsSocket) {
  // Bound but not listening: the port stays ours and every connect to it is refused.
  const TestListener Closed = TestListener::Open(AF_INET, false);
  ASSERT_TRUE(Closed.Socket.Valid());
  TestEvents Events;
  TQorTCPClient Client;
  Events.Attach(Client);
  Client.SetRemoteHost(Loopback4);
  Client.SetRemotePort(Closed.Port);

  EXPECT_FALSE(Client.Connect());
  EXPECT_TRUE(Client.Active());
  EXPECT_FALSE(Client.Connected());
  EXPECT_NE(Client.Handle(), InvalidSocketHandle);
  // ASSERT rather than EXPECT, because the next check indexes the first element.
  ASSERT_EQ(Events.Errors.size(), 1u);
  EXPECT_EQ(Events.Errors[0], Refused);
  EXPECT_EQ(Events.Created, 1);
  EXPECT_EQ(Events.Connects, 0);

  Client.Disconnect();
  EXPECT_FALSE(Client.Active());
  // OnDisconnect answers a connection that was made, and none was here; only the destruction of
  // the handle is reported, and closing adds no second error.
  EXPECT_EQ(Events.Disconnects, 0);
  EXPECT_EQ(Events.Destroyed, 1);
  EXPECT_EQ(Events.Errors.size(), 1u);
}

// A bounded connect to a port where nothing listens ends with the reason in the system's own
// words (Linux "Connection refused"; Windows words it otherwise, but refused all the same).
TEST(TcpClientConnect, BoundedConnectToARefusingPortGivesTheSystemsReason) {
  const TestListener Closed = TestListener::Open(AF_INET, false);
  ASSERT_TRUE(Closed.Socket.Valid());
  TQorTCPClient Client;
  Client.SetRemoteHost(Loopback4);
  Client.SetRemotePort(Closed.Port);
  EXPECT_FALSE(Client.ConnectWithin(30000));
  EXPECT_FALSE(Client.Connected());
  std::string Reason = Client.LastErrorText();
  // Compared in lower case because the wording's capitals differ between systems. The cast to
  // unsigned char is needed since tolower is undefined for negative char values other than EOF.
  for (char& C : Reason) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  EXPECT_NE(Reason.find("refused"), std::string::npos) << Client.LastErrorText();
}

TEST(TcpClientConnect, UnresolvablePortOrHostFailsAndIsReported) {
  const TestListener Listener = TestListener::Open(AF_INET);
  ASSERT_TRUE(Listener.Socket.Valid());
  struct Case {
    const char* Host;
    std::string Port;
  };
  // The first three cases have a good host and a bad port: an unknown service, a number above
  // 65535 and empty text. The last uses the live listener's port, so only its empty host can make
  // it fail.
  const Case Cases[] = {
      {Loopback4, "no-such-service"},
      {Loopback4, "70000"},
      {Loopback4, ""},
      {"", Listener.Port},
  };
  for (const Case& Item : Cases) {
    SCOPED_TRACE(std::string(Item.Host) + ":" + Item.Port);
    TestEvents Events;
    TQorTCPClient Client;
    Events.Attach(Client);
    Client.SetRemoteHost(Item.Host);
    Client.SetRemotePort(Item.Port);
    EXPECT_FALSE(Client.Connect());
    EXPECT_FALSE(Client.Connected());
    // The code differs by cause and system, so only the number of reports is checked: one for each
    // failed Connect.
    EXPECT_EQ(Events.Errors.size(), 1u);
  }
}

// Family is what the listener binds to; Version is what the client is expected to derive from Host
// without being told.
struct LoopbackCase {
  const char* Host;
  int Family;
  TSocketIPVersion Version;
};

// Has no state of its own; it exists to carry the parameter into TEST_P.
class TcpClientLoopback : public testing::TestWithParam<LoopbackCase> {};

TEST_P(TcpClientLoopback, ConnectExchangeAndClose) {
  const LoopbackCase& Param = GetParam();
  const TestListener Listener = TestListener::Open(Param.Family);
  if (!Listener.Socket.Valid()) {
    // A machine may lack IPv6, so that case is skipped. Failing to listen on IPv4 is a real
    // failure.
    if (Param.Family == AF_INET6) GTEST_SKIP() << "no IPv6 loopback on this machine";
    FAIL() << "cannot listen on " << Param.Host;
  }
  TestEvents Events;
  TQorTCPClient Client;
  Events.Attach(Client);
  Client.SetRemoteHost(Param.Host);
  Client.SetRemotePort(Listener.Port);
  EXPECT_EQ(Client.IPVersion(), Param.Version);

  ASSERT_TRUE(Client.Connect());
  EXPECT_TRUE(Client.Active());
  EXPECT_TRUE(Client.Connected());
  EXPECT_EQ(Events.Created, 1);
  EXPECT_EQ(Events.Connects, 1);
  // Asks the system for the socket's own address, which proves the family in use independently of
  // what the client says.
  sockaddr_storage Local{};
  platform::TAddressLength LocalLength = sizeof Local;
  ASSERT_EQ(
      ::getsockname(Native(Client.Handle()), reinterpret_cast<sockaddr*>(&Local), &LocalLength), 0);
  EXPECT_EQ(Local.ss_family, Param.Family);
  TestFd Peer = Listener.Accept();
  ASSERT_TRUE(Peer.Valid());

  char Hello[] = "hello";
  EXPECT_EQ(Client.SendBuf(Hello, 5, 0), 5);
  EXPECT_EQ(Client.BytesSent(), 5u);
  // The limit is needed: the client keeps the connection open, so reading to the end of the stream
  // would block.
  EXPECT_EQ(ReadToEnd(Peer.Get(), 5), "hello");

  // A timeout of 0 only polls. Nothing has been sent to the client yet, so the answer is false.
  EXPECT_FALSE(Client.WaitForData(0));
  ASSERT_TRUE(SendText(Peer.Get(), "world!"));
  // Waits without limit, because bytes the peer has sent need not have arrived by the time its
  // send returns.
  EXPECT_TRUE(Client.WaitForData(-1));
  char Buffer[16] = {};
  // Peeking leaves the bytes in the stream, so it neither counts them nor fires OnReceive, and the
  // receive below sees "world" from its first letter.
  ASSERT_EQ(Client.PeekBuf(Buffer, 3), 3);
  EXPECT_EQ(std::string(Buffer, 3), "wor");
  EXPECT_EQ(Client.BytesReceived(), 0u);
  EXPECT_TRUE(Events.Receives.empty());

  // MSG_WAITALL holds the call until all 5 bytes are there. Of the 6 sent, "!" remains for
  // ReceiveFrom, which takes the counter from 5 to 6.
  ASSERT_EQ(Client.ReceiveBuf(Buffer, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(Buffer, 5), "world");
  EXPECT_EQ(Events.Receives, std::vector<int32_t>{5});
  EXPECT_EQ(Client.BytesReceived(), 5u);

  // Both receive paths deliver, notify and count alike.
  sockaddr Source{};
  socklen_t SourceLength = sizeof Source;
  ASSERT_EQ(Client.ReceiveFrom(Buffer, sizeof Buffer, Source, SourceLength, 0), 1);
  EXPECT_EQ(Buffer[0], '!');
  EXPECT_EQ(Client.BytesReceived(), 6u);
  EXPECT_EQ((Events.Receives), (std::vector<int32_t>{5, 1}));

  // The peer's close reads as end of stream, not as an error.
  Peer.Reset(platform::NoSocket);
  EXPECT_EQ(Client.ReceiveBuf(Buffer, sizeof Buffer, 0), 0);
  // At the end of the stream select calls a socket readable, yet WaitForData is expected to say
  // false since no byte can be read.
  EXPECT_FALSE(Client.WaitForData(0));
  EXPECT_TRUE(Events.Errors.empty());

  Client.Disconnect();
  EXPECT_FALSE(Client.Connected());
  EXPECT_FALSE(Client.Active());
  EXPECT_EQ(Client.Handle(), InvalidSocketHandle);
  EXPECT_EQ(Events.Disconnects, 1);
  EXPECT_EQ(Events.Destroyed, 1);
}

INSTANTIATE_TEST_SUITE_P(TcpClient, TcpClientLoopback,
                         testing::Values(LoopbackCase{"127.0.0.1", AF_INET, svIPv4},
                                         LoopbackCase{"::1", AF_INET6, svIPv6}),
                         [](const testing::TestParamInfo<LoopbackCase>& Info) {
                           // Test names may hold only letters, digits and underscores, so an
                           // address such as "::1" cannot serve as the suffix. The names must also
                           // differ between parameters.
                           return Info.param.Family == AF_INET6 ? std::string("IPv6")
                                                                : std::string("IPv4");
                         });

// "localhost" is not a literal, so svIPvBoth stays in force. The listener exists on IPv4 only, so
// the client has to end up there even if the name also resolves to an IPv6 address.
TEST(TcpClientConnect, BothFamiliesConnectsOverIPv4) {
  TestListener Listener = TestListener::Open(AF_INET);
  ASSERT_TRUE(Listener.Socket.Valid());
  TQorTCPClient Client;
  Client.SetIPVersion(svIPvBoth);
  Client.SetRemoteHost("localhost");
  Client.SetRemotePort(Listener.Port);
  ASSERT_TRUE(Client.Connect());
  sockaddr_storage Local{};
  platform::TAddressLength LocalLength = sizeof Local;
  ASSERT_EQ(
      ::getsockname(Native(Client.Handle()), reinterpret_cast<sockaddr*>(&Local), &LocalLength), 0);
  EXPECT_EQ(Local.ss_family, AF_INET);
}

TEST(TcpClientConnect, CountersRestartWithEachSocket) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  TQorTCPClient& Client = Connection.Client;
  char Data[8] = "1234567";
  ASSERT_EQ(Client.SendBuf(Data, 7, 0), 7);
  ASSERT_TRUE(SendText(Connection.Peer.Get(), "ab"));
  ASSERT_EQ(Client.ReceiveBuf(Data, 2, MSG_WAITALL), 2);
  EXPECT_EQ(Client.BytesSent(), 7u);
  EXPECT_EQ(Client.BytesReceived(), 2u);

  Client.Disconnect();
  // Counts survive the close; a new socket starts from zero.
  EXPECT_EQ(Client.BytesSent(), 7u);
  // Nobody accepts this second connection; it succeeds because the listener's queue has room for
  // it.
  ASSERT_TRUE(Client.Connect());
  EXPECT_EQ(Client.BytesSent(), 0u);
  EXPECT_EQ(Client.BytesReceived(), 0u);
}

TEST(TcpClientSend, SendStreamSendsPiecesOf1460) {
  // 3000 bytes split as 1460 + 1460 + 80, which gives two full pieces and a short last one.
  std::string Payload(3000, '\0');
  // The pattern makes misplaced pieces visible: byte 0 is 3 while byte 1460, the start of the
  // second piece, is 10223 modulo 256, or 239.
  for (size_t Index = 0; Index < Payload.size(); ++Index)
    Payload[Index] = static_cast<char>(Index * 7 + 3);
  // Runs both overloads on the same payload, since they have to cut it into the same pieces.
  for (const bool FromStream : {true, false}) {
    SCOPED_TRACE(FromStream ? "std::istream" : "memory block");
    TestConnection Connection;
    ASSERT_TRUE(Connection.Open());
    TQorTCPClient& Client = Connection.Client;
    int32_t Result = -1;
    if (FromStream) {
      std::istringstream Stream(Payload);
      Result = Client.SendStream(Stream);
    } else {
      Result = Client.SendStream(Payload.data(), Payload.size());
    }
    // The test of a failed piece also expects 0, so this result alone does not prove success; the
    // pieces, the counter and the received bytes do.
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(Connection.Events.Sends, (std::vector<int32_t>{1460, 1460, 80}));
    EXPECT_EQ(Client.BytesSent(), 3000u);
    // Closing comes first so that ReadToEnd meets the end of the stream. The peer reads only after
    // everything is sent, so the payload must stay small enough for the socket buffers.
    Client.Disconnect();
    EXPECT_EQ(ReadToEnd(Connection.Peer.Get()), Payload);
    EXPECT_TRUE(Connection.Events.Errors.empty());
  }
}

TEST(TcpClientSend, EmptyStreamSendsNothing) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  std::istringstream Empty;
  EXPECT_EQ(Connection.Client.SendStream(Empty), 0);
  // A null pointer is accepted when the size is 0.
  EXPECT_EQ(Connection.Client.SendStream(nullptr, 0), 0);
  EXPECT_TRUE(Connection.Events.Sends.empty());
}

TEST(TcpClientSend, FailedPieceStopsSendStream) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  // Shuts the sending side through the system and not through the client, which therefore still
  // tries to send.
  ASSERT_EQ(platform::ShutdownSocket(Native(Connection.Client.Handle()), ShutSending), 0);
  const std::string Payload(3000, 'x');
  EXPECT_EQ(Connection.Client.SendStream(Payload.data(), Payload.size()), 0);
  // OnSend fires before the system call, so the first piece is recorded although it fails. The
  // other two are not attempted, and the counter stays at 0.
  EXPECT_EQ(Connection.Events.Sends, std::vector<int32_t>{1460});
  EXPECT_EQ(Connection.Events.Errors, std::vector<int32_t>{SentAfterShutdown});
  EXPECT_EQ(Connection.Client.BytesSent(), 0u);
}

// The length that OnSend leaves is what goes out, kept within the buffer.
TEST(TcpClientSend, OnSendDataLenDecidesLength) {
  struct Case {
    int32_t SetTo;
    int32_t Expected;
  };
  // The buffer holds 100 bytes and the callback's value is clamped to the range 0 to 100: -5
  // becomes 0 and 5000 becomes 100, so no callback can make the client read past the buffer.
  const Case Cases[] = {{10, 10}, {0, 0}, {-5, 0}, {5000, 100}, {100, 100}};
  for (const Case& Item : Cases) {
    SCOPED_TRACE(Item.SetTo);
    TestConnection Connection;
    ASSERT_TRUE(Connection.Open());
    TQorTCPClient& Client = Connection.Client;
    // Replaces the recorder's callback, so Events.Sends stays empty in this test.
    Client.OnSend = [&Item](TQorTCPClient*, void*, int32_t& DataLen) { DataLen = Item.SetTo; };
    std::string Data(100, 'q');
    // A negative length left by the callback means nothing is sent and gives 0, unlike a negative
    // size passed by the caller, which gives -1.
    EXPECT_EQ(Client.SendBuf(Data.data(), 100, 0), Item.Expected);
    EXPECT_EQ(Client.BytesSent(), static_cast<uint32_t>(Item.Expected));
    Client.Disconnect();
    EXPECT_EQ(ReadToEnd(Connection.Peer.Get()).size(), static_cast<size_t>(Item.Expected));
  }
}

TEST(TcpClientSend, OnReceiveDataLenDecidesCount) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  TQorTCPClient& Client = Connection.Client;
  // Captured by reference, so assigning to it later changes what the installed callback writes.
  int32_t SetTo = 2;
  Client.OnReceive = [&SetTo](TQorTCPClient*, void*, int32_t& DataLen) { DataLen = SetTo; };
  ASSERT_TRUE(SendText(Connection.Peer.Get(), "abcdefgh"));
  char Buffer[4];
  // Four bytes fit the buffer, but the callback lowers the count to 2, and that is both returned
  // and added to the counter. The next receive adds 4, which makes 6.
  EXPECT_EQ(Client.ReceiveBuf(Buffer, 4, MSG_WAITALL), 2);
  EXPECT_EQ(Client.BytesReceived(), 2u);
  SetTo = 1000;  // more than arrived: only what arrived is reported
  EXPECT_EQ(Client.ReceiveBuf(Buffer, 4, MSG_WAITALL), 4);
  EXPECT_EQ(Client.BytesReceived(), 6u);
}

TEST(TcpClientSend, SendAfterWriteShutdownFailsWithoutSignal) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  TQorTCPClient& Client = Connection.Client;
  // POSIX: without MSG_NOSIGNAL this send would raise SIGPIPE and end the test process.
  ASSERT_EQ(platform::ShutdownSocket(Native(Client.Handle()), ShutSending), 0);
  char Data[4] = "abc";
  EXPECT_EQ(Client.SendBuf(Data, 3, 0), -1);
  sockaddr Target{};
  // SendTo takes its own path through the client, so it is checked for the same result and for one
  // error report of its own.
  EXPECT_EQ(Client.SendTo(Data, 3, Target, 0), -1);
  EXPECT_EQ(Connection.Events.Errors, (std::vector<int32_t>{SentAfterShutdown, SentAfterShutdown}));
  EXPECT_EQ(Client.BytesSent(), 0u);
}

TEST(TcpClientSend, NegativeSizesAreRefused) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  TQorTCPClient& Client = Connection.Client;
  char Buffer[4] = {};
  EXPECT_EQ(Client.SendBuf(Buffer, -1, 0), -1);
  EXPECT_EQ(Client.ReceiveBuf(Buffer, -1, 0), -1);
  EXPECT_EQ(Client.PeekBuf(Buffer, -1), -1);
  // The same EINVAL is expected on every platform. OnSend is not called either, so the size is
  // checked before the callback.
  EXPECT_EQ(Connection.Events.Errors, (std::vector<int32_t>{EINVAL, EINVAL, EINVAL}));
  EXPECT_TRUE(Connection.Events.Sends.empty());
}

TEST(TcpClientBlockMode, WithoutSocketRecordsModeAndReportsFailure) {
  const TestListener Listener = TestListener::Open(AF_INET);
  ASSERT_TRUE(Listener.Socket.Valid());
  TestEvents Events;
  TQorTCPClient Client;
  Events.Attach(Client);
  // The mode is recorded even though there is no socket to apply it to, and the failure is still
  // reported.
  Client.SetBlockMode(bmNonBlocking);
  EXPECT_EQ(Client.BlockMode(), bmNonBlocking);
  EXPECT_EQ(Events.Errors, std::vector<int32_t>{NotASocket});

  // A socket made later starts blocking whatever mode was recorded.
  Client.SetRemoteHost(Loopback4);
  Client.SetRemotePort(Listener.Port);
  ASSERT_TRUE(Client.Connect());
#ifndef _WIN32  // a Winsock socket's mode cannot be read back
  EXPECT_EQ(::fcntl(static_cast<int>(Client.Handle()), F_GETFL) & O_NONBLOCK, 0);
#endif
}

TEST(TcpClientBlockMode, SwitchesOptionOnSocket) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  TQorTCPClient& Client = Connection.Client;

  Client.SetBlockMode(bmNonBlocking);
#ifndef _WIN32  // a Winsock socket's mode cannot be read back
  const int Descriptor = static_cast<int>(Client.Handle());
  EXPECT_NE(::fcntl(Descriptor, F_GETFL) & O_NONBLOCK, 0);
#endif
  char Buffer[4];
  // Nothing has been sent, so a blocking socket would hang here; the non-blocking one returns at
  // once with the would-block code.
  EXPECT_EQ(Client.ReceiveBuf(Buffer, sizeof Buffer, 0), -1);
  EXPECT_EQ(Connection.Events.Errors, std::vector<int32_t>{WouldBlock});

  Client.SetBlockMode(bmThreadBlocking);  // outside the client's range: ignored
  EXPECT_EQ(Client.BlockMode(), bmNonBlocking);
  Client.SetBlockMode(bmBlocking);
#ifndef _WIN32
  EXPECT_EQ(::fcntl(Descriptor, F_GETFL) & O_NONBLOCK, 0);
#endif
  EXPECT_EQ(Client.BlockMode(), bmBlocking);
  // A blocking receive waits for the data.
  ASSERT_TRUE(SendText(Connection.Peer.Get(), "x"));
  EXPECT_EQ(Client.ReceiveBuf(Buffer, 1, 0), 1);
  // The earlier would-block error did not end the connection, and the ignored mode reported
  // nothing, so the error count is still one.
  EXPECT_TRUE(Client.Connected());
  EXPECT_EQ(Connection.Events.Errors.size(), 1u);
}

TEST(TcpClientSelect, WithoutSocketIsFalseAndLeavesFlags) {
  TestEvents Events;
  TQorTCPClient Client;
  Events.Attach(Client);
  // All flags start true so that any write to them would show: without a socket the call returns
  // false and touches none.
  bool Read = true;
  bool Write = true;
  bool Except = true;
  EXPECT_FALSE(Client.Select(&Read, &Write, &Except, 0));
  EXPECT_TRUE(Read && Write && Except);
  EXPECT_FALSE(Client.WaitForData(0));
  EXPECT_TRUE(Events.Errors.empty());
}

TEST(TcpClientSelect, ReportsReadinessOfConnectedSocket) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  TQorTCPClient& Client = Connection.Client;
  // Each flag starts at the opposite of its expected result, which proves that Select writes all
  // three.
  bool Read = true;
  bool Write = false;
  bool Except = true;
  EXPECT_TRUE(Client.Select(&Read, &Write, &Except, 0));
  EXPECT_FALSE(Read);
  EXPECT_TRUE(Write);
  EXPECT_FALSE(Except);
  // A null pointer means the condition is not asked about. The socket is writable, but only
  // reading is queried and nothing has arrived, so the result is false.
  EXPECT_FALSE(Client.Select(&Read, nullptr, nullptr, 0));
  ASSERT_TRUE(SendText(Connection.Peer.Get(), "x"));
  EXPECT_TRUE(Client.Select(&Read, nullptr, nullptr, -1));
  EXPECT_TRUE(Read);
}

TEST(TcpClientLookup, Port) {
  struct Case {
    const char* Text;
    uint16_t Expected;
  };
  // Numbers must be plain decimal digits from end to end and at most 65535; signs, spaces, hex and
  // trailing letters give 0. Failure and the text "0" therefore return the same value.
  const Case Cases[] = {
      {"", 0},        {"7496", 7496},     {"0", 0},    {"65535", 65535},
      {"65536", 0},   {"99999999999", 0}, {"-1", 0},   {"+80", 0},
      {" 80", 0},     {"80 ", 0},         {"12ab", 0}, {"no-such-service", 0},
      {"4001", 4001}, {"0x10", 0},
  };
  TQorTCPClient Client;
  for (const Case& Item : Cases)
    EXPECT_EQ(Client.LookupPort(Item.Text, "tcp"), Item.Expected) << "\"" << Item.Text << "\"";
  // The string holds three characters, the last a zero byte. Code that stopped at the terminator
  // would see "80", so this checks that the whole string is judged.
  EXPECT_EQ(Client.LookupPort(std::string("80\0", 3), "tcp"), 0);
}

TEST(TcpClientLookup, PortByServiceName) {
  uint16_t Http = 0;
  // Asks the platform directly whether it can resolve service names, so a machine without that
  // database skips the test instead of failing it.
  if (!platform::LookupServicePort("http", "tcp", Http)) GTEST_SKIP() << "no services database";
  TQorTCPClient Client;
  EXPECT_EQ(Client.LookupPort("http", "tcp"), 80);
}

TEST(TcpClientLookup, HostAddr) {
  struct Case {
    TSocketIPVersion Version;
    const char* Host;
    const char* Expected;
  };
  const Case Cases[] = {
      {svIPv4, "127.0.0.1", "127.0.0.1"},
      {svIPv4, "localhost", "127.0.0.1"},
      {svIPv4, "::1", "0.0.0.0"},
      {svIPv4, "", "0.0.0.0"},
      {svIPv6, "::1", "::1"},
      {svIPv6, "", "0:0:0:0:0:0:0:0"},
      {svIPvBoth, "::1", "::1"},
      {svIPvBoth, "127.0.0.1", "127.0.0.1"},
  };
  for (const Case& Item : Cases) {
    TQorTCPClient Client;
    Client.SetIPVersion(Item.Version);
    EXPECT_EQ(Client.LookupHostAddr(Item.Host), Item.Expected)
        << "\"" << Item.Host << "\" version " << static_cast<int>(Item.Version);
  }
}

TEST(TcpClientLookup, HostName) {
  TQorTCPClient Client;
  // Text that is not a valid address gives an empty name: 999 is too large for an octet, and "zz"
  // is not hexadecimal.
  EXPECT_EQ(Client.LookupHostName("not an address"), "");
  EXPECT_EQ(Client.LookupHostName("999.1.1.1"), "");
  EXPECT_EQ(Client.LookupHostName("::zz"), "");
  // The name depends on how the machine is set up, so it only has to be present.
  EXPECT_FALSE(Client.LookupHostName("127.0.0.1").empty());
}

TEST(TcpClientLookup, SocketAddrKeepsFamilyAndLeavesRecordOnFailure) {
  TQorTCPClient Client;
  sockaddr_storage Address{};
  // The family is an input here: it tells GetSocketAddr which kind of address to look up and fill
  // in.
  Address.ss_family = AF_INET;
  Client.GetSocketAddr("127.0.0.1", "7497", Address);
  const auto& In4 = reinterpret_cast<const sockaddr_in&>(Address);
  EXPECT_EQ(ntohl(In4.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(In4.sin_port), 7497);

  sockaddr_storage Untouched{};
  Untouched.ss_family = AF_INET;
  // Three ways to fail: an unknown service, an empty host, and an IPv6 literal for a record marked
  // IPv4.
  Client.GetSocketAddr("127.0.0.1", "no-such-service", Untouched);
  Client.GetSocketAddr("", "7497", Untouched);
  Client.GetSocketAddr("::1", "7497", Untouched);
  sockaddr_storage Zero{};
  Zero.ss_family = AF_INET;
  // Comparing the whole record also catches a partial write, such as a port stored before the host
  // lookup failed.
  EXPECT_EQ(std::memcmp(&Untouched, &Zero, sizeof Zero), 0);

  sockaddr_storage Address6{};
  Address6.ss_family = AF_INET6;
  Client.GetSocketAddr("::1", "4002", Address6);
  const auto& In6 = reinterpret_cast<const sockaddr_in6&>(Address6);
  EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&In6.sin6_addr));
  EXPECT_EQ(ntohs(In6.sin6_port), 4002);
}

// Linux: true once the thread sleeps in the kernel (as in a blocking receive). Where the
// process table cannot be read (other systems) the test simply goes on; the outcome is checked
// either way.
#ifdef _WIN32
void WaitUntilSleeping(long) {}
// Any value but 0 will do: the test that uses it spins until the reader's id is no longer 0.
long CurrentThreadId() { return 1; }
#else
long CurrentThreadId() { return ::gettid(); }
void WaitUntilSleeping(long ThreadId) {
  const std::string Path = "/proc/self/task/" + std::to_string(ThreadId) + "/stat";
  for (;;) {
    std::ifstream Stat(Path);
    std::string Line;
    if (!std::getline(Stat, Line)) return;
    // The command name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the last one is searched for. In "12 (a) b) S 1" the state letter S is two
    // characters after it.
    const size_t Close = Line.rfind(')');
    if (Close == std::string::npos || Close + 2 >= Line.size()) return;
    if (Line[Close + 2] == 'S') return;
    std::this_thread::yield();
  }
}
#endif

TEST(TcpClientDuplicate, ShutdownOfOriginalWakesReceiveOnDuplicate) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  TQorTCPClient& Client = Connection.Client;
  const TSocketHandle Duplicate = Client.DuplicateHandle();
  ASSERT_NE(Duplicate, InvalidSocketHandle);
  EXPECT_NE(Duplicate, Client.Handle());

  // Zero means the reader has not started yet, since no thread id is 0.
  std::atomic<long> ReaderId{0};
  // Starts at -2, which is neither a byte count nor the -1 of a failed receive, so a result that
  // was never set would show.
  std::atomic<int32_t> Result{-2};
  std::thread Reader([&] {
    char Buffer[16];
    ReaderId = CurrentThreadId();
    Result = Client.ReceiveBufOn(Duplicate, Buffer, sizeof Buffer, 0);
  });
  while (ReaderId == 0) std::this_thread::yield();
  // Without this wait Disconnect could run before the receive has blocked, and the wake-up would
  // go untested.
  WaitUntilSleeping(ReaderId);

  // Closing the original descriptor alone would not end the receive, because the duplicate keeps
  // the connection open. The shutdown acts on the connection both share, so the blocked call
  // returns 0, the end of the stream.
  Client.Disconnect();
  // Joined before the checks, since the reader may still be writing Result or, through callbacks,
  // the unlocked Events.
  Reader.join();
  EXPECT_EQ(Result, 0);
  EXPECT_TRUE(Connection.Events.Errors.empty());
  // The duplicate outlives the close of the original: the number stays ours until released.
  EXPECT_TRUE(IsOpenSocket(Duplicate));
  TQorTCPClient::CloseDuplicate(Duplicate);
  EXPECT_FALSE(IsOpenSocket(Duplicate));
}

TEST(TcpClientDuplicate, DuplicateReceivesAndCounts) {
  TestConnection Connection;
  ASSERT_TRUE(Connection.Open());
  TQorTCPClient& Client = Connection.Client;
  const TSocketHandle Duplicate = Client.DuplicateHandle();
  ASSERT_NE(Duplicate, InvalidSocketHandle);
  EXPECT_FALSE(TQorTCPClient::HasPendingData(Duplicate));
  ASSERT_TRUE(SendText(Connection.Peer.Get(), "abc"));
  ASSERT_TRUE(Client.WaitForData(-1));
  EXPECT_TRUE(TQorTCPClient::HasPendingData(Duplicate));
  char Buffer[8];
  // Receiving through the duplicate fires the same callback and adds to the same counter as a
  // receive on the client's own handle.
  EXPECT_EQ(Client.ReceiveBufOn(Duplicate, Buffer, 3, MSG_WAITALL), 3);
  EXPECT_EQ(Connection.Events.Receives, std::vector<int32_t>{3});
  EXPECT_EQ(Client.BytesReceived(), 3u);
  EXPECT_FALSE(TQorTCPClient::HasPendingData(Duplicate));

  // The end of the stream is not data.
  Connection.Peer.Reset(platform::NoSocket);
  bool Readable = false;
  // Waits until the peer's close has arrived. The socket is then readable with nothing to read, so
  // HasPendingData cannot rely on readability alone.
  ASSERT_TRUE(Client.Select(&Readable, nullptr, nullptr, -1));
  EXPECT_FALSE(TQorTCPClient::HasPendingData(Duplicate));
  EXPECT_FALSE(TQorTCPClient::HasPendingData(InvalidSocketHandle));
  TQorTCPClient::CloseDuplicate(Duplicate);
}

TEST(TcpClientDuplicate, NoSocketGivesInvalidHandle) {
  TestEvents Events;
  TQorTCPClient Client;
  Events.Attach(Client);
  // Having nothing to duplicate is not treated as an error, and the invalid handle this returns
  // can be passed on to CloseDuplicate.
  EXPECT_EQ(Client.DuplicateHandle(), InvalidSocketHandle);
  EXPECT_TRUE(Events.Errors.empty());
  TQorTCPClient::CloseDuplicate(InvalidSocketHandle);
}

}  // namespace
}  // namespace qor
