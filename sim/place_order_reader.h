// The place-order message, read field by field as the client writes it.
#pragma once

#include <cstdint>

#include "fields.h"
#include "order_book.h"

namespace qorsim {

// The place-order message, field by field, as the client writes it at the
// server version. The error id is the order id when that field was sound.
TTerms ReadPlaceOrder(TFields& F, int32_t Sv, int32_t& OrderId, int32_t& ErrorId);

}  // namespace qorsim
