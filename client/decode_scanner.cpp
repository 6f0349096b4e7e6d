// The market scanner's answers: the parameter document and the rows of a
// subscription.
#include <algorithm>
#include <string>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

constexpr int32_t ScanContractIdVersion = 3;

// A peer answers with at most 50 rows; a buffer grown far beyond that by a
// freak answer is let go rather than kept for the life of the component.
constexpr size_t KeptScanRows = 100;

// Every field is assigned, the contract id too when this version does not
// carry it, so a row reused from an earlier answer keeps nothing of it.
void ReadScanRow(TQorFieldReader& In, int32_t Version, TQorScanResultItem& Row) {
  Row.Rank = In.ReadInt();
  Row.ContractId = Version >= ScanContractIdVersion ? In.ReadInt() : 0;
  Row.Symbol = In.ReadView();
  Row.SecurityType = TextToSecurityType(In.ReadView());
  Row.Expiry = In.ReadView();
  Row.Strike = In.ReadFloat();
  Row.Right = TextToRight(In.ReadView());
  Row.Exchange = In.ReadView();
  Row.Currency = In.ReadView();
  Row.LocalSymbol = In.ReadView();
  Row.MarketName = In.ReadView();
  Row.TradingClass = In.ReadView();
  Row.Distance = In.ReadView();
  Row.Benchmark = In.ReadView();
  Row.Projection = In.ReadView();
  Row.LegsString = In.ReadView();
}

// Line ends as the host's text controls expect them: a document of bare
// line feeds gets a carriage return before each; one that already holds a
// pair is taken as it is.
std::string WithCarriageReturns(std::string_view Text) {
  if (Text.find("\r\n") != std::string_view::npos) return std::string(Text);
  std::string Result;
  Result.reserve(Text.size() + static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')));
  for (const char Byte : Text) {
    if (Byte == '\n') Result.push_back('\r');
    Result.push_back(Byte);
  }
  return Result;
}

}  // namespace

bool TQorSocket::DecodeScannerParameters(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  std::string Parameters = WithCarriageReturns(In.ReadView());
  FScanner->SetParameters(std::move(Parameters));
  Notify(OnScannerParam, FScanner->Parameters());
  return true;
}

bool TQorSocket::DecodeScannerData(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t ScanId = In.ReadInt();
  const int32_t Count = std::max(In.ReadInt(), 0);
  // The buffer grows only by the rows that have arrived, so a count beyond
  // them costs nothing before the missing field ends the message.
  TQorScanResultItemArray& Rows = FScanRows;
  for (int32_t Row = 0; Row < Count; ++Row) {
    if (Rows.size() <= static_cast<size_t>(Row)) Rows.emplace_back();
    ReadScanRow(In, FMsgVersion, Rows[static_cast<size_t>(Row)]);
  }
  // A scan that is not (or no longer) subscribed: its rows are dropped.
  TQorScan* const Scan = FScanner->Items(FScanner->IndexOfScanId(ScanId));
  if (Scan != nullptr) {
    Scan->Resize(Count);
    for (int32_t Row = 0; Row < Count; ++Row) Scan->SetItems(Row, Rows[static_cast<size_t>(Row)]);
  }
  if (Rows.size() > KeptScanRows) TQorScanResultItemArray().swap(Rows);
  if (Scan != nullptr) Notify(OnScannerData, Scan);
  return true;
}

}  // namespace qor
