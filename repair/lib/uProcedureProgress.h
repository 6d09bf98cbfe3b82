#pragma once
// The main window's small progress bar and its current-item label, as the checks that walk many
// pages drive them. The window installs the process-wide sink; without one (the default, and in
// tests that do not install one) every call is dropped.

#include <cstdint>
#include <string>

namespace tolvenik::repair {

class IProcedureProgress {
public:
  virtual ~IProcedureProgress() = default;
  // The small bar's range and position.
  virtual void SetItemRange(int64_t min, int64_t max) = 0;
  virtual void SetItemPosition(int64_t position) = 0;
  // The current-item label; an empty text clears it.
  virtual void SetCurrentItem(const std::string& text) = 0;
};

void SetProcedureProgress(IProcedureProgress* progress);
[[nodiscard]] IProcedureProgress* ProcedureProgress();

// The calls the checks make: each goes to the installed sink, and a failing sink is ignored.
void ProgressItemRange(int64_t min, int64_t max);
void ProgressItemPosition(int64_t position);
void ProgressCurrentItem(const std::string& text);

}  // namespace tolvenik::repair
