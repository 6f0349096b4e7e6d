#include "demo/demo_widgets.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QValidator>

namespace qordemo {

namespace {

class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& Input, int& Pos) const override {
    const QString Upper = Input.toUpper();
    if (Upper != Input) {
      // Upper casing may lengthen text (ß becomes SS); the cursor stays
      // behind the same characters.
      Pos = static_cast<int>(Input.left(Pos).toUpper().size());
      Input = Upper;
    }
    return Acceptable;
  }

  void fixup(QString& Input) const override { Input = Input.toUpper(); }
};

// Gives the activation a platform grants a window as it shows back to the
// window that had it.
class TGiveFocusBack : public QObject {
 public:
  TGiveFocusBack(QWidget* Active, QObject* Parent) : QObject(Parent), FActive(Active) {}

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::WindowActivate:
        if (FActive) FActive->activateWindow();
        deleteLater();
        break;
      case QEvent::MouseButtonPress:  // the user wants this window
        deleteLater();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QPointer<QWidget> FActive;
};

}  // namespace

QMessageBox* ShowMessageBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title,
                            const QString& Text, Qt::WindowModality Modality) {
  auto* Box = new QMessageBox(Icon, Title, Text, QMessageBox::Ok, Parent);
  Box->setAttribute(Qt::WA_DeleteOnClose);
  Box->setWindowModality(Modality);
  Box->show();
  return Box;
}

QString NotANumberText(const QString& Field, const QString& Text) {
  // One pass of arg(): a % sign in the typed text is not a placeholder.
  return QStringLiteral("%1: \"%2\" is not a number.").arg(Field, Text);
}

QValidator* NewUpperCaseValidator(QObject* Parent) { return new TUpperCaseValidator(Parent); }

void ShowWithoutFocus(QWidget* Window) {
  Window->setAttribute(Qt::WA_ShowWithoutActivating);
  if (Window->isVisible()) return;
  // Between two windows (a dialog just closed) nothing may be active: the
  // window this one belongs to is where the user works.
  QWidget* Active = QApplication::activeWindow();
  if (Active && !Active->isVisible()) Active = nullptr;  // its hiding is on the way
  if (!Active && Window->parentWidget()) Active = Window->parentWidget()->window();
  if (!Active || Active == Window) {
    Window->show();
    return;
  }
  auto* Guard = new TGiveFocusBack(Active, Window);
  Window->installEventFilter(Guard);
  Window->show();
  // Only an activation that comes with the show itself goes back; one after
  // a click or a moment later is the user's.
  QTimer::singleShot(1000, Guard, &QObject::deleteLater);
}

void UsePalette(bool Dark) {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette Palette = QApplication::style()->standardPalette();
  if (Dark) {
    const QColor Window(45, 45, 48);
    const QColor Base(30, 30, 32);
    const QColor Text(230, 230, 230);
    const QColor Disabled(130, 130, 130);
    Palette.setColor(QPalette::Window, Window);
    Palette.setColor(QPalette::WindowText, Text);
    Palette.setColor(QPalette::Base, Base);
    Palette.setColor(QPalette::AlternateBase, Window);
    Palette.setColor(QPalette::ToolTipBase, Window);
    Palette.setColor(QPalette::ToolTipText, Text);
    Palette.setColor(QPalette::PlaceholderText, Disabled);
    Palette.setColor(QPalette::Text, Text);
    Palette.setColor(QPalette::Button, Window);
    Palette.setColor(QPalette::ButtonText, Text);
    Palette.setColor(QPalette::BrightText, Qt::white);
    Palette.setColor(QPalette::Light, Window.lighter(150));
    Palette.setColor(QPalette::Midlight, Window.lighter(125));
    Palette.setColor(QPalette::Mid, Window.darker(120));
    Palette.setColor(QPalette::Dark, Window.darker(150));
    Palette.setColor(QPalette::Shadow, Qt::black);
    Palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    Palette.setColor(QPalette::HighlightedText, Qt::white);
    Palette.setColor(QPalette::Link, QColor(100, 170, 255));
    Palette.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
    for (const QPalette::ColorRole Role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      Palette.setColor(QPalette::Disabled, Role, Disabled);
  }
  QApplication::setPalette(Palette);
}

}  // namespace qordemo
