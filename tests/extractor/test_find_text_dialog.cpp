// The search window, offscreen: its controls, the choices it holds, and how it closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <ostream>
#include <string>

#include "GuiTestSupport.h"
#include "ufmFindText.h"

namespace tolvenik::extractor {
namespace {

using test::SaveScreenshot;
using test::WithModalDialog;

// What the controls show, read from the controls themselves.
struct Shown {
  QString text;
  bool caseSensitive;
  bool wholeWords;
  // Both radio buttons are kept, although one is the opposite of the other, so a state with both
  // or neither chosen would show up in a comparison.
  bool forward;
  bool backward;
  bool operator==(const Shown&) const = default;
};
// Lets a failed comparison print readable values in place of raw bytes.
void PrintTo(const Shown& s, std::ostream* out) {
  *out << '"' << s.text.toStdString() << "\" case=" << s.caseSensitive << " words=" << s.wholeWords
       << " forward=" << s.forward << " backward=" << s.backward;
}
// Goes past the window's getters on purpose, so setters and getters are each checked against the
// controls. The values are filled in by position and must follow the order of the fields in Shown.
Shown ShownBy(const TfmFindText& w) {
  return {w.edTextToFind->text(), w.cbFindCaseSensitive->isChecked(), w.cbFindWholeWords->isChecked(),
          w.rbForward->isChecked(), w.rbBackward->isChecked()};
}

TEST(FindTextDialogTest, ShowsItsControlsUnclipped) {
  TfmFindText w;
  EXPECT_EQ(w.objectName(), "fmFindText");
  EXPECT_EQ(w.windowTitle(), "Search Text");
  // Finding the same pointer by name proves both that the control carries this object name and
  // that it sits inside the window.
  EXPECT_EQ(w.findChild<QLineEdit*>("edTextToFind"), w.edTextToFind);
  EXPECT_EQ(w.laTextToFind->text(), "Text to find:");
  EXPECT_EQ(w.laTextToFind->buddy(), w.edTextToFind);
  EXPECT_EQ(w.gbOptions->title(), "Options");
  EXPECT_EQ(w.findChild<QCheckBox*>("cbFindCaseSensitive"), w.cbFindCaseSensitive);
  EXPECT_EQ(w.cbFindCaseSensitive->text(), "Case sensitivity");
  EXPECT_EQ(w.findChild<QCheckBox*>("cbFindWholeWords"), w.cbFindWholeWords);
  EXPECT_EQ(w.cbFindWholeWords->text(), "Whole words only");
  EXPECT_EQ(w.findChild<QGroupBox*>("rgFindDirection"), w.rgFindDirection);
  EXPECT_EQ(w.rgFindDirection->title(), "Direction");
  // Compares the whole list, so the group must hold exactly these two buttons, created in this
  // order.
  EXPECT_EQ(w.rgFindDirection->findChildren<QRadioButton*>(), (QList<QRadioButton*>{w.rbForward, w.rbBackward}));
  EXPECT_EQ(w.rbForward->text(), "&Forward");
  EXPECT_EQ(w.rbBackward->text(), "&Backward");
  EXPECT_EQ(w.btOK->text(), "OK");
  EXPECT_TRUE(w.btOK->isDefault());
  EXPECT_EQ(w.btCancel->text(), "Cancel");
  EXPECT_FALSE(w.btCancel->isDefault());
  // A new window: no text, no options, forward.
  EXPECT_EQ(ShownBy(w), (Shown{"", false, false, true, false}));

  // A long text, so that the width check further down has something to measure.
  w.SetTextToFind(QStringLiteral("Data page 1234 of relation RDB$PAGES"));
  w.show();
  // The layout gives the controls their final sizes when the window is shown, so measuring sooner
  // would compare sizes that mean nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  SaveScreenshot(&w, QStringLiteral("find_text_dialog"));
  // Every caption fits its control, the groups fit inside the window.
  for (QWidget* c : std::initializer_list<QWidget*>{w.laTextToFind, w.cbFindCaseSensitive, w.cbFindWholeWords,
                                                    w.rbForward, w.rbBackward, w.btOK, w.btCancel}) {
    // The size hint is the room a control asks for to show its caption. Anything smaller would cut
    // the text off.
    EXPECT_GE(c->width(), c->sizeHint().width()) << c->objectName().toStdString();
    EXPECT_GE(c->height(), c->sizeHint().height()) << c->objectName().toStdString();
  }
  // A line edit's size hint doesn't depend on its content, so the text's width is measured with
  // the edit's own font.
  EXPECT_GE(w.edTextToFind->width(), w.edTextToFind->fontMetrics().horizontalAdvance(w.edTextToFind->text()));
  for (QGroupBox* g : {w.gbOptions, w.rgFindDirection}) {
    EXPECT_GE(g->width(), g->sizeHint().width()) << g->objectName().toStdString();
    EXPECT_GE(g->height(), g->sizeHint().height()) << g->objectName().toStdString();
    EXPECT_TRUE(w.rect().contains(g->geometry())) << g->objectName().toStdString();
  }
  EXPECT_TRUE(w.rect().contains(w.btCancel->geometry()));
}

TEST(FindTextDialogTest, SettersShowInTheControlsAndGettersReadThem) {
  TfmFindText w;
  w.SetTextToFind(QStringLiteral("Ärger_1 page"));
  w.SetCaseSensitive(true);
  w.SetWholeWords(true);
  w.SetDirection(TfmFindText::kBackward);
  EXPECT_EQ(ShownBy(w), (Shown{"Ärger_1 page", true, true, false, true}));
  EXPECT_EQ(w.TextToFind(), "Ärger_1 page");
  EXPECT_TRUE(w.CaseSensitive());
  EXPECT_TRUE(w.WholeWords());
  // Plain numbers here and below pin the values behind the constants: 1 for backward, 0 for
  // forward.
  EXPECT_EQ(w.Direction(), 1);

  w.SetTextToFind(QString());
  w.SetCaseSensitive(false);
  w.SetWholeWords(false);
  w.SetDirection(TfmFindText::kForward);
  EXPECT_EQ(ShownBy(w), (Shown{"", false, false, true, false}));
  EXPECT_EQ(w.TextToFind(), "");
  EXPECT_FALSE(w.CaseSensitive());
  EXPECT_FALSE(w.WholeWords());
  EXPECT_EQ(w.Direction(), 0);

  // A direction the window does not know sets forward.
  w.SetDirection(TfmFindText::kBackward);
  // Backward is set just before, because a window that merely ignored the 7 would then still stand
  // on backward and fail the check.
  w.SetDirection(7);
  EXPECT_EQ(w.Direction(), TfmFindText::kForward);
  EXPECT_TRUE(w.rbForward->isChecked());
}

struct CloseCase {
  const char* name;
  // The user's last step, carried out while the window is open.
  std::function<void(TfmFindText&)> close;
  int result;
};
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class FindTextCloseTest : public ::testing::TestWithParam<CloseCase> {};

// The user's choices made in the window are what the getters read after it closed, whichever way.
TEST_P(FindTextCloseTest, ClosesWithItsResultAndKeepsTheChoices) {
  const CloseCase& c = GetParam();
  TfmFindText w;
  w.SetTextToFind(QStringLiteral("old"));
  // Neither Accepted (1) nor Rejected (0), so a result that was never assigned can't pass for a
  // real one.
  int result = -1;
  // exec() blocks until the window closes, so the user's steps go into the second function, which
  // runs while the window is open.
  const bool shown = WithModalDialog([&] { result = w.exec(); },
                                     [&](QWidget* dialog) {
                                       ASSERT_EQ(dialog, &w);
                                       // Typing replaces the selected "old". Without the selection
                                       // the new text would be joined to it.
                                       w.edTextToFind->selectAll();
                                       QTest::keyClicks(w.edTextToFind, QStringLiteral("page 12"));
                                       QTest::mouseClick(w.cbFindWholeWords, Qt::LeftButton);
                                       QTest::mouseClick(w.rbBackward, Qt::LeftButton);
                                       c.close(w);
                                       // Closed by the user's step, not by the helper's cancel.
                                       EXPECT_FALSE(w.isVisible());
                                     });
  ASSERT_TRUE(shown);
  EXPECT_EQ(result, c.result);
  EXPECT_FALSE(w.isVisible());
  // These hold for Cancel and Escape as well: the window doesn't return to "old", so a caller has
  // to look at the result before using the choices.
  EXPECT_EQ(w.TextToFind(), "page 12");
  // The one option the steps above leave alone, which shows that the clicks changed nothing else.
  EXPECT_FALSE(w.CaseSensitive());
  EXPECT_TRUE(w.WholeWords());
  EXPECT_EQ(w.Direction(), TfmFindText::kBackward);
}

// Enter in the edit reaches OK because that is the default button, and Escape is turned into a
// rejection by QDialog itself. Each result is thus covered once by mouse and once by keyboard.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextCloseTest,
    ::testing::Values(
        CloseCase{"OKButton", [](TfmFindText& w) { QTest::mouseClick(w.btOK, Qt::LeftButton); }, QDialog::Accepted},
        CloseCase{"EnterInTheEdit", [](TfmFindText& w) { QTest::keyClick(w.edTextToFind, Qt::Key_Return); },
                  QDialog::Accepted},
        CloseCase{"CancelButton", [](TfmFindText& w) { QTest::mouseClick(w.btCancel, Qt::LeftButton); },
                  QDialog::Rejected},
        CloseCase{"Escape", [](TfmFindText& w) { QTest::keyClick(w.edTextToFind, Qt::Key_Escape); },
                  QDialog::Rejected}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvenik::extractor
