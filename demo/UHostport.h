// The host and port window: asks for the address of the workstation or
// gateway before connecting. Shown modally by the main window, which reads
// the two combo texts when it closed with OK.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TFHostPort : public QDialog {
  Q_OBJECT

 public:
  explicit TFHostPort(QWidget* Parent = nullptr);

  QString HostText() const;
  QString PortText() const;

  QLabel* Label3 = nullptr;
  QLabel* LabelIPHost = nullptr;
  QComboBox* ComboBoxIPHost = nullptr;
  QLabel* LabelPort = nullptr;
  QComboBox* ComboBoxPort = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCancel = nullptr;
};
