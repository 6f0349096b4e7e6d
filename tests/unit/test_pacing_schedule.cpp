// The workstation's limits as a schedule: sequences of requests, each with
// the time the host asks to send it, and the times they may go out, sent
// in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pacing/QorPacingSchedule.h"

namespace qor {
namespace {

struct TAsk {
  int64_t At = 0;
  std::optional<TQorHistoricalIdentity> Historical;
};

TAsk Message(int64_t At) { return {At, std::nullopt}; }
TAsk History(int64_t At, std::string Request, std::string Contract) {
  return {At, TQorHistoricalIdentity{std::move(Request), std::move(Contract)}};
}

// Each request goes out as soon as the limits allow, never before the one
// asked before it.
std::vector<int64_t> SendTimes(TQorPacingSchedule& Schedule, const std::vector<TAsk>& Asks) {
  std::vector<int64_t> Sent;
  int64_t Previous = 0;
  for (const TAsk& Ask : Asks) {
    const TQorHistoricalIdentity* Identity = Ask.Historical ? &*Ask.Historical : nullptr;
    const int64_t At = Schedule.EarliestSend(std::max(Ask.At, Previous), Identity);
    Schedule.Record(At, Identity);
    Sent.push_back(At);
    Previous = At;
  }
  return Sent;
}

std::vector<TAsk> Messages(int Count, int64_t At) { return std::vector<TAsk>(Count, Message(At)); }

struct TCase {
  const char* Name;
  TQorPacingLimits Limits;
  std::vector<TAsk> Asks;
  std::vector<int64_t> Expected;  // empty: see Check
};

// The peer's own windows, without the margin for stalls of the peer, and
// a window's whole allowance at once.
TQorPacingLimits Exact() {
  TQorPacingLimits Limits;
  Limits.ArrivalMarginMs = 0;
  Limits.BurstCount = INT32_MAX;
  return Limits;
}

TEST(PacingSchedule, SequencesGoOutWhenTheLimitsAllow) {
  TQorPacingLimits Two = Exact();
  Two.MessagesPerSecond = 2;
  const std::vector<TCase> Cases = {
      {"a burst within the rate goes at once", Two, {Message(0), Message(0)}, {0, 0}},
      {"the third of a burst waits for the first to leave the second",
       Two,
       {Message(0), Message(0), Message(0), Message(0), Message(0)},
       {0, 0, 1000, 1000, 2000}},
      {"a window slides: no burst at its edge",
       Two,
       {Message(0), Message(900), Message(950), Message(1000)},
       {0, 900, 1000, 1900}},
      {"a slow stream is never held",
       Two,
       {Message(0), Message(600), Message(1200)},
       {0, 600, 1200}},
      {"an identical historical request waits 15 s; another does not",
       Exact(),
       {History(0, "A", "IBM"), History(1000, "A", "IBM"), History(1000, "B", "MSFT")},
       {0, 15000, 15000}},
      {"six for one contract, exchange and type within 2 s: the sixth waits",
       Exact(),
       {History(0, "1", "ES"), History(0, "2", "ES"), History(0, "3", "ES"), History(0, "4", "ES"),
        History(0, "5", "ES"), History(0, "6", "ES"), History(0, "7", "NQ")},
       {0, 0, 0, 0, 0, 2000, 2000}},
      {"the same contract spread over time is not held",
       Exact(),
       {History(0, "1", "ES"), History(500, "2", "ES"), History(1000, "3", "ES"),
        History(1500, "4", "ES"), History(2000, "5", "ES"), History(2500, "6", "ES")},
       {0, 500, 1000, 1500, 2000, 2500}},
  };
  for (const TCase& Case : Cases) {
    TQorPacingSchedule Schedule(Case.Limits);
    EXPECT_EQ(SendTimes(Schedule, Case.Asks), Case.Expected) << Case.Name;
  }
}

// Fifty in any two seconds (the peer's second and a second's stall), ten
// back to back, the rest one every 40 ms.
TEST(PacingSchedule, ByDefaultAFloodIsSpreadOverWindowsWithASecondsMargin) {
  TQorPacingSchedule Schedule;
  const std::vector<int64_t> Sent = SendTimes(Schedule, Messages(160, 0));
  for (size_t Index = 0; Index < Sent.size(); ++Index) {
    const int64_t InWindow = static_cast<int64_t>(Index % 50);
    EXPECT_EQ(Sent[Index],
              static_cast<int64_t>(Index / 50) * 2000 + (InWindow < 10 ? 0 : (InWindow - 9) * 40))
        << Index;
  }
}

TEST(PacingSchedule, SpreadSendsLeaveABurstAfterAQuietSpell) {
  TQorPacingLimits Limits = Exact();
  Limits.MessagesPerSecond = 10;
  Limits.BurstCount = 3;
  TQorPacingSchedule Schedule(Limits);
  // One every 100 ms once three went back to back; a pause earns the burst
  // back at one place per 100 ms.
  EXPECT_EQ(SendTimes(Schedule,
                      {Message(0), Message(0), Message(0), Message(0), Message(0), Message(1000),
                       Message(1000), Message(1000), Message(1000), Message(1150), Message(1150)}),
            (std::vector<int64_t>{0, 0, 0, 100, 200, 1000, 1000, 1000, 1100, 1200, 1300}));
}

// The peer counts a message when it reads it. A peer that reads nothing
// for up to the margin reads what came meanwhile at the end of its stall:
// wherever the stall falls, it still sees no window over a limit.
TEST(PacingSchedule, APeerThatStallsUpToTheMarginSeesNoLimitBroken) {
  std::vector<TAsk> Asks = Messages(200, 0);
  for (int Index = 0; Index < 12; ++Index) {
    // Identical requests and one contract's, among the flood.
    Asks.push_back(History(100 * Index, "r" + std::to_string(Index % 2), "c"));
    Asks.push_back(Message(100 * Index));
  }
  std::stable_sort(Asks.begin(), Asks.end(),
                   [](const TAsk& A, const TAsk& B) { return A.At < B.At; });
  TQorPacingSchedule Schedule;
  const std::vector<int64_t> Sent = SendTimes(Schedule, Asks);
  const int64_t Margin = Schedule.Limits().ArrivalMarginMs;
  ASSERT_EQ(Margin, 1000);
  for (const int64_t Stall : {Margin / 2, Margin}) {
    for (int64_t Start = 0; Start < Sent.back(); Start += 20) {
      std::vector<int64_t> Read;
      for (const int64_t At : Sent)
        Read.push_back(At >= Start && At <= Start + Stall ? Start + Stall : At);
      for (size_t First = 0, Last = 0; Last < Read.size(); ++Last) {
        while (Read[Last] - Read[First] >= 1000) ++First;
        ASSERT_LE(Last - First + 1, 50u) << "stall " << Stall << " from " << Start;
      }
      std::map<std::string, int64_t> LastIdentical;
      std::vector<int64_t> SameContract;
      for (size_t Index = 0; Index < Asks.size(); ++Index) {
        if (!Asks[Index].Historical) continue;
        const auto [Known, New] =
            LastIdentical.try_emplace(Asks[Index].Historical->Request, Read[Index]);
        if (!New) {
          ASSERT_GE(Read[Index] - Known->second, 15000) << "stall " << Stall << " from " << Start;
          Known->second = Read[Index];
        }
        SameContract.push_back(Read[Index]);
        const size_t Count = SameContract.size();
        if (Count >= 6) {
          ASSERT_GE(SameContract[Count - 1] - SameContract[Count - 6], 2000)
              << "stall " << Stall << " from " << Start;
        }
      }
    }
  }
}

TEST(PacingSchedule, SixtyHistoricalRequestsInTenMinutes) {
  TQorPacingSchedule Schedule(Exact());
  std::vector<TAsk> Asks;
  for (int Index = 0; Index < 62; ++Index)
    Asks.push_back(
        History(0, "request " + std::to_string(Index), "contract " + std::to_string(Index)));
  const std::vector<TAsk> Last(Asks.end() - 2, Asks.end());
  Asks.resize(60);
  const std::vector<int64_t> Sent = SendTimes(Schedule, Asks);
  EXPECT_EQ(Sent[49], 0);
  EXPECT_EQ(Sent[50], 1000);  // the message rate holds them too
  EXPECT_EQ(Sent[59], 1000);
  // Other messages are not held by the historical limits.
  EXPECT_EQ(Schedule.EarliestSend(2000), 2000);
  EXPECT_EQ(Schedule.EarliestSend(2000, &*Last[0].Historical), 600000);
  EXPECT_EQ(SendTimes(Schedule, Last), (std::vector<int64_t>{600000, 600000}));
}

// Whatever the host asks, no one-second window holds more than the rate,
// no ten minutes more than 60 historical requests.
TEST(PacingSchedule, NoWindowEverHoldsMoreThanTheLimit) {
  std::mt19937 Random(7);
  TQorPacingSchedule Schedule;
  std::vector<TAsk> Asks;
  int64_t At = 0;
  for (int Index = 0; Index < 3000; ++Index) {
    At += std::uniform_int_distribution<int>(0, 40)(Random);
    if (Index % 10 == 0)
      Asks.push_back(
          History(At, "r" + std::to_string(Index % 70), "c" + std::to_string(Index % 3)));
    else
      Asks.push_back(Message(At));
  }
  const std::vector<int64_t> Sent = SendTimes(Schedule, Asks);
  for (size_t First = 0, Last = 0; Last < Sent.size(); ++Last) {
    while (Sent[Last] - Sent[First] >= 1000) ++First;
    ASSERT_LE(Last - First + 1, 50u) << "at " << Sent[Last];
  }
  std::vector<int64_t> Historical;
  for (size_t Index = 0; Index < Asks.size(); ++Index)
    if (Asks[Index].Historical) Historical.push_back(Sent[Index]);
  for (size_t First = 0, Last = 0; Last < Historical.size(); ++Last) {
    while (Historical[Last] - Historical[First] >= 600000) ++First;
    ASSERT_LE(Last - First + 1, 60u) << "at " << Historical[Last];
  }
}

TEST(PacingSchedule, TheMarginLengthensEveryWindow) {
  TQorPacingLimits Limits;
  Limits.MessagesPerSecond = 1;
  Limits.ArrivalMarginMs = 100;
  TQorPacingSchedule Schedule(Limits);
  EXPECT_EQ(SendTimes(Schedule,
                      {Message(0), Message(0), History(0, "IBM", "IBM"), History(0, "IBM", "IBM")}),
            (std::vector<int64_t>{0, 1100, 2200, 17300}));
}

TEST(PacingSchedule, NewLimitsCountTheSendsAlreadyMade) {
  TQorPacingLimits Three = Exact();
  Three.MessagesPerSecond = 3;
  TQorPacingSchedule Schedule(Three);
  for (int I = 0; I < 3; ++I) Schedule.Record(0);
  TQorPacingLimits Two = Exact();
  Two.MessagesPerSecond = 2;
  Schedule.SetLimits(Two);
  EXPECT_EQ(Schedule.EarliestSend(0), 1000);
  Schedule.SetLimits(Exact());  // 50 a second
  EXPECT_EQ(Schedule.EarliestSend(0), 0);
}

// What the schedule remembers is bounded by the limits, not by how long the
// session has run.
TEST(PacingSchedule, MemoryStaysBoundedOverALongSession) {
  TQorPacingSchedule Schedule;
  int64_t At = 0;
  size_t Most = 0;
  for (int Index = 0; Index < 20000; ++Index) {
    const TQorHistoricalIdentity Identity{"request " + std::to_string(Index),
                                          "contract " + std::to_string(Index)};
    At = Schedule.EarliestSend(At + 10, &Identity);
    Schedule.Record(At, &Identity);
    Most = std::max(Most, Schedule.Remembered());
  }
  EXPECT_LT(Most, 400u);
}

TEST(PacingSchedule, LimitsBelowOneStillLetMessagesOut) {
  TQorPacingLimits None = Exact();
  None.MessagesPerSecond = 0;
  None.SameContractCount = 0;
  None.HistoricalCount = 0;
  TQorPacingSchedule Schedule(None);
  EXPECT_EQ(SendTimes(Schedule, Messages(3, 0)), (std::vector<int64_t>{0, 1000, 2000}));
  TQorPacingSchedule Historical(None);
  EXPECT_EQ(SendTimes(Historical, {History(0, "1", "ES"), History(0, "2", "ES")}),
            (std::vector<int64_t>{0, 600000}));
}

}  // namespace
}  // namespace qor
