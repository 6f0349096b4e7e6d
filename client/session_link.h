// Private to the component: the state shared between a TQorSocket, the
// reader thread of each of its connections and the work it posts to the
// host's thread. Shared pointers keep it alive for whichever of them ends
// last, so posted work never touches a component that is gone and an old
// connection's reader never touches a newer connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "client/QorSocketAPI.h"
#include "client/wire.h"
#include "pacing/QorRequestPacer.h"
#include "transport/QorSocketAPI_tcpclient.h"

namespace qor {

class TQorSocket;

// What a request writes first and the server version it needs: below that
// version it is refused (503) with the text. A version of 0 is not written.
struct TQorRequestRule {
  int32_t MessageId;
  int32_t Version;
  int32_t MinServer;
  std::string_view Refusal;
};

// A recursive lock that can be let go completely for the length of a host
// callback and taken back at the same depth afterwards: host code never runs
// while the component holds it.
class TQorStateLock {
 public:
  void lock() {
    const std::thread::id Me = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == Me) {
      ++FDepth;
      return;
    }
    FMutex.lock();
    FOwner.store(Me, std::memory_order_relaxed);
    FDepth = 1;
  }
  void unlock() {
    if (--FDepth > 0) return;
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    FMutex.unlock();
  }
  bool HeldByThisThread() const {
    return FOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // Lets go of every level this thread holds; returns how many there were.
  int32_t ReleaseAll() {
    const int32_t Depth = FDepth;
    FDepth = 0;
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    FMutex.unlock();
    return Depth;
  }
  void Reacquire(int32_t Depth) {
    FMutex.lock();
    FOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    FDepth = Depth;
  }

 private:
  std::mutex FMutex;
  // Only the owner itself can see its own id here, so relaxed order is
  // enough to tell "this thread holds it" from "another thread does".
  std::atomic<std::thread::id> FOwner{};
  int32_t FDepth = 0;
};

// Lets go of the state lock for a scope, when this thread holds it.
class TQorUnlocked {
 public:
  explicit TQorUnlocked(TQorStateLock& Lock)
      : FLock(Lock), FDepth(Lock.HeldByThisThread() ? Lock.ReleaseAll() : 0) {}
  ~TQorUnlocked() {
    if (FDepth > 0) FLock.Reacquire(FDepth);
  }
  TQorUnlocked(const TQorUnlocked&) = delete;
  TQorUnlocked& operator=(const TQorUnlocked&) = delete;

 private:
  TQorStateLock& FLock;
  const int32_t FDepth;
};

struct TQorLink;

// Work the reader thread hands to the pumping host: process a batch, or end
// the connection.
struct TQorPumpItem {
  std::shared_ptr<TQorLink> Link;
  bool Ended = false;
  int32_t ReceiveError = 0;
};

struct TQorAnchor {
  // Serialises every public call of the component with input processing;
  // let go of around every host callback.
  TQorStateLock Lock;
  // Cleared by the destructor under Lock; posted work checks it.
  TQorSocket* Owner = nullptr;
  // Host callbacks running now (with Lock let go): the destructor waits for
  // them before it clears the callbacks they run from.
  std::atomic<int32_t> CallbacksRunning{0};

  // The built-in event queue of the pumped mode. Pumping: a thread is
  // processing what it took from the queue; the next one waits for it, so
  // the batches of a connection are processed one after the other.
  std::mutex QueueMutex;
  std::condition_variable QueueChanged;
  std::deque<TQorPumpItem> Queue;
  bool Pumping = false;

  // Signals for hosts that wait without pumping: the order ids arrived, the
  // connection ended, a connect that ran without the lock finished.
  // ConnectRunning: the TCP connect runs on some host thread without Lock.
  std::mutex SignalMutex;
  std::condition_variable Signalled;
  std::atomic<bool> ConnectRunning{false};

  void Signal() {
    std::lock_guard<std::mutex> Guard(SignalMutex);
    Signalled.notify_all();
  }
  void Post(TQorPumpItem Item) {
    std::lock_guard<std::mutex> Guard(QueueMutex);
    Queue.push_back(std::move(Item));
    QueueChanged.notify_all();
  }
};

// One connection (or one replay session).
struct TQorLink {
  explicit TQorLink(std::shared_ptr<TQorAnchor> AnchorRef) : Anchor(std::move(AnchorRef)) {}

  std::shared_ptr<TQorAnchor> Anchor;
  TQorInBuffer InStream;
  // Set when the connection ends for the component; the reader then leaves.
  std::atomic<bool> Stopped{false};
  // Set by the reader as its very last step, so joining it never blocks.
  std::atomic<bool> Finished{false};
  // The reader's own duplicate of the socket: a descriptor number reused by
  // a newer connection can never be read by this reader.
  TSocketHandle Receive = InvalidSocketHandle;
  // A replay session: bytes come from ReplayInput, not from a socket.
  bool Replay = false;
  // Until the handshake reply has been accepted the reader waits for bytes
  // only until this deadline.
  std::atomic<bool> HandshakeDone{false};
  std::chrono::steady_clock::time_point HandshakeDeadline{};

  // Decoding runs on the reader thread itself (opt-in), straight from
  // InStream. Otherwise the reader hands bytes over through Incoming and
  // goes on receiving: it waits for the host only when Incoming is full.
  bool ReaderProcesses = false;
  TQorMainThreadInvoker Invoker;  // empty: the built-in pump queue

  // Guards Incoming and Posted.
  std::mutex HandOffMutex;
  std::condition_variable HandOffDone;
  TQorInBuffer Incoming;
  // Processing work for this link is queued and has not taken Incoming yet.
  bool Posted = false;

  void Stop() {
    Stopped = true;
    std::lock_guard<std::mutex> Guard(HandOffMutex);
    HandOffDone.notify_all();
  }
  // Moves what the reader handed over behind the bytes still waiting in
  // InStream. Called by the processing thread.
  void TakeIncoming() {
    std::lock_guard<std::mutex> Guard(HandOffMutex);
    Posted = false;
    if (InStream.Position() == 0) {
      std::swap(InStream, Incoming);
    } else {
      InStream.Append(Incoming.Data(), Incoming.Position());
    }
    Incoming.SetPosition(0);
    HandOffDone.notify_all();
  }
};

// The pacing of a component: its queue, guarded by the component lock, and
// the thread that sends from it, woken through Wake.
struct TQorPacing {
  explicit TQorPacing(const TQorPacingLimits& Limits) : Pacer(Limits) {}

  TQorRequestPacer Pacer;
  std::mutex WakeMutex;
  std::condition_variable Wake;
  bool Woken = false;    // guarded by WakeMutex
  bool Stopped = false;  // guarded by WakeMutex
  std::thread Thread;
};

class TQorSocket::TLock {
 public:
  explicit TLock(const TQorSocket& Socket) : FGuard(Socket.FAnchor->Lock) {}

 private:
  std::lock_guard<TQorStateLock> FGuard;
};

// Runs host code with the component lock let go. An exception the host's
// code raises is caught here; its text is returned (empty when none).
template <typename TCall>
bool TQorSocket::CallHost(TCall&& Call, std::string& Failure) {
  struct TRunning {
    std::atomic<int32_t>& Count;
    explicit TRunning(std::atomic<int32_t>& Counter) : Count(Counter) { ++Count; }
    ~TRunning() { --Count; }
  } Running(FAnchor->CallbacksRunning);
  TQorUnlocked Unlocked(FAnchor->Lock);
  try {
    Call();
    return true;
  } catch (const std::exception& Error) {
    Failure = Error.what();
  } catch (...) {
    Failure = "an exception that is not a std::exception";
  }
  return false;
}

// A listener: its handler (a TEvent of its callback) and whether it was
// removed while a delivery held the list it is on.
struct TQorListener {
  TQorListenerId Id = 0;
  size_t Slot = 0;
  std::shared_ptr<void> Handler;
  std::atomic<bool> Removed{false};
};

template <typename TEvent, typename... TArgs>
void TQorSocket::Notify(const TEvent& Event, TArgs&&... Args) {
  if (Event) {
    std::string Failure;
    if (!CallHost([&] { Event(this, Args...); }, Failure))
      ReportError(-1, ErrCallbackRaised, Failure);
  }
  if (FListening.load(std::memory_order_relaxed)) NotifyListeners(Event, Args...);
}

template <typename TEvent, typename... TArgs>
void TQorSocket::NotifyListeners(const TEvent& Event, TArgs&... Args) {
  const size_t Slot = SlotOf(&Event);
  if (Slot >= ListenerSlots) return;
  const std::shared_ptr<const TQorListenerList> List = FListeners[Slot];  // under the lock
  if (!List) return;
  for (const std::shared_ptr<TQorListener>& Listener : *List) {
    if (Listener->Removed) continue;
    const TEvent& Handler = *static_cast<const TEvent*>(Listener->Handler.get());
    std::string Failure;
    // A listener of errors that raises cannot be reported through errors.
    if (!CallHost([&] { Handler(this, Args...); }, Failure) &&
        static_cast<const void*>(&Event) != static_cast<const void*>(&OnError))
      ReportError(-1, ErrCallbackRaised, Failure);
  }
}

}  // namespace qor
