// The explorer's entry: no command line, environment or settings file is read.
#include "dialogue/main_loop.h"
#include "host/choose_host.h"
#include "pc/machine.h"

int main() {
  std::unique_ptr<pc::Host> host = host::ChooseHost();
  pc::Machine machine(pc::kVga, *host);
  pc::InstallMachine(&machine);
  host->Run(machine, [] { RunCardioid(); });
}
