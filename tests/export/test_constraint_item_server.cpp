// The constraint store's row against the private Firebird 3 server: each kind switched off,
// violated, counted, cleaned and switched on again with the Firebird 3 statements and names the
// target spells in lower case; failures recorded or raised as the operations promise; a stored row
// read back into an item.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "TestServer.h"
#include "TestSupport.h"
#include "uConstraintItem.h"
#include "uConstraintSql.h"
#include "uFbAttachment.h"
#include "uFbError.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik {
namespace {

using fbclient::TFbAttachment;
using fbclient::TFbStatement;
using fbclient::TFbTransaction;

// The first member selects the Firebird 3 statements. The system-table test below builds the same
// profile with false there to reach the statements for older servers.
constexpr TSqlProfile kFb3{true, 3};

// Gives each test a database of its own, so schema changes can't leak between tests. Tests shape
// the schema with Exec and run an item's operations through the four wrappers, which commit before
// returning. What the next step reads or alters is therefore settled.
class ConstraintItemServer : public ::testing::Test {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    // The process id and the test name together keep parallel runs and neighbouring tests from
    // meeting in one file of the shared data directory.
    path_ = server_->dataDir + "/constraint_item_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".fdb";
    fbclient::TFbConnectParams params;
    params.database = server_->host + "/" + std::to_string(server_->port) + ":" + path_;
    params.user = server_->user;
    params.password = server_->password;
    db_.emplace(TFbAttachment::Create(params, fbclient::TFbCreateParams{}));
  }

  void TearDown() override {
    // Empty when SetUp left before creating the database, so there is nothing to drop.
    if (!db_) return;
    try {
      db_->Drop();
    } catch (const std::exception&) {
      std::error_code ignored;
      // The overload taking an error code reports a failed removal without throwing, so a database
      // that could be neither dropped nor deleted doesn't raise out of TearDown.
      std::filesystem::remove(path_, ignored);
    }
  }

  // Each statement in a transaction of its own, committed.
  void Exec(const std::vector<std::string>& statements) {
    for (const auto& sql : statements) {
      // Firebird finishes schema changes at commit, so a table has to be committed before the next
      // statement can fill it. If a statement throws, the earlier ones stay committed and the
      // later ones don't run.
      TFbTransaction transaction(*db_);
      TFbStatement statement(transaction, sql);
      statement.Execute();
      transaction.Commit();
    }
  }

  std::int64_t Scalar(const std::string& sql) {
    TFbTransaction transaction(*db_);
    TFbStatement statement(transaction, sql);
    statement.Execute();
    // An ASSERT can't be used in a function that returns a value, so a missing row is recorded as
    // a failure and execution goes on to the read.
    EXPECT_TRUE(statement.Fetch()) << sql;
    return statement.GetInt64(0);
  }

  // One operation in a transaction of its own, committed (a refused commit raises).
  template <typename Operation>
  auto InTransaction(Operation operation) {
    TFbTransaction transaction(*db_);
    // A void result can't be stored in a variable, so operations without a result need a branch of
    // their own, chosen at compile time.
    if constexpr (std::is_void_v<decltype(operation(transaction))>) {
      operation(transaction);
      // The commit belongs to what the tests check: Firebird builds indexes and validates keys in
      // work deferred to this point, so a switch may be accepted by Execute and refused here.
      transaction.Commit();
    } else {
      auto result = operation(transaction);
      transaction.Commit();
      return result;
    }
  }

  void Deactivate(TConstraintItem& item) {
    InTransaction([&](TFbTransaction& t) { item.Deactivate(t, kFb3, true); });
  }
  void Activate(TConstraintItem& item) {
    InTransaction([&](TFbTransaction& t) { item.Activate(t, kFb3, true); });
  }
  // The item is taken by non-const reference because counting also writes to it: a failed count
  // leaves -1 and an error text in its fields.
  std::int64_t Count(TConstraintItem& item) {
    return InTransaction([&](TFbTransaction& t) { return item.CountInconsistent(t, kFb3, true); });
  }
  std::int64_t Delete(TConstraintItem& item) {
    return InTransaction([&](TFbTransaction& t) { return item.DeleteInconsistent(t, kFb3, true); });
  }

  std::optional<test::TestServer> server_;
  std::string path_;
  std::optional<TFbAttachment> db_;
  test::RecordingLog log_;
  test::RecordingHost host_;
  // Holds pointers to log_ and host_, so it has to be declared after them: it is then built last
  // and destroyed first. No user interface is given.
  ScopedEngineServices services_{&log_, &host_, nullptr};
};

// Fills what the kinds have in common; rules, reference columns, index name and unique flag are
// set by the tests that need them. A NOT NULL item is named table:column, as in "orders:Qty", and
// a domain passes an empty relation.
TConstraintItem Item(TConstraintKind kind, const std::string& name, const std::string& relation, const std::string& source) {
  TConstraintItem item;
  item.kind = KindText(kind);
  item.name = name;
  item.relation = relation;
  item.source = source;
  return item;
}

TEST_F(ConstraintItemServer, NotNullAndCheckOnLowerCaseNames) {
  // The condition holds NEW. both as a prefix and, in lower case, inside a literal. Outside the
  // constraint the prefix means nothing, but the literal must survive: were 'new.x' cut to 'x',
  // row 4 would satisfy the condition and the count would be 1.
  Exec({R"(create table "orders" ("id" integer not null primary key, "Qty" integer not null, "note" varchar(20),)"
        R"( constraint "chk qty" check (NEW."Qty" > 0 and "note" <> 'new.x')))"});
  TConstraintItem notNull = Item(TConstraintKind::NotNull, "orders:Qty", "orders", "Qty");
  TConstraintItem check = Item(TConstraintKind::Check, "chk qty", "orders", R"(check (NEW."Qty" > 0 and "note" <> 'new.x'))");
  Deactivate(notNull);
  Deactivate(check);
  Exec({R"(insert into "orders" values (1, 5, 'ok'))", R"(insert into "orders" values (2, null, 'no qty'))",
        R"(insert into "orders" values (3, -1, 'negative'))", R"(insert into "orders" values (4, 7, 'new.x'))",
        R"(insert into "orders" values (5, 3, null))"});  // the condition is NULL: neither counted nor deleted

  // Row 2 is the one without a quantity. For the check its condition is NULL and true, hence NULL,
  // so the next count finds just rows 3 (-1 > 0 is false) and 4 (the forbidden note).
  EXPECT_EQ(Count(notNull), 1);
  EXPECT_EQ(Count(check), 2);
  EXPECT_EQ(Delete(notNull), 1);
  EXPECT_EQ(Delete(check), 2);
  EXPECT_NO_THROW(Activate(notNull));
  EXPECT_NO_THROW(Activate(check));
  // Rows 1 and 5 are left of the five.
  EXPECT_EQ(Scalar(R"(select count(*) from "orders")"), 2);
  // Both are enforced again.
  EXPECT_THROW(Exec({R"(insert into "orders" values (9, null, 'x'))"}), fbclient::TFbError);
  EXPECT_THROW(Exec({R"(insert into "orders" values (9, -1, 'x'))"}), fbclient::TFbError);
  EXPECT_TRUE(log_.Has("ExportWarning", R"(Marked for deletion 2 rows of inconsistent items for constraint ""chk qty"" of "CHECK")"));
}

TEST_F(ConstraintItemServer, ForeignKeyDroppedAndAddedWithItsIndexAndRules) {
  Exec({R"(create table "orders" ("id" integer not null primary key))",
        R"(create table "lines" ("order_id" integer, "pos" integer,)"
        R"( constraint "fk lines" foreign key ("order_id") references "orders" ("id") on delete cascade))",
        R"(insert into "orders" values (1))"});
  TConstraintItem key = Item(TConstraintKind::ForeignKey, "fk lines", "lines", "order_id");
  key.refRelation = "orders";
  key.refSource = "id";
  key.updateRule = "RESTRICT";
  key.deleteRule = "CASCADE";
  key.srcIndName = "IX_LINES_ORDER";
  // Without a USING INDEX clause the index would take the constraint's name. Adding the key again
  // with a different index name lets the later query show that Activate passes srcIndName on.
  Exec({R"(alter table "lines" drop constraint "fk lines")"});
  Exec({R"(alter table "lines" add constraint "fk lines" foreign key ("order_id") references "orders" ("id"))"
        R"( on delete cascade using index IX_LINES_ORDER)"});

  Deactivate(key);
  // Order 1 exists, so lines pointing at 2 and 3 are the two orphans. A NULL reference satisfies a
  // foreign key and must be neither counted nor deleted.
  Exec({R"(insert into "lines" values (1, 1))", R"(insert into "lines" values (2, 1))", R"(insert into "lines" values (3, 1))",
        R"(insert into "lines" values (null, 2))"});
  EXPECT_EQ(Count(key), 2);
  EXPECT_EQ(Delete(key), 2);
  Activate(key);
  EXPECT_EQ(Scalar("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'fk lines'"
                   " and RDB$INDEX_NAME = 'IX_LINES_ORDER'"),
            1);
  // The table was declared without an update rule, which Firebird stores as RESTRICT; the item
  // names it outright, and the re-created key has to read the same.
  EXPECT_EQ(Scalar("select count(*) from RDB$REF_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'fk lines'"
                   " and RDB$DELETE_RULE = 'CASCADE' and RDB$UPDATE_RULE = 'RESTRICT'"),
            1);
  // Also proves the cascade in use: under a restricting rule this delete would be refused while
  // line (1, 1) refers to the order.
  Exec({R"(delete from "orders")"});
  EXPECT_EQ(Scalar(R"(select count(*) from "lines")"), 1);  // the NULL key stays; the cascade took the other
}

TEST_F(ConstraintItemServer, UniqueAndUniqueIndexKeepTheLastRowOfEachKey) {
  Exec({R"(create table "items" ("code" integer, "Kind" varchar(5), constraint "uq code" unique ("code", "Kind")))",
        R"(create table "tags" ("name" varchar(10)))", R"(create unique index "ix name" on "tags" ("name"))"});
  TConstraintItem unique = Item(TConstraintKind::Unique, "uq code", "items", "code, Kind");
  TConstraintItem index = Item(TConstraintKind::Index, "ix name", "tags", "name");
  // Marks the index as unique; an item of kind UNIQUE goes without the flag.
  index.uniqueFlag = 1;
  Deactivate(unique);
  Deactivate(index);
  Exec({R"(insert into "items" values (1, 'a'))", R"(insert into "items" values (1, 'a'))", R"(insert into "items" values (1, 'a'))",
        R"(insert into "items" values (2, null))", R"(insert into "items" values (2, null))",
        R"(insert into "items" values (null, null))", R"(insert into "items" values (null, null))",
        R"(insert into "tags" values ('x'))", R"(insert into "tags" values ('x'))", R"(insert into "tags" values (null))",
        R"(insert into "tags" values (null))"});
  // Two of the three equal keys and one of (2, NULL) go; all-NULL keys are no duplicates.
  EXPECT_EQ(Count(unique), 3);
  EXPECT_EQ(Count(index), 1);
  // Seven rows less three leave four: one (1, 'a'), one (2, NULL) and both all-NULL rows. Firebird
  // treats the two (2, NULL) keys as equal, so the constraint could not be added again with both
  // present.
  EXPECT_EQ(Delete(unique), 3);
  EXPECT_EQ(Delete(index), 1);
  EXPECT_NO_THROW(Activate(unique));
  EXPECT_NO_THROW(Activate(index));
  EXPECT_EQ(Scalar(R"(select count(*) from "items")"), 4);
  EXPECT_EQ(Scalar(R"(select count(*) from "tags")"), 3);
  // One 'x' was kept, so another collides with it if the index is truly unique again.
  EXPECT_THROW(Exec({R"(insert into "tags" values ('x'))"}), fbclient::TFbError);
}

TEST_F(ConstraintItemServer, DomainCountsAndCleansEveryTableColumnButNotViews) {
  // The view's column has the same domain as the table's. Table "a" gets one NULL and "b" two,
  // which makes 3; going through the view as well would see the NULL of "a" twice and give 4.
  Exec({R"(create domain "d pos" as integer not null check (value > 0))", R"(create table "a" ("v" "d pos", "w" integer))",
        R"(create table "b" ("v" "d pos"))", R"(create view "va" as select "v" from "a")"});
  TConstraintItem domain = Item(TConstraintKind::Domain, "d pos", "", "check (value > 0)");
  // For a domain the flag stands for its NOT NULL part, while the source carries the validation.
  domain.uniqueFlag = 1;
  Deactivate(domain);
  Exec({R"(insert into "a" values (null, 1))", R"(insert into "a" values (3, 1))", R"(insert into "b" values (null))",
        R"(insert into "b" values (null))", R"(insert into "b" values (-1))"});
  EXPECT_EQ(Count(domain), 3);
  EXPECT_EQ(Delete(domain), 3);
  EXPECT_TRUE(host_.statusTexts.size() >= 2);
  Exec({R"(delete from "b")"});  // the validation part is neither counted nor cleaned
  EXPECT_NO_THROW(Activate(domain));
  EXPECT_EQ(Scalar("select coalesce(RDB$NULL_FLAG, 0) from RDB$FIELDS where RDB$FIELD_NAME = 'd pos'"), 1);
  // The flag query above covers the NOT NULL part; -5 is not NULL, so its refusal shows that the
  // validation is back too.
  EXPECT_THROW(Exec({R"(insert into "b" values (-5))"}), fbclient::TFbError);
}

// On the older servers a switch is an update of the system tables: one that finds no such object
// changed nothing and fails rather than pass for done. (Firebird 3 runs such an update when it
// changes no row, so it stands in for an older server here.)
TEST_F(ConstraintItemServer, ASystemTableSwitchThatChangesNoRowFails) {
  TConstraintItem key = Item(TConstraintKind::ForeignKey, "FK_GONE", "LINES", "ORDER_ID");
  key.refRelation = "ORDERS";
  key.refSource = "ID";
  key.srcIndName = "NO_SUCH_INDEX";
  constexpr TSqlProfile kOlder{false, 3};
  // Used directly because the wrappers pass kFb3 and commit; both attempts share this transaction,
  // which is rolled back at the end.
  TFbTransaction transaction(*db_);
  for (const bool activate : {false, true}) {
    try {
      if (activate)
        key.Activate(transaction, kOlder, true);
      else
        key.Deactivate(transaction, kOlder, true);
      // Reached only when the switch returned normally. An exception of another type isn't caught
      // and fails the test as well.
      ADD_FAILURE() << "a switch that changed nothing passed for done";
    } catch (const TConstraintError& e) {
      EXPECT_NE(std::string(e.what()).find("nothing was changed"), std::string::npos) << e.what();
    }
  }
  transaction.Rollback();
}

TEST_F(ConstraintItemServer, TriggerSwitchesAndCountsNothing) {
  Exec({R"(create table "t" ("v" integer))",
        R"(create trigger "trg t" for "t" before insert as begin new."v" = 1; end)"});
  TConstraintItem trigger = Item(TConstraintKind::Trigger, "trg t", "t", "as begin new.\"v\" = 1; end");
  Deactivate(trigger);
  EXPECT_EQ(Scalar("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'trg t'"), 1);
  EXPECT_EQ(Count(trigger), 0);
  // A trigger has no condition that rows could violate, so both operations give 0 and not the -1
  // of a failure. The deletion is still logged, with zero rows.
  EXPECT_EQ(Delete(trigger), 0);
  EXPECT_TRUE(log_.Has("ExportWarning", R"(Marked for deletion 0 rows of inconsistent items for constraint ""trg t"" of "TRIGGER")"));
  Activate(trigger);
  EXPECT_EQ(Scalar("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'trg t'"), 0);
}

TEST_F(ConstraintItemServer, FailuresAreRecordedWhenCountingAndRaisedWhenCleaning) {
  TConstraintItem missing = Item(TConstraintKind::NotNull, "gone:v", "gone", "v");
  // The table doesn't exist. Counting catches the server's error, keeps it in the item, logs it
  // and returns -1, so the wrapper still goes on to commit.
  EXPECT_EQ(Count(missing), -1);
  EXPECT_EQ(missing.inconsistentItems, -1);
  EXPECT_NE(missing.countErrorMessage.find("\r\nTFbError: "), std::string::npos) << missing.countErrorMessage;
  EXPECT_TRUE(log_.HasContaining("ExportError", "Can't count inconsistent items for \"NOT NULL\": "));
  // Must stop the test here, since back() on an empty vector is undefined. The last text being
  // empty means the status line is cleared after a failure too.
  ASSERT_FALSE(host_.statusTexts.empty());
  EXPECT_EQ(host_.statusTexts.back(), "");

  // Unlike counting, cleaning lets the error out, yet the warning with zero rows is logged before
  // it leaves.
  EXPECT_THROW(Delete(missing), fbclient::TFbError);
  EXPECT_TRUE(log_.Has("ExportWarning", R"(Marked for deletion 0 rows of inconsistent items for constraint ""gone:v"" of "NOT NULL")"));

  // Table T doesn't exist either, but the exact message expected is about the empty field list,
  // not a server error.
  TConstraintItem emptyIndex = Item(TConstraintKind::Index, "IX", "T", "");
  emptyIndex.uniqueFlag = 1;
  EXPECT_EQ(Count(emptyIndex), -1);
  EXPECT_EQ(emptyIndex.countErrorMessage, "There are no index fields pointed...");
}

TEST_F(ConstraintItemServer, LoadsAStoredRow) {
  Exec({"CREATE TABLE VANTORELL$SC$001 (  RDB$CONSTRAINT_NAME CHAR(128) CHARACTER SET UNICODE_FSS, RDB$CONSTRAINT_TYPE CHAR(128) "
        "CHARACTER SET NONE, RDB$RELATION_NAME   CHAR(128) CHARACTER SET UNICODE_FSS, RDB$SOURCE          BLOB SUB_TYPE 1 SEGMENT "
        "SIZE 80 CHARACTER SET UNICODE_FSS, REFRELATION_NAME    CHAR(128) CHARACTER SET UNICODE_FSS, REFSOURCE           BLOB "
        "SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UNICODE_FSS, RDB$MATCH_OPTION    CHAR(32) CHARACTER SET NONE, RDB$UPDATE_RULE     "
        "CHAR(32) CHARACTER SET NONE, RDB$DELETE_RULE     CHAR(32) CHARACTER SET NONE, INTEGERRORMESSAGE   BLOB SUB_TYPE 1 SEGMENT "
        "SIZE 80 CHARACTER SET UNICODE_FSS, COUNTERRORMESSAGE   BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UNICODE_FSS, "
        "INCONSISTENTITEMS   INTEGER, STATUS              INTEGER NOT NULL, RDB$DESCRIPTION     BLOB SUB_TYPE 1 SEGMENT SIZE 80 "
        "CHARACTER SET UNICODE_FSS, RDB$UNIQUE_FLAG     INTEGER, RDB$INDEX_TYPE      INTEGER, INDEXREF            INTEGER, "
        "SRCINDNAME          CHAR(128) CHARACTER SET UNICODE_FSS);",
        "insert into VANTORELL$SC$001 (RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME, RDB$SOURCE, REFRELATION_NAME,"
        " REFSOURCE, RDB$UPDATE_RULE, INTEGERRORMESSAGE, STATUS, INDEXREF) values ('fk lines', 'FOREIGN KEY', 'lines',"
        " 'order_id, pos', 'orders', 'id, pos', 'CASCADE', 'first' || ascii_char(13) || ascii_char(10) || 'second', 2, 7)"});
  TFbTransaction transaction(*db_);
  TFbStatement query(transaction, "select * from VANTORELL$SC$001 where RDB$CONSTRAINT_TYPE='FOREIGN KEY'");
  query.Execute();
  ASSERT_TRUE(query.Fetch());
  TConstraintItem item;
  // Both fields are filled beforehand and are NULL in the row, so the checks below show that
  // loading overwrites old values and doesn't merely skip NULL columns.
  item.countErrorMessage = "left over";
  item.uniqueFlag = 3;
  item.LoadFromQuery(query);
  EXPECT_EQ(item.name, "fk lines");
  EXPECT_EQ(item.kind, "FOREIGN KEY");
  EXPECT_EQ(item.relation, "lines");
  EXPECT_EQ(item.source, "order_id, pos");
  EXPECT_EQ(item.refRelation, "orders");
  EXPECT_EQ(item.refSource, "id, pos");
  EXPECT_EQ(item.updateRule, "CASCADE");
  EXPECT_EQ(item.deleteRule, "");
  EXPECT_EQ(item.integErrorMessage, "first\r\nsecond");
  EXPECT_EQ(item.countErrorMessage, "");
  EXPECT_EQ(item.inconsistentItems, 0);  // NULL reads 0
  EXPECT_EQ(item.status, kStatusDeactivated);
  // A NULL flag stays distinct from 0, which is a value of its own: a non-unique index is stored
  // with 0.
  EXPECT_FALSE(item.uniqueFlag.has_value());
  EXPECT_FALSE(item.indexType.has_value());
  EXPECT_EQ(item.indexRef, 7);
  EXPECT_EQ(item.srcIndName, "");
}

TEST_F(ConstraintItemServer, UnnamedForeignKeyComesBackWithItsSystemIndexName) {
  Exec({R"(create table "orders" ("id" integer not null primary key))",
        R"(create table "lines" ("order_id" integer, foreign key ("order_id") references "orders" ("id")))"});
  const auto text = [&](const std::string& sql) {
    TFbTransaction transaction(*db_);
    TFbStatement statement(transaction, sql);
    statement.Execute();
    EXPECT_TRUE(statement.Fetch());
    std::string value = statement.GetText(0);
    // System names come from CHAR columns padded with blanks. For an all-blank value the search
    // gives npos, and adding 1 wraps to 0, so the result is empty.
    return value.substr(0, value.find_last_not_of(' ') + 1);
  };
  const std::string key = "select RDB$CONSTRAINT_NAME from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'lines'";
  // The server generates the constraint's name, so it has to be read back. The table has one
  // constraint, which makes its name enough to find the row.
  TConstraintItem item = Item(TConstraintKind::ForeignKey, text(key), "lines", "order_id");
  item.refRelation = "orders";
  item.refSource = "id";
  item.srcIndName = text("select RDB$INDEX_NAME from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'lines'");
  // Checks the premise first: the index carries a system-generated name. Searching backwards from
  // position 0 can match only at the start.
  ASSERT_EQ(item.srcIndName.rfind("RDB$FOREIGN", 0), 0u) << item.srcIndName;
  Deactivate(item);
  EXPECT_EQ(Scalar("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'lines'"), 0);
  Activate(item);
  // The key was gone after Deactivate, so this index is a new one that was given the old system
  // name explicitly.
  EXPECT_EQ(text("select RDB$INDEX_NAME from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'lines'"), item.srcIndName);
}

}  // namespace
}  // namespace tolvenik
