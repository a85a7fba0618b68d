#include "png_export.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pic {
namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[200] = "";
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(writer->error, sizeof writer->error, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

std::string WritePicturePng(const PictureFileContents& picture, const PngOptions& options,
                            const std::string& path) {
  PngImage image = MakePngImage(picture, options);

  const size_t slash = path.find_last_of('/');
  std::string temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                          ".cardioid-png-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  const mode_t umask_bits = umask(0);
  umask(umask_bits);
  fchmod(fd, 0666 & ~umask_bits);
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    return std::strerror(error);
  }

  PngWriter writer;
  std::vector<png_color> palette;
  for (const auto& [r, g, b] : image.palette) palette.push_back({r, g, b});
  std::vector<png_byte> alpha(palette.size(), 255);
  alpha.back() = 0;

  std::vector<png_text> chunks;
  for (auto& [key, text] : image.texts) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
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
      png_init_io(writer.png, file);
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

  std::string reason = written ? "" : writer.error;
  if (std::fflush(file) != 0 || std::ferror(file)) {
    if (reason.empty()) reason = std::strerror(errno);
  }
  if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty() && rename(temporary.c_str(), path.c_str()) != 0) {
    reason = std::strerror(errno);
  }
  if (!reason.empty()) unlink(temporary.c_str());
  return reason;
}

}  // namespace pic
