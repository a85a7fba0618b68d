// Text mode as terminal text: the console's teletype output in its colours, as terminal bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::terminal {

// The SGR sequence for a PC text attribute (background << 4 | foreground): the 16 PC colours
// as the terminal's 16 standard colours, attributes reset first.
std::string ColourSequence(uint8_t attribute);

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
  // The terminal's colours are no longer known (another screen was shown).
  void Forget() { colours_ = -1; }

 private:
  bool utf8_;
  int column_ = 0;
  int colours_ = -1;  // the attribute the terminal's colours are set to, -1 when unknown
};

}  // namespace host::terminal
