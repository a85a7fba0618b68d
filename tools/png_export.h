// A picture file's computed rows as a PNG image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_reader.h"

namespace pic {

enum class PngPalette { kEga, kCga, kMono };

struct Rgb {
  uint8_t r, g, b;
};

// The colours of a palette, indexed by colour code: the sixteen PC colours, the four of the
// 320 x 200 mode, or the two of a monochrome mode.
std::vector<Rgb> PaletteColours(PngPalette palette);

struct PngOptions {
  PngPalette palette = PngPalette::kEga;
  bool square = false;  // one image pixel per logical pixel (times the scale)
  int scale = 1;        // whole-number enlargement
};

struct ImageSize {
  int width = 0;
  int height = 0;
};

// The image size of a picture: logical pixels times the scale, then, unless square, one side
// stretched so that a logical pixel shows the shape of its step in the complex plane.
ImageSize PngImageSize(const PictureHeader& header, const PngOptions& options);

// Writes the picture as an indexed PNG under `path`, replacing any file there only once the
// image is complete; rows not yet computed are transparent. Empty on success, else the reason.
std::string WritePicturePng(const PictureFileContents& picture, const PngOptions& options,
                            const std::string& path);

}  // namespace pic
