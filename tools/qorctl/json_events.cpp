/*
 * Turns the callbacks of a socket into JSON objects and hands each object to an emit function. A
 * binder gives the callbacks lambdas that start an object with "event", add one key per parameter
 * through the overloaded Value printers, let an optional hook add more, and finish with a uniform
 * "Id" where one is found. Record printers build nested objects with a small chaining helper, and
 * std::string values are first made valid UTF-8. The objects keep insertion order, so the order of
 * calls in the code is the order of keys in the output.
 */
#include "json_events.h"

#include <array>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "model/QorErrorClass.h"

namespace qorctl {

using nlohmann::ordered_json;
using namespace qor;

// Copies well-formed UTF-8 sequences unchanged and reads any other byte as Latin-1, written out
// again as two bytes. nlohmann's dump() throws by default on text that is not valid UTF-8, so one
// stray byte would otherwise cost the whole event. The bytes 63 61 66 E9 become 63 61 66 C3 A9; an
// empty string stays empty.
std::string JsonText(const std::string& Bytes) {
  std::string Out;
  // Exact for valid text; each re-encoded byte makes the result one byte longer, and the string
  // then grows by itself.
  Out.reserve(Bytes.size());
  size_t I = 0;
  while (I < Bytes.size()) {
    const auto Lead = static_cast<unsigned char>(Bytes[I]);
    // The high bits of the lead byte give the length: 110xxxxx two, 1110xxxx three, 11110xxx four.
    // 0 marks a byte that cannot start a sequence: a continuation byte (80 to BF) or F8 to FF.
    size_t Length = Lead < 0x80           ? 1
                    : (Lead >> 5) == 0x6  ? 2
                    : (Lead >> 4) == 0xE  ? 3
                    : (Lead >> 3) == 0x1E ? 4
                                          : 0;
    // A sequence cut off by the end of the text is invalid. This test also keeps the reads of the
    // following bytes inside the string, so it has to come before them.
    bool Valid = Length > 0 && I + Length <= Bytes.size();
    for (size_t K = 1; Valid && K < Length; ++K)
      Valid = (static_cast<unsigned char>(Bytes[I + K]) & 0xC0) == 0x80;
    // Overlong forms and surrogates are not valid UTF-8 either.
    if (Valid && Length == 2) Valid = Lead >= 0xC2;
    // E0 followed by less than A0 would encode a value under U+0800, which fits in two bytes. ED
    // followed by A0 or more would encode a surrogate, U+D800 to U+DFFF.
    if (Valid && Length == 3) {
      const auto Next = static_cast<unsigned char>(Bytes[I + 1]);
      Valid = !(Lead == 0xE0 && Next < 0xA0) && !(Lead == 0xED && Next >= 0xA0);
    }
    // F0 followed by less than 90 would encode a value under U+10000, which fits in three bytes.
    // F4 followed by 90 or more, and the leads F5 to F7, lie beyond U+10FFFF, the last code point.
    if (Valid && Length == 4) {
      const auto Next = static_cast<unsigned char>(Bytes[I + 1]);
      Valid = Lead <= 0xF4 && !(Lead == 0xF0 && Next < 0x90) && !(Lead == 0xF4 && Next >= 0x90);
    }
    if (Valid) {
      Out.append(Bytes, I, Length);
      I += Length;
    } else {
      // ASCII is valid above, so only bytes from 80 up get here, and Lead >> 6 is 2 or 3. The
      // first byte written is therefore C2 or C3. For E9 the two are C0 | 03 = C3 and 80 | 29 =
      // A9.
      Out += static_cast<char>(0xC0 | (Lead >> 6));
      Out += static_cast<char>(0x80 | (Lead & 0x3F));
      // Steps over one byte, not Length: what follows a bad lead may be valid itself. In E9 41 the
      // E9 is re-encoded and the 41 is still read as the letter A.
      ++I;
    }
  }
  return Out;
}

namespace {

// "2025-12-09T14:03:07.250Z"; empty for 0 (no time) and for values outside
// the calendar. The library's date-times are UTC: qorctl leaves the error
// time offset at 0.
std::string IsoDateTime(TDateTime Value) {
  if (Value == 0) return {};
  const TQorDateTimeParts P = DecodeDateTime(Value);
  if (P.Year == 0) return {};
  // A four-digit year gives 24 characters and the terminator. snprintf cuts a longer text short
  // instead of writing past the buffer.
  char Text[32];
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", P.Year, P.Month, P.Day,
                P.Hour, P.Minute, P.Second, P.Millisecond);
  return Text;
}

// ---------------------------------------------------------------- values
// One rule per kind of value, so every event prints a kind the same way.

ordered_json Value(int32_t V) { return V == UnsetInteger ? ordered_json() : ordered_json(V); }
// The unset marker prints as null, so a reader can tell a missing number from a real 0. NaN and
// the infinities also come out as null when the JSON is dumped, since JSON has no form for them.
ordered_json Value(double V) { return V == UnsetDouble ? ordered_json() : ordered_json(V); }
ordered_json Value(bool V) { return V; }
ordered_json Value(const std::string& V) { return JsonText(V); }
// Enumerations print as their value names, other integers (int64_t) as
// they are: they have no unset marker.
template <typename T>
ordered_json Value(T V) {
  // A record type without a printer visible to the caller ends up in this template, as it matches
  // any type. The assertion then stops the build with a readable message.
  static_assert(std::is_enum_v<T> || std::is_integral_v<T>, "no printing rule for this type");
  if constexpr (std::is_enum_v<T>)
    return EnumName(V);
  else
    return V;
}
// These declarations must stand before the pointer template and TObject::Put. Both call Value on a
// type known only at instantiation, and the record types live in namespace qor, so
// argument-dependent lookup does not search this namespace: only overloads declared earlier are
// found. A new record that is passed to Put or printed through a pointer needs its declaration
// here; without it the generic template takes the record and its assertion fails.
ordered_json Value(const TQorTickAttrib& R);
ordered_json Value(const TQorCodeMsgPair& R);
ordered_json Value(const TQorErrorData& R);
ordered_json Value(const TQorHistoricalChartData& R);
ordered_json Value(const TQorRealTimeData& R);
ordered_json Value(const TQorDeltaNeutralContract& R);
ordered_json Value(const TQorDepthMarketDataDescripItem& R);
ordered_json Value(const TQorSymbolDerivativeSpecItem& R);
ordered_json Value(const TQorTickData& R);
ordered_json Value(const TQorHistoricalSession& R);
ordered_json Value(const TQorCommissionFeesReport& R);
ordered_json Value(const TQorExecution& R);
ordered_json Value(const TQorOrderQueryResult& R);
ordered_json Value(const TQorOrder& O);
ordered_json Value(const TQorPortfolioItem& R);
ordered_json Value(const TQorInstrumentSpecItem& R);
ordered_json Value(const TQorBondSpecItem& R);
ordered_json Value(const TQorScanResultItem& R);
ordered_json Value(const TQorScan& R);
template <typename T>
ordered_json Value(T* V) {
  // A null pointer prints as null. Otherwise the record is printed at once, so the finished event
  // holds a copy of the values and no pointer into the library's data.
  return V ? Value(*V) : ordered_json();
}

// A date-time prints as its number, and as ISO-8601 text under the same key
// with "Iso" appended.
void PutDateTime(ordered_json& Into, const char* Key, TDateTime V) {
  // The key "ErrTime" gives "ErrTime" and "ErrTimeIso". The second key is written even when there
  // is no text, as null, so a reader can count on both: the value 0 prints as the number 0 with a
  // null beside it.
  Into[Key] = Value(V);
  const std::string Iso = IsoDateTime(V);
  Into[std::string(Key) + "Iso"] = Iso.empty() ? ordered_json() : ordered_json(Iso);
}

// Builds an object key by key.
class TObject {
 public:
  // Returns the object itself so that calls can be chained. Putting a key a second time replaces
  // its value and leaves it in its first place.
  template <typename T>
  TObject& Put(const char* Key, const T& V) {
    FJson[Key] = Value(V);
    return *this;
  }
  TObject& DateTime(const char* Key, TDateTime V) {
    PutDateTime(FJson, Key, V);
    return *this;
  }
  // Implicit, so that a chain begun on a temporary can be returned or stored as JSON directly. It
  // copies FJson while the temporary still exists, which lasts to the end of the full expression.
  operator ordered_json() const { return FJson; }

 private:
  // Starts as an empty object; a default-constructed JSON value would be null.
  ordered_json FJson = ordered_json::object();
};

// ---------------------------------------------------------------- records
// Records as nested objects, their fields under their own names.

ordered_json Value(const TQorTickAttrib& R) {
  return TObject()
      .Put("CanAutoExecute", R.CanAutoExecute)
      .Put("PastLimit", R.PastLimit)
      .Put("PreOpen", R.PreOpen);
}

ordered_json Value(const TQorCodeMsgPair& R) {
  return TObject().Put("Code", R.Code).Put("Msg", R.Msg);
}

// The error hook in AttachJsonEvents reads "CodeMsgPair" and, inside it, "Code" back out of this
// object. Renaming either key here means changing the hook too.
ordered_json Value(const TQorErrorData& R) {
  return TObject()
      .Put("CodeMsgPair", R.CodeMsgPair)
      .Put("AdvRejectJSON", R.AdvRejectJSON)
      .DateTime("ErrTime", R.ErrTime);
}

ordered_json Value(const TQorHistoricalChartData& R) {
  return TObject()
      .Put("Date", R.Date)
      .Put("Open", R.Open)
      .Put("High", R.High)
      .Put("Low", R.Low)
      .Put("Close", R.Close)
      .Put("WAP", R.WAP)
      .Put("Volume", R.Volume)
      .Put("TradeCount", R.TradeCount)
      .Put("HasGaps", R.HasGaps);
}

ordered_json Value(const TQorRealTimeData& R) {
  return TObject()
      .DateTime("DateTime", R.DateTime)
      .Put("Open", R.Open)
      .Put("High", R.High)
      .Put("Low", R.Low)
      .Put("Close", R.Close)
      .Put("WAP", R.WAP)
      .Put("Volume", R.Volume)
      .Put("TradeCount", R.TradeCount);
}

ordered_json Value(const TQorDeltaNeutralContract& R) {
  return TObject().Put("ConId", R.ConId).Put("Delta", R.Delta).Put("Price", R.Price);
}

ordered_json Value(const TQorDepthMarketDataDescripItem& R) {
  return TObject()
      .Put("Exchange", R.Exchange)
      .Put("SecurityType", R.SecurityType)
      .Put("ListingExchange", R.ListingExchange)
      .Put("ServiceDataType", R.ServiceDataType)
      .Put("AggGroup", R.AggGroup);
}

ordered_json Value(const TQorSymbolDerivativeSpecItem& R) {
  return TObject()
      .Put("ContractId", R.ContractId)
      .Put("Symbol", R.Symbol)
      .Put("SecurityType", R.SecurityType)
      .Put("Currency", R.Currency)
      .Put("PrimaryExchange", R.PrimaryExchange)
      .Put("DerivativeSecCount", R.DerivativeSecCount)
      .Put("DerivativeSecTypes", R.DerivativeSecTypes)
      .Put("Description", R.Description)
      .Put("IssuerID", R.IssuerID);
}

ordered_json Value(const TQorTickData& R) {
  return TObject()
      .Put("TickType", R.TickType)
      .DateTime("Time", R.Time)
      .Put("PastLimit", R.PastLimit)
      .Put("Unreported", R.Unreported)
      .Put("Price", R.Price)
      .Put("Size", R.Size)
      .Put("Exchange", R.Exchange)
      .Put("SpecialConditions", R.SpecialConditions)
      .Put("BidPrice", R.BidPrice)
      .Put("AskPrice", R.AskPrice)
      .Put("BidSize", R.BidSize)
      .Put("AskSize", R.AskSize)
      .Put("BidPastLow", R.BidPastLow)
      .Put("AskPastHigh", R.AskPastHigh)
      .Put("MidPoint", R.MidPoint);
}

ordered_json Value(const TQorHistoricalSession& R) {
  return TObject()
      .Put("StartDateTime", R.StartDateTime)
      .Put("EndDateTime", R.EndDateTime)
      .Put("RefDate", R.RefDate);
}

ordered_json Value(const TQorCommissionFeesReport& R) {
  return TObject()
      .Put("ExecID", R.ExecID)
      .Put("CommissionAndFees", R.CommissionAndFees)
      .Put("Currency", R.Currency)
      .Put("RealizedPNL", R.RealizedPNL)
      .Put("Yield", R.Yield)
      .Put("YieldRedemptionDate", R.YieldRedemptionDate);
}

ordered_json Value(const TQorExecution& R) {
  return TObject()
      .Put("ExecutionId", R.ExecutionId)
      .Put("Time", R.Time)
      .Put("AcctNumber", R.AcctNumber)
      .Put("Exchange", R.Exchange)
      .Put("Side", R.Side)
      .Put("Volume", R.Volume)
      .Put("Price", R.Price)
      .Put("PermId", R.PermId)
      .Put("Liquidation", R.Liquidation)
      .Put("CumulativeQty", R.CumulativeQty)
      .Put("AveragePrice", R.AveragePrice)
      .Put("OrderRef", R.OrderRef)
      .Put("EVRule", R.EVRule)
      .Put("EVMultiplier", R.EVMultiplier)
      .Put("ModelCode", R.ModelCode)
      .Put("LastLiquidity", R.LastLiquidity)
      .Put("PendingPriceRevision", R.PendingPriceRevision)
      .Put("Submitter", R.Submitter);
}

ordered_json Value(const TQorOrderQueryResult& R) {
  return TObject()
      .Put("Status", R.Status)
      .Put("InitMarginAfter", R.InitMarginAfter)
      .Put("MaintMarginAfter", R.MaintMarginAfter)
      .Put("EquityWithLoanAfter", R.EquityWithLoanAfter)
      .Put("InitMarginBefore", R.InitMarginBefore)
      .Put("MaintMarginBefore", R.MaintMarginBefore)
      .Put("EquityWithLoanBefore", R.EquityWithLoanBefore)
      .Put("InitMarginChange", R.InitMarginChange)
      .Put("MaintMarginChange", R.MaintMarginChange)
      .Put("EquityWithLoanChange", R.EquityWithLoanChange)
      .Put("CommissionAndFees", R.CommissionAndFees)
      .Put("MinCommissionAndFees", R.MinCommissionAndFees)
      .Put("MaxCommissionAndFees", R.MaxCommissionAndFees)
      .Put("CommissionAndFeesCurrency", R.CommissionAndFeesCurrency)
      .Put("MarginCurrency", R.MarginCurrency)
      .Put("SuggestedSize", R.SuggestedSize)
      .Put("RejectReason", R.RejectReason)
      .Put("WarningText", R.WarningText)
      .Put("CompletedTime", R.CompletedTime)
      .Put("CompletedStatus", R.CompletedStatus);
}

// An array of pairs, not one object keyed by tag: this keeps the order of the list and lets a tag
// that occurs twice print twice. An empty list prints as [].
ordered_json Value(const TQorTagValueArray& List) {
  ordered_json Array = ordered_json::array();
  for (const TQorTagValue& Entry : List)
    Array.push_back(TObject().Put("Tag", Entry.Tag).Put("Value", Entry.Value));
  return Array;
}

// A set of order types as the names of its members, in ordinal order.
ordered_json Value(const TQorOrderTypesSet& Set) {
  ordered_json Array = ordered_json::array();
  // Relies on the order types being numbered from 0 to EnumCount - 1 without gaps. A member with a
  // higher number would not be asked for and would be missing from the output.
  for (size_t Ordinal = 0; Ordinal < EnumCount<TQorOrderType>; ++Ordinal) {
    const auto Member = static_cast<TQorOrderType>(Ordinal);
    if (Set.Contains(Member)) Array.push_back(EnumName(Member));
  }
  return Array;
}

ordered_json Value(const TQorPortfolioItem& R) {
  return TObject()
      .Put("Symbol", R.Symbol)
      .Put("Local", R.Local)
      .Put("SecurityType", R.SecurityType)
      .Put("Expiry", R.Expiry)
      .Put("Strike", R.Strike)
      .Put("Right", R.Right)
      .Put("Currency", R.Currency)
      .Put("Position", R.Position)
      .Put("MarketPrice", R.MarketPrice)
      .Put("MarketValue", R.MarketValue)
      .Put("AverageCost", R.AverageCost)
      .Put("UnrealizedPNL", R.UnrealizedPNL)
      .Put("RealizedPNL", R.RealizedPNL)
      .Put("AccountName", R.AccountName)
      .Put("InstrumentId", R.InstrumentId)
      .Put("Multiplier", R.Multiplier)
      .Put("PrimaryExchange", R.PrimaryExchange)
      .Put("TradingClass", R.TradingClass);
}

ordered_json Value(const TQorFundValues& R) {
  return TObject()
      .Put("FundName", R.FundName)
      .Put("FundFamily", R.FundFamily)
      .Put("FundType", R.FundType)
      .Put("FundFrontLoad", R.FundFrontLoad)
      .Put("FundBackLoad", R.FundBackLoad)
      .Put("FundBackLoadTimeInterval", R.FundBackLoadTimeInterval)
      .Put("FundManagementFee", R.FundManagementFee)
      .Put("FundClosed", R.FundClosed)
      .Put("FundClosedForNewInvestors", R.FundClosedForNewInvestors)
      .Put("FundClosedForNewMoney", R.FundClosedForNewMoney)
      .Put("FundNotifyAmount", R.FundNotifyAmount)
      .Put("FundMinimumInitialPurchase", R.FundMinimumInitialPurchase)
      .Put("FundSubsequentMinimumPurchase", R.FundSubsequentMinimumPurchase)
      .Put("FundBlueSkyStates", R.FundBlueSkyStates)
      .Put("FundBlueSkyTerritories", R.FundBlueSkyTerritories)
      .Put("FundDistributionPolicyIndicator", R.FundDistributionPolicyIndicator)
      .Put("FundAssetType", R.FundAssetType);
}

ordered_json Value(const TQorIneligibilityReasonArray& List) {
  ordered_json Array = ordered_json::array();
  for (const TQorIneligibilityReason& Reason : List)
    Array.push_back(TObject().Put("Id", Reason.Id).Put("Description", Reason.Description));
  return Array;
}

ordered_json Value(const TQorInstrumentSpecItem& R) {
  ordered_json J = TObject()
                       .Put("MarketName", R.MarketName)
                       .Put("TradingClass", R.TradingClass)
                       .Put("ContractId", R.ContractId)
                       .Put("Multiplier", R.Multiplier)
                       .Put("MinimumTick", R.MinimumTick)
                       .Put("ValidExchanges", R.ValidExchanges)
                       .Put("Symbol", R.Symbol)
                       .Put("SecurityType", R.SecurityType)
                       .Put("Expiry", R.Expiry)
                       .Put("Strike", R.Strike)
                       .Put("Right", R.Right)
                       .Put("Exchange", R.Exchange)
                       .Put("Currency", R.Currency)
                       .Put("LocalSymbol", R.LocalSymbol)
                       .Put("PriceMagnifier", R.PriceMagnifier)
                       .Put("DataID", R.DataID)
                       .Put("UnderConId", R.UnderConId)
                       .Put("LongName", R.LongName)
                       .Put("PrimaryExchange", R.PrimaryExchange)
                       .Put("ContractMonth", R.ContractMonth)
                       .Put("Industry", R.Industry)
                       .Put("Category", R.Category)
                       .Put("SubCategory", R.SubCategory)
                       .Put("TimeZoneID", R.TimeZoneID)
                       .Put("TradingHours", R.TradingHours)
                       .Put("LiquidHours", R.LiquidHours)
                       .Put("EVRule", R.EVRule)
                       .Put("EVMultiplier", R.EVMultiplier)
                       .Put("AggGroup", R.AggGroup)
                       .Put("UnderSymbol", R.UnderSymbol)
                       .Put("UnderSecType", R.UnderSecType)
                       .Put("MarketRuleIds", R.MarketRuleIds)
                       .Put("RealExpirationDate", R.RealExpirationDate)
                       .Put("DerivativeSecTypes", R.DerivativeSecTypes)
                       .Put("LastTradeTime", R.LastTradeTime)
                       .Put("MinSize", R.MinSize)
                       .Put("SizeIncrement", R.SizeIncrement)
                       .Put("SuggestedSizeIncrement", R.SuggestedSizeIncrement)
                       .Put("LastTradeDate", R.LastTradeDate);
  // The printers of these four types are not declared ahead of TObject, so Put cannot find them. A
  // direct call in this ordinary function can, since they are defined above it. Their keys follow
  // those of the chain.
  J["OrderTypes"] = Value(R.OrderTypes);
  J["SecIdList"] = Value(R.SecIdList);
  J["FundValues"] = Value(R.FundValues);
  J["IneligibilityReason"] = Value(R.IneligibilityReason);
  return J;
}

ordered_json Value(const TQorBondSpecItem& R) {
  ordered_json J = TObject()
                       .Put("MarketName", R.MarketName)
                       .Put("TradingClass", R.TradingClass)
                       .Put("ContractId", R.ContractId)
                       .Put("MinimumTick", R.MinimumTick)
                       .Put("ValidExchanges", R.ValidExchanges)
                       .Put("Symbol", R.Symbol)
                       .Put("SecurityType", R.SecurityType)
                       .Put("Cusip", R.Cusip)
                       .Put("Ratings", R.Ratings)
                       .Put("DescAppend", R.DescAppend)
                       .Put("BondType", R.BondType)
                       .Put("CouponType", R.CouponType)
                       .Put("Callable", R.Callable)
                       .Put("Putable", R.Putable)
                       .Put("Coupon", R.Coupon)
                       .Put("Convertible", R.Convertible)
                       .Put("Maturity", R.Maturity)
                       .Put("IssueDate", R.IssueDate)
                       .Put("Exchange", R.Exchange)
                       .Put("Currency", R.Currency)
                       .Put("NextOptionDate", R.NextOptionDate)
                       .Put("NextOptionType", R.NextOptionType)
                       .Put("NextOptionPartial", R.NextOptionPartial)
                       .Put("Notes", R.Notes)
                       .Put("LongName", R.LongName)
                       .Put("DataID", R.DataID)
                       .Put("EVRule", R.EVRule)
                       .Put("EVMultiplier", R.EVMultiplier)
                       .Put("AggGroup", R.AggGroup)
                       .Put("MarketRuleIds", R.MarketRuleIds)
                       .Put("TimeZoneID", R.TimeZoneID)
                       .Put("LastTradeTime", R.LastTradeTime)
                       .Put("MinSize", R.MinSize)
                       .Put("SizeIncrement", R.SizeIncrement)
                       .Put("SuggestedSizeIncrement", R.SuggestedSizeIncrement)
                       .Put("TradingHours", R.TradingHours)
                       .Put("LiquidHours", R.LiquidHours);
  // Printed by direct calls for the same reason as in the instrument printer above.
  J["OrderTypes"] = Value(R.OrderTypes);
  J["SecIdList"] = Value(R.SecIdList);
  return J;
}

ordered_json Value(const TQorScanResultItem& R) {
  return TObject()
      .Put("Rank", R.Rank)
      .Put("Symbol", R.Symbol)
      .Put("SecurityType", R.SecurityType)
      .Put("Expiry", R.Expiry)
      .Put("Strike", R.Strike)
      .Put("Right", R.Right)
      .Put("Exchange", R.Exchange)
      .Put("Currency", R.Currency)
      .Put("LocalSymbol", R.LocalSymbol)
      .Put("MarketName", R.MarketName)
      .Put("TradingClass", R.TradingClass)
      .Put("Distance", R.Distance)
      .Put("Benchmark", R.Benchmark)
      .Put("Projection", R.Projection)
      .Put("LegsString", R.LegsString)
      .Put("ContractId", R.ContractId);
}

// A scan: its id and the rows of its latest answer.
ordered_json Value(const TQorScan& R) {
  ordered_json Rows = ordered_json::array();
  for (const TQorScanResultItem& Row : R.ScanItems()) Rows.push_back(Value(Row));
  // PutUniformId looks for "ScanId" in the object under an event's "Scan" key, so the name has to
  // match its entry in IdFields.
  ordered_json J = TObject().Put("ScanId", R.ScanId());
  // Moved, so the rows are not copied a second time. A scan without rows still prints the key,
  // with [].
  J["ScanItems"] = std::move(Rows);
  return J;
}

// An order: its ids, contract, terms and fill state, under the order's own
// property names.
ordered_json Value(const TQorOrder& O) {
  // "TempId" has to stay a direct key of this object: PutUniformId takes the "Id" of events with
  // an "Order" from it.
  ordered_json J = TObject()
                       .Put("TempId", O.TempId())
                       .Put("ClientId", O.ClientId())
                       .Put("PermId", O.PermId())
                       .Put("ParentId", O.ParentId())
                       .Put("ContractId", O.ContractId())
                       .Put("Symbol", O.Symbol())
                       .Put("SecurityType", O.SecurityType())
                       .Put("Expiry", O.Expiry())
                       .Put("Strike", O.Strike())
                       .Put("Right", O.Right())
                       .Put("Multiplier", O.Multiplier())
                       .Put("Exchange", O.Exchange())
                       .Put("PrimaryExchange", O.PrimaryExchange())
                       .Put("Currency", O.Currency())
                       .Put("LocalSymbol", O.LocalSymbol())
                       .Put("TradingClass", O.TradingClass())
                       .Put("Action", O.Action())
                       .Put("OrderType", O.OrderType())
                       .Put("Quantity", O.Quantity())
                       .Put("Price", O.Price())
                       .Put("AuxPrice", O.AuxPrice())
                       .Put("TimeInForce", O.TimeInForce())
                       .Put("Account", O.Account())
                       .Put("OrderRef", O.OrderRef())
                       .Put("Transmit", O.Transmit())
                       .Put("Filled", O.Filled())
                       .Put("Remaining", O.Remaining())
                       .Put("FillPrice", O.FillPrice())
                       .Put("LatestFillQty", O.LatestFillQty())
                       .Put("LatestFillPrice", O.LatestFillPrice())
                       .Put("Completed", O.Completed())
                       .Put("WhyHeld", O.WhyHeld())
                       .Put("Verified", O.Verified());
  // Prints the order's whole list of executions, not just the latest. A reader that adds up
  // executions over several events of one order would count the earlier ones again, unless it
  // tells them apart by "ExecutionId".
  ordered_json Executions = ordered_json::array();
  for (const TQorExecution& Execution : O.ExecutionsList()) Executions.push_back(Value(Execution));
  J["Executions"] = std::move(Executions);
  // For an order that is not verified the key is left out, not set to null. "Verified" is printed
  // either way and tells a reader whether to expect it.
  if (O.Verified()) J["QueryResult"] = Value(O.GetQueryResult());
  return J;
}

// ---------------------------------------------------------------- events

// A key of an event: the parameter's name; a date-time parameter also gets
// its ISO text (see PutDateTime).
struct TKey {
  TKey(const char* Name) : Name(Name) {}  // implicit: tables list plain names
  // Not copied: the text must outlive each callback that uses the key. The string literals in the
  // tables do.
  const char* Name;
  // Takes effect only for a parameter of type double; see PutArgument.
  bool IsDateTime = false;
};

// Marks a key inside a table, where it can stand beside plain names because both end up as TKey.
TKey DateTimeKey(const char* Name) {
  TKey Key(Name);
  Key.IsDateTime = true;
  return Key;
}

template <typename T>
void PutArgument(ordered_json& Event, const TKey& Key, const T& Argument) {
  // T is the parameter's type without const or reference. The test has to be made when compiling:
  // PutDateTime takes a number, and the call would not build for a string or a record pointer. A
  // date-time mark on a parameter of another type is ignored, and the value prints by its usual
  // rule.
  if constexpr (std::is_same_v<T, double>) {
    if (Key.IsDateTime) return PutDateTime(Event, Key.Name, Argument);
  }
  Event[Key.Name] = Value(Argument);
}

// The parameters that name a request or an order, as each callback spells
// its own; an order's or a scan's record names it as a field.
constexpr const char* IdKeys[] = {"DataId",   "DataID", "RequestID", "TickerId",
                                  "TickerID", "RuleId", "TempId"};
// Pairs of an event's key and the field to read in the record printed under it. The names must
// match those that the tables and the record printers write.
constexpr std::pair<const char*, const char*> IdFields[] = {
    {"Order", "TempId"}, {"Scan", "ScanId"}, {"Item", "DataID"}};

// Adds "Id": the request or order the event names, under one key for every
// event. An error under -1 names none.
void PutUniformId(ordered_json& Event) {
  // Accepts whole numbers only. An unset integer has been printed as null by now, so it gives the
  // event no "Id".
  const auto Put = [&Event](const ordered_json& Id) {
    // Id refers to a value inside Event, and adding a key can move the elements of an
    // ordered_json. That does no harm here: since C++17 the right side of an assignment is
    // evaluated first, and nlohmann's operator= takes its argument by value, so the copy exists
    // before "Id" is added.
    if (Id.is_number_integer() && !(Event["event"] == "Error" && Id == -1)) Event["Id"] = Id;
  };
  // The first key present settles the matter, even when Put then adds nothing: an "Error" with
  // TempId -1 returns here without an "Id". Names are compared exactly, so a callback that spells
  // its id in a new way needs an entry in IdKeys.
  for (const char* Key : IdKeys)
    if (const auto It = Event.find(Key); It != Event.end()) return Put(*It);
  // Reached only if the event has none of the plain keys. The value must be an object: a null
  // order pointer has printed as null, and "Item" is also a plain parameter name in several
  // tables. Such events pass through without an "Id".
  for (const auto& [Record, Field] : IdFields)
    if (const auto It = Event.find(Record); It != Event.end() && It->is_object())
      if (const auto Id = It->find(Field); Id != It->end()) return Put(*Id);
}

// Assigns callbacks: each builds its event from its parameter names, given
// in the callback's order (the count is checked when compiling).
class TBinder {
 public:
  explicit TBinder(TEmit Emit) : FEmit(std::move(Emit)) {}

  // More, when given, adds keys of its own after the parameters.
  template <typename... TArgs>
  void operator()(std::function<void(TQorSocket*, TArgs...)>& Callback, const char* Name,
                  const std::array<TKey, sizeof...(TArgs)>& Keys,
                  void (*More)(ordered_json& Event) = nullptr) {
    // Recorded when binding, not when an event arrives, so the list is complete before the first
    // callback runs.
    FNames.emplace_back(Name);
    // The callback's own signature fixes TArgs and so the size of Keys. TKey has no default
    // constructor, so a list that is too short fails to compile just like one that is too long.
    // Two names in the wrong order do compile and would label the values wrongly: compare a new
    // table with the callback's declaration. Emit is copied into the lambda, so the callback does
    // not depend on the binder staying alive.
    Callback = [Emit = FEmit, Name, Keys, More](TQorSocket*, TArgs... Arguments) {
      ordered_json Event = {{"event", Name}};
      static_cast<void>(Keys);  // unused by callbacks without parameters
      [[maybe_unused]] size_t I = 0;
      (PutArgument(Event, Keys[I++], Arguments), ...);
      // Runs after the parameters because the hook reads their printed values from the event.
      if (More) More(Event);
      // Comes after all other keys, because it searches them. A "TickSize" for request 7 has the
      // keys event, DataId, TickType, Size and Id, with 7 under both DataId and Id.
      PutUniformId(Event);
      // Runs inside the callback, on the thread that invoked it; nothing is queued here.
      Emit(std::move(Event));
    };
  }

  // A callback that reports the index of a collection entry: the event
  // prints the index and the entry under "Item".
  template <typename TEntry>
  void Indexed(std::function<void(TQorSocket*, int32_t)>& Callback, const char* Name,
               TEntry (*EntryAt)(TQorSocket&, int32_t)) {
    FNames.emplace_back(Name);
    // Keeps no reference to the socket it was bound on. The entry is read from Sender, which is
    // dereferenced and so must not be null.
    Callback = [Emit = FEmit, Name, EntryAt](TQorSocket* Sender, int32_t Index) {
      ordered_json Event = {{"event", Name}, {"Index", Index}};
      // Looked up when the callback runs, since the index says nothing about the entry once the
      // collection changes. The result may be a record or a pointer to one; Value has a rule for
      // both.
      Event["Item"] = Value(EntryAt(*Sender, Index));
      PutUniformId(Event);
      Emit(std::move(Event));
    };
  }

  // In the order of binding.
  std::vector<std::string> Names() const { return FNames; }

 private:
  TEmit FEmit;
  std::vector<std::string> FNames;
};

}  // namespace

// Replaces the callbacks that were set on S before; a host that assigns one of them afterwards
// replaces the printing one in turn. The names in the tables below are the keys of the output, so
// respelling one changes what readers of the events see. A callback bound here also appears in
// EventNames() without further work.
std::vector<std::string> AttachJsonEvents(TQorSocket& S, TEmit Emit) {
  TBinder Bind(std::move(Emit));
  // Collection entries, read on the thread that runs callbacks.
  Bind.Indexed(
      S.OnAccountValue, "AccountValue",
      +[](TQorSocket& Socket, int32_t Index) { return Socket.AccountValues().Items(Index); });
  // The unary + turns the lambda into a plain function pointer. Template deduction does not
  // convert lambdas, so without it the compiler could not work out TEntry.
  Bind.Indexed(
      S.OnPortfolioUpdate, "PortfolioUpdate",
      +[](TQorSocket& Socket, int32_t Index) { return Socket.Portfolio().Items(Index); });
  // The entry's own "DataID" field becomes the "Id" of this event and of the bond event below. A
  // portfolio entry has no such field, so its event carries no "Id".
  Bind.Indexed(
      S.OnInstrumentSpecDetails, "InstrumentSpecDetails",
      +[](TQorSocket& Socket, int32_t Index) { return Socket.InstrumentSpecs().Items(Index); });
  Bind.Indexed(
      S.OnBondSpecDetails, "BondSpecDetails",
      +[](TQorSocket& Socket, int32_t Index) { return Socket.BondSpecs().Items(Index); });
  Bind(S.OnScannerData, "ScannerData", {"Scan"});
  Bind(S.OnConnectionState, "ConnectionState", {"State"});
  // "NextValidId" is not in IdKeys, so the event has no uniform "Id".
  Bind(S.OnNextValidId, "NextValidId", {"NextValidId"});
  Bind(S.OnAnswerComplete, "AnswerComplete", {"DataId"});
  // What the code means: notice, warning, request, connection, client.
  Bind(
      S.OnError, "Error", {"TempId", "ErrorData"}, +[](ordered_json& Event) {
        // Reads the code back from the printed event, so the path must match the table above and
        // the printers of the error records. With a name that does not match, operator[] would add
        // the key as null and get<int32_t>() would throw.
        const int32_t Code = Event["ErrorData"]["CodeMsgPair"]["Code"].get<int32_t>();
        Event["Class"] = std::string(ErrorClassName(ErrorClassOf(Code)));
      });
  Bind(S.OnManagedAccounts, "ManagedAccounts", {"Details"});
  // Prints "DateTime" as a number and "DateTimeIso" as text.
  Bind(S.OnCurrentTime, "CurrentTime", {DateTimeKey("DateTime")});
  Bind(S.OnAccountTime, "AccountTime", {"TimeStamp"});
  // Orders.
  Bind(S.OnOpenOrder, "OpenOrder", {"Order"});
  Bind(S.OnOrderStatus, "OrderStatus", {"Order", "Status"});
  Bind(S.OnExecution, "Execution", {"Order"});
  Bind(S.OnVerifiedOrder, "VerifiedOrder", {"Order"});
  Bind(S.OnCompletedOrders, "CompletedOrders", {"Order"});
  // An empty table goes with a callback that has no parameters besides the socket; the event then
  // consists of its name alone.
  Bind(S.OnCompletedOrdersEnd, "CompletedOrdersEnd", {});
  Bind(S.OnOpenOrderDetailsReady, "OpenOrderDetailsReady", {});
  Bind(S.OnExecutionDetailsReady, "ExecutionDetailsReady", {"RequestID"});
  Bind(S.OnCommissionFeesReport, "CommissionFeesReport", {"CommissionFeesReport"});
  Bind(S.OnRebuildFromTWS, "RebuildFromTWS", {});
  // Market data.
  Bind(S.OnTickPrice, "TickPrice", {"DataId", "TickType", "Price", "TickAttrib"});
  Bind(S.OnTickSize, "TickSize", {"DataId", "TickType", "Size"});
  Bind(S.OnTickPriceAndSize, "TickPriceAndSize", {"DataId", "TickType", "Price", "Size"});
  Bind(S.OnTickOptionComputation, "TickOptionComputation",
       {"DataId", "TickType", "TickAttribute", "ImpliedVol", "Delta", "OptPrice", "pvDividend",
        "Gamma", "Vega", "Theta", "undPrice"});
  Bind(S.OnTickGeneric, "TickGeneric", {"DataId", "TickType", "Value"});
  Bind(S.OnTickString, "TickString", {"DataId", "TickType", "Value"});
  Bind(S.OnTickEFP, "TickEFP",
       {"DataId", "TickType", "BasisPoints", "TotalDividends", "DividendImpact",
        "DividendsToExpiry", "HoldDays", "FutureExpiry", "BasisPointsString"});
  Bind(S.OnSnapShotDataEnd, "SnapShotDataEnd", {"DataID"});
  Bind(S.OnMarketDataType, "MarketDataType", {"DataID", "MarketDataType"});
  // The request is called "TickerId" here and "DataId" or "DataID" in other tables. Each event
  // keeps its own spelling and gets the same number again as "Id", so a reader can match all of
  // them by one key.
  Bind(S.OnTickReqParams, "TickReqParams",
       {"TickerId", "MinTick", "bboExchange", "SnapshotPermissions"});
  Bind(S.OnRerouteMktDataReq, "RerouteMktDataReq", {"DataId", "ConId", "Exchange"});
  Bind(S.OnRerouteMktDepthReq, "RerouteMktDepthReq", {"DataId", "ConId", "Exchange"});
  Bind(S.OnMarketDepth, "MarketDepth", {"DataId", "Index", "Operation", "Side", "Size", "Price"});
  Bind(S.OnMarketLevel2, "MarketLevel2",
       {"DataId", "Index", "Operation", "Side", "Size", "Price", "MMId", "SmartDepth"});
  Bind(S.OnDepthMarketDataDescripItem, "DepthMarketDataDescripItem",
       {"Item", "Count", "DepthMarketDataDescrip"});
  Bind(S.OnHistoricalTickData, "HistoricalTickData", {"DataID", "TickData"});
  Bind(S.OnTickByTickData, "TickByTickData", {"DataID", "TickData"});
  Bind(S.OnRealTimeData, "RealTimeData", {"DataId", "RealTimeDataElement"});
  Bind(S.OnDeltaNeutralValidation, "DeltaNeutralValidation", {"DataID", "DeltaNeutralContract"});
  // "RuleId" counts as an id, so the number of the rule is also printed as "Id".
  Bind(S.OnMarketRule, "MarketRule", {"RuleId", "Item", "Count", "LowEdge", "Increament"});
  Bind(S.OnSmartComponent, "SmartComponent",
       {"DataId", "Item", "Count", "BitNumber", "Exchange", "ExchangeLetter"});
  // History.
  Bind(S.OnHistoricalData, "HistoricalData",
       {"DataId", "Item", "Count", "HistoricalChartDataElement"});
  Bind(S.OnHistoricalDataUpdate, "HistoricalDataUpdate", {"DataId", "HistoricalChartDataElement"});
  Bind(S.OnHeadTimestamp, "HeadTimestamp", {"DataId", "HeadTimestamp"});
  Bind(S.OnHistogramData, "HistogramData", {"DataId", "Item", "Count", "Price", "Size"});
  Bind(S.OnHistoricalSession, "HistoricalSession",
       {"DataId", "Item", "Count", "StartDateTime", "EndDateTime", "TimeZone",
        "HistoricalSessionElement"});
  Bind(S.OnHistoricalDataStartEndTime, "HistoricalDataStartEndTime",
       {"DataID", "StartDateStr", "EndDateStr"});
  // None of these names is in IdKeys, so the event has no "Id"; the entry is identified by
  // "ItemIndex".
  Bind(S.OnStoredHistoryItemUpdated, "StoredHistoryItemUpdated", {"ItemIndex", "Offset", "Count"});
  // Account, contracts and reference data.
  Bind(S.OnAccountDetailsReady, "AccountDetailsReady", {"AccountName"});
  Bind(S.OnInstrumentSpecDetailsReady, "InstrumentSpecDetailsReady", {"DataID"});
  Bind(S.OnProfitLoss, "ProfitLoss", {"DataId", "DailyPnL", "UnrealizedPnL", "RealizedPnL"});
  Bind(S.OnProfitLossSingle, "ProfitLossSingle",
       {"DataId", "Pos", "DailyPnL", "UnrealizedPnL", "RealizedPnL", "Value"});
  Bind(S.OnReceiveFADetail, "ReceiveFADetail", {"FADataType", "XmlDetails"});
  Bind(S.OnReplaceFAEnd, "ReplaceFAEnd", {"DataID", "DataStr"});
  Bind(S.OnFundamentalData, "FundamentalData", {"DataID", "xmlStrData"});
  Bind(S.OnScannerParam, "ScannerParam", {"Parameters"});
  Bind(S.OnSecurityDefinitionOptionalParameter, "SecurityDefinitionOptionalParameter",
       {"DataId", "Exchange", "UnderlyingConId", "tradingClass", "multiplier", "expirations",
        "strikes"});
  Bind(S.OnSecurityDefinitionOptionalParameterEnd, "SecurityDefinitionOptionalParameterEnd",
       {"DataID"});
  Bind(S.OnSoftDollarTiers, "SoftDollarTiers",
       {"DataID", "Item", "Count", "Name", "Value", "DisplayName"});
  Bind(S.OnSymbolSample, "SymbolSample", {"DataID", "Item", "Count", "SymbolDerivative"});
  Bind(S.OnUserInfo, "UserInfo", {"DataID", "UserInfo"});
  Bind(S.OnWsHorizonEvents, "WsHorizonEvents", {"DataID", "DataStr"});
  Bind(S.OnWsHorizonMeta, "WsHorizonMeta", {"DataID", "DataStr"});
  // News and bulletins.
  Bind(S.OnNewsBulletin, "NewsBulletin", {"MsgID", "Bulletin", "NewsSource"});
  // "MsgID" is not treated as the id of a request, so this event and the bulletin above have no
  // "Id".
  Bind(S.OnExchangeStatus, "ExchangeStatus", {"MsgID", "Status", "Bulletin", "NewsSource"});
  // Mixes a marked key with plain ones: the event gets "TimeStamp" and "TimeStampIso", and its
  // "Id" comes from "TickerID".
  Bind(
      S.OnNewsTick, "NewsTick",
      {"TickerID", DateTimeKey("TimeStamp"), "ProviderCode", "ArticleId", "Headline", "ExtraData"});
  Bind(S.OnNewsProvider, "NewsProvider", {"Item", "Count", "ProviderCode", "ProviderName"});
  Bind(S.OnNewsArticle, "NewsArticle", {"DataId", "ArticleType", "ArticleText"});
  Bind(S.OnHistoricalNews, "HistoricalNews",
       {"DataId", "Time", "ProviderCode", "ArticleId", "Headline"});
  Bind(S.OnHistoricalNewsEnd, "HistoricalNewsEnd", {"DataId", "HasMore"});
  // Also clears a callback that was set earlier. The name is not in the returned list.
  S.OnEndOfStreamRead = nullptr;  // one per batch of bytes: noise, not data
  return Bind.Names();
}

std::vector<std::string> EventNames() {
  // Binds a throwaway socket just to collect the names, with an emit function that drops what it
  // gets. The list therefore cannot drift from the bindings, at the price of constructing a socket
  // on each call.
  TQorSocket Scratch;
  return AttachJsonEvents(Scratch, [](ordered_json) {});
}

}  // namespace qorctl
