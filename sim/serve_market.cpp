// Market data requests: quotes and snapshots, the market data type, order
// book depth, tick-by-tick data and option model calculations. Every answer
// comes from the connection's deterministic walk of the symbol, laid out for
// the negotiated server version exactly as a client reads it.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fields.h"
#include "session.h"

namespace qorsim {

namespace {

// Requests of this family.
constexpr int32_t ReqMarketData = 1;
constexpr int32_t ReqCancelMarketData = 2;
constexpr int32_t ReqMarketDepth = 10;
constexpr int32_t ReqCancelMarketDepth = 11;
constexpr int32_t ReqImpliedVolatility = 54;
constexpr int32_t ReqOptionPrice = 55;
constexpr int32_t ReqCancelImpliedVolatility = 56;
constexpr int32_t ReqCancelOptionPrice = 57;
constexpr int32_t ReqMarketDataType = 59;
constexpr int32_t ReqTickByTick = 97;
constexpr int32_t ReqCancelTickByTick = 98;

// Answers.
constexpr int32_t MsgTickPrice = 1;
constexpr int32_t MsgTickSize = 2;
constexpr int32_t MsgMarketDepth = 12;
constexpr int32_t MsgMarketLevel2 = 13;
constexpr int32_t MsgTickOptionComputation = 21;
constexpr int32_t MsgTickGeneric = 45;
constexpr int32_t MsgTickString = 46;
constexpr int32_t MsgSnapshotEnd = 57;
constexpr int32_t MsgMarketDataType = 58;
constexpr int32_t MsgTickByTick = 99;

// Versions carried by the answers that have a version field.
constexpr int32_t TickVersion = 6;
constexpr int32_t OptionComputationVersion = 6;
constexpr int32_t DepthVersion = 1;
constexpr int32_t SnapshotEndVersion = 1;
constexpr int32_t MarketDataTypeVersion = 1;

// Tick type numbers.
constexpr int32_t TickBid = 1;
constexpr int32_t TickAsk = 2;
constexpr int32_t TickLast = 4;
constexpr int32_t TickVolume = 8;
constexpr int32_t TickModelOption = 13;
constexpr int32_t TickOptionHistoricalVol = 23;
constexpr int32_t TickOptionImpliedVol = 24;
constexpr int32_t TickShortable = 46;
constexpr int32_t TickRtVolume = 48;

// Generic tick numbers answered.
constexpr int GenericHistoricalVolatility = 104;
constexpr int GenericImpliedVolatility = 106;
constexpr int GenericRtVolume = 233;
constexpr int GenericShortable = 236;

// Error codes, as the workstation uses them.
constexpr int32_t ErrorValidating = 321;
constexpr int32_t ErrorDuplicateId = 322;

// Server versions that change what the requests carry.
constexpr int32_t SvDeltaNeutral = 40;
constexpr int32_t SvContractId = 47;
constexpr int32_t SvTradingClass = 68;
constexpr int32_t SvMarketDataOptions = 70;
constexpr int32_t SvRegulatorySnapshot = 114;
constexpr int32_t SvTickByTick = 137;
constexpr int32_t SvTickByTickCount = 140;
constexpr int32_t SvSmartDepth = 146;
constexpr int32_t SvDepthPrimaryExchange = 149;
constexpr int32_t SvOptionTickAttribute = 156;

// The first and last accepted market data types; ServeMarketDataType uses the two as the bounds of
// its range check.
constexpr int32_t RealTime = 1;
constexpr int32_t DelayedFrozen = 4;
constexpr int DefaultDepthRows = 5;
constexpr int MaxDepthRows = 20;
constexpr int64_t MaxHistoricalTicks = 1000;
// One cent. It is the step between depth rows and also the lowest price a depth row, a trade or a
// bid/ask tick may carry.
constexpr double Tick = 0.01;
constexpr int DepthSideAsk = 0;
constexpr int DepthSideBid = 1;
constexpr int DepthInsert = 0;
constexpr int DepthUpdate = 1;
// Price-based option computation.
constexpr int32_t OptionAttributePriceBased = 1;

// Venues named as market makers and trade exchanges.
constexpr std::string_view Venues[] = {"NYSE", "ARCA", "ISLAND", "BATS", "IEX", "EDGX", "MEMX"};
constexpr size_t VenueCount = sizeof Venues / sizeof Venues[0];

// A fixed number in [0, 1) for a symbol and a purpose, from the seed, that
// draws nothing from the symbol's walk.
double Fraction(const TSession& S, const std::string& Symbol, std::string_view Purpose) {
  // A fresh generator is built on each call, so the same seed, symbol and purpose give the same
  // number however often it is asked. The shift keeps the two hashes from cancelling out when
  // symbol and purpose are the same text.
  std::mt19937_64 Random(S.Options().Seed ^ Fnv1a(Symbol) ^ (Fnv1a(Purpose) << 1));
  return static_cast<double>(Random() % 1000000) / 1000000.0;
}

// A generator for one subscription. The id is mixed in so that two requests for one symbol differ,
// while the same seed, symbol and id repeat the same sequence. The cast through uint32_t stops a
// negative id from spreading its sign into the upper bits before the shift.
std::mt19937_64 Generator(const TSession& S, const std::string& Symbol, int32_t DataId) {
  return std::mt19937_64(S.Options().Seed ^ Fnv1a(Symbol) ^
                         (static_cast<uint64_t>(static_cast<uint32_t>(DataId)) << 20));
}

// Shortest text that reads back as the same double, independent of the locale: 150.25 gives
// "150.25" and 150.0 gives "150". Such text fits well inside 64 characters, so the error code is
// not looked at.
std::string Number(double Value) {
  char Buffer[64];
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
  return std::string(Buffer, static_cast<size_t>(Result.ptr - Buffer));
}

int64_t UnixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// ---------------------------------------------------------------- state

// One streaming quote line.
struct TLine {
  std::string Symbol;
  // Set when generic tick 233 was asked for; SendQuote then adds the RT volume text to its
  // messages.
  bool RtVolume = false;
  TQuote Sent;  // the quote as last sent
  // Sum of price times size. Divided by TradedVolume it gives the volume-weighted price, so the
  // two must be changed together.
  double TradedValue = 0;
  double TradedVolume = 0;
};

struct TLevel {
  double Price = 0;
  double Size = 0;
};

// One depth subscription with the rows as last sent. Empty sides mean that nothing has been sent
// yet, which is how SendBook tells inserts from updates.
struct TBook {
  std::string Symbol;
  // Between 1 and MaxDepthRows, and fixed once the first book is sent, because Ladder reads the
  // old rows by the new rows' index.
  int Rows = DefaultDepthRows;
  // Chooses the message that names a venue per row over the plain one.
  bool Level2 = false;
  bool SmartDepth = false;
  // The book's own source of sizes, so depth updates draw nothing from the symbol's walk.
  std::mt19937_64 Random;
  std::vector<TLevel> Bids;
  std::vector<TLevel> Asks;
};

// These values go out in the tick-by-tick message as they stand, so they must not be renumbered.
enum TTape : int32_t { tbLast = 1, tbAllLast = 2, tbBidAsk = 3, tbMidPoint = 4 };

// One tick-by-tick subscription.
struct TTapeLine {
  std::string Symbol;
  std::string Exchange;
  TTape Kind = tbLast;
  bool IgnoreSize = false;
  // Bid and ask at the time of the last tick sent; StepTape compares them with the current quote
  // to decide whether a price moved.
  double Bid = 0;
  double Ask = 0;
  // Ticks sent so far, including the past ones. It also picks the venue of an AllLast trade.
  uint64_t Count = 0;
  std::mt19937_64 Random;
};

// What a connection keeps for this family of requests, keyed by the client's request id. Each
// entry is paired with a stream under the matching StreamKey, and the two are added and removed
// together. The kinds have separate maps and keys, so one id may serve a quote line, a book and a
// tape at once.
struct TMarketData {
  int32_t DataType = RealTime;
  std::map<int32_t, TLine> Lines;
  std::map<int32_t, TBook> Books;
  std::map<int32_t, TTapeLine> Tapes;
};

// ---------------------------------------------------------------- quotes

void SendTickPrice(TSession& S, int32_t DataId, int32_t TickType, double Price, double Size,
                   int32_t Mask) {
  S.Send(TWriter()
             .Int(MsgTickPrice)
             .Int(TickVersion)
             .Int(DataId)
             .Int(TickType)
             .Float(Cents(Price))
             .Float(Size)
             .Int(Mask));
}

void SendMarketDataType(TSession& S, int32_t DataId, int32_t Type) {
  S.Send(TWriter().Int(MsgMarketDataType).Int(MarketDataTypeVersion).Int(DataId).Int(Type));
}

void SendTickGeneric(TSession& S, int32_t DataId, int32_t TickType, double Value) {
  S.Send(TWriter().Int(MsgTickGeneric).Int(TickVersion).Int(DataId).Int(TickType).Float(Value));
}

// "price;size;time;volume;vwap;single": the last trade, its time in
// milliseconds, the day's volume and volume-weighted price, and whether one
// trade made the print.
std::string RtVolumeText(const TQuote& Q, const TLine& Line) {
  // With no volume counted yet the last price stands in, which avoids dividing by zero.
  const double Vwap = Line.TradedVolume > 0 ? Line.TradedValue / Line.TradedVolume : Q.Last;
  std::string Text = Number(Cents(Q.Last));
  Text.append(";").append(std::to_string(std::llround(Q.LastSize)));
  // This is the moment the text is built, not a time stored with the trade.
  Text.append(";").append(std::to_string(UnixMillis()));
  Text.append(";").append(std::to_string(std::llround(Q.Volume)));
  Text.append(";").append(Number(std::round(Vwap * 10000) / 10000));
  Text.append(";true");
  return Text;
}

// Bid, ask and last with their sizes, then the volume and the RT volume:
// everything when All is true, otherwise only what moved since last sent.
void SendQuote(TSession& S, int32_t DataId, TLine& Line, bool All) {
  // Taken by value, since the whole quote is kept in Line.Sent at the end.
  const TQuote Q = S.Market().Quote(Line.Symbol);
  // Refers into Line itself, so Line.Sent may only be overwritten after the last comparison below.
  const TQuote& Was = Line.Sent;
  // Bid and ask can be taken at once; a last trade cannot.
  if (All || Q.Bid != Was.Bid || Q.BidSize != Was.BidSize)
    SendTickPrice(S, DataId, TickBid, Q.Bid, Q.BidSize, 1);
  if (All || Q.Ask != Was.Ask || Q.AskSize != Was.AskSize)
    SendTickPrice(S, DataId, TickAsk, Q.Ask, Q.AskSize, 1);
  // A change in volume is the sign of a trade. It catches a trade at the same price and size as
  // the one before, which the other comparisons would miss.
  const bool Traded = Q.Volume != Was.Volume;
  if (All || Traded || Q.Last != Was.Last || Q.LastSize != Was.LastSize)
    SendTickPrice(S, DataId, TickLast, Q.Last, Q.LastSize, 0);
  if (All || Traded)
    S.Send(TWriter().Int(MsgTickSize).Int(TickVersion).Int(DataId).Int(TickVolume).Float(Q.Volume));
  // Skipped when All is set, because ServeMarketData has already seeded the totals with the day's
  // volume and would count the last trade twice. From a seed of 1000 at 10.00, a trade of 100 at
  // 10.11 makes 11011 / 1100 = 10.01. This must come before the RT volume text, which reads the
  // totals.
  if (!All && Traded) {
    Line.TradedValue += Cents(Q.Last) * Q.LastSize;
    Line.TradedVolume += Q.LastSize;
  }
  if (Line.RtVolume && (All || Traded))
    S.Send(TWriter()
               .Int(MsgTickString)
               .Int(TickVersion)
               .Int(DataId)
               .Int(TickRtVolume)
               .Text(RtVolumeText(Q, Line)));
  Line.Sent = Q;
}

double ImpliedVolatility(const TSession& S, const std::string& Symbol) {
  // Lies in [0.2, 0.4): a fraction of 0.5 gives 0.3. The generic tick and the option model both
  // use it, so they agree for a symbol.
  return 0.2 + 0.2 * Fraction(S, Symbol, "implied volatility");
}

// The numbers of a generic tick list ("100,233," and the like); false when
// an entry is not a number.
bool GenericTicks(const std::string& List, std::vector<int>& Ticks) {
  // The loop runs while Start is at most the size, so an empty list and a trailing comma each
  // yield one empty entry, which is skipped. "100,233," gives 100, 233 and then an empty entry at
  // position 8; Start becomes 9 and the loop ends.
  size_t Start = 0;
  while (Start <= List.size()) {
    size_t End = List.find(',', Start);
    if (End == std::string::npos) End = List.size();
    std::string_view Entry = std::string_view(List).substr(Start, End - Start);
    while (!Entry.empty() && Entry.front() == ' ') Entry.remove_prefix(1);
    while (!Entry.empty() && Entry.back() == ' ') Entry.remove_suffix(1);
    if (!Entry.empty()) {
      int Value = 0;
      // The whole entry must be consumed, so "233a" and a number too large for an int both fail.
      // Ticks may then hold the entries before the bad one, and the caller must drop the request.
      const auto Result = std::from_chars(Entry.data(), Entry.data() + Entry.size(), Value);
      if (Result.ec != std::errc() || Result.ptr != Entry.data() + Entry.size()) return false;
      Ticks.push_back(Value);
    }
    Start = End + 1;
  }
  return true;
}

// Reads the whole request first, then checks it, then answers with the full current quote. Unless
// it was a snapshot, the line is then kept and a stream sends the changes.
void ServeMarketData(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  F.Int();  // version
  const int32_t DataId = F.Int32();
  // Errors carry the request's id only when it could be read; otherwise they go out under -1.
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  TContract C;
  if (Sv >= SvContractId) C.ConId = F.Int();
  C.Symbol = F.Text();
  C.SecType = F.Text();
  C.Expiry = F.Text();
  C.Strike = F.Float();
  C.Right = F.Text();
  C.Multiplier = F.Text();
  C.Exchange = F.Text();
  C.PrimaryExchange = F.Text();
  C.Currency = F.Text();
  C.LocalSymbol = F.Text();
  if (Sv >= SvTradingClass) C.TradingClass = F.Text();
  // Only the contract id of a leg is kept. The other three fields are read to stay in step with
  // the fields that follow.
  if (C.SecType == "BAG") {
    const int64_t Legs = F.Count(4);
    for (int64_t I = 0; I < Legs; ++I) {
      C.LegIds.push_back(F.Int());
      F.Int();   // ratio
      F.Text();  // action
      F.Text();  // exchange
    }
  }
  // The flag exists only from this version on, so the version test must stand first to keep
  // F.Bool() from consuming a field that was never sent.
  if (Sv >= SvDeltaNeutral && F.Bool()) {
    F.Int();    // contract id
    F.Float();  // delta
    F.Float();  // price
  }
  const std::string GenericList = F.Text();
  const bool Snapshot = F.Bool();
  // This field and the next are read only to keep the position; their values have no effect.
  if (Sv >= SvRegulatorySnapshot) F.Int();
  if (Sv >= SvMarketDataOptions) F.Text();
  // One check covers all the reads above. It stands before the first use of the fields, so nothing
  // is answered or stored for a malformed request.
  if (Refused(S, F, "market data request", ErrorId)) return;

  std::vector<int> Generic;
  if (!GenericTicks(GenericList, Generic)) {
    S.SendError(DataId, ErrorValidating,
                "Error validating request: generic tick list \"" + GenericList +
                    "\" holds an entry that is not a number");
    return;
  }
  auto& State = S.State<TMarketData>();
  // Checked before anything is sent, so a running line under this id stays undisturbed.
  if (S.HasStream(StreamKey(ReqMarketData, DataId))) {
    S.SendError(DataId, ErrorDuplicateId,
                "Error processing request: duplicate ticker id " + std::to_string(DataId));
    return;
  }
  const TInstrument* Instrument = KnownInstrument(S, C, DataId);
  if (!Instrument) return;
  const auto Asked = [&Generic](int Number) {
    return std::find(Generic.begin(), Generic.end(), Number) != Generic.end();
  };
  TLine Line;
  Line.Symbol = Instrument->Symbol;
  Line.RtVolume = Asked(GenericRtVolume);
  // No record of earlier trades exists when a line opens, so the day's volume is counted as if all
  // of it had traded at the last price. Later trades move the average from there.
  const TQuote& Q = S.Market().Quote(Line.Symbol);
  Line.TradedValue = Cents(Q.Last) * Q.Volume;
  Line.TradedVolume = Q.Volume;

  // The data type goes out ahead of the first price, then the quote, then the generic ticks that
  // were asked for.
  SendMarketDataType(S, DataId, State.DataType);
  SendQuote(S, DataId, Line, true);
  if (Asked(GenericHistoricalVolatility))
    SendTickGeneric(S, DataId, TickOptionHistoricalVol,
                    0.15 + 0.2 * Fraction(S, Line.Symbol, "historical volatility"));
  if (Asked(GenericImpliedVolatility))
    SendTickGeneric(S, DataId, TickOptionImpliedVol, ImpliedVolatility(S, Line.Symbol));
  // Above 2.5: shares are easy to borrow.
  if (Asked(GenericShortable)) SendTickGeneric(S, DataId, TickShortable, 3);
  // A snapshot returns before anything is stored. No stream is left behind, so the same id can be
  // used again without a cancel.
  if (Snapshot) {
    S.Send(TWriter().Int(MsgSnapshotEnd).Int(SnapshotEndVersion).Int(DataId));
    return;
  }
  // The line must be in the map before its stream is added, since the callback finds it there.
  // Line is moved from here and must not be used after this.
  State.Lines.insert_or_assign(DataId, std::move(Line));
  // The callback captures the id and looks the line up on every call instead of holding a
  // reference to it, so it can return false once a cancel has erased the line.
  S.AddStream(StreamKey(ReqMarketData, DataId), [&S, DataId] {
    auto& Lines = S.State<TMarketData>().Lines;
    const auto It = Lines.find(DataId);
    if (It == Lines.end()) return false;
    SendQuote(S, DataId, It->second, false);
    return true;
  });
}

void ServeCancelMarketData(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  // When the id cannot be read, nothing is erased.
  if (!ReadRequestId(S, Request, "market data cancel", TIdLayout::VersionAndId, DataId)) return;
  // Cancelling what is not running (a snapshot that ended) is harmless.
  S.State<TMarketData>().Lines.erase(DataId);
  // The stream must go along with the line: the duplicate check looks at the stream, not at the
  // map.
  S.RemoveStream(StreamKey(ReqMarketData, DataId));
}

void ServeMarketDataType(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Int();  // version
  const int32_t Type = F.Int32();
  if (Refused(S, F, "market data type request", -1)) return;
  if (Type < RealTime || Type > DelayedFrozen) {
    S.SendError(-1, ErrorValidating,
                "Error validating request: market data type " + std::to_string(Type) +
                    " is not 1 (real-time), 2 (frozen), 3 (delayed) or 4 (delayed frozen)");
    return;
  }
  auto& State = S.State<TMarketData>();
  // Kept for requests still to come, while the loop tells the running quote lines at once. Books
  // and tapes are not told. The type is only reported back; the quotes themselves do not depend on
  // it.
  State.DataType = Type;
  for (const auto& Entry : State.Lines) SendMarketDataType(S, Entry.first, Type);
}

// ---------------------------------------------------------------- depth

void SendDepth(TSession& S, int32_t DataId, const TBook& Book, int Position, int Operation,
               int Side, const TLevel& Level) {
  if (!Book.Level2) {
    S.Send(TWriter()
               .Int(MsgMarketDepth)
               .Int(DepthVersion)
               .Int(DataId)
               .Int(Position)
               .Int(Operation)
               .Int(Side)
               .Float(Level.Price)
               .Float(Level.Size));
    return;
  }
  // The venue is picked by row plus side, so bid and ask of the same row name different ones: row
  // 0 gives Venues[1] for the bid and Venues[0] for the ask. Row 6 on the bid side wraps round to
  // Venues[0].
  TWriter Message;
  Message.Int(MsgMarketLevel2)
      .Int(DepthVersion)
      .Int(DataId)
      .Int(Position)
      .Text(Venues[static_cast<size_t>(Position + Side) % VenueCount])
      .Int(Operation)
      .Int(Side)
      .Float(Level.Price)
      .Float(Level.Size);
  // Appended only for versions that read it, and last, so the fields before it keep their places.
  if (S.ServerVersion() >= SvSmartDepth) Message.Bool(Book.SmartDepth);
  S.Send(Message);
}

// A multiple of 100 between 100 and 5000.
double DepthSize(std::mt19937_64& Random) { return 100 * static_cast<double>(1 + Random() % 50); }

// The ladder around the quote: the top rows carry the quote's sizes, the
// deeper rows keep their sizes except one that changes per update.
std::vector<TLevel> Ladder(const std::vector<TLevel>& Was, double Top, double Step, double TopSize,
                           int Rows, std::mt19937_64& Random) {
  std::vector<TLevel> Levels(static_cast<size_t>(Rows));
  // Picks a row from 1 to Rows. Row 0 is left out because it follows the quote, and a draw equal
  // to Rows matches no row, so now and then no deeper size changes. With 5 rows, 1 to 4 change a
  // size and 5 changes none. The first ladder skips this draw and fills every deeper row instead.
  const size_t Changed = Was.empty() ? 0 : 1 + Random() % static_cast<size_t>(Rows);
  for (size_t I = 0; I < Levels.size(); ++I) {
    // Step is negative for bids: a top of 150.00 gives 150.00, 149.99, 149.98. The floor of one
    // cent keeps deep bids of a cheap symbol from reaching zero, so several rows may then share a
    // price.
    Levels[I].Price = std::max(Tick, Cents(Top + Step * static_cast<double>(I)));
    if (I == 0)
      Levels[I].Size = TopSize;
    else if (Was.empty() || I == Changed)
      Levels[I].Size = DepthSize(Random);
    else
      Levels[I].Size = Was[I].Size;
  }
  return Levels;
}

// Sends the rows that differ from the book as last sent (all of them as
// inserts the first time) and keeps the new book.
void SendBook(TSession& S, int32_t DataId, TBook& Book) {
  const TQuote& Q = S.Market().Quote(Book.Symbol);
  // One side is enough to test, since both are filled together and Rows is at least 1.
  const bool First = Book.Bids.empty();
  // Both sides draw from the same generator, bids first. Swapping the two calls would change the
  // sizes a given seed produces.
  auto Bids = Ladder(Book.Bids, Q.Bid, -Tick, Q.BidSize, Book.Rows, Book.Random);
  auto Asks = Ladder(Book.Asks, Q.Ask, Tick, Q.AskSize, Book.Rows, Book.Random);
  const auto Side = [&](const std::vector<TLevel>& Was, const std::vector<TLevel>& Now, int Code) {
    for (size_t I = 0; I < Now.size(); ++I) {
      // First must be tested before the comparison, because Was has no rows yet at that point.
      // Exact equality works here as an untouched size is copied. When the top price moves, the
      // rows shift with it and go out again as updates.
      if (!First && Was[I].Price == Now[I].Price && Was[I].Size == Now[I].Size) continue;
      SendDepth(S, DataId, Book, static_cast<int>(I), First ? DepthInsert : DepthUpdate, Code,
                Now[I]);
    }
  };
  Side(Book.Bids, Bids, DepthSideBid);
  Side(Book.Asks, Asks, DepthSideAsk);
  // Replaced only after both sides were sent, as the comparison above needs the old rows.
  Book.Bids = std::move(Bids);
  Book.Asks = std::move(Asks);
}

void ServeMarketDepth(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  F.Int();  // version
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  TContract C;
  if (Sv >= SvTradingClass) C.ConId = F.Int();
  C.Symbol = F.Text();
  C.SecType = F.Text();
  C.Expiry = F.Text();
  C.Strike = F.Float();
  C.Right = F.Text();
  C.Multiplier = F.Text();
  C.Exchange = F.Text();
  if (Sv >= SvDepthPrimaryExchange) C.PrimaryExchange = F.Text();
  C.Currency = F.Text();
  C.LocalSymbol = F.Text();
  if (Sv >= SvTradingClass) C.TradingClass = F.Text();
  const int64_t Rows = F.Int();
  const bool SmartDepth = Sv >= SvSmartDepth && F.Bool();
  if (Sv >= SvMarketDataOptions) F.Text();
  if (Refused(S, F, "market depth request", ErrorId)) return;

  auto& State = S.State<TMarketData>();
  if (S.HasStream(StreamKey(ReqMarketDepth, DataId))) {
    S.SendError(DataId, ErrorDuplicateId,
                "Error processing request: duplicate ticker id " + std::to_string(DataId));
    return;
  }
  const TInstrument* Instrument = KnownInstrument(S, C, DataId);
  if (!Instrument) return;
  TBook Book;
  Book.Symbol = Instrument->Symbol;
  // Zero or less asks for the default of 5, and 50 is cut to 20. The limit is applied to the
  // 64-bit value, so a huge count cannot be truncated by the cast first.
  Book.Rows =
      Rows <= 0 ? DefaultDepthRows : static_cast<int>(std::min<int64_t>(Rows, MaxDepthRows));
  // An aggregated book names the exchange of every row.
  Book.Level2 = SmartDepth || C.Exchange == "SMART";
  Book.SmartDepth = SmartDepth;
  Book.Random = Generator(S, Book.Symbol, DataId);
  // The full book goes out as inserts before the stream exists, so each later update refers to a
  // row the client already has.
  SendBook(S, DataId, Book);
  State.Books.insert_or_assign(DataId, std::move(Book));
  S.AddStream(StreamKey(ReqMarketDepth, DataId), [&S, DataId] {
    auto& Books = S.State<TMarketData>().Books;
    const auto It = Books.find(DataId);
    if (It == Books.end()) return false;
    SendBook(S, DataId, It->second);
    return true;
  });
}

void ServeCancelMarketDepth(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Int();  // version
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  // The flag is read for its place only; the id alone names the book to drop.
  if (S.ServerVersion() >= SvSmartDepth) F.Bool();
  if (Refused(S, F, "market depth cancel", ErrorId)) return;
  S.State<TMarketData>().Books.erase(DataId);
  S.RemoveStream(StreamKey(ReqMarketDepth, DataId));
}

// ---------------------------------------------------------------- tick-by-tick

bool TapeKind(const std::string& Text, TTape& Kind) {
  static const std::pair<std::string_view, TTape> Kinds[] = {
      {"Last", tbLast}, {"AllLast", tbAllLast}, {"BidAsk", tbBidAsk}, {"MidPoint", tbMidPoint}};
  for (const auto& Entry : Kinds)
    if (Text == Entry.first) {
      Kind = Entry.second;
      return true;
    }
  return false;
}

// One tick-by-tick message. Offset moves the price by whole cents, for the
// ticks that stand for earlier moments.
void SendTape(TSession& S, int32_t DataId, TTapeLine& Tape, int64_t Time, double Offset) {
  // Past ticks are built from this same current quote; only Offset and Time set them apart.
  const TQuote& Q = S.Market().Quote(Tape.Symbol);
  TWriter Message;
  // Unlike the other answers here, this one has no version field after its number.
  Message.Int(MsgTickByTick).Int(DataId).Int(Tape.Kind).Int(Time);
  switch (Tape.Kind) {
    case tbLast:
    // An AllLast tape goes through the venues in turn by its tick count, returning to Venues[0] on
    // the eighth tick. A Last tape keeps the exchange settled when it was opened.
    case tbAllLast: {
      // Every trade of the consolidated tape names its venue.
      const std::string Exchange =
          Tape.Kind == tbAllLast ? std::string(Venues[Tape.Count % VenueCount]) : Tape.Exchange;
      Message.Float(std::max(Tick, Cents(Q.Last + Offset)))
          .Float(Q.LastSize)
          .Int(0)  // neither past limit nor unreported
          .Text(Exchange)
          .Text("");
      break;
    }
    case tbBidAsk:
      Message.Float(std::max(Tick, Cents(Q.Bid + Offset)))
          .Float(std::max(Tick, Cents(Q.Ask + Offset)))
          .Float(Q.BidSize)
          .Float(Q.AskSize)
          .Int(0);  // neither bid past low nor ask past high
      break;
    case tbMidPoint:
      // Rounds to half a cent, since the middle of a one-cent spread lies between cents. Bid
      // 10.00, ask 10.01 and an offset of 0.01 give (2001 + 2) / 200 = 10.015.
      Message.Float(std::round((Q.Bid + Q.Ask) * 100 + Offset * 200) / 200);
      break;
  }
  Tape.Bid = Q.Bid;
  Tape.Ask = Q.Ask;
  ++Tape.Count;
  S.Send(Message);
}

// Sends one tick per call, or none when a bid/ask tape that ignores sizes saw no price change. It
// returns true in both cases, so a quiet moment does not end the stream; only a missing entry
// makes the callback return false.
bool StepTape(TSession& S, int32_t DataId, TTapeLine& Tape) {
  const TQuote& Q = S.Market().Quote(Tape.Symbol);
  // Without sizes a bid/ask tick is news only when a price moved.
  if (Tape.Kind == tbBidAsk && Tape.IgnoreSize && Q.Bid == Tape.Bid && Q.Ask == Tape.Ask)
    return true;
  SendTape(S, DataId, Tape, UnixSeconds(), 0);
  return true;
}

void ServeTickByTick(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  // Tested right after the id, so that the error can name the request, and before the remaining
  // fields, whose layout is only defined from this version on.
  if (Sv < SvTickByTick) {
    S.SendError(ErrorId, ErrorValidating,
                "Error validating request: tick-by-tick data needs server version " +
                    std::to_string(SvTickByTick) + ", this connection has " + std::to_string(Sv));
    return;
  }
  TContract C;
  C.ConId = F.Int();
  C.Symbol = F.Text();
  C.SecType = F.Text();
  C.Expiry = F.Text();
  C.Strike = F.Float();
  C.Right = F.Text();
  C.Multiplier = F.Text();
  C.Exchange = F.Text();
  C.PrimaryExchange = F.Text();
  C.Currency = F.Text();
  C.LocalSymbol = F.Text();
  C.TradingClass = F.Text();
  const std::string TypeText = F.Text();
  int64_t NumberOfTicks = 0;
  bool IgnoreSize = false;
  if (Sv >= SvTickByTickCount) {
    NumberOfTicks = F.Int();
    IgnoreSize = F.Bool();
  }
  if (Refused(S, F, "tick-by-tick request", ErrorId)) return;

  TTapeLine Tape;
  if (!TapeKind(TypeText, Tape.Kind)) {
    S.SendError(DataId, ErrorValidating,
                "Error validating request: unknown tick-by-tick type \"" + TypeText +
                    "\" (expected Last, AllLast, BidAsk or MidPoint)");
    return;
  }
  auto& State = S.State<TMarketData>();
  if (S.HasStream(StreamKey(ReqTickByTick, DataId))) {
    S.SendError(DataId, ErrorDuplicateId,
                "Error processing request: duplicate ticker id " + std::to_string(DataId));
    return;
  }
  const TInstrument* Instrument = KnownInstrument(S, C, DataId);
  if (!Instrument) return;
  Tape.Symbol = Instrument->Symbol;
  // An empty or SMART exchange names no venue, so the primary exchange is used, or Venues[0] when
  // that is empty too. Only a Last tape sends this name.
  Tape.Exchange = C.Exchange.empty() || C.Exchange == "SMART"
                      ? (C.PrimaryExchange.empty() ? std::string(Venues[0]) : C.PrimaryExchange)
                      : C.Exchange;
  Tape.IgnoreSize = IgnoreSize;
  Tape.Random = Generator(S, Tape.Symbol, DataId);
  // Ticks that stand for the recent past, a second apart, end at the
  // current quote.
  const int64_t Count = std::clamp<int64_t>(NumberOfTicks, 1, MaxHistoricalTicks);
  const int64_t Now = UnixSeconds();
  for (int64_t I = 0; I < Count; ++I) {
    const bool Current = I == Count - 1;
    // Moves a past tick by -2 to +2 cents. The remainder is cast to int before 2 is taken off,
    // because the unsigned value would wrap below zero. The last tick has no offset and shows the
    // quote as it stands.
    const double Offset =
        Current ? 0 : Tick * static_cast<double>(static_cast<int>(Tape.Random() % 5) - 2);
    // Oldest first: with a count of 3 the times are Now - 2, Now - 1 and Now.
    SendTape(S, DataId, Tape, Now - (Count - 1 - I), Offset);
  }
  State.Tapes.insert_or_assign(DataId, std::move(Tape));
  S.AddStream(StreamKey(ReqTickByTick, DataId), [&S, DataId] {
    auto& Tapes = S.State<TMarketData>().Tapes;
    const auto It = Tapes.find(DataId);
    return It != Tapes.end() && StepTape(S, DataId, It->second);
  });
}

void ServeCancelTickByTick(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  // This request has no version field ahead of the id, just like the one that opens the tape.
  if (!ReadRequestId(S, Request, "tick-by-tick cancel", TIdLayout::IdOnly, DataId)) return;
  S.State<TMarketData>().Tapes.erase(DataId);
  S.RemoveStream(StreamKey(ReqTickByTick, DataId));
}

// ---------------------------------------------------------------- options

double NormalCdf(double X) { return 0.5 * std::erfc(-X / std::sqrt(2.0)); }

double NormalPdf(double X) {
  constexpr double InvSqrt2Pi = 0.3989422804014327;
  return InvSqrt2Pi * std::exp(-0.5 * X * X);
}

// Years to an expiry given as yyyymmdd or yyyymm (mid-month); a month
// when the text says nothing usable, a day at least.
double YearsToExpiry(const std::string& Expiry) {
  constexpr double DefaultDays = 30;
  int Year = 0;
  int Month = 0;
  // Stays in force when the text has no day part.
  int Day = 15;
  // Reads exactly Count digits at From. Text that is too short, or that holds anything else in
  // that span, gives false.
  const auto Digits = [&Expiry](size_t From, size_t Count, int& Value) {
    if (Expiry.size() < From + Count) return false;
    const char* Begin = Expiry.data() + From;
    const auto Result = std::from_chars(Begin, Begin + Count, Value);
    return Result.ec == std::errc() && Result.ptr == Begin + Count;
  };
  double Days = DefaultDays;
  // The day is only demanded from eight characters on, so "202506" means 15 June 2025. If any part
  // fails, the default of 30 days stays, about 0.082 years.
  if (Digits(0, 4, Year) && Digits(4, 2, Month) && Month >= 1 && Month <= 12 &&
      (Expiry.size() < 8 || Digits(6, 2, Day))) {
    std::tm At{};
    At.tm_year = Year - 1900;
    At.tm_mon = Month - 1;
    At.tm_mday = Day;
    At.tm_hour = 20;  // the close
    // Reads the fields as UTC, whatever the machine's time zone. A day past the end of the month
    // rolls over: 31 June becomes 1 July.
    const std::time_t Expires = timegm(&At);
    Days = static_cast<double>(Expires - std::time(nullptr)) / 86400;
  }
  // The floor of one day covers contracts already expired and keeps the result above zero, which
  // PriceOption needs for its divisions.
  return std::max(1.0, Days) / 365;
}

// Results of PriceOption in the units they are sent in: Vega is for one volatility point and Theta
// for one day.
struct TOptionModel {
  double ImpliedVol = 0;
  double Delta = 0;
  double Price = 0;
  double Gamma = 0;
  double Vega = 0;
  double Theta = 0;
  double Underlying = 0;
};

// Black-Scholes without rates or dividends: intrinsic value plus time value.
TOptionModel PriceOption(double Underlying, double Strike, double Years, double Vol, bool Call) {
  TOptionModel M;
  M.ImpliedVol = Vol;
  M.Underlying = Underlying;
  // Underlying, Strike, Years and Vol must all be above zero, as the code takes a logarithm and
  // divides by Root. With 100, 100, one year and 0.2, Root is 0.2, D1 is 0.1 and D2 is -0.1, so a
  // call costs about 7.97 with a delta of about 0.54.
  const double Root = Vol * std::sqrt(Years);
  const double D1 = (std::log(Underlying / Strike) + 0.5 * Vol * Vol * Years) / Root;
  const double D2 = D1 - Root;
  if (Call) {
    M.Price = Underlying * NormalCdf(D1) - Strike * NormalCdf(D2);
    M.Delta = NormalCdf(D1);
  } else {
    M.Price = Strike * NormalCdf(-D2) - Underlying * NormalCdf(-D1);
    // A put's delta lies between -1 and 0, one below that of the call.
    M.Delta = NormalCdf(D1) - 1;
  }
  // Rounding in the difference above can land just under the intrinsic value, or under zero far
  // out of the money; the price is lifted back to that bound.
  M.Price = std::max(M.Price, std::max(0.0, Call ? Underlying - Strike : Strike - Underlying));
  M.Gamma = NormalPdf(D1) / (Underlying * Root);
  M.Vega = Underlying * NormalPdf(D1) * std::sqrt(Years) / 100;                // per vol point
  M.Theta = -Underlying * NormalPdf(D1) * Vol / (2 * std::sqrt(Years)) / 365;  // per day
  return M;
}

// Also rejects NaN, infinity and values near the largest double, so a field filled that way counts
// as not given and the caller falls back to its own value.
bool Usable(double Value) { return std::isfinite(Value) && Value > 0 && Value < 1e300; }

// Implied volatility (54) and option price (55) share one layout.
void ServeOptionCalculation(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  // Both requests are registered to this function, and the id is what tells them apart.
  const bool ImpliedVol = Request.Id() == ReqImpliedVolatility;
  TFields F(Request);
  F.Int();  // version
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  TContract C;
  C.ConId = F.Int();
  C.Symbol = F.Text();
  C.SecType = F.Text();
  C.Expiry = F.Text();
  C.Strike = F.Float();
  C.Right = F.Text();
  C.Multiplier = F.Text();
  C.Exchange = F.Text();
  C.PrimaryExchange = F.Text();
  C.Currency = F.Text();
  C.LocalSymbol = F.Text();
  if (Sv >= SvTradingClass) C.TradingClass = F.Text();
  const double Given = F.Float();  // option price or volatility
  const double UnderPrice = F.Float();
  if (ImpliedVol && Sv < SvMarketDataOptions) F.Text();
  if (Refused(S, F, ImpliedVol ? "implied volatility request" : "option price request", ErrorId))
    return;

  // Without a usable price from the client, the symbol's last price is taken, at least one cent so
  // that the logarithm stays finite.
  const double Underlying =
      Usable(UnderPrice) ? UnderPrice : std::max(Tick, Cents(S.Market().Quote(C.Symbol).Last));
  // A missing strike becomes the underlying rounded to a whole unit, 150.37 giving 150. An
  // underlying of 0.30 would round to 0, so the one-cent floor applies.
  const double Strike = Usable(C.Strike) ? C.Strike : std::max(Tick, std::round(Underlying));
  // Anything but "PUT" or "P" is priced as a call, including an empty or lower-case right.
  const bool Call = !(C.Right == "PUT" || C.Right == "P");
  // The volatility given for an option price is used as it is; an implied
  // volatility comes from the symbol's own fixed level.
  const double Vol =
      !ImpliedVol && Usable(Given) && Given < 10 ? Given : ImpliedVolatility(S, C.Symbol);
  const TOptionModel M = PriceOption(Underlying, Strike, YearsToExpiry(C.Expiry), Vol, Call);

  // The head of the message depends on the version. Before 156 it is number, version, id, tick
  // type; from 156 on the version is gone and an attribute follows the tick type. The values after
  // it are the same for both.
  TWriter Message;
  Message.Int(MsgTickOptionComputation);
  if (Sv < SvOptionTickAttribute) Message.Int(OptionComputationVersion);
  Message.Int(DataId).Int(TickModelOption);
  if (Sv >= SvOptionTickAttribute) Message.Int(OptionAttributePriceBased);
  Message.Float(M.ImpliedVol)
      .Float(M.Delta)
      .Float(M.Price)
      .Float(0)  // present value of dividends
      .Float(M.Gamma)
      .Float(M.Vega)
      .Float(M.Theta)
      .Float(M.Underlying);
  S.Send(Message);
}

// Calculations answer once, so a cancel has nothing to stop.
void ServeCancelOptionCalculation(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  // The request is still read for its id, but the result is ignored because no state is kept for a
  // calculation.
  ReadRequestId(S, Request, "option calculation cancel", TIdLayout::VersionAndId, DataId);
}

}  // namespace

// Ties the request numbers to their handlers. The two option calculations share one function and
// so do their cancels.
void RegisterMarketDataRequests(TRequestTable& Table) {
  Table[ReqMarketData] = ServeMarketData;
  Table[ReqCancelMarketData] = ServeCancelMarketData;
  Table[ReqMarketDataType] = ServeMarketDataType;
  Table[ReqMarketDepth] = ServeMarketDepth;
  Table[ReqCancelMarketDepth] = ServeCancelMarketDepth;
  Table[ReqTickByTick] = ServeTickByTick;
  Table[ReqCancelTickByTick] = ServeCancelTickByTick;
  Table[ReqImpliedVolatility] = ServeOptionCalculation;
  Table[ReqOptionPrice] = ServeOptionCalculation;
  Table[ReqCancelImpliedVolatility] = ServeCancelOptionCalculation;
  Table[ReqCancelOptionPrice] = ServeCancelOptionCalculation;
}

}  // namespace qorsim
