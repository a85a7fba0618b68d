// Arbitrary bytes through the one UTF-8 decoder, the code page conversions, and the stream host
// as typed input.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/stream/stream_host.h"
#include "pc/code_page.h"

namespace {

using Kind = pc::Utf8Unit::Kind;

// The decoder walks any text in units that cover it exactly; a character encodes back to its
// bytes, and only the end of the text can leave one unfinished.
void CheckDecoding(std::string_view text) {
  while (!text.empty()) {
    const pc::Utf8Unit unit = pc::DecodeUtf8(text);
    FUZZ_CHECK(unit.length >= 1 && unit.length <= text.size());
    if (unit.kind == Kind::kCharacter) {
      FUZZ_CHECK(pc::EncodeUtf8(unit.character) == text.substr(0, unit.length));
    } else {
      FUZZ_CHECK(unit.length == 1);
    }
    if (unit.kind == Kind::kUnfinished) FUZZ_CHECK(text.size() < 4);
    text.remove_prefix(unit.length);
  }
}

// A text of the code page comes back from UTF-8 as it was, without its control codes.
void CheckRoundTrip(std::string_view text) {
  const std::string utf8 = pc::Utf8FromCodePage(text);
  FUZZ_CHECK(pc::IsUtf8(utf8));
  std::string printable;
  for (char c : text) {
    const auto code = static_cast<uint8_t>(c);
    if (code >= 32 && code != 127) printable += c;
  }
  FUZZ_CHECK(pc::CodePageFromUtf8(utf8) == printable);
}

// Typed through a pipe, the input gives at most one key a byte, then Break.
void CheckStream(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::FILE* in =
      input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  {
    host::StreamHost stream(in, out);
    pc::Machine machine(pc::kVga, stream);
    size_t keys = 0;
    for (;;) {
      machine.ReadKey();
      if (machine.Break() == pc::BreakState::kDelivered) break;
      ++keys;
      FUZZ_CHECK(keys <= size);
    }
  }
  std::fclose(in);
  std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckDecoding(bytes);
  CheckRoundTrip(bytes);
  CheckStream(data, size);
  return 0;
}
