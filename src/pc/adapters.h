// The graphics adapters a PC can carry, and the one graphics mode of each that the program uses.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

// Adapter numbers as detection reports them; 0 stands for a PC with no graphics adapter.
enum Adapter : int16_t {
  kNoAdapter = 0,
  kCga = 1,
  kMcga = 2,
  kEga = 3,
  kEga64 = 4,
  kEgaMono = 5,
  kIbm8514 = 6,
  kHercMono = 7,
  kAtt400 = 8,
  kVga = 9,
  kPc3270 = 10,
};

struct GraphicsModeInfo {
  int16_t width;
  int16_t height;
  int16_t maxColour;  // highest colour number; always a power of two minus one
};

// The adapter number detection reports for a machine fitted with `adapter` (an AT&T 400-line
// adapter answers detection as the CGA it is compatible with), or kNoAdapter.
int16_t DetectedAdapter(int16_t adapter);

// The mode detection reports for a detected adapter.
int16_t DetectedMode(int16_t adapter);

// The size and colours of `mode` on `adapter`, or nothing when the adapter has no such mode
// (the IBM 8514 has none at all).
std::optional<GraphicsModeInfo> ModeInfo(int16_t adapter, int16_t mode);

}  // namespace pc
