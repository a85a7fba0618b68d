/*
 * Feeds the machine keys from one stdio stream and writes its text to another. WaitForKeys takes
 * bytes through NextByte, which serves put-back bytes before the stream, and loops until it has a
 * key or a Break to deliver.
 */
#include "host/stream/stream_host.h"

#include <cstdlib>
#include <string>

#include "pc/code_page.h"
#include "pc/machine.h"

namespace host {

void StreamHost::Run(pc::Machine& machine, std::function<void()> program) {
  program();
  (void)machine;
  // A program that returns normally ends the process with exit code 0.
  Finish(0, {});
  std::abort();
}

void StreamHost::TextWritten(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    if (c != '\r') text += c;
  }
  text = pc::Utf8FromCodePage(text);
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out_);
}

int StreamHost::NextByte() {
  if (unread_.empty()) return std::fgetc(in_);
  const auto byte = static_cast<unsigned char>(unread_.front());
  unread_.erase(0, 1);
  return byte;
}

void StreamHost::WaitForKeys(pc::Machine& machine) {
  // Shows any pending prompt before the read can block.
  std::fflush(out_);
  for (;;) {
    const int c = NextByte();
    if (c == EOF) {
      machine.PressBreak();
      return;
    }
    const bool after_cr = drop_line_feed_;
    // Updated for every byte, so CR LF LF gives two Enters: only the first LF follows a CR.
    drop_line_feed_ = c == '\r';
    if (c == '\n' && after_cr) continue;
    if (c < 0x80) {
      const char key = c == '\n' ? '\r' : static_cast<char>(c);
      machine.PushKeys(std::string_view(&key, 1));
      return;
    }
    // A character of several bytes is read whole; a byte that cannot continue it stays unread.
    std::string bytes(1, static_cast<char>(c));
    pc::Utf8Unit unit = pc::DecodeUtf8(bytes);
    while (unit.kind == pc::Utf8Unit::Kind::kUnfinished) {
      const int next = NextByte();
      if (next == EOF) break;
      bytes += static_cast<char>(next);
      unit = pc::DecodeUtf8(bytes);
    }
    if (unit.kind != pc::Utf8Unit::Kind::kCharacter) {
      // Only the first byte becomes a key. With C3 41, C3 is pushed and 41 goes back to the front,
      // to be read next.
      unread_.insert(0, bytes.substr(1));
      machine.PushKeys(bytes.substr(0, 1));
      return;
    }
    // Without a code page byte the loop reads on, since returning would deliver no key.
    if (const std::optional<uint8_t> code = pc::CodePageByte(unit.character)) {
      const char key = static_cast<char>(*code);
      machine.PushKeys(std::string_view(&key, 1));
      return;
    }
  }
}

void StreamHost::Finish(int exit_code, std::string_view last_words) {
  if (!last_words.empty()) std::fwrite(last_words.data(), 1, last_words.size(), out_);
  // _Exit does not promise to flush stdio buffers, so this must come first.
  std::fflush(out_);
  std::_Exit(exit_code);
}

}  // namespace host
