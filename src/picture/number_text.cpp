#include "picture/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "console/console.h"
#include "picture/power_of_ten_table.h"

namespace {

constexpr int kInvalidNumber = 106;
constexpr int kLargestExponent = 4998;
constexpr size_t kRealWordCap = 64;
constexpr size_t kIntegerWordCap = 32;

// v times 10^n (divided by 10^-n for negative n), each step rounded to extended. After the one
// 10^4096 step, a bit of |n| above bit 12 stands for a power beyond the extended range: the
// factor is then infinite (only a text with thousands of fraction digits gets there).
Extended ScaleByPowerOfTen(Extended v, int n) {
  if (n > 4096) {
    v *= kPowerOfTen[12];
    n -= 4096;
  } else if (n < -4096) {
    v /= kPowerOfTen[12];
    n += 4096;
  }
  const unsigned magnitude = n < 0 ? static_cast<unsigned>(-n) : static_cast<unsigned>(n);
  Extended p = magnitude >> 13 != 0 ? Extended::Infinity() : 1;
  for (int k = 0; k < 13; ++k) {
    if (magnitude & (1u << k)) p *= kPowerOfTen[k];
  }
  return n >= 0 ? v * p : v / p;
}

// The whole number nearest to a non-negative v below 2^63, ties to even.
uint64_t RoundToWhole(Extended v) {
  return static_cast<uint64_t>(NearestWhole(v));
}

// D with 10^D <= magnitude < 10^(D+1), for a positive finite double, compared exactly.
int DecimalExponent(double magnitude) {
  const double* above =
      std::upper_bound(std::begin(kDecadeFloor), std::end(kDecadeFloor), magnitude);
  return static_cast<int>(above - std::begin(kDecadeFloor)) - 1 + kLowestDecade;
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An integer at the start of `text`: optional sign, then decimal digits worth at most
// 2147483647, or "$" and hexadecimal digits of at most 32 significant bits (two's complement).
// Advances `pos` past it; false when there is none.
bool ParseInteger(std::string_view text, size_t& pos, int32_t& value) {
  size_t i = pos;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  size_t digits = 0;
  if (i < text.size() && text[i] == '$') {
    ++i;
    for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i, ++digits) {
      magnitude = magnitude * 16 + static_cast<uint64_t>(HexDigitValue(text[i]));
      if (magnitude > 0xFFFFFFFFu) return false;
    }
  } else {
    for (; i < text.size() && IsDecimalDigit(text[i]); ++i, ++digits) {
      magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
      if (magnitude > 2147483647u) return false;
    }
  }
  if (digits == 0) return false;
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  pos = i;
  return true;
}

// The whole of `text` as one integer.
bool ParseWholeInteger(std::string_view text, int32_t& value) {
  size_t pos = 0;
  return ParseInteger(text, pos, value) && pos == text.size();
}

// The whole of `text` as one real: sign, digits, optional "." and digits, optional "E" or "e"
// and an integer exponent within -4998..4998. False when it is not one, or when its value lies
// beyond the extended range.
bool ParseWholeReal(std::string_view text, Extended& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  Extended accumulator = 0;
  size_t whole_digits = 0;
  for (; i < text.size() && IsDecimalDigit(text[i]); ++i, ++whole_digits) {
    accumulator = accumulator * 10 + (text[i] - '0');
  }
  if (whole_digits == 0) return false;
  size_t fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && IsDecimalDigit(text[i]); ++i, ++fraction_digits) {
      accumulator = accumulator * 10 + (text[i] - '0');
    }
    if (fraction_digits == 0) return false;
  }
  int32_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (!ParseInteger(text, i, exponent)) return false;
    if (exponent < -kLargestExponent || exponent > kLargestExponent) return false;
  }
  if (i != text.size()) return false;
  // Past 20000 fraction digits the factor is infinite either way; the cap keeps n an int.
  const int n = exponent - static_cast<int>(std::min<size_t>(fraction_digits, 20000));
  const Extended result = ScaleByPowerOfTen(accumulator, n);
  if (!IsFinite(result)) return false;  // overflow, or an accumulator that overflowed
  value = negative ? -result : result;
  return true;
}

// The next word of the console input, of which only the first `cap` characters are kept.
// Characters of code 32 or below before it are skipped, taking new lines as needed; the
// character that ends it stays unread.
std::string ReadWord(size_t cap) {
  while (static_cast<unsigned char>(PeekInputChar()) <= 32) SkipInputChar();
  std::string word;
  for (char c = PeekInputChar(); static_cast<unsigned char>(c) > 32; c = PeekInputChar()) {
    if (word.size() < cap) word += c;
    SkipInputChar();
  }
  return word;
}

}  // namespace

std::string RealToHeaderText(double x) {
  uint64_t digits = 0;  // the 15 significant digits
  int exponent = 0;
  if (x != 0) {
    const double magnitude = std::fabs(x);
    exponent = DecimalExponent(magnitude);
    uint64_t n = RoundToWhole(ScaleByPowerOfTen(magnitude, 17 - exponent));
    if (n >= 1000000000000000000u) {
      n = 100000000000000000u;
      ++exponent;
    }
    digits = n / 1000;
    if ((n / 100) % 10 >= 5) ++digits;
    if (digits >= 1000000000000000u) {
      digits = 100000000000000u;
      ++exponent;
    }
  }
  std::string text(23, ' ');
  if (std::signbit(x)) text[0] = '-';
  for (int place = 16; place >= 3; --place) {
    text[place] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  text[1] = static_cast<char>('0' + digits);
  text[2] = '.';
  text[17] = 'E';
  text[18] = exponent >= 0 ? '+' : '-';
  int shown = exponent < 0 ? -exponent : exponent;
  for (int place = 22; place >= 19; --place) {
    text[place] = static_cast<char>('0' + shown % 10);
    shown /= 10;
  }
  return TrimLeadingBlanks(text);
}

double HeaderTextToReal(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  Extended value = 0;
  if (!ParseWholeReal(text.substr(start), value)) return 0.0;
  return ToStoredDouble(value);
}

Extended ReadReal() {
  if (PendingIoError != 0) return 0;
  Extended value = 0;
  if (!ParseWholeReal(ReadWord(kRealWordCap), value)) {
    PendingIoError = kInvalidNumber;
    return 0;
  }
  return value;
}

int32_t ReadInteger() {
  if (PendingIoError != 0) return 0;
  int32_t value = 0;
  if (!ParseWholeInteger(ReadWord(kIntegerWordCap), value)) {
    PendingIoError = kInvalidNumber;
    return 0;
  }
  return value;
}

bool ParseRealWord(std::string_view word, Extended& value) {
  return ParseWholeReal(word.substr(0, kRealWordCap), value);
}

bool ParseIntegerWord(std::string_view word, int32_t& value) {
  return ParseWholeInteger(word.substr(0, kIntegerWordCap), value);
}

int32_t RoundToInteger(Extended v) {
  // The callers stay within the 32-bit range; outside it the result saturates, NaN gives 0.
  const Extended whole = NearestWhole(v);
  if (IsNaN(whole)) return 0;
  if (whole >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (whole <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(whole);
}

std::string TrimLeadingBlanks(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return std::string(text.substr(start));
}

double ToStoredDouble(Extended v) {
  // A magnitude that would round to infinity is kept as the largest finite double, so a corner
  // written as a header text (even that of the largest double, which reads back just above it)
  // always reads back finite. The bound is the midpoint above the largest double, a tie that
  // rounds up to infinity.
  constexpr Extended kRoundsToInfinity = Extended::FromWhole(false, (uint64_t{1} << 54) - 1, 970);
  if (Abs(v) >= kRoundsToInfinity) {
    const double largest = std::numeric_limits<double>::max();
    return SignBit(v) ? -largest : largest;
  }
  return static_cast<double>(v);
}
