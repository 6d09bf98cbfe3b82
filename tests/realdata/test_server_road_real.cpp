// The raw walker of the server's road on the sound files: from the header through RDB$PAGES it
// reaches exactly the data pages that the relations' pointer pages list, without a note.

#include <gtest/gtest.h>

#include "TestServerRoad.h"
#include "TestSupport.h"

using namespace tolvenik;
using namespace tolvenik::test;
using namespace tolvenik::test::damage;

namespace {

class ServerRoadRealFile : public ::testing::TestWithParam<RealFile> {};

TEST_P(ServerRoadRealFile, ReachesEveryListedDataPage) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  if (f.damaged) GTEST_SKIP() << f.name << " is damaged: its road is broken on purpose";
  const RawFile raw(ReadWholeFile(TestDataDir() / f.name), f.pageSize);

  const ServerRoad road = WalkServerRoad(raw);
  ASSERT_TRUE(road.headerRead);
  EXPECT_TRUE(road.notes.empty()) << road.notes.front();

  // Every data page that a pointer page of a relation the road knows lists, and nothing else.
  std::map<int32_t, std::set<uint32_t>> listed;
  for (uint32_t p = 0; p < raw.PageCount(); ++p) {
    if (raw.Type(p) != kTypePointer || !road.pointerPages.count(raw.Relation(p))) continue;
    const uint16_t count = ReadLeOr<uint16_t>(raw.Page(p), synth::layout::kPpgCount, 0);
    for (size_t i = 0; i < count; ++i)
      if (const uint32_t d = ReadLeOr<uint32_t>(raw.Page(p), synth::layout::kPpgEntries + 4 * i, 0))
        listed[raw.Relation(p)].insert(d);
  }
  for (auto& [relation, pages] : listed) EXPECT_EQ(road.dataPages.at(relation), pages) << "relation " << relation;
  EXPECT_FALSE(road.dataPages.at(0).empty()) << "RDB$PAGES has rows";
  EXPECT_GT(road.pointerPages.size(), 10u) << "RDB$PAGES lists the system relations";
}

// Page 3, RDB$PAGES' first pointer page, is zeroed in this file: the road ends at the header.
TEST(ServerRoadDamagedFile, EndsWhereRdbPagesIsLost) {
  TOLVENIK_REQUIRE_TESTDATA("ods10.1-1k-damaged.gdb");
  const RawFile raw(ReadWholeFile(TestDataDir() / "ods10.1-1k-damaged.gdb"), 1024);
  const ServerRoad road = WalkServerRoad(raw);
  ASSERT_TRUE(road.headerRead);
  ASSERT_FALSE(road.notes.empty());
  EXPECT_EQ(road.notes.front(), "relation 0: page 3 of its chain is not its pointer page");
  EXPECT_EQ(road.DataPageCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(TestData, ServerRoadRealFile, ::testing::ValuesIn(KnownPairRealFiles()), RealFileParamName);

}  // namespace
