/*
 * Checks that the complex-number helpers work in extended precision and round each result to
 * double at the end. Hand-picked cases cover results stored over operands, signed zeros, extreme
 * magnitudes and a double-rounding tie. A seeded random sample is then compared with the exact
 * model, and with plain double arithmetic to show that the sample can tell the two precisions
 * apart.
 */
#include "complex/complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "exact_model.h"

namespace {

using exact_model::Binary;
using exact_model::FromDouble;
using exact_model::kDoubleFormat;
using exact_model::kExtendedFormat;

// Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
bool SameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// An exact model value rounded from extended to double.
Binary ToDouble(const Binary& extended) {
  return exact_model::Round(exact_model::Natural(extended.significand), extended.exponent, false,
                            extended.negative, kDoubleFormat);
}

TEST(ComplexSub, SubtractingAPointFromItselfInPlaceGivesZero) {
  Complex a{-1.75, 3e-300};
  ComplexSub(a, a, a);
  EXPECT_TRUE(SameDouble(a.re, 0.0));
  EXPECT_TRUE(SameDouble(a.im, 0.0));
}

TEST(ComplexSub, WritesAResultThatIsAlsoAnOperandCorrectly) {
  Complex a{5, 7};
  Complex b{2, 3};
  // The result overwrites the second operand here and the first one below; each component must be
  // read before it is replaced.
  ComplexSub(a, b, b);
  EXPECT_EQ(b, (Complex{3, 4}));
  Complex c{5, 7};
  ComplexSub(c, Complex{2, 3}, c);
  EXPECT_EQ(c, (Complex{3, 4}));
}

TEST(ComplexSub, RoundsTheExtendedDifferenceToDouble) {
  // 1 - (2^-54 + 2^-70) rounds to 1 - 2^-54 in extended, a tie between two doubles that goes to
  // 1; rounded once to double it would give 1 - 2^-53.
  const double small = std::ldexp(1.0, -54) + std::ldexp(1.0, -70);
  Complex r;
  // The imaginary part repeats the case with both signs flipped, since a tie to even must round
  // symmetrically.
  ComplexSub(Complex{1.0, -1.0}, Complex{small, -small}, r);
  EXPECT_TRUE(SameDouble(r.re, 1.0));
  EXPECT_TRUE(SameDouble(r.im, -1.0));
}

TEST(ComplexDivReal, DividingByOneReproducesThePoint) {
  // Negative zero, subnormals and the largest double must all survive the trip through extended
  // and back.
  const Complex points[] = {{0.0, -0.0},
                            {-2.5, 1e-310},
                            {std::numeric_limits<double>::max(), -4.9e-324},
                            {0.1, 1.0 / 3.0}};
  for (const Complex& z : points) {
    // The preset 99s would show up if a component were left unwritten.
    Complex r{99, 99};
    ComplexDivReal(z, 1, r);
    EXPECT_TRUE(SameDouble(r.re, z.re)) << r.re;
    EXPECT_TRUE(SameDouble(r.im, z.im)) << r.im;
  }
}

TEST(ComplexDivReal, DividesInPlace) {
  Complex z{3, -1.5};
  ComplexDivReal(z, 3, z);
  EXPECT_EQ(z, (Complex{1, -0.5}));
}

TEST(ComplexSqrAbs, GivesTheSquaredModulus) {
  EXPECT_EQ(ComplexSqrAbs(Complex{3, 4}), 25);
  EXPECT_EQ(ComplexSqrAbs(Complex{-3, -4}), 25);
  EXPECT_EQ(ComplexSqrAbs(Complex{0, 0}), 0);
}

// Operands of every sign and of many magnitudes, with the significand bits the rounding sees.
class ComplexAgainstTheModel : public ::testing::Test {
 protected:
  std::mt19937_64 random{1729};
  double AnyOperand() {
    // Exponents within 200 of zero keep squares and quotients near 2^400 at most and 2^-402 at
    // least, well inside the range of a double, so only rounding is tested.
    const int exponent = std::uniform_int_distribution<int>(-200, 200)(random);
    // Dropping 11 of 64 bits leaves 53, which a double holds exactly; scaling by 2^-53 puts the
    // fraction in [0, 1).
    const double fraction = std::ldexp(static_cast<double>(random() >> 11), -53);
    const double value = std::ldexp(1.0 + fraction, exponent);
    return random() & 1 ? -value : value;
  }
};

TEST_F(ComplexAgainstTheModel, SqrAbsAndDivRealRoundEachResultOnceFromExtended) {
  int differs_from_plain_double = 0;
  int mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    const Complex z{AnyOperand(), AnyOperand()};
    // Every third divisor is a small whole number from 2 to 5: i = 0, 3, 6, 9 give 2, 5, 4, 3.
    const double d = i % 3 == 0 ? static_cast<double>(2 + i % 4) : AnyOperand();

    Binary re_squared = exact_model::Multiply(FromDouble(z.re), FromDouble(z.re), kExtendedFormat);
    Binary im_squared = exact_model::Multiply(FromDouble(z.im), FromDouble(z.im), kExtendedFormat);
    // The model's Add takes only non-negative operands.
    re_squared.negative = im_squared.negative = false;
    const Binary modulus = ToDouble(exact_model::Add(im_squared, re_squared, kExtendedFormat));
    const double sqr_abs = ComplexSqrAbs(z);
    Complex quotient;
    ComplexDivReal(z, d, quotient);
    const Binary re =
        ToDouble(exact_model::Divide(FromDouble(z.re), FromDouble(d), kExtendedFormat));
    const Binary im =
        ToDouble(exact_model::Divide(FromDouble(z.im), FromDouble(d), kExtendedFormat));

    if (FromDouble(sqr_abs) != modulus || FromDouble(quotient.re) != re ||
        FromDouble(quotient.im) != im) {
      // Every mismatch is counted, but only the first five are printed.
      if (++mismatches <= 5) {
        ADD_FAILURE() << std::hexfloat << "z = (" << z.re << ", " << z.im << "), d = " << d;
      }
    }
    // The volatile copies force each operand to be read as a double at run time, so the compiler
    // cannot fold the comparison values.
    const volatile double re_in_double = z.re;
    const volatile double im_in_double = z.im;
    const volatile double d_in_double = d;
    const double plain_sqr_abs = im_in_double * im_in_double + re_in_double * re_in_double;
    if (!SameDouble(plain_sqr_abs, sqr_abs)) ++differs_from_plain_double;
    if (!SameDouble(re_in_double / d_in_double, quotient.re)) ++differs_from_plain_double;
  }
  EXPECT_EQ(mismatches, 0);
  // Without at least one difference, zero mismatches would not show that extended precision was
  // used.
  EXPECT_GT(differs_from_plain_double, 0) << "the sample never separates extended from double";
}

}  // namespace
