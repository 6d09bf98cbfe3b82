// The target connection without a window, against the private Firebird 3 server: creating with the
// chosen page size and write mode, logging in with the checks of dialect, character set and
// external functions, the sequence list, and what the log holds (never a password). The dialog's
// answers are scripted.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "uCreateDbLogic.h"
#include "uData.h"
#include "uTargetConnection.h"
#include "uFbAttachment.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik {
namespace {

namespace fs = std::filesystem;
using fbclient::TFbAttachment;

struct Shown {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::Information;
  bool owned = false;
};

class ScriptedTargetUi final : public ITargetUi {
public:
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon, bool owned) override {
    messages.push_back({text, caption, icon, owned});
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    questions.push_back({text, caption, MessageIcon::Question, true});
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<Shown> messages;
  std::vector<Shown> questions;
  std::deque<bool> answers;  // No when empty
};

class RecordingLog final : public IEngineLog {
public:
  void Error(const std::string& t) override { lines.push_back(t); }
  void Warning(const std::string& t) override { lines.push_back(t); }
  void Info(const std::string& t) override { lines.push_back(t); }
  void DebugInfo(const std::string& t) override { lines.push_back(t); }
  void ExportError(const std::string& t) override { lines.push_back(t); }
  void ExportWarning(const std::string& t) override { lines.push_back(t); }
  void ExportInfo(const std::string& t) override { lines.push_back(t); }
  [[nodiscard]] bool Holds(const std::string& piece) const {
    for (const auto& line : lines)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

class TargetConnectionServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    RememberedTarget() = TRememberedTarget{};
  }

  void TearDown() override {
    data_.Disconnect();
    // No password in any log line, whatever the test did.
    if (server_) {
      for (const auto& line : log_.lines) {
        EXPECT_EQ(line.find(server_->password), std::string::npos) << "a log line holds the password";
      }
    }
    DropCreated();
  }

  [[nodiscard]] fbclient::TFbDatabaseInfo InfoOf(const std::string& path) {
    return TFbAttachment::Attach(Client(path)).Info();
  }

  // The dialog, with the fields a user would fill in.
  TTargetDialog Dialog(const std::function<void(TTargetForm&)>& fill, std::optional<TTargetForm>* seen = nullptr) {
    return [this, fill, seen](TTargetConnection& connection, const TTargetRequest& request) {
      TCreateDbLogic logic(connection, request, "/nonexistent-program-folder", server_->password);
      logic.form.localServer = false;
      logic.form.serverName = Prefix();
      logic.form.user = server_->user;
      fill(logic.form);
      lastCaption_ = logic.Caption();
      lastWriteModeEnabled_ = logic.WriteModeEnabled();
      logic.ConnectClick(ui_);
      if (seen != nullptr) *seen = logic.form;
    };
  }

  RecordingLog log_;
  ScopedEngineServices services_{&log_, nullptr, nullptr};
  ScriptedTargetUi ui_;
  TdmData data_;
  std::string lastCaption_;
  bool lastWriteModeEnabled_ = false;
};

// Creating: page size 1024 (which Firebird 3 raises to 4096) with each write mode, and 16384; "Leave as is..." keeps the server's default (on).
TEST_F(TargetConnectionServer, CreatesWithPageSizeAndWriteMode) {
  struct Case {
    int writeMode;
    bool forcedWrites;
    const char* pageSize;
    int serverPageSize;  // Firebird 3 makes its smallest page, 4096, of a smaller one
  };
  for (const Case c : {Case{kForcedWritesOff, false, "1024", 4096}, Case{kForcedWritesOn, true, "1024", 4096},
                       Case{kWriteModeLeave, true, "1024", 4096}, Case{kForcedWritesOff, false, " 16384 ", 16384}}) {
    SCOPED_TRACE(std::to_string(c.writeMode) + " " + c.pageSize);
    const std::string path = NewPath("create");
    bool quote = false;
    ASSERT_TRUE(data_.CreateDatabase(Dialog([&](TTargetForm& f) {
                                       f.dbPath = path;
                                       f.pageSize = c.pageSize;
                                       f.charset = "WIN1252";
                                       f.writeMode = c.writeMode;
                                     }),
                                     3, "WIN1252", quote, 0));
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(lastCaption_, "Create new database and login");
    EXPECT_TRUE(lastWriteModeEnabled_);
    EXPECT_TRUE(quote);
    const fbclient::TFbDatabaseInfo info = data_.ExportDataBase().Attachment().Info();
    EXPECT_EQ(info.page_size, c.serverPageSize);
    EXPECT_EQ(info.forced_writes, c.forcedWrites);
    EXPECT_EQ(info.dialect, 3);
    // The connection reconnected after creating carries no write flag and keeps the parameters.
    EXPECT_EQ(data_.ExportDataBase().Params().charset, "WIN1252");
    EXPECT_TRUE(log_.Holds("Creating database \"" + path + "\""));
    data_.Disconnect();
  }
}

// A log-in shows "Leave as is..." disabled and leaves the database's forced writes alone.
TEST_F(TargetConnectionServer, LoginLeavesForcedWritesAsTheyWere) {
  for (const bool forcedWrites : {false, true}) {
    SCOPED_TRACE(forcedWrites);
    const std::string path = MakeDatabase("fw", 3, "UTF8", forcedWrites);
    std::optional<TTargetForm> seen;
    bool quote = true;
    ASSERT_TRUE(data_.LoginToDatabase(Dialog([&](TTargetForm& f) { f.dbPath = path; }, &seen), 3, "UTF8", quote,
                                      /*dontAsk=*/true, 0, "Connection to the target database"));
    EXPECT_EQ(seen->writeMode, kWriteModeLeave);
    EXPECT_FALSE(lastWriteModeEnabled_);
    EXPECT_EQ(lastCaption_, "Connection to the target database");
    EXPECT_EQ(data_.ExportDataBase().Attachment().Info().forced_writes, forcedWrites);
    data_.Disconnect();
    EXPECT_EQ(InfoOf(path).forced_writes, forcedWrites);
  }
  EXPECT_TRUE(ui_.questions.empty());
}

// Dialect 3 chosen for a dialect-1 database asks and, on Yes, reconnects with 1; dialect 1 chosen
// for a dialect-3 database does not ask.
TEST_F(TargetConnectionServer, DialectCheck) {
  struct Case {
    int databaseDialect;
    const char* chosen;
    std::deque<bool> answers;
    bool asks;
    const char* formDialect;
    int connectionDialect;
    bool quote;
  };
  const std::vector<Case> cases = {
      {1, "3", {true}, true, "1", 1, false},
      {1, "3", {false}, true, "3", 1, false},
      {3, "1", {}, false, "1", 1, false},
      {3, "3", {}, false, "3", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.databaseDialect) + " chosen " + c.chosen);
    const std::string path = MakeDatabase("dialect", c.databaseDialect, "UTF8");
    ui_.questions.clear();
    ui_.answers = c.answers;
    std::optional<TTargetForm> seen;
    bool quote = !c.quote;
    ASSERT_TRUE(data_.LoginToDatabase(Dialog([&](TTargetForm& f) {
                                        f.dbPath = path;
                                        f.dialect = c.chosen;
                                        f.charset = "UTF8";
                                      }, &seen),
                                      3, "UTF8", quote, true, 0, "Connect"));
    ASSERT_EQ(ui_.questions.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(ui_.questions[0].text, "Attention!\r\nNative SQL dialect for this database is 1\r\nBut you have selected "
                                       "3\r\nDo you want to correct it?");
      EXPECT_EQ(ui_.questions[0].caption, "Wrong initial parameters!");
    }
    EXPECT_EQ(seen->dialect, c.formDialect);
    EXPECT_EQ(data_.ExportDataBase().Dialect(), c.connectionDialect);
    EXPECT_EQ(quote, c.quote);
    data_.Disconnect();
  }
}

// Another character set than the database's asks; on Yes the database's goes into the form and the
// connection. A database without a default character set compares as an empty name.
TEST_F(TargetConnectionServer, CharsetCheck) {
  struct Case {
    const char* databaseCharset;
    const char* chosen;
    bool answer;
    const char* question;  // nullptr: no question
    const char* formCharset;
  };
  const std::vector<Case> cases = {
      {"UTF8", "utf8", true, nullptr, "utf8"},
      {"UTF8", "WIN1252", true,
       "Attention!\r\nNative code page for this database is UTF8\r\nBut you have selected WIN1252\r\nDo you want to "
       "correct it?",
       "UTF8"},
      {"UTF8", "WIN1252", false, "", "WIN1252"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.databaseCharset) + " chosen " + c.chosen);
    const std::string path = MakeDatabase("charset", 3, c.databaseCharset);
    ui_.questions.clear();
    ui_.answers = {c.answer};
    std::optional<TTargetForm> seen;
    bool quote = false;
    ASSERT_TRUE(data_.LoginToDatabase(Dialog([&](TTargetForm& f) {
                                        f.dbPath = path;
                                        f.charset = c.chosen;
                                      }, &seen),
                                      3, c.chosen, quote, true, 0, {}));
    ASSERT_EQ(ui_.questions.size(), c.question == nullptr ? 0u : 1u);
    if (c.question != nullptr && *c.question != '\0') {
      EXPECT_EQ(ui_.questions[0].text, c.question);
    }
    EXPECT_EQ(seen->charset, c.formCharset);
    EXPECT_EQ(data_.ExportDataBase().Params().charset, c.formCharset);
    data_.Disconnect();
  }
}

// Firebird 3 stores a name for every database (NONE without one given); older servers leave it
// NULL, which compares as an empty name: choosing "NONE" then asks to correct it to "".
TEST(TargetCharsetRules, NullCountsAsEmpty) {
  struct Case {
    std::optional<std::string> stored;
    const char* chosen;
    bool asks;
  };
  for (const Case& c : {Case{std::nullopt, "NONE", true}, Case{std::nullopt, " ", false},
                        Case{std::string("UTF8    "), "utf8", false}, Case{std::string("NONE"), "WIN1252", true}}) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(CharsetDiffers(NativeCharsetName(c.stored), c.chosen), c.asks);
  }
  EXPECT_EQ(WrongParameterQuestion("code page", NativeCharsetName(std::nullopt), "NONE"),
            "Attention!\r\nNative code page for this database is \r\nBut you have selected NONE\r\nDo you want to correct it?");
}

// The warning lists the module of a declared external function only: not ib_udf, fbudf, nor a PSQL
// function (which Firebird 3 lists in RDB$FUNCTIONS without a module).
TEST_F(TargetConnectionServer, ExternalFunctionWarning) {
  struct Case {
    std::vector<std::string> ddl;
    std::string warning;  // empty: none
  };
  const std::string ibUdf =
      "declare external function lower_ib cstring(255) returns cstring(255) free_it entry_point 'IB_UDF_lower' module_name "
      "'ib_udf'";
  const std::string fbUdf =
      "declare external function fb_round integer returns integer by descriptor entry_point 'fbround' module_name 'fbudf'";
  const std::string psql = "create function psql_one returns integer as begin return 1; end";
  const std::string mine =
      "declare external function my_fn integer returns integer by value entry_point 'my_fn' module_name 'mylib'";
  const std::vector<Case> cases = {
      {{ibUdf, fbUdf, psql}, ""},
      {{ibUdf, psql, mine},
       "This database contains links to external UDFs:\r\n    mylib\r\nMake sure that they are properly installed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    const std::string path = MakeDatabase("udf", 3, "UTF8");
    RunStatements(path, c.ddl);
    ui_.messages.clear();
    bool quote = false;
    ASSERT_TRUE(data_.LoginToDatabase(Dialog([&](TTargetForm& f) {
                                        f.dbPath = path;
                                        f.charset = "UTF8";
                                      }),
                                      3, "UTF8", quote, true, 0, {}));
    if (c.warning.empty()) {
      EXPECT_TRUE(ui_.messages.empty());
    } else {
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_EQ(ui_.messages[0].text, c.warning);
      EXPECT_EQ(ui_.messages[0].icon, MessageIcon::Warning);
      EXPECT_TRUE(ui_.messages[0].owned);
    }
    data_.Disconnect();
  }
}

// The sequence list: every generator counted from 1, values exact up to 2^63-1, names as the
// catalogue writes them; disconnecting empties it and ends the store.
TEST_F(TargetConnectionServer, SequencesAndDisconnect) {
  const std::string path = MakeDatabase("seq", 3, "UTF8");
  RunStatements(path, {"create sequence seq_max", "alter sequence seq_max restart with 9223372036854775807",
             "create sequence \"Odd \"\"q\"\" name\"", "alter sequence \"Odd \"\"q\"\" name\" restart with -5"});
  bool quote = false;
  ASSERT_TRUE(data_.LoginToDatabase(Dialog([&](TTargetForm& f) {
                                      f.dbPath = path;
                                      f.charset = "UTF8";
                                    }),
                                    3, "UTF8", quote, true, 0, {}));
  EXPECT_TRUE(data_.StoreReady());
  std::optional<std::int64_t> max;
  std::optional<std::int64_t> odd;
  int expectedItem = 0;
  for (const TDstSeqRow& row : data_.Sequences()) {
    EXPECT_EQ(row.itemNo, ++expectedItem);
    if (row.name == "SEQ_MAX") max = row.value;
    if (row.name == "Odd \"q\" name") odd = row.value;
  }
  EXPECT_EQ(max, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(odd, -5);
  EXPECT_TRUE(ui_.messages.empty());
  data_.Disconnect();
  EXPECT_FALSE(data_.IsConnected());
  EXPECT_TRUE(data_.Sequences().empty());
  EXPECT_FALSE(data_.StoreReady());
  EXPECT_EQ(data_.Constrainter(), nullptr);
}

// Creating over an existing file is refused before anything changes: the live connection stays.
TEST_F(TargetConnectionServer, CreateOverExistingFileIsRefused) {
  const std::string path = MakeDatabase("existing", 3, "UTF8");
  TTargetConnection connection;
  connection.Connect(TargetParams(path));
  const auto size = fs::file_size(path);
  const auto written = fs::last_write_time(path);
  TTargetRequest request;
  request.mode = TTargetMode::Create;
  TCreateDbLogic logic(connection, request, "/nonexistent-program-folder", server_->password);
  logic.form.localServer = false;
  logic.form.serverName = Prefix();
  logic.form.dbPath = path;
  EXPECT_FALSE(logic.ConnectClick(ui_));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Can not create database over existing file!\r\n" + path);
  EXPECT_EQ(ui_.messages[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(connection.IsConnected());
  EXPECT_EQ(connection.Params().database, Prefix() + ":" + path);
  EXPECT_FALSE(log_.Holds("Creating database"));
  EXPECT_EQ(fs::file_size(path), size);
  EXPECT_EQ(fs::last_write_time(path), written);
  // The click is remembered even when it failed.
  EXPECT_EQ(RememberedTarget().dbPath, path);
  connection.Disconnect();
}

// A dialect-1 target turns "Quote Names" off; the main window logs and shows this text.
TEST_F(TargetConnectionServer, DialectOneTargetTurnsQuoteNamesOff) {
  const std::string path = MakeDatabase("quote", 1, "UTF8");
  bool quote = true;
  ASSERT_TRUE(data_.LoginToDatabase(Dialog([&](TTargetForm& f) {
                                      f.dbPath = path;
                                      f.dialect = "1";
                                      f.charset = "UTF8";
                                    }),
                                    1, "UTF8", quote, true, 0, {}));
  EXPECT_FALSE(quote);
  EXPECT_EQ(QuoteNamesChangedText(quote),
            "To maintain compliance with destination database the quotation mark was changed to new value: \"Do not "
            "quote\"");
  EXPECT_EQ(QuoteNamesChangedText(true),
            "To maintain compliance with destination database the quotation mark was changed to new value: \"Quote\"");
}

// A failed log-in shows its error without the password it was given and leaves nothing connected.
TEST_F(TargetConnectionServer, FailuresLeaveNoConnection) {
  const std::string path = MakeDatabase("fail", 3, "UTF8");
  bool quote = false;

  const std::string wrong = test::RandomPassword(16);
  EXPECT_FALSE(data_.LoginToDatabase(Dialog([&](TTargetForm& f) {
                                       f.dbPath = path;
                                       f.password = wrong;
                                     }),
                                     3, "UTF8", quote, true, 0, {}));
  EXPECT_FALSE(data_.IsConnected());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text.rfind("Error during opening database!\r\n", 0), 0u);
  EXPECT_EQ(ui_.messages[0].text.find(wrong), std::string::npos);
  EXPECT_EQ(ui_.messages[0].icon, MessageIcon::Error);
  EXPECT_TRUE(log_.Holds("Connecting to database \"" + Prefix() + ":" + path + "\""));
  EXPECT_FALSE(log_.Holds(wrong));
}

// A log-in that fails after the attach (here: the charset question itself fails) gives the
// connection up, so that a Cancel of the dialog afterwards does not find one and take it as a log-in.
TEST_F(TargetConnectionServer, ALoginThatFailsAfterTheAttachLeavesNoConnection) {
  const std::string path = MakeDatabase("half", 3, "WIN1251");
  struct FailingQuestionUi : ITargetUi {
    void ShowMessage(const std::string& text, const std::string&, MessageIcon, bool) override { shown.push_back(text); }
    bool AskYesNo(const std::string&, const std::string&) override { throw std::runtime_error("the question failed"); }
    std::vector<std::string> shown;
  } ui;
  TTargetConnection connection;
  TCreateDbLogic logic(connection, TTargetRequest{}, "/nonexistent-program-folder", server_->password);
  logic.form.localServer = false;
  logic.form.serverName = Prefix();
  logic.form.user = server_->user;
  logic.form.dbPath = path;
  logic.form.charset = "UTF8";  // not the database's WIN1251: asked
  EXPECT_FALSE(logic.LoginToDatabase(ui));
  EXPECT_FALSE(connection.IsConnected());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_NE(ui.shown[0].find("the question failed"), std::string::npos);
}

// A connection lost under the target is given up without an error, and the next connect works.
TEST_F(TargetConnectionServer, ALostConnectionIsGivenUpQuietlyAndConnectingAgainWorks) {
  test::TempDir folder;
  test::PrivateServer other(server_->script, folder / "server");
  ASSERT_TRUE(other.Started()) << other.StartOutput();
  const std::string otherPath = (other.DataDir() / "lost.fdb").string();
  TTargetParams params;
  params.database = server_->host + "/" + std::to_string(other.Port()) + ":" + otherPath;
  params.user = "SYSDBA";
  params.password = other.Password();
  params.charset = "UTF8";
  fbclient::TFbCreateParams create;
  create.forced_writes = false;
  TTargetConnection connection;
  connection.Create(params, create);
  ASSERT_TRUE(connection.IsConnected());
  other.Stop();
  EXPECT_NO_THROW(connection.Disconnect());
  EXPECT_FALSE(connection.IsConnected());

  const std::string path = MakeDatabase("after_lost", 3, "UTF8");
  TTargetParams good;
  good.database = Prefix() + ":" + path;
  good.user = server_->user;
  good.password = server_->password;
  good.charset = "UTF8";
  connection.Connect(good);
  EXPECT_TRUE(connection.IsConnected());
  connection.Disconnect();
}

TEST(TargetIdentifiers, Dialect1TakesOnlyNamesThatStandForThemselves) {
  EXPECT_EQ(IdentifierForDialect("GEN_1$", 1), "GEN_1$");
  EXPECT_THROW((void)IdentifierForDialect("gen", 1), std::runtime_error) << "dialect 1 would read GEN";
  EXPECT_THROW((void)IdentifierForDialect("A B", 1), std::runtime_error);
  EXPECT_EQ(IdentifierForDialect("gen", 3), "\"gen\"");
  EXPECT_EQ(IdentifierForDialect("A\"B", 3), "\"A\"\"B\"");
}

}  // namespace
}  // namespace tolvenik
