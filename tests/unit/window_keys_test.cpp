// The window host's keyboard: SDL key events and typed text as the PC's key codes.
#include <gtest/gtest.h>

#include <string>

#include "host/window/pc_keys.h"

namespace {

using host::KeyAction;
using host::PcKey;
using host::TranslateKeyDown;
using host::TranslateTextInput;

PcKey Codes(std::string codes) {
  return {KeyAction::kCodes, std::move(codes)};
}
PcKey Extended(int scan_code) {
  return Codes(std::string{'\0', static_cast<char>(scan_code)});
}

struct KeyCase {
  const char* name;
  SDL_Keycode key;
  uint16_t modifiers;
  PcKey expected;
};

class KeyTranslation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesThePcKeyCodes) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(TranslateKeyDown(c.key, c.modifiers), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    WindowKeys, KeyTranslation,
    ::testing::Values(
        KeyCase{"EnterIs13", SDLK_RETURN, KMOD_NONE, Codes("\r")},
        KeyCase{"KeypadEnterIs13", SDLK_KP_ENTER, KMOD_NUM, Codes("\r")},
        KeyCase{"BackspaceIs8", SDLK_BACKSPACE, KMOD_NONE, Codes("\b")},
        KeyCase{"EscIs27", SDLK_ESCAPE, KMOD_NONE, Codes("\x1b")},
        KeyCase{"TabIs9", SDLK_TAB, KMOD_NONE, Codes("\t")},
        KeyCase{"ShiftTabIsExtended15", SDLK_TAB, KMOD_LSHIFT, Extended(15)},
        KeyCase{"CtrlAIs1", SDLK_a, KMOD_LCTRL, Codes("\x01")},
        KeyCase{"CtrlCIs3", SDLK_c, KMOD_RCTRL, Codes("\x03")},
        KeyCase{"CtrlShiftCIs3", SDLK_c, KMOD_LCTRL | KMOD_LSHIFT, Codes("\x03")},
        KeyCase{"CtrlZIs26", SDLK_z, KMOD_LCTRL, Codes("\x1a")},
        KeyCase{"DownIs0Then80", SDLK_DOWN, KMOD_NONE, Extended(80)},
        KeyCase{"UpIs72", SDLK_UP, KMOD_NONE, Extended(72)},
        KeyCase{"LeftIs75", SDLK_LEFT, KMOD_NONE, Extended(75)},
        KeyCase{"RightIs77", SDLK_RIGHT, KMOD_NONE, Extended(77)},
        KeyCase{"HomeIs71", SDLK_HOME, KMOD_NONE, Extended(71)},
        KeyCase{"EndIs79", SDLK_END, KMOD_NONE, Extended(79)},
        KeyCase{"PageUpIs73", SDLK_PAGEUP, KMOD_NONE, Extended(73)},
        KeyCase{"PageDownIs81", SDLK_PAGEDOWN, KMOD_NONE, Extended(81)},
        KeyCase{"InsertIs82", SDLK_INSERT, KMOD_NONE, Extended(82)},
        KeyCase{"DeleteIs83", SDLK_DELETE, KMOD_NONE, Extended(83)},
        KeyCase{"F1Is59", SDLK_F1, KMOD_NONE, Extended(59)},
        KeyCase{"F10Is68", SDLK_F10, KMOD_NONE, Extended(68)},
        KeyCase{"ShiftF1Is84", SDLK_F1, KMOD_RSHIFT, Extended(84)},
        KeyCase{"CtrlF10Is103", SDLK_F10, KMOD_LCTRL, Extended(103)},
        KeyCase{"AltF1Is104", SDLK_F1, KMOD_LALT, Extended(104)},
        KeyCase{"CtrlLeftIs115", SDLK_LEFT, KMOD_LCTRL, Extended(115)},
        KeyCase{"KeypadDownWithoutNumLockIsDown", SDLK_KP_2, KMOD_NONE, Extended(80)},
        KeyCase{"KeypadDigitWithNumLockComesAsText", SDLK_KP_2, KMOD_NUM, PcKey{}},
        KeyCase{"KeypadPointWithoutNumLockIsDelete", SDLK_KP_PERIOD, KMOD_NONE, Extended(83)},
        KeyCase{"CtrlPauseIsBreak", SDLK_PAUSE, KMOD_LCTRL, PcKey{KeyAction::kBreak, {}}},
        KeyCase{"PauseAloneIsNothing", SDLK_PAUSE, KMOD_NONE, PcKey{}},
        KeyCase{"AltEnterTogglesFullScreen", SDLK_RETURN, KMOD_LALT,
                PcKey{KeyAction::kToggleFullScreen, {}}},
        KeyCase{"LetterComesAsText", SDLK_a, KMOD_NONE, PcKey{}},
        KeyCase{"ShiftedLetterComesAsText", SDLK_a, KMOD_LSHIFT, PcKey{}},
        KeyCase{"AltGrLetterComesAsText", SDLK_q, KMOD_RALT | KMOD_LCTRL, PcKey{}},
        KeyCase{"ModeShiftedLetterComesAsText", SDLK_q, KMOD_MODE | KMOD_LCTRL, PcKey{}},
        KeyCase{"F11IsNothing", SDLK_F11, KMOD_NONE, PcKey{}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(WindowTextInput, KeepsAsciiAsItIs) {
  EXPECT_EQ(TranslateTextInput("Yes, -2.5E+0001 ~"), "Yes, -2.5E+0001 ~");
}

TEST(WindowTextInput, GivesAccentedLettersTheirCodePageBytes) {
  EXPECT_EQ(TranslateTextInput("\u00e9"), "\x82");            // é
  EXPECT_EQ(TranslateTextInput("\u00fc\u00c7"), "\x81\x80");  // üÇ
  EXPECT_EQ(TranslateTextInput("\u00a3"), "\x9c");            // £
  EXPECT_EQ(TranslateTextInput("\u03c0"), "\xe3");            // π
}

TEST(WindowTextInput, DropsWhatTheCodePageLacks) {
  EXPECT_EQ(TranslateTextInput("a\u20acb"), "ab");      // €
  EXPECT_EQ(TranslateTextInput("x\U0001F600y"), "xy");  // an emoji, four bytes long
}

TEST(WindowTextInput, DropsControlCharactersAndKeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(TranslateTextInput("\x01\x7f"), "");
  EXPECT_EQ(TranslateTextInput("a\xc3"), "a\xc3");    // a lead byte with nothing after it
  EXPECT_EQ(TranslateTextInput("\xc3(b"), "\xc3(b");  // a lead byte without its follower
}

}  // namespace
