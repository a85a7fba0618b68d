#include "host/window/pc_keys.h"

namespace host {

namespace {

struct SdlKey {
  SDL_Keycode key;
  SDL_Keycode keypad;  // the same key on the keypad with Num Lock off
  NamedKey name;
};

constexpr SdlKey kSdlKeys[] = {
    {SDLK_RETURN, SDLK_KP_ENTER, NamedKey::kEnter},
    {SDLK_BACKSPACE, 0, NamedKey::kBackspace},
    {SDLK_ESCAPE, 0, NamedKey::kEscape},
    {SDLK_TAB, 0, NamedKey::kTab},
    {SDLK_PAUSE, 0, NamedKey::kPause},
    {SDLK_UP, SDLK_KP_8, NamedKey::kUp},
    {SDLK_DOWN, SDLK_KP_2, NamedKey::kDown},
    {SDLK_LEFT, SDLK_KP_4, NamedKey::kLeft},
    {SDLK_RIGHT, SDLK_KP_6, NamedKey::kRight},
    {SDLK_HOME, SDLK_KP_7, NamedKey::kHome},
    {SDLK_END, SDLK_KP_1, NamedKey::kEnd},
    {SDLK_PAGEUP, SDLK_KP_9, NamedKey::kPageUp},
    {SDLK_PAGEDOWN, SDLK_KP_3, NamedKey::kPageDown},
    {SDLK_INSERT, SDLK_KP_0, NamedKey::kInsert},
    {SDLK_DELETE, SDLK_KP_PERIOD, NamedKey::kDelete},
    {SDLK_F1, 0, NamedKey::kF1},
    {SDLK_F2, 0, NamedKey::kF2},
    {SDLK_F3, 0, NamedKey::kF3},
    {SDLK_F4, 0, NamedKey::kF4},
    {SDLK_F5, 0, NamedKey::kF5},
    {SDLK_F6, 0, NamedKey::kF6},
    {SDLK_F7, 0, NamedKey::kF7},
    {SDLK_F8, 0, NamedKey::kF8},
    {SDLK_F9, 0, NamedKey::kF9},
    {SDLK_F10, 0, NamedKey::kF10},
};

}  // namespace

PcKey TranslateKeyDown(SDL_Keycode key, uint16_t modifiers) {
  KeyPress press;
  press.shift = modifiers & KMOD_SHIFT;
  press.ctrl = modifiers & KMOD_CTRL;
  press.alt = modifiers & KMOD_ALT;
  press.alt_gr = modifiers & KMOD_MODE;
  press.num_lock = modifiers & KMOD_NUM;
  if (key >= SDLK_a && key <= SDLK_z) {
    press.key = NamedKey::kLetter;
    press.letter = static_cast<char>('a' + (key - SDLK_a));
  }
  for (const SdlKey& entry : kSdlKeys) {
    if (key == entry.key) {
      press.key = entry.name;
    } else if (entry.keypad != 0 && key == entry.keypad) {
      press.key = entry.name;
      // Keypad Enter is Enter whatever Num Lock says.
      press.from_keypad = entry.name != NamedKey::kEnter;
    } else {
      continue;
    }
    break;
  }
  return TranslateKeyPress(press);
}

}  // namespace host
