// The "Please confirm" window of the export of the current table: its rules on the GUI-free state,
// the same figures through the real window (offscreen), its controls and how it closes.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ufmExtractTable.h"

namespace tolvenik::extractor {
namespace {

using test::RecordingLog;
using test::SaveScreenshot;
using test::WithModalDialog;

// One figure: on a relation of pageCount pages the user selects mode and types into its edit; what
// the window then shows, and the log line of closing with the "Export to" button.
struct ExtractCase {
  // This becomes the suffix of the test name through kCaseName, so it must be unique in the list
  // and hold just letters, digits or underscores, as GoogleTest requires.
  const char* name;
  int pageCount;
  TExtractMode mode;
  QString typed;  // typed into the mode's edit after its text was selected
  // Differs from typed where characters are dropped: "a7x.-" leaves "7" and "4b0%" leaves "40".
  // OnTheState feeds this text straight to the state, so the dropping itself is tested through the
  // window alone.
  QString shown;  // the edit's text then (what the state is given)
  bool closeEnabled;
  // Expected even when the figure cannot be confirmed: 1 for page 11 of 10, but 10 for an empty
  // percentage.
  int startPage;
  // Follows the start page for percentages but stays "1" in "from page" mode, even where the start
  // page is 7 or 10.
  QString display;      // the start-page display
  // Also filled for percentages that disable the buttons, such as 150, because OnTheState calls
  // Close without asking CloseEnabled first.
  std::string logLine;  // logged on closing with "Export to"; empty: none
  bool throughWindow;   // also run through the real window
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExtractCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const ExtractCase& c, std::ostream* out) { *out << c.name; }

// For a percentage the start page is pageCount minus the rounded share plus 1, held between 1 and
// pageCount. With 10 pages, 30% is 3 pages and 10 - 3 + 1 = 8, while 0% gives 11, which is held to
// 10. Above 100 or empty, a start page is still worked out, but closing is disabled.
const std::vector<ExtractCase> kCases = {
    // "Extract records from page": a page beyond the relation's pages cannot be confirmed.
    {"FromPage11Of10", 10, TExtractMode::FromPage, "11", "11", false, 1, "1", "", true},
    {"FromPage10Of10", 10, TExtractMode::FromPage, "10", "10", true, 10, "1", "", true},
    {"FromPage1Of10", 10, TExtractMode::FromPage, "1", "1", true, 1, "1", "", false},
    {"FromPage0Of10", 10, TExtractMode::FromPage, "0", "0", false, 1, "1", "", false},
    {"FromPageEmpty", 10, TExtractMode::FromPage, "", "", false, 1, "1", "", false},
    {"FromPageLettersDropped", 10, TExtractMode::FromPage, "a7x.-", "7", true, 7, "1", "", true},
    // "Extract last": the nearest page count, halves to the even one.
    {"Last150PercentOf10", 10, TExtractMode::LastPercent, "150", "150", false, 1, "1",
     "Extract 150% means extract from page #1", false},
    {"Last30PercentOf10", 10, TExtractMode::LastPercent, "30", "30", true, 8, "8",
     "Extract 30% means extract from page #8", true},
    {"Last50PercentOf10", 10, TExtractMode::LastPercent, "50", "50", true, 6, "6",
     "Extract 50% means extract from page #6", false},
    {"Last50PercentOf5", 5, TExtractMode::LastPercent, "50", "50", true, 4, "4",
     "Extract 50% means extract from page #4", false},  // 2.5 pages round to 2
    {"Last70PercentOf5", 5, TExtractMode::LastPercent, "70", "70", true, 2, "2",
     "Extract 70% means extract from page #2", false},  // 3.5 pages round to 4
    {"Last100PercentOf10", 10, TExtractMode::LastPercent, "100", "100", true, 1, "1",
     "Extract 100% means extract from page #1", false},
    {"Last0PercentOf10", 10, TExtractMode::LastPercent, "0", "0", true, 10, "10",
     "Extract 0% means extract from page #10", false},
    {"Last101PercentOf10", 10, TExtractMode::LastPercent, "101", "101", false, 1, "1",
     "Extract 101% means extract from page #1", false},
    {"LastEmptyPercent", 10, TExtractMode::LastPercent, "", "", false, 10, "10",
     "Extract % means extract from page #10", false},
    {"LastLettersDropped", 10, TExtractMode::LastPercent, "4b0%", "40", true, 7, "7",
     "Extract 40% means extract from page #7", true},
};

// The figures that are also run through the real window.
std::vector<ExtractCase> WindowCases() {
  // The rows are copied out of kCases, so both suites share one set of expectations and an edited
  // row changes in both.
  std::vector<ExtractCase> cases;
  for (const ExtractCase& c : kCases)
    if (c.throughWindow) cases.push_back(c);
  return cases;
}

// A radio button is hit on its circle and caption, not on the empty room right of them.
void ClickRadio(QRadioButton* radio) { QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2)); }

class ExtractTableFigures : public ::testing::TestWithParam<ExtractCase> {
protected:
  // log_ must be declared before services_, which takes its address. Members are destroyed in
  // reverse order, so the log outlives the services that point to it.
  RecordingLog log_;
  ScopedEngineServices services_{&log_, nullptr, nullptr};
};
using ExtractTableWindowFigures = ExtractTableFigures;

TEST_P(ExtractTableFigures, OnTheState) {
  const ExtractCase& c = GetParam();
  TExtractTableState state;
  // The page count goes in before any text, because both the page limit and the percentage are
  // worked out against it.
  state.SetPageCount(c.pageCount);
  state.ClickMode(c.mode);
  // Just the handler of the selected mode's edit is called, with the text as it stands after
  // filtering.
  if (c.mode == TExtractMode::FromPage)
    state.PageNoChanged(c.shown);
  else
    state.LastPercentChanged(c.shown);
  EXPECT_EQ(state.CloseEnabled(), c.closeEnabled);
  EXPECT_EQ(state.StartPage(), c.startPage);
  EXPECT_EQ(state.PageNoRecalcText(), c.display);
  // Exactly one of the two edits is enabled here, since the table holds no row for the "All" mode.
  EXPECT_EQ(state.PageNoEnabled(), c.mode == TExtractMode::FromPage);
  EXPECT_EQ(state.LastPercentEnabled(), c.mode == TExtractMode::LastPercent);

  // Called even where CloseEnabled is false: the state leaves that check to its caller, so 150%
  // still logs its line here, and the start page must come through unchanged.
  state.Close(false);
  EXPECT_FALSE(state.ExportToManual());
  EXPECT_EQ(state.StartPage(), c.startPage);
  EXPECT_EQ(log_.Texts("Info"), c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine});
  // Texts("Info") sees one level only. The total count also catches a line logged at another
  // level.
  EXPECT_EQ(log_.lines.size(), c.logLine.empty() ? 0u : 1u);
}

TEST_P(ExtractTableWindowFigures, ThroughTheWindow) {
  const ExtractCase& c = GetParam();
  TfmExtractTable w;
  w.SetTableInfo(QStringLiteral("EMPLOYEE"), 131, QStringLiteral("EMPLOYEE"), c.pageCount);
  // Neither QDialog::Rejected (0) nor QDialog::Accepted (1), so a window that was not executed
  // cannot pass for a closed one.
  int result = -1;
  const bool shown = WithModalDialog(
      [&] { result = w.exec(); },
      [&](QWidget* dialog) {
        // A failed ASSERT inside this lambda leaves just the lambda, not the test. The checks
        // after WithModalDialog still run.
        ASSERT_EQ(dialog, &w);
        QRadioButton* radio = c.mode == TExtractMode::FromPage ? w.rbExtractFromPage : w.rbExtractLastNp;
        QLineEdit* edit = c.mode == TExtractMode::FromPage ? w.edPageNo : w.edLastPercent;
        ClickRadio(radio);
        ASSERT_TRUE(radio->isChecked());
        ASSERT_TRUE(edit->isEnabled());
        edit->setFocus();
        edit->selectAll();
        // The selected text is replaced by the first accepted key. An empty typed would press no
        // key and leave the old "1" or "100", so the rows with an empty text cannot be switched to
        // throughWindow as they are.
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), c.shown);
        EXPECT_EQ(w.btOk->isEnabled(), c.closeEnabled);
        EXPECT_EQ(w.btExportToManual->isEnabled(), c.closeEnabled);
        EXPECT_EQ(w.edPageNoRecalc->text(), c.display);
        EXPECT_EQ(w.StartPage(), c.startPage);
        // A disabled button would ignore the click, so a figure that cannot be confirmed leaves
        // the window open for the helper to cancel.
        if (c.closeEnabled) QTest::mouseClick(w.btOk, Qt::LeftButton);
      });
  ASSERT_TRUE(shown);
  if (!c.closeEnabled) {
    EXPECT_EQ(result, QDialog::Rejected);  // the helper cancelled it
    EXPECT_TRUE(log_.lines.empty());
    return;
  }
  // Intermediate texts must not log: typing "30" passes through "3", yet exactly one line, for
  // 30%, is expected after closing.
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(w.StartPage(), c.startPage);
  EXPECT_FALSE(w.ExportToManual());
  EXPECT_EQ(log_.Texts("Info"), c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine});
}

// Replaces GoogleTest's default index suffix, giving names such as
// Cases/ExtractTableFigures.OnTheState/FromPage11Of10.
const auto kCaseName = [](const ::testing::TestParamInfo<ExtractCase>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Cases, ExtractTableFigures, ::testing::ValuesIn(kCases), kCaseName);
// GoogleTest binds parameters to the suite by its written name. The alias therefore gives the same
// fixture class a second suite with its own, shorter list.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractTableWindowFigures, ::testing::ValuesIn(WindowCases()), kCaseName);

// The values are hundredths, as a page count times a percentage gives them. 250 is 2.5 and goes to
// 2, 350 is 3.5 and goes to 4, while 251 is past the half and goes to 3. Negative values mirror
// the positive ones: -150 goes to -2.
TEST(ExtractTableStateTest, RoundsHalvesToTheEvenNeighbourExactly) {
  struct R {
    int64_t numerator;
    int64_t expected;
  };
  // clang-format off
  const std::vector<R> cases = {{0, 0},   {49, 0},  {50, 0},  {51, 1},   {150, 2},   {250, 2},   {350, 4},
                                {251, 3}, {-49, 0}, {-50, 0}, {-51, -1}, {-150, -2}, {-250, -2}, {1000, 10},
                                {-10, 0}, {1050, 10}, {1150, 12}};
  // clang-format on
  for (const R& r : cases) EXPECT_EQ(TExtractTableState::RoundHalfEven(r.numerator, 100), r.expected) << r.numerator;
}

TEST(ExtractTableStateTest, StartPageOfAPercentageStaysInsideTheRelation) {
  EXPECT_EQ(TExtractTableState::StartPageForPercent(10, 1000), 1);  // would be -89
  // The product 10 * 2147483647 does not fit in 32 bits, so it has to be formed in 64 bits before
  // it is rounded. A wrapped product could give a wrong page.
  EXPECT_EQ(TExtractTableState::StartPageForPercent(10, 2147483647), 1);
  // -1 is the fallback passed to NumberOr below. Its share, -10 / 100, rounds to 0, which gives 10
  // - 0 + 1 = 11 before the limit.
  EXPECT_EQ(TExtractTableState::StartPageForPercent(10, -1), 10);  // no number: 11, at most the count
  EXPECT_EQ(TExtractTableState::StartPageForPercent(0, 50), 1);    // no pages: never page 0
  EXPECT_EQ(TExtractTableState::StartPageForPercent(1, 50), 1);    // 0.5 page rounds to 0: the last page
  EXPECT_EQ(TExtractTableState::StartPageForPercent(3, 50), 2);    // 1.5 pages round to 2
  // Here the product is 200000000000, again beyond 32 bits, and the result is 2000000000 -
  // 2000000000 + 1 = 1.
  EXPECT_EQ(TExtractTableState::StartPageForPercent(2000000000, 100), 1);
  EXPECT_EQ(TExtractTableState::StartPageForPercent(2000000000, 0), 2000000000);
  // A number beyond 32 bits is no number.
  EXPECT_EQ(TExtractTableState::NumberOr(QStringLiteral("99999999999"), -1), -1);
  EXPECT_EQ(TExtractTableState::NumberOr(QStringLiteral("0042"), -1), 42);
}

TEST(ExtractTableStateTest, ModesResetTheOtherEditWithoutItsHandler) {
  TExtractTableState state;
  state.SetPageCount(10);
  EXPECT_EQ(state.Mode(), TExtractMode::All);
  EXPECT_EQ(state.StartPage(), 1);
  EXPECT_TRUE(state.CloseEnabled());

  state.ClickMode(TExtractMode::LastPercent);
  state.LastPercentChanged(QStringLiteral("30"));
  // ASSERT rather than EXPECT, because the next step proves nothing unless a start page other than
  // 1 is in place first.
  ASSERT_EQ(state.StartPage(), 8);
  // "From page": the percentage goes back to 100 without its handler; the start page is the page
  // edit's, never the 8 worked out before.
  state.ClickMode(TExtractMode::FromPage);
  EXPECT_EQ(state.LastPercentText(), "100");
  EXPECT_EQ(state.PageNoText(), "1");
  EXPECT_EQ(state.StartPage(), 1);
  EXPECT_TRUE(state.CloseEnabled());
  EXPECT_TRUE(state.PageNoEnabled());
  EXPECT_FALSE(state.LastPercentEnabled());
  state.PageNoChanged(QStringLiteral("5"));
  ASSERT_EQ(state.StartPage(), 5);
  // Leaves the page edit with a value that disables closing, so that the next mode change has
  // something to undo.
  state.PageNoChanged(QStringLiteral("11"));
  ASSERT_FALSE(state.CloseEnabled());
  // "Last": the page goes back to 1 without its handler; the percentage shown (100) gives page 1 and
  // the buttons, whatever the page edit held.
  state.ClickMode(TExtractMode::LastPercent);
  EXPECT_EQ(state.PageNoText(), "1");
  EXPECT_TRUE(state.CloseEnabled());
  EXPECT_EQ(state.StartPage(), 1);
  EXPECT_EQ(state.PageNoRecalcText(), "1");
  state.Close(false);
  // Closing must not recompute the start page into something else: 100% of 10 pages is still page
  // 1.
  EXPECT_EQ(state.StartPage(), 1);
  // The same set-up for the change to "All": an invalid percentage that must not keep the buttons
  // disabled.
  state.LastPercentChanged(QStringLiteral("150"));
  ASSERT_FALSE(state.CloseEnabled());
  // "All": both edits back to their first texts, start page 1, the buttons enabled.
  state.ClickMode(TExtractMode::All);
  EXPECT_EQ(state.PageNoText(), "1");
  EXPECT_EQ(state.LastPercentText(), "100");
  EXPECT_EQ(state.PageNoRecalcText(), "1");
  EXPECT_EQ(state.StartPage(), 1);
  EXPECT_TRUE(state.CloseEnabled());
  EXPECT_FALSE(state.PageNoEnabled());
  EXPECT_FALSE(state.LastPercentEnabled());
}

TEST(ExtractTableStateTest, AllOnARelationWithoutPagesStillConfirms) {
  TExtractTableState state;
  // Page 1 lies beyond a count of 0, so the page limit must not be applied in this mode, or an
  // empty relation could not be confirmed.
  state.SetPageCount(0);
  state.ClickMode(TExtractMode::All);
  EXPECT_EQ(state.StartPage(), 1);
  EXPECT_TRUE(state.CloseEnabled());
  state.Close(true);
  EXPECT_TRUE(state.ExportToManual());
  EXPECT_EQ(state.StartPage(), 1);
}

// --- the window ---

TEST(ExtractTableDialogTest, ShowsItsControlsUnclipped) {
  TfmExtractTable w;
  EXPECT_EQ(w.windowTitle(), "Please confirm");
  EXPECT_EQ(w.laYouAreAbout->text(), "You are about to extract table:");
  // Looking a control up by name checks its objectName as well as the pointer, so renaming the
  // object breaks these lines even if the member stays.
  EXPECT_EQ(w.findChild<QLabel*>("laTableName"), w.laTableName);
  EXPECT_EQ(w.gbExtractMode->title(), "Please, select extract mode");
  // The list comparison depends on order and length: exactly these three radio buttons lie inside
  // the group box, in this sequence.
  EXPECT_EQ(w.gbExtractMode->findChildren<QRadioButton*>(),
            (QList<QRadioButton*>{w.rbExtractAll, w.rbExtractFromPage, w.rbExtractLastNp}));
  EXPECT_EQ(w.findChild<QRadioButton*>("rbExtractAll")->text(), "Extract all available data from the table");
  EXPECT_EQ(w.findChild<QRadioButton*>("rbExtractFromPage")->text(), "Extract records from page");
  EXPECT_EQ(w.findChild<QRadioButton*>("rbExtractLastNp")->text(), "Extract last");
  EXPECT_EQ(w.laToTheEnd->text(), "to the end of the table");
  EXPECT_EQ(w.laPercentOfPages->text(), "% of existing pages; i.e. from page #");
  // The first texts agree with each other: 100% of the pages means starting at page 1, which is
  // what the display shows.
  EXPECT_EQ(w.findChild<QLineEdit*>("edPageNo")->text(), "1");
  EXPECT_EQ(w.findChild<QLineEdit*>("edLastPercent")->text(), "100");
  EXPECT_EQ(w.findChild<QLineEdit*>("edPageNoRecalc")->text(), "1");
  EXPECT_TRUE(w.edPageNoRecalc->isReadOnly());
  EXPECT_EQ(w.findChild<QPushButton*>("btOk"), w.btOk);
  EXPECT_EQ(w.findChild<QPushButton*>("btExportToManual")->text(), "Manual select destination table and export data");
  EXPECT_EQ(w.btCancel->text(), "Cancel");
  // A new window: everything, the edits disabled, both closing buttons enabled.
  EXPECT_TRUE(w.rbExtractAll->isChecked());
  EXPECT_FALSE(w.edPageNo->isEnabled());
  EXPECT_FALSE(w.edLastPercent->isEnabled());
  EXPECT_TRUE(w.btOk->isEnabled());
  EXPECT_TRUE(w.btExportToManual->isEnabled());
  // Checked before SetTableInfo, so a window that has not been given a table already answers with
  // page 1 and no manual export.
  EXPECT_EQ(w.StartPage(), 1);
  EXPECT_FALSE(w.ExportToManual());

  // The table texts are set before the window is shown, so the sizes measured below are those with
  // the longer captions in place.
  w.SetTableInfo(QStringLiteral("EMPLOYEE"), 131, QStringLiteral("EMPLOYEE"), 10);
  EXPECT_EQ(w.PageCount(), 10);
  EXPECT_EQ(w.laTableName->text(), "\"EMPLOYEE\" (Relation ID=131)");
  EXPECT_EQ(w.btOk->text(), "Export to \"EMPLOYEE\"");
  EXPECT_EQ(w.btOk->toolTip(), "Export to \"EMPLOYEE\"");

  w.show();
  // The layout gives the controls their final geometry when the window is shown. Measured earlier,
  // the sizes below would mean nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  SaveScreenshot(&w, QStringLiteral("please_confirm"));
  // The element type is spelled out because labels, radio buttons and push buttons have different
  // pointer types, from which no common type is deduced.
  for (QWidget* c : std::initializer_list<QWidget*>{w.laYouAreAbout, w.laTableName, w.rbExtractAll, w.rbExtractFromPage,
                                                    w.laToTheEnd, w.rbExtractLastNp, w.laPercentOfPages, w.btOk,
                                                    w.btExportToManual, w.btCancel}) {
    // A control narrower than its size hint would cut off its text.
    EXPECT_GE(c->width(), c->sizeHint().width()) << c->objectName().toStdString();
    EXPECT_GE(c->height(), c->sizeHint().height()) << c->objectName().toStdString();
  }
  // geometry() is relative to the parent widget, so this comparison holds for direct children of
  // the window, not for controls inside the group box.
  EXPECT_TRUE(w.rect().contains(w.gbExtractMode->geometry()));
  EXPECT_TRUE(w.rect().contains(w.btCancel->geometry()));
}

TEST(ExtractTableDialogTest, EditsFollowTheirRadioButtons) {
  TfmExtractTable w;
  w.SetTableInfo(QStringLiteral("T"), 200, QStringLiteral("T"), 10);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

  ClickRadio(w.rbExtractFromPage);
  EXPECT_TRUE(w.edPageNo->isEnabled());
  EXPECT_FALSE(w.edLastPercent->isEnabled());
  w.edPageNo->selectAll();
  QTest::keyClicks(w.edPageNo, QStringLiteral("5"));
  // The start page follows the typing at once, without the window being closed.
  EXPECT_EQ(w.StartPage(), 5);

  ClickRadio(w.rbExtractLastNp);
  EXPECT_FALSE(w.edPageNo->isEnabled());
  EXPECT_TRUE(w.edLastPercent->isEnabled());
  EXPECT_EQ(w.edPageNo->text(), "1");
  // The start page is the shown percentage's (100: page 1), not the page typed before.
  EXPECT_EQ(w.StartPage(), 1);
  EXPECT_EQ(w.edPageNoRecalc->text(), "1");
  w.edLastPercent->selectAll();
  QTest::keyClicks(w.edLastPercent, QStringLiteral("150"));
  // 150 passes through 1 and 15, both valid, so the button has to be switched off by the last key.
  EXPECT_FALSE(w.btOk->isEnabled());
  EXPECT_EQ(w.edPageNoRecalc->text(), "1");

  ClickRadio(w.rbExtractAll);
  EXPECT_FALSE(w.edPageNo->isEnabled());
  EXPECT_FALSE(w.edLastPercent->isEnabled());
  EXPECT_EQ(w.edPageNo->text(), "1");
  EXPECT_EQ(w.edLastPercent->text(), "100");
  EXPECT_TRUE(w.btOk->isEnabled());
  EXPECT_TRUE(w.btExportToManual->isEnabled());
  EXPECT_EQ(w.StartPage(), 1);
}

TEST(ExtractTableDialogTest, AChangeOfTheDisplayRecomputesItWithoutLooping) {
  TfmExtractTable w;
  w.SetTableInfo(QStringLiteral("T"), 200, QStringLiteral("T"), 10);
  ClickRadio(w.rbExtractLastNp);
  // setText emits textChanged just as typing does, though not textEdited. The test relies on the
  // handlers reacting to changes made by code too. 30% of 10 pages gives page 8.
  w.edLastPercent->setText(QStringLiteral("30"));
  ASSERT_EQ(w.edPageNoRecalc->text(), "8");
  // A change of the display runs the handler, which writes the display again: no endless loop, the
  // display shows the start page of the percentage.
  w.edPageNoRecalc->setText(QStringLiteral("3"));
  EXPECT_EQ(w.edPageNoRecalc->text(), "8");
  EXPECT_EQ(w.StartPage(), 8);
}

TEST(ExtractTableDialogTest, TheReadOnlyDisplayTakesNoLetters) {
  TfmExtractTable w;
  // The filter is there even if it could be typed into and its change did not write it again.
  w.edPageNoRecalc->setReadOnly(false);
  // With its signals blocked, the edit cannot trigger the handler that would write the start page
  // over the typed text. What remains is the work of the filter alone.
  const QSignalBlocker quiet(w.edPageNoRecalc);
  w.edPageNoRecalc->selectAll();
  // "x" is dropped and leaves the selection alone, "4" replaces the selected "1", and the trailing
  // space is dropped.
  QTest::keyClicks(w.edPageNoRecalc, QStringLiteral("x4 "));
  EXPECT_EQ(w.edPageNoRecalc->text(), "4");
}

struct CloseCase {
  const char* name;
  // A pointer to member, because the parameters are built before any window exists. The test
  // applies it to its own window.
  QPushButton* TfmExtractTable::*button;
  int result;
  // Compared just for an accepted window. After Cancel the test expects false outright.
  bool manual;
};
// Keeps GoogleTest from printing the raw bytes of the struct, member pointer included.
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class ExtractTableCloseTest : public ::testing::TestWithParam<CloseCase> {
protected:
  // Declared ahead of services_, which keeps its address for as long as it lives.
  RecordingLog log_;
  ScopedEngineServices services_{&log_, nullptr, nullptr};
};

TEST_P(ExtractTableCloseTest, ClosesWithItsResult) {
  const CloseCase& c = GetParam();
  TfmExtractTable w;
  w.SetTableInfo(QStringLiteral("EMPLOYEE"), 131, QStringLiteral("EMP_COPY"), 10);
  int result = -1;
  ASSERT_TRUE(WithModalDialog([&] { result = w.exec(); },
                              [&](QWidget*) {
                                ClickRadio(w.rbExtractLastNp);
                                w.edLastPercent->selectAll();
                                // 50% of 10 pages is 5, so the start page is 10 - 5 + 1 = 6. This
                                // mode is used because it is the one that logs, which makes the
                                // log tell confirming from cancelling.
                                QTest::keyClicks(w.edLastPercent, QStringLiteral("50"));
                                // The member access binds tighter than the pointer-to-member
                                // operator, so this reads as w.*(c.button).
                                QTest::mouseClick(w.*c.button, Qt::LeftButton);
                                // Checked straight after the click, while still inside the
                                // helper's callback: the button itself must have closed the
                                // window, not the helper's cancelling.
                                EXPECT_FALSE(w.isVisible());
                              }));
  EXPECT_EQ(result, c.result);
  // Holds for Cancel too: cancelling does not reset the start page, so a caller has to look at the
  // result before using it.
  EXPECT_EQ(w.StartPage(), 6);
  if (c.result == QDialog::Accepted) {
    EXPECT_EQ(w.ExportToManual(), c.manual);
    EXPECT_EQ(log_.Texts("Info"), std::vector<std::string>{"Extract 50% means extract from page #6"});
  } else {
    EXPECT_FALSE(w.ExportToManual());
    EXPECT_TRUE(log_.lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, ExtractTableCloseTest,
                         ::testing::Values(CloseCase{"ExportTo", &TfmExtractTable::btOk, QDialog::Accepted, false},
                                           CloseCase{"Manual", &TfmExtractTable::btExportToManual, QDialog::Accepted,
                                                     true},
                                           CloseCase{"Cancel", &TfmExtractTable::btCancel, QDialog::Rejected, false}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST(ExtractTableDialogTest, ClosingInAnotherModeLogsNothing) {
  // The log comes first so that it is destroyed after the services that hold its address.
  RecordingLog log;
  ScopedEngineServices services(&log, nullptr, nullptr);
  TfmExtractTable w;
  w.SetTableInfo(QStringLiteral("EMPLOYEE"), 131, QStringLiteral("EMPLOYEE"), 10);
  ASSERT_TRUE(WithModalDialog([&] { w.exec(); },
                              [&](QWidget*) {
                                ClickRadio(w.rbExtractFromPage);
                                w.edPageNo->selectAll();
                                QTest::keyClicks(w.edPageNo, QStringLiteral("4"));
                                QTest::mouseClick(w.btExportToManual, Qt::LeftButton);
                              }));
  // QDialog keeps the code of its last closing, so the result can be read here without storing
  // what exec returned.
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(w.StartPage(), 4);
  EXPECT_TRUE(w.ExportToManual());
  // "From page" mode is silent even when the window is confirmed. The log line belongs to
  // percentages, where the start page is worked out rather than typed.
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace tolvenik::extractor
