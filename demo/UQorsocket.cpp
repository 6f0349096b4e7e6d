/*
 * Runs the demo's main window: buttons turn the Order panel into requests on one socket, and the
 * answers come back as memo lines and quote labels. A request first has SetupOrderContract fill
 * the socket's default order from the panel, and goes out only if that succeeds. Answers are
 * handled on the window's thread, where they are only noted; one shared one-shot timer later
 * writes all pending lines and quotes together. Connecting runs on a thread of its own, which has
 * to be joined before another starts or the socket is destroyed. ConnectionTag, set from the
 * reported connection state, decides whether the connect button connects or disconnects.
 */
#include "demo/UQorsocket.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>
#include <vector>

#include "demo/UDepth.h"
#include "demo/UHistoricalData.h"
#include "demo/UHostport.h"
#include "demo/UScanForm.h"
#include "demo/UStoredHistory.h"
#include "demo/UTextForm.h"
#include "demo/UXcution.h"
#include "demo/command_channel.h"
#include "demo/demo_format.h"
#include "demo/demo_widgets.h"
#include "demo/gui_thread.h"
#include "model/QorVersion.h"

using namespace qor;
using namespace qordemo;

namespace {

// Hints have a short and a long part separated by "|": the short one is the
// tool tip, the long one shows in the status bar.
void SetHint(QWidget* Widget, const QString& Hint) {
  // For "Cx|Cancel order" Bar is 2: the tool tip is "Cx" and the status tip "Cancel order".
  // Without a bar indexOf gives -1 and both show the whole hint.
  const qsizetype Bar = Hint.indexOf(QLatin1Char('|'));
  Widget->setToolTip(Bar < 0 ? Hint : Hint.left(Bar));
  Widget->setStatusTip(Bar < 0 ? Hint : Hint.mid(Bar + 1));
}

// The button has no parent yet; the layout it is added to hands it to the widget that layout
// belongs to, which then owns it.
QPushButton* MakeButton(const QString& Caption, const QString& Hint) {
  auto* Button = new QPushButton(Caption);
  SetHint(Button, Hint);
  return Button;
}

// A quote label: a sunken box that shows its caption until the first tick.
QLabel* MakeQuoteLabel(const QString& Caption, const QString& Hint) {
  auto* Label = new QLabel(Caption);
  Label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // A fixed size: a new value repaints the label but never lays out the
  // window again, which at hundreds of ticks a second would cost more
  // than the ticks themselves.
  const QFontMetrics Metrics(Label->font());
  // Room for eight digits, a decimal sign and one decimal, but at least 64 pixels, so that the
  // columns stay even with a narrow font.
  Label->setFixedSize(qMax(64, Metrics.horizontalAdvance(QStringLiteral("00000000.0")) + 8),
                      Metrics.height() + 6);
  SetHint(Label, Hint);
  return Label;
}

QLineEdit* MakeEdit(const QString& Text, const QString& Hint, bool UpperCase) {
  auto* Edit = new QLineEdit(Text);
  SetHint(Edit, Hint);
  if (UpperCase) Edit->setValidator(NewUpperCaseValidator(Edit));
  return Edit;
}

// Without wrapping, one printed line is one text block and one row on screen, which is what lets
// FlushMemos trim by block count. The fixed-width font keeps padded columns in line.
QPlainTextEdit* MakeMemo(const QString& FirstLine) {
  auto* Memo = new QPlainTextEdit(FirstLine);
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return Memo;
}

}  // namespace

// The order of the steps matters. The socket exists before anything else, as the auxiliary windows
// take references to it; the timer exists before a callback can start it; and the callbacks are
// attached last, when the memos and labels they write to have been built.
TFQorSocket::TFQorSocket(QWidget* Parent)
    : QMainWindow(Parent), QorSocket1(std::make_unique<TQorSocket>()) {
  setWindowTitle(QStringLiteral("TWS API v") + qordemo::LatinText(QorSocketAPIVersion) +
                 QStringLiteral(" - Do not trade on a live account!"));
  // Minimised, yes; maximised, no: the panel has one size that fits it.
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);

  QorSocket1->SetClientID(2267);
  QorSocket1->SetReserveIDs(100);
  QorSocket1->SetTWSHostAddress("localhost");
  QorSocket1->SetTWSPort(7497);
  // The one default order that the requests share. SetupOrderContract resets many of its fields
  // each time but not the order origin, the order type, Transmit or the parent id, so the values
  // given here for those last until something else sets them.
  TQorOrder& Order = QorSocket1->DefOrder();
  Order.SetAction(qorIdle);
  Order.SetOrderOrigin(orCustomer);
  Order.SetOrderType(otNoChange);
  Order.SetRight(rtNone);
  Order.SetSecurityType(stStock);
  Order.SetTimeInForce(tifDay);
  Order.SetTransmit(true);
  Order.SetParentId(0);
  // Decoded messages reach the window on its own thread, queued.
  QorSocket1->SetMainThreadInvoker([this](std::function<void()> Work) {
    // With this window as the context object the work runs on the window's thread, and work still
    // queued when the window is destroyed is discarded instead of run.
    QMetaObject::invokeMethod(this, std::move(Work), Qt::QueuedConnection);
  });

  // One timer serves memos and quotes. It is started by the first change after a flush and fires
  // once, so the window is redrawn at most once per RedrawIntervalMs however many messages arrive,
  // and not at all when none do.
  FRedrawTimer = new QTimer(this);
  FRedrawTimer->setSingleShot(true);
  FRedrawTimer->setInterval(RedrawIntervalMs);
  connect(FRedrawTimer, &QTimer::timeout, this, [this] {
    FlushMemos();
    FlushQuotes();
  });
  BuildWindow();
  // The auxiliary windows, kept for the whole run.
  FDepth = new TFDepth(
      *QorSocket1,
      [this] {
        // Read at the moment the depth window asks, so it gets the panel as it is then and not as
        // it was at startup.
        return TPanelInstrument{EditSym->text(), EditExch->text(), EditExp->text(), EditCur->text(),
                                ComboSecType->currentIndex()};
      },
      this);
  FExecution = new TFExecution(QorSocket1->ClientID(), QDate::currentDate(), this);
  FScanForm = new TFScanForm(this);
  FTextForm = new TFTextForm(this);
  FHistoricalData = new TFHistoricalData(this);
  FHostPort = new TFHostPort(this);
  FStoredhistory = new TFStoredhistory(*QorSocket1, this);
  // Qt::Window makes it a window of its own although it has a parent, which still owns it.
  FStoredhistory->setWindowFlag(Qt::Window);
  connect(FHostPort, &QDialog::accepted, this, &TFQorSocket::HostPortAccepted);
  connect(FExecution, &QDialog::accepted, this, &TFQorSocket::ExecutionFilterAccepted);
  connect(FHistoricalData, &QDialog::accepted, this, &TFQorSocket::HistoricalDataAccepted);
  connect(FScanForm, &QDialog::finished, this, &TFQorSocket::ScanFormFinished);

  AttachCallbacks();
  AttachOrderCallbacks();
  AttachDataCallbacks();
}

TFQorSocket::~TFQorSocket() {
  // The memos go with the window: nothing may print into them from here on.
  QorSocket1->OnConnectionState = nullptr;
  QorSocket1->OnError = nullptr;
  QorSocket1->SetConnected(false);
  // The disconnect above makes a connect still running give up, so the join ends. The thread works
  // on a raw pointer to the socket, so the socket may go only after it. Destroying a std::thread
  // that is still joinable would end the program, and joining one that is not would throw.
  if (FConnectThread.joinable()) FConnectThread.join();
  QorSocket1.reset();
}

// Closing disconnects at once and does not wait for the window object to be destroyed; the
// destructor disconnects again for the case that it is destroyed without having been closed.
void TFQorSocket::closeEvent(QCloseEvent* Event) {
  QorSocket1->SetConnected(false);
  QMainWindow::closeEvent(Event);
}

void TFQorSocket::BuildWindow() {
  auto* Central = new QWidget;
  auto* Layout = new QVBoxLayout(Central);
  Layout->setContentsMargins(6, 6, 6, 0);

  auto* pTop = new QWidget;
  auto* TopLayout = new QHBoxLayout(pTop);
  TopLayout->setContentsMargins(0, 0, 0, 0);
  TopLayout->addWidget(BuildDataGroup());
  TopLayout->addWidget(BuildOrderGroup());
  Layout->addWidget(pTop);

  MemoOrderStat = MakeMemo(QStringLiteral("This memo: Order status, executions"));
  MemoError = MakeMemo(QStringLiteral("This memo: Errors and connection"));
  MemoAcct =
      MakeMemo(QStringLiteral("This memo: Account, portfolio, time updates, Contract details,"));
  auto* Splitter = new QSplitter(Qt::Vertical);
  Splitter->addWidget(MemoOrderStat);
  Splitter->addWidget(MemoError);
  Splitter->addWidget(MemoAcct);
  // Extra height is shared 2 : 1 : 1, so of 100 more pixels the order memo gets about 50 and the
  // other two about 25 each.
  Splitter->setStretchFactor(0, 2);
  Splitter->setStretchFactor(1, 1);
  Splitter->setStretchFactor(2, 1);
  Splitter->setChildrenCollapsible(false);
  Layout->addWidget(Splitter, 1);
  Layout->addWidget(BuildAboutGroup());
  setCentralWidget(Central);
  statusBar()->setSizeGripEnabled(false);
  // 701 pixels high fits a 1366 x 768 screen with its title and task bars;
  // the memos take whatever height the user gives the window.
  for (QPlainTextEdit* Memo : {MemoOrderStat, MemoError, MemoAcct})
    Memo->setMinimumHeight(3 * Memo->fontMetrics().lineSpacing() + 2 * Memo->frameWidth() + 4);
  // The width hint covers the two groups only because the central widget has been set by now; read
  // earlier, it would be that of an empty window.
  resize(sizeHint().width(), 701);
}

QGroupBox* TFQorSocket::BuildDataGroup() {
  gbData = new QGroupBox(QStringLiteral("Data"));
  auto* Grid = new QGridLayout(gbData);
  Grid->setHorizontalSpacing(4);
  Grid->setVerticalSpacing(4);

  ButtonConnection = MakeButton(QStringLiteral("&Connect"), QStringLiteral("Connect / disconnect"));
  ButtonExecutions =
      MakeButton(QStringLiteral("Execu&tions"), QStringLiteral("Get latest executions"));
  ButtonOpenOrders =
      MakeButton(QStringLiteral("&OpenOrders"), QStringLiteral("List any open orders"));
  ButtonAcctPortfolio = MakeButton(QStringLiteral("Acct / P&F"),
                                   QStringLiteral("List values from the account portfolio"));
  ButtonLevel2Depth =
      MakeButton(QStringLiteral("L&2 / Depth"), QStringLiteral("Start Level2 / depth display"));
  ButtonNewsBulletins = MakeButton(QStringLiteral("Bulletins"),
                                   QStringLiteral("Retrieve any bulletins from the server"));
  ButtonScanner = MakeButton(QStringLiteral("Scanner"), QStringLiteral("Start a scan operation"));
  ButtonSearch = MakeButton(QStringLiteral("&Inst. search"),
                            QStringLiteral("Search Qor for all contracts with the name / code"));
  ButtonTickData =
      MakeButton(QStringLiteral("&Data"),
                 QStringLiteral("Start Bid/Ask size, last data for instrument shown in Order"));
  ButtonContractInfo =
      MakeButton(QStringLiteral("Co&ntract"),
                 QStringLiteral("Show contract data for instrument shown in Order"));
  ButtonHistory =
      MakeButton(QStringLiteral("&History"), QStringLiteral("Starts a trade history display"));
  ButtonRealTimebars = MakeButton(QStringLiteral("Rea&lTime"), QStringLiteral("Real time data"));
  ButtonTimeSales =
      MakeButton(QStringLiteral("TimeSale"), QStringLiteral("Time and sales data stream"));
  ButtonCxTS =
      MakeButton(QStringLiteral("Cx TS"), QStringLiteral("Cancels the time and sales display"));
  ButtonTWStime = MakeButton(QStringLiteral("Time"), QStringLiteral("Server or Exchange time"));
  ButtonWSHorizon =
      MakeButton(QStringLiteral("&WS horizon"),
                 QStringLiteral("WallStreet Horizon event details (needs subscription)"));

  labelbid = MakeQuoteLabel(QStringLiteral("BidP"), QStringLiteral("bid price"));
  labelask = MakeQuoteLabel(QStringLiteral("AskP"), QStringLiteral("ask price"));
  labelbidsize = MakeQuoteLabel(QStringLiteral("BidS"), QStringLiteral("bid size"));
  labelasksize = MakeQuoteLabel(QStringLiteral("AskS"), QStringLiteral("ask size"));
  LabelLast = MakeQuoteLabel(QStringLiteral("LastP"), QStringLiteral("last price"));
  LabelSize = MakeQuoteLabel(QStringLiteral("LastS"), QStringLiteral("last size"));
  LabelVol = MakeQuoteLabel(QStringLiteral("Volume"), QStringLiteral("volume"));
  LabelOptTick =
      MakeQuoteLabel(QStringLiteral("Opt"), QStringLiteral("count of option computation ticks"));
  // Until the first option tick there is no count: a dash, not a caption
  // that reads like a value.
  LabelOptTick->setText(QString(QChar(0x2013)));

  // The positions are fixed by the tick handlers: QorSocket1TickPrice writes to 0 to 2,
  // QorSocket1TickSize to 3 to 6. Moving an entry means changing the index there too. The flag
  // picks the price or the size format in FlushQuotes.
  FQuotes = {TQuote{labelbid, true},      TQuote{labelask, true},      TQuote{LabelLast, true},
             TQuote{labelbidsize, false}, TQuote{labelasksize, false}, TQuote{LabelSize, false},
             TQuote{LabelVol, false}};

  ComboBoxLogLevel = new QComboBox;
  // Row r shows level r + 1, and ComboBoxLogLevelChange turns the row back into the level the same
  // way. The start row 1 below is therefore level 2.
  for (int Level = 1; Level <= 5; ++Level) ComboBoxLogLevel->addItem(QString::number(Level));
  ComboBoxLogLevel->setCurrentIndex(1);
  SetHint(ComboBoxLogLevel,
          QStringLiteral("Adjust the level of data on the TWS logs (need 5 for API debug)"));
  auto* LogLevelLabel = new QLabel(QStringLiteral("Log level"));
  LogLevelLabel->setBuddy(ComboBoxLogLevel);

  int Row = 0;
  // Row is captured by reference and moves on with each call, so the order of the calls below is
  // the order of the rows on screen. AddLabels shares the same counter.
  const auto AddRow = [&](std::initializer_list<QWidget*> Widgets) {
    int Column = 0;
    for (QWidget* Each : Widgets) Grid->addWidget(Each, Row, Column++);
    ++Row;
  };
  AddRow({ButtonConnection, ButtonExecutions, ButtonOpenOrders, ButtonAcctPortfolio});
  AddRow({ButtonTickData, ButtonContractInfo, ButtonSearch, ButtonLevel2Depth});
  // The quote labels show their caption only until the first tick: small
  // captions above them keep telling which is which.
  const auto Captions = [](std::initializer_list<const char*> Texts) {
    std::vector<QWidget*> Labels;
    for (const char* Text : Texts) {
      auto* Label = new QLabel(QString::fromLatin1(Text));
      Label->setEnabled(false);  // drawn as secondary text
      Labels.push_back(Label);
    }
    return Labels;
  };
  const auto AddLabels = [&](const std::vector<QWidget*>& Widgets) {
    int Column = 0;
    for (QWidget* Each : Widgets) Grid->addWidget(Each, Row, Column++, Qt::AlignBottom);
    ++Row;
  };
  // The captions have to be in the order of the labels in the next call, since only the column
  // ties one to the other.
  AddLabels(Captions({"Bid", "Ask", "Bid size", "Ask size"}));
  AddRow({labelbid, labelask, labelbidsize, labelasksize});
  AddLabels(Captions({"Last", "Last size", "Volume", "Option ticks"}));
  AddRow({LabelLast, LabelSize, LabelVol, LabelOptTick});
  AddRow({ButtonHistory, ButtonRealTimebars, ButtonTimeSales, ButtonCxTS});
  AddRow({ButtonNewsBulletins, ButtonScanner, ButtonWSHorizon, ButtonTWStime});
  auto* LogLevelRow = new QHBoxLayout;
  LogLevelRow->addWidget(LogLevelLabel);
  LogLevelRow->addWidget(ComboBoxLogLevel);
  LogLevelRow->addStretch(1);
  Grid->addLayout(LogLevelRow, Row, 0, 1, 4);
  // Eight rows have been added, so the log level stands in row 8. The empty row 9 takes all spare
  // height, which keeps the rows above it together at the top.
  Grid->setRowStretch(Row + 1, 1);

  connect(ButtonConnection, &QPushButton::clicked, this, &TFQorSocket::ButtonConnectionClick);
  connect(ButtonTickData, &QPushButton::clicked, this, &TFQorSocket::ButtonTickDataClick);
  connect(ButtonNewsBulletins, &QPushButton::clicked, this, &TFQorSocket::ButtonNewsBulletinsClick);
  connect(ButtonTWStime, &QPushButton::clicked, this, &TFQorSocket::ButtonTWStimeClick);
  connect(ButtonExecutions, &QPushButton::clicked, this, &TFQorSocket::ButtonExecutionsClick);
  connect(ButtonOpenOrders, &QPushButton::clicked, this, &TFQorSocket::ButtonOpenOrdersClick);
  connect(ButtonAcctPortfolio, &QPushButton::clicked, this, &TFQorSocket::ButtonAcctPortfolioClick);
  // History and time sales share one handler; the flag tells it which of the two was asked for.
  connect(ButtonHistory, &QPushButton::clicked, this, [this] { ButtonHistoryClick(false); });
  connect(ButtonTimeSales, &QPushButton::clicked, this, [this] { ButtonHistoryClick(true); });
  connect(ButtonCxTS, &QPushButton::clicked, this, &TFQorSocket::ButtonCxTSClick);
  connect(ButtonRealTimebars, &QPushButton::clicked, this, &TFQorSocket::ButtonRealTimebarsClick);
  connect(ButtonContractInfo, &QPushButton::clicked, this, &TFQorSocket::ButtonContractInfoClick);
  connect(ButtonSearch, &QPushButton::clicked, this, &TFQorSocket::ButtonSearchClick);
  connect(ButtonWSHorizon, &QPushButton::clicked, this, &TFQorSocket::ButtonWSHorizonClick);
  connect(ButtonScanner, &QPushButton::clicked, this, &TFQorSocket::ButtonScannerClick);
  connect(ButtonLevel2Depth, &QPushButton::clicked, this, &TFQorSocket::ButtonLevel2DepthClick);
  // Connected after the start value is set: nothing is sent at startup.
  connect(ComboBoxLogLevel, &QComboBox::currentIndexChanged, this,
          &TFQorSocket::ComboBoxLogLevelChange);
  // Lets eventFilter see the keys pressed while this button has the focus, where a single letter
  // changes a connection setting.
  ButtonConnection->installEventFilter(this);
  return gbData;
}

QGroupBox* TFQorSocket::BuildOrderGroup() {
  gbOrder = new QGroupBox(QStringLiteral("Order"));
  auto* Grid = new QGridLayout(gbOrder);
  Grid->setHorizontalSpacing(4);
  Grid->setVerticalSpacing(4);

  // Row r stands for the order type with the value r + 1, as the comparison with otMarket in
  // SetupOrderContract shows. The names therefore have to stay in the order of the enum; the row 1
  // selected below is type 2.
  ListBoxOrderType = new QListWidget;
  for (const std::string_view Name : OrderTypeDisplayNames)
    ListBoxOrderType->addItem(qordemo::LatinText(Name));
  ListBoxOrderType->setCurrentRow(1);
  SetHint(ListBoxOrderType, QStringLiteral("Order type selection"));
  // Five rows are in view plus a little for the frame; the remaining types are reached by
  // scrolling.
  ListBoxOrderType->setFixedHeight(ListBoxOrderType->sizeHintForRow(0) * 5 + 4);

  ComboSecType = new QComboBox;
  // The last entry of the table is left out. Writing Row + 1 on the left avoids size() - 1, which
  // would wrap to a huge number for an empty table. The combo's row is cast to TQorSecurityType
  // later, so no entry before the last may be skipped or moved.
  for (size_t Row = 0; Row + 1 < SecurityTypeTexts.size(); ++Row) {
    const std::string_view Code = SecurityTypeTexts[Row];
    ComboSecType->addItem(qordemo::LatinText(Code));
  }
  ComboSecType->setMaxVisibleItems(20);
  ComboSecType->setCurrentIndex(2);
  SetHint(ComboSecType, QStringLiteral("Security / instrument type"));

  ButtonPlaceOrder = MakeButton(QStringLiteral("&Place"), QStringLiteral("Place order"));
  ButtonVerifyOrder =
      MakeButton(QStringLiteral("&Verify"),
                 QStringLiteral("Verify order, test param setting, get commission data"));
  ButtonModifyOrder =
      MakeButton(QStringLiteral("&Modify"),
                 QStringLiteral("Modify existing open order - price, size, aux, or to Mkt Only"));
  ButtonCancelOrder = MakeButton(QStringLiteral("C&x"), QStringLiteral("Cancel last open order"));
  ButtonSnap = MakeButton(QStringLiteral("Snap"), QStringLiteral("Snapshot data"));
  ButtonStoredHistory = new QPushButton(QStringLiteral("Stored History"));

  RBBuy = new QRadioButton(QStringLiteral("&Buy"));
  RBSell = new QRadioButton(QStringLiteral("&Sell"));
  SetHint(RBBuy, QStringLiteral("buy side"));
  SetHint(RBSell, QStringLiteral("sell side"));
  // The group makes the two sides exclusive. Neither is checked here, so the panel starts with no
  // side chosen.
  auto* Sides = new QButtonGroup(this);
  Sides->addButton(RBBuy);
  Sides->addButton(RBSell);

  // The panel starts with a futures contract for the symbol. A text such as ESH6 has four
  // characters, which SetupOrderContract takes as a local symbol when the type is a future; the
  // expiry field can then start empty.
  const QString Month = FrontContractMonth(false, 3);
  EditSym = MakeEdit(QStringLiteral("ES") + ContractMonthCode(Month),
                     QStringLiteral("Symbol of stock or future or option, etc."), true);
  EditExch =
      MakeEdit(QStringLiteral("CME"),
               QStringLiteral("Exchange for trading: NASDAQ, ISLAND, GLOBEX, SMART, etc"), true);
  EditExp = MakeEdit(QString(),
                     QStringLiteral("Expiry date (yyyymmdd) for future, option, others."), false);
  EditV = MakeEdit(QStringLiteral("5"), QStringLiteral("Quantity of order"), false);
  // Built with the decimal sign of DemoLocale, so the start value reads 0.00 or 0,00 in keeping
  // with the other numbers of the demo.
  EditP = MakeEdit(QStringLiteral("0") + DemoLocale().decimalPoint() + QStringLiteral("00"),
                   QStringLiteral("Price of order, or stop order offset"), false);
  EditA = MakeEdit(QString(), QStringLiteral("Aux price (stops), or Strike price"), false);
  EditA->setPlaceholderText(QStringLiteral("Aux/Strike"));
  EditCur = MakeEdit(QStringLiteral("USD"), QStringLiteral("Currency basis for trading instrument"),
                     true);

  const auto Caption = [](const QString& Text, QWidget* Buddy) {
    auto* Label = new QLabel(Text);
    Label->setBuddy(Buddy);
    return Label;
  };
  Grid->addWidget(ListBoxOrderType, 0, 0, 3, 2);
  Grid->addWidget(ComboSecType, 0, 2, 1, 2);
  Grid->addWidget(RBBuy, 1, 2);
  Grid->addWidget(RBSell, 1, 3);
  Grid->addWidget(ButtonSnap, 2, 2);
  Grid->addWidget(ButtonStoredHistory, 2, 3);
  Grid->addWidget(Caption(QStringLiteral("S&ymbol"), EditSym), 3, 0);
  Grid->addWidget(Caption(QStringLiteral("Exchan&ge"), EditExch), 3, 1);
  Grid->addWidget(Caption(QStringLiteral("&Expiry"), EditExp), 3, 2);
  Grid->addWidget(Caption(QStringLiteral("C&urrency"), EditCur), 3, 3);
  Grid->addWidget(EditSym, 4, 0);
  Grid->addWidget(EditExch, 4, 1);
  Grid->addWidget(EditExp, 4, 2);
  Grid->addWidget(EditCur, 4, 3);
  Grid->addWidget(Caption(QStringLiteral("&Quantity"), EditV), 5, 0);
  Grid->addWidget(Caption(QStringLiteral("P&rice"), EditP), 5, 1);
  Grid->addWidget(Caption(QStringLiteral("&Aux / Strike"), EditA), 5, 2);
  Grid->addWidget(EditV, 6, 0);
  Grid->addWidget(EditP, 6, 1);
  Grid->addWidget(EditA, 6, 2);
  Grid->addWidget(ButtonPlaceOrder, 7, 0);
  Grid->addWidget(ButtonVerifyOrder, 7, 1);
  Grid->addWidget(ButtonModifyOrder, 7, 2);
  Grid->addWidget(ButtonCancelOrder, 7, 3);
  Grid->setRowStretch(8, 1);
  for (QLineEdit* Edit : {EditSym, EditExch, EditExp, EditV, EditP, EditA, EditCur})
    Edit->setMinimumWidth(64);

  connect(ButtonSnap, &QPushButton::clicked, this, &TFQorSocket::ButtonSnapClick);
  connect(ButtonStoredHistory, &QPushButton::clicked, this, &TFQorSocket::ButtonStoredHistoryClick);
  connect(ButtonPlaceOrder, &QPushButton::clicked, this, &TFQorSocket::ButtonPlaceOrderClick);
  connect(ButtonVerifyOrder, &QPushButton::clicked, this, &TFQorSocket::ButtonVerifyOrderClick);
  connect(ButtonModifyOrder, &QPushButton::clicked, this, &TFQorSocket::ButtonModifyOrderClick);
  connect(ButtonCancelOrder, &QPushButton::clicked, this, &TFQorSocket::ButtonCancelOrderClick);
  return gbOrder;
}

QGroupBox* TFQorSocket::BuildAboutGroup() {
  auto* About = new QGroupBox(QStringLiteral("About"));
  auto* Layout = new QVBoxLayout(About);
  auto* Description = new QLabel(
      QStringLiteral("A test bed for the QorSocketAPI library: every button issues one request "
                     "built from the Order panel, and every answer prints a line above. Use a "
                     "paper trading account."));
  Description->setWordWrap(true);
  auto* Caption = new QLabel(QStringLiteral("<b>QorSocketAPI %1</b> - C++20 client of the TWS API")
                                 .arg(qordemo::LatinText(QorSocketAPIVersion)));
  const QString Address = QStringLiteral("https://www.interactivebrokers.com/en/trading/tws.php");
  // arg() fills every %1, so the link's target and its visible text come from the same address.
  auto* Link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(Address));
  // The desktop's handler opens the address; the label itself never does.
  Link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  Link->setOpenExternalLinks(false);
  connect(Link, &QLabel::linkActivated, this,
          [](const QString& Url) { QDesktopServices::openUrl(QUrl(Url)); });
  Layout->addWidget(Description);
  Layout->addWidget(Caption);
  Layout->addWidget(Link);
  return About;
}

// Collects lines for a memo without touching the widget. Each memo gets one entry the first time
// it is used, and later lines are appended to it in order of arrival. Nothing locks the list, so
// this must be called on the window's thread.
void TFQorSocket::InsertLines(QPlainTextEdit* Memo, const QStringList& Lines) {
  auto Pending = std::find_if(FPendingMemoLines.begin(), FPendingMemoLines.end(),
                              [Memo](const auto& Each) { return Each.first == Memo; });
  if (Pending == FPendingMemoLines.end())
    Pending = FPendingMemoLines.insert(FPendingMemoLines.end(), {Memo, {}});
  Pending->second.append(Lines);
  // A running timer is left alone. Restarting it here would push the flush back with each new
  // line, and during a steady stream the memos would never change.
  if (!FRedrawTimer->isActive()) FRedrawTimer->start();
}

// Writes each memo's collected lines in one insertion, so that a burst costs one change of the
// document and not one per line. The entries stay in the list with their lines cleared and are
// used again by InsertLines.
void TFQorSocket::FlushMemos() {
  const int MaxLines = TFTextForm::MaxLines();
  for (auto& [Memo, Lines] : FPendingMemoLines) {
    if (Lines.isEmpty()) continue;
    // Each line goes on top of the one before: the newest ends first.
    QString Text;
    // Pending lines A, B, C become the text C, B, A, each with its line end. Inserted at the top,
    // C is then the first line of the memo and what stood there before follows A.
    for (auto Line = Lines.crbegin(); Line != Lines.crend(); ++Line) {
      Text += *Line;
      Text += QLatin1Char('\n');
    }
    Lines.clear();
    // A cursor made on the document edits the text without taking over the memo's own cursor, so
    // the user's selection is not replaced.
    QTextCursor Cursor(Memo->document());
    Cursor.movePosition(QTextCursor::Start);
    Cursor.insertText(Text);
    // The oldest lines are at the bottom: they go first.
    if (MaxLines > 0 && Memo->document()->blockCount() > MaxLines) {
      // Blocks count from 0, so block MaxLines is the first one too many. With a limit of 3 and 5
      // blocks the cursor starts at block 3, steps back over the line break to the end of block 2,
      // and selects from there to the end. Removing that leaves blocks 0 to 2; without the step
      // back an empty fourth block would remain.
      QTextCursor Tail(Memo->document()->findBlockByNumber(MaxLines));
      Tail.movePosition(QTextCursor::PreviousCharacter);
      Tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      Tail.removeSelectedText();
    }
  }
}

void TFQorSocket::ShowInformation(const QString& Text) {
  QMessageBox* Box =
      ShowMessageBox(this, QMessageBox::Information, windowTitle(), Text, Qt::WindowModal);
  Box->move(geometry().left() + 30, geometry().top() + 80);
}

void TFQorSocket::ShowNotANumber(const QString& Field, const QString& Text) {
  ShowMessageBox(this, QMessageBox::Warning, windowTitle(), NotANumberText(Field, Text),
                 Qt::WindowModal);
}

// On a text that is not a number the user is told which field is meant and what it holds, and
// false comes back. The caller has to stop then and leave Value unused.
bool TFQorSocket::ReadEditNumber(QLineEdit* Edit, const QString& Field, double& Value) {
  if (ReadNumber(Edit->text(), Value)) return true;
  ShowNotANumber(Field, Edit->text());
  return false;
}

// Returns at once: open() does not wait for the answer. OnOk runs later, and only if the user
// confirms, so a caller cannot count on the new value after this call. The dialog deletes itself
// when it closes, hence the allocation without a stored pointer.
void TFQorSocket::Prompt(const QString& Title, const QString& Label, const QString& Text,
                         std::function<void(const QString&)> OnOk) {
  auto* Dialog = new QInputDialog(this);
  Dialog->setAttribute(Qt::WA_DeleteOnClose);
  Dialog->setWindowTitle(Title);
  Dialog->setLabelText(Label);
  Dialog->setTextValue(Text);
  connect(Dialog, &QInputDialog::textValueSelected, this, std::move(OnOk));
  Dialog->open();
}

// Fills the shared default order from the panel for the security type selected. False means that
// the user has already been shown the reason; the order is then cleared or only partly filled and
// must not be sent. The action, price and quantity are reset too, so whatever sets an order's
// terms has to run after this.
bool TFQorSocket::SetupOrderContract() {
  TQorOrder& Order = QorSocket1->DefOrder();
  // Clearing comes first because the order is reused by every request: after an option with a
  // strike of 150, a stock request would otherwise still carry that strike and the option's
  // expiry.
  Order.SetLocalSymbol({});
  Order.SetExchange({});
  Order.SetPrimaryExchange({});
  Order.SetSymbol({});
  Order.SetExpiry({});
  Order.SetCurrency({});
  Order.SetStrike(0);
  Order.SetAuxPrice(0);
  Order.SetPrice(0);
  Order.SetQuantity(0);
  Order.SetRight(rtNone);
  Order.SetAction(qorIdle);
  Order.SetMultiplier("0");
  // An option sets it; any other instrument must not inherit it.
  Order.SetTradingClass({});
  Order.SetTimeInForce(tifDay);
  Order.DeleteComboLeg(-1);

  const auto SecurityType = static_cast<TQorSecurityType>(ComboSecType->currentIndex());
  Order.SetSecurityType(SecurityType);
  const std::string Symbol = EditSym->text().toStdString();
  const std::string Exchange = EditExch->text().toStdString();
  const std::string Currency = EditCur->text().toStdString();
  switch (SecurityType) {
    case stStock:
      Order.SetSymbol(Symbol);
      Order.SetCurrency(Currency);
      // SMART names a way of routing and not a listing, so a primary exchange goes with it to say
      // which stock is meant. NASDAQ is sent as ISLAND. Another exchange goes out as typed, with
      // the primary exchange left empty by the reset above.
      if (Exchange == "SMART") {
        Order.SetExchange("SMART");
        Order.SetPrimaryExchange("ISLAND");
      } else if (Exchange == "NASDAQ") {
        Order.SetExchange("ISLAND");
      } else {
        Order.SetExchange(Exchange);
      }
      break;
    case stOption: {
      double Strike = 0;
      // The one field serves two purposes; for an option it is the strike. It is read before the
      // option's fields are set, so a bad number stops the setup early.
      if (!ReadEditNumber(EditA, QStringLiteral("Aux / Strike"), Strike)) return false;
      Order.SetSymbol(Symbol);
      Order.SetExchange(Exchange);
      Order.SetCurrency(Currency);
      Order.SetExpiry(EditExp->text().toStdString());
      Order.SetStrike(Strike);
      // The panel has no field for put or call, so the right is set to call here. The multiplier
      // is likewise fixed, and the symbol doubles as the trading class.
      Order.SetRight(rtCall);
      Order.SetMultiplier("100");
      Order.SetTradingClass(Symbol);
      break;
    }
    case stFuture:
      // A short text is the underlying's symbol; a longer one the
      // contract's local symbol (ESH6).
      if (EditSym->text().size() < 4)
        Order.SetSymbol(Symbol);
      else
        Order.SetLocalSymbol(Symbol);
      Order.SetExchange(Exchange);
      Order.SetCurrency(Currency);
      Order.SetExpiry(EditExp->text().toStdString());
      break;
    case stIndex:
      Order.SetSymbol(Symbol);
      Order.SetExchange(Exchange);
      Order.SetCurrency(Currency);
      break;
    case stCash:
      Order.SetSymbol(Symbol);
      // The exchange field is not used for currencies. The symbol and currency fields form the
      // pair: EUR with USD is EUR.USD.
      Order.SetExchange("IDEALPRO");
      Order.SetCurrency(Currency);
      break;
    case stCrypto:
      Order.SetSymbol(Symbol);
      Order.SetExchange(Exchange);
      Order.SetCurrency(Currency);
      // Replaces the day order set above. The list's row is one less than the order type, hence
      // the + 1: a market order gets immediate-or-cancel, any other type five minutes.
      Order.SetTimeInForce(ListBoxOrderType->currentRow() + 1 == otMarket ? tifIOC : tif5Mins);
      break;
    default:
      ShowInformation(QStringLiteral(
          "Only the basic stStock, stOption, stFuture, stIndex, stCash and stCrypto Security "
          "types are utilized in this demo app.  This API does provide all 18+ security types "
          "for your coding pleasure."));
      return false;
  }
  return true;
}

// Writes the address to the dialog and to the socket, so that the dialog offers the same values
// when it is next opened. Nothing is connected here; ConnectTo adds that step.
void TFQorSocket::PresetHostPort(const QString& Host, int32_t Port) {
  FHostPort->ComboBoxIPHost->setCurrentText(Host);
  FHostPort->ComboBoxPort->setCurrentText(QString::number(Port));
  QorSocket1->SetTWSHostAddress(Host.toStdString());
  QorSocket1->SetTWSPort(Port);
}

void TFQorSocket::ConnectTo(const QString& Host, int32_t Port) {
  PresetHostPort(Host, Port);
  StartConnect();
}

// Disconnects only when the connection is ready. While a connect is still running the tag is 0, so
// a click opens the dialog, and accepting it ends that attempt and starts another. The caption and
// the tag are not changed here but when the new state is reported.
void TFQorSocket::ButtonConnectionClick() {
  if (ConnectionTag == 1) {
    QorSocket1->SetConnected(false);
    return;
  }
  FHostPort->move(geometry().left() + 20, geometry().top() + 20);
  FHostPort->open();
}

void TFQorSocket::HostPortAccepted() {
  QorSocket1->SetTWSHostAddress(FHostPort->HostText().toStdString());
  int32_t Port = 0;
  // A port text ReadInteger refuses does not stop the connect: 7497 is used in its place. An empty
  // field is passed through the same test.
  QorSocket1->SetTWSPort(ReadInteger(FHostPort->PortText(), Port) ? Port : 7497);
  StartConnect();
}

void TFQorSocket::StartConnect() {
  // A thread stays joinable after its function has returned, so this branch runs for each connect
  // after the first, finished or not. The join is required in both cases, since assigning to a
  // joinable std::thread ends the program.
  if (FConnectThread.joinable()) {
    // A connect still running gives up at once; then the new one starts.
    QorSocket1->SetConnected(false);
    FConnectThread.join();
  }
  // The lambda captures only the socket's pointer, so the thread itself touches no member of the
  // window. What it reports comes back through the callbacks wrapped in OnGuiThread.
  FConnectThread = std::thread([Socket = QorSocket1.get()] { Socket->SetConnected(true); });
}

// While not connected, the keys a, p and i on the connect button ask for the host address, the
// port and the client id. All other events go on to the base class. Returning true keeps the key
// from the button itself.
bool TFQorSocket::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != ButtonConnection || Event->type() != QEvent::KeyPress || ConnectionTag != 0)
    return QMainWindow::eventFilter(Watched, Event);
  // text() is the character typed, so the comparison is case sensitive: "a" opens a prompt and "A"
  // does not.
  const QString Key = static_cast<QKeyEvent*>(Event)->text();
  if (Key == QLatin1String("a")) {
    Prompt(QStringLiteral("Set TWS host IP"), QStringLiteral("IP numbers"),
           QString::fromStdString(QorSocket1->TWSHostAddress()),
           [this](const QString& Text) { QorSocket1->SetTWSHostAddress(Text.toStdString()); });
    return true;
  }
  if (Key == QLatin1String("p")) {
    Prompt(QStringLiteral("Set TWS Port"), QStringLiteral("Port numbers"),
           QString::number(QorSocket1->TWSPort()), [this](const QString& Text) {
             int32_t Port = 0;
             // A refused text leaves the old port in place and shows a message, where the address
             // dialog would fall back to 7497.
             if (ReadInteger(Text, Port))
               QorSocket1->SetTWSPort(Port);
             else
               ShowNotANumber(QStringLiteral("Port numbers"), Text);
           });
    return true;
  }
  if (Key == QLatin1String("i")) {
    Prompt(QStringLiteral("Set TWS ClientId"), QStringLiteral("ClientID number"),
           QString::number(QorSocket1->ClientID()), [this](const QString& Text) {
             int32_t ClientId = 0;
             if (ReadInteger(Text, ClientId))
               QorSocket1->SetClientID(ClientId);
             else
               ShowNotANumber(QStringLiteral("ClientID number"), Text);
           });
    return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TFQorSocket::ButtonTickDataClick() {
  // MDataId is the id for the next request, so the one before it was the last used: at 501 the
  // stream 500 is cancelled first, at 500 nothing is. The labels hold one instrument's quotes, and
  // a stream left running would mix its ticks into them.
  if (MDataId > 500) QorSocket1->CancelMarketData(MDataId - 1);
  // Asks for delayed data ahead of the request. Its ticks come with types of their own, such as
  // ttDelayedBid, which the tick handlers treat like the live ones.
  QorSocket1->RequestMarketDataType(mdtDelayed);
  if (SetupOrderContract()) QorSocket1->GetMarketData(MDataId, nullptr, TQorExMktDataSet());
  ++MDataId;
}

void TFQorSocket::ButtonSnapClick() {
  // A combination leaves silently here; in SetupOrderContract it would reach the default case and
  // its message box.
  if (ComboSecType->currentIndex() == stBag) return;
  if (SetupOrderContract()) {
    const TQorOrder& Order = QorSocket1->DefOrder();
    // The snapshot takes its id from a counter separate from MDataId, so asking for one does not
    // disturb which stream ButtonTickDataClick cancels next.
    QorSocket1->GetMarketSnapShot(CDataId, Order.Symbol(), Order.LocalSymbol(), Order.Exchange(),
                                  Order.Expiry(), Order.Currency(), Order.PrimaryExchange(),
                                  Order.SecurityType(), Order.Right(), Order.Strike());
  }
  ++CDataId;
}

void TFQorSocket::ButtonNewsBulletinsClick() { QorSocket1->GetNewsBulletins(false); }

void TFQorSocket::ButtonTWStimeClick() { QorSocket1->GetCurrentTWSTime(); }

void TFQorSocket::ComboBoxLogLevelChange(int Row) { QorSocket1->SetServerLogLevel(Row + 1); }

// There are two routes to the window's thread. The connection state and errors can come from the
// connect thread, so they are wrapped in OnGuiThread; the others are plain lambdas that depend on
// the invoker set in the constructor. A callback that the connect thread may call needs the
// wrapper too, because the memos and labels may be touched on the window's thread only.
void TFQorSocket::AttachCallbacks() {
  TQorSocket& S = *QorSocket1;
  // The connect runs on its own thread, which reports the connecting state
  // and a failure to connect: both come back to the window's thread.
  S.OnConnectionState = OnGuiThread<TQorSocket*, TQorConnection>(
      this, [this](TQorSocket*, TQorConnection State) { QorSocket1ConnectionState(State); });
  S.OnError = OnGuiThread<TQorSocket*, int32_t, const TQorErrorData&>(
      this, [this](TQorSocket*, int32_t TempId, const TQorErrorData& ErrorData) {
        QorSocket1Error(TempId, ErrorData);
      });
  S.OnTickPrice = [this](TQorSocket*, int32_t, TQorTickType TickType, double Price,
                         const TQorTickAttrib&) { QorSocket1TickPrice(TickType, Price); };
  S.OnTickSize = [this](TQorSocket*, int32_t, TQorTickType TickType, double Size) {
    QorSocket1TickSize(TickType, Size);
  };
  // A price tick carries its size, delivered apart from OnTickSize: without
  // it the size labels would show only sizes that change on their own.
  S.OnTickPriceAndSize = [this](TQorSocket*, int32_t, TQorTickType SizeTickType, double,
                                double Size) { QorSocket1TickSize(SizeTickType, Size); };
  S.OnTickOptionComputation = [this](TQorSocket*, int32_t, TQorTickType, int32_t, double, double,
                                     double, double, double, double, double, double) {
    // Only the number of these ticks is kept; their values are not used. FlushQuotes compares it
    // with the number last shown.
    ++FOptionTicks;
    if (!FRedrawTimer->isActive()) FRedrawTimer->start();
  };
  S.OnNewsBulletin = [this](TQorSocket*, int32_t MsgID, const std::string& Bulletin,
                            const std::string& NewsSource) {
    QorSocket1NewsBulletin(MsgID, Bulletin, NewsSource);
  };
  S.OnExchangeStatus = [this](TQorSocket*, int32_t MsgID, TQorExchangeStatus Status,
                              const std::string& Bulletin, const std::string& NewsSource) {
    QorSocket1ExchangeStatus(MsgID, Status, Bulletin, NewsSource);
  };
  S.OnCurrentTime = [this](TQorSocket*, TDateTime DateTime) {
    InsertLines(MemoAcct, {CurrentTimeLine(DateTime)});
  };
  S.OnFundamentalData = [](TQorSocket*, int32_t, const std::string&) {};
  S.OnEndOfStreamRead = [](TQorSocket*) {};
}

void TFQorSocket::QorSocket1ConnectionState(TQorConnection State) {
  InsertLines(MemoError, ConnectionStateLines(
                             State, QString::fromStdString(QorSocket1->TWSHostAddress()),
                             QorSocket1->TWSPort(), PeerText(QorSocket1->ConnectAtServerTime()),
                             QorSocket1->ServerVersion()));
  // Only twsReady counts as connected. Any other state, connecting included, gives the caption
  // Connect and the tag 0, which also turns on the letter keys in eventFilter.
  const bool Ready = State == twsReady;
  ButtonConnection->setText(Ready ? QStringLiteral("Dis&connect") : QStringLiteral("&Connect"));
  ConnectionTag = Ready ? 1 : 0;
}

void TFQorSocket::QorSocket1Error(int32_t TempId, const TQorErrorData& ErrorData) {
  InsertLines(MemoError, ErrorLines(TempId, ErrorData));
  // The peer reset its market depth: the depth display starts over, shown
  // or not.
  if (ErrorData.CodeMsgPair.Code == 317) emit DepthReset();
}

// Live and delayed ticks share a label. The request id has been dropped by the callback, so prices
// from a stream and from a snapshot land in the same place and the latest one shows. Types without
// a label are ignored.
void TFQorSocket::QorSocket1TickPrice(TQorTickType TickType, double Price) {
  TQuote* Quote = nullptr;
  switch (TickType) {
    case ttBid:
    case ttDelayedBid:
      Quote = &FQuotes[0];
      break;
    case ttAsk:
    case ttDelayedAsk:
      Quote = &FQuotes[1];
      break;
    case ttLast:
    case ttDelayedLast:
      Quote = &FQuotes[2];
      break;
    default:
      return;
  }
  ShowQuoteLater(*Quote, Price);
}

// Fed by two callbacks, plain size ticks and the sizes that come with price ticks, which reach the
// same labels. Index 6 is the volume; the three before it are bid, ask and last size.
void TFQorSocket::QorSocket1TickSize(TQorTickType TickType, double Size) {
  TQuote* Quote = nullptr;
  switch (TickType) {
    case ttBidSize:
    case ttDelayedBidSize:
      Quote = &FQuotes[3];
      break;
    case ttAskSize:
    case ttDelayedAskSize:
      Quote = &FQuotes[4];
      break;
    case ttLastSize:
    case ttDelayedLastSize:
      Quote = &FQuotes[5];
      break;
    case ttVolume:
    case ttDelayedVolume:
      Quote = &FQuotes[6];
      break;
    default:
      return;
  }
  ShowQuoteLater(*Quote, Size);
}

void TFQorSocket::ShowQuoteLater(TQuote& Quote, double Value) {
  // Only the latest value of a redraw interval is ever seen: it is the one
  // formatted and drawn.
  Quote.Value = Value;
  // If bids of 10.1, 10.2 and 10.3 arrive within one interval, the first starts the timer, the
  // others only overwrite the value, and 10.3 alone is drawn.
  Quote.Pending = true;
  if (!FRedrawTimer->isActive()) FRedrawTimer->start();
}

// Sets the text of only those labels that got a tick since the last flush, so the untouched ones
// keep their caption or value. The option count has no pending flag; it is redrawn when it differs
// from the number last shown, which leaves the dash in place until there is a tick to count.
void TFQorSocket::FlushQuotes() {
  for (TQuote& Quote : FQuotes) {
    if (!Quote.Pending) continue;
    Quote.Pending = false;
    Quote.Label->setText(Quote.IsPrice ? FormatFixed(Quote.Value, 2) : FormatUpTo(Quote.Value, 1));
  }
  if (FOptionTicksShown != FOptionTicks) {
    FOptionTicksShown = FOptionTicks;
    LabelOptTick->setText(QString::number(FOptionTicks));
  }
}

void TFQorSocket::QorSocket1NewsBulletin(int32_t MsgID, const std::string& Bulletin,
                                         const std::string& NewsSource) {
  ShowBulletin(QMessageBox::Information, QStringLiteral("TWS Flash Bulletin"),
               BulletinText(MsgID, Bulletin, NewsSource));
}

void TFQorSocket::QorSocket1ExchangeStatus(int32_t MsgID, TQorExchangeStatus Status,
                                           const std::string& Bulletin,
                                           const std::string& NewsSource) {
  // Every status but esAvailable is shown as a warning.
  const bool Available = Status == esAvailable;
  ShowBulletin(
      Available ? QMessageBox::Information : QMessageBox::Warning,
      Available ? QStringLiteral("Exchange Avialable") : QStringLiteral("Exchange NOT Avialable"),
      BulletinText(MsgID, Bulletin, NewsSource));
}

void TFQorSocket::ShowBulletin(QMessageBox::Icon Icon, const QString& Title, const QString& Text) {
  // One box for every bulletin: a burst must not bury the window under
  // boxes, nor take the keyboard from an order being typed.
  if (!FBulletinBox) {
    FBulletinBox = new QMessageBox(Icon, Title, Text, QMessageBox::Ok, this);
    // The box deletes itself when closed. The null test above depends on FBulletinBox being
    // cleared at that moment, so that the next bulletin opens a new box with a count from 0.
    FBulletinBox->setAttribute(Qt::WA_DeleteOnClose);
    FBulletinBox->setWindowModality(Qt::NonModal);
    FBulletins = 0;
  }
  ++FBulletins;
  FBulletinBox->setIcon(Icon);
  FBulletinBox->setWindowTitle(Title);
  FBulletinBox->setText(Text);
  // The first bulletin brings the count to 1 and leaves this text empty, which matters because the
  // box is reused. The second replaces the first bulletin's text and says that 2 have arrived.
  FBulletinBox->setInformativeText(
      FBulletins > 1 ? QStringLiteral("%1 bulletins arrived since this box opened; this is the "
                                      "latest.")
                           .arg(FBulletins)
                     : QString());
  ShowWithoutFocus(FBulletinBox);
}

// Carries out one command from the channel and returns whether a request was handed to the socket.
// The panel is read when the command arrives, so its result depends on what the user has entered
// by then. A code other than 1, 3 and 4 gives false and has no effect.
bool TFQorSocket::RunCommand(const TChannelCommand& Command) {
  switch (Command.Code) {
    case 1: {
      // The instrument as the panel shows it now, as "Data" takes it.
      const bool Ready = SetupOrderContract();
      if (Ready) QorSocket1->GetMarketData(MDataId, nullptr, TQorExMktDataSet());
      // The id moves on even when the panel could not be read, as it does for the Data button, so
      // both draw from one sequence.
      ++MDataId;
      return Ready;
    }
    case 3: {
      // -1 places the order in the panel; any other value is an index into the socket's list of
      // orders. The contract has to be set up before the terms, because it resets the price,
      // quantity and action. If it fails, the terms are not read.
      if (Command.Param == -1) {
        // The order as the panel shows it now, as "Place" takes it.
        if (!SetupOrderContract() || !SetupOrderTerms()) return false;
        QorSocket1->PlaceOrder(nullptr);
        return true;
      }
      const TQorOrder* Order = QorSocket1->Orders().GetItems(Command.Param);
      if (!Order) return false;  // no order at that index
      QorSocket1->PlaceOrder(Order);
      return true;
    }
    case 4:
      QorSocket1->CancelOrder(Command.Param);
      return true;
    default:
      return false;
  }
}

// Opens the command channel at the path given, or at the default one when the path is empty. A
// failure is not fatal: it is written to the error output with its reason, and the window works on
// without commands.
void TFQorSocket::StartCommandChannel(const QString& Path) {
  QString Failure;
  const QString Where = Path.isEmpty() ? DefaultChannelPath(&Failure) : Path;
  if (Where.isEmpty()) {
    std::cerr << "qordemo: no command channel: " << Failure.toStdString() << '\n';
    return;
  }
  // The old channel goes before the new one listens, so that the same path can be opened again. On
  // the first call the pointer is null and delete does nothing.
  delete FChannel;
  FChannel = new TCommandChannel(
      [this](const TChannelCommand& Command) { return RunCommand(Command); }, this);
  if (!FChannel->Listen(Where, &Failure))
    std::cerr << "qordemo: no command channel at " << Where.toStdString() << ": "
              << Failure.toStdString() << '\n';
}
