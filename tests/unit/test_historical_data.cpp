// The stored history: item layout and its golden file bytes, appending with
// the amend check, merging with wildcards, the stable sort by every field,
// duplicate stripping, erasing, request ids, registration by request
// parameters, search, loading of current, legacy and hostile files, files
// that are no items or too large, and the temporary files of saves. What
// only POSIX systems have (FIFOs, flock, file-size limits, fork, sparse
// files) is tested there alone.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "history/QorHistoricalData.h"
#include "platform/files.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// ---- helpers

TBytes FromHex(std::initializer_list<const char*> Lines) {
  // Reads two hex digits at a time from each string, so "4553" gives the bytes 0x45 and 0x53. The
  // loop tests both characters of a pair, so it stops at the terminating zero and a last digit
  // without a partner is ignored.
  TBytes Bytes;
  for (const char* Line : Lines)
    for (size_t I = 0; Line[I] && Line[I + 1]; I += 2)
      Bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(Line + I, 2), nullptr, 16)));
  return Bytes;
}

// Reads in binary mode so that no byte is translated on the way. A file that cannot be opened
// gives an empty vector, which then fails the comparison in the calling test instead of throwing
// here.
TBytes ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(In), {});
}

// Truncates first, so bytes of a longer file that had the same name do not remain behind the new
// ones. The stream closes at the end of the function, so the content is on the file before the
// caller opens it again.
void WriteFile(const fs::path& Path, const TBytes& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
}

// A path as the store takes file names: UTF-8.
std::string Name(const fs::path& Path) {
  // In C++20 u8string returns a string of char8_t, which does not convert to std::string; the
  // bytes are copied over one by one and stay UTF-8.
  const auto Utf8 = Path.u8string();
  return std::string(Utf8.begin(), Utf8.end());
}

// A folder of its own per test, removed at the end.
class TTempDir {
 public:
  // create_directory returns false when the name already exists, so the loop draws another number
  // until the folder is really new. FileCount depends on this: a folder shared with another run
  // would contain files the test did not make.
  TTempDir() {
    std::random_device Random;
    do {
      FPath = fs::temp_directory_path() / ("qor_history_" + std::to_string(Random()));
    } while (!fs::create_directory(FPath));
  }
  // The overload with an error code does not throw for a file that cannot be removed, which
  // matters in a destructor, where an exception would end the whole test program.
  ~TTempDir() {
    std::error_code Ignored;
    fs::remove_all(FPath, Ignored);
  }
  fs::path operator/(const std::string& Name) const { return FPath / Name; }
  // Counts the direct entries of the folder, subfolders included and "." and ".." not. Tests use
  // it to notice a temporary file that a save left beside its target.
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(FPath), {}));
  }

 private:
  fs::path FPath;
};

// The defaults are the request behind the golden bytes, and many tests count on two default
// requests being equal. Changing a default changes the stored record and its hash, so GoldenFile
// and the hash constants would have to change with it.
struct TRequest {
  int32_t DataId = 1;
  std::string Symbol = "ES";
  std::string Local = "ESZ6";
  std::string Exchange = "CME";
  std::string Expiry = "20261218";
  std::string Currency = "USD";
  std::string PrimaryExchange;
  std::string Multiplier = "50";
  TQorSecurityType SecurityType = stFuture;
  TQorRight Right = rtNone;
  double Strike = 0;
  std::string End = "20261215 16:00:00 UTC";
  int32_t Duration = 2;
  int32_t Units = 1;
  TQorChartBarSize BarSize = bs5min;
  TQorHistoricalDataType Basis = cdTrades;
  bool ExtendedHours = false;
  bool IncludeExpired = true;
  int32_t ContractId = 1234;
  std::string TradingClass = "ES";
  TQorTagValueArray Options = {{"a", "b"}};
};

// Passes the fields in the order of the store's long parameter list. The fixed false and 2 are the
// keep-updated flag and the date format; AnyStoredFieldMakesANewItem passes other values for them
// and still reaches the same item.
bool Register(TQorHistoricalData& Store, const TRequest& R) {
  return Store.StoredGetHistoricalData(R.DataId, R.Symbol, R.Local, R.Exchange, R.Expiry,
                                       R.Currency, R.PrimaryExchange, R.Multiplier, R.SecurityType,
                                       R.Right, R.Strike, R.End, R.Duration, R.Units, R.BarSize,
                                       R.Basis, R.ExtendedHours, R.IncludeExpired, false, 2,
                                       R.ContractId, R.TradingClass, R.Options);
}

// Sets all five prices to the same Close and the volume to 10, so lines made here differ in date
// and, where asked, in price and trade count. ByADoubleField relies on the equal volumes to strip
// an item down to one line.
TQorHistoricalChartData Bar(std::string Date, double Close = 1, int32_t TradeCount = 0) {
  TQorHistoricalChartData B;
  B.Date = std::move(Date);
  B.Open = B.High = B.Low = B.Close = B.WAP = Close;
  B.Volume = 10;
  B.TradeCount = TradeCount;
  return B;
}

// Collects the dates in stored order, so one comparison checks order, count and content together.
// An invalid item has a line count of -1, so the loop does not run and the result is empty. The
// unary + makes a plain value of the field, so no reference to the field itself is taken.
std::vector<int32_t> Dates(TQorHistoricalData& Store, int32_t Item) {
  std::vector<int32_t> Result;
  for (int32_t I = 0; I < Store.HistoricalItemLineCount(Item); ++I)
    Result.push_back(+Store.HistoricalDataLinesItem(Item, I)->Date);
  return Result;
}

// An item with one line per date, dates 1..Count.
int32_t ItemWithLines(TQorHistoricalData& Store, int32_t Count, TRequest R = {}) {
  // The request must lead to an item without lines. If it matched one that already holds dates 1
  // and 2, date 1 would not be newer than the last line, the append would give -1 and the check
  // against D - 1 would fail. The checks are not fatal, so the index is returned even after a
  // failure.
  EXPECT_TRUE(Register(Store, R));
  const int32_t Item = Store.GetIndexOfDataID(R.DataId);
  for (int32_t D = 1; D <= Count; ++D)
    EXPECT_EQ(Store.StoredAppendHistoricalData(Item, Bar(std::to_string(D)), false), D - 1);
  return Item;
}

// The golden item: TRequest{} with two bars.
const TBytes& GoldenFile() {
  // Holds 336 bytes: a 4-byte header, 204 record bytes that the hash covers, the hash at offset
  // 208, the tag at 212, and from offset 216 two lines of 60 bytes each. Numbers are
  // little-endian: 70 aa b2 08 at offset 208 is the hash 0x08B2AA70. The tests below address
  // fields by these offsets. Built once; callers that edit it take a copy.
  static const TBytes Bytes = FromHex({
      "01000000024553000000000000000000", "000000000445535a3600000000000000",
      "0000000003434d450000000000000000", "00000000083230323631323138000000",
      "00000000035553440000000000000000", "00000000000000000000000000000000",
      "00000000320000000200000000000000", "00000064216b02000000010000000700",
      "00010000d20400000245530000000000", "00000000000000000000000000000000",
      "04613d623b0000000000000000000000", "00000000000000000000000000000000",
      "00000000000000000000000000000000", "70aab208000000008030406900000000",
      "0000f83f000000000000024000000000", "0000f43f000000000000004007000000",
      "00000000000000000000fc3f00000000", "00005940ac3140690000000000000040",
      "0000000000000840000000000000f0bf", "00000000000004400900000001000000",
      "00000000000004400000000080842e41",
  });
  return Bytes;
}

// The values must stay in step with the last 120 golden bytes. The second bar has a gap flag, a
// negative low and a volume of 1e6, so these show up in the bytes too. A failed ASSERT leaves only
// this helper, not the test that called it.
void AddGoldenBars(TQorHistoricalData& Store, int32_t Item) {
  TQorHistoricalChartData B1{"1765814400", 1.5, 2.25, 1.25, 2.0, 1.75, 100.0, 7, false};
  TQorHistoricalChartData B2{"1765814700", 2.0, 3.0, -1.0, 2.5, 2.5, 1e6, 9, true};
  ASSERT_EQ(Store.StoredAppendHistoricalData(Item, B1, false), 0);
  ASSERT_EQ(Store.StoredAppendHistoricalData(Item, B2, false), 1);
}

// Sets the record's hash to the ELF hash of its fields, as a valid file has.
void Rehash(TBytes& File) {
  // Needed after an edit between offsets 4 and 207 when a later check is to be tested: with the
  // old hash the loader would refuse the file for the mismatch and the field check would go
  // untested. The header, the tag and the lines lie outside the hashed range, so edits there need
  // no new hash.
  const uint32_t Hash = TQorHistoricalData::ElfHash(File.data() + 4, 204);
  std::memcpy(File.data() + 208, &Hash, 4);
}

// POSIX systems read zones from their zone files; Windows knows them always.
bool ZonesKnown() {
#ifdef _WIN32
  return true;
#else
  // One well-known zone file stands for the whole database. Tests that name zones skip themselves
  // when it is absent, since on such a machine even a valid zone could not be resolved.
  return fs::exists("/usr/share/zoneinfo/America/New_York");
#endif
}

// ---- layout, hash and the golden file

TEST(HistoricalDataLayout, ElfHashOfKnownBytes) {
  // Hashing no bytes gives 0. One byte gives its own value, 0x61 for "a", since nothing has been
  // shifted yet. The last check hashes the golden record from offset 4 over 204 bytes and must
  // give the number stored in that file at offset 208.
  EXPECT_EQ(TQorHistoricalData::ElfHash("", 0), 0u);
  EXPECT_EQ(TQorHistoricalData::ElfHash("a", 1), 0x61u);
  // The high nibble folds back in once the text is longer than 7 bytes.
  EXPECT_EQ(TQorHistoricalData::ElfHash("abcdefghij", 10), 0x0ABAA66Au);
  EXPECT_EQ(TQorHistoricalData::ElfHash(GoldenFile().data() + 4, 204), 0x08B2AA70u);
}

TEST(HistoricalDataLayout, SavedItemIsTheGoldenBytes) {
  TTempDir Dir;
  TQorHistoricalData Store;
  // Item 0 is the first registration in an empty store, so the fixed index used below is valid.
  // The request is checked in memory first, then in the file, which tells a wrong record from a
  // wrong write.
  ASSERT_TRUE(Register(Store, TRequest{}));
  AddGoldenBars(Store, 0);
  const auto* R = Store.HistoricalDataRequestParams(0);
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(+R->Hash, 0x08B2AA70u);
  EXPECT_EQ(+R->DataEndDateTime, 1797350400);
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Name(Dir / "es.data"))) << Store.LastError();
  // Compares the file byte for byte, padding and unused text bytes included. Any change to field
  // order, field size or padding fails here, even when the store could still read its own files.
  EXPECT_EQ(ReadFile(Dir / "es.data"), GoldenFile());
  EXPECT_EQ(Dir.FileCount(), 1u);  // no temporary left behind
}

TEST(HistoricalDataLayout, GoldenFileLoadsWithItsValues) {
  TQorHistoricalData Store;
  // Loads without a prior save, so an error made the same way in writing and reading cannot hide.
  // The second line is the one checked, which also proves the 60-byte step from one line to the
  // next.
  ASSERT_EQ(Store.LoadHistoricalItemFromBytes(GoldenFile()), 0) << Store.LastError();
  ASSERT_EQ(Store.HistoricalItemLineCount(0), 2);
  EXPECT_EQ(Store.HistoricalItemHistoryType(0), 1);
  const auto* R = Store.HistoricalDataRequestParams(0);
  EXPECT_EQ(R->Symbol.View(), "ES");
  EXPECT_EQ(R->Expiry.View(), "20261218");
  EXPECT_EQ(+R->Multiplier, 50);
  EXPECT_EQ(+R->BarSize, bs5min);
  EXPECT_EQ(R->ChartOptions.View(), "a=b;");
  const auto* L = Store.HistoricalDataLinesItem(0, 1);
  EXPECT_EQ(+L->Date, 1765814700);
  EXPECT_EQ(+L->Low, -1.0);
  EXPECT_EQ(+L->TradeCount, 9);
  EXPECT_EQ(+L->HasGaps, 1);
  EXPECT_EQ(+L->Volume, 1e6);
  // Two lines have the indices 0 and 1, so 2 is the first index past the end. Both a bad line
  // index and a bad item index give a null pointer, and a caller has to test for it before use.
  EXPECT_EQ(Store.HistoricalDataLinesItem(0, 2), nullptr);
  EXPECT_EQ(Store.HistoricalDataLinesItem(0, -1), nullptr);
  EXPECT_EQ(Store.HistoricalDataLinesItem(1, 0), nullptr);
}

TEST(HistoricalDataLayout, InvalidIndicesAnswerWithoutTouchingAnything) {
  TQorHistoricalData Store;
  ItemWithLines(Store, 2);
  // The store holds one item, so 1 is the first index past the end; the others lie below zero and
  // far out. Which answer means "no such item" depends on the method: -1 for counts, ids and
  // results, 0 for the history type, null for pointers and false for the rest.
  for (const int32_t Bad : {-1, 1, 1000, INT32_MIN}) {
    EXPECT_EQ(Store.HistoricalItemLineCount(Bad), -1);
    EXPECT_EQ(Store.HistoricalItemHistoryType(Bad), 0);
    EXPECT_EQ(Store.HistoricalDataRequestParams(Bad), nullptr);
    EXPECT_EQ(Store.HistoricalDataLinesArray(Bad), nullptr);
    EXPECT_EQ(Store.GetDataIDOfIndex(Bad), -1);
    EXPECT_FALSE(Store.SetDataIDOfHistoricalItem(Bad, 9));
    EXPECT_EQ(Store.GetItemTag(Bad), -1);
    Store.SetItemTag(Bad, 5);
    EXPECT_EQ(Store.StoredAppendHistoricalData(Bad, Bar("9"), false), -1);
    EXPECT_EQ(Store.MergeHistoricalItem(Bad, 0), -1);
    EXPECT_EQ(Store.MergeHistoricalItem(0, Bad), -1);
    EXPECT_FALSE(Store.SortHistoricalDataLines(Bad, {}));
    EXPECT_FALSE(Store.StripOutDuplicateLines(Bad, srtDate));
    EXPECT_FALSE(Store.EraseHistoricalItemLines(Bad, 0, -1));
    EXPECT_EQ(Store.DuplicateHistoricalItem(Bad), -1);
    Store.DeleteHistoricalItem(Bad);
    EXPECT_FALSE(Store.SaveHistoricalItem(Bad, "/nonexistent/x"));
  }
  // The loop also called methods that return nothing or that would delete, erase or merge. The
  // unchanged count and dates show that none of them fell back to the valid item 0.
  EXPECT_EQ(Store.HistoricalItemCount(), 1);
  EXPECT_EQ(Dates(Store, 0), (std::vector<int32_t>{1, 2}));
}

// ---- appending

TEST(HistoricalDataAppend, ResultTellsAppendedAmendedOrDropped) {
  struct TCase {
    const char* Date;
    bool AmendCheck;
    int32_t Result;
    std::vector<int32_t> DatesAfter;
  };
  // The cases run in order on one item, so each starts from the dates the one before it left;
  // moving or removing a row changes the results expected after it. A result of 0 or more is the
  // index of the line written, and -1 means nothing was stored.
  const TCase Cases[] = {
      {"100", false, 0, {100}},
      {"200", false, 1, {100, 200}},
      {"200", false, -1, {100, 200}},  // not newer, no amend check: dropped
      {"200", true, 1, {100, 200}},    // amended: the result is below the old count
      {"150", true, -1, {100, 200}},   // older than the last line: dropped
      {"0", false, -1, {100, 200}},
      {"abc", false, -1, {100, 200}},  // a date that is not a number is not stored
      {"", true, -1, {100, 200}},
      {"300x", false, -1, {100, 200}},
      {"99999999999", false, -1, {100, 200}},  // out of int32
      {"-5", false, -1, {100, 200}},
      {"300", true, 2, {100, 200, 300}},  // amend check on a newer date appends
  };
  TQorHistoricalData Store;
  ASSERT_TRUE(Register(Store, TRequest{}));
  for (const TCase& Case : Cases) {
    // The result alone does not tell an amended line from a new one; the caller has to compare it
    // with the old count. With two lines, 1 is the last line overwritten and 2 is a line added.
    EXPECT_EQ(Store.StoredAppendHistoricalData(0, Bar(Case.Date, 7), Case.AmendCheck), Case.Result)
        << Case.Date;
    EXPECT_EQ(Dates(Store, 0), Case.DatesAfter) << Case.Date;
  }
}

TEST(HistoricalDataAppend, AmendOverwritesEveryValueOfTheLastLine) {
  TQorHistoricalData Store;
  ASSERT_TRUE(Register(Store, TRequest{}));
  ASSERT_EQ(Store.StoredAppendHistoricalData(0, Bar("100", 1, 1), false), 0);
  // Each value differs from that of the first bar except the low, so a field left out of the
  // overwrite keeps its old value and shows. The gap flag goes from false to true for the same
  // reason.
  TQorHistoricalChartData Revised{"100", 2, 3, 1, 2.5, 2.25, 44, 12, true};
  ASSERT_EQ(Store.StoredAppendHistoricalData(0, Revised, true), 0);
  const auto* L = Store.HistoricalDataLinesItem(0, 0);
  EXPECT_EQ(+L->Open, 2);
  EXPECT_EQ(+L->High, 3);
  EXPECT_EQ(+L->Low, 1);
  EXPECT_EQ(+L->Close, 2.5);
  EXPECT_EQ(+L->WAP, 2.25);
  EXPECT_EQ(+L->Volume, 44);
  EXPECT_EQ(+L->TradeCount, 12);
  EXPECT_EQ(+L->HasGaps, 1);
  // Saved lines contain these reserved bytes, so they have to be zero; otherwise two items with
  // equal values would be saved as different files.
  EXPECT_EQ(+L->pad2 | L->pad3 | L->pad4, 0);
}

// ---- merging

TEST(HistoricalDataMerge, DifferingFieldsBecomeWildcards) {
  struct TCase {
    const char* Name;
    void (*Change)(TRequest&);
    void (*Check)(const TQorHistoricalDataReqParam&);
  };
  // Each row changes one request field of the source and checks the value the merged item then
  // takes. Texts become "many"; the multiplier, strike, end time, duration, units and contract id
  // become -1. The flags for extended hours and expired contracts become 1 whichever side had it
  // set, and Right falls back to rtNone. The lambdas capture nothing, which is what lets them
  // convert to plain function pointers.
  const TCase Cases[] = {
      {"Symbol", [](TRequest& R) { R.Symbol = "NQ"; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(D.Symbol.View(), "many"); }},
      {"Local", [](TRequest& R) { R.Local = "ESH7"; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(D.Local.View(), "many"); }},
      {"Exchange", [](TRequest& R) { R.Exchange = "GLOBEX"; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(D.Exchange.View(), "many"); }},
      {"Expiry", [](TRequest& R) { R.Expiry = "202703"; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(D.Expiry.View(), "many"); }},
      {"Currency", [](TRequest& R) { R.Currency = "EUR"; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(D.Currency.View(), "many"); }},
      {"PrimaryExchange", [](TRequest& R) { R.PrimaryExchange = "X"; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(D.PrimaryExchange.View(), "many"); }},
      {"Multiplier", [](TRequest& R) { R.Multiplier = "5"; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.Multiplier, -1); }},
      {"SecurityType", [](TRequest& R) { R.SecurityType = stStock; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.SecurityType, stAll); }},
      {"Right", [](TRequest& R) { R.Right = rtCall; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.Right, rtNone); }},
      {"Strike", [](TRequest& R) { R.Strike = 4000; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.Strike, -1.0); }},
      {"StrikeNaN", [](TRequest& R) { R.Strike = std::nan(""); },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.Strike, -1.0); }},
      {"DataEndDateTime", [](TRequest& R) { R.End = ""; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.DataEndDateTime, -1); }},
      {"DataDuration", [](TRequest& R) { R.Duration = 3; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.DataDuration, -1); }},
      {"DurationTimeUnits", [](TRequest& R) { R.Units = 2; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.DurationTimeUnits, -1); }},
      {"BarSize", [](TRequest& R) { R.BarSize = bs1Hour; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.BarSize, bsUnknown); }},
      {"DataBasis", [](TRequest& R) { R.Basis = cdMidPoint; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.DataBasis, cdUnknown); }},
      {"ExtendedHours", [](TRequest& R) { R.ExtendedHours = true; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.ExtendedHours, 1); }},
      {"IncludeExpired", [](TRequest& R) { R.IncludeExpired = false; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.IncludeExpired, 1); }},
      {"ContractId", [](TRequest& R) { R.ContractId = 9; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(+D.ContractId, -1); }},
      {"TradingClass", [](TRequest& R) { R.TradingClass = "MES"; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(D.TradingClass.View(), "many"); }},
      {"ChartOptions", [](TRequest& R) { R.Options = {}; },
       [](const TQorHistoricalDataReqParam& D) { EXPECT_EQ(D.ChartOptions.View(), "many=many;"); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TQorHistoricalData Store;
    TRequest Other;
    Other.DataId = 2;
    Case.Change(Other);
    // The two requests have different ids, so each item is found by its own. The destination is
    // registered first and gets index 0, the source index 1; the check on Found below depends on
    // this order.
    const int32_t Destination = ItemWithLines(Store, 2);
    const int32_t Source = ItemWithLines(Store, 3, Other);
    ASSERT_EQ(Source, 1);
    ASSERT_EQ(Store.MergeHistoricalItem(Source, Destination), Destination);
    const auto& D = *Store.HistoricalDataRequestParams(Destination);
    Case.Check(D);
    // The hash is that of the rewritten record.
    EXPECT_EQ(+D.Hash, TQorHistoricalData::ElfHash(&D, 204));
    // Merging appends the source lines after those of the destination and neither sorts nor
    // strips, so dates 1 and 2 appear twice. A caller that wants one line per date has to strip
    // afterwards. The source keeps its lines.
    EXPECT_EQ(Dates(Store, Destination), (std::vector<int32_t>{1, 2, 1, 2, 3}));
    EXPECT_EQ(Dates(Store, Source), (std::vector<int32_t>{1, 2, 3}));
    // The item is found by its new parameters (the source too, when the
    // wildcard happens to be its value).
    const TQorIntegerArray Found = Store.SearchHistoricalDataItems({scHash}, {+D.Hash});
    // An ASSERT, because front on an empty result would be undefined. Two items can match: a
    // source with extended hours on has the same record as the merged destination, whose flag
    // became 1. Results come in index order, so the destination at 0 is still first.
    ASSERT_FALSE(Found.empty());
    EXPECT_EQ(Found.front(), Destination);
  }
}

TEST(HistoricalDataMerge, RefusalsChangeNothing) {
  TQorHistoricalData Store;
  ItemWithLines(Store, 2);
  TRequest Empty;
  Empty.DataId = 2;
  Empty.Symbol = "NQ";
  ASSERT_TRUE(Register(Store, Empty));
  // The second item has a different symbol and no lines. Had the parameters been merged before the
  // refusal, the symbol of item 0 would now read "many"; the last check looks for exactly that.
  EXPECT_EQ(Store.MergeHistoricalItem(0, 0), -1);  // into itself
  EXPECT_EQ(Store.MergeHistoricalItem(1, 0), -1);  // a source without lines
  EXPECT_EQ(Dates(Store, 0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Store.HistoricalDataRequestParams(0)->Symbol.View(), "ES");
}

TEST(HistoricalDataMerge, EqualParametersStayAsTheyAre) {
  TQorHistoricalData Store;
  ItemWithLines(Store, 2);
  ASSERT_EQ(Store.DuplicateHistoricalItem(0), 1);
  // Copies the record itself, since the pointer leads into the store and would show later changes.
  // The comparison runs over all its bytes, so the hash and the tag must stay the same as well.
  // The two copies of two lines make four.
  const TQorHistoricalDataReqParam Before = *Store.HistoricalDataRequestParams(0);
  ASSERT_EQ(Store.MergeHistoricalItem(1, 0), 0);
  EXPECT_EQ(std::memcmp(&Before, Store.HistoricalDataRequestParams(0), sizeof Before), 0);
  EXPECT_EQ(Store.HistoricalItemLineCount(0), 4);
}

// ---- sorting and stripping

TEST(HistoricalDataSort, EveryFieldBothDirectionsStable) {
  struct TCase {
    TQorHistoricalDataLineFields Field;
    void (*Set)(TQorHistoricalDataLineItem&, int32_t);
  };
  // One setter per sortable field, so the same keys go through the comparison of whole numbers and
  // of doubles. Dividing by 4 gives exact fractions, so sorting on values cut to whole numbers
  // would lose differences such as 0.25 against 0.75.
  const TCase Cases[] = {
      {srtDate, [](TQorHistoricalDataLineItem& L, int32_t V) { L.Date = V; }},
      {srtOpen, [](TQorHistoricalDataLineItem& L, int32_t V) { L.Open = V / 4.0; }},
      {srtHigh, [](TQorHistoricalDataLineItem& L, int32_t V) { L.High = V / 4.0; }},
      {srtLow, [](TQorHistoricalDataLineItem& L, int32_t V) { L.Low = V / 4.0; }},
      {srtClose, [](TQorHistoricalDataLineItem& L, int32_t V) { L.Close = V / 4.0; }},
      {srtWAP, [](TQorHistoricalDataLineItem& L, int32_t V) { L.WAP = V / 4.0; }},
      {srtVolume, [](TQorHistoricalDataLineItem& L, int32_t V) { L.Volume = V * 1e9; }},
      {srtTradeCount, [](TQorHistoricalDataLineItem& L, int32_t V) { L.TradeCount = V; }},
  };
  // Keys of lines 0..6; equal keys must keep their order. The extremes of
  // int32 would overflow a plain difference.
  const int32_t Keys[] = {3, 1, INT32_MAX, 1, -2, 3, INT32_MIN + 1};
  // Lists original positions. Going up, the smallest key is at position 6 and the next, -2, at 4;
  // the two 1s follow as 1, 3 and the two 3s as 0, 5. Going down is not the mirror image: equal
  // keys keep their order in both directions, so the pairs are still 0, 5 and 1, 3.
  const std::vector<int32_t> Ascending = {6, 4, 1, 3, 0, 5, 2};
  const std::vector<int32_t> Descending = {2, 0, 5, 1, 3, 4, 6};
  for (const TCase& Case : Cases) {
    for (const bool Reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << "field " << int(Case.Field) << " reverse " << Reverse);
      TQorHistoricalData Store;
      const int32_t Item = ItemWithLines(Store, 7);
      for (int32_t I = 0; I < 7; ++I) {
        auto* L = Store.HistoricalDataLinesItem(Item, I);
        // The mark has to sit in a byte that is no sort field, because the cases overwrite the
        // fields in turn. It also shows that a line moves as a whole, reserved bytes included.
        L->pad2 = static_cast<uint8_t>(I);  // the line's original position
        Case.Set(*L, Keys[I]);
      }
      ASSERT_TRUE(Store.SortHistoricalDataLines(Item, {Case.Field, Reverse}));
      std::vector<int32_t> Order;
      for (int32_t I = 0; I < 7; ++I) Order.push_back(Store.HistoricalDataLinesItem(Item, I)->pad2);
      EXPECT_EQ(Order, Reverse ? Descending : Ascending);
    }
  }
}

TEST(HistoricalDataSort, LongRunsMatchStdStableSort) {
  // Long enough for the merges; keys from a small set, so runs of equal keys
  // cross every merge boundary.
  constexpr int32_t Count = 1001;
  const TQorHistoricalDataLineFields Fields[] = {srtDate,  srtOpen, srtHigh,   srtLow,
                                                 srtClose, srtWAP,  srtVolume, srtTradeCount};
  for (const auto Field : Fields) {
    for (const bool Reverse : {false, true}) {
      TQorHistoricalData Store;
      const int32_t Item = ItemWithLines(Store, Count);
      std::vector<std::pair<int32_t, int32_t>> Expected;  // key, original position
      uint32_t Seed = 12345;
      // A fixed seed gives the same keys on every run, so a failure can be repeated. The product
      // wraps in uint32_t, which is defined for unsigned numbers. The remainder is taken before
      // the cast, so the key lies between -3 and 3.
      for (int32_t I = 0; I < Count; ++I) {
        Seed = Seed * 1103515245u + 12345u;
        const int32_t Key = static_cast<int32_t>((Seed >> 16) % 7) - 3;
        auto* L = Store.HistoricalDataLinesItem(Item, I);
        // The position does not fit one byte, so it is split over two: 1000 is 0x3E8 and becomes
        // 0xE8 and 0x03. The check below puts the two together again.
        L->pad2 = static_cast<uint8_t>(I & 0xFF);
        L->pad3 = static_cast<uint8_t>(I >> 8);
        L->Date = L->TradeCount = Key;
        L->Open = L->High = L->Low = L->Close = L->WAP = L->Volume = Key * 0.5;
        Expected.emplace_back(Key, I);
      }
      // The reverse comparison uses a strict "greater" instead of negating "less". With "not
      // less", equal keys would each come before the other, which breaks the ordering
      // std::stable_sort requires.
      std::stable_sort(Expected.begin(), Expected.end(), [Reverse](const auto& A, const auto& B) {
        return Reverse ? A.first > B.first : A.first < B.first;
      });
      ASSERT_TRUE(Store.SortHistoricalDataLines(Item, {Field, Reverse}));
      for (int32_t I = 0; I < Count; ++I) {
        const auto* L = Store.HistoricalDataLinesItem(Item, I);
        ASSERT_EQ(L->pad2 | (L->pad3 << 8), Expected[static_cast<size_t>(I)].second)
            << "field " << int(Field) << " reverse " << Reverse << " line " << I;
      }
    }
  }
}

TEST(HistoricalDataSort, FewerThanTwoLinesIsNotSorted) {
  TQorHistoricalData Store;
  // A false result here means there was nothing to order, not that the item is invalid; the single
  // line remains.
  ItemWithLines(Store, 1);
  EXPECT_FALSE(Store.SortHistoricalDataLines(0, {srtClose, true}));
}

TEST(HistoricalDataSort, TwoStoresSortAtOnce) {
  auto Run = [](TQorHistoricalData& Store, bool Reverse) {
    // Both stores start in ascending order. For A the even rounds sort down and the odd ones up,
    // and for B the other way round, so the two threads mostly work in opposite directions and
    // each round has real work to do.
    for (int Round = 0; Round < 20; ++Round)
      EXPECT_TRUE(Store.SortHistoricalDataLines(0, {srtDate, (Round % 2 == 0) != Reverse}));
  };
  TQorHistoricalData A;
  TQorHistoricalData B;
  ItemWithLines(A, 2000);
  ItemWithLines(B, 3000);
  // std::ref is needed because std::thread copies its arguments, and the reference parameter of
  // Run must bind to B itself. Each thread touches only its own store; the test is about state
  // that two stores might share during a sort, not about two threads on one store.
  std::thread Other(Run, std::ref(B), true);
  Run(A, false);
  Other.join();
  // Twenty rounds end on the ascending sort for A and descending for B.
  std::vector<int32_t> Expected(2000);
  for (int32_t I = 0; I < 2000; ++I) Expected[I] = I + 1;
  EXPECT_EQ(Dates(A, 0), Expected);
  EXPECT_EQ(+B.HistoricalDataLinesItem(0, 0)->Date, 3000);
  EXPECT_EQ(+B.HistoricalDataLinesItem(0, 2999)->Date, 1);
}

TEST(HistoricalDataStrip, KeepsTheLastOfEachRun) {
  TQorHistoricalData Store;
  const int32_t Item = ItemWithLines(Store, 5);
  // Dates 2, 1, 3, 2, 2 appended in this order; marks 0..4 tell them apart.
  const int32_t Values[] = {2, 1, 3, 2, 2};
  for (int32_t I = 0; I < 5; ++I) {
    Store.HistoricalDataLinesItem(Item, I)->Date = Values[I];
    Store.HistoricalDataLinesItem(Item, I)->TradeCount = I;
  }
  // Stripping sorts by the field first. The stable sort gives the dates 1, 2, 2, 2, 3 with the
  // marks 1, 0, 3, 4, 2; of the three 2s the last is kept, so mark 4 remains.
  ASSERT_TRUE(Store.StripOutDuplicateLines(Item, srtDate));
  EXPECT_EQ(Dates(Store, Item), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(+Store.HistoricalDataLinesItem(Item, 1)->TradeCount, 4);  // the later 2
}

TEST(HistoricalDataStrip, ByADoubleField) {
  TQorHistoricalData Store;
  const int32_t Item = ItemWithLines(Store, 5);
  const double Closes[] = {1.5, 2.5, 1.5, 0.5, 2.5};
  for (int32_t I = 0; I < 5; ++I) Store.HistoricalDataLinesItem(Item, I)->Close = Closes[I];
  // Sorted by close the dates are 4 for 0.5, then 1 and 3 for 1.5, then 2 and 5 for 2.5; the last
  // of each run leaves 4, 3, 5. The lines stay in this order, no longer by date, and so the next
  // call, where all volumes are equal, keeps date 5.
  ASSERT_TRUE(Store.StripOutDuplicateLines(Item, srtClose));
  EXPECT_EQ(Dates(Store, Item), (std::vector<int32_t>{4, 3, 5}));
  EXPECT_TRUE(Store.StripOutDuplicateLines(Item, srtVolume));  // all volumes 10
  EXPECT_EQ(Dates(Store, Item), (std::vector<int32_t>{5}));
}

TEST(HistoricalDataStrip, NaNIsNeverEqual) {
  TQorHistoricalData Store;
  const int32_t Item = ItemWithLines(Store, 3);
  // NaN compares unequal even to itself, so three such lines form three runs of one. The call
  // still succeeds, because having nothing to remove is no failure.
  for (int32_t I = 0; I < 3; ++I) Store.HistoricalDataLinesItem(Item, I)->WAP = std::nan("");
  ASSERT_TRUE(Store.StripOutDuplicateLines(Item, srtWAP));
  EXPECT_EQ(Store.HistoricalItemLineCount(Item), 3);
}

// ---- erase, duplicate, delete, tags, ids

TEST(HistoricalDataErase, RangesOfAFiveLineItem) {
  struct TCase {
    int32_t From;
    int32_t To;
    bool Result;
    std::vector<int32_t> Left;
  };
  // From and To are line indices and both ends are included: 1 to 3 leaves dates 1 and 5. A To of
  // -1 means the last line, and one past the end is cut to it, as 0 to 10 shows. A negative From,
  // a From past the end, a To below From and a To of -2 are refused and remove nothing.
  const TCase Cases[] = {
      {2, -1, true, {1, 2}},      {5, 7, false, {1, 2, 3, 4, 5}},  {-1, 2, false, {1, 2, 3, 4, 5}},
      {1, 3, true, {1, 5}},       {3, 1, false, {1, 2, 3, 4, 5}},  {0, 10, true, {}},
      {4, 4, true, {1, 2, 3, 4}}, {0, -2, false, {1, 2, 3, 4, 5}},
  };
  for (const TCase& Case : Cases) {
    TQorHistoricalData Store;
    ItemWithLines(Store, 5);
    EXPECT_EQ(Store.EraseHistoricalItemLines(0, Case.From, Case.To), Case.Result)
        << Case.From << ".." << Case.To;
    EXPECT_EQ(Dates(Store, 0), Case.Left) << Case.From << ".." << Case.To;
  }
}

TEST(HistoricalDataItems, DuplicateDeleteAndRequestIds) {
  TQorHistoricalData Store;
  TRequest First;
  First.DataId = 11;
  TRequest Second;
  Second.DataId = 22;
  Second.Symbol = "NQ";
  ItemWithLines(Store, 2, First);
  ItemWithLines(Store, 3, Second);
  // The copy goes to the end of the list and takes the request id along, so two items now share id
  // 11. A lookup by id returns the lower index, which is why incoming bars reach the original.
  ASSERT_EQ(Store.DuplicateHistoricalItem(0), 2);
  EXPECT_EQ(Store.GetDataIDOfIndex(2), 11);
  EXPECT_EQ(Store.GetIndexOfDataID(11), 0);  // bars still go to the original
  EXPECT_EQ(Dates(Store, 2), Dates(Store, 0));

  // Deleting moves the later items down by one, so indices held from before are no longer valid.
  // Id 22 goes from index 1 to 0 and the copy from 2 to 1, and the lookup by id has to follow both
  // moves.
  Store.DeleteHistoricalItem(0);
  EXPECT_EQ(Store.HistoricalItemCount(), 2);
  EXPECT_EQ(Store.HistoricalDataRequestParams(0)->Symbol.View(), "NQ");
  EXPECT_EQ(Store.GetDataIDOfIndex(0), 22);
  EXPECT_EQ(Store.GetIndexOfDataID(22), 0);
  EXPECT_EQ(Store.GetIndexOfDataID(11), 1);  // now the copy
  Store.DeleteHistoricalItem(1);
  EXPECT_EQ(Store.GetIndexOfDataID(11), -1);

  // The new id takes the place of the old one: 33 finds the item and 22 finds nothing. Clear has
  // to drop the ids with the items, or the lookup would return an index into an empty list.
  EXPECT_TRUE(Store.SetDataIDOfHistoricalItem(0, 33));
  EXPECT_EQ(Store.GetIndexOfDataID(33), 0);
  EXPECT_EQ(Store.GetIndexOfDataID(22), -1);
  Store.Clear();
  EXPECT_EQ(Store.HistoricalItemCount(), 0);
  EXPECT_EQ(Store.GetIndexOfDataID(33), -1);
}

TEST(HistoricalDataItems, Tags) {
  TQorHistoricalData Store;
  ItemWithLines(Store, 1);
  EXPECT_EQ(Store.GetItemTag(0), 0);
  Store.SetItemTag(0, 77);
  EXPECT_EQ(Store.GetItemTag(0), 77);
  EXPECT_EQ(+Store.HistoricalDataRequestParams(0)->Tag, 77);
  // The tag is outside the hash: the item is still found by its parameters.
  TRequest Again;
  // Another id with otherwise equal parameters. If the tag of 77 took part in the comparison, this
  // would make a second item.
  Again.DataId = 5;
  ASSERT_TRUE(Register(Store, Again));
  EXPECT_EQ(Store.HistoricalItemCount(), 1);
}

// ---- registration

TEST(HistoricalDataRegister, RepeatedRequestLinksToTheSameItem) {
  TQorHistoricalData Store;
  TRequest R;
  R.DataId = 1;
  ItemWithLines(Store, 2, R);
  R.DataId = 2;
  ASSERT_TRUE(Register(Store, R));
  EXPECT_EQ(Store.HistoricalItemCount(), 1);
  // The first id stays the main id of the item and later ones are added behind it, so an item can
  // be fed by several requests.
  EXPECT_EQ(Store.GetDataIDOfIndex(0), 1);
  EXPECT_EQ(Store.GetDataIDsOfIndex(0), (TQorIntegerArray{1, 2}));
  // The repeated request's bars top the item up.
  const int32_t Item = Store.GetIndexOfDataID(2);
  ASSERT_EQ(Item, 0);
  EXPECT_EQ(Store.StoredAppendHistoricalData(Item, Bar("2"), false), -1);
  EXPECT_EQ(Store.StoredAppendHistoricalData(Item, Bar("3"), false), 2);
}

TEST(HistoricalDataRegister, AnyStoredFieldMakesANewItem) {
  TQorHistoricalData Store;
  TRequest R;
  ASSERT_TRUE(Register(Store, R));
  // R keeps its changes, so the third request has both the new bar size and the new duration. It
  // differs from each of the first two by at least one field and makes an item of its own.
  R.DataId = 2;
  R.BarSize = bs1Hour;
  ASSERT_TRUE(Register(Store, R));
  R.DataId = 3;
  R.Duration = 3;
  ASSERT_TRUE(Register(Store, R));
  EXPECT_EQ(Store.HistoricalItemCount(), 3);
  EXPECT_EQ(Store.GetIndexOfDataID(3), 2);
  // Neither the keep-updated flag nor the date format is part of it.
  EXPECT_TRUE(Store.StoredGetHistoricalData(
      4, R.Symbol, R.Local, R.Exchange, R.Expiry, R.Currency, R.PrimaryExchange, R.Multiplier,
      R.SecurityType, R.Right, R.Strike, R.End, R.Duration, R.Units, R.BarSize, R.Basis,
      R.ExtendedHours, R.IncludeExpired, true, 1, R.ContractId, R.TradingClass, R.Options));
  EXPECT_EQ(Store.GetIndexOfDataID(4), 2);
}

TEST(HistoricalDataRegister, AReusedRequestIdMovesToItsNewRequest) {
  TQorHistoricalData Store;
  TRequest R;
  R.DataId = 7;
  ASSERT_TRUE(Register(Store, R));
  // Only the symbol changes and the id stays 7. The id must leave item 0, otherwise the bars of
  // the new request would go into the old one; item 0 then has no request, which GetDataIDOfIndex
  // reports as 0.
  R.Symbol = "NQ";
  ASSERT_TRUE(Register(Store, R));
  EXPECT_EQ(Store.GetIndexOfDataID(7), 1);
  EXPECT_EQ(Store.GetDataIDOfIndex(0), 0);
}

TEST(HistoricalDataRegister, EndTimeIsAnInstantInItsZone) {
  if (!ZonesKnown()) GTEST_SKIP() << "no zone database on this machine";
  struct TCase {
    const char* End;
    int32_t Seconds;  // -1: refused
  };
  // Rows with 1797350400 are different spellings of one instant: 11:00 at UTC-5 and 17:00 at UTC+1
  // are both 16:00 UTC. The July row shows that the offset follows the date and not only the zone.
  // Refused are unknown zones, a zone that is really a path, the dash form combined with a zone,
  // month 13, a date without a time, and a year whose seconds do not fit int32_t.
  const TCase Cases[] = {
      {"", 0},
      {"20261215 16:00:00", 1797350400},  // no zone: taken as UTC
      {"20261215 16:00:00 UTC", 1797350400},
      {"20261215-16:00:00", 1797350400},
      {"20261215 16:00:00 GMT", 1797350400},
      {"20261215 11:00:00 US/Eastern", 1797350400},  // winter: UTC-5
      {"20260715 12:00:00 US/Eastern", 1784131200},  // summer: UTC-4
      {"20261215 17:00:00 Europe/Berlin", 1797350400},
      {"20261215 16:00:00 Mars/Olympus", -1},
      {"20261215 16:00:00 ../../etc/passwd", -1},
      {"20261215-16:00:00 UTC", -1},
      {"2026-12-15 16:00:00", -1},
      {"20261315 16:00:00", -1},
      {"20261215", -1},
      {"29991215 16:00:00", -1},  // past int32 seconds
  };
  for (const TCase& Case : Cases) {
    // Starts from a value no row expects, so a call that returns true without setting the result
    // fails the comparison below. After a refusal the value is not looked at.
    int32_t Seconds = 12345;
    EXPECT_EQ(TQorHistoricalData::TryEndDateTimeToUtcSeconds(Case.End, Seconds), Case.Seconds >= 0)
        << Case.End;
    if (Case.Seconds >= 0) {
      EXPECT_EQ(Seconds, Case.Seconds) << Case.End;
    }
  }
}

TEST(HistoricalDataRegister, SameWallClockInTwoZonesIsTwoRequests) {
  if (!ZonesKnown()) GTEST_SKIP() << "no zone database on this machine";
  TQorHistoricalData Store;
  TRequest R;
  // The hash holds the instant, not the text. In winter 16:00 US/Eastern is 21:00 UTC, so the UTC
  // request with the same clock time is a different item, while the one for 21:00 UTC joins the
  // first.
  R.End = "20261215 16:00:00 US/Eastern";
  ASSERT_TRUE(Register(Store, R));
  R.DataId = 2;
  R.End = "20261215 16:00:00 UTC";
  ASSERT_TRUE(Register(Store, R));
  EXPECT_EQ(Store.HistoricalItemCount(), 2);
  R.DataId = 3;
  R.End = "20261215 21:00:00 UTC";  // the same instant as the first
  ASSERT_TRUE(Register(Store, R));
  EXPECT_EQ(Store.GetIndexOfDataID(3), 0);
}

TEST(HistoricalDataRegister, UnreadableEndIsRefusedWithAReason) {
  TQorHistoricalData Store;
  TRequest R;
  R.End = "yesterday";
  EXPECT_FALSE(Register(Store, R));
  // The refusal comes before anything is stored: no item is made and the id is not linked, so
  // later bars for it find no item. The reason quotes the text that could not be read.
  EXPECT_EQ(Store.HistoricalItemCount(), 0);
  EXPECT_EQ(Store.GetIndexOfDataID(R.DataId), -1);
  EXPECT_NE(Store.LastError().find("yesterday"), std::string::npos);
}

TEST(HistoricalDataRegister, TextsAreCutToTheirFields) {
  TQorHistoricalData Store;
  TRequest R;
  R.Symbol = "ABCDEFGHIJKLMNOPQRS";
  R.TradingClass = std::string(30, 'T');
  // Each pair becomes "k1=0123456789;", which is 14 characters. Three of them take 42 of the 47
  // the field holds, so five of the fourth are left, "k4=01". The cut may fall inside a pair.
  R.Options = {
      {"k1", "0123456789"}, {"k2", "0123456789"}, {"k3", "0123456789"}, {"k4", "0123456789"}};
  R.Multiplier = "x";
  ASSERT_TRUE(Register(Store, R));
  const auto* P = Store.HistoricalDataRequestParams(0);
  // The text fields have a length byte in front, so the 16-byte symbol holds 15 characters and the
  // 24-byte trading class 23. Longer texts are cut without an error, and a multiplier that is no
  // number is stored as 0.
  EXPECT_EQ(P->Symbol.View(), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(P->TradingClass.View(), std::string(23, 'T'));
  EXPECT_EQ(P->ChartOptions.View(), "k1=0123456789;k2=0123456789;k3=0123456789;k4=01");
  EXPECT_EQ(+P->Multiplier, 0);
  R.DataId = 2;
  R.Symbol = "ABCDEFGHIJKLMNOxyz";  // differs only past the field
  // The hash is taken from the record after the cut. Both symbols shorten to the same 15 letters,
  // so the requests count as one, although their full texts differ.
  ASSERT_TRUE(Register(Store, R));
  EXPECT_EQ(Store.HistoricalItemCount(), 1);
}

// ---- search

TEST(HistoricalDataSearch, CriteriaWidenTheResult) {
  TQorHistoricalData Store;
  // Each call appends one item, so the index is the id minus one, and the expected lists below use
  // these indices. The lambda returns nothing, as ASSERT_TRUE requires.
  auto Add = [&](int32_t Id, const char* Symbol, TQorChartBarSize BarSize, double Strike) {
    TRequest R;
    R.DataId = Id;
    R.Symbol = Symbol;
    R.BarSize = BarSize;
    R.Strike = Strike;
    ASSERT_TRUE(Register(Store, R));
  };
  Add(1, "ES", bs1Hour, 0);            // 0
  Add(2, "NQ", bs5min, 0);             // 1
  Add(3, "ES", bs5min, 0);             // 2
  Add(4, "CL", bs1Day, 72.5);          // 3
  Add(5, "NQ", bs1Day, std::nan(""));  // 4
  Store.SetItemTag(3, -4);
  const uint32_t Hash1 = Store.HistoricalDataRequestParams(1)->Hash;

  using C = TQorHistoricalDataSearchCriteriaArray;
  using V = TQorHistoricalDataSearchValueArray;
  struct TCase {
    const char* Name;
    C Criteria;
    V Values;
    TQorIntegerArray Expected;
  };
  // Each value belongs to the criterion at the same position, and an item is found when at least
  // one pair matches. "ES" gives 0 and 2, the 5-minute bars give 1 and 2, and together they give
  // 0, 1, 2: ascending and without repeats. A value of the wrong kind, such as the text "50" for
  // the multiplier, matches nothing; a missing value does the same.
  const TCase Cases[] = {
      {"symbol or bar size", {scSymbol, scBarSize}, {"ES", bs5min}, {0, 1, 2}},
      {"symbol", {scSymbol}, {std::string("NQ")}, {1, 4}},
      {"case-sensitive", {scSymbol}, {"es"}, {}},
      {"a char", {scExchange}, {'X'}, {}},
      {"bar size as ordinal", {scBarSize}, {int32_t{11}}, {3, 4}},
      {"strike", {scStrike}, {72.5}, {3}},
      {"strike as integer", {scStrike}, {0}, {0, 1, 2}},
      {"strike NaN never matches", {scStrike}, {std::nan("")}, {}},
      {"hash", {scHash}, {Hash1}, {1}},
      {"negative hash", {scHash}, {-1}, {}},
      {"tag", {scTag}, {-4}, {3}},
      {"boolean", {scIncludeExpired}, {true}, {0, 1, 2, 3, 4}},
      {"boolean as 0", {scExtendedHours}, {0}, {0, 1, 2, 3, 4}},
      {"multiplier", {scMultiplier}, {50}, {0, 1, 2, 3, 4}},
      {"text for an integer", {scMultiplier}, {"50"}, {}},
      {"integer for a text", {scSymbol}, {1}, {}},
      {"end seconds", {scDataEndDateTime}, {1797350400}, {0, 1, 2, 3, 4}},
      {"none", {scNone}, {"ES"}, {}},
      {"no value", {scSymbol}, {}, {}},
      {"repeated", {scSymbol, scSymbol}, {"CL", "CL"}, {3}},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(Store.SearchHistoricalDataItems(Case.Criteria, Case.Values), Case.Expected)
        << Case.Name;
}

// ---- files

TEST(HistoricalDataFile, SavedItemLoadsBackOverTheSameItem) {
  TTempDir Dir;
  TQorHistoricalData Store;
  TRequest R;
  R.DataId = 9;
  ItemWithLines(Store, 3, R);
  Store.SetItemTag(0, 5);
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Name(Dir / "a.data")));
  // Empties the item first, so the three dates seen after the load can only come from the file.
  // The parameters are unchanged, so the load replaces item 0 instead of adding a second one.
  ASSERT_TRUE(Store.EraseHistoricalItemLines(0, 0, -1));
  EXPECT_EQ(Store.LoadHistoricalItem(Name(Dir / "a.data")), 0);
  EXPECT_EQ(Store.HistoricalItemCount(), 1);
  EXPECT_EQ(Dates(Store, 0), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Store.GetItemTag(0), 5);
  // Loading replaces the link to id 9 as well. An id of 0 stands for "no request", which is why
  // looking up 0 finds nothing even though the item reports it.
  EXPECT_EQ(Store.GetDataIDOfIndex(0), 0);
  EXPECT_EQ(Store.GetIndexOfDataID(9), -1);
  EXPECT_EQ(Store.GetIndexOfDataID(0), -1);  // a loaded item is fed by no request

  TQorHistoricalData Empty;
  EXPECT_EQ(Empty.LoadHistoricalItem(Name(Dir / "a.data")), 0);
  EXPECT_EQ(Dates(Empty, 0), (std::vector<int32_t>{1, 2, 3}));
  // Gives the loaded item an id, after which a request can find it and add its bars to it. Without
  // this step no incoming data would reach the item.
  EXPECT_TRUE(Empty.SetDataIDOfHistoricalItem(0, 4));
  EXPECT_EQ(Empty.GetIndexOfDataID(4), 0);
}

TEST(HistoricalDataFile, SaveReplacesTheOldFileWhole) {
  TTempDir Dir;
  TQorHistoricalData Store;
  ItemWithLines(Store, 10);
  const fs::path Path = Dir / "b.data";
  // The old content is shorter than the new file and not a valid item. The size of 816 is the 216
  // bytes before the lines plus ten lines of 60, with nothing of the old file kept.
  WriteFile(Path, TBytes(300, 0xAB));
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Name(Path)));
  EXPECT_EQ(fs::file_size(Path), 216u + 600u);
  EXPECT_EQ(Dir.FileCount(), 1u);
}

TEST(HistoricalDataFile, ASaveIntoAMissingFolderFailsWithAReason) {
  TTempDir Dir;
  TQorHistoricalData Store;
  ItemWithLines(Store, 10);
  const std::string Target = Name(Dir / "missing" / "d.data");
  EXPECT_FALSE(Store.SaveHistoricalItem(0, Target));
  // The system's reason follows the name.
  const std::string Start = "cannot create a file beside " + Target + ": ";
  // Searching from position 0 makes rfind a test for the start of the text. The reason after it
  // comes from the system and differs between platforms, so the next check asks only that more
  // than five characters follow.
  EXPECT_EQ(Store.LastError().rfind(Start, 0), 0u) << Store.LastError();
  EXPECT_GT(Store.LastError().size(), Start.size() + 5) << Store.LastError();
  EXPECT_EQ(Dir.FileCount(), 0u);
}

#ifndef _WIN32
TEST(HistoricalDataFile, AFailedSaveKeepsTheOldFile) {
  TTempDir Dir;
  TQorHistoricalData Store;
  ItemWithLines(Store, 10);
  const fs::path Path = Dir / "c.data";
  const TBytes Old(300, 0xAB);
  WriteFile(Path, Old);
  // Files may not grow past 500 bytes: the 816-byte item cannot be written.
  struct rlimit Saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Saved), 0);
  // The default action of this signal would end the test program when the write passes the limit.
  // Ignored, the write fails with an error that the store can report.
  const auto OldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit Small = Saved;
  // Lowers only the soft limit. The hard limit stays as it was, so the process may raise the soft
  // one again afterwards.
  Small.rlim_cur = 500;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
  // The limit applies to the whole process, so the result is kept and both settings are restored
  // before the first check. A failing check writes its report, which may itself go to a file.
  const bool Saved1 = Store.SaveHistoricalItem(0, Path);
  ::setrlimit(RLIMIT_FSIZE, &Saved);
  ::signal(SIGXFSZ, OldHandler);
  EXPECT_FALSE(Saved1);
  EXPECT_FALSE(Store.LastError().empty());
  EXPECT_EQ(ReadFile(Path), Old);
  EXPECT_EQ(Dir.FileCount(), 1u);  // the temporary file is gone
}
#endif

// A legacy file: the same header and record, then 92-byte lines with WAP and
// volume as short texts.
TBytes LegacyFile(int32_t Lines, size_t Stray) {
  // Starts from the golden bytes and cuts off the lines. The header is not part of the hash, so
  // setting its bit leaves the record valid without a new hash.
  TBytes File = GoldenFile();
  File.resize(216);
  File[1] = 0x01;  // header bit 8
  for (int32_t I = 0; I < Lines; ++I) {
    // Line layout: the date at 0, the open at 4, the close at 28, the trade count at 36 and the
    // gap flag at 40. The texts follow as a length byte and up to 23 characters each, WAP at 44
    // and the volume at 68, which makes 92 bytes. High and low stay zero.
    uint8_t Line[92] = {};
    const int32_t Date = 100 + I;
    const double Open = 1.5 + I;
    const double Close = 2.5 + I;
    const int32_t TradeCount = 40 + I;
    std::memcpy(Line, &Date, 4);
    std::memcpy(Line + 4, &Open, 8);
    std::memcpy(Line + 28, &Close, 8);
    std::memcpy(Line + 36, &TradeCount, 4);
    Line[40] = I % 2;
    Line[41] = 0xEE;  // reserved bytes of old writers are not kept
    const std::string WAP = std::to_string(I) + ".25";
    const std::string Volume = I == 2 ? "1.5E6" : "1234.5";
    Line[44] = static_cast<uint8_t>(WAP.size());
    std::memcpy(Line + 45, WAP.data(), WAP.size());
    Line[68] = static_cast<uint8_t>(Volume.size());
    std::memcpy(Line + 69, Volume.data(), Volume.size());
    File.insert(File.end(), Line, Line + 92);
  }
  // Fewer than 92 such bytes make an incomplete line at the end, which the loader has to drop
  // rather than read.
  File.insert(File.end(), Stray, 0x5A);
  return File;
}

TEST(HistoricalDataFile, LegacyLinesAreConverted) {
  TTempDir Dir;
  // Three lines and ten stray bytes. The third line has the volume "1.5E6", so the conversion must
  // also read an exponent and give 1.5e6.
  WriteFile(Dir / "old.data", LegacyFile(3, 10));
  TQorHistoricalData Store;
  ASSERT_EQ(Store.LoadHistoricalItem(Name(Dir / "old.data")), 0) << Store.LastError();
  ASSERT_EQ(Store.HistoricalItemLineCount(0), 3);
  for (int32_t I = 0; I < 3; ++I) {
    const auto* L = Store.HistoricalDataLinesItem(0, I);
    EXPECT_EQ(+L->Date, 100 + I);
    EXPECT_EQ(+L->Open, 1.5 + I);
    EXPECT_EQ(+L->Close, 2.5 + I);
    EXPECT_EQ(+L->TradeCount, 40 + I);
    EXPECT_EQ(+L->HasGaps, I % 2);
    EXPECT_EQ(+L->pad2, 0);
    EXPECT_EQ(+L->WAP, I + 0.25);
    EXPECT_EQ(+L->Volume, I == 2 ? 1.5e6 : 1234.5);
  }
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Name(Dir / "new.data")));
  const TBytes Saved = ReadFile(Dir / "new.data");
  // Saving writes the present layout whatever the file was loaded from: three lines of 60 bytes
  // instead of 92. The header must lose its legacy bit, otherwise the next load would read the new
  // lines with the old length.
  ASSERT_EQ(Saved.size(), 216u + 180u);
  EXPECT_EQ(Saved[1], 0);  // bit 8 clear
  EXPECT_EQ(Saved[0], 1);
}

TEST(HistoricalDataFile, HostileFilesAreRefused) {
  struct TCase {
    const char* Name;
    TBytes Bytes;
  };
  // Takes the file by value, so the shared golden bytes stay untouched. Edits inside the record
  // ask for a new hash where a field check is meant to refuse the file; the "hash mismatch" row
  // leaves the old hash on purpose.
  auto Edited = [](TBytes File, size_t Offset, uint8_t Value, bool RehashIt) {
    File[Offset] = Value;
    if (RehashIt) Rehash(File);
    return File;
  };
  TBytes Truncated = GoldenFile();
  Truncated.resize(215);
  TBytes NoHash = GoldenFile();
  std::memset(NoHash.data() + 208, 0, 4);
  TBytes LegacyHugeText = LegacyFile(2, 0);
  // Damages the second line only, at its WAP length. The first line is valid, so a loader that
  // stored lines while still checking would leave a partly loaded item.
  LegacyHugeText[216 + 92 + 44] = 200;
  TBytes LegacyNotNumber = LegacyFile(2, 0);
  // The first character of the volume, which turns "1234.5" into ",234.5". The next case has the
  // comma inside the number, where a reader that stops at the first odd character would return
  // 1234.
  LegacyNotNumber[216 + 69] = ',';
  TBytes LegacyComma = LegacyFile(1, 0);
  LegacyComma[216 + 68] = 6;
  std::memcpy(LegacyComma.data() + 216 + 69, "1234,5", 6);
  const TCase Cases[] = {
      {"empty", {}},
      {"header only", TBytes{1, 0, 0, 0}},
      {"100 bytes", TBytes(GoldenFile().begin(), GoldenFile().begin() + 100)},
      {"truncated record", Truncated},
      {"type 2", Edited(GoldenFile(), 0, 2, false)},
      {"type 0", Edited(GoldenFile(), 0, 0, false)},
      {"unknown header bits", Edited(GoldenFile(), 3, 0x80, false)},
      {"hash 0", NoHash},
      {"hash mismatch", Edited(GoldenFile(), 4 + 1, 'X', false)},
      {"symbol length past its field", Edited(GoldenFile(), 4 + 0, 200, true)},
      {"options length past its field", Edited(GoldenFile(), 4 + 156, 48, true)},
      {"bar size out of range", Edited(GoldenFile(), 4 + 122, 17, true)},
      {"security type out of range", Edited(GoldenFile(), 4 + 100, 200, true)},
      {"boolean not 0 or 1", Edited(GoldenFile(), 4 + 124, 2, true)},
      {"gap flag not 0 or 1", Edited(GoldenFile(), 216 + 60 + 40, 9, false)},
      {"legacy text length past its field", LegacyHugeText},
      {"legacy number not a number", LegacyNotNumber},
      {"legacy decimal comma", LegacyComma},
  };
  for (const TCase& Case : Cases) {
    TQorHistoricalData Store;
    // These are the parameters of the golden file, so a load that succeeded would replace this
    // item. The count of one and the two lines checked below show that a refused file leaves it
    // alone.
    ItemWithLines(Store, 2);  // a reload of the same parameters may not replace it
    EXPECT_EQ(Store.LoadHistoricalItemFromBytes(Case.Bytes), -1) << Case.Name;
    EXPECT_FALSE(Store.LastError().empty()) << Case.Name;
    EXPECT_EQ(Store.HistoricalItemCount(), 1) << Case.Name;
    EXPECT_EQ(Store.HistoricalItemLineCount(0), 2) << Case.Name;
  }
}

TEST(HistoricalDataFile, MissingAndNonRegularFilesGiveMinusOne) {
  TTempDir Dir;
  TQorHistoricalData Store;
  EXPECT_EQ(Store.LoadHistoricalItem(Name(Dir / "nothing.data")), -1);
  EXPECT_NE(Store.LastError().find("nothing.data"), std::string::npos);
  // An empty name appended to the folder gives the folder itself. Opening a directory can succeed
  // on some systems, so the store has to refuse it and not treat it as an empty file.
  EXPECT_EQ(Store.LoadHistoricalItem(Name(Dir / "")), -1);  // the folder itself
  WriteFile(Dir / "short.data", TBytes(100, 1));
  EXPECT_EQ(Store.LoadHistoricalItem(Name(Dir / "short.data")), -1);
  EXPECT_EQ(Store.HistoricalItemCount(), 0);
}

TEST(HistoricalDataFile, PartialTrailingLineIsDropped) {
  TBytes File = GoldenFile();
  // One byte short of a whole line: the file has 336 + 59 = 395 bytes. The two complete lines load
  // and the rest is neither an error nor a third line.
  File.insert(File.end(), 59, 0);
  TQorHistoricalData Store;
  ASSERT_EQ(Store.LoadHistoricalItemFromBytes(File), 0);
  EXPECT_EQ(Store.HistoricalItemLineCount(0), 2);
}

// ---- a save while the file is read

// A reader that opened the old file keeps reading the old bytes; the next
// open finds the new ones. On Windows the store's readers share the file
// for deletion, which lets the save replace it.
TEST(HistoricalDataFile, ASaveReplacesAFileThatIsBeingRead) {
  TTempDir Dir;
  TQorHistoricalData Store;
  ItemWithLines(Store, 3);
  const std::string Path = Name(Dir / "read.data");
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Path)) << Store.LastError();
  const TBytes Old = ReadFile(Path);
  platform::TReadableFile Reader;
  std::string Reason;
  ASSERT_TRUE(Reader.Open(Path, Reason)) << Reason;
  // The reader has the file open now, before the second save. Its size is that of the old file,
  // 216 + 3 * 60 = 396 bytes.
  EXPECT_EQ(Reader.Size(), Old.size());

  ASSERT_EQ(Store.StoredAppendHistoricalData(0, Bar("4"), false), 3);
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Path)) << Store.LastError();
  // Room for one line more than the old file has. If the reader saw the new file of 456 bytes, the
  // extra line would be read and the comparison would fail; a buffer of the old size could hide
  // it.
  TBytes Read(Old.size() + 60);
  size_t Got = 0;
  ASSERT_TRUE(Reader.ReadUpTo(Read.data(), Read.size(), Got, Reason)) << Reason;
  Read.resize(Got);
  EXPECT_EQ(Read, Old);
  Reader.Close();

  TQorHistoricalData Loaded;
  ASSERT_EQ(Loaded.LoadHistoricalItem(Path), 0) << Loaded.LastError();
  EXPECT_EQ(Dates(Loaded, 0), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Dir.FileCount(), 1u);
}

#ifndef _WIN32
// ---- files that are no items, sizes, the size limit

// Loads Path on a thread of its own and waits for it with a generous bound:
// an open that waits for a FIFO's writer must not hang the test, so after
// the bound the FIFO's writing end is opened to let it return.
int32_t LoadWithinBound(TQorHistoricalData& Store, const fs::path& Path, const fs::path& Fifo,
                        bool& Returned) {
  // The result travels from the loader thread through the promise, because the caller needs a wait
  // with a time limit, which joining a thread does not offer.
  std::promise<int32_t> Result;
  std::future<int32_t> Future = Result.get_future();
  std::thread Loader([&] { Result.set_value(Store.LoadHistoricalItem(Path)); });
  // Records whether the load came back on its own. The loop below can still make it return later,
  // but that no longer counts, and the calling test reports it as waiting.
  Returned = Future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  while (Future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    // Opening for writing without blocking fails while nobody has the FIFO open for reading, so
    // this thread cannot hang itself. Repeated every 100 ms until the loader has returned; closing
    // at once gives the loader an end of file.
    const int Writer = ::open(Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (Writer >= 0) ::close(Writer);
  }
  // Must come after the loop: a join on a blocked loader would not return, and leaving the
  // function with the thread unjoined would end the program.
  Loader.join();
  return Future.get();
}

TEST(HistoricalDataFile, NonRegularFilesAreRefusedWithoutWaiting) {
  TTempDir Dir;
  const fs::path Fifo = Dir / "fifo.data";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  // The link leads to the FIFO, so the check has to be made on what is opened and not on the name.
  // The folder and the device cover two further kinds that are no regular files.
  fs::create_symlink(Fifo, Dir / "link.data");
  fs::create_directory(Dir / "folder.data");
  for (const fs::path& Path :
       {Fifo, Dir / "link.data", Dir / "folder.data", fs::path("/dev/null")}) {
    TQorHistoricalData Store;
    bool Returned = false;
    EXPECT_EQ(LoadWithinBound(Store, Path, Fifo, Returned), -1) << Path;
    EXPECT_TRUE(Returned) << Path << " was waited on";
    EXPECT_NE(Store.LastError().find("not a regular file"), std::string::npos)
        << Path << ": " << Store.LastError();
    EXPECT_EQ(Store.HistoricalItemCount(), 0) << Path;
  }
}

TBytes WithByte(TBytes File, size_t Offset, uint8_t Value) {
  File[Offset] = Value;
  return File;
}

// A file of Size bytes that starts with Head, the rest a hole: no disk room
// and nothing to read unless the loader reads it.
bool WriteSparseFile(const fs::path& Path, const TBytes& Head, uint64_t Size) {
  WriteFile(Path, Head);
  // Growing a file with truncate fills it with zeros that need no disk blocks on file systems with
  // sparse files. False means the file system cannot hold that size, which the caller reports.
  return ::truncate(Path.c_str(), static_cast<off_t>(Size)) == 0;
}

TEST(HistoricalDataFile, SizeLimitAndLineCountAreCheckedBeforeTheLines) {
  constexpr uint64_t Limit = TQorHistoricalData::DefaultMaxItemFileSize;
  constexpr uint64_t NoLimit = std::numeric_limits<uint64_t>::max();
  // 2^31 lines, one more than an int32_t count can express. At 60 bytes each that is more than 128
  // GB, so the refusal has to come from the file size alone.
  constexpr uint64_t TooManyLines = uint64_t{std::numeric_limits<int32_t>::max()} + 1;
  const TBytes Head(GoldenFile().begin(), GoldenFile().begin() + 216);
  const TBytes LegacyHead = LegacyFile(0, 0);
  struct TCase {
    const char* Name;
    TBytes Head;
    uint64_t Size;
    uint64_t MaxSize;
    int32_t Lines;       // -1: refused
    const char* Reason;  // a part of the refusal
  };
  // The limit is inclusive: 336 bytes pass at 336 and fail at 335. For "a line past the default
  // limit" the formula takes the largest size up to the limit that is 216 plus whole lines and
  // adds one line; a limit of 1000 would give 996 + 60 = 1056. The last two rows have no limit and
  // a 5 GB size, so their reasons show that the header and hash are checked before the lines.
  const TCase Cases[] = {
      {"at the limit", GoldenFile(), 336, 336, 2, ""},
      {"a byte over the limit", GoldenFile(), 336, 335, -1, "larger than the limit of 335 bytes"},
      {"a partial line over the limit", GoldenFile(), 337, 336, -1, "limit of 336"},
      {"a partial line after the whole ones", GoldenFile(), 336 + 59, Limit, 2, ""},
      {"a line past the default limit", Head, Limit - (Limit - 216) % 60 + 60, Limit, -1,
       "larger than the limit"},
      {"5 GB", Head, uint64_t{5} << 30, Limit, -1, "larger than the limit"},
      {"a line more than an item holds", Head, 216 + 60 * TooManyLines, NoLimit, -1,
       "more lines than"},
      {"legacy lines more than an item holds", LegacyHead, 216 + 92 * TooManyLines, NoLimit, -1,
       "more lines than"},
      {"a damaged record", WithByte(Head, 4 + 1, 'X'), uint64_t{5} << 30, NoLimit, -1,
       "hash does not match"},
      {"a type that is no item", WithByte(Head, 0, 2), uint64_t{5} << 30, NoLimit, -1,
       "not an item of bar lines"},
  };
  TTempDir Dir;
  for (const TCase& Case : Cases) {
    const fs::path Path = Dir / "sized.data";
    // Not fatal: the remaining cases still run on a file system that refuses one of the sizes. The
    // same name is used for each case, and WriteFile truncates it first.
    if (!WriteSparseFile(Path, Case.Head, Case.Size)) {
      ADD_FAILURE() << Case.Name << ": this file system holds no file of " << Case.Size << " bytes";
      continue;
    }
    TQorHistoricalData Store;
    Store.SetMaxItemFileSize(Case.MaxSize);
    EXPECT_EQ(Store.MaxItemFileSize(), Case.MaxSize);
    const int32_t Index = Store.LoadHistoricalItem(Path);
    if (Case.Lines >= 0) {
      ASSERT_EQ(Index, 0) << Case.Name << ": " << Store.LastError();
      EXPECT_EQ(Store.HistoricalItemLineCount(0), Case.Lines) << Case.Name;
    } else {
      EXPECT_EQ(Index, -1) << Case.Name;
      EXPECT_NE(Store.LastError().find(Case.Reason), std::string::npos)
          << Case.Name << ": " << Store.LastError();
      EXPECT_EQ(Store.HistoricalItemCount(), 0) << Case.Name;
    }
    // The same bytes in memory, where they are small enough to be.
    if (Case.Size <= 4096) {
      TBytes Bytes = Case.Head;
      // Fills up with zeros, as the hole in the file reads. The load from memory must then give
      // the same answer as the load from the file, the size limit included.
      Bytes.resize(Case.Size);
      TQorHistoricalData InMemory;
      InMemory.SetMaxItemFileSize(Case.MaxSize);
      EXPECT_EQ(InMemory.LoadHistoricalItemFromBytes(Bytes), Index) << Case.Name;
      EXPECT_EQ(InMemory.LastError().empty(), Index >= 0) << Case.Name;
    }
  }
  EXPECT_EQ(TQorHistoricalData().MaxItemFileSize(), Limit);
}

#endif

// ---- temporary files of saves

// Sets a file's modification time Seconds into the past (a symbolic link's
// own time, not its target's).
void Age(const fs::path& Path, int Seconds) {
#ifdef _WIN32
  // Through a handle that may write attributes only: that takes no share of
  // the file, so a writer's file held without sharing ages too, and so do
  // folders (backup semantics).
  const HANDLE File = ::CreateFileW(Path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE) << Path;
  FILETIME Now;
  ::GetSystemTimeAsFileTime(&Now);
  // A FILETIME has its 64 bits in two halves. Joining them lets the subtraction borrow from the
  // upper half; 120 seconds are 1,200,000,000 ticks.
  ULARGE_INTEGER Ticks{{Now.dwLowDateTime, Now.dwHighDateTime}};
  Ticks.QuadPart -= uint64_t(Seconds) * 10'000'000;  // 100 ns ticks
  const FILETIME Then{Ticks.LowPart, Ticks.HighPart};
  const bool Set = ::SetFileTime(File, nullptr, &Then, &Then);
  ::CloseHandle(File);
  ASSERT_TRUE(Set) << Path;
#else
  struct timespec Times[2];
  ::clock_gettime(CLOCK_REALTIME, &Times[0]);
  Times[0].tv_sec -= Seconds;
  // utimensat takes the access time first and the modification time second; both are set to the
  // same moment.
  Times[1] = Times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW), 0) << Path;
#endif
}

// Holds a file as a save holds its temporary file until it replaced the
// target: POSIX: an exclusive flock lock; Windows: open without sharing.
class THeldFile {
 public:
  explicit THeldFile(const fs::path& Path) {
#ifdef _WIN32
    FHandle = ::CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    FHeld = FHandle != INVALID_HANDLE_VALUE;
#else
    FFd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
    // An flock lock belongs to the open file, not to the process, so the store, which opens the
    // file again in this same process, still finds it locked. With LOCK_NB a lock held elsewhere
    // shows at once as FHeld being false instead of waiting.
    FHeld = FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
#endif
  }
  ~THeldFile() { Release(); }
  // A copy would own the same handle, and the second of the two would close it again, possibly
  // after the system had given the number to another file.
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  bool Held() const { return FHeld; }
  void Release() {
#ifdef _WIN32
    if (FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
#else
    // Closing the descriptor gives up the lock too. Resetting it makes a second call harmless,
    // which happens when the destructor runs after an explicit Release.
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
#endif
    FHeld = false;
  }

 private:
#ifdef _WIN32
  HANDLE FHandle = INVALID_HANDLE_VALUE;
#else
  int FFd = -1;
#endif
  bool FHeld = false;
};

TEST(HistoricalDataFile, ASaveRemovesOnlyStaleTemporaryFilesOfItsOwn) {
  TTempDir Dir;
  TQorHistoricalData Store;
  ItemWithLines(Store, 2);
  WriteFile(Dir / "old.data", TBytes(10, 1));
  // A live writer's file: held as a save holds it, however old.
  WriteFile(Dir / "b.data.qortmp.Lock3d", TBytes(10, 1));
  // Locked before the save and kept until Release further down. The file is aged by an hour like
  // the others, so the lock alone keeps it from being removed.
  THeldFile Writer(Dir / "b.data.qortmp.Lock3d");
  ASSERT_TRUE(Writer.Held());
  fs::create_directory(Dir / "d.data.qortmp.Folder");
#ifndef _WIN32  // links need a privilege on Windows
  fs::create_symlink(Dir / "old.data", Dir / "l.data.qortmp.Link00");
#endif
  struct TCase {
    const char* Name;
    int AgeSeconds;
    bool Removed;
  };
  // A file is removed when its name is a target name, ".qortmp." and exactly six letters or
  // digits, it is old enough, it is a regular file and nobody holds it. Each false row breaks one
  // of these conditions and meets the others, so a failure points to the check concerned.
  const TCase Cases[] = {
      {"a.data.qortmp.Ab12Cd", 120, true},   // ours, its writer gone
      {"x.qortmp.zzzzzz", 3600, true},       // of another target in the folder
      {"a.data.qortmp.Fresh1", 0, false},    // may be a writer's not locked yet
      {"a.data.qortmp.Ab12C", 3600, false},  // five letters
      {"a.data.qortmp.Ab12C-", 3600, false},
      {"a.data.qortmp.Ab12Cde", 3600, false},
      {"a.data.qortmp.Ab12Cd.bak", 3600, false},
      {".qortmp.Ab12Cd", 3600, false},  // no target name
      {"a.data.Ab12Cd", 3600, false},   // a user's name as mkstemp's
#ifndef _WIN32                          // on Windows the same name as the first
      {"a.data.QORTMP.Ab12Cd", 3600, false},
#endif
      {"b.data.qortmp.Lock3d", 3600, false},
      {"d.data.qortmp.Folder", 3600, false},
#ifndef _WIN32
      {"l.data.qortmp.Link00", 3600, false},
#endif
  };
  for (const TCase& Case : Cases) {
    // symlink_status looks at the link itself and not at its target. The entries made above, the
    // held file, the folder and the link, exist already and must not be overwritten. The age is
    // set last, since writing a file makes it new again.
    if (!fs::exists(fs::symlink_status(Dir / Case.Name))) WriteFile(Dir / Case.Name, TBytes(10, 1));
    Age(Dir / Case.Name, Case.AgeSeconds);
  }
  // The target of the link is old as well, so age does not protect it. If the cleanup followed the
  // link and removed what it leads to, the check on this file below would fail.
  Age(Dir / "old.data", 3600);
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Name(Dir / "a.data"))) << Store.LastError();
  for (const TCase& Case : Cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(Dir / Case.Name)), !Case.Removed) << Case.Name;
  EXPECT_TRUE(fs::exists(Dir / "old.data"));
  EXPECT_EQ(fs::file_size(Dir / "a.data"), 216u + 120u);
  Writer.Release();

  // The writer is gone now: its file goes at the next save.
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Name(Dir / "a.data")));
  EXPECT_FALSE(fs::exists(Dir / "b.data.qortmp.Lock3d"));
}

#ifndef _WIN32
// A process killed mid-save leaves its temporary file; a later save into the
// folder removes it once nothing holds it.
TEST(HistoricalDataFile, ATemporaryFileOfAKilledSaveIsRemovedLater) {
  TTempDir Dir;
  TQorHistoricalData Store;
  ItemWithLines(Store, 100000);  // 6 MB: each save takes a while
  const std::string Target = (Dir / "big.data").string();
  // Lists the files whose name starts like the temporary files of this target. The finished
  // "big.data" lacks the rest of that start and is not counted.
  auto Leftovers = [&] {
    std::vector<fs::path> Found;
    for (const auto& Entry : fs::directory_iterator(Dir / ""))
      if (Entry.path().filename().string().rfind("big.data.qortmp.", 0) == 0)
        Found.push_back(Entry.path());
    return Found;
  };
  // The child saves without end; it is killed while a temporary file is
  // there, which the rename may still take away first: tried a few times.
  std::vector<fs::path> Left;
  for (int Attempt = 0; Attempt < 20 && Left.empty(); ++Attempt) {
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      // The child never leaves this loop, so it cannot return into the test framework and run or
      // report tests a second time. It ends only through the signal below.
      for (;;) Store.SaveHistoricalItem(0, Target);
    }
    // Bounds the wait, so a child whose saves fail does not hang the test. After the deadline the
    // child is killed all the same and the attempt counts as empty.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Leftovers().empty() && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(Child, SIGKILL);
    int Status = 0;
    // Waits until the child is really gone, because only then are its files closed and its lock
    // released. Looking again afterwards matters too: the file seen before the kill may have been
    // renamed to the target in the meantime.
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    Left = Leftovers();
  }
  ASSERT_FALSE(Left.empty()) << "no save was caught mid-way";
  // A file left a moment ago counts as one that a writer may not have locked yet and would be
  // kept. Aging it by two minutes makes it stale without a real wait.
  for (const fs::path& Path : Left) Age(Path, 120);
  ASSERT_TRUE(Store.SaveHistoricalItem(0, Target)) << Store.LastError();
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(Dir.FileCount(), 1u);
}

// Saves under a file-size limit of 500 bytes with SIGXFSZ's default action
// (ending the process); 7 when the save failed with the system's reason,
// nothing of it is left and the signal is neither blocked nor pending.
int SaveUnderASmallFileSizeLimit(TQorHistoricalData& Store, const fs::path& Path, const TBytes& Old,
                                 const TTempDir& Dir) {
  ::signal(SIGXFSZ, SIG_DFL);
  struct rlimit Small {};
  ::getrlimit(RLIMIT_FSIZE, &Small);
  // Runs in the child process of the death test, so neither the limit nor the signal action has to
  // be restored. The item needs 816 bytes and the limit allows 500, so the write must fail. A
  // return of 2 means the limit could not be set and nothing was tested.
  Small.rlim_cur = 500;
  if (::setrlimit(RLIMIT_FSIZE, &Small) != 0) return 2;
  const bool Saved = Store.SaveHistoricalItem(0, Path);
  // The parent matches its pattern against the child's stderr. That stream is not buffered, so the
  // text arrives even though the child then ends through _Exit, which flushes nothing.
  std::fprintf(stderr, "%s\n", Store.LastError().c_str());
  sigset_t Mask;
  sigset_t Pending;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &Mask);
  ::sigpending(&Pending);
  // A signal still blocked would mean the save changed the mask of its caller. One still pending
  // would end the process as soon as the host unblocked it. Either of them, or a save that claims
  // success, gives 3.
  if (Saved || sigismember(&Mask, SIGXFSZ) == 1 || sigismember(&Pending, SIGXFSZ) == 1) return 3;
  // The target must have its old bytes and be the only file in the folder; otherwise the result is
  // 4. Distinct numbers let a failed run show which step went wrong.
  return ReadFile(Path) == Old && Dir.FileCount() == 1 ? 7 : 4;
}

// Under a file-size limit a save fails with the system's reason and the
// process lives on, whatever the host does with SIGXFSZ: here nothing, and
// the default action ends a process.
TEST(HistoricalDataFileDeathTest, ASaveOverTheFileSizeLimitFailsWithoutASignal) {
  TTempDir Dir;
  TQorHistoricalData Store;
  ItemWithLines(Store, 10);
  const fs::path Path = Dir / "limited.data";
  const TBytes Old(300, 0xAB);
  WriteFile(Path, Old);
  // The statement runs in a child process. If the signal ended that child, it would not have
  // exited with code 7, so the test tells a reported failure from a killed process.
  EXPECT_EXIT(std::_Exit(SaveUnderASmallFileSizeLimit(Store, Path, Old, Dir)),
              ::testing::ExitedWithCode(7), "cannot write .*limited.data: File too large");
}
#endif

}  // namespace
}  // namespace qor
