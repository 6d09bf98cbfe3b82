// The procedure manager's lists, the list runner, and the diagnose list over every real file: it
// never writes, its header check and RDB$PAGES check give what the files are.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "RepairRealFileTest.h"
#include "RepairTestDb.h"
#include "SynthLargeTable.h"
#include "TestDatabase.h"
#include "uHeaderTrust.h"
#include "uProcedureManager.h"
#include "uReadOnlyRun.h"
#include "uRepairDatabase.h"
#include "uRepairWriteGuard.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;

namespace {

class RecordingProgress : public IRepairProgress {
public:
  void SetMaximum(uint64_t m) override { calls.push_back("max " + std::to_string(m)); }
  void SetPosition(uint64_t p) override { calls.push_back("pos " + std::to_string(p)); }
  void SetCurrentText(const std::string& t) override { calls.push_back("text " + t); }
  std::vector<std::string> calls;
};

// A procedure that answers Run as it is told, or throws.
class ScriptedProcedure : public TAbstractProcedure {
public:
  enum class Outcome { Completed, FoundDamage, Throws };
  ScriptedProcedure(TLowestDBStructure& lowest, std::string name, Outcome outcome)
      : TAbstractProcedure(lowest), name_(std::move(name)), outcome_(outcome) {}
  [[nodiscard]] std::string GetName() const override { return name_; }
  [[nodiscard]] bool Run() override {
    ++runs;
    RepairProgress().SetCurrentText(name_);
    if (outcome_ == Outcome::Throws) throw std::runtime_error("the page cannot be read");
    return outcome_ == Outcome::FoundDamage;
  }
  int runs = 0;

private:
  std::string name_;
  Outcome outcome_;
};

class ProcedureManagerTest : public EngineFixture {
protected:
  TempDir dir;
  RepairLogCapture logged;
};

TEST_F(ProcedureManagerTest, RunnerLogsEachProcedureAndGoesOnAfterAnException) {
  PagesDb built;
  auto lowest = OpenForRepair(built.db, dir);
  using O = ScriptedProcedure::Outcome;
  ProcedureList list;
  for (const auto& [name, outcome] : std::vector<std::pair<std::string, O>>{
           {"First", O::Completed}, {"Second", O::Throws}, {"Third", O::FoundDamage}, {"Fourth", O::Completed}})
    list.push_back(std::make_unique<ScriptedProcedure>(*lowest, name, outcome));
  RecordingProgress progress;
  logged.Clear();

  RunProcedureList(list, &progress);
  EXPECT_EQ(logged.lines, (std::vector<std::string>{
                              "INFO: Running procedure: First",
                              "INFO: First: Ok",
                              "INFO: Running procedure: Second",
                              "ERROR: Second: the page cannot be read",
                              "INFO: Running procedure: Third",
                              "INFO: Running procedure: Fourth",
                              "INFO: Fourth: Ok",
                          }));
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"text First", "text Second", "text Third", "text Fourth"}));
  EXPECT_EQ(&RepairProgress(), &RepairProgress());
  RepairProgress().SetCurrentText("after the run");
  EXPECT_EQ(progress.calls.size(), 4u) << "the run's progress is put away after it";

  RunProcedureList(list);
  for (const auto& p : list) EXPECT_EQ(static_cast<ScriptedProcedure&>(*p).runs, 2) << "a list runs again";
}

TEST_F(ProcedureManagerTest, ListsInRunOrderAndOwned) {
  PagesDb built;
  // A user relation with one pointer page of one data page, so that the check of all relations
  // has something to check.
  const uint32_t data = built.db.AddDataPage(128, 0);
  (void)built.db.AddRecord(data, {.data = std::vector<uint8_t>(20, 7)});
  const uint32_t pointer = built.db.AddPointerPage(128, 0, 0, {data});
  built.Row({.page = static_cast<int32_t>(pointer), .relation = 128, .type = 4});
  auto lowest = OpenForRepair(built.db, dir);
  TRepairDatabase database(lowest.get());
  TProcedureManager manager(*lowest, database);
  EXPECT_EQ(manager.GetDiagnoseNames(), (std::vector<std::string>{"Header page check", "Checking of RDB$Pages consistency",
                                             "Low-level check of all relations"}));
  std::vector<std::string> repairNames;
  for (const auto& procedure : manager.GetRepairList()) repairNames.push_back(procedure->GetName());
  EXPECT_EQ(repairNames, (std::vector<std::string>{"Header page recovery",
                                                   "Index Root Pages and Transaction Inventory Pages repairing",
                                                   "Repair of all relations", "Page inventory pages repair"}));

  logged.Clear();
  EXPECT_EQ(manager.RunDiagnose(), 0u);
  const auto first = logged.lines;
  EXPECT_TRUE(logged.Has("INFO: Header page check: Ok"));
  EXPECT_TRUE(logged.Has("INFO: Checking of RDB$Pages consistency: Ok"));
  EXPECT_TRUE(logged.Has("INFO: Low-level check of all relations: Ok"));
  EXPECT_TRUE(logged.Has("INFO: Relation  (128) is OK"));
  logged.Clear();
  EXPECT_EQ(manager.RunDiagnose(), 0u);
  EXPECT_EQ(logged.lines, first) << "the same objects run again";
  logged.Clear();
  EXPECT_TRUE(manager.RunRepair()) << "the repair list ends with every volume synced";
  EXPECT_EQ(logged.CountStartingWith("ERROR: "), 0u);
}

// The repair list goes on after a procedure throws, and ends with the volumes synced.
TEST_F(ProcedureManagerTest, RepairListGoesOnAfterAProcedureThrows) {
  PagesDb built;
  auto lowest = OpenForRepair(built.db, dir);
  TRepairDatabase database(lowest.get());
  TProcedureManager manager(*lowest, database);
  using O = ScriptedProcedure::Outcome;
  auto throws = std::make_unique<ScriptedProcedure>(*lowest, "Thrower", O::Throws);
  auto after = std::make_unique<ScriptedProcedure>(*lowest, "After", O::Completed);
  ScriptedProcedure& afterRef = *after;
  manager.AppendRepairProcedure(std::move(throws));
  manager.AppendRepairProcedure(std::move(after));
  logged.Clear();
  EXPECT_TRUE(manager.RunRepair());
  EXPECT_EQ(afterRef.runs, 1);
  std::vector<std::string> runLines;
  for (const std::string& line : logged.lines)
    if (line.rfind("INFO: Running procedure: ", 0) == 0 || line.rfind("ERROR: ", 0) == 0 || line.ends_with(": Ok"))
      runLines.push_back(line);
  EXPECT_EQ(runLines, (std::vector<std::string>{
                          "INFO: Running procedure: Header page recovery",
                          "INFO: Header page recovery: Ok",
                          "INFO: Running procedure: Index Root Pages and Transaction Inventory Pages repairing",
                          "INFO: Index Root Pages and Transaction Inventory Pages repairing: Ok",
                          "INFO: Running procedure: Repair of all relations",
                          "INFO: Repair of all relations: Ok",
                          "INFO: Running procedure: Page inventory pages repair",
                          "INFO: Finished PIPs repair: Ok",
                          "INFO: Page inventory pages repair: Ok",
                          "INFO: Running procedure: Thrower",
                          "ERROR: Thrower: the page cannot be read",
                          "INFO: Running procedure: After",
                          "INFO: After: Ok",
                      }));
}

// The large synthetic table with RDB$PAGES listing its pointer pages (over two data pages of
// RDB$PAGES on small pages): the whole list finds it sound.
TEST_F(ProcedureManagerTest, LargeSyntheticTableListedInRdbPagesIsSound) {
  synth::SynthOptions options;
  options.pageSize = 1024;
  const std::string path = (dir / "large.fdb").string();
  const auto stats = synth::SynthLargeTable::WriteFile(path, uint64_t{9000} * options.pageSize, options, 130, "ROWS",
                                                      synth::SynthRowKind::Integers, true);
  ASSERT_GT(stats.pointerPages, 30u) << "more RDB$PAGES rows than one of its data pages holds";
  auto lowest = OpenRepairDatabase({path});
  TRepairDatabase database(lowest.get());
  TProcedureManager manager(*lowest, database);
  logged.Clear();
  EXPECT_EQ(manager.RunDiagnose(), 0u);
  for (const std::string ok : {"INFO: Header page check: Ok", "INFO: Checking of RDB$Pages consistency: Ok",
                               "INFO: Low-level check of all relations: Ok", "INFO: Relation ROWS (130) is OK"})
    EXPECT_TRUE(logged.Has(ok)) << ok;
  EXPECT_EQ(logged.CountStartingWith("ERROR: "), 0u);
  EXPECT_EQ(logged.CountStartingWith("DEBUG: Found pointer page #"), stats.pointerPages + 3u)
      << "RDB$PAGES, RDB$RELATIONS, RDB$FORMATS and every pointer page of the table";
}

// While the diagnosis runs every write is refused and counted; the guard set before comes back.
TEST_F(ProcedureManagerTest, ReadOnlyRunRefusesAndCountsWrites) {
  PagesDb built;
  const std::string path = (dir / "ro.fdb").string();
  built.db.WriteFile(path);
  auto lowest = OpenRepairDatabase({path});
  TRepairWriteGuard repairGuard(*lowest);
  lowest->SetWriteGuard(&repairGuard);
  const auto before = ReadWholeFile(path);
  TBuffer page;
  lowest->ReadPage(page, 4);
  page.Image().MutableBytes()[600] ^= 0xFF;
  {
    TReadOnlyRunScope readOnly(*lowest);
    EXPECT_THROW(lowest->WritePage(4, page), PageWriteRefused);
    EXPECT_THROW(lowest->WritePage(0, page), PageWriteRefused);
    EXPECT_EQ(readOnly.RefusedWrites(), 2u);
  }
  (void)lowest->Flush();
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(lowest->GetWriteGuard(), &repairGuard);
  lowest->WritePage(4, page);
  (void)lowest->Flush();
  EXPECT_NE(ReadWholeFile(path), before) << "the repair guard lets this write through";
}

// --- the diagnose list over the real files -------------------------------------------------------

// Why the header check fails on a real file; the others pass. InterBase 2009 (ODS 13), InterBase XE
// (15) and XE3 (16) lie outside the majors the check accepts, and so does Firebird 4's ODS 13
// (Firebird 3 and 4 pages carry no checksum, which no longer counts against them).
const std::map<std::string, std::string>& HeaderFailures() {
  static const std::map<std::string, std::string> failures = {
      {"fb40-ods13-8k-fbtest40.fdb", "the ODS major 13 is outside 8 to 12"},
      {"ib2009-13.2-4k-states.ib", "the ODS major 13 is outside 8 to 12"},
      {"ib2009-8k-dbutilstest.ib", "the ODS major 13 is outside 8 to 12"},
      {"ibxe-1k-employee.ib", "the ODS major 15 is outside 8 to 12"},
      {"ibxe-4k-events.gdb", "the ODS major 15 is outside 8 to 12"},
      {"ibxe-4k-dbdemos.gdb", "the ODS major 15 is outside 8 to 12"},
      {"ibxe3-ods16-4k-pharmacy.ib",
       "the ODS major 16 is outside 8 to 12; RDB$PAGES starts at page 1048576, not 3; the oldest transaction 0 is not "
       "below the next transaction 0"},
      // A sound file whose header says no transaction ever ran: oldest and next are both 1.
      {"ods10.1-4k-as3ap.fdb", "the oldest transaction 1 is not below the next transaction 1"},
  };
  return failures;
}

// Why the header's counters cannot be trusted on a real file; on every other file the rule holds,
// the highest TIP sequence of RDB$PAGES being next / ((page size - 20) * 4). The damaged file's
// RDB$PAGES cannot be read, nor (yet) the RDB$PAGES records of Firebird 3 and 4; the ODS 16 header
// keeps its counters elsewhere.
const std::map<std::string, std::string>& UntrustedHeaders() {
  static const std::map<std::string, std::string> untrusted = {
      {"ods10.1-1k-damaged.gdb", "RDB$PAGES lists no transaction inventory page"},
      {"fb30-ods12-4k-fbtest30.fdb", "RDB$PAGES lists no transaction inventory page"},
      {"fb40-ods13-8k-fbtest40.fdb", "RDB$PAGES lists no transaction inventory page"},
      {"ibxe3-ods16-4k-pharmacy.ib", "the next transaction is 0"},
  };
  return untrusted;
}

class DiagnoseRealFile : public RepairRealFileTest {};

TEST_P(DiagnoseRealFile, ReadsOnlyAndJudgesHeaderAndRdbPages) {
  const RealFile& f = GetParam();
  {
    auto lowest = OpenRepairDatabase({copy.string()});
    TRepairDatabase database(lowest.get());
    TProcedureManager manager(*lowest, database);
    logged.Clear();
    EXPECT_EQ(manager.RunDiagnose(), 0u) << "no write reached the write road";

    const auto failure = HeaderFailures().find(f.name);
    if (failure == HeaderFailures().end()) {
      EXPECT_TRUE(logged.Has("INFO: Header page check: Ok"));
      EXPECT_EQ(logged.CountStartingWith("ERROR: Header page check failed: "), 0u);
    } else {
      EXPECT_TRUE(logged.Has("ERROR: Header page check failed: " + failure->second + "."));
      EXPECT_FALSE(logged.Has("INFO: Header page check: Ok"));
    }
    if (f.knownPair && !f.damaged) {
      EXPECT_TRUE(logged.Has("INFO: Checking of RDB$Pages consistency: Ok"));
    }
    // A pair the engine does not know: the header check only, and one line in place of the others.
    const std::string notKnown = "ERROR: The ODS pair " + OdsPairText(lowest->GetODSPair()) +
                                 " is not one this program knows: RDB$PAGES and the relations are not checked.";
    EXPECT_EQ(logged.Has(notKnown), !f.knownPair) << notKnown;
    EXPECT_EQ(logged.CountStartingWith("ERROR: The ODS pair "), f.knownPair ? 0u : 1u);
    EXPECT_EQ(logged.Has("INFO: Running procedure: Checking of RDB$Pages consistency"), f.knownPair);
    EXPECT_EQ(logged.Has("INFO: Running procedure: Low-level check of all relations"), f.knownPair);
    EXPECT_FALSE(logged.Has("ERROR: No relation to check: RDB$PAGES lists none.") && !f.damaged)
        << "a sound file has relations to check";
    const THeaderTrust trust = HeaderCanBeTrusted(*lowest, database);
    const auto untrusted = UntrustedHeaders().find(f.name);
    EXPECT_EQ(trust.reason, untrusted == UntrustedHeaders().end() ? std::string() : untrusted->second);
    EXPECT_EQ(trust.trusted, untrusted == UntrustedHeaders().end());
    if (f.damaged) {
      EXPECT_TRUE(logged.Has("ERROR: RDB$Pages has critical errors."));
      EXPECT_TRUE(logged.Has("ERROR: RDB$Pages has no readable record."));
      EXPECT_EQ(logged.important,
                std::vector<std::string>{"RDBPages is corrupted. RDB$Pages is the important system table, so you "
                                         "need to use Tolvenik Extractor."});
    }
  }
  EXPECT_EQ(ReadWholeFile(copy), before) << "the file is unchanged";
}

// The pair as the line names it: Firebird's flag taken off the major.
TEST(OdsPairText, NamesTheMajorWithoutFirebirdsFlag) {
  EXPECT_EQ(OdsPairText({0x800C, 0}), "12.0");
  EXPECT_EQ(OdsPairText({0x800D, 0}), "13.0");
  EXPECT_EQ(OdsPairText({16, 0}), "16.0");
  EXPECT_EQ(OdsPairText({10, 1}), "10.1");
}

INSTANTIATE_TEST_SUITE_P(TestData, DiagnoseRealFile, ::testing::ValuesIn(RealFiles()), RealFileParamName);

}  // namespace
