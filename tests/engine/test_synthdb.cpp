// Checks that the synthetic database builder writes the documented bytes, so that the engine's
// tests can trust it as an oracle.

#include <gtest/gtest.h>

#include <numeric>

#include "SynthDb.h"
#include "TestSupport.h"
#include "base/uByteReader.h"

using namespace tolvenik;
using namespace tolvenik::synth;

namespace {

// A decoder of the run-length format written here from the format, not taken from the builder.
std::vector<uint8_t> Decode(std::span<const uint8_t> raw) {
  // A control byte below 128 announces that many literal bytes; one from 128 up repeats the next
  // byte 256 - c times. So 0xFD means three repeats, 0x81 means 127, and 0 is an empty literal run
  // that adds nothing.
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < raw.size()) {
    const uint8_t c = raw[i++];
    if (c >= 128) {
      // If the input ends after the control byte, the control byte itself is repeated instead of
      // reading past the end. The comparison with the original data then fails, as it should.
      out.insert(out.end(), 256 - c, i < raw.size() ? raw[i] : c);
      ++i;
    } else {
      // A literal run cut short by the end of the input gives the bytes that are there.
      for (uint8_t k = 0; k < c && i < raw.size(); ++k) out.push_back(raw[i++]);
    }
  }
  return out;
}

// Values in the pages are little-endian; the offsets in the tests are counted from the start of a
// page or of a record.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return ReadLe<uint16_t>(b, at); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return ReadLe<uint32_t>(b, at); }

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// One set of builder options with the two header values that depend on them: the flags word at
// offset 42 and the checksum that each fixed page carries at offset 2.
struct HeaderCase {
  SynthOptions options;
  uint16_t flags;
  uint16_t checksum;
};

class SynthHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SynthHeader, FixedPagesCarryTheHeaderFieldsTypesAndChecksum) {
  const HeaderCase& c = GetParam();
  SynthDb db(c.options);
  // A new database already holds its header, page inventory and transaction inventory pages, which
  // is why the first page a test adds is number 3.
  ASSERT_EQ(db.PageCount(), 3u);
  const auto& hdr = db.Page(0);
  EXPECT_EQ(hdr.size(), c.options.pageSize);
  EXPECT_EQ(U16(hdr, 16), c.options.pageSize);
  EXPECT_EQ(U16(hdr, 18), c.options.odsMajor);
  EXPECT_EQ(U16(hdr, 42), c.flags);
  EXPECT_EQ(U16(hdr, 62), c.options.odsMinor);
  EXPECT_EQ(U32(hdr, 28), c.options.oldestTransaction);
  EXPECT_EQ(U32(hdr, 32), c.options.oldestActive);
  EXPECT_EQ(U32(hdr, 36), c.options.nextTransaction);
  EXPECT_EQ(U32(hdr, 76), c.options.oldestSnapshot);
  for (uint32_t p = 0; p < 3; ++p) {
    // The fixed pages have types 1, 2 and 3 in page order.
    EXPECT_EQ(db.Page(p)[0], p + 1) << "page " << p;
    EXPECT_EQ(U16(db.Page(p), 2), c.checksum) << "page " << p;
  }
  // The three pages are in use, the rest of the first PIP is free; transactions 0..9 committed.
  EXPECT_EQ(db.Page(1)[20], 0xF8);
  EXPECT_EQ(db.Page(1).back(), 0xFF);
  // Each transaction takes two bits, and both are set when it is committed. Ten transactions fill
  // 20 bits: bytes 20 and 21 whole and the low half of byte 22.
  EXPECT_EQ(db.Page(2)[20], 0xFF);
  EXPECT_EQ(db.Page(2)[22], 0x0F);
  EXPECT_EQ(db.Page(2)[23], 0x00);
}

// The cases take the default options, a small page with dialect flag and checksum switched off,
// and a 16 KiB page with a high ODS number.
INSTANTIATE_TEST_SUITE_P(
    Options, SynthHeader,
    ::testing::Values(HeaderCase{SynthOptions{}, 0x100, 12345},
                      HeaderCase{SynthOptions{.pageSize = 1024, .odsMajor = 8, .odsMinor = 0, .dialect3 = false,
                                              .stampChecksum = false},
                                 0, 0},
                      HeaderCase{SynthOptions{.pageSize = 16384, .odsMajor = 15, .odsMinor = 0}, 0x100, 12345}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) {
      // The names must differ between cases and hold only letters, digits and underscores, or the
      // test framework rejects them.
      return "ods" + std::to_string(info.param.options.odsMajor) + "_" + std::to_string(info.param.options.pageSize);
    });

TEST(SynthRle, EncodesTheDocumentedRunsAndDecodesBack) {
  struct Case {
    std::vector<uint8_t> data;
    std::vector<uint8_t> encoded;  // empty: only the round trip is checked
  };
  // Each value occurs exactly twice in a row, so there is no run of three and the encoder has to
  // write literals throughout.
  std::vector<uint8_t> noThree(300);
  for (size_t i = 0; i < noThree.size(); ++i) noThree[i] = static_cast<uint8_t>(i / 2);
  // Runs are written from three equal bytes on, so the pair 7, 7 stays literal. The 200 zeros
  // split into 127 and 73 repeats (0x81 and 0xB7), with an empty literal run before each.
  const std::vector<Case> cases = {
      {Text("ABCDE   "), {0x05, 'A', 'B', 'C', 'D', 'E', 0xFD, ' '}},
      {std::vector<uint8_t>(200, 0), {0x00, 0x81, 0x00, 0x00, 0xB7, 0x00}},
      {{1, 2, 3}, {0x03, 1, 2, 3}},
      {{7, 7}, {0x02, 7, 7}},
      {{}, {}},
      {noThree, {}},
      {SynthDb::LargeRecordImage(123456), {}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> encoded = SynthDb::RleEncode(c.data);
    // The empty input lands here too: for it the round trip to no bytes is the check.
    if (!c.encoded.empty()) {
      EXPECT_EQ(encoded, c.encoded);
    }
    EXPECT_EQ(Decode(encoded), c.data);
  }
  const std::vector<uint8_t> encoded = SynthDb::RleEncode(noThree);
  // 300 literals need three runs of 127, 127 and 46 bytes, each behind its count byte, so the
  // counts stand at 0, 128 and 256.
  ASSERT_EQ(encoded.size(), 3u + 300u);
  EXPECT_EQ(encoded[0], 127);
  EXPECT_EQ(encoded[128], 127);
  EXPECT_EQ(encoded[256], 46);
}

TEST(SynthDataPage, RecordsFillFromThePageEndAndTheSlotArrayFromOffset24) {
  SynthDb db;
  const uint32_t dp = db.AddDataPage(130, 7);
  EXPECT_EQ(dp, 3u);
  // The eight text bytes also compress to eight: a count, five letters, and a two-byte run of
  // blanks.
  SynthRecord rec{.transaction = 5, .flags = 0x1, .format = 2, .backPage = 99, .backLine = 3,
                  .data = Text("ABCDE   ")};
  EXPECT_EQ(db.AddRecord(dp, rec), 0);
  rec.flags = 0;
  rec.data = std::vector<uint8_t>(200, 0);
  EXPECT_EQ(db.AddRecord(dp, rec), 1);
  // An empty raw record still takes a line number; its slot holds zero for both offset and length.
  EXPECT_EQ(db.AddRawRecord(dp, std::vector<uint8_t>{}), 2);

  const auto& page = db.Page(dp);
  EXPECT_EQ(page[0], 5);
  EXPECT_EQ(U16(page, 2), 12345);
  // The page header holds the sequence at 16, the relation at 20 and the number of slots at 22.
  EXPECT_EQ(U32(page, 16), 7u);
  EXPECT_EQ(U16(page, 20), 130);
  EXPECT_EQ(U16(page, 22), 3);
  // Slot 0: 13 + 8 bytes at the page end; slot 1: 13 + 6 bytes below it; slot 2 empty.
  EXPECT_EQ(U16(page, 24), 4096 - 21);
  EXPECT_EQ(U16(page, 26), 21);
  EXPECT_EQ(U16(page, 28), 4096 - 21 - 19);
  EXPECT_EQ(U16(page, 30), 19);
  // One four-byte read covers both halves of the empty slot.
  EXPECT_EQ(U32(page, 32), 0u);

  const size_t r = 4096 - 21;
  // The record header: transaction at 0, back page at 4, back line at 8, flags at 10 and format at
  // 12, with the compressed data from 13.
  EXPECT_EQ(U32(page, r + 0), 5u);
  EXPECT_EQ(U32(page, r + 4), 99u);
  EXPECT_EQ(U16(page, r + 8), 3);
  EXPECT_EQ(U16(page, r + 10), 0x1);
  EXPECT_EQ(page[r + 12], 2);
  EXPECT_EQ(Decode(std::span(page).subspan(r + 13, 8)), Text("ABCDE   "));
  EXPECT_EQ(Decode(std::span(page).subspan(4096 - 40 + 13, 6)), std::vector<uint8_t>(200, 0));
  // RecordBytes gives the stored bytes, so 13 of header and 6 of compressed data, not the 200
  // unpacked.
  EXPECT_EQ(db.RecordBytes({dp, 1}).size(), 19u);
}

TEST(SynthDataPage, ARecordThatDoesNotFitFailsAndLeavesThePageAsItWas) {
  SynthDb db(SynthOptions{.pageSize = 1024});
  const uint32_t dp = db.AddDataPage(130, 0);
  // Neighbouring bytes always differ, so compression cannot bring the 1100 bytes down to a
  // 1024-byte page.
  std::vector<uint8_t> noise(1100);
  std::iota(noise.begin(), noise.end(), uint8_t{0});
  // A copy rather than a reference, so that a change made by the failing call would show.
  const std::vector<uint8_t> before = db.Page(dp);
  EXPECT_THROW(db.AddRecord(dp, SynthRecord{.data = noise}), std::length_error);
  EXPECT_EQ(db.Page(dp), before);
  // 0x10 is the flag of a blob record, which AddRecord refuses; blobs go through AddBlobRecord.
  EXPECT_THROW(db.AddRecord(dp, SynthRecord{.flags = 0x10}), std::invalid_argument);
  // A level-1 blob of 300 pages lists 1200 bytes of page numbers: no blob page is added.
  const uint32_t pages = db.PageCount();
  // A 1024-byte blob page carries 996 bytes behind its 28-byte header, so this segment needs
  // exactly 300 pages.
  EXPECT_THROW(db.AddBlobRecord(dp, SynthBlob{.level = 1, .stream = true, .segments = {std::vector<uint8_t>(300 * 996)}}),
               std::length_error);
  EXPECT_EQ(db.PageCount(), pages);
}

TEST(SynthFragments, PiecesCarryTheDocumentedHeadersAndLinks) {
  SynthDb db;
  const uint32_t a = db.AddDataPage(130, 0), b = db.AddDataPage(130, 1), c = db.AddDataPage(130, 2);
  db.AddRawRecord(b, Text("0123456789abcdef"));  // so that the piece on b gets line 1
  // No two neighbouring bytes are equal, so the data stays about 3000 bytes long when packed and
  // is worth splitting.
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7) % 251);
  const auto chain = db.AddFragmentedRecord({a, b, c}, SynthRecord{.transaction = 4, .data = data});
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], (SlotRef{a, 0}));
  EXPECT_EQ(chain[1], (SlotRef{b, 1}));
  EXPECT_EQ(chain[2], (SlotRef{c, 0}));

  const auto first = db.RecordBytes(chain[0]), middle = db.RecordBytes(chain[1]), last = db.RecordBytes(chain[2]);
  // Flag 0x8 says that another piece follows and 0x4 that this is a continuation, so the middle
  // piece has both.
  EXPECT_EQ(U16(first, 10), 0x8);
  // A piece with a successor has a 22-byte header: the next page at 16 and the next line at 20.
  // The last piece has the plain 13 bytes.
  EXPECT_EQ(U32(first, 16), b);
  EXPECT_EQ(U16(first, 20), 1);
  EXPECT_EQ(U16(middle, 10), 0xC);
  EXPECT_EQ(U32(middle, 16), c);
  EXPECT_EQ(U16(middle, 20), 0);
  EXPECT_EQ(U16(last, 10), 0x4);
  // The compressed bytes are joined before decoding, because a split may fall inside a run.
  std::vector<uint8_t> joined(first.begin() + 22, first.end());
  joined.insert(joined.end(), middle.begin() + 22, middle.end());
  joined.insert(joined.end(), last.begin() + 13, last.end());
  EXPECT_EQ(Decode(joined), data);

  db.LoopFragmentChain(chain);
  EXPECT_EQ(U32(db.RecordBytes(chain[1]), 16), b);
  EXPECT_EQ(U16(db.RecordBytes(chain[1]), 20), 1);
}

TEST(SynthPointers, PointerPageFieldsAndALoopedChain) {
  SynthDb db;
  const uint32_t d1 = db.AddDataPage(0, 0), d2 = db.AddDataPage(0, 1);
  const uint32_t p0 = db.AddPointerPage(0, 0, 0, {d1, d2});
  const uint32_t p1 = db.AddPointerPage(0, 1, 0, {});
  // The forward link has to be set here because p0 was written with next page 0, before p1
  // existed. LoopPointerChain then points the last page back to the first.
  db.SetNextPointer(p0, p1);
  db.LoopPointerChain({p0, p1});
  const auto& page = db.Page(p0);
  EXPECT_EQ(page[0], 4);
  EXPECT_EQ(U32(page, 16), 0u);
  EXPECT_EQ(U32(page, 20), p1);
  // The count of entries is at 24, the relation at 26, and the page numbers start at 32.
  EXPECT_EQ(U16(page, 24), 2);
  EXPECT_EQ(U16(page, 26), 0);
  EXPECT_EQ(U32(page, 32), d1);
  EXPECT_EQ(U32(page, 36), d2);
  EXPECT_EQ(U32(db.Page(p1), 20), p0);
  EXPECT_EQ(U32(db.Page(0), 20), p0);  // first pointer page of RDB$PAGES
}

TEST(SynthBlobs, LevelZeroSegmentsFollowTheBlobHeader) {
  SynthDb db;
  const uint32_t dp = db.AddDataPage(140, 2);
  const BlobRef ref = db.AddBlobRecord(dp, SynthBlob{.segments = {Text("abc"), Text("de")}});
  EXPECT_EQ(ref.leadPage, 0u);
  // A blob number is the page's sequence times the records per page plus the line. Here that is 2
  // * 239 + 0, with 239 from (4096 - 28) / 17.
  EXPECT_EQ(db.BlobNumber(ref.record), 2u * 239u);
  const auto rec = db.RecordBytes(ref.record);
  // The blob header is 28 bytes; each segment then has a two-byte length word before its data.
  ASSERT_EQ(rec.size(), 28u + 2 + 3 + 2 + 2);
  EXPECT_EQ(U32(rec, 0), 0u);
  EXPECT_EQ(U16(rec, 10), 0x10);
  EXPECT_EQ(rec[12], 0);
  // The segment count is at 16 and the total length at 20. The total 5 leaves out the length
  // words.
  EXPECT_EQ(U32(rec, 16), 2u);
  EXPECT_EQ(U32(rec, 20), 5u);
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 28, rec.end()),
            (std::vector<uint8_t>{3, 0, 'a', 'b', 'c', 2, 0, 'd', 'e'}));
}

TEST(SynthBlobs, PagedBlobsWriteBlobPagesInSequence) {
  SynthDb db(SynthOptions{.pageSize = 1024});
  const uint32_t dp = db.AddDataPage(140, 0);
  std::vector<uint8_t> data(2500);
  std::iota(data.begin(), data.end(), uint8_t{1});

  const BlobRef one = db.AddBlobRecord(dp, SynthBlob{.level = 1, .stream = true, .segments = {data}});
  ASSERT_EQ(one.dataPages.size(), 3u);  // 996 + 996 + 508 bytes
  EXPECT_EQ(one.leadPage, one.dataPages[0]);
  const auto rec = db.RecordBytes(one.record);
  // The blob flag 0x10 together with the stream flag 0x20. A stream blob has no length words, so
  // its pages gather back to exactly the input.
  EXPECT_EQ(U16(rec, 10), 0x30);
  EXPECT_EQ(rec[12], 1);
  EXPECT_EQ(U32(rec, 20), 2500u);
  // At level 1 the record holds the page numbers instead of data, four bytes for each of the three
  // pages.
  ASSERT_EQ(rec.size(), 28u + 12);
  std::vector<uint8_t> gathered;
  for (uint32_t i = 0; i < 3; ++i) {
    const auto& page = db.Page(one.dataPages[i]);
    EXPECT_EQ(U32(rec, 28 + 4 * i), one.dataPages[i]);
    EXPECT_EQ(page[0], 8);
    EXPECT_EQ(page[1], 0);
    EXPECT_EQ(U32(page, 16), one.leadPage);
    EXPECT_EQ(U32(page, 20), i);
    // The word at 24 tells how many bytes behind the 28-byte header are in use; the last page uses
    // 508.
    gathered.insert(gathered.end(), page.begin() + 28, page.begin() + 28 + U16(page, 24));
  }
  EXPECT_EQ(gathered, data);

  // At level 2 the record lists pointer pages and these list the data pages, so one more step
  // leads to the data.
  const BlobRef two = db.AddBlobRecord(dp, SynthBlob{.level = 2, .segments = {data}});
  ASSERT_EQ(two.pointerPages.size(), 1u);
  const auto& pointer = db.Page(two.pointerPages[0]);
  EXPECT_EQ(pointer[1], 0x01);
  // The length field counts bytes on a pointer page as well, hence four per listed page.
  EXPECT_EQ(U16(pointer, 24), 4 * two.dataPages.size());
  EXPECT_EQ(U32(pointer, 28), two.dataPages[0]);
  EXPECT_EQ(U32(db.RecordBytes(two.record), 28), two.pointerPages[0]);
  EXPECT_EQ(U16(db.Page(two.dataPages[0]), 28), 2500);  // the segment's length word
}

TEST(SynthPages, GeneratorAndIndexRootPages) {
  SynthDb db;
  // Neither a 32-bit store nor a lost sign would pass: the first value is negative and the second
  // needs 41 bits.
  const uint32_t g64 = db.AddGeneratorPage({-1, 1LL << 40});
  const uint32_t g32 = db.AddGeneratorPage({7, -2}, false);
  const uint32_t irt = db.AddIndexRootPage(130, 3);
  EXPECT_EQ(db.Page(g64)[0], 9);
  EXPECT_EQ(ReadLe<int64_t>(db.Page(g64), 32), -1);
  EXPECT_EQ(ReadLe<int64_t>(db.Page(g64), 40), 1LL << 40);
  // With 32-bit values the second one stands at 36, four bytes after the first instead of eight.
  EXPECT_EQ(ReadLe<int32_t>(db.Page(g32), 36), -2);
  EXPECT_EQ(db.Page(irt)[0], 6);
  EXPECT_EQ(U16(db.Page(irt), 16), 130);
  EXPECT_EQ(U16(db.Page(irt), 18), 3);
}

TEST(SynthPages, APipIsInsertedWhereOneIsDue) {
  SynthDb db(SynthOptions{.pageSize = 1024});
  // Behind a 20-byte header 1004 bytes remain, and 1004 * 8 bits give 8032 pages.
  const uint32_t ppp = SynthDb::PagesPerPip(1024);
  ASSERT_EQ(ppp, 8032u);
  while (db.PageCount() < ppp - 1) db.AddPage(PageType::Data);
  // The number due next is 8031, the last page of the first PIP's range. It goes to the new PIP,
  // so the data page receives 8032.
  const uint32_t after = db.AddPage(PageType::Data);
  EXPECT_EQ(after, ppp);
  EXPECT_EQ(db.Page(ppp - 1)[0], 2);
  EXPECT_EQ(db.Page(1).back(), 0x00);       // the first PIP's pages are all in use
  EXPECT_EQ(db.Page(ppp - 1)[20], 0xFE);    // page ppp in use, the rest free
}

TEST(SynthDamage, HexRowsZeroPagesChecksumsAndTruncation) {
  SynthDb db;
  const uint32_t dp = db.AddDataPage(130, 0);
  // Blanks and line breaks between the hex pairs are skipped. The bytes 05 00 1f ff read as a
  // little-endian number give 0xff1f0005.
  db.SetBytes(dp, 24, "05 00 1f\n  ff");
  EXPECT_EQ(U32(db.Page(dp), 24), 0xff1f0005u);
  EXPECT_THROW(db.SetBytes(dp, 24, "05 0x1"), std::invalid_argument);
  // The first byte would still fit at 4095, the second would not, and the whole row is refused.
  EXPECT_THROW(db.SetBytes(dp, 4095, "01 02"), std::out_of_range);
  db.BadChecksum(dp);
  EXPECT_EQ(U16(db.Page(dp), 2), 0);
  db.ZeroPage(1);
  EXPECT_EQ(db.Page(1), std::vector<uint8_t>(4096, 0));
  // The cut falls 100 bytes into the fourth page, leaving a partial page at the end.
  db.Truncate(4096 * 3 + 100);
  EXPECT_EQ(db.Bytes().size(), 4096u * 3 + 100);
}

TEST(SynthOutput, VolumesFollowTheGlobalPageNumbering) {
  test::TempDir dir;
  SynthDb db(SynthOptions{.pageSize = 1024});
  while (db.PageCount() < 149) db.AddDataPage(130, db.PageCount());
  // The size 0 gives the last volume whatever remains: pages 100 to 148, and a header page of its
  // own in front, so 50 pages.
  db.WriteVolumes({(dir / "a.fdb").string(), (dir / "b.fdb").string()}, {100, 0});
  const auto a = test::ReadWholeFile(dir / "a.fdb");
  const auto b = test::ReadWholeFile(dir / "b.fdb");
  ASSERT_EQ(a.size(), 100u * 1024);
  ASSERT_EQ(b.size(), 50u * 1024);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 1024), db.Page(0));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1024, b.begin() + 2048), db.Page(100));
  // A fixed 40 pages cannot take the 49 that remain after the first volume.
  EXPECT_THROW(db.WriteVolumes({(dir / "c.fdb").string(), (dir / "d.fdb").string()}, {100, 40}),
               std::invalid_argument);
}

// With last-page entries, every volume's header but the last's lists the sweep interval and the
// volume's last global page; the rest of the header and every other page stay as they were.
TEST(SynthOutput, VolumeHeadersCarryTheirLastPage) {
  test::TempDir dir;
  SynthDb db(SynthOptions{.pageSize = 1024});
  while (db.PageCount() < 120) db.AddDataPage(130, db.PageCount());
  const std::vector<std::string> paths = {(dir / "a.fdb").string(), (dir / "b.fdb").string(), (dir / "c.fdb").string()};
  // Sizes include a volume's own header page. The second volume's 41 pages therefore hold global
  // pages 40 to 79, and the third holds 80 to 119.
  db.WriteVolumes(paths, {40, 41, 0}, {.lastPageEntries = true, .rawEntries = {{}, {}, {7, 1, 9, 0}}});
  const std::vector<std::vector<uint8_t>> entries = {
      {6, 4, 0x20, 0x4e, 0, 0, 4, 4, 39, 0, 0, 0, 0},  // sweep interval 20000, last page 39, end
      {6, 4, 0x20, 0x4e, 0, 0, 4, 4, 79, 0, 0, 0, 0},
      {7, 1, 9, 0},  // the last volume: only what was asked for
  };
  for (size_t k = 0; k < paths.size(); ++k) {
    SCOPED_TRACE(k);
    const auto bytes = test::ReadWholeFile(paths[k]);
    ASSERT_GE(bytes.size(), 2048u);
    std::vector<uint8_t> expected = db.Page(0);
    std::copy(entries[k].begin(), entries[k].end(), expected.begin() + 96);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1024), expected);
    // The page after the header is the first global page of the volume: 1, 40 and 80. In the first
    // volume the header is page 0 itself.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1024, bytes.begin() + 2048), db.Page(k == 0 ? 1 : 40 * k));
  }
  EXPECT_EQ(db.Page(0)[96], 0) << "the database's own page 0 is not changed";
  // The entries begin at 96, so 928 bytes exactly fill a 1024-byte page and one more is refused.
  // The list may also be shorter than the number of volumes.
  EXPECT_NO_THROW(db.WriteVolumes({paths[0], paths[1]}, {40, 0}, {.rawEntries = {std::vector<uint8_t>(1024 - 96, 1)}}));
  EXPECT_THROW(db.WriteVolumes({paths[0], paths[1]}, {40, 0}, {.rawEntries = {std::vector<uint8_t>(1024 - 95, 1)}}),
               std::invalid_argument)
      << "entries past the page";
}

TEST(SynthOutput, ALargeFileIsAValidChainOfPointerAndDataPages) {
  test::TempDir dir;
  const SynthOptions options{.pageSize = 1024};
  const auto path = dir / "large.fdb";
  // 9 MiB in pages of 1 KiB makes 9216 pages, enough to need a second page inventory page.
  const LargeFileStats stats = SynthDb::WriteLargeFile(path.string(), 9u << 20, options, 130);
  const auto bytes = test::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), uint64_t{stats.pages} * 1024);
  ASSERT_EQ(stats.pages, 9216u);
  auto page = [&](uint32_t n) { return std::vector<uint8_t>(bytes.begin() + n * 1024, bytes.begin() + (n + 1) * 1024); };
  EXPECT_EQ(page(0)[0], 1);
  EXPECT_EQ(page(1)[0], 2);
  EXPECT_EQ(page(2)[0], 3);
  EXPECT_EQ(page(8031)[0], 2);                  // the second PIP
  // Page 9216 is the first one past the end. Its bit lies (9216 - 8032) / 8 = 148 bytes into the
  // second PIP's bitmap.
  EXPECT_EQ(page(8031)[20 + (9216 - 8032) / 8], 0xFF);  // pages past the end are free

  // Walk the pointer chain: every listed page is a data page of the relation, in sequence.
  uint32_t pointers = 0, dataPages = 0;
  uint64_t records = 0;
  // The chain starts at page 3, right after the fixed pages, and a next page of 0 ends it.
  for (uint32_t p = 3; p != 0; p = U32(page(p), 20)) {
    const auto pp = page(p);
    ASSERT_EQ(pp[0], 4);
    ASSERT_EQ(U16(pp, 26), 130);
    ASSERT_EQ(U32(pp, 16), pointers);
    for (uint32_t i = 0; i < U16(pp, 24); ++i) {
      const auto dp = page(U32(pp, 32 + 4 * i));
      ASSERT_EQ(dp[0], 5);
      ASSERT_EQ(U16(dp, 2), 12345);
      // A pointer page of this size has room for (1024 - 32) / 4 = 248 entries, so the sequence
      // runs on from one pointer page to the next.
      ASSERT_EQ(U32(dp, 16), pointers * 248 + i);
      // The record counter is not reset per page: it is the row number from which the expected
      // image is built.
      for (uint32_t s = 0; s < U16(dp, 22); ++s, ++records) {
        const uint16_t off = U16(dp, 24 + 4 * s), len = U16(dp, 26 + 4 * s);
        ASSERT_EQ(Decode(std::span(dp).subspan(off + 13, len - 13)), SynthDb::LargeRecordImage(records));
      }
      ++dataPages;
    }
    ++pointers;
  }
  EXPECT_EQ(pointers, stats.pointerPages);
  EXPECT_EQ(dataPages, stats.dataPages);
  EXPECT_EQ(records, stats.records);
  // Counting the pages by kind leaves none unexplained.
  EXPECT_EQ(pointers + dataPages + 3 + 1, stats.pages);  // header, TIP and two PIPs
}
