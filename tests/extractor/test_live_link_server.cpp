// The link of external metadata from a live database, against the private Firebird 3 server: the
// employee database built by the sample script gives a snapshot that brings back the relations of a
// copy of the employee file whose system relations were wiped. Every way back (a refused log-in, a
// cancelled dialog or folder picker) and every failure leaves no attachment and no folder behind,
// and the password reaches neither the snapshot nor the text log.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ExtractorTestSupport.h"
#include "GuiTestSupport.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "census/uLowestDBStructure.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uCreateDbLogic.h"
#include "uExtractorApp.h"
#include "uFileSigner.h"
#include "uHighestDBStructure.h"
#include "uMain.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using test::ClickCancel;
using test::ClickDatabase;

constexpr const char* kEmployee = "fb25-4k-employee.fdb";
constexpr int32_t kRelationFieldsId = 5;
constexpr int32_t kRelationsId = 6;
constexpr int32_t kFormatsId = 8;
const std::vector<std::string> kEmployeeTables = {"COUNTRY",  "JOB",          "DEPARTMENT",       "EMPLOYEE",
                                                  "PROJECT",  "EMPLOYEE_PROJECT", "PROJ_DEPT_BUDGET", "SALARY_HISTORY",
                                                  "CUSTOMER", "SALES"};
const QString kPickerCaption = QStringLiteral("Select directory for metadata");

std::string MadeFolder(const fs::path& path) {
  fs::create_directories(path);
  return path.string();
}

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The entries directly in a folder (none when it does not exist).
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.insert(it->path().filename().string());
  return names;
}

class LiveLinkServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
    TOLVENIK_REQUIRE_TESTDATA(kEmployee);
    RememberedTarget() = TRememberedTarget{};
    live_ = MakeEmployeeDatabase("live_link");
    ASSERT_FALSE(HasFailure());

    // A copy of the employee file without its relations, fields and formats.
    const fs::path copy = dir_.CopyTestFile(kEmployee);
    {
      auto lowest = test::OpenLowest({copy.string()});
      const std::vector<uint32_t> pages = test::DataPagesOf(*lowest, {kRelationFieldsId, kRelationsId, kFormatsId});
      const uint32_t pageSize = lowest->GetPageSize();
      ods_ = std::uint64_t{lowest->GetODSMajor()} << 32 | lowest->GetODSPair().minor;
      lowest.reset();
      ASSERT_GE(pages.size(), 3u);
      test::ZeroPages(copy, pages, pageSize);
    }
    app_ = test::StartExtractor(dir_.Path(), {}, QSize(1200, 700));
    ASSERT_NE(app_, nullptr);
    w_ = app_->MainWindow();
    services_.emplace(nullptr, nullptr, &ui_);
    w_->OpenDatabase({Q(copy)});
    ASSERT_TRUE(w_->IsSourceOpen());
    for (const std::string& table : kEmployeeTables) ASSERT_FALSE(Listed(table)) << table;
    fs::create_directories(parent_);
  }

  void TearDown() override {
    services_.reset();
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
    if (server_) DropCreated();
  }

  // The target dialog's stand-in: logs in to the live database with what was asked, as the owner
  // (with another password when given) or as the plain user, and counts the attachments once
  // connected. A refused log-in throws out of the dialog.
  void LogInThroughTheSeam(std::optional<std::string> password = std::nullopt, bool plainUser = false) {
    w_->SetTargetDialog([this, password, plainUser](TTargetConnection& connection, const TTargetRequest& request) {
      requests_.push_back(request);
      TTargetParams params = TargetParams(live_, request.dialect);
      params.charset = request.charset;
      if (plainUser) {
        params.user = server_->user2;
        params.password = server_->password2;
      }
      if (password) params.password = *password;
      connection.Connect(params);
      attachedDuring_ = Attachments();
    });
  }

  // The user attachments of the live database other than the one asking.
  std::optional<std::int64_t> Attachments() {
    return Figure(live_,
                  "select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                  "and MON$SYSTEM_FLAG = 0");
  }

  QAction* Action(const char* name) const { return w_->findChild<QAction*>(name); }
  bool ExternalInUse() const { return w_->HighestStructure()->GetExternalMetadata() != nullptr; }
  bool Listed(const std::string& name) const {
    for (size_t i = 0; i < w_->RelationList().Count(); ++i)
      if (w_->RelationList().Row(i).name == name) return true;
    return false;
  }
  int ErrorBoxes() const {
    int n = 0;
    for (const test::ShownMessage& m : prompts_.messages) n += m.icon == MessageIcon::Error ? 1 : 0;
    return n;
  }
  // The link through the action: the selector's "Existing databse", then what the handlers do.
  bool Link(std::vector<std::function<void(QWidget*)>> more = {}) {
    std::vector<std::function<void(QWidget*)>> handlers{ClickDatabase};
    handlers.insert(handlers.end(), more.begin(), more.end());
    return test::WithModalDialogs([&] { Action("acUseExtMetadata")->trigger(); }, handlers);
  }

  // The snapshot folders made under the parent.
  std::vector<fs::path> SnapshotFolders() const {
    std::vector<fs::path> folders;
    for (const std::string& name : Entries(parent_)) folders.push_back(parent_ / name);
    return folders;
  }

  void ExpectNoPasswordIn(const fs::path& folder) const {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(ReadText(entry.path()).find(server_->password), std::string::npos) << entry.path();
      }
    }
    const std::string log = ReadText(ZTLogger()->FileName());
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(server_->password), std::string::npos) << "a line of the text log holds the password";
  }

  test::TempDir dir_;
  test::ScopedEnv tmp_{"TMPDIR", MadeFolder(dir_ / "tmp")};
  test::ScriptedPrompts prompts_;
  test::ScriptedUi ui_;
  std::unique_ptr<TExtractorApp> app_;
  std::optional<ScopedEngineServices> services_;
  TfmMain* w_ = nullptr;
  std::string live_;
  std::uint64_t ods_ = 0;
  const fs::path parent_ = dir_ / "snapshots";
  std::vector<TTargetRequest> requests_;
  std::optional<std::int64_t> attachedDuring_;
};

TEST_F(LiveLinkServer, TheSnapshotBringsBackTheRelationsOfAWipedCopy) {
  LogInThroughTheSeam();
  w_->SetStatusText({});
  prompts_.folderAnswers = {Q(parent_)};
  const QString startFolder = w_->LastFolder();
  ASSERT_TRUE(Link());

  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].mode, TTargetMode::Login);
  EXPECT_EQ(requests_[0].dialect, 3);
  EXPECT_EQ(requests_[0].charset, "NONE");
  EXPECT_TRUE(requests_[0].skipUdfCheck);
  EXPECT_EQ(requests_[0].odsVersion, ods_);
  EXPECT_EQ(attachedDuring_, 1) << "the link's own attachment while it runs";
  EXPECT_EQ(Attachments(), 0) << "the link's attachment is gone";
  EXPECT_EQ(prompts_.folderPicks, std::vector<QString>{kPickerCaption});
  EXPECT_EQ(prompts_.folderPickStarts, std::vector<QString>{startFolder});

  const std::vector<fs::path> folders = SnapshotFolders();
  ASSERT_EQ(folders.size(), 1u);
  const fs::path snapshot = folders[0];
  EXPECT_TRUE(std::regex_match(snapshot.filename().string(),
                               std::regex(R"(\d{4}\.\d{2}\.\d{2}_\d{2}h\d{2}m\d{2}s\d{3}ms)")))
      << snapshot.filename();
  EXPECT_TRUE(SnapshotSealHolds(snapshot.string()));
  EXPECT_EQ(w_->LastFolder(), Q(parent_)) << "the next snapshot is proposed beside this one";
  EXPECT_TRUE(ui_.questions.empty()) << "no confirmation of a snapshot just taken";
  EXPECT_EQ(ErrorBoxes(), 0);

  EXPECT_TRUE(ExternalInUse());
  EXPECT_TRUE(Action("acUseExtMetadata")->isChecked());
  for (const std::string& table : kEmployeeTables) EXPECT_TRUE(Listed(table)) << table;
  EXPECT_EQ(w_->StatusPanelText(TfmMain::kStatusTextPanel), QStringLiteral("Done."));
  const std::string log = ReadText(ZTLogger()->FileName());
  EXPECT_NE(log.find("Loading and applying metadata from \"" + snapshot.string() + "/\""), std::string::npos);
  EXPECT_NE(log.find("Metadata loading complete. Applying..."), std::string::npos);
  ExpectNoPasswordIn(snapshot);
}

// A generator the user may not read: the snapshot's ERROR! box (no owner, error icon, no caption),
// and the rest is linked all the same.
TEST_F(LiveLinkServer, ARowTheUserMayNotReadShowsTheSnapshotsErrorBoxAndTheLinkGoesOn) {
  RunStatements(live_, {"CREATE SEQUENCE HIDDEN_GEN", "GRANT USAGE ON SEQUENCE EMP_NO_GEN TO " + server_->user2,
                        "GRANT USAGE ON SEQUENCE CUST_NO_GEN TO " + server_->user2});
  LogInThroughTheSeam(std::nullopt, true);
  prompts_.folderAnswers = {Q(parent_)};
  ASSERT_TRUE(Link());
  std::vector<test::ShownMessage> boxes;
  for (const test::ShownMessage& m : prompts_.messages)
    if (m.text.startsWith(QStringLiteral("ERROR!\r\n"))) boxes.push_back(m);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Can't get a value of generator \"HIDDEN_GEN\""))) << boxes[0].text.toStdString();
  EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("ERROR!\r\n") + QString::fromStdString(Prefix() + ":" + live_)));
  EXPECT_FALSE(boxes[0].owned);
  EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(boxes[0].caption, QString());
  EXPECT_TRUE(ui_.messages.empty()) << "the box is the snapshot's, not the engine's";
  EXPECT_TRUE(ExternalInUse());
  for (const std::string& table : kEmployeeTables) EXPECT_TRUE(Listed(table)) << table;
  const std::vector<fs::path> folders = SnapshotFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(SnapshotSealHolds(folders[0].string()));
  EXPECT_EQ(Attachments(), 0);
  const std::string log = ReadText(ZTLogger()->FileName());
  EXPECT_EQ(log.find(server_->password2), std::string::npos);
}

TEST_F(LiveLinkServer, TwoLinksInARowGoToTwoFolders) {
  LogInThroughTheSeam();
  prompts_.folderAnswers = {Q(parent_), Q(parent_)};
  ASSERT_TRUE(Link());
  Action("acUseExtMetadata")->trigger();  // drops them
  ASSERT_FALSE(ExternalInUse());
  ASSERT_TRUE(Link());
  EXPECT_TRUE(ExternalInUse());
  EXPECT_EQ(prompts_.folderPickStarts, (std::vector<QString>{QString(), Q(parent_)}));
  const std::vector<fs::path> folders = SnapshotFolders();
  ASSERT_EQ(folders.size(), 2u);
  for (const fs::path& folder : folders) EXPECT_TRUE(SnapshotSealHolds(folder.string())) << folder;
  EXPECT_EQ(Attachments(), 0);
}

// Fills the real target dialog as a user would, with the password typed, and clicks "Connect".
std::function<void(QWidget*)> LogInWith(const std::string& prefix, const std::string& path, const std::string& password) {
  return [=](QWidget* dialog) {
    ASSERT_EQ(dialog->objectName(), QStringLiteral("fmCreateDB"));
    auto* local = dialog->findChild<QCheckBox*>(QStringLiteral("cbLocalhost"));
    if (local->isChecked()) local->click();
    dialog->findChild<QLineEdit*>(QStringLiteral("edServerName"))->setText(QString::fromStdString(prefix));
    dialog->findChild<QLineEdit*>(QStringLiteral("edDBPath"))->setText(QString::fromStdString(path));
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edPassword"));
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(password));
    dialog->findChild<QPushButton*>(QStringLiteral("btConnect"))->click();
  };
}

// The dialog left open: the user cancels it.
void LeaveOpen(QWidget* dialog) { ASSERT_EQ(dialog->objectName(), QStringLiteral("fmCreateDB")); }

struct WayBackCase {
  const char* name;
  bool logIn;          // "Connect" is clicked
  bool rightPassword;  // with the owner's password, else with a wrong one
  bool refused;        // the dialog says the log-in failed and stays open (then cancelled)
};

class LiveLinkWayBackServer : public LiveLinkServer, public ::testing::WithParamInterface<WayBackCase> {};

// Back to the selector, no attachment left, nothing written.
TEST_P(LiveLinkWayBackServer, LeavesNoAttachmentAndNoFolder) {
  const WayBackCase& c = GetParam();
  const std::string password = c.rightPassword ? server_->password : server_->password + "x";
  std::function<void(QWidget*)> dialog = LeaveOpen;
  if (c.logIn) dialog = LogInWith(Prefix(), live_, password);
  prompts_.folderAnswers = {};  // the folder picker is cancelled
  EXPECT_TRUE(Link({dialog, ClickCancel}));
  EXPECT_EQ(Attachments(), 0);
  EXPECT_TRUE(Entries(parent_).empty());
  EXPECT_FALSE(ExternalInUse());
  EXPECT_FALSE(Action("acUseExtMetadata")->isChecked());
  EXPECT_EQ(prompts_.folderPicks.size(), c.logIn && !c.refused ? 1u : 0u);
  const bool refusedBox = std::any_of(prompts_.messages.begin(), prompts_.messages.end(), [](const test::ShownMessage& m) {
    return m.text.startsWith(QStringLiteral("Error during opening database!"));
  });
  EXPECT_EQ(refusedBox, c.refused);
  EXPECT_EQ(ErrorBoxes(), c.refused ? 1 : 0);
  EXPECT_EQ(ReadText(ZTLogger()->FileName()).find(server_->password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, LiveLinkWayBackServer,
                         ::testing::Values(WayBackCase{"WrongPassword", true, false, true},
                                           WayBackCase{"CancelledDialog", false, false, false},
                                           WayBackCase{"CancelledFolderPicker", true, true, false}),
                         [](const ::testing::TestParamInfo<WayBackCase>& info) { return std::string(info.param.name); });

// A failure ends the command: the standard error box, no attachment, the window as it was.
TEST_F(LiveLinkServer, AFailureEndsTheCommandWithTheErrorBoxAndNoAttachment) {
  struct Case {
    const char* name;
    bool wrongPassword;  // the log-in itself fails
    const char* parent;  // the folder answered, below the test's folder
  };
  std::ofstream(dir_ / "plain") << "a file, no folder";
  for (const Case& c : {Case{"refused log-in", true, "snapshots"}, Case{"folder not made", false, "plain/snapshots"}}) {
    SCOPED_TRACE(c.name);
    prompts_.messages.clear();
    LogInThroughTheSeam(c.wrongPassword ? std::optional<std::string>(server_->password + "x") : std::nullopt);
    prompts_.folderAnswers = {Q(dir_ / c.parent)};
    EXPECT_TRUE(Link());  // no selector again
    EXPECT_EQ(Attachments(), 0);
    EXPECT_TRUE(Entries(parent_).empty());
    ASSERT_EQ(ErrorBoxes(), 1);
    EXPECT_TRUE(prompts_.messages.back().caption.endsWith(QStringLiteral(" Error!")));
    EXPECT_FALSE(ExternalInUse());
    EXPECT_FALSE(Action("acUseExtMetadata")->isChecked());
    EXPECT_TRUE(Action("acUseExtMetadata")->isEnabled());
    EXPECT_TRUE(w_->isEnabled());
  }
  EXPECT_EQ(ReadText(ZTLogger()->FileName()).find(server_->password), std::string::npos);
}

}  // namespace
}  // namespace tolvenik::extractor
