// The constraint store as the data module meets it, against the private Firebird 3 server: the store
// made from every start state with only what is missing, a log-in that may not or cannot make it,
// the store's rows per kind with the figures of the status bars, the integrity entry points that
// keep the row a view stands on, and the target's table list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "uConstraintItem.h"
#include "uData.h"
#include "uDBConstrainter.h"
#include "uFbAttachment.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uTargetConnection.h"

namespace tolvenik {
namespace {

class IntegrityDataServer : public test::EngineFixture, public test::TargetDatabases {
protected:
  void SetUp() override { TOLVENIK_REQUIRE_SERVER(server_); }

  void TearDown() override {
    data_.Disconnect();
    if (server_) DropCreatedNoPasswordIn(log.lines);
  }

  [[nodiscard]] TTargetParams Target(const std::string& path, bool plainUser = false) const {
    TTargetParams params = TargetParams(path);
    if (plainUser) {
      params.user = server_->user2;
      params.password = server_->password2;
    }
    return params;
  }

  // A new dialect-3 UTF8 database holding what the statements make (each committed on its own).
  std::string MakeDatabase(const std::string& stem, const std::vector<std::string>& statements) {
    const std::string path = TargetDatabases::MakeDatabase("integrity_" + stem, 3, "UTF8");
    RunStatements(path, statements);
    return path;
  }

  [[nodiscard]] bool StoreExists(const std::string& path) {
    return Figure(path, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'VANTORELL$SC$001'") == 1;
  }

  // A dialog that logs in with the given parameters, as the target dialog would.
  static TTargetDialog LogIn(const TTargetParams& params) {
    return [params](TTargetConnection& connection, const TTargetRequest&) {
      try {
        connection.Connect(params);
      } catch (const std::exception&) {
      }
    };
  }

  [[nodiscard]] std::vector<std::string> ExportErrors() const { return log.Texts("ExportError"); }

  TdmData data_;
};

// The store's table, its two indexes and its generator: whatever a database already has of them is
// kept as it is (the rows of the table, the generator's value), only what is missing is made.
TEST_F(IntegrityDataServer, StoreIsMadeOfWhatIsMissingOnly) {
  const std::string table = std::string("CREATE TABLE VANTORELL$SC$001 (RDB$CONSTRAINT_NAME CHAR(128) CHARACTER SET ") +
                            "UNICODE_FSS, RDB$CONSTRAINT_TYPE CHAR(128) CHARACTER SET NONE, RDB$RELATION_NAME CHAR(128) " +
                            "CHARACTER SET UNICODE_FSS, RDB$SOURCE BLOB SUB_TYPE 1 CHARACTER SET UNICODE_FSS, " +
                            "REFRELATION_NAME CHAR(128) CHARACTER SET UNICODE_FSS, REFSOURCE BLOB SUB_TYPE 1 CHARACTER " +
                            "SET UNICODE_FSS, RDB$MATCH_OPTION CHAR(32), RDB$UPDATE_RULE CHAR(32), RDB$DELETE_RULE " +
                            "CHAR(32), INTEGERRORMESSAGE BLOB SUB_TYPE 1 CHARACTER SET UNICODE_FSS, COUNTERRORMESSAGE " +
                            "BLOB SUB_TYPE 1 CHARACTER SET UNICODE_FSS, INCONSISTENTITEMS INTEGER, STATUS INTEGER NOT " +
                            "NULL, RDB$DESCRIPTION BLOB SUB_TYPE 1 CHARACTER SET UNICODE_FSS, RDB$UNIQUE_FLAG INTEGER, " +
                            "RDB$INDEX_TYPE INTEGER, INDEXREF INTEGER, SRCINDNAME CHAR(128) CHARACTER SET UNICODE_FSS)";
  const std::string keptRow =
      "insert into VANTORELL$SC$001 (RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, STATUS, INCONSISTENTITEMS) values "
      "('KEPT', 'STPROC', 1, 7)";
  struct Case {
    const char* state;
    std::vector<std::string> statements;
    bool rowKept;
    std::int64_t generatorValue;
  };
  const Case cases[] = {
      {"nothing", {}, false, 0},
      {"table only", {table, keptRow}, true, 0},
      {"table and indexes",
       {table, keptRow, "CREATE INDEX VANTORELL$ISC$CT ON VANTORELL$SC$001 (RDB$CONSTRAINT_TYPE)",
        "CREATE INDEX VANTORELL$ISC$CN ON VANTORELL$SC$001 (RDB$CONSTRAINT_NAME)"},
       true,
       0},
      {"generator only", {"CREATE GENERATOR VANTORELL$GSC", "SET GENERATOR VANTORELL$GSC TO 5"}, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string path = MakeDatabase("store", c.statements);
    TTargetConnection connection;
    connection.Connect(Target(path));
    {
      DBConstrainter constrainter(connection, true, true);
      EXPECT_FALSE(constrainter.IsNotReady());
    }
    connection.Disconnect();
    EXPECT_TRUE(StoreExists(path));
    EXPECT_EQ(Figure(path, "select count(*) from RDB$INDICES where RDB$INDEX_NAME in ('VANTORELL$ISC$CT', "
                           "'VANTORELL$ISC$CN') and RDB$RELATION_NAME = 'VANTORELL$SC$001'"),
              2);
    EXPECT_EQ(Figure(path, "select GEN_ID(VANTORELL$GSC, 0) from RDB$DATABASE"), c.generatorValue);
    // A row of a kind the full rescan never touches keeps everything it had.
    EXPECT_EQ(Figure(path, "select INCONSISTENTITEMS from VANTORELL$SC$001 where RDB$CONSTRAINT_NAME = 'KEPT' and "
                           "STATUS = 1"),
              c.rowKept ? std::optional<std::int64_t>(7) : std::nullopt);
    EXPECT_TRUE(ExportErrors().empty()) << ExportErrors().front();
    EXPECT_TRUE(ui.questions.empty()) << "made without a question";
  }
}

// A store index the server refuses to make (here a DDL trigger refuses it) costs speed, not the
// store: the check succeeds, the other index is made and the refusal is a warning.
TEST_F(IntegrityDataServer, AStoreIndexThatCannotBeMadeLeavesTheStoreUsable) {
  const std::string path = MakeDatabase(
      "index", {"create exception NO_INDEX 'no index here'",
                "create trigger REFUSE_INDEX before create index as begin if (rdb$get_context('DDL_TRIGGER', "
                "'OBJECT_NAME') = 'VANTORELL$ISC$CT') then exception NO_INDEX; end",
                "create table T (A integer check (A > 0))"});
  TTargetConnection connection;
  connection.Connect(Target(path));
  {
    DBConstrainter constrainter(connection, true, true);
    EXPECT_FALSE(constrainter.IsNotReady());
  }
  connection.Disconnect();
  EXPECT_EQ(Figure(path, "select count(*) from RDB$INDICES where RDB$INDEX_NAME = 'VANTORELL$ISC$CT'"), 0);
  EXPECT_EQ(Figure(path, "select count(*) from RDB$INDICES where RDB$INDEX_NAME = 'VANTORELL$ISC$CN'"), 1);
  EXPECT_EQ(Figure(path, "select count(*) from VANTORELL$SC$001 where RDB$CONSTRAINT_TYPE = 'CHECK'"), 1);
  EXPECT_TRUE(ExportErrors().empty()) << ExportErrors().front();
  EXPECT_TRUE(log.HasContaining("ExportWarning", "The index VANTORELL$ISC$CT of the constraint store was not made"));
  EXPECT_TRUE(ui.messages.empty());
}

// A log-in into a database without the store asks first: No makes nothing and gives the connection
// up; Yes makes the store and stays connected. A user who may not make tables is told the server's
// reason, and the connection is given up as well.
TEST_F(IntegrityDataServer, LogInMakesTheStoreOnlyWhenAllowedAndAble) {
  const std::string path = MakeDatabase("login", {"create table T (A integer check (A > 0))"});
  bool quote = false;
  ui.yesNoAnswers = {false};
  EXPECT_FALSE(data_.LoginToDatabase(LogIn(Target(path)), 3, "UTF8", quote, false, 0, {}));
  EXPECT_FALSE(data_.IsConnected());
  EXPECT_EQ(data_.Constrainter(), nullptr);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            "To run export the extractor has to create persistent table to store deactivated constraints\r\nDo you "
            "allow to create it and continue?");
  EXPECT_FALSE(StoreExists(path));
  EXPECT_TRUE(ui.messages.empty());

  EXPECT_FALSE(data_.LoginToDatabase(LogIn(Target(path, true)), 3, "UTF8", quote, true, 0, {}));
  EXPECT_FALSE(data_.IsConnected());
  EXPECT_FALSE(StoreExists(path));
  ASSERT_EQ(ExportErrors().size(), 1u);
  EXPECT_EQ(ExportErrors()[0].rfind("DBConstrainter.CheckAndCreateStoreConstraintTable: \r\n", 0), 0u);
  EXPECT_NE(ExportErrors()[0].find("There is no privilege for this operation"), std::string::npos) << ExportErrors()[0];
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, ExportErrors()[0]);
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
  log.Clear();
  ui.messages.clear();

  ui.yesNoAnswers = {true};
  ASSERT_TRUE(data_.LoginToDatabase(LogIn(Target(path)), 3, "UTF8", quote, false, 0, {}));
  EXPECT_TRUE(data_.StoreReady());
  EXPECT_TRUE(StoreExists(path));
  EXPECT_TRUE(ExportErrors().empty()) << ExportErrors().front();
  // The rescan that followed found the table's check.
  const TStoreDataSet& checks = data_.StoreDataSet(TConstraintKind::Check);
  ASSERT_TRUE(checks.IsOpen());
  ASSERT_EQ(checks.RowCount(), 1);
  EXPECT_EQ(std::get<std::string>(checks.Value(0, "RDB$RELATION_NAME")), "T");
  EXPECT_EQ(std::get<std::int64_t>(checks.Value(0, "STATUS")), 0);
}

// Five checks, two switched off: the status bar's figures read "3/2"; the entry points leave the
// view on the row it stood on, with every row as the target now holds it.
TEST_F(IntegrityDataServer, EntryPointsKeepTheRowAndTheFiguresFollow) {
  const std::string path = MakeDatabase(
      "entry", {"create table T (A integer, constraint C1 check (A > 1), constraint C2 check (A > 2), constraint C3 "
                "check (A > 3), constraint C4 check (A > 4), constraint C5 check (A > 5))"});
  bool quote = false;
  std::vector<TConstraintKind> opened;
  data_.OnStoreDataSetOpened = [&opened](TConstraintKind kind) { opened.push_back(kind); };
  ASSERT_TRUE(data_.LoginToDatabase(LogIn(Target(path)), 3, "UTF8", quote, true, 0, {}));
  EXPECT_EQ(opened.size(), 7u) << "every kind but the stored procedures";
  TStoreDataSet& checks = data_.StoreDataSet(TConstraintKind::Check);
  ASSERT_EQ(checks.RowCount(), 5);
  EXPECT_EQ(data_.CountsText(TConstraintKind::Check), "5/0");

  checks.SetCurrentRow(3);  // C4
  EXPECT_EQ(data_.DeactivateConstraint(TConstraintKind::Check, quote, "C2"), 0);
  EXPECT_EQ(data_.DeactivateConstraint(TConstraintKind::Check, quote, "C5"), 0);
  ASSERT_EQ(checks.CurrentRow(), 3);
  EXPECT_EQ(std::get<std::string>(checks.Value(checks.CurrentRow(), "RDB$CONSTRAINT_NAME")), "C4");
  EXPECT_EQ(std::get<std::int64_t>(checks.Value(1, "STATUS")), kStatusDeactivated) << "the rows were read again";
  EXPECT_EQ(data_.CountActive(TConstraintKind::Check), 3);
  EXPECT_EQ(data_.CountDeactivated(TConstraintKind::Check), 2);
  EXPECT_EQ(data_.CountsText(TConstraintKind::Check), "3/2");
  EXPECT_EQ(data_.SumInconsistentItems(TConstraintKind::Check), 0);

  // A row whose key is gone leaves the view where the re-read put it.
  checks.SetCurrentRow(4);  // C5
  RunStatements(path, {"delete from VANTORELL$SC$001 where RDB$CONSTRAINT_NAME = 'C5'"});
  EXPECT_TRUE(data_.ActivateConstraint(TConstraintKind::Check, quote, "C2"));
  EXPECT_EQ(checks.RowCount(), 4);
  EXPECT_EQ(checks.CurrentRow(), 0);
  EXPECT_EQ(data_.CountsText(TConstraintKind::Check), "4/0");

  // Only counts that were made add up: a pending or failed one (-1) does not.
  RunStatements(path, {"update VANTORELL$SC$001 set INCONSISTENTITEMS = 3 where RDB$CONSTRAINT_NAME = 'C1'",
                       "update VANTORELL$SC$001 set INCONSISTENTITEMS = -1 where RDB$CONSTRAINT_NAME = 'C3'"});
  EXPECT_EQ(data_.SumInconsistentItems(TConstraintKind::Check), 3);

  // Switching a kind on answers as the export needs it: the rows still counted for checks (all
  // counted again), whether all switched on for indexes, nothing for triggers.
  // C5 was switched off (dropped) and its row deleted: no rescan finds it again.
  data_.RescanKind(TConstraintKind::Check, quote);
  data_.DeactivateAll(TConstraintKind::Check, quote);
  EXPECT_EQ(data_.CountsText(TConstraintKind::Check), "0/4");
  RunStatements(path, {"insert into T values (2)"});
  const TdmData::TActivateAllResult checksOn = data_.ActivateAll(TConstraintKind::Check, quote);
  EXPECT_EQ(checksOn.sum, 3) << "2 violates C2, C3 and C4";
  EXPECT_EQ(data_.CountsText(TConstraintKind::Check), "4/0");
  EXPECT_FALSE(checksOn.allOn);
  const TdmData::TActivateAllResult indexesOn = data_.ActivateAll(TConstraintKind::Index, quote);
  EXPECT_EQ(indexesOn.allOn, true);
  EXPECT_FALSE(indexesOn.sum);
  const TdmData::TActivateAllResult triggersOn = data_.ActivateAll(TConstraintKind::Trigger, quote);
  EXPECT_FALSE(triggersOn.sum || triggersOn.allOn);
  EXPECT_TRUE(ExportErrors().empty()) << ExportErrors().front();

  // Disconnected, the figures are 0 and nothing runs.
  data_.Disconnect();
  EXPECT_EQ(data_.CountActive(TConstraintKind::Check), 0);
  EXPECT_EQ(data_.DeactivateConstraint(TConstraintKind::Check, quote, "C1"), -1);
  EXPECT_FALSE(data_.ActivateConstraint(TConstraintKind::Check, quote, "C1"));
  EXPECT_FALSE(checks.IsOpen());
}

// A dialect-1 connection to a dialect-3 database: the stored check compares two quoted columns,
// which only the database's own dialect reads as columns. Valid rows are neither counted nor
// deleted, and the check switches off and on again.
TEST_F(IntegrityDataServer, ADialectOneConnectionReadsTheDatabasesChecksInItsOwnDialect) {
  const std::string path =
      MakeDatabase("dialect", {"create table P (\"Start\" integer, \"End\" integer, constraint CK check (\"Start\" <= "
                               "\"End\"))",
                               "insert into P values (1, 2)", "insert into P values (3, 4)"});
  TTargetParams params = Target(path);
  params.dialect = 1;
  bool quote = true;
  ASSERT_TRUE(data_.LoginToDatabase(LogIn(params), 1, "UTF8", quote, true, 0, {}));
  ASSERT_EQ(data_.ExportDataBase().Dialect(), 1);
  EXPECT_EQ(data_.CountInconsistentItems(TConstraintKind::Check, quote, "CK"), 0);
  EXPECT_EQ(data_.DeleteInconsistentItems(TConstraintKind::Check, quote, "CK"), 0);
  EXPECT_EQ(data_.DeactivateConstraint(TConstraintKind::Check, quote, "CK"), 0);
  EXPECT_TRUE(data_.ActivateConstraint(TConstraintKind::Check, quote, "CK"));
  data_.Disconnect();
  EXPECT_EQ(Figure(path, "select count(*) from P"), 2);
  EXPECT_EQ(Figure(path, "select count(*) from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'CK'"), 1);
  EXPECT_TRUE(ExportErrors().empty()) << ExportErrors().front();
}

// The table list: user tables in name order, never views; the store only with the system tables.
TEST_F(IntegrityDataServer, TableListWithAndWithoutSystemTables) {
  const std::string path = MakeDatabase("tables", {"create table \"b lower\" (A integer)", "create table A (A integer)",
                                                   "create view V as select A from A"});
  bool quote = false;
  ASSERT_TRUE(data_.LoginToDatabase(LogIn(Target(path)), 3, "UTF8", quote, true, 0, {}));
  std::vector<std::string> list = {"stale"};
  data_.GetTableList(data_.ExportDataBase(), list, false);
  EXPECT_EQ(list, (std::vector<std::string>{"A", "b lower"}));
  data_.GetTableList(data_.ExportDataBase(), list, true);
  EXPECT_NE(std::find(list.begin(), list.end(), "RDB$RELATIONS"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "VANTORELL$SC$001"), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), "V"), list.end());
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // A database not connected is connected first.
  data_.ExportDataBase().Disconnect();
  data_.GetTableList(data_.ExportDataBase(), list, false);
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace tolvenik
