#include "demo/screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QWidget>
#include <utility>
#include <vector>

#include "demo/UDepth.h"
#include "demo/UHistoricalData.h"
#include "demo/UHostport.h"
#include "demo/UQorsocket.h"
#include "demo/UScanForm.h"
#include "demo/UStoredHistory.h"
#include "demo/UTextForm.h"
#include "demo/UXcution.h"

namespace qordemo {

namespace {

// A window that is not shown yet gets its layout and its final size first.
bool SaveWindow(QWidget* Window, const QString& File) {
  const bool WasVisible = Window->isVisible();
  if (!WasVisible) Window->show();
  // Layouts a change has asked for (a chart's new axis labels) are done
  // before the picture, as they are before the window is next painted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  const bool Saved = Window->grab().save(File, "PNG");
  if (!WasVisible) Window->hide();
  return Saved;
}

}  // namespace

int SaveScreenshots(TFQorSocket& Window, const QString& Directory, QString* Failure) {
  if (!QDir().mkpath(Directory)) {
    if (Failure) *Failure = QStringLiteral("cannot create %1").arg(Directory);
    return 0;
  }
  std::vector<std::pair<QWidget*, QString>> Windows = {
      {&Window, QStringLiteral("main_window.png")},
      {Window.FHostPort, QStringLiteral("host_and_port.png")},
      {Window.FExecution, QStringLiteral("execution_filter.png")},
      {Window.FDepth, QStringLiteral("depth.png")},
      {Window.FHistoricalData, QStringLiteral("historical_data.png")},
      {Window.FStoredhistory, QStringLiteral("stored_history.png")},
      {Window.FScanForm, QStringLiteral("scanner.png")},
  };
  // Every result window by its caption ("Bar data - DataId: 1000" gives
  // result_bar_data_dataid_1000.png); without any, one text window.
  TFTextForm Sample;
  if (Window.ResultWindows().empty()) {
    Sample.setWindowTitle(QStringLiteral("Account lines"));
    Sample.Memo->setPlainText(Window.MemoAcct->toPlainText());
    Windows.emplace_back(&Sample, QStringLiteral("text_window.png"));
  }
  for (TFTextForm* Result : Window.ResultWindows()) {
    QString Name = Result->windowTitle().toLower();
    Name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    Windows.emplace_back(Result, QStringLiteral("result_") + Name + QStringLiteral(".png"));
  }
  int Written = 0;
  for (const auto& [Each, Name] : Windows) {
    const QString File = QDir(Directory).filePath(Name);
    if (SaveWindow(Each, File)) {
      ++Written;
    } else if (Failure && Failure->isEmpty()) {
      *Failure = QStringLiteral("cannot write %1").arg(File);
    }
  }
  return Written;
}

}  // namespace qordemo
