// The terminal host: the explorer in a terminal, local or remote. Text mode is terminal text,
// graphics mode is the alternate screen, keys come from the terminal in raw mode, the speaker is
// the bell, and the terminal is given back as it was found on every way out.
#pragma once

#include <memory>

#include "pc/host_interface.h"

namespace host {

// The terminal host over standard input and output; nullptr when standard input is not a
// terminal whose modes can be read, or when TERM is unset, empty or "dumb".
std::unique_ptr<pc::Host> OpenTerminalHost();
// The same over terminal descriptors `in_fd` (keys, modes) and `out_fd` (screen).
std::unique_ptr<pc::Host> OpenTerminalHost(int in_fd, int out_fd);

}  // namespace host
