// The single-key yes/no prompt, its key sets, and Answer, the key the last prompt accepted.
#pragma once

#include <string_view>

extern char Answer;

inline constexpr std::string_view YesNoKeys = "NYny";
inline constexpr std::string_view YesKeys = "Yy";
inline constexpr std::string_view NoKeys = "Nn";

inline bool IsMember(char key, std::string_view set) { return set.find(key) != std::string_view::npos; }

// Writes `prompt`, waits for a key of YesNoKeys (others are ignored silently), keeps it in
// Answer and echoes it exactly as typed with a line end.
void AskYesNo(std::string_view prompt);
// Reads keys until one of YesNoKeys comes, echoes it with a line end, and returns it. The
// prompt is the caller's to write.
char ReadYesNoKey();

void ResetKeyPromptState();
