/*
 * Converts between UTF-8 and the one-byte code page through a single table, indexed by byte in one
 * direction and searched by character in the other. DecodeUtf8 does the parsing for both IsUtf8
 * and CodePageFromUtf8, which step on by the length it reports; that is at least 1 even for bad
 * input, so their loops end. EncodeUtf8 serves the way back in Utf8FromCodePage.
 */
#include "pc/code_page.h"

namespace pc {

// The table the window host's font is made from as well: its build reads the values between
// the braces below.
const std::array<char32_t, 256> kCodePage437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00  ☺☻♥♦♣♠•
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08 ◘○◙♂♀♪♫☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10 ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18 ↑↓→←∟↔▲▼
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20  !"#$%&'
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28 ()*+,-./
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30 01234567
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38 89:;<=>?
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40 @ABCDEFG
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48 HIJKLMNO
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50 PQRSTUVW
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58 XYZ[\]^_
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60 `abcdefg
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68 hijklmno
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70 pqrstuvw
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78 xyz{|}~⌂
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 êëèïîìÄÅ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿÖÜ¢£¥₧ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿⌐¬½¼¡«»
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪┘┌█▄▌▐▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 ΦΘΩδ∞φε∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 °∙·√ⁿ²■
};

// Printable ASCII maps to itself and the rest is searched for in the upper half alone. The symbols
// shown for bytes 1 to 31 and 127 are therefore not found: U+2665, the heart of byte 3, gives
// nothing, since that byte would act as a control code in a text.
std::optional<uint8_t> CodePageByte(char32_t character) {
  if (character < 32 || character == 127) return std::nullopt;
  if (character < 127) return static_cast<uint8_t>(character);
  for (int code = 128; code < 256; ++code) {
    if (kCodePage437[code] == character) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

// The lead byte gives the length and the top bits of the value, and each further byte adds six. C3
// A9 starts with 3, then 3 << 6 | 0x29 = 0xE9, the letter é.
Utf8Unit DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {Utf8Unit::Kind::kCharacter, lead, 1};
  // The length of the sequence, and the range its second byte must lie in (which excludes
  // overlong forms, surrogates and values beyond U+10FFFF).
  size_t length = 0;
  uint8_t second_low = 0x80, second_high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and anything from F5 up cannot start a character. The default
    // unit is kInvalid with length 1, so a caller skips this byte alone and tries again at the
    // next.
    return {};
  }
  for (size_t i = 1; i < length; ++i) {
    // Reached only if every byte so far was valid, so E2 96 at the end of a text is unfinished
    // while E2 41 is invalid. Someone reading input in pieces can tell from this whether to wait
    // for more.
    if (i >= bytes.size()) return {Utf8Unit::Kind::kUnfinished, 0, 1};
    const auto next = static_cast<uint8_t>(bytes[i]);
    const uint8_t low = i == 1 ? second_low : 0x80;
    const uint8_t high = i == 1 ? second_high : 0xBF;
    if (next < low || next > high) return {};
    value = value << 6 | (next & 0x3F);
  }
  return {Utf8Unit::Kind::kCharacter, value, length};
}

// An empty text passes; one cut off in the middle of a character does not.
bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Unit unit = DecodeUtf8(text);
    if (unit.kind != Utf8Unit::Kind::kCharacter) return false;
    text.remove_prefix(unit.length);
  }
  return true;
}

// Spreads the value over the shortest form that holds it, six bits to each byte after the first.
// U+2592 takes three bytes: E2 96 92.
std::string EncodeUtf8(char32_t character) {
  std::string bytes;
  if (character < 0x80) {
    bytes += static_cast<char>(character);
  } else if (character < 0x800) {
    bytes += static_cast<char>(0xC0 | character >> 6);
    bytes += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    bytes += static_cast<char>(0xE0 | character >> 12);
    bytes += static_cast<char>(0x80 | (character >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | character >> 18);
    bytes += static_cast<char>(0x80 | (character >> 12 & 0x3F));
    bytes += static_cast<char>(0x80 | (character >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (character & 0x3F));
  }
  return bytes;
}

std::string Utf8FromCodePage(std::string_view text) {
  std::string utf8;
  // A lower bound only: bytes from 0x80 up grow to two or three bytes each.
  utf8.reserve(text.size());
  for (char c : text) {
    const auto code = static_cast<uint8_t>(c);
    // Copied without the table, which would turn a line feed, byte 10, into the symbol U+25D9.
    if (code < 0x80) {
      utf8 += c;
    } else {
      utf8 += EncodeUtf8(kCodePage437[code]);
    }
  }
  return utf8;
}

// The two bytes of é become the single byte 0x82, while a stray C3 is kept as C3. The result can't
// always be turned back, since a stray byte 0x82 in the input comes out the same as é.
std::string CodePageFromUtf8(std::string_view text, std::optional<char32_t>* lacking) {
  std::string codes;
  while (!text.empty()) {
    const Utf8Unit unit = DecodeUtf8(text);
    if (unit.kind != Utf8Unit::Kind::kCharacter) {
      codes += text[0];
    } else if (const std::optional<uint8_t> code = CodePageByte(unit.character)) {
      // `lacking` is written only while it is empty, so a caller that reuses one over several
      // texts keeps the first character of them all, and has to reset it to start afresh.
      codes += static_cast<char>(*code);
    } else if (lacking != nullptr && !*lacking) {
      *lacking = unit.character;
    }
    text.remove_prefix(unit.length);
  }
  return codes;
}

}  // namespace pc
