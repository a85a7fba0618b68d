#include "png_export.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/file_replacement.h"
#include "pc/monitor.h"
#include "picture/number_text.h"

namespace pic {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

// The PC colours a picture's colour codes show as: the 16-colour modes show all sixteen; the
// 320 x 200 four-colour mode black, light green, light red and yellow; the two-colour modes
// black and white.
std::vector<int> PaletteColourNumbers(PngPalette palette) {
  switch (palette) {
    case PngPalette::kCga:
      return {0, 10, 12, 14};
    case PngPalette::kMono:
      return {0, 15};
    case PngPalette::kEga:
      break;
  }
  return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
}

std::vector<Rgb> PaletteColours(PngPalette palette) {
  std::vector<Rgb> colours;
  for (int number : PaletteColourNumbers(palette)) {
    const uint32_t rgb = pc::kPalette[number];
    colours.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                       static_cast<uint8_t>(rgb)});
  }
  return colours;
}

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

// A text chunk's text: the bytes as they are, NUL (which would end the text) shown as "?".
std::string ChunkText(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), '\0', '?');
  return result;
}

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[200] = "";
  std::vector<uint8_t> bytes;  // the image file as it is made
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(writer->error, sizeof writer->error, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void AppendPngBytes(png_structp png, png_bytep data, size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  writer->bytes.insert(writer->bytes.end(), data, data + length);
}

}  // namespace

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

std::string WritePicturePng(const PictureFileContents& picture, const PngOptions& options,
                            const std::string& path) {
  const PictureHeader& header = picture.header;
  const ImageSize size = PngImageSize(header, options);
  const int columns = header.HdrMaxCol + 1;
  const int rows = header.HdrMaxRow + 1;
  const std::vector<Rgb> colours = PaletteColours(options.palette);
  const auto transparent = static_cast<uint8_t>(colours.size());
  const auto mask = static_cast<uint8_t>(colours.size() - 1);

  std::vector<std::vector<uint8_t>> image(static_cast<size_t>(size.height),
                                          std::vector<uint8_t>(static_cast<size_t>(size.width)));
  for (int y = 0; y < size.height; ++y) {
    const auto row = static_cast<size_t>(static_cast<int64_t>(y) * rows / size.height);
    for (int x = 0; x < size.width; ++x) {
      const auto column = static_cast<size_t>(static_cast<int64_t>(x) * columns / size.width);
      image[y][x] = row < picture.rows.size() ? picture.rows[row][column] & mask : transparent;
    }
  }

  PngWriter writer;
  std::vector<png_color> palette;
  for (const Rgb& c : colours) palette.push_back({c.r, c.g, c.b});
  palette.push_back({0, 0, 0});
  std::vector<png_byte> alpha(palette.size(), 255);
  alpha.back() = 0;

  const std::string limit = std::to_string(header.HdrMaxIter);
  const std::string rows_done = std::to_string(header.RowsDone) + " of " + std::to_string(rows);
  const std::string corners[4] = {
      ChunkText(header.ReMinText.view()), ChunkText(header.ReMaxText.view()),
      ChunkText(header.ImMinText.view()), ChunkText(header.ImMaxText.view())};
  const std::string note = ChunkText(header.Note.view());
  std::vector<std::pair<const char*, const std::string*>> texts = {
      {"Real minimum", &corners[0]},      {"Real maximum", &corners[1]},
      {"Imaginary minimum", &corners[2]}, {"Imaginary maximum", &corners[3]},
      {"Iteration limit", &limit},        {"Rows done", &rows_done},
  };
  if (!note.empty()) texts.push_back({"Description", &note});
  const std::string software = "cardioid-pic";
  texts.push_back({"Software", &software});
  std::vector<png_text> chunks;
  for (const auto& [key, text] : texts) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(key);
    chunk.text = const_cast<char*>(text->c_str());
    chunk.text_length = text->size();
    chunks.push_back(chunk);
  }

  std::vector<png_bytep> row_pointers;
  for (auto& row : image) row_pointers.push_back(row.data());

  volatile bool written = false;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnPngError, OnPngWarning);
  if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
  if (writer.png != nullptr && writer.info != nullptr) {
    if (setjmp(png_jmpbuf(writer.png)) == 0) {
      png_set_write_fn(writer.png, &writer, AppendPngBytes, nullptr);
      png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(size.width),
                   static_cast<png_uint_32>(size.height), 8, PNG_COLOR_TYPE_PALETTE,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_PLTE(writer.png, writer.info, palette.data(), static_cast<int>(palette.size()));
      png_set_tRNS(writer.png, writer.info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
      png_set_text(writer.png, writer.info, chunks.data(), static_cast<int>(chunks.size()));
      png_write_info(writer.png, writer.info);
      png_write_image(writer.png, row_pointers.data());
      png_write_end(writer.png, writer.info);
      written = true;
    }
  } else {
    std::snprintf(writer.error, sizeof writer.error, "out of memory");
  }

  if (!written) return writer.error;
  if (const int error = pc::ReplaceFile(path, writer.bytes); error != 0) {
    return std::strerror(error);
  }
  return {};
}

}  // namespace pic
