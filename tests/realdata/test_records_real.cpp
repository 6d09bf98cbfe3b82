#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "records/uRelationRecordExtracter.h"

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
  size_t deltas = 0;
  for (const auto& l : log.lines) {
    if (l.text.find("stored as differences against the newer version") != std::string::npos) {
      ++deltas;  // old versions kept as differences: reported and skipped, as they must be
      continue;
    }
    if (f.damaged) continue;
    ADD_FAILURE() << l.level << ": " << l.text;
  }
  std::cout << f.name << ": " << records << " records, " << bytes << " bytes of data, " << deltas
            << " old versions stored as differences, " << log.Count("Error") << " errors\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, RecordsRealFile, ::testing::ValuesIn(KnownPairRealFiles()),
                         RealFileParamName);
