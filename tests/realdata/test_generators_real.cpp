// Generator values of the real InterBase 4 and 5 files (ODS 8.0 and 9.1), compared with the bytes
// of their generator page read here: value i is the signed 32-bit number at 32 + 4 * i. The ODS 9.1
// file is no known pair, so its open asks for one; the width its values are read with does not
// depend on the pair chosen for the record layouts. That file lists only the eight system
// generators, which the engine reads through the page class but leaves out of its lists.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "TestDatabase.h"
#include "pages/uGeneratorPage.h"
#include "uHighestDBStructure.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

struct GeneratorFile {
  const char* name;
  std::optional<std::string> chosenOds;  // the answer to the ODS question of an unknown pair
  bool userGenerators;                   // whether RDB$GENERATORS lists any of the user
};

std::string CaseName(const ::testing::TestParamInfo<GeneratorFile>& info) {
  std::string name = std::string(info.param.name) + (info.param.chosenOds ? "_as_" + *info.param.chosenOds : "");
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class GeneratorsRealFile : public EngineFixture, public ::testing::WithParamInterface<GeneratorFile> {};

}  // namespace

TEST_P(GeneratorsRealFile, ValuesAreTheSignExtended32BitNumbersOfTheGeneratorPage) {
  const GeneratorFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  const auto path = TestDataDir() / f.name;

  // The file's own bytes: its page size and ODS major from the header page, and its one page of
  // type 9 (these small files never needed a second).
  const std::vector<uint8_t> file = ReadWholeFile(path);
  const ByteSpan bytes(file);
  const uint32_t pageSize = ReadLe<uint16_t>(bytes, 16);
  ASSERT_LT(ReadLe<uint16_t>(bytes, 18), 10) << "a file of ODS major below 10";
  std::vector<uint32_t> generatorPages;
  for (uint32_t n = 0; (uint64_t{n} + 1) * pageSize <= bytes.size(); ++n)
    if (bytes[uint64_t{n} * pageSize] == 9) generatorPages.push_back(n);
  ASSERT_EQ(generatorPages.size(), 1u);
  const ByteSpan raw = bytes.subspan(uint64_t{generatorPages[0]} * pageSize, pageSize);
  const auto onPage = [&](int32_t id) -> int64_t { return ReadLe<int32_t>(raw, 32 + 4 * static_cast<size_t>(id)); };

  if (f.chosenOds) ui.odsAnswers.push_back(*f.chosenOds);
  const auto lowest = OpenLowest({path.string()});
  EXPECT_EQ(ui.dialogs.size(), f.chosenOds ? 1u : 0u);
  THighestDBStructure structure(lowest.get());
  ASSERT_TRUE(structure.ReadsGeneratorsAs32Bit());

  // Every listed generator, the system ones too, through the page class at the engine's width.
  const auto page = LoadPage<TGeneratorPage>(lowest.get(), generatorPages[0]);
  std::map<std::string, int32_t> ids;
  size_t userGenerators = 0;
  ASSERT_FALSE(structure.GetGeneratorsList().empty());
  for (const auto& g : structure.GetGeneratorsList()) {
    SCOPED_TRACE(g.generatorName);
    ASSERT_LT(32 + 4 * static_cast<size_t>(g.generatorId), pageSize) << "on the first generator page";
    EXPECT_EQ(page->GetValue(static_cast<uint32_t>(g.generatorId), structure.ReadsGeneratorsAs32Bit()),
              onPage(g.generatorId));
    ids[g.generatorName] = g.generatorId;
    if (g.systemFlag == 0) ++userGenerators;
  }
  EXPECT_EQ(userGenerators > 0, f.userGenerators);

  // The user generators as the sequences list and the script get them.
  std::vector<TGeneratorValue> rows;
  EXPECT_EQ(structure.FillGenerators(rows), static_cast<int>(userGenerators));
  ASSERT_EQ(rows.size(), userGenerators);
  for (const TGeneratorValue& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(ids.count(r.name));
    EXPECT_EQ(r.value, onPage(ids.at(r.name)));
  }
  EXPECT_EQ(log.Count("Error"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    TestData, GeneratorsRealFile,
    ::testing::Values(GeneratorFile{"ods08.0-1k-test.gdb", std::nullopt, true},
                      GeneratorFile{"ods09.1-4k-events.gdb", "Interbase 4.2 (ODS 8.2)", false},
                      GeneratorFile{"ods09.1-4k-events.gdb", "FB 1.0/IB 6.0 (ODS 10.0)", false}),
    CaseName);
