#pragma once
// The data preview without a window: which relations can be previewed, the start page the edit's
// text stands for, the rows of one data page as texts, and the character sets the preview decodes
// its cells with.
//
// Cells keep the bytes the engine gives; the window decodes them with the character set the user
// picks, so the same rows read again under another one.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uRelationList.h"

namespace tolvenik {
class TTableExtractor;
}

namespace tolvenik::extractor {

inline constexpr const char* kDataUnavailableText = "Data is unavailable...";

// The note of the preview, and of the DDL view, for a relation whose format names no field: its
// records cannot be decoded, so neither rows nor a DDL can be shown.
[[nodiscard]] std::string NoFieldsPreviewNote(int32_t relationId);
[[nodiscard]] std::string NoFieldsDdlNote(int32_t relationId);

// Whether the relation's rows can be shown: it has data pages, is a table (type 0; no type counts
// as 0) and is not a system relation (an id below 31 before ODS 9, below 128 from ODS 9 on).
[[nodiscard]] bool IsPreviewAvailable(const TRelationListRow& row, int odsMajor);

// The number of a start-page edit's text; `whenNotANumber` for an empty or non-numeric text. A number
// too large for an int reads as the largest int.
[[nodiscard]] int StartPageNumber(const QString& text, int whenNotANumber);

// The data page a start-page text previews: its number, at most the relation's page count, and 1
// when that is 0 or below. Without a relation (the list is empty) the count is 1.
[[nodiscard]] int ValidStartPage(const QString& text, const TRelationListRow* row);

// The page the next and previous buttons go to: the valid start page ± 1 within 1 … the page count.
[[nodiscard]] int NextStartPage(const QString& text, const TRelationListRow* row);
[[nodiscard]] int PreviousStartPage(const QString& text, const TRelationListRow* row);
// The last button's page: the relation's page count; 1 without a relation.
[[nodiscard]] int LastStartPage(const TRelationListRow* row);

// One data page of a relation as texts.
struct TPreviewPage {
  int64_t pageNo = -1;
  int32_t sequence = -1;
  bool hasRecords = false;
  std::string info;  // "Relation <id>: Datapage #<page>; Seq #<sequence> " (+ ": No data available... ")
  // Each row: element 0 the row number (1, 2, ...), then the texts of the columns that are not
  // dropped, in order, without trailing blanks, up to `fieldsCount` texts. A column the engine
  // could not read is empty.
  std::vector<std::vector<std::string>> rows;
  uint64_t unreadableColumns = 0;  // over all rows
  uint64_t rowsWithUnreadable = 0;
};

// Reads the rows of the start page (1-based, in census order) through the relation's table
// reader. With unreadable columns the Error line "Relation <id> on page <p> found <n> damaged or
// unknown fields in <r> rows." goes to the engine log. A row whose value cannot be turned into text
// keeps the error's text in its cell; the rows after it still come.
[[nodiscard]] TPreviewPage ReadPreviewPage(TTableExtractor& table, int32_t relationId, int fieldsCount, int startPage);

// The nineteen character-set names of the preview, "ANSI_CHARSET" first, with the Windows
// character-set code each names and the codec its cells are decoded with.
struct TDataCharset {
  const char* name;
  int windowsCode;
  const char* codec;  // an iconv name
};
inline constexpr int kDataCharsetCount = 19;
[[nodiscard]] const std::array<TDataCharset, kDataCharsetCount>& DataCharsets();
// The entry of a name; "ANSI_CHARSET" for a name not listed.
[[nodiscard]] const TDataCharset& DataCharsetByName(const QString& name);

}  // namespace tolvenik::extractor
