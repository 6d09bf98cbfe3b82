// The charset a text column's descriptor carries, on the real database files: for CHAR and VARCHAR
// the low byte of the descriptor's sub-type, for a text blob its scale as an unsigned byte, is the
// RDB$CHARACTER_SET_ID of the column's domain. The export binds text in that charset.

#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "TestDatabase.h"
#include "rows/uDataFields.h"
#include "system/uRDBFormats.h"
#include "system/uRDBRelationFieldsHelper.h"
#include "uHighestDBStructure.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

constexpr int32_t kDomainChar = 14;
constexpr int32_t kDomainVarchar = 37;
constexpr int32_t kDomainBlob = 261;
constexpr int32_t kBlobSubTypeText = 1;

std::vector<RealFile> UndamagedKnownPairFiles() {
  std::vector<RealFile> out;
  for (const RealFile& f : KnownPairRealFiles())
    if (!f.damaged) out.push_back(f);
  return out;
}

}  // namespace

class TextDescriptorsReal : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

TEST_P(TextDescriptorsReal, TextColumnsCarryTheCharsetOfTheirDomain) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  auto lowest = OpenLowest({(TestDataDir() / f.name).string()});
  THighestDBStructure structure(lowest.get());
  const auto& list = structure.GetRelationFieldsList();
  TRDBFieldsHelper fields(lowest.get());
  std::map<std::string, const TFieldsRecordAnc*> domains;
  for (const TFieldsRecordAnc* r : fields.Records()) domains.try_emplace(r->GetFieldName(), r);
  TRDBFormatsHelper formats(&structure, -1);

  size_t compared = 0;
  for (const TRelationFieldRow& row : list) {
    const bool text = row.fieldType == kDomainChar || row.fieldType == kDomainVarchar ||
                      (row.fieldType == kDomainBlob && row.fieldSubType == kBlobSubTypeText);
    if (!text) continue;
    const TRDBFormat* newest = formats.GetActualFormat(row.relationId);
    const auto domain = domains.find(row.fieldSource);
    if (!newest || domain == domains.end() || row.fieldId < 0 || static_cast<size_t>(row.fieldId) >= newest->DescriptorCount())
      continue;
    const TFormatBlobAnc& d = newest->GetDescriptor(static_cast<size_t>(row.fieldId));
    if (d.GetType() == kDTypeArray) continue;  // an array's descriptor says nothing of its elements
    ++compared;
    EXPECT_EQ(CharsetIdOfDescriptor(d), domain->second->GetCharacterSetID())
        << row.relationName << "." << row.fieldName << " (domain " << row.fieldSource << ")";
  }
  EXPECT_GT(compared, 0u);
  std::cout << f.name << ": " << compared << " text columns compared\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, TextDescriptorsReal, ::testing::ValuesIn(UndamagedKnownPairFiles()),
                         RealFileParamName);
