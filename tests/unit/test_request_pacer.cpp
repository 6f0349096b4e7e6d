// The pacing queue: sequences of messages, each with the time the host makes
// it, and the times they go out when the queue is released whenever
// something is due; cancels of waiting requests; what is left when a
// connection ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pacing/QorRequestPacer.h"

namespace qor {
namespace {

// The numbers go into Offer as the message id. A cancel drops its waiting request for the market
// data and news bulletins pairs, while an order and its cancel both stay queued, so the value
// picks the rule a test exercises.
constexpr int32_t MarketData = 1;
constexpr int32_t CancelMarketData = 2;
constexpr int32_t PlaceOrder = 3;
constexpr int32_t CancelOrder = 4;
constexpr int32_t NewsBulletins = 12;
constexpr int32_t CancelNewsBulletins = 13;
constexpr int32_t HistoricalData = 20;
constexpr int32_t CurrentTime = 49;

struct TMade {
  int64_t At = 0;
  std::string Label;  // also the frame's bytes
  int32_t MessageId = CurrentTime;
  // -1 stands for a message without a request id. SendTimes passes this value twice, as the id and
  // as the id reported back for unsent messages.
  int32_t RequestId = -1;
  std::optional<TQorHistoricalIdentity> Historical;
};

TMade Plain(int64_t At, std::string Label) {
  return {At, std::move(Label), CurrentTime, -1, std::nullopt};
}
TMade History(int64_t At, std::string Label, std::string Request, std::string Contract) {
  return {At, std::move(Label), HistoricalData, -1,
          TQorHistoricalIdentity{std::move(Request), std::move(Contract)}};
}

struct TSent {
  // Holds the released frame's bytes, which equal the label, so a send can be traced to the
  // message that made it.
  std::string Label;
  int64_t At = 0;
  bool operator==(const TSent&) const = default;
};

// Lets the test library print a failed comparison as label@time. It has to sit in the namespace of
// TSent to be found.
std::ostream& operator<<(std::ostream& Out, const TSent& Sent) {
  return Out << Sent.Label << "@" << Sent.At;
}

// Runs the queue as its owner does: at every moment something is made or
// falls due, what is due goes out first, then what is made is offered.
std::vector<TSent> SendTimes(TQorRequestPacer& Pacer, const std::vector<TMade>& Made) {
  std::vector<TSent> Sent;
  // Records each released frame at the current moment and reports success, since returning false
  // would stop the release.
  const auto Release = [&](int64_t Now) {
    Pacer.ReleaseDue(Now, [&](std::string_view Frame) {
      Sent.push_back({std::string(Frame), Now});
      return true;
    });
  };
  size_t Next = 0;
  int64_t Now = 0;
  // Runs on after the last message is made until the queue is empty, so it ends only if NextDue
  // keeps leading to a time when something can go.
  while (Next < Made.size() || Pacer.Length() > 0) {
    // With nothing left to make, the largest value leaves the choice of the next moment to
    // NextDue, which itself gives that value for an empty queue.
    const int64_t MadeAt = Next < Made.size() ? Made[Next].At : std::numeric_limits<int64_t>::max();
    // Jumps straight to the next event. The outer max keeps time from running backwards, and a
    // release due before the next message is made gets its own turn: with "c" due at 1000 and "e"
    // made at 1500, the loop stops at 1000 first.
    Now = std::max(Now, std::min(MadeAt, Pacer.NextDue(Now)));
    Release(Now);
    // Offers everything made up to now in list order, so messages with equal times keep their
    // order.
    while (Next < Made.size() && Made[Next].At <= Now) {
      const TMade& M = Made[Next++];
      const TQorPacedMessage Message{M.MessageId, M.RequestId, M.RequestId,
                                     M.Historical ? &*M.Historical : nullptr};
      // A queued message is left out here because Release records it later. A dropped one would
      // not appear at all.
      if (Pacer.Offer(Now, M.Label, Message) == TQorRequestPacer::TVerdict::SendNow)
        Sent.push_back({M.Label, Now});
    }
  }
  return Sent;
}

struct TCase {
  const char* Name;
  TQorPacingLimits Limits;
  std::vector<TMade> Made;
  // Listed in order of sending, not of making, so a message that passes another stands before it.
  std::vector<TSent> Expected;
};

// The peer's own window, whose allowance may go at once.
TQorPacingLimits PerSecond(int32_t Count) {
  TQorPacingLimits Limits;
  Limits.MessagesPerSecond = Count;
  // Without a margin the window is exactly one second, and a burst equal to the count keeps sends
  // from being spread within it. With a count of 2, five messages made at 0 therefore go at 0, 0,
  // 1000, 1000 and 2000.
  Limits.ArrivalMarginMs = 0;
  Limits.BurstCount = Count;
  return Limits;
}

TEST(RequestPacer, MessagesGoOutInOrderWhenTheLimitsAllow) {
  const std::vector<TCase> Cases = {
      {"a burst over the rate waits a second per window",
       PerSecond(2),
       {Plain(0, "a"), Plain(0, "b"), Plain(0, "c"), Plain(0, "d"), Plain(0, "e")},
       {{"a", 0}, {"b", 0}, {"c", 1000}, {"d", 1000}, {"e", 2000}}},
      {"a message made while others wait goes behind them, even when a token is free",
       PerSecond(2),
       {Plain(0, "a"), Plain(0, "b"), Plain(0, "c"), Plain(999, "d"), Plain(1500, "e")},
       {{"a", 0}, {"b", 0}, {"c", 1000}, {"d", 1000}, {"e", 2000}}},
      {"an identical historical request waits 15 s; a plain message passes it",
       PerSecond(50),
       {History(0, "h1", "IBM 1 day", "IBM"), History(10, "h1'", "IBM 1 day", "IBM"),
        Plain(20, "p")},
       {{"h1", 0}, {"p", 20}, {"h1'", 15000}}},
      {"historical requests keep their order: a later one waits behind a held one",
       PerSecond(50),
       {History(0, "h1", "IBM 1 day", "IBM"), History(10, "h1'", "IBM 1 day", "IBM"),
        History(20, "m", "MSFT 1 day", "MSFT")},
       {{"h1", 0}, {"h1'", 15000}, {"m", 15000}}},
      {"the sixth request for one contract within 2 s waits for the first to leave",
       PerSecond(50),
       {History(0, "1", "IBM a", "IBM"), History(0, "2", "IBM b", "IBM"),
        History(0, "3", "IBM c", "IBM"), History(0, "4", "IBM d", "IBM"),
        History(100, "5", "IBM e", "IBM"), History(100, "6", "IBM f", "IBM")},
       {{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}, {"5", 100}, {"6", 2000}}},
      {"messages due together go oldest first across the classes",
       PerSecond(1),
       {History(0, "h", "IBM a", "IBM"), Plain(10, "p"), History(20, "h2", "IBM b", "IBM")},
       {{"h", 0}, {"p", 1000}, {"h2", 2000}}},
  };
  for (const TCase& Case : Cases) {
    // A fresh queue per case, since sends already made count against later ones.
    TQorRequestPacer Pacer(Case.Limits);
    EXPECT_EQ(SendTimes(Pacer, Case.Made), Case.Expected) << Case.Name;
    EXPECT_EQ(Pacer.Length(), 0u) << Case.Name;
  }
}

TEST(RequestPacer, SixtyHistoricalRequestsInTenMinutesThenTheNextWaits) {
  TQorPacingLimits Limits = PerSecond(50);
  // Requests come one second apart and a contract recurs every ten, so neither the 15 s rule for
  // identical requests nor the one for six per contract applies. "h60" is made at 60000 and waits
  // until 600000, when "h0" leaves the ten minutes.
  std::vector<TMade> Made;
  // Ten contracts, one request each 2 s apart: only the overall rule holds.
  for (int I = 0; I < 61; ++I)
    Made.push_back(History(I * 1000, "h" + std::to_string(I), "r" + std::to_string(I),
                           "c" + std::to_string(I % 10)));
  TQorRequestPacer Pacer(Limits);
  const std::vector<TSent> Sent = SendTimes(Pacer, Made);
  // Stops the test here on a wrong count, because the checks below index up to 60.
  ASSERT_EQ(Sent.size(), 61u);
  EXPECT_EQ(Sent[59], (TSent{"h59", 59000}));
  EXPECT_EQ(Sent[60], (TSent{"h60", 600000}));
}

TEST(RequestPacer, ACancelTakesItsWaitingRequestOut) {
  struct TCancelCase {
    const char* Name;
    int32_t Request;
    int32_t Cancel;
    bool TwiceWaiting;  // the request id waits twice
    bool Dropped;
  };
  const std::vector<TCancelCase> Cases = {
      {"market data", MarketData, CancelMarketData, false, true},
      {"news bulletins, without an id", NewsBulletins, CancelNewsBulletins, false, true},
      {"an order and its cancel both go", PlaceOrder, CancelOrder, false, false},
      {"an id waiting twice is not guessed at", MarketData, CancelMarketData, true, false},
  };
  for (const TCancelCase& Case : Cases) {
    TQorRequestPacer Pacer(PerSecond(1));
    // Uses up the single send of this second, so that what is offered next has to wait.
    ASSERT_EQ(Pacer.Offer(0, "first", {CurrentTime}), TQorRequestPacer::TVerdict::SendNow);
    const TQorPacedMessage Request{Case.Request, 7, 7};
    EXPECT_EQ(Pacer.Offer(0, "request", Request), TQorRequestPacer::TVerdict::Queued);
    if (Case.TwiceWaiting) Pacer.Offer(0, "request", Request);
    const size_t Before = Pacer.Length();
    const auto Verdict = Pacer.Offer(1, "cancel", {Case.Cancel, 7, 7});
    EXPECT_EQ(Verdict == TQorRequestPacer::TVerdict::Dropped, Case.Dropped) << Case.Name;
    // A dropped cancel takes its request along and is not queued itself: one waiting becomes none.
    // Otherwise the cancel joins the queue, so two waiting requests become three messages.
    EXPECT_EQ(Pacer.Length(), Case.Dropped ? Before - 1 : Before + 1) << Case.Name;
    std::vector<std::string> Sent;
    // Steps by a whole window, as one message may go per second. If the cancel was dropped the
    // queue is already empty and the loop does not run.
    for (int64_t Now = 1000; Pacer.Length() > 0; Now += 1000)
      Pacer.ReleaseDue(Now, [&](std::string_view Frame) {
        Sent.emplace_back(Frame);
        return true;
      });
    const std::vector<std::string> Expected =
        Case.Dropped        ? std::vector<std::string>{}
        : Case.TwiceWaiting ? std::vector<std::string>{"request", "request", "cancel"}
                            : std::vector<std::string>{"request", "cancel"};
    EXPECT_EQ(Sent, Expected) << Case.Name;
  }
}

TEST(RequestPacer, ACancelOfAnotherIdOrOfASentRequestGoesOut) {
  TQorRequestPacer Pacer(PerSecond(1));
  ASSERT_EQ(Pacer.Offer(0, "sent", {MarketData, 5, 5}), TQorRequestPacer::TVerdict::SendNow);
  EXPECT_EQ(Pacer.Offer(0, "waiting", {MarketData, 6, 6}), TQorRequestPacer::TVerdict::Queued);
  EXPECT_EQ(Pacer.Offer(0, "cancel 5", {CancelMarketData, 5, 5}),
            TQorRequestPacer::TVerdict::Queued);
  // Id 6 is waiting and neither cancel names it, so both are queued behind it.
  EXPECT_EQ(Pacer.Offer(0, "cancel 8", {CancelMarketData, 8, 8}),
            TQorRequestPacer::TVerdict::Queued);
  // A request that left the queue can no longer be taken back.
  Pacer.ReleaseDue(1000, [](std::string_view) { return true; });
  EXPECT_EQ(Pacer.Offer(1000, "cancel 6", {CancelMarketData, 6, 6}),
            TQorRequestPacer::TVerdict::Queued);
  // The release at 1000 let out "waiting" alone, which leaves the three cancels.
  EXPECT_EQ(Pacer.Length(), 3u);
}

TEST(RequestPacer, WhatWaitsWhenTheConnectionEndsIsTakenOldestFirst) {
  TQorRequestPacer Pacer(PerSecond(1));
  // Nothing may go yet (a handshake runs): everything waits.
  EXPECT_EQ(Pacer.Offer(0, "a", {CurrentTime, -1, 11}, false), TQorRequestPacer::TVerdict::Queued);
  const TQorHistoricalIdentity Identity{"IBM", "IBM"};
  Pacer.Offer(0, "h", {HistoricalData, 12, -1, &Identity}, false);
  Pacer.Offer(0, "m", {MarketData, 13, 13}, false);
  Pacer.Offer(0, "x", {CancelMarketData, 13, 13}, false);  // takes "m" out
  Pacer.Offer(0, "b", {CurrentTime, -1, 14}, false);
  const std::vector<TQorRequestPacer::TUnsent> Unsent = Pacer.TakeAll();
  std::vector<std::string> Frames;
  std::vector<int32_t> Ids;
  for (const auto& Each : Unsent) {
    Frames.push_back(Each.Frame);
    Ids.push_back(Each.ReportId);
  }
  // Historical requests and other messages come back merged by age, with "h" between "a" and "b".
  EXPECT_EQ(Frames, (std::vector<std::string>{"a", "h", "b"}));
  EXPECT_EQ(Ids, (std::vector<int32_t>{11, -1, 14}));
  EXPECT_EQ(Pacer.Length(), 0u);
  EXPECT_EQ(Pacer.NextDue(0), std::numeric_limits<int64_t>::max());
}

// A message whose answer nobody waits for any more is taken out by its
// ticket while it waits; one already sent, or taken out, is not found.
TEST(RequestPacer, AWithdrawnMessageIsNeverSent) {
  TQorRequestPacer Pacer(PerSecond(1));
  const TQorHistoricalIdentity Identity{"IBM", "IBM"};
  ASSERT_EQ(Pacer.Offer(0, "sent", {CurrentTime}), TQorRequestPacer::TVerdict::SendNow);
  // Zero means nothing has been queued yet, since "sent" went straight out. It names no message,
  // so withdrawing it fails below.
  EXPECT_EQ(Pacer.LastQueued(), 0u);
  Pacer.Offer(0, "a", {CurrentTime});
  // Read right after its Offer, because the next queued message replaces the value.
  const uint64_t A = Pacer.LastQueued();
  Pacer.Offer(0, "h", {HistoricalData, 8, 8, &Identity});
  const uint64_t H = Pacer.LastQueued();
  Pacer.Offer(0, "m", {MarketData, 9, 9});
  const uint64_t M = Pacer.LastQueued();
  Pacer.Offer(0, "b", {CurrentTime});
  // Tickets rise in order of queueing across historical and other messages alike.
  EXPECT_TRUE(A != 0 && A < H && H < M);
  EXPECT_EQ(Pacer.Length(), 4u);
  EXPECT_TRUE(Pacer.Withdraw(H));
  EXPECT_TRUE(Pacer.Withdraw(M));
  EXPECT_FALSE(Pacer.Withdraw(M));
  EXPECT_FALSE(Pacer.Withdraw(0));
  EXPECT_EQ(Pacer.Length(), 2u);
  // The withdrawn request no longer waits: its cancel goes out.
  EXPECT_EQ(Pacer.Offer(0, "cancel m", {CancelMarketData, 9, 9}),
            TQorRequestPacer::TVerdict::Queued);
  std::vector<std::string> Sent;
  for (int64_t Now = 1000; Pacer.Length() > 0; Now += 1000)
    Pacer.ReleaseDue(Now, [&](std::string_view Frame) {
      Sent.emplace_back(Frame);
      return true;
    });
  EXPECT_EQ(Sent, (std::vector<std::string>{"a", "b", "cancel m"}));
  EXPECT_FALSE(Pacer.Withdraw(A));  // sent
  // Tickets are the process's: another queue's ticket names nothing here.
  TQorRequestPacer Other(PerSecond(1));
  // Held back on purpose: an empty queue would send it at once and give it no ticket.
  Other.Offer(0, "x", {CurrentTime}, false);
  TQorRequestPacer Third(PerSecond(1));
  Third.Offer(0, "y", {CurrentTime}, false);
  EXPECT_NE(Other.LastQueued(), Third.LastQueued());
  EXPECT_FALSE(Third.Withdraw(Other.LastQueued()));
  EXPECT_EQ(Third.Length(), 1u);
}

TEST(RequestPacer, AFailedSendStopsTheRelease) {
  TQorRequestPacer Pacer(PerSecond(50));
  // All three are queued though the rate would allow them at 0, so at the release below nothing
  // but the failed send can hold back the rest.
  for (const char* Label : {"a", "b", "c"}) Pacer.Offer(0, Label, {CurrentTime}, false);
  int Calls = 0;
  // The first call makes Calls 1 and returns false, which ends the release.
  Pacer.ReleaseDue(0, [&](std::string_view) { return ++Calls < 1; });
  EXPECT_EQ(Calls, 1);
  // The message whose send failed has left the queue as well and is not kept for another try; "b"
  // and "c" remain.
  EXPECT_EQ(Pacer.Length(), 2u);
}

}  // namespace
}  // namespace qor
