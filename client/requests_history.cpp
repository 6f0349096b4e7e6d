// Historical and real-time data requests: historical bars (registered with
// the history store while StoredHistoricalData is on), real-time bars,
// historical ticks, head time stamps and histograms, and their cancels.
#include <array>
#include <string>
#include <string_view>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

// Where a message has a version field, the version is the second value written, straight after the
// message id. For historical bars that holds only below server 124.
constexpr int32_t MsgReqHistoricalData = 20;
constexpr int32_t ReqHistoricalDataVersion = 6;
constexpr int32_t MsgCancelHistoricalData = 25;
constexpr int32_t CancelHistoricalDataVersion = 1;
constexpr int32_t MsgReqRealTimeBars = 50;
constexpr int32_t ReqRealTimeBarsVersion = 3;
constexpr int32_t MsgCancelRealTimeBars = 51;
constexpr int32_t CancelRealTimeBarsVersion = 1;
constexpr int32_t MsgReqHistoricalTicks = 96;

// Server versions from which fields and requests exist.
constexpr int32_t TradingClassServer = 68;   // contract id and trading class
// Both bar requests add their options text from this version on; historical ticks need no such
// test, as they already require server 130.
constexpr int32_t LinkingServer = 70;        // the options tag-value text
constexpr int32_t KeepUpToDateServer = 124;  // no version field, keep-updated flag
constexpr int32_t HistoricalTicksServer = 130;
constexpr int32_t HistoricalScheduleServer = 165;

// While storing, bars must carry their dates as numbers the store can read.
constexpr int32_t StoredDateFormat = 2;

// Duration unit codes and their letters; any other code means seconds.
struct TDurationUnit {
  // The value a caller passes as DurationTimeUnits.
  int32_t Code;
  char Letter;
};
constexpr std::array<TDurationUnit, 4> DurationUnits{
    {{DurationDays, 'D'}, {DurationWeeks, 'W'}, {DurationMonths, 'M'}, {DurationYears, 'Y'}}};

// With DurationWeeks and a duration of 2 the request carries "2 W".
char DurationLetter(int32_t Code) {
  for (const TDurationUnit& Unit : DurationUnits)
    if (Unit.Code == Code) return Unit.Letter;
  // Seconds are the fallback, not an error: a duration of 3600 with an unlisted code goes out as
  // "3600 S".
  return 'S';
}

// Bar sizes real-time bars accept are sent as their length in seconds.
int32_t BarSeconds(TQorChartBarSize BarSize) {
  // The enumerator is used as an index into BarSizeSeconds. The cast to an unsigned type turns a
  // negative value into a huge index, so the single comparison covers both ends of the table. A
  // size outside it yields 0.
  const auto Index = static_cast<size_t>(BarSize);
  return Index < BarSizeSeconds.size() ? BarSizeSeconds[Index] : 0;
}

// The data bases GetRealTimeData accepts; it refuses others with an error before it writes
// anything.
bool RealTimeDataBasis(TQorHistoricalDataType DataBasis) {
  return DataBasis == cdTrades || DataBasis == cdMidPoint || DataBasis == cdBid ||
         DataBasis == cdAsk || DataBasis == cdBidAsk;
}

// Requests without a version field that old servers refuse under id -1 and
// that are sent under id -1; the not-connected guard reports the request's
// own id.
constexpr TQorRequestRule HeadTimestamp{87, 0, 118,
                                        "  It does not support head timestamp requests."};
// The cancel needs a newer server than the request: at versions 118 to 122 a head time stamp can
// be asked for, but its cancel is refused.
constexpr TQorRequestRule CancelHeadTimestampRequest{
    90, 0, 123, "  It does not support head timestamp requests canceling."};
constexpr TQorRequestRule Histogram{88, 0, 119, "  It does not support histogram requests."};
// Refused one server version earlier than the request, with its text.
constexpr TQorRequestRule CancelHistogram{89, 0, 118, "  It does not support histogram requests."};

// The contract of head time stamp and histogram requests, in the form every
// contract request writes.
TQorContract ContractOfDetails(const TQorInstrumentSpecItem& Details, bool IncludeExpired) {
  // Only the fields copied here are set; the rest of the contract keeps its defaults.
  // IncludeExpired comes from the caller's argument, not from the details.
  TQorContract Contract;
  Contract.ContractId = Details.ContractId;
  Contract.Symbol = Details.Symbol;
  Contract.SecurityType = Details.SecurityType;
  Contract.LastTradeDateOrContractMonth = Details.Expiry;
  Contract.Strike = Details.Strike;
  Contract.Right = Details.Right;
  Contract.Multiplier = Details.Multiplier;
  Contract.Exchange = Details.Exchange;
  Contract.PrimaryExchange = Details.PrimaryExchange;
  Contract.Currency = Details.Currency;
  Contract.LocalSymbol = Details.LocalSymbol;
  Contract.TradingClass = Details.TradingClass;
  Contract.IncludeExpired = IncludeExpired;
  return Contract;
}

}  // namespace

// ---------------------------------------------------------------- historical bars

void TQorSocket::GetHistoricalData(
    int32_t DataId, const std::string& Symbol, const std::string& Local,
    const std::string& Exchange, const std::string& Expiry, const std::string& Currency,
    const std::string& PrimaryExchange, const std::string& Multiplier,
    TQorSecurityType SecurityType, TQorRight Right, double Strike,
    const std::string& DataEndDateTime, int32_t DataDuration, int32_t DurationTimeUnits,
    TQorChartBarSize BarSize, TQorHistoricalDataType DataBasis, bool ExtendedHours,
    bool IncludeExpired, bool KeepUpdated, int32_t DateFormat, int32_t ContractId,
    const std::string& TradingClass, const TQorTagValueArray& ChartOptions) {
  // Works in four steps whose order matters: hold the call or refuse it, register it with the
  // store, write the message, and hand it to SendMessage. Registration comes after the connection
  // and version checks, so a request refused by them leaves no entry in the store.
  TLock Lock(*this);
  if (FConnecting) {
    // The arguments are copied as the caller gave them. Whether storing is on is looked at only
    // when the held call runs, so a change of that setting during the handshake still counts.
    return Hold(DataId, [=, this] {
      GetHistoricalData(DataId, Symbol, Local, Exchange, Expiry, Currency, PrimaryExchange,
                        Multiplier, SecurityType, Right, Strike, DataEndDateTime, DataDuration,
                        DurationTimeUnits, BarSize, DataBasis, ExtendedHours, IncludeExpired,
                        KeepUpdated, DateFormat, ContractId, TradingClass, ChartOptions);
    });
  }
  // The first of the checks that come before any write; from here on FServerVersion is used to
  // choose the fields.
  if (!CanSend(-1)) return;
  const int32_t Sv = FServerVersion;
  // An old server refuses the request only if one of the two parameters is really used. A
  // ContractId of 0 or less counts as not given.
  if ((!TradingClass.empty() || ContractId > 0) &&
      !ServerSupports(TradingClassServer, DataId,
                      " It does not support conId and tradingClass parameters in "
                      "reqHistoricalData."))
    return;
  if (DataBasis == cdSchedule &&
      !ServerSupports(HistoricalScheduleServer, DataId,
                      " It does not support requesting of historical schedule."))
    return;

  if (FStoredHistoricalData) {
    // Overwrites the caller's choice before the store is called, so the store and the message
    // written below use the same format.
    DateFormat = StoredDateFormat;
    // The store reads the end date-time; one it cannot read refuses the
    // request before anything is registered or sent.
    if (!FHistoricalDataStore->StoredGetHistoricalData(
            DataId, Symbol, Local, Exchange, Expiry, Currency, PrimaryExchange, Multiplier,
            SecurityType, Right, Strike, DataEndDateTime, DataDuration, DurationTimeUnits, BarSize,
            DataBasis, ExtendedHours, IncludeExpired, KeepUpdated, DateFormat, ContractId,
            TradingClass, ChartOptions)) {
      // The text that could not be read goes along with the error. Nothing has been written to
      // FOutStream yet, so returning here needs no cleanup.
      ReportError(DataId, ErrHistoricalEndDateTime, DataEndDateTime);
      return;
    }
  }

  // The fields carry no names, so their order is the format. The positions noted along the way are
  // byte offsets into this message and are used for pacing at the end.
  FOutStream.WriteInt(MsgReqHistoricalData);
  // At server 123 the message starts with 20, 6 and the id; at 124 it starts with 20 and the id.
  // The keep-updated flag further down depends on the same version, so the two tests must change
  // together.
  if (Sv < KeepUpToDateServer) FOutStream.WriteInt(ReqHistoricalDataVersion);
  // IdStart and IdEnd must enclose the id field and nothing else. A field written between them
  // would be missing from the identity built below, and two different requests could then look the
  // same.
  const size_t IdStart = FOutStream.Position();
  FOutStream.WriteInt(DataId);
  const size_t IdEnd = FOutStream.Position();
  if (Sv >= TradingClassServer) FOutStream.WriteInt(ContractId);
  FOutStream.WriteText(Symbol);
  FOutStream.WriteText(WireText(SecurityTypeTexts, SecurityType));
  FOutStream.WriteText(Expiry);
  FOutStream.WriteFloat(Strike);
  FOutStream.WriteText(WireText(RightTexts, Right));
  FOutStream.WriteText(Multiplier);
  FOutStream.WriteText(Exchange);
  // Taken right after the exchange, so that the primary exchange can be cut out of the contract
  // part below.
  const size_t PrimaryStart = FOutStream.Position();
  FOutStream.WriteText(PrimaryExchange);
  const size_t PrimaryEnd = FOutStream.Position();
  FOutStream.WriteText(Currency);
  FOutStream.WriteText(Local);
  // Must stay ahead of the trading class, which is not to count as part of the contract. A new
  // field that does tell contracts apart belongs before this mark.
  const size_t ContractEnd = FOutStream.Position();
  if (Sv >= TradingClassServer) FOutStream.WriteText(TradingClass);
  FOutStream.WriteBool(IncludeExpired);
  // A kept-up-to-date answer runs up to now.
  FOutStream.WriteText(KeepUpdated && Sv >= KeepUpToDateServer ? std::string_view()
                                                               : DataEndDateTime);
  FOutStream.WriteText(WireText(BarSizeTexts, BarSize));
  // Number and unit form one field, such as "5 D".
  FOutStream.WriteText(std::to_string(DataDuration) + ' ' + DurationLetter(DurationTimeUnits));
  FOutStream.WriteBool(!ExtendedHours);  // regular trading hours only
  FOutStream.WriteText(WireText(HistoricalDataTypeTexts, DataBasis));
  // While storing is on this is 2, whatever the caller passed.
  FOutStream.WriteInt(DateFormat);
  // Bags have an extra field for the number of legs; other security types must not get it.
  if (SecurityType == stBag) FOutStream.WriteInt(0);  // no combo legs
  if (Sv >= KeepUpToDateServer) FOutStream.WriteBool(KeepUpdated);
  if (Sv >= LinkingServer) WriteTagValueList(ChartOptions);
  // The identity is needed by the pacing queue alone, so without pacing the string copies are
  // saved.
  if (!FPacing) {
    SendMessage(-1, DataId);
    return;
  }
  // What the workstation's historical pacing compares: the request without
  // its id, and its contract and exchange with what it shows. The primary
  // exchange and the trading class only help find a contract: requests
  // that differ in them alone count as the same contract.
  const std::string_view Written(FOutStream.Data(), FOutStream.Position());
  // Written is a view into the buffer of FOutStream, so nothing may be written to the stream until
  // both texts are built. The appends copy the bytes, and Identity no longer depends on the stream
  // afterwards.
  TQorHistoricalIdentity Identity;
  // Joins what stands before the id to what stands after it. Two calls that differ only in DataId,
  // say 7 and 8, therefore give the same text and can be recognised as identical requests.
  Identity.Request.append(Written.substr(0, IdStart)).append(Written.substr(IdEnd));
  // The first piece runs from behind the id through the exchange, including the contract id on
  // servers from 68 on. The second holds the currency and the local symbol, and the data basis is
  // added last. Two requests for one symbol on "SMART", one with primary exchange "NASDAQ" and one
  // without, give the same text; asking for bids instead of trades gives another.
  Identity.ContractExchangeType.append(Written.substr(IdEnd, PrimaryStart - IdEnd))
      .append(Written.substr(PrimaryEnd, ContractEnd - PrimaryEnd))
      .append(WireText(HistoricalDataTypeTexts, DataBasis));
  // Identity is a local variable, so the pointer is good only until this call returns.
  SendMessage(-1, DataId, &Identity);
}

// The version field is written for servers of any version, unlike in the request itself. DataId
// must be the one the bars were requested with, since the message names nothing else.
void TQorSocket::CancelHistoricalData(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelHistoricalData(DataId); });
  if (!CanSend(DataId)) return;
  FOutStream.WriteInt(MsgCancelHistoricalData);
  FOutStream.WriteInt(CancelHistoricalDataVersion);
  FOutStream.WriteInt(DataId);
  SendMessage(DataId);
}

// ---------------------------------------------------------------- real-time bars

void TQorSocket::GetRealTimeData(int32_t DataId, const std::string& Symbol,
                                 const std::string& Local, const std::string& Exchange,
                                 const std::string& Expiry, const std::string& Currency,
                                 const std::string& PrimaryExchange, const std::string& Multiplier,
                                 TQorSecurityType SecurityType, TQorRight Right, double Strike,
                                 TQorChartBarSize BarSize, TQorHistoricalDataType DataBasis,
                                 bool ExtendedHours, int32_t ContractId,
                                 const std::string& TradingClass,
                                 const TQorTagValueArray& RealtimeBarOptions) {
  // Writes the contract in the same field order as GetHistoricalData, but has no store and no
  // identity for pacing. The checks again precede the first write.
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataId, [=, this] {
      GetRealTimeData(DataId, Symbol, Local, Exchange, Expiry, Currency, PrimaryExchange,
                      Multiplier, SecurityType, Right, Strike, BarSize, DataBasis, ExtendedHours,
                      ContractId, TradingClass, RealtimeBarOptions);
    });
  }
  if (!CanSend(-1)) return;
  // Reported under DataId, so the host can tell which request was refused.
  if (!RealTimeDataBasis(DataBasis)) {
    ReportError(DataId, ErrFailSendRealTimeBars,
                " DataBasis paramater out of range for the GetRealTimeData procedure.");
    return;
  }
  const int32_t Sv = FServerVersion;
  FOutStream.WriteInt(MsgReqRealTimeBars);
  // Sent to servers of any version; here no later server version drops the field.
  FOutStream.WriteInt(ReqRealTimeBarsVersion);
  FOutStream.WriteInt(DataId);
  // The contract id here and the trading class further down depend on the same server version. An
  // older server gets the request without both.
  if (Sv >= TradingClassServer) FOutStream.WriteInt(ContractId);
  FOutStream.WriteText(Symbol);
  FOutStream.WriteText(WireText(SecurityTypeTexts, SecurityType));
  FOutStream.WriteText(Expiry);
  FOutStream.WriteFloat(Strike);
  FOutStream.WriteText(WireText(RightTexts, Right));
  FOutStream.WriteText(Multiplier);
  FOutStream.WriteText(Exchange);
  FOutStream.WriteText(PrimaryExchange);
  FOutStream.WriteText(Currency);
  FOutStream.WriteText(Local);
  if (Sv >= TradingClassServer) FOutStream.WriteText(TradingClass);
  // Sent as a number, where historical bars send the text of the bar size. A size that BarSeconds
  // does not know goes out as 0.
  FOutStream.WriteInt(BarSeconds(BarSize));
  FOutStream.WriteText(WireText(HistoricalDataTypeTexts, DataBasis));
  FOutStream.WriteBool(!ExtendedHours);  // regular trading hours only
  if (Sv >= LinkingServer) WriteTagValueList(RealtimeBarOptions);
  SendMessage(-1, DataId);
}

// Errors of this cancel go to DataId throughout, for the connection check and the send alike.
void TQorSocket::CancelRealTimeData(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelRealTimeData(DataId); });
  if (!CanSend(DataId)) return;
  FOutStream.WriteInt(MsgCancelRealTimeBars);
  FOutStream.WriteInt(CancelRealTimeBarsVersion);
  FOutStream.WriteInt(DataId);
  SendMessage(DataId);
}

// ---------------------------------------------------------------- historical ticks

void TQorSocket::GetHistoricalTicks(int32_t DataId, const TQorContract& Contract,
                                    const std::string& StartDateTime,
                                    const std::string& EndDateTime, const std::string& WhatToShow,
                                    int32_t NumberOfTicks, int32_t UseRTH, bool IgnoreSize,
                                    const TQorTagValueArray& MiscOptions) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataId, [=, this] {
      GetHistoricalTicks(DataId, Contract, StartDateTime, EndDateTime, WhatToShow, NumberOfTicks,
                         UseRTH, IgnoreSize, MiscOptions);
    });
  }
  // The connection is checked first and the second test is skipped if that fails, so a call
  // without a connection reports no version error.
  if (!CanSend(DataId) ||
      !ServerSupports(HistoricalTicksServer, DataId, " historical ticks request not supported."))
    return;
  FOutStream.WriteInt(MsgReqHistoricalTicks);
  FOutStream.WriteInt(DataId);
  WriteContractFields(Contract, false);
  FOutStream.WriteText(StartDateTime);
  FOutStream.WriteText(EndDateTime);
  FOutStream.WriteInt(NumberOfTicks);
  FOutStream.WriteText(WhatToShow);
  FOutStream.WriteInt(UseRTH);
  FOutStream.WriteBool(IgnoreSize);
  // Needs no version test: a server that passed the check for 130 is also past 70, where options
  // begin.
  WriteTagValueList(MiscOptions);
  SendMessage(DataId);
}

// ---------------------------------------------------------------- head time stamp, histogram

void TQorSocket::RequestHeadTimestamp(int32_t TickerId,
                                      const TQorInstrumentSpecItem& InstrumentSpec,
                                      const std::string& WhatToShow, bool UseRTH,
                                      bool IncludeExpired, bool FormatDate) {
  // The contract details are captured by value with the other arguments, so a held call does not
  // depend on the caller's item.
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(TickerId, [=, this] {
      RequestHeadTimestamp(TickerId, InstrumentSpec, WhatToShow, UseRTH, IncludeExpired,
                           FormatDate);
    });
  }
  // StartRequest makes the checks of the rule and writes the message id, so the ticker id is the
  // next field. On false nothing more may be written.
  if (!StartRequest(HeadTimestamp, TickerId)) return;
  FOutStream.WriteInt(TickerId);
  // The details are first turned into a TQorContract, so that head time stamps and histograms
  // share WriteContractFields with the historical ticks. The temporary lasts until the call is
  // done.
  WriteContractFields(ContractOfDetails(InstrumentSpec, IncludeExpired), false);
  FOutStream.WriteBool(UseRTH);
  FOutStream.WriteText(WhatToShow);
  FOutStream.WriteBool(FormatDate);
  SendMessage(-1, TickerId);
}

// Checked against its own rule, not that of the request, as the two need different server
// versions.
void TQorSocket::CancelHeadTimestamp(int32_t TickerId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(TickerId, [=, this] { CancelHeadTimestamp(TickerId); });
  if (!StartRequest(CancelHeadTimestampRequest, TickerId)) return;
  FOutStream.WriteInt(TickerId);
  SendMessage(-1, TickerId);
}

// Built like RequestHeadTimestamp, with the time period as the last field.
void TQorSocket::RequestHistogramData(int32_t DataId, const TQorInstrumentSpecItem& InstrumentSpec,
                                      bool UseRTH, bool IncludeExpired,
                                      const std::string& TimePeriod) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataId, [=, this] {
      RequestHistogramData(DataId, InstrumentSpec, UseRTH, IncludeExpired, TimePeriod);
    });
  }
  if (!StartRequest(Histogram, DataId)) return;
  FOutStream.WriteInt(DataId);
  WriteContractFields(ContractOfDetails(InstrumentSpec, IncludeExpired), false);
  FOutStream.WriteBool(UseRTH);
  FOutStream.WriteText(TimePeriod);
  SendMessage(-1, DataId);
}

// DataId is the only field after the message id, so it has to be the one given to
// RequestHistogramData.
void TQorSocket::CancelHistogramData(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelHistogramData(DataId); });
  if (!StartRequest(CancelHistogram, DataId)) return;
  FOutStream.WriteInt(DataId);
  SendMessage(-1, DataId);
}

}  // namespace qor
