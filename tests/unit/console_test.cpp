/*
 * Checks the console layer: line editing and string input, writes, single keys, Break, pending I/O
 * errors, tones and the text mode. Keys come from the host's script or are pushed straight into
 * the machine. The console calls run inside RunProgram, so a call that ends the run appears as an
 * exit code, and the transcript or the screen then shows what the user would have seen.
 */
#include <gtest/gtest.h>

#include "console/console.h"
#include "program_fixture.h"

namespace {

// True when `text` is the failure report of `error`: "Runtime error NNN at SSSS:OOOO." and a
// line end, the address in upper-case hexadecimal digits.
bool IsFailureReport(const std::string& text, const std::string& error) {
  const std::string start = "Runtime error " + error + " at ";
  const std::string address_form = "HHHH:HHHH.\n";
  // Eleven characters follow the start: nine of address, a full stop and the line end. Searching
  // backwards from position 0 can match only at the very beginning.
  if (text.size() != start.size() + 11 || text.rfind(start, 0) != 0 || text.back() != '\n') {
    return false;
  }
  // An H in the form accepts one upper-case hexadecimal digit; the colon and the full stop must
  // match exactly. The line end was checked above.
  for (size_t i = 0; i < 10; ++i) {
    const char c = text[start.size() + i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (address_form[i] == 'H' ? !hex : c != address_form[i]) return false;
  }
  return true;
}

TEST(FailureReportForm, IsRecognisedOnlyInItsExactForm) {
  EXPECT_TRUE(IsFailureReport("Runtime error 002 at 0F3A:00C1.\n", "002"));
  // Each text breaks the form in one way: letter case, a missing or extra character, too few
  // digits in the error number, or a colon one place early with the length unchanged.
  for (const char* text :
       {"Runtime error 002 at 0f3a:00C1.\n", "Runtime error 002 at 0F3A:00C1\n",
        "Runtime error 002 at 0F3A:00C1.", "Runtime error 002 at 0F3A00C1.\n",
        "Runtime error 002 at 0F3A:00C1.\n\n", "Runtime error 02 at 0F3A:00C1.\n",
        "Runtime error 002 at 0F3:A00C1.\n"}) {
    EXPECT_FALSE(IsFailureReport(text, "002")) << text;
  }
}

class ConsoleTest : public ProgramTest {
 protected:
  // Reads one string of at most `maximum` characters as the program would.
  std::string Read(int maximum) {
    std::string text;
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns a string.
    EXPECT_EQ(RunProgram([&] { text = ReadString(maximum); }), std::nullopt);
    return text;
  }
};

struct EditCase {
  const char* name;
  std::string keys;
  std::string line;
  std::string echo;
};

TEST_F(ConsoleTest, TheLineEditorStoresPrintableKeysAndEditsWithBackspaceAndEsc) {
  // Each deleted character is echoed as back, blank, back, so Esc after xyz gives three such
  // groups. Keys containing a null need an explicit length, or the string would stop there. The
  // Esc literal is split because a and b are hexadecimal digits and would extend the escape.
  const EditCase cases[] = {
      {"plain", "abc\r", "abc", "abc\n"},
      {"backspace deletes one", "abx\bc\r", "abc", "abx\b \bc\n"},
      {"backspace on empty line", "\ba\r", "a", "a\n"},
      {"esc deletes all",
       "xyz\x1b"
       "ab\r",
       "ab", "xyz\b \b\b \b\b \bab\n"},
      {"control keys are not stored", "a\x01\t\x03z\r", "az", "az\n"},
      {"extended keys are not stored", std::string("a\0H\0Pb\r", 7), "ab", "ab\n"},
      {"an extended key with a letter scan code", std::string("\0Kq\r", 4), "q", "q\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new PC per case starts with an empty key queue and an empty transcript.
    UseAdapter(pc::kVga);
    host->Type(c.keys);
    EXPECT_EQ(Read(200), c.line);
    EXPECT_EQ(host->transcript(), c.echo);
  }
}

TEST_F(ConsoleTest, ALineHoldsAtMost126Characters) {
  // The last four x's are neither stored nor echoed, yet the return still ends the line. The
  // maximum of 200 leaves the line's own limit as the one that applies.
  host->Type(std::string(130, 'x') + "\r");
  EXPECT_EQ(Read(200), std::string(126, 'x'));
  EXPECT_EQ(host->transcript(), std::string(126, 'x') + "\n");
}

TEST_F(ConsoleTest, ReadStringTakesAtMostItsMaximumAndLeavesTheRest) {
  host->Type(std::string(80, 'a') + std::string(10, 'b') + "\rnext\r");
  EXPECT_EQ(Read(80), std::string(80, 'a'));
  // The second read gets the 10 characters left and stops at the line end without taking it;
  // EndInputLine must drop that before the next line can be read.
  EXPECT_EQ(Read(80), std::string(10, 'b'));
  ASSERT_EQ(RunProgram(EndInputLine), std::nullopt);
  EXPECT_EQ(Read(80), "next");
}

TEST_F(ConsoleTest, EndInputLineDropsTheRestOfTheLineWithItsEnd) {
  host->Type("first line\rsecond\r");
  EXPECT_EQ(Read(5), "first");
  ASSERT_EQ(RunProgram(EndInputLine), std::nullopt);
  EXPECT_EQ(Read(80), "second");
}

TEST_F(ConsoleTest, AnEmptyLineReadsAsAnEmptyString) {
  host->Type("\r");
  EXPECT_EQ(Read(80), "");
  EXPECT_EQ(host->transcript(), "\n");
}

TEST_F(ConsoleTest, APendingErrorSilencesReadsWritesAndEndInputLine) {
  host->Type("typed\r");
  PendingIoError = 106;
  // A preset value shows that the read really returned an empty string.
  std::string read = "unchanged";
  ASSERT_EQ(RunProgram([&] {
              WriteText("hidden");
              WriteLineEnd();
              read = ReadString(80);
              EndInputLine();
            }),
            std::nullopt);
  EXPECT_EQ(read, "");
  EXPECT_EQ(host->transcript(), "");
  EXPECT_EQ(TakeIoError(), 106);
  // Taking the error also clears it, so the second call gives 0 and the console works again.
  EXPECT_EQ(TakeIoError(), 0);
  // The silenced read consumed no keys: the typed line is still there.
  EXPECT_EQ(Read(80), "typed");
}

TEST_F(ConsoleTest, WritesAppearAtTheCursorAndIntegersAreUnpadded) {
  ASSERT_EQ(RunProgram([] {
              WriteText("n = ");
              // The two ends of the 16-bit range are written, with zero between them.
              WriteInteger(-32768);
              WriteChar(',');
              WriteInteger(0);
              WriteLineEnd();
              WriteInteger(32767);
            }),
            std::nullopt);
  EXPECT_EQ(host->transcript(), "n = -32768,0\n32767");
  EXPECT_EQ(TextLine(0), "n = -32768,0");
  EXPECT_EQ(TextLine(1), "32767");
  EXPECT_EQ(Screen().text.cursor_row, 1);
  EXPECT_EQ(Screen().text.cursor_column, 5);
}

TEST_F(ConsoleTest, GetKeyGivesExtendedKeysAsZeroAndTheScanCode) {
  // Two keys arrive as three characters: an extended key gives a zero and then its scan code, so
  // three calls are needed.
  host->Type(std::string("\0Pa", 3));
  std::string keys;
  ASSERT_EQ(RunProgram([&] {
              for (int i = 0; i < 3; ++i) keys += GetKey();
            }),
            std::nullopt);
  EXPECT_EQ(keys, std::string("\0Pa", 3));
  EXPECT_EQ(host->transcript(), "");
}

TEST_F(ConsoleTest, KeyWaitingConsumesNothing) {
  machine->PushKeys("k");
  bool first = false, second = false;
  char key = 0;
  ASSERT_EQ(RunProgram([&] {
              first = KeyWaiting();
              second = KeyWaiting();
              key = GetKey();
            }),
            std::nullopt);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(key, 'k');
  EXPECT_FALSE(machine->KeyWaiting());
}

TEST_F(ConsoleTest, BreakIsReadAsKeyThreeThenTheNextKeyReadEndsTheRun) {
  // Break overtakes the keys typed before it: the first read gives 3, not the t.
  machine->PushKeys("typed ahead");
  machine->PressBreak();
  char first = 0;
  EXPECT_EQ(RunProgram([&] {
              first = GetKey();
              GetKey();
            }),
            255);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(host->transcript(), "^C\n");
}

TEST_F(ConsoleTest, AfterBreakTheNextWriteEndsTheRun) {
  machine->PressBreak();
  EXPECT_EQ(RunProgram([] {
              // Reading the Break as a key does not end the run; the write after it does, before
              // its text appears.
              GetKey();
              WriteText("never shown");
            }),
            255);
  EXPECT_EQ(host->transcript(), "^C\n");
}

TEST_F(ConsoleTest, BreakDuringLineInputEndsTheRun) {
  host->Type("abc");  // then the script runs out, which is Break
  EXPECT_EQ(RunProgram([] { ReadString(80); }), 255);
  EXPECT_EQ(host->transcript(), "abc^C\n");
}

TEST_F(ConsoleTest, CtrlCIsAnOrdinaryKey) {
  // Code 3 pushed as a typed key is not Break, so the reads and the write after it carry on.
  host->Type("\x03x");
  std::string keys;
  ASSERT_EQ(RunProgram([&] {
              keys += GetKey();
              keys += GetKey();
              WriteText("still running");
            }),
            std::nullopt);
  EXPECT_EQ(keys, "\x03x");
  EXPECT_EQ(host->transcript(), "still running");
}

TEST_F(ConsoleTest, TheFailureReportNamesTheErrorInThreeDigitsAndAnAddress) {
  PendingIoError = 2;
  // The exit code is the error number itself, while the report pads it to three digits.
  EXPECT_EQ(RunProgram([] { CheckIo(); }), 2);
  EXPECT_TRUE(IsFailureReport(host->transcript(), "002")) << host->transcript();
  UseAdapter(pc::kVga);
  EXPECT_EQ(RunProgram([] { FailWithRuntimeError(106); }), 106);
  EXPECT_TRUE(IsFailureReport(host->transcript(), "106")) << host->transcript();
}

TEST_F(ConsoleTest, CheckIoDoesNothingWithoutAPendingError) {
  EXPECT_EQ(RunProgram([] { CheckIo(); }), std::nullopt);
  EXPECT_EQ(host->transcript(), "");
}

TEST_F(ConsoleTest, TonesAreRecordedWithTheirDurationsOnTheClock) {
  ASSERT_EQ(RunProgram([] {
              StartTone(660);
              WaitMilliseconds(20);
              StartTone(1000);
              WaitMilliseconds(50);
              StopTone();
            }),
            std::nullopt);
  // Starting the second tone closes the first at 20 ms. The clock moves only by the waits, so the
  // times are exact.
  const std::vector<testing_host::ToneRecord> expected = {{660, 0, 20}, {1000, 20, 50}};
  EXPECT_EQ(host->tones(), expected);
}

TEST_F(ConsoleTest, WithoutTheExtendedFormatTheRunEndsAtOnce) {
  EXPECT_EQ(RunProgram([] { RequireNumericCoprocessor(false); }), 255);
  EXPECT_EQ(host->transcript(), "Numeric co-processor required\n");
  UseAdapter(pc::kVga);
  EXPECT_EQ(RunProgram([] { RequireNumericCoprocessor(true); }), std::nullopt);
}

TEST_F(ConsoleTest, SelectingTheTextModeClearsTheScreenInTheCurrentColours) {
  ASSERT_EQ(RunProgram([] {
              WriteText("old");
              SetTextColour(9);
              SetBackgroundColour(0);
              // The colours have to be set first, because the clear fills the screen with them.
              SelectTextMode(StartTextMode);
              WriteText("x");
            }),
            std::nullopt);
  EXPECT_EQ(TextLine(0), "x");
  EXPECT_EQ(Cell(0, 0).attribute, 0x09);
  // This cell was never written after the clear, so its attribute comes from the clear: background
  // 0 in the high four bits, colour 9 in the low four.
  EXPECT_EQ(Cell(0, 1).attribute, 0x09);
  EXPECT_TRUE(DirectScreenWritesOn());
}

}  // namespace
