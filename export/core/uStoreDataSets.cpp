/*
 * Gives each constraint kind its column list and default order, and builds the select that the
 * base class reads with. Filtering by kind happens in the SQL, so one data set holds rows of one
 * kind.
 */
#include "uStoreDataSets.h"

#include "uConstraintSql.h"

namespace tolvenik {

namespace {

// The order of the names matters: the select lists them so and the reader stores values by
// position. Columns a kind lacks read as NULL through Value.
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
  // These two kinds sort by name alone; the others group by relation first.
  if (kind == TConstraintKind::StProc || kind == TConstraintKind::Domain) return {{"RDB$CONSTRAINT_NAME", false}};
  return {{"RDB$RELATION_NAME", false}, {"RDB$CONSTRAINT_NAME", false}};
}

}  // namespace

TStoreDataSet::TStoreDataSet(TConstraintKind kind) : TRowList(KindColumns(kind), DefaultOrder(kind)), kind_(kind) {}

// The type comes before the name, and Locate expects its values in that order.
const std::vector<std::string>& TStoreDataSet::KeyFields() {
  static const std::vector<std::string> keys = {"RDB$CONSTRAINT_TYPE", "RDB$CONSTRAINT_NAME"};
  return keys;
}

// Uses the order of the moment, so a SetOrder call takes effect at the next Open.
std::string TStoreDataSet::SelectStatement() const {
  return "select " + ColumnList() + " from " + kStoreTable +
         " where RDB$CONSTRAINT_TYPE=" + constraintsql::Literal(KindText(kind_)) + " order by " + OrderList();
}

void TStoreDataSet::Open(TTargetConnection& connection) {
  Read(connection, SelectStatement());
  // Runs only after a successful read, when the handler can already use the rows and the current
  // row.
  if (AfterOpen) AfterOpen(*this);
}

}  // namespace tolvenik
