#include "demo/UTextForm.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "demo/demo_widgets.h"

namespace {
int GMaxLines = TFTextForm::DefaultMaxLines;
}

int TFTextForm::MaxLines() { return GMaxLines; }

void TFTextForm::SetMaxLines(int Lines) { GMaxLines = Lines > 0 ? Lines : 0; }

TFTextForm::TFTextForm(QWidget* Parent, TResultKind Kind)
    : QWidget(Parent, Qt::Window), FKind(Kind) {
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  // Result lines are tables of columns: fixed pitch keeps them aligned and
  // no wrap keeps one record to one line.
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The document drops its oldest lines itself, so a stream that runs for
  // hours keeps its memory and its redraw cost bounded.
  Memo->setMaximumBlockCount(GMaxLines);

  CloseHint = new QLabel(this);
  CloseHint->setObjectName(QStringLiteral("CloseHint"));
  CloseHint->setEnabled(false);  // drawn as secondary text
  CloseHint->setContentsMargins(4, 2, 4, 2);
  CloseHint->hide();

  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(0, 0, 0, 0);
  Main->setSpacing(0);
  Main->addWidget(CloseHint);
  Main->addWidget(Memo);

  // A reader who scrolled up keeps his place; otherwise the newest line
  // stays in view. The memo lays new lines out after they are added, so
  // the scroll range grows later: following goes with the range.
  QScrollBar* Down = Memo->verticalScrollBar();
  connect(Down, &QScrollBar::valueChanged, this,
          [this, Down](int Value) { FFollowing = Value >= Down->maximum(); });
  connect(Down, &QScrollBar::rangeChanged, this, [this, Down](int, int Maximum) {
    if (FFollowing) Down->setValue(Maximum);
  });

  FFlushTimer = new QTimer(this);
  FFlushTimer->setSingleShot(true);
  FFlushTimer->setInterval(qordemo::RedrawIntervalMs);
  connect(FFlushTimer, &QTimer::timeout, this, &TFTextForm::Flush);

  resize(503, 256);
}

void TFTextForm::AppendLine(const QString& Line) {
  FPending.append(Line);
  if (!FFlushTimer->isActive()) FFlushTimer->start();
}

void TFTextForm::SetLines(const QStringList& Lines) {
  FPending.clear();
  FFlushTimer->stop();
  Memo->setPlainText(Lines.join(QLatin1Char('\n')));
  Memo->horizontalScrollBar()->setValue(0);
}

void TFTextForm::Flush() {
  FFlushTimer->stop();
  if (FPending.isEmpty()) return;
  QScrollBar* Across = Memo->horizontalScrollBar();
  const int Column = Across->value();
  QTextCursor End(Memo->document());
  End.movePosition(QTextCursor::End);
  QString Text = FPending.join(QLatin1Char('\n'));
  if (!Memo->document()->isEmpty()) Text.prepend(QLatin1Char('\n'));
  End.insertText(Text);
  FPending.clear();
  Across->setValue(Column);
}

void TFTextForm::ShowUnlessClosed() {
  if (!FClosedByUser) qordemo::ShowWithoutFocus(this);
}

void TFTextForm::SetCloseHint(const QString& Text) {
  CloseHint->setText(Text);
  CloseHint->setVisible(!Text.isEmpty());
}

void TFTextForm::closeEvent(QCloseEvent* Event) {
  const bool WasVisible = isVisible();
  QWidget::closeEvent(Event);
  if (!Event->isAccepted() || !WasVisible || FClosedByUser) return;
  FClosedByUser = true;
  emit Closed();
}
