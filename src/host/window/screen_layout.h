// Where the emulated screen goes in a window: the largest 4:3 area that fits, centred, the rest
// left as black bars.
#pragma once

namespace host {

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Area&) const = default;
};

// The largest area of aspect 4:3 (to the nearest pixel) inside `width` x `height`, centred.
// Empty for a window with no pixels.
Area FitFourByThree(int width, int height);

}  // namespace host
