// Loads arbitrary bytes as a stored history file, into an empty store and
// into one that already holds an item of the same parameters, and checks
// that whatever is accepted is an item this store could have written.
#include <cstdint>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> Bytes(Data, Data + Size);

  qor::TQorHistoricalData Empty;
  const int32_t Index = Empty.LoadHistoricalItemFromBytes(Bytes);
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
