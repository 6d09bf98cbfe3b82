// The closing box of the export of all tables: the tables that received rows, and, only where there
// is more to say, the tables processed without rows and the readable records that did not go in.
#include <gtest/gtest.h>

#include <string>

#include "uExportAll.h"

namespace tolvenik {
namespace {

struct DoneTextCase {
  const char* what;
  int exported;
  TExportAllOutcome outcome;
  std::string text;
};

TEST(ExportAllDoneText, SaysWhatWentInAndWhatDidNot) {
  const DoneTextCase cases[] = {
      {"every table took rows", 3, {3, 3, 120, 0, 0},
       "Done!\r\n Data for 3 table(s) has been exported!\r\n See logs for details..."},
      {"tables without rows", 1, {4, 1, 10, 0, 0},
       "Done!\r\n Data for 1 table(s) has been exported!\r\n 4 table(s) has been processed; 3 of them received no "
       "rows.\r\n See logs for details..."},
      {"rows that went nowhere", 0, {88, 0, 0, 1, 45},
       "Done!\r\n Data for 0 table(s) has been exported!\r\n 88 table(s) has been processed; 88 of them received no "
       "rows.\r\n 45 readable record(s) of 1 table(s) were not exported!\r\n See logs for details..."},
      {"some rows refused", 2, {2, 2, 98, 1, 2},
       "Done!\r\n Data for 2 table(s) has been exported!\r\n 2 readable record(s) of 1 table(s) were not "
       "exported!\r\n See logs for details..."},
  };
  for (const DoneTextCase& c : cases) EXPECT_EQ(ExportAllDoneText(c.exported, c.outcome), c.text) << c.what;
}

}  // namespace
}  // namespace tolvenik
