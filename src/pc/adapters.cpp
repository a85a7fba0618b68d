/*
 * Answers questions about adapters from fixed tables in code, with no state: which number and mode
 * detection reports, and what size and colours a mode has.
 */
#include "pc/adapters.h"

namespace pc {

int16_t DetectedAdapter(int16_t adapter) {
  // Must come before the range check, which would let 8 through unchanged.
  if (adapter == kAtt400) return kCga;
  if (adapter < kCga || adapter > kPc3270) return kNoAdapter;
  return adapter;
}

int16_t DetectedMode(int16_t adapter) {
  switch (adapter) {
    case kEga:
    case kEga64:
    case kVga:
      return 1;
    case kEgaMono:
      return 3;
    default:
      // kNoAdapter and kIbm8514 end up here too, and ModeInfo has nothing for either, so a mode of
      // 0 does not by itself mean that graphics are available.
      return 0;
  }
}

std::optional<GraphicsModeInfo> ModeInfo(int16_t adapter, int16_t mode) {
  switch (adapter) {
    case kCga:
    case kMcga:
    case kAtt400:
      if (mode == 0) return GraphicsModeInfo{320, 200, 3};
      break;
    case kEga:
      if (mode == 0) return GraphicsModeInfo{640, 200, 15};
      if (mode == 1) return GraphicsModeInfo{640, 350, 15};
      break;
    case kEga64:
      if (mode == 0) return GraphicsModeInfo{640, 200, 15};
      break;
    case kEgaMono:
      if (mode == 3) return GraphicsModeInfo{640, 350, 3};
      break;
    case kHercMono:
      if (mode == 0) return GraphicsModeInfo{720, 348, 1};
      break;
    case kVga:
      if (mode == 0) return GraphicsModeInfo{640, 200, 15};
      if (mode == 1) return GraphicsModeInfo{640, 350, 15};
      break;
    case kPc3270:
      if (mode == 0) return GraphicsModeInfo{720, 350, 1};
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace pc
