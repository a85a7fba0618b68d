#include "display/display_setup.h"

#include <string>

#include "console/console.h"
#include "display/graphics_device.h"
#include "picture/picture_state.h"

int16_t GraphDriver = 0;
int16_t GraphMode = 0;
int16_t ColourCount = 0;
int16_t MaxColour = 0;
int16_t ScreenMaxCol = 0;
ColourTable Colours{};

namespace {

bool OneDevicePixelWide(int16_t driver) {
  return driver == 1 || driver == 2 || driver == 6 || driver == 8;
}

}  // namespace

void InitDisplay() {
  SelectTextMode(StartTextMode);
  SetTextColour(9);
  SetBackgroundColour(0);
  DirectScreenWrites(false);

  Picture.PictureInMemory = false;
  Picture.FileName.assign("");

  DetectGraph(GraphDriver, GraphMode);
  const int16_t code = GraphResult();
  if (code != grOk) {
    // A message that ends the run: the host shows it on standard output too.
    EndProgram(0, "Sorry, I can't cope with this:  " + GraphErrorMsg(code) + "\n");
  }

  switch (GraphDriver) {
    case 3:
    case 9:
      GraphMode = 1;
      break;
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
    case 10:
      GraphMode = 0;
      break;
    default:
      break;  // the detected mode stays
  }

  InitGraph(GraphDriver, GraphMode, "T:");

  if (OneDevicePixelWide(GraphDriver)) {
    ColourCount = 54;
    Colours = CgaColours;
    MaxColour = 3;
    ScreenMaxCol = GetMaxX();
  } else if (GraphDriver == 3 || GraphDriver == 4 || GraphDriver == 9) {
    ColourCount = 56;
    Colours = EgaColours;
    MaxColour = 15;
    ScreenMaxCol = static_cast<int16_t>(GetMaxX() / 2);
  } else {
    ColourCount = 56;
    Colours = MonoColours;
    MaxColour = 1;
    ScreenMaxCol = static_cast<int16_t>(GetMaxX() / 2);
  }

  // The 350 row buffers are static storage of the picture state (picture_state.h): they exist
  // from the start of the run, so there is nothing to allocate here and nothing can fail.

  RestoreCrtMode();
}

void PutLogicalPixel(int16_t x, int16_t y, int16_t colour) {
  if (OneDevicePixelWide(GraphDriver)) {
    PutPixel(x, y, colour);
  } else {
    PutPixel(static_cast<int16_t>(2 * x), y, colour);
    PutPixel(static_cast<int16_t>(2 * x + 1), y, colour);
  }
}

void PutMarkedLogicalRow(int16_t y, std::span<const uint8_t> colours, int16_t marker) {
  PutMarkedPixelRow(y, OneDevicePixelWide(GraphDriver) ? 1 : 2, colours, marker);
}

void ResetDisplayState() {
  GraphDriver = GraphMode = ColourCount = MaxColour = ScreenMaxCol = 0;
  Colours = ColourTable{};
}
