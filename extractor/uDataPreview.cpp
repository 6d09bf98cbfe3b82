/*
 * Supports the data preview of a relation: it decides whether a relation can be previewed, turns
 * the typed start page into a valid number, reads one data page into rows of text and lists the
 * character sets for decoding. The paging functions build on each other: StartPageNumber parses,
 * ValidStartPage limits the result to the relation's pages, and the next and previous steps start
 * from that. They accept a null row, which counts as a single page.
 */
#include "uDataPreview.h"

#include <limits>

#include "rows/uTableExtractor.h"
#include "seams/uEngineInterfaces.h"

namespace tolvenik::extractor {

namespace {

constexpr int32_t kFirstUserRelationOld = 31;   // before ODS 9
constexpr int32_t kFirstUserRelation = 128;     // from ODS 9 on

// Text made only of blanks becomes empty, since nothing is found and erasing starts at 0. Tabs and
// line ends stay.
void TrimTrailingBlanks(std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
}

// The result can be 0 for a relation without pages, so callers raise it to 1 themselves. Larger
// counts are capped before the cast to int.
int PageLimit(const TRelationListRow* row) {
  if (row == nullptr) return 1;
  if (row->pageCount > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(row->pageCount);
}

}  // namespace

std::string NoFieldsPreviewNote(int32_t relationId) {
  return "Relation " + std::to_string(relationId) + ": no fields are known in its format, so its records cannot be shown.";
}

std::string NoFieldsDdlNote(int32_t relationId) {
  return "Relation " + std::to_string(relationId) + " has no fields in its format: there is no DDL to show.";
}

// A missing relation type counts as 0. Relation 100 passes with odsMajor 8, where the limit is 31,
// but not with 11, where it is 128.
bool IsPreviewAvailable(const TRelationListRow& row, int odsMajor) {
  const int32_t firstUser = odsMajor < 9 ? kFirstUserRelationOld : kFirstUserRelation;
  return row.pageCount >= 1 && row.relType.value_or(0) == 0 && row.relationId >= firstUser;
}

int StartPageNumber(const QString& text, int whenNotANumber) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return whenNotANumber;
  // Signs are refused here, as toLongLong would accept them: "-5" and "1a" both give the fallback.
  for (const QChar c : trimmed)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return whenNotANumber;
  bool ok = false;
  const qlonglong value = trimmed.toLongLong(&ok);
  // Only digits get this far, so a failed conversion means overflow, and it is treated like a
  // value too large for int.
  if (!ok || value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

// With 12 pages, "50" gives 12, "0" gives 1 and "x" gives 1. A relation with no pages also ends at
// 1.
int ValidStartPage(const QString& text, const TRelationListRow* row) {
  const int n = std::min(StartPageNumber(text, 1), PageLimit(row));
  return n <= 0 ? 1 : n;
}

// With 12 pages, "12" stays at 12 and "x" moves from 1 to 2.
int NextStartPage(const QString& text, const TRelationListRow* row) {
  const int limit = std::max(PageLimit(row), 1);
  const int n = ValidStartPage(text, row);
  return n >= limit ? limit : n + 1;
}

// The text is limited before the step, so "50" with 12 pages goes to 11, not 49.
int PreviousStartPage(const QString& text, const TRelationListRow* row) {
  const int n = ValidStartPage(text, row);
  return n <= 1 ? 1 : n - 1;
}

int LastStartPage(const TRelationListRow* row) { return std::max(PageLimit(row), 1); }

// GotoPage comes first, because the caption uses the page number and sequence passed to it. It
// also leaves the first record current, so the loop calls Next only after a record is handled.
TPreviewPage ReadPreviewPage(TTableExtractor& table, int32_t relationId, int fieldsCount, int startPage) {
  TPreviewPage page;
  page.hasRecords = table.GotoPage(startPage, page.pageNo, page.sequence);
  page.info = "Relation " + std::to_string(relationId) + ": Datapage #" + std::to_string(page.pageNo) + "; Seq #" +
              std::to_string(page.sequence) + " ";
  if (!page.hasRecords) {
    page.info += ": No data available... ";
    return page;
  }
  const size_t wanted = fieldsCount > 0 ? static_cast<size_t>(fieldsCount) : 0;
  std::string text;
  for (bool more = true; more; more = table.Next()) {
    TDataRecord* record = table.CurrentRecord();
    if (record == nullptr) break;
    std::vector<std::string>& row = page.rows.emplace_back();
    row.reserve(record->FieldCount() + 1);
    // The row is already in the list, so numbering starts at 1.
    row.push_back(std::to_string(page.rows.size()));
    // The number cell counts in row.size(), hence "<=": a fieldsCount of 3 gives the number and up
    // to three values. Zero or less leaves the number alone.
    for (size_t column = 1; column <= record->FieldCount() && row.size() <= wanted; ++column) {
      // A deleted field takes no cell, while an unreadable one gets an empty cell so that later
      // values stay under their columns.
      if (record->IsFieldDeleted(column)) continue;
      if (record->IsFieldUnreadable(column)) {
        row.emplace_back();
        continue;
      }
      // A value that cannot be converted shows the error text in its own cell, and the rest of the
      // page is still read.
      try {
        record->FieldAsString(column, text);
      } catch (const std::exception& e) {
        text = e.what();
      }
      TrimTrailingBlanks(text);
      row.push_back(text);
    }
    if (record->UnreadableCount() > 0) {
      page.unreadableColumns += record->UnreadableCount();
      ++page.rowsWithUnreadable;
    }
  }
  // Damage is summed over the page and logged once, not per record.
  if (page.unreadableColumns > 0)
    EngineLog().Error("Relation " + std::to_string(relationId) + " on page " + std::to_string(page.pageNo) + " found " +
                      std::to_string(page.unreadableColumns) + " damaged or unknown fields in " +
                      std::to_string(page.rowsWithUnreadable) + " rows.");
  return page;
}

// The static array is built on the first call and lives until the program ends, so references into
// it can be kept.
const std::array<TDataCharset, kDataCharsetCount>& DataCharsets() {
  // A font's character set picks the code page its text is drawn in; here it picks the codec the
  // cell bytes are decoded with. The symbol and default sets read as ANSI.
  static const std::array<TDataCharset, kDataCharsetCount> charsets{{
      {"ANSI_CHARSET", 0, "CP1252"},
      {"DEFAULT_CHARSET", 1, "CP1252"},
      {"SYMBOL_CHARSET", 2, "CP1252"},
      {"MAC_CHARSET", 77, "MACINTOSH"},
      {"SHIFTJIS_CHARSET", 128, "SHIFT_JIS"},
      {"HANGEUL_CHARSET", 129, "CP949"},
      {"JOHAB_CHARSET", 130, "JOHAB"},
      {"GB2312_CHARSET", 134, "GBK"},
      {"CHINESEBIG5_CHARSET", 136, "BIG5"},
      {"GREEK_CHARSET", 161, "CP1253"},
      {"TURKISH_CHARSET", 162, "CP1254"},
      {"VIETNAMESE_CHARSET", 163, "CP1258"},
      {"HEBREW_CHARSET", 177, "CP1255"},
      {"ARABIC_CHARSET", 178, "CP1256"},
      {"BALTIC_CHARSET", 186, "CP1257"},
      {"RUSSIAN_CHARSET", 204, "CP1251"},
      {"THAI_CHARSET", 222, "CP874"},
      {"EASTEUROPE_CHARSET", 238, "CP1250"},
      {"OEM_CHARSET", 255, "CP437"},
  }};
  return charsets;
}

// The comparison is exact, including case; an unknown name gives the first entry, ANSI_CHARSET
// with CP1252.
const TDataCharset& DataCharsetByName(const QString& name) {
  for (const TDataCharset& charset : DataCharsets())
    if (name == QLatin1String(charset.name)) return charset;
  return DataCharsets().front();
}

}  // namespace tolvenik::extractor
