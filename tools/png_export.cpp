#include "png_export.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/file_replacement.h"

namespace pic {
namespace {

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

std::string WritePicturePng(const PictureFileContents& picture, const PngOptions& options,
                            const std::string& path) {
  PngImage image = MakePngImage(picture, options);

  PngWriter writer;
  std::vector<png_color> palette;
  for (const auto& [r, g, b] : image.palette) palette.push_back({r, g, b});
  std::vector<png_byte> alpha(palette.size(), 255);
  alpha.back() = 0;

  std::vector<png_text> chunks;
  for (auto& [key, text] : image.texts) {
    png_text chunk{};
    chunk.compression = PNG_ITXT_COMPRESSION_NONE;  // iTXt: the text is UTF-8
    chunk.key = key.data();
    chunk.text = text.data();
    chunk.text_length = text.size();
    chunks.push_back(chunk);
  }

  std::vector<png_bytep> row_pointers;
  for (auto& row : image.rows) row_pointers.push_back(row.data());

  volatile bool written = false;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnPngError, OnPngWarning);
  if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
  if (writer.png != nullptr && writer.info != nullptr) {
    if (setjmp(png_jmpbuf(writer.png)) == 0) {
      png_set_write_fn(writer.png, &writer, AppendPngBytes, nullptr);
      png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(image.width),
                   static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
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
