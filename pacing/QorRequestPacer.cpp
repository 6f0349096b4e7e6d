/*
 * Each message either goes out at once or joins one of two deques, plain or historical, in which
 * sequence numbers rise from front to back. ReleaseDue then chooses between the two heads and
 * records each send in the schedule, which moves the due times of the rest. An entry withdrawn
 * from the middle stays in its deque as a marked one, so FWaiting and not the deque sizes tells
 * how many wait. FWaitingRequests leads a cancel to its request and must change along with the
 * queues.
 */
#include "pacing/QorRequestPacer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

namespace qor {

namespace {

struct TCancelRow {
  int32_t Cancel;
  int32_t Request;
};

// Cancels that take back a request by its id, and the news bulletins'
// cancel, which takes back the one subscription there is.
constexpr std::array<TCancelRow, 14> CancelRows{{
    {2, 1},    // market data
    {11, 10},  // market depth
    {13, 12},  // news bulletins
    {23, 22},  // scanner subscription
    {25, 20},  // historical data
    {51, 50},  // real-time bars
    {53, 52},  // fundamental data
    {56, 54},  // implied volatility
    {57, 55},  // option price
    {89, 88},  // histogram
    {90, 87},  // head time stamp
    {93, 92},  // profit and loss
    {95, 94},  // profit and loss of one position
    {98, 97},  // tick-by-tick data
}};

// Sequences of every queue in the process: a ticket names one message.
std::atomic<uint64_t> NextSequence{1};

// Keeps FWaitingRequests to messages that some cancel can name.
bool TakesCancel(int32_t MessageId) {
  return std::any_of(CancelRows.begin(), CancelRows.end(),
                     [&](const TCancelRow& Row) { return Row.Request == MessageId; });
}

}  // namespace

TQorRequestPacer::TQorRequestPacer(const TQorPacingLimits& Limits) : FSchedule(Limits) {}

int32_t TQorRequestPacer::RequestCancelledBy(int32_t MessageId) {
  for (const TCancelRow& Row : CancelRows)
    if (Row.Cancel == MessageId) return Row.Request;
  return 0;
}

// The casts through uint32_t stop a negative id from spreading its sign over the upper half:
// message 12 with id -1 gives 0x0000000CFFFFFFFF.
uint64_t TQorRequestPacer::RequestKey(int32_t MessageId, int32_t RequestId) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(MessageId)) << 32) |
         static_cast<uint32_t>(RequestId);
}

TQorRequestPacer::TVerdict TQorRequestPacer::Offer(int64_t Now, std::string_view Frame,
                                                   const TQorPacedMessage& Message, bool MayGoNow) {
  if (const int32_t Request = RequestCancelledBy(Message.MessageId); Request != 0) {
    const auto Waiting = FWaitingRequests.find(RequestKey(Request, Message.RequestId));
    if (Waiting != FWaitingRequests.end() && Waiting->second.Count == 1) {
      // Remove erases the map record behind Waiting, so the iterator is dead from here on.
      Remove(Waiting->second.Sequence);
      return TVerdict::Dropped;
    }
  }
  const bool Historical = Message.Historical != nullptr;
  TQueue& Queue = Historical ? FHistorical : FPlain;
  // A non-empty queue of the same class holds the message back even when the limits have room, or
  // it would overtake older ones.
  if (MayGoNow && Queue.empty() && FSchedule.EarliestSend(Now, Message.Historical) <= Now) {
    FSchedule.Record(Now, Message.Historical);
    return TVerdict::SendNow;
  }
  TQueued& Entry = Queue.emplace_back();
  // Relaxed order is enough: only the number's uniqueness and growth matter, and no other data is
  // published through it.
  Entry.Sequence = NextSequence.fetch_add(1, std::memory_order_relaxed);
  FLastQueued = Entry.Sequence;
  Entry.Frame.assign(Frame);
  Entry.MessageId = Message.MessageId;
  Entry.RequestId = Message.RequestId;
  Entry.ReportId = Message.ReportId;
  Entry.Historical = Historical;
  // Copied, since the entry can outlive the caller's identity.
  if (Historical) Entry.Identity = *Message.Historical;
  ++FWaiting;
  if (TakesCancel(Message.MessageId)) {
    TWaitingRequest& Waiting = FWaitingRequests[RequestKey(Message.MessageId, Message.RequestId)];
    Waiting.Sequence = Entry.Sequence;
    ++Waiting.Count;
  }
  return TVerdict::Queued;
}

void TQorRequestPacer::RecordSent(int64_t Now) { FSchedule.Record(Now); }

int64_t TQorRequestPacer::DueOf(const TQueue& Queue, int64_t Now) const {
  // The maximum loses every std::min in NextDue and is not due in ReleaseDue.
  if (Queue.empty()) return std::numeric_limits<int64_t>::max();
  const TQueued& Head = Queue.front();
  return FSchedule.EarliestSend(Now, Head.Historical ? &Head.Identity : nullptr);
}

int64_t TQorRequestPacer::NextDue(int64_t Now) const {
  return std::min(DueOf(FPlain, Now), DueOf(FHistorical, Now));
}

void TQorRequestPacer::ReleaseDue(int64_t Now,
                                  const std::function<bool(std::string_view Frame)>& Send) {
  // Both due times are worked out anew each round, as every Record shifts them. With the default
  // limits the spread is 2,000 ms / 50 = 40 ms: from a fresh schedule ten plain messages leave at
  // Now, and the eleventh is due 40 ms later.
  for (;;) {
    DropRemovedHeads();
    const bool PlainDue = DueOf(FPlain, Now) <= Now;
    const bool HistoricalDue = DueOf(FHistorical, Now) <= Now;
    if (!PlainDue && !HistoricalDue) return;
    TQueue& Queue =
        PlainDue && (!HistoricalDue || FPlain.front().Sequence < FHistorical.front().Sequence)
            ? FPlain
            : FHistorical;
    // Moved out and fully accounted for before Send runs, so a failed send leaves no trace in the
    // queue or the map.
    TQueued Entry = std::move(Queue.front());
    Queue.pop_front();
    --FWaiting;
    Forget(Entry);
    FSchedule.Record(Now, Entry.Historical ? &Entry.Identity : nullptr);
    if (!Send(Entry.Frame)) return;
  }
}

std::vector<TQorRequestPacer::TUnsent> TQorRequestPacer::TakeAll() {
  std::vector<TUnsent> All;
  All.reserve(FWaiting);
  // Oldest first across both classes.
  size_t Plain = 0;
  size_t Historical = 0;
  while (Plain < FPlain.size() || Historical < FHistorical.size()) {
    const bool TakePlain =
        Historical == FHistorical.size() ||
        (Plain < FPlain.size() && FPlain[Plain].Sequence < FHistorical[Historical].Sequence);
    TQueued& Entry = TakePlain ? FPlain[Plain++] : FHistorical[Historical++];
    // Marked entries were already subtracted from FWaiting, so the reserved size fits exactly.
    if (!Entry.Removed) All.push_back({std::move(Entry.Frame), Entry.ReportId});
  }
  FPlain.clear();
  FHistorical.clear();
  FWaitingRequests.clear();
  FWaiting = 0;
  return All;
}

bool TQorRequestPacer::Withdraw(uint64_t Ticket) { return Ticket != 0 && Remove(Ticket); }

bool TQorRequestPacer::Remove(uint64_t Sequence) {
  for (TQueue* Queue : {&FPlain, &FHistorical}) {
    // Binary search relies on removed entries keeping their place and number.
    const auto At = std::lower_bound(
        Queue->begin(), Queue->end(), Sequence,
        [](const TQueued& Entry, uint64_t Wanted) { return Entry.Sequence < Wanted; });
    if (At == Queue->end() || At->Sequence != Sequence || At->Removed) continue;
    // Must come before DropRemovedHeads, which may destroy this entry.
    Forget(*At);
    At->Removed = true;
    At->Frame = std::string();
    --FWaiting;
    DropRemovedHeads();
    return true;
  }
  return false;
}

// Runs once for each entry that leaves singly; messages no cancel can name are simply not found.
void TQorRequestPacer::Forget(const TQueued& Entry) {
  const auto Waiting = FWaitingRequests.find(RequestKey(Entry.MessageId, Entry.RequestId));
  if (Waiting != FWaitingRequests.end() && --Waiting->second.Count == 0)
    FWaitingRequests.erase(Waiting);
}

// Marked entries behind a live head stay until they reach the front.
void TQorRequestPacer::DropRemovedHeads() {
  for (TQueue* Queue : {&FPlain, &FHistorical})
    while (!Queue->empty() && Queue->front().Removed) Queue->pop_front();
}

}  // namespace qor
