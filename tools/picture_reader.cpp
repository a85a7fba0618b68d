#include "picture_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace pic {
namespace {

struct TextSlot {
  size_t offset;
  size_t capacity;
  std::string_view name;
};

constexpr std::array<TextSlot, 5> kTextSlots = {{
    {kReMinTextOffset, CornerText::kCapacity, "real minimum"},
    {kImMinTextOffset, CornerText::kCapacity, "imaginary minimum"},
    {kReMaxTextOffset, CornerText::kCapacity, "real maximum"},
    {kImMaxTextOffset, CornerText::kCapacity, "imaginary maximum"},
    {kNoteOffset, NoteText::kCapacity, "note"},
}};

int16_t Int16At(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::string Bytes(size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::string PictureFileFault(std::span<const uint8_t> bytes, size_t file_size,
                             PictureFileContents& contents) {
  if (file_size == 0) return "empty file";
  if (file_size < kRecordSize) {
    return "too short: " + Bytes(file_size) + ", where the header alone takes 360";
  }
  for (const TextSlot& slot : kTextSlots) {
    const size_t length = bytes[slot.offset];
    if (length > slot.capacity) {
      return "the " + std::string(slot.name) + " text claims " + std::to_string(length) +
             " characters; its slot holds " + std::to_string(slot.capacity);
    }
  }
  const int columns = Int16At(bytes, kHdrMaxColOffset) + 1;
  const int rows = Int16At(bytes, kHdrMaxRowOffset) + 1;
  const int rows_done = Int16At(bytes, kRowsDoneOffset);
  if (columns < 1 || columns > kRowBytes || rows < 1 || rows > kStoreRows) {
    return "a size of " + std::to_string(columns) + " x " + std::to_string(rows) +
           " logical pixels does not fit: 1 x 1 up to 360 x 350";
  }
  if (rows_done < 0 || rows_done > rows) {
    return "rows done is " + std::to_string(rows_done) + ", outside 0 to the picture's " +
           std::to_string(rows) + " rows";
  }
  const size_t expected = kRecordSize * (static_cast<size_t>(rows_done) + 1);
  if (file_size != expected) {
    return "length does not match its header: " + Bytes(file_size) + ", where " +
           std::to_string(rows_done) + " rows done make " + Bytes(expected);
  }

  HeaderRecord record;
  std::copy_n(bytes.begin(), kRecordSize, record.begin());
  contents = PictureFileContents{};
  if (!UnpackHeader(record, contents.header)) return "the header cannot be read";
  contents.rows.resize(static_cast<size_t>(rows_done));
  for (size_t r = 0; r < contents.rows.size(); ++r) {
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(kRecordSize * (r + 1)), kRowBytes,
                contents.rows[r].begin());
  }
  return {};
}

PictureFileRead ReadPictureFile(const std::string& path) {
  PictureFileRead result;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.reason = std::strerror(errno);
    return result;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    result.reason = std::strerror(EISDIR);
    return result;
  }
  std::vector<uint8_t> bytes(kLargestPictureFile + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.reason = std::strerror(errno);
      close(fd);
      return result;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  size_t file_size = got;
  if (got > kLargestPictureFile && S_ISREG(info.st_mode)) {
    file_size = static_cast<size_t>(info.st_size);
  }
  bytes.resize(got);
  result.reason = PictureFileFault(bytes, file_size, result.contents);
  result.outcome = result.reason.empty() ? ReadOutcome::kValid : ReadOutcome::kInvalid;
  return result;
}

}  // namespace pic
