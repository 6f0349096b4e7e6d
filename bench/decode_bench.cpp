// Decoding throughput of market-data ticks, measured against a bare scan for
// NUL bytes over the same buffer in the same run (absolute times drift on
// shared machines; the ratio does not).
//
// A buffer of length-prefixed tick messages in a realistic mix is fed
// through the replay seam in 2048-byte chunks, the size the reader thread
// receives, after one warm-up pass. Each figure is the median of several
// passes. Prints, each on a line of its own:
//   ticks_per_second N          messages decoded per second
//   bytes_per_second N
//   ratio_to_nul_scan R         decoding time / time of the NUL scan
//   allocations_per_message A   heap allocations in the measured passes / messages
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/message_writer.h"
#include "client/QorSocketAPI.h"

namespace qor {
namespace {

constexpr int32_t BenchServerVersion = 176;
constexpr size_t TargetBytes = 64u << 20;
constexpr size_t ReadChunk = 2048;  // what the reader thread receives at a time
constexpr int MeasuredPasses = 5;
constexpr int32_t InstrumentCount = 40;
constexpr int32_t FirstDataId = 1001;
constexpr int64_t FirstUnixSeconds = 1734250000;

// One instrument's quote, walking in whole cents.
struct TQuote {
  int64_t BidCents = 0;
  int64_t Volume = 0;
};

double Cents(int64_t Value) { return static_cast<double>(Value) / 100; }

std::string Fixed(double Value, int Decimals) {
  char Digits[32];
  const auto Result =
      std::to_chars(Digits, Digits + sizeof Digits, Value, std::chars_format::fixed, Decimals);
  return std::string(Digits, static_cast<size_t>(Result.ptr - Digits));
}

struct TStream {
  std::string Bytes;
  uint64_t Messages = 0;
};

// The mix of a busy stock and option subscription, per 100 messages: 30 tick
// prices, 30 tick sizes, 4 generic ticks, 10 tick strings, 20 tick-by-tick
// (last, bid/ask, midpoint) and 6 option computations.
TStream BuildStream() {
  TStream Stream;
  Stream.Bytes.reserve(TargetBytes + 4096);
  TMessageWriter Out(Stream.Bytes);
  TRandom Random(0x5eed1234abcdULL);
  std::vector<TQuote> Quotes(InstrumentCount);
  for (TQuote& Quote : Quotes) Quote.BidCents = 1000 + Random.Below(50000);
  int64_t Seconds = FirstUnixSeconds;
  while (Stream.Bytes.size() < TargetBytes) {
    const int32_t Instrument = Random.Below(InstrumentCount);
    TQuote& Quote = Quotes[static_cast<size_t>(Instrument)];
    Quote.BidCents = std::max<int64_t>(1, Quote.BidCents + Random.Below(5) - 2);
    const int64_t AskCents = Quote.BidCents + 1 + Random.Below(3);
    const int32_t DataId = FirstDataId + Instrument;
    const int32_t Size = 100 * (1 + Random.Below(50));
    const int32_t Kind = Random.Below(100);
    if (Random.Below(50) == 0) ++Seconds;
    if (Kind < 30) {
      static constexpr int32_t PriceTypes[] = {1, 2, 4};  // bid, ask, last
      const int32_t TickType = PriceTypes[Random.Below(3)];
      const int64_t Price = TickType == 2 ? AskCents : Quote.BidCents + (TickType == 4 ? 1 : 0);
      Out.Begin()
          .Int(1)
          .Int(6)
          .Int(DataId)
          .Int(TickType)
          .Float(Cents(Price))
          .Int(Size)
          .Int(Random.Below(4) == 0 ? 1 : 0);
    } else if (Kind < 60) {
      static constexpr int32_t SizeTypes[] = {0, 3, 5, 8};  // bid, ask, last size, volume
      const int32_t TickType = SizeTypes[Random.Below(4)];
      Quote.Volume += Size;
      Out.Begin().Int(2).Int(6).Int(DataId).Int(TickType).Int(TickType == 8 ? Quote.Volume / 100
                                                                            : Size);
    } else if (Kind < 64) {
      // Halted flag, or an option's historical or implied volatility.
      static constexpr int32_t GenericTypes[] = {49, 23, 24};
      const int32_t TickType = GenericTypes[Random.Below(3)];
      Out.Begin().Int(45).Int(6).Int(DataId).Int(TickType).Float(
          TickType == 49 ? 0.0 : 0.15 + Random.Below(2000) / 10000.0);
    } else if (Kind < 74) {
      Out.Begin().Int(46).Int(6).Int(DataId);
      if (Kind < 70) {
        // RT volume: price;size;time ms;total volume;VWAP;single trade
        Quote.Volume += Size;
        std::string Volume = Fixed(Cents(Quote.BidCents), 2);
        Volume.append(";").append(std::to_string(Size)).append(";");
        Volume.append(std::to_string(Seconds * 1000 + Random.Below(1000))).append(";");
        Volume.append(std::to_string(Quote.Volume)).append(";");
        Volume.append(Fixed(Cents(Quote.BidCents) - 0.0188, 4)).append(";true");
        Out.Int(48).Text(Volume);
      } else {
        Out.Int(45).Int(Seconds);  // last trade time
      }
    } else if (Kind < 94) {
      const int32_t Which = Random.Below(5);
      const int32_t TickKind = Which < 2 ? 1 : (Which < 4 ? 3 : 4);
      Out.Begin().Int(99).Int(DataId).Int(TickKind).Int(Seconds);
      if (TickKind == 1) {
        static constexpr std::string_view Exchanges[] = {"NASDAQ", "ARCA", "NYSE", "IEX", "BATS"};
        Out.Float(Cents(Quote.BidCents + 1))
            .Int(Size)
            .Int(Random.Below(8) == 0 ? 2 : 0)
            .Text(Exchanges[Random.Below(5)])
            .Text(Random.Below(4) == 0 ? " T" : "");
      } else if (TickKind == 3) {
        Out.Float(Cents(Quote.BidCents))
            .Float(Cents(AskCents))
            .Int(Size)
            .Int(100 * (1 + Random.Below(50)))
            .Int(0);
      } else {
        Out.Float(Cents(Quote.BidCents + AskCents) / 2);
      }
    } else {
      // From server version 156 on the option computation has no version field.
      static constexpr int32_t OptionTypes[] = {10, 11, 12, 13};  // bid, ask, last, model
      const double Underlying = Cents(Quote.BidCents);
      Out.Begin()
          .Int(21)
          .Int(DataId)
          .Int(OptionTypes[Random.Below(4)])
          .Int(Random.Below(2))
          .Float(0.2 + Random.Below(1000) / 10000.0)
          .Float(0.5 - Random.Below(1000) / 2000.0)
          .Float(1.25 + Random.Below(500) / 100.0)
          .Float(0)
          .Float(0.01 + Random.Below(100) / 10000.0)
          .Float(0.1 + Random.Below(100) / 1000.0)
          .Float(-0.05 - Random.Below(100) / 10000.0)
          .Float(Underlying);
    }
    Out.End();
    ++Stream.Messages;
  }
  return Stream;
}

// What the host's callbacks do: the least a real host would, so the decoder
// is what gets measured.
struct TTally {
  uint64_t Messages = 0;  // callbacks that report one whole message
  uint64_t PriceAndSize = 0;
  uint64_t Errors = 0;
  volatile double Sum = 0;
};

void AssignCallbacks(TQorSocket& Socket, TTally& Tally) {
  Socket.OnTickPrice = [&Tally](TQorSocket*, int32_t, TQorTickType, double Price,
                                const TQorTickAttrib&) {
    ++Tally.Messages;
    Tally.Sum = Tally.Sum + Price;
  };
  Socket.OnTickSize = [&Tally](TQorSocket*, int32_t, TQorTickType, double Size) {
    ++Tally.Messages;
    Tally.Sum = Tally.Sum + Size;
  };
  Socket.OnTickPriceAndSize = [&Tally](TQorSocket*, int32_t, TQorTickType, double, double Size) {
    ++Tally.PriceAndSize;
    Tally.Sum = Tally.Sum + Size;
  };
  Socket.OnTickGeneric = [&Tally](TQorSocket*, int32_t, TQorTickType, double Value) {
    ++Tally.Messages;
    Tally.Sum = Tally.Sum + Value;
  };
  Socket.OnTickString = [&Tally](TQorSocket*, int32_t, TQorTickType, const std::string& Value) {
    ++Tally.Messages;
    Tally.Sum = Tally.Sum + static_cast<double>(Value.size());
  };
  Socket.OnTickByTickData = [&Tally](TQorSocket*, int32_t, const TQorTickData& Data) {
    ++Tally.Messages;
    Tally.Sum = Tally.Sum + Data.Price + Data.MidPoint;
  };
  Socket.OnTickOptionComputation = [&Tally](TQorSocket*, int32_t, TQorTickType, int32_t,
                                            double ImpliedVol, double, double, double, double,
                                            double, double, double) {
    ++Tally.Messages;
    Tally.Sum = Tally.Sum + ImpliedVol;
  };
  Socket.OnError = [&Tally](TQorSocket*, int32_t, const TQorErrorData&) { ++Tally.Errors; };
}

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

struct TPassResult {
  double Seconds = 0;
  uint64_t Allocations = 0;
};

// One decoding pass over the whole stream. The session is started outside
// the measured part, since a host does that once per connection.
TPassResult DecodePass(TQorSocket& Socket, const std::string& Bytes) {
  Socket.StartReplay(BenchServerVersion);
  const uint64_t Before = AllocationCount();
  const TClock::time_point Start = TClock::now();
  for (size_t Offset = 0; Offset < Bytes.size(); Offset += ReadChunk)
    Socket.ReplayInput(Bytes.data() + Offset, std::min(ReadChunk, Bytes.size() - Offset));
  TPassResult Result;
  Result.Seconds = SecondsSince(Start);
  Result.Allocations = AllocationCount() - Before;
  return Result;
}

volatile size_t NulSink = 0;

// The baseline: the least any decoder must do, find every field's end.
double NulScanPass(const std::string& Bytes) {
  const TClock::time_point Start = TClock::now();
  const char* Position = Bytes.data();
  const char* const End = Position + Bytes.size();
  size_t Count = 0;
  while (Position < End) {
    const void* Found = std::memchr(Position, 0, static_cast<size_t>(End - Position));
    if (Found == nullptr) break;
    ++Count;
    Position = static_cast<const char*>(Found) + 1;
  }
  NulSink = Count;
  return SecondsSince(Start);
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

int Run() {
  const TStream Stream = BuildStream();
  const auto Messages = static_cast<double>(Stream.Messages);
  std::fprintf(stderr, "decode_bench: %llu messages, %zu bytes, server version %d\n",
               static_cast<unsigned long long>(Stream.Messages), Stream.Bytes.size(),
               BenchServerVersion);

  TQorSocket Socket;
  TTally Tally;
  AssignCallbacks(Socket, Tally);

  DecodePass(Socket, Stream.Bytes);  // warm-up: caches, branch predictors, buffer sizes
  NulScanPass(Stream.Bytes);
  const uint64_t WarmMessages = Tally.Messages;

  std::vector<double> DecodeTimes;
  std::vector<double> ScanTimes;
  uint64_t Allocations = 0;
  for (int Pass = 0; Pass < MeasuredPasses; ++Pass) {
    ScanTimes.push_back(NulScanPass(Stream.Bytes));
    const TPassResult Result = DecodePass(Socket, Stream.Bytes);
    DecodeTimes.push_back(Result.Seconds);
    Allocations += Result.Allocations;
  }

  const double DecodeSeconds = Median(DecodeTimes);
  const double ScanSeconds = Median(ScanTimes);
  std::fprintf(stderr,
               "decode_bench: %llu tick callbacks in the warm-up pass, %llu allocations "
               "in %d measured passes\n",
               static_cast<unsigned long long>(WarmMessages),
               static_cast<unsigned long long>(Allocations), MeasuredPasses);
  if (Tally.Errors != 0)
    std::fprintf(stderr, "decode_bench: %llu errors reported while decoding\n",
                 static_cast<unsigned long long>(Tally.Errors));
  if (WarmMessages == 0)
    std::fprintf(stderr,
                 "decode_bench: no tick callback fired: the tick decoders are not built, the "
                 "pass skipped the messages\n");
  else if (WarmMessages != Stream.Messages)
    std::fprintf(stderr, "decode_bench: %llu tick callbacks for %llu messages\n",
                 static_cast<unsigned long long>(WarmMessages),
                 static_cast<unsigned long long>(Stream.Messages));

  std::printf("ticks_per_second %.0f\n", Messages / DecodeSeconds);
  std::printf("bytes_per_second %.0f\n", static_cast<double>(Stream.Bytes.size()) / DecodeSeconds);
  std::printf("ratio_to_nul_scan %.2f\n", DecodeSeconds / ScanSeconds);
  std::printf("allocations_per_message %.4f\n",
              static_cast<double>(Allocations) / (Messages * MeasuredPasses));
  // Errors or messages without their callback are a fault, not a figure.
  const bool Lost = WarmMessages != 0 && WarmMessages != Stream.Messages;
  return Tally.Errors == 0 && !Lost ? 0 : 1;
}

}  // namespace
}  // namespace qor

int main() { return qor::Run(); }
