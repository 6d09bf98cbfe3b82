#include "uDBConstrainter.h"

#include <stdexcept>

namespace tolvenik {

namespace {
[[noreturn]] void Pending() { throw std::logic_error("not built yet"); }
}  // namespace

DBConstrainter::DBConstrainter(TTargetConnection& connection, bool dontAsk, bool quoteNames) : connection_(connection) {
  (void)dontAsk;
  (void)quoteNames;
  ready_ = true;
}
bool DBConstrainter::CheckAndCreateStoreConstraintTable(bool) { Pending(); }
void DBConstrainter::StoreConstraint(fbclient::TFbTransaction&, const TConstraintItem&) { Pending(); }
void DBConstrainter::UpdateConstraint(fbclient::TFbTransaction&, const TConstraintItem&) { Pending(); }
std::unique_ptr<TConstraintItem> DBConstrainter::LoadConstraint(fbclient::TFbTransaction&, const std::string&,
                                                                const std::string&) { Pending(); }
}  // namespace

DBConstrainter::DBConstrainter(TTargetConnection& connection, bool dontAsk, bool quoteNames) : connection_(connection) {
  (void)dontAsk;
  (void)quoteNames;
  ready_ = true;
}
bool DBConstrainter::CheckAndCreateStoreConstraintTable(bool) { Pending(); }
void DBConstrainter::StoreConstraint(fbclient::TFbTransaction&, const TConstraintItem&) { Pending(); }
void DBConstrainter::UpdateConstraint(fbclient::TFbTransaction&, const TConstraintItem&) { Pending(); }
std::unique_ptr<TConstraintItem> DBConstrainter::LoadConstraint(fbclient::TFbTransaction&, const std::string&,
                                                                const std::string&) { Pending(); }
std::string DBConstrainter::GetIndexFields(fbclient::TFbTransaction&, const std::string&) { Pending(); }
void DBConstrainter::Rescan(TConstraintKind) { Pending(); }
void DBConstrainter::RescanAll(bool) { Pending(); }
int DBConstrainter::DeactivateConstraint(bool, const std::string&, const std::string&) { Pending(); }
bool DBConstrainter::ActivateConstraint(bool, const std::string&, const std::string&, bool) { Pending(); }
std::int64_t DBConstrainter::DeleteInconsistentItems(bool, const std::string&, const std::string&) { Pending(); }
std::int64_t DBConstrainter::CountInconsistentItems(bool, const std::string&, const std::string&) { Pending(); }
void DBConstrainter::DeactivateAll(bool, const std::string&) { Pending(); }
bool DBConstrainter::ActivateAll(bool, const std::string&) { Pending(); }
std::int64_t DBConstrainter::DeleteAllInconsistentItems(bool, const std::string&, bool) { Pending(); }
std::int64_t DBConstrainter::CountAllInconsistentItems(bool, const std::string&, bool) { Pending(); }
void DBConstrainter::CreateTempFKIndex(bool, const std::string&) { Pending(); }
void DBConstrainter::DeleteTempFKIndex(bool, const std::string&) { Pending(); }
void DBConstrainter::CreateTempFKIndexes(bool) { Pending(); }
void DBConstrainter::DeleteTempFKIndexes(bool) { Pending(); }

}  // namespace tolvenik
