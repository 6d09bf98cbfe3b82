// The large synthetic table (SynthLargeTable): its system records give the rows a format, so the
// row iteration reads every row back with the values LargeRecordImage put in.

#include <gtest/gtest.h>


#include "SynthLargeTable.h"
#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthLargeTable;
using synth::SynthOptions;

namespace {

// The expected log text in the first test spells this number out, so the two must change together.
constexpr uint16_t kRelation = 130;
const std::string kName = "SYNTH_ROWS";

// The texts of a LargeRecordImage row, column by column.
std::vector<std::string> ExpectedRow(uint64_t i) {
  // The text is padded with blanks to the full column, since the iterator returns a CHAR at its
  // declared length.
  std::string text = "Row " + std::to_string(i);
  text.resize(SynthDb::kLargeRecordCharLength, ' ');
  // Row 1234 gives 1234, 234 and 2 in the first three columns; the next two are the same in each
  // row.
  return {std::to_string(i), std::to_string(i % 1000), std::to_string(i % 7), "0", "2024", text};
}

}  // namespace

class SynthLargeTableTest : public EngineFixture {};

TEST_F(SynthLargeTableTest, EveryRowReadsBackThroughTheTableIterator) {
  TempDir dir;
  const std::string path = (dir / "large-table.fdb").string();
  SynthOptions options;
  options.pageSize = 1024;  // small pages: several pointer pages and a second page inventory page
  // At 1024 bytes a page inventory page covers 8032 pages, so 9000 pages reach into a second one.
  const uint64_t bytes = uint64_t{9000} * options.pageSize;
  const auto stats = SynthLargeTable::WriteFile(path, bytes, options, kRelation, kName);
  ASSERT_EQ(stats.pages, 9000u);
  ASSERT_GT(stats.pointerPages, 1u);
  ASSERT_GT(stats.records, 0u);

  auto lowest = OpenLowest({path});
  // The structure works on the raw pointer, so lowest is declared first and destroyed last.
  THighestDBStructure structure(lowest.get());
  int32_t recordsPerPage = 0;
  std::string name;
  structure.GetRelationsHelper().GetRelationInfo(kRelation, recordsPerPage, name);
  EXPECT_EQ(name, kName);

  TTableExtractor& table = structure.GetTableExtractor(kRelation, kRecordKindNormal);
  // The format is dereferenced right after this, so a missing one ends the test.
  ASSERT_NE(table.NewestFormat(), nullptr);
  EXPECT_EQ(table.NewestFormat()->GetFormatNumber(), SynthLargeTable::kRowFormat);
  EXPECT_EQ(table.NewestFormat()->ImageLength(), SynthDb::kLargeRecordSize);
  EXPECT_EQ(table.DataPageCount(), stats.dataPages);

  uint64_t rows = 0;
  std::string text;
  // GotoPage counts data pages from 1.
  for (int i = 1; i <= static_cast<int>(table.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    ASSERT_TRUE(table.GotoPage(i, pageNo, sequence)) << "data page " << i;
    // GotoPage already stands on the page's first record, so the body reads before it calls Next.
    do {
      TDataRecord* row = table.CurrentRecord();
      ASSERT_NE(row, nullptr);
      // The counter runs on across pages, which makes this a check of row order as well as of
      // values.
      const auto expected = ExpectedRow(rows);
      ASSERT_EQ(row->FieldCount(), expected.size());
      // Fields are numbered from 1, the expected texts from 0.
      for (size_t c = 1; c <= row->FieldCount(); ++c) {
        row->FieldAsString(c, text);
        ASSERT_EQ(text, expected[c - 1]) << "row " << rows << ", column " << c;
      }
      ++rows;
    } while (table.Next());
  }
  EXPECT_EQ(rows, stats.records);
  EXPECT_TRUE(log.Has("Info", "Found link on blob 8:0 of relation 130; format #1"));
  EXPECT_EQ(log.Count("Error"), 0u);
  EXPECT_EQ(log.Count("Warning"), 0u);
}

// Two refusals with otherwise usable arguments: an ODS 10.1 file, and relation 12, which lies
// below the range of user tables starting at 128.
TEST_F(SynthLargeTableTest, RefusesOtherRecordImages) {
  TempDir dir;
  SynthOptions ods10;
  ods10.odsMajor = 10;
  ods10.odsMinor = 1;
  EXPECT_THROW(SynthLargeTable::WriteFile((dir / "a.fdb").string(), 1 << 20, ods10, kRelation, kName),
               std::invalid_argument);
  EXPECT_THROW(SynthLargeTable::WriteFile((dir / "b.fdb").string(), 1 << 20, SynthOptions{}, 12, kName),
               std::invalid_argument);
}

TEST_F(SynthLargeTableTest, MixedRowsReadBackAsTheirColumnTypes) {
  TempDir dir;
  const std::string path = (dir / "mixed-table.fdb").string();
  SynthOptions options;
  const auto stats = SynthLargeTable::WriteFile(path, uint64_t{12} * options.pageSize, options, kRelation, kName,
                                                synth::SynthRowKind::Mixed);
  // Row index 9 is read below, so at least ten rows are needed.
  ASSERT_GT(stats.records, 10u);

  auto lowest = OpenLowest({path});
  THighestDBStructure structure(lowest.get());
  TTableExtractor& table = structure.GetTableExtractor(kRelation, kRecordKindNormal);
  const auto rows = RowTexts(table);
  ASSERT_EQ(rows.size(), stats.records);
  // Rows 1 and 9: a negative scaled number, the day after the first, a timestamp (its text shows
  // whole seconds); a NULL date in every tenth row.
  const struct {
    size_t row;
    std::vector<std::string> texts;
  } cases[] = {
      {1, {"1", "-9920.81", "2020-01-02", "2020-01-01 00:00:01", "Row 1"}},
      {9, {"9", "-9287.29", "NULL", "2020-01-02 00:00:12", "Row 9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    // A copy, because the padding of its last text is cut off before the comparison.
    std::vector<std::string> got = rows[c.row];
    ASSERT_EQ(got.size(), c.texts.size());
    // For a text of blanks alone find_last_not_of returns npos, and npos + 1 is 0, so the whole
    // text is erased.
    got.back().erase(got.back().find_last_not_of(' ') + 1);
    EXPECT_EQ(got, c.texts);
  }
  EXPECT_EQ(log.Count("Error"), 0u);
}
