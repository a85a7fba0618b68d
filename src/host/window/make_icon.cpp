// Draws the desktop icon at build time with the program's own renderer: a square view of the
// whole set, in the 16-colour palette, written as a PNG.
//
// Usage: make_icon OUTPUT.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "display/display_setup.h"
#include "display/graphics_device.h"
#include "host/window/screen_image.h"
#include "pc/machine.h"
#include "picture/picture_state.h"
#include "render/escape_time.h"

namespace {

constexpr int kSize = 256;
constexpr double kCentreRe = -0.7;
constexpr double kHalfExtent = 1.45;
constexpr int16_t kLimit = 300;

// A PC without a user: no keys ever arrive, so the renderer computes every row.
class IconHost : public pc::Host {
 public:
  [[noreturn]] void Run(pc::Machine&, std::function<void()> program) override {
    program();
    Finish(0, {});
  }
  void WaitForKeys(pc::Machine& machine) override { machine.PressBreak(); }
  void Wait(int) override {}
  [[noreturn]] void Finish(int exit_code, std::string_view last_words) override {
    std::fwrite(last_words.data(), 1, last_words.size(), stderr);
    std::exit(exit_code);
  }
};

bool WritePng(const char* path, const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSize; ++y) {
      png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * kSize * 3]));
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.png\n");
    return 2;
  }
  IconHost host;
  pc::Machine machine(pc::kVga, host);
  pc::InstallMachine(&machine);
  InitDisplay();
  SetGraphMode(GraphMode);

  Picture.LowerLeft = {kCentreRe - kHalfExtent, -kHalfExtent};
  Picture.UpperRight = {kCentreRe + kHalfExtent, kHalfExtent};
  Picture.MaxCol = kSize - 1;
  Picture.MaxRow = kSize - 1;
  Picture.StartRow = 0;
  Picture.MaxIter = kLimit;
  Picture.Step = {2 * kHalfExtent / kSize, 2 * kHalfExtent / kSize};
  ComputePicture();

  std::vector<uint8_t> rgb(static_cast<size_t>(kSize) * kSize * 3);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint32_t colour = host::kPcColours[Picture.Rows[y][x] & 0x0F];
      uint8_t* out = &rgb[(static_cast<size_t>(y) * kSize + x) * 3];
      out[0] = static_cast<uint8_t>(colour >> 16);
      out[1] = static_cast<uint8_t>(colour >> 8);
      out[2] = static_cast<uint8_t>(colour);
    }
  }
  if (!WritePng(argv[1], rgb)) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
