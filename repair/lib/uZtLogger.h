#pragma once
// The engine's log in the repair program: engine lines go to the repair log's windows (TLogger),
// and no file is written.
//
//   engine level                 repair level
//   Error, ExportError           Error
//   Info, ExportInfo             Info
//   Warning, ExportWarning       shown nowhere
//   DebugInfo                    shown nowhere
//   "Error in datapage#..."      DebugQuiet (a cut pointer page)
//   "... has no datapages."      Info
//
// Engine warnings (the page size and ODS lines of a volume's open, for example) are dropped on
// purpose: the repair program keeps them out of its windows.

#include <string>

#include "seams/uEngineInterfaces.h"

namespace tolvenik::repair {

class TZtLogger final : public IEngineLog {
public:
  void Line(EngineLineKind kind, const std::string& text) override;
  void Error(const std::string& text) override;
  void Warning(const std::string& text) override;
  void Info(const std::string& text) override;
  void DebugInfo(const std::string& text) override;
  void ExportError(const std::string& text) override;
  void ExportWarning(const std::string& text) override;
  void ExportInfo(const std::string& text) override;
};

}  // namespace tolvenik::repair
