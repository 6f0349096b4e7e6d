// Loads arbitrary bytes as a stored history file, into an empty store and
// into one that already holds an item of the same parameters, and checks
// that whatever is accepted is an item this store could have written. The
// same bytes are then loaded as a file, as they are and with a hole after
// them that makes the file gigabytes long: the size limit and the line count
// must refuse those before a line is read (libFuzzer's malloc and RSS limits
// catch a loader that reads them).
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "history/QorHistoricalData.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

void CheckLoaded(qor::TQorHistoricalData& Store, int32_t Index, size_t InputSize) {
  using qor::TQorHistoricalData;
  Check(Index >= 0 && Index < Store.HistoricalItemCount());
  Check(Store.HistoricalItemHistoryType(Index) == TQorHistoricalData::BarLinesType);
  const int32_t Lines = Store.HistoricalItemLineCount(Index);
  Check(Lines >= 0);
  // Current lines are at most as many as the input holds; legacy ones fewer.
  Check(TQorHistoricalData::LinesOffset + size_t(Lines) * TQorHistoricalData::LineSize <=
        InputSize);
  const auto* Record = Store.HistoricalDataRequestParams(Index);
  Check(Record->Hash == TQorHistoricalData::ElfHash(Record, 204));
  Check(Record->Symbol.Length <= 15 && Record->ChartOptions.Length <= 47);
  Check(Store.GetDataIDOfIndex(Index) == 0);
  for (int32_t I = 0; I < Lines; ++I) Check(Store.HistoricalDataLinesItem(Index, I)->HasGaps <= 1);
  Check(Store.HistoricalDataLinesItem(Index, Lines) == nullptr);
  // The operations on lines stay inside the item.
  Store.SortHistoricalDataLines(Index, {qor::srtClose, true});
  Check(Store.StripOutDuplicateLines(Index, qor::srtDate));
  const int32_t Left = Store.HistoricalItemLineCount(Index);
  Check(Left >= 0 && Left <= Lines);
  for (int32_t I = 1; I < Left; ++I)
    Check(Store.HistoricalDataLinesItem(Index, I - 1)->Date <
          Store.HistoricalDataLinesItem(Index, I)->Date);
  const uint32_t Hash = Store.HistoricalDataRequestParams(Index)->Hash;
  Check(Store.SearchHistoricalDataItems({qor::scHash}, {Hash}).front() == Index);
}

// The size limit's edge: a limit of the input's size changes nothing, one
// byte less refuses every input.
void CheckSizeLimit(const std::vector<uint8_t>& Bytes, int32_t Index) {
  qor::TQorHistoricalData AtLimit;
  AtLimit.SetMaxItemFileSize(Bytes.size());
  Check(AtLimit.LoadHistoricalItemFromBytes(Bytes) == Index);
  if (Bytes.empty()) return;
  qor::TQorHistoricalData BelowLimit;
  BelowLimit.SetMaxItemFileSize(Bytes.size() - 1);
  Check(BelowLimit.LoadHistoricalItemFromBytes(Bytes) == -1 && !BelowLimit.LastError().empty());
}

// The input as a file in memory, loaded through its path: as the bytes
// loader does, and never when a hole makes it too large for an item. Linux
// only (memfd); elsewhere the bytes loader alone is checked.
void CheckFile(const uint8_t* Data, size_t Size, int32_t Index, int32_t Lines) {
#ifdef _WIN32
  (void)Data, (void)Size, (void)Index, (void)Lines;
#else
  const int Fd = ::memfd_create("qor_fuzz_history", MFD_CLOEXEC);
  if (Fd < 0) return;
  const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
  if (::write(Fd, Data, Size) == static_cast<ssize_t>(Size)) {
    qor::TQorHistoricalData Store;
    const int32_t FromFile = Store.LoadHistoricalItem(Path);
    Check(FromFile == Index);
    if (Index >= 0) Check(Store.HistoricalItemLineCount(0) == Lines);

    // 5 GiB and more, beyond the default limit.
    if (::ftruncate(Fd, (off_t{5} << 30) + static_cast<off_t>(Size % 97)) == 0) {
      qor::TQorHistoricalData Limited;
      Check(Limited.LoadHistoricalItem(Path) == -1 && !Limited.LastError().empty());
    }
    // 2^31 legacy lines (and more current ones): more than an item holds,
    // even without a limit.
    constexpr off_t TooManyLines = off_t{std::numeric_limits<int32_t>::max()} + 1;
    if (::ftruncate(Fd, 216 + 92 * TooManyLines + static_cast<off_t>(Size % 89)) == 0) {
      qor::TQorHistoricalData Unlimited;
      Unlimited.SetMaxItemFileSize(std::numeric_limits<uint64_t>::max());
      Check(Unlimited.LoadHistoricalItem(Path) == -1 && !Unlimited.LastError().empty());
    }
  }
  ::close(Fd);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> Bytes(Data, Data + Size);

  qor::TQorHistoricalData Empty;
  const int32_t Index = Empty.LoadHistoricalItemFromBytes(Bytes);
  CheckSizeLimit(Bytes, Index);
  CheckFile(Data, Size, Index, Index < 0 ? -1 : Empty.HistoricalItemLineCount(Index));
  if (Index < 0) {
    Check(Empty.HistoricalItemCount() == 0 && !Empty.LastError().empty());
    return 0;
  }
  Check(Index == 0);
  CheckLoaded(Empty, Index, Size);

  // Loaded again into a store that holds it and a request on it: replaced in
  // place, and the request no longer feeds it.
  qor::TQorHistoricalData Store;
  Check(Store.LoadHistoricalItemFromBytes(Bytes) == 0);
  Check(Store.SetDataIDOfHistoricalItem(0, 7));
  Check(Store.DuplicateHistoricalItem(0) == 1);
  Check(Store.LoadHistoricalItemFromBytes(Bytes) == 0);
  Check(Store.HistoricalItemCount() == 2);
  Check(Store.GetIndexOfDataID(7) == 1);
  CheckLoaded(Store, 0, Size);
  Check(Store.MergeHistoricalItem(1, 0) == (Store.HistoricalItemLineCount(1) > 0 ? 0 : -1));
  return 0;
}
