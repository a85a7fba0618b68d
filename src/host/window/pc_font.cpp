#include "host/window/pc_font.h"

namespace host::font {

std::optional<uint8_t> CodePageByte(char32_t character) {
  if (character < 32 || character == 127) return std::nullopt;
  if (character < 127) return static_cast<uint8_t>(character);
  for (int code = 128; code < 256; ++code) {
    if (kCodePage437[code] == character) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

}  // namespace host::font
