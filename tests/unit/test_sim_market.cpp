// The simulator's market-data requests, driven over a socket pair: the test
// plays the client, builds each request field by field for the negotiated
// server version and reads the answers with the simulator's own codec.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/session.h"
#include "sim/universe.h"
#include "sim_link.h"

namespace qorsim {
namespace {

using namespace simtest;

// A contract as the client's request writers send it.
struct TContract {
  // Every field is kept as the text that goes on the wire, so a test can send a malformed value as
  // easily as a sound one. The defaults describe a plain stock on the smart route. An empty string
  // still takes up its place in the request, so the fields after it do not shift.
  std::string ConId = "0";
  std::string Symbol = "IBM";
  std::string SecType = "STK";
  std::string Expiry;
  std::string Strike = "0.00";
  std::string Right;
  std::string Multiplier;
  std::string Exchange = "SMART";
  std::string PrimaryExchange = "NYSE";
  std::string Currency = "USD";
  std::string LocalSymbol;
  std::string TradingClass;
};

// One leg of a combo, written as these four fields in this order after the leg count.
struct TLeg {
  std::string ConId;
  std::string Ratio;
  std::string Action;
  std::string Exchange;
};

// From the symbol to the local symbol, as every request writes them.
void AddContract(TFieldList& F, const TContract& C) {
  // The contract id and the trading class are left out because they depend on the server version
  // or the request. Each caller adds them around this block.
  F.insert(F.end(), {C.Symbol, C.SecType, C.Expiry, C.Strike, C.Right, C.Multiplier, C.Exchange,
                     C.PrimaryExchange, C.Currency, C.LocalSymbol});
}

// Builds the request in wire order. Nothing on the wire names a field, so each version check must
// match what the simulator reads at that version, or every later field is read one place off. A
// stock at 176 makes 20 fields, with the strike at index 7, the delta-neutral flag at 15, the
// generic ticks at 16 and the snapshot flag at 17. Tests that spoil a single field rely on these
// positions.
TFieldList MarketDataRequest(int32_t Sv, int32_t DataId, const TContract& C,
                             const std::string& Generic, bool Snapshot,
                             const std::vector<TLeg>& Legs = {}) {
  TFieldList F = {"1", "11", std::to_string(DataId)};
  if (Sv >= 47) F.push_back(C.ConId);
  AddContract(F, C);
  if (Sv >= 68) F.push_back(C.TradingClass);
  // Only a combo carries a leg count. Any other security type sends no field here, not even a
  // zero.
  if (C.SecType == "BAG") {
    F.push_back(std::to_string(Legs.size()));
    for (const auto& Leg : Legs)
      F.insert(F.end(), {Leg.ConId, Leg.Ratio, Leg.Action, Leg.Exchange});
  }
  if (Sv >= 40) F.push_back("0");  // no delta-neutral contract
  F.push_back(Generic);
  F.push_back(Snapshot ? "1" : "0");
  if (Sv >= 114) F.push_back("0");
  if (Sv >= 70) F.push_back("");
  return F;
}

// The contract is written out here rather than through AddContract, because the primary exchange
// stands in the middle of it and is sent only from 149. At 176 the row count lands at index 15,
// which the refusal cases rely on.
TFieldList DepthRequest(int32_t Sv, int32_t DataId, const TContract& C, int Rows, bool Smart) {
  TFieldList F = {"10", "5", std::to_string(DataId)};
  if (Sv >= 68) F.push_back(C.ConId);
  F.insert(F.end(), {C.Symbol, C.SecType, C.Expiry, C.Strike, C.Right, C.Multiplier, C.Exchange});
  if (Sv >= 149) F.push_back(C.PrimaryExchange);
  F.insert(F.end(), {C.Currency, C.LocalSymbol});
  if (Sv >= 68) F.push_back(C.TradingClass);
  F.push_back(std::to_string(Rows));
  if (Sv >= 146) F.push_back(Smart ? "1" : "0");
  if (Sv >= 70) F.push_back("");
  return F;
}

// This request has no version field, so the data id is the second field and not the third. The
// count and the ignore-size flag exist only from 140. Below that the request ends with the tick
// type.
TFieldList TickByTickRequest(int32_t Sv, int32_t DataId, const TContract& C,
                             const std::string& Type, int Count = 0, bool IgnoreSize = false) {
  TFieldList F = {"97", std::to_string(DataId), C.ConId};
  AddContract(F, C);
  F.insert(F.end(), {C.TradingClass, Type});
  if (Sv >= 140) F.insert(F.end(), {std::to_string(Count), IgnoreSize ? "1" : "0"});
  return F;
}

// Serves both option calculations, which share one layout. With id 54, Value is the option's price
// and the volatility is asked for. With id 55, Value is the volatility and the price is asked for.
TFieldList OptionRequest(int32_t Sv, int32_t Id, int32_t DataId, const TContract& C,
                         const std::string& Value, const std::string& UnderPrice) {
  TFieldList F = {std::to_string(Id), "2", std::to_string(DataId), C.ConId};
  AddContract(F, C);
  if (Sv >= 68) F.push_back(C.TradingClass);
  F.insert(F.end(), {Value, UnderPrice});
  // Only id 54 takes this extra field below 70.
  if (Id == 54 && Sv < 70) F.push_back("");
  return F;
}

// A contract on one exchange, whose book has no market makers.
TContract Island() {
  // Only the exchange changes. Depth for this contract is answered with message 12, while the
  // smart-routed default gets message 13, whose rows name a market maker.
  TContract C;
  C.Exchange = "ISLAND";
  return C;
}

// The strike is fixed at 95, and the tests price against an underlying of 100. A call is therefore
// 5 in the money and a put 5 out of it, which the bounds on delta and price depend on.
TContract Option(const std::string& Right) {
  TContract C;
  C.SecType = "OPT";
  C.Strike = "95.00";
  C.Right = Right;
  C.Multiplier = "100";
  return C;
}

// An empty message gives -999, which matches no message id the tests expect, so a comparison fails
// cleanly instead of reading a missing first field.
int64_t IdOf(const TFieldList& M) { return M.empty() ? -999 : std::stoll(M.front()); }

// Error message as laid out at the server version: id, code and text.

// ---------------------------------------------------------------- quotes

struct TTickPrice {
  int64_t DataId = 0;
  int64_t TickType = 0;
  double Price = 0;
  double Size = 0;
  int64_t Mask = 0;
};

// Decodes one price tick and checks its layout on the way. The checks are EXPECT and not ASSERT
// because a fatal assertion needs a function returning void. A wrong layout is therefore reported
// while the caller goes on with whatever was read. AtEnd catches extra fields and Malformed
// catches fields that do not parse.
TTickPrice ReadTickPrice(const TFieldList& M) {
  TRequest R(M);
  TTickPrice T;
  EXPECT_EQ(R.Int(), 1);
  EXPECT_EQ(R.Int(), 6);  // version
  T.DataId = R.Int();
  T.TickType = R.Int();
  T.Price = R.Float();
  T.Size = R.Float();
  T.Mask = R.Int();
  EXPECT_TRUE(R.AtEnd());
  EXPECT_FALSE(R.Malformed());
  return T;
}

// Runs at a recent and an old server version to show that the answers have the same layout at
// both, although the requests differ by one field.
TEST(SimMarketData, QuoteLineAnswersAtEachServerVersion) {
  for (const int32_t Sv : {176, 100}) {
    SCOPED_TRACE("server version " + std::to_string(Sv));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    ASSERT_EQ(Link.Version(), Sv);
    Link.Send(MarketDataRequest(Sv, 7, TContract(), "100,233,236,", false));
    const auto Got = Link.UntilMarker();
    // The seven are the data type, bid, ask, last and volume, then one message each for generic
    // ticks 233 and 236. Generic tick 100 is accepted but adds no message for a stock.
    ASSERT_EQ(Got.size(), 7u);

    EXPECT_EQ(Got[0], (TFieldList{"58", "1", "7", "1"}));
    const TTickPrice Bid = ReadTickPrice(Got[1]);
    const TTickPrice Ask = ReadTickPrice(Got[2]);
    const TTickPrice Last = ReadTickPrice(Got[3]);
    EXPECT_EQ(Bid.DataId, 7);
    EXPECT_EQ(Bid.TickType, 1);
    EXPECT_EQ(Ask.TickType, 2);
    EXPECT_EQ(Last.TickType, 4);
    EXPECT_EQ(Ask.DataId, 7);
    EXPECT_EQ(Last.DataId, 7);
    EXPECT_GT(Bid.Price, 0);
    EXPECT_LT(Bid.Price, Ask.Price);
    EXPECT_LE(Bid.Price, Last.Price);
    EXPECT_LE(Last.Price, Ask.Price);
    EXPECT_GT(Bid.Size, 0);
    EXPECT_GT(Ask.Size, 0);
    EXPECT_GT(Last.Size, 0);
    // Bid and ask can be taken at once: the one-bit mask reads the same at
    // every server version.
    EXPECT_EQ(Bid.Mask, 1);
    EXPECT_EQ(Last.Mask, 0);

    TRequest Volume(Got[4]);
    EXPECT_EQ(Volume.Int(), 2);
    EXPECT_EQ(Volume.Int(), 6);
    EXPECT_EQ(Volume.Int(), 7);
    EXPECT_EQ(Volume.Int(), 8);
    const double Shares = Volume.Float();
    EXPECT_GT(Shares, 0);
    EXPECT_TRUE(Volume.AtEnd());

    // RT volume: price;size;time;volume;vwap;single, the trade agreeing
    // with the last tick.
    TRequest Rt(Got[5]);
    EXPECT_EQ(Rt.Int(), 46);
    EXPECT_EQ(Rt.Int(), 6);
    EXPECT_EQ(Rt.Int(), 7);
    EXPECT_EQ(Rt.Int(), 48);
    // Turns the semicolons into NULs and adds one at the end, so that the text has the shape of a
    // message body and SplitFields can cut it. "a;b" becomes two fields, each closed by its NUL.
    const TFieldList Parts = [](std::string Text) {
      std::replace(Text.begin(), Text.end(), ';', '\0');
      return SplitFields(Text + std::string(1, '\0'));
    }(Rt.Text());
    EXPECT_TRUE(Rt.AtEnd());
    ASSERT_EQ(Parts.size(), 6u);
    EXPECT_DOUBLE_EQ(std::stod(Parts[0]), Last.Price);
    EXPECT_DOUBLE_EQ(std::stod(Parts[1]), Last.Size);
    // Only a time in milliseconds since 1970 passes this bound. The same moment in seconds is a
    // thousand times smaller.
    EXPECT_GT(std::stoll(Parts[2]), int64_t{1600000000000});
    EXPECT_DOUBLE_EQ(std::stod(Parts[3]), Shares);
    EXPECT_GT(std::stod(Parts[4]), 0);
    EXPECT_EQ(Parts[5], "true");

    // Shortable: easy to borrow.
    EXPECT_EQ(Got[6], (TFieldList{"45", "6", "7", "46", "3"}));
  }
}

TEST(SimMarketData, SnapshotEndsWithSnapshotEnd) {
  for (const int32_t Sv : {176, 100}) {
    SCOPED_TRACE("server version " + std::to_string(Sv));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    Link.Send(MarketDataRequest(Sv, 8, TContract(), "", true));
    const auto Got = Link.UntilMarker();
    // The five messages of a plain line, which are the type, three prices and the volume, followed
    // by the end marker with id 57.
    ASSERT_EQ(Got.size(), 6u);
    EXPECT_EQ(IdOf(Got[0]), 58);
    EXPECT_EQ(ReadTickPrice(Got[1]).TickType, 1);
    EXPECT_EQ(ReadTickPrice(Got[2]).TickType, 2);
    EXPECT_EQ(ReadTickPrice(Got[3]).TickType, 4);
    EXPECT_EQ(IdOf(Got[4]), 2);
    EXPECT_EQ(Got[5], (TFieldList{"57", "1", "8"}));
    // The snapshot is over, so the same id can be used again.
    Link.Send(MarketDataRequest(Sv, 8, TContract(), "", true));
    const auto Again = Link.UntilMarker();
    ASSERT_FALSE(Again.empty());
    EXPECT_EQ(IdOf(Again.front()), 58);
  }
}

TEST(SimMarketData, SameSeedGivesTheSameQuote) {
  // Opens a new session for each call, so that the seed and the symbol alone decide the price and
  // nothing carries over from an earlier call. A refused symbol brings no second message, and -1
  // stands for that, a value no real bid can have.
  const auto FirstBid = [](uint64_t Seed, const std::string& Symbol) {
    TSimLink Link;
    EXPECT_TRUE(Link.Open(176, NoSteps, Seed));
    TContract C;
    C.Symbol = Symbol;
    Link.Send(MarketDataRequest(176, 1, C, "", true));
    const auto Got = Link.UntilMarker();
    return Got.size() > 1 ? ReadTickPrice(Got[1]).Price : -1.0;
  };
  const double Bid = FirstBid(1, "IBM");
  EXPECT_GT(Bid, 0);
  // The prices are compared exactly on purpose: the same seed must repeat the walk to the last
  // bit, not just come close.
  EXPECT_EQ(FirstBid(1, "IBM"), Bid);
  EXPECT_NE(FirstBid(2, "IBM"), Bid);
  // Each listed symbol has a walk of its own; a made-up one has none.
  EXPECT_GT(FirstBid(1, "AAPL"), 0);
  EXPECT_NE(FirstBid(1, "AAPL"), Bid);
  EXPECT_EQ(FirstBid(1, "NO SUCH THING"), -1.0);
}

TEST(SimMarketData, TypeGoesToLiveLinesAndLaterOnes) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  Link.Send(MarketDataRequest(176, 7, TContract(), "", false));
  Link.Send(MarketDataRequest(176, 9, TContract(), "", false));
  // Five messages for each of the two lines. They are read off here so that the next read holds
  // nothing but the answers to the type change.
  ASSERT_EQ(Link.UntilMarker().size(), 10u);

  Link.Send(TFieldList{"59", "1", "3"});
  // A type change is announced once for each live line, under that line's own data id and in the
  // order the lines were opened.
  EXPECT_EQ(Link.UntilMarker(),
            (std::vector<TFieldList>{{"58", "1", "7", "3"}, {"58", "1", "9", "3"}}));

  Link.Send(MarketDataRequest(176, 8, TContract(), "", false));
  const auto Later = Link.UntilMarker();
  ASSERT_FALSE(Later.empty());
  EXPECT_EQ(Later.front(), (TFieldList{"58", "1", "8", "3"}));

  // The request carries no data id, so the refusal comes back under -1 rather than under one of
  // the live lines.
  for (const char* Type : {"0", "5"}) {
    Link.Send(TFieldList{"59", "1", Type});
    const auto Refused = Link.UntilMarker();
    ASSERT_EQ(Refused.size(), 1u);
    const TError E = ReadError(176, Refused.front());
    EXPECT_EQ(E.Id, -1);
    EXPECT_EQ(E.Code, 321);
  }
}

// Requests that are sound, and requests that are not: every one is answered.
TEST(SimMarketData, EveryRequestIsAnsweredOrRefused) {
  // The helpers take the request by value, so each case spoils its own copy and Stock and Depth
  // stay sound for the cases that follow.
  const auto Replace = [](TFieldList F, size_t At, std::string Value) {
    F.at(At) = std::move(Value);
    return F;
  };
  const auto Drop = [](TFieldList F) {
    F.pop_back();
    return F;
  };
  const auto Add = [](TFieldList F) {
    F.push_back("extra");
    return F;
  };
  TContract Bag;
  Bag.SecType = "BAG";
  // Legs the simulator lists.
  std::vector<TLeg> Legs;
  for (const TInstrument& I : Universe(1))
    if (I.SecType == "STK" && Legs.size() < 2)
      Legs.push_back({std::to_string(I.ConId), Legs.empty() ? "1" : "2",
                      Legs.empty() ? "BUY" : "SELL", "SMART"});
  const TFieldList Stock = MarketDataRequest(176, 7, TContract(), "", false);
  TFieldList DeltaNeutral = MarketDataRequest(176, 7, TContract(), "", false);
  // The flag comes before the last four fields; three fields follow a 1.
  DeltaNeutral.at(DeltaNeutral.size() - 5) = "1";
  DeltaNeutral.insert(DeltaNeutral.end() - 4, {"2001", "0.50", "101.25"});
  TFieldList ShortCombo = MarketDataRequest(176, 7, Bag, "", false, Legs);
  ShortCombo.at(15) = "3";  // three legs announced, two sent
  const TFieldList Depth = DepthRequest(176, 7, Island(), 3, false);

  // FirstId 4 marks an error, and only then are Code and ErrorId looked at. Code 320 is for a
  // request that cannot be read field by field, and 321 for one that reads well but asks for
  // something invalid. ErrorId is the request's data id, or -1 when the request has none or it
  // cannot be read.
  struct TCase {
    const char* Name;
    int32_t Sv;
    TFieldList Request;
    int64_t FirstId;  // of the first answer
    int64_t Code;     // when it is an error
    int64_t ErrorId;
  };
  // The requests sent at the wrong version differ from the right one by a single field, the one
  // added from 114. At 100 the request built for 176 has 20 fields where 19 are due. The case at
  // 139 likewise sends the count and the flag that begin at 140.
  const TCase Cases[] = {
      {"stock", 176, Stock, 58, 0, 0},
      {"combo of two legs", 176, MarketDataRequest(176, 7, Bag, "", false, Legs), 58, 0, 0},
      {"combo at 100", 100, MarketDataRequest(100, 7, Bag, "", false, Legs), 58, 0, 0},
      {"delta-neutral contract", 176, DeltaNeutral, 58, 0, 0},
      {"request for 176 at 100", 100, Stock, 4, 320, 7},
      {"request for 100 at 176", 176, MarketDataRequest(100, 7, TContract(), "", false), 4, 320, 7},
      {"data id not a number", 176, Replace(Stock, 2, "7x"), 4, 320, -1},
      {"strike not a number", 176, Replace(Stock, 7, "abc"), 4, 320, 7},
      {"snapshot flag not a bool", 176, Replace(Stock, 17, "yes"), 4, 320, 7},
      {"a field missing", 176, Drop(Stock), 4, 320, 7},
      {"a field too many", 176, Add(Stock), 4, 320, 7},
      {"leg count above the legs", 176, ShortCombo, 4, 320, 7},
      {"generic tick list", 176, MarketDataRequest(176, 7, TContract(), "233,abc", false), 4, 321,
       7},
      {"market data cancel too long", 176, TFieldList{"2", "2", "7", "8"}, 4, 320, 7},
      {"market data type missing", 176, TFieldList{"59", "1"}, 4, 320, -1},
      {"depth", 176, Depth, 12, 0, 0},
      {"depth rows not a number", 176, Replace(Depth, 15, "five"), 4, 320, 7},
      {"depth cancel without smart flag", 176, TFieldList{"11", "1", "7"}, 4, 320, 7},
      {"tick-by-tick", 176, TickByTickRequest(176, 7, TContract(), "Last"), 99, 0, 0},
      {"tick-by-tick type", 176, TickByTickRequest(176, 7, TContract(), "Trades"), 4, 321, 7},
      {"tick-by-tick no type", 176, TickByTickRequest(176, 7, TContract(), ""), 4, 321, 7},
      {"tick-by-tick at 100", 100, TickByTickRequest(100, 7, TContract(), "Last"), 4, 321, 7},
      {"tick-by-tick count at 139", 139, TickByTickRequest(176, 7, TContract(), "Last"), 4, 320, 7},
      {"tick-by-tick cancel without id", 176, TFieldList{"98"}, 4, 320, -1},
      {"option price", 176, OptionRequest(176, 55, 7, Option("CALL"), "0.30", "100.00"), 21, 0, 0},
      {"option price not a number", 176, OptionRequest(176, 55, 7, Option("CALL"), "0.30", "cheap"),
       4, 320, 7},
      {"implied volatility cancel too long", 176, TFieldList{"56", "1", "7", "0"}, 4, 320, 7},
  };
  // Each case gets a session of its own. They nearly all use data id 7, so in a shared session a
  // line left open by one case could get a later one refused as a duplicate.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Case.Sv, NoSteps));
    Link.Send(Case.Request);
    const auto Got = Link.UntilMarker();
    ASSERT_FALSE(Got.empty());
    EXPECT_EQ(IdOf(Got.front()), Case.FirstId);
    // An accepted request is checked by its first message only. A refused one must bring exactly
    // one message, so that no data follows the error.
    if (Case.FirstId != 4) continue;
    EXPECT_EQ(Got.size(), 1u);
    const TError E = ReadError(Case.Sv, Got.front());
    EXPECT_EQ(E.Code, Case.Code);
    EXPECT_EQ(E.Id, Case.ErrorId);
    EXPECT_FALSE(E.Text.empty());
  }
}

TEST(SimMarketData, DuplicateIdIsRefused) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  Link.Send(MarketDataRequest(176, 7, TContract(), "", false));
  ASSERT_EQ(Link.UntilMarker().size(), 5u);
  Link.Send(MarketDataRequest(176, 7, TContract(), "", false));
  const auto Got = Link.UntilMarker();
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(ReadError(176, Got.front()).Code, 322);
  // Depth under the same id is another family and is served.
  Link.Send(DepthRequest(176, 7, TContract(), 1, false));
  // One row on each side of the book makes two messages.
  EXPECT_EQ(Link.UntilMarker().size(), 2u);
}

// Reads messages until Count of them satisfy Wanted, failing the test on
// any message that satisfies Forbidden.
template <typename TWanted, typename TForbidden>
void ReadUntil(TSimLink& Link, int Count, TWanted Wanted, TForbidden Forbidden) {
  // MaxMessages bounds the loop, so a stream that keeps sending other messages ends in a failed
  // count and not in an endless test. Forbidden is checked before Wanted, so a message that
  // satisfies both fails. A fatal failure leaves only this function, and the calling test goes on
  // to its next step.
  int Seen = 0;
  for (int I = 0; I < MaxMessages && Seen < Count; ++I) {
    const auto Message = Link.Read();
    ASSERT_TRUE(Message.has_value()) << "the stream went quiet";
    ASSERT_FALSE(Forbidden(*Message)) << "unexpected message " << Message->front() << " for "
                                      << Message->at(std::min<size_t>(2, Message->size() - 1));
    if (Wanted(*Message)) ++Seen;
  }
  EXPECT_EQ(Seen, Count);
}

// Message id and data id, for the answers whose data id is the third field.
bool Is(const TFieldList& M, int64_t Id, const std::string& DataId) {
  // The size is checked first because some messages have fewer than three fields.
  return IdOf(M) == Id && M.size() > 2 && M[2] == DataId;
}

bool IsTickByTick(const TFieldList& M, const std::string& DataId) {
  // Tick-by-tick answers carry no version field, so the data id is one place earlier than Is
  // expects.
  return IdOf(M) == 99 && M.size() > 1 && M[1] == DataId;
}

// The streams are cancelled one at a time while another keeps running. Silence alone would prove
// little, so each step waits for messages of a live stream and fails if the cancelled one appears
// among them.
TEST(SimMarketData, StreamsRunUntilCancelled) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, QuickSteps));
  // Quotes, depth and tick-by-tick under one data id, and a snapshot.
  Link.Send(MarketDataRequest(176, 7, TContract(), "233,", false));
  Link.Send(MarketDataRequest(176, 8, TContract(), "", true));
  Link.Send(DepthRequest(176, 7, Island(), 2, false));
  Link.Send(TickByTickRequest(176, 7, TContract(), "MidPoint"));
  // Ids 1, 2 and 46 are the price, size and text ticks, all with the data id in the third field.
  const auto QuoteOf = [](const std::string& DataId) {
    return [DataId](const TFieldList& M) {
      return Is(M, 1, DataId) || Is(M, 2, DataId) || Is(M, 46, DataId);
    };
  };
  const auto Snapshot = [](const TFieldList& M) {
    return Is(M, 1, "8") || Is(M, 2, "8") || Is(M, 57, "8");
  };
  // The snapshot's messages come first, then the line streams.
  ReadUntil(
      Link, 1, [](const TFieldList& M) { return Is(M, 57, "8"); },
      [](const TFieldList&) { return false; });
  ReadUntil(Link, 20, QuoteOf("7"), Snapshot);

  // Messages sent before the cancel took effect may still be on their way. The read that follows
  // takes them off the stream, so that they are not mistaken for a line that went on.
  Link.Send(TFieldList{"2", "2", "7"});
  Link.UntilMarker();
  // A step sends the volume of every live line, and quote lines step
  // before depth: a depth update proves a step without the quote line.
  ReadUntil(
      Link, 5, [](const TFieldList& M) { return Is(M, 12, "7"); },
      [&](const TFieldList& M) { return QuoteOf("7")(M) || Snapshot(M); });

  // At 176 the depth cancel must carry the smart flag, since without it the request is refused.
  // Tick-by-tick runs under the same data id and must not be stopped by it.
  Link.Send(TFieldList{"11", "1", "7", "0"});
  Link.UntilMarker();
  ReadUntil(
      Link, 5, [](const TFieldList& M) { return IsTickByTick(M, "7"); },
      [](const TFieldList& M) { return Is(M, 12, "7"); });

  Link.Send(TFieldList{"98", "7"});
  Link.UntilMarker();
  // With the last stream cancelled nothing else would arrive, so a new quote line supplies the
  // traffic that shows tick-by-tick has stopped.
  Link.Send(MarketDataRequest(176, 9, TContract(), "", false));
  ReadUntil(Link, 20, QuoteOf("9"), [](const TFieldList& M) { return IsTickByTick(M, "7"); });
}

// ---------------------------------------------------------------- depth

TEST(SimMarketDepth, BookByKindAndServerVersion) {
  struct TCase {
    int32_t Sv;
    const char* Exchange;
    bool Smart;
    int Rows;
    int64_t MessageId;
    size_t ExpectedRows;
    const char* SmartField;  // null when absent
  };
  // The row counts cover the limits: 0 and -2 both give the default of 5, 50 is cut to 20, and 20
  // itself is kept. Versions 145 and 150 lie on either side of 146, where the smart flag appears
  // in smart-depth answers.
  const TCase Cases[] = {
      {176, "ISLAND", false, 3, 12, 3, nullptr},  {176, "SMART", true, 3, 13, 3, "1"},
      {176, "SMART", false, 0, 13, 5, "0"},       {145, "SMART", false, 50, 13, 20, nullptr},
      {100, "ISLAND", false, -2, 12, 5, nullptr}, {150, "ISLAND", false, 20, 12, 20, nullptr},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Sv) + " " + Case.Exchange + " rows " +
                 std::to_string(Case.Rows));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Case.Sv, NoSteps));
    TContract C;
    C.Exchange = Case.Exchange;
    Link.Send(DepthRequest(Case.Sv, 4, C, Case.Rows, Case.Smart));
    const auto Got = Link.UntilMarker();
    // All bids come first and then all asks. With 3 rows, messages 0 to 2 are bids at positions 0
    // to 2, and messages 3 to 5 are asks at the same positions.
    ASSERT_EQ(Got.size(), 2 * Case.ExpectedRows);
    // Indexed by the side as it is sent, 0 for asks and 1 for bids.
    std::vector<double> Prices[2];
    for (size_t I = 0; I < Got.size(); ++I) {
      TRequest R(Got[I]);
      ASSERT_EQ(R.Int(), Case.MessageId);
      EXPECT_EQ(R.Int(), 1);  // version
      EXPECT_EQ(R.Int(), 4);
      EXPECT_EQ(R.Int(), static_cast<int64_t>(I % Case.ExpectedRows));  // position
      if (Case.MessageId == 13) {
        EXPECT_FALSE(R.Text().empty());  // market maker
      }
      EXPECT_EQ(R.Int(), 0);  // insert
      const int64_t Side = R.Int();
      EXPECT_EQ(Side, I < Case.ExpectedRows ? 1 : 0);  // bids, then asks
      Prices[Side].push_back(R.Float());
      EXPECT_GT(R.Float(), 0);  // size
      if (Case.SmartField) {
        EXPECT_EQ(R.Text(), Case.SmartField);
      }
      EXPECT_TRUE(R.AtEnd());
      EXPECT_FALSE(R.Malformed());
    }
    const auto& Asks = Prices[0];
    const auto& Bids = Prices[1];
    ASSERT_EQ(Bids.size(), Case.ExpectedRows);
    ASSERT_EQ(Asks.size(), Case.ExpectedRows);
    EXPECT_LT(Bids.front(), Asks.front());
    // Read backwards the bids must rise, which means the best bid is at position 0. The asks rise
    // from their own best.
    EXPECT_TRUE(std::is_sorted(Bids.rbegin(), Bids.rend()));
    EXPECT_TRUE(std::is_sorted(Asks.begin(), Asks.end()));
  }
}

TEST(SimMarketDepth, UpdatesFollowTheBook) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, QuickSteps));
  Link.Send(DepthRequest(176, 4, TContract(), 3, true));
  int Updates = 0;
  for (int I = 0; I < MaxMessages && Updates < 10; ++I) {
    const auto M = Link.Read();
    ASSERT_TRUE(M.has_value());
    TRequest R(*M);
    ASSERT_EQ(R.Int(), 13);
    // Skips the version and the data id. The single skip after the position passes over the market
    // maker, which message 13 always has.
    R.Skip(2);
    const int64_t Position = R.Int();
    R.Skip();
    const int64_t Operation = R.Int();
    EXPECT_LT(Position, 3);
    // Three rows on two sides make six inserts. From the seventh message on, each one must be an
    // update of a row that already exists.
    if (I < 6) {
      EXPECT_EQ(Operation, 0);  // the initial book
    } else {
      EXPECT_EQ(Operation, 1);
      ++Updates;
    }
  }
  EXPECT_EQ(Updates, 10);
}

// ---------------------------------------------------------------- tick-by-tick

TEST(SimMarketTickByTick, KindsAndLayout) {
  struct TCase {
    int32_t Sv;
    const char* Type;
    int64_t Kind;
  };
  // Versions 139 and 137 send the request without the count and the flag, so both layouts of the
  // request are covered.
  const TCase Cases[] = {{176, "Last", 1},     {176, "AllLast", 2}, {176, "BidAsk", 3},
                         {176, "MidPoint", 4}, {139, "Last", 1},    {137, "BidAsk", 3}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Sv) + " " + Case.Type);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Case.Sv, NoSteps));
    // Taken before the request is sent, so the tick cannot be earlier. The upper bound leaves a
    // minute for a slow run.
    const int64_t Before = std::time(nullptr);
    Link.Send(TickByTickRequest(Case.Sv, 5, TContract(), Case.Type));
    const auto Got = Link.UntilMarker();
    ASSERT_EQ(Got.size(), 1u);
    TRequest R(Got.front());
    EXPECT_EQ(R.Int(), 99);
    EXPECT_EQ(R.Int(), 5);
    EXPECT_EQ(R.Int(), Case.Kind);
    const int64_t Time = R.Int();
    EXPECT_GE(Time, Before);
    EXPECT_LE(Time, Before + 60);
    switch (Case.Kind) {
      case 1:
      case 2:
        EXPECT_GT(R.Float(), 0);  // price
        EXPECT_GT(R.Float(), 0);  // size
        EXPECT_EQ(R.Int(), 0);    // mask
        // A trade on a smart-routed line names where it printed.
        if (Case.Kind == 1) {
          EXPECT_EQ(R.Text(), "NYSE");
        } else {
          EXPECT_FALSE(R.Text().empty());
        }
        EXPECT_EQ(R.Text(), "");  // special conditions
        break;
      case 3: {
        const double Bid = R.Float();
        const double Ask = R.Float();
        EXPECT_GT(Bid, 0);
        EXPECT_LT(Bid, Ask);
        EXPECT_GT(R.Float(), 0);
        EXPECT_GT(R.Float(), 0);
        EXPECT_EQ(R.Int(), 0);
        break;
      }
      case 4:
        EXPECT_GT(R.Float(), 0);
        break;
    }
    EXPECT_TRUE(R.AtEnd());
    EXPECT_FALSE(R.Malformed());
  }
}

TEST(SimMarketTickByTick, NumberOfTicksComesFirst) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  Link.Send(TickByTickRequest(176, 5, TContract(), "AllLast", 6));
  const auto Got = Link.UntilMarker();
  // The count is the whole answer: six ticks asked for, six messages, all of kind 2. With a count
  // of 0 a single tick is sent instead.
  ASSERT_EQ(Got.size(), 6u);
  int64_t Previous = 0;
  for (const auto& M : Got) {
    ASSERT_GT(M.size(), 4u);
    EXPECT_TRUE(IsTickByTick(M, "5"));
    EXPECT_EQ(M[2], "2");
    const int64_t Time = std::stoll(M[3]);
    EXPECT_GT(Time, Previous);  // a second apart, oldest first
    Previous = Time;
  }
}

// ---------------------------------------------------------------- options

TEST(SimMarketOptions, LayoutByServerVersionAndModel) {
  struct TCase {
    int32_t Sv;
    int32_t Request;
    const char* Right;
    const char* Value;
  };
  // Versions 155 and 156 are paired for both requests because the layout changes there: the
  // version field goes away and the price-based attribute comes in after the tick type.
  const TCase Cases[] = {
      {155, 54, "CALL", "7.50"}, {156, 54, "CALL", "7.50"}, {155, 55, "PUT", "0.50"},
      {156, 55, "PUT", "0.50"},  {176, 54, "PUT", "1.25"},  {100, 55, "CALL", "0.25"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Sv) + " " + std::to_string(Case.Request) + " " + Case.Right);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Case.Sv, NoSteps));
    Link.Send(OptionRequest(Case.Sv, Case.Request, 3, Option(Case.Right), Case.Value, "100.00"));
    const auto Got = Link.UntilMarker();
    ASSERT_EQ(Got.size(), 1u);
    TRequest R(Got.front());
    EXPECT_EQ(R.Int(), 21);
    if (Case.Sv < 156) {
      EXPECT_EQ(R.Int(), 6);  // version, only below 156
    }
    EXPECT_EQ(R.Int(), 3);
    EXPECT_EQ(R.Int(), 13);  // model option
    if (Case.Sv >= 156) {
      EXPECT_EQ(R.Int(), 1);  // price-based attribute, only from 156
    }
    const double Vol = R.Float();
    const double Delta = R.Float();
    const double Price = R.Float();
    const double Dividends = R.Float();
    const double Gamma = R.Float();
    const double Vega = R.Float();
    const double Theta = R.Float();
    const double Underlying = R.Float();
    EXPECT_TRUE(R.AtEnd());
    EXPECT_FALSE(R.Malformed());

    const bool Call = std::string(Case.Right) == "CALL";
    // For an implied volatility the answer must lie near the level that fits the given price. For
    // a price the volatility sent in must come back unchanged.
    if (Case.Request == 54) {
      EXPECT_GE(Vol, 0.2);
      EXPECT_LE(Vol, 0.4);
    } else {
      EXPECT_DOUBLE_EQ(Vol, std::stod(Case.Value));
    }
    if (Call) {
      EXPECT_GT(Delta, 0.5);  // in the money: strike 95, underlying 100
      EXPECT_LE(Delta, 1);
      // A call is worth at least what exercising it gives, 100 - 95 = 5, and less than the
      // underlying itself. A put is worth less than its strike of 95.
      EXPECT_GE(Price, 5);
      EXPECT_LT(Price, 100);
    } else {
      EXPECT_LT(Delta, 0);
      EXPECT_GE(Delta, -0.5);
      EXPECT_GT(Price, 0);
      EXPECT_LT(Price, 95);
    }
    EXPECT_EQ(Dividends, 0);
    EXPECT_GT(Gamma, 0);
    EXPECT_GT(Vega, 0);
    EXPECT_LT(Theta, 0);
    EXPECT_GT(Theta, -1);
    EXPECT_EQ(Underlying, 100);
  }
}

// An underlying price of 0.00 counts as not given, and the last price of the symbol's walk is used
// in its place. NoSteps matters here, since a step between the quote and the calculation would
// move that price.
TEST(SimMarketOptions, WithoutUnderlyingPriceUsesTheWalkAndCancelsAreQuiet) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  Link.Send(MarketDataRequest(176, 1, TContract(), "", true));
  const auto Quote = Link.UntilMarker();
  ASSERT_GT(Quote.size(), 3u);
  const double Last = ReadTickPrice(Quote[3]).Price;

  Link.Send(OptionRequest(176, 55, 3, Option("CALL"), "0.30", "0.00"));
  const auto Got = Link.UntilMarker();
  ASSERT_EQ(Got.size(), 1u);
  // At 176 the message has 12 fields, and the underlying price is the last of them, at index 11.
  ASSERT_EQ(Got.front().size(), 12u);
  EXPECT_DOUBLE_EQ(std::stod(Got.front()[11]), Last);

  // A calculation is answered at once and leaves nothing running, so both kinds of cancel bring no
  // message, not even an error. Sent by the client, 57 is a cancel; it has nothing to do with the
  // 57 that ends a snapshot in the other direction.
  Link.Send(TFieldList{"56", "1", "3"});
  Link.Send(TFieldList{"57", "1", "3"});
  EXPECT_TRUE(Link.UntilMarker().empty());
}

}  // namespace
}  // namespace qorsim
