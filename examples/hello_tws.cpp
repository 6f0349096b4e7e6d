// The smallest host: connects, waits for the session's next valid order id,
// asks for the peer's clock, prints what arrives for a few seconds and
// disconnects. Every callback runs on this thread, inside Pump.
// Usage: hello_tws [host] [port]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "client/QorSocketAPI.h"

int main(int argc, char** argv) {
  qor::TQorSocket Socket;
  Socket.SetTWSHostAddress(argc > 1 ? argv[1] : "127.0.0.1");
  Socket.SetTWSPort(argc > 2 ? std::atoi(argv[2]) : 7497);
  Socket.OnConnectionState = [](qor::TQorSocket*, qor::TQorConnection State) {
    std::printf("connection: %s\n", qor::EnumName(State));
  };
  Socket.OnError = [](qor::TQorSocket*, int32_t Id, const qor::TQorErrorData& Error) {
    std::printf("error %d (id %d): %s\n", Error.CodeMsgPair.Code, Id,
                Error.CodeMsgPair.Msg.c_str());
  };
  Socket.OnManagedAccounts = [](qor::TQorSocket*, const std::string& Accounts) {
    std::printf("accounts: %s\n", Accounts.c_str());
  };
  Socket.OnNextValidId = [](qor::TQorSocket*, int32_t NextValidId) {
    std::printf("next valid order id: %d\n", NextValidId);
  };
  Socket.OnCurrentTime = [](qor::TQorSocket*, qor::TDateTime DateTime) {
    std::printf("peer's clock: %s\n", qor::FormatTwsDateTime(DateTime, "UTC").c_str());
  };

  Socket.SetConnected(true);
  // Orders may be placed once the next valid id is in; a session that does
  // not get that far within 5 seconds is not worth waiting for.
  if (!Socket.WaitForOrderIds(5000)) {
    const std::string Reason = Socket.LastSocketError();
    std::fprintf(stderr, "hello_tws: no session%s%s\n", Reason.empty() ? "" : ": ", Reason.c_str());
    Socket.SetConnected(false);
    return 1;
  }
  std::printf("server version: %d\n", Socket.ServerVersion());
  Socket.GetCurrentTWSTime();

  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (Socket.Connected()) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        End - std::chrono::steady_clock::now());
    if (Left.count() <= 0) break;
    Socket.Pump(static_cast<int32_t>(Left.count()));
  }
  Socket.SetConnected(false);
  return 0;
}
