// Display set-up: adapter detection, the one graphics mode of the run, the palette the renderer
// cycles through, the picture's logical width, and the logical pixel.
#pragma once

#include <array>
#include <cstdint>
#include <span>

using ColourTable = std::array<int16_t, 56>;

// The three palettes, by their formulas.
inline constexpr ColourTable MakeCgaColours() {
  ColourTable table{};
  for (int i = 0; i < 54; ++i) table[i] = static_cast<int16_t>(1 + (i % 18) / 6);
  return table;
}
inline constexpr ColourTable MakeEgaColours() {
  ColourTable table{};
  for (int i = 0; i < 56; ++i) table[i] = static_cast<int16_t>((1 + i / 8) + 8 * (i % 2));
  return table;
}
inline constexpr ColourTable MakeMonoColours() {
  ColourTable table{};
  for (int i = 0; i < 56; ++i) table[i] = static_cast<int16_t>(i % 8 < 4 ? 0 : 1);
  return table;
}

inline constexpr ColourTable CgaColours = MakeCgaColours();
inline constexpr ColourTable EgaColours = MakeEgaColours();
inline constexpr ColourTable MonoColours = MakeMonoColours();

// Display parameters, set once by InitDisplay.
extern int16_t GraphDriver;
extern int16_t GraphMode;
extern int16_t ColourCount;
extern int16_t MaxColour;
extern int16_t ScreenMaxCol;
extern ColourTable Colours;

// Prepares the console, detects the adapter, chooses mode, palette and logical width, and
// leaves the screen in text mode. Ends the run (exit code 0) when no adapter is detected.
void InitDisplay();

// Plots logical pixel (x, y): one device pixel on the 320-wide adapters, two side by side on
// the others.
void PutLogicalPixel(int16_t x, int16_t y, int16_t colour);
// Logical row y from column 0: for each colour in turn, PutLogicalPixel in `marker` and then in
// the colour, in one call.
void PutMarkedLogicalRow(int16_t y, std::span<const uint8_t> colours, int16_t marker);

void ResetDisplayState();
