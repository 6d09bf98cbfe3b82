// Volume boundaries: the header page's list of entries, the last-page entry that numbers the next
// volume's pages, volumes cut short or longer than their entry, and entries that are not believed.

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "SynthDb.h"
#include "SynthSystem.h"
#include "TestDatabase.h"
#include "pages/uHeaderPage.h"
#include "rows/uTableExtractor.h"
#include "uHighestDBStructure.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;
using State = TLastPageEntry::State;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t kRootFileName = 1, kLastPage = 4, kSweepInterval = 6;
constexpr size_t kSmallPage = 1024;
constexpr size_t kMaxEntryData = 255;
constexpr size_t kEntryHead = 2;  // type, length

Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

Bytes Entry(uint8_t type, const Bytes& data) {
  Bytes out{type, static_cast<uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Whole entries of type 1 that take the list from page offset `from` exactly to `to`.
Bytes Filler(size_t from, size_t to) {
  Bytes out;
  size_t left = to - from;
  while (left > kEntryHead + kMaxEntryData) {
    const size_t length = left - (kEntryHead + kMaxEntryData) < kEntryHead ? kMaxEntryData / 2 : kMaxEntryData;
    const Bytes e = Entry(kRootFileName, Bytes(length, 'f'));
    out.insert(out.end(), e.begin(), e.end());
    left -= e.size();
  }
  const Bytes last = Entry(kRootFileName, Bytes(left - kEntryHead, 'f'));
  out.insert(out.end(), last.begin(), last.end());
  return out;
}

int CounterSum(const PageTypeCounts& c) { return std::accumulate(c.begin(), c.end(), 0); }

uint32_t SequenceOf(TLowestDBStructure& lowest, uint32_t pageNo) {
  TBuffer page;
  lowest.ReadPage(page, pageNo);
  return ReadLe<uint32_t>(page.Image().Bytes(), synth::layout::kDpgSequence);
}

std::vector<uint32_t> MissingPages(const TLowestDBStructure& lowest) {
  std::vector<uint32_t> missing;
  for (uint32_t p = 0; p < lowest.GetStoredPageTotal(); ++p)
    if (lowest.IsMissingPage(p)) missing.push_back(p);
  return missing;
}

void ChangeSizeByPages(const std::string& path, int pages) {
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size + pages * static_cast<int64_t>(kSmallPage)));
}

class VolumeTest : public EngineFixture {
protected:
  TempDir dir;
};

}  // namespace

// --- the header page's entries ------------------------------------------------------------------

TEST(HeaderEntries, FindLastPageEntryWalksTheListWithinThePage) {
  struct Case {
    const char* name;
    Bytes entries;  // from offset 96
    State state;
    uint32_t lastPage;
    uint8_t type;
    size_t offset;
    uint8_t length;
    size_t end;
  };
  const size_t lastBytes = kSmallPage - 3;  // type, length and one data byte fit
  const std::vector<Case> cases = {
      {"empty list", {0}, State::Absent, 0, 0, 0, 0, 0},
      {"after another entry", Concat({Entry(kSweepInterval, Le32(20000)), Entry(kLastPage, Le32(1234)), {0}}),
       State::Found, 1234, kLastPage, 102, 4, 108},
      {"the end comes first", Concat({{0}, Entry(kLastPage, Le32(5))}), State::Absent, 0, 0, 0, 0, 0},
      {"two data bytes", Concat({Entry(kLastPage, {0x4f, 0}), {0}}), State::WrongLength, 0, kLastPage, 96, 2, 100},
      {"data cut by the page's end", Concat({Filler(96, lastBytes), {kLastPage, 4, 0x4f}}), State::RunsPastPage, 0,
       kLastPage, lastBytes, 4, kSmallPage + 3},
      {"type byte last in the page", Concat({Filler(96, kSmallPage - 1), {kLastPage}}), State::RunsPastPage, 0,
       kLastPage, kSmallPage - 1, 0, kSmallPage + 1},
      {"another entry runs past the page first", Concat({Filler(96, 1000), {kRootFileName, 100}}), State::ListBroken, 0,
       kRootFileName, 1000, 100, 1102},
      {"entries fill the page without an end", Filler(96, kSmallPage), State::Absent, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes page(kSmallPage, 0);
    ASSERT_LE(96 + c.entries.size(), page.size());
    std::copy(c.entries.begin(), c.entries.end(), page.begin() + 96);
    const TLastPageEntry e = FindLastPageEntry(page);
    EXPECT_EQ(e.state, c.state);
    EXPECT_EQ(e.lastPage, c.lastPage);
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.offset, c.offset);
    EXPECT_EQ(e.length, c.length);
    EXPECT_EQ(e.end, c.end);
  }
  const Bytes shortImage(80, kLastPage);
  EXPECT_EQ(FindLastPageEntry(shortImage).state, State::Absent) << "an image that ends before the list";
}

// --- numbering across volumes -------------------------------------------------------------------

// Three volumes of a database of 120 data-like pages (page p carries sequence p): volume 1 holds
// pages 0..39, volume 2 its header and pages 40..79, volume 3 its header and pages 80..119. Volume 2
// is changed by each case; which page the number 85 reads shows how volume 3 is numbered.
TEST_F(VolumeTest, LastPageEntryNumbersTheNextVolume) {
  struct Case {
    const char* name;
    bool entries;       // the builder's last-page entries in volumes 1 and 2
    Bytes volume2Raw;   // volume 2's entries as they are, instead of the builder's
    int volume2Change;  // pages cut off (-) or added (+) at volume 2's end
    uint32_t total;
    size_t censusEntries;
    uint32_t sequenceOf85;  // 85: volume 3 keeps its numbers; 86: it moved down by the lost page
    std::vector<uint32_t> missing;
    std::string warning;  // after `Database file #2 "<path>"`; empty: no Warning
  };
  const std::string byItsSize = " The file's pages are numbered by its size.";
  const std::vector<Case> cases = {
      {"no entries", false, {}, 0, 122, 120, 85, {}, ""},
      {"entries", true, {}, 0, 122, 120, 85, {}, ""},
      {"entries, volume 2 cut short", true, {}, -1, 122, 120, 85, {79},
       " ends before its last page #79 (by its header page): page #79 is missing and cannot be read."},
      {"entries, volume 2 three pages short", true, {}, -3, 122, 120, 85, {77, 78, 79},
       " ends before its last page #79 (by its header page): pages #77 to #79 are missing and cannot be read."},
      {"entries, volume 2 a page longer", true, {}, +1, 122, 120, 85, {},
       " holds 1 page after its last page #79 (by its header page): local page #41 has no page number and is not "
       "read."},
      {"no entries, volume 2 cut short", false, {}, -1, 121, 119, 86, {}, ""},
      {"entry far past the file", true, Concat({Entry(kLastPage, Le32(0xFFFFFFF0u)), {0}}), -1, 121, 119, 86, {},
       ": its header page gives #4294967280 as its last page, more than 4194304 pages past the end of the file "
       "(#79); the entry is ignored." + byItsSize},
      {"entry before the volume's first page", true, Concat({Entry(kLastPage, Le32(39)), {0}}), -1, 121, 119, 86, {},
       ": its header page gives #39 as its last page, before its first page #40; the entry is ignored." + byItsSize},
      {"entry of two bytes", true, Concat({Entry(kLastPage, {79, 0}), {0}}), -1, 121, 119, 86, {},
       ": the last-page entry (type 4) at offset 96 of its header page has 2 bytes of data, not 4; it is ignored." +
           byItsSize},
      {"entry runs past the page", true, Concat({Filler(96, kSmallPage - 3), {kLastPage, 4, 79}}), -1, 121, 119, 86,
       {},
       ": the last-page entry (type 4) at offset 1021 of its header page runs past the page's end (it would end at "
       "offset 1027, the page has 1024 bytes); it is ignored." + byItsSize},
      {"another entry runs past the page", true, Concat({Filler(96, 1000), {kRootFileName, 100}}), -1, 121, 119, 86,
       {},
       ": the entry of type 1 at offset 1000 of its header page runs past the page's end (it would end at offset "
       "1102, the page has 1024 bytes); it is ignored. No last-page entry can be found after it." + byItsSize},
  };

  SynthDb db({.pageSize = kSmallPage});
  while (db.PageCount() < 120) db.AddDataPage(128, db.PageCount());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    const std::string tag = std::to_string(n++);
    std::vector<std::string> paths;
    for (const char* name : {"a", "b", "c"}) paths.push_back((dir / (name + tag + ".fdb")).string());
    db.WriteVolumes(paths, {40, 41, 0}, {.lastPageEntries = c.entries, .rawEntries = {{}, c.volume2Raw}});
    if (c.volume2Change != 0) ChangeSizeByPages(paths[1], c.volume2Change);
    auto lowest = OpenLowest(paths);

    EXPECT_EQ(lowest->GetStoredPageTotal(), c.total);
    EXPECT_EQ(lowest->LoadPages().Count(), c.censusEntries);
    EXPECT_EQ(SequenceOf(*lowest, 85), c.sequenceOf85);
    EXPECT_EQ(SequenceOf(*lowest, 39), 39u) << "volume 1 is numbered as before";
    EXPECT_EQ(MissingPages(*lowest), c.missing);
    std::vector<std::string> warnings;
    if (!c.warning.empty()) warnings.push_back("Database file #2 \"" + paths[1] + "\"" + c.warning);
    EXPECT_EQ(log.Texts("Warning"), warnings);
    EXPECT_EQ(log.Count("Error"), 0u);

    // Every page the files hold with a number is counted once; missing and unnumbered pages are not.
    EXPECT_EQ(CounterSum(lowest->GetCounters()), static_cast<int>(c.censusEntries - c.missing.size()));
    EXPECT_EQ(lowest->GetCounters()[0], 0) << "no page without a type was read";
    for (const uint32_t m : c.missing) {
      const TCensusEntry& entry = lowest->LoadPages()[m];
      EXPECT_EQ(entry.type, 0);
      EXPECT_EQ(entry.relation, -1);
      EXPECT_EQ(entry.sequence, -1001);
    }
    const auto* dataPages = lowest->GetDatapagesLists().FindByRelation(128);
    ASSERT_NE(dataPages, nullptr);
    EXPECT_EQ(dataPages->size(), c.censusEntries - c.missing.size() - 3) << "all pages but header, PIP and TIP";
  }
}

// --- rows of a volume after one cut short -------------------------------------------------------

// Two volumes: the first ends with a data page of relation 130 and is cut short by that page; the
// second holds the relation's other data pages, one of them with a record whose fragment lies on the
// next page. The second volume's pages keep their numbers: its rows read, the fragment link finds its
// page, and the lost page is named.
TEST_F(VolumeTest, RowsOfTheVolumeAfterACutShortOneRead) {
  constexpr uint16_t kRelation = 130;
  constexpr uint8_t kLong = 9, kVarying = 3;
  constexpr uint32_t kA = 4, kB = 8, kBLength = 2 + 12, kRowSize = kB + kBLength;
  const std::vector<synth::FieldDescriptor> format = {{.type = kLong, .length = 4, .offset = kA},
                                                      {.type = kVarying, .length = kBLength, .offset = kB}};
  const auto row = [&](int32_t a, const std::string& b) {
    if (b.size() > kBLength - 2) throw std::invalid_argument("longer than the column");
    Bytes image(kRowSize, 0);
    WriteLe<int32_t>(image, kA, a);
    WriteLe<uint16_t>(image, kB, static_cast<uint16_t>(b.size()));
    std::copy(b.begin(), b.end(), image.begin() + kB + 2);
    return synth::SynthRecord{.format = 1, .data = image};
  };

  SynthDb db;
  synth::AddFormat(db, db.AddDataPage(synth::system_layout::kFormatsRelation, 0), kRelation, 1, format);
  const uint32_t lost = db.AddDataPage(kRelation, 0);
  db.AddRecord(lost, row(1, "lost"));
  const uint32_t p1 = db.AddDataPage(kRelation, 1);
  db.AddRecord(p1, row(2, "two"));
  db.AddRecord(p1, row(3, "three"));
  const uint32_t p2 = db.AddDataPage(kRelation, 2);
  const uint32_t p3 = db.AddDataPage(kRelation, 3);
  db.AddFragmentedRecord({p2, p3}, row(4, "two pages"));
  ASSERT_EQ(lost, 4u);

  const std::string v1 = (dir / "v1.fdb").string(), v2 = (dir / "v2.fdb").string();
  db.WriteVolumes({v1, v2}, {lost + 1, 0}, {.lastPageEntries = true});
  std::filesystem::resize_file(v1, uintmax_t{lost} * db.Options().pageSize);
  auto lowest = OpenLowest({v1, v2}, FileOpenMode::ReadWriteExclusive);
  EXPECT_EQ(log.Texts("Warning"), std::vector<std::string>{"Database file #1 \"" + v1 +
                                                           "\" ends before its last page #4 (by its header page): "
                                                           "page #4 is missing and cannot be read."});

  THighestDBStructure structure(lowest.get());
  TTableExtractor& t = structure.GetTableExtractor(kRelation, kRecordKindNormal);
  std::vector<int64_t> pages;
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    if (!t.GotoPage(i, pageNo, sequence)) continue;
    pages.push_back(pageNo);
    do {
      TDataRecord* r = t.CurrentRecord();
      std::vector<std::string> texts(r->FieldCount());
      for (size_t f = 1; f <= r->FieldCount(); ++f) r->FieldAsString(f, texts[f - 1]);
      rows.push_back(texts);
    } while (t.Next());
  }
  EXPECT_EQ(t.DataPageCount(), 3u) << "the lost page is no data page of the relation";
  EXPECT_EQ(pages.front(), p1);
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"2", "two"}, {"3", "three"}, {"4", "two pages"}}));
  EXPECT_EQ(log.Count("Error"), 0u);

  // The lost page is missing: no bytes of another page come back, and nothing is written in its place.
  EXPECT_TRUE(lowest->IsMissingPage(lost));
  EXPECT_FALSE(lowest->IsMissingPage(p1));
  TBuffer page;
  try {
    lowest->ReadPage(page, lost);
    ADD_FAILURE() << "reading the missing page succeeded";
  } catch (const UnrecognizedDatabaseException& e) {
    EXPECT_EQ(std::string(e.what()), "Can't read page #4: Database file #1 \"" + v1 +
                                         "\" ends before it (its last page is #4 by its header page); "
                                         "the page is missing");
  }
  EXPECT_EQ(page.GetSize(), 0u);
  TBuffer image;
  image.Image().Assign(ByteSpan(db.Page(p1)));
  EXPECT_THROW(lowest->WritePage(lost, image), UnrecognizedDatabaseException);
  EXPECT_EQ(std::filesystem::file_size(v1), uintmax_t{lost} * db.Options().pageSize);
  EXPECT_EQ(std::filesystem::file_size(v2), uintmax_t{p3 - lost + 1} * db.Options().pageSize);
}
