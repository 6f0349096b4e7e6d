/*
 * Turns decoded bars, ticks, scan rows and contract records into the captions, header lines and
 * text lines of the result windows and the account memo. Bar, tick, real-time and scan rows are
 * joined with a comma and a blank and follow the field order of their header function, so a change
 * to one needs the same change in the other. Memo lines are joined with single blanks and have no
 * header. The functions keep no state between calls and may be called in any order.
 */
#include "demo/result_lines.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include "demo/demo_format.h"

namespace qordemo {

using namespace qor;

namespace {

const QString Comma = QStringLiteral(", ");
const QChar Blank = QLatin1Char(' ');

QString BoolText(bool Value) { return Value ? QStringLiteral("true") : QStringLiteral("false"); }

// Prices as "0.00#": two decimals, a third only when it is not zero.
QString FormatPrice(double Value) { return FormatDecimals(Value, 2, 3); }

// " " and the wire text of every order type in the set, in ordinal order.
QString OrderTypesText(const TQorOrderTypesSet& OrderTypes) {
  // Each type brings its own leading blank, so an empty set adds nothing. Callers therefore append
  // this text directly to the field before it and put a blank only after it.
  QString Text;
  // Walking the ordinals relies on the enumerators running from 0 without holes, and makes the
  // output order independent of how the set was filled.
  for (std::size_t Ordinal = 0; Ordinal < EnumCount<TQorOrderType>; ++Ordinal) {
    const auto Type = static_cast<TQorOrderType>(Ordinal);
    if (OrderTypes.Contains(Type)) Text += Blank + LatinText(OrderTypeToText(Type));
  }
  return Text;
}

}  // namespace

// SaveScreenshots builds its file names from the captions, so two windows with equal captions
// would write the same file. The different wording per kind keeps a bar window and a tick window
// with the same id apart.
QString BarWindowCaption(int32_t DataId) {
  return QStringLiteral("Bar data - DataId: ") + QString::number(DataId);
}

QString TickWindowCaption(int32_t DataId) {
  return QStringLiteral("Tick data - DataId: ") + QString::number(DataId);
}

QString RealTimeWindowCaption(int32_t DataId) {
  return QStringLiteral("DataId: ") + QString::number(DataId);
}

QString ScanWindowCaption(int32_t ScanId) {
  return QStringLiteral("ScanId: ") + QString::number(ScanId);
}

QString BarHeader() {
  return QStringLiteral("Format: Date/Time, Open, High, Low, Close, WAP, Volume, nTrades, HasGaps");
}

QString TickHeader(TQorTickDataType TickType) {
  // The cases must stay in step with TickLine: a type that gets a layout in one needs its column
  // names in the other.
  switch (TickType) {
    case tdLast:
    case tdAllLast:
      return QStringLiteral(
          "Format: Date/Time, Price, Size, PastLimit, Unreported, Exchange, Notes");
    case tdBidAsk:
      return QStringLiteral(
          "Format: Date/Time, BidPrice, BidSize, AskSize, AskPrice, BidPastLow, AskPastHigh");
    case tdMidPoint:
      return QStringLiteral("Format: Date/Time, Midpoint");
    case tdNone:
      break;
  }
  return {};
}

QString RealTimeHeader() {
  return QStringLiteral("Format: Time, Open, High, Low, Close, WAP, Volume, nTrades");
}

QString ScanHeader() {
  return QStringLiteral(
      "Format: Rank, Symbol, Expiry, Strike, Exch, Local, MarketName, TradingClass, Distance, "
      "Benchmark, Projection");
}

// The date goes out as the text the peer sent, whereas ticks and real-time bars format a time
// value.
QString BarLine(const TQorHistoricalChartData& Bar) {
  return PeerText(Bar.Date) + Comma + FormatGeneral(Bar.Open) + Comma + FormatGeneral(Bar.High) +
         Comma + FormatGeneral(Bar.Low) + Comma + FormatGeneral(Bar.Close) + Comma +
         FormatGeneral(Bar.WAP) + Comma + FormatUpTo(Bar.Volume, 1) + Comma +
         QString::number(Bar.TradeCount) + Comma + BoolText(Bar.HasGaps);
}

QString TickLine(const TQorTickData& Tick) {
  // The layout follows the tick itself, not the type a window's header was made for, so the two
  // agree only when both types do.
  switch (Tick.TickType) {
    case tdLast:
    case tdAllLast:
      return DateTimeText(Tick.Time) + Comma + FormatPrice(Tick.Price) + Comma +
             FormatUpTo(Tick.Size, 1) + Comma + BoolText(Tick.PastLimit) + Comma +
             BoolText(Tick.Unreported) + Comma + PeerText(Tick.Exchange) + Comma +
             PeerText(Tick.SpecialConditions);
    case tdBidAsk:
      // Both sizes stand between the two prices, so the ask size comes before the ask price, as in
      // the header.
      return DateTimeText(Tick.Time) + Comma + FormatPrice(Tick.BidPrice) + Comma +
             FormatUpTo(Tick.BidSize, 1) + Comma + FormatUpTo(Tick.AskSize, 1) + Comma +
             FormatPrice(Tick.AskPrice) + Comma + BoolText(Tick.BidPastLow) + Comma +
             BoolText(Tick.AskPastHigh);
    case tdMidPoint:
      // The third decimal matters here: halfway between 150.01 and 150.02 is 150.015, while 150.25
      // stays at two.
      return DateTimeText(Tick.Time) + Comma + FormatPrice(Tick.MidPoint);
    case tdNone:
      break;
  }
  return QStringLiteral("no data");
}

QString RealTimeLine(const TQorRealTimeData& Bar) {
  return TimeOfDayText(Bar.DateTime) + Comma + FormatGeneral(Bar.Open) + Comma +
         FormatGeneral(Bar.High) + Comma + FormatGeneral(Bar.Low) + Comma +
         FormatGeneral(Bar.Close) + Comma + FormatGeneral(Bar.WAP) + Comma +
         FormatUpTo(Bar.Volume, 1) + Comma + QString::number(Bar.TradeCount);
}

QStringList ScanLines(const TQorScan& Scan) {
  QStringList Lines;
  Lines.reserve(Scan.Count());
  // The + operators bind tighter than <<, so each row becomes one list entry. The legs text
  // follows the last column named in ScanHeader.
  for (const TQorScanResultItem& Row : Scan.ScanItems())
    Lines << QString::number(Row.Rank) + Comma + PeerText(Row.Symbol) + Comma +
                 PeerText(Row.Expiry) + Comma + FormatGeneral(Row.Strike) + Comma +
                 PeerText(Row.Exchange) + Comma + PeerText(Row.LocalSymbol) + Comma +
                 PeerText(Row.MarketName) + Comma + PeerText(Row.TradingClass) + Comma +
                 PeerText(Row.Distance) + Comma + PeerText(Row.Benchmark) + Comma +
                 PeerText(Row.Projection) + Comma + PeerText(Row.LegsString);
  return Lines;
}

QString InstrumentSpecLine(const TQorInstrumentSpecItem& Item) {
  // No blank stands before the order types, since OrderTypesText supplies it.
  return PeerText(Item.MarketName) + Blank + PeerText(Item.TradingClass) + Blank +
         QString::number(Item.ContractId) + Blank + PeerText(Item.Multiplier) + Blank +
         FormatGeneral(Item.MinimumTick) + OrderTypesText(Item.OrderTypes) + Blank +
         PeerText(Item.ValidExchanges);
}

QString BondSpecLine(const TQorBondSpecItem& Item) {
  return PeerText(Item.MarketName) + Blank + PeerText(Item.TradingClass) + Blank +
         QString::number(Item.ContractId) + Blank + PeerText(Item.Cusip) + Blank +
         PeerText(Item.Ratings) + Blank + PeerText(Item.BondType) + Blank +
         PeerText(Item.CouponType) + OrderTypesText(Item.OrderTypes) + Blank +
         PeerText(Item.ValidExchanges);
}

QString SymbolSampleLine(int32_t DataID, int32_t Item, const TQorSymbolDerivativeSpecItem& Sample) {
  QString Line = QString::number(DataID) + QStringLiteral(": ") + QString::number(Item) + Blank +
                 QString::number(Sample.ContractId) + Blank + PeerText(Sample.Symbol) + Blank +
                 LatinText(WireText(SecurityTypeTexts, Sample.SecurityType)) + Blank +
                 PeerText(Sample.Currency) + Blank + PeerText(Sample.PrimaryExchange);
  // The optional parts carry a label because any of them may be absent, so position alone would
  // not identify them. This one depends on the count, the next two on their own text.
  if (Sample.DerivativeSecCount > 0)
    Line += QStringLiteral(" Derivatives: ") + PeerText(Sample.DerivativeSecTypes);
  if (!Sample.Description.empty())
    Line += QStringLiteral(" Description: ") + PeerText(Sample.Description);
  if (!Sample.IssuerID.empty()) Line += QStringLiteral(" IssuerID: ") + PeerText(Sample.IssuerID);
  return Line;
}

QString DepthExchangeLine(int32_t Item, const TQorDepthMarketDataDescripItem& Exchange) {
  // The peer leaves the group unset for an exchange outside any group.
  const int32_t AggGroup = Exchange.AggGroup == UnsetInteger ? 0 : Exchange.AggGroup;
  // A real group 0 and an unset group print alike.
  return QString::number(Item) + Blank + PeerText(Exchange.Exchange) + Blank +
         LatinText(WireText(SecurityTypeTexts, Exchange.SecurityType)) + Blank +
         PeerText(Exchange.ListingExchange) + Blank + PeerText(Exchange.ServiceDataType) + Blank +
         QString::number(AggGroup);
}

QString NewsProviderLine(int32_t Item, const std::string& ProviderCode,
                         const std::string& ProviderName) {
  // The name comes last, so blanks inside it cannot be confused with a following field.
  return QString::number(Item) + Blank + PeerText(ProviderCode) + Blank + PeerText(ProviderName);
}

QString WsHorizonMetaLine(int32_t DataID, const std::string& DataStr) {
  return QString::number(DataID) + Blank + PeerText(DataStr);
}

}  // namespace qordemo
