#include "demo/UTextForm.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TFTextForm::TFTextForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  // Result lines are tables of columns: fixed pitch keeps them aligned and
  // no wrap keeps one record to one line.
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(0, 0, 0, 0);
  Main->addWidget(Memo);

  resize(503, 256);
}
