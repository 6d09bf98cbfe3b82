#pragma once
// A run that must not change the database (the diagnose list): for its length, every page write
// of the structure is refused and counted, whatever guard was set before. A refused write raises
// PageWriteRefused (uRepairWriteGuard.h) and leaves the file unchanged.

#include <cstddef>

#include "census/uLowestDBStructure.h"
#include "seams/uPageWriteGuard.h"

namespace tolvenik::repair {

class TRefusingWriteGuard final : public IPageWriteGuard {
public:
  // Raises PageWriteRefused for every page.
  [[nodiscard]] bool AllowWrite(uint32_t pageNo, ByteSpan image, ByteSpan onDisk) override;
  [[nodiscard]] size_t RefusedWrites() const { return refused_; }

private:
  size_t refused_ = 0;
};

// Sets a refusing guard on the structure for one scope, then puts the previous guard back.
class TReadOnlyRunScope {
public:
  explicit TReadOnlyRunScope(TLowestDBStructure& lowest);
  ~TReadOnlyRunScope();
  TReadOnlyRunScope(const TReadOnlyRunScope&) = delete;
  TReadOnlyRunScope& operator=(const TReadOnlyRunScope&) = delete;

  // The writes refused so far in this scope.
  [[nodiscard]] size_t RefusedWrites() const { return guard_.RefusedWrites(); }

private:
  TLowestDBStructure& lowest_;
  IPageWriteGuard* previous_;
  TRefusingWriteGuard guard_;
};

}  // namespace tolvenik::repair
