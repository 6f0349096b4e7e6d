// The order side of the main window: order terms from the panel, the order
// buttons and the lines of order, execution and account callbacks.
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "demo/UQorsocket.h"
#include "demo/UXcution.h"
#include "demo/demo_format.h"

using namespace qor;
using namespace qordemo;

// Works directly on the socket's default order: type and side are stored as soon as they are
// known, so they stay changed when a later check returns false. Quantity and prices are stored
// only after the numbers of their case have been read. A caller may send the order only when this
// returns true.
bool TFQorSocket::SetupOrderTerms() {
  TQorOrder& Order = QorSocket1->DefOrder();
  // List rows count from 0 and the order types from 1, so row 0 gives 1 and row 3 gives 4. With no
  // row selected currentRow() is -1 and the value is 0. The rows of the list must therefore keep
  // the order of the enumerators.
  const auto OrderType = static_cast<TQorOrderType>(ListBoxOrderType->currentRow() + 1);
  Order.SetOrderType(OrderType);
  if (RBBuy->isChecked()) {
    Order.SetAction(qorBuy);
  } else if (RBSell->isChecked()) {
    Order.SetAction(qorSell);
  } else {
    ShowInformation(QStringLiteral("Select a Buy or Sell order."));
    return false;
  }
  double Quantity = 0;
  double Price = 0;
  double AuxPrice = 0;
  switch (OrderType) {
    case otMarket:
      if (!ReadEditNumber(EditV, QStringLiteral("Quantity"), Quantity)) return false;
      Order.SetQuantity(Quantity);
      break;
    case otLimit:
    case otStop:
      // A stop order's stop price goes in Price.
      if (!ReadEditNumber(EditV, QStringLiteral("Quantity"), Quantity) ||
          !ReadEditNumber(EditP, QStringLiteral("Price"), Price))
        return false;
      Order.SetQuantity(Quantity);
      Order.SetPrice(Price);
      break;
    case otStopLimit: {
      if (!ReadEditNumber(EditV, QStringLiteral("Quantity"), Quantity) ||
          !ReadEditNumber(EditP, QStringLiteral("Price"), Price))
        return false;
      // The aux edit still showing its placeholder keeps the aux price 0.
      const QString Aux = EditA->text().trimmed();
      const bool AuxGiven = !Aux.isEmpty() && Aux != QLatin1String("Aux/Strike");
      // The left side is tested first, so an empty edit or its placeholder is never parsed and
      // raises no error box.
      if (AuxGiven && !ReadEditNumber(EditA, QStringLiteral("Aux / Strike"), AuxPrice))
        return false;
      // Stored only now, after the last read that can fail, so a bad aux text does not leave a new
      // quantity beside an old price.
      Order.SetQuantity(Quantity);
      Order.SetPrice(Price);
      if (AuxGiven) Order.SetAuxPrice(AuxPrice);
      break;
    }
    default:
      ShowInformation(QStringLiteral(
          "Only the basic MKT, LMT, STP, STPLMT order types are utilized in this demo app.  This "
          "API makes available all 40+ order types for your coding pleasure."));
      return false;
  }
  return true;
}

void TFQorSocket::ButtonPlaceOrderClick() {
  // The instrument first, so its message comes before the order type's.
  if (SetupOrderContract() && SetupOrderTerms()) QorSocket1->PlaceOrder(nullptr);
}

// Takes the same path as placing, with the instrument first and then the terms. What comes back is
// printed by OnVerifiedOrder in the account memo.
void TFQorSocket::ButtonVerifyOrderClick() {
  if (SetupOrderContract() && SetupOrderTerms()) QorSocket1->VerifyOrder(nullptr);
}

// Changes the last order in the book, whatever the panel's instrument, side and type show; only
// the quantity and price edits are read.
void TFQorSocket::ButtonModifyOrderClick() {
  TQorOrders& Orders = QorSocket1->Orders();
  // An empty book makes the index -1. A null result ends the click before either edit is read, so
  // no error box appears.
  const TQorOrder* Last = Orders.GetItems(Orders.Count() - 1);
  if (!Last) return;
  double Quantity = 0;
  double Price = 0;
  // The second read is skipped when the first fails, so one click shows at most one error box.
  if (!ReadEditNumber(EditV, QStringLiteral("Quantity"), Quantity) ||
      !ReadEditNumber(EditP, QStringLiteral("Price"), Price))
    return;
  QorSocket1->ModifyOrder(Last->TempId(), Last->ClientId(), Quantity, otNoChange, Price, 0);
}

// Needs no text from the panel: the last order in the book is identified by its temporary id
// alone.
void TFQorSocket::ButtonCancelOrderClick() {
  TQorOrders& Orders = QorSocket1->Orders();
  if (const TQorOrder* Last = Orders.GetItems(Orders.Count() - 1))
    QorSocket1->CancelOrder(Last->TempId());
}

void TFQorSocket::ButtonOpenOrdersClick() { QorSocket1->GetOpenOrdersClient(); }

// open() returns at once, so nothing is requested here; the request goes out in
// ExecutionFilterAccepted with the filter the window then holds.
void TFQorSocket::ButtonExecutionsClick() {
  FExecution->move(geometry().left() + 20, geometry().top() + 50);
  FExecution->open();
}

void TFQorSocket::ExecutionFilterAccepted() { QorSocket1->GetExecutions(FExecution->ExecFilter); }

// One button serves as a switch: AcctPortfolioTag tells whether this click subscribes or cancels,
// and the caption names what the next click will do. Tag and caption must change together.
void TFQorSocket::ButtonAcctPortfolioClick() {
  if (AcctPortfolioTag == 1) {
    QorSocket1->CancelAccountUpdates();
    AcctPortfolioTag = 0;
    ButtonAcctPortfolio->setText(QStringLiteral("Acct / P&F"));
    return;
  }
  // The prompt does not block, so the method has returned before an answer exists. Tag and caption
  // change inside the callback; a dismissed prompt leaves the button ready to subscribe.
  Prompt(QStringLiteral("Account query string"),
         QStringLiteral("FA clients only, otherwise blank."), QString(),
         [this](const QString& AccountCode) {
           // A blank answer is not rejected; it goes out as an empty account code.
           QorSocket1->GetAccountUpdates(AccountCode.toStdString());
           AcctPortfolioTag = 1;
           ButtonAcctPortfolio->setText(QStringLiteral("Cx Acct/P&F"));
         });
}

// Order status and executions go to the order memo, the other callbacks here to the account memo.
// Each hands its text to InsertLines, which gathers lines for a later pass, so a burst of
// callbacks does not redraw a memo for every line.
void TFQorSocket::AttachOrderCallbacks() {
  TQorSocket& S = *QorSocket1;
  S.OnOrderStatus = [this](TQorSocket*, TQorOrder* Order, TQorOrderState Status) {
    if (Order) InsertLines(MemoOrderStat, {OrderStatusLine(*Order, Status)});
  };
  S.OnExecution = [this](TQorSocket*, TQorOrder* Order) {
    // An order without a recorded execution prints nothing.
    if (Order && Order->ExecutionsCount() > 0) InsertLines(MemoOrderStat, {ExecutionLine(*Order)});
  };
  S.OnOpenOrder = [this](TQorSocket*, TQorOrder* Order) {
    if (Order) InsertLines(MemoAcct, {OpenOrderLine(*Order)});
  };
  S.OnVerifiedOrder = [this](TQorSocket*, TQorOrder* Order) {
    // Passed without braces, unlike its neighbours, because one verified order already yields a
    // list of lines.
    if (Order) InsertLines(MemoAcct, VerifiedOrderLines(*Order));
  };
  S.OnAccountValue = [this](TQorSocket* Sender, int32_t Index) {
    InsertLines(MemoAcct, {PeerText(Sender->AccountValues().Items(Index))});
  };
  S.OnPortfolioUpdate = [this](TQorSocket* Sender, int32_t Index) {
    // The callback delivers only an index, so the item is looked up again and skipped when the
    // lookup gives null.
    if (const TQorPortfolioItem* Item = Sender->Portfolio().Item(Index))
      InsertLines(MemoAcct, {PortfolioLine(*Item)});
  };
  S.OnAccountTime = [this](TQorSocket*, const std::string& TimeStamp) {
    InsertLines(MemoAcct, {QStringLiteral("TimeStamp ") + PeerText(TimeStamp)});
  };
  S.OnManagedAccounts = [this](TQorSocket*, const std::string& Details) {
    InsertLines(MemoAcct, {QStringLiteral("Managed Acct's: ") + PeerText(Details)});
  };
}
