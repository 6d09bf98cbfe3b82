// The log viewer: what its status says of the file, following the file's end, and the search with
// its dialog, the Enter rule and the history.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <fstream>
#include <regex>

#include "GuiTestSupport.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "seams/uZtLogger2.h"
#include "uTextEncodings.h"
#include "ufmFindText.h"
#include "ufrTextViewer.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompts;
using test::TempDir;

// Each test gets its own folder, message recorder and viewer. Members are destroyed in reverse
// order, so viewer_ goes first, while the recorder and the folder with its files still exist.
class TextViewerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The search's message box is later expected to carry this title as its caption.
    SetApplicationTitle("Vantorell Tolvenik - Extractor");
    viewer_.resize(900, 400);
    // The viewer has to be shown, because isVisible() on its tool bar is false as long as the
    // window is hidden. The fixed size above makes the number of visible lines depend on the
    // content and not on a default size.
    viewer_.show();
  }
  QString WriteFile(const std::string& name, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
    // Binary mode keeps "\r\n" and the raw encoding bytes as given. The default mode replaces the
    // file's content, and std::ios::app adds to it. The stream closes on return, so the bytes are
    // in the file before the caller loads or reloads it.
    std::ofstream out(dir_ / name, std::ios::binary | mode);
    out << bytes;
    return QString::fromStdString((dir_ / name).string());
  }
  // Types a search text and presses Enter in the search box.
  void SearchByEnter(const QString& text) {
    QLineEdit* edit = viewer_.cbTextToFind->lineEdit();
    // The box is emptied first, so that the keys make up the whole text. The text must not be
    // empty: Enter in an empty box opens the search dialog instead of searching.
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  QString Selected() const { return viewer_.ATLogViewer->SelectedText(); }
  // Lines count from 0, so the second line of a file is 1.
  int64_t SelectedLine() const { return viewer_.ATLogViewer->SelectionStart().line; }
  // True when both buttons are enabled; a false result says that at least one of them is disabled.
  bool ContinueEnabled() const { return viewer_.btFindNext->isEnabled() && viewer_.btFindPrev->isEnabled(); }
  bool AtEnd() const {
    // The count is checked first, so a document without lines does not pass as being at its end.
    // With 200 lines the last visible one must be 199.
    return viewer_.Document().LineCount() > 0 &&
           viewer_.ATLogViewer->LastVisibleLine() == viewer_.Document().LineCount() - 1;
  }

  TempDir dir_;
  ScriptedPrompts prompts_;
  TfrTextViewer viewer_;
};

TEST_F(TextViewerTest, TheStatusSaysWhatTheFileIs) {
  const QString full = WriteFile("full.LOG", "[1] line\r\n");
  const QString empty = WriteFile("empty.LOG", "");
  const QString missing = QString::fromStdString((dir_ / "missing.LOG").string());
  // toolBar is whether the tool bar is expected to be visible, and status is the exact text
  // expected in both the status and its tooltip.
  struct Case {
    const char* what;
    QString name;
    bool toolBar;
    QString status;
  };
  // Of the five states, just the missing name hides the tool bar. A folder is reported in the same
  // words as a missing file.
  for (const Case& c : {Case{"no name", {}, false, "no file selected..."}, Case{"a file", full, true, full},
                        Case{"an empty file", empty, true, "The file \"" + empty + "\" is empty"},
                        Case{"a missing file", missing, true, "The file \"" + missing + "\" is not exists..."},
                        Case{"a folder", QString::fromStdString(dir_.Path().string()), true,
                             "The file \"" + QString::fromStdString(dir_.Path().string()) + "\" is not exists..."}}) {
    SCOPED_TRACE(c.what);
    viewer_.SetFile(c.name);
    EXPECT_EQ(viewer_.ToolBar1->isVisible(), c.toolBar);
    EXPECT_EQ(viewer_.StatusText(), c.status);
    EXPECT_EQ(viewer_.sbFileName->toolTip(), c.status);
    viewer_.Reload();  // the same on reload
    EXPECT_EQ(viewer_.StatusText(), c.status);
  }
  // These states are told in the status alone; no message box may come up for them.
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(TextViewerTest, AReloadFollowsTheEndAndShowsTheFileAgainAfterItWasLetGo) {
  std::string lines;
  for (int i = 1; i <= 200; ++i) lines += "[" + std::to_string(i) + "] 13:47:52.671 Info> line\r\n";
  const QString log = WriteFile("run.LOG", lines);
  viewer_.SetFile(log);
  EXPECT_EQ(viewer_.Document().LineCount(), 200);
  EXPECT_TRUE(AtEnd());

  // Appending while the viewer has the file open stands for a log that is still being written.
  WriteFile("run.LOG", "[201] 13:47:53.000 Warning> one more\r\n", std::ios::app);
  viewer_.Reload();
  EXPECT_EQ(viewer_.Document().LineCount(), 201);
  EXPECT_TRUE(AtEnd());

  // Closing lets the file go but keeps its name, and that name is what the next Reload uses to
  // open it again.
  viewer_.CloseFile();
  EXPECT_FALSE(viewer_.IsFileOpen());
  EXPECT_EQ(viewer_.FileName(), log);
  WriteFile("run.LOG", "[202] 13:47:54.000 Info> written while let go\r\n", std::ios::app);
  viewer_.Reload();
  EXPECT_TRUE(viewer_.IsFileOpen());
  // 200 lines at first, one appended while the file was open and one while it was closed make 202.
  EXPECT_EQ(viewer_.Document().LineCount(), 202);
  EXPECT_TRUE(AtEnd());
  EXPECT_EQ(viewer_.StatusText(), log);

  // The viewer has the file open again at this point, so Reload has to notice that the name no
  // longer leads to a file.
  fs::remove(dir_ / "run.LOG");  // a log that vanished
  viewer_.Reload();
  EXPECT_EQ(viewer_.StatusText(), "The file \"" + log + "\" is not exists...");
  EXPECT_TRUE(prompts_.messages.empty());
}

// The buttons go through a cycle: disabled before a search, enabled by a hit, disabled by typing.
// A failed search leaves them as they were just before it, which is why the two failures below end
// differently.
TEST_F(TextViewerTest, EnterSearchesAndTypingDisablesTheContinueButtons) {
  viewer_.SetFile(WriteFile("run.LOG", "alpha page 7\r\nbeta page 12\r\ngamma page 7\r\n"));
  EXPECT_FALSE(ContinueEnabled());

  SearchByEnter("page 7");
  EXPECT_EQ(Selected(), "page 7");
  EXPECT_EQ(SelectedLine(), 0);
  EXPECT_TRUE(ContinueEnabled());  // Enter did not disable them

  QTest::mouseClick(viewer_.btFindNext, Qt::LeftButton);
  EXPECT_EQ(SelectedLine(), 2);
  QTest::mouseClick(viewer_.btFindPrev, Qt::LeftButton);
  EXPECT_EQ(SelectedLine(), 0);

  // A single typed character is enough: the text in the box is no longer the one that was found.
  QTest::keyClicks(viewer_.cbTextToFind->lineEdit(), "x");  // typing after a hit
  EXPECT_FALSE(ContinueEnabled());

  SearchByEnter("page 12");
  EXPECT_EQ(viewer_.cbTextToFind->currentText(), "page 12");
  EXPECT_EQ(Selected(), "page 12");
  EXPECT_TRUE(ContinueEnabled());
  QTest::mouseClick(viewer_.btFindNext, Qt::LeftButton);  // "page 12" is there once only
  // The count must hold before messages[0] is read, hence ASSERT. The search does not wrap round:
  // going on from the one hit ends in this message.
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, "Search string not found");
  EXPECT_EQ(prompts_.messages[0].caption, "Vantorell Tolvenik - Extractor");
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Warning);
  EXPECT_FALSE(prompts_.messages[0].owned);
  EXPECT_TRUE(ContinueEnabled());  // as they were before the failed search
  // The failed search also leaves the selection on the hit it started from.
  EXPECT_EQ(SelectedLine(), 1);

  SearchByEnter("no such text");  // typed: disabled, and a failed search leaves them so
  EXPECT_EQ(prompts_.messages.size(), 2u);
  EXPECT_FALSE(ContinueEnabled());
}

// One search made through the dialog: the text, the three options to set in it and the line where
// the hit is expected.
struct DialogSearchCase {
  const char* name;
  const char* text;
  bool caseSensitive;
  bool wholeWords;
  bool backward;
  int64_t line;  // -1: not found
};

void PrintTo(const DialogSearchCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class TextViewerDialogSearchTest : public TextViewerTest, public ::testing::WithParamInterface<DialogSearchCase> {};

TEST_P(TextViewerDialogSearchTest, FindsWhatTheDialogsOptionsAllow) {
  const DialogSearchCase& c = GetParam();
  viewer_.SetFile(WriteFile("run.LOG", "Error> PAGE 5\r\nInfo> pages 5\r\nInfo> page 5\r\nError> page 5 again\r\n"));
  // The click handler does not return until the dialog closes, so the second lambda works inside
  // that call. It sets the options as a user would and must end with the OK click, which closes
  // the dialog and starts the search.
  const bool opened = test::WithModalDialog([&] { viewer_.btFindFirstClick(); },
                                            [&](QWidget* w) {
                                              auto* dialog = qobject_cast<TfmFindText*>(w);
                                              // Inside the lambda a failed ASSERT leaves just the
                                              // lambda, not the test.
                                              ASSERT_NE(dialog, nullptr);
                                              dialog->SetTextToFind(QString::fromLatin1(c.text));
                                              dialog->SetCaseSensitive(c.caseSensitive);
                                              dialog->SetWholeWords(c.wholeWords);
                                              dialog->SetDirection(c.backward ? TfmFindText::kBackward
                                                                              : TfmFindText::kForward);
                                              QTest::mouseClick(dialog->btOK, Qt::LeftButton);
                                            });
  ASSERT_TRUE(opened);
  // The viewer keeps the dialog's options in its own fields, and they must equal what was set even
  // when the search finds nothing.
  EXPECT_EQ(viewer_.FindCaseSensitive, c.caseSensitive);
  EXPECT_EQ(viewer_.FindWholeWords, c.wholeWords);
  EXPECT_EQ(viewer_.FindBackward, c.backward);
  if (c.line < 0) {
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, "Search string not found");
  } else {
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_EQ(SelectedLine(), c.line);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextViewerDialogSearchTest,
                         ::testing::Values(DialogSearchCase{"AnyCaseForward", "page 5", false, false, false, 0},
                                           DialogSearchCase{"CaseSensitiveForward", "page 5", true, false, false, 2},
                                           DialogSearchCase{"WholeWordsSkipPages", "page", true, true, false, 2},
                                           DialogSearchCase{"NewBackwardSearchFindsTheLast", "page 5", false, false,
                                                            true, 3},
                                           DialogSearchCase{"CaseSensitiveBackward", "PAGE", true, false, true, 0},
                                           DialogSearchCase{"NotFound", "page 6", false, false, false, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextViewerTest, TheHistoryKeepsEachTextOnceNewestOnTopAndAtMost20) {
  viewer_.SetFile(WriteFile("run.LOG", "x\r\n"));
  // Reads the drop-down list afresh at each call, from the top entry down.
  const auto items = [&] {
    QStringList list;
    for (int i = 0; i < viewer_.cbTextToFind->count(); ++i) list << viewer_.cbTextToFind->itemText(i);
    return list;
  };
  SearchByEnter("x");
  SearchByEnter("y");  // not found: still goes into the history
  // Searching "x" again moves it to the top instead of adding a second entry, so the list is x, y.
  SearchByEnter("x");
  EXPECT_EQ(items(), (QStringList{"x", "y"}));
  // t0 to t24 are 25 new texts for 20 places. The newest, t24, stays on top, and 24 - 19 = 5 makes
  // t5 the last one kept; x, y and t0 to t4 drop out.
  for (int i = 0; i < 25; ++i) SearchByEnter(QString("t%1").arg(i));
  const QStringList all = items();
  ASSERT_EQ(all.size(), 20);
  EXPECT_EQ(all.front(), "t24");
  EXPECT_EQ(all.back(), "t5");
}

TEST_F(TextViewerTest, AnEmptySearchBoxOpensTheDialogWithTheSelection) {
  viewer_.SetFile(WriteFile("run.LOG", "Error> Found unrecognized page #4711\r\n"));
  // The end column is exclusive: "#4711" takes columns 31 to 35.
  viewer_.ATLogViewer->Select({0, 31}, {0, 36});  // "#4711"
  // Filled while the dialog is open, because its text is to be read before Escape closes it.
  // Without the Escape the key click on the search box would not return.
  QString offered;
  ASSERT_TRUE(test::WithModalDialog([&] { QTest::keyClick(viewer_.cbTextToFind->lineEdit(), Qt::Key_Return); },
                                    [&](QWidget* w) {
                                      offered = qobject_cast<TfmFindText*>(w)->TextToFind();
                                      test::SaveScreenshot(w, "find_text_from_log_viewer");
                                      QTest::keyClick(w, Qt::Key_Escape);
                                    }));
  EXPECT_EQ(offered, "#4711");
}

TEST_F(TextViewerTest, TheChosenEncodingDecodesTheFile) {
  // "Привет" in KOI8-R, then in Windows-1251; then "Ab" in both UTF-16 byte orders.
  const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4\r\n";
  // The same word has entirely different bytes in the two code pages, so each row passes only if
  // the chosen encoding is the one used for decoding.
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    QString encoding;
    bool utf8;
    QStringList lines;
  };
  const QString hello = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442");
  // The UTF-16 strings contain zero bytes, so their length is passed: five characters of two bytes
  // make 10. Without it the string would end at the first zero. In the UTF-8 row D0 9F gives one
  // letter and the lone FF becomes U+FFFD, while the "!" after it is still read.
  const std::vector<Case> cases = {
      {"KOI8-R", koi8, "KOI8-R", false, {hello}},
      {"Windows-1251", cp1251, "Windows-1251", false, {hello}},
      {"UTF-16 LE", std::string("A\0b\0\r\0\n\0c\0", 10), "UTF-16 LE", false, {"Ab", "c"}},
      {"UTF-16 BE", std::string("\0A\0b\0\r\0\n\0c", 10), "UTF-16 BE", false, {"Ab", "c"}},
      {"UTF-8 view", "\xD0\x9F\xFF!\n", "ANSI (Windows)", true, {QStringLiteral("\u041F\uFFFD!")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round writes and loads the same file name, so SetFile must read the content again even
    // when the name has not changed.
    viewer_.SetFile(WriteFile("enc.LOG", c.bytes));
    viewer_.cbAsRTF->setChecked(c.utf8);
    EXPECT_EQ(viewer_.cbEncoding->isEnabled(), !c.utf8);  // the UTF-8 view has no encoding to choose
    // The encoding is looked up by its listed text, and setting the index works on a disabled box
    // too. In the UTF-8 row an encoding is set that the view must ignore.
    viewer_.cbEncoding->setCurrentIndex(viewer_.cbEncoding->findText(c.encoding));
    QStringList lines;
    for (int64_t i = 0; i < viewer_.Document().LineCount(); ++i) lines << viewer_.Document().LineText(i);
    EXPECT_EQ(lines, c.lines);
  }
  viewer_.cbAsRTF->setChecked(false);
  // An encoding this machine cannot decode stays listed, disabled and marked.
  for (int i = 0; i < viewer_.cbEncoding->count(); ++i) {
    // The position in the list doubles as the encoding's index in IsEncodingAvailable, so the list
    // must keep unavailable entries in their places.
    const bool unavailable = viewer_.cbEncoding->itemText(i).endsWith(" (unavailable)");
    EXPECT_EQ(unavailable, !IsEncodingAvailable(i)) << i;
  }
  EXPECT_EQ(viewer_.cbEncoding->count(), 74);
}

TEST_F(TextViewerTest, WrappingFitsLongLinesToTheWindowAndKeepsTheEndInView) {
  std::string lines;
  // 300 characters in a window 900 pixels wide leave 3 pixels for each, so the lines do not fit in
  // one row.
  for (int i = 0; i < 100; ++i) lines += std::string(300, static_cast<char>('a' + i % 26)) + "\r\n";
  viewer_.SetFile(WriteFile("wide.LOG", lines));
  // One less than the number of lines in view; the wrapped view is measured in the same way, so
  // the two can be compared.
  const int64_t unwrapped = viewer_.ATLogViewer->LastVisibleLine() - viewer_.ATLogViewer->TopLine();
  QTest::mouseClick(viewer_.cbWrapText, Qt::LeftButton);
  EXPECT_TRUE(viewer_.ATLogViewer->Wrap());
  viewer_.Reload();
  EXPECT_EQ(viewer_.ATLogViewer->LastVisibleLine(), 99);
  EXPECT_LT(viewer_.ATLogViewer->LastVisibleLine() - viewer_.ATLogViewer->TopLine(), unwrapped);  // fewer lines fit
  test::SaveScreenshot(&viewer_, "log_viewer_wrapped");
}

TEST_F(TextViewerTest, OpenFolderOpensTheFolderOfTheRunsLog) {
  test::ScriptedUi ui;
  ScopedEngineServices services(nullptr, nullptr, &ui);
  // The log lies in "logs" and the viewed file beside that folder, so the result tells whose
  // folder was opened: the log's, not that of the file on view.
  const std::string logFile = (dir_ / "logs" / "run.LOG").string();
  CreateZTLogger(logFile);
  viewer_.SetFile(WriteFile("other.txt", "not the log\r\n"));
  QTest::mouseClick(viewer_.btOpenFolder, Qt::LeftButton);
  // The logger made by CreateZTLogger outlives the viewer's click, so it is freed here, before the
  // temporary folder is removed.
  FreeZTLogger();
  EXPECT_EQ(ui.openedFolders, std::vector<std::string>{(dir_ / "logs").string()});
}

// The engine's census of a damaged file writes its log; the viewer shows it, follows it and finds
// a page the census named.
TEST(TextViewerOnACensusLog, ShowsFollowsAndSearchesTheLogOfADamagedFile) {
  TOLVENIK_REQUIRE_TESTDATA("ods10.1-1k-damaged.gdb");
  TempDir dir;
  ScriptedPrompts prompts;
  SetApplicationTitle("Vantorell Tolvenik - Extractor");
  const std::string logFile = (dir / "Extractor Logs" / "census.LOG").string();
  {
    // The log, the services and the opened database live in this block alone. They are gone at its
    // end, so the log is complete when it is read and shown below.
    TZTLogger2 log(logFile);
    test::RecordingHost host;
    test::ScriptedUi ui;
    ScopedEngineServices services(&log, &host, &ui);
    auto lowest = test::OpenLowest({(test::TestDataDir() / "ods10.1-1k-damaged.gdb").string()});
    ASSERT_NE(lowest, nullptr);
  }
  std::ifstream in(logFile, std::ios::binary);
  // The extra parentheses make this a variable; without them the line would declare a function.
  // The string must also outlive the match, whose groups point into it.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch page;
  ASSERT_TRUE(std::regex_search(text, page, std::regex("Found unrecognized page #([0-9]+)")));

  TfrTextViewer viewer;
  viewer.resize(1000, 500);
  viewer.show();
  viewer.SetFile(QString::fromStdString(logFile));
  ASSERT_GT(viewer.Document().LineCount(), 1);
  EXPECT_EQ(viewer.ATLogViewer->LastVisibleLine(), viewer.Document().LineCount() - 1);
  test::SaveScreenshot(&viewer, "log_viewer_census");

  // The number comes from the log itself, so the test does not depend on which page the census
  // names.
  QTest::keyClicks(viewer.cbTextToFind->lineEdit(), QString::fromStdString("#" + page[1].str()));
  QTest::keyClick(viewer.cbTextToFind->lineEdit(), Qt::Key_Return);
  // No message means that the search found the text.
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(viewer.ATLogViewer->SelectedText(), QString::fromStdString("#" + page[1].str()));
  EXPECT_TRUE(viewer.ATLogViewer->LastVisibleLine() >= viewer.ATLogViewer->SelectionStart().line);
  test::SaveScreenshot(&viewer, "log_viewer_search");

  {
    // The block closes the stream, which writes the line out before Reload looks for it.
    std::ofstream more(logFile, std::ios::binary | std::ios::app);
    more << "[99999] 23:59:59.999 Info> the last line\r\n";
  }
  viewer.Reload();
  // The line's text comes without its break, although "\r\n" was written.
  EXPECT_EQ(viewer.Document().LineText(viewer.Document().LineCount() - 1),
            "[99999] 23:59:59.999 Info> the last line");
  EXPECT_EQ(viewer.ATLogViewer->LastVisibleLine(), viewer.Document().LineCount() - 1);
}

}  // namespace
}  // namespace tolvenik::extractor
