// The depth window: subscribes to market depth for one instrument and keeps
// a six-column ladder of the book (bids left, asks right, 19 positions per
// side) and, beside it, the book as a horizontal bar chart, both updated by
// the depth callbacks the main window forwards. Every colour comes from the
// window's palette and follows it when it changes.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "demo/depth_ladder.h"

class QBarSet;
class QCategoryAxis;
class QChartView;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class QValueAxis;

namespace qor {
class TQorSocket;
}

// The instrument of the main window's order panel, as the depth window
// copies it each time it is shown.
struct TPanelInstrument {
  QString Symbol;
  QString Exchange;
  QString Expiry;
  QString Currency;
  int SecurityTypeRow = 0;
};

class TFDepth : public QDialog {
  Q_OBJECT

 public:
  using TPanelSource = std::function<TPanelInstrument()>;

  TFDepth(qor::TQorSocket& Socket, TPanelSource Panel, QWidget* Parent = nullptr);

  // A depth update: Operation 0 insert, 1 update, 2 delete; Side 0 ask,
  // 1 bid; Index the book position (0 is the best).
  void AmendGrid(int32_t Index, int32_t Operation, int32_t Side, double Size, double Price,
                 const QString& MMId);
  // Empties every row but the header.
  void EmptyGrid();
  // Copies the ladder rows changed since the last copy into Grid now, the
  // window shown or not. While it is shown the event loop does this once
  // per pass, however many updates arrived in it; showing it catches up.
  void FlushPendingRows();

  // The last request id used; each Start takes the next.
  int32_t DataId = 0;

  QTableWidget* Grid = nullptr;
  QLineEdit* EditSymbol = nullptr;
  QLineEdit* EditExch = nullptr;
  QLineEdit* EditExpiry = nullptr;
  QComboBox* ComboSecType = nullptr;
  QSpinBox* EditRows = nullptr;
  QPushButton* Button1 = nullptr;  // Start
  QPushButton* Button2 = nullptr;  // Stop

  // The book beside the ladder: one bar per price level, bids below asks
  // with the best prices meeting in the middle. Redrawn once per event-loop
  // pass however many updates arrived in it.
  QChartView* Chart = nullptr;
  QBarSet* BidBars = nullptr;
  QBarSet* AskBars = nullptr;
  // Bar i of the chart stands at value i; its price labels it.
  QCategoryAxis* PriceAxis = nullptr;
  QValueAxis* SizeAxis = nullptr;

  const qordemo::TDepthLadder& Ladder() const { return FLadder; }
  // Between Start and Stop. Updates still in flight when Stop cancelled
  // would otherwise fill the emptied ladder again: the forwarder checks it.
  bool Subscribed() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void Start();
  void Stop();
  // Rows From..To of one side changed in the ladder: the grid is behind.
  void MarkRows(int Side, int From, int To);
  void ScheduleRedraw();
  void Redraw();
  void RedrawChart();
  // Cell tints, text, chart and bar colours from the current palette.
  void ApplyPalette();

  qor::TQorSocket& FSocket;
  TPanelSource FPanel;
  qordemo::TDepthLadder FLadder;
  QTimer* FRedrawTimer = nullptr;
  // Bit r of a side's mask: ladder row r may differ from the grid's.
  std::array<uint32_t, 2> FRowsBehind{};
  // The price labels and bar count last drawn: the axis is rebuilt only
  // when they change.
  struct TPriceLabel {
    QString Text;
    int Bar = 0;
    bool operator==(const TPriceLabel&) const = default;
  };
  QList<TPriceLabel> FPriceLabels;
  int FBars = 0;
};
