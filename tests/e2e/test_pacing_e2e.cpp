// Request pacing against qorsim at the workstation's default limits: a
// flood while the simulator stalls, and bar requests it counts as one
// contract's.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "live.h"
#include "process.h"

namespace qor::e2e {
namespace {

// The simulator reads nothing for most of a second in the middle of a
// flood, then reads what came meanwhile at once: the paced flood still
// keeps to its limit, and every request is answered.
TEST(EndToEndPacingMargin, AFloodOutlastsASimulatorThatStallsForMostOfASecond) {
  TSim Sim({"--stall-after", "30", "--stall-ms", "700"});
  TLive Live(Sim.Port(), 61, [](TQorSocket& Socket) { Socket.SetRequestPacing(true); });
  ASSERT_TRUE(Live.Ready);
  constexpr int Requests = 150;
  for (int I = 0; I < Requests; ++I) Live.Socket.GetCurrentTWSTime();
  ASSERT_TRUE(Live.RunUntil([&] { return Live.Clock == Requests || !Live.Ready; }, 120s))
      << Live.Clock;
  EXPECT_TRUE(Live.Errors.empty()) << Live.Errors.at(0);
  EXPECT_EQ(Live.Clock, Requests);
  EXPECT_TRUE(Live.Socket.Connected());
  EXPECT_NE(Sim.Log().find("fault: reading nothing for 700 ms"), std::string::npos);
}

// Six bar requests that differ only in the primary exchange are one
// contract's to the simulator: the sixth waits for the window instead of
// being refused.
TEST(EndToEndPacingMargin, SixBarRequestsDifferingInPrimaryExchangeAreAllServed) {
  TSim Sim;
  TLive Live(Sim.Port(), 62, [](TQorSocket& Socket) { Socket.SetRequestPacing(true); });
  ASSERT_TRUE(Live.Ready);
  std::set<int32_t> Answered;
  Live.Socket.OnHistoricalData = [&](TQorSocket*, int32_t DataId, int32_t Item, int32_t Count,
                                     const TQorHistoricalChartData&) {
    if (Item == Count) Answered.insert(DataId);
  };
  const char* Primaries[] = {"NYSE", "ARCA", "BATS", "IEX", "", "NASDAQ"};
  for (int32_t N = 0; N < 6; ++N)
    Live.Socket.GetHistoricalData(10 + N, "IBM", "", "SMART", "", "USD", Primaries[N], "", stStock,
                                  rtNone, 0, "", 1, 1, bs1Hour, cdTrades, false, false, false, 1, 0,
                                  "", {});
  ASSERT_TRUE(Live.RunUntil([&] { return Answered.size() == 6 || !Live.Errors.empty(); }, 60s))
      << Answered.size();
  EXPECT_TRUE(Live.Errors.empty()) << Live.Errors.at(0);
  EXPECT_EQ(Answered.size(), 6u);
}

}  // namespace
}  // namespace qor::e2e
