// Scanner, news and calendar requests, and the scanner's own requests that
// go through the component that created it.
#include <string_view>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

// Both calendar rules share this text; the filter and date checks in RequestWSHorizonEventsData
// bring their own.
constexpr std::string_view NoCalendar = "  It does not support WSHE Calendar API.";

// The third value of a rule is the lowest server version it accepts and the last is the text used
// when a server is too old. With a minimum of 0 no version is too low, so the text stays empty.
constexpr TQorRequestRule ScannerParametersRule{24, 1, 0, {}};
constexpr TQorRequestRule CancelScanRule{23, 1, 0, {}};
constexpr TQorRequestRule NewsProvidersRule{85, 0, 115,
                                            "  It does not support news providers requests."};
constexpr TQorRequestRule NewsArticleRule{84, 0, 116,
                                          "  It does not support news article requests."};
constexpr TQorRequestRule HistoricalNewsRule{86, 0, 117,
                                             "  It does not support historical news requests."};
// 161 admits only the plain calendar requests. Filters and dates need 171 and 173, which
// RequestWSHorizonEventsData checks itself.
constexpr TQorRequestRule CalendarMetaDataRule{100, 0, 161, NoCalendar};
constexpr TQorRequestRule CalendarEventsRule{102, 0, 161, NoCalendar};

// The scan request: a version field below 143, filter options from 143.
constexpr int32_t MsgReqScannerSubscription = 22;
constexpr int32_t ScanVersion = 4;
constexpr int32_t ScanWithoutVersionServer = 143;
constexpr int32_t ScanFilterOptionsServer = 143;
// The handshake ends any session below version 100, so a server that completed it also meets this
// bound.
constexpr int32_t ScanSubscriptionOptionsServer = 70;

constexpr int32_t NewsOptionsServer = 128;
constexpr int32_t CalendarFiltersServer = 171;
constexpr int32_t CalendarDatesServer = 173;

// ConID alone does not count as a filter, so a query that sets nothing else still works on servers
// 161 to 170.
bool UsesCalendarFilters(const TQorWSHorizonEventData& Query) {
  return !Query.Filter.empty() || Query.FillWatchList || Query.FillPortfolio ||
         Query.FillCompetitors;
}

// A limit of 0 is a limit: only the unset value leaves it out.
bool UsesCalendarDates(const TQorWSHorizonEventData& Query) {
  return !Query.StartDate.empty() || !Query.EndDate.empty() || Query.TotalLimit != UnsetInteger;
}

}  // namespace

// ---------------------------------------------------------------- scanner

void TQorSocket::GetScannerParameters() {
  TLock Lock(*this);
  // The server version is known only after the handshake, so a call made before that is held whole
  // and run again from the top. MakeHeldCalls runs it once FConnecting is false; if the connect
  // fails, RefuseHeldCalls reports ErrNotConnected under the id given here, -1 for a request that
  // has none.
  if (FConnecting) return Hold(-1, [this] { GetScannerParameters(); });
  if (!StartRequest(ScannerParametersRule, -1)) return;
  SendMessage(-1);
}

// The fields go out without names, so their order here is their meaning: adding, dropping or
// moving one shifts all that follow. Server 142 gets 22, 4, ScanId and no filter options; server
// 143 gets 22, ScanId and the filter options after StockTypeFilter.
void TQorSocket::RequestScan(int32_t ScanId, const TQorScanCriteria& Criteria) {
  TLock Lock(*this);
  // The lambda copies Criteria, because the caller's object may be gone by the time the held call
  // runs.
  if (FConnecting) return Hold(ScanId, [=, this] { RequestScan(ScanId, Criteria); });
  // Checked before the first write, so a refused scan leaves no partial message in FOutStream.
  if (!CanSend(ScanId)) return;
  TQorOutBuffer& Out = FOutStream;
  Out.WriteInt(MsgReqScannerSubscription);
  if (FServerVersion < ScanWithoutVersionServer) Out.WriteInt(ScanVersion);
  Out.WriteInt(ScanId);
  Out.WriteIntOrEmpty(Criteria.NumberOfRows);
  Out.WriteText(Criteria.Instrument);
  Out.WriteText(Criteria.LocationCode);
  Out.WriteText(Criteria.ScanCode);
  Out.WriteFloatOrEmpty(Criteria.AbovePrice);
  Out.WriteFloatOrEmpty(Criteria.BelowPrice);
  Out.WriteIntOrEmpty(Criteria.AboveVolume);
  Out.WriteFloatOrEmpty(Criteria.MarketCapAbove);
  Out.WriteFloatOrEmpty(Criteria.MarketCapBelow);
  Out.WriteText(Criteria.MoodyRatingAbove);
  Out.WriteText(Criteria.MoodyRatingBelow);
  Out.WriteText(Criteria.SPRatingAbove);
  Out.WriteText(Criteria.SPRatingBelow);
  Out.WriteText(Criteria.MaturityDateAbove);
  Out.WriteText(Criteria.MaturityDateBelow);
  Out.WriteFloatOrEmpty(Criteria.CouponRateAbove);
  Out.WriteFloatOrEmpty(Criteria.CouponRateBelow);
  Out.WriteIntOrEmpty(Criteria.ExcludeConvertible);
  Out.WriteIntOrEmpty(Criteria.AverageOptionVolumeAbove);
  Out.WriteText(Criteria.ScannerSettingPairs);
  Out.WriteText(Criteria.StockTypeFilter);
  if (FServerVersion >= ScanFilterOptionsServer) WriteTagValueList(Criteria.FilterOptions);
  if (FServerVersion >= ScanSubscriptionOptionsServer)
    WriteTagValueList(Criteria.SubscriptionOptions);
  SendMessage(ScanId);
}

void TQorSocket::CancelScan(int32_t ScanId) {
  TLock Lock(*this);
  // Held like the scan request, since a cancel sent during the handshake would reach the server
  // before the scan it is meant to end.
  if (FConnecting) return Hold(ScanId, [=, this] { CancelScan(ScanId); });
  if (!StartRequest(CancelScanRule, ScanId)) return;
  FOutStream.WriteInt(ScanId);
  SendMessage(ScanId);
}

// ---------------------------------------------------------------- news

void TQorSocket::RequestNewsProviders() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { RequestNewsProviders(); });
  if (!StartRequest(NewsProvidersRule, -1)) return;
  SendMessage(-1);
}

void TQorSocket::RequestNewsArticle(int32_t DataId, const std::string& ProviderCode,
                                    const std::string& ArticleId,
                                    const std::string& NewsArticleOptions) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataId, [=, this] {
      RequestNewsArticle(DataId, ProviderCode, ArticleId, NewsArticleOptions);
    });
  }
  if (!StartRequest(NewsArticleRule, DataId)) return;
  FOutStream.WriteInt(DataId);
  FOutStream.WriteText(ProviderCode);
  FOutStream.WriteText(ArticleId);
  // Servers 116 to 127 pass the rule but get the request without this field, whatever options the
  // caller gave. Unlike calendar filters, options do not cause a refusal.
  if (FServerVersion >= NewsOptionsServer) FOutStream.WriteText(NewsArticleOptions);
  SendMessage(-1);
}

void TQorSocket::RequestHistoricalNews(int32_t DataId, int32_t conId,
                                       const std::string& ProviderCodes,
                                       const std::string& StartDateTime,
                                       const std::string& EndDateTime, int32_t TotalResults,
                                       const std::string& HistoricalNewsOptions) {
  TLock Lock(*this);
  if (FConnecting) {
    // All strings are captured by value, so the held call does not depend on the caller's
    // references.
    return Hold(DataId, [=, this] {
      RequestHistoricalNews(DataId, conId, ProviderCodes, StartDateTime, EndDateTime, TotalResults,
                            HistoricalNewsOptions);
    });
  }
  if (!StartRequest(HistoricalNewsRule, DataId)) return;
  FOutStream.WriteInt(DataId);
  FOutStream.WriteInt(conId);
  FOutStream.WriteText(ProviderCodes);
  FOutStream.WriteText(StartDateTime);
  FOutStream.WriteText(EndDateTime);
  FOutStream.WriteInt(TotalResults);
  if (FServerVersion >= NewsOptionsServer) FOutStream.WriteText(HistoricalNewsOptions);
  SendMessage(-1);
}

// ---------------------------------------------------------------- event calendar

void TQorSocket::RequestWSHorizonMetaData(int32_t DataID) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataID, [=, this] { RequestWSHorizonMetaData(DataID); });
  if (!StartRequest(CalendarMetaDataRule, DataID)) return;
  FOutStream.WriteInt(DataID);
  SendMessage(-1);
}

// Optional parts of the query are refused rather than dropped when the server is too old. On
// server 172 a query with a Filter goes out, while one with TotalLimit 10 is refused.
void TQorSocket::RequestWSHorizonEventsData(int32_t DataID,
                                            const TQorWSHorizonEventData& WSHRequestSpecs) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataID, [=, this] { RequestWSHorizonEventsData(DataID, WSHRequestSpecs); });
  }
  const TQorRequestRule& Rule = CalendarEventsRule;
  // The checks are made one by one here, and the head is written only after the last of them. A
  // refusal after WriteRequestHead would leave the start of a message in the buffer.
  if (!CanSend(DataID) || !ServerSupports(Rule.MinServer, -1, Rule.Refusal)) return;
  if (UsesCalendarFilters(WSHRequestSpecs) &&
      !ServerSupports(CalendarFiltersServer, -1,
                      "  It does not support WSHorizon event data filters."))
    return;
  if (UsesCalendarDates(WSHRequestSpecs) &&
      !ServerSupports(CalendarDatesServer, -1,
                      "  It does not support WSHorizon event data date filters."))
    return;
  WriteRequestHead(Rule);
  FOutStream.WriteInt(DataID);
  FOutStream.WriteInt(WSHRequestSpecs.ConID);
  // From here on the server version alone decides the layout: a server at 171 or above gets these
  // four fields even when the query sets none of them.
  if (FServerVersion >= CalendarFiltersServer) {
    FOutStream.WriteText(WSHRequestSpecs.Filter);
    FOutStream.WriteBool(WSHRequestSpecs.FillWatchList);
    FOutStream.WriteBool(WSHRequestSpecs.FillPortfolio);
    FOutStream.WriteBool(WSHRequestSpecs.FillCompetitors);
  }
  if (FServerVersion >= CalendarDatesServer) {
    FOutStream.WriteText(WSHRequestSpecs.StartDate);
    FOutStream.WriteText(WSHRequestSpecs.EndDate);
    FOutStream.WriteInt(WSHRequestSpecs.TotalLimit);
  }
  SendMessage(-1);
}

// ---------------------------------------------------------------- the scanner's requests

int32_t TQorScanner::NewScan(int32_t ScanId, const TQorScanCriteria& Details) {
  // Held across the request and the recording, so an answer decoded on
  // another thread cannot arrive before its scan is in the list.
  TQorSocketLock Lock(FCreator);
  // Built before the request goes out, so if the allocation throws, nothing has been sent for a
  // scan that is not in the list.
  auto Scan = std::make_unique<TQorScan>(ScanId, Details);
  // RequestScan returns no result, so the scan is recorded even if the request is only held for
  // the handshake.
  FCreator.RequestScan(ScanId, Details);
  return Add(std::move(Scan));
}

// This only passes the cancel on; the entry that NewScan added to the list is not touched.
void TQorScanner::CancelScan(int32_t ScanId) { FCreator.CancelScan(ScanId); }

void TQorScanner::GetScannerParameters() { FCreator.GetScannerParameters(); }

}  // namespace qor
