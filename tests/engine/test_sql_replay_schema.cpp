// The schema the SQL replay (TestSqlReplay) keeps from a script: the forms of the declarations
// that the sample employee script does not use, on a script written here.

#include <gtest/gtest.h>

#include "TestSqlReplay.h"

namespace sql = tolvenik::test::sql;

namespace {

// Names are written in lower case here and looked up in upper case below, so the tests also cover
// the folding of unquoted names. The generators are declared out of alphabetical order on purpose:
// the last checks rely on that order to tell declaration order from name order. Adding a table,
// index or constraint changes the counts asserted below.
const char* const kScript = R"(
CREATE DOMAIN code AS CHAR(4) NOT NULL DEFAULT 'none' CHECK (VALUE <> '');
CREATE DOMAIN amount AS NUMERIC(15, 3);
CREATE GENERATOR second_gen;
CREATE GENERATOR first_gen;
SET GENERATOR first_gen TO -7;
CREATE TABLE parent (
    id      INTEGER NOT NULL CONSTRAINT pk_parent PRIMARY KEY,
    code    CODE,
    grid    SMALLINT [1:4, 0:2],
    notes   BLOB SUB_TYPE TEXT SEGMENT SIZE 80,
    price   DECIMAL(4,1) DEFAULT -2.5
);
CREATE TABLE child (
    parent_id  INTEGER REFERENCES parent,
    seq        INTEGER NOT NULL UNIQUE CHECK (seq > 0),
    total      AMOUNT DEFAULT 0 NOT NULL,
    CONSTRAINT uq_child UNIQUE (parent_id, seq),
    CHECK (total >= 0)
);
ALTER TABLE child ADD CONSTRAINT fk_code FOREIGN KEY (seq) REFERENCES parent (id) ON DELETE CASCADE;
ALTER TABLE child ADD CHECK (seq < 100);
CREATE UNIQUE DESCENDING INDEX child_x ON child (seq, total);
CREATE INDEX parent_x ON parent (code);
ALTER INDEX child_x INACTIVE;
CREATE VIEW named (a, b) AS SELECT id, code FROM parent;
CREATE VIEW listed AS SELECT p.id, c.total AS sum_total, code FROM parent p, child c;
)";

}  // namespace

TEST(SqlReplaySchema, KeepsWhatTheScriptDeclares) {
  sql::Database db;
  db.RunScript(kScript);

  const sql::Domain& code = db.Domains().at("CODE");
  EXPECT_TRUE(code.notNull);
  // The source text keeps its quotes; the evaluated default checked on the parent table has lost
  // them.
  EXPECT_EQ(code.defaultSource, "'none'");
  EXPECT_EQ(code.type.base, sql::BaseType::Char);
  EXPECT_EQ(code.type.length, 4);
  const sql::ColumnType& amount = db.Domains().at("AMOUNT").type;
  EXPECT_EQ(amount.numeric, sql::NumericKind::Numeric);
  EXPECT_EQ(amount.precision, 15);
  // The scale is kept as a negative power of ten, so NUMERIC(15, 3) gives -3. Fifteen digits do
  // not fit 32 bits, which is why the base type is Bigint.
  EXPECT_EQ(amount.scale, -3);
  EXPECT_EQ(amount.base, sql::BaseType::Bigint);

  const sql::Table& parent = db.GetTable("PARENT");
  EXPECT_EQ(parent.primaryKey, std::vector<std::string>{"ID"});
  // The column checks index by position, so a wrong count has to stop the test here.
  ASSERT_EQ(parent.columns.size(), 5u);
  EXPECT_TRUE(parent.columns[0].notNull);
  EXPECT_EQ(parent.columns[1].domain, "CODE");
  EXPECT_FALSE(parent.columns[1].notNull) << "the domain's NOT NULL is the domain's";
  EXPECT_FALSE(parent.columns[1].defaultSource.has_value());
  ASSERT_TRUE(parent.columns[1].defaultValue.has_value()) << "the stored default comes from the domain";
  EXPECT_EQ(parent.columns[1].defaultValue->text, "none");
  // The two ranges 1:4 and 0:2 count as two dimensions; the bounds themselves are not checked.
  EXPECT_EQ(parent.columns[2].type.dimensions, 2);
  EXPECT_TRUE(parent.columns[2].type.array);
  EXPECT_EQ(parent.columns[3].type.blobSubType, 1);
  EXPECT_EQ(parent.columns[3].type.segmentLength, 80);
  EXPECT_EQ(parent.columns[4].type.numeric, sql::NumericKind::Decimal);
  // Four digits fit 16 bits, so DECIMAL(4,1) is stored as a Smallint.
  EXPECT_EQ(parent.columns[4].type.base, sql::BaseType::Smallint);
  EXPECT_EQ(parent.columns[4].defaultSource, "-2.5");

  const sql::Table& child = db.GetTable("CHILD");
  EXPECT_TRUE(child.primaryKey.empty());
  // Keys keep script order: the UNIQUE written on column seq comes before the table's named
  // constraint.
  EXPECT_EQ(child.uniqueKeys, (std::vector<std::vector<std::string>>{{"SEQ"}, {"PARENT_ID", "SEQ"}}));
  ASSERT_EQ(child.foreignKeys.size(), 2u);
  EXPECT_EQ(child.foreignKeys[0].columns, std::vector<std::string>{"PARENT_ID"});
  EXPECT_EQ(child.foreignKeys[0].table, "PARENT");
  EXPECT_TRUE(child.foreignKeys[0].referenced.empty()) << "the referenced table's primary key";
  EXPECT_EQ(child.foreignKeys[1].columns, std::vector<std::string>{"SEQ"});
  // The ALTER TABLE names its target column, so the list is filled, unlike that of the inline
  // REFERENCES.
  EXPECT_EQ(child.foreignKeys[1].referenced, std::vector<std::string>{"ID"});
  EXPECT_EQ(child.checks, 3u) << "a column's, the table's and the one ALTER TABLE adds";
  // NOT NULL stands after DEFAULT in this declaration and must still be seen.
  EXPECT_TRUE(child.columns[2].notNull);
  EXPECT_EQ(child.columns[2].defaultSource, "0");

  // The primary, unique and foreign keys of the script add nothing to this list; it holds the two
  // CREATE INDEX statements in their order.
  ASSERT_EQ(db.Indices().size(), 2u);
  const sql::Index& childX = db.Indices()[0];
  EXPECT_EQ(childX.name, "CHILD_X");
  EXPECT_EQ(childX.table, "CHILD");
  EXPECT_EQ(childX.columns, (std::vector<std::string>{"SEQ", "TOTAL"}));
  EXPECT_TRUE(childX.unique);
  EXPECT_TRUE(childX.descending);
  // The index was created active; the later ALTER INDEX turned it off.
  EXPECT_FALSE(childX.active);
  // PARENT_X has no options, so it must be neither unique nor descending, and active.
  EXPECT_FALSE(db.Indices()[1].unique || db.Indices()[1].descending || !db.Indices()[1].active);

  // An explicit column list wins over the names in the SELECT.
  EXPECT_EQ(db.Views().at("NAMED").columns, (std::vector<std::string>{"A", "B"}));
  // Without a list the names come from the SELECT: the qualifier is dropped from p.id, the alias
  // replaces c.total, and a bare name stays.
  EXPECT_EQ(db.Views().at("LISTED").columns, (std::vector<std::string>{"ID", "SUM_TOTAL", "CODE"}));

  const auto generators = db.Generators();
  ASSERT_EQ(generators.size(), 2u);
  EXPECT_EQ(generators[0].name, "SECOND_GEN");
  EXPECT_EQ(generators[1].name, "FIRST_GEN");
  EXPECT_EQ(generators[1].value, -7);
}

TEST(SqlReplaySchema, StorageFollowsDialectThree) {
  struct Case {
    const char* type;
    sql::FieldStorage storage;
  };
  // The storage fields are type, length, scale and subtype. Precision picks the integer size: 4
  // digits take 2 bytes, 9 take 4, 18 take 8. VARCHAR(25) has length 25, without its length word,
  // and the segment size 80 of the blob does not show up in its length of 8.
  const std::vector<Case> cases = {
      {"NUMERIC(4,2)", {7, 2, -2, 1}},   {"DECIMAL(9,3)", {8, 4, -3, 2}}, {"NUMERIC(18,4)", {16, 8, -4, 1}},
      {"VARCHAR(25)", {37, 25, 0, 0}},   {"CHAR", {14, 1, 0, 0}},         {"DOUBLE PRECISION", {27, 8, 0, 0}},
      {"BLOB(80, 1)", {261, 8, 0, 1}},   {"TIMESTAMP", {35, 8, 0, 0}},    {"DATE", {12, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // A new database for each type, because every turn creates the same table T.
    sql::Database db;
    db.Run(std::string("CREATE TABLE t (c ") + c.type + ")");
    const sql::FieldStorage got = sql::StorageOf(db.GetTable("T").columns.at(0).type);
    EXPECT_EQ(got.type, c.storage.type);
    EXPECT_EQ(got.length, c.storage.length);
    EXPECT_EQ(got.scale, c.storage.scale);
    EXPECT_EQ(got.subType, c.storage.subType);
  }
}

TEST(SqlReplaySchema, AColumnDeclarationItCannotFollowRaises) {
  // The three scripts fail in different places: an unsupported column clause, a stray word after a
  // domain's type, and an index that was never created.
  for (const char* script : {"CREATE TABLE t (c INTEGER GENERATED ALWAYS AS IDENTITY)",
                             "CREATE DOMAIN d AS INTEGER SOMETHING", "ALTER INDEX nowhere INACTIVE"}) {
    SCOPED_TRACE(script);
    sql::Database db;
    EXPECT_THROW(db.Run(script), sql::SqlReplayError);
  }
}
