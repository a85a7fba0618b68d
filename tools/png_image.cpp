#include "png_image.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "pc/code_page.h"
#include "picture/number_text.h"

namespace pic {
namespace {

// The sixteen standard PC colours of the 16-colour modes.
constexpr std::array<Rgb, 16> kEgaColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};
// The 320 x 200 four-colour mode: black background, light green, light red, yellow.
constexpr std::array<Rgb, 4> kCgaColours = {
    {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0x55}, {0xFF, 0x55, 0x55}, {0xFF, 0xFF, 0x55}}};
// The two-colour modes: background and foreground.
constexpr std::array<Rgb, 2> kMonoColours = {{{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}}};

// Width over height of one logical pixel in the plane: the step across over the step down;
// 1 when the corners give no usable shape.
double PixelShape(const PictureHeader& header) {
  const double re =
      HeaderTextToReal(header.ReMaxText.view()) - HeaderTextToReal(header.ReMinText.view());
  const double im =
      HeaderTextToReal(header.ImMaxText.view()) - HeaderTextToReal(header.ImMinText.view());
  const double shape = (re / (header.HdrMaxCol + 1)) / (im / (header.HdrMaxRow + 1));
  if (!std::isfinite(shape) || !(shape > 0)) return 1;
  return std::clamp(shape, 1.0 / 4, 4.0);
}

// A text chunk's text: a text of the picture file in UTF-8, NUL (which would end the text) shown
// as "?".
std::string ChunkText(std::string_view text) {
  std::string result = pc::Utf8FromCodePage(text);
  std::replace(result.begin(), result.end(), '\0', '?');
  return result;
}

}  // namespace

std::vector<Rgb> PaletteColours(PngPalette palette) {
  switch (palette) {
    case PngPalette::kCga:
      return {kCgaColours.begin(), kCgaColours.end()};
    case PngPalette::kMono:
      return {kMonoColours.begin(), kMonoColours.end()};
    case PngPalette::kEga:
      break;
  }
  return {kEgaColours.begin(), kEgaColours.end()};
}

ImageSize PngImageSize(const PictureHeader& header, const PngOptions& options) {
  ImageSize size{(header.HdrMaxCol + 1) * options.scale, (header.HdrMaxRow + 1) * options.scale};
  if (options.square) return size;
  const double shape = PixelShape(header);
  if (shape > 1) {
    size.width = static_cast<int>(std::lround(size.width * shape));
  } else {
    size.height = static_cast<int>(std::lround(size.height / shape));
  }
  return size;
}

PngImage MakePngImage(const PictureFileContents& picture, const PngOptions& options) {
  const PictureHeader& header = picture.header;
  const ImageSize size = PngImageSize(header, options);
  const int columns = header.HdrMaxCol + 1;
  const int rows = header.HdrMaxRow + 1;
  const std::vector<Rgb> colours = PaletteColours(options.palette);
  const auto transparent = static_cast<uint8_t>(colours.size());
  const auto mask = static_cast<uint8_t>(colours.size() - 1);

  PngImage image;
  image.width = size.width;
  image.height = size.height;
  for (const Rgb& c : colours) image.palette.push_back({c.r, c.g, c.b});
  image.palette.push_back({0, 0, 0});
  image.rows.assign(static_cast<size_t>(size.height),
                    std::vector<uint8_t>(static_cast<size_t>(size.width)));
  for (int y = 0; y < size.height; ++y) {
    const auto row = static_cast<size_t>(static_cast<int64_t>(y) * rows / size.height);
    for (int x = 0; x < size.width; ++x) {
      const auto column = static_cast<size_t>(static_cast<int64_t>(x) * columns / size.width);
      image.rows[y][x] = row < picture.rows.size() ? picture.rows[row][column] & mask : transparent;
    }
  }

  image.texts = {
      {"Real minimum", ChunkText(header.ReMinText.view())},
      {"Real maximum", ChunkText(header.ReMaxText.view())},
      {"Imaginary minimum", ChunkText(header.ImMinText.view())},
      {"Imaginary maximum", ChunkText(header.ImMaxText.view())},
      {"Iteration limit", std::to_string(header.HdrMaxIter)},
      {"Rows done", std::to_string(header.RowsDone) + " of " + std::to_string(rows)},
  };
  const std::string note = ChunkText(header.Note.view());
  if (!note.empty()) image.texts.push_back({"Description", note});
  image.texts.push_back({"Software", "cardioid-pic"});
  return image;
}

}  // namespace pic
