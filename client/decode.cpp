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
  // Every message id the peer sends, grouped by the file that decodes it.
  // Ids without a row are unknown.
  static constexpr TRow Rows[] = {
      // decode_ticks.cpp: market data ticks
      {1, &TQorSocket::DecodeTickPrice, "tick price"},
      {2, &TQorSocket::DecodeTickSize, "tick size"},
      {21, &TQorSocket::DecodeTickOptionComputation, "tick option computation"},
      {45, &TQorSocket::DecodeTickGeneric, "tick generic"},
      {46, &TQorSocket::DecodeTickString, "tick string"},
      {47, &TQorSocket::DecodeTickEFP, "tick EFP"},
      {57, &TQorSocket::DecodeSnapshotEnd, "snapshot end"},
      {58, &TQorSocket::DecodeMarketDataType, "market data type"},
      {81, &TQorSocket::DecodeTickReqParams, "tick request parameters"},
      {91, &TQorSocket::DecodeRerouteMktData, "market data reroute"},
      {92, &TQorSocket::DecodeRerouteMktDepth, "market depth reroute"},
      {99, &TQorSocket::DecodeTickByTick, "tick-by-tick"},
      // decode_orders.cpp: orders and executions
      {3, &TQorSocket::DecodeOrderStatus, "order status"},
      {9, &TQorSocket::DecodeNextValidId, "next temporary id"},
      {11, &TQorSocket::DecodeExecution, "execution"},
      {55, &TQorSocket::DecodeExecutionEnd, "execution end"},
      {59, &TQorSocket::DecodeCommissionReport, "commission and fees report"},
      {100, &TQorSocket::DecodeSkippedOrderMessage, "skipped"},
      // decode_open_orders.cpp: open and completed orders
      {5, &TQorSocket::DecodeOpenOrder, "open order"},
      {53, &TQorSocket::DecodeOpenOrderEnd, "open order end"},
      {101, &TQorSocket::DecodeCompletedOrder, "completed order"},
      {102, &TQorSocket::DecodeCompletedOrdersEnd, "completed orders end"},
      // decode_account.cpp: account and portfolio
      {6, &TQorSocket::DecodeAccountValue, "account value"},
      {7, &TQorSocket::DecodePortfolioUpdate, "portfolio update"},
      {8, &TQorSocket::DecodeAccountTime, "account time"},
      {15, &TQorSocket::DecodeManagedAccounts, "managed accounts"},
      {16, &TQorSocket::DecodeFADetail, "FA detail"},
      {54, &TQorSocket::DecodeAccountDownloadEnd, "account download end"},
      {61, &TQorSocket::DecodeSkippedAccountMessage, "position"},
      {62, &TQorSocket::DecodeSkippedAccountMessage, "position end"},
      {63, &TQorSocket::DecodeSkippedAccountMessage, "account summary"},
      {64, &TQorSocket::DecodeSkippedAccountMessage, "account summary end"},
      {65, &TQorSocket::DecodeSkippedAccountMessage, "verify message API"},
      {66, &TQorSocket::DecodeSkippedAccountMessage, "verify completed"},
      {67, &TQorSocket::DecodeSkippedAccountMessage, "display group list"},
      {68, &TQorSocket::DecodeSkippedAccountMessage, "display group updated"},
      {69, &TQorSocket::DecodeSkippedAccountMessage, "verify and auth message API"},
      {70, &TQorSocket::DecodeSkippedAccountMessage, "verify and auth completed"},
      {71, &TQorSocket::DecodeSkippedAccountMessage, "position multi"},
      {72, &TQorSocket::DecodeSkippedAccountMessage, "position multi end"},
      {73, &TQorSocket::DecodeSkippedAccountMessage, "account update multi"},
      {74, &TQorSocket::DecodeSkippedAccountMessage, "account update multi end"},
      {78, &TQorSocket::DecodeSkippedAccountMessage, "family codes"},
      {94, &TQorSocket::DecodeProfitLoss, "profit and loss"},
      {95, &TQorSocket::DecodeProfitLossSingle, "single-position profit and loss"},
      {107, &TQorSocket::DecodeUserInfo, "user info"},
      // decode_reference.cpp: reference data
      {10, &TQorSocket::DecodeInstrumentSpec, "contract details"},
      {18, &TQorSocket::DecodeBondSpec, "bond details"},
      {52, &TQorSocket::DecodeInstrumentSpecEnd, "contract details end"},
      {56, &TQorSocket::DecodeDeltaNeutralValidation, "delta-neutral validation"},
      {75, &TQorSocket::DecodeOptionParameters, "option parameters"},
      {76, &TQorSocket::DecodeOptionParametersEnd, "option parameters end"},
      {77, &TQorSocket::DecodeSoftDollarTiers, "soft dollar tiers"},
      {79, &TQorSocket::DecodeSymbolSamples, "symbol samples"},
      {80, &TQorSocket::DecodeDepthExchanges, "depth exchanges"},
      {82, &TQorSocket::DecodeSmartComponents, "smart components"},
      {93, &TQorSocket::DecodeMarketRule, "market rule"},
      // decode_scanner.cpp: scanner
      {19, &TQorSocket::DecodeScannerParameters, "scanner parameters"},
      {20, &TQorSocket::DecodeScannerData, "scanner data"},
      // decode_news.cpp: news, calendar and other texts
      {14, &TQorSocket::DecodeNewsBulletin, "news bulletin"},
      {51, &TQorSocket::DecodeFundamentalData, "fundamental data"},
      {83, &TQorSocket::DecodeNewsArticle, "news article"},
      {84, &TQorSocket::DecodeNewsTick, "news tick"},
      {85, &TQorSocket::DecodeNewsProviders, "news providers"},
      {86, &TQorSocket::DecodeHistoricalNews, "historical news"},
      {87, &TQorSocket::DecodeHistoricalNewsEnd, "historical news end"},
      {103, &TQorSocket::DecodeReplaceFAEnd, "replace FA end"},
      {104, &TQorSocket::DecodeWshMetaData, "WSH meta data"},
      {105, &TQorSocket::DecodeWshEventData, "WSH event data"},
      // decode_errors.cpp: errors and the clock
      {4, &TQorSocket::DecodeError, "error"},
      {49, &TQorSocket::DecodeCurrentTime, "current time"},
      {109, &TQorSocket::DecodeCurrentTimeInMillis, "current time in milliseconds"},
      // decode_history.cpp: depth and historical data
      {12, &TQorSocket::DecodeMarketDepth, "market depth"},
      {13, &TQorSocket::DecodeMarketLevel2, "market level 2"},
      {17, &TQorSocket::DecodeHistoricalData, "historical data"},
      {50, &TQorSocket::DecodeRealTimeBar, "real-time bar"},
      {88, &TQorSocket::DecodeHeadTimestamp, "head timestamp"},
      {89, &TQorSocket::DecodeHistogramData, "histogram data"},
      {90, &TQorSocket::DecodeHistoricalDataUpdate, "historical data update"},
      {96, &TQorSocket::DecodeHistoricalTicks, "historical ticks, midpoint"},
      {97, &TQorSocket::DecodeHistoricalTicks, "historical ticks, bid and ask"},
      {98, &TQorSocket::DecodeHistoricalTicks, "historical ticks, last"},
      {106, &TQorSocket::DecodeHistoricalSession, "historical session"},
      {108, &TQorSocket::DecodeHistoricalDataStartEnd, "historical data start and end"},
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
  return Row != nullptr;
}

TQorSocket::TDecodeBranch TQorSocket::BranchFor(int32_t MessageId) {
  const TDecodeRow* Row = RowFor(MessageId);
  return Row != nullptr ? Row->Branch : nullptr;
}

// Every branch reads all the fields it needs before it changes any state or
// fires a callback: a field that has not arrived yet (without length
// prefixes) ends the pass, and the message is decoded again from its start
// once it is complete.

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
        TraceMessage(TQorWireDirection::Received, Data + Frame.FieldsStart, Data + Frame.End);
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
      // Without prefixes a message's end is known only once it is read.
      if (!Prefixed)
        TraceMessage(TQorWireDirection::Received, Data + MessageStart, Data + Reader.Position());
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
