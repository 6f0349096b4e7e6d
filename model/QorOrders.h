// TQorOrders: the order book. An ordered list of owned orders looked up by
// the order id used on the wire (TempId) with the client id that placed the
// order, or by the permanent id the peer assigned. Ids are not unique by
// construction: among the entries matching a lookup, the one at the highest
// index (the most recently added, unless inserted) wins.
//
// Lookups go through hash indices of the ids, so their cost does not grow
// with the book. Adding or deleting the last entry is as cheap; inserting or
// deleting elsewhere renumbers the entries after it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "model/QorOrder.h"

namespace qor {

class TQorOrders {
 public:
  TQorOrders() = default;
  TQorOrders(const TQorOrders&) = delete;
  TQorOrders& operator=(const TQorOrders&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

  // Stores the three ids into the order, appends it and returns its index.
  // The book owns the order from then on.
  int32_t Add(int32_t TempId, int32_t ClientId, int64_t PermId, std::unique_ptr<TQorOrder> Order);
  // As Add, at Index (clamped to 0..Count).
  void Insert(int32_t Index, int32_t TempId, int32_t ClientId, int64_t PermId,
              std::unique_ptr<TQorOrder> Order);
  // Frees the order at Index; an index outside the list is ignored.
  void Delete(int32_t Index);
  // The order at Index, or null outside the list.
  TQorOrder* GetItems(int32_t Index) const;
  // Copies Value into the stored order (Assign); outside the list nothing
  // happens. The caller keeps Value.
  void SetItems(int32_t Index, const TQorOrder& Value);
  // True when Order is one of the book's entries. Only the pointer is
  // compared, so it may be one that a callback has since deleted.
  bool Holds(const TQorOrder* Order) const { return FHeld.contains(Order); }

  // The last order with that order id placed by ClientId (-1: any client),
  // or null.
  TQorOrder* GetOrder(int32_t TempId, int32_t ClientId) const;
  int32_t IndexOfTempId(int32_t TempId, int32_t ClientId) const;
  int32_t IndexOfPermId(int64_t PermId) const;
  // Gives PermId to the last entry with exactly these ids, unless an entry
  // already has that permanent id.
  void SetPermId(int32_t TempId, int32_t ClientId, int64_t PermId);
  // The permanent id of the last entry with exactly these ids, or -1.
  int64_t TempToPermId(int32_t TempId, int32_t ClientId) const;
  // True when two entries share a non-zero permanent id; the pair of the
  // highest such index is left in Index1 (lowest holder) and Index2.
  bool FindDuplicatePermIds(int32_t& Index1, int32_t& Index2) const;

  // The peer's server version: 0 when created, 1 while connecting, then the
  // negotiated one. From 1 to 8, temporary ids alone identify an order.
  int32_t ServerVersion() const { return FServerVersion; }
  void SetServerVersion(int32_t Value) { FServerVersion = Value; }

 private:
  friend class TQorOrder;

  // The ids an entry is filed under: the order's own, except while one of
  // its setters is telling the book that they changed.
  struct TFiledIds {
    int32_t TempId = 0;
    int32_t ClientId = 0;
    int64_t PermId = 0;
  };
  struct TEntry {
    std::unique_ptr<TQorOrder> Order;
    TFiledIds Filed;
  };

  // The orders filed under one key, in book order; the last one is the
  // match. Nearly every key has one holder, kept in place; the others wait
  // in a sorted list that only shared keys allocate.
  class THolders {
   public:
    TQorOrder* Last() const { return FLast; }
    TQorOrder* First() const { return Shared() ? FEarlier->front() : FLast; }
    bool Shared() const { return FEarlier && !FEarlier->empty(); }
    bool Empty() const { return FLast == nullptr; }
    void Insert(TQorOrder* Order);
    void Remove(TQorOrder* Order);

   private:
    TQorOrder* FLast = nullptr;
    std::unique_ptr<std::vector<TQorOrder*>> FEarlier;  // by index, all below FLast's
  };

  // One id's index: a hash table with open addressing (linear probing, at
  // most half full), so a lookup mostly reads a single slot where a
  // node-based map would follow two or three pointers through memory.
  template <typename TKey>
  class TIdIndex {
   public:
    const THolders* Find(TKey Key) const;
    void File(TKey Key, TQorOrder* Order);
    void Unfile(TKey Key, TQorOrder* Order);

   private:
    struct TSlot {
      TKey Key{};
      THolders Holders;  // empty in a free slot
    };
    size_t Home(TKey Key) const;
    // The slot holding Key, or the free slot where it would go.
    size_t SlotOf(TKey Key) const;
    void Grow();

    std::vector<TSlot> FSlots;  // a power of two of them, or none
    size_t FUsed = 0;
    int FShift = 64;  // 64 - log2 of the slot count
  };

  static int32_t IndexOf(const TQorOrder* Order) { return Order->FBookLink.Index; }
  static uint64_t IdsKey(int32_t TempId, int32_t ClientId) {
    return uint64_t{static_cast<uint32_t>(TempId)} << 32 | static_cast<uint32_t>(ClientId);
  }
  template <typename TKey>
  static int32_t LastIndexIn(const TIdIndex<TKey>& Index, TKey Key);

  bool OldServer() const { return FServerVersion >= 1 && FServerVersion <= 8; }
  // The last entry with TempId and exactly ClientId (no wildcard), or -1.
  int32_t IndexOfExactIds(int32_t TempId, int32_t ClientId) const;
  // Gives the entries from From on their index again after a shift.
  void Renumber(int32_t From);
  void FileEntry(TEntry& Entry);
  void UnfileEntry(TEntry& Entry);
  // Called by the order at Index when its ids may have changed.
  void Refile(int32_t Index);

  std::vector<TEntry> FItems;
  TIdIndex<uint64_t> FByIds;  // TempId and ClientId together
  TIdIndex<int32_t> FByTempId;
  TIdIndex<int64_t> FByPermId;
  std::unordered_set<const TQorOrder*> FHeld;
  int32_t FServerVersion = 0;
};

}  // namespace qor
