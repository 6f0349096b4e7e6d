// Fuzzes the decoding pass through the replay seam.
//
// Input layout:
//   byte 0     server version: 100 + byte % 100
//   byte 1     bit 0: 0 length-prefixed, 1 unprefixed framing;
//              bits 1..7 (S): how the rest is cut into ReplayInput calls:
//              1 + S % 4 pieces of even size, plus one extra cut S / 4 bytes
//              from the start, so splits inside the first message are tried
//   the rest   the bytes the peer sends
// Every callback is assigned and reads all of its arguments, so that
// AddressSanitizer sees a reference into freed or foreign memory.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "client/QorSocketAPI.h"

namespace qor {
namespace {

// Volatile, so the compiler must carry out each update and cannot drop the reads that feed it.
// Being unsigned, the sum wraps on overflow without undefined behaviour.
volatile uint64_t Sink = 0;

void Touch(bool Value) { Sink = Sink + (Value ? 1 : 0); }
void Touch(int32_t Value) { Sink = Sink + static_cast<uint32_t>(Value); }
// Adds the bit pattern, not the number: converting a NaN, an infinity or an out-of-range double to
// an integer would be undefined.
void Touch(double Value) { Sink = Sink + std::bit_cast<uint64_t>(Value); }

// Serves all enum types at once. The constraint keeps other types out, so they go to the plain
// overloads.
template <typename TEnum>
requires std::is_enum_v<TEnum>
void Touch(TEnum Value) { Sink = Sink + static_cast<uint64_t>(Value); }

// Reads the length and both end bytes, enough to notice a freed buffer without walking a long
// text. An empty string has no front or back to read, hence the check.
void Touch(const std::string& Text) {
  Sink = Sink + Text.size();
  if (!Text.empty())
    Sink =
        Sink + static_cast<unsigned char>(Text.front()) + static_cast<unsigned char>(Text.back());
}

// Orders, scans and the sender are owned by the component: only compared.
void Touch(const TQorSocket* Sender) { Sink = Sink + (Sender != nullptr ? 1 : 0); }
void Touch(const TQorOrder* Order) { Sink = Sink + (Order != nullptr ? 1 : 0); }
void Touch(const TQorScan* Scan) { Sink = Sink + (Scan != nullptr ? 1 : 0); }

void Touch(const TQorTickAttrib& Attrib) {
  Touch(Attrib.CanAutoExecute);
  Touch(Attrib.PastLimit);
  Touch(Attrib.PreOpen);
}

void Touch(const TQorTickData& Data) {
  Touch(Data.TickType);
  Touch(Data.Time);
  Touch(Data.PastLimit);
  Touch(Data.Unreported);
  Touch(Data.Price);
  Touch(Data.Size);
  Touch(Data.Exchange);
  Touch(Data.SpecialConditions);
  Touch(Data.BidPrice);
  Touch(Data.AskPrice);
  Touch(Data.BidSize);
  Touch(Data.AskSize);
  Touch(Data.BidPastLow);
  Touch(Data.AskPastHigh);
  Touch(Data.MidPoint);
}

void Touch(const TQorErrorData& Error) {
  Touch(Error.CodeMsgPair.Code);
  Touch(Error.CodeMsgPair.Msg);
  Touch(Error.AdvRejectJSON);
  Touch(Error.ErrTime);
}

void Touch(const TQorHistoricalChartData& Bar) {
  Touch(Bar.Date);
  Touch(Bar.Open);
  Touch(Bar.High);
  Touch(Bar.Low);
  Touch(Bar.Close);
  Touch(Bar.WAP);
  Touch(Bar.Volume);
  Touch(Bar.TradeCount);
  Touch(Bar.HasGaps);
}

void Touch(const TQorRealTimeData& Bar) {
  Touch(Bar.DateTime);
  Touch(Bar.Open);
  Touch(Bar.High);
  Touch(Bar.Low);
  Touch(Bar.Close);
  Touch(Bar.WAP);
  Touch(Bar.Volume);
  Touch(Bar.TradeCount);
}

void Touch(const TQorDeltaNeutralContract& Contract) {
  Touch(Contract.ConId);
  Touch(Contract.Delta);
  Touch(Contract.Price);
}

// A null report counts as zero and ends here, before its fields are read.
void Touch(const TQorCommissionFeesReport* Report) {
  Sink = Sink + (Report != nullptr ? 1 : 0);
  if (Report == nullptr) return;
  Touch(Report->ExecID);
  Touch(Report->CommissionAndFees);
  Touch(Report->Currency);
  Touch(Report->RealizedPNL);
  Touch(Report->Yield);
  Touch(Report->YieldRedemptionDate);
}

void Touch(const TQorDepthMarketDataDescripItem& Item) {
  Touch(Item.Exchange);
  Touch(Item.SecurityType);
  Touch(Item.ListingExchange);
  Touch(Item.ServiceDataType);
  Touch(Item.AggGroup);
}

void Touch(const TQorSymbolDerivativeSpecItem& Item) {
  Touch(Item.ContractId);
  Touch(Item.Symbol);
  Touch(Item.SecurityType);
  Touch(Item.Currency);
  Touch(Item.PrimaryExchange);
  Touch(Item.DerivativeSecCount);
  Touch(Item.DerivativeSecTypes);
  Touch(Item.Description);
  Touch(Item.IssuerID);
}

void Touch(const TQorHistoricalSession& Session) {
  Touch(Session.StartDateTime);
  Touch(Session.EndDateTime);
  Touch(Session.RefDate);
}

void Touch(const TQorScanResultItem& Row) {
  Touch(Row.Rank);
  Touch(Row.Symbol);
  Touch(Row.SecurityType);
  Touch(Row.Expiry);
  Touch(Row.Strike);
  Touch(Row.Right);
  Touch(Row.LocalSymbol);
  Touch(Row.LegsString);
  Touch(Row.ContractId);
}

void Touch(const TQorPortfolioItem& Item) {
  Touch(Item.Symbol);
  Touch(Item.SecurityType);
  Touch(Item.Expiry);
  Touch(Item.Position);
  Touch(Item.AccountName);
  Touch(Item.InstrumentId);
  Touch(Item.PrimaryExchange);
}

// The lists and the order type set add only their sizes and bits; their entries are not read.
void Touch(const TQorInstrumentSpecItem& Item) {
  Touch(Item.Symbol);
  Touch(Item.ContractId);
  Touch(Item.Expiry);
  Touch(Item.LastTradeTime);
  Touch(Item.TimeZoneID);
  Sink = Sink + Item.OrderTypes.Bits() + Item.SecIdList.size() + Item.IneligibilityReason.size();
  Touch(Item.FundValues.FundAssetType);
  Touch(Item.FundValues.FundDistributionPolicyIndicator);
  Touch(Item.SuggestedSizeIncrement);
}

void Touch(const TQorBondSpecItem& Item) {
  Touch(Item.Symbol);
  Touch(Item.ContractId);
  Touch(Item.Maturity);
  Touch(Item.Coupon);
  Sink = Sink + Item.OrderTypes.Bits() + Item.SecIdList.size();
  Touch(Item.TradingHours);
}

// A collection callback reports an index: the entry it names must exist.
template <typename TCollection>
void TouchEntry(const TCollection& Collection, int32_t Index) {
  // The trap turns a wrong index into a crash that the fuzzer records, and it comes before the
  // entry is fetched. Valid indexes run from 0 to Count() - 1, so an index equal to the count
  // traps too.
  if (Index < 0 || Index >= Collection.Count()) __builtin_trap();
  Touch(*Collection.Item(Index));
}

// One handler for every callback signature: it reads each argument.
const auto Toucher = [](TQorSocket* Sender, const auto&... Arguments) {
  // The fold after this picks an overload for each argument at compile time, so a callback with an
  // argument that no Touch accepts stops the build where it is assigned.
  Touch(Sender);
  (Touch(Arguments), ...);
};

// Every callback of the component. A callback added to TQorSocketEvents
// changes its size and stops this from compiling until it is listed here.
constexpr size_t CallbackCount = 73;
// Measures the struct in units of one std::function, so it holds only while the struct contains
// nothing but callbacks: one more makes 74 units and fails. Exchanging one callback for another
// keeps the size, but then the assignment to the old name below no longer compiles.
static_assert(sizeof(TQorSocketEvents) == CallbackCount * sizeof(std::function<void()>),
              "a callback was added or removed: assign it below and update CallbackCount");

// Works in two steps: the generic handler goes to all 73 callbacks, then five of them are replaced
// by handlers that also follow the index or pointer they receive. The replacements must stay last,
// or the generic handler would overwrite them.
void AssignEveryCallback(TQorSocket& Socket) {
  Socket.OnAccountTime = Toucher;
  Socket.OnAccountValue = Toucher;
  Socket.OnConnectionState = Toucher;
  Socket.OnError = Toucher;
  Socket.OnOpenOrder = Toucher;
  Socket.OnOrderStatus = Toucher;
  Socket.OnPortfolioUpdate = Toucher;
  Socket.OnTickPrice = Toucher;
  Socket.OnTickSize = Toucher;
  Socket.OnInstrumentSpecDetails = Toucher;
  Socket.OnEndOfStreamRead = Toucher;
  Socket.OnExecution = Toucher;
  Socket.OnMarketDepth = Toucher;
  Socket.OnMarketLevel2 = Toucher;
  Socket.OnRebuildFromTWS = Toucher;
  Socket.OnNewsBulletin = Toucher;
  Socket.OnExchangeStatus = Toucher;
  Socket.OnManagedAccounts = Toucher;
  Socket.OnTickPriceAndSize = Toucher;
  Socket.OnReceiveFADetail = Toucher;
  Socket.OnHistoricalData = Toucher;
  Socket.OnHistoricalDataUpdate = Toucher;
  Socket.OnBondSpecDetails = Toucher;
  Socket.OnScannerParam = Toucher;
  Socket.OnScannerData = Toucher;
  Socket.OnTickOptionComputation = Toucher;
  Socket.OnTickGeneric = Toucher;
  Socket.OnTickString = Toucher;
  Socket.OnTickEFP = Toucher;
  Socket.OnCurrentTime = Toucher;
  Socket.OnRealTimeData = Toucher;
  Socket.OnVerifiedOrder = Toucher;
  Socket.OnFundamentalData = Toucher;
  Socket.OnInstrumentSpecDetailsReady = Toucher;
  Socket.OnOpenOrderDetailsReady = Toucher;
  Socket.OnAccountDetailsReady = Toucher;
  Socket.OnExecutionDetailsReady = Toucher;
  Socket.OnSnapShotDataEnd = Toucher;
  Socket.OnDeltaNeutralValidation = Toucher;
  Socket.OnMarketDataType = Toucher;
  Socket.OnCommissionFeesReport = Toucher;
  Socket.OnSecurityDefinitionOptionalParameter = Toucher;
  Socket.OnSecurityDefinitionOptionalParameterEnd = Toucher;
  Socket.OnSoftDollarTiers = Toucher;
  Socket.OnDepthMarketDataDescripItem = Toucher;
  Socket.OnSymbolSample = Toucher;
  Socket.OnNewsTick = Toucher;
  Socket.OnNewsProvider = Toucher;
  Socket.OnNewsArticle = Toucher;
  Socket.OnHistoricalNews = Toucher;
  Socket.OnHistoricalNewsEnd = Toucher;
  Socket.OnMarketRule = Toucher;
  Socket.OnSmartComponent = Toucher;
  Socket.OnTickReqParams = Toucher;
  Socket.OnHeadTimestamp = Toucher;
  Socket.OnHistogramData = Toucher;
  Socket.OnRerouteMktDataReq = Toucher;
  Socket.OnRerouteMktDepthReq = Toucher;
  Socket.OnProfitLoss = Toucher;
  Socket.OnProfitLossSingle = Toucher;
  Socket.OnCompletedOrders = Toucher;
  Socket.OnCompletedOrdersEnd = Toucher;
  Socket.OnHistoricalTickData = Toucher;
  Socket.OnTickByTickData = Toucher;
  Socket.OnReplaceFAEnd = Toucher;
  Socket.OnWsHorizonEvents = Toucher;
  Socket.OnWsHorizonMeta = Toucher;
  Socket.OnHistoricalSession = Toucher;
  Socket.OnUserInfo = Toucher;
  Socket.OnHistoricalDataStartEndTime = Toucher;
  Socket.OnStoredHistoryItemUpdated = Toucher;
  Socket.OnNextValidId = Toucher;
  Socket.OnAnswerComplete = Toucher;
  // Callbacks that name a collection entry or a scan read it too.
  Socket.OnAccountValue = [](TQorSocket* Sender, int32_t Index) {
    // Repeats the check of TouchEntry, which does not fit here because account values are read
    // through Items and not through a pointer from Item.
    if (Index < 0 || Index >= Sender->AccountValues().Count()) __builtin_trap();
    Touch(Sender->AccountValues().Items(Index));
  };
  Socket.OnPortfolioUpdate = [](TQorSocket* Sender, int32_t Index) {
    TouchEntry(Sender->Portfolio(), Index);
  };
  Socket.OnInstrumentSpecDetails = [](TQorSocket* Sender, int32_t Index) {
    TouchEntry(Sender->InstrumentSpecs(), Index);
  };
  Socket.OnBondSpecDetails = [](TQorSocket* Sender, int32_t Index) {
    TouchEntry(Sender->BondSpecs(), Index);
  };
  // The generic handler would only compare the scan with null; this one reads its rows while the
  // callback runs.
  Socket.OnScannerData = [](TQorSocket*, TQorScan* Scan) {
    for (const TQorScanResultItem& Row : Scan->ScanItems()) Touch(Row);
  };
}

// Where the payload is cut into ReplayInput calls (see the input layout).
std::vector<size_t> CutPoints(uint8_t Selector, size_t Size) {
  const size_t Pieces = 1 + Selector % 4;
  std::vector<size_t> Cuts;
  // The early cut counts only strictly inside the payload; at 0 or at Size it would split nothing,
  // and past Size it would point outside the data. Selector is at most 127 here, so the cut is at
  // most 31.
  if (const size_t Early = Selector / 4; Early > 0 && Early < Size) Cuts.push_back(Early);
  for (size_t Piece = 1; Piece < Pieces; ++Piece) Cuts.push_back(Size * Piece / Pieces);
  Cuts.push_back(Size);
  // The early cut is pushed first but may lie behind an even one: Selector 41 and Size 12 push 10,
  // 6, 12.
  std::sort(Cuts.begin(), Cuts.end());
  // Removes only neighbours that are equal, so it needs the sort. Short payloads produce
  // duplicates: 2 bytes in 4 pieces give 0, 1, 1, 2, which becomes 0, 1, 2.
  Cuts.erase(std::unique(Cuts.begin(), Cuts.end()), Cuts.end());
  return Cuts;
}

constexpr size_t HeaderSize = 2;
constexpr int32_t LowestServerVersion = 100;
constexpr int32_t ServerVersionSpan = 100;

// Inputs too short for the two header bytes are dropped. An input of exactly two bytes still
// starts a replay, with no payload.
void DecodeOneInput(const uint8_t* Data, size_t Size) {
  if (Size < HeaderSize) return;
  // The remainder keeps the version within 100 to 199: a byte of 205 gives 105.
  const int32_t ServerVersion = LowestServerVersion + Data[0] % ServerVersionSpan;
  const bool Prefixed = (Data[1] & 1) == 0;
  // The shift drops the framing bit and leaves a value from 0 to 127.
  const auto Selector = static_cast<uint8_t>(Data[1] >> 1);
  const uint8_t* const Payload = Data + HeaderSize;
  const size_t PayloadSize = Size - HeaderSize;

  // A new socket for each input, so no decoding state carries over and a crash can be repeated
  // from its own bytes.
  TQorSocket Socket;
  // Callbacks, framing and server version are all set before the first payload byte goes in.
  AssignEveryCallback(Socket);
  Socket.Setv100plusAPICalls(Prefixed);
  Socket.StartReplay(ServerVersion);
  size_t Start = 0;
  for (const size_t Cut : CutPoints(Selector, PayloadSize)) {
    // Skips empty pieces: the cut at 0 that a very short payload yields, and the single cut at 0
    // of an empty one. With cuts 1, 4, 8, 12 the calls get 1, 3, 4 and 4 bytes.
    if (Cut > Start) Socket.ReplayInput(Payload + Start, Cut - Start);
    Start = Cut;
  }
}

}  // namespace
}  // namespace qor

// The entry point libFuzzer calls for each input; C linkage gives it the unmangled name the fuzzer
// links against. Failures show as a trap or a sanitizer report, not through the return value,
// which is 0 for dropped inputs too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qor::DecodeOneInput(Data, Size);
  return 0;
}
