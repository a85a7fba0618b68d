// The lanes' step for the software extended arithmetic, in double operations on packs of lanes.
// Every extended value of the step is held exactly as a pair of doubles (hi, lo), hi carrying
// the leading 53 bits: products come exactly from TwoProduct and sums from TwoSum, and rounding
// a pair to a 64-bit significand rounds lo to the last place of that significand (2^-63 of hi's
// binade; hi is a multiple of 2^11 such places, so ties to even are decided by lo alone). A
// lane where the pair cannot decide (a near tie, a zero, a value too small or too large for the
// pairs, a squared modulus too near 4) is stepped again in the Extended type: the general path.
#include "render/lane_step.h"
#include "render/simd_pack.h"

namespace {

using simd::Bits;
using simd::Pack;
using simd::Splat;

constexpr int64_t kExponentBits = 0x7FF0000000000000;
constexpr int64_t kFractionBits = 0x000FFFFFFFFFFFFF;

// The lanes whose values the pairs cannot carry: beyond 2^480, or not finite. (Values too small
// for them show as a binade too small in RoundLowPart.)
Bits OutsideThePairsRange(Pack re, Pack im, Pack c_re, Pack c_im) {
  const Pack largest = simd::Max(simd::Max(simd::Abs(re), simd::Abs(im)),
                                 simd::Max(simd::Abs(c_re), simd::Abs(c_im)));
  return ~(largest < Splat(0x1p480));
}

// hi + lo rounded to a 64-bit significand: the rounded lo, so that hi + the result is that
// extended value exactly. Marks in `hard` the lanes where the value lies below hi's binade (hi a
// power of two, lo of the other sign) or where hi is zero or too small for the pairs.
Pack RoundLowPart(Pack hi, Pack lo, Bits& hard) {
  const Bits hi_bits = simd::AsBits(hi);
  const Pack binade = simd::AsPack(hi_bits & kExponentBits);  // 2^e for hi in [2^e, 2^(e+1))
  const Pack magic = binade * Splat(0x1.8p-11);  // its last place is 2^(e-63), as lo needs
  hard |= (binade < Splat(0x1p-900)) | (((hi_bits & kFractionBits) == 0) & (hi * lo < 0.0));
  return (lo + magic) - magic;
}

// As RoundLowPart, for a lo that is off by up to 2^-102 of hi's binade in the `inexact` lanes:
// marks those where that could change the rounding (a near tie) as well.
Pack RoundInexactLowPart(Pack hi, Pack lo, Bits inexact, Bits& hard) {
  const Pack rounded = RoundLowPart(hi, lo, hard);
  const Pack binade = simd::AsPack(simd::AsBits(hi) & kExponentBits);
  hard |= inexact & (simd::Abs(lo - rounded) >= binade * Splat(0x1p-64 - 0x1p-100));
  return rounded;
}

// The lanes where a and b lie more than 2^39 apart (or one is zero): there the low parts of
// their sum, added in doubles, may be rounded. Closer, they span at most 53 bits and add exactly.
Bits FarApart(Pack abs_a, Pack abs_b) {
  return ~((abs_a <= abs_b * Splat(0x1p39)) & (abs_b <= abs_a * Splat(0x1p39)));
}

// The double of (hi + lo, an extended value) + c, the sum rounded to extended first.
Pack RoundedSum(Pack hi, Pack lo, Pack c, Bits& hard) {
  Pack sum, error, total, total_lo;
  simd::TwoSum(hi, c, sum, error);
  simd::TwoSum(sum, error + lo, total, total_lo);
  const Bits inexact = FarApart(simd::Abs(hi), simd::Abs(c));
  return total + RoundInexactLowPart(total, total_lo, inexact, hard);
}

// One pack of lanes; returns the escaped and the hard lanes as masks.
void StepPack(Pack& re, Pack& im, Pack c_re, Pack c_im, Bits& escaped, Bits& hard) {
  hard = OutsideThePairsRange(re, im, c_re, c_im);
  Pack re2, re2_lo, im2, im2_lo, product, product_lo;
  simd::TwoProduct(re, re, re2, re2_lo);
  re2_lo = RoundLowPart(re2, re2_lo, hard);
  simd::TwoProduct(im, im, im2, im2_lo);
  im2_lo = RoundLowPart(im2, im2_lo, hard);
  simd::TwoProduct(im + im, re, product, product_lo);
  product_lo = RoundLowPart(product, product_lo, hard);

  // The squared modulus is decided on its double sum, except in a narrow band around 4.
  const Pack modulus = re2 + im2;
  escaped = modulus >= 4.0;
  hard |= simd::Abs(modulus - 4.0) <= Splat(0x1p-40);

  Pack difference, difference_lo, sum, error;
  simd::TwoSum(re2, -im2, sum, error);
  simd::TwoSum(sum, (error + re2_lo) - im2_lo, difference, difference_lo);
  difference_lo = RoundInexactLowPart(difference, difference_lo, FarApart(re2, im2), hard);

  re = RoundedSum(difference, difference_lo, c_re, hard);
  im = RoundedSum(product, product_lo, c_im, hard);
}

}  // namespace

uint32_t StepLanesSoft(double* z_re, double* z_im, const double* c_re, const double* c_im) {
  static_assert(kLanes % simd::kWidth == 0);
  constexpr int kPacks = kLanes / simd::kWidth;
  // Every pack first, in one stretch of code without branches, so that their independent
  // chains of operations overlap; then the general path where a pack needs it.
  Pack new_re[kPacks], new_im[kPacks];
  Bits escaped_lanes[kPacks], hard_lanes[kPacks];
#pragma GCC unroll 8
  for (int k = 0; k < kPacks; ++k) {
    const int first = k * simd::kWidth;
    new_re[k] = simd::Load(z_re + first);
    new_im[k] = simd::Load(z_im + first);
    StepPack(new_re[k], new_im[k], simd::Load(c_re + first), simd::Load(c_im + first),
             escaped_lanes[k], hard_lanes[k]);
  }
  uint32_t escaped = 0;
  for (int k = 0; k < kPacks; ++k) {
    const int first = k * simd::kWidth;
    uint32_t pack_bits = simd::MaskBits(escaped_lanes[k]);
    for (uint32_t lanes = simd::MaskBits(hard_lanes[k]); lanes != 0; lanes &= lanes - 1) {
      const int i = __builtin_ctz(lanes);
      const int lane = first + i;
      bool lane_escaped = false;
      if (z_re[lane] == 0 && z_im[lane] == 0 && c_re[lane] == 0 && c_im[lane] == 0) {
        // Zeros only (an idle lane): no step rounds, and doubles keep the zeros' signs.
        const double re = z_re[lane], im = z_im[lane];
        new_re[k][i] = (re * re - im * im) + c_re[lane];
        new_im[k][i] = (im + im) * re + c_im[lane];
      } else {
        double re = z_re[lane], im = z_im[lane];
        lane_escaped = StepLaneSoftly(re, im, c_re[lane], c_im[lane]);
        new_re[k][i] = re;
        new_im[k][i] = im;
      }
      pack_bits = (pack_bits & ~(uint32_t{1} << i)) | static_cast<uint32_t>(lane_escaped) << i;
    }
    simd::Store(z_re + first, new_re[k]);
    simd::Store(z_im + first, new_im[k]);
    escaped |= pack_bits << first;
  }
  return escaped;
}
