#include "uDBConstrainter.h"

#include <stdexcept>

namespace tolvenik {

namespace {
[[noreturn]] void Pending() { throw std::logic_error("not built yet"); }
}  // namespace

std::string DBConstrainter::GetIndexFields(fbclient::TFbTransaction&, const std::string&) { Pending(); }
void DBConstrainter::Rescan(TConstraintKind) { Pending(); }
void DBConstrainter::RescanAll(bool) { Pending(); }

}  // namespace tolvenik
