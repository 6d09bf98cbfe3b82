// The diagnose list over damaged copies of the real files (the salvage tests' damage maker, one copy
// per kind of damage): on every copy it ends, lets no exception out, has no write refused and leaves
// the file's bytes as they were; damage to a relation's pages is found. A copy that the repair open
// refuses is fine when the refusal says why.
// Every file of the test-data folder, every kind: some 300 diagnoses, about 10 s in an optimised
// build.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "RepairTestDb.h"
#include "TestDamage.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "base/uODSVersions.h"
#include "uHighestDBStructure.h"
#include "uProcedureManager.h"
#include "uRepairDatabase.h"
#include "uRepairOpen.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using namespace tolvenik::test::damage;

namespace {

constexpr auto kRunTimeBound = std::chrono::seconds(60);  // a hang guard, far above the real time
constexpr uint32_t kSeed = 20261218;
constexpr int32_t kMinUserRelationOds8 = 31;
constexpr int32_t kMinUserRelation = 128;

// The kinds that break the structure of a relation's pages: on a pair the engine knows, each that
// hits a page a check reads must make RDB$PAGES or a relation fail. (The header kinds touch no
// relation page; a garbled system record or format descriptor keeps its structure, and the
// low-level checks decode no field value.)
const std::set<std::string> kRelationPageKinds = {"random-bytes",      "zeroed-pages",         "truncated",
                                                  "cut-pointer-chain", "looped-pointer-chain", "looped-fragment-chain"};

struct Outcome {
  bool opened = false;
  std::string openError;
  size_t refusedWrites = 0;
  std::string escaped;  // an exception that left the list
};

// Opens the copy for repair and runs the diagnose list over it; everything is closed on return.
Outcome Diagnose(const std::string& path) {
  Outcome o;
  try {
    std::unique_ptr<TLowestDBStructure> lowest;
    try {
      lowest = OpenRepairDatabase({path});
    } catch (const UnrecognizedDatabaseException& e) {
      o.openError = e.what();
      return o;
    }
    o.opened = true;
    TRepairDatabase database(lowest.get());
    TProcedureManager manager(*lowest, database);
    o.refusedWrites = manager.RunDiagnose();
  } catch (const std::exception& e) {
    o.escaped = e.what();
  } catch (...) {
    o.escaped = "a non-standard exception";
  }
  return o;
}

// The relations the list checked: RDB$PAGES and those of its "Checking <name> (<id>)..." lines.
std::set<int32_t> CheckedRelations(const std::vector<std::string>& lines) {
  std::set<int32_t> relations{0};
  const std::regex checking(R"(^DEBUG: Checking .*\((\d+)\)\.\.\.$)");
  std::smatch m;
  for (const std::string& line : lines)
    if (std::regex_match(line, m, checking)) relations.insert(std::stoi(m[1]));
  return relations;
}

// The pages the checks of these relations read in the intact file: their pointer pages and the data
// pages those list.
std::set<uint32_t> CheckedPages(const RawFile& raw, const std::set<int32_t>& relations) {
  std::set<uint32_t> pages;
  for (const auto& [relation, chain] : PointerChains(raw)) {
    if (!relations.count(relation)) continue;
    for (const auto& [sequence, pointer] : chain) {
      pages.insert(pointer);
      const ByteSpan page = raw.Page(pointer);
      const uint16_t count = ReadLeOr<uint16_t>(page, L::kPpgCount, 0);
      for (size_t i = 0; i < count; ++i)
        if (const uint32_t data = ReadLeOr<uint32_t>(page, L::kPpgEntries + i * L::kPpgEntrySize, 0); data != 0)
          pages.insert(data);
    }
  }
  return pages;
}

// What the damage maker needs of the intact file: its user data pages from its bytes, its formats
// from the engine.
Target MakeTarget(const RealFile& f, const RawFile& raw, const std::filesystem::path& intact) {
  Target target{raw, {}, {}, {}, f.odsMajor == 8 ? kMinUserRelationOds8 : kMinUserRelation,
                TODSPair{f.odsMajor, f.odsMinor} == TODSPair{15, 0}};
  std::set<uint32_t> userPages;
  for (uint32_t p = 0; p < raw.PageCount(); ++p)
    if (raw.Type(p) == kTypeData && raw.Relation(p) >= target.firstUser && raw.SlotCount(p) > 0) {
      userPages.insert(p);
      target.relationsWithRows.insert(raw.Relation(p));
    }
  target.userDataPages.assign(userPages.begin(), userPages.end());
  try {
    auto lowest = OpenLowest({intact.string()});
    THighestDBStructure structure(lowest.get());
    target.formats = ReadFormatRefs(structure);
  } catch (const std::exception&) {
    // no formats: the format-descriptor kind is skipped for this file
  }
  return target;
}

class DiagnoseDamaged : public EngineFixture, public ::testing::WithParamInterface<RealFile> {
protected:
  RepairLogCapture logged;
};

TEST_P(DiagnoseDamaged, EndsRaisesNothingAndNeverWrites) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  TempDir dir;
  const auto intact = dir.CopyTestFile(f.name);
  const RawFile raw(ReadWholeFile(intact), f.pageSize);
  const Target target = MakeTarget(f, raw, intact);
  const auto pair = FindKnownODS({f.odsMajor, f.odsMinor});
  const Outcome sound = Diagnose(intact.string());
  ASSERT_TRUE(sound.opened) << sound.openError;
  ASSERT_EQ(sound.refusedWrites, 0u);
  const std::set<uint32_t> checkedPages = CheckedPages(raw, CheckedRelations(logged.lines));

  size_t diagnosed = 0;
  for (const Damage& dmg : MakeDamage(target, kSeed ^ NameHash(f.name))) {
    SCOPED_TRACE(f.name + " " + dmg.kind);
    if (!dmg.skipped.empty()) continue;
    const auto copy = dir / (dmg.kind + "-" + f.name);
    WriteWholeFile(copy, dmg.bytes);
    ui.odsAnswers.clear();
    ui.pageSizeAnswers.clear();
    if (dmg.header) {
      ui.odsAnswers.push_back(pair ? std::string(kKnownODSPairs[*pair].label) : std::string());
      ui.pageSizeAnswers.push_back(std::to_string(f.pageSize));
    }
    log.Clear();
    logged.Clear();
    auto task = std::async(std::launch::async, [&] { return Diagnose(copy.string()); });
    if (task.wait_for(kRunTimeBound) != std::future_status::ready)
      ADD_FAILURE() << "the diagnosis did not end within " << kRunTimeBound.count() << " s; waiting for it";
    const Outcome o = task.get();
    ++diagnosed;

    EXPECT_TRUE(o.escaped.empty()) << o.escaped;
    EXPECT_EQ(o.refusedWrites, 0u) << "a procedure of the list tried to write";
    EXPECT_EQ(ReadWholeFile(copy), dmg.bytes) << "the file changed";
    if (!o.opened) {
      EXPECT_NE(o.openError, "") << "the refusal says why";
      std::cout << f.name << " " << dmg.kind << ": not opened: " << o.openError << "\n";
      continue;
    }
    EXPECT_TRUE(logged.Has("INFO: Running procedure: Header page check")) << "the list ran";
    const bool hitsCheckedPage = std::any_of(dmg.pages.begin(), dmg.pages.end(),
                                             [&](uint32_t p) { return checkedPages.count(p) > 0; });
    if (pair && kRelationPageKinds.count(dmg.kind) && hitsCheckedPage) {
      EXPECT_FALSE(logged.Has("INFO: Checking of RDB$Pages consistency: Ok") &&
                   logged.Has("INFO: Low-level check of all relations: Ok"))
          << "the damage is not found";
    }
    std::cout << f.name << " " << dmg.kind << ": " << logged.CountStartingWith("ERROR: ") << " Error lines of "
              << logged.lines.size() << "\n";
  }
  EXPECT_GT(diagnosed, 0u);
}

INSTANTIATE_TEST_SUITE_P(TestData, DiagnoseDamaged, ::testing::ValuesIn(RealFiles()), RealFileParamName);

}  // namespace
