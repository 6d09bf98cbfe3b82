#pragma once
// Databases of a server test on the private Firebird 3 server: made with the client wrapper, filled
// by statements, dropped when the test ends. A fixture derives from it next to ::testing::Test,
// puts the server into server_ in SetUp (TOLVENIK_REQUIRE_SERVER(server_)) and calls
// DropCreated() in TearDown once its own connections are closed.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "TestServer.h"
#include "TestSqlReplay.h"
#include "TestSupport.h"
#include "uTargetConnection.h"
#include "uFbAttachment.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik::test {

class TargetDatabases {
protected:
  // The server part of a database name: host "/" port.
  [[nodiscard]] std::string Prefix() const { return server_->host + "/" + std::to_string(server_->port); }

  // A fresh file name in the server's data folder, dropped at the end.
  std::string NewPath(const std::string& stem) {
    static int counter = 0;
    const std::string path = server_->dataDir + "/target_" + stem + "_" + std::to_string(::getpid()) + "_" +
                             std::to_string(++counter) + ".fdb";
    created_.push_back(path);
    return path;
  }

  [[nodiscard]] fbclient::TFbConnectParams Client(const std::string& path, int dialect = 3) const {
    fbclient::TFbConnectParams params;
    params.database = Prefix() + ":" + path;
    params.user = server_->user;
    params.password = server_->password;
    params.dialect = dialect;
    return params;
  }

  // The target connection's parameters for a database of the server, as the owner logs in.
  [[nodiscard]] TTargetParams TargetParams(const std::string& path, int dialect = 3) const {
    TTargetParams params;
    params.database = Prefix() + ":" + path;
    params.user = server_->user;
    params.password = server_->password;
    params.charset = "UTF8";
    params.dialect = dialect;
    return params;
  }

  // A database made with the wrapper, detached again.
  std::string MakeDatabase(const std::string& stem, int dialect, const std::string& charset, bool forcedWrites = false) {
    const std::string path = NewPath(stem);
    fbclient::TFbCreateParams create;
    create.dialect = dialect;
    create.default_charset = charset;
    create.forced_writes = forcedWrites;
    fbclient::TFbAttachment::Create(Client(path, dialect), create).Detach();
    return path;
  }

  // The sample employee database (schema, rows, generator values) built by isql from the reference
  // script, in dialect 3 with the default character set NONE.
  std::string MakeEmployeeDatabase(const std::string& stem) {
    const std::string path = MakeDatabase(stem, 3, "NONE");
    std::string script = sql::EmployeeScriptText();
    const std::string create = "create database 'employee.fdb';";
    const size_t at = script.find(create);
    if (at != std::string::npos) script.erase(at, create.size());
    const TempDir folder;
    std::ofstream(folder / "employee.sql", std::ios::binary) << script;
    const ProgramRun run = RunProgram({"isql-fb", "-q", "-b", "-i", (folder / "employee.sql").string(), Prefix() + ":" + path},
                                      {{"ISC_USER", server_->user}, {"ISC_PASSWORD", server_->password}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return path;
  }

  // Each statement in a transaction of its own, committed.
  void RunStatements(const std::string& path, const std::vector<std::string>& statements, int dialect = 3) {
    fbclient::TFbAttachment db = fbclient::TFbAttachment::Attach(Client(path, dialect));
    for (const auto& sql : statements) {
      fbclient::TFbTransaction transaction(db);
      fbclient::TFbStatement statement(transaction, sql, dialect);
      statement.Execute();
      transaction.Commit();
    }
  }

  // The first column of the first row as an integer (nullopt: no row or NULL), read on an
  // attachment of its own.
  std::optional<std::int64_t> Figure(const std::string& path, const std::string& sql, int dialect = 3) {
    fbclient::TFbAttachment db = fbclient::TFbAttachment::Attach(Client(path, dialect));
    fbclient::TFbTransaction transaction(db);
    fbclient::TFbStatement query(transaction, sql, dialect);
    query.Execute();
    std::optional<std::int64_t> figure;
    if (query.Fetch() && !query.IsNull(0)) figure = query.GetInt64(0);
    transaction.Commit();
    return figure;
  }

  // A text column's text, an integer column's number.
  static std::string Cell(const fbclient::TFbStatement& query, int column) {
    try {
      return query.GetText(column);
    } catch (const std::exception&) {
      return std::to_string(query.GetInt64(column));
    }
  }

  // The rows of a query on a separate UTF8 attachment, each row's columns joined by "|" (NULL as
  // "<null>", CHAR padding cut).
  std::vector<std::string> Rows(const std::string& path, const std::string& sql, int dialect = 3) {
    fbclient::TFbConnectParams params = Client(path, dialect);
    params.charset = "UTF8";
    fbclient::TFbAttachment db = fbclient::TFbAttachment::Attach(params);
    fbclient::TFbTransaction transaction(db);
    fbclient::TFbStatement query(transaction, sql, dialect);
    query.Execute();
    std::vector<std::string> rows;
    while (query.Fetch()) {
      std::string row;
      for (int i = 0; i < query.ColumnCount(); ++i) {
        std::string cell = query.IsNull(i) ? "<null>" : Cell(query, i);
        while (!cell.empty() && cell.back() == ' ') cell.pop_back();
        row += (i == 0 ? "" : "|") + cell;
      }
      rows.push_back(row);
    }
    transaction.Commit();
    return rows;
  }

  // DropCreated, after checking that no log line holds the password.
  void DropCreatedNoPasswordIn(const std::vector<LogLine>& lines) {
    for (const auto& line : lines)
      EXPECT_EQ(line.text.find(server_->password), std::string::npos) << "a log line holds the password";
    DropCreated();
  }

  void DropCreated() {
    for (const auto& path : created_) {
      std::error_code error;
      if (!std::filesystem::exists(path, error)) continue;
      try {
        fbclient::TFbAttachment::Attach(Client(path)).Drop();
      } catch (const std::exception&) {
        std::filesystem::remove(path, error);
      }
    }
    created_.clear();
  }

  std::optional<TestServer> server_;
  std::vector<std::string> created_;
};

}  // namespace tolvenik::test
