// Prints the callbacks of a TQorSocket as JSON objects: "event" is the
// callback's name without "On", the other keys are its parameter names in
// order. Enumerations print as their value names, records as nested objects,
// the library's unset numbers (UnsetInteger, UnsetDouble) as null, and a
// date-time as its number plus ISO-8601 UTC text under the key + "Iso". An
// event that names a request or an order also has "Id": that id, whatever
// its parameter is called.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"

namespace qorctl {

using TEmit = std::function<void(nlohmann::ordered_json Event)>;

// Assigns every callback of Socket to build its event and hand it to Emit;
// returns the event names it may print.
std::vector<std::string> AttachJsonEvents(qor::TQorSocket& Socket, TEmit Emit);

// The event names AttachJsonEvents prints.
std::vector<std::string> EventNames();

// Text as a JSON string: valid UTF-8 is kept, other bytes are taken as
// Latin-1, so no byte is lost and the output is always valid JSON.
std::string JsonText(const std::string& Bytes);

}  // namespace qorctl
