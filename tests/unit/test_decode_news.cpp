// News, bulletins, fundamental data, the event calendar and the scanner's
// answers as the peer sends them: each callback is recorded as one line of
// text, and every message is also fed one field short.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::Fields;
using test::Frame;
using test::TFields;
using TLines = std::vector<std::string>;

// The id the replay session registers its scan under. The "7" in the scanner messages below has to
// match it, while 99 is used as an id that no scan has.
constexpr int32_t KnownScan = 7;

// Seventeen significant digits are enough to tell any two doubles apart, so equal text here means
// equal values. 475.5 still prints as "475.5".
std::string Num(double Value) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}

// Every field of a scanner row, in wire order, joined by "|".
std::string Show(const TQorScanResultItem& Row) {
  // Empty fields stay visible as adjacent bars, so a value that slips into its neighbour's place
  // changes the text. The security type and the right print as enum names, not as the codes the
  // peer sends.
  return std::to_string(Row.Rank) + "|" + std::to_string(Row.ContractId) + "|" + Row.Symbol + "|" +
         EnumName(Row.SecurityType) + "|" + Row.Expiry + "|" + Num(Row.Strike) + "|" +
         EnumName(Row.Right) + "|" + Row.Exchange + "|" + Row.Currency + "|" + Row.LocalSymbol +
         "|" + Row.MarketName + "|" + Row.TradingClass + "|" + Row.Distance + "|" + Row.Benchmark +
         "|" + Row.Projection + "|" + Row.LegsString;
}

// Keeps the order in which the scan holds its rows, so a comparison catches swapped rows as well
// as wrong ones.
TLines Rows(const TQorScan& Scan) {
  TLines Result;
  for (const TQorScanResultItem& Row : Scan.ScanItems()) Result.push_back(Show(Row));
  return Result;
}

// A replay session at a server version, with one subscribed scan, that
// records the callbacks of this family.
class TNewsReplay {
 public:
  // The callbacks capture this, so the object must stay where it was built. Prefixed goes both to
  // the socket and to FPrefixed, because the way Feed packs a message has to agree with what the
  // socket expects. Handlers and scan are in place before StartReplay.
  explicit TNewsReplay(int32_t ServerVersion, bool Prefixed = true) : FPrefixed(Prefixed) {
    Socket.Setv100plusAPICalls(Prefixed);
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& E) {
      Lines.push_back("Error " + std::to_string(Id) + " " + std::to_string(E.CodeMsgPair.Code));
    };
    Socket.OnNewsBulletin = [this](TQorSocket*, int32_t Id, const std::string& Text,
                                   const std::string& Source) {
      Lines.push_back("NewsBulletin " + std::to_string(Id) + " " + Text + " " + Source);
    };
    Socket.OnExchangeStatus = [this](TQorSocket*, int32_t Id, TQorExchangeStatus Status,
                                     const std::string& Text, const std::string& Source) {
      Lines.push_back("ExchangeStatus " + std::to_string(Id) + " " + EnumName(Status) + " " + Text +
                      " " + Source);
    };
    Socket.OnScannerParam = [this](TQorSocket*, const std::string& Parameters) {
      Lines.push_back("ScannerParam " + Parameters);
    };
    // Count is read while the callback runs, so the number in the line shows that the new rows are
    // already stored when it fires.
    Socket.OnScannerData = [this](TQorSocket*, TQorScan* Scan) {
      Lines.push_back("ScannerData " + std::to_string(Scan->ScanId()) + " " +
                      std::to_string(Scan->Count()));
    };
    // The time is a count of days in which 25569 is the first of January 1970. The peer sends
    // seconds, so 86400 of them arrive here as 25570.
    Socket.OnCurrentTime = [this](TQorSocket*, TDateTime Time) {
      Lines.push_back("CurrentTime " + Num(Time));
    };
    Socket.OnFundamentalData = [this](TQorSocket*, int32_t Id, const std::string& Data) {
      Lines.push_back("FundamentalData " + std::to_string(Id) + " " + Data);
    };
    Socket.OnNewsArticle = [this](TQorSocket*, int32_t Id, int32_t Type, const std::string& Text) {
      Lines.push_back("NewsArticle " + std::to_string(Id) + " " + std::to_string(Type) + " " +
                      Text);
    };
    Socket.OnNewsProvider = [this](TQorSocket*, int32_t Item, int32_t Count,
                                   const std::string& Code, const std::string& Name) {
      Lines.push_back("NewsProvider " + std::to_string(Item) + " " + std::to_string(Count) + " " +
                      Code + " " + Name);
    };
    Socket.OnHistoricalNews = [this](TQorSocket*, int32_t Id, const std::string& Time,
                                     const std::string& Provider, const std::string& Article,
                                     const std::string& Headline) {
      Lines.push_back("HistoricalNews " + std::to_string(Id) + " " + Time + " " + Provider + " " +
                      Article + " " + Headline);
    };
    Socket.OnHistoricalNewsEnd = [this](TQorSocket*, int32_t Id, bool HasMore) {
      Lines.push_back("HistoricalNewsEnd " + std::to_string(Id) + (HasMore ? " more" : " done"));
    };
    Socket.OnReplaceFAEnd = [this](TQorSocket*, int32_t Id, const std::string& Text) {
      Lines.push_back("ReplaceFAEnd " + std::to_string(Id) + " " + Text);
    };
    Socket.OnWsHorizonMeta = [this](TQorSocket*, int32_t Id, const std::string& Text) {
      Lines.push_back("WsHorizonMeta " + std::to_string(Id) + " " + Text);
    };
    Socket.OnWsHorizonEvents = [this](TQorSocket*, int32_t Id, const std::string& Text) {
      Lines.push_back("WsHorizonEvents " + std::to_string(Id) + " " + Text);
    };
    // The socket's list takes ownership, and this scan becomes item 0, which Scan relies on.
    Socket.Scanner().Add(std::make_unique<TQorScan>(KnownScan, TQorScanCriteria()));
    Socket.StartReplay(ServerVersion);
  }

  // Clearing first makes the result the callbacks of these bytes alone. Input that does not yet
  // complete a message stays with the socket, so a test may split one message over two calls.
  TLines Feed(const std::string& Bytes) {
    Lines.clear();
    Socket.ReplayInput(Bytes.data(), Bytes.size());
    return Lines;
  }
  // Packs the message the way the session was set up. Tests that join several messages pack them
  // themselves and use the overload above.
  TLines Feed(const TFields& Message) { return Feed(FPrefixed ? Frame(Message) : Fields(Message)); }
  TQorScan& Scan() { return *Socket.Scanner().Items(0); }

  TQorSocket Socket;
  TLines Lines;

 private:
  bool FPrefixed;
};

// Takes the head by value, so a braced list can be passed and is extended in place. The row count
// inside the head is written by the caller and has to match the number of parts, unless a test
// wants them to disagree.
TFields With(TFields Head, const std::vector<TFields>& Parts) {
  for (const TFields& Part : Parts) Head.insert(Head.end(), Part.begin(), Part.end());
  return Head;
}

// Scanner rows as the peer writes them, with and without the contract id.
const TFields AppleRow{"1",   "265598", "AAPL", "STK", "",     "0",     "",          "SMART",
                       "USD", "AAPL",   "NMS",  "NMS", "2.5%", "bench", "projected", "legs"};
// The empty expiry leaves two bars before the strike, and the empty right reads as rtNone.
const std::string AppleShown =
    "1|265598|AAPL|stStock||0|rtNone|SMART|USD|AAPL|NMS|NMS|2.5%|bench|"
    "projected|legs";
// The last four fields are empty, which gives the four bars at the end of the text below.
const TFields OptionRow{"2",   "76792991", "SPY", "OPT", "20240119", "475.5", "C", "CBOE",
                        "USD", "SPY C475", "SPY", "SPY", "",         "",      "",  ""};
const std::string OptionShown =
    "2|76792991|SPY|stOption|20240119|475.5|rtCall|CBOE|USD|SPY C475|SPY|SPY||||";

// The contract id is the second field, behind the rank, so a row of 16 fields becomes one of 15.
// The row must have at least two fields.
TFields WithoutContractId(TFields Row) {
  Row.erase(Row.begin() + 1);
  return Row;
}

// ---------------------------------------------------------------- news and the rest

TEST(DecodeNews, MessagesAndTheirCallbacks) {
  struct TCase {
    const char* Name;
    TFields Message;
    TLines Expected;
  };
  // Providers are numbered from 1, and each callback also carries the total, as in "1 2" and "2
  // 2". A count of 0 or below gives neither a callback nor an error line.
  const TCase Cases[] = {
      {"fundamental data",
       {"51", "1", "4", "<xml a=\"1\"/>"},
       {"FundamentalData 4 <xml a=\"1\"/>"}},
      {"news article", {"83", "3", "1", "Body text"}, {"NewsArticle 3 1 Body text"}},
      {"news providers",
       {"85", "2", "BZ", "Benzinga", "FLY", "Fly on the Wall"},
       {"NewsProvider 1 2 BZ Benzinga", "NewsProvider 2 2 FLY Fly on the Wall"}},
      {"no news providers", {"85", "0"}, {}},
      {"a negative count of providers", {"85", "-1"}, {}},
      {"historical news keeps its time as text",
       {"86", "3", "2024-01-02 10:00:00.0", "BZ", "BZ$1", "Headline"},
       {"HistoricalNews 3 2024-01-02 10:00:00.0 BZ BZ$1 Headline"}},
      {"historical news end, more to come", {"87", "3", "1"}, {"HistoricalNewsEnd 3 more"}},
      {"historical news end, all sent", {"87", "3", "0"}, {"HistoricalNewsEnd 3 done"}},
      {"replace FA end", {"103", "5", "replaced"}, {"ReplaceFAEnd 5 replaced"}},
      {"calendar meta data", {"104", "6", "{\"m\":[]}"}, {"WsHorizonMeta 6 {\"m\":[]}"}},
      {"calendar events", {"105", "7", "[{}]"}, {"WsHorizonEvents 7 [{}]"}},
      {"current time 0 is the first of January 1970", {"49", "1", "0"}, {"CurrentTime 25569"}},
  };
  for (const TCase& Case : Cases) {
    TNewsReplay Replay(176);
    EXPECT_EQ(Replay.Feed(Case.Message), Case.Expected) << Case.Name;
  }
}

// One message id serves two callbacks: type 1 is news, 2 and 3 become an exchange status. Any
// other type in the table is dropped without an error.
TEST(DecodeNewsBulletin, TypeSaysNewsOrExchangeStatus) {
  struct TCase {
    const char* Type;
    TLines Expected;
  };
  const TCase Cases[] = {
      {"1", {"NewsBulletin 9 Trading halted NYSE"}},
      {"2", {"ExchangeStatus 9 esAvailable Trading halted NYSE"}},
      {"3", {"ExchangeStatus 9 esUnAvailable Trading halted NYSE"}},
      {"4", {}},
      {"0", {}},
      {"-1", {}},
  };
  for (const TCase& Case : Cases) {
    TNewsReplay Replay(176);
    EXPECT_EQ(Replay.Feed(TFields{"14", "1", "9", Case.Type, "Trading halted", "NYSE"}),
              Case.Expected)
        << Case.Type;
  }
}

// ---------------------------------------------------------------- scanner

TEST(DecodeScannerParameters, BareLineFeedsGetCarriageReturns) {
  struct TCase {
    const char* Name;
    std::string Sent;
    std::string Kept;
  };
  // One carriage return and line feed pair anywhere turns the conversion off for the whole text,
  // even for its bare line feeds. In the third case the carriage return stands before "<", so
  // there is no pair and the later line feed gets its own.
  const TCase Cases[] = {
      {"line feeds alone", "<a>\n<b/>\n</a>\n", "<a>\r\n<b/>\r\n</a>\r\n"},
      {"one pair leaves the text as it is", "<a>\r\n<b/>\n</a>\n", "<a>\r\n<b/>\n</a>\n"},
      {"a carriage return alone is no pair", "<a>\r<b/>\n", "<a>\r<b/>\r\n"},
      {"no line end", "<a/>", "<a/>"},
      {"empty", "", ""},
  };
  for (const TCase& Case : Cases) {
    TNewsReplay Replay(176);
    EXPECT_EQ(Replay.Feed(TFields{"19", "1", Case.Sent}), TLines{"ScannerParam " + Case.Kept})
        << Case.Name;
    // The scanner list keeps the converted text too, not the text as sent.
    EXPECT_EQ(Replay.Socket.Scanner().Parameters(), Case.Kept) << Case.Name;
  }
}

TEST(DecodeScannerData, Version3RowsCarryTheContractId) {
  TNewsReplay Replay(176);
  // The head reads: message 20, version 3, scan 7, two rows.
  EXPECT_EQ(Replay.Feed(With({"20", "3", "7", "2"}, {AppleRow, OptionRow})),
            TLines{"ScannerData 7 2"});
  EXPECT_EQ(Rows(Replay.Scan()), (TLines{AppleShown, OptionShown}));
}

// The rows come back in swapped order and without ids, so an id left over from the first answer
// would show up as a value other than 0.
TEST(DecodeScannerData, Version2RowsKeepNoContractIdOfAnEarlierAnswer) {
  TNewsReplay Replay(176);
  Replay.Feed(With({"20", "3", "7", "2"}, {AppleRow, OptionRow}));
  // The same rows again without their contract ids, in the other order.
  EXPECT_EQ(Replay.Feed(With({"20", "2", "7", "2"},
                             {WithoutContractId(OptionRow), WithoutContractId(AppleRow)})),
            TLines{"ScannerData 7 2"});
  EXPECT_EQ(
      Rows(Replay.Scan()),
      (TLines{"2|0|SPY|stOption|20240119|475.5|rtCall|CBOE|USD|SPY C475|SPY|SPY||||",
              "1|0|AAPL|stStock||0|rtNone|SMART|USD|AAPL|NMS|NMS|2.5%|bench|projected|legs"}));
}

// The scan is filled first, so a count of 0 afterwards proves that the old rows went. A negative
// count acts like 0.
TEST(DecodeScannerData, AnswerOfNoRowsEmptiesTheScanAndStillFires) {
  for (const char* Count : {"0", "-1"}) {
    TNewsReplay Replay(176);
    Replay.Feed(With({"20", "3", "7", "2"}, {AppleRow, OptionRow}));
    EXPECT_EQ(Replay.Feed(TFields{"20", "3", "7", Count}), TLines{"ScannerData 7 0"}) << Count;
    EXPECT_EQ(Replay.Scan().Count(), 0) << Count;
  }
}

TEST(DecodeScannerData, RowsOfAnUnknownScanAreReadPastSilently) {
  // Unframed, so the rows must be read to find the message behind them.
  TNewsReplay Replay(176, false);
  // Gives the known scan one row, which must still be there after the answer for the other scan.
  Replay.Feed(With({"20", "3", "7", "1"}, {AppleRow}));
  // Two rows of 16 fields stand between the unknown scan's head and the time message. Reading one
  // field too few or too many would lose the time callback.
  const std::string Bytes =
      Fields(With({"20", "3", "99", "2"}, {AppleRow, OptionRow})) + Fields({"49", "1", "86400"});
  EXPECT_EQ(Replay.Feed(Bytes), TLines{"CurrentTime 25570"});
  EXPECT_EQ(Rows(Replay.Scan()), TLines{AppleShown});
}

// Two scans share id 7. The one added later, item 1, gets the row and item 0 stays empty.
TEST(DecodeScannerData, LastScanOfAnIdTakesTheRows) {
  TNewsReplay Replay(176);
  Replay.Socket.Scanner().Add(std::make_unique<TQorScan>(KnownScan, TQorScanCriteria()));
  EXPECT_EQ(Replay.Feed(With({"20", "3", "7", "1"}, {AppleRow})), TLines{"ScannerData 7 1"});
  EXPECT_EQ(Replay.Socket.Scanner().Items(0)->Count(), 0);
  EXPECT_EQ(Rows(*Replay.Socket.Scanner().Items(1)), TLines{AppleShown});
}

// ---------------------------------------------------------------- short and malformed messages

struct TShortCase {
  const char* Name;
  // Complete as it stands, and not decodable without its last field, because both short-message
  // tests cut that field off.
  TFields Message;
  TLines Expected;
};

// Built from AppleRow, which must stay defined above it in this file so that it is initialised
// first.
const TShortCase ShortCases[] = {
    {"news bulletin", {"14", "1", "9", "1", "Halt", "NYSE"}, {"NewsBulletin 9 Halt NYSE"}},
    {"scanner parameters", {"19", "1", "<a>\n</a>"}, {"ScannerParam <a>\r\n</a>"}},
    {"scanner data, version 3", With({"20", "3", "7", "1"}, {AppleRow}), {"ScannerData 7 1"}},
    {"scanner data, version 2",
     With({"20", "2", "7", "1"}, {WithoutContractId(AppleRow)}),
     {"ScannerData 7 1"}},
    {"fundamental data", {"51", "1", "4", "<x/>"}, {"FundamentalData 4 <x/>"}},
    {"news article", {"83", "3", "0", "Body"}, {"NewsArticle 3 0 Body"}},
    {"news providers",
     {"85", "2", "BZ", "Benzinga", "FLY", "Fly"},
     {"NewsProvider 1 2 BZ Benzinga", "NewsProvider 2 2 FLY Fly"}},
    {"historical news", {"86", "3", "t", "BZ", "BZ$1", "H"}, {"HistoricalNews 3 t BZ BZ$1 H"}},
    {"historical news end", {"87", "3", "1"}, {"HistoricalNewsEnd 3 more"}},
    {"replace FA end", {"103", "5", "ok"}, {"ReplaceFAEnd 5 ok"}},
    {"calendar meta data", {"104", "6", "{}"}, {"WsHorizonMeta 6 {}"}},
    {"calendar events", {"105", "7", "[]"}, {"WsHorizonEvents 7 []"}},
};

TFields AllButLast(TFields Message) {
  Message.pop_back();
  return Message;
}

// The frame's length tells the socket that no more fields will come, so the gap is an error and
// not a wait. It is the sole line expected: with two news providers, even the complete first one
// is not reported.
TEST(DecodeNewsShort, FramedMessageOneFieldShortIsMalformedAndChangesNothing) {
  for (const TShortCase& Case : ShortCases) {
    TNewsReplay Replay(176);
    EXPECT_EQ(Replay.Feed(AllButLast(Case.Message)), TLines{"Error -1 950"}) << Case.Name;
    EXPECT_EQ(Replay.Scan().Count(), 0) << Case.Name;
    EXPECT_EQ(Replay.Socket.Scanner().Parameters(), "") << Case.Name;
    // The stream goes on with the next frame.
    EXPECT_EQ(Replay.Feed(Case.Message), Case.Expected) << Case.Name;
  }
}

// Without a length prefix the socket cannot know that the message is short, so it stays silent.
// Sending the missing field alone must then give the full result once, with no callback repeated
// for the part already received.
TEST(DecodeNewsShort, UnframedMessageWaitsForItsLastFieldThenActsOnce) {
  for (const TShortCase& Case : ShortCases) {
    TNewsReplay Replay(176, false);
    EXPECT_EQ(Replay.Feed(AllButLast(Case.Message)), TLines{}) << Case.Name;
    EXPECT_EQ(Replay.Scan().Count(), 0) << Case.Name;
    EXPECT_EQ(Replay.Feed(Fields({Case.Message.back()})), Case.Expected) << Case.Name;
  }
}

// 2147483647 is the largest int32_t. The frame runs out after at most one row or provider, and
// neither that entry nor the count may have an effect.
TEST(DecodeNewsShort, HugeCountOnAShortFrameIsMalformed) {
  struct TCase {
    const char* Name;
    TFields Message;
  };
  const TCase Cases[] = {
      {"scanner rows", With({"20", "3", "7", "2147483647"}, {AppleRow})},
      {"news providers", {"85", "2147483647", "BZ", "Benzinga"}},
  };
  for (const TCase& Case : Cases) {
    TNewsReplay Replay(176);
    EXPECT_EQ(Replay.Feed(Case.Message), TLines{"Error -1 950"}) << Case.Name;
    EXPECT_EQ(Replay.Scan().Count(), 0) << Case.Name;
  }
}

TEST(DecodeNewsShort, MalformedNumbersAreReportedAndSkipped) {
  // A bad number spoils the message wherever it stands: the type "x", the strike "1.2.3", the
  // count "two", and the id "3x", whose leading digit does not rescue it.
  const TFields Cases[] = {
      {"14", "1", "9", "x", "Halt", "NYSE"},
      With({"20", "3", "7", "1"}, {{"1", "265598", "AAPL", "STK", "", "1.2.3", "", "SMART", "USD",
                                    "AAPL", "NMS", "NMS", "", "", "", ""}}),
      {"85", "two", "BZ", "Benzinga"},
      {"87", "3x", "1"},
  };
  for (const TFields& Message : Cases) {
    TNewsReplay Replay(176);
    // Both frames go in together, so the time callback shows that decoding picks up at the next
    // frame right behind the bad one.
    EXPECT_EQ(Replay.Feed(Frame(Message) + Frame({"49", "1", "0"})),
              (TLines{"Error -1 950", "CurrentTime 25569"}))
        << Message[0];
    EXPECT_EQ(Replay.Scan().Count(), 0) << Message[0];
  }
}

}  // namespace
}  // namespace qor
