#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "uProgressMath.h"

namespace tolvenik::desktop {
namespace {

struct ProgressCase {
  long double min, max, position;
  int percent;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << "(" << static_cast<double>(c.min) << ", " << static_cast<double>(c.max) << ", "
      << static_cast<double>(c.position) << ") -> " << c.percent;
}

class ProgressPercentTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressPercentTest, GivesTheBarsPosition) {
  const ProgressCase& c = GetParam();
  EXPECT_EQ(ProgressPercent(c.min, c.max, c.position), c.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressPercentTest,
    ::testing::Values(ProgressCase{10, 0, 5, 50},     // reversed bounds are swapped
                      ProgressCase{0, 100, 150, 100},  // clamped down
                      ProgressCase{0, 100, -5, 0},     // clamped up
                      ProgressCase{7, 7, 7, 0},        // no division by an empty range
                      ProgressCase{0, 200, 1, 0},      // 0.5 goes to the even neighbour 0
                      ProgressCase{0, 200, 3, 2},      // 1.5 goes to 2
                      ProgressCase{0, 200, 5, 2},      // 2.5 goes to 2
                      ProgressCase{0, 3, 2, 67},       //
                      ProgressCase{0, 100, std::numeric_limits<long double>::quiet_NaN(), 0}));

}  // namespace
}  // namespace tolvenik::desktop
