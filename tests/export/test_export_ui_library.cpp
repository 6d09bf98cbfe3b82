// The export's window library links with the test support (its windows' tests follow).
#include <gtest/gtest.h>

#include "uData.h"

TEST(ExportLibrary, TheDataModuleStartsWithoutATarget) {
  tolvenik::TdmData data;
  EXPECT_FALSE(data.IsConnected());
  EXPECT_FALSE(data.Terminated);
}
