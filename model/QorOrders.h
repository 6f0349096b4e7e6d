// TQorOrders: the order book. An ordered list of owned orders looked up by
// the order id used on the wire (TempId) with the client id that placed the
// order, or by the permanent id the peer assigned. Ids are not unique by
// construction: every lookup scans from the last entry to the first, so the
// most recently added match wins.
#pragma once

#include <cstdint>
#include <memory>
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
  bool OldServer() const { return FServerVersion >= 1 && FServerVersion <= 8; }
  // The last entry with TempId and exactly ClientId (no wildcard), or -1.
  int32_t IndexOfExactIds(int32_t TempId, int32_t ClientId) const;

  std::vector<std::unique_ptr<TQorOrder>> FItems;
  int32_t FServerVersion = 0;
};

}  // namespace qor
