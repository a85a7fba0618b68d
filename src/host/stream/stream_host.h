// The stream host, for scripts: every character of standard input is a key, text goes to
// standard output with "\n" line ends, the screen and the speaker are silent.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "pc/host_interface.h"

namespace host {

class StreamHost : public pc::Host {
 public:
  StreamHost(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

  [[noreturn]] void Run(pc::Machine& machine, std::function<void()> program) override;
  // Text in UTF-8: code page 437 characters as their Unicode characters, control codes as they
  // are, CR left out.
  void TextWritten(std::string_view bytes) override;
  // Hands over exactly one key, so that typed-ahead input never waits in the keyboard buffer
  // and never interrupts a picture. Input is UTF-8: a character becomes its code page 437 key
  // (one the code page lacks gives none), a byte that is not valid UTF-8 the key of its own
  // value. A line feed, a carriage return, or CR LF is Enter; a CR is handed over at once, and
  // a line feed right after it is dropped. The end of input is Break.
  void WaitForKeys(pc::Machine& machine) override;
  void Wait(int milliseconds) override { (void)milliseconds; }
  [[noreturn]] void Finish(int exit_code, std::string_view last_words) override;

 private:
  // The next byte of input, or EOF.
  int NextByte();

  std::FILE* in_;
  std::FILE* out_;
  std::string unread_;           // bytes read ahead of a character that did not finish
  bool drop_line_feed_ = false;  // the last key was a CR
};

}  // namespace host
