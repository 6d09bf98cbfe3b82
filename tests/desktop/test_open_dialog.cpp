// The "Open database" window: files added through the picker in the order chosen, the selected one
// deleted, all cleared, OK and Cancel; the list kept from one opening to the next. Also the picker
// filter as Qt gets it: the patterns of a Windows filter admit names in any letter case.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "uPrompts.h"
#include "uTextCodec.h"
#include "ufmOpen.h"

using namespace tolvenik;
using namespace tolvenik::test;
using desktop::TfmOpen;

namespace {

// --- The filter conversion ---

struct FilterCase {
  const char* name;
  const char* windowsFilter;
  const char* qtFilter;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of its raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
std::string FilterCaseName(const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; }

class QtFileFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(QtFileFilterTest, GivesEachPatternInEveryLetterCase) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(desktop::QtFileFilter(QString::fromLatin1(c.windowsFilter)), QString::fromLatin1(c.qtFilter));
}

// The expected order is the pattern as written, then its lower-case form, then its upper-case
// form, with repeats dropped: "*.Gdb" gives "*.Gdb *.gdb *.GDB", while "*.gdb;*.GDB; *.gdb" gives
// just "*.gdb *.GDB". A pattern without letters has one form and appears once. A caption with no
// pattern after it yields no filter.
INSTANTIATE_TEST_SUITE_P(
    Filters, QtFileFilterTest,
    ::testing::Values(
        FilterCase{"DatabaseFiles", desktop::kDatabaseFileFilter,
                   "InterBase or Firebird databases (*.gdb *.GDB *.ib *.IB *.fdb *.FDB *.gd* *.GD* *.delta *.DELTA);;"
                   "All files (*.*)"},
        FilterCase{"UpperCaseGivesLowerCase", "Old|*.GDB", "Old (*.GDB *.gdb)"},
        FilterCase{"MixedCaseGivesBoth", "Mixed|*.Gdb", "Mixed (*.Gdb *.gdb *.GDB)"},
        FilterCase{"BothCasesGivenKeptOnce", "Both|*.gdb;*.GDB; *.gdb", "Both (*.gdb *.GDB)"},
        FilterCase{"NamesWithoutLettersUnchanged", "Any|*|Numbered|*.1;*.2", "Any (*);;Numbered (*.1 *.2)"},
        FilterCase{"ProgramName", "isql|isql-fb;isql", "isql (isql-fb ISQL-FB isql ISQL)"},
        FilterCase{"CaptionWithoutPatternsLeftOut", "A|*.a|B", "A (*.a *.A)"}),
    FilterCaseName);

// Whether one Qt filter ("caption (patterns)") admits the name when its patterns match
// case-sensitively, as Qt's dialogs do on Linux.
bool Admits(const QString& qtFilter, const QString& fileName) {
  // Searching from the end finds the pattern list even if the caption has parentheses of its own.
  const qsizetype open = qtFilter.lastIndexOf(QLatin1Char('('));
  const qsizetype close = qtFilter.lastIndexOf(QLatin1Char(')'));
  // A missing parenthesis gives -1, and either one missing ends here with false. An empty pair
  // passes this test but yields no pattern, so the result is false as well.
  if (open < 0 || close < open) return false;
  // fromWildcard anchors the expression to the whole name, so "*.fdb" does not match
  // "employee.fdb.bak".
  for (const QString& pattern : qtFilter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
    if (QRegularExpression::fromWildcard(pattern, Qt::CaseSensitive).match(fileName).hasMatch()) return true;
  return false;
}

TEST(QtFileFilter, DatabaseFilterAdmitsNamesInAnyCaseAndNothingElse) {
  // Just the database filter is taken: the second one, "*.*", would admit "notes.txt" and
  // "employee.fdb.bak" and defeat the negative checks below.
  const QString firstFilter =
      desktop::QtFileFilter(QLatin1String(desktop::kDatabaseFileFilter)).split(QStringLiteral(";;")).front();
  // "old.gdx" and "OLD.GD0" match no full extension in the list; they get in through "*.gd*" and
  // its upper-case form.
  for (const char* name : {"employee.fdb", "EMPLOYEE.FDB", "isc4.gdb", "ISC4.GDB", "data.ib", "DATA.IB", "old.gdx",
                           "OLD.GD0", "copy.delta", "COPY.DELTA"})
    EXPECT_TRUE(Admits(firstFilter, QLatin1String(name))) << name;
  for (const char* name : {"notes.txt", "employee.fdb.bak", "README"})
    EXPECT_FALSE(Admits(firstFilter, QLatin1String(name))) << name;
}

// --- The window ---

QStringList Entries(const QListWidget* list) {
  // Reads the visible rows from top to bottom, so comparing the result checks order as well as
  // content, independently of GetFileList.
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
  return entries;
}

class OpenDialogTest : public ::testing::Test {
protected:
  // Adds each file through the Add file button, the picker answering with it.
  void AddThroughPicker(const QStringList& files) {
    for (const QString& f : files) {
      // The answer has to be queued before the click, because the click runs the button's handler
      // before it returns. An empty string plays the cancelled picker.
      prompts.fileAnswers.push_back(f);
      QTest::mouseClick(dialog.btnAdd, Qt::LeftButton);
    }
  }

  // Declared before the dialog, so the prompts are constructed first and destroyed last.
  ScriptedPrompts prompts;
  TfmOpen dialog;
};

TEST_F(OpenDialogTest, ShowsItsControlsByTheirNames) {
  EXPECT_EQ(dialog.objectName(), QLatin1String("fmOpen"));
  EXPECT_EQ(dialog.windowTitle(), QLatin1String("Open database"));
  const auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lbDBFiles"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->toolTip(), QLatin1String("Add database file(s)"));
  EXPECT_EQ(list->count(), 0);
  const auto* label = dialog.findChild<QLabel*>(QStringLiteral("laDBFiles"));
  ASSERT_NE(label, nullptr);
  // The ampersand marks the keyboard shortcut that moves the focus to the label's buddy; it is
  // removed so that the check does not depend on which letter carries it.
  EXPECT_EQ(label->text().remove(QLatin1Char('&')), QLatin1String("Database files"));
  EXPECT_EQ(label->buddy(), list);
  const std::vector<std::pair<const char*, const char*>> buttons = {
      {"btnAdd", "Add file"}, {"btnDelete", "Delete"},   {"Button3", "Clear all"},
      {"btnOk", "Ok"},        {"btnCancel", "Cancel"}};
  for (const auto& [name, caption] : buttons) {
    const auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
    // findChild gives null for an unknown name or another widget type, so the test stops here
    // before the pointer is used.
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text(), QLatin1String(caption));
    EXPECT_EQ(button->isDefault(), std::string(name) == "btnOk") << name;
  }
}

TEST_F(OpenDialogTest, AddFileAppendsEachChosenFileAndNothingOnCancel) {
  const QString first = QStringLiteral("/data/db/EMPLOYEE.FDB");
  const QString second = QStringLiteral("/data/db/employee.fdb.2");
  const QString third = QStringLiteral("/data/Überseite/alt.gdb");
  // Four picks, the third one cancelled: the list ends with three entries while the prompts record
  // four requests.
  AddThroughPicker({first, second, QString(), third});

  EXPECT_EQ(Entries(dialog.lbDBFiles), QStringList({first, second, third}));
  // GetFileList gives names as bytes in the file system's encoding. The two ASCII names can be
  // written out, but the one with the umlaut depends on that encoding, so its expected value comes
  // from ToFileName.
  EXPECT_EQ(dialog.GetFileList(),
            std::vector<std::string>({"/data/db/EMPLOYEE.FDB", "/data/db/employee.fdb.2", desktop::ToFileName(third)}));
  EXPECT_EQ(desktop::FromFileName(dialog.GetFileList()[2]), third) << "the name survives the file system's encoding";

  ASSERT_EQ(prompts.filePicks.size(), 4u);
  const desktop::TFilePickRequest& request = prompts.filePicks[0];
  EXPECT_EQ(request.filter,
            QLatin1String("InterBase or Firebird databases|*.gdb; *.ib; *.fdb; *.gd*;*.delta|All files|*.*"));
  EXPECT_EQ(request.defaultExtension, QLatin1String("*.gdb"));
  EXPECT_TRUE(request.mustExist);
  EXPECT_TRUE(request.initialFile.isEmpty()) << "nothing added yet";
  EXPECT_EQ(prompts.filePicks[1].initialFile, QLatin1String("/data/db")) << "the folder of the last file added";
  // The fourth request follows the cancelled third, so the last entry is still the second file and
  // its folder is offered again.
  EXPECT_EQ(prompts.filePicks[3].initialFile, QLatin1String("/data/db")) << "a cancelled pick added nothing";
  EXPECT_TRUE(prompts.messages.empty());
}

struct DeleteCase {
  const char* name;
  int selected;  // -1: no selection
  QStringList remaining;
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }
std::string DeleteCaseName(const ::testing::TestParamInfo<DeleteCase>& info) { return info.param.name; }

// OpenDialogTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class OpenDialogDeleteTest : public OpenDialogTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(OpenDialogDeleteTest, DeleteRemovesOnlyTheSelectedEntry) {
  AddThroughPicker({"a.gdb", "b.gdb", "c.gdb"});
  // Adding files may leave a row selected, so the selection is cleared first; otherwise the -1
  // case would not test an empty selection.
  dialog.lbDBFiles->clearSelection();
  // setCurrentRow also selects the row. With -1 the call is skipped and Delete must leave all
  // three entries in place.
  if (GetParam().selected >= 0) dialog.lbDBFiles->setCurrentRow(GetParam().selected);
  QTest::mouseClick(dialog.btnDelete, Qt::LeftButton);
  EXPECT_EQ(Entries(dialog.lbDBFiles), GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(Selections, OpenDialogDeleteTest,
                         ::testing::Values(DeleteCase{"First", 0, {"b.gdb", "c.gdb"}},
                                           DeleteCase{"Middle", 1, {"a.gdb", "c.gdb"}},
                                           DeleteCase{"Last", 2, {"a.gdb", "b.gdb"}},
                                           DeleteCase{"NoSelection", -1, {"a.gdb", "b.gdb", "c.gdb"}}),
                         DeleteCaseName);

TEST_F(OpenDialogTest, ClearAllEmptiesTheListAndAddingStartsAnew) {
  AddThroughPicker({"a.gdb", "b.gdb"});
  QTest::mouseClick(dialog.Button3, Qt::LeftButton);
  EXPECT_EQ(dialog.lbDBFiles->count(), 0);
  EXPECT_TRUE(dialog.GetFileList().empty());
  // An entry that survived the clearing would show up before "c.gdb" in the final comparison.
  AddThroughPicker({"c.gdb"});
  EXPECT_EQ(dialog.GetFileList(), std::vector<std::string>({"c.gdb"}));
}

enum class Close { OkButton, EnterKey, CancelButton, EscapeKey };

struct CloseCase {
  const char* name;
  Close close;
  // What exec() must return: QDialog::Accepted or QDialog::Rejected.
  int result;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
std::string CloseCaseName(const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; }

void CloseWith(TfmOpen& dialog, Close close) {
  switch (close) {
    case Close::OkButton: QTest::mouseClick(dialog.btnOk, Qt::LeftButton); break;
    case Close::CancelButton: QTest::mouseClick(dialog.btnCancel, Qt::LeftButton); break;
    // The keys go to the list and not to a button, so they must pass on from it to the dialog,
    // where Enter presses the default button Ok and Escape rejects.
    case Close::EnterKey: QTest::keyClick(dialog.lbDBFiles, Qt::Key_Return); break;
    case Close::EscapeKey: QTest::keyClick(dialog.lbDBFiles, Qt::Key_Escape); break;
  }
}

class OpenDialogCloseTest : public OpenDialogTest, public ::testing::WithParamInterface<CloseCase> {};

// Each opening works on the list the last one left: files added while the window is shown stay for
// the next opening, whichever way it was closed.
TEST_P(OpenDialogCloseTest, ClosesWithItsResultAndKeepsTheListForTheNextOpening) {
  const CloseCase& c = GetParam();
  const QStringList files = {QStringLiteral("/srv/firebird/EMPLOYEE.FDB"),
                             QStringLiteral("/srv/firebird/employee.fdb.2"),
                             QStringLiteral("/srv/firebird/employee.fdb.3")};
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    // Neither Accepted (1) nor Rejected (0), so a result that was never assigned fails the
    // comparison below.
    int result = -1;
    // exec() blocks until the dialog closes, so the handler works inside the dialog's own event
    // loop and has to close it as its last step; result is assigned after that.
    const bool shown = WithModalDialog([&] { result = dialog.exec(); },
                                       [&](QWidget* shownDialog) {
                                         ASSERT_EQ(shownDialog, &dialog);
                                         // Opening 0 expects mid(0, 0), an empty list, and adds
                                         // files 0 and 1. Opening 1 expects mid(0, 2), those two
                                         // files, and adds mid(2, 1), the third. A list reset on
                                         // closing would fail in the second round.
                                         EXPECT_EQ(Entries(dialog.lbDBFiles), files.mid(0, 2 * opening));
                                         AddThroughPicker(files.mid(2 * opening, opening == 0 ? 2 : 1));
                                         dialog.lbDBFiles->setCurrentRow(0);
                                         // One picture is enough for all the cases; it is taken at
                                         // the second opening, when the list holds all three
                                         // files.
                                         if (opening == 1 && c.close == Close::OkButton)
                                           SaveScreenshot(&dialog, QStringLiteral("dialog_open_database"));
                                         CloseWith(dialog, c.close);
                                       });
    ASSERT_TRUE(shown);
    EXPECT_EQ(result, c.result);
  }
  // Read after the last closing, so the third file must survive Cancel and Escape as well as Ok.
  EXPECT_EQ(Entries(dialog.lbDBFiles), files);
}

INSTANTIATE_TEST_SUITE_P(Closes, OpenDialogCloseTest,
                         ::testing::Values(CloseCase{"OkButton", Close::OkButton, QDialog::Accepted},
                                           CloseCase{"EnterKey", Close::EnterKey, QDialog::Accepted},
                                           CloseCase{"CancelButton", Close::CancelButton, QDialog::Rejected},
                                           CloseCase{"EscapeKey", Close::EscapeKey, QDialog::Rejected}),
                         CloseCaseName);

}  // namespace
