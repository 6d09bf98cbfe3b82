// The relation-fields list on synthetic databases: names of relations and domains are matched
// exactly first, so that tables and domains whose names differ in letter case alone (T and "t")
// keep their own columns, and in another letter case only where no name matches exactly.

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "SynthDb.h"
#include "SynthLargeTable.h"
#include "SynthSystem.h"
#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::FieldDescriptor;
using synth::SynthDb;
using synth::SynthLargeTable;
namespace sl = synth::system_layout;

namespace {

// Domain types (RDB$FIELD_TYPE) and format types (dtype).
constexpr int16_t kSmallint = 7, kInteger = 8, kVarchar = 37;
constexpr uint8_t kDShort = 8, kDLong = 9, kDVarying = 3;
constexpr uint16_t kLengthWord = 2;

struct Relation {
  uint16_t id;
  std::string name;
};
struct Domain {
  std::string name;
  int16_t type, length;
};
struct Column {
  std::string relation, name, source;
  int16_t fieldId;
};

void AddRecords(SynthDb& db, uint16_t relation, const std::vector<std::vector<uint8_t>>& images) {
  const uint32_t page = db.AddDataPage(relation, 0);
  for (const auto& image : images) db.AddRecord(page, {.data = image});
}

// RDB$RELATIONS, RDB$FIELDS and RDB$RELATION_FIELDS of the relations, domains and columns.
void AddSystemRecords(SynthDb& db, const std::vector<Relation>& relations, const std::vector<Domain>& domains,
                      const std::vector<Column>& columns) {
  std::vector<std::vector<uint8_t>> images;
  for (const Relation& r : relations) images.push_back(SynthLargeTable::RelationsImage(r.id, r.name, false, 1));
  AddRecords(db, synth::layout::kRdbRelationsId, images);
  images.clear();
  for (const Domain& d : domains) images.push_back(synth::FieldsRecordImage(d.name, d.type, d.length));
  AddRecords(db, sl::kFieldsRelation, images);
  images.clear();
  for (const Column& c : columns)
    images.push_back(synth::RelationFieldsRecordImage(c.relation, c.name, c.source, c.fieldId, c.fieldId));
  AddRecords(db, sl::kRelationFieldsRelation, images);
}

void Put(std::vector<uint8_t>& image, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutVarying(std::vector<uint8_t>& image, size_t at, const std::string& text) {
  Put(image, at, static_cast<uint32_t>(text.size()), kLengthWord);
  std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at + kLengthWord));
}

using Rows = std::vector<std::vector<std::string>>;

class RelationFieldsTest : public EngineFixture {
protected:
  THighestDBStructure& Open(const SynthDb& db) {
    lowest_ = OpenSynth(db, dir_, "fields" + std::to_string(opened_++) + ".fdb");
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    log.Clear();
    return *structure_;
  }

  // The CREATE TABLE text and every row's column texts of the relation.
  std::pair<std::string, Rows> ReadTable(int32_t relationId, const std::string& name) {
    TTableExtractor& t = structure_->GetTableExtractor(relationId, kRecordKindNormal);
    std::string ddl;
    t.GetCreateTableText(name, false, ddl);
    return {ddl, RowTexts(t)};
  }

  TempDir dir_;
  int opened_ = 0;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
};

// What the list says of one column.
using Listed = std::tuple<int32_t, std::string, int32_t, int32_t, int32_t, std::string, std::string>;
std::vector<Listed> AsTuples(const std::vector<TRelationFieldRow>& list) {
  std::vector<Listed> out;
  for (const TRelationFieldRow& r : list)
    out.emplace_back(r.relationId, r.fieldName, r.fieldId, r.fieldType, r.fieldLength, r.fieldSource, r.relationName);
  return out;
}

}  // namespace

// Tables T and "t" of other columns, whose columns take domains DOM and "dom" of other types: each
// table lists, declares and reads its own columns and rows.
TEST_F(RelationFieldsTest, TablesAndDomainsWhoseNamesDifferInLetterCaseAloneKeepTheirOwn) {
  constexpr uint16_t kUpper = 130, kLower = 131;
  SynthDb db;
  AddSystemRecords(db, {{kUpper, "T"}, {kLower, "t"}},
                   {{"DOM", kInteger, 4}, {"D_VC", kVarchar, 10}, {"dom", kVarchar, 12}, {"D_SMALL", kSmallint, 2}},
                   {{"T", "A", "DOM", 0}, {"T", "B", "D_VC", 1}, {"t", "x", "dom", 0}, {"t", "y", "D_SMALL", 1},
                    {"t", "z", "DOM", 2}});
  // T: A INTEGER at 4, B VARCHAR(10) at 8. "t": x VARCHAR(12) at 4, y SMALLINT at 18, z INTEGER at 20.
  const uint32_t formats = db.AddDataPage(sl::kFormatsRelation, 0);
  synth::AddFormat(db, formats, kUpper, 1,
                   {{.type = kDLong, .length = 4, .offset = 4}, {.type = kDVarying, .length = 12, .offset = 8}});
  synth::AddFormat(db, formats, kLower, 1,
                   {{.type = kDVarying, .length = 14, .offset = 4},
                    {.type = kDShort, .length = 2, .offset = 18},
                    {.type = kDLong, .length = 4, .offset = 20}});
  const uint32_t upperPage = db.AddDataPage(kUpper, 0);
  for (const auto& [a, b] : {std::pair{1u, "one"}, std::pair{2u, "two"}}) {
    std::vector<uint8_t> image(20, 0);
    Put(image, 4, a, 4);
    PutVarying(image, 8, b);
    db.AddRecord(upperPage, {.data = image});
  }
  std::vector<uint8_t> lowerRow(24, 0);
  PutVarying(lowerRow, 4, "ex");
  Put(lowerRow, 18, 7, 2);
  Put(lowerRow, 20, 70, 4);
  db.AddRecord(db.AddDataPage(kLower, 0), {.data = lowerRow});
  auto& s = Open(db);

  EXPECT_EQ(AsTuples(s.GetRelationFieldsList()), (std::vector<Listed>{
                                                     {kUpper, "A", 0, kInteger, 4, "DOM", "T"},
                                                     {kUpper, "B", 1, kVarchar, 10, "D_VC", "T"},
                                                     {kLower, "x", 0, kVarchar, 12, "dom", "t"},
                                                     {kLower, "y", 1, kSmallint, 2, "D_SMALL", "t"},
                                                     {kLower, "z", 2, kInteger, 4, "DOM", "t"},
                                                 }));
  EXPECT_EQ(log.Count("Error"), 0u) << log.Texts("Error").front();

  EXPECT_EQ(ReadTable(kUpper, "T"),
            std::make_pair(std::string("create table T (\r\nA INTEGER,\r\nB VARCHAR(10)\r\n);"),
                           Rows{{"1", "one"}, {"2", "two"}}));
  EXPECT_EQ(ReadTable(kLower, "t"),
            std::make_pair(std::string("create table t (\r\nx VARCHAR(12),\r\ny SMALLINT,\r\nz INTEGER\r\n);"),
                           Rows{{"ex", "7", "70"}}));
  EXPECT_EQ(log.Count("Error"), 0u) << log.Texts("Error").front();
}

// Where no name matches exactly, a relation or domain name in another letter case is taken; where
// none matches in any letter case, the column is not listed.
TEST_F(RelationFieldsTest, AnotherLetterCaseIsTakenOnlyWithoutAnExactName) {
  struct Case {
    const char* what;
    std::string relation, source;           // of the RDB$RELATION_FIELDS record
    std::optional<int32_t> relationId;      // nothing: not listed
    int32_t type;
    std::string error;
  };
  // RDB$RELATIONS holds T (130) and "Mixed" (131); RDB$FIELDS DOM (INTEGER) and "Vc" (VARCHAR).
  const std::vector<Case> cases = {
      {"both exact", "Mixed", "Vc", 131, kVarchar, ""},
      {"relation in another case", "mixed", "Vc", 131, kVarchar, ""},
      {"domain in another case", "T", "dom", 130, kInteger, ""},
      {"both in another case", "t", "VC", 130, kVarchar, ""},
      {"relation in no case", "U", "DOM", std::nullopt, 0,
       "There are damaged records found in the RDB$RELATION_FIELDS! Not found RelationID for relation \"U\""},
      {"domain in no case", "T", "NONE", std::nullopt, 0,
       "There are damaged records found in the RDB$RELATION_FIELDS or RDB$FIELDS! Not found field \"C\" by source "
       "\"NONE\" for relation \"T\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SynthDb db;
    AddSystemRecords(db, {{130, "T"}, {131, "Mixed"}}, {{"DOM", kInteger, 4}, {"Vc", kVarchar, 8}},
                     {{c.relation, "C", c.source, 0}});
    auto& s = Open(db);
    const auto& list = s.GetRelationFieldsList();
    if (c.relationId) {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].relationId, *c.relationId);
      EXPECT_EQ(list[0].fieldType, c.type);
      EXPECT_EQ(list[0].relationName, c.relation);
      EXPECT_EQ(list[0].fieldSource, c.source);
      EXPECT_TRUE(log.lines.empty()) << log.lines.front().text;
    } else {
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{c.error});
    }
  }
}
