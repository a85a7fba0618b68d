#include <gtest/gtest.h>

#include <string>

#include "host/terminal/text_output.h"

namespace {

using host::terminal::ColourSequence;
using host::terminal::TextOutput;

TEST(TerminalTextOutput, ThePcColoursAreTheTerminalsStandardColours) {
  struct Case {
    uint8_t attribute;
    const char* sequence;
  };
  const Case cases[] = {
      {0x09, "\x1b[0;94;40m"},  // light blue on black, the console's colours
      {0x07, "\x1b[0;37;40m"},  // light grey
      {0x01, "\x1b[0;34;40m"},  // blue
      {0x04, "\x1b[0;31;40m"},  // red
      {0x06, "\x1b[0;33;40m"},  // brown
      {0x0e, "\x1b[0;93;40m"},  // yellow
      {0x0f, "\x1b[0;97;40m"},  // white
      {0x08, "\x1b[0;90;40m"},  // dark grey
      {0x13, "\x1b[0;36;44m"},  // cyan on blue
      {0x62, "\x1b[0;32;43m"},  // green on brown
      {0xf0, "\x1b[0;30;47m"},  // the blink bit is not a colour
  };
  for (const Case& c : cases) EXPECT_EQ(ColourSequence(c.attribute), c.sequence) << +c.attribute;
}

TEST(TerminalTextOutput, TextGoesOutInItsColoursSetOnlyWhenTheyChange) {
  TextOutput out;
  EXPECT_EQ(out.Write("Load? ", 0x09), "\x1b[0;94;40mLoad? ");
  EXPECT_EQ(out.Write("y\r\n", 0x09), "y\r\n");
  EXPECT_EQ(out.Write("x", 0x0c), "\x1b[0;91;40mx");
  out.Forget();
  EXPECT_EQ(out.Write("z", 0x0c), "\x1b[0;91;40mz");
}

TEST(TerminalTextOutput, ALineWrapsAfterEightyCharactersWhateverTheTerminalsWidth) {
  TextOutput out;
  const std::string line(85, 'a');
  const std::string shown = out.Write(line, 0x09);
  EXPECT_EQ(shown, "\x1b[0;94;40m" + std::string(80, 'a') + "\r\n" + std::string(5, 'a'));
  // A carriage return starts the count again.
  out.Write("\r", 0x09);
  EXPECT_EQ(out.Write(std::string(80, 'b'), 0x09), std::string(80, 'b') + "\r\n");
}

TEST(TerminalTextOutput, BackspaceStopsAtTheLeftEdge) {
  TextOutput out;
  EXPECT_EQ(out.Write("ab\b \b", 0x09), "\x1b[0;94;40mab\b \b");
  EXPECT_EQ(out.Write("\b\b\b", 0x09), "\b");
}

TEST(TerminalTextOutput, CodePageCharactersShowAsUnicodeAndControlCodesAsAQuestionMark) {
  TextOutput out;
  EXPECT_EQ(out.Write("b\x84r \xe3 \xc4\xff", 0x07), "\x1b[0;37;40mb\u00e4r \u03c0 \u2500\u00a0");
  // An escape sequence in a note read from a file must not reach the terminal as one; 0x9B
  // (CSI in 8-bit controls) is the cent sign.
  EXPECT_EQ(out.Write("a\x1b[2J\x9b\x7f\x01", 0x07), "a?[2J\u00a2??");
  EXPECT_EQ(out.Write("\a", 0x07), "\a");
}

TEST(TerminalTextOutput, WithoutUtf8EveryByteBeyondAsciiShowsAsAQuestionMark) {
  TextOutput out(false);
  EXPECT_EQ(out.Write("b\x84r\x1b[2J\x9b\xff\x7f\x01", 0x07), "\x1b[0;37;40mb?r?[2J????");
}

TEST(TerminalTextOutput, ACharacterOfSeveralBytesTakesOneCell) {
  TextOutput out;
  EXPECT_EQ(out.Write(std::string(79, 'c') + "\x84x", 0x09),
            "\x1b[0;94;40m" + std::string(79, 'c') + "\u00e4\r\nx");
}

TEST(TerminalTextOutput, ClearingPaintsTheTerminalInTheAttributeAndHomesTheCursor) {
  TextOutput out;
  out.Write("abc", 0x09);
  EXPECT_EQ(out.Clear(0x09), "\x1b[0;94;40m\x1b[H\x1b[2J");
  // The column count starts again from the left edge.
  EXPECT_EQ(out.Write(std::string(80, 'c'), 0x09), std::string(80, 'c') + "\r\n");
}

}  // namespace
