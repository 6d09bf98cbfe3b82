#include "uStoreDataSets.h"

#include <algorithm>

#include "uConstraintSql.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uTargetConnection.h"

namespace tolvenik {

namespace {

const TStoreValue kNull{};

std::vector<std::string> KindColumns(TConstraintKind kind) {
  std::vector<std::string> columns = {"RDB$CONSTRAINT_NAME", "RDB$CONSTRAINT_TYPE", "RDB$RELATION_NAME", "RDB$SOURCE"};
  const std::vector<std::string> results = {"INTEGERRORMESSAGE", "COUNTERRORMESSAGE", "INCONSISTENTITEMS", "STATUS"};
  auto add = [&columns](const std::vector<std::string>& more) { columns.insert(columns.end(), more.begin(), more.end()); };
  switch (kind) {
    case TConstraintKind::ForeignKey:
      add({"REFRELATION_NAME", "REFSOURCE", "RDB$MATCH_OPTION", "RDB$UPDATE_RULE", "RDB$DELETE_RULE"});
      add(results);
      add({"INDEXREF"});
      break;
    case TConstraintKind::StProc:
      add(results);
      add({"REFSOURCE"});
      break;
    case TConstraintKind::Index:
      add(results);
      add({"RDB$UNIQUE_FLAG", "RDB$INDEX_TYPE", "INDEXREF"});
      break;
    case TConstraintKind::Domain:
      add({"RDB$UNIQUE_FLAG"});
      add(results);
      break;
    default:
      add(results);
      add({"INDEXREF"});
      break;
  }
  return columns;
}

std::vector<TStoreOrder> DefaultOrder(TConstraintKind kind) {
  if (kind == TConstraintKind::StProc || kind == TConstraintKind::Domain) return {{"RDB$CONSTRAINT_NAME", false}};
  return {{"RDB$RELATION_NAME", false}, {"RDB$CONSTRAINT_NAME", false}};
}

std::string TrimRight(std::string text) {
  const auto end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

TStoreValue ReadValue(const fbclient::TFbStatement& query, int index) {
  if (query.IsNull(index)) return kNull;
  switch (query.Column(index).type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return query.GetInt64(index);
    case SQL_TEXT: return TrimRight(query.GetText(index));
    default: return query.GetText(index);
  }
}

}  // namespace

TStoreDataSet::TStoreDataSet(TConstraintKind kind) : kind_(kind), columns_(KindColumns(kind)), order_(DefaultOrder(kind)) {}

int TStoreDataSet::ColumnIndex(const std::string& column) const {
  const auto it = std::find(columns_.begin(), columns_.end(), column);
  return it == columns_.end() ? -1 : static_cast<int>(it - columns_.begin());
}

const std::vector<std::string>& TStoreDataSet::KeyFields() {
  static const std::vector<std::string> keys = {"RDB$CONSTRAINT_TYPE", "RDB$CONSTRAINT_NAME"};
  return keys;
}

bool TStoreDataSet::SetOrder(const std::vector<TStoreOrder>& order) {
  for (const TStoreOrder& part : order)
    if (ColumnIndex(part.column) < 0) return false;
  order_ = order.empty() ? DefaultOrder(kind_) : order;
  return true;
}

std::string TStoreDataSet::SelectStatement() const {
  std::string sql = "select ";
  for (std::size_t i = 0; i < columns_.size(); ++i) sql += (i == 0 ? "" : ", ") + columns_[i];
  sql += std::string(" from ") + kStoreTable + " where RDB$CONSTRAINT_TYPE=" + constraintsql::Literal(KindText(kind_)) +
         " order by ";
  for (std::size_t i = 0; i < order_.size(); ++i)
    sql += (i == 0 ? "" : ", ") + order_[i].column + (order_[i].descending ? " desc" : "");
  return sql;
}

void TStoreDataSet::Open(TTargetConnection& connection) {
  Close();
  std::vector<std::vector<TStoreValue>> rows;
  fbclient::TFbTransaction transaction(connection.Attachment(), ReadOnlyTransactionParams());
  {
    fbclient::TFbStatement query(transaction, SelectStatement(), connection.Dialect());
    query.Execute();
    while (query.Fetch()) {
      std::vector<TStoreValue> row;
      row.reserve(columns_.size());
      for (int i = 0; i < query.ColumnCount() && i < static_cast<int>(columns_.size()); ++i)
        row.push_back(ReadValue(query, i));
      row.resize(columns_.size());
      rows.push_back(std::move(row));
    }
  }
  transaction.Commit();
  rows_ = std::move(rows);
  current_ = rows_.empty() ? -1 : 0;
  open_ = true;
  if (AfterOpen) AfterOpen(*this);
}

void TStoreDataSet::Close() {
  rows_.clear();
  current_ = -1;
  open_ = false;
}

const TStoreValue& TStoreDataSet::Value(int row, const std::string& column) const {
  const int index = ColumnIndex(column);
  if (index < 0 || row < 0 || row >= RowCount()) return kNull;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(index)];
}

void TStoreDataSet::SetCurrentRow(int row) {
  if (rows_.empty()) {
    current_ = -1;
    return;
  }
  current_ = std::clamp(row, 0, RowCount() - 1);
}

bool TStoreDataSet::Locate(const std::vector<TStoreValue>& keyValues) {
  const std::vector<std::string>& keys = KeyFields();
  if (keyValues.size() != keys.size()) return false;
  for (int row = 0; row < RowCount(); ++row) {
    bool equal = true;
    for (std::size_t k = 0; k < keys.size() && equal; ++k) equal = Value(row, keys[k]) == keyValues[k];
    if (equal) {
      current_ = row;
      return true;
    }
  }
  return false;
}

}  // namespace tolvenik
