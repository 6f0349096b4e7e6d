#include "demo/UDepth.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "client/QorSocketAPI.h"
#include "demo/demo_format.h"
#include "demo/demo_widgets.h"
#include "demo/palette_colours.h"

namespace {

using qordemo::TDepthLadder;

const QString ExpiryPlaceholder = QStringLiteral("EXPIRY");
constexpr int GridRows = TDepthLadder::Rows + 1;  // the header row and the ladder

// The hues of the two sides. Cells take a share of them over the palette's
// Base, small enough that the numbers stay the thing to read; bars take them
// whole, made lighter or darker until they stand out from the plot area.
const QColor BidHue(56, 158, 84);
const QColor AskHue(214, 72, 62);
constexpr double CellTintShare = 0.18;
constexpr double ReadableText = 4.5;
constexpr double VisibleShape = 3.0;
constexpr double GridLineShare = 0.2;

QLineEdit* NewEdit(QWidget* Parent, const char* Name, const QString& Text, int Chars) {
  auto* Edit = new QLineEdit(Text, Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  Edit->setValidator(qordemo::NewUpperCaseValidator(Edit));
  Edit->setFixedWidth(Edit->fontMetrics().horizontalAdvance(QLatin1Char('W')) * Chars);
  return Edit;
}

bool IsBidColumn(int Column) { return Column < 3; }

// Sizes and prices are read down a column: they line up on the right.
Qt::Alignment CellAlignment(int Column) {
  const bool MMId = Column == 0 || Column == TDepthLadder::Columns - 1;
  return (MMId ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
}

// Brings a bar set to Values in place: only values that differ are
// replaced, and the set grows or shrinks at its end.
void SetValues(QBarSet& Set, const QList<qreal>& Values) {
  const auto Count = static_cast<int>(Values.size());
  if (Set.count() > Count) Set.remove(Count, Set.count() - Count);
  for (int Index = 0; Index < Set.count(); ++Index)
    if (Set.at(Index) != Values[Index]) Set.replace(Index, Values[Index]);
  if (Set.count() < Count) Set.append(Values.mid(Set.count()));
}

}  // namespace

TFDepth::TFDepth(qor::TQorSocket& Socket, TPanelSource Panel, QWidget* Parent)
    : QDialog(Parent), FSocket(Socket), FPanel(std::move(Panel)) {
  setWindowTitle(QStringLiteral("Depth / Level 2"));
  setModal(false);

  EditSymbol = NewEdit(this, "EditSymbol", QStringLiteral("SYMBOL"), 8);
  EditExch = NewEdit(this, "EditExch", QStringLiteral("EXCH"), 7);
  EditExpiry = NewEdit(this, "EditExpiry", ExpiryPlaceholder, 7);

  ComboSecType = new QComboBox(this);
  ComboSecType->setObjectName(QStringLiteral("ComboSecType"));
  for (const std::string_view Code : qor::SecurityTypeTexts)
    ComboSecType->addItem(qordemo::LatinText(Code));
  ComboSecType->setCurrentIndex(qor::stFuture);

  EditRows = new QSpinBox(this);
  EditRows->setObjectName(QStringLiteral("EditRows"));
  EditRows->setRange(1, TDepthLadder::Rows);
  EditRows->setValue(4);
  auto* RowsLabel = new QLabel(QStringLiteral("nRows"), this);
  RowsLabel->setBuddy(EditRows);

  Button1 = new QPushButton(QStringLiteral("Start"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Stop"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setEnabled(false);
  connect(Button1, &QPushButton::clicked, this, &TFDepth::Start);
  connect(Button2, &QPushButton::clicked, this, &TFDepth::Stop);

  Grid = new QTableWidget(GridRows, TDepthLadder::Columns, this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->horizontalHeader()->hide();
  Grid->verticalHeader()->hide();
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setSelectionMode(QAbstractItemView::NoSelection);
  Grid->setFocusPolicy(Qt::NoFocus);
  Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const int RowHeight = Grid->fontMetrics().height() + 4;
  const int Digit = Grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  Grid->verticalHeader()->setMinimumSectionSize(RowHeight);
  Grid->verticalHeader()->setDefaultSectionSize(RowHeight);
  const std::array<int, TDepthLadder::Columns> ColumnChars = {7, 10, 8, 8, 10, 7};
  const std::array<const char*, TDepthLadder::Columns> Captions = {"MM Id", "Price", "Size",
                                                                   "Size",  "Price", "MM Id"};
  QFont HeaderFont = Grid->font();
  HeaderFont.setBold(true);
  int GridWidth = 2 * Grid->frameWidth();
  for (int Column = 0; Column < TDepthLadder::Columns; ++Column) {
    const int Width = Digit * ColumnChars[static_cast<size_t>(Column)] + 8;
    Grid->setColumnWidth(Column, Width);
    GridWidth += Width;
    auto* Header = new QTableWidgetItem(QString::fromLatin1(Captions[static_cast<size_t>(Column)]));
    Header->setFlags(Qt::ItemIsEnabled);
    Header->setTextAlignment(Qt::AlignCenter);
    Header->setFont(HeaderFont);
    Grid->setItem(0, Column, Header);
    for (int Row = 1; Row < GridRows; ++Row) {
      auto* Cell = new QTableWidgetItem;
      Cell->setFlags(Qt::ItemIsEnabled);
      Cell->setTextAlignment(CellAlignment(Column));
      Grid->setItem(Row, Column, Cell);
    }
  }
  const int GridHeight = GridRows * RowHeight + 2 * Grid->frameWidth();
  Grid->setFixedSize(GridWidth, GridHeight);

  BidBars = new QBarSet(QStringLiteral("Bid"), this);
  AskBars = new QBarSet(QStringLiteral("Ask"), this);
  // Stacked, so each price level's single bar takes the full category width.
  auto* Series = new QHorizontalStackedBarSeries;
  Series->append(BidBars);
  Series->append(AskBars);
  Series->setBarWidth(0.8);
  auto* Book = new QChart;
  Book->addSeries(Series);
  Book->setAnimationOptions(QChart::NoAnimation);
  Book->setMargins(QMargins(2, 2, 2, 2));
  Book->setBackgroundRoundness(0);
  Book->setPlotAreaBackgroundVisible(true);
  Book->legend()->setAlignment(Qt::AlignTop);
  PriceAxis = new QCategoryAxis;
  PriceAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  PriceAxis->setGridLineVisible(false);
  PriceAxis->setRange(-0.5, 0.5);
  SizeAxis = new QValueAxis;
  SizeAxis->setLabelFormat(QStringLiteral("%.0f"));
  SizeAxis->setRange(0, 1);
  Book->addAxis(PriceAxis, Qt::AlignLeft);
  Book->addAxis(SizeAxis, Qt::AlignBottom);
  Series->attachAxis(PriceAxis);
  Series->attachAxis(SizeAxis);
  Chart = new QChartView(Book, this);
  Chart->setObjectName(QStringLiteral("Chart"));
  Chart->setRenderHint(QPainter::Antialiasing);
  Chart->setFixedSize(Digit * 40, GridHeight);

  FRedrawTimer = new QTimer(this);
  FRedrawTimer->setSingleShot(true);
  FRedrawTimer->setInterval(qordemo::RedrawIntervalMs);
  connect(FRedrawTimer, &QTimer::timeout, this, &TFDepth::Redraw);
  ApplyPalette();

  auto* Controls = new QHBoxLayout;
  for (QWidget* Each : std::initializer_list<QWidget*>{EditSymbol, EditExch, EditExpiry,
                                                       ComboSecType, RowsLabel, EditRows})
    Controls->addWidget(Each);
  Controls->addStretch(1);
  Controls->addWidget(Button1);
  Controls->addWidget(Button2);

  auto* Views = new QHBoxLayout;
  Views->addWidget(Grid);
  Views->addWidget(Chart);

  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Controls);
  Layout->addLayout(Views);
  Layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFDepth::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Hidden, the grid was left behind; it is right in the first frame shown.
  FlushPendingRows();
  // A window system's show (restoring from minimised) is not the user
  // opening the window: the edits keep what the user typed.
  if (Event->spontaneous() || !FPanel) return;
  const TPanelInstrument Instrument = FPanel();
  EditSymbol->setText(Instrument.Symbol + qordemo::ContractMonthCode(Instrument.Expiry));
  EditExch->setText(Instrument.Exchange);
  if (!Instrument.Expiry.isEmpty()) EditExpiry->setText(Instrument.Expiry);
  ComboSecType->setCurrentIndex(Instrument.SecurityTypeRow);
}

void TFDepth::changeEvent(QEvent* Event) {
  QDialog::changeEvent(Event);
  if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::ApplicationPaletteChange)
    ApplyPalette();
}

void TFDepth::Start() {
  const int32_t Rows = EditRows->value();
  Button2->setEnabled(true);
  Button1->setEnabled(false);
  EditRows->setEnabled(false);
  ++DataId;
  const QString Symbol = EditSymbol->text();
  const int Step =
      Symbol.startsWith(QLatin1String("CL")) || Symbol.startsWith(QLatin1String("ES")) ? 3 : 1;
  FSocket.SetSmartDepthMarketData(false);
  const int TypeRow = std::max(0, ComboSecType->currentIndex());
  if (EditExpiry->text() == ExpiryPlaceholder) {
    if (TypeRow == qor::stFuture)
      EditExpiry->setText(
          qordemo::FrontContractMonth(EditExch->text() == QLatin1String("NYMEX"), Step));
    else
      EditExpiry->clear();
  }
  const std::string Expiry = EditExpiry->text().toStdString();
  // With a contract month the symbol is the local one ("ESH6").
  const std::string SymbolText = Symbol.toStdString();
  const std::string Currency = FPanel ? FPanel().Currency.toStdString() : std::string();
  FSocket.GetMarketDepth(DataId, Expiry.empty() ? SymbolText : std::string(),
                         Expiry.empty() ? std::string() : SymbolText,
                         EditExch->text().toStdString(), std::string(), Expiry, Currency,
                         static_cast<qor::TQorSecurityType>(TypeRow), qor::rtNone, 0, Rows,
                         std::string());
}

bool TFDepth::Subscribed() const { return Button2->isEnabled(); }

void TFDepth::Stop() {
  Button1->setEnabled(true);
  EditRows->setEnabled(true);
  Button2->setEnabled(false);
  FSocket.CancelMarketDepth(DataId);
  EmptyGrid();
}

void TFDepth::AmendGrid(int32_t Index, int32_t Operation, int32_t Side, double Size, double Price,
                        const QString& MMId) {
  if (!FLadder.Amend(Index, Operation, Side, Size, Price, MMId)) return;
  // An update touches its own row; an insert or delete moves the rest of
  // the side.
  MarkRows(Side, Index, Operation == 1 ? Index : TDepthLadder::Rows - 1);
  ScheduleRedraw();
}

void TFDepth::EmptyGrid() {
  FLadder.Clear();
  MarkRows(TDepthLadder::BidSide, 0, TDepthLadder::Rows - 1);
  MarkRows(TDepthLadder::AskSide, 0, TDepthLadder::Rows - 1);
  // Stop empties the grid with the click, not a pass later.
  if (isVisible()) FlushPendingRows();
  ScheduleRedraw();
}

void TFDepth::MarkRows(int Side, int From, int To) {
  const uint32_t UpToTo = (uint32_t{2} << To) - 1;
  const uint32_t BelowFrom = (uint32_t{1} << From) - 1;
  FRowsBehind[static_cast<size_t>(Side)] |= UpToTo & ~BelowFrom;
}

void TFDepth::FlushPendingRows() {
  for (const int Side : {TDepthLadder::AskSide, TDepthLadder::BidSide}) {
    uint32_t& Behind = FRowsBehind[static_cast<size_t>(Side)];
    for (; Behind != 0; Behind &= Behind - 1) {
      const int Row = std::countr_zero(Behind);
      for (const int Column : TDepthLadder::SideColumns(Side)) {
        QTableWidgetItem* Cell = Grid->item(Row + 1, Column);
        const QString& Text = FLadder.Cell(Row, Column);
        if (Cell->text() != Text) Cell->setText(Text);
      }
    }
  }
}

void TFDepth::ScheduleRedraw() {
  if (!FRedrawTimer->isActive()) FRedrawTimer->start();
}

void TFDepth::Redraw() {
  // Hidden, the grid waits: showing the window catches up.
  if (isVisible()) FlushPendingRows();
  RedrawChart();
}

void TFDepth::RedrawChart() {
  QStringList Prices;
  QList<qreal> Bids;
  QList<qreal> Asks;
  qreal Largest = 0;
  int BidLevels = 0;
  const auto Add = [&](int Side, int Row) {
    const qordemo::TDepthLevel& Level = FLadder.Level(Side, Row);
    if (!Level.Filled) return;
    Prices << FLadder.Cell(Row, TDepthLadder::SideColumns(Side)[1]);
    const qreal Size = std::max(0.0, Level.Size);
    Bids << (Side == TDepthLadder::BidSide ? Size : 0);
    Asks << (Side == TDepthLadder::AskSide ? Size : 0);
    Largest = std::max(Largest, Size);
    if (Side == TDepthLadder::BidSide) ++BidLevels;
  };
  // Bar 0 is drawn at the bottom: the deepest bid there, the deepest ask on
  // top, the best prices meeting in the middle.
  for (int Row = TDepthLadder::Rows - 1; Row >= 0; --Row) Add(TDepthLadder::BidSide, Row);
  for (int Row = 0; Row < TDepthLadder::Rows; ++Row) Add(TDepthLadder::AskSide, Row);

  // 38 levels do not all have room for a label: every Every-th one gets
  // one, counted from the best ask, which is always named. The axis draws a
  // label as a text item with margins and elides it in a lower category.
  const auto Count = static_cast<int>(Prices.size());
  const qreal LabelHeight = QFontMetricsF(PriceAxis->labelsFont()).height() + 10;
  const qreal Height = std::max<qreal>(Chart->chart()->plotArea().height(), LabelHeight);
  const int Every = std::max(1, static_cast<int>(std::ceil(Count * LabelHeight / Height)));
  QList<TPriceLabel> Labels;
  QSet<QString> Seen;
  for (int Bar = 0; Bar < Count; ++Bar) {
    if (((Bar - BidLevels) % Every + Every) % Every != 0) continue;
    // The axis keeps one of equal labels: two market makers at one price,
    // or a locked book, get labels that differ by trailing spaces.
    QString Label = Prices[Bar];
    while (Seen.contains(Label)) Label += QLatin1Char(' ');
    Seen.insert(Label);
    Labels.append({Label, Bar});
  }
  if (Labels != FPriceLabels || Count != FBars) {
    for (const QString& Old : PriceAxis->categoriesLabels()) PriceAxis->remove(Old);
    // The axis gives each label the room of its category: all span Every
    // bars, the first one too.
    if (!Labels.isEmpty()) PriceAxis->setStartValue(Labels.first().Bar - Every);
    for (const TPriceLabel& Each : Labels) PriceAxis->append(Each.Text, Each.Bar);
    PriceAxis->setRange(-0.5, std::max(Count, 1) - 0.5);
    FPriceLabels = Labels;
    FBars = Count;
  }
  SetValues(*BidBars, Bids);
  SetValues(*AskBars, Asks);
  // The scale follows the book only when it outgrows it or shrinks to well
  // below it, so the bars do not jitter with every size change.
  const qreal Top = SizeAxis->max();
  if (Largest > Top || Largest < Top / 3) {
    SizeAxis->setRange(0, Largest > 0 ? Largest * 1.1 : 1);
    SizeAxis->applyNiceNumbers();
  }
}

void TFDepth::ApplyPalette() {
  // A palette change can arrive while the widgets are still being made.
  if (!FRedrawTimer) return;
  const QPalette& Colours = palette();
  const QColor Base = Colours.color(QPalette::Base);
  const QColor Text = Colours.color(QPalette::Text);
  const auto Restyle = [](QTableWidgetItem* Cell, const QBrush& Background,
                          const QBrush& Foreground) {
    if (Cell->background() != Background) Cell->setBackground(Background);
    if (Cell->foreground() != Foreground) Cell->setForeground(Foreground);
  };
  const QBrush Header = Colours.button();
  const QBrush HeaderText = Colours.buttonText();
  const QBrush BidCell = qordemo::ReadableTint(Base, BidHue, CellTintShare, Text, ReadableText);
  const QBrush AskCell = qordemo::ReadableTint(Base, AskHue, CellTintShare, Text, ReadableText);
  const QBrush CellText(Text);
  for (int Column = 0; Column < TDepthLadder::Columns; ++Column) {
    Restyle(Grid->item(0, Column), Header, HeaderText);
    for (int Row = 1; Row < GridRows; ++Row)
      Restyle(Grid->item(Row, Column), IsBidColumn(Column) ? BidCell : AskCell, CellText);
  }

  // The chart stands on the window and plots on Base, like the grid.
  const QColor Window = Colours.color(QPalette::Window);
  const QColor WindowText = Colours.color(QPalette::WindowText);
  QChart* Book = Chart->chart();
  Chart->setBackgroundBrush(Window);
  Book->setBackgroundBrush(Window);
  Book->setBackgroundPen(QPen(Colours.color(QPalette::Mid)));
  Book->setPlotAreaBackgroundBrush(Base);
  Book->legend()->setLabelColor(WindowText);
  const QColor GridLine = qordemo::Blend(Base, Text, GridLineShare);
  for (QAbstractAxis* Axis : std::initializer_list<QAbstractAxis*>{PriceAxis, SizeAxis}) {
    Axis->setLabelsColor(WindowText);
    Axis->setLinePenColor(Colours.color(QPalette::Mid));
    Axis->setGridLineColor(GridLine);
  }
  for (const auto& [Bars, Hue] : {std::pair{BidBars, BidHue}, std::pair{AskBars, AskHue}}) {
    const QColor Shade = qordemo::ContrastingShade(Hue, Base, VisibleShape);
    Bars->setColor(Shade);
    Bars->setBorderColor(Shade);
  }
}
