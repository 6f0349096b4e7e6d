// The result collections: identities, field-wise writes, index edges, and
// the index kept beside each list staying right through inserts, deletes and
// writes that change an item's identity.
#include <gtest/gtest.h>

#include <string>

#include "model/QorCollections.h"

namespace qor {
namespace {

// Checks how four list types decide that two items are the same, and what a write by index may
// change. The usual path is to build items with Position or Details, add them, and ask Find for
// the index, where -1 means no match. Find compares identity fields rather than whole items, so a
// sparse item is enough to look up a full one. The portfolio tests also insert, delete and rewrite
// items, then ask Find again to show that lookups still agree with the positions in the list.
TQorPortfolioItem Position(int32_t ConId, std::string Account, double Quantity = 1) {
  TQorPortfolioItem Item;
  Item.InstrumentId = ConId;
  Item.Symbol = "IBM";
  Item.Local = "IBM";
  Item.Currency = "USD";
  Item.AccountName = std::move(Account);
  Item.Position = Quantity;
  return Item;
}

TEST(CollectionsAccountValues, IdentityIsKeyCurrencyAndAccount) {
  TQorAccountValues Values;
  struct TCase {
    const char* Key;
    const char* Value;
    const char* Currency;
    const char* Account;
    int32_t Index;  // reported for this update
  };
  // The rows are applied in this order to one list, so each expected index depends on the rows
  // before it; a row added in the middle shifts the later ones.
  const TCase Cases[] = {
      {"TotalCashValue", "100", "USD", "DU1", 0},
      {"Cash", "5", "USD", "DU1", 1},         // a key inside another key
      {"CashBalance", "7", "EUR", "DU1", 2},  // one key, two currencies
      {"CashBalance", "8", "USD", "DU1", 3},
      {"CashBalance", "9", "USD", "DU2", 4},       // one key, two accounts
      {"TotalCashValue", "101", "USD", "DU1", 0},  // the same identity: replaced
      {"DU1", "x", "", "DU2", 5},                  // a key equal to an account name
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(Values.Apply(Case.Key, Case.Value, Case.Currency, Case.Account), Case.Index)
        << Case.Key;
  // Seven updates leave six entries, because the second TotalCashValue replaced the value at index
  // 0 instead of appending.
  EXPECT_EQ(Values.Count(), 6);
  EXPECT_EQ(Values.Items(0), "TotalCashValue 101 USD DU1");
  EXPECT_EQ(Values.Items(1), "Cash 5 USD DU1");
  EXPECT_EQ(Values.Items(2), "CashBalance 7 EUR DU1");
  // The empty currency still takes its place in the line, hence the two spaces.
  EXPECT_EQ(Values.Items(5), "DU1 x  DU2");
  EXPECT_EQ(Values.IndexOf("CashBalance", "USD", "DU2"), 4);
  EXPECT_EQ(Values.IndexOf("CashBalance", "GBP", "DU2"), -1);
  // An index outside the list gives an empty string, at Count as well as below zero.
  EXPECT_EQ(Values.Items(6), "");
  EXPECT_EQ(Values.Items(-1), "");
}

TEST(CollectionsAccountValues, PartsThatRunTogetherStayApart) {
  // "A B" + "C" and "A" + "B C" join to the same line text but are two values.
  TQorAccountValues Values;
  // Key, currency and account joined with spaces would read "A B C D" for both updates, and the
  // second would then wrongly report index 0.
  EXPECT_EQ(Values.Apply("A B", "1", "C", "D"), 0);
  EXPECT_EQ(Values.Apply("A", "1", "B C", "D"), 1);
}

TEST(CollectionsPortfolio, PositionIsContractIdAndAccount) {
  TQorPortfolio Portfolio;
  TQorPortfolioItem Weekly1 = Position(101, "DU1");
  Weekly1.SecurityType = stOption;
  Weekly1.Expiry = "20240119";
  Weekly1.Strike = 100;
  Weekly1.Right = rtCall;
  TQorPortfolioItem Weekly2 = Weekly1;
  Weekly2.InstrumentId = 102;
  Weekly2.Expiry = "20240126";  // same month, another contract
  EXPECT_EQ(Portfolio.Add(Weekly1), 0);
  // Weekly2 differs from the stored item only in contract id and in the day of its expiry, so a
  // match on symbol, month, strike and right would wrongly find it here.
  EXPECT_EQ(Portfolio.Find(Weekly2), -1);
  EXPECT_EQ(Portfolio.Add(Weekly2), 1);
  EXPECT_EQ(Portfolio.Find(Position(101, "DU2")), -1);  // another account
  EXPECT_EQ(Portfolio.Find(Weekly2), 1);

  // Without a contract id the contract fields identify it, the whole expiry
  // and the exact strike included.
  TQorPortfolioItem Unknown = Weekly1;
  Unknown.InstrumentId = 0;
  // Weekly1 has the same contract fields, but it was stored with an id, and an item without one
  // does not match it. That is why the Add below appends at index 2.
  EXPECT_EQ(Portfolio.Find(Unknown), -1);
  EXPECT_EQ(Portfolio.Add(Unknown), 2);
  TQorPortfolioItem NearStrike = Unknown;
  // Far below any price step, so a strike compared with a tolerance or as rounded text would match
  // Unknown.
  NearStrike.Strike = 100.0000001;
  EXPECT_EQ(Portfolio.Find(NearStrike), -1);
  TQorPortfolioItem OtherWeek = Unknown;
  OtherWeek.Expiry = "20240126";
  EXPECT_EQ(Portfolio.Find(OtherWeek), -1);
  EXPECT_EQ(Portfolio.Find(Unknown), 2);
}

TEST(CollectionsPortfolio, WriteKeepsInstrumentIdAndTradingClass) {
  TQorPortfolio Portfolio;
  TQorPortfolioItem First = Position(7, "DU1", 10);
  First.TradingClass = "IBM";
  Portfolio.Add(First);
  TQorPortfolioItem Second = Position(8, "DU1", 20);
  Second.TradingClass = "NEW";
  Second.MarketPrice = 12.5;
  // Second carries id 8, yet the write succeeds and the stored item keeps id 7 and its trading
  // class, while position and market price are taken over.
  ASSERT_TRUE(Portfolio.SetItems(0, Second));
  const TQorPortfolioItem Stored = Portfolio.Items(0);
  EXPECT_EQ(Stored.InstrumentId, 7);
  EXPECT_EQ(Stored.TradingClass, "IBM");
  EXPECT_EQ(Stored.Position, 20);
  EXPECT_EQ(Stored.MarketPrice, 12.5);
  // Had the write filed the item under the incoming id 8, this lookup would give -1.
  EXPECT_EQ(Portfolio.Find(Position(7, "DU1")), 0);  // still filed under its id
}

TEST(CollectionsPortfolio, IndexEdgesDoNothingAndSayFalse) {
  TQorPortfolio Portfolio;
  Portfolio.Add(Position(1, "DU1"));
  EXPECT_FALSE(Portfolio.SetItems(1, Position(2, "DU1")));
  EXPECT_FALSE(Portfolio.SetItems(-1, Position(2, "DU1")));
  EXPECT_FALSE(Portfolio.Delete(1));
  EXPECT_FALSE(Portfolio.Delete(-1));
  EXPECT_FALSE(Portfolio.Insert(2, Position(2, "DU1")));
  EXPECT_FALSE(Portfolio.Insert(-1, Position(2, "DU1")));
  // Items answers a bad index with a default item, whose id is 0, while Item answers with a null
  // pointer that the caller has to check.
  EXPECT_EQ(Portfolio.Items(5).InstrumentId, 0);
  EXPECT_EQ(Portfolio.Item(1), nullptr);
  EXPECT_EQ(Portfolio.Count(), 1);
  // Insert accepts one index more than SetItems and Delete: with one item stored, 1 is valid here
  // but was refused by both of them above.
  EXPECT_TRUE(Portfolio.Insert(1, Position(2, "DU1")));  // at Count: appends
  EXPECT_EQ(Portfolio.Find(Position(2, "DU1")), 1);
}

TEST(CollectionsPortfolio, IndexFollowsInsertDeleteAndIdentityChanges) {
  TQorPortfolio Portfolio;
  for (int32_t ConId = 1; ConId <= 4; ++ConId) Portfolio.Add(Position(ConId, "DU1"));
  // Inserting at the front moves every stored item up by one, so an index that recorded only the
  // new item would report the others one place too low.
  Portfolio.Insert(0, Position(9, "DU1"));  // 9 1 2 3 4
  EXPECT_EQ(Portfolio.Find(Position(9, "DU1")), 0);
  EXPECT_EQ(Portfolio.Find(Position(4, "DU1")), 4);
  Portfolio.Delete(2);  // 9 1 3 4
  EXPECT_EQ(Portfolio.Find(Position(2, "DU1")), -1);
  EXPECT_EQ(Portfolio.Find(Position(3, "DU1")), 2);
  // A write that moves an item to another account files it there.
  TQorPortfolioItem Moved = Position(3, "DU2");
  // Unlike the contract id, the account is taken from the written item, so the identity changes
  // and the old entry must go as well as the new one appear.
  Portfolio.SetItems(2, Moved);
  EXPECT_EQ(Portfolio.Find(Position(3, "DU1")), -1);
  EXPECT_EQ(Portfolio.Find(Moved), 2);
  // Two items of one identity: the first wins, and the second takes over
  // when the first goes.
  Portfolio.Add(Position(1, "DU1"));
  // Add does not look for duplicates: the list is now 9 1 3 4 1, with the same identity at 1 and
  // 4.
  EXPECT_EQ(Portfolio.Find(Position(1, "DU1")), 1);
  Portfolio.Delete(1);
  // Deleting index 1 leaves 9 3 4 1, so the remaining duplicate has moved from 4 to 3.
  EXPECT_EQ(Portfolio.Find(Position(1, "DU1")), 3);
  Portfolio.Clear();
  EXPECT_EQ(Portfolio.Count(), 0);
  EXPECT_EQ(Portfolio.Find(Position(9, "DU1")), -1);
}

// Sets just the two numbers that the identity test varies; everything else keeps its default.
TQorInstrumentSpecItem Details(int32_t DataId, int32_t ContractId) {
  TQorInstrumentSpecItem Item;
  Item.DataID = DataId;
  Item.ContractId = ContractId;
  return Item;
}

TEST(CollectionsInstrumentSpec, IdentityByRequestAndContract) {
  struct TCase {
    const char* Name;
    int32_t StoredDataId, StoredConId;
    int32_t DataId, ConId;
    bool Matches;
  };
  // A request id of -1 means none, and then the contract id alone decides, provided it is not 0.
  // Other negative ids match nothing, not even an equal item.
  const TCase Cases[] = {
      {"same request, same contract", 7, 100, 7, 100, true},
      {"same request, another contract of the answer", 7, 100, 7, 101, false},
      {"another request", 7, 100, 8, 100, false},
      {"no request id, same contract", -1, 100, -1, 100, true},
      {"no request id, contract 0", -1, 0, -1, 0, false},
      {"other negative request id", -2, 100, -2, 100, false},
  };
  for (const TCase& Case : Cases) {
    // A new list for each case, so the only possible results are 0 and -1.
    TQorInstrumentSpec List;
    List.Add(Details(Case.StoredDataId, Case.StoredConId));
    EXPECT_EQ(List.Find(Details(Case.DataId, Case.ConId)), Case.Matches ? 0 : -1) << Case.Name;
  }
}

TEST(CollectionsInstrumentSpec, WriteKeepsFundValuesLastTradeDateAndReasons) {
  TQorInstrumentSpec List;
  TQorInstrumentSpecItem First = Details(7, 100);
  First.FundValues.FundName = "First fund";
  First.LastTradeDate = "20250101";
  First.IneligibilityReason.push_back({"1", "first"});
  First.MarketName = "A";
  List.Add(First);
  // Second has the same identity as First and no ineligibility reasons, so a plain overwrite would
  // leave that list empty.
  TQorInstrumentSpecItem Second = Details(7, 100);
  Second.FundValues.FundName = "Second fund";
  Second.LastTradeDate = "20260101";
  Second.MarketName = "B";
  Second.SuggestedSizeIncrement = 5;
  List.SetItems(0, Second);
  const TQorInstrumentSpecItem Stored = List.Items(0);
  EXPECT_EQ(Stored.MarketName, "B");
  EXPECT_EQ(Stored.SuggestedSizeIncrement, 5);
  EXPECT_EQ(Stored.FundValues.FundName, "First fund");
  EXPECT_EQ(Stored.LastTradeDate, "20250101");
  // An assertion that stops the test, since the next line reads element 0.
  ASSERT_EQ(Stored.IneligibilityReason.size(), 1u);
  EXPECT_EQ(Stored.IneligibilityReason[0].Description, "first");
}

TEST(CollectionsBondSpec, WriteKeepsTradingAndLiquidHours) {
  TQorBondSpec Bonds;
  TQorBondSpecItem First;
  First.DataID = 3;
  First.ContractId = 55;
  First.TradingHours = "first hours";
  First.LiquidHours = "first liquid";
  Bonds.Add(First);
  // Copied from First so that the identity stays equal; only the hours and the coupon differ.
  TQorBondSpecItem Second = First;
  Second.TradingHours = "second hours";
  Second.LiquidHours = "second liquid";
  Second.Coupon = 4.25;
  EXPECT_EQ(Bonds.Find(Second), 0);
  // The coupon shows that the write took place, so the unchanged hours below are kept on purpose
  // and not the result of a refused write.
  Bonds.SetItems(0, Second);
  EXPECT_EQ(Bonds.Items(0).Coupon, 4.25);
  EXPECT_EQ(Bonds.Items(0).TradingHours, "first hours");
  EXPECT_EQ(Bonds.Items(0).LiquidHours, "first liquid");
}

}  // namespace
}  // namespace qor
