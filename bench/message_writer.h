// Builds inbound byte streams for the benchmarks: length-prefixed messages
// written field by field, as the peer frames them, from a deterministic
// random source.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

// Deterministic, so every run decodes the same bytes.
class TRandom {
 public:
  explicit TRandom(uint64_t Seed) : FState(Seed) {}
  uint64_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return FState;
  }
  int32_t Below(int32_t Limit) {
    return static_cast<int32_t>(Next() % static_cast<uint64_t>(Limit));
  }

 private:
  uint64_t FState;
};

class TMessageWriter {
 public:
  explicit TMessageWriter(std::string& Out) : FOut(Out) {}

  TMessageWriter& Begin() {
    FStart = FOut.size();
    FOut.append(4, '\0');
    return *this;
  }
  TMessageWriter& Text(std::string_view Value) {
    FOut.append(Value);
    FOut.push_back('\0');
    return *this;
  }
  TMessageWriter& Int(int64_t Value) {
    char Digits[24];
    const auto Result = std::to_chars(Digits, Digits + sizeof Digits, Value);
    return Text(std::string_view(Digits, static_cast<size_t>(Result.ptr - Digits)));
  }
  // Prices and sizes as the peer prints them: shortest decimal form.
  TMessageWriter& Float(double Value) {
    char Digits[32];
    const auto Result =
        std::to_chars(Digits, Digits + sizeof Digits, Value, std::chars_format::fixed);
    return Text(std::string_view(Digits, static_cast<size_t>(Result.ptr - Digits)));
  }
  void End() {
    const auto Length = static_cast<uint32_t>(FOut.size() - FStart - 4);
    FOut[FStart] = static_cast<char>(Length >> 24);
    FOut[FStart + 1] = static_cast<char>((Length >> 16) & 0xFF);
    FOut[FStart + 2] = static_cast<char>((Length >> 8) & 0xFF);
    FOut[FStart + 3] = static_cast<char>(Length & 0xFF);
  }

 private:
  std::string& FOut;
  size_t FStart = 0;
};

}  // namespace qor
