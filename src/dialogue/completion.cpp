#include "dialogue/completion.h"

#include <string>

#include "console/console.h"
#include "dialogue/key_prompts.h"
#include "display/graphics_device.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"

namespace {

// One 440 Hz tone for a picture stopped by a key, 660 Hz then 1000 Hz for one that ran to its end.
void SoundEndSignal() {
  if (KeyWaiting()) {
    StartTone(440);
  } else {
    StartTone(660);
    WaitMilliseconds(20);
    StartTone(1000);
  }
  WaitMilliseconds(50);
  StopTone();
}

// Asks for a file name until one is typed.
void AskSaveName() {
  std::string name;
  while (name.empty()) {
    WritePrompt("Enter filename to save it in:  ");
    name = ReadString(FileNameText::kCapacity);
    EndInputLine();
    CheckIo();
  }
  Picture.FileName.assign(name);
}

}  // namespace

void FinishPicture() {
  Picture.PictureInMemory = true;
  SoundEndSignal();
  Answer = GetKey();
  RestoreCrtMode();

  AskYesNo("Save picture? (Y/N) ");
  if (IsMember(Answer, YesKeys)) {
    if (Picture.FileName.length != 0) {
      WriteText("Save as ");
      WriteText(Picture.FileName.view());
      AskYesNo("? (Y/N) ");
    } else {
      Answer = 'N';
    }
    if (IsMember(Answer, NoKeys)) AskSaveName();
    SavePictureFile(Picture.FileName.view());
  }
  AskYesNo("Do another? (Y/N) ");
}
