// The data road on the real database files: every user relation of every file whose ODS pair the
// engine knows is read row by row to its end through the table iterator, every column asked for
// its text; and no record of an undamaged file decodes longer than its relation's formats lay out,
// so the decoder's cap at that length never clips a real record.

#include <gtest/gtest.h>

#include <map>

#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "records/uRelationRecordExtracter.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

// User relations start at id 128; InterBase 4 (ODS 8) gave them ids from 31 on.
int32_t FirstUserRelationId(TODSPair ods) { return ods.major == 8 ? 31 : 128; }


struct RelationCount {
  std::string name;  // empty: RDB$RELATIONS does not name it
  uint64_t rows = 0, unreadable = 0;
};

}  // namespace

class RowsRealFile : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

TEST_P(RowsRealFile, EveryUserRelationReadsToItsEnd) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  auto lowest = OpenLowest({(TestDataDir() / f.name).string()});
  THighestDBStructure structure(lowest.get());
  (void)structure.GetRelationFieldsList();
  // An undamaged file's relation-fields list is built without an Error line.
  if (!f.damaged) {
    for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the lists were built: " << text;
  }
  log.Clear();

  // The relations RDB$RELATIONS names, and those only the census knows (data pages that carry
  // their id).
  const int32_t first = FirstUserRelationId(structure.GetODSPair());
  std::map<int32_t, RelationCount> relations;
  for (const auto* r : structure.GetRelationsHelper().Records())
    if (r->GetRelationID() >= first) relations[r->GetRelationID()].name = r->GetRelationName();
  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    (void)lists.GetByIndex(i, rel);
    if (rel >= first) relations.try_emplace(rel);
  }

  uint64_t totalRows = 0, totalUnreadable = 0;
  std::string text;
  for (auto& [rel, count] : relations) {
    const size_t linesBefore = log.lines.size();
    TTableExtractor& t = structure.GetTableExtractor(rel, kRecordKindNormal);
    for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
      int64_t pageNo = -1;
      int32_t sequence = -1;
      if (!t.GotoPage(i, pageNo, sequence)) continue;
      do {
        TDataRecord* r = t.CurrentRecord();
        ASSERT_NE(r, nullptr);
        ++count.rows;
        count.unreadable += r->UnreadableCount();
        ASSERT_NE(t.NewestFormat(), nullptr);
        EXPECT_GE(r->FieldCount(), t.NewestFormat()->DescriptorCount());
        for (size_t c = 1; c <= r->FieldCount(); ++c) {
          // Blob texts save files and unknown types log a line each time: asked for their value only.
          if (dynamic_cast<TBLOBDataField*>(r->Field(c)) || dynamic_cast<TUnavailableDataField*>(r->Field(c))) continue;
          r->FieldAsString(c, text);
        }
      } while (t.Next());
    }
    std::cout << f.name << " relation " << rel << " " << (count.name.empty() ? "(not named)" : count.name) << ": "
              << count.rows << " rows, " << count.unreadable << " unreadable columns\n";
    totalRows += count.rows;
    totalUnreadable += count.unreadable;
    if (f.damaged) continue;

    // What an undamaged file may log, and why.
    for (size_t l = linesBefore; l < log.lines.size(); ++l) {
      const LogLine& line = log.lines[l];
      if (line.level != "Error") continue;
      // A relation the census finds pages of but RDB$RELATIONS does not name is a dropped table
      // whose pages stay in the file; without a format it yields no rows (fb25-8k-surfcam.fdb has
      // 20 such). Where its formats stay too, it is read like any other (relations 32 and 37 of
      // ods08.0-1k-test.gdb, one row each).
      if (count.name.empty() &&
          line.text == "No format-record found for relation " + std::to_string(rel) + "! Skipped!!!")
        continue;
      ADD_FAILURE() << "relation " << rel << " " << count.name << ": " << line.text;
    }
    if (!t.NewestFormat()) {
      EXPECT_EQ(count.rows, 0u) << "relation " << rel;
    }
    EXPECT_EQ(count.unreadable, 0u) << "relation " << rel << " " << count.name;
  }
  std::cout << f.name << ": " << relations.size() << " user relations, " << totalRows << " rows, " << totalUnreadable
            << " unreadable columns, " << log.Count("Error") << " Error lines, " << log.Count("Warning")
            << " Warning lines\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, RowsRealFile, ::testing::ValuesIn(KnownPairRealFiles()), RealFileParamName);

// Every record of every relation (filter: all kinds), decoded without a cap, is no longer than the
// longest format of its relation lays out: the table iterator's cap never clips an undamaged record.
TEST_P(RowsRealFile, NoRecordDecodesLongerThanItsFormats) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  if (f.damaged) GTEST_SKIP() << "a damaged file may hold anything";
  auto lowest = OpenLowest({(TestDataDir() / f.name).string()});
  THighestDBStructure structure(lowest.get());
  TRDBFormatsHelper formats(&structure, -1);
  const auto* all = formats.LoadFormats();
  ASSERT_NE(all, nullptr);
  TRelationRecordExtracter extracter(&structure.GetLowest());
  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  size_t checked = 0, exact = 0;
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    (void)lists.GetByIndex(i, rel);
    size_t longest = 0;
    for (const auto& format : *all)
      if (format->GetRelationId() == rel) longest = std::max(longest, format->ImageLength());
    for (const auto& r : extracter.GetRecords(rel, TAbstractRecordConstructor(),
                                              kRecordKindDeleted | kRecordKindOldVersion | kRecordKindNormal)) {
      const TRecordHeader* h = r->GetHeader();
      if (!h || r->IsDelta() || h->TestFlag(RecordFlag::Blob)) continue;
      const TRDBFormat* own = formats.FindFormat(rel, h->GetFormat());
      if (!own) continue;
      ++checked;
      if (r->Data().Size() == own->ImageLength()) ++exact;
      EXPECT_LE(r->Data().Size(), longest)
          << "relation " << rel << ", " << r->Place().Describe() << ", format " << static_cast<int>(h->GetFormat());
    }
  }
  std::cout << f.name << ": " << checked << " records with their format, " << exact
            << " of them exactly as long as their format lays out\n";
}
