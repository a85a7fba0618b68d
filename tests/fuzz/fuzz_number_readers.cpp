// Arbitrary lines through the number readers and the header text reader.
#include <cmath>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "fuzz_support.h"
#include "picture/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const double header_value = HeaderTextToReal(text);
  FUZZ_CHECK(std::isfinite(header_value));
  const std::string written = RealToHeaderText(header_value);
  FUZZ_CHECK(written.size() == (std::signbit(header_value) ? 23u : 22u));
  FUZZ_CHECK(std::isfinite(HeaderTextToReal(written)));

  FuzzPc pc;
  pc.host.Type(text);
  pc.host.Type("\r");
  pc.Run([] {
    for (int turn = 0; turn < 32; ++turn) {
      const Extended real = ReadReal();
      const int error = TakeIoError();
      FUZZ_CHECK(error == 0 || error == 106);
      if (error != 0) FUZZ_CHECK(real == 0);
      FUZZ_CHECK(std::isfinite(ToStoredDouble(real)));
      const int32_t integer = ReadInteger();
      if (TakeIoError() != 0) FUZZ_CHECK(integer == 0);
      EndInputLine();
    }
  });
  return 0;
}
