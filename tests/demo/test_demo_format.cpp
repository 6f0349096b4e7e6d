// The demo's pure helpers as tables: default contract months, peer text,
// number formats and every line format the windows print.
#include <QtTest>

#include "demo/demo_format.h"
#include "model/QorOrder.h"

using namespace qor;
using namespace qordemo;

// Checks the demo's text helpers by comparing their results with literal strings, lists and
// numbers. Qt Test finds the private slots by name: a slot ending in _data fills a table, and the
// slot of the same name without the suffix then runs once per row, fetching the columns by name.
// The remaining tests build their input in place. The one state the tests share is the
// process-wide default locale, set to C before the first test and again after each test or row,
// since the expected numbers are written with a decimal point.
class TTestDemoFormat : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale::c()); }
  // Runs even when a check has failed and left its test early, so the German locale set in
  // NumbersFollowTheLocale cannot leak into later tests.
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  // With NextMonth false the month moves on from day 14, then forward to a month number divisible
  // by Step. For 20 December 2025 and step 3, December is already past its roll day, so the answer
  // is March 2026.
  void FrontContractMonthRolls_data() {
    QTest::addColumn<bool>("NextMonth");
    QTest::addColumn<int>("Step");
    QTest::addColumn<QDate>("Today");
    QTest::addColumn<QString>("Month");
    QTest::newRow("december after the roll day") << false << 3 << QDate(2025, 12, 20) << "202603";
    QTest::newRow("early january") << false << 3 << QDate(2026, 1, 5) << "202603";
    QTest::newRow("march on the 15th") << false << 3 << QDate(2026, 3, 15) << "202606";
    QTest::newRow("march before the roll day") << false << 3 << QDate(2026, 3, 13) << "202603";
    QTest::newRow("roll day itself") << false << 3 << QDate(2026, 3, 14) << "202606";
    // Moving on from December must carry into the year: month 13 of 2026 is written 202701.
    QTest::newRow("monthly, december rolls the year")
        << false << 1 << QDate(2026, 12, 14) << "202701";
    // With NextMonth true the boundary is day 21: 20 March gives April, one month ahead, and 21
    // March gives May, two ahead.
    QTest::newRow("next month before day 21") << true << 1 << QDate(2026, 3, 20) << "202604";
    QTest::newRow("next month from day 21") << true << 1 << QDate(2026, 3, 21) << "202605";
    QTest::newRow("next month, december, quarterly")
        << true << 3 << QDate(2026, 12, 25) << "202703";
    // Divisibility is tested on the calendar month, which restarts each January. From November,
    // step 5 passes December and stops at May 2027; counting on to month 15 would wrongly give
    // March.
    QTest::newRow("a step that does not divide the year")
        << false << 5 << QDate(2026, 11, 2) << "202705";
    // Zero cannot be used as a divisor, so this row pins that such a step returns the current
    // month.
    QTest::newRow("step zero leaves the month") << false << 0 << QDate(2026, 7, 1) << "202607";
  }
  void FrontContractMonthRolls() {
    QFETCH(bool, NextMonth);
    QFETCH(int, Step);
    QFETCH(QDate, Today);
    QFETCH(QString, Month);
    QCOMPARE(FrontContractMonth(NextMonth, Step, Today), Month);
  }

  // A code is the standard futures month letter followed by the last digit of the year, so 202712
  // gives Z7. Malformed input gives an empty string.
  void ContractMonthCodes_data() {
    QTest::addColumn<QString>("Month");
    QTest::addColumn<QString>("Code");
    QTest::newRow("march") << "202603"
                           << "H6";
    QTest::newRow("january") << "202601"
                             << "F6";
    QTest::newRow("december") << "202712"
                              << "Z7";
    // This row and the next have six proper digits, so only a range check on the month can reject
    // them.
    QTest::newRow("month 13") << "202613"
                              << "";
    QTest::newRow("month 00") << "202600"
                              << "";
    QTest::newRow("a letter") << "2026x3"
                              << "";
    QTest::newRow("five digits") << "20263"
                                 << "";
    QTest::newRow("seven digits") << "2026031"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    // Six full-width digits, which QChar::isDigit would accept; the helper has to insist on ASCII.
    QTest::newRow("digits outside ASCII") << QString::fromUtf8("２０２６０３") << "";
  }
  void ContractMonthCodes() {
    QFETCH(QString, Month);
    QFETCH(QString, Code);
    QCOMPARE(ContractMonthCode(Month), Code);
  }

  // Valid UTF-8 is decoded as such, while bytes that do not form it come back as one Latin-1
  // character each, so nothing is dropped or replaced by a placeholder.
  void PeerTextFallsBackPerByte_data() {
    QTest::addColumn<QByteArray>("Bytes");
    QTest::addColumn<QString>("Text");
    QTest::newRow("ascii") << QByteArray("IBM 100") << "IBM 100";
    QTest::newRow("utf-8") << QByteArray("\xE2\x82\xAC 5") << QString::fromUtf8("€ 5");
    // E9 would open a three-byte UTF-8 sequence, but the letter t cannot continue one, so the byte
    // is read as Latin-1.
    QTest::newRow("latin-1 byte") << QByteArray("Soci\xE9t\xE9") << QString::fromUtf8("Société");
    QTest::newRow("cut sequence") << QByteArray("A\xE2\x82") << QString::fromUtf8("Aâ\u0082");
    // C0 80 is a two-byte spelling of U+0000 that UTF-8 forbids. A lenient decoder would put a NUL
    // into the text.
    QTest::newRow("overlong nul") << QByteArray("\xC0\x80") << QString::fromUtf8("À\u0080");
    // These bytes would encode U+D800, half of a surrogate pair, which is not valid in UTF-8.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QString::fromUtf8("í\u00A0\u0080");
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x93\x88") << QString::fromUtf8("📈");
  }
  void PeerTextFallsBackPerByte() {
    QFETCH(QByteArray, Bytes);
    QFETCH(QString, Text);
    QCOMPARE(PeerText(std::string_view(Bytes.constData(), Bytes.size())), Text);
  }

  void NumberFormats_data() {
    QTest::addColumn<double>("Value");
    QTest::addColumn<QString>("UpToThree");
    QTest::addColumn<QString>("UpToOne");
    QTest::addColumn<QString>("Fixed");
    QTest::addColumn<QString>("General");
    QTest::newRow("whole") << 100.0 << "100"
                           << "100"
                           << "100.00"
                           << "100";
    QTest::newRow("fraction") << 1.23456 << "1.235"
                              << "1.2"
                              << "1.23"
                              << "1.23456";
    QTest::newRow("half") << 2.5 << "2.5"
                          << "2.5"
                          << "2.50"
                          << "2.5";
    QTest::newRow("zero") << 0.0 << "0"
                          << "0"
                          << "0.00"
                          << "0";
    // A value that rounds to zero must lose its minus sign too: "0", not "-0". The general format
    // does not round it and keeps the sign.
    QTest::newRow("negative rounding to zero") << -0.0004 << "0"
                                               << "0"
                                               << "0.00"
                                               << "-0.0004";
    // 1234567.125 is exact in binary, so two decimals is a true tie; .13 shows it rounds away from
    // zero, where half-to-even would give .12.
    QTest::newRow("large") << 1234567.125 << "1234567.125"
                           << "1234567.1"
                           << "1234567.13"
                           << "1234567.125";
  }
  // "0.00#" and "0.00###": the minimum of decimals stays, zeros beyond it go.
  void FormatDecimalsKeepsTheMinimum() {
    QCOMPARE(FormatDecimals(1.5, 2, 3), QStringLiteral("1.50"));
    QCOMPARE(FormatDecimals(1.125, 2, 3), QStringLiteral("1.125"));
    QCOMPARE(FormatDecimals(5000.25, 2, 5), QStringLiteral("5000.25"));
    QCOMPARE(FormatDecimals(1.123456, 2, 5), QStringLiteral("1.12346"));
    QCOMPARE(FormatDecimals(-2.5, 2, 5), QStringLiteral("-2.50"));
    QCOMPARE(FormatDecimals(100, 0, 3), QStringLiteral("100"));
  }

  void NumberFormats() {
    QFETCH(double, Value);
    QFETCH(QString, UpToThree);
    QFETCH(QString, UpToOne);
    QFETCH(QString, Fixed);
    QFETCH(QString, General);
    // The precisions 3, 1 and 2 here belong to the expected texts in the columns, so change both
    // together.
    QCOMPARE(FormatUpTo(Value, 3), UpToThree);
    QCOMPARE(FormatUpTo(Value, 1), UpToOne);
    QCOMPARE(FormatFixed(Value, 2), Fixed);
    QCOMPARE(FormatGeneral(Value), General);
  }

  // Numbers are shown and read in the user's locale, never grouped; a plain
  // "." form is read too.
  void NumbersFollowTheLocale() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(FormatFixed(1234.5, 2), QStringLiteral("1234,50"));
    QCOMPARE(FormatUpTo(0.25, 3), QStringLiteral("0,25"));
    double Value = 0;
    QVERIFY(ReadNumber(QStringLiteral("12,5"), Value));
    QCOMPARE(Value, 12.5);
    // The point is the German grouping sign, yet the text must read as 7.25, not 725; surrounding
    // blanks are ignored.
    QVERIFY(ReadNumber(QStringLiteral(" 7.25 "), Value));
    QCOMPARE(Value, 7.25);
    // Qt's own conversion accepts "nan" and "inf", so the helper has to refuse them as well as a
    // number too large for a double.
    for (const char* Bad : {"", "abc", "1,2,3x", "nan", "inf", "1e999"})
      QVERIFY2(!ReadNumber(QString::fromLatin1(Bad), Value), Bad);
    int32_t Integer = 0;
    QVERIFY(ReadInteger(QStringLiteral("7497"), Integer));
    QCOMPARE(Integer, 7497);
    QVERIFY(!ReadInteger(QStringLiteral("74x"), Integer));
    // Exceeds the int32_t maximum of 2147483647; it must fail rather than wrap to another number.
    QVERIFY(!ReadInteger(QStringLiteral("99999999999"), Integer));
  }

  void ConnectionStateLinesInInsertOrder() {
    // Host, port, time and version are filled in to show that this state leaves them out.
    QCOMPARE(ConnectionStateLines(twsClosed, "h", 1, "t", 2), QStringList{"TWS connection closed"});
    QCOMPARE(ConnectionStateLines(twsConnecting, "localhost", 7497, "", 0),
             QStringList{"Connecting to TWS, host localhost, port 7497"});
    QCOMPARE(ConnectionStateLines(twsReady, "h", 1, "20261215 10:00:00 UTC", 187),
             (QStringList{"TWS connection Ready... Server time: 20261215 10:00:00 UTC",
                          "TWS API server version: 187"}));
    QCOMPARE(ConnectionStateLines(twsFailed, "h", 1, "", 0), QStringList{"TWS connection Failed"});
  }

  // The reject text is inserted first, so that the error line ends up above
  // it in the memo.
  void ErrorLinesCarryTheTimeAndTheRejectText() {
    TQorErrorData Error;
    Error.CodeMsgPair = {201, "Order rejected - reason:no funds"};
    QVERIFY(TryEncodeDateTime({2026, 12, 15, 9, 5, 7, 42}, Error.ErrTime));
    // Hour, minute and second are padded to two digits and milliseconds to three, and the date is
    // left out. With no reject text there is a single line, not an extra empty one.
    QCOMPARE(ErrorLines(12, Error),
             QStringList{"12 201 Order rejected - reason:no funds 09:05:07:042"});
    Error.AdvRejectJSON = "{\"reason\":\"funds\"}";
    QCOMPARE(ErrorLines(12, Error),
             (QStringList{"{\"reason\":\"funds\"}",
                          "12 201 Order rejected - reason:no funds 09:05:07:042"}));
  }

  void StatusWords() {
    // Indexed by the enum's value, so the words must stand in the order of TQorOrderState, with
    // osPendSubmit at zero.
    const QStringList Words = {"pendsub", "pendcnl", "presub", "submtd", "cncld", "filld"};
    for (int State = osPendSubmit; State <= osFilled; ++State)
      QCOMPARE(StatusWord(static_cast<TQorOrderState>(State)), Words[State]);
  }

  void OrderLines() {
    TQorOrder Order;
    Order.SetTempId(7);
    Order.SetPermId(2000000123);
    Order.SetSymbol("IBM");
    Order.SetQuantity(100.5);
    Order.SetFilled(40.1234);
    Order.SetRemaining(60.3766);
    Order.SetFillPrice(151.375);
    // The state is a separate argument, not taken from the order. Quantities are cut to three
    // decimals by rounding: 60.3766 becomes 60.377.
    QCOMPARE(OrderStatusLine(Order, osSubmitted),
             QStringLiteral("tId=7 pId=2000000123 f=40.123 r=60.377 stat=submtd p=151.375"));
    QCOMPARE(OpenOrderLine(Order), QStringLiteral("OpenOrder IBM 100.5"));
    QCOMPARE(ExecutionLine(Order), QString());  // no execution yet

    TQorExecution First;
    First.ExecutionId = "0001.01";
    Order.AddExecution(First);
    TQorExecution Second;
    Second.ExecutionId = "0001.02";
    Second.Time = "20261215 10:01:02";
    Second.AcctNumber = "DU123";
    Second.Exchange = "ISLAND";
    Second.Side = qorSell;
    Second.Volume = 25;
    Second.Price = 151.5;
    Order.AddExecution(Second);
    // Only the execution added last is reported. The permanent id comes from the order, and the
    // side appears as its number, 2 for qorSell.
    QCOMPARE(ExecutionLine(Order),
             QStringLiteral("e=0001.02 pId=2000000123 t=20261215 10:01:02 act=DU123 ISLAND 2 25 "
                            "151.5"));

    TQorPortfolioItem Item;
    Item.Symbol = "AAPL";
    Item.Position = -12.5;
    QCOMPARE(PortfolioLine(Item), QStringLiteral("PF:AAPL -12.5"));
  }

  void VerifiedOrderLinesByMarginChange_data() {
    QTest::addColumn<bool>("WithChange");
    QTest::addColumn<QString>("Warning");
    QTest::addColumn<double>("Commission");
    QTest::addColumn<QStringList>("Lines");
    QTest::newRow("no change") << false << "" << 1.0
                               << QStringList{"3 Status=PreSubmitted",
                                              "3 InitMarg=1500.00 Maint=1200.00",
                                              "3 Comm=1.00 Currency=USD"};
    QTest::newRow("no change, warning")
        << false << "Market closed" << 2.345
        << QStringList{"3 Status=PreSubmitted", "3 InitMarg=1500.00 Maint=1200.00",
                       "3 Comm=2.35 Currency=USD", "3 WARNING = Market closed"};
    // UnsetDouble marks a commission that was not given; it must print as 0.00, not as the
    // marker's own value.
    QTest::newRow("with change, unset commission")
        << true << "" << UnsetDouble
        << QStringList{"3 Status=PreSubmitted", "3 Before: InitMarg=1000.00 Maint=800.00",
                       "3 Change: InitMarg=500.00 Maint=400.00",
                       "3 After: InitMarg=1500.00 Maint=1200.00", "3 Comm=0.00 Currency=USD"};
  }
  void VerifiedOrderLinesByMarginChange() {
    QFETCH(bool, WithChange);
    QFETCH(QString, Warning);
    QFETCH(double, Commission);
    QFETCH(QStringList, Lines);
    TQorOrderQueryResult Q;
    Q.Status = "PreSubmitted";
    Q.InitMarginAfter = "1500.00";
    Q.MaintMarginAfter = "1200.00";
    // Without these four texts the result keeps only the margins after the order, and the lines
    // take the short form with no Before, Change or After.
    if (WithChange) {
      Q.InitMarginBefore = "1000.00";
      Q.MaintMarginBefore = "800.00";
      Q.InitMarginChange = "500.00";
      Q.MaintMarginChange = "400.00";
    }
    Q.CommissionAndFees = Commission;
    Q.CommissionAndFeesCurrency = "USD";
    Q.WarningText = Warning.toStdString();
    TQorOrder Order;
    Order.SetTempId(3);
    Order.SetQueryResult(Q);
    QCOMPARE(VerifiedOrderLines(Order), Lines);
  }

  void BulletinText() {
    // The namespace is needed: inside the class the plain name finds this slot, which takes no
    // arguments, and hides the helper.
    QCOMPARE(qordemo::BulletinText(17, "Trading halted", "NYSE"),
             QStringLiteral("NYSE: Trading halted (17)"));
  }
};

// Supplies main and runs the class. Because the Q_OBJECT class is defined in a .cpp file, its
// generated moc code has to be included below it.
QTEST_MAIN(TTestDemoFormat)
#include "test_demo_format.moc"
