#include "uUdfDataSets.h"

#include <algorithm>

#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uTargetConnection.h"

namespace tolvenik {

namespace {

const TStoreValue kNull{};

std::string TrimRight(std::string text) {
  const auto end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::vector<TStoreOrder> DefaultOrder(TUdfView view) {
  if (view == TUdfView::ByModule) return {{"RDB$MODULE_NAME", false}};
  return {{"RDB$MODULE_NAME", false}, {"RDB$FUNCTION_NAME", false}};
}

}  // namespace

TUdfDataSet::TUdfDataSet(TUdfView view)
    : view_(view),
      columns_(view == TUdfView::All ? std::vector<std::string>{"RDB$MODULE_NAME", "RDB$FUNCTION_NAME", "RDB$ENTRYPOINT",
                                                                "RDB$DESCRIPTION"}
                                     : std::vector<std::string>{"RDB$MODULE_NAME"}),
      order_(DefaultOrder(view)) {}

int TUdfDataSet::ColumnIndex(const std::string& column) const {
  const auto it = std::find(columns_.begin(), columns_.end(), column);
  return it == columns_.end() ? -1 : static_cast<int>(it - columns_.begin());
}

bool TUdfDataSet::SetOrder(const std::vector<TStoreOrder>& order) {
  for (const TStoreOrder& part : order)
    if (ColumnIndex(part.column) < 0) return false;
  order_ = order.empty() ? DefaultOrder(view_) : order;
  return true;
}

std::string TUdfDataSet::SelectStatement() const {
  std::string sql = view_ == TUdfView::All ? "select " : "select distinct ";
  for (std::size_t i = 0; i < columns_.size(); ++i) sql += (i == 0 ? "" : ", ") + columns_[i];
  sql += " from RDB$FUNCTIONS where (RDB$SYSTEM_FLAG is null) or (RDB$SYSTEM_FLAG = 0) order by ";
  for (std::size_t i = 0; i < order_.size(); ++i)
    sql += (i == 0 ? "" : ", ") + order_[i].column + (order_[i].descending ? " desc" : "");
  return sql;
}

void TUdfDataSet::Open(TTargetConnection& connection) {
  Close();
  std::vector<std::vector<TStoreValue>> rows;
  fbclient::TFbTransaction transaction(connection.Attachment(), ReadOnlyTransactionParams());
  {
    fbclient::TFbStatement query(transaction, SelectStatement(), connection.Dialect());
    query.Execute();
    while (query.Fetch()) {
      std::vector<TStoreValue> row(columns_.size());
      for (int i = 0; i < query.ColumnCount() && i < static_cast<int>(columns_.size()); ++i)
        if (!query.IsNull(i)) row[static_cast<std::size_t>(i)] = TrimRight(query.GetText(i));
      rows.push_back(std::move(row));
    }
  }
  transaction.Commit();
  rows_ = std::move(rows);
  current_ = rows_.empty() ? -1 : 0;
  open_ = true;
}

void TUdfDataSet::Close() {
  rows_.clear();
  current_ = -1;
  open_ = false;
}

const TStoreValue& TUdfDataSet::Value(int row, const std::string& column) const {
  const int index = ColumnIndex(column);
  if (index < 0 || row < 0 || row >= RowCount()) return kNull;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(index)];
}

void TUdfDataSet::SetCurrentRow(int row) {
  if (rows_.empty()) {
    current_ = -1;
    return;
  }
  current_ = std::clamp(row, 0, RowCount() - 1);
}

bool TUdfDataSet::Locate(const TStoreValue& key) {
  for (int row = 0; row < RowCount(); ++row)
    if (Value(row, KeyField()) == key) {
      current_ = row;
      return true;
    }
  return false;
}

}  // namespace tolvenik
