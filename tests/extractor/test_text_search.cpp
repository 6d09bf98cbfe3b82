// Finding a text within one line, forward from a position and backward before one.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

#include "uTextSearch.h"

namespace tolvenik::extractor {
namespace {

// A case picks which of the two search functions runs: Forward leads to FindInLine, Backward to
// FindInLineBackward.
enum class Way { Forward, Backward };
constexpr bool kCase = true;
constexpr bool kWords = true;

// One row of the table. The line and the text are UTF-8 bytes, but position and found count
// QString's UTF-16 units. In "Ärger rger" the second word starts at 6, while in bytes it would
// start at 7.
struct SearchCase {
  const char* name;
  const char* line;  // UTF-8
  const char* text;  // UTF-8
  Way way;
  // Going forward, a match may start at this position. Going backward, it must start below it: in
  // "ab ab ab" a limit of 6 gives 3 and not 6, while a limit of 4 still gives 3, although that
  // match covers 3 and 4.
  qsizetype position;  // from (forward) or before (backward)
  bool caseSensitive;
  bool wholeWords;
  // Start of the match, or -1 when nothing matches, which is also the answer for an empty text.
  qsizetype found;
};

// GoogleTest calls this to describe a failing parameter, so it has to stay in the namespace of
// SearchCase to be found.
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class TextSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(TextSearchTest, FindsTheMatchTheOptionsAllow) {
  const SearchCase& c = GetParam();
  const QString line = QString::fromUtf8(c.line);
  const QString text = QString::fromUtf8(c.text);
  // Both options are bools passed by position: case first, whole words second. Swapped, they would
  // still compile and only the results would tell.
  const TSearchOptions options{c.caseSensitive, c.wholeWords};
  const qsizetype found = c.way == Way::Forward ? FindInLine(line, text, c.position, options)
                                                : FindInLineBackward(line, text, c.position, options);
  EXPECT_EQ(found, c.found);
}

constexpr auto F = Way::Forward;
constexpr auto B = Way::Backward;

// Negative and oversized positions belong to the contract. Forward, -5 starts at 0, while 99 and
// the largest qsizetype give -1, so adding to the position must not overflow. Backward, 99 counts
// as the line's end and -1 finds nothing. For whole words, letters, digits and the underscore on
// either side rule a match out: "page_size _page page" matches at 16, past the candidates at 0 and
// 11. The lambda turns the row's name into the test's name, so names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextSearchTest,
    ::testing::Values(
        // Case.
        SearchCase{"CaseIgnoredByDefault", "Page 12 of PAGES", "page", F, 1, false, false, 11},
        SearchCase{"CaseSensitiveSkipsOtherCase", "Page 12 of PAGES page", "page", F, 0, kCase, false, 17},
        SearchCase{"CaseSensitiveNotFound", "PAGE Page", "page", F, 0, kCase, false, -1},
        SearchCase{"CaseIgnoredBeyondAscii", "Kein ÄRGER", "ärger", F, 0, false, false, 5},
        // Whole words.
        SearchCase{"WholeWordAtLineStart", "page 3 read", "page", F, 0, false, kWords, 0},
        SearchCase{"WholeWordAtLineEnd", "bad page", "page", F, 0, false, kWords, 4},
        SearchCase{"WholeWordIsTheWholeLine", "page", "page", F, 0, false, kWords, 0},
        SearchCase{"WholeWordSkipsStartOfLongerWord", "pages page", "page", F, 0, false, kWords, 6},
        SearchCase{"WholeWordSkipsEndOfLongerWord", "subpage page", "page", F, 0, false, kWords, 8},
        SearchCase{"WholeWordNotNextToUnderscore", "page_size _page page", "page", F, 0, false, kWords, 16},
        SearchCase{"WholeWordNotNextToDigit", "2page page3 page", "page", F, 0, false, kWords, 12},
        SearchCase{"WholeWordBetweenPunctuation", "(page).", "page", F, 0, false, kWords, 1},
        SearchCase{"WholeWordNotNextToNonAsciiLetter", "Ärger rger", "rger", F, 0, false, kWords, 6},
        SearchCase{"WholeWordInsideWordsOnlyNotFound", "pagepage", "page", F, 0, false, kWords, -1},
        SearchCase{"InsideAWordFoundWithoutWholeWords", "subpage", "page", F, 0, false, false, 3},
        SearchCase{"WholeWordWithCase", "Page page PAGE", "PAGE", F, 0, kCase, kWords, 10},
        // Positions forward.
        SearchCase{"FromAMatchFindsIt", "ab ab ab", "ab", F, 3, false, false, 3},
        SearchCase{"FromPastAMatchFindsTheNext", "ab ab ab", "ab", F, 4, false, false, 6},
        SearchCase{"NegativeFromStartsAtTheLineStart", "ab ab", "ab", F, -5, false, false, 0},
        SearchCase{"FromPastTheLastMatchNotFound", "ab ab ab", "ab", F, 7, false, false, -1},
        SearchCase{"FromBeyondTheEndNotFound", "ab", "ab", F, 99, false, false, -1},
        SearchCase{"FromFarBeyondTheEndNotFound", "ab", "ab", F, std::numeric_limits<qsizetype>::max(), false, false,
                   -1},
        SearchCase{"TextNotInTheLine", "no such text", "page", F, 0, false, false, -1},
        SearchCase{"TextLongerThanTheLine", "pag", "page", F, 0, false, false, -1},
        SearchCase{"EmptyTextNotFound", "page", "", F, 0, false, false, -1},
        // Backward.
        SearchCase{"BackwardFindsTheLastBefore", "ab ab ab", "ab", B, 6, false, false, 3},
        SearchCase{"BackwardMatchMayRunPastBefore", "ab ab ab", "ab", B, 4, false, false, 3},
        SearchCase{"BackwardFromTheLineEnd", "ab ab ab", "ab", B, 8, false, false, 6},
        SearchCase{"BackwardBeyondTheEndCountsAsTheEnd", "ab ab ab", "ab", B, 99, false, false, 6},
        SearchCase{"BackwardNothingBeforeTheStart", "ab ab", "ab", B, 0, false, false, -1},
        SearchCase{"BackwardNegativeBeforeNotFound", "ab ab", "ab", B, -1, false, false, -1},
        SearchCase{"BackwardIgnoresCaseByDefault", "PAGE page x", "Page", B, 11, false, false, 5},
        SearchCase{"BackwardCaseSensitive", "PAGE page x", "PAGE", B, 11, kCase, false, 0},
        SearchCase{"BackwardWholeWordSkipsLongerWords", "page pages page_1", "page", B, 17, false, kWords, 0},
        SearchCase{"BackwardWholeWordAtLineEnd", "page x page", "page", B, 11, false, kWords, 7},
        SearchCase{"BackwardNotFound", "no such text", "page", B, 12, false, false, -1},
        SearchCase{"BackwardEmptyTextNotFound", "page", "", B, 4, false, false, -1}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvenik::extractor
