// The program's own boxes as windows: their width shows the whole caption, and the window they were
// shown over has the keyboard again once they closed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <vector>
#include <ostream>

#include "GuiTestSupport.h"
#include "uFocusReturn.h"
#include "uPrompts.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

// Presses the box's first button (OK, or Yes).
void Answer(QWidget* box) {
  auto* messageBox = qobject_cast<QMessageBox*>(box);
  ASSERT_NE(messageBox, nullptr);
  messageBox->buttons().front()->click();
}

struct CaptionCase {
  const char* name;
  const char* caption;
  const char* text;
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class BoxCaption : public ::testing::TestWithParam<CaptionCase> {};

// The box is as wide as its caption needs in a title bar (bold, with the bar's icon and buttons),
// however short its text.
TEST_P(BoxCaption, FitsTheBoxWidth) {
  const CaptionCase& c = GetParam();
  const QString caption = QString::fromLatin1(c.caption);
  desktop::TQtPrompts prompts;
  int width = 0;
  int fontWidth = 0;
  ASSERT_TRUE(WithModalDialog(
      [&] { prompts.ShowMessage(nullptr, QString::fromLatin1(c.text), caption, MessageIcon::Information); },
      [&](QWidget* box) {
        EXPECT_EQ(box->windowTitle(), caption);
        width = box->width();
        QFont bold = box->font();
        bold.setBold(true);
        fontWidth = QFontMetrics(bold).horizontalAdvance(caption);
        SaveScreenshot(box, QStringLiteral("box_caption_%1").arg(QLatin1String(c.name)));
        Answer(box);
      }));
  EXPECT_GE(width, desktop::BoxWidthForCaption(caption, QApplication::font()));
  EXPECT_GE(width, fontWidth + 100) << "room for the title bar's icon and buttons";
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxCaption,
                         ::testing::Values(CaptionCase{"ApplicationTitle", "Vantorell Tolvenik - Extractor", "Done!"},
                                           CaptionCase{"LongCaption",
                                                       "Vantorell Tolvenik - Extractor: the export of the structure",
                                                       "1 table."},
                                           CaptionCase{"EmptyText", "Vantorell Tolvenik - Extractor", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The OK/Cancel question: a question box with OK and Cancel, OK the default button; Enter answers OK,
// Escape and Cancel answer Cancel.
TEST(OkCancelQuestion, AnswersByKeyAndButton) {
  struct Case {
    const char* what;
    std::function<void(QMessageBox*)> answer;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, true},
      {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
      {"OK", [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); }, true},
      {"Cancel", [](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop::TQtPrompts prompts;
    bool answer = !c.expected;
    ASSERT_TRUE(WithModalDialog(
        [&] { answer = prompts.AskOkCancel(nullptr, QStringLiteral("Go on?"), QStringLiteral("caption")); },
        [&](QWidget* shown) {
          auto* box = qobject_cast<QMessageBox*>(shown);
          ASSERT_NE(box, nullptr);
          EXPECT_EQ(box->windowTitle(), "caption");
          EXPECT_EQ(box->text(), "Go on?");
          EXPECT_EQ(box->icon(), QMessageBox::Question);
          EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
          EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Ok));
          c.answer(box);
        }));
    EXPECT_EQ(answer, c.expected);
  }
}

// A main window that is the active one, with the keyboard's return installed.
class FocusReturnTest : public ::testing::Test {
protected:
  void SetUp() override {
    main_.setWindowTitle(QStringLiteral("main"));
    main_.resize(300, 200);
    main_.show();
    main_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main_));
  }
  // Runs call, which shows one modal window, closes that window by handler, and tells whether the
  // main window is the active window again once the events ran.
  bool ActiveAfter(const std::function<void()>& call, const std::function<void(QWidget*)>& handler) {
    EXPECT_TRUE(WithModalDialog(call, handler));
    return QTest::qWaitFor([this] { return QApplication::activeWindow() == &main_; });
  }

  QWidget main_;
  desktop::TModalFocusReturn focusReturn_{&main_};
};

TEST_F(FocusReturnTest, ABoxWithoutOwnerGivesTheKeyboardBack) {
  desktop::TQtPrompts prompts;
  EXPECT_TRUE(ActiveAfter(
      [&] { prompts.ShowMessage(nullptr, QStringLiteral("Done!"), QStringLiteral("caption"), MessageIcon::Information); },
      Answer));
}

TEST_F(FocusReturnTest, AQuestionOwnedByTheWindowGivesTheKeyboardBack) {
  desktop::TQtPrompts prompts;
  EXPECT_TRUE(ActiveAfter([&] { (void)prompts.AskYesNo(&main_, QStringLiteral("Sure?"), QStringLiteral("caption")); },
                          Answer));
}

TEST_F(FocusReturnTest, ADialogWithoutOwnerGivesTheKeyboardBack) {
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("a dialog"));
  EXPECT_TRUE(ActiveAfter([&] { dialog.exec(); }, [](QWidget* shown) { static_cast<QDialog*>(shown)->accept(); }));
}

// A box over a dialog gives the keyboard back to the dialog, not to the main window.
TEST_F(FocusReturnTest, ABoxOverADialogGivesTheKeyboardBackToTheDialog) {
  QDialog dialog(&main_);
  desktop::TQtPrompts prompts;
  bool dialogActive = false;
  ASSERT_TRUE(WithModalDialogs(
      [&] { dialog.exec(); },
      {[&](QWidget*) {
        EXPECT_TRUE(WithModalDialog(
            [&] { prompts.ShowMessage(nullptr, QStringLiteral("Done!"), QStringLiteral("caption"), MessageIcon::Information); },
            Answer));
        dialogActive = QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; });
        dialog.accept();
      }}));
  EXPECT_TRUE(dialogActive);
  EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &main_; }));
}

}  // namespace
