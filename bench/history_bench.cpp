// The stored history at a million bars: appending them one by one, sorting
// them by close (highest first) and by date, stripping duplicate closes,
// saving the item and loading it back.
//
// Each figure is set against a baseline of the same work done plainly in the
// same run: std::stable_sort over a vector of the same 60-byte records with
// the same key, and the item's bytes written and read with plain file calls
// (open, write, fsync, close; open, fstat, read). Each timed step is the
// median of its rounds; the sorts start every round from the same order.
//
// Usage: qor_history_bench [LINES]   (default 1000000)
// Prints, each on a line of its own:
//   append_ms T                         LINES appends through StoredAppendHistoricalData
//   sort_close_reverse_ms T             SortHistoricalDataLines by close, reversed
//   std_stable_sort_close_reverse_ms T  the baseline of the same lines and key
//   sort_ratio_to_std_stable_sort R     the two above, ours / baseline
//   sort_date_ms T                      then by date (from close order)
//   sort_date_ratio_to_std_stable_sort R
//   strip_close_ms T                    StripOutDuplicateLines by close (sort included)
//   strip_lines_kept N
//   save_ms T                           SaveHistoricalItem (temporary file, fsync, rename)
//   raw_write_ms T
//   save_ratio_to_raw_write R
//   load_ms T                           LoadHistoricalItem into an empty store
//   raw_read_ms T
//   load_ratio_to_raw_read R
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/QorHistoricalData.h"

namespace qor {
namespace {

constexpr int32_t DefaultLines = 1000000;
constexpr int Rounds = 5;
using TClock = std::chrono::steady_clock;
using TLine = TQorHistoricalDataLineItem;

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// Milliseconds of Body, median of Rounds runs; Prepare runs untimed before each.
double TimeMs(const std::function<void()>& Prepare, const std::function<void()>& Body) {
  std::vector<double> Times;
  for (int Round = 0; Round < Rounds; ++Round) {
    Prepare();
    const TClock::time_point Start = TClock::now();
    Body();
    Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
  }
  return Median(Times);
}

// A deterministic walk of closes on a 0.25 tick, so that many closes repeat.
class TRandom {
 public:
  uint32_t Next() {
    FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(FState >> 33);
  }

 private:
  uint64_t FState = 0x5eed;
};

bool RawWrite(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) return false;
  const bool Ok = ::write(Fd, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size()) &&
                  ::fsync(Fd) == 0;
  return ::close(Fd) == 0 && Ok;
}

bool RawRead(const std::string& Path, std::vector<uint8_t>& Bytes) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  struct stat Info {};
  bool Ok = ::fstat(Fd, &Info) == 0;
  if (Ok) {
    Bytes.resize(static_cast<size_t>(Info.st_size));
    Ok = ::read(Fd, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size());
  }
  ::close(Fd);
  return Ok;
}

int Run(int32_t LineCount) {
  std::string Pattern =
      (std::filesystem::temp_directory_path() / "qor_history_bench_XXXXXX").string();
  if (!::mkdtemp(Pattern.data())) {
    std::fprintf(stderr, "history_bench: cannot make a temporary folder\n");
    return 1;
  }
  const std::filesystem::path Dir = Pattern;
  const std::string ItemFile = (Dir / "item.data").string();
  const std::string RawFile = (Dir / "raw.data").string();
  std::fprintf(stderr, "history_bench: %d lines, %d rounds, files in %s\n", LineCount, Rounds,
               Pattern.c_str());

  // Append: a fresh item per round.
  std::vector<TQorHistoricalChartData> Bars(static_cast<size_t>(LineCount));
  TRandom Random;
  double Close = 4000;
  for (int32_t I = 0; I < LineCount; ++I) {
    Close += (static_cast<int>(Random.Next() % 9) - 4) * 0.25;
    auto& Bar = Bars[static_cast<size_t>(I)];
    Bar.Date = std::to_string(1700000000 + 5 * I);
    Bar.Open = Bar.High = Bar.Low = Bar.WAP = Close;
    Bar.Close = Close;
    Bar.Volume = Random.Next() % 1000;
    Bar.TradeCount = static_cast<int32_t>(Random.Next() % 100);
  }
  TQorHistoricalData Store;
  const TQorTagValueArray NoOptions;
  auto Register = [&] {
    Store.Clear();
    Store.StoredGetHistoricalData(1, "ES", "ESZ6", "CME", "20261218", "USD", "", "50", stFuture,
                                  rtNone, 0, "", 1, 4, bs5sec, cdTrades, false, false, false, 2, 0,
                                  "", NoOptions);
  };
  int32_t Appended = 0;
  const double AppendMs = TimeMs(Register, [&] {
    Appended = 0;
    for (const auto& Bar : Bars) Appended += Store.StoredAppendHistoricalData(0, Bar, false) >= 0;
  });
  if (Appended != LineCount || Store.HistoricalItemLineCount(0) != LineCount) {
    std::fprintf(stderr, "history_bench: %d of %d bars appended\n", Appended, LineCount);
    return 1;
  }
  Bars.clear();
  Bars.shrink_to_fit();

  // Sorts: ours in place, the baseline over a vector of the same records.
  TLine* Lines = Store.HistoricalDataLinesArray(0);
  const std::vector<TLine> Appended0(Lines, Lines + LineCount);
  std::vector<TLine> Baseline;
  auto Restore = [&](const std::vector<TLine>& From) {
    return
        [&] { std::memcpy(static_cast<void*>(Lines), From.data(), From.size() * sizeof(TLine)); };
  };
  auto Copy = [&](const std::vector<TLine>& From) { return [&] { Baseline = From; }; };
  const double SortCloseMs = TimeMs(Restore(Appended0), [&] {
    Store.SortHistoricalDataLines(0, {srtClose, true});
  });
  const double StdCloseMs = TimeMs(Copy(Appended0), [&] {
    std::stable_sort(Baseline.begin(), Baseline.end(),
                     [](const TLine& A, const TLine& B) { return A.Close > B.Close; });
  });
  const std::vector<TLine> ByClose(Lines, Lines + LineCount);
  if (std::memcmp(ByClose.data(), Baseline.data(), ByClose.size() * sizeof(TLine)) != 0) {
    std::fprintf(stderr, "history_bench: the sort by close differs from std::stable_sort\n");
    return 1;
  }
  const double SortDateMs = TimeMs(Restore(ByClose), [&] {
    Store.SortHistoricalDataLines(0, {srtDate, false});
  });
  const double StdDateMs = TimeMs(Copy(ByClose), [&] {
    std::stable_sort(Baseline.begin(), Baseline.end(),
                     [](const TLine& A, const TLine& B) { return A.Date < B.Date; });
  });

  // Strip on a copy, so that the item keeps its million lines to save.
  const int32_t Copied = Store.DuplicateHistoricalItem(0);
  const double StripMs = TimeMs(
      [&] {
        while (Store.HistoricalItemCount() > 1) Store.DeleteHistoricalItem(1);
        Store.DuplicateHistoricalItem(0);
      },
      [&] { Store.StripOutDuplicateLines(Copied, srtClose); });
  const int32_t Kept = Store.HistoricalItemLineCount(Copied);

  // Save and load against plain file calls of the same bytes.
  const auto* First = reinterpret_cast<const uint8_t*>(Store.HistoricalDataRequestParams(0)) -
                      TQorHistoricalData::HeaderSize;
  const std::vector<uint8_t> ItemBytes(
      First, First + TQorHistoricalData::LinesOffset + size_t(LineCount) * sizeof(TLine));
  bool Ok = true;
  const double SaveMs = TimeMs([] {}, [&] { Ok = Store.SaveHistoricalItem(0, ItemFile) && Ok; });
  const double RawWriteMs = TimeMs([] {}, [&] { Ok = RawWrite(RawFile, ItemBytes) && Ok; });
  TQorHistoricalData Loaded;
  const double LoadMs =
      TimeMs([&] { Loaded.Clear(); }, [&] { Ok = Loaded.LoadHistoricalItem(ItemFile) == 0 && Ok; });
  std::vector<uint8_t> ReadBack;
  const double RawReadMs = TimeMs([&] { std::vector<uint8_t>().swap(ReadBack); },
                                  [&] { Ok = RawRead(RawFile, ReadBack) && Ok; });
  Ok = Ok && Loaded.HistoricalItemLineCount(0) == LineCount && ReadBack == ItemBytes;
  std::error_code Ignored;
  std::filesystem::remove_all(Dir, Ignored);
  if (!Ok) {
    std::fprintf(stderr, "history_bench: a save or load failed: %s\n", Store.LastError().c_str());
    return 1;
  }

  std::printf("append_ms %.1f\n", AppendMs);
  std::printf("sort_close_reverse_ms %.1f\n", SortCloseMs);
  std::printf("std_stable_sort_close_reverse_ms %.1f\n", StdCloseMs);
  std::printf("sort_ratio_to_std_stable_sort %.2f\n", SortCloseMs / StdCloseMs);
  std::printf("sort_date_ms %.1f\n", SortDateMs);
  std::printf("sort_date_ratio_to_std_stable_sort %.2f\n", SortDateMs / StdDateMs);
  std::printf("strip_close_ms %.1f\n", StripMs);
  std::printf("strip_lines_kept %d\n", Kept);
  std::printf("save_ms %.1f\n", SaveMs);
  std::printf("raw_write_ms %.1f\n", RawWriteMs);
  std::printf("save_ratio_to_raw_write %.2f\n", SaveMs / RawWriteMs);
  std::printf("load_ms %.1f\n", LoadMs);
  std::printf("raw_read_ms %.1f\n", RawReadMs);
  std::printf("load_ratio_to_raw_read %.2f\n", LoadMs / RawReadMs);
  return 0;
}

}  // namespace
}  // namespace qor

int main(int argc, char** argv) {
  long Lines = qor::DefaultLines;
  if (argc > 2 || (argc == 2 && ((Lines = std::atol(argv[1])) < 2 || Lines > INT32_MAX / 2))) {
    std::fprintf(stderr, "usage: qor_history_bench [LINES]\n");
    return 2;
  }
  return qor::Run(static_cast<int32_t>(Lines));
}
