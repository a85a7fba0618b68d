// The window's icon: the renderer's picture of the whole set, made at build time.
#pragma once

#include <array>
#include <cstdint>

namespace host {

inline constexpr int kWindowIconSize = 64;

// Colour numbers (0 to 15) row by row, top row first.
extern const std::array<uint8_t, kWindowIconSize * kWindowIconSize> kWindowIcon;

}  // namespace host
