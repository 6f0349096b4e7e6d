#include "model/QorErrorClass.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace qor {

namespace {

struct TClassRow {
  int32_t First;  // a range of codes, both ends included
  int32_t Last;
  TQorErrorClass Class;
};

using enum TQorErrorClass;

// Sorted by code; ranges do not overlap.
constexpr TClassRow ClassRows[] = {
    {100, 100, Connection},    // more messages a second than allowed: the peer hangs up
    {103, 103, Request},       // duplicate order id
    {135, 135, Request},       // parent order not found
    {162, 162, Request},       // historical data service error, pacing violation among them
    {200, 200, Request},       // no security definition
    {201, 201, Request},       // order rejected
    {202, 202, Notice},        // order cancelled: the answer to a cancel
    {320, 322, Request},       // error reading or validating a request, duplicate ticker id
    {354, 354, Request},       // market data not subscribed: no permission
    {387, 387, Request},       // unsupported order type
    {399, 399, Warning},       // the order goes on with a warning
    {430, 430, Request},       // no fundamental data
    {501, 501, Client},        // already connected
    {502, 502, Connection},    // could not connect
    {503, 505, Client},        // peer too old for the request, not connected, unknown message
    {506, 506, Connection},    // unsupported version
    {521, 521, Connection},    // the handshake failed
    {529, 529, Client},        // real-time bars refused before sending
    {585, 585, Request},       // FA profiles are not supported
    {950, 951, Client},        // stream read error, a callback raised
    {953, 953, Client},        // a send failed: the library ended the connection
    {954, 954, Client},        // historical end date-time not understood
    {955, 955, Client},        // an answer awaited where it cannot arrive
    {999, 999, Connection},    // the workstation redirects to another address
    {1100, 1102, Connection},  // the workstation's link lost, restored
    {2100, 2102, Notice},      // account data unsubscribed, farm notices
    {2103, 2103, Connection},  // a market data farm connection is broken
    {2104, 2104, Notice},      // a market data farm connection is OK
    {2105, 2105, Connection},  // a historical data farm connection is broken
    {2106, 2108, Notice},      // historical farm OK, a farm inactive
    {2109, 2109, Warning},     // an order attribute ignored (outside regular hours)
    {2110, 2110, Connection},  // the workstation's link to its servers is broken
    {2111, 2156, Notice},
    {2157, 2157, Connection},  // the security definition server connection is broken
    {2158, 2199, Notice},      // security definition server OK, other notices
    {10147, 10148, Request},   // the order to cancel is unknown or cannot be cancelled
    {10167, 10167, Warning},   // delayed market data shown instead
    {10168, 10168, Request},   // delayed market data not subscribed
    {10197, 10197, Request},   // no market data during a competing session
};

constexpr bool Sorted() {
  for (size_t I = 0; I < std::size(ClassRows); ++I) {
    if (ClassRows[I].First > ClassRows[I].Last) return false;
    if (I > 0 && ClassRows[I - 1].Last >= ClassRows[I].First) return false;
  }
  return true;
}
static_assert(Sorted(), "the error class rows must be sorted and must not overlap");

constexpr std::array<std::string_view, 6> ClassNames{"notice",     "warning", "request",
                                                     "connection", "client",  "unclassified"};

}  // namespace

TQorErrorClass ErrorClassOf(int32_t Code) {
  const auto Row =
      std::upper_bound(std::begin(ClassRows), std::end(ClassRows), Code,
                       [](int32_t Wanted, const TClassRow& R) { return Wanted < R.First; });
  if (Row == std::begin(ClassRows)) return Unclassified;
  const TClassRow& Candidate = *std::prev(Row);
  return Code <= Candidate.Last ? Candidate.Class : Unclassified;
}

std::string_view ErrorClassName(TQorErrorClass Class) {
  const auto Index = static_cast<size_t>(Class);
  return Index < ClassNames.size() ? ClassNames[Index] : ClassNames.back();
}

}  // namespace qor
