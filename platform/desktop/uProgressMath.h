#pragma once
// The percentage a progress bar shows for raw values: the bounds may come in either order and the
// position is clamped into them; halves go to the even neighbour.

#include <algorithm>
#include <cmath>

namespace tolvenik::desktop {

[[nodiscard]] inline int ProgressPercent(long double min, long double max, long double position) {
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(position)) return 0;
  const long double lo = std::min(min, max);
  const long double hi = std::max(min, max);
  long double pos = position;
  if (pos > hi) pos = hi;
  if (pos < lo) pos = lo;
  const long double offset = std::fabs(pos - lo);
  // pos equals lo whenever lo equals hi, so the division never meets a zero range.
  const long double percent = offset == 0 ? 0.0L : offset * 100.0L / std::fabs(hi - lo);
  const long double rounded = std::nearbyint(percent);  // the default rounding: halves to even
  return static_cast<int>(std::clamp(rounded, 0.0L, 100.0L));
}

}  // namespace tolvenik::desktop
