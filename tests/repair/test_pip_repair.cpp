// The page inventory page repair: where the PIPs lie, the generated templates, and what the repair
// writes on damaged, grown and sound databases, judged by the bytes of every page.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RepairPageDiff.h"
#include "RepairTestDb.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "pages/uBasicPage.h"
#include "uPIPRepair.h"
#include "uRepairOpen.h"
#include "uRepairPages.h"
#include "uRepairWriteGuard.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kSmallPage = 1024;
constexpr uint32_t kSmallPpp = 8032;  // (1024 - 20) * 8

// A page inventory page as the repair makes it: type 2, flags 0, checksum 12345, the lowest-free
// word, and bit bytes given from offset 20 on as a fill and the bytes that differ from it.
Bytes PipImage(uint32_t lowestFree, uint8_t fill, const std::vector<std::pair<size_t, uint8_t>>& bytes = {}) {
  Bytes page(kSmallPage, fill);
  std::fill(page.begin(), page.begin() + 20, uint8_t{0});
  page[0] = 2;
  WriteLe<uint16_t>(page, 2, 12345);
  WriteLe<uint32_t>(page, 16, lowestFree);
  for (const auto& [offset, value] : bytes) page[offset] = value;
  return page;
}

void PutPage(Bytes& file, uint32_t pageNo, const Bytes& image) {
  std::copy(image.begin(), image.end(), file.begin() + static_cast<std::ptrdiff_t>(pageNo) * image.size());
}

class PipRepairTest : public EngineFixture {
protected:
  // Runs the repair over a fresh open of the file; returns its result and keeps its lines.
  bool RunRepair(const std::filesystem::path& path, const std::filesystem::path& patterns) {
    auto lowest = OpenRepairDatabase({path.string()});
    logged.Clear();
    TPIPRepair repair(*lowest, patterns);
    EXPECT_EQ(repair.GetName(), "Page inventory pages repair");
    return repair.Run();
  }

  TempDir dir;
  RepairLogCapture logged;
  const std::filesystem::path generated{TOLVENIK_PIP_PATTERNS_DIR};
};

}  // namespace

// --- where the PIPs lie --------------------------------------------------------------------------

TEST(PipRepairPositions, ByPageSizeAndPageCount) {
  struct Case {
    uint32_t pageSize;
    uint64_t pageCount;
    std::vector<TPipPosition> positions;
  };
  const std::vector<Case> cases = {
      {4096, 100000, {{1, false}, {32607, false}, {65215, false}, {97823, true}}},
      {4096, 20000, {{1, true}}},
      {4096, 32607, {{1, true}}},
      {4096, 32608, {{1, false}, {32607, true}}},
      {1024, 9000, {{1, false}, {8031, true}}},
      {1024, 8031, {{1, true}}},
      {1024, 16063, {{1, false}, {8031, true}}},
      {1024, 16064, {{1, false}, {8031, false}, {16063, true}}},
      {16384, 300000, {{1, false}, {130911, false}, {261823, true}}},
      {3000, 100000, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PipPositions(c.pageCount, PagesPerPip(c.pageSize)), c.positions) << c.pageSize << " x " << c.pageCount;
}

// --- the generated templates ---------------------------------------------------------------------

// Each template is one page: type 2, flags 0, checksum 12345, the lowest-free word (offset 16) at
// the number of pages one PIP covers, and every page bit 0 (in use). The copy beside the test
// program (the repair's default folder) is the same.
TEST(PipTemplates, GeneratedFilesHoldOnePageWithEveryPageInUse) {
  ASSERT_EQ(DefaultPatternsDir(), std::filesystem::canonical("/proc/self/exe").parent_path() / "Patterns");
  for (const uint32_t size : {1024u, 2048u, 4096u, 8192u, 16384u}) {
    SCOPED_TRACE(size);
    const Bytes file = ReadWholeFile(std::filesystem::path(TOLVENIK_PIP_PATTERNS_DIR) / PipTemplateName(size));
    ASSERT_EQ(file.size(), size);
    EXPECT_EQ(file[0], 2);
    EXPECT_EQ(file[1], 0);
    EXPECT_EQ(ReadLe<uint16_t>(file, 2), 12345);
    EXPECT_EQ(ReadLe<uint32_t>(file, 16), (size - 20) * 8);
    Bytes rest(file.begin() + 4, file.end());
    std::fill(rest.begin() + 12, rest.begin() + 16, uint8_t{0});  // the lowest-free word
    EXPECT_EQ(rest, Bytes(size - 4, 0));
    EXPECT_EQ(ReadWholeFile(DefaultPatternsDir() / PipTemplateName(size)), file);
  }
  EXPECT_EQ(PipTemplateName(4096), "pip4096.pat");
}

// --- fixtures ------------------------------------------------------------------------------------

// A small 1 KiB database (pages 0..5, so its only PIP, page 1, is the last one and covers pages
// 0..8031) with one change per case. Each case gives the file it expects after the run; then a
// second run on a fresh open writes nothing.
TEST_F(PipRepairTest, SmallDatabaseByCase) {
  const std::filesystem::path noFolder = dir / "none";
  // Folders of templates that must not be used: one byte short, one byte long, marking pages free.
  const auto templateFolder = [&](const std::string& name, const std::function<void(Bytes&)>& edit) {
    const std::filesystem::path folder = dir / name;
    std::filesystem::create_directories(folder);
    Bytes image = ReadWholeFile(generated / "pip1024.pat");
    edit(image);
    WriteWholeFile(folder / "pip1024.pat", image);
    return folder;
  };
  const std::filesystem::path shortFolder = templateFolder("short", [](Bytes& t) { t.resize(kSmallPage - 1); });
  const std::filesystem::path longFolder = templateFolder("long", [](Bytes& t) { t.push_back(0); });
  const std::filesystem::path freeFolder = templateFolder("free", [](Bytes& t) { t[kSmallPage - 1] = 0x01; });
  // The generated folder named relative to the working folder, which whoever starts the program
  // chooses.
  const std::filesystem::path relativeFolder = std::filesystem::relative(generated);
  ASSERT_TRUE(relativeFolder.is_relative());
  // The replaced PIP of pages 0..5: pages 6..8031 free, the lowest free page 6.
  const Bytes rebuilt = PipImage(6, 0xFF, {{20, 0xC0}});
  const std::string created = "INFO: Created new PIP page #1";
  const std::string finished = "INFO: Finished PIPs repair: Ok";

  struct Case {
    std::string what;
    std::function<void(SynthDb&)> damage;
    std::filesystem::path patterns;  // empty: the generated folder
    bool fails;
    std::function<void(Bytes&)> expect;  // edits the file before the run into the expected one
    std::vector<std::string> lines;      // lines the run must log
  };
  const std::vector<Case> cases = {
      {"sound",
       [](SynthDb&) {},
       {},
       false,
       [](Bytes&) {},
       {"DEBUG: PIP is Ok at #1", "DEBUG: Check Ok with PIP page #1", finished}},
      {"page 1 zeroed",
       [](SynthDb& db) { db.ZeroPage(1); },
       {},
       false,
       [&](Bytes& f) { PutPage(f, 1, rebuilt); },
       {"DEBUG: Creating new PIP page #1", created, finished}},
      {"page 1 a B-tree page with flags",
       [](SynthDb& db) {
         db.SetByte(1, 0, 7);
         db.SetByte(1, 1, 0x05);
       },
       {},
       false,
       [&](Bytes& f) { PutPage(f, 1, rebuilt); },
       {created, finished}},
      {"page 1 a PIP with a wrong checksum",
       [](SynthDb& db) { db.BadChecksum(1, 77); },
       {},
       false,
       [&](Bytes& f) { PutPage(f, 1, rebuilt); },
       {created, finished}},
      {"a sound PIP that marks pages past the end in use and points past them",
       [](SynthDb& db) {
         db.SetByte(1, 20, 0x00);
         db.SetByte(1, 21, 0x00);
         db.SetByte(1, kSmallPage - 1, 0x00);
         db.SetBytes(1, 16, "60 1F 00 00");
       },
       {},
       false,
       [&](Bytes& f) {
         Bytes page(f.begin() + kSmallPage, f.begin() + 2 * kSmallPage);
         page[20] = 0xC0;
         page[21] = 0xFF;
         page[kSmallPage - 1] = 0xFF;
         WriteLe<uint32_t>(page, 16, 6);
         PutPage(f, 1, page);
       },
       {"DEBUG: Check Ok with PIP page #1", finished}},
      {"a sound PIP that marks the header page and itself free",
       [](SynthDb& db) { db.SetByte(1, 20, 0xC3); },
       {},
       false,
       [&](Bytes& f) { f[kSmallPage + 20] = 0xC0; },
       {"DEBUG: Check Ok with PIP page #1", finished}},
      {"no Patterns folder",
       [](SynthDb& db) { db.ZeroPage(1); },
       noFolder,
       true,
       [](Bytes&) {},
       {"ERROR: Cannot find pattern " + (noFolder / "pip1024.pat").string(),
        "ERROR: Finished PIPs repair: 1 of 1 page inventory pages not repaired"}},
      {"a short template",
       [](SynthDb& db) { db.ZeroPage(1); },
       shortFolder,
       true,
       [](Bytes&) {},
       {"ERROR: Cannot read pattern", "ERROR: Finished PIPs repair: 1 of 1 page inventory pages not repaired"}},
      {"a template longer than a page",
       [](SynthDb& db) { db.ZeroPage(1); },
       longFolder,
       true,
       [](Bytes&) {},
       {"ERROR: Cannot read pattern"}},
      {"a template that marks a page free",
       [](SynthDb& db) { db.ZeroPage(1); },
       freeFolder,
       true,
       [](Bytes&) {},
       {"ERROR: Cannot use pattern " + (freeFolder / "pip1024.pat").string() + ": it marks pages free"}},
      {"a relative Patterns folder",
       [](SynthDb& db) { db.ZeroPage(1); },
       relativeFolder,
       true,
       [](Bytes&) {},
       {"ERROR: Cannot find pattern " + (relativeFolder / "pip1024.pat").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SynthDb db(SynthOptions{.pageSize = kSmallPage});
    while (db.PageCount() < 6) db.AddDataPage(128, db.PageCount());
    c.damage(db);
    const std::filesystem::path path = dir / (c.what + ".fdb");
    db.WriteFile(path.string());
    const Bytes before = ReadWholeFile(path);
    Bytes expected = before;
    c.expect(expected);

    const std::filesystem::path patterns = c.patterns.empty() ? generated : c.patterns;
    EXPECT_EQ(RunRepair(path, patterns), c.fails);
    const Bytes after = ReadWholeFile(path);
    EXPECT_EQ(ChangedPages(expected, after, kSmallPage), std::vector<uint32_t>{});
    for (const std::string& line : c.lines)
      EXPECT_TRUE(logged.Has(line)) << line << "\n" << ::testing::PrintToString(logged.lines);
    EXPECT_EQ(logged.Has(finished), !c.fails);

    EXPECT_EQ(RunRepair(path, patterns), c.fails) << "second run";
    EXPECT_EQ(ReadWholeFile(path), after) << "the second run wrote";
  }
}

// A page count within 8 pages of the end of the last PIP's range: only the pages at or past the
// page count become free; the used pages that share their byte stay in use. 8029 pages of 1 KiB,
// sparse: most pages are a hole of zeros.
TEST_F(PipRepairTest, LastPipFreesOnlyPagesAtOrPastThePageCount) {
  constexpr uint32_t kPageCount = 8029;
  SynthDb db(SynthOptions{.pageSize = kSmallPage});
  std::fill(db.Page(1).begin() + 20, db.Page(1).end(), uint8_t{0});  // every page in use
  WriteLe<uint32_t>(db.Page(1), 16, kSmallPpp);
  const std::filesystem::path path = dir / "near-end.fdb";
  db.WriteFile(path.string());
  std::filesystem::resize_file(path, uint64_t{kPageCount} * kSmallPage);
  const Bytes before = ReadWholeFile(path);

  EXPECT_FALSE(RunRepair(path, generated));
  Bytes expected = before;
  // Pages 8024..8031 share the last byte: 8029, 8030 and 8031 free (bits 5..7), 8024..8028 in use.
  expected[kSmallPage + kSmallPage - 1] = 0xE0;
  WriteLe<uint32_t>(expected, kSmallPage + 16, kPageCount);
  EXPECT_EQ(ChangedPages(before, ReadWholeFile(path), kSmallPage), std::vector<uint32_t>{1});
  EXPECT_EQ(ReadWholeFile(path), expected);
  EXPECT_TRUE(logged.Has("DEBUG: Check Ok with PIP page #1"));

  const Bytes repaired = ReadWholeFile(path);
  EXPECT_FALSE(RunRepair(path, generated));
  EXPECT_EQ(ReadWholeFile(path), repaired) << "the second run wrote";
}

// 9000 pages of 1 KiB, sparse: the PIPs lie at 1 and 8031. Page 8031 lies in the hole (zeros): it
// is replaced as the last PIP, its range 8032..16063 in use up to page 8999 and free from 9000 on.
// Page 1, a sound PIP that marks the pages past its small database free, is kept but for the bit
// of page 8031, which it must mark in use now that a PIP lies there; a sound data page at its place
// is refused by the write guard, which is one failure of the run, and page 8031 is still replaced.
TEST_F(PipRepairTest, SparseFileOfTwoPips) {
  constexpr uint32_t kPageCount = 9000;
  struct Case {
    std::string what;
    bool dataPageAtOne;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"page 1 a sound PIP", false, {"DEBUG: PIP is Ok at #1", "INFO: Finished PIPs repair: Ok"}},
      {"page 1 a sound data page",
       true,
       {"ERROR: Page #1 is not written: a sound page of type 5 would be overwritten by a page of type 2",
        "ERROR: Finished PIPs repair: 1 of 2 page inventory pages not repaired"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SynthDb db(SynthOptions{.pageSize = kSmallPage});
    if (c.dataPageAtOne) db.Page(1) = db.Page(db.AddDataPage(128, 0));
    const std::filesystem::path path = dir / (c.what + ".fdb");
    db.WriteFile(path.string());
    std::filesystem::resize_file(path, uint64_t{kPageCount} * kSmallPage);
    const Bytes before = ReadWholeFile(path);
    if (!c.dataPageAtOne) {
      ASSERT_EQ(before[2 * kSmallPage - 1], 0xFF) << "page 1 marks page 8031 free";
    }

    EXPECT_EQ(RunRepair(path, generated), c.dataPageAtOne);
    // Bits 0..967 (pages 8032..8999, bytes 20..140) in use, from bit 968 (byte 141) on free.
    Bytes expected = before;
    Bytes pip = PipImage(968, 0xFF);
    std::fill(pip.begin() + 20, pip.begin() + 141, uint8_t{0});
    PutPage(expected, 8031, pip);
    if (!c.dataPageAtOne) expected[2 * kSmallPage - 1] = 0x7F;  // page 8031 in use
    const Bytes after = ReadWholeFile(path);
    EXPECT_EQ(ChangedPages(before, after, kSmallPage),
              (c.dataPageAtOne ? std::vector<uint32_t>{8031} : std::vector<uint32_t>{1, 8031}));
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(logged.Has("INFO: Created new PIP page #8031"));
    for (const std::string& line : c.lines)
      EXPECT_TRUE(logged.Has(line)) << line << "\n" << ::testing::PrintToString(logged.lines);

    EXPECT_EQ(RunRepair(path, generated), c.dataPageAtOne);
    EXPECT_EQ(ReadWholeFile(path), after) << "the second run wrote";
  }
}

// Pages that the repairs added past the end of the database as opened are marked in use by the PIP
// that covers them, a kept sound one included; the pages after them stay free.
TEST_F(PipRepairTest, PagesAddedPastTheOldEndAreMarkedInUse) {
  SynthDb db(SynthOptions{.pageSize = kSmallPage});
  const uint32_t data = db.AddDataPage(128, 0);  // page 3: pages 0..3 in use, bits 4..7 free
  const std::filesystem::path path = dir / "grown.fdb";
  db.WriteFile(path.string());
  const Bytes before = ReadWholeFile(path);
  ASSERT_EQ(before[kSmallPage + 20], 0xF0);

  auto lowest = OpenRepairDatabase({path.string()});
  for (uint32_t added : {4u, 5u}) {
    TBuffer page;
    page.Image().Assign(db.Page(data));
    lowest->WritePage(added, page);
  }
  logged.Clear();
  EXPECT_FALSE(TPIPRepair(*lowest, generated).Run());
  lowest.reset();

  Bytes expected = before;
  expected.resize(6 * kSmallPage);
  PutPage(expected, 4, db.Page(data));
  PutPage(expected, 5, db.Page(data));
  expected[kSmallPage + 20] = 0xC0;  // pages 4 and 5 in use, 6 and 7 free
  EXPECT_EQ(ChangedPages(before, ReadWholeFile(path), kSmallPage), (std::vector<uint32_t>{1, 4, 5}));
  EXPECT_EQ(ReadWholeFile(path), expected);
  EXPECT_TRUE(logged.Has("DEBUG: Check Ok with PIP page #1"));

  EXPECT_FALSE(RunRepair(path, generated));
  EXPECT_EQ(ReadWholeFile(path), expected) << "the second run wrote";
}

// A page size outside the five: the run stops before any page, with its one Error line.
TEST_F(PipRepairTest, PageSizeOutsideTheFiveWritesNothing) {
  SynthDb db(SynthOptions{.pageSize = 3000});
  const std::filesystem::path path = dir / "3000.fdb";
  db.WriteFile(path.string());
  const Bytes before = ReadWholeFile(path);
  EXPECT_TRUE(RunRepair(path, generated));
  EXPECT_EQ(logged.lines, (std::vector<std::string>{"INFO: Starting PIPs repair", "ERROR: Error during PIPs repair"}));
  EXPECT_EQ(ReadWholeFile(path), before);
}

// --- real files ----------------------------------------------------------------------------------

class PipRepairReal : public PipRepairTest, public ::testing::WithParamInterface<RealFile> {};

// What the repair takes a PIP to mean, read off every real file (none is larger than one PIP
// covers): page 1 covers the pages from page 0 on, a clear bit is a page in use, so the header page
// and page 1 itself are clear and every page past the file's end is set (free).
TEST(PipLayoutOfRealFiles, PageOneMarksItselfInUseAndThePagesPastTheEndFree) {
  for (const RealFile& f : RealFiles()) {
    SCOPED_TRACE(f.name);
    TOLVENIK_REQUIRE_TESTDATA(f.name);
    const Bytes file = ReadWholeFile(TestDataDir() / f.name);
    const uint64_t pageCount = file.size() / f.pageSize;
    const size_t offset = PipBitsOffset(ReadLe<uint16_t>(file, 18));
    const uint64_t ppp = (f.pageSize - offset) * 8;
    ASSERT_LT(pageCount, ppp);
    const auto isFree = [&](uint64_t page) {
      return (file[f.pageSize + offset + page / 8] >> (page % 8)) & 1;
    };
    EXPECT_EQ(file[f.pageSize], 2);
    EXPECT_FALSE(isFree(0));
    EXPECT_FALSE(isFree(1));
    uint64_t usedPastEnd = 0;
    for (uint64_t page = pageCount; page < ppp; ++page) usedPastEnd += isFree(page) ? 0 : 1;
    EXPECT_EQ(usedPastEnd, 0u);
  }
}

TEST_P(PipRepairReal, SoundFileGetsNoWrite) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  const auto path = dir.CopyTestFile(f.name);
  const Bytes before = ReadWholeFile(path);
  EXPECT_FALSE(RunRepair(path, generated)) << ::testing::PrintToString(logged.lines);
  EXPECT_EQ(logged.CountStartingWith("INFO: Created new PIP page #"), 0u);
  EXPECT_EQ(ChangedPages(before, ReadWholeFile(path), f.pageSize), std::vector<uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(TestData, PipRepairReal, ::testing::ValuesIn(SoundKnownPairRealFiles()), RealFileParamName);
