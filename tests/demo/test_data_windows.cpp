// The data buttons of the main window clicked offscreen against a qorsim of
// their own: the historical data dialog, bar, tick and real-time bar
// windows, the stored history window, the scanner, the depth window, and
// the lines contract details, symbol search and event metadata print.
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtTest>
#include <optional>

#include "demo/UDepth.h"
#include "demo/UHistoricalData.h"
#include "demo/UScanForm.h"
#include "demo/UStoredHistory.h"
#include "demo/UTextForm.h"
#include "demo/demo_widgets.h"
#include "demo/screenshots.h"
#include "demo_session.h"

using namespace qor;
using namespace qordemo::test;

namespace {

QStringList MemoLines(const TFTextForm* Window) { return Lines(Window->Memo); }

}  // namespace

class TTestDataWindows : public TDemoSessionTest {
  Q_OBJECT

  // The result window of that request id (and kind, when given), or null.
  TFTextForm* Result(int32_t Id, std::optional<TResultKind> Kind = std::nullopt) const {
    TFTextForm* Found = nullptr;
    for (TFTextForm* Each : FWindow->ResultWindows())
      if (Each->Tag() == Id && (!Kind || Each->Kind() == *Kind)) Found = Each;
    return Found;
  }

  // A scan started through the scanner window with a few criteria.
  void StartScan() {
    TFScanForm* Scan = FWindow->FScanForm;
    QTest::mouseClick(FWindow->ButtonScanner, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Scan->isVisible(), Patience);
    Scan->Edits[0]->setText(QStringLiteral("5"));
    Scan->Edits[1]->setText(QStringLiteral("STK"));
    Scan->Edits[2]->setText(QStringLiteral("STK.US.MAJOR"));
    Scan->Edits[3]->setText(QStringLiteral("TOP_PERC_GAIN"));
    QTest::mouseClick(Scan->Button4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Scan->isVisible(), Patience);
  }

  // History or TimeSale through the historical data dialog, closed with OK.
  void AskHistory(QPushButton* Button, int BarOrTickRow, int TickCountRow = 1) {
    QTest::mouseClick(Button, Qt::LeftButton);
    TFHistoricalData* Dialog = FWindow->FHistoricalData;
    QTRY_VERIFY_WITH_TIMEOUT(Dialog->isVisible(), Patience);
    if (Button == FWindow->ButtonTimeSales) {
      QVERIFY(Dialog->RadioButton2->isChecked());
      Dialog->ListBoxBidAsk->setCurrentRow(BarOrTickRow);
      Dialog->ListBoxTickCount->setCurrentRow(TickCountRow);
    } else {
      QVERIFY(Dialog->RadioButton1->isChecked());
      Dialog->ListBoxBarPeriod->setCurrentRow(BarOrTickRow);
    }
    QTest::mouseClick(Dialog->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Dialog->isVisible(), Patience);
  }

 private slots:
  void initTestCase() { StartTests(); }
  void cleanup() { EndTest(); }

  void HistoryTwiceOpensTwoBarWindows() {
    StartSim();
    Connect();
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("SMART"));
    // Two bar sizes: a workstation refuses an identical request within 15 s.
    AskHistory(FWindow->ButtonHistory, bs1Hour);
    AskHistory(FWindow->ButtonHistory, bs30min);
    QTRY_VERIFY_WITH_TIMEOUT(Result(1000) && MemoLines(Result(1000)).size() > 2, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(Result(1001) && MemoLines(Result(1001)).size() > 2, Patience);
    QCOMPARE(FWindow->CDataId, 1002);
    TFTextForm* First = Result(1000);
    QCOMPARE(First->windowTitle(), QStringLiteral("Bar data - DataId: 1000"));
    QVERIFY(First->isVisible());
    const QStringList Bars = MemoLines(First);
    QCOMPARE(Bars.value(0),
             QStringLiteral("Format: Date/Time, Open, High, Low, Close, WAP, Volume, nTrades, "
                            "HasGaps"));
    // Date, five prices, volume, trades, gaps.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\S.*(, [-\\d.]+){6}, \\d+, (true|false)$"))
                 .match(Bars.value(1))
                 .hasMatch(),
             qPrintable(Bars.value(1)));
    // The request: one day of hourly bars, kept up to date, primary exchange
    // = the order's exchange.
    const QStringList Request = Recorded(20).value(0);
    QVERIFY2(Request.contains(QStringLiteral("1 hour")), qPrintable(Request.join('|')));
    QVERIFY(Request.contains(QStringLiteral("1 D")));
  }

  void StoredHistoryListsTheItemAndFollowsIt() {
    StartSim();
    Connect();
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("SMART"));
    QTest::mouseClick(FWindow->ButtonStoredHistory, Qt::LeftButton);
    TFStoredhistory* Stored = FWindow->FStoredhistory;
    QTRY_VERIFY_WITH_TIMEOUT(Stored->isVisible(), Patience);
    Stored->CheckBoxStoredHistory->click();
    QVERIFY(FWindow->Socket().StoredHistoricalData());
    AskHistory(FWindow->ButtonHistory, bs1Hour);
    QTRY_COMPARE_WITH_TIMEOUT(Stored->ListBoxHistoryItems->count(), 1, Patience);
    QCOMPARE(Stored->ListBoxHistoryItems->item(0)->text(),
             QStringLiteral("0: DataID=1000, IBM, SMART, USD, SMART, STK, 1 hour, TRADES"));
    QTRY_VERIFY_WITH_TIMEOUT(Stored->LineRowCount() > 0, Patience);
    QVERIFY(Stored->StatusBar->currentMessage().contains(QStringLiteral(" Index:0 added ")));
    // Bars go to the store, not to a bar window.
    QVERIFY(Result(1000) == nullptr);
    // Keeping up to date: an amended or appended line, never a duplicate.
    QTRY_VERIFY_WITH_TIMEOUT(
        Stored->StatusBar->currentMessage().contains(QStringLiteral(" amended line ")), Patience);
    const int32_t Lines = FWindow->Socket().HistoricalDataStore().HistoricalItemLineCount(0);
    QTRY_COMPARE_WITH_TIMEOUT(Stored->LineRowCount(),
                              FWindow->Socket().HistoricalDataStore().HistoricalItemLineCount(0),
                              Patience);
    QVERIFY(Lines > 0);
    QTRY_COMPARE_WITH_TIMEOUT(Stored->CandleCount(), Stored->LineRowCount(), Patience);
  }

  void TimeSaleHeadersByTickKind_data() {
    QTest::addColumn<int>("Row");
    QTest::addColumn<QString>("Header");
    QTest::newRow("Last")
        << 1 << "Format: Date/Time, Price, Size, PastLimit, Unreported, Exchange, Notes";
    QTest::newRow("AllLast")
        << 2 << "Format: Date/Time, Price, Size, PastLimit, Unreported, Exchange, Notes";
    QTest::newRow("BidAsk")
        << 3 << "Format: Date/Time, BidPrice, BidSize, AskSize, AskPrice, BidPastLow, AskPastHigh";
    QTest::newRow("MidPoint") << 4 << "Format: Date/Time, Midpoint";
  }
  void TimeSaleHeadersByTickKind() {
    QFETCH(int, Row);
    QFETCH(QString, Header);
    StartSim();
    Connect();
    Instrument(stStock, QStringLiteral("AAPL"), QStringLiteral("SMART"));
    AskHistory(FWindow->ButtonTimeSales, Row, 0);  // 0 ticks of history: the live stream
    QCOMPARE(FWindow->HTDataId, 2001);
    QTRY_VERIFY_WITH_TIMEOUT(Result(2001) && MemoLines(Result(2001)).size() >= 2, Patience);
    QCOMPARE(Result(2001)->windowTitle(), QStringLiteral("Tick data - DataId: 2001"));
    QCOMPARE(MemoLines(Result(2001)).value(0), Header);
    // Cx TS stops the stream.
    QTest::mouseClick(FWindow->ButtonCxTS, Qt::LeftButton);
    Sync();
    QCOMPARE(Recorded(98).value(0).value(1), QStringLiteral("2001"));
  }

  void RealTimeRepeatsItsHeaderEvery15Bars() {
    StartSim({"--speed", "20"});
    Connect();
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("SMART"));
    QTest::mouseClick(FWindow->ButtonRealTimebars, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Result(1000) && MemoLines(Result(1000)).size() >= 18, Patience);
    const QStringList Bars = MemoLines(Result(1000));
    const QString Header =
        QStringLiteral("Format: Time, Open, High, Low, Close, WAP, Volume, nTrades");
    QCOMPARE(Result(1000)->windowTitle(), QStringLiteral("DataId: 1000"));
    QCOMPARE(Bars.value(0), Header);
    for (int Row = 1; Row <= 15; ++Row) QVERIFY2(Bars.value(Row) != Header, qPrintable(Bars[Row]));
    QCOMPARE(Bars.value(16), Header);
  }

  void ScannerStartsAndCancelsScans() {
    StartSim();
    Connect();
    TFScanForm* Scan = FWindow->FScanForm;
    for (const int32_t Expected : {2001, 2002}) {
      StartScan();
      QTRY_VERIFY_WITH_TIMEOUT(Result(Expected) && MemoLines(Result(Expected)).size() >= 2,
                               Patience);
      QCOMPARE(Result(Expected)->windowTitle(), QStringLiteral("ScanId: %1").arg(Expected));
      QVERIFY(MemoLines(Result(Expected)).value(0).startsWith(QStringLiteral("Format: Rank, ")));
    }
    QTest::mouseClick(FWindow->ButtonScanner, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Scan->isVisible(), Patience);
    QTest::mouseClick(Scan->Button3, Qt::LeftButton);
    QInputDialog* Prompt = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Prompt = FindDialog<QInputDialog>()) != nullptr, Patience);
    QCOMPARE(Prompt->textValue(), QStringLiteral("2002"));
    Prompt->accept();
    QTRY_VERIFY_WITH_TIMEOUT(!Scan->isVisible(), Patience);
    Sync();
    QCOMPARE(Recorded(22).size(), 2);
    QCOMPARE(Recorded(23).value(0).value(2), QStringLiteral("2002"));
  }

  // Scan ids and tick-by-tick ids both count from 2001: each kind keeps its
  // own window and caption.
  void ScanAndTickStreamsOfOneIdKeepTheirOwnWindows() {
    StartSim();
    Connect();
    Instrument(stStock, QStringLiteral("AAPL"), QStringLiteral("SMART"));
    AskHistory(FWindow->ButtonTimeSales, 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Result(2001, TResultKind::Ticks), Patience);
    StartScan();
    QTRY_VERIFY_WITH_TIMEOUT(Result(2001, TResultKind::Scan), Patience);
    TFTextForm* Ticks = Result(2001, TResultKind::Ticks);
    TFTextForm* Scan = Result(2001, TResultKind::Scan);
    QVERIFY(Ticks != Scan);
    QCOMPARE(Ticks->windowTitle(), QStringLiteral("Tick data - DataId: 2001"));
    QCOMPARE(Scan->windowTitle(), QStringLiteral("ScanId: 2001"));
    QTRY_VERIFY_WITH_TIMEOUT(MemoLines(Ticks).size() >= 3, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(MemoLines(Scan).size() >= 2, Patience);
    QVERIFY(MemoLines(Ticks).value(0).startsWith(QStringLiteral("Format: Date/Time, Price")));
    QVERIFY(MemoLines(Scan).value(0).startsWith(QStringLiteral("Format: Rank, ")));
    QVERIFY(MemoLines(Ticks).filter(QStringLiteral("Format: Rank")).isEmpty());
  }

  // An instrument the panel cannot give (an option without a strike) sends
  // no tick request and keeps the stream id, so "Cx TS" reaches the stream
  // that runs.
  void TimeSaleWithoutAStrikeSendsNothing() {
    StartSim();
    Connect();
    FWindow->ComboSecType->setCurrentIndex(stOption);
    FWindow->EditSym->setText(QStringLiteral("AAPL"));
    FWindow->EditA->clear();
    AskHistory(FWindow->ButtonTimeSales, 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(FindBox(QStringLiteral("is not a number")), Patience);
    CloseBoxes();
    Sync();
    QVERIFY(Recorded(97).isEmpty());
    QVERIFY(Recorded(98).isEmpty());
    QCOMPARE(FWindow->HTDataId, 2000);
  }

  // A result window appears beside the order being typed: at its first
  // column, and the keyboard stays in the order panel.
  void AResultWindowOpensAtItsFirstColumnWithoutTheFocus() {
    StartSim();
    Connect();
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("SMART"));
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    AskHistory(FWindow->ButtonHistory, 7);
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    FWindow->EditV->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(Result(1000) && Result(1000)->isVisible(), Patience);
    TFTextForm* Bars = Result(1000);
    QTRY_VERIFY_WITH_TIMEOUT(MemoLines(Bars).size() > 2, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(Bars->Memo->horizontalScrollBar()->maximum() > 0, Patience);
    QCOMPARE(Bars->Memo->horizontalScrollBar()->value(), 0);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FWindow->EditV));
    QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(FWindow.get()));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    QCOMPARE(FWindow->EditV->text(), QStringLiteral("57"));
  }

  // Closing the window of a stream ends the stream; what was still on its
  // way is kept but does not open the window again.
  void ClosingAStreamWindowCancelsIt_data() {
    QTest::addColumn<QString>("Button");
    QTest::addColumn<int>("Id");
    QTest::addColumn<int>("CancelMessage");
    QTest::addColumn<int>("IdField");
    QTest::newRow("bars kept up to date") << "History" << 1000 << 25 << 2;
    QTest::newRow("tick by tick") << "TimeSale" << 2001 << 98 << 1;
    QTest::newRow("real-time bars") << "RealTime" << 1000 << 51 << 2;
  }
  void ClosingAStreamWindowCancelsIt() {
    QFETCH(QString, Button);
    QFETCH(int, Id);
    QFETCH(int, CancelMessage);
    QFETCH(int, IdField);
    StartSim({"--speed", "20"});
    Connect();
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("SMART"));
    if (Button == QLatin1String("History"))
      AskHistory(FWindow->ButtonHistory, 7);
    else if (Button == QLatin1String("TimeSale"))
      AskHistory(FWindow->ButtonTimeSales, 1, 0);
    else
      QTest::mouseClick(FWindow->ButtonRealTimebars, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Result(Id) && Result(Id)->isVisible(), Patience);
    TFTextForm* Window = Result(Id);
    QVERIFY(Window->CloseHint->isVisible());
    QVERIFY(Window->CloseHint->text().contains(QStringLiteral("cancels")));
    QVERIFY(Window->close());
    Sync();
    QCOMPARE(Recorded(CancelMessage).size(), 1);
    QCOMPARE(Recorded(CancelMessage).value(0).value(IdField), QString::number(Id));
    QVERIFY(!Lines(FWindow->MemoError)
                 .filter(QStringLiteral("request %1 cancelled").arg(Id))
                 .isEmpty());
    // Data still on its way when the window closed.
    const int Before = MemoLines(Window).size();
    TQorSocket& S = FWindow->Socket();
    if (Button == QLatin1String("History")) {
      S.OnHistoricalData(&S, Id, 0, 1, TQorHistoricalChartData());
    } else if (Button == QLatin1String("TimeSale")) {
      TQorTickData Tick;
      Tick.TickType = tdLast;
      S.OnTickByTickData(&S, Id, Tick);
    } else {
      S.OnRealTimeData(&S, Id, TQorRealTimeData());
    }
    QTRY_VERIFY_WITH_TIMEOUT(MemoLines(Window).size() > Before, Patience);
    QVERIFY(!Window->isVisible());
  }

  void ContractSearchAndEventMetadataLines() {
    StartSim();
    Connect();
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("NYSE"));
    QTest::mouseClick(FWindow->ButtonContractInfo, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(
        !Lines(FWindow->MemoAcct).filter(QStringLiteral(" 268839 ")).isEmpty(),
        qPrintable(FWindow->MemoAcct->toPlainText() + FWindow->MemoError->toPlainText()), Patience);
    QTest::mouseClick(FWindow->ButtonSearch, Qt::LeftButton);
    QInputDialog* Prompt = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Prompt = FindDialog<QInputDialog>()) != nullptr, Patience);
    QCOMPARE(Prompt->windowTitle(), QStringLiteral("Instrument search"));
    QCOMPARE(Prompt->labelText(), QStringLiteral("Enter a symbol to search for"));
    QCOMPARE(Prompt->textValue(), QStringLiteral("AAPL"));
    Prompt->accept();
    QTRY_VERIFY_WITH_TIMEOUT(
        !Lines(FWindow->MemoAcct)
             .filter(QRegularExpression(QStringLiteral("^1501: \\d+ \\d+ AAPL STK ")))
             .isEmpty(),
        Patience);
    QTest::mouseClick(FWindow->ButtonWSHorizon, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        !Lines(FWindow->MemoAcct).filter(QRegularExpression(QStringLiteral("^1502 "))).isEmpty(),
        Patience);
    QCOMPARE(FWindow->TDataId, 1503);
  }

  void DepthWindowShowsTheBookAndEmptiesOn317() {
    StartSim();
    Connect();
    Instrument(stStock, QStringLiteral("AAPL"), QStringLiteral("SMART"));
    QTest::mouseClick(FWindow->ButtonLevel2Depth, Qt::LeftButton);
    TFDepth* Depth = FWindow->FDepth;
    QTRY_VERIFY_WITH_TIMEOUT(Depth->isVisible(), Patience);
    QCOMPARE(Depth->EditSymbol->text(), QStringLiteral("AAPL"));
    QTest::mouseClick(Depth->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Depth->Ladder().Cell(0, 1).isEmpty(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!Depth->Ladder().Cell(0, 4).isEmpty(), Patience);
    const double Bid = Depth->Ladder().Cell(0, 1).toDouble();
    const double Ask = Depth->Ladder().Cell(0, 4).toDouble();
    QVERIFY2(Bid < Ask, qPrintable(QStringLiteral("%1 %2").arg(Bid).arg(Ask)));
    // The main window's 317 rule.
    QTest::mouseClick(Depth->Button2, Qt::LeftButton);
    QCOMPARE(Depth->Ladder().Cell(0, 1), QString());
    Depth->AmendGrid(0, 0, 1, 3, 5000.25, QString());
    emit FWindow->DepthReset();
    QCOMPARE(Depth->Ladder().Cell(0, 1), QString());
  }

  // Every window filled with data and rendered in a light and a dark
  // palette: a window that keeps fixed light colours (white charts, pastel
  // cells) in the dark palette, or dark ones in the light palette, shows in
  // its mean lightness. QORDEMO_SCREENSHOTS=DIR keeps the pictures.
  void ScreenshotsInALightAndADarkPalette_data() {
    QTest::addColumn<bool>("Dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void ScreenshotsInALightAndADarkPalette() {
    QFETCH(bool, Dark);
    const QPalette Palette = QApplication::palette();
    const QString Style = QApplication::style()->name();
    qordemo::UsePalette(Dark);
    StartSim({"--speed", "20"});
    Connect();
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("SMART"));
    QTest::mouseClick(FWindow->ButtonTickData, Qt::LeftButton);
    QTest::mouseClick(FWindow->ButtonLevel2Depth, Qt::LeftButton);
    TFDepth* Depth = FWindow->FDepth;
    QTRY_VERIFY_WITH_TIMEOUT(Depth->isVisible(), Patience);
    QTest::mouseClick(Depth->Button1, Qt::LeftButton);
    QTest::mouseClick(FWindow->ButtonStoredHistory, Qt::LeftButton);
    TFStoredhistory* Stored = FWindow->FStoredhistory;
    QTRY_VERIFY_WITH_TIMEOUT(Stored->isVisible(), Patience);
    Stored->CheckBoxStoredHistory->click();
    AskHistory(FWindow->ButtonHistory, bs5min);
    AskHistory(FWindow->ButtonTimeSales, 1, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!Depth->Ladder().Cell(3, 1).isEmpty(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(Stored->CandleCount() > 10, Patience);
    // The candles' times label the chart's bottom.
    const auto TimeLabels = [Stored] {
      for (QAbstractAxis* Axis : Stored->ChartView->chart()->axes(Qt::Horizontal))
        if (auto* Labels = qobject_cast<QCategoryAxis*>(Axis); Labels && Labels->isVisible())
          return Labels->count();
      return 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(TimeLabels() >= 2, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(Result(2001) && MemoLines(Result(2001)).size() > 5, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->labelbid->text() != QLatin1String("BidP"), Patience);

    const QByteArray Keep = qgetenv("QORDEMO_SCREENSHOTS");
    const QString Directory = (Keep.isEmpty() ? FDir.path() : QString::fromLocal8Bit(Keep)) +
                              (Dark ? QStringLiteral("/dark") : QStringLiteral("/light"));
    QString Failure;
    const int Written = qordemo::SaveScreenshots(*FWindow, Directory, &Failure);
    qordemo::UsePalette(false);
    QApplication::setStyle(Style);
    QApplication::setPalette(Palette);
    QVERIFY2(Failure.isEmpty(), qPrintable(Failure));
    QVERIFY(Written >= 8);
    for (const QFileInfo& File : QDir(Directory).entryInfoList({QStringLiteral("*.png")})) {
      const QImage Image = QImage(File.filePath()).convertToFormat(QImage::Format_RGB32);
      double Sum = 0;
      for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X) Sum += QColor(Image.pixel(X, Y)).lightnessF();
      const double Mean = Sum / (double(Image.width()) * Image.height());
      QVERIFY2(Dark ? Mean < 0.4 : Mean > 0.6,
               qPrintable(QStringLiteral("%1: mean lightness %2").arg(File.fileName()).arg(Mean)));
    }
  }
};

QTEST_MAIN(TTestDataWindows)
#include "test_data_windows.moc"
