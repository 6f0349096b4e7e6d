// Account data from the peer: account values, portfolio, account time and
// download end, managed accounts, advisor configuration, profit and loss,
// user info, and the position and account-summary family this library reads
// past without acting on.
#include <array>
#include <climits>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

constexpr int32_t PortfolioMultiplierVersion = 7;
constexpr int32_t PortfolioTradingClassVersion = 8;
// Version 6 at server version 39 alone carried the primary exchange last.
constexpr int32_t PortfolioPrimaryExchangeVersion = 6;
constexpr int32_t PortfolioPrimaryExchangeServer = 39;
constexpr int32_t UnrealizedPnLServer = 129;
constexpr int32_t RealizedPnLServer = 135;

// A message read past without effect (positions, account summaries and the
// like; the dispatch table names each): a version, then text fields, some only
// from a message version on.
struct TSkippedLayout {
  int32_t Id;
  int32_t Texts;       // always present
  int32_t MoreFromV2;  // present from version 2
  int32_t MoreFromV3;  // present from version 3
};

constexpr std::array<TSkippedLayout, 14> SkippedLayouts{{
    {61, 10, 2, 1},
    {62, 0, 0, 0},
    {63, 5, 0, 0},
    {64, 0, 0, 0},
    {65, 1, 0, 0},
    {66, 2, 0, 0},
    {67, 2, 0, 0},
    {68, 2, 0, 0},
    {69, 2, 0, 0},
    {70, 2, 0, 0},
    {71, 16, 0, 0},
    {72, 1, 0, 0},
    {73, 6, 0, 0},
    {74, 1, 0, 0},
}};

// Message 78 (family codes) has no version: a count of text pairs.
constexpr int32_t FamilyCodesId = 78;

const TSkippedLayout* SkippedLayoutOf(int32_t Id) {
  for (const TSkippedLayout& Layout : SkippedLayouts)
    if (Layout.Id == Id) return &Layout;
  return nullptr;
}

}  // namespace

bool TQorSocket::DecodeAccountValue(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const std::string_view Key = In.ReadView();
  const std::string_view Value = In.ReadView();
  const std::string_view Currency = In.ReadView();
  const std::string_view Account = In.ReadView();
  const int32_t Index = FAccountValues.Apply(Key, Value, Currency, Account);
  Notify(OnAccountValue, Index);
  return true;
}

bool TQorSocket::DecodePortfolioUpdate(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  // One record reused for every update: every field is assigned below, so
  // its texts keep their buffers.
  TQorPortfolioItem& Item = FPortfolioItem;
  Item.InstrumentId = In.ReadInt();
  Item.Symbol = In.ReadView();
  Item.SecurityType = TextToSecurityType(In.ReadView());
  Item.Expiry = In.ReadView();
  Item.Strike = In.ReadFloat();
  Item.Right = TextToRight(In.ReadView());
  if (FMsgVersion >= PortfolioMultiplierVersion) {
    Item.Multiplier = In.ReadView();
    In.ReadView();  // the primary exchange: not kept
  } else {
    Item.Multiplier.clear();
  }
  Item.Currency = In.ReadView();
  Item.Local = In.ReadView();
  if (FMsgVersion >= PortfolioTradingClassVersion)
    Item.TradingClass = In.ReadView();
  else
    Item.TradingClass.clear();
  Item.Position = In.ReadFloat();
  Item.MarketPrice = In.ReadFloat();
  Item.MarketValue = In.ReadFloat();
  Item.AverageCost = In.ReadFloat();
  Item.UnrealizedPNL = In.ReadFloat();
  Item.RealizedPNL = In.ReadFloat();
  Item.AccountName = In.ReadView();
  if (FMsgVersion == PortfolioPrimaryExchangeVersion &&
      FServerVersion == PortfolioPrimaryExchangeServer)
    Item.PrimaryExchange = In.ReadView();
  else
    Item.PrimaryExchange.clear();

  const int32_t Index = FPortfolio->Merge(Item);
  Notify(OnPortfolioUpdate, Index);
  return true;
}

bool TQorSocket::DecodeAccountTime(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const std::string_view TimeStamp = In.ReadView();
  Notify(OnAccountTime, Scratch(0, TimeStamp));
  return true;
}

bool TQorSocket::DecodeManagedAccounts(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const std::string Accounts = In.ReadText();
  Notify(OnManagedAccounts, Accounts);
  return true;
}

bool TQorSocket::DecodeFADetail(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t DataType = In.ReadInt();
  const std::string Xml = In.ReadText();
  // 1 groups, 2 profiles, 3 aliases; any other number names no table and is
  // malformed, never an ordinal outside the enumeration.
  if (DataType < 1 || DataType > static_cast<int32_t>(EnumCount<TQorFADataType>))
    throw EQorSocket("FA data type out of range");
  Notify(OnReceiveFADetail, static_cast<TQorFADataType>(DataType - 1), Xml);
  return true;
}

bool TQorSocket::DecodeAccountDownloadEnd(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const std::string_view Account = In.ReadView();
  Notify(OnAccountDetailsReady, Scratch(0, Account));
  return true;
}

bool TQorSocket::DecodeSkippedAccountMessage(TQorFieldReader& In) {
  if (FMessageId == FamilyCodesId) {
    const int32_t Pairs = In.ReadInt();
    // A count beyond the fields present ends in "incomplete" or, inside a
    // frame, malformed, like any missing field.
    In.SkipFields(Pairs <= 0 ? 0 : Pairs > INT32_MAX / 2 ? INT32_MAX : 2 * Pairs);
    return true;
  }
  const TSkippedLayout* Layout = SkippedLayoutOf(FMessageId);
  if (Layout == nullptr) return true;  // not reached: the dispatch table names the ids
  FMsgVersion = In.ReadInt();
  In.SkipFields(Layout->Texts);
  if (FMsgVersion >= 2) In.SkipFields(Layout->MoreFromV2);
  if (FMsgVersion >= 3) In.SkipFields(Layout->MoreFromV3);
  return true;
}

bool TQorSocket::DecodeProfitLoss(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const double Daily = In.ReadFloat();
  const double Unrealized = FServerVersion >= UnrealizedPnLServer ? In.ReadFloat() : UnsetDouble;
  const double Realized = FServerVersion >= RealizedPnLServer ? In.ReadFloat() : UnsetDouble;
  Notify(OnProfitLoss, DataId, Daily, Unrealized, Realized);
  return true;
}

bool TQorSocket::DecodeProfitLossSingle(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const double Position = In.ReadFloat();
  const double Daily = In.ReadFloat();
  const double Unrealized = FServerVersion >= UnrealizedPnLServer ? In.ReadFloat() : UnsetDouble;
  const double Value = In.ReadFloat();
  const double Realized = FServerVersion >= RealizedPnLServer ? In.ReadFloat() : UnsetDouble;
  // The value precedes the realized figure on the wire and follows it here.
  Notify(OnProfitLossSingle, DataId, Position, Daily, Unrealized, Realized, Value);
  return true;
}

bool TQorSocket::DecodeUserInfo(TQorFieldReader& In) {
  const int32_t DataId = In.ReadInt();
  const std::string_view UserInfo = In.ReadView();
  Notify(OnUserInfo, DataId, Scratch(0, UserInfo));
  return true;
}

}  // namespace qor
