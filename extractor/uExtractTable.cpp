#include "uExtractTable.h"

#include <algorithm>
#include <string>

#include "seams/uEngineInterfaces.h"

namespace tolvenik::extractor {

int64_t TExtractTableState::RoundHalfEven(int64_t numerator, int64_t denominator) {
  // Floor division first, so that the remainder is in [0, denominator) for any sign.
  int64_t quotient = numerator / denominator;
  int64_t remainder = numerator % denominator;
  if (remainder < 0) {
    --quotient;
    remainder += denominator;
  }
  const int64_t twice = remainder * 2;
  if (twice > denominator || (twice == denominator && quotient % 2 != 0)) ++quotient;
  return quotient;
}

int64_t TExtractTableState::NumberOr(const QString& text, int64_t otherwise) {
  // A 32-bit number, as the original's conversion reads it; beyond that range it is no number.
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : otherwise;
}

int TExtractTableState::StartPageForPercent(int pageCount, int64_t percent) {
  const int64_t pages = RoundHalfEven(int64_t{pageCount} * percent, 100);
  int64_t start = std::min<int64_t>(int64_t{pageCount} + 1 - pages, pageCount);
  // Our rule: a percentage above 100 (its closing buttons are disabled anyway) never gives page 0
  // or a negative page.
  start = std::max<int64_t>(start, 1);
  return static_cast<int>(start);
}

void TExtractTableState::ApplyModeState() {
  pageNoEnabled_ = mode_ == TExtractMode::FromPage;
  lastPercentEnabled_ = mode_ == TExtractMode::LastPercent;
  // The other mode's edit goes back to its first text without its change handler.
  // The start page and the buttons then follow the selected mode's own edit: a page worked out in
  // another mode never stays behind what the window shows.
  switch (mode_) {
    case TExtractMode::FromPage:
      lastPercentText_ = QStringLiteral("100");
      PageNoChanged(pageNoText_);
      break;
    case TExtractMode::LastPercent:
      pageNoText_ = QStringLiteral("1");
      LastPercentChanged(lastPercentText_);
      break;
    case TExtractMode::All:
      startPage_ = 1;
      closeEnabled_ = true;
      break;
  }
}

void TExtractTableState::ClickMode(TExtractMode mode) {
  mode_ = mode;
  ApplyModeState();
  if (mode == TExtractMode::All) {
    // Set as texts are set in the window: each edit's change handler runs.
    PageNoChanged(QStringLiteral("1"));
    LastPercentChanged(QStringLiteral("100"));
    closeEnabled_ = true;
  }
}

void TExtractTableState::PageNoChanged(const QString& text) {
  pageNoText_ = text;
  const int64_t page = NumberOr(text, 0);
  if (page < 1 || page > pageCount_) {
    closeEnabled_ = false;
    startPage_ = 1;
  } else {
    closeEnabled_ = true;
    startPage_ = static_cast<int>(page);
  }
}

void TExtractTableState::LastPercentChanged(const QString& text) {
  lastPercentText_ = text;
  const int64_t percent = NumberOr(text, -1);
  closeEnabled_ = percent >= 0 && percent <= 100;
  startPage_ = StartPageForPercent(pageCount_, percent);
  pageNoRecalcText_ = QString::number(startPage_);
}

void TExtractTableState::Close(bool manual) {
  ApplyModeState();
  if (mode_ == TExtractMode::LastPercent)
    EngineLog().Info("Extract " + lastPercentText_.toStdString() + "% means extract from page #" +
                     std::to_string(startPage_));
  exportToManual_ = manual;
}

}  // namespace tolvenik::extractor
