// The program's own boxes as windows: their width shows the whole caption.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <functional>
#include <ostream>

#include "GuiTestSupport.h"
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

}  // namespace
