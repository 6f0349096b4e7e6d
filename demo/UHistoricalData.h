// The historical data window: a modal dialog in which the user picks what
// "History" (bar type and bar size) and "TimeSale" (tick kind and count)
// request. The caller reads the four result fields when it closed with OK.
#pragma once

#include <QDialog>

#include "model/QorSocketAPI_const.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

class TFHistoricalData : public QDialog {
  Q_OBJECT

 public:
  explicit TFHistoricalData(QWidget* Parent = nullptr);

  // Selects the bar choice (bar lists enabled, tick lists disabled) or the
  // tick choice (the opposite), as the user's click on a radio button does.
  void SelectBarChoice();
  void SelectTickChoice();

  qor::TQorTickDataType TickType = qor::tdLast;
  int32_t TickCount = 100;
  qor::TQorHistoricalDataType BarData = qor::cdTrades;
  qor::TQorChartBarSize BarPeriod = qor::bs5min;

  QLabel* Label1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QListWidget* ListBoxBars = nullptr;
  QListWidget* ListBoxBarPeriod = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QListWidget* ListBoxBidAsk = nullptr;
  QListWidget* ListBoxTickCount = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // Cancel
};
