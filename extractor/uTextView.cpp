/*
 * Paints the lines of a text document that fit the viewport and turns mouse, keyboard and scroll
 * input into a selection or a new position. Three measures meet here: characters of the decoded
 * line, columns after tab expansion, and pixels. Selection ends are kept in the first, wrapping
 * and painting work in the second. The vertical scroll bar's value is the number of the top
 * document line, wrapped or not. Each paint records its rows in rows_, which the mouse handlers
 * read to find the place under the pointer.
 */
#include "uTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace tolvenik::extractor {

TTextView::TTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Measured only after setFont, so that the metrics belong to the fixed font. The lower bounds of
  // 1 here keep the divisions in Columns and VisibleRows from dividing by zero.
  const QFontMetrics metrics(font());
  charWidthF_ = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')));
  lineHeight_ = std::max(1, metrics.height());
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(1);
}

void TTextView::SetDocument(const TTextDocument* document) {
  document_ = document;
  DocumentChanged();
}

void TTextView::DocumentChanged() {
  if (document_ == nullptr || anchor_.line >= document_->LineCount() || cursor_.line >= document_->LineCount())
    ClearSelection();
  UpdateScrollBars();
  viewport()->update();
}

void TTextView::SetWrap(bool wrap) {
  if (wrap_ == wrap) return;
  // Taken before UpdateScrollBars, whose new range can clamp the scroll bar's value; the same line
  // is then put back on top, as far as the new range allows.
  const int64_t top = TopLine();
  wrap_ = wrap;
  UpdateScrollBars();
  verticalScrollBar()->setValue(static_cast<int>(top));
  viewport()->update();
}

// Whole columns only: 645 pixels at 8 per character give 80. The minimum of 1 also protects the
// division in RowsOf.
int TTextView::Columns() const { return std::max(1, static_cast<int>(viewport()->width() / charWidthF_)); }

int TTextView::VisibleRows() const { return std::max(1, viewport()->height() / lineHeight_); }

int64_t TTextView::TopLine() const { return verticalScrollBar()->value(); }

int64_t TTextView::LastVisibleLine() const {
  if (document_ == nullptr || document_->LineCount() == 0) return -1;
  int rows = VisibleRows();
  int64_t line = TopLine();
  while (line + 1 < document_->LineCount() && (rows -= RowsOf(line)) > 0) ++line;
  return line;
}

int TTextView::RowsOf(int64_t line) const {
  if (!wrap_ || document_ == nullptr) return 1;
  const qsizetype length = Expanded(document_->LineText(line)).size();
  const int columns = Columns();
  // Rounds up: 81 characters in 80 columns take 2 rows. An empty line still takes one, as in
  // paintEvent.
  return std::max<int>(1, static_cast<int>((length + columns - 1) / columns));
}

void TTextView::UpdateScrollBars() {
  const int64_t lines = document_ ? document_->LineCount() : 0;
  // A scroll bar counts in int: a document of more lines than that scrolls over its first ones only.
  const auto clampInt = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
  verticalScrollBar()->setPageStep(VisibleRows());
  // Unwrapped, the range ends where the last line reaches the bottom: 100 lines in 30 rows scroll
  // to 70. Wrapped, any line may come to the top, which avoids measuring every line for its rows.
  verticalScrollBar()->setRange(0, clampInt(wrap_ ? lines - 1 : lines - VisibleRows()));
  if (wrap_ || document_ == nullptr) {
    horizontalScrollBar()->setRange(0, 0);
  } else {
    horizontalScrollBar()->setPageStep(Columns());
    horizontalScrollBar()->setRange(0, clampInt(document_->LongestLineBytes() - Columns() + 1));
  }
}

// The size of the output so far is the current column, so a tab fills up to the next multiple of
// kTabSize. ExpandedColumn and TextColumn count by the same rule and must change together with
// this.
QString TTextView::Expanded(const QString& line) {
  if (!line.contains(QLatin1Char('\t'))) return line;
  QString out;
  out.reserve(line.size() + 16);
  for (const QChar c : line) {
    if (c == QLatin1Char('\t'))
      out.append(QString(kTabSize - out.size() % kTabSize, QLatin1Char(' ')));
    else
      out.append(c);
  }
  return out;
}

// Columns past the line's end count one each. With a tab size of 2, character 1 of a line that
// starts with a tab lies at column 2.
qsizetype TTextView::ExpandedColumn(const QString& line, qsizetype column) {
  qsizetype expanded = 0;
  for (qsizetype i = 0; i < column && i < line.size(); ++i)
    expanded += line[i] == QLatin1Char('\t') ? kTabSize - expanded % kTabSize : 1;
  return expanded + std::max<qsizetype>(0, column - line.size());
}

// The inverse of ExpandedColumn: a column inside a tab gives the tab itself, one past the text
// gives the line's length.
qsizetype TTextView::TextColumn(const QString& line, qsizetype expandedColumn) {
  qsizetype expanded = 0;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const qsizetype width = line[i] == QLatin1Char('\t') ? kTabSize - expanded % kTabSize : 1;
    if (expandedColumn < expanded + width) return i;
    expanded += width;
  }
  return line.size();
}

void TTextView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().base());
  // Rebuilt in full at every paint, whatever region was asked for, and emptied before the null
  // check, so that PosAt finds no rows of a removed document.
  rows_.clear();
  if (document_ == nullptr) return;
  const int columns = Columns();
  const int hoffset = wrap_ ? 0 : horizontalScrollBar()->value();
  const QFontMetrics metrics(font());
  const TTextPos selFrom = SelectionStart(), selTo = SelectionEnd();
  const QColor highlight = palette().highlight().color();
  const QColor highlightText = palette().highlightedText().color();
  int y = 0;
  for (int64_t line = TopLine(); line < document_->LineCount() && y < viewport()->height(); ++line) {
    const QString text = document_->LineText(line);
    const QString shown = Expanded(text);
    qsizetype selStart = -1, selEnd = -1;  // in expanded columns
    if (HasSelection() && line >= selFrom.line && line <= selTo.line) {
      selStart = line == selFrom.line ? ExpandedColumn(text, selFrom.column) : 0;
      // The extra column lets an empty line inside the selection pass the a < b test below; it
      // then gets a mark one pixel wide.
      selEnd = line == selTo.line ? ExpandedColumn(text, selTo.column) : shown.size() + 1;
    }
    qsizetype start = wrap_ ? 0 : hoffset;
    // The body runs at least once, so an empty line gets its row too. Wrapped, 200 characters in
    // 80 columns start rows at 0, 80 and 160, which matches RowsOf.
    do {
      // One character more than the whole columns, for the one cut by the right edge.
      const QString piece = shown.mid(start, columns + 1);
      const int baseline = y + metrics.ascent();
      painter.setPen(palette().text().color());
      painter.drawText(0, baseline, piece);
      if (selStart >= 0) {
        const qsizetype a = std::max(selStart, start), b = std::min(selEnd, start + columns + 1);
        if (a < b) {
          // Measured, not counted: a "fixed" font's advance is rarely a whole number of pixels.
          const int x0 = metrics.horizontalAdvance(piece.left(a - start));
          const int x1 = metrics.horizontalAdvance(piece.left(b - start));
          const QRect r(x0, y, std::max(1, x1 - x0), lineHeight_);
          // The highlight covers the text drawn above, so the selected part is drawn again in its
          // own colour.
          painter.fillRect(r, highlight);
          painter.setPen(highlightText);
          painter.drawText(r.x(), baseline, shown.mid(a, b - a));
        }
      }
      rows_.push_back({line, start, y});
      y += lineHeight_;
      start += columns;
    } while (wrap_ && start < shown.size() && y < viewport()->height());
  }
}

void TTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// A scroll repaints everything, which also brings rows_ up to date with the new position.
void TTextView::scrollContentsBy(int, int) { viewport()->update(); }

TTextPos TTextView::PosAt(const QPoint& point) const {
  if (rows_.empty() || document_ == nullptr) return {};
  const Row* row = &rows_.front();
  // The last row that starts at or above the point wins; a point above all rows gives the first,
  // one below them the last.
  for (const Row& r : rows_)
    if (point.y() >= r.y) row = &r;
  const QString text = document_->LineText(row->line);
  // Adding 0.5 picks the nearest gap between characters: at 8 pixels each, x = 18 gives column 2
  // and x = 21 gives 3. A drag beyond the left edge stops at the row's start.
  const qsizetype expanded = row->start + static_cast<qsizetype>(std::max<qreal>(0, point.x() / charWidthF_ + 0.5));
  return {row->line, TextColumn(text, expanded)};
}

void TTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Equal ends mean no selection, so a plain click drops the old one and a drag extends from here.
  anchor_ = cursor_ = PosAt(event->position().toPoint());
  viewport()->update();
}

void TTextView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  cursor_ = PosAt(event->position().toPoint());
  viewport()->update();
}

void TTextView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
    return;
  }
  // setValue clamps to the scroll bar's range, so the steps below need no bounds checks.
  QScrollBar* v = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Up: v->setValue(v->value() - 1); return;
    case Qt::Key_Down: v->setValue(v->value() + 1); return;
    case Qt::Key_PageUp: v->setValue(v->value() - v->pageStep()); return;
    case Qt::Key_PageDown: v->setValue(v->value() + v->pageStep()); return;
    case Qt::Key_Home: v->setValue(0); return;
    case Qt::Key_End: ScrollToEnd(); return;
    default: QAbstractScrollArea::keyPressEvent(event);
  }
}

void TTextView::Select(const TTextPos& from, const TTextPos& to) {
  anchor_ = from;
  cursor_ = to;
  viewport()->update();
}

void TTextView::ClearSelection() {
  anchor_ = cursor_ = {};
  viewport()->update();
}

QString TTextView::SelectedText() const {
  if (!HasSelection() || document_ == nullptr) return {};
  const TTextPos from = SelectionStart(), to = SelectionEnd();
  QString text;
  // Stops reading lines once the limit is reached; the final cut trims what the last one added
  // beyond it. Tabs are copied as tabs, since the columns refer to the unexpanded text.
  for (int64_t line = from.line; line <= to.line && text.size() < kMaxCopiedChars; ++line) {
    const QString whole = document_->LineText(line);
    const qsizetype a = line == from.line ? from.column : 0;
    const qsizetype b = line == to.line ? to.column : whole.size();
    text += whole.mid(a, b - a);
    if (line != to.line) text += QLatin1Char('\n');
  }
  return text.left(kMaxCopiedChars);
}

void TTextView::EnsureVisible(const TTextPos& pos) {
  if (pos.line < TopLine() || pos.line > LastVisibleLine())
    verticalScrollBar()->setValue(static_cast<int>(std::max<int64_t>(0, pos.line - VisibleRows() / 2)));
  if (!wrap_ && document_ != nullptr) {
    const qsizetype column = ExpandedColumn(document_->LineText(pos.line), pos.column);
    QScrollBar* h = horizontalScrollBar();
    if (column < h->value() || column >= h->value() + Columns())
      h->setValue(static_cast<int>(std::max<qsizetype>(0, column - Columns() / 2)));
  }
  viewport()->update();
}

void TTextView::ScrollToEnd() {
  if (document_ == nullptr || document_->LineCount() == 0) return;
  // Wrapped, a line is added above only if it fits whole: with 10 rows and last lines of 4, 5 and
  // 3 rows, the 3 and the 5 fit and the 4 does not. A last line taller than the screen is shown
  // from its start.
  int64_t top = document_->LineCount() - 1;
  if (wrap_) {
    // Back from the last line until the screen is full.
    int rows = VisibleRows() - RowsOf(top);
    while (top > 0 && rows - RowsOf(top - 1) >= 0) rows -= RowsOf(--top);
  } else {
    top = std::max<int64_t>(0, document_->LineCount() - VisibleRows());
  }
  verticalScrollBar()->setValue(static_cast<int>(std::min<int64_t>(top, INT32_MAX)));
  horizontalScrollBar()->setValue(0);
  viewport()->update();
}

}  // namespace tolvenik::extractor
