// Hint texts broken at blanks, a panel's controls switched off and back on (exactly those it
// switched off come back), and the column fits of a list view.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <ostream>

#include "GuiTestSupport.h"
#include "uPanelControls.h"
#include "uTextWrap.h"

namespace tolvenik::desktop {
namespace {

struct WrapCase {
  const char* name;
  QString text;
  int columns;
  QString wrapped;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapTextTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTextTest, BreaksAtBlanks) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(WrapText(c.text, c.columns), c.wrapped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTextTest,
    ::testing::Values(WrapCase{"Short", "Database header page", 80, "Database header page"},
                      WrapCase{"Empty", "", 80, ""},
                      WrapCase{"ExactlyFull", "aaaa bbbb", 9, "aaaa bbbb"},
                      WrapCase{"OneOver", "aaaa bbbbb", 9, "aaaa\nbbbbb"},
                      WrapCase{"ThreeLines", "aa bb cc dd ee", 5, "aa bb\ncc dd\nee"},
                      WrapCase{"LongWordStaysWhole", "a verylongword b", 4, "a\nverylongword\nb"},
                      WrapCase{"OwnBreaksKept", "aa bb\r\ncc dd", 5, "aa bb\ncc dd"},
                      WrapCase{"LeadingBlankKept", " aa", 80, " aa"}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(WrapTextTest, NoLineOfALongHintPassesEightyColumns) {
  const QString hint = QStringLiteral(
      "Pages with information about indices for particular table. Usually there are as many index root "
      "pages as tables count in database");
  const QString wrapped = WrapText(hint);
  for (const QString& line : wrapped.split(QLatin1Char('\n'))) EXPECT_LE(line.size(), 80) << line.toStdString();
  EXPECT_EQ(QString(wrapped).replace(QLatin1Char('\n'), QLatin1Char(' ')), hint);
}

TEST(PanelControlsTest, OnlyWhatWasSwitchedOffComesBack) {
  QWidget panel;
  auto* layout = new QHBoxLayout(&panel);
  auto* edit = new QLineEdit(&panel);
  auto* button = new QPushButton(QStringLiteral("Go"), &panel);
  auto* offBefore = new QCheckBox(QStringLiteral("Off"), &panel);
  offBefore->setEnabled(false);
  auto* inner = new QWidget(&panel);
  auto* innerButton = new QPushButton(QStringLiteral("Inner"), inner);
  for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(button), static_cast<QWidget*>(offBefore), inner})
    layout->addWidget(w);

  DisablePanelControls(&panel);
  EXPECT_EQ(panel.cursor().shape(), Qt::ForbiddenCursor);
  for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(button), static_cast<QWidget*>(offBefore),
                     inner, static_cast<QWidget*>(innerButton)})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_EQ(edit->cursor().shape(), Qt::ForbiddenCursor);

  // Twice in a row changes nothing more.
  DisablePanelControls(&panel);
  EnablePanelControls(&panel);
  EXPECT_EQ(panel.cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(inner->isEnabled());
  EXPECT_TRUE(innerButton->isEnabled());
  EXPECT_FALSE(offBefore->isEnabled()) << "a control disabled by someone else stays disabled";
  EXPECT_NE(edit->cursor().shape(), Qt::ForbiddenCursor);

  // A control disabled while the panel was off and enabled by hand is not touched.
  DisablePanelControls(&panel);
  EnablePanelControls(&panel);
  EnablePanelControls(&panel);
  EXPECT_TRUE(button->isEnabled());
}

// The column fits of a list view: nothing without rows, equal shares of the width, or each column
// as wide as its widest text (caption included) plus a margin, never wider than the list.
TEST(PanelControlsTest, FitListViewColumns) {
  QTreeWidget list;
  list.resize(400, 200);
  list.setRootIsDecorated(false);
  list.header()->setStretchLastSection(false);
  list.setHeaderLabels({QStringLiteral("A long caption"), QStringLiteral("B")});
  list.show();
  const int before = list.columnWidth(0);
  FitListViewColumns(&list, kFitToData);
  EXPECT_EQ(list.columnWidth(0), before) << "no rows: nothing changes";

  auto* item = new QTreeWidgetItem(&list, {QStringLiteral("x"), QStringLiteral("short\nthe second line is longer")});
  FitListViewColumns(&list, kFitNothing);
  EXPECT_EQ(list.columnWidth(0), before);

  const QFontMetrics metrics(list.font());
  const QFontMetrics headerMetrics(list.header()->font());
  FitListViewColumns(&list, kFitToData);
  EXPECT_GE(list.columnWidth(0), headerMetrics.horizontalAdvance(QStringLiteral("A long caption")) + 12);
  EXPECT_EQ(list.columnWidth(1), metrics.horizontalAdvance(QStringLiteral("the second line is longer")) + 12);

  item->setCheckState(0, Qt::Checked);
  const int withoutBoxes = list.columnWidth(0);
  FitListViewColumns(&list, kFitToData);
  EXPECT_EQ(list.columnWidth(0), withoutBoxes + 15) << "room for the check boxes";

  item->setText(1, QString(500, QLatin1Char('w')));
  FitListViewColumns(&list, kFitToData);
  EXPECT_EQ(list.columnWidth(1), list.viewport()->width()) << "capped at the inner width";

  FitListViewColumns(&list, kFitToWindow);
  EXPECT_EQ(list.columnWidth(0), list.viewport()->width() / 2 - 1);
  EXPECT_EQ(list.columnWidth(1), list.viewport()->width() / 2 - 1);
}

// A list with no inner width yet gets columns of no width from either fit, never a negative width
// (which the header would ignore, leaving the old widths).
TEST(PanelControlsTest, FitListViewColumnsWithoutWidth) {
  QTreeWidget list;
  list.header()->setStretchLastSection(false);
  list.header()->setMinimumSectionSize(0);
  list.setHeaderLabels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
  new QTreeWidgetItem(&list, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
  list.resize(0, 0);
  list.viewport()->resize(0, 0);
  ASSERT_EQ(list.viewport()->width(), 0);
  for (const int mode : {kFitToWindow, kFitToData}) {
    for (int c = 0; c < 3; ++c) list.setColumnWidth(c, 50);
    FitListViewColumns(&list, mode);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(list.columnWidth(c), 0) << mode << " " << c;
  }
}

}  // namespace
}  // namespace tolvenik::desktop
