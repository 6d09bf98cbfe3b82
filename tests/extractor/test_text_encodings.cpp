// The log viewer's text encodings: every entry of the list decodes text of its own script (or is
// reported unavailable on this machine), and bytes that do not decode never cut the text.
#include <gtest/gtest.h>

#include <QStringList>
#include <cctype>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "uTextEncodings.h"

namespace tolvenik::extractor {
namespace {

using namespace std::string_view_literals;

constexpr int kWindows1252 = 10;
constexpr int kWindows1255 = 46;

QString Decode(int index, std::string_view bytes) { return TTextDecoder(index).Decode(bytes.data(), bytes.size()); }

// One entry of the list: its caption at its index, and a sample of its script with the text it
// stands for. Each sample ends in a character that tells the entry's code page from its
// neighbours (the EBCDIC ones start with "Ab1" in EBCDIC letters).
struct EntryCase {
  int index;
  const char* caption;
  std::string_view bytes;
  const char16_t* text;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.caption; }

std::string TestName(const ::testing::TestParamInfo<EntryCase>& info) {
  std::string name;
  for (const char* p = info.param.caption; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

constexpr EntryCase kEntries[] = {
    {0, "ANSI (Windows)", "Ab1\x80"sv, u"Ab1\u20AC"},   // euro sign
    {1, "OEM (DOS)", "Ab1\x82"sv, u"Ab1\u00E9"},        // e acute
    {2, "EBCDIC", "\xC1\x82\xF1\x4A"sv, u"Ab1\u00A2"},  // cent sign
    {3, "KOI8", "Ab1\xC1"sv, u"Ab1\u0430"},             // Cyrillic a
    {4, "ISO", "Ab1\xE9"sv, u"Ab1\u00E9"},
    {5, "Mac", "Ab1\x8E"sv, u"Ab1\u00E9"},
    {6, "IBM-850", "Ab1\x9B"sv, u"Ab1\u00F8"},  // o slash
    {7, "ISO 8859-1", "Ab1\xE9"sv, u"Ab1\u00E9"},
    {8, "ISO 8859-15", "Ab1\xA4"sv, u"Ab1\u20AC"},
    {9, "MacRoman", "Ab1\x8E"sv, u"Ab1\u00E9"},
    {10, "Windows-1252", "Ab1\x80"sv, u"Ab1\u20AC"},
    {11, "IBM-852", "Ab1\xA5"sv, u"Ab1\u0105"},  // a ogonek
    {12, "ISO 8859-2", "Ab1\xB1"sv, u"Ab1\u0105"},
    {13, "MacCE", "Ab1\x88"sv, u"Ab1\u0105"},
    {14, "Windows-1250", "Ab1\xB9"sv, u"Ab1\u0105"},
    {15, "IBM-775", "Ab1\xD0"sv, u"Ab1\u0105"},
    {16, "ISO 8859-4", "Ab1\xB1"sv, u"Ab1\u0105"},
    {17, "ISO 8859-13", "Ab1\xE0"sv, u"Ab1\u0105"},
    {18, "Windows-1257", "Ab1\xE0"sv, u"Ab1\u0105"},
    {19, "IBM-866", "Ab1\xA0"sv, u"Ab1\u0430"},
    {20, "ISO 8859-5", "Ab1\xD0"sv, u"Ab1\u0430"},
    {21, "KOI8-R", "Ab1\xC1"sv, u"Ab1\u0430"},
    {22, "KOI8-U", "Ab1\xA4"sv, u"Ab1\u0454"},  // Ukrainian ie
    {23, "MacCyrillic", "Ab1\xE0"sv, u"Ab1\u0430"},
    {24, "MacUkrainian", "Ab1\xA2"sv, u"Ab1\u0490"},  // Ukrainian ghe with upturn
    {25, "Windows-1251", "Ab1\xE0"sv, u"Ab1\u0430"},
    {26, "US OEM", "Ab1\x82"sv, u"Ab1\u00E9"},
    {27, "IBM-737", "Ab1\x98"sv, u"Ab1\u03B1"},  // Greek alpha
    {28, "ISO 8859-7", "Ab1\xE1"sv, u"Ab1\u03B1"},
    {29, "MacGreek", "Ab1\xE1"sv, u"Ab1\u03B1"},
    {30, "Windows-1253", "Ab1\xE1"sv, u"Ab1\u03B1"},
    {31, "ISO 8859-3", "Ab1\xA1"sv, u"Ab1\u0126"},  // H stroke
    {32, "IBM-857", "Ab1\x8D"sv, u"Ab1\u0131"},     // dotless i
    {33, "ISO 8859-9", "Ab1\xFD"sv, u"Ab1\u0131"},
    {34, "MacTurkish", "Ab1\xDA"sv, u"Ab1\u011E"},  // G breve
    {35, "Windows-1254", "Ab1\xFD"sv, u"Ab1\u0131"},
    {36, "ASMO-708", "Ab1\xC7"sv, u"Ab1\u0627"},  // Arabic alef
    {37, "DOS-720", "Ab1\x82"sv, u"Ab1\u00E9"},
    {38, "IBM-864", "Ab1\xC7"sv, u"Ab1\uFE8D"},  // alef, isolated form
    {39, "ISO 8859-6", "Ab1\xC7"sv, u"Ab1\u0627"},
    {40, "MacArabic", "Ab1\xC7"sv, u"Ab1\u0627"},
    {41, "Windows-1256", "Ab1\xC7"sv, u"Ab1\u0627"},
    {42, "IBM-862", "Ab1\x80"sv, u"Ab1\u05D0"},  // Hebrew alef
    {43, "ISO 8859-8, ISO-Logical", "Ab1\xE0"sv, u"Ab1\u05D0"},
    {44, "ISO 8859-8, ISO-Visual", "Ab1\xE0"sv, u"Ab1\u05D0"},
    {45, "MacHebrew", "Ab1\xE0"sv, u"Ab1\u05D0"},
    {46, "Windows-1255", "Ab1\xE0"sv, u"Ab1\u05D0"},
    {47, "Windows-874", "Ab1\xA1\x80"sv, u"Ab1\u0E01\u20AC"},  // Thai ko kai, euro sign
    {48, "Windows-1258", "Ab1\xC3"sv, u"Ab1\u0102"},           // A breve
    {49, "US-Canada", "\xC1\x82\xF1\x4A"sv, u"Ab1\u00A2"},
    {50, "International", "\xC1\x82\xF1\x4A"sv, u"Ab1["},
    {51, "Latin 1/Open System", "\xC1\x82\xF1\xAD"sv, u"Ab1["},
    {52, "Multilingual Latin 2", "\xC1\x82\xF1\x47"sv, u"Ab1\u010D"},  // c caron
    {53, "Greek", "\xC1\x82\xF1\x41\x7B"sv, u"Ab1\u0391\u00A3"},       // Greek Alpha, pound sign
    {54, "Greek Modern", "\xC1\x82\xF1\x41\x7B"sv, u"Ab1\u0391#"},
    {55, "Germany", "\xC1\x82\xF1\x4A"sv, u"Ab1\u00C4"},
    {56, "Denmark-Norway", "\xC1\x82\xF1\x7C"sv, u"Ab1\u00D8"},
    {57, "Finland-Sweden", "\xC1\x82\xF1\x7C"sv, u"Ab1\u00D6"},
    {58, "United Kingdom", "\xC1\x82\xF1\x5B"sv, u"Ab1\u00A3"},
    {59, "France", "\xC1\x82\xF1\xC0"sv, u"Ab1\u00E9"},
    {60, "Icelandic", "\xC1\x82\xF1\x4A"sv, u"Ab1\u00FE"},  // thorn
    {61, "Cyrillic Russian", "\xC1\x82\xF1\x77"sv, u"Ab1\u0430"},
    {62, "Cyrillic Serbian-Bulgarian", "\xC1\x82\xF1\x45"sv, u"Ab1\u0454"},
    {63, "Italy", "\xC1\x82\xF1\xC0"sv, u"Ab1\u00E0"},
    {64, "Latin America-Spain", "\xC1\x82\xF1\x7B"sv, u"Ab1\u00D1"},
    {65, "Japanese Katakana Extended", "\xC1\xC2\xF1\x5B"sv, u"AB1\u00A5"},  // yen sign
    {66, "Korean Extended", "\xC1\xC2\xF1"sv, u"AB1"},
    {67, "Arabic", "\xC1\x82\xF1\x46"sv, u"Ab1\u0621"},  // hamza
    {68, "Hebrew", "\xC1\x82\xF1\x41"sv, u"Ab1\u05D0"},
    {69, "Thai", "\xC1\xC2\xF1"sv, u"AB1"},
    {70, "Turkish", "\xC1\x82\xF1\x47"sv, u"Ab1\u010B"},            // c dot
    {71, "Turkish (Latin 5)", "\xC1\x82\xF1\x5B"sv, u"Ab1\u0130"},  // I dot
    {72, "UTF-16 LE", "A\0b\0001\0\x30\x04"sv, u"Ab1\u0430"},
    {73, "UTF-16 BE", "\0A\0b\0001\x04\x30"sv, u"Ab1\u0430"},
};
static_assert(std::size(kEntries) == kTextEncodingCount);

class TextEncodingEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TextEncodingEntry, DecodesItsScriptOrFallsBackToWindows1252) {
  const EntryCase& c = GetParam();
  ASSERT_STREQ(TextEncodings()[c.index].caption, c.caption);
  if (IsEncodingAvailable(c.index)) {
    EXPECT_EQ(Decode(c.index, c.bytes), QString::fromUtf16(c.text));
  } else {
    EXPECT_EQ(Decode(c.index, c.bytes), Decode(kWindows1252, c.bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, TextEncodingEntry, ::testing::ValuesIn(kEntries), TestName);

TEST(TextEncodings, TheEntriesThisMachineCannotDecode) {
  QStringList unavailable;
  for (int i = 0; i < kTextEncodingCount; ++i)
    if (!IsEncodingAvailable(i)) unavailable << QString::fromLatin1(TextEncodings()[i].caption);
  EXPECT_EQ(unavailable,
            QStringList({"MacGreek", "MacTurkish", "DOS-720", "MacArabic", "MacHebrew", "Korean Extended", "Thai"}));
}

TEST(TextEncodings, AnIndexOutsideTheListDecodesAsWindows1252) {
  for (const int index : {-1, kTextEncodingCount, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(IsEncodingAvailable(index));
    EXPECT_EQ(Decode(index, "Ab\x80"sv), QString::fromUtf16(u"Ab\u20AC"));
  }
}

TEST(TextEncodings, ARussianWordReadsTheSameInEveryCyrillicCodePage) {
  struct Case {
    int index;
    std::string_view bytes;
  };
  for (const Case& c : {Case{25, "\xCF\xF0\xE8\xE2\xE5\xF2"sv}, Case{21, "\xF0\xD2\xC9\xD7\xC5\xD4"sv},
                        Case{3, "\xF0\xD2\xC9\xD7\xC5\xD4"sv}, Case{19, "\x8F\xE0\xA8\xA2\xA5\xE2"sv},
                        Case{20, "\xBF\xE0\xD8\xD2\xD5\xE2"sv}, Case{23, "\x8F\xF0\xE8\xE2\xE5\xF2"sv}}) {
    SCOPED_TRACE(TextEncodings()[c.index].caption);
    EXPECT_EQ(Decode(c.index, c.bytes), QString::fromUtf16(u"\u041F\u0440\u0438\u0432\u0435\u0442"));
  }
}

// A letter that could take a following point is held back by the converter until the next byte;
// it still ends its own line, and the next line starts afresh.
TEST(TextEncodings, AHeldLetterEndsItsLineAndDoesNotJoinTheNext) {
  TTextDecoder decoder(kWindows1255);
  // Alef and patah on one line join into one character.
  EXPECT_EQ(decoder.Decode("\xE0\xC7", 2), QString::fromUtf16(u"\uFB2E"));
  EXPECT_EQ(decoder.Decode("\xE0", 1), QString::fromUtf16(u"\u05D0"));
  EXPECT_EQ(decoder.Decode("\xC7", 1), QString::fromUtf16(u"\u05B7"));
}

struct BadInputCase {
  const char* name;
  int index;  // -1: the "RTF/UTF8" view
  std::string_view bytes;
  const char16_t* text;
};

void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, EachBadByteOrUnitBecomesOneReplacementAndTheRestFollows) {
  const BadInputCase& c = GetParam();
  const QString text = c.index < 0 ? DecodeUtf8Text(c.bytes.data(), c.bytes.size()) : Decode(c.index, c.bytes);
  EXPECT_EQ(text, QString::fromUtf16(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadInputCase{"Windows1252UndefinedByte", kWindows1252, "a\x81z"sv, u"a\uFFFDz"},
        BadInputCase{"Windows1255HeldLetterBeforeABadByte", kWindows1255, "\xE0\xFF\xE1"sv, u"\u05D0\uFFFD\u05D1"},
        BadInputCase{"Utf16LeOddTrailingByte", kUtf16LeEncoding, "A\0B\0C"sv, u"AB\uFFFD"},
        BadInputCase{"Utf16BeOddTrailingByte", kUtf16BeEncoding, "\0A\0B\0"sv, u"AB\uFFFD"},
        BadInputCase{"Utf16LeSurrogatePairKept", kUtf16LeEncoding, "\x3D\xD8\x00\xDEz\0"sv, u"\U0001F600z"},
        BadInputCase{"Utf16LeLoneHighSurrogate", kUtf16LeEncoding, "\x3D\xD8z\0"sv, u"\uFFFDz"},
        BadInputCase{"Utf16BeLoneLowSurrogate", kUtf16BeEncoding, "\0a\xDE\x00\0z"sv, u"a\uFFFDz"},
        BadInputCase{"Utf16BeHighSurrogateBeforeOddByte", kUtf16BeEncoding, "\xD8\x3D\xDE"sv, u"\uFFFD\uFFFD"},
        BadInputCase{"Utf8Valid", -1, "\xD0\x9F\xD1\x80\xE2\x82\xAC"sv, u"\u041F\u0440\u20AC"},
        BadInputCase{"Utf8StrayByte", -1, "a\xFFz"sv, u"a\uFFFDz"},
        BadInputCase{"Utf8SequenceCutShort", -1, "a\xE2\x82z"sv, u"a\uFFFD\uFFFDz"},
        BadInputCase{"Utf8CutAtTheEnd", -1, "az\xD0"sv, u"az\uFFFD"}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// The viewer finds and lays out UTF-16 text by character: character i stands for bytes 2i, 2i + 1.
TEST(TextEncodings, Utf16TextHasOneCharacterPerTwoBytes) {
  const std::string_view bytes = "\x3D\xD8z\0\x00\xDEy\0x"sv;
  for (size_t size = 0; size <= bytes.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(DecodeUtf16Units(bytes.data(), size, false).size(), static_cast<qsizetype>((size + 1) / 2));
  }
}

}  // namespace
}  // namespace tolvenik::extractor
