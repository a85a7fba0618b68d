// Code page 437 and UTF-8: the one decoder and the conversions every boundary uses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/code_page.h"

namespace {

using pc::Utf8Unit;
using Kind = pc::Utf8Unit::Kind;

// One row of the decoder table: what a single call of DecodeUtf8 must report for the unit at the
// start of `bytes`. `length` counts that unit alone, so "\xc3\xa4rz" expects 2 although four bytes
// are given.
struct DecodeCase {
  const char* what;
  std::string bytes;
  Kind kind;
  char32_t character;  // for kCharacter
  size_t length;
};

// Many rows sit just on one side of a limit: E0 A0 80 is U+0800, while E0 9F BF would spell
// U+07FF, which already has a two-byte form, and F4 90 80 80 would spell 0x110000. Invalid and
// unfinished units expect length 1, whatever was matched after the lead byte: E2 82 followed by
// 'q' gives 1, not 2. ED alone may still become a character, but ED A0 cannot, hence the different
// kinds. In new rows, the letter after a hex escape must not be a hex digit, or the compiler takes
// it into the escape.
const std::vector<DecodeCase> kDecodeCases = {
    {"ASCII", "A", Kind::kCharacter, U'A', 1},
    {"a control code", "\x1b", Kind::kCharacter, 0x1B, 1},
    {"the last one-byte character", "\x7f", Kind::kCharacter, 0x7F, 1},
    {"the first two-byte character", "\xc2\x80", Kind::kCharacter, 0x80, 2},
    {"a two-byte character, bytes after it", "\xc3\xa4rz", Kind::kCharacter, U'\u00e4', 2},
    {"the last two-byte character", "\xdf\xbf", Kind::kCharacter, 0x7FF, 2},
    {"the first three-byte character", "\xe0\xa0\x80", Kind::kCharacter, 0x800, 3},
    {"the euro sign", "\xe2\x82\xac", Kind::kCharacter, U'\u20ac', 3},
    {"the last character before the surrogates", "\xed\x9f\xbf", Kind::kCharacter, 0xD7FF, 3},
    {"the last three-byte character", "\xef\xbf\xbf", Kind::kCharacter, 0xFFFF, 3},
    {"the first four-byte character", "\xf0\x90\x80\x80", Kind::kCharacter, 0x10000, 4},
    {"the last character", "\xf4\x8f\xbf\xbf", Kind::kCharacter, 0x10FFFF, 4},
    {"a continuation byte alone", "\x84r", Kind::kInvalid, 0, 1},
    {"an overlong two-byte form", "\xc0\xaf", Kind::kInvalid, 0, 1},
    {"another overlong two-byte form", "\xc1\xbf", Kind::kInvalid, 0, 1},
    {"an overlong three-byte form", "\xe0\x9f\xbf", Kind::kInvalid, 0, 1},
    {"an overlong four-byte form", "\xf0\x8f\xbf\xbf", Kind::kInvalid, 0, 1},
    {"a surrogate", "\xed\xa0\x80", Kind::kInvalid, 0, 1},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", Kind::kInvalid, 0, 1},
    {"a lead byte no character has", "\xf5\x80\x80\x80", Kind::kInvalid, 0, 1},
    {"byte FF", "\xff", Kind::kInvalid, 0, 1},
    {"a lead byte followed by ASCII", "\xc3(", Kind::kInvalid, 0, 1},
    {"a character broken off in its last byte", "\xe2\x82q", Kind::kInvalid, 0, 1},
    {"a lead byte at the end", "\xc3", Kind::kUnfinished, 0, 1},
    {"three of four bytes", "\xf0\x9f\x98", Kind::kUnfinished, 0, 1},
    {"a surrogate's lead at the end", "\xed", Kind::kUnfinished, 0, 1},
    {"a surrogate cut short is already invalid", "\xed\xa0", Kind::kInvalid, 0, 1},
};

TEST(CodePageUtf8, DecodesCharactersAndTellsInvalidAndUnfinishedBytesApart) {
  for (const DecodeCase& c : kDecodeCases) {
    const Utf8Unit unit = pc::DecodeUtf8(c.bytes);
    EXPECT_EQ(unit.kind, c.kind) << c.what;
    EXPECT_EQ(unit.length, c.length) << c.what;
    // The other rows hold 0 only to fill the field, so their character is not compared.
    if (c.kind == Kind::kCharacter) {
      EXPECT_EQ(unit.character, c.character) << c.what;
    }
  }
}

TEST(CodePageUtf8, EncodesEveryCharacterTheDecoderReadsBackAsItself) {
  // The values stand on both sides of each change of length (7F and 80, 7FF and 800, FFFF and
  // 10000) and of the surrogate gap (D7FF and E000).
  for (char32_t character : {0x41u, 0x7Fu, 0x80u, 0xE4u, 0x7FFu, 0x800u, 0x20ACu, 0xD7FFu, 0xE000u,
                             0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
    const std::string bytes = pc::EncodeUtf8(character);
    const Utf8Unit unit = pc::DecodeUtf8(bytes);
    EXPECT_EQ(unit.kind, Kind::kCharacter) << static_cast<uint32_t>(character);
    EXPECT_EQ(unit.character, character);
    EXPECT_EQ(unit.length, bytes.size());
  }
  EXPECT_TRUE(pc::IsUtf8("b\xc3\xa4r \xe2\x82\xac"));
  EXPECT_TRUE(pc::IsUtf8(""));
  EXPECT_FALSE(pc::IsUtf8("b\x84r"));
  // DecodeUtf8 calls a lone lead byte at the end unfinished rather than invalid, but a whole text
  // that ends so still does not count as UTF-8.
  EXPECT_FALSE(pc::IsUtf8("ab\xc3"));
}

TEST(CodePage, EveryCharacterOfTheCodePageHasItsByteAndControlCodesHaveNone) {
  // Getting each code back also shows that no two codes in this range share a character. 127 is
  // left out because it counts as a control code, which has no byte here.
  for (int code = 32; code < 256; ++code) {
    if (code == 127) continue;
    EXPECT_EQ(pc::CodePageByte(pc::kCodePage437[code]), code) << code;
  }
  EXPECT_EQ(pc::CodePageByte(U'\n'), std::nullopt);
  EXPECT_EQ(pc::CodePageByte(0x7F), std::nullopt);
  EXPECT_EQ(pc::CodePageByte(U'\u263a'), std::nullopt) << "the glyph of code 1 is not a key";
  EXPECT_EQ(pc::CodePageByte(U'\u20ac'), std::nullopt);
  EXPECT_EQ(pc::CodePageByte(U'\u00e4'), 0x84);
  EXPECT_EQ(pc::CodePageByte(U'\u00a0'), 0xFF);
}

TEST(CodePage, TextsOfTheCodePageBecomeUnicodeWithControlCodesLeftAsTheyAre) {
  EXPECT_EQ(pc::Utf8FromCodePage("b\x84r.pic"), "b\u00e4r.pic");
  EXPECT_EQ(pc::Utf8FromCodePage("\x9b\xe3\xc4\xff"), "\u00a2\u03c0\u2500\u00a0");
  // The length is given because the text ends in a zero byte, at which a string built from the
  // bare literal would stop.
  EXPECT_EQ(pc::Utf8FromCodePage(std::string("\x01\x1b\r\n\x7f\0", 6)),
            std::string("\x01\x1b\r\n\x7f\0", 6));
  // The round trip shows that no two high bytes merge into one character. Which characters they
  // become is pinned by the texts above, since CodePageFromUtf8 also lets bytes that are not UTF-8
  // through unchanged.
  for (int code = 128; code < 256; ++code) {
    const std::string byte(1, static_cast<char>(code));
    EXPECT_EQ(pc::CodePageFromUtf8(pc::Utf8FromCodePage(byte)), byte) << code;
  }
}

// One row of the conversion to the code page. `lacking` is the first character left out, or empty
// when none was; bytes kept because they are not UTF-8 do not set it.
struct FromUtf8Case {
  const char* what;
  std::string utf8;
  std::string codes;
  std::optional<char32_t> lacking;
};

// In the row with two lacking characters, U+20AC comes before U+1F600, so it is the one named,
// while both vanish from "ab".
const std::vector<FromUtf8Case> kFromUtf8Cases = {
    {"ASCII stays", "Yes, -2.5E+0001 ~", "Yes, -2.5E+0001 ~", std::nullopt},
    {"letters of the code page", "b\u00e4r \u00c7\u00fc\u00e9 \u03c0", "b\x84r \x80\x81\x82 \xe3",
     std::nullopt},
    {"bytes that are not UTF-8 stay", "b\x84r \xff", "b\x84r \xff", std::nullopt},
    {"a character broken off keeps its bytes", "\xe2\x82q", "\xe2\x82q", std::nullopt},
    {"a character the code page lacks is left out and named", "a\u20acb\U0001F600", "ab",
     U'\u20ac'},
    {"control characters are left out", "a\tb\x7f", "ab", U'\t'},
};

TEST(CodePage, Utf8TextTakesTheCodePagesBytesAndNamesTheFirstCharacterItLacks) {
  for (const FromUtf8Case& c : kFromUtf8Cases) {
    // A fresh, empty value for each row, so that a character named by an earlier row cannot pass
    // for this one's.
    std::optional<char32_t> lacking;
    EXPECT_EQ(pc::CodePageFromUtf8(c.utf8, &lacking), c.codes) << c.what;
    EXPECT_EQ(lacking, c.lacking) << c.what;
  }
}

}  // namespace
