/*
 * Checks how little-endian reads and the memory stream behave at and beyond the end of their data.
 */
#include <gtest/gtest.h>

#include "base/uByteReader.h"
#include "base/uMemStream.h"

using namespace tolvenik;

TEST(ByteReader, ReadsLittleEndianAndRefusesToRunPastTheEnd) {
  const uint8_t bytes[] = {0x39, 0x30, 0xff, 0xff, 0xff, 0x7f};
  const ByteSpan span(bytes);
  EXPECT_EQ(ReadLe<uint16_t>(span, 0), 12345);
  EXPECT_EQ(ReadLe<int16_t>(span, 2), -1);
  EXPECT_EQ(ReadLe<uint32_t>(span, 2), 0x7fffffffu);
  EXPECT_THROW((void)ReadLe<uint32_t>(span, 3), ReadError);
  EXPECT_THROW((void)ReadLe<uint8_t>(span, 6), ReadError);
  // Offset plus size would wrap round to 1 here, so a bounds check that adds them would accept the
  // read.
  EXPECT_THROW((void)ReadLe<uint16_t>(span, SIZE_MAX), ReadError);
  EXPECT_EQ(ReadLeOr<uint32_t>(span, 4, 77u), 77u);
}

TEST(MemStream, ReadNeedsAllBytesWriteGrows) {
  TMemStream s;
  const uint8_t data[] = {1, 2, 3};
  s.Write(data, 3);
  EXPECT_EQ(s.Size(), 3u);
  s.SetPosition(1);
  uint8_t out[4] = {};
  EXPECT_THROW(s.Read(out, 3), ReadError);
  // Still starts at position 1, because the failed read above did not move it.
  EXPECT_EQ(s.ReadUpTo(out, 4), 2u);
  EXPECT_EQ(out[0], 2);
  s.SetPosition(5);
  s.Write(data, 1);
  EXPECT_EQ(s.Size(), 6u);
  EXPECT_EQ(s.Bytes()[3], 0);
}
