// The scanner window: collects scan criteria and the user's choice among
// four scanner actions. The caller resets ScanCriteria before showing it
// and afterwards reads Tag(), ScanId and ScanCriteria.
#pragma once

#include <QDialog>
#include <array>

#include "model/QorSocketAPI_const.h"

class QLineEdit;
class QPushButton;

class TFScanForm : public QDialog {
  Q_OBJECT

 public:
  // The chosen action.
  enum TAction { NoAction = 0, GetParameters = 1, CancelScan = 2, StartScan = 3 };

  explicit TFScanForm(QWidget* Parent = nullptr);

  int Tag() const { return FTag; }

  // The last scan id handed out; raised to 2000 when the window is shown
  // with a smaller one.
  int32_t FScanId = 0;
  // The scan id of the chosen action.
  int32_t ScanId = 0;
  qor::TQorScanCriteria ScanCriteria;

  // Edit1 .. Edit20 at [0] .. [19].
  std::array<QLineEdit*, 20> Edits{};
  QPushButton* Button1 = nullptr;  // GetScanParameters
  QPushButton* Button2 = nullptr;  // Cancel
  QPushButton* Button3 = nullptr;  // Cancel a Scan
  QPushButton* Button4 = nullptr;  // Start Scan

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // "Cancel a Scan": asks which scan, pre-filled with the last one handed out.
  void AskScanToCancel();
  // "Start Scan": closes with the criteria filled and a new scan id, or
  // stays open and names the first edit that is not a number.
  void StartScanClicked();
  void ShowNotANumber(const QString& Field, const QString& Text);

  int FTag = NoAction;
};
