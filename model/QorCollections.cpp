/*
 * Stores answer records in vectors and finds them again by a hash of their identity. A record list
 * asks its rules type for the hash, looks it up in a flat probing table and lets the rules compare
 * the candidates, so a hash match alone does not count as a hit. Appends extend the table, while
 * inserting in the middle or deleting shifts positions and so rebuilds it. Account values use the
 * same table over text lines, with the part lengths kept beside each line. Scan rows are searched
 * one by one, and the scanner maps each scan id to the last scan that carries it.
 */
#include "model/QorCollections.h"

#include <algorithm>
#include <bit>

namespace qor {

namespace {

// Hashes of identity parts, combined so that the order of the parts counts.
uint64_t HashText(std::string_view Text) { return std::hash<std::string_view>{}(Text); }

// Parts are chained by passing the result of one call as Hash of the next. Unequal identities may
// still end up with equal hashes, which is why every look-up also compares the items themselves.
uint64_t Combine(uint64_t Hash, uint64_t Part) {
  return (Hash ^ Part) * 0x100000001B3ULL + 0x9E3779B97F4A7C15ULL;
}

// The identity of contract or bond details (see TQorInstrumentSpecRules).
template <typename TItem>
bool DetailsIdentity(const TItem& Item, uint64_t& Hash) {
  // DataID -1 with ContractId 0 has no identity, while DataID 7 with ContractId 0 has one, because
  // a request id is enough to tell it apart.
  if (Item.DataID < -1 || (Item.DataID == -1 && Item.ContractId == 0)) return false;
  Hash = Combine(static_cast<uint32_t>(Item.DataID), static_cast<uint32_t>(Item.ContractId));
  return true;
}

// Must compare exactly the two fields that DetailsIdentity hashes; a field compared here but not
// hashed there, or the reverse, would break look-ups.
template <typename TItem>
bool SameDetails(const TItem& A, const TItem& B) {
  return A.DataID == B.DataID && A.ContractId == B.ContractId;
}

}  // namespace

// ---------------------------------------------------------------- identity index

void TQorIdentityIndex::File(uint64_t Hash, int32_t Index) {
  // Growing first keeps at least half of the slots free, so the probe loops here and in Find reach
  // a free slot and end. With 16 slots the eighth entry still fits (2 * 8 = 16) and the ninth
  // doubles the table to 32.
  if (2 * (FUsed + 1) > FSlots.size()) Grow();
  const size_t Mask = FSlots.size() - 1;
  // Taken after Grow, since a new table size changes FShift and with it the home slot.
  size_t Slot = Home(Hash);
  while (FSlots[Slot].Index >= 0) Slot = (Slot + 1) & Mask;
  FSlots[Slot] = {Hash, Index};
  ++FUsed;
}

// Entries must be filed anew instead of copied across, because their home slot depends on the
// table size. The calls to File do not grow again: the old entries fill at most a quarter of the
// doubled table.
void TQorIdentityIndex::Grow() {
  std::vector<TSlot> Old = std::move(FSlots);
  const size_t Count = Old.empty() ? 16 : 2 * Old.size();
  FSlots.assign(Count, TSlot{});
  // Home keeps the top bits of its product, as many as it takes to number the slots: 16 slots give
  // 64 - 4 = 60, which leaves four bits, 0 to 15. Count must therefore stay a power of two.
  FShift = 64 - std::countr_zero(Count);
  FUsed = 0;
  for (const TSlot& Slot : Old)
    if (Slot.Index >= 0) File(Slot.Hash, Slot.Index);
}

void TQorIdentityIndex::Clear() {
  FSlots.clear();
  FUsed = 0;
  // A shift by 64 is undefined for a 64-bit value, so Home must not run in this state: Find
  // returns early on an empty table, and File grows it before calling Home.
  FShift = 64;
}

// ---------------------------------------------------------------- account values

namespace {

// Apply and IndexOf both hash through here, so that they agree on the order of the parts. The
// value is left out, as it changes from update to update.
uint64_t AccountValueHash(std::string_view Key, std::string_view Currency,
                          std::string_view Account) {
  return Combine(Combine(HashText(Key), HashText(Currency)), HashText(Account));
}

}  // namespace

bool TQorAccountValues::Holds(int32_t Index, std::string_view Key, std::string_view Currency,
                              std::string_view Account) const {
  const std::string_view Line = FLines[static_cast<size_t>(Index)];
  const TPartLengths& Parts = FParts[static_cast<size_t>(Index)];
  // The 3 counts the blanks between the four parts. Once the lengths agree, the substr calls below
  // stay inside the line.
  if (Parts.Key != Key.size() || Parts.Currency != Currency.size() ||
      Line.size() != size_t{Parts.Key} + Parts.Value + Parts.Currency + Account.size() + 3)
    return false;
  // Skips key, value and two blanks. In "Cash 100 USD DU1" that is 4 + 3 + 2 = 9, the U of USD,
  // and the account starts at 9 + 3 + 1 = 13.
  const size_t CurrencyAt = size_t{Parts.Key} + Parts.Value + 2;
  return Line.substr(0, Key.size()) == Key &&
         Line.substr(CurrencyAt, Currency.size()) == Currency &&
         Line.substr(CurrencyAt + Currency.size() + 1) == Account;
}

int32_t TQorAccountValues::Apply(std::string_view Key, std::string_view Value,
                                 std::string_view Currency, std::string_view Account) {
  const uint64_t Hash = AccountValueHash(Key, Currency, Account);
  int32_t Index = FIndex.Find(Hash, [&](int32_t At) { return Holds(At, Key, Currency, Account); });
  if (Index < 0) {
    // Count is read before the two appends, so it is the place the new line is about to take.
    // FLines and FParts must grow together, as one index serves both.
    Index = Count();
    FIndex.File(Hash, Index);
    FLines.emplace_back();
    FParts.emplace_back();
  }
  // The line is rebuilt in place: its buffer is reused once it has grown.
  std::string& Line = FLines[static_cast<size_t>(Index)];
  Line.assign(Key).append(" ").append(Value).append(" ").append(Currency).append(" ").append(
      Account);
  // The lengths must be renewed with every rebuild: a value going from "100" to "1000" moves the
  // currency by one, and Holds would then miss the line.
  FParts[static_cast<size_t>(Index)] = {static_cast<uint32_t>(Key.size()),
                                        static_cast<uint32_t>(Value.size()),
                                        static_cast<uint32_t>(Currency.size())};
  return Index;
}

const std::string& TQorAccountValues::Items(int32_t Index) const {
  // The function returns a reference, so the empty line has to outlive the call.
  static const std::string Empty;
  return Index >= 0 && Index < Count() ? FLines[static_cast<size_t>(Index)] : Empty;
}

int32_t TQorAccountValues::IndexOf(std::string_view Key, std::string_view Currency,
                                   std::string_view Account) const {
  return FIndex.Find(AccountValueHash(Key, Currency, Account),
                     [&](int32_t At) { return Holds(At, Key, Currency, Account); });
}

void TQorAccountValues::Clear() {
  FLines.clear();
  FParts.clear();
  FIndex.Clear();
}

// ---------------------------------------------------------------- record lists

template <typename TItem, typename TRules>
int32_t TQorRecordList<TItem, TRules>::FindHashed(const TItem& Item, uint64_t Hash) const {
  return FIndex.Find(
      Hash, [&](int32_t At) { return TRules::Same(FList[static_cast<size_t>(At)], Item); });
}

// Walks upwards and files an identity at its first appearance, so of several equal items the
// lowest index is found. Items without an identity stay in the list but out of the index. The cost
// grows with the whole list.
template <typename TItem, typename TRules>
void TQorRecordList<TItem, TRules>::Reindex() {
  FIndex.Clear();
  for (int32_t Index = 0; Index < Count(); ++Index) {
    const TItem& Item = FList[static_cast<size_t>(Index)];
    uint64_t Hash = 0;
    if (TRules::Identity(Item, Hash) && FindHashed(Item, Hash) < 0) FIndex.File(Hash, Index);
  }
}

template <typename TItem, typename TRules>
int32_t TQorRecordList<TItem, TRules>::Add(const TItem& Item) {
  const int32_t Index = Count();
  uint64_t Hash = 0;
  // Decided before push_back, which may move the storage and leave Item dangling if it refers to
  // an element of this list. An item whose identity is already filed is still appended, but Find
  // goes on giving the earlier one.
  const bool Filed = TRules::Identity(Item, Hash) && FindHashed(Item, Hash) < 0;
  FList.push_back(Item);
  if (Filed) FIndex.File(Hash, Index);
  return Index;
}

template <typename TItem, typename TRules>
bool TQorRecordList<TItem, TRules>::Insert(int32_t Index, const TItem& Item) {
  if (Index < 0 || Index > Count()) return false;
  if (Index == Count()) {
    Add(Item);
    return true;
  }
  FList.insert(FList.begin() + Index, Item);
  Reindex();  // every later item moved up one place
  return true;
}

template <typename TItem, typename TRules>
bool TQorRecordList<TItem, TRules>::Delete(int32_t Index) {
  if (!InRange(Index)) return false;
  FList.erase(FList.begin() + Index);
  // Besides moving later indexes down, this brings a hidden duplicate to light: if items 0 and 2
  // are equal and 0 is deleted, the other is now filed under 1.
  Reindex();
  return true;
}

template <typename TItem, typename TRules>
void TQorRecordList<TItem, TRules>::Clear() {
  FList.clear();
  FIndex.Clear();
}

template <typename TItem, typename TRules>
int32_t TQorRecordList<TItem, TRules>::Find(const TItem& Item) const {
  uint64_t Hash = 0;
  return TRules::Identity(Item, Hash) ? FindHashed(Item, Hash) : -1;
}

template <typename TItem, typename TRules>
TItem TQorRecordList<TItem, TRules>::Items(int32_t Index) const {
  return InRange(Index) ? FList[static_cast<size_t>(Index)] : TItem{};
}

template <typename TItem, typename TRules>
const TItem* TQorRecordList<TItem, TRules>::Item(int32_t Index) const {
  return InRange(Index) ? &FList[static_cast<size_t>(Index)] : nullptr;
}

template <typename TItem, typename TRules>
bool TQorRecordList<TItem, TRules>::SetItems(int32_t Index, const TItem& Item) {
  if (!InRange(Index)) return false;
  TItem& Stored = FList[static_cast<size_t>(Index)];
  uint64_t Before = 0;
  uint64_t After = 0;
  const bool HadIdentity = TRules::Identity(Stored, Before);
  TRules::Write(Stored, Item);
  // Asked of the stored item and not of Item, because Write may keep identity fields. A position
  // with InstrumentId 5 overwritten by one with 9 keeps 5, yet its account may have changed.
  const bool HasIdentity = TRules::Identity(Stored, After);
  // A write that keeps the identity leaves the index alone.
  if (HadIdentity != HasIdentity || Before != After) Reindex();
  return true;
}

template <typename TItem, typename TRules>
int32_t TQorRecordList<TItem, TRules>::Merge(const TItem& Item) {
  uint64_t Hash = 0;
  // Without an identity there is nothing to match, so each such answer becomes a new entry.
  if (!TRules::Identity(Item, Hash)) return Add(Item);
  const int32_t Index = FindHashed(Item, Hash);
  if (Index < 0) {
    FList.push_back(Item);
    FIndex.File(Hash, Count() - 1);
    return Count() - 1;
  }
  // The stored item has Item's identity, and the write keeps it.
  TRules::Write(FList[static_cast<size_t>(Index)], Item);
  return Index;
}

// ---------------------------------------------------------------- rules

bool TQorPortfolioRules::Identity(const TQorPortfolioItem& Item, uint64_t& Hash) {
  if (Item.InstrumentId != 0) {
    Hash = Combine(static_cast<uint32_t>(Item.InstrumentId), HashText(Item.AccountName));
    return true;
  }
  Hash = Combine(Combine(HashText(Item.Symbol), HashText(Item.Local)), Item.SecurityType);
  // bit_cast hashes the strike's full 64 bits; a conversion to an integer would drop the fraction
  // and give 102 and 102.5 the same part.
  Hash = Combine(Combine(Hash, HashText(Item.Expiry)), std::bit_cast<uint64_t>(Item.Strike));
  Hash = Combine(Combine(Combine(Hash, Item.Right), HashText(Item.Currency)),
                 HashText(Item.AccountName));
  return true;
}

bool TQorPortfolioRules::Same(const TQorPortfolioItem& A, const TQorPortfolioItem& B) {
  // A position with a contract id thus does not match one without, even if all their contract
  // fields agree.
  if (A.InstrumentId != B.InstrumentId || A.AccountName != B.AccountName) return false;
  // Without a contract id the contract fields tell positions apart; the
  // strike exactly, the whole expiry.
  return A.InstrumentId != 0 ||
         (A.Symbol == B.Symbol && A.Local == B.Local && A.SecurityType == B.SecurityType &&
          A.Expiry == B.Expiry && A.Strike == B.Strike && A.Right == B.Right &&
          A.Currency == B.Currency);
}

// The kept fields are set aside, the whole item is copied and they are put back, so a field added
// to the item type later is overwritten by default.
void TQorPortfolioRules::Write(TQorPortfolioItem& Stored, const TQorPortfolioItem& Item) {
  const int32_t InstrumentId = Stored.InstrumentId;
  std::string TradingClass = std::move(Stored.TradingClass);
  Stored = Item;
  Stored.InstrumentId = InstrumentId;
  Stored.TradingClass = std::move(TradingClass);
}

bool TQorInstrumentSpecRules::Identity(const TQorInstrumentSpecItem& Item, uint64_t& Hash) {
  return DetailsIdentity(Item, Hash);
}

bool TQorInstrumentSpecRules::Same(const TQorInstrumentSpecItem& A,
                                   const TQorInstrumentSpecItem& B) {
  return SameDetails(A, B);
}

// The three fields set aside keep what the item was first added with, even if that was empty;
// neither SetItems nor Merge changes them.
void TQorInstrumentSpecRules::Write(TQorInstrumentSpecItem& Stored,
                                    const TQorInstrumentSpecItem& Item) {
  TQorFundValues FundValues = std::move(Stored.FundValues);
  std::string LastTradeDate = std::move(Stored.LastTradeDate);
  TQorIneligibilityReasonArray Reasons = std::move(Stored.IneligibilityReason);
  Stored = Item;
  Stored.FundValues = std::move(FundValues);
  Stored.LastTradeDate = std::move(LastTradeDate);
  Stored.IneligibilityReason = std::move(Reasons);
}

bool TQorBondSpecRules::Identity(const TQorBondSpecItem& Item, uint64_t& Hash) {
  return DetailsIdentity(Item, Hash);
}

bool TQorBondSpecRules::Same(const TQorBondSpecItem& A, const TQorBondSpecItem& B) {
  return SameDetails(A, B);
}

void TQorBondSpecRules::Write(TQorBondSpecItem& Stored, const TQorBondSpecItem& Item) {
  std::string TradingHours = std::move(Stored.TradingHours);
  std::string LiquidHours = std::move(Stored.LiquidHours);
  Stored = Item;
  Stored.TradingHours = std::move(TradingHours);
  Stored.LiquidHours = std::move(LiquidHours);
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiations made here. A list of a new item type needs its own line.
template class TQorRecordList<TQorPortfolioItem, TQorPortfolioRules>;
template class TQorRecordList<TQorInstrumentSpecItem, TQorInstrumentSpecRules>;
template class TQorRecordList<TQorBondSpecItem, TQorBondSpecRules>;

// ---------------------------------------------------------------- scan

int32_t TQorScan::Add(const TQorScanResultItem& Item) {
  FScanItems.push_back(Item);
  return Count() - 1;
}

void TQorScan::Insert(int32_t Index, const TQorScanResultItem& Item) {
  if (Index < 0) return;
  if (Index >= Count()) {
    Add(Item);
    return;
  }
  FScanItems.insert(FScanItems.begin() + Index, Item);
}

void TQorScan::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  FScanItems.erase(FScanItems.begin() + Index);
}

int32_t TQorScan::Find(const TQorScanResultItem& Item) const {
  // "20261218" and "202612" both give "202612" and match. A shorter text is compared whole, so an
  // empty expiry matches only another empty one.
  const std::string_view Month = std::string_view(Item.Expiry).substr(0, 6);
  for (int32_t Index = 0; Index < Count(); ++Index) {
    const TQorScanResultItem& Row = FScanItems[static_cast<size_t>(Index)];
    if (Row.Symbol == Item.Symbol && Row.LocalSymbol == Item.LocalSymbol &&
        std::string_view(Row.Expiry).substr(0, 6) == Month)
      return Index;
  }
  return -1;
}

TQorScanResultItem TQorScan::Items(int32_t Index) const {
  return Index >= 0 && Index < Count() ? FScanItems[static_cast<size_t>(Index)]
                                       : TQorScanResultItem{};
}

bool TQorScan::SetItems(int32_t Index, const TQorScanResultItem& Item) {
  if (Index < 0 || Index >= Count()) return false;
  FScanItems[static_cast<size_t>(Index)] = Item;
  return true;
}

void TQorScan::Resize(int32_t NewCount) {
  // A negative count is taken as 0; converted to size_t directly it would become a huge size.
  // Shrinking drops rows from the end.
  FScanItems.resize(static_cast<size_t>(std::max(NewCount, 0)));
}

// ---------------------------------------------------------------- scanner

void TQorScanner::InitializeScanCriteria(TQorScanCriteria* Criteria) {
  if (Criteria == nullptr) return;
  TQorScanCriteria& C = *Criteria;
  C.NumberOfRows = -1;
  C.AbovePrice = C.BelowPrice = UnsetDouble;
  C.MarketCapAbove = C.MarketCapBelow = UnsetDouble;
  C.CouponRateAbove = C.CouponRateBelow = UnsetDouble;
  C.AboveVolume = C.ExcludeConvertible = C.AverageOptionVolumeAbove = UnsetInteger;
  C.Instrument.clear();
  C.LocationCode.clear();
  C.ScanCode.clear();
  C.MoodyRatingAbove.clear();
  C.MoodyRatingBelow.clear();
  C.SPRatingAbove.clear();
  C.SPRatingBelow.clear();
  C.MaturityDateAbove.clear();
  C.MaturityDateBelow.clear();
  C.ScannerSettingPairs.clear();
  // The one text criterion that is not emptied. Clearing the others, and the lists, lets a
  // criteria object be reused without carrying anything over from its last scan.
  C.StockTypeFilter = "ALL";
  C.SubscriptionOptions.clear();
  C.FilterOptions.clear();
}

int32_t TQorScanner::IndexOfScanId(int32_t ScanId) const {
  const auto It = FLastIndexOfScanId.find(ScanId);
  return It == FLastIndexOfScanId.end() ? -1 : It->second;
}

int32_t TQorScanner::Add(std::unique_ptr<TQorScan> Scan) {
  if (!Scan) return -1;
  const int32_t Index = Count();
  // Overwrites the entry of an earlier scan with the same id, so the newest one is found; the
  // earlier one stays reachable by index.
  FLastIndexOfScanId[Scan->ScanId()] = Index;
  FList.push_back(std::move(Scan));
  return Index;
}

void TQorScanner::Insert(int32_t Index, std::unique_ptr<TQorScan> Scan) {
  if (!Scan) return;
  // With three scans, -2 becomes 0 and 9 becomes 3, which appends.
  Index = std::clamp(Index, 0, Count());
  FList.insert(FList.begin() + Index, std::move(Scan));
  Reindex();
}

void TQorScanner::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  // Destroys the scan, so pointers to it obtained from Items end here. Pointers to the other scans
  // stay valid, since the vector moves just their owners.
  FList.erase(FList.begin() + Index);
  Reindex();
}

TQorScan* TQorScanner::Items(int32_t Index) const {
  return Index >= 0 && Index < Count() ? FList[static_cast<size_t>(Index)].get() : nullptr;
}

// Goes upwards so that later scans overwrite earlier ones, which keeps the last index per id.
// After a delete, an older scan with the same id can be found again.
void TQorScanner::Reindex() {
  FLastIndexOfScanId.clear();
  for (int32_t Index = 0; Index < Count(); ++Index)
    FLastIndexOfScanId[FList[static_cast<size_t>(Index)]->ScanId()] = Index;
}

}  // namespace qor
