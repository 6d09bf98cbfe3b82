// The constraint store's row and its SQL texts, without a server: the statements each kind builds
// in both server profiles and both dialects, names written exactly as the target spells them, the
// CHECK condition read token by token, and the row's own texts.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "uConstraintItem.h"
#include "uConstraintSql.h"
#include "uFbError.h"

namespace tolvenik {
namespace {

using constraintsql::ActivateStatements;
using constraintsql::CountStatement;
using constraintsql::DeactivateStatements;
using constraintsql::DeleteStatement;
using Statements = std::vector<std::string>;

// Feeds hand-built constraint rows to the statement builders and compares the returned text
// character for character, so a changed blank, quote or letter case in a builder fails a test. A
// case describes its constraint as a TItemSpec, Item turns that into the TConstraintItem the
// builders take, and a TSqlProfile selects the server generation and the dialect. The
// parameterised suites run one body over a whole case table, while the single tests cover
// refusals, the small text helpers and the row's own state. The tests share constant data only, so
// none depends on another having run.
constexpr TSqlProfile kLegacy3{false, 3};
constexpr TSqlProfile kLegacy1{false, 1};
// With the first value true, the expected NOT NULL and foreign key switches are ALTER TABLE
// statements; with false they are updates of RDB$RELATION_FIELDS and RDB$INDICES.
constexpr TSqlProfile kFb3{true, 3};
// Dialect 1 text carries names without quotes, so cases using this profile need plain upper-case
// names; other names make the builders throw.
constexpr TSqlProfile kFb3Dialect1{true, 1};

// Cases fill this by position, and most neighbours are strings, so two swapped values still
// compile and only show up as a wrong statement. The defaults let a case stop after the last field
// its kind needs.
struct TItemSpec {
  TConstraintKind kind;
  std::string name;
  std::string relation;
  // The content depends on the kind: a comma-separated field list for keys and indexes, one field
  // for NOT NULL, the whole CHECK clause for checks and domains.
  std::string source;
  std::string refRelation = {};
  // Paired with source by position: "order_id, pos" against "id, pos" joins order_id to id and pos
  // to pos.
  std::string refSource = {};
  // For an index, 1 means its duplicates are counted and 0 gives an empty count statement. For a
  // domain, 1 adds the NOT NULL statement, while 0 or no value leaves it out.
  std::optional<std::int64_t> uniqueFlag = std::nullopt;
  // The legacy foreign key switch finds its RDB$INDICES row by this name. On Firebird 3 it becomes
  // the USING INDEX clause, which disappears when the name is empty.
  std::string srcIndName = {};
  std::string updateRule = {};
  std::string deleteRule = {};
};

// Copies field by field, so a field added to TItemSpec has to be added here as well or the cases
// would set it without effect. Members that the spec does not have, such as status and indexRef,
// keep the row's defaults.
TConstraintItem Item(const TItemSpec& spec) {
  TConstraintItem item;
  // The row holds its kind as text, which is why a test can later overwrite it with a text that
  // matches no enumerator.
  item.kind = KindText(spec.kind);
  item.name = spec.name;
  item.relation = spec.relation;
  item.source = spec.source;
  item.refRelation = spec.refRelation;
  item.refSource = spec.refSource;
  item.uniqueFlag = spec.uniqueFlag;
  item.srcIndName = spec.srcIndName;
  item.updateRule = spec.updateRule;
  item.deleteRule = spec.deleteRule;
  return item;
}

// ---------------------------------------------------------------------------------------------
// Every kind's four statements.

struct TStatementCase {
  // Also the source of the generated test name, so it should stay readable once its punctuation is
  // turned into underscores.
  const char* label;
  TItemSpec item;
  TSqlProfile profile;
  // Compared as a whole vector, so the number of statements and their order count too. A domain
  // with both parts expects the null flag statement before the constraint one, in both directions.
  Statements deactivate;
  Statements activate;
  // An empty text here and in remove means that the kind has no rows to count or delete, as with
  // triggers and plain indexes.
  std::string count;
  std::string remove;
};

// A two-field key with both rules and an index name, so one item exercises field pairing, the ON
// UPDATE and ON DELETE clauses and USING INDEX. It has to be defined before kStatementCases, which
// copies it during initialisation.
const TItemSpec kLinesKey{TConstraintKind::ForeignKey, "fk_lines", "lines", "order_id, pos", "orders", "id, pos",
                          std::nullopt, "RDB$FOREIGN12", "CASCADE", "SET NULL"};

// The tail shared by the count and the delete, appended straight after the table name, hence the
// leading blank. The second half limits orphans to keys without NULL parts: for order_id 9 and pos
// NULL the join finds no master and "not exists" holds, but "pos is not null" fails, so the row is
// neither counted nor deleted.
const std::string kLinesOrphans =
    " VANTORELL$TBLF where  not exists ( select 1 from \"orders\" VANTORELL$TBLP where "
    R"((VANTORELL$TBLF."order_id"=VANTORELL$TBLP."id") and (VANTORELL$TBLF."pos"=VANTORELL$TBLP."pos") ) )"
    R"( and (( VANTORELL$TBLF."order_id" is not null ) and ( VANTORELL$TBLF."pos" is not null )))";

// Each field comparison also matches NULL with NULL, which plain "=" would not. The RDB$DB_KEY
// comparison spares one row of each group: of three equal rows with keys k1 < k2 < k3, k1 and k2
// see a later twin and k3 sees none, so two are counted and k3 stays.
const std::string kItemsDuplicateLegacy =
    R"( T1 where exists  (select * from "items" T2 where )"
    R"( ((T2."code"=T1."code") or (T2."code" is null and T1."code" is null )) and )"
    R"( ((T2."Kind"=T1."Kind") or (T2."Kind" is null and T1."Kind" is null )) and )"
    R"( (T2.RDB$DB_KEY > T1.RDB$DB_KEY)))";

// Differs from the legacy text by one condition, that T1 has at least one non-NULL field. Two rows
// (NULL, NULL) thus give 0 here and 1 in the legacy form, while two rows (2, NULL) give 1 in both.
const std::string kItemsDuplicateFb3 =
    R"( T1 where exists  (select * from "items" T2 where )"
    R"( ((T2."code"=T1."code") or (T2."code" is null and T1."code" is null )) and )"
    R"( ((T2."Kind"=T1."Kind") or (T2."Kind" is null and T1."Kind" is null )) and )"
    R"( (T1."code" is not null or T1."Kind" is not null) and )"
    R"( (T2.RDB$DB_KEY > T1.RDB$DB_KEY)))";

// Double blanks and trailing parentheses in these texts are part of what is compared. The legacy
// foreign key case updates the row of RDB$FOREIGN12 and never names fk_lines, whereas the Firebird
// 3 case names the constraint itself. In the check cases the stored source is added back
// unchanged, and only the count and delete use the condition with its NEW qualifiers removed.
const TStatementCase kStatementCases[] = {
    {"not null, legacy: names compared as literals, quoted in the count",
     {TConstraintKind::NotNull, "orders:Qty", "orders", "Qty"},
     kLegacy3,
     {"update RDB$RELATION_FIELDS set RDB$NULL_FLAG = NULL  where (RDB$FIELD_NAME = 'Qty')  and (RDB$RELATION_NAME = 'orders')"},
     {"update RDB$RELATION_FIELDS set RDB$NULL_FLAG = 1  where (RDB$FIELD_NAME = 'Qty')  and (RDB$RELATION_NAME = 'orders')"},
     R"(select count(*) from "orders" where "Qty" is null)",
     R"(delete from "orders" where "Qty" is null)"},
    {"not null, legacy: apostrophes in literals doubled",
     {TConstraintKind::NotNull, "O'Brien:it's", "O'Brien", "it's"},
     kLegacy3,
     {"update RDB$RELATION_FIELDS set RDB$NULL_FLAG = NULL  where (RDB$FIELD_NAME = 'it''s')  and (RDB$RELATION_NAME = 'O''Brien')"},
     {"update RDB$RELATION_FIELDS set RDB$NULL_FLAG = 1  where (RDB$FIELD_NAME = 'it''s')  and (RDB$RELATION_NAME = 'O''Brien')"},
     R"(select count(*) from "O'Brien" where "it's" is null)",
     R"(delete from "O'Brien" where "it's" is null)"},
    {"not null, firebird 3: embedded double quote and blanks",
     {TConstraintKind::NotNull, "x", R"(say "hi")", "my field"},
     kFb3,
     {R"(ALTER TABLE "say ""hi""" ALTER COLUMN "my field" DROP NOT NULL)"},
     {R"(ALTER TABLE "say ""hi""" ALTER COLUMN "my field" SET NOT NULL)"},
     R"(select count(*) from "say ""hi""" where "my field" is null)",
     R"(delete from "say ""hi""" where "my field" is null)"},
    {"not null, firebird 3, dialect 1: plain names as they stand",
     {TConstraintKind::NotNull, "ORDERS:QTY", "ORDERS", "QTY"},
     kFb3Dialect1,
     {"ALTER TABLE ORDERS ALTER COLUMN QTY DROP NOT NULL"},
     {"ALTER TABLE ORDERS ALTER COLUMN QTY SET NOT NULL"},
     "select count(*) from ORDERS where QTY is null",
     "delete from ORDERS where QTY is null"},

    {"check: qualifier dropped, literal kept, source re-added as stored",
     {TConstraintKind::Check, "chk_qty", "orders", R"(CHECK (NEW.qty > 0 AND new."Note" <> 'new.x'))"},
     kFb3,
     {R"(alter table "orders"  drop constraint "chk_qty")"},
     {R"(alter table "orders"  add constraint "chk_qty" CHECK (NEW.qty > 0 AND new."Note" <> 'new.x'))"},
     R"(select count(*) from "orders" where not (qty > 0 AND "Note" <> 'new.x'))",
     R"(delete from "orders" where not (qty > 0 AND "Note" <> 'new.x'))"},
    {"check, legacy, dialect 1",
     {TConstraintKind::Check, "CHK_QTY", "ORDERS", "check (New.QTY > 0)"},
     kLegacy1,
     {"alter table ORDERS  drop constraint CHK_QTY"},
     {"alter table ORDERS  add constraint CHK_QTY check (New.QTY > 0)"},
     "select count(*) from ORDERS where not (QTY > 0)",
     "delete from ORDERS where not (QTY > 0)"},

    {"foreign key, legacy: the enforcing index switched",
     kLinesKey,
     kLegacy3,
     {"update RDB$INDICES SET RDB$INDEX_INACTIVE=3 WHERE RDB$INDEX_NAME='RDB$FOREIGN12'"},
     {"update RDB$INDICES SET RDB$INDEX_INACTIVE=0 WHERE RDB$INDEX_NAME='RDB$FOREIGN12'"},
     R"(select count(*) from "lines")" + kLinesOrphans,
     R"(delete from "lines")" + kLinesOrphans},
    {"foreign key, firebird 3: dropped and added again with its rules and index",
     kLinesKey,
     kFb3,
     {R"(ALTER TABLE "lines" DROP CONSTRAINT "fk_lines")"},
     {R"(ALTER TABLE "lines" ADD CONSTRAINT "fk_lines" FOREIGN KEY ("order_id", "pos") REFERENCES "orders" ("id", "pos"))"
      R"( ON UPDATE CASCADE ON DELETE SET NULL USING INDEX "RDB$FOREIGN12")"},
     R"(select count(*) from "lines")" + kLinesOrphans,
     R"(delete from "lines")" + kLinesOrphans},
    {"foreign key, firebird 3, dialect 1: RESTRICT and no index give no clause",
     {TConstraintKind::ForeignKey, "FK_LINES", "LINES", "ORDER_ID", "ORDERS", "ID", std::nullopt, "", "no action", "RESTRICT"},
     kFb3Dialect1,
     {"ALTER TABLE LINES DROP CONSTRAINT FK_LINES"},
     {"ALTER TABLE LINES ADD CONSTRAINT FK_LINES FOREIGN KEY (ORDER_ID) REFERENCES ORDERS (ID) ON UPDATE NO ACTION"},
     "select count(*) from LINES VANTORELL$TBLF where  not exists ( select 1 from ORDERS VANTORELL$TBLP where "
     "(VANTORELL$TBLF.ORDER_ID=VANTORELL$TBLP.ID) )  and (( VANTORELL$TBLF.ORDER_ID is not null ))",
     "delete from LINES VANTORELL$TBLF where  not exists ( select 1 from ORDERS VANTORELL$TBLP where "
     "(VANTORELL$TBLF.ORDER_ID=VANTORELL$TBLP.ID) )  and (( VANTORELL$TBLF.ORDER_ID is not null ))"},

    {"unique, legacy: all-NULL keys are duplicates",
     {TConstraintKind::Unique, "uq_code", "items", "code, Kind"},
     kLegacy3,
     {R"(alter table "items"  drop constraint "uq_code")"},
     {R"(alter table "items"  add constraint "uq_code" UNIQUE ("code", "Kind"))"},
     "select count(*) from \"items\"" + kItemsDuplicateLegacy,
     "delete from \"items\"" + kItemsDuplicateLegacy},
    {"unique, firebird 3: all-NULL keys are no duplicates",
     {TConstraintKind::Unique, "uq_code", "items", "code, Kind"},
     kFb3,
     {R"(alter table "items"  drop constraint "uq_code")"},
     {R"(alter table "items"  add constraint "uq_code" UNIQUE ("code", "Kind"))"},
     "select count(*) from \"items\"" + kItemsDuplicateFb3,
     "delete from \"items\"" + kItemsDuplicateFb3},

    {"unique index, firebird 3, dialect 1",
     {TConstraintKind::Index, "IX_CODE", "ITEMS", "CODE", "", "", 1},
     kFb3Dialect1,
     {"ALTER INDEX IX_CODE INACTIVE"},
     {"ALTER INDEX IX_CODE ACTIVE"},
     "select count(*) from ITEMS T1 where exists  (select * from ITEMS T2 where "
     " ((T2.CODE=T1.CODE) or (T2.CODE is null and T1.CODE is null )) and "
     " (T1.CODE is not null) and "
     " (T2.RDB$DB_KEY > T1.RDB$DB_KEY))",
     "delete from ITEMS T1 where exists  (select * from ITEMS T2 where "
     " ((T2.CODE=T1.CODE) or (T2.CODE is null and T1.CODE is null )) and "
     " (T1.CODE is not null) and "
     " (T2.RDB$DB_KEY > T1.RDB$DB_KEY))"},
    {"plain index: switched, never counted or cleaned",
     {TConstraintKind::Index, "ix_name", "items", "name", "", "", 0},
     kLegacy3,
     {R"(ALTER INDEX "ix_name" INACTIVE)"},
     {R"(ALTER INDEX "ix_name" ACTIVE)"},
     "",
     ""},
    {"trigger",
     {TConstraintKind::Trigger, R"(trg "a")", "items", "AS BEGIN END"},
     kFb3,
     {R"(ALTER TRIGGER "trg ""a""" INACTIVE)"},
     {R"(ALTER TRIGGER "trg ""a""" ACTIVE)"},
     "",
     ""},
    {"stored procedure: nothing at all", {TConstraintKind::StProc, "p", "", "BEGIN END"}, kFb3, {}, {}, "", ""},

    {"domain, legacy, both parts",
     {TConstraintKind::Domain, "d_pos", "", "CHECK (VALUE > 0)", "", "", 1},
     kLegacy3,
     {"update rdb$fields set rdb$null_flag = null where rdb$field_name = 'd_pos'", R"(alter domain "d_pos" drop constraint)"},
     {"update rdb$fields set rdb$null_flag = 1 where rdb$field_name = 'd_pos'",
      R"(alter domain "d_pos" add constraint CHECK (VALUE > 0))"},
     "",
     ""},
    {"domain, firebird 3, both parts",
     {TConstraintKind::Domain, "d_pos", "", "CHECK (VALUE > 0)", "", "", 1},
     kFb3,
     {R"(ALTER DOMAIN "d_pos" DROP NOT NULL)", R"(ALTER DOMAIN "d_pos" DROP CONSTRAINT)"},
     {R"(ALTER DOMAIN "d_pos" SET NOT NULL)", R"(ALTER DOMAIN "d_pos" ADD CONSTRAINT CHECK (VALUE > 0))"},
     "",
     ""},
    {"domain, firebird 3, only the check (null flag 0)",
     {TConstraintKind::Domain, "D_POS", "", "CHECK (VALUE > 0)", "", "", 0},
     kFb3Dialect1,
     {"ALTER DOMAIN D_POS DROP CONSTRAINT"},
     {"ALTER DOMAIN D_POS ADD CONSTRAINT CHECK (VALUE > 0)"},
     "",
     ""},
    {"domain, neither part", {TConstraintKind::Domain, "d_none", "", ""}, kFb3, {}, {}, "", ""},
};

// Adds no state; it only gives the parameterised tests a suite name and a parameter type.
class ConstraintStatements : public ::testing::TestWithParam<TStatementCase> {};

TEST_P(ConstraintStatements, BuildsTheKindsStatements) {
  const TStatementCase& c = GetParam();
  const TConstraintItem item = Item(c.item);
  // The four checks are EXPECT and not ASSERT, so a case that breaks in one builder still reports
  // on the other three.
  EXPECT_EQ(DeactivateStatements(item, c.profile), c.deactivate);
  EXPECT_EQ(ActivateStatements(item, c.profile), c.activate);
  EXPECT_EQ(CountStatement(item, c.profile), c.count);
  EXPECT_EQ(DeleteStatement(item, c.profile), c.remove);
}

// The last argument replaces the default numbering with names made from the labels, which
// googletest accepts only if they are unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryKind, ConstraintStatements, ::testing::ValuesIn(kStatementCases),
                         [](const ::testing::TestParamInfo<TStatementCase>& info) {
                           std::string name;
                           // Each run of other characters becomes one underscore, and leading ones
                           // are dropped. The cast is needed because isalnum is undefined for
                           // negative char values.
                           for (const char* c = info.param.label; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                             else if (!name.empty() && name.back() != '_') name += '_';
                           // The index keeps names unique even if two labels reduce to the same
                           // text. It follows without a separator: "check, legacy, dialect 1" at
                           // index 5 becomes check_legacy_dialect_15.
                           return name + std::to_string(info.index);
                         });

TEST(ConstraintStatementsUnknownKind, BuildsNothing) {
  // Starts as a complete CHECK row that would build statements, so the empty results below can
  // only come from the changed kind text.
  TConstraintItem item = Item({TConstraintKind::Check, "c", "t", "CHECK (A > 0)"});
  // A text outside the eight known kinds. The builders answer it with empty results and do not
  // throw, unlike a name they cannot spell.
  item.kind = "PRIMARY KEY";
  EXPECT_TRUE(DeactivateStatements(item, kFb3).empty());
  EXPECT_TRUE(ActivateStatements(item, kFb3).empty());
  EXPECT_EQ(CountStatement(item, kFb3), "");
  EXPECT_EQ(DeleteStatement(item, kFb3), "");
}

// ---------------------------------------------------------------------------------------------
// Names a dialect-1 target cannot spell: refused before any statement exists.

TEST(ConstraintStatementsDialect1, RefusesNamesThatAreNoPlainUpperCaseIdentifier) {
  // The flag is false where the bad name belongs to the constraint, index or trigger itself: the
  // count for chk_lower reads ORDERS and the condition and never mentions chk_lower. In "CODE,
  // Kind" one bad field is enough to refuse the whole statement.
  struct {
    TItemSpec item;
    bool countNamesIt;  // the refused name is a table or field the count uses
  } const cases[] = {
      {{TConstraintKind::Check, "chk_lower", "ORDERS", "CHECK (A > 0)"}, false},
      {{TConstraintKind::Unique, "UQ", "my table", "CODE"}, true},
      {{TConstraintKind::Unique, "UQ", "ITEMS", "CODE, Kind"}, true},
      {{TConstraintKind::Trigger, R"(TRG"X)", "ITEMS", ""}, false},
      {{TConstraintKind::Index, "IX'1", "ITEMS", "CODE", "", "", 1}, false},
      {{TConstraintKind::ForeignKey, "FK", "LINES", "ORDER_ID", "orders", "ID"}, true},
  };
  for (const auto& c : cases) {
    // Adds the case's names to a failure, since all cases report from the same lines.
    SCOPED_TRACE(c.item.name + " on " + c.item.relation);
    const TConstraintItem item = Item(c.item);
    EXPECT_THROW((void)ActivateStatements(item, kFb3Dialect1), TConstraintError);
    if (c.countNamesIt) {
      // Count uses the legacy profile and delete the Firebird 3 one, which shows that the refusal
      // follows the dialect and not the server generation.
      EXPECT_THROW((void)CountStatement(item, kLegacy1), TConstraintError);
      EXPECT_THROW((void)DeleteStatement(item, kFb3Dialect1), TConstraintError);
    }
    // The same names are written in quotes on dialect 3.
    EXPECT_NO_THROW((void)ActivateStatements(item, kFb3));
    // Not throwing does not mean that there is a statement: for the trigger case this returns an
    // empty text.
    EXPECT_NO_THROW((void)CountStatement(item, kFb3));
  }
}

// Shows that a refusal depends on how a statement uses a name, not on the name alone: the same row
// can be switched on a legacy server and yet not be counted there.
TEST(ConstraintStatementsDialect1, LegacyNotNullSwitchNeedsNoIdentifiers) {
  // The system-table update compares literals, so a lower-case name switches; counting refuses it.
  const TConstraintItem item = Item({TConstraintKind::NotNull, "orders:qty", "orders", "qty"});
  EXPECT_EQ(DeactivateStatements(item, kLegacy1).size(), 1u);
  EXPECT_THROW((void)CountStatement(item, kLegacy1), TConstraintError);
  EXPECT_THROW((void)DeleteStatement(item, kLegacy1), TConstraintError);
  // On Firebird 3 the same switch is an ALTER TABLE that writes both names as identifiers, so here
  // the lower-case name is refused.
  EXPECT_THROW((void)DeactivateStatements(item, kFb3Dialect1), TConstraintError);
}

// The two helpers double different characters: an identifier its double quotes, a literal its
// apostrophes. An empty identifier is refused even on dialect 3, while an empty literal is valid
// and gives two apostrophes.
TEST(ConstraintNames, IdentifierAndLiteral) {
  EXPECT_EQ(constraintsql::Identifier("orders", 3), R"("orders")");
  EXPECT_EQ(constraintsql::Identifier(R"(a"b)", 3), R"("a""b")");
  EXPECT_EQ(constraintsql::Identifier("RDB$X_1", 1), "RDB$X_1");
  // Mixed case is refused and not raised to upper case, which would silently name a different
  // object.
  EXPECT_THROW((void)constraintsql::Identifier("Orders", 1), TConstraintError);
  EXPECT_THROW((void)constraintsql::Identifier("1ST", 1), TConstraintError);
  EXPECT_THROW((void)constraintsql::Identifier("", 3), TConstraintError);
  EXPECT_EQ(constraintsql::Literal("O'Brien's"), "'O''Brien''s'");
  EXPECT_EQ(constraintsql::Literal(""), "''");
}

TEST(ConstraintNames, FieldsListsSplitAtCommas) {
  // Blanks around a name are trimmed and empty pieces dropped, so the double comma adds no field
  // and three names remain.
  EXPECT_EQ(constraintsql::SplitFields(" A ,B,, C "), (Statements{"A", "B", "C"}));
  EXPECT_TRUE(constraintsql::SplitFields("  ").empty());
  // Each name is quoted on its own after the split; quoting the list as a whole would turn it into
  // a single name.
  EXPECT_EQ(constraintsql::FieldsList("code, Kind", 3), R"("code", "Kind")");
  EXPECT_EQ(constraintsql::FieldsList("CODE, KIND", 1), "CODE, KIND");
}

// ---------------------------------------------------------------------------------------------
// Foreign-key helpers and duplicates.

TEST(ConstraintKeys, JoinAndPresencePairFieldsInOrder) {
  // Fields pair by position, A with X and b with y. VANTORELL$TBLF is the alias of the referencing
  // table and VANTORELL$TBLP that of the referenced one.
  EXPECT_EQ(constraintsql::KeyJoin("A, b", "X, y", 3),
            R"((VANTORELL$TBLF."A"=VANTORELL$TBLP."X") and (VANTORELL$TBLF."b"=VANTORELL$TBLP."y"))");
  // The second list never appears in the result; it is passed so that its length can be checked
  // against the first.
  EXPECT_EQ(constraintsql::KeyPresence("A, B", "X, Y", 1),
            "( VANTORELL$TBLF.A is not null ) and ( VANTORELL$TBLF.B is not null )");
}

TEST(ConstraintKeys, UnequalFieldCountsFailBeforeAnyStatement) {
  // The exact text matters because users of the row see it in the stored error messages.
  const std::string unequal = "Unequal fields count for foreign key and primary key!";
  const TConstraintItem item = Item({TConstraintKind::ForeignKey, "FK", "LINES", "A, B", "ORDERS", "ID"});
  // Takes the builder call as a callable so that helpers and whole statements share one check of
  // both the exception type and its text. Another exception type is not caught here and fails the
  // test.
  const auto expectUnequal = [&](const auto& build) {
    try {
      build();
      // Without this line a builder that returned normally would pass unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const TConstraintError& failure) {
      // One side is a std::string, so the comparison is by content and not by pointer.
      EXPECT_EQ(failure.what(), unequal);
    }
  };
  // This call has too many fields on the referencing side and the next one too many on the
  // referenced side, so a check in one direction only would fail.
  expectUnequal([&] { (void)constraintsql::KeyJoin("A, B", "ID", 3); });
  expectUnequal([&] { (void)constraintsql::KeyPresence("A", "ID, X", 3); });
  expectUnequal([&] { (void)CountStatement(item, kLegacy3); });
  expectUnequal([&] { (void)DeleteStatement(item, kFb3); });
  expectUnequal([&] { (void)ActivateStatements(item, kFb3); });
  // The legacy switch names the index only.
  EXPECT_EQ(DeactivateStatements(item, kLegacy3).size(), 1u);
}

// A list of blanks counts as no fields, just like an empty one, and gives an empty text in both
// profiles.
TEST(ConstraintKeys, DuplicateConditionOfNoFieldsIsEmpty) {
  EXPECT_EQ(constraintsql::DuplicateCondition(" ", kLegacy3), "");
  EXPECT_EQ(constraintsql::DuplicateCondition("", kFb3), "");
}

// DuplicateCondition returns an empty text for no fields, and a delete without a condition would
// take every row of the table. The statement builders therefore have to throw for a unique index
// whose field list is blank.
TEST(ConstraintKeys, UniqueIndexWithoutFieldsIsRefused) {
  const TConstraintItem item = Item({TConstraintKind::Index, "IX", "ITEMS", " ", "", "", 1});
  try {
    (void)CountStatement(item, kFb3);
    ADD_FAILURE() << "no failure";
  } catch (const TConstraintError& failure) {
    // Both sides are C strings, so STREQ is needed to compare their characters.
    EXPECT_STREQ(failure.what(), "There are no index fields pointed...");
  }
  EXPECT_THROW((void)DeleteStatement(item, kFb3), TConstraintError);
}

// ---------------------------------------------------------------------------------------------
// The CHECK condition.

struct TCheckCase {
  const char* source;
  // The text between the first parenthesis that opens outside comments and literals and the one
  // that closes it, with inner blanks kept: "CHECK (NEW.S <> ')' )" ends in a blank.
  const char* condition;
};

// Only the outermost pair is removed: ((NEW.A + 1) * 2 > (NEW.B)) keeps both inner pairs.
// Parentheses in literals, quoted names and comments do not count towards the nesting. The
// qualifier goes in any letter case, but only as a whole unquoted word before a dot, so RENEW.A,
// "NEW".A, NEW_A and T.NEWS stay as they are.
const TCheckCase kCheckCases[] = {
    {"CHECK (NEW.A > 0)", "A > 0"},
    {R"(check(new.a>0 and New."b" is not null))", R"(a>0 and "b" is not null)"},
    {"CHECK (NEW.NOTE <> 'new.x')", "NOTE <> 'new.x'"},
    {"CHECK (NEW.NOTE <> 'it''s new.x')", "NOTE <> 'it''s new.x'"},
    {"CHECK ((NEW.A + 1) * 2 > (NEW.B))", "(A + 1) * 2 > (B)"},
    {"CHECK (NEW.S <> ')' )", "S <> ')' "},
    {"CHECK /* (not this) */ (NEW.A > 0 /* ) */)", "A > 0 /* ) */"},
    {"CHECK -- (not this\n (NEW.A > 0 -- )\n)", "A > 0 -- )\n"},
    {R"(CHECK (RENEW.A > 0 AND "NEW".A = 1 AND NEW_A > 0 AND T.NEWS > 0))",
     R"(RENEW.A > 0 AND "NEW".A = 1 AND NEW_A > 0 AND T.NEWS > 0)"},
    {R"(CHECK (NEW."it's" = 'x'))", R"("it's" = 'x')"},
    {R"(CHECK ("(" > 0))", R"("(" > 0)"},
    {"CHECK (VALUE IN ('a', 'b'))", "VALUE IN ('a', 'b')"},
};

class ConstraintCheckCondition : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(ConstraintCheckCondition, KeepsTheExpressionWithoutTheRecordQualifier) {
  // The source is added to the message because this suite has no name generator and its cases are
  // known only by number.
  EXPECT_EQ(constraintsql::CheckCondition(GetParam().source), GetParam().condition) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Sources, ConstraintCheckCondition, ::testing::ValuesIn(kCheckCases));

TEST(ConstraintCheckConditionIncomplete, Throws) {
  // None of these has a complete outer pair. Either no parenthesis opens outside a literal or
  // comment, or the one that opens is never closed: in "CHECK (NEW.A > (0)" the only closing one
  // belongs to the inner pair, and in the last source it lies inside an unfinished literal.
  for (const char* source : {"", "CHECK NEW.A > 0", "CHECK (NEW.A > (0)", "CHECK '(' > 0", "CHECK /* ( */ A", "CHECK (A > ')"})
    EXPECT_THROW((void)constraintsql::CheckCondition(source), TConstraintError) << source;
}

// ---------------------------------------------------------------------------------------------
// Referential rules.

TEST(ConstraintRuleClause, KnownRulesOnly) {
  // A clause starts with a blank so that it can be appended directly to the REFERENCES part. Rules
  // are trimmed and compared without regard to case but written in upper case. An empty rule and
  // RESTRICT both give no clause.
  struct {
    const char* event;
    const char* rule;
    const char* clause;
  } const cases[] = {
      {"UPDATE", "", ""},
      {"UPDATE", "RESTRICT", ""},
      {"DELETE", " restrict ", ""},
      {"UPDATE", "NO ACTION", " ON UPDATE NO ACTION"},
      {"UPDATE", " cascade ", " ON UPDATE CASCADE"},
      {"DELETE", "SET NULL", " ON DELETE SET NULL"},
      {"DELETE", "set default", " ON DELETE SET DEFAULT"},
  };
  for (const auto& c : cases) EXPECT_EQ(constraintsql::RuleClause(c.event, c.rule), c.clause) << c.rule;
  // The whole text has to equal a known rule: a known word followed by more text, half of a
  // two-word rule and a rule without its blank are all refused.
  for (const char* rule : {"CASCADE; DROP TABLE X", "SET", "NULL", "NOACTION"})
    EXPECT_THROW((void)constraintsql::RuleClause("DELETE", rule), TConstraintError) << rule;
}

TEST(ConstraintRuleClause, UnknownRuleRefusesTheForeignKeysActivation) {
  TConstraintItem item = Item(kLinesKey);
  // Starts with a valid rule and adds trailing text, so the failure comes from the rule and not
  // from the names or fields of the key.
  item.deleteRule = "CASCADE --";
  EXPECT_THROW((void)ActivateStatements(item, kFb3), TConstraintError);
  // The legacy activation only switches the enforcing index and never writes the rules, so a bad
  // rule does not stop it.
  EXPECT_NO_THROW((void)ActivateStatements(item, kLegacy3));
}

// ---------------------------------------------------------------------------------------------
// The domain's per-column statements.

TEST(ConstraintDomainColumns, Statements) {
  // The domain's name appears only as a literal, so no dialect is passed and no name is refused;
  // its apostrophe is doubled. The RDB$VIEW_CONTEXT condition leaves out the columns of views.
  EXPECT_EQ(constraintsql::DomainColumnsStatement("d'pos"),
            "select RDB$FIELD_NAME, RDB$RELATION_NAME from RDB$RELATION_FIELDS where (RDB$VIEW_CONTEXT is NULL) and "
            "(RDB$FIELD_SOURCE='d''pos')");
  // Takes one table and one column, as the query above returns them, because a domain's violating
  // rows lie in the columns that use it. This is why CountStatement gives an empty text for
  // domains.
  EXPECT_EQ(constraintsql::DomainColumnCountStatement("items", "Pos", 3), R"(select count(*) from "items" where  ( "Pos" is null ) )");
  EXPECT_EQ(constraintsql::DomainColumnDeleteStatement("ITEMS", "POS", 1), "delete from ITEMS where  ( POS is null ) ");
  // Only the table name is in lower case here, and that is enough for dialect 1 to refuse the
  // statement.
  EXPECT_THROW((void)constraintsql::DomainColumnCountStatement("items", "POS", 1), TConstraintError);
}

// ---------------------------------------------------------------------------------------------
// The row's texts, kinds, profiles and failure texts.

TEST(ConstraintItemTexts, DisplayTextsQuoteOnRequest) {
  TConstraintItem item;
  item.name = R"(a"b)";
  item.relation = "rel";
  item.refRelation = R"("m")";
  // Contains quotes of its own to show the difference from a name: SourceText(true) puts one pair
  // around the list and does not double the inner quotes, so its result cannot serve as an SQL
  // field list.
  item.source = R"(A, "B")";
  item.refSource = "X";
  EXPECT_EQ(item.NameText(false), R"(a"b)");
  EXPECT_EQ(item.NameText(true), R"("a""b")");
  EXPECT_EQ(item.RelationText(true), R"("rel")");
  // The quotes belong to the name, so each is doubled inside the outer pair, giving three on
  // either side.
  EXPECT_EQ(item.RefRelationText(true), R"("""m""")");
  // The fields lists are wrapped whole, as they stand.
  EXPECT_EQ(item.SourceText(true), R"("A, "B"")");
  EXPECT_EQ(item.SourceText(false), R"(A, "B")");
  EXPECT_EQ(item.RefSourceText(true), R"("X")");
}

TEST(ConstraintItemTexts, AppendingFailuresSeparatesThemByCrLf) {
  TConstraintItem item;
  // The first message gets no separator in front; only a message that follows another is preceded
  // by CR LF.
  item.AppendIntegErrorMessage("a");
  EXPECT_EQ(item.integErrorMessage, "a");
  item.AppendIntegErrorMessage("b");
  EXPECT_EQ(item.integErrorMessage, "a\r\nb");
}

TEST(ConstraintItemTexts, ClearedState) {
  TConstraintItem item = Item(kLinesKey);
  // Status and count are set away from their cleared values first, so the checks below fail if
  // Clear leaves them alone.
  item.status = kStatusDeactivated;
  item.inconsistentItems = 7;
  item.Clear();
  EXPECT_EQ(item.name, "");
  // -1 stands for "not counted", which has to stay distinct from a counted result of 0.
  EXPECT_EQ(item.inconsistentItems, -1);
  EXPECT_EQ(item.status, kStatusActive);
  EXPECT_FALSE(item.uniqueFlag.has_value());
  EXPECT_FALSE(item.indexRef.has_value());
}

TEST(ConstraintKinds, TextsRoundTrip) {
  // Has to list the texts in the order of kAllConstraintKinds and match its length, because the
  // loop advances through both together without a bounds check.
  const char* const texts[] = {"NOT NULL", "CHECK", "FOREIGN KEY", "UNIQUE", "TRIGGER", "STPROC", "INDEX", "DOMAIN"};
  std::size_t i = 0;
  for (const TConstraintKind kind : kAllConstraintKinds) {
    EXPECT_EQ(KindText(kind), texts[i++]);
    EXPECT_EQ(KindFromText(KindText(kind)), kind);
  }
  // Trailing blanks are ignored, so a value from a blank-padded CHAR column still finds its kind,
  // while letter case has to match exactly.
  EXPECT_EQ(KindFromText("FOREIGN KEY   "), TConstraintKind::ForeignKey);
  EXPECT_EQ(KindFromText("check"), std::nullopt);
  EXPECT_EQ(KindFromText(""), std::nullopt);
}

// The number after "-V" cannot decide alone: 6.2 and 6.3 with Firebird 1.0 and 1.5 are not
// Firebird 3, and neither is 3.0.1 without the word Firebird. Version 10.0 shows that the whole
// major number is compared, not its first digit. Unreadable or empty text falls back to the legacy
// profile and does not throw.
TEST(ConstraintProfile, FromTheServersVersionText) {
  struct {
    const char* version;
    bool firebird3;
  } const cases[] = {
      {"LI-V2.5.9.27139 Firebird 2.5", false}, {"LI-V3.0.11.33703 Firebird 3.0", true},
      {"WI-V4.0.2.2816 Firebird 4.0", true},   {"LI-V10.0.0.1 Firebird 10.0", true},
      {"WI-V6.0.1.6", false},                  {"WI-V3.0.1 InterBase", false},
      {"Firebird -Vx", false},                 {"garbage", false},
      {"WI-V6.2.972 Firebird 1.0", false},     {"LI-V6.3.0.4870 Firebird 1.5", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const TSqlProfile profile = SqlProfileFor(c.version, 1);
    EXPECT_EQ(profile.firebird3, c.firebird3) << c.version;
    // The dialect comes from the caller and is passed through unchanged, whatever the version text
    // says.
    EXPECT_EQ(profile.dialect, 1);
  }
}

TEST(ConstraintFailureText, NamesTheFailuresClass) {
  // A TConstraintError is reported under the general "Exception" prefix, the same as a plain
  // std::runtime_error, while TFbError appears under its own name.
  EXPECT_EQ(GetFIBErrorText(TConstraintError("Unequal fields count for foreign key and primary key!")),
            "Exception: Unequal fields count for foreign key and primary key!");
  EXPECT_EQ(GetFIBErrorText(fbclient::TFbError("The client library is missing")), "TFbError: The client library is missing");
  EXPECT_EQ(GetFIBErrorText(std::runtime_error("odd")), "Exception: odd");
}

}  // namespace
}  // namespace tolvenik
