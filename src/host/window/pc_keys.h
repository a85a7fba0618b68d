// SDL's keyboard events as the PC's keyboard delivers them: a character code, or 0 followed by
// the key's scan code.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <string>
#include <string_view>

namespace host {

enum class KeyAction {
  kNone,              // not a key the PC delivers (or one that arrives as text input)
  kCodes,             // the PC key codes in `codes`
  kBreak,             // Ctrl+Break
  kToggleFullScreen,  // Alt+Enter
};

struct PcKey {
  KeyAction action = KeyAction::kNone;
  std::string codes;
  bool operator==(const PcKey&) const = default;
};

// A key pressed with `modifiers` (SDL's KMOD_ bits). Printable characters are not translated
// here: they arrive as text input, in the user's keyboard layout.
PcKey TranslateKeyDown(SDL_Keycode key, uint16_t modifiers);

// Typed text (UTF-8) as the PC's key codes, as pc::CodePageFromUtf8 converts it: characters the
// code page lacks, and control characters, give none.
std::string TranslateTextInput(std::string_view utf8);

}  // namespace host
