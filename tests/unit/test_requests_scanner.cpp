// Scanner, news and calendar requests field by field, at the server versions
// where fields appear, with their refusals and guards. Each case runs over a
// real socket against the scripted peer, which reads what the library sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::TFields;
using TLines = std::vector<std::string>;

// The fields a refusal case must get from SentAfterProbe. The refused requests here would begin
// with 84, 85, 86, 100 or 102, so none of them can be mistaken for this message.
const TFields Probe{"49", "1"};
// Start of the refusal lines, always under id -1: a news article asked for with id 3 is refused
// under -1. The rows add the rest, including its leading spaces.
const std::string Outdated = "error -1 503 The TWS is out of date and must be upgraded.";

// Head is a copy, so the shared CriteriaFields is never changed and calls can be nested. Three
// leading fields, the 21 criteria fields and one options field make the 25 of the scan at 142.
TFields With(TFields Head, const TFields& Tail) {
  Head.insert(Head.end(), Tail.begin(), Tail.end());
  return Head;
}

// A criteria record with every field set, some numbers to their unset value.
TQorScanCriteria Criteria() {
  TQorScanCriteria C;
  C.NumberOfRows = 10;
  C.Instrument = "STK";
  C.LocationCode = "STK.US.MAJOR";
  C.ScanCode = "TOP_PERC_GAIN";
  C.AbovePrice = 5;
  C.BelowPrice = 100.5;
  C.AboveVolume = 100000;
  C.MarketCapAbove = 1e9;
  // An unset number is still sent, as an empty field. It keeps its place, so the ratings that
  // follow stay in position.
  C.MarketCapBelow = UnsetDouble;
  C.MoodyRatingAbove = "Aaa";
  C.MoodyRatingBelow = "C";
  C.SPRatingAbove = "AAA";
  C.SPRatingBelow = "D";
  C.MaturityDateAbove = "20250101";
  C.MaturityDateBelow = "20300101";
  C.CouponRateAbove = 1.25;
  C.CouponRateBelow = UnsetDouble;
  C.ExcludeConvertible = 1;
  C.AverageOptionVolumeAbove = UnsetInteger;
  C.ScannerSettingPairs = "Annual,true";
  C.StockTypeFilter = "CORP";
  C.SubscriptionOptions = {{"a", "1"}};
  // Reaches the wire as priceAbove=5;volumeAbove=1000; from version 143, ahead of the subscription
  // options although it is set after them. At 142 it is left out and no error is reported.
  C.FilterOptions = {{"priceAbove", "5"}, {"volumeAbove", "1000"}};
  return C;
}

// The criteria's fields from the row count to the stock type filter.
const TFields CriteriaFields{"10",
                             "STK",
                             "STK.US.MAJOR",
                             "TOP_PERC_GAIN",
                             "5.00",
                             "100.50",
                             "100000",
                             "1000000000.00",
                             "",
                             "Aaa",
                             "C",
                             "AAA",
                             "D",
                             "20250101",
                             "20300101",
                             "1.25",
                             "",
                             "1",
                             "",
                             "Annual,true",
                             "CORP"};

// Differs from a plain TQorScanCriteria(): after InitializeScanCriteria the row count goes out as
// -1, the stock type filter as ALL and the other numbers as empty fields, while the plain object
// sends 0 and 0.00.
TQorScanCriteria Unset() {
  TQorScanCriteria C;
  TQorScanner::InitializeScanCriteria(&C);
  return C;
}

// Calendar requests without filters or dates.
TQorWSHorizonEventData Calendar(void (*Set)(TQorWSHorizonEventData&) = nullptr) {
  // The limit has to be set to UnsetInteger because 0 counts as a real limit: at 172 a query with
  // 0 is refused, and one left unset must not be.
  TQorWSHorizonEventData Query;
  Query.ConID = 265598;
  Query.TotalLimit = UnsetInteger;
  // Runs last so that a setter can replace the unset limit, as ZeroLimit and FilteredAndDated do.
  if (Set != nullptr) Set(Query);
  return Query;
}

void Filtered(TQorWSHorizonEventData& S) {
  S.Filter = "{\"watchlist\":[]}";
  S.FillWatchList = true;
}
// Sets one flag and no filter text, which shows that a flag alone is enough to be refused at 170.
// At 172 it is sent as an empty text followed by 0, 1, 0.
void PortfolioOnly(TQorWSHorizonEventData& S) { S.FillPortfolio = true; }
// This setter and the next fill one date each, so either date must bring the refusal without the
// other.
void StartDate(TQorWSHorizonEventData& S) { S.StartDate = "20240101"; }
void EndDate(TQorWSHorizonEventData& S) { S.EndDate = "20241231"; }
void ZeroLimit(TQorWSHorizonEventData& S) { S.TotalLimit = 0; }
// Asks for everything at once to show which refusal wins: at 160 the calendar itself, at 170 the
// filters, and the dates are not mentioned in either. At 173 all of it is sent.
void FilteredAndDated(TQorWSHorizonEventData& S) {
  Filtered(S);
  S.StartDate = "20240101";
  S.EndDate = "20241231";
  S.TotalLimit = 10;
}

TEST(RequestsScanner, FieldsOfEveryRequest) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorSocket&)> Request;
    TFields Expected;
  };
  // Rows on both sides of a version step pin the change. The scan at 142 has a 4 between the
  // message number and the request id, and at 143 that field is gone and the filter options are
  // added. The last row shows that an unset calendar limit goes out as 2147483647, unlike the
  // scan's unset numbers, which go out empty.
  const TCase Cases[] = {
      {"scanner parameters", 100, [](TQorSocket& S) { S.GetScannerParameters(); }, {"24", "1"}},
      {"scan with a version below 143", 142, [](TQorSocket& S) { S.RequestScan(7, Criteria()); },
       With(With({"22", "4", "7"}, CriteriaFields), {"a=1;"})},
      {"scan with filter options from 143", 143,
       [](TQorSocket& S) { S.RequestScan(7, Criteria()); },
       With(With({"22", "7"}, CriteriaFields), {"priceAbove=5;volumeAbove=1000;", "a=1;"})},
      {"scan of unset criteria sends empty numbers", 176,
       [](TQorSocket& S) { S.RequestScan(8, Unset()); },
       With(With({"22", "8", "-1"}, TFields(19, "")), {"ALL", "", ""})},
      {"scan of zeros sends zeros",
       176,
       [](TQorSocket& S) { S.RequestScan(9, TQorScanCriteria()); },
       {"22", "9", "0", "", "",     "",     "0.00", "0.00", "0", "0.00", "0.00", "", "",
        "",   "",  "",  "", "0.00", "0.00", "0",    "0",    "",  "",     "",     ""}},
      {"cancel scan", 100, [](TQorSocket& S) { S.CancelScan(7); }, {"23", "1", "7"}},
      {"news providers from 115", 115, [](TQorSocket& S) { S.RequestNewsProviders(); }, {"85"}},
      {"news article ends with its id at 127",
       127,
       [](TQorSocket& S) { S.RequestNewsArticle(3, "BZ", "BZ$1", "opt=1;"); },
       {"84", "3", "BZ", "BZ$1"}},
      {"news article options from 128",
       128,
       [](TQorSocket& S) { S.RequestNewsArticle(3, "BZ", "BZ$1", "opt=1;"); },
       {"84", "3", "BZ", "BZ$1", "opt=1;"}},
      {"historical news ends with its count at 127",
       127,
       [](TQorSocket& S) {
         // Options are passed although the message at 127 ends with the count of 10. They must be
         // dropped without a report, since the recorder has to stay empty.
         S.RequestHistoricalNews(4, 8314, "BZ+FLY", "2024-01-01 00:00:00.0",
                                 "2024-01-31 00:00:00.0", 10, "opt=1;");
       },
       {"86", "4", "8314", "BZ+FLY", "2024-01-01 00:00:00.0", "2024-01-31 00:00:00.0", "10"}},
      {"historical news options from 128",
       128,
       [](TQorSocket& S) { S.RequestHistoricalNews(4, 8314, "BZ", "", "", 0, "opt=1;"); },
       {"86", "4", "8314", "BZ", "", "", "0", "opt=1;"}},
      {"calendar meta data from 161",
       161,
       [](TQorSocket& S) { S.RequestWSHorizonMetaData(5); },
       {"100", "5"}},
      {"calendar events at 161",
       161,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar()); },
       {"102", "6", "265598"}},
      {"calendar events at 170",
       170,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar()); },
       {"102", "6", "265598"}},
      {"calendar event filters from 171",
       171,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(Filtered)); },
       {"102", "6", "265598", "{\"watchlist\":[]}", "1", "0", "0"}},
      {"calendar event filters without dates at 172",
       172,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(PortfolioOnly)); },
       {"102", "6", "265598", "", "0", "1", "0"}},
      {"calendar event dates from 173",
       173,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(FilteredAndDated)); },
       {"102", "6", "265598", "{\"watchlist\":[]}", "1", "0", "0", "20240101", "20241231", "10"}},
      {"calendar events without a limit at 173",
       173,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar()); },
       {"102", "6", "265598", "", "0", "0", "0", "", "", "2147483647"}},
  };
  for (const TCase& Case : Cases) {
    // A new session for each row, because the server version is fixed when it is made and lines
    // recorded for one row must not count in the next.
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    EXPECT_EQ(Session.Sent(), Case.Expected) << Case.Name;
    // A request that was sent must not report anything as well. Comparing with an empty list
    // prints the unexpected lines on failure.
    EXPECT_EQ(Session.Recorder.Lines(), TLines{}) << Case.Name;
  }
}

TEST(RequestsScanner, RefusalsJustBelowTheirServerVersion) {
  const std::string NoCalendar = Outdated + "  It does not support WSHE Calendar API.";
  const std::string NoFilters = Outdated + "  It does not support WSHorizon event data filters.";
  const std::string NoDates = Outdated + "  It does not support WSHorizon event data date filters.";
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorSocket&)> Request;
    std::string Error;
  };
  // News articles are refused at 115, where the provider list is already accepted, so the two have
  // separate limits. The zero limit is tried at 171 too, where filters are accepted, to show that
  // a limit belongs with the dates and not with the filters.
  const TCase Cases[] = {
      {"news providers", 114, [](TQorSocket& S) { S.RequestNewsProviders(); },
       Outdated + "  It does not support news providers requests."},
      {"news article", 115, [](TQorSocket& S) { S.RequestNewsArticle(3, "BZ", "BZ$1", ""); },
       Outdated + "  It does not support news article requests."},
      {"historical news", 116,
       [](TQorSocket& S) { S.RequestHistoricalNews(4, 8314, "BZ", "", "", 10, ""); },
       Outdated + "  It does not support historical news requests."},
      {"calendar meta data", 160, [](TQorSocket& S) { S.RequestWSHorizonMetaData(5); }, NoCalendar},
      {"calendar events", 160, [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar()); },
       NoCalendar},
      {"calendar before filters and dates", 160,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(FilteredAndDated)); },
       NoCalendar},
      {"filter text", 170,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(Filtered)); }, NoFilters},
      {"portfolio flag", 170,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(PortfolioOnly)); }, NoFilters},
      {"filters before dates", 170,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(FilteredAndDated)); },
       NoFilters},
      {"start date", 172,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(StartDate)); }, NoDates},
      {"end date", 172, [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(EndDate)); },
       NoDates},
      {"a zero limit at 171", 171,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(ZeroLimit)); }, NoDates},
      {"a zero limit at 172", 172,
       [](TQorSocket& S) { S.RequestWSHorizonEventsData(6, Calendar(ZeroLimit)); }, NoDates},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    Case.Request(Session.Socket);
    // Checks that the refused request left nothing on the wire; the next line checks that exactly
    // one error was reported for it.
    EXPECT_EQ(Session.SentAfterProbe(), Probe) << Case.Name;
    EXPECT_EQ(Session.Recorder.Lines(), TLines{Case.Error}) << Case.Name;
  }
}

TEST(RequestsScanner, NotConnectedReportsUnderEachRequestsGuardId) {
  TQorSocket Socket;
  test::TRecorder Recorder;
  // Attached before the first call, since the reports of all eight requests are compared in order.
  Recorder.Attach(Socket);
  Socket.GetScannerParameters();
  Socket.RequestScan(7, Criteria());
  Socket.CancelScan(8);
  Socket.RequestNewsProviders();
  Socket.RequestNewsArticle(9, "BZ", "BZ$1", "");
  Socket.RequestHistoricalNews(10, 8314, "BZ", "", "", 10, "");
  Socket.RequestWSHorizonMetaData(11);
  Socket.RequestWSHorizonEventsData(12, Calendar());
  TLines Expected;
  // One id per call, in call order. The scanner parameters and news providers take no id and
  // report -1; the others report their own, which all differ so that a mix-up shows. No 503 line
  // is expected, although no server version was negotiated.
  for (int Id : {-1, 7, 8, -1, 9, 10, 11, 12})
    Expected.push_back("error " + std::to_string(Id) + " 504 Not connected / connection lost");
  EXPECT_EQ(Recorder.Lines(), Expected);
}

}  // namespace
}  // namespace qor
