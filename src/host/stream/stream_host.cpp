#include "host/stream/stream_host.h"

#include <cstdlib>
#include <string>

#include "pc/machine.h"

namespace host {

void StreamHost::Run(pc::Machine& machine, std::function<void()> program) {
  program();
  (void)machine;
  Finish(0, {});
  std::abort();
}

void StreamHost::TextWritten(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    if (c != '\r') text += c;
  }
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out_);
}

void StreamHost::WaitForKeys(pc::Machine& machine) {
  std::fflush(out_);
  const int c = std::fgetc(in_);
  if (c == EOF) {
    machine.PressBreak();
    return;
  }
  if (c == '\r') {
    const int next = std::fgetc(in_);
    if (next != '\n' && next != EOF) std::ungetc(next, in_);
  }
  const char key = (c == '\n' || c == '\r') ? '\r' : static_cast<char>(c);
  machine.PushKeys(std::string_view(&key, 1));
}

void StreamHost::Finish(int exit_code, std::string_view last_words) {
  if (!last_words.empty()) std::fwrite(last_words.data(), 1, last_words.size(), out_);
  std::fflush(out_);
  std::_Exit(exit_code);
}

}  // namespace host
