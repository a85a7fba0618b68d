// The 80-bit extended format (64-bit significand) in which every expression is evaluated.
#pragma once

#include <limits>

using Extended = long double;

// True when Extended is the 80-bit extended format the program's arithmetic needs.
inline constexpr bool kExtendedIsEightyBit = std::numeric_limits<Extended>::digits == 64;
