// Places a market order and waits for its fill with the awaitable layer:
// one future, no callbacks. The default mode: get() pumps the component on
// this thread while it waits.
// Usage: place_and_wait [host] [port] [symbol]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "awaitable/QorAwaitable.h"

int main(int argc, char** argv) {
  const std::string Symbol = argc > 3 ? argv[3] : "IBM";
  qor::TQorSocket Socket;
  Socket.SetTWSHostAddress(argc > 1 ? argv[1] : "127.0.0.1");
  Socket.SetTWSPort(argc > 2 ? std::atoi(argv[2]) : 7497);
  Socket.SetClientID(7);
  Socket.SetConnected(true);
  if (!Socket.WaitForOrderIds(5000)) {
    std::fprintf(stderr, "place_and_wait: no session: %s\n", Socket.LastSocketError().c_str());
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

  qor::TQorAwaitable Ask(Socket);
  const auto Answer = Ask.PlaceAndWait(Order, std::chrono::seconds(30)).get();
  if (!Answer.Ok()) {
    std::fprintf(stderr, "place_and_wait: not filled: %d %s\n", Answer.Error.CodeMsgPair.Code,
                 Answer.Error.CodeMsgPair.Msg.c_str());
    return 1;
  }
  std::printf("filled %g %s at %.2f\n", Answer.Value.Filled(), Symbol.c_str(),
              Answer.Value.FillPrice());
  Socket.SetConnected(false);
  return 0;
}
