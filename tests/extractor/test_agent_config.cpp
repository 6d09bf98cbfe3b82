// The monitoring agent's aconfig.ini: the Windows-style INI rules, every section's defaults and
// numbering rules, and the stored form of the database passwords.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "uConfig.h"
#include "uExtractorApp.h"
#include "uIniFile.h"

namespace tolvenik::extractor {
namespace {

// The three values are told apart by their text, so an expectation shows which default reached
// which field: the first is the folder the agent's own output folder is placed in, the second ends
// up as the report password, the third as a database's password when its section names none.
const TAgentConfigDefaults kDefaults{"/home/user/Desktop", "report-default", "admin-default"};

// Takes the same path for each text: a real file, a configuration that already holds kDefaults,
// then a load over it. What the text leaves out therefore shows up as a default in the result.
TOVAgentConfig LoadText(const test::TempDir& dir, const std::string& text) {
  const std::string file = (dir / "aconfig.ini").string();
  // Binary mode keeps line ends, a lone "\r" and a byte order mark exactly as the case wrote them.
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before Load opens it.
  std::ofstream(file, std::ios::binary) << text;
  TOVAgentConfig config(kDefaults);
  // The strict form: if the file could not be written, the load raises instead of returning plain
  // defaults that some cases would accept.
  config.Load(false, file);
  return config;
}

// One file and what the configuration read from it holds.
struct ConfigCase {
  // Also serves as the last part of the test's name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name;
  std::string ini;
  // Returns void because the ASSERT_ macros inside need that. A failed ASSERT_ leaves only this
  // function, which is enough to keep a later index or pointer from being used on a list of the
  // wrong size.
  std::function<void(const TOVAgentConfig&)> check;
};
// GoogleTest finds this overload by the argument's type and prints the case's name in place of a
// dump of the object's bytes.
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

class AgentConfigTest : public ::testing::TestWithParam<ConfigCase> {
protected:
  // GoogleTest builds a new fixture for every case, so no case sees the aconfig.ini of another.
  test::TempDir dir_;
};

TEST_P(AgentConfigTest, Reads) { GetParam().check(LoadText(dir_, GetParam().ini)); }

// The table is built before main, and one row calls ScrambleText while it is built. That function
// must therefore not rely on global objects of other source files, whose initialization order is
// not fixed.
const std::vector<ConfigCase> kConfigCases = {
    {"SectionsWithoutFileKeepDefaults", "[SERVICE]\r\nPriority=5\r\n",
     [](const TOVAgentConfig& c) {
       EXPECT_EQ(c.priority, 5);
       EXPECT_EQ(c.outputRoot, "/home/user/Desktop/OrvistaneAgent/");
       // With no log folder in the file the reports follow the output root. The later cases with a
       // changed root check that logDir follows the loaded value as well, not only the default.
       EXPECT_EQ(c.reports.logDir, c.outputRoot);
       EXPECT_EQ(c.reports.password, "report-default");
       EXPECT_EQ(c.reports.port, 25);
       EXPECT_EQ(c.reports.fromName, "Orvistane Agent");
       EXPECT_EQ(c.listener.port, 46532);
       EXPECT_EQ(c.listener.timeout, 300000);
       EXPECT_TRUE(c.listener.blockAll);
       EXPECT_EQ(c.listener.whiteList, std::vector<std::string>{"127.0.0.1"});
       EXPECT_TRUE(c.listener.blackList.empty());
       ASSERT_EQ(c.listener.clients.size(), 1u);
       EXPECT_EQ(c.listener.clients[0].name, "administrator");
       EXPECT_TRUE(c.listener.clients[0].enabled);
       EXPECT_TRUE(c.servers.empty());
       EXPECT_TRUE(c.databases.empty());
     }},
    {"Db1AndDb3GiveOneDatabase", "[DB1]\nServerName=alpha\nDBName=one.fdb\n[DB3]\nServerName=gamma\nDBName=three.fdb\n",
     [](const TOVAgentConfig& c) {
       // Numbering starts at 1 and ends at the first gap: DB2 is missing, so DB3 is not reached
       // although it is complete.
       ASSERT_EQ(c.databases.size(), 1u);
       const TDBOrvistaneParams& db = *c.databases[0];
       EXPECT_EQ(db.serverName, "alpha");
       EXPECT_EQ(db.dbName, "one.fdb");
       EXPECT_FALSE(db.enabled);
       EXPECT_EQ(db.lib, "gds32.dll");
       EXPECT_EQ(db.user, "sysdba");
       EXPECT_EQ(db.password, "admin-default") << "the default is the administrator password, scrambled and read back";
       EXPECT_EQ(db.sqlDialect, 3);
       EXPECT_EQ(db.charSet, "none");
       EXPECT_TRUE(db.trm.enabled);
       EXPECT_EQ(db.trm.maxAlertGap, 25000);
       EXPECT_EQ(db.spm.dbSizeLimit, kDefaultFreeSpaceLimit);
       EXPECT_EQ(db.bkp.startTime, (TTimeOfDay{0, 0, 0, 0}));
       EXPECT_EQ(db.nbkp.startTime, (TTimeOfDay{3, 0, 0, 0}));
       EXPECT_EQ(db.stat.startTime, (TTimeOfDay{23, 0, 0, 0}));
       EXPECT_EQ(db.stat.keepOnlyNFiles, 31);
       EXPECT_EQ(db.bkp.pathToGbak, "gbak.exe");
     }},
    {"WhitelistIp0AndIp2GiveOneAddress", "[WHITELIST]\nIP0=10.0.0.1\nIP2=10.0.0.3\n[BLACKLIST]\nIP0=10.9.9.9\n",
     [](const TOVAgentConfig& c) {
       EXPECT_EQ(c.listener.whiteList, std::vector<std::string>{"10.0.0.1"});
       EXPECT_EQ(c.listener.blackList, std::vector<std::string>{"10.9.9.9"});
     }},
    {"ClientsReplaceTheAdministrator", "[CLIENTSID]\nNAME0=ops\nENABLED0=1\nPH0=abc\nNAME1=guest\n",
     [](const TOVAgentConfig& c) {
       ASSERT_EQ(c.listener.clients.size(), 2u);
       EXPECT_EQ(c.listener.clients[0].name, "ops");
       EXPECT_TRUE(c.listener.clients[0].enabled);
       EXPECT_EQ(c.listener.clients[0].ph, "abc");
       EXPECT_EQ(c.listener.clients[1].name, "guest");
       // A client without an ENABLED key is disabled, unlike the built-in administrator, which is
       // enabled when the file names no clients.
       EXPECT_FALSE(c.listener.clients[1].enabled);
     }},
    {"EmptyOutputRootKeepsTheDefault", "[SERVICE]\nOVOutputRootDir=\n",
     [](const TOVAgentConfig& c) { EXPECT_EQ(c.outputRoot, "/home/user/Desktop/OrvistaneAgent/"); }},
    {"BackslashPathKeptRaw", "[SERVICE]\nOVOutputRootDir=  C:\\Agent\\Out\\  \n",
     [](const TOVAgentConfig& c) {
       // The blanks around the value are trimmed, while the backslashes stay as written and the
       // closing one is not doubled. An escape-aware reader would damage such paths.
       EXPECT_EQ(c.outputRoot, "C:\\Agent\\Out\\");
       EXPECT_EQ(c.reports.logDir, "C:\\Agent\\Out\\");
     }},
    {"BackslashPathWithoutDelimiterGetsABackslash", "[SERVICE]\nOVOutputRootDir=C:\\Agent\\Out\n",
     [](const TOVAgentConfig& c) { EXPECT_EQ(c.outputRoot, "C:\\Agent\\Out\\"); }},
    {"SlashPathWithoutDelimiterGetsASlash", "[SERVICE]\nOVOutputRootDir=/srv/agent\n",
     [](const TOVAgentConfig& c) { EXPECT_EQ(c.outputRoot, "/srv/agent/"); }},
    {"MonitorOfOneHourAndMinuteCoversTheDay",
     "[DB1]\nTRMAcStart=08:30\nTRMAcFinish=08:30\nMDMAcStart=08:30:00\nMDMAcFinish=08:30:45.5\n"
     "SPMAcStart=08:30\nSPMAcFinish=17:00\n",
     [](const TOVAgentConfig& c) {
       // Only hour and minute decide whether start and finish are the same. 08:30:00 and
       // 08:30:45.5 differ by seconds, yet the pair still widens to the whole day; 08:30 and 17:00
       // differ and are kept as given.
       ASSERT_EQ(c.databases.size(), 1u);
       const TDBOrvistaneParams& db = *c.databases[0];
       EXPECT_EQ(db.trm.acStart, kDayStart);
       EXPECT_EQ(db.trm.acFinish, kDayEnd);
       EXPECT_EQ(db.mdm.acStart, kDayStart);
       EXPECT_EQ(db.mdm.acFinish, kDayEnd);
       EXPECT_EQ(db.spm.acStart, (TTimeOfDay{8, 30, 0, 0}));
       EXPECT_EQ(db.spm.acFinish, (TTimeOfDay{17, 0, 0, 0}));
     }},
    {"KeysAndSectionsInOtherLetterCases",
     "[service]\novoutputrootdir=/srv/agent/\n[Db1]\nSERVERNAME=Beta\ndbname=two.fdb\nenabled=1\n",
     [](const TOVAgentConfig& c) {
       EXPECT_EQ(c.outputRoot, "/srv/agent/");
       ASSERT_EQ(c.databases.size(), 1u);
       EXPECT_EQ(c.databases[0]->serverName, "Beta");
       EXPECT_EQ(c.databases[0]->dbName, "two.fdb");
       EXPECT_TRUE(c.databases[0]->enabled);
     }},
    {"ScrambledPasswordReadBack", "[DB1]\nPassword=" + ScrambleText("fixture-pw") + "\n",
     [](const TOVAgentConfig& c) {
       ASSERT_EQ(c.databases.size(), 1u);
       EXPECT_EQ(c.databases[0]->password, "fixture-pw");
     }},
    {"WindowsNumberRules",
     "\xEF\xBB\xBF; a comment line\r\n[SERVICE]\r\nPriority=0x10\r\n[DB1]\r\nSQLDialect=three\r\nEnabled=true\r\n"
     "SQLDialect=1\r\nTRMIntervalmin= -7 \r\nSPMDBSizeLimit= 5000000000 \r\nSPMLowSizeLimit=lots\r\n",
     [](const TOVAgentConfig& c) {
       // The UTF-8 byte order mark and the comment line come first in this file; if the mark were
       // taken as text or the comment as a key, the section after them could be lost.
       EXPECT_EQ(c.priority, 16) << "a hexadecimal number";
       ASSERT_EQ(c.databases.size(), 1u);
       const TDBOrvistaneParams& db = *c.databases[0];
       EXPECT_EQ(db.sqlDialect, 3) << "the first key counts and is not a number";
       EXPECT_FALSE(db.enabled) << "\"true\" is not a number: the default";
       EXPECT_EQ(db.trm.intervalMin, -7);
       // This key needs a reader wider than 32 bits: 5000000000 would not fit ReadInteger, which
       // falls back to the default for such values.
       EXPECT_EQ(db.spm.dbSizeLimit, 5000000000LL);
       EXPECT_EQ(db.spm.lowSizeLimit, kDefaultFreeSpaceLimit);
     }},
    {"BackupSchedulerKeys",
     "[DB1]\nBKPEnabled=1\nBKPStartTime=21:15\nBKPSa=0\nBKPOWNP=&#x61;&#x62;\nBKPSkipLocalhost=0\nBKPBlockByNbak=1\n",
     [](const TOVAgentConfig& c) {
       ASSERT_EQ(c.databases.size(), 1u);
       const TBackupScheduler& bkp = c.databases[0]->bkp;
       EXPECT_TRUE(bkp.enabled);
       EXPECT_EQ(bkp.startTime, (TTimeOfDay{21, 15, 0, 0}));
       // BKPSa=0 clears the element at index 5 alone; the days the file does not name stay on.
       EXPECT_EQ(bkp.weekDays, (std::array<bool, 7>{true, true, true, true, true, false, true}));
       // The value is stored as hexadecimal character references and decoded on reading: &#x61; is
       // "a" and &#x62; is "b".
       EXPECT_EQ(bkp.ownP, "ab");
       // The file says BKPSkipLocalhost=0, but BKPBlockByNbak=1 overrides it.
       EXPECT_TRUE(bkp.skipLocalhost) << "blocking by nbackup skips the local host";
     }},
    {"ServersUntilTheFirstMissingNumber",
     "[SRV1]\nName=main\nAcStart=bad\nFBSrvUserModeTime=1\nSystemHostLowFreeSpace=1024\n[SRV2]\nName=second\n[SRV4]\nName=x\n",
     [](const TOVAgentConfig& c) {
       // SRV3 is missing, so the count ends at two and SRV4 is ignored, the same rule as for the
       // databases.
       ASSERT_EQ(c.servers.size(), 2u);
       const TSrvOrvistaneParams& srv = *c.servers[0];
       EXPECT_EQ(srv.name, "main");
       EXPECT_EQ(srv.acStart, kDayStart) << "not a time: the default";
       // FBSrvUserModeTime belongs to the last counter. Checking the first one too shows that the
       // key switches a single position and not the whole array.
       EXPECT_TRUE(srv.fbSrvCounters.back());
       EXPECT_FALSE(srv.fbSrvCounters.front());
       EXPECT_EQ(srv.systemHostLowFreeSpace, 1024);
       EXPECT_EQ(srv.fbIBLogFileLowFreeSpace, kDefaultFreeSpaceLimit);
       EXPECT_EQ(c.servers[1]->name, "second");
     }},
};
// The name function makes full names such as
// AgentFiles/AgentConfigTest.Reads/BackslashPathKeptRaw, so one case can be picked with a filter
// instead of by its index.
INSTANTIATE_TEST_SUITE_P(AgentFiles, AgentConfigTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgentConfigLoadTest, MissingFile) {
  test::TempDir dir;
  const std::string missing = (dir / "aconfig.ini").string();
  TOVAgentConfig config(kDefaults);
  // An entry left from before shows that a load starts from a clean state: even without a file to
  // read, the old databases must be gone afterwards.
  config.databases.push_back(std::make_unique<TDBOrvistaneParams>());

  config.Load(true, missing);
  EXPECT_TRUE(config.databases.empty());
  EXPECT_EQ(config.outputRoot, "/home/user/Desktop/OrvistaneAgent/");

  // The exception is caught by hand because its text is checked too, which EXPECT_THROW cannot do.
  try {
    config.Load(false, missing);
    FAIL() << "a strict load of a missing file raises";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No configuration file found!");
  }
}

TEST(PasswordScrambleTest, RoundTrip) {
  // The last text is given with its length and holds the bytes 0x01 and 0xFF, so the stored form
  // must carry control characters and bytes above 127 unchanged.
  for (const std::string& text : {std::string(), std::string("a"), std::string("neutral text"), std::string("\x01\xFF z", 4)})
    EXPECT_EQ(UnscrambleText(ScrambleText(text)), text);
  // "A" is 0x41 and XOR 1 gives 0x40; "B" is 0x42 and XOR 2 gives 0x40. Equal digits can thus
  // stand for different letters, depending on position.
  EXPECT_EQ(ScrambleText("AB"), "4040") << "each byte XOR its position from 1, as two upper-case digits";
  // 255 characters at two digits each make 510. Text beyond that is dropped, so the round trip
  // holds only up to 255 characters.
  EXPECT_EQ(ScrambleText(std::string(300, 'x')).size(), 510u) << "at most 255 characters";
}

TEST(PasswordScrambleTest, Unscramble) {
  struct Case {
    std::string scrambled;
    std::string plain;
  };
  // Pairs are read from the left with the position counted from 1. In "403\n" the first pair 40
  // gives "A", and the second trims to 3, which XOR 2 is 0x01. The literal with \x1F is split in
  // two because the 3 would otherwise be taken as part of the hexadecimal escape.
  const Case cases[] = {
      {"40404", "AB"},       // an odd last character is ignored
      {"4040zz41", "AB"},    // a third pair that is not hexadecimal ends the text there
      {"40 3", "A\x01"},    // a pair is trimmed before it is read: " 3" is 3, XOR 2
      {"40\x1F""3", "A\x01"},  // every character up to the space is trimmed, controls too
      {"403\n", "A\x01"},
      {"40\x01\x02", "A"},     // a pair of controls only is empty: the text ends there
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnscrambleText(c.scrambled), c.plain) << c.scrambled;
}

// The run's defaults: the report password of the program's settings (the settings' own default
// when they hold none) and the administrator password of the run, carried into the configuration's
// defaults.
TEST(AgentConfigLoadTest, DefaultsOfARun) {
  test::TempDir dir;
  const QString file = QString::fromStdString((dir / "settings.ini").string());
  // The settings file does not exist yet, so this environment shows what a run gets when nothing
  // has been stored.
  const TMainEnvironment without = UserEnvironment(SettingsFile(file));
  EXPECT_EQ(without.agentReportPassword, QString::fromLatin1(kDefaultAgentReportPassword));
  EXPECT_EQ(AgentConfigDefaults(without).reportPassword, kDefaultAgentReportPassword);
  EXPECT_EQ(TAgentConfigDefaults{}.reportPassword, kDefaultAgentReportPassword) << "one default for both";
  EXPECT_EQ(TAgentConfigDefaults{}.adminPassword, kDefaultAdminPassword);
  {
    // The inner block matters: QSettings writes its pending changes when it is destroyed, so the
    // file holds the value before the next environment is read from it.
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(QLatin1String(kSettingsGroup));
    settings.setValue(QLatin1String(kAgentReportPasswordValue), QStringLiteral("report from the settings"));
  }
  TMainEnvironment env = UserEnvironment(SettingsFile(file));
  EXPECT_EQ(env.agentReportPassword, QStringLiteral("report from the settings"));
  env.defaultAdminPassword = QStringLiteral("admin of the run");
  const TAgentConfigDefaults defaults = AgentConfigDefaults(env);
  EXPECT_EQ(defaults.reportPassword, "report from the settings");
  EXPECT_EQ(defaults.adminPassword, "admin of the run");
  // Only checked for being non-empty, since the folder depends on the machine and user running the
  // test.
  EXPECT_FALSE(defaults.outputRootParent.empty()) << "the desktop, or the home folder without one";
}

// The default output root: one "/" between the parent and the agent's folder, and never a folder at
// the root of the file system when the run names no desktop.
TEST(AgentConfigLoadTest, DefaultOutputRoot) {
  // Asked from Qt at run time, so the expectation for an empty parent holds for whichever user
  // runs the test.
  const std::string home = QDir::homePath().toStdString();
  struct Case {
    std::string parent;
    std::string root;
  };
  const Case cases[] = {{"/home/user/Desktop", "/home/user/Desktop/OrvistaneAgent/"},
                        {"/home/user/Desktop/", "/home/user/Desktop/OrvistaneAgent/"},
                        {"/home/user/Desktop//", "/home/user/Desktop/OrvistaneAgent/"},
                        {"", (home == "/" ? std::string() : home) + "/OrvistaneAgent/"}};
  for (const Case& c : cases) {
    const TOVAgentConfig config(TAgentConfigDefaults{c.parent, "r", "a"});
    EXPECT_EQ(config.DefaultOutputRoot(), c.root) << c.parent;
    // The constructor alone already sets outputRoot to the default, so a configuration that was
    // never loaded has a usable root.
    EXPECT_EQ(config.outputRoot, c.root) << c.parent;
  }
}

// A name that is no regular file is never opened (a pipe would block the read): tolerant, the
// defaults; strict, the missing-file error.
TEST(AgentConfigLoadTest, NoRegularFile) {
  test::TempDir dir;
  const std::string pipe = (dir / "pipe.ini").string();
  // Opening a pipe for reading waits until someone opens it for writing, and nobody does here. If
  // the loader stopped checking the file's kind first, this test would hang rather than fail.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = (dir / "folder.ini").string();
  std::filesystem::create_directory(folder);
  for (const std::string& file : {pipe, folder}) {
    TOVAgentConfig config(kDefaults);
    config.Load(true, file);
    EXPECT_EQ(config.outputRoot, "/home/user/Desktop/OrvistaneAgent/") << file;
    EXPECT_TRUE(config.databases.empty()) << file;
    EXPECT_THROW(config.Load(false, file), EAgentConfigMissing) << file;
    // The INI reader refuses such names by itself, so code that uses it without the configuration
    // class does not block either.
    EXPECT_FALSE(TIniFile(file).SectionExists("SERVICE")) << file;
  }
}

// A large file loads: 100,000 keys in one section and 20,000 database sections, of which the first
// kMaxAgentEntries are read.
TEST(AgentConfigLoadTest, LargeFileLoads) {
  constexpr int kKeys = 100000;
  constexpr int kDatabases = 20000;
  std::string text = "[WHITELIST]\n";
  // The addresses count from 0 and the database sections below from 1, matching where each kind of
  // numbering begins; a wrong start would leave the list empty or at its default.
  for (int i = 0; i < kKeys; ++i) text += "IP" + std::to_string(i) + "=host" + std::to_string(i) + "\n";
  for (int i = 1; i <= kDatabases; ++i)
    text += "[DB" + std::to_string(i) + "]\nDBName=db" + std::to_string(i) + ".fdb\nEnabled=1\n";
  test::TempDir dir;
  const TOVAgentConfig config = LoadText(dir, text);

  // The limit on database sections does not apply here: all 100,000 addresses arrive.
  ASSERT_EQ(config.listener.whiteList.size(), static_cast<size_t>(kKeys));
  EXPECT_EQ(config.listener.whiteList.front(), "host0");
  EXPECT_EQ(config.listener.whiteList.back(), "host" + std::to_string(kKeys - 1));
  ASSERT_EQ(config.databases.size(), static_cast<size_t>(kMaxAgentEntries)) << "the entries beyond are ignored";
  EXPECT_EQ(config.databases.front()->dbName, "db1.fdb");
  // Because the sections count from 1, the last one kept carries the number kMaxAgentEntries
  // itself.
  EXPECT_EQ(config.databases.back()->dbName, "db" + std::to_string(kMaxAgentEntries) + ".fdb");
  EXPECT_TRUE(config.databases.back()->enabled);
}

// The profile readers' number and time texts.
TEST(IniValuesTest, Numbers) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // The parser takes a sign, surrounding blanks and hexadecimal digits in either case, but the
  // whole text must be a number: "12a" gives nothing, not 12. The twenty nines exceed 64 bits and
  // are refused rather than cut.
  const Case cases[] = {{"42", 42},        {" -42 ", -42},     {"+7", 7},       {"0x1F", 31},   {"0XfF", 255},
                        {"", std::nullopt}, {"0x", std::nullopt}, {"1.5", std::nullopt}, {"12a", std::nullopt},
                        {"true", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;

  // The two values take different ways through ReadInteger. Decimal 3000000000 is above 2147483647
  // and is rejected, while 0xFFFFFFFF is taken as a 32-bit pattern, which read as a signed number
  // is -1.
  const TIniFile ini = TIniFile::FromText("[s]\nbig=3000000000\nhex=0xFFFFFFFF\n");
  EXPECT_EQ(ini.ReadInteger("s", "big", 9), 9) << "beyond 32 bits: the default";
  EXPECT_EQ(ini.ReadInteger("s", "hex", 9), -1) << "32-bit hexadecimal wraps as on Windows";
}

TEST(IniValuesTest, Times) {
  struct Case {
    const char* text;
    std::optional<TTimeOfDay> time;
  };
  // The digits after the point are a plain count of milliseconds, not a decimal fraction: .999
  // means 999 and .5 means 5, not 500. Minutes are required, seconds are optional, and a point
  // without digits makes the whole text invalid.
  const Case cases[] = {{"08:30", TTimeOfDay{8, 30, 0, 0}},
                        {"8:05:07", TTimeOfDay{8, 5, 7, 0}},
                        {" 23:59:59.999 ", TTimeOfDay{23, 59, 59, 999}},
                        {"00:00:00.5", TTimeOfDay{0, 0, 0, 5}},
                        {"24:00", std::nullopt},
                        {"12:60", std::nullopt},
                        {"12", std::nullopt},
                        {"12:00:00:00", std::nullopt},
                        {"12:00:00.", std::nullopt},
                        {"noon", std::nullopt}};
  for (const Case& c : cases) {
    const auto parsed = ParseIniTime(c.text);
    // Has to be an ASSERT: the comparison below reads c.time whenever a time was parsed, which is
    // valid only if both sides agree on having one.
    ASSERT_EQ(parsed.has_value(), c.time.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->Text(), c.time->Text()) << c.text;
    }
  }
}

TEST(IniValuesTest, FileRules) {
  // The text mixes "\r\n", a lone "\r" and "\n" as line ends, and its last line has none, so each
  // of these must end a line.
  const TIniFile ini = TIniFile::FromText(
      "orphan=1\r\n[A]\r\n  Key = spaced value \t\r\nraw=\"quoted\" C:\\x\\y=z\r\n;Key=comment\r\nkey=second\r\n"
      "[empty]\r[a]\rlater=1\rnoequals\r\n[B]\nx=");
  // Three rules meet here: names match in any letter case, blanks and tabs around key and value
  // are dropped, and of Key and key the first one counts. The line starting with ";" is no key at
  // all.
  EXPECT_EQ(ini.ReadString("a", "KEY", "?"), "spaced value");
  // The line is split at its first "="; the later one stays in the value.
  EXPECT_EQ(ini.ReadString("A", "raw", "?"), "\"quoted\" C:\\x\\y=z") << "no quote or escape handling";
  EXPECT_EQ(ini.ReadString("A", "later", "?"), "?") << "a repeated section is not read";
  // The given default is for a missing key only. A key with nothing after "=" returns empty text,
  // so callers that want a default for it must test for that themselves.
  EXPECT_EQ(ini.ReadString("B", "x", "?"), "") << "a present empty value";
  // A key above the first section header belongs to no section and cannot be reached through an
  // empty section name.
  EXPECT_EQ(ini.ReadString("", "orphan", "?"), "?");
  EXPECT_TRUE(ini.ValueExists("b", "X"));
  EXPECT_FALSE(ini.ValueExists("A", "noequals"));
  EXPECT_TRUE(ini.SectionExists("a"));
  EXPECT_FALSE(ini.SectionExists("empty")) << "a section without keys counts as missing";
  EXPECT_FALSE(ini.SectionExists("C"));
}

}  // namespace
}  // namespace tolvenik::extractor
