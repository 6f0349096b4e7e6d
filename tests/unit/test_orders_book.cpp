// TQorOrders: lookups by temporary id and client (latest entry wins, -1 as
// any client, the old-server rule), permanent id bookkeeping, duplicate
// detection, index safety, ownership of the stored orders, and the indices
// behind the lookups staying true to a plain scan whatever changes the ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "model/QorOrders.h"
#include "peer.h"

namespace qor {
namespace {

// Holds the three ids in the order Add takes them. In an Entry list the position of a row is also
// the index the stored order gets, and that is what the expected indices in the tables below refer
// to.
struct Entry {
  int32_t TempId;
  int32_t ClientId;
  int64_t PermId;
};

// Fills an empty book by appending, so Entries[N] ends up at index N. The orders are otherwise
// blank, which leaves the ids and the index as the only things that tell them apart.
void Fill(TQorOrders& Book, const std::vector<Entry>& Entries) {
  for (const Entry& E : Entries)
    Book.Add(E.TempId, E.ClientId, E.PermId, std::make_unique<TQorOrder>());
}

// Gives an order a symbol as a label that no lookup depends on, so a test can follow one order
// through inserts, deletes and copies whatever its ids become.
std::unique_ptr<TQorOrder> Named(const std::string& Symbol) {
  auto Order = std::make_unique<TQorOrder>();
  Order->SetSymbol(Symbol);
  return Order;
}

// Reads the book front to back through GetItems, so one comparison of the result checks the count,
// the sequence and which order sits where.
std::vector<std::string> Symbols(const TQorOrders& Book) {
  std::vector<std::string> Result;
  for (int32_t I = 0; I < Book.Count(); ++I) Result.push_back(Book.GetItems(I)->Symbol());
  return Result;
}

// ---------------------------------------------------------------------------
// Lookups by temporary id
// ---------------------------------------------------------------------------

TEST(OrdersBookTempId, FindsTheLatestMatchUnderTheClientRule) {
  // Temp id 5 sits at index 0 for client 0 and at index 1 for client 1. ClientOneFirst swaps the
  // two, so a rule that preferred a certain client over the later entry would fail one of the -1
  // rows.
  const std::vector<Entry> ClientZeroFirst = {{5, 0, 0}, {5, 1, 0}, {7, 1, 0}};
  const std::vector<Entry> ClientOneFirst = {{5, 1, 0}, {5, 0, 0}};
  struct Case {
    const char* Name;
    const std::vector<Entry>* Entries;
    // Points to one of the two lists above, so both must outlive the table.
    int32_t ServerVersion;
    int32_t TempId;
    int32_t ClientId;
    // Index of the entry that must be found, or -1 for none. With ClientZeroFirst and version 5,
    // asking for (5, 0) gives 1 and not 0, because the client is ignored and the later entry wins.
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
    // For a row that expects -1, GetItems(-1) returns null, so the same line also checks that
    // GetOrder gives null on a miss.
    EXPECT_EQ(Book.GetOrder(C.TempId, C.ClientId), Book.GetItems(C.Expected));
  }
}

// Zero is asked for on purpose: with no entries, neither a zero id nor the -1 wildcard may produce
// a hit, and TempToPermId must say -1 and not 0.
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
  // 40 is held at indices 0 and 2 and 0 at indices 1 and 3, so the expected answers are 2 and 3.
  // IndexOfPermId treats 0 as an ordinary value, unlike the duplicate search, which skips it.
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
  // Entry 0 already holds 900, so this call must change nothing, although (6, 1) itself matches an
  // entry.
  Book.SetPermId(6, 1, 900);
  EXPECT_EQ(Book.TempToPermId(5, 1), 900);
  EXPECT_EQ(Book.GetItems(1)->PermId(), 0);  // refused, so it keeps its 0
  // Temp id 6 exists, but only for client 1. A miss reports -1, which keeps it apart from the 0 of
  // an order that has no permanent id yet.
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
      {"latest exact match", 0, 5, 1, 1},        {"-1 is an ordinary client id", 0, 5, -1, 2},
      {"-1 is no wildcard", 0, 6, -1, -1},       {"unknown client", 0, 5, 3, -1},
      {"unknown temp id", 0, 7, 1, -1},          {"old server ignores the client", 5, 5, 3, 2},
      {"old server, other temp id", 8, 6, 0, 3}, {"version 9 compares clients", 9, 5, 3, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQorOrders Book;
    Fill(Book, Entries);
    Book.SetServerVersion(C.ServerVersion);
    Book.SetPermId(C.TempId, C.ClientId, 900);
    // Walks the whole book instead of looking only at the receiver, so an id written to a second
    // or a wrong entry also fails. With version 5, (5, 3) ignores the client and lands on index 2,
    // the last entry with temp id 5.
    for (int32_t I = 0; I < Book.Count(); ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(Book.GetItems(I)->PermId(), I == C.Receiver ? 900 : 0);
    }
  }
}

TEST(OrdersBookPermId, TempToPermIdUsesTheSameSearch) {
  // Each entry has its own permanent id, so the returned value shows which entry was found: 12
  // means index 1, 13 means index 2. The last entry holds 0 to separate a hit without a number (0)
  // from a miss (-1).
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
  // Start values that can be neither an index nor the -1 of a failed lookup. They show that the
  // outputs are left alone when nothing is found, and being different they also reveal swapped
  // outputs.
  constexpr int32_t Untouched1 = -7;
  constexpr int32_t Untouched2 = -8;
  struct Case {
    const char* Name;
    std::vector<int64_t> PermIds;
    bool Found;
    // Index2 is the highest index whose permanent id occurs elsewhere, and Index1 the lowest other
    // holder of that id. For {9, 7, 9, 7, 7} the highest is 4, holding 7, and the first 7 is at 1,
    // which gives 1 and 4.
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
    // The temp id follows the index, so the entries can only collide in their permanent ids.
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
  // The order arrives with ids that differ from the arguments of Add, to prove that the arguments
  // replace them.
  First->SetTempId(99);
  First->SetClientId(98);
  First->SetPermId(97);
  // Taken before the move, because First is null afterwards and the address is needed to check
  // identity.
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

// A null order is a valid argument: Add makes an order itself and gives it the ids. Later tests
// rely on this when they pass nullptr to Add and Insert.
TEST(OrdersBookList, AddWithoutAnOrderStoresABlankOne) {
  TQorOrders Book;
  EXPECT_EQ(Book.Add(5, 1, 900, nullptr), 0);
  ASSERT_NE(Book.GetItems(0), nullptr);
  EXPECT_EQ(Book.GetItems(0)->TempId(), 5);
  EXPECT_EQ(Book.GetItems(0)->ClientId(), 1);
  EXPECT_EQ(Book.GetItems(0)->PermId(), 900);
  EXPECT_EQ(Book.IndexOfTempId(5, 1), 0);
}

// An index below 0 counts as 0 and one above Count() as Count(), so Insert stores the order in
// each of these cases and does not reject the call.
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
    // Only the new order has the ids (7, 3), so the lookup must lead to N wherever the clamping
    // has put it.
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
  // C moves from index 2 to 1. The lookup has to follow the shift, not just forget the deleted
  // entry.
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
  // The book has two entries, so 2 is the first index past the end. The extreme values would
  // expose index arithmetic that overflows before the range check.
  for (const int32_t Index : {-1, 2, 3, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(Book.GetItems(Index), nullptr);
    Book.Delete(Index);
    Book.SetItems(Index, Value);
    EXPECT_EQ(Symbols(Book), (std::vector<std::string>{"A", "B"}));
    // The symbols alone would not show an order replaced by an equal one, so the addresses are
    // compared as well.
    EXPECT_EQ(Book.GetItems(0), First);
    EXPECT_EQ(Book.GetItems(1), Second);
  }
  EXPECT_EQ(Value.Symbol(), "X");
}

TEST(OrdersBookList, SetItemsCopiesIntoTheStoredOrder) {
  TQorOrders Book;
  Book.Add(5, 1, 900, Named("A"));
  TQorOrder* Stored = Book.GetItems(0);
  // Puts a price in the target first, to show that SetItems replaces the list: the result must be
  // {2.5, 3.5} and not {1.5, 2.5, 3.5}.
  Stored->AddComboLegPrice(1.5);

  TQorOrder Value;
  Value.SetSymbol("B");
  Value.SetTempId(6);
  Value.SetClientId(2);
  Value.SetPermId(901);
  Value.AddComboLegPrice(2.5);
  Value.AddComboLegPrice(3.5);
  Book.SetItems(0, Value);

  // Pointers to a stored order stay valid over SetItems, because the value is copied into the
  // existing object.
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
// Without the sanitizer, reading freed memory is undefined and need not crash, so the death tests
// below are skipped in such a build.
constexpr bool AddressChecked = false;
#endif

// Reads a field of an order that must have been freed; volatile so the read
// is not optimised away.
void ReadStale(const TQorOrder* Order) {
  volatile int32_t Sink = Order->TempId();
  (void)Sink;
}

// EXPECT_DEATH runs its block in a child process and matches the text against the child's stderr,
// so the deliberate bad read does not end the test run itself.
TEST(OrdersBookOwnershipDeathTest, DeleteFreesTheOrder) {
  if (!AddressChecked) GTEST_SKIP() << "needs an AddressSanitizer build";
  // The threadsafe style starts the test binary anew for the child instead of only forking, which
  // matters when other threads may be running.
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

// The inner block ends the life of the book while the outer pointer remains. The second of two
// orders is read, so a destructor that freed only the first would be noticed.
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
    // The local pointer is empty after the move, so the end of this block frees nothing that the
    // book now owns.
    auto Order = Named("A");
    Book.Add(5, 1, 0, std::move(Order));
  }
  // B pushes A to index 1 and the delete brings it back to 0, so the stored order also has to
  // survive moves inside the list.
  Book.Insert(0, 4, 1, 0, Named("B"));
  Book.Delete(0);
  EXPECT_EQ(Book.GetItems(0)->Symbol(), "A");  // ASan would flag a freed order
}

TEST(OrdersBookOwnership, CopiesOfStoredOrdersOutliveTheBook) {
  std::unique_ptr<TQorOrder> Copy;
  TQorOrder Assigned;
  {
    TQorOrders Book;
    Book.Add(5, 1, 900, Named("A"));
    // Covers the copy constructor, and the next line covers copy assignment. Both copies must be
    // detached from the book, since their ids are changed after it is gone.
    Copy = std::make_unique<TQorOrder>(*Book.GetItems(0));
    Assigned = *Book.GetItems(0);
  }
  // A copy that still pointed to the freed book would reach it from here.
  Copy->SetTempId(6);
  Assigned.SetPermId(901);
  // Assign takes over the ids too: Copy had temp id 6 and gets 5 back from Assigned, along with
  // permanent id 901.
  Copy->Assign(Assigned);
  EXPECT_EQ(Copy->TempId(), 5);
  EXPECT_EQ(Copy->PermId(), 901);
}

// ---------------------------------------------------------------------------
// The indices behind the lookups, against a plain scan
// ---------------------------------------------------------------------------

bool OldServer(const TQorOrders& Book) {
  // Version 0, which a new book reports, is not an old server, so clients are compared until a
  // version from 1 to 8 is set.
  return Book.ServerVersion() >= 1 && Book.ServerVersion() <= 8;
}

// Scans from the back, so the first hit is the highest index and thus the latest entry. It reads
// only the orders themselves, which makes its answer independent of the lookups under test.
int32_t LastMatch(const TQorOrders& Book, const std::function<bool(const TQorOrder&)>& Match) {
  for (int32_t I = Book.Count() - 1; I >= 0; --I)
    if (Match(*Book.GetItems(I))) return I;
  return -1;
}

int32_t ScanTempId(const TQorOrders& Book, int32_t TempId, int32_t ClientId) {
  // Two separate reasons to ignore the client: the old server, or -1 as the wildcard of
  // IndexOfTempId and GetOrder.
  const bool AnyClient = OldServer(Book) || ClientId == -1;
  return LastMatch(Book, [&](const TQorOrder& O) {
    return O.TempId() == TempId && (AnyClient || O.ClientId() == ClientId);
  });
}

// -1 is an ordinary client id here.
int32_t ScanExactIds(const TQorOrders& Book, int32_t TempId, int32_t ClientId) {
  // The expectation for SetPermId and TempToPermId. With a server that is not old, asking for -1
  // finds only entries whose own client id is -1.
  return LastMatch(Book, [&](const TQorOrder& O) {
    return O.TempId() == TempId && (OldServer(Book) || O.ClientId() == ClientId);
  });
}

// Zero gets no special treatment here, so the latest order without a permanent id is the answer
// for 0.
int32_t ScanPermId(const TQorOrders& Book, int64_t PermId) {
  return LastMatch(Book, [&](const TQorOrder& O) { return O.PermId() == PermId; });
}

// The duplicate search as first written: every pair, the last hit kept.
bool ScanDuplicates(const TQorOrders& Book, int32_t& Index1, int32_t& Index2) {
  bool Found = false;
  for (int32_t I = 0; I < Book.Count(); ++I) {
    const int64_t PermId = Book.GetItems(I)->PermId();
    // Zero means no permanent id yet, so several orders may hold it without being duplicates.
    if (PermId == 0) continue;
    for (int32_t J = 0; J < Book.Count(); ++J) {
      if (J != I && Book.GetItems(J)->PermId() == PermId) {
        Index1 = J;
        Index2 = I;
        Found = true;
        break;
      }
    }
  }
  return Found;
}

// Asks every lookup about the ids the entries hold, ids next to them, and
// the special ones, and returns the first answer that differs from the
// scan, or "" when all agree.
std::string FirstMismatch(const TQorOrders& Book, int32_t MaxClientId) {
  std::set<int32_t> TempIds = {-1, 0};
  std::set<int64_t> PermIds = {-2, -1, 0};
  for (int32_t I = 0; I < Book.Count(); ++I) {
    // The neighbour above each held id is often absent, so misses are probed as well as hits. The
    // sets remove repeats and keep the number of scans down.
    TempIds.insert({Book.GetItems(I)->TempId(), Book.GetItems(I)->TempId() + 1});
    PermIds.insert({Book.GetItems(I)->PermId(), Book.GetItems(I)->PermId() + 1});
  }
  for (const int32_t TempId : TempIds) {
    // Runs one step beyond the drawn client ids at both ends (-1 to MaxClientId), so there are
    // unknown clients on either side.
    for (int32_t ClientId = -2; ClientId <= MaxClientId + 1; ++ClientId) {
      const std::string Ids = "(" + std::to_string(TempId) + ", " + std::to_string(ClientId) + ")";
      const int32_t Latest = ScanTempId(Book, TempId, ClientId);
      if (Book.IndexOfTempId(TempId, ClientId) != Latest) return "IndexOfTempId" + Ids;
      if (Book.GetOrder(TempId, ClientId) != Book.GetItems(Latest)) return "GetOrder" + Ids;
      // GetItems gives null when the scan returned -1, and a null Exact stands for the -1 that
      // TempToPermId must return on a miss.
      const TQorOrder* Exact = Book.GetItems(ScanExactIds(Book, TempId, ClientId));
      if (Book.TempToPermId(TempId, ClientId) != (Exact != nullptr ? Exact->PermId() : -1))
        return "TempToPermId" + Ids;
    }
  }
  for (const int64_t PermId : PermIds)
    if (Book.IndexOfPermId(PermId) != ScanPermId(Book, PermId))
      return "IndexOfPermId(" + std::to_string(PermId) + ")";
  // Both pairs start with the same values, so when neither search finds a duplicate the untouched
  // outputs still compare equal.
  int32_t Index1 = -7;
  int32_t Index2 = -8;
  int32_t Scanned1 = -7;
  int32_t Scanned2 = -8;
  // The two searches must come first in this condition: || evaluates from left to right, so the
  // indices are compared only after both calls have filled them.
  if (Book.FindDuplicatePermIds(Index1, Index2) != ScanDuplicates(Book, Scanned1, Scanned2) ||
      Index1 != Scanned1 || Index2 != Scanned2)
    return "FindDuplicatePermIds";
  for (int32_t I = 0; I < Book.Count(); ++I)
    if (!Book.Holds(Book.GetItems(I))) return "Holds(" + std::to_string(I) + ")";
  return "";
}

// A small xorshift generator kept in the test, so its number sequence does not depend on the
// standard library in use.
class TRandom {
 public:
  // Returns 0 to Limit - 1. Limit must be above zero because of the remainder, and small enough
  // for the result to fit 32 bits. The state must not start at zero, as the shifts and xors would
  // then yield zero forever.
  int32_t Below(int64_t Limit) {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return static_cast<int32_t>(FState % static_cast<uint64_t>(Limit));
  }
  // From -1 to Max, so that -1 and 0 come up as often as any id.
  int32_t Id(int64_t Max) { return Below(Max + 2) - 1; }

 private:
  uint64_t FState = 0x2545f4914f6cdd1dULL;  // the same steps every run
};

// Makes random changes to one book and compares its lookups with plain scans as it goes. Changes
// come both through the book and directly through pointers to stored orders, since both must keep
// the indices up to date.
TEST(OrdersBookIndices, EveryLookupAgreesWithAScanAfterEveryChange) {
  struct Case {
    const char* Name;
    int32_t MaxTempId;
    int32_t MaxClientId;
    int64_t MaxPermId;
    int32_t MaxEntries;
    int Steps;
    int CheckEvery;  // steps; the many-ids book is slow to scan
  };
  const Case Cases[] = {
      // Entries share ids all the time: the most-recent-match rule at work.
      {"crowded ids", 4, 2, 3, 40, 4000, 1},
      // Nearly every id is distinct: the hash tables grow, and their slots
      // fill and empty in every order.
      {"many ids", 100000, 2, 100000, 150, 3000, 50},
  };
  // Both edges of the old-server range and a value inside it (1, 5, 8), plus the values just
  // outside it and a much later one.
  constexpr int32_t ServerVersions[] = {0, 1, 5, 8, 9, 176};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Created anew for each case, so a case does not depend on the ones before it.
    TRandom Random;
    TQorOrders Book;
    // The order brings ids of its own. Insert must replace them with its arguments, whereas
    // SetItems and the assignments must take them over.
    const auto RandomOrder = [&Random, &C] {
      auto Order = std::make_unique<TQorOrder>();
      Order->SetTempId(Random.Id(C.MaxTempId));
      Order->SetClientId(Random.Id(C.MaxClientId));
      Order->SetPermId(Random.Id(C.MaxPermId));
      return Order;
    };
    for (int Step = 0; Step < C.Steps; ++Step) {
      // Growing and shrinking, and every kind of change.
      int32_t Action = Random.Below(16);
      // Turns growing actions into a delete once the book is full, which keeps Count at or below
      // MaxEntries and the scans affordable.
      if (Book.Count() >= C.MaxEntries && Action < 4) Action = 4;
      // An empty book only gets an Add or Insert. The cases from 7 on dereference Stored and would
      // otherwise meet a null pointer.
      if (Book.Count() == 0 && Action > 3) Action = 0;
      const int32_t Count = Book.Count();
      // max keeps the limit above zero for an empty book. Stored is null then, but the only
      // actions left do not use it.
      TQorOrder* const Stored = Book.GetItems(Random.Below(std::max(Count, 1)));
      std::string Done;
      switch (Action) {
        case 0:
        case 1:
          Book.Add(Random.Id(C.MaxTempId), Random.Id(C.MaxClientId), Random.Id(C.MaxPermId),
                   nullptr);
          Done = "Add";
          break;
        case 2:
        case 3:
          // The index ranges from -1 to Count + 1, so clamping at both ends is part of the mix.
          Book.Insert(Random.Below(Count + 3) - 1, Random.Id(C.MaxTempId), Random.Id(C.MaxClientId),
                      Random.Id(C.MaxPermId), RandomOrder());
          Done = "Insert";
          break;
        case 4:
          // The index ranges from -1 to Count, so now and then the delete must do nothing.
          Book.Delete(Random.Below(Count + 2) - 1);
          Done = "Delete";
          break;
        case 5:
          // Removing the last entry moves no other entry, unlike a delete further forward.
          Book.Delete(Count - 1);
          Done = "Delete last";
          break;
        case 6: {
          const int32_t TempId = Random.Id(C.MaxTempId);
          const int32_t ClientId = Random.Id(C.MaxClientId);
          const int64_t PermId = Random.Id(C.MaxPermId);
          // Works out the result before the call. The scan comparison at the end of a step reads
          // the ids the orders hold, so it would agree even if SetPermId had chosen the wrong
          // order.
          std::vector<int64_t> Expected;
          for (int32_t I = 0; I < Count; ++I) Expected.push_back(Book.GetItems(I)->PermId());
          // An id that some entry already holds goes to nobody. That includes 0: as long as one
          // order has permanent id 0, setting 0 on another is refused.
          const int32_t Receiver =
              ScanPermId(Book, PermId) != -1 ? -1 : ScanExactIds(Book, TempId, ClientId);
          if (Receiver >= 0) Expected[static_cast<size_t>(Receiver)] = PermId;
          Book.SetPermId(TempId, ClientId, PermId);
          std::vector<int64_t> PermIds;
          for (int32_t I = 0; I < Count; ++I) PermIds.push_back(Book.GetItems(I)->PermId());
          ASSERT_EQ(PermIds, Expected) << "step " << Step;
          Done = "SetPermId";
          break;
        }
        case 7:
          // Changes the order without calling the book, so the book has to learn of the new id
          // from the order.
          Stored->SetTempId(Random.Id(C.MaxTempId));
          Done = "TQorOrder::SetTempId";
          break;
        case 8:
          Stored->SetClientId(Random.Id(C.MaxClientId));
          Done = "TQorOrder::SetClientId";
          break;
        case 9:
          Stored->SetPermId(Random.Id(C.MaxPermId));
          Done = "TQorOrder::SetPermId";
          break;
        case 10:
          Book.SetItems(Random.Below(Count + 2) - 1, *RandomOrder());
          Done = "SetItems";
          break;
        case 11:
          *Stored = *RandomOrder();
          Done = "copy assignment";
          break;
        case 12:
          *Stored = std::move(*RandomOrder());
          Done = "move assignment";
          break;
        case 13:
          // The source may be Stored itself, so assigning an order to itself is covered too.
          Stored->Assign(*Book.GetItems(Random.Below(Count)));
          Done = "Assign from another entry";
          break;
        case 14:
          // The new version must change the matching rule for entries already in the book, not
          // only for those added later.
          Book.SetServerVersion(ServerVersions[Random.Below(std::size(ServerVersions))]);
          Done = "SetServerVersion";
          break;
        default: {
          // A copy of a held order is a new order: changing it changes no
          // lookup, and the book does not hold it.
          TQorOrder Copy(*Stored);
          Copy.SetTempId(Random.Id(C.MaxTempId));
          Copy.SetPermId(Random.Id(C.MaxPermId));
          TQorOrder Assigned;
          Assigned = *Stored;
          Assigned.SetClientId(Random.Id(C.MaxClientId));
          // Holds goes by the object and not by its ids, so even a copy with equal ids is not
          // held.
          ASSERT_FALSE(Book.Holds(&Copy));
          ASSERT_FALSE(Book.Holds(&Assigned));
          Done = "copies";
          break;
        }
      }
      // The last step is checked in any case. With 3000 steps and a check every 50, the regular
      // checks end at step 2950 and this adds step 2999.
      if (Step % C.CheckEvery == 0 || Step + 1 == C.Steps) {
        ASSERT_EQ(FirstMismatch(Book, C.MaxClientId), "") << "step " << Step << " after " << Done;
      }
    }
  }
}

TEST(OrdersBookIndices, LatestEntryWinsAfterIdsChange) {
  // (5, 1) is held by entries 0 and 2; entry 1 is (6, 1).
  struct Case {
    const char* Name;
    // Makes one change to the freshly filled book, and the lookup is asked only afterwards.
    std::function<void(TQorOrders&)> Change;
    int32_t Expected;  // IndexOfTempId(5, 1)
  };
  const Case Cases[] = {
      {"the later of two", [](TQorOrders&) {}, 2},
      {"the later one leaves: the earlier wins", [](TQorOrders& B) { B.GetItems(2)->SetTempId(7); },
       0},
      {"its client changes: the earlier wins", [](TQorOrders& B) { B.GetItems(2)->SetClientId(2); },
       0},
      {"an earlier entry joins: the later still wins",
       [](TQorOrders& B) { B.GetItems(1)->SetTempId(5); }, 2},
      {"the later one deleted: the earlier wins", [](TQorOrders& B) { B.Delete(2); }, 0},
      {"the earlier one deleted: the later moves down", [](TQorOrders& B) { B.Delete(0); }, 1},
      {"inserted in front: no win", [](TQorOrders& B) { B.Insert(0, 5, 1, 0, nullptr); }, 3},
      {"inserted between: no win", [](TQorOrders& B) { B.Insert(2, 5, 1, 0, nullptr); }, 3},
      {"added: wins", [](TQorOrders& B) { B.Add(5, 1, 0, nullptr); }, 3},
      {"assigned other ids: the earlier wins", [](TQorOrders& B) { *B.GetItems(2) = TQorOrder(); },
       0},
      {"entry 1 set to the ids: the last still wins",
       [](TQorOrders& B) { B.SetItems(1, *B.GetItems(0)); }, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQorOrders Book;
    // The starting point of each row. Inserting (5, 1) at index 2, for example, leaves holders at
    // 0, 2 and 3, so the old last entry, now at 3, still wins.
    Fill(Book, {{5, 1, 50}, {6, 1, 60}, {5, 1, 0}});
    C.Change(Book);
    EXPECT_EQ(Book.IndexOfTempId(5, 1), C.Expected);
    // Checks the scan helper against the same fixed expectations, as the random test depends on it
    // being right.
    EXPECT_EQ(Book.IndexOfTempId(5, 1), ScanTempId(Book, 5, 1));
  }
}

// The callback deletes the very order whose message is being handled, so the socket must not touch
// that order once the callback returns.
TEST(OrdersBookIndices, HostRemovesTheOrderInItsOwnCallback) {
  // The order is in the middle of the book, so the entries after it move.
  for (const bool InFill : {true, false}) {
    SCOPED_TRACE(InFill ? "removed on fill" : "removed on completion");
    TQorSocket Socket;
    std::vector<std::string> Lines;
    Socket.OnOrderStatus = [&Lines](TQorSocket*, TQorOrder* Order, TQorOrderState) {
      Lines.push_back("Status " + std::to_string(Order->TempId()));
    };
    Socket.StartReplay(176);
    TQorOrders& Book = Socket.Orders();
    // TempId N gets index N - 1 and permanent id 100 + N, so the third order is (3, 0) with 103 at
    // index 2.
    for (int32_t TempId = 1; TempId <= 5; ++TempId) Book.Add(TempId, 0, 100 + TempId, nullptr);
    // This reference dangles once the callback has deleted the order, so it must not be used after
    // Filled(3).
    TQorOrder& Third = *Book.GetItems(2);
    (InFill ? Third.OnFill : Third.OnCompleted) = [&Lines, &Book](TQorOrder* Order) {
      // The id has to be read before the delete, which frees the order that Order points to.
      Lines.push_back("Removed " + std::to_string(Order->TempId()));
      Book.Delete(Book.IndexOfPermId(Order->PermId()));
    };
    // Feeds one status message for the given order and returns a copy of the lines that this
    // message alone caused.
    const auto Filled = [&](int32_t TempId) {
      const std::string Bytes =
          test::Frame({"3", std::to_string(TempId), "Filled", "100", "0", "10",
                       std::to_string(100 + TempId), "0", "10", "0", "", "0"});
      Lines.clear();
      Socket.ReplayInput(Bytes.data(), Bytes.size());
      return Lines;
    };
    // There is no "Status 3" line: once its own callback has removed the order, OnOrderStatus must
    // not be called with it.
    EXPECT_EQ(Filled(3), std::vector<std::string>{"Removed 3"});
    ASSERT_EQ(Book.Count(), 4);
    EXPECT_EQ(Book.IndexOfPermId(103), -1);
    EXPECT_EQ(Book.IndexOfTempId(3, 0), -1);
    // Order 5 moves from index 4 to 3 and order 4 from 3 to 2, and lookups by either kind of id
    // must show it.
    EXPECT_EQ(Book.IndexOfPermId(105), 3);
    EXPECT_EQ(Book.IndexOfTempId(4, 0), 2);
    // A later message must still reach the right order after the shift. Order 5 has no callback of
    // its own, so only the socket's handler adds a line.
    EXPECT_EQ(Filled(5), std::vector<std::string>{"Status 5"});
    EXPECT_EQ(Book.GetItems(3)->Filled(), 100);
  }
}

}  // namespace
}  // namespace qor
