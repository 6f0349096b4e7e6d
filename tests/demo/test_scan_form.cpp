// The scanner window, driven through its widgets as a user would: scan ids
// handed out, the cancel prompt, the criteria each edit fills and the
// refusal of a text that is not a number.
#include <QApplication>
#include <QFont>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "demo/UScanForm.h"

using qor::TQorScanCriteria;

namespace {

// Limit in milliseconds for each wait on a window. The QTRY macros and qWaitFor go on as soon as
// their condition holds, so a generous value costs time only in a run that fails.
constexpr int Patience = 30000;

using TCriteriaChange = std::function<void(TQorScanCriteria&)>;

// Every criterion set apart from its empty value, so that a field written
// by mistake shows.
TQorScanCriteria GivenCriteria() {
  TQorScanCriteria Criteria;
  Criteria.NumberOfRows = 11;
  Criteria.Instrument = "STK";
  Criteria.LocationCode = "STK.US.MAJOR";
  Criteria.ScanCode = "TOP_PERC_GAIN";
  Criteria.AbovePrice = 1.5;
  Criteria.BelowPrice = 250.25;
  Criteria.AboveVolume = 10000;
  Criteria.MarketCapAbove = 1e6;
  Criteria.MarketCapBelow = 5e9;
  Criteria.MoodyRatingAbove = "Baa1";
  Criteria.MoodyRatingBelow = "Aaa";
  Criteria.SPRatingAbove = "BBB";
  Criteria.SPRatingBelow = "AAA";
  Criteria.MaturityDateAbove = "20250101";
  Criteria.MaturityDateBelow = "20351231";
  Criteria.CouponRateAbove = 2.5;
  Criteria.CouponRateBelow = 7.75;
  Criteria.ExcludeConvertible = 1;
  Criteria.AverageOptionVolumeAbove = 500;
  Criteria.ScannerSettingPairs = "Annual,true";
  // StockTypeFilter and the two tag lists below have no row in EditsFillTheirFields. They are set
  // here because a scan has to hand them back exactly as the caller left them.
  Criteria.StockTypeFilter = "CORP";
  Criteria.SubscriptionOptions = {{"a", "1"}};
  Criteria.FilterOptions = {{"b", "2"}};
  return Criteria;
}

// Compares tag by tag in order, so the same pairs in another order count as different. The size
// check comes first because the loop indexes both arrays by the size of A.
bool SameTags(const qor::TQorTagValueArray& A, const qor::TQorTagValueArray& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t Index = 0; Index < A.size(); ++Index)
    if (A[Index].Tag != B[Index].Tag || A[Index].Value != B[Index].Value) return false;
  return true;
}

// The names of the fields in which the two differ.
QStringList Differences(const TQorScanCriteria& A, const TQorScanCriteria& B) {
  // Names are collected instead of returning a bool, so that a failed comparison with an empty
  // QStringList prints which field went wrong.
  QStringList Names;
// The operator # turns the field name into the reported text. The comparison is exact for doubles
// too: a typed "12.5" has to give the very value the literal 12.5 has.
#define QOR_COMPARE_FIELD(Field) \
  if (!(A.Field == B.Field)) Names << QStringLiteral(#Field);
  QOR_COMPARE_FIELD(NumberOfRows)
  QOR_COMPARE_FIELD(Instrument)
  QOR_COMPARE_FIELD(LocationCode)
  QOR_COMPARE_FIELD(ScanCode)
  QOR_COMPARE_FIELD(AbovePrice)
  QOR_COMPARE_FIELD(BelowPrice)
  QOR_COMPARE_FIELD(AboveVolume)
  QOR_COMPARE_FIELD(MarketCapAbove)
  QOR_COMPARE_FIELD(MarketCapBelow)
  QOR_COMPARE_FIELD(MoodyRatingAbove)
  QOR_COMPARE_FIELD(MoodyRatingBelow)
  QOR_COMPARE_FIELD(SPRatingAbove)
  QOR_COMPARE_FIELD(SPRatingBelow)
  QOR_COMPARE_FIELD(MaturityDateAbove)
  QOR_COMPARE_FIELD(MaturityDateBelow)
  QOR_COMPARE_FIELD(CouponRateAbove)
  QOR_COMPARE_FIELD(CouponRateBelow)
  QOR_COMPARE_FIELD(ExcludeConvertible)
  QOR_COMPARE_FIELD(AverageOptionVolumeAbove)
  QOR_COMPARE_FIELD(ScannerSettingPairs)
  QOR_COMPARE_FIELD(StockTypeFilter)
#undef QOR_COMPARE_FIELD
  if (!SameTags(A.SubscriptionOptions, B.SubscriptionOptions)) Names << "SubscriptionOptions";
  // The tag arrays go through SameTags, which looks at Tag and Value alone. A criterion added to
  // TQorScanCriteria has to be added to this function as well, or a change in it goes unnoticed.
  if (!SameTags(A.FilterOptions, B.FilterOptions)) Names << "FilterOptions";
  return Names;
}

// Texts for Edit1 .. Edit20; an empty one is left blank.
QStringList Typed(std::initializer_list<std::pair<int, QString>> Texts) {
  // The result has 20 entries whatever is passed, which TypeAll relies on when it indexes by edit.
  QStringList Result;
  for (int Index = 0; Index < 20; ++Index) Result << QString();
  // Edit numbers count from 1 and list places from 0: {5, "abc"} lands in Result[4]. A number
  // outside 1 to 20 would index past the list, and of two texts for one number the later wins.
  for (const auto& [EditNumber, Text] : Texts) Result[EditNumber - 1] = Text;
  return Result;
}

// Types as a user does, one key event per character; QTest::keyClicks takes
// ASCII only.
void TypeInto(QWidget* Edit, const QString& Text) {
  for (const QChar Character : Text) {
    // The line edit inserts the text carried by the event, so the key code can stay unknown.
    // Unlike setText(), this path passes through the edit's own key handling.
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(Character));
    // sendEvent delivers before it returns, so the whole text is in the edit when the function
    // ends and no waiting is needed.
    QApplication::sendEvent(Edit, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(Character));
    QApplication::sendEvent(Edit, &Release);
  }
}

// An empty text sends no key event at all, which leaves that edit as untouched as a user who
// skipped it would. Texts must hold at least 20 entries.
void TypeAll(TFScanForm& Form, const QStringList& Texts) {
  for (int Index = 0; Index < 20; ++Index) TypeInto(Form.Edits[Index], Texts[Index]);
}

void ShowForm(TFScanForm& Form) {
  // show() returns at once even for a modal window, where exec() would block the test until
  // someone closed the form.
  Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form));
}

// Looks through the children of Owner at any depth and passes over hidden ones, such as a dialog
// that is closed but not yet deleted. Null means none is up at the moment, which lets the callers
// poll it inside a QTRY macro.
template <typename TWindow>
TWindow* VisibleChild(QWidget* Owner) {
  const auto Windows = Owner->findChildren<TWindow*>();
  for (TWindow* Window : Windows)
    if (Window->isVisible()) return Window;
  return nullptr;
}

}  // namespace

// Lets a std::function travel through the QVariant-based test table. The macro specialises a Qt
// template, so it stands outside the unnamed namespace and ahead of the first
// addColumn<TCriteriaChange>.
Q_DECLARE_METATYPE(TCriteriaChange)

class Ttest_scan_form : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each data row. EditsFillTheirFields switches the default locale to German for some
  // rows, and the numbers in the other rows are read by the C locale.
  void init() { QLocale::setDefault(QLocale::c()); }
  // Resetting here and not at the end of the test matters because a failed check returns from the
  // test function early, while cleanup() still runs.
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  // Each show starts below the ids of earlier requests at 2000 at the
  // lowest, and each Start Scan hands out the next id.
  void StartScanHandsOutTheNextId_data() {
    QTest::addColumn<int>("Before");
    QTest::addColumn<int>("First");
    QTest::addColumn<int>("Second");
    QTest::newRow("fresh window") << 0 << 2001 << 2002;
    // 1999 is raised to 2000 by the show and the click then adds one, giving 2001. A counter of
    // 2500 is above the floor, so it is kept and gives 2501.
    QTest::newRow("just below the floor") << 1999 << 2001 << 2002;
    QTest::newRow("at the floor") << 2000 << 2001 << 2002;
    QTest::newRow("above the floor") << 2500 << 2501 << 2502;
  }
  void StartScanHandsOutTheNextId() {
    QFETCH(int, Before);
    QFETCH(int, First);
    QFETCH(int, Second);
    TFScanForm Form;
    // The counter is set before the first show, because the show is what lifts it to the floor.
    Form.FScanId = Before;
    // The same window is shown twice. The second pass starts with the StartScan tag left by the
    // first, so the NoAction check also proves that showing clears it.
    for (const int Expected : {First, Second}) {
      ShowForm(Form);
      QCOMPARE(Form.Tag(), int(TFScanForm::NoAction));
      Form.Button4->click();
      QTRY_VERIFY_WITH_TIMEOUT(!Form.isVisible(), Patience);
      QCOMPARE(Form.result(), int(QDialog::Accepted));
      QCOMPARE(Form.Tag(), int(TFScanForm::StartScan));
      QCOMPARE(Form.ScanId, Expected);
      // ScanId is the id of the chosen action and FScanId the running counter. They agree after a
      // start and can part after a cancel, as CancelAScanTakesTheTypedId shows with 77 against
      // 2001.
      QCOMPARE(Form.FScanId, Expected);
    }
  }

  void CancelAScanTakesTheTypedId_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<int>("ScanId");
    // A null text means the prompt is accepted as it stands, so the expected id is the pre-filled
    // one.
    QTest::newRow("the pre-filled id") << QString() << 2001;
    QTest::newRow("another id") << "77" << 77;
    QTest::newRow("blanks around") << " 2040 " << 2040;
  }
  void CancelAScanTakesTheTypedId() {
    QFETCH(QString, Text);
    QFETCH(int, ScanId);
    TFScanForm Form;
    ShowForm(Form);
    // A scan is started first so that the counter stands at 2001. The prompt then has to offer
    // that id and not the floor of 2000.
    Form.Button4->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Form.isVisible(), Patience);
    ShowForm(Form);
    Form.Button3->click();
    QInputDialog* Prompt = nullptr;
    // The assignment sits inside the condition, so each poll searches again and Prompt holds the
    // dialog found by the last one.
    QTRY_VERIFY_WITH_TIMEOUT((Prompt = VisibleChild<QInputDialog>(&Form)) != nullptr, Patience);
    QCOMPARE(Prompt->windowTitle(), QStringLiteral("Cancel a Scan"));
    QCOMPARE(Prompt->labelText(), QStringLiteral("ScanID number?"));
    QCOMPARE(Prompt->textValue(), QStringLiteral("2001"));
    if (!Text.isNull()) Prompt->setTextValue(Text);
    Prompt->accept();
    QTRY_VERIFY_WITH_TIMEOUT(!Form.isVisible(), Patience);
    QCOMPARE(Form.result(), int(QDialog::Accepted));
    QCOMPARE(Form.Tag(), int(TFScanForm::CancelScan));
    QCOMPARE(Form.ScanId, ScanId);
    // Cancelling 77 or 2040 leaves the counter at 2001, so a typed id has no effect on the id of
    // the next scan.
    QCOMPARE(Form.FScanId, 2001);
  }

  // A cancelled prompt, or an id that is not a number, leaves the window
  // open with nothing chosen.
  void CancelAScanRefusedKeepsTheWindow_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("BoxText");
    // The null text selects the branch that rejects the prompt, where no message box is expected
    // and BoxText is not read.
    QTest::newRow("prompt cancelled") << QString() << QString();
    QTest::newRow("not a number") << "abc"
                                  << "ScanID: \"abc\" is not a number.";
  }
  void CancelAScanRefusedKeepsTheWindow() {
    QFETCH(QString, Text);
    QFETCH(QString, BoxText);
    TFScanForm Form;
    // No id handed out is negative, so -5 still standing at the end proves that the refused cancel
    // did not write ScanId.
    Form.ScanId = -5;
    ShowForm(Form);
    Form.Button3->click();
    QInputDialog* Prompt = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Prompt = VisibleChild<QInputDialog>(&Form)) != nullptr, Patience);
    QCOMPARE(Prompt->textValue(), QStringLiteral("2000"));
    if (Text.isNull()) {
      Prompt->reject();
    } else {
      Prompt->setTextValue(Text);
      Prompt->accept();
      QMessageBox* Box = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((Box = VisibleChild<QMessageBox>(&Form)) != nullptr, Patience);
      QCOMPARE(Box->text(), BoxText);
      Box->close();
    }
    // The state of the form is checked after the prompt has gone, when its outcome has been dealt
    // with. Checked earlier, a form that closes late would pass as still open.
    QTRY_VERIFY_WITH_TIMEOUT(VisibleChild<QInputDialog>(&Form) == nullptr, Patience);
    QVERIFY(Form.isVisible());
    QCOMPARE(Form.Tag(), int(TFScanForm::NoAction));
    QCOMPARE(Form.ScanId, -5);
    QCOMPARE(Form.FScanId, 2000);
  }

  // The caller resets the criteria before showing: blank edits keep what
  // it set, a filled edit writes only its own field.
  void EditsFillTheirFields_data() {
    QTest::addColumn<QString>("Locale");
    QTest::addColumn<QStringList>("Texts");
    QTest::addColumn<TCriteriaChange>("Change");
    // Builds a row with a single edit filled. Change makes the same edit to a fresh copy of the
    // given criteria, so the row fails if the field is not written and also if another field is.
    const auto Add = [](const char* Name, const char* Locale, int EditNumber, const QString& Text,
                        TCriteriaChange Change) {
      QTest::newRow(Name) << QString::fromLatin1(Locale) << Typed({{EditNumber, Text}}) << Change;
    };
    QTest::newRow("all blank") << "C" << Typed({}) << TCriteriaChange([](TQorScanCriteria&) {});
    Add("NumberOfRows", "C", 1, "25", [](auto& C) { C.NumberOfRows = 25; });
    Add("Instrument", "C", 2, "STOCK.EU", [](auto& C) { C.Instrument = "STOCK.EU"; });
    // The expected value spells out the two UTF-8 bytes of the umlaut. The hex escape ends before
    // the r, which is not a hex digit.
    Add("LocationCode", "C", 3, QStringLiteral("Zürich"),
        [](auto& C) { C.LocationCode = "Z\xc3\xbcrich"; });
    Add("ScanCode", "C", 4, "HOT_BY_VOLUME", [](auto& C) { C.ScanCode = "HOT_BY_VOLUME"; });
    Add("AbovePrice", "C", 5, "12.5", [](auto& C) { C.AbovePrice = 12.5; });
    Add("BelowPrice", "C", 6, "-3", [](auto& C) { C.BelowPrice = -3; });
    Add("AboveVolume", "C", 7, "100000", [](auto& C) { C.AboveVolume = 100000; });
    Add("MarketCapAbove", "C", 8, "2000000.5", [](auto& C) { C.MarketCapAbove = 2000000.5; });
    // A typed 0 is a value and not a blank: it has to replace the given 5e9. The
    // ExcludeConvertible row does the same for an integer, where 0 replaces 1.
    Add("MarketCapBelow", "C", 9, "0", [](auto& C) { C.MarketCapBelow = 0; });
    Add("MoodyRatingAbove", "C", 10, "A1", [](auto& C) { C.MoodyRatingAbove = "A1"; });
    Add("MoodyRatingBelow", "C", 11, "Aa2", [](auto& C) { C.MoodyRatingBelow = "Aa2"; });
    Add("SPRatingAbove", "C", 12, "A-", [](auto& C) { C.SPRatingAbove = "A-"; });
    Add("SPRatingBelow", "C", 13, "AA+", [](auto& C) { C.SPRatingBelow = "AA+"; });
    Add("MaturityDateAbove", "C", 14, "20260101",
        [](auto& C) { C.MaturityDateAbove = "20260101"; });
    Add("MaturityDateBelow", "C", 15, "20301231",
        [](auto& C) { C.MaturityDateBelow = "20301231"; });
    Add("CouponRateAbove", "C", 16, "3.25", [](auto& C) { C.CouponRateAbove = 3.25; });
    Add("CouponRateBelow", "C", 17, "9", [](auto& C) { C.CouponRateBelow = 9; });
    Add("ExcludeConvertible", "C", 18, "0", [](auto& C) { C.ExcludeConvertible = 0; });
    Add("AverageOptionVolumeAbove", "C", 19, "750",
        [](auto& C) { C.AverageOptionVolumeAbove = 750; });
    Add("ScannerSettingPairs", "C", 20, "Annual,false;StockType,CORP",
        [](auto& C) { C.ScannerSettingPairs = "Annual,false;StockType,CORP"; });
    Add("German decimal comma", "de", 5, "12,5", [](auto& C) { C.AbovePrice = 12.5; });
    // The point groups thousands in German, yet "7.25" has to come out as 7.25 and not as 725. The
    // row above covers the comma as the decimal sign.
    Add("German plain point", "de", 17, "7.25", [](auto& C) { C.CouponRateBelow = 7.25; });
    Add("integer with blanks", "C", 1, " 30 ", [](auto& C) { C.NumberOfRows = 30; });
    QTest::newRow("several at once")
        << "C" << Typed({{1, "5"}, {4, "MOST_ACTIVE"}, {8, "1e9"}, {20, "x,y"}})
        << TCriteriaChange([](TQorScanCriteria& C) {
             C.NumberOfRows = 5;
             C.ScanCode = "MOST_ACTIVE";
             C.MarketCapAbove = 1e9;
             C.ScannerSettingPairs = "x,y";
           });
  }
  void EditsFillTheirFields() {
    QFETCH(QString, Locale);
    QFETCH(QStringList, Texts);
    QFETCH(TCriteriaChange, Change);
    // Set before the form is constructed, so that a locale picked up by its widgets at creation is
    // already the German one.
    if (Locale == QLatin1String("de")) QLocale::setDefault(QLocale(QLocale::German));
    TFScanForm Form;
    Form.ScanCriteria = GivenCriteria();
    ShowForm(Form);
    // The preset criteria are not copied into the edits. They have to survive through the blank
    // fields and not by being shown and read back.
    for (QLineEdit* Edit : Form.Edits) QVERIFY(Edit->text().isEmpty());
    TypeAll(Form, Texts);
    Form.Button4->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Form.isVisible(), Patience);
    QCOMPARE(Form.Tag(), int(TFScanForm::StartScan));
    TQorScanCriteria Expected = GivenCriteria();
    Change(Expected);
    QCOMPARE(Differences(Form.ScanCriteria, Expected), QStringList());
  }

  // A text that is not a number stops the scan before anything changes,
  // the valid edits included; the box names the first such edit.
  void NotANumberChangesNothing_data() {
    QTest::addColumn<QStringList>("Texts");
    QTest::addColumn<QString>("BoxText");
    QTest::addColumn<int>("FailedEdit");
    QTest::newRow("price") << Typed({{2, "FUT"}, {5, "abc"}})
                           << "AbovePrice: \"abc\" is not a number." << 5;
    QTest::newRow("fraction for an integer")
        << Typed({{1, "1.5"}}) << "NumberOfRows: \"1.5\" is not a number." << 1;
    // 9999999999 is above 2147483647, the largest 32-bit integer, and is refused with the same
    // words as letters instead of being cut to fit.
    QTest::newRow("integer out of range")
        << Typed({{7, "9999999999"}}) << "AboveVolume: \"9999999999\" is not a number." << 7;
    // Edits 18 and 19 are both wrong and the box names 18. Edits 1 and 16 are valid, and their 10
    // and 2.5 still must not reach the criteria.
    QTest::newRow("first of two, valid ones before")
        << Typed({{1, "10"}, {16, "2.5"}, {18, "yes"}, {19, "many"}})
        << "ExcludeConvertible: \"yes\" is not a number." << 18;
    QTest::newRow("trailing letter")
        << Typed({{9, "1.000,5x"}}) << "MarketCapBelow: \"1.000,5x\" is not a number." << 9;
  }
  void NotANumberChangesNothing() {
    QFETCH(QStringList, Texts);
    QFETCH(QString, BoxText);
    QFETCH(int, FailedEdit);
    TFScanForm Form;
    Form.ScanCriteria = GivenCriteria();
    Form.ScanId = -5;
    ShowForm(Form);
    TypeAll(Form, Texts);
    Form.Button4->click();
    QMessageBox* Box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Box = VisibleChild<QMessageBox>(&Form)) != nullptr, Patience);
    QCOMPARE(Box->text(), BoxText);
    QVERIFY(Form.isVisible());
    QCOMPARE(Form.Tag(), int(TFScanForm::NoAction));
    // A refused start uses up no id: the counter still stands at the floor set by the show.
    QCOMPARE(Form.FScanId, 2000);
    QCOMPARE(Form.ScanId, -5);
    QCOMPARE(Differences(Form.ScanCriteria, GivenCriteria()), QStringList());
    Box->close();
    // FailedEdit counts from 1, so 5 means Edits[4]. The form's own focusWidget() is asked, which
    // works even where the desktop has not made the window active.
    QCOMPARE(Form.focusWidget(), static_cast<QWidget*>(Form.Edits[FailedEdit - 1]));

    // Cleared, the same window starts the first scan of the run.
    for (QLineEdit* Edit : Form.Edits) Edit->clear();
    Form.Button4->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Form.isVisible(), Patience);
    QCOMPARE(Form.Tag(), int(TFScanForm::StartScan));
    QCOMPARE(Form.ScanId, 2001);
  }

  // Both other buttons close the window, after an earlier scan too.
  void OtherButtonsSetTheirTag_data() {
    QTest::addColumn<int>("Button");
    QTest::addColumn<int>("Tag");
    QTest::addColumn<int>("Result");
    QTest::newRow("GetScanParameters")
        << 1 << int(TFScanForm::GetParameters) << int(QDialog::Accepted);
    QTest::newRow("Cancel") << 2 << int(TFScanForm::NoAction) << int(QDialog::Rejected);
  }
  void OtherButtonsSetTheirTag() {
    QFETCH(int, Button);
    QFETCH(int, Tag);
    QFETCH(int, Result);
    TFScanForm Form;
    ShowForm(Form);
    // An earlier scan leaves the tag at StartScan and the counter at 2001. The Cancel row then
    // proves that the old tag does not linger, and both rows that the counter stays.
    Form.Button4->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Form.isVisible(), Patience);
    ShowForm(Form);
    (Button == 1 ? Form.Button1 : Form.Button2)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Form.isVisible(), Patience);
    QCOMPARE(Form.result(), Result);
    QCOMPARE(Form.Tag(), Tag);
    QCOMPARE(Form.FScanId, 2001);
  }

  void Captions_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Text");
    // The first text of each pair is the object name by which findChild looks the widget up, so
    // renaming a widget breaks its row.
    const char* const Labels[][2] = {
        {"Label1", "NumberOfRows: Integer;"},
        {"Label2", "Instrument: string;"},
        {"Label3", "LocationCode: string;"},
        {"Label4", "ScanCode: string;"},
        {"Label5", "AbovePrice: Double;"},
        {"Label6", "BelowPrice: Double;"},
        {"Label7", "AboveVolume: Integer;"},
        {"Label8", "MarketCapAbove: Double;"},
        {"Label9", "MarketCapBelow: Double;"},
        {"Label10", "MoodyRatingAbove: string;"},
        {"Label11", "MoodyRatingBelow: string;"},
        {"Label12", "SPRatingAbove: string;"},
        {"Label13", "SPRatingBelow: string;"},
        {"Label14", "MaturityDateAbove: string;"},
        {"Label15", "MaturityDateBelow: string;"},
        {"Label16", "CouponRateAbove: Double;"},
        {"Label17", "CouponRateBelow: Double;"},
        {"Label18", "ExcludeConvertible: Integer;"},
        {"Label19", "AverageOptionVolumeAbove: Integer;"},
        {"Label20", "ScannerSettingPairs: string;"},
        {"Button1", "GetScanParameters"},
        {"Button2", "Cancel"},
        {"Button3", "Cancel a Scan"},
        {"Button4", "Start Scan"},
        {"LabelNote", "Leave not req'd field as blank"},
    };
    for (const auto& [Name, Text] : Labels) QTest::newRow(Name) << Name << Text;
  }
  void Captions() {
    QFETCH(QString, Name);
    QFETCH(QString, Text);
    TFScanForm Form;
    auto* Widget = Form.findChild<QWidget*>(Name);
    QVERIFY(Widget != nullptr);
    // Reading the text as a property serves labels and buttons alike, with no cast for each class.
    QCOMPARE(Widget->property("text").toString(), Text);
    // Each label stands for the edit of its number.
    if (auto* Label = qobject_cast<QLabel*>(Widget); Label != nullptr && Name != "LabelNote") {
      // "Label12" without its first five letters gives 12, hence Edits[11]. LabelNote is kept out
      // because "Note" would give 0 and the index -1.
      const int Number = Name.mid(5).toInt();
      QCOMPARE(Label->buddy(), static_cast<QWidget*>(Form.Edits[Number - 1]));
    }
  }

  // A modal window of fixed size, the note in bold, the edits in two
  // columns of ten side by side and every caption whole.
  void WindowShape() {
    TFScanForm Form;
    ShowForm(Form);
    QCOMPARE(Form.windowTitle(), QStringLiteral("Scanner"));
    QVERIFY(Form.isModal());
    QCOMPARE(Form.minimumSize(), Form.maximumSize());
    QCOMPARE(Form.size(), Form.minimumSize());
    QVERIFY(Form.findChild<QLabel*>("LabelNote")->font().bold());
    // Edits[0] to Edits[9] form the left column and Edits[10] to Edits[19] the right one, so row 3
    // pairs Edits[3] with Edits[13].
    for (int Row = 0; Row < 10; ++Row) {
      const QLineEdit* Left = Form.Edits[Row];
      const QLineEdit* Right = Form.Edits[Row + 10];
      QCOMPARE(Right->y(), Left->y());
      QVERIFY(Right->x() > Left->x() + Left->width());
      if (Row > 0) QVERIFY(Left->y() > Form.Edits[Row - 1]->y());
    }
    QVERIFY(Form.width() > Form.height());
    // Direct children only, because their geometry is given in the form's coordinates and can be
    // held against Form.rect().
    const auto Children = Form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* Child : Children) {
      // A child that is a window of its own has its position in screen coordinates, and a hidden
      // one may never have been laid out.
      if (!Child->isVisible() || Child->isWindow()) continue;
      // A widget narrower than its minimum size hint would cut its caption.
      QVERIFY2(Child->width() >= Child->minimumSizeHint().width(), qPrintable(Child->objectName()));
      QVERIFY2(Form.rect().contains(Child->geometry()), qPrintable(Child->objectName()));
    }
  }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(Ttest_scan_form)
#include "test_scan_form.moc"
