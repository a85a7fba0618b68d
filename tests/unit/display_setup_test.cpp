/*
 * Starts the display on emulated adapters and checks the driver, mode, palette and colour limits
 * left in global variables. A test that needs a certain adapter calls UseAdapter before StartUp or
 * InitDisplay, which act on what is fitted. Start-up stays in text mode, so pixels are read only
 * after SetGraphMode. Runs meant to end go through RunProgram, and their exit code and transcript
 * are then compared.
 */
#include <gtest/gtest.h>

#include "console/console.h"
#include "display/display_setup.h"
#include "display/graphics_device.h"
#include "pc/adapters.h"
#include "picture/picture_state.h"
#include "program_fixture.h"

namespace {

class DisplaySetupTest : public ProgramTest {};

struct SetupCase {
  int16_t fitted;
  int16_t driver;
  int16_t mode;
  int16_t colour_count;
  const ColourTable* colours;
  int16_t max_colour;
  int16_t screen_max_col;
  int logical_width;  // device pixels per logical pixel
};

const SetupCase kSetups[] = {
    {pc::kCga, 1, 0, 54, &CgaColours, 3, 319, 1},
    {pc::kMcga, 2, 0, 54, &CgaColours, 3, 319, 1},
    {pc::kEga, 3, 1, 56, &EgaColours, 15, 319, 2},
    {pc::kEga64, 4, 0, 56, &EgaColours, 15, 319, 2},
    {pc::kEgaMono, 5, 3, 56, &MonoColours, 1, 319, 2},
    {pc::kHercMono, 7, 0, 56, &MonoColours, 1, 359, 2},
    {pc::kAtt400, 1, 0, 54, &CgaColours, 3, 319, 1},
    {pc::kVga, 9, 1, 56, &EgaColours, 15, 319, 2},
    {pc::kPc3270, 10, 0, 56, &MonoColours, 1, 359, 2},
};

TEST_F(DisplaySetupTest, EachAdapterGetsItsModePaletteAndLogicalWidth) {
  for (const auto& c : kSetups) {
    SCOPED_TRACE(c.fitted);
    UseAdapter(c.fitted);
    StartUp();
    EXPECT_EQ(GraphDriver, c.driver);
    EXPECT_EQ(GraphMode, c.mode);
    EXPECT_EQ(ColourCount, c.colour_count);
    EXPECT_EQ(Colours, *c.colours);
    EXPECT_EQ(MaxColour, c.max_colour);
    EXPECT_EQ(ScreenMaxCol, c.screen_max_col);
    EXPECT_FALSE(machine->InGraphics());

    SetGraphMode(GraphMode);
    PutLogicalPixel(3, 2, 1);
    // At width 2 logical column 3 covers device columns 6 and 7, so 5 and 8 must stay 0; at width
    // 1 it is column 3 alone.
    EXPECT_EQ(Pixel(3 * c.logical_width, 2), 1);
    EXPECT_EQ(Pixel(3 * c.logical_width + c.logical_width - 1, 2), 1);
    EXPECT_EQ(Pixel(3 * c.logical_width + c.logical_width, 2), 0);
    EXPECT_EQ(Pixel(3 * c.logical_width - 1, 2), 0);

    // A whole row at once covers the logical pixels as PutLogicalPixel does, one by one.
    std::vector<uint8_t> colours(static_cast<size_t>(ScreenMaxCol) + 1);
    // The values run from 0 to 4, so some exceed a MaxColour of 3 or 1 and need masking: 4 is
    // drawn as 0 there, but as 4 where MaxColour is 15.
    for (size_t x = 0; x < colours.size(); ++x) colours[x] = static_cast<uint8_t>(x % 5);
    PutMarkedLogicalRow(5, colours, MaxColour);
    for (int16_t x = 0; x <= ScreenMaxCol; ++x) PutLogicalPixel(x, 6, colours[x]);
    for (int x = 0; x <= GetMaxX(); ++x) ASSERT_EQ(Pixel(x, 5), Pixel(x, 6)) << x;
    EXPECT_EQ(Pixel(4 * c.logical_width, 5), 4 & MaxColour);
  }
}

TEST_F(DisplaySetupTest, ThePalettesFollowTheirFormulas) {
  const std::vector<int16_t> cga_start = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 1};
  // Pairs of n and n + 8 repeat four times before n grows, so n from 1 to 7 fills 7 * 8 = 56
  // entries.
  const std::vector<int16_t> ega_start = {1,  9, 1,  9, 1,  9, 1,  9, 2,
                                          10, 2, 10, 2, 10, 2, 10, 3, 11};
  const std::vector<int16_t> ega_end = {7, 15, 7, 15, 7, 15, 7, 15};
  const std::vector<int16_t> mono_start = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1};
  EXPECT_EQ(std::vector<int16_t>(CgaColours.begin(), CgaColours.begin() + 19), cga_start);
  // Blocks of six run through 1, 2, 3: entry 53 is in block 8, and 8 % 3 + 1 = 3. Entries 54 and
  // 55 lie past the 54 that CGA counts.
  EXPECT_EQ(CgaColours[53], 3);
  EXPECT_EQ(CgaColours[54], 0);
  EXPECT_EQ(CgaColours[55], 0);
  EXPECT_EQ(std::vector<int16_t>(EgaColours.begin(), EgaColours.begin() + 18), ega_start);
  EXPECT_EQ(std::vector<int16_t>(EgaColours.end() - 8, EgaColours.end()), ega_end);
  EXPECT_EQ(std::vector<int16_t>(MonoColours.begin(), MonoColours.begin() + 16), mono_start);
  EXPECT_EQ(MonoColours[55], 1);
}

TEST_F(DisplaySetupTest, StartUpSetsLightBlueOnBlackWithoutDirectWritesAndClearsThePicture) {
  Picture.PictureInMemory = true;
  Picture.FileName.assign("old.pic");
  StartUp();
  EXPECT_EQ(machine->Attribute(), 0x09);
  EXPECT_FALSE(DirectScreenWritesOn());
  EXPECT_FALSE(Picture.PictureInMemory);
  EXPECT_EQ(Picture.FileName.view(), "");
}

TEST_F(DisplaySetupTest, NoAdapterEndsTheRunWithTheDevicesMessageAndExitCodeZero) {
  UseAdapter(pc::kNoAdapter);
  // An exit code, even 0, means the run was ended; a call that simply returns gives none.
  EXPECT_EQ(RunProgram(InitDisplay), 0);
  EXPECT_EQ(host->transcript(), "Sorry, I can't cope with this:  Graphics hardware not detected\n");
}

TEST_F(DisplaySetupTest, TheIbm8514StartsInTextModeWithTheMonochromePaletteAndFailsAtGraphics) {
  UseAdapter(pc::kIbm8514);
  StartUp();
  // The failed entry leaves its error code here in place of a driver number, yet start-up goes on;
  // the run ends only at SetGraphMode.
  EXPECT_EQ(GraphDriver, -15);
  EXPECT_EQ(Colours, MonoColours);
  EXPECT_EQ(MaxColour, 1);
  EXPECT_FALSE(machine->InGraphics());
  EXPECT_EQ(RunProgram([] { SetGraphMode(GraphMode); }), 1);
  EXPECT_EQ(host->transcript(), "BGI Error: Graphics not initialized (use InitGraph)\n");
}

}  // namespace
