// The queue in front of a connection while request pacing is on. Messages
// go out in the order the host made them, each as soon as the schedule of
// the workstation's limits allows, instead of being refused by the peer.
//
// - Two classes: historical data requests, which the historical rules may
//   hold for seconds or minutes, and every other message. A message of one
//   class may pass a held message of the other; within a class the order
//   is kept. Among messages due at the same time the older goes first.
// - A cancel of a request that still waits removes it: neither the request
//   nor its cancel is sent. Orders are not removed this way: the order book
//   expects the peer's answer to a placed order, so a placed order and its
//   cancel both go out, in order.
// - Times are milliseconds of the caller's clock, passed in, so the queue is
//   tested with any sequence of times. Not thread-safe: its owner locks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pacing/QorPacingSchedule.h"

namespace qor {

// What the queue needs to know of a message besides its bytes.
struct TQorPacedMessage {
  int32_t MessageId = 0;
  // The id the request is known by (a cancel names it); -1 when none.
  int32_t RequestId = -1;
  // The id a refusal of the message is reported under.
  int32_t ReportId = -1;
  // Set for a historical data request.
  const TQorHistoricalIdentity* Historical = nullptr;
};

class TQorRequestPacer {
 public:
  enum class TVerdict {
    SendNow,  // send it now: it was recorded as sent at Now
    Queued,   // it waits in the queue
    Dropped,  // a cancel that took its queued request out: send nothing
  };
  // A message that left the queue without being sent.
  struct TUnsent {
    std::string Frame;
    int32_t ReportId = -1;
  };

  explicit TQorRequestPacer(const TQorPacingLimits& Limits = {});

  // The request message a cancel message takes back; 0 when MessageId is
  // not a cancel that can take a waiting request out.
  static int32_t RequestCancelledBy(int32_t MessageId);

  // The host made a message at Now. MayGoNow false: it waits even when the
  // limits would let it go (nothing may be sent yet).
  TVerdict Offer(int64_t Now, std::string_view Frame, const TQorPacedMessage& Message,
                 bool MayGoNow = true);
  // A message that went out without the queue (the start-API message)
  // still counts against the message rate.
  void RecordSent(int64_t Now);
  // Hands every message due at Now to Send, in order, recording each as
  // sent. Stops when Send returns false (the connection failed); that
  // message counts as gone.
  void ReleaseDue(int64_t Now, const std::function<bool(std::string_view Frame)>& Send);
  // The earliest time at or after Now at which a queued message may go;
  // INT64_MAX when the queue is empty.
  int64_t NextDue(int64_t Now) const;
  // Messages waiting.
  size_t Length() const { return FWaiting; }
  // Empties the queue, oldest first.
  std::vector<TUnsent> TakeAll();
  // The ticket of the message last queued by Offer (0 before any): unique
  // in the process, so a ticket never names a message of another queue.
  uint64_t LastQueued() const { return FLastQueued; }
  // Takes the message of Ticket out unsent, while it still waits: its
  // answer is no longer awaited. False when it went out or is gone.
  bool Withdraw(uint64_t Ticket);

  // New limits from now on; what waits keeps its place.
  void SetLimits(const TQorPacingLimits& Limits) { FSchedule.SetLimits(Limits); }
  const TQorPacingSchedule& Schedule() const { return FSchedule; }

 private:
  struct TQueued {
    uint64_t Sequence = 0;
    std::string Frame;
    int32_t MessageId = 0;
    int32_t RequestId = -1;
    int32_t ReportId = -1;
    bool Historical = false;
    TQorHistoricalIdentity Identity;
    bool Removed = false;
  };
  using TQueue = std::deque<TQueued>;

  static uint64_t RequestKey(int32_t MessageId, int32_t RequestId);
  int64_t DueOf(const TQueue& Queue, int64_t Now) const;
  // Takes the entry of Sequence out of whichever queue holds it; false
  // when none holds it.
  bool Remove(uint64_t Sequence);
  void Forget(const TQueued& Entry);
  void DropRemovedHeads();

  TQorPacingSchedule FSchedule;
  TQueue FPlain;
  TQueue FHistorical;
  size_t FWaiting = 0;
  uint64_t FLastQueued = 0;
  // Waiting requests a cancel may take out, by message and request id. While
  // a key waits more than once, its cancel goes out behind them all, as it
  // would without the queue.
  struct TWaitingRequest {
    uint64_t Sequence = 0;  // of the latest
    int32_t Count = 0;
  };
  std::unordered_map<uint64_t, TWaitingRequest> FWaitingRequests;
};

}  // namespace qor
