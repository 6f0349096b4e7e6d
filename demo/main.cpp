// qordemo: the desktop demo of the library.
//   qordemo [--host HOST] [--port PORT] [--connect] [--channel PATH]
//   qordemo --screenshot DIR [--port PORT]   render every window to PNG files
//   qordemo --send CODE PARAM [--channel PATH]   drive a running demo
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <charconv>
#include <cstring>
#include <iostream>
#include <string_view>

#include "demo/UQorsocket.h"
#include "demo/command_channel.h"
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

// With a peer: connect, show quotes of a stock, place a limit order and ask
// for the time, so the screenshot shows the memos at work.
void FillWithData(TFQorSocket& Window, int32_t Port) {
  Window.ConnectTo(QStringLiteral("127.0.0.1"), Port);
  if (!RunUntil([&] { return Window.ConnectionTag == 1; }, 15000)) {
    std::cerr << "qordemo: no connection to port " << Port << " for the screenshots\n";
    return;
  }
  RunUntil([&] { return Window.Socket().OrderIdsReady(); }, 5000);
  Window.ComboSecType->setCurrentIndex(qor::stStock);
  Window.EditSym->setText(QStringLiteral("IBM"));
  Window.EditExch->setText(QStringLiteral("SMART"));
  Window.EditP->setText(QStringLiteral("150"));
  Window.RBBuy->setChecked(true);
  Window.ButtonTickData->click();
  Window.ButtonPlaceOrder->click();
  Window.ButtonOpenOrders->click();
  Window.ButtonTWStime->click();
  RunUntil([&] { return Window.labelbid->text() != QLatin1String("BidP"); }, 10000);
  RunUntil([] { return false; }, 1500);  // a few more quotes and answers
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
  Parser.addOptions({HostOption, PortOption, ConnectOption, ChannelOption, ScreenshotOption});
  Parser.process(App);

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
