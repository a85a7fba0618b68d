/*
 * Defines the one global picture and converts its header to and from the 360-byte file record.
 * PackHeader and UnpackHeader use the same offsets and must stay mirror images.
 * RecordRegionInHeader and TakeRegionFromHeader carry the region, size and limit between the
 * working fields and the header, with the corners passing through decimal text on the way.
 */
#include "picture/picture_state.h"

#include "picture/number_text.h"

PictureState Picture;

namespace {

// Each text slot is a length byte plus its capacity, with no gap before the next: 8 + 1 + 30 = 39,
// and for the note 132 + 1 + 200 = 333. Changing a capacity breaks the build here before it can
// shift the file layout.
static_assert(kImMinTextOffset == kReMinTextOffset + 1 + CornerText::kCapacity);
static_assert(kReMaxTextOffset == kImMinTextOffset + 1 + CornerText::kCapacity);
static_assert(kImMaxTextOffset == kReMaxTextOffset + 1 + CornerText::kCapacity);
static_assert(kNoteOffset == kImMaxTextOffset + 1 + CornerText::kCapacity);
static_assert(kUnusedOffset == kNoteOffset + 1 + NoteText::kCapacity);
static_assert(kUnusedOffset + 27 == kRecordSize);

void PutInt16(HeaderRecord& record, size_t offset, int16_t value) {
  // Going through unsigned makes the shift work on the plain bit pattern: -2 is 0xFFFE and is
  // stored as FE FF.
  const auto bits = static_cast<uint16_t>(value);
  record[offset] = static_cast<uint8_t>(bits & 0xFF);
  record[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

int16_t GetInt16(const HeaderRecord& record, size_t offset) {
  // The bytes are joined as an int and the cast restores the sign: FE FF gives 65534, then -2.
  return static_cast<int16_t>(record[offset] | record[offset + 1] << 8);
}

template <size_t Capacity>
void PutText(HeaderRecord& record, size_t offset, const BoundedText<Capacity>& text) {
  // Relies on length being at most Capacity, as assign ensures; more would run into the next slot.
  record[offset] = text.length;
  std::copy_n(text.chars.begin(), text.length, record.begin() + offset + 1);
}

template <size_t Capacity>
bool GetText(const HeaderRecord& record, size_t offset, BoundedText<Capacity>& text) {
  // Tested before the copy, which would otherwise write past the end of `chars`.
  if (record[offset] > Capacity) return false;
  // Clears characters beyond the new length, because the defaulted comparison of texts looks at
  // the whole array.
  text = BoundedText<Capacity>{};
  text.length = record[offset];
  std::copy_n(record.begin() + offset + 1, text.length, text.chars.begin());
  return true;
}

}  // namespace

HeaderRecord PackHeader(const PictureHeader& header) {
  // Starting from zeros settles the tails of short texts and the 27 bytes after the note.
  HeaderRecord record{};
  PutInt16(record, kHdrMaxColOffset, header.HdrMaxCol);
  PutInt16(record, kHdrMaxRowOffset, header.HdrMaxRow);
  PutInt16(record, kHdrMaxIterOffset, header.HdrMaxIter);
  PutInt16(record, kRowsDoneOffset, header.RowsDone);
  PutText(record, kReMinTextOffset, header.ReMinText);
  PutText(record, kImMinTextOffset, header.ImMinText);
  PutText(record, kReMaxTextOffset, header.ReMaxText);
  PutText(record, kImMaxTextOffset, header.ImMaxText);
  PutText(record, kNoteOffset, header.Note);
  return record;
}

bool UnpackHeader(const HeaderRecord& record, PictureHeader& header) {
  // Filled apart from `header`, so a bad length in a later text cannot leave it half changed.
  PictureHeader read;
  read.HdrMaxCol = GetInt16(record, kHdrMaxColOffset);
  read.HdrMaxRow = GetInt16(record, kHdrMaxRowOffset);
  read.HdrMaxIter = GetInt16(record, kHdrMaxIterOffset);
  read.RowsDone = GetInt16(record, kRowsDoneOffset);
  if (!GetText(record, kReMinTextOffset, read.ReMinText) ||
      !GetText(record, kImMinTextOffset, read.ImMinText) ||
      !GetText(record, kReMaxTextOffset, read.ReMaxText) ||
      !GetText(record, kImMaxTextOffset, read.ImMaxText) ||
      !GetText(record, kNoteOffset, read.Note)) {
    return false;
  }
  header = read;
  return true;
}

void RecordRegionInHeader() {
  PictureHeader& header = Picture.Header;
  header.HdrMaxCol = Picture.MaxCol;
  header.HdrMaxRow = Picture.MaxRow;
  header.HdrMaxIter = Picture.MaxIter;
  // The text has at most 23 characters for a four-digit exponent and fits the 30 of a corner. Its
  // 15 significant digits are fewer than the 17 that identify every double, so a corner read back
  // can differ in its last bits.
  header.ReMinText.assign(RealToHeaderText(Picture.LowerLeft.re));
  header.ImMinText.assign(RealToHeaderText(Picture.LowerLeft.im));
  header.ReMaxText.assign(RealToHeaderText(Picture.UpperRight.re));
  header.ImMaxText.assign(RealToHeaderText(Picture.UpperRight.im));
}

void TakeRegionFromHeader() {
  const PictureHeader& header = Picture.Header;
  // Finished rows are 0 to RowsDone - 1, so their number is also the next row to compute: after
  // 120 rows, row 120.
  Picture.StartRow = header.RowsDone;
  Picture.MaxIter = header.HdrMaxIter;
  Picture.MaxCol = header.HdrMaxCol;
  Picture.MaxRow = header.HdrMaxRow;
  Picture.LowerLeft.re = HeaderTextToReal(header.ReMinText.view());
  Picture.LowerLeft.im = HeaderTextToReal(header.ImMinText.view());
  Picture.UpperRight.re = HeaderTextToReal(header.ReMaxText.view());
  Picture.UpperRight.im = HeaderTextToReal(header.ImMaxText.view());
}

void ResetPictureState() {
  // Also clears the header, the file name and the pixels of the store.
  Picture = PictureState{};
}
