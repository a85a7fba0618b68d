#include "host/terminal/text_output.h"

#include "pc/code_page.h"
#include "pc/machine.h"

namespace host::terminal {

namespace {

// PC colour order (blue, green, cyan, red, ...) to the terminal's (red, green, yellow, blue, ...).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string ColourSequence(uint8_t attribute) {
  const int foreground = attribute & 0x0f;
  const int background = (attribute >> 4) & 0x07;
  const int fg = (foreground < 8 ? 30 : 90) + kTerminalColour[foreground & 7];
  const int bg = 40 + kTerminalColour[background];
  return "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string TextOutput::Write(std::string_view bytes, uint8_t attribute) {
  std::string out;
  out.reserve(bytes.size() + 16);
  for (char c : bytes) {
    switch (c) {
      case '\r':
        out += '\r';
        column_ = 0;
        continue;
      case '\n':
        out += '\n';
        continue;
      case '\b':
        if (column_ > 0) {
          out += '\b';
          --column_;
        }
        continue;
      case '\a':
        out += '\a';
        continue;
      default:
        break;
    }
    if (colours_ != attribute) {
      out += ColourSequence(attribute);
      colours_ = attribute;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else if (u >= 0x80 && utf8_) {
      out += pc::Utf8FromCodePage(std::string_view(&c, 1));
    } else {
      out += '?';
    }
    if (++column_ == pc::kTextColumns) {
      out += "\r\n";
      column_ = 0;
    }
  }
  return out;
}

std::string TextOutput::Clear(uint8_t attribute) {
  colours_ = attribute;
  column_ = 0;
  return ColourSequence(attribute) + "\x1b[H\x1b[2J";
}

}  // namespace host::terminal
