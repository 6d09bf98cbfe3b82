/*
 * Ties a server test to the environment's server and to databases that last no longer than the
 * test. SetUp must fill server_ first, because NewDatabasePath and Params build on it.
 * CreateDatabase notes in created_ each path it has created, and TearDown attaches to these paths
 * again to drop them.
 */
#include "FbTestServer.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>

#include "TestServer.h"
#include "uFbError.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik::fbclient::test {
namespace {

}  // namespace

std::optional<TServerEnv> ServerFromEnvironment(std::string& missing) {
  missing.clear();
  const std::optional<tolvenik::test::TestServer> server = tolvenik::test::TestServerFromEnvironment(&missing);
  if (!server) return std::nullopt;
  return TServerEnv{server->host,     std::to_string(server->port), server->dataDir,   server->user,
                    server->password, server->user2,                server->password2, server->script};
}

void RunSql(TFbAttachment& db, const std::string& sql, int dialect) {
  TFbTransaction tr(db);
  TFbStatement(tr, sql, dialect).Execute();
  tr.Commit();
}

TFbCreateParams QuickCreate() {
  TFbCreateParams create;
  create.forced_writes = false;
  return create;
}

void ServerTest::SetUp() {
  std::string missing;
  auto env = ServerFromEnvironment(missing);
  if (!env) {
    // Both macros return from SetUp, so server_ stays empty and the test body does not run.
    // TearDown still runs, but created_ is empty then.
    if (tolvenik::test::TestServerRequired()) GTEST_FAIL() << "The test server is required (TOLVENIK_FB_REQUIRED=1) but not set: " << missing;
    GTEST_SKIP() << "No test server: set " << missing;
  }
  server_ = *env;
}

void ServerTest::TearDown() {
  for (const std::string& path : created_) {
    try {
      // Dropping needs an attachment, and the test's own local ones are gone by now. The catch is
      // inside the loop, so one failed drop is reported and the other databases still get their
      // turn.
      TFbAttachment::Attach(Params(path)).Drop();
    } catch (const TFbError& e) {
      ADD_FAILURE() << "Cannot drop " << path << ": " << e.what();
    }
  }
}

std::string ServerTest::NewDatabasePath() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // The suite name of a parameterized test holds a slash, which would act as a folder in the path:
  // "Choices/ServerCreate" becomes "Choices_ServerCreate".
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  // The process id keeps parallel test processes apart, and the counter keeps apart the calls
  // within one process.
  return server_.host + "/" + server_.port + ":" + server_.data + "/fbc_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter) + "_" + name + ".fdb";
}

TFbConnectParams ServerTest::Params(const std::string& database, const std::string& charset, int dialect) const {
  TFbConnectParams params;
  params.database = database;
  params.user = server_.user;
  params.password = server_.password;
  params.charset = charset;
  params.dialect = dialect;
  return params;
}

TFbAttachment ServerTest::CreateDatabase(const TFbCreateParams& create, const std::string& charset) {
  const std::string path = NewDatabasePath();
  TFbAttachment attachment = TFbAttachment::Create(Params(path, charset, create.dialect), create);
  // Noted only after Create has returned: if it throws, TearDown has nothing to drop for this
  // path.
  created_.push_back(path);
  return attachment;
}

}  // namespace tolvenik::fbclient::test
