/*
 * Turns the page counters of a census into the figures and texts of a page summary. SetCounts
 * folds the counters into counts_, and Slot maps a row's kind to its place there. Count reads
 * through Slot, Percent and CellText build on Count, and LogText joins the cell texts, so the log
 * shows the same figures as the cells. Captions, hints and bar colours depend on the kind alone
 * and need no counts. Before SetCounts and after Clear the counts, shares and megabytes are zero.
 */
#include "uPageSummary.h"

#include <charconv>
#include <system_error>

#include "uTextWrap.h"

namespace tolvenik::extractor {

namespace {

// The census's page type whose counter the "Blob Pages" row also takes the two after the last
// known type with.
constexpr int kBlobKind = 8;
constexpr size_t kBadSlot = kPageCounterCount;
// Both extra slots lie past the census's page types, so a census kind can index counts_ directly.
constexpr size_t kTotalSlot = kPageCounterCount + 1;

// The slot of a row's count; -1 when the kind names no row.
int Slot(int kind) {
  // The total and the bad pages are matched before the loop. kPageKindBad is also in the child
  // list, and the loop would return its kind value, 100, as the slot.
  if (kind == kPageKindTotal) return static_cast<int>(kTotalSlot);
  if (kind == kPageKindBad) return static_cast<int>(kBadSlot);
  for (const int child : kPageSummaryChildKinds)
    if (child == kind) return kind;
  return -1;
}

// "%9.2f" without the C locale's say in the decimal point.
std::string FixedTwoDecimals(double value) {
  // std::to_chars writes "." under any locale. A value too long for the buffer is reported as an
  // error and shows as 0.00.
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
  std::string text = error == std::errc() ? std::string(buffer.data(), end) : std::string("0.00");
  // Pads on the left to nine characters; a longer number is kept whole, not cut.
  if (text.size() < 9) text.insert(0, 9 - text.size(), ' ');
  return text;
}

}  // namespace

const char* PageSummaryText(int kind) {
  switch (kind) {
    case kPageKindTotal: return "Summary, Total pages";
    case 1: return "Header";
    case 10: return "Write Ahead Log";
    case 9: return "Generator Pages";
    case 0: return "Unused (free)";
    case kPageKindBad: return "Bad Pages";
    case 2: return "Page Inventory Pages";
    case 3: return "Transaction Inventory Pages";
    case 4: return "Pointer Pages";
    case 5: return "Record Pages";
    case 6: return "Index Root Pages";
    case 7: return "Index Pages";
    case 8: return "Blob Pages";
    default: return "";
  }
}

QString PageSummaryHint(int kind, const QString& supportWebSite) {
  QString hint;
  switch (kind) {
    case kPageKindTotal: hint = QStringLiteral("Total pages in database."); break;
    case 1: hint = QStringLiteral("Database header page"); break;
    case 10: hint = QStringLiteral("Write ahead log pages"); break;
    case 9: hint = QStringLiteral("Generator pages"); break;
    case 0: hint = QStringLiteral("Free pages. Can be reused by server for any kind of new information being stored"); break;
    case kPageKindBad:
      hint = QStringLiteral("Used pages that can not be identified as data, index or other type of IB/FB page. "
                            "Identifies that database is corrupted");
      if (!supportWebSite.isEmpty()) hint += QStringLiteral(" - ask ") + supportWebSite;
      break;
    case 2: hint = QStringLiteral("Pages holding information about free and used pages in database"); break;
    case 3: hint = QStringLiteral("Pages with transaction state information"); break;
    case 4: hint = QStringLiteral("Data pointer pages"); break;
    case 5: hint = QStringLiteral("Data pages with records, versions, etc"); break;
    case 6:
      hint = QStringLiteral("Pages with information about indices for particular table. Usually there are as many index "
                            "root pages as tables count in database");
      break;
    case 7: hint = QStringLiteral("Pages that holding index information - keys, pointers, etc."); break;
    case 8: hint = QStringLiteral("Blob pages. "); break;
    default: break;
  }
  // Wrapping comes last so that an appended web site is wrapped along with the sentence.
  return desktop::WrapText(hint, 80);
}

uint32_t PageSummaryBarColour(int kind) {
  switch (kind) {
    case 0: return 0xFFFFD9;
    case 3: return 0xFFD7FF;
    case 5: return 0xA6CAF0;
    case 7: return 0xC0DCC0;
    case 8: return 0xFFB895;
    case kPageKindBad: return 0xFF0000;
    default: return 0xD7D7D7;
  }
}

// Integer arithmetic keeps exact halves exact: 100 / 8 = 12.5 gives 12 and 300 / 8 = 37.5 gives
// 38.
int64_t RoundHalfEven(int64_t numerator, int64_t denominator) {
  int64_t quotient = numerator / denominator;
  int64_t rest = numerator % denominator;
  // C++ division truncates toward zero. For -5 / 2 it yields -2 rest -1, corrected here to -3 rest
  // 1; the tie then goes up to the even -2.
  if (rest < 0) {  // floor division: the rest lies in [0, denominator)
    --quotient;
    rest += denominator;
  }
  if (2 * rest > denominator || (2 * rest == denominator && quotient % 2 != 0)) ++quotient;
  return quotient;
}

int PageSummaryBarWidth(int cellWidth, int percent) {
  return static_cast<int>(RoundHalfEven(int64_t{cellWidth} * percent, 100));
}

void TPageSummary::SetCounts(const PageTypeCounts& counts, int pageSize) {
  pageSize_ = pageSize;
  counts_.fill(0);
  // The bad pages' kind is a row name, not an index into the census's counters, so that row is
  // left out here and filled below.
  for (const int kind : kPageSummaryChildKinds)
    if (kind != kPageKindBad) counts_[static_cast<size_t>(kind)] = counts[static_cast<size_t>(kind)];
  // Page types the census counts past the known ones are blob pages as well.
  counts_[kBlobKind] += int64_t{counts[11]} + counts[12];
  counts_[kBadSlot] = counts[kPageCounterCount - 1];
  // Sums the census's own counters, bad pages included, rather than the rows, so a counter without
  // a row still enters the total. The sum is 64 bits wide because many 32-bit counts may exceed 32
  // bits.
  int64_t total = 0;
  for (const int32_t count : counts) total += count;
  counts_[kTotalSlot] = total;
}

// The page size stays as it was; with zero counts the megabytes are zero whatever it is.
void TPageSummary::Clear() { counts_.fill(0); }

int64_t TPageSummary::Count(int kind) const {
  const int slot = Slot(kind);
  return slot < 0 ? 0 : counts_[static_cast<size_t>(slot)];
}

int TPageSummary::Percent(int kind) const {
  int64_t total = counts_[kTotalSlot];
  // The total is the whole of the pages counted; with none counted it is a share of nothing.
  if (kind == kPageKindTotal) return total > 0 ? 100 : 0;
  if (total <= 0) total = 1;
  // Each row is rounded on its own, so the shares need not add up to exactly 100.
  return static_cast<int>(RoundHalfEven(Count(kind) * 100, total));
}

std::string TPageSummary::CellText(int kind, int column) const {
  switch (column) {
    case kColPages: return PageSummaryText(kind);
    case kColCount: return std::to_string(Count(kind));
    case kColPercent: return std::to_string(Percent(kind));
    // The conversion to double comes first, since whole-number division would drop the fraction.
    // 1000 pages of 8192 bytes give 7.8125, shown as 7.81.
    case kColMb: return FixedTwoDecimals(static_cast<double>(Count(kind)) / 1024 / 1024 * pageSize_);
    default: return {};
  }
}

// The heading shows the caller's totalPages, while the total row shows the sum of the counters;
// the two are independent figures.
std::string TPageSummary::LogText(int totalPages) const {
  std::string text = "Summary info - Total pages: " + std::to_string(totalPages);
  const auto add = [&](int kind) {
    text += std::string(kLineEnd) + CellText(kind, kColPages) + ": " + CellText(kind, kColCount) + " (" +
            CellText(kind, kColPercent) + "%) " + CellText(kind, kColMb) + "mb;";
  };
  add(kPageKindTotal);
  for (const int kind : kPageSummaryChildKinds) add(kind);
  return text;
}

}  // namespace tolvenik::extractor
