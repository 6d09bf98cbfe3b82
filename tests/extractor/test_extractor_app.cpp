// The extractor's start-up, main window and close, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "TestDatabase.h"
#include "uBusyScope.h"
#include "uExtractorApp.h"
#include "ufrTextViewer.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompts;
using test::TempDir;

// These tests start the extractor application against a temporary folder that holds its settings,
// log, extracted blobs and trash, then look at what the start left behind. Environment composes
// the paths, TExtractorApp takes them, and its main window can be used once Start has returned
// true. Message boxes are recorded in prompts_ and compared afterwards, while the log is read back
// as text. The logger and the blob folder belong to the process and not to an app object, so they
// outlive a test's local app and have to be released before the next test. Two tests go through
// RunExtractor instead, to check the exit code of a whole run.
class ExtractorAppTest : public ::testing::Test {
protected:
  // Runs after the test body, so its local app is already gone, and before the fixture's members
  // are destroyed, so the log is released while dir_ still exists. Without it the next test would
  // start with this test's logger and blob folder.
  void TearDown() override {
    FreeZTLogger();
    ClearExtractedBlobFolder();
  }

  // Only composes paths and creates nothing. A test can therefore put an obstacle in place first,
  // such as a plain file named "data" or a folder named "settings.ini". The user data folder
  // carries its closing slash.
  TMainEnvironment Environment(QStringList arguments = {}) const {
    TMainEnvironment env;
    env.settings = SettingsFile(QString::fromStdString((dir_ / "settings.ini").string()));
    env.userDataFolder = QString::fromStdString((dir_ / "data" / "OVExtractor").string()) + "/";
    env.arguments = std::move(arguments);
    return env;
  }

  // The one log file of the run, read whole.
  std::string LogText() const { return test::TextLogContents(); }

  // Turns a menu into one comparable list: "-" for a separator, otherwise the object name and the
  // caption, as in "acExit=&Exit". One comparison then covers the order, the names, the captions
  // and their accelerator letters.
  static QStringList MenuEntries(QMenu* menu) {
    QStringList entries;
    for (QAction* a : menu->actions()) entries << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + "=" + a->text());
    return entries;
  }

  // Has to stay the first member: dataHome_ builds its path from dir_, and members are initialised
  // in the order of their declaration.
  TempDir dir_;
  // Deleted blob files go to a trash of this test's own.
  test::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
  // Collects the message boxes of a test, so an empty list at the end means that no box came up.
  ScriptedPrompts prompts_;
};

TEST_F(ExtractorAppTest, TheLogOfTheRunIsMadeInTheUsersDataFolder) {
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  ASSERT_NE(ZTLogger(), nullptr);
  // The path is built as "Extractor Logs/yyyy.mm.dd/hh.nn.ss.zzz.LOG", which is why two steps up
  // from the file lead to the logs folder.
  const fs::path log = ZTLogger()->FileName();
  const fs::path logs = dir_ / "data" / "OVExtractor" / "Extractor Logs";
  EXPECT_EQ(log.parent_path().parent_path(), logs);
  EXPECT_EQ(log.extension(), ".LOG");
  // The day and time differ with every run, so only the lengths are compared: 10 characters for
  // the folder and 12 for the file name. stem() cuts at the last dot only, so the dots inside the
  // time remain.
  EXPECT_EQ(log.parent_path().filename().string().size(), std::string("yyyy.mm.dd").size());
  EXPECT_EQ(log.stem().string().size(), std::string("hh.nn.ss.zzz").size());
  // With start position 0, rfind can match only at the very beginning, which makes this a "starts
  // with" check. Any other outcome is npos.
  EXPECT_EQ(LogText().rfind("Vantorell Tolvenik - Extractor started at ", 0), 0u);
  EXPECT_EQ(LogText().find("Error>"), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find("Warning>"), std::string::npos) << LogText();
  // TearDown clears the folder after each test, so a name found here was set during this start.
  EXPECT_FALSE(ExtractedBlobFolder().empty());
  EXPECT_EQ(ApplicationTitle(), "Vantorell Tolvenik - Extractor");
  EXPECT_NE(app.DataModule(), nullptr);
  EXPECT_NE(app.OdsSelector(), nullptr);
  ASSERT_NE(app.OpenDialog(), nullptr);
  EXPECT_EQ(app.OpenDialog()->parentWidget(), app.MainWindow()) << "the window belongs to the main window";
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(ExtractorAppTest, AnUncreatableLogEndsTheProgramAfterItsBox) {
  // The log belongs below data/OVExtractor, and no folder can be created beneath a plain file,
  // whatever rights the user has. That makes the failure certain on every machine.
  test::WriteWholeFile(dir_ / "data", {uint8_t{1}});  // a file where the data folder should be
  EXPECT_EQ(RunExtractor(Environment()), 1);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  // Only the beginning is compared, because the quoted path that follows depends on the temporary
  // folder.
  EXPECT_TRUE(prompts_.messages[0].text.startsWith("Can't create the log file: \r\n\"")) << prompts_.messages[0].text.toStdString();
  EXPECT_EQ(prompts_.messages[0].caption, "Vantorell Tolvenik - Extractor");
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
  // The failed start leaves no half-made logger behind.
  EXPECT_EQ(ZTLogger(), nullptr);
}

TEST_F(ExtractorAppTest, ARunEndsWithExitCode0WhenTheWindowCloses) {
  // The timer is set before RunExtractor because that call returns only when the run is over. The
  // lambda fires from inside its event loop and finds the window by object name, as RunExtractor
  // hands out no pointer to it.
  QTimer::singleShot(100, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "fmMain" && w->isVisible()) w->close();
  });
  EXPECT_EQ(RunExtractor(Environment()), 0);
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(ExtractorAppTest, TheMainWindowShowsItsCommandsTabsAndPanels) {
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  TfmMain& w = *app.MainWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

  const QList<QMenu*> menus = w.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
  QStringList titles;
  for (QAction* a : w.menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Export Database", "E&xtract/Export", "&Help"}));
  const auto menu = [&](const char* name) { return w.findChild<QMenu*>(QLatin1String(name)); };
  EXPECT_EQ(MenuEntries(menu("miFile")),
            (QStringList{"acWizard=&Wizard...", "-", "acOpenSingleFileDB=&Open corrupted database",
                         "acOpenMultiFileDB=O&pen corrupted multi-file database", "acCloseDB=&Close corrupted database",
                         "-", "acExit=&Exit"}));
  EXPECT_EQ(MenuEntries(menu("miExportDatabase")),
            (QStringList{"acConnecttoDB=C&onnect to DB", "acCreateNewDB=Create &New DB", "acRunScript=&Run Script...",
                         "-", "acDisconnect=&Disconnect"}));
  EXPECT_EQ(MenuEntries(menu("miExtractExport")),
            (QStringList{"acUseExtMetadata=Use &External metadata", "acExtractAndUse=E&xtract and use own metadata", "-",
                         "acExportStructure=Export &Structure", "-", "acExtractCurrent=Extract &Current",
                         "acExtractAll=Extract &All tables", "acExtractAllBlobs=Extract all &BLOB as files", "-",
                         "acUpdateGenerators=&Update generators (sequences) into DB",
                         "acExtractGenerators=Extract generators (sequences) into script",
                         "acExtractRDBFormats=Ex&tract blobs of RDB$FORMATS", "acExtractAllMetadata=Extract &Metadata"}));
  EXPECT_EQ(MenuEntries(menu("miHelp")), (QStringList{"acAbout=&About"}));

  QStringList tools;
  for (QAction* a : w.findChild<QToolBar*>("tbMain")->actions())
    tools << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  EXPECT_EQ(tools, (QStringList{"acWizard", "-", "acOpenSingleFileDB", "-", "acUseExtMetadata", "-", "acConnecttoDB",
                                "acCreateNewDB", "acRunScript", "acDisconnect", "-", "acExportStructure", "acExtractAll",
                                "acExtractCurrent", "acExtractGenerators", "-", "acExit"}));
  // The tool bar shows an action's icon text, not its menu text. The letter is T here, since the
  // menu titles already take E and X for the same keys on the window level.
  EXPECT_EQ(w.findChild<QAction*>("acExit")->iconText(), "Exi&t");
  EXPECT_TRUE(w.findChild<QAction*>("acExit")->isEnabled());

  auto* pages = w.findChild<QTabWidget*>("PageControl");
  ASSERT_NE(pages, nullptr);
  QStringList tabs;
  // count() and widget() include hidden tabs, so the destination database page is listed here
  // although the user can't see it yet.
  for (int i = 0; i < pages->count(); ++i) tabs << pages->widget(i)->objectName() + "=" + pages->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"tsRecoveredData=Database", "tsDatabase=Destination database", "tsLogs=Log",
                               "tsConfig=Config"}));
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_FALSE(pages->isTabVisible(1));
  auto* preview = w.findChild<QTabWidget*>("pcDataPreview");
  QStringList previewPages;
  for (int i = 0; i < preview->count(); ++i) previewPages << preview->tabText(i);
  EXPECT_EQ(previewPages,
            (QStringList{"Pages Summary", "DDL", "Preview Data", "Indices and Constraints", "Generators"}));
  EXPECT_EQ(preview->currentIndex(), 0);

  QStringList panels;
  for (int i = 0; i < TfmMain::kStatusPanels; ++i) panels << w.StatusPanelText(i);
  // The panels come in pairs of caption and value, with "NA" as the value while no database is
  // open, and the last one is empty.
  EXPECT_EQ(panels, (QStringList{"ODS:", "NA", "Dialect:", "NA", "Charset:", "NA", ""}));
  EXPECT_EQ(w.windowTitle(), "Vantorell Tolvenik - Extractor");
  // A fresh profile, no database opened yet: the options above the relation list are all off.
  for (const char* box : {"cbShowAllRels", "cbQuoteNames", "cb32bitGens"}) {
    EXPECT_FALSE(w.findChild<QCheckBox*>(QLatin1String(box))->isChecked()) << box;
  }

  // Index 1 is left out because that tab is hidden. The short wait lets the newly chosen page lay
  // itself out and paint before the picture is taken.
  for (int i : {0, 2, 3}) {
    pages->setCurrentIndex(i);
    QTest::qWait(20);
    test::SaveScreenshot(&w, QStringLiteral("main_window_%1").arg(pages->widget(i)->objectName()));
  }
}

// Alt and a letter lead to one place: the menu titles and the tool bar's buttons (whose captions
// take their letters as well) have letters of their own, and so have the items of each menu.
TEST_F(ExtractorAppTest, EachMenuLevelHasItsOwnAccelerators) {
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  TfmMain& w = *app.MainWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  using Level = std::map<QString, QStringList>;  // accelerator, the captions that take it
  const auto add = [](Level& level, const QString& caption) {
    // The mnemonic of "&File" is Alt+F. A caption without an ampersand gives an empty sequence and
    // is skipped, so it can't clash with anything.
    const QKeySequence key = QKeySequence::mnemonic(caption);
    if (!key.isEmpty()) level[key.toString()] << caption;
  };
  const auto expectDistinct = [](const Level& level, const QString& where) {
    // Captions that share a key were gathered in one list, so a clash shows as a size above 1 and
    // the message names all of them.
    for (const auto& [key, captions] : level)
      EXPECT_EQ(captions.size(), 1) << where.toStdString() << ": " << key.toStdString() << " "
                                    << captions.join(", ").toStdString();
  };
  Level window;
  for (QAction* a : w.menuBar()->actions()) add(window, a->text());
  for (QToolButton* b : w.findChild<QToolBar*>("tbMain")->findChildren<QToolButton*>()) add(window, b->text());
  // The keys are F, E, X and H from the menus and T from "Exi&t". The number counts different
  // keys, so a clash would lower it as well.
  EXPECT_EQ(window.size(), 5u) << "four menus and the tool bar's exit";
  expectDistinct(window, QStringLiteral("main window"));
  for (QAction* title : w.menuBar()->actions()) {
    // A new map for each menu, because item letters matter only while that menu is open. The same
    // letter may serve in two menus, as C does for closing a database and for extracting the
    // current table.
    Level items;
    for (QAction* a : title->menu()->actions())
      if (!a->isSeparator()) add(items, a->text());
    expectDistinct(items, title->text());
  }
}

TEST_F(ExtractorAppTest, ACommandLineDatabaseOpensOnlyAfterTheFirstShow) {
  // One byte is enough: the test looks at the file name and the log line, not at whether the
  // content is a usable database.
  test::WriteWholeFile(dir_ / "db.gdb", {uint8_t{0}});
  const QString file = QString::fromStdString((dir_ / "db.gdb").string());
  TExtractorApp app(Environment({file}));
  ASSERT_TRUE(app.Start());
  // Runs whatever the start has queued. If the opening were queued by Start and not by the first
  // show, it would happen here and the two checks below would fail.
  QCoreApplication::processEvents();
  EXPECT_EQ(LogText().find("Open database files: "), std::string::npos);
  EXPECT_TRUE(app.MainWindow()->FirstFileName().isEmpty());

  app.MainWindow()->show();
  // Keeps the event loop running until the name appears or the time is up, so the opening may come
  // after show() has returned.
  QTRY_COMPARE(app.MainWindow()->FirstFileName(), file);
  EXPECT_NE(LogText().find("Info> Open database files: " + file.toStdString()), std::string::npos);
}

TEST_F(ExtractorAppTest, TheEnginesProgressAndStatusShowInTheMainWindow) {
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  TfmMain& w = *app.MainWindow();
  auto* bar = w.findChild<QProgressBar*>("MainProgressBar");
  ASSERT_NE(bar, nullptr);
  EngineHost().SetProgress(10, 0, 5);  // the engine reaches the window through the host
  // 5 lies halfway between 10 and 0, hence 50 on the bar.
  EXPECT_EQ(bar->value(), 50);
  EngineHost().SetProgress(0, 200, 3);
  // 3 of 200 is 1.5 percent. The bar takes whole numbers and the value is rounded to 2, not cut to
  // 1.
  EXPECT_EQ(bar->value(), 2);
  EngineHost().ResetProgress();
  EXPECT_EQ(bar->value(), 0);
  EngineHost().SetStatusText("Prepared 100 pages of 200 by current file");
  EXPECT_EQ(w.StatusPanelText(TfmMain::kStatusTextPanel), "Prepared 100 pages of 200 by current file");
  EngineHost().SetStatusText("Opening /data/a.gdb\r\n/data/b.gdb\r\n");  // one line in the panel
  // The line break between the two names becomes one space, and the break at the end disappears
  // without leaving a space.
  EXPECT_EQ(w.StatusPanelText(TfmMain::kStatusTextPanel), "Opening /data/a.gdb /data/b.gdb");
}

TEST_F(ExtractorAppTest, TheLogTabShowsTheRunsLogAndLongActionsLetGoOfIt) {
  TOLVENIK_REQUIRE_TESTDATA("ods10.1-1k-damaged.gdb");
  TExtractorApp app(Environment());
  ASSERT_TRUE(app.Start());
  TfmMain& w = *app.MainWindow();
  w.show();
  TfrTextViewer& viewer = *w.LogViewer();
  EXPECT_EQ(viewer.FileName().toStdString(), ZTLogger()->FileName());

  // The engine writes the census of a damaged file into the run's log.
  auto lowest = test::OpenLowest({(test::TestDataDir() / "ods10.1-1k-damaged.gdb").string()});
  ASSERT_NE(lowest, nullptr);
  // Counted after the census was written but before the tab is chosen. The viewer still holds the
  // log as it last read it, so the growth below comes from reading it again.
  const int64_t before = viewer.Document().LineCount();
  auto* pages = w.findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(w.findChild<QWidget*>("tsLogs"));  // choosing the tab shows the log as it is now
  EXPECT_GT(viewer.Document().LineCount(), before);
  // Lines count from 0, so the last one is LineCount() - 1. The view has to end there, with the
  // newest entries in sight.
  EXPECT_EQ(viewer.ATLogViewer->LastVisibleLine(), viewer.Document().LineCount() - 1);
  QTest::qWait(20);
  test::SaveScreenshot(&w, "main_window_log_of_a_damaged_file");

  {
    // The inner block sets how long the action lasts: the viewer closes the file when the scope is
    // made and has it open again once the scope is destroyed at the closing brace.
    desktop::TBusyScope busy(&w, {.caption = "Extracting metadata"}, &app.DataModule()->Terminated);
    EXPECT_FALSE(viewer.IsFileOpen());  // let go while the action writes the log
    EngineLog().Info("written during the action");
  }
  EXPECT_TRUE(viewer.IsFileOpen());
  // The text is 25 characters long. Only the end of the line is compared because the log puts its
  // own prefix before the message.
  EXPECT_EQ(viewer.Document().LineText(viewer.Document().LineCount() - 1).right(25), "written during the action");
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(ExtractorAppTest, ASecondInstanceRunsAsWell) {
  TExtractorApp first(Environment());
  ASSERT_TRUE(first.Start());
  // The first app stays alive while the second one starts. Both share the process-wide logger, so
  // it is released here to let the second start make its own.
  FreeZTLogger();
  TExtractorApp second(Environment());
  EXPECT_TRUE(second.Start());
}

TEST_F(ExtractorAppTest, ClosingDeletesOnlyTheExtractedBlobFiles) {
  const fs::path blobs = dir_ / "blobs";
  // Set before the app exists. The start keeps a folder that is already chosen, as the status text
  // after closing shows.
  ASSERT_TRUE(InitExtractedBlobFolder(blobs.string() + "/"));
  const fs::path outside = dir_ / "outside.txt";
  test::WriteWholeFile(outside, {uint8_t{7}});
  // Ordinary files whose names begin with BLOB are the ones that go. The three entries made next
  // each miss one condition: a different name, a folder, and a symbolic link.
  for (const char* name : {"BLOB140-5-0.BLOB", "BLOB2"}) test::WriteWholeFile(blobs / name, {uint8_t{1}});
  test::WriteWholeFile(blobs / "notes.txt", {uint8_t{1}});
  fs::create_directory(blobs / "BLOBDIR");
  fs::create_symlink(outside, blobs / "BLOB1");

  {
    TExtractorApp app(Environment());
    ASSERT_TRUE(app.Start());
    app.MainWindow()->show();
    app.MainWindow()->close();
    // The window object belongs to the app and outlives its closing, so its last status text can
    // still be read.
    EXPECT_EQ(app.MainWindow()->StatusPanelText(TfmMain::kStatusTextPanel),
              QString::fromStdString("Empty blob-temp files from \"" + blobs.string() + "/\""));
  }
  EXPECT_FALSE(fs::exists(blobs / "BLOB140-5-0.BLOB"));
  EXPECT_FALSE(fs::exists(blobs / "BLOB2"));
  EXPECT_TRUE(fs::exists(blobs / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(blobs / "BLOBDIR"));
  // is_symlink looks at the link itself and doesn't follow it. The byte 7 checked next shows that
  // the link's target wasn't touched either.
  EXPECT_TRUE(fs::is_symlink(blobs / "BLOB1"));
  EXPECT_EQ(test::ReadWholeFile(outside), std::vector<uint8_t>{7});
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(ExtractorAppTest, ClosingWithAFailureShowsTheErrorBoxAndStillCloses) {
  // Settings that cannot be written: a folder stands where the file should be.
  fs::create_directories(dir_ / "settings.ini");
  TExtractorApp app(Environment());
  // The unusable settings path does not stop the start; the failure comes up only when the window
  // closes.
  ASSERT_TRUE(app.Start());
  app.MainWindow()->show();
  // close() returns true only if the window accepted the closing, so a failure there must not keep
  // the user in the program.
  EXPECT_TRUE(app.MainWindow()->close());
  EXPECT_FALSE(app.MainWindow()->isVisible());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].caption, "Vantorell Tolvenik - Extractor Error!");
  EXPECT_FALSE(prompts_.messages[0].owned);
}

}  // namespace
}  // namespace tolvenik::extractor
