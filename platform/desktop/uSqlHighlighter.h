#pragma once
// Colours for SQL text, the DDL the programs show: keywords, comments, string literals and
// numbers. Keywords are whole words in any letter case; a keyword inside a string or a quoted
// identifier ("SELECT" as a column name) is no keyword. A block comment and a string may run over
// several lines.

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

namespace tolvenik::desktop {

enum class TSqlToken { Keyword, Comment, String, Number };

class TSqlHighlighter final : public QSyntaxHighlighter {
  Q_OBJECT

public:
  explicit TSqlHighlighter(QTextDocument* document);

  // The format given to each kind of token; quoted identifiers and other names keep the text's own.
  [[nodiscard]] static QTextCharFormat Format(TSqlToken token);
  // Whether the word (letters, digits, "_" and "$") is one of the keywords, in any letter case.
  [[nodiscard]] static bool IsKeyword(QStringView word);

protected:
  void highlightBlock(const QString& text) override;
};

}  // namespace tolvenik::desktop
