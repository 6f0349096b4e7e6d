// The simulator's news and research requests, driven over a socket pair:
// the scanner, news bulletins, news providers, articles and headlines, the
// event calendar and fundamental data. Requests are written as the client
// writes them at the server version, answers read as its decoder reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/market.h"
#include "sim/session.h"
#include "sim_link.h"

namespace qorsim {
namespace {

using namespace simtest;

// The stocks the simulator scans, in the order it lists them.
const std::vector<std::string> ScannedStocks = {"IBM", "AAPL", "MSFT", "SPY", "SAP"};
// The scanned stocks without SAP, in the same order: what a scan of a US location is expected to
// rank.
const std::vector<std::string> UsStocks = {"IBM", "AAPL", "MSFT", "SPY"};

// Counts overlapping matches too, since the search resumes one character after each hit: "aa" is
// found twice in "aaa". An empty Part would match at every position, the end included.
size_t Count(const std::string& Text, const std::string& Part) {
  size_t Found = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Found;
  return Found;
}

// ---------------------------------------------------------------- scanner

struct TScanCriteria {
  // Kept as text so that a test can send no limit (empty) or a value that is not a number.
  std::string Rows;
  std::string Location = "STK.US.MAJOR";
  std::string Code = "MOST_ACTIVE";
  std::string AbovePrice;
};

// Builds the request in the layout of server version Sv. Below 143 it has a version field and no
// filter options, from 143 on the reverse, so both layouts come to 25 fields and differ only in
// what stands where.
TFieldList ScanRequest(int32_t Sv, int32_t ScanId, const TScanCriteria& C) {
  TFieldList F = {"22"};
  if (Sv < 143) F.push_back("4");
  F.insert(F.end(),
           {std::to_string(ScanId), C.Rows, "STK", C.Location, C.Code, C.AbovePrice, "", ""});
  F.insert(F.end(), {"", ""});                  // market cap
  F.insert(F.end(), {"", "", "", "", "", ""});  // ratings and maturities
  F.insert(F.end(), {"", "", "", ""});          // coupon rates, convertibles, option volume
  F.insert(F.end(), {"", ""});                  // setting pairs, stock type filter
  if (Sv >= 143) F.push_back("");               // filter options
  F.push_back("");                              // subscription options
  return F;
}

// The parts of a scanner row that the tests compare; ReadScan reads past the rest.
struct TRow {
  int64_t Rank = 0;
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string Currency;
};

// Reads a whole scanner message in field order and checks its header. It uses EXPECT rather than
// ASSERT because a function that returns a value cannot contain gtest's fatal assertions, so the
// reading goes on after a mismatch.
std::vector<TRow> ReadScan(const TFieldList& M, int64_t ScanId) {
  TRequest R(M);
  EXPECT_EQ(R.Int(), 20);
  EXPECT_EQ(R.Int(), 3);
  EXPECT_EQ(R.Int(), ScanId);
  // The message states its own row count. A count that disagrees with the fields sent shows up in
  // the checks after the loop.
  std::vector<TRow> Rows(static_cast<size_t>(R.Int()));
  for (TRow& Row : Rows) {
    Row.Rank = R.Int();
    Row.ConId = R.Int();
    Row.Symbol = R.Text();
    Row.SecType = R.Text();
    R.Text();   // expiry
    R.Float();  // strike
    R.Text();   // right
    R.Text();   // exchange
    Row.Currency = R.Text();
    // With these seven a row takes 16 fields, so a scan of three rows has 4 + 3 * 16 = 52 fields.
    // Every one must be passed over, or the next row starts in the wrong place.
    R.Skip(7);  // local symbol to legs
  }
  EXPECT_TRUE(R.AtEnd());
  EXPECT_FALSE(R.Malformed());
  return Rows;
}

// Reduces the rows to their symbols for comparing with RankedBy, and checks on the way that ranks
// count up from 0 in the order sent.
std::vector<std::string> Symbols(const std::vector<TRow>& Rows) {
  std::vector<std::string> Result;
  for (size_t I = 0; I < Rows.size(); ++I) {
    EXPECT_EQ(Rows[I].Rank, static_cast<int64_t>(I));
    Result.push_back(Rows[I].Symbol);
  }
  return Result;
}

// The stocks ranked by a score of their first quote, best first.
template <typename TScore>
std::vector<std::string> RankedBy(const std::vector<std::string>& Stocks, TScore Score) {
  std::vector<std::pair<double, std::string>> Scored;
  // Each symbol gets a new TMarket(1), so its score comes from the first quote of that market and
  // does not depend on how many stocks were asked before it.
  for (const auto& Symbol : Stocks) Scored.emplace_back(Score(TMarket(1).Quote(Symbol)), Symbol);
  // Only the scores are compared, best first. Being stable, the sort leaves equal scores in the
  // order of Stocks, so the order of the lists at the top matters for ties.
  std::stable_sort(Scored.begin(), Scored.end(),
                   [](const auto& A, const auto& B) { return A.first > B.first; });
  std::vector<std::string> Result;
  for (const auto& Entry : Scored) Result.push_back(Entry.second);
  return Result;
}

// The change since the close as a fraction: a last price of 102 on a close of 100 gives 0.02. The
// test for losers negates it, so the largest fall ranks first.
double ChangeOf(const TQuote& Q) { return (Q.Last - Q.Close) / Q.Close; }

TEST(SimNewsScanner, ParametersAreAnXmlDocumentOfLines) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const auto Got = Link.Ask({"24", "1"});
  ASSERT_EQ(Got.size(), 1u);
  ASSERT_EQ(Got[0].size(), 3u);
  EXPECT_EQ(Got[0][0], "19");
  EXPECT_EQ(Got[0][1], "1");
  const std::string& Xml = Got[0][2];
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(Xml.rfind("<?xml", 0), 0u);
  // The line breaks must survive inside a single message field, as the whole document is the third
  // field.
  EXPECT_GT(Count(Xml, "\n"), 10u);
  EXPECT_EQ(Xml.find('\r'), std::string::npos);
  for (const char* Code : {"TOP_PERC_GAIN", "TOP_PERC_LOSE", "MOST_ACTIVE"})
    EXPECT_NE(Xml.find(std::string("<scanCode>") + Code + "</scanCode>"), std::string::npos);
}

TEST(SimNewsScanner, RanksByTheScanCodeAtEachRequestLayout) {
  const auto Gain = [](const TQuote& Q) { return ChangeOf(Q); };
  const auto Lose = [](const TQuote& Q) { return -ChangeOf(Q); };
  const auto Volume = [](const TQuote& Q) { return Q.Volume; };
  // The last version with the old request layout and the first with the new one.
  for (const int32_t Sv : {142, 143}) {
    SCOPED_TRACE(Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    struct TCase {
      TScanCriteria Criteria;
      std::vector<std::string> Expected;
    };
    // Takes its list by value, so it can cut it in place. The min keeps resize from padding a
    // shorter list with empty symbols.
    const auto Top = [](std::vector<std::string> All, size_t Rows) {
      All.resize(std::min(Rows, All.size()));
      return All;
    };
    // An empty row count returns every match and an empty location takes in all five stocks, SAP
    // among them. The European scan asks for ten rows but only SAP qualifies.
    const std::vector<TCase> Cases = {
        {{"3", "STK.US.MAJOR", "MOST_ACTIVE", ""}, Top(RankedBy(UsStocks, Volume), 3)},
        {{"", "STK.US.MAJOR", "MOST_ACTIVE", ""}, RankedBy(UsStocks, Volume)},
        {{"", "", "TOP_PERC_GAIN", ""}, RankedBy(ScannedStocks, Gain)},
        {{"", "", "TOP_PERC_LOSE", ""}, RankedBy(ScannedStocks, Lose)},
        {{"10", "STK.EU", "TOP_PERC_GAIN", ""}, {"SAP"}},
    };
    int32_t ScanId = 1;
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(Case.Criteria.Code + " " + Case.Criteria.Location);
      const auto Got = Link.Ask(ScanRequest(Sv, ScanId, Case.Criteria));
      ASSERT_EQ(Got.size(), 1u);
      const auto Rows = ReadScan(Got[0], ScanId);
      EXPECT_EQ(Symbols(Rows), Case.Expected);
      // A set drops duplicates, so equal sizes mean that no two rows share a contract id.
      std::set<int64_t> ConIds;
      for (const TRow& Row : Rows) {
        EXPECT_EQ(Row.SecType, "STK");
        ConIds.insert(Row.ConId);
      }
      EXPECT_EQ(ConIds.size(), Rows.size());
      ++ScanId;
    }
    // Rows carry the contract ids of the contract details.
    const auto Rows =
        ReadScan(Only(Link.Ask(ScanRequest(Sv, 20, {"1", "", "TOP_PERC_GAIN", ""}))), 20);
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].ConId, StockContractId(Link, Rows[0].Symbol));
  }
}

TEST(SimNewsScanner, PriceLimitAndUnknownCodes) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  std::vector<double> Prices;
  for (const auto& Symbol : UsStocks) Prices.push_back(TMarket(1).Quote(Symbol).Last);
  std::sort(Prices.begin(), Prices.end());
  // Halfway between the second and third of the four sorted prices: 10, 20, 30 and 40 would give
  // 25, leaving two stocks above it. A change to the length of UsStocks needs this index choice
  // and the expected count changed too.
  const double Middle = (Prices[1] + Prices[2]) / 2;
  const auto Above = ReadScan(
      Only(Link.Ask(ScanRequest(176, 1, {"", "STK.US", "MOST_ACTIVE", std::to_string(Middle)}))),
      1);
  ASSERT_EQ(Above.size(), 2u);
  for (const TRow& Row : Above) EXPECT_GT(TMarket(1).Quote(Row.Symbol).Last, Middle);

  // A code of no known meaning still ranks, the same way every time.
  const auto First =
      Symbols(ReadScan(Only(Link.Ask(ScanRequest(176, 2, {"", "", "HOT_BY_X", ""}))), 2));
  const auto Again =
      Symbols(ReadScan(Only(Link.Ask(ScanRequest(176, 3, {"", "", "HOT_BY_X", ""}))), 3));
  EXPECT_EQ(First.size(), ScannedStocks.size());
  EXPECT_EQ(First, Again);
}

// The scan id is the third field, compared as text. The size check comes first so that a short
// message is not read out of bounds.
bool IsScan(const TFieldList& M, const char* ScanId) {
  return IdOf(M) == 20 && M.size() > 2 && M[2] == ScanId;
}

// Opened with QuickSteps, unlike the tests that expect just one answer, because this one waits for
// the scan to be sent again.
TEST(SimNewsScanner, RepeatsUntilCancelled) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, QuickSteps));
  Link.Send(ScanRequest(176, 5, {"2", "STK.US", "TOP_PERC_GAIN", ""}));
  // The first predicate picks the messages to gather, the second those that must not arrive
  // meanwhile; here nothing is ruled out.
  const auto Scans = Collect(
      Link, 3, [](const TFieldList& M) { return IsScan(M, "5"); },
      [](const TFieldList&) { return false; });
  for (const auto& M : Scans) EXPECT_EQ(ReadScan(M, 5).size(), 2u);
  Link.Send(TFieldList{"23", "1", "5"});
  // Reads up to the marker first, so that results of scan 5 already on their way when it was
  // cancelled do not count against the check below.
  Link.UntilMarker();
  // Another scan runs on; the cancelled one sends nothing more.
  Link.Send(ScanRequest(176, 6, {"2", "STK.US", "MOST_ACTIVE", ""}));
  Collect(
      Link, 3, [](const TFieldList& M) { return IsScan(M, "6"); },
      [](const TFieldList& M) { return IsScan(M, "5"); });
}

// ---------------------------------------------------------------- bulletins

struct TBulletin {
  int64_t Id = 0;
  int64_t Type = 0;
  std::string Text;
  std::string Exchange;
};

// Reads one bulletin message to its end and checks what holds for each of them: a type from 1 to
// 3, a text and an exchange.
TBulletin ReadBulletin(const TFieldList& M) {
  TRequest R(M);
  TBulletin B;
  EXPECT_EQ(R.Int(), 14);
  EXPECT_EQ(R.Int(), 1);
  B.Id = R.Int();
  B.Type = R.Int();
  B.Text = R.Text();
  B.Exchange = R.Text();
  EXPECT_TRUE(R.AtEnd());
  EXPECT_TRUE(B.Type >= 1 && B.Type <= 3) << B.Type;
  EXPECT_FALSE(B.Text.empty());
  EXPECT_FALSE(B.Exchange.empty());
  return B;
}

TEST(SimNewsBulletins, ArriveAfterSubscribingUntilCancelled) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, QuickSteps));
  Link.Send(TFieldList{"12", "1", "0"});
  const auto Got = Collect(
      Link, 4, [](const TFieldList& M) { return IdOf(M) == 14; },
      [](const TFieldList&) { return false; });
  std::vector<int64_t> Types;
  for (size_t I = 0; I < Got.size(); ++I) {
    const TBulletin B = ReadBulletin(Got[I]);
    // Bulletin ids start at 1 and have no gaps, so the first message must carry id 1.
    EXPECT_EQ(B.Id, static_cast<int64_t>(I + 1));
    Types.push_back(B.Type);
  }
  // at() throws if too few bulletins were gathered, which gtest reports as a failure instead of
  // reading past the end.
  EXPECT_EQ(Types.at(0), 1);
  EXPECT_NE(Types.at(2), 1);  // every third is an exchange's status

  Link.Send(TFieldList{"13", "1"});
  Link.UntilMarker();
  // The scan serves as a clock: its three results give a bulletin that ignored the cancel time to
  // show up.
  Link.Send(ScanRequest(176, 7, {"1", "", "MOST_ACTIVE", ""}));
  Collect(
      Link, 3, [](const TFieldList& M) { return IsScan(M, "7"); },
      [](const TFieldList& M) { return IdOf(M) == 14; });
}

TEST(SimNewsBulletins, AllMessagesBringsTheEarlierOnesAtOnce) {
  for (const char* All : {"0", "1"}) {
    TSimLink Link;
    ASSERT_TRUE(Link.Open(176, NoSteps));
    const auto Got = Link.Ask({"12", "1", All});
    // With the flag at 1 two earlier bulletins come as the direct answer, with 0 none. All is
    // wrapped in a string because comparing the bare pointers would not compare the text.
    ASSERT_EQ(Got.size(), std::string(All) == "1" ? 2u : 0u);
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_EQ(ReadBulletin(Got[I]).Id, int64_t(I + 1));
  }
}

// ---------------------------------------------------------------- news

TFieldList HistoricalNews(int32_t Sv, int32_t DataId, int64_t ConId, const std::string& Codes,
                          int Total) {
  // Seven fields, and an eighth for the options from version 128 on. Codes joins the provider
  // codes with a plus sign.
  TFieldList F = {"86", std::to_string(DataId), std::to_string(ConId), Codes, "",
                  "",   std::to_string(Total)};
  if (Sv >= 128) F.push_back("");
  return F;
}

// Four fields, and a fifth for the options from version 128 on.
TFieldList Article(int32_t Sv, int32_t DataId, const std::string& Provider, const std::string& Id) {
  TFieldList F = {"84", std::to_string(DataId), Provider, Id};
  if (Sv >= 128) F.push_back("");
  return F;
}

TEST(SimNews, ProvidersList) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  // This request is its message id alone, with neither a version nor a request id.
  const auto Got = Link.Ask({"85"});
  ASSERT_EQ(Got.size(), 1u);
  ASSERT_GE(Got[0].size(), 2u);
  EXPECT_EQ(Got[0][0], "85");
  EXPECT_EQ(Got[0][1], "3");
  // The message id and the count, then two fields for each of three providers: eight in all.
  ASSERT_EQ(Got[0].size(), 2u + 2 * 3);
  EXPECT_EQ(Got[0][2], "BRFG");
}

TEST(SimNews, HeadlinesThenEndThenTheirArticles) {
  for (const int32_t Sv : {127, 128}) {
    SCOPED_TRACE(Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    const int64_t Ibm = StockContractId(Link, "IBM");

    const auto Few = Link.Ask(HistoricalNews(Sv, 31, Ibm, "BRFG+DJNL", 3));
    // Three headlines, then the end message, whose last field tells whether there are more.
    ASSERT_EQ(Ids(Few), (std::vector<int64_t>{86, 86, 86, 87}));
    EXPECT_EQ(Few.back(), (TFieldList{"87", "31", "1"}));  // more than asked for

    // An unknown code beside known ones is passed over: five headlines each from two providers and
    // the end message make 11. Alone it is refused, as a later test shows.
    const auto All = Link.Ask(HistoricalNews(Sv, 32, Ibm, "BRFG+DJNL+NOPE", 100));
    ASSERT_EQ(All.size(), 11u);  // five per provider
    EXPECT_EQ(All.back(), (TFieldList{"87", "32", "0"}));
    std::set<std::string> ArticleIds;
    // Sorts after any date the simulator sends, so the first headline passes the comparison. Times
    // of fixed width order as text just as they do in time, and the strict comparison also rules
    // out two equal times.
    std::string Previous = "9999";
    // Stops before the last message, which is the end message and not a headline.
    for (size_t I = 0; I + 1 < All.size(); ++I) {
      const TFieldList& H = All[I];
      ASSERT_EQ(H.size(), 6u);
      EXPECT_EQ(H[1], "32");
      EXPECT_EQ(H[2].size(), 21u) << H[2];  // yyyy-mm-dd hh:mm:ss.0
      EXPECT_LT(H[2], Previous);            // newest first
      Previous = H[2];
      EXPECT_TRUE(H[3] == "BRFG" || H[3] == "DJNL") << H[3];
      ArticleIds.insert(H[4]);
      EXPECT_NE(H[5].find("IBM"), std::string::npos) << H[5];
      // Covers the three headlines of the shorter answer, not its end message. Provider, article
      // id and headline are compared; the request ids differ by design and the times are left out.
      if (I < Few.size() - 1) {
        // The same latest headlines, whatever the total asked for.
        EXPECT_EQ(TFieldList(H.begin() + 3, H.end()), TFieldList(Few[I].begin() + 3, Few[I].end()));
      }

      // The article of a headline opens with the headline.
      const auto Text = Link.Ask(Article(Sv, 40, H[3], H[4]));
      ASSERT_EQ(Text.size(), 1u);
      ASSERT_EQ(Text[0].size(), 4u);
      EXPECT_EQ(TFieldList(Text[0].begin(), Text[0].begin() + 3), (TFieldList{"83", "40", "0"}));
      EXPECT_NE(Text[0][3].find("<h1>" + H[5] + "</h1>"), std::string::npos) << Text[0][3];
    }
    // Article ids must differ across both providers, not just within one.
    EXPECT_EQ(ArticleIds.size(), 10u);
  }
}

TEST(SimNews, UnknownProviderOrContractIsRefused) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const int64_t Ibm = StockContractId(Link, "IBM");
  struct TCase {
    const char* Name;
    TFieldList Request;
    int64_t Code;
  };
  const std::vector<TCase> Cases = {
      {"no known provider", HistoricalNews(176, 33, Ibm, "NOPE", 10), 321},
      {"unknown contract", HistoricalNews(176, 33, 1, "BRFG", 10), 200},
      {"article of no known provider", Article(176, 33, "NOPE", "NOPE$IBM-1"), 321},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Got = Link.Ask(Case.Request);
    // The error is the whole answer: no headlines and no end message come with it.
    ASSERT_EQ(Got.size(), 1u);
    const TError E = ReadError(176, Got[0]);
    EXPECT_EQ(E.Id, 33);
    EXPECT_EQ(E.Code, Case.Code);
  }
}

// ---------------------------------------------------------------- calendar

TFieldList WshEvents(int32_t Sv, int32_t DataId, int64_t ConId, const std::string& From,
                     const std::string& To, const std::string& Limit) {
  // Three fields below version 171, seven from 171 and ten from 173. Below 173 the dates and the
  // limit are dropped without notice, whatever the caller passes.
  TFieldList F = {"102", std::to_string(DataId), std::to_string(ConId)};
  if (Sv >= 171) F.insert(F.end(), {"", "0", "0", "0"});
  if (Sv >= 173) F.insert(F.end(), {From, To, Limit});
  return F;
}

TEST(SimNewsCalendar, MetaDataAndEventsAtEachRequestLayout) {
  for (const int32_t Sv : {170, 171, 173}) {
    SCOPED_TRACE(Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    const auto Meta = Link.Ask({"100", "51"});
    ASSERT_EQ(Meta.size(), 1u);
    ASSERT_EQ(Meta[0].size(), 3u);
    EXPECT_EQ(Meta[0][0], "104");
    EXPECT_EQ(Meta[0][1], "51");
    EXPECT_EQ(Meta[0][2].front(), '{');
    EXPECT_NE(Meta[0][2].find("wshe_ed"), std::string::npos);

    const int64_t Ibm = StockContractId(Link, "IBM");
    // The limit is the largest 32-bit integer, so it cuts nothing off and all eleven events are
    // expected.
    const auto Events = Link.Ask(WshEvents(Sv, 52, Ibm, "", "", "2147483647"));
    ASSERT_EQ(Events.size(), 1u);
    ASSERT_EQ(Events[0].size(), 3u);
    EXPECT_EQ(Events[0][0], "105");
    EXPECT_EQ(Events[0][1], "52");
    const std::string& Json = Events[0][2];
    // Four earnings dates, four dividends, three option expiries.
    EXPECT_EQ(Count(Json, "\"date\""), 11u) << Json;
    EXPECT_EQ(Count(Json, "\"symbol\":\"IBM\""), 11u);
    if (Sv >= 173) {
      // The range runs from January to April but the limit is 3, so the answer shows which events
      // are kept when there are too many.
      const auto Limited = Link.Ask(WshEvents(Sv, 53, Ibm, "20270101", "20270430", "3"));
      ASSERT_EQ(Limited.size(), 1u);
      const std::string& Few = Limited[0].at(2);
      EXPECT_EQ(Count(Few, "\"date\""), 3u) << Few;
      EXPECT_EQ(Count(Few, "\"date\":\"202701"), 3u) << Few;  // the earliest, in range
    }
  }
}

// ---------------------------------------------------------------- fundamentals

TFieldList Fundamentals(int32_t DataId, const std::string& Symbol, const std::string& Report) {
  // The contract id is 0, so the stock is named by symbol, type, exchange and currency. The last
  // field holds the options, without which the request is refused.
  return {"52",   "2", std::to_string(DataId), "0", Symbol, "STK", "SMART", "", "USD", "",
          Report, ""};
}

TEST(SimNewsFundamentals, ReportOfAStockOrError430) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const auto Got = Link.Ask(Fundamentals(61, "IBM", "ReportSnapshot"));
  ASSERT_EQ(Got.size(), 1u);
  ASSERT_EQ(Got[0].size(), 4u);
  EXPECT_EQ(TFieldList(Got[0].begin(), Got[0].begin() + 3), (TFieldList{"51", "1", "61"}));
  const std::string& Xml = Got[0][3];
  EXPECT_NE(Xml.find("<ReportSnapshot"), std::string::npos);
  EXPECT_NE(Xml.find("</ReportSnapshot>"), std::string::npos);
  EXPECT_NE(Xml.find("<IssueID Type=\"Ticker\">IBM</IssueID>"), std::string::npos);
  char Price[32];
  // The brackets of the XML tags are part of the search, so the whole value must match: 123.4 is
  // looked for as >123.40< and would not be found inside a longer number.
  std::snprintf(Price, sizeof Price, ">%.2f<", TMarket(1).Quote("IBM").Last);
  EXPECT_NE(Xml.find(std::string("\"NPRICE\" Type=\"N\"") + Price), std::string::npos) << Xml;
  // Asked again under the same id, so the complete messages can be compared, header included.
  EXPECT_EQ(Link.Ask(Fundamentals(61, "IBM", "ReportSnapshot")), Got);  // from the seed

  // No such report: 430; no such company: the security is not known at all.
  for (const auto& [Request, Code] :
       {std::pair{Fundamentals(62, "IBM", "NoSuchReport"), 430},
        std::pair{Fundamentals(62, "NOSUCH", "ReportSnapshot"), 200}}) {
    const auto Refused = Link.Ask(Request);
    ASSERT_EQ(Refused.size(), 1u);
    EXPECT_EQ(ReadError(176, Refused[0]).Id, 62);
    EXPECT_EQ(ReadError(176, Refused[0]).Code, Code);
  }
  // Cancelling a report that was already delivered gets no answer, not even an error.
  EXPECT_TRUE(Link.Ask({"53", "1", "61"}).empty());
}

// ---------------------------------------------------------------- faults

// A request one field off or with a malformed field is refused as a
// reading error under its id, when that id could be read.
TEST(SimNewsRequests, FaultyRequestsAreRefused) {
  struct TCase {
    const char* Name;
    int32_t Sv;
    TFieldList Request;
    int64_t Id;
  };
  TScanCriteria BadRows;
  BadRows.Rows = "x";
  // Layout faults are made by building a request for one version and sending it at another. The
  // events request for 171 has seven fields: three too few at 173, four too many at 170. The
  // bulletins request has no id of its own, so its error comes under -1.
  const std::vector<TCase> Cases = {
      {"scan rows not a number", 176, ScanRequest(176, 8, BadRows), 8},
      {"article without options from 128", 128, Article(127, 9, "BRFG", "BRFG$IBM-0"), 9},
      {"article with options before 128", 127, Article(128, 9, "BRFG", "BRFG$IBM-0"), 9},
      {"headlines total not a number", 176, {"86", "10", "1", "BRFG", "", "", "x", ""}, 10},
      {"events without dates from 173", 173, WshEvents(171, 11, 1, "", "", ""), 11},
      {"events with filters before 171", 170, WshEvents(171, 11, 1, "", "", ""), 11},
      {"fundamentals without options",
       176,
       {"52", "2", "12", "0", "IBM", "STK", "SMART", "", "USD", "", "ReportSnapshot"},
       12},
      {"bulletins flag not 0 or 1", 176, {"12", "1", "7"}, -1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new link for each case, since the server version is fixed when it opens and one refused
    // request should not affect the next.
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Case.Sv, NoSteps));
    const TError E = ReadError(Case.Sv, Only(Link.Ask(Case.Request)));
    EXPECT_EQ(E.Code, 320);
    EXPECT_EQ(E.Id, Case.Id);
  }
}

}  // namespace
}  // namespace qorsim
