// Requests made while the handshake runs: held as calls and made once the
// server version is known, so they go out exactly as the same requests made
// after the peer's next valid id, at every server version.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::TFields;

// An order whose message has fields that come and go between server
// versions 100 and 199.
TQorOrder LimitOrder() {
  TQorOrder Order = test::Stock("IBM");
  Order.SetPrimaryExchange("NYSE");
  Order.SetAction(qorBuy);
  Order.SetOrderType(otLimit);
  Order.SetQuantity(100);
  Order.SetPrice(123.25);
  return Order;
}

// The requests of the comparison, made through the public methods.
void MakeRequests(TQorSocket& Socket, std::vector<int32_t>& OrderIds) {
  TQorOrder Quote = test::Stock("AAPL");
  Quote.SetTradingClass("NMS");
  Socket.GetMarketData(11, &Quote, "233,");
  const TQorOrder Details = test::Stock("MSFT");
  Socket.GetInstrumentSpecs(12, &Details, false);
  Socket.GetHistoricalData(13, "IBM", "", "SMART", "", "USD", "NYSE", "", stStock, rtNone, 0,
                           "20261215 16:00:00 US/Eastern", 2, 0, bs1Hour, cdTrades, false, false,
                           false, 1, 0, "", {});
  const TQorOrder Order = LimitOrder();
  OrderIds.push_back(Socket.PlaceOrder(&Order));
}

constexpr size_t RequestCount = 4;

std::vector<TFields> ReadRequests(test::TTestPeer& Peer) {
  std::vector<TFields> Messages;
  for (size_t I = 0; I < RequestCount; ++I) Messages.push_back(Peer.ReadMessage());
  return Messages;
}

// A component connecting to a scripted peer; nothing accepted yet.
struct TConnecting {
  TConnecting() {
    Recorder.Attach(Socket);
    Socket.SetTWSPort(Peer.Port());
    Socket.SetConnected(true);
  }
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
};

// Made right after SetConnected(true), before the peer has even accepted.
std::vector<TFields> HeldRequests(int32_t Version, std::vector<int32_t>& OrderIds) {
  TConnecting C;
  test::TTestPeer& Peer = C.Peer;
  test::TRecorder& Recorder = C.Recorder;
  MakeRequests(C.Socket, OrderIds);
  Peer.AcceptSession(Version);
  EXPECT_TRUE(Recorder.WaitFor("state twsReady"));
  EXPECT_EQ(Peer.ReadMessage()[0], "71");  // start API first
  return ReadRequests(Peer);
}

// Made once the peer's next valid id (0, so the order takes id 1 as the
// held one does on a new component) has arrived.
std::vector<TFields> ReadyRequests(int32_t Version, std::vector<int32_t>& OrderIds) {
  TConnecting C;
  test::TTestPeer& Peer = C.Peer;
  TQorSocket& Socket = C.Socket;
  test::TRecorder& Recorder = C.Recorder;
  Peer.AcceptSession(Version);
  EXPECT_TRUE(Recorder.WaitFor("state twsReady"));
  EXPECT_EQ(Peer.ReadMessage()[0], "71");
  Peer.SendMessage({"9", "1", "0"});
  EXPECT_TRUE(Socket.WaitForOrderIds(30000));
  MakeRequests(Socket, OrderIds);
  return ReadRequests(Peer);
}

TEST(HeldRequests, GoOutAsTheSameRequestsMadeOnceReadyAtEveryServerVersion) {
  std::vector<TFields> Previous;
  for (const int32_t Version : {100, 150, 199}) {
    SCOPED_TRACE("server version " + std::to_string(Version));
    std::vector<int32_t> HeldIds, ReadyIds;
    const std::vector<TFields> Held = HeldRequests(Version, HeldIds);
    const std::vector<TFields> Ready = ReadyRequests(Version, ReadyIds);
    ASSERT_EQ(Held.size(), RequestCount);
    EXPECT_EQ(Held, Ready);
    EXPECT_EQ(HeldIds, ReadyIds);
    EXPECT_EQ(HeldIds, std::vector<int32_t>{1});
    // Each kind in its own message, in the order asked.
    EXPECT_EQ(Held[0][0], "1");
    EXPECT_EQ(Held[1][0], "9");
    EXPECT_EQ(Held[2][0], "20");
    EXPECT_EQ(Held[3][0], "3");
    // The versions differ on the wire: the layout follows the version.
    EXPECT_NE(Held, Previous);
    Previous = Held;
  }
}

// A request refused by the version's checks is refused as it would be once
// ready: after the handshake, under the same id and text, and nothing goes out.
TEST(HeldRequests, VersionChecksApplyOnceTheVersionIsKnown) {
  TConnecting C;
  test::TTestPeer& Peer = C.Peer;
  TQorSocket& Socket = C.Socket;
  test::TRecorder& Recorder = C.Recorder;
  Socket.GetCurrentTimeInMillis();  // needs a newer server than 150
  Socket.GetCurrentTWSTime();
  Peer.AcceptSession(150);
  ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
  EXPECT_EQ(Peer.ReadMessage()[0], "71");
  EXPECT_EQ(Peer.ReadMessage(), (TFields{"49", "1"}));
  const std::vector<std::string> Lines = Recorder.Lines();
  ASSERT_GE(Lines.size(), 2u);
  EXPECT_EQ(Lines[1].rfind("error -1 503 The TWS is out of date and must be upgraded.", 0), 0u)
      << Lines[1];
}

// Ids are told at once; a bracket's orders and a cancel made meanwhile go
// out in order once the version is known.
TEST(HeldRequests, OrderCallsTellTheirIdsAtOnceAndGoOutInOrder) {
  TConnecting C;
  test::TTestPeer& Peer = C.Peer;
  TQorSocket& Socket = C.Socket;
  test::TRecorder& Recorder = C.Recorder;
  TQorOrder Parent = LimitOrder();
  TQorOrder Target = LimitOrder();
  Target.SetAction(qorSell);
  const int32_t ParentId = Socket.PlaceBracketOrder(Parent, {&Target});
  EXPECT_EQ(ParentId, 1);
  EXPECT_EQ(Target.ParentId(), 1);
  EXPECT_FALSE(Parent.Transmit());
  EXPECT_TRUE(Target.Transmit());
  Socket.CancelOrder(ParentId);
  EXPECT_EQ(Socket.Orders().Count(), 0) << "booked when written";
  Peer.AcceptSession(176);
  ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
  EXPECT_EQ(Peer.ReadMessage()[0], "71");
  const TFields ParentMessage = Peer.ReadMessage();
  const TFields TargetMessage = Peer.ReadMessage();
  const TFields Cancel = Peer.ReadMessage();
  EXPECT_EQ(ParentMessage[0], "3");
  EXPECT_EQ(ParentMessage[1], "1");
  EXPECT_EQ(TargetMessage[0], "3");
  EXPECT_EQ(TargetMessage[1], "2");
  EXPECT_EQ(Cancel[0], "4");
  EXPECT_EQ(Cancel[2], "1");
  TQorSocketLock Lock(Socket);
  EXPECT_EQ(Socket.Orders().Count(), 2);
}

}  // namespace
}  // namespace qor
