/*
 * Fills the agent's configuration in two layers: built-in defaults first, then what the ini file
 * states. Load resets the settings and empties both entry lists, reads the single sections, and
 * after them the numbered server and database sections. Reads hand over a fallback, often the
 * field's present value, so the defaults have to be in place before the first read. Monitors and
 * schedules share helpers that put a prefix before common key names. A pair of functions at the
 * end turns a password into hexadecimal text and back.
 */
#include "uConfig.h"

#include <QDir>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/uZTConvertFn.h"
#include "seams/uFileNames.h"
#include "uTextCodec.h"

namespace tolvenik::extractor {

namespace {

// The position that is XORed into each character starts at 1, so 255 is the last one that still
// fits in a byte.
constexpr std::size_t kMaxScrambledChars = 255;
// The index of a key here is also the index into weekDays, Monday first, so the order must not
// change.
constexpr std::array<const char*, 7> kWeekDayKeys{"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

// The error_code overload reports a failure as false instead of throwing, so an unreachable path
// counts as missing.
bool FileExists(const std::string& fileName) {
  std::error_code error;
  return std::filesystem::is_regular_file(fileName, error);
}

// The folder of the running program with a trailing "/".
std::string ProgramFolder() {
  // "/opt/agent/run" gives "/opt/agent/". A module name without a slash gives an empty string, and
  // the configuration name is then looked up relative to the current folder.
  const std::string module = GetModuleName();
  const auto slash = module.rfind('/');
  return slash == std::string::npos ? std::string() : module.substr(0, slash + 1);
}

// The three monitors read their common keys under a prefix ("TRM", "MDM", "SPM"). A start and a
// finish at the same hour and minute mean the whole day.
void ReadMonitor(const TIniFile& ini, const std::string& section, const std::string& prefix, TMonitorTask& task) {
  // With the prefix "TRM" this reads "TRMEnabled"; the fields already in the task serve as
  // fallbacks.
  task.enabled = ini.ReadBool(section, prefix + "Enabled", task.enabled);
  task.intervalMin = ini.ReadInteger(section, prefix + "Intervalmin", task.intervalMin);
  task.delayIfErrorMs = ini.ReadInteger(section, prefix + "DelayIfErrorms", task.delayIfErrorMs);
  task.acStart = ini.ReadTime(section, prefix + "AcStart", kDayStart);
  task.acFinish = ini.ReadTime(section, prefix + "AcFinish", kDayEnd);
  // Only hour and minute are compared, so 08:00:10 to 08:00:50 also becomes the whole day. With
  // both keys missing the times are 00:00 and 23:59, which differ and already cover the day.
  if (task.acStart.hour == task.acFinish.hour && task.acStart.minute == task.acFinish.minute) {
    task.acStart = kDayStart;
    task.acFinish = kDayEnd;
  }
}

// The schedulers read their start time and week days under a prefix ("BKP", "NBKP1", "STAT1").
void ReadSchedule(const TIniFile& ini, const std::string& section, const std::string& prefix, TScheduledTask& task) {
  task.enabled = ini.ReadBool(section, prefix + "Enabled", task.enabled);
  task.startTime = ini.ReadTime(section, prefix + "StartTime", task.startTime);
  // Prefix and day form the key, "BKPMo" for the first element. A day the file leaves out keeps
  // the flag the task came with.
  for (std::size_t d = 0; d < kWeekDayKeys.size(); ++d)
    task.weekDays[d] = ini.ReadBool(section, prefix + kWeekDayKeys[d], task.weekDays[d]);
}

// A list of numbered keys key0, key1, ... up to the first missing one.
std::vector<std::string> ReadNumberedList(const TIniFile& ini, const std::string& section, const std::string& key) {
  // Numbering starts at 0 and a gap ends the list: with IP0, IP1 and IP3 present, two entries are
  // returned.
  std::vector<std::string> list;
  for (int n = 0;; ++n) {
    const std::string name = key + std::to_string(n);
    if (!ini.ValueExists(section, name)) break;
    list.push_back(ini.ReadString(section, name, {}));
  }
  return list;
}

// The agent's paths end with a delimiter; one written without gets the kind the text uses.
std::string WithTrailingDelimiter(std::string path) {
  // The path must not be empty, since back() has no meaning on an empty string; Load checks this
  // before it calls.
  if (path.back() == '/' || path.back() == '\\') return path;
  // A backslash is added only when the text has backslashes and no slash: "C:\out" gets "\", while
  // "out" and "C:\out/x" get "/".
  const bool windows = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
  path += windows ? '\\' : '/';
  return path;
}

}  // namespace

// SetDefaults reads defaults_, so the member has to be filled first; the initializer list ensures
// that. The object holds usable defaults even before a Load.
TOVAgentConfig::TOVAgentConfig(TAgentConfigDefaults defaults) : defaults_(std::move(defaults)) { SetDefaults(); }

// Trailing slashes are stripped before one is put back, so "/home/u//" and "/home/u" both give
// "/home/u/OrvistaneAgent/". A parent of "/" shrinks to nothing and gives "/OrvistaneAgent/".
std::string TOVAgentConfig::DefaultOutputRoot() const {
  std::string parent = defaults_.outputRootParent;
  if (parent.empty()) parent = desktop::ToFileName(QDir::homePath());
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  return parent + "/" + kAgentFolderName + "/";
}

// Whole records are replaced, so nothing from an earlier Load survives in them. The report
// password is copied separately because a fresh TOELCfgRec has an empty one. The entry lists are
// left to Clear, and logDir stays empty until Load sets it.
void TOVAgentConfig::SetDefaults() {
  priority = 2;
  outputRoot = DefaultOutputRoot();
  reports = TOELCfgRec{};
  reports.password = defaults_.reportPassword;
  listener = TListenerCfg{};
}

// The lists own their entries, so pointers or references to an entry that a caller kept are
// invalid after this, and therefore after each Load too.
void TOVAgentConfig::Clear() {
  servers.clear();
  databases.clear();
}

// The reset comes before the check for the file, so a strict load that throws leaves defaults and
// empty lists, not the previous configuration.
void TOVAgentConfig::Load(bool tolerant, const std::string& fileName) {
  SetDefaults();
  Clear();
  const std::string file = fileName.empty() ? ProgramFolder() + kAgentConfigFileName : fileName;
  if (!tolerant && !FileExists(file)) throw EAgentConfigMissing();
  const TIniFile ini(file);

  priority = static_cast<uint8_t>(ini.ReadInteger("SERVICE", "Priority", priority));
  // A missing or empty value keeps the default root, and the test also keeps an empty text away
  // from WithTrailingDelimiter.
  const std::string root = ini.ReadString("SERVICE", "OVOutputRootDir", {});
  if (!root.empty()) outputRoot = WithTrailingDelimiter(root);

  const std::string r = "REPORTS";
  reports.sendSMTPReport = ini.ReadBool(r, "SendSMTPReport", reports.sendSMTPReport);
  reports.writeMSGToFile = ini.ReadBool(r, "WriteMSGToFile", reports.writeMSGToFile);
  reports.logListener = ini.ReadBool(r, "LogListener", reports.logListener);
  reports.sendRepeatedEMail = ini.ReadBool(r, "SendRepeatedEMail", reports.sendRepeatedEMail);
  reports.maxDebugLevel = static_cast<uint8_t>(ini.ReadInteger(r, "MaxDebugLevel", reports.maxDebugLevel));
  reports.server = ini.ReadString(r, "Server", reports.server);
  reports.port = ini.ReadInteger(r, "Port", reports.port);
  reports.user = ini.ReadString(r, "User", reports.user);
  reports.password = ini.ReadString(r, "Password", reports.password);
  reports.fromName = ini.ReadString(r, "FromName", reports.fromName);
  reports.fromAddr = ini.ReadString(r, "FromAddr", reports.fromAddr);
  reports.toAddr = ini.ReadString(r, "ToAddr", reports.toAddr);
  reports.subjPrefix = ini.ReadString(r, "SubjPrefix", reports.subjPrefix);
  // Not a key of its own: it copies the output root, so it has to follow the lines that settle
  // outputRoot.
  reports.logDir = outputRoot;

  ReadListener(ini);

  // Sections count from 1 and a gap ends the list: with SRV1, SRV2 and SRV4, the last is not read.
  // Each entry is created with its own defaults and then overwritten key by key. It lives behind a
  // unique_ptr, so its address stays the same while the vector grows.
  for (int n = 1; n <= kMaxAgentEntries; ++n) {
    const std::string section = "SRV" + std::to_string(n);
    if (!ini.SectionExists(section)) break;
    servers.push_back(std::make_unique<TSrvOrvistaneParams>());
    ReadServer(ini, section, *servers.back());
  }
  // Same numbering rule as for the servers, counted separately: the number of SRV sections has no
  // influence here.
  for (int n = 1; n <= kMaxAgentEntries; ++n) {
    const std::string section = "DB" + std::to_string(n);
    if (!ini.SectionExists(section)) break;
    databases.push_back(std::make_unique<TDBOrvistaneParams>());
    ReadDatabase(ini, section, *databases.back());
  }
}

void TOVAgentConfig::ReadListener(const TIniFile& ini) {
  listener.port = ini.ReadInteger("SOCKETSERVER", "PORT", listener.port);
  listener.timeout = ini.ReadInteger("SOCKETSERVER", "TIMEOUT", listener.timeout);
  listener.blockAll = ini.ReadBool("IPPOLICY", "BLOCKALL", listener.blockAll);
  // A present section replaces the whole default list.
  if (ini.SectionExists("WHITELIST")) listener.whiteList = ReadNumberedList(ini, "WHITELIST", "IP");
  if (ini.SectionExists("BLACKLIST")) listener.blackList = ReadNumberedList(ini, "BLACKLIST", "IP");
  // The default administrator entry is dropped as soon as the section exists, even if it has no
  // NAME0. Without the section it stays.
  if (ini.SectionExists("CLIENTSID")) {
    listener.clients.clear();
    for (int n = 0;; ++n) {
      const std::string number = std::to_string(n);
      // NAME alone decides whether a client exists. A missing ENABLED makes the client disabled,
      // and a missing PH leaves that text empty.
      if (!ini.ValueExists("CLIENTSID", "NAME" + number)) break;
      listener.clients.push_back({ini.ReadString("CLIENTSID", "NAME" + number, {}),
                                  ini.ReadBool("CLIENTSID", "ENABLED" + number, false),
                                  ini.ReadString("CLIENTSID", "PH" + number, {})});
    }
  }
}

// The active hours are stored as read; the whole-day rule for equal times belongs to ReadMonitor
// and does not apply to servers.
void TOVAgentConfig::ReadServer(const TIniFile& ini, const std::string& s, TSrvOrvistaneParams& srv) const {
  srv.enabled = ini.ReadBool(s, "Enabled", srv.enabled);
  srv.name = ini.ReadString(s, "Name", srv.name);
  srv.intervalMin = ini.ReadInteger(s, "Intervalmin", srv.intervalMin);
  srv.delayIfErrorMs = ini.ReadInteger(s, "DelayIfErrorms", srv.delayIfErrorMs);
  srv.acStart = ini.ReadTime(s, "AcStart", srv.acStart);
  srv.acFinish = ini.ReadTime(s, "AcFinish", srv.acFinish);
  srv.checkCPU = ini.ReadBool(s, "CheckCPU", srv.checkCPU);
  srv.checkFMemory = ini.ReadBool(s, "CheckFMemory", srv.checkFMemory);
  srv.checkTemp = ini.ReadBool(s, "CheckTemp", srv.checkTemp);
  srv.fbSrvBinPath = ini.ReadString(s, "FBSrvBinPath", srv.fbSrvBinPath);
  // Key and flag are paired by index, so kServerCounterKeys and fbSrvCounters must keep the same
  // order and length.
  for (std::size_t i = 0; i < kServerCounterKeys.size(); ++i)
    srv.fbSrvCounters[i] = ini.ReadBool(s, kServerCounterKeys[i], srv.fbSrvCounters[i]);
  srv.fbLogFilePath = ini.ReadString(s, "FBLogFilePath", srv.fbLogFilePath);
  srv.fbLogMaxSizeMB = ini.ReadInteger(s, "FBLogMaxSizeMB", srv.fbLogMaxSizeMB);
  srv.renameLargeFBLog = ini.ReadBool(s, "RenameLargeFBLog", srv.renameLargeFBLog);
  srv.criticalAlertsOnly = ini.ReadBool(s, "CriticalAlertsOnly", srv.criticalAlertsOnly);
  srv.systemHostLowFreeSpace = ini.ReadInt64(s, "SystemHostLowFreeSpace", kDefaultFreeSpaceLimit);
  srv.systemTempLowFreeSpace = ini.ReadInt64(s, "SystemTempLowFreeSpace", kDefaultFreeSpaceLimit);
  srv.fbIBServerLowFreeSpace = ini.ReadInt64(s, "FBIBServerLowFreeSpace", kDefaultFreeSpaceLimit);
  srv.fbIBLogFileLowFreeSpace = ini.ReadInt64(s, "FBIBLogFileLowFreeSpace", kDefaultFreeSpaceLimit);
}

// All tasks of a database share its one section and are told apart by key prefixes, so a new key
// needs the prefix of its task.
void TOVAgentConfig::ReadDatabase(const TIniFile& ini, const std::string& s, TDBOrvistaneParams& db) const {
  db.enabled = ini.ReadBool(s, "Enabled", db.enabled);
  db.serverName = ini.ReadString(s, "ServerName", db.serverName);
  db.dbName = ini.ReadString(s, "DBName", db.dbName);
  db.lib = ini.ReadString(s, "Lib", db.lib);
  db.user = ini.ReadString(s, "User", db.user);
  // The file holds the scrambled form, so the default is scrambled as well before it serves as
  // fallback. Both then pass through UnscrambleText; a plain default would be decoded as if it
  // were hexadecimal digits.
  db.password = UnscrambleText(ini.ReadString(s, "Password", ScrambleText(defaults_.adminPassword)));
  db.role = ini.ReadString(s, "Role", db.role);
  db.additionalParams = ini.ReadString(s, "AdditionalParams", db.additionalParams);
  db.sqlDialect = ini.ReadInteger(s, "SQLDialect", db.sqlDialect);
  db.charSet = ini.ReadString(s, "CharSet", db.charSet);

  ReadMonitor(ini, s, "TRM", db.trm);
  db.trm.maxAlertGap = ini.ReadInteger(s, "TRMMaxAlertGap", db.trm.maxAlertGap);
  db.trm.statisticMethod = ini.ReadInteger(s, "TRMStatisticMethod", db.trm.statisticMethod);

  ReadMonitor(ini, s, "MDM", db.mdm);
  db.mdm.checkRDBFormat = ini.ReadBool(s, "MDMCheckRDBFormat", db.mdm.checkRDBFormat);

  ReadMonitor(ini, s, "SPM", db.spm);
  db.spm.lowSizeLimit = ini.ReadInt64(s, "SPMLowSizeLimit", kDefaultFreeSpaceLimit);
  db.spm.dbFileSizeLimit = ini.ReadInt64(s, "SPMDBFileSizeLimit", kDefaultFreeSpaceLimit);
  db.spm.dbSizeLimit = ini.ReadInt64(s, "SPMDBSizeLimit", kDefaultFreeSpaceLimit);
  db.spm.cmpFreeAndDBSizes = ini.ReadBool(s, "SPMCmpFreeAndDBSizes", db.spm.cmpFreeAndDBSizes);

  TBackupScheduler& bkp = db.bkp;
  ReadSchedule(ini, s, "BKP", bkp);
  bkp.ownP = HexEntitiesToStr(ini.ReadString(s, "BKPOWNP", {}));
  bkp.e = ini.ReadBool(s, "BKPE", bkp.e);
  bkp.co = ini.ReadBool(s, "BKPCO", bkp.co);
  bkp.g = ini.ReadBool(s, "BKPG", bkp.g);
  bkp.nt = ini.ReadBool(s, "BKPNT", bkp.nt);
  bkp.ig = ini.ReadBool(s, "BKPIG", bkp.ig);
  bkp.l = ini.ReadBool(s, "BKPL", bkp.l);
  bkp.m = ini.ReadBool(s, "BKPM", bkp.m);
  bkp.skipLocalhost = ini.ReadBool(s, "BKPSkipLocalhost", bkp.skipLocalhost);
  bkp.testRestore = ini.ReadBool(s, "BKPTestRestore", bkp.testRestore);
  bkp.gbakTimeoutMin = ini.ReadInteger(s, "BKPGbakTimeoutm", bkp.gbakTimeoutMin);
  bkp.outputFolder = ini.ReadString(s, "BKPOutputFolder", bkp.outputFolder);
  bkp.keepOnlyNFiles = ini.ReadInteger(s, "BKPKeepOnlyNFiles", bkp.keepOnlyNFiles);
  bkp.blockByNbak = ini.ReadBool(s, "BKPBlockByNbak", bkp.blockByNbak);
  // Must follow both reads: when blockByNbak is set, it overrides a false skipLocalhost from the
  // file.
  if (bkp.blockByNbak) bkp.skipLocalhost = true;
  bkp.pathToNbackup = ini.ReadString(s, "BKPPathToNbackup", bkp.pathToNbackup);
  bkp.runExternal = ini.ReadString(s, "BKPRunExternal", bkp.runExternal);
  bkp.pathToGbak = ini.ReadString(s, "BKPPathToGBAK", bkp.pathToGbak);
  // This key carries no "BKP" prefix, unlike the other backup keys around it.
  bkp.alertOnSuccess = ini.ReadBool(s, "AlertOnScsfl", bkp.alertOnSuccess);

  // ReadSchedule falls back on the task's present start time, so a missing key keeps the 03:00 set
  // by the constructor, and 23:00 for the statistics below.
  ReadSchedule(ini, s, "NBKP1", db.nbkp);
  db.nbkp.ownCopy = ini.ReadBool(s, "NBKP1OwnCopy", db.nbkp.ownCopy);
  db.nbkp.outputFolder = ini.ReadString(s, "NBKP1OutputFolder", db.nbkp.outputFolder);
  db.nbkp.pathToNbackup = ini.ReadString(s, "NBKP1PathToNbackup", db.nbkp.pathToNbackup);

  ReadSchedule(ini, s, "STAT1", db.stat);
  db.stat.outputFolder = ini.ReadString(s, "STAT1OutputFolder", db.stat.outputFolder);
  db.stat.keepOnlyNFiles = ini.ReadInteger(s, "STAT1KeepOnlyNFiles", db.stat.keepOnlyNFiles);
}

// "AB" becomes "4040": 0x41 XOR 1 and 0x42 XOR 2 are both 0x40. The result has two digits per
// character, 510 at most.
std::string ScrambleText(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const std::size_t count = std::min(text.size(), kMaxScrambledChars);
  out.reserve(count * 2);
  for (std::size_t i = 1; i <= count; ++i) {
    // The casts to unsigned char keep bytes from 0x80 up from turning negative, so the shift below
    // yields an index from 0 to 15.
    const auto byte = static_cast<unsigned char>(static_cast<unsigned char>(text[i - 1]) ^ static_cast<unsigned char>(i));
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

// Undoes ScrambleText by applying the same XOR again: "4040" gives "AB". Bad input raises no
// error; what was decoded before it is returned, so "40ZZ40" gives "A".
std::string UnscrambleText(const std::string& text) {
  std::string out;
  // The division drops an odd last character: "40404" has two pairs.
  const std::size_t pairs = std::min(text.size() / 2, kMaxScrambledChars);
  for (std::size_t i = 1; i <= pairs; ++i) {
    std::string pair = text.substr(2 * i - 2, 2);
    // Each pair is trimmed of every character up to the space before it is read, so " A" reads as A.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!pair.empty() && blank(pair.front())) pair.erase(0, 1);
    while (!pair.empty() && blank(pair.back())) pair.pop_back();
    if (pair.empty()) break;
    unsigned value = 0;
    bool ok = true;
    // One remaining digit is enough, so "4 " reads as 4. Lower-case digits are accepted too,
    // although ScrambleText writes upper case.
    for (const char c : pair) {
      const char l = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
      if (c >= '0' && c <= '9') {
        value = value * 16 + static_cast<unsigned>(c - '0');
      } else if (l >= 'a' && l <= 'f') {
        value = value * 16 + static_cast<unsigned>(l - 'a' + 10);
      } else {
        ok = false;
      }
    }
    if (!ok) break;
    // The position counts pairs, not digits, so a pair shortened by trimming does not shift the
    // characters after it.
    out += static_cast<char>((value & 0xFF) ^ i);
  }
  return out;
}

}  // namespace tolvenik::extractor
