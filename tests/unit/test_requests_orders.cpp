// Order requests over a real socket against the scripted peer: the order
// message at every server version where a field appears or vanishes, its
// content-dependent parts, the pre-check refusals, the order id counter,
// brackets, modify, cancel, exercise, rebuild and bind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "model/QorOrder.h"
#include "model/QorOrders.h"
#include "peer.h"

namespace qor {
namespace {

using test::TFields;
using TReplacements = std::map<std::string, TFields>;

// The message SentAfterProbe() yields when nothing came before it, so equality proves that a
// refused or failed call sent no order message.
const TFields Probe{"49", "1"};
// The largest double as text. Some fields that Base() leaves unset go out as this value, while
// others, such as the auxiliary price, go out empty; the golden rows record which form each field
// uses.
const std::string Max = "1.7976931348623157E308";
// The largest 32-bit integer. It is expected where certain integer fields are unset, and also as
// the upper limit when a quantity is too large for an integer.
const std::string MaxInt = "2147483647";
// A day count plus a fraction of a day: 45322 is 31 January 2024 and 9.5 / 24 is half past nine,
// so it is sent as "20240131 09:30:00".
constexpr TDateTime January31At0930 = 45322.0 + 9.5 / 24;
// Common start of the refusals reported under id -1. Cancel at a time reports under the order's
// own id, so its test spells out the whole line.
const std::string Refusal = "error -1 503 The TWS is out of date and must be upgraded.";

// An option order with distinctive values in every field that any server
// version from 100 on accepts; attributes that newer servers introduced stay
// unset, so the order passes the pre-checks at every version.
TQorOrder Base() {
  TQorOrder O;
  O.SetContractId(265598);
  O.SetSymbol("AAPL");
  O.SetSecurityType(stOption);
  O.SetExpiry("20240621");
  O.SetStrike(190);
  O.SetRight(rtCall);
  O.SetMultiplier("100");
  O.SetExchange("SMART");
  O.SetPrimaryExchange("ISLAND");
  O.SetCurrency("USD");
  O.SetLocalSymbol("AAPL C190");
  O.SetTradingClass("AAPL");
  O.SetSecurityIDType("ISIN");
  O.SetSecurityID("US0378331005");
  O.SetAction(qorBuy);
  // A fractional quantity on purpose: server 100 gets it rounded to "11", later ones get "10.60",
  // so the change at 101 shows up in the message.
  O.SetQuantity(10.6);
  O.SetOrderType(otLimit);
  O.SetPrice(1.25);
  // Unset is not the same as zero: this gives an empty field after the price, where 0 would be a
  // value.
  O.SetAuxPrice(UnsetDouble);
  O.SetTimeInForce(tifGTC);
  O.SetOCAGroup("oca1");
  O.SetAccount("DU123");
  O.SetOpenClose('C');
  O.SetOrderOrigin(orFirm);
  O.SetOrderRef("ref7");
  O.SetBlockOrder(true);
  O.SetDisplaySize(5);
  O.SetTriggerMethod(2);
  O.SetExtendedHours(true);
  O.SetDiscretAmount(0.5);
  O.SetGoodAfterTime("20240101 09:00:00");
  O.SetFAdvGroup("grp");
  O.SetFAdvMethod("EqualQuantity");
  O.SetShortSaleSlot(2);
  O.SetDesignatedLocation("LOC1");
  O.SetExemptCode(7);
  O.SetOcaMethod(ocaReduceNonBlock);
  O.SetRule80A(r80aAgency);
  O.SetSettlingFirm("FIRM");
  O.SetAllOrNone(true);
  O.SetMinQuantity(100);
  O.SetAuctionStrategy(asImprovement);
  O.SetStockRefPrice(180.5);
  O.SetStockRangeLower(170);  // carried by no request
  // The "190.00" in the golden rows is the strike, not this value.
  O.SetStockRangeUpper(190);
  O.SetOverridePercentageConstraints(true);
  O.SetVolatilityPeriod(vpAnnual);
  O.SetContinuousUpdate(true);
  O.SetReferencePrice(rpBidOrAsk);
  O.SetTrailStopPrice(12.3);
  O.SetOptOutSmartRouting(true);
  O.SetClearingAccount("CLR");
  O.SetClearingIntent("IB");
  O.SetNotHeld(true);
  O.SetAlgoId("algo9");
  // Sent as "k=v;", with the closing semicolon present even for a single option.
  O.AddOrderMiscOptions({"k", "v"});
  O.SetSolicited(true);
  O.SetRandomizeSize(true);
  O.SetAdjustedOrderType(otStop);
  O.SetTriggerPrice(99);
  return O;
}

// Open ends for the version ranges. Both lie outside 101 to 199, so the gate test, which collects
// only gates in that range, does not take them for real thresholds.
constexpr int32_t Always = 0;
constexpr int32_t Never = 1000;

// One run of fields of the order message of Base() placed as order 1,
// present from server version From up to, not including, Until. A named
// group is a part that other tests replace.
struct TGoldenRow {
  // The range is half open. The "45" row has Until 145, so it is sent at 144 and gone at 145.
  int32_t From;
  int32_t Until;
  // Empty for rows that no test replaces. Rows may share a name, as the two "qty" rows do for the
  // whole-number and the decimal form.
  const char* Group;
  TFields Fields;
};

// Row order is the order of fields on the wire, so a new field must be inserted at its position
// and not sorted by version. Rows without fields, such as "legs", "dn", "bench" and "peg", send
// nothing for Base() but mark where a replacement goes in. The table is built once and shared by
// the tests.
const std::vector<TGoldenRow>& GoldenRows() {
  static const std::vector<TGoldenRow> Rows = {
      {Always, Never, "", {"3"}},
      {Always, 145, "", {"45"}},
      {Always, Never, "id", {"1"}},
      {Always, Never, "", {"265598", "AAPL"}},
      {Always, Never, "sectype", {"OPT"}},
      {Always, Never, "", {"20240621", "190.00", "CALL", "100"}},
      {Always, Never, "exchange", {"SMART"}},
      {Always, Never, "", {"ISLAND", "USD", "AAPL C190", "AAPL", "ISIN", "US0378331005", "BUY"}},
      {Always, 101, "qty", {"11"}},
      {101, Never, "qty", {"10.60"}},
      {Always, Never, "terms", {"LMT", "1.25", ""}},
      {Always, Never, "", {"GTC", "oca1", "DU123"}},
      {Always, Never, "openclose", {"C"}},
      {Always, Never, "", {"1", "ref7"}},
      {Always, Never, "transmit", {"1", "0"}},
      {Always, Never, "", {"1", "0", "5", "2", "1", "0"}},
      {Always, Never, "legs", {}},
      {Always, Never, "", {"", "0.50", "20240101 09:00:00", "", "grp", "EqualQuantity", ""}},
      {Always, 177, "", {""}},
      {103, Never, "model", {""}},
      {Always, Never, "", {"2", "LOC1", "7", "3", "A", "FIRM", "1", "100"}},
      {Always, Never, "", {"", "0", "0", "", "2", "", "180.50", "", "", "", "1", "", "2"}},
      {Always, Never, "dntype", {"", ""}},
      {Always, Never, "dn", {}},
      {Always, Never, "", {"1", "2", "12.30", ""}},
      {Always, Never, "scale", {"", "", ""}},
      {Always, Never, "", {"", "", ""}},
      {Always, Never, "hedge", {""}},
      {Always, Never, "", {"1", "CLR", "IB", "1"}},
      {Always, Never, "dncontract", {"0"}},
      {Always, Never, "algo", {""}},
      {Always, Never, "", {"algo9"}},
      {Always, Never, "whatif", {"0"}},
      {Always, Never, "", {"k=v;", "1", "1", "0"}},
      {102, Never, "bench", {}},
      {102, Never, "", {"0", "STP", "99.00", Max, Max, Max, "0.00", MaxInt}},
      {105, Never, "extop", {""}},
      {106, Never, "tier", {"", ""}},
      {111, Never, "cash", {""}},
      {138, Never, "maker", {"", ""}},
      {139, Never, "exec", {"", ""}},
      {141, Never, "autoprice", {"0"}},
      {145, Never, "oms", {"0"}},
      {148, Never, "dpeg", {"0"}},
      {151, Never, "pma", {""}},
      {158, Never, "duration", {""}},
      {160, Never, "ats", {""}},
      {162, Never, "acp", {"0"}},
      {166, Never, "aeo", {""}},
      {169, Never, "mot", {""}},
      {170, Never, "peg", {}},
      {183, Never, "custacct", {""}},
      {184, Never, "prof", {"0"}},
      {187, 190, "", {"", MaxInt}},
      {189, Never, "overnight", {"0"}},
      {192, Never, "moi", {MaxInt}},
      {199, Never, "imbalance", {"0"}},
  };
  return Rows;
}

// The expected message at a server version, with the named groups replaced.
TFields Golden(int32_t ServerVersion, const TReplacements& Replace = {}) {
  // Walks the rows in order and appends those in force at this version. A replacement takes the
  // place of a whole group, so it must list every field of that group and not only the changed
  // one. For example, replacing "id" by "101" changes one field, while "terms" always needs three.
  TFields Fields;
  std::set<std::string> Used;
  for (const TGoldenRow& Row : GoldenRows()) {
    if (ServerVersion < Row.From || ServerVersion >= Row.Until) continue;
    const auto Replacement = Replace.find(Row.Group);
    if (Replacement == Replace.end()) {
      Fields.insert(Fields.end(), Row.Fields.begin(), Row.Fields.end());
    } else if (Used.insert(Row.Group).second) {
      // insert() reports true only the first time a name is added, so a replacement goes out once,
      // at the first row of its group in force, even if a later row of the same group also
      // applies.
      Fields.insert(Fields.end(), Replacement->second.begin(), Replacement->second.end());
    }
  }
  // A replacement that found no row is a mistake in the test: a misspelt group, or a version at
  // which the group is not sent. Without this check the expected message would silently be the
  // unchanged one. ADD_FAILURE is used because this function returns a value, which the ASSERT
  // macros do not allow.
  for (const auto& Entry : Replace)
    if (!Used.count(Entry.first))
      ADD_FAILURE() << "group " << Entry.first << " not sent at " << ServerVersion;
  return Fields;
}

// Lets the peer announce the next valid id and waits until it is taken.
void AnnounceNextValidId(test::TConnected& Session, int32_t Id) {
  // The handler stays installed after this function returns and holds a reference to Session,
  // which therefore has to outlive the socket's use of it.
  Session.Socket.OnCurrentTime = [&Session](TQorSocket*, TDateTime) {
    Session.Recorder.Add("time");
  };
  // Nothing is recorded here for the id itself, so a second message with a visible effect follows
  // it. Both travel over one connection in order; once "time" has been recorded, the id before it
  // has been handled.
  Session.Peer.SendMessage({"9", "1", std::to_string(Id)});
  Session.Peer.SendMessage({"49", "1", "0"});
  // On a timeout this leaves only the helper. The calling test goes on, already marked as failed.
  ASSERT_TRUE(Session.Recorder.WaitFor("time"));
  // Removes the "time" line, since callers later require an empty or exact list of recorded lines.
  Session.Recorder.Clear();
}

// Date only, in the form the library sends: 45322.4 gives "20240131". The cancel test adds the
// time of day itself.
std::string DateText(TDateTime Value) {
  const TQorDateTimeParts Parts = DecodeDateTime(Value);
  char Text[80];
  std::snprintf(Text, sizeof Text, "%04d%02d%02d", Parts.Year, Parts.Month, Parts.Day);
  return Text;
}

// ---------------------------------------------------------------- the order message

TEST(RequestOrderMessage, FieldsAtEveryServerVersionGate) {
  std::set<int32_t> Versions;
  // The versions come from the golden rows, so each threshold is tried on both sides without a
  // separate list to maintain. The set drops repeats, such as 145, which ends one row and starts
  // another.
  for (const TGoldenRow& Row : GoldenRows())
    for (int32_t Gate : {Row.From, Row.Until})
      if (Gate > 100 && Gate <= 199) Versions.insert({Gate - 1, Gate});
  // Guards against a gate slipping in or out of the table unnoticed. Of the 26 versions just below
  // a gate, seven are gates themselves (101, 102, 105, 138, 169, 183 and 189), which leaves 26 +
  // 19 = 45. Adding a row with a new gate means updating this number.
  ASSERT_EQ(Versions.size(), 45u);  // 26 gates and the versions just below them
  const TQorOrder Order = Base();
  for (int32_t Version : Versions) {
    test::TConnected Session(Version);
    // Each session is new and no id was announced, so the first order gets id 1, the value the
    // "id" row expects.
    EXPECT_EQ(Session.Socket.PlaceOrder(&Order), 1) << Version;
    EXPECT_EQ(Session.Sent(), Golden(Version)) << Version;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Version;
  }
}

TEST(RequestOrderMessage, ContentDependentParts) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorOrder&)> Change;
    // Only the groups that the change affects are listed; everything else must still equal the
    // message of Base(). A change that leaks into an unrelated field therefore fails too.
    TReplacements Expected;
  };
  // The quantity rows at server 100 pin rounding to the nearest integer with halves going to the
  // even neighbour: 10.5 gives 10, 11.5 gives 12 and -2.5 gives -2. Ordinary rounding away from
  // zero would give 11, 12 and -3. The value is limited to the integer range, so 1e12 becomes the
  // largest integer.
  const TCase Cases[] = {
      {"combo legs, leg prices and routing parameters",
       176,
       [](TQorOrder& O) {
         // The replacement reads: 2 legs of eight fields each, then 2 leg prices, then 1 routing
         // parameter as tag and value. The peer can only find the end of each list by its count,
         // so an unset price still counts and goes out as an empty field.
         O.SetSecurityType(stBag);
         O.AddComboLeg({11, qorBuy, 1, "SMART", locOpenPos, 0, "", -1});
         O.AddComboLeg({12, qorSell, 2, "ISE", locClosePos, 3, "LOC", 0});
         O.AddComboLegPrice(1.5);
         O.AddComboLegPrice(UnsetDouble);
         O.AddSmartComboRoutingParams({"NonGuaranteed", "1"});
       },
       {{"sectype", {"BAG"}},
        // clang-format off
        {"legs", {"2",
                  "11", "1", "BUY", "SMART", "1", "0", "", "-1",
                  "12", "2", "SELL", "ISE", "2", "3", "LOC", "0",
                  "2", "1.50", "",
                  "1", "NonGuaranteed", "1"}}}},
      // clang-format on
      {"combo without leg prices or parameters",
       176,
       [](TQorOrder& O) {
         // For a bag the counts of leg prices and routing parameters are sent even when they are
         // zero, hence the closing "0", "0". An order that is not a bag sends none of this part,
         // not even a leg count.
         O.SetSecurityType(stBag);
         O.AddComboLeg({11, qorBuy, 1, "SMART", locSamePos, 0, "", 0});
       },
       {{"sectype", {"BAG"}},
        {"legs", {"1", "11", "1", "BUY", "SMART", "0", "0", "", "0", "0", "0"}}}},
      {"hedge fields of a delta-neutral order type",
       176,
       [](TQorOrder& O) {
         // Setting the order type is what brings in the eight further fields of "dn". Base()
         // leaves it unset and sends just the two empty fields of "dntype".
         O.SetDeltaNeutralOrderType(otMarket);
         O.SetDeltaNeutralAuxPrice(0.5);
         O.SetDeltaNeutralConId(4321);
         O.SetDeltaNeutralSettlingFirm("SF");
         O.SetDeltaNeutralClearingAccount("CA");
         O.SetDeltaNeutralClearingIntent("CI");
         O.SetDeltaNeutralOpenClose("O");
         O.SetDeltaNeutralShortSale(true);
         O.SetDeltaNeutralShortSaleSlot(2);
         O.SetDeltaNeutralDesignatedLocation("DL");
       },
       {{"dntype", {"MKT", "0.50"}}, {"dn", {"4321", "SF", "CA", "CI", "O", "1", "2", "DL"}}}},
      {"hedge fields of the last order type",
       176,
       [](TQorOrder& O) {
         // The edge of the range of types that bring the extra fields. Only the contract id is
         // given, so the other seven show their defaults: empty text, "0" for the flag and the
         // slot.
         O.SetDeltaNeutralOrderType(otRelMktCombo);
         O.SetDeltaNeutralConId(4321);
       },
       {{"dntype", {"REL + MKT", ""}}, {"dn", {"4321", "", "", "", "", "0", "0", ""}}}},
      {"no hedge fields for an unknown order type",
       176,
       [](TQorOrder& O) {
         // The type's text is still sent, but the eight fields are not, so the contract id set
         // here is dropped.
         O.SetDeltaNeutralOrderType(otUnknown);
         O.SetDeltaNeutralConId(4321);
       },
       {{"dntype", {"UNKNOWN", ""}}, {"dn", {}}}},
      {"scale order with a price increment",
       176,
       [](TQorOrder& O) {
         // A positive increment extends the three basic fields by seven more. Within them an
         // initial position of 0 is a real value and goes out as "0", while the two attributes not
         // set here go out empty.
         O.SetScaleInitLevelSize(10);
         O.SetScaleSubsLevelSize(5);
         O.SetScalePriceIncrement(0.05);
         O.SetScalePriceAdjustValue(0.01);
         O.SetScalePriceAdjustInterval(60);
         O.SetScaleAutoReset(true);
         O.SetScaleInitPosition(0);
         O.SetScaleRandomPercent(true);
       },
       {{"scale", {"10", "5", "0.05", "0.01", "60", "", "1", "0", "", "1"}}}},
      {"no scale extras without a positive increment",
       176,
       [](TQorOrder& O) {
         // Zero is sent as "0.00" but does not count as a positive increment, so the seven extra
         // fields stay away and the adjust value 0.01 is dropped.
         O.SetScalePriceIncrement(0);
         O.SetScalePriceAdjustValue(0.01);
       },
       {{"scale", {"", "", "0.00"}}}},
      {"hedge type and parameter",
       176,
       [](TQorOrder& O) {
         // The parameter follows the type only when there is a type. The next case sets the
         // parameter alone and expects the single empty field of Base().
         O.SetHedgeType(htBeta);
         O.SetHedgeParam("1.2");
       },
       {{"hedge", {"B", "1.2"}}}},
      {"no hedge parameter without a hedge type",
       176,
       [](TQorOrder& O) { O.SetHedgeParam("1.2"); },
       {{"hedge", {""}}}},
      {"delta-neutral contract, NaN counts as set",
       176,
       [](TQorOrder& O) {
         // Any contract detail that is set turns the lone "0" into "1" followed by id, delta and
         // price.
         O.SetDeltaNeutralContractId(77);
         O.SetDeltaNeutralContractDelta(0.5);
         O.SetDeltaNeutralContractPrice(std::numeric_limits<double>::quiet_NaN());
       },
       {{"dncontract", {"1", "77", "0.50", "NaN"}}}},
      {"delta-neutral contract by a NaN delta alone",
       176,
       [](TQorOrder& O) {
         // NaN differs from the default 0, so it is enough to announce the contract even with no
         // id and no price; these then go out as "0" and "0.00".
         O.SetDeltaNeutralContractDelta(std::numeric_limits<double>::quiet_NaN());
       },
       {{"dncontract", {"1", "0", "NaN", "0.00"}}}},
      {"algo with parameters",
       176,
       [](TQorOrder& O) {
         // The number of parameters follows the strategy name, then tag and value of each. With a
         // strategy and no parameters the count "0" is still sent; with no strategy there is one
         // empty field and no count.
         O.SetAlgoStrategy("Vwap");
         O.AddAlgoParams({"maxPctVol", "0.1"});
         O.AddAlgoParams({"noTakeLiq", "1"});
       },
       {{"algo", {"Vwap", "2", "maxPctVol", "0.1", "noTakeLiq", "1"}}}},
      {"algo without parameters",
       176,
       [](TQorOrder& O) { O.SetAlgoStrategy("Vwap"); },
       {{"algo", {"Vwap", "0"}}}},
      {"pegged to benchmark",
       176,
       [](TQorOrder& O) {
         // Besides the type's text in "terms", this type adds five fields that Base() does not
         // send at all. The reference change amount is left unset and goes out as the largest
         // double, not as an empty field.
         O.SetOrderType(otPegBench);
         O.SetReferenceContractId(8314);
         O.SetIsPeggedChangeAmountDecrease(true);
         O.SetPeggedChangeAmount(0.25);
         O.SetReferenceExchangeId("NYSE");
       },
       {{"terms", {"PEG BENCH", "1.25", ""}}, {"bench", {"8314", "1", "0.25", Max, "NYSE"}}}},
      {"PEG BEST competing up to the mid, IBKRATS in any case",
       170,
       [](TQorOrder& O) {
         // An infinite offset stands for competing up to the midpoint: it is sent as an empty
         // field and followed by the two mid offsets. The exchange is compared without regard to
         // case, which lets the minimum trade quantity "3" through, yet the name goes out as the
         // caller spelled it.
         O.SetExchange("IbkrAts");
         O.SetOrderType(otPegBest);
         O.SetMinTradeQty(3);
         O.SetMinCompeteSize(100);
         O.SetCompeteAgainstBestOffset(std::numeric_limits<double>::infinity());
         O.SetMidOffsetAtWhole(0.01);
         O.SetMidOffsetAtHalf(0.02);
       },
       {{"exchange", {"IbkrAts"}},
        {"terms", {"PEG BEST", "1.25", ""}},
        {"peg", {"3", "100", "", "0.01", "0.02"}}}},
      {"PEG BEST with a finite offset",
       170,
       [](TQorOrder& O) {
         // With a finite offset the mid offsets are left out. The minimum trade quantity is left
         // out as well, because it depends on the exchange and Base() uses SMART, so just "100"
         // and "0.05" remain.
         O.SetOrderType(otPegBest);
         O.SetMinTradeQty(3);
         O.SetMinCompeteSize(100);
         O.SetCompeteAgainstBestOffset(0.05);
         O.SetMidOffsetAtWhole(0.01);
         O.SetMidOffsetAtHalf(0.02);
       },
       {{"terms", {"PEG BEST", "1.25", ""}}, {"peg", {"100", "0.05"}}}},
      {"PEG MID sends only the mid offsets",
       170,
       [](TQorOrder& O) {
         // The minimum compete size is set to show that this type ignores it.
         O.SetOrderType(otPegMidPt);
         O.SetMinCompeteSize(100);
         O.SetMidOffsetAtWhole(0.01);
         O.SetMidOffsetAtHalf(0.02);
       },
       {{"terms", {"PEG MID", "1.25", ""}}, {"peg", {"0.01", "0.02"}}}},
      {"minimum trade quantity at IBKRATS",
       170,
       [](TQorOrder& O) {
         // The quantity depends on the exchange alone: the order type is still the limit order of
         // Base().
         O.SetExchange("ibkrats");
         O.SetMinTradeQty(3);
       },
       {{"exchange", {"ibkrats"}}, {"peg", {"3"}}}},
      {"a NUL open-close goes out empty",
       176,
       [](TQorOrder& O) { O.SetOpenClose('\0'); },
       {{"openclose", {""}}}},
      {"cash quantity",
       111,
       [](TQorOrder& O) { O.SetCashQuantity(1000); },
       {{"cash", {"1000.00"}}}},
      {"manual order time",
       169,
       [](TQorOrder& O) { O.SetManualOrderTime(January31At0930); },
       {{"mot", {"20240131 09:30:00"}}}},
      {"half a unit rounds down to even",
       100,
       [](TQorOrder& O) { O.SetQuantity(10.5); },
       {{"qty", {"10"}}}},
      {"half a unit rounds up to even",
       100,
       [](TQorOrder& O) { O.SetQuantity(11.5); },
       {{"qty", {"12"}}}},
      {"negative half rounds to even",
       100,
       [](TQorOrder& O) { O.SetQuantity(-2.5); },
       {{"qty", {"-2"}}}},
      {"a quantity beyond the integer range is held at its end",
       100,
       [](TQorOrder& O) { O.SetQuantity(1e12); },
       {{"qty", {MaxInt}}}},
      {"every newer attribute",
       199,
       [](TQorOrder& O) {
         O.SetModelCode("MC");
         O.SetExtOperator("EXT");
         // Name and value are sent; the third member, "shown", is not.
         O.SetSoftDollarTier({"tierName", "tierValue", "shown"});
         O.SetCashQuantity(1000);
         O.SetMifid2DecisionMaker("DM");
         O.SetMifid2DecisionAlgo("DA");
         O.SetMifid2ExecutionTrader("ET");
         O.SetMifid2ExecutionAlgo("EA");
         O.SetDontUseAutoPriceForHedge(true);
         O.SetIsOmsContainer(true);
         O.SetDiscretionaryUpToLimitPrice(true);
         O.SetUsePriceMgmtAlgo(1);
         O.SetDuration(60);
         O.SetPostToAts(1);
         O.SetAutoCancelParent(true);
         O.SetAdvancedErrorOverride("8229");
         O.SetManualOrderTime(January31At0930);
         O.SetCustomerAccount("CUST");
         O.SetProfessionalCustomer(true);
         O.SetIncludeOvernight(true);
         // 0 is a choice here and is sent as "0". Unset would be the largest integer, as in the
         // "moi" row.
         O.SetManualOrderIndicator(0);
         O.SetImbalanceOnly(true);
       },
       {{"model", {"MC"}},      {"extop", {"EXT"}},      {"tier", {"tierName", "tierValue"}},
        {"cash", {"1000.00"}},  {"maker", {"DM", "DA"}}, {"exec", {"ET", "EA"}},
        {"autoprice", {"1"}},   {"oms", {"1"}},          {"dpeg", {"1"}},
        {"pma", {"1"}},         {"duration", {"60"}},    {"ats", {"1"}},
        {"acp", {"1"}},         {"aeo", {"8229"}},       {"mot", {"20240131 09:30:00"}},
        {"custacct", {"CUST"}}, {"prof", {"1"}},         {"overnight", {"1"}},
        {"moi", {"0"}},         {"imbalance", {"1"}}}},
  };
  for (const TCase& Case : Cases) {
    // A new copy per case, so that changes do not add up over the table.
    TQorOrder Order = Base();
    Case.Change(Order);
    test::TConnected Session(Case.ServerVersion);
    EXPECT_EQ(Session.Socket.PlaceOrder(&Order), 1) << Case.Name;
    EXPECT_EQ(Session.Sent(), Golden(Case.ServerVersion, Case.Expected)) << Case.Name;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.Name;
  }
}

// ---------------------------------------------------------------- pre-checks

TEST(RequestOrderPreChecks, EachRowRefusesBelowItsVersion) {
  struct TCase {
    // Appears word for word in the error line. Rows may share a name because one check covers
    // several attributes, for instance the decision maker and the decision algo.
    const char* Name;
    // The first version that takes the attribute. Each row is tried at Gate - 1, where it must be
    // refused, and at Gate, where it must go out; for ModelCode that is 102 and 103.
    int32_t Gate;
    std::function<void(TQorOrder&)> Set;
  };
  // The rows below keep a pointer into this string through c_str(), so it must stay alive and
  // unchanged as long as Cases is used.
  const std::string PegName =
      "PEG BEST / PEG MID order parameters: minTradeQty, minCompeteSize, competeAgainstBestOffset, "
      "midOffsetAtWhole and midOffsetAtHalf";
  // What counts is whether an attribute is set, not whether it is nonzero: the price management
  // algo and the manual order indicator are given as 0 and must still be refused by an older
  // server.
  const TCase Cases[] = {
      {"ModelCode", 103, [](TQorOrder& O) { O.SetModelCode("MC"); }},
      {"ExtOperator", 105, [](TQorOrder& O) { O.SetExtOperator("EXT"); }},
      {"SoftDollarTier", 106,
       [](TQorOrder& O) {
         O.SetSoftDollarTier({"n", "", ""});
       }},
      {"SoftDollarTier", 106,
       [](TQorOrder& O) {
         O.SetSoftDollarTier({"", "v", ""});
       }},
      {"SoftDollarTier", 106,
       [](TQorOrder& O) {
         // One filled member of the tier is enough, even this last one, which is not part of the
         // order message.
         O.SetSoftDollarTier({"", "", "d"});
       }},
      {"cash quantity", 111, [](TQorOrder& O) { O.SetCashQuantity(5); }},
      {"MIFID II decision maker", 138, [](TQorOrder& O) { O.SetMifid2DecisionMaker("DM"); }},
      {"MIFID II decision maker", 138, [](TQorOrder& O) { O.SetMifid2DecisionAlgo("DA"); }},
      {"MIFID II execution", 139, [](TQorOrder& O) { O.SetMifid2ExecutionTrader("ET"); }},
      {"MIFID II execution", 139, [](TQorOrder& O) { O.SetMifid2ExecutionAlgo("EA"); }},
      {"auto price for hedge", 141, [](TQorOrder& O) { O.SetDontUseAutoPriceForHedge(true); }},
      {"oms container", 145, [](TQorOrder& O) { O.SetIsOmsContainer(true); }},
      {"D-Peg orders", 148, [](TQorOrder& O) { O.SetDiscretionaryUpToLimitPrice(true); }},
      {"Use Price Management Algo requests", 151, [](TQorOrder& O) { O.SetUsePriceMgmtAlgo(0); }},
      {"Duration attribute", 158, [](TQorOrder& O) { O.SetDuration(60); }},
      {"PostToAts attribute", 160, [](TQorOrder& O) { O.SetPostToAts(1); }},
      {"AutoCancelParent", 162, [](TQorOrder& O) { O.SetAutoCancelParent(true); }},
      {"advanced error override attribute", 166,
       [](TQorOrder& O) { O.SetAdvancedErrorOverride("8229"); }},
      {"manual order time attribute", 169,
       [](TQorOrder& O) { O.SetManualOrderTime(January31At0930); }},
      {PegName.c_str(), 170, [](TQorOrder& O) { O.SetMinTradeQty(3); }},
      {PegName.c_str(), 170, [](TQorOrder& O) { O.SetMinCompeteSize(100); }},
      {PegName.c_str(), 170, [](TQorOrder& O) { O.SetCompeteAgainstBestOffset(0.05); }},
      {PegName.c_str(), 170, [](TQorOrder& O) { O.SetMidOffsetAtWhole(0.01); }},
      {PegName.c_str(), 170, [](TQorOrder& O) { O.SetMidOffsetAtHalf(0.02); }},
      {"customer account", 183, [](TQorOrder& O) { O.SetCustomerAccount("CUST"); }},
      {"ProfessionalCustomer", 184, [](TQorOrder& O) { O.SetProfessionalCustomer(true); }},
      {"IncludeOvernight", 189, [](TQorOrder& O) { O.SetIncludeOvernight(true); }},
      {"ManualOrderIndicator", 192, [](TQorOrder& O) { O.SetManualOrderIndicator(0); }},
      {"imbalance only", 199, [](TQorOrder& O) { O.SetImbalanceOnly(true); }},
  };
  for (const TCase& Case : Cases) {
    TQorOrder Order = Base();
    Case.Set(Order);
    {
      test::TConnected Old(Case.Gate - 1);
      EXPECT_EQ(Old.Socket.PlaceOrder(&Order), -1) << Case.Name;
      EXPECT_EQ(Old.SentAfterProbe(), Probe) << Case.Name;
      EXPECT_EQ(Old.Recorder.Lines(),
                std::vector<std::string>{Refusal + " Orders with " + Case.Name +
                                         " parameter not supported."})
          << Case.Name;
      // A refused order must leave no trace in the book, or the host would see an order that the
      // server never received.
      EXPECT_EQ(Old.Socket.Orders().Count(), 0) << Case.Name;
    }
    test::TConnected New(Case.Gate);
    EXPECT_EQ(New.Socket.PlaceOrder(&Order), 1) << Case.Name;
    // Only the start of the message is checked here. The full contents at the gates are covered by
    // the order message tests.
    EXPECT_EQ(New.Sent().at(0), "3") << Case.Name;
    EXPECT_TRUE(New.Recorder.Lines().empty()) << Case.Name;
  }
}

// When several attributes are too new for the server, one error is reported, and it names the last
// matching row of the check table. The order in which the attributes were set plays no part: the
// first case sets ExtOperator before ModelCode and still gets ExtOperator.
TEST(RequestOrderPreChecks, TheLastHoldingRowIsNamed) {
  struct TCase {
    int32_t ServerVersion;
    std::function<void(TQorOrder&)> Set;
    std::string Name;
  };
  const TCase Cases[] = {
      {102,
       [](TQorOrder& O) {
         O.SetExtOperator("EXT");
         O.SetModelCode("MC");
       },
       "ExtOperator"},
      {169,
       [](TQorOrder& O) {
         O.SetImbalanceOnly(true);
         O.SetMinTradeQty(3);
         O.SetCashQuantity(5);  // supported at 169
       },
       "imbalance only"},
  };
  for (const TCase& Case : Cases) {
    TQorOrder Order = Base();
    Case.Set(Order);
    test::TConnected Session(Case.ServerVersion);
    // The check can be called by itself and reports the refusal on its own. VerifyOrder runs it
    // again, which is why the same line is expected twice.
    EXPECT_EQ(Session.Socket.PlaceVerifyOrderPreChecks(Order), -1) << Case.Name;
    EXPECT_EQ(Session.Socket.VerifyOrder(&Order), -1) << Case.Name;
    EXPECT_EQ(Session.SentAfterProbe(), Probe) << Case.Name;
    const std::string Line = Refusal + " Orders with " + Case.Name + " parameter not supported.";
    EXPECT_EQ(Session.Recorder.Lines(), (std::vector<std::string>{Line, Line})) << Case.Name;
    EXPECT_EQ(Session.Socket.VerifiedOrders().Count(), 0) << Case.Name;
  }
  test::TConnected Session(176);
  const TQorOrder Order = Base();
  EXPECT_EQ(Session.Socket.PlaceVerifyOrderPreChecks(Order), 0);
  EXPECT_EQ(Session.SentAfterProbe(), Probe);  // the check sends nothing
}

// ---------------------------------------------------------------- ids and the book

TEST(RequestOrderIds, CountFromTheAnnouncedNextValidId) {
  test::TConnected Session(176);
  // The counter is raised before use, so announcing 100 makes 101 the id of the first order.
  AnnounceNextValidId(Session, 100);
  TQorOrder Order = Base();
  // A copy of the same order is the default, so the message for the null order below differs from
  // the first one just in its id.
  Session.Socket.SetDefOrder(Order);
  EXPECT_EQ(Session.Socket.PlaceOrder(&Order), 101);
  EXPECT_EQ(Session.Sent(), Golden(176, {{"id", {"101"}}}));
  EXPECT_EQ(Session.Socket.PlaceOrder(nullptr), 102);  // the default order
  EXPECT_EQ(Session.Sent(), Golden(176, {{"id", {"102"}}}));
  // Verifying draws from the same counter as placing. The order goes to its own list, though, so
  // the book holds 101 and 102 but not 103.
  EXPECT_EQ(Session.Socket.VerifyOrder(&Order), 103);
  EXPECT_EQ(Session.Sent(), Golden(176, {{"id", {"103"}}, {"whatif", {"1"}}}));

  // The caller's object is copied, neither changed nor kept.
  EXPECT_EQ(Order.TempId(), 0);
  EXPECT_EQ(Order.ClientId(), -1);
  TQorOrders& Book = Session.Socket.Orders();
  ASSERT_EQ(Book.Count(), 2);
  for (int32_t Index = 0; Index < 2; ++Index) {
    const TQorOrder* Stored = Book.GetItems(Index);
    EXPECT_EQ(Stored->TempId(), 101 + Index);
    // The stored copy carries the id and client id given at placing, while the caller's order
    // above keeps its defaults of 0 and -1.
    EXPECT_EQ(Stored->ClientId(), Session.Socket.ClientID());
    EXPECT_EQ(Stored->PermId(), 0);
    EXPECT_EQ(Stored->Symbol(), "AAPL");
    EXPECT_NE(Stored, &Order);
  }
  TQorOrders& Verified = Session.Socket.VerifiedOrders();
  ASSERT_EQ(Verified.Count(), 1);
  EXPECT_EQ(Verified.GetItems(0)->TempId(), 103);
  EXPECT_EQ(Verified.GetItems(0)->PermId(), 0);
  EXPECT_TRUE(Session.Recorder.Lines().empty());
}

TEST(RequestOrderIds, ALargestIdFromThePeerWrapsInsteadOfOverflowing) {
  test::TConnected Session(176);
  AnnounceNextValidId(Session, std::numeric_limits<int32_t>::max());
  const TQorOrder Order = Base();
  // Adding 1 to the largest int32_t is undefined behaviour in signed arithmetic, and here the
  // starting value comes from the peer. The expected outcome is a defined wrap to -2147483648,
  // sent as an ordinary id.
  const int32_t Lowest = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(Session.Socket.PlaceOrder(&Order), Lowest);
  EXPECT_EQ(Session.Sent(), Golden(176, {{"id", {std::to_string(Lowest)}}}));
}

// A verified order uses the normal order message and differs in the what-if flag alone. It must
// stay out of Orders(), because it is not a live order.
TEST(RequestOrderVerify, SendsWhatIfAndStoresOnlyInTheVerifiedList) {
  test::TConnected Session(176);
  const TQorOrder Order = Base();
  EXPECT_EQ(Session.Socket.VerifyOrder(&Order), 1);
  EXPECT_EQ(Session.Sent(), Golden(176, {{"whatif", {"1"}}}));
  EXPECT_EQ(Session.Socket.Orders().Count(), 0);
  ASSERT_EQ(Session.Socket.VerifiedOrders().Count(), 1);
  EXPECT_EQ(Session.Socket.VerifiedOrders().GetItems(0)->TempId(), 1);
  EXPECT_EQ(Session.Socket.VerifiedOrders().GetItems(0)->ClientId(), 0);
}

// ---------------------------------------------------------------- bracket

TEST(RequestOrderBracket, ParentAndChildrenIdsAndTransmitFlags) {
  test::TConnected Session(176);
  AnnounceNextValidId(Session, 10);
  // Not const, because a bracket writes the parent id and transmit flags into the caller's own
  // orders, unlike PlaceOrder.
  TQorOrder Parent = Base();
  TQorOrder Target = Base();
  TQorOrder Stop = Base();
  EXPECT_EQ(Session.Socket.PlaceBracketOrder(Parent, {&Target, &Stop}), 11);
  // The "transmit" group holds the flag and then the parent id. The parent goes first because the
  // children refer to its id 11. Only the last message has the flag "1", so the bracket is held
  // until it is complete; a set flag on an earlier order could start it without its remaining
  // children.
  EXPECT_EQ(Session.Sent(), Golden(176, {{"id", {"11"}}, {"transmit", {"0", "0"}}}));
  EXPECT_EQ(Session.Sent(), Golden(176, {{"id", {"12"}}, {"transmit", {"0", "11"}}}));
  EXPECT_EQ(Session.Sent(), Golden(176, {{"id", {"13"}}, {"transmit", {"1", "11"}}}));
  EXPECT_FALSE(Parent.Transmit());
  EXPECT_EQ(Target.ParentId(), 11);
  EXPECT_FALSE(Target.Transmit());
  EXPECT_EQ(Stop.ParentId(), 11);
  EXPECT_TRUE(Stop.Transmit());

  TQorOrders& Book = Session.Socket.Orders();
  ASSERT_EQ(Book.Count(), 3);
  for (int32_t Index = 0; Index < 3; ++Index) EXPECT_EQ(Book.GetItems(Index)->TempId(), 11 + Index);
  // The book holds copies made after the flags and parent ids were filled in, so they agree with
  // what was sent.
  EXPECT_NE(Book.GetItems(0), &Parent);
  EXPECT_FALSE(Book.GetItems(0)->Transmit());
  EXPECT_EQ(Book.GetItems(2)->ParentId(), 11);
  EXPECT_TRUE(Session.Recorder.Lines().empty());
}

// With no child there is no last order to release the bracket, so the parent goes out with the
// flag "0" and stays held. It is still stored and uses id 1.
TEST(RequestOrderBracket, NoChildrenSendsTheParentHeld) {
  test::TConnected Session(176);
  TQorOrder Parent = Base();
  EXPECT_EQ(Session.Socket.PlaceBracketOrder(Parent, {}), 1);
  EXPECT_EQ(Session.Sent(), Golden(176, {{"transmit", {"0", "0"}}}));
  EXPECT_EQ(Session.Socket.Orders().Count(), 1);
}

TEST(RequestOrderBracket, ARefusedOrMissingChildSendsNothing) {
  struct TCase {
    const char* Name;
    bool MissingChild;
    std::vector<std::string> Errors;
  };
  const TCase Cases[] = {
      {"second child refused",
       false,
       {Refusal + " Orders with ModelCode parameter not supported."}},
      // A bracket without one of its children must not go out at all.
      {"second child missing", true, {}},
  };
  for (const TCase& Case : Cases) {
    // One version below the gate for ModelCode, so the second child alone is refused while the
    // parent and the first child would pass.
    test::TConnected Session(102);
    AnnounceNextValidId(Session, 10);
    TQorOrder Parent = Base();
    TQorOrder Target = Base();
    TQorOrder Stop = Base();
    Stop.SetModelCode("MC");
    TQorOrder* Second = Case.MissingChild ? nullptr : &Stop;
    // All children have to be examined before the first message. Checking each one just before
    // sending it would already have put the parent and the target on the wire.
    EXPECT_EQ(Session.Socket.PlaceBracketOrder(Parent, {&Target, Second}), -1) << Case.Name;
    EXPECT_EQ(Session.SentAfterProbe(), Probe) << Case.Name;
    EXPECT_EQ(Session.Recorder.Lines(), Case.Errors) << Case.Name;
    EXPECT_EQ(Session.Socket.Orders().Count(), 0) << Case.Name;
    // A failed call also leaves the caller's parent as it was, with its transmit flag still set,
    // so it can be used again.
    EXPECT_TRUE(Parent.Transmit()) << Case.Name;
    const TQorOrder Plain = Base();
    EXPECT_EQ(Session.Socket.PlaceOrder(&Plain), 11) << Case.Name;  // no id was used
  }
}

// ---------------------------------------------------------------- modify

TEST(RequestOrderModify, ChangesTheStoredOrderAndResendsIt) {
  test::TConnected Session(176);
  const TQorOrder Order = Base();
  ASSERT_EQ(Session.Socket.PlaceOrder(&Order), 1);
  // Takes the message of the placement off the queue, so that the next Sent() returns the modified
  // order.
  Session.Sent();

  // Quantity 0, otNoChange and auxiliary price 0 mean "leave as it is", so just the price changes.
  // The message is still the complete order, sent again under its old id.
  EXPECT_TRUE(Session.Socket.ModifyOrder(1, 0, 0, otNoChange, 12.5, 0));
  EXPECT_EQ(Session.Sent(), Golden(176, {{"terms", {"LMT", "12.50", ""}}}));
  // Client id -1 finds the order too, and a price of -1 keeps the 12.50 from the step before. This
  // shows that each change builds on the stored order and not on the one first placed.
  EXPECT_TRUE(Session.Socket.ModifyOrder(1, -1, 20, otStopLimit, -1, 3));
  EXPECT_EQ(Session.Sent(),
            Golden(176, {{"qty", {"20.00"}}, {"terms", {"STP LMT", "12.50", "3.00"}}}));
  const TQorOrder* Stored = Session.Socket.Orders().GetOrder(1, 0);
  ASSERT_NE(Stored, nullptr);
  EXPECT_EQ(Stored->Price(), 12.5);
  EXPECT_EQ(Stored->Quantity(), 20);
  EXPECT_EQ(Stored->OrderType(), otStopLimit);
  EXPECT_EQ(Session.Socket.Orders().Count(), 1);

  // Another client's id, or an id never placed: nothing is sent or reported.
  EXPECT_FALSE(Session.Socket.ModifyOrder(1, 5, 0, otNoChange, 13, 0));
  EXPECT_FALSE(Session.Socket.ModifyOrder(2, 0, 0, otNoChange, 13, 0));
  EXPECT_EQ(Session.SentAfterProbe(), Probe);
  EXPECT_TRUE(Session.Recorder.Lines().empty());
  // Had modify used up ids, this order would get a higher number than 2.
  EXPECT_EQ(Session.Socket.PlaceOrder(&Order), 2);  // modify took no id
}

// ---------------------------------------------------------------- cancel

TEST(RequestOrderCancel, FieldsByServerVersion) {
  struct TCase {
    int32_t ServerVersion;
    TFields Expected;
  };
  // The layout does not simply grow: an empty time field comes at 169, three more fields exist
  // only from 187 to 189, and from 192 the "1" after the message number is gone while two other
  // fields are added. The versions listed sit on both sides of each change.
  const TCase Cases[] = {
      {168, {"4", "1", "7"}},
      {169, {"4", "1", "7", ""}},
      {186, {"4", "1", "7", ""}},
      {187, {"4", "1", "7", "", "", "", MaxInt}},
      {189, {"4", "1", "7", "", "", "", MaxInt}},
      {190, {"4", "1", "7", ""}},
      {191, {"4", "1", "7", ""}},
      {192, {"4", "7", "", "", MaxInt}},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    Session.Socket.CancelOrder(7);
    EXPECT_EQ(Session.Sent(), Case.Expected) << Case.ServerVersion;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.ServerVersion;
  }
}

TEST(RequestOrderCancel, AtTimeByServerVersion) {
  struct TCase {
    int32_t ServerVersion;
    // A value up to and including 1 is a time of day applied to today, so 0.5 is noon and 0 is
    // midnight at its start. 1.0 is midnight at its end, which is written as tomorrow's date with
    // 00:00:00, hence Days is 1 in that row. Larger values such as January31At0930 are complete
    // date-times.
    TDateTime Time;
    // Sent from 192 on. At 169 and 187 the row sets it too, and the expected tails show that it
    // does not go out.
    std::string ExtOperator;
    bool Today;  // the expected time is today's date (plus Days) and this time of day
    int32_t Days;
    std::string TimeText;
    TFields Tail;
  };
  const TCase Cases[] = {
      {169, 0.5, "", true, 0, "12:00:00", {}},
      {169, 0, "", true, 0, "00:00:00", {}},
      {169, 1.0, "", true, 1, "00:00:00", {}},  // the end of today
      {169, January31At0930, "ops", false, 0, "20240131 09:30:00", {}},
      {187, January31At0930, "ops", false, 0, "20240131 09:30:00", {"", "", MaxInt}},
      {192, January31At0930, "ops", false, 0, "20240131 09:30:00", {"ops", MaxInt}},
  };
  for (const TCase& Case : Cases) {
    test::TConnected Session(Case.ServerVersion);
    // The date is read before and after the call because midnight may pass in between. The
    // library's own reading of the clock lies between the two, so either date is accepted.
    const std::string Before = DateText(LocalNow() + Case.Days);
    Session.Socket.CancelOrderAtTime(7, {Case.Time, Case.ExtOperator, 3});
    const std::string After = DateText(LocalNow() + Case.Days);
    TFields Sent = Session.Sent();
    TFields Head = Case.ServerVersion < 192 ? TFields{"4", "1", "7"} : TFields{"4", "7"};
    // Stops the test before Sent[Head.size()] could read past the end of a message that has no
    // time field.
    ASSERT_GT(Sent.size(), Head.size()) << Case.ServerVersion;
    const std::string Time = Sent[Head.size()];
    if (Case.Today) {
      EXPECT_TRUE(Time == Before + " " + Case.TimeText || Time == After + " " + Case.TimeText)
          << Time;
    } else {
      EXPECT_EQ(Time, Case.TimeText);
    }
    // The time was judged above, so the received text is reused here and this last comparison
    // covers the remaining fields and their number.
    Head.push_back(Time);
    Head.insert(Head.end(), Case.Tail.begin(), Case.Tail.end());
    EXPECT_EQ(Sent, Head) << Case.ServerVersion;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.ServerVersion;
  }
  // Server 168 has no field for the time. Sending a plain cancel instead would act at once, so the
  // call is refused, with the order's id 7 in the error.
  test::TConnected Old(168);
  Old.Socket.CancelOrderAtTime(7, {January31At0930, "", 0});
  EXPECT_EQ(Old.SentAfterProbe(), Probe);
  EXPECT_EQ(Old.Recorder.Lines(),
            std::vector<std::string>{"error 7 503 The TWS is out of date and must be upgraded. "
                                     "CancelOrderAtTime, is not supported."});
}

// At 192 the "1" after the message number gives way to two new fields, an empty one and the unset
// integer.
TEST(RequestOrderCancel, GlobalCancelByServerVersion) {
  test::TConnected Old(191);
  Old.Socket.RequestGlobalCancel();
  EXPECT_EQ(Old.Sent(), (TFields{"58", "1"}));
  test::TConnected New(192);
  New.Socket.RequestGlobalCancel();
  EXPECT_EQ(New.Sent(), (TFields{"58", "", MaxInt}));
  EXPECT_TRUE(Old.Recorder.Lines().empty());
  EXPECT_TRUE(New.Recorder.Lines().empty());
}

// ---------------------------------------------------------------- exercise

TQorOrder ExerciseOrder() {
  TQorOrder O = Base();
  // Exercise requests use the ordinary order type, with the action choosing between exercise and
  // lapse; the contract comes from Base().
  O.SetAction(qorExercise);
  O.SetQuantity(3);
  return O;
}

TEST(RequestOrderExercise, FieldsByServerVersionAndAction) {
  // The part common to all versions. "USD" follows "SMART" directly: this message has no place for
  // the primary exchange ISLAND that Base() sets.
  const TFields Head{"21",     "2",    "1",   "265598", "AAPL", "OPT",       "20240621",
                     "190.00", "CALL", "100", "SMART",  "USD",  "AAPL C190", "AAPL"};
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    std::function<void(TQorOrder&)> Change;
    TDateTime ManualOrderTime;
    // Action ("1" exercise, "2" lapse), quantity, account and override flag, then the fields that
    // newer servers add one by one: manual time from 180, customer account from 183, professional
    // customer from 184.
    TFields Tail;
  };
  const TCase Cases[] = {
      {"exercise at 176", 176, [](TQorOrder&) {}, 0, {"1", "3.00", "DU123", "1"}},
      {"lapse at 179",
       179,
       [](TQorOrder& O) { O.SetAction(qorLapse); },
       0,
       {"2", "3.00", "DU123", "1"}},
      // Any other action keeps its position, so later fields stay in place.
      {"other action",
       176,
       [](TQorOrder& O) { O.SetAction(qorBuy); },
       0,
       {"", "3.00", "DU123", "1"}},
      {"manual time from 180",
       180,
       [](TQorOrder&) {},
       January31At0930,
       {"1", "3.00", "DU123", "1", "20240131 09:30:00"}},
      // 0 means no manual time, as in the order message.
      {"no manual time at 180", 180, [](TQorOrder&) {}, 0, {"1", "3.00", "DU123", "1", ""}},
      {"customer account from 183",
       183,
       [](TQorOrder& O) { O.SetCustomerAccount("CUST"); },
       0,
       {"1", "3.00", "DU123", "1", "", "CUST"}},
      {"professional customer from 184",
       184,
       [](TQorOrder& O) {
         O.SetCustomerAccount("CUST");
         O.SetProfessionalCustomer(true);
       },
       0,
       {"1", "3.00", "DU123", "1", "", "CUST", "1"}},
  };
  for (const TCase& Case : Cases) {
    TQorOrder Order = ExerciseOrder();
    Case.Change(Order);
    test::TConnected Session(Case.ServerVersion);
    EXPECT_EQ(Session.Socket.ExerciseOptions(&Order, true, Case.ManualOrderTime), 1) << Case.Name;
    TFields Expected = Head;
    Expected.insert(Expected.end(), Case.Tail.begin(), Case.Tail.end());
    EXPECT_EQ(Session.Sent(), Expected) << Case.Name;
    EXPECT_TRUE(Session.Recorder.Lines().empty()) << Case.Name;
    // An exercise is kept in the same book as placed orders, as a copy and with an id from the
    // same counter.
    ASSERT_EQ(Session.Socket.Orders().Count(), 1) << Case.Name;
    EXPECT_EQ(Session.Socket.Orders().GetItems(0)->TempId(), 1) << Case.Name;
    EXPECT_NE(Session.Socket.Orders().GetItems(0), &Order) << Case.Name;
  }
}

TEST(RequestOrderExercise, RefusalsNameTheLastHoldingRow) {
  struct TCase {
    int32_t ServerVersion;
    std::function<void(TQorOrder&)> Change;
    // The manual time can come from this argument or from the order's own attribute. The first two
    // rows show that either one alone leads to the refusal at 179.
    TDateTime ManualOrderTime;
    std::string Name;
  };
  const TCase Cases[] = {
      {179, [](TQorOrder& O) { O.SetManualOrderTime(January31At0930); }, 0, "manual order time"},
      // The time that would be sent is checked too: an old peer would lose it.
      {179, [](TQorOrder&) {}, January31At0930, "manual order time"},
      {182, [](TQorOrder& O) { O.SetCustomerAccount("CUST"); }, 0, "customer account"},
      {183, [](TQorOrder& O) { O.SetProfessionalCustomer(true); }, 0, "professional customer"},
      {179,
       [](TQorOrder& O) {
         // Both attributes are too new for 179, and the single error names the later row, as in
         // the checks for placing orders.
         O.SetManualOrderTime(January31At0930);
         O.SetProfessionalCustomer(true);
       },
       0, "professional customer"},
  };
  for (const TCase& Case : Cases) {
    TQorOrder Order = ExerciseOrder();
    Case.Change(Order);
    test::TConnected Session(Case.ServerVersion);
    EXPECT_EQ(Session.Socket.ExerciseOptions(&Order, false, Case.ManualOrderTime), -1) << Case.Name;
    EXPECT_EQ(Session.SentAfterProbe(), Probe) << Case.Name;
    EXPECT_EQ(Session.Recorder.Lines(),
              std::vector<std::string>{Refusal + " ExerciseOptions with " + Case.Name +
                                       " parameter not supported."})
        << Case.Name;
    EXPECT_EQ(Session.Socket.Orders().Count(), 0) << Case.Name;
  }
  // The default order is exercised when none is given.
  test::TConnected Session(176);
  Session.Socket.SetDefOrder(ExerciseOrder());
  EXPECT_EQ(Session.Socket.ExerciseOptions(nullptr, false, 0), 1);
  // The fifth field is the symbol, which shows that the contract came from the default order.
  EXPECT_EQ(Session.Sent().at(4), "AAPL");
}

// ---------------------------------------------------------------- rebuild and bind

TEST(RequestOrderRebuild, EmptiesTheBookInPlaceAndReloads) {
  test::TConnected Session(176);
  const TQorOrder Order = Base();
  ASSERT_EQ(Session.Socket.PlaceOrder(&Order), 1);
  Session.Sent();
  // A reference taken before the rebuild, to show afterwards that the same object was emptied and
  // not replaced; a replacement would leave a host's reference dangling.
  TQorOrders& Book = Session.Socket.Orders();
  ASSERT_EQ(Book.Count(), 1);

  // Dropping the fraction gives the start of the local day, from which executions are requested.
  // Taking it on both sides of the call allows for midnight passing in between.
  const TDateTime Before = std::floor(LocalNow());
  Session.Socket.RebuildFromTWS();
  const TDateTime After = std::floor(LocalNow());
  // A host holding the book keeps a valid, now empty, book.
  EXPECT_EQ(&Session.Socket.Orders(), &Book);
  EXPECT_EQ(Book.Count(), 0);

  const TFields Executions = Session.Sent();
  // At least eight fields guarantee that the seven filter fields taken from the end do not reach
  // back to the message number at the front.
  ASSERT_GE(Executions.size(), 8u);
  EXPECT_EQ(Executions[0], "7");
  const TFields Filter(Executions.end() - 7, Executions.end());
  const std::string From = Filter[2];
  EXPECT_TRUE(From == FormatTwsDateTime(Before, "") || From == FormatTwsDateTime(After, ""))
      << From;
  // From was checked against the two possible days above and is reused here, so this line is about
  // the other six fields. The request for open orders follows as a second message.
  EXPECT_EQ(Filter, (TFields{"0", "", From, "", "ALL", "", ""}));
  EXPECT_EQ(Session.Sent(), (TFields{"5", "1"}));
  EXPECT_TRUE(Session.Recorder.Lines().empty());
}

TEST(RequestOrderBind, SendsTheAutoBindFlag) {
  test::TConnected Session(176);
  Session.Socket.BindTWSOrdersToClient(true);
  EXPECT_EQ(Session.Sent(), (TFields{"15", "1", "1"}));
  Session.Socket.BindTWSOrdersToClient(false);
  EXPECT_EQ(Session.Sent(), (TFields{"15", "1", "0"}));
  EXPECT_TRUE(Session.Recorder.Lines().empty());
}

// ---------------------------------------------------------------- not connected

TEST(RequestOrderNotConnected, Reports504AndUsesNoId) {
  struct TCase {
    const char* Name;
    // Calls that return nothing are wrapped to give 0, and the bool of ModifyOrder is mapped to 1
    // or 0, so one table can hold them all.
    std::function<int32_t(TQorSocket&)> Request;
    int32_t Returned;
    std::string Error;
  };
  const std::string NotConnected = " 504 Not connected / connection lost";
  // The null orders come without a default order having been set, and the only error expected is
  // the one for the connection. Calls that name an order report under its id 5, the others under
  // -1.
  const TCase Cases[] = {
      {"place", [](TQorSocket& S) { return S.PlaceOrder(nullptr); }, -1, "error -1" + NotConnected},
      {"verify", [](TQorSocket& S) { return S.VerifyOrder(nullptr); }, -1,
       "error -1" + NotConnected},
      {"bracket",
       [](TQorSocket& S) {
         TQorOrder Parent;
         return S.PlaceBracketOrder(Parent, {});
       },
       -1, "error -1" + NotConnected},
      {"exercise", [](TQorSocket& S) { return S.ExerciseOptions(nullptr, false, 0); }, -1,
       "error -1" + NotConnected},
      {"modify", [](TQorSocket& S) { return S.ModifyOrder(5, 0, 1, otNoChange, 1, 1) ? 1 : 0; }, 0,
       "error 5" + NotConnected},
      {"cancel",
       [](TQorSocket& S) {
         S.CancelOrder(5);
         return 0;
       },
       0, "error 5" + NotConnected},
      {"cancel at time",
       [](TQorSocket& S) {
         S.CancelOrderAtTime(5, {});
         return 0;
       },
       0, "error 5" + NotConnected},
      {"global cancel",
       [](TQorSocket& S) {
         S.RequestGlobalCancel();
         return 0;
       },
       0, "error -1" + NotConnected},
      {"bind",
       [](TQorSocket& S) {
         S.BindTWSOrdersToClient(true);
         return 0;
       },
       0, "error -1" + NotConnected},
  };
  for (const TCase& Case : Cases) {
    // A new socket for each row that is never connected, with the recorder attached before the
    // call so that the error is caught.
    TQorSocket Socket;
    test::TRecorder Recorder;
    Recorder.Attach(Socket);
    EXPECT_EQ(Case.Request(Socket), Case.Returned) << Case.Name;
    // Comparing the whole list also rules out a second error for the same call, for instance from
    // a pre-check.
    EXPECT_EQ(Recorder.Lines(), std::vector<std::string>{Case.Error}) << Case.Name;
    EXPECT_EQ(Socket.Orders().Count(), 0) << Case.Name;
    EXPECT_EQ(Socket.VerifiedOrders().Count(), 0) << Case.Name;
  }
}

}  // namespace
}  // namespace qor
