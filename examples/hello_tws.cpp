// The smallest host: connects, prints what the peer says for a few seconds,
// disconnects. Usage: hello_tws [host] [port]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
  // No invoker is installed: callbacks run on the reader thread.
  Socket.SetConnected(true);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf("server version: %d\n", Socket.ServerVersion());
  Socket.SetConnected(false);
  return 0;
}
