// TQorOrders: lookups by temporary id and client (latest entry wins, -1 as
// any client, the old-server rule), permanent id bookkeeping, duplicate
// detection, index safety, and ownership of the stored orders.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/QorOrders.h"

namespace qor {
namespace {

struct Entry {
  int32_t TempId;
  int32_t ClientId;
  int64_t PermId;
};

void Fill(TQorOrders& Book, const std::vector<Entry>& Entries) {
  for (const Entry& E : Entries) Book.Add(E.TempId, E.ClientId, E.PermId, std::make_unique<TQorOrder>());
}

std::unique_ptr<TQorOrder> Named(const std::string& Symbol) {
  auto Order = std::make_unique<TQorOrder>();
  Order->SetSymbol(Symbol);
  return Order;
}

std::vector<std::string> Symbols(const TQorOrders& Book) {
  std::vector<std::string> Result;
  for (int32_t I = 0; I < Book.Count(); ++I) Result.push_back(Book.GetItems(I)->Symbol());
  return Result;
}

// ---------------------------------------------------------------------------
// Lookups by temporary id
// ---------------------------------------------------------------------------

TEST(OrdersBookTempId, FindsTheLatestMatchUnderTheClientRule) {
  const std::vector<Entry> ClientZeroFirst = {{5, 0, 0}, {5, 1, 0}, {7, 1, 0}};
  const std::vector<Entry> ClientOneFirst = {{5, 1, 0}, {5, 0, 0}};
  struct Case {
    const char* Name;
    const std::vector<Entry>* Entries;
    int32_t ServerVersion;
    int32_t TempId;
    int32_t ClientId;
    int32_t Expected;
  };
  const Case Cases[] = {
      {"own client", &ClientZeroFirst, 0, 5, 1, 1},
      {"other client", &ClientZeroFirst, 0, 5, 0, 0},
      {"-1 takes the later entry", &ClientZeroFirst, 0, 5, -1, 1},
      {"-1 takes the later entry, other order", &ClientOneFirst, 0, 5, -1, 1},
      {"unknown client", &ClientZeroFirst, 0, 5, 2, -1},
      {"unknown temp id", &ClientZeroFirst, 0, 6, -1, -1},
      {"old server ignores unknown client", &ClientZeroFirst, 5, 5, 2, 1},
      {"old server ignores the earlier client", &ClientZeroFirst, 5, 5, 0, 1},
      {"old server from version 1", &ClientZeroFirst, 1, 5, 2, 1},
      {"old server up to version 8", &ClientZeroFirst, 8, 5, 2, 1},
      {"version 9 compares clients", &ClientZeroFirst, 9, 5, 2, -1},
      {"version 9 picks the client's entry", &ClientOneFirst, 9, 5, 1, 0},
      {"current version compares clients", &ClientZeroFirst, 100, 5, 2, -1},
      {"old server, unknown temp id", &ClientZeroFirst, 5, 6, 0, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQorOrders Book;
    Fill(Book, *C.Entries);
    Book.SetServerVersion(C.ServerVersion);
    EXPECT_EQ(Book.IndexOfTempId(C.TempId, C.ClientId), C.Expected);
    EXPECT_EQ(Book.GetOrder(C.TempId, C.ClientId), Book.GetItems(C.Expected));
  }
}

TEST(OrdersBookTempId, EmptyBookFindsNothing) {
  TQorOrders Book;
  EXPECT_EQ(Book.ServerVersion(), 0);
  EXPECT_EQ(Book.IndexOfTempId(0, -1), -1);
  EXPECT_EQ(Book.GetOrder(0, -1), nullptr);
  EXPECT_EQ(Book.IndexOfPermId(0), -1);
  EXPECT_EQ(Book.TempToPermId(0, -1), -1);
}

TEST(OrdersBookPermId, IndexOfPermIdTakesTheLatestAndMatchesZero) {
  TQorOrders Book;
  Fill(Book, {{1, 0, 40}, {2, 0, 0}, {3, 0, 40}, {4, 0, 0}, {5, 0, 41}});
  EXPECT_EQ(Book.IndexOfPermId(40), 2);
  EXPECT_EQ(Book.IndexOfPermId(41), 4);
  EXPECT_EQ(Book.IndexOfPermId(0), 3);
  EXPECT_EQ(Book.IndexOfPermId(42), -1);
}

// ---------------------------------------------------------------------------
// Permanent ids
// ---------------------------------------------------------------------------

TEST(OrdersBookPermId, PermanentIdGoesToTheFirstCallerOnly) {
  TQorOrders Book;
  Fill(Book, {{5, 1, 0}, {6, 1, 0}});
  Book.SetPermId(5, 1, 900);
  Book.SetPermId(6, 1, 900);
  EXPECT_EQ(Book.TempToPermId(5, 1), 900);
  EXPECT_EQ(Book.GetItems(1)->PermId(), 0);  // refused, so it keeps its 0
  EXPECT_EQ(Book.TempToPermId(6, 2), -1);
  EXPECT_EQ(Book.TempToPermId(7, 1), -1);
  // A different permanent id is still accepted by the second order.
  Book.SetPermId(6, 1, 901);
  EXPECT_EQ(Book.TempToPermId(6, 1), 901);
}

TEST(OrdersBookPermId, SetPermIdNeedsTheExactClient) {
  // Two entries for (5, 1) so the latest must win; one placed with client -1,
  // which only an explicit -1 reaches.
  const std::vector<Entry> Entries = {{5, 1, 0}, {5, 1, 0}, {5, -1, 0}, {6, 2, 0}};
  struct Case {
    const char* Name;
    int32_t ServerVersion;
    int32_t TempId;
    int32_t ClientId;
    int32_t Receiver;  // index given the permanent id, -1 for none
  };
  const Case Cases[] = {
      {"latest exact match", 0, 5, 1, 1},
      {"-1 is an ordinary client id", 0, 5, -1, 2},
      {"-1 is no wildcard", 0, 6, -1, -1},
      {"unknown client", 0, 5, 3, -1},
      {"unknown temp id", 0, 7, 1, -1},
      {"old server ignores the client", 5, 5, 3, 2},
      {"old server, other temp id", 8, 6, 0, 3},
      {"version 9 compares clients", 9, 5, 3, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQorOrders Book;
    Fill(Book, Entries);
    Book.SetServerVersion(C.ServerVersion);
    Book.SetPermId(C.TempId, C.ClientId, 900);
    for (int32_t I = 0; I < Book.Count(); ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(Book.GetItems(I)->PermId(), I == C.Receiver ? 900 : 0);
    }
  }
}

TEST(OrdersBookPermId, TempToPermIdUsesTheSameSearch) {
  const std::vector<Entry> Entries = {{5, 1, 11}, {5, 1, 12}, {5, -1, 13}, {6, 2, 14}, {8, 2, 0}};
  struct Case {
    const char* Name;
    int32_t ServerVersion;
    int32_t TempId;
    int32_t ClientId;
    int64_t Expected;
  };
  const Case Cases[] = {
      {"latest exact match", 0, 5, 1, 12},
      {"-1 is an ordinary client id", 0, 5, -1, 13},
      {"-1 is no wildcard", 0, 6, -1, -1},
      {"unknown client", 0, 5, 3, -1},
      {"unknown temp id", 0, 7, 2, -1},
      {"found, not yet numbered", 0, 8, 2, 0},
      {"old server ignores the client", 5, 5, 3, 13},
      {"old server, other temp id", 1, 6, 99, 14},
      {"version 9 compares clients", 9, 5, 3, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQorOrders Book;
    Fill(Book, Entries);
    Book.SetServerVersion(C.ServerVersion);
    EXPECT_EQ(Book.TempToPermId(C.TempId, C.ClientId), C.Expected);
  }
}

// ---------------------------------------------------------------------------
// Duplicate permanent ids
// ---------------------------------------------------------------------------

TEST(OrdersBookDuplicates, ReportsThePairOfTheHighestIndex) {
  constexpr int32_t Untouched1 = -7;
  constexpr int32_t Untouched2 = -8;
  struct Case {
    const char* Name;
    std::vector<int64_t> PermIds;
    bool Found;
    int32_t Index1;
    int32_t Index2;
  };
  const Case Cases[] = {
      {"empty", {}, false, Untouched1, Untouched2},
      {"one entry", {7}, false, Untouched1, Untouched2},
      {"distinct", {5, 6}, false, Untouched1, Untouched2},
      {"zeros never pair", {0, 0, 0}, false, Untouched1, Untouched2},
      {"pair among zeros", {7, 0, 7, 0}, true, 0, 2},
      {"adjacent pair", {7, 7}, true, 0, 1},
      {"three holders", {7, 7, 7}, true, 0, 2},
      {"two pairs: the later i wins", {7, 8, 7, 8}, true, 1, 3},
      {"highest i with a duplicate, not the last entry", {7, 7, 3}, true, 0, 1},
      {"lowest holder as Index1", {9, 7, 9, 7, 7}, true, 1, 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQorOrders Book;
    for (size_t I = 0; I < C.PermIds.size(); ++I)
      Book.Add(static_cast<int32_t>(I), 0, C.PermIds[I], std::make_unique<TQorOrder>());
    int32_t Index1 = Untouched1;
    int32_t Index2 = Untouched2;
    EXPECT_EQ(Book.FindDuplicatePermIds(Index1, Index2), C.Found);
    EXPECT_EQ(Index1, C.Index1);
    EXPECT_EQ(Index2, C.Index2);
  }
}

// ---------------------------------------------------------------------------
// List operations and index safety
// ---------------------------------------------------------------------------

TEST(OrdersBookList, AddStoresTheIdsAndReturnsTheIndex) {
  TQorOrders Book;
  auto First = Named("A");
  First->SetTempId(99);
  First->SetClientId(98);
  First->SetPermId(97);
  const TQorOrder* Stored = First.get();
  EXPECT_EQ(Book.Add(5, 1, 900, std::move(First)), 0);
  EXPECT_EQ(Book.Add(6, 2, 0, Named("B")), 1);
  ASSERT_EQ(Book.Count(), 2);
  EXPECT_EQ(Book.GetItems(0), Stored);  // the same object, not a copy
  EXPECT_EQ(Stored->TempId(), 5);
  EXPECT_EQ(Stored->ClientId(), 1);
  EXPECT_EQ(Stored->PermId(), 900);
  EXPECT_EQ(Stored->Symbol(), "A");
  EXPECT_EQ(Book.GetItems(1)->TempId(), 6);
}

TEST(OrdersBookList, AddWithoutAnOrderStoresABlankOne) {
  TQorOrders Book;
  EXPECT_EQ(Book.Add(5, 1, 900, nullptr), 0);
  ASSERT_NE(Book.GetItems(0), nullptr);
  EXPECT_EQ(Book.GetItems(0)->TempId(), 5);
  EXPECT_EQ(Book.GetItems(0)->ClientId(), 1);
  EXPECT_EQ(Book.GetItems(0)->PermId(), 900);
  EXPECT_EQ(Book.IndexOfTempId(5, 1), 0);
}

TEST(OrdersBookList, InsertClampsItsIndex) {
  struct Case {
    const char* Name;
    int32_t Index;
    std::vector<std::string> Expected;
  };
  const Case Cases[] = {
      {"front", 0, {"N", "A", "B"}},
      {"middle", 1, {"A", "N", "B"}},
      {"end", 2, {"A", "B", "N"}},
      {"negative goes to the front", -3, {"N", "A", "B"}},
      {"beyond the end appends", 5, {"A", "B", "N"}},
      {"INT_MIN", INT_MIN, {"N", "A", "B"}},
      {"INT_MAX", INT_MAX, {"A", "B", "N"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQorOrders Book;
    Book.Add(1, 0, 0, Named("A"));
    Book.Add(2, 0, 0, Named("B"));
    Book.Insert(C.Index, 7, 3, 70, Named("N"));
    EXPECT_EQ(Symbols(Book), C.Expected);
    const int32_t At = Book.IndexOfTempId(7, 3);
    ASSERT_NE(At, -1);
    EXPECT_EQ(Book.GetItems(At)->Symbol(), "N");
    EXPECT_EQ(Book.GetItems(At)->PermId(), 70);
  }
}

TEST(OrdersBookList, DeleteRemovesAndShifts) {
  TQorOrders Book;
  Book.Add(1, 0, 0, Named("A"));
  Book.Add(2, 0, 0, Named("B"));
  Book.Add(3, 0, 0, Named("C"));
  Book.Delete(1);
  EXPECT_EQ(Symbols(Book), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Book.IndexOfTempId(3, 0), 1);
  EXPECT_EQ(Book.IndexOfTempId(2, 0), -1);
}

TEST(OrdersBookList, IndexOutsideTheListIsIgnored) {
  TQorOrders Book;
  Book.Add(1, 0, 0, Named("A"));
  Book.Add(2, 0, 0, Named("B"));
  const TQorOrder* First = Book.GetItems(0);
  const TQorOrder* Second = Book.GetItems(1);
  TQorOrder Value;
  Value.SetSymbol("X");
  for (const int32_t Index : {-1, 2, 3, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(Book.GetItems(Index), nullptr);
    Book.Delete(Index);
    Book.SetItems(Index, Value);
    EXPECT_EQ(Symbols(Book), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Book.GetItems(0), First);
    EXPECT_EQ(Book.GetItems(1), Second);
  }
  EXPECT_EQ(Value.Symbol(), "X");
}

TEST(OrdersBookList, SetItemsCopiesIntoTheStoredOrder) {
  TQorOrders Book;
  Book.Add(5, 1, 900, Named("A"));
  TQorOrder* Stored = Book.GetItems(0);
  Stored->AddComboLegPrice(1.5);

  TQorOrder Value;
  Value.SetSymbol("B");
  Value.SetTempId(6);
  Value.SetClientId(2);
  Value.SetPermId(901);
  Value.AddComboLegPrice(2.5);
  Value.AddComboLegPrice(3.5);
  Book.SetItems(0, Value);

  ASSERT_EQ(Book.GetItems(0), Stored);  // stays in place
  EXPECT_EQ(Stored->Symbol(), "B");
  EXPECT_EQ(Stored->TempId(), 6);
  EXPECT_EQ(Stored->ClientId(), 2);
  EXPECT_EQ(Stored->PermId(), 901);
  EXPECT_EQ(Stored->ComboLegPriceList(), (std::vector<double>{2.5, 3.5}));

  // The caller keeps its order, and the two are independent from now on.
  Value.SetSymbol("C");
  Value.ClearComboLegPrice();
  EXPECT_EQ(Stored->Symbol(), "B");
  EXPECT_EQ(Stored->ComboLegPriceCount(), 2);

  // Setting an order onto itself keeps it whole.
  Book.SetItems(0, *Stored);
  EXPECT_EQ(Stored->Symbol(), "B");
  EXPECT_EQ(Stored->ComboLegPriceList(), (std::vector<double>{2.5, 3.5}));
}

// ---------------------------------------------------------------------------
// Ownership: checked by AddressSanitizer; a leaked order also fails the
// sanitized run at exit.
// ---------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressChecked = true;
#else
constexpr bool AddressChecked = false;
#endif

// Reads a field of an order that must have been freed; volatile so the read
// is not optimised away.
void ReadStale(const TQorOrder* Order) {
  volatile int32_t Sink = Order->TempId();
  (void)Sink;
}

TEST(OrdersBookOwnershipDeathTest, DeleteFreesTheOrder) {
  if (!AddressChecked) GTEST_SKIP() << "needs an AddressSanitizer build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TQorOrders Book;
        Book.Add(5, 1, 0, std::make_unique<TQorOrder>());
        const TQorOrder* Stale = Book.GetItems(0);
        Book.Delete(0);
        ReadStale(Stale);
      },
      "heap-use-after-free");
}

TEST(OrdersBookOwnershipDeathTest, DestroyingTheBookFreesItsOrders) {
  if (!AddressChecked) GTEST_SKIP() << "needs an AddressSanitizer build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const TQorOrder* Stale = nullptr;
        {
          TQorOrders Book;
          Book.Add(5, 1, 0, std::make_unique<TQorOrder>());
          Book.Add(6, 1, 0, std::make_unique<TQorOrder>());
          Stale = Book.GetItems(1);
        }
        ReadStale(Stale);
      },
      "heap-use-after-free");
}

TEST(OrdersBookOwnership, StoredOrdersSurviveTheirFormerOwner) {
  TQorOrders Book;
  {
    auto Order = Named("A");
    Book.Add(5, 1, 0, std::move(Order));
  }
  Book.Insert(0, 4, 1, 0, Named("B"));
  Book.Delete(0);
  EXPECT_EQ(Book.GetItems(0)->Symbol(), "A");  // ASan would flag a freed order
}

}  // namespace
}  // namespace qor
