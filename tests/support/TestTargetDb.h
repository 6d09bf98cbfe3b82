#pragma once
// A database of one test on the private Firebird server: made on construction (forced writes off,
// so that a test stays quick), dropped on destruction (or removed as a file when the server cannot
// drop it), with a short way to run statements in it. Header only: only tests that link the client
// wrapper include it.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "TestServer.h"
#include "uFbAttachment.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik::test {

class TestTargetDb {
public:
  TestTargetDb(const TestServer& server, const std::string& stem, int dialect = 3, const std::string& charset = "UTF8")
      : server_(server), dialect_(dialect), charset_(charset) {
    static std::atomic<int> counter{0};
    path_ = server.dataDir + "/" + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".fdb";
    fbclient::TFbCreateParams create;
    create.dialect = dialect;
    create.default_charset = charset;
    create.forced_writes = false;
    fbclient::TFbAttachment::Create(Client(), create).Detach();
  }
  ~TestTargetDb() {
    try {
      fbclient::TFbAttachment::Attach(Client()).Drop();
    } catch (const std::exception&) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  TestTargetDb(const TestTargetDb&) = delete;
  TestTargetDb& operator=(const TestTargetDb&) = delete;

  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] int Dialect() const { return dialect_; }
  [[nodiscard]] const std::string& Charset() const { return charset_; }
  // The database as a connection names it: "host/port:path".
  [[nodiscard]] std::string Database() const { return server_.host + "/" + std::to_string(server_.port) + ":" + path_; }
  [[nodiscard]] fbclient::TFbConnectParams Client() const {
    fbclient::TFbConnectParams params;
    params.database = Database();
    params.user = server_.user;
    params.password = server_.password;
    params.charset = charset_;
    params.dialect = dialect_;
    return params;
  }
  // Runs each statement in a transaction of its own, on an attachment of its own.
  void Run(const std::vector<std::string>& statements) const {
    fbclient::TFbAttachment db = fbclient::TFbAttachment::Attach(Client());
    for (const auto& sql : statements) {
      fbclient::TFbTransaction transaction(db);
      fbclient::TFbStatement statement(transaction, sql, dialect_);
      statement.Execute();
      transaction.Commit();
    }
  }

private:
  TestServer server_;
  int dialect_;
  std::string charset_;
  std::string path_;
};

}  // namespace tolvenik::test
