#include "demo/UXcution.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>
#include <QValidator>

#include "demo/demo_format.h"
#include "demo/demo_widgets.h"

namespace {

const QString DateFormat = QStringLiteral("MM/dd/yyyy");
const QString TimeFormat = QStringLiteral("hh:mm");

// Reads the masked "MM/dd/yyyy hh:mm" as the wall-clock time typed. Date and
// time are read apart so that a local time skipped by a daylight saving
// change is still accepted: nothing is converted between zones.
bool ReadDateTime(const QLineEdit& Edit, qor::TDateTime& Value) {
  if (!Edit.hasAcceptableInput()) return false;
  const QString Text = Edit.displayText();
  const QStringList Parts = Text.split(QLatin1Char(' '));
  if (Parts.size() != 2) return false;
  const QDate Date = QDate::fromString(Parts[0], DateFormat);
  const QTime Time = QTime::fromString(Parts[1], TimeFormat);
  if (!Date.isValid() || !Time.isValid()) return false;
  const qint64 Days = QDate(1899, 12, 30).daysTo(Date);
  Value = static_cast<double>(Days) + (Time.hour() * 3600 + Time.minute() * 60) / 86400.0;
  return true;
}

QLineEdit* NewEdit(QWidget* Parent, const char* Name) {
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  return Edit;
}

}  // namespace

TFExecution::TFExecution(int32_t ClientId, const QDate& Today, QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Execution Filter"));
  setModal(true);

  const QString ClientText = QString::number(ClientId);
  EditClient = NewEdit(this, "EditClient");
  EditClient->setText(ClientText);
  Label8 = new QLabel(QStringLiteral("(") + ClientText + QStringLiteral(")"), this);
  Label8->setObjectName(QStringLiteral("Label8"));

  EditAcctCode = NewEdit(this, "EditAcctCode");

  MaskEditDateTime = NewEdit(this, "MaskEditDateTime");
  MaskEditDateTime->setInputMask(QStringLiteral("99/99/9999 99:99;_"));
  MaskEditDateTime->setText(Today.addDays(-1).toString(DateFormat) + QStringLiteral(" 06:00"));

  EditTimeZone = NewEdit(this, "EditTimeZone");

  QValidator* UpperCase = qordemo::NewUpperCaseValidator(this);
  EditSymbol = NewEdit(this, "EditSymbol");
  EditSymbol->setValidator(UpperCase);

  ComboBoxSecType = new QComboBox(this);
  ComboBoxSecType->setObjectName(QStringLiteral("ComboBoxSecType"));
  for (const std::string_view Code : qor::SecurityTypeTexts)
    ComboBoxSecType->addItem(qordemo::LatinText(Code));
  ComboBoxSecType->setCurrentIndex(qor::stAll);

  EditExch = NewEdit(this, "EditExch");
  EditExch->setValidator(UpperCase);

  ComboBoxAction = new QComboBox(this);
  ComboBoxAction->setObjectName(QStringLiteral("ComboBoxAction"));
  // Row 0 is the idle action, which the filter reads as any action.
  ComboBoxAction->addItem(QStringLiteral("All"));
  for (std::size_t Row = 1; Row < qor::ActionTexts.size(); ++Row) {
    const std::string_view Code = qor::ActionTexts[Row];
    ComboBoxAction->addItem(qordemo::LatinText(Code));
  }
  ComboBoxAction->setCurrentIndex(qor::qorIdle);

  // Wide enough for the date-time and a typical account code; the client
  // id needs less and leaves room for the id it was opened with.
  const int CharWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  const std::initializer_list<QWidget*> WideFields = {
      EditAcctCode, MaskEditDateTime, EditTimeZone,  EditSymbol,
      EditExch,     ComboBoxSecType,  ComboBoxAction};
  for (QWidget* Field : WideFields) Field->setMinimumWidth(CharWidth * 24);
  EditClient->setMinimumWidth(CharWidth * 12);

  auto* Form = new QFormLayout;
  Form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  Form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const auto AddRow = [this, Form](const QString& Caption, QWidget* Field, QLayout* Row) {
    auto* Label = new QLabel(Caption, this);
    Label->setBuddy(Field);
    if (Row != nullptr)
      Form->addRow(Label, Row);
    else
      Form->addRow(Label, Field);
  };
  auto* ClientRow = new QHBoxLayout;
  ClientRow->addWidget(EditClient, 1);
  ClientRow->addWidget(Label8);
  AddRow(QStringLiteral("Client ID"), EditClient, ClientRow);
  AddRow(QStringLiteral("Acct Code"), EditAcctCode, nullptr);
  AddRow(QStringLiteral("Date-Time"), MaskEditDateTime, nullptr);
  AddRow(QStringLiteral("TimeZone"), EditTimeZone, nullptr);
  AddRow(QStringLiteral("Symbol"), EditSymbol, nullptr);
  AddRow(QStringLiteral("SecurityType"), ComboBoxSecType, nullptr);
  AddRow(QStringLiteral("Exchange"), EditExch, nullptr);
  AddRow(QStringLiteral("Action"), ComboBoxAction, nullptr);

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  connect(Button1, &QPushButton::clicked, this, &TFExecution::ConfirmFilter);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(Button1);
  Buttons->addWidget(ButtonCancel);

  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Form);
  Main->addSpacing(6);
  Main->addLayout(Buttons);
  Main->setSizeConstraint(QLayout::SetFixedSize);
}

bool TFExecution::FailField(QWidget* Field, const QString& Caption, const QString& Text,
                            const QString& Problem, QString* Failure) {
  FailedField = Field;
  // One pass of arg(): a % sign in the typed text is not a placeholder.
  if (Failure != nullptr) *Failure = QStringLiteral("%1: \"%2\" %3").arg(Caption, Text, Problem);
  return false;
}

bool TFExecution::FillFilter(QString* Failure) {
  FailedField = nullptr;
  int32_t ClientId = 0;
  if (!qordemo::ReadInteger(EditClient->text(), ClientId))
    return FailField(EditClient, QStringLiteral("Client ID"), EditClient->text(),
                     QStringLiteral("is not a number."), Failure);
  ExecFilter.ClientId = ClientId;
  ExecFilter.AccountCode = EditAcctCode->text().toStdString();
  qor::TDateTime FromTime = 0;
  if (!ReadDateTime(*MaskEditDateTime, FromTime))
    return FailField(MaskEditDateTime, QStringLiteral("Date-Time"), MaskEditDateTime->displayText(),
                     QStringLiteral("is not a valid date and time."), Failure);
  ExecFilter.FromTime = FromTime;
  ExecFilter.TimeZone = EditTimeZone->text().toStdString();
  ExecFilter.Symbol = EditSymbol->text().toStdString();
  // Both combo boxes are lists only, so a row is always selected.
  ExecFilter.SecurityType =
      static_cast<qor::TQorSecurityType>(qMax(0, ComboBoxSecType->currentIndex()));
  ExecFilter.Exchange = EditExch->text().toStdString();
  ExecFilter.Action = static_cast<qor::TQorAction>(qMax(0, ComboBoxAction->currentIndex()));
  return true;
}

void TFExecution::ConfirmFilter() {
  QString Failure;
  if (FillFilter(&Failure)) {
    accept();
    return;
  }
  // Back in the field with the fault once the box is closed.
  if (FailedField != nullptr) FailedField->setFocus(Qt::OtherFocusReason);
  // Not exec(): the window's own event loop keeps running and the box can
  // be found and closed like any other window.
  qordemo::ShowMessageBox(this, QMessageBox::Warning, windowTitle(), Failure, Qt::WindowModal);
}
