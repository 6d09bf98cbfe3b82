// Extraction of all blobs into files on databases written by the test: inline, paged and lost
// blobs, their folder and file names, the summary, the stop flag, and names from the database that
// try to leave the output folder.
//
// RDB$RELATIONS records are written from the layout of a Firebird 2.5 database (the builder's
// default ODS): 450 bytes, relation id at 32, name CHAR(31) at 42.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <regex>
#include <set>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "records/uRelationRecordExtracter.h"
#include "uHighestDBStructure.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::BlobRef;
using synth::SynthBlob;
using synth::SynthDb;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
const std::string kCrLf = "\r\n";

Bytes TextBytes(const std::string& s) { return {s.begin(), s.end()}; }
// The values wrap from 255 to 0: Counting(3000, 9) runs 9, 10 and so on to 255, then 0, 1.
// Different start values keep neighbouring segments distinguishable.
Bytes Counting(size_t n, uint8_t first = 1) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}
// The segments joined without length words, which is what the blob reader is expected to give;
// WithPrefixes builds the form that stands on the pages.
Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A segmented blob's bytes as stored: a 16-bit length before each segment.
Bytes WithPrefixes(const std::vector<Bytes>& segments) {
  Bytes out;
  for (const auto& s : segments) {
    // Low byte first: a segment of 3000 bytes (0x0BB8) gets B8 0B. A segment must stay below 65536
    // bytes for its length to fit.
    out.push_back(static_cast<uint8_t>(s.size()));
    out.push_back(static_cast<uint8_t>(s.size() >> 8));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

Bytes RelationRecord(int16_t id, const std::string& name) {
  Bytes image(450, 0);
  WriteLe<int16_t>(MutableByteSpan(image), 32, id);
  std::string padded = name;
  // Pads with blanks to the full CHAR(31) width, and would cut a longer name to 31 characters.
  padded.resize(31, ' ');
  std::copy(padded.begin(), padded.end(), image.begin() + 42);
  return image;
}

// Every regular file under the folder: path relative to it -> contents.
std::map<std::string, Bytes> FilesUnder(const fs::path& root) {
  std::map<std::string, Bytes> out;
  // A missing folder gives the same empty map as an empty one, so tests that care about the
  // difference check the folder itself.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = ReadWholeFile(e.path());
  return out;
}

// The exact text of the closing message. There is no line break after the note, and the same
// string is compared with both the message box and the log.
std::string Summary(uint64_t inlineCount, uint64_t external, uint64_t lost) {
  return "Extracting complete!" + kCrLf + "Found:" + kCrLf + "   inline blob: " + std::to_string(inlineCount) + kCrLf +
         "   external blob: " + std::to_string(external) + kCrLf + "   recovered lost blob: " + std::to_string(lost) +
         kCrLf + "Note: Empty (zero-length) blobs are not saved.";
}

class BlobExtractionTest : public EngineFixture {
protected:
  THighestDBStructure& Open(const SynthDb& db) {
    // The upper structure holds a raw pointer to the lower one, so it must go before lowest_ is
    // replaced. References returned by an earlier Open end here.
    structure_.reset();
    lowest_ = OpenSynth(db, dir_);
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    // Drops whatever opening logged, so that later counts cover only the calls under test.
    log.Clear();
    return *structure_;
  }
  Bytes Read(uint32_t relation, const SynthDb& db, const BlobRef& ref) {
    TMemStream out;
    // Success is expected for damaged blobs too: the reader hands out the bytes it could get.
    // Reading may also log, so a test that counts log lines has to clear the log after it.
    EXPECT_TRUE(structure_->GetBlobReader().GetBlob(relation, db.BlobNumber(ref.record), out));
    return out.Vector();
  }
  // Builds the expected path relative to the output folder, for example
  // "PHOTOS_140/PHOTOS_Rel140_dp7_sl0_fp9.blob" for a blob in slot 0 of page 7 with lead page 9.
  // Without a lead page, as for an inline blob, the "_fp" part is left out.
  static std::string Name(const std::string& relation, uint32_t id, const BlobRef& ref, bool bad = false) {
    return relation + "_" + std::to_string(id) + "/" + relation + "_Rel" + std::to_string(id) + "_dp" +
           std::to_string(ref.record.page) + "_sl" + std::to_string(ref.record.line) +
           (ref.leadPage ? "_fp" + std::to_string(ref.leadPage) : "") + ".blob" + (bad ? "_bad" : "");
  }

  // Members are destroyed in reverse order: the upper structure first, then the lower one it
  // points to, and the folder holding the database file last.
  TempDir dir_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
  TStopFlag stop_{false};
};

}  // namespace

// Expected files are collected from the blob reader, lost blobs are matched and taken out of the
// result, and what remains must equal the expected map exactly. A file for the empty blob or for a
// system relation would therefore fail the comparison.
TEST_F(BlobExtractionTest, EveryNonEmptyBlobIsSavedOnceUnderItsRelationAndLostBlobsUnaltered) {
  SynthDb db;
  const uint32_t relations = db.AddDataPage(6, 0);
  db.AddRecord(relations, {.data = RelationRecord(140, "PHOTOS")});
  const uint32_t dp = db.AddDataPage(140, 0);
  struct Case {
    const char* what;
    SynthBlob blob;
  };
  // Two inline and three paged blobs. With the inline blob of the unnamed relation below, that
  // gives the counts of 3 inline and 3 external blobs checked later.
  const std::vector<Case> cases = {
      {"inline stream", {.level = 0, .stream = true, .segments = {TextBytes("one stream")}}},
      {"inline three segments", {.level = 0, .segments = {TextBytes("abc"), TextBytes("de"), TextBytes("fgh")}}},
      {"paged stream", {.level = 1, .stream = true, .segments = {Counting(6000)}}},
      {"paged segments", {.level = 1, .segments = {Counting(3000), Counting(2500, 9), TextBytes("z")}}},
      {"level 2 segments", {.level = 2, .segments = {Counting(4000, 5), Counting(4000, 7)}}},
  };
  // Kept in the same order as the cases, so that one index serves both lists.
  std::vector<BlobRef> refs;
  for (const auto& c : cases) refs.push_back(db.AddBlobRecord(dp, c.blob));
  const BlobRef empty = db.AddBlobRecord(dp, {.level = 0, .stream = true});  // zero length: no file
  // A relation that RDB$RELATIONS does not name.
  const uint32_t unnamedPage = db.AddDataPage(141, 0);
  const BlobRef unnamed = db.AddBlobRecord(unnamedPage, {.level = 0, .segments = {TextBytes("x"), TextBytes("yz")}});
  // Blobs of system relations: not extracted, and their pages are no lost blobs.
  db.AddBlobRecord(db.AddDataPage(5, 0), {.level = 1, .stream = true, .segments = {Counting(5000)}});
  db.AddBlobRecord(db.AddDataPage(2, 0), {.level = 1, .segments = {Counting(500)}});
  // Lost blobs: their records are gone. The stream one's pages stand in the file in reverse order.
  const uint32_t scratch = db.AddDataPage(140, 1);
  const Bytes lostStream = Counting(6000, 3);
  // Written as an ordinary blob first, so that its pages are well formed; emptying its slot
  // further down then leaves them without a record.
  const BlobRef lostA = db.AddBlobRecord(scratch, {.level = 1, .stream = true, .segments = {lostStream}});
  const std::vector<Bytes> lostSegments = {Counting(3000, 4), Counting(3000, 6)};
  const BlobRef lostB = db.AddBlobRecord(scratch, {.level = 1, .segments = lostSegments});
  db.SetSlot(lostA.record, {0, 0});
  db.SetSlot(lostB.record, {0, 0});
  // The swap below needs two pages: 6000 bytes do not fit into the 4068 that one 4096-byte page
  // holds after its 28-byte header.
  ASSERT_EQ(lostA.dataPages.size(), 2u);
  // Swaps whole page images, so the second part of the blob now comes first in the file. The
  // expected bytes are still in their original order, so the extraction has to go by the pages'
  // own sequence and not by their position.
  std::swap(db.Page(lostA.dataPages[0]), db.Page(lostA.dataPages[1]));
  auto& s = Open(db);

  std::map<std::string, Bytes> expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Bytes read = Read(140, db, refs[i]);
    EXPECT_EQ(read, Concat(cases[i].blob.segments)) << cases[i].what;
    expected[Name("PHOTOS", 140, refs[i])] = read;
  }
  // A relation without a name gets "Lost" in its place but keeps its id, so its folder "Lost_141"
  // differs from the plain "Lost" folder of blobs without a record.
  expected[Name("Lost", 141, unnamed)] = Read(141, db, unnamed);
  EXPECT_EQ(Name("Lost", 141, unnamed), "Lost_141/Lost_Rel141_dp" + std::to_string(unnamedPage) + "_sl0.blob");
  // The reads above used the same log; the checks below are about the extraction alone.
  log.Clear();

  // Neither level of this path exists yet, and the last one contains a blank.
  const fs::path root = dir_ / "out" / "all blobs";
  const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
  EXPECT_EQ(counts.inlineBlobs, 3u);
  EXPECT_EQ(counts.externalBlobs, 3u);
  EXPECT_EQ(counts.lostBlobs, 2u);

  std::map<std::string, Bytes> files = FilesUnder(root);
  // The lost blobs: "Lost/Lost_dp<page>_sl<index>_fp<lead>.blob", their pages' bytes as they stand.
  for (const auto& [lost, bytes] : {std::pair{lostA, lostStream}, std::pair{lostB, WithPrefixes(lostSegments)}}) {
    // Only the lead page is known for certain here, so page and slot numbers are matched as any
    // digits. The lead page tells the two lost blobs apart.
    const std::regex pattern("Lost/Lost_dp[0-9]+_sl[0-9]+_fp" + std::to_string(lost.leadPage) + "\\.blob");
    int found = 0;
    for (auto it = files.begin(); it != files.end();) {
      if (std::regex_match(it->first, pattern)) {
        ++found;
        // The segmented blob keeps its length words: 2 + 3000 + 2 + 3000 = 6004 bytes. The record
        // that said it was segmented is gone, so its pages are saved unaltered.
        EXPECT_EQ(it->second, bytes) << it->first;
        // Continues from the iterator erase returns, since the erased one is no longer valid.
        // Removing the match leaves only the files that have to equal the expected map.
        it = files.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(found, 1) << "lead page " << lost.leadPage;
  }
  EXPECT_EQ(files, expected);
  (void)empty;

  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, Summary(3, 3, 2));
  EXPECT_EQ(ui.messages[0].caption, ApplicationTitle());
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Information);
  EXPECT_TRUE(log.Has("Info", Summary(3, 3, 2)));
  EXPECT_EQ(ui.openedFolders.size(), 1u);
  // The whole list is compared, so the order of the phases is fixed as well: blobs with a record,
  // XE-blobs, lost blobs.
  EXPECT_EQ(host.statusTexts, (std::vector<std::string>{"Extract all blobs having an existing root...",
                                                        "Check for XE-blobs...", "Extract lost blobs...", "Done."}));
  EXPECT_EQ(log.Count("Error"), 0u) << (log.Count("Error") ? log.Texts("Error").front() : "");
}

TEST_F(BlobExtractionTest, ABlobReadShortIsSavedMarkedBad) {
  SynthDb db;
  // The page for RDB$RELATIONS holds no record, so relation 140 has no name and its blob is
  // expected under "Lost_140".
  db.AddDataPage(6, 0);
  const uint32_t dp = db.AddDataPage(140, 0);
  const BlobRef ref = db.AddBlobRecord(dp, {.level = 1, .stream = true, .segments = {Counting(100)}});
  // The blob page claims more data than a page holds.
  db.SetByte(ref.dataPages[0], synth::layout::kBlpLength, 0xFF);
  db.SetByte(ref.dataPages[0], synth::layout::kBlpLength + 1, 0xFF);
  auto& s = Open(db);
  const fs::path root = dir_ / "out";
  const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
  // A damaged blob still counts as an external one; only the file name marks it.
  EXPECT_EQ(counts.externalBlobs, 1u);
  const auto files = FilesUnder(root);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, Name("Lost", 140, ref, true));
  // Everything the page holds after the blob page header.
  EXPECT_EQ(files.begin()->second.size(), db.Options().pageSize - synth::layout::kBlpData);
  // The first 100 bytes are the blob's own; what follows up to the end of the page was let in by
  // the false length.
  EXPECT_EQ(Bytes(files.begin()->second.begin(), files.begin()->second.begin() + 100), Counting(100));
}

// A level-1 blob stored as segments whose last segment runs past the end of the data on its blob
// pages: the bytes up to the end are saved, in a file marked bad; the reader gives the same bytes.
TEST_F(BlobExtractionTest, PagedSegmentsWhoseLastSegmentOverrunsAreSavedMarkedBad) {
  namespace L = synth::layout;
  // 2 + 3000 + 2 + 2000 + 2 + 3 = 5009 bytes as stored: 4068 on the first blob page (4096 - 28),
  // 941 on the second. The third segment's length word is at 5004, the second page's byte 936.
  const std::vector<Bytes> segments = {Counting(3000), Counting(2000, 9), TextBytes("xyz")};
  constexpr size_t kFirstPageData = 4096 - L::kBlpData;
  // Position of the third segment's length word within the second page's data: 5004 - 4068 = 936.
  // All three kinds of damage are placed relative to it.
  constexpr size_t kLastWordOnSecondPage = 2 + 3000 + 2 + 2000 - kFirstPageData;
  struct Case {
    std::string name;
    std::function<void(SynthDb&, const BlobRef&)> damage;
    Bytes saved;
  };
  const auto setLength = [](SynthDb& db, uint32_t page, size_t at, uint16_t v) {
    db.SetByte(page, at, static_cast<uint8_t>(v));
    db.SetByte(page, at + 1, static_cast<uint8_t>(v >> 8));
  };
  const std::vector<Case> cases = {
      {"the last length word claims 500 bytes more than are left",
       [&](SynthDb& db, const BlobRef& ref) {
         // The word now says 503 where 3 bytes are left. The reader stops at the end of the data,
         // so "xyz" is still saved whole and only the mark shows the damage.
         setLength(db, ref.dataPages[1], L::kBlpData + kLastWordOnSecondPage, 3 + 500);
       },
       Concat(segments)},
      {"the last page's data ends 2 bytes into the last segment",
       [&](SynthDb& db, const BlobRef& ref) {
         // The page length becomes 936 + 2 + 2 = 940 instead of 941: the length word is complete,
         // but only "xy" of "xyz" lies within the data.
         setLength(db, ref.dataPages[1], L::kBlpLength, static_cast<uint16_t>(kLastWordOnSecondPage + 2 + 2));
       },
       Concat({segments[0], segments[1], TextBytes("xy")})},
      {"the last page's data ends inside the last length word",
       [&](SynthDb& db, const BlobRef& ref) {
         // With a length of 937 only the first byte of the word is left. No segment length can be
         // read from it, so nothing of the third segment is saved and the half word is not taken
         // for data.
         setLength(db, ref.dataPages[1], L::kBlpLength, static_cast<uint16_t>(kLastWordOnSecondPage + 1));
       },
       Concat({segments[0], segments[1]})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SynthDb db;
    db.AddDataPage(6, 0);
    const uint32_t dp = db.AddDataPage(140, 0);
    const BlobRef ref = db.AddBlobRecord(dp, {.level = 1, .segments = segments});
    ASSERT_EQ(ref.dataPages.size(), 2u);
    // Confirms the offset arithmetic before any damage is done: the low byte of the last length
    // must be 3. If the page layout changed, the test would stop here and not damage some other
    // byte.
    ASSERT_EQ(db.Page(ref.dataPages[1])[L::kBlpData + kLastWordOnSecondPage], 3) << "the last length word";
    c.damage(db, ref);
    // Open by itself keeps the old lower structure until the new one has been created. Here both
    // are released first, upper before lower, because each round writes its database into the same
    // folder.
    structure_.reset();
    lowest_.reset();
    auto& s = Open(db);
    // The case's index, taken from its address in the vector, gives each round an output folder of
    // its own. This works only while c is a reference into cases.
    const fs::path root = dir_ / ("out-" + std::to_string(&c - cases.data()));
    const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
    EXPECT_EQ(counts.externalBlobs, 1u);
    EXPECT_EQ(counts.inlineBlobs, 0u);
    const auto files = FilesUnder(root);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, Name("Lost", 140, ref, true));
    EXPECT_EQ(files.begin()->second, c.saved);
    EXPECT_EQ(Read(140, db, ref), c.saved) << "the reader gives the same bytes";
  }
}

TEST_F(BlobExtractionTest, NothingFoundShowsThreeZeroCountsAndOpensNoFolder) {
  SynthDb db;
  db.AddDataPage(6, 0);
  const uint32_t dp = db.AddDataPage(140, 0);
  // An ordinary row beside the empty blob, so the relation is walked and still yields no blob.
  db.AddRecord(dp, {.data = TextBytes("a plain record, no blob")});
  db.AddBlobRecord(dp, {.level = 0, .segments = {}});  // zero-length
  auto& s = Open(db);
  const fs::path root = dir_ / "none";
  const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
  EXPECT_EQ(counts.inlineBlobs + counts.externalBlobs + counts.lostBlobs, 0u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, Summary(0, 0, 0));
  EXPECT_TRUE(ui.openedFolders.empty());
  // The output folder is created even when nothing goes into it, unlike in a run stopped
  // beforehand.
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(FilesUnder(root).empty());
}

TEST_F(BlobExtractionTest, StopFlagSetBeforehandReturnsAtOnce) {
  SynthDb db;
  db.AddDataPage(6, 0);
  db.AddBlobRecord(db.AddDataPage(140, 0), {.level = 0, .stream = true, .segments = {TextBytes("data")}});
  auto& s = Open(db);
  // Raised only after opening, so it bears on the extraction alone.
  stop_ = true;
  const fs::path root = dir_ / "stopped";
  const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
  EXPECT_EQ(counts.inlineBlobs + counts.externalBlobs + counts.lostBlobs, 0u);
  // The flag has to be looked at before the folder is created and before the first status text or
  // message.
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.openedFolders.empty());
  EXPECT_TRUE(host.statusTexts.empty());
}

TEST_F(BlobExtractionTest, RelationNamesCannotLeadOutOfTheOutputFolder) {
  // Climbing paths, the two dot names, absolute paths and a drive, with both kinds of separator,
  // so the outcome does not depend on which separator the platform knows.
  const std::vector<std::string> names = {"../../ESCAPE", "..", ".", "A/B\\C", "/ROOT", "C:\\WIN", "..\\..\\UP"};
  SynthDb db;
  const uint32_t relations = db.AddDataPage(6, 0);
  std::vector<std::pair<uint16_t, BlobRef>> blobs;
  for (size_t i = 0; i < names.size(); ++i) {
    // Ids 150 to 156, one relation for each name. The id also keeps the folders apart if two names
    // should come out alike.
    const auto id = static_cast<uint16_t>(150 + i);
    db.AddRecord(relations, {.data = RelationRecord(static_cast<int16_t>(id), names[i])});
    // The content carries the name it belongs to, so a saved file can be recognised by its "blob
    // of " prefix.
    blobs.emplace_back(id, db.AddBlobRecord(db.AddDataPage(id, 0), {.level = 0, .stream = true,
                                                                      .segments = {TextBytes("blob of " + names[i])}}));
  }
  auto& s = Open(db);
  const fs::path outer = dir_ / "outer";
  const fs::path root = outer / "inner";
  const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
  EXPECT_EQ(counts.inlineBlobs, names.size());

  // Nothing beside the output folder, nothing above it.
  std::vector<std::string> beside;
  // The output folder is nested one level down so that there is a parent to look into; a file
  // written one step too high would show up here.
  for (const auto& e : fs::directory_iterator(outer)) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"inner"});
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(dir_.Path())) top.push_back(e.path().filename().string());
  // Directory iteration has no fixed order. The database file "synth.fdb" is expected beside
  // "outer" because Open writes it there.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"outer", "synth.fdb"}));

  // Every blob is saved, each in a folder of its own directly under the output folder.
  const auto files = FilesUnder(root);
  EXPECT_EQ(files.size(), names.size());
  std::set<std::string> folders;
  for (const auto& [rel, bytes] : files) {
    const fs::path p(rel);
    // One folder and one file name make exactly two path components; a separator surviving from a
    // relation name would add more.
    EXPECT_EQ(std::distance(p.begin(), p.end()), 2) << rel;
    EXPECT_NE(p.begin()->string(), "..") << rel;
    folders.insert(p.begin()->string());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("blob of ", 0), 0u) << rel;
  }
  // Seven names must give seven folders, so no two relations share one.
  EXPECT_EQ(folders.size(), names.size());
  const fs::path canonicalRoot = fs::weakly_canonical(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path canonical = fs::weakly_canonical(e.path());
    // Compares component by component, so the root must be a full prefix: a sibling such as
    // "inner2" would not pass for "inner", as it would in a plain text comparison. Both end
    // iterators are given because a path could be shorter than the root.
    const auto [end, _] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), canonical.begin(), canonical.end());
    EXPECT_EQ(end, canonicalRoot.end()) << canonical;
  }
  EXPECT_EQ(log.Count("Error"), 0u) << (log.Count("Error") ? log.Texts("Error").front() : "");
}

// A slot at offset 0 with a length would read the page header as its record; byte 10 of the header
// says blob. The record walk and the extraction of all blobs both take it for no record, and it is
// logged once for both.
TEST_F(BlobExtractionTest, ASlotAtOffsetZeroIsNoBlobAndNoRecordAndIsLoggedOnce) {
  SynthDb db;
  const uint32_t relations = db.AddDataPage(6, 0);
  db.AddRecord(relations, {.data = RelationRecord(140, "PHOTOS")});
  const uint32_t dp = db.AddDataPage(140, 0);
  db.AddRecord(dp, {.data = TextBytes("a row")});
  const BlobRef blob = db.AddBlobRecord(dp, {.level = 0, .stream = true, .segments = {TextBytes("a blob")}});
  // The raw record is only there to obtain a slot; the next step points that slot at the start of
  // the page with a length of 40.
  const uint16_t damaged = db.AddRawRecord(dp, Bytes(40, 1));
  db.SetSlot({dp, damaged}, {0, 40});
  // With the record starting at offset 0, the offset of its flags is also an offset within the
  // page header, so this writes the blob flag where a reader of that slot would look for it.
  db.SetByte(dp, synth::layout::kRecFlags, synth::layout::kRecBlob);
  auto& s = Open(db);

  TRelationRecordExtracter walk(lowest_.get());
  // Normal, deleted and old-version records are all requested, so the damaged slot cannot be
  // absent merely because its kind was not asked for.
  const TRecordList records = walk.GetRecords(140, TAbstractRecordConstructor(), kRecordKindNormal | kRecordKindDeleted | kRecordKindOldVersion);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->Data().Vector(), TextBytes("a row"));

  const fs::path root = dir_ / "out";
  const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
  EXPECT_EQ(counts.inlineBlobs, 1u);
  EXPECT_EQ(counts.externalBlobs, 0u) << "the page header is no blob record";
  EXPECT_EQ(counts.failures, 0u);
  EXPECT_EQ(FilesUnder(root), (std::map<std::string, Bytes>{{Name("PHOTOS", 140, blob), TextBytes("a blob")}}));

  const std::string place = "PageNum=" + std::to_string(dp) + "; RecNumber=" + std::to_string(damaged);
  EXPECT_TRUE(log.Has("Error", "Cannot read record for " + place));
  // The log is not cleared between the two walks, and lines of every kind are counted, so a second
  // mention at another level would fail too.
  size_t mentions = 0;
  for (const auto& line : log.lines) mentions += line.text.find(place) != std::string::npos ? 1 : 0;
  EXPECT_EQ(mentions, 1u) << "one line for both walks";
}

// A blob whose data came out short reads alike on every path: the blob reader and the extraction of
// all blobs give the same bytes, the extraction saves them marked "_bad", and each logs the same
// fault once. Blob pages of 1024-byte pages hold 996 bytes.
TEST_F(BlobExtractionTest, DamagedBlobsReadAlikeOnEveryPathWithOneWarning) {
  // The expected fault is returned by the damage function because it often contains page numbers
  // that exist only once the database has been built.
  struct Case {
    std::string name;
    SynthBlob blob;
    // Damages the blob; the fault the reader names.
    std::function<std::string(SynthDb&, const BlobRef&)> damage;
    // The wording for blobs that came out too short; the two cases whose pages hold too much or
    // contradict each other replace it.
    std::string state = "is incomplete";
  };
  auto put16 = [](SynthDb& db, uint32_t page, size_t at, uint16_t v) {
    db.SetByte(page, at, static_cast<uint8_t>(v));
    db.SetByte(page, at + 1, static_cast<uint8_t>(v >> 8));
  };
  const std::vector<Case> cases = {
      {"a stream longer than its record", {.level = 0, .stream = true, .segments = {TextBytes("abcdef")}},
       [&](SynthDb& db, const BlobRef& ref) {
         // The record now claims 1000 bytes while "abcdef" supplies six.
         put16(db, ref.record.page, db.GetSlot(ref.record).offset + synth::layout::kBlhTotalLength, 1000);
         return std::string("the record holds 6 of its 1000 bytes");
       }},
      {"a segment longer than its record", {.level = 0, .segments = {TextBytes("abc"), TextBytes("de")}},
       [&](SynthDb& db, const BlobRef& ref) {
         // The second length word stands 5 bytes into the data: 2 for the first length and 3 for
         // "abc". Only the 2 bytes of "de" follow it.
         put16(db, ref.record.page, db.GetSlot(ref.record).offset + synth::layout::kBlhHeaderSize + 5, 500);
         return std::string("segment 2 claims 500 bytes, 2 are left");
       }},
      {"a blob page claiming more than a page holds", {.level = 1, .stream = true, .segments = {Counting(1500)}},
       [&](SynthDb& db, const BlobRef& ref) {
         put16(db, ref.dataPages[0], synth::layout::kBlpLength, 0xFFFF);
         return "blob page " + std::to_string(ref.dataPages[0]) + " claims 65535 bytes of data, a page holds 996";
       }},
      // Silent before: the pages that are left gave a shorter blob that no path called short.
      {"a blob page missing", {.level = 1, .stream = true, .segments = {Counting(2500)}},
       [&](SynthDb& db, const BlobRef& ref) {
         // 2500 bytes fill pages of 996, 996 and 508. Without the middle one, 996 + 508 = 1504 are
         // left.
         db.ZeroPage(ref.dataPages[1]);
         return std::string("the blob pages hold 1504 of its 2500 bytes");
       }},
      {"segments cut by a missing page", {.level = 1, .segments = {Counting(1500), Counting(900, 7)}},
       [&](SynthDb& db, const BlobRef& ref) {
         // As stored the blob has 2 + 1500 + 2 + 900 = 2404 bytes. Two full pages leave 1992 of
         // them; the second segment's data starts at 1504, so 488 remain.
         db.ZeroPage(ref.dataPages[2]);
         return std::string("segment 2 claims 900 bytes, 488 are left");
       }},
      // Silent before: bytes past the blob's length, from a page of a freed blob that had the same
      // lead page, were taken as the blob's own.
      {"a freed page with the lead page and sequence of one of its own",
       {.level = 1, .stream = true, .segments = {Counting(1500)}},
       [&](SynthDb& db, const BlobRef& ref) {
         // The new page only supplies a page number. Its image is then replaced by a copy of the
         // blob's second page, so two pages carry the same lead page and sequence 1.
         const uint32_t freed = db.AddDataPage(141, 0);
         db.Page(freed) = db.Page(ref.dataPages[1]);
         return "blob pages " + std::to_string(ref.dataPages[1]) + " and " + std::to_string(freed) +
                " both carry sequence 1 of it";
       },
       "does not match its pages"},
      {"pages holding more than the blob's length", {.level = 1, .stream = true, .segments = {Counting(1500)}},
       [&](SynthDb& db, const BlobRef& ref) {
         // The pages are intact here and the record is what is wrong: it says 1000 bytes, while
         // the pages hold 996 + 504 = 1500.
         put16(db, ref.record.page, db.GetSlot(ref.record).offset + synth::layout::kBlhTotalLength, 1000);
         return std::string("the blob pages hold 1500 bytes, more than its 1000");
       },
       "does not match its pages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Small pages let short blobs span two or three of them. The numbers in the expected faults
    // depend on this size: 1024 - 28 = 996 bytes for each page.
    SynthDb db({.pageSize = 1024});
    const uint32_t relations = db.AddDataPage(6, 0);
    db.AddRecord(relations, {.data = RelationRecord(140, "PHOTOS")});
    const BlobRef ref = db.AddBlobRecord(db.AddDataPage(140, 0), c.blob);
    // Must run before Open, which hands the database over as it stands then.
    const std::string fault = c.damage(db, ref);
    auto& s = Open(db);
    const std::string slot =
        "(page " + std::to_string(ref.record.page) + ", slot " + std::to_string(ref.record.line) + ")";

    TMemStream read;
    EXPECT_TRUE(s.GetBlobReader().GetBlob(140, db.BlobNumber(ref.record), read));
    EXPECT_FALSE(read.Vector().empty());
    // Comparing the whole list demands exactly one warning. The reader names the blob by relation
    // and blob number, the extraction below by relation alone; from the slot on, both texts are
    // the same.
    EXPECT_EQ(log.Texts("Warning"), std::vector<std::string>{"Blob 140:" + std::to_string(db.BlobNumber(ref.record)) +
                                                             " " + slot + " " + c.state + ": " + fault +
                                                             "; the bytes read are kept."});
    EXPECT_EQ(log.Count("Error"), 0u);

    // Without this the reader's warning would be counted along with the extraction's.
    log.Clear();
    const fs::path root = dir_ / ("out " + c.name);
    const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
    EXPECT_EQ(counts.badBlobs, 1u);
    // The file is compared with what the reader gave and not with a fixed value, which ties the
    // two paths together for every kind of damage.
    EXPECT_EQ(FilesUnder(root), (std::map<std::string, Bytes>{{Name("PHOTOS", 140, ref, true), read.Vector()}}));
    EXPECT_EQ(log.Texts("Warning"), std::vector<std::string>{"Blob of relation 140 " + slot + " " + c.state + ": " +
                                                             fault + "; the bytes read are kept."});
    EXPECT_EQ(log.Count("Error"), 0u);
  }
}

TEST_F(BlobExtractionTest, ALostBlobReadShortIsSavedMarkedBadWithOneWarning) {
  SynthDb db({.pageSize = 1024});
  db.AddDataPage(6, 0);
  const uint32_t dp = db.AddDataPage(140, 0);
  const BlobRef ref = db.AddBlobRecord(dp, {.level = 1, .stream = true, .segments = {Counting(1500)}});
  db.SetSlot(ref.record, {0, 0});  // the record is gone: its pages are a lost blob
  // The blob's last page held 1500 - 996 = 504 bytes and now claims 65535.
  db.SetByte(ref.dataPages[1], synth::layout::kBlpLength, 0xFF);
  db.SetByte(ref.dataPages[1], synth::layout::kBlpLength + 1, 0xFF);
  auto& s = Open(db);
  const fs::path root = dir_ / "out";
  const TBlobExtractionCounts counts = s.ExtractAllBlobsTo(root.string(), stop_);
  EXPECT_EQ(counts.lostBlobs, 1u);
  // A damaged lost blob is counted twice, as lost and as bad.
  EXPECT_EQ(counts.badBlobs, 1u);
  const auto files = FilesUnder(root);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files.begin()->first,
                               std::regex("Lost/Lost_dp[0-9]+_sl[0-9]+_fp" + std::to_string(ref.leadPage) + "\\.blob_bad")))
      << files.begin()->first;
  // Both pages count in full, 1992 bytes. The record with the true length of 1500 is gone, so
  // nothing can tell that the last 492 are not the blob's.
  EXPECT_EQ(files.begin()->second.size(), 996u * 2) << "both pages, the second as far as a page holds";
  // With no record there is no relation or slot to report, so the warning identifies the blob by
  // its lead page.
  EXPECT_EQ(log.Texts("Warning"), std::vector<std::string>{"Blob with lead page " + std::to_string(ref.leadPage) +
                                                           " is incomplete: blob page " +
                                                           std::to_string(ref.dataPages[1]) +
                                                           " claims 65535 bytes of data, a page holds 996; the bytes "
                                                           "read are kept."});
}
