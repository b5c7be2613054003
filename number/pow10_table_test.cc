#include "number/pow10_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/decimal_reference.h"

namespace mervantic {
namespace {

TEST(PowerOfTenTableTest, HoldsTheThirtyEightPowersInTableOrder) {
  const int expected[kPowerOfTenFactorCount] = {
      1,  2,  3,  4,  5,  6,  7,  8,  16,  24,  32,  40,  48,  56,  64,  128,  192,  256,  320,
      -1, -2, -3, -4, -5, -6, -7, -8, -16, -24, -32, -40, -48, -56, -64, -128, -192, -256, -320};
  for (int i = 0; i < kPowerOfTenFactorCount; ++i) {
    EXPECT_EQ(powerOfTenFactorExponent(i), expected[i]) << "entry " << i;
  }
  EXPECT_EQ(powerOfTenFactorExponent(powerOfTenFactorIndex(0, 7, false)), 7);
  EXPECT_EQ(powerOfTenFactorExponent(powerOfTenFactorIndex(1, 1, false)), 8);
  EXPECT_EQ(powerOfTenFactorExponent(powerOfTenFactorIndex(2, 5, false)), 320);
  EXPECT_EQ(powerOfTenFactorExponent(powerOfTenFactorIndex(2, 5, true)), -320);
}

// Every entry against the reference's exact rational rounding, a derivation that
// shares no code with the table's own compile-time big integers.
TEST(PowerOfTenTableTest, EveryEntryIsTheCorrectlyRoundedPower) {
  for (int i = 0; i < kPowerOfTenFactorCount; ++i) {
    const int power = powerOfTenFactorExponent(i);
    SCOPED_TRACE("10^" + std::to_string(power));
    const ExtendedFloat entry = kPowerOfTenFactors[static_cast<std::size_t>(i)];
    const ReferenceBinary exact = referencePowerOfTen(power);
    EXPECT_EQ(entry.significand, exact.significand);
    EXPECT_EQ(entry.exponent, exact.exponent);
  }
}

// A third derivation where the machine has it: glibc's strtold rounds a decimal text
// correctly to the x87 format, whose significand is the same 64 bits.
TEST(PowerOfTenTableTest, AgreesWithCorrectlyRoundedLongDouble) {
#if defined(__x86_64__) && defined(__GLIBC__)
  for (int i = 0; i < kPowerOfTenFactorCount; ++i) {
    const int power = powerOfTenFactorExponent(i);
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", power);
    const long double parsed = std::strtold(text, nullptr);
    const ExtendedFloat entry = kPowerOfTenFactors[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::ldexp(static_cast<long double>(entry.significand), entry.exponent), parsed)
        << text;
  }
#else
  GTEST_SKIP() << "needs the x87 80-bit long double and glibc's correctly rounded strtold";
#endif
}

}  // namespace
}  // namespace mervantic
