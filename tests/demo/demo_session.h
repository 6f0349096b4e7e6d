// A main window against a qorsim of its own, for the demo's QtTest programs:
// the simulator records every request it receives, so a test reads back what
// the library sent; helpers find the boxes and prompts the window opens.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "demo/UQorsocket.h"
#include "demo/UTextForm.h"
#include "e2e/process.h"
#include "sim_record.h"

namespace qordemo::test {

// Bounds for a broken session, not a measure of the machine.
inline constexpr int Patience = 30000;

// The lines of a memo of the main window or of a result window, with the
// lines still waiting for the next event-loop pass printed first.
inline QStringList Lines(const QPlainTextEdit* Memo) {
  if (auto* Main = qobject_cast<TFQorSocket*>(Memo->window())) Main->FlushMemos();
  if (auto* Result = qobject_cast<TFTextForm*>(Memo->window())) Result->Flush();
  return Memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A button's caption as the user reads it, without its mnemonic marker.
inline QString Caption(const QAbstractButton* Button) {
  return QString(Button->text()).remove(QLatin1Char('&'));
}

// The first visible message box whose text contains Text, or null.
inline QMessageBox* FindBox(const QString& Text) {
  for (QWidget* Each : QApplication::topLevelWidgets()) {
    auto* Box = qobject_cast<QMessageBox*>(Each);
    if (Box && Box->isVisible() && Box->text().contains(Text)) return Box;
  }
  return nullptr;
}

template <typename TDialog>
TDialog* FindDialog() {
  for (QWidget* Each : QApplication::topLevelWidgets())
    if (auto* Dialog = qobject_cast<TDialog*>(Each); Dialog && Dialog->isVisible()) return Dialog;
  return nullptr;
}

inline void CloseBoxes() {
  for (QWidget* Each : QApplication::topLevelWidgets())
    if (auto* Box = qobject_cast<QMessageBox*>(Each); Box && Box->isVisible()) Box->close();
}

class TDemoSessionTest : public QObject {
 protected:
  // For the test class's initTestCase and cleanup slots.
  void StartTests() {
    QVERIFY(FDir.isValid());
    QLocale::setDefault(QLocale::c());
  }
  void EndTest() {
    CloseBoxes();
    FWindow.reset();
    FSim.reset();
  }

  QTemporaryDir FDir;
  std::unique_ptr<qor::e2e::TSim> FSim;
  std::unique_ptr<TFQorSocket> FWindow;
  QString FRecord;

  void StartSim(std::vector<std::string> Args = {}) {
    static int Count = 0;
    FRecord = FDir.filePath(QStringLiteral("record_%1.txt").arg(++Count));
    Args.insert(Args.end(), {"--record", FRecord.toStdString()});
    FSim = std::make_unique<qor::e2e::TSim>(Args);
    QVERIFY(FSim->Port() > 0);
    FWindow = std::make_unique<TFQorSocket>();
    FWindow->show();
  }

  void Connect() {
    FWindow->ConnectTo(QStringLiteral("127.0.0.1"), FSim->Port());
    QTRY_COMPARE_WITH_TIMEOUT(FWindow->ConnectionTag, 1, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Socket().OrderIdsReady(), Patience);
  }

  // Every request the simulator recorded whose message id is Id, as fields.
  QList<QStringList> Recorded(int Id) const { return RecordedRequests(FRecord, Id); }

  // Everything sent before now has reached the simulator and its answers
  // have been printed.
  void Sync() {
    const int Before = Lines(FWindow->MemoAcct).filter(QStringLiteral("TWS time: ")).size();
    FWindow->ButtonTWStime->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        Lines(FWindow->MemoAcct).filter(QStringLiteral("TWS time: ")).size() > Before, Patience);
  }

  void Instrument(qor::TQorSecurityType Type, const QString& Symbol, const QString& Exchange) {
    FWindow->ComboSecType->setCurrentIndex(Type);
    FWindow->EditSym->setText(Symbol);
    FWindow->EditExch->setText(Exchange);
  }

  // A market order to buy a stock, placed and filled.
  void BuyFilled(const QString& Symbol, const QString& Quantity) {
    Instrument(qor::stStock, Symbol, QStringLiteral("SMART"));
    FWindow->ListBoxOrderType->setCurrentRow(qor::otMarket - 1);
    FWindow->RBBuy->setChecked(true);
    FWindow->EditV->setText(Quantity);
    QTest::mouseClick(FWindow->ButtonPlaceOrder, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Lines(FWindow->MemoOrderStat).filter("stat=filld").isEmpty(),
                             Patience);
  }

  // A limit order to buy or sell a stock, typed into the panel.
  void LimitOrder(const QString& Symbol, bool Buy, const QString& Quantity, const QString& Price) {
    Instrument(qor::stStock, Symbol, QStringLiteral("SMART"));
    FWindow->ListBoxOrderType->setCurrentRow(qor::otLimit - 1);
    (Buy ? FWindow->RBBuy : FWindow->RBSell)->setChecked(true);
    FWindow->EditV->setText(Quantity);
    FWindow->EditP->setText(Price);
  }
};

}  // namespace qordemo::test
