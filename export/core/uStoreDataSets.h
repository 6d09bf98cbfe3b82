#pragma once
// The store's rows of one kind as the integrity views show them: read into memory from the
// constraint store in one read-only transaction, with the kind's column list, ordered by columns
// of that list only, with a current row that can be found again by its key (kind and name).

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "uConstraintItem.h"

namespace tolvenik {

class TTargetConnection;

// One value of a store row: NULL, an integer column or a text (CHAR without trailing blanks, blob
// text as stored).
using TStoreValue = std::variant<std::monostate, std::int64_t, std::string>;

struct TStoreOrder {
  std::string column;
  bool descending = false;
};

class TStoreDataSet {
public:
  explicit TStoreDataSet(TConstraintKind kind);

  [[nodiscard]] TConstraintKind Kind() const { return kind_; }
  // RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME, RDB$SOURCE, then the kind's own.
  [[nodiscard]] const std::vector<std::string>& Columns() const { return columns_; }
  [[nodiscard]] int ColumnIndex(const std::string& column) const;  // -1 when not a column
  // "RDB$CONSTRAINT_TYPE" and "RDB$CONSTRAINT_NAME".
  [[nodiscard]] static const std::vector<std::string>& KeyFields();

  // The order, columns of Columns() only; any other name leaves the order unchanged and gives
  // false. An empty order is the default: RDB$RELATION_NAME, RDB$CONSTRAINT_NAME (STPROC and
  // DOMAIN: RDB$CONSTRAINT_NAME).
  bool SetOrder(const std::vector<TStoreOrder>& order);
  [[nodiscard]] const std::vector<TStoreOrder>& Order() const { return order_; }
  [[nodiscard]] std::string SelectStatement() const;

  // Reads the rows (the current row becomes the first), then calls AfterOpen. Failures raise.
  void Open(TTargetConnection& connection);
  void Close();
  [[nodiscard]] bool IsOpen() const { return open_; }

  [[nodiscard]] int RowCount() const { return static_cast<int>(rows_.size()); }
  [[nodiscard]] const std::vector<TStoreValue>& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  [[nodiscard]] const TStoreValue& Value(int row, const std::string& column) const;
  // -1 when there is no row.
  [[nodiscard]] int CurrentRow() const { return current_; }
  void SetCurrentRow(int row);
  // Moves to the row whose key fields equal the values exactly; false (row unchanged) when none.
  bool Locate(const std::vector<TStoreValue>& keyValues);

  std::function<void(TStoreDataSet&)> AfterOpen;

private:
  TConstraintKind kind_;
  std::vector<std::string> columns_;
  std::vector<TStoreOrder> order_;
  std::vector<std::vector<TStoreValue>> rows_;
  int current_ = -1;
  bool open_ = false;
};

}  // namespace tolvenik
