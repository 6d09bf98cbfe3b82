// The write road of the repair program: the repair page classes and what their saving changes,
// the write guard's decisions, and a failed write.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "pages/uHeaderPage.h"
#include "uRepairOpen.h"
#include "uRepairPages.h"
#include "uAbstractProcedure.h"
#include "uRepairWriteGuard.h"
#include "base/uZTConvertFn.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;
using Bytes = std::vector<uint8_t>;

namespace {

// The offsets at which two files differ (a longer file differs at each of its extra offsets).
std::vector<size_t> ChangedOffsets(const Bytes& before, const Bytes& after) {
  std::vector<size_t> changed;
  // The size tests come first, so neither vector is read past its end.
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i)
    if (i >= before.size() || i >= after.size() || before[i] != after[i]) changed.push_back(i);
  return changed;
}

// The end is not included: Range(36, 40) is 36, 37, 38, 39, the four bytes of one counter.
std::vector<size_t> Range(size_t from, size_t to) {
  std::vector<size_t> r;
  for (size_t i = from; i < to; ++i) r.push_back(i);
  return r;
}

// The tests change pages through the open structure and then read the file at path on their own,
// so they see what reached the disk and not what a page object holds.
class PageWritesTest : public EngineFixture {
protected:
  // A synthetic database of the page size written to a file and opened for writing.
  std::unique_ptr<TLowestDBStructure> OpenForWriting(const SynthDb& db) {
    path = (dir / "db.fdb").string();
    db.WriteFile(path);
    return OpenLowest({path}, FileOpenMode::ReadWriteExclusive);
  }

  TempDir dir;
  std::string path;
};

TEST_F(PageWritesTest, HeaderSettersReachTheFileOnlyBySave) {
  constexpr uint32_t kPageSize = 4096;
  auto lowest = OpenForWriting(SynthDb(SynthOptions{.pageSize = kPageSize}));
  const Bytes before = ReadWholeFile(path);

  // The page object is a temporary and is freed at the end of this statement, with the setter's
  // change still only in memory.
  LoadPage<THeaderPage>(lowest.get(), 0)->SetNextTransaction(0x0A0B0C0D);
  EXPECT_EQ(ReadWholeFile(path), before) << "set and freed without Save";

  auto header = LoadPage<THeaderPage>(lowest.get(), 0);
  header->SetNextTransaction(0x0A0B0C0D);
  header->Save();
  const Bytes after = ReadWholeFile(path);
  // The built value is 10, stored as 0A 00 00 00, and the new one is stored as 0D 0C 0B 0A. All
  // four bytes differ, so the list must hold the whole counter, and nothing else on the page may
  // change, its checksum included.
  EXPECT_EQ(ChangedOffsets(before, after), Range(36, 40));
  EXPECT_EQ(ReadLe<uint32_t>(after, 36), 0x0A0B0C0Du);
}

TEST_F(PageWritesTest, NextTipSavedChangesOnlyItsWord) {
  constexpr uint32_t kPageSize = 4096, kTip = 2;
  auto lowest = OpenForWriting(SynthDb(SynthOptions{.pageSize = kPageSize}));
  const Bytes before = ReadWholeFile(path);
  auto tip = LoadPage<TRepairTransactionPage>(lowest.get(), kTip);
  // Four bytes that are all different from 0, so each byte of the link shows up as changed.
  tip->SetNextTIP(0x01020304);
  tip->SaveAs(kTip);
  const Bytes after = ReadWholeFile(path);
  // The bytes that change: those of the new value that differ from the old link (0).
  EXPECT_EQ(ChangedOffsets(before, after), Range(kTip * kPageSize + 16, kTip * kPageSize + 20));
  EXPECT_EQ(ReadLe<uint32_t>(after, kTip * kPageSize + 16), 0x01020304u);
}

TEST_F(PageWritesTest, ReplacedPipImageKeepsThePageHeaderItWasLoadedWith) {
  constexpr uint32_t kPageSize = 4096, kPip = 1;
  auto lowest = OpenForWriting(SynthDb(SynthOptions{.pageSize = kPageSize}));
  const Bytes before = ReadWholeFile(path);
  Bytes pattern(kPageSize);
  // Starts 1, 8, 15 and repeats only after 256 bytes, so a copy shifted by a few bytes would not
  // match. It also fills the page header, which must not reach the file.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);

  auto pip = LoadPage<TPagesPage>(lowest.get(), kPip);
  pip->Image().Assign(pattern);
  // Without the header being kept, byte 0 of the pattern would turn the page into one of type 1, a
  // header page, and the checksum would be wrong too.
  pip->SaveAs(kPip);
  const Bytes after = ReadWholeFile(path);
  Bytes expected = before;
  // Only the part of page 1 behind its page header takes the pattern; the rest of the file stays
  // as it was.
  std::copy(pattern.begin() + kPageHeaderSize, pattern.end(), expected.begin() + kPip * kPageSize + kPageHeaderSize);
  EXPECT_EQ(after, expected);
}

TEST_F(PageWritesTest, InventoryCapacitiesAndItems) {
  struct Case {
    uint32_t size;
    uint32_t tipCapacity;
    uint32_t pipCapacity;
  };
  // Both page kinds have 20 bytes before their items. On 4096 bytes 4076 are left: the PIP
  // capacity counts them singly, the TIP capacity in pairs, 2038.
  for (const Case& c : {Case{4096, 2038, 4076}, Case{1024, 502, 1004}, Case{16384, 8182, 16364}}) {
    Bytes image(c.size);
    image[kInventoryItemsOffset + 5] = 0xC3;
    // Each decode gets its own copy of the image, because the same image serves both pages.
    const auto tip = DecodePage<TRepairTransactionPage>(nullptr, 2, Bytes(image));
    const auto pip = DecodePage<TPagesPage>(nullptr, 1, Bytes(image));
    EXPECT_EQ(tip->GetCapacity(), c.tipCapacity) << c.size;
    EXPECT_EQ(pip->GetCapacity(), c.pipCapacity) << c.size;
    // GetItem counts in bytes on both pages, although the TIP capacity counts pairs: item 5 is the
    // byte set above.
    EXPECT_EQ(tip->GetItem(5), 0xC3) << c.size;
    EXPECT_EQ(pip->GetItem(5), 0xC3) << c.size;
    // Items run from 0 to the capacity minus one, so the capacity itself is the first index that
    // has to be refused.
    EXPECT_THROW((void)pip->GetItem(c.pipCapacity), ReadError) << c.size;
  }
}

TEST(PipPositions, WhereTheyLieAndHowFarTheLastCovers) {
  // One bit per page behind the first 20 bytes: (1024 - 20) * 8 = 8032.
  EXPECT_EQ(PagesPerPip(1024), 8032u);
  struct Layout {
    uint16_t odsMajor;
    uint32_t bitsOffset;
    uint32_t ppp4k;
  };
  // The bits start at 28 only for 0x800C and 0x800D, giving (4096 - 28) * 8 = 32544 pages instead
  // of (4096 - 20) * 8 = 32608. The high bit decides: a plain 13 is another format than 0x800D and
  // keeps 20.
  for (const Layout& l : {Layout{0x800B, 20, 32608}, Layout{0x800C, 28, 32544}, Layout{0x800D, 28, 32544},
                          Layout{13, 20, 32608}, Layout{16, 20, 32608}, Layout{8, 20, 32608}}) {
    EXPECT_EQ(PipBitsOffset(l.odsMajor), l.bitsOffset) << l.odsMajor;
    EXPECT_EQ(PagesPerPip(4096, l.odsMajor), l.ppp4k) << l.odsMajor;
  }
  // 70000 / 32544 = 2, so the last PIP is at 2 * 32544 - 1 = 65087.
  EXPECT_EQ(LastPipPosition(70000, PagesPerPip(4096, 0x800C)), 65087u);
  EXPECT_EQ(PagesPerPip(4096), 32608u);
  EXPECT_EQ(PagesPerPip(16384), 130912u);
  // 3000 is no page size, and the answer is 0 rather than a count. A caller must test for it
  // before dividing by it.
  EXPECT_EQ(PagesPerPip(3000), 0u);
  struct Case {
    uint64_t pageCount;
    uint64_t lastPip;
    uint64_t coverageEnd;
  };
  const uint32_t ppp = PagesPerPip(4096);
  // The first PIP is page 1, the later ones are the last page of each full range. With 32607 pages
  // the place 32607 is still empty, so page 1 is the last PIP. One page more and 32607 is itself a
  // PIP, which covers up to 65216. For 100000 pages, 100000 / 32608 = 3 gives 3 * 32608 - 1 =
  // 97823 and an end of 4 * 32608 = 130432.
  for (const Case& c : {Case{20000, 1, 32608}, Case{32607, 1, 32608}, Case{32608, 32607, 65216},
                        Case{100000, 97823, 130432}}) {
    EXPECT_EQ(LastPipPosition(c.pageCount, ppp), c.lastPip) << c.pageCount;
    EXPECT_EQ(LastPipCoverageEnd(c.pageCount, ppp), c.coverageEnd) << c.pageCount;
  }
  // Page 1 and each multiple of 32608 less one. The multiples themselves are ordinary pages, and
  // page 0 is the header.
  for (const uint64_t n : {1ull, 32607ull, 65215ull, 97823ull}) EXPECT_TRUE(IsPipPosition(n, ppp)) << n;
  for (const uint64_t n : {0ull, 2ull, 32608ull, 65216ull}) EXPECT_FALSE(IsPipPosition(n, ppp)) << n;
}

// On real files the first PIP's lowest free page (the word at 16) is its first free bit, with the
// bits at 28 on Firebird 3 and 4 (ODS 12, 13) and at 20 before.
TEST(PipPositions, RealFilesAgreeWithTheLayout) {
  for (const char* name : {"fb30-ods12-4k-fbtest30.fdb", "fb40-ods13-8k-fbtest40.fdb", "fb25-4k-employee.fdb"}) {
    TOLVENIK_REQUIRE_TESTDATA(name);
    const Bytes file = ReadWholeFile((TestDataDir() / name).string());
    // Taken from the raw header, the size at 16 and the ODS major at 18, so that the layout
    // functions are tested against the file and not against the engine's own reading.
    const uint16_t pageSize = ReadLe<uint16_t>(file, 16), major = ReadLe<uint16_t>(file, 18);
    // Page 1 is viewed in place below, so the file has to hold at least two pages.
    ASSERT_GE(file.size(), 2u * pageSize) << name;
    const ByteSpan pip(file.data() + pageSize, pageSize);
    const uint32_t offset = PipBitsOffset(major);
    EXPECT_EQ(PagesPerPip(pageSize, major), (pageSize - offset) * 8u) << name;
    // Bits are read from the lowest of each byte: page 10 is bit 2 of the second byte. A set bit
    // means a free page. The test against the page size ends the search on a PIP with no free
    // page.
    uint32_t firstFree = 0;
    while (offset + firstFree / 8 < pageSize && !((pip[offset + firstFree / 8] >> (firstFree % 8)) & 1)) ++firstFree;
    EXPECT_EQ(firstFree, ReadLe<uint32_t>(pip, 16)) << name;
  }
}

// One table of write attempts through the guarded structure on a 1 KiB database of 8029 pages: the
// last (and only) PIP, page 1, covers pages 0..8031, so the database may grow by three pages, one
// at a time.
TEST_F(PageWritesTest, GuardDecidesEveryWrite) {
  constexpr uint32_t kPageSize = 1024, kPageCount = 8029, kCoverageEnd = 8032;
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  // Three neighbouring pages of different types serve as targets. The filling after them is all
  // B-tree pages, so btree + 1 is one as well.
  const uint32_t data = db.AddDataPage(128, 0);
  const uint32_t pointer = db.AddPointerPage(128, 0, 0, {data});
  const uint32_t btree = db.AddPage(synth::PageType::Index);
  while (db.PageCount() < kPageCount) db.AddPage(synth::PageType::Index);
  auto lowest = OpenForWriting(db);
  TRepairWriteGuard guard(*lowest);
  // The attempts below use fixed page numbers around this end, so they make no sense if the guard
  // works out another one.
  ASSERT_EQ(guard.GrowthEnd(), kCoverageEnd);
  TPermissiveWriteGuard setupGuard;
  lowest->SetWriteGuard(&guard);

  // Takes the page by value, so the synthetic database keeps its own copy unchanged.
  const auto changed = [&](Bytes page, size_t offset, uint8_t value) {
    page[offset] = value;
    return page;
  };
  // A page sound in type and checksum, filled with 0x11 otherwise. Types used below are 5 for a
  // data page, 6 for an index root and 7 for a B-tree page.
  const auto typed = [&](uint8_t type) {
    Bytes page(kPageSize, 0x11);
    page[kPageTypeOffset] = type;
    WriteLe<uint16_t>(page, kPageChecksumOffset, kSoundChecksum);
    return page;
  };
  // A sound PIP that differs from the one in the file in one byte, so that writing it is not
  // skipped as equal.
  const Bytes pip = changed(db.Page(1), 700, 0x0F);
  const Bytes badPip = [&] {
    Bytes page = db.Page(1);
    WriteLe<uint16_t>(page, kPageChecksumOffset, 0);
    return page;
  }();
  const Bytes shortImage(kPageSize - 1, 0);
  // Moves the checksum one off and leaves the rest, so the type of the page can still be told.
  const auto checksumOnly = [&](Bytes page) {
    WriteLe<uint16_t>(page, kPageChecksumOffset, kSoundChecksum + 1);
    return page;
  };

  enum class Outcome { Written, Skipped, Refused };
  struct Attempt {
    std::string name;
    WriteRole role;
    uint32_t page;
    Bytes onDisk;  // when not empty, written there first with a permissive guard
    Bytes image;
    Outcome outcome;
  };
  // The header page is open to the header recovery only. A sound data page gives way to no other
  // type, even if its checksum is the only fault, while a B-tree page may be replaced. PIP
  // positions belong to the PIP repair, which may write only a PIP there. Growth goes page by page
  // up to 8031. The order counts: page 8030 is refused while 8029 is missing and written once it
  // exists, and the last row relies on the sound data page written back earlier.
  const std::vector<Attempt> attempts = {
      {"header page by a procedure", WriteRole::Procedure, 0, {}, changed(db.Page(0), 100, 1), Outcome::Refused},
      {"header page by the PIP repair", WriteRole::PipRepair, 0, {}, changed(db.Page(0), 100, 1), Outcome::Refused},
      {"header page by the header recovery", WriteRole::HeaderRecovery, 0, {}, changed(db.Page(0), 100, 1),
       Outcome::Written},
      {"pointer page over a sound data page", WriteRole::Procedure, data, {}, db.Page(pointer), Outcome::Refused},
      {"pointer page over a data page whose only fault is its checksum", WriteRole::Procedure, data,
       checksumOnly(db.Page(data)), db.Page(pointer), Outcome::Refused},
      {"data page over a data page whose only fault is its checksum", WriteRole::Procedure, data,
       checksumOnly(db.Page(data)), db.Page(data), Outcome::Written},
      {"pointer page over a bad page of another type", WriteRole::Procedure, btree + 1, checksumOnly(typed(6)),
       db.Page(pointer), Outcome::Written},
      {"PIP by the PIP repair over a sound data page off the PIP positions", WriteRole::PipRepair, data, {}, pip,
       Outcome::Refused},
      {"an image shorter than a page", WriteRole::Procedure, data, {}, shortImage, Outcome::Refused},
      {"an image longer than a page", WriteRole::Procedure, btree, {}, Bytes(kPageSize + 1, 7), Outcome::Refused},
      {"data page over a B-tree page", WriteRole::Procedure, btree, {}, typed(5), Outcome::Written},
      {"PIP over a bad page at a PIP position", WriteRole::PipRepair, 1, badPip, pip, Outcome::Written},
      {"PIP over a B-tree page at a PIP position", WriteRole::PipRepair, 1, typed(7), pip, Outcome::Written},
      {"a page of another type over a sound PIP, by the PIP repair", WriteRole::PipRepair, 1, db.Page(1),
       changed(pip, kPageTypeOffset, 7), Outcome::Refused},
      {"PIP over a sound data page at a PIP position", WriteRole::PipRepair, 1, typed(5), pip, Outcome::Refused},
      {"growth that skips a page the last PIP covers", WriteRole::Procedure, kPageCount + 1, {}, typed(5),
       Outcome::Refused},
      {"growth by the next page", WriteRole::Procedure, kPageCount, {}, typed(5), Outcome::Written},
      {"growth by the page after it", WriteRole::Procedure, kPageCount + 1, {}, typed(5), Outcome::Written},
      {"growth by a procedure at the place of the next PIP", WriteRole::Procedure, kCoverageEnd - 1, {}, typed(5),
       Outcome::Refused},
      {"growth to the last page the last PIP covers", WriteRole::PipRepair, kCoverageEnd - 1, {}, pip,
       Outcome::Written},
      {"growth by the next page, past what the last PIP covers", WriteRole::Procedure, kCoverageEnd, {}, typed(5),
       Outcome::Refused},
      {"an image equal to the page on disk", WriteRole::Procedure, data, {}, db.Page(data), Outcome::Skipped},
  };

  Bytes file = ReadWholeFile(path);  // the file as it stands, kept up to date by the attempts
  for (const Attempt& a : attempts) {
    if (!a.onDisk.empty()) {
      // The guard under test might refuse the very page the attempt needs as its start, so the
      // page is laid down past it.
      lowest->SetWriteGuard(&setupGuard);
      TBuffer setup;
      setup.Image().Assign(a.onDisk);
      lowest->WritePage(a.page, setup);
      lowest->SetWriteGuard(&guard);
      // The expected file has to follow the setup write, or the comparison below would blame the
      // attempt for it.
      std::copy(a.onDisk.begin(), a.onDisk.end(), file.begin() + a.page * size_t{kPageSize});
    }
    TBuffer page;
    page.Image().Assign(a.image);
    TBuffer onDisk;
    lowest->ReadPage(onDisk, a.page);
    bool refused = false;
    {
      // Sets the role for this one write. The check after the block shows that the role falls back
      // to Procedure, also when the write throws.
      TWriteRoleScope scope(*lowest, a.role);
      // A skipped write and a written one leave the same bytes when the image equals the page, so
      // the file cannot tell them apart. The guard is asked directly instead.
      if (a.outcome == Outcome::Skipped) {
        EXPECT_FALSE(guard.AllowWrite(a.page, page.Image().Bytes(), onDisk.Image().Bytes())) << a.name;
      }
      try {
        lowest->WritePage(a.page, page);
      } catch (const PageWriteRefused& e) {
        refused = true;
        EXPECT_EQ(e.PageNo(), a.page) << a.name;
        // rfind at position 0 tests the start of the message only; the reason after it is free to
        // vary.
        EXPECT_EQ(std::string(e.what()).rfind("Page #" + std::to_string(a.page) + " is not written: ", 0), 0u)
            << e.what();
      } catch (const std::exception& e) {
        // Any other exception would also leave the file alone and look like a refusal, so it is
        // reported as a failure of its own.
        ADD_FAILURE() << a.name << ": refused by " << ExceptionClassName(e) << ", not by the guard: " << e.what();
      }
    }
    EXPECT_EQ(guard.Role(), WriteRole::Procedure) << a.name;
    EXPECT_EQ(refused, a.outcome == Outcome::Refused) << a.name;
    if (a.outcome == Outcome::Written) {
      // A page that grows the file lengthens the expected copy first: page 8029 needs 8030 * 1024
      // bytes.
      file.resize(std::max<size_t>(file.size(), (a.page + 1) * size_t{kPageSize}));
      std::copy(a.image.begin(), a.image.end(), file.begin() + a.page * size_t{kPageSize});
    }
    // The whole file is compared, not just the page, so a write that lands in the wrong place is
    // noticed as well.
    const Bytes after = ReadWholeFile(path);
    if (after != file) {
      ADD_FAILURE() << a.name << ": the file differs from offset " << ChangedOffsets(file, after)[0]
                    << " (its size " << after.size() << ", expected " << file.size() << ")";
      // Goes on from the real state, so that one wrong write is not reported again by each attempt
      // after it.
      file = after;
    }
  }
  // Three pages were added to the 8029, the last one at 8031.
  EXPECT_EQ(lowest->GetPageEnd(), kCoverageEnd);
  EXPECT_EQ(lowest->Flush(), 1u);
}

// The structure skips a write its guard declines and refuses every write without a guard.
TEST_F(PageWritesTest, DeclinedAndUnguardedWritesLeaveTheFile) {
  constexpr uint32_t kPageSize = 1024;
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  const uint32_t data = db.AddDataPage(128, 0);
  auto lowest = OpenForWriting(db);
  const Bytes before = ReadWholeFile(path);
  // Returning false makes the structure skip the write without an exception. A refusal is a throw,
  // as the guard above does it.
  struct DecliningGuard final : IPageWriteGuard {
    bool AllowWrite(uint32_t, ByteSpan, ByteSpan) override { return false; }
  } declining;
  TBuffer page;
  page.Image().Assign(Bytes(kPageSize, 0x5A));
  lowest->SetWriteGuard(&declining);
  lowest->WritePage(data, page);
  // The data page was added last, so this is the first page past the end: a declined write must
  // not grow the file either.
  lowest->WritePage(data + 1, page);
  EXPECT_EQ(ReadWholeFile(path), before);
  lowest->SetWriteGuard(nullptr);
  // Having no guard is treated as a mistake of the caller and throws, unlike a declined write.
  EXPECT_THROW(lowest->WritePage(data, page), UnrecognizedDatabaseException);
  EXPECT_EQ(ReadWholeFile(path), before);
}

// Two volumes of 4000 and 4032 pages at 1 KiB: 8031 global pages (the stored total, 8032, counts
// the second volume's header page too). The only PIP covers pages 0..8031: one page may be added.
TEST_F(PageWritesTest, GuardOverTwoVolumesGrowsByTheRealPageCount) {
  constexpr uint32_t kPageSize = 1024;
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  while (db.PageCount() < 6000) db.AddPage(synth::PageType::Index);
  const uint32_t data = db.AddDataPage(128, 0);  // in the second volume
  while (db.PageCount() < 8031) db.AddPage(synth::PageType::Index);
  const std::string v1 = (dir / "v1.fdb").string(), v2 = (dir / "v2.fdb").string();
  // The second volume has 4032 pages in its file, of which its own header has no global number:
  // 4000 + 4031 = 8031.
  db.WriteVolumes({v1, v2}, {4000, 4032});
  auto lowest = OpenLowest({v1, v2}, FileOpenMode::ReadWriteExclusive);
  ASSERT_EQ(lowest->GetStoredPageTotal(), 8032u);
  // Growth has to go by this number. With the stored total, the next page would be taken for 8032
  // and page 8031 would be left out.
  ASSERT_EQ(lowest->GetPageEnd(), 8031u);
  TRepairWriteGuard guard(*lowest);
  EXPECT_EQ(guard.GrowthEnd(), 8032u);
  lowest->SetWriteGuard(&guard);

  TBuffer page;
  // Page 7000 is one of the filling B-tree pages, sound but of a type that fits neither place.
  page.Image().Assign(db.Page(7000));
  EXPECT_THROW(lowest->WritePage(data, page), PageWriteRefused) << "a sound data page in the second volume";
  // 8031 is the last page the PIP at page 1 covers, (1024 - 20) * 8 - 1, and so the place where
  // the next PIP goes.
  EXPECT_THROW(lowest->WritePage(8031, page), PageWriteRefused) << "a B-tree page at the place of the next PIP";
  // Neither refused write may have lengthened the volume.
  EXPECT_EQ(std::filesystem::file_size(v2), 4032u * kPageSize);
  TBuffer pip;
  pip.Image().Assign(db.Page(1));
  // Set directly and not through a scope, so the role holds for the rest of the test, including
  // the refused write at 8032.
  guard.SetRole(WriteRole::PipRepair);
  lowest->WritePage(8031, pip);
  // The page went to the end of the second volume, which grew from 4032 to 4033 pages.
  EXPECT_EQ(std::filesystem::file_size(v2), 4033u * kPageSize);
  EXPECT_THROW(lowest->WritePage(8032, pip), PageWriteRefused) << "past what the PIP covers";
  EXPECT_EQ(std::filesystem::file_size(v2), 4033u * kPageSize);
  // One for each volume, although only the second was written; with a single file it is 1.
  EXPECT_EQ(lowest->Flush(), 2u);
}

// Firebird 3's pages carry no checksum: the guard and the procedures judge them sound by their
// type alone, by one rule.
TEST_F(PageWritesTest, GuardProtectsFirebird3Pages) {
  constexpr uint32_t kPageSize = 1024;
  // The high bit with 12 stands for Firebird 3. No checksum is stamped, so the field stays 0 in
  // the pages.
  SynthDb db(SynthOptions{.pageSize = kPageSize, .odsMajor = 0x800C, .odsMinor = 0, .stampChecksum = false});
  const uint32_t data = db.AddDataPage(128, 0);
  const uint32_t pointer = db.AddPointerPage(128, 0, 0, {data});
  path = (dir / "db.fdb").string();
  db.WriteFile(path);
  auto lowest = OpenRepairDatabase({path});
  // The structure hands out the guard as its base type. The cast gives null if another kind of
  // guard is installed, which the next line catches before it is used.
  auto* installed = dynamic_cast<TRepairWriteGuard*>(lowest->GetWriteGuard());
  ASSERT_NE(installed, nullptr) << "the repair open installs its guard";
  const TRepairWriteGuard& guard = *installed;
  const Bytes before = ReadWholeFile(path);
  TBuffer page;
  page.Image().Assign(db.Page(pointer));
  // A checksum of 0 must not make the data page look damaged here, or the pointer page would be
  // allowed to replace it.
  EXPECT_THROW(lowest->WritePage(data, page), PageWriteRefused);
  EXPECT_EQ(ReadWholeFile(path), before);
  // The bits start at 28 in this format: (1024 - 28) * 8 = 7968 pages, not 8032.
  EXPECT_EQ(guard.GrowthEnd(), PagesPerPip(kPageSize, 0x800C));

  struct Case {
    uint16_t odsMajor;
    bool sound;  // of the data page, whose checksum is 0
  };
  // The same page image is judged under each ODS. The plain 13 and 0x800D come out differently, so
  // the raw value has to be passed and not the major without its high bit.
  for (const Case c : {Case{0x800C, true}, Case{0x800D, true}, Case{0x800B, false} /* Firebird 2.x */,
                       Case{13, false}, Case{15, false}, Case{16, false} /* InterBase */, Case{8, true},
                       Case{10, false}}) {
    SCOPED_TRACE(c.odsMajor);
    EXPECT_EQ(IsGuardSoundPage(db.Page(data), c.odsMajor), c.sound);
    EXPECT_EQ(IsSoundPageImage(db.Page(data), c.odsMajor), c.sound);
    // A checksum of 0 is a fault exactly where the format's pages carry one, so the two answers
    // are opposites.
    EXPECT_EQ(PagesCarryChecksum(c.odsMajor), c.odsMajor != 8 && !c.sound);
  }
  // Without a checksum the type is the only thing left to judge by, and an empty page must not
  // pass as sound.
  EXPECT_FALSE(IsGuardSoundPage(Bytes(kPageSize, 0), 0x800C)) << "type 0";
}

// A write that fails on a page inside the file (a volume open for reading only refuses every
// write): the page reads as the file holds it, not as the failed write would have left it.
TEST_F(PageWritesTest, FailedWriteInsideTheFileKeepsItsBytes) {
  constexpr uint32_t kPageSize = 4096, kPage = 1;
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  path = (dir / "db.fdb").string();
  db.WriteFile(path);
  bool ask = false;
  TODSPair ods;
  // Opened for reading only, so the write below fails although page 1 lies inside the file.
  TGDBFile file(path, ask, ods, FileOpenMode::ReadShared);
  TBuffer page;
  page.Image().Assign(Bytes(kPageSize, 0xA5));
  try {
    file.WritePage(kPage, page);
    ADD_FAILURE() << "written";
  } catch (const UnrecognizedDatabaseException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Can't write data to the file \"" + path + "\" for page #1", 0), 0u)
        << e.what();
  }
  TBuffer back;
  // Read through the same file object, which could otherwise serve the failed bytes from memory.
  file.ReadPage(back, kPage);
  EXPECT_EQ(back.Image().Vector(), db.Page(kPage));
}

// Writes past the file-size limit fail part-way: the file holds the first bytes of the page.
TEST_F(PageWritesTest, FailedWriteLeavesNoStaleWindow) {
  constexpr uint32_t kPageSize = 4096;
  SynthDb db(SynthOptions{.pageSize = kPageSize});
  path = (dir / "db.fdb").string();
  db.WriteFile(path);
  bool ask = false;
  TODSPair ods;
  TGDBFile file(path, ask, ods, FileOpenMode::ReadWriteExclusive);
  // Pages count from 0, so n is the first page past the end and writing it would grow the file.
  const uint32_t n = file.GetPageCount();
  TBuffer probe;
  file.ReadPage(probe, n - 1);  // the window holds the file's end

  TBuffer page;
  page.Image().Assign(Bytes(kPageSize, 0xA5));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Half a page past the present end: of the 4096 bytes, 2048 fit and the rest cannot be written.
  const auto limit = static_cast<rlim_t>(file.GetFileSize() + kPageSize / 2);
  // The soft limit cannot be set above the hard one, so under a lower hard limit the test cannot
  // be set up.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) GTEST_SKIP() << "file-size limit too low";
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error the file class can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved;
  // Only the soft limit goes down. A process without privileges could not raise a lowered hard
  // limit again.
  lowered.rlim_cur = limit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  // The message is kept and judged later, so that the limit and the signal, which hold for the
  // whole process, are restored before any check can end the test.
  std::string failure;
  try {
    file.WritePage(n, page);
  } catch (const UnrecognizedDatabaseException& e) {
    failure = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(failure.rfind("Can't write data to the file \"" + path + "\" for page #" + std::to_string(n), 0), 0u)
      << failure;
  const Bytes onDisk = ReadWholeFile(path);
  // Confirms that the write really broke off half-way; otherwise the reads below would prove
  // nothing.
  ASSERT_EQ(onDisk.size(), (n + 0.5) * kPageSize) << "the write stopped at the limit";
  // Page n - 1 was in the window before the write and must still read as it was. Page n must read
  // as 2048 bytes of 0xA5 and then zeros.
  for (const uint32_t p : {n - 1, n}) {
    TBuffer back;
    file.ReadPage(back, p);
    // Runs to the end of the file, which is one and a half pages for n - 1 and half a page for n.
    // The resize cuts the first and fills up the second.
    Bytes expected(onDisk.begin() + p * size_t{kPageSize}, onDisk.end());
    expected.resize(kPageSize);  // zeros past the file's end
    EXPECT_EQ(back.Image().Vector(), expected) << p;
  }
  file.Flush();
}

}  // namespace
