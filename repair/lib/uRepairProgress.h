#pragma once
// Where the repair procedures report how far they are: a bar (maximum and position) and the
// current item's text. The main window implements it; without one, a null progress drops every
// call. Procedures reach the one in use through RepairProgress(); the list runner installs the
// progress it is given for the length of the run.

#include <cstdint>
#include <string>

namespace tolvenik::repair {

class IRepairProgress {
public:
  virtual ~IRepairProgress() = default;
  virtual void SetMaximum(uint64_t maximum) = 0;
  virtual void SetPosition(uint64_t position) = 0;
  // The current item (a page, a relation); an empty text clears it.
  virtual void SetCurrentText(const std::string& text) = 0;
};

class TNullRepairProgress final : public IRepairProgress {
public:
  void SetMaximum(uint64_t) override {}
  void SetPosition(uint64_t) override {}
  void SetCurrentText(const std::string&) override {}
};

// The progress in use: the one installed by the innermost ScopedRepairProgress, else a null one.
[[nodiscard]] IRepairProgress& RepairProgress();

// Installs a progress for one scope (nullptr: the null one) and restores the previous afterwards.
class ScopedRepairProgress {
public:
  explicit ScopedRepairProgress(IRepairProgress* progress);
  ~ScopedRepairProgress();
  ScopedRepairProgress(const ScopedRepairProgress&) = delete;
  ScopedRepairProgress& operator=(const ScopedRepairProgress&) = delete;

private:
  IRepairProgress* previous_;
};

}  // namespace tolvenik::repair
