// The target database dialog offscreen: captions and controls per mode, the server-name row, when
// "Connect"/"Create" is enabled, the red path and library, the proposed client library, the
// pickers; a screenshot per mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "GuiTestSupport.h"
#include "uCreateDbLogic.h"
#include "ufmCreateNewDb.h"

namespace tolvenik {
namespace {

// The shift binds tighter than the bitwise or, so the major number fills the upper 32 bits and the
// minor the lower 32: Ods(11, 2) is 11 * 2^32 + 2. The minor must stay below 2^32 or it would
// spill into the major.
constexpr std::uint64_t Ods(std::uint64_t major, std::uint64_t minor) { return major << 32 | minor; }

// GoogleTest builds a new fixture object for every test, so the folder, the connection and the
// prompts start fresh each time. What RememberedTarget() returns lives outside the fixture and
// needs the reset in SetUp.
class CreateDbDialog : public ::testing::Test {
protected:
  void SetUp() override {
    // Tests here write to the remembered target, directly or through a click on the connect
    // button; without this reset the defaults expected by one test would depend on which test ran
    // before it.
    RememberedTarget() = TRememberedTarget{};
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with paths
    // below a folder that could not be created.
    ASSERT_TRUE(folder_.isValid());
  }

  // Builds a dialog without showing it. It has no parent, so the returned pointer is its only
  // owner, and as a local of the test it is gone before the fixture's connection_. The temporary
  // folder is passed as the folder below which LIBS is looked up; dialect, character set and
  // password are fixed values that CaptionsAndControlsPerMode expects to find in the controls.
  std::unique_ptr<TfmCreateDB> Make(TTargetMode mode, const std::string& caption = {}, std::uint64_t ods = 0,
                                    bool skipUdfCheck = false) {
    TTargetRequest request;
    request.mode = mode;
    request.caption = caption;
    request.odsVersion = ods;
    request.skipUdfCheck = skipUdfCheck;
    request.dialect = 1;
    request.charset = "WIN1251";
    return std::make_unique<TfmCreateDB>(nullptr, connection_, request, folder_.path(), QStringLiteral("default-pw"));
  }

  // Looks the widget up by object name at any depth, so the names in the tests must match the
  // dialog's object names exactly. The check is an EXPECT because ASSERT macros only work in
  // functions returning void; a wrong name is therefore reported, but null is still returned to
  // the caller.
  template <typename T>
  static T* Child(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Compares the text colour of the edit's current colour group with pure red, so another shade of
  // red would not count.
  static bool IsRed(QLineEdit* edit) { return edit->palette().color(QPalette::Text) == QColor(Qt::red); }

  // Creates an empty file, with its parent folders, below the temporary folder and returns its
  // full path. The QFile destructor closes it, and the file disappears together with folder_.
  QString MakeFile(const QString& relative) {
    const QString path = folder_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }

  QTemporaryDir folder_;
  TTargetConnection connection_;
  test::ScriptedPrompts prompts_;
};

// Captions and controls of each mode; the screenshot of each.
TEST_F(CreateDbDialog, CaptionsAndControlsPerMode) {
  // An empty caption expects the mode's own title. writeMode is the expected index in cbSetFW,
  // where -1 means that nothing is selected.
  struct Case {
    TTargetMode mode;
    std::string caption;
    bool skipUdfCheck;
    QString title;
    QString button;
    bool pageSize;
    bool writeModeEnabled;
    int writeMode;
    QString shot;
  };
  // The first two rows differ only in skipUdfCheck, which turns the preselected write mode from 0
  // into -1. The last two show that a caption replaces the title but leaves the button text alone.
  const std::vector<Case> cases = {
      {TTargetMode::Create, "", false, "Create new database and login", "Create", true, true, 0, "create_db_create"},
      {TTargetMode::Create, "", true, "Create new database and login", "Create", true, true, -1, "create_db_create_skip"},
      {TTargetMode::Login, "", false, "Login to database", "Connect", false, false, 2, "create_db_login"},
      {TTargetMode::Login, "Connection to the target database", false, "Connection to the target database", "Connect",
       false, false, 2, "create_db_login_caption"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot.toStdString());
    auto w = Make(c.mode, c.caption, 0, c.skipUdfCheck);
    // isVisible() is true only once the window itself is shown, so the visibility checks below
    // depend on this call.
    w->show();
    EXPECT_EQ(w->windowTitle(), c.title);
    auto* button = Child<QPushButton>(w.get(), "btConnect");
    EXPECT_EQ(button->text(), c.button);
    EXPECT_TRUE(button->isDefault());
    EXPECT_FALSE(button->isEnabled());  // no path yet
    EXPECT_EQ(Child<QPushButton>(w.get(), "btExit")->text(), "Cancel");
    EXPECT_EQ(Child<QLabel>(w.get(), "laPageSize")->isVisible(), c.pageSize);
    EXPECT_EQ(Child<QComboBox>(w.get(), "cbPageSize")->isVisible(), c.pageSize);
    EXPECT_EQ(Child<QComboBox>(w.get(), "cbPageSize")->currentText(), "8192");
    auto* fw = Child<QComboBox>(w.get(), "cbSetFW");
    EXPECT_EQ(fw->isEnabled(), c.writeModeEnabled);
    EXPECT_EQ(fw->currentIndex(), c.writeMode);
    EXPECT_EQ(Child<QComboBox>(w.get(), "cbSQLDialect")->currentText(), "1");
    EXPECT_EQ(Child<QComboBox>(w.get(), "cbCharacterSet")->currentText(), "WIN1251");
    EXPECT_EQ(Child<QLineEdit>(w.get(), "edUserName")->text(), "SYSDBA");
    EXPECT_EQ(Child<QLineEdit>(w.get(), "edPassword")->text(), "default-pw");
    EXPECT_EQ(Child<QLineEdit>(w.get(), "edPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QLineEdit>(w.get(), "edLibrary")->text(), "libfbclient.so.2");
    // Not a local server at first: the remembered flag starts off.
    EXPECT_FALSE(Child<QCheckBox>(w.get(), "cbLocalhost")->isChecked());
    EXPECT_TRUE(Child<QLineEdit>(w.get(), "edServerName")->isVisible());
    EXPECT_EQ(Child<QLineEdit>(w.get(), "edServerName")->text(), "localhost");
    // The library is already filled in, so the path is all the button still lacks. The file need
    // not exist: a path that does not fit the mode turns red but does not disable the button.
    Child<QLineEdit>(w.get(), "edDBPath")->setText(QStringLiteral("/data/target.fdb"));
    EXPECT_TRUE(button->isEnabled());
    test::SaveScreenshot(w.get(), c.shot);
  }
}

// "Local server" hides and disables the server name; the protocol list stays disabled.
TEST_F(CreateDbDialog, LocalServerRow) {
  auto w = Make(TTargetMode::Login);
  w->show();
  auto* local = Child<QCheckBox>(w.get(), "cbLocalhost");
  // The box starts unchecked, so every pass clicks once and both directions are covered. The loop
  // ends with the box checked, which the single click after it relies on to uncheck it.
  for (const bool checked : {true, false, true}) {
    // Clicks near the left edge, where the indicator is. The default click position is the
    // widget's centre, which can miss the clickable part when the box is wider than its label.
    if (local->isChecked() != checked) QTest::mouseClick(local, Qt::LeftButton, {}, QPoint(5, local->height() / 2));
    ASSERT_EQ(local->isChecked(), checked);
    EXPECT_EQ(Child<QLineEdit>(w.get(), "edServerName")->isVisible(), !checked);
    EXPECT_EQ(Child<QLineEdit>(w.get(), "edServerName")->isEnabled(), !checked);
    EXPECT_EQ(Child<QLabel>(w.get(), "laProtocol")->isVisible(), !checked);
    EXPECT_EQ(Child<QComboBox>(w.get(), "cbProtocols")->isVisible(), !checked);
    EXPECT_FALSE(Child<QComboBox>(w.get(), "cbProtocols")->isEnabled());
    // The local server is reached through "localhost:", as is the remote one named "localhost".
    EXPECT_EQ(w->Logic().ServerPrefix(), "localhost:");
  }
  // The edit is hidden and disabled at this point, but setText still works, and the name must take
  // effect once the box is unchecked. The surrounding blanks are dropped, the port suffix stays
  // and a colon is added.
  Child<QLineEdit>(w.get(), "edServerName")->setText(QStringLiteral(" 10.0.0.7/3050 "));
  QTest::mouseClick(local, Qt::LeftButton, {}, QPoint(5, local->height() / 2));
  ASSERT_FALSE(local->isChecked());
  EXPECT_EQ(w->Logic().ServerPrefix(), "10.0.0.7/3050:");
  // A name of blanks only gives an empty prefix, without a lone colon.
  Child<QLineEdit>(w.get(), "edServerName")->setText(QStringLiteral("  "));
  EXPECT_EQ(w->Logic().ServerPrefix(), "");
}

// "Connect" needs a path and a library (blanks do not count); the path is red when its existence
// does not fit the mode, the library when it is not found.
TEST_F(CreateDbDialog, ButtonAndRedFields) {
  const QString existing = MakeFile(QStringLiteral("db/existing.fdb"));
  const QString missing = folder_.filePath(QStringLiteral("db/missing.fdb"));
  const QString library = MakeFile(QStringLiteral("lib/libfbclient.so"));
  struct Case {
    TTargetMode mode;
    QString path;
    QString library;
    bool enabled;
    bool pathRed;
    bool libraryRed;
  };
  // Colour and button are independent: a missing file in Login mode or an existing one in Create
  // mode is red, yet the button stays enabled. Only blank text disables it, and blank text is red
  // too. The last row has a bare library name, which is not red although no such file was made in
  // the folder.
  const std::vector<Case> cases = {
      {TTargetMode::Login, existing, library, true, false, false},
      {TTargetMode::Login, missing, library, true, true, false},
      {TTargetMode::Create, missing, library, true, false, false},
      {TTargetMode::Create, existing, library, true, true, false},
      {TTargetMode::Login, existing, folder_.filePath("lib/nothing.so"), true, false, true},
      {TTargetMode::Login, "   ", library, false, true, false},
      {TTargetMode::Login, existing, "  ", false, false, true},
      {TTargetMode::Login, existing, QStringLiteral("libfbclient.so.2"), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.path + " " + c.library).toStdString());
    auto w = Make(c.mode);
    Child<QLineEdit>(w.get(), "edDBPath")->setText(c.path);
    Child<QLineEdit>(w.get(), "edLibrary")->setText(c.library);
    EXPECT_EQ(Child<QPushButton>(w.get(), "btConnect")->isEnabled(), c.enabled);
    EXPECT_EQ(IsRed(Child<QLineEdit>(w.get(), "edDBPath")), c.pathRed);
    EXPECT_EQ(IsRed(Child<QLineEdit>(w.get(), "edLibrary")), c.libraryRed);
  }
  // A separate dialog with both fields red at once, a combination the table does not have, just
  // for the screenshot.
  auto w = Make(TTargetMode::Login);
  w->show();
  Child<QLineEdit>(w.get(), "edDBPath")->setText(missing);
  Child<QLineEdit>(w.get(), "edLibrary")->setText(folder_.filePath("lib/nothing.so"));
  test::SaveScreenshot(w.get(), QStringLiteral("create_db_login_red"));
}

// The library proposed for the source's ODS, below the program's folder.
TEST(TargetLibraryProposal, ByOds) {
  struct Case {
    std::uint64_t ods;
    std::string library;
  };
  // A major number above 32768 is reduced by 32768 and selects libfbclient.so: 32779 - 32768 = 11,
  // so the folder is 11.2. A plain 11 leads to the same folder but to libgds.so. 10.1 is the
  // exception, a plain number that still gets libfbclient.so, while 10.0 does not. An ODS of 0
  // gives no proposal.
  for (const Case& c : {Case{Ods(8, 0), "/p/LIBS/8.0/libgds.so"}, Case{Ods(10, 0), "/p/LIBS/10.0/libgds.so"},
                        Case{Ods(10, 1), "/p/LIBS/10.1/libfbclient.so"}, Case{Ods(32779, 2), "/p/LIBS/11.2/libfbclient.so"},
                        Case{Ods(11, 2), "/p/LIBS/11.2/libgds.so"}, Case{Ods(15, 0), "/p/LIBS/15.0/libgds.so"},
                        Case{Ods(32780, 0), "/p/LIBS/12.0/libfbclient.so"}, Case{0, ""}}) {
    SCOPED_TRACE(c.library);
    EXPECT_EQ(ProposedClientLibrary("/p", c.ods), c.library);
    // A trailing slash on the program folder must not end up doubled in the result.
    EXPECT_EQ(ProposedClientLibrary("/p/", c.ods), c.library);
  }
}

// The proposal is taken when its file exists, or when the remembered library does not.
TEST_F(CreateDbDialog, ProposedLibraryReplacesTheRememberedOne) {
  // The only library file created below LIBS, so the proposals for 12.0 in the table point to
  // nothing.
  const QString bundled = MakeFile(QStringLiteral("LIBS/11.2/libfbclient.so"));
  struct Case {
    std::uint64_t ods;
    std::string remembered;
    QString shown;
  };
  // Row by row: the 11.2 proposal exists and wins; the 12.0 proposal is missing, so the remembered
  // library stays; proposal and remembered library are both missing, so the proposal is shown
  // anyway; ODS 0 proposes nothing, so the remembered one stays.
  const std::vector<Case> cases = {
      {Ods(32779, 2), "libfbclient.so.2", bundled},
      {Ods(12, 0), "libfbclient.so.2", QStringLiteral("libfbclient.so.2")},
      {Ods(12, 0), "/nowhere/libgds.so", folder_.filePath(QStringLiteral("LIBS/12.0/libgds.so"))},
      {0, "libfbclient.so.2", QStringLiteral("libfbclient.so.2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    // Must be set before Make, because the edit is expected to show the chosen library as soon as
    // the dialog is constructed.
    RememberedTarget().library = c.remembered;
    auto w = Make(TTargetMode::Login, {}, c.ods);
    EXPECT_EQ(Child<QLineEdit>(w.get(), "edLibrary")->text(), c.shown);
  }
}

// The pickers' titles and filters; a choice lands in its edit, a cancel changes nothing. The user
// name is upper case as typed.
TEST_F(CreateDbDialog, PickersAndUserName) {
  auto w = Make(TTargetMode::Login);
  w->show();
  // The answers are used up in order, one per picker click; the empty string in the middle stands
  // for a cancel. The path picked first must therefore still be in the edit after the second
  // click.
  prompts_.fileAnswers = {QStringLiteral("/data/picked.fdb"), QString(), QStringLiteral("/opt/fb/libfbclient.so")};
  QTest::mouseClick(Child<QToolButton>(w.get(), "btDBPath"), Qt::LeftButton);
  QTest::mouseClick(Child<QToolButton>(w.get(), "btDBPath"), Qt::LeftButton);
  QTest::mouseClick(Child<QToolButton>(w.get(), "sbSelectLibrary"), Qt::LeftButton);
  // Fatal on purpose, since the lines below index into the list.
  ASSERT_EQ(prompts_.filePicks.size(), 3u);
  EXPECT_EQ(prompts_.filePicks[0].title, "Select Database File");
  EXPECT_EQ(prompts_.filePicks[0].filter,
            "Known databases|*.fdb;*.gdb;*.ib|Firebird database (*.fdb)|*.fdb|Interbase database (*.gdb;*.ib)|*.gdb;*.ib|"
            "All Files (*.*)|*.*");
  EXPECT_TRUE(prompts_.filePicks[0].mustExist);
  EXPECT_EQ(prompts_.filePicks[2].title, "Select proper client library (libgds.so or libfbclient.so)");
  EXPECT_EQ(Child<QLineEdit>(w.get(), "edDBPath")->text(), "/data/picked.fdb");
  EXPECT_EQ(Child<QLineEdit>(w.get(), "edLibrary")->text(), "/opt/fb/libfbclient.so");
  auto* user = Child<QLineEdit>(w.get(), "edUserName");
  // The edit comes prefilled with SYSDBA, so without clearing it the typed text would be added to
  // the old name. Real key clicks in lower case then exercise the conversion during typing.
  user->clear();
  QTest::keyClicks(user, QStringLiteral("sysdba"));
  EXPECT_EQ(user->text(), "SYSDBA");
}

// Cancel closes without connecting; a failed click keeps the dialog open and is remembered.
TEST_F(CreateDbDialog, CancelAndFailedClick) {
  auto w = Make(TTargetMode::Create);
  w->show();
  // In Create mode an existing file leaves the button enabled, so the click goes through and is
  // refused with a warning instead.
  const QString existing = MakeFile(QStringLiteral("taken.fdb"));
  Child<QLineEdit>(w.get(), "edDBPath")->setText(existing);
  QTest::mouseClick(Child<QPushButton>(w.get(), "btConnect"), Qt::LeftButton);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, "Can not create database over existing file!\r\n" + existing);
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(w->isVisible());
  // The path is remembered although the click failed.
  EXPECT_EQ(RememberedTarget().dbPath, existing.toStdString());
  QTest::mouseClick(Child<QPushButton>(w.get(), "btExit"), Qt::LeftButton);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->result(), QDialog::Rejected);
  EXPECT_FALSE(connection_.IsConnected());
}

}  // namespace
}  // namespace tolvenik
