#pragma once
// The store's rows of one kind as the integrity views show them: read into memory from the
// constraint store in one read-only transaction, with the kind's column list, ordered by columns
// of that list only, with a current row that can be found again by its key (kind and name).

#include <functional>
#include <string>
#include <vector>

#include "uConstraintItem.h"
#include "uRowList.h"

namespace tolvenik {

class TStoreDataSet : public TRowList {
public:
  // Columns: RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME, RDB$SOURCE, then the
  // kind's own. The default order: RDB$RELATION_NAME, RDB$CONSTRAINT_NAME (STPROC and DOMAIN:
  // RDB$CONSTRAINT_NAME).
  explicit TStoreDataSet(TConstraintKind kind);

  [[nodiscard]] TConstraintKind Kind() const { return kind_; }
  // "RDB$CONSTRAINT_TYPE" and "RDB$CONSTRAINT_NAME".
  [[nodiscard]] static const std::vector<std::string>& KeyFields();
  [[nodiscard]] std::string SelectStatement() const;

  // Reads the rows (the current row becomes the first), then calls AfterOpen. Failures raise.
  void Open(TTargetConnection& connection);
  // Moves to the row whose key fields equal the values exactly; false (row unchanged) when none.
  bool Locate(const std::vector<TStoreValue>& keyValues) { return LocateRow(KeyFields(), keyValues); }

  std::function<void(TStoreDataSet&)> AfterOpen;

private:
  TConstraintKind kind_;
};

}  // namespace tolvenik
