// The text of every result line, as tables of records and the exact text
// each gives. Numbers and dates follow the default locale, so the tables run
// in the C locale and a few rows in German show the separators move with it.
#include <QLocale>
#include <QtTest>
#include <ctime>
#include <functional>

#include "demo/result_lines.h"

using namespace qor;
using namespace qordemo;

namespace {

using TLine = std::function<QString()>;

TDateTime At(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second,
             int32_t Millisecond = 0) {
  // A date that can't be encoded aborts the run through qFatal, so a mistyped row never goes on
  // with the zero Value and fails later with a puzzling text.
  TDateTime Value = 0;
  if (!TryEncodeDateTime({Year, Month, Day, Hour, Minute, Second, Millisecond}, Value))
    qFatal("not a date and time");
  return Value;
}

// Types are included in the order given, which lets a row list them out of order and show that the
// printed order doesn't depend on it.
TQorOrderTypesSet OrderTypes(std::initializer_list<TQorOrderType> Types) {
  TQorOrderTypesSet Set;
  for (const TQorOrderType Type : Types) Set.Include(Type);
  return Set;
}

// Sets only what all tick rows share: the type and a time with 250 ms, which none of the expected
// texts show. Prices, sizes and flags are left to the caller; the "no data" rows use the record as
// it comes from here.
TQorTickData Tick(TQorTickDataType Type) {
  TQorTickData Data;
  Data.TickType = Type;
  Data.Time = At(2024, 3, 5, 14, 7, 9, 250);
  return Data;
}

// Only rank, symbol and strike vary; the other values are fixed so that each scan line can be
// written out in full. The suffix of LocalSymbol is fixed text too and doesn't follow Strike.
TQorScanResultItem ScanRow(int32_t Rank, const char* Symbol, double Strike) {
  TQorScanResultItem Row;
  Row.Rank = Rank;
  Row.Symbol = Symbol;
  Row.Expiry = "20240621";
  Row.Strike = Strike;
  Row.Exchange = "SMART";
  Row.LocalSymbol = std::string(Symbol) + " 240621C00150000";
  Row.MarketName = "NMS";
  Row.TradingClass = Symbol;
  Row.Distance = "1.5";
  Row.Benchmark = "SPX";
  Row.Projection = "up";
  // Empty by default, so a line built from this row ends with an empty last value unless the test
  // sets the legs.
  Row.LegsString = "";
  return Row;
}

// The locale a row runs in: "C" or "de".
void UseLocale(const QString& Name) {
  // Any name other than "de" selects the C locale. The change is process-wide and lasts until the
  // next setDefault, which is why cleanup resets it.
  QLocale::setDefault(Name == QLatin1String("de") ? QLocale(QLocale::German, QLocale::Germany)
                                                  : QLocale::c());
}

}  // namespace

// QtTest keeps each cell by its meta-type, so the function type must be declared before addColumn
// and QFETCH can use it. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TLine)

class Ttest_result_lines : public QObject {
  Q_OBJECT

  static void AddColumns() {
    // Row streams its values in this same order and with these types, and VerifyLine fetches them
    // by these names; a change here has to be made in all three places.
    QTest::addColumn<QString>("Locale");
    QTest::addColumn<TLine>("Line");
    QTest::addColumn<QString>("Expected");
  }

  // Needs AddColumns to have run first in the same data function. Line is stored, not called, so
  // nothing is formatted while the table is being filled.
  static void Row(const char* Name, const char* Locale, TLine Line, const QString& Expected) {
    QTest::newRow(Name) << QString::fromLatin1(Locale) << Line << Expected;
  }

  // The line is built in the test body, after the row's locale is set.
  static void VerifyLine() {
    QFETCH(QString, Locale);
    QFETCH(TLine, Line);
    QFETCH(QString, Expected);
    // Must come before Line() is called: the formatting reads the default locale at that moment,
    // and a German row would otherwise give points instead of commas.
    UseLocale(Locale);
    QCOMPARE(Line(), Expected);
  }

 private slots:
  void initTestCase() {
    // The long time format names the zone; one zone keeps the texts fixed.
    qputenv("TZ", "UTC");
    // Makes the C library read the changed TZ; setting the variable alone need not affect a zone
    // it has already loaded.
    tzset();
    QLocale::setDefault(QLocale::c());
  }
  // QtTest calls this after each data row, also after a failed one, so a German row can't change
  // the separators for the rows or tests that follow.
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  // QtTest pairs a slot with the table of the same name plus "_data", so the two must be renamed
  // together.
  void CaptionsAndHeaders_data() {
    AddColumns();
    Row(
        "bar caption", "C", [] { return BarWindowCaption(7); }, "Bar data - DataId: 7");
    Row(
        "tick caption", "C", [] { return TickWindowCaption(8); }, "Tick data - DataId: 8");
    Row(
        "real-time caption", "C", [] { return RealTimeWindowCaption(9); }, "DataId: 9");
    Row(
        "scan caption", "C", [] { return ScanWindowCaption(2001); }, "ScanId: 2001");
    Row(
        "bar header", "C", [] { return BarHeader(); },
        "Format: Date/Time, Open, High, Low, Close, WAP, Volume, nTrades, HasGaps");
    Row(
        "last header", "C", [] { return TickHeader(tdLast); },
        "Format: Date/Time, Price, Size, PastLimit, Unreported, Exchange, Notes");
    Row(
        "all-last header", "C", [] { return TickHeader(tdAllLast); },
        "Format: Date/Time, Price, Size, PastLimit, Unreported, Exchange, Notes");
    Row(
        "bid-ask header", "C", [] { return TickHeader(tdBidAsk); },
        "Format: Date/Time, BidPrice, BidSize, AskSize, AskPrice, BidPastLow, AskPastHigh");
    Row(
        "midpoint header", "C", [] { return TickHeader(tdMidPoint); },
        "Format: Date/Time, Midpoint");
    // Without a tick type the header is empty, whereas TickLine gives "no data" for the same type.
    Row(
        "no tick header", "C", [] { return TickHeader(tdNone); }, "");
    Row(
        "real-time header", "C", [] { return RealTimeHeader(); },
        "Format: Time, Open, High, Low, Close, WAP, Volume, nTrades");
    // The header names eleven columns, while a scan line carries a twelfth value, the legs, at its
    // end.
    Row(
        "scan header", "C", [] { return ScanHeader(); },
        "Format: Rank, Symbol, Expiry, Strike, Exch, Local, MarketName, TradingClass, Distance, "
        "Benchmark, Projection");
  }
  void CaptionsAndHeaders() { VerifyLine(); }

  void BarAndRealTimeLines_data() {
    AddColumns();
    // The parameters are the values that differ between the bar rows; the date is a string and
    // appears in the line unchanged, with both its blanks.
    const auto Bar = [](double Open, double Volume, bool HasGaps) {
      TQorHistoricalChartData Data;
      Data.Date = "20240305  14:00:00";
      Data.Open = Open;
      Data.High = 1240.25;
      Data.Low = 1230;
      Data.Close = 1235.125;
      Data.WAP = 1236.0625;
      Data.Volume = Volume;
      Data.TradeCount = 42;
      Data.HasGaps = HasGaps;
      return Data;
    };
    // The row lambdas capture by value because they run after this function has returned; a
    // reference to Bar would dangle by then. Volume is rounded to one decimal and a trailing zero
    // is dropped, so 1500.04 prints as 1500, while the prices keep up to four decimals, as in
    // 1236.0625.
    Row(
        "bar", "C", [=] { return BarLine(Bar(1234.5, 1500.04, true)); },
        "20240305  14:00:00, 1234.5, 1240.25, 1230, 1235.125, 1236.0625, 1500, 42, true");
    // A seven-digit price shows that grouping is off: German would otherwise write 1.234.567,5.
    // The fields are still separated by a comma and a blank, so only the blank tells a separator
    // from a decimal comma.
    Row(
        "bar, German, no group separators", "de",
        [=] { return BarLine(Bar(1234567.5, 12.3, false)); },
        "20240305  14:00:00, 1234567,5, 1240,25, 1230, 1235,125, 1236,0625, 12,3, 42, false");
    const auto RealTime = [] {
      TQorRealTimeData Data;
      Data.DateTime = At(2024, 3, 5, 9, 30, 5);
      Data.Open = 101.5;
      Data.High = 102;
      Data.Low = 100.75;
      Data.Close = 101.25;
      Data.WAP = 101.3125;
      Data.Volume = 1234.56;
      Data.TradeCount = 17;
      return Data;
    };
    // The record holds a full date, but only the time and zone are printed. Volume 1234.56 rounds
    // to 1234.6.
    Row(
        "real-time bar: time of day only", "C", [=] { return RealTimeLine(RealTime()); },
        "09:30:05 UTC, 101.5, 102, 100.75, 101.25, 101.3125, 1234.6, 17");
    Row(
        "real-time bar, German", "de", [=] { return RealTimeLine(RealTime()); },
        "09:30:05 UTC, 101,5, 102, 100,75, 101,25, 101,3125, 1234,6, 17");
  }
  void BarAndRealTimeLines() { VerifyLine(); }

  void TickLines_data() {
    AddColumns();
    const auto Last = [](TQorTickDataType Type, double Price, double Size) {
      TQorTickData Data = Tick(Type);
      Data.Price = Price;
      Data.Size = Size;
      Data.PastLimit = true;
      Data.Unreported = false;
      Data.Exchange = "ARCA";
      Data.SpecialConditions = "T I";
      return Data;
    };
    // Tick prices are padded to two decimals, so 101.5 becomes 101.50, but sizes are not padded:
    // 300 stays 300.
    Row(
        "last: two decimals", "C", [=] { return TickLine(Last(tdLast, 101.5, 300)); },
        "5 Mar 2024 14:07:09 UTC, 101.50, 300, true, false, ARCA, T I");
    Row(
        "all last: third decimal shown", "C",
        [=] { return TickLine(Last(tdAllLast, 101.125, 0.5)); },
        "5 Mar 2024 14:07:09 UTC, 101.125, 0.5, true, false, ARCA, T I");
    // The locale changes the form of the date as well as the decimal sign; the time part stays the
    // same.
    Row(
        "last, German date and comma", "de", [=] { return TickLine(Last(tdLast, 101.5, 300)); },
        "05.03.24 14:07:09 UTC, 101,50, 300, true, false, ARCA, T I");
    // The line prints bid price, bid size, ask size, ask price, so the sizes stand together in the
    // middle; the four distinct numbers would expose a swap.
    const auto BidAsk = [] {
      TQorTickData Data = Tick(tdBidAsk);
      Data.BidPrice = 99.99;
      Data.BidSize = 100;
      Data.AskSize = 200.5;
      Data.AskPrice = 100.001;
      Data.BidPastLow = false;
      Data.AskPastHigh = true;
      return Data;
    };
    Row(
        "bid and ask", "C", [=] { return TickLine(BidAsk()); },
        "5 Mar 2024 14:07:09 UTC, 99.99, 100, 200.5, 100.001, false, true");
    const auto MidPoint = [](double Value) {
      TQorTickData Data = Tick(tdMidPoint);
      Data.MidPoint = Value;
      return Data;
    };
    Row(
        "midpoint", "C", [=] { return TickLine(MidPoint(100)); },
        "5 Mar 2024 14:07:09 UTC, 100.00");
    // At three decimals -0.0001 rounds to zero, and the text must then be 0.00 and not -0.00. The
    // next row checks that a real negative value keeps its sign.
    Row(
        "midpoint rounding to zero has no sign", "C", [=] { return TickLine(MidPoint(-0.0001)); },
        "5 Mar 2024 14:07:09 UTC, 0.00");
    Row(
        "negative midpoint", "C", [=] { return TickLine(MidPoint(-1.125)); },
        "5 Mar 2024 14:07:09 UTC, -1.125");
    Row(
        "no type: no data", "C", [] { return TickLine(Tick(tdNone)); }, "no data");
    // The cast makes a value with no named tick type, which must end in the same fallback text as
    // tdNone.
    Row(
        "type outside the enumeration: no data", "C",
        [] { return TickLine(Tick(static_cast<TQorTickDataType>(9))); }, "no data");
  }
  void TickLines() { VerifyLine(); }

  void MemoLines_data() {
    AddColumns();
    const auto Contract = [](TQorOrderTypesSet Types) {
      TQorInstrumentSpecItem Item;
      Item.MarketName = "NMS";
      Item.TradingClass = "NMS";
      Item.ContractId = 265598;
      Item.Multiplier = "100";
      Item.MinimumTick = 0.01;
      Item.OrderTypes = Types;
      Item.ValidExchanges = "SMART,ARCA";
      return Item;
    };
    // Included as stop, limit, market but printed as MKT LMT STP, so the order comes from the
    // enumeration and not from the calls.
    Row(
        "contract: order types in ordinal order", "C",
        [=] {
          return InstrumentSpecLine(Contract(OrderTypes({otStop, otLimit, otMarket})));
        },
        "NMS NMS 265598 100 0.01 MKT LMT STP SMART,ARCA");
    // An empty type text still takes its separator, which leaves two blanks between 0.01 and MKT.
    // Trimming or collapsing blanks would break this row.
    Row(
        "contract: a type without wire text is a lone blank", "C",
        [=] {
          return InstrumentSpecLine(Contract(OrderTypes({otUnknown, otMarket, otNoChange})));
        },
        "NMS NMS 265598 100 0.01  MKT UNKNOWN SMART,ARCA");
    // An empty set adds neither text nor separator, so exactly one blank stands between 0.01 and
    // the exchanges.
    Row(
        "contract: no order types", "C",
        [=] { return InstrumentSpecLine(Contract(TQorOrderTypesSet())); },
        "NMS NMS 265598 100 0.01 SMART,ARCA");
    Row(
        "contract, German tick", "de",
        [=] { return InstrumentSpecLine(Contract(OrderTypes({otLimit}))); },
        "NMS NMS 265598 100 0,01 LMT SMART,ARCA");
    const auto Bond = [](TQorOrderTypesSet Types) {
      TQorBondSpecItem Item;
      Item.MarketName = "IBCID";
      Item.TradingClass = "IBCID";
      Item.ContractId = 12345;
      Item.Cusip = "912828XX1";
      Item.Ratings = "AAA";
      Item.BondType = "GOVT";
      Item.CouponType = "FIXED";
      Item.OrderTypes = Types;
      Item.ValidExchanges = "SMART";
      return Item;
    };
    Row(
        "bond", "C",
        [=] {
          return BondSpecLine(Bond(OrderTypes({otLimit, otMarket})));
        },
        "IBCID IBCID 12345 912828XX1 AAA GOVT FIXED MKT LMT SMART");
    Row(
        "bond: no order types", "C", [=] { return BondSpecLine(Bond(TQorOrderTypesSet())); },
        "IBCID IBCID 12345 912828XX1 AAA GOVT FIXED SMART");
    // DerivativeSecTypes is filled whatever the count, so the count alone decides whether the
    // derivatives part is printed.
    const auto Sample = [](int32_t DerivativeCount, const char* Description, const char* Issuer) {
      TQorSymbolDerivativeSpecItem Item;
      Item.ContractId = 265598;
      Item.Symbol = "AAPL";
      Item.SecurityType = stStock;
      Item.Currency = "USD";
      Item.PrimaryExchange = "NASDAQ";
      Item.DerivativeSecCount = DerivativeCount;
      Item.DerivativeSecTypes = "OPT,CFD,WAR";
      Item.Description = Description;
      Item.IssuerID = Issuer;
      return Item;
    };
    Row(
        "symbol sample: every part", "C",
        [=] { return SymbolSampleLine(9001, 0, Sample(3, "APPLE INC", "e123")); },
        "9001: 0 265598 AAPL STK USD NASDAQ Derivatives: OPT,CFD,WAR Description: APPLE INC "
        "IssuerID: e123");
    // With a count of 0 the type list is left out although it isn't empty. Empty description and
    // issuer drop their labels too, and no trailing blank remains.
    Row(
        "symbol sample: no derivatives, no description, no issuer", "C",
        [=] { return SymbolSampleLine(9001, 4, Sample(0, "", "")); },
        "9001: 4 265598 AAPL STK USD NASDAQ");
    Row(
        "symbol sample: peer bytes, UTF-8 and Latin-1", "C",
        [=] {
          // One string mixes both encodings: c3 bc is ü in UTF-8, while a lone e9 is invalid there
          // and is é in Latin-1. Decoding the whole text as either one alone would spoil the other
          // word.
          TQorSymbolDerivativeSpecItem Item = Sample(0, "M\xc3\xbcller Soci\xe9t\xe9", "");
          Item.SecurityType = stBond;
          return SymbolSampleLine(12, 1, Item);
        },
        QStringLiteral("12: 1 265598 AAPL BOND USD NASDAQ Description: Müller Société"));
    const auto Depth = [](TQorSecurityType Type, int32_t AggGroup) {
      return TQorDepthMarketDataDescripItem{"ISLAND", Type, "NASDAQ", "Deep2", AggGroup};
    };
    Row(
        "depth exchange", "C", [=] { return DepthExchangeLine(2, Depth(stFuture, 4)); },
        "2 ISLAND FUT NASDAQ Deep2 4");
    // UnsetInteger marks a group that was not given; the line shows 0 in its place instead of the
    // marker's own value.
    Row(
        "depth exchange: unset group prints 0", "C",
        [=] { return DepthExchangeLine(3, Depth(stStock, UnsetInteger)); },
        "3 ISLAND STK NASDAQ Deep2 0");
    Row(
        "news provider", "C",
        [] { return NewsProviderLine(1, "BRFG", "Briefing.com General Market Columns"); },
        "1 BRFG Briefing.com General Market Columns");
    Row(
        "event metadata", "C", [] { return WsHorizonMetaLine(77, "{\"a\":1}"); }, "77 {\"a\":1}");
  }
  void MemoLines() { VerifyLine(); }

  // Every row of the scan, in its order, with twelve values each.
  void ScanLinesFollowTheRows() {
    TQorScan Scan(2001, TQorScanCriteria());
    TQorScanResultItem First = ScanRow(0, "AAPL", 150);
    // Only the first row has legs, so the two expected lines cover a filled and an empty last
    // value. The second keeps its final comma and blank, which holds the number of values at
    // twelve.
    First.LegsString = "legs";
    Scan.Add(First);
    Scan.Add(ScanRow(1, "MSFT", 402.5));
    QCOMPARE(ScanLines(Scan),
             QStringList({"0, AAPL, 20240621, 150, SMART, AAPL 240621C00150000, NMS, AAPL, 1.5, "
                          "SPX, up, legs",
                          "1, MSFT, 20240621, 402.5, SMART, MSFT 240621C00150000, NMS, MSFT, 1.5, "
                          "SPX, up, "}));
    // A scan without rows gives an empty list, not a list with one empty line.
    QVERIFY(ScanLines(TQorScan(2002, TQorScanCriteria())).isEmpty());
  }
};

// Supplies main with an application object and runs the private slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(Ttest_result_lines)
#include "test_result_lines.moc"
