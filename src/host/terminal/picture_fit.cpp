#include "host/terminal/picture_fit.h"

#include <algorithm>

namespace host::terminal {

pc::ScreenArea FitPicture(int columns, int rows, int cell_width, int cell_height) {
  const bool cell_known = cell_width > 0 && cell_height > 0;
  return pc::FitFourByThree(std::max(columns, 1), std::max(rows, 1), cell_known ? cell_width : 1,
                            cell_known ? cell_height : 2);
}

}  // namespace host::terminal
