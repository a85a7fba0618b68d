/*
 * Keeps one file-wide record of the graphics screen and passes drawing on to the emulated machine.
 * InitGraph fills the record after checking adapter and mode; the plotting functions consult it
 * before they touch the machine and end the program if graphics is not active. RestoreCrtMode
 * keeps the chosen adapter and size, so SetGraphMode can return to graphics without another
 * InitGraph.
 */
#include "display/graphics_device.h"

#include <algorithm>
#include <array>

#include "console/console.h"
#include "pc/adapters.h"
#include "pc/machine.h"

namespace {

struct GraphicsDeviceState {
  bool initialised = false;  // InitGraph succeeded
  // Separate from `initialised`, which stays true after RestoreCrtMode; the plotting functions
  // report the two states with different messages.
  bool in_graphics = false;
  int16_t adapter = 0;
  int16_t mode = 0;
  // maxColour doubles as a bit mask when plotting, so it has to be one less than a power of two.
  pc::GraphicsModeInfo info{0, 0, 0};
  int16_t result = grOk;
};

GraphicsDeviceState device;

[[noreturn]] void FailNotInitialised() {
  EndProgram(1, "BGI Error: Graphics not initialized (use InitGraph)\n");
}

void EnterMode() {
  pc::TheMachine().EnterGraphics(device.info.width, device.info.height);
  device.in_graphics = true;
}

}  // namespace

void DetectGraph(int16_t& adapter, int16_t& mode) {
  const int16_t detected = pc::DetectedAdapter(pc::TheMachine().adapter());
  if (detected == pc::kNoAdapter) {
    // `mode` is left as the caller had it.
    adapter = grNotDetected;
    device.result = grNotDetected;
    return;
  }
  adapter = detected;
  mode = pc::DetectedMode(detected);
  device.result = grOk;
}

int16_t GraphResult() {
  const int16_t code = device.result;
  device.result = grOk;
  return code;
}

std::string GraphErrorMsg(int16_t code) {
  switch (code) {
    case grOk:
      return "No error";
    case grNoInitGraph:
      return "Graphics not initialized (use InitGraph)";
    case grNotDetected:
      return "Graphics hardware not detected";
    case grInvalidMode:
      return "Invalid graphics mode for selected driver";
    case grInvalidDeviceNum:
      return "Invalid device number";
    default:
      return "Graphics error (" + std::to_string(code) + ")";
  }
}

void InitGraph(int16_t& adapter, int16_t& mode, std::string_view /*driver_path*/) {
  const int16_t fitted = pc::TheMachine().adapter();
  // Either the fitted adapter's own number or the number DetectGraph reports for it is accepted.
  const bool present = adapter == fitted || adapter == pc::DetectedAdapter(fitted);
  int16_t code = grOk;
  // Tested before presence, so this adapter gets its own code whether or not it is fitted.
  if (adapter == pc::kIbm8514) {
    code = grInvalidDeviceNum;  // no graphics mode of this adapter exists here
  } else if (adapter < pc::kCga || adapter > pc::kPc3270 || !present) {
    code = grNotDetected;
  } else if (auto info = pc::ModeInfo(adapter, mode)) {
    // The record changes only once the mode lookup has succeeded; a failed call leaves an earlier
    // mode usable.
    device.initialised = true;
    device.adapter = adapter;
    device.mode = mode;
    device.info = *info;
    EnterMode();
  } else {
    code = grInvalidMode;
  }
  if (code != grOk) adapter = code;
  device.result = code;
}

int16_t GetMaxX() {
  // The last column, not the width: 640 gives 639. It still answers after RestoreCrtMode.
  return device.initialised ? static_cast<int16_t>(device.info.width - 1) : 0;
}

int16_t GetMaxY() {
  return device.initialised ? static_cast<int16_t>(device.info.height - 1) : 0;
}

void PutPixel(int16_t x, int16_t y, int16_t colour) {
  if (!device.initialised) FailNotInitialised();
  if (!device.in_graphics) EndProgram(1, "BGI Error:  Not in graphics mode\n");
  pc::TheMachine().SetPixel(x, y, static_cast<uint8_t>(colour & device.info.maxColour));
}

void PutMarkedPixelRow(int16_t y, int16_t width, std::span<const uint8_t> colours, int16_t marker) {
  // Comes before the state checks, so an empty row is harmless even in text mode.
  if (colours.empty()) return;
  if (!device.initialised) FailNotInitialised();
  if (!device.in_graphics) EndProgram(1, "BGI Error:  Not in graphics mode\n");
  const uint8_t mask = static_cast<uint8_t>(device.info.maxColour);
  // The colours as the planes hold them, a piece of the row at a time.
  std::array<uint8_t, 512> held;
  // 1200 colours go out as pieces of 512, 512 and 176.
  for (size_t first = 0; first < colours.size(); first += held.size()) {
    const size_t count = std::min(held.size(), colours.size() - first);
    for (size_t i = 0; i < count; ++i) held[i] = colours[first + i] & mask;
    // `first` counts colours, not pixels: at width 2 the second piece starts at column 1024.
    pc::TheMachine().SetMarkedPixels(static_cast<int>(first) * width, y, width,
                                     static_cast<uint8_t>(marker & mask),
                                     std::span<const uint8_t>(held.data(), count));
  }
}

void RestoreCrtMode() {
  if (!device.in_graphics) return;
  device.in_graphics = false;
  pc::TheMachine().EnterText();
}

void SetGraphMode(int16_t mode) {
  if (!device.initialised) FailNotInitialised();
  // A mode the stored adapter lacks only sets the result code; the current mode and screen stay.
  if (auto info = pc::ModeInfo(device.adapter, mode)) {
    device.mode = mode;
    device.info = *info;
    EnterMode();
  } else {
    device.result = grInvalidMode;
  }
}

void ResetGraphicsDeviceState() {
  // Resets the record alone; the machine is not told to leave graphics.
  device = GraphicsDeviceState{};
}
