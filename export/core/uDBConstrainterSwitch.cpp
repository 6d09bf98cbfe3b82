#include "uDBConstrainter.h"

#include <stdexcept>

namespace tolvenik {

namespace {
[[noreturn]] void Pending() { throw std::logic_error("not built yet"); }
}  // namespace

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
