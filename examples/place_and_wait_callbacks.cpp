// The same as place_and_wait, with callbacks: the order's status and the
// errors under its id decide when the wait ends. Every callback runs on this
// thread, inside Pump.
// Usage: place_and_wait_callbacks [host] [port] [symbol]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/QorSocketAPI.h"
#include "model/QorErrorClass.h"

int main(int argc, char** argv) {
  const std::string Symbol = argc > 3 ? argv[3] : "IBM";
  qor::TQorSocket Socket;
  Socket.SetTWSHostAddress(argc > 1 ? argv[1] : "127.0.0.1");
  Socket.SetTWSPort(argc > 2 ? std::atoi(argv[2]) : 7497);
  Socket.SetClientID(8);
  Socket.SetConnected(true);
  if (!Socket.WaitForOrderIds(5000)) {
    std::fprintf(stderr, "place_and_wait_callbacks: no session: %s\n",
                 Socket.LastSocketError().c_str());
    return 1;
  }

  qor::TQorOrder Order;
  Order.SetSymbol(Symbol);
  Order.SetSecurityType(qor::stStock);
  Order.SetExchange("SMART");
  Order.SetCurrency("USD");
  Order.SetAction(qor::qorBuy);
  Order.SetQuantity(10);
  Order.SetOrderType(qor::otMarket);

  // The callbacks and the loop below share these three. They need no lock, as the callbacks run
  // inside Pump on this thread.
  int32_t Id = -1;
  bool Ended = false;
  bool Filled = false;
  Socket.OnOrderStatus = [&](qor::TQorSocket*, qor::TQorOrder* Placed, qor::TQorOrderState State) {
    // Other states of this order, and other orders, leave the wait running.
    if (Placed->TempId() != Id || (State != qor::osFilled && State != qor::osCancelled)) return;
    Ended = true;
    Filled = State == qor::osFilled;
    if (Filled)
      std::printf("filled %g %s at %.2f\n", Placed->Filled(), Symbol.c_str(), Placed->FillPrice());
  };
  Socket.OnError = [&](qor::TQorSocket*, int32_t ErrorId, const qor::TQorErrorData& Error) {
    // The id alone does not decide: a message of another class under this order's id does not end
    // the wait.
    if (ErrorId != Id || qor::ErrorClassOf(Error.CodeMsgPair.Code) != qor::TQorErrorClass::Request)
      return;
    std::fprintf(stderr, "place_and_wait_callbacks: not filled: %d %s\n", Error.CodeMsgPair.Code,
                 Error.CodeMsgPair.Msg.c_str());
    Ended = true;
  };
  // The handlers are in place before the order goes out, and Id is set before the loop pumps, so a
  // status can be matched to it.
  Id = Socket.PlaceOrder(&Order);
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A negative id skips the loop. Short turns let the deadline and the connection be checked again
  // between calls.
  while (Id >= 0 && !Ended && Socket.Connected() && std::chrono::steady_clock::now() < End)
    Socket.Pump(100);
  Socket.SetConnected(false);
  // A cancelled order, an error, a lost connection and a timeout all leave Filled false and so
  // exit with 1.
  return Filled ? 0 : 1;
}
