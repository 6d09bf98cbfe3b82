// "Found Backuped Metadata" offscreen: the manual choice on the first show, the OK button's state,
// the chosen folder, the rows as shown, and a screenshot.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "uFileSigner.h"
#include "uTextCodec.h"
#include "ufmBackupedMD.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompts;

// Runs the event loop until done() holds; false when it did not within a generous bound (a hang,
// not a measured time). Posted events are sent on explicitly: inside a modal-dialog handler the
// event loop does not deliver them again.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class BackupedMDDialogTest : public ::testing::Test {
protected:
  std::string MakeSnapshot(const std::string& relative, const std::string& description) {
    const fs::path folder = dir_ / relative;
    fs::create_directories(folder);
    std::ofstream(folder / "database.txt", std::ios::binary) << description;
    return folder.string();
  }
  // An agent configuration whose output root is <temp>/out and which watches the given database.
  QString WriteConfig(const std::string& databases) {
    const fs::path file = dir_ / "aconfig.ini";
    std::ofstream(file, std::ios::binary) << "[SERVICE]\r\nOVOutputRootDir=" << (dir_ / "out").string() << "\r\n"
                                          << databases;
    return desktop::FromFileName(file.string());
  }
  [[nodiscard]] QString Missing() const { return desktop::FromFileName((dir_ / "none.ini").string()); }
  [[nodiscard]] TAgentConfigDefaults Defaults() const { return {dir_.Path().string(), {}, {}}; }

  static QTreeWidget* List(QWidget* dialog) { return dialog->findChild<QTreeWidget*>(QStringLiteral("lvMetadata")); }
  static QPushButton* Ok(QWidget* dialog) { return dialog->findChild<QPushButton*>(QStringLiteral("btOk")); }

  test::TempDir dir_;
  ScriptedPrompts prompts_;
};

TEST_F(BackupedMDDialogTest, FirstShowOpensTheManualChoiceOnce) {
  const std::string folder = MakeSnapshot("picked", "employee.fdb");
  prompts_.folderAnswers = {desktop::FromFileName(folder)};
  TfmBackupedMD dialog(nullptr, Missing(), Defaults(), [](const std::string&) { return false; });
  dialog.SetOpenOwnOnShow(true);
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return !prompts_.folderPicks.empty(); }));
  EXPECT_EQ(prompts_.folderPicks, std::vector<QString>{QStringLiteral("Select directory with metadata")});
  EXPECT_EQ(prompts_.folderPickStarts, std::vector<QString>{QString()}) << "starting nowhere in particular";

  QTreeWidget* list = List(&dialog);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(2), desktop::FromFileName(folder + "/"));
  EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("Bad!"));

  // A later show does not ask again: the posted events and timers of the show are given their turns
  // before the count is looked at.
  dialog.hide();
  dialog.show();
  QCoreApplication::sendPostedEvents();
  for (int turn = 0; turn < 10; ++turn) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  EXPECT_EQ(prompts_.folderPicks.size(), 1u);
}

TEST_F(BackupedMDDialogTest, ManualChoiceAddsOnlyExistingSnapshotsOnce) {
  const std::string folder = MakeSnapshot("snap", "employee.fdb");
  fs::create_directories(dir_ / "no-description");
  prompts_.folderAnswers = {QString(), desktop::FromFileName((dir_ / "gone").string()),
                            desktop::FromFileName((dir_ / "no-description").string()), desktop::FromFileName(folder),
                            desktop::FromFileName(folder + "/")};
  TfmBackupedMD dialog(nullptr, Missing(), Defaults(), [](const std::string&) { return false; });
  auto* openOwn = dialog.findChild<QPushButton*>(QStringLiteral("btOpenOwn"));
  ASSERT_NE(openOwn, nullptr);
  for (int i = 0; i < 5; ++i) openOwn->click();
  EXPECT_EQ(prompts_.folderPicks.size(), 5u);
  EXPECT_EQ(List(&dialog)->topLevelItemCount(), 1);
}

// Through the caller's function, with the real seal check: OK is off until a row is selected and
// then gives the row's folder.
TEST_F(BackupedMDDialogTest, OkReturnsTheSelectedFolder) {
  const std::string folder = MakeSnapshot("out/alpha/one.fdb/Metadata/s1", "alpha:one.fdb");
  const QString config = WriteConfig("[DB1]\r\nServerName=alpha\r\nDBName=one.fdb\r\n");
  bool okBeforeSelection = true;
  bool okAfterSelection = false;
  QString chosen;
  const bool handled = test::WithModalDialog(
      [&] { chosen = PickSavedMetadata(nullptr, config, Defaults()); },
      [&](QWidget* dialog) {
        ASSERT_TRUE(WaitFor([&] { return !prompts_.folderPicks.empty(); })) << "the manual choice opens by itself";
        QTreeWidget* list = List(dialog);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        okBeforeSelection = Ok(dialog)->isEnabled();
        list->setCurrentItem(list->topLevelItem(0));
        okAfterSelection = Ok(dialog)->isEnabled();
        Ok(dialog)->click();
      });
  EXPECT_TRUE(handled);
  EXPECT_FALSE(okBeforeSelection);
  EXPECT_TRUE(okAfterSelection);
  EXPECT_EQ(chosen, desktop::FromFileName(folder + "/"));
}

TEST_F(BackupedMDDialogTest, CancelChoosesNothing) {
  MakeSnapshot("out/alpha/one.fdb/Metadata/s1", "alpha:one.fdb");
  const QString config = WriteConfig("[DB1]\r\nServerName=alpha\r\nDBName=one.fdb\r\n");
  QString chosen = QStringLiteral("unchanged");
  EXPECT_TRUE(test::WithModalDialog([&] { chosen = PickSavedMetadata(nullptr, config, Defaults()); },
                                    [&](QWidget* dialog) {
                                      List(dialog)->setCurrentItem(List(dialog)->topLevelItem(0));
                                      dialog->findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
                                    }));
  EXPECT_TRUE(chosen.isEmpty());
}

// Two snapshots of the agent, one sealed and one not, a description of two lines; the rows sorted by
// the description; the columns fitted so that no text or caption is cut.
TEST_F(BackupedMDDialogTest, ShowsTheSnapshotsAndTheirSeals) {
  const std::string sealed = MakeSnapshot("out/srv1/employee.fdb/Metadata/2026.03.01_10h00m00s", "srv1:employee.fdb");
  MakeSnapshot("out/srv1/employee.fdb/Metadata/2026.03.02_09h30m00s",
               "srv1:C:\\Databases\\employee.fdb\r\nrestored copy of the archive");
  const QString config = WriteConfig("[DB1]\r\nServerName=srv1\r\nDBName=employee.fdb\r\n");
  SealSnapshotFolder(sealed + "/");
  TfmBackupedMD dialog(nullptr, config, Defaults());
  // Wide enough for the temporary folder's long paths, whatever the offscreen screen's size.
  dialog.resize(1100, 300);
  dialog.show();
  QCoreApplication::processEvents();

  QTreeWidget* list = List(&dialog);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  const QStringList captions{QStringLiteral("Database"), QStringLiteral("Snapshot"), QStringLiteral("Metadata Folder"),
                             QStringLiteral("Protected")};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(list->headerItem()->text(c), captions[c]);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("srv1:C:\\Databases\\employee.fdb\nrestored copy of the archive"));
  EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("Bad!"));
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("srv1:employee.fdb"));
  EXPECT_EQ(list->topLevelItem(1)->text(3), QStringLiteral("Ok"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"))
                  .match(list->topLevelItem(1)->text(1))
                  .hasMatch());
  EXPECT_FALSE(Ok(&dialog)->isEnabled());

  // Every column is at least as wide as its caption and its texts, but for a column capped at the
  // list's inner width (the temporary folder's paths may be long).
  const QFontMetrics metrics(list->font());
  for (int c = 0; c < 4; ++c) {
    if (list->columnWidth(c) == list->viewport()->width()) continue;
    int widest = list->header()->fontMetrics().horizontalAdvance(captions[c]);
    for (int r = 0; r < 2; ++r)
      for (const QString& line : list->topLevelItem(r)->text(c).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    EXPECT_GE(list->columnWidth(c), widest) << c;
  }
  test::SaveScreenshot(&dialog, QStringLiteral("fmBackupedMD"));

  // "Fit to window" shares the list's width out equally.
  dialog.findChild<QPushButton*>(QStringLiteral("btFitWin"))->click();
  const int share = list->viewport()->width() / 4 - 1;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(list->columnWidth(c), share);
}

// Before the user picks a row none looks chosen: the row the keyboard stands on is drawn like any
// other until it is selected.
TEST_F(BackupedMDDialogTest, NoRowLooksChosenBeforeOneIsPicked) {
  MakeSnapshot("out/alpha/one.fdb/Metadata/s1", "alpha:one.fdb");
  MakeSnapshot("out/alpha/one.fdb/Metadata/s2", "alpha:one.fdb, the second");
  const QString config = WriteConfig("[DB1]\r\nServerName=alpha\r\nDBName=one.fdb\r\n");
  TfmBackupedMD dialog(nullptr, config, Defaults());
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTreeWidget* list = List(&dialog);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  list->setFocus();
  ASSERT_TRUE(WaitFor([&] { return list->hasFocus(); }));
  const QModelIndex first = list->model()->index(0, 0);
  list->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
  ASSERT_TRUE(list->selectedItems().isEmpty());
  const QRect row(0, list->visualRect(first).top(), list->viewport()->width(), list->visualRect(first).height());
  const QImage current = list->viewport()->grab(row).toImage();
  test::SaveScreenshot(&dialog, QStringLiteral("fmBackupedMD_nothing_picked"));
  list->selectionModel()->clearCurrentIndex();
  const QImage plain = list->viewport()->grab(row).toImage();
  EXPECT_TRUE(current == plain) << "the current row looks different before it is picked";
  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_FALSE(list->viewport()->grab(row).toImage() == plain) << "a picked row shows as picked";
  EXPECT_TRUE(Ok(&dialog)->isEnabled());
}

// The rows follow the first column by the language rules of the locale (letter case does not
// decide first), not by character codes. The test's locale is English (and put back).
TEST_F(BackupedMDDialogTest, RowsSortedByTheLocale) {
  struct LocaleGuard {
    QLocale previous;
    ~LocaleGuard() { QLocale::setDefault(previous); }
  } guard;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  if (QString::localeAwareCompare(QStringLiteral("apple"), QStringLiteral("Banana")) >= 0)
    GTEST_SKIP() << "no collation rules for English on this system";
  for (const char* name : {"cherry", "Banana", "apple"})
    MakeSnapshot(std::string("out/alpha/one.fdb/Metadata/") + name, name);
  const QString config = WriteConfig("[DB1]\r\nServerName=alpha\r\nDBName=one.fdb\r\n");
  TfmBackupedMD dialog(nullptr, config, Defaults(), [](const std::string&) { return false; });
  QTreeWidget* list = List(&dialog);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("apple"));
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Banana"));
  EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("cherry"));
}

}  // namespace
}  // namespace tolvenik::extractor
