/*
 * Runs a select in a transaction of its own, copies the whole result into memory and then serves
 * it by row number and column name. The column list ties the parts together: it makes the select's
 * text, gives each fetched value its place and limits what an order may name. A new order changes
 * only the text that OrderList gives, so the rows follow it after the next Read.
 */
#include "uRowList.h"

#include <algorithm>

#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uTargetConnection.h"

namespace tolvenik {

namespace {

// Value returns references, so the NULL it gives for a missing cell must outlive the call.
const TStoreValue kNull{};

TStoreValue ReadValue(const fbclient::TFbStatement& query, int index) {
  // NULL is asked first, before a getter for the column's type is chosen.
  if (query.IsNull(index)) return kNull;
  switch (query.Column(index).type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return query.GetInt64(index);
    case SQL_TEXT: return TrimTrailingBlanks(query.GetText(index));
    default: return query.GetText(index);
  }
}

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : ", ") + parts[i];
  return joined;
}

}  // namespace

// The order is copied from the member, not from the parameter, which has been moved from by then;
// this relies on defaultOrder_ being declared before order_.
TRowList::TRowList(std::vector<std::string> columns, std::vector<TStoreOrder> defaultOrder)
    : columns_(std::move(columns)), defaultOrder_(std::move(defaultOrder)), order_(defaultOrder_) {}

int TRowList::ColumnIndex(const std::string& column) const {
  const auto it = std::find(columns_.begin(), columns_.end(), column);
  return it == columns_.end() ? -1 : static_cast<int>(it - columns_.begin());
}

// Checks every part before it changes anything, since these names go into the SQL text as they
// are.
bool TRowList::SetOrder(const std::vector<TStoreOrder>& order) {
  for (const TStoreOrder& part : order)
    if (ColumnIndex(part.column) < 0) return false;
  order_ = order.empty() ? defaultOrder_ : order;
  return true;
}

std::string TRowList::ColumnList() const { return Join(columns_); }

std::string TRowList::OrderList() const {
  std::vector<std::string> parts;
  for (const TStoreOrder& part : order_) parts.push_back(part.column + (part.descending ? " desc" : ""));
  return Join(parts);
}

void TRowList::Read(TTargetConnection& connection, const std::string& sql) {
  Close();
  // Rows gather in a local list and are taken over only after the commit, so a failure at any
  // point leaves the list closed and empty.
  std::vector<std::vector<TStoreValue>> rows;
  fbclient::TFbTransaction transaction(connection.Attachment(), ReadOnlyTransactionParams());
  {
    fbclient::TFbStatement query(transaction, sql, connection.Dialect());
    query.Execute();
    while (query.Fetch()) {
      std::vector<TStoreValue> row(columns_.size());
      // A select with fewer columns than the list leaves the rest NULL; surplus columns are
      // ignored.
      for (int i = 0; i < query.ColumnCount() && i < static_cast<int>(columns_.size()); ++i)
        row[static_cast<std::size_t>(i)] = ReadValue(query, i);
      rows.push_back(std::move(row));
    }
  }
  // The statement's scope has ended here, so it is gone before its transaction commits.
  transaction.Commit();
  rows_ = std::move(rows);
  current_ = rows_.empty() ? -1 : 0;
  open_ = true;
}

void TRowList::Close() {
  rows_.clear();
  current_ = -1;
  open_ = false;
}

const TStoreValue& TRowList::Value(int row, const std::string& column) const {
  const int index = ColumnIndex(column);
  if (index < 0 || row < 0 || row >= RowCount()) return kNull;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(index)];
}

void TRowList::SetCurrentRow(int row) {
  // An empty list must leave first: std::clamp is undefined when its upper bound, here -1, lies
  // below the lower one. With three rows, 7 becomes 2 and -5 becomes 0.
  if (rows_.empty()) {
    current_ = -1;
    return;
  }
  current_ = std::clamp(row, 0, RowCount() - 1);
}

bool TRowList::LocateRow(const std::vector<std::string>& columns, const std::vector<TStoreValue>& values) {
  if (values.size() != columns.size()) return false;
  for (int row = 0; row < RowCount(); ++row) {
    bool equal = true;
    // The variant compares type and value, so the integer 5 does not match the text "5", while
    // NULL matches NULL. The first matching row wins.
    for (std::size_t k = 0; k < columns.size() && equal; ++k) equal = Value(row, columns[k]) == values[k];
    if (equal) {
      current_ = row;
      return true;
    }
  }
  return false;
}

}  // namespace tolvenik
