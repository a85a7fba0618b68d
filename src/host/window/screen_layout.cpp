#include "host/window/screen_layout.h"

#include <cstdint>

namespace host {

Area FitFourByThree(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  Area area;
  // Compare 3 * width with 4 * height in 64 bits: the wider side is the one that gets bars.
  if (int64_t{3} * width <= int64_t{4} * height) {
    area.width = width;
    area.height = static_cast<int>((int64_t{3} * width + 2) / 4);
  } else {
    area.height = height;
    area.width = static_cast<int>((int64_t{4} * height + 1) / 3);
  }
  area.x = (width - area.width) / 2;
  area.y = (height - area.height) / 2;
  return area;
}

}  // namespace host
