#include "uDBConstrainter.h"

#include <stdexcept>

namespace tolvenik {

namespace {
[[noreturn]] void Pending() { throw std::logic_error("not built yet"); }
}  // namespace



}  // namespace tolvenik
