// Arbitrary bytes as a picture file, loaded through the set-up dialogue: the file is checked,
// a picture that loads is redrawn, and a complete one is zoomed into its first cell.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dialogue/region_setup.h"
#include "display/display_setup.h"
#include "fuzz_support.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"

namespace {

std::string FuzzFilePath() {
  static const std::string path = "/tmp/cardioid-fuzz-" + std::to_string(getpid()) + ".pic";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzFilePath();
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  } else {
    return 0;
  }

  FuzzPc pc;
  // Load the file; if it does not open, the name is asked again and the script runs out
  // (Break). A complete picture goes to the zoom: cell A, keep the limit, an empty note.
  pc.host.Type("Y" + path + "\rAn\r");
  const bool returned = pc.Run([] {
    InitDisplay();
    SetUpPicture();
  });
  if (returned) {
    const PictureHeader& header = Picture.Header;
    FUZZ_CHECK(header.RowsDone >= 0 && header.RowsDone <= kStoreRows);
    FUZZ_CHECK(Picture.MaxCol >= 0 && Picture.MaxCol < kRowBytes);
    FUZZ_CHECK(Picture.MaxRow >= 0 && Picture.MaxRow < kStoreRows);
    FUZZ_CHECK(Picture.StartRow >= 0 && Picture.StartRow <= kStoreRows);
    FUZZ_CHECK(static_cast<size_t>(header.RowsDone + 1) * kRecordSize <= size);
  }
  return 0;
}
