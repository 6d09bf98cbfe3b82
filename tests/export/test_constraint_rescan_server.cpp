// The rescans against the private Firebird 3 server: a fixture schema with every kind of integrity
// object and its variants (key rules, keys and uniques over two fields, descending, expression,
// inactive and temporary indexes, stub triggers and procedures, domains, lower-case and quoted
// names) is registered into the store as expected, never with objects of system relations, of the
// store itself or a temporary index; a second rescan keeps one row per (name, kind) with its texts
// and counts and marks what went away; a failing kind is rolled back and the next kinds still run.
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

// Every kind and variant the rescans tell apart.
const std::vector<std::string> kFixtureSchema = {
    "create domain D_NN integer not null",
    "create domain D_CHK integer check (value > 0)",
    "create exception E_STORE 'the store refuses the row'",
    "create table MASTER (ID integer not null primary key, CODE integer not null, K1 integer not null, "
    "K2 integer not null, constraint UQ_MASTER_K unique (K2, K1))",
    "create table DETAIL (ID integer not null, MASTER_ID integer, A integer, B integer, R_ID integer, N_DOM D_NN, "
    "C_DOM D_CHK, NAME varchar(20) not null, constraint PK_DETAIL primary key (ID), "
    "constraint FK_CASCADE foreign key (MASTER_ID) references MASTER (ID) on delete cascade on update set null, "
    "constraint FK_TWO foreign key (A, B) references MASTER (K2, K1), "
    "constraint FK_RESTRICT foreign key (R_ID) references MASTER (ID), "
    "constraint CK_DETAIL check (NEW.NAME <> 'it''s new.'))",
    "create table \"lower tab\" (\"Fld\"\"q\" integer not null, \"id\" integer, "
    "constraint \"fk lower\" foreign key (\"id\") references MASTER (ID) on delete no action, "
    "constraint \"ck lower\" check (\"Fld\"\"q\" > 0), constraint \"uq lower\" unique (\"Fld\"\"q\", \"id\"))",
    "create index \"lower idx\" on \"lower tab\" (\"Fld\"\"q\")",
    "create index \"it's idx\" on \"lower tab\" (\"id\")",
    "create descending index IX_DESC on DETAIL (NAME, ID)",
    "create index IX_EXPR on DETAIL computed by (upper(NAME))",
    "create index IX_INACTIVE on DETAIL (A)",
    "alter index IX_INACTIVE inactive",
    "create unique index UX_CODE on MASTER (CODE)",
    "create index VANTORELL$TEMPFK_7 on DETAIL (B)",
    "create trigger TR_ACTIVE for DETAIL before insert as begin new.A = 1; end",
    "create trigger TR_INACTIVE for DETAIL inactive before update as begin new.A = 2; end",
    "create trigger TR_STUB for MASTER after insert "
    "AS BEGIN /*removed by VANTORELL*/ POST_EVENT '$$VANTORELL$$'; END",
    "create trigger TR_NEAR_STUB for MASTER after update "
    "AS BEGIN /*removed by VANTORELL*/  POST_EVENT '$$VANTORELL$$'; END",
    "create trigger TR_CONNECT on connect as begin end",
    "create procedure P_ONE returns (X integer) as begin X = 1; suspend; end",
    "create procedure P_STUB as BEGIN /*removed by VANTORELL*/ EXIT; END",
    "create procedure P_NEAR_STUB as BEGIN /*removed by VANTORELL*/  EXIT; END",
};

// The registered rows of the schema, per kind, ordered by name, as StoreRows writes them: name |
// relation | source, the foreign-key columns when any is set (reference relation and source, match,
// update and delete rules, enforcing index), the unique flag and index type when not NULL, status.
struct TKindRows {
  const char* kind;
  std::vector<std::string> rows;
};
const std::vector<TKindRows> kRegistered = {
    {"FOREIGN KEY",
     {"FK_CASCADE|DETAIL|MASTER_ID|MASTER(ID) FULL/SET NULL/CASCADE index FK_CASCADE|status 0",
      "FK_RESTRICT|DETAIL|R_ID|MASTER(ID) FULL/RESTRICT/RESTRICT index FK_RESTRICT|status 0",
      "FK_TWO|DETAIL|A, B|MASTER(K2, K1) FULL/RESTRICT/RESTRICT index FK_TWO|status 0",
      "fk lower|lower tab|id|MASTER(ID) FULL/RESTRICT/NO ACTION index fk lower|status 0"}},
    // Not the UNIQUE constraints Firebird 3 lists for its own tables.
    {"UNIQUE", {"UQ_MASTER_K|MASTER|K2, K1|status 0", "uq lower|lower tab|Fld\"q, id|status 0"}},
    {"CHECK",
     {"CK_DETAIL|DETAIL|check (NEW.NAME <> 'it''s new.')|status 0",
      "ck lower|lower tab|check (\"Fld\"\"q\" > 0)|status 0"}},
    // The primary keys' columns (MASTER.ID, DETAIL.ID) are left out on Firebird 3.
    {"NOT NULL",
     {"DETAIL:NAME|DETAIL|NAME|status 0", "MASTER:CODE|MASTER|CODE|status 0", "MASTER:K1|MASTER|K1|status 0",
      "MASTER:K2|MASTER|K2|status 0", "lower tab:Fld\"q|lower tab|Fld\"q|status 0"}},
    // Not the inactive one, the stub, the database trigger nor the checks' and keys' own.
    {"TRIGGER",
     {"TR_ACTIVE|DETAIL|as begin new.A = 1; end|status 0",
      "TR_NEAR_STUB|MASTER|AS BEGIN /*removed by VANTORELL*/  POST_EVENT '$$VANTORELL$$'; END|status 0"}},
    {"DOMAIN", {"D_CHK||check (value > 0)|status 0", "D_NN|||unique 1|status 0"}},
    // Not the inactive index (it is not selected at all), the temporary one nor the constraints'
    // indexes; an expression index has no fields.
    {"INDEX",
     {"IX_DESC|DETAIL|NAME, ID|unique 0|type 1|status 0", "IX_EXPR|DETAIL||unique 0|type 0|status 0",
      "UX_CODE|MASTER|CODE|unique 1|type 0|status 0", "it's idx|lower tab|id|unique 0|type 0|status 0",
      "lower idx|lower tab|Fld\"q|unique 0|type 0|status 0"}},
    {"STPROC", {}},
};
constexpr int kIndexRows = 6;  // the INDEX entry above

// The status texts of the full rescan: each kind's scan text, its total, then the empty text.
const std::vector<std::string> kFullRescanStatusTexts = {
    "Scan database for relation FK constraints", "Found 4 FK constraints. Registering...", "",
    "Scan database for unique constraints",      "Found 2 uniques. Registering...",        "",
    "Scan database for Check constraints",       "Found 2 check constraints. Registering...", "",
    "Scan database for Not Null constraints",    "Found 5 Not Null constraints. Registering...", "",
    "Scan database for triggers",                "Found 3 triggers. Registering...",       "",
    "Scan database for Domain constraints",      "Found 2 domain(s) with constraints. Registering...", "",
    "Scan database for indices",                 "Found 5 indices. Registering...",        "",
};

// A host that also counts the message pumps.
class PumpCountingHost final : public test::RecordingHost {
public:
  void ProcessMessages() override { ++pumps; }
  int pumps = 0;
};

class ConstraintRescanServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    path_ = MakeDatabase("rescan", 3, "UTF8");
    RunStatements(path_, kFixtureSchema);
    connection_.Connect(TargetParams(path_));
  }

  void TearDown() override {
    connection_.Disconnect();
    DropCreated();
  }

  // Statements on the target, each committed.
  void Run(const std::vector<std::string>& statements) {
    for (const auto& sql : statements) {
      fbclient::TFbTransaction transaction(connection_.Attachment());
      fbclient::TFbStatement statement(transaction, sql, 3);
      statement.Execute();
      transaction.Commit();
    }
  }

  // The store's rows of a kind as the table above writes them, ordered by name.
  std::vector<std::string> StoreRows(const std::string& kind) {
    fbclient::TFbTransaction transaction(connection_.Attachment(), ReadOnlyTransactionParams());
    fbclient::TFbStatement query(
        transaction,
        "select RDB$CONSTRAINT_NAME, RDB$RELATION_NAME, RDB$SOURCE, REFRELATION_NAME, REFSOURCE, RDB$MATCH_OPTION, "
        "RDB$UPDATE_RULE, RDB$DELETE_RULE, SRCINDNAME, RDB$UNIQUE_FLAG, RDB$INDEX_TYPE, STATUS from VANTORELL$SC$001 "
        "where RDB$CONSTRAINT_TYPE = ? order by RDB$CONSTRAINT_NAME",
        3);
    query.SetText(0, kind, fbclient::kCharsetNone);
    query.Execute();
    std::vector<std::string> rows;
    while (query.Fetch()) {
      const auto text = [&](int i) { return query.IsNull(i) ? std::string() : TrimRight(query.GetText(i)); };
      std::string row = text(0) + "|" + text(1) + "|" + text(2);
      if (!(text(3) + text(4) + text(5) + text(6) + text(7) + text(8)).empty())
        row += "|" + text(3) + "(" + text(4) + ") " + text(5) + "/" + text(6) + "/" + text(7) + " index " + text(8);
      if (!query.IsNull(9)) row += "|unique " + std::to_string(query.GetInt64(9));
      if (!query.IsNull(10)) row += "|type " + std::to_string(query.GetInt64(10));
      row += "|status " + std::to_string(query.GetInt64(11));
      rows.push_back(row);
    }
    return rows;
  }

  // Relations the store names for any kind: none may be a system relation or the store.
  std::vector<std::string> StoredRelations() {
    fbclient::TFbTransaction transaction(connection_.Attachment(), ReadOnlyTransactionParams());
    fbclient::TFbStatement query(transaction,
                                 "select distinct RDB$RELATION_NAME from VANTORELL$SC$001 where RDB$RELATION_NAME <> ''", 3);
    query.Execute();
    std::vector<std::string> relations;
    while (query.Fetch()) relations.push_back(TrimRight(query.GetText(0)));
    return relations;
  }

  // The (name, kind) pairs stored more than once.
  std::int64_t DuplicatePairs() {
    fbclient::TFbTransaction transaction(connection_.Attachment(), ReadOnlyTransactionParams());
    fbclient::TFbStatement query(transaction,
                                 "select count(*) from (select RDB$CONSTRAINT_NAME from VANTORELL$SC$001 group by "
                                 "RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE having count(*) > 1)",
                                 3);
    query.Execute();
    query.Fetch();
    return query.GetInt64(0);
  }

  // INTEGERRORMESSAGE | COUNTERRORMESSAGE | INCONSISTENTITEMS of one row.
  std::string Texts(const std::string& kind, const std::string& name) {
    fbclient::TFbTransaction transaction(connection_.Attachment(), ReadOnlyTransactionParams());
    fbclient::TFbStatement query(transaction,
                                 "select INTEGERRORMESSAGE, COUNTERRORMESSAGE, INCONSISTENTITEMS from VANTORELL$SC$001 "
                                 "where RDB$CONSTRAINT_TYPE = ? and RDB$CONSTRAINT_NAME = ?",
                                 3);
    query.SetText(0, kind, fbclient::kCharsetNone);
    query.SetText(1, name, fbclient::kCharsetUtf8);
    query.Execute();
    if (!query.Fetch()) return "no row";
    return (query.IsNull(0) ? "-" : query.GetText(0)) + "|" + (query.IsNull(1) ? "-" : query.GetText(1)) + "|" +
           (query.IsNull(2) ? "-" : std::to_string(query.GetInt64(2)));
  }

  void ExpectRegistered(const std::vector<TKindRows>& expected) {
    for (const auto& kind : expected) {
      SCOPED_TRACE(kind.kind);
      EXPECT_EQ(StoreRows(kind.kind), kind.rows);
    }
  }

  void ExpectNoExportErrors() {
    EXPECT_EQ(log_.Count("ExportError"), 0u) << (log_.Texts("ExportError").empty() ? "" : log_.Texts("ExportError")[0]);
    EXPECT_TRUE(ui_.messages.empty());
  }

  static std::string TrimRight(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  // The expected rows with the given rows' statuses changed.
  static std::vector<TKindRows> WithStatus(std::vector<TKindRows> rows,
                                           const std::vector<std::pair<std::string, std::string>>& changes) {
    for (auto& kind : rows)
      for (auto& row : kind.rows)
        for (const auto& [name, status] : changes)
          if (row.rfind(name + "|", 0) == 0) row = row.substr(0, row.size() - 1) + status;
    return rows;
  }

  test::RecordingLog log_;
  PumpCountingHost host_;
  test::ScriptedUi ui_;
  ScopedEngineServices services_{&log_, &host_, &ui_};
  TTargetConnection connection_;
  std::string path_;
};

// The manager made on a new target creates the store and registers every kind but the stored
// procedures, which only their own rescan registers.
TEST_F(ConstraintRescanServer, FullRescanRegistersEveryKind) {
  DBConstrainter constrainter(connection_, true, true);
  ASSERT_FALSE(constrainter.IsNotReady());
  ASSERT_TRUE(constrainter.Profile().firebird3);
  ExpectNoExportErrors();
  ExpectRegistered(kRegistered);
  for (const auto& relation : StoredRelations()) {
    EXPECT_NE(relation.rfind("RDB$", 0), 0u) << relation;
    EXPECT_NE(relation.rfind("MON$", 0), 0u) << relation;
    EXPECT_NE(relation, "VANTORELL$SC$001");
  }
  EXPECT_EQ(host_.statusTexts, kFullRescanStatusTexts);
  EXPECT_EQ(host_.lastProgress, 0);
  EXPECT_GE(host_.pumps, 7);  // at least the first row of each kind

  host_.statusTexts.clear();
  constrainter.RescanStProcs();
  ExpectNoExportErrors();
  EXPECT_EQ(StoreRows("STPROC"),
            (std::vector<std::string>{"P_NEAR_STUB||BEGIN /*removed by VANTORELL*/  EXIT; END|status 0",
                                      "P_ONE||begin X = 1; suspend; end|status 0"}));
  EXPECT_EQ(host_.statusTexts, (std::vector<std::string>{"Scan database for stored procedures",
                                                         "Found 3 stored procedures. Registering...", ""}));
}

// A second rescan keeps one row per (name, kind) and the rows' texts and counts; what was
// dropped, switched off or cleared stays stored as Deactivated, and objects made since are added.
TEST_F(ConstraintRescanServer, SecondRescanKeepsRowsAndMarksWhatWentAway) {
  DBConstrainter constrainter(connection_, true, true);
  ASSERT_FALSE(constrainter.IsNotReady());
  ExpectNoExportErrors();
  Run({"update VANTORELL$SC$001 set INTEGERRORMESSAGE = 'old failure', COUNTERRORMESSAGE = 'old count', "
       "INCONSISTENTITEMS = 7 where RDB$CONSTRAINT_NAME in ('CK_DETAIL', 'TR_ACTIVE', 'FK_TWO', 'IX_DESC')",
       "alter table DETAIL drop constraint CK_DETAIL", "drop trigger TR_ACTIVE",
       "alter table DETAIL drop constraint FK_RESTRICT", "alter table \"lower tab\" drop constraint \"uq lower\"",
       "alter table MASTER alter CODE drop not null", "alter index IX_DESC inactive", "alter domain D_NN drop not null",
       "alter index IX_INACTIVE active"});

  constrainter.RescanAll(true);
  ExpectNoExportErrors();
  EXPECT_EQ(DuplicatePairs(), 0);
  auto expected = WithStatus(kRegistered, {{"CK_DETAIL", "2"},
                                           {"TR_ACTIVE", "2"},
                                           {"FK_RESTRICT", "2"},
                                           {"uq lower", "2"},
                                           {"MASTER:CODE", "2"},
                                           {"IX_DESC", "2"},
                                           {"D_NN", "2"}});
  expected[kIndexRows].rows.insert(expected[kIndexRows].rows.begin() + 2, "IX_INACTIVE|DETAIL|A|unique 0|type 0|status 0");
  ExpectRegistered(expected);
  for (const auto& [kind, name] : std::vector<std::pair<std::string, std::string>>{
           {"CHECK", "CK_DETAIL"}, {"TRIGGER", "TR_ACTIVE"}, {"FOREIGN KEY", "FK_TWO"}, {"INDEX", "IX_DESC"}}) {
    EXPECT_EQ(Texts(kind, name), "old failure|old count|7") << kind << " " << name;
  }
}

// A kind whose storing fails is logged and shown with its prefix and rolled back, so its rows keep
// their statuses; the kinds after it are still rescanned. A trigger on the store itself is never
// registered.
TEST_F(ConstraintRescanServer, FailingKindIsRolledBackAndTheNextKindsRun) {
  DBConstrainter constrainter(connection_, true, true);
  ASSERT_FALSE(constrainter.IsNotReady());
  ExpectNoExportErrors();
  Run({"create trigger TR_STORE_GUARD for VANTORELL$SC$001 before update as begin "
       "if (new.RDB$CONSTRAINT_TYPE = 'CHECK' and new.STATUS = 0) then exception E_STORE; end",
       "alter table DETAIL drop constraint CK_DETAIL", "alter table MASTER add constraint CK_NEW check (CODE > 0)",
       "drop trigger TR_ACTIVE", "create index IX_NEW on MASTER (K1)"});

  constrainter.RescanAll(true);
  const auto errors = log_.Texts("ExportError");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("DBConstrainter.RescanChecks: \r\n\r\n", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("the store refuses the row"), std::string::npos) << errors[0];
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, errors[0]);
  EXPECT_EQ(ui_.messages[0].caption, ApplicationTitle());
  EXPECT_EQ(ui_.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(host_.statusTexts.back(), "");
  EXPECT_EQ(host_.lastProgress, 0);

  // CHECK as before: CK_DETAIL still Active, CK_NEW not added. The later kinds saw the changes.
  auto expected = WithStatus(kRegistered, {{"TR_ACTIVE", "2"}});
  expected[kIndexRows].rows.insert(expected[kIndexRows].rows.begin() + 2, "IX_NEW|MASTER|K1|unique 0|type 0|status 0");
  ExpectRegistered(expected);
  EXPECT_EQ(StoreRows("TRIGGER").size(), 2u);  // not TR_STORE_GUARD
}

}  // namespace
}  // namespace tolvenik
