/*
 * Holds the three process-wide services the engine talks to, each behind a raw pointer that starts
 * at a do-nothing object. The setters exchange a pointer, the accessors dereference it, and
 * ScopedEngineServices exchanges them for one scope. The pointers own nothing, so an installed
 * service must outlive its installation. No lock guards them: exchange them while no other thread
 * uses the engine.
 */
#include "seams/uEngineInterfaces.h"

namespace tolvenik {

// Goes through the virtual Error and Warning, so an implementation that overrides only those still
// receives these lines.
void IEngineLog::Line(EngineLineKind kind, const std::string& text) {
  switch (kind) {
    case EngineLineKind::kPointerPageCut:
      Error(text);
      return;
    case EngineLineKind::kRelationWithoutDataPages:
      Warning(text);
      return;
  }
}

namespace {

class NullLog final : public IEngineLog {
public:
  void Error(const std::string&) override {}
  void Warning(const std::string&) override {}
  void Info(const std::string&) override {}
  void DebugInfo(const std::string&) override {}
  void ExportError(const std::string&) override {}
  void ExportWarning(const std::string&) override {}
  void ExportInfo(const std::string&) override {}
};

class NullHost final : public IEngineHost {
public:
  void ResetProgress() override {}
  void SetProgress(double, double, double) override {}
  void ProcessMessages() override {}
  void SetStatusText(const std::string&) override {}
  int GetManualMaxPageSlotCount() override { return 0; }
  bool GetLogNullingFields() override { return false; }
  bool GetUse32BitGenerators() override { return false; }
  // Bit 4 alone: neither deleted records nor old versions are asked for.
  int GetRecordKindFilter() override { return kRecordKindNormal; }
  void SetPageTypeCounts(const PageTypeCounts&, int) override {}
  void LogPageSummary(int) override {}
};

// Without a user every question is cancelled and nothing is shown.
class NullUi final : public IEngineUi {
public:
  void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
  std::optional<std::string> ChooseOds(const std::string&, const std::vector<std::string>&, int) override {
    return std::nullopt;
  }
  std::optional<std::string> ChoosePageSize(const std::string&, const std::vector<std::string>&, int) override {
    return std::nullopt;
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  void OpenFolder(const std::string&) override {}
  std::string BrowseForFolder(const std::string&, const std::string&, const std::string&) override { return {}; }
  bool DeleteToTrash(const std::string&) override { return false; }
};

// The setters fall back to these objects on null, which is why the accessors can dereference
// without a check.
NullLog gNullLog;
NullHost gNullHost;
NullUi gNullUi;
IEngineLog* gLog = &gNullLog;
IEngineHost* gHost = &gNullHost;
IEngineUi* gUi = &gNullUi;

// A function-local static is built at the first call, so static initializers elsewhere can use the
// title in any order.
std::string& TitleStorage() {
  static std::string title = "Vantorell Tolvenik - Extractor";
  return title;
}

}  // namespace

void SetEngineLog(IEngineLog* log) { gLog = log ? log : &gNullLog; }
void SetEngineHost(IEngineHost* host) { gHost = host ? host : &gNullHost; }
void SetEngineUi(IEngineUi* ui) { gUi = ui ? ui : &gNullUi; }
IEngineLog& EngineLog() { return *gLog; }
IEngineHost& EngineHost() { return *gHost; }
IEngineUi& EngineUi() { return *gUi; }

void SetApplicationTitle(const std::string& title) { TitleStorage() = title; }
const std::string& ApplicationTitle() { return TitleStorage(); }

// A null argument keeps the current service, whereas null in a setter installs the default: (&log,
// nullptr, nullptr) exchanges only the log.
ScopedEngineServices::ScopedEngineServices(IEngineLog* log, IEngineHost* host, IEngineUi* ui)
    : prevLog_(gLog), prevHost_(gHost), prevUi_(gUi) {
  if (log) gLog = log;
  if (host) gHost = host;
  if (ui) gUi = ui;
}

// Puts back all three, so a SetEngineHost call made inside the scope is undone too.
ScopedEngineServices::~ScopedEngineServices() {
  gLog = prevLog_;
  gHost = prevHost_;
  gUi = prevUi_;
}

}  // namespace tolvenik
