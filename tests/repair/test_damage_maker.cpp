// The damage maker's change of a compressed record: the image read back is the image put in; one
// that no longer fits in the record's bytes moves below the page's lowest record, and one that fits
// nowhere leaves the page as it was.

#include <gtest/gtest.h>

#include <vector>

#include "SynthDb.h"
#include "TestDamage.h"

using namespace tolvenik;
using namespace tolvenik::test::damage;
namespace L = tolvenik::synth::layout;

namespace {

constexpr uint32_t kMakerPageSize = 1024;
constexpr uint32_t kRecordAt = 900;

// A file of one data page (page 0 is left empty) with one record: the header and the image
// compressed.
RawFile OneRecord(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> bytes(2 * kMakerPageSize, 0);
  uint8_t* page = bytes.data() + kMakerPageSize;
  page[L::kPageType] = kTypeData;
  const std::vector<uint8_t> packed = synth::SynthDb::RleEncode(image);
  MutableByteSpan p(page, kMakerPageSize);
  WriteLe<uint16_t>(p, L::kDpgCount, 1);
  WriteLe<uint16_t>(p, L::kDpgSlots, kRecordAt);
  WriteLe<uint16_t>(p, L::kDpgSlots + 2, static_cast<uint16_t>(L::kRecHeaderSize + packed.size()));
  std::copy(packed.begin(), packed.end(), page + kRecordAt + L::kRecHeaderSize);
  return RawFile(std::move(bytes), kMakerPageSize);
}

struct RewriteCase {
  const char* what;
  std::vector<uint8_t> image;
  std::vector<uint8_t> changed;
  bool fits;
  uint16_t recordAt;  // where the slot points after the change
  uint16_t slotCount = 1;  // a count that leaves no free room makes the move fail
};

TEST(DamageMaker, RewritesACompressedRecordInItsBytesOrBelowTheLowestRecord) {
  const std::vector<uint8_t> pagesRow = {0, 0, 0, 0, 0x8F, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 4, 0};
  std::vector<uint8_t> pageZero = pagesRow, otherPage = pagesRow, spread = pagesRow;
  pageZero[4] = 0;
  otherPage[4] = 0xA3;
  for (size_t i = 0; i < spread.size(); ++i) spread[i] = static_cast<uint8_t>(i + 1);
  const std::vector<RewriteCase> cases = {
      {"a page number of 0 packs smaller", pagesRow, pageZero, true, kRecordAt},
      {"another page number packs the same", pagesRow, otherPage, true, kRecordAt},
      // 13 + 19 bytes below offset 900, aligned down to 4
      {"bytes without repeats move below the record", pagesRow, spread, true, 868},
      {"and fit nowhere when the slot array reaches the record", pagesRow, spread, false, kRecordAt, 218},
  };
  for (const RewriteCase& c : cases) {
    RawFile file = OneRecord(c.image);
    WriteLe<uint16_t>(file.MutablePage(1), L::kDpgCount, c.slotCount);
    const SlotAt slot{1, 0};
    ASSERT_EQ(RecordImage(file.Record(slot)), c.image) << c.what;
    const std::vector<uint8_t> before = file.Bytes();
    EXPECT_EQ(RewriteRecordImage(file, slot, c.changed), c.fits) << c.what;
    EXPECT_EQ(RecordImage(file.Record(slot)), c.fits ? c.changed : c.image) << c.what;
    EXPECT_EQ(ReadLeOr<uint16_t>(file.Page(1), L::kDpgSlots, 0), c.recordAt) << c.what;
    if (!c.fits) {
      EXPECT_EQ(file.Bytes(), before) << c.what;
    }
  }
}

TEST(DamageMaker, ReadsNoImageFromARunPastTheRecord) {
  RawFile file = OneRecord({1, 2, 3, 4, 5, 6});
  WriteLe<uint16_t>(file.MutablePage(1), L::kDpgSlots + 2, L::kRecHeaderSize + 3);  // cut inside the literal run
  EXPECT_FALSE(RecordImage(file.Record({1, 0})).has_value());
}

}  // namespace
