// The window host: the PC's screen in a desktop window (SDL2), its keyboard from the window's
// key events, its speaker through SDL audio.
#pragma once

#include <memory>

#include "pc/host_interface.h"

namespace host {

// Opens the window when a graphical display is reachable (SDL's X11 or Wayland video); nullptr
// otherwise, SDL left closed.
std::unique_ptr<pc::Host> OpenWindowHost();

// Opens the window with SDL's video driver `driver`, whatever it is (tests use "offscreen").
std::unique_ptr<pc::Host> OpenWindowHostOnDriver(const char* driver);

}  // namespace host
