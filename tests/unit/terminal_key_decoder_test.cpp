#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/key_decoder.h"

namespace {

using host::terminal::KeyDecoder;
using host::terminal::KeyEvent;

// Events as text: each key's codes in decimal, Break as "Break", keys separated by " | ".
std::string Show(const std::vector<KeyEvent>& events) {
  std::string text;
  for (const KeyEvent& event : events) {
    if (!text.empty()) text += " | ";
    if (event.kind == KeyEvent::Kind::kBreak) {
      text += "Break";
      continue;
    }
    for (size_t i = 0; i < event.codes.size(); ++i) {
      if (i > 0) text += ' ';
      text += std::to_string(static_cast<unsigned char>(event.codes[i]));
    }
  }
  return text;
}

struct Case {
  const char* what;
  std::string bytes;
  const char* keys;
};

const std::vector<Case> kCases = {
    {"printable characters", "aZ ~", "97 | 90 | 32 | 126"},
    {"Enter", "\r", "13"},
    {"Backspace as DEL", "\x7f", "8"},
    {"Backspace as BS", "\b", "8"},
    {"Tab", "\t", "9"},
    {"Ctrl+letters", "\x01\x1a", "1 | 26"},
    {"Ctrl+C is Break", "\x03", "Break"},
    {"Ctrl+@", std::string(1, '\0'), "0 3"},
    {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "0 72 | 0 80 | 0 77 | 0 75"},
    {"application-mode arrows", "\x1bOA\x1bOD", "0 72 | 0 75"},
    {"xterm Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF", "0 71 | 0 79 | 0 71 | 0 79"},
    {"VT220 editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
     "0 71 | 0 82 | 0 83 | 0 79 | 0 73 | 0 81"},
    {"rxvt Home and End", "\x1b[7~\x1b[8~", "0 71 | 0 79"},
    {"VT100 F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", "0 59 | 0 60 | 0 61 | 0 62"},
    {"VT220 F1 to F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     "0 59 | 0 60 | 0 61 | 0 62 | 0 63"},
    {"F6 to F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "0 64 | 0 65 | 0 66 | 0 67 | 0 68"},
    {"Linux console F1 to F5", "\x1b[[A\x1b[[E", "0 59 | 0 63"},
    {"Ctrl with arrows and editing keys", "\x1b[1;5D\x1b[1;5C\x1b[5;5~\x1b[1;5H",
     "0 115 | 0 116 | 0 132 | 0 119"},
    {"Shift and Alt with function keys", "\x1b[1;2P\x1b[15;3~", "0 84 | 0 108"},
    {"Shift with arrows is the plain arrow", "\x1b[1;2A", "0 72"},
    {"rxvt Shift and Ctrl marks", "\x1b[3$\x1b[3^", "0 83 | 0 147"},
    {"Shift+Tab", "\x1b[Z", "0 15"},
    {"keypad in application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", "13 | 48 | 57 | 43"},
    {"unknown sequences are dropped, the keys around them kept",
     "a\x1b[99~b\x1b[?1;2c\x1bOzc\x1b[[Zd", "97 | 98 | 99 | 100"},
    {"a sequence broken off by a control byte is dropped", "\x1b[1\r", "13"},
    {"Esc followed by a character is Esc, then the character", "\x1bx", "27 | 120"},
    {"Esc Esc and a sequence", "\x1b\x1b[A", "27 | 0 72"},
    {"UTF-8 characters are their code page keys", "b\xc3\xa4r.pic \xcf\x80",
     "98 | 132 | 114 | 46 | 112 | 105 | 99 | 32 | 227"},
    {"characters the code page lacks give nothing", "\xe2\x82\xac\xf0\x9f\x98\x80z", "122"},
    {"the code page's own bytes, not UTF-8, are keys of their values", "b\x84r", "98 | 132 | 114"},
    {"stray continuation and invalid lead bytes are keys of their values", "\x80\xff\xc0q",
     "128 | 255 | 192 | 113"},
    {"a UTF-8 character cut short leaves its bytes as keys", "\xe2\x82q", "226 | 130 | 113"},
};

TEST(TerminalKeyDecoder, DecodesEachFormOfEveryKeyToItsPcCodes) {
  for (const Case& c : kCases) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(decoder.Feed(c.bytes, 0)), c.keys) << c.what;
    EXPECT_EQ(decoder.Deadline(), -1) << c.what << ": nothing may be held";
  }
}

TEST(TerminalKeyDecoder, GivesTheSameKeysWhenEveryByteArrivesInARead) {
  for (const Case& c : kCases) {
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      for (const KeyEvent& e : decoder.Feed(c.bytes.substr(i, 1), static_cast<int64_t>(i))) {
        events.push_back(e);
      }
    }
    EXPECT_EQ(Show(events), c.keys) << c.what;
  }
}

TEST(TerminalKeyDecoder, ALoneEscIsKey27OnceTheTimeoutHasPassed) {
  KeyDecoder decoder;
  EXPECT_EQ(Show(decoder.Feed("\x1b", 1000)), "");
  EXPECT_EQ(decoder.Deadline(), 1000 + KeyDecoder::kEscapeTimeoutMs);
  EXPECT_EQ(Show(decoder.Expire(1000 + KeyDecoder::kEscapeTimeoutMs - 1)), "");
  EXPECT_EQ(Show(decoder.Expire(1000 + KeyDecoder::kEscapeTimeoutMs)), "27");
  EXPECT_EQ(decoder.Deadline(), -1);
  EXPECT_EQ(Show(decoder.Feed("a", 2000)), "97");
}

TEST(TerminalKeyDecoder, ASequenceSplitWithinTheTimeoutIsOneKey) {
  KeyDecoder decoder;
  EXPECT_EQ(Show(decoder.Feed("\x1b[1", 0)), "");
  EXPECT_EQ(Show(decoder.Expire(KeyDecoder::kEscapeTimeoutMs - 1)), "");
  EXPECT_EQ(Show(decoder.Feed(";5", 50)), "");
  // The timeout counts from the last byte that arrived.
  EXPECT_EQ(Show(decoder.Expire(50 + KeyDecoder::kEscapeTimeoutMs - 1)), "");
  EXPECT_EQ(Show(decoder.Feed("D", 120)), "0 115");
}

TEST(TerminalKeyDecoder, AnUnfinishedSequenceIsDroppedAtTheTimeout) {
  KeyDecoder decoder;
  EXPECT_EQ(Show(decoder.Feed("\x1b[2", 0)), "");
  EXPECT_EQ(Show(decoder.Expire(KeyDecoder::kEscapeTimeoutMs)), "");
  EXPECT_EQ(Show(decoder.Feed("~", 500)), "126");
}

TEST(TerminalKeyDecoder, AnUnfinishedCharacterWaitsForItsBytesUntilTheTimeout) {
  KeyDecoder decoder;
  EXPECT_EQ(Show(decoder.Feed("\xe2", 0)), "");
  EXPECT_EQ(Show(decoder.Feed("\x82", 50)), "");
  EXPECT_EQ(Show(decoder.Expire(50 + KeyDecoder::kEscapeTimeoutMs - 1)), "");
  EXPECT_EQ(Show(decoder.Expire(50 + KeyDecoder::kEscapeTimeoutMs)), "226 | 130");
  EXPECT_EQ(decoder.Deadline(), -1);
  EXPECT_EQ(Show(decoder.Feed("\xc3", 500)), "");
  EXPECT_EQ(Show(decoder.Feed("\xa4", 520)), "132");
}

TEST(TerminalKeyDecoder, AnOverlongSequenceIsSkippedWholeAndDecodingGoesOn) {
  const std::string overlong = "\x1b[" + std::string(100, '1') + ";2~x";
  KeyDecoder whole;
  EXPECT_EQ(Show(whole.Feed(overlong, 0)), "120");
  KeyDecoder bytewise;
  std::vector<KeyEvent> events;
  for (char c : overlong) {
    for (const KeyEvent& e : bytewise.Feed(std::string(1, c), 0)) events.push_back(e);
  }
  EXPECT_EQ(Show(events), "120");
  EXPECT_EQ(bytewise.Deadline(), -1);
}

TEST(TerminalKeyDecoder, KeysAfterBreakInTheSameReadFollowIt) {
  KeyDecoder decoder;
  EXPECT_EQ(Show(decoder.Feed("y\x03n", 0)), "121 | Break | 110");
}

}  // namespace
