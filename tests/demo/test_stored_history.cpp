// The stored history window over a real store of an unconnected component:
// its row texts, the posted update events, the menus, the chart, and against
// qorsim the requests it cancels and the updates it follows.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QCandlestickSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChartView>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "client/QorSocketAPI.h"
#include "demo/UStoredHistory.h"
#include "demo/palette_colours.h"
#include "demo/stored_history_chart.h"
#include "demo/stored_history_model.h"
#include "e2e/process.h"
#include "sim_record.h"

using qor::e2e::TSim;

// Lets the request parameters stand in a column of the test table. It has to come before the class
// that fetches them and outside any namespace.
Q_DECLARE_METATYPE(qor::TQorHistoricalDataReqParam)

namespace {

// Limit in milliseconds for one wait. The waits end as soon as their condition holds, so the full
// time passes only in a failing run.
constexpr int Patience = 30000;
constexpr int32_t FirstBar = 1767258000;  // 2026-01-01 09:00 UTC

// The arguments come in the order in which StoredItemRowText is expected to print them, so a row
// of ItemRowText_data can be read against its expected text from left to right.
qor::TQorHistoricalDataReqParam Request(const char* Symbol, const char* Local, const char* Exchange,
                                        const char* Expiry, const char* Currency,
                                        const char* Primary, int32_t Multiplier,
                                        qor::TQorSecurityType Type, qor::TQorRight Right,
                                        double Strike, qor::TQorChartBarSize BarSize,
                                        qor::TQorHistoricalDataType Basis) {
  qor::TQorHistoricalDataReqParam Params;
  Params.Symbol.Assign(Symbol);
  Params.Local.Assign(Local);
  Params.Exchange.Assign(Exchange);
  Params.Expiry.Assign(Expiry);
  Params.Currency.Assign(Currency);
  Params.PrimaryExchange.Assign(Primary);
  Params.Multiplier = Multiplier;
  Params.SecurityType = Type;
  Params.Right = Right;
  Params.Strike = Strike;
  Params.BarSize = BarSize;
  Params.DataBasis = Basis;
  return Params;
}

// Prices follow from Close, and time and volume from Line, so a row shown in the wrong place does
// not match. Bar(59, 250.5, 99) has open 250.25, high 251, low 249.75 and volume 159.
qor::TQorHistoricalChartData Bar(int32_t Line, double Close, int32_t Trades) {
  qor::TQorHistoricalChartData Data;
  Data.Date = std::to_string(FirstBar + 300 * Line);
  Data.Open = Close - 0.25;
  Data.High = Close + 0.5;
  Data.Low = Close - 0.75;
  Data.Close = Close;
  Data.WAP = Close - 0.1;
  Data.Volume = 100 + Line;
  Data.TradeCount = Trades;
  return Data;
}

// Registers a 5-minute bar item of Symbol for DataId; its index.
int32_t AddItem(qor::TQorHistoricalData& Store, int32_t DataId, const std::string& Symbol) {
  // False means that the store did not take the item, and the caller then gets -1. The fixed
  // arguments give the row text "IBM, SMART, USD, STK, 5 mins, TRADES" that several tests expect.
  if (!Store.StoredGetHistoricalData(DataId, Symbol, "", "SMART", "", "USD", "", "", qor::stStock,
                                     qor::rtNone, 0, "", 1, 1, qor::bs5min, qor::cdTrades, false,
                                     false, false, 2, 0, "", {}))
    return -1;
  return Store.GetIndexOfDataID(DataId);
}

void AddLines(qor::TQorHistoricalData& Store, int32_t Item, int32_t From, int32_t To) {
  for (int32_t Line = From; Line < To; ++Line)
    Store.StoredAppendHistoricalData(Item, Bar(Line, 100 + Line % 17, 10 + Line % 5), false);
}

QString StoreLineText(qor::TQorHistoricalData& Store, int32_t Item, int32_t Line) {
  // The expected text is read from the store at the moment of the comparison and formatted by the
  // function LineRowText tests by itself. A mismatch therefore points to a list that did not
  // follow the store.
  const qor::TQorHistoricalDataLineItem* Stored = Store.HistoricalDataLinesItem(Item, Line);
  return Stored ? qordemo::StoredLineRowText(qor::TQorHistoricalDataLineItem(*Stored)) : QString();
}

// Shows the window and selects item Row, as the user opening it and
// picking an item would.
bool ShowAt(TFStoredhistory& Window, int32_t Row) {
  Window.show();
  if (!QTest::qWaitForWindowExposed(&Window)) return false;
  // The selection is made after the window is exposed, because the first show selects nothing. A
  // caller gets the lists filled on return, while the chart has to be waited for.
  Window.UpdateAllListBoxes(Row);
  return true;
}

QCandlestickSeries* Candles(const TFStoredhistory& Window) {
  // value(0) yields null for a chart without a series instead of failing on the index, and the
  // cast passes the null on.
  return qobject_cast<QCandlestickSeries*>(Window.ChartView->chart()->series().value(0));
}

// The close of candle Index, NaN while there is no such candle.
double CandleClose(const TFStoredhistory& Window, int Index) {
  // value() gives null for an index past the end. The NaN that follows equals no real price, so a
  // polling comparison goes on waiting until the candle is drawn.
  const QCandlestickSet* Set = Candles(Window)->sets().value(Index);
  return Set ? Set->close() : qQNaN();
}

// Where the last candle stands on the time axis: its line's index.
double LastCandleX(const TFStoredhistory& Window) {
  const QList<QCandlestickSet*> Sets = Candles(Window)->sets();
  // Candle timestamps hold line numbers and not times, so -1 cannot be mistaken for a candle.
  return Sets.isEmpty() ? -1 : Sets.last()->timestamp();
}

// The horizontal pixel position of candle Index.
qreal CandlePixel(const TFStoredhistory& Window, int Index) {
  // Unlike CandleClose this uses at(), so the candle has to exist already. Wait for CandleCount()
  // before calling it.
  const QCandlestickSet* Set = Candles(Window)->sets().at(Index);
  return Window.ChartView->chart()
      ->mapToPosition(QPointF(Set->timestamp(), Set->close()), Candles(Window))
      .x();
}

// The axis that labels the candles' times.
QCategoryAxis* TimeAxis(const TFStoredhistory& Window) {
  // An axis counts only if it is a category axis and visible, so a hidden horizontal axis that
  // merely scales the candles is passed over.
  for (QAbstractAxis* Axis : Window.ChartView->chart()->axes(Qt::Horizontal))
    if (auto* Labels = qobject_cast<QCategoryAxis*>(Axis); Labels && Labels->isVisible())
      return Labels;
  return nullptr;
}

// The numbers the chart shows beside its plot, bottom to top.
QStringList PriceLabels(const TFStoredhistory& Window) {
  QList<std::pair<double, QString>> Shown;
  // The labels are read from the scene and not from an axis object, so the test sees what is
  // drawn.
  for (QGraphicsItem* Item : Window.ChartView->scene()->items()) {
    const auto* Label = dynamic_cast<QGraphicsTextItem*>(Item);
    if (!Label || !Label->isVisible()) continue;
    bool Number = false;
    // Text counts as a price only if the whole of it is a number. Time labels such as "10:05" or
    // "2026-01-09" fail the conversion and drop out.
    const double Value = Label->toPlainText().toDouble(&Number);
    if (Number) Shown.append({Value, Label->toPlainText()});
  }
  // Sorted by value, because sorting the texts would put "100.00" ahead of "99.50".
  std::sort(Shown.begin(), Shown.end());
  QStringList Texts;
  for (const auto& Each : Shown) Texts << Each.second;
  return Texts;
}

// A bar of date format 2 (UTC seconds) at a time of the local clock.
qor::TQorHistoricalChartData BarAt(const QDateTime& At, double Close) {
  qor::TQorHistoricalChartData Data = Bar(0, Close, 10);
  Data.Date = std::to_string(At.toSecsSinceEpoch());
  return Data;
}

// 1 for equal colours, 21 for black on white; text wants 4.5, shapes 3.
double Contrast(const QColor& One, const QColor& Other) {
  return qordemo::ContrastRatio(One, Other);
}

// Fixed colours make the result independent of the desktop's theme. Window and Base differ in both
// palettes, which lets a test tell the chart's background from its plot area.
QPalette ChartPalette(bool Dark) {
  QPalette Palette;
  Palette.setColor(QPalette::Window, Dark ? QColor(0x35, 0x35, 0x35) : QColor(0xef, 0xef, 0xef));
  Palette.setColor(QPalette::WindowText, Dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(Qt::black));
  Palette.setColor(QPalette::Base, Dark ? QColor(0x24, 0x24, 0x24) : QColor(Qt::white));
  Palette.setColor(QPalette::Text, Dark ? QColor(0xf0, 0xf0, 0xf0) : QColor(Qt::black));
  return Palette;
}

template <typename Dialog>
Dialog* WaitForVisible(const char* Name = nullptr) {
  Dialog* Found = nullptr;
  // qWaitFor keeps the event loop running between polls, which a dialog opened by a queued call
  // needs in order to appear.
  const bool Shown = QTest::qWaitFor(
      [&] {
        // All widgets of the application are searched, since a dialog need not be a child of the
        // window under test. With several matches the last one found wins, so give a name or close
        // old dialogs first.
        for (QWidget* Each : QApplication::allWidgets())
          if (auto* Candidate = qobject_cast<Dialog*>(Each);
              Candidate && Candidate->isVisible() &&
              (!Name || Candidate->objectName() == QLatin1String(Name)))
            Found = Candidate;
        return Found != nullptr;
      },
      Patience);
  return Shown ? Found : nullptr;
}

// Chooses Path in the open file dialog named Name, as a user would.
bool ChooseFile(const char* Name, const QString& Path) {
  QFileDialog* Dialog = WaitForVisible<QFileDialog>(Name);
  if (!Dialog) return false;
  // This only fills in the name. The dialog accepts the choice when the Return key reaches it
  // below.
  Dialog->selectFile(Path);
  // Enter in the file name field, as the user confirms a typed name.
  QTest::keyClick(Dialog, Qt::Key_Return);
  return true;
}

// Reads the first field of each row, the part before the first ", ". From "1767258000, 10, 11" it
// takes "1767258000", which identifies the line after sorting.
QStringList Dates(const TFStoredhistory& Window) {
  QStringList Result;
  for (int32_t Row = 0; Row < Window.LineRowCount(); ++Row)
    Result << Window.LineRowText(Row).section(QStringLiteral(", "), 0, 0);
  return Result;
}

// Picks the requests that the simulator recorded under number 25 and keeps the third field of
// each, where the tests expect the data id. The order is that of the record.
QStringList RecordedCancels(const std::string& File) {
  QStringList Result;
  for (const QStringList& Fields :
       qordemo::test::RecordedRequests(QString::fromStdString(File), 25))
    Result << Fields.value(2);
  return Result;
}

// A component connected to qorsim whose callbacks run on the event loop.
struct TConnected {
  qor::TQorSocket Socket;
  bool Ready = false;
  // Returns while the connection is still being made, so a test has to wait for Ready. The state
  // callback holds this pointer, which means the object must stay where it was built.
  explicit TConnected(int Port) {
    // Work is queued to the application's thread and runs only while events are processed, in
    // these tests during the QTRY waits. The callbacks can therefore touch widgets and test
    // variables without a lock.
    Socket.SetMainThreadInvoker([](std::function<void()> Work) {
      QMetaObject::invokeMethod(qApp, std::move(Work), Qt::QueuedConnection);
    });
    Socket.OnConnectionState = [this](qor::TQorSocket*, qor::TQorConnection State) {
      // Any other state sets Ready back to false, so a connection that is lost does not go on
      // counting as ready.
      Ready = State == qor::twsReady;
    };
    Socket.SetTWSHostAddress("127.0.0.1");
    Socket.SetTWSPort(Port);
    Socket.SetClientID(17);
    // Comes last: the invoker, the state callback and the address all have to be in place before
    // connecting begins.
    Socket.SetConnected(true);
  }
};

}  // namespace

// Each test builds its own socket, store and window, so no items carry over. The socket is
// declared before the window that works on it and so outlives it; where qorsim is used, it is
// declared before both.
class TTestStoredHistory : public QObject {
  Q_OBJECT

 private:
  // Shared by all tests, which keep apart by using different file names. The folder is removed
  // together with the test object.
  QTemporaryDir FDir;

 private slots:
  void initTestCase() {
    QVERIFY(FDir.isValid());
    QLocale::setDefault(QLocale::c());
  }

  // A failed check leaves its test early and may leave a dialog open. WaitForVisible searches the
  // whole application, so a leftover box would be taken for the one the next test waits for.
  void cleanup() {
    for (QWidget* Each : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(Each) || qobject_cast<QFileDialog*>(Each)) Each->close();
  }

  void ItemRowText_data() {
    QTest::addColumn<int>("Index");
    QTest::addColumn<int>("DataId");
    QTest::addColumn<qor::TQorHistoricalDataReqParam>("Params");
    QTest::addColumn<QString>("Expected");
    // Empty texts, a zero multiplier, a zero strike and no right leave neither a value nor a gap.
    // The second CME is the primary exchange.
    QTest::newRow("future, zero multiplier and strike")
        << 0 << 1000
        << Request("", "ESH6", "CME", "", "USD", "CME", 0, qor::stFuture, qor::rtNone, 0,
                   qor::bs5min, qor::cdTrades)
        << "0: DataID=1000, ESH6, CME, USD, CME, FUT, 5 mins, TRADES";
    QTest::newRow("stock, empty fields")
        << 3 << 7
        << Request("IBM", "", "SMART", "", "USD", "NYSE", 0, qor::stStock, qor::rtNone, 0,
                   qor::bs1Hour, qor::cdMidPoint)
        << "3: DataID=7, IBM, SMART, USD, NYSE, STK, 1 hour, MIDPOINT";
    // The primary exchange is the one place left empty here, so 100 follows USD directly.
    QTest::newRow("call option, every field")
        << 1 << 12
        << Request("AAPL", "AAPL 150C", "SMART", "20260116", "USD", "", 100, qor::stOption,
                   qor::rtCall, 150.5, qor::bs1Day, qor::cdBidAsk)
        << "1: DataID=12, AAPL, AAPL 150C, SMART, 20260116, USD, 100, OPT, CALL, 150.5, 1 day, "
           "BID_ASK";
    // One pass of ",," over four commas leaves two: an empty place stays.
    QTest::newRow("three empty fields in a row")
        << 0 << 0
        << Request("X", "", "", "", "USD", "", 0, qor::stCash, qor::rtNone, 0, qor::bs1sec,
                   qor::cdAsk)
        << "0: DataID=0, X, , USD, CASH, 1 secs, ASK";
    // The strike is rounded to one decimal: 512.34 is listed as 512.3.
    QTest::newRow("put, strike one decimal")
        << 2 << 30
        << Request("SPY", "", "CBOE", "20260320", "USD", "", 100, qor::stOption, qor::rtPut, 512.34,
                   qor::bs1min, qor::cdTrades)
        << "2: DataID=30, SPY, CBOE, 20260320, USD, 100, OPT, PUT, 512.3, 1 min, TRADES";
  }
  void ItemRowText() {
    QFETCH(int, Index);
    QFETCH(int, DataId);
    QFETCH(qor::TQorHistoricalDataReqParam, Params);
    QFETCH(QString, Expected);
    QCOMPARE(qordemo::StoredItemRowText(Index, DataId, Params), Expected);
  }

  void LineRowText_data() {
    QTest::addColumn<double>("Close");
    QTest::addColumn<double>("Wap");
    QTest::addColumn<double>("Volume");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("whole and halves")
        << 10.5 << 10.25 << 1200.0 << "1767258000, 10, 11, 9.5, 10.5, 10.25, 1200, 37";
    // 0.1 + 0.2 is 0.30000000000000004 as a double and has to be listed as 0.3. The volume has
    // twelve digits, more than the usual six of the general format, and must not turn into an
    // exponent.
    QTest::newRow("general format drops float noise")
        << 10.0 << 0.1 + 0.2 << 123456789012.0
        << "1767258000, 10, 11, 9.5, 10, 0.3, 123456789012, 37";
  }
  void LineRowText() {
    QFETCH(double, Close);
    QFETCH(double, Wap);
    QFETCH(double, Volume);
    QFETCH(QString, Expected);
    qor::TQorHistoricalDataLineItem Line;
    Line.Date = FirstBar;
    Line.Open = 10;
    Line.High = 11;
    Line.Low = 9.5;
    Line.Close = Close;
    Line.WAP = Wap;
    Line.Volume = Volume;
    Line.TradeCount = 37;
    // Set to a value other than zero to prove that the flag does not appear: the expected texts
    // end with the trade count, 37.
    Line.HasGaps = 1;
    QCOMPARE(qordemo::StoredLineRowText(Line), Expected);
  }

  void StartsEmptyWithTheUsualControls() {
    qor::TQorSocket Socket;
    // The property is true before the window exists, so the unchecked box below is a real
    // difference and not two defaults that happen to agree.
    Socket.SetStoredHistoricalData(true);
    TFStoredhistory Window(Socket);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QCOMPARE(Window.windowTitle(), QStringLiteral("Stored history items and data"));
    QVERIFY(!Window.isModal());
    // The box does not follow the property when the window opens.
    QVERIFY(!Window.CheckBoxStoredHistory->isChecked());
    QCOMPARE(Window.ListBoxHistoryItems->count(), 0);
    QCOMPARE(Window.LineRowCount(), 0);
    // Uniform sizes let the view measure one row for all of them, which keeps a list of 100,000
    // lines quick to lay out.
    QVERIFY(Window.ListBoxLineData->uniformItemSizes());
    QVERIFY(!Window.ActionSaveData->isEnabled());
    QVERIFY(!Window.ActionDeleteData->isEnabled());
    QVERIFY(!Window.ActionStopUpdates->isEnabled());
    QVERIFY(!Window.SortMenu->isEnabled());
    QVERIFY(Window.ActionLoadData->isEnabled());
    // The click goes near the left edge, where the box itself is drawn. The middle of a wide check
    // box may lie beyond its caption, where a click does not toggle it.
    QTest::mouseClick(Window.CheckBoxStoredHistory, Qt::LeftButton, {}, QPoint(6, 6));
    // The box starts unchecked and the property true, so a click that missed would fail here.
    // After the first click both are true, after the second both false.
    QVERIFY(Socket.StoredHistoricalData() == Window.CheckBoxStoredHistory->isChecked());
    QTest::mouseClick(Window.CheckBoxStoredHistory, Qt::LeftButton, {}, QPoint(6, 6));
    QVERIFY(Socket.StoredHistoricalData() == Window.CheckBoxStoredHistory->isChecked());
    QTest::mouseClick(Window.ButtonOK, Qt::LeftButton);
    QVERIFY(!Window.isVisible());
  }

  void NewItemEventListsTheItemWithItsLinesAndCandles() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    TFStoredhistory Window(Socket);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    const int32_t Item = AddItem(Store, 1000, "IBM");
    QCOMPARE(Item, 0);
    AddLines(Store, Item, 0, 60);
    // postEvent takes ownership of the event, hence the new without a delete. The packed value
    // holds offset 0 and count 60, and the last argument is the item's index in the store.
    QCoreApplication::postEvent(
        &Window,
        new TStoredHistoryEvent(TStoredHistoryEvent::NewItem, TStoredHistoryEvent::Pack(0, 60), 0));
    QTRY_COMPARE_WITH_TIMEOUT(Window.ListBoxHistoryItems->count(), 1, Patience);
    QCOMPARE(Window.ListBoxHistoryItems->currentRow(), 0);
    QVERIFY(Window.ListBoxHistoryItems->item(0)->isSelected());
    QCOMPARE(Window.ListBoxHistoryItems->item(0)->text(),
             QStringLiteral("0: DataID=1000, IBM, SMART, USD, STK, 5 mins, TRADES"));
    QCOMPARE(Window.LineRowCount(), 60);
    for (int32_t Line : {0, 31, 59})
      QCOMPARE(Window.LineRowText(Line), StoreLineText(Store, 0, Line));
    // Just the end of the message is compared, so whatever stands before the index does not
    // matter.
    QVERIFY(Window.StatusBar->currentMessage().endsWith(QStringLiteral(" Index:0 added 60 lines")));
    // The lists are filled when the event is handled, but the chart is drawn later. Reading
    // candles without this wait could find the old ones.
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), 60, Patience);
    QCOMPARE(LastCandleX(Window), 59.0);
    QCOMPARE(CandleClose(Window, 59), 100.0 + 59 % 17);
    QVERIFY(Window.ActionSaveData->isEnabled() && Window.SortMenu->isEnabled());
  }

  // How an item-updated event for the selected item changes the line list.
  void ItemUpdatedEvent_data() {
    QTest::addColumn<int>("Added");       // lines the store got since the list was built
    QTest::addColumn<bool>("AmendLast");  // the last listed line was revised
    QTest::addColumn<int>("Beyond");      // the event's offset minus the listed rows
    QTest::addColumn<int>("Count");
    QTest::addColumn<QString>("Status");
    // Pack(59, 1) points at a line that is already listed, so the row is redrawn and the count
    // stays at 60.
    QTest::newRow("last line amended") << 0 << true << -1 << 1 << " Index:0 amended line 59";
    // An offset equal to the number of listed rows means a new line. The status still says
    // "amended", with the number of the first line concerned.
    QTest::newRow("one appended") << 1 << false << 0 << 1 << " Index:0 amended line 60";
    QTest::newRow("amended and appended") << 2 << true << -1 << 3 << " Index:0 amended line 59";
    QTest::newRow("two beyond: full refresh") << 3 << false << 2 << 1 << " Index:0 added 1 lines";
    // A count of 0 sets no end: all four new lines have to be listed from this one event.
    QTest::newRow("count 0: up to the end") << 4 << false << 0 << 0 << " Index:0 amended line 60";
    // The event speaks of one line while the store already has five more. All 65 have to appear,
    // so the store decides and not the count.
    QTest::newRow("item grew past the count") << 5 << false << 0 << 1 << " Index:0 amended line 60";
  }
  void ItemUpdatedEvent() {
    QFETCH(int, Added);
    QFETCH(bool, AmendLast);
    QFETCH(int, Beyond);
    QFETCH(int, Count);
    QFETCH(QString, Status);
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1000, "IBM"), 0, 60);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    QCOMPARE(Window.LineRowCount(), 60);
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), 60, Patience);

    // With true as the last argument the store replaces its last line instead of adding one, and
    // returns the index of that line, 59.
    if (AmendLast) QCOMPARE(Store.StoredAppendHistoricalData(0, Bar(59, 250.5, 99), true), 59);
    AddLines(Store, 0, 60, 60 + Added);
    QCoreApplication::postEvent(
        &Window, new TStoredHistoryEvent(TStoredHistoryEvent::ItemUpdated,
                                         TStoredHistoryEvent::Pack(60 + Beyond, Count), 0));
    QTRY_VERIFY_WITH_TIMEOUT(Window.StatusBar->currentMessage().endsWith(Status), Patience);
    QCOMPARE(Window.LineRowCount(), 60 + Added);
    // Starts two rows ahead of the amended one, so that a neighbour overwritten by mistake shows
    // as well.
    for (int32_t Line = 57; Line < 60 + Added; ++Line)
      QCOMPARE(Window.LineRowText(Line), StoreLineText(Store, 0, Line));
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), 60 + Added, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(CandleClose(Window, 59), AmendLast ? 250.5 : 100.0 + 59 % 17,
                              Patience);
    QCOMPARE(Window.ListBoxHistoryItems->currentRow(), 0);
  }

  void UpdateOfAnotherItemIsIgnored() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1, "IBM"), 0, 10);
    AddLines(Store, AddItem(Store, 2, "MSFT"), 0, 20);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 1));
    QCOMPARE(Window.LineRowCount(), 20);
    AddLines(Store, 0, 10, 15);
    // The event concerns item 0 while item 1 is selected. Taken for the selected item, its offset
    // of 12 would fall inside the 20 listed lines and redraw the wrong rows.
    QCoreApplication::postEvent(&Window,
                                new TStoredHistoryEvent(TStoredHistoryEvent::ItemUpdated,
                                                        TStoredHistoryEvent::Pack(12, 3), 0));
    // A correct window changes nothing, so there is no condition to wait for. The event is
    // delivered here and now, and the checks can follow at once.
    QCoreApplication::sendPostedEvents(&Window);
    QCOMPARE(Window.LineRowCount(), 20);
    QCOMPARE(Window.ListBoxHistoryItems->currentRow(), 1);
    QVERIFY(Window.StatusBar->currentMessage().isEmpty());
  }

  void ClickingAnItemShowsItsLines() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1, "IBM"), 0, 10);
    AddLines(Store, AddItem(Store, 2, "MSFT"), 0, 20);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    QCOMPARE(Window.LineRowCount(), 10);
    // visualItemRect gives viewport coordinates, which is why the click below goes to the viewport
    // and not to the list widget.
    const QRect Row =
        Window.ListBoxHistoryItems->visualItemRect(Window.ListBoxHistoryItems->item(1));
    QTest::mouseClick(Window.ListBoxHistoryItems->viewport(), Qt::LeftButton, {}, Row.center());
    QCOMPARE(Window.LineRowCount(), 20);
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), 20, Patience);
    // F5 rebuilds with the selection kept, and shows lines added meanwhile.
    AddLines(Store, 1, 20, 25);
    // No event announced the five added lines, so 20 rows stay listed until the refresh. The key
    // goes to the line list, so F5 has to work from a child widget too.
    QTest::keyClick(Window.ListBoxLineData, Qt::Key_F5);
    QCOMPARE(Window.ListBoxHistoryItems->currentRow(), 1);
    QCOMPARE(Window.LineRowCount(), 25);
  }

  void DeletingTheOnlyItemEmptiesBothLists() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 5, "IBM"), 0, 30);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    QVERIFY(Window.ActionDeleteData->isEnabled());
    // trigger() runs the whole deletion before it returns, so store and lists are checked without
    // waiting. The chart alone is polled.
    Window.ActionDeleteData->trigger();
    QCOMPARE(Store.HistoricalItemCount(), 0);
    QCOMPARE(Window.ListBoxHistoryItems->count(), 0);
    QVERIFY(Window.ListBoxHistoryItems->selectedItems().isEmpty());
    QCOMPARE(Window.LineRowCount(), 0);
    QVERIFY(!Window.ActionDeleteData->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), 0, Patience);
  }

  void DeletingTheSecondItemSelectsTheFirst() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1, "IBM"), 0, 10);
    AddLines(Store, AddItem(Store, 2, "MSFT"), 0, 20);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 1));
    // The selected index 1 no longer exists afterwards, so the selection has to move to an item
    // that does, and the line list with it.
    Window.ActionDeleteData->trigger();
    QCOMPARE(Window.ListBoxHistoryItems->count(), 1);
    QCOMPARE(Window.ListBoxHistoryItems->currentRow(), 0);
    QVERIFY(Window.ListBoxHistoryItems->item(0)->text().contains(QStringLiteral("IBM")));
    QCOMPARE(Window.LineRowCount(), 10);
  }

  void SortByTradesIsStableForEqualCounts() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    const int32_t Item = AddItem(Store, 1, "IBM");
    const int32_t Trades[] = {3, 1, 3, 1, 2, 1};
    for (int32_t Line = 0; Line < 6; ++Line)
      Store.StoredAppendHistoricalData(Item, Bar(Line, 100, Trades[Line]), false);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    QAction* ByTrades = nullptr;
    // The action is looked up by its caption, so a changed caption stops the test at the check
    // below.
    for (QAction* Each : Window.SortMenu->actions())
      if (Each->text() == QLatin1String("Trades")) ByTrades = Each;
    QVERIFY(ByTrades && ByTrades->isEnabled());
    ByTrades->trigger();
    const auto Date = [](int32_t Line) { return QString::number(FirstBar + 300 * Line); };
    QCOMPARE(Dates(Window), (QStringList{Date(1), Date(3), Date(5), Date(4), Date(0), Date(2)}));
    QVERIFY(Window.LineRowText(0).endsWith(QStringLiteral(", 1")));
  }

  void SaveThenLoadGivesAnEqualItem() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1, "IBM"), 0, 40);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    QStringList Before;
    for (int32_t Row = 0; Row < Window.LineRowCount(); ++Row) Before << Window.LineRowText(Row);
    const QString Path = FDir.filePath(QStringLiteral("ibm.data"));
    // The dialog has to open without blocking, because ChooseFile can only run after trigger() has
    // returned.
    Window.ActionSaveData->trigger();
    QVERIFY(ChooseFile("SaveDataDialog", Path));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path), Patience);
    QCOMPARE(QFile(Path).size(), qint64(216 + 60 * 40));

    // Emptying the window first makes sure that the rows compared below come from the file.
    Window.ButtonReset->click();
    QCOMPARE(Window.ListBoxHistoryItems->count(), 0);
    Window.ActionLoadData->trigger();
    QVERIFY(ChooseFile("LoadDataDialog", Path));
    QTRY_COMPARE_WITH_TIMEOUT(Window.ListBoxHistoryItems->count(), 1, Patience);
    QCOMPARE(Window.ListBoxHistoryItems->currentRow(), 0);
    // A loaded item has no request id until one is set.
    QVERIFY(Window.ListBoxHistoryItems->item(0)->text().startsWith(
        QStringLiteral("0: DataID=0, IBM, SMART, USD, STK, 5 mins, TRADES")));
    QStringList After;
    for (int32_t Row = 0; Row < Window.LineRowCount(); ++Row) After << Window.LineRowText(Row);
    QCOMPARE(After, Before);
  }

  void LoadingGarbageShowsTheReasonAndKeepsTheLists_data() {
    QTest::addColumn<QByteArray>("Bytes");
    QTest::newRow("text") << QByteArray("this is not a history item\n");
    QTest::newRow("empty") << QByteArray();
    // The length is given because the literal holds zero bytes, at the first of which a plain
    // QByteArray would end.
    QTest::newRow("header only, type 1") << QByteArray("\x01\x00\x00\x00", 4);
    // 304 bytes are more than the 216 a saved item takes without lines, but the 88 left over are
    // no whole number of 60-byte lines.
    QTest::newRow("cut record") << QByteArray("\x01\x00\x00\x00", 4) + QByteArray(300, '\xff');
  }
  void LoadingGarbageShowsTheReasonAndKeepsTheLists() {
    QFETCH(QByteArray, Bytes);
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1, "IBM"), 0, 12);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    const QString Path = FDir.filePath(QStringLiteral("garbage.data"));
    QFile File(Path);
    // The rows share one path, so the file is truncated to keep the bytes of an earlier row out of
    // a shorter one.
    QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(Bytes);
    // Closing writes the buffered bytes out before the window opens the file.
    File.close();
    Window.ActionLoadData->trigger();
    QVERIFY(ChooseFile("LoadDataDialog", Path));
    QMessageBox* Box = WaitForVisible<QMessageBox>();
    QVERIFY(Box);
    QCOMPARE(Box->icon(), QMessageBox::Critical);
    QVERIFY2(Box->text().contains(Path), qPrintable(Box->text()));
    QVERIFY(Box->text().contains(QString::fromStdString(Store.LastError())));
    // Every text contains the empty string, so the check above would pass without a reason. This
    // one makes sure that there is one.
    QVERIFY(!Store.LastError().empty());
    // A failed load must not leave a half-read item behind: the store still has the one item, and
    // the list its 12 lines.
    QCOMPARE(Store.HistoricalItemCount(), 1);
    QCOMPARE(Window.ListBoxHistoryItems->count(), 1);
    QCOMPARE(Window.ListBoxHistoryItems->currentRow(), 0);
    QCOMPARE(Window.LineRowCount(), 12);
    Box->close();
  }

  void SavingWhereNoFileCanBeShowsTheReason() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1, "IBM"), 0, 5);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    // The folder is never created, so a file cannot be opened for writing at this path.
    const QString Path = FDir.filePath(QStringLiteral("no_such_folder/ibm.data"));
    Window.ActionSaveData->trigger();
    QFileDialog* Dialog = WaitForVisible<QFileDialog>("SaveDataDialog");
    QVERIFY(Dialog);
    // The dialog refuses a folder that does not exist; the name is handed
    // on as the dialog would hand it on.
    emit Dialog->fileSelected(Path);
    QMessageBox* Box = WaitForVisible<QMessageBox>();
    QVERIFY(Box);
    QVERIFY(Box->text().contains(Path));
    QCOMPARE(Window.ListBoxHistoryItems->count(), 1);
    Box->close();
    // The signal was sent by hand and the dialog never accepted, so it is still open and has to be
    // closed here.
    Dialog->close();
  }

  void ResetCancelsEveryItemsRequest() {
    const std::string Record = FDir.filePath(QStringLiteral("reset_record.txt")).toStdString();
    TSim Sim({"--record", Record});
    QVERIFY(Sim.Port() > 0);
    TConnected Peer(Sim.Port());
    QTRY_VERIFY_WITH_TIMEOUT(Peer.Ready, Patience);
    qor::TQorHistoricalData& Store = Peer.Socket.HistoricalDataStore();
    // The items are put straight into the store and no request goes out for them. The cancels
    // recorded below can therefore come only from the window's reset.
    AddLines(Store, AddItem(Store, 11, "IBM"), 0, 5);
    AddLines(Store, AddItem(Store, 12, "MSFT"), 0, 5);
    AddLines(Store, AddItem(Store, 13, "AAPL"), 0, 5);
    TFStoredhistory Window(Peer.Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    QCOMPARE(Window.ListBoxHistoryItems->count(), 3);
    QTest::mouseClick(Window.ButtonReset, Qt::LeftButton);
    QCOMPARE(Store.HistoricalItemCount(), 0);
    QCOMPARE(Window.ListBoxHistoryItems->count(), 0);
    QCOMPARE(Window.LineRowCount(), 0);
    // The simulator is another process and writes its record in its own time, so the file is read
    // again until three cancels are there. Their order is compared afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(RecordedCancels(Record).size(), qsizetype(3), Patience);
    QCOMPARE(RecordedCancels(Record), (QStringList{"11", "12", "13"}));
  }

  void StopUpdatesCancelsTheSelectedRequestAndKeepsTheItem() {
    const std::string Record = FDir.filePath(QStringLiteral("stop_record.txt")).toStdString();
    TSim Sim({"--record", Record});
    TConnected Peer(Sim.Port());
    QTRY_VERIFY_WITH_TIMEOUT(Peer.Ready, Patience);
    qor::TQorHistoricalData& Store = Peer.Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 21, "IBM"), 0, 5);
    AddLines(Store, AddItem(Store, 22, "MSFT"), 0, 5);
    TFStoredhistory Window(Peer.Socket);
    QVERIFY(ShowAt(Window, 1));
    Window.ActionStopUpdates->trigger();
    // Comparing the whole list shows that item 22 was cancelled and item 21 was not.
    QTRY_COMPARE_WITH_TIMEOUT(RecordedCancels(Record), QStringList{"22"}, Patience);
    QCOMPARE(Window.ListBoxHistoryItems->count(), 2);
    QCOMPARE(Window.LineRowCount(), 5);
  }

  // Three sessions of 5-minute bars, 09:30 to 16:00, over a night and a
  // weekend: the candles stand one bar apart throughout, and the time axis
  // names the day where a session starts and the time elsewhere.
  void ChartDrawsTradingTime() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    const int32_t Item = AddItem(Store, 1, "IBM");
    // From 09:30 to 16:00 is 390 minutes, or 78 bars of five minutes, the last one starting at
    // 15:55.
    constexpr int SessionBars = 78;
    // A Thursday, a Friday and the Monday after, so there is one gap of a night and one of a
    // weekend.
    const QList<QDate> Days{QDate(2026, 1, 8), QDate(2026, 1, 9), QDate(2026, 1, 12)};
    QList<QDateTime> Times;
    for (const QDate& Day : Days)
      for (int Bar = 0; Bar < SessionBars; ++Bar)
        Times << QDateTime(Day, QTime(9, 30)).addSecs(300 * Bar);
    for (qsizetype Line = 0; Line < Times.size(); ++Line)
      Store.StoredAppendHistoricalData(Item, BarAt(Times[Line], 100 + Line % 7), false);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), int(Times.size()), Patience);

    QCategoryAxis* Axis = TimeAxis(Window);
    QVERIFY(Axis);
    // The candles may be there before the axis has its labels, so these are waited for separately.
    QTRY_VERIFY_WITH_TIMEOUT(Axis->count() >= 2, Patience);
    const qreal Step = CandlePixel(Window, 1) - CandlePixel(Window, 0);
    QVERIFY(Step > 0);
    for (int Index = 1; Index < Times.size(); ++Index) {
      QCOMPARE(Candles(Window)->sets().at(Index)->timestamp(), qreal(Index));
      // Bar 77 is Thursday 15:55 and bar 78 Friday 09:30, yet they must stand as close as two bars
      // within a session. The tolerance of a hundredth of a pixel takes up rounding.
      QVERIFY2(std::abs(CandlePixel(Window, Index) - CandlePixel(Window, Index - 1) - Step) < 0.01,
               qPrintable(QString::number(Index)));
    }

    QVERIFY2(Axis->count() <= 8, qPrintable(Axis->categoriesLabels().join(u'|')));
    const QFontMetricsF Metrics(Axis->labelsFont());
    QStringList Dates;
    // Starts far to the left, so that the first label has nothing to collide with.
    qreal RightEdge = -1e9;
    for (const QString& Label : Axis->categoriesLabels()) {
      // Each label ends its category at the index of the bar it stands for, which leads back to
      // the time in Times.
      const auto Bar = static_cast<int>(Axis->endValue(Label));
      const QString Text = Label.trimmed();
      if (Text.contains(u'-')) {
        // A date may stand at bar 0, 78 or 156 and nowhere else, for these are the bars that open
        // a session.
        QCOMPARE(Bar % SessionBars, 0);
        QCOMPARE(Text, Times[Bar].date().toString(Qt::ISODate));
        Dates << Text;
      } else {
        QCOMPARE(Text, Times[Bar].time().toString(QStringLiteral("hh:mm")));
      }
      // Labels are centred on their bar and do not touch.
      const qreal Centre = CandlePixel(Window, Bar);
      const qreal Half = Metrics.horizontalAdvance(Text) / 2;
      QVERIFY2(Centre - Half > RightEdge, qPrintable(Axis->categoriesLabels().join(u'|')));
      RightEdge = Centre + Half;
    }
    // The two later sessions are named by day. The first has no date label, even though it opens
    // the chart.
    QCOMPARE(Dates, (QStringList{"2026-01-09", "2026-01-12"}));
  }

  // Which bars get a time label, for bar sizes from seconds to days, with
  // room enough for every label that is chosen.
  void TimeLabelsStartRoundPeriods_data() {
    QTest::addColumn<QDateTime>("First");
    QTest::addColumn<int>("BarSeconds");
    QTest::addColumn<int>("Bars");
    QTest::addColumn<QStringList>("Labels");
    const auto At = [](int Year, int Month, int Day, int Hour, int Minute) {
      return QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute), QTimeZone::utc());
    };
    // 300 bars of 5 seconds are 25 minutes, from 10:00 to 10:24:55, which hold five full
    // five-minute marks.
    QTest::newRow("5-second bars, every five minutes")
        << At(2026, 1, 5, 10, 0) << 5 << 300
        << QStringList{"10:00", "10:05", "10:10", "10:15", "10:20"};
    // The bars run from 23:00 to 00:59. The quarter hour that falls on midnight shows the new date
    // in place of 00:00.
    QTest::newRow("1-minute bars over midnight, the day named")
        << At(2026, 1, 1, 23, 0) << 60 << 120
        << QStringList{"23:00", "23:15", "23:30", "23:45", "2026-01-02", "00:15", "00:30", "00:45"};
    // 300 weekdays from 2 January 2025 reach into February 2026. The first bar is one day past the
    // start of a quarter and gets no label.
    QTest::newRow("daily bars of weekdays, every quarter")
        << At(2025, 1, 2, 0, 0) << 86400 << 300
        << QStringList{"2025-04-01", "2025-07-01", "2025-10-01", "2026-01-01"};
  }
  void TimeLabelsStartRoundPeriods() {
    QFETCH(QDateTime, First);
    QFETCH(int, BarSeconds);
    QFETCH(int, Bars);
    QFETCH(QStringList, Labels);
    // Daily bars skip weekends, as trading days do.
    std::vector<int64_t> Walls;
    // The loop counts the bars collected and not the days stepped over, so skipped weekends do not
    // shorten the series.
    for (QDateTime At = First; static_cast<int>(Walls.size()) < Bars; At = At.addSecs(BarSeconds))
      if (BarSeconds < 86400 || At.date().dayOfWeek() <= 5) Walls.push_back(At.toSecsSinceEpoch());
    const QFontMetricsF Metrics(QApplication::font());
    // The width of a whole date is passed as the room, so that crowding does not thin out the
    // labels. The last argument, 8, is the number ChartDrawsTradingTime also allows, and the
    // midnight row uses it up exactly.
    const QList<qordemo::TTimeLabel> Found = qordemo::TimeLabels(
        Walls, Metrics.horizontalAdvance(QStringLiteral("0000-00-00")), Metrics, 8);
    QStringList Texts;
    for (const qordemo::TTimeLabel& Label : Found) {
      const QDateTime At =
          QDateTime::fromSecsSinceEpoch(Walls[static_cast<size_t>(Label.Bar)], QTimeZone::utc());
      // The text is checked against the time of the bar the label points to, so a right text on a
      // wrong bar fails as well.
      QVERIFY(Label.Text == At.date().toString(Qt::ISODate) ||
              Label.Text == At.time().toString(QStringLiteral("hh:mm")));
      Texts << Label.Text;
    }
    QCOMPARE(Texts, Labels);
  }

  // The price axis is labelled on round steps (1, 2, 2.5 or 5 times a power
  // of ten), with the decimals the step needs.
  void PriceAxisLabelsAreRound_data() {
    QTest::addColumn<double>("Low");
    QTest::addColumn<double>("High");
    QTest::addColumn<QStringList>("Labels");
    // The prices span 8.75 and are labelled in steps of 2. The first multiple of 2 above 4321.37
    // is 4322, and the last below 4330.12 is 4330.
    QTest::newRow("index level") << 4321.37 << 4330.12
                                 << QStringList{"4322", "4324", "4326", "4328", "4330"};
    QTest::newRow("a quarter step")
        << 99.5 << 100.5 << QStringList{"99.50", "99.75", "100.00", "100.25", "100.50"};
    QTest::newRow("tiny prices") << 0.00012 << 0.00019
                                 << QStringList{"0.00012", "0.00014", "0.00016", "0.00018"};
    // A step of 2.5 needs one decimal, and zero follows suit as "0.0". The next labels would be
    // -5.0 and 7.5, both outside the prices.
    QTest::newRow("through zero") << -3.0 << 6.9 << QStringList{"-2.5", "0.0", "2.5", "5.0"};
    QTest::newRow("millions") << 1000000.0 << 1234567.0
                              << QStringList{"1000000", "1100000", "1200000"};
    // Equal prices give a range of zero, from which no step follows. The axis has to open up
    // around 50 on its own, here with labels 0.2 apart.
    QTest::newRow("flat") << 50.0 << 50.0 << QStringList{"49.6", "49.8", "50.0", "50.2", "50.4"};
  }
  void PriceAxisLabelsAreRound() {
    QFETCH(double, Low);
    QFETCH(double, High);
    QFETCH(QStringList, Labels);
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    const int32_t Item = AddItem(Store, 1, "IBM");
    qor::TQorHistoricalChartData Lowest = Bar(0, Low, 1), Highest = Bar(1, High, 1);
    // Bar() spreads high and low around the close, which would widen the range. Setting all four
    // prices alike makes Low and High the true ends.
    Lowest.Open = Lowest.High = Lowest.Low = Lowest.Close = Low;
    Highest.Open = Highest.High = Highest.Low = Highest.Close = High;
    Store.StoredAppendHistoricalData(Item, Lowest, false);
    Store.StoredAppendHistoricalData(Item, Highest, false);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), 2, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(PriceLabels(Window), Labels, Patience);
  }

  // The chart takes its colours from the palette and follows a change of
  // it, given to the window or to the whole application.
  void ChartFollowsThePalette_data() {
    QTest::addColumn<bool>("Dark");
    QTest::addColumn<bool>("ForApplication");
    QTest::newRow("light, to the window") << false << false;
    QTest::newRow("dark, to the window") << true << false;
    QTest::newRow("light, to the application") << false << true;
    QTest::newRow("dark, to the application") << true << true;
  }
  void ChartFollowsThePalette() {
    QFETCH(bool, Dark);
    QFETCH(bool, ForApplication);
    const QPalette Before = QApplication::palette();
    // The application's palette outlives the test, and a failed check returns early. The guard
    // puts the old palette back on either way out.
    const auto Restore = qScopeGuard([&] { QApplication::setPalette(Before); });
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1, "IBM"), 0, 30);
    TFStoredhistory Window(Socket);
    const auto Apply = [&](const QPalette& Palette) {
      if (ForApplication)
        QApplication::setPalette(Palette);
      else
        Window.setPalette(Palette);
    };
    // Shown in the other palette first, so a chart that does not follow
    // keeps the wrong colours.
    Apply(ChartPalette(!Dark));
    QVERIFY(ShowAt(Window, 0));
    // Waiting for the candles makes sure that the chart was drawn with the other palette before
    // the change comes.
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), 30, Patience);
    const QPalette Palette = ChartPalette(Dark);
    Apply(Palette);
    QChart* Chart = Window.ChartView->chart();
    // This check waits, and those below follow at once. The plot area, axes and candles therefore
    // have to be recoloured together with the background.
    QTRY_COMPARE_WITH_TIMEOUT(Chart->backgroundBrush().color(), Palette.color(QPalette::Window),
                              Patience);
    const QColor Plot = Palette.color(QPalette::Base);
    QCOMPARE(Chart->plotAreaBackgroundBrush().color(), Plot);
    for (QAbstractAxis* Axis : Chart->axes()) {
      if (!Axis->isVisible()) continue;
      QVERIFY(Contrast(Axis->labelsColor(), Palette.color(QPalette::Window)) >= 4.5);
      QVERIFY(Axis->gridLineColor() != Plot);
      // The grid has to differ from the plot but stay below the contrast of 3 asked of the
      // candles, so that it does not compete with them.
      QVERIFY(Contrast(Axis->gridLineColor(), Plot) < 3);  // a grid stays in the background
    }
    QCandlestickSeries* Series = Candles(Window);
    QVERIFY(Contrast(Series->increasingColor(), Plot) >= 3);
    QVERIFY(Contrast(Series->decreasingColor(), Plot) >= 3);
    // Both colours can stand out from the plot and still be the same, which would hide whether a
    // bar rose or fell.
    QVERIFY(Series->increasingColor() != Series->decreasingColor());
    QVERIFY(Contrast(Series->pen().color(), Plot) >= 3);
  }

  // A keep-up-to-date item at speed: a burst of notifications, most of them
  // amending the last bar, some appending one. Everything ends up listed
  // and drawn as stored, with the status of the last notification, and the
  // list and status bar are told once per pass, not once per notification.
  void BurstOfUpdatesEndsAsStored() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1000, "IBM"), 0, 60);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), 60, Patience);
    // The spies are attached after the first listing, so they count the signals of the burst
    // alone.
    QSignalSpy Inserted(Window.ListBoxLineData->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy Changed(Window.ListBoxLineData->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy Status(Window.StatusBar, &QStatusBar::messageChanged);
    constexpr int Updates = 1100;
    int32_t Offset = 0;
    for (int Update = 0; Update < Updates; ++Update) {
      const int32_t Lines = Store.HistoricalItemLineCount(0);
      // True for updates 10, 21, 32 and so on up to 1099: 100 of the 1100 append a line and 1000
      // amend the last one. That takes the item from 60 lines to 160.
      if (Update % 11 == 10) {
        Store.StoredAppendHistoricalData(0, Bar(Lines, 100, 1), false);
        Offset = Lines;
      } else {
        // The return value is the index of the amended line, Lines - 1, and goes into the event as
        // its offset.
        Offset =
            Store.StoredAppendHistoricalData(0, Bar(Lines - 1, 200 + Update % 50, Update), true);
      }
      // Nothing in this loop processes events, so all 1100 wait in the queue until the first
      // polling check below. The window meets them as one burst.
      QCoreApplication::postEvent(&Window,
                                  new TStoredHistoryEvent(TStoredHistoryEvent::ItemUpdated,
                                                          TStoredHistoryEvent::Pack(Offset, 1), 0));
    }
    const int32_t Lines = Store.HistoricalItemLineCount(0);
    QCOMPARE(Lines, 160);
    QTRY_COMPARE_WITH_TIMEOUT(Window.LineRowCount(), Lines, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(CandleClose(Window, Lines - 1),
                              double{Store.HistoricalDataLinesItem(0, Lines - 1)->Close}, Patience);
    for (int32_t Line = 0; Line < Lines; ++Line) {
      QCOMPARE(Window.LineRowText(Line), StoreLineText(Store, 0, Line));
      QCOMPARE(CandleClose(Window, Line), double{Store.HistoricalDataLinesItem(0, Line)->Close});
    }
    QVERIFY(Window.StatusBar->currentMessage().endsWith(" Index:0 amended line " +
                                                        QString::number(Offset)));
    // Line 59 was listed before the burst and amended in it: the list was
    // told to draw it again.
    bool Redrawn = false;
    // The first two arguments of dataChanged are the first and last index of a range. Row 59
    // counts as redrawn if any range includes it, however the changes were grouped.
    for (const QList<QVariant>& Each : Changed)
      Redrawn = Redrawn ||
                (Each.at(0).toModelIndex().row() <= 59 && Each.at(1).toModelIndex().row() >= 59);
    QVERIFY(Redrawn);
    // The limit of 10 leaves room for a few passes and is far below the 1100 notifications, so one
    // signal per event would fail.
    QVERIFY2(Inserted.size() < 10, qPrintable(QString::number(Inserted.size())));
    QVERIFY2(Changed.size() < 10, qPrintable(QString::number(Changed.size())));
    QVERIFY2(Status.size() < 10, qPrintable(QString::number(Status.size())));
  }

  // 100,000 lines list at once and the chart keeps to its window, also as
  // lines are appended past the 16 bits of the event's offset.
  void HundredThousandLinesListAndChartAWindow() {
    qor::TQorSocket Socket;
    qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
    AddLines(Store, AddItem(Store, 1, "IBM"), 0, 100000);
    QCOMPARE(Store.HistoricalItemLineCount(0), 100000);
    TFStoredhistory Window(Socket);
    QVERIFY(ShowAt(Window, 0));  // the first showing selects nothing
    QCOMPARE(Window.LineRowCount(), 100000);
    // All the lines are listed, but no more than ChartWindow candles are drawn, which keeps the
    // chart's cost independent of the item's size.
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(), TFStoredhistory::ChartWindow, Patience);
    QCOMPARE(Window.LineRowText(99999), StoreLineText(Store, 0, 99999));

    AddLines(Store, 0, 100000, 100002);
    QCoreApplication::postEvent(&Window,
                                new TStoredHistoryEvent(TStoredHistoryEvent::ItemUpdated,
                                                        TStoredHistoryEvent::Pack(100000, 2), 0));
    QTRY_COMPARE_WITH_TIMEOUT(Window.LineRowCount(), 100002, Patience);
    // 100000 does not fit into 16 bits: cut to them it would be 34464. The message has to name the
    // full line number, which the window must work out from what it already lists.
    QVERIFY(Window.StatusBar->currentMessage().endsWith(QStringLiteral(" amended line 100000")));
    QTRY_COMPARE_WITH_TIMEOUT(LastCandleX(Window), 100001.0, Patience);
    QCOMPARE(Window.CandleCount(), TFStoredhistory::ChartWindow);
  }

  // The main window's part played here: the component stores bars from
  // qorsim and posts the window's events; the window lists the item and
  // follows its keep-up-to-date updates.
  void FollowsAKeptUpToDateRequestFromQorsim() {
    TSim Sim;
    TConnected Peer(Sim.Port());
    QTRY_VERIFY_WITH_TIMEOUT(Peer.Ready, Patience);
    TFStoredhistory Window(Peer.Socket);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    // Storing is switched on through the box before the request is made, so that its bars go into
    // the store from the first one on.
    QTest::mouseClick(Window.CheckBoxStoredHistory, Qt::LeftButton, {}, QPoint(6, 6));
    QVERIFY(Peer.Socket.StoredHistoricalData());
    int Updates = 0;
    Peer.Socket.OnStoredHistoryItemUpdated = [&](qor::TQorSocket*, int32_t ItemIndex,
                                                 int32_t Offset, int32_t Count) {
      ++Updates;
      // An index beyond the last listed row is a new item. With an empty list the last row is -1,
      // so index 0 is new; once it is listed, 0 is an update.
      const QEvent::Type Kind = ItemIndex > Window.ListBoxHistoryItems->count() - 1
                                    ? TStoredHistoryEvent::NewItem
                                    : TStoredHistoryEvent::ItemUpdated;
      // The event is queued and not handled inside the callback, so several updates can arrive
      // before the window reads the store.
      QCoreApplication::postEvent(
          &Window,
          new TStoredHistoryEvent(Kind, TStoredHistoryEvent::Pack(Offset, Count), ItemIndex));
    };
    Peer.Socket.GetHistoricalData(41, "IBM", "", "SMART", "", "USD", "", "", qor::stStock,
                                  qor::rtNone, 0, "", 1800, 0, qor::bs5sec, qor::cdTrades, false,
                                  false, true, 2, 0, "", {});
    QTRY_COMPARE_WITH_TIMEOUT(Window.ListBoxHistoryItems->count(), 1, Patience);
    QVERIFY(Window.ListBoxHistoryItems->item(0)->text().startsWith(
        QStringLiteral("0: DataID=41, IBM, SMART, USD, STK, 5 secs, TRADES")));
    qor::TQorHistoricalData& Store = Peer.Socket.HistoricalDataStore();
    QTRY_VERIFY_WITH_TIMEOUT(Window.LineRowCount() > 0, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(
        Window.StatusBar->currentMessage().contains(QStringLiteral(" amended line ")), Patience);
    // Two more updates after this point prove that the stream goes on and was not just the tail of
    // the first delivery.
    const int Seen = Updates;
    QTRY_VERIFY_WITH_TIMEOUT(Updates > Seen + 1, Patience);
    // The item may grow while it is being compared. The macro evaluates both sides again on each
    // poll, so they can meet once the window has caught up.
    QTRY_COMPARE_WITH_TIMEOUT(Window.LineRowCount(), Store.HistoricalItemLineCount(0), Patience);
    const int32_t Last = Window.LineRowCount() - 1;
    QTRY_COMPARE_WITH_TIMEOUT(Window.LineRowText(Last), StoreLineText(Store, 0, Last), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(Window.CandleCount(),
                              std::min(Window.LineRowCount(), TFStoredhistory::ChartWindow),
                              Patience);
    Peer.Socket.CancelHistoricalData(41);
    // The callback refers to Window and Updates, which are destroyed before Peer because they were
    // declared after it. Clearing it keeps a late update from reaching them.
    Peer.Socket.OnStoredHistoryItemUpdated = nullptr;
  }
};

// Supplies main() with a QApplication, which the widgets and the queued callbacks of TConnected
// need. The moc output follows because the class is defined in this source file.
QTEST_MAIN(TTestStoredHistory)
#include "test_stored_history.moc"
