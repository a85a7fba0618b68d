// Arbitrary bytes as a picture file, loaded through the set-up dialogue: the file is checked,
// a picture that loads is redrawn, and a complete one is zoomed into its first cell. The file
// is a memory file of this process, so nothing is left behind and no disk is touched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dialogue/region_setup.h"
#include "display/display_setup.h"
#include "fuzz_support.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"

namespace {

// The memory file the inputs are written to, and the name it opens under.
struct MemoryFile {
  int fd = memfd_create("cardioid-fuzz-picture", MFD_CLOEXEC);
  std::string name = "/proc/self/fd/" + std::to_string(fd);

  // Makes the file hold exactly `data`.
  bool Hold(const uint8_t* data, size_t size) const {
    if (fd < 0 || ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
      const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile file;
  if (!file.Hold(data, size)) std::abort();

  FuzzPc pc;
  // Load the file; if it does not open, the name is asked again and the script runs out
  // (Break). A complete picture goes to the zoom: cell A, keep the limit, an empty note.
  pc.host.Type("Y" + file.name + "\rAn\r");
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
