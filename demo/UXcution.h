// The execution filter window: builds the filter of an executions request.
// Shown modally by the main window, which reads ExecFilter when it closed
// with OK.
#pragma once

#include <QDate>
#include <QDialog>

#include "model/QorSocketAPI_const.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFExecution : public QDialog {
  Q_OBJECT

 public:
  // Today is the date the date-time default is taken from (the day before,
  // 06:00); tests pass a fixed one.
  TFExecution(int32_t ClientId, const QDate& Today, QWidget* Parent = nullptr);

  // Reads the controls into ExecFilter in the order of the window's fields.
  // On a text that cannot be read, Failure names the field and the text and
  // the fields before it are already updated.
  bool FillFilter(QString* Failure);

  qor::TQorExecutionFilter ExecFilter;

  QLineEdit* EditClient = nullptr;
  QLabel* Label8 = nullptr;
  QLineEdit* EditAcctCode = nullptr;
  QLineEdit* MaskEditDateTime = nullptr;
  QLineEdit* EditTimeZone = nullptr;
  QLineEdit* EditSymbol = nullptr;
  QLineEdit* EditExch = nullptr;
  QComboBox* ComboBoxSecType = nullptr;
  QComboBox* ComboBoxAction = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* ButtonCancel = nullptr;

 private:
  // OK: closes with the filter filled, or keeps the window open and says
  // which text could not be read.
  void ConfirmFilter();
  bool FailField(QWidget* Field, const QString& Caption, const QString& Text,
                 const QString& Problem, QString* Failure);

  QWidget* FailedField = nullptr;
};
