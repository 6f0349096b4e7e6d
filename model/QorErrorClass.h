// What an error code means for the host: most codes the peer reports as
// "errors" are notices (a data farm connection is OK), some are warnings,
// and only some say that a request failed or the connection is in trouble.
// The table covers the codes this library and the workstation report;
// every other code is Unclassified, so a host can tell "not known to us"
// from a known class.
#pragma once

#include <cstdint>
#include <string_view>

namespace qor {

enum class TQorErrorClass : uint8_t {
  Notice,      // informational: farm connections OK, a cancel confirmed
  Warning,     // the request went on with a reservation: an order warning, delayed data
  Request,     // the request named by the error's id failed: no definition, rejected, pacing
  Connection,  // the connection or the workstation's link: lost, restored, cannot connect
  Client,      // the library's own codes: not connected, peer too old, a callback raised
  Unclassified,
};

TQorErrorClass ErrorClassOf(int32_t Code);
// "notice", "warning", "request", "connection", "client", "unclassified".
std::string_view ErrorClassName(TQorErrorClass Class);

}  // namespace qor
