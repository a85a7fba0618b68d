// The stream host, for scripts: every byte of standard input is a key, text goes to standard
// output with "\n" line ends, the screen and the speaker are silent.
#pragma once

#include <cstdio>
#include <memory>

#include "pc/host_interface.h"

namespace host {

class StreamHost : public pc::Host {
 public:
  StreamHost(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

  [[noreturn]] void Run(pc::Machine& machine, std::function<void()> program) override;
  void TextWritten(std::string_view bytes) override;
  // Hands over exactly one key, so that typed-ahead input never waits in the keyboard buffer
  // and never interrupts a picture. A line feed, or CR LF, is Enter; the end of input is Break.
  void WaitForKeys(pc::Machine& machine) override;
  void Wait(int milliseconds) override { (void)milliseconds; }
  [[noreturn]] void Finish(int exit_code, std::string_view last_words) override;

 private:
  std::FILE* in_;
  std::FILE* out_;
};

}  // namespace host
