#include "console/console.h"

#include <cstdio>

#include "pc/machine.h"

int PendingIoError = 0;

namespace {

constexpr size_t kKeyboardLineCapacity = 126;

struct ConsoleState {
  std::string input_line;  // the keyboard line with its CR LF, once one has been taken
  size_t input_position = 0;
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool direct_writes = true;
};

ConsoleState console;

void ApplyColours() {
  pc::TheMachine().SetAttribute(static_cast<uint8_t>(console.background << 4 | console.foreground));
}

// After Ctrl+Break has been read as key 3, the next key read or write ends the run.
void CheckBreak() {
  if (pc::TheMachine().Break() == pc::BreakState::kDelivered) EndProgram(255, "^C\n");
}

void Echo(std::string_view text) {
  pc::TheMachine().WriteTeletype(text);
}

// The line editor: up to 126 printable characters, echoed; Backspace deletes one, Esc all;
// Enter ends the line; other control and extended keys are not stored.
void TakeKeyboardLine() {
  std::string line;
  for (;;) {
    const auto key = static_cast<uint8_t>(GetKey());
    if (key == 13) {
      Echo("\r\n");
      break;
    }
    if (key == 0) {
      GetKey();  // the scan code of an extended key
    } else if (key == 8 || key == 27) {
      const size_t keep = key == 8 && !line.empty() ? line.size() - 1 : 0;
      while (line.size() > keep) {
        line.pop_back();
        Echo("\b \b");
      }
    } else if (key >= 32 && key != 127 && line.size() < kKeyboardLineCapacity) {
      line += static_cast<char>(key);
      Echo(std::string_view(&line.back(), 1));
    }
  }
  console.input_line = line + "\r\n";
  console.input_position = 0;
}

bool InputUsedUp() {
  return console.input_position >= console.input_line.size();
}

}  // namespace

void SelectTextMode(int16_t /*mode*/) {
  ApplyColours();
  pc::TheMachine().EnterText();
  console.direct_writes = true;
}

void SetTextColour(int16_t colour) {
  console.foreground = static_cast<uint8_t>(colour & 0x0F);
  ApplyColours();
}

void SetBackgroundColour(int16_t colour) {
  console.background = static_cast<uint8_t>(colour & 0x07);
  ApplyColours();
}

void DirectScreenWrites(bool direct) {
  console.direct_writes = direct;
}

bool DirectScreenWritesOn() {
  return console.direct_writes;
}

char GetKey() {
  CheckBreak();
  return static_cast<char>(pc::TheMachine().ReadKey());
}

bool KeyWaiting() {
  return pc::TheMachine().KeyWaiting();
}

void StartTone(int hertz) {
  pc::TheMachine().SetTone(hertz);
}

void StopTone() {
  pc::TheMachine().SetTone(0);
}

void WaitMilliseconds(int milliseconds) {
  pc::TheMachine().WaitMilliseconds(milliseconds);
}

void WriteText(std::string_view text) {
  if (PendingIoError != 0) return;
  CheckBreak();
  pc::TheMachine().WriteTeletype(text);
}

void WriteChar(char c) {
  WriteText(std::string_view(&c, 1));
}

void WriteInteger(int16_t value) {
  WriteText(std::to_string(value));
}

void WriteLineEnd() {
  WriteText("\r\n");
}

std::string ReadString(int maximum) {
  std::string text;
  if (PendingIoError != 0) return text;
  if (InputUsedUp()) TakeKeyboardLine();
  while (static_cast<int>(text.size()) < maximum &&
         console.input_line[console.input_position] != '\r') {
    text += console.input_line[console.input_position++];
  }
  return text;
}

void EndInputLine() {
  if (PendingIoError != 0) return;
  if (InputUsedUp()) TakeKeyboardLine();
  console.input_position = console.input_line.size();
}

char PeekInputChar() {
  if (InputUsedUp()) TakeKeyboardLine();
  return console.input_line[console.input_position];
}

void SkipInputChar() {
  if (!InputUsedUp()) ++console.input_position;
}

int TakeIoError() {
  const int error = PendingIoError;
  PendingIoError = 0;
  return error;
}

void CheckIo(const char* file, unsigned line) {
  if (PendingIoError != 0) FailWithRuntimeError(PendingIoError, file, line);
}

std::string RuntimeErrorReport(int error, const char* file_path, unsigned line) {
  // The address names the place that checked: a number for the source file, and its line.
  std::string_view file = file_path;
  file.remove_prefix(file.find_last_of('/') + 1);
  unsigned segment = 0x811C;  // a 16-bit FNV-style hash of the file's base name
  for (char c : file) segment = ((segment ^ static_cast<uint8_t>(c)) * 0x0193u) & 0xFFFF;
  const auto offset = static_cast<unsigned>(line & 0xFFFF);
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\n", error % 1000, segment,
                offset);
  return report;
}

void FailWithRuntimeError(int error, const char* file, unsigned line) {
  EndProgram(error, RuntimeErrorReport(error, file, line));
}

void EndProgram(int exit_code, std::string_view last_words) {
  pc::TheMachine().Finish(exit_code, last_words);
}

void RequireNumericCoprocessor(bool present) {
  if (!present) EndProgram(255, "Numeric co-processor required\n");
}

void ResetConsoleState() {
  console = ConsoleState{};
  PendingIoError = 0;
}
