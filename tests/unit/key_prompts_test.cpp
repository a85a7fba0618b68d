#include "dialogue/key_prompts.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "program_fixture.h"

namespace {

class KeyPromptTest : public ProgramTest {
 protected:
  // Types `keys`, asks `prompt`, and expects the prompt to return.
  void Ask(std::string_view keys, std::string_view prompt = "Do another? (Y/N) ") {
    host->Type(keys);
    ASSERT_EQ(RunProgram([&] { AskYesNo(prompt); }), std::nullopt) << host->transcript();
  }
};

TEST_F(KeyPromptTest, AcceptsEitherCaseAndEchoesTheKeyAsTyped) {
  struct Case {
    char key;
    bool yes;
  };
  const Case cases[] = {{'Y', true}, {'y', true}, {'N', false}, {'n', false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.key));
    UseAdapter(pc::kVga);
    Ask(std::string(1, c.key));
    EXPECT_EQ(Answer, c.key);
    EXPECT_EQ(IsMember(Answer, YesKeys), c.yes);
    EXPECT_EQ(IsMember(Answer, NoKeys), !c.yes);
    EXPECT_EQ(host->transcript(), std::string("Do another? (Y/N) ") + c.key + "\n");
  }
}

TEST_F(KeyPromptTest, IgnoresEveryOtherKeySilently) {
  // Digits, a blank, Enter, Escape, Backspace, other letters, and an extended key (F1: 0, then
  // scan code 59) all leave the prompt waiting; nothing is echoed for them.
  Ask(std::string("\0;", 2) + "1 \r\x1b\bqYx");
  EXPECT_EQ(Answer, 'Y');
  EXPECT_EQ(host->transcript(), "Do another? (Y/N) Y\n");
}

TEST_F(KeyPromptTest, TestsTheTwoCharactersOfAnExtendedKeyOneByOne) {
  // Shift+F6 arrives as 0 and scan code 89, which is the character "Y".
  Ask(std::string("\0\x59", 2));
  EXPECT_EQ(Answer, 'Y');
  EXPECT_EQ(host->transcript(), "Do another? (Y/N) Y\n");
}

TEST_F(KeyPromptTest, KeepsOnlyTheKeyItAcceptsAndLeavesLaterKeysUnread) {
  host->Type("nY");
  char later = 0;
  ASSERT_EQ(RunProgram([&] {
              AskYesNo("Save picture? (Y/N) ");
              later = GetKey();
            }),
            std::nullopt);
  EXPECT_EQ(Answer, 'n');
  EXPECT_EQ(later, 'Y');
}

TEST_F(KeyPromptTest, ReadYesNoKeyLeavesAnswerAlone) {
  Answer = 'Y';
  host->Type("5n");
  char key = 0;
  ASSERT_EQ(RunProgram([&] { key = ReadYesNoKey(); }), std::nullopt);
  EXPECT_EQ(key, 'n');
  EXPECT_EQ(Answer, 'Y');
  EXPECT_EQ(host->transcript(), "n\n");
}

TEST_F(KeyPromptTest, APendingErrorEndsTheRunWithTheFailureReportBeforeAnyKeyIsRead) {
  // No key is typed: waiting for one would end the run by Break, with code 255.
  const auto exit_code = RunProgram([&] {
    PendingIoError = 5;
    AskYesNo("Do another? (Y/N) ");
  });
  EXPECT_EQ(exit_code, 5);
  EXPECT_EQ(host->transcript().rfind("Runtime error 005 at ", 0), 0u) << host->transcript();
  EXPECT_EQ(Answer, 'N') << "the answer is the one before the prompt";
}

TEST_F(KeyPromptTest, CtrlBreakAtThePromptEndsTheRunWithCode255) {
  host->Type("\x03");
  EXPECT_EQ(RunProgram([&] { AskYesNo("Do another? (Y/N) "); }), 255);
  EXPECT_EQ(host->transcript(), "Do another? (Y/N) ^C\n");
}

}  // namespace
