// The simulator's order requests, driven over a socket pair: the test plays
// the client, writes each request field by field for the negotiated server
// version and reads every answer field by field as a client does, so a
// layout that is one field off fails here.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/session.h"
#include "sim/universe.h"
#include "sim_link.h"
#include "sim_order_requests.h"

namespace qorsim {
namespace {

using namespace simtest;

// Rounds to the nearest hundredth, halves away from zero: 123.456 becomes 12345.6, then 12346,
// then 123.46. Expected prices go through this because the tests send prices and expect fills in
// whole cents, while the quotes of the walk may carry more digits.
double Cents(double Price) { return std::round(Price * 100) / 100; }

// The contract id of a stock the simulator lists: combos need known legs.
std::string StockId(const std::string& Symbol) {
  // The list is built with seed 1. The security type is compared as well as the symbol, so an
  // instrument of another type under the same symbol is never taken for the stock.
  for (const TInstrument& I : Universe(1))
    if (I.Symbol == Symbol && I.SecType == "STK") return std::to_string(I.ConId);
  // A non-fatal failure is recorded because gtest's fatal checks return void and can't be used in
  // a function that returns a value. The "0" keeps the caller's request well formed, so the test
  // runs on and the message above names the cause.
  ADD_FAILURE() << Symbol << " is not listed";
  return "0";
}

// Every server version the simulator serves, so each version boundary of a
// layout is crossed.
std::vector<int32_t> AllVersions() {
  // One hundred versions, 199 down to 100. A test that loops over them opens a new link for each,
  // so no order or id carries over from one version to the next.
  std::vector<int32_t> Versions;
  for (int32_t Sv = 199; Sv >= 100; --Sv) Versions.push_back(Sv);
  return Versions;
}

// ---------------------------------------------------------------- requests

TFieldList CancelOrder(int32_t Sv, int32_t Id, const std::string& Time = "") {
  // The layout changes at five boundaries. At 150 the fields are 4, 1, id; at 176 the time
  // follows; at 188 two empty texts and an unset integer come after it; at 190 those three are
  // gone again; at 199 the leading version is dropped and an empty text and an unset integer
  // follow the time.
  TFieldList F = {"4"};
  if (Sv < 192) F.push_back("1");
  F.push_back(std::to_string(Id));
  if (Sv >= 169) F.push_back(Time);
  if (Sv >= 187 && Sv <= 189) F.insert(F.end(), {"", "", MaxIntText});
  if (Sv >= 192) F.insert(F.end(), {"", MaxIntText});
  return F;
}

// From 192 the version field goes and two trailing fields come in, so the request grows from two
// fields to three. Calling it with one version on each side of 192 covers both layouts.
TFieldList GlobalCancel(int32_t Sv) {
  return Sv < 192 ? TFieldList{"58", "1"} : TFieldList{"58", "", MaxIntText};
}

// The defaults are the filter that matches everything: client id "0" and empty text elsewhere. The
// list test fills this struct by position with brace lists, so reordering the members would
// silently change what its cases ask for.
struct TFilter {
  std::string ClientId = "0";
  std::string Account;
  std::string Symbol;
  std::string SecType;
  std::string Exchange;
  std::string Side;
};

// There is no version parameter: the same ten fields are sent at 176 and at 100. The start time is
// fixed, so no case tests filtering by time.
TFieldList Executions(int32_t RequestId, const TFilter& Filter) {
  return {"7",
          "3",
          std::to_string(RequestId),
          Filter.ClientId,
          Filter.Account,
          "20240131 00:00:00 UTC",
          Filter.Symbol,
          Filter.SecType,
          Filter.Exchange,
          Filter.Side};
}

// Exercise (1) or lapse (2); action 0 writes no action field, as the client
// does for other actions.
TFieldList ExerciseOptions(int32_t Sv, int32_t Id, const std::string& SecType, int Action,
                           double Quantity, double Strike) {
  // The fields are positional and the contract is fixed except for security type and strike. Those
  // two are varied to ask for a stock, which can't be exercised, or for a strike that is not on
  // the chain.
  TFieldList F = {"21", "2", std::to_string(Id)};
  if (Sv >= 68) F.push_back("0");
  F.insert(F.end(),
           {"IBM", SecType, "20270618", ClientFloat(Strike), "CALL", "100", "SMART", "USD", ""});
  if (Sv >= 68) F.push_back("");
  // Leaving this field out moves everything behind it up one place, so the quantity sits where the
  // action belongs. The exercise test expects code 321 for such a request.
  if (Action != 0) F.push_back(std::to_string(Action));
  F.insert(F.end(), {ClientFloat(Quantity), "DU1000001", "0"});
  // Three later boundaries each add one field at the end, so a request for 184 or above carries
  // all three and one for 179 none of them.
  if (Sv >= 180) F.push_back("20240131 10:00:00");
  if (Sv >= 183) F.push_back("");
  if (Sv >= 184) F.push_back("0");
  return F;
}

// ---------------------------------------------------------------- answers

struct TStatus {
  int64_t Id = 0;
  std::string Status;
  double Filled = 0;
  double Remaining = 0;
  double AveragePrice = 0;
  int64_t PermId = 0;
  int64_t ParentId = 0;
  double LastFillPrice = 0;
  int64_t ClientId = 0;
};

// The message version, 6, is present below 131; from 131 it is gone and a market cap price closes
// the message instead. Both layouts therefore have twelve fields, and a mix-up shows as wrong
// values rather than a wrong count. The checks don't stop the function, since it has to return a
// status.
TStatus ReadStatus(int32_t Sv, const TFieldList& M) {
  TRequest R(M);
  TStatus S;
  EXPECT_EQ(R.Int(), 3);
  if (Sv < 131) {
    EXPECT_EQ(R.Int(), 6);
  }
  S.Id = R.Int();
  S.Status = R.Text();
  S.Filled = R.Float();
  S.Remaining = R.Float();
  S.AveragePrice = R.Float();
  S.PermId = R.Int();
  S.ParentId = R.Int();
  S.LastFillPrice = R.Float();
  S.ClientId = R.Int();
  EXPECT_EQ(R.Text(), "");  // why held
  if (Sv >= 131) {
    EXPECT_EQ(R.Float(), 0);  // market cap price
  }
  EXPECT_TRUE(R.AtEnd());
  EXPECT_FALSE(R.Malformed());
  return S;
}

// Status and id of every order status among the messages.
std::vector<std::pair<int64_t, std::string>> Statuses(int32_t Sv, const TMessages& Messages) {
  // Other message types are skipped and the order of arrival is kept, so a test can compare the
  // whole sequence of state changes with one list. Each status passes through ReadStatus, so its
  // layout is checked on the way.
  std::vector<std::pair<int64_t, std::string>> Result;
  for (const auto& M : Messages)
    if (IdOf(M) == 3) {
      const TStatus S = ReadStatus(Sv, M);
      Result.emplace_back(S.Id, S.Status);
    }
  return Result;
}

// The fields of an open order that the tests look at; the reader walks
// every field as a client does.
struct TOpenOrder {
  int64_t Id = 0;
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string Exchange;
  std::string Currency;
  std::string Action;
  double Quantity = 0;
  std::string OrderType;
  // Both prices stay text because an unset price may arrive as an empty field, which must be told
  // apart from 0. std::stod throws on empty text, so the place test looks for an empty auxiliary
  // price before converting it.
  std::string LimitPrice;
  std::string AuxPrice;
  std::string Tif;
  std::string OcaGroup;
  std::string Account;
  int64_t ClientId = 0;
  int64_t PermId = 0;
  int64_t ParentId = 0;
  std::string DnOrderType;
  std::string LegsDescription;
  int64_t LegCount = 0;
  std::vector<double> LegPrices;
  TPairs ComboRouting;
  double ScalePriceIncrement = 0;
  std::string HedgeType;
  std::string HedgeParam;
  int64_t DnContractConId = 0;
  std::string AlgoStrategy;
  TPairs AlgoParams;
  bool WhatIf = false;
  std::string Status;
  std::vector<std::string> Margins;  // before (from 142), change (from 142), after
  std::string Commission;
  std::string CommissionCurrency;
  std::string ReferenceExchangeId;
  int64_t UsePriceMgmtAlgo = 0;
  int64_t MinTradeQty = 0;
  int64_t MinCompeteSize = 0;
  double CompeteAgainstBestOffset = 0;
  double MidOffsetAtWhole = 0;
  double MidOffsetAtHalf = 0;
};

// A hedge parameter field follows the type for these four values alone. If the reader took it for
// another type, or skipped it for one of these, every later field would be read one place off.
bool KnownHedge(const std::string& Type) {
  return Type == "D" || Type == "B" || Type == "FX" || Type == "P";
}

// From the contract id to the trading class, shared by open and completed
// orders (whose message version allows every field).
void ReadContractAndTerms(TRequest& R, int64_t V, TOpenOrder& O) {
  // V is the layout version the caller worked out, not necessarily the server version. The reads
  // advance the shared request R, so the caller carries on with the field right after the order
  // reference, and the order type stored here later decides whether a benchmark block is read.
  O.ConId = R.Int();
  O.Symbol = R.Text();
  O.SecType = R.Text();
  R.Text();   // expiry
  R.Float();  // strike
  R.Text();   // right
  if (V >= 32) R.Text();
  O.Exchange = R.Text();
  O.Currency = R.Text();
  R.Text();  // local symbol
  if (V >= 32) R.Text();
  O.Action = R.Text();
  O.Quantity = R.Float();
  O.OrderType = R.Text();
  O.LimitPrice = R.Text();
  O.AuxPrice = R.Text();
  O.Tif = R.Text();
  O.OcaGroup = R.Text();
  O.Account = R.Text();
  // The open/close field has one expected value, which makes it a marker: if a field before it was
  // added or lost, this check is likely to fail close to the fault instead of at the end of the
  // message.
  EXPECT_EQ(R.Text(), "O");  // open/close
  R.Int();                   // origin
  R.Text();                  // order reference
}

// Combo legs to the solicited flag, less what completed orders leave out.
void ReadLegsToSolicited(TRequest& R, int64_t V, TOpenOrder& O, bool Completed) {
  // Most blocks here are optional or have a count in front, so each count or flag must be read
  // even when its value is not kept. The callers' open and completed orders differ in this stretch
  // by one flag.
  O.LegsDescription = R.Text();
  if (V >= 29) {
    // Each leg takes eight fields, which are read and dropped; the count and the description are
    // enough for the tests. A count of 0 goes straight on to the price count.
    O.LegCount = R.Int();
    for (int64_t I = 0; I < O.LegCount; ++I) {
      R.Int();
      R.Int();
      R.Text();
      R.Text();
      R.Int();
      R.Int();
      R.Text();
      R.Int();
    }
    // Leg prices have a count of their own, separate from the leg count. The combo variant sends
    // 1.5 and an unset price and expects the list 1.5, 0 back.
    const int64_t Prices = R.Int();
    for (int64_t I = 0; I < Prices; ++I) O.LegPrices.push_back(R.Float());
  }
  if (V >= 26) {
    const int64_t Params = R.Int();
    for (int64_t I = 0; I < Params; ++I) {
      // The tag is read into a local first because the order in which function arguments are
      // evaluated is not fixed. With two reads inside one call, tag and value could change places.
      std::string Tag = R.Text();
      O.ComboRouting.emplace_back(std::move(Tag), R.Text());
    }
  }
  R.Int();  // scale initial level size
  R.Int();  // subsequent level size
  O.ScalePriceIncrement = R.Float();
  // Seven more fields follow when a price increment is really set. An increment of 0.25 passes
  // both tests; 0 fails the first, and the unset value, the largest double at about 1.797e308,
  // fails the second.
  if (V >= 28 && O.ScalePriceIncrement > 0 && O.ScalePriceIncrement < 1.7e308) {
    R.Float();
    R.Int();
    R.Float();
    R.Bool();
    R.Int();
    R.Int();
    R.Bool();
  }
  if (V >= 24) {
    O.HedgeType = R.Text();
    // An empty type means no hedge, and then no parameter field exists to be read.
    if (KnownHedge(O.HedgeType)) O.HedgeParam = R.Text();
  }
  // Completed orders carry no such flag. Their reader passes a version that opens every other gate
  // in this function, so this one needs the extra argument.
  if (V >= 25 && !Completed) R.Bool();  // opt out of smart routing
  R.Text();                             // clearing account
  R.Text();                             // clearing intent
  if (V >= 22) R.Bool();                // not held
  // The condition itself consumes the flag that says whether a delta-neutral contract follows.
  // Below version 20 the short circuit leaves the flag unread, as it is not in the message.
  if (V >= 20 && R.Bool()) {
    O.DnContractConId = R.Int();
    R.Float();
    R.Float();
  }
  if (V >= 21) {
    O.AlgoStrategy = R.Text();
    // Without an algo strategy the parameter count is absent too, not sent as 0, so reading it
    // unconditionally would take the next field for a count.
    if (!O.AlgoStrategy.empty()) {
      const int64_t Params = R.Int();
      for (int64_t I = 0; I < Params; ++I) {
        // Read on its own for the same reason as the routing tags: a fixed order of the two reads.
        std::string Tag = R.Text();
        O.AlgoParams.emplace_back(std::move(Tag), R.Text());
      }
    }
  }
  if (V >= 33) R.Bool();  // solicited
}

// Needs the order type, so ReadContractAndTerms must have run on the same order. A
// pegged-to-benchmark order has five extra fields before the condition count; other types go
// straight to the count. The tests send no conditions and nothing here reads their bodies, so a
// count other than 0 fails at once instead of surfacing as leftover fields.
void ReadPegBenchAndConditions(TRequest& R, int32_t Sv, TOpenOrder& O) {
  if (Sv < 102) return;
  if (O.OrderType == "PEG BENCH") {
    R.Int();
    R.Bool();
    R.Float();
    R.Float();
    O.ReferenceExchangeId = R.Text();
  }
  const int64_t Conditions = R.Int();
  EXPECT_EQ(Conditions, 0);
}

// Open and completed orders share these five fields but carry them at different places, so each
// reader calls this itself, from server version 170. A value that does not apply is expected to
// arrive as the largest 32-bit integer or the largest double, not as 0.
void ReadPegBestPegMid(TRequest& R, TOpenOrder& O) {
  O.MinTradeQty = R.Int();
  O.MinCompeteSize = R.Int();
  O.CompeteAgainstBestOffset = R.Float();
  O.MidOffsetAtWhole = R.Float();
  O.MidOffsetAtHalf = R.Float();
}

// Walks one open order from its message id to its last field, leaving unread values unnamed unless
// a test needs them. Field order is the whole contract: a read added or moved here shifts
// everything behind it, and so does the wrong read on one side of a version boundary.
TOpenOrder ReadOpenOrder(int32_t Sv, const TFieldList& M) {
  TRequest R(M);
  TOpenOrder O;
  EXPECT_EQ(R.Int(), 5);
  // Below 145 the message states its own version, and the gates on V use that. From 145 the field
  // is gone and the server version takes its place, so at 150 V is 150 and each "V >= 34" or lower
  // gate is open. Newer fields are gated on Sv directly.
  const int64_t V = Sv < 145 ? R.Int() : Sv;
  O.Id = R.Int();
  ReadContractAndTerms(R, V, O);
  O.ClientId = R.Int();
  O.PermId = R.Int();
  R.Bool();   // outside regular hours
  R.Bool();   // hidden
  R.Float();  // discretionary amount
  R.Text();   // good after time
  R.Text();   // discarded
  R.Text();   // FA group
  R.Text();   // FA method
  R.Text();   // FA percentage
  if (Sv < 177) R.Text();
  if (Sv >= 103) R.Text();  // model code
  R.Text();                 // good till date
  R.Text();                 // rule 80A
  R.Float();                // percent offset
  R.Text();                 // settling firm
  R.Int();                  // short sale slot
  R.Text();                 // designated location
  if (V >= 23 || Sv == 51) {
    EXPECT_EQ(R.Int(), -1);  // exempt code
  }
  R.Int();  // auction strategy
  for (int I = 0; I < 5; ++I) R.Float();
  R.Int();  // display size
  R.Bool();
  R.Bool();
  R.Bool();
  R.Int();                // minimum quantity
  EXPECT_EQ(R.Int(), 1);  // OCA type
  R.Text();
  R.Text();
  R.Text();
  O.ParentId = R.Int();
  R.Int();    // trigger method
  R.Float();  // volatility
  R.Text();   // volatility type
  O.DnOrderType = R.Text();
  R.Float();
  // Kept in a variable because it governs two separate blocks of four fields. An empty
  // delta-neutral order type means neither is in the message; "MKT", as in the delta-neutral
  // variant, means both are once the message version allows them.
  const bool DeltaNeutral = !O.DnOrderType.empty();
  if (V >= 27 && DeltaNeutral) {
    R.Int();
    R.Text();
    R.Text();
    R.Text();
  }
  if (V >= 31 && DeltaNeutral) {
    R.Text();
    R.Bool();
    R.Int();
    R.Text();
  }
  R.Bool();   // continuous update
  R.Int();    // reference price type
  R.Float();  // trail stop price
  if (V >= 30) R.Float();
  R.Float();  // basis points
  R.Int();    // basis points type
  ReadLegsToSolicited(R, V, O, false);
  O.WhatIf = R.Bool();
  O.Status = R.Text();
  // From 142 there are three groups of three: before, change and after, each with initial margin,
  // maintenance margin and equity. Older versions send just the last group. Index 3 is therefore
  // the change in initial margin from 142 on.
  const int MarginTexts = Sv >= 142 ? 9 : 3;
  for (int I = 0; I < MarginTexts; ++I) O.Margins.push_back(R.Text());
  O.Commission = R.Text();
  R.Float();  // minimum commission
  R.Float();  // maximum commission
  O.CommissionCurrency = R.Text();
  if (Sv >= 195) {
    R.Text();  // margin currency
    for (int I = 0; I < 9; ++I) R.Float();
    R.Float();  // suggested size
    R.Text();   // reject reason
    // Each allocation is seven fields: a text, five numbers and a flag. The count has to be
    // honoured even though the values are dropped, or the warning text and all that follows would
    // be misread.
    const int64_t Allocations = R.Int();
    for (int64_t I = 0; I < Allocations; ++I) {
      R.Text();
      for (int J = 0; J < 5; ++J) R.Float();
      R.Bool();
    }
  }
  R.Text();  // warning
  if (V >= 34) {
    R.Bool();
    R.Bool();
  }
  ReadPegBenchAndConditions(R, static_cast<int32_t>(Sv), O);
  if (Sv >= 102) {
    R.Text();  // adjusted order type
    for (int I = 0; I < 6; ++I) R.Float();
    R.Int();
  }
  if (Sv >= 106) {
    R.Text();
    R.Text();
    R.Text();
  }
  if (Sv >= 111) R.Float();
  if (Sv >= 141) R.Bool();
  if (Sv >= 145) R.Bool();
  if (Sv >= 148) R.Bool();
  if (Sv >= 151) O.UsePriceMgmtAlgo = R.Int();
  // From here on each gate adds fields at the end of the message, in rising order of version. A
  // new server version's field belongs after the gates already there, unless the simulator writes
  // it elsewhere.
  if (Sv >= 158) {
    EXPECT_EQ(R.Int(), 2147483647);  // duration
  }
  if (Sv >= 160) R.Int();
  if (Sv >= 162) R.Bool();
  if (Sv >= 170) ReadPegBestPegMid(R, O);
  if (Sv >= 183) R.Text();
  if (Sv >= 184) R.Bool();
  if (Sv >= 185) R.Text();
  if (Sv >= 189) R.Bool();
  if (Sv >= 193) {
    R.Text();
    EXPECT_EQ(R.Int(), 2147483647);  // manual order indicator
  }
  if (Sv >= 198) R.Text();
  if (Sv >= 199) R.Bool();
  // This is what makes the sweep over all versions useful: a field too many leaves a remainder,
  // which is printed, and the second check covers reads that went wrong. Neither stops the test,
  // so the caller's own comparisons are still reported.
  EXPECT_TRUE(R.AtEnd()) << R.Remaining() << " fields left";
  EXPECT_FALSE(R.Malformed());
  return O;
}

// Embeds an open order so that the shared readers can fill it. A completed order does not carry
// everything an open one does: the order id, client id, parent id and margins inside Order keep
// their defaults, and the state is in Status here, not in Order.Status.
struct TCompletedOrder {
  TOpenOrder Order;
  std::string Status;
  double FilledQuantity = 0;
  int64_t ParentPermId = 0;
  std::string CompletedTime;
  std::string CompletedStatus;
};

TCompletedOrder ReadCompletedOrder(int32_t Sv, const TFieldList& M) {
  TRequest R(M);
  TCompletedOrder C;
  TOpenOrder& O = C.Order;
  // A completed order states no message version. The largest 32-bit integer opens every gate on V
  // in the shared readers, while later additions are still gated on the server version.
  const int64_t V = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(R.Int(), 101);
  ReadContractAndTerms(R, V, O);
  O.PermId = R.Int();
  R.Bool();
  R.Bool();
  R.Float();
  R.Text();  // good after time
  R.Text();
  R.Text();
  R.Text();
  if (Sv < 177) R.Text();
  if (Sv >= 103) R.Text();
  R.Text();
  R.Text();
  R.Float();
  R.Text();
  R.Int();
  R.Text();
  EXPECT_EQ(R.Int(), -1);  // exempt code
  for (int I = 0; I < 5; ++I) R.Float();
  R.Int();                // display size
  R.Bool();               // sweep to fill
  R.Bool();               // all or none
  R.Int();                // minimum quantity
  EXPECT_EQ(R.Int(), 1);  // OCA type
  R.Int();                // trigger method
  R.Float();              // volatility
  R.Int();                // volatility type, an int here
  O.DnOrderType = R.Text();
  R.Float();
  // One block of four fields here, where an open order has two such blocks, and with other types
  // in it. The two can't share a reader.
  if (!O.DnOrderType.empty()) {
    R.Int();
    R.Bool();
    R.Int();
    R.Text();
  }
  R.Bool();
  R.Int();
  R.Float();
  R.Float();
  // The last argument leaves out the smart routing flag, which completed orders do not carry.
  ReadLegsToSolicited(R, V, O, true);
  C.Status = R.Text();
  R.Bool();
  R.Bool();
  ReadPegBenchAndConditions(R, Sv, O);
  R.Float();  // trail stop price
  R.Float();  // limit price offset
  if (Sv >= 111) R.Float();
  if (Sv >= 141) R.Bool();
  if (Sv >= 145) R.Bool();
  R.Text();  // auto cancel date
  C.FilledQuantity = R.Float();
  R.Int();  // reference futures contract id
  if (Sv >= 100) R.Bool();
  R.Text();  // shareholder
  R.Bool();  // imbalance only
  R.Bool();  // route marketable to BBO
  C.ParentPermId = R.Int();
  C.CompletedTime = R.Text();
  C.CompletedStatus = R.Text();
  // The boundaries at the end are fewer than for an open order: 170, 183, 184 and 198 add fields
  // here, while 185, 189, 193 and 199 change open orders alone. Extending one reader doesn't mean
  // extending the other.
  if (Sv >= 170) ReadPegBestPegMid(R, O);
  if (Sv >= 183) R.Text();
  if (Sv >= 184) R.Bool();
  if (Sv >= 198) R.Text();
  EXPECT_TRUE(R.AtEnd()) << R.Remaining() << " fields left";
  EXPECT_FALSE(R.Malformed());
  return C;
}

struct TExecution {
  int64_t RequestId = 0;
  int64_t OrderId = 0;
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string Exchange;
  std::string Currency;
  std::string ExecId;
  std::string Time;
  std::string Account;
  std::string Venue;
  std::string Side;
  double Shares = 0;
  double Price = 0;
  int64_t PermId = 0;
  int64_t ClientId = 0;
  double CumulativeQty = 0;
  double AveragePrice = 0;
  int64_t LastLiquidity = 0;
};

// Reads a fill, whether it was reported as it happened or listed on request; the layout is the
// same for both. Like the other readers it uses non-fatal checks and returns what it has read.
TExecution ReadExecution(int32_t Sv, const TFieldList& M) {
  TRequest R(M);
  TExecution E;
  EXPECT_EQ(R.Int(), 11);
  // The message's own version is sent below 136 and dropped from there on, when the server version
  // stands in for it. At 100 the gates on V depend on the version in the message; at 176 all of
  // them are open.
  const int64_t V = Sv < 136 ? R.Int() : Sv;
  // A fill reported as it happens is expected to carry -1 here, and one listed in answer to an
  // executions request carries that request's id. The tests tell the two apart by this field.
  if (V >= 7) E.RequestId = R.Int();
  E.OrderId = R.Int();
  E.ConId = R.Int();
  E.Symbol = R.Text();
  E.SecType = R.Text();
  R.Text();   // expiry
  R.Float();  // strike
  R.Text();   // right
  if (V >= 9) R.Text();
  E.Exchange = R.Text();
  E.Currency = R.Text();
  R.Text();  // local symbol
  if (V >= 10) R.Text();
  E.ExecId = R.Text();
  E.Time = R.Text();
  E.Account = R.Text();
  E.Venue = R.Text();
  E.Side = R.Text();
  E.Shares = R.Float();
  E.Price = R.Float();
  E.PermId = R.Int();
  E.ClientId = R.Int();
  EXPECT_EQ(R.Int(), 0);  // liquidation
  if (V >= 6) {
    E.CumulativeQty = R.Float();
    E.AveragePrice = R.Float();
  }
  if (V >= 8) R.Text();
  if (V >= 9) {
    R.Text();
    R.Float();
  }
  if (Sv >= 103) R.Text();
  // Below 136 the field does not exist and the value stays 0, so tests that sweep the versions
  // compare it from 136 on.
  if (Sv >= 136) E.LastLiquidity = R.Int();
  if (Sv >= 178) R.Bool();
  if (Sv >= 198) R.Text();
  EXPECT_TRUE(R.AtEnd()) << R.Remaining() << " fields left";
  EXPECT_FALSE(R.Malformed());
  return E;
}

// ExecId is the one link back to the fill: the message names neither order nor contract. Realized
// holds the largest double when nothing was realised, which is not the same as a result of 0.
struct TCommission {
  std::string ExecId;
  double Commission = 0;
  std::string Currency;
  double Realized = 0;
};

// Takes no server version because the layout, with message version 1, is expected to be the same
// at every version tested.
TCommission ReadCommission(const TFieldList& M) {
  TRequest R(M);
  TCommission C;
  EXPECT_EQ(R.Int(), 59);
  EXPECT_EQ(R.Int(), 1);
  C.ExecId = R.Text();
  C.Commission = R.Float();
  C.Currency = R.Text();
  C.Realized = R.Float();
  EXPECT_EQ(R.Float(), MaxDouble);  // yield
  EXPECT_EQ(R.Int(), 0);            // redemption date
  EXPECT_TRUE(R.AtEnd());
  EXPECT_FALSE(R.Malformed());
  return C;
}

// The shape is eight hex digits, a dot, eight hex digits, a dot, then 01.01, for instance
// 0000e1a7.00000001.01.01. That makes 8 + 1 + 8 + 1 + 5 = 23 characters. The length is checked
// first, so the indexing and the substring below stay in range.
bool LooksLikeExecId(const std::string& Id) {
  if (Id.size() != 23) return false;
  for (size_t I = 0; I < Id.size(); ++I) {
    const bool Dot = I == 8 || I == 17 || I == 20;
    // One comparison covers both faults: a dot where a digit belongs and a digit where a dot
    // belongs.
    if (Dot != (Id[I] == '.')) return false;
    // The cast is needed because std::isxdigit is undefined for negative values, which a plain
    // char may hold.
    if (!Dot && !std::isxdigit(static_cast<unsigned char>(Id[I]))) return false;
  }
  return Id.substr(17) == ".01.01";
}

// "yyyymmdd hh:mm:ss UTC"
bool LooksLikeTime(const std::string& Text) {
  // Checks length and separators, not the digits: 8 for the date, a space, 8 for the time and 4
  // for the zone make 21. Testing the length first keeps the fixed positions inside the text,
  // since the conditions stop at the first false one.
  return Text.size() == 21 && Text[8] == ' ' && Text[11] == ':' && Text[14] == ':' &&
         Text.substr(17) == " UTC";
}

// The quotes of a symbol's walk: as it starts, then after each step.
std::vector<TQuote> WalkOf(uint64_t Seed, const std::string& Symbol, int Steps) {
  // Builds a market of its own and steps it exactly as often as asked, so the result has Steps + 1
  // entries and entry N is the quote after N steps. It matches the simulator as long as both use
  // the same seed and the same stepping.
  TMarket Market(Seed);
  std::vector<TQuote> Quotes{Market.Quote(Symbol)};
  for (int I = 0; I < Steps; ++I) {
    Market.Step();
    Quotes.push_back(Market.Quote(Symbol));
  }
  return Quotes;
}

// The quote before any step, for seed 1. Tests compare it with fills on a link opened with NoSteps
// and no seed given, so it depends on that link running on the same seed and standing still.
TQuote FirstQuote(const std::string& Symbol) { return WalkOf(1, Symbol, 0).front(); }

// The permanent id the tests expect for an order id: 3 gives 1000021 and 17 gives 1000119. The
// widening comes before the multiplication, so a large 32-bit id can't overflow.
int64_t PermIdOf(int32_t Id) { return 1000000 + int64_t{Id} * 7; }

// ---------------------------------------------------------------- placing

struct TVariant {
  const char* Name;
  TOrderFields Order;
};

// Each variant switches on another conditional part of the request and of the answer: legs, algo
// parameters, hedge, delta-neutral and scale blocks, or one of the pegged types. A new conditional
// field should get a variant here, as the version sweep takes its orders from this list.
std::vector<TVariant> Variants() {
  std::vector<TVariant> Result;
  // The plain variant sets an auxiliary price, time in force, account and group on purpose. Left
  // at their defaults, two neighbouring fields could be swapped without the comparison noticing.
  TOrderFields Plain = Limit("SELL", 123.45);
  Plain.AuxPrice = 1.5;
  Plain.Tif = "GTC";
  Plain.Account = "DU1000002";
  Plain.OcaGroup = "group one";
  Result.push_back({"limit", Plain});

  TOrderFields Combo = Limit("BUY", 1.25);
  Combo.SecType = "BAG";
  // The second leg sells two, so the description must show a signed ratio: the contract id
  // followed by |-2. The second leg price is left unset to see how an unset price reads back.
  Combo.Legs = {{StockId("IBM"), "1", "BUY", "SMART"}, {StockId("AAPL"), "2", "SELL", "SMART"}};
  Combo.LegPrices = {1.5, MaxDouble};
  Combo.ComboRouting = {{"NonGuaranteed", "1"}};
  Result.push_back({"combo", Combo});

  TOrderFields Algo = Limit("BUY", 10);
  Algo.AlgoStrategy = "Adaptive";
  // The second parameter has an empty value, which checks that an empty field still counts as one
  // half of a pair and isn't dropped.
  Algo.AlgoParams = {{"adaptivePriority", "Normal"}, {"x", ""}};
  Algo.HedgeType = "B";
  Algo.HedgeParam = "1.5";
  Result.push_back({"algo and hedge", Algo});

  TOrderFields Volatility = Limit("BUY", 10);
  Volatility.OrderType = "VOL";
  // The delta-neutral order type opens the conditional blocks of the answer, and the price
  // increment of 0.25 opens the seven scale fields, so this one order walks both.
  Volatility.DnOrderType = "MKT";
  Volatility.DnContractConId = 4242;
  Volatility.ScalePriceIncrement = 0.25;
  Result.push_back({"delta-neutral, scale", Volatility});

  TOrderFields UpToMid = Limit("BUY", 10);
  UpToMid.OrderType = "PEG BEST";
  UpToMid.Exchange = "ibkrats";
  UpToMid.MinTradeQty = 300;
  UpToMid.MinCompeteSize = 100;
  // An infinite offset means "up to the midpoint". The mid offsets then apply and must read back,
  // while the offset itself reads back as unset.
  UpToMid.CompeteAgainstBestOffset = std::numeric_limits<double>::infinity();
  UpToMid.MidOffsetAtWhole = 0.02;
  UpToMid.MidOffsetAtHalf = 0.01;
  Result.push_back({"peg best up to mid", UpToMid});

  // The copy keeps the mid offsets 0.02 and 0.01 although its own offset is finite. They must not
  // come back, so this catches a simulator that echoes them whatever the offset is.
  TOrderFields PegBest = UpToMid;
  PegBest.CompeteAgainstBestOffset = 0.03;
  Result.push_back({"peg best with offset", PegBest});

  // Leaves the exchange as Limit sets it and gives no minimum quantities, so the mid offsets are
  // the two values of the pegged block expected back.
  TOrderFields PegMid = Limit("SELL", 10);
  PegMid.OrderType = "PEG MID";
  PegMid.MidOffsetAtWhole = 0.04;
  PegMid.MidOffsetAtHalf = 0.05;
  Result.push_back({"peg mid", PegMid});

  TOrderFields Bench = Limit("BUY", 10);
  Bench.OrderType = "PEG BENCH";
  Bench.ReferenceExchangeId = "NYSE";
  Result.push_back({"pegged to benchmark", Bench});
  return Result;
}

// Every field the client writes is walked: a what-if order answers with the
// order as the simulator understood it, whatever its type.
TEST(SimOrdersPlace, MessageParsedAtEachServerVersion) {
  for (const int32_t Sv : AllVersions()) {
    // Taken by value because the what-if flag is set on it below. Eight variants at one hundred
    // versions make 800 links, each new, so order id 17 is unused every time.
    for (TVariant Variant : Variants()) {
      SCOPED_TRACE(std::to_string(Sv) + " " + Variant.Name);
      TSimLink Link;
      ASSERT_TRUE(Link.Open(Sv, NoSteps));
      TOrderFields& Sent = Variant.Order;
      // A what-if is answered by a single open order and no status, so one message is enough to
      // compare every field, even for order types that would otherwise rest or fill.
      Sent.WhatIf = true;
      const auto Got = Link.Ask(PlaceOrder(Sv, 17, Sent));
      ASSERT_EQ(Got.size(), 1u);
      // When the answer is something else, field 4 is printed if the message has that many fields,
      // to give a hint of what came back. The size test keeps the index in range.
      ASSERT_EQ(IdOf(Got[0]), 5) << (Got[0].size() > 4 ? Got[0][4] : "");
      const TOpenOrder O = ReadOpenOrder(Sv, Got[0]);
      EXPECT_EQ(O.Id, 17);
      EXPECT_GT(O.ConId, 0);
      EXPECT_EQ(O.Symbol, Sent.Symbol);
      EXPECT_EQ(O.SecType, Sent.SecType);
      EXPECT_EQ(O.Exchange, Sent.Exchange);
      EXPECT_EQ(O.Action, Sent.Action);
      EXPECT_EQ(O.Quantity, Sent.Quantity);
      EXPECT_EQ(O.OrderType, Sent.OrderType);
      EXPECT_EQ(std::stod(O.LimitPrice), Sent.Price);
      // An empty auxiliary price counts as 0, the value compared with an order that never set one.
      EXPECT_EQ(O.AuxPrice.empty() ? 0 : std::stod(O.AuxPrice), Sent.AuxPrice);
      EXPECT_EQ(O.Tif, Sent.Tif);
      EXPECT_EQ(O.OcaGroup, Sent.OcaGroup);
      // An order that names no account is booked to DU1000001, the account the exercise requests
      // also use.
      EXPECT_EQ(O.Account, Sent.Account.empty() ? "DU1000001" : Sent.Account);
      EXPECT_EQ(O.ClientId, OurClientId);
      EXPECT_EQ(O.PermId, PermIdOf(17));
      EXPECT_TRUE(O.WhatIf);
      EXPECT_EQ(O.DnOrderType, Sent.DnOrderType);
      EXPECT_EQ(O.LegCount, static_cast<int64_t>(Sent.Legs.size()));
      if (Sent.SecType == "BAG") {
        EXPECT_EQ(O.LegsDescription, StockId("IBM") + "|1," + StockId("AAPL") + "|-2");
        if (Sv >= 61) {
          EXPECT_EQ(O.LegPrices, (std::vector<double>{1.5, 0}));
        }
        EXPECT_EQ(O.ComboRouting, Sent.ComboRouting);
      }
      EXPECT_EQ(O.AlgoStrategy, Sent.AlgoStrategy);
      EXPECT_EQ(O.AlgoParams, Sent.AlgoParams);
      EXPECT_EQ(O.HedgeType, Sent.HedgeType);
      EXPECT_EQ(O.HedgeParam, Sent.HedgeParam);
      EXPECT_EQ(O.DnContractConId, Sent.DnContractConId);
      // An increment that was never set is the largest double on the way out and is expected as 0
      // on the way back; a real one, 0.25, returns unchanged.
      EXPECT_EQ(O.ScalePriceIncrement,
                Sent.ScalePriceIncrement >= 1.7e308 ? 0 : Sent.ScalePriceIncrement);
      if (Sv >= 102 && Sent.OrderType == "PEG BENCH") {
        EXPECT_EQ(O.ReferenceExchangeId, "NYSE");
      }
      if (Sv >= 151) {
        EXPECT_EQ(O.UsePriceMgmtAlgo, 2);  // reads back as not set
      }
      if (Sv >= 170) {
        // Which pegged values survive depends on exchange and type. The minimum trade quantity
        // follows the exchange, the compete size follows PEG BEST, and the offset and the mid
        // offsets exclude each other: infinite offset gives 0.02 and 0.01 with the offset unset,
        // 0.03 gives the reverse. Other types expect all of them unset.
        const bool Rats = Sent.Exchange == "ibkrats";
        EXPECT_EQ(O.MinTradeQty, Rats ? 300 : 2147483647);
        EXPECT_EQ(O.MinCompeteSize, Sent.OrderType == "PEG BEST" ? 100 : 2147483647);
        const bool Offset =
            Sent.OrderType == "PEG BEST" && !std::isinf(Sent.CompeteAgainstBestOffset);
        EXPECT_EQ(O.CompeteAgainstBestOffset, Offset ? 0.03 : MaxDouble);
        const bool Mid = Sent.OrderType == "PEG MID" || (Sent.OrderType == "PEG BEST" &&
                                                         std::isinf(Sent.CompeteAgainstBestOffset));
        EXPECT_EQ(O.MidOffsetAtWhole, Mid ? Sent.MidOffsetAtWhole : MaxDouble);
        EXPECT_EQ(O.MidOffsetAtHalf, Mid ? Sent.MidOffsetAtHalf : MaxDouble);
      }
    }
  }
}

TEST(SimOrdersPlace, FaultyRequestsAreRefused) {
  const TOrderFields Resting = Limit("BUY", 1);
  // A valid request for 176 that the cases below damage in one place each. The positions they
  // replace hold for this version's layout alone, so a change of version here means finding them
  // again.
  const TFieldList Good = PlaceOrder(176, 5, Resting);
  // Works on a copy, so Good stays intact for the next case. The at() call throws on a position
  // beyond the request instead of writing out of bounds.
  const auto Replace = [](TFieldList F, size_t At, std::string Value) {
    F.at(At) = std::move(Value);
    return F;
  };
  TFieldList Short = Good;
  Short.pop_back();
  TFieldList Long = Good;
  Long.push_back("0");
  TOrderFields Combo = Limit("BUY", 1);
  Combo.SecType = "BAG";
  Combo.Legs = {{StockId("IBM"), "1", "BUY", "SMART"}};
  TFieldList TooManyLegs = PlaceOrder(176, 5, Combo);
  // One leg is sent but nine are announced, so a parser that trusts the count would take later
  // order fields for legs and run out of them.
  TooManyLegs.at(35) = "9";  // the leg count, after the hidden flag
  TOrderFields NoPrice = Limit("BUY", MaxDouble);
  TOrderFields Hold = Limit("HOLD", 1);
  TOrderFields Nothing = Limit("BUY", 1);
  Nothing.Quantity = 0;
  TOrderFields Trail = Limit("BUY", 1);
  Trail.OrderType = "TRAIL";
  TOrderFields Orphan = Limit("BUY", 1);
  Orphan.ParentId = 99;
  TOrderFields Stopless = Stop("SELL", 0, "IBM");
  // The fraction matters for one case: a quantity of 10.5 written in the layout of 101 is sent to
  // a server at 100 and is expected to be refused as unreadable there.
  TOrderFields Sized = Market("BUY", 10.5);

  struct TCase {
    const char* Name;
    int32_t Sv;
    TFieldList Request;
    int64_t Code;
    int64_t ErrorId;
  };
  // The codes separate the stages of refusal. 320 means the fields could not be read, 201 that
  // they were read but the terms are not acceptable. So "lots" as a quantity gives 320, while
  // "Infinity" does parse and gives 201. The expected error id is the order's own, except where
  // the id was the unreadable field: there it is -1.
  const TCase Cases[] = {
      {"a field missing", 176, Short, 320, 5},
      {"a field too many", 176, Long, 320, 5},
      {"order id not a number", 176, Replace(Good, 1, "5x"), 320, -1},
      {"quantity not a number", 176, Replace(Good, 17, "lots"), 320, 5},
      {"transmit flag not a bool", 176, Replace(Good, 27, "yes"), 320, 5},
      {"request for 176 at 150", 150, Good, 320, 5},
      {"request for 150 at 176", 176, PlaceOrder(150, 5, Resting), 320, 5},
      {"fractional quantity at 100", 100, PlaceOrder(101, 5, Sized), 320, 5},
      {"leg count above the legs", 176, TooManyLegs, 320, 5},
      {"limit without price", 176, PlaceOrder(176, 5, NoPrice), 201, 5},
      {"stop without price", 176, PlaceOrder(176, 5, Stopless), 201, 5},
      {"unknown action", 176, PlaceOrder(176, 5, Hold), 201, 5},
      {"no quantity", 176, PlaceOrder(176, 5, Nothing), 201, 5},
      {"infinite quantity", 176, Replace(Good, 17, "Infinity"), 201, 5},
      {"order type not served", 176, PlaceOrder(176, 5, Trail), 387, 5},
      {"unknown parent", 176, PlaceOrder(176, 5, Orphan), 135, 5},
      {"order id 0", 176, PlaceOrder(176, 0, Resting), 321, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new link for each case, because most of them use order id 5 and the check at the end
    // expects an empty order list.
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Case.Sv, NoSteps));
    const auto Got = Link.Ask(Case.Request);
    ASSERT_EQ(Got.size(), 1u);
    ASSERT_EQ(IdOf(Got[0]), 4);
    const TError E = ReadError(Case.Sv, Got[0]);
    EXPECT_EQ(E.Code, Case.Code);
    EXPECT_EQ(E.Id, Case.ErrorId);
    EXPECT_FALSE(E.Text.empty());
    // Nothing was kept.
    EXPECT_EQ(Ids(Link.Ask({"5", "1"})), (std::vector<int64_t>{53}));
  }
}

// ---------------------------------------------------------------- fills

TEST(SimOrdersFill, MarketOrderFillsAtOnceAtEachServerVersion) {
  for (const int32_t Sv : AllVersions()) {
    SCOPED_TRACE(std::to_string(Sv));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    const TQuote Q = FirstQuote("IBM");
    const auto Got = Link.Ask(PlaceOrder(Sv, 3, Market("BUY", 100)));
    // The full sequence of an immediate fill: the open order, its status as submitted, its status
    // as filled, the execution and the commission. The tests below use the same five ids as the
    // sign of a fill, and 5, 3 as the sign of a resting order.
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3, 3, 11, 59}));

    const TOpenOrder O = ReadOpenOrder(Sv, Got[0]);
    EXPECT_EQ(O.Status, "Submitted");
    EXPECT_FALSE(O.WhatIf);
    // A real order's margins are all empty, nine texts from 142 and three before. Figures are
    // filled in for what-if orders.
    EXPECT_EQ(O.Margins, std::vector<std::string>(Sv >= 142 ? 9 : 3));
    EXPECT_EQ(O.Commission, "");

    const TStatus Submitted = ReadStatus(Sv, Got[1]);
    EXPECT_EQ(Submitted.Id, 3);
    EXPECT_EQ(Submitted.Status, "Submitted");
    EXPECT_EQ(Submitted.Filled, 0);
    EXPECT_EQ(Submitted.Remaining, 100);
    EXPECT_EQ(Submitted.PermId, PermIdOf(3));
    EXPECT_EQ(Submitted.ClientId, OurClientId);

    const TStatus Filled = ReadStatus(Sv, Got[2]);
    EXPECT_EQ(Filled.Status, "Filled");
    EXPECT_EQ(Filled.Filled, 100);
    EXPECT_EQ(Filled.Remaining, 0);
    EXPECT_DOUBLE_EQ(Filled.AveragePrice, Cents(Q.Ask));
    EXPECT_DOUBLE_EQ(Filled.LastFillPrice, Cents(Q.Ask));
    EXPECT_EQ(Filled.PermId, PermIdOf(3));
    EXPECT_EQ(Filled.ParentId, 0);
    EXPECT_EQ(Filled.ClientId, OurClientId);

    const TExecution E = ReadExecution(Sv, Got[3]);
    EXPECT_EQ(E.RequestId, -1);
    EXPECT_EQ(E.OrderId, 3);
    EXPECT_EQ(E.ConId, O.ConId);
    EXPECT_EQ(E.Symbol, "IBM");
    EXPECT_EQ(E.SecType, "STK");
    EXPECT_EQ(E.Exchange, "SMART");
    EXPECT_EQ(E.Currency, "USD");
    EXPECT_TRUE(LooksLikeExecId(E.ExecId)) << E.ExecId;
    EXPECT_TRUE(LooksLikeTime(E.Time)) << E.Time;
    EXPECT_EQ(E.Account, "DU1000001");
    EXPECT_FALSE(E.Venue.empty());
    // The contract's exchange says SMART because the order was routed that way; the venue must
    // name where the fill took place.
    EXPECT_NE(E.Venue, "SMART");
    EXPECT_EQ(E.Side, "BOT");
    EXPECT_EQ(E.Shares, 100);
    EXPECT_DOUBLE_EQ(E.Price, Cents(Q.Ask));
    EXPECT_EQ(E.PermId, PermIdOf(3));
    EXPECT_EQ(E.ClientId, OurClientId);
    EXPECT_EQ(E.CumulativeQty, 100);
    EXPECT_DOUBLE_EQ(E.AveragePrice, Cents(Q.Ask));
    if (Sv >= 136) {
      EXPECT_EQ(E.LastLiquidity, 2);  // took liquidity
    }

    const TCommission C = ReadCommission(Got[4]);
    EXPECT_EQ(C.ExecId, E.ExecId);
    // At half a cent a share, 100 shares would cost 0.50, so the minimum of 1.00 applies.
    EXPECT_DOUBLE_EQ(C.Commission, 1.00);  // the minimum per order
    EXPECT_EQ(C.Currency, "USD");
    EXPECT_EQ(C.Realized, MaxDouble);  // opening a position realises nothing
  }
}

TEST(SimOrdersFill, ClosingFillRealisesTheSpreadLessCommission) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const TQuote Q = FirstQuote("IBM");
  // The purchase opens the position that the next order closes, and five messages show that it
  // filled. It is sized at 300 so that the commission is above the minimum.
  ASSERT_EQ(Link.Ask(PlaceOrder(176, 1, Market("BUY", 300))).size(), 5u);
  const auto Sold = Link.Ask(PlaceOrder(176, 2, Market("SELL", 300)));
  ASSERT_EQ(Ids(Sold), (std::vector<int64_t>{5, 3, 3, 11, 59}));
  EXPECT_EQ(ReadExecution(176, Sold[3]).Side, "SLD");
  EXPECT_DOUBLE_EQ(ReadExecution(176, Sold[3]).Price, Cents(Q.Bid));
  const TCommission C = ReadCommission(Sold[4]);
  EXPECT_DOUBLE_EQ(C.Commission, 1.50);  // 300 shares at half a cent
  // Sold at the bid and bought at the ask, less the commission of the sale alone. With a bid of
  // 100.00 and an ask of 100.02 that is -0.02 * 300 - 1.50 = -7.50. The outer rounding removes
  // what the floating-point product adds.
  EXPECT_DOUBLE_EQ(C.Realized, Cents((Cents(Q.Bid) - Cents(Q.Ask)) * 300 - 1.50));
}

TEST(SimOrdersFill, ExecutionIdsComeFromTheSeed) {
  // Opens its own connection for each call, so each id returned is a connection's first. It yields
  // an empty text when the order did not fill, which then fails the format check instead of
  // reading a missing message.
  const auto FirstExecId = [](uint64_t Seed, int32_t ClientId) {
    TSimLink Link;
    EXPECT_TRUE(Link.Open(176, NoSteps, Seed, ClientId));
    const auto Got = Link.Ask(PlaceOrder(176, 1, Market("BUY", 1)));
    return Got.size() == 5 ? ReadExecution(176, Got[3]).ExecId : std::string();
  };
  const std::string Id = FirstExecId(1, 7);
  EXPECT_TRUE(LooksLikeExecId(Id)) << Id;
  EXPECT_EQ(FirstExecId(1, 7), Id);
  EXPECT_NE(FirstExecId(2, 7), Id);
  EXPECT_NE(FirstExecId(1, 8), Id);

  // A connection's fills count up.
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const auto First = Link.Ask(PlaceOrder(176, 1, Market("BUY", 1)));
  const auto Second = Link.Ask(PlaceOrder(176, 2, Market("BUY", 1)));
  ASSERT_EQ(First.size(), 5u);
  ASSERT_EQ(Second.size(), 5u);
  const std::string A = ReadExecution(176, First[3]).ExecId;
  const std::string B = ReadExecution(176, Second[3]).ExecId;
  // The first eight digits and the dot belong to the connection and stay the same. The second
  // group is a hexadecimal counter, hence base 16: 0000000f is followed by 00000010, which a
  // decimal reading would get wrong.
  EXPECT_EQ(A.substr(0, 9), B.substr(0, 9));
  EXPECT_EQ(std::stoul(B.substr(9, 8), nullptr, 16), std::stoul(A.substr(9, 8), nullptr, 16) + 1);
}

TEST(SimOrdersFill, LimitOrderRestsUntilTheQuoteReachesIt) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  // The link takes no steps, so the quote stays at this value and each order below is decided the
  // moment it is placed.
  const TQuote Q = FirstQuote("IBM");
  // Below the ask: it rests.
  const auto Got = Link.Ask(PlaceOrder(176, 4, Limit("BUY", Cents(Q.Ask - 0.05))));
  ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3}));
  EXPECT_EQ(ReadStatus(176, Got[1]).Status, "Submitted");
  // At the ask: it fills at once, at the ask, taking liquidity.
  const auto Taken = Link.Ask(PlaceOrder(176, 5, Limit("BUY", Cents(Q.Ask))));
  ASSERT_EQ(Ids(Taken), (std::vector<int64_t>{5, 3, 3, 11, 59}));
  EXPECT_DOUBLE_EQ(ReadStatus(176, Taken[2]).AveragePrice, Cents(Q.Ask));
  EXPECT_EQ(ReadExecution(176, Taken[3]).LastLiquidity, 2);  // removed liquidity
  // A sell above the bid rests too.
  EXPECT_EQ(Ids(Link.Ask(PlaceOrder(176, 6, Limit("SELL", Cents(Q.Bid + 0.02))))),
            (std::vector<int64_t>{5, 3}));
}

// A limit the market has already reached fills as a market order would: at
// the ask when buying, at the bid when selling, never at a worse limit. A
// what-if of the same order prices it the same way.
TEST(SimOrdersFill, MarketableLimitsFillAtTheMarket) {
  const TQuote Q = FirstQuote("IBM");
  const double Ask = Cents(Q.Ask);
  const double Bid = Cents(Q.Bid);
  const double Last = Cents(Q.Last);
  // The table below sells at a limit of 1 and at the bid less 5. A bid of 5 or less would turn
  // those into zero or negative prices and test something else.
  ASSERT_GT(Bid, 5);
  struct TCase {
    const char* Name;
    std::string Action;
    std::string Type;
    double Limit;
    double Stop;
    double Fill;  // 0: it rests
  };
  // A stop limit passes two tests. The stop is compared with the last price, so Last - 1 has
  // triggered for a buy and Last + 1 for a sell; then the limit is compared with the ask or bid. A
  // triggered buy with its limit at Ask - 1 therefore still rests.
  const TCase Cases[] = {
      {"buy far above the ask", "BUY", "LMT", Ask + 100, 0, Ask},
      {"buy a little above the ask", "BUY", "LMT", Ask + 0.05, 0, Ask},
      {"buy at the ask", "BUY", "LMT", Ask, 0, Ask},
      {"buy below the ask", "BUY", "LMT", Ask - 0.05, 0, 0},
      {"sell at 1", "SELL", "LMT", 1, 0, Bid},
      {"sell a little below the bid", "SELL", "LMT", Bid - 0.05, 0, Bid},
      {"sell at the bid", "SELL", "LMT", Bid, 0, Bid},
      {"sell above the bid", "SELL", "LMT", Bid + 0.05, 0, 0},
      {"buy stop limit triggered, limit above the ask", "BUY", "STP LMT", Ask + 5, Last - 1, Ask},
      {"buy stop limit triggered, limit below the ask", "BUY", "STP LMT", Ask - 1, Last - 1, 0},
      {"sell stop limit triggered, limit below the bid", "SELL", "STP LMT", Bid - 5, Last + 1, Bid},
      {"buy stop limit not triggered", "BUY", "STP LMT", Ask + 5, Last + 1, 0},
  };
  constexpr int32_t Sv = 176;
  // One link serves all the cases. Orders that rest stay open, but as the quote never moves they
  // can't fill in the middle of a later case.
  TSimLink Link;
  ASSERT_TRUE(Link.Open(Sv, NoSteps));
  int32_t Id = 10;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOrderFields Order = Limit(Case.Action, Cents(Case.Limit));
    Order.OrderType = Case.Type;
    if (Case.Stop > 0) Order.AuxPrice = Cents(Case.Stop);

    // What-if: the margin change of 100 at the price it would get, or at
    // its limit while it would rest.
    TOrderFields Check = Order;
    Check.WhatIf = true;
    // Id 999 is used again for every case, which works because a what-if is not kept. The real
    // orders count up from 11.
    const auto Figures = Link.Ask(PlaceOrder(Sv, 999, Check));
    ASSERT_EQ(Ids(Figures), (std::vector<int64_t>{5}));
    char Change[32];
    // A quarter of the order's value, written with two decimals as the simulator sends it: at
    // 123.45 it is 0.25 * 100 * 123.45 = 3086.25. Fills from earlier cases don't enter, since the
    // change concerns this order alone.
    std::snprintf(Change, sizeof Change, "%.2f",
                  0.25 * 100 * (Case.Fill > 0 ? Case.Fill : Cents(Case.Limit)));
    EXPECT_EQ(ReadOpenOrder(Sv, Figures[0]).Margins.at(3), Change);

    const auto Got = Link.Ask(PlaceOrder(Sv, ++Id, Order));
    if (Case.Fill == 0) {
      ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3}));
      EXPECT_EQ(ReadStatus(Sv, Got[1]).Status, "Submitted");
      continue;
    }
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3, 3, 11, 59}));
    const TStatus Filled = ReadStatus(Sv, Got[2]);
    EXPECT_EQ(Filled.Status, "Filled");
    EXPECT_DOUBLE_EQ(Filled.AveragePrice, Case.Fill);
    EXPECT_DOUBLE_EQ(Filled.LastFillPrice, Case.Fill);
    const TExecution E = ReadExecution(Sv, Got[3]);
    EXPECT_DOUBLE_EQ(E.Price, Case.Fill);
    EXPECT_EQ(E.LastLiquidity, 2);  // it took liquidity, as a market order does
  }
}

// A bracket's take-profit that the market has passed when its parent fills
// fills at the market too.
TEST(SimOrdersFill, MarketableBracketChildFillsAtTheMarket) {
  constexpr int32_t Sv = 176;
  TSimLink Link;
  ASSERT_TRUE(Link.Open(Sv, NoSteps));
  const TQuote Q = FirstQuote("IBM");
  TOrderFields Parent = Market("BUY", 100);
  Parent.Transmit = false;
  TOrderFields Profit = Limit("SELL", 1);
  // Order 40 is held and this child, left to transmit, sends the pair. Its limit of 1 is far below
  // the bid, so it can fill as soon as the parent has.
  Profit.ParentId = 40;
  Link.Ask(PlaceOrder(Sv, 40, Parent));
  const auto Got = Link.Ask(PlaceOrder(Sv, 41, Profit));
  std::vector<double> Prices;
  for (const TFieldList& M : Got)
    if (IdOf(M) == 11) Prices.push_back(ReadExecution(Sv, M).Price);
  // Two prices in this order: the parent bought at the ask, then the child sold at the bid, not at
  // its limit of 1.
  EXPECT_EQ(Prices, (std::vector<double>{Cents(Q.Ask), Cents(Q.Bid)}));
}

// The walk is replayed here from the same seed, so the test knows the price
// at which each order must fill.
TEST(SimOrdersFill, RestingOrdersFillWhenTheWalkCrossesThem) {
  constexpr int Steps = 200;
  struct TCase {
    const char* Name;
    std::string Action;
    std::string Type;
    const char* Symbol;
  };
  // Each on a walk of its own.
  const TCase Cases[] = {
      {"buy limit", "BUY", "LMT", "IBM"},
      {"sell limit", "SELL", "LMT", "AAPL"},
      {"buy stop", "BUY", "STP", "MSFT"},
      {"sell stop", "SELL", "STP", "SPY"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Symbol = Case.Symbol;
    const auto Walk = WalkOf(1, Symbol, Steps);
    const bool Buy = Case.Action == "BUY";
    // The level the walk reaches at its extreme within the steps, and the
    // price the order then gets.
    size_t At = 1;
    for (size_t I = 1; I < Walk.size(); ++I) {
      // Turns the four cases into one search for a maximum. A buy limit wants the lowest ask and a
      // sell stop the lowest last price, so those are negated; a sell limit wants the highest bid
      // and a buy stop the highest last price.
      const auto Level = [&](const TQuote& Q) {
        if (Case.Type == "LMT") return Buy ? -Cents(Q.Ask) : Cents(Q.Bid);
        return Buy ? Cents(Q.Last) : -Cents(Q.Last);
      };
      // The strict comparison keeps the first step that reaches the extreme. The stop cases rely
      // on it: their trigger equals that extreme, so the first step to reach it is also the step
      // at which they fill.
      if (Level(Walk[I]) > Level(Walk[At])) At = I;
    }
    TOrderFields Order;
    double Expected = 0;
    if (Case.Type == "LMT") {
      // A cent inside the extreme: the walk may step past the limit, and
      // the order then gets the better price of that step.
      const double Price = Buy ? Cents(Walk[At].Ask + 0.01) : Cents(Walk[At].Bid - 0.01);
      // The price must lie beyond the starting quote, or the order would fill on arrival and never
      // rest.
      ASSERT_TRUE(Buy ? Price < Cents(Walk[0].Ask) : Price > Cents(Walk[0].Bid));
      // Finds the first step at which the limit is met, which may come before the extreme. The
      // search ends inside the walk because the extreme itself lies a cent beyond the limit.
      size_t First = 1;
      while (Buy ? Cents(Walk[First].Ask) > Price : Cents(Walk[First].Bid) < Price) ++First;
      Order = Limit(Case.Action, Price, Symbol);
      Expected = Buy ? Cents(Walk[First].Ask) : Cents(Walk[First].Bid);
      EXPECT_TRUE(Buy ? Expected <= Price : Expected >= Price);
    } else {
      const double Trigger = Cents(Walk[At].Last);
      ASSERT_TRUE(Buy ? Trigger > Cents(Walk[0].Last) : Trigger < Cents(Walk[0].Last));
      Order = Stop(Case.Action, Trigger, Symbol);
      // A triggered stop fills as a market order, so it gets the ask or bid of that step, not its
      // trigger price.
      Expected = Buy ? Cents(Walk[At].Ask) : Cents(Walk[At].Bid);
    }

    TSimLink Link;
    ASSERT_TRUE(Link.Open(176, QuickSteps));
    Link.Send(PlaceOrder(176, 8, Order));
    TMessages Got;
    // The first two messages answer the request; the other three come when the walk reaches the
    // price. Reading exactly five waits for the fill, and a read that returns nothing means it did
    // not come.
    for (int I = 0; I < 5; ++I) {
      const auto M = Link.Read();
      ASSERT_TRUE(M.has_value()) << "the order did not fill";
      Got.push_back(*M);
    }
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3, 3, 11, 59}));
    EXPECT_EQ(ReadStatus(176, Got[1]).Status, "Submitted");
    const TStatus Filled = ReadStatus(176, Got[2]);
    EXPECT_EQ(Filled.Status, "Filled");
    EXPECT_DOUBLE_EQ(Filled.AveragePrice, Expected);
    const TExecution E = ReadExecution(176, Got[3]);
    EXPECT_DOUBLE_EQ(E.Price, Expected);
    EXPECT_EQ(E.Side, Buy ? "BOT" : "SLD");
    // A resting limit was there first and provides liquidity, 1. A triggered stop takes it, 2.
    EXPECT_EQ(E.LastLiquidity, Case.Type == "LMT" ? 1 : 2);
    EXPECT_EQ(ReadCommission(Got[4]).ExecId, E.ExecId);
  }
}

TEST(SimOrdersFill, ModifyReplacesTheTerms) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const TQuote Q = FirstQuote("IBM");
  ASSERT_EQ(Link.Ask(PlaceOrder(176, 4, Limit("BUY", Cents(Q.Ask - 1)))).size(), 2u);
  TOrderFields Changed = Limit("BUY", Cents(Q.Ask - 2));
  Changed.Quantity = 250;
  // The same order id as before makes this a modification, not a second order. It is answered like
  // a new one, with the open order and its status.
  const auto Got = Link.Ask(PlaceOrder(176, 4, Changed));
  ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3}));
  const TOpenOrder O = ReadOpenOrder(176, Got[0]);
  EXPECT_EQ(O.Quantity, 250);
  EXPECT_DOUBLE_EQ(std::stod(O.LimitPrice), Cents(Q.Ask - 2));
  EXPECT_EQ(ReadStatus(176, Got[1]).Remaining, 250);
  // The list shows the new terms.
  const auto Listed = Link.Ask({"5", "1"});
  ASSERT_EQ(Ids(Listed), (std::vector<int64_t>{5, 3, 53}));
  EXPECT_EQ(ReadOpenOrder(176, Listed[0]).Quantity, 250);
  // Raised to the ask, it fills at once.
  const auto Taken = Link.Ask(PlaceOrder(176, 4, Limit("BUY", Cents(Q.Ask))));
  ASSERT_EQ(Ids(Taken), (std::vector<int64_t>{5, 3, 3, 11, 59}));
  // The last modification carries the quantity that Limit sets, 100, and so replaces the 250 as
  // well as the price.
  EXPECT_EQ(ReadStatus(176, Taken[2]).Filled, 100);
  // A filled order's id cannot be used again.
  const auto Again = Link.Ask(PlaceOrder(176, 4, Limit("BUY", 1)));
  ASSERT_EQ(Again.size(), 1u);
  EXPECT_EQ(ReadError(176, Again[0]).Code, 103);
}

TEST(SimOrdersFill, NextValidIdMovesPastUsedIds) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  EXPECT_EQ(Link.Ask({"8", "1", "1"}), (TMessages{{"9", "1", "1"}}));
  Link.Ask(PlaceOrder(176, 40, Limit("BUY", 1)));
  // Placed after 40 but with a lower id. The answer of 41 shows that the next id follows the
  // highest one used, not the latest.
  Link.Ask(PlaceOrder(176, 12, Limit("BUY", 1)));
  EXPECT_EQ(Link.Ask({"8", "1", "1"}), (TMessages{{"9", "1", "41"}}));
}

// ---------------------------------------------------------------- what-if

TEST(SimOrdersWhatIf, AnswersWithMarginsAndCommissionOnly) {
  for (const int32_t Sv : AllVersions()) {
    SCOPED_TRACE(std::to_string(Sv));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    TOrderFields Check = Limit("SELL", 50);  // above the bid: priced at its limit
    Check.WhatIf = true;
    const auto Got = Link.Ask(PlaceOrder(Sv, 9, Check));
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5}));
    const TOpenOrder O = ReadOpenOrder(Sv, Got[0]);
    EXPECT_TRUE(O.WhatIf);
    EXPECT_EQ(O.Status, "PreSubmitted");
    // 100 at 50: a quarter of 5000 initial, a fifth maintenance, and the
    // minimum commission off the equity.
    const std::vector<std::string> After = {"1250.00", "1000.00", "999999.00"};
    if (Sv >= 142) {
      // Read as before, change, after: equity starts at 1000000.00, changes by the commission of
      // 1.00 and ends at 999999.00. The margins start at zero, so their change and their end value
      // are the same.
      EXPECT_EQ(O.Margins,
                (std::vector<std::string>{"0.00", "0.00", "1000000.00", "1250.00", "1000.00",
                                          "-1.00", "1250.00", "1000.00", "999999.00"}));
    } else {
      EXPECT_EQ(O.Margins, After);
    }
    EXPECT_EQ(std::stod(O.Commission), 1);
    EXPECT_EQ(O.CommissionCurrency, "USD");
    // Nothing was placed: no open order, and the id is still free.
    EXPECT_EQ(Ids(Link.Ask({"5", "1"})), (std::vector<int64_t>{53}));
    // Placing a real order under id 9 would be refused as a duplicate if the what-if had used it
    // up. The limit of 1 is far below the market, so the order just rests.
    EXPECT_EQ(Ids(Link.Ask(PlaceOrder(Sv, 9, Limit("BUY", 1)))), (std::vector<int64_t>{5, 3}));
  }
}

// ---------------------------------------------------------------- brackets

TEST(SimOrdersBracket, ChildrenWaitForTheTransmittingChild) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const TQuote Q = FirstQuote("IBM");
  TOrderFields Parent = Market("BUY", 100);
  Parent.Transmit = false;
  TOrderFields Profit = Limit("SELL", Cents(Q.Ask + 5));
  Profit.ParentId = 10;
  Profit.Transmit = false;
  // Left to transmit, so placing this last child releases the whole group, itself included.
  TOrderFields Loss = Stop("SELL", Cents(Q.Bid - 5), "IBM");
  Loss.ParentId = 10;

  // Held, even the market order.
  auto Got = Link.Ask(PlaceOrder(176, 10, Parent));
  ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3}));
  EXPECT_EQ(ReadOpenOrder(176, Got[0]).Status, "PendingSubmit");
  EXPECT_EQ(ReadStatus(176, Got[1]).Status, "PendingSubmit");
  Got = Link.Ask(PlaceOrder(176, 11, Profit));
  ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3}));
  EXPECT_EQ(ReadOpenOrder(176, Got[0]).ParentId, 10);
  EXPECT_EQ(ReadStatus(176, Got[1]).Status, "PendingSubmit");
  EXPECT_EQ(ReadStatus(176, Got[1]).ParentId, 10);

  // The last child sends the group: the parent fills, then both children work.
  Got = Link.Ask(PlaceOrder(176, 12, Loss));
  // The first four messages are the parent's: submitted, filled, execution, commission. Next comes
  // the status of child 11, which was waiting, and last the open order and status of 12, the order
  // just placed. The request's own order is therefore reported after those it released.
  ASSERT_EQ(Ids(Got), (std::vector<int64_t>{3, 3, 11, 59, 3, 5, 3}));
  EXPECT_EQ(Statuses(176, Got),
            (std::vector<std::pair<int64_t, std::string>>{
                {10, "Submitted"}, {10, "Filled"}, {11, "Submitted"}, {12, "Submitted"}}));
  EXPECT_EQ(ReadExecution(176, Got[2]).OrderId, 10);
  const TOpenOrder Child = ReadOpenOrder(176, Got[5]);
  EXPECT_EQ(Child.Id, 12);
  EXPECT_EQ(Child.Status, "Submitted");
  EXPECT_EQ(Child.ParentId, 10);

  // Both children are open; the parent is not.
  const auto Open = Link.Ask({"5", "1"});
  ASSERT_EQ(Ids(Open), (std::vector<int64_t>{5, 5, 3, 3, 53}));
  EXPECT_EQ(ReadOpenOrder(176, Open[0]).Id, 11);
  EXPECT_EQ(ReadOpenOrder(176, Open[1]).Id, 12);
}

TEST(SimOrdersBracket, ChildrenWorkOnceTheParentFillsAndOneFillEndsTheOther) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const TQuote Q = FirstQuote("IBM");
  // A limit a whole unit below the ask keeps the parent resting after the group is sent, which is
  // what leaves the children in PreSubmitted.
  TOrderFields Parent = Limit("BUY", Cents(Q.Ask - 1));
  Parent.Transmit = false;
  TOrderFields Profit = Limit("SELL", Cents(Q.Ask + 5));
  Profit.ParentId = 20;
  Profit.Transmit = false;
  TOrderFields Loss = Stop("SELL", Cents(Q.Bid - 5), "IBM");
  Loss.ParentId = 20;
  Link.Ask(PlaceOrder(176, 20, Parent));
  Link.Ask(PlaceOrder(176, 21, Profit));
  auto Got = Link.Ask(PlaceOrder(176, 22, Loss));
  ASSERT_EQ(Ids(Got), (std::vector<int64_t>{3, 3, 5, 3}));
  EXPECT_EQ(Statuses(176, Got),
            (std::vector<std::pair<int64_t, std::string>>{
                {20, "Submitted"}, {21, "PreSubmitted"}, {22, "PreSubmitted"}}));
  EXPECT_EQ(ReadOpenOrder(176, Got[2]).Status, "PreSubmitted");

  // The parent raised to the ask fills, and the children start working.
  Parent.Price = Cents(Q.Ask);
  // Set because the same object was first sent as held; the modification is now meant to go out.
  Parent.Transmit = true;
  Got = Link.Ask(PlaceOrder(176, 20, Parent));
  ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3, 3, 11, 59, 3, 3}));
  EXPECT_EQ(Statuses(176, Got),
            (std::vector<std::pair<int64_t, std::string>>{
                {20, "Submitted"}, {20, "Filled"}, {21, "Submitted"}, {22, "Submitted"}}));

  // The take-profit lowered to the bid fills, and the stop is cancelled.
  Profit.Price = Cents(Q.Bid);
  Got = Link.Ask(PlaceOrder(176, 21, Profit));
  // The sixth message is the status of the stop. No group name ties the two children together, so
  // the cancellation comes from their having the same parent.
  ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 3, 3, 11, 59, 3}));
  EXPECT_EQ(Statuses(176, Got), (std::vector<std::pair<int64_t, std::string>>{
                                    {21, "Submitted"}, {21, "Filled"}, {22, "Cancelled"}}));
  EXPECT_EQ(Ids(Link.Ask({"5", "1"})), (std::vector<int64_t>{53}));
}

TEST(SimOrdersBracket, CancellingTheParentCancelsItsChildren) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  TOrderFields Parent = Limit("BUY", 1);
  Parent.Transmit = false;
  TOrderFields Child = Limit("SELL", 10000);
  Child.ParentId = 30;
  Link.Ask(PlaceOrder(176, 30, Parent));
  Link.Ask(PlaceOrder(176, 31, Child));
  // Both orders were sent and neither can fill: the parent buys at 1 and the child waits for it.
  // The request names the parent alone, and the parent's status must come before the child's.
  const auto Got = Link.Ask(CancelOrder(176, 30));
  EXPECT_EQ(Statuses(176, Got),
            (std::vector<std::pair<int64_t, std::string>>{{30, "Cancelled"}, {31, "Cancelled"}}));
}

TEST(SimOrdersBracket, OcaGroupFillCancelsTheOthers) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  TOrderFields Far = Limit("BUY", 1);
  Far.OcaGroup = "either";
  TOrderFields Other = Limit("BUY", 2);
  // A second group name on an order that also rests. Without it the test would pass even if a fill
  // cancelled every open order.
  Other.OcaGroup = "neither";
  TOrderFields Near = Market("BUY", 100);
  Near.OcaGroup = "either";
  Link.Ask(PlaceOrder(176, 1, Far));
  Link.Ask(PlaceOrder(176, 2, Other));
  const auto Got = Link.Ask(PlaceOrder(176, 3, Near));
  // The filled order is reported first and the rest of its group after it. Order 2 is absent, as
  // its group had no fill.
  EXPECT_EQ(Statuses(176, Got), (std::vector<std::pair<int64_t, std::string>>{
                                    {3, "Submitted"}, {3, "Filled"}, {1, "Cancelled"}}));
}

// ---------------------------------------------------------------- cancel

TEST(SimOrdersCancel, CancelAtEachServerVersion) {
  for (const int32_t Sv : AllVersions()) {
    SCOPED_TRACE(std::to_string(Sv));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    ASSERT_EQ(Link.Ask(PlaceOrder(Sv, 6, Limit("BUY", 1))).size(), 2u);
    const auto Got = Link.Ask(CancelOrder(Sv, 6));
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{3}));
    const TStatus S = ReadStatus(Sv, Got[0]);
    EXPECT_EQ(S.Id, 6);
    EXPECT_EQ(S.Status, "Cancelled");
    EXPECT_EQ(S.Filled, 0);
    // Nothing was filled, yet the remaining quantity of a cancelled order is 0, not the quantity
    // ordered.
    EXPECT_EQ(S.Remaining, 0);
    EXPECT_EQ(S.PermId, PermIdOf(6));

    // A second cancel is a different fault from an unknown id: 10148 for an order that is known
    // but already ended, 10147 for one never placed. Both answers carry the id that was asked for.
    const auto Twice = Link.Ask(CancelOrder(Sv, 6));
    ASSERT_EQ(Twice.size(), 1u);
    const TError Done = ReadError(Sv, Twice[0]);
    EXPECT_EQ(Done.Code, 10148);
    EXPECT_EQ(Done.Id, 6);
    EXPECT_EQ(Done.Text,
              "OrderId 6 that needs to be cancelled cannot be cancelled, state: Cancelled.");

    const auto Unknown = Link.Ask(CancelOrder(Sv, 999));
    ASSERT_EQ(Unknown.size(), 1u);
    const TError E = ReadError(Sv, Unknown[0]);
    EXPECT_EQ(E.Code, 10147);
    EXPECT_EQ(E.Id, 999);
    EXPECT_EQ(E.Text, "OrderId 999 that needs to be cancelled is not found.");

    // A cancel laid out for another version is refused.
    const auto Wrong = Link.Ask(CancelOrder(Sv >= 192 ? 150 : 199, 6));
    ASSERT_EQ(Wrong.size(), 1u);
    EXPECT_EQ(ReadError(Sv, Wrong[0]).Code, 320);
  }
}

TEST(SimOrdersCancel, CancelAtTimeWaitsForALaterMoment) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  Link.Ask(PlaceOrder(176, 1, Limit("BUY", 1)));
  Link.Ask(PlaceOrder(176, 2, Limit("BUY", 1)));
  // No answer now, because the moment lies ahead. A time already past cancels at once, and a text
  // that is not a time gives 321. The list at the end shows that order 1 is still open after the
  // first and the last request.
  EXPECT_TRUE(Link.Ask(CancelOrder(176, 1, "20991231 23:59:59")).empty());
  EXPECT_EQ(Statuses(176, Link.Ask(CancelOrder(176, 2, "20000101 09:30:00"))),
            (std::vector<std::pair<int64_t, std::string>>{{2, "Cancelled"}}));
  const auto Bad = Link.Ask(CancelOrder(176, 1, "tomorrow"));
  ASSERT_EQ(Bad.size(), 1u);
  EXPECT_EQ(ReadError(176, Bad[0]).Code, 321);
  EXPECT_EQ(Ids(Link.Ask({"5", "1"})), (std::vector<int64_t>{5, 3, 53}));
}

TEST(SimOrdersCancel, GlobalCancelEndsEveryLiveOrder) {
  for (const int32_t Sv : {199, 150}) {
    SCOPED_TRACE(std::to_string(Sv));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    TOrderFields Held = Limit("SELL", 10000);
    // A held order counts as live although it was never transmitted, so it must be cancelled too.
    // Order 2 has filled by then and must not be reported.
    Held.Transmit = false;
    Link.Ask(PlaceOrder(Sv, 1, Limit("BUY", 1)));
    Link.Ask(PlaceOrder(Sv, 2, Market("BUY", 5)));
    Link.Ask(PlaceOrder(Sv, 3, Held));
    EXPECT_EQ(Statuses(Sv, Link.Ask(GlobalCancel(Sv))),
              (std::vector<std::pair<int64_t, std::string>>{{1, "Cancelled"}, {3, "Cancelled"}}));
    EXPECT_EQ(Ids(Link.Ask({"5", "1"})), (std::vector<int64_t>{53}));
  }
}

// ---------------------------------------------------------------- lists

TEST(SimOrdersLists, OpenOrdersThenStatusesThenEnd) {
  // Three requests with different message ids are expected to give the same list here, with one
  // client connected. The third has a flag after its version.
  for (const TFieldList& Request :
       {TFieldList{"5", "1"}, TFieldList{"16", "1"}, TFieldList{"15", "1", "1"}}) {
    SCOPED_TRACE(Request.front());
    TSimLink Link;
    ASSERT_TRUE(Link.Open(176, NoSteps));
    EXPECT_EQ(Link.Ask(Request), (TMessages{{"53", "1"}}));
    Link.Ask(PlaceOrder(176, 1, Limit("BUY", 1)));
    Link.Ask(PlaceOrder(176, 2, Market("BUY", 5)));
    Link.Ask(PlaceOrder(176, 3, Limit("SELL", 10000, "AAPL")));
    const auto Got = Link.Ask(Request);
    // All open orders come first, then all their statuses, then the end marker, rather than in
    // pairs. Order 2 filled at once and is in neither part. An empty list is the end marker alone.
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{5, 5, 3, 3, 53}));
    const TOpenOrder First = ReadOpenOrder(176, Got[0]);
    const TOpenOrder Second = ReadOpenOrder(176, Got[1]);
    EXPECT_EQ(First.Id, 1);
    EXPECT_EQ(Second.Id, 3);
    EXPECT_EQ(Second.Symbol, "AAPL");
    EXPECT_EQ(Second.Status, "Submitted");
    EXPECT_EQ(Statuses(176, Got),
              (std::vector<std::pair<int64_t, std::string>>{{1, "Submitted"}, {3, "Submitted"}}));
    EXPECT_EQ(Got[4], (TFieldList{"53", "1"}));
  }
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  EXPECT_EQ(IdOf(Link.Ask({"5"}).at(0)), 4);  // no version
}

TEST(SimOrdersLists, CompletedOrdersThenEnd) {
  // The request is served from 150, so the sweep stops there and 149 is tested for refusal at the
  // end.
  for (int32_t Sv = 199; Sv >= 150; --Sv) {
    SCOPED_TRACE(std::to_string(Sv));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    TOrderFields Parent = Market("BUY", 100);
    TOrderFields Child = Limit("SELL", 10000);
    // The parent fills on placing, so this child is working when it is cancelled. That gives one
    // filled and one cancelled order; order 3 stays open and must not be listed.
    Child.ParentId = 1;
    Link.Ask(PlaceOrder(Sv, 1, Parent));
    Link.Ask(PlaceOrder(Sv, 2, Child));
    Link.Ask(PlaceOrder(Sv, 3, Limit("BUY", 1)));
    Link.Ask(CancelOrder(Sv, 2));
    const auto Got = Link.Ask({"99", "0"});
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{101, 101, 102}));
    EXPECT_EQ(Got[2], (TFieldList{"102"}));

    const TCompletedOrder Filled = ReadCompletedOrder(Sv, Got[0]);
    EXPECT_EQ(Filled.Order.Symbol, "IBM");
    EXPECT_EQ(Filled.Order.Action, "BUY");
    EXPECT_EQ(Filled.Order.Quantity, 100);
    EXPECT_EQ(Filled.Order.OrderType, "MKT");
    EXPECT_EQ(Filled.Order.Account, "DU1000001");
    EXPECT_EQ(Filled.Order.PermId, PermIdOf(1));
    EXPECT_EQ(Filled.Status, "Filled");
    EXPECT_EQ(Filled.CompletedStatus, "Filled");
    EXPECT_EQ(Filled.FilledQuantity, 100);
    // No parent is sent as the largest 64-bit integer, not as 0. The cancelled child further down
    // carries its parent's permanent id, 1000007, instead of the order id 1.
    EXPECT_EQ(Filled.ParentPermId, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(LooksLikeTime(Filled.CompletedTime)) << Filled.CompletedTime;

    const TCompletedOrder Cancelled = ReadCompletedOrder(Sv, Got[1]);
    EXPECT_EQ(Cancelled.Order.Action, "SELL");
    EXPECT_EQ(Cancelled.Order.OrderType, "LMT");
    EXPECT_DOUBLE_EQ(std::stod(Cancelled.Order.LimitPrice), 10000);
    EXPECT_EQ(Cancelled.Status, "Cancelled");
    EXPECT_EQ(Cancelled.CompletedStatus, "Cancelled");
    EXPECT_EQ(Cancelled.FilledQuantity, 0);
    EXPECT_EQ(Cancelled.ParentPermId, PermIdOf(1));
  }
  TSimLink Old;
  ASSERT_TRUE(Old.Open(149, NoSteps));
  const auto Refused = Old.Ask({"99", "1"});
  ASSERT_EQ(Refused.size(), 1u);
  EXPECT_EQ(ReadError(149, Refused[0]).Code, 321);
}

TEST(SimOrdersLists, ExecutionsMatchingTheFilterThenEnd) {
  // One version from each side of 136, so the executions are read once without a message version
  // and once with it.
  for (const int32_t Sv : {176, 100}) {
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    Link.Ask(PlaceOrder(Sv, 1, Market("BUY", 100)));
    TOrderFields Sell = Market("SELL", 50, "AAPL");
    Sell.Exchange = "NASDAQ";  // a venue of AAPL where smart-routed fills never print
    Sell.Account = "DU1000002";
    Link.Ask(PlaceOrder(Sv, 2, Sell));
    Link.Ask(PlaceOrder(Sv, 3, Limit("BUY", 1)));  // resting, no fill

    struct TCase {
      const char* Name;
      TFilter Filter;
      std::vector<int64_t> Orders;
    };
    const std::string Own = std::to_string(OurClientId);
    // The filters ignore case, as "aapl" and "nasdaq" must still match. Client id "0" and security
    // type "ALL" restrict nothing. The side is asked for as BUY or SELL although the fills
    // themselves say BOT and SLD.
    const TCase Cases[] = {
        {"everything", {}, {1, 2}},
        {"own client id", {Own, "", "", "", "", ""}, {1, 2}},
        {"other client id", {"8", "", "", "", "", ""}, {}},
        {"account", {"0", "DU1000002", "", "", "", ""}, {2}},
        {"symbol", {"0", "", "aapl", "", "", ""}, {2}},
        {"all security types", {"0", "", "", "ALL", "", ""}, {1, 2}},
        {"options", {"0", "", "", "OPT", "", ""}, {}},
        {"exchange", {"0", "", "", "", "nasdaq", ""}, {2}},
        {"buys", {"0", "", "", "", "", "BUY"}, {1}},
        {"sells", {"0", "", "", "", "", "SELL"}, {2}},
    };
    int32_t RequestId = 40;
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::to_string(Sv) + " " + Case.Name);
      ++RequestId;
      const auto Got = Link.Ask(Executions(RequestId, Case.Filter));
      // Each matching fill gives an execution and then its commission, and one end marker closes
      // the list. Two matches make five messages with the executions at 0 and 2; no match leaves
      // the marker alone.
      ASSERT_EQ(Got.size(), 2 * Case.Orders.size() + 1);
      for (size_t I = 0; I < Case.Orders.size(); ++I) {
        const TExecution E = ReadExecution(Sv, Got[2 * I]);
        EXPECT_EQ(E.RequestId, RequestId);
        EXPECT_EQ(E.OrderId, Case.Orders[I]);
        EXPECT_EQ(ReadCommission(Got[2 * I + 1]).ExecId, E.ExecId);
      }
      EXPECT_EQ(Got.back(), (TFieldList{"55", "1", std::to_string(RequestId)}));
    }
  }
}

// ---------------------------------------------------------------- exercise

TEST(SimOrdersExercise, ExerciseFillsLapseCancelsOthersAreRefused) {
  for (const int32_t Sv : AllVersions()) {
    SCOPED_TRACE(std::to_string(Sv));
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    // Taken from the simulator's own chain for seed 1, so the contract is known to exist and the
    // cases differ in nothing but what they mean to test.
    const double Strike = MiddleOption(1, "20270618", "C").Strike;
    auto Got = Link.Ask(ExerciseOptions(Sv, 50, "OPT", 1, 2, Strike));
    // An exercise gives one status and no execution or commission, unlike a fill in the market,
    // and the strike stands as its average price. No position was opened before it.
    ASSERT_EQ(Got.size(), 1u);
    const TStatus Exercised = ReadStatus(Sv, Got[0]);
    EXPECT_EQ(Exercised.Id, 50);
    EXPECT_EQ(Exercised.Status, "Filled");
    EXPECT_EQ(Exercised.Filled, 2);
    EXPECT_EQ(Exercised.Remaining, 0);
    EXPECT_EQ(Exercised.AveragePrice, Strike);
    EXPECT_EQ(Exercised.PermId, PermIdOf(50));

    Got = Link.Ask(ExerciseOptions(Sv, 51, "OPT", 2, 2, Strike));
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(ReadStatus(Sv, Got[0]).Status, "Cancelled");

    // The first request names a stock, the second leaves out the action field. Both are refused
    // with 321, where an option missing from the chain gives 200.
    for (const auto& Request : {ExerciseOptions(Sv, 52, "STK", 1, 2, Strike),
                                ExerciseOptions(Sv, 53, "OPT", 0, 2, Strike)}) {
      Got = Link.Ask(Request);
      ASSERT_EQ(Got.size(), 1u);
      EXPECT_EQ(ReadError(Sv, Got[0]).Code, 321);
    }
    // An option off the chain is not known.
    const TError Unknown = ReadError(Sv, Only(Link.Ask(ExerciseOptions(Sv, 54, "OPT", 1, 2, 7.5))));
    EXPECT_EQ(Unknown.Id, 54);
    EXPECT_EQ(Unknown.Code, 200);
    // The highest id sent was 54, in a request that was refused, and the next id is still expected
    // to be 55. A refused exercise therefore uses up its id, unlike a what-if order.
    EXPECT_EQ(Link.Ask({"8", "1", "1"}), (TMessages{{"9", "1", "55"}}));
  }
}

}  // namespace
}  // namespace qorsim
