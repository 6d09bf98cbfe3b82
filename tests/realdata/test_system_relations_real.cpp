// The system-relation readers on the real database files: every system relation reads on every file
// whose ODS pair the engine knows, its records agree with each other and with the page census, and
// the three copies of the sample employee database hold what the script that builds it declares.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "TestDatabase.h"
#include "TestSqlReplay.h"
#include "uHighestDBStructure.h"
#include "system/uRDBDatabaseHelper.h"
#include "system/uRDBGeneratorsHelper.h"
#include "system/uRDBIndexSegmentsHelper.h"
#include "system/uRDBIndicesHelper.h"
#include "system/uRDBPagesHelper.h"
#include "system/uRDBRefConstraintsHelper.h"
#include "system/uRDBRelationConstraintsHelper.h"
#include "system/uRDBRelationFieldsHelper.h"
#include "system/uRDBRelationsHelper.h"

using namespace tolvenik;
using namespace tolvenik::test;
namespace sql = tolvenik::test::sql;

namespace {

std::string ParamName(const ::testing::TestParamInfo<RealFile>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<RealFile> KnownPairFiles() {
  std::vector<RealFile> out;
  for (const auto& f : RealFiles())
    if (f.knownPair) out.push_back(f);
  return out;
}

// One open database with all its system-relation readers.
struct OpenDatabase {
  explicit OpenDatabase(const std::string& file)
      : lowest(OpenLowest({(TestDataDir() / file).string()})),
        structure(lowest.get()),
        pages(&structure.GetLowest()),
        database(&structure.GetLowest()),
        fields(&structure.GetLowest()),
        indexSegments(&structure.GetLowest()),
        indices(&structure.GetLowest()),
        relationFields(&structure.GetLowest()),
        relations(&structure.GetLowest()),
        generators(&structure.GetLowest()),
        relationConstraints(&structure.GetLowest()),
        refConstraints(&structure.GetLowest()) {}

  std::unique_ptr<TLowestDBStructure> lowest;
  THighestDBStructure structure;
  TRDBPagesHelper pages;
  TRDBDatabaseHelper database;
  TRDBFieldsHelper fields;
  TRDBIndexSegmentsHelper indexSegments;
  TRDBIndicesHelper indices;
  TRDBRelationFieldsHelper relationFields;
  TRDBRelationsHelper relations;
  TRDBGeneratorsHelper generators;
  TRDBRelationConstraintsHelper relationConstraints;
  TRDBRefConstraintsHelper refConstraints;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Every file with a known ODS pair

class SystemRelationsReal : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

TEST_P(SystemRelationsReal, EveryRelationReadsAndAgrees) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  OpenDatabase db(f.name);
  std::cout << f.name << ": " << db.pages.GetList().size() << " RDB$PAGES, " << db.relations.GetList().size()
            << " RDB$RELATIONS, " << db.relationFields.GetList().size() << " RDB$RELATION_FIELDS, "
            << db.fields.GetList().size() << " RDB$FIELDS, " << db.indices.GetList().size() << " RDB$INDICES, "
            << db.indexSegments.GetList().size() << " RDB$INDEX_SEGMENTS, " << db.generators.GetList().size()
            << " RDB$GENERATORS, " << db.relationConstraints.GetList().size() << " RDB$RELATION_CONSTRAINTS, "
            << db.refConstraints.GetList().size() << " RDB$REF_CONSTRAINTS\n";

  // Every record of a reader is of the reader's record class.
  EXPECT_EQ(db.pages.Records().size(), db.pages.GetList().size());
  EXPECT_EQ(db.relations.Records().size(), db.relations.GetList().size());
  EXPECT_EQ(db.relationFields.Records().size(), db.relationFields.GetList().size());
  EXPECT_EQ(db.fields.Records().size(), db.fields.GetList().size());

  if (f.damaged) {
    // The damaged file reads to the end; what it loses is logged. (Its header says ODS 10.1, but
    // its system records have the Firebird 2.1 layout: read as 10.1 they give wrong columns, which
    // the user mends by choosing the ODS when opening it.)
    EXPECT_FALSE(db.relations.GetList().empty());
    return;
  }
  EXPECT_EQ(log.Count("Error"), 0u) << (log.Texts("Error").empty() ? "" : log.Texts("Error").front());

  // RDB$RELATIONS: the first seven system relations under their ids.
  const std::map<int32_t, std::string> systemRelations = {
      {0, "RDB$PAGES"},          {1, "RDB$DATABASE"}, {2, "RDB$FIELDS"},   {3, "RDB$INDEX_SEGMENTS"},
      {4, "RDB$INDICES"},        {5, "RDB$RELATION_FIELDS"}, {6, "RDB$RELATIONS"}};
  std::set<std::string> relationNames;
  for (const auto* r : db.relations.Records()) relationNames.insert(r->GetRelationName());
  for (const auto& [id, name] : systemRelations) {
    int32_t perPage = 0;
    std::string got;
    db.relations.GetRelationInfo(id, perPage, got);
    EXPECT_EQ(got, name) << "relation " << id;
    EXPECT_EQ(perPage, db.lowest->GetRecordsPerPage());
  }
  for (const auto* r : db.relations.Records()) {
    if (r->GetRelationID() < 7) {
      EXPECT_EQ(r->GetSystemFlag(), 1) << r->GetRelationName();
    }
  }

  // RDB$DATABASE: one record; its relation id is the next id to give, past every relation's.
  ASSERT_EQ(db.database.Records().size(), 1u);
  for (const auto* r : db.relations.Records())
    EXPECT_LT(r->GetRelationID(), db.database.Records()[0]->GetRelationID()) << r->GetRelationName();

  // RDB$RELATION_FIELDS name relations of RDB$RELATIONS and domains of RDB$FIELDS.
  std::set<std::string> domains;
  for (const auto* r : db.fields.Records()) {
    domains.insert(r->GetFieldName());
    static const std::set<int16_t> kTypes = {7, 8, 9, 10, 11, 12, 13, 14, 16, 23, 27, 35, 37, 40, 45, 261};
    EXPECT_TRUE(kTypes.count(r->GetFieldType())) << r->GetFieldName() << " type " << r->GetFieldType();
  }
  std::map<std::string, std::set<std::string>> fieldsOf;
  for (const auto* r : db.relationFields.Records()) {
    EXPECT_TRUE(relationNames.count(r->GetRelationName())) << r->GetRelationName() << "." << r->GetFieldName();
    EXPECT_TRUE(domains.count(r->GetFieldSource())) << r->GetRelationName() << "." << r->GetFieldName() << " "
                                                    << r->GetFieldSource();
    fieldsOf[r->GetRelationName()].insert(r->GetFieldName());
  }
  EXPECT_TRUE(fieldsOf["RDB$RELATIONS"].count("RDB$RELATION_NAME"));
  EXPECT_TRUE(fieldsOf["RDB$PAGES"].count("RDB$PAGE_SEQUENCE"));

  // RDB$INDICES and RDB$INDEX_SEGMENTS agree.
  std::map<std::string, std::vector<std::pair<int16_t, std::string>>> segments;
  for (const auto* s : db.indexSegments.Records())
    segments[s->GetIndexName()].emplace_back(s->GetFieldPosition(), s->GetFieldName());
  std::map<std::string, const TIndicesRecordAnc*> indexByName;
  for (const auto* i : db.indices.Records()) {
    indexByName[i->GetIndexName()] = i;
    EXPECT_TRUE(relationNames.count(i->GetRelationName())) << i->GetIndexName();
    if (!i->GetExpressionBlr().IsEmpty()) continue;
    EXPECT_EQ(static_cast<size_t>(i->GetSegmentCount()), segments[i->GetIndexName()].size()) << i->GetIndexName();
    for (const auto& [position, field] : segments[i->GetIndexName()]) {
      EXPECT_LT(position, i->GetSegmentCount()) << i->GetIndexName();
      EXPECT_TRUE(fieldsOf[i->GetRelationName()].count(field)) << i->GetIndexName() << " " << field;
    }
  }
  for (const auto& [name, list] : segments) EXPECT_TRUE(indexByName.count(name)) << name;

  // RDB$RELATION_CONSTRAINTS and RDB$REF_CONSTRAINTS agree with each other and with the indices.
  static const std::set<std::string> kConstraintTypes = {"PRIMARY KEY", "FOREIGN KEY", "UNIQUE", "CHECK", "NOT NULL"};
  std::map<std::string, std::string> constraintType;
  for (const auto* c : db.relationConstraints.Records()) {
    constraintType[c->GetConstraintName()] = c->GetConstraintType();
    EXPECT_TRUE(kConstraintTypes.count(c->GetConstraintType())) << c->GetConstraintName();
    EXPECT_TRUE(relationNames.count(c->GetRelationName())) << c->GetConstraintName();
    EXPECT_EQ(c->GetDeferrable(), "NO");
    EXPECT_EQ(c->GetInitiallyDeferred(), "NO");
    const std::string type = c->GetConstraintType();
    if (type == "PRIMARY KEY" || type == "FOREIGN KEY" || type == "UNIQUE") {
      ASSERT_TRUE(indexByName.count(c->GetIndexName())) << c->GetConstraintName() << " " << c->GetIndexName();
      EXPECT_EQ(indexByName[c->GetIndexName()]->GetRelationName(), c->GetRelationName());
    }
  }
  static const std::set<std::string> kRules = {"RESTRICT", "CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION"};
  for (const auto* r : db.refConstraints.Records()) {
    EXPECT_EQ(constraintType[r->GetConstraintName()], "FOREIGN KEY") << r->GetConstraintName();
    const std::string unique = constraintType[r->GetConstNameUq()];
    EXPECT_TRUE(unique == "PRIMARY KEY" || unique == "UNIQUE") << r->GetConstraintName() << " " << r->GetConstNameUq();
    EXPECT_EQ(r->GetMatchOption(), "FULL");
    EXPECT_TRUE(kRules.count(r->GetUpdateRule())) << r->GetUpdateRule();
    EXPECT_TRUE(kRules.count(r->GetDeleteRule())) << r->GetDeleteRule();
  }

  // RDB$GENERATORS: distinct ids and names.
  std::set<int16_t> generatorIds;
  std::set<std::string> generatorNames;
  for (const auto* g : db.generators.Records()) {
    EXPECT_FALSE(g->GetGeneratorName().empty());
    EXPECT_TRUE(generatorIds.insert(g->GetGeneratorID()).second) << g->GetGeneratorName();
    EXPECT_TRUE(generatorNames.insert(g->GetGeneratorName()).second) << g->GetGeneratorName();
  }

  // RDB$PAGES: every pointer page and index root page it lists is a page of that type and relation
  // in the census.
  constexpr int16_t kPointerPage = 4, kIndexRootPage = 6;
  const TMemTable& census = db.lowest->LoadPages();
  size_t checked = 0;
  for (const auto* p : db.pages.Records()) {
    const int16_t type = p->GetPageType();
    if (type != kPointerPage && type != kIndexRootPage) continue;
    const TCensusEntry* entry = census.Find(static_cast<uint32_t>(p->GetPageNumber()));
    ASSERT_NE(entry, nullptr) << "page " << p->GetPageNumber() << " lies outside the database";
    EXPECT_EQ(entry->type, type) << "page " << p->GetPageNumber();
    EXPECT_EQ(entry->relation, p->GetRelationID()) << "page " << p->GetPageNumber();
    ++checked;
  }
  EXPECT_GT(checked, 2 * systemRelations.size());
}

INSTANTIATE_TEST_SUITE_P(TestData, SystemRelationsReal, ::testing::ValuesIn(KnownPairFiles()), ParamName);

// ---------------------------------------------------------------------------------------------
// The employee database against the script that builds it

namespace {

// A key constraint: PRIMARY KEY, UNIQUE or FOREIGN KEY on its columns; a foreign key also with the
// table and the columns it references.
struct KeyConstraint {
  std::string type;
  std::vector<std::string> columns;
  std::string references;
  std::vector<std::string> referencedColumns;
};

// The key constraints the script declares for a table (a foreign key without a column list refers
// to the primary key of its table).
std::vector<KeyConstraint> DeclaredKeys(const sql::Database& script, const sql::Table& table) {
  std::vector<KeyConstraint> out;
  if (!table.primaryKey.empty()) out.push_back({"PRIMARY KEY", table.primaryKey, "", {}});
  for (const auto& u : table.uniqueKeys) out.push_back({"UNIQUE", u, "", {}});
  for (const auto& fk : table.foreignKeys)
    out.push_back({"FOREIGN KEY", fk.columns, fk.table,
                   fk.referenced.empty() ? script.GetTable(fk.table).primaryKey : fk.referenced});
  return out;
}

// What a file holds beyond the script, and why.
struct EmployeeFile {
  std::string name;
  std::set<std::string> extraRelations;  // user relations the script does not create
  std::string characterSet;              // RDB$DATABASE.RDB$CHARACTER_SET_NAME
};
const std::vector<EmployeeFile> kEmployeeFiles = {
    // Firebird stores "NONE" when the database is created without a default character set.
    {"fb21-4k-employee.fdb", {}, "NONE"},
    {"fb25-4k-employee.fdb", {}, "NONE"},
    // The InterBase XE copy comes from a sample application that added its BIOLIFE table (8
    // columns, no keys, no indices); InterBase leaves the character set NULL when none is declared.
    {"ibxe-1k-employee.ib", {"BIOLIFE"}, ""},
};

void PrintTo(const EmployeeFile& f, std::ostream* os) { *os << f.name; }

std::string FileParamName(const ::testing::TestParamInfo<EmployeeFile>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace

class EmployeeReal : public EngineFixture, public ::testing::WithParamInterface<EmployeeFile> {};

// The replay reads the script's schema whole.
TEST(EmployeeScript, IsReadAsExpected) {
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  const sql::Database& s = sql::EmployeeScript();
  EXPECT_EQ(s.Tables().size(), 10u);
  EXPECT_EQ(s.GetTable("SALES").columns.size(), 13u);
  EXPECT_EQ(s.GetTable("COUNTRY").columns.size(), 2u);
  EXPECT_EQ(s.Indices().size(), 12u);
  std::vector<std::string> generators;
  for (const auto& g : s.Generators()) generators.push_back(g.name);
  EXPECT_EQ(generators, (std::vector<std::string>{"EMP_NO_GEN", "CUST_NO_GEN"}));
  ASSERT_EQ(s.Views().size(), 1u);
  EXPECT_EQ(s.Views().at("PHONE_LIST").columns,
            (std::vector<std::string>{"EMP_NO", "FIRST_NAME", "LAST_NAME", "PHONE_EXT", "LOCATION", "PHONE_NO"}));
  EXPECT_EQ(s.Domains().size(), 15u);
  std::set<std::string> notNullDomains;
  for (const auto& [name, d] : s.Domains())
    if (d.notNull) notNullDomains.insert(name);
  EXPECT_EQ(notNullDomains, std::set<std::string>{"PRODTYPE"}) << "only PRODTYPE is declared NOT NULL";
  EXPECT_EQ(s.Domains().at("SALARY").type.precision, 10);
  EXPECT_EQ(s.Domains().at("BUDGET").type.precision, 12);
  // Every table has a primary key; with the unique and foreign keys 26 key constraints, and 14
  // CHECK constraints on six tables.
  size_t keys = 0, checks = 0, checked = 0;
  for (const auto& [name, table] : s.Tables()) {
    EXPECT_FALSE(table.primaryKey.empty()) << name;
    keys += DeclaredKeys(s, table).size();
    checks += table.checks;
    checked += table.checks > 0;
  }
  EXPECT_EQ(keys, 26u);
  EXPECT_EQ(checks, 14u);
  EXPECT_EQ(checked, 6u);
  EXPECT_EQ(s.GetTable("SALES").checks, 9u);
}

TEST_P(EmployeeReal, HoldsWhatTheScriptDeclares) {
  const EmployeeFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  const sql::Database& script = sql::EmployeeScript();
  OpenDatabase db(f.name);
  EXPECT_EQ(log.Count("Error"), 0u);

  // Relations: every table as an ordinary relation, the view as a view, nothing else but the extras.
  std::map<std::string, const TRelationsRecordAnc*> relations;
  std::set<std::string> userRelations;
  for (const auto* r : db.relations.Records()) {
    relations[r->GetRelationName()] = r;
    if (r->GetSystemFlag() == 0) userRelations.insert(r->GetRelationName());
  }
  std::set<std::string> expectedRelations = f.extraRelations;
  for (const auto& [table, declared] : script.Tables()) {
    expectedRelations.insert(table);
    ASSERT_TRUE(relations.count(table)) << table;
    EXPECT_EQ(relations[table]->GetRelationType(), kRelationTypeTable) << table;
  }
  for (const auto& [view, declared] : script.Views()) {
    expectedRelations.insert(view);
    ASSERT_TRUE(relations.count(view)) << view;
    EXPECT_EQ(relations[view]->GetRelationType(), kRelationTypeView) << view;
    EXPECT_FALSE(relations[view]->GetViewBlr().IsEmpty()) << view;
  }
  EXPECT_EQ(userRelations, expectedRelations);

  // Fields: every column under its table, in its position, with its domain and NOT NULL; the
  // script's domains with their types.
  std::map<std::string, const TFieldsRecordAnc*> domains;
  std::set<std::string> userDomains;
  for (const auto* d : db.fields.Records()) {
    domains[d->GetFieldName()] = d;
    if (d->GetFieldName().rfind("RDB$", 0) != 0) userDomains.insert(d->GetFieldName());
  }
  std::set<std::string> declaredDomains;
  for (const auto& [name, declared] : script.Domains()) {
    SCOPED_TRACE(name);
    declaredDomains.insert(name);
    ASSERT_TRUE(domains.count(name));
    const sql::FieldStorage t = sql::StorageOf(declared.type);
    EXPECT_EQ(domains[name]->GetFieldType(), t.type);
    EXPECT_EQ(domains[name]->GetFieldLength(), t.length);
    EXPECT_EQ(domains[name]->GetFieldScale(), t.scale);
    EXPECT_EQ(domains[name]->GetNullFlag(), declared.notNull ? 1 : 0);
    if (declared.type.numeric != sql::NumericKind::None) {
      EXPECT_EQ(domains[name]->GetFieldPrecision(), declared.type.precision);
    }
  }
  EXPECT_EQ(userDomains, declaredDomains) << "the domains of the file are those the script creates";
  std::map<std::string, std::map<std::string, const TRelationFieldsRecordAnc*>> fields;
  for (const auto* r : db.relationFields.Records()) fields[r->GetRelationName()][r->GetFieldName()] = r;
  for (const auto& [table, declared] : script.Tables()) {
    const std::vector<sql::Column>& columns = declared.columns;
    EXPECT_EQ(fields[table].size(), columns.size()) << table;
    for (size_t i = 0; i < columns.size(); ++i) {
      const sql::Column& c = columns[i];
      SCOPED_TRACE(table + "." + c.name);
      ASSERT_TRUE(fields[table].count(c.name));
      const auto* r = fields[table][c.name];
      EXPECT_EQ(r->GetFieldPosition(), static_cast<int16_t>(i));
      if (!c.domain.empty())
        EXPECT_EQ(r->GetFieldSource(), c.domain);
      else
        EXPECT_EQ(r->GetFieldSource().rfind("RDB$", 0), 0u) << "a column of a built-in type has its own domain";
      ASSERT_TRUE(domains.count(r->GetFieldSource()));
      EXPECT_EQ(r->GetNullFlag(), c.notNull ? 1 : 0);
    }
  }
  for (const auto& [view, declared] : script.Views()) {
    std::set<std::string> listed(declared.columns.begin(), declared.columns.end()), got;
    for (const auto& [name, r] : fields[view]) got.insert(name);
    EXPECT_EQ(got, listed) << view;
  }
  for (const auto& extra : f.extraRelations) EXPECT_FALSE(fields[extra].empty()) << extra;

  // Generators of the user.
  std::set<std::string> generators;
  for (const auto* g : db.generators.Records())
    if (g->GetSystemFlag() == 0) generators.insert(g->GetGeneratorName());
  std::set<std::string> declaredGenerators;
  for (const auto& g : script.Generators()) declaredGenerators.insert(g.name);
  EXPECT_EQ(generators, declaredGenerators);

  // Indices: those the script creates, active, with their flags and segments in order.
  std::map<std::string, const TIndicesRecordAnc*> indices;
  for (const auto* i : db.indices.Records()) indices[i->GetIndexName()] = i;
  std::map<std::string, std::vector<std::string>> segments;
  {
    std::map<std::string, std::map<int16_t, std::string>> byPosition;
    for (const auto* s : db.indexSegments.Records()) byPosition[s->GetIndexName()][s->GetFieldPosition()] = s->GetFieldName();
    for (const auto& [index, positions] : byPosition)
      for (const auto& [position, field] : positions) segments[index].push_back(field);
  }
  for (const sql::Index& x : script.Indices()) {
    SCOPED_TRACE(x.name);
    ASSERT_TRUE(indices.count(x.name));
    const auto* i = indices[x.name];
    EXPECT_EQ(i->GetRelationName(), x.table);
    EXPECT_EQ(i->GetUniqueFlag(), x.unique ? 1 : 0);
    EXPECT_EQ(i->GetIndexType(), x.descending ? 1 : 0);
    EXPECT_TRUE(x.active) << "the script leaves its indices active";
    EXPECT_EQ(i->GetIndexInactive(), x.active ? 0 : 1);
    EXPECT_EQ(i->GetSegmentCount(), static_cast<int16_t>(x.columns.size()));
    EXPECT_EQ(i->GetSystemFlag(), 0);
    EXPECT_GT(i->GetStatistics(), 0.0);
    EXPECT_LE(i->GetStatistics(), 1.0);
    EXPECT_EQ(segments[x.name], x.columns);
  }

  // Constraints: per table its primary key, unique and foreign keys on their columns, the foreign
  // keys referring to the primary key of their table, its CHECK and NOT NULL constraints.
  std::map<std::string, std::vector<const TRelationConstraintsRecordAnc*>> constraintsOf;
  std::map<std::string, const TRelationConstraintsRecordAnc*> constraintByName;
  for (const auto* c : db.relationConstraints.Records()) {
    constraintsOf[c->GetRelationName()].push_back(c);
    constraintByName[c->GetConstraintName()] = c;
  }
  std::map<std::string, const TRefConstraintsRecordAnc*> refs;
  for (const auto* r : db.refConstraints.Records()) refs[r->GetConstraintName()] = r;
  std::set<std::string> constrained;
  for (const auto& [table, list] : constraintsOf) constrained.insert(table);
  std::set<std::string> expectedConstrained;
  for (const auto& [table, declared] : script.Tables()) {
    bool notNull = false;
    for (const auto& c : declared.columns) notNull = notNull || c.notNull;
    if (!DeclaredKeys(script, declared).empty() || declared.checks > 0 || notNull) expectedConstrained.insert(table);
  }
  EXPECT_EQ(constrained, expectedConstrained);
  size_t foreignKeys = 0, keysCompared = 0;
  for (const auto& [table, declared] : script.Tables()) {
    SCOPED_TRACE(table);
    const std::vector<KeyConstraint> keys = DeclaredKeys(script, declared);
    std::vector<KeyConstraint> got;
    size_t checks = 0, notNulls = 0;
    for (const auto* c : constraintsOf[table]) {
      const std::string type = c->GetConstraintType();
      if (type == "CHECK") ++checks;
      if (type == "NOT NULL") ++notNulls;
      if (type != "PRIMARY KEY" && type != "UNIQUE" && type != "FOREIGN KEY") continue;
      KeyConstraint k{type, segments[c->GetIndexName()], "", {}};
      if (type == "FOREIGN KEY") {
        ++foreignKeys;
        ASSERT_TRUE(refs.count(c->GetConstraintName())) << c->GetConstraintName();
        const auto* ref = refs[c->GetConstraintName()];
        EXPECT_EQ(ref->GetMatchOption(), "FULL");
        EXPECT_EQ(ref->GetUpdateRule(), "RESTRICT");
        EXPECT_EQ(ref->GetDeleteRule(), "RESTRICT");
        ASSERT_TRUE(constraintByName.count(ref->GetConstNameUq()));
        const auto* referenced = constraintByName[ref->GetConstNameUq()];
        EXPECT_EQ(referenced->GetConstraintType(), "PRIMARY KEY");
        k.references = referenced->GetRelationName();
        k.referencedColumns = segments[referenced->GetIndexName()];
        EXPECT_EQ(indices[c->GetIndexName()]->GetForeignKey(), referenced->GetIndexName())
            << "the foreign key's index names the referenced primary key's index";
      }
      got.push_back(k);
    }
    const auto order = [](const KeyConstraint& a, const KeyConstraint& b) {
      return std::tie(a.type, a.columns, a.references, a.referencedColumns) <
             std::tie(b.type, b.columns, b.references, b.referencedColumns);
    };
    std::vector<KeyConstraint> expected = keys;
    std::sort(got.begin(), got.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, expected[i].type);
      EXPECT_EQ(got[i].columns, expected[i].columns) << got[i].type;
      EXPECT_EQ(got[i].references, expected[i].references) << got[i].type;
      EXPECT_EQ(got[i].referencedColumns, expected[i].referencedColumns) << got[i].type;
    }
    keysCompared += got.size();
    EXPECT_EQ(checks, declared.checks);
    size_t declaredNotNull = 0;
    for (const auto& c : declared.columns) declaredNotNull += c.notNull ? 1 : 0;
    EXPECT_EQ(notNulls, declaredNotNull);
  }
  EXPECT_EQ(refs.size(), foreignKeys) << "one RDB$REF_CONSTRAINTS record per foreign key";
  EXPECT_EQ(keysCompared, 26u) << "every key constraint of the script";
  EXPECT_EQ(foreignKeys, 14u);

  // The default character set: the script declares none.
  ASSERT_EQ(db.database.Records().size(), 1u);
  EXPECT_EQ(db.database.Records()[0]->GetCharacterSetName(), f.characterSet);
}

INSTANTIATE_TEST_SUITE_P(TestData, EmployeeReal, ::testing::ValuesIn(kEmployeeFiles), FileParamName);
