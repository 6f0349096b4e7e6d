/*
 * Builds a modal dialog that offers two alternative requests, bars or ticks, and turns the rows
 * picked into four result fields. The radio buttons drive SelectBarChoice and SelectTickChoice,
 * which enable one pair of lists and disable the other. Nothing is written to the fields while the
 * user picks: OK reads the current rows, stores the values and only then accepts, so a handler of
 * the accepted signal finds them complete. Rows are cast straight to enum values, so the three
 * lists filled from the API's text tables have to keep the order of their enums.
 */
#include "demo/UHistoricalData.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "demo/demo_format.h"

namespace {

// Keeps the order of the table, so that row r of a list is entry r of the table; the OK handler
// casts rows back to enum values on that ground.
template <typename Texts>
QStringList TextList(const Texts& Items) {
  QStringList Result;
  for (const std::string_view Text : Items) Result << qordemo::PeerText(Text);
  return Result;
}

QListWidget* NewChoiceList(QWidget* Parent, const char* Name, const QStringList& Items,
                           int Selected) {
  auto* List = new QListWidget(Parent);
  List->setObjectName(QString::fromLatin1(Name));
  List->addItems(Items);
  List->setSelectionMode(QAbstractItemView::SingleSelection);
  // Has to follow addItems, since an empty list has no row to select. The caller passes an enum
  // value such as qor::bs5min as the row number.
  List->setCurrentRow(Selected);
  // Every row stays in view without scrolling: the lists are short and the
  // window has a fixed size.
  const int RowHeight = List->sizeHintForRow(0);
  List->setFixedHeight(RowHeight * List->count() + 2 * List->frameWidth() + 2);
  List->setFixedWidth(std::max(List->sizeHintForColumn(0) + 2 * List->frameWidth() + 16, 60));
  return List;
}

}  // namespace

TFHistoricalData::TFHistoricalData(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Historical data"));
  setModal(true);

  Label1 = new QLabel(QStringLiteral("Label1"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont Bold = Label1->font();
  Bold.setBold(true);
  Label1->setFont(Bold);

  RadioButton1 = new QRadioButton(QStringLiteral("Bar data - OHLC"), this);
  RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton2 = new QRadioButton(QStringLiteral("Ticks / time sales data"), this);
  RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
  auto* Choice = new QButtonGroup(this);
  Choice->addButton(RadioButton1);
  Choice->addButton(RadioButton2);

  ListBoxBars = NewChoiceList(this, "ListBoxBars", TextList(qor::HistoricalDataTypeTexts), 0);
  ListBoxBarPeriod =
      NewChoiceList(this, "ListBoxBarPeriod", TextList(qor::BarSizeTexts), qor::bs5min);
  ListBoxBidAsk =
      NewChoiceList(this, "ListBoxBidAsk", TextList(qor::TickByTickTypeTexts), qor::tdLast);
  const QStringList TickCounts = {QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("250"),
                                  QStringLiteral("500"), QStringLiteral("1000")};
  ListBoxTickCount = NewChoiceList(this, "ListBoxTickCount", TickCounts, 1);

  Label2 = new QLabel(QStringLiteral("0 means no history and starts live tick stream."), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setWordWrap(true);

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));

  // Checking one button unchecks the other, which emits toggled(false). Only the button that
  // became checked may act, or the two handlers would undo each other's enabling.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool Checked) {
    if (Checked) SelectBarChoice();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool Checked) {
    if (Checked) SelectTickChoice();
  });
  connect(Button1, &QPushButton::clicked, this, [this] {
    // Every field is stored whatever the choice: the caller reads the ones
    // of the choice it asked for.
    if (ListBoxBidAsk->currentRow() >= 0)
      TickType = static_cast<qor::TQorTickDataType>(ListBoxBidAsk->currentRow());
    int32_t Count = 0;
    const QListWidgetItem* CountItem = ListBoxTickCount->currentItem();
    // The count comes from the row's text, not from its index: row 2 gives 250. Without a current
    // row, or with a text ReadInteger refuses, the count is 100.
    TickCount = CountItem && qordemo::ReadInteger(CountItem->text(), Count) ? Count : 100;
    if (ListBoxBars->currentRow() >= 0)
      BarData = static_cast<qor::TQorHistoricalDataType>(ListBoxBars->currentRow());
    if (ListBoxBarPeriod->currentRow() >= 0)
      BarPeriod = static_cast<qor::TQorChartBarSize>(ListBoxBarPeriod->currentRow());
    accept();
  });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  // Bars on the left, ticks on the right, each list under its choice.
  auto* Columns = new QGridLayout;
  Columns->addWidget(RadioButton1, 0, 0, 1, 2);
  Columns->addWidget(ListBoxBars, 1, 0, Qt::AlignTop);
  Columns->addWidget(ListBoxBarPeriod, 1, 1, Qt::AlignTop);
  Columns->setColumnMinimumWidth(2, 16);
  Columns->addWidget(RadioButton2, 0, 3, 1, 2);
  auto* TickColumn = new QVBoxLayout;
  auto* TickLists = new QHBoxLayout;
  TickLists->addWidget(ListBoxBidAsk, 0, Qt::AlignTop);
  TickLists->addWidget(ListBoxTickCount, 0, Qt::AlignTop);
  TickLists->addStretch(1);
  TickColumn->addLayout(TickLists);
  TickColumn->addWidget(Label2);
  TickColumn->addStretch(1);
  Columns->addLayout(TickColumn, 1, 3, 1, 2);
  Columns->setColumnStretch(3, 1);
  // setFixedWidth has already resized both lists, so width() is right before any layout has run.
  // The fixed width settles how the text wraps, and so its height.
  Label2->setFixedWidth(ListBoxBidAsk->width() + ListBoxTickCount->width() + 40);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(Button1);
  Buttons->addWidget(Button2);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Label1);
  Layout->addSpacing(4);
  Layout->addLayout(Columns);
  Layout->addSpacing(8);
  Layout->addLayout(Buttons);
  Layout->setSizeConstraint(QLayout::SetFixedSize);

  SelectBarChoice();
}

// Runs from code as well as from the button's toggled handler. Called from code, setChecked emits
// toggled and the handler enters this method once more; by then the button is checked, so
// setChecked emits nothing and the nesting ends.
void TFHistoricalData::SelectBarChoice() {
  RadioButton1->setChecked(true);
  ListBoxBars->setEnabled(true);
  ListBoxBarPeriod->setEnabled(true);
  ListBoxBidAsk->setEnabled(false);
  ListBoxTickCount->setEnabled(false);
}

void TFHistoricalData::SelectTickChoice() {
  RadioButton2->setChecked(true);
  ListBoxBars->setEnabled(false);
  ListBoxBarPeriod->setEnabled(false);
  ListBoxBidAsk->setEnabled(true);
  ListBoxTickCount->setEnabled(true);
}
