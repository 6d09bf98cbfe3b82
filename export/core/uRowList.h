#pragma once
// Rows of the target read into memory for a view: a fixed column list, an order made only of
// columns of that list, one read-only transaction per read, and a current row that can be found
// again by key values.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tolvenik {

class TTargetConnection;

// One value of a row: NULL, an integer column or a text (CHAR without trailing blanks, other text
// and blob text as the server gives it).
using TStoreValue = std::variant<std::monostate, std::int64_t, std::string>;

struct TStoreOrder {
  std::string column;
  bool descending = false;
};

class TRowList {
public:
  [[nodiscard]] const std::vector<std::string>& Columns() const { return columns_; }
  [[nodiscard]] int ColumnIndex(const std::string& column) const;  // -1 when not a column

  // The order, columns of Columns() only; any other name leaves the order unchanged and gives
  // false. An empty order is the list's default.
  bool SetOrder(const std::vector<TStoreOrder>& order);
  [[nodiscard]] const std::vector<TStoreOrder>& Order() const { return order_; }

  void Close();
  [[nodiscard]] bool IsOpen() const { return open_; }
  [[nodiscard]] int RowCount() const { return static_cast<int>(rows_.size()); }
  [[nodiscard]] const std::vector<TStoreValue>& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  // NULL for a row or column that does not exist.
  [[nodiscard]] const TStoreValue& Value(int row, const std::string& column) const;
  // -1 when there is no row.
  [[nodiscard]] int CurrentRow() const { return current_; }
  void SetCurrentRow(int row);

protected:
  TRowList(std::vector<std::string> columns, std::vector<TStoreOrder> defaultOrder);

  // "a, b, c" and "a, b desc" of the columns and the order.
  [[nodiscard]] std::string ColumnList() const;
  [[nodiscard]] std::string OrderList() const;
  // Reads the rows of the select (its columns in Columns() order); the current row becomes the
  // first. Failures raise and leave the list closed.
  void Read(TTargetConnection& connection, const std::string& sql);
  // Moves to the row whose columns hold the values exactly; false (row unchanged) when none.
  bool LocateRow(const std::vector<std::string>& columns, const std::vector<TStoreValue>& values);

private:
  std::vector<std::string> columns_;
  std::vector<TStoreOrder> defaultOrder_;
  std::vector<TStoreOrder> order_;
  std::vector<std::vector<TStoreValue>> rows_;
  int current_ = -1;
  bool open_ = false;
};

}  // namespace tolvenik
