// Field and frame encoding shared by every request and every message branch.
//
// A field is a run of bytes ended by one NUL. Numbers travel as decimal text
// with "." as the decimal point, booleans as "1"/"0". With length prefixes
// every message is preceded by its 4-byte big-endian length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// Raised only by the decoding layer for malformed inbound data; the session
// catches it, reports it to the host as an error and resynchronises.
class EQorSocket : public std::exception {
 public:
  explicit EQorSocket(std::string Message) : FMessage(std::move(Message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }

 private:
  std::string FMessage;
};

inline constexpr int32_t MaxFrameLength = 0xFFFFFF;
inline constexpr size_t FramePrefixSize = 4;

// Decimal form of a float field: at least two and at most ten decimals,
// "." as separator, "Infinity" for either infinity, the unset text for
// values of 1.7e308 and above. Writes into Out (at least 400 bytes) and
// returns the length.
size_t FormatWireFloat(double Value, char* Out);

// The outbound message being built: one reused buffer. In length-prefixed
// framing the first field of a message reserves four zero bytes that
// FinishFrame fills with the length.
class TQorOutBuffer {
 public:
  explicit TQorOutBuffer(size_t Capacity = 2048);

  void SetLengthPrefixed(bool Value) { FLengthPrefixed = Value; }
  bool LengthPrefixed() const { return FLengthPrefixed; }

  void WriteText(std::string_view Text);
  void WriteInt(int32_t Value);
  void WriteInt64(int64_t Value);
  void WriteFloat(double Value);
  void WriteBool(bool Value);
  void WriteIntOrEmpty(int32_t Value);
  void WriteFloatOrEmpty(double Value);
  // Bytes with no field terminator and no length placeholder (the handshake).
  void WriteRaw(const void* Data, size_t Size);

  // Back-fills the length when the message starts with the zero placeholder;
  // a buffer that starts with other bytes (the handshake) is left as it is.
  void FinishFrame();

  const char* Data() const { return FData.data(); }
  size_t Position() const { return FPosition; }
  void Clear() { FPosition = 0; }

 private:
  void Append(const char* Data, size_t Size);
  void BeginField();

  std::vector<char> FData;
  size_t FPosition = 0;
  bool FLengthPrefixed = true;
};

// Received bytes not yet consumed. Position() is the end of the received
// data; the memory beyond it is room for the next receive.
class TQorInBuffer {
 public:
  static constexpr size_t InitialCapacity = 8192;
  static constexpr size_t GrowthStep = 8192;

  TQorInBuffer() : FData(InitialCapacity) {}

  char* Data() { return FData.data(); }
  const char* Data() const { return FData.data(); }
  size_t Size() const { return FData.size(); }
  size_t Position() const { return FPosition; }
  void SetPosition(size_t Value) { FPosition = Value; }
  // Makes room for Count more bytes after Position, growing in whole steps.
  void Reserve(size_t Count);
  void Append(const void* Bytes, size_t Count);
  // Drops the first Count bytes, moving what follows to the front.
  void Consume(size_t Count);

 private:
  std::vector<char> FData;
  size_t FPosition = 0;
};

// Outcome of looking for a length-prefixed frame at the front of some bytes.
struct TQorFrame {
  bool Complete = false;   // false: more bytes are needed
  size_t FieldsStart = 0;  // offset of the first field
  size_t End = 0;          // offset just past the frame
};

// Examines the frame starting at Offset. Raises EQorSocket for a length
// outside 1..MaxFrameLength.
TQorFrame FindFrame(const char* Data, size_t DataEnd, size_t Offset);

// Reads fields in place between a read position and an end. The end is the
// end of the current frame with length prefixes, or of all buffered bytes
// without them; a field that is not terminated before the end raises
// EQorNeedMore, which the decoding pass turns into "incomplete" or, inside a
// complete frame, into a malformed message.
class EQorNeedMore : public std::exception {
 public:
  const char* what() const noexcept override { return "message incomplete"; }
};

class TQorFieldReader {
 public:
  TQorFieldReader() = default;
  TQorFieldReader(const char* Data, size_t Position, size_t End)
      : FData(Data), FPos(Position), FEnd(End) {}

  size_t Position() const { return FPos; }
  size_t End() const { return FEnd; }

  // The field's bytes as a view into the buffer; valid until the buffer changes.
  std::string_view ReadView();
  std::string ReadText() { return std::string(ReadView()); }
  int32_t ReadInt();
  int64_t ReadInt64();
  double ReadFloat();
  bool ReadBool();
  int32_t ReadIntUnset();
  double ReadFloatUnset();
  void SkipFields(int32_t Count);
  void SkipToEnd() { FPos = FEnd; }

  // True when Count is below 1 or at least Count fields end before End.
  bool HasFields(int32_t Count) const;

 private:
  const char* FData = nullptr;
  size_t FPos = 0;
  size_t FEnd = 0;
};

// Strict conversions of a whole field, no locale: the field readers use
// them, and so does the handshake.
bool ParseWireInt32(std::string_view Text, int32_t& Out);
bool ParseWireInt64(std::string_view Text, int64_t& Out);
bool ParseWireFloat(std::string_view Text, double& Out);

inline uint32_t ReadBigEndian32(const char* Bytes) {
  const auto* B = reinterpret_cast<const unsigned char*>(Bytes);
  return (uint32_t{B[0]} << 24) | (uint32_t{B[1]} << 16) | (uint32_t{B[2]} << 8) | uint32_t{B[3]};
}

inline void WriteBigEndian32(char* Bytes, uint32_t Value) {
  Bytes[0] = static_cast<char>((Value >> 24) & 0xFF);
  Bytes[1] = static_cast<char>((Value >> 16) & 0xFF);
  Bytes[2] = static_cast<char>((Value >> 8) & 0xFF);
  Bytes[3] = static_cast<char>(Value & 0xFF);
}

}  // namespace qor
