// Order status, executions and the other order messages from the peer,
// replayed at chosen server versions against orders placed in the book.
// Callbacks, the component's and the orders' own, are recorded as lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "model/QorOrder.h"
#include "model/QorOrders.h"
#include "peer.h"

namespace qor {
namespace {

using test::Fields;
using test::Frame;
using test::TFields;
using TLines = std::vector<std::string>;

// UnsetDouble gets a word of its own because its digits would be unreadable in an expected line.
// Seventeen significant digits are enough for a double to survive the trip through text, so the
// tolerance tests can send 100.00000000001 and have the decoder see that very value. The price is
// that inexact decimals print long (0.1 becomes 0.10000000000000001), so lines compared as text
// use exact values such as 1.25 or 5950.25.
std::string Num(double Value) {
  if (Value == UnsetDouble) return "unset";
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}

// Gives the "5/0" form, order id before client id, by which the recorded lines name an order. Both
// parts are needed because several tests put the same order id in the book for different clients.
std::string Ids(const TQorOrder& Order) {
  return std::to_string(Order.TempId()) + "/" + std::to_string(Order.ClientId());
}

// A message that proves the decoder stopped exactly at the end of the
// message before it.
const TFields Probe{"49", "1", "0"};

// An order status in the layout from server version 131 on.
struct TStatus {
  // The defaults describe order 5 of client 0, submitted with nothing filled. Tests name just the
  // fields that matter to them, and designated initializers must follow the declaration order, so
  // moving a field here breaks those calls.
  int32_t OrderId = 5;
  std::string Status = "Submitted";
  double Filled = 0;
  double Remaining = 100;
  double AvgFillPrice = 0;
  // Zero stands for no permanent id, and the order is then looked up by order id and client id
  // instead.
  int64_t PermId = 0;
  int32_t ParentId = 0;
  double LastFillPrice = 0;
  int32_t ClientId = 0;
  std::string WhyHeld = "";
  double MktCapPrice = 0;
};

// The order of the elements is the wire order, which differs from nothing but the struct's own
// order; there is no version field after the message id, so sessions below server version 131 need
// their fields written out by hand.
TFields StatusFields(const TStatus& S) {
  return {"3",
          std::to_string(S.OrderId),
          S.Status,
          Num(S.Filled),
          Num(S.Remaining),
          Num(S.AvgFillPrice),
          std::to_string(S.PermId),
          std::to_string(S.ParentId),
          Num(S.LastFillPrice),
          std::to_string(S.ClientId),
          S.WhyHeld,
          Num(S.MktCapPrice)};
}

// An execution in the layout of server version 176 (no version field, last
// liquidity, no price revision, no submitter).
struct TExec {
  // Order 7 of client 3 is not among the orders most tests place, so an execution with the
  // defaults builds a new external order. Tests that aim at a placed order override the order id,
  // client id and permanent id together.
  int32_t OrderId = 7;
  int32_t ClientId = 3;
  int64_t PermId = 4000;
  std::string ExecId = "e1";
  std::string Side = "BOT";
  double Volume = 100;
  double Price = 10;
};

// Volume and price are each sent twice, as the execution's own figures and as the cumulative
// quantity and average price. Two executions of 100 therefore both claim a cumulative quantity of
// 100, and an order total of 200 can come only from adding up the volumes.
TFields ExecFields(const TExec& E) {
  const std::string Volume = Num(E.Volume);
  const std::string Price = Num(E.Price);
  // clang-format off
  return {"11", "-1", std::to_string(E.OrderId),            // id, request id, order id
          "265598", "AAPL", "STK", "", "0", "", "",          // contract id to multiplier
          "SMART", "USD", "AAPL", "NMS",                     // exchange to trading class
          E.ExecId, "20250102 10:00:00", "DU1", "ISLAND",    // execution id to exchange
          E.Side, Volume, Price, std::to_string(E.PermId),   // side to permanent id
          std::to_string(E.ClientId), "0", Volume, Price,    // client id to average price
          "", "", "", "", "1"};                              // order ref to last liquidity
  // clang-format on
}

// Values are joined by single spaces without quoting, so an empty text shows as two spaces in a
// row, or as a trailing space when the submitter is empty. Those spaces in the expected strings
// are significant. The order id and client id are not part of the line, as they end up on the
// order.
std::string ExecutionLine(const TQorExecution& E) {
  return E.ExecutionId + " " + E.Time + " " + E.AcctNumber + " " + E.Exchange + " " +
         EnumName(E.Side) + " " + Num(E.Volume) + " " + Num(E.Price) + " " +
         std::to_string(E.PermId) + " " + std::to_string(E.Liquidation) + " " +
         Num(E.CumulativeQty) + " " + Num(E.AveragePrice) + " " + E.OrderRef + " " + E.EVRule +
         " " + Num(E.EVMultiplier) + " " + E.ModelCode + " " + std::to_string(E.LastLiquidity) +
         " " + (E.PendingPriceRevision ? "revision" : "final") + " " + E.Submitter;
}

// Follows the same joining rule: for a stock without expiry and multiplier the line reads "stStock
// 0 rtNone  SMART", with a double space at each empty field.
std::string ContractLine(const TQorOrder& O) {
  return std::to_string(O.ContractId()) + " " + O.Symbol() + " " + EnumName(O.SecurityType()) +
         " " + O.Expiry() + " " + Num(O.Strike()) + " " + EnumName(O.Right()) + " " +
         O.Multiplier() + " " + O.Exchange() + " " + O.Currency() + " " + O.LocalSymbol() + " " +
         O.TradingClass();
}

// A replay session at a server version whose callbacks are recorded.
class TOrderReplay {
 public:
  // Prefixed must match how the input is built: Frame for a prefixed session, Fields for an
  // unprefixed one. The callbacks capture this object's address, so a replay has to stay where it
  // was constructed.
  explicit TOrderReplay(int32_t ServerVersion, bool Prefixed = true) {
    Socket.Setv100plusAPICalls(Prefixed);
    // Only the id and the code are kept, so the tests do not depend on the wording of error
    // messages.
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& E) {
      Add("Error " + std::to_string(Id) + " " + std::to_string(E.CodeMsgPair.Code));
    };
    Socket.OnOrderStatus = [this](TQorSocket*, TQorOrder* Order, TQorOrderState State) {
      Add("OrderStatus " + Ids(*Order) + " " + EnumName(State));
    };
    // The number of executions is read when the callback runs, so it shows whether the new
    // execution was already stored, and a repeated one shows up as an unchanged count.
    Socket.OnExecution = [this](TQorSocket*, TQorOrder* Order) {
      Add("Execution " + Ids(*Order) + " " + std::to_string(Order->ExecutionsCount()));
    };
    Socket.OnRebuildFromTWS = [this](TQorSocket*) { Add("Rebuild"); };
    Socket.OnExecutionDetailsReady = [this](TQorSocket*, int32_t Id) {
      Add("ExecutionEnd " + std::to_string(Id));
    };
    Socket.OnCommissionFeesReport = [this](TQorSocket*, PTQorCommissionFeesReport R) {
      Add("Commission " + R->ExecID + " " + Num(R->CommissionAndFees) + " " + R->Currency + " " +
          Num(R->RealizedPNL) + " " + Num(R->Yield) + " " + std::to_string(R->YieldRedemptionDate));
    };
    // The time itself is left out of the line; the probe matters only as a sign that the decoder
    // was at the right place in the stream.
    Socket.OnCurrentTime = [this](TQorSocket*, TDateTime) { Add("Probe"); };
    // Started last, once the prefix mode and the callbacks are in place.
    Socket.StartReplay(ServerVersion);
  }

  // Places an order in the book whose own callbacks are recorded.
  TQorOrder& AddOrder(int32_t TempId, int32_t ClientId, int64_t PermId, TQorOrder Order = {}) {
    // Replaces whatever callbacks the passed order carries. Order is taken by value, so a test can
    // place the same template several times without changing it.
    Order.OnFill = [this](TQorOrder* O) { Add("Fill " + Ids(*O)); };
    Order.OnCompleted = [this](TQorOrder* O) { Add("Completed " + Ids(*O)); };
    // The book takes ownership of the order, and the returned reference is to the book's object,
    // not to the caller's copy. It must not be used after the order has been deleted from the
    // book.
    const int32_t Index = Socket.Orders().Add(TempId, ClientId, PermId,
                                              std::make_unique<TQorOrder>(std::move(Order)));
    return *Socket.Orders().GetItems(Index);
  }

  // Positions follow the order of adding: orders placed by a test come first, and an external
  // order built from an execution comes after them.
  TQorOrder& Order(int32_t Index) { return *Socket.Orders().GetItems(Index); }

  // Clearing first limits the result to what this input caused and also drops lines recorded
  // between two feeds, such as errors from a direct call on the socket. The result is a copy, so a
  // later Feed leaves it alone. It can be returned at once because ReplayInput runs the callbacks
  // before it comes back.
  TLines Feed(const std::string& Bytes) {
    Lines.clear();
    Socket.ReplayInput(Bytes.data(), Bytes.size());
    return Lines;
  }
  // Adds the length prefix, so it is for prefixed sessions. For unprefixed ones pass the string
  // overload the output of Fields.
  TLines Feed(const TFields& Message) { return Feed(Frame(Message)); }

  // Public, like Lines, because some tests call the socket directly or install callbacks that add
  // their own lines.
  TQorSocket Socket;
  TLines Lines;

 private:
  void Add(std::string Line) { Lines.push_back(std::move(Line)); }
};

// ---------------------------------------------------------------- order status

struct TFillState {
  // Used both to set up an order and to state what it must look like afterwards. The defaults are
  // an order for 100 that has not been filled.
  double Filled = 0;
  double Remaining = 100;
  double FillPrice = 0;
  double LatestFillQty = 0;
  double LatestFillPrice = 0;
  // The expected values show it set by a status that brings a new filled quantity and cleared by
  // one that repeats the old quantity or reports none. A repeated final report and a cancel leave
  // it as it was.
  bool Changed = false;
  bool Completed = false;
};

// Puts an order in the middle of its life without feeding the messages that would lead there, so
// each case depends on a single status.
void SetFillState(TQorOrder& Order, const TFillState& S) {
  Order.SetFilled(S.Filled);
  Order.SetRemaining(S.Remaining);
  Order.SetFillPrice(S.FillPrice);
  Order.SetLatestFillQty(S.LatestFillQty);
  Order.SetLatestFillPrice(S.LatestFillPrice);
  Order.SetChanged(S.Changed);
  Order.SetCompleted(S.Completed);
}

// One status is applied to an order in a known state, and both the callbacks and all seven fill
// values are compared. The size of a fill is the rise in filled quantity. Its price is the peer's
// last fill price when that is given, and otherwise is worked out from the old and new averages.
TEST(DecodeOrderStatus, FillArithmetic) {
  struct TCase {
    const char* Name;
    // Several cases start from the state an earlier one ends in, but through this field, not
    // through a shared order, so the cases can be reordered freely.
    TFillState Before;
    TStatus Status;
    TFillState After;
    // An empty list is a strict demand that no callback at all may run, not that the case leaves
    // the matter open.
    TLines Lines;
  };
  // The sequence matters as much as the content: a fill is reported before completion and both
  // before the status, so a host that reacts to the status already knows about the fill.
  const TLines FillAndStatus{"Fill 5/0", "OrderStatus 5/0 osSubmitted"};
  const TLines StatusOnly{"OrderStatus 5/0 osSubmitted"};
  // The state after 30 filled at an average of 10 from nothing: the latest fill is 30 - 0 = 30,
  // and its price is the average, as there is no earlier fill to separate out.
  const TFillState Thirty{30, 70, 10, 30, 10, true, false};
  // The latest fill is 50 - 30 = 20, and its price is (50 * 11 - 30 * 10) / 20 = 250 / 20 = 12.5.
  // A peer price of 11.5 in the same status replaces this derived figure.
  const TFillState Fifty{50, 50, 11, 20, 12.5, true, false};
  // The latest fill is 50 at (100 * 11.5 - 50 * 11) / 50 = 12. Changed is false here, unlike
  // straight after the final fill, so a repeated report that wrongly counts as a fill is seen by
  // the flag turning true.
  const TFillState Done{100, 0, 11.5, 50, 12, false, true};
  // For a filled quantity of 100 the relative tolerance is 100 * 1E-12 = 1E-10: a difference of
  // 1E-11 is a repeat, one of 1E-9 is a fill. For 0.5 the fixed floor of 1E-12 applies: 5E-13 is a
  // repeat, 2E-12 is a fill. The repeats carry a wrong remaining quantity and an average of 99 so
  // that any value copied from them would show.
  const TCase Cases[] = {
      {"first fill: its price is the average",
       {},
       {.Filled = 30, .Remaining = 70, .AvgFillPrice = 10},
       Thirty,
       FillAndStatus},
      {"later fill priced from the two averages",
       Thirty,
       {.Filled = 50, .Remaining = 50, .AvgFillPrice = 11},
       Fifty,
       FillAndStatus},
      {"later fill at the peer's last fill price",
       Thirty,
       {.Filled = 50, .Remaining = 50, .AvgFillPrice = 11, .LastFillPrice = 11.5},
       {50, 50, 11, 20, 11.5, true, false},
       FillAndStatus},
      {"the rest filled: the fill, then completion, then the status",
       Fifty,
       {.Filled = 100, .Remaining = 0, .AvgFillPrice = 11.5, .LastFillPrice = 12},
       {100, 0, 11.5, 50, 12, true, true},
       {"Fill 5/0", "Completed 5/0", "OrderStatus 5/0 osSubmitted"}},
      {"nothing remaining without a fill completes the order",
       {},
       {.Filled = 0, .Remaining = 0},
       {0, 0, 0, 0, 0, false, true},
       {"Completed 5/0", "OrderStatus 5/0 osSubmitted"}},
      {"the same filled quantity again is no fill",
       Thirty,
       {.Filled = 30, .Remaining = 70, .AvgFillPrice = 10},
       {30, 70, 10, 30, 10, false, false},
       StatusOnly},
      {"a repeated final report changes nothing and fires nothing",
       Done,
       {.Status = "Filled", .Filled = 100, .Remaining = 7, .AvgFillPrice = 99},
       Done,
       {}},
      {"repeated within the tolerance (1E-12 relative)",
       Done,
       {.Status = "Filled", .Filled = 100.00000000001, .Remaining = 7, .AvgFillPrice = 99},
       Done,
       {}},
      {"beyond the tolerance it is a fill",
       Done,
       {.Status = "Filled", .Filled = 100.000000001, .Remaining = 0, .AvgFillPrice = 11.5},
       {100.000000001, 0, 11.5, 100.000000001 - 100.0, 11.5, true, true},
       {"Fill 5/0", "Completed 5/0", "OrderStatus 5/0 osFilled"}},
      {"small quantities: within the 1E-12 floor",
       {0.5, 0, 10, 0.5, 10, false, true},
       {.Status = "Filled", .Filled = 0.5000000000005, .Remaining = 3, .AvgFillPrice = 99},
       {0.5, 0, 10, 0.5, 10, false, true},
       {}},
      {"small quantities: beyond the floor",
       {0.5, 0, 10, 0.5, 10, false, true},
       {.Status = "Filled", .Filled = 0.500000000002, .Remaining = 0, .AvgFillPrice = 10},
       {0.500000000002, 0, 10, 0.500000000002 - 0.5, 10, true, true},
       {"Fill 5/0", "Completed 5/0", "OrderStatus 5/0 osFilled"}},
      {"a filled quantity below the order's keeps the latest fill",
       Fifty,
       {.Filled = 40, .Remaining = 60, .AvgFillPrice = 11},
       {40, 60, 11, 20, 12.5, true, false},
       FillAndStatus},
      {"an unmoved average: the fill was at the average",
       {40, 60, 11, 20, 12, true, false},
       {.Filled = 60, .Remaining = 40, .AvgFillPrice = 11},
       {60, 40, 11, 20, 11, true, false},
       FillAndStatus},
      // 100 at 10.00 and 100 at 10.02, then 100 at 10.04: the new average
      // equals the previous fill's price, which must not be kept.
      {"an average equal to the previous fill's price",
       {200, 100, 10.01, 100, 10.02, true, false},
       {.Filled = 300, .Remaining = 0, .AvgFillPrice = 10.02},
       {300, 0, 10.02, 100, 10.04, true, true},
       {"Fill 5/0", "Completed 5/0", "OrderStatus 5/0 osSubmitted"}},
      {"a status without a filled quantity reports no fill after a fill",
       Thirty,
       {.Filled = 0, .Remaining = 100},
       {0, 100, 0, 30, 10, false, false},
       StatusOnly},
      {"a cancel completes the order and leaves its fills",
       Thirty,
       {.Status = "Cancelled", .Filled = 30, .Remaining = 0, .AvgFillPrice = 12},
       {30, 70, 10, 30, 10, true, true},
       {"Completed 5/0", "OrderStatus 5/0 osCancelled"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new session for each case, so neither the book nor the decoder carries anything over.
    TOrderReplay R(176);
    TQorOrder& Order = R.AddOrder(5, 0, 0);
    SetFillState(Order, Case.Before);
    EXPECT_EQ(R.Feed(StatusFields(Case.Status)), Case.Lines);
    EXPECT_DOUBLE_EQ(Order.Filled(), Case.After.Filled);
    EXPECT_DOUBLE_EQ(Order.Remaining(), Case.After.Remaining);
    EXPECT_DOUBLE_EQ(Order.FillPrice(), Case.After.FillPrice);
    // The expected tiny fills are written as subtractions, such as 100.000000001 - 100.0, because
    // the rounded difference is not the double nearest to 1E-9 and this comparison allows only
    // four units in the last place.
    EXPECT_DOUBLE_EQ(Order.LatestFillQty(), Case.After.LatestFillQty);
    // A derived price is a difference of products divided by a quantity, so it carries rounding
    // error and needs a margin. With a fill of about 1E-9 that division could be off by far more
    // than the margin: an error near 1E-13 in the products grows to about 1E-4. The case of an
    // unmoved average at that size passes only if the average itself is used.
    EXPECT_NEAR(Order.LatestFillPrice(), Case.After.LatestFillPrice, 1E-9);
    EXPECT_EQ(Order.Changed(), Case.After.Changed);
    EXPECT_EQ(Order.Completed(), Case.After.Completed);
  }
}

// The text is matched without regard to case but not trimmed, so a trailing space gives no state.
// For order id 0 and client id 0 the two Api texts are not reported, while a plain Submitted is.
TEST(DecodeOrderStatus, StatusTextsToStates) {
  struct TCase {
    std::string Status;
    int32_t OrderId;
    int32_t ClientId;
    std::string Reported;  // empty: no status reported
  };
  const TCase Cases[] = {
      {"Submitted", 7, 0, "7/0 osSubmitted"},
      {"submitted", 7, 0, "7/0 osSubmitted"},
      {"SUBMITTED", 7, 0, "7/0 osSubmitted"},
      {"PendingSubmit", 7, 0, "7/0 osPendSubmit"},
      {"pendingcancel", 7, 0, "7/0 osPendCancel"},
      {"PreSubmitted", 7, 0, "7/0 osPreSubmit"},
      {"Filled", 7, 0, "7/0 osFilled"},
      {"cancelled", 7, 0, "7/0 osCancelled"},
      {"ApiPending", 7, 0, "7/0 osSubmitted"},
      {"APICANCELLED", 7, 0, "7/0 osCancelled"},
      {"ApiCancelled", 0, 3, "0/3 osCancelled"},
      {"Submitted", 0, 0, "0/0 osSubmitted"},
      {"ApiCancelled", 0, 0, ""},
      {"ApiPending", 0, 0, ""},
      {"Inactive", 7, 0, ""},
      {"", 7, 0, ""},
      {"Submitted ", 7, 0, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Status + " for " + std::to_string(Case.OrderId) + "/" +
                 std::to_string(Case.ClientId));
    TOrderReplay R(176);
    // All three targets, including 0/0, are in the book, so silence in a case is due to the status
    // text and the ids and not to a missing order.
    R.AddOrder(7, 0, 0);
    R.AddOrder(0, 0, 0);
    R.AddOrder(0, 3, 0);
    // A new filled quantity is sent with every text, so a status without a state that still
    // applied its figures would produce a fill line and fail the empty comparison.
    const TLines Lines = R.Feed(StatusFields({.OrderId = Case.OrderId,
                                              .Status = Case.Status,
                                              .Filled = 10,
                                              .Remaining = 90,
                                              .AvgFillPrice = 5,
                                              .ClientId = Case.ClientId}));
    if (Case.Reported.empty()) {
      EXPECT_EQ(Lines, TLines{});
    } else {
      // Only the last line is compared, because the fill or completion lines before it differ from
      // state to state. The test for empty avoids calling back() on an empty vector and lets the
      // comparison fail instead.
      EXPECT_EQ(Lines.empty() ? "" : Lines.back(), "OrderStatus " + Case.Reported);
    }
  }
}

// A nonzero permanent id takes precedence over the order id, but it may first be stored on the
// order that matches both order id and client id. That is why 901 finds order 5/1, while 555 with
// client id -1 finds nothing unless the status is a cancel.
TEST(DecodeOrderStatus, FindsTheOrderByPermanentIdOrByOrderAndClientId) {
  struct TCase {
    const char* Name;
    TStatus Status;
    TLines Lines;
  };
  const TCase Cases[] = {
      {"order id and client id", {.OrderId = 5, .ClientId = 1}, {"OrderStatus 5/1 osSubmitted"}},
      {"the permanent id alone decides",
       {.OrderId = 99, .PermId = 900, .ClientId = 9},
       {"OrderStatus 5/0 osSubmitted"}},
      {"a new permanent id is first given to the order",
       {.OrderId = 5, .PermId = 901, .ClientId = 1},
       {"OrderStatus 5/1 osSubmitted"}},
      {"another client's order is not taken", {.OrderId = 5, .ClientId = 2}, {}},
      {"client -1: the latest order with that id",
       {.OrderId = 5, .ClientId = -1},
       {"OrderStatus 5/1 osSubmitted"}},
      {"an unknown permanent id: the order id is not tried",
       {.OrderId = 5, .PermId = 555, .ClientId = -1},
       {}},
      {"a cancel with an unknown permanent id falls back to the order id",
       {.OrderId = 5, .Status = "Cancelled", .PermId = 555, .ClientId = -1},
       {"Completed 5/1", "OrderStatus 5/1 osCancelled"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOrderReplay R(176);
    // Both orders share order id 5, so the reported client id tells which one was chosen. Only the
    // first has a permanent id at the start.
    R.AddOrder(5, 0, 900);
    TQorOrder& Second = R.AddOrder(5, 1, 0);
    EXPECT_EQ(R.Feed(StatusFields(Case.Status)), Case.Lines);
    // Checks that 901 was stored on the order and not merely ignored in favour of the order id.
    if (Case.Status.PermId == 901) {
      EXPECT_EQ(Second.PermId(), 901);
    }
  }
}

// The message holds everything that would normally cause a fill, a completion and a change of the
// held reason. Just the permanent id may be taken from it, since the text gives no state.
TEST(DecodeOrderStatus, StatusWithoutStateOnlyKeepsTheIds) {
  TOrderReplay R(176);
  TQorOrder& Order = R.AddOrder(5, 0, 0);
  SetFillState(Order, {});
  EXPECT_EQ(R.Feed(StatusFields({.Status = "Inactive",
                                 .Filled = 10,
                                 .Remaining = 0,
                                 .AvgFillPrice = 3,
                                 .PermId = 900,
                                 .ParentId = 4,
                                 .WhyHeld = "locate"})),
            TLines{});
  EXPECT_EQ(Order.PermId(), 900);
  EXPECT_EQ(Order.Filled(), 0);
  // The status says nothing remains, which completes an order when the text has a state.
  EXPECT_FALSE(Order.Completed());
  EXPECT_EQ(Order.ParentId(), 0);
  EXPECT_EQ(Order.WhyHeld(), "");
}

// Version 130 sends a version field after the message id and ends with the held reason; version
// 131 drops the first and adds a price at the end. Reading either layout as the other would shift
// the fields by one.
TEST(DecodeOrderStatus, LayoutsByServerVersion) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    TFields Fields;
    double MarketCapPrice;
  };
  const TCase Cases[] = {
      {"version field, no market cap price",
       130,
       {"3", "6", "5", "Submitted", "10", "90", "2.5", "900", "4", "2.5", "0", "locate"},
       UnsetDouble},
      {"no version field, market cap price",
       131,
       {"3", "5", "Submitted", "10", "90", "2.5", "900", "4", "2.5", "0", "locate", "101.25"},
       101.25},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Without length prefixes the probe is read where the status ended.
    TOrderReplay R(Case.ServerVersion, false);
    TQorOrder& Order = R.AddOrder(5, 0, 0);
    EXPECT_EQ(R.Feed(Fields(Case.Fields) + Fields(Probe)),
              (TLines{"Fill 5/0", "OrderStatus 5/0 osSubmitted", "Probe"}));
    EXPECT_EQ(Order.PermId(), 900);
    EXPECT_EQ(Order.ParentId(), 4);
    EXPECT_EQ(Order.WhyHeld(), "locate");
    // In the older layout the price is not sent, so the order must keep the unset value rather
    // than show 0.
    EXPECT_EQ(Order.MarketCapPrice(), Case.MarketCapPrice);
    EXPECT_EQ(Order.Filled(), 10);
    EXPECT_EQ(Order.Remaining(), 90);
  }
}

// The steps share one session and build on each other. The execution between two equal statuses
// must not alter the filled quantity, or the second status would no longer count as a repeat.
TEST(DecodeOrderStatus, CallbacksThroughAnOrdersLife) {
  TOrderReplay R(176);
  R.AddOrder(5, 0, 900);
  struct TStep {
    TFields Message;
    TLines Lines;
  };
  const TStep Steps[] = {
      {StatusFields({.PermId = 900}), {"OrderStatus 5/0 osSubmitted"}},
      {StatusFields({.Filled = 30, .Remaining = 70, .AvgFillPrice = 10, .PermId = 900}),
       {"Fill 5/0", "OrderStatus 5/0 osSubmitted"}},
      {ExecFields({.OrderId = 5, .ClientId = 0, .PermId = 900, .Volume = 30}), {"Execution 5/0 1"}},
      {StatusFields({.Filled = 30, .Remaining = 70, .AvgFillPrice = 10, .PermId = 900}),
       {"OrderStatus 5/0 osSubmitted"}},
      {StatusFields({.Status = "Filled",
                     .Filled = 100,
                     .Remaining = 0,
                     .AvgFillPrice = 10.7,
                     .PermId = 900,
                     .LastFillPrice = 11}),
       {"Fill 5/0", "Completed 5/0", "OrderStatus 5/0 osFilled"}},
      {StatusFields({.Status = "Filled", .Filled = 100, .Remaining = 0, .PermId = 900}), {}},
      {StatusFields({.Status = "Filled", .Filled = 100, .Remaining = 0, .PermId = 900}), {}},
  };
  for (const TStep& Step : Steps) EXPECT_EQ(R.Feed(Step.Message), Step.Lines);
  // The last fill is 100 - 30 = 70, and 11 agrees with the averages: (100 * 10.7 - 30 * 10) / 70 =
  // 11. Checked after the two repeated final reports, which send an average of 0 and must not
  // disturb these values.
  EXPECT_EQ(R.Order(0).LatestFillQty(), 70);
  EXPECT_EQ(R.Order(0).LatestFillPrice(), 11);
}

// After each order callback the decoder has to find out whether the order still exists before it
// touches it again. One status that both fills and completes the order covers the two points at
// which it can vanish.
TEST(DecodeOrderStatus, HostMayDeleteTheOrderInItsCallbacks) {
  struct TCase {
    const char* Name;
    bool InFill;
    TLines Lines;
  };
  const TCase Cases[] = {
      {"deleted on fill: no completion, no status", true, {"Fill 5/0"}},
      {"deleted on completion: no status", false, {"Fill 5/0", "Completed 5/0"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOrderReplay R(176);
    TQorOrder& Order = R.AddOrder(5, 0, 0);
    TLines& Lines = R.Lines;
    TQorSocket& Socket = R.Socket;
    // The ids are read before the deletion because the order may not be used afterwards, and
    // deleting is the last thing the callback does, since the callback belongs to that same order.
    auto Delete = [&Lines, &Socket](const char* What) {
      return [&Lines, &Socket, What](TQorOrder* O) {
        Lines.push_back(What + Ids(*O));
        Socket.Orders().Delete(0);
      };
    };
    // Only one of the two callbacks is replaced. The other still records, so a completion reported
    // after a deletion on fill would appear in the lines.
    if (Case.InFill)
      Order.OnFill = Delete("Fill ");
    else
      Order.OnCompleted = Delete("Completed ");
    EXPECT_EQ(R.Feed(StatusFields({.Status = "Filled", .Filled = 100, .Remaining = 0})),
              Case.Lines);
    // The local reference to the order is no longer valid here, so the check goes through the
    // book.
    EXPECT_EQ(R.Socket.Orders().Count(), 0);
  }
}

// ---------------------------------------------------------------- executions

TEST(DecodeOrderExecution, ExternalOrderBuiltFromItsExecutions) {
  TOrderReplay R(176);
  // The book is empty, so the first execution creates order 7/3, and the second has to find that
  // order again instead of creating another.
  EXPECT_EQ(R.Feed(ExecFields({.ExecId = "e1", .Volume = 100, .Price = 10})),
            TLines{"Execution 7/3 1"});
  EXPECT_EQ(R.Feed(ExecFields({.ExecId = "e2", .Volume = 100, .Price = 12})),
            TLines{"Execution 7/3 2"});
  ASSERT_EQ(R.Socket.Orders().Count(), 1);
  const TQorOrder& Order = R.Order(0);
  EXPECT_TRUE(Order.ExternalOrder());
  EXPECT_EQ(Order.TempId(), 7);
  EXPECT_EQ(Order.ClientId(), 3);
  EXPECT_EQ(Order.PermId(), 4000);
  EXPECT_EQ(ContractLine(Order), "265598 AAPL stStock  0 rtNone  SMART USD AAPL NMS");
  EXPECT_EQ(Order.Action(), qorBuy);
  EXPECT_EQ(Order.OrderType(), otMarket);
  // No status has arrived; an external order counts as completed and changed on the strength of
  // its executions alone.
  EXPECT_TRUE(Order.Completed());
  EXPECT_TRUE(Order.Changed());
  // The sum of the volumes, 100 + 100. The cumulative quantity in either message is only 100.
  EXPECT_EQ(Order.Quantity(), 200);
  // The average weighted by volume: (100 * 10 + 100 * 12) / 200 = 11. It serves as both the
  // order's price and its fill price.
  EXPECT_EQ(Order.Price(), 11);
  EXPECT_EQ(Order.Filled(), 200);
  EXPECT_EQ(Order.FillPrice(), 11);
  // The latest fill is the second execution alone, 100 at 12, not the running total.
  EXPECT_EQ(Order.LatestFillQty(), 100);
  EXPECT_EQ(Order.LatestFillPrice(), 12);
  ASSERT_EQ(Order.ExecutionsCount(), 2);
  EXPECT_EQ(Order.GetExecutions(0).ExecutionId, "e1");
  EXPECT_EQ(Order.GetExecutions(1).ExecutionId, "e2");
}

TEST(DecodeOrderExecution, AppendedToTheRightOrder) {
  struct TCase {
    const char* Name;
    TExec Exec;
    // Two orders are placed first, so position 2 can exist only if the execution created an order.
    int32_t Index;  // the order that receives it; 2 is a new external one
    TLines Lines;
  };
  const TCase Cases[] = {
      {"by permanent id", {.OrderId = 99, .ClientId = 9, .PermId = 900}, 0, {"Execution 5/0 1"}},
      {"by order id and client id when the permanent id is unknown",
       {.OrderId = 6, .ClientId = 1, .PermId = 901},
       1,
       {"Execution 6/1 1"}},
      {"another client's order id is another order",
       {.OrderId = 6, .ClientId = 2, .PermId = 901},
       2,
       {"Execution 6/2 1"}},
      // An order not yet acknowledged has permanent id 0 like every other.
      {"permanent id 0 identifies no order",
       {.OrderId = 8, .ClientId = 1, .PermId = 0},
       2,
       {"Execution 8/1 1"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOrderReplay R(176);
    // The values differ from what an execution would set, such as a limit order where an external
    // one becomes a market order, so an overwritten field is noticed.
    TQorOrder Placed;
    Placed.SetQuantity(100);
    Placed.SetPrice(10);
    Placed.SetOrderType(otLimit);
    R.AddOrder(5, 0, 900, Placed);
    R.AddOrder(6, 1, 0, Placed);
    EXPECT_EQ(R.Feed(ExecFields(Case.Exec)), Case.Lines);
    // Looks at every order in the book, so an execution added to the wrong order fails as well as
    // one that is lost.
    for (int32_t Index = 0; Index < R.Socket.Orders().Count(); ++Index)
      EXPECT_EQ(R.Order(Index).ExecutionsCount(), Index == Case.Index ? 1 : 0) << Index;
    if (Case.Index < 2) {
      // This client's own order: only its executions grow.
      const TQorOrder& Order = R.Order(Case.Index);
      EXPECT_FALSE(Order.ExternalOrder());
      EXPECT_EQ(Order.Quantity(), 100);
      EXPECT_EQ(Order.Price(), 10);
      EXPECT_EQ(Order.OrderType(), otLimit);
      // On a placed order the fill figures come from the order status. If the execution moved them
      // too, the status that follows would look like a repeat and its fill would go unreported.
      EXPECT_EQ(Order.Filled(), 0);
      EXPECT_FALSE(Order.Completed());
      EXPECT_FALSE(Order.Changed());
    }
  }
}

TEST(DecodeOrderExecution, OrderIdAndClientIdZeroIsDropped) {
  TOrderReplay R(176);
  // An order with the very same ids is in the book, so the test shows that the execution is
  // dropped because of its ids: it is neither added to that order nor turned into an external one.
  R.AddOrder(0, 0, 0);
  EXPECT_EQ(R.Feed(ExecFields({.OrderId = 0, .ClientId = 0, .PermId = 0})), TLines{});
  EXPECT_EQ(R.Socket.Orders().Count(), 1);
  EXPECT_EQ(R.Order(0).ExecutionsCount(), 0);
}

// Repeats are recognised by the execution id. The callback still runs the second time, but the
// count it reports stays at 1.
TEST(DecodeOrderExecution, AnExecutionSentAgainIsNotCountedTwice) {
  TOrderReplay R(176);
  R.AddOrder(5, 0, 900);
  const TFields External = ExecFields({.ExecId = "x1", .Volume = 100, .Price = 10});
  const TFields Own = ExecFields({.OrderId = 5, .ClientId = 0, .PermId = 900, .ExecId = "o1"});
  EXPECT_EQ(R.Feed(External), TLines{"Execution 7/3 1"});
  EXPECT_EQ(R.Feed(Own), TLines{"Execution 5/0 1"});
  // The host asks for the day's executions: the same ones come again.
  EXPECT_EQ(R.Feed(External), TLines{"Execution 7/3 1"});
  EXPECT_EQ(R.Feed(Own), TLines{"Execution 5/0 1"});
  // The placed order has position 0, so the external one is at 1. Counting its execution twice
  // would give a quantity of 200.
  const TQorOrder& Order = R.Order(1);
  EXPECT_EQ(Order.Quantity(), 100);
  EXPECT_EQ(Order.Filled(), 100);
  EXPECT_EQ(Order.Price(), 10);
}

// The placed order records its own callbacks, so a fill reported from an execution of 100 would
// add a line here.
TEST(DecodeOrderExecution, ExecutionsFireNoOrderCallbacks) {
  TOrderReplay R(176);
  R.AddOrder(5, 0, 900);
  EXPECT_EQ(R.Feed(ExecFields({.OrderId = 5, .ClientId = 0, .PermId = 900, .Volume = 100})),
            TLines{"Execution 5/0 1"});
  // An external order whose host attached a fill callback: a later status
  // without a filled quantity is no fill.
  EXPECT_EQ(R.Feed(ExecFields({})), TLines{"Execution 7/3 1"});
  // The decoder created this order itself, so it lacks the recording callbacks that AddOrder
  // installs.
  R.Order(1).OnFill = [&R](TQorOrder* O) { R.Lines.push_back("Fill " + Ids(*O)); };
  EXPECT_EQ(
      R.Feed(StatusFields(
          {.OrderId = 7, .Status = "PreSubmitted", .Filled = 0, .PermId = 4000, .ClientId = 3})),
      TLines{"OrderStatus 7/3 osPreSubmit"});
}

// While a rebuild is under way, executions are still stored on their orders, but the host is told
// through the rebuild callback instead of the execution callback.
TEST(DecodeOrderExecution, RebuildReportsExecutionsUntilTheNextStatus) {
  TOrderReplay R(176);
  R.AddOrder(5, 0, 900);
  // Empties the book at once. The errors it records are discarded by the clearing at the start of
  // the next Feed.
  R.Socket.RebuildFromTWS();  // no connection: its requests report 504
  EXPECT_EQ(R.Socket.Orders().Count(), 0);
  EXPECT_EQ(R.Feed(ExecFields({.ExecId = "e1"})), TLines{"Rebuild"});
  EXPECT_EQ(R.Feed(ExecFields({.ExecId = "e2"})), TLines{"Rebuild"});
  ASSERT_EQ(R.Socket.Orders().Count(), 1);
  EXPECT_EQ(R.Order(0).ExecutionsCount(), 2);
  // Any status ends the rebuild, even one for no known order.
  EXPECT_EQ(R.Feed(StatusFields({.OrderId = 77})), TLines{});
  EXPECT_EQ(R.Feed(ExecFields({.ExecId = "e3"})), TLines{"Execution 7/3 3"});
}

TEST(DecodeOrderExecution, LayoutsByServerVersion) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    TFields Fields;
    // The expected results in the text forms of ContractLine and ExecutionLine, where a field
    // missing from the layout appears as empty, 0 or final.
    std::string Contract;
    std::string Execution;
  };
  // The fields every layout shares, around the optional ones.
  const TFields Head{"7", "265598", "ES", "FUT", "20250321", "0", ""};
  // The multiplier is sent between Head and this part in some layouts and is absent in others,
  // which is why the shared fields are kept in two pieces.
  const TFields Venue{"CME", "USD", "ESH5"};
  // Joins the leading fields, Head, the optional multiplier, Venue and the rest. Start is taken by
  // value and grows into the result. Tail begins with the trading class where the layout has one,
  // and otherwise directly with the execution id, as in version 9.
  auto Make = [&](TFields Start, const TFields& Contract, const TFields& Tail) {
    for (const TFields* Part : {&Head, &Contract, &Venue})
      Start.insert(Start.end(), Part->begin(), Part->end());
    Start.insert(Start.end(), Tail.begin(), Tail.end());
    return Start;
  };
  // The order id 7 in Head and the client id 3 in each tail give the same 7/3 line throughout. The
  // side is matched exactly: BOT and SLD give buy and sell, whereas XXX and lower-case bot both
  // give qorIdle.
  const TCase Cases[] = {
      {"sv 198: submitter", 198,
       Make({"11", "-1"}, {"50"},
            {"ES", "e1", "t",      "DU1", "CME",  "SLD", "2",     "5950.25", "4000", "3",
             "1",  "2",  "5950.5", "ref", "rule", "1.5", "model", "2",       "1",    "sub"}),
       "265598 ES stFuture 20250321 0 rtNone 50 CME USD ESH5 ES",
       "e1 t DU1 CME qorSell 2 5950.25 4000 1 2 5950.5 ref rule 1.5 model 2 revision sub"},
      {"sv 178: pending price revision", 178,
       Make({"11", "-1"}, {"50"},
            {"ES", "e1", "t", "DU1", "CME", "SLD", "2", "5950.25", "4000", "3", "1", "2", "5950.5",
             "ref", "rule", "1.5", "model", "2", "1"}),
       "265598 ES stFuture 20250321 0 rtNone 50 CME USD ESH5 ES",
       "e1 t DU1 CME qorSell 2 5950.25 4000 1 2 5950.5 ref rule 1.5 model 2 revision "},
      {"sv 136: no version field, last liquidity", 136,
       Make({"11", "-1"}, {"50"},
            {"ES", "e1", "t", "DU1", "CME", "BOT", "2", "5950.25", "4000", "3", "0", "2", "5950.5",
             "ref", "rule", "1.5", "model", "2"}),
       "265598 ES stFuture 20250321 0 rtNone 50 CME USD ESH5 ES",
       "e1 t DU1 CME qorBuy 2 5950.25 4000 0 2 5950.5 ref rule 1.5 model 2 final "},
      {"sv 135, version 10", 135,
       Make({"11", "10", "-1"}, {"50"},
            {"ES", "e1", "t", "DU1", "CME", "BOT", "2", "5950.25", "4000", "3", "0", "2", "5950.5",
             "ref", "rule", "1.5", "model"}),
       "265598 ES stFuture 20250321 0 rtNone 50 CME USD ESH5 ES",
       "e1 t DU1 CME qorBuy 2 5950.25 4000 0 2 5950.5 ref rule 1.5 model 0 final "},
      {"sv 102, version 10: no model code", 102,
       Make({"11", "10", "-1"}, {"50"},
            {"ES", "e1", "t", "DU1", "CME", "BOT", "2", "5950.25", "4000", "3", "0", "2", "5950.5",
             "ref", "rule", "1.5"}),
       "265598 ES stFuture 20250321 0 rtNone 50 CME USD ESH5 ES",
       "e1 t DU1 CME qorBuy 2 5950.25 4000 0 2 5950.5 ref rule 1.5  0 final "},
      {"version 9: no trading class", 120,
       Make({"11", "9", "-1"}, {"50"},
            {"e1", "t", "DU1", "CME", "BOT", "2", "5950.25", "4000", "3", "0", "2", "5950.5", "ref",
             "rule", "1.5", "model"}),
       "265598 ES stFuture 20250321 0 rtNone 50 CME USD ESH5 ",
       "e1 t DU1 CME qorBuy 2 5950.25 4000 0 2 5950.5 ref rule 1.5 model 0 final "},
      {"version 8: no multiplier, no EV fields", 120,
       Make({"11", "8", "-1"}, {},
            {"e1", "t", "DU1", "CME", "XXX", "2", "5950.25", "4000", "3", "0", "2", "5950.5", "ref",
             "model"}),
       "265598 ES stFuture 20250321 0 rtNone  CME USD ESH5 ",
       "e1 t DU1 CME qorIdle 2 5950.25 4000 0 2 5950.5 ref  0 model 0 final "},
      {"version 7: no order reference", 120,
       Make({"11", "7", "-1"}, {},
            {"e1", "t", "DU1", "CME", "bot", "2", "5950.25", "4000", "3", "0", "2", "5950.5",
             "model"}),
       "265598 ES stFuture 20250321 0 rtNone  CME USD ESH5 ",
       "e1 t DU1 CME qorIdle 2 5950.25 4000 0 2 5950.5   0 model 0 final "},
      {"version 6: no request id", 120,
       Make({"11", "6"}, {},
            {"e1", "t", "DU1", "CME", "SLD", "2", "5950.25", "4000", "3", "0", "2", "5950.5",
             "model"}),
       "265598 ES stFuture 20250321 0 rtNone  CME USD ESH5 ",
       "e1 t DU1 CME qorSell 2 5950.25 4000 0 2 5950.5   0 model 0 final "},
      {"version 5: no cumulative quantity and average", 120,
       Make({"11", "5"}, {},
            {"e1", "t", "DU1", "CME", "SLD", "2", "5950.25", "4000", "3", "0", "model"}),
       "265598 ES stFuture 20250321 0 rtNone  CME USD ESH5 ",
       "e1 t DU1 CME qorSell 2 5950.25 4000 0 0 0   0 model 0 final "},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOrderReplay R(Case.ServerVersion, false);
    // One field read too many or too few would make the decoder start the probe at the wrong
    // place, and its line would be missing.
    EXPECT_EQ(R.Feed(Fields(Case.Fields) + Fields(Probe)), (TLines{"Execution 7/3 1", "Probe"}));
    ASSERT_EQ(R.Socket.Orders().Count(), 1);
    EXPECT_EQ(ContractLine(R.Order(0)), Case.Contract);
    EXPECT_EQ(ExecutionLine(R.Order(0).GetExecutions(0)), Case.Execution);
  }
}

TEST(DecodeOrderExecution, FieldsAnOlderExecutionLacksAreNotTakenFromTheLastOne) {
  // Version 10 fills in the multiplier 50 and the trading class ES; version 8 has neither. If the
  // decoder kept one record between messages without resetting it, both would reappear on the
  // second order.
  TOrderReplay R(120);
  EXPECT_EQ(R.Feed({"11",   "10",  "-1",   "7",  "1",  "ES", "FUT", "20250321", "0",   "",  "50",
                    "CME",  "USD", "ESH5", "ES", "e1", "t",  "DU1", "CME",      "BOT", "1", "10",
                    "4000", "3",   "0",    "1",  "10", "",   "",    "",         ""}),
            TLines{"Execution 7/3 1"});
  EXPECT_EQ(R.Feed({"11", "8",    "-1",   "8",   "2",  "SPY", "STK", "2025-03-21", "0",
                    "",   "ARCA", "USD",  "SPY", "e2", "t",   "DU1", "ARCA",       "BOT",
                    "1",  "10",   "4001", "3",   "0",  "1",   "10",  "",           ""}),
            TLines{"Execution 8/3 1"});
  // The double space before ARCA is the empty multiplier and the trailing space the empty trading
  // class. The expiry is empty too, although the message carries a text in that place.
  EXPECT_EQ(ContractLine(R.Order(1)), "2 SPY stStock  0 rtNone  ARCA USD SPY ");
}

// ---------------------------------------------------------------- other messages

TEST(DecodeOrderMessages, OtherMessagesReadExactlyTheirFields) {
  struct TCase {
    const char* Name;
    TFields Fields;
    TLines Lines;
  };
  // The largest double is read as an unset value, while an empty number is read as 0. The last two
  // messages leave no line of their own, so the probe is the sole evidence that they were consumed
  // in full.
  const TCase Cases[] = {
      {"execution end", {"55", "1", "42"}, {"ExecutionEnd 42"}},
      {"commission and fees report",
       {"59", "1", "e1", "1.25", "USD", "1.7976931348623157E308", "0.5", "20250101"},
       {"Commission e1 1.25 USD unset 0.5 20250101"}},
      {"commission with empty figures",
       {"59", "1", "e2", "", "EUR", "", "", ""},
       {"Commission e2 0 EUR 0 0 0"}},
      {"skipped order binding", {"100", "9000000000", "3", "7"}, {}},
      {"next valid id", {"9", "1", "100"}, {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOrderReplay R(176, false);
    TLines Expected = Case.Lines;
    Expected.push_back("Probe");
    EXPECT_EQ(R.Feed(Fields(Case.Fields) + Fields(Probe)), Expected);
  }
}

// A message must be decoded completely before any of it is applied. The length prefix tells where
// the bad message ends, so the one after it is still read normally.
TEST(DecodeOrderMessages, MalformedFieldsChangeNothing) {
  struct TCase {
    const char* Name;
    TFields Fields;
  };
  const TCase Cases[] = {
      {"status with a bad filled quantity",
       {"3", "5", "Filled", "x", "0", "10", "900", "0", "0", "0", "", "0"}},
      {"status missing its last field",
       {"3", "5", "Filled", "100", "0", "10", "900", "0", "0", "0", ""}},
      {"execution missing its last field",
       {"11",    "-1",   "7",    "1",   "AAPL", "STK", "",    "0",      "",    "",
        "SMART", "USD",  "AAPL", "NMS", "e1",   "t",   "DU1", "ISLAND", "BOT", "100",
        "10",    "4000", "3",    "0",   "100",  "10",  "",    "",       "",    ""}},
      {"skipped message with a bad permanent id", {"100", "9x", "3", "7"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOrderReplay R(176);
    TQorOrder& Order = R.AddOrder(5, 0, 0);
    // Each case reports exactly one error, under id -1, and the probe shows that the session
    // carries on.
    EXPECT_EQ(R.Feed(Frame(Case.Fields) + Frame(Probe)), (TLines{"Error -1 950", "Probe"}));
    // The cut-off execution names order 7, which is not in the book, so acting on it early would
    // raise the count to 2.
    EXPECT_EQ(R.Socket.Orders().Count(), 1);
    // In the status cases the permanent id 900 is itself well formed and the message matches this
    // order, so it would be stored here if fields were applied as they are read.
    EXPECT_EQ(Order.PermId(), 0);
    EXPECT_EQ(Order.Filled(), 0);
    EXPECT_EQ(Order.ExecutionsCount(), 0);
  }
}

// Without prefixes an incomplete message is noticed only when the input runs out. The decoder must
// then wait without having done anything, and start that message over when more arrives; acting
// before the end would repeat a fill or an execution.
TEST(DecodeOrderMessages, UnprefixedStreamSplitAnywhereActsOnce) {
  const std::string Stream =
      Fields(StatusFields({.Filled = 30, .Remaining = 70, .AvgFillPrice = 10, .PermId = 900})) +
      Fields(ExecFields({.OrderId = 5, .ClientId = 0, .PermId = 900, .Volume = 30})) +
      Fields(ExecFields({})) + Fields({"59", "1", "e1", "1.25", "USD", "0", "0", "0"}) +
      Fields(Probe);
  const TLines Expected{"Fill 5/0",        "OrderStatus 5/0 osSubmitted",  "Execution 5/0 1",
                        "Execution 7/3 1", "Commission e1 1.25 USD 0 0 0", "Probe"};
  // Runs through the size itself, so the cases where the first or the second piece is empty are
  // included.
  for (size_t Split = 0; Split <= Stream.size(); ++Split) {
    SCOPED_TRACE("split at " + std::to_string(Split));
    TOrderReplay R(176, false);
    // The order starts without a permanent id and receives 900 from the status, which the
    // execution after it then carries.
    R.AddOrder(5, 0, 0);
    TLines All = R.Feed(Stream.substr(0, Split));
    const TLines Rest = R.Feed(Stream.substr(Split));
    All.insert(All.end(), Rest.begin(), Rest.end());
    EXPECT_EQ(All, Expected);
    ASSERT_EQ(R.Socket.Orders().Count(), 2);
    EXPECT_EQ(R.Order(0).Filled(), 30);
    EXPECT_EQ(R.Order(0).ExecutionsCount(), 1);
    // Would be 200 if the split had made the external execution count twice.
    EXPECT_EQ(R.Order(1).Quantity(), 100);
  }
}

// ---------------------------------------------------------------- order ids

TEST(DecodeOrderIds, CounterFollowsNextValidIdAndOwnOrders) {
  struct TCase {
    const char* Name;
    std::vector<TFields> Messages;
    // The id the next placed order must receive, which is one above the counter: after a next
    // valid id of 100 the first order gets 101.
    int32_t NextOrderId;
  };
  const TFields NextValid100{"9", "1", "100"};
  // A status or execution of client 0 raises the counter if its id is higher and never lowers it;
  // those of client 3 have no effect. A next valid id sets the counter outright, so 90 after 150
  // leads to 91. A status without a state still counts, and so do ids for which no order was
  // placed.
  const TCase Cases[] = {
      {"next valid id", {NextValid100}, 101},
      {"own status with a higher id", {NextValid100, StatusFields({.OrderId = 150})}, 151},
      {"own status without a state",
       {NextValid100, StatusFields({.OrderId = 150, .Status = "Inactive"})},
       151},
      {"own status with a lower id", {NextValid100, StatusFields({.OrderId = 50})}, 101},
      {"another client's status",
       {NextValid100, StatusFields({.OrderId = 150, .ClientId = 3})},
       101},
      {"own execution with a higher id",
       {NextValid100, ExecFields({.OrderId = 160, .ClientId = 0})},
       161},
      {"another client's execution",
       {NextValid100, ExecFields({.OrderId = 160, .ClientId = 3})},
       101},
      {"next valid id sets the counter, also lower",
       {NextValid100, StatusFields({.OrderId = 150}), {"9", "1", "90"}},
       91},
  };
  TQorOrder Order;
  Order.SetSymbol("AAPL");
  Order.SetExchange("SMART");
  Order.SetCurrency("USD");
  Order.SetAction(qorBuy);
  Order.SetQuantity(100);
  Order.SetOrderType(otLimit);
  Order.SetPrice(10);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Placing an order needs a connection, which a replay does not have, so this test talks to a
    // connected peer.
    test::TConnected Session(176);
    Session.Socket.OnCurrentTime = [&Session](TQorSocket*, TDateTime) {
      Session.Recorder.Add("probe");
    };
    for (const TFields& Message : Case.Messages) Session.Peer.SendMessage(Message);
    Session.Peer.SendMessage(Probe);
    // The messages take effect in the order they were sent, so once the probe has been seen the
    // ones before it have been handled. Placing the order earlier could catch the counter before
    // it moved.
    ASSERT_TRUE(Session.Recorder.WaitFor("probe"));
    EXPECT_EQ(Session.Socket.PlaceOrder(&Order), Case.NextOrderId);
    // A second order shows that placing also advances the counter, by one.
    EXPECT_EQ(Session.Socket.PlaceOrder(&Order), Case.NextOrderId + 1);
  }
}

}  // namespace
}  // namespace qor
