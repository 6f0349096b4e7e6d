// Private to the component: the state shared between a TQorSocket, the
// reader thread of each of its connections and the work it posts to the
// host's thread. Shared pointers keep it alive for whichever of them ends
// last, so posted work never touches a component that is gone and an old
// connection's reader never touches a newer connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "client/QorSocketAPI.h"
#include "client/wire.h"
#include "transport/QorSocketAPI_tcpclient.h"

namespace qor {

class TQorSocket;

struct TQorAnchor {
  // Serialises input processing with every public call of the component.
  std::recursive_mutex Lock;
  // Cleared by the destructor under Lock; posted work checks it.
  TQorSocket* Owner = nullptr;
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
  // The last receive error, recorded on the reader thread.
  int32_t ReceiveError = 0;

  // Hand-off to the host's thread: the reader waits until the posted
  // processing has run or the link is stopped.
  std::mutex HandOffMutex;
  std::condition_variable HandOffDone;
  bool Processed = false;

  void Stop() {
    Stopped = true;
    std::lock_guard<std::mutex> Guard(HandOffMutex);
    HandOffDone.notify_all();
  }
};

class TQorSocket::TLock {
 public:
  explicit TLock(const TQorSocket& Socket) : FGuard(Socket.FAnchor->Lock) {}

 private:
  std::lock_guard<std::recursive_mutex> FGuard;
};

}  // namespace qor
