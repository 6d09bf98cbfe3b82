#pragma once
// The monitoring agent's configuration file (aconfig.ini), read as the agent writes it. The
// extractor never writes the file; of all its settings it uses only the output root and the server
// and database names of the watched databases. The rest is read and kept so that the whole file has
// one reader.
//
//   section            what
//   SERVICE            Priority, OVOutputRootDir (the output root)
//   REPORTS            the report settings (TOELCfgRec)
//   SOCKETSERVER,
//   IPPOLICY,
//   WHITELIST,
//   BLACKLIST,
//   CLIENTSID          the listener (TListenerCfg); numbered keys IP0, IP1, ... and NAME0, ENABLED0,
//                      PH0, ... read upward until the first missing IP or NAME
//   SRV1, SRV2, ...    the watched servers (TSrvOrvistaneParams), until the first missing number
//   DB1, DB2, ...      the watched databases (TDBOrvistaneParams), until the first missing number
//                      (at most kMaxAgentEntries of each; numbers beyond are ignored)
//
// Texts are the file's bytes. Paths keep the file's text as it is, Windows backslashes included.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "uCreateDbLogic.h"
#include "uExtractorSettings.h"
#include "uIniFile.h"

namespace tolvenik::extractor {

// What the configuration's defaults take from the program's settings (AgentConfigDefaults fills
// them for a run; the passwords start as the settings' own defaults). The two passwords are held in
// memory only: never logged, shown or written.
struct TAgentConfigDefaults {
  // The desktop folder that holds the agent's default output root; empty: the user's home folder.
  std::string outputRootParent;
  std::string reportPassword = kDefaultAgentReportPassword;
  std::string adminPassword = kDefaultAdminPassword;
};

inline constexpr const char* kAgentConfigFileName = "aconfig.ini";
inline constexpr const char* kAgentFolderName = "OrvistaneAgent";
inline constexpr int64_t kDefaultFreeSpaceLimit = 2147483648LL;
// At most this many server entries and this many database entries are read.
inline constexpr int kMaxAgentEntries = 10000;

// Raised by a strict load when the file does not exist.
class EAgentConfigMissing : public std::runtime_error {
public:
  EAgentConfigMissing() : std::runtime_error("No configuration file found!") {}
};

// The report settings ("REPORTS"), in the order of the file; logDir is set to the output root.
struct TOELCfgRec {
  bool sendSMTPReport = false;
  bool writeMSGToFile = false;
  bool logListener = false;
  bool sendRepeatedEMail = false;
  uint8_t maxDebugLevel = 0;
  std::string server = "smtp.example.invalid";
  int port = 25;
  std::string user = "agent@example.invalid";
  std::string password;  // never logged or shown
  std::string fromName = "Orvistane Agent";
  std::string fromAddr = "agent@example.invalid";
  std::string toAddr;  // a list separated by ";"
  std::string subjPrefix;
  std::string logDir;
};

struct TListenerClient {
  std::string name;
  bool enabled = false;
  std::string ph;
};

// The agent's socket listener and who may talk to it.
struct TListenerCfg {
  int port = 46532;
  int timeout = 300000;
  bool blockAll = true;
  std::vector<std::string> whiteList{"127.0.0.1"};
  std::vector<std::string> blackList;
  std::vector<TListenerClient> clients{{"administrator", true, {}}};
};

inline constexpr TTimeOfDay kDayStart{0, 0, 0, 0};
inline constexpr TTimeOfDay kDayEnd{23, 59, 59, 999};

// The common part of a periodic check: how often and within which hours of the day.
struct TMonitorTask {
  bool enabled = true;
  int intervalMin = 2;
  int delayIfErrorMs = 600000;
  TTimeOfDay acStart = kDayStart;
  TTimeOfDay acFinish = kDayEnd;
};

struct TTransactionMonitor : TMonitorTask {
  int maxAlertGap = 25000;
  int statisticMethod = 0;
};

struct TMetadataMonitor : TMonitorTask {
  bool checkRDBFormat = true;
};

struct TSpaceMonitor : TMonitorTask {
  int64_t lowSizeLimit = kDefaultFreeSpaceLimit;
  int64_t dbFileSizeLimit = kDefaultFreeSpaceLimit;
  int64_t dbSizeLimit = kDefaultFreeSpaceLimit;
  bool cmpFreeAndDBSizes = true;
};

// The common part of a scheduled job: its start time and the days of the week, Monday first.
struct TScheduledTask {
  bool enabled = false;
  TTimeOfDay startTime;
  std::array<bool, 7> weekDays{true, true, true, true, true, true, true};
};

struct TBackupScheduler : TScheduledTask {
  std::string ownP;  // decoded from its hexadecimal character entities; never logged or shown
  bool e = false;
  bool co = false;
  bool g = true;
  bool nt = false;
  bool ig = false;
  bool l = false;
  bool m = false;
  bool skipLocalhost = true;  // also true whenever blockByNbak is
  bool testRestore = true;
  int gbakTimeoutMin = 60;
  std::string outputFolder;
  int keepOnlyNFiles = 0;
  bool blockByNbak = false;
  std::string pathToNbackup = "nbackup.exe";
  std::string runExternal;
  std::string pathToGbak = "gbak.exe";
  bool alertOnSuccess = true;
};

struct TIncrementalBackupScheduler : TScheduledTask {
  TIncrementalBackupScheduler() { startTime = TTimeOfDay{3, 0, 0, 0}; }
  bool ownCopy = true;
  std::string outputFolder;
  std::string pathToNbackup = "nbackup.exe";
};

struct TStatisticsScheduler : TScheduledTask {
  TStatisticsScheduler() { startTime = TTimeOfDay{23, 0, 0, 0}; }
  std::string outputFolder;
  int keepOnlyNFiles = 31;
};

// One watched server (section SRVn).
struct TSrvOrvistaneParams {
  bool enabled = false;
  std::string name;
  int intervalMin = 2;
  int delayIfErrorMs = 600000;
  TTimeOfDay acStart = kDayStart;
  TTimeOfDay acFinish = kDayEnd;
  bool checkCPU = true;
  bool checkFMemory = true;
  bool checkTemp = true;
  std::string fbSrvBinPath;
  // The server process's counters to watch, in the order of their keys "FBSrvHandleCount" ...
  // "FBSrvUserModeTime" (see kServerCounterKeys).
  std::array<bool, 15> fbSrvCounters{};
  std::string fbLogFilePath;
  int fbLogMaxSizeMB = 0;
  bool renameLargeFBLog = false;
  bool criticalAlertsOnly = true;
  int64_t systemHostLowFreeSpace = kDefaultFreeSpaceLimit;
  int64_t systemTempLowFreeSpace = kDefaultFreeSpaceLimit;
  int64_t fbIBServerLowFreeSpace = kDefaultFreeSpaceLimit;
  int64_t fbIBLogFileLowFreeSpace = kDefaultFreeSpaceLimit;
};

inline constexpr std::array<const char*, 15> kServerCounterKeys{
    "FBSrvHandleCount",         "FBSrvThreadCount",         "FBSrvPageFaults",          "FBSrvPageFileUsage",
    "FBSrvWorkingSetSize",      "FBSrvVirtualSize",         "FBSrvPrivatePageCount",    "FBSrvReadOperationCount",
    "FBSrvReadTransferCount",   "FBSrvWriteOperationCount", "FBSrvWriteTransferCount",  "FBSrvOtherOperationCount",
    "FBSrvOtherTransferCount",  "FBSrvKernelModeTime",      "FBSrvUserModeTime"};

// One watched database (section DBn) and the agent's tasks on it.
struct TDBOrvistaneParams {
  bool enabled = false;
  std::string serverName;
  std::string dbName;
  std::string lib = "gds32.dll";
  std::string user = "sysdba";
  std::string password;  // unscrambled; never logged or shown
  std::string role;
  std::string additionalParams;
  int sqlDialect = 3;
  std::string charSet = "none";

  TTransactionMonitor trm;
  TMetadataMonitor mdm;
  TSpaceMonitor spm;
  TBackupScheduler bkp;
  TIncrementalBackupScheduler nbkp;
  TStatisticsScheduler stat;
};

class TOVAgentConfig {
public:
  explicit TOVAgentConfig(TAgentConfigDefaults defaults = {});

  // Sets every default, clears the entries and reads the file (empty: the program's folder +
  // "aconfig.ini"). A missing file, or a name that is no regular file (a folder, a pipe: never
  // opened), raises EAgentConfigMissing unless tolerant; tolerant, every value keeps its default.
  // An error while reading an entry passes on, the entry already listed.
  void Load(bool tolerant, const std::string& fileName = {});
  // Frees the server and database entries.
  void Clear();

  uint8_t priority = 2;
  // The file's text, with a trailing delimiter added when it has none ("\\" when the text holds
  // backslashes and no "/", else "/").
  std::string outputRoot;
  TOELCfgRec reports;
  TListenerCfg listener;
  std::vector<std::unique_ptr<TSrvOrvistaneParams>> servers;
  std::vector<std::unique_ptr<TDBOrvistaneParams>> databases;

  // The output root when the file names none: the desktop folder (empty: the user's home folder)
  // + "/OrvistaneAgent/", with one "/" between them.
  [[nodiscard]] std::string DefaultOutputRoot() const;

private:
  void SetDefaults();
  void ReadListener(const TIniFile& ini);
  void ReadServer(const TIniFile& ini, const std::string& section, TSrvOrvistaneParams& server) const;
  void ReadDatabase(const TIniFile& ini, const std::string& section, TDBOrvistaneParams& db) const;

  TAgentConfigDefaults defaults_;
};

// The stored form of a database password: each character's byte XOR its position (from 1) as two
// upper-case hexadecimal digits; texts of at most 255 characters (longer ones are cut).
[[nodiscard]] std::string ScrambleText(const std::string& text);
// The reverse: pairs read from the start (at most 255; an odd last character is ignored); each pair
// trimmed of characters up to the space (controls included), and a pair that is then empty or not
// hexadecimal ends the text there.
[[nodiscard]] std::string UnscrambleText(const std::string& text);

}  // namespace tolvenik::extractor
