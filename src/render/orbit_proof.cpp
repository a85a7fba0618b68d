#include "render/orbit_proof.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>

// Why an accepted disc proves that the stored orbit never escapes.
//
// The iteration maps a stored pair z = (x, y) of doubles, at c = (a, b), to G(z) = (t, y') with
//   t  = dbl(ext(ext(ext(x x) - ext(y y)) + a)),   y' = dbl(ext(ext((y + y) x) + b)),
// where ext rounds to a 64-bit significand and dbl to a double, both to nearest. Every value
// here is 0 or far inside the normal extended range (a square of a double is at least 2^-2148),
// so ext(w) = w (1 + e) with |e| <= u = 2^-64; dbl(w) = w + h with |h| <= v |w| + 2^-1075,
// v = 2^-53 (the absolute part for double subnormals). For |x| <= X, |y| <= Y, S = X^2 + Y^2:
//   |t  - (x^2 - y^2 + a)| <= (v + 4u) (S + |a|) + 2^-1075,
//   |y' - (2 x y + b)|     <= (v + 4u) (S + |b|) + 2^-1075
// (three extended roundings of terms below S + |a| and one store, each bound multiplied out,
// the products of the small relative errors absorbed by the fourth u). So G(z) = z^2 + c + d
// with |d| at most twice the larger bound.
//
// A disc D(m, r): every pair of doubles within r of the centre m. For z = m + w, |w| <= r,
// z^2 + c = m^2 + c + 2 m w + w^2 with |2 m w + w^2| <= 2 |m| r + r^2. The next centre n is
// m^2 + c computed in double arithmetic (each part within 4 v (|m|^2 + |a|) + 2^-1072 of the
// exact value), so G(D(m, r)) lies in D(n, r') with
//   r' = 2 |m| r + r^2 + 2 (4 v + v + 4 u) (S + max(|a|, |b|)) + 2^-1071
//     <= 2 |m| r + r^2 + 12 v (S + max(|a|, |b|)) + 2^-1060.
// Every bound is computed in round-to-nearest double arithmetic from non-negative terms in at
// most 16 operations, then multiplied by 1 + 2^-44 (RoundUp), which exceeds the (1 - v)^-16
// those roundings can lose; the 2^-1060 also covers what underflow loses.
//
// Escape test: for z in D(m, r), x^2 + y^2 <= (|m| + r)^2. The iteration's squared modulus is
// ext(ext(y y) + ext(x x)) <= (x^2 + y^2)(1 + u)^2, and it escapes when that value, stored as a
// double, is at least 4, i.e. when it is at least 4 - 2^-52. An upper bound of (|m| + r)^2
// below 4 - 2^-40 keeps it below (4 - 2^-40)(1 + 2^-62) < 4 - 2^-52: no pair of the disc
// escapes.
//
// The proof: take D0 = D(z, r0) around the stored pair z and D1, ..., Dp by the step above.
// Every pair of doubles w in Dj has G(w) in Dj+1. If Dp lies strictly inside D0
// (|mp - m0| + rp < r0, bounded above), then G^p maps the pairs of doubles in D0 into pairs of
// doubles in D0; if D0, ..., Dp-1 pass the escape test, then no point of the orbit of z escapes
// between. By induction the stored orbit of z stays in D0 u ... u Dp-1 for ever and never
// escapes: the iteration runs to its limit, max_iter + 1, exactly as the sequential algorithm
// would find by iterating.

namespace {

// An upper bound of the exact value of a non-negative expression that was computed as `w` in
// at most 16 round-to-nearest operations on non-negative terms.
double RoundUp(double w) {
  return w * (1.0 + 0x1p-44);
}

// An upper bound of |(re, im)|. The 2^-1000 keeps it a bound when the squares underflow.
double ModulusUp(double re, double im) {
  return RoundUp(std::sqrt(re * re + im * im + 0x1p-1000));
}

}  // namespace

namespace {

// The disc step and the escape test from `m`, the bound ModulusUp(disc.re, disc.im) of the
// centre's modulus that both use, computed once for a disc.
OrbitDisc IterateDiscAt(const OrbitDisc& disc, double m, double c_re, double c_im) {
  const double r = disc.radius;
  const double x = std::fabs(disc.re) + r;
  const double y = std::fabs(disc.im) + r;
  const double s = x * x + y * y;
  const double c = std::fmax(std::fabs(c_re), std::fabs(c_im));
  OrbitDisc next;
  next.re = (disc.re * disc.re - disc.im * disc.im) + c_re;
  next.im = (disc.re + disc.re) * disc.im + c_im;
  next.radius = RoundUp((m + m) * r + r * r + 0x1.8p-50 * (s + c)) + 0x1p-1060;
  return next;
}

bool PassesEscapeTestAt(double m, double radius) {
  const double reach = m + radius;
  return RoundUp(reach * reach) < 4.0 - 0x1p-40;
}

}  // namespace

OrbitDisc IterateDisc(const OrbitDisc& disc, double c_re, double c_im) {
  return IterateDiscAt(disc, ModulusUp(disc.re, disc.im), c_re, c_im);
}

bool DiscPassesEscapeTest(const OrbitDisc& disc) {
  return PassesEscapeTestAt(ModulusUp(disc.re, disc.im), disc.radius);
}

namespace {

// The proof on the disc D0 = D(m, radius): true when it holds the stored pair z (whose distance
// from the centre, bounded above, is `distance`), its image after `period` steps lies strictly
// inside it, and it and its intermediate images pass the escape test.
bool DiscTrapsOrbit(double distance, double c_re, double c_im, int period, const OrbitDisc& first) {
  if (!(distance <= first.radius)) return false;
  OrbitDisc disc = first;
  for (int step = 0; step < period; ++step) {
    const double m = ModulusUp(disc.re, disc.im);
    if (!PassesEscapeTestAt(m, disc.radius)) return false;
    disc = IterateDiscAt(disc, m, c_re, c_im);
  }
  const double reach = RoundUp(ModulusUp(disc.re - first.re, disc.im - first.im) + disc.radius);
  return reach < first.radius;
}

}  // namespace

bool ProveOrbitNeverEscapes(double z_re, double z_im, double c_re, double c_im, int period) {
  if (period < 1 || period > kMaxProofPeriod) return false;
  // Where to put the disc, no part of the proof: p steps of the centre orbit in doubles with
  // their derivative, the multiplier (the product of 2 z along the steps); one Newton step
  // towards the fixed point of the p-step map gives the centre, and the radius covers the
  // distance to z, the multiplier's contraction and a few units in the last place of rounding
  // each step.
  double re = z_re, im = z_im, d_re = 1.0, d_im = 0.0, floor = 0.0;
  for (int step = 0; step < period; ++step) {
    const double next_d_re = 2.0 * (re * d_re - im * d_im);
    d_im = 2.0 * (re * d_im + im * d_re);
    d_re = next_d_re;
    const double next_re = (re * re - im * im) + c_re;
    im = (re + re) * im + c_im;
    re = next_re;
    floor += 0x1p-48 * (re * re + im * im + 2.0);
  }
  // The squared multiplier first: an orbit that is not attracting is given up without a root.
  const double multiplier_squared = d_re * d_re + d_im * d_im;
  if (!(multiplier_squared < 0.999 * 0.999)) return false;
  const double multiplier = std::sqrt(multiplier_squared);
  // (f(z) - z) / (1 - derivative) as complex numbers, added to z; the divisor's modulus is at
  // least 0.001.
  const double to_re = re - z_re, to_im = im - z_im;
  const double by_re = 1.0 - d_re, by_im = -d_im;
  const double by_squared = by_re * by_re + by_im * by_im;
  OrbitDisc disc{z_re + (to_re * by_re + to_im * by_im) / by_squared,
                 z_im + (to_im * by_re - to_re * by_im) / by_squared, 0.0};
  const double distance = ModulusUp(z_re - disc.re, z_im - disc.im);
  const double base = distance + floor / (1.0 - multiplier);
  for (double factor : {1.5, 4.0}) {
    disc.radius = factor * base;
    if (!(disc.radius < 0.25)) return false;
    if (DiscTrapsOrbit(distance, c_re, c_im, period, disc)) return true;
  }
  return false;
}

namespace {

// The principal square root of (re, im).
std::complex<double> SquareRoot(double re, double im) {
  const double modulus = std::sqrt(re * re + im * im);
  const double root_re = std::sqrt((modulus + re) / 2.0);
  if (!(root_re > 0.0)) return {0.0, std::copysign(std::sqrt((modulus - re) / 2.0), im)};
  return {root_re, im / (2.0 * root_re)};
}

// The steps after which a distance that shrinks by `multiplier` (below 1) every `period` steps
// is at most `near`; beyond `most`, any number above it.
int32_t StepsToCome(double distance, double near, double multiplier, int period, int32_t most) {
  if (!(distance > near) || multiplier < 0x1p-60) return 0;
  // A lower bound first, without the multiplier's logarithm: -log(m) <= 1/m - 1 for 0 < m < 1.
  const double fewest = std::log(distance / near) * multiplier / (1.0 - multiplier);
  if (!(fewest * period <= most)) return most + 1;
  const double periods = std::ceil(std::log(near / distance) / std::log(multiplier));
  return periods * period <= most ? static_cast<int32_t>(periods) * period : most + 1;
}

}  // namespace

CycleProofPlan PlanCycleProof(double c_re, double c_im, int32_t most) {
  CycleProofPlan plan;
  double multiplier = 1.0, distance = 0.0;
  const double from_minus_one = c_re + 1.0;
  const double square_to_minus_one = from_minus_one * from_minus_one + c_im * c_im;
  if (16.0 * square_to_minus_one < 1.0) {
    // The 2-cycle: the roots (-1 +- r) / 2, r^2 = -3 - 4c, of z^2 + z + c + 1; its multiplier
    // is 4 (c + 1).
    const std::complex<double> c(c_re, c_im);
    const std::complex<double> root = SquareRoot(-3.0 - 4.0 * c_re, -4.0 * c_im);
    plan.period = 2;
    multiplier = 4.0 * std::sqrt(square_to_minus_one);
    distance =
        std::sqrt(std::min(std::norm(c - (root - 1.0) / 2.0), std::norm(c + (root + 1.0) / 2.0)));
  } else {
    // The cardioid, tested without roots: q (q + x) < y^2 / 4 for x = re - 1/4, q = x^2 + y^2.
    const double x = c_re - 0.25;
    const double q = x * x + c_im * c_im;
    if (!(q * (q + x) < c_im * c_im / 4.0)) return {};
    // Its fixed point l / 2, with multiplier l = 1 - sqrt(1 - 4c), is (l / 2)^2 from c.
    const std::complex<double> l = 1.0 - SquareRoot(1.0 - 4.0 * c_re, -4.0 * c_im);
    multiplier = std::sqrt(std::norm(l));
    if (!(multiplier < 1.0)) return {};
    plan.period = 1;
    distance = multiplier * multiplier / 4.0;
  }
  // A disc of radius a third of 1 - |multiplier| around the cycle nearly always holds.
  plan.count = StepsToCome(distance, (1.0 - multiplier) / 3.0, multiplier, plan.period, most);
  if (plan.count > most) return {};
  return plan;
}
