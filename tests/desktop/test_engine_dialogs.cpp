// The engine's two dialogs as windows: the open of a real file asks through them, and what the
// windows show and return is what the open then uses. Also the desktop's delete to the trash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "file/uGDBFile.h"
#include "uDesktopEngineUi.h"
#include "uTextCodec.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnknownPairFile = "ods09.1-4k-events.gdb";  // ODS 9.1: not a pair the engine knows
// Divided by the page size, this gives the expected page count: 589824 / 4096 = 144.
constexpr uint32_t kUnknownPairFileBytes = 589824;
constexpr const char* kKnownPairFile = "ods10.0-4k-isc.gdb";  // ODS 10.0, 4096-byte pages
constexpr uint32_t kKnownPairFileBytes = 618496;

// An entry of the ODS list itself, not a hint beside it: it can be picked like the others, and
// while it is current the OK button is disabled.
constexpr const char* kNoChoice = "Choose proper version of ODS";
constexpr const char* kSelectODSCancel = "User cancel on select ODS. Opening aborted!";
constexpr const char* kSelectPageSizeCancel = "User cancel on select page size. Opening aborted!";

// The controls of either dialog, found by their names.
struct DialogControls {
  QLabel* label = nullptr;
  QComboBox* list = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  // findChild gives null for a name it does not find. Handlers assert this before they touch a
  // control; a failed assert leaves only the handler, not the test.
  [[nodiscard]] bool Complete() const { return label && list && ok && cancel; }
};

// The label and the cancel button have the same object names in both dialogs; the list and the
// accepting button differ, so the caller names them.
DialogControls Controls(QWidget* dialog, const char* list, const char* ok) {
  return {dialog->findChild<QLabel*>(QStringLiteral("laMessage")), dialog->findChild<QComboBox*>(QLatin1String(list)),
          dialog->findChild<QPushButton*>(QLatin1String(ok)), dialog->findChild<QPushButton*>(QStringLiteral("btCancel"))};
}

QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

void Pick(QComboBox* list, const std::string& entry) {
  // findText gives -1 for a text that is not in the list. The assert then leaves Pick alone with
  // the selection unchanged, and the calling handler goes on.
  const int index = list->findText(QString::fromStdString(entry));
  ASSERT_GE(index, 0) << entry;
  list->setCurrentIndex(index);
}

// The Qt side of the engine's user interface installed, the boxes scripted.
class EngineDialogsTest : public ::testing::Test {
protected:
  // Opens the file and runs one handler on each dialog the open shows; the file, or nothing after
  // the user's cancel.
  std::unique_ptr<TGDBFile> Open(const std::string& path, bool& ask, TODSPair& pair,
                                 const std::vector<std::function<void(QWidget*)>>& handlers) {
    std::unique_ptr<TGDBFile> file;
    // Reset on each call, so that ExpectCancelBox judges the latest open.
    aborted = false;
    const bool allShown = WithModalDialogs(
        [&] {
          // The constructor blocks while a dialog is up, and the handlers act in the meantime.
          // SilentAbort is caught right here, inside the action, which leaves file null; any other
          // exception passes through.
          try {
            file = std::make_unique<TGDBFile>(path, ask, pair);
          } catch (const SilentAbort&) {
            aborted = true;
          }
        },
        handlers);
    EXPECT_TRUE(allShown) << "every expected dialog was shown";
    return file;
  }

  // Call it after Open. The size assert guards the index below and also rules out a second box for
  // the same cancel.
  void ExpectCancelBox(const char* text) {
    EXPECT_TRUE(aborted) << "the cancel ends the open silently";
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QLatin1String(text));
    EXPECT_EQ(prompts.messages[0].caption, desktop::FromAnsi(ApplicationTitle()));
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(prompts.messages[0].owned) << "the box belongs to the main window";
  }

  RecordingLog log;
  RecordingHost host;
  desktop::TfmODSSelector keptSelector;  // the program's one "Choose ODS" window
  QWidget mainWindow;
  // Refers to the two windows above, so they must be declared before it: members are destroyed in
  // reverse order.
  desktop::TDesktopEngineUi ui{&keptSelector, &mainWindow};
  // Given the addresses of log, host and ui; declared after all three, it is destroyed while they
  // still exist.
  ScopedEngineServices services{&log, &host, &ui};
  ScriptedPrompts prompts;
  TempDir dir;
  bool aborted = false;
};

// --- The ODS question of an unknown pair ---

struct OdsCase {
  const char* name;
  bool keptWindow;                    // the program's window, or one made for the question
  std::optional<std::string> choice;  // nothing: Cancel
  // Not compared in the cancelled cases, which return before the pair is checked, so those leave
  // it empty.
  TODSPair pair;                      // the pair the file opens with
};

// Printed by its name (in failures and in the test list).
void PrintTo(const OdsCase& c, std::ostream* os) { *os << c.name; }

class OdsDialogTest : public EngineDialogsTest, public ::testing::WithParamInterface<OdsCase> {};

TEST_P(OdsDialogTest, OpensWithThePairChosenInTheWindow) {
  const OdsCase& c = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(kUnknownPairFile);
  // With no window set, the engine's user interface has to make one for this question and free it
  // afterwards.
  if (!c.keptWindow) ui.SetOdsSelector(nullptr);

  QPointer<QWidget> shown;
  // The user did not ask for the question; it comes up because the pair stored in the file is
  // unknown to the engine.
  bool ask = false;
  TODSPair pair;
  const auto file = Open((TestDataDir() / kUnknownPairFile).string(), ask, pair, {[&](QWidget* dialog) {
    shown = dialog;
    EXPECT_EQ(dialog->objectName(), QLatin1String("fmODSSelector"));
    EXPECT_EQ(dialog->windowTitle(), QLatin1String("Choose ODS"));
    const DialogControls ctl = Controls(dialog, "cbODS", "btOK");
    ASSERT_TRUE(ctl.Complete());
    EXPECT_EQ(ctl.label->text(), QLatin1String("ODS version for this database set as 9.1\n"
                                               "You can choose desired ODS version from the list below"));
    // The count includes the "choose" entry, which leaves 13 versions to pick from.
    EXPECT_EQ(ctl.list->count(), 14);
    EXPECT_EQ(ctl.list->currentText(), QLatin1String(kNoChoice));
    EXPECT_FALSE(ctl.ok->isEnabled()) << "no choice yet";
    // Limited to one case of the suite, so the picture is written once and shows the list before a
    // choice.
    if (c.keptWindow && c.choice) SaveScreenshot(dialog, QStringLiteral("dialog_choose_ods"));

    // Typed text selects at most an entry; it never becomes one.
    QTest::keyClicks(ctl.list, QStringLiteral("ODS 9.1"));
    EXPECT_EQ(Items(ctl.list).size(), 14);
    EXPECT_TRUE(Items(ctl.list).contains(ctl.list->currentText()));
    EXPECT_EQ(ctl.list->lineEdit(), nullptr);

    if (!c.choice) {
      QTest::mouseClick(ctl.cancel, Qt::LeftButton);
      return;
    }
    // Choice, no choice, choice again: the button must follow in both directions, and the last
    // pick leaves the wanted entry selected for the click on OK.
    Pick(ctl.list, *c.choice);
    EXPECT_TRUE(ctl.ok->isEnabled());
    Pick(ctl.list, kNoChoice);
    EXPECT_FALSE(ctl.ok->isEnabled()) << "each change of the selection applies the rule again";
    Pick(ctl.list, *c.choice);
    QTest::mouseClick(ctl.ok, Qt::LeftButton);
  }});

  // The kept window is a member of the fixture and outlives the question, so the pointer still
  // leads to it; a window made for the question is gone and the QPointer is null.
  if (c.keptWindow)
    EXPECT_EQ(shown.data(), &keptSelector) << "the program's window asked";
  else
    EXPECT_TRUE(shown.isNull()) << "the window made for the question is freed";

  if (!c.choice) {
    ExpectCancelBox(kSelectODSCancel);
    EXPECT_FALSE(file);
    return;
  }
  ASSERT_TRUE(file);
  EXPECT_TRUE(prompts.messages.empty());
  // The chosen pair comes back in two ways, through the reference argument and from the opened
  // file, and both must agree.
  EXPECT_EQ(pair, c.pair);
  EXPECT_EQ(file->GetODSPair(), c.pair);
  EXPECT_EQ(file->GetPageSize(), 4096u);
  EXPECT_EQ(file->GetPageCount(), kUnknownPairFileBytes / 4096);
  EXPECT_TRUE(log.Has("Warning", "Database ODS major was set to " + std::to_string(c.pair.major)));
}

// The pair is the version in the entry's text: "(ODS 8.2)" gives {8, 2}, and the warning then
// names major 8. Both outcomes run with both kinds of window.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdsDialogTest,
    ::testing::Values(OdsCase{"KeptWindowChoosesInterbase42", true, "Interbase 4.2 (ODS 8.2)", {8, 2}},
                      OdsCase{"WindowPerQuestionChoosesFirebird10", false, "FB 1.0/IB 6.0 (ODS 10.0)", {10, 0}},
                      OdsCase{"KeptWindowCancelled", true, std::nullopt, {}},
                      OdsCase{"WindowPerQuestionCancelled", false, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<OdsCase>& info) { return std::string(info.param.name); });

// --- The page-size question of a header without a valid page size ---

struct PageSizeCase {
  const char* name;
  std::optional<std::string> choice;  // nothing: Cancel
};

// Printed by its name (in failures and in the test list).
void PrintTo(const PageSizeCase& c, std::ostream* os) { *os << c.name; }

class PageSizeDialogTest : public EngineDialogsTest, public ::testing::WithParamInterface<PageSizeCase> {};

TEST_P(PageSizeDialogTest, OpensWithThePageSizeChosenInTheWindow) {
  const PageSizeCase& c = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(kKnownPairFile);
  // The header is altered below, so the test works on a copy and the shared test file keeps its
  // bytes.
  const fs::path copy = dir.CopyTestFile(kKnownPairFile);
  std::vector<uint8_t> bytes = ReadWholeFile(copy);
  // Both bytes of the stored page size become 0, which is no valid size. The ODS pair stays as it
  // was, a known one, so the open shows the page-size dialog only and one handler is enough.
  bytes[TGDBFile::kPageSizeOffset] = 0;
  bytes[TGDBFile::kPageSizeOffset + 1] = 0;
  WriteWholeFile(copy, bytes);

  QPointer<QWidget> shown;
  bool ask = false;
  TODSPair pair;
  const auto file = Open(copy.string(), ask, pair, {[&](QWidget* dialog) {
    shown = dialog;
    EXPECT_EQ(dialog->objectName(), QLatin1String("frmPageSize"));
    EXPECT_EQ(dialog->windowTitle(), QLatin1String("Set Page size"));
    EXPECT_EQ(dialog->parentWidget(), &mainWindow) << "the main window owns it";
    const DialogControls ctl = Controls(dialog, "cbPageSize", "btOpen");
    ASSERT_TRUE(ctl.Complete());
    EXPECT_EQ(ctl.ok->text(), QLatin1String("Open"));
    EXPECT_EQ(ctl.label->text(), QLatin1String("It seems that file is not valid database\n"
                                               "or header page is corrupted.\n"
                                               "Please enter page size manually!"));
    EXPECT_EQ(Items(ctl.list), (QStringList{"1024", "2048", "4096", "8192", "16384"}));
    // The preselected size differs from the one the Open4096 case picks, so a choice that was
    // ignored would show up in the size and page count below.
    EXPECT_EQ(ctl.list->currentText(), QLatin1String("1024"));
    if (c.choice) SaveScreenshot(dialog, QStringLiteral("dialog_page_size"));
    if (!c.choice) {
      QTest::mouseClick(ctl.cancel, Qt::LeftButton);
      return;
    }
    Pick(ctl.list, *c.choice);
    QTest::mouseClick(ctl.ok, Qt::LeftButton);
  }});

  // Checked before the cases part: this window is freed after a cancel as well as after a choice.
  EXPECT_TRUE(shown.isNull()) << "the window is freed after the question";
  if (!c.choice) {
    ExpectCancelBox(kSelectPageSizeCancel);
    EXPECT_FALSE(file);
    return;
  }
  ASSERT_TRUE(file);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(file->GetPageSize(), std::stoul(*c.choice));
  // For 4096 this is 618496 / 4096 = 151 pages; the preselected 1024 would give 604.
  EXPECT_EQ(file->GetPageCount(), kKnownPairFileBytes / std::stoul(*c.choice));
  EXPECT_TRUE(log.Has("Warning", "Database page size was set to " + *c.choice));
}

INSTANTIATE_TEST_SUITE_P(Cases, PageSizeDialogTest,
                         ::testing::Values(PageSizeCase{"Open4096", "4096"}, PageSizeCase{"Cancelled", std::nullopt}),
                         [](const ::testing::TestParamInfo<PageSizeCase>& info) { return std::string(info.param.name); });

// --- The user's wish to confirm both values of a known file ---

TEST_F(EngineDialogsTest, AskFlagShowsBothWindowsWithTheStoredValues) {
  TOLVENIK_REQUIRE_TESTDATA(kKnownPairFile);
  // The file is sound and its pair known, so this flag alone brings up the dialogs. The open takes
  // it by reference and sets it back to false.
  bool ask = true;
  TODSPair pair;
  // The handlers run in the order of the dialogs, ODS first and page size second. Both accept the
  // preselected entry, so the stored values, 10.0 and 4096, must come out unchanged.
  const auto file = Open((TestDataDir() / kKnownPairFile).string(), ask, pair,
                         {[&](QWidget* dialog) {
                            const DialogControls ctl = Controls(dialog, "cbODS", "btOK");
                            ASSERT_TRUE(ctl.Complete());
                            EXPECT_EQ(ctl.label->text(),
                                      QLatin1String("ODS version for this database set as 10.0\n"
                                                    "You can choose desired ODS version from the list below"));
                            EXPECT_EQ(ctl.list->currentText(), QLatin1String("FB 1.0/IB 6.0 (ODS 10.0)"));
                            EXPECT_TRUE(ctl.ok->isEnabled()) << "the stored pair is a real choice";
                            QTest::mouseClick(ctl.ok, Qt::LeftButton);
                          },
                          [&](QWidget* dialog) {
                            const DialogControls ctl = Controls(dialog, "cbPageSize", "btOpen");
                            ASSERT_TRUE(ctl.Complete());
                            EXPECT_EQ(ctl.label->text(), QLatin1String("It is marked that database has \n"
                                                                       "4096 bytes page-size\n"
                                                                       "Confirm this value or choose another one."));
                            EXPECT_EQ(ctl.list->currentText(), QLatin1String("4096"));
                            SaveScreenshot(dialog, QStringLiteral("dialog_page_size_marked"));
                            QTest::mouseClick(ctl.ok, Qt::LeftButton);
                          }});
  ASSERT_TRUE(file);
  EXPECT_FALSE(ask) << "the open clears the wish";
  EXPECT_EQ(pair, (TODSPair{10, 0}));
  EXPECT_EQ(file->GetPageSize(), 4096u);
  EXPECT_TRUE(prompts.messages.empty());
}

// --- Delete to the trash ---


bool Present(const fs::path& path) {
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present. An error other than a missing path counts as present too.
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Runs in another current folder for one scope.
class ScopedCurrentFolder {
public:
  // The old folder is read in the initializer, before the body changes it.
  explicit ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedCurrentFolder() {
    // The error_code form does not throw on a failed change; an exception leaving a destructor
    // would end the program.
    std::error_code ec;
    fs::current_path(old_, ec);
  }
  // A copy would switch the folder back a second time when it is destroyed.
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
  fs::path old_;
};

// The home folder and the trash in a temporary place on the files' own device; the data folder
// that holds the trash does not exist yet. The current folder is an empty one: nothing may land
// there.
class TrashTest : public ::testing::Test {
protected:
  // Runs before the members are destroyed, while cwd still exists and is the current folder.
  void TearDown() override { EXPECT_TRUE(fs::is_empty(cwd.Path())) << "nothing was left in the current folder"; }

  // Follows the desktop trash layout, in which trashed entries lie in Trash/files below the data
  // folder that XDG_DATA_HOME names.
  fs::path Trashed(const std::string& name) const { return home / "data" / "Trash" / "files" / name; }
  void Touch(const fs::path& path) const { WriteWholeFile(path, {'x'}); }

  TempDir home;
  TempDir work;
  TempDir cwd;
  ScopedEnv homeEnv{"HOME", home.Path().string()};
  ScopedEnv dataEnv{"XDG_DATA_HOME", (home / "data").string()};
  // Declared after cwd and so destroyed before it: the process leaves the folder before its
  // TempDir goes.
  ScopedCurrentFolder inCwd{cwd.Path()};
  desktop::TDesktopEngineUi ui;
};

struct PatternCase {
  const char* name;
  const char* pattern;
  // Lists what must both leave the folder and appear in the trash; an entry of kFolderEntries that
  // is not listed must still be in place.
  std::vector<std::string> removed;  // of the folder's entries; all others stay
};

// The folder: regular files, a hidden one, one with a non-ASCII name, a FIFO, a sub-folder with a
// file, and a link named like the files to a file outside.
const std::vector<std::string> kFolderEntries = {"a.tmp", "b.tmp", "\xC3\xA4.tmp", ".hidden.tmp", "c.tmpx", "a.txt",
                                                 "pipe.tmp", "sub.tmp", "link.tmp"};

// Printed by its name (in failures and in the test list).
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class DeletePatternTest : public TrashTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(DeletePatternTest, RemovesOnlyMatchingRegularFiles) {
  const PatternCase& c = GetParam();
  const fs::path folder = work / "folder";
  fs::create_directories(folder / "sub.tmp");
  for (const char* name : {"a.tmp", "b.tmp", "\xC3\xA4.tmp", ".hidden.tmp", "c.tmpx", "a.txt"}) Touch(folder / name);
  // A FIFO, a folder and a link all carry the .tmp ending, so the pattern alone would take them;
  // only the entry's type keeps them in place.
  ASSERT_EQ(::mkfifo((folder / "pipe.tmp").c_str(), 0600), 0);
  Touch(folder / "sub.tmp" / "inner.tmp");
  // Outside the folder but with a matching name, so a deletion that followed the link would be
  // noticed.
  const fs::path target = work / "target.tmp";
  Touch(target);
  fs::create_symlink(target, folder / "link.tmp");

  // True is expected for NothingMatches as well: a pattern without a match is a success, unlike a
  // missing plain path.
  EXPECT_TRUE(ui.DeleteToTrash((folder / c.pattern).string()));

  for (const auto& entry : kFolderEntries) {
    const bool removed = std::find(c.removed.begin(), c.removed.end(), entry) != c.removed.end();
    EXPECT_EQ(Present(folder / entry), !removed) << entry;
    if (removed) {
      EXPECT_TRUE(Present(Trashed(entry))) << entry << " went to the trash";
    }
  }
  EXPECT_TRUE(Present(folder / "sub.tmp" / "inner.tmp")) << "no recursion";
  EXPECT_TRUE(Present(target)) << "a link's target stays";
}

// "?" stands for one character, not one byte: "?.t?p" takes the two-byte UTF-8 name as well as
// a.tmp, but not .hidden.tmp, whose second character is no dot. "*.tmp" leaves c.tmpx because the
// pattern must reach the end of the name, and "*" also matches a name with a leading dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeletePatternTest,
    ::testing::Values(PatternCase{"StarSuffix", "*.tmp", {"a.tmp", "b.tmp", "\xC3\xA4.tmp", ".hidden.tmp"}},
                      PatternCase{"QuestionMarks", "?.t?p", {"a.tmp", "b.tmp", "\xC3\xA4.tmp"}},
                      PatternCase{"StarDotStar", "*.*", {"a.tmp", "b.tmp", "\xC3\xA4.tmp", ".hidden.tmp", "c.tmpx", "a.txt"}},
                      PatternCase{"Prefix", "a*", {"a.tmp", "a.txt"}},
                      PatternCase{"NothingMatches", "*.log", {}}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

enum class Entry { File, Folder, Link, Missing };

struct PlainCase {
  const char* name;
  Entry entry;
  // When false, the entry must still be removed and the call still succeed, only without a copy in
  // the trash.
  bool trashUsable;  // false: the trash's data folder cannot be made (a file is in the way)
  bool trashed;      // found in the trash afterwards
};

// Printed by its name (in failures and in the test list).
void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

class DeletePlainPathTest : public TrashTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(DeletePlainPathTest, RemovesTheEntryItself) {
  const PlainCase& c = GetParam();
  const fs::path target = work / "target";
  // Stays outside the deleted path in every case; the link cases point to it, and kept.txt shows
  // whether a deletion went through the link.
  fs::create_directories(target);
  Touch(target / "kept.txt");
  const fs::path path = work / "entry";
  // A regular file where a folder would be needed: no data folder can be created below it, which
  // is how the cases without a trash make it unusable.
  Touch(home / "blocker");
  // Declared outside the if so that the changed variable lasts through the deletion and the
  // checks.
  std::optional<ScopedEnv> unusableTrash;
  if (!c.trashUsable) unusableTrash.emplace("XDG_DATA_HOME", (home / "blocker" / "data").string());
  switch (c.entry) {
    case Entry::File: Touch(path); break;
    case Entry::Folder:
      fs::create_directories(path);
      Touch(path / "inner.txt");
      // A link inside a real folder: whether the folder is moved to the trash or deleted with its
      // contents, the link's target must not be emptied.
      fs::create_directory_symlink(target, path / "link");
      break;
    case Entry::Link: fs::create_directory_symlink(target, path); break;
    case Entry::Missing: break;
  }

  // Only a missing entry gives false; a deletion that bypasses the trash still reports success.
  EXPECT_EQ(ui.DeleteToTrash(path.string()), c.entry != Entry::Missing);
  EXPECT_FALSE(Present(path));
  EXPECT_EQ(Present(Trashed("entry")), c.trashed);
  EXPECT_TRUE(Present(target / "kept.txt")) << "what a link leads to stays";
}

// LinkToFolder expects no trash entry although the trash is usable: the link itself is removed and
// its target stays. The WithoutTrash pair covers a file and a folder with contents, since the
// folder has to be removed with everything in it.
INSTANTIATE_TEST_SUITE_P(Cases, DeletePlainPathTest,
                         ::testing::Values(PlainCase{"File", Entry::File, true, true},
                                           PlainCase{"Folder", Entry::Folder, true, true},
                                           PlainCase{"FileWithoutTrash", Entry::File, false, false},
                                           PlainCase{"FolderWithoutTrash", Entry::Folder, false, false},
                                           PlainCase{"LinkToFolder", Entry::Link, true, false},
                                           PlainCase{"Missing", Entry::Missing, true, false}),
                         [](const ::testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

}  // namespace
