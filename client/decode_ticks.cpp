// Market data ticks: the hot path. Fields are read in place; texts handed
// to callbacks go through reused buffers, so a steady stream of ticks
// allocates nothing.
#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

constexpr int32_t TickAttribBitsServer = 109;
constexpr int32_t PreOpenBitServer = 132;
constexpr int32_t OptionTickAttribServer = 156;
// From this message version an option computation carries its prices and all its greeks, whatever
// the tick type. Servers that no longer send a version pass the test too, because their server
// number, 156 or more, is used in its place.
constexpr int32_t FullOptionVersion = 6;

// The size tick that a price tick carries with it.
struct TPriceSizePair {
  TQorTickType Price;
  TQorTickType Size;
};
// A price type without a row here makes SizeTickOf return ttNotSet, which DecodeTickPrice takes to
// mean that there is no size to announce.
constexpr TPriceSizePair PriceSizePairs[] = {
    {ttBid, ttBidSize},
    {ttAsk, ttAskSize},
    {ttLast, ttLastSize},
    {ttDelayedBid, ttDelayedBidSize},
    {ttDelayedAsk, ttDelayedAskSize},
    {ttDelayedLast, ttDelayedLastSize},
};

TQorTickType SizeTickOf(TQorTickType Price) {
  for (const TPriceSizePair& Pair : PriceSizePairs)
    if (Pair.Price == Price) return Pair.Size;
  return ttNotSet;
}

// Tick types travel as ints; the low byte is the tick type.
TQorTickType TickTypeOf(int32_t Value) { return static_cast<TQorTickType>(Value & 0xFF); }

// The option computation's "not computed" sentinels, compared exactly.
double Sentinel(double Value, double NotComputed) {
  // Exact comparison works because the sentinels are small whole numbers, which a double holds
  // exactly; a computed -0.9999 passes through unchanged.
  return Value == NotComputed ? UnsetDouble : Value;
}

}  // namespace

// Copies Text into a reused buffer and returns a reference that holds the text until the same slot
// is filled again. Texts handed to one callback therefore need a slot each, and Slot must lie
// within FScratchText. Assigning to an existing string reuses its capacity, so once a slot has
// grown, texts that fit need no allocation.
const std::string& TQorSocket::Scratch(size_t Slot, std::string_view Text) {
  FScratchText[Slot].assign(Text);
  return FScratchText[Slot];
}

// One message gives one or two callbacks, and all its fields are read before the first of them.
// For a paired type the size callback comes first: a ttBid at 101.25 for 300 gives
// OnTickPriceAndSize with ttBidSize, 101.25 and 300, then OnTickPrice with ttBid and 101.25. For
// other types the size is read but not reported.
bool TQorSocket::DecodeTickPrice(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const TQorTickType TickType = TickTypeOf(In.ReadInt());
  const double Price = In.ReadFloat();
  const double Size = In.ReadFloat();
  const int32_t Mask = In.ReadInt();

  const TQorTickType SizeTick = SizeTickOf(TickType);
  if (SizeTick != ttNotSet) Notify(OnTickPriceAndSize, DataId, SizeTick, Price, Size);
  if (FServerVersion < TickAttribBitsServer) {
    // Older servers send a plain flag, not bits, so the whole value is compared: 3 gives false
    // here but would set two flags in the branch below. FTickAttrib outlives the message, so both
    // branches assign all three flags; one left out would keep its value from an earlier tick.
    FTickAttrib.CanAutoExecute = Mask == 1;
    FTickAttrib.PastLimit = false;
    FTickAttrib.PreOpen = false;
  } else {
    FTickAttrib.CanAutoExecute = (Mask & 1) != 0;
    FTickAttrib.PastLimit = (Mask & 2) != 0;
    // Bit 4 counts only from server 132. A mask of 5 from server 120 sets CanAutoExecute and
    // leaves PreOpen false.
    FTickAttrib.PreOpen = FServerVersion >= PreOpenBitServer && (Mask & 4) != 0;
  }
  Notify(OnTickPrice, DataId, TickType, Price, FTickAttrib);
  return true;
}

bool TQorSocket::DecodeTickSize(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const TQorTickType TickType = TickTypeOf(In.ReadInt());
  const double Size = In.ReadFloat();
  Notify(OnTickSize, DataId, TickType, Size);
  return true;
}

// Which fields are read depends on version and tick type, and must match what the peer sent, or
// later fields would be taken for the wrong values. Whatever is absent or not computed reaches the
// callback as UnsetDouble.
bool TQorSocket::DecodeTickOptionComputation(TQorFieldReader& In) {
  FMsgVersion = FServerVersion < OptionTickAttribServer ? In.ReadInt() : FServerVersion;
  const int32_t DataId = In.ReadInt();
  const int32_t TickTypeValue = In.ReadInt();
  const TQorTickType TickType = TickTypeOf(TickTypeValue);
  const int32_t TickAttribute = FServerVersion >= OptionTickAttribServer ? In.ReadInt() : 0;
  const double ImpliedVol = Sentinel(In.ReadFloat(), -1);
  // A delta of -1 is a legitimate value, that of a put deep in the money, so -2 marks the missing
  // one.
  const double Delta = Sentinel(In.ReadFloat(), -2);
  double OptPrice = UnsetDouble;
  double PvDividend = UnsetDouble;
  // Below version 6 only the two model types carry price and dividend. A version 5 ttModelOption
  // thus supplies four values, and gamma, vega, theta and underlying price stay unset.
  if (FMsgVersion >= FullOptionVersion || TickType == ttModelOption ||
      TickType == ttDelayedModelOptionComputation) {
    OptPrice = Sentinel(In.ReadFloat(), -1);
    PvDividend = Sentinel(In.ReadFloat(), -1);
  }
  double Gamma = UnsetDouble;
  double Vega = UnsetDouble;
  double Theta = UnsetDouble;
  double UndPrice = UnsetDouble;
  if (FMsgVersion >= FullOptionVersion) {
    Gamma = Sentinel(In.ReadFloat(), -2);
    Vega = Sentinel(In.ReadFloat(), -2);
    Theta = Sentinel(In.ReadFloat(), -1);
    UndPrice = Sentinel(In.ReadFloat(), -1);
  }
  Notify(OnTickOptionComputation, DataId, TickType, TickAttribute, ImpliedVol, Delta, OptPrice,
         PvDividend, Gamma, Vega, Theta, UndPrice);
  return true;
}

bool TQorSocket::DecodeTickGeneric(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const TQorTickType TickType = TickTypeOf(In.ReadInt());
  const double Value = In.ReadFloat();
  Notify(OnTickGeneric, DataId, TickType, Value);
  return true;
}

bool TQorSocket::DecodeTickString(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const TQorTickType TickType = TickTypeOf(In.ReadInt());
  const std::string_view Value = In.ReadView();
  Notify(OnTickString, DataId, TickType, Scratch(0, Value));
  return true;
}

bool TQorSocket::DecodeTickEFP(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const TQorTickType TickType = TickTypeOf(In.ReadInt());
  const double BasisPoints = In.ReadFloat();
  const std::string_view BasisPointsString = In.ReadView();
  const double TotalDividends = In.ReadFloat();
  const int32_t HoldDays = In.ReadInt();
  const std::string_view FutureExpiry = In.ReadView();
  const double DividendImpact = In.ReadFloat();
  const double DividendsToExpiry = In.ReadFloat();
  // The callback takes the values in another order than the wire, so they are read into locals
  // first. With a single slot, both text arguments would refer to whichever text was copied last.
  Notify(OnTickEFP, DataId, TickType, BasisPoints, TotalDividends, DividendImpact,
         DividendsToExpiry, HoldDays, Scratch(0, FutureExpiry), Scratch(1, BasisPointsString));
  return true;
}

bool TQorSocket::DecodeSnapshotEnd(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  Notify(OnSnapShotDataEnd, DataId);
  return true;
}

bool TQorSocket::DecodeMarketDataType(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const int32_t Type = In.ReadInt();
  // Only the types a peer reports; anything else is "unset".
  const auto MarketDataType =
      static_cast<TQorMarketDataType>(Type < 0 || Type > mdtDelayedFrozen ? mdtUnset : Type);
  Notify(OnMarketDataType, DataId, MarketDataType);
  return true;
}

bool TQorSocket::DecodeTickReqParams(TQorFieldReader& In) {
  // There is no version field in this message, so the first int is already the id and FMsgVersion
  // keeps its earlier value.
  const int32_t TickerId = In.ReadInt();
  const double MinTick = In.ReadFloat();
  const std::string_view BboExchange = In.ReadView();
  const int32_t SnapshotPermissions = In.ReadInt();
  Notify(OnTickReqParams, TickerId, MinTick, Scratch(0, BboExchange), SnapshotPermissions);
  return true;
}

bool TQorSocket::DecodeRerouteMktData(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const int32_t ConId = In.ReadInt();
  const std::string_view Exchange = In.ReadView();
  Notify(OnRerouteMktDataReq, DataId, ConId, Scratch(0, Exchange));
  return true;
}

bool TQorSocket::DecodeRerouteMktDepth(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const int32_t ConId = In.ReadInt();
  const std::string_view Exchange = In.ReadView();
  Notify(OnRerouteMktDepthReq, DataId, ConId, Scratch(0, Exchange));
  return true;
}

// The record keeps what earlier ticks of other kinds left in it; all of a
// message's fields are read before the record changes.
bool TQorSocket::DecodeTickByTick(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const int32_t Kind = In.ReadInt();
  const int64_t Seconds = In.ReadInt64();
  const TQorTickDataType TickType =
      Kind >= tdNone && Kind <= tdMidPoint ? static_cast<TQorTickDataType>(Kind) : tdNone;
  // An unknown kind has become tdNone: no further field is read, yet the callback still fires,
  // with the time and that type.
  switch (TickType) {
    case tdLast:
    case tdAllLast: {
      const double Price = In.ReadFloat();
      const double Size = In.ReadFloat();
      const int32_t Mask = In.ReadInt();
      const std::string_view Exchange = In.ReadView();
      const std::string_view SpecialConditions = In.ReadView();
      FTickData.Price = Price;
      FTickData.Size = Size;
      // The same two mask bits mean different things by kind: a mask of 2 marks a trade as
      // unreported, but a quote as having its ask past the high.
      FTickData.PastLimit = (Mask & 1) != 0;
      FTickData.Unreported = (Mask & 2) != 0;
      FTickData.Exchange.assign(Exchange);
      FTickData.SpecialConditions.assign(SpecialConditions);
      break;
    }
    case tdBidAsk: {
      const double BidPrice = In.ReadFloat();
      const double AskPrice = In.ReadFloat();
      const double BidSize = In.ReadFloat();
      const double AskSize = In.ReadFloat();
      const int32_t Mask = In.ReadInt();
      FTickData.BidPrice = BidPrice;
      FTickData.AskPrice = AskPrice;
      FTickData.BidSize = BidSize;
      FTickData.AskSize = AskSize;
      FTickData.BidPastLow = (Mask & 1) != 0;
      FTickData.AskPastHigh = (Mask & 2) != 0;
      break;
    }
    case tdMidPoint:
      // This is the kind's only remaining field, so reading it straight into the record still
      // changes nothing before the last read.
      FTickData.MidPoint = In.ReadFloat();
      break;
    case tdNone:
      break;
  }
  // TickType tells the receiver which fields are fresh. One record serves all requests, so after a
  // trade for one id, a quote for another still shows that trade's Price and Size.
  FTickData.TickType = TickType;
  FTickData.Time = UnixSecondsToDateTime(Seconds);
  Notify(OnTickByTickData, DataId, FTickData);
  return true;
}

}  // namespace qor
