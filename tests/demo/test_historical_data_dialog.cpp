// The historical data window driven through its widgets: its lists, the two
// choices that enable them, and the four results OK and Cancel leave.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "demo/UHistoricalData.h"

namespace {

// Copies the row texts in order, so a single comparison checks the count, the texts and their
// order; a list box without rows gives an empty list.
QStringList Rows(const QListWidget* List) {
  QStringList Result;
  for (int Row = 0; Row < List->count(); ++Row) Result << List->item(Row)->text();
  return Result;
}

}  // namespace

// Each test builds a dialog of its own on the stack, so no selection or result carries over to the
// next one.
class TTestHistoricalDataDialog : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale::c()); }

  void StartsWithTheBarChoiceAndTheUsualRows() {
    TFHistoricalData Dialog;
    QCOMPARE(Dialog.windowTitle(), QStringLiteral("Historical data"));
    QVERIFY(Dialog.isModal());
    QVERIFY(Dialog.Label1->font().bold());
    QCOMPARE(Dialog.Label1->text(), QStringLiteral("Label1"));
    QVERIFY(Dialog.RadioButton1->isChecked());
    QVERIFY(!Dialog.RadioButton2->isChecked());
    // The tests below pass enum values such as qor::cdBidAsk as row numbers and expect the same
    // value back as the result, so the rows must stay in the order of the enum.
    QCOMPARE(Dialog.ListBoxBars->count(), 16);
    QCOMPARE(Dialog.ListBoxBars->item(0)->text(), QStringLiteral("TRADES"));
    QCOMPARE(Dialog.ListBoxBars->item(15)->text(), QStringLiteral("UNKNOWN"));
    QCOMPARE(Dialog.ListBoxBars->currentRow(), 0);
    QCOMPARE(Dialog.ListBoxBarPeriod->count(), 17);
    QCOMPARE(Dialog.ListBoxBarPeriod->item(0)->text(), QStringLiteral("1 secs"));
    QCOMPARE(Dialog.ListBoxBarPeriod->item(16)->text(), QStringLiteral("unknown"));
    QCOMPARE(Dialog.ListBoxBarPeriod->currentItem()->text(), QStringLiteral("5 mins"));
    QCOMPARE(Rows(Dialog.ListBoxBidAsk),
             (QStringList{"", "Last", "AllLast", "BidAsk", "MidPoint"}));
    QCOMPARE(Dialog.ListBoxBidAsk->currentRow(), 1);
    QCOMPARE(Rows(Dialog.ListBoxTickCount), (QStringList{"0", "100", "250", "500", "1000"}));
    QCOMPARE(Dialog.ListBoxTickCount->currentRow(), 1);
    QVERIFY(Dialog.ListBoxBars->isEnabled() && Dialog.ListBoxBarPeriod->isEnabled());
    QVERIFY(!Dialog.ListBoxBidAsk->isEnabled() && !Dialog.ListBoxTickCount->isEnabled());
    QCOMPARE(Dialog.Label2->text(),
             QStringLiteral("0 means no history and starts live tick stream."));
    // Fixed size: the window cannot be resized.
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    // A fixed size shows as equal limits. Limits that come from a layout are in place only once it
    // is activated, which showing the window does, so the comparison follows the wait.
    QCOMPARE(Dialog.minimumSize(), Dialog.maximumSize());
  }

  // Choosing either kind by click or by the caller enables its lists only.
  void EachChoiceEnablesItsOwnLists() {
    TFHistoricalData Dialog;
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    // A radio button reacts only over its indicator and text. The widget can be wider than both,
    // so the click goes near its upper left corner and not to its centre.
    QTest::mouseClick(Dialog.RadioButton2, Qt::LeftButton, {}, QPoint(6, 6));
    QVERIFY(Dialog.RadioButton2->isChecked());
    QVERIFY(Dialog.ListBoxBidAsk->isEnabled() && Dialog.ListBoxTickCount->isEnabled());
    QVERIFY(!Dialog.ListBoxBars->isEnabled() && !Dialog.ListBoxBarPeriod->isEnabled());
    Dialog.SelectBarChoice();
    QVERIFY(Dialog.RadioButton1->isChecked());
    QVERIFY(!Dialog.ListBoxBidAsk->isEnabled() && !Dialog.ListBoxTickCount->isEnabled());
    QVERIFY(Dialog.ListBoxBars->isEnabled() && Dialog.ListBoxBarPeriod->isEnabled());
    Dialog.SelectTickChoice();
    QVERIFY(Dialog.RadioButton2->isChecked() && Dialog.ListBoxBidAsk->isEnabled());
  }

  // Count is a row of the tick count list and Expected the number that row reads, so row 2 gives
  // 250. The first case picks 1000 under the bar choice, where that list is disabled.
  void OkStoresEveryResultWhateverTheChoice_data() {
    QTest::addColumn<bool>("Ticks");
    QTest::addColumn<int>("Count");
    QTest::addColumn<int>("Expected");
    QTest::newRow("bars, count 1000") << false << 4 << 1000;
    QTest::newRow("ticks, count 0") << true << 0 << 0;
    QTest::newRow("ticks, count 250") << true << 2 << 250;
  }
  void OkStoresEveryResultWhateverTheChoice() {
    QFETCH(bool, Ticks);
    QFETCH(int, Count);
    QFETCH(int, Expected);
    TFHistoricalData Dialog;
    Dialog.ListBoxBars->setCurrentRow(qor::cdBidAsk);
    Dialog.ListBoxBarPeriod->setCurrentRow(qor::bs1Hour);
    Dialog.ListBoxBidAsk->setCurrentRow(qor::tdMidPoint);
    Dialog.ListBoxTickCount->setCurrentRow(Count);
    if (Ticks) Dialog.SelectTickChoice();
    // The spy must exist before the click, which emits the signal. open() returns at once, where
    // exec() would hold the test until the dialog closed.
    QSignalSpy Accepted(&Dialog, &QDialog::accepted);
    Dialog.open();
    QTest::mouseClick(Dialog.Button1, Qt::LeftButton);
    QCOMPARE(Accepted.size(), 1);
    QCOMPARE(Dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Dialog.TickType, qor::tdMidPoint);
    QCOMPARE(Dialog.TickCount, Expected);
    QCOMPARE(Dialog.BarData, qor::cdBidAsk);
    QCOMPARE(Dialog.BarPeriod, qor::bs1Hour);
  }

  // A tick count row that is not a number (a caller may change the rows)
  // reads as 100.
  void OkReadsAnUnreadableCountAs100() {
    TFHistoricalData Dialog;
    Dialog.ListBoxTickCount->addItem(QStringLiteral("all"));
    // The added text follows the five usual rows, 0 to 4, so its row is 5.
    Dialog.ListBoxTickCount->setCurrentRow(5);
    // 7 is neither the fallback nor one of the rows, so a result left untouched cannot pass for
    // the expected 100.
    Dialog.TickCount = 7;
    Dialog.open();
    QTest::mouseClick(Dialog.Button1, Qt::LeftButton);
    QCOMPARE(Dialog.TickCount, 100);
  }

  void CancelLeavesTheResults() {
    TFHistoricalData Dialog;
    // Results and selections differ on purpose of the check: TickCount holds 250 while the
    // selected row 4 reads 1000, so a Cancel that stored the lists would be noticed.
    Dialog.TickType = qor::tdBidAsk;
    Dialog.TickCount = 250;
    Dialog.BarData = qor::cdMidPoint;
    Dialog.BarPeriod = qor::bs1Day;
    Dialog.ListBoxBars->setCurrentRow(qor::cdAsk);
    Dialog.ListBoxBarPeriod->setCurrentRow(qor::bs1min);
    Dialog.ListBoxTickCount->setCurrentRow(4);
    Dialog.open();
    QTest::mouseClick(Dialog.Button2, Qt::LeftButton);
    QCOMPARE(Dialog.result(), int(QDialog::Rejected));
    QVERIFY(!Dialog.isVisible());
    QCOMPARE(Dialog.TickType, qor::tdBidAsk);
    QCOMPARE(Dialog.TickCount, 250);
    QCOMPARE(Dialog.BarData, qor::cdMidPoint);
    QCOMPARE(Dialog.BarPeriod, qor::bs1Day);
  }
};

QTEST_MAIN(TTestHistoricalDataDialog)
#include "test_historical_data_dialog.moc"
