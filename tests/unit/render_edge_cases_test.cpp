// The renderer's observable contract, checked on the program's renderer and on the reference
// alike: colours at the iteration limit, the key test before each row, the rows it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "complex/complex.h"
#include "console/console.h"
#include "display/display_setup.h"
#include "display/graphics_device.h"
#include "picture/picture_state.h"
#include "program_fixture.h"
#include "render/escape_time.h"
#include "render/reference_renderer.h"

namespace {

struct Renderer {
  const char* name;
  void (*compute)();
};

void PrintTo(const Renderer& renderer, std::ostream* os) {
  *os << renderer.name;
}

void ReferenceThroughPutLogicalPixel() {
  ComputePictureReference(PutLogicalPixel);
}

class RenderEdgeCaseTest : public ProgramTest, public ::testing::WithParamInterface<Renderer> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    StartUp();
    SetGraphMode(GraphMode);
    SetRenderThreads(3);
  }
  void TearDown() override {
    SetRenderThreads(0);
    ProgramTest::TearDown();
  }

  // A picture of (max_col + 1) x (max_row + 1) pixels over the rectangle, fitted as set-up does.
  void SetRegion(Complex lower_left, Complex upper_right, int16_t max_col, int16_t max_row,
                 int16_t max_iter) {
    Picture.LowerLeft = lower_left;
    Picture.UpperRight = upper_right;
    Complex extent;
    ComplexSub(upper_right, lower_left, extent);
    Picture.Step.re = extent.re / (max_col + 1);
    Picture.Step.im = extent.im / (max_row + 1);
    Picture.MaxCol = max_col;
    Picture.MaxRow = max_row;
    Picture.StartRow = 0;
    Picture.MaxIter = max_iter;
  }

  // A one-pixel picture whose only point is c.
  void SetSinglePoint(Complex c, int16_t max_iter) {
    SetRegion(c, c, 0, 0, max_iter);
    Picture.Step = {1.0, 1.0};
  }

  void Render() { GetParam().compute(); }

  uint8_t Code(int x, int y) const { return Picture.Rows[y][x]; }
  // The colour of logical pixel (x, y) on the VGA's 640-wide mode.
  uint8_t Drawn(int x, int y) const { return Pixel(2 * x, y); }

  int LitDevicePixels() const {
    int lit = 0;
    for (int y = 0; y < Screen().frame.height; ++y)
      for (int x = 0; x < Screen().frame.width; ++x) lit += Pixel(x, y) != 0;
    return lit;
  }

  uint8_t ColourAt(int k) const { return static_cast<uint8_t>(Colours[k % ColourCount]); }
};

TEST_P(RenderEdgeCaseTest, TheOriginNeverEscapesAndGetsTheBackground) {
  SetSinglePoint({0.0, 0.0}, 10);
  EXPECT_EQ(ReferenceEscapeCount({0.0, 0.0}, 10), 11);
  Picture.Rows[0][0] = 0x55;
  Render();
  EXPECT_EQ(Code(0, 0), 0);
  EXPECT_EQ(Picture.Header.RowsDone, 1);
}

TEST_P(RenderEdgeCaseTest, APointOutsideTheCircleEscapesAtOnceInTheFirstColour) {
  SetSinglePoint({3.0, 0.0}, 10);
  EXPECT_EQ(ReferenceEscapeCount({3.0, 0.0}, 10), 0);
  Render();
  EXPECT_EQ(Code(0, 0), ColourAt(0));
  EXPECT_EQ(Drawn(0, 0), ColourAt(0));
}

// c = 0.5 runs 0.5, 0.75, 1.0625, 1.62890625, 3.15...: the fifth modulus is the first beyond 2,
// so the point escapes after exactly 4 iterations.
TEST_P(RenderEdgeCaseTest, OnlyEscapesBelowTheLimitAreColoured) {
  struct Case {
    int16_t limit;
    int expected_k;  // -1: background
  };
  for (const Case& c : {Case{3, -1}, Case{4, -1}, Case{5, 4}, Case{10, 4}}) {
    SCOPED_TRACE(c.limit);
    SetSinglePoint({0.5, 0.0}, c.limit);
    Render();
    const uint8_t expected = c.expected_k < 0 ? 0 : ColourAt(c.expected_k);
    EXPECT_EQ(Code(0, 0), expected);
    EXPECT_EQ(Drawn(0, 0), expected);
  }
}

// Only a repeat of both parts is a cycle. 0.5 + 0.5i runs (0.5, 1), (-0.25, 1.5),
// (-1.6875, -0.25), (3.28..., 1.34...): its first iterate repeats the real part of c, and it
// escapes after 4 iterations. 1.25i runs (-1.5625, 1.25), repeating the imaginary part, and
// escapes after 1.
TEST_P(RenderEdgeCaseTest, APartThatRepeatsAloneIsNoCycle) {
  struct Case {
    Complex c;
    int k;
  };
  for (const Case& c : {Case{{0.5, 0.5}, 4}, Case{{0.0, 1.25}, 1}}) {
    SCOPED_TRACE(c.k);
    SetSinglePoint(c.c, 100);
    Render();
    EXPECT_EQ(Code(0, 0), ColourAt(c.k));
  }
}

TEST_P(RenderEdgeCaseTest, AKeyDuringARowStopsAfterThatRowAndStaysUnread) {
  SetRegion({-2.0, -1.125}, {1.0, 1.125}, 39, 29, 50);
  for (auto& row : Picture.Rows) row.fill(0x77);
  host->TypeAfterKeyWaitingCalls(3, "q");  // during row 1
  Render();
  EXPECT_EQ(Picture.Header.RowsDone, 2);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), 'q');
  EXPECT_NE(Code(20, 1), 0x77);
  EXPECT_EQ(Code(20, 2), 0x77);
  for (int x = 0; x <= 39; ++x) EXPECT_EQ(Drawn(x, 2), 0) << x;
}

TEST_P(RenderEdgeCaseTest, AKeyWaitingAtTheStartDrawsOnlyTheCornerMarker) {
  SetRegion({-2.0, -1.125}, {1.0, 1.125}, 39, 29, 50);
  Picture.StartRow = 7;
  Picture.Rows[7].fill(0x77);
  host->TypeAfterKeyWaitingCalls(1, "x");
  Render();
  EXPECT_EQ(Picture.Header.RowsDone, 7);
  EXPECT_EQ(Code(0, 7), 0x77);
  EXPECT_EQ(Drawn(39, 29), MaxColour);
  EXPECT_EQ(Pixel(2 * 39 + 1, 29), MaxColour);
  EXPECT_EQ(LitDevicePixels(), 2);
  EXPECT_EQ(GetKey(), 'x');
}

TEST_P(RenderEdgeCaseTest, AStartRowBeyondTheLastRowDrawsOnlyTheCornerMarker) {
  SetRegion({-2.0, -1.125}, {1.0, 1.125}, 9, 9, 50);
  Picture.StartRow = 10;
  Render();
  EXPECT_EQ(Picture.Header.RowsDone, 10);
  EXPECT_EQ(Drawn(9, 9), MaxColour);
  EXPECT_EQ(LitDevicePixels(), 2);
}

TEST_P(RenderEdgeCaseTest, RowsAreClearedBeyondTheLastColumnAndOthersAreLeftAlone) {
  SetRegion({-2.0, -1.125}, {1.0, 1.125}, 99, 9, 50);
  Picture.StartRow = 2;
  for (auto& row : Picture.Rows) row.fill(0xAB);
  Render();
  EXPECT_EQ(Picture.Header.RowsDone, 10);
  for (int y = 2; y <= 9; ++y) {
    EXPECT_TRUE(std::all_of(Picture.Rows[y].begin() + 100, Picture.Rows[y].end(), [](uint8_t b) {
      return b == 0;
    })) << y;
    EXPECT_NE(Code(0, y), 0xAB);
  }
  EXPECT_EQ(Code(5, 1), 0xAB);
  EXPECT_EQ(Code(5, 10), 0xAB);
}

TEST_P(RenderEdgeCaseTest, ANegativeWidthClearsTheRowsAndDrawsNoPixelOfThem) {
  SetRegion({-2.0, -1.125}, {1.0, 1.125}, 9, 4, 50);
  Picture.MaxCol = -1;
  Picture.Rows[3].fill(0xAB);
  Render();
  EXPECT_EQ(Picture.Header.RowsDone, 5);
  EXPECT_TRUE(std::all_of(Picture.Rows[3].begin(), Picture.Rows[3].end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(LitDevicePixels(), 0);  // the corner marker at x = -1 falls off the screen
}

TEST_P(RenderEdgeCaseTest, AResumedPictureContinuesWithTheRowsOfAnUninterruptedRun) {
  SetRegion({-0.75, 0.1}, {-0.74, 0.1075}, 59, 44, 300);
  Render();
  const auto whole = Picture.Rows;

  for (auto& row : Picture.Rows) row.fill(0);
  host->TypeAfterKeyWaitingCalls(18, "k");
  Render();
  ASSERT_EQ(Picture.Header.RowsDone, 17);
  EXPECT_EQ(GetKey(), 'k');
  Picture.StartRow = Picture.Header.RowsDone;
  Render();
  EXPECT_EQ(Picture.Header.RowsDone, 45);
  EXPECT_EQ(Picture.Rows, whole);
}

TEST_P(RenderEdgeCaseTest, EveryLimitAFileCanHoldTerminates) {
  // The interior point -0.1 + 0.1i under the largest limit, and negative limits, which colour
  // nothing, not even a point that escapes at once.
  SetSinglePoint({-0.1, 0.1}, std::numeric_limits<int16_t>::max());
  Render();
  EXPECT_EQ(Code(0, 0), 0);
  for (int16_t limit : {int16_t{0}, int16_t{-1}, std::numeric_limits<int16_t>::min()}) {
    SCOPED_TRACE(limit);
    SetSinglePoint({3.0, 0.0}, limit);
    Picture.Rows[0][0] = 0x55;
    Render();
    EXPECT_EQ(Code(0, 0), 0);
    EXPECT_EQ(Picture.Header.RowsDone, 1);
  }
}

// Beyond about 1.3e154 the squared modulus rounds to infinity, so such points escape at once;
// an infinite step makes the columns NaN, which never escape.
TEST_P(RenderEdgeCaseTest, CornersBeyondTheDoubleRangeEndWithoutAHang) {
  SetRegion({1e200, 1e200}, {2e200, 2e200}, 3, 2, 100);
  Render();
  for (int x = 0; x <= 3; ++x) EXPECT_EQ(Code(x, 1), ColourAt(0)) << x;

  const double huge = std::numeric_limits<double>::max();
  SetRegion({-huge, -1.0}, {huge, 1.0}, 3, 2, 100);
  ASSERT_TRUE(std::isinf(Picture.Step.re));
  Render();
  EXPECT_EQ(Picture.Header.RowsDone, 3);
  for (int x = 0; x <= 3; ++x) EXPECT_EQ(Code(x, 1), 0) << x;
}

TEST_P(RenderEdgeCaseTest, AStateBeyondThePixelStoreComputesNothing) {
  struct Case {
    int16_t max_col, max_row, start_row;
  };
  for (const Case& c : {Case{360, 10, 0}, Case{10, 350, 0}, Case{10, 10, -1}}) {
    SCOPED_TRACE(std::to_string(c.max_col) + " " + std::to_string(c.max_row));
    SetRegion({-2.0, -1.125}, {1.0, 1.125}, c.max_col, c.max_row, 50);
    Picture.StartRow = c.start_row;
    Picture.Rows[0].fill(0xAB);
    Render();
    EXPECT_EQ(Picture.Header.RowsDone, c.start_row);
    EXPECT_EQ(Code(0, 0), 0xAB);
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, RenderEdgeCaseTest,
                         ::testing::Values(Renderer{"Program", ComputePicture},
                                           Renderer{"Reference", ReferenceThroughPutLogicalPixel}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
