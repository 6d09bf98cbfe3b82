// The procedures' shared page tests: soundness by type and checksum, the check status that spares a
// second read of a good page, pages past the end and page numbers that no volume holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RepairLogCapture.h"
#include "SynthDb.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "uAbstractProcedure.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;

namespace {

// Pages are judged through a minimal procedure class over small synthetic databases that are built
// in memory, written to a temporary directory and opened through the engine. A verdict shows up in
// three places that the tests compare: the answer of IsBadPage, the status kept in the page map
// and the captured log lines. IsBadPage changes the status and may log, so a status expected
// beforehand is read before the call, and the log is cleared where a later comparison must not see
// earlier lines. The last test spreads one database over two volumes and checks how global page
// numbers map to places in the files.
constexpr uint32_t kPageSize = 1024;
constexpr uint16_t kOds8 = 8;
// Major 11 with Firebird's flag 0x8000 set: 0x8000 + 0x0B.
constexpr uint16_t kFirebird25 = 0x800B;
// Must differ from kSoundChecksum. The expected log lines spell out 777 as text, so a new value
// here has to be changed there too.
constexpr uint16_t kOtherChecksum = 777;

// Gives the abstract base the two overrides it needs to be created. The name matters, since
// "Probe" is the prefix of the expected log lines; Run is not called by these tests.
class ProbeProcedure : public TAbstractProcedure {
public:
  using TAbstractProcedure::TAbstractProcedure;
  [[nodiscard]] std::string GetName() const override { return "Probe"; }
  [[nodiscard]] bool Run() override { return false; }
};

// Page N of the structure with its checksum replaced, written without a guard.
void RewriteChecksum(TLowestDBStructure& lowest, uint32_t pageNo, uint16_t checksum) {
  // The page is read back first so that the two checksum bytes are the sole change; a different
  // verdict afterwards then comes from the checksum and not from the page's type or body.
  TBuffer page;
  lowest.ReadPage(page, pageNo);
  WriteLe<uint16_t>(page.Image().MutableBytes(), kPageChecksumOffset, checksum);
  lowest.WritePage(pageNo, page);
}

// A test's local objects are destroyed before these members, so the directory and the log capture
// outlive a database opened in the test body.
class ProcedureBaseTest : public EngineFixture {
protected:
  TempDir dir;
  AllLogCapture logged;
};

// Twelve cases: two ODS values, two checksums, three page types. They fix two rules. The type is
// judged before the checksum, so type 0 with checksum 777 logs the type line alone. The checksum
// counts under 0x800B but not under ODS 8, where type 5 with 777 is still good.
TEST_F(ProcedureBaseTest, BadPageByOdsChecksumAndType) {
  struct Case {
    uint16_t ods;
    uint16_t checksum;
    uint8_t type;
    bool bad;
    uint8_t status;
    std::string line;  // "#" stands for the page number; empty: no line
  };
  const std::vector<Case> cases = {
      {kOds8, kSoundChecksum, 5, false, kPageGood, ""},
      {kOds8, kOtherChecksum, 5, false, kPageGood, ""},
      {kOds8, kSoundChecksum, 0, true, kPageBad, "Probe: Undefined page type for pagenum = #"},
      {kOds8, kOtherChecksum, 0, true, kPageBad, "Probe: Undefined page type for pagenum = #"},
      {kOds8, kSoundChecksum, 13, true, kPageBad, "Probe: Undefined page type for pagenum = #"},
      {kOds8, kOtherChecksum, 13, true, kPageBad, "Probe: Undefined page type for pagenum = #"},
      {kFirebird25, kSoundChecksum, 5, false, kPageGood, ""},
      {kFirebird25, kOtherChecksum, 5, true, kPageBad, "DEBUG: Probe: Wrong checksum = 777 on pagenum = #"},
      {kFirebird25, kSoundChecksum, 0, true, kPageBad, "Probe: Undefined page type for pagenum = #"},
      {kFirebird25, kOtherChecksum, 0, true, kPageBad, "Probe: Undefined page type for pagenum = #"},
      {kFirebird25, kSoundChecksum, 13, true, kPageBad, "Probe: Undefined page type for pagenum = #"},
      {kFirebird25, kOtherChecksum, 13, true, kPageBad, "Probe: Undefined page type for pagenum = #"},
  };
  // The ODS belongs to the whole database, so each value gets its own, holding the pages of its
  // cases. They must all be added before the file is opened.
  for (const uint16_t ods : {kOds8, kFirebird25}) {
    SynthDb db(SynthOptions{.pageSize = kPageSize, .odsMajor = ods, .odsMinor = 0});
    std::vector<uint32_t> pages;
    for (const Case& c : cases) {
      if (c.ods != ods) continue;
      // Page numbers are collected in case order; the second loop skips the same cases and so can
      // pair them up again by counting.
      pages.push_back(db.AddPage(c.type));
      db.BadChecksum(pages.back(), c.checksum);
    }
    auto lowest = OpenSynth(db, dir, "ods" + std::to_string(ods) + ".fdb");
    ProbeProcedure probe(*lowest);
    size_t next = 0;
    // `next` moves on only for cases of this ODS, which keeps it in step with `pages`. The skip
    // has to stay above the increment.
    for (const Case& c : cases) {
      if (c.ods != ods) continue;
      const uint32_t n = pages[next++];
      const std::string what = "ODS " + std::to_string(c.ods) + ", checksum " + std::to_string(c.checksum) +
                               ", type " + std::to_string(c.type);
      logged.lines.clear();
      // Has to come before IsBadPage, which replaces this status with good or bad.
      EXPECT_EQ(lowest->PageMap().GetStatus(n), kPageNotChecked) << what;
      EXPECT_EQ(probe.IsBadPage(n), c.bad) << what;
      EXPECT_EQ(lowest->PageMap().GetStatus(n), c.status) << what;
      std::vector<std::string> expected;
      // Cuts the closing "#" and puts the page number in its place: for page 7, "pagenum = #"
      // becomes "pagenum = 7". With an empty line the expected list stays empty, so a good page
      // must log nothing.
      if (!c.line.empty()) expected.push_back(c.line.substr(0, c.line.size() - 1) + std::to_string(n));
      EXPECT_EQ(logged.lines, expected) << what;
    }
  }
}

TEST_F(ProcedureBaseTest, PageAtThePageCountIsOverTheEnd) {
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  auto lowest = OpenSynth(db, dir);
  ProbeProcedure probe(*lowest);
  // Pages are numbered from 0, so the count itself is the first number past the end.
  const uint32_t n = lowest->GetStoredPageTotal();
  ASSERT_EQ(n, db.PageCount());
  EXPECT_TRUE(probe.IsBadPage(n));
  // The sum is n + 2^32, worked out in 64 bits because of uint64_t{1}. Cut to 32 bits it would be
  // n again, which is past the end as well, so the return value could not show the loss; the full
  // number in the second log line does.
  EXPECT_TRUE(probe.IsBadPage(n + uint64_t{1} + UINT32_MAX));
  EXPECT_EQ(logged.lines, (std::vector<std::string>{
                              "ERROR: Page with #" + std::to_string(n) + " is over the end of file.",
                              "ERROR: Page with #" + std::to_string(n + uint64_t{1} + UINT32_MAX) +
                                  " is over the end of file.",
                          }));
  EXPECT_FALSE(probe.IsBadPage(n - 1));
}

// A good page is judged once, until it is written: a written page is judged again. A bad page is
// read and judged on every call (a line each time), so that a mended page is then found good.
TEST_F(ProcedureBaseTest, GoodPageIsJudgedOnceUntilWrittenBadPageOnEveryCall) {
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  const uint32_t good = db.AddPage(synth::PageType::Data);
  const uint32_t bad = db.AddPage(synth::PageType::Data);
  db.BadChecksum(bad, kOtherChecksum);
  TempDir local;
  const std::string path = (local / "db.fdb").string();
  db.WriteFile(path);
  // Opened for writing, because RewriteChecksum changes pages through the engine while the probe
  // is in use.
  auto lowest = OpenLowest({path}, FileOpenMode::ReadWriteExclusive);
  ProbeProcedure probe(*lowest);

  EXPECT_FALSE(probe.IsBadPage(good));
  EXPECT_EQ(lowest->PageMap().GetStatus(good), kPageGood);
  RewriteChecksum(*lowest, good, kOtherChecksum);
  // Were the status still good here, the next IsBadPage would answer from it and miss the new
  // checksum.
  EXPECT_EQ(lowest->PageMap().GetStatus(good), kPageNotChecked) << "a written page is judged again";
  EXPECT_TRUE(probe.IsBadPage(good));
  // Exactly one line: the first, good verdict on this page logged nothing.
  EXPECT_EQ(logged.lines, std::vector<std::string>{"DEBUG: Probe: Wrong checksum = 777 on pagenum = " +
                                                   std::to_string(good)});
  logged.lines.clear();

  const std::string wrong = "DEBUG: Probe: Wrong checksum = 777 on pagenum = " + std::to_string(bad);
  EXPECT_TRUE(probe.IsBadPage(bad));
  EXPECT_TRUE(probe.IsBadPage(bad));
  // One line per call shows that a stored bad status does not spare the second reading.
  EXPECT_EQ(logged.lines, (std::vector<std::string>{wrong, wrong}));
  RewriteChecksum(*lowest, bad, kSoundChecksum);
  EXPECT_FALSE(probe.IsBadPage(bad)) << "read again";
  EXPECT_EQ(lowest->PageMap().GetStatus(bad), kPageGood);
  // Still the two lines from before, as the mended page adds none.
  EXPECT_EQ(logged.lines.size(), 2u);
}

TEST_F(ProcedureBaseTest, PageTypeOfAPageAndAtANumber) {
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  const uint32_t unknown = db.AddPage(uint8_t{13});
  auto lowest = OpenSynth(db, dir);
  ProbeProcedure probe(*lowest);
  // The type comes first and the page number second: page 1 is asked for type 2. IsPageType below
  // takes the page first and then the type.
  EXPECT_TRUE(probe.IsPageTypeAt(2, 1));
  EXPECT_FALSE(probe.IsPageTypeAt(5, 1));
  EXPECT_TRUE(probe.IsPageTypeAt(0, unknown)) << "a type above 12 is the undefined type";
  const auto tip = LoadPage<TBasicPage>(lowest.get(), 2);
  EXPECT_TRUE(probe.IsPageType(*tip, 3));
  EXPECT_FALSE(probe.IsPageType(*tip, 2));
  EXPECT_TRUE(logged.lines.empty());

  // Type 0 also stands for unknown types, but a page that cannot be read does not count as one:
  // the answer is false, with a log line.
  EXPECT_FALSE(probe.IsPageTypeAt(0, lowest->GetStoredPageTotal() + 5)) << "nothing to read";
  ASSERT_EQ(logged.lines.size(), 1u);
  EXPECT_EQ(logged.lines[0].rfind("DEBUG: cannot check pageType - errors: ", 0), 0u) << logged.lines[0];
}

// Two volumes of 100 and 50 pages: global pages 0..99 lie in the first, 100..148 in the second
// (after its own header page); the stored page count is 150, so page 149 lies below it in no
// volume.
TEST_F(ProcedureBaseTest, TwoVolumesByGlobalNumberAndTheGapBetween) {
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  while (db.PageCount() < 149) db.AddPage(synth::PageType::Index);
  // The 149 pages are split 100 and 49; the second volume's own header page brings it to 50 pages.
  const std::string v1 = (dir / "v1.fdb").string(), v2 = (dir / "v2.fdb").string();
  db.WriteVolumes({v1, v2}, {100, 50});
  auto lowest = OpenLowest({v1, v2}, FileOpenMode::ReadWriteExclusive);
  ASSERT_EQ(lowest->GetStoredPageTotal(), 150u);
  ProbeProcedure probe(*lowest);

  // The edges of the mapping: last page of the first volume, first and last data-bearing numbers
  // of the second.
  for (const uint32_t n : {99u, 100u, 148u}) {
    TBuffer page;
    lowest->ReadPage(page, n);
    EXPECT_EQ(page.Image().Vector(), db.Page(n)) << n;
    EXPECT_FALSE(probe.IsBadPage(n)) << n;
  }
  // In the second volume the local number is global - 100 + 1, the 1 being its header page: 100
  // gives 1 and 148 gives 49.
  struct Write {
    uint32_t global;
    std::string file;
    uint32_t local;
  };
  for (const Write& w : {Write{99, v1, 99}, Write{100, v2, 1}, Write{148, v2, 49}}) {
    TBuffer page;
    page.Image().Assign(db.Page(w.global));
    page.Image().MutableBytes()[600] = 0x5A;
    lowest->WritePage(w.global, page);
    // Reading the raw file checks the volume and the offset; global page 100 must fill bytes 1024
    // to 2047 of the second file. Reading back through the engine alone would not reveal a wrong
    // mapping shared by reading and writing.
    const auto file = ReadWholeFile(w.file);
    const std::vector<uint8_t> onDisk(file.begin() + w.local * kPageSize, file.begin() + (w.local + 1) * kPageSize);
    EXPECT_EQ(onDisk, page.Image().Vector()) << w.global;
    TBuffer back;
    lowest->ReadPage(back, w.global);
    EXPECT_EQ(back.Image().Vector(), page.Image().Vector()) << w.global;
  }

  EXPECT_FALSE(lowest->HoldsPage(149));
  EXPECT_TRUE(probe.IsBadPage(149));
  EXPECT_TRUE(probe.IsBadPage(149));
  EXPECT_EQ(logged.lines, std::vector<std::string>(2, "ERROR: Page with #149 is held by no database file."));
  // There was no page to judge, so no verdict is stored, and the second call above logs its line
  // again.
  EXPECT_EQ(lowest->PageMap().GetStatus(149), kPageNotChecked);

  // Written, the number between the volumes continues the last volume, which keeps it.
  TBuffer page;
  // A sound page as content, so that the new page 149 can be judged good below.
  page.Image().Assign(db.Page(148));
  lowest->WritePage(149, page);
  // Page 149 becomes local page 50, so the file grows from 50 to 51 pages.
  EXPECT_EQ(std::filesystem::file_size(v2), 51u * kPageSize);
  TBuffer back;
  lowest->ReadPage(back, 149);
  EXPECT_EQ(back.Image().Vector(), page.Image().Vector());
  // The added page counts: the page map has an entry for it, not checked, and it is judged.
  EXPECT_EQ(lowest->GetStoredPageTotal(), 151u);
  // One past the highest global number, 149. The stored total of 151 is one higher because it
  // includes the second volume's header page.
  EXPECT_EQ(lowest->GetPageEnd(), 150u);
  EXPECT_EQ(lowest->GetVolume(1).GetPageCount(), 51u);
  ASSERT_NE(lowest->PageMap().Find(149), nullptr);
  EXPECT_EQ(lowest->PageMap().GetStatus(149), kPageNotChecked);
  EXPECT_FALSE(probe.IsBadPage(149));
  EXPECT_EQ(lowest->PageMap().GetStatus(149), kPageGood);
  EXPECT_EQ(lowest->Flush(), 2u);
}

}  // namespace
