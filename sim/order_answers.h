// The answers about orders, laid out for the negotiated server version
// exactly as a client reads them: open and completed orders, order status,
// executions and commission reports.
#pragma once

#include <cstdint>
#include <string_view>

#include "order_book.h"
#include "order_terms.h"

namespace qorsim {

class TSession;

void SendOpenOrder(TSession& S, const TOrder& O, std::string_view Status,
                   const TWhatIf* WhatIf = nullptr);
void SendCompletedOrder(TSession& S, const TOrderBook& Book, const TOrder& O);
void SendStatus(TSession& S, const TOrder& O);
void SendExecution(TSession& S, int32_t RequestId, const TOrder& O, const TFill& X);
void SendCommissionReport(TSession& S, const TOrder& O, const TFill& X);

}  // namespace qorsim
