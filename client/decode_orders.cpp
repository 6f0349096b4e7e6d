// Order ids, order status and executions from the peer: they keep the order
// book in step with the peer's view of fills, completion and executions.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

// Order status: below this server version the message starts with a
// version; from it on the market cap price is appended.
constexpr int32_t OrderStatusUnversionedServer = 131;
// Execution: from this server version the message carries no version (the
// server version stands in for it) and ends with the last liquidity.
constexpr int32_t ExecutionUnversionedServer = 136;
constexpr int32_t ExecutionModelCodeServer = 103;
constexpr int32_t ExecutionPriceRevisionServer = 178;
constexpr int32_t ExecutionSubmitterServer = 198;
// Execution message versions.
constexpr int32_t ExecutionCumulativeVersion = 6;
constexpr int32_t ExecutionRequestIdVersion = 7;
constexpr int32_t ExecutionOrderRefVersion = 8;
constexpr int32_t ExecutionMultiplierVersion = 9;  // also the EV rule and multiplier
constexpr int32_t ExecutionTradingClassVersion = 10;

// Fill quantities and prices travel as decimal text; two values that differ
// only by conversion noise are the same quantity or price.
bool SameValue(double A, double B) {
  if (A == B) return true;
  const double Tolerance = std::max(1E-12 * std::min(std::fabs(A), std::fabs(B)), 1E-12);
  return std::fabs(A - B) <= Tolerance;
}

// Statuses the peer gives orders that are still between the API and the
// order system; for a real order they mean the status beside them.
struct TStatusAlias {
  std::string_view Alias;
  std::string_view Status;
};
constexpr TStatusAlias StatusAliases[] = {
    {"ApiPending", "Submitted"},
    {"ApiCancelled", "Cancelled"},
};

std::string_view StatusBehindAlias(std::string_view Status) {
  for (const TStatusAlias& Row : StatusAliases)
    if (SameTextAscii(Row.Alias, Status)) return Row.Status;
  return Status;
}

std::optional<TQorOrderState> StateOfStatus(std::string_view Status) {
  for (size_t Row = 0; Row < OrderStateTexts.size(); ++Row)
    if (SameTextAscii(OrderStateTexts[Row], Status)) return static_cast<TQorOrderState>(Row);
  return std::nullopt;
}

TQorAction SideOf(std::string_view Side) {
  if (Side == "BOT") return qorBuy;
  if (Side == "SLD") return qorSell;
  return qorIdle;
}

bool Holds(const TQorOrders& Book, const TQorOrder* Order) { return Book.Holds(Order); }

// The entry of an execution the order already holds, or -1. Executions are
// sent again when the host asks for them; an id seen before is the same
// execution, not a new fill.
int32_t IndexOfExecution(const TQorOrder& Order, std::string_view ExecutionId) {
  return Order.IndexOfExecution(ExecutionId);
}

}  // namespace

// Fires one of the order's own callbacks. The host may delete the order, or
// replace the whole book, from inside it; the callback therefore runs from a
// copy, and the result says whether the order is still in the book and may
// be touched again.
bool TQorSocket::FireOrderEvent(const std::function<void(TQorOrder*)>& Event, TQorOrder* Order) {
  if (!Event) return true;
  const std::function<void(TQorOrder*)> Callback = Event;
  std::string Failure;
  if (!CallHost([&] { Callback(Order); }, Failure)) ReportError(-1, ErrCallbackRaised, Failure);
  return FOrders && Holds(*FOrders, Order);
}

bool TQorSocket::DecodeNextValidId(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t NextValidId = In.ReadInt();
  FNextTempID = NextValidId;
  SetOrderIdsReady(true);
  Notify(OnNextValidId, NextValidId);
  return true;
}

bool TQorSocket::DecodeOrderStatus(TQorFieldReader& In) {
  const bool Versioned = FServerVersion < OrderStatusUnversionedServer;
  const int32_t Version = Versioned ? In.ReadInt() : 0;  // not used
  const int32_t OrderId = In.ReadInt();
  const std::string_view StatusText = In.ReadView();
  const double Filled = In.ReadFloat();
  const double Remaining = In.ReadFloat();
  const double AvgFillPrice = In.ReadFloat();
  const int64_t PermId = In.ReadInt64();
  const int32_t ParentId = In.ReadInt();
  const double LastFillPrice = In.ReadFloat();
  const int32_t ClientId = In.ReadInt();
  // A copy: the order's callbacks run before it is stored, and the host may
  // end the connection, and with it the buffer, inside them.
  const std::string WhyHeld = In.ReadText();
  const double MktCapPrice = Versioned ? UnsetDouble : In.ReadFloat();
  if (Versioned) FMsgVersion = Version;

  // A status ends a rebuild: the book has been refilled by then.
  FRebuildFromTWS = false;
  if (ClientId == FClientID && OrderId > FNextTempID) FNextTempID = OrderId;
  if (PermId > 0) FOrders->SetPermId(OrderId, ClientId, PermId);
  // Order id 0 of client 0 is no order of the API: its aliases mean nothing.
  const std::string_view Status =
      OrderId != 0 || ClientId != 0 ? StatusBehindAlias(StatusText) : StatusText;
  const std::optional<TQorOrderState> State = StateOfStatus(Status);
  if (!State) return true;

  TQorOrder* const Order = *State == osCancelled
                               ? MarkOrderCompleted(OrderId, ClientId, PermId)
                               : ApplyOrderStatus(OrderId, ClientId, PermId, Filled, Remaining,
                                                  AvgFillPrice, LastFillPrice, *State, MktCapPrice);
  if (Order == nullptr) return true;
  Order->SetParentId(ParentId);
  Order->SetWhyHeld(WhyHeld);
  Notify(OnOrderStatus, Order, *State);
  return true;
}

// A cancellation: the order is finished, its fills stay as they were.
TQorOrder* TQorSocket::MarkOrderCompleted(int32_t TempId, int32_t ClientId, int64_t PermId) {
  const int32_t Index = PermId > 0 ? FOrders->IndexOfPermId(PermId) : -1;
  TQorOrder* const Order =
      Index >= 0 ? FOrders->GetItems(Index) : FOrders->GetOrder(TempId, ClientId);
  if (Order == nullptr) return nullptr;
  Order->SetCompleted(true);
  if (!FireOrderEvent(Order->OnCompleted, Order)) return nullptr;
  return Order;
}

// Fill accounting of one status. The peer reports cumulative figures; the
// latest fill is what they grew by since the order's last status.
TQorOrder* TQorSocket::ApplyOrderStatus(int32_t TempId, int32_t ClientId, int64_t PermId,
                                        double Filled, double Remaining, double AvgFillPrice,
                                        double LastFillPrice, TQorOrderState Status,
                                        double MktCapPrice) {
  // With a permanent id the order is found by it alone.
  TQorOrder* const Order = PermId > 0 ? FOrders->GetItems(FOrders->IndexOfPermId(PermId))
                                      : FOrders->GetOrder(TempId, ClientId);
  if (Order == nullptr) return nullptr;
  const double OldFilled = Order->Filled();
  const double OldFillPrice = Order->FillPrice();
  // The peer repeats its final report; it changes nothing.
  if (Status == osFilled && SameValue(Filled, OldFilled)) return nullptr;

  if (Filled > 0) {
    const bool NewFill = !SameValue(Filled, OldFilled);
    Order->SetChanged(NewFill);
    if (OldFilled == 0) {
      Order->SetLatestFillQty(Filled);
      Order->SetLatestFillPrice(AvgFillPrice);
    } else if (NewFill && Filled > OldFilled) {
      const double FillQty = Filled - OldFilled;
      Order->SetLatestFillQty(FillQty);
      if (LastFillPrice > 0) {
        Order->SetLatestFillPrice(LastFillPrice);
      } else if (FillQty > 0) {
        // Without the peer's last price, the fill's price follows from the
        // two averages. An unmoved average means the fill was at it.
        Order->SetLatestFillPrice(SameValue(OldFillPrice, AvgFillPrice)
                                      ? AvgFillPrice
                                      : (Filled * AvgFillPrice - OldFilled * OldFillPrice) /
                                            FillQty);
      }
    }
  } else {
    // A status without a filled quantity reports no fill, whatever an
    // earlier status reported.
    Order->SetChanged(false);
  }
  const bool Completed = Remaining == 0;
  Order->SetFillPrice(AvgFillPrice);
  Order->SetFilled(Filled);
  Order->SetRemaining(Remaining);
  Order->SetCompleted(Completed);
  Order->SetMarketCapPrice(MktCapPrice);

  if (Order->Changed() && !FireOrderEvent(Order->OnFill, Order)) return nullptr;
  if (Completed && !FireOrderEvent(Order->OnCompleted, Order)) return nullptr;
  return Order;
}

// Records an execution on the order at Index. An execution the order
// already holds (the same id, sent again) replaces its entry.
void TQorSocket::AppendExecution(int32_t Index, const TQorExecution& Execution) {
  TQorOrder* const Order = FOrders->GetItems(Index);
  if (Order == nullptr) return;
  const int32_t Known = IndexOfExecution(*Order, Execution.ExecutionId);
  if (Known >= 0)
    Order->SetExecutions(Known, Execution);
  else
    Order->AddExecution(Execution);
}

bool TQorSocket::DecodeExecution(TQorFieldReader& In) {
  const int32_t Version =
      FServerVersion >= ExecutionUnversionedServer ? FServerVersion : In.ReadInt();
  // The contract and ids, into a fresh scratch order: a field this version
  // does not carry must not keep the previous execution's value.
  TQorOrder State;
  const int32_t RequestId = Version >= ExecutionRequestIdVersion ? In.ReadInt() : -1;
  const int32_t OrderId = In.ReadInt();
  State.SetTempId(OrderId);
  State.SetContractId(In.ReadInt());
  State.SetSymbol(In.ReadText());
  State.SetSecurityType(TextToSecurityType(In.ReadView()));
  State.SetExpiry(In.ReadText());
  State.SetStrike(In.ReadFloat());
  State.SetRight(TextToRight(In.ReadView()));
  if (Version >= ExecutionMultiplierVersion) State.SetMultiplier(In.ReadText());
  State.SetExchange(In.ReadText());
  State.SetCurrency(In.ReadText());
  State.SetLocalSymbol(In.ReadText());
  if (Version >= ExecutionTradingClassVersion) State.SetTradingClass(In.ReadText());

  TQorExecution Execution;
  Execution.ExecutionId = In.ReadText();
  Execution.Time = In.ReadText();
  Execution.AcctNumber = In.ReadText();
  Execution.Exchange = In.ReadText();
  Execution.Side = SideOf(In.ReadView());
  Execution.Volume = In.ReadFloat();
  Execution.Price = In.ReadFloat();
  Execution.PermId = In.ReadInt64();
  const int32_t ClientId = In.ReadInt();
  State.SetClientId(ClientId);
  Execution.Liquidation = In.ReadInt();
  if (Version >= ExecutionCumulativeVersion) {
    Execution.CumulativeQty = In.ReadFloat();
    Execution.AveragePrice = In.ReadFloat();
  }
  if (Version >= ExecutionOrderRefVersion) Execution.OrderRef = In.ReadText();
  if (Version >= ExecutionMultiplierVersion) {
    Execution.EVRule = In.ReadText();
    Execution.EVMultiplier = In.ReadFloat();
  }
  if (FServerVersion >= ExecutionModelCodeServer) Execution.ModelCode = In.ReadText();
  if (FServerVersion >= ExecutionUnversionedServer) Execution.LastLiquidity = In.ReadInt();
  if (FServerVersion >= ExecutionPriceRevisionServer)
    Execution.PendingPriceRevision = In.ReadBool();
  if (FServerVersion >= ExecutionSubmitterServer) Execution.Submitter = In.ReadText();
  FMsgVersion = Version;

  if (ClientId == FClientID && OrderId > FNextTempID) FNextTempID = OrderId;
  if (OrderId == 0 && ClientId == 0) return true;
  *FExecuteState = std::move(State);

  // Permanent id 0 is the id of every order the peer has not acknowledged
  // yet: it identifies nothing.
  int32_t Index = Execution.PermId > 0 ? FOrders->IndexOfPermId(Execution.PermId) : -1;
  if (Index < 0) Index = FOrders->IndexOfTempId(OrderId, ClientId);
  if (Index < 0) {
    // An order placed elsewhere: it holds what its executions tell.
    auto Order = std::make_unique<TQorOrder>();
    Order->Assign(*FExecuteState);
    Order->SetAction(Execution.Side);
    Order->SetQuantity(Execution.Volume);
    Order->SetPrice(Execution.Price);
    Order->SetOrderType(otMarket);
    Order->SetCompleted(true);
    Order->SetFilled(Execution.Volume);
    Order->SetFillPrice(Execution.Price);
    Order->SetLatestFillQty(Execution.Volume);
    Order->SetLatestFillPrice(Execution.Price);
    Order->SetChanged(true);
    Order->SetExternalOrder(true);
    Index = FOrders->Add(OrderId, ClientId, Execution.PermId, std::move(Order));
  } else {
    TQorOrder& Order = *FOrders->GetItems(Index);
    if (Order.ExternalOrder() && IndexOfExecution(Order, Execution.ExecutionId) < 0) {
      // The order's quantity is the sum of its executions, its price their
      // volume-weighted average.
      const double Quantity = Order.Quantity();
      const double Total = Quantity + Execution.Volume;
      if (Total != 0)
        Order.SetPrice((Quantity * Order.Price() + Execution.Volume * Execution.Price) / Total);
      Order.SetFillPrice(Order.Price());
      Order.SetLatestFillPrice(Execution.Price);
      Order.SetQuantity(Total);
      Order.SetFilled(Total);
      Order.SetLatestFillQty(Execution.Volume);
    }
  }
  AppendExecution(Index, Execution);
  FCurrentExecution = std::move(Execution);
  FCurrentExecutionRequestId = RequestId;

  if (FRebuildFromTWS) {
    Notify(OnRebuildFromTWS);
  } else {
    Notify(OnExecution, FOrders->GetItems(Index));
  }
  return true;
}

bool TQorSocket::DecodeExecutionEnd(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t RequestId = In.ReadInt();
  Notify(OnExecutionDetailsReady, RequestId);
  return true;
}

// The report belongs to an execution by its id; it is handed to the host
// as it is and not matched to any order.
bool TQorSocket::DecodeCommissionReport(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  TQorCommissionFeesReport Report;
  Report.ExecID = In.ReadText();
  Report.CommissionAndFees = In.ReadFloat();
  Report.Currency = In.ReadText();
  Report.RealizedPNL = In.ReadFloat();
  Report.Yield = In.ReadFloat();
  Report.YieldRedemptionDate = In.ReadInt();
  Notify(OnCommissionFeesReport, &Report);
  return true;
}

// The peer binding an order to this client (permanent id, client id, order
// id): not used, but read field by field so the stream stays in step.
bool TQorSocket::DecodeSkippedOrderMessage(TQorFieldReader& In) {
  In.ReadInt64();
  In.ReadInt();
  In.ReadInt();
  return true;
}

}  // namespace qor
