// The host and port window, the execution filter window and the text window,
// driven through their widgets as a user would.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <climits>

#include "demo/UHostport.h"
#include "demo/UTextForm.h"
#include "demo/UXcution.h"

namespace {

// The message box a refused OK leaves open, or nullptr when none came.
QMessageBox* WaitForMessageBox(QWidget* Owner) {
  // Stays null until the predicate below meets a visible box. If several are visible in one poll,
  // the last one in child order wins.
  QMessageBox* Found = nullptr;
  // Polls while events keep being processed, because the box may only appear after the click that
  // caused it has returned. It gives up after 5000 ms.
  const bool Shown = QTest::qWaitFor(
      [&] {
        // The search covers children at any depth, so the box must be parented somewhere under
        // Owner. A parentless box would not be found and the wait would time out.
        const auto Boxes = Owner->findChildren<QMessageBox*>();
        for (QMessageBox* Box : Boxes)
          if (Box->isVisible()) Found = Box;
        return Found != nullptr;
      },
      5000);
  return Shown ? Found : nullptr;
}

// Finds the caption through the buddy link instead of by position or name, so a label that is not
// tied to its field counts as missing and gives nullptr. The label stays owned by the window.
QLabel* LabelOf(QWidget* Window, QWidget* Field) {
  const auto Labels = Window->findChildren<QLabel*>();
  for (QLabel* Label : Labels)
    if (Label->buddy() == Field) return Label;
  return nullptr;
}

// Replaces the text of an edit the way a user does: select all, then type.
// Each character goes as its own key event so validators see every step.
void TypeInto(QWidget* Edit, const QString& Text, bool ReplaceAll = true) {
  // Ctrl+A selects the old text, so the first typed character replaces it. Callers that want to
  // type at the current cursor position pass false for ReplaceAll.
  if (ReplaceAll) QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
  // With no characters to type, nothing would overwrite the selection, so Delete has to clear it.
  // The "client empty" row depends on this.
  if (ReplaceAll && Text.isEmpty()) QTest::keyClick(Edit, Qt::Key_Delete);
  for (const QChar Character : Text) {
    // The edit inserts the text carried by the event, so no real key code is needed and letters
    // such as ö or ß can be typed as well.
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(Character));
    // sendEvent delivers before it returns and does not take ownership, which is why the event can
    // live on the stack. It goes straight to the edit, whether or not that edit has the focus.
    QApplication::sendEvent(Edit, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(Character));
    QApplication::sendEvent(Edit, &Release);
  }
}

// Keeps row order, so comparing the result with an expected list checks count, order and spelling
// at once.
QStringList Items(const QComboBox* Combo) {
  QStringList Result;
  for (int Row = 0; Row < Combo->count(); ++Row) Result << Combo->itemText(Row);
  return Result;
}

// A window of fixed size cannot be resized and shows every caption whole.
void VerifyFixedAndUnclipped(QWidget* Window) {
  // A failing QVERIFY in this helper marks the test as failed but returns only from the helper, so
  // the calling test runs on. The window must already have been opened, or this wait runs out.
  QVERIFY(QTest::qWaitForWindowExposed(Window));
  QCOMPARE(Window->minimumSize(), Window->maximumSize());
  QCOMPARE(Window->size(), Window->minimumSize());
  // Only direct children have geometry in the window's own coordinates. That of deeper children is
  // relative to their parent and could not be compared with the window's rectangle below.
  const auto Children = Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (const QWidget* Child : Children) {
    // Hidden children may have no meaningful layout, and a child that is itself a window is placed
    // in screen coordinates, so both are passed over.
    if (!Child->isVisible() || Child->isWindow()) continue;
    // A widget narrower than its minimum size hint would cut its caption. On failure the message
    // shows the object name followed by the text, which helps with unnamed labels.
    QVERIFY2(Child->width() >= Child->minimumSizeHint().width(),
             qPrintable(Child->objectName() + Child->property("text").toString()));
    QVERIFY2(Window->rect().contains(Child->geometry()), qPrintable(Child->objectName()));
  }
}

}  // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row. Each
// test builds its own window, so no entries carry over. The one shared setting touched, the line
// limit of the text window, is put back by the test that changes it.
class Ttest_dialogs : public QObject {
  Q_OBJECT

 private slots:
  void HostPortWindow();
  void HostPortCaptions_data();
  void HostPortCaptions();
  void HostPortLists_data();
  void HostPortLists();
  void HostPortCloses_data();
  void HostPortCloses();
  void HostPortKeepsEntries();

  void ExecutionWindow();
  void ExecutionFields_data();
  void ExecutionFields();
  void ExecutionLists();
  void ExecutionDefaults_data();
  void ExecutionDefaults();
  void ExecutionChoices_data();
  void ExecutionChoices();
  void ExecutionRefuses_data();
  void ExecutionRefuses();
  void ExecutionUpperCase_data();
  void ExecutionUpperCase();

  void TextFormWindow();
  void TextFormTag_data();
  void TextFormTag();
  void TextFormKeepsTheNewestLinesAndTheReadersPlace();
};

void Ttest_dialogs::HostPortWindow() {
  TFHostPort Dialog;
  QCOMPARE(Dialog.windowTitle(), QStringLiteral("Host and Port"));
  QVERIFY(Dialog.isModal());
  // open() shows the modal window and returns at once. exec() would block here in its own event
  // loop and the checks below would not run until the window closed.
  Dialog.open();
  VerifyFixedAndUnclipped(&Dialog);
  QVERIFY(Dialog.ButtonOK->isDefault());
  // The buttons sit at the bottom right, OK before Cancel.
  const QRect Ok = Dialog.ButtonOK->geometry();
  const QRect Cancel = Dialog.ButtonCancel->geometry();
  QVERIFY(Ok.right() < Cancel.left());
  // The right edge of Cancel must lie in the last quarter of the width: in a window 400 wide,
  // beyond 300.
  QVERIFY(Cancel.right() > Dialog.width() * 3 / 4);
  for (const QWidget* Other : Dialog.findChildren<QLabel*>())
    QVERIFY(Other->geometry().bottom() < Ok.top());
}

void Ttest_dialogs::HostPortCaptions_data() {
  QTest::addColumn<QString>("Name");
  QTest::addColumn<QString>("Caption");
  QTest::newRow("Label3") << "Label3"
                          << "Set host address and port # of TWS or Gateway.";
  QTest::newRow("LabelIPHost") << "LabelIPHost"
                               << "IP or Host (select or enter)";
  QTest::newRow("LabelPort") << "LabelPort"
                             << "Port # (select or enter)";
  QTest::newRow("Label1") << "Label1"
                          << "Default port # for paper trades:  TWS 7497, Gateway 4002.";
  QTest::newRow("Label2") << "Label2"
                          << "Default port # for live trades:  TWS 7496, Gateway 4001.";
  QTest::newRow("ButtonOK") << "ButtonOK"
                            << "OK";
  QTest::newRow("ButtonCancel") << "ButtonCancel"
                                << "Cancel";
}

void Ttest_dialogs::HostPortCaptions() {
  QFETCH(QString, Name);
  QFETCH(QString, Caption);
  TFHostPort Dialog;
  // Labels and buttons have no common base class with a text() method, so the widget is looked up
  // as a plain QWidget and its caption is read through the "text" property.
  const QWidget* Widget = Dialog.findChild<QWidget*>(Name);
  QVERIFY(Widget != nullptr);
  QCOMPARE(Widget->property("text").toString(), Caption);
}

void Ttest_dialogs::HostPortLists_data() {
  QTest::addColumn<QString>("Name");
  QTest::addColumn<QStringList>("List");
  QTest::addColumn<QString>("Initial");
  QTest::newRow("host") << "ComboBoxIPHost"
                        << QStringList{"localhost", "127.0.0.1", "::1", "gateway.example.com",
                                       "fe80::1%eth0"}
                        << "localhost";
  QTest::newRow("port") << "ComboBoxPort" << QStringList{"4001", "4002", "7496", "7497"} << "7497";
}

void Ttest_dialogs::HostPortLists() {
  QFETCH(QString, Name);
  QFETCH(QStringList, List);
  QFETCH(QString, Initial);
  TFHostPort Dialog;
  const auto* Combo = Dialog.findChild<QComboBox*>(Name);
  QVERIFY(Combo != nullptr);
  QVERIFY(Combo->isEditable());
  QCOMPARE(Items(Combo), List);
  QCOMPARE(Combo->currentText(), Initial);
  // Checks that the accessor for the tested combo box agrees with what it shows. Only the port row
  // goes to PortText; the host row goes to HostText.
  QCOMPARE(Name == "ComboBoxPort" ? Dialog.PortText() : Dialog.HostText(), Initial);
}

void Ttest_dialogs::HostPortCloses_data() {
  QTest::addColumn<QString>("Host");
  QTest::addColumn<QString>("Port");
  QTest::addColumn<int>("PortRow");  // chosen from the list instead of typed when >= 0
  QTest::addColumn<QString>("Close");
  QTest::addColumn<int>("Result");
  QTest::addColumn<QString>("HostText");
  QTest::addColumn<QString>("PortText");
  // Blanks around both entries must vanish: " 4002  " is typed and PortText gives "4002".
  QTest::newRow("OK, blanks trimmed")
      << "  tws.local "
      << " 4002  " << -1 << "ButtonOK" << int(QDialog::Accepted) << "tws.local"
      << "4002";
  QTest::newRow("OK, link-local IPv6")
      << "fe80::1%eth0"
      << "7496" << -1 << "ButtonOK" << int(QDialog::Accepted) << "fe80::1%eth0"
      << "7496";
  // Port stays empty here because PortRow is used instead. Row 0 is the first list entry, 4001.
  QTest::newRow("OK, port from list")
      << "10.1.2.3"
      << "" << 0 << "ButtonOK" << int(QDialog::Accepted) << "10.1.2.3"
      << "4001";
  // 4100 is not in the port list, so this row also shows that a freely typed port is accepted.
  QTest::newRow("Return in port") << "::1"
                                  << "4100" << -1 << "Return" << int(QDialog::Accepted) << "::1"
                                  << "4100";
  // Cancel does not restore the earlier entries: HostText and PortText still give what was typed.
  // A caller has to look at the result before using them.
  QTest::newRow("Cancel") << "elsewhere"
                          << "1" << -1 << "ButtonCancel" << int(QDialog::Rejected) << "elsewhere"
                          << "1";
  QTest::newRow("Escape") << "elsewhere"
                          << "1" << -1 << "Escape" << int(QDialog::Rejected) << "elsewhere"
                          << "1";
}

void Ttest_dialogs::HostPortCloses() {
  QFETCH(QString, Host);
  QFETCH(QString, Port);
  QFETCH(int, PortRow);
  QFETCH(QString, Close);
  QFETCH(int, Result);
  QFETCH(QString, HostText);
  QFETCH(QString, PortText);
  TFHostPort Dialog;
  // The spy must be connected before the window closes, since a signal emitted earlier is not
  // recorded.
  QSignalSpy Finished(&Dialog, &QDialog::finished);
  Dialog.open();
  QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
  TypeInto(Dialog.ComboBoxIPHost->lineEdit(), Host);
  if (PortRow >= 0)
    Dialog.ComboBoxPort->setCurrentIndex(PortRow);
  else
    TypeInto(Dialog.ComboBoxPort->lineEdit(), Port);
  // Return and Escape are sent to the edit inside the port combo box, not to the dialog, so the
  // test also covers that the key travels up from there to the dialog.
  if (Close == "Return")
    QTest::keyClick(Dialog.ComboBoxPort->lineEdit(), Qt::Key_Return);
  else if (Close == "Escape")
    QTest::keyClick(Dialog.ComboBoxPort->lineEdit(), Qt::Key_Escape);
  else
    QTest::mouseClick(Dialog.findChild<QPushButton*>(Close), Qt::LeftButton);
  // Exactly one signal is expected, so a close that reported itself twice would fail here too.
  QCOMPARE(Finished.count(), 1);
  QCOMPARE(Finished.at(0).at(0).toInt(), Result);
  QVERIFY(!Dialog.isVisible());
  QCOMPARE(Dialog.HostText(), HostText);
  QCOMPARE(Dialog.PortText(), PortText);
}

void Ttest_dialogs::HostPortKeepsEntries() {
  TFHostPort Dialog;
  Dialog.open();
  TypeInto(Dialog.ComboBoxIPHost->lineEdit(), QStringLiteral("10.0.0.5"));
  TypeInto(Dialog.ComboBoxPort->lineEdit(), QStringLiteral("4100"));
  // By default an editable QComboBox adds typed text to its list on Return. This key press is
  // therefore what gives the item counts at the end of the test their meaning.
  QTest::keyClick(Dialog.ComboBoxPort->lineEdit(), Qt::Key_Return);
  QVERIFY(!Dialog.isVisible());

  // The same object is reopened twice, first closed with Cancel and then with OK. Both passes
  // expect the first entries, so neither way of closing may reset them.
  for (QPushButton* Close : {Dialog.ButtonCancel, Dialog.ButtonOK}) {
    Dialog.open();
    QVERIFY(Dialog.isVisible());
    QCOMPARE(Dialog.ComboBoxIPHost->currentText(), QStringLiteral("10.0.0.5"));
    QCOMPARE(Dialog.ComboBoxPort->currentText(), QStringLiteral("4100"));
    QTest::mouseClick(Close, Qt::LeftButton);
    QVERIFY(!Dialog.isVisible());
  }
  // The pass before the last ended in a rejection, so this shows that result() follows the latest
  // close and keeps nothing from the earlier one.
  QCOMPARE(Dialog.result(), int(QDialog::Accepted));
  QCOMPARE(Dialog.HostText(), QStringLiteral("10.0.0.5"));
  // What was typed does not grow the lists of usual choices.
  QCOMPARE(Dialog.ComboBoxIPHost->count(), 5);
  QCOMPARE(Dialog.ComboBoxPort->count(), 4);
}

void Ttest_dialogs::ExecutionWindow() {
  TFExecution Dialog(7, QDate(2026, 3, 15));
  QCOMPARE(Dialog.windowTitle(), QStringLiteral("Execution Filter"));
  QVERIFY(Dialog.isModal());
  QCOMPARE(Dialog.Label8->text(), QStringLiteral("(7)"));
  QCOMPARE(Dialog.Button1->text(), QStringLiteral("OK"));
  QVERIFY(Dialog.Button1->isDefault());
  Dialog.open();
  VerifyFixedAndUnclipped(&Dialog);
  // The id it was opened with stands beside the edit, not elsewhere.
  QVERIFY(Dialog.Label8->geometry().left() > Dialog.EditClient->geometry().right());
  // The rectangle is a band across the whole window at the height of the edit. The label only has
  // to overlap it, so the two need not have equal heights.
  QVERIFY(Dialog.Label8->geometry().intersects(
      QRect(0, Dialog.EditClient->y(), Dialog.width(), Dialog.EditClient->height())));
  QVERIFY(Dialog.Button1->geometry().top() > Dialog.ComboBoxAction->geometry().bottom());
  QVERIFY(Dialog.Button1->geometry().right() < Dialog.ButtonCancel->geometry().left());
}

void Ttest_dialogs::ExecutionFields_data() {
  QTest::addColumn<QString>("Name");
  QTest::addColumn<QString>("Caption");
  QTest::addColumn<QString>("Initial");
  QTest::newRow("client") << "EditClient"
                          << "Client ID"
                          << "-12";
  QTest::newRow("account") << "EditAcctCode"
                           << "Acct Code"
                           << "";
  // The window gets 15 March 2026 as today and proposes the day before at 06:00.
  QTest::newRow("date-time") << "MaskEditDateTime"
                             << "Date-Time"
                             << "03/14/2026 06:00";
  QTest::newRow("time zone") << "EditTimeZone"
                             << "TimeZone"
                             << "";
  QTest::newRow("symbol") << "EditSymbol"
                          << "Symbol"
                          << "";
  // This combo box spells its catch-all entry "ALL" while the action list uses "All". The
  // comparison is case-sensitive, so the two are not interchangeable.
  QTest::newRow("security type") << "ComboBoxSecType"
                                 << "SecurityType"
                                 << "ALL";
  QTest::newRow("exchange") << "EditExch"
                            << "Exchange"
                            << "";
  QTest::newRow("action") << "ComboBoxAction"
                          << "Action"
                          << "All";
}

void Ttest_dialogs::ExecutionFields() {
  QFETCH(QString, Name);
  QFETCH(QString, Caption);
  QFETCH(QString, Initial);
  TFExecution Dialog(-12, QDate(2026, 3, 15));
  QWidget* Field = Dialog.findChild<QWidget*>(Name);
  QVERIFY(Field != nullptr);
  const QLabel* Label = LabelOf(&Dialog, Field);
  QVERIFY(Label != nullptr);
  QCOMPARE(Label->text(), Caption);
  // A combo box exposes its shown entry as "currentText" and a line edit as "text", so the
  // property name depends on the field's type.
  const char* Property = qobject_cast<QComboBox*>(Field) != nullptr ? "currentText" : "text";
  QCOMPARE(Field->property(Property).toString(), Initial);
  // For an edit with an input mask, displayText includes the blanks and separators the user sees,
  // which text() need not. Here both must match.
  if (auto* Edit = qobject_cast<QLineEdit*>(Field)) QCOMPARE(Edit->displayText(), Initial);
  // The caption stands left of its field on the same line.
  Dialog.open();
  QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
  // Positions are read only after the window is exposed, because before that the layout may not
  // have placed the widgets yet.
  const QRect CaptionPlace = Label->geometry();
  const QRect Place = Field->geometry();
  QVERIFY(CaptionPlace.right() < Place.left());
  // Label and field may differ in height, so their centres can be apart by rounding; 2 pixels are
  // allowed.
  QVERIFY(qAbs(CaptionPlace.center().y() - Place.center().y()) <= 2);
}

void Ttest_dialogs::ExecutionLists() {
  TFExecution Dialog(1, QDate(2026, 3, 15));
  QCOMPARE(Items(Dialog.ComboBoxSecType),
           (QStringList{"STK",         "OPT",  "FUT",  "IND",   "FOP",   "CASH",   "BAG",
                        "BOND",        "IOPT", "CFD",  "FUND",  "CMDTY", "CRYPTO", "CONTFUT",
                        "FUT+CONTFUT", "WAR",  "NEWS", "CUSIP", "FIGI",  "ISIN",   "ALL"}));
  QCOMPARE(Items(Dialog.ComboBoxAction),
           (QStringList{"All", "BUY", "SELL", "SSHORT", "EXERCISE", "LAPSE"}));
  // With no free typing, OK only ever has to translate entries from the fixed lists above.
  QVERIFY(!Dialog.ComboBoxSecType->isEditable());
  QVERIFY(!Dialog.ComboBoxAction->isEditable());
}

void Ttest_dialogs::ExecutionDefaults_data() {
  QTest::addColumn<QDate>("Today");
  QTest::addColumn<int>("ClientId");
  QTest::addColumn<QString>("DateTimeText");
  QTest::addColumn<double>("FromTime");  // days since 1899-12-30
  // The whole part counts days and the fraction is the time of day: 14 March 2026 is day 46095 and
  // 06:00 is 6/24 = 0.25, which gives 46095.25.
  QTest::newRow("mid-month") << QDate(2026, 3, 15) << 7 << "03/14/2026 06:00" << 46095.25;
  // Going back one day from 1 January must change month and year as well. The date is 73 days
  // before the one above: 46095 - 73 = 46022.
  QTest::newRow("new year") << QDate(2026, 1, 1) << 0 << "12/31/2025 06:00" << 46022.25;
  // The day before 1 March is 29 February in 2024 but 28 February in 2025, as the next row shows.
  // The ids 0, -1 and INT_MAX check that no client number is treated as "none" or cut short.
  QTest::newRow("leap day") << QDate(2024, 3, 1) << -1 << "02/29/2024 06:00" << 45351.25;
  QTest::newRow("no leap day") << QDate(2025, 3, 1) << INT_MAX << "02/28/2025 06:00" << 45716.25;
}

void Ttest_dialogs::ExecutionDefaults() {
  QFETCH(QDate, Today);
  QFETCH(int, ClientId);
  QFETCH(QString, DateTimeText);
  QFETCH(double, FromTime);
  TFExecution Dialog(ClientId, Today);
  QCOMPARE(Dialog.MaskEditDateTime->displayText(), DateTimeText);
  QCOMPARE(Dialog.EditClient->text(), QString::number(ClientId));
  QCOMPARE(Dialog.Label8->text(), "(" + QString::number(ClientId) + ")");
  QSignalSpy Accepted(&Dialog, &QDialog::accepted);
  Dialog.open();
  QTest::mouseClick(Dialog.Button1, Qt::LeftButton);
  QCOMPARE(Accepted.count(), 1);
  QVERIFY(!Dialog.isVisible());
  QVERIFY(Dialog.findChildren<QMessageBox*>().isEmpty());
  // A reference into the dialog, read after the click on OK has filled it. It is valid only as
  // long as Dialog lives.
  const qor::TQorExecutionFilter& Filter = Dialog.ExecFilter;
  QCOMPARE(Filter.ClientId, ClientId);
  // QCOMPARE compares doubles with a relative tolerance of about 1e-12. At this size that is a few
  // milliseconds, so a wrong minute is still noticed.
  QCOMPARE(Filter.FromTime, FromTime);
  QCOMPARE(Filter.SecurityType, qor::stAll);
  // The entry "All" is expected as qorIdle, so in a filter this value stands for no restriction on
  // the action.
  QCOMPARE(Filter.Action, qor::qorIdle);
  QVERIFY(Filter.AccountCode.empty());
  QVERIFY(Filter.TimeZone.empty());
  QVERIFY(Filter.Symbol.empty());
  QVERIFY(Filter.Exchange.empty());
}

void Ttest_dialogs::ExecutionChoices_data() {
  QTest::addColumn<QString>("SecType");
  QTest::addColumn<QString>("Action");
  QTest::addColumn<QString>("Account");
  QTest::addColumn<QString>("DateTimeDigits");  // typed into the mask, empty keeps the default
  QTest::addColumn<QString>("Symbol");
  QTest::addColumn<QString>("Exchange");
  // The enum values travel through the table as int, so the enums need not be known to Qt's
  // meta-type system.
  QTest::addColumn<int>("SecurityType");
  QTest::addColumn<int>("ActionValue");
  QTest::addColumn<double>("FromTime");
  QTest::addColumn<QByteArray>("AccountUtf8");
  QTest::newRow("FUT SELL") << "FUT"
                            << "SELL"
                            << "DU123"
                            << ""
                            << "es"
                            << "cme" << int(qor::stFuture) << int(qor::qorSell) << 46095.25
                            << QByteArray("DU123");
  // The digits fill the mask as 07/04/2025 13:45. That is day 45842 plus 13 * 60 + 45 = 825 of the
  // day's 1440 minutes, about 45842.573.
  QTest::newRow("STK BUY, typed time") << "STK"
                                       << "BUY"
                                       << "U1"
                                       << "070420251345"
                                       << "ibm"
                                       << "smart" << int(qor::stStock) << int(qor::qorBuy)
                                       << 45842 + (13 * 60 + 45) / 1440.0 << QByteArray("U1");
  // 23:59 is minute 1439 of 1440, so the fraction stays just below 1 and the value must not slip
  // into day 46023.
  QTest::newRow("FUT+CONTFUT LAPSE") << "FUT+CONTFUT"
                                     << "LAPSE"
                                     << ""
                                     << "123120252359"
                                     << "cl"
                                     << "nymex" << int(qor::stFutConFut) << int(qor::qorLapse)
                                     << 46022 + (23 * 60 + 59) / 1440.0 << QByteArray();
  // The ö must reach the filter as the two UTF-8 bytes c3 b6, so the five typed letters become six
  // bytes.
  QTest::newRow("ISIN SSHORT, account not ASCII")
      << "ISIN"
      << "SSHORT" << QString::fromUtf8("Kontö") << ""
      << "x"
      << "ibis" << int(qor::stIsin) << int(qor::qorShort) << 46095.25 << QByteArray("Kont\xc3\xb6");
  // Account, symbol and exchange are all left empty, and OK must still accept the filter.
  QTest::newRow("OPT EXERCISE") << "OPT"
                                << "EXERCISE"
                                << ""
                                << ""
                                << ""
                                << "" << int(qor::stOption) << int(qor::qorExercise) << 46095.25
                                << QByteArray();
}

void Ttest_dialogs::ExecutionChoices() {
  QFETCH(QString, SecType);
  QFETCH(QString, Action);
  QFETCH(QString, Account);
  QFETCH(QString, DateTimeDigits);
  QFETCH(QString, Symbol);
  QFETCH(QString, Exchange);
  QFETCH(int, SecurityType);
  QFETCH(int, ActionValue);
  QFETCH(double, FromTime);
  QFETCH(QByteArray, AccountUtf8);
  TFExecution Dialog(3, QDate(2026, 3, 15));
  Dialog.open();
  // The exact match keeps "FUT" from landing on "FUT+CONTFUT" or "CONTFUT".
  const int SecRow = Dialog.ComboBoxSecType->findText(SecType, Qt::MatchExactly);
  const int ActionRow = Dialog.ComboBoxAction->findText(Action, Qt::MatchExactly);
  // findText gives -1 for an unknown entry. Passed on to setCurrentIndex, that would clear the
  // selection instead of reporting a mistyped row.
  QVERIFY(SecRow >= 0 && ActionRow >= 0);
  Dialog.ComboBoxSecType->setCurrentIndex(SecRow);
  Dialog.ComboBoxAction->setCurrentIndex(ActionRow);
  TypeInto(Dialog.EditAcctCode, Account);
  if (!DateTimeDigits.isEmpty()) {
    // Typing into a masked edit fills it from the cursor on, so the cursor has to be at the first
    // position before the digits arrive.
    QTest::keyClick(Dialog.MaskEditDateTime, Qt::Key_Home);
    // Only the twelve digits are typed, since the edit skips the mask's separators itself.
    // ReplaceAll is false so that the cursor set by Home is kept.
    TypeInto(Dialog.MaskEditDateTime, DateTimeDigits, false);
  }
  // The mixed case is deliberate input: the zone must come back as typed, while symbol and
  // exchange are expected in upper case.
  TypeInto(Dialog.EditTimeZone, QStringLiteral("US/Eastern"));
  TypeInto(Dialog.EditSymbol, Symbol);
  TypeInto(Dialog.EditExch, Exchange);
  QTest::mouseClick(Dialog.Button1, Qt::LeftButton);
  QCOMPARE(Dialog.result(), int(QDialog::Accepted));
  const qor::TQorExecutionFilter& Filter = Dialog.ExecFilter;
  QCOMPARE(Filter.ClientId, 3);
  QCOMPARE(int(Filter.SecurityType), SecurityType);
  QCOMPARE(int(Filter.Action), ActionValue);
  QCOMPARE(Filter.FromTime, FromTime);
  // Compared as raw bytes, so a wrong encoding cannot be hidden by converting back to QString.
  QCOMPARE(QByteArray::fromStdString(Filter.AccountCode), AccountUtf8);
  QCOMPARE(Filter.TimeZone, std::string("US/Eastern"));
  QCOMPARE(QString::fromStdString(Filter.Symbol), Symbol.toUpper());
  QCOMPARE(QString::fromStdString(Filter.Exchange), Exchange.toUpper());
}

// The two last columns tell how far the filter was filled when OK was refused. A bad client id
// leaves 0 and an empty account; a bad date comes later, when client id 42 and account U1 are
// already stored. A refused filter can thus be half filled.
void Ttest_dialogs::ExecutionRefuses_data() {
  QTest::addColumn<QString>("Client");
  QTest::addColumn<QString>("DateTime");
  QTest::addColumn<QString>("Message");
  QTest::addColumn<QString>("Field");
  QTest::addColumn<int>("ClientIdAfter");
  QTest::addColumn<QString>("AccountAfter");
  const QString BadDate = QStringLiteral("is not a valid date and time.");
  QTest::newRow("client junk") << "12x"
                               << "03/14/2026 06:00"
                               << "Client ID: \"12x\" is not a number."
                               << "EditClient" << 0 << "";
  QTest::newRow("client empty") << ""
                                << "03/14/2026 06:00"
                                << "Client ID: \"\" is not a number."
                                << "EditClient" << 0 << "";
  // One more than INT_MAX, 2147483647, so it no longer fits an int and is reported like text that
  // is no number.
  QTest::newRow("client too big") << "2147483648"
                                  << "03/14/2026 06:00"
                                  << "Client ID: \"2147483648\" is not a number."
                                  << "EditClient" << 0 << "";
  // "%1" is also a QString::arg placeholder, so this row makes sure the typed text appears
  // unchanged in the message.
  QTest::newRow("client with % sign") << "%1"
                                      << "03/14/2026 06:00"
                                      << "Client ID: \"%1\" is not a number."
                                      << "EditClient" << 0 << "";
  QTest::newRow("month and day out of range")
      << "42"
      << "13/45/2026 06:00"
      << "Date-Time: \"13/45/2026 06:00\" " + BadDate << "MaskEditDateTime" << 42 << "U1";
  // The underscore is the mask's blank for a digit not yet entered, and it is quoted in the
  // message just as the user sees it.
  QTest::newRow("date incomplete")
      << "42"
      << "03/1_/2026 06:00"
      << "Date-Time: \"03/1_/2026 06:00\" " + BadDate << "MaskEditDateTime" << 42 << "U1";
  // 2025 has no 29 February. The client id is typed with blanks around it and still counts as 42,
  // so the date is the only thing refused.
  QTest::newRow("no leap day") << " 42 "
                               << "02/29/2025 06:00"
                               << "Date-Time: \"02/29/2025 06:00\" " + BadDate << "MaskEditDateTime"
                               << 42 << "U1";
  // The last valid hour is 23; 24:00 is not taken as midnight of the next day.
  QTest::newRow("hour 24") << "42"
                           << "03/14/2026 24:00"
                           << "Date-Time: \"03/14/2026 24:00\" " + BadDate << "MaskEditDateTime"
                           << 42 << "U1";
}

void Ttest_dialogs::ExecutionRefuses() {
  QFETCH(QString, Client);
  QFETCH(QString, DateTime);
  QFETCH(QString, Message);
  QFETCH(QString, Field);
  QFETCH(int, ClientIdAfter);
  QFETCH(QString, AccountAfter);
  TFExecution Dialog(7, QDate(2026, 3, 15));
  QSignalSpy Finished(&Dialog, &QDialog::finished);
  Dialog.open();
  QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
  TypeInto(Dialog.EditClient, Client);
  TypeInto(Dialog.EditAcctCode, QStringLiteral("U1"));
  Dialog.MaskEditDateTime->setText(DateTime);
  // Makes sure the mask let the bad value through unchanged. Otherwise the refusal below could
  // concern a different text than the one in the row.
  QCOMPARE(Dialog.MaskEditDateTime->displayText(), DateTime);

  QTest::mouseClick(Dialog.Button1, Qt::LeftButton);
  // The QPointer turns null when the box is deleted, which the check after its OK button relies
  // on. A plain pointer would dangle there.
  QPointer<QMessageBox> Box = WaitForMessageBox(&Dialog);
  QVERIFY(Box != nullptr);
  QCOMPARE(Box->text(), Message);
  QCOMPARE(Box->icon(), QMessageBox::Warning);
  QVERIFY(Dialog.isVisible());
  QCOMPARE(Finished.count(), 0);
  // focusWidget() gives the child that holds the focus within this window, even while the message
  // box is the active one. The cursor must wait in the field at fault.
  QCOMPARE(Dialog.focusWidget(), Dialog.findChild<QWidget*>(Field));
  QCOMPARE(Dialog.ExecFilter.ClientId, ClientIdAfter);
  QCOMPARE(QString::fromStdString(Dialog.ExecFilter.AccountCode), AccountAfter);
  QString Failure;
  // Called directly, FillFilter must fail again with the same text, which ties the message in the
  // box to what the method reports.
  QVERIFY(!Dialog.FillFilter(&Failure));
  QCOMPARE(Failure, Message);

  QTest::mouseClick(Box->button(QMessageBox::Ok), Qt::LeftButton);
  // The box may be deleted only on a later turn of the event loop, so the check is repeated. It
  // also shows that refused attempts leave no closed boxes behind under the dialog.
  QTRY_VERIFY(Box == nullptr);
  QVERIFY(Dialog.isVisible());

  // Corrected, the same window closes with OK.
  TypeInto(Dialog.EditClient, QStringLiteral("5"));
  Dialog.MaskEditDateTime->setText(QStringLiteral("03/14/2026 06:00"));
  QTest::mouseClick(Dialog.Button1, Qt::LeftButton);
  // The spy has been counting since before the first OK, so 1 means the refused attempt never
  // emitted the signal.
  QCOMPARE(Finished.count(), 1);
  QCOMPARE(Dialog.result(), int(QDialog::Accepted));
  QCOMPARE(Dialog.ExecFilter.ClientId, 5);
  QCOMPARE(Dialog.ExecFilter.FromTime, 46095.25);
}

void Ttest_dialogs::ExecutionUpperCase_data() {
  QTest::addColumn<QString>("Field");
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<QString>("TypedAtStart");  // after Home
  QTest::addColumn<QString>("Shown");
  QTest::addColumn<int>("Cursor");
  QTest::newRow("symbol") << "EditSymbol"
                          << "aapl"
                          << ""
                          << "AAPL" << 4;
  QTest::newRow("exchange") << "EditExch"
                            << "Smart"
                            << ""
                            << "SMART" << 5;
  // "bm" becomes "BM", then "i" is typed at the front. The cursor must stand at 1, right after the
  // new letter; had the conversion moved it to the end, it would be 3.
  QTest::newRow("inserted in front") << "EditSymbol"
                                     << "bm"
                                     << "i"
                                     << "IBM" << 1;
  // The upper case of ß is SS, so three typed letters become four and the cursor has to move on to
  // 4 with the longer text.
  QTest::newRow("letter that lengthens") << "EditExch" << QString::fromUtf8("maß") << ""
                                         << "MASS" << 4;
  QTest::newRow("digits and blanks") << "EditSymbol"
                                     << "brk b"
                                     << ""
                                     << "BRK B" << 5;
}

void Ttest_dialogs::ExecutionUpperCase() {
  QFETCH(QString, Field);
  QFETCH(QString, Typed);
  QFETCH(QString, TypedAtStart);
  QFETCH(QString, Shown);
  QFETCH(int, Cursor);
  TFExecution Dialog(1, QDate(2026, 3, 15));
  auto* Edit = Dialog.findChild<QLineEdit*>(Field);
  QVERIFY(Edit != nullptr);
  TypeInto(Edit, Typed);
  if (!TypedAtStart.isEmpty()) {
    QTest::keyClick(Edit, Qt::Key_Home);
    TypeInto(Edit, TypedAtStart, false);
  }
  QCOMPARE(Edit->text(), Shown);
  QCOMPARE(Edit->cursorPosition(), Cursor);
}

void Ttest_dialogs::TextFormWindow() {
  // Owner is declared first so that it is destroyed last. In the reverse order its destructor
  // would delete Form, which lives on the stack.
  QWidget Owner;
  TFTextForm Form(&Owner);
  QVERIFY(Form.isWindow());
  QCOMPARE(Form.size(), QSize(503, 256));
  QCOMPARE(Form.Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(Form.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QVERIFY(!Form.Memo->isReadOnly());
  QCOMPARE(Form.Tag(), 0);
  Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form));
  // The size is checked again because showing the window could let a layout change the size set at
  // construction.
  QCOMPARE(Form.size(), QSize(503, 256));
  QCOMPARE(Form.Memo->geometry(), Form.rect());
  QVERIFY(Form.Memo->verticalScrollBar()->isVisible());

  QTest::keyClicks(Form.Memo, QStringLiteral("typed"));
  QCOMPARE(Form.Memo->toPlainText(), QStringLiteral("typed"));
  // A line far wider than the window stays one line and scrolls sideways.
  Form.Memo->appendPlainText(QString(400, QLatin1Char('x')));
  // The scroll range is updated when the memo lays out the new text, so the check is retried until
  // then.
  QTRY_VERIFY(Form.Memo->horizontalScrollBar()->maximum() > 0);
  // The typed word and the long line make two. With wrapping on, the long line would take up
  // several lines and the count would be higher.
  QCOMPARE(Form.Memo->document()->lineCount(), 2);

  Form.resize(800, 500);
  // The memo has to follow the window's new size, and the layout may do this only once events are
  // processed.
  QTRY_COMPARE(Form.Memo->size(), QSize(800, 500));
}

void Ttest_dialogs::TextFormTag_data() {
  QTest::addColumn<int>("Tag");
  QTest::newRow("positive") << 17;
  QTest::newRow("negative") << -3;
  QTest::newRow("largest") << INT_MAX;
  QTest::newRow("smallest") << INT_MIN;
}

void Ttest_dialogs::TextFormTag() {
  QFETCH(int, Tag);
  TFTextForm Form;
  Form.SetTag(Tag);
  QCOMPARE(Form.Tag(), Tag);
}

// Expands to a main() that creates the QApplication and runs the slots. It needs only the class
// declaration, so the slot defined after it runs like the others.
QTEST_MAIN(Ttest_dialogs)
// A stream that runs for hours: the window keeps its newest lines, appends
// them in one go per pass, and never scrolls sideways or down under a
// reader who scrolled up.
void Ttest_dialogs::TextFormKeepsTheNewestLinesAndTheReadersPlace() {
  // The limit is static and shared by all text windows, so the old value is kept to be restored.
  const int Before = TFTextForm::MaxLines();
  TFTextForm::SetMaxLines(50);
  TFTextForm Form(nullptr, TResultKind::Ticks);
  // Restored before the first check, because a failing QVERIFY leaves the function at once and
  // would otherwise pass the limit of 50 on to later tests. Form keeps 50, so it must have taken
  // the limit when it was constructed.
  TFTextForm::SetMaxLines(Before);
  Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form));
  const auto Line = [](int Number) {
    return QStringLiteral("line %1 ").arg(Number, 4, 10, QLatin1Char('0')) +
           QString(300, QLatin1Char('x'));
  };
  for (int Number = 0; Number < 200; ++Number) Form.AppendLine(Line(Number));
  // No events have been processed since the lines were added, so AppendLine must have only
  // collected them.
  QCOMPARE(Form.Memo->document()->isEmpty(), true);  // not before the next pass
  QTRY_COMPARE(Form.Memo->document()->blockCount(), 50);
  const QStringList Kept = Form.Memo->toPlainText().split(QLatin1Char('\n'));
  QCOMPARE(Kept.first(), Line(150));
  QCOMPARE(Kept.last(), Line(199));
  QScrollBar* Across = Form.Memo->horizontalScrollBar();
  QScrollBar* Down = Form.Memo->verticalScrollBar();
  QVERIFY(Across->maximum() > 0);
  // Appending text as if typed at a cursor would scroll to the end of the long line. The view has
  // to stay at the left edge.
  QCOMPARE(Across->value(), 0);
  QTRY_VERIFY(Down->maximum() > 0);
  QCOMPARE(Down->value(), Down->maximum());  // following the newest line
  for (int Number = 200; Number < 205; ++Number) Form.AppendLine(Line(Number));
  // Flush writes the collected lines at once, so the test need not wait for the next pass.
  Form.Flush();
  QCoreApplication::processEvents();  // the memo lays the new lines out
  QCOMPARE(Down->value(), Down->maximum());

  // Leaving the bottom is what stops the view from following. The five lines added next also push
  // out the five oldest ones, and the position must still stay at 0.
  Down->setValue(0);  // the reader scrolls up
  for (int Number = 205; Number < 210; ++Number) Form.AppendLine(Line(Number));
  Form.Flush();
  QCoreApplication::processEvents();
  QCOMPARE(Down->value(), 0);
  // Shows that the new lines did arrive, so the unchanged scroll position is not just the result
  // of nothing having been appended.
  QCOMPARE(Form.Memo->toPlainText().split(QLatin1Char('\n')).last(), Line(209));
}

#include "test_dialogs.moc"
