#pragma once
// The user's options of the extractor and their ten stored values. The window holds the options in
// its controls; this unit holds the rules of reading and writing them, without a window.
//
//   value name                     control                          type
//   "DECODE-LogNullingFields"      cbLogNullingFields               Boolean
//   "PREVIEW-ShowAll"              cbShowAllRels                    Boolean
//   "PREVIEW-Charset"              cbDataCharset (item index)       integer
//   "InvokeDBParamDialog"          cbInvokeDialogOnDBOpen           Boolean
//   "DECODE-CorrectWrongDateTime"  cbCorrectWrongDateTime           Boolean
//   "EXPORT-OldVersions"           cbOldVersions                    Boolean
//   "EXPORT-CommitGroup"           edCommitCnt                      integer
//   "PATH-isql.exe"                edPathToISQL                     string
//   "EXPORT-ManualPageSlotSize"    cbManualSetMaxPageSlotCount and
//                                  edManualSetMaxPageSlotCount      integer, 0 = off
//   "cbAllowSelectDstDBBeforeSrc"  cbAllowSelectDstDBBeforeSrc      Boolean

#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tolvenik::extractor {

// The isql the script runner starts: a bare name is looked up in PATH when it runs.
inline constexpr const char* kDefaultIsqlPath = "isql-fb";
inline constexpr const char* kDefaultCommitGroup = "1000";
inline constexpr int kCommitGroupWhenNotANumber = 1000;

// What the option controls hold, with their states when the window is made.
struct TConfigValues {
  bool logNullingFields = false;
  bool showAllRelations = false;
  int dataCharset = 0;
  bool invokeDialogOnOpen = true;
  bool correctWrongDateTime = true;
  bool oldVersions = false;
  QString commitGroup = QString::fromLatin1(kDefaultCommitGroup);
  QString pathToIsql = QString::fromLatin1(kDefaultIsqlPath);
  bool manualSlotCountOn = false;
  QString manualSlotCount;
  bool allowTargetBeforeSource = false;
};

// Where the values live: the user's settings of organisation "Vantorell", application "Tolvenik3",
// group "Extractor"; tests open a file of their own.
using SettingsOpener = std::function<std::unique_ptr<QSettings>()>;
[[nodiscard]] SettingsOpener UserSettings();
[[nodiscard]] SettingsOpener SettingsFile(const QString& fileName);
inline constexpr const char* kSettingsGroup = "Extractor";
// The administrator password prefilled in the target database dialog: a value of the same settings,
// read at start-up (never written by the program); absent, the default (kDefaultAdminPassword).
inline constexpr const char* kAdminPasswordValue = "DefaultAdminPassword";
// The report password the monitoring agent's configuration defaults to: a value of the same
// settings, read at start-up (never written by the program); absent, kDefaultAgentReportPassword.
inline constexpr const char* kAgentReportPasswordValue = "AgentReportPassword";
inline constexpr const char* kDefaultAgentReportPassword = "tulipcat";

// Sets the values that the stored ones may override to their defaults.
void ApplyLoadDefaults(TConfigValues& values);

// True when the group exists (any value stored under it).
[[nodiscard]] bool HasStoredSettings(QSettings& settings);

// Reads the stored values in their fixed order into values. A value that is absent leaves its
// field; a stored value of the wrong type raises std::runtime_error, leaving the fields read
// before it. A commit group of 0 or below is not taken; a manual slot count is always taken, "0"
// included, and switches the manual count on exactly when above 0. A charset index the list does
// not hold (charsetCount items) reads 0.
void ReadSettings(QSettings& settings, TConfigValues& values, int charsetCount);

// Writes all ten values. The commit group is the trimmed text as a number, 1000 when it is not
// one; the manual slot count is the number while switched on and a number, else 0.
void WriteSettings(QSettings& settings, const TConfigValues& values);

// A text of decimal digits (blanks around allowed) as a number; empty when it is none.
[[nodiscard]] std::optional<int> ParseInteger(const QString& text);

// The manual number of record slots per data page: the edit's number while the box is on, else 0.
[[nodiscard]] int ManualSlotCount(bool on, const QString& text);

}  // namespace tolvenik::extractor
