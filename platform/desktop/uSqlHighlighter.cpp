/*
 * Colours SQL text one line at a time in a single pass from left to right. Qt calls highlightBlock
 * for each text block; the block state it leaves tells the next block whether a comment, a string
 * or a quoted name is still open, and a changed state makes Qt highlight the next block again. The
 * helpers only find where a token ends, while highlightBlock sets the formats and moves the index
 * on.
 */
#include "uSqlHighlighter.h"

#include <QColor>
#include <QFont>
#include <QSet>
#include <QTextDocument>

namespace tolvenik::desktop {

namespace {

// What the end of a line leaves open for the next one (the block state).
enum OpenState : int { kNothingOpen = 0, kInComment = 1, kInString = 2, kInQuotedName = 3 };

// The set is built once, on the first call, and shared by all highlighters. Entries must be in
// capitals, because IsKeyword looks words up in upper case.
const QSet<QString>& Keywords() {
  static const QSet<QString> words = [] {
    QSet<QString> set;
    for (const char* w :
         {"ACTION", "ACTIVE", "ADD", "AFTER", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "ASCENDING", "AUTO", "AVG",
          "BEFORE", "BEGIN", "BETWEEN", "BIGINT", "BLOB", "BOOLEAN", "BY", "CASCADE", "CASE", "CAST", "CHAR",
          "CHARACTER", "CHECK", "COLLATE", "COMMIT", "COMPUTED", "CONSTRAINT", "COUNT", "CREATE", "CSTRING",
          "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "DATABASE", "DATE", "DECIMAL",
          "DECLARE", "DEFAULT", "DELETE", "DESC", "DESCENDING", "DIALECT", "DISTINCT", "DO", "DOMAIN", "DOUBLE",
          "DROP", "ELSE", "END", "ENTRY_POINT", "ESCAPE", "EXCEPTION", "EXECUTE", "EXISTS", "EXTERNAL", "FALSE",
          "FILE", "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GENERATOR", "GEN_ID", "GRANT",
          "GROUP", "HAVING", "IF", "IN", "INACTIVE", "INDEX", "INNER", "INPUT_TYPE", "INSERT", "INT", "INTEGER",
          "INTO", "IS", "JOIN", "KEY", "LEFT", "LENGTH", "LIKE", "MAX", "MIN", "MODULE_NAME", "NAMES", "NATIONAL",
          "NCHAR", "NO", "NOT", "NULL", "NUMERIC", "OF", "ON", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT_TYPE",
          "PAGE_SIZE", "POSITION", "PRECISION", "PRIMARY", "PROCEDURE", "RECREATE", "REFERENCES", "RESTRICT",
          "RETURNS", "RETURNING_VALUES", "REVOKE", "RIGHT", "ROLE", "ROLLBACK", "SCHEMA", "SEGMENT", "SELECT",
          "SEQUENCE", "SET", "SHADOW", "SIZE", "SMALLINT", "SOME", "SUB_TYPE", "SUM", "SUSPEND", "TABLE", "THEN",
          "TIME", "TIMESTAMP", "TO", "TRIGGER", "TRUE", "TYPE", "UNION", "UNIQUE", "UPDATE", "UPPER", "USER",
          "USING", "VALUE", "VALUES", "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE", "WHILE", "WITH",
          "WORK"})
      set.insert(QString::fromLatin1(w));
    return set;
  }();
  return words;
}

bool IsWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
// "$" counts inside a word but cannot start one, so RDB$DATABASE is read as one name and the
// DATABASE in it is not coloured as a keyword.
bool IsWordPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// The end of a quoted text that starts at from (after its opening quote): the index after its
// closing quote, or -1 when the line ends first. A doubled quote is part of the text.
qsizetype QuotedEnd(const QString& text, qsizetype from, QChar quote) {
  // In 'it''s' the scan starts at 1, skips the doubled quote at 3 and 4, and returns 7, just past
  // the closing quote at 6.
  qsizetype i = from;
  while (i < text.size()) {
    if (text[i] != quote) {
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == quote) {
      i += 2;
    } else {
      return i + 1;
    }
  }
  return -1;
}

// The end of a number at from: digits, a decimal point with digits, an exponent.
qsizetype NumberEnd(const QString& text, qsizetype from) {
  // With ".5" the first run of digits is empty and the number goes on at the point; "1.5e-3" is
  // taken whole.
  qsizetype i = from;
  const auto digits = [&] {
    while (i < text.size() && text[i].isDigit()) ++i;
  };
  digits();
  if (i < text.size() && text[i] == QLatin1Char('.')) {
    ++i;
    digits();
  }
  if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    // The exponent is tried with a second index, so that i stays before the "e" unless a digit
    // follows. "12e" ends at 2 and the "e" is then read as a word.
    qsizetype j = i + 1;
    if (j < text.size() && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-'))) ++j;
    if (j < text.size() && text[j].isDigit()) {
      i = j;
      digits();
    }
  }
  return i;
}

}  // namespace

TSqlHighlighter::TSqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

QTextCharFormat TSqlHighlighter::Format(TSqlToken token) {
  QTextCharFormat format;
  switch (token) {
    case TSqlToken::Keyword:
      format.setForeground(QColor(0x00, 0x00, 0x80));
      format.setFontWeight(QFont::Bold);
      break;
    case TSqlToken::Comment:
      format.setForeground(QColor(0x00, 0x80, 0x00));
      format.setFontItalic(true);
      break;
    case TSqlToken::String: format.setForeground(QColor(0x80, 0x00, 0x00)); break;
    case TSqlToken::Number: format.setForeground(QColor(0x00, 0x80, 0x80)); break;
  }
  return format;
}

bool TSqlHighlighter::IsKeyword(QStringView word) { return Keywords().contains(word.toString().toUpper()); }

void TSqlHighlighter::highlightBlock(const QString& text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  // The state is cleared first, so that only a construct still open at the end of this line sets
  // it again. Otherwise a state from an earlier pass could remain after the text was changed.
  setCurrentBlockState(kNothingOpen);

  // What the previous line left open continues from the start of this one.
  const auto closeQuoted = [&](QChar quote, int state, const QTextCharFormat* format) {
    // Here i stands after the opening quote, or at 0 when the text continues from the line before.
    // The lambda moves i past the closing quote, or to the end of the line with the state left
    // open. A null format means that the caller does the colouring or that none is wanted.
    const qsizetype end = QuotedEnd(text, i, quote);
    const qsizetype stop = end < 0 ? n : end;
    if (format) setFormat(static_cast<int>(i), static_cast<int>(stop - i), *format);
    if (end < 0) setCurrentBlockState(state);
    i = stop;
  };
  const QTextCharFormat comment = Format(TSqlToken::Comment);
  const QTextCharFormat string = Format(TSqlToken::String);
  const auto closeComment = [&] {
    const qsizetype end = text.indexOf(QLatin1String("*/"), i);
    const qsizetype stop = end < 0 ? n : end + 2;
    setFormat(static_cast<int>(i), static_cast<int>(stop - i), comment);
    if (end < 0) setCurrentBlockState(kInComment);
    i = stop;
  };
  // This must run before the main loop, which would otherwise read the rest of an open comment or
  // string as fresh SQL. The first block has a previous state of -1 and takes the default.
  switch (previousBlockState()) {
    case kInComment: closeComment(); break;
    case kInString: closeQuoted(QLatin1Char('\''), kInString, &string); break;
    case kInQuotedName: closeQuoted(QLatin1Char('"'), kInQuotedName, nullptr); break;
    default: break;
  }

  // Every branch has to move i forward, or the loop would not end. Comments and quoted texts are
  // passed over whole, which keeps the words and numbers inside them from being coloured.
  while (i < n) {
    const QChar c = text[i];
    // At the last character next is a null QChar, which matches none of the tests below.
    const QChar next = i + 1 < n ? text[i + 1] : QChar();
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
      closeComment();
    } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
      // A line comment ends with its line, so the block state stays at kNothingOpen.
      setFormat(static_cast<int>(i), static_cast<int>(n - i), comment);
      i = n;
    } else if (c == QLatin1Char('\'')) {
      // start keeps the position of the opening quote, so that one setFormat covers both quotes:
      // 'abc' at 0 is coloured for 5 characters. An unclosed string is coloured to the end of the
      // line.
      const qsizetype start = i++;
      closeQuoted(QLatin1Char('\''), kInString, nullptr);
      setFormat(static_cast<int>(start), static_cast<int>(i - start), string);
    } else if (c == QLatin1Char('"')) {
      ++i;
      closeQuoted(QLatin1Char('"'), kInQuotedName, nullptr);
    } else if (IsWordStart(c)) {
      const qsizetype start = i;
      while (i < n && IsWordPart(text[i])) ++i;
      if (IsKeyword(QStringView(text).mid(start, i - start)))
        setFormat(static_cast<int>(start), static_cast<int>(i - start), Format(TSqlToken::Keyword));
    } else if (c.isDigit() || (c == QLatin1Char('.') && next.isDigit())) {
      // Digits within a name never get here, since the word branch has already consumed them: T1
      // stays uncoloured.
      const qsizetype start = i;
      i = NumberEnd(text, i);
      setFormat(static_cast<int>(start), static_cast<int>(i - start), Format(TSqlToken::Number));
    } else {
      ++i;
    }
  }
}

}  // namespace tolvenik::desktop
