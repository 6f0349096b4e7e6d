// Account values and portfolio updates under load: 100,000 updates, half
// account values and half portfolio updates, fed through the replay seam
// against 50 and against 5,000 identities of each kind.
//
// A warm-up pass creates every identity, so the measured passes only
// replace: the cost of finding an identity is what grows with the session,
// and it must not. The sizes take turns over several rounds; each figure is
// the median of its rounds.
//
// Usage: qor_account_bench [UPDATES]   (per pass, default 100000)
// Prints, each on a line of its own:
//   updates_per_second N          at 5,000 identities
//   ns_per_update_50 N
//   ns_per_update_5000 N
//   ratio_large_to_small R        cost per update at 5,000 identities / at 50
//   allocations_per_update A      heap allocations in the measured passes / updates
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/message_writer.h"
#include "client/QorSocketAPI.h"

namespace qor {

namespace {

constexpr int32_t BenchServerVersion = 176;
constexpr int32_t IdentityCounts[] = {50, 5000};
constexpr int64_t DefaultUpdates = 100000;
constexpr size_t ReadChunk = 2048;  // what the reader thread receives at a time
constexpr int MeasuredRounds = 7;
constexpr int32_t MessageAccountValue = 6;
constexpr int32_t MessagePortfolioUpdate = 7;
constexpr int32_t FirstContractId = 300000;

const char* const Accounts[] = {"DU1000001", "DU1000002"};
const char* const Currencies[] = {"USD", "EUR", "BASE"};

// Identity Index of the account values: key, currency and account.
void WriteAccountValue(TMessageWriter& Out, int32_t Index, double Value) {
  char Key[32];
  std::snprintf(Key, sizeof Key, "ValueKey%05d", Index / 6);
  Out.Begin()
      .Int(MessageAccountValue)
      .Int(2)
      .Text(Key)
      .Float(Value)
      .Text(Currencies[Index % 3])
      .Text(Accounts[(Index / 3) % 2])
      .End();
}

void WritePortfolioUpdate(TMessageWriter& Out, int32_t Index, double Price) {
  char Symbol[16];
  std::snprintf(Symbol, sizeof Symbol, "S%05d", Index);
  Out.Begin()
      .Int(MessagePortfolioUpdate)
      .Int(8)
      .Int(FirstContractId + Index)
      .Text(Symbol)
      .Text("STK")
      .Text("")  // expiry
      .Float(0)  // strike
      .Text("")  // right
      .Text("")  // multiplier
      .Text("NYSE")
      .Text("USD")
      .Text(Symbol)  // local symbol
      .Text(Symbol)  // trading class
      .Float(100)    // position
      .Float(Price)
      .Float(100 * Price)  // market value
      .Float(20)           // average cost
      .Float(100 * (Price - 20))
      .Float(0)  // realized
      .Text(Accounts[Index % 2])
      .End();
}

std::string BuildStream(int32_t Identities, int64_t Updates) {
  std::string Bytes;
  TMessageWriter Out(Bytes);
  TRandom Random(0xacc0c5eedULL);
  for (int64_t Update = 0; Update < Updates; ++Update) {
    // The first pass over the identities in order creates all of them.
    const int32_t Index =
        Update < 2 * Identities ? static_cast<int32_t>(Update / 2) : Random.Below(Identities);
    const double Price = 20 + Random.Below(10000) / 100.0;
    if (Update % 2 == 0)
      WriteAccountValue(Out, Index, Price);
    else
      WritePortfolioUpdate(Out, Index, Price);
  }
  return Bytes;
}

struct TTally {
  uint64_t Callbacks = 0;
  uint64_t Errors = 0;
  volatile int64_t Sum = 0;
};

using TClock = std::chrono::steady_clock;

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

class TAccountRun {
 public:
  TAccountRun(int32_t Identities, int64_t Updates)
      : FIdentities(Identities), FStream(BuildStream(Identities, Updates)) {
    FSocket.OnAccountValue = [this](TQorSocket*, int32_t Index) {
      ++FTally.Callbacks;
      FTally.Sum = FTally.Sum + Index;
    };
    FSocket.OnPortfolioUpdate = [this](TQorSocket*, int32_t Index) {
      ++FTally.Callbacks;
      FTally.Sum = FTally.Sum + Index;
    };
    FSocket.OnError = [this](TQorSocket*, int32_t, const TQorErrorData&) { ++FTally.Errors; };
    FSocket.StartReplay(BenchServerVersion);
  }

  double Feed(uint64_t& Allocations) {
    const uint64_t Before = AllocationCount();
    const TClock::time_point Start = TClock::now();
    for (size_t Offset = 0; Offset < FStream.size(); Offset += ReadChunk)
      FSocket.ReplayInput(FStream.data() + Offset, std::min(ReadChunk, FStream.size() - Offset));
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    Allocations += AllocationCount() - Before;
    ++FPasses;
    return Seconds;
  }

  // Every update must have found its identity: a miss would grow a list
  // and measure something else.
  bool Sound(int64_t Updates) {
    const auto Expected = static_cast<uint64_t>(Updates) * FPasses;
    const bool Sized = FSocket.AccountValues().Count() == FIdentities &&
                       FSocket.Portfolio().Count() == FIdentities;
    if (FTally.Errors == 0 && FTally.Callbacks == Expected && Sized) return true;
    std::fprintf(stderr,
                 "account_bench: %d identities: %llu callbacks for %llu updates, %llu errors, "
                 "%d values and %d positions after the passes\n",
                 FIdentities, static_cast<unsigned long long>(FTally.Callbacks),
                 static_cast<unsigned long long>(Expected),
                 static_cast<unsigned long long>(FTally.Errors), FSocket.AccountValues().Count(),
                 FSocket.Portfolio().Count());
    return false;
  }

 private:
  int32_t FIdentities;
  std::string FStream;
  TQorSocket FSocket;
  TTally FTally;
  uint64_t FPasses = 0;
};

int Run(int64_t Updates) {
  std::fprintf(stderr, "account_bench: %lld updates per pass, server version %d\n",
               static_cast<long long>(Updates), BenchServerVersion);
  constexpr size_t Sizes = std::size(IdentityCounts);
  std::vector<std::unique_ptr<TAccountRun>> Runs;
  for (const int32_t Identities : IdentityCounts)
    Runs.push_back(std::make_unique<TAccountRun>(Identities, Updates));

  uint64_t Ignored = 0;
  for (auto& Run : Runs) Run->Feed(Ignored);  // creates the identities, warms the caches

  std::vector<std::vector<double>> Times(Sizes);
  uint64_t Allocations = 0;
  for (int Round = 0; Round < MeasuredRounds; ++Round)
    for (size_t I = 0; I < Sizes; ++I) Times[I].push_back(Runs[I]->Feed(Allocations));

  for (auto& Run : Runs)
    if (!Run->Sound(Updates)) return 1;
  const auto NsPerUpdate = [Updates](const std::vector<double>& Seconds) {
    return Median(Seconds) * 1e9 / static_cast<double>(Updates);
  };
  std::printf("updates_per_second %.0f\n", 1e9 / NsPerUpdate(Times.back()));
  for (size_t I = 0; I < Sizes; ++I)
    std::printf("ns_per_update_%d %.1f\n", IdentityCounts[I], NsPerUpdate(Times[I]));
  std::printf("ratio_large_to_small %.2f\n",
              NsPerUpdate(Times.back()) / NsPerUpdate(Times.front()));
  std::printf("allocations_per_update %.4f\n",
              static_cast<double>(Allocations) /
                  (static_cast<double>(Updates) * MeasuredRounds * static_cast<double>(Sizes)));
  return 0;
}

}  // namespace

}  // namespace qor

int main(int argc, char** argv) {
  int64_t Updates = qor::DefaultUpdates;
  if (argc > 1) Updates = std::atoll(argv[1]);
  if (Updates < 2 * 5000) {
    std::fprintf(stderr, "usage: qor_account_bench [UPDATES >= 10000]\n");
    return 2;
  }
  return qor::Run(Updates);
}
