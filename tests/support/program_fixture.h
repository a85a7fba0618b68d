// A fixture that gives each test a fresh PC with the scripted host and the program's global
// state reset.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "pc/machine.h"
#include "scripted_host.h"

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { UseAdapter(pc::kVga); }
  void TearDown() override { pc::InstallMachine(nullptr); }

  // A new PC fitted with `adapter` (pc::kNoAdapter for none), the program's state reset.
  void UseAdapter(int16_t adapter);

  // Runs `body` as the program; the exit code when it ended the run, nothing when it returned.
  std::optional<int> RunProgram(const std::function<void()>& body);

  // Runs start-up (InitDisplay) and expects it to return.
  void StartUp();

  // Device pixel (x, y) of the frame buffer.
  uint8_t Pixel(int x, int y) const { return machine->Pixel(x, y); }

  std::unique_ptr<testing_host::ScriptedHost> host;
  std::unique_ptr<pc::Machine> machine;
};
