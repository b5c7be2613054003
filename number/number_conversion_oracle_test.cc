// The decimal conversion against an independent oracle: the x87 unit itself, set to
// 64-bit precision and round to nearest, scaling the same 18-digit significand by the
// same powers of ten in the same order. The oracle's factors come from glibc's
// correctly rounded strtold, not from the conversion's own table.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "base/run_time_error.h"
#include "number/number_conversion.h"

namespace mervantic {
namespace {

#if defined(__x86_64__) && defined(__GLIBC__)

// Sets the x87 control word to 64-bit precision, round to nearest, every exception
// masked, and puts the caller's word back at the end of the scope.
class X87ExtendedPrecision {
 public:
  X87ExtendedPrecision() {
    asm volatile("fnstcw %0" : "=m"(saved_));
    const std::uint16_t wanted = static_cast<std::uint16_t>((saved_ & ~0x0F3F) | 0x033F);
    asm volatile("fldcw %0" : : "m"(wanted));
  }
  ~X87ExtendedPrecision() { asm volatile("fldcw %0" : : "m"(saved_)); }
  X87ExtendedPrecision(const X87ExtendedPrecision&) = delete;
  X87ExtendedPrecision& operator=(const X87ExtendedPrecision&) = delete;

 private:
  std::uint16_t saved_ = 0;
};

long double oracleFactor(int power) {
  char text[16];
  std::snprintf(text, sizeof text, "1e%d", power);
  return std::strtold(text, nullptr);
}

// The significand M (1 <= M < 10^18) times 10^k, |k| <= 346, on the x87: the octal
// digits of |k| from the lowest, then the overflow threshold 2^1024 - 2^970 and the
// store to a double. Returns false on overflow.
bool oracleScale(std::uint64_t significand, int k, double& result) {
  static const struct Factors {
    long double up[3][8];
    long double down[3][8];
    Factors() {
      for (int position = 0, step = 1; position < 3; ++position, step *= 8) {
        for (int digit = 1; digit < 8; ++digit) {
          up[position][digit] = oracleFactor(digit * step);
          down[position][digit] = oracleFactor(-digit * step);
        }
      }
    }
  } kFactors;
  long double x = static_cast<long double>(static_cast<std::int64_t>(significand));
  const int magnitude = k < 0 ? -k : k;
  for (int position = 0; position < 3; ++position) {
    const int digit = (magnitude >> (3 * position)) & 7;
    if (digit != 0) x *= k < 0 ? kFactors.down[position][digit] : kFactors.up[position][digit];
  }
  static const long double kThreshold = std::ldexp(static_cast<long double>((1ull << 54) - 1), 970);
  if (x >= kThreshold) return false;
  result = static_cast<double>(x);
  return true;
}

std::string hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// A decimal number 0.digits * 10^(pointAt + exponent), digits starting with a non-zero
// one, written out in one of several equivalent shapes; M and k are worked out from
// the parts, not from the text.
struct Generated {
  std::string text;
  std::uint64_t significand;
  int k;
  bool negative;
};

Generated generate(const std::string& digits, int pointAt, int exponent, std::mt19937_64& random) {
  Generated g;
  g.negative = random() % 2 == 0;
  std::string kept = digits.substr(0, 18);
  kept.resize(18, '0');
  g.significand = std::stoull(kept);
  const int k = exponent + pointAt - 18;
  g.k = k < -346 ? -346 : k > 314 ? 314 : k;

  const int shape = static_cast<int>(random() % 4);
  std::string body;
  int written;  // the exponent as written after the letter
  if (shape == 0 || pointAt <= 0) {
    // 0.000ddd
    const int zeros = static_cast<int>(random() % 4);
    body = "0." + std::string(static_cast<std::size_t>(zeros), '0') + digits;
    written = exponent + pointAt + zeros;
  } else {
    // 00ddd.ddd, or ddd.ddd with blanks inside
    const int zeros = shape == 1 ? static_cast<int>(random() % 3) : 0;
    const int at = std::min(pointAt, static_cast<int>(digits.size()));
    body = std::string(static_cast<std::size_t>(zeros), '0') +
           digits.substr(0, static_cast<std::size_t>(at)) + "." +
           digits.substr(static_cast<std::size_t>(at));
    if (shape == 3) body.insert(1, " \t");
    written = exponent + pointAt - at;
  }
  const char letter = "EeDd"[random() % 4];
  g.text = std::string(g.negative ? "-" : "") + body + letter + std::to_string(written);
  return g;
}

std::string randomDigits(std::mt19937_64& random, int count) {
  std::string digits(1, static_cast<char>('1' + random() % 9));
  for (int i = 1; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

// The 18 significant digits and decimal exponent of a long double, as printed.
void decimalOf(long double value, std::string& digits, int& exponent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17Le", value);
  digits = std::string(1, text[0]) + std::string(text + 2, 17);
  exponent = std::atoi(text + 20);
}

TEST(NumberConversionOracleTest, DecimalPathAgreesWithTheX87) {
  X87ExtendedPrecision precision;
  std::mt19937_64 random(0x5eed);
  int checked = 0;
  int failures = 0;
  const auto checkOne = [&](const Generated& g) {
    double expected = 0.0;
    const bool fits = oracleScale(g.significand, g.k, expected);
    if (g.negative) expected = -expected;
    std::uint16_t error = 0;
    double got = 0.0;
    try {
      got = textToDouble(g.text);
    } catch (const RunTimeError& e) {
      error = e.code();
    }
    ++checked;
    const bool same = fits ? error == 0 && std::bit_cast<std::uint64_t>(got) ==
                                               std::bit_cast<std::uint64_t>(expected)
                           : error == 6;  // Overflow
    if (!same && ++failures <= 10) {
      ADD_FAILURE() << '"' << g.text << "\" M=" << g.significand << " k=" << g.k << ": got "
                    << (error != 0 ? "error " + std::to_string(error) : hex(got)) << ", x87 "
                    << (fits ? hex(expected) : "overflow");
    }
  };

  // Random significands of 1 to 25 digits over the whole exponent range, clamp included.
  for (int i = 0; i < 40000; ++i) {
    const std::string digits = randomDigits(random, 1 + static_cast<int>(random() % 25));
    const int pointAt = static_cast<int>(random() % (digits.size() + 1));
    checkOne(generate(digits, pointAt, static_cast<int>(random() % 761) - 380, random));
  }
  // Adversarial: midpoints between neighbouring doubles of every binade (subnormals
  // included), printed to 18 digits so they sit within a unit of the tie; and the
  // overflow threshold and the int32 ties, each nudged by a few units either way.
  for (int i = 0; i < 50000; ++i) {
    const int binade = static_cast<int>(random() % 2150) - 1075;
    const double low = std::ldexp(1.0 + static_cast<double>(random() >> 11) * 0x1p-53, binade);
    const double high = std::nextafter(low, INFINITY);
    if (!std::isfinite(high) || low == 0.0) continue;
    std::string digits;
    int exponent = 0;
    decimalOf((static_cast<long double>(low) + high) / 2, digits, exponent);
    checkOne(generate(digits, 1, exponent, random));
  }
  const long double edges[] = {
      std::ldexp(static_cast<long double>((1ull << 54) - 1), 970),  // overflow threshold
      0x1p-1075L,
      0x1.8p-1074L,
      0x1p-1022L - 0x1p-1075L,
      0x1p-1022L,
      2147483647.5L,
      -2147483648.5L,
      0.5L,
      1.5L,
      2.5L,
      4503599627370497.0L,
      9007199254740993.0L};
  for (const long double edge : edges) {
    for (int nudge = -2000; nudge <= 2000; ++nudge) {
      std::string digits;
      int exponent = 0;
      decimalOf(std::fabs(edge), digits, exponent);
      const std::uint64_t base = std::stoull(digits);
      const std::uint64_t value =
          nudge >= 0 ? base + static_cast<unsigned>(nudge) : base - static_cast<unsigned>(-nudge);
      digits = std::to_string(value);
      checkOne(generate(digits, 1 + static_cast<int>(digits.size()) - 18, exponent, random));
    }
  }
  EXPECT_GE(checked, 100000);
  EXPECT_EQ(failures, 0) << "of " << checked;
}

#else

TEST(NumberConversionOracleTest, DecimalPathAgreesWithTheX87) {
  GTEST_SKIP() << "the oracle is the x87 80-bit unit with glibc's strtold: this machine "
                  "has no x86-64 long double to check the 64-bit-significand rounding against";
}

#endif

}  // namespace
}  // namespace mervantic
