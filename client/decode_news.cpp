// Texts from the peer's information services: news ticks, bulletins and
// exchange status, news providers, articles and headlines, fundamental data,
// the event calendar, and the acknowledgement of an FA replacement (an id and
// a text, like the calendar's answers).
#include <string>
#include <utility>
#include <vector>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

// Bulletin types: a news item, or the exchange status that follows from the
// type (the type minus one is the status).
constexpr int32_t BulletinNews = 1;
constexpr int32_t BulletinExchangeAvailable = 2;
constexpr int32_t BulletinExchangeUnavailable = 3;

}  // namespace

bool TQorSocket::DecodeNewsTick(TQorFieldReader& In) {
  const int32_t TickerId = In.ReadInt();
  const int64_t Seconds = In.ReadInt64();
  const std::string_view ProviderCode = In.ReadView();
  const std::string_view ArticleId = In.ReadView();
  const std::string_view Headline = In.ReadView();
  const std::string_view ExtraData = In.ReadView();
  Notify(OnNewsTick, TickerId, UnixSecondsToDateTime(Seconds), Scratch(0, ProviderCode),
         Scratch(1, ArticleId), Scratch(2, Headline), Scratch(3, ExtraData));
  return true;
}

bool TQorSocket::DecodeNewsBulletin(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t MsgId = In.ReadInt();
  const int32_t Type = In.ReadInt();
  const std::string_view Message = In.ReadView();
  const std::string_view OriginExchange = In.ReadView();
  if (Type == BulletinNews) {
    Notify(OnNewsBulletin, MsgId, Scratch(0, Message), Scratch(1, OriginExchange));
  } else if (Type == BulletinExchangeAvailable || Type == BulletinExchangeUnavailable) {
    Notify(OnExchangeStatus, MsgId, static_cast<TQorExchangeStatus>(Type - 1), Scratch(0, Message),
           Scratch(1, OriginExchange));
  }
  // Types a newer peer may add name no status of ours: nothing fires.
  return true;
}

bool TQorSocket::DecodeNewsArticle(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const int32_t ArticleType = In.ReadInt();
  const std::string_view ArticleText = In.ReadView();
  Notify(OnNewsArticle, DataId, ArticleType, Scratch(0, ArticleText));
  return true;
}

bool TQorSocket::DecodeNewsProviders(TQorFieldReader& In) {
  const int32_t Count = In.ReadInt();
  // Every entry is read before the first callback, and only as far as its
  // fields have arrived: a count beyond them ends the message like any
  // missing field.
  std::vector<std::pair<std::string, std::string>> Providers;
  for (int32_t Entry = 0; Entry < Count; ++Entry) {
    std::string Code(In.ReadView());
    std::string Name(In.ReadView());
    Providers.emplace_back(std::move(Code), std::move(Name));
  }
  for (size_t Entry = 0; Entry < Providers.size(); ++Entry)
    Notify(OnNewsProvider, static_cast<int32_t>(Entry) + 1, Count, Providers[Entry].first,
           Providers[Entry].second);
  return true;
}

bool TQorSocket::DecodeHistoricalNews(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view Time = In.ReadView();  // passed on as the peer wrote it
  const std::string_view ProviderCode = In.ReadView();
  const std::string_view ArticleId = In.ReadView();
  const std::string_view Headline = In.ReadView();
  Notify(OnHistoricalNews, DataId, Scratch(0, Time), Scratch(1, ProviderCode),
         Scratch(2, ArticleId), Scratch(3, Headline));
  return true;
}

bool TQorSocket::DecodeHistoricalNewsEnd(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const bool HasMore = In.ReadBool();
  Notify(OnHistoricalNewsEnd, DataId, HasMore);
  return true;
}

bool TQorSocket::DecodeFundamentalData(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataId = In.ReadInt();
  const std::string_view Data = In.ReadView();
  Notify(OnFundamentalData, DataId, Scratch(0, Data));
  return true;
}

bool TQorSocket::DecodeWshMetaData(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view Data = In.ReadView();
  Notify(OnWsHorizonMeta, DataId, Scratch(0, Data));
  return true;
}

bool TQorSocket::DecodeWshEventData(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view Data = In.ReadView();
  Notify(OnWsHorizonEvents, DataId, Scratch(0, Data));
  return true;
}

bool TQorSocket::DecodeReplaceFAEnd(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view Data = In.ReadView();
  Notify(OnReplaceFAEnd, DataId, Scratch(0, Data));
  return true;
}

}  // namespace qor
