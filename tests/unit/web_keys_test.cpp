// The web page's keyboard: a KeyboardEvent's key name and modifiers as the PC's key codes,
// through the window host's key table.
#include <gtest/gtest.h>

#include <string>

#include "host/web/dom_keys.h"

namespace {

using host::kDomAlt;
using host::kDomAltGraph;
using host::kDomCtrl;
using host::kDomShift;
using host::KeyAction;
using host::PcKey;
using host::TranslateDomKey;

PcKey Codes(std::string codes) {
  return {KeyAction::kCodes, std::move(codes)};
}
PcKey Extended(int scan_code) {
  return Codes(std::string{'\0', static_cast<char>(scan_code)});
}

struct DomKeyCase {
  const char* name;
  const char* key;
  int modifiers;
  PcKey expected;
};

class DomKeyTranslation : public ::testing::TestWithParam<DomKeyCase> {};

TEST_P(DomKeyTranslation, GivesThePcKeyCodes) {
  const DomKeyCase& c = GetParam();
  EXPECT_EQ(TranslateDomKey(c.key, c.modifiers), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    WebKeys, DomKeyTranslation,
    ::testing::Values(
        DomKeyCase{"EnterIs13", "Enter", 0, Codes("\r")},
        DomKeyCase{"CtrlEnterIs10", "Enter", kDomCtrl, Codes("\n")},
        DomKeyCase{"BackspaceIs8", "Backspace", 0, Codes("\b")},
        DomKeyCase{"EscapeIs27", "Escape", 0, Codes("\x1b")},
        DomKeyCase{"ShiftTabIsExtended15", "Tab", kDomShift, Extended(15)},
        DomKeyCase{"ArrowDownIs0Then80", "ArrowDown", 0, Extended(80)},
        DomKeyCase{"CtrlArrowLeftIs115", "ArrowLeft", kDomCtrl, Extended(115)},
        DomKeyCase{"AltArrowLeftIsNothing", "ArrowLeft", kDomAlt, PcKey{}},
        DomKeyCase{"DeleteIs83", "Delete", 0, Extended(83)},
        DomKeyCase{"F1Is59", "F1", 0, Extended(59)},
        DomKeyCase{"ShiftF10Is93", "F10", kDomShift, Extended(93)},
        DomKeyCase{"AltF4Is107", "F4", kDomAlt, Extended(107)},
        DomKeyCase{"CtrlCIs3", "c", kDomCtrl, Codes("\x03")},
        DomKeyCase{"CtrlShiftZIs26", "Z", kDomCtrl | kDomShift, Codes("\x1a")},
        DomKeyCase{"AltGraphLetterIsNothing", "q", kDomCtrl | kDomAltGraph, PcKey{}},
        DomKeyCase{"CtrlPauseIsBreak", "Pause", kDomCtrl, PcKey{KeyAction::kBreak, {}}},
        DomKeyCase{"CtrlCancelIsBreak", "Cancel", kDomCtrl, PcKey{KeyAction::kBreak, {}}},
        DomKeyCase{"PauseAloneIsNothing", "Pause", 0, PcKey{}},
        DomKeyCase{"PlainLetterIsNothing", "a", 0, PcKey{}},
        DomKeyCase{"F11IsNothing", "F11", 0, PcKey{}},
        DomKeyCase{"DeadKeyIsNothing", "Dead", 0, PcKey{}},
        DomKeyCase{"ShiftAloneIsNothing", "Shift", kDomShift, PcKey{}}),
    [](const ::testing::TestParamInfo<DomKeyCase>& info) { return std::string(info.param.name); });

}  // namespace
