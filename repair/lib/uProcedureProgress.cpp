#include "uProcedureProgress.h"

#include <exception>

namespace tolvenik::repair {

namespace {

IProcedureProgress* g_progress = nullptr;

template <class F>
void Forward(F&& call) {
  if (!g_progress) return;
  try {
    call(*g_progress);
  } catch (const std::exception&) {
    // The bar and the label are a display only; a check never fails because of them.
  }
}

}  // namespace

void SetProcedureProgress(IProcedureProgress* progress) { g_progress = progress; }
IProcedureProgress* ProcedureProgress() { return g_progress; }

void ProgressItemRange(int64_t min, int64_t max) {
  Forward([&](IProcedureProgress& p) { p.SetItemRange(min, max); });
}
void ProgressItemPosition(int64_t position) {
  Forward([&](IProcedureProgress& p) { p.SetItemPosition(position); });
}
void ProgressCurrentItem(const std::string& text) {
  Forward([&](IProcedureProgress& p) { p.SetCurrentItem(text); });
}

}  // namespace tolvenik::repair
