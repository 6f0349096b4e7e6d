#pragma once

// TQorHistoricalData: the store of historical bar series, one item per
// distinct historical-data request. Each item is one byte buffer that is also
// its file form: a 4-byte header (low byte = item type, 1 for bar lines), the
// 212-byte request record TQorHistoricalDataReqParam and then 60-byte
// TQorHistoricalDataLineItem records, all packed and little-endian.
//
// Nothing here throws to the caller and no lock is taken: the store is used on
// the thread that runs the library's callbacks. Indices are positions;
// deleting an item renumbers every later one. Pointers into an item stay valid
// until that item is next appended to, merged into, erased from, stripped,
// replaced by a load or deleted.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/QorSocketAPI_const.h"

namespace qor {

static_assert(std::endian::native == std::endian::little,
              "stored history items are little-endian and handed out in place");

using TQorIntegerArray = std::vector<int32_t>;

// The records below are packed and sit at unaligned offsets of an item, so
// their numeric fields are not aligned: copy a field before binding it to a
// reference (int32_t{P->DataDuration}, +Line->Close), as EXPECT_EQ or
// std::max would, or the reference points at a misaligned object.
#pragma pack(push, 1)

// A length byte followed by at most Size - 1 single-byte characters. A length
// byte larger than the field (possible in a loaded file) is read as the field.
template <size_t Size>
struct TQorShortText {
  static_assert(Size >= 2 && Size <= 256);
  static constexpr size_t MaxLength = Size - 1;

  uint8_t Length = 0;
  char Chars[MaxLength] = {};

  std::string_view View() const {
    return {Chars, Length <= MaxLength ? size_t{Length} : MaxLength};
  }
  std::string ToString() const { return std::string(View()); }
  // Cuts Text to MaxLength; the bytes after the text are left as they are.
  void Assign(std::string_view Text) {
    const size_t Count = Text.size() < MaxLength ? Text.size() : MaxLength;
    Length = static_cast<uint8_t>(Count);
    for (size_t I = 0; I < Count; ++I) Chars[I] = Text[I];
  }
};

struct TQorHistoricalDataReqParam {
  TQorShortText<16> Symbol;
  TQorShortText<16> Local;
  TQorShortText<16> Exchange;
  TQorShortText<16> Expiry;
  TQorShortText<16> Currency;
  TQorShortText<16> PrimaryExchange;
  int32_t Multiplier = 0;
  TQorSecurityType SecurityType = stStock;
  TQorRight Right = rtNone;
  double Strike = 0;
  int32_t DataEndDateTime = 0;  // seconds since 1970-01-01 UTC; 0 = up to now
  int32_t DataDuration = 0;
  int32_t DurationTimeUnits = 0;
  TQorChartBarSize BarSize = bs1sec;
  TQorHistoricalDataType DataBasis = cdTrades;
  uint8_t ExtendedHours = 0;   // 0 or 1
  uint8_t IncludeExpired = 0;  // 0 or 1
  uint8_t pad3 = 0;
  uint8_t pad4 = 0;
  int32_t ContractId = 0;
  TQorShortText<24> TradingClass;
  TQorShortText<48> ChartOptions;
  uint32_t Hash = 0;  // ELF hash of the 204 bytes before it
  int32_t Tag = 0;    // free for the host
};

struct TQorHistoricalDataLineItem {
  int32_t Date = 0;
  double Open = 0;
  double High = 0;
  double Low = 0;
  double Close = 0;
  int32_t TradeCount = 0;
  uint8_t HasGaps = 0;  // 0 or 1
  uint8_t pad2 = 0;
  uint8_t pad3 = 0;
  uint8_t pad4 = 0;
  double WAP = 0;
  double Volume = 0;
};

#pragma pack(pop)

static_assert(sizeof(TQorShortText<16>) == 16 && sizeof(TQorShortText<24>) == 24 &&
              sizeof(TQorShortText<48>) == 48);
static_assert(sizeof(TQorHistoricalDataReqParam) == 212);
static_assert(offsetof(TQorHistoricalDataReqParam, Local) == 16);
static_assert(offsetof(TQorHistoricalDataReqParam, PrimaryExchange) == 80);
static_assert(offsetof(TQorHistoricalDataReqParam, Multiplier) == 96);
static_assert(offsetof(TQorHistoricalDataReqParam, SecurityType) == 100);
static_assert(offsetof(TQorHistoricalDataReqParam, Right) == 101);
static_assert(offsetof(TQorHistoricalDataReqParam, Strike) == 102);
static_assert(offsetof(TQorHistoricalDataReqParam, DataEndDateTime) == 110);
static_assert(offsetof(TQorHistoricalDataReqParam, DataDuration) == 114);
static_assert(offsetof(TQorHistoricalDataReqParam, DurationTimeUnits) == 118);
static_assert(offsetof(TQorHistoricalDataReqParam, BarSize) == 122);
static_assert(offsetof(TQorHistoricalDataReqParam, DataBasis) == 123);
static_assert(offsetof(TQorHistoricalDataReqParam, ExtendedHours) == 124);
static_assert(offsetof(TQorHistoricalDataReqParam, IncludeExpired) == 125);
static_assert(offsetof(TQorHistoricalDataReqParam, ContractId) == 128);
static_assert(offsetof(TQorHistoricalDataReqParam, TradingClass) == 132);
static_assert(offsetof(TQorHistoricalDataReqParam, ChartOptions) == 156);
static_assert(offsetof(TQorHistoricalDataReqParam, Hash) == 204);
static_assert(offsetof(TQorHistoricalDataReqParam, Tag) == 208);

static_assert(sizeof(TQorHistoricalDataLineItem) == 60);
static_assert(offsetof(TQorHistoricalDataLineItem, Open) == 4);
static_assert(offsetof(TQorHistoricalDataLineItem, High) == 12);
static_assert(offsetof(TQorHistoricalDataLineItem, Low) == 20);
static_assert(offsetof(TQorHistoricalDataLineItem, Close) == 28);
static_assert(offsetof(TQorHistoricalDataLineItem, TradeCount) == 36);
static_assert(offsetof(TQorHistoricalDataLineItem, HasGaps) == 40);
static_assert(offsetof(TQorHistoricalDataLineItem, WAP) == 44);
static_assert(offsetof(TQorHistoricalDataLineItem, Volume) == 52);

using PTQorHistoricalDataReqParam = const TQorHistoricalDataReqParam*;
using PTQorHistoricalDataLineItem = TQorHistoricalDataLineItem*;
// The lines of an item as an array; HistoricalItemLineCount gives its length.
using PTQorHistoricalDataLinesArray = TQorHistoricalDataLineItem*;

enum TQorHistoricalDataLineFields : uint8_t {
  srtDate,
  srtOpen,
  srtHigh,
  srtLow,
  srtClose,
  srtWAP,
  srtVolume,
  srtTradeCount
};

#pragma pack(push, 1)
struct TQorHistoricalDataLinesSortCriteria {
  TQorHistoricalDataLineFields SortField = srtDate;
  bool ReverseOrder = false;
};
#pragma pack(pop)
static_assert(sizeof(TQorHistoricalDataLinesSortCriteria) == 2);

enum TQorHistoricalDataSearchCriteria : uint8_t {
  scNone,
  scSymbol,
  scLocal,
  scExchange,
  scExpiry,
  scCurrency,
  scPrimaryExchange,
  scMultiplier,
  scSecurityType,
  scRight,
  scStrike,
  scDataEndDateTime,
  scDataDuration,
  scDurationTimeUnits,
  scBarSize,
  scDataBasis,
  scExtendedHours,
  scIncludeExpired,
  scContractId,
  scTradingClass,
  scHash,
  scTag
};
using TQorHistoricalDataSearchCriteriaArray = std::vector<TQorHistoricalDataSearchCriteria>;

// One search value of any kind. Text criteria match text values only;
// integer criteria (ordinals included) match integers, booleans as 0/1 and
// floating values that are whole numbers; scStrike matches floating and
// integer values; boolean criteria match booleans and the integers 0 and 1.
class TQorHistoricalDataSearchValue {
 public:
  enum TKind : uint8_t { vkInteger, vkFloat, vkBoolean, vkText };

  TQorHistoricalDataSearchValue(int32_t Value) : FKind(vkInteger), FInteger(Value) {}
  TQorHistoricalDataSearchValue(int64_t Value) : FKind(vkInteger), FInteger(Value) {}
  TQorHistoricalDataSearchValue(uint32_t Value) : FKind(vkInteger), FInteger(Value) {}
  TQorHistoricalDataSearchValue(double Value) : FKind(vkFloat), FFloat(Value) {}
  TQorHistoricalDataSearchValue(bool Value) : FKind(vkBoolean), FInteger(Value ? 1 : 0) {}
  TQorHistoricalDataSearchValue(char Value) : FKind(vkText), FText(1, Value) {}
  TQorHistoricalDataSearchValue(const char* Value) : FKind(vkText), FText(Value ? Value : "") {}
  TQorHistoricalDataSearchValue(std::string_view Value) : FKind(vkText), FText(Value) {}
  TQorHistoricalDataSearchValue(const std::string& Value) : FKind(vkText), FText(Value) {}

  TKind Kind() const { return FKind; }
  int64_t Integer() const { return FInteger; }
  double Float() const { return FFloat; }
  const std::string& Text() const { return FText; }

 private:
  TKind FKind;
  int64_t FInteger = 0;
  double FFloat = 0;
  std::string FText;
};
using TQorHistoricalDataSearchValueArray = std::vector<TQorHistoricalDataSearchValue>;

class TQorHistoricalData {
 public:
  // Offsets and sizes of the item buffer (and file) layout.
  static constexpr size_t HeaderSize = 4;
  static constexpr size_t LinesOffset = HeaderSize + sizeof(TQorHistoricalDataReqParam);  // 216
  static constexpr size_t LineSize = sizeof(TQorHistoricalDataLineItem);                  // 60
  static constexpr size_t LegacyLineSize = 92;
  static constexpr int32_t BarLinesType = 1;
  static constexpr uint32_t LegacyLayoutFlag = 0x100;

  TQorHistoricalData();
  ~TQorHistoricalData();
  TQorHistoricalData(const TQorHistoricalData&) = delete;
  TQorHistoricalData& operator=(const TQorHistoricalData&) = delete;

  void Clear();

  int32_t HistoricalItemCount() const;
  // (size - 216) / 60 for bar items; -1 for an invalid index.
  int32_t HistoricalItemLineCount(int32_t ItemIndex) const;
  // The type byte; 0 for an invalid index.
  int32_t HistoricalItemHistoryType(int32_t ItemIndex) const;

  // The request record in place, read-only: it is the item's identity, and
  // its hash indexes the store. The host's own field is Tag (SetItemTag).
  PTQorHistoricalDataReqParam HistoricalDataRequestParams(int32_t ItemIndex) const;
  // The first line in place; null for an invalid index. Lines may be edited.
  PTQorHistoricalDataLinesArray HistoricalDataLinesArray(int32_t ItemIndex);
  PTQorHistoricalDataLineItem HistoricalDataLinesItem(int32_t ItemIndex, int32_t LineIndex);

  // Request ids. An item collects the bars of every request id linked to it
  // (a repeated request links its id to the item of equal parameters); a
  // request id is linked to at most one item, except after
  // DuplicateHistoricalItem or SetDataIDOfHistoricalItem, where the lowest
  // index wins. Loaded items have no id until the host sets one.
  //
  // The first linked id, 0 when none; -1 for an invalid index.
  int32_t GetDataIDOfIndex(int32_t ItemIndex) const;
  // Every id linked to the item, in the order they were linked.
  TQorIntegerArray GetDataIDsOfIndex(int32_t ItemIndex) const;
  // The lowest item index linked to DataId, or -1. Constant time.
  int32_t GetIndexOfDataID(int32_t DataId) const;
  // Makes DataId the item's only request id; false for an invalid index.
  bool SetDataIDOfHistoricalItem(int32_t ItemIndex, int32_t DataId);

  int32_t GetItemTag(int32_t ItemIndex) const;  // -1 when invalid
  void SetItemTag(int32_t ItemIndex, int32_t Tag);

  // Adds one bar. Returns the line index written, or -1 when the bar was
  // dropped (invalid index, a date that is not a non-zero decimal integer, or
  // a bar not newer than the last line). With N the line count before the
  // call: a result equal to N means appended, a result below N means the last
  // line was amended (only with AmendCheck), -1 means dropped.
  int32_t StoredAppendHistoricalData(int32_t ItemIndex,
                                     const TQorHistoricalChartData& HistoricalChartData,
                                     bool AmendCheck);

  // Appends the source's lines to the destination and turns every request
  // field that differs into a wildcard; DestinationIndex, or -1.
  int32_t MergeHistoricalItem(int32_t SourceIndex, int32_t DestinationIndex);
  // Stable sort of the item's lines; false for fewer than 2 lines.
  bool SortHistoricalDataLines(int32_t ItemIndex,
                               const TQorHistoricalDataLinesSortCriteria& SortCriteria);
  // Sorts by the field and keeps, of each run of equal values, the line that
  // came last (the latest appended or merged in).
  bool StripOutDuplicateLines(int32_t ItemIndex, TQorHistoricalDataLineFields DataLineField);
  // ToLine -1 means the last line; a ToLine past the end is lowered to it.
  bool EraseHistoricalItemLines(int32_t ItemIndex, int32_t FromLine, int32_t ToLine);
  // A copy at the end with the same request ids; its index, or -1.
  int32_t DuplicateHistoricalItem(int32_t ItemIndex);
  void DeleteHistoricalItem(int32_t ItemIndex);

  // Registers the item of a historical-data request, or links DataId to the
  // existing item of equal parameters (then its bars top that item up).
  // DataId is unlinked from any other item first. Returns false and changes
  // nothing when DataEndDateTime cannot be read (see LastError()).
  // DataEndDateTime is "yyyymmdd hh:nn:ss" with an optional zone after a
  // blank, or "yyyymmdd-hh:nn:ss" (UTC); it is stored as UTC seconds, so the
  // same wall-clock time in two zones makes two requests. KeepUpdated and
  // DateFormat are not part of a request's identity.
  bool StoredGetHistoricalData(int32_t DataId, const std::string& Symbol, const std::string& Local,
                               const std::string& Exchange, const std::string& Expiry,
                               const std::string& Currency, const std::string& PrimaryExchange,
                               const std::string& Multiplier, TQorSecurityType SecurityType,
                               TQorRight Right, double Strike, const std::string& DataEndDateTime,
                               int32_t DataDuration, int32_t DurationTimeUnits,
                               TQorChartBarSize BarSize, TQorHistoricalDataType DataBasis,
                               bool ExtendedHours, bool IncludeExpired, bool KeepUpdated,
                               int32_t DateFormat, int32_t ContractId,
                               const std::string& TradingClass,
                               const TQorTagValueArray& ChartOptions);

  // The end date-time as StoredGetHistoricalData stores it: UTC seconds (0
  // for an empty text); false when the text or its zone cannot be read.
  static bool TryEndDateTimeToUtcSeconds(std::string_view Text, int32_t& Seconds);

  // Indices of the bar items that match any one of the criteria (a union),
  // ascending, each once. Values[i] goes with Params[i]; a criterion without
  // a value matches nothing.
  TQorIntegerArray SearchHistoricalDataItems(
      const TQorHistoricalDataSearchCriteriaArray& SearchCriteriaParams,
      const TQorHistoricalDataSearchValueArray& SearchCriteriaValues) const;

  // Writes the item's bytes to a temporary file beside Filename (named
  // Filename + ".qortmp." + six random letters or digits) and renames it over
  // Filename, so a failed save leaves the old file whole. False (see
  // LastError()) for an invalid index or a file error; a write past the
  // process's file-size limit fails with "File too large" instead of ending
  // the process by SIGXFSZ (the signal is blocked in the saving thread alone
  // for the write, and the one the failed write raised is discarded; the
  // host's handlers and other threads are left as they are).
  //
  // Before writing, a save removes the temporary files of that name pattern
  // that earlier saves into the same folder left behind (a process killed
  // mid-save): only regular files of this user, unchanged for a minute and
  // no longer locked by their writer (a save holds a lock on its temporary
  // file until the rename), so a concurrent save's file is never touched.
  // Where the file system offers no such locks, only files unchanged for a
  // day are removed.
  bool SaveHistoricalItem(int32_t ItemIndex, const std::string& Filename);
  // Loads an item file (also of the legacy 92-byte line layout). An item of
  // the same parameters is replaced in place, otherwise the item is added.
  // The item index, or -1 (see LastError()); the store is unchanged on -1.
  // Anything but a regular file (a FIFO, a device, a folder) is refused
  // without waiting on it. The header, the record and the size (at most
  // MaxItemFileSize(), and a line count an item can hold) are checked before
  // any line is read; only the whole lines are read, bytes after them are
  // ignored.
  int32_t LoadHistoricalItem(const std::string& Filename);
  // The same from bytes already in memory; the buffer becomes the item.
  int32_t LoadHistoricalItemFromBytes(std::vector<uint8_t> Bytes);

  // The largest item a load accepts, file or buffer, in bytes; a larger one
  // is refused before its lines are read. The default, 1 GiB, holds some
  // 17.9 million lines: over six months of one-second bars around the
  // clock. Saving is not limited by it: an item grown past the limit loads
  // again only after it was raised.
  static constexpr uint64_t DefaultMaxItemFileSize = uint64_t{1} << 30;
  uint64_t MaxItemFileSize() const { return FMaxItemFileSize; }
  void SetMaxItemFileSize(uint64_t Bytes) { FMaxItemFileSize = Bytes; }

  // Why the last failed save, load or registration failed.
  const std::string& LastError() const { return FLastError; }

  // The ELF hash (System V object files) of Size bytes.
  static uint32_t ElfHash(const void* Data, size_t Size);

 private:
  struct TItem {
    std::vector<uint8_t> Bytes;
    TQorIntegerArray DataIds;
  };

  bool ValidIndex(int32_t ItemIndex) const;
  TQorHistoricalDataReqParam& Record(TItem& Item);
  const TQorHistoricalDataReqParam& Record(const TItem& Item) const;
  int32_t AddItem(std::vector<uint8_t> Bytes);
  int32_t FirstIndexOfHash(uint32_t Hash) const;
  void RebuildIndexes();
  void UnlinkDataId(int32_t DataId);
  bool Fail(std::string Reason);

  std::vector<std::unique_ptr<TItem>> FItems;
  // Lowest item index of each linked request id, and of each record hash:
  // the decoder's look-up per bar and a registration stay constant time.
  std::unordered_map<int32_t, int32_t> FIndexOfDataId;
  std::unordered_map<uint32_t, int32_t> FIndexOfHash;
  std::string FLastError;
  uint64_t FMaxItemFileSize = DefaultMaxItemFileSize;
};

}  // namespace qor
