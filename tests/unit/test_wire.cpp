// Field writers, field readers and frame detection, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/wire.h"
#include "model/QorSocketAPI_const.h"

namespace qor {
namespace {

using namespace std::string_literals;

// Built from pointer and length, because the fields end in NUL bytes and a plain C string would
// stop at the first one.
std::string Bytes(const TQorOutBuffer& Out) { return std::string(Out.Data(), Out.Position()); }

std::string FloatText(double Value) {
  TQorOutBuffer Out;
  Out.SetLengthPrefixed(false);
  Out.WriteFloat(Value);
  return Bytes(Out);
}

TEST(WireWriter, FloatFormats) {
  struct TCase {
    double Value;
    std::string Text;
  };
  // Shows at least two and at most ten decimals, with rounding: 0.12345678905 becomes
  // 0.1234567891. A tiny negative value loses its sign and gives 0.00, and both infinities give
  // the same unsigned text. 1.7e308 is already written as the unset number, although it is below
  // the largest double.
  const TCase Cases[] = {
      {1.5, "1.50"},
      {2, "2.00"},
      {-3.25, "-3.25"},
      {1.23456789012345, "1.2345678901"},
      {0.1, "0.10"},
      {1E-12, "0.00"},
      {-1E-12, "0.00"},
      {0, "0.00"},
      {123456.789, "123456.789"},
      {0.12345678905, "0.1234567891"},
      {1e15, "1000000000000000.00"},
      {HUGE_VAL, "Infinity"},
      {-HUGE_VAL, "Infinity"},
      {1.7e308, "1.7976931348623157E308"},
      {UnsetDouble, "1.7976931348623157E308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(FloatText(Case.Value), Case.Text + '\0') << Case.Value;
}

TEST(WireWriter, EmptyAndUnsetRules) {
  struct TCase {
    const char* Name;
    void (*Write)(TQorOutBuffer&);
    std::string Expected;
  };
  // The s suffix keeps embedded NULs, so "\0"s is one byte long, an empty field with its
  // terminator. The int64 case is one beyond 2 to the power of 53 in size, a value that a detour
  // through double would change.
  const TCase Cases[] = {
      {"int unset", [](TQorOutBuffer& O) { O.WriteIntOrEmpty(UnsetInteger); }, "\0"s},
      {"int set", [](TQorOutBuffer& O) { O.WriteIntOrEmpty(-7); }, "-7\0"s},
      {"float +inf", [](TQorOutBuffer& O) { O.WriteFloatOrEmpty(HUGE_VAL); }, "\0"s},
      {"float 1.7e308", [](TQorOutBuffer& O) { O.WriteFloatOrEmpty(1.7e308); }, "\0"s},
      {"float unset", [](TQorOutBuffer& O) { O.WriteFloatOrEmpty(UnsetDouble); }, "\0"s},
      {"float 2.5", [](TQorOutBuffer& O) { O.WriteFloatOrEmpty(2.5); }, "2.50\0"s},
      {"bool true", [](TQorOutBuffer& O) { O.WriteBool(true); }, "1\0"s},
      {"bool false", [](TQorOutBuffer& O) { O.WriteBool(false); }, "0\0"s},
      {"int64", [](TQorOutBuffer& O) { O.WriteInt64(-9007199254740993LL); },
       "-9007199254740993\0"s},
      {"int min", [](TQorOutBuffer& O) { O.WriteInt(INT32_MIN); }, "-2147483648\0"s},
  };
  for (const TCase& Case : Cases) {
    TQorOutBuffer Out;
    Out.SetLengthPrefixed(false);
    Case.Write(Out);
    EXPECT_EQ(Bytes(Out), Case.Expected) << Case.Name;
  }
  // 1.6e308 is a number, written out in full: 309 digits and two decimals.
  const std::string Big = FloatText(1.6e308);
  // 309 digits before the point, then ".00" and the terminator: 313 bytes.
  EXPECT_EQ(Big.size(), 309u + 4u);
  EXPECT_EQ(Big.substr(Big.size() - 4), ".00\0"s);
}

TEST(WireWriter, FirstFieldReservesTheLengthAndFinishFillsIt) {
  TQorOutBuffer Out;
  Out.WriteInt(49);
  Out.WriteInt(1);
  // The four leading bytes are the space kept for the length. They stay zero until FinishFrame, so
  // the buffer must not be sent before that call.
  EXPECT_EQ(Bytes(Out),
            "\0\0\0\0"
            "49\0"
            "1\0"s);
  Out.FinishFrame();
  // The length counts the fields with their terminators but not the prefix itself: three bytes for
  // "49" and two for "1" make 5, stored with the high byte first.
  EXPECT_EQ(Bytes(Out),
            "\0\0\0\x05"
            "49\0"
            "1\0"s);
}

TEST(WireWriter, EmptyFirstFieldStillReservesTheLength) {
  TQorOutBuffer Out;
  // An unset value writes only a terminator. The space for the length must not depend on the field
  // having text.
  Out.WriteIntOrEmpty(UnsetInteger);
  EXPECT_EQ(Bytes(Out), "\0\0\0\0\0"s);
  Out.FinishFrame();
  EXPECT_EQ(Bytes(Out), "\0\0\0\x01\0"s);
}

TEST(WireWriter, UnprefixedHasNoPlaceholderAndFinishChangesNothing) {
  TQorOutBuffer Out;
  Out.SetLengthPrefixed(false);
  Out.WriteInt(63);
  Out.FinishFrame();
  EXPECT_EQ(Bytes(Out), "63\0"s);
}

TEST(WireWriter, RawBufferThatStartsWithOtherBytesIsLeftAsItIs) {
  TQorOutBuffer Out;
  // The size is given because the literal contains NULs: 3 letters, 4 zero bytes, the length byte
  // 9 and 9 characters of version text make 17.
  Out.WriteRaw("API\0\0\0\0\x09v100..199", 17);
  Out.FinishFrame();
  EXPECT_EQ(Bytes(Out), "API\0\0\0\0\x09v100..199"s);
}

TEST(WireWriter, BufferGrowsAndIsReusedAfterClear) {
  // Starts with 8 bytes, so the text of 5000 forces growth after the prefix has been reserved. The
  // prefix has to move along with the contents: the length read back is 5001, text plus
  // terminator.
  TQorOutBuffer Out(8);
  const std::string Long(5000, 'x');
  Out.WriteText(Long);
  Out.FinishFrame();
  ASSERT_EQ(Out.Position(), 4 + Long.size() + 1);
  EXPECT_EQ(ReadBigEndian32(Out.Data()), Long.size() + 1);
  // After Clear the next write is a first field again and reserves a fresh prefix; nothing of the
  // long frame may show.
  Out.Clear();
  Out.WriteInt(8);
  Out.FinishFrame();
  EXPECT_EQ(Bytes(Out),
            "\0\0\0\x02"
            "8\0"s);
}

// ---------------------------------------------------------------- readers

// Reads one field of Text (a NUL is appended) with the given reader.
template <typename TRead>
auto ReadOne(const std::string& Text, TRead Read) {
  // A named local, since the reader is given a pointer into it and must not outlive it. The end
  // passed on includes the appended terminator.
  const std::string Field = Text + '\0';
  TQorFieldReader Reader(Field.data(), 0, Field.size());
  return Read(Reader);
}

double ReadFloatText(const std::string& Text) {
  return ReadOne(Text, [](TQorFieldReader& R) { return R.ReadFloat(); });
}

TEST(WireReader, FloatSpecialCases) {
  struct TCase {
    std::string Text;
    double Value;
  };
  // Empty, "NaN" and "None" all read as 0. The shortened 1.79769313486E308 is still taken as
  // unset, and the smallest denormal is raised to the smallest normal double.
  const TCase Cases[] = {
      {"1.5", 1.5},
      {"", 0},
      {"NaN", 0},
      {"None", 0},
      {"-2.25", -2.25},
      {"1e3", 1000},
      {".5", 0.5},
      {"1.7976931348623157E308", UnsetDouble},
      {"1.79769313486E308", UnsetDouble},
      {"4.9406564584124654E-324", 2.2250738585072014E-308},
      {"Infinity", HUGE_VAL},
      {"-Infinity", -HUGE_VAL},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(ReadFloatText(Case.Text), Case.Value) << Case.Text;
}

TEST(WireReader, MalformedNumbersRaiseWithTheirTexts) {
  // Stricter than strtod, which would take "inf", "nan", "+1" and a leading blank. "NaN" is
  // accepted above while "nan" is not, so case counts. 1e400 overflows and raises instead of
  // becoming infinity.
  const std::string BadFloats[] = {"abc", "1,5", "1.5x", "inf", "nan", "+1", "1e400", " 1"};
  for (const std::string& Text : BadFloats) {
    try {
      ReadFloatText(Text);
      ADD_FAILURE() << "accepted " << Text;
    } catch (const EQorSocket& Error) {
      EXPECT_STREQ(Error.what(), "Read Float fail") << Text;
    }
  }
  // Includes the first value beyond each end of the 32-bit range; these raise and do not wrap
  // around.
  const std::string BadInts[] = {"abc", "1.5", "2147483648", "-2147483649", "12 ", "+3", "0x10"};
  for (const std::string& Text : BadInts) {
    try {
      ReadOne(Text, [](TQorFieldReader& R) { return R.ReadInt(); });
      ADD_FAILURE() << "accepted " << Text;
    } catch (const EQorSocket& Error) {
      EXPECT_STREQ(Error.what(), "Read Integer fail") << Text;
    }
  }
  EXPECT_THROW(ReadOne("9223372036854775808", [](TQorFieldReader& R) { return R.ReadInt64(); }),
               EQorSocket);
}

TEST(WireReader, IntegersBoolsAndUnset) {
  auto Int = [](const std::string& T) {
    return ReadOne(T, [](TQorFieldReader& R) { return R.ReadInt(); });
  };
  auto Int64 = [](const std::string& T) {
    return ReadOne(T, [](TQorFieldReader& R) { return R.ReadInt64(); });
  };
  auto Bool = [](const std::string& T) {
    return ReadOne(T, [](TQorFieldReader& R) { return R.ReadBool(); });
  };
  auto IntUnset = [](const std::string& T) {
    return ReadOne(T, [](TQorFieldReader& R) { return R.ReadIntUnset(); });
  };
  auto FloatUnset = [](const std::string& T) {
    return ReadOne(T, [](TQorFieldReader& R) { return R.ReadFloatUnset(); });
  };
  EXPECT_EQ(Int(""), 0);
  EXPECT_EQ(Int("-2147483648"), INT32_MIN);
  EXPECT_EQ(Int("2147483647"), INT32_MAX);
  EXPECT_EQ(Int64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(Int64(""), 0);
  for (const char* False : {"", "0", "N"}) EXPECT_FALSE(Bool(False)) << False;
  // Any text tried here other than empty, "0" and "N" counts as true, even "false" and the lower
  // case "n".
  for (const char* True : {"1", "Y", "false", "n"}) EXPECT_TRUE(Bool(True)) << True;
  // Zero and an empty field both become the unset value, so a caller of this reader cannot tell a
  // sent zero from a missing one. ReadFloatUnset does the same.
  EXPECT_EQ(IntUnset("0"), UnsetInteger);
  EXPECT_EQ(IntUnset(""), UnsetInteger);
  EXPECT_EQ(IntUnset("5"), 5);
  EXPECT_EQ(FloatUnset("0.0"), UnsetDouble);
  EXPECT_EQ(FloatUnset(""), UnsetDouble);
  EXPECT_EQ(FloatUnset("0.5"), 0.5);
}

TEST(WireReader, TextKeepsEveryByte) {
  const std::string Field = "\xC3\xA9\0next\0"s;
  TQorFieldReader Reader(Field.data(), 0, Field.size());
  const std::string Text = Reader.ReadText();
  ASSERT_EQ(Text.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(Text[0]), 0xC3);
  EXPECT_EQ(static_cast<unsigned char>(Text[1]), 0xA9);
  EXPECT_EQ(Reader.ReadText(), "next");
  // Each read also steps over the terminator: 3 bytes and then 5, which is the whole field of 8.
  EXPECT_EQ(Reader.Position(), Field.size());
}

TEST(WireReader, NeverReadsPastItsEnd) {
  // The byte after End is a NUL that must not be taken as a terminator.
  const std::string Data =
      "12\0"
      "34"
      "\0"s;
  // The end is 5: "12" with its terminator, then "34" without one. Reading "34" as a number would
  // mean that the byte at the end had been looked at.
  TQorFieldReader Reader(Data.data(), 0, 5);
  EXPECT_EQ(Reader.ReadInt(), 12);
  EXPECT_FALSE(Reader.HasFields(1));
  EXPECT_THROW(Reader.ReadInt(), EQorNeedMore);
}

TEST(WireReader, HasFieldsCountsTerminators) {
  // Three terminators, one of them closing an empty field. The last "c" has none and does not
  // count as a field.
  const std::string Data = "a\0\0b\0c"s;
  TQorFieldReader Reader(Data.data(), 0, Data.size());
  EXPECT_TRUE(Reader.HasFields(0));
  EXPECT_TRUE(Reader.HasFields(-3));
  EXPECT_TRUE(Reader.HasFields(3));
  EXPECT_FALSE(Reader.HasFields(4));
  // Skips "a" and the empty field, which leaves "b" as the only complete one.
  Reader.SkipFields(2);
  EXPECT_TRUE(Reader.HasFields(1));
  EXPECT_FALSE(Reader.HasFields(2));
}

// ---------------------------------------------------------------- framing

std::string Prefix(uint32_t Length) {
  char Bytes[4];
  WriteBigEndian32(Bytes, Length);
  return std::string(Bytes, 4);
}

TEST(WireFrame, InvalidLengthsRaiseWithTheLengthInSignedDecimal) {
  struct TCase {
    uint32_t Length;
    const char* Text;
  };
  // The largest length allowed is 16777215, so the second case is one too many. The last two have
  // the top bit set and are shown as signed 32-bit numbers: 0xFFFFFFFF becomes -1.
  const TCase Cases[] = {
      {0, "Data stream Fail: MsgLen invalid - reports 0 bytes."},
      {16777216, "Data stream Fail: MsgLen invalid - reports 16777216 bytes."},
      {0x80000001u, "Data stream Fail: MsgLen invalid - reports -2147483647 bytes."},
      {0xFFFFFFFFu, "Data stream Fail: MsgLen invalid - reports -1 bytes."},
  };
  for (const TCase& Case : Cases) {
    const std::string Data = Prefix(Case.Length) + "1\0"s;
    try {
      FindFrame(Data.data(), Data.size(), 0);
      ADD_FAILURE() << Case.Length;
    } catch (const EQorSocket& Error) {
      EXPECT_STREQ(Error.what(), Case.Text);
    }
  }
}

TEST(WireFrame, CompleteIncompleteAndLargest) {
  const std::string Frame = Prefix(3) + "49\0"s;
  // Tries each cut from 0 to 6 of the 7 bytes, including those inside the prefix. Too little data
  // is reported as incomplete and must not raise.
  for (size_t Size = 0; Size < Frame.size(); ++Size)
    EXPECT_FALSE(FindFrame(Frame.data(), Size, 0).Complete) << Size;
  const TQorFrame Whole = FindFrame(Frame.data(), Frame.size(), 0);
  ASSERT_TRUE(Whole.Complete);
  EXPECT_EQ(Whole.FieldsStart, 4u);
  EXPECT_EQ(Whole.End, 7u);

  const std::string Largest = Prefix(16777215) + "x";
  // The largest length is valid, so this frame is merely incomplete; an exception here would fail
  // the test.
  EXPECT_FALSE(FindFrame(Largest.data(), Largest.size(), 0).Complete);

  // A frame further into the buffer.
  const std::string Two = Frame + Frame;
  const TQorFrame Second = FindFrame(Two.data(), Two.size(), 7);
  ASSERT_TRUE(Second.Complete);
  // End is a position in the whole buffer, not relative to the start given: 7 plus 4 for the
  // prefix plus 3 for the fields.
  EXPECT_EQ(Second.End, 14u);
}

TEST(WireInBuffer, GrowsInStepsAndConsumesFromTheFront) {
  TQorInBuffer In;
  EXPECT_EQ(In.Size(), 8192u);
  In.SetPosition(7000);
  In.Reserve(2048);
  EXPECT_EQ(In.Size(), 16384u);  // (7000 + 2048) div 8192 + 1 steps
  In.SetPosition(0);
  In.Append("abcdef", 6);
  // Drops the two bytes at the front; Data() then starts at the first byte left, "c".
  In.Consume(2);
  EXPECT_EQ(std::string(In.Data(), In.Position()), "cdef");
  // Asks for 10 bytes when only 4 are held. The position stops at 0 instead of wrapping below it.
  In.Consume(10);
  EXPECT_EQ(In.Position(), 0u);
}

}  // namespace
}  // namespace qor
