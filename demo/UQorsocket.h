// The demo's main window: an instrument and order panel, one button per
// group of library requests, quote labels and three memos that print what
// the callbacks deliver (newest line first). It owns the component
// QorSocket1 and the auxiliary windows for the whole run.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <array>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client/QorSocketAPI.h"
#include "demo/UTextForm.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class TFDepth;
class TFExecution;
class TFHistoricalData;
class TFHostPort;
class TFScanForm;
class TFStoredhistory;

namespace qordemo {
class TCommandChannel;
struct TChannelCommand;
}  // namespace qordemo

class TFQorSocket : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFQorSocket(QWidget* Parent = nullptr);
  ~TFQorSocket() override;

  qor::TQorSocket& Socket() { return *QorSocket1; }

  // Copies the instrument of the order panel into the default order; false
  // (after an information box) for a security type the demo does not handle
  // or a strike that is not a number.
  bool SetupOrderContract();
  // Copies order type, side, quantity and prices into the default order;
  // false (after a box) when a side is missing, the type is not one of the
  // four basic ones or a number cannot be read.
  bool SetupOrderTerms();
  // A command of the local command channel: 1 market data for the default
  // order, 3 place (the default order for -1, else the order at that index
  // of the order book), 4 cancel by temporary id. False when ignored.
  bool RunCommand(const qordemo::TChannelCommand& Command);
  // Starts the command channel at Path (empty: the default place); the
  // reason goes to standard error when it cannot listen.
  void StartCommandChannel(const QString& Path);
  // Prints the memo lines still waiting for the next event-loop pass.
  void FlushMemos();

  // The host and port the next connection goes to, as the host and port
  // window would set them.
  void PresetHostPort(const QString& Host, int32_t Port);
  // Connects to Host and Port as the host and port window's OK does.
  void ConnectTo(const QString& Host, int32_t Port);

  // Request ids of the buttons.
  int32_t MDataId = 500;
  int32_t CDataId = 1000;
  int32_t TDataId = 1500;
  int32_t HTDataId = 2000;
  int32_t RealtimeBars = 0;

  // The windows kept for the whole run.
  TFDepth* FDepth = nullptr;
  TFExecution* FExecution = nullptr;
  TFScanForm* FScanForm = nullptr;
  TFTextForm* FTextForm = nullptr;
  TFHistoricalData* FHistoricalData = nullptr;
  TFHostPort* FHostPort = nullptr;
  TFStoredhistory* FStoredhistory = nullptr;

  // The result window of that kind for request id Id (ids of 0 and below
  // never match an existing one): the last one made for it, else a new one
  // with Caption.
  TFTextForm* ResultWindow(TResultKind Kind, int32_t Id, const QString& Caption, bool* Created);
  // Every result window made so far, oldest first.
  const std::vector<TFTextForm*>& ResultWindows() const { return FResultWindows; }

  // Group "Data".
  QGroupBox* gbData = nullptr;
  QPushButton* ButtonConnection = nullptr;
  QPushButton* ButtonExecutions = nullptr;
  QPushButton* ButtonOpenOrders = nullptr;
  QPushButton* ButtonAcctPortfolio = nullptr;
  QPushButton* ButtonLevel2Depth = nullptr;
  QPushButton* ButtonNewsBulletins = nullptr;
  QPushButton* ButtonScanner = nullptr;
  QPushButton* ButtonSearch = nullptr;
  QPushButton* ButtonTickData = nullptr;
  QPushButton* ButtonContractInfo = nullptr;
  QLabel* labelbid = nullptr;
  QLabel* labelask = nullptr;
  QLabel* labelbidsize = nullptr;
  QLabel* labelasksize = nullptr;
  QLabel* LabelLast = nullptr;
  QLabel* LabelSize = nullptr;
  QLabel* LabelVol = nullptr;
  QLabel* LabelOptTick = nullptr;
  QPushButton* ButtonHistory = nullptr;
  QPushButton* ButtonRealTimebars = nullptr;
  QPushButton* ButtonTimeSales = nullptr;
  QPushButton* ButtonCxTS = nullptr;
  QPushButton* ButtonTWStime = nullptr;
  QComboBox* ComboBoxLogLevel = nullptr;
  QPushButton* ButtonWSHorizon = nullptr;

  // Group "Order".
  QGroupBox* gbOrder = nullptr;
  QListWidget* ListBoxOrderType = nullptr;
  QComboBox* ComboSecType = nullptr;
  QPushButton* ButtonPlaceOrder = nullptr;
  QPushButton* ButtonVerifyOrder = nullptr;
  QPushButton* ButtonModifyOrder = nullptr;
  QPushButton* ButtonCancelOrder = nullptr;
  QRadioButton* RBBuy = nullptr;
  QRadioButton* RBSell = nullptr;
  QLineEdit* EditSym = nullptr;
  QLineEdit* EditExch = nullptr;
  QLineEdit* EditExp = nullptr;
  QLineEdit* EditV = nullptr;
  QLineEdit* EditP = nullptr;
  QLineEdit* EditA = nullptr;
  QLineEdit* EditCur = nullptr;
  QPushButton* ButtonSnap = nullptr;
  QPushButton* ButtonStoredHistory = nullptr;

  // The memos.
  QPlainTextEdit* MemoOrderStat = nullptr;
  QPlainTextEdit* MemoError = nullptr;
  QPlainTextEdit* MemoAcct = nullptr;

  // 1 while connected, else 0; set only by the connection state.
  int ConnectionTag = 0;
  // 1 while subscribed to account updates, else 0.
  int AcctPortfolioTag = 0;

 signals:
  // The peer reset its market depth (error 317): the depth display empties.
  void DepthReset();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  // A quote label and the latest value it has not shown yet.
  struct TQuote {
    QLabel* Label = nullptr;
    bool IsPrice = false;
    double Value = 0;
    bool Pending = false;
  };

  void BuildWindow();
  QGroupBox* BuildDataGroup();
  QGroupBox* BuildOrderGroup();
  QGroupBox* BuildAboutGroup();
  void AttachCallbacks();
  void AttachOrderCallbacks();
  void AttachDataCallbacks();

  // Inserts each line at the top of the memo, one after the other, once
  // per event-loop pass however many came; the memo keeps the newest
  // TFTextForm::MaxLines() lines.
  void InsertLines(QPlainTextEdit* Memo, const QStringList& Lines);
  // A non-blocking information box at the window's left + 30, top + 80.
  void ShowInformation(const QString& Text);
  // The error box of a number that cannot be read, naming the field.
  void ShowNotANumber(const QString& Field, const QString& Text);
  // Reads the edit as a number; shows the error box when it is not one.
  bool ReadEditNumber(QLineEdit* Edit, const QString& Field, double& Value);
  // Asks for one text in a non-blocking prompt; OnOk runs with the answer.
  void Prompt(const QString& Title, const QString& Label, const QString& Text,
              std::function<void(const QString&)> OnOk);

  // Buttons of the main window.
  void ButtonConnectionClick();
  void HostPortAccepted();
  void StartConnect();
  void ButtonTickDataClick();
  void ButtonSnapClick();
  void ButtonNewsBulletinsClick();
  void ButtonTWStimeClick();
  void ComboBoxLogLevelChange(int Row);
  // Buttons of the order side.
  void ButtonPlaceOrderClick();
  void ButtonVerifyOrderClick();
  void ButtonModifyOrderClick();
  void ButtonCancelOrderClick();
  void ButtonOpenOrdersClick();
  void ButtonExecutionsClick();
  void ExecutionFilterAccepted();
  void ButtonAcctPortfolioClick();
  // Buttons of the data windows.
  void ButtonHistoryClick(bool Ticks);
  void HistoricalDataAccepted();
  void ButtonCxTSClick();
  void ButtonRealTimebarsClick();
  void ButtonContractInfoClick();
  void ButtonSearchClick();
  void ButtonWSHorizonClick();
  void ButtonScannerClick();
  void ScanFormFinished();
  void ButtonLevel2DepthClick();
  void ButtonStoredHistoryClick();
  TFTextForm* ScannerParameterWindow();
  // Closing a result window ends the request it shows.
  void CancelResultRequest(const TFTextForm& Window);

  // Callbacks of QorSocket1.
  void QorSocket1ConnectionState(qor::TQorConnection State);
  void QorSocket1Error(int32_t TempId, const qor::TQorErrorData& ErrorData);
  void QorSocket1TickPrice(qor::TQorTickType TickType, double Price);
  void QorSocket1TickSize(qor::TQorTickType TickType, double Size);
  void ShowQuoteLater(TQuote& Quote, double Value);
  void FlushQuotes();
  void QorSocket1NewsBulletin(int32_t MsgID, const std::string& Bulletin,
                              const std::string& NewsSource);
  void QorSocket1ExchangeStatus(int32_t MsgID, qor::TQorExchangeStatus Status,
                                const std::string& Bulletin, const std::string& NewsSource);

  // The latest bulletin or exchange status, in the one box they share.
  void ShowBulletin(QMessageBox::Icon Icon, const QString& Title, const QString& Text);

  std::unique_ptr<qor::TQorSocket> QorSocket1;
  // Connects run here, so a slow host never freezes the window.
  std::thread FConnectThread;
  qordemo::TCommandChannel* FChannel = nullptr;
  int FOptionTicks = 0;
  // Which button opened the historical data window: TimeSale or History.
  bool FHistoryForTicks = false;
  std::vector<TFTextForm*> FResultWindows;
  // The result window of each kind and id, for the streams' lookups.
  std::unordered_map<uint64_t, TFTextForm*> FResultIndex;
  // Memo lines waiting for the next pass, by memo.
  std::vector<std::pair<QPlainTextEdit*, QStringList>> FPendingMemoLines;
  // Memos, quote labels and the option tick count are drawn at most every
  // RedrawIntervalMs.
  QTimer* FRedrawTimer = nullptr;
  // Bid, ask, last price; bid, ask, last size; volume.
  std::array<TQuote, 7> FQuotes;
  int FOptionTicksShown = 0;
  QPointer<QMessageBox> FBulletinBox;
  // Bulletins shown in the box since it opened.
  int FBulletins = 0;
};
