/*
 * Turns one store row into what a view paints and offers: a cell's words, colour and font, its
 * hint, and the pop-up's items. Each entry point first asks HasRow and gives back a neutral result
 * when there is no such row, so callers may pass a row of -1 or a closed list. Cell fields are
 * resolved to the data set's own column name before anything is compared. Nothing is kept between
 * calls and the data set is only read.
 */
#include "uIntegrityCells.h"

#include <algorithm>
#include <cctype>
#include <variant>

namespace tolvenik {

namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  return Upper(text).find(Upper(part)) != std::string::npos;
}

// Lone CR or LF characters stay. The search resumes after the blank just written, so "a\r\n\r\nb"
// becomes "a", two blanks, "b".
std::string CrLfAsBlank(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1))
    text.replace(at, 2, " ");
  return text;
}

// Null both for NULL and for a text value, so a column that holds digits as text does not count as
// a number here.
const std::int64_t* Integer(const TStoreValue& value) { return std::get_if<std::int64_t>(&value); }

bool IsOne(const TStoreValue& value) {
  const std::int64_t* number = Integer(value);
  return number != nullptr && *number == 1;
}

std::string Text(const TStoreDataSet& dataSet, int row, const std::string& field) {
  return StoreValueText(dataSet.Value(row, field));
}

// The column of the data set whose name equals field without regard to case; empty when none.
std::string ColumnOf(const TStoreDataSet& dataSet, const std::string& field) {
  // Only the wanted name is folded: the column lists of the store data sets are written in upper
  // case.
  const std::string wanted = Upper(field);
  for (const std::string& column : dataSet.Columns())
    if (column == wanted) return column;
  return {};
}

// The current row of an empty list is -1, which the lower bound turns away.
bool HasRow(const TStoreDataSet& dataSet, int row) { return dataSet.IsOpen() && row >= 0 && row < dataSet.RowCount(); }

}  // namespace

std::string StoreValueText(const TStoreValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

// The text depends on the column, while colour and font depend on the row alone, so each cell of a
// row is coloured alike. A field that is not a column gives an empty text but still the row's
// colour and font.
TIntegrityCellLook IntegrityCellLook(const TStoreDataSet& dataSet, int row, const std::string& field) {
  TIntegrityCellLook look;
  if (!HasRow(dataSet, row)) return look;
  const std::string column = ColumnOf(dataSet, field);
  const TStoreValue& value = dataSet.Value(row, column);
  look.text = StoreValueText(value);
  const std::int64_t* number = Integer(value);
  if (column == "STATUS") {
    static const char* const kStatusWords[] = {"Active", "Inactive", "Deactivated"};
    // The range check guards the array index. A code outside 0 to 2 keeps its decimal text, so 7
    // shows as "7", and NULL stays empty.
    if (number != nullptr && *number >= 0 && *number <= 2) look.text = kStatusWords[*number];
  } else if (column == "INTEGERRORMESSAGE" || column == "COUNTERRORMESSAGE") {
    look.text = CrLfAsBlank(look.text);
    if (ContainsNoCase(look.text, kUdfNotFoundText)) look.text = kUdfNotFoundPrefix + look.text;
  } else if (column == "RDB$SOURCE") {
    look.text = CrLfAsBlank(look.text);
  } else if (column == "INCONSISTENTITEMS") {
    if (number != nullptr && *number < 0) look.text = "Unknown";
    // Comes after the "Unknown" rule and overrides it: an index that is not unique has no
    // inconsistent items to count, so even -1 shows as an empty cell.
    if (dataSet.Kind() == TConstraintKind::Index && !IsOne(dataSet.Value(row, "RDB$UNIQUE_FLAG"))) look.text.clear();
  } else if (column == "RDB$UNIQUE_FLAG") {
    look.text = IsOne(value) ? (dataSet.Kind() == TConstraintKind::Domain ? "NOT NULL" : "Unique") : "";
  } else if (column == "RDB$INDEX_TYPE") {
    look.text = IsOne(value) ? "Desc" : "Asc";
  } else if (column == "INDEXREF") {
    // With 12 stored, the cell shows the temporary index's name, the prefix followed by "12"; NULL
    // means that there is no such index.
    look.text = number == nullptr ? "" : kTempFkIndexPrefix + std::to_string(*number);
  }

  const std::string integError = Text(dataSet, row, "INTEGERRORMESSAGE");
  if (!integError.empty()) look.colour = TCellColour::Red;
  // Runs after the red rule so that fuchsia wins over it. The count's message is consulted only
  // when the other one is empty: a row whose first message is an ordinary error stays red even if
  // its count failed for a missing function. An ordinary count error alone leaves the colour
  // normal.
  if (ContainsNoCase(integError, kUdfNotFoundText) ||
      (integError.empty() && ContainsNoCase(Text(dataSet, row, "COUNTERRORMESSAGE"), kUdfNotFoundText)))
    look.colour = TCellColour::Fuchsia;
  // A NULL status sets neither style.
  const std::int64_t* status = Integer(dataSet.Value(row, "STATUS"));
  look.italic = status != nullptr && *status == kStatusInactive;
  look.bold = status != nullptr && *status == kStatusDeactivated;
  return look;
}

// Shows the stored value rather than the cell's words: a status gives its number, and messages
// keep their line breaks and get no prefix.
std::string IntegrityCellHint(const TStoreDataSet& dataSet, int row, const std::string& field) {
  if (!HasRow(dataSet, row)) return {};
  const std::string column = ColumnOf(dataSet, field);
  const std::string text = Text(dataSet, row, column);
  if (dataSet.Kind() == TConstraintKind::ForeignKey && column == "INDEXREF" && !text.empty())
    return "Temp index: " + std::string(kTempFkIndexPrefix) + text;
  return text;
}

TIntegrityMenu IntegrityMenuFor(const TStoreDataSet& dataSet, int row) {
  const bool foreignKey = dataSet.Kind() == TConstraintKind::ForeignKey;
  TIntegrityMenu menu;
  // Items are placed by the command's enum value, so the order of the caption lines below does not
  // matter, but the item array must have room for the highest value.
  auto item = [&menu](TIntegrityCommand command) -> TIntegrityMenuItem& { return menu.items[static_cast<int>(command)]; };
  item(TIntegrityCommand::Deactivate).caption = "Deactivate ";
  item(TIntegrityCommand::Activate).caption = "Activate ";
  item(TIntegrityCommand::Delete).caption = foreignKey ? "Delete inconsistent items for " : "delete inconsistent items for ";
  item(TIntegrityCommand::Count).caption = foreignKey ? "Count inconsistent items for " : "count inconsistent items for ";
  item(TIntegrityCommand::Emulate).caption = "Emulate ";
  item(TIntegrityCommand::RemoveEmulation).caption = "Remove emulation index for  ";
  item(TIntegrityCommand::Copy).caption = "Copy to clipboard";
  // Captions are set before this return, so that hidden items still carry their bare text.
  if (!HasRow(dataSet, row)) return menu;

  item(TIntegrityCommand::Copy).visible = true;
  const std::string name = Text(dataSet, row, "RDB$CONSTRAINT_NAME");
  // Appends to the caption, so it may run only once per command for a menu; the conditions below
  // keep to that.
  auto show = [&](TIntegrityCommand command, const std::string& tail) {
    item(command).visible = true;
    item(command).caption += tail;
  };
  const TConstraintKind kind = dataSet.Kind();
  // The unique flag is asked only of an index, as most other kinds have no such column.
  const bool counts = kind != TConstraintKind::Trigger && kind != TConstraintKind::StProc &&
                      (kind != TConstraintKind::Index || IsOne(dataSet.Value(row, "RDB$UNIQUE_FLAG")));
  if (counts) {
    show(TIntegrityCommand::Delete, name);
    show(TIntegrityCommand::Count, name);
  }
  if (foreignKey) {
    const std::string tail = name + " by index on " + Text(dataSet, row, "RDB$RELATION_NAME") + " (" +
                             Text(dataSet, row, "RDB$SOURCE") + ")";
    // Exactly one of the two is shown: a stored INDEXREF means that the temporary index exists and
    // can be removed. The tail reads like "FK_A by index on ORDERS (CUST_ID)".
    show(Integer(dataSet.Value(row, "INDEXREF")) != nullptr ? TIntegrityCommand::RemoveEmulation : TIntegrityCommand::Emulate,
         tail);
  }
  const std::int64_t* status = Integer(dataSet.Value(row, "STATUS"));
  if (status != nullptr && *status == kStatusActive) show(TIntegrityCommand::Deactivate, name);
  if (status != nullptr && *status == kStatusDeactivated) show(TIntegrityCommand::Activate, name);
  return menu;
}

}  // namespace tolvenik
