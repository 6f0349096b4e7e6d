// The scanner subscriptions: a scan's rows, the list of scans, the unset
// criteria, and NewScan, which records a scan and sends its request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::TFields;

// Sets just the three fields that Find is tested on; the rest of the item keeps its defaults, so
// two rows differ only where their arguments do.
TQorScanResultItem Row(const std::string& Symbol, const std::string& Local,
                       const std::string& Expiry) {
  TQorScanResultItem Item;
  Item.Symbol = Symbol;
  Item.LocalSymbol = Local;
  Item.Expiry = Expiry;
  return Item;
}

std::vector<std::string> Symbols(const TQorScan& Scan) {
  std::vector<std::string> Result;
  for (const TQorScanResultItem& Item : Scan.ScanItems()) Result.push_back(Item.Symbol);
  return Result;
}

TEST(ScannerScan, FindMatchesSymbolLocalSymbolAndYearAndMonthOfExpiry) {
  TQorScan Scan(1, TQorScanCriteria());
  Scan.Add(Row("ES", "ESH4", "20240315"));
  // This row and the next are equal on purpose: Find has to answer 1, the first of them, not 2.
  Scan.Add(Row("ES", "ESM4", "20240621"));
  Scan.Add(Row("ES", "ESM4", "20240621"));
  struct TCase {
    const char* Name;
    TQorScanResultItem Item;
    int32_t Index;
  };
  // The expiry counts by year and month: 20240322 and 20240315 share 202403 and match row 0, a
  // bare 202406 matches row 1, and 202404 matches nothing. Symbol and local symbol are compared
  // exactly, so the trailing space in "ESH4 " gives -1.
  const TCase Cases[] = {
      {"same row", Row("ES", "ESH4", "20240315"), 0},
      {"another day of the month", Row("ES", "ESH4", "20240322"), 0},
      {"year and month only", Row("ES", "ESM4", "202406"), 1},
      {"another month", Row("ES", "ESH4", "20240415"), -1},
      {"another local symbol", Row("ES", "ESH4 ", "20240315"), -1},
      {"another symbol", Row("NQ", "ESH4", "20240315"), -1},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(Scan.Find(Case.Item), Case.Index) << Case.Name;
}

TEST(ScannerScan, InsertBeyondTheEndAppendsAndInsideMovesRowsUp) {
  TQorScan Scan(1, TQorScanCriteria());
  for (const char* Symbol : {"A", "B", "C"}) Scan.Add(Row(Symbol, "", ""));
  // Index 5 in a scan of three rows leaves no gap: D lands at index 3.
  Scan.Insert(5, Row("D", "", ""));
  EXPECT_EQ(Symbols(Scan), (std::vector<std::string>{"A", "B", "C", "D"}));
  Scan.Insert(1, Row("E", "", ""));
  EXPECT_EQ(Symbols(Scan), (std::vector<std::string>{"A", "E", "B", "C", "D"}));
  // Count() is one past the last row, here 5 where the rows are 0 to 4, so the call is ignored.
  // Delete(0) below does remove a row and moves the others down.
  Scan.Delete(Scan.Count());
  EXPECT_EQ(Scan.Count(), 5);
  Scan.Delete(0);
  EXPECT_EQ(Symbols(Scan), (std::vector<std::string>{"E", "B", "C", "D"}));
}

TEST(ScannerList, IndexOfScanIdIsTheLastScanWithThatId) {
  TQorSocket Socket;
  TQorScanner& Scanner = Socket.Scanner();
  // The list accepts a repeated id. With 4 at indexes 0 and 2, the lookup has to give 2.
  for (const int32_t Id : {4, 5, 4})
    Scanner.Add(std::make_unique<TQorScan>(Id, TQorScanCriteria()));
  EXPECT_EQ(Scanner.IndexOfScanId(4), 2);
  EXPECT_EQ(Scanner.IndexOfScanId(5), 1);
  EXPECT_EQ(Scanner.IndexOfScanId(6), -1);
  // Leaves 4, 5, so the earlier scan with id 4 is found again, at 0.
  Scanner.Delete(2);
  EXPECT_EQ(Scanner.IndexOfScanId(4), 0);
  // Makes the list 5, 4, 5: the 5 at index 2 wins over the new one at 0, and 4 has moved up to 1.
  Scanner.Insert(0, std::make_unique<TQorScan>(5, TQorScanCriteria()));
  EXPECT_EQ(Scanner.IndexOfScanId(5), 2);
  EXPECT_EQ(Scanner.IndexOfScanId(4), 1);
}

TEST(ScannerList, ItemsAtCountIsNullAndDeleteAtCountDoesNothing) {
  TQorSocket Socket;
  TQorScanner& Scanner = Socket.Scanner();
  Scanner.Add(std::make_unique<TQorScan>(4, TQorScanCriteria()));
  Scanner.Add(std::make_unique<TQorScan>(5, TQorScanCriteria()));
  EXPECT_EQ(Scanner.Items(2), nullptr);
  EXPECT_EQ(Scanner.Items(-1), nullptr);
  Scanner.Delete(2);
  ASSERT_EQ(Scanner.Count(), 2);
  EXPECT_EQ(Scanner.Items(1)->ScanId(), 5);
}

TEST(ScannerCriteria, InitializeSetsEveryCriterionUnset) {
  TQorScanCriteria C;
  // The members checked below first get other values, so that the checks can't pass on defaults
  // that were there before the call.
  C.NumberOfRows = 5;
  C.Instrument = C.LocationCode = C.ScanCode = "x";
  C.AbovePrice = C.BelowPrice = C.MarketCapAbove = C.MarketCapBelow = 1;
  C.CouponRateAbove = C.CouponRateBelow = 1;
  C.AboveVolume = C.ExcludeConvertible = C.AverageOptionVolumeAbove = 1;
  C.MoodyRatingAbove = C.MoodyRatingBelow = C.SPRatingAbove = C.SPRatingBelow = "x";
  C.MaturityDateAbove = C.MaturityDateBelow = C.ScannerSettingPairs = "x";
  C.StockTypeFilter = "CORP";
  C.SubscriptionOptions = C.FilterOptions = {{"a", "1"}};
  TQorScanner::InitializeScanCriteria(&C);
  EXPECT_EQ(C.NumberOfRows, -1);
  for (const double Value : {C.AbovePrice, C.BelowPrice, C.MarketCapAbove, C.MarketCapBelow,
                             C.CouponRateAbove, C.CouponRateBelow})
    EXPECT_EQ(Value, UnsetDouble);
  for (const int32_t Value : {C.AboveVolume, C.ExcludeConvertible, C.AverageOptionVolumeAbove})
    EXPECT_EQ(Value, UnsetInteger);
  for (const std::string& Text : {C.Instrument, C.LocationCode, C.ScanCode, C.MoodyRatingAbove,
                                  C.MoodyRatingBelow, C.SPRatingAbove, C.SPRatingBelow,
                                  C.MaturityDateAbove, C.MaturityDateBelow, C.ScannerSettingPairs})
    EXPECT_EQ(Text, "");
  // Unlike the other texts checked here, the stock type is not cleared: its unset value is "ALL".
  EXPECT_EQ(C.StockTypeFilter, "ALL");
  EXPECT_TRUE(C.SubscriptionOptions.empty());
  EXPECT_TRUE(C.FilterOptions.empty());
  // A null record is no record to set: nothing happens, nothing breaks.
  TQorScanner::InitializeScanCriteria(nullptr);
}

// Starts from unset criteria and fills in four members; ScanRequest relies on the rest staying
// unset.
TQorScanCriteria Criteria(const std::string& ScanCode) {
  TQorScanCriteria C;
  TQorScanner::InitializeScanCriteria(&C);
  C.NumberOfRows = 20;
  C.Instrument = "STK";
  C.LocationCode = "STK.US";
  C.ScanCode = ScanCode;
  return C;
}

TFields ScanRequest(const std::string& ScanId, const std::string& ScanCode) {
  TFields Fields{"22", ScanId, "20", "STK", "STK.US", ScanCode};
  // Sixteen unset criteria travel as empty fields: six doubles, three integers and seven texts.
  // The numbers that mark a value as unset must not reach the wire.
  Fields.insert(Fields.end(), 16, "");
  Fields.insert(Fields.end(), {"ALL", "", ""});
  return Fields;
}

TEST(ScannerNewScan, RecordsTheScanAndSendsItsRequest) {
  test::TConnected Session(176);
  TQorScanner& Scanner = Session.Socket.Scanner();
  // The result is the new scan's index in the list, 0 and then 1, not its scan id.
  EXPECT_EQ(Scanner.NewScan(7, Criteria("HOT_BY_VOLUME")), 0);
  EXPECT_EQ(Session.Sent(), ScanRequest("7", "HOT_BY_VOLUME"));
  EXPECT_EQ(Scanner.NewScan(8, Criteria("TOP_PERC_GAIN")), 1);
  EXPECT_EQ(Session.Sent(), ScanRequest("8", "TOP_PERC_GAIN"));
  ASSERT_EQ(Scanner.Count(), 2);
  EXPECT_EQ(Scanner.Items(0)->ScanId(), 7);
  EXPECT_EQ(Scanner.Items(0)->QueryCriteria().ScanCode, "HOT_BY_VOLUME");
  EXPECT_EQ(Scanner.Items(1)->QueryCriteria().ScanCode, "TOP_PERC_GAIN");
  // Cancelling and the parameter document go through the component; the
  // cancelled scan stays in the list.
  Scanner.CancelScan(7);
  EXPECT_EQ(Session.Sent(), (TFields{"23", "1", "7"}));
  Scanner.GetScannerParameters();
  EXPECT_EQ(Session.Sent(), (TFields{"24", "1"}));
  EXPECT_EQ(Scanner.Count(), 2);
  EXPECT_EQ(Session.Recorder.Lines(), std::vector<std::string>{});
}

TEST(ScannerNewScan, ScanIsRecordedAlsoWhenTheRequestCannotBeSent) {
  TQorSocket Socket;
  test::TRecorder Recorder;
  Recorder.Attach(Socket);
  // The index comes back as usual, and the error carries the scan id 7. It is reported before
  // NewScan returns, since the lines are read without a wait.
  EXPECT_EQ(Socket.Scanner().NewScan(7, Criteria("HOT_BY_VOLUME")), 0);
  EXPECT_EQ(Recorder.Lines(),
            std::vector<std::string>{"error 7 504 Not connected / connection lost"});
  ASSERT_EQ(Socket.Scanner().Count(), 1);
  EXPECT_EQ(Socket.Scanner().IndexOfScanId(7), 0);
}

}  // namespace
}  // namespace qor
