// The repair list over whole files: what it refuses to start on, that it writes nothing on a sound
// file, and that on the damaged sample file it keeps every row the engine read before and a second
// run on a fresh open writes no page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RepairRealFileTest.h"
#include "RepairTestDb.h"
#include "TestDatabase.h"
#include "TestRows.h"
#include "uProcedureManager.h"
#include "uRepairDatabase.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;

namespace {

// Opens the file for repair and runs the repair list once.
void RunRepairList(const std::filesystem::path& file) {
  auto lowest = OpenRepairDatabase({file.string()});
  TRepairDatabase database(lowest.get());
  TProcedureManager manager(*lowest, database);
  EXPECT_TRUE(manager.RunRepair()) << "every volume synced";
}

std::vector<std::string> ErrorLines(const RepairLogCapture& logged) {
  std::vector<std::string> errors;
  for (const std::string& line : logged.lines)
    if (line.rfind("ERROR: ", 0) == 0) errors.push_back(line);
  return errors;
}


class RepairListTest : public EngineFixture {
protected:
  RepairLogCapture logged;
};

// A header whose page size is none of the five, kept when the open asks for one: refused.
TEST_F(RepairListTest, RefusesAPageSizeOutsideTheFive) {
  TempDir dir;
  synth::SynthDb db({.pageSize = 4096});
  while (db.PageCount() < 10) db.AddDataPage(128, db.PageCount());
  db.SetBytes(0, 16, "B8 0B");  // 3000
  const std::string path = (dir / "db.fdb").string();
  db.WriteFile(path);
  const auto before = ReadWholeFile(path);
  {
    ui.pageSizeAnswers = {std::nullopt};
    auto lowest = OpenRepairDatabase({path});
    ASSERT_EQ(lowest->GetPageSize(), 3000u);
    TRepairDatabase database(lowest.get());
    TProcedureManager manager(*lowest, database);
    logged.Clear();
    EXPECT_FALSE(manager.RunRepair());
    EXPECT_EQ(logged.lines, std::vector<std::string>{
                                "ERROR: The repair list does not run: the page size 3000 is none of 1024, 2048, 4096, "
                                "8192 and 16384. Nothing is written."});
  }
  EXPECT_EQ(ReadWholeFile(path), before);
}

// A database cut short: RDB$PAGES names a TIP, a pointer page and a TIP on the three pages past its
// end, and one more TIP beyond a gap. The three are added at once and rebuilt, each as its type; the
// one beyond the gap is not; a second run writes nothing.
TEST_F(RepairListTest, PagesNamedPastTheEndOfACutShortFileAreAddedInOneRun) {
  TempDir dir;
  PagesDb built{{.pageSize = 1024}};
  const uint32_t end = built.db.PageCount();
  built.Row({.page = static_cast<int32_t>(end), .relation = 0, .sequence = 1, .type = 3});
  built.Row({.page = static_cast<int32_t>(end + 1), .relation = 128, .sequence = 0, .type = 4});
  built.Row({.page = static_cast<int32_t>(end + 2), .relation = 0, .sequence = 2, .type = 3});
  built.Row({.page = static_cast<int32_t>(end + 5), .relation = 0, .sequence = 3, .type = 3});
  const std::string path = (dir / "cut.fdb").string();
  built.db.WriteFile(path);
  {
    auto lowest = OpenRepairDatabase({path});
    TRepairDatabase database(lowest.get());
    TProcedureManager manager(*lowest, database);
    logged.Clear();
    EXPECT_TRUE(manager.RunRepair());
  }
  EXPECT_TRUE(logged.Has("INFO: RDB$PAGES names the pages #" + std::to_string(end) + " to #" +
                         std::to_string(end + 2) +
                         " past the end of the database: they are added as empty pages, for the repairs to rebuild."));
  const auto repaired = ReadWholeFile(path);
  ASSERT_EQ(repaired.size(), (end + 3) * 1024u);
  for (const auto& [page, type] : std::vector<std::pair<uint32_t, uint8_t>>{{end, 3}, {end + 1, 4}, {end + 2, 3}})
    EXPECT_EQ(repaired[page * 1024], type) << "page " << page;
  {
    auto lowest = OpenRepairDatabase({path});
    TRepairDatabase database(lowest.get());
    TProcedureManager manager(*lowest, database);
    logged.Clear();
    EXPECT_TRUE(manager.RunRepair());
  }
  EXPECT_EQ(ReadWholeFile(path), repaired) << "the second run writes nothing";
}

// Every real file: a known ODS pair runs the list, which writes no page on a sound file; any other
// pair is refused with one line, and nothing is written. (The damaged file: RepairListDamagedFile.)
class RepairListRealFile : public RepairRealFileTest {};

TEST_P(RepairListRealFile, WritesNoPageOrIsRefused) {
  const RealFile& f = GetParam();
  {
    auto lowest = OpenRepairDatabase({copy.string()});
    TRepairDatabase database(lowest.get());
    TProcedureManager manager(*lowest, database);
    logged.Clear();
    EXPECT_EQ(manager.RunRepair(), f.knownPair);
    if (f.knownPair) {
      EXPECT_EQ(logged.CountStartingWith("ERROR: The repair list does not run"), 0u);
      if (!f.damaged) {
        for (const auto& procedure : manager.GetRepairList())
          EXPECT_TRUE(logged.Has("INFO: " + procedure->GetName() + ": Ok")) << procedure->GetName();
        EXPECT_EQ(logged.CountStartingWith("ERROR: "), 0u) << ::testing::PrintToString(logged.lines);
      }
    } else {
      EXPECT_EQ(logged.lines, std::vector<std::string>{"ERROR: The repair list does not run: the ODS pair " +
                                                       OdsPairText(lowest->GetODSPair()) +
                                                       " is not one this program knows, so its pages cannot be "
                                                       "judged. Nothing is written."});
    }
  }
  if (!f.damaged) {
    EXPECT_EQ(ReadWholeFile(copy), before) << "the file is unchanged";
  }
}

INSTANTIATE_TEST_SUITE_P(TestData, RepairListRealFile, ::testing::ValuesIn(RealFiles()), RealFileParamName);

class RepairListDamagedFile : public EngineFixture {
protected:
  RepairLogCapture logged;
};

// RDB$PAGES' first pointer page (page 3) is zeroed and its other pointer page lists only bad pages.
TEST_F(RepairListDamagedFile, KeepsEveryRowAndASecondRunWritesNothing) {
  const std::string name = "ods10.1-1k-damaged.gdb";
  TOLVENIK_REQUIRE_TESTDATA(name);
  TempDir dir;
  const auto copy = dir.CopyTestFile(name);
  std::vector<std::string> failures;
  const RowMap before = ReadAllUserRows(copy, &failures);
  ASSERT_FALSE(before.empty());

  logged.Clear();
  RunRepairList(copy);
  EXPECT_FALSE(ErrorLines(logged).empty()) << "the log says what could not be rebuilt";

  const RowMap after = ReadAllUserRows(copy, &failures);
  size_t lost = 0, changed = 0;
  for (const auto& [key, row] : before) {
    const auto it = after.find(key);
    if (it == after.end()) {
      ADD_FAILURE() << Describe(key) << " is no longer read";
      if (++lost > 5) break;
    } else if (it->second.values != row.values || it->second.nulls != row.nulls) {
      ADD_FAILURE() << Describe(key) << " reads other values";
      if (++changed > 5) break;
    }
  }

  const auto repaired = ReadWholeFile(copy);
  logged.Clear();
  RunRepairList(copy);
  EXPECT_EQ(ReadWholeFile(copy), repaired) << "the second run writes no page";
}


}  // namespace
