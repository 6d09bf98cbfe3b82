// The server's refusals as errors with their fields: a refused system-table update is not a lost
// connection, a constraint refused at commit leaves the attachment usable, malformed text is named,
// a wrong password is not repeated, and a server stopped under an attachment is a lost connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FbTestServer.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "uFbAttachment.h"
#include "uFbError.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik::fbclient::test {
namespace {

// The error statement raises when prepared and executed on db; fails the test when it runs.
TFbError ErrorOf(TFbAttachment& db, const std::string& sql) {
  TFbTransaction tr(db);
  try {
    TFbStatement(tr, sql).Execute();
    tr.Commit();
  } catch (const TFbError& e) {
    return e;
  }
  ADD_FAILURE() << "\"" << sql << "\" ran";
  return TFbError("no error");
}

std::int64_t CountOf(TFbAttachment& db, const std::string& sql) {
  TFbTransaction tr(db, {.read_only = true});
  TFbStatement select(tr, sql);
  select.Execute();
  EXPECT_TRUE(select.Fetch());
  return select.GetInt64(0);
}

struct RefusalCase {
  const char* name;
  bool plain_user;  // the user who owns nothing, else the database's owner
  int sql_code;
};

class ServerSystemTableUpdate : public ServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ServerSystemTableUpdate, IsRefusedAndTheConnectionStays) {
  CreateDatabase();
  TFbConnectParams params = Params(LastDatabase());
  if (GetParam().plain_user) {
    params.user = Server().user2;
    params.password = Server().password2;
  }
  TFbAttachment db = TFbAttachment::Attach(params);
  const TFbError error = ErrorOf(db, "update RDB$RELATIONS set RDB$DESCRIPTION = 'x'");
  EXPECT_FALSE(error.Codes().empty());
  EXPECT_FALSE(error.IsConnectionLost()) << error.what();
  // The owner's refusal is SQLCODE -902, the code of lost connections too.
  EXPECT_EQ(error.SqlCode(), GetParam().sql_code) << error.what();
  EXPECT_EQ(error.SqlState().size(), 5U) << error.SqlState();
  EXPECT_FALSE(error.ServerText().empty());
  EXPECT_GT(CountOf(db, "select count(*) from RDB$RELATIONS"), 0);
}

INSTANTIATE_TEST_SUITE_P(Users, ServerSystemTableUpdate,
                         ::testing::Values(RefusalCase{"Owner", false, -902}, RefusalCase{"PlainUser", true, -551}),
                         [](const auto& info) { return std::string(info.param.name); });

class ServerErrors : public ServerTest {};

TEST_F(ServerErrors, AUniqueConstraintOverDuplicatesFailsAtCommitAndTheAttachmentStaysUsable) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v integer)");
  RunSql(db, "insert into t (v) select 1 from rdb$database union all select 1 from rdb$database");
  TFbTransaction tr(db);
  TFbStatement(tr, "alter table t add constraint t_unique unique (v)").Execute();
  EXPECT_THROW(tr.Commit(), TFbError);
  EXPECT_FALSE(tr.IsActive());
  EXPECT_EQ(CountOf(db, "select count(*) from t"), 2);
  EXPECT_EQ(CountOf(db, "select count(*) from rdb$relation_constraints where rdb$constraint_name = 'T_UNIQUE'"), 0);
}

TEST_F(ServerErrors, TextThatIsNotUtf8IsAMalformedString) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (v varchar(10) character set utf8)");
  TFbTransaction tr(db);
  TFbStatement insert(tr, "insert into t (v) values (?)");
  insert.SetText(0, "\xC3\x28 bad", kCharsetUtf8);
  try {
    insert.Execute();
    FAIL() << "malformed text was stored";
  } catch (const TFbError& e) {
    EXPECT_TRUE(e.HasCode(isc_malformed_string)) << e.what();
    EXPECT_NE(std::string(e.what()).find("Malformed string"), std::string::npos) << e.what();
    EXPECT_FALSE(e.IsConnectionLost());
  }
}

TEST_F(ServerErrors, AWrongPasswordIsRefusedWithoutRepeatingIt) {
  CreateDatabase();
  TFbConnectParams params = Params(LastDatabase());
  params.password = "Wr0ng-" + Server().password + "-pw";
  try {
    (void)TFbAttachment::Attach(params);
    FAIL() << "attached with a wrong password";
  } catch (const TFbError& e) {
    const std::string message = e.what();
    EXPECT_TRUE(e.HasCode(isc_login)) << message;
    EXPECT_EQ(message.find(params.password), std::string::npos);
    EXPECT_EQ(message.find(Server().password), std::string::npos);
    EXPECT_NE(message.find(params.user), std::string::npos) << message;
    EXPECT_NE(message.find(LastDatabase()), std::string::npos) << message;
  }
}

TEST_F(ServerErrors, AnExactValueThatDoesNotFitItsParameterIsRefusedBeforeTheServer) {
  TFbAttachment db = CreateDatabase();
  RunSql(db, "create table t (s smallint, n numeric(4,2))");
  TFbTransaction tr(db);
  TFbStatement insert(tr, "insert into t (s, n) values (?, ?)");
  EXPECT_THROW(insert.SetInt64(0, 32768), TFbError);
  EXPECT_THROW(insert.SetInt64(0, 1, 5), TFbError);     // 100000
  EXPECT_THROW(insert.SetInt64(1, 12345, -3), TFbError);  // 12.345 has a digit too many
  EXPECT_THROW(insert.SetInt64(1, 32768, -2), TFbError);  // 327.68 overflows the SMALLINT storage
  EXPECT_THROW(insert.Execute(), TFbError) << "a parameter left unset";
  insert.SetInt64(0, -32768);
  insert.SetInt64(1, -3276800, -4);
  insert.Execute();
  EXPECT_EQ(insert.RowsAffected(), 1);
}

TEST_F(ServerErrors, AServerStoppedUnderAnAttachmentIsAConnectionLost) {
  // A private server of this test, in a folder of its own, with passwords of its own.
  tolvenik::test::TempDir folder;
  tolvenik::test::PrivateServer server(Server().script, folder / "server");
  ASSERT_TRUE(server.Started()) << server.StartOutput();
  TFbConnectParams params =
      Params(Server().host + "/" + std::to_string(server.Port()) + ":" + (server.DataDir() / "lost.fdb").string());
  params.user = "SYSDBA";
  params.password = server.Password();
  TFbAttachment db = TFbAttachment::Create(params, QuickCreate());
  TFbTransaction tr(db);
  server.Stop();
  try {
    TFbStatement select(tr, "select count(*) from rdb$relations");
    select.Execute();
    FAIL() << "a statement ran on a stopped server";
  } catch (const TFbError& e) {
    EXPECT_TRUE(e.IsConnectionLost()) << e.what();
  }
}

}  // namespace
}  // namespace tolvenik::fbclient::test
