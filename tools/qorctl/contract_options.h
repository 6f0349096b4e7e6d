// The contract options every request command shares.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "model/QorOrder.h"

namespace qorctl {

struct TContractOptions {
  std::string Symbol;
  std::string SecType = "STK";
  std::string Exchange = "SMART";
  std::string PrimaryExchange;
  std::string Currency = "USD";
  std::string Expiry;
  double Strike = 0;
  std::string Right;
  std::string LocalSymbol;
  std::string Multiplier;
  int32_t ConId = 0;
  std::string TradingClass;

  void AddTo(CLI::App& Command);
  // The contract as an order, the form most requests take.
  qor::TQorOrder ToOrder() const;
  // The contract as contract details, the form head timestamp and
  // histogram requests take.
  qor::TQorInstrumentSpecItem ToInstrumentSpec() const;
};

}  // namespace qorctl
