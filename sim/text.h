// Text helpers the request families share: case-insensitive comparison and
// figures with two decimals.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace qorsim {

inline std::string Upper(std::string Text) {
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Text;
}

inline bool SameText(const std::string& A, const std::string& B) { return Upper(A) == Upper(B); }

inline bool StartsWithText(const std::string& Text, const std::string& Prefix) {
  return Upper(Text).rfind(Upper(Prefix), 0) == 0;
}

// Money figures and contract keys: always two decimals.
inline std::string Fixed2(double Value) {
  char Buffer[64];
  auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::fixed, 2);
  // Too many digits for fixed notation: the shortest form instead.
  if (Result.ec != std::errc()) Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
  return std::string(Buffer, static_cast<size_t>(Result.ptr - Buffer));
}

}  // namespace qorsim
