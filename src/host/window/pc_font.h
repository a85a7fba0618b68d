// The PC's 8 x 16 text-mode font, one glyph for each character of code page 437, made at build
// time from a console font.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace host::font {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// Rows top to bottom; the leftmost pixel of a row is its high bit.
using Glyph = std::array<uint8_t, kGlyphHeight>;

extern const std::array<Glyph, 256> kGlyphs;
// The Unicode character each code page byte shows (byte 0 shows as a blank).
extern const std::array<char32_t, 256> kCodePage437;
// False where the font lacks the character and its replacement glyph stands in.
extern const std::array<bool, 256> kGlyphFromFont;

// The code page byte that shows `character`, if the code page has one; control characters
// (below 32, and 127) have none.
std::optional<uint8_t> CodePageByte(char32_t character);

}  // namespace host::font
