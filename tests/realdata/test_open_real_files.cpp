#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "file/uGDBFile.h"

using namespace tolvenik;
using namespace tolvenik::test;

class OpenRealFile : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

// Every real file opens as a single volume: a known pair without a dialog; an unknown pair asks for
// the ODS, and a cancel ends in the silent abort with nothing left open.
TEST_P(OpenRealFile, OpensAsSingleVolume) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  const auto path = (TestDataDir() / f.name).string();
  const std::string info = "File ODS major: " + std::to_string(f.odsMajor) + "; ODS minor: " +
                           std::to_string(f.odsMinor) + "; Page size: " + std::to_string(f.pageSize);
  bool ask = false;
  TODSPair pair;
  if (f.knownPair) {
    TGDBFile file(path, ask, pair);
    EXPECT_TRUE(ui.dialogs.empty());
    EXPECT_TRUE(log.Has("Info", info));
    EXPECT_EQ(file.GetPageSize(), f.pageSize);
    EXPECT_EQ(file.GetPageCount(), std::filesystem::file_size(path) / f.pageSize);
    TBuffer page;
    file.ReadPage(page, 0);
    EXPECT_EQ(page.Image().Vector()[0], 1) << "page 0 is the header page";
  } else {
    EXPECT_THROW(TGDBFile(path, ask, pair), SilentAbort);
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].label, "ODS version for this database set as " + std::to_string(f.odsMajor) + "." +
                                       std::to_string(f.odsMinor) +
                                       "\r\nYou can choose desired ODS version from the list below");
    EXPECT_TRUE(log.Has("Warning", "User cancel on select ODS. Opening aborted!"));
    EXPECT_TRUE(log.Has("Info", info));
  }
}

INSTANTIATE_TEST_SUITE_P(TestData, OpenRealFile, ::testing::ValuesIn(RealFiles()), RealFileParamName);
