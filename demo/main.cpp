// qordemo: the desktop demo of the library.
//   qordemo [--host HOST] [--port PORT] [--connect] [--channel PATH]
//   qordemo --screenshot DIR [--port PORT] [--palette dark|light]
//                                            render every window to PNG files
//   --max-lines N   lines kept per result window and memo (0: all)
//   qordemo --send CODE PARAM [--channel PATH]   drive a running demo
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <charconv>
#include <cstring>
#include <iostream>
#include <string_view>

#include "demo/UDepth.h"
#include "demo/UHistoricalData.h"
#include "demo/UQorsocket.h"
#include "demo/UScanForm.h"
#include "demo/UStoredHistory.h"
#include "demo/UTextForm.h"
#include "demo/command_channel.h"
#include "demo/demo_widgets.h"
#include "demo/screenshots.h"

namespace {

bool ReadArgument(const char* Text, int32_t& Value) {
  const std::string_view View(Text);
  const auto [End, Error] = std::from_chars(View.data(), View.data() + View.size(), Value);
  return Error == std::errc() && End == View.data() + View.size();
}

// qordemo --send CODE PARAM [--channel PATH]: read by hand, since a negative
// parameter ("3 -1") would look like an option to a parser.
int Send(int Argc, char** Argv) {
  int32_t Code = 0;
  int32_t Param = 0;
  if (Argc < 4 || !ReadArgument(Argv[2], Code) || !ReadArgument(Argv[3], Param) ||
      (Argc != 4 && !(Argc == 6 && std::strcmp(Argv[4], "--channel") == 0))) {
    std::cerr << "usage: qordemo --send CODE PARAM [--channel PATH]\n";
    return 2;
  }
  QCoreApplication App(Argc, Argv);
  QString Path;
  QString Failure;
  Path = Argc == 6 ? QString::fromLocal8Bit(Argv[5]) : qordemo::DefaultChannelPath(&Failure);
  if (Path.isEmpty()) {
    std::cerr << "qordemo: " << Failure.toStdString() << '\n';
    return 3;
  }
  QString Reply;
  const int Status = qordemo::SendCommand(Path, Code, Param, &Reply);
  (Status == 0 ? std::cout : std::cerr) << Reply.toStdString() << '\n';
  return Status;
}

// Waits, with the event loop running, until Done or the bound has passed.
template <typename TDone>
bool RunUntil(TDone Done, int LimitMs) {
  QElapsedTimer Timer;
  Timer.start();
  while (!Done() && Timer.elapsed() < LimitMs)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  return Done();
}

// With a peer: connect and use every window once, so the screenshots show
// them at work: quotes, an order, contract details, bars, ticks, real-time
// bars, a scan, the depth ladder and the stored history with its chart.
void FillWithData(TFQorSocket& Window, int32_t Port) {
  Window.ConnectTo(QStringLiteral("127.0.0.1"), Port);
  if (!RunUntil([&] { return Window.ConnectionTag == 1; }, 15000)) {
    std::cerr << "qordemo: no connection to port " << Port << " for the screenshots\n";
    return;
  }
  RunUntil([&] { return Window.Socket().OrderIdsReady(); }, 5000);
  Window.ComboSecType->setCurrentIndex(qor::stStock);
  Window.EditSym->setText(QStringLiteral("AAPL"));
  Window.EditExch->setText(QStringLiteral("SMART"));
  Window.EditP->setText(QStringLiteral("150"));
  Window.RBBuy->setChecked(true);
  Window.ButtonTickData->click();
  Window.ButtonPlaceOrder->click();
  Window.ButtonOpenOrders->click();
  Window.ButtonContractInfo->click();
  Window.ButtonTWStime->click();

  // Bars, ticks (ids of their own, apart from the scan's) and real-time bars.
  Window.ButtonHistory->click();
  Window.FHistoricalData->ListBoxBarPeriod->setCurrentRow(qor::bs1Hour);
  Window.FHistoricalData->Button1->click();
  Window.HTDataId = 2100;
  Window.ButtonTimeSales->click();
  Window.FHistoricalData->ListBoxBidAsk->setCurrentRow(qor::tdBidAsk);
  Window.FHistoricalData->Button1->click();
  Window.ButtonRealTimebars->click();

  Window.ButtonScanner->click();
  Window.FScanForm->Edits[0]->setText(QStringLiteral("10"));
  Window.FScanForm->Edits[1]->setText(QStringLiteral("STK"));
  Window.FScanForm->Edits[2]->setText(QStringLiteral("STK.US.MAJOR"));
  Window.FScanForm->Edits[3]->setText(QStringLiteral("TOP_PERC_GAIN"));
  Window.FScanForm->Button4->click();

  Window.ButtonLevel2Depth->click();
  Window.FDepth->EditRows->setValue(10);
  Window.FDepth->Button1->click();

  // The bars of the first request arrive before storing goes on.
  RunUntil([&] { return Window.ResultWindows().size() >= 3; }, 10000);
  // The stored history: five-minute bars of a day, kept up to date.
  Window.ButtonStoredHistory->click();
  Window.FStoredhistory->CheckBoxStoredHistory->setChecked(true);
  Window.ButtonHistory->click();
  Window.FHistoricalData->ListBoxBarPeriod->setCurrentRow(qor::bs5min);
  Window.FHistoricalData->Button1->click();

  RunUntil([&] { return Window.labelbid->text() != QLatin1String("BidP"); }, 10000);
  RunUntil([] { return false; }, 3000);  // a few more quotes, bars and answers
  Window.FStoredhistory->ListBoxHistoryItems->setCurrentRow(0);
  RunUntil([] { return false; }, 500);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc >= 2 && std::strcmp(Argv[1], "--send") == 0) return Send(Argc, Argv);

  QApplication App(Argc, Argv);
  QApplication::setApplicationName(QStringLiteral("TWS API demo"));
  QCommandLineParser Parser;
  Parser.setApplicationDescription(QStringLiteral("The desktop demo of the QorSocketAPI library."));
  Parser.addHelpOption();
  const QCommandLineOption HostOption(QStringLiteral("host"), QStringLiteral("workstation host"),
                                      QStringLiteral("HOST"), QStringLiteral("localhost"));
  const QCommandLineOption PortOption(QStringLiteral("port"), QStringLiteral("workstation port"),
                                      QStringLiteral("PORT"));
  const QCommandLineOption ConnectOption(QStringLiteral("connect"),
                                         QStringLiteral("connect at start"));
  const QCommandLineOption ChannelOption(QStringLiteral("channel"),
                                         QStringLiteral("socket path of the local command channel"),
                                         QStringLiteral("PATH"));
  const QCommandLineOption ScreenshotOption(
      QStringLiteral("screenshot"), QStringLiteral("render every window to PNG files in DIR"),
      QStringLiteral("DIR"));
  const QCommandLineOption PaletteOption(
      QStringLiteral("palette"), QStringLiteral("dark or light instead of the desktop's palette"),
      QStringLiteral("NAME"));
  const QCommandLineOption MaxLinesOption(
      QStringLiteral("max-lines"),
      QStringLiteral("newest lines kept per result window and memo, 0 for all (default %1)")
          .arg(TFTextForm::DefaultMaxLines),
      QStringLiteral("N"));
  Parser.addOptions({HostOption, PortOption, ConnectOption, ChannelOption, ScreenshotOption,
                     PaletteOption, MaxLinesOption});
  Parser.process(App);

  if (Parser.isSet(PaletteOption)) {
    const QString Name = Parser.value(PaletteOption);
    if (Name != QLatin1String("dark") && Name != QLatin1String("light")) {
      std::cerr << "qordemo: --palette is dark or light\n";
      return 2;
    }
    qordemo::UsePalette(Name == QLatin1String("dark"));
  }
  if (Parser.isSet(MaxLinesOption)) {
    int32_t MaxLines = 0;
    if (!ReadArgument(Parser.value(MaxLinesOption).toLatin1().constData(), MaxLines) ||
        MaxLines < 0) {
      std::cerr << "qordemo: --max-lines needs a number of 0 or more\n";
      return 2;
    }
    TFTextForm::SetMaxLines(MaxLines);
  }

  int32_t Port = 0;
  const bool HasPort = Parser.isSet(PortOption);
  if (HasPort && !ReadArgument(Parser.value(PortOption).toLatin1().constData(), Port)) {
    std::cerr << "qordemo: --port needs a number\n";
    return 2;
  }

  TFQorSocket Window;
  if (HasPort || Parser.isSet(HostOption))
    Window.PresetHostPort(Parser.value(HostOption), HasPort ? Port : 7497);

  if (Parser.isSet(ScreenshotOption)) {
    Window.show();
    if (HasPort) FillWithData(Window, Port);
    QString Failure;
    const int Written = qordemo::SaveScreenshots(Window, Parser.value(ScreenshotOption), &Failure);
    if (!Failure.isEmpty()) std::cerr << "qordemo: " << Failure.toStdString() << '\n';
    std::cout << "qordemo: " << Written << " screenshots in "
              << Parser.value(ScreenshotOption).toStdString() << '\n';
    return Failure.isEmpty() ? 0 : 1;
  }

  Window.StartCommandChannel(Parser.value(ChannelOption));
  Window.show();
  if (Parser.isSet(ConnectOption))
    Window.ConnectTo(Parser.value(HostOption), HasPort ? Port : 7497);
  return App.exec();
}
