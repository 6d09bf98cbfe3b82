#include "FbTestServer.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>

#include "uFbError.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik::fbclient::test {
namespace {

std::string Env(const char* name, std::string& missing) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    missing += missing.empty() ? "" : ", ";
    missing += name;
    return {};
  }
  return value;
}

bool Required() {
  const char* value = std::getenv("TOLVENIK_FB_REQUIRED");
  return value != nullptr && std::string(value) == "1";
}

}  // namespace

std::optional<TServerEnv> ServerFromEnvironment(std::string& missing) {
  missing.clear();
  TServerEnv env;
  env.host = Env("TOLVENIK_FB_HOST", missing);
  env.port = Env("TOLVENIK_FB_PORT", missing);
  env.data = Env("TOLVENIK_FB_DATA", missing);
  env.user = Env("TOLVENIK_FB_USER", missing);
  env.password = Env("TOLVENIK_FB_PASSWORD", missing);
  env.user2 = Env("TOLVENIK_FB_USER2", missing);
  env.password2 = Env("TOLVENIK_FB_PASSWORD2", missing);
  env.script = Env("TOLVENIK_FB_SCRIPT", missing);
  if (!missing.empty()) return std::nullopt;
  return env;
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
    if (Required()) GTEST_FAIL() << "The test server is required (TOLVENIK_FB_REQUIRED=1) but not set: " << missing;
    GTEST_SKIP() << "No test server: set " << missing;
  }
  server_ = *env;
}

void ServerTest::TearDown() {
  for (const std::string& path : created_) {
    try {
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
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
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
  created_.push_back(path);
  return attachment;
}

}  // namespace tolvenik::fbclient::test
