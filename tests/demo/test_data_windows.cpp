// The data buttons of the main window clicked offscreen against a qorsim of
// their own: the historical data dialog, bar, tick and real-time bar
// windows, the stored history window, the scanner, the depth window, and
// the lines contract details, symbol search and event metadata print.
#include <QCheckBox>
#include <QInputDialog>
#include <QListView>
#include <QListWidget>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include "demo/UDepth.h"
#include "demo/UHistoricalData.h"
#include "demo/UScanForm.h"
#include "demo/UStoredHistory.h"
#include "demo/UTextForm.h"
#include "demo_session.h"

using namespace qor;
using namespace qordemo::test;

namespace {

QStringList MemoLines(const TFTextForm* Window) { return Lines(Window->Memo); }

}  // namespace

class TTestDataWindows : public TDemoSessionTest {
  Q_OBJECT

  // The result window of that request id, or null.
  TFTextForm* Result(int32_t Id) const {
    TFTextForm* Found = nullptr;
    for (TFTextForm* Each : FWindow->ResultWindows())
      if (Each->Tag() == Id) Found = Each;
    return Found;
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
      QTest::mouseClick(FWindow->ButtonScanner, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(Scan->isVisible(), Patience);
      Scan->Edits[0]->setText(QStringLiteral("5"));
      Scan->Edits[1]->setText(QStringLiteral("STK"));
      Scan->Edits[2]->setText(QStringLiteral("STK.US.MAJOR"));
      Scan->Edits[3]->setText(QStringLiteral("TOP_PERC_GAIN"));
      QTest::mouseClick(Scan->Button4, Qt::LeftButton);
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
};

QTEST_MAIN(TTestDataWindows)
#include "test_data_windows.moc"
