/*
 * Checks the conversions between numbers and text, from the constant tables through header texts
 * and rounding to numbers typed at the console. Hand-picked cases pin down the edges; after them,
 * large pseudo-random samples are compared with exact_model, which works on arbitrarily long whole
 * numbers. The console tests queue keys on the host and then read inside RunProgram. They share
 * PendingIoError: a failed read sets it to 106, and reads then return zero and consume nothing
 * until TakeIoError clears it.
 */
#include "picture/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "console/console.h"
#include "exact_model.h"
#include "picture/power_of_ten_table.h"
#include "program_fixture.h"

namespace {

using exact_model::Binary;
using exact_model::DecimalReal;
using exact_model::FromDouble;
using exact_model::FromExtended;
using exact_model::Natural;

constexpr double kLargest = std::numeric_limits<double>::max();
// This is 2^-1074, about 4.94E-324; subnormal doubles are whole multiples of it.
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

// Compares bit patterns because == would accept 0.0 for -0.0, and the sign of zero matters in
// several cases below.
bool SameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- The power-of-ten constants and the decade table ----

TEST(PowerOfTenTable, EachConstantIsTheExtendedValueNearestToItsExactPower) {
  // The table holds 10^(2^k), from 10^1 for k = 0 up to 10^4096 for k = 12.
  for (int k = 0; k <= 12; ++k) {
    SCOPED_TRACE("10^" + std::to_string(1 << k));
    const Natural exact = Natural::PowerOfTen(1 << k);
    // The constant as significand * 2^exponent with the full 64-bit significand.
    const uint64_t significand = kPowerOfTen[k].Significand();
    const uint16_t biased = kPowerOfTen[k].SignExponent();
    ASSERT_NE(significand >> 63, 0u) << "not a normal extended value";
    // 16446 is the exponent bias 16383 plus 63, which makes the significand a whole number. For 10
    // the significand is 0xA000000000000000 and the biased exponent 16386, so the value is 10 *
    // 2^60 * 2^-60.
    const int exponent = biased - 16446;
    // In units of 2^(exponent - 2): the constant, and the midpoints towards its neighbours.
    Natural below(4 * significand - (significand == uint64_t{1} << 63 ? 1 : 2));
    Natural above = Natural::FromUint128(static_cast<unsigned __int128>(significand) * 4 + 2);
    Natural target = exact;
    target.MultiplySmall(4);
    // Naturals hold whole numbers only, so a negative exponent cannot shift the constant down; the
    // exact power is shifted up by the same amount instead, which leaves the comparison unchanged.
    if (exponent >= 0) {
      below.ShiftLeft(exponent);
      above.ShiftLeft(exponent);
    } else {
      target.ShiftLeft(-exponent);
    }
    const bool even = (significand & 1) == 0;
    EXPECT_TRUE(below < target || (below == target && even));
    // A power exactly on the midpoint would belong to the neighbour with the even significand, so
    // equality counts only when this one is even.
    EXPECT_TRUE(target < above || (target == above && even));
    // 10^16 is 2^16 * 5^16, and 5^16 needs 38 bits. The next entry, 10^32, would need 75 bits for
    // 5^32, more than the 64 of the significand.
    if (k <= 4) {
      Natural value(significand);
      Natural power = exact;
      if (exponent >= 0) value.ShiftLeft(exponent);
      if (exponent < 0) power.ShiftLeft(-exponent);
      EXPECT_EQ(value, power) << "10^" << (1 << k) << " is exact in the extended format";
    }
  }
}

TEST(PowerOfTenTable, EachDecadeFloorIsTheSmallestDoubleNotBelowItsPowerOfTen) {
  for (int d = kLowestDecade; d <= kHighestDecade; ++d) {
    SCOPED_TRACE("10^" + std::to_string(d));
    const double floor = kDecadeFloor[d - kLowestDecade];
    EXPECT_GE(exact_model::CompareWithPowerOfTen(FromDouble(floor), d), 0);
    const double below = std::nextafter(floor, 0.0);
    // Below the smallest subnormal there is only zero, which is no candidate for a decade floor,
    // so the comparison is left out there.
    if (below != 0) {
      EXPECT_LT(exact_model::CompareWithPowerOfTen(FromDouble(below), d), 0);
    }
  }
}

// ---- Header texts ----

struct TextCase {
  const char* name;
  double value;
  const char* text;
};

TEST(RealToHeaderText, WritesFifteenDigitsAndAFourDigitExponent) {
  // Digits are rounded half up at the sixteenth: 100000000000000.5 ends in ...01, where ties to
  // even would give ...00. A carry can move the number into the next decade, as the double below
  // ten shows with 1.0E+0001. The sign of negative zero is written too.
  const TextCase cases[] = {
      {"minus two", -2, "-2.00000000000000E+0000"},
      {"one half", 0.5, "5.00000000000000E-0001"},
      {"a small value", 1.25e-7, "1.25000000000000E-0007"},
      {"zero", 0.0, "0.00000000000000E+0000"},
      {"two thirds", 2.0 / 3.0, "6.66666666666667E-0001"},
      {"negative zero", -0.0, "-0.00000000000000E+0000"},
      {"the largest double below ten", std::nextafter(10.0, 0.0), "1.00000000000000E+0001"},
      {"a sixteenth digit of exactly five", 100000000000000.5, "1.00000000000001E+0014"},
      {"the largest double", kLargest, "1.79769313486232E+0308"},
      {"the smallest subnormal", kSmallestSubnormal, "4.94065645841247E-0324"},
      {"the double just below 10^153", 1e153, "1.00000000000000E+0153"},
      {"a negative subnormal", -3 * kSmallestSubnormal, "-1.48219693752374E-0323"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RealToHeaderText(c.value), c.text);
  }
}

// Fifteen digits do not identify a double: 2/3 comes back as the double for 0.666666666666667, a
// different one.
TEST(RealToHeaderText, TheTextOfTwoThirdsReadsBackWithFifteenSignificantDigits) {
  EXPECT_TRUE(SameDouble(HeaderTextToReal(RealToHeaderText(2.0 / 3.0)), 0.666666666666667));
}

// Only spaces count as blanks; a tab stays in place, and so do trailing spaces.
TEST(TrimLeadingBlanks, DropsOnlyTheLeadingBlanks) {
  EXPECT_EQ(TrimLeadingBlanks(" 5.0E+0000"), "5.0E+0000");
  EXPECT_EQ(TrimLeadingBlanks("   a b "), "a b ");
  EXPECT_EQ(TrimLeadingBlanks("   "), "");
  EXPECT_EQ(TrimLeadingBlanks(""), "");
  EXPECT_EQ(TrimLeadingBlanks("\tx"), "\tx");
}

struct ReadCase {
  const char* text;
  double value;
};

TEST(HeaderTextToReal, ReadsARealAfterLeadingBlanks) {
  // A hexadecimal exponent is taken as a signed 32-bit number, so $A is 10 and $FFFFFFFF is -1,
  // giving 0.1. Near the bottom, 3E-324 is about 0.61 of the smallest subnormal and rounds up to
  // it, while 2E-324 is about 0.40 and becomes zero.
  const ReadCase cases[] = {
      {"  -2.5E+0000", -2.5},
      {"1E$A", 1e10},
      {"6e-0003", 0.006},
      {"+1.5", 1.5},
      {"007.25", 7.25},
      {"1E$FFFFFFFF", 0.1},
      {"-0", -0.0},
      {"5.00000000000000E-0001", 0.5},
      {"1E-4998", 0.0},
      {"4.94065645841247E-0324", kSmallestSubnormal},
      {"3E-324", kSmallestSubnormal},
      {"2E-324", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(SameDouble(HeaderTextToReal(c.text), c.value)) << HeaderTextToReal(c.text);
  }
}

TEST(HeaderTextToReal, GivesPositiveZeroForATextThatIsNotANumber) {
  // Unlike a leading blank, a trailing one spoils the text. The result is positive zero even
  // behind a minus sign, as -1E-4999 shows, and an exponent has to fit in 32 bits before its range
  // matters.
  const char* const texts[] = {
      "2.5 ",  "",     ".5",           "5.",           "1,5",  "1E",  "1E+",  "   ",
      "+",     "-",    "1e$",          "E5",           "1..5", "--1", "+-1",  "\t1",
      "1E1.5", "1 2",  "-1E-4999",     "1E4933",       "0x10", "$10", "1E$G", "1e+-3",
      "1E5x",  "1.5e", "1E$100000000", "1E2147483648", "-.5"};
  for (const char* text : texts) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    EXPECT_TRUE(SameDouble(HeaderTextToReal(text), 0.0));
  }
}

TEST(HeaderTextToReal, KeepsAMagnitudeBeyondTheLargestDoubleAsTheLargestDouble) {
  // The header text of the largest double is rounded up from 1.7976931348623157 to
  // 1.79769313486232, which lies beyond the double range. Holding it at the largest double is what
  // lets that value survive writing and reading.
  const ReadCase cases[] = {
      {"1.79769313486232E+0308", kLargest},
      {"-1.79769313486232E+0308", -kLargest},
      {"1E4932", kLargest},
      {"-5E+0400", -kLargest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(SameDouble(HeaderTextToReal(c.text), c.value));
  }
  EXPECT_TRUE(SameDouble(HeaderTextToReal(RealToHeaderText(kLargest)), kLargest));
}

TEST(HeaderTextToReal, ReadsTextsOfThousandsOfDigitsToAFiniteValue) {
  // With 5001 fraction digits and exponent 4998 the value is 10^(4998 - 5001), or 0.001, although
  // 10^5001 itself is beyond the extended range.
  const std::string zeros(5000, '0');
  // Leading zeros keep the accumulator small; the exponent brings the value back.
  const DecimalReal long_fraction{false, "0" + zeros + "1", 5001, 4998};
  EXPECT_EQ(FromDouble(HeaderTextToReal(long_fraction.Text())),
            exact_model::ModelStoredDouble(long_fraction));
  EXPECT_TRUE(SameDouble(HeaderTextToReal("0." + std::string(20000, '0') + "1"), 0.0));
  // The value would be 10^(4998 - 12001) = 10^-7003, too small for the extended format as well as
  // for a double.
  EXPECT_TRUE(SameDouble(HeaderTextToReal("0." + std::string(12000, '0') + "1E4998"), 0.0));
  // An accumulator beyond the extended range makes the text not a number, whatever follows.
  EXPECT_TRUE(SameDouble(HeaderTextToReal("1." + std::string(9100, '0')), 0.0));
  // Mathematically this is 10^5000 * 10^-4998 = 100, but the digits alone already pass the
  // extended limit of about 1.19E4932, so the exponent comes too late.
  EXPECT_TRUE(SameDouble(HeaderTextToReal("1" + zeros + "E-4998"), 0.0));
}

TEST(HeaderTextToReal, ScalesTheAccumulatedDigitsRatherThanRoundingCorrectly) {
  // The scaled accumulator lands on a different double than the one nearest 10^126.
  const char* text = "1.00000000000000E+0126";
  const double read = HeaderTextToReal(text);
  // The literal 1e126 is the correctly rounded double, so the two must differ here. The model,
  // given the single digit 1 and the exponent 126, reaches the same double as the fifteen-digit
  // text.
  EXPECT_FALSE(SameDouble(read, 1e126));
  EXPECT_EQ(FromDouble(read), exact_model::ModelStoredDouble(DecimalReal{false, "1", 0, 126}));
}

TEST(ParseWords, TakeAWordAsTheConsoleReadersDoTheirCapsIncluded) {
  // The cap for reals is 64 characters. After 64 sevens the junk is never looked at, but after 63
  // the x is the 64th character and makes the word invalid.
  const std::string digits(64, '7');
  Extended real = 0;
  EXPECT_TRUE(ParseRealWord(digits + "junk", real));
  Extended capped = 0;
  EXPECT_TRUE(ParseRealWord(digits, capped));
  EXPECT_EQ(real, capped);
  EXPECT_FALSE(ParseRealWord(digits.substr(1) + "x", real));
  EXPECT_FALSE(ParseRealWord("1E4933", real));
  EXPECT_FALSE(ParseRealWord("", real));
  int32_t integer = 0;
  // Integers are capped at 32 characters: behind 31 zeros the 8 is the last one that counts, while
  // behind 30 zeros the x still falls inside the cap.
  EXPECT_TRUE(ParseIntegerWord(std::string(31, '0') + "8junk", integer));
  EXPECT_EQ(integer, 8);
  EXPECT_FALSE(ParseIntegerWord(std::string(30, '0') + "8x", integer));
  // Negating $80000000 in 32 bits gives the same value again. The expected result is written as a
  // difference because 2147483648 does not fit in an int.
  EXPECT_TRUE(ParseIntegerWord("-$80000000", integer));
  EXPECT_EQ(integer, -2147483647 - 1);
}

// ---- Stored doubles and rounding ----

TEST(ToStoredDouble, RoundsToDoubleAndKeepsTheLargestDoubleForWhatWouldOverflow) {
  struct Case {
    const char* name;
    Extended value;
    double stored;
  };
  // FromWhole(negative, n, e) is n * 2^e. The midpoint above the largest double is (2^54 - 1) *
  // 2^970, or 0xFFFFFFFFFFFFFC00 * 2^960, so 0x...FBFF lies one unit below it and still rounds
  // down. At the bottom, 2^-1075 is half a subnormal unit and goes to zero, while 3 * 2^-1075 is
  // one and a half and goes to two units.
  const Case cases[] = {
      {"the largest double", static_cast<Extended>(kLargest), kLargest},
      {"just below the midpoint above it", Extended::FromWhole(false, 0xFFFFFFFFFFFFFBFF, 960),
       kLargest},
      {"the midpoint, a tie towards infinity",
       Extended::FromWhole(false, (uint64_t{1} << 54) - 1, 970), kLargest},
      {"far beyond", Extended::FromWhole(false, 1, 13000), kLargest},
      {"far beyond, negative", Extended::FromWhole(true, 1, 13000), -kLargest},
      {"infinity", Extended::Infinity(), kLargest},
      {"an ordinary value", 0.1, 0.1},
      {"below the subnormals", Extended::FromWhole(false, 1, -13000), 0.0},
      {"negative zero", -0.0, -0.0},
      {"half the smallest subnormal, a tie towards zero", Extended::FromWhole(false, 1, -1075),
       0.0},
      {"one and a half subnormal units, a tie to even", Extended::FromWhole(false, 3, -1075),
       2 * kSmallestSubnormal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameDouble(ToStoredDouble(c.value), c.stored)) << ToStoredDouble(c.value);
  }
}

TEST(RoundToInteger, RoundsToTheNearestIntegerWithTiesToEven) {
  struct Case {
    Extended value;
    int32_t rounded;
  };
  // 2^-62 is the spacing of extended values around 2.5, so these two cases are its direct
  // neighbours; a detour through double would turn both into the tie 2.5. The tie -2147483647.5
  // goes to the even -2147483648, which is still in range.
  const Case cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {-0.5, 0},
      {1.5, 2},
      {Extended(2.5) - Extended::FromWhole(false, 1, -62), 2},
      {Extended(2.5) + Extended::FromWhole(false, 1, -62), 3},
      {-7.25, -7},
      {2147483646.5, 2147483646},
      {-2147483647.5, -2147483647 - 1},
      {2147483647.0, 2147483647},
  };
  for (const auto& c : cases) {
    // The cast is for the label only, so the two neighbours of 2.5 appear there as 2.5.
    SCOPED_TRACE(static_cast<double>(c.value));
    EXPECT_EQ(RoundToInteger(c.value), c.rounded);
  }
}

TEST(RoundToInteger, SaturatesOutsideThe32BitRange) {
  EXPECT_EQ(RoundToInteger(1e10), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(RoundToInteger(-1e10), std::numeric_limits<int32_t>::min());
  // NaN has no nearer end of the range to go to and gives zero.
  EXPECT_EQ(RoundToInteger(Extended::QuietNaN()), 0);
}

// ---- Typed numbers ----

class NumberReadingTest : public ProgramTest {
 protected:
  // Runs `body` as the program and expects it to return without ending the run.
  void Run(const std::function<void()>& body) {
    // No exit code means that the body returned by itself. A failing ASSERT leaves only this
    // helper, so the calling test still goes on to its own checks.
    ASSERT_EQ(RunProgram(body), std::nullopt) << host->transcript();
  }
};

TEST_F(NumberReadingTest, ReadIntegerAcceptsDecimalAndHexadecimalIntegers) {
  struct Case {
    const char* word;
    int32_t value;
  };
  // Hexadecimal words fill the 32 bits first and are negated afterwards: $FFFFFFFF is -1, so
  // -$FFFFFFFF is 1. In the last word the 32-character cap leaves thirty zeros and 12, and 345 is
  // dropped.
  const Case cases[] = {
      {"$1F", 31},
      {"-$10", -16},
      {"+007", 7},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"$00000000000000abc", 0xABC},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"-0", 0},
      {"00000000000000000000000000000012345", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    UseAdapter(pc::kVga);
    host->Type(std::string(c.word) + "\r");
    int32_t value = 99;
    Run([&] { value = ReadInteger(); });
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(PendingIoError, 0);
  }
}

TEST_F(NumberReadingTest, ReadIntegerRejectsWhatIsNotAnIntegerAndGoesOnBehindTheWord) {
  // A decimal magnitude has to fit before the sign is applied, so -2147483648 is refused although
  // the value exists and -$80000000 is accepted. A sign is allowed only in front of the dollar
  // sign.
  const char* const words[] = {"2147483648", "-2147483648", "$100000000", "12abc", "1.0",
                               "1e3",        "$",           "+",          "-",     "$G",
                               "0x1F",       "+-1",         "--1",        "1-",    "$-1"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    UseAdapter(pc::kVga);
    host->Type(std::string(word) + " 42\r");
    int32_t first = 99;
    int error = 0;
    int32_t second = 0;
    Run([&] {
      first = ReadInteger();
      // Fetching the error also clears it; without this step the second read would return 0
      // instead of 42.
      error = TakeIoError();
      second = ReadInteger();
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(error, 106);
    EXPECT_EQ(second, 42);
    EXPECT_EQ(PendingIoError, 0);
  }
}

TEST_F(NumberReadingTest, ReadRealChecksTheExponentRangeAndTheExtendedRange) {
  struct Case {
    const char* word;
    DecimalReal real;  // its parts, when it is a number
    int error;
  };
  // The exponent and the value have separate limits: 0E4998 is accepted because its exponent is
  // allowed and its value is zero, while 1E4998 is too large a value. 1E-4940 and -12.5E-4945 fall
  // among the extended subnormals, and $1344 is 4932 in decimal.
  const Case cases[] = {
      {"1E-4998", {false, "1", 0, -4998}, 0},
      {"1E-4999", {}, 106},
      {"1E4998", {}, 106},
      {"0E4998", {false, "0", 0, 4998}, 0},
      {"1E4932", {false, "1", 0, 4932}, 0},
      {"1E+4932", {false, "1", 0, 4932}, 0},
      {"1E$1344", {false, "1", 0, 4932}, 0},
      {"1E4933", {}, 106},
      {"1E$1345", {}, 106},
      {"-1E4933", {}, 106},
      {"1E-4940", {false, "1", 0, -4940}, 0},
      {"-12.5E-4945", {true, "125", 1, -4945}, 0},
      {"-0.0", {true, "00", 1, 0}, 0},
      {"1E$FFFFFFFF", {false, "1", 0, -1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    UseAdapter(pc::kVga);
    host->Type(std::string(c.word) + "\r");
    Extended value = -1;
    Run([&] { value = ReadReal(); });
    EXPECT_EQ(PendingIoError, c.error);
    if (c.error != 0) {
      EXPECT_TRUE(FromExtended(value) == FromExtended(0.0));
    } else {
      EXPECT_EQ(FromExtended(value), exact_model::ModelReadExtended(c.real))
          << exact_model::Describe(FromExtended(value));
    }
  }
}

TEST_F(NumberReadingTest, AFailedWordLeavesTheRestOfTheLineForTheNextAttempt) {
  // The x fails and is consumed. With the error pending, the second read and EndInputLine leave
  // the line alone, so 1 and 2 are still there once TakeIoError has cleared it.
  host->Type("x 1 2\r");
  Extended first = -1, second = -1, third = 0, fourth = 0;
  int error = 0;
  Run([&] {
    first = ReadReal();
    second = ReadReal();
    EndInputLine();
    error = TakeIoError();
    third = ReadReal();
    fourth = ReadReal();
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(error, 106);
  EXPECT_EQ(third, 1);
  EXPECT_EQ(fourth, 2);
  EXPECT_EQ(host->transcript(), "x 1 2\n");
}

TEST_F(NumberReadingTest, ASecondNumberMayStandOnTheNextLineAfterEmptyLines) {
  // Reading a number passes over line ends and blank lines until a word turns up, so the second
  // read takes three more lines from the keyboard.
  host->Type("-2\r\r   \r3 4\r");
  Extended first = 0, second = 0;
  Run([&] {
    first = ReadReal();
    second = ReadReal();
    EndInputLine();
  });
  EXPECT_EQ(first, -2);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(host->transcript(), "-2\n\n   \n3 4\n");
}

TEST_F(NumberReadingTest, NothingIsReadWhileAnErrorIsPending) {
  host->Type("5 6\r");
  Extended real = -1;
  int32_t integer = -1;
  Run([&] {
    // Sets the error by hand, so that the refusal does not depend on a failed read before it.
    PendingIoError = 2;
    real = ReadReal();
    integer = ReadInteger();
  });
  EXPECT_EQ(real, 0);
  EXPECT_EQ(integer, 0);
  EXPECT_EQ(PendingIoError, 2);
  EXPECT_EQ(host->transcript(), "") << "no line was taken from the keyboard";
  // The typed line is still queued from before the first run, which shows that the refused reads
  // took nothing.
  Run([&] {
    TakeIoError();
    real = ReadReal();
    integer = ReadInteger();
  });
  EXPECT_EQ(real, 5);
  EXPECT_EQ(integer, 6);
}

TEST_F(NumberReadingTest, OnlyTheFirst64CharactersOfARealWordCount) {
  const std::string seventy =
      "1234567890123456789012345678901234567890123456789012345678901234567890";
  Extended from_seventy = 0, from_sixty_four = 0, next = 0, capped_junk = 0;
  // The first word is 70 digits long and the other two share its first 64 characters, the last
  // with xyz behind them, so all three have to give the same value.
  host->Type(seventy + " 7\r" + seventy.substr(0, 64) + "\r" + seventy.substr(0, 64) + "xyz\r");
  Run([&] {
    from_seventy = ReadReal();
    next = ReadReal();
    EndInputLine();
    from_sixty_four = ReadReal();
    capped_junk = ReadReal();
  });
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(from_seventy, from_sixty_four);
  EXPECT_EQ(FromExtended(from_seventy),
            exact_model::ModelReadExtended(DecimalReal{false, seventy.substr(0, 64), 0, 0}));
  EXPECT_EQ(next, 7) << "the dropped rest of the word is read";
  EXPECT_EQ(capped_junk, from_sixty_four) << "characters beyond the 64th do not count";
}

TEST_F(NumberReadingTest, OnlyTheFirst32CharactersOfAnIntegerWordCount) {
  // Thirty-one zeros and the 9 fill the 32 characters; the junk is skipped as part of the same
  // word, so the next read finds 5.
  host->Type(std::string(31, '0') + "9junk 5\r");
  int32_t capped = 0, next = 0;
  Run([&] {
    capped = ReadInteger();
    next = ReadInteger();
  });
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(capped, 9);
  EXPECT_EQ(next, 5);
}

}  // namespace

// ---- The conversions against the exact model ----

class ExactModelComparison : public ::testing::Test {
 protected:
  // A fixed seed makes a failure repeatable, and because each test gets a new fixture object, its
  // sequence does not depend on the tests run before it.
  std::mt19937_64 random{20261222};

  // Takes the upper bits of one random word. Zero is handled apart because shifting a 64-bit value
  // by 64 is undefined; count may be 0 to 64.
  uint64_t Bits(int count) { return count == 0 ? 0 : random() >> (64 - count); }
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Any finite double: every binary exponent equally likely, subnormals included.
  double AnyDouble() {
    // 2046 is the highest exponent field of a finite double; 2047 would mean infinity or NaN, and
    // 0 gives the subnormals.
    const uint64_t biased = static_cast<uint64_t>(Uniform(0, 2046));
    return FromBits(Bits(1) << 63 | biased << 52 | Bits(52));
  }
  // A subnormal double of any width.
  double AnySubnormal() { return FromBits(Bits(1) << 63 | Bits(Uniform(1, 52))); }
  // A double near a 16-digit decimal ending in 5: its 16th digit sits on the rounding boundary.
  double NearSixteenthDigitBoundary() {
    std::string digits(1, static_cast<char>('1' + Uniform(0, 8)));
    for (int i = 1; i < 15; ++i) digits += static_cast<char>('0' + Uniform(0, 9));
    // After fifteen digits, a 5 puts the decimal on the boundary and 4999 puts it just below.
    digits += Uniform(0, 1) ? "5" : "4999";
    // One digit stands before the point, so the largest possible decimal is just under 10^308 and
    // stays within the double range.
    const DecimalReal real{false, digits, static_cast<int>(digits.size()) - 1, Uniform(-323, 307)};
    const Binary b = exact_model::ModelStoredDouble(real);
    double value = std::ldexp(static_cast<double>(b.significand), b.exponent);
    // Moves up to two doubles away from the boundary in either direction, so that both sides of
    // the rounding decision are sampled.
    for (int step = Uniform(-2, 2); step != 0; step += step > 0 ? -1 : 1) {
      value = std::nextafter(value, step > 0 ? kLargest : 0.0);
    }
    return value;
  }

  // The exact decimal digits of the midpoint between `value` and the next double up, when they
  // fit in a word of 64 digits.
  bool Midpoint(double value, DecimalReal& real) {
    const Binary low = FromDouble(value);
    const Binary high = FromDouble(std::nextafter(value, kLargest));
    // Both as odd multiples of a common power of two: midpoint = (a + b) / 2.
    const int base = std::min(low.exponent, high.exponent) - 1;
    // Shifting both to units of 2^(base + 1) makes their plain sum the midpoint in units of
    // 2^base. For 1.0, base is -53 and the sum is 2^53 + 1, which stands for 1 + 2^-53.
    Natural a(low.significand), b(high.significand);
    a.ShiftLeft(low.exponent - base - 1);
    b.ShiftLeft(high.exponent - base - 1);
    Natural sum = a + b;  // the midpoint in units of 2^base
    std::string digits;
    int fraction = 0;
    if (base >= 0) {
      sum.ShiftLeft(base);
      digits = sum.ToDecimal();
    } else {
      fraction = -base;
      // n / 2^f equals n * 5^f / 10^f, so f multiplications by 5 give the exact digits with f of
      // them behind the point.
      for (int i = 0; i < fraction; ++i) sum.MultiplySmall(5);
      digits = sum.ToDecimal();
      // Pads with zeros until one digit stands before the point, which the readers require.
      if (static_cast<int>(digits.size()) <= fraction) {
        digits = std::string(static_cast<size_t>(fraction) + 1 - digits.size(), '0') + digits;
      }
    }
    if (digits.size() > 64) return false;
    real = DecimalReal{false, digits, fraction, 0};
    return true;
  }

  // A real of 1 to 64 digits with an exponent anywhere in the allowed range.
  DecimalReal AnyDecimalReal(int max_digits) {
    DecimalReal real;
    real.negative = Bits(1) != 0;
    const int count = Uniform(1, max_digits);
    for (int i = 0; i < count; ++i) real.digits += static_cast<char>('0' + Uniform(0, 9));
    // At least one digit stays in front of the point, because a text such as .5 is not accepted as
    // a number.
    real.fraction_digits = Uniform(0, count - 1);
    // A quarter of the exponents span the whole range, a quarter lie near its two ends, and the
    // remaining half lie around the range of doubles, where results are neither zero nor clamped
    // as often.
    switch (Uniform(0, 3)) {
      case 0:
        real.exponent = Uniform(-4998, 4998);
        break;
      case 1:
        real.exponent = Uniform(4900, 4998) * (Bits(1) ? 1 : -1);
        break;
      default:
        real.exponent = Uniform(-400, 340);
        break;
    }
    return real;
  }
};

TEST_F(ExactModelComparison, HeaderTextsAndTheirReadingMatchTheModelForDoublesOfEveryMagnitude) {
  std::vector<double> values;
  for (int i = 0; i < 65000; ++i) values.push_back(AnyDouble());
  for (int i = 0; i < 10000; ++i) values.push_back(AnySubnormal());
  for (int i = 0; i < 25000; ++i) values.push_back(NearSixteenthDigitBoundary());
  for (double floor : kDecadeFloor) {
    // Takes the double below the floor, the floor itself and the one above, since an error in
    // choosing the decade would show right at this step.
    for (double v = std::nextafter(floor, 0.0), k = 0; k < 3;
         ++k, v = std::nextafter(v, kLargest)) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  const double special[] = {0.0,
                            -0.0,
                            kLargest,
                            -kLargest,
                            kSmallestSubnormal,
                            DBL_MIN,
                            1e153,
                            100000000000000.5,
                            std::nextafter(10.0, 0.0)};
  values.insert(values.end(), std::begin(special), std::end(special));

  int ties = 0, rounded_up = 0, kept = 0, subnormals = 0, mismatches = 0;
  for (double x : values) {
    const exact_model::HeaderTextModel model = exact_model::ModelHeaderText(x);
    const std::string text = RealToHeaderText(x);
    const double read = HeaderTextToReal(text);
    // The expected value comes from the decimal in the text and not from x, because the text has
    // already lost digits.
    const Binary expected_read = exact_model::ModelStoredDouble(model.decimal);
    if (text != model.text || FromDouble(read) != expected_read) {
      // Counts each mismatch but prints only the first ten, so that a broad failure stays
      // readable.
      if (++mismatches <= 10) {
        ADD_FAILURE() << std::hexfloat << x << ": text " << text << ", model " << model.text
                      << "; read " << exact_model::Describe(FromDouble(read)) << ", model "
                      << exact_model::Describe(expected_read);
      }
    }
    ties += model.n_was_a_tie;
    (model.sixteenth_digit_rounded_up ? rounded_up : kept) += x != 0;
    subnormals += x != 0 && std::fabs(x) < DBL_MIN;
  }
  EXPECT_EQ(mismatches, 0);
  // The sample reaches the cases that matter.
  EXPECT_GT(ties, 0) << "no scaled value lay halfway between two whole numbers";
  EXPECT_GT(rounded_up, 0);
  EXPECT_GT(kept, 0);
  EXPECT_GT(subnormals, 0);
}

TEST_F(ExactModelComparison, ReadingAnyRealMatchesTheModelMidpointsIncluded) {
  std::vector<DecimalReal> reals;
  for (int i = 0; i < 30000; ++i) reals.push_back(AnyDecimalReal(64));
  int midpoints = 0;
  // Only midpoints that fit are counted. A value with binary exponent e has 53 - e fraction digits
  // in its midpoint, so below e = -10 they exceed 64 digits and another value is drawn.
  while (midpoints < 10000) {
    const double value =
        std::ldexp(1.0 + std::ldexp(static_cast<double>(Bits(52)), -52), Uniform(-60, 150));
    DecimalReal real;
    if (!Midpoint(value, real)) continue;
    reals.push_back(real);
    ++midpoints;
  }
  int mismatches = 0, overflows = 0, clamped = 0;
  for (const DecimalReal& real : reals) {
    const std::string text = real.Text();
    const double read = HeaderTextToReal(text);
    const Binary expected = exact_model::ModelStoredDouble(real);
    if (FromDouble(read) != expected && ++mismatches <= 10) {
      ADD_FAILURE() << text << ": read " << exact_model::Describe(FromDouble(read)) << ", model "
                    << exact_model::Describe(expected);
    }
    // Counts reals beyond the extended range, which are read as zero; the next line counts those
    // that overflow only the double and are held at its largest value.
    overflows += exact_model::ModelReadExtended(real).infinite;
    clamped += std::fabs(read) == kLargest;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(overflows, 0);
  EXPECT_GT(clamped, 0);
}

class ExactModelReadReal : public ProgramTest {};

TEST_F(ExactModelReadReal, TypedRealsKeepTheModelsExtendedValue) {
  std::mt19937_64 random{4932};
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<DecimalReal> reals;
  std::string keys;
  for (int i = 0; i < 3000; ++i) {
    DecimalReal real;
    real.negative = uniform(0, 1) != 0;
    // With 45 digits, a sign, a point and an exponent the word stays below the 64-character cap,
    // so the whole number takes part in the comparison.
    const int count = uniform(1, 45);
    for (int j = 0; j < count; ++j) real.digits += static_cast<char>('0' + uniform(0, 9));
    real.fraction_digits = uniform(0, count - 1);
    real.exponent = uniform(0, 1) ? uniform(-4998, 4932) : uniform(-30, 30);
    reals.push_back(real);
    // Puts two numbers on each line, separated by two blanks, so that reading goes on both within
    // a line and across its end.
    keys += real.Text() + (i % 2 ? "\r" : "  ");
  }
  keys += "\r";
  host->Type(keys);
  std::vector<Binary> read;
  std::vector<int> errors;
  ASSERT_EQ(RunProgram([&] {
              for (size_t i = 0; i < reals.size(); ++i) {
                read.push_back(FromExtended(ReadReal()));
                // Collected in each turn, because one overflowing number would otherwise make the
                // reads after it return zero and leave their words in place.
                errors.push_back(TakeIoError());
              }
            }),
            std::nullopt);
  int mismatches = 0;
  for (size_t i = 0; i < reals.size(); ++i) {
    Binary expected = exact_model::ModelReadExtended(reals[i]);
    // Settled before expected is replaced below: a number beyond the extended range is reported as
    // error 106 and read as zero.
    const int expected_error = expected.infinite ? 106 : 0;
    if (expected.infinite) expected = Binary{};
    if ((read[i] != expected || errors[i] != expected_error) && ++mismatches <= 10) {
      ADD_FAILURE() << reals[i].Text() << ": read " << exact_model::Describe(read[i]) << " error "
                    << errors[i] << ", model " << exact_model::Describe(expected);
    }
  }
  EXPECT_EQ(mismatches, 0);
}
