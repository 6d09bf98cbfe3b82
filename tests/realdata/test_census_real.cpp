#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "TestDatabase.h"
#include "pages/uDataPointerPage.h"

using namespace tolvenik;
using namespace tolvenik::test;

class CensusRealFile : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

TEST_P(CensusRealFile, CompletesAndAgreesWithPointerPages) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  auto lowest = OpenLowest({(TestDataDir() / f.name).string()});
  const TMemTable& table = lowest->LoadPages();
  const auto& counts = lowest->GetCounters();

  EXPECT_EQ(table.Count(), lowest->GetStoredPageTotal());
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), table.Count()) << "every page is counted once";
  EXPECT_EQ(counts[1], 1) << "one header page for one volume";
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_TRUE(host.summaryTotal.has_value());

  if (f.damaged) {
    EXPECT_GT(counts[13] + lowest->GetUndefinedPageCount(), 0u) << "a damaged file shows its damage";
    return;
  }
  EXPECT_EQ(counts[13], 0) << "no bad page in an undamaged file";
  EXPECT_FALSE(log.HasContaining("Error", "Found unrecognized page"));
  EXPECT_FALSE(log.HasContaining("Error", "Error of decoding page"));
  EXPECT_FALSE(log.HasContaining("Error", "Error of loading page-data"));

  // Each relation's data pages in the census equal the data pages its pointer pages list.
  std::map<int32_t, std::set<uint32_t>> listed;
  for (uint32_t p : lowest->PointerPages()) {
    auto page = LoadPage<TDataPointerPage>(lowest.get(), p);
    for (uint32_t d : page->GetDataPageNumbers())
      if (d != 0) listed[page->GetRelation()].insert(d);
  }
  std::map<int32_t, std::set<uint32_t>> censused;
  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    const auto* pages = lists.GetByIndex(i, rel);
    censused[rel].insert(pages->begin(), pages->end());
  }
  // Every listed data page is in the census under its relation. The census also finds data pages
  // that no pointer page lists any more: released pages keep their bytes. Each of those must be
  // marked free in its page inventory page (bit set = free; the inventory pages cover
  // (page size - 20) * 8 pages each, the first at page 1, the k-th at page k * that - 1), or carry
  // the sequence 0x7FFFFFFF with which InterBase XE keeps data pages outside its pointer pages.
  const uint32_t perPip = (lowest->GetPageSize() - 20) * 8;
  size_t orphans = 0;
  for (const auto& [rel, pages] : listed) {
    SCOPED_TRACE("relation " + std::to_string(rel));
    for (uint32_t d : pages) EXPECT_TRUE(censused[rel].count(d)) << "listed data page " << d << " not in the census";
  }
  for (const auto& [rel, pages] : censused) {
    for (uint32_t d : pages) {
      if (listed[rel].count(d)) continue;
      ++orphans;
      if (table[d].sequence == INT32_MAX) continue;
      const uint32_t pip = d / perPip == 0 ? 1 : (d / perPip) * perPip - 1;
      const uint32_t bit = d % perPip;
      TBuffer page;
      lowest->ReadPage(page, pip);
      ASSERT_GT(page.GetSize(), 20 + bit / 8);
      EXPECT_EQ(page.Image().Bytes()[0], 2) << "page inventory page " << pip;
      EXPECT_TRUE(page.Image().Bytes()[20 + bit / 8] & (1u << (bit % 8)))
          << "data page " << d << " of relation " << rel << " is listed by no pointer page and not free";
    }
  }
  std::cout << f.name << ": " << orphans << " released data pages found besides the listed ones\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, CensusRealFile, ::testing::ValuesIn(KnownPairRealFiles()), RealFileParamName);

TEST(CensusDamagedFile, ReportsItsDamagedPages) {
  TOLVENIK_REQUIRE_TESTDATA("ods10.1-1k-damaged.gdb");
  RecordingLog log;
  RecordingHost host;
  ScriptedUi ui;
  ScopedEngineServices services(&log, &host, &ui);
  auto lowest = OpenLowest({(TestDataDir() / "ods10.1-1k-damaged.gdb").string()});
  const auto& counts = lowest->GetCounters();
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), lowest->LoadPages().Count());
  EXPECT_GT(counts[13], 0);
  EXPECT_TRUE(log.HasContaining("Error", "Found unrecognized page #"));
  EXPECT_TRUE(log.Has("Warning", "Found " + std::to_string(lowest->GetUndefinedPageCount()) +
                                     " undefined or unrecognized pages."));
  std::cout << "damaged file: " << counts[13] << " bad pages, " << lowest->GetUndefinedPageCount()
            << " undefined or unrecognized pages of " << lowest->LoadPages().Count() << "\n";
}
