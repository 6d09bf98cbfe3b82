#pragma once
// The constraint manager: the store of the target's integrity objects ("VANTORELL$SC$001", its two
// indexes and its generator) inside the target itself, the rescans that fill it from the target's
// system tables, and the operations that switch objects off and on, count and delete the rows that
// violate them and let temporary indexes stand in for foreign keys. Every operation runs in
// transactions of its own and writes its outcome into the object's store row; failures are logged
// at the export levels and, where the operation says so, shown. Status texts, progress and message
// pumping go through the engine's host; questions and messages through the engine's user interface.

#include <cstdint>
#include <memory>
#include <string>

#include "uConstraintItem.h"

namespace tolvenik {

namespace fbclient {
class TFbStatement;
class TFbTransaction;
}  // namespace fbclient

class TTargetConnection;

class DBConstrainter {
public:
  // Makes sure the store exists (asking first unless dontAsk) and, when it does, rescans every
  // kind. The connection is not owned and must outlive the manager.
  DBConstrainter(TTargetConnection& connection, bool dontAsk, bool quoteNames);
  DBConstrainter(const DBConstrainter&) = delete;
  DBConstrainter& operator=(const DBConstrainter&) = delete;

  [[nodiscard]] bool IsNotReady() const { return !ready_; }
  // The statements' profile for the connected server and dialect.
  [[nodiscard]] const TSqlProfile& Profile() const { return profile_; }

  // Store table, indexes and generator: creates what is missing. False when the connection is not
  // open, the user refused, or creating failed (logged and shown).
  bool CheckAndCreateStoreConstraintTable(bool dontAsk);

  // Writes a rescanned item: updates the row of its (name, kind) or inserts one; error texts and
  // count of an existing row stay.
  void StoreConstraint(fbclient::TFbTransaction& transaction, const TConstraintItem& item);
  // Writes an item's state back to its row; an item without a row changes nothing.
  void UpdateConstraint(fbclient::TFbTransaction& transaction, const TConstraintItem& item);
  // The stored row of (kind, name), or none.
  [[nodiscard]] std::unique_ptr<TConstraintItem> LoadConstraint(fbclient::TFbTransaction& transaction,
                                                                const std::string& kind, const std::string& name);

  // The index's fields in segment order, separated by ", ".
  [[nodiscard]] std::string GetIndexFields(fbclient::TFbTransaction& transaction, const std::string& indexName);

  // One kind's rescan: every stored row of the kind becomes Deactivated, then each object the
  // target holds is stored. One transaction; a failure is logged and shown, nothing is committed.
  void Rescan(TConstraintKind kind);
  void RescanNotNulls() { Rescan(TConstraintKind::NotNull); }
  void RescanChecks() { Rescan(TConstraintKind::Check); }
  void RescanFKs() { Rescan(TConstraintKind::ForeignKey); }
  void RescanUniques() { Rescan(TConstraintKind::Unique); }
  void RescanTriggers() { Rescan(TConstraintKind::Trigger); }
  void RescanStProcs() { Rescan(TConstraintKind::StProc); }
  void RescanIndices() { Rescan(TConstraintKind::Index); }
  void RescanDomains() { Rescan(TConstraintKind::Domain); }
  // FOREIGN KEY, UNIQUE, CHECK, NOT NULL, TRIGGER, DOMAIN, INDEX; stored procedures are not part of
  // it. A failing kind does not stop the next.
  void RescanAll(bool quoteNames);

  // One object. Deactivate: 0, or -1 on failure. Activate: true on success (also when not stored);
  // counts the violating rows afterwards unless skipCount.
  int DeactivateConstraint(bool quoteNames, const std::string& kind, const std::string& name);
  bool ActivateConstraint(bool quoteNames, const std::string& kind, const std::string& name, bool skipCount);
  std::int64_t DeleteInconsistentItems(bool quoteNames, const std::string& kind, const std::string& name);
  std::int64_t CountInconsistentItems(bool quoteNames, const std::string& kind, const std::string& name);

  // Every row of a kind: Active rows switched off; Deactivated rows switched on (false when any
  // failed); violating rows deleted / counted over all rows or the Deactivated ones.
  void DeactivateAll(bool quoteNames, const std::string& kind);
  bool ActivateAll(bool quoteNames, const std::string& kind);
  std::int64_t DeleteAllInconsistentItems(bool quoteNames, const std::string& kind, bool onlyDeactivated);
  std::int64_t CountAllInconsistentItems(bool quoteNames, const std::string& kind, bool onlyDeactivated);

  // Temporary indexes "VANTORELL$TEMPFK_<n>" on a foreign key's fields, numbered by the store's
  // generator.
  void CreateTempFKIndex(bool quoteNames, const std::string& name);
  void DeleteTempFKIndex(bool quoteNames, const std::string& name);
  void CreateTempFKIndexes(bool quoteNames);
  void DeleteTempFKIndexes(bool quoteNames);

private:
  // The id of the connection's character set: names read from the target come in it and are
  // written back declared in it.
  int ReadConnectionCharsetId();
  void SetName(fbclient::TFbStatement& statement, int index, const std::string& text) const;
  void BindDefinition(fbclient::TFbStatement& statement, const TConstraintItem& item) const;

  TTargetConnection& connection_;
  TSqlProfile profile_;
  int charsetId_ = 0;
  bool ready_ = false;
};

}  // namespace tolvenik
