// Depth and historical data as the peer sends them, at the server versions
// where fields appear or go: every callback is recorded as one line of text,
// every message is also fed one field short, and the bars of stored requests
// go to the history store instead of the bar callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::Fields;
using test::Frame;
using TLines = std::vector<std::string>;
using TMessage = std::vector<std::string>;

std::string Num(double Value) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}
std::string Flag(bool Value) { return Value ? "true" : "false"; }

std::string Show(const TQorHistoricalChartData& Bar) {
  return Bar.Date + " " + Num(Bar.Open) + " " + Num(Bar.High) + " " + Num(Bar.Low) + " " +
         Num(Bar.Close) + " " + Num(Bar.WAP) + " " + Num(Bar.Volume) + " " +
         std::to_string(Bar.TradeCount) + " " + Flag(Bar.HasGaps);
}

// Every field of the tick record, so that a field a kind must leave alone
// shows too.
std::string Show(const TQorTickData& Tick) {
  // The texts stand in brackets so that an empty one shows as [] and one with a space, such as T
  // I, cannot be mistaken for two fields.
  return std::string(EnumName(Tick.TickType)) + " " + Num(Tick.Time) + " " + Flag(Tick.PastLimit) +
         " " + Flag(Tick.Unreported) + " " + Num(Tick.Price) + " " + Num(Tick.Size) + " [" +
         Tick.Exchange + "] [" + Tick.SpecialConditions + "] " + Num(Tick.BidPrice) + " " +
         Num(Tick.AskPrice) + " " + Num(Tick.BidSize) + " " + Num(Tick.AskSize) + " " +
         Flag(Tick.BidPastLow) + " " + Flag(Tick.AskPastHigh) + " " + Num(Tick.MidPoint);
}

// A replayed session at a server version, framed or not, that records every
// callback of this family and every error as a line.
class THistoryReplay {
 public:
  // Prefixed has to reach both the socket and FPrefixed, or Encode would build bytes the socket
  // cuts up differently. The handlers capture this, so the object must not move, and they are in
  // place before the replay starts.
  THistoryReplay(int32_t ServerVersion, bool Prefixed) : FPrefixed(Prefixed) {
    Socket.Setv100plusAPICalls(Prefixed);
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& E) {
      Add("Error " + std::to_string(Id) + " " + std::to_string(E.CodeMsgPair.Code));
    };
    // Size and price are labelled because the callback takes them in the opposite order to the
    // wire: 10.5 and 300 must come out as size 300 price 10.5.
    Socket.OnMarketDepth = [this](TQorSocket*, int32_t Id, int32_t Index, int32_t Operation,
                                  int32_t Side, double Size, double Price) {
      Add("MarketDepth " + std::to_string(Id) + " " + std::to_string(Index) + " " +
          std::to_string(Operation) + " " + std::to_string(Side) + " size " + Num(Size) +
          " price " + Num(Price));
    };
    Socket.OnMarketLevel2 = [this](TQorSocket*, int32_t Id, int32_t Index, int32_t Operation,
                                   int32_t Side, double Size, double Price, const std::string& MMId,
                                   bool SmartDepth) {
      Add("MarketLevel2 " + std::to_string(Id) + " " + std::to_string(Index) + " " +
          std::to_string(Operation) + " " + std::to_string(Side) + " size " + Num(Size) +
          " price " + Num(Price) + " " + MMId + " " + Flag(SmartDepth));
    };
    Socket.OnHistoricalData = [this](TQorSocket*, int32_t Id, int32_t Item, int32_t Count,
                                     const TQorHistoricalChartData& Bar) {
      Add("HistoricalData " + std::to_string(Id) + " " + Entry(Item, Count) + " " + Show(Bar));
    };
    Socket.OnHistoricalDataUpdate = [this](TQorSocket*, int32_t Id,
                                           const TQorHistoricalChartData& Bar) {
      Add("HistoricalDataUpdate " + std::to_string(Id) + " " + Show(Bar));
    };
    // Item is the request's index in the store, Offset the first line affected and Count the
    // number of lines added, where 0 means that the line at Offset was amended in place.
    Socket.OnStoredHistoryItemUpdated = [this](TQorSocket*, int32_t Item, int32_t Offset,
                                               int32_t Count) {
      Add("StoredHistoryItemUpdated " + std::to_string(Item) + " " + std::to_string(Offset) + " " +
          std::to_string(Count));
    };
    Socket.OnRealTimeData = [this](TQorSocket*, int32_t Id, const TQorRealTimeData& Bar) {
      Add("RealTimeData " + std::to_string(Id) + " " + Num(Bar.DateTime) + " " + Num(Bar.Open) +
          " " + Num(Bar.High) + " " + Num(Bar.Low) + " " + Num(Bar.Close) + " " + Num(Bar.WAP) +
          " " + Num(Bar.Volume) + " " + std::to_string(Bar.TradeCount));
    };
    Socket.OnHeadTimestamp = [this](TQorSocket*, int32_t Id, const std::string& Stamp) {
      Add("HeadTimestamp " + std::to_string(Id) + " " + Stamp);
    };
    Socket.OnHistogramData = [this](TQorSocket*, int32_t Id, int32_t Item, int32_t Count,
                                    double Price, double Size) {
      Add("HistogramData " + std::to_string(Id) + " " + Entry(Item, Count) + " " + Num(Price) +
          " " + Num(Size));
    };
    Socket.OnHistoricalTickData = [this](TQorSocket*, int32_t Id, const TQorTickData& Tick) {
      Add("HistoricalTick " + std::to_string(Id) + " " + Show(Tick));
    };
    Socket.OnTickByTickData = [this](TQorSocket*, int32_t Id, const TQorTickData& Tick) {
      Add("TickByTick " + std::to_string(Id) + " " + Show(Tick));
    };
    // Start, end and zone belong to the whole answer and are sent once, yet they come with every
    // session, so each line repeats them.
    Socket.OnHistoricalSession = [this](TQorSocket*, int32_t Id, int32_t Item, int32_t Count,
                                        const std::string& Start, const std::string& End,
                                        const std::string& Zone,
                                        const TQorHistoricalSession& Session) {
      Add("HistoricalSession " + std::to_string(Id) + " " + Entry(Item, Count) + " " + Start + " " +
          End + " " + Zone + " " + Session.StartDateTime + " " + Session.EndDateTime + " " +
          Session.RefDate);
    };
    Socket.OnHistoricalDataStartEndTime = [this](TQorSocket*, int32_t Id, const std::string& Start,
                                                 const std::string& End) {
      Add("StartEnd " + std::to_string(Id) + " " + Start + " " + End);
    };
    Socket.StartReplay(ServerVersion);
  }

  TLines Feed(const std::string& Bytes) {
    Lines.clear();
    Socket.ReplayInput(Bytes.data(), Bytes.size());
    return Lines;
  }
  TLines Feed(const TMessage& Message) { return Feed(Encode(Message)); }
  std::string Encode(const TMessage& Message) const {
    return FPrefixed ? Frame(Message) : Fields(Message);
  }
  // Registers a request with the store, as GetHistoricalData does while
  // storing is on: the answers of DataId then go to its item.
  void StoreRequest(int32_t DataId) {
    // A fatal check in a helper leaves only the helper: on failure the test runs on without
    // storing being switched on here, so later mismatches may follow from this one.
    ASSERT_TRUE(Socket.HistoricalDataStore().StoredGetHistoricalData(
        DataId, "AAPL", "AAPL", "SMART", "", "USD", "NASDAQ", "", stStock, rtNone, 0, "", 1, 1,
        bs1min, cdTrades, false, false, false, 2, 265598, "", {}));
    // Both parts are needed: with storing on, bars of a request that is not registered are
    // dropped, and with it off they go to the callbacks even though the item exists.
    Socket.SetStoredHistoricalData(true);
  }

  TQorSocket Socket;
  TLines Lines;

 private:
  // Entries are numbered from 1, so a list of two shows as 1/2 and 2/2.
  static std::string Entry(int32_t Item, int32_t Count) {
    return std::to_string(Item) + "/" + std::to_string(Count);
  }
  void Add(std::string Line) { Lines.push_back(std::move(Line)); }
  bool FPrefixed;
};

// A message that follows another one in a stream: a field read too many or
// too few would swallow or misplace it.
const TMessage Next = {"108", "99", "s", "e"};
// Has to match what the start-and-end handler prints for Next; change the two together.
const std::string NextLine = "StartEnd 99 s e";

TLines With(TLines Lines, const TLines& More) {
  Lines.insert(Lines.end(), More.begin(), More.end());
  return Lines;
}

// 2023-11-14 22:13:20 UTC as Unix seconds and as a date-time.
const std::string Seconds = "1700000000";
// The lines compare 17 digits, so the order of the arithmetic counts: 1700000000 / 86400 is about
// 19675.9259 days, and with 25569 added about 45244.9259. Summing in another order could change
// the last digit.
const std::string SecondsDateTime = Num(1700000000 / 86400.0 + 25569);

// ---------------------------------------------------------------- every message

struct TWhole {
  const char* Name;
  int32_t Sv;
  TMessage Message;
  TLines Lines;
};

// Three tests run over this table, so an entry has to suit them all: followed by another message,
// cut by its last field, and split at each byte. It must therefore be exactly as long as its
// layout at Sv demands, with a last field the decoder cannot do without.
std::vector<TWhole> WholeMessages() {
  // At 123 message 17 starts with version 3, id 7, start, end and count 2; at 124 the version is
  // gone, and at 196 the count follows the id directly. The update message sends 1 1.5 2 0.5 as
  // open, close, high and low, which the line shows as 1 2 0.5 1.5. Mask 3 on a last tick sets
  // both past limit and unreported, while mask 2 on a bid and ask tick sets bid past low.
  return {
      {"market depth: size before price",
       176,
       {"12", "1", "5", "3", "1", "0", "10.5", "300"},
       {"MarketDepth 5 3 1 0 size 300 price 10.5"}},
      {"level 2 below 146: no smart depth",
       145,
       {"13", "1", "5", "2", "NSDQ", "0", "1", "10.5", "300"},
       {"MarketLevel2 5 2 0 1 size 300 price 10.5 NSDQ false"}},
      {"level 2 from 146",
       146,
       {"13", "1", "5", "2", "NSDQ", "0", "1", "10.5", "300", "1"},
       {"MarketLevel2 5 2 0 1 size 300 price 10.5 NSDQ true"}},
      {"historical data below 124: version, start and end, has-gaps text",
       123,
       {"17", "3",   "7",   "20240102", "20240103", "2",    "20240102", "1",
        "2",  "0.5", "1.5", "100",      "1.25",     "True", "12",       "20240103",
        "2",  "3",   "1.5", "2.5",      "200",      "2.25", "false",    "13"},
       {"HistoricalData 7 1/2 20240102 1 2 0.5 1.5 1.25 100 12 true",
        "HistoricalData 7 2/2 20240103 2 3 1.5 2.5 2.25 200 13 false"}},
      {"historical data from 124: no version, no has-gaps text",
       124,
       {"17", "7", "20240102", "20240103", "1", "20240102", "1", "2", "0.5", "1.5", "100", "1.25",
        "12"},
       {"HistoricalData 7 1/1 20240102 1 2 0.5 1.5 1.25 100 12 false"}},
      {"historical data from 196: start and end in their own message",
       196,
       {"17", "7", "1", "20240102", "1", "2", "0.5", "1.5", "100", "1.25", "12"},
       {"HistoricalData 7 1/1 20240102 1 2 0.5 1.5 1.25 100 12 false"}},
      {"historical data update: close before high and low",
       176,
       {"90", "7", "12", "20240102", "1", "1.5", "2", "0.5", "1.25", "100"},
       {"HistoricalDataUpdate 7 20240102 1 2 0.5 1.5 1.25 100 12 false"}},
      {"real-time bar",
       176,
       {"50", "3", "8", Seconds, "1", "2", "0.5", "1.5", "100", "1.25", "12"},
       {"RealTimeData 8 " + SecondsDateTime + " 1 2 0.5 1.5 1.25 100 12"}},
      {"head timestamp",
       176,
       {"88", "5", "20240102-14:30:00"},
       {"HeadTimestamp 5 20240102-14:30:00"}},
      {"histogram",
       176,
       {"89", "6", "2", "10.5", "300", "10.75", "100"},
       {"HistogramData 6 1/2 10.5 300", "HistogramData 6 2/2 10.75 100"}},
      {"historical ticks, midpoint: the value in Price",
       176,
       {"96", "9", "1", Seconds, "0", "10.5", "0", "1"},
       {"HistoricalTick 9 tdMidPoint " + SecondsDateTime +
        " false false 10.5 0 [] [] 0 0 0 0 false false 0"}},
      {"historical ticks, bid and ask: mask 1 is ask past high",
       176,
       {"97", "9", "2", Seconds, "1", "10.5", "10.75", "300", "200", Seconds, "2", "10.25", "10.5",
        "100", "400", "1"},
       {"HistoricalTick 9 tdBidAsk " + SecondsDateTime +
            " false false 0 0 [] [] 10.5 10.75 300 200 false true 0",
        "HistoricalTick 9 tdBidAsk " + SecondsDateTime +
            " false false 0 0 [] [] 10.25 10.5 100 400 true false 0"}},
      {"historical ticks, last",
       176,
       {"98", "9", "1", Seconds, "3", "10.5", "300", "ISLAND", "T I", "1"},
       {"HistoricalTick 9 tdLast " + SecondsDateTime +
        " true true 10.5 300 [ISLAND] [T I] 0 0 0 0 false false 0"}},
      {"historical ticks, none: the final int is still read", 176, {"96", "9", "0", "1"}, {}},
      {"historical session",
       176,
       {"106", "4", "20240102-09:30:00", "20240103-16:00:00", "US/Eastern", "2", "a1", "b1",
        "20240102", "a2", "b2", "20240103"},
       {"HistoricalSession 4 1/2 20240102-09:30:00 20240103-16:00:00 US/Eastern a1 b1 20240102",
        "HistoricalSession 4 2/2 20240102-09:30:00 20240103-16:00:00 US/Eastern a2 b2 20240103"}},
      {"historical data start and end",
       176,
       {"108", "7", "20240102 09:30:00", "20240103 16:00:00"},
       {"StartEnd 7 20240102 09:30:00 20240103 16:00:00"}},
  };
}

TEST(DecodeHistoryEveryMessage, FramedWholeAndFollowedByTheNext) {
  for (const TWhole& Case : WholeMessages()) {
    THistoryReplay R(Case.Sv, true);
    // Both frames arrive in one buffer, so this also checks that decoding goes on behind the first
    // and that the entries keep their order.
    EXPECT_EQ(R.Feed(Frame(Case.Message) + Frame(Next)), With(Case.Lines, {NextLine})) << Case.Name;
  }
}

// A frame one field short is malformed: none of its entries is reported,
// and the next frame is decoded.
TEST(DecodeHistoryEveryMessage, FramedOneFieldShortIsSkipped) {
  for (const TWhole& Case : WholeMessages()) {
    TMessage Short = Case.Message;
    // For a list the lost field belongs to the last entry or comes after it: the histogram still
    // has a complete first entry, 10.5 and 300. Reporting nothing therefore means the whole
    // message is read before the first callback.
    Short.pop_back();
    THistoryReplay R(Case.Sv, true);
    EXPECT_EQ(R.Feed(Frame(Short) + Frame(Next)), (TLines{"Error -1 950", NextLine})) << Case.Name;
  }
}

// Without length prefixes a message waits for its fields wherever the bytes
// are split, and acts once when they are all there.
TEST(DecodeHistoryEveryMessage, UnframedSplitAnywhereActsOnce) {
  for (const TWhole& Case : WholeMessages()) {
    const std::string Stream = Fields(Case.Message) + Fields(Next);
    const TLines Expected = With(Case.Lines, {NextLine});
    // Both ends are included: at 0 and at the full size one of the two chunks is empty, which must
    // change nothing. In between, the cut also falls inside numbers, and the front part must not
    // be taken for a shorter number.
    for (size_t Split = 0; Split <= Stream.size(); ++Split) {
      THistoryReplay R(Case.Sv, false);
      TLines All = R.Feed(Stream.substr(0, Split));
      const TLines Rest = R.Feed(Stream.substr(Split));
      All.insert(All.end(), Rest.begin(), Rest.end());
      ASSERT_EQ(All, Expected) << Case.Name << ", split at " << Split;
    }
  }
}

// ---------------------------------------------------------------- lists and records

TEST(DecodeHistoryLists, HugeCountInAShortFrameReportsNothing) {
  // The largest signed 32-bit value, in front of data for a single entry. The count has to be held
  // against the fields present: taken at its word, it would have a decoder reserve or loop over
  // two billion entries.
  const std::string Huge = "2147483647";
  const TMessage Cases[] = {
      {"17", "7", Huge, "20240102", "1", "2", "0.5", "1.5", "100", "1.25", "12"},
      {"89", "6", Huge, "10.5", "300"},
      {"98", "9", Huge, Seconds, "3", "10.5", "300", "ISLAND", "", "1"},
      {"106", "4", "a", "b", "z", Huge, "a1", "b1", "r1"},
  };
  for (const TMessage& Message : Cases) {
    THistoryReplay R(199, true);
    EXPECT_EQ(R.Feed(Frame(Message) + Frame(Next)), (TLines{"Error -1 950", NextLine}))
        << Message[0];
  }
}

TEST(DecodeHistoryLists, MalformedNumberReportsNoEntry) {
  // In the bar message the first bar is complete and the x stands in the open of the second, so
  // the good bar must be held back too. In message 96 the bad text is the final flag, behind a
  // tick that is complete.
  const TMessage Cases[] = {
      {"12", "1", "5", "3", "1", "0", "ten", "300"},
      {"17", "7", "2", "20240102", "1", "2", "0.5", "1.5", "100", "1.25", "12", "20240103", "x",
       "3", "1.5", "2.5", "200", "2.25", "13"},
      {"89", "6", "2", "10.5", "300", "10.75", "lots"},
      {"96", "9", "1", Seconds, "0", "10.5", "0", "done"},
  };
  for (const TMessage& Message : Cases) {
    // A bad number is final: unframed, the decoder must report it once and not wait for more bytes
    // as it does for a missing field.
    for (const bool Prefixed : {true, false}) {
      THistoryReplay R(199, Prefixed);
      EXPECT_EQ(R.Feed(R.Encode(Message)), TLines{"Error -1 950"})
          << Message[0] << (Prefixed ? " framed" : " unframed");
    }
  }
}

// Historical ticks fill the record that tick-by-tick data fills: a kind's
// fields replace the earlier ones, the others stay; and the bid/ask bits
// are the reverse of the tick-by-tick message's.
TEST(DecodeHistoryTicks, ShareTheTickByTickRecord) {
  THistoryReplay R(199, true);
  // Fills the last-trade part of the record: price 10.5, size 300, ISLAND and T, with mask 2
  // setting Unreported but not PastLimit.
  R.Feed(TMessage{"99", "9", "1", Seconds, "10.5", "300", "2", "ISLAND", "T"});
  // The bid and ask message brings 1 2 3 4 and mask 1, here bid past low. Price, size, exchange
  // and the Unreported flag are still those of the tick before.
  EXPECT_EQ(R.Feed(TMessage{"99", "9", "3", Seconds, "1", "2", "3", "4", "1"}),
            TLines{"TickByTick 9 tdBidAsk " + SecondsDateTime +
                   " false true 10.5 300 [ISLAND] [T] 1 2 3 4 true false 0"});
  // The same mask 1 now sets ask past high, and the bid flag left by the previous message is
  // cleared.
  EXPECT_EQ(R.Feed(TMessage{"97", "9", "1", Seconds, "1", "5", "6", "7", "8", "1"}),
            TLines{"HistoricalTick 9 tdBidAsk " + SecondsDateTime +
                   " false true 10.5 300 [ISLAND] [T] 5 6 7 8 false true 0"});
  // A midpoint overwrites Price with 11 and Size with 0, but leaves the quotes 5 6 7 8 and their
  // flags.
  EXPECT_EQ(R.Feed(TMessage{"96", "9", "1", Seconds, "0", "11", "0", "1"}),
            TLines{"HistoricalTick 9 tdMidPoint " + SecondsDateTime +
                   " false true 11 0 [ISLAND] [T] 5 6 7 8 false true 0"});
}

// ---------------------------------------------------------------- stored history

// Three bars of request DataId at server version 199; Dates are Unix seconds,
// as requests ask for while storing.
TMessage ThreeBars(const std::string& DataId, const std::vector<std::string>& Dates) {
  // The count comes from Dates, so fewer or more bars work as well. No version, start or end is
  // sent, so the session must be at 196 or later. The bars differ in nothing but their dates,
  // which therefore decide what the store keeps.
  TMessage Message{"17", DataId, std::to_string(Dates.size())};
  for (const std::string& Date : Dates)
    Message.insert(Message.end(), {Date, "1", "2", "0.5", "1.5", "100", "1.25", "12"});
  return Message;
}

const std::vector<std::string> Dates = {"1700000000", "1700000060", "1700000120"};

TEST(DecodeHistoryStored, StoreOffDeliversEveryBar) {
  THistoryReplay R(199, true);
  EXPECT_EQ(R.Feed(ThreeBars("7", Dates)),
            (TLines{"HistoricalData 7 1/3 1700000000 1 2 0.5 1.5 1.25 100 12 false",
                    "HistoricalData 7 2/3 1700000060 1 2 0.5 1.5 1.25 100 12 false",
                    "HistoricalData 7 3/3 1700000120 1 2 0.5 1.5 1.25 100 12 false"}));
}

TEST(DecodeHistoryStored, KnownRequestAppendsAndReportsTheLinesAdded) {
  THistoryReplay R(199, true);
  R.StoreRequest(7);
  TQorHistoricalData& Store = R.Socket.HistoricalDataStore();
  const int32_t Item = Store.GetIndexOfDataID(7);
  ASSERT_EQ(Item, 0);
  EXPECT_EQ(R.Feed(ThreeBars("7", Dates)), TLines{"StoredHistoryItemUpdated 0 0 3"});
  EXPECT_EQ(Store.HistoricalItemLineCount(Item), 3);
  // Of a second answer the store keeps only the bar newer than its last
  // line: the count is that one line, so a host never reads past the end.
  EXPECT_EQ(R.Feed(ThreeBars("7", {"1700000060", "1700000120", "1700000180"})),
            TLines{"StoredHistoryItemUpdated 0 3 1"});
  EXPECT_EQ(Store.HistoricalItemLineCount(Item), 4);
  // An answer the store keeps nothing of reports nothing.
  EXPECT_EQ(R.Feed(ThreeBars("7", Dates)), TLines{});
  EXPECT_EQ(Store.HistoricalItemLineCount(Item), 4);
}

TEST(DecodeHistoryStored, UnknownRequestIsNeitherStoredNorDelivered) {
  THistoryReplay R(199, true);
  R.StoreRequest(7);
  EXPECT_EQ(R.Feed(ThreeBars("8", Dates)), TLines{});
  // The update message has to look the request up as well; neither path may fall back to the bar
  // callbacks while storing is on.
  EXPECT_EQ(R.Feed(TMessage{"90", "8", "12", Dates[0], "1", "1.5", "2", "0.5", "1.25", "100"}),
            TLines{});
  EXPECT_EQ(R.Socket.HistoricalDataStore().HistoricalItemLineCount(0), 0);
}

TEST(DecodeHistoryStored, UpdateAppendsWithCountOneAndAmendsWithCountZero) {
  THistoryReplay R(199, true);
  R.StoreRequest(7);
  R.Feed(ThreeBars("7", Dates));
  // Only date and close vary: the date decides between append, amend and drop, and the close shows
  // whether an amendment took.
  const auto Update = [](const std::string& Date, const std::string& Close) {
    return TMessage{"90", "7", "12", Date, "1", Close, "2", "0.5", "1.25", "100"};
  };
  TQorHistoricalData& Store = R.Socket.HistoricalDataStore();
  EXPECT_EQ(R.Feed(Update("1700000180", "1.5")), TLines{"StoredHistoryItemUpdated 0 3 1"});
  EXPECT_EQ(Store.HistoricalItemLineCount(0), 4);
  EXPECT_EQ(R.Feed(Update("1700000180", "1.75")), TLines{"StoredHistoryItemUpdated 0 3 0"});
  EXPECT_EQ(Store.HistoricalItemLineCount(0), 4);
  EXPECT_EQ(Store.HistoricalDataLinesItem(0, 3)->Close, 1.75);
  // A bar older than the last line is dropped: nothing to report.
  EXPECT_EQ(R.Feed(Update("1700000000", "9")), TLines{});
  EXPECT_EQ(Store.HistoricalItemLineCount(0), 4);
}

// Storing is read per message: switched off, the next bars go to the
// callbacks again.
TEST(DecodeHistoryStored, SwitchingOffDeliversTheNextAnswer) {
  THistoryReplay R(199, true);
  R.StoreRequest(7);
  // Request 7 stays registered, so the switch alone accounts for the bar reaching the callback and
  // the item staying empty.
  R.Socket.SetStoredHistoricalData(false);
  EXPECT_EQ(R.Feed(TMessage{"90", "7", "12", Dates[0], "1", "1.5", "2", "0.5", "1.25", "100"}),
            TLines{"HistoricalDataUpdate 7 1700000000 1 2 0.5 1.5 1.25 100 12 false"});
  EXPECT_EQ(R.Socket.HistoricalDataStore().HistoricalItemLineCount(0), 0);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// A list answer ends once, also when it is empty; bars kept in the store
// end too, and historical ticks end with their "done" flag only.
TEST(DecodeHistoryAnswerComplete, EveryListAnswerEndsOnceAlsoWhenEmpty) {
  struct TCase {
    const char* Name;
    TMessage Message;
    std::vector<int32_t> Ends;
  };
  // For ticks the number of entries does not matter: with a count of 0 in both cases the last
  // field decides, 1 ending the answer and 0 leaving it open. Bars and histograms have no such
  // flag and end with their list.
  const std::vector<TCase> Cases = {
      {"bars", {"17", "7", "1", "20240102", "1", "2", "0.5", "1.5", "100", "1.25", "12"}, {7}},
      {"no bars", {"17", "7", "0"}, {7}},
      {"histogram", {"89", "6", "2", "10.5", "300", "10.75", "100"}, {6}},
      {"empty histogram", {"89", "6", "0"}, {6}},
      {"ticks, done", {"96", "9", "0", "1"}, {9}},
      {"ticks, more to come", {"96", "9", "0", "0"}, {}},
  };
  for (const TCase& Case : Cases) {
    THistoryReplay R(196, true);
    std::vector<int32_t> Ends;
    // Set after the replay has started, which is early enough as the messages come with Feed
    // below. Ends are collected apart because the class records no line for them.
    R.Socket.OnAnswerComplete = [&](TQorSocket*, int32_t Id) { Ends.push_back(Id); };
    R.Feed(Frame(Case.Message));
    EXPECT_EQ(Ends, Case.Ends) << Case.Name;
  }
}

}  // namespace
}  // namespace qor
