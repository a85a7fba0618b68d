#include "dialogue/completion.h"

#include <string>

#include "console/console.h"
#include "dialogue/key_prompts.h"
#include "display/graphics_device.h"
#include "pc/disk_errors.h"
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

// Saves the picture under the known name or one typed; false, with one line naming the file
// and the reason, when the save failed: the old file and the picture in memory stay as they were.
bool SavePicture() {
  const FileNameText known = Picture.FileName;
  if (Picture.FileName.length != 0) {
    WriteText("Save as ");
    WriteText(Picture.FileName.view());
    AskYesNo("? (Y/N) ");
  } else {
    Answer = 'N';
  }
  if (IsMember(Answer, NoKeys)) AskSaveName();
  SavePictureFile(Picture.FileName.view());
  const int error = TakeIoError();
  if (error == 0) return true;
  WriteText("Cannot save ");
  WriteText(Picture.FileName.view());
  WriteText(": " + pc::DiskErrorMeaning(error));
  WriteLineEnd();
  CheckIo();
  Picture.FileName = known;
  return false;
}

}  // namespace

void FinishPicture() {
  Picture.PictureInMemory = true;
  SoundEndSignal();
  Answer = GetKey();
  RestoreCrtMode();

  do {
    AskYesNo("Save picture? (Y/N) ");
  } while (IsMember(Answer, YesKeys) && !SavePicture());
  AskYesNo("Do another? (Y/N) ");
}
