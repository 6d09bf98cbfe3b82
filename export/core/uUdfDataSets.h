#pragma once
// The target's external functions as the "UDFs" view shows them: the non-system rows of
// RDB$FUNCTIONS, either every function or one row per module name, read into memory in one
// read-only transaction and ordered by columns of the view's own list only.

#include <string>
#include <vector>

#include "uStoreDataSets.h"

namespace tolvenik {

class TTargetConnection;

enum class TUdfView {
  All,       // every function: module, name, entry point, description; key RDB$FUNCTION_NAME
  ByModule,  // one row per module name; key RDB$MODULE_NAME
};

class TUdfDataSet {
public:
  explicit TUdfDataSet(TUdfView view);

  [[nodiscard]] TUdfView View() const { return view_; }
  // All: RDB$MODULE_NAME, RDB$FUNCTION_NAME, RDB$ENTRYPOINT, RDB$DESCRIPTION; ByModule:
  // RDB$MODULE_NAME.
  [[nodiscard]] const std::vector<std::string>& Columns() const { return columns_; }
  [[nodiscard]] int ColumnIndex(const std::string& column) const;  // -1 when not a column
  [[nodiscard]] const std::string& KeyField() const { return columns_[view_ == TUdfView::All ? 1 : 0]; }

  // Columns of Columns() only; any other name leaves the order unchanged and gives false. Empty is
  // the default: by module name, then function name.
  bool SetOrder(const std::vector<TStoreOrder>& order);
  [[nodiscard]] std::string SelectStatement() const;

  // Reads the rows (the current row becomes the first). Failures raise.
  void Open(TTargetConnection& connection);
  void Close();
  [[nodiscard]] bool IsOpen() const { return open_; }

  [[nodiscard]] int RowCount() const { return static_cast<int>(rows_.size()); }
  [[nodiscard]] const TStoreValue& Value(int row, const std::string& column) const;
  [[nodiscard]] int CurrentRow() const { return current_; }
  void SetCurrentRow(int row);
  // Moves to the row whose key equals the value; false (row unchanged) when none.
  bool Locate(const TStoreValue& key);

private:
  TUdfView view_;
  std::vector<std::string> columns_;
  std::vector<TStoreOrder> order_;
  std::vector<std::vector<TStoreValue>> rows_;
  int current_ = -1;
  bool open_ = false;
};

}  // namespace tolvenik
