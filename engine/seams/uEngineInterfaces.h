#pragma once
// The engine's seams towards the program that runs it.
//
// The engine never talks to a window, a dialog or a log file directly. It writes log lines through
// IEngineLog, reports progress and reads user options through IEngineHost, and asks the user
// through IEngineUi. All three are process-wide: the program installs its implementations before
// the engine runs; until then harmless defaults answer (no log, no progress, options off, every
// question cancelled).

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tolvenik {

// Engine lines whose level is not the same in every program that runs the engine. Such a line
// carries its kind, so that a program picks its own level from the kind, never from the text.
enum class EngineLineKind {
  // "Error in datapage#<page>": a pointer page ends before the last of its entries.
  kPointerPageCut,
  // "Relation <id> has no datapages.": the rows of a relation without data pages were asked for.
  kRelationWithoutDataPages,
};

// Log interface with the seven levels. A call never fails towards the engine.
class IEngineLog {
public:
  virtual ~IEngineLog() = default;
  // A line of a kind above. By default it is written at the extractor's level of the kind
  // (kPointerPageCut: Error, kRelationWithoutDataPages: Warning).
  virtual void Line(EngineLineKind kind, const std::string& text);
  virtual void Error(const std::string& text) = 0;
  virtual void Warning(const std::string& text) = 0;
  virtual void Info(const std::string& text) = 0;
  virtual void DebugInfo(const std::string& text) = 0;
  virtual void ExportError(const std::string& text) = 0;
  virtual void ExportWarning(const std::string& text) = 0;
  virtual void ExportInfo(const std::string& text) = 0;
};

// The line end of the text log, also between the lines of one multi-line log text or message.
inline constexpr const char* kLineEnd = "\r\n";
inline const std::string kCrLf = kLineEnd;

// Number of page counters of the census: raw types 0..12, then bad and unrecognized pages.
inline constexpr int kPageCounterCount = 14;
using PageTypeCounts = std::array<int32_t, kPageCounterCount>;

// Record-kind filter bits handed to the record iterators.
enum RecordKindBits : int {
  kRecordKindDeleted = 1,     // also deliver deleted records
  kRecordKindOldVersion = 2,  // also deliver old record versions
  kRecordKindNormal = 4,      // deliver normal records
};

// Host interface: progress, status, page counters and the user's options.
class IEngineHost {
public:
  virtual ~IEngineHost() = default;
  virtual void ResetProgress() = 0;
  // Raw values: the host turns them into a percentage, accepts the bounds in either order and
  // clamps the position.
  virtual void SetProgress(double min, double max, double position) = 0;
  virtual void ProcessMessages() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // Above 0: the user's manual number of record slots per data page; 0 (or below) means off.
  virtual int GetManualMaxPageSlotCount() = 0;
  virtual bool GetLogNullingFields() = 0;
  // The user's "32bit generators" option: on forces 32-bit generator values on a database whose
  // ODS would give 64-bit ones; off leaves the ODS rule (UsesGenerators32, base/uODSVersions.h).
  virtual bool GetUse32BitGenerators() = 0;
  virtual int GetRecordKindFilter() = 0;
  virtual void SetPageTypeCounts(const PageTypeCounts& counts, int pageSize) = 0;
  virtual void LogPageSummary(int totalPages) = 0;
};

enum class MessageIcon { Information, Warning, Error, Question };

// What the engine may show or ask. Programs implement it with windows; tests script the answers.
class IEngineUi {
public:
  virtual ~IEngineUi() = default;
  virtual void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
  // The ODS selector: a label, the list entries and the preselected entry. Returns the text of the
  // entry the user confirmed, or nothing on Cancel.
  virtual std::optional<std::string> ChooseOds(const std::string& label,
                                               const std::vector<std::string>& entries,
                                               int selectedIndex) = 0;
  // The page-size dialog: same contract as ChooseOds.
  virtual std::optional<std::string> ChoosePageSize(const std::string& label,
                                                    const std::vector<std::string>& entries,
                                                    int selectedIndex) = 0;
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  virtual void OpenFolder(const std::string& path) = 0;
  // The folder picker; empty on Cancel.
  virtual std::string BrowseForFolder(const std::string& title, const std::string& initialFolder,
                                      const std::string& rootFolder) = 0;
  // Silent delete to the trash where the system allows (files only for a wildcard pattern).
  virtual bool DeleteToTrash(const std::string& path) = 0;
};

// The user's cancel in a dialog: callers end the operation without a further message.
class SilentAbort : public std::exception {
public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The stop flag of a long operation: the caller sets it, the operation ends at the next item.
using TStopFlag = std::atomic<bool>;

// Process-wide services. Passing nullptr restores the default.
void SetEngineLog(IEngineLog* log);
void SetEngineHost(IEngineHost* host);
void SetEngineUi(IEngineUi* ui);
IEngineLog& EngineLog();
IEngineHost& EngineHost();
IEngineUi& EngineUi();

// The application title: first line of the text log and caption of message boxes.
void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

// Installs services for one scope and restores the previous ones afterwards.
class ScopedEngineServices {
public:
  ScopedEngineServices(IEngineLog* log, IEngineHost* host, IEngineUi* ui);
  ~ScopedEngineServices();
  ScopedEngineServices(const ScopedEngineServices&) = delete;
  ScopedEngineServices& operator=(const ScopedEngineServices&) = delete;

private:
  IEngineLog* prevLog_;
  IEngineHost* prevHost_;
  IEngineUi* prevUi_;
};

}  // namespace tolvenik
