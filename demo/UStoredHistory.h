// The stored history window: a non-modal browser over the component's
// stored history. It switches storing on and off, lists the stored items and
// the lines of the selected one, draws them as a candlestick chart, follows
// updates as they arrive, and saves, loads, sorts, stops and deletes items.
#pragma once

#include <QEvent>
#include <QWidget>
#include <cstdint>
#include <vector>

class QAction;
class QCandlestickSeries;
class QChart;
class QChartView;
class QCheckBox;
class QCategoryAxis;
class QTimer;
class QValueAxis;
class QLabel;
class QListView;
class QListWidget;
class QMenu;
class QPushButton;
class QStatusBar;

namespace qor {
class TQorSocket;
class TQorHistoricalData;
}  // namespace qor

namespace qordemo {
class TStoredLinesModel;
}

// What the main window posts while this window is visible, so the window
// updates after the library's callback has returned: a new item (also a
// full refresh) or lines of an item appended or amended. Packed holds the
// first line's offset in its upper 16 bits and the low 16 bits of the line
// count in its lower 16 bits.
class TStoredHistoryEvent : public QEvent {
 public:
  static constexpr QEvent::Type NewItem = static_cast<QEvent::Type>(0x23A4);
  static constexpr QEvent::Type ItemUpdated = static_cast<QEvent::Type>(0x23A5);

  TStoredHistoryEvent(QEvent::Type Kind, uint32_t Packed, int32_t ItemIndex)
      : QEvent(Kind), Packed(Packed), ItemIndex(ItemIndex) {}

  static uint32_t Pack(int32_t Offset, int32_t Count) {
    return (static_cast<uint32_t>(Offset) << 16) | (static_cast<uint32_t>(Count) & 0xFFFFu);
  }
  int32_t Offset() const { return static_cast<int32_t>(Packed >> 16); }
  int32_t Count() const { return static_cast<int32_t>(Packed & 0xFFFFu); }

  const uint32_t Packed;
  const int32_t ItemIndex;
};

class TFStoredhistory : public QWidget {
  Q_OBJECT

 public:
  explicit TFStoredhistory(qor::TQorSocket& Socket, QWidget* Parent = nullptr);
  ~TFStoredhistory() override;

  // Rebuilds the item list, selects row Index (none outside the list) and
  // rebuilds the line list.
  void UpdateAllListBoxes(int32_t Index);

  QLabel* Label1 = nullptr;
  QCheckBox* CheckBoxStoredHistory = nullptr;
  QLabel* Label2 = nullptr;
  QListWidget* ListBoxHistoryItems = nullptr;
  QLabel* Label3 = nullptr;
  // The lines of the selected item; a view over a model, so 100,000 lines
  // cost nothing until they are scrolled into view.
  QListView* ListBoxLineData = nullptr;
  QPushButton* ButtonReset = nullptr;
  QPushButton* ButtonOK = nullptr;
  QStatusBar* StatusBar = nullptr;
  QMenu* PopupMenuItems = nullptr;
  QMenu* PopupMenuData = nullptr;

  // The text of each row of the line list, for tests and for the chart.
  int32_t LineRowCount() const;
  QString LineRowText(int32_t Row) const;
  // How many candles the chart shows now.
  int32_t CandleCount() const;
  // The chart draws at most the last ChartWindow lines of the item.
  static constexpr int32_t ChartWindow = 300;
  QChartView* ChartView = nullptr;

  // The menus' actions, for the menus and for tests.
  QAction* ActionSaveData = nullptr;
  QAction* ActionLoadData = nullptr;
  QAction* ActionDeleteData = nullptr;
  QAction* ActionStopUpdates = nullptr;
  QMenu* SortMenu = nullptr;

 protected:
  bool event(QEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  qor::TQorHistoricalData& Store() const;
  // The selected row of the item list (its item index), or -1.
  int32_t SelectedItem() const;
  void PopulateListBoxHistoryItems();
  void PopulateListBoxLineData();
  void AmmendLineItem(int32_t ItemIndex, int32_t Offset);
  // Lines From to To - 1 amended or appended: noted, and shown with the
  // others of this event-loop pass.
  void AmendLines(int32_t ItemIndex, int32_t From, int32_t To);
  // The rows the line list has once the noted lines are shown.
  int32_t RowsWithPending() const;
  void HandleNewItem(const TStoredHistoryEvent& Update);
  void HandleItemUpdated(const TStoredHistoryEvent& Update);
  // A keep-up-to-date item at speed sends hundreds of notifications in one
  // pass of the event loop: each only notes what changed, and this shows it
  // all at once (the lines, the status of the last one, the chart).
  void ApplyLater();
  void ApplyPending();
  void UpdateMenuStates();
  void SaveData();
  void LoadData();
  void DeleteData();
  void StopUpdates();
  void SortData(uint8_t Field);
  void ResetAll();
  void ShowFileError(const QString& Verb, const QString& FileName);

  // The chart follows the line list; changes are gathered and drawn once
  // the event loop is idle, so a burst of lines costs one chart update.
  void ChartRebuildLater();
  void ChartLinesChangedLater(int32_t From);
  void SyncChart();
  void RebuildChart();
  void FitChartAxes();
  // Time labels for the candles as they are and the room they have now.
  void LabelTimeAxis();
  void ApplyChartColours();

  qor::TQorSocket& FSocket;
  qordemo::TStoredLinesModel* FLines = nullptr;
  bool FPopulating = false;

  QChart* FChart = nullptr;
  QCandlestickSeries* FCandles = nullptr;
  // Candle i is drawn at x = its line i: trading time, no room for nights.
  QValueAxis* FBarAxis = nullptr;
  QCategoryAxis* FTimeAxis = nullptr;
  QValueAxis* FPriceAxis = nullptr;
  QTimer* FApplyTimer = nullptr;
  bool FChartRebuild = false;
  // The first line changed since the chart was last drawn; -1 for none.
  int32_t FChartDirtyFrom = -1;
  // The item and line of the chart's first candle.
  int32_t FChartItem = -1;
  int32_t FChartFirstLine = 0;
  // The wall times of the candles, reused for each labelling; the first
  // line, candle count and plot width labelled last (-1: label again).
  std::vector<int64_t> FChartTimes;
  int32_t FLabelledFirst = -1;
  qsizetype FLabelledCount = -1;
  qreal FLabelledWidth = -1;

  // Noted and not yet shown: lines FPendingFrom to FPendingTo - 1 of the
  // listed item (none while FPendingFrom is -1), and the line of the last
  // amended-line status (none while -1).
  int32_t FPendingFrom = -1;
  int32_t FPendingTo = 0;
  int32_t FPendingStatusItem = -1;
  int32_t FPendingStatusLine = 0;
};
