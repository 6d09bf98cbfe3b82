#pragma once
// The Firebird server the client wrapper's tests talk to, read from the environment
// (TOLVENIK_FB_HOST, _PORT, _DATA, _USER, _PASSWORD, _USER2, _PASSWORD2, _SCRIPT). Without it a
// server test skips, or fails when TOLVENIK_FB_REQUIRED=1. Each test creates its own databases,
// and the fixture drops them. Passwords are never printed.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "uFbAttachment.h"

namespace tolvenik::fbclient::test {

struct TServerEnv {
  std::string host;
  std::string port;
  std::string data;  // a folder the server can create databases in
  std::string user;
  std::string password;
  std::string user2;  // a user who owns nothing
  std::string password2;
  std::string script;  // start <folder> / stop <folder> of a private server
};

// The server of the environment; empty with the names of the missing variables in missing.
std::optional<TServerEnv> ServerFromEnvironment(std::string& missing);

// Runs one statement in a transaction of its own and commits.
void RunSql(TFbAttachment& db, const std::string& sql, int dialect = 3);

// A test database: forced writes off, so that the tests do not wait on the disk.
TFbCreateParams QuickCreate();

class ServerTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] const TServerEnv& Server() const { return server_; }
  // "<host>/<port>:<data>/<unique name>.fdb"
  [[nodiscard]] std::string NewDatabasePath();
  [[nodiscard]] TFbConnectParams Params(const std::string& database, const std::string& charset = "UTF8",
                                        int dialect = 3) const;
  // Creates a database of its own for the test; the fixture drops it at the end.
  TFbAttachment CreateDatabase(const TFbCreateParams& create = QuickCreate(), const std::string& charset = "UTF8");
  [[nodiscard]] const std::string& LastDatabase() const { return created_.back(); }

private:
  TServerEnv server_;
  std::vector<std::string> created_;
};

}  // namespace tolvenik::fbclient::test
