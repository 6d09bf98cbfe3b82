// The DDL, the generators and the metadata folder of the three sample employee databases, checked
// against the public script that builds that sample (testdata/reference/employee.sql), as its
// replay (TestSqlReplay) declares it.
//
// The CREATE TABLE text is made from the newest record format of a relation: it declares each
// column with its stored type, but neither NOT NULL, nor defaults, nor the declared precision of a
// NUMERIC or DECIMAL (Firebird's format descriptors carry none; the text then says 18), nor a
// blob's sub-type. Those are compared through the system relations instead: the relation-fields
// list (type, length, scale, sub-type), RDB$FIELDS (precision, segment length, dimensions,
// computed-by, the domain's NULL flag and default) and RDB$RELATION_FIELDS (the column's NULL flag
// and default), the default's source text read through the blob reader.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "TestDatabase.h"
#include "TestSqlReplay.h"
#include "uHighestDBStructure.h"
#include "system/uMetadataXml.h"
#include "system/uRDBRelationFieldsHelper.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;
namespace sql = tolvenik::test::sql;

namespace {

// ---------------------------------------------------------------------------------------------
// The reference script, as the replay reads it (TestSqlReplay).

// Upper case, runs of white space as one blank, no blank at either end. The sample's later
// editions write the default of a TIMESTAMP column as CURRENT_TIMESTAMP where the script writes
// 'NOW'; both give the moment of the insert.
std::string Normalized(const std::string& text) {
  // White space counts only once something has been written, so leading blanks vanish, and at most
  // one blank can trail. For example, "  default\n  'Now' " becomes "DEFAULT 'NOW'". Letters
  // inside quotes are raised too, so defaults are compared without regard to case.
  std::string out;
  for (const char c : text) {
    // The cast is needed because isspace and toupper are undefined for negative values, which a
    // plain char can hold for bytes above 127.
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // The exact match works only here, after trimming and upper-casing. Both the script's and the
  // stored defaults pass through this function, so either spelling ends up the same.
  return out == "DEFAULT CURRENT_TIMESTAMP" ? "DEFAULT 'NOW'" : out;
}

// The separator is a comma and one blank, as in the DDL text, because the results are compared
// with whole lines. {"A", "B"} gives "A, B", and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// A column as declared, its domain's NOT NULL and default taken where the column has none.
struct DeclaredColumn {
  // Borrowed from the script's Database, which must outlive this struct.
  const sql::Column* column;
  bool notNull;
  std::optional<std::string> defaultText;  // normalized "DEFAULT <literal>"
};

// NOT NULL holds if either the column or its domain declares it, but a default of the column's own
// replaces the domain's. A domain name the script does not declare makes at() throw.
DeclaredColumn Declared(const sql::Database& script, const sql::Column& c) {
  DeclaredColumn d{&c, c.notNull, std::nullopt};
  std::optional<std::string> source = c.defaultSource;
  if (!c.domain.empty()) {
    const sql::Domain& domain = script.Domains().at(c.domain);
    d.notNull = d.notNull || domain.notNull;
    if (!source) source = domain.defaultSource;
  }
  // The script's default comes without the keyword, while the stored source text is compared with
  // it included, so it is put in front before normalizing.
  if (source) d.defaultText = Normalized("DEFAULT " + *source);
  return d;
}

// The type's name in CREATE TABLE text (without length or precision).
std::string TypeName(const sql::ColumnType& t) {
  // The numeric kind is asked before the base type, so that a NUMERIC or DECIMAL column is never
  // named after the type it is based on.
  if (t.numeric == sql::NumericKind::Numeric) return "NUMERIC";
  if (t.numeric == sql::NumericKind::Decimal) return "DECIMAL";
  switch (t.base) {
    case sql::BaseType::Char: return "CHAR";
    case sql::BaseType::Varchar: return "VARCHAR";
    case sql::BaseType::Smallint: return "SMALLINT";
    case sql::BaseType::Integer: return "INTEGER";
    case sql::BaseType::Bigint: return "BIGINT";
    case sql::BaseType::Float: return "FLOAT";
    case sql::BaseType::Double: return "DOUBLE PRECISION";
    case sql::BaseType::Date: return "DATE";
    case sql::BaseType::Time: return "TIME";
    case sql::BaseType::Timestamp: return "TIMESTAMP";
    case sql::BaseType::Blob: return "BLOB";
  }
  // Reached only by a base type that has no case above. The question mark equals no declared type,
  // so the comparison in the table test fails visibly.
  return "?";
}

// ---------------------------------------------------------------------------------------------
// The databases

std::vector<RealFile> EmployeeFiles() {
  std::vector<RealFile> out;
  for (const RealFile& f : RealFiles())
    if (f.name.find("-employee.") != std::string::npos) out.push_back(f);
  return out;
}

// Opens one employee database per test and builds its lists up front. The tests then work on
// structure_ and on the name map, starting with an empty log, so any error they find in it arose
// in their own steps.
class EmployeeDDL : public EngineFixture, public ::testing::WithParamInterface<RealFile> {
protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp and the test body does not run, so the tests can rely on lowest_ and
    // structure_ being set.
    if (TestDataDir().empty() || !std::filesystem::exists(TestDataDir() / GetParam().name) ||
        !std::filesystem::exists(TestDataDir() / "reference" / "employee.sql"))
      GTEST_SKIP() << "test data not found: " << (TestDataDir() / GetParam().name).string();
    path_ = (TestDataDir() / GetParam().name).string();
    lowest_ = OpenLowest({path_});
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    (void)structure_->GetRelationFieldsList();
    // The call above is made for its effect of building the lists. Errors logged meanwhile are
    // reported one by one here, because the log is cleared at the end of SetUp and they would
    // otherwise be lost.
    for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the lists were built: " << text;
    // Tables, views and system relations all go in, since the tests look up PHONE_LIST and
    // RDB$RELATIONS here as well as the script's tables.
    for (const auto* r : structure_->GetRelationsHelper().Records())
      relations_[r->GetRelationName()] = {r->GetRelationID(), r->GetRelationType()};
    log.Clear();
  }

  // The blob's bytes as text, through a blob reader of its own.
  std::string BlobText(const TBlobId& id) {
    TMemStream stream;
    // A failed read is recorded but does not stop the test. The text returned is then whatever
    // reached the stream, and the caller's comparison goes on with it.
    EXPECT_TRUE(structure_->GetBlobReader().GetBlob(id.relationId, id.blobNumber, stream));
    const ByteSpan bytes = stream.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  std::string path_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  // Built on the raw pointer from lowest_, so it must stay declared after it: members are
  // destroyed in reverse order, and the structure has to go first.
  std::unique_ptr<THighestDBStructure> structure_;
  std::map<std::string, std::pair<int32_t, int>> relations_;  // name -> id, relation type
  // Nothing here raises it, so the metadata extraction that receives it is not asked to stop.
  TStopFlag stop_{false};
};

// The columns of CREATE TABLE text: name -> declared type.
std::map<std::string, std::string> ColumnsOf(const std::string& ddl) {
  std::map<std::string, std::string> out;
  // Group 1 is the name, with doubled quotes left doubled; group 2 is the type. The lazy group
  // leaves out the final comma and the carriage return that getline keeps, yet must reach the
  // line's end: "X" NUMERIC(15,2),\r gives X and NUMERIC(15,2). Lines of another form, such as the
  // closing parenthesis, do not match and are passed over.
  static const std::regex line("^\"((?:[^\"]|\"\")*)\" (.*?),?\r?$");
  std::istringstream in(ddl);
  std::string text;
  std::getline(in, text);  // create table ... (
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line)) out[m[1]] = m[2];
  }
  return out;
}

// The lines of one block of the index and constraint DDL.
std::set<std::string> Block(const std::vector<std::string>& lines, const std::string& heading) {
  // The heading must match exactly, and the block ends at the first empty line or at the end of
  // the text. A missing heading gives an empty set, which then differs from any expected
  // statements. Being a set, the result ignores the order of the statements.
  std::set<std::string> out;
  auto it = std::find(lines.begin(), lines.end(), heading);
  if (it == lines.end()) return out;
  for (++it; it != lines.end() && !it->empty(); ++it) out.insert(*it);
  return out;
}

}  // namespace

// Checks each column of the script three ways: against the CREATE TABLE text, against the
// relation-fields list, and against the records of the system relations, which hold what the text
// leaves out.
TEST_P(EmployeeDDL, TablesDeclareTheColumnsOfTheReference) {
  const sql::Database& script = sql::EmployeeScript();
  ASSERT_EQ(script.Tables().size(), 10u);

  // The key needs the table name too, because the same column name may occur in several tables.
  // The map holds only pointers handed out by the helper, so the helper is kept for the whole
  // test.
  std::map<std::pair<std::string, std::string>, const TRelationFieldsRecordAnc*> relationFields;
  TRDBRelationFieldsHelper rfHelper(&structure_->GetLowest());
  for (const auto* r : rfHelper.Records()) relationFields[{r->GetRelationName(), r->GetFieldName()}] = r;
  std::map<std::string, const TFieldsRecordAnc*> domains;
  TRDBFieldsHelper fieldsHelper(&structure_->GetLowest());
  for (const auto* f : fieldsHelper.Records()) domains[f->GetFieldName()] = f;

  // These totals show that the loop really compared something, since it skips columns found on one
  // side only. Computed columns count in the first total but not in the other two.
  size_t compared = 0, withDefault = 0, notNull = 0;
  for (const auto& [tableName, table] : script.Tables()) {
    SCOPED_TRACE(tableName);
    ASSERT_TRUE(relations_.count(tableName));
    const auto [relationId, relationType] = relations_.at(tableName);
    std::string ddl;
    structure_->ExtractSQLForRelation(relationId, tableName, ddl, kRecordKindNormal, true, relationType);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check. ColumnsOf relies on it, as it drops the first line unread.
    ASSERT_EQ(ddl.rfind("create table \"" + tableName + "\" (", 0), 0u) << ddl;
    const auto declared = ColumnsOf(ddl);

    std::map<std::string, const TRelationFieldRow*> listed;
    for (const auto& row : structure_->GetRelationFieldsList())
      if (row.relationId == relationId) listed[row.fieldName] = &row;

    // The sets of names are compared as a whole first, so that a missing or surplus column is
    // reported by name before the details of each column are looked at.
    std::set<std::string> refNames;
    for (const sql::Column& c : table.columns) refNames.insert(c.name);
    std::set<std::string> declaredNames, listedNames;
    for (const auto& [n, type] : declared) declaredNames.insert(n);
    for (const auto& [n, row] : listed) listedNames.insert(n);
    EXPECT_EQ(declaredNames, refNames) << ddl;
    EXPECT_EQ(listedNames, refNames);

    for (const sql::Column& c : table.columns) {
      SCOPED_TRACE(c.name);
      // The name sets have already reported this column. Going on would make the at() calls below
      // throw and end the test before the other columns are checked.
      if (!listed.count(c.name) || !declared.count(c.name)) continue;
      ++compared;
      const TRelationFieldRow& row = *listed.at(c.name);
      const TRelationFieldsRecordAnc* rf = relationFields.at({tableName, c.name});
      const TFieldsRecordAnc* domain = domains.at(row.fieldSource);
      // For a computed column only the presence of the expression is checked. Its type, NOT NULL
      // and default are not compared, so it must leave the loop before those steps.
      if (c.computed) {
        EXPECT_FALSE(domain->GetComputedBlr().IsEmpty()) << "a computed column has its expression";
        continue;
      }
      // The CREATE TABLE text.
      const sql::ColumnType& t = c.type;
      const std::string kind = TypeName(t);
      const std::string& type = declared.at(c.name);
      // The order of the cases matters: an array column also carries its element type, but the
      // text declares it as a blob, so dimensions are asked first. Scales are stored negative: for
      // NUMERIC(15,2) the scale is -2, and both NUMERIC(15,2) and NUMERIC(18,2) are accepted.
      if (t.dimensions > 0)
        EXPECT_EQ(type, "BLOB SUB_TYPE 0");
      else if (t.base == sql::BaseType::Char || t.base == sql::BaseType::Varchar)
        EXPECT_EQ(type, kind + "(" + std::to_string(t.length) + ")");
      else if (t.numeric != sql::NumericKind::None)
        EXPECT_TRUE(type == kind + "(" + std::to_string(t.precision) + "," + std::to_string(-t.scale) + ")" ||
                    type == kind + "(18," + std::to_string(-t.scale) + ")")
            << type;
      else if (t.base == sql::BaseType::Blob)
        EXPECT_EQ(type.rfind("BLOB", 0), 0u) << type;
      else
        EXPECT_EQ(type, kind);

      // The relation-fields list and RDB$FIELDS.
      const sql::FieldStorage expected = sql::StorageOf(t);
      EXPECT_EQ(row.fieldType, expected.type);
      EXPECT_EQ(row.fieldLength, expected.length);
      EXPECT_EQ(row.fieldScale, expected.scale);
      EXPECT_EQ(row.fieldSubType, expected.subType);
      EXPECT_EQ(domain->GetDimensions(), t.dimensions);
      // The text check above lets 18 stand in for the declared precision; here the declared one
      // must be met exactly.
      if (t.numeric != sql::NumericKind::None) {
        EXPECT_EQ(domain->GetFieldPrecision(), t.precision);
      }
      if (t.base == sql::BaseType::Blob) {
        EXPECT_EQ(domain->GetSegmentLength(), t.segmentLength);
      }

      // NOT NULL and the default: RDB$RELATION_FIELDS, else the domain.
      const DeclaredColumn d = Declared(script, c);
      notNull += d.notNull;
      withDefault += d.defaultText.has_value();
      // Only the value 1 means NOT NULL. Any other value leaves the column nullable unless the
      // other record sets its flag.
      EXPECT_EQ(rf->GetNullFlag() == 1 || domain->GetNullFlag() == 1, d.notNull);
      // Whether a default exists is decided by the default's value, while the text compared comes
      // from its source blob. The column is asked before the domain, the same precedence as in
      // Declared. If neither has one, the optional stays empty and equals only a column declared
      // without a default.
      std::optional<std::string> storedDefault;
      if (!rf->GetDefaultValue().IsEmpty())
        storedDefault = Normalized(BlobText(rf->GetDefaultSource()));
      else if (!domain->GetDefaultValue().IsEmpty())
        storedDefault = Normalized(BlobText(domain->GetDefaultSource()));
      EXPECT_EQ(storedDefault, d.defaultText);
    }
  }
  std::cout << GetParam().name << ": " << compared << " columns compared, " << notNull << " NOT NULL, " << withDefault
            << " with a default\n";
  // Every column of the ten tables, and the script's NOT NULL columns and defaults (their own or
  // their domain's): the replay must not lose any.
  EXPECT_EQ(compared, 71u);
  EXPECT_EQ(notNull, 42u);
  EXPECT_EQ(withDefault, 18u);

  // A view and a system table get a fixed placeholder instead of column declarations.
  std::string ddl;
  structure_->ExtractSQLForRelation(relations_.at("PHONE_LIST").first, "PHONE_LIST", ddl, kRecordKindNormal, true,
                                    relations_.at("PHONE_LIST").second);
  EXPECT_EQ(ddl, kViewDDLPlaceholder);
  structure_->ExtractSQLForRelation(relations_.at("RDB$RELATIONS").first, "RDB$RELATIONS", ddl, kRecordKindNormal, true,
                                    relations_.at("RDB$RELATIONS").second);
  EXPECT_EQ(ddl, kSystemTableDDLPlaceholder);
  EXPECT_EQ(log.Count("Error"), 0u);
}

// Builds the statements expected from the script as complete lines and compares them block by
// block, so spacing, column order and the final semicolon all count, while the order of the
// statements does not.
TEST_P(EmployeeDDL, KeysAndIndicesAppearInTheIndexAndConstraintDDL) {
  const sql::Database& script = sql::EmployeeScript();
  std::set<std::string> primary, unique, foreign, indices;
  for (const auto& [name, table] : script.Tables()) {
    if (!table.primaryKey.empty())
      primary.insert("ALTER TABLE " + name + " ADD PRIMARY KEY (" + Joined(table.primaryKey) + ");");
    for (const auto& u : table.uniqueKeys) unique.insert("ALTER TABLE " + name + " ADD UNIQUE (" + Joined(u) + ");");
    for (const auto& fk : table.foreignKeys)
      foreign.insert("ALTER TABLE " + name + " ADD FOREIGN KEY (" + Joined(fk.columns) + ") REFERENCES " + fk.table +
                     " (" + Joined(fk.referenced) + ");");
  }
  for (const sql::Index& i : script.Indices())
    indices.insert(std::string("CREATE ") + (i.unique ? "UNIQUE " : "") + (i.descending ? "DESCENDING " : "") +
                   "INDEX " + i.name + " ON " + i.table + " (" + Joined(i.columns) + ");");
  // Checked before the comparison, so that a statement lost by the replay shows up as such and not
  // as a difference in the DDL. Two identical statements would merge in a set and lower its count.
  ASSERT_EQ(primary.size(), 10u);
  ASSERT_EQ(foreign.size(), 14u);
  ASSERT_EQ(indices.size(), 12u);
  ASSERT_EQ(unique.size(), 2u);

  std::vector<std::string> lines;
  structure_->ExtractIndicesDDL(lines, false);
  EXPECT_EQ(Block(lines, "/* Primary Keys */"), primary);
  EXPECT_EQ(Block(lines, "/* Unique Constraints */"), unique);
  EXPECT_EQ(Block(lines, "/* Foreign Keys */"), foreign);
  EXPECT_EQ(Block(lines, "/* Indices */"), indices);

  // The flag puts the names in quotes. Quoting must not add or drop lines, hence the equal sizes;
  // the wording is then sampled on one index that is unique and has two columns.
  std::vector<std::string> quoted;
  structure_->ExtractIndicesDDL(quoted, true);
  EXPECT_EQ(quoted.size(), lines.size());
  EXPECT_TRUE(Block(quoted, "/* Indices */")
                  .count("CREATE UNIQUE INDEX \"PRODTYPEX\" ON \"PROJECT\" (\"PRODUCT\", \"PROJ_NAME\");"));
  EXPECT_EQ(log.Count("Error"), 0u);
}

TEST_P(EmployeeDDL, GeneratorsHoldTheValuesOfTheirPage) {
  // The values straight from the file: the generator page is the page of type 9 whose sequence
  // (the word at 16) is 0; value i is the 64-bit number at 32 + 8 * i.
  std::ifstream file(path_, std::ios::binary);
  const auto pageSize = GetParam().pageSize;
  std::vector<char> page(pageSize);
  std::vector<char> generatorPage;
  // A last piece shorter than a page makes the read fail and ends the loop, so only whole pages
  // are examined.
  for (uint64_t n = 0; file.read(page.data(), static_cast<std::streamsize>(pageSize)); ++n) {
    const auto bytes = ByteSpan(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    if (bytes[0] == 9 && ReadLe<uint32_t>(bytes, 16) == 0) {
      // The buffer is overwritten by each read, so the page found is copied out.
      generatorPage = page;
      break;
    }
  }
  ASSERT_FALSE(generatorPage.empty());
  const auto raw = ByteSpan(reinterpret_cast<const uint8_t*>(generatorPage.data()), generatorPage.size());

  std::map<std::string, int32_t> ids;
  for (const auto& g : structure_->GetGeneratorsList()) ids[g.generatorName] = g.generatorId;
  std::vector<TGeneratorValue> rows;
  structure_->FillGenerators(rows);
  std::map<std::string, int64_t> values;
  for (const auto& r : rows) values[r.name] = r.value;

  const std::vector<sql::Generator> generators = sql::EmployeeScript().Generators();
  ASSERT_EQ(generators.size(), 2u);
  for (const auto& [name, scriptValue] : generators) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ids.count(name));
    ASSERT_TRUE(values.count(name));
    // A generator's id is its index on the page: id 3 is read at 32 + 8 * 3 = 56. Reading the file
    // directly keeps this check independent of FillGenerators.
    const int64_t onPage = ReadLe<int64_t>(raw, 32 + 8 * static_cast<size_t>(ids.at(name)));
    EXPECT_EQ(values.at(name), onPage);
    EXPECT_EQ(values.at(name), scriptValue) << "the value the script leaves";
  }
  EXPECT_EQ(values.size(), generators.size()) << "only the user generators are listed";
  EXPECT_TRUE(log.Has("Info", "Found " + std::to_string(rows.size()) + " readable generators"));
}

TEST_P(EmployeeDDL, MetadataFolderReadsBack) {
  TempDir dir;
  const auto folder = dir / "metadata";
  structure_->ExtractAllMetadata(folder, stop_);

  // metadata.xml
  pugi::xml_document doc;
  // By default pugixml drops the XML declaration. Without parse_declaration the first child would
  // be the root element, and the checks of the declaration would fail.
  const pugi::xml_parse_result parsed =
      doc.load_file((folder / "metadata.xml").c_str(), pugi::parse_default | pugi::parse_declaration);
  ASSERT_TRUE(parsed) << parsed.description();
  const pugi::xml_node declaration = doc.first_child();
  EXPECT_EQ(declaration.type(), pugi::node_declaration);
  EXPECT_STREQ(declaration.attribute("encoding").value(), "UTF-8");
  const pugi::xml_node root = doc.child("metadata");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.attribute("Ver").value(), "1.4");
  // Paths and names are stored in an encoded form and must be decoded before comparing; the
  // numeric attributes are read as they stand.
  EXPECT_EQ(DecodeXmlText(root.attribute("Path").value()), path_);
  EXPECT_EQ(root.attribute("PageSize").as_uint(), GetParam().pageSize);
  EXPECT_EQ(root.attribute("ODSMajor").as_uint(), GetParam().odsMajor);
  EXPECT_EQ(root.attribute("ODSMinor").as_uint(), GetParam().odsMinor);

  std::string order;
  std::map<std::string, int32_t> rels;
  std::map<std::pair<int32_t, std::string>, pugi::xml_node> flds;
  std::map<std::string, int32_t> gens;
  for (const pugi::xml_node n : root.children()) {
    const std::string kind = n.name();
    // A letter is added only when the kind changes, so a run of equal elements counts once. rel,
    // rel, fld, gen gives "rfg", whereas a rel after a fld would give "rfrg".
    if (order.empty() || order.back() != kind[0]) order += kind[0];
    if (kind == "rel") rels[DecodeXmlText(n.attribute("RName").value())] = n.attribute("RelID").as_int();
    if (kind == "fld") {
      // Presence is checked by itself because as_int() returns 0 for a missing attribute, which
      // would look like a real value.
      for (const char* a : {"RelID", "No", "FName", "Pos", "Type", "Len", "Scale", "SType"})
        EXPECT_TRUE(n.attribute(a)) << a;
      flds[{n.attribute("RelID").as_int(), DecodeXmlText(n.attribute("FName").value())}] = n;
    }
    if (kind == "gen") gens[DecodeXmlText(n.attribute("RName").value())] = n.attribute("RelID").as_int();
  }
  EXPECT_EQ(order, "rfg") << "all rel, then all fld, then all gen";
  std::map<std::string, int32_t> expectedRels;
  // Relations without a name are not expected in the file.
  for (const auto& [name, idType] : relations_)
    if (!name.empty()) expectedRels[name] = idType.first;
  EXPECT_EQ(rels, expectedRels);
  // The map has one entry per relation and column name, so a column written twice would make it
  // smaller than the list.
  EXPECT_EQ(flds.size(), structure_->GetRelationFieldsList().size());
  for (const auto& [tableName, table] : sql::EmployeeScript().Tables())
    for (const sql::Column& c : table.columns) {
      const auto it = flds.find({relations_.at(tableName).first, c.name});
      ASSERT_NE(it, flds.end()) << tableName << "." << c.name;
      if (!c.computed) {
        EXPECT_EQ(it->second.attribute("Type").as_int(), sql::StorageOf(c.type).type) << c.name;
      }
    }
  for (const auto& g : structure_->GetGeneratorsList()) EXPECT_EQ(gens.at(g.generatorName), g.generatorId);
  // Named outright, because the loop above passes without checking anything when the generators
  // list is empty.
  EXPECT_TRUE(gens.count("EMP_NO_GEN") && gens.count("CUST_NO_GEN"));

  // RDBFORMATS: one file per RDB$FORMATS record, holding its descriptor blob.
  THighestDBStructure fresh(lowest_.get());
  // The expected names and bytes come from a second structure over the same database, not from the
  // one that wrote the folder.
  std::set<std::string> expectedFiles;
  for (const auto& item : fresh.GetFormatsRecords()) {
    // The cast to a reference throws if a record is of another type, so a wrong record cannot go
    // unnoticed.
    const auto& record = dynamic_cast<const TFormatsRecord&>(*item);
    // Relation 128 with format 2 gives "128-2.blob".
    const std::string name =
        std::to_string(record.GetRelationID()) + "-" + std::to_string(record.GetFormat()) + ".blob";
    expectedFiles.insert(name);
    TMemStream blob;
    ASSERT_TRUE(
        fresh.GetBlobReader().GetBlob(record.GetDescriptor().relationId, record.GetDescriptor().blobNumber, blob));
    const ByteSpan bytes = blob.Bytes();
    EXPECT_EQ(ReadWholeFile(folder / "RDBFORMATS" / name), std::vector<uint8_t>(bytes.begin(), bytes.end())) << name;
  }
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder / "RDBFORMATS")) files.insert(e.path().filename());
  // Comparing the whole sets also catches files that belong to no record. The minimum below keeps
  // two nearly empty sets from passing.
  EXPECT_EQ(files, expectedFiles);
  EXPECT_GT(files.size(), 10u);
  EXPECT_TRUE(
      log.Has("Info", "Extracted " + std::to_string(fresh.GetFormatsRecords().size()) + " blobs of rdb$formats"));

  // generators.sql and database.txt
  std::vector<TGeneratorValue> rows;
  structure_->FillGenerators(rows);
  std::string script;
  // The file is compared byte for byte, so the quotes, the CR LF after every statement and the
  // order given by FillGenerators are all part of what is checked.
  for (const auto& r : rows) script += "SET GENERATOR \"" + r.name + "\" TO " + std::to_string(r.value) + ";\r\n";
  const auto sql = ReadWholeFile(folder / "generators.sql");
  EXPECT_EQ(std::string(sql.begin(), sql.end()), script);
  const auto txt = ReadWholeFile(folder / "database.txt");
  // The file holds the path alone, without a line end.
  EXPECT_EQ(std::string(txt.begin(), txt.end()), path_);
  EXPECT_TRUE(log.Has("Info", "Extracted " + std::to_string(rows.size()) + " non system generator(s)"));
  EXPECT_EQ(log.Count("Error"), 0u);
}

// Runs each of the four tests above once for every employee database.
INSTANTIATE_TEST_SUITE_P(TestData, EmployeeDDL, ::testing::ValuesIn(EmployeeFiles()), RealFileParamName);
