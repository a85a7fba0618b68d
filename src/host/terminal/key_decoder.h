// Turns the bytes a terminal sends for keys into the PC key codes the program reads: a
// character, or 0 followed by a scan code. Pure: bytes and their arrival time in, keys out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::terminal {

struct KeyEvent {
  enum class Kind { kKeys, kBreak };
  Kind kind = Kind::kKeys;
  std::string codes;  // PC key codes of one key; empty for Break
  bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
 public:
  // How long a lone Esc, or the start of a sequence, waits for the bytes that would continue it.
  static constexpr int64_t kEscapeTimeoutMs = 100;

  // Decodes `bytes` that arrived at `now_ms`. A key split across reads is held until it is
  // complete. Characters come in UTF-8, as their code page 437 keys; a character the code page
  // lacks, and an unknown sequence, give nothing; a byte that is not valid UTF-8 is the key of
  // its own value.
  std::vector<KeyEvent> Feed(std::string_view bytes, int64_t now_ms);
  // Settles what is held once the timeout has passed: a lone Esc becomes key 27, an unfinished
  // sequence is dropped, the bytes of an unfinished character are keys of their own values.
  // Before the timeout, nothing.
  std::vector<KeyEvent> Expire(int64_t now_ms);
  // When Expire would settle what is held; -1 when nothing is held.
  int64_t Deadline() const;

 private:
  std::string held_;
  bool skipping_ = false;  // within the rest of an overlong sequence
  int64_t held_since_ms_ = 0;
};

}  // namespace host::terminal
