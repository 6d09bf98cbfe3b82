// The damage maker's reading of a compressed record: where the bytes of an image field lie, so that
// a field can be changed in place without rewriting the record.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TestDamage.h"

using namespace tolvenik;
using namespace tolvenik::test::damage;

namespace {

struct LiteralCase {
  const char* what;
  std::vector<uint8_t> stream;  // the compressed bytes after the 13-byte record header (0xFC: repeat 4)
  size_t imageOffset;
  size_t length;
  std::optional<size_t> expected;  // offset in the record
};

TEST(DamageMaker, FindsTheLiteralBytesOfAnImageField) {
  const std::vector<LiteralCase> cases = {
      {"inside the first literal run", {6, 1, 2, 3, 4, 5, 6}, 2, 4, 13 + 1 + 2},
      {"after a repeat run", {0xFC, 0, 3, 7, 8, 9}, 4, 2, 13 + 3},
      {"inside a repeat run", {0xFC, 0, 3, 7, 8, 9}, 1, 2, std::nullopt},
      {"across two literal runs", {2, 1, 2, 2, 3, 4}, 1, 2, std::nullopt},
      {"past the stream", {2, 1, 2}, 1, 4, std::nullopt},
      {"a run cut by the record's end", {6, 1, 2}, 0, 2, 13 + 1},
      {"a run cut before the field", {6, 1, 2}, 2, 2, std::nullopt},
  };
  for (const LiteralCase& c : cases) {
    std::vector<uint8_t> record(13, 0);
    record.insert(record.end(), c.stream.begin(), c.stream.end());
    EXPECT_EQ(LiteralImageBytes(ByteSpan(record.data(), record.size()), c.imageOffset, c.length), c.expected) << c.what;
  }
}

}  // namespace
