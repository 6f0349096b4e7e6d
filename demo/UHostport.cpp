/*
 * Asks for a host and a port in two editable combo boxes and hands both back as trimmed text. The
 * constructor builds the whole window; OK and Cancel only close it, and the owner acts on the
 * accepted signal. Neither text is checked here, so an empty or non-numeric port reaches the
 * caller as typed. Nothing here resets the texts, so they last from one showing to the next.
 */
#include "demo/UHostport.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QComboBox* NewAddressCombo(QWidget* Parent, const char* Name, const QStringList& Items,
                           const QString& Initial, int MinimumCharacters) {
  auto* Combo = new QComboBox(Parent);
  Combo->setObjectName(QString::fromLatin1(Name));
  Combo->setEditable(true);
  // The list holds the usual choices only; an entered address stays in the
  // edit text for the next showing without growing the list.
  Combo->setInsertPolicy(QComboBox::NoInsert);
  Combo->addItems(Items);
  // Has to follow addItems: the first item added to an empty combo becomes current and fills the
  // edit text, so the port would start as 4001 instead of 7497. This changes the text only, not
  // the current index.
  Combo->setEditText(Initial);
  Combo->setMinimumContentsLength(MinimumCharacters);
  // The width follows the minimum length given above, not the longest item, so a long host name
  // does not widen the window.
  Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return Combo;
}

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

}  // namespace

TFHostPort::TFHostPort(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Host and Port"));
  setModal(true);

  Label3 =
      NewLabel(this, "Label3", QStringLiteral("Set host address and port # of TWS or Gateway."));
  LabelIPHost = NewLabel(this, "LabelIPHost", QStringLiteral("IP or Host (select or enter)"));
  ComboBoxIPHost = NewAddressCombo(
      this, "ComboBoxIPHost",
      {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
       QStringLiteral("gateway.example.com"), QStringLiteral("fe80::1%eth0")},
      QStringLiteral("localhost"), 24);
  LabelPort = NewLabel(this, "LabelPort", QStringLiteral("Port # (select or enter)"));
  ComboBoxPort = NewAddressCombo(this, "ComboBoxPort",
                                 {QStringLiteral("4001"), QStringLiteral("4002"),
                                  QStringLiteral("7496"), QStringLiteral("7497")},
                                 QStringLiteral("7497"), 8);
  LabelIPHost->setBuddy(ComboBoxIPHost);
  LabelPort->setBuddy(ComboBoxPort);
  Label1 = NewLabel(this, "Label1",
                    QStringLiteral("Default port # for paper trades:  TWS 7497, Gateway 4002."));
  Label2 = NewLabel(this, "Label2",
                    QStringLiteral("Default port # for live trades:  TWS 7496, Gateway 4001."));

  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Fields = new QGridLayout;
  Fields->addWidget(LabelIPHost, 0, 0);
  Fields->addWidget(ComboBoxIPHost, 0, 1);
  Fields->addWidget(LabelPort, 1, 0);
  // The port needs few digits; it keeps its own width, left aligned under
  // the host.
  Fields->addWidget(ComboBoxPort, 1, 1, Qt::AlignLeft);
  Fields->setColumnStretch(1, 1);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(ButtonOK);
  Buttons->addWidget(ButtonCancel);

  auto* Main = new QVBoxLayout(this);
  Main->addWidget(Label3);
  Main->addSpacing(6);
  Main->addLayout(Fields);
  Main->addSpacing(6);
  Main->addWidget(Label1);
  Main->addWidget(Label2);
  Main->addSpacing(6);
  Main->addLayout(Buttons);
  // The window stays at the size its layout asks for, and the user cannot resize it.
  Main->setSizeConstraint(QLayout::SetFixedSize);
}

// For an editable combo currentText() is what stands in the edit field, picked or typed; the
// current index would miss a typed address. Blanks around a pasted address are dropped.
QString TFHostPort::HostText() const { return ComboBoxIPHost->currentText().trimmed(); }

QString TFHostPort::PortText() const { return ComboBoxPort->currentText().trimmed(); }
