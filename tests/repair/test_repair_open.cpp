// The repair program's open: every volume read and written under the exclusive lock, the repair
// census with its own lines, the reduced reader above the page level, and the record-header and
// page-name helpers the checks use.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "base/uByteReader.h"
#include "records/uRecordHeader.h"
#include "uPageTypeName.h"
#include "uRepairDatabase.h"
#include "uRepairOpen.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;
using Bytes = std::vector<uint8_t>;

namespace {

// The smallest of the five page sizes and the lowest size an open accepts. Tests turn a page
// number into a file offset with it, so page 2 begins at 2048.
constexpr uint32_t kPage = 1024;

// The fixed front part of a wrapped failure. The tests append the class name of the inner
// exception, a line break and its message.
std::string CantOpen(const std::string& file) { return "Can't open database file \"" + file + "\"\r\n"; }

// The text of the UnrecognizedDatabaseException that the call raises; empty when it raises none.
template <class F>
std::string FailureOf(F&& call) {
  // Another exception type is not caught here, so it reaches the test framework and fails the test
  // instead of passing for an empty text.
  try {
    call();
  } catch (const UnrecognizedDatabaseException& e) {
    return e.what();
  }
  return {};
}

// The log, the host and the ui come from the fixture. The folder is a member, so databases opened
// as locals of a test body are closed before it is destroyed.
class RepairOpenTest : public EngineFixture {
protected:
  TempDir dir;

  // Writes a built database into the test's folder and returns its path. A loop must pass a
  // different name for each case, or it writes over the file of the case before.
  std::string Write(const SynthDb& db, const std::string& name) {
    const auto path = (dir / name).string();
    db.WriteFile(path);
    return path;
  }
};

}  // namespace

// --- the open of one volume ----------------------------------------------------------------------

TEST_F(RepairOpenTest, OpensReadWriteWithoutDialogsAndLogsTheHeaderAsWarnings) {
  // 0x800C is 32780 in decimal, the number the log line below must show. The next transaction 77
  // is a value that can be recognised when it is read back from the header.
  SynthDb db({.pageSize = kPage, .odsMajor = 0x800C, .odsMinor = 0, .nextTransaction = 77});  // no known pair
  const std::string path = Write(db, "a.fdb");
  auto lowest = OpenRepairDatabase({path});

  EXPECT_TRUE(ui.dialogs.empty()) << "no ODS dialog for a pair the engine does not know";
  EXPECT_TRUE(ui.messages.empty());
  // The whole list is compared, so a further warning, or the same three in another order, fails
  // the test.
  EXPECT_EQ(log.Texts("Warning"),
            (std::vector<std::string>{"Database page size is set to 1024", "Database ODS major is set to 32780",
                                      "Database ODS minor is set to 0"}));
  const TGDBFile& volume = lowest->GetVolume(0);
  EXPECT_EQ(volume.GetPageCount(), db.PageCount());
  EXPECT_EQ(volume.GetNextTransaction(), 77u);
  EXPECT_EQ(ReadLe<uint16_t>(ByteSpan(volume.GetHeaderCopy()), 0), kPage) << "the copy starts at offset 16";
  EXPECT_TRUE(lowest->IsPageSizeValid());
  EXPECT_EQ(lowest->GetCensusProfile(), CensusProfile::Repair);

  // The volume is written through the same descriptor that reads it.
  TBuffer page;
  // The page is read first because a write replaces the whole page: one changed byte must leave
  // the other 1023 as they were. The two calls take their arguments in opposite order.
  lowest->ReadPage(page, 2);
  page.Image().Vector()[100] = 0x5A;
  lowest->WritePage(2, page);
  // The expected offset is 2 * 1024 + 100 = 2148. The database is still open here, so the byte
  // must have reached the file without waiting for a close.
  EXPECT_EQ(ReadWholeFile(path)[2 * kPage + 100], 0x5A);
}

// Two cases fail before any content is read, at the lock and at opening a folder, and log the
// read-only line. The other two open well and fail on their length, so they log no error line.
TEST_F(RepairOpenTest, RefusedOpensLogTheReadOnlyLineAndWrapTheFailure) {
  const std::string held = Write(SynthDb({.pageSize = kPage}), "held.fdb");
  // Must stay alive until the loop is over: its lock is what makes the second open of the same
  // file fail.
  auto first = OpenRepairDatabase({held});
  const auto folder = dir / "folder.fdb";
  std::filesystem::create_directory(folder);
  const auto tiny = dir / "tiny.fdb";
  WriteWholeFile(tiny, Bytes(10, 0x11));
  const auto cut = dir / "cut.fdb";
  // The header copy begins at offset 16 and 80 bytes are needed to fill it, so it is 64 bytes
  // long. This file passes the basic page check that the 10-byte file fails, and then ends too
  // early.
  WriteWholeFile(cut, Bytes(79, 0x11));  // one byte short of the header copy

  struct Case {
    std::string file;
    bool readOnlyLine;  // the open or the lock failed
    // What follows the common front part: the class name of the inner exception, a line break and
    // its message.
    std::string reason;
  };
  const std::vector<Case> cases = {
      {held, true, "runtime_error\r\nThe file is in use by another program"},
      {folder.string(), true, "runtime_error\r\nIs a directory"},
      {tiny.string(), false,
       "UnrecognizedDatabaseException\r\nFile \"" + tiny.string() +
           "\" is damaged! It's size less than SizeOf(TRBasicPage)!!!"},
      {cut.string(), false,
       "UnrecognizedDatabaseException\r\nFile \"" + cut.string() + "\" is damaged! Unexpected EOF reached!!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Without this, the error line of an earlier case would still be counted for the next one.
    log.Clear();
    EXPECT_EQ(FailureOf([&] { (void)OpenRepairDatabase({c.file}); }), CantOpen(c.file) + c.reason);
    EXPECT_EQ(log.Texts("Error"), c.readOnlyLine ? std::vector<std::string>{kRepairOpenFailedText}
                                                 : std::vector<std::string>{});
    EXPECT_TRUE(ui.messages.empty()) << "no message box";
  }
  // The line's two words begin with the byte 0xD1, not with a Latin C.
  const std::string line = kRepairOpenFailedText;
  // The literal is split because A is a hexadecimal digit: written in one piece, the escape would
  // go on and read D1A as its value.
  EXPECT_EQ(line.substr(0, 6), "\xD1" "ANNOT");
  EXPECT_NE(line.find(". \xD1" "LOSE Tolvenik, "), std::string::npos);
  EXPECT_EQ(line.find("CANNOT"), std::string::npos);
  EXPECT_EQ(line.find("CLOSE"), std::string::npos);

  // A missing file gets a text of its own, without the front part that wraps the other failures.
  EXPECT_EQ(FailureOf([&] { (void)OpenRepairDatabase({(dir / "none.fdb").string()}); }),
            "File \"" + (dir / "none.fdb").string() + "\" is not found!");
}

TEST_F(RepairOpenTest, AVolumeThatFailsEndsTheOpenAndReleasesTheOnesBefore) {
  // The sound volume comes first in the list, so it is already open and locked when the second one
  // fails.
  const std::string good = Write(SynthDb({.pageSize = kPage}), "good.fdb");
  const auto tiny = dir / "tiny.fdb";
  WriteWholeFile(tiny, Bytes(10, 0));
  EXPECT_THROW((void)OpenRepairDatabase({good, tiny.string()}), UnrecognizedDatabaseException);
  EXPECT_NO_THROW((void)OpenRepairDatabase({good})) << "the first volume's lock was released";
}

// The size in the header is 3000 in both cases. Cancel keeps it and leaves the database marked
// invalid; the answer 2048 takes its place and is valid.
TEST_F(RepairOpenTest, PageSizeOutsideTheFiveAsksTheDialog) {
  struct Case {
    std::optional<std::string> answer;  // nullopt: Cancel
    uint32_t pageSize;
    bool valid;
  };
  for (const Case& c : {Case{std::nullopt, 3000, false}, Case{"2048", 2048, true}}) {
    SCOPED_TRACE(c.pageSize);
    // Ten pages of 4096 bytes give 40960 bytes. This length stays fixed while the size used to
    // divide it changes.
    SynthDb db({.pageSize = 4096});
    while (db.PageCount() < 10) db.AddDataPage(128, db.PageCount());
    // The bytes are little-endian: 0x0BB8 is 3000. Page 0, offset 16 is where the header keeps the
    // page size.
    db.SetBytes(0, 16, "B8 0B");  // 3000
    const std::string path = Write(db, "p" + std::to_string(c.pageSize) + ".fdb");
    ui.dialogs.clear();
    ui.pageSizeAnswers = {c.answer};
    log.Clear();

    auto lowest = OpenRepairDatabase({path});
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].kind, "pagesize");
    const TGDBFile& volume = lowest->GetVolume(0);
    EXPECT_EQ(volume.GetPageSize(), c.pageSize);
    // The division drops the rest: 40960 / 3000 gives 13 whole pages, with 1960 bytes left over
    // that count as no page, and 40960 / 2048 gives exactly 20.
    EXPECT_EQ(volume.GetPageCount(), 10u * 4096 / c.pageSize);
    EXPECT_EQ(lowest->GetStoredPageTotal(), 10u * 4096 / c.pageSize);
    EXPECT_EQ(lowest->IsPageSizeValid(), c.valid);
    // The copy must hold the size in use. After the answer 2048 it reads 2048, although the header
    // on disk was written with 3000.
    EXPECT_EQ(ReadLe<uint16_t>(ByteSpan(volume.GetHeaderCopy()), 0), c.pageSize);
    EXPECT_TRUE(log.Has("Warning", "Database page size is set to " + std::to_string(c.pageSize)));
  }
}

// A size kept on Cancel that cannot hold a page fails the open with a clear text (no census over
// it); 3000 (above) is kept.
TEST_F(RepairOpenTest, CancelledPageSizeThatCannotHoldAPageFailsTheOpen) {
  // 1023 is the highest size that must be refused, one below the limit named in the message.
  for (const uint16_t size : {uint16_t{0}, uint16_t{1}, uint16_t{512}, uint16_t{1023}}) {
    SCOPED_TRACE(size);
    SynthDb db({.pageSize = 4096});
    while (db.PageCount() < 10) db.AddDataPage(128, db.PageCount());
    const std::string path = Write(db, "s" + std::to_string(size) + ".fdb");
    Bytes file = ReadWholeFile(path);
    // The size is set in the finished file, so the builder still lays out its pages at 4096 and
    // the header field is the one thing that is wrong.
    WriteLe<uint16_t>(MutableByteSpan(file), 16, size);
    WriteWholeFile(path, file);
    ui.pageSizeAnswers = {std::nullopt};
    EXPECT_EQ(FailureOf([&] { (void)OpenRepairDatabase({path}); }),
              CantOpen(path) + "UnrecognizedDatabaseException\r\nThe page size " + std::to_string(size) +
                  " cannot be used: a page size must be at least 1024 and at most 65536 bytes");
    // The second open gets the true size of the file as its answer. A lock left behind by the
    // failed open would make it throw.
    ui.pageSizeAnswers = {"4096"};
    EXPECT_NO_THROW((void)OpenRepairDatabase({path})) << "the failed open released the file";
  }
}

// A volume whose page size is none of the five, kept on Cancel, makes the database's page size
// invalid, whichever volume it is.
TEST_F(RepairOpenTest, PageSizeIsValidOnlyWhenEveryVolumeIs) {
  SynthDb db({.pageSize = 4096});
  while (db.PageCount() < 20) db.AddDataPage(128, db.PageCount());
  const auto v1 = (dir / "v1.fdb").string(), v2 = (dir / "v2.fdb").string();
  // The counts add up to 21 for 20 database pages, because the second volume starts with a header
  // page of its own.
  db.WriteVolumes({v1, v2}, {10, 11});
  Bytes second = ReadWholeFile(v2);
  // Offset 16 of the second file lies in that volume's own header page, so the first volume keeps
  // its valid 4096.
  WriteLe<uint16_t>(MutableByteSpan(second), 16, 3000);
  WriteWholeFile(v2, second);
  // One answer is enough, since the second volume alone has a size that raises the dialog.
  ui.pageSizeAnswers = {std::nullopt};
  auto lowest = OpenRepairDatabase({v1, v2});
  EXPECT_TRUE(lowest->GetVolume(0).IsPageSizeValid());
  EXPECT_FALSE(lowest->GetVolume(1).IsPageSizeValid());
  EXPECT_FALSE(lowest->IsPageSizeValid());
}

// --- the repair census ---------------------------------------------------------------------------

// With no least time between reports, the census reports at every 64th page: the rounded share of
// the pages, each report followed by the window messages; at the end the bar goes to its maximum,
// then back.
TEST_F(RepairOpenTest, CensusProgressIsARoundedPercentageThenMaximumThenReset) {
  // Puts the calls into one list, so their order is checked along with their values.
  struct Host : RecordingHost {
    void ResetProgress() override { events.push_back("reset"); }
    // The casts cut off fractions. For page 128 of 300 the share is 42.7, and the expected 43 can
    // come out only if the census rounded it before the call; a raw 42.7 would be recorded as 42.
    void SetProgress(double min, double max, double position) override {
      events.push_back(std::to_string(static_cast<int>(min)) + ".." + std::to_string(static_cast<int>(max)) + ":" +
                       std::to_string(static_cast<int>(position)));
    }
    void ProcessMessages() override { events.push_back("messages"); }
    std::vector<std::string> events;
  } recording;
  // Must be in place before the database is built, because the census runs during construction. It
  // is declared after the recording host, so it goes out of scope before the host it points to.
  ScopedEngineServices services{&log, &recording, &ui};
  SynthDb db({.pageSize = kPage});
  while (db.PageCount() < 300) db.AddPage(synth::PageType::Generator);
  const std::string path = Write(db, "progress.fdb");
  // Built directly from the volumes instead of through the usual open, because the least time
  // between reports has to be passed in. With zero, the number of reports does not depend on the
  // speed of the machine.
  TLowestDBStructure lowest(OpenRepairVolumes({path}), CensusProfile::Repair, std::chrono::milliseconds(0));
  // Pages 0, 64, 128, 192 and 256 of 300: 0, 21.3, 42.7, 64 and 85.3 percent.
  const std::vector<std::string> expected = {"reset",    "0..100:0",  "messages", "0..100:21", "messages",
                                             "0..100:43", "messages", "0..100:64", "messages",  "0..100:85",
                                             "messages", "0..100:100", "reset"};
  EXPECT_EQ(recording.events, expected);
}

TEST_F(RepairOpenTest, CensusReportsTheLostPagesAtTheRepairLevels) {
  const std::string lostLine =
      "% of lost (undefined or unrecognized) pages. It will be limited in ability to repair this database. For "
      "more information request our estimation support.";
  struct Case {
    uint32_t pages;
    uint32_t undefined;
    std::optional<uint32_t> percent;  // the lost-pages line
  };
  // The share must be more than half: 500 of 1000 gives no line, 501 does. Its 50.1 percent is
  // shown as 50, so a reported 50 still means more than half.
  const std::vector<Case> cases = {{1000, 500, std::nullopt}, {1000, 501, 50}, {10, 6, 60}, {10, 5, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, " + std::to_string(c.undefined) + " undefined");
    // Sound generator pages fill the file up to the total less the undefined ones, then pages of
    // type 0 follow. For 10 and 6 that is the three first pages, one generator page and six
    // undefined pages.
    SynthDb db({.pageSize = kPage});  // pages 0 to 2 are sound
    while (db.PageCount() < c.pages - c.undefined) db.AddPage(synth::PageType::Generator);
    while (db.PageCount() < c.pages) db.AddPage(uint8_t{0});
    const std::string path = Write(db, "lost" + std::to_string(c.pages) + "-" + std::to_string(c.undefined) + ".fdb");
    log.Clear();
    // A fresh host for each case, so the counters and texts checked below come from this open and
    // not from an earlier one.
    host = RecordingHost{};

    auto lowest = OpenRepairDatabase({path});
    EXPECT_EQ(log.Texts("Info").front(), "Actual PageCount: " + std::to_string(c.pages) + " found in database ");
    EXPECT_EQ(log.Texts("Error"),
              std::vector<std::string>{"Found " + std::to_string(c.undefined) + " undefined or unrecognized pages."});
    std::vector<std::string> infos = {"Actual PageCount: " + std::to_string(c.pages) + " found in database "};
    if (c.percent) infos.push_back("Your database contains about " + std::to_string(*c.percent) + lostLine);
    EXPECT_EQ(log.Texts("Info"), infos);
    EXPECT_FALSE(host.summaryTotal.has_value()) << "no page summary";
    EXPECT_EQ(host.countCalls, 0) << "no page counters";
    EXPECT_TRUE(host.statusTexts.empty()) << "no status text";
    EXPECT_EQ(host.lastProgress, 100) << "the bar is set to its maximum at the end";
  }
}

// The share is rounded down: 550 of 1099 is just over half and gives 50. A total of zero gives no
// percentage, whatever the lost count, and a lost count above the total is held at 100, as with
// 4000 of 3000.
TEST(LostPages, MoreThanHalfAsTheTrueShare) {
  struct Case {
    uint32_t lost, total;
    std::optional<uint32_t> percent;
  };
  // 1099 of 1099 is 100 %, not 1099 div (1099 div 100) = 109 %; 549 of 1099 is no more than half.
  const std::vector<Case> cases = {{500, 1000, std::nullopt}, {501, 1000, 50},         {550, 1099, 50},
                                   {549, 1099, std::nullopt}, {1099, 1099, 100},       {1999, 1999, 100},
                                   {6, 10, 60},               {5, 10, std::nullopt},   {99, 99, 100},
                                   {1, 1, 100},               {0, 0, std::nullopt},    {3, 0, std::nullopt},
                                   {50, 100, std::nullopt},   {51, 100, 51},           {4000, 3000, 100}};
  for (const Case& c : cases)
    EXPECT_EQ(LostPagesPercent(c.lost, c.total), c.percent) << c.lost << " of " << c.total;
}

TEST_F(RepairOpenTest, ManualSlotCountIsNeverUsed) {
  // Set before the open, so a slot count is on offer while the database is built. The records per
  // page must still come from the ODS pair and the page size.
  host.manualSlots = 7;
  auto lowest = OpenRepairDatabase({Write(SynthDb({.pageSize = kPage}), "slots.fdb")});
  EXPECT_FALSE(lowest->IsManualSlotCount());
  EXPECT_EQ(lowest->GetRecordsPerPage(), DefaultRecordsPerPage(lowest->GetODSPair(), kPage));
}

// --- two volumes ---------------------------------------------------------------------------------

TEST_F(RepairOpenTest, TwoVolumesAreReadAndWrittenByGlobalNumber) {
  SynthDb db({.pageSize = kPage});
  while (db.PageCount() < 149) db.AddDataPage(128, db.PageCount());
  const auto v1 = (dir / "v1.fdb").string();
  const auto v2 = (dir / "v2.fdb").string();
  // 149 database pages and the second volume's own header page make the 150 stored pages. That is
  // why the stored total is one more than the number of pages in the census.
  db.WriteVolumes({v1, v2}, {100, 50});
  auto lowest = OpenRepairDatabase({v1, v2});
  ASSERT_EQ(lowest->GetStoredPageTotal(), 150u);
  EXPECT_EQ(lowest->LoadPages().Count(), 149u);

  // Global page 100 is local page 1 of the second volume, for reading and for writing.
  TBuffer page;
  lowest->ReadPage(page, 100);
  ASSERT_EQ(page.GetSize(), kPage);
  // Each added data page was given its own page number as its sequence, which is stored at offset
  // 16. Reading 100 there shows that the right page was found.
  EXPECT_EQ(ReadLe<uint32_t>(page.Image().Bytes(), 16), 100u);
  page.Image().Vector()[kPage - 1] = 0xA5;
  lowest->WritePage(100, page);
  // The last byte of local page 1 is at 2 * 1024 - 1 = 2047. Local page 0 of this file is the
  // volume's header, which has no global number.
  EXPECT_EQ(ReadWholeFile(v2)[2 * kPage - 1], 0xA5);
  EXPECT_EQ(ReadWholeFile(v1).size(), 100u * kPage);

  // Page 149 lies below the stored total, but no volume holds it: it is not read.
  lowest->ReadPage(page, 149);
  // The buffer still held the 1024 bytes of page 100, so a size of zero shows that a page which
  // cannot be read empties it and leaves no old data behind.
  EXPECT_EQ(page.GetSize(), 0u);
  EXPECT_EQ(lowest->PageMap().Find(149), nullptr);
  EXPECT_EQ(lowest->PageMap().GetStatus(149), kPageNotChecked);

  // Writing it appends it to the last volume.
  TBuffer image;
  // Any full page would do. Page 5 is at hand in the builder, so the appended bytes can be
  // compared with it.
  image.Image().Assign(ByteSpan(db.Page(5)));
  lowest->WritePage(149, image);
  const Bytes second = ReadWholeFile(v2);
  // Global page 149 maps to local page 149 - 100 + 1 = 50, the first place after the 50 pages
  // already there. The file therefore grows by exactly one page, with no gap.
  ASSERT_EQ(second.size(), 51u * kPage);
  EXPECT_EQ(Bytes(second.end() - kPage, second.end()), db.Page(5));
}

// --- the page map's relation list ----------------------------------------------------------------

TEST_F(RepairOpenTest, AddRelationIdKeepsOnlyNewIdsOfRelations) {
  auto lowest = OpenRepairDatabase({Write(SynthDb({.pageSize = kPage}), "ids.fdb")});
  TMemTable& map = lowest->PageMap();
  // The ids are out of numeric order on purpose: the list must keep the order in which they were
  // added. 1 and 32767 are the two ends of the accepted range.
  for (int32_t id : {7, 32767, 1}) map.AddRelationId(id);
  const std::vector<int32_t> before = {7, 32767, 1};
  // Zero, a negative id and ids above 32767 are refused, and the last three are already listed.
  // The list is compared after each call, so a failure names the id that changed it.
  for (int32_t id : {0, -5, 40000, 32768, 7, 1, 32767}) {
    map.AddRelationId(id);
    std::vector<int32_t> now;
    for (size_t i = 0; i < map.RelationIdCount(); ++i) now.push_back(map.GetRelationId(i));
    EXPECT_EQ(now, before) << "after " << id;
  }
}

// --- the reader above the page level -------------------------------------------------------------

TEST_F(RepairOpenTest, PagesRecordsKeepBackVersionsDropDeletedOnesAndListTheirRelations) {
  SynthDb db({.pageSize = kPage});
  // Relation 0 is RDB$PAGES itself, so the records added to this page are read as its rows.
  const uint32_t pages = db.AddDataPage(0, 0);
  // RDB$PAGES image, 18 bytes: NULL flags (4), page number at 4, relation id at 8, sequence at 12,
  // page type at 16.
  const auto record = [](int32_t page, int16_t relation, uint16_t flags) {
    Bytes data(18, 0);
    WriteLe<int32_t>(MutableByteSpan(data), 4, page);
    WriteLe<int16_t>(MutableByteSpan(data), 8, relation);
    // Type 4 is a pointer page. The records differ in page number, relation and flags, which is
    // all this test looks at.
    WriteLe<int16_t>(MutableByteSpan(data), 16, 4);
    return synth::SynthRecord{.flags = flags, .data = data};
  };
  // Five records give four rows and two ids. The deleted one is lost together with relation 132,
  // the old version stays and brings in 131, relation 130 is named twice but listed once, and
  // relation 0 is kept as a row but not as an id.
  db.AddRecord(pages, record(40, 130, 0));
  db.AddRecord(pages, record(41, 131, kRecordFlagOldVersion));
  db.AddRecord(pages, record(42, 132, kRecordFlagDeleted));
  db.AddRecord(pages, record(43, 130, 0));
  db.AddRecord(pages, record(44, 0, 0));
  auto lowest = OpenRepairDatabase({Write(db, "pages.fdb")});
  // Receives a plain pointer, so the database below it must live longer. Declaring it second makes
  // it go first.
  TRepairDatabase database(lowest.get());

  const auto& list = database.GetPagesRecords();
  EXPECT_EQ(list.size(), 4u) << "the deleted record is dropped";
  // A copy of the pointers, not a second reference: records added by the next call would show up
  // in a reference too, and the comparison would prove nothing.
  const std::vector<const TPagesRecord*> first = list;
  EXPECT_EQ(database.GetPagesRecords(), first) << "read once: the same records, none added";
  const TMemTable& map = lowest->LoadPages();
  std::vector<int32_t> ids;
  for (size_t i = 0; i < map.RelationIdCount(); ++i) ids.push_back(map.GetRelationId(i));
  EXPECT_EQ(ids, (std::vector<int32_t>{130, 131}));
  EXPECT_EQ(database.GetODSVersion(), lowest->GetODSVersion());
  EXPECT_EQ(database.GetHeaderPage().GetPageSize(), kPage);
}

// Every real file opens read-write (pairs the engine does not know included, without a dialog);
// where the pair is known, RDB$PAGES names every relation that the census finds data pages of.
class RepairOpenRealFile : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

TEST_P(RepairOpenRealFile, OpensReadWriteAndListsTheRelationsOwningPages) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  TempDir dir;
  // The open takes the file for writing, so the test works on a copy and leaves the sample file
  // alone.
  const auto copy = dir.CopyTestFile(f.name);
  auto lowest = OpenRepairDatabase({copy.string()});
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_EQ(lowest->GetPageSize(), f.pageSize);
  EXPECT_EQ(lowest->GetODSPair(), (TODSPair{f.odsMajor, f.odsMinor}));
  EXPECT_TRUE(log.HasContaining("Info", "Actual PageCount: "));
  // For an unknown pair or a damaged file the test ends with the open; the comparison of relations
  // needs contents that can be relied on.
  if (!f.knownPair || f.damaged) return;

  TRepairDatabase database(lowest.get());
  EXPECT_FALSE(database.GetPagesRecords().empty());
  const TMemTable& map = lowest->LoadPages();
  std::set<int32_t> listed;
  for (size_t i = 0; i < map.RelationIdCount(); ++i) listed.insert(map.GetRelationId(i));
  EXPECT_EQ(listed.size(), map.RelationIdCount()) << "each id once";

  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  std::set<int32_t> withDataPages;
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t relation = -1;
    (void)lists.GetByIndex(i, relation);
    // Leaves out relation 0, which is not kept in the id list, and the -1 set before the call.
    if (relation >= 1) withDataPages.insert(relation);
  }
  ASSERT_FALSE(withDataPages.empty());
  // A relation that RDB$RELATIONS names and that has data pages has RDB$PAGES records (data pages
  // of relations dropped long ago may still carry their old relation id).
  size_t compared = 0;
  for (int32_t relation : withDataPages) {
    int32_t recordsPerPage = 0;
    std::string name;
    database.GetRelationsHelper().GetRelationInfo(relation, recordsPerPage, name);
    // An empty name means that RDB$RELATIONS does not know the relation, so its leftover data
    // pages prove nothing about RDB$PAGES.
    if (name.empty()) continue;
    ++compared;
    EXPECT_TRUE(listed.count(relation)) << "relation " << relation << " " << name;
  }
  // Without this check the test would also pass if every relation had been skipped above.
  EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(TestData, RepairOpenRealFile, ::testing::ValuesIn(RealFiles()), RealFileParamName);

// --- record header and page names ----------------------------------------------------------------

TEST(RepairRecordHeader, TransactionIsZeroForBlobsAndFormatIsWrittenBack) {
  // Transaction 0x01020304; flags select the layout; format (or blob level) 5.
  const auto raw = [](uint16_t flags) {
    // The transaction is at offset 0, the flags at offset 10 and the format at offset 12. The
    // bytes are the same for each case except for the flags.
    Bytes b(28, 0);
    WriteLe<uint32_t>(MutableByteSpan(b), 0, 0x01020304);
    WriteLe<uint16_t>(MutableByteSpan(b), 10, flags);
    b[12] = 5;
    return b;
  };
  struct Case {
    uint16_t flags;
    uint32_t transaction;
    uint8_t byte12AfterSetFormat;
  };
  // For a blob the transaction reads as 0 whatever the bytes say, and byte 12 is the blob level,
  // so setting format 9 must leave the 5 in place. The other three layouts give the stored
  // transaction and take the 9.
  for (const Case& c : {Case{0, 0x01020304, 9}, Case{kRecordFlagFragment, 0x01020304, 9},
                        Case{kRecordFlagIncomplete, 0x01020304, 9}, Case{kRecordFlagBlob, 0, 5}}) {
    SCOPED_TRACE(c.flags);
    TRecordHeader header{ByteSpan(raw(c.flags))};
    EXPECT_EQ(header.GetTransaction(), c.transaction);
    header.SetFormat(9);
    TMemStream out;
    // The result is checked in the written bytes, because those are what would end up on a page.
    header.Write(out);
    EXPECT_EQ(out.Vector()[12], c.byte12AfterSetFormat);
  }
}

TEST(RepairPageTypeName, NamesTheKnownTypesAndMarksTheOthers) {
  // Types 0 to 10 have names; 11 is the first without one, and 255 is the highest a single byte
  // can hold. The -1 shows that the number is taken as signed and printed unchanged.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Undefined page"},     {1, "Database header page"},          {2, "Page inventory page"},
      {3, "Transaction inventory page"}, {4, "Pointer page"},          {5, "Data page"},
      {6, "Index root page"},    {7, "Index (B-tree) page"},           {8, "Blob data page"},
      {9, "Gen-ids"},            {10, "Write ahead log information"},  {11, "Unrecognized page [11]"},
      {12, "Unrecognized page [12]"}, {255, "Unrecognized page [255]"}, {-1, "Unrecognized page [-1]"}};
  for (const auto& [type, name] : cases) EXPECT_EQ(PageTypeName(type), name);
}
