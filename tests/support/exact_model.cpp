#include "exact_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace exact_model {

namespace {

int BitWidth(uint64_t value) {
  return value == 0 ? 0 : 64 - __builtin_clzll(value);
}

Binary Canonical(Binary value) {
  if (value.infinite) return Binary{value.negative, true, 0, 0};
  if (value.significand == 0) return Binary{value.negative, false, 0, 0};
  while ((value.significand & 1) == 0) {
    value.significand >>= 1;
    ++value.exponent;
  }
  return value;
}

// Cached exact powers of ten, built once by repeated multiplication.
const Natural& CachedPowerOfTen(int exponent) {
  static std::vector<Natural> powers{Natural(1)};
  while (static_cast<int>(powers.size()) <= exponent) {
    Natural next = powers.back();
    next.MultiplySmall(10);
    powers.push_back(std::move(next));
  }
  return powers[exponent];
}

Binary Scale(Binary v, int n) {
  if (n > 4096) {
    v = Multiply(v, ModelPowerOfTen(12), kExtendedFormat);
    n -= 4096;
  } else if (n < -4096) {
    v = Divide(v, ModelPowerOfTen(12), kExtendedFormat);
    n += 4096;
  }
  const int magnitude = n < 0 ? -n : n;
  if (magnitude >= 8192) throw std::logic_error("scaling beyond the table");
  Binary p = FromInteger(1);
  for (int k = 0; k <= 12; ++k) {
    if (magnitude >> k & 1) p = Multiply(p, ModelPowerOfTen(k), kExtendedFormat);
  }
  return n >= 0 ? Multiply(v, p, kExtendedFormat) : Divide(v, p, kExtendedFormat);
}

// The decimal string increased by one in its last place; false when it was all nines.
bool IncrementDecimal(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return true;
    }
    digits[i] = '0';
  }
  return false;
}

}  // namespace

// ---- Natural ----

Natural::Natural(uint64_t value) {
  limbs_ = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  Trim();
}

Natural Natural::FromUint128(unsigned __int128 value) {
  Natural n;
  for (int i = 0; i < 4; ++i) n.limbs_.push_back(static_cast<uint32_t>(value >> (32 * i)));
  n.Trim();
  return n;
}

Natural Natural::PowerOfTen(int exponent) {
  return CachedPowerOfTen(exponent);
}

Natural Natural::FromDecimal(const std::string& digits) {
  Natural n;
  for (char c : digits) n.MultiplySmall(10).AddSmall(static_cast<uint32_t>(c - '0'));
  return n;
}

void Natural::Trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

Natural& Natural::MultiplySmall(uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : limbs_) {
    const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
    limb = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  Trim();
  return *this;
}

Natural& Natural::AddSmall(uint32_t addend) {
  uint64_t carry = addend;
  for (size_t i = 0; carry != 0; ++i) {
    if (i == limbs_.size()) limbs_.push_back(0);
    const uint64_t sum = static_cast<uint64_t>(limbs_[i]) + carry;
    limbs_[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  return *this;
}

Natural& Natural::ShiftLeft(int bits) {
  if (IsZero() || bits == 0) return *this;
  const int whole = bits / 32;
  const int part = bits % 32;
  std::vector<uint32_t> shifted(static_cast<size_t>(whole), 0);
  uint32_t carry = 0;
  for (uint32_t limb : limbs_) {
    shifted.push_back(part == 0 ? limb : (limb << part) | carry);
    carry = part == 0 ? 0 : limb >> (32 - part);
  }
  if (carry != 0) shifted.push_back(carry);
  limbs_ = std::move(shifted);
  return *this;
}

uint32_t Natural::DivideSmall(uint32_t divisor) {
  uint64_t remainder = 0;
  for (size_t i = limbs_.size(); i-- > 0;) {
    const uint64_t current = remainder << 32 | limbs_[i];
    limbs_[i] = static_cast<uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  Trim();
  return static_cast<uint32_t>(remainder);
}

int Natural::BitLength() const {
  if (IsZero()) return 0;
  return 32 * static_cast<int>(limbs_.size() - 1) + BitWidth(limbs_.back());
}

bool Natural::Bit(int index) const {
  if (index < 0) return false;
  const size_t limb = static_cast<size_t>(index / 32);
  return limb < limbs_.size() && (limbs_[limb] >> (index % 32) & 1) != 0;
}

bool Natural::AnyBitBelow(int index) const {
  if (index <= 0) return false;
  const size_t full = std::min(static_cast<size_t>(index / 32), limbs_.size());
  for (size_t i = 0; i < full; ++i) {
    if (limbs_[i] != 0) return true;
  }
  if (full < limbs_.size() && index % 32 != 0) {
    return (limbs_[full] & ((1u << (index % 32)) - 1)) != 0;
  }
  return false;
}

uint64_t Natural::BitsFrom(int low, int count) const {
  uint64_t bits = 0;
  for (int j = 0; j < count; ++j) {
    if (Bit(low + j)) bits |= uint64_t{1} << j;
  }
  return bits;
}

std::string Natural::ToDecimal() const {
  if (IsZero()) return "0";
  Natural rest = *this;
  std::string digits;
  while (!rest.IsZero()) {
    uint32_t chunk = rest.DivideSmall(1000000000);
    for (int i = 0; i < 9; ++i) {
      digits.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::reverse(digits.begin(), digits.end());
  return digits;
}

int Compare(const Natural& a, const Natural& b) {
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
  for (size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
  }
  return 0;
}

Natural operator+(const Natural& a, const Natural& b) {
  Natural sum;
  const size_t size = std::max(a.limbs_.size(), b.limbs_.size());
  uint64_t carry = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint64_t total =
        carry + (i < a.limbs_.size() ? a.limbs_[i] : 0) + (i < b.limbs_.size() ? b.limbs_[i] : 0);
    sum.limbs_.push_back(static_cast<uint32_t>(total));
    carry = total >> 32;
  }
  if (carry != 0) sum.limbs_.push_back(static_cast<uint32_t>(carry));
  sum.Trim();
  return sum;
}

Natural operator*(const Natural& a, const Natural& b) {
  if (a.IsZero() || b.IsZero()) return Natural();
  Natural product;
  product.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
  for (size_t i = 0; i < a.limbs_.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.limbs_.size(); ++j) {
      const uint64_t t =
          static_cast<uint64_t>(a.limbs_[i]) * b.limbs_[j] + product.limbs_[i + j] + carry;
      product.limbs_[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    product.limbs_[i + b.limbs_.size()] = static_cast<uint32_t>(carry);
  }
  product.Trim();
  return product;
}

// ---- Binary ----

std::string Describe(const Binary& value) {
  if (value.infinite) return value.negative ? "-infinity" : "+infinity";
  char text[64];
  std::snprintf(text, sizeof text, "%s0x%llXp%d", value.negative ? "-" : "+",
                static_cast<unsigned long long>(value.significand), value.exponent);
  return text;
}

Binary Round(const Natural& magnitude, int exponent, bool sticky, bool negative,
             const Format& format) {
  if (magnitude.IsZero()) {
    if (sticky) throw std::logic_error("a sticky bit needs guard bits");
    return Binary{negative, false, 0, 0};
  }
  const int length = magnitude.BitLength();
  const int shift = std::max(length - format.precision, format.lowest_unit_exponent - exponent);
  unsigned __int128 kept;
  int kept_exponent;
  if (shift <= 0) {
    if (sticky) throw std::logic_error("a sticky bit needs guard bits");
    kept = magnitude.BitsFrom(0, 64);
    kept_exponent = exponent;
  } else {
    if (sticky && shift < 2) throw std::logic_error("a sticky bit needs guard bits");
    kept = shift >= length ? 0 : magnitude.BitsFrom(shift, std::min(64, length - shift));
    const bool half = magnitude.Bit(shift - 1);
    const bool below = sticky || magnitude.AnyBitBelow(shift - 1);
    if (half && (below || (kept & 1) != 0)) ++kept;
    kept_exponent = exponent + shift;
    if (kept == static_cast<unsigned __int128>(1) << format.precision) {
      kept >>= 1;
      ++kept_exponent;
    }
  }
  const auto significand = static_cast<uint64_t>(kept);
  if (BitWidth(significand) + kept_exponent > format.overflow_bit) {
    return Binary{negative, true, 0, 0};
  }
  return Canonical(Binary{negative, false, significand, kept_exponent});
}

Binary FromInteger(uint64_t value) {
  return Canonical(Binary{false, false, value, 0});
}

Binary Multiply(const Binary& a, const Binary& b, const Format& format) {
  const bool negative = a.negative != b.negative;
  if (a.infinite || b.infinite) return Binary{negative, true, 0, 0};
  const unsigned __int128 product = static_cast<unsigned __int128>(a.significand) * b.significand;
  return Round(Natural::FromUint128(product), a.exponent + b.exponent, false, negative, format);
}

Binary Divide(const Binary& a, const Binary& b, const Format& format) {
  const bool negative = a.negative != b.negative;
  if (b.infinite || b.significand == 0) throw std::logic_error("division the model leaves out");
  if (a.infinite) return Binary{negative, true, 0, 0};
  if (a.significand == 0) return Binary{negative, false, 0, 0};
  const int shift_a = 64 - BitWidth(a.significand);
  const int shift_b = 64 - BitWidth(b.significand);
  const uint64_t divisor = b.significand << shift_b;
  const unsigned __int128 numerator = static_cast<unsigned __int128>(a.significand << shift_a)
                                      << 64;
  const unsigned __int128 high = numerator / divisor;
  const unsigned __int128 rest = numerator % divisor;
  const unsigned __int128 low = (rest << 8) / divisor;
  const bool sticky = (rest << 8) % divisor != 0;
  Natural quotient = Natural::FromUint128(high);
  quotient.ShiftLeft(8);
  quotient = quotient + Natural::FromUint128(low);
  const int exponent = (a.exponent - shift_a) - (b.exponent - shift_b) - 64 - 8;
  return Round(quotient, exponent, sticky, negative, format);
}

Binary Add(const Binary& a, const Binary& b, const Format& format) {
  if (a.negative || b.negative || a.infinite || b.infinite) {
    throw std::logic_error("addition the model leaves out");
  }
  const int base = std::min(a.exponent, b.exponent);
  Natural x(a.significand);
  Natural y(b.significand);
  x.ShiftLeft(a.exponent - base);
  y.ShiftLeft(b.exponent - base);
  return Round(x + y, base, false, false, format);
}

Binary Negate(const Binary& value) {
  Binary negated = value;
  negated.negative = !negated.negative;
  return negated;
}

Binary FromDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = bits >> 63 != 0;
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return Binary{negative, true, 0, 0};
  if (biased == 0) return Canonical(Binary{negative, false, fraction, -1074});
  return Canonical(Binary{negative, false, fraction | uint64_t{1} << 52, biased - 1075});
}

Binary FromExtended(Extended value) {
  const uint64_t significand = value.Significand();
  const uint16_t sign_and_exponent = value.SignExponent();
  const bool negative = sign_and_exponent >> 15 != 0;
  const int biased = sign_and_exponent & 0x7FFF;
  if (biased == 0x7FFF) return Binary{negative, true, 0, 0};
  if (biased == 0) return Canonical(Binary{negative, false, significand, -16445});
  return Canonical(Binary{negative, false, significand, biased - 16446});
}

int CompareWithPowerOfTen(const Binary& value, int decimal_exponent) {
  Natural left(value.significand);
  Natural right(1);
  if (decimal_exponent >= 0) {
    right = Natural::PowerOfTen(decimal_exponent);
  } else {
    left = left * Natural::PowerOfTen(-decimal_exponent);
  }
  if (value.exponent >= 0) {
    left.ShiftLeft(value.exponent);
  } else {
    right.ShiftLeft(-value.exponent);
  }
  return Compare(left, right);
}

std::string DecimalReal::Text() const {
  std::string text = negative ? "-" : "";
  const size_t whole = digits.size() - static_cast<size_t>(fraction_digits);
  text.append(digits, 0, whole);
  if (fraction_digits > 0) text.append(1, '.').append(digits, whole);
  return text.append(1, 'E').append(std::to_string(exponent));
}

HeaderTextModel ModelHeaderText(double x) {
  HeaderTextModel model;
  const Binary value = FromDouble(x);
  std::string digits(15, '0');
  int d = 0;
  if (value.significand != 0) {
    Binary magnitude = value;
    magnitude.negative = false;
    d = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    while (CompareWithPowerOfTen(magnitude, d) < 0) --d;
    while (CompareWithPowerOfTen(magnitude, d + 1) >= 0) ++d;
    const Binary scaled = Scale(magnitude, 17 - d);
    Natural n(scaled.significand);
    if (scaled.exponent >= 0) {
      n.ShiftLeft(scaled.exponent);
    } else {
      const int shift = -scaled.exponent;
      const Natural exact = n;
      const int length = exact.BitLength();
      n = Natural(shift >= length ? 0 : exact.BitsFrom(shift, std::min(64, length - shift)));
      const bool half = exact.Bit(shift - 1);
      const bool below = exact.AnyBitBelow(shift - 1);
      model.n_was_a_tie = half && !below;
      if (half && (below || n.Bit(0))) n.AddSmall(1);
    }
    std::string n_digits = n.ToDecimal();
    if (n_digits == "1000000000000000000") {
      n_digits.pop_back();
      ++d;
    }
    if (n_digits.size() != 18) {
      model.text = "N of " + std::to_string(n_digits.size()) + " digits: " + n_digits;
      return model;
    }
    digits = n_digits.substr(0, 15);
    if (n_digits[15] >= '5') {
      model.sixteenth_digit_rounded_up = true;
      if (!IncrementDecimal(digits)) {
        digits = "100000000000000";
        ++d;
      }
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%s%c.%sE%c%04d", value.negative ? "-" : "", digits[0],
                digits.c_str() + 1, d >= 0 ? '+' : '-', d >= 0 ? d : -d);
  model.text = text;
  model.decimal = DecimalReal{value.negative, digits, 14, d};
  return model;
}

Binary ModelReadExtended(const DecimalReal& real) {
  Binary accumulator = FromInteger(0);
  const Binary ten = FromInteger(10);
  for (char c : real.digits) {
    accumulator = Multiply(accumulator, ten, kExtendedFormat);
    accumulator = Add(accumulator, FromInteger(static_cast<uint64_t>(c - '0')), kExtendedFormat);
  }
  const Binary scaled = Scale(accumulator, real.exponent - real.fraction_digits);
  return real.negative ? Negate(scaled) : scaled;
}

Binary ModelStoredDouble(const DecimalReal& real) {
  const Binary extended = ModelReadExtended(real);
  if (extended.infinite) return Binary{};
  const Binary stored = Round(Natural(extended.significand), extended.exponent, false,
                              extended.negative, kDoubleFormat);
  if (stored.infinite) return Binary{extended.negative, false, (uint64_t{1} << 53) - 1, 971};
  return stored;
}

Binary ModelPowerOfTen(int k) {
  static const std::vector<Binary> powers = [] {
    std::vector<Binary> table;
    for (int i = 0; i <= 12; ++i) {
      table.push_back(Round(Natural::PowerOfTen(1 << i), 0, false, false, kExtendedFormat));
    }
    return table;
  }();
  return powers.at(static_cast<size_t>(k));
}

}  // namespace exact_model
