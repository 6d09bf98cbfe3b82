// Start-up rules without a window: which command line opens a database and where the log goes.
#include <gtest/gtest.h>

#include <QDir>

#include "TestSupport.h"
#include "uStartup.h"

namespace tolvenik::extractor {
namespace {

// Calls the two start-up rules directly, with no application or window. A path is chosen only when
// the arguments are exactly one existing file, and the log name is built from a base folder and a
// moment in time.
TEST(StartupRules, OnlyOneExistingFileOnTheCommandLineOpens) {
  test::TempDir dir;
  const QString file = QString::fromStdString((dir / "db.gdb").string());
  // One zero byte is enough: the rule looks at whether the file exists, not whether it holds a
  // database.
  test::WriteWholeFile(dir / "db.gdb", {uint8_t{0}});
  const QString folder = QString::fromStdString(dir.Path().string());
  const QString missing = QString::fromStdString((dir / "missing.gdb").string());

  struct Case {
    const char* what;
    QStringList arguments;
    bool opens;
  };
  for (const Case& c : {Case{"none", {}, false}, Case{"one file", {file}, true}, Case{"two files", {file, file}, false},
                        Case{"a missing file", {missing}, false}, Case{"a folder", {folder}, false}}) {
    SCOPED_TRACE(c.what);
    const auto chosen = CommandLineDatabase(c.arguments);
    EXPECT_EQ(chosen.has_value(), c.opens);
    if (c.opens) {
      EXPECT_EQ(*chosen, file);
    }
  }
}

TEST(StartupRules, TheLogGoesIntoAFolderPerDayAndAFilePerStart) {
  const QDateTime when(QDate(2026, 3, 5), QTime(7, 8, 9, 45));
  // Single digits are padded, milliseconds to three places: 5 March, 7:08:09 and 45 ms become
  // 2026.03.05 and 07.08.09.045. The base folder may end in a slash or not.
  EXPECT_EQ(ExtractorLogFileName("/home/u/.local/share/OVExtractor/", when),
            "/home/u/.local/share/OVExtractor/Extractor Logs/2026.03.05/07.08.09.045.LOG");
  EXPECT_EQ(ExtractorLogFileName("/data", when), "/data/Extractor Logs/2026.03.05/07.08.09.045.LOG");
}

}  // namespace
}  // namespace tolvenik::extractor
