// The callbacks of TQorSocket, in declaration order. Each is optional: an
// empty function is an unassigned callback and is skipped. Every callback
// gets the firing component first. Records are passed by reference and are
// valid only during the call; objects (orders, scans) stay owned by the
// component.
#pragma once

#include <functional>
#include <string>

#include "model/QorSocketAPI_const.h"

namespace qor {

// Forward declarations are enough because the signatures below use these classes through pointers
// alone. The component's class cannot be complete here in any case: it derives from
// TQorSocketEvents, so this header has to be read before that class is defined.
class TQorSocket;
class TQorOrder;
class TQorScan;

using TQorAccountTime = std::function<void(TQorSocket* Sender, const std::string& TimeStamp)>;
using TQorAccountValue = std::function<void(TQorSocket* Sender, int32_t Index)>;
using TQorConnectionState = std::function<void(TQorSocket* Sender, TQorConnection State)>;
using TQorError =
    std::function<void(TQorSocket* Sender, int32_t TempId, const TQorErrorData& ErrorData)>;
using TQorOpenOrder = std::function<void(TQorSocket* Sender, TQorOrder* Order)>;
using TQorOrderStatus =
    std::function<void(TQorSocket* Sender, TQorOrder* Order, TQorOrderState Status)>;
using TQorPortfolioUpdate = std::function<void(TQorSocket* Sender, int32_t Index)>;
using TQorTickPrice = std::function<void(TQorSocket* Sender, int32_t DataId, TQorTickType TickType,
                                         double Price, const TQorTickAttrib& TickAttrib)>;
using TQorTickSize =
    std::function<void(TQorSocket* Sender, int32_t DataId, TQorTickType TickType, double Size)>;
using TQorInstrumentSpecDetails = std::function<void(TQorSocket* Sender, int32_t Index)>;
using TQorNotifyEvent = std::function<void(TQorSocket* Sender)>;
using TQorExecutionEvent = std::function<void(TQorSocket* Sender, TQorOrder* Order)>;
using TQorMarketDepthEvent =
    std::function<void(TQorSocket* Sender, int32_t DataId, int32_t Index, int32_t Operation,
                       int32_t Side, double Size, double Price)>;
using TQorMarketLevel2Event = std::function<void(
    TQorSocket* Sender, int32_t DataId, int32_t Index, int32_t Operation, int32_t Side, double Size,
    double Price, const std::string& MMId, bool SmartDepth)>;
using TQorNewsBulletin = std::function<void(
    TQorSocket* Sender, int32_t MsgID, const std::string& Bulletin, const std::string& NewsSource)>;
using TQorExchangeStatusEvent =
    std::function<void(TQorSocket* Sender, int32_t MsgID, TQorExchangeStatus Status,
                       const std::string& Bulletin, const std::string& NewsSource)>;
using TQorManagedAccountsEvent =
    std::function<void(TQorSocket* Sender, const std::string& Details)>;
using TQorTickPriceAndSize = std::function<void(TQorSocket* Sender, int32_t DataId,
                                                TQorTickType TickType, double Price, double Size)>;
using TQorReceiveFADetailEvent = std::function<void(TQorSocket* Sender, TQorFADataType FADataType,
                                                    const std::string& XmlDetails)>;
using TQorHistoricalDataEvent =
    std::function<void(TQorSocket* Sender, int32_t DataId, int32_t Item, int32_t Count,
                       const TQorHistoricalChartData& HistoricalChartDataElement)>;
using TQorHistoricalDataUpdateEvent = std::function<void(
    TQorSocket* Sender, int32_t DataId, const TQorHistoricalChartData& HistoricalChartDataElement)>;
using TQorBondSpecDetails = std::function<void(TQorSocket* Sender, int32_t Index)>;
using TQorScannerParamEvent =
    std::function<void(TQorSocket* Sender, const std::string& Parameters)>;
using TQorScannerDataEvent = std::function<void(TQorSocket* Sender, TQorScan* Scan)>;
using TQorTickOptionComputation = std::function<void(
    TQorSocket* Sender, int32_t DataId, TQorTickType TickType, int32_t TickAttribute,
    double ImpliedVol, double Delta, double OptPrice, double pvDividend, double Gamma, double Vega,
    double Theta, double undPrice)>;
using TQorTickGeneric =
    std::function<void(TQorSocket* Sender, int32_t DataId, TQorTickType TickType, double Value)>;
using TQorTickString = std::function<void(TQorSocket* Sender, int32_t DataId, TQorTickType TickType,
                                          const std::string& Value)>;
using TQorTickEFP = std::function<void(
    TQorSocket* Sender, int32_t DataId, TQorTickType TickType, double BasisPoints,
    double TotalDividends, double DividendImpact, double DividendsToExpiry, int32_t HoldDays,
    const std::string& FutureExpiry, const std::string& BasisPointsString)>;
using TQorCurrentTimeEvent = std::function<void(TQorSocket* Sender, TDateTime DateTime)>;
using TQorRealTimeDataEvent = std::function<void(TQorSocket* Sender, int32_t DataId,
                                                 const TQorRealTimeData& RealTimeDataElement)>;
using TQorVerifiedOrder = std::function<void(TQorSocket* Sender, TQorOrder* Order)>;
using TQorFundamentalDataEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, const std::string& xmlStrData)>;
using TQorInstrumentSpecDetailsReady = std::function<void(TQorSocket* Sender, int32_t DataID)>;
using TQorAccountDetailsReady =
    std::function<void(TQorSocket* Sender, const std::string& AccountName)>;
using TQorExecutionDetailsReady = std::function<void(TQorSocket* Sender, int32_t RequestID)>;
using TQorSnapShotDataEnd = std::function<void(TQorSocket* Sender, int32_t DataID)>;
using TQorDeltaNeutralValidation = std::function<void(
    TQorSocket* Sender, int32_t DataID, const TQorDeltaNeutralContract& DeltaNeutralContract)>;
using TQorMarketDataTypeEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, TQorMarketDataType MarketDataType)>;
using TQorCommissionFeesReportEvent =
    std::function<void(TQorSocket* Sender, PTQorCommissionFeesReport CommissionFeesReport)>;
using TQorSecurityDefinitionOptionalParameterEvent = std::function<void(
    TQorSocket* Sender, int32_t DataId, const std::string& Exchange, int32_t UnderlyingConId,
    const std::string& tradingClass, const std::string& multiplier, const std::string& expirations,
    const std::string& strikes)>;
using TQorSecurityDefinitionOptionalParameterEventEnd =
    std::function<void(TQorSocket* Sender, int32_t DataID)>;
using TQorSoftDollarTiersEvent = std::function<void(
    TQorSocket* Sender, int32_t DataID, int32_t Item, int32_t Count, const std::string& Name,
    const std::string& Value, const std::string& DisplayName)>;
using TQorDepthMarketDataDescripItemEvent =
    std::function<void(TQorSocket* Sender, int32_t Item, int32_t Count,
                       const TQorDepthMarketDataDescripItem& DepthMarketDataDescrip)>;
using TQorSymbolSampleEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, int32_t Item, int32_t Count,
                       const TQorSymbolDerivativeSpecItem& SymbolDerivative)>;
using TQorNewsTickEvent = std::function<void(
    TQorSocket* Sender, int32_t TickerID, TDateTime TimeStamp, const std::string& ProviderCode,
    const std::string& ArticleId, const std::string& Headline, const std::string& ExtraData)>;
using TQorNewsProviderEvent =
    std::function<void(TQorSocket* Sender, int32_t Item, int32_t Count,
                       const std::string& ProviderCode, const std::string& ProviderName)>;
using TQorNewsArticleEvent = std::function<void(
    TQorSocket* Sender, int32_t DataId, int32_t ArticleType, const std::string& ArticleText)>;
using TQorHistoricalNewsEvent = std::function<void(
    TQorSocket* Sender, int32_t DataId, const std::string& Time, const std::string& ProviderCode,
    const std::string& ArticleId, const std::string& Headline)>;
using TQorHistoricalNewsEndEvent =
    std::function<void(TQorSocket* Sender, int32_t DataId, bool HasMore)>;
using TQorMarketRuleEvent = std::function<void(TQorSocket* Sender, int32_t RuleId, int32_t Item,
                                               int32_t Count, double LowEdge, double Increament)>;
using TQorSmartComponentEvent = std::function<void(
    TQorSocket* Sender, int32_t DataId, int32_t Item, int32_t Count, int32_t BitNumber,
    const std::string& Exchange, const std::string& ExchangeLetter)>;
using TQorTickReqParamsEvent =
    std::function<void(TQorSocket* Sender, int32_t TickerId, double MinTick,
                       const std::string& bboExchange, int32_t SnapshotPermissions)>;
using TQorHeadTimestampEvent =
    std::function<void(TQorSocket* Sender, int32_t DataId, const std::string& HeadTimestamp)>;
using TQorHistogramDataEvent = std::function<void(TQorSocket* Sender, int32_t DataId, int32_t Item,
                                                  int32_t Count, double Price, double Size)>;
using TQorRerouteMktDataDepthReqEvent = std::function<void(
    TQorSocket* Sender, int32_t DataId, int32_t ConId, const std::string& Exchange)>;
using TQorProfitLossEvent = std::function<void(TQorSocket* Sender, int32_t DataId, double DailyPnL,
                                               double UnrealizedPnL, double RealizedPnL)>;
using TQorProfitLossSingleEvent =
    std::function<void(TQorSocket* Sender, int32_t DataId, double Pos, double DailyPnL,
                       double UnrealizedPnL, double RealizedPnL, double Value)>;
using TQorCompletedOrdersEvent = std::function<void(TQorSocket* Sender, TQorOrder* Order)>;
using TQorHistoricalTickDataEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, const TQorTickData& TickData)>;
using TQorTickByTickDataEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, const TQorTickData& TickData)>;
using TQorReplaceFAEndEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, const std::string& DataStr)>;
using TQorWsHorizonEventsEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, const std::string& DataStr)>;
using TQorWsHorizonMetaEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, const std::string& DataStr)>;
using TQorHistoricalSessionEvent = std::function<void(
    TQorSocket* Sender, int32_t DataId, int32_t Item, int32_t Count,
    const std::string& StartDateTime, const std::string& EndDateTime, const std::string& TimeZone,
    const TQorHistoricalSession& HistoricalSessionElement)>;
using TQorUserInfoEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, const std::string& UserInfo)>;
using TQorHistoricalDataStartEndTimeEvent =
    std::function<void(TQorSocket* Sender, int32_t DataID, const std::string& StartDateStr,
                       const std::string& EndDateStr)>;
// The peer's next valid order id has arrived: orders may be placed from now
// on. NextValidId is the id the peer announced.
using TQorNextValidIdEvent = std::function<void(TQorSocket* Sender, int32_t NextValidId)>;
// The whole answer of a request whose entries arrive in one list (bars,
// historical ticks, a histogram, matching symbols) has been delivered, also
// when it had no entry.
using TQorAnswerCompleteEvent = std::function<void(TQorSocket* Sender, int32_t DataId)>;
using TQorStoredHistoryItemUpdatedEvent =
    std::function<void(TQorSocket* Sender, int32_t ItemIndex, int32_t Offset, int32_t Count)>;

// Base of TQorSocket that holds its callback properties, so that the
// component's own header stays about the session.
struct TQorSocketEvents {
  // The time arrives as text, not as a TDateTime as in OnCurrentTime, so a handler that wants to
  // calculate with it must parse it first.
  TQorAccountTime OnAccountTime;
  // Passes an index instead of the value itself, so the handler has to look the entry up through
  // Sender. OnPortfolioUpdate, OnInstrumentSpecDetails and OnBondSpecDetails work the same way.
  TQorAccountValue OnAccountValue;
  // A callback may disconnect or reconnect. DecodeMessages compares FLink with the link it started
  // on after each branch returns; when they differ it leaves at once and does not consume the
  // buffer, which belongs to the old connection.
  TQorConnectionState OnConnectionState;
  // Decoding goes on after most reported faults. Id 60, for example, has no row in RowFor, so
  // DecodeMessages calls ReportError(60, ErrUnknownId) and, with length prefixes, resumes at the
  // next frame. For malformed data it passes -1 in place of an id. An invalid length prefix
  // outside a replay also ends the connection, since the start of the next message is then
  // unknown.
  TQorError OnError;
  // The order object stays with the component: a handler must not delete it.
  TQorOpenOrder OnOpenOrder;
  // The new state comes as its own argument beside the order, so a handler can switch on Status
  // without reading the order.
  TQorOrderStatus OnOrderStatus;
  TQorPortfolioUpdate OnPortfolioUpdate;
  // Carries the tick attributes but no size; OnTickPriceAndSize has the size but no attributes. A
  // handler that needs all of them has to combine callbacks by DataId and TickType.
  TQorTickPrice OnTickPrice;
  // Size is a double, so a handler should not store it in an integer, which would cut off any
  // fraction.
  TQorTickSize OnTickSize;
  TQorInstrumentSpecDetails OnInstrumentSpecDetails;
  TQorNotifyEvent OnEndOfStreamRead;
  TQorExecutionEvent OnExecution;
  // Size comes before Price here, the reverse of OnTickPriceAndSize and OnHistogramData. Both are
  // doubles, so the compiler accepts a handler that has them swapped.
  TQorMarketDepthEvent OnMarketDepth;
  // Decoded from message 13, while plain depth is message 12. It extends the OnMarketDepth
  // arguments with MMId and SmartDepth and keeps the same order, Size before Price.
  TQorMarketLevel2Event OnMarketLevel2;
  TQorNotifyEvent OnRebuildFromTWS;
  TQorNewsBulletin OnNewsBulletin;
  // Has the arguments of OnNewsBulletin plus a Status value, so a handler can react to the state
  // of an exchange without searching the bulletin text.
  TQorExchangeStatusEvent OnExchangeStatus;
  // Details is one string for the whole message, not one call per account.
  TQorManagedAccountsEvent OnManagedAccounts;
  TQorTickPriceAndSize OnTickPriceAndSize;
  // FADataType tells which kind of data the XML text holds, so one handler can serve several
  // kinds.
  TQorReceiveFADetailEvent OnReceiveFADetail;
  // Item and Count place the bar within its answer. OnHistoricalDataUpdate lacks both, because an
  // update (message 90) is a single bar outside such a list.
  TQorHistoricalDataEvent OnHistoricalData;
  TQorHistoricalDataUpdateEvent OnHistoricalDataUpdate;
  TQorBondSpecDetails OnBondSpecDetails;
  TQorScannerParamEvent OnScannerParam;
  // Passes the scan object as a whole instead of one call per result row. The component keeps
  // ownership, so the handler must not delete it.
  TQorScannerDataEvent OnScannerData;
  // Eight doubles follow one another, and OptPrice and pvDividend stand between Delta and Gamma. A
  // handler that lists the greeks side by side still compiles but reads the wrong values.
  TQorTickOptionComputation OnTickOptionComputation;
  TQorTickGeneric OnTickGeneric;
  // The textual counterpart of OnTickGeneric: same leading arguments, but Value is a string that
  // the handler must interpret according to TickType.
  TQorTickString OnTickString;
  // The basis points come twice, as a number for calculation and as a string, the last argument.
  TQorTickEFP OnTickEFP;
  TQorCurrentTimeEvent OnCurrentTime;
  TQorRealTimeDataEvent OnRealTimeData;
  TQorVerifiedOrder OnVerifiedOrder;
  TQorFundamentalDataEvent OnFundamentalData;
  TQorInstrumentSpecDetailsReady OnInstrumentSpecDetailsReady;
  TQorNotifyEvent OnOpenOrderDetailsReady;
  // Keyed by account name and not by a request id, so a handler that follows several accounts must
  // compare the string.
  TQorAccountDetailsReady OnAccountDetailsReady;
  // OnExecution passes an order but no request id, so this callback is where the RequestID shows
  // which request has been answered.
  TQorExecutionDetailsReady OnExecutionDetailsReady;
  TQorSnapShotDataEnd OnSnapShotDataEnd;
  TQorDeltaNeutralValidation OnDeltaNeutralValidation;
  TQorMarketDataTypeEvent OnMarketDataType;
  // Gets neither an order nor a request id as an argument; what the fees belong to has to be found
  // from the report itself.
  TQorCommissionFeesReportEvent OnCommissionFeesReport;
  // Expirations and strikes each arrive as one string, not as one call per value. The answer may
  // span several messages (75), with message 76 marking its end.
  TQorSecurityDefinitionOptionalParameterEvent OnSecurityDefinitionOptionalParameter;
  TQorSecurityDefinitionOptionalParameterEventEnd OnSecurityDefinitionOptionalParameterEnd;
  TQorSoftDollarTiersEvent OnSoftDollarTiers;
  // Has no request id, unlike OnSymbolSample, so answers to two requests cannot be told apart by
  // the arguments.
  TQorDepthMarketDataDescripItemEvent OnDepthMarketDataDescripItem;
  TQorSymbolSampleEvent OnSymbolSample;
  TQorNewsTickEvent OnNewsTick;
  TQorNewsProviderEvent OnNewsProvider;
  TQorNewsArticleEvent OnNewsArticle;
  // Time is text here, whereas OnNewsTick delivers a TDateTime. There is no Item or Count either,
  // so a handler cannot tell from these arguments which headline is the last.
  TQorHistoricalNewsEvent OnHistoricalNews;
  // Closes the series that OnHistoricalNews leaves open. HasMore tells whether further headlines
  // exist beyond those delivered.
  TQorHistoricalNewsEndEvent OnHistoricalNewsEnd;
  // Identified by RuleId, not by a request id: two requests for the same rule give calls that look
  // alike. Each call describes one price step, with Item and Count as its place in the rule.
  TQorMarketRuleEvent OnMarketRule;
  TQorSmartComponentEvent OnSmartComponent;
  TQorTickReqParamsEvent OnTickReqParams;
  TQorHeadTimestampEvent OnHeadTimestamp;
  TQorHistogramDataEvent OnHistogramData;
  // Shares its type with OnRerouteMktDepthReq, but message 91 concerns market data and 92 market
  // depth. One handler assigned to both cannot tell them apart, because the arguments are the
  // same.
  TQorRerouteMktDataDepthReqEvent OnRerouteMktDataReq;
  TQorRerouteMktDataDepthReqEvent OnRerouteMktDepthReq;
  TQorProfitLossEvent OnProfitLoss;
  // Adds the position and its value to the OnProfitLoss figures. Pos comes first, so DailyPnL
  // moves one place to the right compared with that callback.
  TQorProfitLossSingleEvent OnProfitLossSingle;
  // Gets one order per call despite the plural name. Message 101 carries a completed order and
  // message 102 the end of the series, which has its own callback, OnCompletedOrdersEnd, without
  // an order.
  TQorCompletedOrdersEvent OnCompletedOrders;
  TQorNotifyEvent OnCompletedOrdersEnd;
  // Messages 96 (midpoint), 97 (bid and ask) and 98 (last) are all decoded by the same branch. The
  // signature equals that of OnTickByTickData, so one handler fits both, but it cannot see from
  // the arguments which of the two fired.
  TQorHistoricalTickDataEvent OnHistoricalTickData;
  TQorTickByTickDataEvent OnTickByTickData;
  TQorReplaceFAEndEvent OnReplaceFAEnd;
  // DataStr is handed over as one string. OnWsHorizonMeta has the same signature but belongs to
  // message 104, while events are message 105.
  TQorWsHorizonEventsEvent OnWsHorizonEvents;
  TQorWsHorizonMetaEvent OnWsHorizonMeta;
  // The start, end and time zone describe the answer as a whole and accompany each session, so a
  // handler need not remember them between calls.
  TQorHistoricalSessionEvent OnHistoricalSession;
  TQorUserInfoEvent OnUserInfo;
  // The range has its own message (108), separate from the bars in message 17, so a handler that
  // needs both must match them by DataID.
  TQorHistoricalDataStartEndTimeEvent OnHistoricalDataStartEndTime;
  // Reports a changed range, Count elements from Offset in the item at ItemIndex, and not the data
  // itself. ItemIndex is a position, not the DataId of a request.
  TQorStoredHistoryItemUpdatedEvent OnStoredHistoryItemUpdated;
  TQorNextValidIdEvent OnNextValidId;
  // Wait for this callback rather than for the call in which Item reaches Count: an answer with no
  // entries has no such call, and a handler waiting for it would never finish.
  TQorAnswerCompleteEvent OnAnswerComplete;
};

}  // namespace qor
