#include "host/window/pc_keys.h"

#include "pc/code_page.h"

namespace host {

namespace {

// Scan codes of the extended keys, plain and with Shift, Ctrl or Alt (0 where the PC's
// keyboard firmware delivers nothing).
struct ExtendedKey {
  SDL_Keycode key;
  SDL_Keycode keypad;  // the same key on the keypad with Num Lock off
  uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey kExtendedKeys[] = {
    {SDLK_UP, SDLK_KP_8, 72, 72, 0, 0},
    {SDLK_DOWN, SDLK_KP_2, 80, 80, 0, 0},
    {SDLK_LEFT, SDLK_KP_4, 75, 75, 115, 0},
    {SDLK_RIGHT, SDLK_KP_6, 77, 77, 116, 0},
    {SDLK_HOME, SDLK_KP_7, 71, 71, 119, 0},
    {SDLK_END, SDLK_KP_1, 79, 79, 117, 0},
    {SDLK_PAGEUP, SDLK_KP_9, 73, 73, 132, 0},
    {SDLK_PAGEDOWN, SDLK_KP_3, 81, 81, 118, 0},
    {SDLK_INSERT, SDLK_KP_0, 82, 82, 0, 0},
    {SDLK_DELETE, SDLK_KP_PERIOD, 83, 83, 0, 0},
    {SDLK_F1, 0, 59, 84, 94, 104},
    {SDLK_F2, 0, 60, 85, 95, 105},
    {SDLK_F3, 0, 61, 86, 96, 106},
    {SDLK_F4, 0, 62, 87, 97, 107},
    {SDLK_F5, 0, 63, 88, 98, 108},
    {SDLK_F6, 0, 64, 89, 99, 109},
    {SDLK_F7, 0, 65, 90, 100, 110},
    {SDLK_F8, 0, 66, 91, 101, 111},
    {SDLK_F9, 0, 67, 92, 102, 112},
    {SDLK_F10, 0, 68, 93, 103, 113},
};

PcKey Codes(std::string codes) {
  return {KeyAction::kCodes, std::move(codes)};
}

PcKey Extended(uint8_t scan_code) {
  if (scan_code == 0) return {};
  return Codes(std::string{'\0', static_cast<char>(scan_code)});
}

PcKey Character(uint8_t code) {
  return Codes(std::string(1, static_cast<char>(code)));
}

}  // namespace

PcKey TranslateKeyDown(SDL_Keycode key, uint16_t modifiers) {
  const bool shift = modifiers & KMOD_SHIFT;
  const bool alt = modifiers & KMOD_ALT;
  // AltGr (and Ctrl+Alt standing in for it) types characters; it is not Ctrl.
  const bool ctrl = (modifiers & KMOD_CTRL) && !alt && !(modifiers & KMOD_MODE);
  const bool num_lock = modifiers & KMOD_NUM;

  if (key == SDLK_PAUSE && (modifiers & KMOD_CTRL)) return {KeyAction::kBreak, {}};
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt)
    return {KeyAction::kToggleFullScreen, {}};
  if (ctrl && key >= SDLK_a && key <= SDLK_z)
    return Character(static_cast<uint8_t>(key - SDLK_a + 1));

  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Character(ctrl ? 10 : 13);
    case SDLK_BACKSPACE:
      return Character(ctrl ? 127 : 8);
    case SDLK_ESCAPE:
      return Character(27);
    case SDLK_TAB:
      return shift ? Extended(15) : Character(9);
    default:
      break;
  }
  for (const ExtendedKey& entry : kExtendedKeys) {
    const bool from_keypad = entry.keypad != 0 && key == entry.keypad;
    if (key != entry.key && !from_keypad) continue;
    if (from_keypad && num_lock) return {};  // the digit arrives as text input
    if (alt) return Extended(entry.alt);
    if (ctrl) return Extended(entry.ctrl);
    if (shift) return Extended(entry.shift);
    return Extended(entry.plain);
  }
  return {};
}

std::string TranslateTextInput(std::string_view utf8) {
  return pc::CodePageFromUtf8(utf8);
}

}  // namespace host
