// The web host: the PC's screen on a canvas of a browser page, its keyboard from the page's
// key events, its speaker through Web Audio. Built with Emscripten. With threads, the program
// runs on a Web Worker of its own while the page's thread paints, listens for keys and plays
// tones; built without (for a page without shared memory), it runs on a Web Worker of its own
// too, alone, which it leaves to the worker's events whenever it waits and now and then while it
// computes, and the page and that worker talk by messages (web/cardioid-worker.js).
#pragma once

#include <memory>

#include "pc/host_interface.h"

namespace host {

std::unique_ptr<pc::Host> OpenWebHost();

}  // namespace host
