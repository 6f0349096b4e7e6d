// The main window clicked offscreen against a qorsim of its own per test:
// what each control sends (read back from the simulator's record of
// requests) and what each answer prints.
#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "demo/UHostport.h"
#include "demo/UQorsocket.h"
#include "demo/UXcution.h"
#include "demo/command_channel.h"
#include "demo/demo_format.h"
#include "demo_session.h"

using namespace qor;
using namespace qordemo::test;

// A test starts its simulator, usually connects, works the widgets and then calls Sync before it
// reads Recorded. The argument of Recorded picks a kind of request, and the result holds one list
// of fields per request, in the order sent. Printed answers come in through the event loop, so
// they are awaited with the QTRY macros; a plain comparison right after a click would be too early
// for them.
class TTestMainWindow : public qordemo::test::TDemoSessionTest {
  Q_OBJECT

 private slots:
  void initTestCase() { StartTests(); }
  // Qt Test runs this after each test and each data row, also when a check has failed and the test
  // returned early, so a session does not leak into the next test.
  void cleanup() { EndTest(); }

  void StartsWithTheDefaultsOfThePanel() {
    StartSim();
    TFQorSocket& W = *FWindow;
    QCOMPARE(W.windowTitle(), QStringLiteral("TWS API v10.34.2 - Do not trade on a live account!"));
    QCOMPARE(W.ListBoxOrderType->count(), 39);
    QCOMPARE(W.ListBoxOrderType->currentItem()->text(), QStringLiteral("Limit"));
    QCOMPARE(W.ComboSecType->count(), 20);
    QCOMPARE(W.ComboSecType->currentText(), QStringLiteral("FUT"));
    // Checks the form and not one fixed contract: ES, one of the month letters H, M, U or Z, and a
    // single digit, as in ESH7.
    QVERIFY(
        QRegularExpression(QStringLiteral("^ES[HMUZ]\\d$")).match(W.EditSym->text()).hasMatch());
    QCOMPARE(W.EditP->text(), QStringLiteral("0.00"));
    QCOMPARE(W.EditV->text(), QStringLiteral("5"));
    QCOMPARE(W.EditCur->text(), QStringLiteral("USD"));
    QCOMPARE(W.EditA->placeholderText(), QStringLiteral("Aux/Strike"));
    QVERIFY(!W.RBBuy->isChecked() && !W.RBSell->isChecked());
    QCOMPARE(Lines(W.MemoError), QStringList{"This memo: Errors and connection"});
    QCOMPARE(W.Socket().ClientID(), 2267);
    QCOMPARE(W.ButtonConnection->statusTip(), QStringLiteral("Connect / disconnect"));
    // No option tick yet: no count, and no caption that reads like one.
    QCOMPARE(W.LabelOptTick->text(), QString(QChar(0x2013)));
  }

  void ConnectAndDisconnectPrintTheStateLines() {
    StartSim();
    TFQorSocket& W = *FWindow;
    // This click does not connect yet. It opens the host and port window, and the OK button there
    // goes on with what the two boxes hold.
    QTest::mouseClick(W.ButtonConnection, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(W.FHostPort->isVisible(), Patience);
    W.FHostPort->ComboBoxIPHost->setCurrentText(QStringLiteral("127.0.0.1"));
    W.FHostPort->ComboBoxPort->setCurrentText(QString::number(FSim->Port()));
    QTest::mouseClick(W.FHostPort->ButtonOK, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Caption(W.ButtonConnection), QStringLiteral("Disconnect"), Patience);
    // The memo has its newest line first, so the steps read backwards: the Connecting line is the
    // oldest at index 2, Ready follows at 1, and the server version, printed last, is at 0.
    const QStringList Connected = Lines(W.MemoError);
    QVERIFY2(Connected.value(0).startsWith(QStringLiteral("TWS API server version: 1")),
             qPrintable(Connected.join('\n')));
    QVERIFY(Connected.value(1).startsWith(QStringLiteral("TWS connection Ready... Server time: ")));
    QCOMPARE(Connected.value(2),
             QStringLiteral("Connecting to TWS, host 127.0.0.1, port %1").arg(FSim->Port()));

    // The same button now disconnects, with no window in between.
    QTest::mouseClick(W.ButtonConnection, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Caption(W.ButtonConnection), QStringLiteral("Connect"), Patience);
    QCOMPARE(Lines(W.MemoError).value(0), QStringLiteral("TWS connection closed"));
    QCOMPARE(W.ConnectionTag, 0);
  }

  void ConnectionRefusedPrintsTheFailure() {
    StartSim();
    // The port must be read before the reset, which leaves FSim null.
    const int Port = FSim->Port();
    FSim.reset();  // nobody listens there any more
    FWindow->ConnectTo(QStringLiteral("127.0.0.1"), Port);
    QTRY_VERIFY_WITH_TIMEOUT(Lines(FWindow->MemoError).contains("TWS connection Failed"), Patience);
    QCOMPARE(Caption(FWindow->ButtonConnection), QStringLiteral("Connect"));
  }

  void DataTwiceCancelsTheFirstAndUpdatesTheLabels() {
    StartSim();
    Connect();
    TFQorSocket& W = *FWindow;
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("SMART"));
    QTest::mouseClick(W.ButtonTickData, Qt::LeftButton);
    // The labels start with their captions, BidP and AskS, so another text means that a tick has
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(W.labelbid->text() != QLatin1String("BidP"), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(W.labelasksize->text() != QLatin1String("AskS"), Patience);
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d$")).match(W.labelbid->text()).hasMatch());
    // The second click takes the next id and cancels the first subscription: requests 500 and 501
    // go out, 500 is cancelled, and MDataId is left at 502, the next one to use.
    QTest::mouseClick(W.ButtonTickData, Qt::LeftButton);
    Sync();
    QCOMPARE(W.MDataId, 502);
    // Kind 1 is a market data request and kind 2 its cancellation; both carry the request id in
    // field 2.
    const QList<QStringList> Requests = Recorded(1);
    QCOMPARE(Requests.size(), 2);
    QCOMPARE(Requests[0][2], QStringLiteral("500"));
    QCOMPARE(Requests[1][2], QStringLiteral("501"));
    const QList<QStringList> Cancels = Recorded(2);
    QCOMPARE(Cancels.size(), 1);
    QCOMPARE(Cancels[0].value(2), QStringLiteral("500"));
    // Delayed data was asked for before each subscription.
    QCOMPARE(Recorded(59).size(), 2);
  }

  void SnapWithBagSendsNothing() {
    StartSim();
    Connect();
    FWindow->ComboSecType->setCurrentIndex(stBag);
    QTest::mouseClick(FWindow->ButtonSnap, Qt::LeftButton);
    // Sync has to come before the record is read: without it an empty record would prove nothing,
    // as a request might still be on its way.
    Sync();
    // A bag is turned away before an id is used, so the stock below still gets 1000 and only then
    // moves the counter to 1001.
    QCOMPARE(FWindow->CDataId, 1000);
    QVERIFY(Recorded(1).isEmpty());

    Instrument(stStock, QStringLiteral("AAPL"), QStringLiteral("SMART"));
    QTest::mouseClick(FWindow->ButtonSnap, Qt::LeftButton);
    Sync();
    QCOMPARE(FWindow->CDataId, 1001);
    QCOMPARE(Recorded(1).value(0).value(2), QStringLiteral("1000"));
  }

  // What the panel's instrument becomes on the wire (market data request:
  // symbol, security type, exchange, primary exchange, local symbol).
  void InstrumentFieldsOnTheWire_data() {
    // Wire lists the expected fields in the order in which the test picks them from the request:
    // 4, 5, 10, 11 and 13.
    QTest::addColumn<int>("Type");
    QTest::addColumn<QString>("Symbol");
    QTest::addColumn<QString>("Exchange");
    QTest::addColumn<QStringList>("Wire");
    // This row and the next differ only in the text typed. ES goes out as the symbol, while ESH6,
    // with its month letter and year digit, goes out as the local symbol and leaves the symbol
    // empty.
    QTest::newRow("future by symbol") << int(stFuture) << "ES"
                                      << "CME" << QStringList{"ES", "FUT", "CME", "", ""};
    QTest::newRow("future by local symbol") << int(stFuture) << "ESH6"
                                            << "CME" << QStringList{"", "FUT", "CME", "", "ESH6"};
    QTest::newRow("NASDAQ goes out as ISLAND")
        << int(stStock) << "MSFT"
        << "NASDAQ" << QStringList{"MSFT", "STK", "ISLAND", "", ""};
    QTest::newRow("SMART with ISLAND as primary")
        << int(stStock) << "MSFT"
        << "SMART" << QStringList{"MSFT", "STK", "SMART", "ISLAND", ""};
    // For cash the exchange typed in the panel is not used: X is replaced by IDEALPRO.
    QTest::newRow("cash on IDEALPRO") << int(stCash) << "EUR"
                                      << "X" << QStringList{"EUR", "CASH", "IDEALPRO", "", ""};
  }
  void InstrumentFieldsOnTheWire() {
    QFETCH(int, Type);
    QFETCH(QString, Symbol);
    QFETCH(QString, Exchange);
    QFETCH(QStringList, Wire);
    StartSim();
    Connect();
    Instrument(static_cast<TQorSecurityType>(Type), Symbol, Exchange);
    QTest::mouseClick(FWindow->ButtonTickData, Qt::LeftButton);
    Sync();
    // value() returns an empty list or string where an index does not exist, so a request that was
    // never sent fails the comparison below and does not read out of range.
    const QStringList Request = Recorded(1).value(0);
    QCOMPARE((QStringList{Request.value(4), Request.value(5), Request.value(10), Request.value(11),
                          Request.value(13)}),
             Wire);
  }

  void UnsupportedSecurityTypeShowsItsBox() {
    StartSim();
    Connect();
    FWindow->ComboSecType->setCurrentIndex(stBond);
    QTest::mouseClick(FWindow->ButtonTickData, Qt::LeftButton);
    // The click has already returned when the box is looked for, so the box must open without
    // blocking; an exec() inside the click handler would hold the test there.
    QTRY_VERIFY_WITH_TIMEOUT(FindBox(QStringLiteral("Only the basic stStock, stOption")), Patience);
    Sync();
    QVERIFY(Recorded(1).isEmpty());
    QCOMPARE(FWindow->MDataId, 501);  // the id advances all the same
  }

  void PlaceWithoutASideSendsNothing() {
    StartSim();
    Connect();
    Instrument(stStock, QStringLiteral("AAPL"), QStringLiteral("SMART"));
    // Neither side is checked in a new window, so this click finds the instrument filled in but no
    // side.
    QTest::mouseClick(FWindow->ButtonPlaceOrder, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FindBox(QStringLiteral("Select a Buy or Sell order.")), Patience);
    Sync();
    QVERIFY(Recorded(3).isEmpty());
    QCOMPARE(FWindow->Socket().Orders().Count(), 0);
    // The instrument step ran before the side was missing.
    QCOMPARE(FWindow->Socket().DefOrder().Symbol(), std::string("AAPL"));
  }

  void AQuantityThatIsNotANumberSendsNothing() {
    StartSim();
    Connect();
    // The side and the price are valid, which leaves the quantity as the one field that can be
    // refused.
    LimitOrder(QStringLiteral("AAPL"), true, QStringLiteral("ten"), QStringLiteral("1"));
    QTest::mouseClick(FWindow->ButtonPlaceOrder, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FindBox(QStringLiteral("Quantity: \"ten\" is not a number.")),
                             Patience);
    Sync();
    QVERIFY(Recorded(3).isEmpty());
  }

  void LimitOrderPlacedModifiedAndCancelled() {
    StartSim();
    Connect();
    TFQorSocket& W = *FWindow;
    // Far below the market, so it rests.
    LimitOrder(QStringLiteral("AAPL"), true, QStringLiteral("10"), QStringLiteral("1.50"));
    QTest::mouseClick(W.ButtonPlaceOrder, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Lines(W.MemoOrderStat).value(0).contains("stat=submtd"), Patience);
    // The book is read only after the status line has arrived. The id of its first order is needed
    // for the checks of the status lines and of the cancel request.
    const TQorOrder* Order = W.Socket().Orders().GetItems(0);
    QVERIFY(Order);
    const QString Id = QString::number(Order->TempId());
    QVERIFY(Lines(W.MemoOrderStat).value(0).startsWith("tId=" + Id + " pId="));
    // r follows the quantity: 10 here and 12 after the modification below.
    QVERIFY(Lines(W.MemoOrderStat).value(0).contains(" f=0 r=10 stat=submtd p=0"));

    W.EditV->setText(QStringLiteral("12"));
    W.EditP->setText(QStringLiteral("1.75"));
    QTest::mouseClick(W.ButtonModifyOrder, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Lines(W.MemoOrderStat).value(0).contains(" r=12 stat=submtd"),
                             Patience);
    // A modification is sent as another request of kind 3, for an order that is already in the
    // book. Two requests and one order therefore belong together; a second order would mean that
    // the button had placed a new one.
    QCOMPARE(Recorded(3).size(), 2);
    QCOMPARE(W.Socket().Orders().Count(), 1);

    QTest::mouseClick(W.ButtonCancelOrder, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Lines(W.MemoOrderStat).value(0).contains("stat=cncld"), Patience);
    // A cancel request has the order id in field 1, not in field 2 as the market data requests do.
    QCOMPARE(Recorded(4).value(0).value(1), Id);
  }

  void ModifyAndCancelWithAnEmptyBookDoNothing() {
    StartSim();
    Connect();
    QTest::mouseClick(FWindow->ButtonModifyOrder, Qt::LeftButton);
    QTest::mouseClick(FWindow->ButtonCancelOrder, Qt::LeftButton);
    Sync();
    // Kind 3 covers both placing and modifying, kind 4 cancelling, so these two checks cover
    // whatever either button could have sent.
    QVERIFY(Recorded(3).isEmpty());
    QVERIFY(Recorded(4).isEmpty());
  }

  void VerifyPrintsTheMarginLines_data() {
    // The server version the simulator is started with decides how many margin lines an answer
    // prints. Labels are listed as the memo shows them, newest first, so Status=, which is printed
    // first, comes last.
    QTest::addColumn<QString>("ServerVersion");
    QTest::addColumn<QStringList>("Labels");
    QTest::newRow("with margin change")
        << "199"
        << QStringList{
               "Comm=", "After: InitMarg=", "Change: InitMarg=", "Before: InitMarg=", "Status="};
    QTest::newRow("without margin change") << "141" << QStringList{"Comm=", "InitMarg=", "Status="};
  }
  void VerifyPrintsTheMarginLines() {
    QFETCH(QString, ServerVersion);
    QFETCH(QStringList, Labels);
    StartSim({"--server-version", ServerVersion.toStdString()});
    Connect();
    LimitOrder(QStringLiteral("IBM"), true, QStringLiteral("100"), QStringLiteral("150"));
    QTest::mouseClick(FWindow->ButtonVerifyOrder, Qt::LeftButton);
    // The memo may hold other lines as well, so the wait looks for the status line and not for a
    // number of lines.
    QTRY_VERIFY_WITH_TIMEOUT(Lines(FWindow->MemoAcct).filter(" Status=").size() == 1, Patience);
    const QStringList Memo = Lines(FWindow->MemoAcct);
    // Counts the lines above the status line, the rest of the answer. With five labels the status
    // line must be at index 4, with three at index 2; any other line printed on top would shift
    // it.
    qsizetype Status = 0;
    while (Status < Memo.size() && !Memo[Status].contains(QStringLiteral(" Status="))) ++Status;
    QCOMPARE(Status, Labels.size() - 1);  // the status line was inserted first
    // The lines of one answer start with the same first word. It is taken from the status line, so
    // the test needs no id of its own.
    const QString Prefix = Memo[Status].section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ');
    for (qsizetype Row = 0; Row < Labels.size(); ++Row)
      QVERIFY2(Memo[Row].startsWith(Prefix + Labels[Row]), qPrintable(Memo.join('\n')));
    QVERIFY(QRegularExpression(QStringLiteral(" Comm=\\d+\\.\\d\\d Currency=USD$"))
                .match(Memo[0])
                .hasMatch());
    QCOMPARE(FWindow->Socket().Orders().Count(), 0);  // verified, not placed
  }

  void ExecutionsThroughTheFilter() {
    StartSim();
    Connect();
    TFQorSocket& W = *FWindow;
    // There must be a fill first, or the request would have no execution to return.
    BuyFilled(QStringLiteral("AAPL"), QStringLiteral("3"));
    QTRY_VERIFY_WITH_TIMEOUT(Lines(W.MemoOrderStat).filter(QRegularExpression("^e=")).size() >= 1,
                             Patience);
    // The fill itself has already printed lines that start with e=. They are counted before the
    // request, so that more of them afterwards can only be the answer to it.
    const qsizetype Before = Lines(W.MemoOrderStat).filter(QRegularExpression("^e=")).size();

    QTest::mouseClick(W.ButtonExecutions, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(W.FExecution->isVisible(), Patience);
    W.FExecution->EditSymbol->setText(QStringLiteral("AAPL"));
    QTest::mouseClick(W.FExecution->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!W.FExecution->isVisible(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(
        Lines(W.MemoOrderStat).filter(QRegularExpression("^e=")).size() > Before, Patience);
    const QStringList Request = Recorded(7).value(0);
    // 2267 is the client id of the window. It was not typed here, so the filter must supply it
    // next to the symbol that was.
    QVERIFY2(Request.contains(QStringLiteral("2267")), qPrintable(Request.join('|')));
    QVERIFY(Request.contains(QStringLiteral("AAPL")));
    // The 3 in the pattern is the quantity bought above; of the number after it only the first
    // digit is checked, since it depends on the market.
    QVERIFY(QRegularExpression(QStringLiteral("^e=\\S+ pId=\\d+ t=.* act=\\S+ \\S+ 1 3 \\d"))
                .match(Lines(W.MemoOrderStat).filter(QRegularExpression("^e=")).value(0))
                .hasMatch());
  }

  void AcctAndPortfolioToggle() {
    StartSim();
    Connect();
    TFQorSocket& W = *FWindow;
    // A position first, so the portfolio has a row.
    BuyFilled(QStringLiteral("MSFT"), QStringLiteral("7"));

    QTest::mouseClick(W.ButtonAcctPortfolio, Qt::LeftButton);
    QInputDialog* Prompt = nullptr;
    // The lookup is repeated inside the macro until the prompt exists, and the pointer keeps the
    // last result for the checks that follow.
    QTRY_VERIFY_WITH_TIMEOUT((Prompt = FindDialog<QInputDialog>()) != nullptr, Patience);
    QCOMPARE(Prompt->windowTitle(), QStringLiteral("Account query string"));
    QCOMPARE(Prompt->labelText(), QStringLiteral("FA clients only, otherwise blank."));
    Prompt->accept();
    // The caption changes as soon as the prompt is accepted, before any answer, so no wait is
    // needed here.
    QCOMPARE(Caption(W.ButtonAcctPortfolio), QStringLiteral("Cx Acct/PF"));
    QTRY_VERIFY_WITH_TIMEOUT(Lines(W.MemoAcct).contains("PF:MSFT 7"), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!Lines(W.MemoAcct).filter("NetLiquidation").isEmpty(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!Lines(W.MemoAcct).filter(QRegularExpression("^TimeStamp ")).isEmpty(),
                             Patience);
    // Field 2 tells the two uses of this request apart: 1 starts the updates and 0 stops them.
    QCOMPARE(Recorded(6).value(0).value(2), QStringLiteral("1"));

    // The second click stops the updates directly and asks for no account, so the caption is back
    // when the click returns.
    QTest::mouseClick(W.ButtonAcctPortfolio, Qt::LeftButton);
    QCOMPARE(Caption(W.ButtonAcctPortfolio), QStringLiteral("Acct / PF"));
    Sync();
    QCOMPARE(Recorded(6).size(), 2);
    QCOMPARE(Recorded(6).value(1).value(2), QStringLiteral("0"));
  }

  // Cancelling an order that has filled: the peer's error, with its time.
  void AnErrorLineCarriesItsTime() {
    StartSim();
    Connect();
    BuyFilled(QStringLiteral("AAPL"), QStringLiteral("1"));
    // A filled order stays in the book, so its id can still be read there and the button still has
    // an order to cancel.
    const QString Id = QString::number(FWindow->Socket().Orders().GetItems(0)->TempId());
    QTest::mouseClick(FWindow->ButtonCancelOrder, Qt::LeftButton);
    // arg() puts the id in both places marked %1. The error number is left open, and the line must
    // end with a time that has three digits after its last colon.
    const QRegularExpression Line(
        QStringLiteral("^%1 \\d+ OrderId %1 that needs to be cancelled cannot be cancelled, "
                       "state: Filled\\. \\d\\d:\\d\\d:\\d\\d:\\d{3}$")
            .arg(Id));
    QTRY_VERIFY_WITH_TIMEOUT(!Lines(FWindow->MemoError).filter(Line).isEmpty(), Patience);
  }

  // Errors as the peer sends them: the advanced-reject text goes under its
  // error line, and 317 (the peer reset its depth) resets the depth display.
  void RejectTextAndDepthReset() {
    const QString Script = FDir.filePath(QStringLiteral("errors.txt"));
    {
      // The inner block closes the file, which writes out its buffer, before the simulator is
      // given its path.
      QFile File(Script);
      QVERIFY(File.open(QIODevice::WriteOnly));
      // Each line is one message with its fields separated by bars: the third is the id, the
      // fourth the error number, then come the text and the reject text, which is empty for 317.
      File.write(
          "4|2|9|201|Order rejected - reason:margin|{\"rejectReason\":\"margin\"}\n"
          "4|2|-1|317|Market depth data has been RESET.|\n");
    }
    StartSim({"--script", Script.toStdString(), "--server-version", "176"});
    // The spy is set up before the connection, because the scripted errors may arrive while
    // Connect is still running.
    QSignalSpy Resets(FWindow.get(), &TFQorSocket::DepthReset);
    Connect();
    QTRY_COMPARE_WITH_TIMEOUT(Resets.size(), 1, Patience);
    const QStringList Memo = Lines(FWindow->MemoError);
    // 317 was sent last and so stands on top. The rejected order takes the next two lines, with
    // its reject text below the error line although newer lines normally go above.
    QVERIFY2(Memo.value(0).startsWith(QStringLiteral("-1 317 Market depth data has been RESET. ")),
             qPrintable(Memo.join('\n')));
    QVERIFY(Memo.value(1).startsWith(QStringLiteral("9 201 Order rejected - reason:margin ")));
    QCOMPARE(Memo.value(2), QStringLiteral("{\"rejectReason\":\"margin\"}"));
  }

  void TimeLogLevelAndBulletins() {
    StartSim();
    Connect();
    TFQorSocket& W = *FWindow;
    Sync();
    // Sync leaves the answer to a time request as the newest line of this memo.
    QVERIFY(Lines(W.MemoAcct).value(0).startsWith(QStringLiteral("TWS time: ")));
    QVERIFY(Recorded(14).isEmpty());  // nothing at startup
    W.ComboBoxLogLevel->setCurrentIndex(4);
    QTest::mouseClick(W.ButtonNewsBulletins, Qt::LeftButton);
    Sync();
    // The wire value is one above the row, so row 4 goes out as 5. mid() gives an empty list if
    // the request is missing, which fails the comparison without an index error.
    QCOMPARE(Recorded(14).value(0).mid(2, 1), QStringList{"5"});
    QCOMPARE(Recorded(12).size(), 1);
    QMessageBox* Bulletin = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Bulletin = FindBox(QStringLiteral(": "))) != nullptr, Patience);
    // The title depends on the kind of bulletin that happens to arrive, so both forms are
    // accepted.
    QVERIFY(Bulletin->windowTitle() == QStringLiteral("TWS Flash Bulletin") ||
            Bulletin->windowTitle().startsWith(QStringLiteral("Exchange ")));
    QVERIFY(!Bulletin->isModal());
  }

  void ConnectKeysSetHostPortAndClientId() {
    StartSim();
    TFQorSocket& W = *FWindow;
    // The keys act on the connect button and not on the whole window, so it gets the focus first.
    W.ButtonConnection->setFocus();
    QTest::keyClick(W.ButtonConnection, Qt::Key_P);
    QInputDialog* Prompt = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Prompt = FindDialog<QInputDialog>()) != nullptr, Patience);
    QCOMPARE(Prompt->windowTitle(), QStringLiteral("Set TWS Port"));
    QCOMPARE(Prompt->textValue(), QStringLiteral("7497"));
    Prompt->setTextValue(QString::number(FSim->Port()));
    Prompt->accept();
    // The port is in the socket as soon as the prompt is accepted; no connection has been made at
    // this point.
    QCOMPARE(W.Socket().TWSPort(), FSim->Port());

    QTest::keyClick(W.ButtonConnection, Qt::Key_I);
    QTRY_VERIFY_WITH_TIMEOUT((Prompt = FindDialog<QInputDialog>()) != nullptr, Patience);
    QCOMPARE(Prompt->windowTitle(), QStringLiteral("Set TWS ClientId"));
    Prompt->setTextValue(QStringLiteral("31"));
    Prompt->accept();
    QCOMPARE(W.Socket().ClientID(), 31);
  }

  // Another program of the user places the panel's order again and cancels
  // it through the command channel; unknown codes and garbage do nothing.
  void CommandChannelPlacesAndCancels() {
    StartSim();
    Connect();
    TFQorSocket& W = *FWindow;
    const QString Path = FDir.filePath(QStringLiteral("demo.sock"));
    W.StartCommandChannel(Path);
    LimitOrder(QStringLiteral("AAPL"), true, QStringLiteral("4"), QStringLiteral("1.25"));
    QTest::mouseClick(W.ButtonPlaceOrder, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(W.Socket().Orders().Count(), 1, Patience);

    // SendCommand waits for its reply, and the reply comes from the window in this thread. The
    // call therefore runs in a thread of its own while qWaitFor keeps the event loop going; called
    // here directly, it would wait for itself. Status -1 means that no result has come yet.
    const auto Send = [&Path](int32_t Code, int32_t Param) {
      std::atomic<int> Status{-1};
      QString Reply;
      std::thread Client([&] { Status = qordemo::SendCommand(Path, Code, Param, &Reply); });
      const bool Answered = QTest::qWaitFor([&] { return Status != -1; }, Patience);
      Q_UNUSED(Answered);  // the client bounds its own wait
      // The join is needed even after a timeout, since destroying a joinable std::thread ends the
      // program. Reply is read only after it, when the client can no longer write to it.
      Client.join();
      return std::make_pair(Status.load(), Reply);
    };
    // The command takes the panel as it reads now, not the order the last
    // button built.
    LimitOrder(QStringLiteral("MSFT"), true, QStringLiteral("2"), QStringLiteral("1.5"));
    // Code 3 with -1 places a new order from the panel. A first value of 0 means that the command
    // was carried out, 1 that it was refused or ignored.
    QCOMPARE(Send(3, -1).first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(W.Socket().Orders().Count(), 2, Patience);
    QCOMPARE(W.Socket().Orders().GetItems(1)->Symbol(), std::string("MSFT"));
    QCOMPARE(W.Socket().Orders().GetItems(1)->Quantity(), 2.0);
    QCOMPARE(W.Socket().Orders().GetItems(1)->Price(), 1.5);
    const int32_t Second = W.Socket().Orders().GetItems(1)->TempId();
    // The cancel waits for a status line of the second order, so that the simulator has the order
    // before it is asked to cancel it.
    QTRY_VERIFY_WITH_TIMEOUT(
        Lines(W.MemoOrderStat).filter(QStringLiteral("tId=%1 ").arg(Second)).size() > 0, Patience);
    QCOMPARE(Send(4, Second).first, 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        !Lines(W.MemoOrderStat)
             .filter(QRegularExpression(QStringLiteral("^tId=%1 .*stat=cncld").arg(Second)))
             .isEmpty(),
        Patience);
    // Garbage from a raw client is answered with an error and never run.
    QLocalSocket Raw;
    Raw.connectToServer(Path);
    QVERIFY(Raw.waitForConnected(Patience));
    // Three lines and three errors: control bytes with text, a valid command followed by an extra
    // word, and code 4 without its parameter.
    Raw.write(QByteArray("\x01\x02garbage\n3 -1 junk\n4\n", 23));
    QByteArray Answers;
    // The replies may arrive in pieces and readAll() empties the socket, so the text is collected
    // over the repeated tries.
    QTRY_COMPARE_WITH_TIMEOUT((Answers += Raw.readAll()).count("error: "), 3, Patience);
    // The command-line client: an unknown code is ignored.
    QProcess Client;
    Client.start(QStringLiteral(QORDEMO_PATH),
                 {QStringLiteral("--send"), QStringLiteral("9"), QStringLiteral("1"),
                  QStringLiteral("--channel"), Path});
    // The wait keeps the event loop running, because the channel that answers the client lives in
    // this process; waitForFinished() would block it.
    QTRY_COMPARE_WITH_TIMEOUT(Client.state(), QProcess::NotRunning, Patience);
    QCOMPARE(Client.exitCode(), 1);
    QVERIFY(Client.readAllStandardError().contains("ignored"));
    QCOMPARE(Send(9, 1).first, 1);
    QCOMPARE(Send(3, 99).first, 1);  // no order at that index
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("NYSE"));
    // Code 1 asks for market data as the button does: it takes id 500 and leaves MDataId at 501.
    QCOMPARE(Send(1, 0).first, 0);
    QCOMPARE(W.MDataId, 501);
    Sync();
    // One order came from the button and one from the command. The garbage, the unknown code and
    // the index 99 have added nothing.
    QCOMPARE(Recorded(3).size(), 2);
    QCOMPARE(Recorded(4).size(), 1);
    QCOMPARE(Recorded(1).value(0).value(4), QStringLiteral("IBM"));
    QCOMPARE(Recorded(1).value(0).value(10), QStringLiteral("NYSE"));
    // A panel that cannot be sent refuses the command and sends nothing.
    W.ListBoxOrderType->setCurrentRow(otPassiveRel - 1);
    QCOMPARE(Send(3, -1).first, 1);
    // A refused order may leave a message box open, which is closed before the record is read
    // again.
    CloseBoxes();
    Sync();
    QCOMPARE(Recorded(3).size(), 2);
  }

  // An option's trading class must not stay in the default order: after
  // it, a stock and a future go out without one.
  void TradingClassGoesOnlyWithTheOption() {
    StartSim();
    Connect();
    TFQorSocket& W = *FWindow;
    // The option, the stock and the future go through the same default order one after the other,
    // so a field that is not reset for the next instrument would show up in its request.
    Instrument(stOption, QStringLiteral("AAPL"), QStringLiteral("SMART"));
    W.EditExp->setText(QStringLiteral("20270115"));
    W.EditA->setText(QStringLiteral("150"));
    QTest::mouseClick(W.ButtonTickData, Qt::LeftButton);
    Instrument(stStock, QStringLiteral("IBM"), QStringLiteral("SMART"));
    W.EditA->clear();
    W.EditExp->clear();
    QTest::mouseClick(W.ButtonTickData, Qt::LeftButton);
    Instrument(stFuture, QStringLiteral("ESH7"), QStringLiteral("CME"));
    QTest::mouseClick(W.ButtonTickData, Qt::LeftButton);
    // Contract details use the panel's future too; their id, 1500, is among those checked for
    // errors at the end.
    QTest::mouseClick(W.ButtonContractInfo, Qt::LeftButton);
    Sync();
    const QList<QStringList> Requests = Recorded(1);
    QCOMPARE(Requests.size(), 3);
    // Symbol, security type, local symbol, trading class.
    const auto Instrument = [](const QStringList& Request) {
      // The lambda hides the helper of the same name from here on, so the panel has to be filled
      // in before this point.
      return QStringList{Request.value(4), Request.value(5), Request.value(13), Request.value(14)};
    };
    QCOMPARE(Instrument(Requests[0]), (QStringList{"AAPL", "OPT", "", "AAPL"}));
    QCOMPARE(Instrument(Requests[1]), (QStringList{"IBM", "STK", "", ""}));
    QCOMPARE(Instrument(Requests[2]), (QStringList{"", "FUT", "ESH7", ""}));
    // The option is not one the simulator lists; the others are.
    for (const int32_t Id : {501, 502, 1500})
      QVERIFY2(Lines(W.MemoError).filter(QStringLiteral("%1 200 ").arg(Id)).isEmpty(),
               qPrintable(Lines(W.MemoError).join('\n')));
  }

  // A burst of bulletins: one box, the latest text and how many came, and
  // the keyboard stays where the user types.
  void BulletinsShareOneBox() {
    StartSim({"--speed", "20"});
    Connect();
    TFQorSocket& W = *FWindow;
    // QApplication::focusWidget() is null while no window of the program is active, so the checks
    // below depend on this activation.
    W.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&W));
    W.EditV->setFocus();
    QTest::mouseClick(W.ButtonNewsBulletins, Qt::LeftButton);
    // The click can move the focus to the button, so it is put back before the bulletins arrive.
    W.EditV->setFocus();
    QMessageBox* Box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (Box = FindBox(QStringLiteral(": "))) &&
            Box->informativeText().startsWith(QStringLiteral("3 bulletins arrived")),
        Patience);
    // Only visible boxes count, as a closed one may still exist among the top level widgets.
    int Boxes = 0;
    for (QWidget* Each : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(Each) && Each->isVisible()) ++Boxes;
    QCOMPARE(Boxes, 1);
    QVERIFY2(QApplication::focusWidget() == W.EditV,
             qPrintable(QApplication::focusWidget()->window()->windowTitle() + " / " +
                        QApplication::focusWidget()->metaObject()->className()));
    // The key goes to whichever widget has the focus. The edit holds its default 5, so one typed 0
    // makes it 50; had a bulletin taken the focus, it would still read 5.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0"));
    QCOMPARE(W.EditV->text(), QStringLiteral("50"));
    // Closed, the next bulletin opens a fresh box that counts from one.
    Box->close();
    QTRY_VERIFY_WITH_TIMEOUT((Box = FindBox(QStringLiteral(": "))) != nullptr, Patience);
    // A single bulletin shows no count. A second one may arrive before this check, so a count of 2
    // is accepted too, but not one that goes on from the closed box.
    QVERIFY(Box->informativeText().isEmpty() ||
            Box->informativeText().startsWith(QStringLiteral("2 bulletins")));
  }

  // The memos keep their newest lines, newest first.
  void MemosKeepTheirNewestLines() {
    // The limit is static and so shared by all windows of the program. The guard puts it back even
    // if a check fails and returns early.
    const int Before = TFTextForm::MaxLines();
    const auto Restore = qScopeGuard([Before] { TFTextForm::SetMaxLines(Before); });
    TFTextForm::SetMaxLines(20);
    StartSim();
    TQorSocket& S = FWindow->Socket();
    // The time is a number of days, so a second is 1/86400. The added half second keeps the value
    // away from the border between two seconds, where rounding could change the printed one.
    const auto Time = [](int Second) { return 46000.0 + (Second + 0.5) / 86400.0; };
    // The handler is called directly, so no connection is needed and the times are known exactly.
    for (int Second = 0; Second < 50; ++Second) S.OnCurrentTime(&S, Time(Second));
    const QStringList Kept = Lines(FWindow->MemoAcct);
    // Of the 50 lines for seconds 0 to 49 the limit of 20 keeps the newest, 49 down to 30.
    QCOMPARE(Kept.size(), 20);
    QCOMPARE(Kept.first(), qordemo::CurrentTimeLine(Time(49)));
    QCOMPARE(Kept.last(), qordemo::CurrentTimeLine(Time(30)));
    // A line far wider than the memo leaves it at its first column.
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    S.OnWsHorizonMeta(&S, 1500, std::string(600, 'x'));
    QCOMPARE(Lines(FWindow->MemoAcct).size(), 20);
    QScrollBar* Across = FWindow->MemoAcct->horizontalScrollBar();
    // A maximum above 0 shows that the line really is wider than the memo; without that, a scroll
    // position of 0 would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(Across->maximum() > 0, Patience);
    QCoreApplication::processEvents();
    QCOMPARE(Across->value(), 0);
  }

  // Alt and a letter reach every main button and edit, each letter once.
  void MnemonicsAreUnique() {
    StartSim();
    TFQorSocket& W = *FWindow;
    // Maps each letter to the text that uses it, so a clash can name both.
    QMap<QChar, QString> Taken;
    const auto Take = [&](const QString& Text) {
      const qsizetype At = Text.indexOf(QLatin1Char('&'));
      if (At < 0 || At + 1 >= Text.size()) return;
      // Lower case makes &B and &b the same key, as they are for Alt.
      const QChar Key = Text.at(At + 1).toLower();
      // A failure here returns from the lambda only. The test counts as failed, but the loops go
      // on.
      QVERIFY2(!Taken.contains(Key), qPrintable(Text + " and " + Taken.value(Key)));
      Taken.insert(Key, Text);
    };
    // Radio buttons are covered as well, since they derive from QAbstractButton.
    for (QAbstractButton* Button : W.findChildren<QAbstractButton*>()) Take(Button->text());
    for (QLabel* Label : W.findChildren<QLabel*>())
      if (Label->buddy()) Take(Label->text());
    // Texts without a mnemonic pass the uniqueness check, so the presence of one is checked
    // separately for these buttons.
    for (QAbstractButton* Button : std::initializer_list<QAbstractButton*>{
             W.ButtonPlaceOrder, W.ButtonVerifyOrder, W.ButtonModifyOrder, W.ButtonCancelOrder,
             W.RBBuy, W.RBSell, W.ButtonConnection, W.ButtonTickData, W.ButtonHistory})
      QVERIFY2(Button->text().contains(QLatin1Char('&')), qPrintable(Button->text()));
    int Buddies = 0;
    for (QLabel* Label : W.findChildren<QLabel*>())
      if (Label->buddy() && Label->text().contains(QLatin1Char('&'))) ++Buddies;
    QVERIFY(Buddies >= 7);  // the seven edits of the order panel
  }

  // The window fits a 1366 x 768 screen with room for a title bar and a
  // task bar, and the memos take whatever height there is.
  void FitsASmallScreen() {
    StartSim();
    TFQorSocket& W = *FWindow;
    QVERIFY(QTest::qWaitForWindowExposed(&W));
    // 701 leaves 67 of the 768 pixels for the two bars.
    QVERIFY2(W.height() <= 701, qPrintable(QString::number(W.height())));
    // The hint is checked besides the height, because the layout could not shrink the window below
    // it.
    QVERIFY2(W.minimumSizeHint().height() <= 701,
             qPrintable(QString::number(W.minimumSizeHint().height())));
    QVERIFY(W.width() <= 1366);
    // The sum is compared, so it does not matter how the three memos share the height.
    const auto MemoHeight = [&W] {
      return W.MemoOrderStat->height() + W.MemoError->height() + W.MemoAcct->height();
    };
    for (QPlainTextEdit* Memo : {W.MemoOrderStat, W.MemoError, W.MemoAcct})
      QVERIFY(Memo->height() >= 3 * Memo->fontMetrics().lineSpacing());
    const int Short = MemoHeight();
    W.resize(W.width(), W.height() + 200);
    // All of the 200 added pixels must go to the memos. The layout may follow the resize only
    // later, so the comparison is retried.
    QTRY_COMPARE(MemoHeight(), Short + 200);
  }
};

// The tests share one process and one QApplication, so a test that changes something global has to
// restore it itself.
QTEST_MAIN(TTestMainWindow)
#include "test_main_window.moc"
