// The graphics device the program draws through: adapter detection, result codes and their
// messages, entering graphics and text modes, the screen's extent, plotting one pixel.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr int16_t grOk = 0;
inline constexpr int16_t grNoInitGraph = -1;
inline constexpr int16_t grNotDetected = -2;
inline constexpr int16_t grInvalidMode = -10;
inline constexpr int16_t grInvalidDeviceNum = -15;

// Reports the adapter present (1-7, 9 or 10) and its mode; with none, adapter and result -2.
void DetectGraph(int16_t& adapter, int16_t& mode);
// The last result code (0 for success); reading it resets it to 0.
int16_t GraphResult();
std::string GraphErrorMsg(int16_t code);
// Enters `mode` on `adapter`. On failure the negative code goes into `adapter` and the result
// code. The driver-file location is accepted and not needed: no driver files exist.
void InitGraph(int16_t& adapter, int16_t& mode, std::string_view driver_path);
int16_t GetMaxX();
int16_t GetMaxY();
// Plots one pixel; points off the screen are ignored. Colour numbers outside the mode's range
// are drawn as the adapter's hardware draws them: only the low bits its planes hold count
// (four bits on 16-colour modes, two on 4-colour modes, one on 2-colour modes), so -1 is the
// highest colour and 16 is 0 on a 16-colour mode.
void PutPixel(int16_t x, int16_t y, int16_t colour);
// Row y from column 0, `width` pixels a colour: for each colour in turn, its pixels plotted in
// `marker` and then in the colour, exactly as PutPixel would plot them one by one.
void PutMarkedPixelRow(int16_t y, int16_t width, std::span<const uint8_t> colours, int16_t marker);
// Back to the text mode that was current when graphics was entered, screen cleared; in text
// mode nothing.
void RestoreCrtMode();
// Enters `mode` again, screen cleared to colour 0.
void SetGraphMode(int16_t mode);

void ResetGraphicsDeviceState();
