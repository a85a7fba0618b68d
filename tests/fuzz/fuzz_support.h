// A fresh PC with the scripted host for each fuzz input, and a way to run the program on it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

#include "dialogue/main_loop.h"
#include "display/display_setup.h"
#include "pc/machine.h"
#include "scripted_host.h"

struct FuzzPc {
  testing_host::ScriptedHost host;
  pc::Machine machine{pc::kVga, host};

  FuzzPc() {
    pc::InstallMachine(&machine);
    ResetProgramState();
  }
  ~FuzzPc() { pc::InstallMachine(nullptr); }

  // Runs `body` as the program; true when it returned, false when it ended the run.
  bool Run(const std::function<void()>& body) {
    try {
      body();
    } catch (const testing_host::ProgramEnded&) {
      return false;
    }
    return true;
  }
};

// Stops the fuzzer with a message: an invariant was broken.
[[noreturn]] inline void FuzzFinding(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(condition)                  \
  do {                                         \
    if (!(condition)) FuzzFinding(#condition); \
  } while (false)
