// Request pacing: what the send path costs with pacing off and on, and how
// close a paced burst comes to the time the workstation's limits require.
//
// Against qorsim over loopback. The send cost is the host's call of a small
// request (the server log level), median of several passes of each kind,
// taken in turns; the simulator runs without limits. Pacing on uses limits
// that never hold a request, so the figure is the queue's bookkeeping.
// The paced run sends PACED_REQUESTS current-time requests at once to a
// simulator with the workstation's default limits, the pacer at its
// defaults, and waits for every answer.
//
// Usage: qor_pacing_bench [PACED_REQUESTS]   (default 2000; 0 skips the run)
// Prints, each on a line of its own:
//   send_ns_pacing_off N                  per request
//   send_ns_pacing_on N
//   ratio_on_to_off R
//   allocations_per_request_pacing_off A
//   paced_requests N
//   paced_seconds S                       first request to last answer
//   required_seconds S                    what 50 a second allows at best
//   ratio_to_required R
//   schedule_seconds S                    what the pacer's schedule allows (its
//                                         margin for the peer's stalls included)
//   ratio_to_schedule R
//   rate_errors N                         the simulator's rate and pacing errors
//   queue_ns_1k N, queue_ns_100k N        a request and its cancel taking it back
//                                         out of a queue 1,000 / 100,000 long
//   queue_ratio_100k_to_1k R
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/simulator_process.h"
#include "client/QorSocketAPI.h"
#include "pacing/QorRequestPacer.h"

namespace qor {
namespace {

using TClock = std::chrono::steady_clock;

constexpr int RequestsPerPass = 20000;
constexpr int Passes = 7;
constexpr int32_t TimeoutMs = 10000;

bool Connect(TQorSocket& Socket, int Port, int32_t ClientId) {
  Socket.SetTWSPort(Port);
  Socket.SetClientID(ClientId);
  Socket.SetConnected(true);
  return Socket.WaitForOrderIds(TimeoutMs);
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// Nanoseconds per request of one pass.
double SendPass(TQorSocket& Socket) {
  const auto Start = TClock::now();
  for (int I = 0; I < RequestsPerPass; ++I) Socket.SetServerLogLevel(1 + I % 5);
  const double Nanos = std::chrono::duration<double, std::nano>(TClock::now() - Start).count();
  Socket.Pump(0);  // what the peer answered meanwhile
  return Nanos / RequestsPerPass;
}

bool MeasureSendCost() {
  bench::TSimulator Simulator;
  if (!Simulator.Start({"--no-limits"}, "qor_pacing_bench")) return false;
  TQorSocket Off;
  TQorSocket On;
  TQorPacingLimits Unlimited;
  Unlimited.MessagesPerSecond = INT32_MAX;
  Unlimited.ArrivalMarginMs = 0;
  On.SetRequestPacing(true, Unlimited);
  if (!Connect(Off, Simulator.Port(), 1) || !Connect(On, Simulator.Port(), 2)) {
    std::fprintf(stderr, "qor_pacing_bench: could not connect\n");
    return false;
  }
  SendPass(Off);  // warm-up
  SendPass(On);
  std::vector<double> OffNs, OnNs;
  uint64_t Allocations = 0;
  for (int Pass = 0; Pass < Passes; ++Pass) {
    const uint64_t Before = AllocationCount();
    OffNs.push_back(SendPass(Off));
    Allocations += AllocationCount() - Before;
    OnNs.push_back(SendPass(On));
  }
  const double OffMedian = Median(OffNs);
  const double OnMedian = Median(OnNs);
  std::printf("send_ns_pacing_off %.0f\n", OffMedian);
  std::printf("send_ns_pacing_on %.0f\n", OnMedian);
  std::printf("ratio_on_to_off %.3f\n", OnMedian / OffMedian);
  std::printf("allocations_per_request_pacing_off %.3f\n",
              static_cast<double>(Allocations) / (static_cast<double>(Passes) * RequestsPerPass));
  return true;
}

bool MeasurePacedBurst(int Requests) {
  bench::TSimulator Simulator;
  if (!Simulator.Start({}, "qor_pacing_bench")) return false;
  TQorSocket Socket;
  int Answers = 0;
  int RateErrors = 0;
  Socket.OnCurrentTime = [&](TQorSocket*, TDateTime) { ++Answers; };
  Socket.OnError = [&](TQorSocket*, int32_t, const TQorErrorData& Error) {
    if (Error.CodeMsgPair.Code == 100 || Error.CodeMsgPair.Code == 162) ++RateErrors;
  };
  Socket.SetRequestPacing(true);
  if (!Connect(Socket, Simulator.Port(), 3)) {
    std::fprintf(stderr, "qor_pacing_bench: could not connect\n");
    return false;
  }
  const TQorPacingLimits Limits;
  // The schedule's own times for the start-API message and the requests.
  TQorPacingSchedule Schedule(Limits);
  int64_t Last = 0;
  for (int I = 0; I <= Requests; ++I) Schedule.Record(Last = Schedule.EarliestSend(Last));
  const double Scheduled = static_cast<double>(Last) / 1000;
  const auto Start = TClock::now();
  for (int I = 0; I < Requests; ++I) Socket.GetCurrentTWSTime();
  const auto Limit = Start + std::chrono::seconds(static_cast<int64_t>(Scheduled) * 2 + 30);
  while (Answers < Requests && Socket.Connected() && TClock::now() < Limit) Socket.Pump(100);
  const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  // The start-API message went first: request k (from 1) may arrive no
  // earlier than floor(k / rate) seconds after it.
  const double Required = static_cast<double>(Requests / Limits.MessagesPerSecond);
  std::printf("paced_requests %d\n", Answers);
  std::printf("paced_seconds %.2f\n", Seconds);
  std::printf("required_seconds %.2f\n", Required);
  std::printf("ratio_to_required %.3f\n", Seconds / Required);
  std::printf("schedule_seconds %.2f\n", Scheduled);
  std::printf("ratio_to_schedule %.3f\n", Seconds / Scheduled);
  std::printf("rate_errors %d\n", RateErrors);
  return Answers == Requests && RateErrors == 0;
}

// A market data request offered to a queue that already holds Waiting
// requests, then its cancel, which finds it by its id and takes it out.
double QueuePairNs(int Waiting) {
  constexpr int Pairs = 20000;
  constexpr int32_t MarketData = 1;
  constexpr int32_t CancelMarketData = 2;
  TQorPacingLimits Limits;
  Limits.MessagesPerSecond = 1;
  TQorRequestPacer Pacer(Limits);
  const std::string Frame(60, 'x');
  Pacer.Offer(0, Frame, {});  // takes the second's only place: everything after waits
  for (int32_t Id = 0; Id < Waiting; ++Id) Pacer.Offer(0, Frame, {MarketData, Id, Id});
  std::vector<double> Samples;
  for (int Pass = 0; Pass < Passes; ++Pass) {
    const auto Start = TClock::now();
    for (int32_t I = 0; I < Pairs; ++I) {
      const int32_t Id = Waiting + I;
      Pacer.Offer(0, Frame, {MarketData, Id, Id});
      Pacer.Offer(0, Frame, {CancelMarketData, Id, Id});
    }
    Samples.push_back(std::chrono::duration<double, std::nano>(TClock::now() - Start).count() /
                      Pairs);
  }
  if (Pacer.Length() != static_cast<size_t>(Waiting)) std::fprintf(stderr, "queue grew\n");
  return Median(Samples);
}

void MeasureQueueAtSize() {
  const double Small = QueuePairNs(1000);
  const double Large = QueuePairNs(100000);
  std::printf("queue_ns_1k %.0f\n", Small);
  std::printf("queue_ns_100k %.0f\n", Large);
  std::printf("queue_ratio_100k_to_1k %.3f\n", Large / Small);
}

}  // namespace
}  // namespace qor

int main(int argc, char** argv) {
  const int Paced = argc > 1 ? std::atoi(argv[1]) : 2000;
  qor::MeasureQueueAtSize();
  if (!qor::MeasureSendCost()) return 1;
  if (Paced > 0 && !qor::MeasurePacedBurst(Paced)) return 1;
  return 0;
}
