/*
 * Checks the integer-only arithmetic of ExtendedFloat against results worked out by hand:
 * normalising an integer, multiplying with rounding, and rounding to a double. The last two run
 * tables of named rows, each aimed at one branch or rounding boundary, and SCOPED_TRACE puts the
 * row's name into a failure message.
 */
#include "number/extended_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace mervantic {
namespace {

constexpr std::uint64_t kOne = std::uint64_t{1} << 63;  // significand of 1.0 at exponent -63

// The %a form shows each bit of the significand, so results one unit apart stay distinguishable.
std::string hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

TEST(ExtendedFloatTest, FromIntegerIsExactAndNormalised) {
  const ExtendedFloat one = extendedFromInteger(1);
  EXPECT_EQ(one.significand, kOne);
  EXPECT_EQ(one.exponent, -63);
  // 10^18 - 1 lies between 2^59 and 2^60, so four leading zeros are shifted out.
  const ExtendedFloat big = extendedFromInteger(999999999999999999);
  EXPECT_EQ(big.significand, std::uint64_t{999999999999999999} << 4);
  EXPECT_EQ(big.exponent, -4);
}

TEST(ExtendedFloatTest, MultiplyRoundsToNearestWithTiesToEven) {
  struct Case {
    const char* what;
    std::uint64_t a, b, significand;
    std::int32_t exponent;  // of the result, both operands at exponent 0
  };
  // In the odd tie the product, moved up one bit, is 2^127 + 2^126 + 2^64 + 2^63: the high half
  // ends in 1 and the low half is exactly 2^63, so it rounds up to the even + 2.
  const Case cases[] = {
      {"exact power of two", kOne, kOne, kOne, 63},
      {"tie, even kept", kOne + (1ull << 31), kOne + (1ull << 31), kOne + (1ull << 32), 63},
      {"tie, odd rounds up", kOne + 1, kOne + (1ull << 62), kOne + (1ull << 62) + 2, 63},
      {"above half", kOne + 1, kOne + (1ull << 62) + 1, kOne + (1ull << 62) + 3, 63},
      {"below half", kOne + 1, kOne + (1ull << 62) - 1, kOne + (1ull << 62), 63},
      {"product with bit 127 set", ~0ull, ~0ull, ~0ull - 1, 64},
      {"carry out of 64 bits", 0xC00000000000303F, 0xAAAAAAAAAAAA7FC8, kOne, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExtendedFloat product = multiplyRounded({c.a, 0}, {c.b, 0});
    EXPECT_EQ(product.significand, c.significand);
    EXPECT_EQ(product.exponent, c.exponent);
  }
  // Exponents add up.
  const ExtendedFloat scaled = multiplyRounded({kOne, -70}, {kOne, 5});
  // The 63 is 64 for the dropped low half, less one because 2^63 * 2^63 = 2^126 leaves bit 127
  // clear.
  EXPECT_EQ(scaled.exponent, -70 + 5 + 63);
}

TEST(ExtendedFloatTest, RoundToDoubleCoversTiesOverflowAndSubnormals) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    ExtendedFloat value;
    double expected;
  };
  // Normal results drop 11 bits, so 0x400 is half a unit. At exponent -1086 the shift is -1074 +
  // 1086 = 12 and half is 1 << 11; at -1138 it is 64, where only the rounding can give a non-zero
  // result.
  const Case cases[] = {
      {"one", {kOne, -63}, 1.0},
      {"tie, even kept", {kOne + 0x400, -63}, 1.0},
      {"tie, odd rounds up", {kOne + 0xC00, -63}, 0x1.0000000000002p0},
      {"above half", {kOne + 0x401, -63}, 0x1.0000000000001p0},
      {"below half", {kOne + 0x3FF, -63}, 1.0},
      {"carry into the exponent", {~0ull, -63}, 2.0},
      {"largest double", {0xFFFFFFFFFFFFF800, 960}, 0x1.fffffffffffffp1023},
      {"just below 2^1024 - 2^970", {0xFFFFFFFFFFFFFBFF, 960}, 0x1.fffffffffffffp1023},
      {"2^1024 - 2^970", {0xFFFFFFFFFFFFFC00, 960}, kInf},
      {"2^1024", {kOne, 961}, kInf},
      {"smallest normal", {kOne, -1022 - 63}, 0x1p-1022},
      {"rounds up to the smallest normal", {~0ull, -1086}, 0x1p-1022},
      {"largest subnormal", {0xFFFFFFFFFFFFF000, -1086}, 0x0.fffffffffffffp-1022},
      {"subnormal tie, even kept", {kOne + (1ull << 11), -1086}, 0x0.8p-1022},
      {"subnormal tie, odd rounds up", {kOne + (3ull << 11), -1086}, 0x0.8000000000002p-1022},
      {"smallest subnormal", {kOne, -1074 - 63}, 0x1p-1074},
      {"half the smallest subnormal", {kOne, -1138}, 0.0},
      {"above half the smallest subnormal", {kOne + 1, -1138}, 0x1p-1074},
      {"a quarter of it", {~0ull, -1140}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double got = roundToDouble(c.value);
    // Compared as bits because == would take -0.0 for 0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected))
        << hex(got) << " expected " << hex(c.expected);
  }
}

}  // namespace
}  // namespace mervantic
