// A plain scrolling text view; the data windows create one per result
// stream and find it again by its tag.
#pragma once

#include <QWidget>

class QPlainTextEdit;

class TFTextForm : public QWidget {
  Q_OBJECT

 public:
  explicit TFTextForm(QWidget* Parent = nullptr);

  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }

  QPlainTextEdit* Memo = nullptr;

 private:
  int32_t FTag = 0;
};
