// A picture file's computed rows as a PNG image.
#pragma once

#include <string>

#include "picture_reader.h"

namespace pic {

enum class PngPalette { kEga, kCga, kMono };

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

// Writes the picture as an indexed PNG under `path`, replacing any file there as a whole
// (pc::ReplaceFile); rows not yet computed are transparent. Empty on success, else the reason.
std::string WritePicturePng(const PictureFileContents& picture, const PngOptions& options,
                            const std::string& path);

}  // namespace pic
