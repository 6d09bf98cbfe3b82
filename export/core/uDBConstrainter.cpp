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
                                                                const std::string&) {
  Pending();
}

}  // namespace tolvenik
