#include "host/terminal/picture_fit.h"

#include <algorithm>
#include <cmath>

namespace host::terminal {

CellArea FitPicture(int columns, int rows, int cell_width, int cell_height) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  // The height of a cell in widths of a cell.
  const double cell_aspect =
      cell_width > 0 && cell_height > 0 ? static_cast<double>(cell_height) / cell_width : 2.0;
  CellArea area;
  const double rows_for_full_width = columns * 3.0 / (4.0 * cell_aspect);
  if (std::lround(rows_for_full_width) <= rows) {
    area.columns = columns;
    area.rows = static_cast<int>(std::lround(rows_for_full_width));
  } else {
    area.rows = rows;
    area.columns = static_cast<int>(std::lround(rows * 4.0 * cell_aspect / 3.0));
  }
  area.columns = std::clamp(area.columns, 1, columns);
  area.rows = std::clamp(area.rows, 1, rows);
  area.left = (columns - area.columns) / 2;
  area.top = (rows - area.rows) / 2;
  return area;
}

}  // namespace host::terminal
