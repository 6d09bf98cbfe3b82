#pragma once
// The view of a text document: paints only the lines on screen, in a fixed-pitch font, with or
// without wrapping; one selection (a found text or what the mouse marked), copied with Ctrl+C.

#include <QAbstractScrollArea>
#include <cstdint>
#include <vector>

#include "uTextDocument.h"

namespace tolvenik::extractor {

// A place in the document: a line and a character of its decoded text.
struct TTextPos {
  int64_t line = 0;
  qsizetype column = 0;
  friend bool operator==(const TTextPos&, const TTextPos&) = default;
  friend auto operator<=>(const TTextPos&, const TTextPos&) = default;
};

class TTextView final : public QAbstractScrollArea {
  Q_OBJECT

public:
  static constexpr int kTabSize = 2;
  // More than this is not copied at once.
  static constexpr qsizetype kMaxCopiedChars = qsizetype{16} << 20;

  explicit TTextView(QWidget* parent = nullptr);

  // The document shown (not owned; may be null: nothing shown).
  void SetDocument(const TTextDocument* document);
  // To be called after the document changed (reload, decoding, close).
  void DocumentChanged();

  void SetWrap(bool wrap);
  [[nodiscard]] bool Wrap() const { return wrap_; }

  // The selection from anchor to cursor; empty when both are equal.
  void Select(const TTextPos& from, const TTextPos& to);
  void ClearSelection();
  [[nodiscard]] bool HasSelection() const { return anchor_ != cursor_; }
  [[nodiscard]] TTextPos SelectionStart() const { return std::min(anchor_, cursor_); }
  [[nodiscard]] TTextPos SelectionEnd() const { return std::max(anchor_, cursor_); }
  [[nodiscard]] QString SelectedText() const;

  // Scrolls so that the line shows; to the last lines for ScrollToEnd.
  void EnsureVisible(const TTextPos& pos);
  void ScrollToEnd();
  [[nodiscard]] int64_t TopLine() const;
  [[nodiscard]] int64_t LastVisibleLine() const;

  // A line as shown: tabs expanded.
  [[nodiscard]] static QString Expanded(const QString& line);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  struct Row {
    int64_t line;
    qsizetype start;  // first shown character of the expanded line
    int y;
  };
  void UpdateScrollBars();
  [[nodiscard]] int Columns() const;
  [[nodiscard]] int VisibleRows() const;
  [[nodiscard]] int RowsOf(int64_t line) const;
  [[nodiscard]] TTextPos PosAt(const QPoint& point) const;
  [[nodiscard]] static qsizetype ExpandedColumn(const QString& line, qsizetype column);
  [[nodiscard]] static qsizetype TextColumn(const QString& line, qsizetype expandedColumn);

  const TTextDocument* document_ = nullptr;
  bool wrap_ = false;
  TTextPos anchor_;
  TTextPos cursor_;
  std::vector<Row> rows_;  // the rows painted last, for the mouse
  qreal charWidthF_ = 8.0;  // the advance of one character
  int lineHeight_ = 16;
};

}  // namespace tolvenik::extractor
