// Reads a request's fields in order and remembers the first fault: a field
// that is not a number, a missing field, or fields left over at the end.
// Every family of the simulator parses its requests with it.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "codec.h"
#include "session.h"
#include "universe.h"

namespace qorsim {

class TFields {
 public:
  explicit TFields(TRequest& Request) : FRequest(Request) {
    FRequest.Skip();  // the message id
    FRead = 1;
  }

  std::string Text() {
    if (FRequest.AtEnd()) Fail("the request ends after field " + std::to_string(FRead));
    ++FRead;
    return FRequest.Text();
  }
  int64_t Int() { return IntOr(0); }
  // An empty field is the unset integer.
  int64_t IntOrUnset() { return IntOr(std::numeric_limits<int32_t>::max()); }
  int32_t Int32() {
    const int64_t Value = Int();
    if (Value < std::numeric_limits<int32_t>::min() ||
        Value > std::numeric_limits<int32_t>::max()) {
      Fail("field " + std::to_string(FRead) + " is out of range");
      return 0;
    }
    return static_cast<int32_t>(Value);
  }
  double Float() { return FloatOr(0); }
  // An empty field is the unset double.
  double FloatOrUnset() { return FloatOr(std::numeric_limits<double>::max()); }
  bool Bool() {
    const std::string Value = Text();
    if (!Value.empty() && Value != "0" && Value != "1")
      Fail("field " + std::to_string(FRead) + " is not 0 or 1");
    return Value == "1";
  }
  // The length of a list whose entries take PerEntry fields each; a length
  // the remaining fields cannot hold is a fault (and gives 0).
  int64_t Count(size_t PerEntry) {
    const int64_t Value = Int();
    if (Value < 0 || static_cast<size_t>(Value) > FRequest.Remaining() / PerEntry) {
      Fail("count " + std::to_string(Value) + " in field " + std::to_string(FRead) +
           " does not match the fields that follow");
      return 0;
    }
    return Value;
  }
  size_t Remaining() const { return FRequest.Remaining(); }
  void Fail(std::string Text) {
    if (FFault.empty()) FFault = std::move(Text);
  }
  bool Sound() const { return FFault.empty(); }
  // After the last field: the fault in plain words, or empty.
  std::string Fault() const {
    if (!FFault.empty()) return FFault;
    if (!FRequest.AtEnd())
      return std::to_string(FRequest.Remaining()) + " unexpected field(s) after field " +
             std::to_string(FRead);
    return {};
  }

 private:
  int64_t IntOr(int64_t Empty) {
    const std::string Field = Text();
    if (Field.empty()) return Empty;
    int64_t Value = 0;
    const auto Result = std::from_chars(Field.data(), Field.data() + Field.size(), Value);
    if (Result.ec != std::errc() || Result.ptr != Field.data() + Field.size())
      Fail("field " + std::to_string(FRead) + " is not an integer");
    return Value;
  }
  double FloatOr(double Empty) {
    const std::string Field = Text();
    if (Field.empty()) return Empty;
    double Value = 0;
    const auto Result = std::from_chars(Field.data(), Field.data() + Field.size(), Value);
    if (Result.ec != std::errc() || Result.ptr != Field.data() + Field.size())
      Fail("field " + std::to_string(FRead) + " is not a number");
    return Value;
  }

  TRequest& FRequest;
  size_t FRead = 0;
  std::string FFault;
};

inline int64_t UnixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Sends the reading error of a faulty request; true when there was one.
inline bool Refused(TSession& S, const TFields& F, std::string_view What, int32_t Id) {
  constexpr int32_t ErrorReading = 320;
  const std::string Fault = F.Fault();
  if (Fault.empty()) return false;
  std::string Text("Error reading request: ");
  Text.append(What).append(": ").append(Fault);
  S.SendError(Id, ErrorReading, Text);
  return true;
}

// The instrument a request names, or nothing after the client has heard
// that there is none: every request that names an instrument asks here, so
// that all of them know the same instruments.
inline const TInstrument* KnownInstrument(TSession& S, const TContract& C, int32_t Id) {
  const TInstrument* I = FindInstrument(S.Options().Seed, C);
  if (!I) S.SendError(Id, ErrorNoSecurityDefinition, NoSecurityDefinition);
  return I;
}

// Whether a request made of its id alone (a cancel, or a question with
// nothing else to say) carries a version field before the id.
enum class TIdLayout { IdOnly, VersionAndId };

// Reads such a request's id into Id; false, after the refusal, for a
// malformed request.
inline bool ReadRequestId(TSession& S, TRequest& Request, std::string_view What, TIdLayout Layout,
                          int32_t& Id) {
  TFields F(Request);
  if (Layout == TIdLayout::VersionAndId) F.Int();  // version
  Id = F.Int32();
  return !Refused(S, F, What, F.Sound() ? Id : -1);
}

}  // namespace qorsim
