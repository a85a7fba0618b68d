// Where the window host puts the emulated screen: the largest centred 4:3 area of the window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/window/screen_layout.h"

namespace {

using host::Area;
using host::FitFourByThree;

TEST(WindowLayout, FillsAFourByThreeWindow) {
  EXPECT_EQ(FitFourByThree(640, 480), (Area{0, 0, 640, 480}));
  EXPECT_EQ(FitFourByThree(2560, 1920), (Area{0, 0, 2560, 1920}));
}

TEST(WindowLayout, PutsBarsBesideTheAreaInAWideWindow) {
  EXPECT_EQ(FitFourByThree(1920, 1080), (Area{240, 0, 1440, 1080}));
  EXPECT_EQ(FitFourByThree(800, 480), (Area{80, 0, 640, 480}));
}

TEST(WindowLayout, PutsBarsAboveAndBelowTheAreaInATallWindow) {
  EXPECT_EQ(FitFourByThree(640, 600), (Area{0, 60, 640, 480}));
  EXPECT_EQ(FitFourByThree(100, 1000), (Area{0, 462, 100, 75}));
}

TEST(WindowLayout, GivesNothingForAWindowWithoutPixels) {
  EXPECT_EQ(FitFourByThree(0, 480), Area{});
  EXPECT_EQ(FitFourByThree(640, 0), Area{});
  EXPECT_EQ(FitFourByThree(-5, -5), Area{});
}

TEST(WindowLayout, KeepsAtLeastOnePixelInTheSmallestWindows) {
  EXPECT_EQ(FitFourByThree(1, 1), (Area{0, 0, 1, 1}));
  EXPECT_EQ(FitFourByThree(1, 100), (Area{0, 49, 1, 1}));
  EXPECT_EQ(FitFourByThree(100, 1), (Area{49, 0, 1, 1}));
}

TEST(WindowLayout, IsTheLargestCentredFourByThreeAreaInsideEveryWindowSize) {
  for (int width = 1; width <= 700; width += 3) {
    for (int height = 1; height <= 700; height += 7) {
      const Area a = FitFourByThree(width, height);
      SCOPED_TRACE(::testing::Message() << width << " x " << height);
      ASSERT_GE(a.x, 0);
      ASSERT_GE(a.y, 0);
      ASSERT_LE(a.x + a.width, width);
      ASSERT_LE(a.y + a.height, height);
      // Centred: the bars on either side differ by at most one pixel.
      ASSERT_LE(std::abs((width - a.x - a.width) - a.x), 1);
      ASSERT_LE(std::abs((height - a.y - a.height) - a.y), 1);
      // 4:3 to the nearest pixel, and touching two opposite edges of the window.
      if (a.width > 2 && a.height > 2) {
        ASSERT_LE(std::abs(3 * a.width - 4 * a.height), 2);
      }
      ASSERT_TRUE(a.width == width || a.height == height);
    }
  }
}

TEST(WindowLayout, CopesWithHugeDrawables) {
  const Area a = FitFourByThree(2000000000, 1000000000);
  EXPECT_EQ(a.height, 1000000000);
  EXPECT_EQ(a.width, 1333333333);
}

}  // namespace
