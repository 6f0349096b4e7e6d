// The simulator's account requests, driven over a socket pair: account and
// portfolio updates that follow the fills of market orders, profit and
// loss, the advisor configuration and the user info. The test replays the
// seed's walk, so it knows every price a fill and a valuation use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "sim/market.h"
#include "sim/session.h"
#include "sim_link.h"
#include "sim_order_requests.h"

namespace qorsim {
namespace {

using namespace simtest;

constexpr double StartingCash = 1000000;
// The stock orders placed here, 10 to 200 shares, are all expected to pay exactly this amount, so
// expected figures take it off once per order.
constexpr double MinimumCommission = 1.00;

TFieldList Subscribe(const std::string& Account = "") { return {"6", "2", "1", Account}; }
TFieldList Unsubscribe() { return {"6", "2", "0", ""}; }

// The first quote of a symbol's walk: with no update steps, the one every
// fill and valuation of the test uses.
TQuote FirstQuote(const std::string& Symbol) { return TMarket(1).Quote(Symbol); }

struct TValue {
  std::string Key;
  std::string Value;
  std::string Currency;
  std::string Account;
};

// Fields are taken in wire order, so the reads must not be rearranged. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value; after a mismatch the reading
// simply goes on.
TValue ReadValue(const TFieldList& M) {
  TRequest R(M);
  EXPECT_EQ(R.Int(), 6);
  EXPECT_EQ(R.Int(), 2);
  TValue V;
  V.Key = R.Text();
  V.Value = R.Text();
  V.Currency = R.Text();
  V.Account = R.Text();
  EXPECT_TRUE(R.AtEnd());
  return V;
}

// "key currency" -> value, of every account value among the messages.
std::map<std::string, double> Values(const TMessages& Got, const std::string& Account) {
  std::map<std::string, double> Found;
  for (const auto& M : Got)
    if (IdOf(M) == 6) {
      const TValue V = ReadValue(M);
      EXPECT_EQ(V.Account, Account);
      // Skipping values without a currency keeps std::stod, which throws on text that is no
      // number, away from entries like AccountType. The currency is part of the key, so
      // CashBalance USD and CashBalance EUR stay apart; a key sent twice keeps its later value.
      if (!V.Currency.empty()) Found[V.Key + " " + V.Currency] = std::stod(V.Value);
    }
  return Found;
}

struct TPortfolio {
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string PrimaryExchange;
  std::string Currency;
  std::string LocalSymbol;
  std::string TradingClass;
  double Position = 0;
  double MarketPrice = 0;
  double MarketValue = 0;
  double AverageCost = 0;
  double Unrealized = 0;
  double Realized = 0;
  std::string Account;
};

// Version 8, as the client reads it: no primary exchange tail.
TPortfolio ReadPortfolio(const TFieldList& M) {
  TRequest R(M);
  EXPECT_EQ(R.Int(), 7);
  EXPECT_EQ(R.Int(), 8);
  TPortfolio P;
  P.ConId = R.Int();
  P.Symbol = R.Text();
  P.SecType = R.Text();
  // These four results are dropped, but the reads have to stay: each moves on by one field, and
  // without them PrimaryExchange would receive the expiry.
  R.Text();   // expiry
  R.Float();  // strike
  R.Text();   // right
  R.Text();   // multiplier
  P.PrimaryExchange = R.Text();
  P.Currency = R.Text();
  P.LocalSymbol = R.Text();
  P.TradingClass = R.Text();
  P.Position = R.Float();
  P.MarketPrice = R.Float();
  P.MarketValue = R.Float();
  P.AverageCost = R.Float();
  P.Unrealized = R.Float();
  P.Realized = R.Float();
  P.Account = R.Text();
  EXPECT_TRUE(R.AtEnd());
  EXPECT_FALSE(R.Malformed());
  return P;
}

std::vector<TPortfolio> PortfolioOf(const TMessages& Got) {
  std::vector<TPortfolio> Found;
  for (const auto& M : Got)
    if (IdOf(M) == 7) Found.push_back(ReadPortfolio(M));
  return Found;
}

// A shape check for HH:MM, since the time depends on when the test runs: 09:30 passes, 9:30 has
// four characters and fails. The size is tested first so that the indexes after it are in range,
// and the casts keep a negative char, which is undefined there, from std::isdigit.
bool LooksLikeClock(const std::string& Text) {
  return Text.size() == 5 && Text[2] == ':' && std::isdigit(static_cast<unsigned char>(Text[0])) &&
         std::isdigit(static_cast<unsigned char>(Text[4]));
}

// ---------------------------------------------------------------- updates

TEST(SimAccountUpdates, DownloadIsValuesPortfolioTimeThenEnd) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const TQuote Q = FirstQuote("IBM");
  ASSERT_EQ(Link.Ask(PlaceOrder(176, 1, Market("BUY", 100))).size(), 5u);
  const int64_t IbmId = StockContractId(Link, "IBM");

  const auto Got = Link.Ask(Subscribe());
  // Four messages are the least this answer can hold: a value, the IBM position, the time and the
  // end. Stopping here keeps the size() - 2 indexes and Order.end() - 1 below valid.
  ASSERT_GE(Got.size(), 4u);
  // Values, then the positions, then the time, then the end.
  std::vector<int64_t> Order = Ids(Got);
  // The ids are 6 for values, 7 for positions and 8 for the time, so rising ids mean the right
  // order. The last message, 54, is checked by itself below.
  EXPECT_TRUE(std::is_sorted(Order.begin(), Order.end() - 1)) << ::testing::PrintToString(Order);
  EXPECT_EQ(std::count(Order.begin(), Order.end(), 7), 1);
  EXPECT_EQ(Got[Got.size() - 2].at(0), "8");
  EXPECT_EQ(Got[Got.size() - 2].at(1), "1");
  EXPECT_TRUE(LooksLikeClock(Got[Got.size() - 2].at(2))) << Got[Got.size() - 2].at(2);
  EXPECT_EQ(Got.back(), (TFieldList{"54", "1", "DU1000001"}));

  bool SawType = false;
  for (const auto& M : Got)
    if (IdOf(M) == 6 && ReadValue(M).Key == "AccountType") {
      SawType = true;
      EXPECT_EQ(ReadValue(M).Currency, "");
    }
  EXPECT_TRUE(SawType);

  // The buy fills at the ask while the position is valued at the last price. With an ask of 150.00
  // and a last of 149.99, cash is 1,000,000 - 15,000 - 1 = 984,999, the position is worth 14,999
  // and the unrealized result is -1.00.
  const double Ask = Cents(Q.Ask);
  const double Last = Cents(Q.Last);
  const double Cash = StartingCash - 100 * Ask - MinimumCommission;
  const auto V = Values(Got, "DU1000001");
  for (const char* Key : {"NetLiquidation USD", "TotalCashValue USD", "CashBalance USD",
                          "CashBalance EUR", "AvailableFunds USD", "BuyingPower USD",
                          "GrossPositionValue USD", "UnrealizedPnL USD", "RealizedPnL USD"})
    EXPECT_TRUE(V.count(Key)) << Key;
  EXPECT_NEAR(V.at("CashBalance USD"), Cash, 0.005);
  EXPECT_NEAR(V.at("TotalCashValue USD"), Cash, 0.005);
  EXPECT_NEAR(V.at("CashBalance EUR"), 0, 0.005);
  EXPECT_NEAR(V.at("GrossPositionValue USD"), 100 * Last, 0.005);
  EXPECT_NEAR(V.at("NetLiquidation USD"), Cash + 100 * Last, 0.005);
  EXPECT_NEAR(V.at("UnrealizedPnL USD"), 100 * (Last - Ask), 0.005);
  EXPECT_NEAR(V.at("RealizedPnL USD"), 0, 0.005);
  // A quarter of the position's value is held back from net liquidation: for a position of 14,999
  // that is 3,749.75.
  EXPECT_NEAR(V.at("AvailableFunds USD"), Cash + 100 * Last - 0.25 * 100 * Last, 0.005);

  const TPortfolio P = PortfolioOf(Got).at(0);
  EXPECT_EQ(P.ConId, IbmId);  // the contract id of the contract details
  EXPECT_EQ(P.Symbol, "IBM");
  EXPECT_EQ(P.SecType, "STK");
  EXPECT_EQ(P.PrimaryExchange, "NYSE");
  EXPECT_EQ(P.Currency, "USD");
  EXPECT_EQ(P.LocalSymbol, "IBM");
  EXPECT_EQ(P.TradingClass, "IBM");
  EXPECT_EQ(P.Position, 100);
  EXPECT_DOUBLE_EQ(P.MarketPrice, Last);
  EXPECT_NEAR(P.MarketValue, 100 * Last, 0.005);
  // Average cost is the bare fill price: the commission has come out of cash but is in neither
  // this figure nor the unrealized result.
  EXPECT_DOUBLE_EQ(P.AverageCost, Ask);
  EXPECT_NEAR(P.Unrealized, 100 * (Last - Ask), 0.005);
  EXPECT_EQ(P.Realized, 0);
  EXPECT_EQ(P.Account, "DU1000001");
}

// One subscription is followed through a buy, a partial sell, a fill in another account and an
// unsubscribe. The steps build on each other: Cash after the buy is the base for the cash expected
// after the sell.
TEST(SimAccountUpdates, FillSendsTheChangedPositionAndValuesAtOnce) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const TQuote Q = FirstQuote("IBM");
  const auto Download = Link.Ask(Subscribe("DU1000001"));
  EXPECT_TRUE(PortfolioOf(Download).empty());
  EXPECT_NEAR(Values(Download, "DU1000001").at("CashBalance USD"), StartingCash, 0.005);

  const auto Bought = Link.Ask(PlaceOrder(176, 1, Market("BUY", 200)));
  const std::vector<int64_t> Order = Ids(Bought);
  ASSERT_GE(Order.size(), 8u);
  EXPECT_EQ(std::vector<int64_t>(Order.begin(), Order.begin() + 5),
            (std::vector<int64_t>{5, 3, 3, 11, 59}));
  // An update after a fill ends with the time, without the 54 that closes a download.
  EXPECT_EQ(Order.back(), 8);
  const auto Portfolio = PortfolioOf(Bought);
  ASSERT_EQ(Portfolio.size(), 1u);
  EXPECT_EQ(Portfolio[0].Position, 200);
  const auto Changed = Values(Bought, "DU1000001");
  const double Cash = StartingCash - 200 * Cents(Q.Ask) - MinimumCommission;
  EXPECT_NEAR(Changed.at("CashBalance USD"), Cash, 0.005);
  EXPECT_NEAR(Changed.at("NetLiquidation USD"), Cash + 200 * Cents(Q.Last), 0.005);
  // Only what changed: the account's type, code and rates stay as sent.
  for (const auto& M : Bought)
    if (IdOf(M) == 6) {
      const std::string Key = ReadValue(M).Key;
      EXPECT_TRUE(Key != "AccountType" && Key != "AccountCode" && Key != "ExchangeRate") << Key;
    }

  // A partial close realises the spread less the commission.
  const auto Sold = Link.Ask(PlaceOrder(176, 2, Market("SELL", 80)));
  const auto After = PortfolioOf(Sold);
  ASSERT_EQ(After.size(), 1u);
  EXPECT_EQ(After[0].Position, 120);
  // With a bid of 149.98 and an ask of 150.00 this is 80 * -0.02 - 1 = -2.60. The commission here
  // is the sell's; the buy's is not counted as realized and has already reduced Cash.
  const double Realized = Cents(80 * (Cents(Q.Bid) - Cents(Q.Ask)) - MinimumCommission);
  EXPECT_NEAR(After[0].Realized, Realized, 0.005);
  const auto Later = Values(Sold, "DU1000001");
  EXPECT_NEAR(Later.at("RealizedPnL USD"), Realized, 0.005);
  EXPECT_NEAR(Later.at("CashBalance USD"), Cash + 80 * Cents(Q.Bid) - MinimumCommission, 0.005);

  // A fill of another account changes nothing here.
  TOrderFields Other = Market("BUY", 10);
  Other.Account = "DU1000002";
  // The exact list matters: a 6, 7 or 8 after the five order messages would mean that the other
  // account's fill had reached this subscription.
  EXPECT_EQ(Ids(Link.Ask(PlaceOrder(176, 3, Other))), (std::vector<int64_t>{5, 3, 3, 11, 59}));

  // Unsubscribed, a fill sends the order's messages alone.
  EXPECT_TRUE(Link.Ask(Unsubscribe()).empty());
  EXPECT_EQ(Ids(Link.Ask(PlaceOrder(176, 4, Market("BUY", 10)))),
            (std::vector<int64_t>{5, 3, 3, 11, 59}));
}

TEST(SimAccountUpdates, OptionPositionHasItsContractDetailsId) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const TInstrument& Listed = MiddleOption(1, "20270618", "C");
  const std::string Strike = ClientFloat(Listed.Strike);
  const auto Details = Link.Ask({"9", "8", "2", "0", "IBM", "OPT", "20270618", Strike, "CALL",
                                 "100", "SMART", "", "USD", "", "", "0", "", "", ""});
  ASSERT_EQ(Ids(Details), (std::vector<int64_t>{10, 52}));
  const int64_t OptionId = std::stoll(Details[0].at(12));
  EXPECT_EQ(OptionId, Listed.ConId);

  // The order describes the option by expiry, strike, right and multiplier; the contract id found
  // above is not handed over, so the portfolio has to arrive at the same id by itself.
  TOrderFields Call = Market("BUY", 2);
  Call.SecType = "OPT";
  Call.Expiry = "20270618";
  Call.Strike = Listed.Strike;
  Call.Right = "CALL";
  Call.Multiplier = "100";
  ASSERT_EQ(Link.Ask(PlaceOrder(176, 1, Call)).size(), 5u);
  const auto Got = Link.Ask(Subscribe());
  const auto Portfolio = PortfolioOf(Got);
  ASSERT_EQ(Portfolio.size(), 1u);
  EXPECT_EQ(Portfolio[0].ConId, OptionId);
  EXPECT_EQ(Portfolio[0].LocalSymbol, Listed.LocalSymbol);
  EXPECT_EQ(Portfolio[0].Position, 2);
  // Options move cash by the multiplier and pay 65 cents a contract.
  const TQuote Q = FirstQuote("IBM");
  // Average cost is per contract, multiplier included, and the fill uses the quote of the symbol
  // IBM. At an ask of 150.00 it is 15,000; two contracts cost 30,000 plus 1.30 commission, which
  // leaves 969,998.70 in cash.
  EXPECT_DOUBLE_EQ(Portfolio[0].AverageCost, 100 * Cents(Q.Ask));
  EXPECT_NEAR(Values(Got, "DU1000001").at("CashBalance USD"),
              StartingCash - 2 * 100 * Cents(Q.Ask) - 2 * 0.65, 0.005);
}

TEST(SimAccountUpdates, SecondAccountAndUnknownAccount) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  // No AAPL has been bought, so the sale opens a short position. It shows below as -50 and as cash
  // received: at a bid of 200.00, 1,000,000 + 10,000 - 1 = 1,009,999.
  TOrderFields Other = Market("SELL", 50, "AAPL");
  Other.Account = "DU1000002";
  ASSERT_EQ(Link.Ask(PlaceOrder(176, 1, Other)).size(), 5u);
  ASSERT_EQ(Link.Ask(PlaceOrder(176, 2, Market("BUY", 10))).size(), 5u);

  const auto Got = Link.Ask(Subscribe("DU1000002"));
  const auto Portfolio = PortfolioOf(Got);
  ASSERT_EQ(Portfolio.size(), 1u);  // the other account's IBM is not here
  EXPECT_EQ(Portfolio[0].Symbol, "AAPL");
  EXPECT_EQ(Portfolio[0].Position, -50);
  EXPECT_EQ(Portfolio[0].PrimaryExchange, "NASDAQ");
  EXPECT_EQ(Got.back(), (TFieldList{"54", "1", "DU1000002"}));
  const double Cash = StartingCash + 50 * Cents(FirstQuote("AAPL").Bid) - MinimumCommission;
  EXPECT_NEAR(Values(Got, "DU1000002").at("CashBalance USD"), Cash, 0.005);

  const auto Refused = Link.Ask(Subscribe("U999"));
  ASSERT_EQ(Refused.size(), 1u);
  EXPECT_EQ(ReadError(176, Refused[0]).Code, 321);
}

TEST(SimAccountUpdates, PricesRefreshWhileSubscribed) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, QuickSteps));
  Link.Send(PlaceOrder(176, 1, Market("BUY", 100)));
  Link.Send(Subscribe());
  // The download, then portfolio updates as the walk moves the price.
  const auto Updates = Collect(
      Link, 3, [](const TFieldList& M) { return IdOf(M) == 7; },
      [](const TFieldList&) { return false; });
  ASSERT_EQ(Updates.size(), 3u);
  // The walk is moving, so the price in a message is not known beforehand. Each message is checked
  // against itself instead: value and unrealized result must follow from its own price and average
  // cost.
  for (const auto& M : Updates) {
    const TPortfolio P = ReadPortfolio(M);
    EXPECT_EQ(P.Position, 100);
    EXPECT_NEAR(P.MarketValue, 100 * P.MarketPrice, 0.005);
    EXPECT_NEAR(P.Unrealized, 100 * (P.MarketPrice - P.AverageCost), 0.005);
  }
  // A refresh is sent because something moved.
  EXPECT_NE(Updates[1], Updates[2]);
}

// ---------------------------------------------------------------- profit and loss

TEST(SimAccountPnl, LayoutsByServerVersion) {
  struct TCase {
    int32_t Sv;
    size_t PnlFields;
    size_t SingleFields;
  };
  // The versions lie on both sides of each change: 129 adds the unrealized result and 135 the
  // realized one. At 128 the account message is id, request id and daily result, 3 fields; the
  // single one adds position and value, making 5.
  const TCase Cases[] = {{128, 3, 5}, {129, 4, 6}, {134, 4, 6}, {135, 5, 7}, {199, 5, 7}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Case.Sv, NoSteps));
    const TQuote Q = FirstQuote("IBM");
    ASSERT_EQ(Link.Ask(PlaceOrder(Case.Sv, 1, Market("BUY", 100))).size(), 5u);
    ASSERT_EQ(Link.Ask(PlaceOrder(Case.Sv, 2, Market("SELL", 40))).size(), 5u);
    // Of 100 shares bought, 40 are sold and 60 remain. With bid 149.98, last 149.99 and ask
    // 150.00, unrealized is 60 * -0.01 = -0.60, realized is 40 * -0.02 - 1 = -1.80, and the daily
    // result is their sum, -2.40.
    const double Unrealized = Cents(60 * (Cents(Q.Last) - Cents(Q.Ask)));
    const double Realized = Cents(40 * (Cents(Q.Bid) - Cents(Q.Ask)) - MinimumCommission);

    const auto Pnl = Link.Ask({"92", "61", "DU1000001", ""});
    ASSERT_EQ(Pnl.size(), 1u);
    ASSERT_EQ(Pnl[0].size(), Case.PnlFields);
    TRequest R(Pnl[0]);
    EXPECT_EQ(R.Int(), 94);
    EXPECT_EQ(R.Int(), 61);
    EXPECT_NEAR(R.Float(), Unrealized + Realized, 0.005);
    if (Case.Sv >= 129) {
      EXPECT_NEAR(R.Float(), Unrealized, 0.005);
    }
    if (Case.Sv >= 135) {
      EXPECT_NEAR(R.Float(), Realized, 0.005);
    }

    const auto Ibm = std::to_string(StockContractId(Link, "IBM"));
    const auto Single = Link.Ask({"94", "62", "", "", Ibm});
    ASSERT_EQ(Single.size(), 1u);
    ASSERT_EQ(Single[0].size(), Case.SingleFields);
    TRequest S(Single[0]);
    EXPECT_EQ(S.Int(), 95);
    EXPECT_EQ(S.Int(), 62);
    EXPECT_EQ(S.Float(), 60);  // position
    EXPECT_NEAR(S.Float(), Unrealized + Realized, 0.005);
    // The position's value comes after this optional field, so it is the fifth field at version
    // 128 and the sixth from 129.
    if (Case.Sv >= 129) {
      EXPECT_NEAR(S.Float(), Unrealized, 0.005);
    }
    EXPECT_NEAR(S.Float(), 60 * Cents(Q.Last), 0.005);  // value
    if (Case.Sv >= 135) {
      EXPECT_NEAR(S.Float(), Realized, 0.005);
    }
  }
}

TEST(SimAccountPnl, RepeatsUntilCancelled) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, QuickSteps));
  Link.Send(TFieldList{"92", "71", "", ""});
  Link.Send(TFieldList{"94", "72", "", "", "12345"});
  // Builds a filter for one stream from message id and request id. The request id is at index 1
  // because these messages carry no version. Both are captured by value, so the returned lambda
  // can outlive this call.
  const auto Is = [](int64_t Id, const char* DataId) {
    return [Id, DataId](const TFieldList& M) { return IdOf(M) == Id && M.at(1) == DataId; };
  };
  Collect(Link, 3, Is(94, "71"), [](const TFieldList&) { return false; });
  Link.Send(TFieldList{"93", "71"});
  // Reads off what was sent before the cancel took effect. A late 94 for request 71 would
  // otherwise fail the next Collect, whose last filter names the messages that must not arrive.
  Link.UntilMarker();
  // The single position's stream goes on; the account's has stopped.
  Collect(Link, 3, Is(95, "72"), Is(94, "71"));
  Link.Send(TFieldList{"95", "72"});
  Link.UntilMarker();
  // A new account stream gives the simulator something to send, so the silence of request 72 is
  // observed across three later messages.
  Link.Send(TFieldList{"92", "73", "", ""});
  Collect(Link, 3, Is(94, "73"), Is(95, "72"));
}

// ---------------------------------------------------------------- advisor, user

TEST(SimAccountAdvisor, ReplacedConfigurationIsServedBack) {
  // From version 157 the replace request carries an id and is answered with message 103; at 156 it
  // has no id and success is silent. In both cases the real proof is reading the configuration
  // back.
  for (const int32_t Sv : {156, 157}) {
    SCOPED_TRACE(Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    const auto Groups = Link.Ask({"18", "1", "1"});
    ASSERT_EQ(Groups.size(), 1u);
    ASSERT_EQ(Groups[0].size(), 4u);
    EXPECT_EQ(TFieldList(Groups[0].begin(), Groups[0].begin() + 3), (TFieldList{"16", "1", "1"}));
    EXPECT_NE(Groups[0][3].find("<ListOfGroups>"), std::string::npos);
    EXPECT_NE(Groups[0][3].find("<String>DU1000002</String>"), std::string::npos);

    const std::string Xml = "<ListOfGroups><Group><name>Two</name></Group></ListOfGroups>";
    TFieldList Replace = {"19", "1", "1", Xml};
    if (Sv >= 157) Replace.push_back("81");
    const auto Replaced = Link.Ask(Replace);
    if (Sv >= 157) {
      ASSERT_EQ(Replaced.size(), 1u);
      EXPECT_EQ(Replaced[0].size(), 3u);
      EXPECT_EQ(Replaced[0][0], "103");
      EXPECT_EQ(Replaced[0][1], "81");
    } else {
      EXPECT_TRUE(Replaced.empty());
    }
    EXPECT_EQ(Link.Ask({"18", "1", "1"}), (TMessages{TFieldList{"16", "1", "1", Xml}}));
    // Replacing the groups, type 1, must leave the aliases, type 3, as they were.
    const auto Aliases = Link.Ask({"18", "1", "3"});
    ASSERT_EQ(Aliases.size(), 1u);
    EXPECT_NE(Aliases[0].at(3).find("<ListOfAccountAliases>"), std::string::npos);
  }
}

TEST(SimAccountAdvisor, ProfilesGoneFromOneSeventySeven) {
  // The version is fixed when a link opens, so two behaviours need two links. From 177 type 2 is
  // refused with its own code, 585, while type 4 gets the general 321.
  TSimLink Old;
  ASSERT_TRUE(Old.Open(176, NoSteps));
  const auto Profiles = Old.Ask({"18", "1", "2"});
  ASSERT_EQ(Profiles.size(), 1u);
  EXPECT_NE(Profiles[0].at(3).find("<ListOfAllocationProfiles>"), std::string::npos);

  TSimLink New;
  ASSERT_TRUE(New.Open(177, NoSteps));
  const auto Refused = New.Ask({"18", "1", "2"});
  ASSERT_EQ(Refused.size(), 1u);
  EXPECT_EQ(ReadError(177, Refused[0]).Code, 585);
  const auto Wrong = New.Ask({"18", "1", "4"});
  ASSERT_EQ(Wrong.size(), 1u);
  EXPECT_EQ(ReadError(177, Wrong[0]).Code, 321);
}

TEST(SimAccountUser, UserInfoCarriesTheWhiteBrandingId) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  EXPECT_EQ(Link.Ask({"104", "91"}), (TMessages{TFieldList{"107", "91", "QORSIM"}}));
}

// ---------------------------------------------------------------- faults

// A request one field off or with a malformed field is refused as a
// reading error under its id, when that id could be read.
TEST(SimAccountRequests, FaultyRequestsAreRefused) {
  struct TCase {
    const char* Name;
    int32_t Sv;
    TFieldList Request;
    int64_t Id;
  };
  // Id 8 is not reported in the case before 157: that layout has no id, so the 8 is just a field
  // too many. In the last case 9 comes ahead of the extra field and has been read by the time the
  // request is refused.
  const std::vector<TCase> Cases = {
      {"subscribe flag not 0 or 1", 176, {"6", "2", "2", ""}, -1},
      {"PnL id not a number", 176, {"92", "x", "", ""}, -1},
      {"PnL single without its contract id", 176, {"94", "5", "", ""}, 5},
      {"FA replace without its id", 157, {"19", "1", "1", "<x/>"}, -1},
      {"FA replace with an id before 157", 156, {"19", "1", "1", "<x/>", "8"}, -1},
      {"user info with a field too many", 176, {"104", "9", "x"}, 9},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Case.Sv, NoSteps));
    const TError E = ReadError(Case.Sv, Only(Link.Ask(Case.Request)));
    EXPECT_EQ(E.Code, 320);
    EXPECT_EQ(E.Id, Case.Id);
  }
}

}  // namespace
}  // namespace qorsim
