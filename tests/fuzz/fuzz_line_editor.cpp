// Arbitrary key sequences into the console's line editor and the yes/no prompt.
#include <cstdint>
#include <string>

#include "console/console.h"
#include "dialogue/key_prompts.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPc pc;
  pc.host.Type(std::string_view(reinterpret_cast<const char*>(data), size));
  pc.Run([] {
    for (int turn = 0; turn < 64; ++turn) {
      const std::string line = ReadString(turn % 2 == 0 ? 80 : 200);
      FUZZ_CHECK(line.size() <= (turn % 2 == 0 ? 80u : 126u));
      for (char c : line) FUZZ_CHECK(static_cast<uint8_t>(c) >= 32 && c != 127);
      EndInputLine();
      AskYesNo("? ");
      FUZZ_CHECK(IsMember(Answer, YesNoKeys));
    }
  });
  // Only Break (the script running out) ends a run here, always with exit code 255.
  return 0;
}
