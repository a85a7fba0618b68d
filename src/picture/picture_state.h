// The one picture under way: its region, size, progress, limit, header and pixel store.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "complex/complex.h"

inline constexpr int kRowBytes = 360;  // logical columns a row of the store holds
inline constexpr int kStoreRows = 350;
inline constexpr int kRecordSize = 360;  // a picture file's record, the header's size

using PixelRow = std::array<uint8_t, kRowBytes>;

// A text of fixed capacity with a length byte.
template <size_t Capacity>
struct BoundedText {
  uint8_t length = 0;
  std::array<char, Capacity> chars{};

  static constexpr size_t kCapacity = Capacity;
  std::string_view view() const { return {chars.data(), length}; }
  // Keeps the first Capacity characters of `text`; the rest is dropped.
  void assign(std::string_view text) {
    length = static_cast<uint8_t>(std::min(text.size(), Capacity));
    std::copy_n(text.begin(), length, chars.begin());
  }
  bool operator==(const BoundedText&) const = default;
};

using CornerText = BoundedText<30>;
using NoteText = BoundedText<200>;
using FileNameText = BoundedText<80>;

struct PictureHeader {
  int16_t HdrMaxCol = 0;
  int16_t HdrMaxRow = 0;
  int16_t HdrMaxIter = 0;
  int16_t RowsDone = 0;
  CornerText ReMinText;
  CornerText ImMinText;
  CornerText ReMaxText;
  CornerText ImMaxText;
  NoteText Note;
  bool operator==(const PictureHeader&) const = default;
};

// Offsets of the header's fields in its 360-byte record.
inline constexpr size_t kHdrMaxColOffset = 0;
inline constexpr size_t kHdrMaxRowOffset = 2;
inline constexpr size_t kHdrMaxIterOffset = 4;
inline constexpr size_t kRowsDoneOffset = 6;
inline constexpr size_t kReMinTextOffset = 8;
inline constexpr size_t kImMinTextOffset = 39;
inline constexpr size_t kReMaxTextOffset = 70;
inline constexpr size_t kImMaxTextOffset = 101;
inline constexpr size_t kNoteOffset = 132;
inline constexpr size_t kUnusedOffset = 333;

using HeaderRecord = std::array<uint8_t, kRecordSize>;

// The header's file form, field by field, little-endian; the bytes no field covers are 0.
HeaderRecord PackHeader(const PictureHeader& header);
// Reads a header record. False when a text's length byte exceeds its slot's capacity; the
// header is then left unchanged.
bool UnpackHeader(const HeaderRecord& record, PictureHeader& header);

struct PictureState {
  Complex LowerLeft{};
  Complex UpperRight{};
  Complex Step{};
  int16_t MaxCol = 0;
  int16_t MaxRow = 0;
  int16_t StartRow = 0;
  int16_t MaxIter = 0;
  bool PictureInMemory = false;
  FileNameText FileName;
  PictureHeader Header;
  // The pixel store is part of this static record, so it exists, allocated, from the start of
  // the run to its end and can never be used unallocated.
  std::array<PixelRow, kStoreRows> Rows{};
};

extern PictureState Picture;

// A picture is complete once every row up to MaxRow is done.
inline bool PictureComplete() {
  return Picture.Header.RowsDone > Picture.MaxRow;
}

// Records the region, size and limit of the state in the header: HdrMaxCol, HdrMaxRow,
// HdrMaxIter and the four corner texts. RowsDone is the renderer's to set.
void RecordRegionInHeader();
// Takes a picture up from its header: StartRow from RowsDone, the limit, the size, and the
// corners read back from their texts (a text that is not a number gives 0).
void TakeRegionFromHeader();

void ResetPictureState();
