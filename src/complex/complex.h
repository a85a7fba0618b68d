// Complex numbers: two doubles, and the three operations the program needs. Each operation
// copies its operands first, so a result that is also an operand is read before it is written;
// it computes in extended precision and rounds each stored result once to double.
#pragma once

struct Complex {
  double re = 0.0;
  double im = 0.0;
  bool operator==(const Complex&) const = default;
};

// r := a - b.
void ComplexSub(const Complex& a, const Complex& b, Complex& r);
// r := a / d, the divisor rounded to double first.
void ComplexDivReal(const Complex& a, double d, Complex& r);
// z.im * z.im + z.re * z.re, rounded to double.
double ComplexSqrAbs(const Complex& z);
