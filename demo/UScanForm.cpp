/*
 * Shows a modal dialog of scan criteria and turns its texts into a criteria object when a scan is
 * started. One table pairs each label with the criteria member it fills, and both the layout and
 * the reading loop walk it by the same index. A button's action is left in a tag before the dialog
 * closes; the main window then reads the tag, the scan id and the criteria and makes the request.
 * Showing the dialog clears the tag, so a dialog closed in another way asks for nothing.
 */
#include "demo/UScanForm.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <variant>

#include "demo/demo_format.h"
#include "demo/demo_widgets.h"

namespace {

using qor::TQorScanCriteria;

// The criterion an edit fills; the member's type says how its text is read.
using TCriterion = std::variant<int32_t TQorScanCriteria::*, std::string TQorScanCriteria::*,
                                double TQorScanCriteria::*>;

// Criterion points to a member, not into a particular object, so the same table can fill a working
// copy. Name serves both the label and the error box.
struct TScanField {
  const char* Name;
  TCriterion Criterion;
};

// Edit1 .. Edit20 in order. StockTypeFilter has no edit.
const std::array<TScanField, 20> ScanFields = {{
    {"NumberOfRows", &TQorScanCriteria::NumberOfRows},
    {"Instrument", &TQorScanCriteria::Instrument},
    {"LocationCode", &TQorScanCriteria::LocationCode},
    {"ScanCode", &TQorScanCriteria::ScanCode},
    {"AbovePrice", &TQorScanCriteria::AbovePrice},
    {"BelowPrice", &TQorScanCriteria::BelowPrice},
    {"AboveVolume", &TQorScanCriteria::AboveVolume},
    {"MarketCapAbove", &TQorScanCriteria::MarketCapAbove},
    {"MarketCapBelow", &TQorScanCriteria::MarketCapBelow},
    {"MoodyRatingAbove", &TQorScanCriteria::MoodyRatingAbove},
    {"MoodyRatingBelow", &TQorScanCriteria::MoodyRatingBelow},
    {"SPRatingAbove", &TQorScanCriteria::SPRatingAbove},
    {"SPRatingBelow", &TQorScanCriteria::SPRatingBelow},
    {"MaturityDateAbove", &TQorScanCriteria::MaturityDateAbove},
    {"MaturityDateBelow", &TQorScanCriteria::MaturityDateBelow},
    {"CouponRateAbove", &TQorScanCriteria::CouponRateAbove},
    {"CouponRateBelow", &TQorScanCriteria::CouponRateBelow},
    {"ExcludeConvertible", &TQorScanCriteria::ExcludeConvertible},
    {"AverageOptionVolumeAbove", &TQorScanCriteria::AverageOptionVolumeAbove},
    {"ScannerSettingPairs", &TQorScanCriteria::ScannerSettingPairs},
}};

// The scan ids below this one belong to other requests of the demo.
constexpr int32_t FirstScanIdBase = 2000;

// The numbers are positions in TCriterion: 0 is int32_t, 1 is std::string and the rest is double.
// Reordering the variant would mislabel the edits. The first label reads "NumberOfRows: Integer;".
QString TypeName(const TCriterion& Criterion) {
  switch (Criterion.index()) {
    case 0:
      return QStringLiteral("Integer");
    case 1:
      return QStringLiteral("string");
    default:
      return QStringLiteral("Double");
  }
}

// Reads Text into the criterion; false when a number cannot be read.
bool ReadCriterion(const TCriterion& Criterion, const QString& Text, TQorScanCriteria& Criteria) {
  // get_if gives a pointer to the stored member pointer, hence two stars: one dereferences it, the
  // other belongs to the .* operator that selects the member.
  if (const auto* Integer = std::get_if<int32_t TQorScanCriteria::*>(&Criterion))
    return qordemo::ReadInteger(Text, Criteria.**Integer);
  if (const auto* Number = std::get_if<double TQorScanCriteria::*>(&Criterion))
    return qordemo::ReadNumber(Text, Criteria.**Number);
  // Both number types have returned by now, so get() finds the string alternative and cannot
  // throw. A string criterion accepts whatever text it is given.
  Criteria.*std::get<std::string TQorScanCriteria::*>(Criterion) = Text.toStdString();
  return true;
}

// The button belongs to Parent, which deletes it; the caller keeps a plain pointer.
QPushButton* NewButton(QWidget* Parent, const QString& Caption, const char* Name) {
  auto* Button = new QPushButton(Caption, Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  return Button;
}

}  // namespace

TFScanForm::TFScanForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Scanner"));
  setModal(true);

  auto* Note = new QLabel(QStringLiteral("Leave not req'd field as blank"), this);
  Note->setObjectName(QStringLiteral("LabelNote"));
  QFont Bold = Note->font();
  Bold.setBold(true);
  Note->setFont(Bold);

  // Two columns of ten, filled top to bottom, so the tab order runs down
  // the left column and then down the right one.
  constexpr int RowsPerColumn = 10;
  // Widths are counted in digits of the current font, so the edits grow with it: 18 digits for an
  // edit, 3 for the gap between the columns.
  const int CharWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  auto* Grid = new QGridLayout;
  Grid->setHorizontalSpacing(8);
  // Grid column 2 holds no widget; it separates the left pair (columns 0 and 1) from the right
  // pair (3 and 4).
  Grid->setColumnMinimumWidth(2, CharWidth * 3);
  for (std::size_t Index = 0; Index < ScanFields.size(); ++Index) {
    const TScanField& Field = ScanFields[Index];
    const QString Number = QString::number(Index + 1);
    auto* Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("Edit") + Number);
    Edit->setMinimumWidth(CharWidth * 18);
    auto* Label = new QLabel(QString::fromLatin1(Field.Name) + QStringLiteral(": ") +
                                 TypeName(Field.Criterion) + QLatin1Char(';'),
                             this);
    Label->setObjectName(QStringLiteral("Label") + Number);
    Label->setBuddy(Edit);
    Edits[Index] = Edit;
    const int Row = static_cast<int>(Index) % RowsPerColumn;
    // The division must come first, as it drops the remainder. Index 13 (Edit14) gives row 3 and
    // 13 / 10 * 3 = 3, so its label is in column 3 and its edit in column 4.
    const int Column = static_cast<int>(Index) / RowsPerColumn * 3;
    Grid->addWidget(Label, Row, Column);
    Grid->addWidget(Edit, Row, Column + 1);
  }

  Button1 = NewButton(this, QStringLiteral("GetScanParameters"), "Button1");
  Button2 = NewButton(this, QStringLiteral("Cancel"), "Button2");
  Button3 = NewButton(this, QStringLiteral("Cancel a Scan"), "Button3");
  Button4 = NewButton(this, QStringLiteral("Start Scan"), "Button4");
  // Enter in an edit therefore starts the scan.
  Button4->setDefault(true);
  // The tag is set before accept(), because accept() emits the dialog's closing signals before it
  // returns and a handler reads the tag.
  connect(Button1, &QPushButton::clicked, this, [this] {
    FTag = GetParameters;
    accept();
  });
  connect(Button2, &QPushButton::clicked, this, [this] {
    FTag = NoAction;
    reject();
  });
  connect(Button3, &QPushButton::clicked, this, &TFScanForm::AskScanToCancel);
  connect(Button4, &QPushButton::clicked, this, &TFScanForm::StartScanClicked);

  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(Button1);
  Buttons->addStretch(1);
  Buttons->addWidget(Button3);
  Buttons->addWidget(Button4);
  Buttons->addWidget(Button2);

  auto* Main = new QVBoxLayout(this);
  Main->addWidget(Note);
  Main->addSpacing(4);
  Main->addLayout(Grid);
  Main->addSpacing(8);
  Main->addLayout(Buttons);
  // Holds the dialog at the size its layout asks for, so the user cannot resize it.
  Main->setSizeConstraint(QLayout::SetFixedSize);
}

void TFScanForm::showEvent(QShowEvent* Event) {
  // A restore from minimized is a spontaneous show and starts nothing new.
  if (!Event->spontaneous()) {
    // Lifts the counter only while it is below the base; later openings keep it, so scan ids go on
    // rising instead of being reused.
    if (FScanId < FirstScanIdBase) FScanId = FirstScanIdBase;
    // Clears the choice of the previous opening; otherwise closing the dialog with Escape would
    // repeat it.
    FTag = NoAction;
  }
  QDialog::showEvent(Event);
}

void TFScanForm::ShowNotANumber(const QString& Field, const QString& Text) {
  // Not exec(): the window's own event loop keeps running and the box can
  // be found and closed like any other window.
  qordemo::ShowMessageBox(this, QMessageBox::Warning, windowTitle(),
                          qordemo::NotANumberText(Field, Text), Qt::WindowModal);
}

// Asks for the id without blocking. The scanner dialog stays open behind the prompt and closes
// only once a readable id has been given.
void TFScanForm::AskScanToCancel() {
  auto* Prompt = new QInputDialog(this);
  Prompt->setAttribute(Qt::WA_DeleteOnClose);
  Prompt->setWindowTitle(QStringLiteral("Cancel a Scan"));
  Prompt->setLabelText(QStringLiteral("ScanID number?"));
  // Suggests the id of the scan started last, or 2000 when none has been started yet.
  Prompt->setTextValue(QString::number(FScanId));
  // Emitted when the prompt is confirmed, so dismissing it changes neither the tag nor the id.
  connect(Prompt, &QInputDialog::textValueSelected, this, [this](const QString& Text) {
    int32_t Id = 0;
    if (!qordemo::ReadInteger(Text, Id)) {
      ShowNotANumber(QStringLiteral("ScanID"), Text);
      return;
    }
    // Only the id handed to the owner changes. The counter FScanId stays, so cancelling scan 2001
    // does not affect the number of the next scan.
    ScanId = Id;
    FTag = CancelScan;
    accept();
  });
  Prompt->open();
}

void TFScanForm::StartScanClicked() {
  // Every edit is read into a copy first: a text that is not a number
  // leaves the criteria, the tag and the scan ids as they were.
  TQorScanCriteria Criteria = ScanCriteria;
  for (std::size_t Index = 0; Index < ScanFields.size(); ++Index) {
    const QString Text = Edits[Index]->text();
    // A blank edit keeps the value the criteria already hold, which the main window initializes
    // before each opening.
    if (Text.isEmpty()) continue;
    if (!ReadCriterion(ScanFields[Index].Criterion, Text, Criteria)) {
      // Puts the cursor in the first edit that cannot be read; the edits after it are not checked
      // until the next click.
      Edits[Index]->setFocus(Qt::OtherFocusReason);
      ShowNotANumber(QString::fromLatin1(ScanFields[Index].Name), Text);
      return;
    }
  }
  ScanCriteria = std::move(Criteria);
  FTag = StartScan;
  // Counted up before use: from the base of 2000 the first scan gets 2001 and the next 2002, so
  // each start has its own id and its own result window.
  ++FScanId;
  ScanId = FScanId;
  accept();
}
