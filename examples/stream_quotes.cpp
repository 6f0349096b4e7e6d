// Streams quotes of one stock for a few seconds in the default mode: every
// callback runs on this thread, inside Pump. The subscription is cancelled
// before the program ends; an error under its id ends it early (exit 1).
// Usage: stream_quotes [host] [port] [symbol] [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/QorSocketAPI.h"
#include "model/QorErrorClass.h"

int main(int argc, char** argv) {
  const std::string Symbol = argc > 3 ? argv[3] : "IBM";
  const int Seconds = argc > 4 ? std::atoi(argv[4]) : 5;
  constexpr int32_t QuoteId = 1;

  qor::TQorSocket Socket;
  Socket.SetTWSHostAddress(argc > 1 ? argv[1] : "127.0.0.1");
  Socket.SetTWSPort(argc > 2 ? std::atoi(argv[2]) : 7497);
  Socket.SetClientID(9);
  bool Refused = false;
  Socket.OnError = [&](qor::TQorSocket*, int32_t Id, const qor::TQorErrorData& Error) {
    // Farm notices and warnings are no failure; an error under the
    // subscription's id ends it.
    if (Id == QuoteId && qor::ErrorClassOf(Error.CodeMsgPair.Code) == qor::TQorErrorClass::Request)
      Refused = true;
    std::fprintf(stderr, "error %d (id %d): %s\n", Error.CodeMsgPair.Code, Id,
                 Error.CodeMsgPair.Msg.c_str());
  };
  // Bid, ask and last come with their sizes, tagged with the size tick
  // (ttBidSize, ttAskSize, ttLastSize); OnTickPrice follows with ttBid, ...
  Socket.OnTickPriceAndSize = [](qor::TQorSocket*, int32_t, qor::TQorTickType SizeTick,
                                 double Price, double Size) {
    std::printf("%s %.2f x %g\n", qor::EnumName(SizeTick), Price, Size);
  };

  Socket.SetConnected(true);
  // Requests may be made at once: made while the session starts, they go
  // out as soon as the peer's version is known.
  qor::TQorOrder Stock;
  Stock.SetSymbol(Symbol);
  Stock.SetSecurityType(qor::stStock);
  Stock.SetExchange("SMART");
  Stock.SetCurrency("USD");
  Socket.GetMarketData(QuoteId, &Stock, "");

  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (Socket.Connected() && !Refused && std::chrono::steady_clock::now() < End) Socket.Pump(100);
  const bool Streamed = Socket.Connected() && !Refused;
  if (Socket.Connected()) Socket.CancelMarketData(QuoteId);
  const std::string Reason = Socket.LastSocketError();
  Socket.SetConnected(false);
  if (!Streamed) {
    std::fprintf(stderr, "stream_quotes: ended early%s%s\n", Reason.empty() ? "" : ": ",
                 Reason.c_str());
    return 1;
  }
  return 0;
}
