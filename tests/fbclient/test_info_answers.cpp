// The server's info answers are read item by item, and no length is trusted beyond the answer.
#include <gtest/gtest.h>

#include <ibase.h>

#include <string>
#include <string_view>

#include "uFbBlocks.h"
#include "uFbError.h"

namespace tolvenik::fbclient {
namespace {

using namespace std::string_view_literals;

// Feeds hand-written answer bytes to TInfoReader and ReadLittleEndian, with no server involved. An
// item is one tag byte, a two-byte little-endian length and that many value bytes, and Next hands
// out one item at a time until the end marker. The literals need the sv suffix, because a plain C
// string would stop at its first zero byte.
TEST(InfoAnswer, ItemsAreReadUpToTheEndMarker) {
  const std::string_view answer = "\x0E\x04\x00\x00\x10\x00\x00"  // page size 4096
                             "\x3E\x01\x00\x03"              // dialect 3
                             "\x01"                           // end
                             "\x0E\x04\x00\xFF\xFF\xFF\xFF"sv;  // after the end: never read
  TInfoReader reader(answer);
  char tag = 0;
  std::string_view value;
  ASSERT_TRUE(reader.Next(tag, value));
  EXPECT_EQ(tag, isc_info_page_size);
  EXPECT_EQ(ReadLittleEndian(value), 4096);
  ASSERT_TRUE(reader.Next(tag, value));
  EXPECT_EQ(tag, isc_info_db_sql_dialect);
  EXPECT_EQ(ReadLittleEndian(value), 3);
  EXPECT_FALSE(reader.Next(tag, value));
}

TEST(InfoAnswer, ALengthPastTheAnswerOrACutAnswerIsAnError) {
  char tag = 0;
  std::string_view value;
  // The length says 9 but only two bytes follow it.
  TInfoReader past("\x0E\x09\x00\x00\x10"sv);
  EXPECT_THROW(past.Next(tag, value), TFbError);
  // The answer ends inside the two-byte length.
  TInfoReader inside_header("\x0E\x04"sv);
  EXPECT_THROW(inside_header.Next(tag, value), TFbError);
  // A lone truncation tag must raise an error and not pass as a normal end.
  TInfoReader truncated("\x02"sv);
  EXPECT_THROW(truncated.Next(tag, value), TFbError);
}

// The last byte carries the sign: 00 80 is 0x8000, read as -32768. One to eight bytes are a
// number; none or nine are refused.
TEST(InfoAnswer, IntegersAreLittleEndianAndSigned) {
  EXPECT_EQ(ReadLittleEndian("\xFF"sv), -1);
  EXPECT_EQ(ReadLittleEndian("\x00\x80"sv), -32768);
  EXPECT_EQ(ReadLittleEndian("\xFF\xFF\xFF\x7F"sv), 2147483647);
  EXPECT_EQ(ReadLittleEndian("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F"sv), 9223372036854775807);
  EXPECT_THROW((void)ReadLittleEndian(""sv), TFbError);
  EXPECT_THROW((void)ReadLittleEndian("123456789"sv), TFbError);
}

}  // namespace
}  // namespace tolvenik::fbclient
