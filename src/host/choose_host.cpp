/*
 * Tries the hosts in a fixed order and returns the first that fits, with the stream host as the
 * last resort.
 */
#include "host/choose_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "host/stream/stream_host.h"
#ifdef CARDIOID_HAVE_WINDOW
#include "host/window/window_host.h"
#endif
#ifdef CARDIOID_HAVE_TERMINAL
#include "host/terminal/terminal_host.h"
#endif
#ifdef CARDIOID_HAVE_WEB
#include "host/web/web_host.h"
#endif

namespace host {

namespace {

bool InputIsScript() {
  struct stat info {};
  // If standard input can't be examined, for instance because it is closed, it doesn't count as a
  // script.
  if (fstat(STDIN_FILENO, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace

std::unique_ptr<pc::Host> ChooseHost() {
#ifdef CARDIOID_HAVE_WEB
  return OpenWebHost();  // a browser page has no other way in or out
#endif
  if (InputIsScript()) return std::make_unique<StreamHost>(stdin, stdout);
#ifdef CARDIOID_HAVE_WINDOW
  // A null result means no window opened, and the choice moves on.
  if (auto window = OpenWindowHost()) return window;
#endif
#ifdef CARDIOID_HAVE_TERMINAL
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    if (auto terminal = OpenTerminalHost()) return terminal;
  }
#endif
  return std::make_unique<StreamHost>(stdin, stdout);
}

}  // namespace host
