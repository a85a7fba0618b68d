// Code page 437, the PC's character set (its font, its keys, the texts of a picture file), and
// its conversions to and from UTF-8, the character set of the real machine: keys typed, text
// shown, file names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The Unicode character each byte shows on the PC's screen (byte 0 shows as a blank).
extern const std::array<char32_t, 256> kCodePage437;

// The byte of `character` as a key or in a text, if the code page has one; control characters
// (below 32, and 127) have none.
std::optional<uint8_t> CodePageByte(char32_t character);

// What the bytes at the front of a text hold in UTF-8.
struct Utf8Unit {
  enum class Kind {
    kCharacter,   // one character, `length` bytes long
    kUnfinished,  // the start of a character that the text ends before it is complete
    kInvalid,     // a first byte that is not valid UTF-8, taken alone
  };
  Kind kind = Kind::kInvalid;
  char32_t character = 0;
  size_t length = 1;  // bytes of the character; 1 otherwise
};

// Decodes the unit at the front of `bytes` (not empty) as RFC 3629 defines UTF-8: overlong
// forms, surrogates and values beyond U+10FFFF are not characters.
Utf8Unit DecodeUtf8(std::string_view bytes);

// True when all of `text` is UTF-8 characters.
bool IsUtf8(std::string_view text);

// `character` in UTF-8.
std::string EncodeUtf8(char32_t character);

// A text of the code page in UTF-8: control codes (below 32, and 127) stay as they are, every
// other byte becomes the character it shows.
std::string Utf8FromCodePage(std::string_view text);

// UTF-8 text in the code page: a character the code page has becomes its byte; one it lacks,
// control characters included, is left out (and the first such is kept in `lacking`, when
// given); a byte that is not valid UTF-8 stays the byte it is.
std::string CodePageFromUtf8(std::string_view text, std::optional<char32_t>* lacking = nullptr);

}  // namespace pc
