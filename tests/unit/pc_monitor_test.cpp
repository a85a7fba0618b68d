// The PC's monitor: its sixteen colours, and where its 4:3 screen goes on a host's surface of
// pixels (a window) or of cells (a terminal).
#include "pc/monitor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using pc::FitFourByThree;
using pc::ScreenArea;

TEST(PcMonitor, ThePaletteIsThePcsSixteenColours) {
  struct Case {
    int number;
    uint32_t rgb;
  };
  const Case cases[] = {{0, 0x000000}, {1, 0x0000AA}, {6, 0xAA5500},  {7, 0xAAAAAA},
                        {8, 0x555555}, {9, 0x5555FF}, {14, 0xFFFF55}, {15, 0xFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(pc::kPalette[c.number], c.rgb) << c.number;
}

TEST(PcMonitor, FillsAFourByThreeSurface) {
  EXPECT_EQ(FitFourByThree(640, 480), (ScreenArea{0, 0, 640, 480}));
  EXPECT_EQ(FitFourByThree(2560, 1920), (ScreenArea{0, 0, 2560, 1920}));
}

TEST(PcMonitor, PutsBarsBesideTheScreenOnAWideSurface) {
  EXPECT_EQ(FitFourByThree(1920, 1080), (ScreenArea{240, 0, 1440, 1080}));
  EXPECT_EQ(FitFourByThree(800, 480), (ScreenArea{80, 0, 640, 480}));
}

TEST(PcMonitor, PutsBarsAboveAndBelowTheScreenOnATallSurface) {
  EXPECT_EQ(FitFourByThree(640, 600), (ScreenArea{0, 60, 640, 480}));
  EXPECT_EQ(FitFourByThree(100, 1000), (ScreenArea{0, 462, 100, 75}));
}

TEST(PcMonitor, CountsInUnitsOfTheirOwnShape) {
  // Cells twice as tall as wide: 24 rows make 8 * 24 / 3 = 64 columns.
  EXPECT_EQ(FitFourByThree(80, 24, 1, 2), (ScreenArea{8, 0, 64, 24}));
  EXPECT_EQ(FitFourByThree(80, 60, 8, 16), (ScreenArea{0, 15, 80, 30}));
  // Units three times as wide as tall: 40 of them are as wide as 120 rows, which 90 rows fit.
  EXPECT_EQ(FitFourByThree(40, 200, 3, 1), (ScreenArea{0, 55, 40, 90}));
}

TEST(PcMonitor, GivesNothingForASurfaceWithoutUnits) {
  EXPECT_EQ(FitFourByThree(0, 480), ScreenArea{});
  EXPECT_EQ(FitFourByThree(640, 0), ScreenArea{});
  EXPECT_EQ(FitFourByThree(-5, -5), ScreenArea{});
  EXPECT_EQ(FitFourByThree(80, 24, 0, 16), ScreenArea{});
  EXPECT_EQ(FitFourByThree(80, 24, 8, 0), ScreenArea{});
}

TEST(PcMonitor, KeepsAtLeastOneUnitOnTheSmallestSurfaces) {
  EXPECT_EQ(FitFourByThree(1, 1), (ScreenArea{0, 0, 1, 1}));
  EXPECT_EQ(FitFourByThree(1, 100), (ScreenArea{0, 49, 1, 1}));
  EXPECT_EQ(FitFourByThree(100, 1), (ScreenArea{49, 0, 1, 1}));
  EXPECT_EQ(FitFourByThree(1, 1, 1, 2), (ScreenArea{0, 0, 1, 1}));
  EXPECT_EQ(FitFourByThree(1, 5, 1, 9), (ScreenArea{0, 2, 1, 1}));
}

TEST(PcMonitor, IsTheLargestCentredFourByThreeAreaOnEverySurface) {
  struct Unit {
    int width, height;
  };
  for (const Unit unit : {Unit{1, 1}, Unit{1, 2}, Unit{8, 16}, Unit{7, 15}, Unit{10, 10}}) {
    for (int width = 1; width <= 700; width += 3) {
      for (int height = 1; height <= 700; height += 7) {
        const ScreenArea a = FitFourByThree(width, height, unit.width, unit.height);
        SCOPED_TRACE(::testing::Message() << width << " x " << height << " units of " << unit.width
                                          << " x " << unit.height);
        ASSERT_GE(a.left, 0);
        ASSERT_GE(a.top, 0);
        ASSERT_GE(a.width, 1);
        ASSERT_GE(a.height, 1);
        ASSERT_LE(a.left + a.width, width);
        ASSERT_LE(a.top + a.height, height);
        // Centred: the bars on either side differ by at most one unit.
        ASSERT_LE(std::abs((width - a.left - a.width) - a.left), 1);
        ASSERT_LE(std::abs((height - a.top - a.height) - a.top), 1);
        // Touching two opposite edges, and 4:3 to the nearest unit on the other side: within
        // half a unit, in the surface's own measure.
        ASSERT_TRUE(a.width == width || a.height == height);
        const int64_t shown_width = int64_t{a.width} * unit.width;
        const int64_t shown_height = int64_t{a.height} * unit.height;
        if (a.width == width) {
          if (a.height > 1) {
            ASSERT_LE(std::abs(4 * shown_height - 3 * shown_width), 2 * unit.height);
          }
        } else if (a.width > 1) {
          ASSERT_LE(std::abs(3 * shown_width - 4 * shown_height), 3 * unit.width / 2 + 1);
        }
      }
    }
  }
}

TEST(PcMonitor, CopesWithHugeSurfaces) {
  const ScreenArea a = FitFourByThree(2000000000, 1000000000);
  EXPECT_EQ(a.height, 1000000000);
  EXPECT_EQ(a.width, 1333333333);
  const ScreenArea b = FitFourByThree(2000000000, 2000000000, 65535, 65535);
  EXPECT_EQ(b.width, 2000000000);
  EXPECT_EQ(b.height, 1500000000);
}

}  // namespace
