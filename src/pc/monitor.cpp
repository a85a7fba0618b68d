#include "pc/monitor.h"

#include <algorithm>

namespace pc {

namespace {

// numerator / denominator to the nearest integer, halves away from zero; both positive.
int64_t RoundedQuotient(int64_t numerator, int64_t denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

}  // namespace

ScreenArea FitFourByThree(int width, int height, int unit_width, int unit_height) {
  if (width <= 0 || height <= 0 || unit_width <= 0 || unit_height <= 0) return {};
  // In 64 bits and exactly: 3 * width * unit_width over 4 * unit_height is the height in units
  // that the full width needs.
  const int64_t rows_for_full_width =
      RoundedQuotient(int64_t{3} * width * unit_width, int64_t{4} * unit_height);
  ScreenArea area;
  if (rows_for_full_width <= height) {
    area.width = width;
    area.height = static_cast<int>(std::max<int64_t>(rows_for_full_width, 1));
  } else {
    area.height = height;
    const int64_t columns =
        RoundedQuotient(int64_t{4} * height * unit_height, int64_t{3} * unit_width);
    area.width = static_cast<int>(std::clamp<int64_t>(columns, 1, width));
  }
  area.left = (width - area.width) / 2;
  area.top = (height - area.height) / 2;
  return area;
}

}  // namespace pc
