// Console services: keyboard, text screen, speaker, waits, and the sticky I/O error with its
// failure report. Everything goes through the emulated PC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Number of the last failed console or file operation; 0 when none is pending. While it is not
// 0, console reads, writes and EndInputLine do nothing and number reads give 0.
extern int PendingIoError;

inline constexpr int16_t StartTextMode = 3;  // 80-column colour text

void SelectTextMode(int16_t mode);
void SetTextColour(int16_t colour);
void SetBackgroundColour(int16_t colour);
void DirectScreenWrites(bool direct);
bool DirectScreenWritesOn();

// Waits for a key and returns it without echo; an extended key gives 0, then its scan code.
char GetKey();
// True when a key (or the second half of an extended key) waits; consumes nothing.
bool KeyWaiting();

void StartTone(int hertz);
void StopTone();
void WaitMilliseconds(int milliseconds);

// Writes at the cursor. Text reaches the screen as it is written: nothing is held back, so a
// prompt shows before its answer is read.
void WriteText(std::string_view text);
void WriteChar(char c);
void WriteInteger(int16_t value);
void WriteLineEnd();

// Reads the input line from the current position to its end, or `maximum` characters; the rest
// of the line stays unread. Takes a keyboard line first when no input is unread.
std::string ReadString(int maximum);
// Drops the rest of the input line together with its end.
void EndInputLine();

// The number readers' view of the input: the next unread character (taking a keyboard line
// when the current one is used up), and stepping past it.
char PeekInputChar();
void SkipInputChar();

// Returns PendingIoError and clears it.
int TakeIoError();
// Ends the run with the failure report when PendingIoError is not 0. The report's address
// names the place that checked; the defaults name the caller.
void CheckIo(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// The failure report: "Runtime error NNN at SSSS:OOOO." and the error number as exit code.
[[noreturn]] void FailWithRuntimeError(int error, const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE());
// The failure report's text for `error` checked at `file`, `line`, line end included.
std::string RuntimeErrorReport(int error, const char* file, unsigned line);

// Ends the run with `exit_code`; `last_words` is a message that ends the run (line end
// included), written to standard output.
[[noreturn]] void EndProgram(int exit_code, std::string_view last_words = {});

// Ends the run with "Numeric co-processor required" and exit code 255 unless `present`.
void RequireNumericCoprocessor(bool present);

// Forgets every console state: input line, pending error, colours.
void ResetConsoleState();
