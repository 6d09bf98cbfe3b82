// The generators list of the main window: what its pop-up menu copies of a row, its two orders,
// and the rows of a real database as the engine reads them from the generator pages.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "TestDatabase.h"
#include "base/uByteReader.h"
#include "uHighestDBStructure.h"
#include "uSequenceList.h"

using namespace tolvenik;
using namespace tolvenik::test;
using namespace tolvenik::extractor;

namespace {

// Feeds rows to TSequenceList and SequenceCopyText, first invented ones and then those of a real
// database file. The copy and order tests are driven by tables, where a case struct holds the
// input and the expected result. The last test obtains each generator value twice, straight from
// the bytes of the file and through FillFrom(), and compares the two. The filled list then passes
// through Ordered() and SequenceCopyText() as well.
struct CopyCase {
  const char* name;
  TSequenceRow row;
  bool quoteNames;
  TSequenceCopy what;
  std::string text;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }
// GoogleTest accepts only letters, digits and underscores here, and each name must be unique
// within the suite.
std::string CopyCaseName(const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; }

class SequenceCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SequenceCopyTest, CopiesTheTextOfTheRow) {
  const CopyCase& c = GetParam();
  EXPECT_EQ(SequenceCopyText(c.row, c.what, c.quoteNames), c.text);
}

// The quote inside the name shows whether quoting doubles it, and 5000000000 lies above the
// unsigned 32-bit maximum of 4294967295.
const TSequenceRow kBig{"ORDER\"NO_GEN", 5000000000};
const TSequenceRow kNegative{"DOWN_GEN", -42};
// INT64_MIN has no positive counterpart in 64 bits, so formatting that negates the value first
// would overflow.
const TSequenceRow kLowest{"Low", INT64_MIN};

// With quoteNames on, the name is wrapped in quotes and an inner quote is doubled; with it off,
// the name is copied as it stands. The script is two statements joined by CR LF, with no line
// break after the last.
INSTANTIATE_TEST_SUITE_P(
    Rows, SequenceCopyTest,
    ::testing::Values(
        CopyCase{"ScriptQuoted", kBig, true, TSequenceCopy::Script,
                 "CREATE GENERATOR \"ORDER\"\"NO_GEN\";\r\nSET GENERATOR \"ORDER\"\"NO_GEN\" TO 5000000000;"},
        CopyCase{"ScriptUnquoted", kBig, false, TSequenceCopy::Script,
                 "CREATE GENERATOR ORDER\"NO_GEN;\r\nSET GENERATOR ORDER\"NO_GEN TO 5000000000;"},
        CopyCase{"ScriptNegative", kNegative, true, TSequenceCopy::Script,
                 "CREATE GENERATOR \"DOWN_GEN\";\r\nSET GENERATOR \"DOWN_GEN\" TO -42;"},
        CopyCase{"ScriptLowestValue", kLowest, false, TSequenceCopy::Script,
                 "CREATE GENERATOR Low;\r\nSET GENERATOR Low TO -9223372036854775808;"},
        CopyCase{"NameQuoted", kBig, true, TSequenceCopy::Name, "\"ORDER\"\"NO_GEN\""},
        CopyCase{"NameUnquoted", kBig, false, TSequenceCopy::Name, "ORDER\"NO_GEN"},
        CopyCase{"ValueBeyond32Bits", kBig, true, TSequenceCopy::Value, "5000000000"},
        CopyCase{"ValueNegative", kNegative, false, TSequenceCopy::Value, "-42"},
        CopyCase{"ValueHighest", TSequenceRow{"G", INT64_MAX}, false, TSequenceCopy::Value, "9223372036854775807"}),
    CopyCaseName);

TEST(SequenceList, MenuCaptions) {
  EXPECT_STREQ(SequenceCopyCaption(TSequenceCopy::Name), "Copy Name");
  EXPECT_STREQ(SequenceCopyCaption(TSequenceCopy::Value), "Copy Value");
  EXPECT_STREQ(SequenceCopyCaption(TSequenceCopy::Script), "Copy Script");
}

std::vector<std::string> Names(const std::vector<TSequenceRow>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  return names;
}

struct OrderCase {
  const char* indexName;
  std::vector<std::string> names;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << (*c.indexName ? c.indexName : "none"); }
// The empty index name stands for no sorting and needs a word of its own, because GoogleTest
// rejects an empty test name.
std::string OrderCaseName(const ::testing::TestParamInfo<OrderCase>& info) {
  return *info.param.indexName ? info.param.indexName : "none";
}

class SequenceOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Rows equal in the key keep the order they were added in.
TEST_P(SequenceOrderTest, ListsTheRowsInTheIndexOrder) {
  TSequenceList list;
  // b_gen and a_gen share the value 7 and are added against their alphabetical order, so a value
  // sort that broke ties by name would be noticed.
  list.Append("b_gen", 7);
  list.Append("A_GEN", 5000000000);
  list.Append("C_GEN", -3);
  list.Append("a_gen", 7);
  list.Append("B_GEN", INT64_MIN);
  EXPECT_EQ(Names(list.Ordered(SequenceOrderByIndexName(GetParam().indexName))), GetParam().names);
  EXPECT_EQ(Names(list.Rows()), (std::vector<std::string>{"b_gen", "A_GEN", "C_GEN", "a_gen", "B_GEN"}))
      << "the rows themselves keep their order";
}

// Names compare by character code, so capitals come before small letters: B_GEN before a_gen.
// Values compare as signed numbers: INT64_MIN, -3, 7, 7, 5000000000.
INSTANTIATE_TEST_SUITE_P(
    Orders, SequenceOrderTest,
    ::testing::Values(OrderCase{"idxName", {"A_GEN", "B_GEN", "C_GEN", "a_gen", "b_gen"}},
                      OrderCase{"idxValue", {"B_GEN", "C_GEN", "b_gen", "a_gen", "A_GEN"}},
                      OrderCase{"", {"b_gen", "A_GEN", "C_GEN", "a_gen", "B_GEN"}}),
    OrderCaseName);

TEST(SequenceList, NamesAreCutToTheColumnWidth) {
  TSequenceList list;
  // 300 characters are cut to 255, while a name of exactly 255 stays whole.
  list.Append(std::string(300, 'G'), 1);
  list.Append(std::string(255, 'H'), 2);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Rows()[0].name, std::string(255, 'G'));
  EXPECT_EQ(list.Rows()[1].name, std::string(255, 'H'));
}

// --- A real database ---

constexpr const char* kEmployeeFile = "fb25-4k-employee.fdb";

class SequenceListRealFile : public EngineFixture {};

TEST_F(SequenceListRealFile, ListsTheGeneratorsWithTheValuesOfTheGeneratorPage) {
  TOLVENIK_REQUIRE_TESTDATA(kEmployeeFile);
  const auto path = TestDataDir() / kEmployeeFile;

  // The values as the file holds them: the signed 64-bit number at 32 + 8 * id of its generator
  // page (page type 9; this small file has one).
  const std::vector<uint8_t> file = ReadWholeFile(path);
  const ByteSpan bytes(file);
  const uint32_t pageSize = ReadLe<uint16_t>(bytes, 16);
  std::vector<uint32_t> generatorPages;
  // The test looks at the end of page n, so an incomplete page at the end of the file is never
  // read. The 64-bit product keeps large offsets from wrapping.
  for (uint32_t n = 0; (uint64_t{n} + 1) * pageSize <= bytes.size(); ++n)
    if (bytes[uint64_t{n} * pageSize] == 9) generatorPages.push_back(n);
  ASSERT_EQ(generatorPages.size(), 1u);
  const ByteSpan page = bytes.subspan(uint64_t{generatorPages[0]} * pageSize, pageSize);

  const auto lowest = OpenLowest({path.string()});
  THighestDBStructure structure(lowest.get());
  std::map<std::string, int64_t> onPage;
  // A generator with id 3, for example, has its value at 32 + 8 * 3 = byte 56 of the page.
  for (const auto& g : structure.GetGeneratorsList())
    onPage[g.generatorName] = ReadLe<int64_t>(page, 32 + 8 * static_cast<size_t>(g.generatorId));

  TSequenceList list;
  // FillFrom() has to replace this row; if it appended, the count would be 3 instead of 2.
  list.Append("LEFT_OVER", 1);
  EXPECT_EQ(list.FillFrom(structure), 2);
  ASSERT_EQ(list.Count(), 2u) << "the rows of before are gone";
  std::map<std::string, int64_t> listed;
  for (const TSequenceRow& r : list.Rows()) listed[r.name] = r.value;
  // Comparing maps leaves the row order out of it, and at() throws on a missing name where
  // operator[] would quietly add a 0.
  EXPECT_EQ(listed, (std::map<std::string, int64_t>{{"EMP_NO_GEN", onPage.at("EMP_NO_GEN")},
                                                    {"CUST_NO_GEN", onPage.at("CUST_NO_GEN")}}));
  // Two zeros would also compare equal above, so the values must be real ones.
  EXPECT_GT(listed["EMP_NO_GEN"], 0);
  EXPECT_GT(listed["CUST_NO_GEN"], 0);

  // CUST_NO_GEN sorts first, which puts EMP_NO_GEN at index 1.
  const TSequenceRow emp = list.Ordered(TSequenceOrder::Name)[1];
  ASSERT_EQ(emp.name, "EMP_NO_GEN");
  const std::string value = std::to_string(listed["EMP_NO_GEN"]);
  EXPECT_EQ(SequenceCopyText(emp, TSequenceCopy::Script, true),
            "CREATE GENERATOR \"EMP_NO_GEN\";\r\nSET GENERATOR \"EMP_NO_GEN\" TO " + value + ";");
  EXPECT_EQ(log.Count("Error"), 0u);
  EXPECT_TRUE(log.Has("Info", "Found 2 readable generators"));
}

}  // namespace
