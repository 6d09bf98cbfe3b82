/*
 * Keeps one shared pointer to the progress in use; each scope saves the pointer it replaces, so
 * nested scopes must end in reverse order.
 */
#include "uRepairProgress.h"

namespace tolvenik::repair {

namespace {

TNullRepairProgress nullProgress;
IRepairProgress* currentProgress = nullptr;

}  // namespace

IRepairProgress& RepairProgress() { return currentProgress ? *currentProgress : nullProgress; }

ScopedRepairProgress::ScopedRepairProgress(IRepairProgress* progress) : previous_(currentProgress) {
  currentProgress = progress;
}

ScopedRepairProgress::~ScopedRepairProgress() { currentProgress = previous_; }

}  // namespace tolvenik::repair
