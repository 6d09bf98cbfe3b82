/*
 * Moves configuration values between a TConfigValues and a group of QSettings. An opener gives a
 * settings object already inside that group; reading lays the stored keys over the values already
 * present, so defaults must be in place before it, and writing stores the keys and flushes them. A
 * missing key is no error, but a stored value of the wrong type throws std::runtime_error, as does
 * a failed write.
 */
#include "uExtractorSettings.h"

#include <QMetaType>
#include <stdexcept>

namespace tolvenik::extractor {

namespace {

constexpr const char* kLogNullingFields = "DECODE-LogNullingFields";
constexpr const char* kShowAll = "PREVIEW-ShowAll";
constexpr const char* kCharset = "PREVIEW-Charset";
constexpr const char* kInvokeDialog = "InvokeDBParamDialog";
constexpr const char* kCorrectDateTime = "DECODE-CorrectWrongDateTime";
constexpr const char* kOldVersions = "EXPORT-OldVersions";
constexpr const char* kCommitGroup = "EXPORT-CommitGroup";
constexpr const char* kIsqlPath = "PATH-isql.exe";
constexpr const char* kManualSlots = "EXPORT-ManualPageSlotSize";
constexpr const char* kAllowTarget = "cbAllowSelectDstDBBeforeSrc";

[[noreturn]] void WrongType(const char* name) {
  throw std::runtime_error(std::string("Invalid data type for '") + name + "'");
}

// A stored integer: a number, or a text of one (a settings file keeps every value as text).
std::optional<int> ReadInteger(QSettings& s, const char* name) {
  // nullopt lets the caller tell a missing key from a stored 0; only a value that is present but
  // no integer throws.
  if (!s.contains(QLatin1String(name))) return std::nullopt;
  const QVariant v = s.value(QLatin1String(name));
  bool ok = false;
  const int value = v.toInt(&ok);
  if (!ok) WrongType(name);
  return value;
}

std::optional<bool> ReadBool(QSettings& s, const char* name) {
  if (!s.contains(QLatin1String(name))) return std::nullopt;
  const QVariant v = s.value(QLatin1String(name));
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  // A settings file hands booleans back as text, so case and outer blanks are ignored and numbers
  // count too: "0" is false, "2" is true, "yes" throws.
  const QString text = v.toString().trimmed().toLower();
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  bool ok = false;
  const int number = text.toInt(&ok);
  if (!ok) WrongType(name);
  return number != 0;
}

std::optional<QString> ReadString(QSettings& s, const char* name) {
  if (!s.contains(QLatin1String(name))) return std::nullopt;
  const QVariant v = s.value(QLatin1String(name));
  if (!v.canConvert<QString>()) WrongType(name);
  return v.toString();
}

// Leaves the field as it was when the key is missing, so a default survives.
template <typename T>
void Take(const std::optional<T>& read, T& field) {
  if (read) field = *read;
}

}  // namespace

SettingsOpener UserSettings() {
  return [] {
    auto s = std::make_unique<QSettings>(QStringLiteral("Vantorell"), QStringLiteral("Tolvenik3"));
    // The group stays open for the life of the object, so the functions below use bare key names.
    s->beginGroup(QLatin1String(kSettingsGroup));
    return s;
  };
}

SettingsOpener SettingsFile(const QString& fileName) {
  return [fileName] {
    auto s = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
    s->beginGroup(QLatin1String(kSettingsGroup));
    return s;
  };
}

// Sets only these five values; the others keep what the caller had in them.
void ApplyLoadDefaults(TConfigValues& values) {
  values.pathToIsql = QString::fromLatin1(kDefaultIsqlPath);
  values.showAllRelations = false;
  values.dataCharset = 0;
  values.commitGroup = QString::fromLatin1(kDefaultCommitGroup);
  values.oldVersions = false;
}

// Sees only keys directly in the current group, so the settings must already be inside it, as the
// openers leave them.
bool HasStoredSettings(QSettings& settings) { return !settings.childKeys().isEmpty(); }

// Values are changed one by one: when a key throws, those read before it have already been
// replaced.
void ReadSettings(QSettings& s, TConfigValues& values, int charsetCount) {
  Take(ReadBool(s, kLogNullingFields), values.logNullingFields);
  Take(ReadBool(s, kShowAll), values.showAllRelations);
  // An index outside the charset list becomes 0: with 19 charsets, 18 is kept, while 19 and -1
  // give 0.
  if (const auto charset = ReadInteger(s, kCharset))
    values.dataCharset = (*charset >= 0 && *charset < charsetCount) ? *charset : 0;
  Take(ReadBool(s, kInvokeDialog), values.invokeDialogOnOpen);
  Take(ReadBool(s, kCorrectDateTime), values.correctWrongDateTime);
  Take(ReadBool(s, kOldVersions), values.oldVersions);
  // A missing key counts as the fallback number here; a result of 0 or below leaves the field
  // unchanged.
  const int commitGroup = ReadInteger(s, kCommitGroup).value_or(kCommitGroupWhenNotANumber);
  if (commitGroup > 0) values.commitGroup = QString::number(commitGroup);
  Take(ReadString(s, kIsqlPath), values.pathToIsql);
  // The on/off state is not stored but follows from the count: 5 gives "5" and on, while 0 or a
  // missing key gives "0" and off.
  const int slotCount = ReadInteger(s, kManualSlots).value_or(0);
  values.manualSlotCount = QString::number(slotCount);
  values.manualSlotCountOn = slotCount > 0;
  Take(ReadBool(s, kAllowTarget), values.allowTargetBeforeSource);
}

void WriteSettings(QSettings& s, const TConfigValues& values) {
  s.setValue(QLatin1String(kLogNullingFields), values.logNullingFields);
  s.setValue(QLatin1String(kShowAll), values.showAllRelations);
  s.setValue(QLatin1String(kCharset), values.dataCharset);
  s.setValue(QLatin1String(kInvokeDialog), values.invokeDialogOnOpen);
  // Text that is no integer is stored as the fallback number, so the next read does not throw on
  // it.
  s.setValue(QLatin1String(kCommitGroup), ParseInteger(values.commitGroup).value_or(kCommitGroupWhenNotANumber));
  s.setValue(QLatin1String(kOldVersions), values.oldVersions);
  s.setValue(QLatin1String(kIsqlPath), values.pathToIsql);
  s.setValue(QLatin1String(kCorrectDateTime), values.correctWrongDateTime);
  // When switched off, 0 is stored and the typed number is not kept.
  s.setValue(QLatin1String(kManualSlots), ManualSlotCount(values.manualSlotCountOn, values.manualSlotCount));
  s.setValue(QLatin1String(kAllowTarget), values.allowTargetBeforeSource);
  // setValue may only cache a change; sync() writes it out, so that status() can report a failed
  // write here.
  s.sync();
  if (s.status() != QSettings::NoError)
    throw std::runtime_error("Cannot write the settings to \"" + s.fileName().toStdString() + "\"");
}

std::optional<int> ParseInteger(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

int ManualSlotCount(bool on, const QString& text) { return on ? ParseInteger(text).value_or(0) : 0; }

}  // namespace tolvenik::extractor
