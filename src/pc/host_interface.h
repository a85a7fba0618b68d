// The one narrow interface between the emulated PC and the real machine it runs on.
#pragma once

#include <functional>
#include <string_view>

namespace pc {

class Machine;

// What changed on the screen.
enum class ScreenChange {
  kText,    // teletype output was written (TextWritten has just had its bytes)
  kMode,    // a mode was entered, the screen cleared: text, or graphics of some size
  kPixels,  // pixels were drawn in graphics mode
};

// A host shows the PC's screen, feeds its keyboard and sounds its speaker. Every call below is
// made on the program's thread; a host that has threads of its own reads the screen through
// Machine's snapshots and delivers keys with Machine::PushKeys at any time.
class Host {
 public:
  virtual ~Host() = default;

  // Runs the program. Hosts that keep a window or a terminal alive run it on a thread of its own
  // and do their own work on the calling thread. Never returns: the program ends through Finish.
  [[noreturn]] virtual void Run(Machine& machine, std::function<void()> program) = 0;

  // The console wrote these bytes as teletype output (CR, LF and BS included), in order.
  virtual void TextWritten(std::string_view bytes) { (void)bytes; }
  // The screen changed, for `change`. Pixels drawn are announced once, at the program's next
  // key test, key read, tone or end, so that drawing stays cheap; the renderer tests for a key
  // before each row.
  virtual void ScreenChanged(ScreenChange change) { (void)change; }
  // Hands over the keys typed so far, without waiting.
  virtual void PollKeys(Machine& machine) { (void)machine; }
  // Waits until at least one key (or Break) has been handed to the machine.
  virtual void WaitForKeys(Machine& machine) = 0;
  // Sounds the speaker at `hertz`; 0 silences it.
  virtual void Tone(int hertz) { (void)hertz; }
  // Lets `milliseconds` pass on the host's clock.
  virtual void Wait(int milliseconds) = 0;
  // Ends the run with `exit_code`. `last_words` is a message that ends the run (empty for a
  // normal end); the host makes sure it reaches the process's standard output, after giving back
  // whatever it holds (a terminal's modes, a window).
  [[noreturn]] virtual void Finish(int exit_code, std::string_view last_words) = 0;
};

}  // namespace pc
