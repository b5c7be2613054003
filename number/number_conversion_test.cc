#include "number/number_conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "base/run_time_error.h"
#include "number/wide_product.h"
#include "tests/support/decimal_reference.h"

namespace mervantic {
namespace {

// The errors are written as their numbers: 6 is Overflow, 13 Type mismatch.
constexpr std::uint16_t kNone = 0;

std::string hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

std::string shown(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c >= ' ' && c < 127) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  return out + "\"";
}

// textToDouble as a value or the error it raised.
ReferenceConversion convert(const std::string& text) {
  try {
    return {kNone, textToDouble(text)};
  } catch (const RunTimeError& error) {
    return {error.code(), 0.0};
  }
}

::testing::AssertionResult sameBits(double got, double expected) {
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << hex(got) << ", expected " << hex(expected);
}

// One text through both operations: the double (or textToDouble's error), then the
// 32-bit result (or doubleToInt32's error).
struct Case {
  std::string text;
  std::uint16_t textError;
  double value;
  std::uint16_t intError;
  std::int32_t intValue;
};

void check(const Case& c) {
  SCOPED_TRACE(shown(c.text));
  const ReferenceConversion got = convert(c.text);
  ASSERT_EQ(got.error, c.textError) << "value " << hex(got.value);
  if (c.textError != kNone) return;
  EXPECT_TRUE(sameBits(got.value, c.value));
  try {
    const std::int32_t result = doubleToInt32(got.value);
    EXPECT_EQ(c.intError, kNone) << "gave " << result;
    EXPECT_EQ(result, c.intValue);
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.code(), c.intError);
  }
}

Case value(std::string text, double v, std::int32_t i) {
  return {std::move(text), kNone, v, kNone, i};
}
Case intOverflow(std::string text, double v) { return {std::move(text), kNone, v, 6, 0}; }
Case fails(std::string text, std::uint16_t code) { return {std::move(text), code, 0.0, kNone, 0}; }

TEST(NumberConversionTest, EdgeCases) {
  const Case cases[] = {
      value("", 0.0, 0),
      value("abc", 0.0, 0),
      value("  42", 42.0, 42),
      value("+42", 42.0, 42),
      value("1 2 3", 123.0, 123),
      value("- 4 . 5", -4.5, -4),
      value("12abc", 12.0, 12),
      value("1,000", 1.0, 1),
      value("1.5.3", 1.5, 2),
      value(".5", 0.5, 0),
      value("2.5", 2.5, 2),
      value("-1.5", -1.5, -2),
      value("-0", 0.0, 0),
      value("1E", 1.0, 1),
      value("1e2", 100.0, 100),
      value("1D2", 100.0, 100),
      value("1 E - 2", 0x1.47ae147ae147bp-7, 0),
      value("E5", 0.0, 0),
      value("2147483647", 2147483647.0, 2147483647),
      value("2147483647.4999", 0x1.fffffffdffe5dp+30, 2147483647),
      intOverflow("2147483647.5", 2147483647.5),
      value("2147483646.5", 2147483646.5, 2147483646),
      value("-2147483648.5", -2147483648.5, -2147483647 - 1),
      intOverflow("3000000000", 3000000000.0),
      value("9." + std::string(20, '9'), 10.0, 10),
      intOverflow("2147483647.49999999", 2147483647.5),
      intOverflow("1e308", 0x1.1ccf385ebc8ap+1023),
      fails("1e400", 6),
      value("1e-400", 0.0, 0),
      value("&H10", 16.0, 16),
      value("&h1f", 31.0, 31),
      value("&HFFFF", -1.0, -1),
      value("&HFFFF&", 65535.0, 65535),
      value("&HFFFFFFFF", -1.0, -1),
      value("&O777", 511.0, 511),
      value("&777", 511.0, 511),
      value("&18", 1.0, 1),
      value("&H-10", -16.0, -16),
      value("&H", 0.0, 0),
      value("&H 10", 0.0, 0),
      value("123%", 123.0, 123),
      value("-32768%", -32768.0, -32768),
      fails("32768%", 13),
      fails("12.5%", 13),
      value("40000&", 40000.0, 40000),
      fails("3000000000&", 13),
      fails("%", 13),
      value("0.1!", 0x1.999999999999ap-4, 0),
  };
  for (const Case& c : cases) check(c);
}

// Texts that could be read two ways, and the reading the conversion settles on.
TEST(NumberConversionTest, SettledReadings) {
  const Case cases[] = {
      fails("4294967295&", 13),            // 32-bit fit on the mathematical value
      fails("4294967296%", 13),            // wraps to 0 in 32 bits, still no fit
      fails("&HFFFFFFFF%", 13),            // no 32-bit fit, so no 16-bit fit
      value("&H8000%", -32768.0, -32768),  // "%" sees the sixteen-bit reading
      value("&-17", -15.0, -15),           // a sign after the bare "&"
      fails("E5%", 13),                    // the letter is taken: no digit before "%"
      fails("1e400%", 13),                 // marks before overflow
      fails("1e400&", 13),
      fails("1e400#", 6),
      fails("1e400!", 6),
      // Radix digits beyond 32 bits: the scan stops at the digit that does not fit,
      // so the "&" after it is no mark; the value is that of the digits before.
      value("&H123456789", 305419896.0, 305419896),
      value("&H123456789&", 305419896.0, 305419896),
      value("&HFFFFFFFFF%", -1.0, -1),
      value("&O40000000000", 536870912.0, 536870912),
      // The sign is applied to a result that underflowed to zero.
      value("-1e-400", -0.0, 0),
      value("-0e-400", 0.0, 0),
      value("-0.000", 0.0, 0),
  };
  for (const Case& c : cases) check(c);
}

TEST(NumberConversionTest, RadixNumbersAtTheSixteenAndThirtyTwoBitBoundaries) {
  const Case cases[] = {
      value("&H7FFF", 32767.0, 32767),
      value("&H7FFF%", 32767.0, 32767),
      value("&H8000", -32768.0, -32768),
      value("&H8000&", 32768.0, 32768),
      value("&HFFFF%", -1.0, -1),
      value("&H10000", 65536.0, 65536),
      fails("&H10000%", 13),
      value("&H10000&", 65536.0, 65536),
      value("&H7FFFFFFF", 2147483647.0, 2147483647),
      value("&H7FFFFFFF&", 2147483647.0, 2147483647),
      value("&H80000000", -2147483648.0, -2147483647 - 1),
      fails("&H80000000&", 13),
      fails("&HFFFFFFFF&", 13),
      value("&H-80000000&", -2147483648.0, -2147483647 - 1),
      value("&H-80000001", 2147483647.0, 2147483647),
      fails("&H-80000001&", 13),
      value("&H-8000%", -32768.0, -32768),
      fails("&H-8001%", 13),
      value("&H-1", -1.0, -1),
      value("&H-1%", -1.0, -1),
      value("&H-FFFF", -65535.0, -65535),
      value("&O177777", -1.0, -1),
      value("&O177777&", 65535.0, 65535),
      value("&O37777777777", -1.0, -1),
      fails("&O37777777777&", 13),
      value("&H100000000", 268435456.0, 268435456),
      value("&o17", 15.0, 15),
      value("&+17", 15.0, 15),
      value("&H+1F", 31.0, 31),
      value("&HfFfF", -1.0, -1),  // hexadecimal letters in either case
      value("&H-", 0.0, 0),
      value("&HG", 0.0, 0),
      value("&O9", 0.0, 0),
      value("& 10", 0.0, 0),
      value("\t\n &H10", 16.0, 16),
      value("&H10 %", 16.0, 16),  // no blanks in or after a radix number
  };
  for (const Case& c : cases) check(c);
}

TEST(NumberConversionTest, TypeMarksOnEveryKindOfNumber) {
  const Case cases[] = {
      value("7#", 7.0, 7),
      value("7!", 7.0, 7),
      value("7%", 7.0, 7),
      value("7&", 7.0, 7),
      value("7.5#", 7.5, 8),
      value("7.5!", 7.5, 8),
      fails("7.5%", 13),
      fails("7.5&", 13),
      fails("100.&", 13),
      value("7e1#", 70.0, 70),
      value("7D1!", 70.0, 70),
      fails("1E2%", 13),
      fails("7e&", 13),
      value("0%", 0.0, 0),
      value("-0&", 0.0, 0),
      value("#", 0.0, 0),
      value("!", 0.0, 0),
      fails("-%", 13),
      fails(".%", 13),
      fails("E%", 13),
      fails("&%", 13),
      fails("&&", 13),
      fails("&H&", 13),
      value("&", 0.0, 0),
      value("&H#", 0.0, 0),
      value("&HFFFF!", -1.0, -1),
      value("12 %", 12.0, 12),
      value("1 2\r\n\t%", 12.0, 12),
      value("32767%", 32767.0, 32767),
      fails("-32769%", 13),
      value("2147483647&", 2147483647.0, 2147483647),
      value("-2147483648&", -2147483648.0, -2147483647 - 1),
      fails("2147483648&", 13),
      fails("-2147483649&", 13),
      value("00000000000000000000000001%", 1.0, 1),  // leading zeros do not count
      fails("12345678901&", 13),
      intOverflow("99999999999999999999#", 1e20),
      value("12$", 12.0, 12),  // not a mark: ignored with the rest
  };
  for (const Case& c : cases) check(c);
}

TEST(NumberConversionTest, ReadsAtMostTwoHundredFiftyFiveCharactersOfTheNumber) {
  const std::string zeros(299, '0');
  const Case cases[] = {
      // 300 digits: only the first 255 are read.
      intOverflow("1" + zeros, convert("1" + std::string(254, '0')).value),
      value(std::string(254, ' ') + "7", 7.0, 7),
      value(std::string(1000, ' ') + "7", 7.0, 7),
      value(std::string(300, '\t') + std::string(300, '\n') + "&H10", 16.0, 16),
      // A CR is not a leading blank: it is the number's first character.
      value(std::string(254, '\r') + "7", 7.0, 7),
      value(std::string(255, '\r') + "7", 0.0, 0),
      value("1" + std::string(253, ' ') + "2", 12.0, 12),
      value("1" + std::string(254, ' ') + "2", 1.0, 1),
      // A mark past the cut is not seen.
      fails(std::string(254, '1') + "%", 13),
      intOverflow(std::string(255, '1') + "%", convert(std::string(255, '1')).value),
      // Radix numbers count from the character after the prefix.
      value("&H" + std::string(254, '0') + "1", 1.0, 1),
      value("&H" + std::string(255, '0') + "1", 0.0, 0),
      value("&" + std::string(254, '0') + "7", 7.0, 7),
      value("&" + std::string(255, '0') + "7", 0.0, 0),
      value("&H" + std::string(250, '0') + "FFFF&", 65535.0, 65535),
      value("&H" + std::string(251, '0') + "FFFF&", -1.0, -1),
  };
  for (const Case& c : cases) check(c);
  EXPECT_TRUE(sameBits(convert("1" + zeros).value, referenceTextToDouble("1e254").value));
}

// The explicit exponent saturates at 32767 rather than wrapping in 16 or 32 bits.
TEST(NumberConversionTest, ExplicitExponentSaturates) {
  const Case cases[] = {
      fails("1e32767", 6),
      fails("1e32768", 6),
      fails("1e65536", 6),         // 0 in 16 bits
      fails("0.1e4294967297", 6),  // 1 in 32 bits
      fails("1e" + std::string(250, '9'), 6),
      value("1e-65535", 0.0, 0),  // 1 in 16 bits
      value("1e-32768", 0.0, 0),
      value("-1e-4294967295", -0.0, 0),
      value("1e00000000000000000000000000000000005", 100000.0, 100000),
      value("1" + std::string(240, '0') + "e-32767", 0.0, 0),
      value("0e99999", 0.0, 0),
      value("-0.0e-99999", 0.0, 0),
      // k at the ends of its clamp, and the rounding edges around them.
      intOverflow("179769313486231580e291", 0x1.fffffffffffffp+1023),
      fails("1.79769313486231581e308", 6),
      value("4.9406564584124654e-324", 0x1p-1074, 0),
      value("2.47032822920623273e-324", 0x1p-1074, 0),
      value("2.47032822920623272e-324", 0.0, 0),
      value("2.2250738585072014e-308", 0x1p-1022, 0),
      value("1e-330", 0.0, 0),
  };
  for (const Case& c : cases) check(c);
}

TEST(NumberConversionTest, DoubleToInt32RoundsToNearestEven) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct IntCase {
    double value;
    std::uint16_t error;
    std::int32_t result;
  };
  const IntCase cases[] = {
      {0.5, kNone, 0},
      {1.5, kNone, 2},
      {2.5, kNone, 2},
      {3.5, kNone, 4},
      {-0.5, kNone, 0},
      {-1.5, kNone, -2},
      {-2.5, kNone, -2},
      {0x1.fffffffffffffp-2, kNone, 0},
      {0x1.0000000000001p-1, kNone, 1},
      {-0.0, kNone, 0},
      {0x1p-1074, kNone, 0},
      {2147483646.5, kNone, 2147483646},
      {0x1.fffffffdfffffp+30, kNone, 2147483647},  // just below 2^31 - 0.5
      {2147483647.5, 6, 0},
      {-2147483647.5, kNone, -2147483647 - 1},
      {-2147483648.5, kNone, -2147483647 - 1},
      {-0x1.00000001p+31 - 0x1p-21, 6, 0},  // just below -2^31 - 0.5
      {-2147483649.0, 6, 0},
      {4503599627370497.0, 6, 0},
      {1e300, 6, 0},
      {kInf, 6, 0},
      {-kInf, 6, 0},
      {std::numeric_limits<double>::quiet_NaN(), 6, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(hex(c.value));
    try {
      EXPECT_EQ(doubleToInt32(c.value), c.result);
      EXPECT_EQ(c.error, kNone);
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.code(), c.error);
    }
  }
}

/// A quotient that fits in 64 bits and its remainder.
struct Division {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

/// value / divisor by long division in 32-bit digits, the most significant first;
/// the quotient must fit in 64 bits.
Division divide(WideProduct value, std::uint32_t divisor) {
  const std::uint64_t digits[] = {value.high >> 32, value.high & 0xFFFFFFFF, value.low >> 32,
                                  value.low & 0xFFFFFFFF};
  Division result{0, 0};
  for (const std::uint64_t digit : digits) {
    const std::uint64_t partial = (result.remainder << 32) | digit;  // remainder < divisor
    result.quotient = (result.quotient << 32) | (partial / divisor);
    result.remainder = partial % divisor;
  }
  return result;
}

// Texts whose value lies just off a midpoint between two doubles, close enough that
// rounding to 64 bits lands on the midpoint itself; the second rounding then goes to
// even, away from the correctly rounded double. 10^7 is exact in 64 bits, so with
// k = 7 the only roundings are the two under test. The search runs over doubles in
// [2^80, 2^81), where a double's unit is 2^28 and a 64-bit unit 2^17.
TEST(NumberConversionTest, ResultIsRoundedTwiceNotOnce) {
  constexpr std::uint32_t kScale = 10000000;
  int found = 0;
  for (std::uint64_t q = (std::uint64_t{1} << 52) + 123456; found < 6; ++q) {
    // The midpoint q * 2^28 + 2^27, by 10^7.
    const Division midpoint = divide(multiplyWide(2 * q + 1, std::uint64_t{1} << 27), kScale);
    // Above the midpoint when q is even (rounds back down to q), below it when q is
    // odd (rounds up to q + 1); strictly within half a 64-bit unit either way.
    const bool above = q % 2 == 0;
    const bool exact = midpoint.remainder == 0;
    const std::uint64_t significand = midpoint.quotient + (above && !exact ? 1 : 0);
    const std::uint64_t distance =
        above && !exact ? kScale - midpoint.remainder : midpoint.remainder;
    if (distance == 0 || distance >= (1u << 16)) continue;
    ++found;
    const std::string text = std::to_string(significand) + "e7";
    SCOPED_TRACE(text);
    const double twice = std::ldexp(static_cast<double>(above ? q : q + 1), 28);
    const double once = std::ldexp(static_cast<double>(above ? q + 1 : q), 28);
    EXPECT_TRUE(sameBits(textToDouble(text), twice));
    EXPECT_TRUE(sameBits(referenceNearestDouble(significand, 7), once));
    EXPECT_TRUE(sameBits(std::strtod(text.c_str(), nullptr), once));
  }
  // Found by search, with k < 0, where the factors' own rounding takes part too: the
  // reference's exact three-step rounding agrees, the correctly rounded double not.
  struct Found {
    const char* text;
    double twice;
    double once;
  };
  const Found more[] = {
      {"1.94619609979447461e+00", 0x1.f239e85838534p+0, 0x1.f239e85838535p+0},
      {"1.67131871437386559e-05", 0x1.1866979a0b6fcp-16, 0x1.1866979a0b6fbp-16},
      {"2.38378090252447534e-12", 0x1.4f7cc21e4b0dp-39, 0x1.4f7cc21e4b0d1p-39},
      {"1.31495096341832635e-100", 0x1.2683f492f4b3ap-332, 0x1.2683f492f4b3bp-332},
      {"9.70866041855059349e+299", 0x1.7320bd8941fep+996, 0x1.7320bd8941fe1p+996},
      {"3.01952168136628363e-310", 0x0.03795a180b67ap-1022, 0x0.03795a180b679p-1022},
  };
  for (const Found& f : more) {
    SCOPED_TRACE(f.text);
    EXPECT_TRUE(sameBits(textToDouble(f.text), f.twice));
    EXPECT_TRUE(sameBits(referenceTextToDouble(f.text).value, f.twice));
    EXPECT_TRUE(sameBits(std::strtod(f.text, nullptr), f.once));
  }
}

// The integer result is that of the rounded double, not of the exact value: a text
// just off a half lands on the half itself, and the half goes to the even integer.
// (The 64-bit step alone cannot move a result across a half within the 32-bit
// range: 18 digits never come within half a 64-bit unit of a double midpoint next
// to n + 0.5 there, so the two roundings only differ on the double step.)
TEST(NumberConversionTest, IntegerResultFollowsTheRoundedDouble) {
  struct Case {
    const char* text;
    double value;
    std::int32_t result;  ///< the exact value would round the other way
  };
  const Case cases[] = {
      {"2.50000000000000001", 2.5, 2},     // exactly: 3
      {"3.49999999999999999", 3.5, 4},     // exactly: 3
      {"-6.50000000000000001", -6.5, -6},  // exactly: -7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const double value = textToDouble(c.text);
    EXPECT_TRUE(sameBits(value, c.value)) << hex(value);
    EXPECT_EQ(doubleToInt32(value), c.result);
  }
}

// Integers below 10^15 take a shortcut past the scaling. The same number with twenty
// zeros more after the point has the same 18 digits and power of ten but too many
// digits for the shortcut, so it goes the general way: both must give the same bits,
// and those of the exact reference.
TEST(NumberConversionTest, ExactIntegerShortcutAgreesWithTheGeneralScaling) {
  std::mt19937_64 random(1015);
  const std::string zeros(20, '0');
  int checked = 0;
  const auto checkOne = [&](const std::string& digits, int e, int pointAt, bool negative) {
    // digits * 10^e, written with the point after `pointAt` digits and an exponent that
    // makes up for it.
    std::string text = negative ? "-" : "";
    std::string general = text;
    const int written = e + (static_cast<int>(digits.size()) - pointAt);
    const std::string before = digits.substr(0, static_cast<std::size_t>(pointAt));
    const std::string after = digits.substr(static_cast<std::size_t>(pointAt));
    const std::string exponent = written != 0 || random() % 2 ? "e" + std::to_string(written) : "";
    text += before + (after.empty() ? "" : "." + after) + exponent;
    general += before + "." + after + zeros + exponent;
    SCOPED_TRACE(text);
    const ReferenceConversion got = convert(text);
    const ReferenceConversion slow = convert(general);
    ASSERT_EQ(got.error, kNone);
    ASSERT_EQ(slow.error, kNone);
    ASSERT_TRUE(sameBits(got.value, slow.value));
    ASSERT_TRUE(sameBits(got.value, referenceTextToDouble(text).value));
    ++checked;
  };
  for (int i = 0; i < 20000; ++i) {
    const int length = 1 + static_cast<int>(random() % 15);
    std::string digits(1, static_cast<char>('1' + random() % 9));
    for (int d = 1; d < length; ++d) digits += static_cast<char>('0' + random() % 10);
    const int e = static_cast<int>(random() % static_cast<unsigned>(16 - length));
    checkOne(digits, e, static_cast<int>(random() % static_cast<unsigned>(length + 1)),
             random() % 2 == 0);
  }
  // The edges of the shortcut: 15 digits, 10^15 - 1, and one digit or one power more.
  checkOne("999999999999999", 0, 15, false);
  checkOne("1", 14, 1, true);
  checkOne("9", 14, 1, false);
  checkOne("1", 15, 1, false);
  checkOne("9999999999999999", 0, 16, false);
  checkOne("9007199254740993", 0, 16, false);
  checkOne("9", 15, 0, false);
  EXPECT_EQ(checked, 20007);
}

// A few thousand texts built from the pieces of the grammar, blanks and stray bytes,
// against the slow exact reference.
TEST(NumberConversionTest, AgreesWithTheExactReference) {
  static const char* const kPieces[] = {
      "0",   "1",    "5",    "9",     "7",     "00", "123456789", "99999999999", ".",  ".",  "e",
      "E",   "d",    "D",    "+",     "-",     " ",  "\t",        "\r",          "\n", "%",  "&",
      "#",   "!",    "H",    "h",     "O",     "o",  "F",         "a",           "z",  "&H", "&O",
      "e-3", "e+30", "e308", "e-320", "e-330", "8",  ",",         "\x80"};
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    const int pieces = static_cast<int>(random() % 14);
    for (int j = 0; j < pieces; ++j) text += kPieces[random() % std::size(kPieces)];
    SCOPED_TRACE(shown(text));
    const ReferenceConversion expected = referenceTextToDouble(text);
    const ReferenceConversion got = convert(text);
    ASSERT_EQ(got.error, expected.error);
    ASSERT_TRUE(sameBits(got.value, expected.value));
  }
}

}  // namespace
}  // namespace mervantic
