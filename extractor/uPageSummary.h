#pragma once
// The "Pages Summary" of the main window, without the window: its rows (the census's page kinds,
// the bad pages and the total), their counts, the texts of its four columns, the hints, the bars of
// the "%" column and the summary the log gets once the census has ended.
//
// The tree has one root, the total, whose children are the other rows in a fixed order. A row is
// named by its kind: a page type of the census, kPageKindBad or kPageKindTotal.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "seams/uEngineInterfaces.h"

namespace tolvenik::extractor {

inline constexpr int kPageKindBad = 100;
inline constexpr int kPageKindTotal = 1000;

// The columns of the tree.
enum TPageSummaryColumn : int { kColPages = 0, kColCount = 1, kColPercent = 2, kColMb = 3, kPageSummaryColumns = 4 };

// The children of the total row, in the order they show.
inline constexpr std::array<int, 12> kPageSummaryChildKinds = {1, 10, 9, 0, kPageKindBad, 2, 3, 4, 5, 6, 7, 8};

// The caption of a row ("Header", "Bad Pages", "Summary, Total pages", ...); empty for an unknown kind.
[[nodiscard]] const char* PageSummaryText(int kind);
// The tool tip of a row, wrapped at 80 columns. The bad-pages hint names the support web site; when
// it is empty the hint ends with "Identifies that database is corrupted".
[[nodiscard]] QString PageSummaryHint(int kind, const QString& supportWebSite);
// The colour of a row's bar in the "%" column as 0xRRGGBB.
[[nodiscard]] uint32_t PageSummaryBarColour(int kind);
// The width of a bar in a cell of cellWidth pixels for a rounded percentage (rounded, halves to even).
[[nodiscard]] int PageSummaryBarWidth(int cellWidth, int percent);
// numerator / denominator rounded to the nearest whole number, halves to the even one; denominator > 0.
[[nodiscard]] int64_t RoundHalfEven(int64_t numerator, int64_t denominator);

class TPageSummary {
public:
  // Takes the census's counters (the last one counts the bad pages) and the page size.
  void SetCounts(const PageTypeCounts& counts, int pageSize);
  // Every count becomes 0.
  void Clear();

  [[nodiscard]] int PageSize() const { return pageSize_; }
  // The count of a row; 0 for an unknown kind.
  [[nodiscard]] int64_t Count(int kind) const;
  // The rounded share of the total in percent: 100 for the total row. A total of 0 or less counts as 1.
  [[nodiscard]] int Percent(int kind) const;

  // The cell texts of the columns "Pages", "Count", "%" and "mb" ("%9.2f" of the row's megabytes,
  // the decimal point always ".").
  [[nodiscard]] std::string CellText(int kind, int column) const;

  // "Summary info - Total pages: <total>", then a line per row in tree order, the total first:
  // "<text>: <count> (<percent>%) <mb>mb;". Lines are separated by CR LF.
  [[nodiscard]] std::string LogText(int totalPages) const;

private:
  // Counts by kind: the census's page types 0..kPageCounterCount-1, then bad pages, then total.
  std::array<int64_t, kPageCounterCount + 2> counts_{};
  int pageSize_ = 0;
};

}  // namespace tolvenik::extractor
