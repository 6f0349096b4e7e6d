// Depth and historical data from the peer: order book depth (a hot path: it
// allocates nothing per message), historical bars and their live updates,
// real-time bars, head time stamps, histograms, historical ticks, trading
// sessions and the start and end of a historical answer.
//
// While StoredHistoricalData is on, the bars of requests that the history
// store knows go to the store instead of the bar callbacks, and the store's
// growth is reported through OnStoredHistoryItemUpdated.
//
// A list is read whole before its first callback fires: the entries are
// copied out of the buffer, which a callback may free by disconnecting.
// Counts from the wire are never used to reserve memory; the fields present
// bound every loop.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

constexpr int32_t SmartDepthServer = 146;
// Historical data: no version field from this server version on, and no
// has-gaps text; below the second, the answer's start and end precede the
// bars (from it they arrive in their own message).
constexpr int32_t HistoricalUnversionedServer = 124;
constexpr int32_t HistoricalStartEndMessageServer = 196;
constexpr int32_t HistoricalLatestVersion = std::numeric_limits<int32_t>::max();

constexpr int32_t HistoricalTicksMidPointId = 96;
constexpr int32_t HistoricalTicksBidAskId = 97;
constexpr int32_t HistoricalTicksLastId = 98;

TQorTickDataType HistoricalTickKindOf(int32_t MessageId) {
  switch (MessageId) {
    case HistoricalTicksMidPointId:
      return tdMidPoint;
    case HistoricalTicksBidAskId:
      return tdBidAsk;
    case HistoricalTicksLastId:
    default:  // the dispatch table routes only these three ids here
      return tdLast;
  }
}

// One historical tick as read: the prices and sizes in wire order (midpoint
// and last: price, size; bid and ask: bid price, ask price, bid size, ask
// size).
struct THistoricalTick {
  int64_t Seconds = 0;
  int32_t Mask = 0;
  double Values[4] = {};
  std::string Exchange;
  std::string SpecialConditions;
};

struct THistogramEntry {
  double Price = 0;
  double Size = 0;
};

}  // namespace

// ---------------------------------------------------------------- depth

bool TQorSocket::DecodeMarketDepth(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const int32_t Position = In.ReadInt();
  const int32_t Operation = In.ReadInt();
  const int32_t Side = In.ReadInt();
  const double Price = In.ReadFloat();
  const double Size = In.ReadFloat();
  Notify(OnMarketDepth, DataId, Position, Operation, Side, Size, Price);
  return true;
}

bool TQorSocket::DecodeMarketLevel2(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const int32_t Position = In.ReadInt();
  const std::string_view MarketMaker = In.ReadView();
  const int32_t Operation = In.ReadInt();
  const int32_t Side = In.ReadInt();
  const double Price = In.ReadFloat();
  const double Size = In.ReadFloat();
  const bool SmartDepth = FServerVersion >= SmartDepthServer ? In.ReadBool() : false;
  Notify(OnMarketLevel2, DataId, Position, Operation, Side, Size, Price, Scratch(0, MarketMaker),
         SmartDepth);
  return true;
}

// ---------------------------------------------------------------- historical bars

bool TQorSocket::DecodeHistoricalData(TQorFieldReader& In) {
  const int32_t Sv = FServerVersion;
  FMsgVersion = Sv < HistoricalUnversionedServer ? In.ReadInt() : HistoricalLatestVersion;
  const int32_t DataId = In.ReadInt();
  if (Sv < HistoricalStartEndMessageServer) {
    In.ReadView();  // start of the answer
    In.ReadView();  // end of the answer
  }
  const int32_t Count = In.ReadInt();
  std::vector<TQorHistoricalChartData> Bars;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    TQorHistoricalChartData Bar;
    Bar.Date = In.ReadView();
    Bar.Open = In.ReadFloat();
    Bar.High = In.ReadFloat();
    Bar.Low = In.ReadFloat();
    Bar.Close = In.ReadFloat();
    Bar.Volume = In.ReadFloat();
    Bar.WAP = In.ReadFloat();
    if (Sv < HistoricalUnversionedServer) Bar.HasGaps = SameTextAscii("true", In.ReadView());
    Bar.TradeCount = In.ReadInt();
    Bars.push_back(std::move(Bar));
  }

  if (FStoredHistoricalData) {
    StoreHistoricalBars(DataId, Bars);
  } else {
    for (size_t Entry = 0; Entry < Bars.size(); ++Entry)
      Notify(OnHistoricalData, DataId, static_cast<int32_t>(Entry + 1), Count, Bars[Entry]);
  }
  Notify(OnAnswerComplete, DataId);
  return true;
}

bool TQorSocket::DecodeHistoricalDataUpdate(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const int32_t TradeCount = In.ReadInt();
  const std::string_view Date = In.ReadView();
  const double Open = In.ReadFloat();
  const double Close = In.ReadFloat();  // close comes before high and low
  const double High = In.ReadFloat();
  const double Low = In.ReadFloat();
  const double WAP = In.ReadFloat();
  const double Volume = In.ReadFloat();

  TQorHistoricalChartData& Bar = FHistoricalBar;
  Bar.Date = Date;
  Bar.Open = Open;
  Bar.High = High;
  Bar.Low = Low;
  Bar.Close = Close;
  Bar.WAP = WAP;
  Bar.Volume = Volume;
  Bar.TradeCount = TradeCount;
  Bar.HasGaps = false;
  if (FStoredHistoricalData) {
    StoreHistoricalUpdate(DataId, Bar);
    return true;
  }
  Notify(OnHistoricalDataUpdate, DataId, Bar);
  return true;
}

bool TQorSocket::DecodeRealTimeBar(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  // Unix seconds; read as 64 bits so that a time past 2038 is no error.
  const int64_t Seconds = In.ReadInt64();
  const double Open = In.ReadFloat();
  const double High = In.ReadFloat();
  const double Low = In.ReadFloat();
  const double Close = In.ReadFloat();
  const double Volume = In.ReadFloat();
  const double WAP = In.ReadFloat();
  const int32_t TradeCount = In.ReadInt();

  TQorRealTimeData& Bar = FRealTimeBar;
  Bar.DateTime = UnixSecondsToDateTime(Seconds);
  Bar.Open = Open;
  Bar.High = High;
  Bar.Low = Low;
  Bar.Close = Close;
  Bar.Volume = Volume;
  Bar.WAP = WAP;
  Bar.TradeCount = TradeCount;
  Notify(OnRealTimeData, DataId, Bar);
  return true;
}

// ---------------------------------------------------------------- other answers

bool TQorSocket::DecodeHeadTimestamp(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view HeadTimestamp = In.ReadView();
  Notify(OnHeadTimestamp, DataId, Scratch(0, HeadTimestamp));
  return true;
}

bool TQorSocket::DecodeHistogramData(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const int32_t Count = In.ReadInt();
  std::vector<THistogramEntry> Entries;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    THistogramEntry Read;
    Read.Price = In.ReadFloat();
    Read.Size = In.ReadFloat();
    Entries.push_back(Read);
  }
  for (size_t Entry = 0; Entry < Entries.size(); ++Entry)
    Notify(OnHistogramData, DataId, static_cast<int32_t>(Entry + 1), Count, Entries[Entry].Price,
           Entries[Entry].Size);
  Notify(OnAnswerComplete, DataId);
  return true;
}

// One branch for the three kinds; the message id tells them apart. Each tick
// is written into the record that tick-by-tick data fills, so fields the
// kind does not carry keep what an earlier tick left.
bool TQorSocket::DecodeHistoricalTicks(TQorFieldReader& In) {
  const TQorTickDataType Kind = HistoricalTickKindOf(FMessageId);
  const int32_t DataId = In.ReadInt();
  const int32_t Count = In.ReadInt();
  std::vector<THistoricalTick> Ticks;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    THistoricalTick Tick;
    Tick.Seconds = In.ReadInt64();
    Tick.Mask = In.ReadInt();  // midpoint: an int without meaning
    const int Values = Kind == tdBidAsk ? 4 : 2;
    for (int Value = 0; Value < Values; ++Value) Tick.Values[Value] = In.ReadFloat();
    if (Kind == tdLast) {
      Tick.Exchange = In.ReadView();
      Tick.SpecialConditions = In.ReadView();
    }
    Ticks.push_back(std::move(Tick));
  }
  const bool Done = In.ReadInt() != 0;  // also after no tick

  TQorTickData& Data = FTickData;
  for (const THistoricalTick& Tick : Ticks) {
    Data.TickType = Kind;
    Data.Time = UnixSecondsToDateTime(Tick.Seconds);
    switch (Kind) {
      case tdBidAsk:
        // The reverse of the tick-by-tick message's bits.
        Data.AskPastHigh = (Tick.Mask & 1) != 0;
        Data.BidPastLow = (Tick.Mask & 2) != 0;
        Data.BidPrice = Tick.Values[0];
        Data.AskPrice = Tick.Values[1];
        Data.BidSize = Tick.Values[2];
        Data.AskSize = Tick.Values[3];
        break;
      case tdLast:
        Data.PastLimit = (Tick.Mask & 1) != 0;
        Data.Unreported = (Tick.Mask & 2) != 0;
        Data.Price = Tick.Values[0];
        Data.Size = Tick.Values[1];
        Data.Exchange = Tick.Exchange;
        Data.SpecialConditions = Tick.SpecialConditions;
        break;
      default:  // a midpoint carries its value in Price, not MidPoint
        Data.Price = Tick.Values[0];
        Data.Size = Tick.Values[1];
        break;
    }
    Notify(OnHistoricalTickData, DataId, Data);
  }
  if (Done) Notify(OnAnswerComplete, DataId);
  return true;
}

bool TQorSocket::DecodeHistoricalSession(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view StartDateTime = In.ReadView();
  const std::string_view EndDateTime = In.ReadView();
  const std::string_view TimeZone = In.ReadView();
  const int32_t Count = In.ReadInt();
  std::vector<TQorHistoricalSession> Sessions;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    TQorHistoricalSession Session;
    Session.StartDateTime = In.ReadView();
    Session.EndDateTime = In.ReadView();
    Session.RefDate = In.ReadView();
    Sessions.push_back(std::move(Session));
  }
  // Copied before the first callback, which may free the buffer.
  const std::string& Start = Scratch(0, StartDateTime);
  const std::string& End = Scratch(1, EndDateTime);
  const std::string& Zone = Scratch(2, TimeZone);
  for (size_t Entry = 0; Entry < Sessions.size(); ++Entry)
    Notify(OnHistoricalSession, DataId, static_cast<int32_t>(Entry + 1), Count, Start, End, Zone,
           Sessions[Entry]);
  return true;
}

bool TQorSocket::DecodeHistoricalDataStartEnd(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view Start = In.ReadView();
  const std::string_view End = In.ReadView();
  Notify(OnHistoricalDataStartEndTime, DataId, Scratch(0, Start), Scratch(1, End));
  return true;
}

// ---------------------------------------------------------------- stored history

// A request the store has no item for is neither stored nor delivered. The
// count reported is the lines the store actually added, not the bars sent:
// it drops bars that are not newer than its last line, and a host reads
// lines Offset .. Offset + Count - 1.
void TQorSocket::StoreHistoricalBars(int32_t DataId,
                                     const std::vector<TQorHistoricalChartData>& Bars) {
  TQorHistoricalData& Store = *FHistoricalDataStore;
  const int32_t Item = Store.GetIndexOfDataID(DataId);
  if (Item < 0) return;
  const int32_t LinesBefore = Store.HistoricalItemLineCount(Item);
  for (const TQorHistoricalChartData& Bar : Bars)
    Store.StoredAppendHistoricalData(Item, Bar, false);
  const int32_t Added = Store.HistoricalItemLineCount(Item) - LinesBefore;
  if (Added > 0) Notify(OnStoredHistoryItemUpdated, Item, LinesBefore, Added);
}

// A live update either appends a line (Count 1) or amends the last one
// (Count 0, Offset on the amended line).
void TQorSocket::StoreHistoricalUpdate(int32_t DataId, const TQorHistoricalChartData& Bar) {
  TQorHistoricalData& Store = *FHistoricalDataStore;
  const int32_t Item = Store.GetIndexOfDataID(DataId);
  if (Item < 0) return;
  const int32_t LinesBefore = Store.HistoricalItemLineCount(Item);
  const int32_t Line = Store.StoredAppendHistoricalData(Item, Bar, true);
  if (Line < 0) return;
  const int32_t Added = std::max(Store.HistoricalItemLineCount(Item) - LinesBefore, 0);
  const int32_t Count = std::clamp(Line - (LinesBefore - 1), 0, Added);
  Notify(OnStoredHistoryItemUpdated, Item, Line, Count);
}

}  // namespace qor
