/*
 * Shows the socket's stored history in a window: an item list, the selected item's lines behind a
 * model, and a candlestick chart of the last lines. A new item rebuilds the lists at once. An
 * update for the selected item is only noted as a pending line range, and a single-shot timer
 * later runs ApplyPending, which refreshes the model first and then the chart, because the chart
 * takes its row count from the model. User commands act on the store and then, if they changed it,
 * repopulate the lists. FPopulating keeps selection signals raised during a rebuild from loading
 * the lines again.
 */
#include "demo/UStoredHistory.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QCandlestickSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <limits>

#include "client/QorSocketAPI.h"
#include "demo/demo_format.h"
#include "demo/demo_widgets.h"
#include "demo/stored_history_chart.h"
#include "demo/stored_history_model.h"

namespace {

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

// Line LineIndex's candle, at x = LineIndex.
QCandlestickSet* NewCandle(const qor::TQorHistoricalDataLineItem& Line, int32_t LineIndex) {
  // The last argument is the set's timestamp, which a candlestick series on a value axis uses as
  // the x position. The line index goes there, so bars stand one unit apart whatever time passed
  // between them.
  return new QCandlestickSet(double{Line.Open}, double{Line.High}, double{Line.Low},
                             double{Line.Close}, LineIndex);
}

// Changes the four prices in place and leaves the timestamp alone, so an amended candle keeps its
// x position and its place in the series.
void SetCandle(QCandlestickSet* Candle, const qor::TQorHistoricalDataLineItem& Line) {
  Candle->setOpen(double{Line.Open});
  Candle->setHigh(double{Line.High});
  Candle->setLow(double{Line.Low});
  Candle->setClose(double{Line.Close});
}

QString NowText() { return QLocale().toString(QTime::currentTime(), QLocale::LongFormat); }

// Paired by index with SortFields: the constructor's menu loop runs over the length of SortFields
// and reads the caption at the same index, so both arrays need the same order and length.
const char* const SortCaptions[] = {"Date", "Open", "High", "Low", "Close", "Trades"};
const qor::TQorHistoricalDataLineFields SortFields[] = {
    qor::srtDate, qor::srtOpen, qor::srtHigh, qor::srtLow, qor::srtClose, qor::srtTradeCount};

}  // namespace

// Builds the widgets, chart, menus and connections in dependency order. The chart and its axes
// must exist before ApplyChartColours and FitChartAxes run, and the item list and menu actions
// before the closing UpdateMenuStates, which disables what needs a selection.
TFStoredhistory::TFStoredhistory(qor::TQorSocket& Socket, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FSocket(Socket) {
  setWindowTitle(QStringLiteral("Stored history items and data"));
  resize(640, 760);

  Label1 = NewLabel(this, "Label1",
                    QStringLiteral("The stored history (when activated) is shown. here.  See help "
                                   "topic."));
  CheckBoxStoredHistory = new QCheckBox(QStringLiteral("Use stored history"), this);
  CheckBoxStoredHistory->setObjectName(QStringLiteral("CheckBoxStoredHistory"));
  Label2 = NewLabel(this, "Label2",
                    QStringLiteral("Each GetHistory_xxx  request will create a new history item, "
                                   "as listed here."));
  ListBoxHistoryItems = new QListWidget(this);
  ListBoxHistoryItems->setObjectName(QStringLiteral("ListBoxHistoryItems"));
  ListBoxHistoryItems->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBoxHistoryItems->setContextMenuPolicy(Qt::CustomContextMenu);
  ListBoxHistoryItems->setMinimumHeight(90);
  Label3 = NewLabel(this, "Label3",
                    QStringLiteral("Individual lines of history / tick data of the history item "
                                   "selected above."));

  FLines = new qordemo::TStoredLinesModel(Store(), this);
  ListBoxLineData = new QListView(this);
  ListBoxLineData->setObjectName(QStringLiteral("ListBoxLineData"));
  // Lets the view measure one row and assume the rest are the same, instead of asking the model
  // about each line of a long item.
  ListBoxLineData->setUniformItemSizes(true);
  ListBoxLineData->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBoxLineData->setModel(FLines);
  ListBoxLineData->setContextMenuPolicy(Qt::CustomContextMenu);

  FCandles = new QCandlestickSeries;
  FCandles->setBodyOutlineVisible(false);
  FCandles->setBodyWidth(0.7);
  // 300 candles have a pixel or two each: the default 5 would overlap them.
  FCandles->setMinimumColumnWidth(1);
  FChart = new QChart;
  FChart->addSeries(FCandles);
  FChart->legend()->hide();
  FChart->setMargins(QMargins(4, 4, 4, 4));
  FChart->setBackgroundRoundness(0);
  FChart->setPlotAreaBackgroundVisible(true);
  // The candles place themselves on a value axis only; the labels are on
  // a category axis over the same range, drawn in its place.
  FBarAxis = new QValueAxis;
  FBarAxis->setVisible(false);
  FTimeAxis = new QCategoryAxis;
  FTimeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  FPriceAxis = new QValueAxis;
  // Dynamic ticks from an interval of 0 would never end.
  FPriceAxis->setTickInterval(1);
  FPriceAxis->setTickType(QValueAxis::TicksDynamic);
  FChart->addAxis(FBarAxis, Qt::AlignBottom);
  FChart->addAxis(FTimeAxis, Qt::AlignBottom);
  FChart->addAxis(FPriceAxis, Qt::AlignRight);
  // attachAxis needs the series and the axis to belong to the same chart already, so addSeries and
  // the addAxis calls come first. FTimeAxis is not attached, so FitChartAxes has to give it the
  // same range as FBarAxis.
  FCandles->attachAxis(FBarAxis);
  FCandles->attachAxis(FPriceAxis);
  ChartView = new QChartView(FChart, this);
  ChartView->setObjectName(QStringLiteral("ChartView"));
  ChartView->setRenderHint(QPainter::Antialiasing);
  ChartView->setMinimumHeight(220);
  FApplyTimer = new QTimer(this);
  FApplyTimer->setSingleShot(true);
  FApplyTimer->setInterval(qordemo::RedrawIntervalMs);
  connect(FApplyTimer, &QTimer::timeout, this, &TFStoredhistory::ApplyPending);
  // The labels that fit depend on the plot's width; they are set after the
  // chart's layout pass, not inside it.
  connect(FChart, &QChart::plotAreaChanged, this, &TFStoredhistory::LabelTimeAxis,
          Qt::QueuedConnection);
  FChartTimes.reserve(ChartWindow);
  ApplyChartColours();
  // With no candles yet, this gives the axes a valid default range, so the empty chart can be
  // drawn before any item is selected.
  FitChartAxes();

  ButtonReset = new QPushButton(QStringLiteral("Reset / erase all"), this);
  ButtonReset->setObjectName(QStringLiteral("ButtonReset"));
  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(true);

  PopupMenuItems = new QMenu(this);
  PopupMenuItems->setObjectName(QStringLiteral("PopupMenuItems"));
  ActionSaveData = PopupMenuItems->addAction(QStringLiteral("Save data"));
  ActionLoadData = PopupMenuItems->addAction(QStringLiteral("Load data"));
  ActionDeleteData = PopupMenuItems->addAction(QStringLiteral("Delete data"));
  PopupMenuData = new QMenu(this);
  PopupMenuData->setObjectName(QStringLiteral("PopupMenuData"));
  ActionStopUpdates = PopupMenuData->addAction(QStringLiteral("Stop updates"));
  PopupMenuData->addSeparator();
  SortMenu = PopupMenuData->addMenu(QStringLiteral("Sort data..."));
  for (size_t I = 0; I < std::size(SortFields); ++I) {
    const qor::TQorHistoricalDataLineFields Field = SortFields[I];
    connect(SortMenu->addAction(QString::fromLatin1(SortCaptions[I])), &QAction::triggered, this,
            [this, Field] { SortData(Field); });
  }

  connect(ActionSaveData, &QAction::triggered, this, &TFStoredhistory::SaveData);
  connect(ActionLoadData, &QAction::triggered, this, &TFStoredhistory::LoadData);
  connect(ActionDeleteData, &QAction::triggered, this, &TFStoredhistory::DeleteData);
  connect(ActionStopUpdates, &QAction::triggered, this, &TFStoredhistory::StopUpdates);
  connect(PopupMenuItems, &QMenu::aboutToShow, this, &TFStoredhistory::UpdateMenuStates);
  connect(PopupMenuData, &QMenu::aboutToShow, this, &TFStoredhistory::UpdateMenuStates);
  connect(ListBoxHistoryItems, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) {
            // For a scroll area the requested position is in viewport coordinates, so it is mapped
            // through the viewport and not through the list widget itself.
            PopupMenuItems->popup(ListBoxHistoryItems->viewport()->mapToGlobal(At));
          });
  connect(ListBoxLineData, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    PopupMenuData->popup(ListBoxLineData->viewport()->mapToGlobal(At));
  });
  connect(ListBoxHistoryItems, &QListWidget::itemSelectionChanged, this,
          &TFStoredhistory::UpdateMenuStates);
  // A row picked by the user (click or keys) shows its lines; the rebuilds
  // of the list show them themselves.
  connect(ListBoxHistoryItems, &QListWidget::itemSelectionChanged, this, [this] {
    if (!FPopulating) PopulateListBoxLineData();
  });
  connect(CheckBoxStoredHistory, &QCheckBox::toggled, this,
          [this](bool Checked) { FSocket.SetStoredHistoricalData(Checked); });
  connect(ButtonReset, &QPushButton::clicked, this, &TFStoredhistory::ResetAll);
  connect(ButtonOK, &QPushButton::clicked, this, &QWidget::hide);
  ListBoxHistoryItems->installEventFilter(this);
  ListBoxLineData->installEventFilter(this);

  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(ButtonReset);
  Buttons->addStretch(1);
  Buttons->addWidget(ButtonOK);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(8, 8, 8, 0);
  Layout->addWidget(Label1);
  Layout->addWidget(CheckBoxStoredHistory);
  Layout->addSpacing(4);
  Layout->addWidget(Label2);
  Layout->addWidget(ListBoxHistoryItems, 1);
  Layout->addWidget(Label3);
  Layout->addWidget(ListBoxLineData, 3);
  Layout->addWidget(ChartView, 3);
  Layout->addLayout(Buttons);
  Layout->addWidget(StatusBar);

  UpdateMenuStates();
}

TFStoredhistory::~TFStoredhistory() = default;

// Asks the socket each time and keeps no pointer of its own. The reference is mutable although the
// method is const, and the handlers sort, load and delete through it.
qor::TQorHistoricalData& TFStoredhistory::Store() const { return FSocket.HistoricalDataStore(); }

// Both tests are needed: Qt keeps a current item apart from the selection, so after a
// clearSelection there may still be a current row that the user does not see as chosen.
int32_t TFStoredhistory::SelectedItem() const {
  const QListWidgetItem* Current = ListBoxHistoryItems->currentItem();
  return Current && Current->isSelected() ? ListBoxHistoryItems->row(Current) : -1;
}

// Populating the item list selects its first row by default, so the wanted selection is set
// afterwards. FPopulating is raised again because the populate call has lowered it, and the lines
// are then loaded once, explicitly. An Index outside the list, such as -1, leaves nothing selected
// and the line list without an item.
void TFStoredhistory::UpdateAllListBoxes(int32_t Index) {
  PopulateListBoxHistoryItems();
  FPopulating = true;
  if (Index >= 0 && Index < ListBoxHistoryItems->count()) {
    ListBoxHistoryItems->setCurrentRow(Index, QItemSelectionModel::ClearAndSelect);
  } else {
    ListBoxHistoryItems->setCurrentRow(-1, QItemSelectionModel::Clear);
    ListBoxHistoryItems->clearSelection();
  }
  FPopulating = false;
  PopulateListBoxLineData();
}

void TFStoredhistory::PopulateListBoxHistoryItems() {
  FPopulating = true;
  ListBoxHistoryItems->clear();
  qor::TQorHistoricalData& Items = Store();
  for (int32_t I = 0; I < Items.HistoricalItemCount(); ++I) {
    if (Items.HistoricalItemHistoryType(I) != qor::TQorHistoricalData::BarLinesType) continue;
    // The record is packed: a copy is read, not a reference into the item.
    const qor::TQorHistoricalDataReqParam Params = *Items.HistoricalDataRequestParams(I);
    ListBoxHistoryItems->addItem(qordemo::StoredItemRowText(I, Items.GetDataIDOfIndex(I), Params));
  }
  if (ListBoxHistoryItems->count() > 0)
    ListBoxHistoryItems->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  FPopulating = false;
  UpdateMenuStates();
}

// Points the model at the selected item, or at none (-1) when nothing is selected or the item does
// not hold bars. Call it after anything that reorders or replaces the lines: it drops the pending
// range, which described the former rows, and asks for a full chart rebuild.
void TFStoredhistory::PopulateListBoxLineData() {
  const int32_t Item = SelectedItem();
  const bool Bars =
      Item >= 0 && Store().HistoricalItemHistoryType(Item) == qor::TQorHistoricalData::BarLinesType;
  FLines->ShowItem(Bars ? Item : -1);
  // The list now holds every line: nothing noted is left to show.
  FPendingFrom = -1;
  FPendingTo = 0;
  ChartRebuildLater();
}

void TFStoredhistory::AmmendLineItem(int32_t ItemIndex, int32_t Offset) {
  AmendLines(ItemIndex, Offset, Offset + 1);
}

void TFStoredhistory::AmendLines(int32_t ItemIndex, int32_t From, int32_t To) {
  if (Store().HistoricalItemHistoryType(ItemIndex) != qor::TQorHistoricalData::BarLinesType ||
      ItemIndex != FLines->ItemIndex() || From < 0 || To <= From)
    return;
  // Rows may only be appended at the end: a gap would be rows the store
  // does not describe.
  From = std::min(From, RowsWithPending());
  // Clamps the end to what the store holds, but never below From. With 10 lines stored, From 8 and
  // To 12 become 8 to 10; From 10 and To 11 become an empty range, which the next test drops.
  To = std::min(To, std::max(From, Store().HistoricalItemLineCount(ItemIndex)));
  if (To <= From) return;
  FPendingFrom = FPendingFrom < 0 ? From : std::min(FPendingFrom, From);
  FPendingTo = std::max(FPendingTo, To);
  ChartLinesChangedLater(From);
}

int32_t TFStoredhistory::RowsWithPending() const {
  return std::max(FLines->rowCount(), FPendingFrom < 0 ? 0 : FPendingTo);
}

void TFStoredhistory::ApplyLater() {
  // Restarting a running timer would cost a timer per notification.
  if (!FApplyTimer->isActive()) FApplyTimer->start();
}

// Runs when the timer fires. The model must take the noted lines before SyncChart, which compares
// the model's row count with the candles. The notes are cleared once shown, so a run caused by a
// chart rebuild alone neither scrolls the list nor repeats a status message.
void TFStoredhistory::ApplyPending() {
  if (FPendingFrom >= 0) {
    FLines->LinesChanged(FPendingFrom, FPendingTo);
    ListBoxLineData->scrollToBottom();
    FPendingFrom = -1;
    FPendingTo = 0;
  }
  if (FPendingStatusItem >= 0) {
    StatusBar->showMessage(NowText() + QStringLiteral(" Index:") +
                           QString::number(FPendingStatusItem) + QStringLiteral(" amended line ") +
                           QString::number(FPendingStatusLine));
    FPendingStatusItem = -1;
  }
  SyncChart();
}

// The two custom types are posted as TStoredHistoryEvent, which is what makes the casts valid.
// They are consumed here; other events must reach QWidget for the window to work normally.
bool TFStoredhistory::event(QEvent* Event) {
  if (Event->type() == TStoredHistoryEvent::NewItem) {
    HandleNewItem(*static_cast<TStoredHistoryEvent*>(Event));
    return true;
  }
  if (Event->type() == TStoredHistoryEvent::ItemUpdated) {
    HandleItemUpdated(*static_cast<TStoredHistoryEvent*>(Event));
    return true;
  }
  return QWidget::event(Event);
}

// Clearing the pending status first keeps a timer that is already running from replacing the
// "added" message below with an older "amended" one.
void TFStoredhistory::HandleNewItem(const TStoredHistoryEvent& Update) {
  // Rare, and what follows depends on the rebuilt lists: done at once.
  FPendingStatusItem = -1;
  UpdateAllListBoxes(Update.ItemIndex);
  StatusBar->showMessage(NowText() + QStringLiteral(" Index:") + QString::number(Update.ItemIndex) +
                         QStringLiteral(" added ") + QString::number(Update.Count()) +
                         QStringLiteral(" lines"));
}

// Updates for an item that is not selected are dropped: its lines are read from the store when it
// is selected. For the selected item this restores the full offset, works out the end of the
// changed range and leaves the drawing to the timer.
void TFStoredhistory::HandleItemUpdated(const TStoredHistoryEvent& Update) {
  if (Update.ItemIndex < 0 || Update.ItemIndex != SelectedItem()) return;
  const int32_t Rows = RowsWithPending();
  // The event carries 16 bits of the offset. Updates come at the end of an
  // item, so a longer item's offset is the one of those bits nearest below
  // the row count.
  int32_t Offset = Update.Offset();
  if (Rows > 0xFFFF && Offset <= Rows) Offset += (Rows - Offset) / 0x10000 * 0x10000;
  // An offset past the known rows means lines in between were not announced, so everything is
  // rebuilt from the store.
  if (Offset > Rows) {
    HandleNewItem(Update);
    return;
  }
  // Count lines from Offset on changed. Count is 16 bits too: when it is 0
  // or the item has grown past it, every line up to the end is refreshed.
  const int32_t Lines = Store().HistoricalItemLineCount(Update.ItemIndex);
  // Offset 500 with count 1 ends at 501, but if the store already holds 503 lines the end becomes
  // 503, so lines added since the event was posted are shown too. Later events for them just
  // refresh the same rows.
  int32_t End = Offset + Update.Count();
  if (Update.Count() == 0 || Lines > End) End = Lines;
  AmendLines(Update.ItemIndex, Offset, std::max(End, Offset + 1));
  FPendingStatusItem = Update.ItemIndex;
  FPendingStatusLine = Offset;
  ApplyLater();
}

void TFStoredhistory::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::ApplicationPaletteChange)
    ApplyChartColours();
}

void TFStoredhistory::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (Event->spontaneous()) return;  // restored from minimised: nothing new to show
  StatusBar->clearMessage();
  // The argument is evaluated before the call, so the selected row is read while the old list
  // still exists and is chosen again after the rebuild.
  UpdateAllListBoxes(SelectedItem());
}

// F5 in either list reloads everything and keeps the selected row. Acting on the release means
// that a held key does not queue a rebuild for each repeated press.
bool TFStoredhistory::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == ListBoxHistoryItems || Watched == ListBoxLineData) &&
      Event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F5) {
    UpdateAllListBoxes(SelectedItem());
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// Runs on each selection change, after each rebuild of the item list and just before a menu opens.
// "Load data" is left out because it needs no selected item.
void TFStoredhistory::UpdateMenuStates() {
  const bool Selected = SelectedItem() >= 0;
  ActionSaveData->setEnabled(Selected);
  ActionDeleteData->setEnabled(Selected);
  ActionStopUpdates->setEnabled(Selected);
  SortMenu->setEnabled(Selected);
  for (QAction* Sort : SortMenu->actions()) Sort->setEnabled(Selected);
}

// Call this directly after the store call that failed, since the reason comes from LastError.
// Passing the three texts to one arg call fills them in a single pass, so a file name that
// contains "%3" is not expanded again.
void TFStoredhistory::ShowFileError(const QString& Verb, const QString& FileName) {
  qordemo::ShowMessageBox(this, QMessageBox::Critical, windowTitle(),
                          QStringLiteral("Could not %1 \"%2\": %3")
                              .arg(Verb, FileName, qordemo::PeerText(Store().LastError())),
                          Qt::WindowModal);
}

namespace {

// The dialog deletes itself when closed, so callers must not keep the pointer. Saving accepts any
// name, as the file need not exist yet; loading accepts an existing file.
QFileDialog* NewDataFileDialog(QWidget* Parent, QFileDialog::AcceptMode Mode) {
  auto* Dialog = new QFileDialog(Parent);
  Dialog->setAttribute(Qt::WA_DeleteOnClose);
  Dialog->setOption(QFileDialog::DontUseNativeDialog);
  Dialog->setAcceptMode(Mode);
  Dialog->setFileMode(Mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                      : QFileDialog::ExistingFile);
  Dialog->setNameFilters({QStringLiteral("Data (*.data)"), QStringLiteral("AnyFile (*.*)")});
  return Dialog;
}

}  // namespace

void TFStoredhistory::SaveData() {
  const int32_t Item = SelectedItem();
  if (Item < 0) return;
  QFileDialog* Dialog = NewDataFileDialog(this, QFileDialog::AcceptSave);
  Dialog->setObjectName(QStringLiteral("SaveDataDialog"));
  // The item is named again when the file is chosen: the list may have
  // changed while the dialog was open.
  const int32_t DataId = Store().GetDataIDOfIndex(Item);
  connect(Dialog, &QFileDialog::fileSelected, this, [this, Item, DataId](const QString& Name) {
    if (Name.isEmpty()) return;
    if (Store().GetDataIDOfIndex(Item) != DataId) return;
    if (!Store().SaveHistoricalItem(Item, Name.toStdString()))
      ShowFileError(QStringLiteral("save"), Name);
  });
  // open() returns at once and the choice arrives later through fileSelected, which is why the
  // lambda captures the row and id by value.
  Dialog->open();
}

void TFStoredhistory::LoadData() {
  QFileDialog* Dialog = NewDataFileDialog(this, QFileDialog::AcceptOpen);
  Dialog->setObjectName(QStringLiteral("LoadDataDialog"));
  connect(Dialog, &QFileDialog::fileSelected, this, [this](const QString& Name) {
    if (Name.isEmpty()) return;
    // Counted before loading: with 3 rows in the list, row 3 is selected afterwards, the first one
    // past the old end. If the list did not grow, that row does not exist and nothing is selected.
    const int32_t RowsBefore = ListBoxHistoryItems->count();
    if (Store().LoadHistoricalItem(Name.toStdString()) < 0) {
      ShowFileError(QStringLiteral("load"), Name);
      return;
    }
    UpdateAllListBoxes(RowsBefore);
  });
  Dialog->open();
}

// The id is looked up and the request cancelled while the item still exists, because the row means
// nothing to the store once the item is gone. The row above is selected next; deleting row 0
// passes -1 and leaves no selection.
void TFStoredhistory::DeleteData() {
  const int32_t Item = SelectedItem();
  if (Item < 0) return;
  const int32_t DataId = Store().GetDataIDOfIndex(Item);
  if (DataId > 0) FSocket.CancelHistoricalData(DataId);
  Store().DeleteHistoricalItem(Item);
  UpdateAllListBoxes(Item - 1);
}

// Cancels the request and leaves the item and its lines in the store. An id of 0 has no request
// behind it and is skipped.
void TFStoredhistory::StopUpdates() {
  const int32_t Item = SelectedItem();
  if (Item < 0) return;
  const int32_t DataId = Store().GetDataIDOfIndex(Item);
  if (DataId > 0) FSocket.CancelHistoricalData(DataId);
}

void TFStoredhistory::SortData(uint8_t Field) {
  const int32_t Item = SelectedItem();
  if (Item < 0) return;
  qor::TQorHistoricalDataLinesSortCriteria Criteria;
  Criteria.SortField = static_cast<qor::TQorHistoricalDataLineFields>(Field);
  Criteria.ReverseOrder = false;
  Store().SortHistoricalDataLines(Item, Criteria);
  // The sort moves lines within the same item, so no row count changes and a pending range would
  // not cover it; the whole list and chart are read again.
  PopulateListBoxLineData();
}

// The requests are cancelled before Clear, since their ids can be looked up only while the items
// are in the store.
void TFStoredhistory::ResetAll() {
  qor::TQorHistoricalData& Items = Store();
  for (int32_t I = 0; I < Items.HistoricalItemCount(); ++I) {
    // Loaded items have no request (id 0): nothing to cancel.
    const int32_t DataId = Items.GetDataIDOfIndex(I);
    if (DataId > 0) FSocket.CancelHistoricalData(DataId);
  }
  Items.Clear();
  UpdateAllListBoxes(-1);
}

// Counts what the model shows now; lines that are noted but not yet applied are not included.
int32_t TFStoredhistory::LineRowCount() const { return FLines->rowCount(); }

QString TFStoredhistory::LineRowText(int32_t Row) const { return FLines->RowText(Row); }

int32_t TFStoredhistory::CandleCount() const { return FCandles->count(); }

// ---- the chart

void TFStoredhistory::ChartRebuildLater() {
  FChartRebuild = true;
  ApplyLater();
}

void TFStoredhistory::ChartLinesChangedLater(int32_t From) {
  FChartDirtyFrom = FChartDirtyFrom < 0 ? From : std::min(FChartDirtyFrom, From);
  ApplyLater();
}

// Brings the candles in line with the model, reusing them where possible. It rebuilds when asked
// to, when the item changed, when there are fewer rows than candles cover, or when more than 75
// lines (a quarter of the window) are new, as moving that many one by one gains little.
void TFStoredhistory::SyncChart() {
  const int32_t Rows = FLines->rowCount();
  const int32_t Shown = FCandles->count();
  const int32_t End = FChartFirstLine + Shown;
  if (FChartRebuild || FLines->ItemIndex() != FChartItem || Rows < End ||
      Rows - End > ChartWindow / 4) {
    RebuildChart();
    return;
  }
  if (FChartDirtyFrom < 0) return;
  // Amended candles change in place; new lines become new candles and the
  // oldest ones leave the window.
  qor::TQorHistoricalData& Items = Store();
  const QList<QCandlestickSet*> Sets = FCandles->sets();
  // Lines before the window have no candle, so the loop starts at the window's first line at the
  // earliest. Line L belongs to set L - FChartFirstLine, a mapping that holds because the sets
  // cover consecutive lines.
  for (int32_t L = std::max(FChartDirtyFrom, FChartFirstLine); L < End; ++L) {
    const qor::TQorHistoricalDataLineItem* Line = Items.HistoricalDataLinesItem(FChartItem, L);
    if (!Line) return RebuildChart();
    SetCandle(Sets[L - FChartFirstLine], qor::TQorHistoricalDataLineItem(*Line));
  }
  QList<QCandlestickSet*> Added;
  for (int32_t L = End; L < Rows; ++L) {
    const qor::TQorHistoricalDataLineItem* Line = Items.HistoricalDataLinesItem(FChartItem, L);
    if (!Line) break;
    Added << NewCandle(qor::TQorHistoricalDataLineItem(*Line), L);
  }
  if (!Added.isEmpty()) FCandles->append(Added);
  const QList<QCandlestickSet*> All = FCandles->sets();
  const int32_t Excess = static_cast<int32_t>(All.size()) - ChartWindow;
  for (int32_t I = 0; I < Excess; ++I) {
    // take() removes the set from the series without deleting it and hands over ownership, hence
    // the delete.
    FCandles->take(All[I]);
    delete All[I];
  }
  if (Excess > 0) FChartFirstLine += Excess;
  FChartDirtyFrom = -1;
  FitChartAxes();
}

void TFStoredhistory::RebuildChart() {
  FChartRebuild = false;
  // Forces new labels. Another item may have the same first line, candle count and plot width, and
  // LabelTimeAxis would then keep the former item's times.
  FLabelledCount = -1;
  FChartDirtyFrom = -1;
  FCandles->clear();
  FChartItem = FLines->ItemIndex();
  const int32_t Rows = FLines->rowCount();
  FChartFirstLine = std::max(0, Rows - ChartWindow);
  QList<QCandlestickSet*> Candles;
  qor::TQorHistoricalData& Items = Store();
  for (int32_t L = FChartFirstLine; FChartItem >= 0 && L < Rows; ++L) {
    const qor::TQorHistoricalDataLineItem* Line = Items.HistoricalDataLinesItem(FChartItem, L);
    if (!Line) break;
    Candles << NewCandle(qor::TQorHistoricalDataLineItem(*Line), L);
  }
  if (!Candles.isEmpty()) FCandles->append(Candles);
  FitChartAxes();
}

// Fits the price range to the candles shown and both horizontal axes to their lines, then labels
// the times. An empty chart uses the scale for 0 to 1, since the starting values of Low and High
// would otherwise form an inverted range.
void TFStoredhistory::FitChartAxes() {
  const QList<QCandlestickSet*> Sets = FCandles->sets();
  qreal Low = std::numeric_limits<qreal>::max(), High = std::numeric_limits<qreal>::lowest();
  for (const QCandlestickSet* Candle : Sets) {
    Low = std::min(Low, Candle->low());
    High = std::max(High, Candle->high());
  }
  const qordemo::TPriceScale Scale =
      Sets.isEmpty() ? qordemo::PriceScale(0, 1) : qordemo::PriceScale(Low, High);
  // The step grows before the range does and shrinks after it, so no
  // moment has a wide range cut in small steps.
  if (Scale.Step > FPriceAxis->tickInterval()) FPriceAxis->setTickInterval(Scale.Step);
  FPriceAxis->setRange(Scale.Min, Scale.Max);
  FPriceAxis->setTickAnchor(Scale.Anchor);
  FPriceAxis->setTickInterval(Scale.Step);
  FPriceAxis->setLabelFormat(QStringLiteral("%.") + QString::number(Scale.Decimals) +
                             QLatin1Char('f'));
  // Half a bar of room at each end, so the outer candles are whole.
  const qreal First = FChartFirstLine;
  const qreal Last = First + std::max<qreal>(Sets.size(), 1) - 1;
  FBarAxis->setRange(First - 0.5, Last + 0.5);
  FTimeAxis->setRange(First - 0.5, Last + 0.5);
  LabelTimeAxis();
}

// Runs after each axis fit and, queued, after each change of the plot area. The early return
// matters for the second path: new labels can themselves cause a layout change, and a call with
// the same width must end there.
void TFStoredhistory::LabelTimeAxis() {
  const QList<QCandlestickSet*> Sets = FCandles->sets();
  const qreal Width = FChart->plotArea().width();
  // An amended last bar keeps its time: its labels stay.
  if (FLabelledFirst == FChartFirstLine && FLabelledCount == Sets.size() && FLabelledWidth == Width)
    return;
  FLabelledFirst = FChartFirstLine;
  FLabelledCount = Sets.size();
  FLabelledWidth = Width;
  FChartTimes.clear();
  qor::TQorHistoricalData& Items = Store();
  for (int32_t L = FChartFirstLine; FChartItem >= 0 && L < FChartFirstLine + Sets.size(); ++L) {
    const qor::TQorHistoricalDataLineItem* Line = Items.HistoricalDataLinesItem(FChartItem, L);
    if (!Line) break;
    FChartTimes.push_back(qordemo::BarWallTime(int32_t{Line->Date}));
  }
  // If "00:00" is 30 wide, a plot of 200 allows 200 / 60 = 3 labels and one of 600 would allow 10,
  // which is cut to 8. A plot with no width yet still gets 1.
  const QFontMetricsF Metrics(FTimeAxis->labelsFont());
  // At most 8, each with room for a time and some space.
  const int MaxLabels = std::clamp(
      static_cast<int>(Width / (Metrics.horizontalAdvance(QStringLiteral("00:00")) * 2)), 1, 8);
  const QList<qordemo::TTimeLabel> Labels = qordemo::TimeLabels(
      FChartTimes, Sets.isEmpty() ? 0 : Width / Sets.size(), Metrics, MaxLabels);
  // The axis keeps one of equal labels: a time seen on two days gets
  // trailing spaces.
  QStringList Texts;
  for (const qordemo::TTimeLabel& Label : Labels) {
    QString Text = Label.Text;
    while (Texts.contains(Text)) Text += QLatin1Char(' ');
    Texts << Text;
  }
  // Labels stand at their lines, so a window that slides by a bar mostly
  // keeps them; the axis is redrawn only when they change.
  bool Same = FTimeAxis->categoriesLabels() == Texts;
  // Equal texts are not enough: the same times can stand at other lines, so each label's position
  // is compared too. Texts[I] is a valid category here because the loop stops unless the lists
  // matched.
  for (qsizetype I = 0; Same && I < Labels.size(); ++I)
    Same = FTimeAxis->endValue(Texts[I]) == qreal(FChartFirstLine + Labels[I].Bar);
  if (Same) return;
  for (const QString& Old : FTimeAxis->categoriesLabels()) FTimeAxis->remove(Old);
  // The axis gives a label the room of its category, which starts at the
  // label before: the first one gets as much room as its text needs.
  if (!Labels.isEmpty()) FTimeAxis->setStartValue(FChartFirstLine - Sets.size());
  // A category axis accepts a category only if it ends beyond the one before, so the labels have
  // to come in ascending bar order.
  for (qsizetype I = 0; I < Labels.size(); ++I)
    FTimeAxis->append(Texts[I], FChartFirstLine + Labels[I].Bar);
}

// Takes the colours from the window's palette, so it is run again on each palette change. FBarAxis
// is skipped because it is hidden.
void TFStoredhistory::ApplyChartColours() {
  const qordemo::TChartColours Colours = qordemo::ChartColours(palette());
  FChart->setBackgroundBrush(Colours.Background);
  FChart->setBackgroundPen(Qt::NoPen);
  FChart->setPlotAreaBackgroundBrush(Colours.PlotArea);
  FChart->setPlotAreaBackgroundPen(QPen(Colours.AxisLine));
  ChartView->setBackgroundBrush(Colours.Background);
  for (QAbstractAxis* Axis :
       {static_cast<QAbstractAxis*>(FTimeAxis), static_cast<QAbstractAxis*>(FPriceAxis)}) {
    Axis->setLabelsColor(Colours.Text);
    Axis->setGridLineColor(Colours.Grid);
    Axis->setLinePenColor(Colours.AxisLine);
  }
  FCandles->setIncreasingColor(Colours.Increasing);
  FCandles->setDecreasingColor(Colours.Decreasing);
  FCandles->setPen(QPen(Colours.Wick));
}
