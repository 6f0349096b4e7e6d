#include "demo/demo_widgets.h"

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

}  // namespace qordemo
