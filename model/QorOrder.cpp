/*
 * Holds the parts of an order that do more than store one field: the id setters, the expiry
 * filter, the indexed lists and the view of an order as a contract. The lists go through a few
 * small templates, so they treat a bad index alike. An id change is stored first and then passed
 * through FBookLink to the book that holds the order. Executions are found by a scan while the
 * list is short and through FExecutionIndex once it outgrows ExecutionScanLimit; AddExecution and
 * SetExecutions keep that index in step with the list.
 */
#include "model/QorOrder.h"

#include <algorithm>
#include <cstddef>

#include "model/QorOrders.h"

namespace qor {

namespace {

// Index checks for the list operations: a bad index from the host reads as an
// empty value and writes nothing, instead of touching foreign memory.
template <typename T>
bool InRange(const std::vector<T>& List, int32_t Index) {
  // The negative test comes first, so the cast sees only values it leaves unchanged. An empty list
  // refuses every index, 0 included.
  return Index >= 0 && static_cast<std::size_t>(Index) < List.size();
}

template <typename T>
T ItemOrEmpty(const std::vector<T>& List, int32_t Index) {
  // The result is a copy, so a caller who edits it must store it back with the matching setter. In
  // a list of double the empty value is 0.0, which cannot be told from a stored 0.
  return InRange(List, Index) ? List[static_cast<std::size_t>(Index)] : T{};
}

template <typename T>
void SetIfInRange(std::vector<T>& List, int32_t Index, const T& Value) {
  if (InRange(List, Index)) List[static_cast<std::size_t>(Index)] = Value;
}

template <typename T>
int32_t Append(std::vector<T>& List, const T& Value) {
  List.push_back(Value);
  // The size is read after the push, so the first item gives 0 and the third gives 2.
  return static_cast<int32_t>(List.size() - 1);
}

template <typename T>
int32_t Count(const std::vector<T>& List) {
  return static_cast<int32_t>(List.size());
}

}  // namespace

// Serves as the initializer of FQueryResult, so it runs for an order built from nothing; a copied
// order takes over its source's answer instead.
TQorOrderQueryResult TQorOrder::InitialQueryResult() {
  TQorOrderQueryResult Result;  // commission figures stay unset
  Result.InitMarginBeforeOutsideRTH = 0;
  Result.MaintMarginBeforeOutsideRTH = 0;
  Result.EquityWithLoanBeforeOutsideRTH = 0;
  Result.InitMarginChangeOutsideRTH = 0;
  Result.MaintMarginChangeOutsideRTH = 0;
  Result.EquityWithLoanChangeOutsideRTH = 0;
  Result.InitMarginAfterOutsideRTH = 0;
  Result.MaintMarginAfterOutsideRTH = 0;
  Result.EquityWithLoanAfterOutsideRTH = 0;
  Result.SuggestedSize = 0;
  return Result;
}

void TQorOrder::Assign(const TQorOrder& Source) {
  // Every member is a value (texts, vectors, records, function objects), so
  // the member-wise copy is a deep copy and safe for Assign(*this).
  *this = Source;
}

void TQorOrder::TBookLink::Refile() const {
  // An order outside a book has a null Book, and then nothing happens. The body stands here
  // because the call needs the full TQorOrders type, which the order's header only
  // forward-declares.
  if (Book != nullptr) Book->Refile(Index);
}

void TQorOrder::SetTempId(int32_t Value) {
  // An equal value returns early and spares the book a refiling. Otherwise the id must be stored
  // before Refile, because the book files the order under the ids it has at that moment.
  if (Value == FTempId) return;
  FTempId = Value;
  FBookLink.Refile();
}

void TQorOrder::SetPermId(int64_t Value) {
  if (Value == FPermId) return;
  FPermId = Value;
  FBookLink.Refile();
}

void TQorOrder::SetClientId(int32_t Value) {
  if (Value == FClientId) return;
  FClientId = Value;
  FBookLink.Refile();
}

void TQorOrder::SetExpiry(const std::string& Value) {
  // Only the length is tested, not the characters. An empty value clears the expiry; one of 7
  // characters is dropped without a signal to the caller.
  if (Value.empty() || Value.size() == 6 || Value.size() == 8) FExpiry = Value;
}

// ---- Combo legs

int32_t TQorOrder::AddComboLeg(const TQorComboLeg& ComboLeg) {
  return Append(FComboLegs, ComboLeg);
}

void TQorOrder::DeleteComboLeg(int32_t Index) {
  // With one leg the index is not looked at: DeleteComboLeg(5) empties a list of one leg but
  // changes nothing in a list of two.
  if (Index == -1 || FComboLegs.size() == 1) {
    FComboLegs.clear();
    return;
  }
  if (InRange(FComboLegs, Index)) FComboLegs.erase(FComboLegs.begin() + Index);
}

TQorComboLeg TQorOrder::GetComboLegs(int32_t Index) const { return ItemOrEmpty(FComboLegs, Index); }

void TQorOrder::SetComboLegs(int32_t Index, const TQorComboLeg& Value) {
  SetIfInRange(FComboLegs, Index, Value);
}

int32_t TQorOrder::ComboLegsCount() const { return Count(FComboLegs); }

// ---- Combo leg prices

int32_t TQorOrder::AddComboLegPrice(double Price) { return Append(FComboLegPrice, Price); }

// Prices and legs are separate lists: clearing or deleting in one leaves the other as it was.
void TQorOrder::ClearComboLegPrice() { FComboLegPrice.clear(); }

double TQorOrder::GetComboLegPrice(int32_t Index) const {
  return ItemOrEmpty(FComboLegPrice, Index);
}

void TQorOrder::SetComboLegPrice(int32_t Index, double Price) {
  SetIfInRange(FComboLegPrice, Index, Price);
}

int32_t TQorOrder::ComboLegPriceCount() const { return Count(FComboLegPrice); }

// ---- Executions

TQorExecution TQorOrder::GetExecutions(int32_t Index) const {
  return ItemOrEmpty(FExecutions, Index);
}

void TQorOrder::SetExecutions(int32_t Index, const TQorExecution& Value) {
  if (!InRange(FExecutions, Index)) return;
  TQorExecution& Stored = FExecutions[static_cast<std::size_t>(Index)];
  // With the id unchanged the look-up index stays right, so replacing the record is enough.
  if (Stored.ExecutionId == Value.ExecutionId) {
    Stored = Value;
    return;
  }
  // The old id is taken out before the record is overwritten, because mending the index below
  // still needs it.
  const std::string Old = std::move(Stored.ExecutionId);
  Stored = Value;
  // A list this short is scanned and has no index to mend.
  if (FExecutions.size() <= ExecutionScanLimit) return;
  // The old id now names the next entry holding it, if any. Only a host
  // renaming an execution gets here; the decoders replace entries by id.
  if (const auto Found = FExecutionIndex.find(Old);
      Found != FExecutionIndex.end() && Found->second == Index) {
    // The index names the first holder, so no entry before Index can have the old id. With id A at
    // 2 and 10, renaming entry 2 makes A point to 10; without a later holder the key goes.
    const auto Next = std::find_if(FExecutions.begin() + Index + 1, FExecutions.end(),
                                   [&Old](const TQorExecution& E) { return E.ExecutionId == Old; });
    if (Next == FExecutions.end())
      FExecutionIndex.erase(Found);
    else
      Found->second = static_cast<int32_t>(Next - FExecutions.begin());
  }
  if (Value.ExecutionId.empty()) return;
  // The lowest position wins. If entry 2 takes id B, a B known at 5 now points to 2, while a B
  // known at 1 stays there.
  const auto [Entry, Added] = FExecutionIndex.try_emplace(Value.ExecutionId, Index);
  if (!Added && Entry->second > Index) Entry->second = Index;
}

int32_t TQorOrder::ExecutionsCount() const { return Count(FExecutions); }

int32_t TQorOrder::IndexOfExecution(std::string_view ExecutionId) const {
  // Entries without an id may be in the list, and the scan below would match them if an empty id
  // got through.
  if (ExecutionId.empty()) return -1;
  if (FExecutions.size() <= ExecutionScanLimit) {
    for (size_t Index = 0; Index < FExecutions.size(); ++Index)
      if (FExecutions[Index].ExecutionId == ExecutionId) return static_cast<int32_t>(Index);
    return -1;
  }
  const auto Found = FExecutionIndex.find(ExecutionId);
  return Found != FExecutionIndex.end() ? Found->second : -1;
}

int32_t TQorOrder::AddExecution(const TQorExecution& Execution) {
  // With the limit at 8, the first eight additions leave the index empty, the ninth files all nine
  // entries, and each later one files just itself.
  const int32_t Index = Append(FExecutions, Execution);
  if (FExecutions.size() <= ExecutionScanLimit) return Index;
  // An id already held keeps its first entry, so the entries go in from the
  // front when the list first outgrows the scan.
  const size_t From = FExecutions.size() == ExecutionScanLimit + 1 ? 0 : FExecutions.size() - 1;
  for (size_t I = From; I < FExecutions.size(); ++I)
    if (!FExecutions[I].ExecutionId.empty())
      FExecutionIndex.try_emplace(FExecutions[I].ExecutionId, static_cast<int32_t>(I));
  return Index;
}

// ---- Tag-value lists

int32_t TQorOrder::AddAlgoParams(const TQorTagValue& TagValue) {
  // The four tag-value lists from here on follow one scheme: entries keep the order of adding, and
  // a tag added twice is kept twice.
  return Append(FAlgoParams, TagValue);
}
void TQorOrder::ClearAlgoParams() { FAlgoParams.clear(); }
TQorTagValue TQorOrder::GetAlgoParams(int32_t Index) const {
  return ItemOrEmpty(FAlgoParams, Index);
}
void TQorOrder::SetAlgoParams(int32_t Index, const TQorTagValue& TagValue) {
  SetIfInRange(FAlgoParams, Index, TagValue);
}
int32_t TQorOrder::AlgoParamsCount() const { return Count(FAlgoParams); }

int32_t TQorOrder::AddSmartComboRoutingParams(const TQorTagValue& TagValue) {
  return Append(FSmartComboRoutingParams, TagValue);
}
void TQorOrder::ClearSmartComboRoutingParams() { FSmartComboRoutingParams.clear(); }
TQorTagValue TQorOrder::GetSmartComboRoutingParams(int32_t Index) const {
  return ItemOrEmpty(FSmartComboRoutingParams, Index);
}
void TQorOrder::SetSmartComboRoutingParams(int32_t Index, const TQorTagValue& TagValue) {
  SetIfInRange(FSmartComboRoutingParams, Index, TagValue);
}
int32_t TQorOrder::SmartComboRoutingParamsCount() const { return Count(FSmartComboRoutingParams); }

int32_t TQorOrder::AddOrderMiscOptions(const TQorTagValue& TagValue) {
  return Append(FOrderMiscOptions, TagValue);
}
void TQorOrder::ClearOrderMiscOptions() { FOrderMiscOptions.clear(); }
TQorTagValue TQorOrder::GetOrderMiscOptions(int32_t Index) const {
  return ItemOrEmpty(FOrderMiscOptions, Index);
}
void TQorOrder::SetOrderMiscOptions(int32_t Index, const TQorTagValue& TagValue) {
  SetIfInRange(FOrderMiscOptions, Index, TagValue);
}
int32_t TQorOrder::OrderMiscOptionsCount() const { return Count(FOrderMiscOptions); }

int32_t TQorOrder::AddMktDataOptions(const TQorTagValue& TagValue) {
  return Append(FMktDataOptions, TagValue);
}
void TQorOrder::ClearMktDataOptions() { FMktDataOptions.clear(); }
TQorTagValue TQorOrder::GetMktDataOptions(int32_t Index) const {
  return ItemOrEmpty(FMktDataOptions, Index);
}
void TQorOrder::SetMktDataOptions(int32_t Index, const TQorTagValue& TagValue) {
  SetIfInRange(FMktDataOptions, Index, TagValue);
}
int32_t TQorOrder::MktDataOptionsCount() const { return Count(FMktDataOptions); }

// ---- Contract view

TQorContract OrderToContract(const TQorOrder& Order) {
  // The description of the combo legs is carried over although the legs themselves are not. The
  // result is a separate value, so later changes to the order do not reach it.
  TQorContract Contract;
  Contract.ContractId = Order.ContractId();
  Contract.Symbol = Order.Symbol();
  Contract.SecurityType = Order.SecurityType();
  Contract.LastTradeDateOrContractMonth = Order.Expiry();
  Contract.Strike = Order.Strike();
  Contract.Right = Order.Right();
  Contract.Multiplier = Order.Multiplier();
  Contract.Exchange = Order.Exchange();
  Contract.PrimaryExchange = Order.PrimaryExchange();
  Contract.Currency = Order.Currency();
  Contract.LocalSymbol = Order.LocalSymbol();
  Contract.TradingClass = Order.TradingClass();
  Contract.ComboLegsDescrip = Order.ComboLegsDescrip();
  Contract.IncludeExpired = true;
  return Contract;
}

}  // namespace qor
