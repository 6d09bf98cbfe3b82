// The list of earlier search texts: newest on top, each text once, at most twenty.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "uFindHistory.h"

namespace tolvenik::extractor {
namespace {

// A table of cases drives UpdateFindHistory, which changes a list of search texts in place. Each
// case gives the list before, the texts recorded one after the other, and the list expected at the
// end. A separate test passes its own limit to show how the list is cut.
struct HistoryCase {
  const char* name;
  QStringList before;
  QStringList searches;  // recorded one after the other
  QStringList after;
};

// GoogleTest finds this by argument type and prints the case name where it would otherwise dump
// the struct.
void PrintTo(const HistoryCase& c, std::ostream* out) { *out << c.name; }

// "text 1" .. "text <last>", and the same newest first.
QStringList Numbered(int first, int last) {
  QStringList texts;
  for (int i = first; i <= last; ++i) texts << QStringLiteral("text %1").arg(i);
  return texts;
}
QStringList NumberedNewestFirst(int first, int last) {
  QStringList texts = Numbered(first, last);
  std::reverse(texts.begin(), texts.end());
  return texts;
}

class FindHistoryTest : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(FindHistoryTest, KeepsTheNewestOnTopOnce) {
  const HistoryCase& c = GetParam();
  QStringList items = c.before;
  for (const QString& text : c.searches) UpdateFindHistory(items, text);
  EXPECT_EQ(items, c.after);
}

// In the case of twenty-five texts, 1 to 5 fall off the bottom and 25 down to 6 remain. In the
// full list, "text 1" moves from the bottom to the top, so the length stays 20 and nothing is
// pushed out.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindHistoryTest,
    ::testing::Values(
        HistoryCase{"NewTextGoesOnTop", {"page", "blob"}, {"index"}, {"index", "page", "blob"}},
        HistoryCase{"RepeatedTextMovesUpAndStaysOnce", {"page", "blob", "index"}, {"index"}, {"index", "page", "blob"}},
        HistoryCase{"TopTextStaysWhereItIs", {"page", "blob"}, {"page"}, {"page", "blob"}},
        HistoryCase{"OtherCaseIsAnotherText", {"page", "blob"}, {"PAGE"}, {"PAGE", "page", "blob"}},
        HistoryCase{"EmptyTextChangesNothing", {"page", "blob"}, {""}, {"page", "blob"}},
        HistoryCase{"FirstTextOfAnEmptyList", {}, {"page"}, {"page"}},
        HistoryCase{"TwentyFiveTextsKeepTheNewestTwenty", {}, Numbered(1, 25), NumberedNewestFirst(6, 25)},
        HistoryCase{"RepeatInAFullListDropsNothing",
                    NumberedNewestFirst(1, 20),
                    {"text 1"},
                    QStringList{"text 1"} + NumberedNewestFirst(2, 20)}),
    [](const ::testing::TestParamInfo<HistoryCase>& info) { return std::string(info.param.name); });

TEST(FindHistoryLimitTest, AListLongerThanTheLimitIsCutFromTheBottom) {
  QStringList items{"a", "b", "c", "d"};
  // An empty text isn't recorded, yet the limit still applies: four entries become two. Then "e"
  // goes on top and pushes out "b", and a limit of 0 drops even the text just recorded.
  UpdateFindHistory(items, QString(), 2);
  EXPECT_EQ(items, (QStringList{"a", "b"}));
  UpdateFindHistory(items, QStringLiteral("e"), 2);
  EXPECT_EQ(items, (QStringList{"e", "a"}));
  UpdateFindHistory(items, QStringLiteral("f"), 0);
  EXPECT_TRUE(items.isEmpty());
}

}  // namespace
}  // namespace tolvenik::extractor
