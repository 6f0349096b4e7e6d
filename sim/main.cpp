// qorsim: a stand-in for the trading workstation on loopback. It speaks the
// server side of the socket API with deterministic synthetic data, so the
// library, qorctl and the demo run and are tested without a broker.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstring>
#include <thread>

#include "session.h"

namespace qorsim {

namespace {

int Listen(const TOptions& Options) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* Found = nullptr;
  const std::string Port = std::to_string(Options.Port);
  if (::getaddrinfo(Options.Host.c_str(), Port.c_str(), &Hints, &Found) != 0 || !Found) return -1;
  const int Socket = ::socket(Found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int One = 1;
  ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  const bool Bound = Socket >= 0 && ::bind(Socket, Found->ai_addr, Found->ai_addrlen) == 0 &&
                     ::listen(Socket, 64) == 0;
  ::freeaddrinfo(Found);
  if (!Bound) {
    if (Socket >= 0) ::close(Socket);
    return -1;
  }
  return Socket;
}

}  // namespace

}  // namespace qorsim

int main(int argc, char** argv) {
  using namespace qorsim;
  TOptions Options;
  CLI::App App{"qorsim: a TWS stand-in on loopback for the QorSocketAPI library"};
  App.add_option("--host", Options.Host, "address to listen on");
  App.add_option("--port", Options.Port, "port to listen on")->check(CLI::Range(0, 65535));
  App.add_option("--server-version", Options.ServerVersion, "highest server version offered")
      ->check(CLI::Range(100, 199));
  App.add_option("--seed", Options.Seed, "seed of the synthetic data");
  App.add_option("--speed", Options.Speed, "pace of streamed updates")->check(CLI::PositiveNumber);
  App.add_option("--record", Options.RecordFile, "write every request received to this file");
  App.add_option("--accounts", Options.Accounts, "managed accounts, comma separated");
  App.add_flag("--drip", Options.Drip, "fault: write one byte at a time");
  App.add_option("--close-after", Options.CloseAfter,
                 "fault: drop the connection after N messages");
  App.add_flag("--bad-length", Options.BadLength,
               "fault: an invalid length prefix after start-API");
  App.add_option("--unknown-id", Options.UnknownId,
                 "fault: a message with this id after start-API");
  App.add_flag("--malformed", Options.Malformed,
               "fault: a non-numeric integer field after start-API");
  App.add_option("--burst", Options.Burst,
                 "send N tick prices after start-API, then an end message");
  App.add_option("--burst-end-id", Options.BurstEndId, "message id that ends a burst (default 49)");
  App.add_option("--script", Options.ScriptFile, "send the messages of this file after start-API")
      ->check(CLI::ExistingFile);
  CLI11_PARSE(App, argc, argv);

  std::signal(SIGPIPE, SIG_IGN);
  const int Listener = Listen(Options);
  if (Listener < 0) {
    std::fprintf(stderr, "qorsim: cannot listen on %s:%d: %s\n", Options.Host.c_str(), Options.Port,
                 std::strerror(errno));
    return 1;
  }
  TShared Shared(Options);
  TRequestTable Table;
  RegisterCoreRequests(Table);
  RegisterMarketDataRequests(Table);
  RegisterOrderRequests(Table);
  RegisterAccountRequests(Table);
  RegisterReferenceRequests(Table);
  RegisterNewsRequests(Table);
  RegisterHistoryRequests(Table);
  // With --port 0 the system picks the port; the log line tells it.
  sockaddr_storage Bound{};
  socklen_t BoundLength = sizeof Bound;
  ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Bound), &BoundLength);
  const int Port =
      ntohs(Bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(Bound).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(Bound).sin_port);
  Shared.Log("listening on " + Options.Host + ":" + std::to_string(Port) + ", server version " +
             std::to_string(Options.ServerVersion));
  for (int Number = 1;; ++Number) {
    const int Client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Client < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Answers are small writes: without this, Nagle's algorithm holds each
    // one until the client's delayed acknowledgement, about 40 ms a round trip.
    int One = 1;
    ::setsockopt(Client, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    std::thread([Client, Number, &Shared, &Table] {
      TSession Session(Client, Number, Shared, Table);
      Session.Run();
    }).detach();
  }
  ::close(Listener);
  return 0;
}
