#include "demo/screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QWidget>
#include <utility>
#include <vector>

#include "demo/UHostport.h"
#include "demo/UQorsocket.h"
#include "demo/UTextForm.h"
#include "demo/UXcution.h"

namespace qordemo {

namespace {

// A window that is not shown yet gets its layout and its final size first.
bool SaveWindow(QWidget* Window, const QString& File) {
  const bool WasVisible = Window->isVisible();
  if (!WasVisible) Window->show();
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
  // A result window as the data buttons fill it: the account memo's lines.
  TFTextForm Sample;
  Sample.setWindowTitle(QStringLiteral("Account lines"));
  Sample.Memo->setPlainText(Window.MemoAcct->toPlainText());

  const std::vector<std::pair<QWidget*, QString>> Windows = {
      {&Window, QStringLiteral("main_window.png")},
      {Window.FHostPort, QStringLiteral("host_and_port.png")},
      {Window.FExecution, QStringLiteral("execution_filter.png")},
      {&Sample, QStringLiteral("text_window.png")},
  };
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
