// The emulated screen as pixels: text mode as 80 x 25 cells of the 8 x 16 font, graphics mode
// as the frame buffer, both in the 16 standard PC colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace host {

// The 16 standard PC colours as 0xAARRGGBB, by colour number.
inline constexpr std::array<uint32_t, 16> kPcColours = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};

inline constexpr int kTextWidth = 640;   // 80 columns of 8 pixels
inline constexpr int kTextHeight = 400;  // 25 rows of 16 pixels
// The scan lines of a cell the text cursor covers.
inline constexpr int kCursorFirstLine = 13;
inline constexpr int kCursorLastLine = 14;

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, row by row
};

// Paints `screen` into `image`, resizing it as the mode needs. In text mode the cursor is drawn
// in its cell's foreground colour when `cursor_on`; a cell's background is its attribute's bits
// 4 to 6.
void PaintScreen(const pc::ScreenSnapshot& screen, bool cursor_on, ScreenImage& image);

}  // namespace host
