// The prompts every dialogue shares: the single-key yes/no prompt with its key sets and Answer,
// the key the last prompt accepted; the iteration limit and the note.
#pragma once

#include <cstdint>
#include <string_view>

extern char Answer;

inline constexpr std::string_view YesNoKeys = "NYny";
inline constexpr std::string_view YesKeys = "Yy";
inline constexpr std::string_view NoKeys = "Nn";

// The largest iteration limit a typed answer may give: the limit field is 16 bits wide.
inline constexpr int32_t kLargestIterationLimit = 32767;
inline constexpr int16_t kLeastIterationLimit = 10;

inline bool IsMember(char key, std::string_view set) {
  return set.find(key) != std::string_view::npos;
}

// Writes `prompt` (text shows as it is written, before the answer is read); a pending I/O error
// ends the run.
void WritePrompt(std::string_view prompt);
// Writes `prompt`, waits for a key of YesNoKeys (others are ignored silently), keeps it in
// Answer and echoes it exactly as typed with a line end.
void AskYesNo(std::string_view prompt);
// Reads keys until one of YesNoKeys comes, echoes it with a line end, and returns it. The
// prompt is the caller's to write, its last piece with WritePrompt.
char ReadYesNoKey();

// "Enter maximum iteration count:  " until a number no larger than 32767 is typed; the number,
// raised to 10 when below it, goes to MaxIter.
void AskIterationLimit();
// "Enter note:  " and a line of at most 200 characters into Header.Note.
void AskNote();

void ResetKeyPromptState();
