#include "dialogue/key_prompts.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "picture/number_text.h"
#include "picture/picture_state.h"

char Answer = 'N';

void WritePrompt(std::string_view prompt) {
  WriteText(prompt);
  CheckIo();
}

char ReadYesNoKey() {
  char key = GetKey();
  while (!IsMember(key, YesNoKeys)) key = GetKey();
  WriteChar(key);
  WriteLineEnd();
  CheckIo();
  return key;
}

void AskYesNo(std::string_view prompt) {
  WritePrompt(prompt);
  Answer = ReadYesNoKey();
}

void AskIterationLimit() {
  for (;;) {
    WritePrompt("Enter maximum iteration count:  ");
    const int32_t limit = ReadInteger();
    EndInputLine();
    if (TakeIoError() != 0 || limit > kLargestIterationLimit) continue;
    Picture.MaxIter = static_cast<int16_t>(std::max<int32_t>(limit, kLeastIterationLimit));
    return;
  }
}

void AskNote() {
  WritePrompt("Enter note:  ");
  const std::string note = ReadString(NoteText::kCapacity);
  EndInputLine();
  CheckIo();
  Picture.Header.Note.assign(note);
}

void ResetKeyPromptState() {
  Answer = 'N';
}
