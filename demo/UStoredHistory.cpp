#include "demo/UStoredHistory.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QCandlestickSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <limits>

#include "client/QorSocketAPI.h"
#include "demo/demo_format.h"
#include "demo/demo_widgets.h"
#include "demo/stored_history_model.h"

namespace {

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

// A line's date as chart time (milliseconds since 1970 UTC). Lines requested
// with date format 2 hold UTC seconds; daily bars of format 1 hold yyyymmdd.
qreal LineTime(int32_t Date) {
  if (Date >= 19000101 && Date <= 29991231) {
    const QDate Day(Date / 10000, Date / 100 % 100, Date % 100);
    if (Day.isValid())
      return static_cast<qreal>(Day.startOfDay(QTimeZone::utc()).toMSecsSinceEpoch());
  }
  return static_cast<qreal>(Date) * 1000.0;
}

QCandlestickSet* NewCandle(const qor::TQorHistoricalDataLineItem& Line) {
  return new QCandlestickSet(double{Line.Open}, double{Line.High}, double{Line.Low},
                             double{Line.Close}, LineTime(int32_t{Line.Date}));
}

void SetCandle(QCandlestickSet* Candle, const qor::TQorHistoricalDataLineItem& Line) {
  Candle->setTimestamp(LineTime(int32_t{Line.Date}));
  Candle->setOpen(double{Line.Open});
  Candle->setHigh(double{Line.High});
  Candle->setLow(double{Line.Low});
  Candle->setClose(double{Line.Close});
}

QString NowText() { return QLocale().toString(QTime::currentTime(), QLocale::LongFormat); }

const char* const SortCaptions[] = {"Date", "Open", "High", "Low", "Close", "Trades"};
const qor::TQorHistoricalDataLineFields SortFields[] = {
    qor::srtDate, qor::srtOpen, qor::srtHigh, qor::srtLow, qor::srtClose, qor::srtTradeCount};

}  // namespace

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
  ListBoxLineData->setUniformItemSizes(true);
  ListBoxLineData->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBoxLineData->setModel(FLines);
  ListBoxLineData->setContextMenuPolicy(Qt::CustomContextMenu);

  FCandles = new QCandlestickSeries;
  FCandles->setIncreasingColor(QColor(0x2e, 0x9e, 0x5b));
  FCandles->setDecreasingColor(QColor(0xd0, 0x45, 0x3c));
  FCandles->setBodyOutlineVisible(false);
  FChart = new QChart;
  FChart->addSeries(FCandles);
  FChart->legend()->hide();
  FChart->setMargins(QMargins(4, 4, 4, 4));
  FTimeAxis = new QDateTimeAxis;
  FTimeAxis->setTickCount(5);
  FPriceAxis = new QValueAxis;
  FPriceAxis->setLabelFormat(QStringLiteral("%.2f"));
  FChart->addAxis(FTimeAxis, Qt::AlignBottom);
  FChart->addAxis(FPriceAxis, Qt::AlignRight);
  FCandles->attachAxis(FTimeAxis);
  FCandles->attachAxis(FPriceAxis);
  ChartView = new QChartView(FChart, this);
  ChartView->setObjectName(QStringLiteral("ChartView"));
  ChartView->setRenderHint(QPainter::Antialiasing);
  ChartView->setMinimumHeight(220);
  FChartTimer = new QTimer(this);
  FChartTimer->setSingleShot(true);
  FChartTimer->setInterval(0);
  connect(FChartTimer, &QTimer::timeout, this, &TFStoredhistory::SyncChart);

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

qor::TQorHistoricalData& TFStoredhistory::Store() const { return FSocket.HistoricalDataStore(); }

int32_t TFStoredhistory::SelectedItem() const {
  const QListWidgetItem* Current = ListBoxHistoryItems->currentItem();
  return Current && Current->isSelected() ? ListBoxHistoryItems->row(Current) : -1;
}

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

void TFStoredhistory::PopulateListBoxLineData() {
  const int32_t Item = SelectedItem();
  const bool Bars =
      Item >= 0 && Store().HistoricalItemHistoryType(Item) == qor::TQorHistoricalData::BarLinesType;
  FLines->ShowItem(Bars ? Item : -1);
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
  From = std::min(From, FLines->rowCount());
  To = std::min(To, std::max(From, Store().HistoricalItemLineCount(ItemIndex)));
  if (To <= From) return;
  ListBoxLineData->setUpdatesEnabled(false);
  FLines->LinesChanged(From, To);
  ListBoxLineData->scrollToBottom();
  ListBoxLineData->setUpdatesEnabled(true);
  ChartLinesChangedLater(From);
}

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

void TFStoredhistory::HandleNewItem(const TStoredHistoryEvent& Update) {
  UpdateAllListBoxes(Update.ItemIndex);
  StatusBar->showMessage(NowText() + QStringLiteral(" Index:") + QString::number(Update.ItemIndex) +
                         QStringLiteral(" added ") + QString::number(Update.Count()) +
                         QStringLiteral(" lines"));
}

void TFStoredhistory::HandleItemUpdated(const TStoredHistoryEvent& Update) {
  if (Update.ItemIndex < 0 || Update.ItemIndex != SelectedItem()) return;
  const int32_t Rows = FLines->rowCount();
  // The event carries 16 bits of the offset. Updates come at the end of an
  // item, so a longer item's offset is the one of those bits nearest below
  // the row count.
  int32_t Offset = Update.Offset();
  if (Rows > 0xFFFF && Offset <= Rows) Offset += (Rows - Offset) / 0x10000 * 0x10000;
  if (Offset > Rows) {
    HandleNewItem(Update);
    return;
  }
  // Count lines from Offset on changed. Count is 16 bits too: when it is 0
  // or the item has grown past it, every line up to the end is refreshed.
  const int32_t Lines = Store().HistoricalItemLineCount(Update.ItemIndex);
  int32_t End = Offset + Update.Count();
  if (Update.Count() == 0 || Lines > End) End = Lines;
  AmendLines(Update.ItemIndex, Offset, std::max(End, Offset + 1));
  StatusBar->showMessage(NowText() + QStringLiteral(" Index:") + QString::number(Update.ItemIndex) +
                         QStringLiteral(" amended line ") + QString::number(Offset));
}

void TFStoredhistory::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (Event->spontaneous()) return;  // restored from minimised: nothing new to show
  StatusBar->clearMessage();
  UpdateAllListBoxes(SelectedItem());
}

bool TFStoredhistory::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == ListBoxHistoryItems || Watched == ListBoxLineData) &&
      Event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F5) {
    UpdateAllListBoxes(SelectedItem());
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TFStoredhistory::UpdateMenuStates() {
  const bool Selected = SelectedItem() >= 0;
  ActionSaveData->setEnabled(Selected);
  ActionDeleteData->setEnabled(Selected);
  ActionStopUpdates->setEnabled(Selected);
  SortMenu->setEnabled(Selected);
  for (QAction* Sort : SortMenu->actions()) Sort->setEnabled(Selected);
}

void TFStoredhistory::ShowFileError(const QString& Verb, const QString& FileName) {
  qordemo::ShowMessageBox(this, QMessageBox::Critical, windowTitle(),
                          QStringLiteral("Could not %1 \"%2\": %3")
                              .arg(Verb, FileName, qordemo::PeerText(Store().LastError())),
                          Qt::WindowModal);
}

namespace {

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
  Dialog->open();
}

void TFStoredhistory::LoadData() {
  QFileDialog* Dialog = NewDataFileDialog(this, QFileDialog::AcceptOpen);
  Dialog->setObjectName(QStringLiteral("LoadDataDialog"));
  connect(Dialog, &QFileDialog::fileSelected, this, [this](const QString& Name) {
    if (Name.isEmpty()) return;
    const int32_t RowsBefore = ListBoxHistoryItems->count();
    if (Store().LoadHistoricalItem(Name.toStdString()) < 0) {
      ShowFileError(QStringLiteral("load"), Name);
      return;
    }
    UpdateAllListBoxes(RowsBefore);
  });
  Dialog->open();
}

void TFStoredhistory::DeleteData() {
  const int32_t Item = SelectedItem();
  if (Item < 0) return;
  const int32_t DataId = Store().GetDataIDOfIndex(Item);
  if (DataId > 0) FSocket.CancelHistoricalData(DataId);
  Store().DeleteHistoricalItem(Item);
  UpdateAllListBoxes(Item - 1);
}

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
  PopulateListBoxLineData();
}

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

int32_t TFStoredhistory::LineRowCount() const { return FLines->rowCount(); }

QString TFStoredhistory::LineRowText(int32_t Row) const { return FLines->RowText(Row); }

int32_t TFStoredhistory::CandleCount() const { return FCandles->count(); }

// ---- the chart

void TFStoredhistory::ChartRebuildLater() {
  FChartRebuild = true;
  FChartTimer->start();
}

void TFStoredhistory::ChartLinesChangedLater(int32_t From) {
  FChartDirtyFrom = FChartDirtyFrom < 0 ? From : std::min(FChartDirtyFrom, From);
  FChartTimer->start();
}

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
  for (int32_t L = std::max(FChartDirtyFrom, FChartFirstLine); L < End; ++L) {
    const qor::TQorHistoricalDataLineItem* Line = Items.HistoricalDataLinesItem(FChartItem, L);
    if (!Line) return RebuildChart();
    SetCandle(Sets[L - FChartFirstLine], qor::TQorHistoricalDataLineItem(*Line));
  }
  QList<QCandlestickSet*> Added;
  for (int32_t L = End; L < Rows; ++L) {
    const qor::TQorHistoricalDataLineItem* Line = Items.HistoricalDataLinesItem(FChartItem, L);
    if (!Line) break;
    Added << NewCandle(qor::TQorHistoricalDataLineItem(*Line));
  }
  if (!Added.isEmpty()) FCandles->append(Added);
  const QList<QCandlestickSet*> All = FCandles->sets();
  const int32_t Excess = static_cast<int32_t>(All.size()) - ChartWindow;
  for (int32_t I = 0; I < Excess; ++I) {
    FCandles->take(All[I]);
    delete All[I];
  }
  if (Excess > 0) FChartFirstLine += Excess;
  FChartDirtyFrom = -1;
  FitChartAxes();
}

void TFStoredhistory::RebuildChart() {
  FChartRebuild = false;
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
    Candles << NewCandle(qor::TQorHistoricalDataLineItem(*Line));
  }
  if (!Candles.isEmpty()) FCandles->append(Candles);
  FitChartAxes();
}

void TFStoredhistory::FitChartAxes() {
  const QList<QCandlestickSet*> Sets = FCandles->sets();
  if (Sets.isEmpty()) {
    FTimeAxis->setRange(QDateTime::currentDateTime().addSecs(-3600), QDateTime::currentDateTime());
    FPriceAxis->setRange(0, 1);
    return;
  }
  qreal First = std::numeric_limits<qreal>::max(), Last = std::numeric_limits<qreal>::lowest();
  qreal Low = std::numeric_limits<qreal>::max(), High = std::numeric_limits<qreal>::lowest();
  for (const QCandlestickSet* Candle : Sets) {
    First = std::min(First, Candle->timestamp());
    Last = std::max(Last, Candle->timestamp());
    Low = std::min(Low, Candle->low());
    High = std::max(High, Candle->high());
  }
  // Half a bar of room at each end, so the outer candles are whole.
  const qreal Pad = Sets.size() > 1 ? (Last - First) / (Sets.size() - 1) / 2 : 30000.0;
  FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(First - Pad)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Last + Pad)));
  const qreal Span = Last - First;
  FTimeAxis->setFormat(Span >= 3 * 86400000.0 ? QStringLiteral("yyyy-MM-dd")
                       : Span >= 86400000.0   ? QStringLiteral("MM-dd hh:mm")
                       : Span >= 600000.0     ? QStringLiteral("hh:mm")
                                              : QStringLiteral("hh:mm:ss"));
  const qreal Margin = High > Low ? (High - Low) * 0.05 : std::max(1e-6, std::abs(High) * 0.01);
  FPriceAxis->setRange(Low - Margin, High + Margin);
}
