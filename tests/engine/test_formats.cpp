/*
 * Checks how format descriptors become the text of a create table statement and how the ODS pair
 * decides their size. Two helpers write raw descriptors byte by byte, one per layout, each with an
 * ODS pair of that size. The formats are built without a structure, so no field names can be found
 * and the fallback names are tested too.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "system/uRDBFormats.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

// A 12-byte descriptor: type, scale, length, sub-type, offset.
TFormatBlobAnc Short(uint8_t type, int8_t scale, uint16_t length, uint16_t subType = 0, uint32_t offset = 0) {
  std::vector<uint8_t> b(kShortDescriptorSize, 0);
  MutableByteSpan s(b);
  WriteLe<uint8_t>(s, 0, type);
  WriteLe<int8_t>(s, 1, scale);
  WriteLe<uint16_t>(s, 2, length);
  WriteLe<uint16_t>(s, 4, subType);
  WriteLe<uint32_t>(s, 8, offset);
  // The pair has to match the buffer: {0x800B, 2} means 12 bytes, while plain {11, 2} means 16.
  return TFormatBlobAnc({0x800B, 2}, b);
}

// A 16-byte descriptor of InterBase: type at 1, scale at 2, precision at 3, length at 4, sub-type at 6, offset at 12.
TFormatBlobAnc Long(uint8_t type, int8_t scale, uint8_t precision, uint16_t length, uint16_t subType) {
  std::vector<uint8_t> b(kLongDescriptorSize, 0);
  MutableByteSpan s(b);
  WriteLe<uint8_t>(s, 1, type);
  WriteLe<int8_t>(s, 2, scale);
  WriteLe<uint8_t>(s, 3, precision);
  WriteLe<uint16_t>(s, 4, length);
  WriteLe<uint16_t>(s, 6, subType);
  return TFormatBlobAnc({11, 2}, b);
}

class FormatText : public EngineFixture {};

}  // namespace

TEST(FormatDescriptor, SizeFollowsTheODSPair) {
  struct Case {
    TODSPair ods;
    size_t size;
  };
  for (const Case& c : std::vector<Case>{{{0x800B, 2}, 12}, {{11, 2}, 16}, {{13, 0}, 12}, {{13, 1}, 16}, {{15, 0}, 16},
                                         {{10, 1}, 12}, {{8, 0}, 12}})
    EXPECT_EQ(DescriptorSize(c.ods), c.size) << c.ods.major << "." << c.ods.minor;
}

TEST_F(FormatText, CreateTableFromDescriptors) {
  // No structure: no names are found, so every column is UNKFLD_ and its place among written columns.
  TRDBFormat format(nullptr, 1, 130,
                    {Short(kDTypeLong, 0, 4), Short(kDTypeLong, -2, 4, 2), Short(kDTypeVarying, 0, 22),
                     Short(kDTypeDropped, 0, 0), Short(13, 0, 4), Short(kDTypeShort, -1, 2, 1)});
  std::string text;
  // Of six descriptors the dropped one and the unknown type 13 produce no column, so the last
  // becomes UNKFLD_4. The VARCHAR length is 22 less its 2-byte length prefix. Sub-type 1 gives
  // NUMERIC and 2 DECIMAL, with the scale's sign reversed.
  format.GetCreateTableText("T", false, text, 130);
  EXPECT_EQ(text,
            "create table T (\r\nUNKFLD_1 INTEGER,\r\nUNKFLD_2 DECIMAL(18,2),\r\nUNKFLD_3 VARCHAR(20),\r\n"
            "UNKFLD_4 NUMERIC(18,1)\r\n);");
  // Positions in the log count every descriptor from 0, skipped ones included.
  EXPECT_TRUE(log.Has("Warning", "Unknown field type found! DSCDType=13; position 4 of relation 130"));
  EXPECT_TRUE(log.Has("Error", "Not found field name in RelationFields for position 0 of relation 130"));
  EXPECT_EQ(format.StorableFieldCount(), 4u);

  format.GetCreateTableText("my \"table\"", true, text, 130);
  EXPECT_EQ(text.rfind("create table \"my \"\"table\"\"\" (\r\n\"UNKFLD_1\" INTEGER", 0), 0u) << text;
}

TEST_F(FormatText, PrecisionOfTheLongLayout) {
  TRDBFormat format(nullptr, 1, 130, {Long(kDTypeLong, -3, 9, 4, 1), Long(kDTypeDouble, -2, 15, 8, 0)});
  std::string text;
  format.GetCreateTableText("T", false, text, 130);
  // Precision 9 comes from the descriptor itself; the short layout above has none and shows 18.
  EXPECT_NE(text.find("UNKFLD_1 NUMERIC(9,3)"), std::string::npos) << text;
  EXPECT_NE(text.find("UNKFLD_2 NUMERIC(15,2)"), std::string::npos) << text;
}
