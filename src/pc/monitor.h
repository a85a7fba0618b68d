// The PC's colour monitor: the 16 colours it shows, and its screen of aspect 4:3, which every
// mode fills whatever its count of pixels.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// The 16 colours of the PC by colour number, as 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A rectangle of a host's surface, in the surface's units (pixels, or a terminal's cells).
struct ScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenArea&) const = default;
};

// Where the monitor's screen goes on a surface of `width` x `height` units, each unit
// `unit_width` x `unit_height` (in any measure, at most 65535 a side): the largest area that
// shows 4:3 to the nearest unit, filling one side and centred on the other, at least one unit.
// Empty for a surface with no units or units with no shape.
ScreenArea FitFourByThree(int width, int height, int unit_width = 1, int unit_height = 1);

}  // namespace pc
