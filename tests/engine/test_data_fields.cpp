// Column values: reading each type from a record image, its text and its binding into a parameter.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "rows/uDataFields.h"
#include "seams/uFileNames.h"
#include "uHighestDBStructure.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::SynthDb;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Descriptors of the 12-byte layout (Firebird 2.5).
constexpr TODSPair kOds = {kFirebird2Major, 2};
constexpr uint32_t kValueOffset = 4;  // after a 4-byte NULL bitmap
// The number is arbitrary, but it reappears as the index in expected texts such as "Int16(3,-5)",
// so those literals have to change with it.
constexpr int kParam = 3;

// Writes the fields at their places in the 12-byte layout: type in byte 0, scale in byte 1, length
// in bytes 2 and 3, value offset in bytes 8 to 11. Bytes 4 and 5 hold the sub-type and are left to
// WithSubType; tests that skip that step expect sub-type 0.
TFormatBlobAnc Desc(uint8_t type, uint16_t length, int8_t scale = 0, uint32_t offset = kValueOffset) {
  TFormatBlobAnc d(kOds);
  const MutableByteSpan b = d.GetBuffer();
  b[0] = type;
  b[1] = static_cast<uint8_t>(scale);
  WriteLe<uint16_t>(b, 2, length);
  WriteLe<uint32_t>(b, 8, offset);
  return d;
}

// The descriptor with its sub-type set (a text column's charset and collation, a blob's sub-type).
TFormatBlobAnc WithSubType(TFormatBlobAnc d, uint16_t subType) {
  WriteLe<uint16_t>(d.GetBuffer(), 4, subType);
  return d;
}

// A record image: the NULL bitmap (zeros), then the value bytes at kValueOffset, then `tail` zeros.
Bytes Image(const Bytes& value, size_t tail = 0) {
  Bytes image(kValueOffset, 0);
  image.insert(image.end(), value.begin(), value.end());
  // The tail makes the record longer than the column needs: a 2-byte value with a tail of 3 gives
  // 4 + 2 + 3 = 9 bytes.
  image.resize(image.size() + tail, 0);
  return image;
}

template <typename T>
Bytes Le(T v) {
  Bytes b(sizeof(T));
  // Floating-point values are copied in the byte order of the host, so the float and double rows
  // need a little-endian machine; integers go through WriteLe.
  if constexpr (std::is_floating_point_v<T>) {
    std::memcpy(b.data(), &v, sizeof v);
  } else {
    WriteLe<T>(b, 0, v);
  }
  return b;
}

Bytes Cat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The braces pick the iterator-range constructor, since string iterators do not convert to bytes.
// Zero bytes inside the text are kept.
Bytes Str(const std::string& s) { return {s.begin(), s.end()}; }

// 17 significant digits tell any two doubles apart, so a binding that lost the last bits would
// show: 0.1 + 0.2 prints as 0.30000000000000004. Floats need only 9 digits, which SetFloat asks
// for.
std::string Num(double v, int digits = 17) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// Records every call as "Kind(index,value)".
class RecordingSink : public IParameterSink {
public:
  // NULL calls go into the same list as the values, so a test checks their order too: for most
  // types the value comes first and the NULL state after it.
  void SetNull(int i, bool v) override { Add("Null", i, v ? "true" : "false"); }
  void SetInt16(int i, int16_t v) override { Add("Int16", i, std::to_string(v)); }
  void SetInt32(int i, int32_t v) override { Add("Int32", i, std::to_string(v)); }
  void SetInt64(int i, int64_t v) override { Add("Int64", i, std::to_string(v)); }
  void SetFloat(int i, float v) override { Add("Float", i, Num(v, 9)); }
  void SetDouble(int i, double v) override { Add("Double", i, Num(v)); }
  void SetVariantText(int i, const std::string& v) override { Add("Variant", i, v); }
  void SetDate(int i, double v) override { Add("Date", i, Num(v)); }
  void SetTime(int i, double v) override { Add("Time", i, Num(v)); }
  void SetDateTime(int i, double v) override { Add("DateTime", i, Num(v)); }
  void SetUtf8Text(int i, const std::string& v, int charsetId) override {
    Add("Utf8", i, v);
    // The charset is kept apart from calls, so tests that only care about the value need not spell
    // it out. BoundCharsets reads this second list.
    charsets.push_back("Utf8 charset " + std::to_string(charsetId));
  }
  void SetAnsiText(int i, const std::string& v, int charsetId) override {
    Add("Ansi", i, v);
    charsets.push_back("Ansi charset " + std::to_string(charsetId));
  }
  void SetBoolean(int i, uint8_t v) override { Add("Boolean", i, std::to_string(v)); }
  void SetBlob(int i, ByteSpan v, int subType, int charsetId) override {
    // The bytes become a string of the same length, zero bytes included, so a whole blob can be
    // compared inside one call text.
    Add("Blob", i, std::string(v.begin(), v.end()));
    charsets.push_back("Blob subtype " + std::to_string(subType) + " charset " + std::to_string(charsetId));
  }

  std::vector<std::string> calls;
  std::vector<std::string> charsets;  // the charset each text or blob call carried

private:
  void Add(const char* kind, int i, const std::string& v) {
    calls.push_back(std::string(kind) + "(" + std::to_string(i) + "," + v + ")");
  }
};

std::string TextOf(TAbstractDataField& f) {
  // A preset word makes an AsString that leaves its argument untouched fail the comparison instead
  // of passing as an empty text.
  std::string s = "unset";
  f.AsString(s);
  return s;
}

std::vector<std::string> Bind(TAbstractDataField& f) {
  // A new sink for each binding means that the result holds the calls of this one SetValue and
  // nothing from an earlier one.
  RecordingSink sink;
  f.SetValue(kParam, sink);
  return sink.calls;
}

std::vector<std::string> BoundCharsets(TAbstractDataField& f) {
  RecordingSink sink;
  f.SetValue(kParam, sink);
  return sink.charsets;
}

// Passes no blob reader, so blob columns are built elsewhere. Without a lowest structure there are
// no date bounds, and dates are bound as stored.
std::unique_ptr<TAbstractDataField> Field(const TFormatBlobAnc& d, const TLowestDBStructure* lowest = nullptr) {
  return CreateDataField(d, nullptr, lowest);
}

using DataFieldTest = EngineFixture;

// --- fixed-width types ------------------------------------------------------------------------

struct FixedCase {
  // Also becomes the test's name once its punctuation has been replaced, so two rows must differ
  // in more than punctuation.
  const char* name;
  uint8_t type;
  // The length written in the descriptor, which is not always the number of bytes read: a Boolean
  // declares 2 and uses 1.
  uint16_t length;
  int8_t scale;
  Bytes value;
  // Floats and doubles are shown with up to 15 significant digits, which is why a stored 0.1f
  // reads 0.100000001490116 while 0.1 + 0.2 reads 0.3. A timestamp drops its time when that is
  // under a whole second: 5000 ticks are half a second, so only the date appears.
  std::string text;
  // Integers with a scale are bound as exact decimal text through SetVariantText, because a double
  // could not hold 922337203685477.5807. Integers with scale 0 use the call of their own width.
  std::string bound;  // the value call; a "Null(3,false)" call follows it
};

// Days count from 1858-11-17 and are bound relative to 1899-12-30, 15018 days later: 60000 becomes
// 44982. Time runs in 864000000 ticks a day, so 216000000 is 0.25 or 06:00. Before 1899-12-30 the
// fraction is subtracted: day 15017 at 06:00 gives -1 - 0.25 = -1.25. A tick count past one day
// wraps in the text only: 4294967295 less four days leaves 838967295 ticks, shown as 23:18:16,
// while the bound value stays above 4.
const FixedCase kFixedCases[] = {
    {"int16", kDTypeShort, 2, 0, Le<int16_t>(-5), "-5", "Int16(3,-5)"},
    {"int16 scale -2", kDTypeShort, 2, -2, Le<int16_t>(12345), "123.45", "Variant(3,123.45)"},
    {"int16 scale -2 small negative", kDTypeShort, 2, -2, Le<int16_t>(-5), "-0.05", "Variant(3,-0.05)"},
    {"int32 scale 1", kDTypeLong, 4, 1, Le<int32_t>(7), "70.0", "Variant(3,70.0)"},
    {"int32 lowest", kDTypeLong, 4, 0, Le<int32_t>(INT32_MIN), "-2147483648", "Int32(3,-2147483648)"},
    {"int64 scale -4", kDTypeInt64, 8, -4, Le<int64_t>(123456789012345678), "12345678901234.5678",
     "Variant(3,12345678901234.5678)"},
    {"int64 scale -4 exact at the top", kDTypeInt64, 8, -4, Le<int64_t>(INT64_MAX), "922337203685477.5807",
     "Variant(3,922337203685477.5807)"},
    {"int64 lowest", kDTypeInt64, 8, 0, Le<int64_t>(INT64_MIN), "-9223372036854775808",
     "Int64(3,-9223372036854775808)"},
    {"float 0.1 widened", kDTypeReal, 4, 0, Le<float>(0.1f), "0.100000001490116", "Float(3,0.100000001)"},
    {"float 1.5", kDTypeReal, 4, 0, Le<float>(-1.5f), "-1.5", "Float(3,-1.5)"},
    {"double 0.1+0.2", kDTypeDouble, 8, 0, Le<double>(0.1 + 0.2), "0.3", "Double(3,0.30000000000000004)"},
    {"double large", kDTypeDouble, 8, 0, Le<double>(1e20), "1E20", "Double(3,1e+20)"},
    {"double 15 digits", kDTypeDouble, 8, 0, Le<double>(123456789012345678.0), "1.23456789012346E17",
     "Double(3,1.2345678901234568e+17)"},
    {"double fixed down to 1E-4", kDTypeDouble, 8, 0, Le<double>(-0.00012345), "-0.00012345",
     "Double(3," + Num(-0.00012345) + ")"},
    {"double below 1E-4", kDTypeDouble, 8, 0, Le<double>(0.00001), "1E-5", "Double(3,1.0000000000000001e-05)"},
    {"double below 1E15", kDTypeDouble, 8, 0, Le<double>(999999999999999.0), "999999999999999",
     "Double(3,999999999999999)"},
    {"double nan", kDTypeDouble, 8, 0, Le<double>(std::numeric_limits<double>::quiet_NaN()), "NAN", "Double(3,nan)"},
    {"date day 0", kDTypeDate, 4, 0, Le<int32_t>(0), "1858-11-17", "Date(3,-15018)"},
    {"date 1899-12-30", kDTypeDate, 4, 0, Le<int32_t>(15018), "1899-12-30", "Date(3,0)"},
    {"date", kDTypeDate, 4, 0, Le<int32_t>(60000), "2023-02-25", "Date(3,44982)"},
    {"date year 0", kDTypeDate, 4, 0, Le<int32_t>(-678576), "0000-12-31", "Date(3,-693594)"},
    {"date far future", kDTypeDate, 4, 0, Le<int32_t>(INT32_MAX), "5881469-05-27", "Date(3,2147468629)"},
    {"date far past", kDTypeDate, 4, 0, Le<int32_t>(INT32_MIN), "-5877752-05-08", "Date(3,-2147498666)"},
    {"time midnight", kDTypeTime, 4, 0, Le<uint32_t>(0), "00:00:00", "Time(3,0)"},
    {"time 06:00", kDTypeTime, 4, 0, Le<uint32_t>(216000000), "06:00:00", "Time(3,0.25)"},
    {"time last tick of the day", kDTypeTime, 4, 0, Le<uint32_t>(863999999), "23:59:59",
     "Time(3,0.99999999884259261)"},
    {"time garbage past a day", kDTypeTime, 4, 0, Le<uint32_t>(UINT32_MAX), "23:18:16",
     "Time(3," + Num(4294967295.0 / 864000000.0) + ")"},
    {"timestamp before 1899-12-30", kDTypeTimestamp, 8, 0, Cat(Le<int32_t>(15017), Le<uint32_t>(216000000)),
     "1899-12-29 06:00:00", "DateTime(3,-1.25)"},
    {"timestamp at midnight", kDTypeTimestamp, 8, 0, Cat(Le<int32_t>(60000), Le<uint32_t>(0)), "2023-02-25",
     "DateTime(3,44982)"},
    {"timestamp half a second after midnight", kDTypeTimestamp, 8, 0, Cat(Le<int32_t>(60000), Le<uint32_t>(5000)),
     "2023-02-25", "DateTime(3," + Num(44982 + 5000.0 / 864000000.0) + ")"},
    {"timestamp last tick of the day", kDTypeTimestamp, 8, 0, Cat(Le<int32_t>(60000), Le<uint32_t>(863999999)),
     "2023-02-25 23:59:59", "DateTime(3," + Num(44982 + 863999999.0 / 864000000.0) + ")"},
    {"timestamp day 0", kDTypeTimestamp, 8, 0, Cat(Le<int32_t>(0), Le<uint32_t>(36000000)), "1858-11-17 01:00:00",
     "DateTime(3," + Num(-15018 - 36000000.0 / 864000000.0) + ")"},
    {"boolean true", kDTypeBoolean, 2, 0, Bytes{1, 0}, "true", "Boolean(3,1)"},
    {"boolean other byte", kDTypeBoolean, 2, 0, Bytes{7, 9}, "true", "Boolean(3,7)"},
    {"boolean false", kDTypeBoolean, 2, 0, Bytes{0, 1}, "false", "Boolean(3,0)"},
};

void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface rather than TestWithParam, because TestWithParam already derives from
// testing::Test and would bring in a second copy of that base beside the fixture's.
class FixedWidthTest : public EngineFixture, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(FixedWidthTest, ReadsShowsAndBinds) {
  const FixedCase& c = GetParam();
  const auto field = Field(Desc(c.type, c.length, c.scale));
  EXPECT_TRUE(field->IsNull());
  // The three extra bytes show that a read stops at the value's own width and ignores what follows
  // it in the record.
  ASSERT_TRUE(field->ReadValue(Image(c.value, 3)));
  EXPECT_FALSE(field->IsNull());
  EXPECT_EQ(TextOf(*field), c.text);
  // Each of these types makes exactly two calls, and the NULL call must come last so that it
  // settles the state of the parameter.
  EXPECT_EQ(Bind(*field), (std::vector<std::string>{c.bound, "Null(3,false)"}));
  EXPECT_TRUE(log.lines.empty());

  // NULL: the text says so, and the parameter ends NULL after the value.
  field->SetNull(true);
  EXPECT_EQ(TextOf(*field), "NULL");
  const auto calls = Bind(*field);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls.back(), "Null(3,true)");
}

TEST_P(FixedWidthTest, ShortImageGivesFalse) {
  const FixedCase& c = GetParam();
  // A Boolean is read from its first byte alone, so its image is too short only when that byte is
  // missing too.
  const size_t width = c.type == kDTypeBoolean ? 1 : c.value.size();
  Bytes image = Image(c.value);
  // Leaves the image exactly one byte short: an int32 gets 4 + 4 - 1 = 7 bytes. This catches a
  // bounds check that is off by one.
  image.resize(kValueOffset + width - 1);
  EXPECT_FALSE(Field(Desc(c.type, c.length, c.scale))->ReadValue(image));
  // An offset far past the image (no wrap-around).
  EXPECT_FALSE(Field(Desc(c.type, c.length, c.scale, UINT32_MAX))->ReadValue(Image(c.value)));
}

INSTANTIATE_TEST_SUITE_P(Types, FixedWidthTest, ::testing::ValuesIn(kFixedCases),
                         [](const auto& info) {
                           // gtest accepts only letters, digits and underscores here, so "int16
                           // scale -2" becomes "int16_scale__2".
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(DataFieldTest, DescriptorSizeOtherThanTheTypeWidthIsLoggedAndStillRead) {
  struct Case {
    uint8_t type;
    uint16_t length;
    const char* level;  // nullptr: no line
    // The width named in the message. For a Boolean it is 2, although one byte is enough to read
    // it.
    int expected;
    std::string text;
  };
  // The same eight bytes give each type its own meaning: as a float or double, 42 is 42 times the
  // smallest positive value, as a date it is 42 days after 1858-11-17, and as a time it is 42
  // ticks, which is below one second.
  const Bytes value = {0x2A, 0, 0, 0, 0, 0, 0, 0};  // 42 in every integer width, true as Boolean
  // The declared length affects only the log, never how many bytes are read. A mismatch is a
  // warning for int16 and Boolean and an error for the other types here, whether the length is too
  // small or too large. The last row is the matching length, which logs nothing.
  const std::vector<Case> cases = {
      {kDTypeShort, 4, "Warning", 2, "42"},
      {kDTypeLong, 2, "Error", 4, "42"},
      {kDTypeInt64, 4, "Error", 8, "42"},
      {kDTypeReal, 8, "Error", 4, "5.88545355016423E-44"},
      {kDTypeDouble, 4, "Error", 8, "2.07507571253324E-322"},
      {kDTypeDate, 8, "Error", 4, "1858-12-29"},
      {kDTypeTime, 2, "Error", 4, "00:00:00"},
      {kDTypeTimestamp, 4, "Error", 8, "1858-12-29"},
      {kDTypeBoolean, 1, "Warning", 2, "true"},
      {kDTypeBoolean, 2, nullptr, 2, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.length));
    // Each case counts its own lines, so those of the case before have to go first.
    log.Clear();
    const auto field = Field(Desc(c.type, c.length));
    ASSERT_TRUE(field->ReadValue(Image(value)));
    EXPECT_EQ(TextOf(*field), c.text);
    if (c.level) {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].level, c.level);
      EXPECT_EQ(log.lines[0].text, "Wrong data-size in record detected (" + std::to_string(c.length) + ")! Expected " +
                                       std::to_string(c.expected) + " bytes. Try to recover.");
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
  }
}

TEST_F(DataFieldTest, TimeAndTimestampNumbersStayExact) {
  const auto time = Field(Desc(kDTypeTime, 4));
  ASSERT_TRUE(time->ReadValue(Image(Le<uint32_t>(863999999))));
  // One tick is about 1.2E-9 of a day. In single precision the last tick would round up to 1.0 and
  // turn into midnight of the next day.
  EXPECT_LT(static_cast<TTimeDataField&>(*time).GetDateTime(), 1.0);
  const auto ts = Field(Desc(kDTypeTimestamp, 8));
  ASSERT_TRUE(ts->ReadValue(Image(Cat(Le<int32_t>(15017), Le<uint32_t>(216000000)))));
  auto& stamp = static_cast<TDateTimeDataField&>(*ts);
  // The combined number is derived, while the two counts below it remain as stored: 15017 - 15018
  // gives -1, and the quarter day is taken off because the day is negative.
  EXPECT_EQ(stamp.GetDateTime(), -1.25);
  EXPECT_EQ(stamp.GetDayCount(), 15017);
  EXPECT_EQ(stamp.GetTimeCount(), 216000000u);
}

// --- text types ---------------------------------------------------------------------------------

TEST_F(DataFieldTest, CharKeepsTrailingBlanksAndIsBoundedByTheImage) {
  const auto field = Field(Desc(kDTypeText, 5));
  // CHAR has no length word: the five bytes of the descriptor's length are all text, and the
  // padding stays part of the value.
  ASSERT_TRUE(field->ReadValue(Image(Str("ab   "))));
  EXPECT_EQ(TextOf(*field), "ab   ");
  EXPECT_EQ(Bind(*field), (std::vector<std::string>{"Utf8(3,ab   )", "Null(3,false)"}));
  EXPECT_FALSE(Field(Desc(kDTypeText, 5))->ReadValue(Image(Str("ab  "))));
  // In 32 bits, UINT32_MAX + 5 wraps round to 4, which lies inside this 9-byte image. The bounds
  // check must therefore not add offset and length in 32 bits.
  EXPECT_FALSE(Field(Desc(kDTypeText, 5, 0, UINT32_MAX))->ReadValue(Image(Str("ab   "))));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(DataFieldTest, VarcharLengthIsCheckedAgainstTheRoomAfterItsLengthWord) {
  struct Case {
    const char* name;
    Bytes stored;  // length word and bytes
    bool ok;
    std::string text;
  };
  // Descriptor length 12: a VARCHAR(10) with its 2-byte length word.
  const std::vector<Case> cases = {
      {"three bytes", Cat(Le<uint16_t>(3), Str("abcXXXX")), true, "abc"},
      {"empty is not NULL", Cat(Le<uint16_t>(0), Str("XX")), true, ""},
      {"full", Cat(Le<uint16_t>(10), Str("0123456789")), true, "0123456789"},
      {"one more than the column holds", Cat(Le<uint16_t>(11), Str("0123456789A")), false, ""},
      {"the whole descriptor length", Cat(Le<uint16_t>(12), Str("0123456789AB")), false, ""},
      {"image ends inside the text", Cat(Le<uint16_t>(5), Str("abcd")), false, ""},
      {"image ends inside the length word", Bytes{3}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto field = Field(Desc(kDTypeVarying, 12));
    EXPECT_EQ(field->ReadValue(Image(c.stored)), c.ok);
    // After a failed read neither the NULL state nor the text is checked, so the empty text in the
    // failing rows is not compared with anything.
    if (c.ok) {
      EXPECT_FALSE(field->IsNull());
      EXPECT_EQ(TextOf(*field), c.text);
    }
  }
  EXPECT_TRUE(log.lines.empty());  // no size message for VARCHAR
}

TEST_F(DataFieldTest, TextIsBoundAsUtf8OnlyWhenItIsWellFormed) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* kind;
  };
  // Well-formed means the shortest encoding of a code point up to U+10FFFF that is not a
  // surrogate. C0 AF is "/" spread over two bytes, ED A0 80 would be U+D800, and F4 90 80 80 would
  // be U+110000, one past the highest. Empty text counts as not UTF-8 and is bound through
  // SetAnsiText.
  const std::vector<Case> cases = {
      {"empty", "", "Ansi"},
      {"ascii", "plain", "Utf8"},
      {"two-byte", "h\xC3\xA9llo", "Utf8"},
      {"three-byte", "\xE2\x82\xAC", "Utf8"},
      {"four-byte (accepted)", "\xF0\x9F\x98\x80", "Utf8"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "Utf8"},
      {"latin-1", "h\xE9llo", "Ansi"},
      {"truncated", "ab\xC3", "Ansi"},
      {"truncated three-byte", "\xE2\x82", "Ansi"},
      {"lone continuation", "\x80", "Ansi"},
      {"overlong two-byte", "\xC0\xAF", "Ansi"},
      {"overlong three-byte", "\xE0\x80\xAF", "Ansi"},
      {"overlong four-byte", "\xF0\x80\x80\xAF", "Ansi"},
      {"surrogate", "\xED\xA0\x80", "Ansi"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "Ansi"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", "Ansi"},
      {"bad continuation", "\xC3\x28", "Ansi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t n = static_cast<uint16_t>(c.bytes.size());
    // Length 22 leaves room for 20 bytes of text, more than any row needs, so the read cannot fail
    // because of the column's size.
    const auto field = Field(Desc(kDTypeVarying, 22));
    ASSERT_TRUE(field->ReadValue(Image(Cat(Le<uint16_t>(n), Str(c.bytes)))));
    // The bytes are the same in both kinds of call: the check chooses the method and converts
    // nothing.
    EXPECT_EQ(Bind(*field), (std::vector<std::string>{std::string(c.kind) + "(3," + c.bytes + ")", "Null(3,false)"}));
  }
}

TEST(CharsetIdOfDescriptor, TextTakesTheSubTypesLowByteAndATextBlobItsScale) {
  struct Case {
    const char* name;
    TFormatBlobAnc descriptor;
    int charsetId;
  };
  // In a text column the sub-type's low byte is the charset and its high byte the collation: 3 *
  // 256 + 52 = 820 still gives 52. A blob names a charset only when its sub-type is 1, and then in
  // the scale byte, which has to be read as unsigned: -56 stands for 200. An integer column has
  // none, even with sub-type 1.
  const Case cases[] = {
      {"CHAR in NONE", WithSubType(Desc(kDTypeText, 5), 0), 0},
      {"CHAR in OCTETS", WithSubType(Desc(kDTypeText, 5), 1), 1},
      {"VARCHAR in WIN1251", WithSubType(Desc(kDTypeVarying, 12), 52), 52},
      {"VARCHAR in WIN1251, collation 3", WithSubType(Desc(kDTypeVarying, 12), 3 * 256 + 52), 52},
      {"text blob in UTF8", WithSubType(Desc(kDTypeBlob, 8, 4), 1), 4},
      {"text blob in charset 200 (negative scale byte)", WithSubType(Desc(kDTypeBlob, 8, -56), 1), 200},
      {"binary blob", WithSubType(Desc(kDTypeBlob, 8, 52), 0), kUnknownCharset},
      {"blr blob", WithSubType(Desc(kDTypeBlob, 8), 2), kUnknownCharset},
      {"integer", WithSubType(Desc(kDTypeLong, 4), 1), kUnknownCharset},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetIdOfDescriptor(c.descriptor), c.charsetId) << c.name;
}

TEST_F(DataFieldTest, TextIsBoundWithItsColumnsCharset) {
  const auto win1251 = Field(WithSubType(Desc(kDTypeVarying, 12), 3 * 256 + 52));
  ASSERT_TRUE(win1251->ReadValue(Image(Cat(Le<uint16_t>(3), Str("\xCF\xF0\xE8")))));
  // CF has to be followed by a continuation byte and F0 is not one, so the text is not UTF-8 and
  // takes the Ansi call. The collation is gone from the charset number.
  EXPECT_EQ(BoundCharsets(*win1251), std::vector<std::string>{"Ansi charset 52"});
  const auto octets = Field(WithSubType(Desc(kDTypeText, 5), 1));
  ASSERT_TRUE(octets->ReadValue(Image(Str("ab   "))));
  // The call follows from the bytes and not from the charset: plain ASCII in a column with charset
  // 1 still goes through SetUtf8Text, with the charset passed along.
  EXPECT_EQ(BoundCharsets(*octets), std::vector<std::string>{"Utf8 charset 1"});
}

// --- classes without a value --------------------------------------------------------------------

TEST_F(DataFieldTest, ArrayIsAlwaysNull) {
  const auto field = Field(Desc(kDTypeArray, 8));
  field->SetNull(false);  // the NULL bitmap said a value is there
  // Nothing is taken from the image, so even an empty one succeeds, and the field is NULL again
  // afterwards. A record with an array column can thus still be read.
  EXPECT_TRUE(field->ReadValue(Bytes{}));
  EXPECT_TRUE(field->IsNull());
  // With the flag cleared once more, the text and the binding stay the same: neither of them
  // consults it.
  field->SetNull(false);
  EXPECT_EQ(TextOf(*field), "Array is NOT Supported yet");
  EXPECT_EQ(Bind(*field), std::vector<std::string>{"Null(3,true)"});
  field->SetNull(true);
  EXPECT_EQ(TextOf(*field), "Array is NOT Supported yet");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(DataFieldTest, UnknownTypeIsUnavailableAndLogsEachText) {
  const auto field = Field(Desc(7, 4));
  // The image holds all four bytes, so the failure comes from the type and not from a short
  // record.
  EXPECT_FALSE(field->ReadValue(Image(Le<int32_t>(1))));
  EXPECT_TRUE(field->IsNull());
  EXPECT_EQ(TextOf(*field), "NULL");
  EXPECT_EQ(TextOf(*field), "NULL");
  const std::string line =
      "TUnavailableDataField.AsString: Unable to access data for unknown format field. It will be set to NULL";
  // One line for each AsString call, and none from the failed read before them.
  EXPECT_EQ(log.Texts("Error"), (std::vector<std::string>{line, line}));
  field->SetNull(false);
  // No value call is made, and the parameter becomes NULL although the field was just told that it
  // is not.
  EXPECT_EQ(Bind(*field), std::vector<std::string>{"Null(3,true)"});
}

TEST_F(DataFieldTest, DeletedColumnRaisesOnTextAndBinding) {
  const auto field = Field(Desc(kDTypeDropped, 4));
  // Reading succeeds without any bytes, so a dropped column does not make the whole record fail.
  // The exception comes only when its value is asked for.
  EXPECT_TRUE(field->ReadValue(Bytes{}));
  // The old content must be gone after the exception, so a caller that catches it cannot show the
  // text of another column by mistake.
  std::string text = "old";
  try {
    field->AsString(text);
    ADD_FAILURE() << "no exception";
  } catch (const DeletedFieldError& e) {
    EXPECT_STREQ(e.what(), "TDeletedDataField.AsString: Unable to access data for deleted-format field.");
  }
  EXPECT_EQ(text, "");
  RecordingSink sink;
  try {
    field->SetValue(kParam, sink);
    ADD_FAILURE() << "no exception";
  } catch (const DeletedFieldError& e) {
    EXPECT_STREQ(e.what(), "TDeletedDataField.SetValue: Unable to access data for deleted-format field.");
  }
  // The exception comes before the sink is touched, so the parameter is left as it was.
  EXPECT_TRUE(sink.calls.empty());
}

TEST_F(DataFieldTest, FactoryChoosesTheClassByType) {
  // The types are written as plain numbers, so a changed kDType constant would show up here. The
  // codes 2, 10 and 255 have no class of their own and end in TUnavailableDataField.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "TDeletedDataField"},    {1, "TCharDataField"},     {3, "TVCharDataField"},
      {8, "TInt16DataField"},      {9, "TInt32DataField"},    {11, "TFloatDataField"},
      {12, "TDoubleDataField"},    {14, "TDateDataField"},    {15, "TTimeDataField"},
      {16, "TDateTimeDataField"},  {17, "TBLOBDataField"},    {18, "TArrayDataField"},
      {19, "TInt64DataField"},     {20, "TBooleanDataField"}, {2, "TUnavailableDataField"},
      {10, "TUnavailableDataField"}, {255, "TUnavailableDataField"},
  };
  for (const auto& [type, name] : cases) {
    const auto field = Field(Desc(static_cast<uint8_t>(type), 4));
    EXPECT_EQ(field->ClassName(), name) << type;
    EXPECT_TRUE(field->IsNull());
  }
}

// --- date correction ----------------------------------------------------------------------------

class DateCorrectionTest : public EngineFixture {
protected:
  // A database opened with the correction switch and the bounds 10 and 100 (days since 1899-12-30).
  std::unique_ptr<TLowestDBStructure> Open(bool on) {
    // The counter gives every database its own file, because a test keeps one with correction and
    // one without it open at the same time.
    const std::string path = (dir_ / ("c" + std::to_string(count_++) + ".fdb")).string();
    SynthDb().WriteFile(path);
    return std::make_unique<TLowestDBStructure>(OpenVolumes({path}), 10.0, 100.0, on);
  }
  TempDir dir_;
  int count_ = 0;
};

TEST_F(DateCorrectionTest, DatesOutsideTheBoundsAreBoundAsTheBounds) {
  struct Case {
    uint8_t type;
    // Counted as the bounds are, not as the value is stored; the loop adds 15018 to get the stored
    // day.
    int32_t day;  // days since 1899-12-30
    uint32_t time;
    bool on;
    std::string bound;
  };
  constexpr uint32_t kHalfDay = 432000000;
  // A timestamp is compared as day plus fraction and replaced by the whole bound, so its time is
  // lost: 9.5 becomes 10, and day 100 plus a single tick becomes 100. Day -5 at noon also ends at
  // 10. Between the bounds the time survives, as in 50.5.
  const std::vector<Case> cases = {
      {kDTypeDate, 9, 0, true, "Date(3,10)"},
      {kDTypeDate, 10, 0, true, "Date(3,10)"},  // bounds are inclusive
      {kDTypeDate, 50, 0, true, "Date(3,50)"},
      {kDTypeDate, 100, 0, true, "Date(3,100)"},
      {kDTypeDate, 101, 0, true, "Date(3,100)"},
      {kDTypeDate, 9, 0, false, "Date(3,9)"},
      {kDTypeDate, 101, 0, false, "Date(3,101)"},
      {kDTypeTimestamp, 9, kHalfDay, true, "DateTime(3,10)"},
      {kDTypeTimestamp, 10, 0, true, "DateTime(3,10)"},
      {kDTypeTimestamp, 100, 0, true, "DateTime(3,100)"},
      {kDTypeTimestamp, 100, 1, true, "DateTime(3,100)"},
      {kDTypeTimestamp, -5, kHalfDay, true, "DateTime(3,10)"},
      {kDTypeTimestamp, 50, kHalfDay, true, "DateTime(3,50.5)"},
      {kDTypeTimestamp, 9, kHalfDay, false, "DateTime(3,9.5)"},
      {kDTypeTime, 0, kHalfDay, true, "Time(3,0.5)"},  // times are never corrected
  };
  const auto on = Open(true);
  const auto off = Open(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound + (c.on ? " on" : " off"));
    // Day 9 is stored as 15027, the count from 1858-11-17 that a record holds.
    const int32_t stored = c.day + 15018;
    const Bytes value = c.type == kDTypeDate        ? Le<int32_t>(stored)
                        : c.type == kDTypeTimestamp ? Cat(Le<int32_t>(stored), Le<uint32_t>(c.time))
                                                    : Le<uint32_t>(c.time);
    const auto field = Field(Desc(c.type, static_cast<uint16_t>(value.size())), c.on ? on.get() : off.get());
    ASSERT_TRUE(field->ReadValue(Image(value)));
    EXPECT_EQ(Bind(*field), (std::vector<std::string>{c.bound, "Null(3,false)"}));
  }
  // The text shows the stored value.
  const auto field = Field(Desc(kDTypeDate, 4), on.get());
  // Day 9 lies below the lower bound of 10 and would be bound as 10, yet the text still shows
  // 1900-01-08.
  ASSERT_TRUE(field->ReadValue(Image(Le<int32_t>(15018 + 9))));
  EXPECT_EQ(TextOf(*field), "1900-01-08");
}

// --- blobs --------------------------------------------------------------------------------------

class BlobFieldTest : public EngineFixture {
protected:
  void SetUp() override {
    // With pages of 1024 bytes the 1500-byte blob cannot fit on one page, so reading it has to
    // follow several blob pages.
    SynthDb db({.pageSize = 1024});
    db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
    const uint32_t dp = db.AddDataPage(kRelation, 0);
    Bytes data(1500);
    // The low byte of i * 7 repeats only after 256 bytes, so a piece that is lost, doubled or
    // shifted by less than that changes the contents.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    contents_ = data;
    const auto ref = db.AddBlobRecord(dp, {.level = 1, .stream = true, .segments = {data}});
    leadPage_ = ref.leadPage;
    // The record's number is the second half of the blob id, and it appears in the file name as
    // well, so it is taken from the generator and not written as a constant.
    number_ = db.BlobNumber(ref.record);
    lowest_ = OpenSynth(db, dir_);
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    blobFolder_ = dir_ / "blobs";
    InitExtractedBlobFolder(blobFolder_.string());
    // Drops whatever was logged while the database was built and opened, so that a test can demand
    // an empty log.
    log.Clear();
  }
  // The blob folder is set through a free function and would outlast the fixture, so it is cleared
  // before the next test runs.
  void TearDown() override { ClearExtractedBlobFolder(); }

  // The reader belongs to structure_, so a field made here must not be used after the fixture is
  // gone. Another length is passed only to provoke the size message.
  std::unique_ptr<TAbstractDataField> BlobField(uint16_t length = 8) {
    return CreateDataField(Desc(kDTypeBlob, length), &structure_->GetBlobReader(), lowest_.get());
  }
  // A blob id is eight bytes: the relation first and the blob's number in it second, both
  // little-endian.
  static Bytes Id(uint32_t relation, uint32_t number) { return Cat(Le<uint32_t>(relation), Le<uint32_t>(number)); }
  [[nodiscard]] fs::path ExpectedFile() const {
    // The name joins relation, lead page and blob number. The 140 is written out and has to change
    // together with kRelation.
    return blobFolder_ / ("BLOB140-" + std::to_string(leadPage_) + "-" + std::to_string(number_) + ".BLOB");
  }

  static constexpr uint32_t kRelation = 140;
  // Members are destroyed in reverse order, which this order relies on: structure_ goes before the
  // lowest_ it points to, and both go before the directory that holds their file.
  TempDir dir_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
  fs::path blobFolder_;
  Bytes contents_;
  uint32_t leadPage_ = 0;
  uint32_t number_ = 0;
};

TEST_F(BlobFieldTest, ShownBlobIsSavedEveryTimeUnderOneName) {
  const auto field = BlobField();
  ASSERT_TRUE(field->ReadValue(Image(Id(kRelation, number_))));
  auto& blob = static_cast<TBLOBDataField&>(*field);
  EXPECT_EQ(blob.GetContents().Vector(), contents_);
  EXPECT_EQ(blob.GetLeadPage(), leadPage_);
  // A lead page of 0 would mean that the setup had made no blob pages, and the check before it
  // would prove little.
  ASSERT_NE(leadPage_, 0u);

  const std::string expected = "BLOB [Saved to \"" + ExpectedFile().string() + "\"]";
  fs::remove_all(blobFolder_);  // the folder is made again when missing
  EXPECT_EQ(TextOf(*field), expected);
  EXPECT_EQ(ReadWholeFile(ExpectedFile()), contents_);
  // The altered file must be overwritten by the next AsString. A version that skipped saving when
  // the file exists would leave "changed" in it.
  WriteWholeFile(ExpectedFile(), Str("changed"));
  EXPECT_EQ(TextOf(*field), expected);
  EXPECT_EQ(ReadWholeFile(ExpectedFile()), contents_);
  // A blob that is not NULL makes only the value call, without the closing Null(3,false) of the
  // other types.
  EXPECT_EQ(Bind(*field), std::vector<std::string>{"Blob(3," + std::string(contents_.begin(), contents_.end()) + ")"});
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(BlobFieldTest, BlobIsBoundWithItsSubTypeAndCharset) {
  const auto text = CreateDataField(WithSubType(Desc(kDTypeBlob, 8, 52), 1), &structure_->GetBlobReader(), lowest_.get());
  ASSERT_TRUE(text->ReadValue(Image(Id(kRelation, number_))));
  // The 52 is the descriptor's scale byte, read as the charset because the sub-type is 1.
  EXPECT_EQ(BoundCharsets(*text), std::vector<std::string>{"Blob subtype 1 charset 52"});
  const auto binary = BlobField();
  ASSERT_TRUE(binary->ReadValue(Image(Id(kRelation, number_))));
  EXPECT_EQ(BoundCharsets(*binary), std::vector<std::string>{"Blob subtype 0 charset -1"});
}

TEST_F(BlobFieldTest, NullBlobReadsNothingAndSavesNothing) {
  const auto field = BlobField();
  // The field has not been read, so it is still in its initial NULL state, and showing it must
  // create no file.
  ASSERT_TRUE(field->IsNull());
  EXPECT_EQ(TextOf(*field), "NULL");
  EXPECT_EQ(Bind(*field), std::vector<std::string>{"Null(3,true)"});
  EXPECT_TRUE(IsFolderEmpty(blobFolder_.string()));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(BlobFieldTest, MissingBlobGivesFalseAndAWarning) {
  struct Case {
    Bytes id;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {Id(kRelation, 77), {"Can't find data for blob id=77 and relation=140"}},
  };
  for (const auto& c : cases) {
    log.Clear();
    const auto field = BlobField();
    EXPECT_FALSE(field->ReadValue(Image(c.id)));
    // A failed read leaves the contents empty, so a caller cannot take them for the bytes of a
    // blob.
    EXPECT_EQ(static_cast<TBLOBDataField&>(*field).GetContents().Size(), 0u);
    EXPECT_EQ(log.Texts("Warning"), c.warnings);
  }
  // Without a blob reader every blob is missing.
  log.Clear();
  TBLOBDataField orphan(Desc(kDTypeBlob, 8), nullptr, nullptr);
  EXPECT_FALSE(orphan.ReadValue(Image(Id(kRelation, number_))));
  EXPECT_TRUE(log.Has("Warning", "Can't find data for blob id=" + std::to_string(number_) + " and relation=140"));
  // A short image.
  EXPECT_FALSE(BlobField()->ReadValue(Bytes(kValueOffset + 7)));
}

// Older servers stored "no blob" as the blob id 0:0 without the NULL bit: the column is NULL and
// nothing is reported as damaged.
TEST_F(BlobFieldTest, BlobIdZeroIsNull) {
  const auto field = BlobField();
  // The read succeeds and logs nothing, unlike blob 77 in the test above, which fails with a
  // warning.
  EXPECT_TRUE(field->ReadValue(Image(Id(0, 0))));
  EXPECT_TRUE(field->IsNull());
  EXPECT_EQ(TextOf(*field), "NULL");
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(IsFolderEmpty(blobFolder_.string()));
}

TEST_F(BlobFieldTest, WrongSizeIsLoggedAndTheIdStillRead) {
  const auto field = BlobField(4);
  // Four bytes would cover only the relation. The read succeeds because all eight are used,
  // whatever the descriptor says.
  EXPECT_TRUE(field->ReadValue(Image(Id(kRelation, number_))));
  EXPECT_EQ(log.Texts("Error"),
            std::vector<std::string>{"Wrong data-size in record detected (4)! Expected 8 bytes. Try to recover."});
}

TEST_F(BlobFieldTest, UnwritableFileBecomesTheText) {
  // A folder stands where the blob's file would go.
  fs::create_directories(blobFolder_ / ("BLOB" + std::to_string(kRelation) + "-" + std::to_string(leadPage_) + "-" +
                                        std::to_string(number_) + ".BLOB"));
  const auto field = BlobField();
  ASSERT_TRUE(field->ReadValue(Image(Id(kRelation, number_))));
  // The failure to save is reported in the column's text and not as an exception, so the display
  // of the other columns can go on.
  const std::string text = TextOf(*field);
  // Only the beginning is compared, because the rest may depend on the platform. Searching
  // backwards from position 0 can match nowhere but at the start.
  EXPECT_EQ(text.rfind("Error saving blob: ", 0), 0u) << text;
}

}  // namespace
