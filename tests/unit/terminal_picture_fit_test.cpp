#include <gtest/gtest.h>

#include <cmath>

#include "host/terminal/picture_fit.h"

namespace {

using host::terminal::FitPicture;

struct Terminal {
  int columns, rows, cell_width, cell_height;
};

// The shape of `area` on the screen, width over height.
double Aspect(const pc::ScreenArea& area, const Terminal& t) {
  const double w = t.cell_width > 0 ? t.cell_width : 1.0;
  const double h = t.cell_height > 0 ? t.cell_height : 2.0;
  return area.width * w / (area.height * h);
}

TEST(TerminalPictureFit, FillsOneSideAtFourToThreeCentredOnTheOther) {
  const Terminal terminals[] = {
      {80, 24, 0, 0},  {80, 25, 0, 0},  {100, 30, 0, 0},  {200, 50, 0, 0}, {40, 40, 0, 0},
      {120, 20, 0, 0}, {81, 24, 0, 0},  {80, 24, 10, 20}, {80, 24, 9, 18}, {160, 48, 7, 14},
      {100, 40, 8, 8}, {300, 90, 0, 0}, {20, 5, 0, 0},    {132, 43, 0, 0},
  };
  for (const Terminal& t : terminals) {
    SCOPED_TRACE(testing::Message() << t.columns << " x " << t.rows << " cells of " << t.cell_width
                                    << " x " << t.cell_height);
    const pc::ScreenArea area = FitPicture(t.columns, t.rows, t.cell_width, t.cell_height);
    EXPECT_TRUE(area.width == t.columns || area.height == t.rows);
    EXPECT_LE(area.width, t.columns);
    EXPECT_LE(area.height, t.rows);
    // Within half a cell of 4:3 on the side that was not filled.
    const double w = t.cell_width > 0 ? t.cell_width : 1.0;
    const double h = t.cell_height > 0 ? t.cell_height : 2.0;
    const double slack =
        area.width == t.columns ? 0.5 * h / (area.height * h) : 0.5 * w / (area.width * w);
    EXPECT_NEAR(Aspect(area, t), 4.0 / 3.0, 4.0 / 3.0 * slack * 1.01);
    EXPECT_EQ(area.left, (t.columns - area.width) / 2);
    EXPECT_EQ(area.top, (t.rows - area.height) / 2);
  }
}

TEST(TerminalPictureFit, ThePictureOnACommonTerminalIsAsExpected) {
  // Cells twice as tall as wide: 24 rows make 8 * 24 / 3 = 64 columns.
  EXPECT_EQ(FitPicture(80, 24, 0, 0), (pc::ScreenArea{8, 0, 64, 24}));
  // A wide, short terminal: the height fills, the width is centred.
  EXPECT_EQ(FitPicture(200, 30, 0, 0), (pc::ScreenArea{60, 0, 80, 30}));
  // A tall terminal: the width fills, the height is centred.
  EXPECT_EQ(FitPicture(80, 60, 0, 0), (pc::ScreenArea{0, 15, 80, 30}));
  // Square cells.
  EXPECT_EQ(FitPicture(80, 80, 10, 10), (pc::ScreenArea{0, 10, 80, 60}));
}

TEST(TerminalPictureFit, ADegenerateTerminalStillGetsOneCell) {
  EXPECT_EQ(FitPicture(0, 0, 0, 0), (pc::ScreenArea{0, 0, 1, 1}));
  EXPECT_EQ(FitPicture(1, 1, 0, 0), (pc::ScreenArea{0, 0, 1, 1}));
}

}  // namespace
