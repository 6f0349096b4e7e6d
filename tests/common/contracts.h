// Contracts the unit and end-to-end tests ask about.
#pragma once

#include <string>

#include "model/QorOrder.h"

namespace qor::test {

// A stock of SMART in dollars.
inline TQorOrder Stock(const std::string& Symbol) {
  TQorOrder Order;
  Order.SetSymbol(Symbol);
  Order.SetSecurityType(stStock);
  Order.SetExchange("SMART");
  Order.SetCurrency("USD");
  return Order;
}

}  // namespace qor::test
