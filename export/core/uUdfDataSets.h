#pragma once
// The target's external functions as the "UDFs" view shows them: the non-system rows of
// RDB$FUNCTIONS, either every function or one row per module name, read into memory in one
// read-only transaction and ordered by columns of the view's own list only.

#include <string>
#include <vector>

#include "uRowList.h"

namespace tolvenik {

enum class TUdfView {
  All,       // every function: module, name, entry point, description; key RDB$FUNCTION_NAME
  ByModule,  // one row per module name; key RDB$MODULE_NAME
};

class TUdfDataSet : public TRowList {
public:
  // All: RDB$MODULE_NAME, RDB$FUNCTION_NAME, RDB$ENTRYPOINT, RDB$DESCRIPTION; ByModule:
  // RDB$MODULE_NAME. The default order: by module name, then function name.
  explicit TUdfDataSet(TUdfView view);

  [[nodiscard]] TUdfView View() const { return view_; }
  [[nodiscard]] const std::string& KeyField() const { return Columns()[view_ == TUdfView::All ? 1 : 0]; }
  [[nodiscard]] std::string SelectStatement() const;

  // Reads the rows (the current row becomes the first). Failures raise.
  void Open(TTargetConnection& connection) { Read(connection, SelectStatement()); }
  // Moves to the row whose key equals the value; false (row unchanged) when none.
  bool Locate(const TStoreValue& key) { return LocateRow({KeyField()}, {key}); }

private:
  TUdfView view_;
};

}  // namespace tolvenik
