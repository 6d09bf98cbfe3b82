#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "records/uRelationRecordExtracter.h"
#include "system/uRDBFormats.h"

#include <map>

using namespace tolvenik;
using namespace tolvenik::test;

class RecordsRealFile : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

// Every slot of every data page is read through the filter (all kinds); decoding, encoding and
// decoding again gives the same image for every record.
TEST_P(RecordsRealFile, EveryRecordDecodesAndRoundTrips) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  auto lowest = OpenLowest({(TestDataDir() / f.name).string()});
  THighestDBStructure structure(lowest.get());
  TRelationRecordExtracter extracter(&structure.GetLowest());
  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  log.Clear();

  size_t records = 0, bytes = 0, mismatches = 0;
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    (void)lists.GetByIndex(i, rel);
    for (const auto& r : extracter.GetRecords(rel, TAbstractRecordConstructor(), 7)) {
      ++records;
      const ByteSpan image = r->Data().Bytes();
      bytes += image.size();
      std::vector<uint8_t> again;
      TCustomRecord::RLEDecode(TCustomRecord::RLEEncode(image), again);
      if (!std::equal(again.begin(), again.end(), image.begin(), image.end())) ++mismatches;
    }
  }
  EXPECT_GT(records, 0u);
  EXPECT_EQ(mismatches, 0u);
  // Old versions stored as differences are rebuilt too: an undamaged file logs nothing.
  for (const auto& l : log.lines) {
    if (f.damaged) continue;
    ADD_FAILURE() << l.level << ": " << l.text;
  }
  std::cout << f.name << ": " << records << " records, " << bytes << " bytes of data, " << log.Count("Error")
            << " errors\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, RecordsRealFile, ::testing::ValuesIn(KnownPairRealFiles()),
                         RealFileParamName);

// Old versions stored as differences, rebuilt from their newer version: each has its format's
// length and differs from its newer version exactly where its difference list, read here straight
// from the file's bytes, puts literal bytes.
TEST_P(RecordsRealFile, OldVersionsStoredAsDifferencesDifferOnlyWhereTheirListSays) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  if (f.damaged) GTEST_SKIP() << "a damaged file may hold anything";
  const auto path = TestDataDir() / f.name;
  const std::vector<uint8_t> file = ReadWholeFile(path);
  auto lowest = OpenLowest({path.string()});
  THighestDBStructure structure(lowest.get());
  TRDBFormatsHelper formats(&structure, -1);
  TRelationRecordExtracter extracter(&structure.GetLowest());
  const size_t pageSize = lowest->GetPageSize();

  // The raw bytes of a slot, read without the engine's page classes.
  auto slotBytes = [&](uint32_t page, uint32_t slot) -> ByteSpan {
    const size_t base = size_t{page} * pageSize;
    if (base + pageSize > file.size()) return {};
    const ByteSpan image(file.data() + base, pageSize);
    const size_t count = ReadLe<uint16_t>(image, 22);
    if (slot >= count || 24 + 4 * (size_t{slot} + 1) > pageSize) return {};
    const size_t offset = ReadLe<uint16_t>(image, 24 + 4 * slot), length = ReadLe<uint16_t>(image, 26 + 4 * slot);
    if (offset == 0 || length == 0 || offset + length > pageSize) return {};
    return image.subspan(offset, length);
  };

  size_t checked = 0, withFormat = 0;
  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    (void)lists.GetByIndex(i, rel);
    std::map<std::pair<uint32_t, uint32_t>, const TCustomRecord*> byPlace;
    const TRecordList records = extracter.GetRecords(rel, TAbstractRecordConstructor(), 7);
    for (const auto& r : records)
      byPlace[{static_cast<uint32_t>(r->GetRecordPageNumber()), static_cast<uint32_t>(r->GetSlotIndex())}] = r.get();
    for (const auto& newer : records) {
      const TRecordHeader* h = newer->GetHeader();
      if (!h || !h->TestFlag(RecordFlag::StreamBlobOrDelta) || h->GetBackVersionPage() == 0) continue;
      const auto old = byPlace.find({h->GetBackVersionPage(), h->GetBackVersionLine()});
      ASSERT_NE(old, byPlace.end()) << "the old version of " << newer->Place().Describe() << " was not rebuilt";
      const ByteSpan raw = slotBytes(h->GetBackVersionPage(), h->GetBackVersionLine());
      ASSERT_GE(raw.size(), 13u);
      if (ReadLe<uint16_t>(raw, 10) & 0x08) continue;  // in pieces: not read here
      // The difference list: literal bytes at their positions; everything else is kept.
      std::map<size_t, uint8_t> literal;
      size_t out = 0;
      for (size_t pos = 13; pos < raw.size();) {
        const int n = static_cast<int8_t>(raw[pos++]);
        if (n > 0) {
          for (int k = 0; k < n; ++k) literal[out++] = raw[pos++];
        } else {
          out += static_cast<size_t>(-n);
        }
      }
      const ByteSpan rebuilt = old->second->Data().Bytes(), newerImage = newer->Data().Bytes();
      ASSERT_EQ(rebuilt.size(), newerImage.size()) << old->second->Place().Describe();
      EXPECT_LE(out, newerImage.size());
      for (size_t k = 0; k < rebuilt.size(); ++k) {
        const auto lit = literal.find(k);
        EXPECT_EQ(rebuilt[k], lit != literal.end() ? lit->second : newerImage[k])
            << old->second->Place().Describe() << ", byte " << k;
      }
      // System relations' records of format 0 have no RDB$FORMATS record to hold them against.
      if (const TRDBFormat* own = formats.FindFormat(rel, old->second->GetHeader()->GetFormat())) {
        EXPECT_EQ(rebuilt.size(), own->ImageLength()) << old->second->Place().Describe();
        ++withFormat;
      }
      ++checked;
    }
  }
  std::cout << f.name << ": " << checked << " old versions rebuilt from differences checked, " << withFormat
            << " of them against their format's length\n";
}
