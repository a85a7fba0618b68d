// The window host as a whole, on SDL's offscreen video driver: the program on its own thread,
// window events as the PC's keys, and the run's end as the process's exit.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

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
                const int first = machine.ReadKey();
                const int second = machine.ReadKey();
                machine.Finish(first == 0 && second == 80 ? 42 : 1, {});
              }),
              ::testing::ExitedWithCode(42), "");
}

TEST_F(WindowHostDeathTest, DeliversTypedTextInTheCodePageAndCtrlLettersAsControlCodes) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) {
                PushText("y\u00e9");
                PushKeyDown(SDLK_c, KMOD_LCTRL);
                std::string keys;
                for (int i = 0; i < 3; ++i) keys += static_cast<char>(machine.ReadKey());
                machine.Finish(
                    keys == "y\x82\x03" && machine.Break() == pc::BreakState::kNone ? 42 : 1, {});
              }),
              ::testing::ExitedWithCode(42), "");
}

TEST_F(WindowHostDeathTest, TakesClosingTheWindowAsBreak) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                PushEvent(quit);
                const int key = machine.ReadKey();
                machine.Finish(key == 3 && machine.Break() == pc::BreakState::kDelivered ? 42 : 1,
                               {});
              }),
              ::testing::ExitedWithCode(42), "");
}

TEST_F(WindowHostDeathTest, TakesCtrlBreakAsBreakDiscardingWhatWasTypedAhead) {
  EXPECT_EXIT(RunOnWindowHost([](pc::Machine& machine) {
                PushText("abc");
                PushKeyDown(SDLK_PAUSE, KMOD_RCTRL);
                while (machine.Break() == pc::BreakState::kNone) machine.WaitForQueuedKeys(10);
                const int key = machine.ReadKey();
                machine.Finish(key == 3 && !machine.KeyWaiting() ? 42 : 1, {});
              }),
              ::testing::ExitedWithCode(42), "");
}

TEST_F(WindowHostDeathTest, KeepsTheTonesTimeOnTheAudioClockAndStopsWhenAsked) {
  EXPECT_EXIT(
      RunOnWindowHost([](pc::Machine& machine) {
        const auto start = std::chrono::steady_clock::now();
        machine.SetTone(660);
        machine.WaitMilliseconds(20);
        machine.SetTone(1000);
        machine.WaitMilliseconds(50);
        machine.SetTone(0);
        const auto waited = std::chrono::steady_clock::now() - start;
        // The waits pass on the audio clock: never much less than asked, nor stuck.
        machine.Finish(
            waited >= std::chrono::milliseconds(20) && waited < std::chrono::seconds(5) ? 42 : 1,
            {});
      }),
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
