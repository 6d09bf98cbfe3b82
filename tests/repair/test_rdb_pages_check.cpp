// The RDB$PAGES check of the diagnose list: relation 0's own pages, then every RDB$PAGES row
// against the page it names.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RepairTestDb.h"
#include "TestDatabase.h"
#include "uRDBProcedureChecking.h"
#include "uRepairDatabase.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::PagesRow;

namespace {

// Small databases are built with chosen RDB$PAGES rows, opened, and run through the check, whose
// answer and log lines are then compared. The check first asks a callback whether relation 0 is
// damaged, then compares the rows with the pages they name. Run answers true when it has counted
// an error, and logs a summary with the number. Passing a callback that answers false leaves the
// rows alone to decide the result. This constant is the line for the TIP row that PagesDb
// supplies.
const std::string kTipRowOk = "DEBUG: CHECK OK for page #2 pageType = 3 pageSequence = 0 relationID = 0";

// Members are destroyed in reverse order, so `database`, which is built from `lowest`, goes first
// and the directory last. Keeping both here lets a test use them after its inner block or
// RunOnRows has ended.
class RdbPagesCheckTest : public EngineFixture {
protected:
  // Runs the check with relation 0's own pages taken as sound (the rows alone are judged).
  bool RunOnRows(PagesDb& built, const std::string& name) {
    // Needs a new name for each call: the previous database is still open in `lowest` while the
    // next file is being made in the same directory.
    lowest = OpenForRepair(built.db, dir, name);
    database = std::make_unique<TRepairDatabase>(lowest.get());
    TRDBPageChecking check(*lowest, *database, [](int64_t) { return false; });
    // Drops what opening the file may have logged, so that the comparisons see the lines of Run
    // alone.
    logged.Clear();
    return check.Run();
  }
  // Keeps log order and duplicates, so a comparison with its result also checks how often a line
  // came and in what sequence.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : logged.lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  TempDir dir;
  RepairLogCapture logged;
  std::unique_ptr<TLowestDBStructure> lowest;
  std::unique_ptr<TRepairDatabase> database;
};

// Pages 0..4 are the header, the PIP, the TIP, RDB$PAGES' pointer page and its data page; the
// first page a case adds is page 5. Each case adds its pages and one or two rows to the row of the
// TIP at page 2.
TEST_F(RdbPagesCheckTest, RowsAgainstTheirPages) {
  struct Case {
    std::string what;
    std::function<void(PagesDb&)> build;
    std::vector<std::string> errors;  // the ERROR lines, in order
    // Not the number of ERROR lines: the row past the end logs two and counts one, and the TIP
    // with a bad next link logs two and counts none.
    int counted;                      // the errors the check counts
    std::vector<std::string> debug;   // DEBUG lines that must be among the lines
  };
  const std::string suffix6 = " pageType = 6 pageSequence = 0 relationID = 128";
  // Expected lines name fixed page numbers, so the order in which a case adds its pages matters.
  // The row of type 2 names page 1, which really is the PIP: it is the row's type that the check
  // refuses, not the page.
  const std::vector<Case> cases = {
      {"sound rows of every checked type",
       [](PagesDb& b) {
         // The four pages added here become 5, 6, 7 and 8 in this order, as the expected lines
         // say. Rows go to the existing data page 4 and take no page number.
         b.Row({.page = static_cast<int32_t>(b.db.AddIndexRootPage(128, 0)), .relation = 128, .type = 6});
         b.Row({.page = static_cast<int32_t>(b.db.AddGeneratorPage({1, 2})), .relation = 0, .type = 9});
         b.Row({.page = static_cast<int32_t>(b.db.AddPointerPage(128, 0, 0, {})), .relation = 128, .type = 4});
         b.Row({.page = static_cast<int32_t>(b.db.AddPage(uint8_t{11})), .relation = 0, .type = 11});
       },
       {}, 0,
       {"DEBUG: Next TIP# is 0", kTipRowOk, "DEBUG: CHECK OK for page #5" + suffix6,
        "DEBUG: CHECK OK for page #6 pageType = 9 pageSequence = 0 relationID = 0",
        "DEBUG: CHECK OK for page #7 pageType = 4 pageSequence = 0 relationID = 128",
        "DEBUG: CHECK OK for page #8 pageType = 11 pageSequence = 0 relationID = 0"}},
      {"a row of type 2", [](PagesDb& b) { b.Row({.page = 1, .type = 2}); }, {"ERROR: Unrecognized page type."}, 1,
       {kTipRowOk}},
      {"a row of page 0", [](PagesDb& b) { b.Row({.page = 0, .relation = 128, .type = 6}); },
       {"ERROR: Bad record in RDB$pages - page #0" + suffix6}, 1, {}},
      {"a row past the end", [](PagesDb& b) { b.Row({.page = 40, .relation = 128, .type = 6}); },
       {"ERROR: Page with #40 is over the end of file.",
        "ERROR: Error in RDB$pages - wrong (missing?) page #40" + suffix6},
       1, {}},
      {"a row of a bad page",
       [](PagesDb& b) {
         const uint32_t p = b.db.AddIndexRootPage(128, 0);
         // The page's type is right, so the checksum alone makes it bad. That gives a DEBUG line
         // with the cause and one counted ERROR line for the row.
         b.db.BadChecksum(p, 1);
         b.Row({.page = static_cast<int32_t>(p), .relation = 128, .type = 6});
       },
       {"ERROR: Error in RDB$pages - wrong (missing?) page #5" + suffix6}, 1,
       {"DEBUG: Checking of RDB$Pages consistency: Wrong checksum = 1 on pagenum = 5"}},
      {"a sound page of another type",
       [](PagesDb& b) {
         // The generator page is sound in itself; the error comes from comparing its type 9 with
         // the row's type 6.
         b.Row({.page = static_cast<int32_t>(b.db.AddGeneratorPage({1})), .relation = 128, .type = 6});
       },
       {"ERROR: Wrong page type in RDB$Pages page #5 - expected 6 found 9"}, 1, {}},
      {"a pointer page of another relation",
       [](PagesDb& b) {
         // The page says relation 128 and the row says 129. The CHECK OK line still appears, with
         // the row's relation, so that line does not mean the row had no error.
         b.Row({.page = static_cast<int32_t>(b.db.AddPointerPage(128, 0, 0, {})), .relation = 129, .type = 4});
       },
       {"ERROR: Rel# is confused in RDB$Pages page #5 - expected 129 found 128"}, 1,
       {"DEBUG: CHECK OK for page #5 pageType = 4 pageSequence = 0 relationID = 129"}},
      {"the same row twice",
       [](PagesDb& b) {
         // Both rows name page 5, and each is judged by itself: a duplicate is not an error, and
         // the OK line comes twice.
         const auto p = static_cast<int32_t>(b.db.AddIndexRootPage(128, 0));
         b.Row({.page = p, .relation = 128, .type = 6});
         b.Row({.page = p, .relation = 128, .type = 6});
       },
       {}, 0, {"DEBUG: CHECK OK for page #5" + suffix6, "DEBUG: CHECK OK for page #5" + suffix6}},
      {"a row of format 1",
       [](PagesDb& b) {
         const auto p = static_cast<int32_t>(b.db.AddIndexRootPage(128, 0));
         // Written with AddRecord because the record's format is what the case changes. It is
         // record 1 of page 4, after the TIP row in record 0. The format counts as an error, yet
         // the row is still judged and gets its OK line.
         b.db.AddRecord(b.pagesData, {.format = 1, .data = synth::PagesRecordImage({.page = p, .relation = 128,
                                                                                     .type = 6})});
       },
       {"ERROR: Bad format of RDB$PAGES page#4 record#1 f= 1"}, 1, {"DEBUG: CHECK OK for page #5" + suffix6}},
      {"a TIP whose next link is past the end",
       [](PagesDb& b) {
         const uint32_t tip = b.db.AddPage(synth::PageType::TransactionInventory);
         // Little-endian 0x63 is 99, far past the last page, 5. The bad link is logged with two
         // ERROR lines but not counted, so Run answers false and no summary follows.
         b.db.SetBytes(tip, 16, "63 00 00 00");  // next TIP 99
         b.Row({.page = static_cast<int32_t>(tip), .relation = 0, .sequence = 1, .type = 3});
       },
       {"ERROR: Page with #99 is over the end of file.", "ERROR: Possible error in next TIP page"}, 0,
       {"DEBUG: Next TIP# is 99", "DEBUG: CHECK OK for page #5 pageType = 3 pageSequence = 1 relationID = 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PagesDb built;
    c.build(built);
    EXPECT_EQ(RunOnRows(built, c.what + ".fdb"), c.counted > 0);
    EXPECT_EQ(Lines("ERROR: "), c.errors);
    // The summary line appears only with at least one counted error; otherwise no INFO line at all
    // is allowed.
    const std::vector<std::string> summary =
        c.counted > 0 ? std::vector<std::string>{"INFO: RDB$Pages checking: found " + std::to_string(c.counted) +
                                                 " errors"}
                      : std::vector<std::string>{};
    EXPECT_EQ(Lines("INFO: "), summary);
    // DEBUG lines beyond the listed ones are accepted. A line that was found is erased, so a case
    // that lists the same line twice needs it twice in the log.
    std::vector<std::string> debug = Lines("DEBUG: ");
    for (const std::string& d : c.debug) {
      const auto at = std::find(debug.begin(), debug.end(), d);
      EXPECT_NE(at, debug.end()) << d;
      if (at != debug.end()) debug.erase(at);
    }
    EXPECT_TRUE(logged.important.empty());
  }
}

TEST_F(RdbPagesCheckTest, NoReadableRowIsAnError) {
  // A plain SynthDb in place of PagesDb, which would bring the TIP row along; here RDB$PAGES
  // exists but has no row.
  synth::SynthDb db;
  (void)synth::AddPagesRelation(db);
  lowest = OpenForRepair(db, dir);
  database = std::make_unique<TRepairDatabase>(lowest.get());
  TRDBPageChecking check(*lowest, *database, [](int64_t) { return false; });
  EXPECT_TRUE(check.Run());
  // The whole log is compared, so a DEBUG line or a second error would fail the test too.
  EXPECT_EQ(logged.lines, (std::vector<std::string>{"ERROR: RDB$Pages has no readable record.",
                                                    "INFO: RDB$Pages checking: found 1 errors"}));
}

// Relation 0's own pages, judged by the relation check that the procedure is given.
TEST_F(RdbPagesCheckTest, BrokenPagesOfRelationZeroAreCritical) {
  const std::vector<std::string> important = {
      "RDBPages is corrupted. RDB$Pages is the important system table, so you need to use Tolvenik Extractor."};
  {
    PagesDb built;
    lowest = OpenForRepair(built.db, dir, "given.fdb");
    database = std::make_unique<TRepairDatabase>(lowest.get());
    // Records which relations the check asks about: relation 0, once, even though it also goes
    // through the rows.
    std::vector<int64_t> asked;
    TRDBPageChecking check(*lowest, *database, [&](int64_t r) {
      asked.push_back(r);
      return true;
    });
    EXPECT_TRUE(check.Run());
    EXPECT_EQ(asked, std::vector<int64_t>{0});
    EXPECT_EQ(Lines("ERROR: "), std::vector<std::string>{"ERROR: RDB$Pages has critical errors."});
    // The TIP row is sound, so the single counted error is the callback's answer for relation 0.
    EXPECT_EQ(Lines("INFO: "), std::vector<std::string>{"INFO: RDB$Pages checking: found 1 errors"});
    EXPECT_EQ(logged.important, important);
  }
  // Without this the critical-errors line of the first run would satisfy the same question about
  // the second.
  logged.Clear();
  {
    // A relation check that raises fails relation 0, and the rows are still judged.
    PagesDb built;
    built.Row({.page = 40, .relation = 128, .type = 6});
    lowest = OpenForRepair(built.db, dir, "raising.fdb");
    database = std::make_unique<TRepairDatabase>(lowest.get());
    // The return type must be written out: a lambda that only throws would be deduced as void and
    // would not fit a callback returning bool.
    TRDBPageChecking check(*lowest, *database, [](int64_t) -> bool { throw std::runtime_error("boom"); });
    EXPECT_TRUE(check.Run());
    EXPECT_TRUE(logged.Has("ERROR: RDB$Pages' own pages cannot be checked: boom"));
    EXPECT_TRUE(logged.Has("ERROR: RDB$Pages has critical errors."));
    EXPECT_TRUE(logged.Has(
        "ERROR: Error in RDB$pages - wrong (missing?) page #40 pageType = 6 pageSequence = 0 relationID = 128"));
    // One error for relation 0 and one for the row of page 40, which shows that the exception did
    // not end the run.
    EXPECT_TRUE(logged.Has("INFO: RDB$Pages checking: found 2 errors"));
  }
  // The constructor itself refuses an empty callback, before any Run. `lowest` and `database` are
  // still those of the block above, since they are fixture members.
  EXPECT_THROW(TRDBPageChecking(*lowest, *database, {}), std::invalid_argument) << "the relation check is required";
}

}  // namespace
