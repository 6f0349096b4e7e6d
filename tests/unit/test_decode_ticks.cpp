// Market data ticks decoded at the server versions where their layouts and
// meanings change. Each callback is recorded as one line of text.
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

// Prints 17 significant digits, enough for any double to survive a round trip, so a comparison of
// text is a comparison of exact values. The price is that a decimal with no exact binary form can
// show its tail: 3.1 prints as 3.1000000000000001, while 0.25 stays 0.25. The expected strings
// below are written in that form.
std::string Num(double Value) {
  // UnsetDouble gets a word of its own, so a field the decoder left unset cannot be mistaken for a
  // real number such as 0 or -1.
  if (Value == UnsetDouble) return "unset";
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}

// Decodes the given messages at a server version and records every tick
// callback.
class TTickRecorder {
 public:
  // The handlers capture this, so a recorder must stay where it was built; a copied or moved one
  // would still write into the old object. Prefixed must match the input: true for messages built
  // with Frame, false for bare Fields.
  explicit TTickRecorder(int32_t ServerVersion, bool Prefixed = true) {
    Socket.Setv100plusAPICalls(Prefixed);
    // Only the id and the code are kept, so the expected lines do not depend on the wording of an
    // error.
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& E) {
      Add("Error " + std::to_string(Id) + " " + std::to_string(E.CodeMsgPair.Code));
    };
    // The three flags print as fixed columns, a letter when set and a dash when clear, so "-L-"
    // means PastLimit alone.
    Socket.OnTickPrice = [this](TQorSocket*, int32_t Id, TQorTickType Type, double Price,
                                const TQorTickAttrib& A) {
      Add("TickPrice " + std::to_string(Id) + " " + EnumName(Type) + " " + Num(Price) + " " +
          (A.CanAutoExecute ? "A" : "-") + (A.PastLimit ? "L" : "-") + (A.PreOpen ? "P" : "-"));
    };
    Socket.OnTickPriceAndSize = [this](TQorSocket*, int32_t Id, TQorTickType Type, double Price,
                                       double Size) {
      Add("TickPriceAndSize " + std::to_string(Id) + " " + EnumName(Type) + " " + Num(Price) + " " +
          Num(Size));
    };
    Socket.OnTickSize = [this](TQorSocket*, int32_t Id, TQorTickType Type, double Size) {
      Add("TickSize " + std::to_string(Id) + " " + EnumName(Type) + " " + Num(Size));
    };
    // All eight doubles go through Num, so each one shows separately whether it was decoded or
    // left unset.
    Socket.OnTickOptionComputation =
        [this](TQorSocket*, int32_t Id, TQorTickType Type, int32_t Attrib, double IV, double Delta,
               double OptPrice, double PvDiv, double Gamma, double Vega, double Theta, double Und) {
          Add("Option " + std::to_string(Id) + " " + EnumName(Type) + " " + std::to_string(Attrib) +
              " " + Num(IV) + " " + Num(Delta) + " " + Num(OptPrice) + " " + Num(PvDiv) + " " +
              Num(Gamma) + " " + Num(Vega) + " " + Num(Theta) + " " + Num(Und));
        };
    Socket.OnTickGeneric = [this](TQorSocket*, int32_t Id, TQorTickType Type, double Value) {
      Add("TickGeneric " + std::to_string(Id) + " " + EnumName(Type) + " " + Num(Value));
    };
    Socket.OnTickString = [this](TQorSocket*, int32_t Id, TQorTickType Type,
                                 const std::string& Value) {
      Add("TickString " + std::to_string(Id) + " " + EnumName(Type) + " " + Value);
    };
    // The line follows the callback's argument order, which differs from the order on the wire.
    // BasisText can contain a space, as in "12.5 bp".
    Socket.OnTickEFP = [this](TQorSocket*, int32_t Id, TQorTickType Type, double Basis,
                              double Total, double Impact, double ToExpiry, int32_t Hold,
                              const std::string& Expiry, const std::string& BasisText) {
      Add("TickEFP " + std::to_string(Id) + " " + EnumName(Type) + " " + Num(Basis) + " " +
          Num(Total) + " " + Num(Impact) + " " + Num(ToExpiry) + " " + std::to_string(Hold) + " " +
          Expiry + " " + BasisText);
    };
    Socket.OnSnapShotDataEnd = [this](TQorSocket*, int32_t Id) {
      Add("SnapShotDataEnd " + std::to_string(Id));
    };
    Socket.OnMarketDataType = [this](TQorSocket*, int32_t Id, TQorMarketDataType Type) {
      Add("MarketDataType " + std::to_string(Id) + " " + EnumName(Type));
    };
    Socket.OnTickReqParams = [this](TQorSocket*, int32_t Id, double MinTick, const std::string& Bbo,
                                    int32_t Permissions) {
      Add("TickReqParams " + std::to_string(Id) + " " + Num(MinTick) + " " + Bbo + " " +
          std::to_string(Permissions));
    };
    Socket.OnNewsTick = [this](TQorSocket*, int32_t Id, TDateTime Time, const std::string& Provider,
                               const std::string& Article, const std::string& Headline,
                               const std::string& Extra) {
      Add("NewsTick " + std::to_string(Id) + " " + Num(Time) + " " + Provider + " " + Article +
          " " + Headline + " " + Extra);
    };
    Socket.OnRerouteMktDataReq = [this](TQorSocket*, int32_t Id, int32_t ConId,
                                        const std::string& Exchange) {
      Add("RerouteMktData " + std::to_string(Id) + " " + std::to_string(ConId) + " " + Exchange);
    };
    Socket.OnRerouteMktDepthReq = [this](TQorSocket*, int32_t Id, int32_t ConId,
                                         const std::string& Exchange) {
      Add("RerouteMktDepth " + std::to_string(Id) + " " + std::to_string(ConId) + " " + Exchange);
    };
    // Prints every field whatever the tick kind, so values that an earlier tick left in the data
    // show up in the line too.
    Socket.OnTickByTickData = [this](TQorSocket*, int32_t Id, const TQorTickData& T) {
      Add("TickByTick " + std::to_string(Id) + " " + EnumName(T.TickType) + " " + Num(T.Time) +
          " " + Num(T.Price) + " " + Num(T.Size) + " " + (T.PastLimit ? "L" : "-") +
          (T.Unreported ? "U" : "-") + " " + T.Exchange + " " + T.SpecialConditions + " " +
          Num(T.BidPrice) + " " + Num(T.AskPrice) + " " + Num(T.BidSize) + " " + Num(T.AskSize) +
          " " + (T.BidPastLow ? "B" : "-") + (T.AskPastHigh ? "H" : "-") + " " + Num(T.MidPoint));
    };
    // The server version is fixed here for the recorder's whole life, which is why the tests that
    // vary it build a new recorder for each case.
    Socket.StartReplay(ServerVersion);
  }

  // Returns only the lines caused by these bytes, because Lines is cleared first. The socket
  // itself is not reset: an incomplete message or data from an earlier tick carries over into the
  // next call, and some tests rely on that.
  std::vector<std::string> Feed(const std::string& Bytes) {
    Lines.clear();
    Socket.ReplayInput(Bytes.data(), Bytes.size());
    return Lines;
  }

  TQorSocket Socket;
  std::vector<std::string> Lines;

 private:
  void Add(std::string Line) { Lines.push_back(std::move(Line)); }
};

// Bid, ask and last prices, live or delayed, give two callbacks: first the combined one under the
// matching size type, then the plain price. Close and high give the price alone, although their
// frames also carry the size 300.
TEST(DecodeTickPrice, PriceTicksCarryTheirSizeTickFirst) {
  struct TCase {
    int32_t TickType;
    std::vector<std::string> Lines;
  };
  // In the last row 257 is 0x101, whose low byte is 1, so it must decode exactly like tick type 1,
  // the bid.
  const TCase Cases[] = {
      {1, {"TickPriceAndSize 7 ttBidSize 1.5 300", "TickPrice 7 ttBid 1.5 ---"}},
      {2, {"TickPriceAndSize 7 ttAskSize 1.5 300", "TickPrice 7 ttAsk 1.5 ---"}},
      {4, {"TickPriceAndSize 7 ttLastSize 1.5 300", "TickPrice 7 ttLast 1.5 ---"}},
      {66, {"TickPriceAndSize 7 ttDelayedBidSize 1.5 300", "TickPrice 7 ttDelayedBid 1.5 ---"}},
      {67, {"TickPriceAndSize 7 ttDelayedAskSize 1.5 300", "TickPrice 7 ttDelayedAsk 1.5 ---"}},
      {68, {"TickPriceAndSize 7 ttDelayedLastSize 1.5 300", "TickPrice 7 ttDelayedLast 1.5 ---"}},
      {9, {"TickPrice 7 ttClose 1.5 ---"}},
      {6, {"TickPrice 7 ttHigh 1.5 ---"}},
      {257, {"TickPriceAndSize 7 ttBidSize 1.5 300", "TickPrice 7 ttBid 1.5 ---"}},  // low byte
  };
  for (const TCase& Case : Cases) {
    TTickRecorder R(176);
    EXPECT_EQ(R.Feed(Frame({"1", "6", "7", std::to_string(Case.TickType), "1.5", "300", "0"})),
              Case.Lines)
        << Case.TickType;
  }
}

// Pins both sides of each change. Below version 109 the mask counts as a plain value: 1 sets
// CanAutoExecute, but 3 sets nothing even though its lowest bit is on. From 109 the bits are read
// one by one, 1 for CanAutoExecute and 2 for PastLimit, and from 132 bit 4 adds PreOpen. So mask 7
// gives "---" at 108, "AL-" at 120 and "ALP" at 132.
TEST(DecodeTickPrice, AttributeMaskByServerVersion) {
  struct TCase {
    int32_t ServerVersion;
    int32_t Mask;
    const char* Flags;
  };
  const TCase Cases[] = {
      {100, 1, "A--"}, {100, 3, "---"}, {108, 7, "---"}, {109, 1, "A--"}, {109, 2, "-L-"},
      {120, 7, "AL-"}, {131, 4, "---"}, {132, 7, "ALP"}, {176, 4, "--P"}, {176, 0, "---"},
  };
  for (const TCase& Case : Cases) {
    TTickRecorder R(Case.ServerVersion);
    // Tick type 9, the close, produces a single line, which keeps the flags the only thing that
    // varies.
    const auto Lines = R.Feed(Frame({"1", "6", "3", "9", "10.25", "0", std::to_string(Case.Mask)}));
    // Must be an ASSERT: with no line recorded, Lines[0] below would read past the end of an empty
    // vector.
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], std::string("TickPrice 3 ttClose 10.25 ") + Case.Flags)
        << Case.ServerVersion << " mask " << Case.Mask;
  }
}

// Before server version 156 the message carries its own version after the id 21 and has no
// attribute, which is then reported as 0; from 156 the version is gone and an attribute follows
// the tick type. In message version 5 the model ticks 13 and 83 hold four numbers and the bid tick
// only two, and the rest must come out unset.
TEST(DecodeTickOption, LayoutsAndSentinels) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::vector<std::string> Fields;
    std::string Line;
  };
  // The marker for "not computed" differs by field: -2 for delta, gamma and vega, -1 for
  // volatility, option price, dividend, theta and underlying price. The "theta -2" row checks the
  // reverse, that -2 as volatility or theta and -1 as delta pass through as ordinary numbers.
  const TCase Cases[] = {
      {"version 6 before sv 156",
       155,
       {"21", "6", "4", "13", "0.25", "0.5", "3.1", "0.1", "0.02", "0.15", "-0.05", "101.5"},
       "Option 4 ttModelOption 0 0.25 0.5 3.1000000000000001 0.10000000000000001 0.02 "
       "0.14999999999999999 "
       "-0.050000000000000003 101.5"},
      {"from sv 156: no version, with attribute",
       156,
       {"21", "4", "10", "1", "0.25", "0.5", "3", "0", "0.02", "0.15", "-0.05", "101.5"},
       "Option 4 ttBidOptionComp 1 0.25 0.5 3 0 0.02 0.14999999999999999 -0.050000000000000003 "
       "101.5"},
      {"sentinels",
       176,
       {"21", "4", "13", "0", "-1", "-2", "-1", "-1", "-2", "-2", "-1", "-1"},
       "Option 4 ttModelOption 0 unset unset unset unset unset unset unset unset"},
      {"theta -2 is a value",
       176,
       {"21", "4", "13", "0", "-2", "-1", "0", "0", "0", "0", "-2", "0"},
       "Option 4 ttModelOption 0 -2 -1 0 0 0 0 -2 0"},
      {"version 5, model tick: prices without greeks",
       150,
       {"21", "5", "4", "13", "0.3", "0.4", "2.5", "0.1"},
       "Option 4 ttModelOption 0 0.29999999999999999 0.40000000000000002 2.5 0.10000000000000001 "
       "unset "
       "unset unset unset"},
      {"version 5, delayed model tick",
       150,
       {"21", "5", "4", "83", "0.3", "0.4", "2.5", "0.1"},
       "Option 4 ttDelayedModelOptionComputation 0 0.29999999999999999 0.40000000000000002 2.5 "
       "0.10000000000000001 unset unset unset unset"},
      {"version 5, bid tick: volatility and delta only",
       150,
       {"21", "5", "4", "10", "0.3", "0.4"},
       "Option 4 ttBidOptionComp 0 0.29999999999999999 0.40000000000000002 unset unset unset unset "
       "unset unset"},
  };
  for (const TCase& Case : Cases) {
    TTickRecorder R(Case.ServerVersion);
    // A probe after the message shows it read exactly its own fields.
    const auto Lines = R.Feed(Frame(Case.Fields) + Frame({"57", "1", "99"}));
    EXPECT_EQ(Lines, (std::vector<std::string>{Case.Line, "SnapShotDataEnd 99"})) << Case.Name;
  }
}

// The messages 2, 45, 46, 47, 57 and 58 have a version field before the request id; 81, 84, 91 and
// 92 start with the id at once.
TEST(DecodeTicks, OtherTickMessages) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Fields;
    std::string Line;
  };
  // The EFP row uses different numbers to expose a wrong order: on the wire the basis text comes
  // second and the hold days and expiry precede the last two numbers, 0.5 and 0.75. Market data
  // types 7 and -1 must fall back to mdtUnset. The news time is in seconds and becomes a day count
  // in which 1 January 1970 is 25569, so 86400 gives 25570.
  const TCase Cases[] = {
      {"size", {"2", "6", "5", "8", "1234567"}, "TickSize 5 ttVolume 1234567"},
      {"generic", {"45", "6", "5", "49", "1"}, "TickGeneric 5 ttHalted 1"},
      {"string",
       {"46", "6", "5", "48", "181.25;100;1734250000000;123456;181.2312;true"},
       "TickString 5 ttRtVolume 181.25;100;1734250000000;123456;181.2312;true"},
      {"EFP in callback order",
       {"47", "6", "5", "38", "12.5", "12.5 bp", "1.25", "30", "20261218", "0.5", "0.75"},
       "TickEFP 5 ttBidEFPComp 12.5 1.25 0.5 0.75 30 20261218 12.5 bp"},
      {"snapshot end", {"57", "1", "5"}, "SnapShotDataEnd 5"},
      {"market data type", {"58", "1", "5", "3"}, "MarketDataType 5 mdtDelayed"},
      {"market data type 7 is unset", {"58", "1", "5", "7"}, "MarketDataType 5 mdtUnset"},
      {"market data type -1 is unset", {"58", "1", "5", "-1"}, "MarketDataType 5 mdtUnset"},
      {"market data type 4", {"58", "1", "5", "4"}, "MarketDataType 5 mdtDelayedFrozen"},
      {"tick request parameters",
       {"81", "5", "0.01", "9c0001", "3"},
       "TickReqParams 5 0.01 9c0001 3"},
      {"news tick",
       {"84", "5", "86400", "BZ", "BZ$1", "Headline", "extra"},
       "NewsTick 5 25570 BZ BZ$1 Headline extra"},
      {"market data reroute",
       {"91", "5", "265598", "IDEALPRO"},
       "RerouteMktData 5 265598 IDEALPRO"},
      {"market depth reroute",
       {"92", "5", "265598", "IDEALPRO"},
       "RerouteMktDepth 5 265598 IDEALPRO"},
  };
  for (const TCase& Case : Cases) {
    TTickRecorder R(176);
    // The second message is a probe: if a row's decoder read too few or too many fields, the line
    // for id 99 would be missing or wrong.
    EXPECT_EQ(R.Feed(Frame(Case.Fields) + Frame({"57", "1", "99"})),
              (std::vector<std::string>{Case.Line, "SnapShotDataEnd 99"}))
        << Case.Name;
  }
}

// One recorder serves all four messages on purpose, since each expected line depends on those
// before it. A tick overwrites the kind, the time and its own fields and leaves the others as they
// were, so a handler must look at TickType before trusting a field.
TEST(DecodeTickByTick, EachKindAndWhatEarlierTicksLeave) {
  TTickRecorder R(176);
  // Mask 3 sets both PastLimit and Unreported, hence "LU".
  const std::string Last = Frame({"99", "3", "1", "86400", "101.25", "200", "3", "ARCA", "T"});
  // Here the mask has other meanings: 2 sets AskPastHigh alone, hence "-H", while the "LU" of the
  // earlier trade stays in the line.
  const std::string BidAsk = Frame({"99", "3", "3", "172800", "101.2", "101.3", "100", "300", "2"});
  const std::string Mid = Frame({"99", "3", "4", "259200", "101.25"});
  // Kind 9 is unknown and the frame ends after the time. The tick is still delivered, as tdNone
  // with the new time, 345600 / 86400 = 4 days after 25569, and everything else unchanged.
  const std::string Unknown = Frame({"99", "3", "9", "345600"});
  EXPECT_EQ(R.Feed(Last), std::vector<std::string>{
                              "TickByTick 3 tdLast 25570 101.25 200 LU ARCA T 0 0 0 0 -- 0"});
  EXPECT_EQ(R.Feed(BidAsk),
            std::vector<std::string>{"TickByTick 3 tdBidAsk 25571 101.25 200 LU ARCA T 101.2 "
                                     "101.3 100 300 -H 0"});
  EXPECT_EQ(R.Feed(Mid), std::vector<std::string>{
                             "TickByTick 3 tdMidPoint 25572 101.25 200 LU ARCA T 101.2 101.3 "
                             "100 300 -H 101.25"});
  // The probe shows that the unknown kind does not disturb the message after it.
  EXPECT_EQ(R.Feed(Unknown + Frame({"57", "1", "1"})),
            (std::vector<std::string>{"TickByTick 3 tdNone 25573 101.25 200 LU ARCA T 101.2 "
                                      "101.3 100 300 -H 101.25",
                                      "SnapShotDataEnd 1"}));
}

// Without length prefixes the decoder learns that a message is complete only by reading its
// fields, so input may stop in the middle of one. Nothing may fire for a partial tick, and nothing
// may fire twice when the rest arrives.
TEST(DecodeTicks, UnprefixedTickSplitAnywhereFiresOnce) {
  const std::string Stream =
      Fields({"1", "6", "7", "1", "1.5", "300", "1"}) + Fields({"57", "1", "7"});
  // Both ends are included, so one of the two parts is empty at split 0 and at the full length;
  // feeding no bytes must have no effect.
  for (size_t Split = 0; Split <= Stream.size(); ++Split) {
    TTickRecorder R(176, false);
    // The result is kept as a copy because the second Feed clears Lines. Which call fires a given
    // callback depends on the split, so only the joined list is compared.
    std::vector<std::string> All = R.Feed(Stream.substr(0, Split));
    const std::vector<std::string> Rest = R.Feed(Stream.substr(Split));
    All.insert(All.end(), Rest.begin(), Rest.end());
    EXPECT_EQ(All, (std::vector<std::string>{"TickPriceAndSize 7 ttBidSize 1.5 300",
                                             "TickPrice 7 ttBid 1.5 A--", "SnapShotDataEnd 7"}))
        << "split at " << Split;
  }
}

// The frame stops after the price, without the size and mask. No tick may fire from the fields
// that did arrive; the only trace is one error with id -1 and code 950, and decoding resumes at
// the next frame.
TEST(DecodeTicks, ShortTickFrameIsMalformedAndSkipped) {
  TTickRecorder R(176);
  EXPECT_EQ(R.Feed(Frame({"1", "6", "7", "1", "1.5"}) + Frame({"57", "1", "7"})),
            (std::vector<std::string>{"Error -1 950", "SnapShotDataEnd 7"}));
}

// Unread fields at the end of a frame are dropped without an error. If they leaked into the
// stream, "extra" would be taken for the next message's id and the snapshot end would be lost.
TEST(DecodeTicks, LongerTickFrameFromANewerPeerSkipsTheExtraFields) {
  TTickRecorder R(176);
  EXPECT_EQ(R.Feed(Frame({"2", "6", "7", "0", "100", "extra", "fields"}) + Frame({"57", "1", "7"})),
            (std::vector<std::string>{"TickSize 7 ttBidSize 100", "SnapShotDataEnd 7"}));
}

}  // namespace
}  // namespace qor
