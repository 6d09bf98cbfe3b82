// External metadata on real files: the metadata folder saved from an intact file stands in for its
// system relations once RDB$RELATIONS, RDB$RELATION_FIELDS and RDB$FORMATS are wiped from a copy.
// Every user row then reads back exactly as from the intact file: the same relations by id, named
// the same, with the same columns, the same rows in the same order and the same column texts (blob
// columns by their contents, since their text names a file).

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <map>

#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

constexpr int32_t kRelationFieldsId = 5;
constexpr int32_t kRelationsId = 6;
constexpr int32_t kFormatsId = 8;

struct RelationRows {
  std::string name;
  int recordsPerPage = 0;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const RelationRows&) const = default;
};

// Every user relation the census finds data pages of, read row by row.
std::map<int32_t, RelationRows> ReadAllRows(THighestDBStructure& s) {
  const TDatapagesLists& lists = s.GetLowest().GetDatapagesLists();
  std::map<int32_t, RelationRows> out;
  std::string text;
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    (void)lists.GetByIndex(i, rel);
    if (rel < s.GetMinUserRelationId()) continue;
    RelationRows& r = out[rel];
    int32_t rpp = 0;
    s.GetRelationsHelper().GetRelationInfo(rel, rpp, r.name);
    r.recordsPerPage = rpp;
    TTableExtractor& t = s.GetTableExtractor(rel, kRecordKindNormal);
    if (t.NewestFormat())
      for (size_t c = 1; c <= t.NewestFormat()->DescriptorCount(); ++c) {
        s.GetFieldName(rel, static_cast<int32_t>(c), text);
        r.columns.push_back(text);
      }
    for (int p = 1; p <= static_cast<int>(t.DataPageCount()); ++p) {
      int64_t pageNo = -1;
      int32_t sequence = -1;
      if (!t.GotoPage(p, pageNo, sequence)) continue;
      do {
        TDataRecord* record = t.CurrentRecord();
        if (!record) break;
        std::vector<std::string> row;
        for (size_t c = 1; c <= record->FieldCount(); ++c) {
          TAbstractDataField* field = record->Field(c);
          if (const auto* blob = dynamic_cast<TBLOBDataField*>(field)) {
            const auto& bytes = blob->GetContents().Vector();
            row.push_back(blob->IsNull() ? "<null blob>" : "blob:" + std::string(bytes.begin(), bytes.end()));
          } else if (dynamic_cast<TUnavailableDataField*>(field)) {
            row.push_back("<unavailable>");
          } else {
            record->FieldAsString(c, text);
            row.push_back(text);
          }
        }
        r.rows.push_back(std::move(row));
      } while (t.Next());
    }
  }
  return out;
}

}  // namespace

class ExternalMetadataRoundTrip : public EngineFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(ExternalMetadataRoundTrip, RowsOfAWipedCopyEqualThoseOfTheIntactFile) {
  const std::string name = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(name);
  TempDir dir;
  const auto folder = dir / "meta";
  std::map<int32_t, RelationRows> intactRows;
  std::vector<uint32_t> wiped;
  uint32_t pageSize = 0;
  {
    auto lowest = OpenLowest({(TestDataDir() / name).string()});
    THighestDBStructure intact(lowest.get());
    TStopFlag stop{false};
    intact.ExtractAllMetadata(folder, stop);
    ASSERT_TRUE(std::filesystem::exists(folder / "metadata.xml"));
    (void)intact.GetRelationFieldsList();
    for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the lists were built: " << text;
    intactRows = ReadAllRows(intact);
    pageSize = lowest->GetPageSize();
    wiped = DataPagesOf(*lowest, {kRelationFieldsId, kRelationsId, kFormatsId});
  }
  ASSERT_GE(wiped.size(), 3u);
  size_t rowCount = 0, namedRelations = 0;
  for (const auto& [rel, r] : intactRows) {
    rowCount += r.rows.size();
    if (!r.name.empty()) ++namedRelations;
  }
  ASSERT_GT(rowCount, 100u) << "the file has too few rows to prove anything";
  ASSERT_GT(namedRelations, 5u);

  const auto copy = dir.CopyTestFile(name);
  ZeroPages(copy, wiped, pageSize);
  auto lowest = OpenLowest({copy.string()});
  THighestDBStructure damaged(lowest.get());
  // Without its system relations the copy knows neither names nor formats.
  {
    const auto before = ReadAllRows(damaged);
    ASSERT_EQ(before.size(), intactRows.size());
    for (const auto& [rel, r] : before) {
      EXPECT_TRUE(r.name.empty()) << rel;
      EXPECT_TRUE(r.rows.empty()) << rel;
    }
  }
  log.Clear();
  ui.messages.clear();
  ASSERT_TRUE(damaged.LoadExternalMetadata(folder.string(), true));
  ASSERT_NE(damaged.GetExternalMetadata(), nullptr);
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
  EXPECT_TRUE(damaged.GetRelationFieldsList().empty());

  const auto restored = ReadAllRows(damaged);
  ASSERT_EQ(restored.size(), intactRows.size());
  for (const auto& [rel, expected] : intactRows) {
    SCOPED_TRACE("relation " + std::to_string(rel) + " " + expected.name);
    const RelationRows& got = restored.at(rel);
    EXPECT_EQ(got.name, expected.name);
    EXPECT_EQ(got.recordsPerPage, expected.recordsPerPage);
    EXPECT_EQ(got.columns, expected.columns);
    ASSERT_EQ(got.rows.size(), expected.rows.size());
    for (size_t i = 0; i < got.rows.size(); ++i) ASSERT_EQ(got.rows[i], expected.rows[i]) << "row " << i;
  }
  EXPECT_EQ(log.Count("Error"), 0u) << (log.Count("Error") ? log.Texts("Error").front() : "");
  // Records are decoded as far as the longest of the loaded formats lays out.
  EXPECT_FALSE(log.HasContaining("Warning", "decompressed data runs past"));
  std::cout << name << ": " << intactRows.size() << " user relations, " << rowCount << " rows, " << wiped.size()
            << " system pages wiped\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, ExternalMetadataRoundTrip,
                         ::testing::Values("fb25-4k-employee.fdb", "fb21-4k-employee.fdb"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Extraction of all blobs from a real file: the blobs of the user rows are saved one file each, in
// the folder of their relation, each equal to what the blob reader gives for its blob id.
class BlobExtractionReal : public EngineFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(BlobExtractionReal, EveryNonEmptyUserBlobIsSavedAsTheReaderReadsIt) {
  const std::string name = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(name);
  auto lowest = OpenLowest({(TestDataDir() / name).string()});
  THighestDBStructure s(lowest.get());
  (void)s.GetRelationFieldsList();
  for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the lists were built: " << text;

  // relation folder -> contents of its rows' non-empty blobs, sorted.
  std::map<std::string, std::vector<std::string>> expected;
  size_t blobs = 0;
  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    (void)lists.GetByIndex(i, rel);
    if (rel < s.GetMinUserRelationId()) continue;
    int32_t rpp = 0;
    std::string relName;
    s.GetRelationsHelper().GetRelationInfo(rel, rpp, relName);
    TTableExtractor& t = s.GetTableExtractor(rel, kRecordKindNormal);
    for (int p = 1; p <= static_cast<int>(t.DataPageCount()); ++p) {
      int64_t pageNo = -1;
      int32_t sequence = -1;
      if (!t.GotoPage(p, pageNo, sequence)) continue;
      do {
        TDataRecord* record = t.CurrentRecord();
        if (!record) break;
        for (size_t c = 1; c <= record->FieldCount(); ++c) {
          const auto* blob = dynamic_cast<TBLOBDataField*>(record->Field(c));
          if (!blob || blob->IsNull() || blob->GetContents().Size() == 0) continue;
          TMemStream read;
          ASSERT_TRUE(s.GetBlobReader().GetBlob(blob->GetBlobId().relationId, blob->GetBlobId().blobNumber, read));
          EXPECT_EQ(read.Vector(), blob->GetContents().Vector());
          expected[(relName.empty() ? "Lost" : relName) + "_" + std::to_string(rel)].emplace_back(
              read.Vector().begin(), read.Vector().end());
          ++blobs;
        }
      } while (t.Next());
    }
  }
  ASSERT_GT(blobs, 10u);

  TempDir dir;
  TStopFlag stop{false};
  log.Clear();
  const TBlobExtractionCounts counts = s.ExtractAllBlobsTo((dir / "blobs").string(), stop);
  std::map<std::string, std::vector<std::string>> saved;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "blobs")) {
    if (!e.is_regular_file()) continue;
    const std::string folder = e.path().parent_path().filename().string();
    if (folder == "Lost") continue;
    const auto bytes = ReadWholeFile(e.path());
    EXPECT_EQ(e.path().extension(), ".blob") << e.path();
    saved[folder].emplace_back(bytes.begin(), bytes.end());
  }
  // The files may hold more: blob records that no current row points to (old versions, array
  // columns) are saved too. Every row's blob is among them, once per row.
  for (auto* m : {&expected, &saved})
    for (auto& [folder, list] : *m) std::sort(list.begin(), list.end());
  for (const auto& [folder, list] : expected) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(saved.count(folder));
    EXPECT_TRUE(std::includes(saved[folder].begin(), saved[folder].end(), list.begin(), list.end()));
  }
  EXPECT_GE(counts.inlineBlobs + counts.externalBlobs, blobs);
  EXPECT_EQ(log.Count("Error"), 0u) << (log.Count("Error") ? log.Texts("Error").front() : "");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.openedFolders.size(), 1u);
  std::cout << name << ": " << blobs << " blobs of user rows; " << counts.inlineBlobs << " inline, "
            << counts.externalBlobs << " external, " << counts.lostBlobs << " lost saved\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, BlobExtractionReal,
                         ::testing::Values("fb25-4k-employee.fdb", "ibxe-1k-employee.ib"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
