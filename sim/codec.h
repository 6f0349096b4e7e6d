// The simulator's own field codec, written from the message tables and
// sharing nothing with the library, so that a mistake in either side shows
// up as a failing end-to-end test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorsim {

// Builds one message as NUL-terminated fields.
class TWriter {
 public:
  TWriter& Int(int64_t Value);
  TWriter& Float(double Value);  // shortest text that reads back to the same double
  TWriter& Text(std::string_view Value);
  TWriter& Bool(bool Value) { return Text(Value ? "1" : "0"); }
  TWriter& Empty() { return Text({}); }
  // Raw bytes of a field, with no check (for fault injection).
  TWriter& Raw(std::string_view Value) { return Text(Value); }

  const std::string& Fields() const { return FFields; }
  int FieldCount() const { return FCount; }
  // The first field, for logs.
  std::string Id() const;

 private:
  std::string FFields;
  int FCount = 0;
};

// The length prefix and the fields.
std::string Framed(std::string_view Fields);

// One received request: its fields, read in order.
class TRequest {
 public:
  explicit TRequest(std::vector<std::string> Fields) : FFields(std::move(Fields)) {}

  const std::vector<std::string>& Fields() const { return FFields; }
  int32_t Id() const;
  bool AtEnd() const { return FNext >= FFields.size(); }
  size_t Remaining() const { return AtEnd() ? 0 : FFields.size() - FNext; }
  // Reading past the end gives empty fields; a malformed number gives 0 and
  // marks the request as malformed.
  std::string Text();
  int64_t Int();
  double Float();
  bool Bool();
  void Skip(size_t Count = 1);
  bool Malformed() const { return FMalformed; }
  // The fields joined by '|', as the record file holds them.
  std::string Joined() const;

 private:
  std::vector<std::string> FFields;
  size_t FNext = 0;
  bool FMalformed = false;
};

// Splits NUL-terminated fields (the last field must be terminated).
std::vector<std::string> SplitFields(std::string_view Bytes);

uint32_t BigEndian32(const char* Bytes);

}  // namespace qorsim
