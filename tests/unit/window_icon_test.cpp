// The window's icon, drawn at build time by the renderer: the whole set, square.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "display/display_setup.h"
#include "host/window/window_icon.h"

namespace {

using host::kWindowIcon;
using host::kWindowIconSize;

// The icon's view: -2.15 .. 0.75 by -1.45 .. 1.45.
uint8_t ColourAt(double re, double im) {
  const double step = 2.9 / kWindowIconSize;
  const int x = static_cast<int>(std::lround((re + 2.15) / step));
  const int y = static_cast<int>(std::lround((1.45 - im) / step));
  return kWindowIcon[y * kWindowIconSize + x];
}

TEST(WindowIcon, ShowsTheSetInsideAndTheFarOutsideInItsFirstColour) {
  EXPECT_EQ(kWindowIcon[0], EgaColours[0]);
  EXPECT_EQ(kWindowIcon[(kWindowIconSize - 1) * kWindowIconSize], EgaColours[0]);
  EXPECT_EQ(ColourAt(-0.25, 0), 0);
  EXPECT_EQ(ColourAt(-1.0, 0), 0);
  EXPECT_EQ(ColourAt(-2.1, 0.5), EgaColours[0]);
}

TEST(WindowIcon, IsSymmetricAboutTheRealAxisAndHasTheBandsOfThePalette) {
  std::set<uint8_t> colours;
  int mirrored = 0;
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      const uint8_t colour = kWindowIcon[y * kWindowIconSize + x];
      ASSERT_LT(colour, 16);
      colours.insert(colour);
      // Row y samples 1.45 - y steps, so rows y and 64 - y lie at opposite heights.
      if (y > 0) mirrored += colour == kWindowIcon[(kWindowIconSize - y) * kWindowIconSize + x];
    }
  }
  EXPECT_GT(colours.size(), 4u);
  EXPECT_GT(mirrored, (kWindowIconSize - 1) * kWindowIconSize * 9 / 10);
}

}  // namespace
