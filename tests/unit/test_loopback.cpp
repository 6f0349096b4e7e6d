// Whole connections over loopback in each place callbacks can run (pumped
// by the test, on the reader thread, through a host event loop):
// disconnect and destruction at awkward moments, and repeated connects.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::Frame;

// The tests send a frame holding only "60" as a probe. Once the recorder holds this line, that
// message has gone all the way through to the callbacks.
const std::string Unknown60 = "error 60 505 Fatal Error: Unknown message id.";

// A host event loop on the test's own thread: the invoker queues work,
// RunUntil runs it.
class TEventLoop {
 public:
  // The returned function keeps a pointer to this loop, so the loop must outlive the socket that
  // holds it. The tests therefore declare the loop before the socket. It may be called from the
  // reader thread while the test thread runs the queue, hence the lock.
  TQorMainThreadInvoker Invoker() {
    return [this](std::function<void()> Work) {
      std::lock_guard<std::mutex> Guard(FMutex);
      FQueue.push_back(std::move(Work));
    };
  }
  // Runs work until the queue is empty, including work that is queued by the work it runs, and
  // returns how many items ran.
  size_t RunPending() {
    size_t Ran = 0;
    for (;;) {
      std::function<void()> Work;
      {
        // The lock covers only taking the item out. Holding it during Work() would deadlock as
        // soon as the work posts something itself, and would block a reader thread that wants to
        // post.
        std::lock_guard<std::mutex> Guard(FMutex);
        if (FQueue.empty()) return Ran;
        Work = std::move(FQueue.front());
        FQueue.pop_front();
      }
      Work();
      ++Ran;
    }
  }
  // Done is tested on the calling thread between batches of work, and before the first one, so a
  // condition that already holds runs nothing. Returns false once ten seconds have passed without
  // it.
  bool RunUntil(const std::function<bool()>& Done) {
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > Limit) return false;
      // Sleeps only after a pass that found nothing to run, so queued work is never delayed.
      if (RunPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool WaitForWork() { return RunUntilQueued(1); }
  // Waits until at least Count items are queued but runs none of them. That leaves the posting
  // thread's work pending, which is the state the hand-off tests need before they disconnect or
  // destroy the socket.
  bool RunUntilQueued(size_t Count) {
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::mutex> Guard(FMutex);
        if (FQueue.size() >= Count) return true;
      }
      if (std::chrono::steady_clock::now() > Limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  // Guards FQueue, which is filled by one thread and emptied by another.
  std::mutex FMutex;
  std::deque<std::function<void()>> FQueue;
};

// Compares whole lines and does not wait. Callers that need to wait poll it through RunUntil,
// which runs the queued callbacks in between.
bool Seen(test::TRecorder& Recorder, const std::string& Line) {
  for (const std::string& Each : Recorder.Lines())
    if (Each == Line) return true;
  return false;
}

TEST(Loopback, SessionFromConnectToPeerClose) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Peer.Port());
  Socket.SetClientID(12);
  Socket.SetConnected(true);
  ASSERT_TRUE(Peer.Accept());
  EXPECT_EQ(Peer.ReadHandshake(), "v100..199");
  // This reply completes the handshake: only after it does the client report twsReady and send its
  // first message.
  Peer.SendMessage({"199", "20261215 10:00:00 UTC"});
  ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
  // The third field is the client id set above, 12.
  EXPECT_EQ(Peer.ReadMessage(), (std::vector<std::string>{"71", "2", "12", ""}));
  Peer.CloseClient();
  ASSERT_TRUE(Recorder.WaitFor("state twsClosed"));
  // Comparing the whole list also shows that an orderly close by the peer reports no twsFailed.
  EXPECT_EQ(Recorder.Lines(),
            (std::vector<std::string>{"state twsConnecting", "state twsReady", "state twsClosed"}));
  EXPECT_FALSE(Socket.Connected());
}

TEST(Loopback, ResetByPeerGivesFailedThenClosed) {
  if (test::RunsUnderWine()) GTEST_SKIP() << "Wine reads a connection reset as an orderly end";
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetCallbacksOnReaderThread(true);
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession();
  ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
  Peer.ReadMessage();  // the start-API message, so the reset carries no unread data
  // The argument asks for a reset in place of an orderly close, and the extra twsFailed before
  // twsClosed is how the client tells the two apart.
  Peer.CloseClient(true);
  ASSERT_TRUE(Recorder.WaitFor("state twsClosed"));
  EXPECT_EQ(Recorder.Lines(), (std::vector<std::string>{"state twsConnecting", "state twsReady",
                                                        "state twsFailed", "state twsClosed"}));
}

TEST(Loopback, MessagesEndingOnAFullReadAreDeliveredWithoutMoreData) {
  // Eight connections: both callback modes, each with totals of 2048, one byte less, one byte
  // more, and 4096.
  for (const bool ReaderThread : {false, true})
    for (size_t Total : {2048u, 4096u, 2047u, 2049u}) {
      test::TTestPeer Peer;
      TQorSocket Socket;
      test::TRecorder Recorder;
      Recorder.Attach(Socket);
      Socket.SetCallbacksOnReaderThread(ReaderThread);
      Socket.SetTWSPort(Peer.Port());
      Socket.SetConnected(true);
      Peer.AcceptSession();
      ASSERT_TRUE(Recorder.WaitFor("state twsReady"));
      // Filler frames of a message this test does not look at, then a probe,
      // Total bytes in all, sent in one go.
      const std::string Probe = Frame({"60"});
      std::string Bytes;
      while (Bytes.size() + Probe.size() < Total) {
        const size_t Room = Total - Probe.size() - Bytes.size();
        const size_t Filler = std::min<size_t>(Room, 500);
        if (Filler < 8) {
          Bytes += std::string(Room, '\0');  // too short for a frame: pad the probe's frame instead
          break;
        }
        // The 4 is the length prefix and the 3 is the "1" with the two field terminators, so the
        // frame is exactly Filler bytes long: 500 gives 493 x's. For a total of 2048 the 7-byte
        // probe leaves 2041, filled by four frames of 500 and one of 41.
        Bytes += Frame({"1", std::string(Filler - 4 - 3, 'x')});
      }
      if (Bytes.size() + Probe.size() != Total) {
        // Rebuild with the padding inside the last filler frame.
        Bytes.clear();
        const size_t Body = Total - Probe.size() - 4;
        Bytes = Frame({"1", std::string(Body - 3, 'x')});
      }
      Bytes += Probe;
      // The test means nothing if the size is off, so it stops here before sending.
      ASSERT_EQ(Bytes.size(), Total);
      Peer.Send(Bytes);
      // The probe is the last thing sent and the peer stays silent afterwards. A reader that
      // waited for another byte before decoding would time out here.
      EXPECT_TRUE(Recorder.WaitFor(Unknown60)) << Total;
    }
}

TEST(Loopback, RepeatedConnectAndDisconnect) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetTWSPort(Peer.Port());
  for (int Round = 0; Round < 200; ++Round) {
    // Cleared before connecting, so that each round is compared on its own lines only.
    Recorder.Clear();
    Socket.SetConnected(true);
    Peer.AcceptSession();
    ASSERT_TRUE(Recorder.WaitFor("state twsReady")) << Round;
    // The lines are compared right after this call without a wait, so twsClosed has to be reported
    // before it returns.
    Socket.SetConnected(false);
    ASSERT_EQ(Recorder.Lines(), (std::vector<std::string>{"state twsConnecting", "state twsReady",
                                                          "state twsClosed"}))
        << Round;
  }
}

TEST(Loopback, RepeatedCreateConnectDestroy) {
  test::TTestPeer Peer;
  for (int Round = 0; Round < 50; ++Round) {
    auto Socket = std::make_unique<TQorSocket>();
    test::TRecorder Recorder;
    Recorder.Attach(*Socket);
    Socket->SetCallbacksOnReaderThread(true);  // destroyed while the reader may be decoding
    Socket->SetTWSPort(Peer.Port());
    Socket->SetConnected(true);
    Peer.AcceptSession();
    ASSERT_TRUE(Recorder.WaitFor("state twsReady")) << Round;
    Peer.SendMessage({"60"});
    // This also has to come before the end of the round, because the recorder is destroyed first
    // there and the reader's callbacks still write to it.
    Socket.reset();  // while the reader may be processing
  }
}

TEST(Loopback, DestroyedWithUnpumpedInputLeavesNothingBehind) {
  test::TTestPeer Peer;
  for (int Round = 0; Round < 20; ++Round) {
    auto Socket = std::make_unique<TQorSocket>();
    Socket->SetTWSPort(Peer.Port());
    Socket->SetConnected(true);
    Peer.AcceptSession();  // its reply waits for a pump that never comes
    Peer.SendMessage({"60"});
    Socket.reset();  // LeakSanitizer checks that the unpumped work went with it
    // Destroying the socket must also close the connection, which is seen from the peer's side.
    EXPECT_TRUE(Peer.ClientClosed()) << Round;
  }
}

TEST(Loopback, InvokerRunsEverythingOnTheHostThread) {
  TEventLoop Loop;
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  // Needs no lock, because the callbacks that fill it are expected on the thread that reads it.
  std::vector<std::thread::id> Threads;
  Socket.OnEndOfStreamRead = [&](TQorSocket*) { Threads.push_back(std::this_thread::get_id()); };
  // Writes the state lines itself, because the waits below look for them in the recorder.
  Socket.OnConnectionState = [&](TQorSocket*, TQorConnection State) {
    Threads.push_back(std::this_thread::get_id());
    Recorder.Add(std::string("state ") + EnumName(State));
  };
  Socket.SetMainThreadInvoker(Loop.Invoker());
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession();
  ASSERT_TRUE(Loop.RunUntil([&] { return Seen(Recorder, "state twsReady"); }));
  Peer.SendMessage({"60"});
  ASSERT_TRUE(Loop.RunUntil([&] { return Seen(Recorder, Unknown60); }));
  Peer.CloseClient();
  ASSERT_TRUE(Loop.RunUntil([&] { return Seen(Recorder, "state twsClosed"); }));
  for (std::thread::id Id : Threads) EXPECT_EQ(Id, std::this_thread::get_id());
  EXPECT_FALSE(Socket.Connected());
}

TEST(Loopback, DisconnectWhileTheReaderWaitsForTheHandOff) {
  TEventLoop Loop;
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetMainThreadInvoker(Loop.Invoker());
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession();
  ASSERT_TRUE(Loop.RunUntil([&] { return Seen(Recorder, "state twsReady"); }));
  Peer.SendMessage({"60"});
  ASSERT_TRUE(Loop.WaitForWork());  // the reader now waits for the host
  // The host thread is the one the reader is waiting for. If this call waited for the reader
  // without first releasing it from the hand-off, neither could go on.
  Socket.SetConnected(false);
  Loop.RunPending();  // the stale work must do nothing
  // The list has no line for message 60: work that was queued but not run before the disconnect no
  // longer delivers its message.
  EXPECT_EQ(Recorder.Lines(),
            (std::vector<std::string>{"state twsConnecting", "state twsReady", "state twsClosed"}));
}

TEST(Loopback, DestroyWhileTheReaderWaitsForTheHandOff) {
  TEventLoop Loop;
  test::TTestPeer Peer;
  // Held by pointer so that it can be destroyed in the middle of the test, while the loop and its
  // queue live on.
  auto Socket = std::make_unique<TQorSocket>();
  test::TRecorder Recorder;
  Recorder.Attach(*Socket);
  Socket->SetMainThreadInvoker(Loop.Invoker());
  Socket->SetTWSPort(Peer.Port());
  Socket->SetConnected(true);
  Peer.AcceptSession();
  ASSERT_TRUE(Loop.RunUntil([&] { return Seen(Recorder, "state twsReady"); }));
  Peer.SendMessage({"60"});
  ASSERT_TRUE(Loop.WaitForWork());
  Socket.reset();     // must not wait for the host loop
  Loop.RunPending();  // work posted for the destroyed component
  EXPECT_FALSE(Seen(Recorder, Unknown60));
}

TEST(Loopback, OldConnectionsReaderNeverClosesANewerConnection) {
  TEventLoop Loop;
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetMainThreadInvoker(Loop.Invoker());
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession();
  ASSERT_TRUE(Loop.RunUntil([&] { return Seen(Recorder, "state twsReady"); }));
  // The peer closes; the old reader asks the host to disconnect, but the
  // host reconnects before that request runs.
  Peer.CloseClient();
  // Only waits for the close request to be queued. Running it here would end the old connection
  // before the host reconnects.
  ASSERT_TRUE(Loop.WaitForWork());
  Socket.SetConnected(false);
  // Drops the old connection's lines, so the comparison below sees only what the new one reported.
  Recorder.Clear();
  Socket.SetConnected(true);
  Peer.AcceptSession();
  // The stale request is ahead of the new connection's work in the queue, so it runs during this
  // wait.
  ASSERT_TRUE(Loop.RunUntil([&] { return Seen(Recorder, "state twsReady"); }));
  Loop.RunPending();
  // A twsClosed here would mean that the stale request had hit the new connection.
  EXPECT_EQ(Recorder.Lines(), (std::vector<std::string>{"state twsConnecting", "state twsReady"}));
  EXPECT_TRUE(Socket.Connected());
  // A further message shows that the new connection is still being read, not just reported as
  // connected.
  Peer.SendMessage({"60"});
  EXPECT_TRUE(Loop.RunUntil([&] { return Seen(Recorder, Unknown60); }));
}

TEST(Loopback, RequestFromACallbackOnTheReaderThread) {
  test::TTestPeer Peer;
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  Socket.SetCallbacksOnReaderThread(true);
  Socket.OnConnectionState = [&](TQorSocket* Sender, TQorConnection State) {
    Recorder.Add(std::string("state ") + EnumName(State));
    // Sends a request from inside the callback, on the reader thread itself, at the first moment
    // the connection counts as ready.
    if (State == twsReady) Sender->SetReserveIDs(2);
  };
  Socket.SetTWSPort(Peer.Port());
  Socket.SetConnected(true);
  Peer.AcceptSession();
  // The start message must go out ahead of the request, although the request is made while
  // twsReady is still being reported.
  EXPECT_EQ(Peer.ReadMessage()[0], "71");
  // The last field is the 2 passed to SetReserveIDs.
  EXPECT_EQ(Peer.ReadMessage(), (std::vector<std::string>{"8", "1", "2"}));
}

}  // namespace
}  // namespace qor
