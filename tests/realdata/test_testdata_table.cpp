#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/uByteReader.h"

using namespace tolvenik;
using namespace tolvenik::test;

// The table the real-data tests use agrees with the header page of every file.
TEST(RealDataTable, MatchesHeaderPages) {
  if (TestDataDir().empty()) GTEST_SKIP() << "test data folder not found (set TOLVENIK_TESTDATA)";
  for (const auto& f : RealFiles()) {
    SCOPED_TRACE(f.name);
    const auto bytes = ReadWholeFile(TestDataDir() / f.name);
    ASSERT_GE(bytes.size(), 80u);
    const ByteSpan span(bytes);
    EXPECT_EQ(ReadLe<uint16_t>(span, 16), f.pageSize);
    EXPECT_EQ(ReadLe<uint16_t>(span, 18), f.odsMajor);
    EXPECT_EQ(ReadLe<uint16_t>(span, 62), f.odsMinor);
  }
}
