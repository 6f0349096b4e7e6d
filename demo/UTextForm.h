// A plain scrolling text view; the data windows create one per result
// stream and find it again by its kind and tag.
#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTimer;

// What a result window shows: the kind keeps apart windows of request ids
// that come from different counters and can be equal (a scan and a tick
// stream may both be 2001).
enum class TResultKind { Text, Bars, Ticks, RealTimeBars, Scan, ScannerParameters };

class TFTextForm : public QWidget {
  Q_OBJECT

 public:
  explicit TFTextForm(QWidget* Parent = nullptr, TResultKind Kind = TResultKind::Text);

  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  TResultKind Kind() const { return FKind; }

  // The newest lines a window keeps; older ones go as new ones come.
  static constexpr int DefaultMaxLines = 10000;
  static int MaxLines();
  // Zero or less keeps every line. Applies to windows made afterwards.
  static void SetMaxLines(int Lines);

  // Lines go to the memo together, at most every RedrawIntervalMs however
  // many came: one layout of the memo instead of one per line.
  void AppendLine(const QString& Line);
  // Replaces the whole text (and drops lines not yet shown).
  void SetLines(const QStringList& Lines);
  // Shows what is pending now.
  void Flush();

  // Shown unless the user closed the window: a window closed by hand stays
  // closed, whatever still arrives for it. Never takes the keyboard focus.
  void ShowUnlessClosed();
  bool ClosedByUser() const { return FClosedByUser; }
  // A line above the text telling what closing the window does.
  void SetCloseHint(const QString& Text);

  QPlainTextEdit* Memo = nullptr;
  QLabel* CloseHint = nullptr;

 signals:
  // The user closed the window (not a hide by the program).
  void Closed();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  TResultKind FKind;
  int32_t FTag = 0;
  bool FClosedByUser = false;
  // The view shows the newest line and keeps showing it as lines come.
  bool FFollowing = true;
  QStringList FPending;
  QTimer* FFlushTimer = nullptr;
};
