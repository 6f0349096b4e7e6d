// qorsim: a stand-in for the trading workstation on loopback. It speaks the
// server side of the socket API with deterministic synthetic data, so the
// library, qorctl and the demo run and are tested without a broker.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <thread>

#include "session.h"

namespace qorsim {

namespace {

int Listen(const std::string& Host, int ListenPort) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* Found = nullptr;
  const std::string Port = std::to_string(ListenPort);
  if (::getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &Found) != 0 || !Found) return -1;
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

std::chrono::milliseconds Millis(double Seconds) {
  return std::chrono::milliseconds(std::llround(Seconds * 1000));
}

// A restart as a client sees one: every connection drops, and while the
// workstation is down nothing listens on its port, so connecting is
// refused. Then it listens on the same port again; the orders and fills of
// each client id are still there, subscriptions are gone with their
// connections. False when the port cannot be had again.
bool Restart(TShared& Shared, int& Listener, int Port) {
  const TOptions& O = Shared.Options();
  ::close(Listener);
  Listener = -1;
  Shared.DropConnections();
  // Logged once nothing listens: whoever reads it and connects is refused.
  char DownFor[32];
  std::snprintf(DownFor, sizeof DownFor, "%g", O.DownFor);
  Shared.Log(std::string("fault: restarting, down for ") + DownFor + " s");
  std::this_thread::sleep_for(Millis(O.DownFor));
  Listener = Listen(O.Host, Port);
  if (Listener < 0) return false;
  Shared.Log("listening again on " + O.Host + ":" + std::to_string(Port));
  return true;
}

// At the pace of a connection's updates, a walk of the whole simulator
// works the resting orders of clients that are away, also while a restart
// is down: they live on the exchange, not on the connection.
void WorkOrdersOfAbsentClients(TShared& Shared, std::stop_token Stop) {
  constexpr double StepMs = 250;
  const auto Interval = std::chrono::milliseconds(
      std::max<int64_t>(1, std::llround(StepMs / Shared.Options().Speed)));
  TMarket Market(Shared.Options().Seed);
  std::mutex Mutex;
  std::condition_variable_any Wake;
  std::unique_lock<std::mutex> Lock(Mutex);
  while (!Wake.wait_for(Lock, Stop, Interval, [] { return false; })) {
    if (Stop.stop_requested()) break;
    Market.Step();
    WorkAbsentOrders(Shared, Market);
  }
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
  App.add_option("--stall-after", Options.StallAfter,
                 "fault: read nothing for --stall-ms after N requests (once a connection)");
  App.add_option("--stall-ms", Options.StallMs, "fault: how long --stall-after reads nothing")
      ->check(CLI::NonNegativeNumber);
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
  App.add_option("--max-rate", Options.MaxRate,
                 "messages a client may send per second before it is cut off (default 50)")
      ->check(CLI::PositiveNumber);
  App.add_flag("--no-limits", Options.NoLimits,
               "no message rate limit and no historical data pacing");
  auto* RestartEvery =
      App.add_option("--restart-every", Options.RestartEvery,
                     "fault: after each SECONDS of serving, drop every connection and restart")
          ->check(CLI::PositiveNumber);
  App.add_option("--down-for", Options.DownFor,
                 "fault: SECONDS a restart refuses connections (default 0)")
      ->check(CLI::NonNegativeNumber)
      ->needs(RestartEvery);
  App.add_option("--link-flap", Options.LinkFlap,
                 "fault: every SECONDS tell each client the link to the servers was lost, then "
                 "restored (data lost: subscriptions end; data maintained: they go on)")
      ->check(CLI::PositiveNumber);
  CLI11_PARSE(App, argc, argv);

  std::signal(SIGPIPE, SIG_IGN);
  int Listener = Listen(Options.Host, Options.Port);
  if (Listener < 0) {
    std::fprintf(stderr, "qorsim: cannot listen on %s:%d: %s\n", Options.Host.c_str(), Options.Port,
                 std::strerror(errno));
    return 1;
  }
  TShared Shared(Options);
  std::jthread AwayOrders(
      [&Shared](std::stop_token Stop) { WorkOrdersOfAbsentClients(Shared, std::move(Stop)); });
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
  using Clock = std::chrono::steady_clock;
  const bool Restarts = Options.RestartEvery > 0;
  auto NextRestart = Clock::now() + Millis(Options.RestartEvery);
  for (int NextNumber = 1;;) {
    if (Restarts && Clock::now() >= NextRestart) {
      if (!Restart(Shared, Listener, Port)) {
        std::fprintf(stderr, "qorsim: cannot listen again on %s:%d: %s\n", Options.Host.c_str(),
                     Port, std::strerror(errno));
        return 1;
      }
      NextRestart = Clock::now() + Millis(Options.RestartEvery);
    }
    const int Timeout =
        Restarts ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                        std::max(NextRestart - Clock::now(), Clock::duration{}))
                                        .count())
                 : -1;
    pollfd Poll{Listener, POLLIN, 0};
    const int Ready = ::poll(&Poll, 1, Timeout);
    if (Ready < 0 && errno != EINTR) break;
    if (Ready <= 0) continue;
    const int Client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    // Known before its thread starts, so a restart right now drops it too.
    Shared.AddConnection(Client);
    const int Number = NextNumber++;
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
