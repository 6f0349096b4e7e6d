// The result collections the component fills from the peer's answers and the
// host reads by index from its callbacks: account values, the portfolio,
// contract and bond details, and the scanner subscriptions with their rows.
//
// Each list keeps an index of its items' identities beside the ordered list,
// so that applying an update costs the same with ten items as with ten
// thousand. Indexes run from 0 to Count() - 1 in insertion order; an index
// outside the list is never an error that escapes: reads give an empty
// item, writes and deletes do nothing and return false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/QorSocketAPI_const.h"

namespace qor {

class TQorSocket;

// List indexes by the hash of their items' identities: open addressing in
// one flat table, so a look-up mostly reads one slot and then the item it
// names, which the caller compares. An identity is filed once, under the
// lowest index that holds it.
class TQorIdentityIndex {
 public:
  // The first index filed under Hash for which Same(Index) holds, or -1.
  template <typename TSame>
  int32_t Find(uint64_t Hash, const TSame& Same) const {
    if (FSlots.empty()) return -1;
    const size_t Mask = FSlots.size() - 1;
    for (size_t Slot = Home(Hash); FSlots[Slot].Index >= 0; Slot = (Slot + 1) & Mask)
      if (FSlots[Slot].Hash == Hash && Same(FSlots[Slot].Index)) return FSlots[Slot].Index;
    return -1;
  }
  // Files Index under Hash; the caller has found no index of that identity.
  void File(uint64_t Hash, int32_t Index);
  void Clear();

 private:
  struct TSlot {
    uint64_t Hash = 0;
    int32_t Index = -1;  // -1: a free slot
  };
  size_t Home(uint64_t Hash) const {
    return static_cast<size_t>((Hash * 0x9E3779B97F4A7C15ULL) >> FShift);
  }
  void Grow();

  std::vector<TSlot> FSlots;  // a power of two of them, at most half used
  size_t FUsed = 0;
  int FShift = 64;
};

// The account values: one text line per value, "key value currency
// account", in the order their identities first arrived. A value is
// identified by its key, currency and account together, so "Cash" never
// replaces "TotalCashValue", and one key in two currencies or two accounts
// keeps two lines.
class TQorAccountValues {
 public:
  // Replaces the line of that identity, or appends one; returns its index.
  int32_t Apply(std::string_view Key, std::string_view Value, std::string_view Currency,
                std::string_view Account);
  int32_t Count() const { return static_cast<int32_t>(FLines.size()); }
  // The line at Index; empty outside the list.
  const std::string& Items(int32_t Index) const;
  const std::vector<std::string>& Lines() const { return FLines; }
  // The index of a value's line, or -1.
  int32_t IndexOf(std::string_view Key, std::string_view Currency, std::string_view Account) const;
  void Clear();

 private:
  // Where the parts end in a line, so that its identity is read back exactly
  // even when a part holds a blank.
  struct TPartLengths {
    uint32_t Key = 0;
    uint32_t Value = 0;
    uint32_t Currency = 0;
  };
  bool Holds(int32_t Index, std::string_view Key, std::string_view Currency,
             std::string_view Account) const;

  std::vector<std::string> FLines;
  std::vector<TPartLengths> FParts;
  TQorIdentityIndex FIndex;
};

// An ordered list of records of one type with an index of their identities.
// TRules gives the hash of an item's identity (false: it has none and
// matches nothing), whether two items share an identity, and the field-wise
// write of Items.
template <typename TItem, typename TRules>
class TQorRecordList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // Appends a copy; returns its index.
  int32_t Add(const TItem& Item);
  // Inserts a copy before Index (Count appends); false outside 0..Count.
  bool Insert(int32_t Index, const TItem& Item);
  // Removes the item; false outside the list.
  bool Delete(int32_t Index);
  void Clear();
  // The index of the first stored item with the same identity, or -1.
  int32_t Find(const TItem& Item) const;
  // A copy of the stored item; an empty item outside the list.
  TItem Items(int32_t Index) const;
  // The stored item, valid until the list changes; null outside the list.
  const TItem* Item(int32_t Index) const;
  // Overwrites the stored item's fields as TRules says; false outside.
  bool SetItems(int32_t Index, const TItem& Item);
  // What an answer from the peer does: writes over the stored item of the
  // same identity (as SetItems), or appends. Returns the item's index.
  int32_t Merge(const TItem& Item);

 private:
  bool InRange(int32_t Index) const { return Index >= 0 && Index < Count(); }
  int32_t FindHashed(const TItem& Item, uint64_t Hash) const;
  void Reindex();

  std::vector<TItem> FList;
  TQorIdentityIndex FIndex;
};

// A position is identified by its contract id and account; a position
// without a contract id by its contract fields (the whole expiry) and
// account. Writes keep the InstrumentId and TradingClass the item had.
struct TQorPortfolioRules {
  static bool Identity(const TQorPortfolioItem& Item, uint64_t& Hash);
  static bool Same(const TQorPortfolioItem& A, const TQorPortfolioItem& B);
  static void Write(TQorPortfolioItem& Stored, const TQorPortfolioItem& Item);
};

// A contract's details are identified by the request id that asked for them
// and the contract id, so every contract of an answer (an option chain) has
// its own entry. Without a request id (DataID -1, older peers) the contract
// id alone identifies them, and contract id 0 matches nothing; any other
// negative request id matches nothing.
struct TQorInstrumentSpecRules {
  static bool Identity(const TQorInstrumentSpecItem& Item, uint64_t& Hash);
  static bool Same(const TQorInstrumentSpecItem& A, const TQorInstrumentSpecItem& B);
  // Every field except FundValues, LastTradeDate and IneligibilityReason.
  static void Write(TQorInstrumentSpecItem& Stored, const TQorInstrumentSpecItem& Item);
};

struct TQorBondSpecRules {
  static bool Identity(const TQorBondSpecItem& Item, uint64_t& Hash);
  static bool Same(const TQorBondSpecItem& A, const TQorBondSpecItem& B);
  // Every field except TradingHours and LiquidHours.
  static void Write(TQorBondSpecItem& Stored, const TQorBondSpecItem& Item);
};

class TQorPortfolio final : public TQorRecordList<TQorPortfolioItem, TQorPortfolioRules> {};
class TQorInstrumentSpec final
    : public TQorRecordList<TQorInstrumentSpecItem, TQorInstrumentSpecRules> {};
class TQorBondSpec final : public TQorRecordList<TQorBondSpecItem, TQorBondSpecRules> {};

// One scanner subscription: its id, the criteria it was asked with and the
// rows of its latest answer.
class TQorScan {
 public:
  TQorScan(int32_t ScanId, const TQorScanCriteria& Criteria)
      : FQueryCriteria(Criteria), FScanId(ScanId) {}

  int32_t ScanId() const { return FScanId; }
  TQorScanCriteria QueryCriteria() const { return FQueryCriteria; }

  int32_t Count() const { return static_cast<int32_t>(FScanItems.size()); }
  int32_t Add(const TQorScanResultItem& Item);
  // At Count or beyond the same as Add; a negative index does nothing.
  void Insert(int32_t Index, const TQorScanResultItem& Item);
  // Outside the list nothing happens.
  void Delete(int32_t Index);
  // The first row with the same Symbol, LocalSymbol and year and month of
  // Expiry (its first six characters), or -1.
  int32_t Find(const TQorScanResultItem& Item) const;
  // A copy of the row; an empty row outside the list.
  TQorScanResultItem Items(int32_t Index) const;
  // Overwrites the whole row; false outside the list.
  bool SetItems(int32_t Index, const TQorScanResultItem& Item);
  const TQorScanResultItemArray& ScanItems() const { return FScanItems; }
  // Sets the number of rows; new rows are empty.
  void Resize(int32_t Count);

 private:
  TQorScanResultItemArray FScanItems;
  TQorScanCriteria FQueryCriteria;
  int32_t FScanId;
};

// The scanner subscriptions, in order of creation, and the scanner
// parameter document last received. Requests go through the component that
// created the scanner.
class TQorScanner {
 public:
  explicit TQorScanner(TQorSocket& Creator) : FCreator(Creator) {}
  TQorScanner(const TQorScanner&) = delete;
  TQorScanner& operator=(const TQorScanner&) = delete;

  // Records a scan with a copy of Details, sends its subscription and
  // returns its index. The scan is recorded even when the request could not
  // be sent (that is reported through OnError).
  int32_t NewScan(int32_t ScanId, const TQorScanCriteria& Details);
  // Sends the cancel; the scan stays in the list.
  void CancelScan(int32_t ScanId);
  void GetScannerParameters();
  // Sets every criterion to its unset value; null does nothing.
  static void InitializeScanCriteria(TQorScanCriteria* Criteria);

  // The index of the last scan with that id, or -1.
  int32_t IndexOfScanId(int32_t ScanId) const;
  int32_t Add(std::unique_ptr<TQorScan> Scan);
  // Index clamped to 0..Count; a null scan is ignored.
  void Insert(int32_t Index, std::unique_ptr<TQorScan> Scan);
  // Frees the scan; outside the list nothing happens.
  void Delete(int32_t Index);
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // The scan itself (not a copy), or null outside the list.
  TQorScan* Items(int32_t Index) const;
  const std::string& Parameters() const { return FParameters; }
  void SetParameters(std::string Value) { FParameters = std::move(Value); }

 private:
  void Reindex();

  TQorSocket& FCreator;
  std::vector<std::unique_ptr<TQorScan>> FList;
  std::unordered_map<int32_t, int32_t> FLastIndexOfScanId;
  std::string FParameters;
};

}  // namespace qor
