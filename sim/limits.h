// The limits a workstation puts on a client: how many messages it may send
// in a second, and how fast it may ask for historical bars. Times are
// milliseconds of the options' clock, so tests move time without waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <string>

namespace qorsim {

// The events of the last Span milliseconds. Windows are half-open: an event
// exactly Span after another no longer sees it.
class TWindow {
 public:
  explicit TWindow(int64_t Span) : FSpan(Span) {}

  // Events in (Now - Span, Now].
  int64_t Count(int64_t Now) {
    while (!FTimes.empty() && FTimes.front() <= Now - FSpan) FTimes.pop_front();
    return static_cast<int64_t>(FTimes.size());
  }
  void Add(int64_t Now) { FTimes.push_back(Now); }
  bool Empty() const { return FTimes.empty(); }

 private:
  int64_t FSpan;
  std::deque<int64_t> FTimes;
};

// The messages a client sent in the last second, start-API included.
constexpr int64_t MessageRateSpanMs = 1000;

// The pacing of historical bar requests, per client id. Only the requests
// it lets through count: a refused request fetched nothing, so it does not
// hold back later ones (a client that counts every request it sent is never
// refused for its refusals).
class THistoryPacing {
 public:
  static constexpr int64_t IdenticalSpanMs = 15000;
  static constexpr int64_t SameSeriesSpanMs = 2000;
  static constexpr int64_t SameSeriesMax = 5;
  static constexpr int64_t AllSpanMs = 600000;
  static constexpr int64_t AllMax = 60;

  // Identity: the request without its id. Series: contract, exchange and
  // what to show. True, and counted, when the request may be served.
  bool Admit(const std::string& Identity, const std::string& Series, int64_t Now) {
    for (auto It = FLastIdentical.begin(); It != FLastIdentical.end();)
      It = It->second <= Now - IdenticalSpanMs ? FLastIdentical.erase(It) : std::next(It);
    if (FLastIdentical.count(Identity) != 0) return false;
    auto Same = FSeries.try_emplace(Series, SameSeriesSpanMs).first;
    if (Same->second.Count(Now) >= SameSeriesMax) return false;
    if (FAll.Count(Now) >= AllMax) return false;
    FLastIdentical[Identity] = Now;
    Same->second.Add(Now);
    FAll.Add(Now);
    for (auto It = FSeries.begin(); It != FSeries.end();)
      It = It->second.Count(Now) == 0 ? FSeries.erase(It) : std::next(It);
    return true;
  }

 private:
  std::map<std::string, int64_t> FLastIdentical;
  std::map<std::string, TWindow> FSeries;
  TWindow FAll{AllSpanMs};
};

}  // namespace qorsim
