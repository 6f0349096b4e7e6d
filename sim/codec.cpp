/*
 * Turns values into NUL-terminated text fields and back. On the way out, TWriter's number methods
 * go through Text, and Framed puts a big-endian length ahead of the result. On the way in,
 * BigEndian32 decodes such a length and SplitFields cuts the bytes into the strings a TRequest
 * hands out through its cursor FNext.
 */
#include "codec.h"

#include <charconv>

namespace qorsim {

TWriter& TWriter::Int(int64_t Value) { return Text(std::to_string(Value)); }

TWriter& TWriter::Float(double Value) {
  char Buffer[64];
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
  return Text(std::string_view(Buffer, static_cast<size_t>(Result.ptr - Buffer)));
}

TWriter& TWriter::Text(std::string_view Value) {
  FFields.append(Value);
  FFields.push_back('\0');
  ++FCount;
  return *this;
}

std::string TWriter::Id() const { return FFields.substr(0, FFields.find('\0')); }

std::string Framed(std::string_view Fields) {
  const auto Length = static_cast<uint32_t>(Fields.size());
  std::string Result(4, '\0');
  // The length leaves out these four bytes: 258 bytes of fields give 0, 0, 1, 2.
  Result[0] = static_cast<char>(Length >> 24);
  Result[1] = static_cast<char>(Length >> 16);
  Result[2] = static_cast<char>(Length >> 8);
  Result[3] = static_cast<char>(Length);
  Result.append(Fields);
  return Result;
}

uint32_t BigEndian32(const char* Bytes) {
  // Plain char may be signed, and a byte from 0x80 up would then smear ones over the higher bytes.
  const auto* B = reinterpret_cast<const unsigned char*>(Bytes);
  return (uint32_t{B[0]} << 24) | (uint32_t{B[1]} << 16) | (uint32_t{B[2]} << 8) | B[3];
}

std::vector<std::string> SplitFields(std::string_view Bytes) {
  std::vector<std::string> Result;
  size_t Start = 0;
  for (size_t At = 0; At < Bytes.size(); ++At) {
    if (Bytes[At] != '\0') continue;
    // Two terminators in a row give an empty field; bytes after the last terminator are dropped.
    Result.emplace_back(Bytes.substr(Start, At - Start));
    Start = At + 1;
  }
  return Result;
}

int32_t TRequest::Id() const {
  if (FFields.empty()) return 0;
  int32_t Value = 0;
  // Without a leading number from_chars leaves Value at 0.
  std::from_chars(FFields[0].data(), FFields[0].data() + FFields[0].size(), Value);
  return Value;
}

std::string TRequest::Text() { return AtEnd() ? std::string() : FFields[FNext++]; }

int64_t TRequest::Int() {
  const std::string Field = Text();
  if (Field.empty()) return 0;
  int64_t Value = 0;
  const auto Result = std::from_chars(Field.data(), Field.data() + Field.size(), Value);
  // Both tests are needed: on 12x from_chars succeeds and merely stops at the x.
  if (Result.ec != std::errc() || Result.ptr != Field.data() + Field.size()) FMalformed = true;
  return Value;
}

double TRequest::Float() {
  const std::string Field = Text();
  if (Field.empty()) return 0;
  double Value = 0;
  const auto Result = std::from_chars(Field.data(), Field.data() + Field.size(), Value);
  if (Result.ec != std::errc() || Result.ptr != Field.data() + Field.size()) FMalformed = true;
  return Value;
}

bool TRequest::Bool() {
  const std::string Field = Text();
  return !(Field.empty() || Field == "0");
}

// May step past the end, which AtEnd covers by comparing with >=.
void TRequest::Skip(size_t Count) { FNext += Count; }

std::string TRequest::Joined() const {
  std::string Line;
  for (size_t I = 0; I < FFields.size(); ++I) {
    if (I > 0) Line += '|';
    Line += FFields[I];
  }
  return Line;
}

}  // namespace qorsim
