// The data side of the main window: the buttons that ask for bars, ticks,
// real-time bars, contract details, symbols, scans and event metadata, the
// depth and stored history windows, and the result windows their answers
// open (found again by request id).
#include <QApplication>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "demo/UDepth.h"
#include "demo/UHistoricalData.h"
#include "demo/UQorsocket.h"
#include "demo/UScanForm.h"
#include "demo/UStoredHistory.h"
#include "demo/UTextForm.h"
#include "demo/demo_format.h"
#include "demo/demo_widgets.h"
#include "demo/result_lines.h"
#include "model/QorOrder.h"

using namespace qor;
using namespace qordemo;

namespace {

uint64_t ResultKey(TResultKind Kind, int32_t Id) {
  return (static_cast<uint64_t>(Kind) << 32) | static_cast<uint32_t>(Id);
}

}  // namespace

TFTextForm* TFQorSocket::ResultWindow(TResultKind Kind, int32_t Id, const QString& Caption,
                                      bool* Created) {
  if (Created) *Created = false;
  // The last window of that kind and id; ids of 0 and below never match.
  // Indexed: every tick of a stream looks its window up.
  const uint64_t Key = ResultKey(Kind, Id);
  if (Id > 0) {
    if (const auto Found = FResultIndex.find(Key); Found != FResultIndex.end())
      return Found->second;
  }
  auto* Window = new TFTextForm(this, Kind);
  Window->SetTag(Id);
  Window->setWindowTitle(Caption);
  if (Id > 0 && Kind != TResultKind::ScannerParameters) {
    // A stream nobody looks at any more goes on costing the peer's
    // allowance: closing its window ends it.
    Window->SetCloseHint(QStringLiteral("Closing this window cancels request %1.").arg(Id));
    connect(Window, &TFTextForm::Closed, this, [this, Window] { CancelResultRequest(*Window); });
  }
  FResultWindows.push_back(Window);
  if (Id > 0) FResultIndex[Key] = Window;
  if (Created) *Created = true;
  return Window;
}

void TFQorSocket::CancelResultRequest(const TFTextForm& Window) {
  // After a disconnect no request lives on to be cancelled.
  if (ConnectionTag != 1) return;
  const int32_t Id = Window.Tag();
  switch (Window.Kind()) {
    case TResultKind::Bars:
      // Bars are asked kept up to date: the request lives on until now.
      QorSocket1->CancelHistoricalData(Id);
      break;
    case TResultKind::Ticks:
      QorSocket1->CancelTickByTickData(Id);
      break;
    case TResultKind::RealTimeBars:
      QorSocket1->CancelRealTimeData(Id);
      break;
    case TResultKind::Scan:
      QorSocket1->Scanner().CancelScan(Id);
      break;
    case TResultKind::Text:
    case TResultKind::ScannerParameters:
      return;  // no request runs behind them
  }
  InsertLines(
      MemoError,
      {QStringLiteral("%1 closed: request %2 cancelled").arg(Window.windowTitle()).arg(Id)});
}

TFTextForm* TFQorSocket::ScannerParameterWindow() {
  for (auto Each = FResultWindows.rbegin(); Each != FResultWindows.rend(); ++Each)
    if ((*Each)->Kind() == TResultKind::ScannerParameters) return *Each;
  return ResultWindow(TResultKind::ScannerParameters, 0,
                      QString::fromLatin1(ScannerParametersCaption), nullptr);
}

void TFQorSocket::ButtonHistoryClick(bool Ticks) {
  FHistoryForTicks = Ticks;
  if (Ticks)
    FHistoricalData->SelectTickChoice();
  else
    FHistoricalData->SelectBarChoice();
  FHistoricalData->Label1->setText(EditSym->text() + QLatin1Char(' ') + EditExch->text() +
                                   QLatin1Char(' ') + EditExp->text());
  FHistoricalData->move(geometry().left() + 20, geometry().top() + 30);
  FHistoricalData->open();
}

void TFQorSocket::HistoricalDataAccepted() {
  if (FHistoryForTicks) {
    // An instrument the panel cannot give sends nothing and keeps the
    // stream that runs, so "Cx TS" still reaches it.
    if (!SetupOrderContract()) return;
    if (HTDataId > 2000) QorSocket1->CancelTickByTickData(HTDataId);
    ++HTDataId;
    QorSocket1->GetTickByTickData(HTDataId, OrderToContract(QorSocket1->DefOrder()),
                                  FHistoricalData->TickType, FHistoricalData->TickCount, false);
    return;
  }
  if (SetupOrderContract()) {
    const TQorOrder& Order = QorSocket1->DefOrder();
    QorSocket1->GetHistoricalData(
        CDataId, Order.Symbol(), Order.LocalSymbol(), Order.Exchange(), Order.Expiry(),
        Order.Currency(), Order.Exchange(), std::string(), Order.SecurityType(), Order.Right(),
        Order.Strike(), std::string(), 1, 1, FHistoricalData->BarPeriod, FHistoricalData->BarData,
        true, false, true, 1, 0, std::string(), TQorTagValueArray());
  }
  ++CDataId;
}

void TFQorSocket::ButtonCxTSClick() {
  if (HTDataId > 2000) QorSocket1->CancelTickByTickData(HTDataId);
}

void TFQorSocket::ButtonRealTimebarsClick() {
  if (SetupOrderContract()) {
    const TQorOrder& Order = QorSocket1->DefOrder();
    QorSocket1->GetRealTimeData(CDataId, Order.Symbol(), Order.LocalSymbol(), Order.Exchange(),
                                Order.Expiry(), Order.Currency(), Order.Exchange(), std::string(),
                                Order.SecurityType(), Order.Right(), Order.Strike(), bs5sec,
                                cdTrades, true, 0, std::string(), TQorTagValueArray());
  }
  ++CDataId;
}

void TFQorSocket::ButtonContractInfoClick() {
  if (SetupOrderContract()) QorSocket1->GetInstrumentSpecs(TDataId, nullptr, false);
  ++TDataId;
}

void TFQorSocket::ButtonSearchClick() {
  // The id is taken now: it advances whatever the answer, also on cancel.
  const int32_t Id = TDataId++;
  Prompt(QStringLiteral("Instrument search"), QStringLiteral("Enter a symbol to search for"),
         QStringLiteral("AAPL"), [this, Id](const QString& Pattern) {
           if (!Pattern.isEmpty()) QorSocket1->RequestMatchingSymbols(Id, Pattern.toStdString());
         });
}

void TFQorSocket::ButtonWSHorizonClick() { QorSocket1->RequestWSHorizonMetaData(TDataId++); }

void TFQorSocket::ButtonScannerClick() {
  FScanForm->move(geometry().left() + 20, geometry().top() + 50);
  TQorScanner::InitializeScanCriteria(&FScanForm->ScanCriteria);
  FScanForm->open();
}

void TFQorSocket::ScanFormFinished() {
  TQorScanner& Scanner = QorSocket1->Scanner();
  switch (FScanForm->Tag()) {
    case TFScanForm::GetParameters:
      Scanner.GetScannerParameters();
      break;
    case TFScanForm::CancelScan:
      Scanner.CancelScan(FScanForm->ScanId);
      break;
    case TFScanForm::StartScan:
      Scanner.NewScan(FScanForm->ScanId, FScanForm->ScanCriteria);
      break;
    default:
      break;
  }
}

void TFQorSocket::ButtonLevel2DepthClick() {
  FDepth->move(geometry().left() + frameGeometry().width(), geometry().top());
  FDepth->show();
  FDepth->raise();
}

void TFQorSocket::ButtonStoredHistoryClick() {
  FStoredhistory->move(geometry().left() + frameGeometry().width() + 4, geometry().top());
  FStoredhistory->show();
  FStoredhistory->raise();
}

void TFQorSocket::AttachDataCallbacks() {
  TQorSocket& S = *QorSocket1;
  // Only while the depth window is subscribed: updates still on their way
  // after "Stop" would fill the ladder it has just emptied.
  S.OnMarketDepth = [this](TQorSocket*, int32_t, int32_t Index, int32_t Operation, int32_t Side,
                           double Size, double Price) {
    if (FDepth->Subscribed()) FDepth->AmendGrid(Index, Operation, Side, Size, Price, QString());
  };
  S.OnMarketLevel2 = [this](TQorSocket*, int32_t, int32_t Index, int32_t Operation, int32_t Side,
                            double Size, double Price, const std::string& MMId, bool) {
    if (FDepth->Subscribed())
      FDepth->AmendGrid(Index, Operation, Side, Size, Price, PeerText(MMId));
  };
  connect(this, &TFQorSocket::DepthReset, FDepth, &TFDepth::EmptyGrid);

  S.OnStoredHistoryItemUpdated = [this](TQorSocket*, int32_t ItemIndex, int32_t Offset,
                                        int32_t Count) {
    if (!FStoredhistory->isVisible()) return;
    // Posted, so the window updates after this callback has returned.
    const QEvent::Type Kind = ItemIndex > FStoredhistory->ListBoxHistoryItems->count() - 1
                                  ? TStoredHistoryEvent::NewItem
                                  : TStoredHistoryEvent::ItemUpdated;
    QCoreApplication::postEvent(
        FStoredhistory,
        new TStoredHistoryEvent(Kind, TStoredHistoryEvent::Pack(Offset, Count), ItemIndex));
  };

  S.OnHistoricalData = [this](TQorSocket*, int32_t DataId, int32_t, int32_t,
                              const TQorHistoricalChartData& Bar) {
    bool Created = false;
    TFTextForm* Window =
        ResultWindow(TResultKind::Bars, DataId, BarWindowCaption(DataId), &Created);
    if (Created) Window->AppendLine(BarHeader());
    Window->AppendLine(BarLine(Bar));
    Window->ShowUnlessClosed();
  };
  const auto TickData = [this](TQorSocket*, int32_t DataID, const TQorTickData& Tick) {
    bool Created = false;
    TFTextForm* Window =
        ResultWindow(TResultKind::Ticks, DataID, TickWindowCaption(DataID), &Created);
    // The tick that opens the window decides its header.
    if (Created && !TickHeader(Tick.TickType).isEmpty())
      Window->AppendLine(TickHeader(Tick.TickType));
    Window->AppendLine(TickLine(Tick));
    Window->ShowUnlessClosed();
  };
  S.OnHistoricalTickData = TickData;
  S.OnTickByTickData = TickData;
  S.OnRealTimeData = [this](TQorSocket*, int32_t DataId, const TQorRealTimeData& Bar) {
    bool Created = false;
    TFTextForm* Window =
        ResultWindow(TResultKind::RealTimeBars, DataId, RealTimeWindowCaption(DataId), &Created);
    if (Created) Window->AppendLine(RealTimeHeader());
    Window->AppendLine(RealTimeLine(Bar));
    // One count over every real-time window: the header comes again every
    // 15 bars.
    if (++RealtimeBars % 15 == 0) Window->AppendLine(RealTimeHeader());
    if (Created) ShowWithoutFocus(Window);
  };
  S.OnScannerParam = [this](TQorSocket*, const std::string& Parameters) {
    TFTextForm* Window = ScannerParameterWindow();
    Window->SetLines({PeerText(Parameters)});
    // Asked for again: shown again, also after the user closed it.
    ShowWithoutFocus(Window);
  };
  S.OnScannerData = [this](TQorSocket*, TQorScan* Scan) {
    if (!Scan) return;
    TFTextForm* Window =
        ResultWindow(TResultKind::Scan, Scan->ScanId(), ScanWindowCaption(Scan->ScanId()), nullptr);
    Window->SetLines(QStringList{ScanHeader()} + ScanLines(*Scan));
    Window->ShowUnlessClosed();
  };
  S.OnInstrumentSpecDetails = [this](TQorSocket* Sender, int32_t Index) {
    if (const TQorInstrumentSpecItem* Item = Sender->InstrumentSpecs().Item(Index))
      InsertLines(MemoAcct, {InstrumentSpecLine(*Item)});
  };
  S.OnBondSpecDetails = [this](TQorSocket* Sender, int32_t Index) {
    if (const TQorBondSpecItem* Item = Sender->BondSpecs().Item(Index))
      InsertLines(MemoAcct, {BondSpecLine(*Item)});
  };
  S.OnSymbolSample = [this](TQorSocket*, int32_t DataID, int32_t Item, int32_t,
                            const TQorSymbolDerivativeSpecItem& Sample) {
    InsertLines(MemoAcct, {SymbolSampleLine(DataID, Item, Sample)});
  };
  S.OnDepthMarketDataDescripItem = [this](TQorSocket*, int32_t Item, int32_t,
                                          const TQorDepthMarketDataDescripItem& Exchange) {
    InsertLines(MemoAcct, {DepthExchangeLine(Item, Exchange)});
  };
  S.OnNewsProvider = [this](TQorSocket*, int32_t Item, int32_t, const std::string& ProviderCode,
                            const std::string& ProviderName) {
    InsertLines(MemoAcct, {NewsProviderLine(Item, ProviderCode, ProviderName)});
  };
  S.OnWsHorizonMeta = [this](TQorSocket*, int32_t DataID, const std::string& DataStr) {
    InsertLines(MemoAcct, {WsHorizonMetaLine(DataID, DataStr)});
  };
}
