// The window host as a whole, on SDL's offscreen video driver: the program on its own thread,
// window events as the PC's keys, and the run's end as the process's exit.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/window/window_host.h"
#include "pc/machine.h"

namespace {

// Runs `program` on the window host and exits the process the way the host does; a run that
// hangs is ended by an alarm.
template <typename Program>
void RunOnWindowHost(Program program) {
  alarm(20);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::unique_ptr<pc::Host> host = host::OpenWindowHostOnDriver("offscreen");
  if (!host) std::_Exit(100);
  pc::Machine machine(pc::kVga, *host);
  host->Run(machine, [&machine, program] { program(machine); });
}

// Unless `held`, ends the run with code 1 and `what` on standard error, which the death test
// shows when the code is not the one it expects. A run whose checks all held ends with 42.
void Check(pc::Machine& machine, bool held, const std::string& what) {
  if (held) return;
  std::fprintf(stderr, "check failed: %s\n", what.c_str());
  machine.Finish(1, {});
}
constexpr int kChecksHeld = 42;

// The key codes `keys` as numbers, for a failure message.
std::string Codes(const std::string& keys) {
  std::string codes;
  for (char c : keys) {
    if (!codes.empty()) codes += ' ';
    codes += std::to_string(static_cast<uint8_t>(c));
  }
  return codes;
}

void PushEvent(SDL_Event event) {
  SDL_PushEvent(&event);
}

void PushKeyDown(SDL_Keycode key, uint16_t modifiers) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.keysym.mod = modifiers;
  PushEvent(event);
}

void PushText(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, text, sizeof event.text.text - 1);
  PushEvent(event);
}

class WindowHostDeathTest : public ::testing::Test {
 protected:
  // Each run starts the test binary afresh; under ThreadSanitizer a data race there ends it at
  // once, with a code no test expects.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string options = "halt_on_error=1 exitcode=66";
    if (const char* given = std::getenv("TSAN_OPTIONS"))
      options = std::string(given) + " " + options;
    setenv("TSAN_OPTIONS", options.c_str(), 1);
  }
};

TEST_F(WindowHostDeathTest, EndsTheProcessWithTheCodeTheProgramFinishesWith) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) { machine.Finish(7, "bye\n"); }),
              ::testing::ExitedWithCode(7), "");
}

TEST_F(WindowHostDeathTest, EndsTheProcessWithCodeZeroWhenTheProgramReturns) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) { machine.WriteTeletype("done\r\n"); }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowHostDeathTest, DeliversAnExtendedKeyAsZeroAndItsScanCode) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) {
                PushKeyDown(SDLK_DOWN, KMOD_NONE);
                std::string keys;
                for (int i = 0; i < 2; ++i) keys += static_cast<char>(machine.ReadKey());
                Check(machine, keys == std::string("\0P", 2),
                      "the Down arrow gave " + Codes(keys) + ", not 0 80");
                machine.Finish(kChecksHeld, {});
              }),
              ::testing::ExitedWithCode(kChecksHeld), "");
}

TEST_F(WindowHostDeathTest, DeliversTypedTextInTheCodePageAndCtrlLettersAsControlCodes) {
  EXPECT_EXIT(
      RunOnWindowHost([](pc::Machine& machine) {
        PushText("y\u00e9");
        PushKeyDown(SDLK_c, KMOD_LCTRL);
        std::string keys;
        for (int i = 0; i < 3; ++i) keys += static_cast<char>(machine.ReadKey());
        Check(machine, keys == "y\x82\x03", "the keys were " + Codes(keys) + ", not 121 130 3");
        Check(machine, machine.Break() == pc::BreakState::kNone, "Ctrl+C was taken for Break");
        machine.Finish(kChecksHeld, {});
      }),
      ::testing::ExitedWithCode(kChecksHeld), "");
}

TEST_F(WindowHostDeathTest, TakesClosingTheWindowAsBreak) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                PushEvent(quit);
                const int key = machine.ReadKey();
                Check(machine, key == 3 && machine.Break() == pc::BreakState::kDelivered,
                      "closing gave key " + std::to_string(key) + " and Break state " +
                          std::to_string(static_cast<int>(machine.Break())) +
                          ", not key 3 with Break delivered");
                machine.Finish(kChecksHeld, {});
              }),
              ::testing::ExitedWithCode(kChecksHeld), "");
}

TEST_F(WindowHostDeathTest, TakesCtrlBreakAsBreakDiscardingWhatWasTypedAhead) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) {
                PushText("abc");
                PushKeyDown(SDLK_PAUSE, KMOD_RCTRL);
                while (machine.Break() == pc::BreakState::kNone) machine.WaitForQueuedKeys(10);
                const int key = machine.ReadKey();
                const bool typed_ahead_left = machine.KeyWaiting();
                Check(machine, key == 3 && !typed_ahead_left,
                      "Break gave key " + std::to_string(key) +
                          (typed_ahead_left ? " with keys typed ahead still waiting" : "") +
                          ", not key 3 alone");
                machine.Finish(kChecksHeld, {});
              }),
              ::testing::ExitedWithCode(kChecksHeld), "");
}

TEST_F(WindowHostDeathTest, KeepsTheTonesTimeOnTheAudioClockAndStopsWhenAsked) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) {
                const auto start = std::chrono::steady_clock::now();
                machine.SetTone(660);
                machine.WaitMilliseconds(20);
                machine.SetTone(1000);
                machine.WaitMilliseconds(50);
                machine.SetTone(0);
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                // The waits pass on the audio clock: never less than the first one; a clock
                // that stands still is ended by the alarm.
                Check(machine, waited >= std::chrono::milliseconds(20),
                      "the waits took " + std::to_string(waited.count()) + " ms");
                machine.Finish(kChecksHeld, {});
              }),
              ::testing::ExitedWithCode(kChecksHeld), "");
}

}  // namespace
