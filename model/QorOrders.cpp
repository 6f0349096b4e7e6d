#include "model/QorOrders.h"

#include <utility>

namespace qor {

int32_t TQorOrders::Add(int32_t TempId, int32_t ClientId, int64_t PermId,
                        std::unique_ptr<TQorOrder> Order) {
  Insert(Count(), TempId, ClientId, PermId, std::move(Order));
  return Count() - 1;
}

void TQorOrders::Insert(int32_t Index, int32_t TempId, int32_t ClientId, int64_t PermId,
                        std::unique_ptr<TQorOrder> Order) {
  // Every entry must carry its keys, so a missing order becomes a blank one
  // rather than a null slot that every lookup would have to step around.
  if (!Order) Order = std::make_unique<TQorOrder>();
  Order->SetTempId(TempId);
  Order->SetClientId(ClientId);
  Order->SetPermId(PermId);
  if (Index < 0) Index = 0;
  if (Index > Count()) Index = Count();
  FItems.insert(FItems.begin() + Index, std::move(Order));
}

void TQorOrders::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  FItems.erase(FItems.begin() + Index);
}

TQorOrder* TQorOrders::GetItems(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

void TQorOrders::SetItems(int32_t Index, const TQorOrder& Value) {
  TQorOrder* Stored = GetItems(Index);
  // Assigning an order to itself would copy its lists onto themselves.
  if (Stored != nullptr && Stored != &Value) Stored->Assign(Value);
}

TQorOrder* TQorOrders::GetOrder(int32_t TempId, int32_t ClientId) const {
  return GetItems(IndexOfTempId(TempId, ClientId));
}

int32_t TQorOrders::IndexOfTempId(int32_t TempId, int32_t ClientId) const {
  const bool AnyClient = OldServer() || ClientId == -1;
  for (int32_t I = Count() - 1; I >= 0; --I) {
    const TQorOrder& Order = *FItems[static_cast<size_t>(I)];
    if (Order.TempId() == TempId && (AnyClient || Order.ClientId() == ClientId)) return I;
  }
  return -1;
}

int32_t TQorOrders::IndexOfPermId(int64_t PermId) const {
  for (int32_t I = Count() - 1; I >= 0; --I)
    if (FItems[static_cast<size_t>(I)]->PermId() == PermId) return I;
  return -1;
}

int32_t TQorOrders::IndexOfExactIds(int32_t TempId, int32_t ClientId) const {
  // Unlike IndexOfTempId, -1 is an ordinary client id here.
  for (int32_t I = Count() - 1; I >= 0; --I) {
    const TQorOrder& Order = *FItems[static_cast<size_t>(I)];
    if (Order.TempId() == TempId && (OldServer() || Order.ClientId() == ClientId)) return I;
  }
  return -1;
}

void TQorOrders::SetPermId(int32_t TempId, int32_t ClientId, int64_t PermId) {
  if (IndexOfPermId(PermId) != -1) return;
  if (TQorOrder* Order = GetItems(IndexOfExactIds(TempId, ClientId))) Order->SetPermId(PermId);
}

int64_t TQorOrders::TempToPermId(int32_t TempId, int32_t ClientId) const {
  const TQorOrder* Order = GetItems(IndexOfExactIds(TempId, ClientId));
  return Order != nullptr ? Order->PermId() : -1;
}

bool TQorOrders::FindDuplicatePermIds(int32_t& Index1, int32_t& Index2) const {
  if (Count() < 2) return false;
  bool Found = false;
  // Keeps scanning after a hit: callers rely on the pair of the highest index.
  for (int32_t I = 0; I < Count(); ++I) {
    const int64_t PermId = FItems[static_cast<size_t>(I)]->PermId();
    if (PermId == 0) continue;
    for (int32_t J = 0; J < Count(); ++J) {
      if (J != I && FItems[static_cast<size_t>(J)]->PermId() == PermId) {
        Index1 = J;
        Index2 = I;
        Found = true;
        break;
      }
    }
  }
  return Found;
}

}  // namespace qor
