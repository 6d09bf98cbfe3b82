// Databases, transactions and statements through the server: a create reads back as created, a
// generator of a dialect-1 database holds a 64-bit value for a dialect-3 client, statements count
// the rows they touch and name their columns, and transactions end as their options say.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "FbTestServer.h"
#include "uFbAttachment.h"
#include "uFbError.h"
#include "uFbLibrary.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik::fbclient::test {
namespace {

// Gives the first column of the first row without its trailing spaces, since a CHAR column comes
// padded to its full length. The caller passes the dialect because a database created with dialect
// 1 is also read with it.
std::string TextOf(TFbAttachment& db, const std::string& sql, int dialect = 3) {
  TFbTransaction tr(db, {.read_only = true});
  TFbStatement select(tr, sql, dialect);
  select.Execute();
  EXPECT_TRUE(select.Fetch());
  std::string text = select.GetText(0);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Each call begins a transaction of its own, so it counts what is committed at that time and not
// what another transaction still holds open.
std::int64_t CountOf(TFbAttachment& db, const std::string& sql) {
  TFbTransaction tr(db, {.read_only = true, .isolation = TFbIsolation::ReadCommitted});
  TFbStatement select(tr, sql);
  select.Execute();
  EXPECT_TRUE(select.Fetch());
  return select.GetInt64(0);
}

struct CreateCase {
  const char* name;
  int page_size;
  int page_size_read;  // the server's choice
  const char* charset;
  int dialect;
  bool forced_writes;  // as read back
  bool set_forced_writes = true;  // false: the server's default (on), whatever forced_writes says
};

class ServerCreate : public ServerTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(ServerCreate, TheDatabaseReadsBackAsCreated) {
  const CreateCase& c = GetParam();
  TFbCreateParams create;
  create.page_size = c.page_size;
  create.default_charset = c.charset;
  create.dialect = c.dialect;
  // When the write mode is left to the server, the create asks for the opposite of what is
  // expected. In WriteModeLeftToTheServer forced_writes is false here while true must read back,
  // so a create that passed the value on in spite of set_forced_writes would fail the test.
  create.forced_writes = c.set_forced_writes ? c.forced_writes : !c.forced_writes;
  create.set_forced_writes = c.set_forced_writes;
  TFbAttachment db = CreateDatabase(create);
  const TFbDatabaseInfo info = db.Info();
  EXPECT_EQ(info.page_size, c.page_size_read);
  EXPECT_EQ(info.dialect, c.dialect);
  EXPECT_EQ(info.forced_writes, c.forced_writes);
  // The server reports the file without host and port, so they are put in front again. The texts
  // match only if the data folder is spelled as the server itself reports it.
  EXPECT_EQ(Server().host + "/" + Server().port + ":" + info.file_name, LastDatabase());
  EXPECT_NE(info.server_version.find("Firebird 3"), std::string::npos) << info.server_version;
  EXPECT_EQ(TextOf(db, "select rdb$character_set_name from rdb$database", c.dialect), c.charset);
}

// The first two rows ask for forced writes on and then off, so both settings are seen to arrive.
// Only the third leaves the choice to the server.
INSTANTIATE_TEST_SUITE_P(Choices, ServerCreate,
                         ::testing::Values(CreateCase{"SmallPageBecomesTheMinimum", 1024, 4096, "WIN1251", 1, true},
                                           CreateCase{"LargePage", 16384, 16384, "UTF8", 3, false},
                                           CreateCase{"WriteModeLeftToTheServer", 8192, 8192, "UTF8", 3, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class ServerAttach : public ServerTest {};

TEST_F(ServerAttach, TheClientLibraryIsChosenPerConnectionByPath) {
  // Only the database is wanted here. The returned attachment is a temporary that ends with this
  // statement, and LastDatabase gives the path for the attach below.
  CreateDatabase();
  TFbConnectParams params = Params(LastDatabase());
  // The client library has to be installed at exactly this path, or the first Attach throws and
  // the test fails.
  params.client_library = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
  TFbAttachment db = TFbAttachment::Attach(params);
  EXPECT_EQ(db.Library().path, params.client_library);
  EXPECT_EQ(db.Info().dialect, 3);
  db.Detach();
  EXPECT_FALSE(db.IsAttached());

  // Nothing but the library path changes, so the failure can come from nothing else. The error
  // must hold the path letter for letter, its upper-case folder included.
  params.client_library = "/nonexistent/LIBS/libfbclient.so";
  try {
    (void)TFbAttachment::Attach(params);
    FAIL() << "attached through a missing client library";
  } catch (const TFbError& e) {
    EXPECT_NE(std::string(e.what()).find(params.client_library), std::string::npos) << e.what();
  }
}

class ServerStatements : public ServerTest {};

TEST_F(ServerStatements, AGeneratorOfADialect1DatabaseHoldsTheLargest64BitValue) {
  TFbCreateParams create = QuickCreate();
  create.dialect = 1;
  CreateDatabase(create);
  // The database stays at dialect 1 while this connection and the statements below use dialect 3.
  TFbAttachment db = TFbAttachment::Attach(Params(LastDatabase(), "UTF8", 3));
  // RunSql commits each statement, so the generator exists for good before the next transaction
  // sets it.
  RunSql(db, "create generator g");
  RunSql(db, "SET GENERATOR g TO 9223372036854775807");
  TFbTransaction tr(db, {.read_only = true});
  // A step of 0 reads the generator without moving it. The value is 2^63 - 1, which a double
  // cannot hold exactly, so a read that passed through one would not compare equal.
  TFbStatement select(tr, "select gen_id(g, 0) from rdb$database");
  select.Execute();
  ASSERT_TRUE(select.Fetch());
  EXPECT_EQ(select.GetInt64(0), std::numeric_limits<std::int64_t>::max());
}

// A scaled integer read as a double is the nearest double to its decimal value: 0.3, not
// 0.30000000000000004.
TEST_F(ServerStatements, AScaledIntegerReadsAsTheNearestDouble) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v numeric(9,1), w numeric(18,4))");
  TFbTransaction tr(db);
  TFbStatement insert(tr, "insert into t (v, w) values (?, ?)");
  // The last argument is the decimal exponent: 3 with -1 is 0.3, and 7 with -4 is 0.0007. Both
  // match the scales of their columns.
  insert.SetInt64(0, 3, -1);
  insert.SetInt64(1, 7, -4);
  insert.Execute();
  TFbStatement select(tr, "select v, w from t");
  select.Execute();
  ASSERT_TRUE(select.Fetch());
  // The comparison is exact on purpose. EXPECT_DOUBLE_EQ allows a few units in the last place and
  // would let a badly rounded value pass.
  EXPECT_EQ(select.GetDouble(0), 0.3);
  EXPECT_EQ(select.GetDouble(1), 0.0007);
  tr.Commit();
}

TEST_F(ServerStatements, InsertUpdateAndDeleteCountTheRowsTheyTouch) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v integer)");
  TFbTransaction tr(db);
  TFbStatement insert(tr, "insert into t (v) values (?)");
  // One prepared statement runs three times, and the count is that of the last run, not a running
  // total: it is 1 each time.
  for (int v : {1, 2, 3}) {
    insert.SetInt64(0, v);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected(), 1);
  }
  // The table holds 1, 2, 3 and gains 11, 12, 13. The rows being added are not copied again, so
  // the count is 3.
  TFbStatement copy(tr, "insert into t (v) select v + 10 from t");
  copy.Execute();
  EXPECT_EQ(copy.RowsAffected(), 3);
  // Of 1, 2, 3, 11, 12, 13 the four above 2 match and become 4, 12, 13, 14. All six rows are then
  // below 100 for the delete.
  TFbStatement update(tr, "update t set v = v + 1 where v > ?");
  update.SetInt64(0, 2);
  update.Execute();
  EXPECT_EQ(update.RowsAffected(), 4);
  TFbStatement remove(tr, "delete from t where v < ?");
  remove.SetInt64(0, 100);
  remove.Execute();
  EXPECT_EQ(remove.RowsAffected(), 6);
  tr.Commit();
}

TEST_F(ServerStatements, ColumnsHaveTheirNamesAliasesAndTables) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table people (full_name varchar(20), born date)");
  TFbTransaction tr(db);
  TFbStatement select(tr, "select p.full_name as who, p.born, 1 + 1 as two from people p");
  // The columns are described once the statement is prepared, so there is no Execute in this test.
  // Names written without quotes come back in upper case.
  ASSERT_EQ(select.ColumnCount(), 3);
  EXPECT_EQ(select.Column(0).name, "FULL_NAME");
  EXPECT_EQ(select.Column(0).alias, "WHO");
  EXPECT_EQ(select.Column(0).relation, "PEOPLE");
  // Without an "as" the alias is the column's own name.
  EXPECT_EQ(select.Column(1).alias, "BORN");
  // DATE is a plain date in dialect 3, whereas in dialect 1 it would be a timestamp.
  EXPECT_EQ(select.Column(1).type, SQL_TYPE_DATE);
  EXPECT_EQ(select.Column(2).alias, "TWO");
  EXPECT_EQ(select.ParamCount(), 0);
  // Columns count from 0, so 3 is the first index past the end.
  EXPECT_THROW((void)select.Column(3), TFbError);
}

TEST_F(ServerStatements, AStatementReturningValuesGivesItsOneRow) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (id integer generated by default as identity, v varchar(10))");
  TFbTransaction tr(db);
  TFbStatement insert(tr, "insert into t (v) values (?) returning id, v");
  insert.SetText(0, "first", kCharsetUtf8);
  insert.Execute();
  // The returned values are fetched like a row of a cursor, though the statement is an insert. The
  // second Fetch must report the end and not give the same row again.
  ASSERT_TRUE(insert.Fetch());
  EXPECT_EQ(insert.GetInt64(0), 1);
  EXPECT_EQ(insert.GetText(1), "first");
  EXPECT_FALSE(insert.Fetch());
}

TEST_F(ServerStatements, ARowIsReadEvenAfterTheCursorIsReopened) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v integer)");
  RunSql(db, "insert into t (v) select 7 from rdb$database");
  TFbTransaction tr(db);
  TFbStatement select(tr, "select v from t where v = ?");
  for (int round = 0; round < 2; ++round) {
    select.SetInt64(0, 7);
    select.Execute();
    ASSERT_TRUE(select.Fetch());  // the first row only: the next Execute closes the cursor
    EXPECT_EQ(select.GetInt64(0), 7);
  }
  // The last round took the only row with a 7, so this Fetch reaches the end and leaves no current
  // row to read.
  EXPECT_FALSE(select.Fetch());
  EXPECT_THROW((void)select.GetInt64(0), TFbError) << "no current row after the end";
}

class ServerTransactions : public ServerTest {};

TEST_F(ServerTransactions, ATransactionLeftActiveRollsBackAtTheEndOfItsScope) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v integer)");
  {
    // No Commit follows, so leaving the block destroys the transaction while it is active. The
    // count of 0 below comes from a new transaction and shows that the insert was undone.
    TFbTransaction tr(db);
    TFbStatement(tr, "insert into t (v) select 1 from rdb$database").Execute();
    EXPECT_TRUE(tr.IsActive());
  }
  EXPECT_EQ(CountOf(db, "select count(*) from t"), 0);
  TFbTransaction tr(db);
  // An ended transaction does not start again by itself, and a Commit on it throws instead of
  // passing unnoticed.
  tr.Rollback();
  EXPECT_FALSE(tr.IsActive());
  EXPECT_THROW(tr.Commit(), TFbError);
}

TEST_F(ServerTransactions, AReadOnlyTransactionRefusesWrites) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v integer)");
  TFbTransaction tr(db, {.read_only = true});
  // Preparing the insert is allowed in a read-only transaction. The statement is made outside the
  // try because the refusal is expected from Execute.
  TFbStatement insert(tr, "insert into t (v) values (1)");
  try {
    insert.Execute();
    FAIL() << "a read-only transaction wrote";
  } catch (const TFbError& e) {
    EXPECT_TRUE(e.HasCode(isc_read_only_trans)) << e.what();
  }
}

struct IsolationCase {
  const char* name;
  TFbIsolation isolation;
  bool sees_later_commits;
};

class ServerIsolation : public ServerTest, public ::testing::WithParamInterface<IsolationCase> {};

TEST_P(ServerIsolation, ATransactionSeesOthersCommitsAsItsIsolationSays) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v integer)");
  TFbTransaction reader(db, {.read_only = true, .isolation = GetParam().isolation});
  TFbStatement count(reader, "select count(*) from t");
  // The first count shows the empty table and leaves the reader's transaction open, so the later
  // commit falls within its life.
  count.Execute();
  ASSERT_TRUE(count.Fetch());
  EXPECT_EQ(count.GetInt64(0), 0);
  // RunSql inserts and commits in a second transaction on the same attachment while the reader is
  // still active.
  RunSql(db, "insert into t (v) select 1 from rdb$database");
  // The same statement runs again in the same transaction, so only the isolation decides the
  // result: Concurrency keeps its snapshot and counts 0, ReadCommitted sees the new row and counts
  // 1.
  count.Execute();
  ASSERT_TRUE(count.Fetch());
  EXPECT_EQ(count.GetInt64(0), GetParam().sees_later_commits ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, ServerIsolation,
                         ::testing::Values(IsolationCase{"Concurrency", TFbIsolation::Concurrency, false},
                                           IsolationCase{"ReadCommitted", TFbIsolation::ReadCommitted, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvenik::fbclient::test
