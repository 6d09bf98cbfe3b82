/*
 * Forwards engine log calls to TLogger's static functions, picking the repair level by the method
 * called or, in Line, by the line's kind; the text passes through unchanged, and the overrides
 * with empty bodies discard theirs.
 */
#include "uZtLogger.h"

#include "Logger.h"

namespace tolvenik::repair {

void TZtLogger::Line(EngineLineKind kind, const std::string& text) {
  switch (kind) {
    case EngineLineKind::kPointerPageCut:
      TLogger::DebugQuiet(text);
      return;
    case EngineLineKind::kRelationWithoutDataPages:
      TLogger::Info(text);
      return;
  }
}

void TZtLogger::Error(const std::string& text) { TLogger::Error(text); }
void TZtLogger::Warning(const std::string&) {}
void TZtLogger::Info(const std::string& text) { TLogger::Info(text); }
void TZtLogger::DebugInfo(const std::string&) {}
void TZtLogger::ExportError(const std::string& text) { TLogger::Error(text); }
void TZtLogger::ExportWarning(const std::string&) {}
void TZtLogger::ExportInfo(const std::string& text) { TLogger::Info(text); }

}  // namespace tolvenik::repair
