// The main window's target commands against the private Firebird 3 server, through the real target
// dialog: "C&onnect to DB" on a dialect-1 database turns "Quote Names" off with its warning,
// "Create &New DB" warns first and offers a script, "&Disconnect" empties the sequence list; the
// password typed into the dialog never reaches the text log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "GuiTestSupport.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uData.h"
#include "TestTargetDatabases.h"
#include "uDBExplorerModel.h"
#include "uExtractorApp.h"
#include "ufrDBExplorer.h"
#include "uFbAttachment.h"
#include "uFbTransaction.h"
#include "uFbStatement.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;

// Drives the main window's target actions as a user would and checks the result in the widgets,
// the text log and the database itself. Each test starts an application on settings in a temporary
// folder, ticks the box that allows a target without a source, queues answers in prompts_ and
// triggers an action. The trigger returns only after the modal dialog has closed, so the answers
// must be queued first and the function from Fill has to work on the dialog while it is open.
// TearDown runs after every test, including one that stopped early.
class TargetCommandsServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    // The remembered target outlives a single test. Clearing it keeps one test's connection from
    // showing up in the next test's dialog.
    RememberedTarget() = TRememberedTarget{};
  }
  void TearDown() override {
    FreeZTLogger();
    ClearExtractedBlobFolder();
    // googletest calls TearDown even when SetUp skips or fails, so server_ can still be null here.
    if (server_) DropCreated();
  }

  TMainEnvironment Environment() const {
    TMainEnvironment env;
    env.settings = SettingsFile(QString::fromStdString((dir_ / "settings.ini").string()));
    // The path's string has no slash at its end, so one is added to pass the folder in the form
    // that ends with a separator.
    env.userDataFolder = QString::fromStdString((dir_ / "data" / "OVExtractor").string()) + "/";
    // Differs from the text that Fill types, so a test can tell the prefilled password from the
    // typed one.
    env.defaultAdminPassword = QStringLiteral("from-the-settings");
    return env;
  }

  static std::string LogText() { return test::TextLogContents(); }


  // Fills the dialog as a user would (the password typed) and clicks its button.
  std::function<void(QWidget*)> Fill(const std::string& path, const QString& dialect, const QString& pageSize = {}) {
    // The strings are captured by copy because the returned function runs later, when the
    // arguments of Fill may be gone. The fixture is captured by pointer and must outlive the call.
    return [this, path, dialect, pageSize](QWidget* dialog) {
      auto* local = dialog->findChild<QCheckBox*>(QStringLiteral("cbLocalhost"));
      // A fatal assertion leaves only this function, not the test that passed it. The test notices
      // through its own checks after the dialog.
      ASSERT_NE(local, nullptr);
      // A click toggles the box, so it is made only when the box is ticked. The server name set
      // next is then used for a connection that is not local.
      if (local->isChecked()) local->click();
      dialog->findChild<QLineEdit*>(QStringLiteral("edServerName"))->setText(QString::fromStdString(Prefix()));
      dialog->findChild<QLineEdit*>(QStringLiteral("edDBPath"))->setText(QString::fromStdString(path));
      auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("edPassword"));
      // Read before the field is cleared, or the value the application had put there would be
      // lost.
      prefilled_ = password->text();
      password->clear();
      // Sent as key presses rather than by setText, so the password takes the same path through
      // the field as a user's typing.
      QTest::keyClicks(password, QString::fromStdString(server_->password));
      dialog->findChild<QComboBox*>(QStringLiteral("cbSQLDialect"))->setCurrentText(dialect);
      dialog->findChild<QComboBox*>(QStringLiteral("cbCharacterSet"))->setCurrentText(QStringLiteral("UTF8"));
      // An empty page size leaves the box as the dialog set it. The connecting tests pass none,
      // the creating test passes 16384.
      if (!pageSize.isEmpty()) dialog->findChild<QComboBox*>(QStringLiteral("cbPageSize"))->setCurrentText(pageSize);
      // Comes last, since the click submits whatever the fields hold at that moment.
      dialog->findChild<QPushButton*>(QStringLiteral("btConnect"))->click();
    };
  }

  [[nodiscard]] bool LogHoldsNoPassword() const {
    const std::string log = LogText();
    // An empty log counts as a failure: it would hold no password either, but would prove nothing.
    return !log.empty() && log.find(server_->password) == std::string::npos;
  }

  test::TempDir dir_;
  // Members are built in the order of their declaration, and this one uses dir_, so dir_ has to
  // stay above it.
  test::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
  test::ScriptedPrompts prompts_;
  QString prefilled_;
};

TEST_F(TargetCommandsServer, ConnectDialectOneTargetTurnsQuoteNamesOffAndDisconnects) {
  const std::string path = NewPath("dialect1");
  {
    // The database is made with dialect 1 and detached before the application starts, so the
    // application's connection is a fresh one to an existing database.
    fbclient::TFbCreateParams create;
    create.dialect = 1;
    create.default_charset = "UTF8";
    create.forced_writes = false;
    fbclient::TFbAttachment::Create(Client(path, 1), create).Detach();
  }
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  TfmMain* w = app.MainWindow();
  w->findChild<QCheckBox*>(QStringLiteral("cbAllowSelectDstDBBeforeSrc"))->click();
  auto* quote = w->findChild<QCheckBox*>(QStringLiteral("cbQuoteNames"));
  // Ticked beforehand, so that finding it unticked after the connection shows that connecting
  // changed it.
  quote->setChecked(true);
  auto* connectAction = w->findChild<QAction*>(QStringLiteral("acConnecttoDB"));
  ASSERT_TRUE(connectAction->isEnabled());
  prompts_.yesNoAnswers.push_back(true);  // the constraint store may be made
  // The action blocks inside the dialog, so Fill runs while trigger() is still on the stack. When
  // this line returns, the connection attempt is over and the prompts can be checked.
  ASSERT_TRUE(test::WithModalDialog([&] { connectAction->trigger(); }, Fill(path, QStringLiteral("1"))));
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_TRUE(prompts_.questions[0].text.startsWith(QStringLiteral("To run export the extractor has to create")));
  EXPECT_EQ(prefilled_, "from-the-settings");
  ASSERT_TRUE(app.DataModule()->IsConnected());
  EXPECT_FALSE(quote->isChecked());
  const std::string changed =
      "To maintain compliance with destination database the quotation mark was changed to new value: \"Do not quote\"";
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, QString::fromStdString(changed));
  EXPECT_FALSE(prompts_.messages[0].owned);
  const std::string log = LogText();
  EXPECT_NE(log.find(changed), std::string::npos);
  // Connecting logs the server prefix, a colon and the path. The creating test expects the path
  // alone in its log line.
  EXPECT_NE(log.find("Connecting to database \"" + Prefix() + ":" + path + "\""), std::string::npos);
  EXPECT_NE(log.find("Connected to database \""), std::string::npos);
  EXPECT_FALSE(connectAction->isEnabled());
  auto* disconnectAction = w->findChild<QAction*>(QStringLiteral("acDisconnect"));
  ASSERT_TRUE(disconnectAction->isEnabled());
  EXPECT_FALSE(app.DataModule()->Sequences().empty());  // the system's own generators
  disconnectAction->trigger();
  EXPECT_FALSE(app.DataModule()->IsConnected());
  EXPECT_TRUE(app.DataModule()->Sequences().empty());
  EXPECT_TRUE(connectAction->isEnabled());
  // Checked at the end, so the lines written while disconnecting are searched too.
  EXPECT_TRUE(LogHoldsNoPassword()) << "the text log holds the typed password";
}

TEST_F(TargetCommandsServer, CreateWarnsFirstAndOffersAScript) {
  const std::string path = NewPath("created");
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  TfmMain* w = app.MainWindow();
  w->findChild<QCheckBox*>(QStringLiteral("cbAllowSelectDstDBBeforeSrc"))->click();
  auto* createAction = w->findChild<QAction*>(QStringLiteral("acCreateNewDB"));
  ASSERT_TRUE(createAction->isEnabled());
  // The one question is answered with no, so no script file has to be queued.
  prompts_.yesNoAnswers = {false};
  ASSERT_TRUE(test::WithModalDialog([&] { createAction->trigger(); },
                                    Fill(path, QStringLiteral("3"), QStringLiteral("16384"))));
  ASSERT_TRUE(app.DataModule()->IsConnected());
  // More messages may follow, so only the first is compared: the warning has to come before
  // anything else is said.
  ASSERT_GE(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text,
            "Pay attention!!!\r\nThe database codepage and the SQL dialect of the source and the target databases must be "
            "set properly!");
  EXPECT_TRUE(prompts_.messages[0].owned);
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0].text,
            "Do you want to execute any SQL script (in this new database) before export data?");
  // Read from the open database, so the page size is what was really created and not just what the
  // dialog showed.
  const fbclient::TFbDatabaseInfo info = app.DataModule()->ExportDataBase().Attachment().Info();
  EXPECT_EQ(info.page_size, 16384);
  EXPECT_FALSE(info.forced_writes);  // the create dialog's first write mode
  EXPECT_NE(LogText().find("Creating database \"" + path + "\""), std::string::npos);
  app.DataModule()->Disconnect();
  EXPECT_TRUE(LogHoldsNoPassword()) << "the text log holds the typed password";
}

// "&Run Script..." runs isql against the connected target: a script that drops a table our
// attachment has just read runs, and the target is connected again after it.
TEST_F(TargetCommandsServer, RunScriptDropsATableTheTargetJustReadAndReconnects) {
  const std::string path = NewPath("script");
  {
    fbclient::TFbCreateParams create;
    create.default_charset = "UTF8";
    create.forced_writes = false;
    fbclient::TFbAttachment db = fbclient::TFbAttachment::Create(Client(path), create);
    fbclient::TFbTransaction tr(db);
    fbclient::TFbStatement(tr, "create table T (A integer)").Execute();
    fbclient::TFbStatement(tr, "create table T2 (A integer)").Execute();
    // Firebird makes new tables usable once their transaction commits, so the inserts below go
    // into a second transaction.
    tr.Commit();
    fbclient::TFbTransaction fill(db);
    // The loop runs i from 0 to 599 and inserts 600 rows, more than the browser is expected to
    // fetch at first. The row count checks further down rely on this number.
    fbclient::TFbStatement(fill,
                           "execute block as declare i integer = 0; begin while (i < 600) do begin insert into T values "
                           "(:i); i = i + 1; end end")
        .Execute();
    fill.Commit();
    db.Detach();
  }
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  TfmMain* w = app.MainWindow();
  w->findChild<QCheckBox*>(QStringLiteral("cbAllowSelectDstDBBeforeSrc"))->click();
  auto* connectAction = w->findChild<QAction*>(QStringLiteral("acConnecttoDB"));
  prompts_.yesNoAnswers.push_back(true);  // the constraint store may be made
  ASSERT_TRUE(test::WithModalDialog([&] { connectAction->trigger(); }, Fill(path, QStringLiteral("3"))));
  ASSERT_TRUE(app.DataModule()->IsConnected());
  prompts_.messages.clear();  // the connect's own note on "Quote Names"
  // The "Destination database" tab follows the target: its tables in the browser, its checks on
  // their page.
  auto* browserList = w->findChild<QListWidget*>(QStringLiteral("lbAvTables"));
  ASSERT_NE(browserList, nullptr);
  // Reads the widget afresh at each call, so the same function serves before and after the script.
  const auto listed = [browserList] {
    QStringList names;
    for (int i = 0; i < browserList->count(); ++i) names << browserList->item(i)->text();
    return names;
  };
  EXPECT_EQ(listed(), (QStringList{QStringLiteral("T"), QStringLiteral("T2")}));
  // The browser shows T with its cursor still open (not every row fetched): the script can drop T
  // all the same, because the browser lets go of it before our attachment detaches.
  TfrDBExplorer* browser = w->DBExplorer();
  ASSERT_GE(browser->SelectTable("T"), 0);
  // Between 1 and 599 rows means that fetching has begun but not finished. With all 600 loaded,
  // the test would no longer cover a table with an open cursor.
  ASSERT_GT(browser->Model()->rowCount(), 0);
  ASSERT_LT(browser->Model()->rowCount(), 600);
  w->resize(1000, 640);
  auto* pages = w->findChild<QTabWidget*>(QStringLiteral("PageControl"));
  ASSERT_NE(pages, nullptr);
  // A missing page gives index -1, which isTabVisible reports as not visible, so the assertion
  // below catches that case as well.
  const int destination = pages->indexOf(w->findChild<QWidget*>(QStringLiteral("tsDatabase")));
  ASSERT_TRUE(pages->isTabVisible(destination)) << "shown while the target is connected";
  pages->setCurrentIndex(destination);
  test::SaveScreenshot(w, QStringLiteral("main_destination_tables"));
  {
    // Our attachment reads the table.
    fbclient::TFbTransaction tr(app.DataModule()->ExportDataBase().Attachment());
    fbclient::TFbStatement select(tr, "select count(*) from T");
    select.Execute();
    ASSERT_TRUE(select.Fetch());
    // Ends the test's own transaction, and the block then destroys the statement, so the test
    // itself keeps no hold on T when the script drops it.
    tr.Commit();
  }
  const fs::path script = dir_ / "drop.sql";
  // The unnamed stream is closed at the end of this statement, so the file is complete before isql
  // reads it. Dropping T tests the release of the table, and the check on T2 gives the constraint
  // store something new to find.
  std::ofstream(script) << "drop table T;\nalter table T2 add constraint C_T2 check (A > 0);\ncommit;\n";
  prompts_.fileAnswers.push_back(QString::fromStdString(script.string()));
  auto* runAction = w->findChild<QAction*>(QStringLiteral("acRunScript"));
  ASSERT_TRUE(runAction->isEnabled());
  // A script that prints nothing and succeeds shows no window.
  EXPECT_FALSE(test::WithModalDialog([&] { runAction->trigger(); }, [](QWidget* dialog) { dialog->close(); }));
  ASSERT_EQ(prompts_.filePicks.size(), 1u);
  EXPECT_EQ(prompts_.filePicks[0].title, "select script to execute");
  // The list was emptied after connecting, so anything in it now came later and is reported with
  // its text.
  for (const auto& message : prompts_.messages)
    ADD_FAILURE() << message.caption.toStdString() << ": " << message.text.toStdString();
  ASSERT_TRUE(app.DataModule()->IsConnected()) << "connected again after the script";
  // The attachment is asked for again, because the one used before the script was detached to let
  // it run.
  fbclient::TFbTransaction tr(app.DataModule()->ExportDataBase().Attachment());
  // The name is in capitals because Firebird stores unquoted names that way. The comparison
  // ignores trailing blanks but does not match T2.
  fbclient::TFbStatement tables(tr, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'T'");
  tables.Execute();
  ASSERT_TRUE(tables.Fetch());
  EXPECT_EQ(tables.GetInt64(0, 0), 0) << "the script dropped the table";
  tr.Commit();
  EXPECT_EQ(listed(), QStringList{QStringLiteral("T2")}) << "the browser lists what the script left";
  EXPECT_EQ(LogText().find("Detaching from the target database failed"), std::string::npos);
  w->findChild<QTabWidget*>(QStringLiteral("pcDstDB"))
      ->setCurrentWidget(w->findChild<QWidget*>(QStringLiteral("tsChecks")));
  test::SaveScreenshot(w, QStringLiteral("main_destination_checks"));
  // The constraint store learnt of the check the script added.
  const TStoreDataSet& checks = app.DataModule()->StoreDataSet(TConstraintKind::Check);
  // Neither table was created with a check, so the single row can only come from the script.
  ASSERT_EQ(checks.RowCount(), 1);
  EXPECT_EQ(std::get<std::string>(checks.Value(0, "RDB$CONSTRAINT_NAME")), "C_T2");
  EXPECT_EQ(std::get<std::int64_t>(checks.Value(0, "STATUS")), kStatusActive);
  app.DataModule()->Disconnect();
  EXPECT_TRUE(LogHoldsNoPassword()) << "the text log holds the password";
}

}  // namespace
}  // namespace tolvenik::extractor
