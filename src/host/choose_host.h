// Chooses the host the explorer runs in.
#pragma once

#include <memory>

#include "pc/host_interface.h"

namespace host {

// In a browser page: the web host. Elsewhere, in this order: standard input a pipe or a file:
// the stream host; a graphical display that opens a real window: the window host; standard
// input and output terminals: the terminal host; otherwise the stream host.
std::unique_ptr<pc::Host> ChooseHost();

}  // namespace host
