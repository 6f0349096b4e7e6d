// Keeps a quote stream alive through the workstation's restarts and link
// drops, inside its request limits: a supervisor reconnects with backoff and
// makes the subscription again; pacing queues requests instead of letting
// the workstation refuse them. Default mode: callbacks run inside Pump on
// this thread (the supervisor's attempts run on its own thread).
// Usage: stay_connected [host] [port] [symbol] [seconds]; Ctrl-C ends it early.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/QorSocketAPI.h"
#include "supervisor/QorConnectionSupervisor.h"

namespace {
volatile std::sig_atomic_t Interrupted = 0;
void Interrupt(int) { Interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, Interrupt);
  std::signal(SIGTERM, Interrupt);
#ifdef SIGBREAK  // Windows: Ctrl-Break, all a program in a process group of its own receives
  std::signal(SIGBREAK, Interrupt);
#endif
  // A line as it comes, also into a pipe. Windows' C library has no line
  // buffering: there every write goes out at once.
#ifdef _WIN32
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#else
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
#endif
  const std::string Symbol = argc > 3 ? argv[3] : "IBM";
  const int Seconds = argc > 4 ? std::atoi(argv[4]) : 10;

  qor::TQorSocket Socket;
  Socket.SetTWSHostAddress(argc > 1 ? argv[1] : "127.0.0.1");
  Socket.SetTWSPort(argc > 2 ? std::atoi(argv[2]) : 7497);
  Socket.SetClientID(10);
  Socket.SetRequestPacing(true);  // over a limit, a request waits instead of being refused
  // Bid, ask and last come with their sizes, tagged with the size tick
  // (ttBidSize, ttAskSize, ttLastSize); OnTickPrice follows with ttBid, ...
  Socket.OnTickPriceAndSize = [](qor::TQorSocket*, int32_t, qor::TQorTickType SizeTick,
                                 double Price, double Size) {
    std::printf("%s %.2f x %g\n", qor::EnumName(SizeTick), Price, Size);
  };

  qor::TQorConnectionSupervisor Supervisor(Socket);
  Supervisor.OnReconnecting = [](int32_t Attempt, int32_t DelayMs) {
    std::printf("reconnecting: attempt %d in %d ms\n", Attempt, DelayMs);
  };
  Supervisor.OnResubscribed = [](int32_t Count) {
    std::printf("resubscribed: %d subscriptions\n", Count);
  };
  Supervisor.Start();  // connects now, and again after every drop it did not ask for

  qor::TQorOrder Stock;
  Stock.SetSymbol(Symbol);
  Stock.SetSecurityType(qor::stStock);
  Stock.SetExchange("SMART");
  Stock.SetCurrency("USD");
  Supervisor.GetMarketData(1, Stock, "");  // recorded: made again after each reconnect

  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Interrupted && std::chrono::steady_clock::now() < End) Socket.Pump(100);
  Supervisor.Unsubscribe(qor::TQorSubscriptionKind::MarketData, 1);
  std::printf("reconnects: %d\n", Supervisor.Reconnects());
  Supervisor.Stop();
  Socket.SetConnected(false);
  return 0;
}
