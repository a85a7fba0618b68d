#include "program_fixture.h"

#include "dialogue/main_loop.h"
#include "display/display_setup.h"

void ProgramTest::UseAdapter(int16_t adapter) {
  host = std::make_unique<testing_host::ScriptedHost>();
  machine = std::make_unique<pc::Machine>(adapter, *host);
  pc::InstallMachine(machine.get());
  ResetProgramState();
}

std::optional<int> ProgramTest::RunProgram(const std::function<void()>& body) {
  try {
    body();
  } catch (const testing_host::ProgramEnded& ended) {
    return ended.exit_code;
  }
  return std::nullopt;
}

void ProgramTest::StartUp() {
  ASSERT_EQ(RunProgram(InitDisplay), std::nullopt) << host->transcript();
}
