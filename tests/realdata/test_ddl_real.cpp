// The DDL, the generators and the metadata folder of the three sample employee databases, checked
// against the public script that builds that sample (testdata/reference/employee.sql).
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
#include <regex>
#include <set>
#include <sstream>

#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "system/uMetadataXml.h"
#include "system/uRDBRelationFieldsHelper.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

// ---------------------------------------------------------------------------------------------
// The reference script, parsed as far as its tables, keys, indices and generators go.

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Upper case, runs of white space as one blank, no blank at either end. The sample's later
// editions write the default of a TIMESTAMP column as CURRENT_TIMESTAMP where the script writes
// 'NOW'; both give the moment of the insert.
std::string Normalized(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out == "DEFAULT CURRENT_TIMESTAMP" ? "DEFAULT 'NOW'" : out;
}

struct RefColumn {
  std::string name;
  std::string kind;  // SMALLINT INTEGER FLOAT DOUBLE TIMESTAMP CHAR VARCHAR NUMERIC DECIMAL BLOB
  int length = 0;    // CHAR and VARCHAR
  int precision = 0, scale = 0;
  int blobSubType = 0, segmentLength = 0;
  int dimensions = 0;
  bool computed = false;
  bool notNull = false;
  std::optional<std::string> defaultText;  // normalized "DEFAULT <literal>"
};

struct RefForeignKey {
  std::vector<std::string> columns;
  std::string table;
  std::vector<std::string> referenced;
};

struct RefTable {
  std::vector<RefColumn> columns;
  std::vector<std::string> primaryKey;
  std::vector<std::vector<std::string>> unique;
  std::vector<RefForeignKey> foreignKeys;
};

struct RefIndex {
  std::string name, table;
  std::vector<std::string> columns;
  bool unique = false, descending = false;
};

struct Reference {
  std::map<std::string, RefColumn> domains;
  std::map<std::string, RefTable> tables;
  std::vector<RefIndex> indices;
  std::map<std::string, int64_t> generators;  // the last value the script sets
};

// Statements without comments, split at the terminator that SET TERM chooses.
std::vector<std::string> Statements(const std::string& script) {
  std::string text;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script.compare(i, 2, "/*") == 0) {
      const size_t end = script.find("*/", i + 2);
      i = end == std::string::npos ? script.size() : end + 1;
      text += ' ';
    } else if (script.compare(i, 2, "--") == 0) {
      i = script.find('\n', i);
      if (i == std::string::npos) break;
      text += '\n';
    } else if (script[i] == '\'') {
      const size_t end = script.find('\'', i + 1);
      if (end == std::string::npos) break;
      text += script.substr(i, end - i + 1);
      i = end;
    } else {
      text += script[i];
    }
  }
  std::vector<std::string> out;
  std::string terminator = ";";
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      i = text.find('\'', i + 1);
      if (i == std::string::npos) break;
      continue;
    }
    if (text.compare(i, terminator.size(), terminator) != 0) continue;
    const std::string statement = text.substr(start, i - start);
    start = i + terminator.size();
    std::istringstream words(statement);
    std::string w1, w2, next;
    words >> w1 >> w2 >> next;
    if (Upper(w1) == "SET" && Upper(w2) == "TERM") terminator = next;
    out.push_back(statement);
    i = start - 1;
  }
  return out;
}

std::vector<std::string> Tokens(const std::string& statement) {
  std::vector<std::string> out;
  for (size_t i = 0; i < statement.size();) {
    const char c = statement[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '\'') {
      const size_t end = statement.find('\'', i + 1);
      out.push_back(statement.substr(i, end - i + 1));
      i = end + 1;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '-' || c == '.') {
      size_t j = i;
      while (j < statement.size() && (std::isalnum(static_cast<unsigned char>(statement[j])) || statement[j] == '_' ||
                                      statement[j] == '$' || statement[j] == '.' || (j == i && statement[j] == '-')))
        ++j;
      out.push_back(Upper(statement.substr(i, j - i)));
      i = j;
    } else {
      out.push_back(std::string(1, c));
      ++i;
    }
  }
  return out;
}

// Skips a parenthesised group starting at t[i] == "(".
size_t SkipGroup(const std::vector<std::string>& t, size_t i) {
  int depth = 0;
  for (; i < t.size(); ++i) {
    if (t[i] == "(") ++depth;
    if (t[i] == ")" && --depth == 0) return i + 1;
  }
  return i;
}

std::vector<std::string> NameList(const std::vector<std::string>& t, size_t& i) {
  std::vector<std::string> names;
  for (++i; i < t.size() && t[i] != ")"; ++i)
    if (t[i] != ",") names.push_back(t[i]);
  ++i;
  return names;
}

// Reads a data type (or a domain name) at t[i] into c.
void ParseType(const Reference& ref, const std::vector<std::string>& t, size_t& i, RefColumn& c) {
  const std::string word = t[i++];
  const auto number = [&](size_t at) { return std::stoi(t[at]); };
  if (word == "DOUBLE") {
    c.kind = "DOUBLE";
    ++i;  // PRECISION
  } else if (word == "CHAR" || word == "VARCHAR") {
    c.kind = word;
    c.length = 1;
    if (i < t.size() && t[i] == "(") {
      c.length = number(i + 1);
      i += 3;
    }
  } else if (word == "NUMERIC" || word == "DECIMAL") {
    c.kind = word;
    c.precision = number(i + 1);
    c.scale = t[i + 2] == "," ? number(i + 3) : 0;
    i = SkipGroup(t, i);
  } else if (word == "BLOB") {
    c.kind = "BLOB";
    if (i < t.size() && t[i] == "(") {
      c.segmentLength = number(i + 1);
      c.blobSubType = t[i + 2] == "," ? number(i + 3) : 0;
      i = SkipGroup(t, i);
    }
  } else if (word == "SMALLINT" || word == "INTEGER" || word == "FLOAT" || word == "TIMESTAMP") {
    c.kind = word;
  } else {
    const RefColumn& domain = ref.domains.at(word);
    const std::string name = c.name;
    c = domain;
    c.name = name;
  }
  if (i < t.size() && t[i] == "[") {
    c.dimensions = 1;
    for (; t[i] != "]"; ++i)
      if (t[i] == ",") ++c.dimensions;
    ++i;
  }
}

// Column attributes after the type; collects column-level keys into the table.
void ParseAttributes(const std::vector<std::string>& t, size_t i, RefColumn& c, RefTable& table) {
  while (i < t.size()) {
    if (t[i] == "DEFAULT") {
      c.defaultText = Normalized("DEFAULT " + t[i + 1]);
      i += 2;
    } else if (t[i] == "NOT") {
      c.notNull = true;
      i += 2;
    } else if (t[i] == "PRIMARY") {
      table.primaryKey = {c.name};
      i += 2;
    } else if (t[i] == "UNIQUE") {
      table.unique.push_back({c.name});
      ++i;
    } else if (t[i] == "CHECK") {
      i = SkipGroup(t, i + 1);
    } else {
      ++i;
    }
  }
}

Reference ParseReference(const std::string& script) {
  Reference ref;
  for (const std::string& statement : Statements(script)) {
    const auto t = Tokens(statement);
    if (t.size() < 3) continue;
    if (t[0] == "CREATE" && t[1] == "DOMAIN") {
      RefColumn d;
      size_t i = 4;  // CREATE DOMAIN name AS
      ParseType(ref, t, i, d);
      ParseAttributes(t, i, d, ref.tables["<domains>"]);
      ref.domains[t[2]] = d;
    } else if (t[0] == "CREATE" && t[1] == "GENERATOR") {
      ref.generators[t[2]] = 0;
    } else if (t[0] == "SET" && t[1] == "GENERATOR") {
      ref.generators[t[2]] = std::stoll(t[4]);
    } else if (t[0] == "CREATE" && t[1] == "TABLE") {
      RefTable& table = ref.tables[t[2]];
      // Items of the parenthesised list, split at commas outside parentheses and brackets.
      std::vector<std::vector<std::string>> items(1);
      int depth = 0;
      for (size_t i = 4; i + 1 < t.size(); ++i) {
        if (t[i] == "(" || t[i] == "[") ++depth;
        if (t[i] == ")" || t[i] == "]") --depth;
        if (depth == 0 && t[i] == ",")
          items.emplace_back();
        else
          items.back().push_back(t[i]);
      }
      for (const auto& item : items) {
        size_t i = 0;
        if (item[0] == "PRIMARY") {
          i = 2;
          table.primaryKey = NameList(item, i);
        } else if (item[0] == "UNIQUE") {
          i = 1;
          table.unique.push_back(NameList(item, i));
        } else if (item[0] == "FOREIGN") {
          i = 2;
          RefForeignKey fk;
          fk.columns = NameList(item, i);
          fk.table = item[i + 1];
          i += 2;
          fk.referenced = NameList(item, i);
          table.foreignKeys.push_back(fk);
        } else if (item[0] != "CHECK" && item[0] != "CONSTRAINT") {
          RefColumn c;
          c.name = item[0];
          i = 1;
          if (item[1] == "COMPUTED") {
            c.computed = true;
          } else {
            ParseType(ref, item, i, c);
            ParseAttributes(item, i, c, table);
          }
          table.columns.push_back(c);
        }
      }
    } else if (t[0] == "ALTER" && t[1] == "TABLE" && t[3] == "ADD" && t[4] == "FOREIGN") {
      size_t i = 6;
      RefForeignKey fk;
      fk.columns = NameList(t, i);
      fk.table = t[i + 1];
      i += 2;
      fk.referenced = NameList(t, i);
      ref.tables[t[2]].foreignKeys.push_back(fk);
    } else if (t[0] == "CREATE" && t.size() > 4 && std::find(t.begin(), t.begin() + 4, "INDEX") != t.begin() + 4) {
      RefIndex index;
      size_t i = 1;
      for (; t[i] != "INDEX"; ++i) {
        if (t[i] == "UNIQUE") index.unique = true;
        if (t[i] == "DESC" || t[i] == "DESCENDING") index.descending = true;
      }
      index.name = t[i + 1];
      index.table = t[i + 3];
      i += 4;
      index.columns = NameList(t, i);
      ref.indices.push_back(index);
    }
  }
  ref.tables.erase("<domains>");
  return ref;
}

const Reference& EmployeeReference() {
  static const Reference ref = [] {
    std::ifstream in(TestDataDir() / "reference" / "employee.sql", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ParseReference(text.str());
  }();
  return ref;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Field type codes of RDB$FIELDS.
constexpr int kSmallint = 7, kInteger = 8, kFloat = 10, kChar = 14, kDouble = 27, kTimestamp = 35, kBigint = 16,
              kVarchar = 37, kBlob = 261;

struct StoredType {
  int type, length, scale, subType;
};

StoredType ExpectedStorage(const RefColumn& c) {
  if (c.kind == "NUMERIC" || c.kind == "DECIMAL") {
    const int subType = c.kind == "NUMERIC" ? 1 : 2;
    if (c.precision <= 4) return {kSmallint, 2, -c.scale, subType};
    if (c.precision <= 9) return {kInteger, 4, -c.scale, subType};
    return {kBigint, 8, -c.scale, subType};
  }
  static const std::map<std::string, StoredType> plain = {{"SMALLINT", {kSmallint, 2, 0, 0}},
                                                          {"INTEGER", {kInteger, 4, 0, 0}},
                                                          {"FLOAT", {kFloat, 4, 0, 0}},
                                                          {"DOUBLE", {kDouble, 8, 0, 0}},
                                                          {"TIMESTAMP", {kTimestamp, 8, 0, 0}}};
  if (c.kind == "CHAR") return {kChar, c.length, 0, 0};
  if (c.kind == "VARCHAR") return {kVarchar, c.length, 0, 0};
  if (c.kind == "BLOB") return {kBlob, 8, 0, c.blobSubType};
  return plain.at(c.kind);
}

// ---------------------------------------------------------------------------------------------
// The databases

std::vector<RealFile> EmployeeFiles() {
  std::vector<RealFile> out;
  for (const RealFile& f : RealFiles())
    if (f.name.find("-employee.") != std::string::npos) out.push_back(f);
  return out;
}

class EmployeeDDL : public EngineFixture, public ::testing::WithParamInterface<RealFile> {
protected:
  void SetUp() override {
    if (TestDataDir().empty() || !std::filesystem::exists(TestDataDir() / GetParam().name) ||
        !std::filesystem::exists(TestDataDir() / "reference" / "employee.sql"))
      GTEST_SKIP() << "test data not found: " << (TestDataDir() / GetParam().name).string();
    path_ = (TestDataDir() / GetParam().name).string();
    lowest_ = OpenLowest({path_});
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    (void)structure_->GetRelationFieldsList();
    for (const std::string& text : log.Texts("Error")) ADD_FAILURE() << "while the lists were built: " << text;
    for (const auto* r : structure_->GetRelationsHelper().Records())
      relations_[r->GetRelationName()] = {r->GetRelationID(), r->GetRelationType()};
    log.Clear();
  }

  // The blob's bytes as text, through a blob reader of its own.
  std::string BlobText(const TBlobId& id) {
    TMemStream stream;
    EXPECT_TRUE(structure_->GetBlobReader().GetBlob(id.relationId, id.blobNumber, stream));
    const ByteSpan bytes = stream.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  std::string path_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
  std::map<std::string, std::pair<int32_t, int>> relations_;  // name -> id, relation type
  TStopFlag stop_{false};
};

// The columns of CREATE TABLE text: name -> declared type.
std::map<std::string, std::string> ColumnsOf(const std::string& ddl) {
  std::map<std::string, std::string> out;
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
  std::set<std::string> out;
  auto it = std::find(lines.begin(), lines.end(), heading);
  if (it == lines.end()) return out;
  for (++it; it != lines.end() && !it->empty(); ++it) out.insert(*it);
  return out;
}

}  // namespace

TEST_P(EmployeeDDL, TablesDeclareTheColumnsOfTheReference) {
  const Reference& ref = EmployeeReference();
  ASSERT_EQ(ref.tables.size(), 10u);

  std::map<std::pair<std::string, std::string>, const TRelationFieldsRecordAnc*> relationFields;
  TRDBRelationFieldsHelper rfHelper(&structure_->GetLowest());
  for (const auto* r : rfHelper.Records()) relationFields[{r->GetRelationName(), r->GetFieldName()}] = r;
  std::map<std::string, const TFieldsRecordAnc*> domains;
  TRDBFieldsHelper fieldsHelper(&structure_->GetLowest());
  for (const auto* f : fieldsHelper.Records()) domains[f->GetFieldName()] = f;

  for (const auto& [tableName, table] : ref.tables) {
    SCOPED_TRACE(tableName);
    ASSERT_TRUE(relations_.count(tableName));
    const auto [relationId, relationType] = relations_.at(tableName);
    std::string ddl;
    structure_->ExtractSQLForRelation(relationId, tableName, ddl, kRecordKindNormal, true, relationType);
    ASSERT_EQ(ddl.rfind("create table \"" + tableName + "\" (", 0), 0u) << ddl;
    const auto declared = ColumnsOf(ddl);

    std::map<std::string, const TRelationFieldRow*> listed;
    for (const auto& row : structure_->GetRelationFieldsList())
      if (row.relationId == relationId) listed[row.fieldName] = &row;

    std::set<std::string> refNames;
    for (const RefColumn& c : table.columns) refNames.insert(c.name);
    std::set<std::string> declaredNames, listedNames;
    for (const auto& [n, type] : declared) declaredNames.insert(n);
    for (const auto& [n, row] : listed) listedNames.insert(n);
    EXPECT_EQ(declaredNames, refNames) << ddl;
    EXPECT_EQ(listedNames, refNames);

    for (const RefColumn& c : table.columns) {
      SCOPED_TRACE(c.name);
      if (!listed.count(c.name) || !declared.count(c.name)) continue;
      const TRelationFieldRow& row = *listed.at(c.name);
      const TRelationFieldsRecordAnc* rf = relationFields.at({tableName, c.name});
      const TFieldsRecordAnc* domain = domains.at(row.fieldSource);
      if (c.computed) {
        EXPECT_FALSE(domain->GetComputedBlr().IsEmpty()) << "a computed column has its expression";
        continue;
      }
      // The CREATE TABLE text.
      const std::string& type = declared.at(c.name);
      if (c.dimensions > 0)
        EXPECT_EQ(type, "ARRAY");
      else if (c.kind == "CHAR" || c.kind == "VARCHAR")
        EXPECT_EQ(type, c.kind + "(" + std::to_string(c.length) + ")");
      else if (c.kind == "NUMERIC" || c.kind == "DECIMAL")
        EXPECT_TRUE(type == c.kind + "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")" ||
                    type == c.kind + "(18," + std::to_string(c.scale) + ")")
            << type;
      else if (c.kind == "BLOB")
        EXPECT_EQ(type.rfind("BLOB", 0), 0u) << type;
      else
        EXPECT_EQ(type, c.kind == "DOUBLE" ? "DOUBLE PRECISION" : c.kind);

      // The relation-fields list and RDB$FIELDS.
      const StoredType expected = ExpectedStorage(c);
      EXPECT_EQ(row.fieldType, expected.type);
      EXPECT_EQ(row.fieldLength, expected.length);
      EXPECT_EQ(row.fieldScale, expected.scale);
      EXPECT_EQ(row.fieldSubType, expected.subType);
      EXPECT_EQ(domain->GetDimensions(), c.dimensions);
      if (c.kind == "NUMERIC" || c.kind == "DECIMAL") {
        EXPECT_EQ(domain->GetFieldPrecision(), c.precision);
      }
      if (c.kind == "BLOB") {
        EXPECT_EQ(domain->GetSegmentLength(), c.segmentLength);
      }

      // NOT NULL and the default: RDB$RELATION_FIELDS, else the domain.
      EXPECT_EQ(rf->GetNullFlag() == 1 || domain->GetNullFlag() == 1, c.notNull);
      std::optional<std::string> storedDefault;
      if (!rf->GetDefaultValue().IsEmpty())
        storedDefault = Normalized(BlobText(rf->GetDefaultSource()));
      else if (!domain->GetDefaultValue().IsEmpty())
        storedDefault = Normalized(BlobText(domain->GetDefaultSource()));
      EXPECT_EQ(storedDefault, c.defaultText);
    }
  }

  std::string ddl;
  structure_->ExtractSQLForRelation(relations_.at("PHONE_LIST").first, "PHONE_LIST", ddl, kRecordKindNormal, true,
                                    relations_.at("PHONE_LIST").second);
  EXPECT_EQ(ddl, kViewDDLPlaceholder);
  structure_->ExtractSQLForRelation(relations_.at("RDB$RELATIONS").first, "RDB$RELATIONS", ddl, kRecordKindNormal, true,
                                    relations_.at("RDB$RELATIONS").second);
  EXPECT_EQ(ddl, kSystemTableDDLPlaceholder);
  EXPECT_EQ(log.Count("Error"), 0u);
}

TEST_P(EmployeeDDL, KeysAndIndicesAppearInTheIndexAndConstraintDDL) {
  const Reference& ref = EmployeeReference();
  std::set<std::string> primary, unique, foreign, indices;
  for (const auto& [name, table] : ref.tables) {
    if (!table.primaryKey.empty())
      primary.insert("ALTER TABLE " + name + " ADD PRIMARY KEY (" + Joined(table.primaryKey) + ");");
    for (const auto& u : table.unique) unique.insert("ALTER TABLE " + name + " ADD UNIQUE (" + Joined(u) + ");");
    for (const auto& fk : table.foreignKeys)
      foreign.insert("ALTER TABLE " + name + " ADD FOREIGN KEY (" + Joined(fk.columns) + ") REFERENCES " + fk.table +
                     " (" + Joined(fk.referenced) + ");");
  }
  for (const RefIndex& i : ref.indices)
    indices.insert(std::string("CREATE ") + (i.unique ? "UNIQUE " : "") + (i.descending ? "DESCENDING " : "") +
                   "INDEX " + i.name + " ON " + i.table + " (" + Joined(i.columns) + ");");
  ASSERT_EQ(primary.size(), 10u);
  ASSERT_EQ(foreign.size(), 14u);
  ASSERT_EQ(indices.size(), 12u);

  std::vector<std::string> lines;
  structure_->ExtractIndicesDDL(lines, false);
  EXPECT_EQ(Block(lines, "/* Primary Keys */"), primary);
  EXPECT_EQ(Block(lines, "/* Unique Constraints */"), unique);
  EXPECT_EQ(Block(lines, "/* Foreign Keys */"), foreign);
  EXPECT_EQ(Block(lines, "/* Indices */"), indices);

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
  for (uint64_t n = 0; file.read(page.data(), static_cast<std::streamsize>(pageSize)); ++n) {
    const auto bytes = ByteSpan(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    if (bytes[0] == 9 && ReadLe<uint32_t>(bytes, 16) == 0) {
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

  for (const auto& [name, scriptValue] : EmployeeReference().generators) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ids.count(name));
    ASSERT_TRUE(values.count(name));
    const int64_t onPage = ReadLe<int64_t>(raw, 32 + 8 * static_cast<size_t>(ids.at(name)));
    EXPECT_EQ(values.at(name), onPage);
    EXPECT_EQ(values.at(name), scriptValue) << "the value the script leaves";
  }
  EXPECT_EQ(values.size(), EmployeeReference().generators.size()) << "only the user generators are listed";
  EXPECT_TRUE(log.Has("Info", "Found " + std::to_string(rows.size()) + " readable generators"));
}

TEST_P(EmployeeDDL, MetadataFolderReadsBack) {
  TempDir dir;
  const auto folder = dir / "metadata";
  structure_->ExtractAllMetadata(folder, stop_);

  // metadata.xml
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_file((folder / "metadata.xml").c_str(), pugi::parse_default | pugi::parse_declaration);
  ASSERT_TRUE(parsed) << parsed.description();
  const pugi::xml_node declaration = doc.first_child();
  EXPECT_EQ(declaration.type(), pugi::node_declaration);
  EXPECT_STREQ(declaration.attribute("encoding").value(), "UTF-8");
  const pugi::xml_node root = doc.child("metadata");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.attribute("Ver").value(), "1.4");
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
    if (order.empty() || order.back() != kind[0]) order += kind[0];
    if (kind == "rel") rels[DecodeXmlText(n.attribute("RName").value())] = n.attribute("RelID").as_int();
    if (kind == "fld") {
      for (const char* a : {"RelID", "No", "FName", "Pos", "Type", "Len", "Scale", "SType"})
        EXPECT_TRUE(n.attribute(a)) << a;
      flds[{n.attribute("RelID").as_int(), DecodeXmlText(n.attribute("FName").value())}] = n;
    }
    if (kind == "gen") gens[DecodeXmlText(n.attribute("RName").value())] = n.attribute("RelID").as_int();
  }
  EXPECT_EQ(order, "rfg") << "all rel, then all fld, then all gen";
  std::map<std::string, int32_t> expectedRels;
  for (const auto& [name, idType] : relations_)
    if (!name.empty()) expectedRels[name] = idType.first;
  EXPECT_EQ(rels, expectedRels);
  EXPECT_EQ(flds.size(), structure_->GetRelationFieldsList().size());
  for (const auto& [tableName, table] : EmployeeReference().tables)
    for (const RefColumn& c : table.columns) {
      const auto it = flds.find({relations_.at(tableName).first, c.name});
      ASSERT_NE(it, flds.end()) << tableName << "." << c.name;
      if (!c.computed) {
        EXPECT_EQ(it->second.attribute("Type").as_int(), ExpectedStorage(c).type) << c.name;
      }
    }
  for (const auto& g : structure_->GetGeneratorsList()) EXPECT_EQ(gens.at(g.generatorName), g.generatorId);
  EXPECT_TRUE(gens.count("EMP_NO_GEN") && gens.count("CUST_NO_GEN"));

  // RDBFORMATS: one file per RDB$FORMATS record, holding its descriptor blob.
  THighestDBStructure fresh(lowest_.get());
  std::set<std::string> expectedFiles;
  for (const auto& item : fresh.GetFormatsRecords()) {
    const auto& record = dynamic_cast<const TFormatsRecord&>(*item);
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
  EXPECT_EQ(files, expectedFiles);
  EXPECT_GT(files.size(), 10u);
  EXPECT_TRUE(
      log.Has("Info", "Extracted " + std::to_string(fresh.GetFormatsRecords().size()) + " blobs of rdb$formats"));

  // generators.sql and database.txt
  std::vector<TGeneratorValue> rows;
  structure_->FillGenerators(rows);
  std::string script;
  for (const auto& r : rows) script += "SET GENERATOR \"" + r.name + "\" TO " + std::to_string(r.value) + ";\r\n";
  const auto sql = ReadWholeFile(folder / "generators.sql");
  EXPECT_EQ(std::string(sql.begin(), sql.end()), script);
  const auto txt = ReadWholeFile(folder / "database.txt");
  EXPECT_EQ(std::string(txt.begin(), txt.end()), path_);
  EXPECT_TRUE(log.Has("Info", "Extracted " + std::to_string(rows.size()) + " non system generator(s)"));
  EXPECT_EQ(log.Count("Error"), 0u);
}

INSTANTIATE_TEST_SUITE_P(TestData, EmployeeDDL, ::testing::ValuesIn(EmployeeFiles()), RealFileParamName);
