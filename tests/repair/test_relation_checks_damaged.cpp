// The relation checks over damaged copies of real files (the salvage tests' damage maker): on every
// copy they end, never write and never let an exception out, whatever the damage, and damage to a
// relation's pages is found.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "RepairLogCapture.h"
#include "TestDamage.h"
#include "TestSupport.h"
#include "uAllRelationsCheck.h"
#include "uRelationBaseCheck.h"
#include "uRepairDatabase.h"
#include "uRepairOpen.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using namespace tolvenik::test::damage;

namespace {

constexpr auto kCheckTimeBound = std::chrono::seconds(30);  // a hang guard, far above the real time
constexpr uint32_t kSeed = 20261218;
constexpr int32_t kMinUserRelationOds8 = 31;
constexpr int32_t kMinUserRelation = 128;

// The kinds that break the structure of a relation's pages: each must make a relation CORRUPT or
// the check of RDB$PAGES' own pages fail. (The header kinds touch no relation page; a garbled
// system record keeps its structure, and the low-level checks do not decode field values.)
const std::set<std::string> kRelationPageKinds = {"random-bytes",        "zeroed-pages",         "truncated",
                                                  "cut-pointer-chain",   "looped-pointer-chain", "looped-fragment-chain"};

struct Outcome {
  bool opened = false;
  std::string openError;
  bool allCorrupt = false;
  bool pagesCorrupt = false;
  std::string escaped;  // an exception that left a check
};

// Opens the copy for repair and runs the check of all relations, then the check of RDB$PAGES.
Outcome RunChecks(const std::string& path) {
  Outcome o;
  std::unique_ptr<TLowestDBStructure> lowest;
  try {
    lowest = OpenRepairDatabase({path});
  } catch (const std::exception& e) {
    o.openError = e.what();
    return o;
  }
  o.opened = true;
  try {
    TRepairDatabase database(lowest.get());
    o.allCorrupt = TAllRelationsCheck(*lowest, database).Run();
    o.pagesCorrupt = TRelationBaseCheck(*lowest, 0, database).Run();
  } catch (const std::exception& e) {
    o.escaped = e.what();
  } catch (...) {
    o.escaped = "a non-standard exception";
  }
  return o;
}

}  // namespace

class RelationChecksOnDamage : public EngineFixture, public ::testing::WithParamInterface<std::string> {
protected:
  AllLogCapture logged;
};

TEST_P(RelationChecksOnDamage, EndNeverWriteAndNeverRaise) {
  const std::string name = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(name);
  const RealFile* file = nullptr;
  for (const auto& f : RealFiles())
    if (f.name == name) file = &f;
  ASSERT_NE(file, nullptr);
  TempDir dir;
  RawFile raw(ReadWholeFile(TestDataDir() / name), file->pageSize);
  Target target{raw, {}, {}, {}, file->odsMajor == 8 ? kMinUserRelationOds8 : kMinUserRelation, false};
  std::set<uint32_t> userPages;
  for (uint32_t p = 0; p < raw.PageCount(); ++p)
    if (raw.Type(p) == kTypeData && raw.Relation(p) >= target.firstUser && raw.SlotCount(p) > 0) {
      userPages.insert(p);
      target.relationsWithRows.insert(raw.Relation(p));
    }
  target.userDataPages.assign(userPages.begin(), userPages.end());

  size_t checked = 0;
  for (const Damage& dmg : MakeDamage(target, kSeed ^ NameHash(name))) {
    SCOPED_TRACE(name + " " + dmg.kind);
    if (!dmg.skipped.empty()) continue;
    const auto copy = dir / (dmg.kind + "-" + name);
    WriteWholeFile(copy, dmg.bytes);
    ui.pageSizeAnswers.clear();
    if (dmg.header) ui.pageSizeAnswers.push_back(std::to_string(file->pageSize));
    logged.lines.clear();
    auto task = std::async(std::launch::async, [&] { return RunChecks(copy.string()); });
    if (task.wait_for(kCheckTimeBound) != std::future_status::ready)
      ADD_FAILURE() << "the checks did not end within " << kCheckTimeBound.count() << " s; waiting for them";
    const Outcome o = task.get();
    EXPECT_TRUE(o.escaped.empty()) << o.escaped;
    EXPECT_EQ(ReadWholeFile(copy), dmg.bytes) << "a check wrote to the file";
    if (o.opened && kRelationPageKinds.count(dmg.kind)) {
      EXPECT_TRUE(o.allCorrupt || o.pagesCorrupt) << "the damage is not found";
    }
    ++checked;
    std::cout << name << " " << dmg.kind << ": "
              << (o.opened ? std::string("all relations ") + (o.allCorrupt ? "CORRUPT" : "OK") + ", RDB$PAGES " +
                                 (o.pagesCorrupt ? "CORRUPT" : "OK")
                           : "not opened: " + o.openError.substr(0, 80))
              << ", " << logged.lines.size() << " log lines\n";
  }
  EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(TestData, RelationChecksOnDamage,
                         ::testing::Values("fb25-4k-employee.fdb", "ibxe-1k-employee.ib", "ods08.0-1k-test.gdb"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
