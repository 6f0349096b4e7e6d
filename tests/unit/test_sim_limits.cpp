// The simulator's limit on the rate of a client's messages, driven over a
// socket pair on a clock the test moves by hand: what stays within it is
// served, the first message past it is answered with error 100 and the
// connection ends.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/session.h"
#include "sim_link.h"

namespace qorsim {
namespace {

using namespace simtest;

// Start-API goes at 0; the messages of each case come a second later, so
// that it no longer counts against them.
constexpr int64_t FirstMessageAt = 1000;

struct TRateCase {
  const char* Name;
  int MaxRate;
  bool NoLimits;
  std::vector<int64_t> SentAt;  // clock of each message, from FirstMessageAt
  size_t RefusedAt;             // index of the message cut off, or SentAt.size() for none
};

void PrintTo(const TRateCase& Case, std::ostream* Out) { *Out << Case.Name; }

std::vector<int64_t> Repeated(size_t Count, int64_t At, int64_t Step = 0) {
  std::vector<int64_t> Times;
  for (size_t I = 0; I < Count; ++I) Times.push_back(At + static_cast<int64_t>(I) * Step);
  return Times;
}

std::vector<int64_t> Joined(std::vector<int64_t> First, const std::vector<int64_t>& Then) {
  First.insert(First.end(), Then.begin(), Then.end());
  return First;
}

class SimMessageRate : public ::testing::TestWithParam<TRateCase> {};

TEST_P(SimMessageRate, ServedWithinTheLimitCutOffPastIt) {
  const TRateCase& Case = GetParam();
  TSimLink Link;
  Link.Options().MaxRate = Case.MaxRate;
  Link.Options().NoLimits = Case.NoLimits;
  Link.SetClock(0);
  ASSERT_TRUE(Link.Open(199, NoSteps));
  for (size_t I = 0; I < Case.SentAt.size(); ++I) {
    Link.SetClock(FirstMessageAt + Case.SentAt[I]);
    Link.Send(TWriter().Int(49).Int(1));
    const auto Answer = Link.Read();
    ASSERT_TRUE(Answer) << "no answer to message " << I + 1;
    if (I < Case.RefusedAt) {
      ASSERT_EQ(IdOf(*Answer), 49) << "message " << I + 1;
      continue;
    }
    const TError E = ReadError(Link.Version(), *Answer);
    EXPECT_EQ(E.Id, -1);
    EXPECT_EQ(E.Code, 100);
    EXPECT_EQ(E.Text, "Max rate of messages per second has been exceeded:max=" +
                          std::to_string(Case.MaxRate) +
                          " rec=" + std::to_string(Case.MaxRate + 1));
    // The message past the limit is not served: the stream ends instead.
    EXPECT_TRUE(Link.EndsHere());
    return;
  }
  ASSERT_EQ(Case.RefusedAt, Case.SentAt.size()) << "the connection was not cut off";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SimMessageRate,
    ::testing::Values(
        TRateCase{"FiftyAtOnceServedTheFiftyFirstCutOff", 50, false, Repeated(51, 0), 50},
        // A message exactly a second after another is in the next window.
        TRateCase{"FiftyAgainASecondLater", 50, false, Joined(Repeated(50, 0), Repeated(50, 1000)),
                  100},
        TRateCase{"FiftyFirstJustInsideTheSecond", 50, false,
                  Joined(Repeated(50, 0), Repeated(1, 999)), 50},
        // Fifty a second, evenly: every window holds exactly fifty.
        TRateCase{"EvenlySpreadNeverRefused", 50, false, Repeated(200, 0, 20), 200},
        TRateCase{"RateOfTheOption", 5, false, Joined(Repeated(5, 0, 100), Repeated(1, 400)), 5},
        TRateCase{"NoLimitsServesAFlood", 50, true, Repeated(200, 0), 200}),
    [](const ::testing::TestParamInfo<TRateCase>& Info) { return std::string(Info.param.Name); });

// Start-API is the first message counted: forty-nine more fill the second.
TEST(SimMessageRateStart, StartApiCountsAgainstTheFirstSecond) {
  TSimLink Link;
  Link.SetClock(0);
  ASSERT_TRUE(Link.Open(199, NoSteps));
  for (int I = 0; I < 49; ++I) {
    Link.Send(TWriter().Int(49).Int(1));
    const auto Answer = Link.Read();
    ASSERT_TRUE(Answer);
    ASSERT_EQ(IdOf(*Answer), 49) << "message " << I + 2;
  }
  Link.Send(TWriter().Int(49).Int(1));
  const auto Answer = Link.Read();
  ASSERT_TRUE(Answer);
  EXPECT_EQ(ReadError(Link.Version(), *Answer).Code, 100);
  EXPECT_TRUE(Link.EndsHere());
}

}  // namespace
}  // namespace qorsim
