// The colours of SQL text: every character of a sample is shown as the kind of token it was given
// (K keyword, C comment, S string, N number, "." none), read back from the formats of the
// document's blocks. Comments and strings run over lines; keywords inside strings, comments and
// quoted names are no keywords.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <string>
#include <vector>

#include "uSqlHighlighter.h"

using tolvenik::desktop::TSqlHighlighter;
using tolvenik::desktop::TSqlToken;

namespace {

// One letter per character of the block.
std::string Mask(const QTextBlock& block) {
  std::string mask(static_cast<size_t>(block.length() - 1), '.');
  const std::vector<std::pair<TSqlToken, char>> kinds = {
      {TSqlToken::Keyword, 'K'}, {TSqlToken::Comment, 'C'}, {TSqlToken::String, 'S'}, {TSqlToken::Number, 'N'}};
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    char letter = '?';
    for (const auto& [kind, l] : kinds)
      if (range.format == TSqlHighlighter::Format(kind)) letter = l;
    for (int i = range.start; i < range.start + range.length && i < static_cast<int>(mask.size()); ++i)
      mask[static_cast<size_t>(i)] = letter;
  }
  return mask;
}

std::vector<std::string> Masks(const QTextDocument& document) {
  std::vector<std::string> masks;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) masks.push_back(Mask(b));
  return masks;
}

struct Line {
  const char* text;
  const char* mask;
};

// Each mask stands under its line.
// clang-format off
const std::vector<Line> kSample = {
    {R"(/* Tables of the)",
     R"(CCCCCCCCCCCCCCCC)"},
    {R"(   "SELECT" sample */ COMMIT;)",
     R"(CCCCCCCCCCCCCCCCCCCCC.KKKKKK.)"},
    {R"(CREATE TABLE "SELECT" ()",
     R"(KKKKKK.KKKKK...........)"},
    {R"(  ID INTEGER NOT NULL, -- the key)",
     R"(.....KKKKKKK.KKK.KKKK..CCCCCCCCCC)"},
    {R"(  NOTE VARCHAR(20) DEFAULT 'it''s table',)",
     R"(.......KKKKKKK.NN..KKKKKKK.SSSSSSSSSSSSS.)"},
    {R"(  PRICE NUMERIC(9, 2) DEFAULT 1.5e3 CHECK (PRICE > .5),)",
     R"(........KKKKKKK.N..N..KKKKKKK.NNNNN.KKKKK..........NN..)"},
    {R"(  T1 char(10) collate WIN1252, "Key" Date, RDB$DB_KEY_2 blob sub_type 1 segment size 80);)",
     R"(.....KKKK.NN..KKKKKKK................KKKK...............KKKK.KKKKKKKK.N.KKKKKKK.KKKK.NN..)"},
    {R"(ALTER TABLE T ADD CONSTRAINT C1 CHECK (NOTE <> 'two)",
     R"(KKKKK.KKKKK...KKK.KKKKKKKKKK....KKKKK..........SSSS)"},
    {R"(lines /* -- */'); /* one */ SET GENERATOR G1 TO -5000000000;)",
     R"(SSSSSSSSSSSSSSS...CCCCCCCCC.KKK.KKKKKKKKK....KK..NNNNNNNNNN.)"},
    {R"(CREATE VIEW V ("Order the)",
     R"(KKKKKK.KKKK..............)"},
    {R"(KEY") AS SELECT * FROM T WHERE PRICE>0 AND/*x*/NOT(ID IS NULL) OR ID=-1;)",
     R"(......KK.KKKKKK...KKKK...KKKKK.......N.KKKCCCCCKKK....KK.KKKK..KK.....N.)"},
};
// clang-format on

TEST(SqlHighlighter, GivesEachTokenItsFormat) {
  std::vector<std::string> expected;
  QString text;
  for (const Line& line : kSample) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QString::fromLatin1(line.text);
    expected.emplace_back(line.mask);
  }
  QTextDocument document;
  document.setPlainText(text);
  TSqlHighlighter highlighter(&document);
  highlighter.rehighlight();

  const std::vector<std::string> masks = Masks(document);
  ASSERT_EQ(masks.size(), expected.size());
  int n = 0;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next(), ++n)
    EXPECT_EQ(masks[static_cast<size_t>(n)], expected[static_cast<size_t>(n)]) << b.text().toStdString();
}

// An edit that opens a comment or a string recolours the lines after it until it is closed.
TEST(SqlHighlighter, EditsCarryAnOpenCommentOrStringToTheLinesBelow) {
  QTextDocument document;
  (void)document.documentLayout();  // as in a text view: a document reports its edits once it has a layout
  TSqlHighlighter highlighter(&document);
  document.setPlainText(QStringLiteral("SELECT 1\nFROM T\nWHERE X = 2;"));
  EXPECT_EQ(Masks(document), (std::vector<std::string>{"KKKKKK.N", "KKKK..", "KKKKK.....N."}));

  QTextCursor cursor(&document);
  cursor.setPosition(8);  // the end of the first line
  cursor.insertText(QStringLiteral(" /*"));
  EXPECT_EQ(Masks(document), (std::vector<std::string>{"KKKKKK.N.CC", "CCCCCC", "CCCCCCCCCCCC"}));

  cursor.insertText(QStringLiteral("*/ '"));
  EXPECT_EQ(Masks(document), (std::vector<std::string>{"KKKKKK.N.CCCC.S", "SSSSSS", "SSSSSSSSSSSS"}));

  cursor.insertText(QStringLiteral("'"));
  EXPECT_EQ(Masks(document), (std::vector<std::string>{"KKKKKK.N.CCCC.SS", "KKKK..", "KKKKK.....N."}));
}

}  // namespace
