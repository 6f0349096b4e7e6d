#include "pacing/QorPacingSchedule.h"

#include <algorithm>

namespace qor {

TQorPacingSchedule::TQorPacingSchedule(const TQorPacingLimits& Limits) { SetLimits(Limits); }

void TQorPacingSchedule::SetLimits(const TQorPacingLimits& Limits) {
  FLimits = Limits;
  // A limit below one would never let anything out; for the same contract
  // the count that is a violation, so two at the least.
  FLimits.MessagesPerSecond = std::max(1, FLimits.MessagesPerSecond);
  FLimits.SameContractCount = std::max(2, FLimits.SameContractCount);
  FLimits.HistoricalCount = std::max(1, FLimits.HistoricalCount);
  FLimits.ArrivalMarginMs = std::max<int64_t>(0, FLimits.ArrivalMarginMs);
  FLimits.BurstCount = std::clamp(FLimits.BurstCount, 1, FLimits.MessagesPerSecond);
  FSpreadUs = (1000 + FLimits.ArrivalMarginMs) * 1000 / FLimits.MessagesPerSecond;
  // Only the last sends of each window can hold anything back.
  while (FMessages.size() > static_cast<size_t>(FLimits.MessagesPerSecond)) FMessages.pop_front();
  while (FHistorical.size() > static_cast<size_t>(FLimits.HistoricalCount)) FHistorical.pop_front();
  // The even spread of the sends remembered, at the new pace.
  FSpreadDueUs = INT64_MIN;
  for (const int64_t At : FMessages) FSpreadDueUs = std::max(FSpreadDueUs, At * 1000) + FSpreadUs;
}

int64_t TQorPacingSchedule::EarliestSend(int64_t Now,
                                         const TQorHistoricalIdentity* Historical) const {
  int64_t At = Now;
  // The oldest of the last N sends must have left the window.
  if (FMessages.size() >= static_cast<size_t>(FLimits.MessagesPerSecond))
    At = std::max(At, FMessages.front() + 1000 + FLimits.ArrivalMarginMs);
  if (FSpreadDueUs != INT64_MIN) {
    // Up to BurstCount - 1 gaps ahead of the even spread, rounded up to a
    // whole millisecond.
    const int64_t SpreadUs = FSpreadDueUs - (FLimits.BurstCount - 1) * FSpreadUs;
    At = std::max(At, SpreadUs / 1000 + (SpreadUs % 1000 > 0 ? 1 : 0));
  }
  if (!Historical) return At;
  if (FHistorical.size() >= static_cast<size_t>(FLimits.HistoricalCount))
    At = std::max(At, FHistorical.front() + FLimits.HistoricalMs + FLimits.ArrivalMarginMs);
  if (const auto Last = FLastIdentical.find(Historical->Request); Last != FLastIdentical.end())
    At = std::max(At, Last->second + FLimits.IdenticalMs + FLimits.ArrivalMarginMs);
  if (const auto Same = FSameContract.find(Historical->ContractExchangeType);
      Same != FSameContract.end() &&
      Same->second.size() >= static_cast<size_t>(FLimits.SameContractCount - 1)) {
    // SameContractCount sends within the window are one too many: the one
    // SameContractCount - 1 back must have left it.
    const int64_t Oldest = Same->second[Same->second.size() - (FLimits.SameContractCount - 1)];
    At = std::max(At, Oldest + FLimits.SameContractMs + FLimits.ArrivalMarginMs);
  }
  return At;
}

void TQorPacingSchedule::Record(int64_t At, const TQorHistoricalIdentity* Historical) {
  Forget(At);
  FSpreadDueUs = std::max(FSpreadDueUs, At * 1000) + FSpreadUs;
  FMessages.push_back(At);
  if (FMessages.size() > static_cast<size_t>(FLimits.MessagesPerSecond)) FMessages.pop_front();
  if (!Historical) return;
  FHistorical.push_back(At);
  if (FHistorical.size() > static_cast<size_t>(FLimits.HistoricalCount)) FHistorical.pop_front();
  FLastIdentical[Historical->Request] = At;
  FIdenticalOrder.emplace_back(At, Historical->Request);
  std::deque<int64_t>& Same = FSameContract[Historical->ContractExchangeType];
  Same.push_back(At);
  while (Same.size() >= static_cast<size_t>(FLimits.SameContractCount)) Same.pop_front();
  FSameContractOrder.emplace_back(At, Historical->ContractExchangeType);
}

void TQorPacingSchedule::Forget(int64_t Now) {
  // Records that can no longer delay anything, oldest first; a record whose
  // key was sent again later stays until that later send is old.
  const int64_t Margin = FLimits.ArrivalMarginMs;
  while (!FIdenticalOrder.empty() &&
         FIdenticalOrder.front().first + FLimits.IdenticalMs + Margin <= Now) {
    const auto& [At, Key] = FIdenticalOrder.front();
    if (const auto Last = FLastIdentical.find(Key);
        Last != FLastIdentical.end() && Last->second == At)
      FLastIdentical.erase(Last);
    FIdenticalOrder.pop_front();
  }
  while (!FSameContractOrder.empty() &&
         FSameContractOrder.front().first + FLimits.SameContractMs + Margin <= Now) {
    const auto& [At, Key] = FSameContractOrder.front();
    if (const auto Same = FSameContract.find(Key); Same != FSameContract.end()) {
      std::deque<int64_t>& Times = Same->second;
      while (!Times.empty() && Times.front() <= At) Times.pop_front();
      if (Times.empty()) FSameContract.erase(Same);
    }
    FSameContractOrder.pop_front();
  }
}

size_t TQorPacingSchedule::Remembered() const {
  return FMessages.size() + FHistorical.size() + FLastIdentical.size() + FSameContract.size() +
         FIdenticalOrder.size() + FSameContractOrder.size();
}

}  // namespace qor
