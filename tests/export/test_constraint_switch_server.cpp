// The constraint manager switching the target's integrity objects off and on, counting and deleting
// the rows that violate them and making temporary indexes for foreign keys, against the private
// Firebird 3 server. Each test makes a dialect-3 UTF8 database with one table per kind, connects,
// lets the manager create its store and rescan, and then reads the outcome from the store rows, the
// target's catalogue and the tables' rows left. After each stage the log may hold only the Export
// Error lines the stage expects.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "uDBConstrainter.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uTargetConnection.h"

namespace tolvenik {
namespace {

using fbclient::TFbStatement;
using fbclient::TFbTransaction;

// One table per kind, each with a valid row tagged 'a'; the tags tell the rows apart afterwards.
const std::vector<std::string> kSchema = {
    "create table NN (TAG varchar(8), A integer not null)",
    "insert into NN values ('a', 1)",
    "create table CK (TAG varchar(8), A integer, constraint CK_POS check (A > 0 or TAG = 'new.ok'))",
    "insert into CK values ('a', 1)",
    "create table M (X integer not null, Y integer not null, constraint PK_M primary key (X, Y))",
    "insert into M values (1, 1)",
    "create table D (TAG varchar(8), MX integer, MY integer,"
    " constraint FK_D foreign key (MX, MY) references M (X, Y) on delete cascade)",
    "insert into D values ('a', 1, 1)",
    "create table UQ (TAG varchar(8), A integer, B integer, constraint UQ_AB unique (A, B))",
    "insert into UQ values ('a', 1, 1)",
    "create table UI (TAG varchar(8), A integer)",
    "create unique index UI_A on UI (A)",
    "insert into UI values ('a', 5)",
    "create domain DNN as integer not null",
    "create table \"dm t\" (TAG varchar(8), A DNN)",
    "insert into \"dm t\" values ('a', 1)",
    "create table TR (TAG varchar(8), A integer)",
    "create trigger TR_BI for TR before insert as begin new.A = 1; end",
    // A UNIQUE constraint that a foreign key references.
    "create table UM (K integer, constraint UQ_UM unique (K))",
    "create table UD (K integer, constraint FK_UD foreign key (K) references UM (K))",
};

// A store row as the tests read it.
struct StoreRow {
  bool found = false;
  std::int64_t status = -1;
  std::optional<std::int64_t> count;
  std::string integError;
  std::string countError;
  std::optional<std::int64_t> indexRef;
  std::string srcIndName;
};

std::string TrimmedRight(std::string text) {
  const auto end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class ConstraintSwitchServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    const std::string path = MakeDatabase("switch", 3, "UTF8");
    RunStatements(path, kSchema);
    connection_.Connect(TargetParams(path));
    manager_.emplace(connection_, true, true);
    ASSERT_FALSE(manager_->IsNotReady());
    ExpectErrors("the store and the rescan", {});
  }

  void TearDown() override {
    manager_.reset();
    connection_.Disconnect();
    DropCreated();
  }

  void Exec(const std::string& sql) {
    TFbTransaction transaction(connection_.Attachment());
    TFbStatement statement(transaction, sql, 3);
    statement.Execute();
    transaction.Commit();
  }

  std::int64_t Scalar(const std::string& sql) {
    TFbTransaction transaction(connection_.Attachment());
    TFbStatement statement(transaction, sql, 3);
    statement.Execute();
    EXPECT_TRUE(statement.Fetch()) << sql;
    return statement.GetInt64(0);
  }

  // The tags of a table's rows in order, joined by ",".
  std::string Tags(const std::string& table) {
    TFbTransaction transaction(connection_.Attachment());
    TFbStatement statement(transaction, "select TAG from " + table + " order by TAG", 3);
    statement.Execute();
    std::string tags;
    while (statement.Fetch()) tags += (tags.empty() ? "" : ",") + statement.GetText(0);
    return tags;
  }

  StoreRow Row(const std::string& kind, const std::string& name) {
    TFbTransaction transaction(connection_.Attachment());
    TFbStatement statement(transaction,
                           "select STATUS, INCONSISTENTITEMS, INTEGERRORMESSAGE, COUNTERRORMESSAGE, INDEXREF, SRCINDNAME"
                           " from VANTORELL$SC$001 where RDB$CONSTRAINT_TYPE='" + kind +
                               "' and RDB$CONSTRAINT_NAME='" + name + "'",
                           3);
    statement.Execute();
    StoreRow row;
    if (!statement.Fetch()) return row;
    row.found = true;
    row.status = statement.GetInt64(0);
    if (!statement.IsNull(1)) row.count = statement.GetInt64(1);
    if (!statement.IsNull(2)) row.integError = statement.GetText(2);
    if (!statement.IsNull(3)) row.countError = statement.GetText(3);
    if (!statement.IsNull(4)) row.indexRef = statement.GetInt64(4);
    if (!statement.IsNull(5)) row.srcIndName = TrimmedRight(statement.GetText(5));
    EXPECT_FALSE(statement.Fetch()) << "two store rows for " << kind << " " << name;
    return row;
  }

  // How many constraints of the name the target's catalogue holds.
  std::int64_t InCatalogue(const std::string& name) {
    return Scalar("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME='" + name + "'");
  }

  // The Export Error lines since the last check must be exactly one for each expected piece, each
  // holding its piece; the log is cleared for the next stage.
  void ExpectErrors(const std::string& stage, const std::vector<std::string>& pieces) {
    SCOPED_TRACE(stage);
    const std::vector<std::string> errors = log_.Texts("ExportError");
    EXPECT_EQ(errors.size(), pieces.size());
    for (const auto& piece : pieces) {
      bool found = false;
      for (const auto& line : errors) found = found || line.find(piece) != std::string::npos;
      EXPECT_TRUE(found) << "no Export Error line holds: " << piece;
    }
    for (const auto& line : errors) {
      bool expected = false;
      for (const auto& piece : pieces) expected = expected || line.find(piece) != std::string::npos;
      EXPECT_TRUE(expected) << "unexpected Export Error line: " << line;
    }
    log_.Clear();
  }

  test::RecordingLog log_;
  test::RecordingHost host_;
  test::ScriptedUi ui_;
  ScopedEngineServices services_{&log_, &host_, &ui_};
  TTargetConnection connection_;
  std::optional<DBConstrainter> manager_;
};

// Per kind: off, violating rows in, on again (keys, unique indexes and NOT NULL fail at commit and
// keep the row deactivated; a CHECK is added without looking at old rows), count, delete, on.
TEST_F(ConstraintSwitchServer, SwitchCountDeleteSwitchPerKind) {
  struct Case {
    std::string kind;
    std::string name;
    std::string table;
    std::vector<std::string> violators;  // value lists inserted while the object is off
    bool failsAtCommit;
    std::string serverText;  // part of the server's text when the activation fails
    std::int64_t violating;
    std::string tagsLeft;
    std::string probe;  // a violating value list the object refuses once it is on again
  };
  const std::vector<Case> cases = {
      {"NOT NULL", "NN:A", "NN", {"('v1', null)", "('v2', null)"}, true,
       "Cannot make field A of table NN NOT NULL because there are NULLs present", 2, "a", "('p', null)"},
      // 'new.ok' is a literal of the condition, not a qualified name: its row is no violator.
      {"CHECK", "CK_POS", "CK", {"('v1', -1)", "('v2', -2)", "('new.ok', -3)"}, false, "", 2, "a,new.ok", "('p', -1)"},
      // Keys with a NULL part have no master to miss.
      {"FOREIGN KEY", "FK_D", "D", {"('v1', 9, 9)", "('v2', 8, 8)", "('n1', 9, null)", "('n2', null, null)"}, true,
       "violation of FOREIGN KEY constraint \"FK_D\" on table \"D\"", 2, "a,n1,n2", "('p', 7, 7)"},
      // Of three equal keys the last stored stays; (2, NULL) twice is one duplicate; keys all NULL are
      // no duplicates for Firebird 3.
      {"UNIQUE", "UQ_AB", "UQ",
       {"('b', 1, 1)", "('c', 1, 1)", "('d', 2, null)", "('e', 2, null)", "('f', null, null)", "('g', null, null)"}, true,
       "violation of PRIMARY or UNIQUE KEY constraint \"UQ_AB\" on table \"UQ\"", 3, "c,e,f,g", "('p', 1, 1)"},
      {"INDEX", "UI_A", "UI", {"('b', 5)", "('c', 5)", "('n1', null)", "('n2', null)"}, true,
       "attempt to store duplicate value (visible to active transactions) in unique index \"UI_A\"", 2, "c,n1,n2",
       "('p', 5)"},
      {"DOMAIN", "DNN", "\"dm t\"", {"('v1', null)", "('v2', null)"}, true,
       "Cannot make field A of table dm t NOT NULL because there are NULLs present", 2, "a", "('p', null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.name);
    ASSERT_TRUE(Row(c.kind, c.name).found);
    EXPECT_EQ(Row(c.kind, c.name).status, kStatusActive);

    EXPECT_EQ(manager_->DeactivateConstraint(true, c.kind, c.name), 0);
    StoreRow row = Row(c.kind, c.name);
    EXPECT_EQ(row.status, kStatusDeactivated);
    EXPECT_EQ(row.count, -1);
    EXPECT_EQ(row.integError, "");
    ExpectErrors("deactivate", {});
    for (const auto& values : c.violators) Exec("insert into " + c.table + " values " + values);

    EXPECT_EQ(manager_->ActivateConstraint(true, c.kind, c.name, false), !c.failsAtCommit);
    row = Row(c.kind, c.name);
    EXPECT_EQ(row.status, c.failsAtCommit ? kStatusDeactivated : kStatusActive);
    EXPECT_EQ(row.count, c.violating) << "counted after the activation, whether or not it succeeded";
    if (c.failsAtCommit) {
      EXPECT_EQ(row.integError.rfind("Failed to activate: ", 0), 0U) << row.integError;
      EXPECT_NE(row.integError.find(c.serverText), std::string::npos) << row.integError;
      EXPECT_NE(row.integError.find("Cannot commit"), std::string::npos) << "refused at commit: " << row.integError;
      ExpectErrors("activate", {"Can't activate constraint " + Quoted(c.name) + " of " + Quoted(c.kind) + "\r\n"});
    } else {
      EXPECT_EQ(row.integError, "");
      ExpectErrors("activate", {});
    }

    EXPECT_EQ(manager_->CountInconsistentItems(true, c.kind, c.name), c.violating);
    EXPECT_EQ(Row(c.kind, c.name).count, c.violating);
    EXPECT_EQ(manager_->DeleteInconsistentItems(true, c.kind, c.name), c.violating);
    row = Row(c.kind, c.name);
    EXPECT_EQ(row.count, 0);
    EXPECT_EQ(row.countError, "");
    EXPECT_EQ(Tags(c.table), c.tagsLeft);
    EXPECT_TRUE(log_.Has("ExportWarning", "Deleted and commited " + std::to_string(c.violating) +
                                              " inconsistent items for constraint " + Quoted(c.name) + " of " +
                                              Quoted(c.kind)));
    ExpectErrors("count and delete", {});

    if (c.failsAtCommit) {
      EXPECT_TRUE(manager_->ActivateConstraint(true, c.kind, c.name, false));
      row = Row(c.kind, c.name);
      EXPECT_EQ(row.status, kStatusActive);
      EXPECT_EQ(row.integError, "");
      EXPECT_EQ(row.count, 0);
      ExpectErrors("activate again", {});
    }
    EXPECT_ANY_THROW(Exec("insert into " + c.table + " values " + c.probe)) << "the object is on again";
  }
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(host_.statusTexts.empty() || host_.statusTexts.back().empty());
}

// A foreign key added again keeps its rules and its enforcing index, as the catalogue names it.
TEST_F(ConstraintSwitchServer, ForeignKeyAddedAgainKeepsRulesAndIndex) {
  const std::string stored = Row("FOREIGN KEY", "FK_D").srcIndName;
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(manager_->DeactivateConstraint(true, "FOREIGN KEY", "FK_D"), 0);
  EXPECT_EQ(InCatalogue("FK_D"), 0);
  // The index name stored is not the server's: the refreshed row shows the one the key has now.
  Exec("update VANTORELL$SC$001 set SRCINDNAME='' where RDB$CONSTRAINT_NAME='FK_D'");
  EXPECT_TRUE(manager_->ActivateConstraint(true, "FOREIGN KEY", "FK_D", true));
  EXPECT_EQ(InCatalogue("FK_D"), 1);
  EXPECT_EQ(Scalar("select count(*) from RDB$REF_CONSTRAINTS where RDB$CONSTRAINT_NAME='FK_D'"
                   " and RDB$DELETE_RULE='CASCADE'"),
            1);
  TFbTransaction transaction(connection_.Attachment());
  TFbStatement index(transaction,
                     "select RDB$INDEX_NAME from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME='FK_D'", 3);
  index.Execute();
  ASSERT_TRUE(index.Fetch());
  const StoreRow row = Row("FOREIGN KEY", "FK_D");
  EXPECT_EQ(row.srcIndName, TrimmedRight(index.GetText(0)));
  EXPECT_FALSE(row.srcIndName.empty());
  EXPECT_EQ(row.status, kStatusActive);
  ExpectErrors("switch", {});
}

// Activating every deactivated key, without counting: the key refused at commit is recorded through
// a second transaction, with the server's text, and keeps its deactivated status.
TEST_F(ConstraintSwitchServer, ActivateAllRecordsTheFailureAtCommit) {
  EXPECT_EQ(manager_->DeactivateConstraint(true, "FOREIGN KEY", "FK_D"), 0);
  Exec("insert into D values ('v1', 9, 9)");
  EXPECT_FALSE(manager_->ActivateAll(true, "FOREIGN KEY"));
  const StoreRow row = Row("FOREIGN KEY", "FK_D");
  EXPECT_EQ(row.status, kStatusDeactivated);
  EXPECT_EQ(row.count, -1);
  EXPECT_EQ(row.integError.rfind("Failed to activate: ", 0), 0U) << row.integError;
  EXPECT_NE(row.integError.find("violation of FOREIGN KEY constraint \"FK_D\""), std::string::npos) << row.integError;
  EXPECT_EQ(InCatalogue("FK_D"), 0);
  EXPECT_EQ(Row("FOREIGN KEY", "FK_UD").status, kStatusActive);
  ExpectErrors("activate all", {"Can't activate constraint \"FK_D\" of \"FOREIGN KEY\"\r\n"});
  EXPECT_TRUE(ui_.messages.empty());
}

// The server refuses the commit of a deactivation (a commit trigger stands in for a refusal that the
// server gives only at commit): the object stays, and the row, written again through a second
// transaction, keeps its status and shows the refusal.
TEST_F(ConstraintSwitchServer, DeactivationRefusedAtCommitIsRecorded) {
  Exec("create exception E_REFUSED 'refused at commit'");
  Exec("create trigger T_REFUSE on transaction commit as begin"
       " if (exists(select 1 from VANTORELL$SC$001 where RDB$CONSTRAINT_NAME='CK_POS' and STATUS=2))"
       " then exception E_REFUSED; end");
  EXPECT_EQ(manager_->DeactivateConstraint(true, "CHECK", "CK_POS"), -1);
  const StoreRow row = Row("CHECK", "CK_POS");
  EXPECT_EQ(row.status, kStatusActive);
  EXPECT_EQ(row.count, -1);
  EXPECT_EQ(row.integError.rfind("Failed to deactivate: ", 0), 0U) << row.integError;
  EXPECT_NE(row.integError.find("refused at commit"), std::string::npos) << row.integError;
  EXPECT_EQ(row.integError.find("\r\nFailed to deactivate: "), std::string::npos) << "one failure, one text";
  EXPECT_EQ(InCatalogue("CK_POS"), 1);
  ExpectErrors("deactivate", {"Can't deactivate constraint \"CK_POS\" of \"CHECK\"\r\n"});
  EXPECT_TRUE(ui_.messages.empty());
}

// A deactivation whose second statement fails leaves the first undone too: the row is written and
// committed in the same transaction, and must not commit half a switch. (A DDL trigger refuses the
// domain's DROP CONSTRAINT after its DROP NOT NULL has run.)
TEST_F(ConstraintSwitchServer, DeactivationFailingHalfwaySwitchesNothing) {
  Exec("create domain DBOTH as integer not null check (value > 0)");
  Exec("create table DB2 (A DBOTH)");
  manager_->RescanDomains();
  ASSERT_TRUE(Row("DOMAIN", "DBOTH").found);
  Exec("create exception E_REFUSED 'refused drop'");
  Exec("create trigger T_REFUSE before alter domain as begin"
       " if (rdb$get_context('DDL_TRIGGER', 'SQL_TEXT') containing 'DROP CONSTRAINT') then exception E_REFUSED; end");
  log_.Clear();
  EXPECT_EQ(manager_->DeactivateConstraint(true, "DOMAIN", "DBOTH"), -1);
  const StoreRow row = Row("DOMAIN", "DBOTH");
  EXPECT_EQ(row.status, kStatusActive);
  EXPECT_NE(row.integError.find("refused drop"), std::string::npos) << row.integError;
  EXPECT_EQ(Scalar("select coalesce(RDB$NULL_FLAG, 0) from RDB$FIELDS where RDB$FIELD_NAME='DBOTH'"), 1);
  EXPECT_EQ(Scalar("select count(*) from RDB$FIELDS where RDB$FIELD_NAME='DBOTH' and RDB$VALIDATION_SOURCE is not null"),
            1);
  ExpectErrors("deactivate", {"Can't deactivate constraint \"DBOTH\" of \"DOMAIN\"\r\n"});
}

// A trigger is only switched: off, it leaves the row as inserted; on, it sets A again.
TEST_F(ConstraintSwitchServer, TriggerOnlySwitches) {
  EXPECT_EQ(manager_->DeactivateConstraint(true, "TRIGGER", "TR_BI"), 0);
  EXPECT_EQ(Row("TRIGGER", "TR_BI").status, kStatusDeactivated);
  EXPECT_EQ(Scalar("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME='TR_BI'"), 1);
  Exec("insert into TR values ('off', 7)");
  EXPECT_TRUE(manager_->ActivateConstraint(true, "TRIGGER", "TR_BI", true));
  EXPECT_EQ(Row("TRIGGER", "TR_BI").status, kStatusActive);
  Exec("insert into TR values ('on', 7)");
  EXPECT_EQ(Scalar("select A from TR where TAG='off'"), 7);
  EXPECT_EQ(Scalar("select A from TR where TAG='on'"), 1);
  ExpectErrors("switch", {});
}

// A UNIQUE constraint that foreign keys reference cannot be dropped: its deactivation fails and is
// recorded; once the keys on it are off it goes off, and on again before them.
TEST_F(ConstraintSwitchServer, UniqueGoesOffOnlyAfterTheForeignKeysOnIt) {
  EXPECT_EQ(manager_->DeactivateConstraint(true, "UNIQUE", "UQ_UM"), -1);
  StoreRow row = Row("UNIQUE", "UQ_UM");
  EXPECT_EQ(row.status, kStatusActive);
  EXPECT_EQ(row.integError.rfind("Failed to deactivate: ", 0), 0U) << row.integError;
  EXPECT_NE(row.integError.find("Cannot delete PRIMARY KEY being used in FOREIGN KEY definition."), std::string::npos)
      << row.integError;
  EXPECT_EQ(row.count, -1);
  EXPECT_EQ(InCatalogue("UQ_UM"), 1);
  ExpectErrors("the unique first", {"Can't deactivate constraint \"UQ_UM\" of \"UNIQUE\"\r\n"});

  manager_->DeactivateAll(true, "FOREIGN KEY");
  EXPECT_EQ(Row("FOREIGN KEY", "FK_UD").status, kStatusDeactivated);
  EXPECT_EQ(Row("FOREIGN KEY", "FK_D").status, kStatusDeactivated);
  EXPECT_EQ(manager_->DeactivateConstraint(true, "UNIQUE", "UQ_UM"), 0);
  row = Row("UNIQUE", "UQ_UM");
  EXPECT_EQ(row.status, kStatusDeactivated);
  EXPECT_EQ(row.integError, "");
  EXPECT_EQ(InCatalogue("UQ_UM"), 0);
  ExpectErrors("the keys first", {});

  EXPECT_TRUE(manager_->ActivateAll(true, "UNIQUE"));
  EXPECT_TRUE(manager_->ActivateAll(true, "FOREIGN KEY"));
  EXPECT_EQ(Row("UNIQUE", "UQ_UM").status, kStatusActive);
  EXPECT_EQ(Row("FOREIGN KEY", "FK_UD").status, kStatusActive);
  EXPECT_EQ(InCatalogue("UQ_UM") + InCatalogue("FK_UD") + InCatalogue("FK_D"), 3);
  ExpectErrors("on again", {});
  EXPECT_TRUE(ui_.messages.empty());
}

// Field lists of unequal length fail before any statement reaches the server: nothing is counted,
// deleted or added.
TEST_F(ConstraintSwitchServer, UnequalKeyFieldCountsFailBeforeAnySql) {
  const std::string unequal = "Unequal fields count for foreign key and primary key!";
  Exec("update VANTORELL$SC$001 set REFSOURCE='X'"
       " where RDB$CONSTRAINT_NAME='FK_D' and RDB$CONSTRAINT_TYPE='FOREIGN KEY'");
  EXPECT_EQ(manager_->DeactivateConstraint(true, "FOREIGN KEY", "FK_D"), 0);
  Exec("insert into D values ('v1', 9, 9)");
  log_.Clear();

  EXPECT_EQ(manager_->CountInconsistentItems(true, "FOREIGN KEY", "FK_D"), -1);
  StoreRow row = Row("FOREIGN KEY", "FK_D");
  EXPECT_EQ(row.count, -1);
  EXPECT_NE(row.countError.find(unequal), std::string::npos) << row.countError;
  log_.Clear();  // the count logs its own failure

  EXPECT_EQ(manager_->DeleteInconsistentItems(true, "FOREIGN KEY", "FK_D"), 0);
  EXPECT_EQ(Tags("D"), "a,v1");
  ExpectErrors("delete", {"Can't remove inconsistent items for  \"FK_D\" of \"FOREIGN KEY\"! Probably not all "
                          "constraint/triggers are disabled in the destination database.\r\n"});
  ASSERT_EQ(ui_.messages.size(), 1U);
  EXPECT_NE(ui_.messages[0].text.find(" Check it and try again!"), std::string::npos);
  EXPECT_EQ(ui_.messages[0].icon, MessageIcon::Error);

  EXPECT_FALSE(manager_->ActivateConstraint(true, "FOREIGN KEY", "FK_D", true));
  row = Row("FOREIGN KEY", "FK_D");
  EXPECT_EQ(row.status, kStatusDeactivated);
  EXPECT_EQ(row.integError.rfind("Failed to activate: ", 0), 0U);
  EXPECT_NE(row.integError.find(unequal), std::string::npos) << row.integError;
  EXPECT_EQ(InCatalogue("FK_D"), 0);
  EXPECT_EQ(Tags("D"), "a,v1");
  ExpectErrors("activate", {"Can't activate constraint \"FK_D\" of \"FOREIGN KEY\"\r\n"});
}

// Activating every deactivated object of a kind when none is deactivated does nothing.
TEST_F(ConstraintSwitchServer, ActivateAllOfActiveKindDoesNothing) {
  const int resets = host_.resets;
  EXPECT_TRUE(manager_->ActivateAll(true, "CHECK"));
  EXPECT_EQ(log_.Texts("ExportInfo"), std::vector<std::string>{"Activating all constraints of \"CHECK\""});
  EXPECT_EQ(Row("CHECK", "CK_POS").status, kStatusActive);
  EXPECT_EQ(InCatalogue("CK_POS"), 1);
  EXPECT_GT(host_.resets, resets);
  ExpectErrors("activate all", {});
}

// One object whose rows cannot be deleted (its table is gone) is recorded; the others are cleaned.
TEST_F(ConstraintSwitchServer, DeleteAllCleansTheOthersWhenOneFails) {
  Exec("create table GONE (TAG varchar(8), A integer, constraint CK_GONE check (A > 0))");
  manager_->RescanChecks();
  ASSERT_TRUE(Row("CHECK", "CK_GONE").found);
  Exec("drop table GONE");
  EXPECT_EQ(manager_->DeactivateConstraint(true, "CHECK", "CK_POS"), 0);
  Exec("insert into CK values ('v1', -1)");
  Exec("insert into CK values ('v2', -2)");
  ExpectErrors("prepare", {});

  // Only the deactivated rows: the gone table's row is not touched, so nothing fails.
  EXPECT_EQ(manager_->CountAllInconsistentItems(true, "CHECK", true), 2);
  ExpectErrors("count the deactivated", {});
  EXPECT_EQ(manager_->CountAllInconsistentItems(true, "CHECK", false), 2);
  EXPECT_EQ(Row("CHECK", "CK_POS").count, 2);
  EXPECT_EQ(Row("CHECK", "CK_GONE").count, -1);
  log_.Clear();  // the failed count logs itself

  EXPECT_EQ(manager_->DeleteAllInconsistentItems(true, "CHECK", false), 2);
  const StoreRow pos = Row("CHECK", "CK_POS");
  EXPECT_EQ(pos.count, 0);
  EXPECT_EQ(pos.integError, "");
  EXPECT_EQ(Tags("CK"), "a");
  const StoreRow gone = Row("CHECK", "CK_GONE");
  EXPECT_EQ(gone.count, -1);
  EXPECT_EQ(gone.integError.rfind("Failed to cleanup: ", 0), 0U) << gone.integError;
  EXPECT_NE(gone.integError.find("GONE"), std::string::npos) << gone.integError;
  EXPECT_TRUE(log_.Has("ExportWarning", "Deleted and commited 2 inconsistent items for constraints of \"CHECK\""));
  ExpectErrors("delete all", {"Can't delete inconsistent items for \"CK_GONE\" of \"CHECK\"\r\n"});
  EXPECT_TRUE(ui_.messages.empty());
}

// A temporary index for a deactivated key: made twice it is one index, dropped twice nothing fails
// and the row forgets it.
TEST_F(ConstraintSwitchServer, TemporaryIndexMadeTwiceIsOneDroppedTwiceIsNoOp) {
  const std::string tempIndexes =
      "select count(*) from RDB$INDICES where RDB$INDEX_NAME starting with 'VANTORELL$TEMPFK_'";
  EXPECT_EQ(manager_->DeactivateConstraint(true, "FOREIGN KEY", "FK_D"), 0);
  manager_->CreateTempFKIndexes(true);
  const StoreRow made = Row("FOREIGN KEY", "FK_D");
  ASSERT_TRUE(made.indexRef.has_value());
  manager_->CreateTempFKIndex(true, "FK_D");
  manager_->CreateTempFKIndexes(true);
  EXPECT_EQ(Row("FOREIGN KEY", "FK_D").indexRef, made.indexRef);
  EXPECT_EQ(Scalar(tempIndexes), 1);
  const std::string name = "VANTORELL$TEMPFK_" + std::to_string(*made.indexRef);
  EXPECT_EQ(Scalar("select count(*) from RDB$INDICES where RDB$INDEX_NAME='" + name + "' and RDB$RELATION_NAME='D'"), 1);
  EXPECT_EQ(Scalar("select count(*) from RDB$INDEX_SEGMENTS where RDB$INDEX_NAME='" + name + "'"), 2);

  manager_->DeleteTempFKIndex(true, "FK_D");
  manager_->DeleteTempFKIndex(true, "FK_D");
  manager_->DeleteTempFKIndexes(true);
  EXPECT_EQ(Scalar(tempIndexes), 0);
  EXPECT_FALSE(Row("FOREIGN KEY", "FK_D").indexRef.has_value());
  EXPECT_TRUE(log_.Has("ExportInfo", "Deleting temporary index for FK \"FK_D\""));
  ExpectErrors("make and drop", {});
  EXPECT_TRUE(ui_.messages.empty());
}

}  // namespace
}  // namespace tolvenik
