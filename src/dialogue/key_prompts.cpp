#include "dialogue/key_prompts.h"

#include "console/console.h"

char Answer = 'N';

char ReadYesNoKey() {
  FlushConsole();
  CheckIo();
  char key = GetKey();
  while (!IsMember(key, YesNoKeys)) key = GetKey();
  WriteChar(key);
  WriteLineEnd();
  CheckIo();
  return key;
}

void AskYesNo(std::string_view prompt) {
  WriteText(prompt);
  Answer = ReadYesNoKey();
}

void ResetKeyPromptState() {
  Answer = 'N';
}
