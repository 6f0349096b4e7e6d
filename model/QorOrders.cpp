#include "model/QorOrders.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace qor {

// ---- Holders of one key

void TQorOrders::THolders::Insert(TQorOrder* Order) {
  if (FLast == nullptr) {
    FLast = Order;
  } else if (IndexOf(Order) > IndexOf(FLast)) {
    if (!FEarlier) FEarlier = std::make_unique<std::vector<TQorOrder*>>();
    FEarlier->push_back(FLast);
    FLast = Order;
  } else {
    // An entry inserted before others, or one whose ids changed to those of
    // a later entry.
    if (!FEarlier) FEarlier = std::make_unique<std::vector<TQorOrder*>>();
    const auto At = std::upper_bound(
        FEarlier->begin(), FEarlier->end(), IndexOf(Order),
        [](int32_t Index, const TQorOrder* Held) { return Index < IndexOf(Held); });
    FEarlier->insert(At, Order);
  }
}

void TQorOrders::THolders::Remove(TQorOrder* Order) {
  if (Order == FLast) {
    if (!Shared()) {
      FLast = nullptr;
    } else {
      FLast = FEarlier->back();
      FEarlier->pop_back();
    }
    return;
  }
  if (!FEarlier) return;
  const auto At =
      std::lower_bound(FEarlier->begin(), FEarlier->end(), IndexOf(Order),
                       [](const TQorOrder* Held, int32_t Index) { return IndexOf(Held) < Index; });
  if (At != FEarlier->end() && *At == Order) FEarlier->erase(At);
}

// ---- One id's index

template <typename TKey>
size_t TQorOrders::TIdIndex<TKey>::Home(TKey Key) const {
  // Fibonacci hashing: ids that follow each other land far apart.
  return static_cast<size_t>((static_cast<uint64_t>(Key) * 0x9E3779B97F4A7C15ULL) >> FShift);
}

template <typename TKey>
size_t TQorOrders::TIdIndex<TKey>::SlotOf(TKey Key) const {
  const size_t Mask = FSlots.size() - 1;
  size_t Slot = Home(Key);
  while (!FSlots[Slot].Holders.Empty() && FSlots[Slot].Key != Key) Slot = (Slot + 1) & Mask;
  return Slot;
}

template <typename TKey>
const TQorOrders::THolders* TQorOrders::TIdIndex<TKey>::Find(TKey Key) const {
  if (FSlots.empty()) return nullptr;
  const TSlot& Slot = FSlots[SlotOf(Key)];
  return Slot.Holders.Empty() ? nullptr : &Slot.Holders;
}

template <typename TKey>
void TQorOrders::TIdIndex<TKey>::File(TKey Key, TQorOrder* Order) {
  if (2 * (FUsed + 1) > FSlots.size()) Grow();
  TSlot& Slot = FSlots[SlotOf(Key)];
  if (Slot.Holders.Empty()) {
    Slot.Key = Key;
    ++FUsed;
  }
  Slot.Holders.Insert(Order);
}

template <typename TKey>
void TQorOrders::TIdIndex<TKey>::Unfile(TKey Key, TQorOrder* Order) {
  if (FSlots.empty()) return;
  size_t Hole = SlotOf(Key);
  THolders& Holders = FSlots[Hole].Holders;
  if (Holders.Empty()) return;
  Holders.Remove(Order);
  if (!Holders.Empty()) return;
  // The key is gone: later slots of the same run move back into the hole
  // when their home allows it, so no lookup ever stops short of its key.
  --FUsed;
  const size_t Mask = FSlots.size() - 1;
  for (size_t Slot = (Hole + 1) & Mask; !FSlots[Slot].Holders.Empty(); Slot = (Slot + 1) & Mask) {
    const size_t FromHome = (Slot - Home(FSlots[Slot].Key)) & Mask;
    if (FromHome >= ((Slot - Hole) & Mask)) {
      FSlots[Hole] = std::move(FSlots[Slot]);
      Hole = Slot;
    }
  }
  FSlots[Hole] = TSlot{};
}

template <typename TKey>
void TQorOrders::TIdIndex<TKey>::Grow() {
  std::vector<TSlot> Old = std::move(FSlots);
  const size_t Count = Old.empty() ? 16 : 2 * Old.size();
  FSlots = std::vector<TSlot>(Count);
  FShift = 64 - std::countr_zero(Count);
  for (TSlot& Slot : Old)
    if (!Slot.Holders.Empty()) FSlots[SlotOf(Slot.Key)] = std::move(Slot);
}

// ---- Indices

template <typename TKey>
int32_t TQorOrders::LastIndexIn(const TIdIndex<TKey>& Index, TKey Key) {
  const THolders* Holders = Index.Find(Key);
  return Holders != nullptr ? IndexOf(Holders->Last()) : -1;
}

void TQorOrders::FileEntry(TEntry& Entry) {
  TQorOrder* const Order = Entry.Order.get();
  Entry.Filed = {Order->TempId(), Order->ClientId(), Order->PermId()};
  FByIds.File(IdsKey(Entry.Filed.TempId, Entry.Filed.ClientId), Order);
  FByTempId.File(Entry.Filed.TempId, Order);
  FByPermId.File(Entry.Filed.PermId, Order);
  FHeld.insert(Order);
}

void TQorOrders::UnfileEntry(TEntry& Entry) {
  TQorOrder* const Order = Entry.Order.get();
  FByIds.Unfile(IdsKey(Entry.Filed.TempId, Entry.Filed.ClientId), Order);
  FByTempId.Unfile(Entry.Filed.TempId, Order);
  FByPermId.Unfile(Entry.Filed.PermId, Order);
  FHeld.erase(Order);
}

void TQorOrders::Refile(int32_t Index) {
  TEntry& Entry = FItems[static_cast<size_t>(Index)];
  TQorOrder* const Order = Entry.Order.get();
  const TFiledIds Now{Order->TempId(), Order->ClientId(), Order->PermId()};
  TFiledIds& Was = Entry.Filed;
  if (Now.TempId != Was.TempId || Now.ClientId != Was.ClientId) {
    FByIds.Unfile(IdsKey(Was.TempId, Was.ClientId), Order);
    FByIds.File(IdsKey(Now.TempId, Now.ClientId), Order);
  }
  if (Now.TempId != Was.TempId) {
    FByTempId.Unfile(Was.TempId, Order);
    FByTempId.File(Now.TempId, Order);
  }
  if (Now.PermId != Was.PermId) {
    FByPermId.Unfile(Was.PermId, Order);
    FByPermId.File(Now.PermId, Order);
  }
  Was = Now;
}

void TQorOrders::Renumber(int32_t From) {
  for (int32_t I = From; I < Count(); ++I)
    FItems[static_cast<size_t>(I)].Order->FBookLink.Index = I;
}

// ---- List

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
  TQorOrder* const Added = Order.get();
  FItems.insert(FItems.begin() + Index, TEntry{std::move(Order), {}});
  // The entries after it move up together, so every key's holders stay in
  // order while they are renumbered.
  Renumber(Index + 1);
  Added->FBookLink.Book = this;
  Added->FBookLink.Index = Index;
  FileEntry(FItems[static_cast<size_t>(Index)]);
}

void TQorOrders::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TEntry& Entry = FItems[static_cast<size_t>(Index)];
  UnfileEntry(Entry);
  // Freed only once the book is whole again.
  const std::unique_ptr<TQorOrder> Removed = std::move(Entry.Order);
  Removed->FBookLink.Book = nullptr;
  Removed->FBookLink.Index = -1;
  FItems.erase(FItems.begin() + Index);
  Renumber(Index);
}

TQorOrder* TQorOrders::GetItems(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].Order.get();
}

void TQorOrders::SetItems(int32_t Index, const TQorOrder& Value) {
  TQorOrder* Stored = GetItems(Index);
  // Assigning an order to itself would copy its lists onto themselves.
  if (Stored != nullptr && Stored != &Value) Stored->Assign(Value);
}

// ---- Lookups

TQorOrder* TQorOrders::GetOrder(int32_t TempId, int32_t ClientId) const {
  return GetItems(IndexOfTempId(TempId, ClientId));
}

int32_t TQorOrders::IndexOfTempId(int32_t TempId, int32_t ClientId) const {
  const bool AnyClient = OldServer() || ClientId == -1;
  return AnyClient ? LastIndexIn(FByTempId, TempId) : LastIndexIn(FByIds, IdsKey(TempId, ClientId));
}

int32_t TQorOrders::IndexOfPermId(int64_t PermId) const { return LastIndexIn(FByPermId, PermId); }

int32_t TQorOrders::IndexOfExactIds(int32_t TempId, int32_t ClientId) const {
  // Unlike IndexOfTempId, -1 is an ordinary client id here.
  return OldServer() ? LastIndexIn(FByTempId, TempId)
                     : LastIndexIn(FByIds, IdsKey(TempId, ClientId));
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
  // The highest index whose permanent id another entry shares is the last
  // holder of that id; its partner is the first holder.
  for (int32_t I = Count() - 1; I >= 0; --I) {
    const int64_t PermId = FItems[static_cast<size_t>(I)].Filed.PermId;
    if (PermId == 0) continue;
    const THolders& Holders = *FByPermId.Find(PermId);
    if (!Holders.Shared()) continue;
    Index1 = IndexOf(Holders.First());
    Index2 = I;
    return true;
  }
  return false;
}

}  // namespace qor
