#include "host/terminal/text_output.h"

#include <algorithm>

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

std::string PaintBlanks(int columns, int rows) {
  std::string out;
  if (columns <= 0 || rows <= 0) return out;
  const std::string blanks(static_cast<size_t>(columns), ' ');
  for (int row = 0; row < rows; ++row) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ";1H";
    out += blanks;
  }
  out += "\x1b[H";
  return out;
}

std::string TextOutput::PaintNewLine() const {
  std::string out;
  if (columns_ <= column_) return out;
  out.append(static_cast<size_t>(columns_ - column_), ' ');
  out += '\r';
  if (column_ > 0) {
    out += "\x1b[";
    out += std::to_string(column_);
    out += 'C';
  }
  return out;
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
        out += PaintNewLine();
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
      out += PaintNewLine();
    }
  }
  return out;
}

std::string TextOutput::Clear(uint8_t attribute) {
  colours_ = attribute;
  column_ = 0;
  return ColourSequence(attribute) + "\x1b[H\x1b[2J" + PaintBlanks(columns_, rows_);
}

std::string TextOutput::Redraw(const pc::TextSnapshot& text, uint8_t attribute, int rows) {
  std::string out = Clear(attribute);
  const int last = std::clamp(text.cursor_row, 0, pc::kTextRows - 1);
  const int first = std::max(0, last - std::max(rows, 1) + 1);
  const auto at = [](int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  };
  for (int row = first; row <= last; ++row) {
    const pc::TextCell* cells = &text.cells[static_cast<size_t>(row) * pc::kTextColumns];
    int end = pc::kTextColumns;  // blanks the clearing painted already are left out
    while (end > 0 && cells[end - 1].character == ' ' &&
           (cells[end - 1].attribute >> 4) == (attribute >> 4)) {
      --end;
    }
    if (end == 0) continue;
    out += at(row - first, 0);
    column_ = 0;
    for (int i = 0; i < end; ++i) {
      out += Write(std::string_view(reinterpret_cast<const char*>(&cells[i].character), 1),
                   cells[i].attribute);
    }
  }
  out += at(last - first, std::clamp(text.cursor_column, 0, pc::kTextColumns - 1));
  column_ = text.cursor_column;
  if (colours_ != attribute) {
    out += ColourSequence(attribute);
    colours_ = attribute;
  }
  return out;
}

}  // namespace host::terminal
