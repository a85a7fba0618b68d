// Text mode as terminal text: the console's teletype output in its colours, as terminal bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace host::terminal {

// The SGR sequence for a PC text attribute (background << 4 | foreground): the 16 PC colours
// as the terminal's 16 standard colours, attributes reset first.
std::string ColourSequence(uint8_t attribute);

// Terminal bytes that paint every cell of a terminal of `columns` x `rows` as a blank in the
// colours set, row by row, and leave the cursor at the top left. Unlike erasing, this paints
// the colours in terminals that erase in their own (no "background colour erase").
std::string PaintBlanks(int columns, int rows);

// Follows the console's cursor column so that a line wraps after 80 characters whatever the
// terminal's width, and sets colours only when they change.
class TextOutput {
 public:
  // For a terminal whose character set is UTF-8 (`utf8`), or one that can be trusted with ASCII
  // only.
  explicit TextOutput(bool utf8 = true) : utf8_(utf8) {}

  // Terminal bytes for teletype output `bytes` written in `attribute`. CR, LF, BS and BEL act;
  // every other byte takes one cell: a code page 437 character above ASCII shows as its Unicode
  // character on a UTF-8 terminal, and a control code (or, on any other terminal, a byte
  // beyond ASCII) shows as '?', so that text from a file can never send the terminal a control
  // sequence.
  std::string Write(std::string_view bytes, uint8_t attribute);
  // Terminal bytes that clear the terminal in `attribute`, cursor at the top left.
  std::string Clear(uint8_t attribute);
  // The terminal's size in cells, so that clearing and new lines paint the whole width and
  // height in the console's colours (0: the terminal's erasing alone).
  void SetSize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
  }
  // Terminal bytes that show the console's `text` again on a terminal of `rows` rows whose
  // content is lost: cleared in `attribute`, the rows up to the cursor's (the last `rows` of
  // them) in their colours, the cursor where the console has it, the colours `attribute`.
  std::string Redraw(const pc::TextSnapshot& text, uint8_t attribute, int rows);
  // The terminal's colours are no longer known (another screen was shown).
  void Forget() { colours_ = -1; }

 private:
  // The new line a line feed moved to, painted to its end; the cursor stays in its column.
  std::string PaintNewLine() const;

  int columns_ = 0;
  int rows_ = 0;
  bool utf8_;
  int column_ = 0;
  int colours_ = -1;  // the attribute the terminal's colours are set to, -1 when unknown
};

}  // namespace host::terminal
