/*
 * Keeps history items in memory, each in one byte buffer laid out as its file: a header, the
 * request record, then packed lines. A request is registered first, which finds or creates the
 * item with the same record hash; bars are then appended to it, and sorting, stripping, merging
 * and erasing rework the lines in place. Two maps, from request id and from record hash to item
 * index, are derived from the items, so a step that moves items or changes ids or hashes must
 * bring them back in step. Saving writes the buffer as it stands, while loading checks the header,
 * size and record before the store is touched.
 */
#include "history/QorHistoricalData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "client/wire.h"
#include "history/zone_offsets.h"
#include "platform/files.h"

namespace qor {

namespace {

// The low byte of the header is the item's type. Stored items are asked for it as Bytes[0], which
// is the same byte only while the header lies in little-endian order.
constexpr uint32_t TypeMask = 0xFF;
// The hash covers every byte in front of the Hash field, padding included, so records must be
// zeroed before they are filled.
constexpr size_t HashedRecordBytes = offsetof(TQorHistoricalDataReqParam, Hash);  // 204
constexpr size_t ReservedHeaderSize = 252;  // type 2: never created, counted only
constexpr size_t ReservedEntrySize = 4;
// Line counts are int32: a larger item (or file) is refused.
constexpr size_t MaxItemBytes =
    TQorHistoricalData::LinesOffset +
    size_t{std::numeric_limits<int32_t>::max()} * TQorHistoricalData::LineSize;

// Copies instead of casting the pointer, since the bytes need not be aligned for a uint32_t. The
// value takes the machine's byte order, so this reads little-endian on a little-endian machine.
uint32_t ReadLE32(const uint8_t* Bytes) {
  uint32_t Value;
  std::memcpy(&Value, Bytes, sizeof Value);
  return Value;
}

void WriteLE32(uint8_t* Bytes, uint32_t Value) { std::memcpy(Bytes, &Value, sizeof Value); }

// ---- line comparisons: the sort's order, the duplicate stripper's equality

template <TQorHistoricalDataLineFields Field>
auto KeyOf(const TQorHistoricalDataLineItem& Line) {
  // Only the branch for Field is compiled, so the return type is that field's own type. After
  // depends on this to choose between integer and floating comparison.
  if constexpr (Field == srtDate) return Line.Date;
  if constexpr (Field == srtTradeCount) return Line.TradeCount;
  if constexpr (Field == srtOpen) return Line.Open;
  if constexpr (Field == srtHigh) return Line.High;
  if constexpr (Field == srtLow) return Line.Low;
  if constexpr (Field == srtClose) return Line.Close;
  if constexpr (Field == srtWAP) return Line.WAP;
  if constexpr (Field == srtVolume) return Line.Volume;
}

// True when A orders after B. Integers compare by sign (no overflowing
// difference); a double difference that is not a number orders A first.
template <TQorHistoricalDataLineFields Field, bool Reverse>
bool After(const TQorHistoricalDataLineItem& A, const TQorHistoricalDataLineItem& B) {
  const auto KA = KeyOf<Field>(A);
  const auto KB = KeyOf<Field>(B);
  int Sign;
  if constexpr (std::is_integral_v<decltype(KA)>) {
    // For dates 2000000000 and -2000000000 a difference would be 4000000000, past int32, while the
    // two comparisons just give 1.
    Sign = KA < KB ? -1 : (KA > KB ? 1 : 0);
  } else {
    const double Difference = KA - KB;
    // With a NaN the answer is -1 whichever line comes first, so a reversed sort is told that each
    // of the two orders after the other. The sorts must therefore end by their index bounds, not
    // by trusting the comparison to be consistent.
    Sign = std::isnan(Difference) ? -1 : (Difference < 0 ? -1 : (Difference > 0 ? 1 : 0));
  }
  // Equal keys give false in both directions, so a reversed sort also keeps equal lines in their
  // stored order.
  return Reverse ? Sign < 0 : Sign > 0;
}

template <TQorHistoricalDataLineFields Field>
bool SameKey(const TQorHistoricalDataLineItem& A, const TQorHistoricalDataLineItem& B) {
  return KeyOf<Field>(A) == KeyOf<Field>(B);  // NaN is never equal
}

using TLine = TQorHistoricalDataLineItem;

// Short runs are sorted by insertion, which is stable too.
constexpr size_t InsertionRun = 16;

// Sorts Lines[Lo, Hi) in place by shifting later lines right until the moving one fits. Keys 1, 3,
// 2 find 2 out of place, shift 3 right and put 2 between them. Ranges of no or one line are left
// alone.
template <TQorHistoricalDataLineFields Field, bool Reverse>
void InsertionSort(TLine* Lines, size_t Lo, size_t Hi) {
  for (size_t I = Lo + 1; I < Hi; ++I) {
    // A line already in place costs one comparison and no copy.
    if (!After<Field, Reverse>(Lines[I - 1], Lines[I])) continue;
    // The copy is needed because the first shift overwrites Lines[I].
    const TLine Moving = Lines[I];
    size_t J = I;
    // The first shift needs no test, as the check above has already compared these two lines. J >
    // Lo is tested before Lines[J - 1] is read.
    do {
      Lines[J] = Lines[J - 1];
      --J;
    } while (J > Lo && After<Field, Reverse>(Lines[J - 1], Moving));
    Lines[J] = Moving;
  }
}

// Top-down merge sort of Target[Lo, Hi), stable: the right line goes first
// only when the left one orders after it. Source holds the same lines on
// entry and serves as the scratch: the halves are sorted into Source and
// merged back into Target, so no pass copies a range back.
template <TQorHistoricalDataLineFields Field, bool Reverse>
void MergeSortInto(TLine* Source, TLine* Target, size_t Lo, size_t Hi) {
  // Target already holds the lines here, so the run can be sorted where it is. A range of 17 is
  // split into 8 and 9 lines.
  if (Hi - Lo <= InsertionRun) {
    InsertionSort<Field, Reverse>(Target, Lo, Hi);
    return;
  }
  const size_t Mid = Lo + (Hi - Lo) / 2;
  // Source and Target swap roles at each level: the halves are sorted into Source, with Target as
  // their scratch. That works only because both hold the same lines in this range on entry.
  MergeSortInto<Field, Reverse>(Target, Source, Lo, Mid);
  MergeSortInto<Field, Reverse>(Target, Source, Mid, Hi);
  // When the last line of the left half does not order after the first of the right, the halves
  // are already one sorted range. It still has to be copied, since the result belongs in Target.
  if (!After<Field, Reverse>(Source[Mid - 1], Source[Mid])) {  // already in order
    std::memcpy(static_cast<void*>(Target + Lo), Source + Lo, (Hi - Lo) * sizeof(TLine));
    return;
  }
  // Left and Right walk the two halves in Source while Out fills Target. Once one half runs out,
  // the rest of the other is copied over in order.
  size_t Left = Lo;
  size_t Right = Mid;
  size_t Out = Lo;
  while (Left < Mid && Right < Hi) {
    if (After<Field, Reverse>(Source[Left], Source[Right]))
      Target[Out++] = Source[Right++];
    else
      Target[Out++] = Source[Left++];
  }
  while (Left < Mid) Target[Out++] = Source[Left++];
  while (Right < Hi) Target[Out++] = Source[Right++];
}

// The scratch buffer is the caller's, so two stores (or two threads with
// their own stores) may sort at once.
template <TQorHistoricalDataLineFields Field>
void SortLines(TLine* Lines, TLine* Scratch, size_t Count, bool Reverse) {
  // MergeSortInto needs both buffers to hold the same lines, since its short runs are sorted in
  // whichever buffer is the target at that depth.
  std::memcpy(static_cast<void*>(Scratch), Lines, Count * sizeof(TLine));
  // The direction becomes a template argument here, so no comparison tests it at run time.
  if (Reverse)
    MergeSortInto<Field, true>(Scratch, Lines, 0, Count);
  else
    MergeSortInto<Field, false>(Scratch, Lines, 0, Count);
}

// Of each run of equal keys the last line stays; returns the lines kept.
template <TQorHistoricalDataLineFields Field>
size_t KeepLastOfRuns(TQorHistoricalDataLineItem* Lines, size_t Count) {
  // Equal keys must be neighbours, so the lines are sorted first. Keys 1, 1, 2 drop the first
  // line, move the second to slot 0 and the third to slot 1, and return 2. After a stable sort the
  // line kept is the one that was stored last.
  size_t Out = 0;
  for (size_t I = 0; I < Count; ++I) {
    // Only the next line is looked at, so a line is dropped exactly when an equal one follows it.
    // Lines with a NaN key all stay.
    if (I + 1 < Count && SameKey<Field>(Lines[I], Lines[I + 1])) continue;
    if (Out != I) Lines[Out] = Lines[I];
    ++Out;
  }
  return Out;
}

// Calls Body.template operator()<Field>() with Field as a compile-time value.
template <typename TBody>
auto WithField(TQorHistoricalDataLineFields Field, TBody&& Body) {
  // Each case calls its own instantiation of Body, and all of them must return the same type. A
  // value outside the listed fields ends up at the trade count below.
  switch (Field) {
    case srtDate:
      return Body.template operator()<srtDate>();
    case srtOpen:
      return Body.template operator()<srtOpen>();
    case srtHigh:
      return Body.template operator()<srtHigh>();
    case srtLow:
      return Body.template operator()<srtLow>();
    case srtClose:
      return Body.template operator()<srtClose>();
    case srtWAP:
      return Body.template operator()<srtWAP>();
    case srtVolume:
      return Body.template operator()<srtVolume>();
    case srtTradeCount:
      break;
  }
  return Body.template operator()<srtTradeCount>();
}

// ---- merge wildcards

constexpr std::string_view Wildcard = "many";
// Written in the same tag=value; form that StoredGetHistoricalData builds for the chart options.
constexpr std::string_view OptionsWildcard = "many=many;";

// The source's length byte and characters against the same destination bytes.
template <size_t Size>
void WildcardText(TQorShortText<Size>& Destination, const TQorShortText<Size>& Source,
                  std::string_view Replacement) {
  // Counting the length byte in makes texts of different lengths differ at once: "ES" and "ESX"
  // already fail on 2 against 3. Bytes behind the text are not compared.
  const size_t Count = 1 + Source.View().size();
  if (std::memcmp(&Destination, &Source, Count) != 0) Destination.Assign(Replacement);
}

// ---- files

// Reads the next Size bytes of an open file into Bytes, resized to what was
// there: a file that shrank while being read is read as it now is.
bool ReadInto(platform::TReadableFile& File, const std::string& Filename,
              std::vector<uint8_t>& Bytes, size_t Size, std::string& Reason) {
  try {
    Bytes.resize(Size);
  } catch (const std::bad_alloc&) {
    Reason = "out of memory reading " + Filename;
    return false;
  }
  // Got is what was really read, and the resize below trims the buffer to it. The caller compares
  // the size to learn whether the file came up short.
  size_t Got = 0;
  if (!File.ReadUpTo(Bytes.data(), Size, Got, Reason)) return false;
  Bytes.resize(Got);
  return true;
}

// A legacy WAP or volume: a short text of at most 23 characters holding a
// number with a "." decimal point, whatever the machine's locale.
bool ReadLegacyNumber(const uint8_t* Field, double& Out) {
  // The first byte is the length and the characters follow, which makes 24 bytes at most.
  const size_t Length = Field[0];
  if (Length == 0 || Length > 23) return false;
  const char* Begin = reinterpret_cast<const char*>(Field + 1);
  const auto Result = std::from_chars(Begin, Begin + Length, Out);
  // The number must use up the whole text, so "12.5x" is refused although its start can be read.
  return Result.ec == std::errc() && Result.ptr == Begin + Length;
}

// A length byte from a file can claim more characters than the field has room for, so it is tested
// before the text is used.
template <size_t Size>
bool TextFits(const TQorShortText<Size>& Text) {
  return Text.Length <= TQorShortText<Size>::MaxLength;
}

// Why a loaded record is not one this store could have written, or null.
const char* RecordFault(const TQorHistoricalDataReqParam& R) {
  if (!TextFits(R.Symbol) || !TextFits(R.Local) || !TextFits(R.Exchange) || !TextFits(R.Expiry) ||
      !TextFits(R.Currency) || !TextFits(R.PrimaryExchange) || !TextFits(R.TradingClass) ||
      !TextFits(R.ChartOptions))
    return "a text length exceeds its field";
  // stAll, bsUnknown and cdUnknown are also the wildcards a merge writes. As the upper bounds here
  // they are still accepted, so a merged item can be loaded again.
  if (R.SecurityType > stAll || R.Right > rtCall || R.BarSize > bsUnknown ||
      R.DataBasis > cdUnknown || R.ExtendedHours > 1 || R.IncludeExpired > 1)
    return "a request field is out of its range";
  // 204 zero bytes hash to 0, so an all-zero record would pass the comparison below without this
  // test.
  if (R.Hash == 0) return "the record has no hash";
  if (R.Hash != TQorHistoricalData::ElfHash(&R, HashedRecordBytes))
    return "the record's hash does not match its fields";
  return nullptr;
}

// What the first bytes and the size of an item file tell before any line is
// read: its header and how many whole lines it holds.
struct TItemShape {
  // Kept as read, with the legacy flag, so that the loader can tell which line layout follows.
  uint32_t Header = 0;
  size_t Lines = 0;
  size_t Bytes = 0;  // the header, the record and those lines
};

// Why an item of Size bytes that starts with Head (its first min(Size, 216)
// bytes) cannot be loaded, or empty: the header, the size against MaxSize,
// the record and a line count an item can hold.
std::string ShapeFault(const uint8_t* Head, uint64_t Size, uint64_t MaxSize, TItemShape& Shape) {
  using H = TQorHistoricalData;
  // Must come first: it guarantees the header bytes that ReadLE32 reads, and it turns away empty
  // input before Head is used.
  if (Size <= H::HeaderSize) return "too short for a stored history item";
  Shape.Header = ReadLE32(Head);
  if ((Shape.Header & TypeMask) != H::BarLinesType) return "not an item of bar lines";
  // A bit outside the type byte and the legacy flag means a layout this code does not know, so it
  // is refused instead of ignored.
  if ((Shape.Header & ~(TypeMask | H::LegacyLayoutFlag)) != 0) return "unknown header flags";
  // The copy of the record below needs all 216 bytes up to the first line.
  if (Size < H::LinesOffset) return "too short for a stored history item";
  if (Size > MaxSize)
    return "larger than the limit of " + std::to_string(MaxSize) +
           " bytes for a stored history item";
  // Worked on as a copy, so Head needs no particular alignment.
  TQorHistoricalDataReqParam R;
  std::memcpy(static_cast<void*>(&R), Head + H::HeaderSize, sizeof R);
  if (const char* Fault = RecordFault(R)) return Fault;
  const size_t FileLineSize =
      (Shape.Header & H::LegacyLayoutFlag) ? H::LegacyLineSize : H::LineSize;
  // The division drops a partial last line. Of 400 bytes, 184 follow the record: 3 current lines
  // of 60, making Shape.Bytes 396, or 2 legacy lines of 92, making it 400.
  const uint64_t Lines = (Size - H::LinesOffset) / FileLineSize;
  // Line counts are int32, and the lines must fit this machine's addresses.
  if (Lines > uint64_t{std::numeric_limits<int32_t>::max()} ||
      Lines > (std::numeric_limits<size_t>::max() - H::LinesOffset) / FileLineSize)
    return "more lines than a stored history item can hold";
  Shape.Lines = static_cast<size_t>(Lines);
  Shape.Bytes = H::LinesOffset + Shape.Lines * FileLineSize;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------

TQorHistoricalData::TQorHistoricalData() = default;
TQorHistoricalData::~TQorHistoricalData() = default;

// Shifts in four bits per byte and folds the top four bits back into the lower ones, so the result
// stays below 2^28. The bytes 0x61, 0x62 give 0x61, then 0x610 + 0x62 = 0x672; no bytes give 0.
// Saved records carry this value and loads compare it, so another formula would make existing
// files unreadable.
uint32_t TQorHistoricalData::ElfHash(const void* Data, size_t Size) {
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  uint32_t H = 0;
  for (size_t I = 0; I < Size; ++I) {
    H = (H << 4) + Bytes[I];
    const uint32_t G = H & 0xF0000000u;
    if (G != 0) H ^= G >> 24;
    H &= ~G;
  }
  return H;
}

// The maps hold indexes into FItems, so all three are emptied together. The size limit and the
// last error are left as they are.
void TQorHistoricalData::Clear() {
  FItems.clear();
  FIndexOfDataId.clear();
  FIndexOfHash.clear();
}

// The sign is tested before the cast, which would turn a negative index into a huge one.
bool TQorHistoricalData::ValidIndex(int32_t ItemIndex) const {
  return ItemIndex >= 0 && static_cast<size_t>(ItemIndex) < FItems.size();
}

// Every item holds at least the header and the record: items are made only
// here and loads refuse shorter files.
TQorHistoricalDataReqParam& TQorHistoricalData::Record(TItem& Item) {
  // The reference points into Item.Bytes, so growing or replacing that buffer invalidates it.
  return *reinterpret_cast<TQorHistoricalDataReqParam*>(Item.Bytes.data() + HeaderSize);
}

const TQorHistoricalDataReqParam& TQorHistoricalData::Record(const TItem& Item) const {
  return *reinterpret_cast<const TQorHistoricalDataReqParam*>(Item.Bytes.data() + HeaderSize);
}

int32_t TQorHistoricalData::HistoricalItemCount() const {
  return static_cast<int32_t>(FItems.size());
}

int32_t TQorHistoricalData::HistoricalItemLineCount(int32_t ItemIndex) const {
  // -1 means that there is no countable item, while 0 is an item without lines.
  if (!ValidIndex(ItemIndex)) return -1;
  const auto& Bytes = FItems[ItemIndex]->Bytes;
  if (Bytes.empty()) return -1;
  switch (Bytes[0]) {
    case BarLinesType:
      // A buffer of 336 bytes gives (336 - 216) / 60 = 2 lines.
      return Bytes.size() < LinesOffset
                 ? -1
                 : static_cast<int32_t>((Bytes.size() - LinesOffset) / LineSize);
    case 2:
      return Bytes.size() < ReservedHeaderSize
                 ? -1
                 : static_cast<int32_t>((Bytes.size() - ReservedHeaderSize) / ReservedEntrySize);
    default:
      return -1;
  }
}

int32_t TQorHistoricalData::HistoricalItemHistoryType(int32_t ItemIndex) const {
  // 0 stands for no item. Several methods compare this result with BarLinesType as their only
  // index check before they use FItems[ItemIndex], so BarLinesType must not be 0.
  if (!ValidIndex(ItemIndex) || FItems[ItemIndex]->Bytes.empty()) return 0;
  return FItems[ItemIndex]->Bytes[0];
}

PTQorHistoricalDataReqParam TQorHistoricalData::HistoricalDataRequestParams(
    int32_t ItemIndex) const {
  if (!ValidIndex(ItemIndex)) return nullptr;
  // Points into the item's buffer, so it goes stale once lines are added or the item is replaced
  // or deleted.
  return &Record(*FItems[ItemIndex]);
}

PTQorHistoricalDataLinesArray TQorHistoricalData::HistoricalDataLinesArray(int32_t ItemIndex) {
  if (!ValidIndex(ItemIndex)) return nullptr;
  // Not null even when the item has no lines: it then points just behind the record and must not
  // be read. The bound is HistoricalItemLineCount.
  return reinterpret_cast<TQorHistoricalDataLineItem*>(FItems[ItemIndex]->Bytes.data() +
                                                       LinesOffset);
}

PTQorHistoricalDataLineItem TQorHistoricalData::HistoricalDataLinesItem(int32_t ItemIndex,
                                                                        int32_t LineIndex) {
  if (LineIndex < 0 || HistoricalItemHistoryType(ItemIndex) != BarLinesType ||
      LineIndex >= HistoricalItemLineCount(ItemIndex))
    return nullptr;
  return HistoricalDataLinesArray(ItemIndex) + LineIndex;
}

// ---- request ids

int32_t TQorHistoricalData::GetDataIDOfIndex(int32_t ItemIndex) const {
  if (!ValidIndex(ItemIndex)) return -1;
  const auto& Ids = FItems[ItemIndex]->DataIds;
  // An item that no request feeds gives 0, a missing item -1. Of several ids only the first is
  // returned.
  return Ids.empty() ? 0 : Ids.front();
}

TQorIntegerArray TQorHistoricalData::GetDataIDsOfIndex(int32_t ItemIndex) const {
  if (!ValidIndex(ItemIndex)) return {};
  return FItems[ItemIndex]->DataIds;
}

int32_t TQorHistoricalData::GetIndexOfDataID(int32_t DataId) const {
  const auto It = FIndexOfDataId.find(DataId);
  return It == FIndexOfDataId.end() ? -1 : It->second;
}

bool TQorHistoricalData::SetDataIDOfHistoricalItem(int32_t ItemIndex, int32_t DataId) {
  if (!ValidIndex(ItemIndex)) return false;
  auto& Ids = FItems[ItemIndex]->DataIds;
  // Replaces the whole list, so requests linked before no longer feed this item. Another item that
  // lists the same id keeps it, and the rebuilt map then points to the lower index.
  Ids.assign(1, DataId);
  RebuildIndexes();
  return true;
}

void TQorHistoricalData::UnlinkDataId(int32_t DataId) {
  // Each id listed by an item is also in the map, so an id missing there needs no search.
  // Otherwise all items are searched, since a duplicated item lists the same ids as its original.
  if (FIndexOfDataId.erase(DataId) == 0) return;
  for (auto& Item : FItems) std::erase(Item->DataIds, DataId);
}

void TQorHistoricalData::RebuildIndexes() {
  // Both maps are built afresh from the items, which hold the truth. try_emplace keeps the first
  // entry, so if items 0 and 1 both list id 7, it leads to item 0; equal hashes are settled the
  // same way.
  FIndexOfDataId.clear();
  FIndexOfHash.clear();
  for (size_t I = 0; I < FItems.size(); ++I) {
    const int32_t Index = static_cast<int32_t>(I);
    for (const int32_t Id : FItems[I]->DataIds) FIndexOfDataId.try_emplace(Id, Index);
    if (FItems[I]->Bytes[0] == BarLinesType) {
      const uint32_t Hash = Record(*FItems[I]).Hash;
      FIndexOfHash.try_emplace(Hash, Index);
    }
  }
}

int32_t TQorHistoricalData::FirstIndexOfHash(uint32_t Hash) const {
  // A record with this hash counts as the same request. If several items share it, the lowest
  // index is found.
  const auto It = FIndexOfHash.find(Hash);
  return It == FIndexOfHash.end() ? -1 : It->second;
}

int32_t TQorHistoricalData::AddItem(std::vector<uint8_t> Bytes) {
  auto Item = std::make_unique<TItem>();
  Item->Bytes = std::move(Bytes);
  const int32_t Index = static_cast<int32_t>(FItems.size());
  // Read before Item is moved into the list, after which the pointer is empty.
  const uint32_t Hash = Record(*Item).Hash;
  FItems.push_back(std::move(Item));
  FIndexOfHash.try_emplace(Hash, Index);
  return Index;
}

// ---- tags

int32_t TQorHistoricalData::GetItemTag(int32_t ItemIndex) const {
  if (HistoricalItemHistoryType(ItemIndex) != BarLinesType) return -1;
  return Record(*FItems[ItemIndex]).Tag;
}

void TQorHistoricalData::SetItemTag(int32_t ItemIndex, int32_t Tag) {
  if (HistoricalItemHistoryType(ItemIndex) != BarLinesType) return;
  // The tag lies in the stored record, so it is saved with the item. Neither the hash nor the maps
  // are updated here.
  Record(*FItems[ItemIndex]).Tag = Tag;
}

// ---- lines

int32_t TQorHistoricalData::StoredAppendHistoricalData(int32_t ItemIndex,
                                                       const TQorHistoricalChartData& Bar,
                                                       bool AmendCheck) {
  // Returns the index of the line written, or -1 when the bar is refused. The date must read as a
  // nonzero 32-bit integer.
  int32_t Date = 0;
  if (HistoricalItemHistoryType(ItemIndex) != BarLinesType || !ParseWireInt32(Bar.Date, Date) ||
      Date == 0)
    return -1;
  auto& Bytes = FItems[ItemIndex]->Bytes;
  const int32_t Last = HistoricalItemLineCount(ItemIndex) - 1;
  TQorHistoricalDataLineItem* LastLine =
      Last >= 0 ? HistoricalDataLinesArray(ItemIndex) + Last : nullptr;

  TQorHistoricalDataLineItem Line;
  Line.Date = Date;
  Line.Open = Bar.Open;
  Line.High = Bar.High;
  Line.Low = Bar.Low;
  Line.Close = Bar.Close;
  Line.TradeCount = Bar.TradeCount;
  Line.HasGaps = Bar.HasGaps ? 1 : 0;
  Line.WAP = Bar.WAP;
  Line.Volume = Bar.Volume;

  // With a last line dated 1000, a bar of 1000 overwrites it when AmendCheck is set and is refused
  // below when it is not. A bar of 990 is refused either way, and one of 1010 is appended.
  if (AmendCheck && LastLine && LastLine->Date == Date) {
    *LastLine = Line;
    return Last;
  }
  // Only the last stored line is compared. Dates rise strictly as long as bars are only appended;
  // after a sort by another field the last line need not be the latest.
  if (LastLine && LastLine->Date >= Date) return -1;
  // Keeps the line count within int32, which all the line indexes use.
  if (Bytes.size() + LineSize > MaxItemBytes) return -1;
  try {
    Bytes.resize(Bytes.size() + LineSize);  // strong guarantee: unchanged on failure
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // LastLine may dangle by now, as the resize can move the buffer, so the place is worked out from
  // the new size.
  std::memcpy(Bytes.data() + Bytes.size() - LineSize, &Line, LineSize);
  return Last + 1;
}

int32_t TQorHistoricalData::MergeHistoricalItem(int32_t SourceIndex, int32_t DestinationIndex) {
  // An item cannot be merged into itself: the insert below must not copy a vector's own elements
  // into it.
  if (SourceIndex == DestinationIndex || !ValidIndex(SourceIndex) || !ValidIndex(DestinationIndex))
    return -1;
  TItem& Source = *FItems[SourceIndex];
  TItem& Destination = *FItems[DestinationIndex];
  if (Source.Bytes[0] != Destination.Bytes[0] || Source.Bytes[0] != BarLinesType ||
      HistoricalItemLineCount(SourceIndex) <= 0)
    return -1;
  // Counted in whole lines. They go behind the destination's own, neither sorted nor stripped of
  // duplicates, and the source stays as it was.
  const size_t SourceLineBytes =
      static_cast<size_t>(HistoricalItemLineCount(SourceIndex)) * LineSize;
  if (Destination.Bytes.size() + SourceLineBytes > MaxItemBytes) return -1;
  try {
    // Done before any record field changes, so running out of memory leaves the destination's
    // request as it was.
    Destination.Bytes.insert(Destination.Bytes.end(), Source.Bytes.begin() + LinesOffset,
                             Source.Bytes.begin() + LinesOffset + SourceLineBytes);
  } catch (const std::bad_alloc&) {
    return -1;
  }

  // Taken only now, because the insert may have moved the destination's buffer. From here each
  // field in which the two requests differ becomes a wildcard.
  const TQorHistoricalDataReqParam& S = Record(Source);
  TQorHistoricalDataReqParam& D = Record(Destination);
  WildcardText(D.Symbol, S.Symbol, Wildcard);
  WildcardText(D.Local, S.Local, Wildcard);
  WildcardText(D.Exchange, S.Exchange, Wildcard);
  WildcardText(D.Expiry, S.Expiry, Wildcard);
  WildcardText(D.Currency, S.Currency, Wildcard);
  WildcardText(D.PrimaryExchange, S.PrimaryExchange, Wildcard);
  // For the plain numbers -1 is the wildcard. A strike of 100 against 105 likewise becomes -1.0
  // below, while equal values are kept.
  if (D.Multiplier != S.Multiplier) D.Multiplier = -1;
  if (D.SecurityType != S.SecurityType) D.SecurityType = stAll;
  if (D.Right != S.Right) D.Right = rtNone;
  const double SourceStrike = S.Strike;
  const double DestinationStrike = D.Strike;
  // Written as a negated equality so that a NaN strike also counts as different.
  if (!(SourceStrike == DestinationStrike)) D.Strike = -1.0;
  if (D.DataEndDateTime != S.DataEndDateTime) D.DataEndDateTime = -1;
  if (D.DataDuration != S.DataDuration) D.DataDuration = -1;
  if (D.DurationTimeUnits != S.DurationTimeUnits) D.DurationTimeUnits = -1;
  if (D.BarSize != S.BarSize) D.BarSize = bsUnknown;
  if (D.DataBasis != S.DataBasis) D.DataBasis = cdUnknown;
  // A flag has no spare value for "many", so two that differ become 1.
  if (D.ExtendedHours != S.ExtendedHours) D.ExtendedHours = uint8_t{1};
  if (D.IncludeExpired != S.IncludeExpired) D.IncludeExpired = uint8_t{1};
  if (D.ContractId != S.ContractId) D.ContractId = -1;
  WildcardText(D.TradingClass, S.TradingClass, Wildcard);
  WildcardText(D.ChartOptions, S.ChartOptions, OptionsWildcard);
  // Must follow the last field change: loading refuses a record whose hash does not match. The
  // rebuild then lets the item be found under its new hash instead of the old one.
  D.Hash = ElfHash(&D, HashedRecordBytes);
  RebuildIndexes();
  return DestinationIndex;
}

bool TQorHistoricalData::SortHistoricalDataLines(
    int32_t ItemIndex, const TQorHistoricalDataLinesSortCriteria& SortCriteria) {
  if (HistoricalItemHistoryType(ItemIndex) != BarLinesType) return false;
  const int32_t Count = HistoricalItemLineCount(ItemIndex);
  // False also says that there was nothing to sort, so callers must not take it for a failure
  // without looking at the line count.
  if (Count < 2) return false;
  // Raw storage: every byte of it is written before it is read.
  std::unique_ptr<unsigned char[]> Scratch(
      new (std::nothrow) unsigned char[static_cast<size_t>(Count) * LineSize]);
  // The scratch is as large as all the lines together. Without it the lines are left untouched.
  if (!Scratch) return false;
  TQorHistoricalDataLineItem* Lines = HistoricalDataLinesArray(ItemIndex);
  const bool Reverse = SortCriteria.ReverseOrder;
  // Turns the field chosen at run time into a template argument, so the sort is compiled
  // separately for each field.
  WithField(SortCriteria.SortField, [&]<TQorHistoricalDataLineFields Field>() {
    SortLines<Field>(Lines, reinterpret_cast<TLine*>(Scratch.get()), static_cast<size_t>(Count),
                     Reverse);
  });
  return true;
}

bool TQorHistoricalData::StripOutDuplicateLines(int32_t ItemIndex,
                                                TQorHistoricalDataLineFields DataLineField) {
  if (HistoricalItemHistoryType(ItemIndex) != BarLinesType) return false;
  const int32_t Count = HistoricalItemLineCount(ItemIndex);
  if (Count < 0) return false;
  // Brings equal keys together for KeepLastOfRuns and leaves the item in ascending order of that
  // field. With fewer than two lines the sort would return false, so it is skipped.
  if (Count >= 2 && !SortHistoricalDataLines(ItemIndex, {DataLineField, false})) return false;
  TQorHistoricalDataLineItem* Lines = HistoricalDataLinesArray(ItemIndex);
  const size_t Kept = WithField(DataLineField, [&]<TQorHistoricalDataLineFields Field>() {
    return KeepLastOfRuns<Field>(Lines, static_cast<size_t>(Count));
  });
  // Kept is never more than Count, so this only cuts off the tail.
  FItems[ItemIndex]->Bytes.resize(LinesOffset + Kept * LineSize);
  return true;
}

bool TQorHistoricalData::EraseHistoricalItemLines(int32_t ItemIndex, int32_t FromLine,
                                                  int32_t ToLine) {
  if (!ValidIndex(ItemIndex)) return false;
  // Last is -1 for an item without lines and -2 for one that cannot be counted, so the next test
  // refuses both.
  const int32_t Last = HistoricalItemLineCount(ItemIndex) - 1;
  if (FromLine < 0 || FromLine > Last) return false;
  // Both ends are inclusive, and -1 or a line past the end means up to the last one.
  if (ToLine == -1 || ToLine > Last) ToLine = Last;
  if (ToLine < FromLine) return false;
  if (HistoricalItemHistoryType(ItemIndex) != BarLinesType) return false;
  auto& Bytes = FItems[ItemIndex]->Bytes;
  const auto From =
      Bytes.begin() + static_cast<ptrdiff_t>(LinesOffset + size_t(FromLine) * LineSize);
  const auto To =
      Bytes.begin() + static_cast<ptrdiff_t>(LinesOffset + size_t(ToLine + 1) * LineSize);
  Bytes.erase(From, To);
  return true;
}

int32_t TQorHistoricalData::DuplicateHistoricalItem(int32_t ItemIndex) {
  if (!ValidIndex(ItemIndex)) return -1;
  try {
    // Copies the item with its request ids, so afterwards two items can list the same id.
    auto Copy = std::make_unique<TItem>(*FItems[ItemIndex]);
    FItems.push_back(std::move(Copy));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // The original keeps the lower index, so the maps already point at it.
  return static_cast<int32_t>(FItems.size()) - 1;
}

void TQorHistoricalData::DeleteHistoricalItem(int32_t ItemIndex) {
  if (!ValidIndex(ItemIndex)) return;
  FItems.erase(FItems.begin() + ItemIndex);
  // Later items have moved down by one, so their map entries are off until this runs. Indexes that
  // callers kept from before are off as well.
  RebuildIndexes();
}

// ---- registration

bool TQorHistoricalData::TryEndDateTimeToUtcSeconds(std::string_view Text, int32_t& Seconds) {
  if (Text.empty()) {
    // An empty text is valid and is stored as 0.
    Seconds = 0;
    return true;
  }
  // "yyyymmdd-hh:nn:ss" is UTC; "yyyymmdd hh:nn:ss [zone]" is in the zone,
  // and without one taken as UTC.
  std::string Copy(Text);
  const bool DashForm = Copy.size() > 8 && Copy[8] == '-';
  // With a space in place of the dash, both forms are parsed and split by the same code.
  if (DashForm) Copy[8] = ' ';
  TDateTime Value = 0;
  if (!TryParseTwsDateTime(Copy, Value)) return false;
  // From "20240102 09:30:00 US/Eastern" this leaves the part after the date. Trimming spaces and
  // dropping the eight characters of the time then leaves "US/Eastern".
  std::string_view Rest = std::string_view(Copy).substr(8);
  while (!Rest.empty() && Rest.front() == ' ') Rest.remove_prefix(1);
  Rest.remove_prefix(std::min<size_t>(8, Rest.size()));  // hh:nn:ss
  while (!Rest.empty() && Rest.front() == ' ') Rest.remove_prefix(1);
  while (!Rest.empty() && Rest.back() == ' ') Rest.remove_suffix(1);
  // The dash form is already UTC, so a zone behind it is refused.
  if (DashForm && !Rest.empty()) return false;
  // Value counts days, so 25570.5 gives 1.5 days or 129600 seconds. A second has no exact value as
  // a fraction of a day, so cutting off instead of rounding could lose one.
  const int64_t Local = std::llround((Value - 25569.0) * 86400.0);
  int64_t Utc = Local;
  if (!Rest.empty() && !zones::LocalToUtc(Rest, Local, Utc)) return false;
  // Tested after the zone shift and before the cast, which would otherwise wrap.
  if (Utc < std::numeric_limits<int32_t>::min() || Utc > std::numeric_limits<int32_t>::max())
    return false;
  Seconds = static_cast<int32_t>(Utc);
  return true;
}

bool TQorHistoricalData::StoredGetHistoricalData(
    int32_t DataId, const std::string& Symbol, const std::string& Local,
    const std::string& Exchange, const std::string& Expiry, const std::string& Currency,
    const std::string& PrimaryExchange, const std::string& Multiplier,
    TQorSecurityType SecurityType, TQorRight Right, double Strike,
    const std::string& DataEndDateTime, int32_t DataDuration, int32_t DurationTimeUnits,
    TQorChartBarSize BarSize, TQorHistoricalDataType DataBasis, bool ExtendedHours,
    bool IncludeExpired, bool /*KeepUpdated*/, int32_t /*DateFormat*/, int32_t ContractId,
    const std::string& TradingClass, const TQorTagValueArray& ChartOptions) {
  TQorHistoricalDataReqParam R;
  // The hash runs over raw bytes, so padding and unused text bytes must be equal for equal
  // requests. Without this, the same request could miss its item.
  std::memset(static_cast<void*>(&R), 0, sizeof R);
  int32_t EndSeconds = 0;
  // Comes before any change to the store, so a refused request leaves the id linked as it was.
  if (!TryEndDateTimeToUtcSeconds(DataEndDateTime, EndSeconds))
    return Fail("cannot read the end date-time \"" + DataEndDateTime +
                "\" (yyyymmdd hh:nn:ss and a known zone)");
  R.DataEndDateTime = EndSeconds;
  R.Symbol.Assign(Symbol);
  R.Local.Assign(Local);
  R.Exchange.Assign(Exchange);
  R.Expiry.Assign(Expiry);
  R.Currency.Assign(Currency);
  R.PrimaryExchange.Assign(PrimaryExchange);
  int32_t MultiplierValue = 0;
  // A multiplier that does not read as an integer is stored as 0.
  R.Multiplier = ParseWireInt32(Multiplier, MultiplierValue) ? MultiplierValue : 0;
  R.SecurityType = SecurityType;
  R.Right = Right;
  R.Strike = Strike;
  R.DataDuration = DataDuration;
  R.DurationTimeUnits = DurationTimeUnits;
  R.BarSize = BarSize;
  R.DataBasis = DataBasis;
  R.ExtendedHours = ExtendedHours ? 1 : 0;
  R.IncludeExpired = IncludeExpired ? 1 : 0;
  R.ContractId = ContractId;
  R.TradingClass.Assign(TradingClass);
  std::string Options;
  for (const auto& Pair : ChartOptions) {
    Options += Pair.Tag;
    Options += '=';
    Options += Pair.Value;
    Options += ';';
    // The field holds 47 characters, so once that many are built no later pair can fit.
    if (Options.size() >= TQorShortText<48>::MaxLength) break;
  }
  R.ChartOptions.Assign(Options);
  // Must follow the last field, as the lookup and later loads depend on it.
  R.Hash = ElfHash(&R, HashedRecordBytes);

  try {
    // An id that is used again is first taken from the items that list it, so it feeds only the
    // item found or made below.
    UnlinkDataId(DataId);
    int32_t Index = FirstIndexOfHash(R.Hash);
    if (Index < 0) {
      // A new item is just the header and the record, 216 bytes, with no lines yet.
      std::vector<uint8_t> Bytes(LinesOffset);
      WriteLE32(Bytes.data(), BarLinesType);
      std::memcpy(Bytes.data() + HeaderSize, &R, sizeof R);
      Index = AddItem(std::move(Bytes));
    }
    // Requests with equal parameters share one item, so ids are added to those already there.
    FItems[Index]->DataIds.push_back(DataId);
    FIndexOfDataId[DataId] = Index;
  } catch (const std::bad_alloc&) {
    // The exception may have come between the change to an item and the change to a map, so both
    // maps are derived again.
    RebuildIndexes();
    return Fail("out of memory registering request " + std::to_string(DataId));
  }
  return true;
}

// ---- search

TQorIntegerArray TQorHistoricalData::SearchHistoricalDataItems(
    const TQorHistoricalDataSearchCriteriaArray& Params,
    const TQorHistoricalDataSearchValueArray& Values) const {
  using V = TQorHistoricalDataSearchValue;
  auto MatchText = [](std::string_view Field, const V& Value) {
    return Value.Kind() == V::vkText && Field == Value.Text();
  };
  // The field is widened to 64 bits, so unsigned and negative values compare correctly. A field of
  // 5 matches the integer 5 and the float 5.0, but not the text "5".
  auto MatchInteger = [](int64_t Field, const V& Value) {
    switch (Value.Kind()) {
      case V::vkInteger:
      case V::vkBoolean:
        return Field == Value.Integer();
      case V::vkFloat:
        return static_cast<double>(Field) == Value.Float();
      case V::vkText:
        break;
    }
    return false;
  };
  // Unlike MatchInteger, this refuses a float, even 1.0.
  auto MatchBoolean = [](uint8_t Field, const V& Value) {
    return (Value.Kind() == V::vkBoolean || Value.Kind() == V::vkInteger) &&
           int64_t{Field} == Value.Integer();
  };
  auto Matches = [&](const TQorHistoricalDataReqParam& R, TQorHistoricalDataSearchCriteria C,
                     const V& Value) -> bool {
    switch (C) {
      case scNone:
        return false;
      case scSymbol:
        return MatchText(R.Symbol.View(), Value);
      case scLocal:
        return MatchText(R.Local.View(), Value);
      case scExchange:
        return MatchText(R.Exchange.View(), Value);
      case scExpiry:
        return MatchText(R.Expiry.View(), Value);
      case scCurrency:
        return MatchText(R.Currency.View(), Value);
      case scPrimaryExchange:
        return MatchText(R.PrimaryExchange.View(), Value);
      case scMultiplier:
        return MatchInteger(R.Multiplier, Value);
      case scSecurityType:
        return MatchInteger(R.SecurityType, Value);
      case scRight:
        return MatchInteger(R.Right, Value);
      case scStrike: {
        // Compared exactly, without a tolerance, so a NaN strike matches nothing.
        const double Strike = R.Strike;
        if (Value.Kind() == V::vkFloat) return Strike == Value.Float();
        if (Value.Kind() == V::vkInteger) return Strike == static_cast<double>(Value.Integer());
        return false;
      }
      case scDataEndDateTime:
        return MatchInteger(R.DataEndDateTime, Value);
      case scDataDuration:
        return MatchInteger(R.DataDuration, Value);
      case scDurationTimeUnits:
        return MatchInteger(R.DurationTimeUnits, Value);
      case scBarSize:
        return MatchInteger(R.BarSize, Value);
      case scDataBasis:
        return MatchInteger(R.DataBasis, Value);
      case scExtendedHours:
        return MatchBoolean(R.ExtendedHours, Value);
      case scIncludeExpired:
        return MatchBoolean(R.IncludeExpired, Value);
      case scContractId:
        return MatchInteger(R.ContractId, Value);
      case scTradingClass:
        return MatchText(R.TradingClass.View(), Value);
      case scHash:
        // The extra test on the kind keeps booleans and floats from matching a hash.
        return Value.Kind() == V::vkInteger && MatchInteger(R.Hash, Value);
      case scTag:
        return MatchInteger(R.Tag, Value);
    }
    return false;
  };

  TQorIntegerArray Result;
  // Criteria and values are paired by position, and what has no partner is ignored. An item is
  // found when any one pair matches, not only when all do.
  const size_t Count = std::min(Params.size(), Values.size());
  for (size_t I = 0; I < Count; ++I)
    for (size_t J = 0; J < FItems.size(); ++J)
      if (FItems[J]->Bytes[0] == BarLinesType && Matches(Record(*FItems[J]), Params[I], Values[I]))
        Result.push_back(static_cast<int32_t>(J));
  // The matches come pair by pair: if the first pair finds item 2 and the second finds 0 and 2,
  // the list 2, 0, 2 becomes 0, 2.
  std::sort(Result.begin(), Result.end());
  Result.erase(std::unique(Result.begin(), Result.end()), Result.end());
  return Result;
}

// ---- files

bool TQorHistoricalData::Fail(std::string Reason) {
  // Returns false so that callers can fail in one statement. Successful calls here do not clear
  // the text, so it has meaning only right after a failure.
  FLastError = std::move(Reason);
  return false;
}

bool TQorHistoricalData::SaveHistoricalItem(int32_t ItemIndex, const std::string& Filename) {
  if (!ValidIndex(ItemIndex)) return Fail("no item " + std::to_string(ItemIndex) + " to save");
  if (Filename.empty()) return Fail("no file name to save to");
  const auto& Bytes = FItems[ItemIndex]->Bytes;
  std::string Reason;
  // The buffer is the file format, so it goes out unchanged. Request ids are kept beside it and
  // are not saved.
  if (!platform::ReplaceFileAtomically(Filename, Bytes.data(), Bytes.size(), Reason))
    return Fail(std::move(Reason));
  return true;
}

int32_t TQorHistoricalData::LoadHistoricalItem(const std::string& Filename) {
  std::string Reason;
  platform::TReadableFile File;
  if (!File.Open(Filename, Reason)) {
    Fail(std::move(Reason));
    return -1;
  }
  // The header and the record first: a file that is no item, or too large
  // for one, is refused before its lines are read.
  const uint64_t Size = File.Size();
  // A 100-byte file is read in full, and ShapeFault then names what is wrong with it.
  const size_t HeadSize = static_cast<size_t>(std::min<uint64_t>(Size, LinesOffset));
  std::vector<uint8_t> Bytes;
  TItemShape Shape;
  bool Ok = ReadInto(File, Filename, Bytes, HeadSize, Reason);
  // ShapeFault is given the size measured at opening and would read bytes that are not there if
  // the head came up short.
  if (Ok && Bytes.size() < HeadSize) {
    Reason = Filename + " shrank while being read";
    Ok = false;
  }
  if (Ok) {
    // Judged by the file's size, not by the bytes read so far, so an oversized file is refused
    // after at most 216 bytes.
    Reason = ShapeFault(Bytes.data(), Size, FMaxItemFileSize, Shape);
    Ok = Reason.empty();
    if (!Ok) Reason = Filename + ": " + Reason;
  }
  // Then the whole lines only.
  if (Ok) {
    try {
      Bytes.reserve(Shape.Bytes);
    } catch (const std::bad_alloc&) {
      Reason = "out of memory reading " + Filename;
      Ok = false;
    }
  }
  if (Ok) {
    Bytes.resize(Shape.Bytes);  // within the reserve: no allocation
    size_t Got = 0;
    // Carries on behind the head, which is already in Bytes. If the file has shrunk meanwhile, Got
    // is smaller and the resize below cuts the buffer to match.
    Ok = File.ReadUpTo(Bytes.data() + LinesOffset, Shape.Bytes - LinesOffset, Got, Reason);
    if (Ok) Bytes.resize(LinesOffset + Got);
  }
  File.Close();
  if (!Ok) {
    Fail(std::move(Reason));
    return -1;
  }
  // Checks everything again, now against the bytes actually read, and drops a line that was cut
  // short.
  const int32_t Index = LoadHistoricalItemFromBytes(std::move(Bytes));
  if (Index < 0) FLastError = Filename + ": " + FLastError;
  return Index;
}

int32_t TQorHistoricalData::LoadHistoricalItemFromBytes(std::vector<uint8_t> Bytes) {
  auto Refuse = [this](std::string Reason) {
    Fail(std::move(Reason));
    return -1;
  };
  TItemShape Shape;
  std::string Fault = ShapeFault(Bytes.data(), Bytes.size(), FMaxItemFileSize, Shape);
  if (!Fault.empty()) return Refuse(std::move(Fault));
  const uint32_t Header = Shape.Header;
  // Shape.Bytes is never more than the input, so this only shortens it.
  Bytes.resize(Shape.Bytes);  // bytes after the last whole line are dropped
  TQorHistoricalDataReqParam R;
  std::memcpy(static_cast<void*>(&R), Bytes.data() + HeaderSize, sizeof R);

  if (Header & LegacyLayoutFlag) {
    // 92-byte lines become 60-byte lines in place: line I is read whole
    // before it is written, and 216 + 60 I never passes 216 + 92 I.
    const size_t Count = Shape.Lines;
    // A refusal in this loop leaves only the local buffer half converted; the store has not been
    // touched yet.
    for (size_t I = 0; I < Count; ++I) {
      const uint8_t* Old = Bytes.data() + LinesOffset + I * LegacyLineSize;
      TQorHistoricalDataLineItem Line;
      std::memcpy(static_cast<void*>(&Line), Old, 41);  // Date to HasGaps: the same layout
      if (Line.HasGaps > 1) return Refuse("a legacy line's gap flag is not a boolean");
      double WAP = 0;
      double Volume = 0;
      // The two texts take 24 bytes each, at 44 and 68, and end exactly at 92.
      if (!ReadLegacyNumber(Old + 44, WAP) || !ReadLegacyNumber(Old + 68, Volume))
        return Refuse("a legacy line's WAP or volume is not a number");
      Line.WAP = WAP;
      Line.Volume = Volume;
      std::memcpy(Bytes.data() + LinesOffset + I * LineSize, &Line, LineSize);
    }
    Bytes.resize(LinesOffset + Count * LineSize);
    // The lines now have the current layout. With the flag left on, a saved copy would be read
    // back as 92-byte lines.
    WriteLE32(Bytes.data(), Header & ~LegacyLayoutFlag);
  } else {
    for (size_t Pos = LinesOffset + offsetof(TQorHistoricalDataLineItem, HasGaps);
         Pos < Bytes.size(); Pos += LineSize)
      if (Bytes[Pos] > 1) return Refuse("a line's gap flag is not a boolean");
  }
  Bytes.shrink_to_fit();  // a no-op for a file that needed no trimming

  const int32_t Existing = FirstIndexOfHash(R.Hash);
  try {
    if (Existing >= 0) {
      // Same parameters: the file's series replaces the item's, and no
      // request feeds it until the host links one.
      TItem& Item = *FItems[Existing];
      // The item keeps its index, so indexes held by callers still lead to it. Its record, tag
      // included, now comes from the file.
      Item.Bytes = std::move(Bytes);
      for (const int32_t Id : Item.DataIds) FIndexOfDataId.erase(Id);
      Item.DataIds.clear();
      // Needed after the ids are erased: a duplicate of this item may list the same id, and the
      // map must then lead to that one.
      RebuildIndexes();
      return Existing;
    }
    return AddItem(std::move(Bytes));
  } catch (const std::bad_alloc&) {
    RebuildIndexes();
    return Refuse("out of memory loading an item");
  }
}

}  // namespace qor
