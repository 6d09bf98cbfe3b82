/*
 * Refuses page writes by swapping the structure's write guard for a scope's lifetime; each refusal
 * is counted, then thrown, so AllowWrite never returns an answer.
 */
#include "uReadOnlyRun.h"

#include "uRepairWriteGuard.h"

namespace tolvenik::repair {

bool TRefusingWriteGuard::AllowWrite(uint32_t pageNo, ByteSpan, ByteSpan) {
  ++refused_;
  throw PageWriteRefused(pageNo, "the diagnosis only reads the database");
}

TReadOnlyRunScope::TReadOnlyRunScope(TLowestDBStructure& lowest)
    : lowest_(lowest), previous_(lowest.GetWriteGuard()) {
  lowest_.SetWriteGuard(&guard_);
}

// Nested scopes must end in reverse order, or an outdated guard is put back.
TReadOnlyRunScope::~TReadOnlyRunScope() { lowest_.SetWriteGuard(previous_); }

}  // namespace tolvenik::repair
