// The depth ladder as scripted sequences of depth updates, and the depth
// window: what showing it copies from the panel, what Start and Stop send to
// a qorsim (read back from its record of requests), the ladder and chart
// filled from the simulator's depth stream, the grid kept up once per
// event-loop pass, and colours that stay readable in light and dark palettes.
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLegend>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>
#include <fstream>
#include <memory>
#include <random>

#include "client/QorSocketAPI.h"
#include "demo/UDepth.h"
#include "demo/demo_format.h"
#include "demo/depth_ladder.h"
#include "demo/palette_colours.h"
#include "e2e/process.h"
#include "sim_record.h"

using qordemo::TDepthLadder;

namespace {

constexpr int Patience = 30000;
constexpr int Ask = 0;
constexpr int Bid = 1;
constexpr int Insert = 0;
constexpr int Update = 1;
constexpr int Delete = 2;

struct TStep {
  int32_t Index;
  int32_t Operation;
  int32_t Side;
  double Size;
  double Price;
  QString MMId;
};

struct TCellText {
  int Row;
  int Column;
  QString Text;
};

using TScript = QList<TStep>;
using TCells = QList<TCellText>;

// Side's rows 0..18 inserted from the top, row i at price First + i * Step.
TScript FullSide(int Side, double First, double Step) {
  TScript Script;
  for (int Row = 0; Row < TDepthLadder::Rows; ++Row)
    Script << TStep{
        Row, Insert, Side, 10.0 + Row, First + Step * Row, QStringLiteral("M%1").arg(Row)};
  return Script;
}

// A light palette as the Fusion style has it, and a dark one as users of
// Fusion commonly set.
QPalette LightPalette() {
  const std::unique_ptr<QStyle> Fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  return Fusion->standardPalette();
}

QPalette DarkPalette() {
  QPalette Dark;
  const QColor Window(53, 53, 53);
  const QColor Base(35, 35, 35);
  for (const auto& [Role, Colour] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
           {QPalette::Window, Window},
           {QPalette::WindowText, Qt::white},
           {QPalette::Base, Base},
           {QPalette::AlternateBase, Window},
           {QPalette::Text, Qt::white},
           {QPalette::Button, Window},
           {QPalette::ButtonText, Qt::white},
           {QPalette::Mid, QColor(80, 80, 80)},
           {QPalette::Highlight, QColor(42, 130, 218)},
           {QPalette::HighlightedText, Qt::black}})
    Dark.setColor(Role, Colour);
  return Dark;
}

// What a view paints for a brush an item leaves unset.
QColor Painted(const QBrush& Brush, const QColor& Otherwise) {
  return Brush.style() == Qt::NoBrush ? Otherwise : Brush.color();
}

// A brush's colour as the eye takes it: a gradient's first stop.
QColor Seen(const QBrush& Brush) {
  if (const QGradient* Gradient = Brush.gradient(); Gradient && !Gradient->stops().isEmpty())
    return Gradient->stops().first().second;
  return Brush.color();
}

// The first cell where the grid does not show the ladder, empty when none.
QString GridDifference(const TFDepth& Window) {
  for (int Row = 0; Row < TDepthLadder::Rows; ++Row)
    for (int Column = 0; Column < TDepthLadder::Columns; ++Column) {
      const QString Shown = Window.Grid->item(Row + 1, Column)->text();
      if (Shown != Window.Ladder().Cell(Row, Column))
        return QStringLiteral("row %1 column %2: \"%3\", ladder \"%4\"")
            .arg(Row)
            .arg(Column)
            .arg(Shown, Window.Ladder().Cell(Row, Column));
    }
  return {};
}

// The ask side's three cells of a row empty.
TCells EmptyAsk(int Row) { return {{Row, 3, {}}, {Row, 4, {}}, {Row, 5, {}}}; }
TCells EmptyBid(int Row) { return {{Row, 0, {}}, {Row, 1, {}}, {Row, 2, {}}}; }

}  // namespace

Q_DECLARE_METATYPE(TScript)
Q_DECLARE_METATYPE(TCells)
Q_DECLARE_METATYPE(TPanelInstrument)

class TTestDepth : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FDir;
  QString FRecord;
  std::unique_ptr<qor::e2e::TSim> FSim;
  std::unique_ptr<qor::TQorSocket> FSocket;
  std::unique_ptr<TFDepth> FWindow;
  TPanelInstrument FPanel{QStringLiteral("ES"), QStringLiteral("CME"), QString(),
                          QStringLiteral("USD"), qor::stFuture};
  int FAmends = 0;
  bool FForwarding = true;

  // A window on a socket that is connected to a fresh qorsim, in invoker
  // mode, with the depth callbacks of its subscription forwarded to it.
  void Connect() {
    static int Count = 0;
    FRecord = FDir.filePath(QStringLiteral("record_%1.txt").arg(++Count));
    FSim = std::make_unique<qor::e2e::TSim>(
        std::vector<std::string>{"--speed", "10", "--record", FRecord.toStdString()});
    QVERIFY(FSim->Port() > 0);
    FSocket = std::make_unique<qor::TQorSocket>();
    FSocket->SetMainThreadInvoker([](std::function<void()> Work) {
      QMetaObject::invokeMethod(qApp, std::move(Work), Qt::QueuedConnection);
    });
    FSocket->OnMarketDepth = [this](qor::TQorSocket*, int32_t DataId, int32_t Index,
                                    int32_t Operation, int32_t Side, double Size, double Price) {
      if (!FForwarding || DataId != FWindow->DataId || !FWindow->Subscribed()) return;
      ++FAmends;
      FWindow->AmendGrid(Index, Operation, Side, Size, Price, QString());
    };
    FSocket->OnMarketLevel2 = [this](qor::TQorSocket*, int32_t DataId, int32_t Index,
                                     int32_t Operation, int32_t Side, double Size, double Price,
                                     const std::string& MMId, bool) {
      if (!FForwarding || DataId != FWindow->DataId || !FWindow->Subscribed()) return;
      ++FAmends;
      FWindow->AmendGrid(Index, Operation, Side, Size, Price, qordemo::PeerText(MMId));
    };
    FSocket->SetTWSPort(FSim->Port());
    FSocket->SetClientID(7);
    FSocket->SetConnected(true);
    QTRY_VERIFY_WITH_TIMEOUT(FSocket->OrderIdsReady(), Patience);
    FWindow = std::make_unique<TFDepth>(*FSocket, [this] { return FPanel; });
  }

  // Every request the simulator recorded whose message id is Id, as fields.
  QList<QStringList> Recorded(int Id) const { return qordemo::test::RecordedRequests(FRecord, Id); }

  // The depth request's fields by name, from the order the simulator reads
  // them in at the current protocol version.
  static QString Field(const QStringList& Request, const char* Name) {
    static const QStringList Names = {
        "Id",       "Version",     "DataId",       "ConId",      "Symbol",    "SecType",
        "Expiry",   "Strike",      "Right",        "Multiplier", "Exchange",  "PrimaryExchange",
        "Currency", "LocalSymbol", "TradingClass", "Rows",       "SmartDepth"};
    return Request.value(Names.indexOf(QLatin1String(Name)));
  }

  static QString Cell(const TFDepth& Window, int GridRow, int Column) {
    const QTableWidgetItem* Item = Window.Grid->item(GridRow, Column);
    return Item ? Item->text() : QString();
  }
  QString Cell(int GridRow, int Column) const { return Cell(*FWindow, GridRow, Column); }

  // Rows 1..Rows of both sides hold sizes and prices, bids falling and asks
  // rising from the best, the best bid below the best ask; the rows below
  // are empty.
  bool BookInOrder(int Rows) const {
    for (int Row = 1; Row <= Rows; ++Row) {
      if (Number(Row, 2) <= 0 || Number(Row, 3) <= 0) return false;
      if (Number(Row, 1) <= 0 || Number(Row, 4) <= 0) return false;
      if (Row > 1 && (Number(Row, 1) >= Number(Row - 1, 1) || Number(Row, 4) <= Number(Row - 1, 4)))
        return false;
    }
    return Number(1, 1) < Number(1, 4) && Cell(Rows + 1, 1).isEmpty() &&
           Cell(Rows + 1, 4).isEmpty();
  }

  double Number(int GridRow, int Column) const {
    double Value = 0;
    if (!qordemo::ReadNumber(Cell(GridRow, Column), Value)) return -1;
    return Value;
  }

 private slots:
  void initTestCase() {
    QVERIFY(FDir.isValid());
    QLocale::setDefault(QLocale::c());
  }

  void cleanup() {
    FWindow.reset();
    FSocket.reset();
    FSim.reset();
    FAmends = 0;
    FForwarding = true;
    FPanel = {QStringLiteral("ES"), QStringLiteral("CME"), QString(), QStringLiteral("USD"),
              qor::stFuture};
  }

  void LadderFollowsTheScript_data() {
    QTest::addColumn<TScript>("Script");
    QTest::addColumn<bool>("LastChanged");
    QTest::addColumn<TCells>("Expected");

    QTest::newRow("bid insert pushes the earlier best bid down")
        << TScript{{0, Insert, Bid, 7, 4999.75, "MMA"}, {0, Insert, Bid, 3, 5000.25, "MMB"}} << true
        << TCells{{0, 0, "MMB"}, {0, 1, "5000.25"}, {0, 2, "3"}, {1, 0, "MMA"}, {1, 1, "4999.75"},
                  {1, 2, "7"},   {2, 1, ""},        {0, 3, ""},  {0, 4, ""},    {0, 5, ""}};
    QTest::newRow("ask insert leaves the bids alone")
        << TScript{{0, Insert, Bid, 3, 5000.25, "B"},
                   {0, Insert, Ask, 5, 5001, "A1"},
                   {0, Insert, Ask, 2, 5000.5, "A2"}}
        << true << TCells{{0, 3, "2"},       {0, 4, "5000.50"}, {0, 5, "A2"}, {1, 3, "5"},
                          {1, 4, "5001.00"}, {1, 5, "A1"},      {0, 0, "B"},  {0, 1, "5000.25"},
                          {0, 2, "3"},       {1, 1, ""}};
    {
      TScript Script = FullSide(Ask, 100, 1);
      Script << TStep{0, Insert, Bid, 1, 99, "B"} << TStep{0, Delete, Ask, 0, 0, {}};
      TCells Expected = EmptyAsk(18);
      Expected << TCells{{0, 3, "11"},      {0, 4, "101.00"}, {0, 5, "M1"},
                         {17, 4, "118.00"}, {0, 1, "99.00"},  {0, 0, "B"}};
      QTest::newRow("ask delete pulls the asks up and empties the last row")
          << Script << true << Expected;
    }
    {
      TScript Script = FullSide(Bid, 200, -1);
      Script << TStep{5, Delete, Bid, 0, 0, {}};
      TCells Expected = EmptyBid(18);
      Expected << TCells{{4, 1, "196.00"}, {5, 1, "194.00"}, {17, 1, "182.00"}, {17, 0, "M18"}};
      QTest::newRow("bid delete inside the book") << Script << true << Expected;
    }
    QTest::newRow("update of the last row keeps its market maker")
        << TScript{{18, Insert, Ask, 1, 7, "MM1"}, {18, Update, Ask, 9, 7.5, "MM2"}} << true
        << TCells{{18, 3, "9"}, {18, 4, "7.50"}, {18, 5, "MM1"}};
    QTest::newRow("update past the last row is ignored")
        << TScript{{18, Insert, Ask, 1, 7, "MM1"}, {19, Update, Ask, 9, 7.5, "MM2"}} << false
        << TCells{{18, 3, "1"}, {18, 4, "7.00"}, {18, 5, "MM1"}};
    QTest::newRow("negative index is ignored")
        << TScript{{0, Insert, Bid, 1, 7, "A"}, {-1, Insert, Bid, 2, 8, "B"}} << false
        << TCells{{0, 0, "A"}, {0, 1, "7.00"}, {1, 0, ""}};
    {
      TScript Script = FullSide(Bid, 200, -1);
      Script << TStep{0, Insert, Bid, 4, 201, "TOP"};
      TCells Expected{{0, 0, "TOP"},    {0, 1, "201.00"},  {0, 2, "4"},
                      {1, 1, "200.00"}, {18, 1, "183.00"}, {18, 0, "M17"}};
      Expected << EmptyAsk(18);
      QTest::newRow("insert into a full side drops the last row") << Script << true << Expected;
    }
    QTest::newRow("unknown operation is ignored")
        << TScript{{0, Insert, Ask, 1, 7, "A"}, {0, 3, Ask, 2, 8, "B"}} << false
        << TCells{{0, 3, "1"}, {0, 4, "7.00"}, {0, 5, "A"}, {1, 4, ""}};
    QTest::newRow("unknown side is ignored")
        << TScript{{0, Insert, Ask, 1, 7, "A"}, {0, Insert, 2, 2, 8, "B"}} << false
        << TCells{{0, 3, "1"}, {0, 4, "7.00"}, {1, 4, ""}, {0, 1, ""}, {0, 2, ""}};
    QTest::newRow("price and size formats")
        << TScript{{0, Insert, Bid, 3.25, 1.5, ""},
                   {1, Insert, Bid, 0.04, 1.123456, ""},
                   {2, Insert, Bid, 1500, 0.000001, ""},
                   {0, Insert, Ask, 12.96, 1.00001, ""},
                   {1, Insert, Ask, 2, 1234567.1, ""}}
        << true << TCells{{0, 1, "1.50"},       {0, 2, "3.3"},  {1, 1, "1.12346"}, {1, 2, "0"},
                          {2, 1, "0.00"},       {2, 2, "1500"}, {0, 4, "1.00001"}, {0, 3, "13"},
                          {1, 4, "1234567.10"}, {1, 3, "2"}};
  }

  void LadderFollowsTheScript() {
    QFETCH(TScript, Script);
    QFETCH(bool, LastChanged);
    QFETCH(TCells, Expected);
    TDepthLadder Ladder;
    bool Changed = false;
    for (const TStep& Step : Script)
      Changed =
          Ladder.Amend(Step.Index, Step.Operation, Step.Side, Step.Size, Step.Price, Step.MMId);
    QCOMPARE(Changed, LastChanged);
    for (const TCellText& Each : Expected) {
      QVERIFY2(Ladder.Cell(Each.Row, Each.Column) == Each.Text,
               qPrintable(QStringLiteral("row %1 column %2: \"%3\", expected \"%4\"")
                              .arg(Each.Row)
                              .arg(Each.Column)
                              .arg(Ladder.Cell(Each.Row, Each.Column), Each.Text)));
    }
  }

  void LadderKeepsNumbersForTheChart() {
    TDepthLadder Ladder;
    for (const TStep& Step : FullSide(Ask, 100, 0.25))
      Ladder.Amend(Step.Index, Step.Operation, Step.Side, Step.Size, Step.Price, Step.MMId);
    Ladder.Amend(0, Delete, Ask, 0, 0, {});
    QCOMPARE(Ladder.Level(Ask, 0).Price, 100.25);
    QCOMPARE(Ladder.Level(Ask, 0).Size, 11.0);
    QVERIFY(Ladder.Level(Ask, 17).Filled);
    QVERIFY(!Ladder.Level(Ask, 18).Filled);
    QVERIFY(!Ladder.Level(Bid, 0).Filled);
    Ladder.Clear();
    QVERIFY(!Ladder.Level(Ask, 0).Filled);
    QVERIFY(Ladder.Cell(0, 4).isEmpty());
  }

  // The decimal point is the locale's; trailing zeros stop at two decimals.
  void PricesInTheLocalesFormat() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TDepthLadder Ladder;
    Ladder.Amend(0, Insert, Bid, 3.25, 5000.25, {});
    Ladder.Amend(0, Insert, Ask, 2, 1.5, {});
    const QString Price = Ladder.Cell(0, 1);
    const QString AskPrice = Ladder.Cell(0, 4);
    const QString Size = Ladder.Cell(0, 2);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(Price, QStringLiteral("5000,25"));
    QCOMPARE(AskPrice, QStringLiteral("1,50"));
    QCOMPARE(Size, QStringLiteral("3,3"));
  }

  void StartsEmptyWithItsControls() {
    qor::TQorSocket Socket;
    TFDepth Window(Socket, [] { return TPanelInstrument{}; });
    QCOMPARE(Window.windowTitle(), QStringLiteral("Depth / Level 2"));
    QVERIFY(!Window.isModal());
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QCOMPARE(Window.minimumSize(), Window.maximumSize());
    QCOMPARE(Window.DataId, 0);
    QCOMPARE(Window.Grid->rowCount(), 20);
    QCOMPARE(Window.Grid->columnCount(), 6);
    const QStringList Header = {"MM Id", "Price", "Size", "Size", "Price", "MM Id"};
    for (int Column = 0; Column < 6; ++Column) {
      QCOMPARE(Window.Grid->item(0, Column)->text(), Header[Column]);
      QVERIFY(!(Window.Grid->item(1, Column)->flags() & Qt::ItemIsEditable));
    }
    QCOMPARE(Window.ComboSecType->count(), 21);
    QCOMPARE(Window.ComboSecType->itemText(0), QStringLiteral("STK"));
    QCOMPARE(Window.ComboSecType->itemText(20), QStringLiteral("ALL"));
    QCOMPARE(Window.EditRows->minimum(), 1);
    QCOMPARE(Window.EditRows->value(), 4);
    QVERIFY(Window.Button1->isEnabled());
    QVERIFY(!Window.Button2->isEnabled());
    // Typed letters become capitals.
    Window.EditExch->clear();
    QTest::keyClicks(Window.EditExch, QStringLiteral("nymex"));
    QCOMPARE(Window.EditExch->text(), QStringLiteral("NYMEX"));
  }

  void ShowingCopiesThePanel_data() {
    QTest::addColumn<TPanelInstrument>("Panel");
    QTest::addColumn<QString>("Symbol");
    QTest::addColumn<QString>("Exchange");
    QTest::addColumn<QString>("Expiry");
    QTest::addColumn<int>("TypeRow");
    QTest::newRow("future without expiry keeps the placeholder")
        << TPanelInstrument{"ES", "CME", "", "USD", qor::stFuture} << "ES"
        << "CME"
        << "EXPIRY" << int(qor::stFuture);
    QTest::newRow("contract month gives the local symbol")
        << TPanelInstrument{"ES", "CME", "202603", "USD", qor::stFuture} << "ESH6"
        << "CME"
        << "202603" << int(qor::stFuture);
    QTest::newRow("a full date is no contract month")
        << TPanelInstrument{"CL", "NYMEX", "20261120", "USD", qor::stFuture} << "CL"
        << "NYMEX"
        << "20261120" << int(qor::stFuture);
    QTest::newRow("stock") << TPanelInstrument{"AAPL", "SMART", "", "USD", qor::stStock} << "AAPL"
                           << "SMART"
                           << "EXPIRY" << int(qor::stStock);
  }

  void ShowingCopiesThePanel() {
    QFETCH(TPanelInstrument, Panel);
    QFETCH(QString, Symbol);
    QFETCH(QString, Exchange);
    QFETCH(QString, Expiry);
    QFETCH(int, TypeRow);
    qor::TQorSocket Socket;
    TPanelInstrument Current{"GC", "COMEX", "202612", "USD", qor::stFuture};
    TFDepth Window(Socket, [&Current] { return Current; });
    Window.show();
    QCOMPARE(Window.EditSymbol->text(), QStringLiteral("GCZ6"));
    Window.close();
    // Each showing copies the panel anew.
    Current = Panel;
    Window.EditExpiry->setText(QStringLiteral("EXPIRY"));
    Window.show();
    QCOMPARE(Window.EditSymbol->text(), Symbol);
    QCOMPARE(Window.EditExch->text(), Exchange);
    QCOMPARE(Window.EditExpiry->text(), Expiry);
    QCOMPARE(Window.ComboSecType->currentIndex(), TypeRow);
  }

  void StartSendsTheDepthRequest_data() {
    QTest::addColumn<QString>("Symbol");
    QTest::addColumn<QString>("Exchange");
    QTest::addColumn<QString>("Expiry");
    QTest::addColumn<int>("TypeRow");
    // How many months past the current one the chosen contract month may
    // lie; -1 when the expiry is sent as typed or empty.
    QTest::addColumn<int>("FirstMonth");
    QTest::addColumn<int>("LastMonth");
    QTest::addColumn<int>("MonthStep");
    QTest::newRow("crude on NYMEX takes a quarter month ahead")
        << "CL"
        << "NYMEX"
        << "EXPIRY" << int(qor::stFuture) << 1 << 4 << 3;
    QTest::newRow("other futures take the front month")
        << "GC"
        << "COMEX"
        << "EXPIRY" << int(qor::stFuture) << 0 << 1 << 1;
    QTest::newRow("stock sends the symbol without expiry")
        << "AAPL"
        << "ISLAND"
        << "EXPIRY" << int(qor::stStock) << -1 << -1 << 0;
    QTest::newRow("typed contract month sends the local symbol")
        << "ESH6"
        << "CME"
        << "202603" << int(qor::stFuture) << -1 << -1 << 0;
  }

  void StartSendsTheDepthRequest() {
    QFETCH(QString, Symbol);
    QFETCH(QString, Exchange);
    QFETCH(QString, Expiry);
    QFETCH(int, TypeRow);
    QFETCH(int, FirstMonth);
    QFETCH(int, LastMonth);
    QFETCH(int, MonthStep);
    FPanel.Currency = QStringLiteral("EUR");
    Connect();
    TFDepth& W = *FWindow;
    W.show();
    W.EditSymbol->setText(Symbol);
    W.EditExch->setText(Exchange);
    W.EditExpiry->setText(Expiry);
    W.ComboSecType->setCurrentIndex(TypeRow);
    W.EditRows->setValue(6);
    FSocket->SetSmartDepthMarketData(true);
    W.Button1->click();
    QVERIFY(!W.Button1->isEnabled());
    QVERIFY(!W.EditRows->isEnabled());
    QVERIFY(W.Button2->isEnabled());
    QVERIFY(!FSocket->SmartDepthMarketData());
    QCOMPARE(W.DataId, 1);
    QTRY_COMPARE_WITH_TIMEOUT(Recorded(10).size(), 1, Patience);
    const QStringList Request = Recorded(10).value(0);
    QCOMPARE(Field(Request, "DataId"), QStringLiteral("1"));
    QCOMPARE(Field(Request, "Exchange"), Exchange);
    QCOMPARE(Field(Request, "Currency"), QStringLiteral("EUR"));
    QCOMPARE(Field(Request, "SecType"), QString::fromLatin1(qor::SecurityTypeTexts[TypeRow]));
    QCOMPARE(Field(Request, "Rows"), QStringLiteral("6"));
    QCOMPARE(Field(Request, "PrimaryExchange"), QString());
    QCOMPARE(Field(Request, "SmartDepth"), QStringLiteral("0"));
    const QString Sent = Field(Request, "Expiry");
    QCOMPARE(Sent, W.EditExpiry->text());
    if (TypeRow != qor::stFuture) {
      QCOMPARE(Sent, QString());
      QCOMPARE(Field(Request, "Symbol"), Symbol);
      QCOMPARE(Field(Request, "LocalSymbol"), QString());
      return;
    }
    QCOMPARE(Field(Request, "Symbol"), QString());
    QCOMPARE(Field(Request, "LocalSymbol"), Symbol);
    if (FirstMonth < 0) {
      QCOMPARE(Sent, Expiry);
      return;
    }
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{6}$")).match(Sent).hasMatch(),
             qPrintable(Sent));
    const QDate Today = QDate::currentDate();
    const int Month = Sent.mid(4, 2).toInt();
    const int Ahead = (Sent.left(4).toInt() * 12 + Month) - (Today.year() * 12 + Today.month());
    QVERIFY2(Ahead >= FirstMonth && Ahead <= LastMonth, qPrintable(Sent));
    QCOMPARE(Month % MonthStep, 0);
  }

  // Stop cancels the subscription and empties the ladder; the next Start
  // takes the next request id.
  void StopCancelsAndEmpties() {
    Connect();
    TFDepth& W = *FWindow;
    W.show();
    W.EditSymbol->setText(QStringLiteral("AAPL"));
    W.EditExch->setText(QStringLiteral("ISLAND"));
    W.ComboSecType->setCurrentIndex(qor::stStock);
    W.Button1->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(1, 1).isEmpty() && !Cell(1, 4).isEmpty(), Patience);
    W.Button2->click();
    for (int Row = 1; Row < 20; ++Row)
      for (int Column = 0; Column < 6; ++Column) QVERIFY(Cell(Row, Column).isEmpty());
    QCOMPARE(Cell(0, 1), QStringLiteral("Price"));
    QVERIFY(W.Button1->isEnabled());
    QVERIFY(W.EditRows->isEnabled());
    QVERIFY(!W.Button2->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(Recorded(11).size(), 1, Patience);
    QCOMPARE(Recorded(11).value(0).value(2), QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(W.BidBars->count(), 0, Patience);
    QVERIFY(W.PriceAxis->categoriesLabels().isEmpty());

    W.Button1->click();
    QCOMPARE(W.DataId, 2);
    QTRY_COMPARE_WITH_TIMEOUT(Recorded(10).size(), 2, Patience);
    QCOMPARE(Field(Recorded(10).value(1), "DataId"), QStringLiteral("2"));
    // The expiry was emptied by the first Start and stays so.
    QCOMPARE(Field(Recorded(10).value(1), "Symbol"), QStringLiteral("AAPL"));
  }

  // The simulator's book, forwarded as the main window does, fills the
  // ladder best-first on both sides without crossing, also while the
  // window is closed, and the chart draws one bar per price level.
  void StreamFillsLadderAndChart_data() {
    QTest::addColumn<QString>("Exchange");
    QTest::addColumn<bool>("MarketMakers");
    QTest::newRow("exchange book") << "ISLAND" << false;
    QTest::newRow("aggregated book names the venues") << "SMART" << true;
  }

  void StreamFillsLadderAndChart() {
    QFETCH(QString, Exchange);
    QFETCH(bool, MarketMakers);
    FPanel = {QStringLiteral("AAPL"), Exchange, QString(), QStringLiteral("USD"), qor::stStock};
    Connect();
    TFDepth& W = *FWindow;
    W.show();
    W.Button1->click();
    W.close();
    constexpr int Rows = 4;
    // Closed, the window leaves its grid behind the ladder: the test brings
    // it up to date before each look.
    const auto Filled = [&] {
      W.FlushPendingRows();
      return !Cell(Rows, 1).isEmpty() && !Cell(Rows, 4).isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(Filled(), Patience);
    // The simulator sends a new book as several messages: between them the
    // ladder may be half old, half new. Once a good many have arrived, the
    // ladder is caught when it holds a whole book, and held there.
    const int Before = FAmends;
    const auto Whole = [&] {
      W.FlushPendingRows();
      return FAmends > Before + 20 && BookInOrder(Rows);
    };
    QTRY_VERIFY_WITH_TIMEOUT(Whole(), Patience);
    FForwarding = false;
    QVERIFY(Recorded(11).isEmpty());
    for (int Row = 1; Row <= Rows; ++Row) {
      QCOMPARE(!Cell(Row, 0).isEmpty(), MarketMakers);
      QCOMPARE(!Cell(Row, 5).isEmpty(), MarketMakers);
    }

    // The chart is drawn from the ladder at its next redraw.
    const auto ChartShowsTheBook = [&] {
      if (W.BidBars->count() != 2 * Rows || W.AskBars->count() != 2 * Rows) return false;
      for (int Row = 1; Row <= Rows; ++Row)
        if (W.BidBars->at(Rows - Row) != Number(Row, 2) ||
            W.AskBars->at(Rows - 1 + Row) != Number(Row, 3))
          return false;
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ChartShowsTheBook(), Patience);
    QCOMPARE(W.AskBars->count(), 2 * Rows);
    // Bar i stands at value i of the price axis: the deepest bid at the
    // bottom, the deepest ask on top. Its label, where it has one, is the
    // price of that level; the best ask is always labelled.
    for (int Row = 1; Row <= Rows; ++Row) {
      QCOMPARE(W.BidBars->at(Rows - Row), Number(Row, 2));
      QCOMPARE(W.AskBars->at(Rows - Row), 0.0);
      QCOMPARE(W.AskBars->at(Rows - 1 + Row), Number(Row, 3));
      QCOMPARE(W.BidBars->at(Rows - 1 + Row), 0.0);
    }
    QCOMPARE(W.PriceAxis->max(), 2 * Rows - 0.5);
    const QStringList Labels = W.PriceAxis->categoriesLabels();
    QVERIFY(Labels.size() >= Rows);
    bool BestAskLabelled = false;
    for (const QString& Label : Labels) {
      const int Bar = qRound(W.PriceAxis->endValue(Label));
      const QString Price = Bar < Rows ? Cell(Rows - Bar, 1) : Cell(Bar - Rows + 1, 4);
      QCOMPARE(Label.trimmed(), Price);
      BestAskLabelled = BestAskLabelled || Bar == Rows;
    }
    QVERIFY(BestAskLabelled);
  }

  // The grid shows the ladder after any mix of updates, also ones that move
  // a side or are ignored, however many of them fall between two copies;
  // the header row stays.
  void GridMirrorsTheLadder_data() {
    QTest::addColumn<int>("StepsPerCopy");
    QTest::addColumn<bool>("Shown");
    QTest::newRow("every update copied") << 1 << false;
    QTest::newRow("a few updates per copy") << 7 << false;
    QTest::newRow("one copy at the end") << 3000 << false;
    QTest::newRow("shown, copied by the event loop") << 50 << true;
  }

  void GridMirrorsTheLadder() {
    QFETCH(int, StepsPerCopy);
    QFETCH(bool, Shown);
    qor::TQorSocket Socket;
    TFDepth Window(Socket, [] { return TPanelInstrument{}; });
    if (Shown) Window.show();
    std::mt19937 Random(12345);
    for (int Step = 1; Step <= 3000; ++Step) {
      const auto Index = static_cast<int32_t>(Random() % 21) - 1;
      const auto Operation = static_cast<int32_t>(Random() % 4);
      const auto Side = static_cast<int32_t>(Random() % 3);
      Window.AmendGrid(Index, Operation, Side, static_cast<double>(Random() % 500),
                       100 + static_cast<double>(Random() % 400) / 100,
                       QStringLiteral("M%1").arg(Step));
      if (Step % StepsPerCopy != 0) continue;
      if (Shown)
        QTRY_VERIFY_WITH_TIMEOUT(GridDifference(Window).isEmpty(), Patience);
      else
        Window.FlushPendingRows();
      QVERIFY2(GridDifference(Window).isEmpty(),
               qPrintable(QStringLiteral("step %1, %2").arg(Step).arg(GridDifference(Window))));
    }
    int Filled = 0;
    for (int Row = 0; Row < TDepthLadder::Rows; ++Row) {
      Filled += !Window.Ladder().Cell(Row, 1).isEmpty();
      Filled += !Window.Ladder().Cell(Row, 4).isEmpty();
    }
    QVERIFY(Filled > 10);
    QCOMPARE(Cell(Window, 0, 0), QStringLiteral("MM Id"));
    QTRY_COMPARE_WITH_TIMEOUT(Window.BidBars->count(), Filled, Patience);
  }

  // While shown, a burst of updates reaches the grid in the next event-loop
  // pass, each cell that changed set once; while hidden, the grid is not
  // touched at all and showing the window brings it up to date.
  void GridCopiedOncePerPass() {
    qor::TQorSocket Socket;
    TFDepth Window(Socket, [] { return TPanelInstrument{}; });
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    constexpr int Levels = 10;
    const auto Burst = [&Window](int Operation, int Rounds, double FirstSize) {
      for (int Round = 0; Round < Rounds; ++Round)
        for (int Row = 0; Row < Levels; ++Row) {
          Window.AmendGrid(Row, Operation, Bid, FirstSize + Round, 50 - Row * 0.01, {});
          Window.AmendGrid(Row, Operation, Ask, FirstSize + Round, 50.01 + Row * 0.01, {});
        }
    };
    for (int Row = 0; Row < Levels; ++Row) {
      Window.AmendGrid(Row, Insert, Bid, 1, 50 - Row * 0.01, {});
      Window.AmendGrid(Row, Insert, Ask, 1, 50.01 + Row * 0.01, {});
    }
    QTRY_VERIFY_WITH_TIMEOUT(GridDifference(Window).isEmpty(), Patience);
    QSignalSpy Changes(Window.Grid->model(), &QAbstractItemModel::dataChanged);

    // 200 sizes per cell, prices unchanged: 20 size cells differ in the end.
    Burst(Update, 200, 100);
    QCOMPARE(Changes.size(), 0);
    QCOMPARE(Window.Grid->item(1, 2)->text(), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(GridDifference(Window).isEmpty(), Patience);
    QCOMPARE(Window.Grid->item(1, 2)->text(), QStringLiteral("299"));
    QCOMPARE(Changes.size(), 2 * Levels);

    Changes.clear();
    Window.hide();
    Burst(Update, 50, 1000);
    // The chart keeps up while hidden; the grid waits.
    QTRY_COMPARE_WITH_TIMEOUT(Window.BidBars->at(Levels - 1), 1049.0, Patience);
    QCOMPARE(Changes.size(), 0);
    QCOMPARE(Window.Grid->item(1, 2)->text(), QStringLiteral("299"));
    Window.show();
    QCOMPARE(GridDifference(Window), QString());
    QCOMPARE(Changes.size(), 2 * Levels);
  }

  // Text on the bid and ask cells stays readable (contrast ratio 4.5 or
  // more) in a light and a dark palette, set on the window or for the whole
  // application after the window was made; the chart stands on the
  // palette's window colour with readable labels and bars that stand out.
  void ColoursFollowThePalette_data() {
    QTest::addColumn<QPalette>("Palette");
    QTest::addColumn<bool>("Dark");
    QTest::addColumn<bool>("ForTheApplication");
    QTest::newRow("light") << LightPalette() << false << false;
    QTest::newRow("dark") << DarkPalette() << true << false;
    QTest::newRow("dark for the application") << DarkPalette() << true << true;
    QTest::newRow("light after dark") << LightPalette() << false << true;
  }

  void ColoursFollowThePalette() {
    QFETCH(QPalette, Palette);
    QFETCH(bool, Dark);
    QFETCH(bool, ForTheApplication);
    const QPalette Before = QApplication::palette();
    const auto Restore = qScopeGuard([&Before] { QApplication::setPalette(Before); });
    // The opposite palette first, so the window has to follow the change.
    QApplication::setPalette(Dark ? LightPalette() : DarkPalette());
    qor::TQorSocket Socket;
    TFDepth Window(Socket, [] { return TPanelInstrument{}; });
    Window.show();
    for (const TStep& Step : FullSide(Bid, 100, -0.25) + FullSide(Ask, 100.25, 0.25))
      Window.AmendGrid(Step.Index, Step.Operation, Step.Side, Step.Size, Step.Price, Step.MMId);
    if (ForTheApplication)
      QApplication::setPalette(Palette);
    else
      Window.setPalette(Palette);
    // The application's palette reaches its windows through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(Window.Grid->palette().color(QPalette::Base),
                              Palette.color(QPalette::Base), Patience);
    Window.AmendGrid(3, Delete, Bid, 0, 0, {});
    Window.AmendGrid(0, Update, Ask, 7, 100.25, {});
    QTRY_VERIFY_WITH_TIMEOUT(GridDifference(Window).isEmpty(), Patience);

    const QPalette& Shown = Window.Grid->palette();
    for (int Row = 1; Row <= TDepthLadder::Rows; ++Row)
      for (int Column = 0; Column < TDepthLadder::Columns; ++Column) {
        const QTableWidgetItem* Item = Window.Grid->item(Row, Column);
        const QColor Background = Painted(Item->background(), Shown.color(QPalette::Base));
        const QColor Foreground = Painted(Item->foreground(), Shown.color(QPalette::Text));
        const double Contrast = qordemo::ContrastRatio(Background, Foreground);
        QVERIFY2(Contrast >= 4.5, qPrintable(QStringLiteral("row %1 column %2: %3 on %4, %5")
                                                 .arg(Row)
                                                 .arg(Column)
                                                 .arg(Foreground.name(), Background.name())
                                                 .arg(Contrast)));
      }
    // The sides keep their hues: bids greener, asks redder.
    const QColor BidCell = Painted(Window.Grid->item(1, 1)->background(), {});
    const QColor AskCell = Painted(Window.Grid->item(1, 4)->background(), {});
    QVERIFY(BidCell.green() > BidCell.red());
    QVERIFY(AskCell.red() > AskCell.green());

    const QChart* Book = Window.Chart->chart();
    const QColor Background = Seen(Book->backgroundBrush());
    const QColor PlotArea =
        Book->isPlotAreaBackgroundVisible() ? Seen(Book->plotAreaBackgroundBrush()) : Background;
    QCOMPARE(qordemo::RelativeLuminance(Background) < 0.18, Dark);
    QCOMPARE(qordemo::RelativeLuminance(PlotArea) < 0.18, Dark);
    QVERIFY(qordemo::ContrastRatio(Window.PriceAxis->labelsColor(), Background) >= 4.5);
    QVERIFY(qordemo::ContrastRatio(Window.SizeAxis->labelsColor(), Background) >= 4.5);
    QVERIFY(qordemo::ContrastRatio(Book->legend()->labelColor(), Background) >= 4.5);
    QVERIFY(Window.SizeAxis->gridLineColor() != PlotArea);
    QVERIFY(qordemo::ContrastRatio(Window.BidBars->color(), PlotArea) >= 3);
    QVERIFY(qordemo::ContrastRatio(Window.AskBars->color(), PlotArea) >= 3);
  }

  // The tint is as strong as the text allows, down to none at all when the
  // palette's own text is barely readable.
  void TintKeepsTextReadable_data() {
    QTest::addColumn<QColor>("Base");
    QTest::addColumn<QColor>("Text");
    QTest::addColumn<bool>("Tinted");
    QTest::newRow("black on white") << QColor(Qt::white) << QColor(Qt::black) << true;
    QTest::newRow("white on near black") << QColor(35, 35, 35) << QColor(Qt::white) << true;
    QTest::newRow("white on mid grey") << QColor(110, 110, 110) << QColor(Qt::white) << true;
    QTest::newRow("grey on grey") << QColor(120, 120, 120) << QColor(200, 200, 200) << false;
  }

  void TintKeepsTextReadable() {
    QFETCH(QColor, Base);
    QFETCH(QColor, Text);
    QFETCH(bool, Tinted);
    QCOMPARE(qRound(qordemo::ContrastRatio(Qt::black, Qt::white)), 21);
    const QColor Tint = qordemo::ReadableTint(Base, QColor(56, 158, 84), 0.18, Text, 4.5);
    QCOMPARE(Tint != Base, Tinted);
    if (Tinted) QVERIFY(qordemo::ContrastRatio(Tint, Text) >= 4.5);
  }

  // A burst of updates is drawn once, after it: the chart has not moved
  // while the burst ran.
  void ChartRedrawsOncePerBurst() {
    qor::TQorSocket Socket;
    TFDepth Window(Socket, [] { return TPanelInstrument{}; });
    Window.show();
    QSignalSpy Redraws(Window.BidBars, &QBarSet::valuesAdded);
    for (int Round = 0; Round < 200; ++Round)
      for (int Row = 0; Row < 10; ++Row) {
        Window.AmendGrid(Row, Round == 0 ? Insert : Update, Bid, 100 + Round, 50 - Row * 0.01, {});
        Window.AmendGrid(Row, Round == 0 ? Insert : Update, Ask, 100 + Round, 50.01 + Row * 0.01,
                         {});
      }
    QCOMPARE(Window.BidBars->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Window.Grid->item(10, 4)->text(), QStringLiteral("50.10"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(Window.BidBars->count(), 20, Patience);
    QCOMPARE(Redraws.size(), 1);
    QCOMPARE(Window.AskBars->at(10), 299.0);
    Window.EmptyGrid();
    QVERIFY(Window.Grid->item(10, 4)->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(Window.AskBars->count(), 0, Patience);
    QVERIFY(Window.PriceAxis->categoriesLabels().isEmpty());
  }
};

QTEST_MAIN(TTestDepth)
#include "test_depth.moc"
