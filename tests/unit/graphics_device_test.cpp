/*
 * Drives the graphics device by itself through detection, entry, drawing and the return to text
 * mode. DetectGraph fills in an adapter and a mode, InitGraph enters graphics with them, and
 * GraphResult tells how that went. EnteredGraphicsTest takes these steps before its tests, while
 * GraphicsDeviceTest leaves them to each test. Drawing in the wrong state ends the run, so such
 * calls go through RunProgram and are judged by exit code and transcript.
 */
#include <gtest/gtest.h>

#include "display/graphics_device.h"
#include "pc/adapters.h"
#include "program_fixture.h"

namespace {

class GraphicsDeviceTest : public ProgramTest {};

struct AdapterCase {
  int16_t fitted;
  int16_t detected;
  int16_t mode;  // the mode the program enters
  int16_t max_x;
  int16_t max_y;
};

// The adapters a PC can carry, with what detection reports and the size of the mode entered.
const AdapterCase kAdapters[] = {
    {pc::kCga, 1, 0, 319, 199},    {pc::kMcga, 2, 0, 319, 199},    {pc::kEga, 3, 1, 639, 349},
    {pc::kEga64, 4, 0, 639, 199},  {pc::kEgaMono, 5, 3, 639, 349}, {pc::kHercMono, 7, 0, 719, 347},
    {pc::kAtt400, 1, 0, 319, 199}, {pc::kVga, 9, 1, 639, 349},     {pc::kPc3270, 10, 0, 719, 349},
};

TEST_F(GraphicsDeviceTest, DetectionReportsEachAdapterAndItsModeHasTheTablesSize) {
  for (const auto& c : kAdapters) {
    SCOPED_TRACE(c.fitted);
    UseAdapter(c.fitted);
    // No row of the table has -99, so a DetectGraph that left the adapter unwritten would fail.
    int16_t adapter = -99, mode = -99;
    DetectGraph(adapter, mode);
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_EQ(adapter, c.detected);
    int16_t entered_mode = c.mode;
    InitGraph(adapter, entered_mode, "T:");
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_EQ(adapter, c.detected);
    EXPECT_EQ(GetMaxX(), c.max_x);
    EXPECT_EQ(GetMaxY(), c.max_y);
    EXPECT_TRUE(machine->InGraphics());
    EXPECT_EQ(Screen().frame.width, c.max_x + 1);
    EXPECT_EQ(Screen().frame.height, c.max_y + 1);
  }
}

TEST_F(GraphicsDeviceTest, TheAttAdapterIsNeverDetectedButItsModeCanBeEntered) {
  UseAdapter(pc::kAtt400);
  int16_t adapter = 0, mode = 0;
  DetectGraph(adapter, mode);
  EXPECT_EQ(adapter, pc::kCga);
  adapter = pc::kAtt400;
  InitGraph(adapter, mode, "T:");
  EXPECT_EQ(GraphResult(), grOk);
  EXPECT_EQ(GetMaxX(), 319);
}

TEST_F(GraphicsDeviceTest, NoAdapterGivesMinusTwoOnceThenZero) {
  UseAdapter(pc::kNoAdapter);
  int16_t adapter = 9, mode = 0;
  DetectGraph(adapter, mode);
  EXPECT_EQ(adapter, grNotDetected);
  EXPECT_EQ(GraphResult(), -2);
  // Reading the result resets it, so a caller that needs the code twice must keep it.
  EXPECT_EQ(GraphResult(), 0);
  EXPECT_EQ(GraphErrorMsg(-2), "Graphics hardware not detected");
}

TEST_F(GraphicsDeviceTest, EnteringTheIbm8514FailsWithMinusFifteenInTheAdapterArgument) {
  UseAdapter(pc::kIbm8514);
  int16_t adapter = 0, mode = 0;
  DetectGraph(adapter, mode);
  // Detection succeeds for this adapter; only entry fails, and InitGraph then overwrites the
  // adapter argument with the error code.
  EXPECT_EQ(adapter, 6);
  InitGraph(adapter, mode, "T:");
  EXPECT_EQ(adapter, -15);
  EXPECT_EQ(GraphResult(), -15);
  EXPECT_FALSE(machine->InGraphics());
  EXPECT_FALSE(GraphErrorMsg(-15).empty());
}

TEST_F(GraphicsDeviceTest, EveryCodeTheDeviceGivesHasAMessage) {
  for (int16_t code : {grOk, grNoInitGraph, grNotDetected, grInvalidMode, grInvalidDeviceNum}) {
    EXPECT_FALSE(GraphErrorMsg(code).empty()) << code;
  }
  EXPECT_NE(GraphErrorMsg(-10), GraphErrorMsg(-15));
}

class EnteredGraphicsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    int16_t adapter = 0, mode = 0;
    DetectGraph(adapter, mode);
    // Mode 1 replaces the detected one and gives the 640 by 350 pixels and 16 colours that the
    // tests below count on.
    mode = 1;
    InitGraph(adapter, mode, "T:");
    ASSERT_EQ(GraphResult(), grOk);
  }
};

TEST_F(EnteredGraphicsTest, PixelsOffTheScreenAreIgnored) {
  PutPixel(639, 349, 7);
  for (auto [x, y] : {std::pair{640, 0}, {0, 350}, {-1, 0}, {0, -1}, {640, 350}}) {
    PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 15);
  }
  // Clamping instead of ignoring would show here: (640, 0) would land on (639, 0), (-1, 0) on (0,
  // 0), and (640, 350) would turn the 7 into 15.
  EXPECT_EQ(Pixel(639, 349), 7);
  EXPECT_EQ(Pixel(0, 0), 0);
  EXPECT_EQ(Pixel(639, 0), 0);
  EXPECT_EQ(Pixel(0, 349), 0);
}

TEST_F(EnteredGraphicsTest, ColourNumbersOutsideTheModeAreDrawnByTheirLowBits) {
  // The low four bits decide: 17 is 16 + 1 and gives 1, while -6 ends in binary 1010 and gives 10.
  const std::pair<int16_t, uint8_t> cases[] = {{15, 15}, {16, 0},  {17, 1},
                                               {-1, 15}, {-6, 10}, {255, 15}};
  int16_t x = 0;
  for (auto [colour, drawn] : cases) {
    PutPixel(x, 0, colour);
    EXPECT_EQ(Pixel(x, 0), drawn) << colour;
    ++x;
  }
}

TEST_F(EnteredGraphicsTest, AMarkedRowIsDrawnByTheLowBitsOfItsColours) {
  // More colours than the device copies at a time, beyond the frame's 640 pixels at width 2.
  std::vector<uint8_t> colours(700);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 7);
  PutMarkedPixelRow(3, 2, colours, -1);
  // Two device pixels share one entry: columns 6 and 7 show colours[3], where 21 & 15 = 5. Column
  // 639 shows entry 319, so entries from 320 on fall off the frame.
  for (int x = 0; x < 640; ++x) {
    ASSERT_EQ(Pixel(x, 3), colours[x / 2] & 15) << x;
  }
}

TEST_F(GraphicsDeviceTest, FourColourModesKeepTwoBits) {
  UseAdapter(pc::kCga);
  int16_t adapter = 0, mode = 0;
  DetectGraph(adapter, mode);
  InitGraph(adapter, mode, "T:");
  // 13 is binary 1101, whose low two bits give 1.
  PutPixel(0, 0, 13);
  PutPixel(1, 0, -1);
  EXPECT_EQ(Pixel(0, 0), 1);
  EXPECT_EQ(Pixel(1, 0), 3);
}

TEST_F(EnteredGraphicsTest, RestoreCrtModeClearsToTextAndDoesNothingInTextMode) {
  machine->WriteTeletype("x");
  RestoreCrtMode();
  EXPECT_FALSE(machine->InGraphics());
  // Finding this on row 0 at the end shows that the first restore cleared the screen and the
  // second left it alone.
  machine->WriteTeletype("text");
  RestoreCrtMode();
  EXPECT_EQ(TextLine(0), "text");
}

TEST_F(EnteredGraphicsTest, SetGraphModeClearsTheScreenToColourZero) {
  PutPixel(5, 5, 9);
  RestoreCrtMode();
  // The earlier InitGraph still counts after RestoreCrtMode, so graphics can be entered again
  // without another one.
  SetGraphMode(1);
  EXPECT_TRUE(machine->InGraphics());
  EXPECT_EQ(Pixel(5, 5), 0);
  EXPECT_EQ(GetMaxY(), 349);
}

TEST_F(GraphicsDeviceTest, DrawingBeforeGraphicsIsEnteredEndsTheRunWithExitCodeOne) {
  const std::function<void()> uses[] = {
      [] { PutPixel(0, 0, 1); },
      [] { SetGraphMode(1); },
      [] { PutMarkedPixelRow(0, 2, std::vector<uint8_t>{1}, 15); },
  };
  for (const auto& use : uses) {
    // Fitting an adapter also empties the transcript, which the exact comparison in each pass
    // needs.
    UseAdapter(pc::kVga);
    EXPECT_EQ(RunProgram(use), 1);
    EXPECT_EQ(host->transcript(), "BGI Error: Graphics not initialized (use InitGraph)\n");
  }
}

TEST_F(EnteredGraphicsTest, DrawingInTextModeEndsTheRunWithExitCodeOne) {
  RestoreCrtMode();
  EXPECT_EQ(RunProgram([] { PutPixel(0, 0, 1); }), 1);
  EXPECT_EQ(host->transcript(), "BGI Error:  Not in graphics mode\n");
  // The transcript gathers over runs on the same machine, so it is emptied before the second
  // message is compared.
  host->ClearTranscript();
  EXPECT_EQ(RunProgram([] { PutMarkedPixelRow(0, 2, std::vector<uint8_t>{1}, 15); }), 1);
  EXPECT_EQ(host->transcript(), "BGI Error:  Not in graphics mode\n");
}

}  // namespace
