// Where the picture goes on a terminal: the largest area of whole cells that shows the 4:3
// display, centred.
#pragma once

#include "pc/monitor.h"

namespace host::terminal {

// The area, in cells from the top left, of a terminal of `columns` x `rows` cells whose cells
// are `cell_width` x `cell_height` pixels (0 when the terminal does not say: cells are then
// taken as twice as tall as wide) that shows a 4:3 picture at the largest size, centred. At
// least one cell.
pc::ScreenArea FitPicture(int columns, int rows, int cell_width, int cell_height);

}  // namespace host::terminal
