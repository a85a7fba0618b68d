#include "host/web/dom_keys.h"

#include <iterator>

namespace host {

namespace {

struct DomName {
  std::string_view name;
  NamedKey key;
};

constexpr DomName kDomNames[] = {
    {"Enter", NamedKey::kEnter},    {"Backspace", NamedKey::kBackspace},
    {"Escape", NamedKey::kEscape},  {"Tab", NamedKey::kTab},
    {"Pause", NamedKey::kPause},    {"Cancel", NamedKey::kPause},  // Ctrl+Pause on some systems
    {"ArrowUp", NamedKey::kUp},     {"ArrowDown", NamedKey::kDown},
    {"ArrowLeft", NamedKey::kLeft}, {"ArrowRight", NamedKey::kRight},
    {"Home", NamedKey::kHome},      {"End", NamedKey::kEnd},
    {"PageUp", NamedKey::kPageUp},  {"PageDown", NamedKey::kPageDown},
    {"Insert", NamedKey::kInsert},  {"Delete", NamedKey::kDelete},
    {"F1", NamedKey::kF1},          {"F2", NamedKey::kF2},
    {"F3", NamedKey::kF3},          {"F4", NamedKey::kF4},
    {"F5", NamedKey::kF5},          {"F6", NamedKey::kF6},
    {"F7", NamedKey::kF7},          {"F8", NamedKey::kF8},
    {"F9", NamedKey::kF9},          {"F10", NamedKey::kF10},
};

}  // namespace

PcKey TranslateDomKey(std::string_view key, int modifiers) {
  KeyPress press;
  for (const DomName& entry : kDomNames) {
    if (entry.name == key) press.key = entry.key;
  }
  if (press.key == NamedKey::kOther && key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') press.letter = c;
    if (c >= 'A' && c <= 'Z') press.letter = static_cast<char>(c - 'A' + 'a');
    if (press.letter != 0) press.key = NamedKey::kLetter;
  }
  // The keypad's keys arrive named as what Num Lock makes of them: a digit is typed text.
  press.shift = modifiers & kDomShift;
  press.ctrl = modifiers & kDomCtrl;
  press.alt = modifiers & kDomAlt;
  press.alt_gr = modifiers & kDomAltGraph;
  return TranslateKeyPress(press);
}

std::string_view NamedDomKey(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kDomNames))) return {};
  return kDomNames[index].name;
}

}  // namespace host
