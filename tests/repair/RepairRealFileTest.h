#pragma once
// The fixture of the repair tests over each real file of a list: the file (the test's parameter)
// copied into a folder of its own before the test, its bytes as copied, and the repair log
// captured. A missing file skips the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "RepairTestDb.h"
#include "TestSupport.h"

namespace tolvenik::test {

class RepairRealFileTest : public EngineFixture, public ::testing::WithParamInterface<RealFile> {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_TESTDATA(GetParam().name);
    copy = dir.CopyTestFile(GetParam().name);
    before = ReadWholeFile(copy);
  }

  RepairLogCapture logged;
  TempDir dir;
  std::filesystem::path copy;   // the copy of the file the test works on
  std::vector<uint8_t> before;  // its bytes as copied
};

}  // namespace tolvenik::test
