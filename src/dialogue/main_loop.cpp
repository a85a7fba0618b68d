#include "dialogue/main_loop.h"

#include "complex/extended.h"
#include "dialogue/console.h"
#include "dialogue/key_prompts.h"
#include "display/display_setup.h"
#include "display/graphics_device.h"
#include "picture/picture_state.h"

void RunCardioid() {
  RequireNumericCoprocessor(kExtendedIsEightyBit);
  InitDisplay();
  EndProgram(0);
}

void ResetProgramState() {
  ResetConsoleState();
  ResetGraphicsDeviceState();
  ResetDisplayState();
  ResetPictureState();
  ResetKeyPromptState();
}
