/*
 * Turns C++ values into NUL-terminated text fields and back, and finds length-prefixed frames in
 * received bytes. On the way out, the typed writers format their value and pass it to WriteText,
 * which reserves the length bytes before the first field; FinishFrame fills them in once the last
 * field is written. On the way in, TQorInBuffer collects bytes, FindFrame gives the bounds of a
 * frame, and TQorFieldReader walks its fields from front to back. Fields carry neither name nor
 * type, so the caller's order of reads decides what each one means.
 */
#include "client/wire.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "model/QorSocketAPI_const.h"

namespace qor {

namespace {

constexpr std::string_view InfinityText = "Infinity";
constexpr std::string_view UnsetDoubleText = "1.7976931348623157E308";
// Lies a little below the largest double, so a value that lost its last digits on the way still
// counts as unset.
constexpr double UnsetThreshold = 1.7e308;
constexpr double SmallestNormal = 2.2250738585072014E-308;

bool StartsWith(std::string_view Text, std::string_view Prefix) {
  return Text.substr(0, Prefix.size()) == Prefix;
}

// True when Text starts with Prefix and the first occurrence of Marker ends it.
bool SpellsSpecial(std::string_view Text, std::string_view Prefix, std::string_view Marker) {
  if (!StartsWith(Text, Prefix)) return false;
  const size_t At = Text.find(Marker);
  // Any digits may stand between the two: in "1.7976931348623157E308" the marker is found at 19,
  // and 19 + 3 is the length 22. "E+308" fits as well.
  return At != std::string_view::npos && At + Marker.size() == Text.size();
}

}  // namespace

// ---------------------------------------------------------------- numbers

size_t FormatWireFloat(double Value, char* Out) {
  // Must come before the threshold test, which positive infinity would also pass and so be written
  // as the unset text.
  if (std::isinf(Value)) {
    std::memcpy(Out, InfinityText.data(), InfinityText.size());
    return InfinityText.size();
  }
  if (Value >= UnsetThreshold) {
    std::memcpy(Out, UnsetDoubleText.data(), UnsetDoubleText.size());
    return UnsetDoubleText.size();
  }
  if (std::isnan(Value)) {
    // The peer parses "NaN" and rejects it where a number is required, which
    // is better than silently sending a different value.
    std::memcpy(Out, "NaN", 3);
    return 3;
  }
  // Fixed notation rounded at the tenth decimal, then trailing zeros beyond
  // the second decimal dropped. to_chars is locale independent.
  const auto Result = std::to_chars(Out, Out + 400, Value, std::chars_format::fixed, 10);
  // The longest result is a sign, 309 digits, the point and ten decimals: 321 characters, so the
  // 400 bytes suffice and the conversion cannot fail for lack of room.
  size_t Length = static_cast<size_t>(Result.ptr - Out);
  const char* Point = static_cast<const char*>(std::memchr(Out, '.', Length));
  // 1.5 arrives as "1.5000000000" with the point at 1, so trimming stops at length 4: "1.50".
  const size_t MinLength = static_cast<size_t>(Point - Out) + 3;
  while (Length > MinLength && Out[Length - 1] == '0') --Length;
  // A negative value that rounds to zero is written without its sign.
  if (Out[0] == '-') {
    // -0.00000000001 has become "-0.00" by now and leaves as "0.00".
    bool AllZero = true;
    for (size_t I = 1; I < Length && AllZero; ++I) AllZero = Out[I] == '0' || Out[I] == '.';
    if (AllZero) {
      std::memmove(Out, Out + 1, Length - 1);
      --Length;
    }
  }
  return Length;
}

// The whole text must be the number: blanks, a leading plus, trailing characters and values out of
// range are refused. Out is meaningful only on true, since "12x" stores 12 and still returns
// false.
bool ParseWireInt32(std::string_view Text, int32_t& Out) {
  const char* End = Text.data() + Text.size();
  const auto Result = std::from_chars(Text.data(), End, Out);
  return Result.ec == std::errc() && Result.ptr == End && !Text.empty();
}

bool ParseWireInt64(std::string_view Text, int64_t& Out) {
  const char* End = Text.data() + Text.size();
  const auto Result = std::from_chars(Text.data(), End, Out);
  return Result.ec == std::errc() && Result.ptr == End && !Text.empty();
}

bool ParseWireFloat(std::string_view Text, double& Out) {
  if (Text.empty() || Text == "NaN" || Text == "None") {
    Out = 0;
    return true;
  }
  if (Text == InfinityText) {
    Out = HUGE_VAL;
    return true;
  }
  if (Text == "-Infinity") {
    Out = -HUGE_VAL;
    return true;
  }
  // Matched by its spelling because a text rounded upwards, such as "1.797693134862316E308",
  // exceeds the largest double and from_chars would refuse it.
  if (SpellsSpecial(Text, "1.7976931348", "308")) {
    Out = UnsetDouble;
    return true;
  }
  if (SpellsSpecial(Text, "4.9406564584", "-324")) {
    Out = SmallestNormal;
    return true;
  }
  // Only digit forms: from_chars would also take "inf" and "nan" spellings.
  const char First = Text[0] == '-' ? (Text.size() > 1 ? Text[1] : '\0') : Text[0];
  // Lets ".5" and "-.5" through and refuses "+1" and a lone "-".
  if (First != '.' && (First < '0' || First > '9')) return false;
  const char* End = Text.data() + Text.size();
  const auto Result = std::from_chars(Text.data(), End, Out, std::chars_format::general);
  return Result.ec == std::errc() && Result.ptr == End;
}

// ---------------------------------------------------------------- writing

TQorOutBuffer::TQorOutBuffer(size_t Capacity) : FData(Capacity) {}

void TQorOutBuffer::Append(const char* Bytes, size_t Size) {
  // An empty view may carry a null pointer, which must not reach memcpy.
  if (Size == 0) return;
  if (FPosition + Size > FData.size()) {
    // Doubles until the bytes fit: 3000 bytes at position 2000 take a 2048-byte buffer to 8192.
    // Growing can move the memory, so a pointer from Data() does not outlive a write.
    size_t NewSize = FData.size() * 2;
    while (NewSize < FPosition + Size) NewSize *= 2;
    FData.resize(NewSize);
  }
  std::memcpy(FData.data() + FPosition, Bytes, Size);
  FPosition += Size;
}

void TQorOutBuffer::BeginField() {
  if (FLengthPrefixed && FPosition == 0) {
    static constexpr char Placeholder[FramePrefixSize] = {0, 0, 0, 0};
    Append(Placeholder, FramePrefixSize);
  }
}

// An empty Text still writes its NUL, so the fields after it keep their place.
void TQorOutBuffer::WriteText(std::string_view Text) {
  BeginField();
  Append(Text.data(), Text.size());
  static constexpr char Nul = 0;
  Append(&Nul, 1);
}

void TQorOutBuffer::WriteInt(int32_t Value) {
  char Text[16];
  const auto Result = std::to_chars(Text, Text + sizeof Text, Value);
  WriteText(std::string_view(Text, static_cast<size_t>(Result.ptr - Text)));
}

void TQorOutBuffer::WriteInt64(int64_t Value) {
  char Text[24];
  const auto Result = std::to_chars(Text, Text + sizeof Text, Value);
  WriteText(std::string_view(Text, static_cast<size_t>(Result.ptr - Text)));
}

void TQorOutBuffer::WriteFloat(double Value) {
  char Text[400];
  WriteText(std::string_view(Text, FormatWireFloat(Value, Text)));
}

void TQorOutBuffer::WriteBool(bool Value) { WriteText(Value ? "1" : "0"); }

void TQorOutBuffer::WriteIntOrEmpty(int32_t Value) {
  if (Value == UnsetInteger)
    WriteText({});
  else
    WriteInt(Value);
}

void TQorOutBuffer::WriteFloatOrEmpty(double Value) {
  // Positive infinity passes this test too and becomes an empty field, unlike in WriteFloat.
  if (Value >= UnsetThreshold)
    WriteText({});
  else
    WriteFloat(Value);
}

void TQorOutBuffer::WriteRaw(const void* Bytes, size_t Size) {
  Append(static_cast<const char*>(Bytes), Size);
}

void TQorOutBuffer::FinishFrame() {
  if (!FLengthPrefixed || FPosition < FramePrefixSize) return;
  // A length already filled in is not zero either, so a second call changes nothing.
  if (ReadBigEndian32(FData.data()) != 0) return;
  WriteBigEndian32(FData.data(), static_cast<uint32_t>(FPosition - FramePrefixSize));
}

// ---------------------------------------------------------------- inbound buffer

void TQorInBuffer::Reserve(size_t Count) {
  // Equality grows as well, so at least one byte stays free: 192 bytes at position 8000 enlarge
  // 8192 to 16384.
  if (FPosition + Count >= FData.size())
    FData.resize(((FPosition + Count) / GrowthStep + 1) * GrowthStep);
}

void TQorInBuffer::Append(const void* Bytes, size_t Count) {
  Reserve(Count);
  std::memcpy(FData.data() + FPosition, Bytes, Count);
  FPosition += Count;
}

void TQorInBuffer::Consume(size_t Count) {
  if (Count >= FPosition) {
    FPosition = 0;
    return;
  }
  // Source and target may overlap, hence memmove. Views taken by a field reader are invalid
  // afterwards.
  std::memmove(FData.data(), FData.data() + Count, FPosition - Count);
  FPosition -= Count;
}

// ---------------------------------------------------------------- framing

TQorFrame FindFrame(const char* Data, size_t DataEnd, size_t Offset) {
  TQorFrame Frame;
  // The prefix is checked as soon as it is there, so a bad one is reported
  // without waiting for bytes that may never come.
  if (Offset + FramePrefixSize > DataEnd) return Frame;
  // Read as signed, so a prefix with its top bit set turns negative and fails the lower bound.
  const auto Length = static_cast<int32_t>(ReadBigEndian32(Data + Offset));
  if (Length < 1 || Length > MaxFrameLength)
    throw EQorSocket("Data stream Fail: MsgLen invalid - reports " + std::to_string(Length) +
                     " bytes.");
  const size_t End = Offset + FramePrefixSize + static_cast<size_t>(Length);
  // With a prefix of 5 at offset 0, End is 9: eight buffered bytes are incomplete, nine are a
  // frame.
  if (End > DataEnd) return Frame;
  Frame.Complete = true;
  Frame.FieldsStart = Offset + FramePrefixSize;
  Frame.End = End;
  return Frame;
}

// ---------------------------------------------------------------- reading

std::string_view TQorFieldReader::ReadView() {
  const char* Start = FData + FPos;
  const auto* Nul = static_cast<const char*>(std::memchr(Start, 0, FEnd - FPos));
  // Thrown before FPos moves, so the position still points at the unfinished field.
  if (Nul == nullptr) throw EQorNeedMore();
  const auto Length = static_cast<size_t>(Nul - Start);
  FPos += Length + 1;
  return std::string_view(Start, Length);
}

int32_t TQorFieldReader::ReadInt() {
  const std::string_view Text = ReadView();
  if (Text.empty()) return 0;
  int32_t Value = 0;
  if (!ParseWireInt32(Text, Value)) throw EQorSocket("Read Integer fail");
  return Value;
}

int64_t TQorFieldReader::ReadInt64() {
  const std::string_view Text = ReadView();
  if (Text.empty()) return 0;
  int64_t Value = 0;
  if (!ParseWireInt64(Text, Value)) throw EQorSocket("Read Integer fail");
  return Value;
}

double TQorFieldReader::ReadFloat() {
  double Value = 0;
  if (!ParseWireFloat(ReadView(), Value)) throw EQorSocket("Read Float fail");
  return Value;
}

bool TQorFieldReader::ReadBool() {
  const std::string_view Text = ReadView();
  // Any other text is true, not just "1".
  return !(Text.empty() || Text == "0" || Text == "N");
}

int32_t TQorFieldReader::ReadIntUnset() {
  const int32_t Value = ReadInt();
  // An explicit "0" and an empty field both come back as unset; the caller cannot tell them apart.
  return Value == 0 ? UnsetInteger : Value;
}

double TQorFieldReader::ReadFloatUnset() {
  const double Value = ReadFloat();
  return Value == 0 ? UnsetDouble : Value;
}

void TQorFieldReader::SkipFields(int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) ReadView();
}

// Scans from the read position without moving it, so a caller can test first and then read the
// same fields.
bool TQorFieldReader::HasFields(int32_t Count) const {
  if (Count < 1) return true;
  const char* At = FData + FPos;
  const char* End = FData + FEnd;
  for (int32_t Found = 0; Found < Count; ++Found) {
    const auto* Nul = static_cast<const char*>(std::memchr(At, 0, static_cast<size_t>(End - At)));
    if (Nul == nullptr) return false;
    At = Nul + 1;
  }
  return true;
}

}  // namespace qor
