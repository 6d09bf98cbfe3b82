#pragma once
// What the "Please confirm" window asks before the current table is exported: how much of the
// relation's data pages to export. The window's state without the window: the mode, the texts of its
// three edits, which controls are enabled, and the results (the first data page to export, whether
// the user chose the target table by hand). The window shows this state; the export can use it alone.

#include <QString>
#include <cstdint>

namespace tolvenik::extractor {

enum class TExtractMode {
  All,          // "Extract all available data from the table"
  FromPage,     // "Extract records from page" n "to the end of the table"
  LastPercent,  // "Extract last" p "% of existing pages"
};

class TExtractTableState {
public:
  // The relation's data pages, given by the caller.
  void SetPageCount(int pageCount) { pageCount_ = pageCount; }
  [[nodiscard]] int PageCount() const { return pageCount_; }
  // The first data page to export, 1-based.
  [[nodiscard]] int StartPage() const { return startPage_; }
  // The user asked to choose the target table by hand.
  [[nodiscard]] bool ExportToManual() const { return exportToManual_; }

  [[nodiscard]] TExtractMode Mode() const { return mode_; }
  [[nodiscard]] const QString& PageNoText() const { return pageNoText_; }
  [[nodiscard]] const QString& LastPercentText() const { return lastPercentText_; }
  [[nodiscard]] const QString& PageNoRecalcText() const { return pageNoRecalcText_; }
  [[nodiscard]] bool PageNoEnabled() const { return pageNoEnabled_; }
  [[nodiscard]] bool LastPercentEnabled() const { return lastPercentEnabled_; }
  // Both closing buttons ("Export to ..." and the manual one).
  [[nodiscard]] bool CloseEnabled() const { return closeEnabled_; }

  // A mode's radio button clicked: it is selected and the mode state runs; the click of "all" also
  // puts "1" and "100" back into the edits (their change handlers run) and enables the closing buttons.
  void ClickMode(TExtractMode mode);
  // The page edit's text changed (typed or set): its handler runs.
  void PageNoChanged(const QString& text);
  // The percentage edit's text changed: its handler runs.
  void LastPercentChanged(const QString& text);
  // Closing with one of the two closing buttons: the mode state, the log line of "Extract last", the
  // manual flag. Cancel closes without this.
  void Close(bool manual);

  // The mode state: the edits' enabled states, the edit of the other mode back to its first text
  // (without its handler), then the start page and the closing buttons from the selected mode's own
  // edit (for "all": page 1, buttons enabled).
  void ApplyModeState();

  // The start page of "extract the last percent% of pageCount pages": pageCount + 1 - the page count
  // nearest to pageCount * percent / 100 (halves to the even one), at most pageCount, at least 1.
  [[nodiscard]] static int StartPageForPercent(int pageCount, int64_t percent);
  // numerator / denominator rounded to the nearest integer, halves to the even one; denominator > 0.
  [[nodiscard]] static int64_t RoundHalfEven(int64_t numerator, int64_t denominator);
  // The edits' numbers: the text's decimal value, or the given value when it is no number.
  [[nodiscard]] static int64_t NumberOr(const QString& text, int64_t otherwise);

private:
  int pageCount_ = 0;
  int startPage_ = 1;
  bool exportToManual_ = false;
  TExtractMode mode_ = TExtractMode::All;
  QString pageNoText_ = QStringLiteral("1");
  QString lastPercentText_ = QStringLiteral("100");
  QString pageNoRecalcText_ = QStringLiteral("1");
  bool pageNoEnabled_ = false;
  bool lastPercentEnabled_ = false;
  bool closeEnabled_ = true;
};

}  // namespace tolvenik::extractor
