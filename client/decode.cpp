// The decoding pass: takes every complete message from the front of the
// inbound buffer, dispatches it on its id and compacts the buffer.
#include <array>
#include <cstring>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

constexpr int32_t EndMarkerId = -1;
constexpr int32_t HighestId = 109;

}  // namespace

struct TQorSocket::TDecodeRow {
  int32_t Id;
  TDecodeBranch Branch;
  const char* Name;
};

// The row of a message id, or null for an unknown id.
const TQorSocket::TDecodeRow* TQorSocket::RowFor(int32_t MessageId) {
  using TRow = TDecodeRow;
  // Every message id the peer sends. Ids without a row are unknown.
  static constexpr TRow Rows[] = {
      {1, &TQorSocket::DecodeTickPrice, "tick price"},
      {2, &TQorSocket::DecodeTickSize, "tick size"},
      {3, &TQorSocket::DecodeOrderStatus, "order status"},
      {4, &TQorSocket::DecodeError, "error"},
      {5, &TQorSocket::DecodeOpenOrder, "open order"},
      {6, &TQorSocket::DecodeNotBuilt, "account value"},
      {7, &TQorSocket::DecodeNotBuilt, "portfolio update"},
      {8, &TQorSocket::DecodeNotBuilt, "account time"},
      {9, &TQorSocket::DecodeNextValidId, "next temporary id"},
      {10, &TQorSocket::DecodeNotBuilt, "contract details"},
      {11, &TQorSocket::DecodeExecution, "execution"},
      {12, &TQorSocket::DecodeNotBuilt, "market depth"},
      {13, &TQorSocket::DecodeNotBuilt, "market level 2"},
      {14, &TQorSocket::DecodeNotBuilt, "news bulletin"},
      {15, &TQorSocket::DecodeManagedAccounts, "managed accounts"},
      {16, &TQorSocket::DecodeNotBuilt, "FA detail"},
      {17, &TQorSocket::DecodeNotBuilt, "historical data"},
      {18, &TQorSocket::DecodeNotBuilt, "bond details"},
      {19, &TQorSocket::DecodeNotBuilt, "scanner parameters"},
      {20, &TQorSocket::DecodeNotBuilt, "scanner data"},
      {21, &TQorSocket::DecodeTickOptionComputation, "tick option computation"},
      {45, &TQorSocket::DecodeTickGeneric, "tick generic"},
      {46, &TQorSocket::DecodeTickString, "tick string"},
      {47, &TQorSocket::DecodeTickEFP, "tick EFP"},
      {49, &TQorSocket::DecodeCurrentTime, "current time"},
      {50, &TQorSocket::DecodeNotBuilt, "real-time bar"},
      {51, &TQorSocket::DecodeNotBuilt, "fundamental data"},
      {52, &TQorSocket::DecodeNotBuilt, "contract details end"},
      {53, &TQorSocket::DecodeOpenOrderEnd, "open order end"},
      {54, &TQorSocket::DecodeNotBuilt, "account download end"},
      {55, &TQorSocket::DecodeExecutionEnd, "execution end"},
      {56, &TQorSocket::DecodeNotBuilt, "delta-neutral validation"},
      {57, &TQorSocket::DecodeSnapshotEnd, "snapshot end"},
      {58, &TQorSocket::DecodeMarketDataType, "market data type"},
      {59, &TQorSocket::DecodeCommissionReport, "commission and fees report"},
      {61, &TQorSocket::DecodeNotBuilt, "skipped"},
      {62, &TQorSocket::DecodeNotBuilt, "skipped"},
      {63, &TQorSocket::DecodeNotBuilt, "skipped"},
      {64, &TQorSocket::DecodeNotBuilt, "skipped"},
      {65, &TQorSocket::DecodeNotBuilt, "skipped"},
      {66, &TQorSocket::DecodeNotBuilt, "skipped"},
      {67, &TQorSocket::DecodeNotBuilt, "skipped"},
      {68, &TQorSocket::DecodeNotBuilt, "skipped"},
      {69, &TQorSocket::DecodeNotBuilt, "skipped"},
      {70, &TQorSocket::DecodeNotBuilt, "skipped"},
      {71, &TQorSocket::DecodeNotBuilt, "skipped"},
      {72, &TQorSocket::DecodeNotBuilt, "skipped"},
      {73, &TQorSocket::DecodeNotBuilt, "skipped"},
      {74, &TQorSocket::DecodeNotBuilt, "skipped"},
      {75, &TQorSocket::DecodeNotBuilt, "option parameters"},
      {76, &TQorSocket::DecodeNotBuilt, "option parameters end"},
      {77, &TQorSocket::DecodeNotBuilt, "soft dollar tiers"},
      {78, &TQorSocket::DecodeNotBuilt, "skipped"},
      {79, &TQorSocket::DecodeNotBuilt, "symbol samples"},
      {80, &TQorSocket::DecodeNotBuilt, "depth exchanges"},
      {81, &TQorSocket::DecodeTickReqParams, "tick request parameters"},
      {82, &TQorSocket::DecodeNotBuilt, "smart components"},
      {83, &TQorSocket::DecodeNotBuilt, "news article"},
      {84, &TQorSocket::DecodeNewsTick, "news tick"},
      {85, &TQorSocket::DecodeNotBuilt, "news providers"},
      {86, &TQorSocket::DecodeNotBuilt, "historical news"},
      {87, &TQorSocket::DecodeNotBuilt, "historical news end"},
      {88, &TQorSocket::DecodeNotBuilt, "head timestamp"},
      {89, &TQorSocket::DecodeNotBuilt, "histogram data"},
      {90, &TQorSocket::DecodeNotBuilt, "historical data update"},
      {91, &TQorSocket::DecodeRerouteMktData, "market data reroute"},
      {92, &TQorSocket::DecodeRerouteMktDepth, "market depth reroute"},
      {93, &TQorSocket::DecodeNotBuilt, "market rule"},
      {94, &TQorSocket::DecodeNotBuilt, "profit and loss"},
      {95, &TQorSocket::DecodeNotBuilt, "single-position profit and loss"},
      {96, &TQorSocket::DecodeNotBuilt, "historical ticks, midpoint"},
      {97, &TQorSocket::DecodeNotBuilt, "historical ticks, bid and ask"},
      {98, &TQorSocket::DecodeNotBuilt, "historical ticks, last"},
      {99, &TQorSocket::DecodeTickByTick, "tick-by-tick"},
      {100, &TQorSocket::DecodeSkippedOrderMessage, "skipped"},
      {101, &TQorSocket::DecodeCompletedOrder, "completed order"},
      {102, &TQorSocket::DecodeCompletedOrdersEnd, "completed orders end"},
      {103, &TQorSocket::DecodeNotBuilt, "replace FA end"},
      {104, &TQorSocket::DecodeNotBuilt, "WSH meta data"},
      {105, &TQorSocket::DecodeNotBuilt, "WSH event data"},
      {106, &TQorSocket::DecodeNotBuilt, "historical session"},
      {107, &TQorSocket::DecodeNotBuilt, "user info"},
      {108, &TQorSocket::DecodeNotBuilt, "historical data start and end"},
      {109, &TQorSocket::DecodeCurrentTimeInMillis, "current time in milliseconds"},
  };
  static const std::array<const TRow*, HighestId + 1> Table = [] {
    std::array<const TRow*, HighestId + 1> Result{};
    for (const TRow& Row : Rows) Result[static_cast<size_t>(Row.Id)] = &Row;
    return Result;
  }();
  if (MessageId < 0 || MessageId > HighestId) return nullptr;
  return Table[static_cast<size_t>(MessageId)];
}

bool TQorSocket::DecodesMessage(int32_t MessageId) {
  const TDecodeRow* Row = RowFor(MessageId);
  return Row != nullptr && Row->Branch != &TQorSocket::DecodeNotBuilt;
}

TQorSocket::TDecodeBranch TQorSocket::BranchFor(int32_t MessageId) {
  const TDecodeRow* Row = RowFor(MessageId);
  return Row != nullptr ? Row->Branch : nullptr;
}

// Every branch reads all the fields it needs before it changes any state or
// fires a callback: a field that has not arrived yet (without length
// prefixes) ends the pass, and the message is decoded again from its start
// once it is complete.

// A message this library does not decode yet. With length prefixes its
// frame is skipped whole; without them its end cannot be known, so the
// buffered bytes are dropped.
bool TQorSocket::DecodeNotBuilt(TQorFieldReader& In) {
  if (!FClientv100plus) In.SkipToEnd();
  // Said once per id and connection, so nothing is dropped without a trace
  // and a stream of them does not drown the host.
  const auto Id = static_cast<size_t>(FMessageId);
  if (FReportedNotDecoded.size() <= Id) FReportedNotDecoded.resize(HighestId + 1, false);
  if (!FReportedNotDecoded[Id]) {
    FReportedNotDecoded[Id] = true;
    const TDecodeRow* Row = RowFor(FMessageId);
    ReportError(FMessageId, ErrNotDecoded, Row != nullptr ? Row->Name : "");
  }
  return true;
}

// One pass. With length prefixes every message is read inside its own frame
// and the next message starts at the frame's end, so fields a newer peer
// appends are skipped and a short message cannot swallow the next one.
// A malformed message is reported (error 950) and skipped: with length
// prefixes exactly its frame, without them every buffered byte. An invalid
// length prefix ends the connection. Returns true when a message was acted
// on or discarded.
bool TQorSocket::DecodeMessages() {
  TQorLink* const PassLink = FLink.get();
  TQorInBuffer& In = *FInStream;
  const char* const Data = In.Data();
  const size_t DataEnd = In.Position();
  const bool Prefixed = FClientv100plus;
  size_t MessageStart = 0;
  bool Decoded = false;
  // A callback may disconnect or reconnect; the pass then stops at once and
  // leaves the old connection's buffer alone.
  auto StillCurrent = [&] { return FLink.get() == PassLink; };

  while (MessageStart != DataEnd) {
    bool FrameKnown = false;
    size_t FrameEnd = DataEnd;
    try {
      TQorFieldReader Reader;
      if (Prefixed) {
        const TQorFrame Frame = FindFrame(Data, DataEnd, MessageStart);
        if (!Frame.Complete) break;
        FrameKnown = true;
        FrameEnd = Frame.End;
        Reader = TQorFieldReader(Data, Frame.FieldsStart, Frame.End);
      } else {
        if (std::memchr(Data + MessageStart, 0, DataEnd - MessageStart) == nullptr) break;
        Reader = TQorFieldReader(Data, MessageStart, DataEnd);
      }
      const int32_t MessageId = Reader.ReadInt();
      if (MessageId == EndMarkerId) {
        MessageStart = DataEnd;
        Decoded = true;
        break;
      }
      const TDecodeBranch Branch = BranchFor(MessageId);
      FMessageId = MessageId;
      if (Branch == nullptr) {
        ReportError(MessageId, ErrUnknownId);
        if (!StillCurrent()) return true;
        // With length prefixes only the unknown frame is lost.
        MessageStart = Prefixed ? FrameEnd : DataEnd;
        Decoded = true;
        continue;
      }
      if (!(this->*Branch)(Reader)) {
        if (Prefixed) throw EQorNeedMore();  // a whole frame cannot be short
        break;
      }
      if (!StillCurrent()) return true;
      MessageStart = Prefixed ? FrameEnd : Reader.Position();
      Decoded = true;
    } catch (const EQorNeedMore&) {
      if (!Prefixed) break;  // the rest of the message is still on its way
      if (!StillCurrent()) return true;
      ReportError(-1, ErrStreamRead);
      if (!StillCurrent()) return true;
      MessageStart = FrameEnd;
    } catch (...) {
      // Malformed data (EQorSocket); host callbacks raise nothing here.
      if (!StillCurrent()) return true;
      ReportError(-1, ErrStreamRead);
      if (!StillCurrent()) return true;
      if (Prefixed && !FrameKnown && !PassLink->Replay) {
        // An invalid length prefix: where the next message starts is lost,
        // and whatever followed could be misread. The connection ends.
        SetConnected(false);
        return true;
      }
      MessageStart = FrameKnown ? FrameEnd : DataEnd;
    }
  }
  // Without length prefixes a message can only be told apart by its fields;
  // bytes that never form one must not grow the buffer without end.
  if (!Prefixed && DataEnd - MessageStart > static_cast<size_t>(MaxFrameLength)) {
    ReportError(-1, ErrStreamRead);
    if (!StillCurrent()) return true;
    MessageStart = DataEnd;
  }
  In.Consume(MessageStart);
  return Decoded;
}

}  // namespace qor
