/*
 * Pins the byte layout of the 360-byte header record and the limits of its texts. PackHeader
 * output is checked at literal offsets, so a moved field fails here even if UnpackHeader moves
 * with it; a round trip and spoiled length bytes then cover the way back.
 */
#include <gtest/gtest.h>

#include "picture/picture_state.h"

namespace {

// Mixes edge values: a negative number, two different bytes in RowsDone, an empty text, and texts
// that fill their 30 and 200 characters.
PictureHeader SampleHeader() {
  PictureHeader header;
  header.HdrMaxCol = 319;
  header.HdrMaxRow = -2;
  header.HdrMaxIter = 1000;
  header.RowsDone = 0x1234;
  header.ReMinText.assign("-2.00000000000000E+0000");
  header.ImMinText.assign("");
  header.ReMaxText.assign(std::string(30, '9'));
  header.ImMaxText.assign("1.12500000000000E+0000");
  header.Note.assign(std::string(200, 'n'));
  return header;
}

TEST(PictureHeader, EveryFieldStandsAtItsFixedOffsetLittleEndian) {
  const HeaderRecord record = PackHeader(SampleHeader());
  EXPECT_EQ(record[0], 0x3F);  // 319
  EXPECT_EQ(record[1], 0x01);
  EXPECT_EQ(record[2], 0xFE);  // -2
  EXPECT_EQ(record[3], 0xFF);
  EXPECT_EQ(record[4], 0xE8);  // 1000
  EXPECT_EQ(record[5], 0x03);
  EXPECT_EQ(record[6], 0x34);
  EXPECT_EQ(record[7], 0x12);
  // A text is a length byte followed by its characters. Corner slots take 1 + 30 bytes, hence 8,
  // 39, 70 and 101; the note starts at 132 and ends at 132 + 200.
  const struct {
    size_t offset;
    std::string text;
  } texts[] = {{8, "-2.00000000000000E+0000"},
               {39, ""},
               {70, std::string(30, '9')},
               {101, "1.12500000000000E+0000"},
               {132, std::string(200, 'n')}};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.offset);
    EXPECT_EQ(record[t.offset], t.text.size());
    EXPECT_EQ(
        std::string(record.begin() + t.offset + 1, record.begin() + t.offset + 1 + t.text.size()),
        t.text);
  }
  for (size_t i = 333; i < 360; ++i) EXPECT_EQ(record[i], 0) << i;
}

TEST(PictureHeader, AShortTextLeavesTheRestOfItsSlotAndTheNextFieldInPlace) {
  PictureHeader header;
  header.ReMinText.assign("5");
  header.ImMinText.assign("7");
  const HeaderRecord record = PackHeader(header);
  EXPECT_EQ(record[8], 1);
  EXPECT_EQ(record[9], '5');
  EXPECT_EQ(record[10], 0);
  EXPECT_EQ(record[39], 1);
  EXPECT_EQ(record[40], '7');
}

TEST(PictureHeader, RoundTripsThroughItsRecord) {
  PictureHeader read;
  // Unpacking accepts HdrMaxRow -2 and RowsDone 4660, so it checks the text lengths but not
  // whether the numbers fit the store.
  ASSERT_TRUE(UnpackHeader(PackHeader(SampleHeader()), read));
  EXPECT_EQ(read, SampleHeader());
}

TEST(PictureHeader, ALengthByteBeyondItsSlotIsRefusedAndNothingChanges) {
  for (size_t offset : {8u, 39u, 70u, 101u}) {
    HeaderRecord record = PackHeader(SampleHeader());
    record[offset] = 31;
    PictureHeader header;
    // A marker that a refused record must leave in place.
    header.HdrMaxCol = 77;
    EXPECT_FALSE(UnpackHeader(record, header)) << offset;
    EXPECT_EQ(header.HdrMaxCol, 77);
  }
  HeaderRecord record = PackHeader(SampleHeader());
  record[132] = 201;
  PictureHeader header;
  EXPECT_FALSE(UnpackHeader(record, header));
  // 200 fills the slot exactly and is the last length accepted.
  record[132] = 200;
  EXPECT_TRUE(UnpackHeader(record, header));
}

TEST(PictureHeader, TextsKeepAtMostTheirCapacity) {
  CornerText corner;
  // Longer input is cut without an error: 40 characters become 30, and 250 become 200.
  corner.assign(std::string(40, 'c'));
  EXPECT_EQ(corner.view(), std::string(30, 'c'));
  NoteText note;
  note.assign(std::string(250, 'z'));
  EXPECT_EQ(note.length, 200);
}

}  // namespace
