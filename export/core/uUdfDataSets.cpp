/*
 * The view chosen at construction fixes the columns and the default order, and SelectStatement
 * joins both into the query that Open runs.
 */
#include "uUdfDataSets.h"

namespace tolvenik {

namespace {

std::vector<TStoreOrder> DefaultOrder(TUdfView view) {
  if (view == TUdfView::ByModule) return {{"RDB$MODULE_NAME", false}};
  return {{"RDB$MODULE_NAME", false}, {"RDB$FUNCTION_NAME", false}};
}

// Positions matter: KeyField takes index 1 for All and index 0 for ByModule.
std::vector<std::string> ViewColumns(TUdfView view) {
  if (view == TUdfView::ByModule) return {"RDB$MODULE_NAME"};
  return {"RDB$MODULE_NAME", "RDB$FUNCTION_NAME", "RDB$ENTRYPOINT", "RDB$DESCRIPTION"};
}

}  // namespace

TUdfDataSet::TUdfDataSet(TUdfView view) : TRowList(ViewColumns(view), DefaultOrder(view)), view_(view) {}

std::string TUdfDataSet::SelectStatement() const {
  // Three functions in one module give three rows under All but one under ByModule, through
  // distinct. A null system flag counts as non-system.
  return std::string(view_ == TUdfView::All ? "select " : "select distinct ") + ColumnList() +
         " from RDB$FUNCTIONS where (RDB$SYSTEM_FLAG is null) or (RDB$SYSTEM_FLAG = 0) order by " + OrderList();
}

}  // namespace tolvenik
