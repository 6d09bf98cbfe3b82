// Record header, record buffer, run-length coding and old versions stored as differences.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pages/uBasicPage.h"
#include "records/uCustomRecord.h"
#include "pages/uDataPage.h"
#include "records/uRecordHeader.h"

using namespace tolvenik;
using tolvenik::test::EngineFixture;

namespace {

using Bytes = std::vector<uint8_t>;

// "05 41 42" -> {0x05, 0x41, 0x42}
Bytes Hex(const std::string& text) {
  Bytes out;
  size_t i = 0;
  // Blanks are skipped before the end test, so blanks at the end of the text finish the loop.
  // Otherwise std::stoul would get a text without digits and throw. Empty text gives an empty
  // vector.
  while (true) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Repeat(uint8_t value, size_t n) { return Bytes(n, value); }
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A header of the given size (13, 22 or 28) whose flags word is `flags`; other bytes 0.
Bytes Header(uint16_t flags, size_t size = kRecordHeaderSize) {
  // The flags word is stored low byte first: 0x0818 puts 0x18 at kRhdFlagsOffset and 0x08 behind
  // it. The size must reach past both bytes, because the two writes are not range-checked.
  Bytes h(size, 0);
  h[kRhdFlagsOffset] = static_cast<uint8_t>(flags & 0xff);
  h[kRhdFlagsOffset + 1] = static_cast<uint8_t>(flags >> 8);
  return h;
}

constexpr int64_t kTestPage = 7;
constexpr int32_t kTestSlot = 3;
// Must spell out kTestPage and kTestSlot as the log does; whoever changes one of the numbers has
// to change this text too.
const std::string kTestPlace = "page 7, slot 3";

// Gives the record its raw bytes only. The data image is filled by Unpack, so tests call that
// before they look at Data(). Page and slot are set so that a logged message can be checked
// against kTestPlace.
std::unique_ptr<TCustomRecord> RecordOf(const Bytes& raw) {
  auto rec = std::make_unique<TCustomRecord>(nullptr, kTestSlot);
  rec->SetRecordPageNumber(kTestPage);
  rec->Image().Assign(raw);
  return rec;
}

// ---------------------------------------------------------------------------------------------
// Run-length coding: one table of decode and encode cases.

enum class Direction { Decode, Encode };

struct RleCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits or underscores, as GoogleTest demands.
  std::string name;
  Direction direction;
  Bytes input;     // decode: the compressed data behind a 13-byte header; encode: the data image
  Bytes expected;  // decode: the data image; encode: the compressed data
  bool clipLogged; // decode: a Warning says the data was cut
};

// The values count up and wrap from 255 to 0, so bytes do come back after 256 places, but no two
// neighbours are equal. That is enough to leave the encoder without a repeat run.
Bytes NonRepeating(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

std::vector<RleCase> RleCases() {
  const Bytes nr = NonRepeating(300);
  // A literal run carries at most 127 bytes, its control byte being 0..127. The 300 bytes
  // therefore split into 127 + 127 + 46, each part behind its own control byte.
  const Bytes nrEncoded =
      Concat({{127}, Bytes(nr.begin(), nr.begin() + 127), {127}, Bytes(nr.begin() + 127, nr.begin() + 254),
              {46}, Bytes(nr.begin() + 254, nr.end())});
  // A control byte c of 128 or more repeats the next byte 256 - c times: FD 20 is three blanks, 80
  // 58 is 128 times X. The encoder puts a literal control before each repeat run, even an empty
  // one, and repeats at most 127 times: 200 zeros become 00, 81 00 (127 zeros), 00, B7 00 (73
  // zeros).
  return {
      {"LiteralThenBlankRepeat", Direction::Decode, Hex("05 41 42 43 44 45 FD 20"), Str("ABCDE   "), false},
      {"Control128Repeats128Times", Direction::Decode, Hex("80 58"), Repeat('X', 128), false},
      {"Control255RepeatsOnce", Direction::Decode, Hex("FF 58 01 59"), Str("XY"), false},
      {"Control0IsAnEmptyRun", Direction::Decode, Hex("00 02 41 42 00"), Str("AB"), false},
      {"TrailingRepeatControlAloneIsClipped", Direction::Decode, Hex("02 41 42 83"), Str("AB"), true},
      {"LiteralPastTheEndIsClipped", Direction::Decode, Hex("05 41 42"), Str("AB"), true},
      {"Encode200Zeros", Direction::Encode, Repeat(0, 200), Hex("00 81 00 00 B7 00"), false},
      {"EncodeThreeDistinctBytes", Direction::Encode, Hex("01 02 03"), Hex("03 01 02 03"), false},
      {"Encode300NonRepeatingBytes", Direction::Encode, nr, nrEncoded, false},
      {"EncodeLiteralBeforeRepeat", Direction::Encode, Hex("01 02 07 07 07 07 05"), Hex("02 01 02 FC 07 01 05"),
       false},
      {"EncodeEmpty", Direction::Encode, {}, {}, false},
  };
}

class RleTable : public EngineFixture, public ::testing::WithParamInterface<RleCase> {};

TEST_P(RleTable, DecodesAndEncodesAsTheFormatSays) {
  const RleCase& c = GetParam();
  if (c.direction == Direction::Decode) {
    // Flags 0 make this an ordinary record with the 13-byte header, so Unpack run-length decodes
    // everything behind it.
    auto rec = RecordOf(Concat({Header(0), c.input}));
    rec->Unpack();
    EXPECT_EQ(rec->Data().Vector(), c.expected);
    EXPECT_EQ(log.Count("Warning"), c.clipLogged ? 1u : 0u);
    if (c.clipLogged) {
      EXPECT_TRUE(log.HasContaining("Warning", kTestPlace));
    }
  } else {
    // The exact encoding is compared first, then decoded again. Without the second step a wrong
    // expected value in the table could agree with an equally wrong encoder.
    EXPECT_EQ(TCustomRecord::RLEEncode(c.input), c.expected);
    Bytes back;
    const TRleDecodeResult r = TCustomRecord::RLEDecode(c.expected, back);
    EXPECT_EQ(back, c.input);
    EXPECT_EQ(r.clip, RleClip::None);
    EXPECT_TRUE(log.lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RleTable, ::testing::ValuesIn(RleCases()),
                         [](const auto& info) { return info.param.name; });

class RleCoding : public EngineFixture {};

TEST_F(RleCoding, EncodeThenDecodeGivesRandomInputsBack) {
  // A fixed seed makes std::mt19937 give the same numbers on every run, so a round number in a
  // failure message leads back to the same input.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    Bytes data;
    const size_t target = rng() % 2000;
    while (data.size() < target) {
      // Mix runs of equal bytes (from a small alphabet, so neighbours often match) and noise.
      const uint8_t value = static_cast<uint8_t>(rng() % 4);
      // One time in three the length may reach 300, more than a single run can hold, so the
      // encoder must split it. The other lengths of 1 to 3 exercise the change between literal and
      // repeat runs, where very short repeats occur.
      const size_t len = (rng() % 3 == 0) ? 1 + rng() % 300 : 1 + rng() % 3;
      if (rng() % 2) data.insert(data.end(), len, value);
      else for (size_t i = 0; i < len; ++i) data.push_back(static_cast<uint8_t>(rng()));
    }
    const Bytes encoded = TCustomRecord::RLEEncode(data);
    Bytes decoded;
    const TRleDecodeResult r = TCustomRecord::RLEDecode(encoded, decoded);
    ASSERT_EQ(decoded, data) << "round " << round;
    EXPECT_EQ(r.clip, RleClip::None);
    // Output that matches is not enough: the decoder must also report that it used the whole
    // input, with no bytes left over.
    EXPECT_EQ(r.consumed, encoded.size());
  }
  EXPECT_TRUE(log.lines.empty());
}

// The run-length format read one byte at a time: literal runs (control 0..127) copy the bytes
// present, repeat runs (128..255) need their value byte; the output stops at the limit.
Bytes ReferenceDecode(const Bytes& input, size_t limit) {
  Bytes out;
  size_t pos = 0;
  while (pos < input.size()) {
    const uint8_t control = input[pos++];
    if (control >= 128) {
      // A repeat control that is the last byte has no value to repeat and adds nothing to the
      // output.
      if (pos >= input.size()) return out;
      const uint8_t value = input[pos++];
      for (size_t i = 0; i < 256u - control; ++i) {
        // The limit is tested before each byte is added, so a run that crosses it is cut in the
        // middle and the output never exceeds it. A limit of 0 gives empty output.
        if (out.size() == limit) return out;
        out.push_back(value);
      }
    } else {
      for (size_t i = 0; i < control; ++i) {
        // A literal run longer than the remaining input still delivers the bytes that are there:
        // 05 41 42 gives 41 42.
        if (pos >= input.size() || out.size() == limit) return out;
        out.push_back(input[pos++]);
      }
    }
  }
  return out;
}

TEST_F(RleCoding, GarbageNeverGrowsPastTheCapAndLogsAtMostOnce) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    Bytes garbage(rng() % 4000);
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(rng());
    // Odd rounds pass a maximum of 0 to 999, zero included; even rounds pass none, which leaves
    // kRleDecodeHardCap as the only limit.
    const std::optional<size_t> maximum =
        (round % 2) ? std::optional<size_t>(rng() % 1000) : std::nullopt;
    // The log keeps its lines over all rounds, so each round is judged by the number of lines it
    // added. There must be exactly one when the result reports a clip and none otherwise.
    const size_t linesBefore = log.lines.size();
    Bytes out;
    const TRleDecodeResult r = TCustomRecord::RLEDecode(garbage, out, maximum, {kTestPage, kTestSlot});
    ASSERT_LE(out.size(), maximum.value_or(kRleDecodeHardCap));
    ASSERT_LE(r.consumed, garbage.size());
    ASSERT_EQ(out, ReferenceDecode(garbage, maximum.value_or(kRleDecodeHardCap))) << "round " << round;
    ASSERT_LE(log.lines.size() - linesBefore, 1u);
    ASSERT_EQ(log.lines.size() - linesBefore, r.clip == RleClip::None ? 0u : 1u);
  }
}

TEST_F(RleCoding, RepeatsAreCutAtTheHardCapAndAtTheCallersMaximum) {
  // Each pair 80 41 stands for 128 bytes, so 2000 bytes of input ask for 128000 bytes of output.
  // That has to stay above kRleDecodeHardCap, or the first decode below would not be clipped.
  Bytes endless;
  for (int i = 0; i < 1000; ++i) endless.insert(endless.end(), {0x80, 0x41});  // 128000 bytes of 'A'

  Bytes out;
  EXPECT_EQ(TCustomRecord::RLEDecode(endless, out, std::nullopt, {kTestPage, kTestSlot}).clip, RleClip::HardCap);
  EXPECT_EQ(out.size(), kRleDecodeHardCap);
  EXPECT_EQ(out, Repeat('A', kRleDecodeHardCap));

  // The same vector is passed again while it still holds the output of the first call. The decoder
  // must replace its contents, not append to them.
  EXPECT_EQ(TCustomRecord::RLEDecode(endless, out, 300, {kTestPage, kTestSlot}).clip, RleClip::Maximum);
  EXPECT_EQ(out, Repeat('A', 300));

  // Exactly the maximum, followed only by empty runs, is not a clip.
  EXPECT_EQ(TCustomRecord::RLEDecode(Hex("80 41 00 00"), out, 128).clip, RleClip::None);
  EXPECT_EQ(out.size(), 128u);

  // Only the first two decodes were clipped; the third, which ended exactly at its maximum, must
  // not have added a warning.
  ASSERT_EQ(log.Count("Warning"), 2u);
  EXPECT_TRUE(log.HasContaining("Warning", kTestPlace));
  EXPECT_TRUE(log.HasContaining("Warning", std::to_string(kRleDecodeHardCap)));
  EXPECT_TRUE(log.HasContaining("Warning", "300"));
}

TEST_F(RleCoding, UnpackHonoursTheRecordsMaximumLength) {
  auto rec = RecordOf(Concat({Header(0), Hex("05 41 42 43 44 45 FD 20")}));
  // The data would be eight bytes long, five letters and three blanks. The limit of 6 falls inside
  // the repeat run and leaves one blank.
  rec->SetMaxImageLength(6);
  rec->Unpack();
  EXPECT_EQ(rec->Data().Vector(), Str("ABCDE "));
  EXPECT_TRUE(log.HasContaining("Warning", kTestPlace));
}

// ---------------------------------------------------------------------------------------------
// Record header

struct KindCase {
  uint16_t flags;
  size_t rawSize;  // bytes of the raw record (the header is cut when shorter than 13)
  uint8_t kind;
  uint16_t flagsRead;
};

class HeaderKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(HeaderKind, IsChosenByFlags543InThatOrder) {
  const KindCase& c = GetParam();
  // The header is built at full blob size and then cut, which keeps the flags bytes at their
  // place. With 11 bytes left, 0x0818 loses its high byte and reads as 0x18; with 10 bytes no part
  // of the flags is left.
  Bytes raw = Header(c.flags, kBlobRecordHeaderSize);
  raw.resize(c.rawSize);
  const TRecordHeader h{ByteSpan(raw)};
  EXPECT_EQ(h.GetKind(), c.kind);
  EXPECT_EQ(h.GetFlags(), c.flagsRead);
  // The size follows from the kind alone. It is the full layout size even when the raw bytes end
  // earlier, so it must not be taken as the number of bytes present.
  EXPECT_EQ(h.GetSize(), RecordHeaderSizeOfKind(c.kind));
}

// Flag n is bit n - 1, so flags 3, 4 and 5 are 0x04, 0x08 and 0x10. Flag 5 is tested first: 0x18
// also has flag 4 but is kind 4. Flag 4 comes before flag 3, so 0x0C is kind 3, and 0x04 alone is
// kind 2.
INSTANTIATE_TEST_SUITE_P(Records, HeaderKind,
                         ::testing::Values(KindCase{0x18, 28, 4, 0x18},  // flags 4 and 5: blob
                                           KindCase{0x0C, 28, 3, 0x0C},  // flags 3 and 4: incomplete
                                           KindCase{0x04, 28, 2, 0x04},  // flag 3: fragment
                                           KindCase{0x03, 28, 1, 0x03},  // deleted old version
                                           KindCase{0x0C, 11, 3, 0x0C},  // 22-byte layout cut short
                                           KindCase{0x0818, 11, 4, 0x18},  // flags high byte missing
                                           KindCase{0x18, 10, 1, 0x00}));  // no flags word at all

TEST(RecordHeader, TestFlagKnowsOnlyFlagsOneToNine) {
  // All sixteen bits are set, so a false answer for 0 or 10 comes from the range check and not
  // from a clear bit.
  const TRecordHeader h{ByteSpan(Header(0xFFFF))};
  EXPECT_FALSE(h.TestFlag(0));
  EXPECT_FALSE(h.TestFlag(10));
  EXPECT_TRUE(h.TestFlag(1));
  EXPECT_TRUE(h.TestFlag(9));
  EXPECT_TRUE(h.TestFlag(RecordFlag::SkipAll));

  // The first argument is the header kind: 1 and 4 are accepted, while 0 and 5 give false even
  // with every flag set. Flag 10 is refused for a valid kind as well.
  EXPECT_TRUE(TestRecordFlag(1, kRecordFlagIncomplete, 4));
  EXPECT_FALSE(TestRecordFlag(1, kRecordFlagIncomplete, 3));
  EXPECT_FALSE(TestRecordFlag(0, 0xFFFF, 1));
  EXPECT_FALSE(TestRecordFlag(5, 0xFFFF, 1));
  EXPECT_FALSE(TestRecordFlag(4, 0xFFFF, 10));
}

TEST(RecordHeader, ReadsEachLayoutAndWritesItBackAsRead) {
  // 22-byte layout: transaction 0x01020304, back version 0x0A0B0C0D/0x1122, flags 0x0008, format 5,
  // padding 77 88 99, next fragment page 0x00001234 line 0x0042.
  const Bytes incomplete = Hex("04 03 02 01 0D 0C 0B 0A 22 11 08 00 05 77 88 99 34 12 00 00 42 00 EE EE");
  const TRecordHeader h3{ByteSpan(incomplete)};
  EXPECT_EQ(h3.GetKind(), kHeaderKindIncomplete);
  EXPECT_EQ(h3.GetTransaction(), 0x01020304u);
  EXPECT_EQ(h3.GetBackVersionPage(), 0x0A0B0C0Du);
  EXPECT_EQ(h3.GetBackVersionLine(), 0x1122u);
  EXPECT_EQ(h3.GetFormat(), 5u);
  EXPECT_EQ(h3.GetNextFragmentPage(), 0x1234u);
  EXPECT_EQ(h3.GetNextFragmentLine(), 0x42u);
  EXPECT_EQ(h3.GetBlobLeadPage(), 0u);  // only the kind's layout is read

  // Blob layout: lead page 0x99, six kept bytes, flags 0x0030, level 2, three kept bytes, segment
  // count 3, total length 0x010000, four kept bytes.
  const Bytes blob =
      Hex("99 00 00 00 A1 A2 A3 A4 A5 A6 30 00 02 B1 B2 B3 03 00 00 00 00 00 01 00 C1 C2 C3 C4 FF");
  const TRecordHeader h4{ByteSpan(blob)};
  EXPECT_EQ(h4.GetKind(), kHeaderKindBlob);
  EXPECT_EQ(h4.GetBlobLeadPage(), 0x99u);
  EXPECT_EQ(h4.GetBlobLevel(), 2u);
  EXPECT_EQ(h4.GetBlobSegmentCount(), 3u);
  EXPECT_EQ(h4.GetBlobTotalLength(), 0x10000u);
  EXPECT_TRUE(h4.TestFlag(RecordFlag::StreamBlobOrDelta));
  EXPECT_EQ(h4.GetNextFragmentPage(), 0u);

  // Both inputs carry extra bytes behind the header (EE EE and FF), which must not be written. The
  // padding and kept bytes inside the layout must come back unchanged, although no getter above
  // reads them.
  for (const auto& [raw, size] : {std::pair{incomplete, kFragmentedRecordHeaderSize},
                                  std::pair{blob, kBlobRecordHeaderSize}}) {
    TMemStream out;
    TRecordHeader{ByteSpan(raw)}.Write(out);
    EXPECT_EQ(out.Vector(), Bytes(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(size)));
  }
}

// ---------------------------------------------------------------------------------------------
// Unpack of blob and difference records

class RecordUnpack : public EngineFixture {};

TEST_F(RecordUnpack, BlobDataIsTakenAsItStands) {
  // Read as run-length coding, 83 41 would be 125 times the letter A. Getting the same two bytes
  // back proves that no decoding took place.
  auto rec = RecordOf(Concat({Header(kRecordFlagBlob, kBlobRecordHeaderSize), Hex("83 41")}));
  rec->Unpack();
  EXPECT_EQ(rec->Data().Vector(), Hex("83 41"));
  EXPECT_FALSE(rec->IsDelta());
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(RecordUnpack, BlobShorterThanItsHeaderIsLogged) {
  Bytes raw = Header(kRecordFlagBlob, kBlobRecordHeaderSize);
  // Twenty bytes still contain the flags at 10 and 11, so the record is recognised as a blob
  // although its 28-byte header is incomplete. The data stays empty.
  raw.resize(20);
  auto rec = RecordOf(raw);
  rec->Unpack();
  EXPECT_EQ(rec->GetHeader()->GetKind(), kHeaderKindBlob);
  EXPECT_EQ(rec->Data().Size(), 0u);
  EXPECT_TRUE(log.Has("Error", "Wrong size! Buffer for blob is smaller than blob header!"));
}

TEST_F(RecordUnpack, DifferenceRecordIsMarkedAndSkipped) {
  // An old version that its newer version says is stored as differences: its bytes must not be
  // run-length decoded.
  auto rec = RecordOf(Concat({Header(kRecordFlagOldVersion), Hex("FE 02 78 79")}));
  // Must come before Unpack. The flags of the old version do not say that its bytes are
  // differences; that is known only from the newer version, so the caller has to pass it on.
  rec->SetDelta(true);
  rec->Unpack();
  EXPECT_TRUE(rec->IsDelta());
  EXPECT_EQ(rec->Data().Size(), 0u);
  EXPECT_TRUE(log.lines.empty()) << "the extraction reports it when old versions are asked for";

  // Pack leaves the difference bytes alone.
  const Bytes before = rec->Image().Vector();
  rec->Pack();
  EXPECT_EQ(rec->Image().Vector(), before);
}

TEST_F(RecordUnpack, FlagSixAloneIsAWholeRecord) {
  // Flag 6 says that the record's back version is kept as differences; the record is whole.
  auto rec = RecordOf(Concat({Header(kRecordFlagOldVersion | kRecordFlagDelta), Hex("02 78 79")}));
  rec->Unpack();
  EXPECT_FALSE(rec->IsDelta());
  EXPECT_EQ(rec->Data().Vector(), Hex("78 79"));
}

// ---------------------------------------------------------------------------------------------
// Old versions rebuilt from differences

struct DiffCase {
  std::string name;
  Bytes differences;
  // No value means that the differences do not fit the newer version and are refused as a whole;
  // there is no partial result.
  std::optional<Bytes> expected;
};

class Differences : public ::testing::TestWithParam<DiffCase> {};

TEST_P(Differences, ApplyToTheNewerVersion) {
  EXPECT_EQ(ApplyDifferences(Str("ABCDEFGH"), GetParam().differences), GetParam().expected);
}

// A control of 128 or more keeps 256 - control bytes of the newer version; a smaller one replaces
// that many with the bytes behind it. FE 02 78 79 keeps AB, puts xy in place of CD, and EFGH
// follows unchanged. Running past the eight bytes is refused: F7 would keep nine, and F9 02 keeps
// seven and replaces two.
INSTANTIATE_TEST_SUITE_P(
    Records, Differences,
    ::testing::Values(DiffCase{"NoDifferences", {}, Str("ABCDEFGH")},
                      DiffCase{"SkipThenReplace", Hex("FE 02 78 79"), Str("ABxyEFGH")},
                      DiffCase{"ReplaceThenSkipToTheEnd", Hex("03 61 62 63 FB"), Str("abcDEFGH")},
                      DiffCase{"ZeroControlKeepsNothing", Hex("00 01 7A"), Str("zBCDEFGH")},
                      DiffCase{"ReplaceTheLastByte", Hex("F9 01 21"), Str("ABCDEFG!")},
                      DiffCase{"ReplacePastTheEnd", Hex("F9 02 78 79"), std::nullopt},
                      DiffCase{"SkipPastTheEnd", Hex("F7"), std::nullopt},
                      DiffCase{"LiteralBytesMissing", Hex("03 61"), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Fixed-length character columns

struct CharsCase {
  std::string name;
  Bytes column;
  // -1 sets no limit of its own; a larger number than the column has bytes is cut to the column.
  int maxCount;
  std::string text;
};

class CharsToStr : public ::testing::TestWithParam<CharsCase> {};

TEST_P(CharsToStr, TrimsBlanksAndZeroBytes) {
  // Starts with other text to show that the result replaces it, also for an all-blank column,
  // which must give an empty string.
  std::string text = "old";
  EXPECT_EQ(TCustomRecord::CharsToStr(GetParam().column, GetParam().maxCount, text),
            static_cast<int>(GetParam().text.size()));
  EXPECT_EQ(text, GetParam().text);
}

// Trimming works at both ends and takes blanks, zero bytes and the tab 09, while the blank inside
// "A B" stays. The byte E9 would be negative as a signed char, so a signed comparison with the
// blank would wrongly trim it.
INSTANTIATE_TEST_SUITE_P(
    Records, CharsToStr,
    ::testing::Values(
        CharsCase{"NameBlanksZeros", Concat({Str("RDB$RELATIONS"), Repeat(' ', 10), Repeat(0, 8)}), -1,
                  "RDB$RELATIONS"},
        CharsCase{"LeadingControlBytes", Concat({Hex("00 20 09"), Str("A B"), Hex("00 20")}), -1, "A B"},
        CharsCase{"MaximumCount", Str("ABCDEF"), 3, "ABC"},
        CharsCase{"MaximumAboveLength", Str("ABC"), 10, "ABC"},
        CharsCase{"HighBytesAreKept", Hex("E9 41 E9 00"), -1, "\xE9" "A" "\xE9"},
        CharsCase{"AllBlank", Repeat(' ', 31), -1, ""}),
    [](const auto& info) { return info.param.name; });

TEST(StrToChars, CopiesWhatFitsAndFillsWithZeros) {
  // Filled with FF so that the zeros expected later can only come from StrToChars. A text that
  // fills the column leaves no room for a closing zero byte: all 31 places hold N.
  Bytes column(31, 0xFF);
  TCustomRecord::StrToChars(std::string(40, 'N'), column, -1);
  EXPECT_EQ(column, Repeat('N', 31));

  Bytes shortColumn(8, 0xFF);
  TCustomRecord::StrToChars("ABC", shortColumn, -1);
  EXPECT_EQ(shortColumn, Concat({Str("ABC"), Repeat(0, 5)}));

  TCustomRecord::StrToChars("ABC", shortColumn, 2);
  EXPECT_EQ(shortColumn, Concat({Str("AB"), Repeat(0, 6)}));
}

// ---------------------------------------------------------------------------------------------
// Pack and WriteToPage

class RecordWrite : public EngineFixture {};

TEST_F(RecordWrite, PackRoundTripsAndNeverShortensTheRawBytes) {
  auto rec = RecordOf(Concat({Header(kRecordFlagDeleted), Hex("05 41 42 43 44 45 FD 20")}));
  rec->Unpack();
  rec->Pack();
  EXPECT_EQ(rec->Image().Vector(), Concat({Header(kRecordFlagDeleted), Hex("05 41 42 43 44 45 FD 20")}));

  // The three new bytes overwrite 05 41 42 at the front, and the old 43 44 45 FD 20 stay behind
  // them. The raw record keeps its length of 21 bytes.
  rec->Data().Assign(Str("AAAA"));  // encodes to 00 FC 41: shorter than before
  rec->Pack();
  EXPECT_EQ(rec->Image().Vector(), Concat({Header(kRecordFlagDeleted), Hex("00 FC 41 43 44 45 FD 20")}));
}

// A data page of 1024 bytes with one slot: offset 1000, length `length`; the slot's bytes are 0xEE.
std::unique_ptr<TDataPage> PageWithOneSlot(uint16_t length) {
  constexpr size_t kPageSize = 1024;
  constexpr uint16_t kSlotOffset = 1000;
  Bytes image(kPageSize, 0);
  image[kPageTypeOffset] = static_cast<uint8_t>(PageType::Data);
  WriteLe<uint16_t>(image, kSlottedCountOffset, 1);
  WriteLe<uint16_t>(image, kSlotArrayOffset + kSlotOffsetField, kSlotOffset);
  WriteLe<uint16_t>(image, kSlotArrayOffset + kSlotLengthField, length);
  std::fill(image.begin() + kSlotOffset, image.begin() + kSlotOffset + length, 0xEE);
  return DecodePage<TDataPage>(nullptr, static_cast<uint32_t>(kTestPage), ByteSpan(image));
}

TEST_F(RecordWrite, RecordThatGrewIsRefusedNotTruncated) {
  auto page = PageWithOneSlot(16);
  const Bytes before = page->Image().Vector();
  // Uses slot 0, the only one on the page, so RecordOf with its slot 3 does not serve here.
  auto rec = std::make_unique<TCustomRecord>(nullptr, 0);
  rec->Image().Assign(Concat({Header(0), Hex("05 41 42 43 44 45")}));  // 19 bytes for 16
  EXPECT_FALSE(rec->WriteToPage(*page));
  EXPECT_EQ(page->Image().Vector(), before);
  ASSERT_EQ(log.Count("Error"), 1u);
  EXPECT_TRUE(log.HasContaining("Error", "does not fit its slot"));
  EXPECT_TRUE(log.HasContaining("Error", "page 7, slot 0"));
}

// A slot that holds no record is never written over: at offset 0 it would be the page header, inside
// the slot array the slots themselves.
TEST_F(RecordWrite, SlotThatHoldsNoRecordIsNotWrittenOver) {
  const struct {
    const char* name;
    uint16_t offset;
    uint16_t length;
  } cases[] = {{"offset 0 with a length", 0, 40}, {"offset inside the slot array", 24, 40}, {"empty", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    auto page = PageWithOneSlot(16);
    page->GetSlot(0)->offset = c.offset;
    page->GetSlot(0)->length = c.length;
    // The changed slot is saved before the copy is taken, so the comparison below shows only what
    // WriteToPage does.
    page->Save();
    const Bytes before = page->Image().Vector();
    auto rec = std::make_unique<TCustomRecord>(nullptr, 0);
    rec->Image().Assign(Concat({Header(0), Hex("03 41 42 43")}));
    EXPECT_FALSE(rec->WriteToPage(*page));
    EXPECT_EQ(page->Image().Vector(), before);
    EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Record (page 7, slot 0) cannot be written: its slot holds no record."});
  }
}

TEST_F(RecordWrite, ShorterRecordLeavesTheSlotsOldBytesBehindIt) {
  auto page = PageWithOneSlot(20);
  const Bytes raw = Concat({Header(0), Hex("03 41 42 43")});  // 17 bytes into a slot of 20
  auto rec = std::make_unique<TCustomRecord>(nullptr, 0);
  rec->Image().Assign(raw);
  EXPECT_TRUE(rec->WriteToPage(*page));
  const Bytes& image = page->Image().Vector();
  EXPECT_EQ(Bytes(image.begin() + 1000, image.begin() + 1017), raw);
  EXPECT_EQ(Bytes(image.begin() + 1017, image.begin() + 1020), Repeat(0xEE, 3));
  // The slot keeps its length of 20 although the record has 17 bytes. The three EE bytes therefore
  // still belong to the slot when it is read again.
  EXPECT_EQ(page->GetSlot(0)->length, 20u);
  EXPECT_TRUE(log.lines.empty());

  // The page has a single slot, so slot 5 does not exist. The write must return false and log one
  // error, the first in this test.
  auto missing = std::make_unique<TCustomRecord>(nullptr, 5);
  missing->Image().Assign(raw);
  EXPECT_FALSE(missing->WriteToPage(*page));
  EXPECT_EQ(log.Count("Error"), 1u);
}

}  // namespace
