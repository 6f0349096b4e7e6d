// The limits a workstation enforces on a client, as a schedule: when may
// the next message go out without breaking one? Times are milliseconds on
// a clock of the caller's choosing and are passed in, so the rules are
// tested with any sequence of times.
//
// - Messages: never more than MessagesPerSecond in any window of one
//   second (a sliding window, so no burst at a window's edge). Windows are
//   half-open: a send exactly 1,000 ms after another is in the next one.
//   Within that, at most BurstCount go back to back; after them sends are
//   spread evenly, one each window / MessagesPerSecond.
// - Historical data requests, besides counting as messages:
//   * no identical request within IdenticalMs (15 s);
//   * fewer than SameContractCount (6) requests for the same contract,
//     exchange and data type within SameContractMs (2 s);
//   * no more than HistoricalCount (60) requests within HistoricalMs
//     (10 minutes).
// - Each window is ArrivalMarginMs longer than the peer's. The peer counts
//   messages when it reads them: after it stalled for a while it reads what
//   was sent meanwhile all at once, and counts it with what follows. A
//   window longer by the longest stall to survive keeps to its limits
//   still.
//
// Memory is bounded by the limits, not by the session: the records of
// requests that can no longer matter are dropped as time moves on.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace qor {

struct TQorPacingLimits {
  int32_t MessagesPerSecond = 50;
  // Added to every window below: the peer counts requests as it reads them,
  // and what it reads after a stall of up to this long still keeps to its
  // limits. The steady rate is MessagesPerSecond per 1,000 + margin ms.
  int64_t ArrivalMarginMs = 1000;
  // Messages that may go back to back before sends are spread out.
  int32_t BurstCount = 10;
  int64_t IdenticalMs = 15000;
  int32_t SameContractCount = 6;  // this many within the window is a violation
  int64_t SameContractMs = 2000;
  int32_t HistoricalCount = 60;
  int64_t HistoricalMs = 600000;
};

// What identifies a historical data request for the rules: the whole
// request (for "identical") and its contract, exchange and data type.
struct TQorHistoricalIdentity {
  std::string Request;
  std::string ContractExchangeType;
};

class TQorPacingSchedule {
 public:
  explicit TQorPacingSchedule(const TQorPacingLimits& Limits = {});

  const TQorPacingLimits& Limits() const { return FLimits; }
  // New limits; the sends already recorded count against them.
  void SetLimits(const TQorPacingLimits& Limits);

  // The earliest time at or after Now at which a message may be sent; for a
  // historical request pass its identity.
  int64_t EarliestSend(int64_t Now, const TQorHistoricalIdentity* Historical = nullptr) const;
  // Records a message sent at At (not before the last one recorded).
  void Record(int64_t At, const TQorHistoricalIdentity* Historical = nullptr);

  // How many past sends are remembered, for tests of the bound.
  size_t Remembered() const;

 private:
  void Forget(int64_t Now);

  TQorPacingLimits FLimits;
  // Microseconds between two spread sends, and when the next would be due
  // were every send spread (a virtual schedule: BurstCount - 1 gaps early
  // is allowed).
  int64_t FSpreadUs = 0;
  int64_t FSpreadDueUs = INT64_MIN;
  std::deque<int64_t> FMessages;    // the last MessagesPerSecond send times
  std::deque<int64_t> FHistorical;  // the last HistoricalCount historical send times
  // Last send of each identical request, and the send times of each
  // contract, exchange and type within their windows; with the order they
  // were recorded in, so the old ones go without a scan of the maps.
  std::unordered_map<std::string, int64_t> FLastIdentical;
  std::unordered_map<std::string, std::deque<int64_t>> FSameContract;
  std::deque<std::pair<int64_t, std::string>> FIdenticalOrder;
  std::deque<std::pair<int64_t, std::string>> FSameContractOrder;
};

}  // namespace qor
