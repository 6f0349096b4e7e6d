// Order book look-ups under load: order status and execution messages fed
// through the replay seam against books of 100, 10,000 and 100,000 orders.
//
// The messages go to 100 orders spread evenly over the book (every order of
// the smallest book), so each size touches the same orders' worth of memory
// and only the book they must be found in grows. Half of the messages name
// the order by its permanent id, half by order id and client id only; each
// order keeps one execution, which every execution message for it repeats.
// The sizes take turns over several rounds after a warm-up pass, and each
// figure is the median of its rounds.
//
// Usage: qor_orderbook_bench [MESSAGES]   (per pass, default 100000)
// Prints, each on a line of its own:
//   ns_per_message_100 N          cost per message against a book of 100 orders
//   ns_per_message_10000 N
//   ns_per_message_100000 N
//   ratio_100k_to_100 R           cost at 100,000 orders / cost at 100
//   allocations_per_message A     heap allocations in the measured passes / messages:
//                                 the execution decoder copies each execution's id and
//                                 time out of the buffer; the look-ups add none
//   ns_per_message_100000_any_order N
//                                 as ns_per_message_100000, but each message goes to
//                                 any order of the book: most orders are out of the
//                                 caches, so this adds the memory's latency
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
constexpr int32_t BookSizes[] = {100, 10000, 100000};
constexpr int32_t TargetCount = 100;
constexpr int64_t DefaultMessages = 100000;
constexpr size_t ReadChunk = 2048;  // what the reader thread receives at a time
constexpr int MeasuredRounds = 7;
constexpr int32_t BookClientId = 0;
constexpr int64_t FirstPermId = 1000000;
constexpr int32_t MessageOrderStatus = 3;
constexpr int32_t MessageExecution = 11;

// The ids of the order at Index of a filled book.
int32_t TempIdAt(int32_t Index) { return Index + 1; }
int64_t PermIdAt(int32_t Index) { return FirstPermId + Index; }

std::string ExecutionIdAt(int32_t Index) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "0000e0d5.%08x.01.01", static_cast<unsigned>(Index));
  return Text;
}

// A status that changes nothing, so every pass meets the same book.
void WriteOrderStatus(TMessageWriter& Out, int32_t Index, bool ByPermId) {
  Out.Begin()
      .Int(MessageOrderStatus)
      .Int(TempIdAt(Index))
      .Text("Submitted")
      .Float(0)    // filled
      .Float(100)  // remaining
      .Float(0)    // average fill price
      .Int(ByPermId ? PermIdAt(Index) : 0)
      .Int(0)    // parent id
      .Float(0)  // last fill price
      .Int(BookClientId)
      .Text("")  // why held
      .Float(0)  // market cap price
      .End();
}

// In the layout of the bench's server version: no version field, last
// liquidity at the end.
void WriteExecution(TMessageWriter& Out, int32_t Index, bool ByPermId) {
  Out.Begin()
      .Int(MessageExecution)
      .Int(-1)  // request id
      .Int(TempIdAt(Index))
      .Int(265598)  // contract id
      .Text("AAPL")
      .Text("STK")
      .Text("")  // expiry
      .Float(0)  // strike
      .Text("")  // right
      .Text("")  // multiplier
      .Text("SMART")
      .Text("USD")
      .Text("AAPL")  // local symbol
      .Text("NMS")   // trading class
      .Text(ExecutionIdAt(Index))
      .Text("20250102 10:00:00")
      .Text("DU1")  // account
      .Text("ISLAND")
      .Text("BOT")
      .Float(100)    // shares
      .Float(10.25)  // price
      .Int(ByPermId ? PermIdAt(Index) : 0)
      .Int(BookClientId)
      .Int(0)        // liquidation
      .Float(100)    // cumulative quantity
      .Float(10.25)  // average price
      .Text("")      // order ref
      .Text("")      // economic value rule
      .Text("")      // economic value multiplier
      .Text("")      // model code
      .Int(1)        // last liquidity
      .End();
}

// Which orders the messages go to: the same 100 at every book size, or any
// order of the book.
enum TTargets { tgSpread, tgAnyOrder };

std::string BuildStream(int32_t BookSize, int64_t Messages, TTargets Targets) {
  std::string Bytes;
  TMessageWriter Out(Bytes);
  TRandom Random(0x0b00c5eedULL);
  for (int64_t Message = 0; Message < Messages; ++Message) {
    int32_t Index = Random.Below(BookSize);
    if (Targets == tgSpread) {
      const int32_t Target = Random.Below(TargetCount);
      Index = static_cast<int32_t>((2 * int64_t{Target} + 1) * BookSize / (2 * TargetCount));
    }
    const int32_t Kind = Random.Below(4);
    if (Kind < 2)
      WriteOrderStatus(Out, Index, Kind == 0);
    else
      WriteExecution(Out, Index, Kind == 2);
  }
  return Bytes;
}

void FillBook(TQorOrders& Book, int32_t Size) {
  TQorOrder Template;
  Template.SetSymbol("AAPL");
  Template.SetAction(qorBuy);
  Template.SetQuantity(100);
  Template.SetOrderType(otLimit);
  Template.SetPrice(10.25);
  for (int32_t Index = 0; Index < Size; ++Index)
    Book.Add(TempIdAt(Index), BookClientId, PermIdAt(Index), std::make_unique<TQorOrder>(Template));
}

struct TTally {
  uint64_t Callbacks = 0;
  uint64_t Errors = 0;
  volatile double Sum = 0;
};

void AssignCallbacks(TQorSocket& Socket, TTally& Tally) {
  Socket.OnOrderStatus = [&Tally](TQorSocket*, TQorOrder* Order, TQorOrderState) {
    ++Tally.Callbacks;
    Tally.Sum = Tally.Sum + Order->Remaining();
  };
  Socket.OnExecution = [&Tally](TQorSocket*, TQorOrder* Order) {
    ++Tally.Callbacks;
    Tally.Sum = Tally.Sum + static_cast<double>(Order->ExecutionsCount());
  };
  Socket.OnError = [&Tally](TQorSocket*, int32_t, const TQorErrorData&) { ++Tally.Errors; };
}

using TClock = std::chrono::steady_clock;

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// A replay session with a filled book and the streams fed to it.
class TBookRun {
 public:
  TBookRun(int32_t BookSize, int64_t Messages, bool AnyOrderToo) : FBookSize(BookSize) {
    AssignCallbacks(FSocket, FTally);
    FSocket.StartReplay(BenchServerVersion);
    FillBook(FSocket.Orders(), BookSize);
    FStreams[tgSpread] = BuildStream(BookSize, Messages, tgSpread);
    if (AnyOrderToo) FStreams[tgAnyOrder] = BuildStream(BookSize, Messages, tgAnyOrder);
  }

  bool Has(TTargets Targets) const { return !FStreams[Targets].empty(); }

  // Seconds for one pass over a stream; heap allocations made meanwhile are
  // added to Allocations.
  double Feed(TTargets Targets, uint64_t& Allocations) {
    const std::string& Bytes = FStreams[Targets];
    const uint64_t Before = AllocationCount();
    const TClock::time_point Start = TClock::now();
    for (size_t Offset = 0; Offset < Bytes.size(); Offset += ReadChunk)
      FSocket.ReplayInput(Bytes.data() + Offset, std::min(ReadChunk, Bytes.size() - Offset));
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    Allocations += AllocationCount() - Before;
    ++FPasses;
    return Seconds;
  }

  // Every message must have found its order: a miss would add an order to
  // the book or drop the callback, and measure something else.
  bool Sound(int64_t Messages) {
    const auto Expected = static_cast<uint64_t>(Messages) * FPasses;
    if (FTally.Errors == 0 && FTally.Callbacks == Expected && FSocket.Orders().Count() == FBookSize)
      return true;
    std::fprintf(stderr,
                 "orderbook_bench: book of %d: %llu callbacks for %llu messages, %llu errors, "
                 "%d orders after the passes\n",
                 FBookSize, static_cast<unsigned long long>(FTally.Callbacks),
                 static_cast<unsigned long long>(Expected),
                 static_cast<unsigned long long>(FTally.Errors), FSocket.Orders().Count());
    return false;
  }

 private:
  int32_t FBookSize;
  TQorSocket FSocket;
  TTally FTally;
  std::string FStreams[2];
  uint64_t FPasses = 0;
};

int Run(int64_t Messages) {
  std::fprintf(stderr, "orderbook_bench: %lld messages per pass, server version %d\n",
               static_cast<long long>(Messages), BenchServerVersion);
  constexpr size_t Sizes = std::size(BookSizes);
  std::vector<std::unique_ptr<TBookRun>> Runs;
  for (size_t I = 0; I < Sizes; ++I)
    Runs.push_back(std::make_unique<TBookRun>(BookSizes[I], Messages, I + 1 == Sizes));

  // Warm-up: caches, buffer sizes, and each order's one execution.
  uint64_t Ignored = 0;
  for (auto& Run : Runs)
    for (const TTargets Targets : {tgSpread, tgAnyOrder})
      if (Run->Has(Targets)) Run->Feed(Targets, Ignored);

  // The sizes take turns, so that a shared machine's drift falls on all.
  std::vector<std::vector<double>> Times(Sizes);
  std::vector<double> AnyOrderTimes;
  uint64_t Allocations = 0;
  for (int Round = 0; Round < MeasuredRounds; ++Round) {
    for (size_t I = 0; I < Sizes; ++I) {
      Times[I].push_back(Runs[I]->Feed(tgSpread, Allocations));
      if (Runs[I]->Has(tgAnyOrder)) AnyOrderTimes.push_back(Runs[I]->Feed(tgAnyOrder, Ignored));
    }
  }

  const auto NsPerMessage = [Messages](const std::vector<double>& Seconds) {
    return Median(Seconds) * 1e9 / static_cast<double>(Messages);
  };
  for (size_t I = 0; I < Sizes; ++I)
    std::printf("ns_per_message_%d %.1f\n", BookSizes[I], NsPerMessage(Times[I]));
  std::printf("ratio_100k_to_100 %.2f\n", NsPerMessage(Times.back()) / NsPerMessage(Times.front()));
  std::printf(
      "allocations_per_message %.4f\n",
      static_cast<double>(Allocations) / (static_cast<double>(Messages) * MeasuredRounds * Sizes));
  std::printf("ns_per_message_%d_any_order %.1f\n", BookSizes[Sizes - 1],
              NsPerMessage(AnyOrderTimes));
  bool Sound = true;
  for (const auto& Run : Runs) Sound = Run->Sound(Messages) && Sound;
  return Sound ? 0 : 1;
}

}  // namespace
}  // namespace qor

int main(int argc, char** argv) {
  int64_t Messages = qor::DefaultMessages;
  if (argc > 2 || (argc == 2 && (Messages = std::atoll(argv[1])) <= 0)) {
    std::fprintf(stderr, "usage: qor_orderbook_bench [MESSAGES]\n");
    return 2;
  }
  return qor::Run(Messages);
}
