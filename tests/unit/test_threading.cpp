// The threading contract: where callbacks run in each mode, requests held
// during the handshake, readiness for orders, no lock held around host
// code, the scoped lock for other threads, and every wait bounded. Built to
// run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using test::TFields;

// Generous bound of every wait: the tests run under sanitizers on a loaded
// machine.
constexpr auto Patience = 30s;

// Pumps until Done holds or the bound is over.
bool PumpUntil(TQorSocket& Socket, const std::function<bool()>& Done) {
  // The steady clock keeps the bound right even if the system time is changed. Done is asked
  // before the first pump, so a condition that already holds returns true without running a
  // callback. The deadline is looked at only between pumps, so the last Pump(20) can end slightly
  // after it.
  const auto End = std::chrono::steady_clock::now() + Patience;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > End) return false;
    Socket.Pump(20);
  }
  return true;
}

// Runs Work on another thread and fails the test (instead of hanging the
// run) when it has not finished within the bound: a deadlock shows as a
// failure.
void FinishesInTime(const char* What, std::function<void()> Work) {
  // The async policy forces a real thread. With a deferred task, wait_for would answer "deferred"
  // instead of "ready" and the work would not have been started.
  auto Done = std::async(std::launch::async, std::move(Work));
  if (Done.wait_for(Patience) != std::future_status::ready) {
    ADD_FAILURE() << What << " did not finish: deadlock";
    // A future from std::async blocks in its destructor until the task ends, so returning after
    // the failure would hang on the very deadlock just found. _Exit ends the process without
    // running destructors; the tests after this one are then not run.
    std::_Exit(1);
  }
  // Rethrows in the test's thread whatever exception Work raised, so that it isn't lost with the
  // worker.
  Done.get();
}

TEST(ThreadingPumped, CallbacksRunOnlyInsidePumpOnTheHostThread) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  const std::thread::id Host = std::this_thread::get_id();
  std::atomic<int> OffThread{0};
  std::atomic<bool> InPump{false};
  std::atomic<int> OutsidePump{0};
  std::vector<int32_t> Ticks;
  // Called from the callbacks below. It only counts violations, and the counters are compared with
  // zero at the end. They are atomic because a callback on a wrong thread is exactly the case to
  // be caught.
  auto Check = [&] {
    if (std::this_thread::get_id() != Host) ++OffThread;
    if (!InPump) ++OutsidePump;
  };
  Socket.OnTickSize = [&](TQorSocket*, int32_t DataId, TQorTickType, double) {
    Check();
    Ticks.push_back(DataId);
  };
  bool Ready = false;
  Socket.OnConnectionState = [&](TQorSocket*, TQorConnection State) {
    Check();
    // Stays true once set, so a later state cannot undo it while PumpUntil is still asking.
    Ready = Ready || State == twsReady;
  };
  Socket.SetTWSPort(Peer.Port());
  InPump = true;  // twsConnecting fires inside SetConnected, on this thread
  Socket.SetConnected(true);
  InPump = false;
  // InPump is false during this step: a callback fired by the arriving handshake reply itself,
  // rather than by a later pump, would be counted in OutsidePump.
  Peer.AcceptSession(176);
  InPump = true;
  ASSERT_TRUE(PumpUntil(Socket, [&] { return Ready; }));
  InPump = false;
  Peer.ReadMessage();  // start API
  // The third field carries 1 to 50 and comes back as DataId, so the size, the first and the last
  // element together show that the ticks arrived complete and in sequence.
  for (int I = 1; I <= 50; ++I) Peer.SendMessage({"2", "6", std::to_string(I), "0", "100"});
  const auto End = std::chrono::steady_clock::now() + Patience;
  // Written out instead of using PumpUntil, because InPump has to be true during each Pump call
  // and false again between them.
  while (Ticks.size() < 50 && std::chrono::steady_clock::now() < End) {
    InPump = true;
    Socket.Pump(50);
    InPump = false;
  }
  // An ASSERT, as front() and back() on an empty vector would be undefined behaviour.
  ASSERT_EQ(Ticks.size(), 50u);
  EXPECT_EQ(Ticks.front(), 1);
  EXPECT_EQ(Ticks.back(), 50);
  EXPECT_EQ(OffThread, 0);
  EXPECT_EQ(OutsidePump, 0);
}

TEST(ThreadingReadiness, RequestsMadeWhileConnectingFollowTheStartApiMessage) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Peer.Port());
  // The 5 comes back as the third field of the start API message checked below.
  Socket.SetClientID(5);
  // The system can complete the TCP connect from the listen queue before the peer calls Accept,
  // which is how a single thread can play both sides here.
  Socket.SetConnected(true);
  // Before any reply: held, not sent.
  Socket.GetCurrentTWSTime();
  Socket.GetManagedAccts();
  ASSERT_TRUE(Peer.Accept());
  EXPECT_EQ(Peer.ReadHandshake(), "v100..199");
  Peer.SendMessage({"176", "20261215 10:00:00 UTC"});
  ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
  // The start API message must come first although both requests were made earlier. Behind it the
  // held requests keep their call order: 49 for the time, then 17 for the accounts.
  EXPECT_EQ(Peer.ReadMessage(), (TFields{"71", "2", "5", ""}));
  EXPECT_EQ(Peer.ReadMessage(), (TFields{"49", "1"}));
  EXPECT_EQ(Peer.ReadMessage(), (TFields{"17", "1"}));
}

TEST(ThreadingReadiness, HeldRequestsAreRefusedWithTheirIdsWhenTheHandshakeFails) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  // Made before the handshake is answered, so it is held. Its id 42 must come back in the refusal,
  // which lets a host tell which request was dropped.
  Socket.CancelMarketData(42);
  ASSERT_TRUE(Peer.Accept());
  Peer.ReadHandshake();
  // The peer has read the handshake but sends no reply, so this close makes the handshake fail
  // instead of ending a ready session.
  Peer.CloseClient();
  ASSERT_TRUE(Recorder.WaitFor("state twsClosed"));
  // The sequence matters: the reason comes first with id -1, then the refusal of the held request
  // with its own id, and only then the two state changes. A host has therefore heard about request
  // 42 before it sees twsFailed.
  EXPECT_EQ(Recorder.Lines(), (std::vector<std::string>{
                                  "state twsConnecting", "error -1 521 Couldn't connect to TWS.",
                                  "error 42 504 Not connected / connection lost", "state twsFailed",
                                  "state twsClosed"}));
}

TEST(ThreadingReadiness, OrderIdsReadyOnceTheNextValidIdArrives) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  std::vector<int32_t> Announced;
  Socket.OnNextValidId = [&](TQorSocket*, int32_t Id) { Announced.push_back(Id); };
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  EXPECT_FALSE(Socket.OrderIdsReady());
  Peer.AcceptSession(176);
  // The session is accepted, but no message 9 has been sent yet, so the wait has to run out its
  // 100 ms and answer false.
  EXPECT_FALSE(Socket.WaitForOrderIds(100));
  EXPECT_EQ(Peer.ReadMessage()[0], "71");  // start API, sent as the wait pumped
  Peer.SendMessage({"9", "1", "300"});
  ASSERT_TRUE(Socket.WaitForOrderIds(30000));
  EXPECT_TRUE(Socket.OrderIdsReady());
  EXPECT_EQ(Announced, std::vector<int32_t>{300});
  TQorOrder Order;
  Order.SetSymbol("AAPL");
  Order.SetQuantity(1);
  // The peer announced 300 and the first order gets 301: the id handed out is one above the
  // announced number. In the same way an announced 0 leads to order id 1 in the scoped lock test
  // below.
  EXPECT_EQ(Socket.PlaceOrder(&Order), 301);
  // A closed connection has no ids, and a wait on it ends at once.
  Socket.SetConnected(false);
  EXPECT_FALSE(Socket.OrderIdsReady());
  // The wait asks for 600000 ms, ten minutes, while Patience is 30 seconds. Only a wait that
  // notices the closed connection passes; one that sat out its own timeout would be reported as a
  // deadlock.
  FinishesInTime("a wait on a closed connection",
                 [&] { EXPECT_FALSE(Socket.WaitForOrderIds(600000)); });
}

TEST(ThreadingReadiness, WaitForOrderIdsEndsWhenThePeerCloses) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  Socket.SetCallbacksOnReaderThread(true);
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession(176);
  Peer.ReadMessage();
  // Closing on a separate thread lets the close land before the wait starts or in the middle of
  // it. The wait must answer false in both cases.
  std::thread Closer([&] { Peer.CloseClient(); });
  FinishesInTime("a wait while the peer closes",
                 [&] { EXPECT_FALSE(Socket.WaitForOrderIds(600000)); });
  // A std::thread that is still joinable when destroyed calls std::terminate, so it is joined
  // before the scope ends.
  Closer.join();
}

// A host that takes its own lock around requests and inside callbacks.
TEST(ThreadingLocks, HostLockAroundRequestsAndInsideCallbacksCannotDeadlock) {
  for (const bool ReaderThread : {true, false}) {
    test::TTestPeer Peer;
    TQorSocket Socket;
    std::mutex HostLock;
    std::atomic<int> Ticks{0};
    Socket.SetCallbacksOnReaderThread(ReaderThread);
    Socket.OnTickSize = [&](TQorSocket*, int32_t, TQorTickType, double) {
      // The requester below holds this same mutex while it calls into the socket. If the socket
      // held a lock of its own while running this callback, the two threads could take the two
      // locks in opposite order and each wait for the other.
      std::lock_guard<std::mutex> Guard(HostLock);
      ++Ticks;
    };
    std::atomic<bool> Ready{false};
    Socket.OnConnectionState = [&](TQorSocket*, TQorConnection State) {
      if (State == twsReady) Ready = true;
    };
    Socket.SetTWSPort(Peer.Port());
    Socket.SetConnected(true);
    Peer.AcceptSession(176);
    // Bytes right behind the handshake reply are not kept: feed after it.
    ASSERT_TRUE(PumpUntil(Socket, [&] { return Ready.load(); }));
    Peer.ReadMessage();  // start API
    constexpr int Count = 2000;
    // Feeds from its own thread so that ticks are decoded while requests are being made, which is
    // the overlap the test needs.
    std::thread Feeder([&] {
      for (int I = 0; I < Count; ++I) Peer.SendMessage({"2", "6", "1", "0", "100"});
    });
    FinishesInTime(ReaderThread ? "requests under the host's lock, callbacks on the reader thread"
                                : "requests under the host's lock, callbacks pumped",
                   [&] {
                     std::thread Requester([&] {
                       for (int I = 0; I < 300; ++I) {
                         // Taken anew for each request, so callbacks waiting for the lock get
                         // their turn between the 300 calls.
                         std::lock_guard<std::mutex> Guard(HostLock);
                         Socket.CancelMarketData(I);
                       }
                     });
                     const auto End = std::chrono::steady_clock::now() + Patience;
                     // Pumps in both modes. The 1 ms sleep applies only with the reader thread and
                     // only after Pump returned 0; it keeps the loop from spinning while the ticks
                     // arrive elsewhere.
                     while (Ticks < Count && std::chrono::steady_clock::now() < End)
                       if (Socket.Pump(20) == 0 && ReaderThread) std::this_thread::sleep_for(1ms);
                     Requester.join();
                   });
    Feeder.join();
    // An exact match: a lost tick and one delivered twice both fail it.
    EXPECT_EQ(Ticks, Count) << (ReaderThread ? "reader thread" : "pumped");
  }
}

// Another thread reads the book under the scoped lock while the reader
// thread decodes order statuses into it.
TEST(ThreadingLocks, ScopedLockLetsAnotherThreadReadTheBook) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  Socket.SetCallbacksOnReaderThread(true);
  std::atomic<int> Statuses{0};
  Socket.OnOrderStatus = [&](TQorSocket*, TQorOrder*, TQorOrderState) { ++Statuses; };
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession(176);
  Peer.ReadMessage();
  // Announces 0, so the order placed below gets id 1, the id that the statuses then refer to.
  Peer.SendMessage({"9", "1", "0"});
  ASSERT_TRUE(Socket.WaitForOrderIds(30000));
  TQorOrder Order;
  Order.SetSymbol("AAPL");
  Order.SetQuantity(100);
  const int32_t Id = Socket.PlaceOrder(&Order);
  ASSERT_EQ(Id, 1);
  constexpr int Count = 300;
  // The fourth field is the filled quantity and rises by one with each message, from 1 to 300,
  // which gives the reading thread a value that may never go back.
  std::thread Feeder([&] {
    for (int I = 1; I <= Count; ++I)
      Peer.SendMessage({"3", std::to_string(Id), "Submitted", std::to_string(I),
                        std::to_string(100 - I % 100), "10.5", "77", "0", "10.5", "0", "", "0"});
  });
  double LastSeen = 0;
  const auto End = std::chrono::steady_clock::now() + Patience;
  while (Statuses < Count && std::chrono::steady_clock::now() < End) {
    // Lives for one turn of the loop. Held across all turns it would keep the reader thread from
    // updating the book, and Statuses could not reach Count. The pointer fetched below is used
    // only while this lock is held.
    TQorSocketLock Lock(Socket);
    const TQorOrder* Stored = Socket.Orders().GetOrder(Id, 0);
    ASSERT_NE(Stored, nullptr);
    // Greater or equal, since the loop may look several times between two statuses or miss some in
    // between.
    EXPECT_GE(Stored->Filled(), LastSeen);
    LastSeen = Stored->Filled();
  }
  Feeder.join();
  EXPECT_EQ(Statuses, Count);
  // The feeder has ended, but the socket's reader thread still exists, so the final read takes the
  // lock as well.
  TQorSocketLock Lock(Socket);
  EXPECT_EQ(Socket.Orders().GetOrder(Id, 0)->Filled(), Count);
}

TEST(ThreadingCallbacks, ARaisingCallbackIsReportedAndDecodingGoesOn) {
  test::TConnected Session(176);
  int Prices = 0;
  Session.Socket.OnTickPrice = [&](TQorSocket*, int32_t DataId, TQorTickType, double,
                                   const TQorTickAttrib&) {
    // Counted before the throw, so the tick whose handler raises is included and the wait below
    // can reach 2.
    ++Prices;
    if (DataId == 1) throw std::runtime_error("handler broke");
  };
  // Both frames go out in one send, so they can sit in the input together. The exception raised
  // for the first must not cost the second.
  Session.Peer.Send(test::Frame({"1", "6", "1", "1", "10.5", "100", "0"}) +
                    test::Frame({"1", "6", "2", "1", "10.5", "100", "0"}));
  ASSERT_TRUE(PumpUntil(Session.Socket, [&] { return Prices == 2; }));
  EXPECT_TRUE(
      Session.Recorder.WaitFor("error -1 951 A callback raised an exception: handler broke"));
  // A raising handler is reported as 951 only; a line with 950 would mean it was also reported in
  // another way.
  for (const std::string& Line : Session.Recorder.Lines())
    EXPECT_EQ(Line.find(" 950 "), std::string::npos);
}

TEST(ThreadingCallbacks, ReconnectingFromInsideTheClosedCallbackWorks) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  bool Reconnect = true;
  // Assigned after Attach, so it takes the place of the recorder's own handler and has to add the
  // "state" lines itself for WaitFor to find.
  Socket.OnConnectionState = [&](TQorSocket* Sender, TQorConnection State) {
    Recorder.Add(std::string("state ") + EnumName(State));
    if (State == twsClosed && Reconnect) {
      // Cleared before the nested call, so that a later twsClosed, such as one at the end of the
      // test, does not open a further connection.
      Reconnect = false;
      Sender->SetConnected(true);
    }
  };
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession(176);
  ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
  Socket.SetConnected(false);
  Peer.AcceptSession(176);
  // Five lines: connecting, ready and closed from the first session, then connecting and ready
  // from the one opened inside the callback.
  ASSERT_TRUE(Recorder.WaitForCount(5));
  EXPECT_EQ(Recorder.Lines(),
            (std::vector<std::string>{"state twsConnecting", "state twsReady", "state twsClosed",
                                      "state twsConnecting", "state twsReady"}));
  EXPECT_TRUE(Socket.Connected());
}

// Every id the peer sends is decoded; an id outside the table is reported
// as unknown and, with length prefixes, only its own frame is lost.
TEST(ThreadingDecoding, EveryKnownIdIsDecodedAndAnUnknownOneReported) {
  // Besides both ends, the table has gaps at 22 to 44, at 48 and at 60.
  const auto Known = [](int32_t Id) {
    return (Id >= 1 && Id <= 21) || (Id >= 45 && Id <= 47) || (Id >= 49 && Id <= 59) ||
           (Id >= 61 && Id <= 109);
  };
  // Starts below zero and runs two past the last known id, so 0 and 110, the neighbours of both
  // ends, are covered.
  for (int32_t Id = -2; Id <= 111; ++Id)
    EXPECT_EQ(TQorSocket::DecodesMessage(Id), Known(Id)) << "message id " << Id;

  test::TConnected Session(176);
  // The unknown id 60 is followed by a known message in the same send. Times can reach 1 only if
  // decoding resumes exactly at the second frame.
  Session.Peer.Send(test::Frame({"60", "1", "5"}) + test::Frame({"49", "1", "1700000000"}));
  int Times = 0;
  Session.Socket.OnCurrentTime = [&](TQorSocket*, TDateTime) { ++Times; };
  ASSERT_TRUE(PumpUntil(Session.Socket, [&] { return Times == 1; }));
  EXPECT_EQ(Session.Recorder.Lines(),
            (std::vector<std::string>{"error 60 505 Fatal Error: Unknown message id."}));
}

// ---- every wait bounded

using test::TSilentListener;

TEST(ThreadingBounds, AConnectThatGetsNoAnswerEndsAtItsTimeout) {
  TSilentListener Listener;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Listener.Port());
  Socket.SetConnectTimeout(300);
  std::atomic<bool> Connecting{true};
  std::atomic<int> Answers{0};
  // Another thread's questions are answered while the connect waits.
  std::thread Asker([&] {
    while (Connecting) {
      Socket.Connected();
      Socket.ServerVersion();
      ++Answers;
      std::this_thread::sleep_for(1ms);
    }
  });
  FinishesInTime("a connect without answer", [&] { Socket.SetConnected(true); });
  Connecting = false;
  Asker.join();
  EXPECT_GT(Answers, 0);
  const std::vector<std::string> Lines = Recorder.Lines();
  ASSERT_FALSE(Lines.empty());
  if (Lines.back() == "state twsReady") GTEST_SKIP() << "this system accepted beyond the queue";
  // There is no twsClosed at the end: the transport never connected, so the attempt ends in
  // twsFailed. The handshake timeout test below, where TCP did connect, expects both states.
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       "state twsConnecting",
                       "error -1 " + std::to_string(ErrConnectFail.Code) + " " + ErrConnectFail.Msg,
                       "state twsFailed"}));
  EXPECT_EQ(Socket.LastSocketError(), "no answer within 300 ms");
  EXPECT_FALSE(Socket.Connected());
}

TEST(ThreadingBounds, DisconnectFromAnotherThreadEndsAPendingConnect) {
  TSilentListener Listener;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Listener.Port());
  // Ten minutes, far beyond Patience, so the connect timeout cannot be what ends the attempt; only
  // the disconnect can.
  Socket.SetConnectTimeout(600000);
  std::thread Connector([&] { Socket.SetConnected(true); });
  // Makes sure the connect has begun. Without this, the disconnect could run first and find
  // nothing to end, and the connector would then wait for its long timeout.
  ASSERT_TRUE(Recorder.WaitFor("state twsConnecting"));
  // The join belongs to the bounded work: the disconnect has to return, and the thread blocked in
  // SetConnected(true) has to come back too.
  FinishesInTime("a disconnect during a connect", [&] {
    Socket.SetConnected(false);
    Connector.join();
  });
  EXPECT_FALSE(Socket.Connected());
  const std::vector<std::string> Lines = Recorder.Lines();
  if (Lines.size() > 1 && Lines[1] == "state twsReady") GTEST_SKIP() << "accepted beyond the queue";
  // An end asked for by the host is no failure, so neither an error line nor twsFailed may appear.
  EXPECT_EQ(Lines, (std::vector<std::string>{"state twsConnecting", "state twsClosed"}));
}

// AbandonConnect ends only a TCP connect under way; a connection whose
// transport has connected (in its handshake, or ready) is left as it is.
TEST(ThreadingBounds, AbandonConnectEndsOnlyAConnectUnderWay) {
  {
    TSilentListener Listener;
    TQorSocket Socket;
    test::TRecorder Recorder;
    Recorder.Attach(Socket);
    Socket.SetTWSPort(Listener.Port());
    Socket.SetConnectTimeout(600000);
    std::thread Connector([&] { Socket.SetConnected(true); });
    ASSERT_TRUE(Recorder.WaitFor("state twsConnecting"));
    FinishesInTime("an abandoned connect", [&] {
      Socket.AbandonConnect();
      Connector.join();
    });
    EXPECT_FALSE(Socket.Connected());
    EXPECT_TRUE(Socket.EndedByHost());
    EXPECT_EQ(Recorder.Lines(),
              (std::vector<std::string>{"state twsConnecting", "state twsClosed"}));
  }
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  ASSERT_TRUE(Peer.Accept());
  Socket.AbandonConnect();  // in the handshake
  // Connected() is already true during the handshake, while Ready() becomes true only after the
  // reply has been handled.
  EXPECT_TRUE(Socket.Connected());
  EXPECT_FALSE(Socket.Ready());
  Peer.ReadHandshake();
  Peer.SendMessage({"176", "20261215 10:00:00 UTC"});
  ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
  EXPECT_TRUE(Socket.Ready());
  Socket.AbandonConnect();  // ready
  EXPECT_TRUE(Socket.Ready());
  // Neither of the two AbandonConnect calls may leave a trace: no closed state and no error.
  EXPECT_EQ(Recorder.Lines(), (std::vector<std::string>{"state twsConnecting", "state twsReady"}));
}

TEST(ThreadingBounds, NoHandshakeReplyEndsAtTheConnectTimeout) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Peer.Port());
  // The one setting bounds both phases. Here TCP connects at once, and the 300 ms limit the wait
  // for the handshake reply.
  Socket.SetConnectTimeout(300);
  Socket.SetConnected(true);
  ASSERT_TRUE(Peer.Accept());
  Peer.ReadHandshake();
  ASSERT_TRUE(Recorder.WaitFor("state twsClosed"));
  EXPECT_EQ(Recorder.Lines(), (std::vector<std::string>{"state twsConnecting",
                                                        "error -1 521 Couldn't connect to TWS.",
                                                        "state twsFailed", "state twsClosed"}));
  EXPECT_EQ(Socket.LastSocketError(), "no handshake reply within 300 ms");
}

// A peer that stops reading: the sends fill its window, the bound ends the
// connection once, and a disconnect from another thread is never stuck.
TEST(ThreadingBounds, APeerThatStopsReadingFailsTheConnectionOnce) {
  // The first round lets the 300 ms send timeout end the connection. The second sets ten minutes,
  // so only the disconnect from this thread can free the blocked sender.
  for (const bool DisconnectMidway : {false, true}) {
    test::TTestPeer Peer;
    TQorSocket Socket;
    test::TRecorder Recorder;
    Recorder.Attach(Socket);
    Socket.SetTWSPort(Peer.Port());
    Socket.SetSendTimeout(DisconnectMidway ? 600000 : 300);
    Socket.SetConnected(true);
    Peer.AcceptSession(176);
    ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
    Peer.ReadMessage();
    // Drops the lines of the connect, so the states collected below belong to the end of the
    // connection alone.
    Recorder.Clear();
    std::atomic<int> Sent{0};
    std::thread Flood([&] {
      TQorOrder Contract;
      // The long symbol makes each request at least 200 bytes. All 200000 of them would come to
      // more than 40 MB, meant to overfill the buffers between the two sides long before the loop
      // is through.
      Contract.SetSymbol(std::string(200, 'X'));
      for (int I = 0; I < 200000 && Socket.Connected(); ++I, ++Sent)
        Socket.GetMarketData(I, &Contract, std::string());
    });
    if (DisconnectMidway) {
      // Once the sends stall (or the connection is gone), end it from here.
      for (int Before = -1; Sent != Before && Socket.Connected();) {
        Before = Sent;
        std::this_thread::sleep_for(200ms);
      }
      FinishesInTime("a disconnect during a blocked send", [&] { Socket.SetConnected(false); });
    }
    FinishesInTime("a flood of requests into a peer that stopped reading", [&] { Flood.join(); });
    std::vector<std::string> Lines = Recorder.Lines();
    // Requests after the end are refused one by one; the end itself is told once.
    std::vector<std::string> States;
    int SendFailures = 0;
    for (const std::string& Line : Lines) {
      // rfind with position 0 can match only at the start of the line, so this is a prefix test.
      if (Line.rfind("state ", 0) == 0) States.push_back(Line);
      if (Line.find(" 953 ") != std::string::npos) ++SendFailures;
    }
    if (DisconnectMidway) {
      EXPECT_EQ(States, std::vector<std::string>{"state twsClosed"});
      EXPECT_EQ(SendFailures, 0);
    } else {
      // A timeout is a failure: 953 is reported once and twsFailed comes before twsClosed, whereas
      // the host's own disconnect gives twsClosed alone.
      EXPECT_EQ(States, (std::vector<std::string>{"state twsFailed", "state twsClosed"}));
      EXPECT_EQ(SendFailures, 1);
      EXPECT_EQ(Socket.LastSocketError(), "the peer read nothing for 300 ms");
    }
    EXPECT_FALSE(Socket.Connected());
  }
}

}  // namespace
}  // namespace qor
