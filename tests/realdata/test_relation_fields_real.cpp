// The relation-fields list on the real database files: it is built without an Error line, and every
// relation's listed columns are the columns its newest format lays out, field id for field id, each
// with its domain's type. fb25-4k-driver-types.gdb holds tables whose names differ in letter case
// alone (TABLEWITHMIXNAME and "TableWithMixName", TABLEWITHMIXNAME2 and "TableWithMixName2"), and
// columns whose names do too ("COL", "Col", "col").

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "rows/uTableExtractor.h"
#include "system/uRDBFormats.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

// The format type (dtype) of a domain type (RDB$FIELD_TYPE); nothing for a type without one here.
std::optional<uint8_t> FormatTypeOf(int32_t fieldType) {
  static const std::map<int32_t, uint8_t> kTypes = {
      {7, kDTypeShort},       // SMALLINT
      {8, kDTypeLong},        // INTEGER
      {10, kDTypeReal},       // FLOAT
      {12, kDTypeDate},       // DATE
      {13, kDTypeTime},       // TIME
      {14, kDTypeText},       // CHAR
      {16, kDTypeInt64},      // BIGINT, and NUMERIC and DECIMAL stored in 64 bits
      {27, kDTypeDouble},     // DOUBLE PRECISION
      {35, kDTypeTimestamp},  // TIMESTAMP (DATE of dialect 1)
      {37, kDTypeVarying},    // VARCHAR
      {261, kDTypeBlob},      // BLOB
  };
  const auto it = kTypes.find(fieldType);
  return it == kTypes.end() ? std::nullopt : std::optional<uint8_t>(it->second);
}

// The bytes a format gives a column of the domain: a VARCHAR's include its 2-byte length word.
int32_t FormatLengthOf(const TRelationFieldRow& row) {
  constexpr int32_t kVaryingLengthWord = 2;
  return row.fieldLength + (FormatTypeOf(row.fieldType) == kDTypeVarying ? kVaryingLengthWord : 0);
}

std::vector<RealFile> UndamagedKnownPairFiles() {
  std::vector<RealFile> out;
  for (const RealFile& f : KnownPairRealFiles())
    if (!f.damaged) out.push_back(f);
  return out;
}

std::string ErrorLines(const RecordingLog& log) {
  std::string out;
  for (const std::string& text : log.Texts("Error")) out += "\n  " + text;
  return out;
}

constexpr const char* kMixedCaseFile = "fb25-4k-driver-types.gdb";

}  // namespace

class RelationFieldsReal : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

TEST_P(RelationFieldsReal, ListedColumnsAreThoseOfTheNewestFormat) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  auto lowest = OpenLowest({(TestDataDir() / f.name).string()});
  THighestDBStructure structure(lowest.get());
  const auto& list = structure.GetRelationFieldsList();
  EXPECT_EQ(log.Count("Error"), 0u) << "while the lists were built:" << ErrorLines(log);

  std::map<int32_t, std::string> names;
  for (const auto* r : structure.GetRelationsHelper().Records())
    names.try_emplace(r->GetRelationID(), r->GetRelationName());
  std::map<int32_t, std::vector<const TRelationFieldRow*>> listed;  // in field-id order, as the list holds them
  for (const TRelationFieldRow& row : list) listed[row.relationId].push_back(&row);

  TRDBFormatsHelper formats(&structure, -1);
  size_t compared = 0, columns = 0;
  for (const auto& [relationId, name] : names) {
    const TRDBFormat* newest = formats.GetActualFormat(relationId);
    if (!newest) continue;  // a view, or a system relation whose format the server does not store
    SCOPED_TRACE("relation " + std::to_string(relationId) + " " + name);
    ++compared;
    std::vector<int32_t> laidOut, listedIds;
    for (size_t id = 0; id < newest->DescriptorCount(); ++id)
      if (newest->GetDescriptor(id).GetType() != kDTypeDropped) laidOut.push_back(static_cast<int32_t>(id));
    const auto& rows = listed[relationId];
    for (const TRelationFieldRow* row : rows) listedIds.push_back(row->fieldId);
    EXPECT_EQ(listedIds, laidOut) << "field ids of the listed columns and of the newest format's columns";
    for (const TRelationFieldRow* row : rows) {
      SCOPED_TRACE(row->fieldName);
      EXPECT_EQ(row->relationName, name);
      if (row->fieldId < 0 || static_cast<size_t>(row->fieldId) >= newest->DescriptorCount()) continue;
      const TFormatBlobAnc& d = newest->GetDescriptor(static_cast<size_t>(row->fieldId));
      const std::optional<uint8_t> type = FormatTypeOf(row->fieldType);
      // An array column's domain gives the element type.
      if (!type || d.GetType() == kDTypeArray) continue;
      ++columns;
      EXPECT_EQ(d.GetType(), *type) << "domain " << row->fieldSource << " type " << row->fieldType;
      EXPECT_EQ(d.GetLength(), FormatLengthOf(*row)) << "domain " << row->fieldSource;
    }
  }
  EXPECT_GT(compared, 0u);
  std::cout << f.name << ": " << compared << " relations with a format, " << list.size() << " listed columns, "
            << columns << " compared by type and length\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, RelationFieldsReal, ::testing::ValuesIn(UndamagedKnownPairFiles()),
                         RealFileParamName);

// Each table of the tables whose names differ in letter case alone keeps its own columns: a VARCHAR
// value of these tables is the table's name, "::" and the column's name, so every column named
// through the list reads the text of its own name.
class MixedCaseNamesReal : public EngineFixture {};

TEST_F(MixedCaseNamesReal, TablesWhoseNamesDifferInLetterCaseAloneKeepTheirOwnColumns) {
  TOLVENIK_REQUIRE_TESTDATA(kMixedCaseFile);
  auto lowest = OpenLowest({(TestDataDir() / kMixedCaseFile).string()});
  THighestDBStructure structure(lowest.get());
  (void)structure.GetRelationFieldsList();
  EXPECT_EQ(log.Count("Error"), 0u) << "while the lists were built:" << ErrorLines(log);

  const std::map<std::string, std::vector<std::string>> expected = {
      {"TABLEWITHMIXNAME", {"TEST_ID", "Col"}},
      {"TableWithMixName", {"TEST_ID", "Col", "DUMMY_COL"}},
      {"TableWithMixName1", {"TEST_ID", "Col", "DUMMY_COL"}},
      {"TABLEWITHMIXNAME2", {"TEST_ID", "COL", "Col", "col"}},
      {"TableWithMixName2", {"TEST_ID", "COL", "Col", "col", "DUMMY_COL"}},
  };
  std::map<std::string, int32_t> ids;
  for (const auto* r : structure.GetRelationsHelper().Records())
    if (expected.count(r->GetRelationName())) ids[r->GetRelationName()] = r->GetRelationID();
  ASSERT_EQ(ids.size(), expected.size());

  for (const auto& [table, columns] : expected) {
    SCOPED_TRACE(table);
    const int32_t relationId = ids.at(table);
    std::vector<std::string> listed;
    for (const TRelationFieldRow& row : structure.GetRelationFieldsList())
      if (row.relationId == relationId) listed.push_back(row.fieldName);
    EXPECT_EQ(listed, columns);

    TTableExtractor& t = structure.GetTableExtractor(relationId, kRecordKindNormal);
    size_t rows = 0, texts = 0;
    ForEachRow(t, [&](TDataRecord& r) {
      ++rows;
      for (size_t c = 1; c <= r.FieldCount(); ++c) {
        if (!dynamic_cast<TVCharDataField*>(r.Field(c)) || r.Field(c)->IsNull()) continue;
        std::string name, text;
        structure.GetFieldNameByID(relationId, static_cast<int32_t>(c - 1), name);
        r.FieldAsString(c, text);
        EXPECT_EQ(text, table + "::" + name) << "column " << c;
        ++texts;
      }
    });
    EXPECT_GT(rows, 0u);
    EXPECT_GT(texts, 0u);
  }
  EXPECT_EQ(log.Count("Error"), 0u) << ErrorLines(log);
}
