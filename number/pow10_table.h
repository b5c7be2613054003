#ifndef MERVANTIC_NUMBER_POW10_TABLE_H
#define MERVANTIC_NUMBER_POW10_TABLE_H

#include <array>

#include "number/extended_float.h"

namespace mervantic {

/// Number of scale factors of the decimal conversion.
inline constexpr int kPowerOfTenFactorCount = 38;

/// The scale factors of the decimal conversion, each a power of ten rounded to the
/// nearest 64-bit significand with ties to even. Entries 0-6 are 10^1 to 10^7,
/// 7-13 are 10^8 to 10^56 in steps of 8, 14-18 are 10^64 to 10^320 in steps of 64;
/// entries 19-37 are the reciprocals of 0-18 in the same order. They are derived at
/// compile time by exact big-integer arithmetic.
extern const std::array<ExtendedFloat, kPowerOfTenFactorCount> kPowerOfTenFactors;

/// The index of the factor 10^(digit * 8^position), or of its reciprocal: `position`
/// is 0, 1 or 2 (the octal digit of the decimal exponent it scales by), `digit` is
/// 1 to 7 (1 to 5 for position 2).
constexpr int powerOfTenFactorIndex(int position, int digit, bool reciprocal) {
  return (reciprocal ? 19 : 0) + position * 7 + digit - 1;
}

/// The decimal exponent that entry `index` stands for: 1, 2, ..., 320, -1, ..., -320.
constexpr int powerOfTenFactorExponent(int index) {
  const int sign = index < 19 ? 1 : -1;
  const int i = index % 19;
  const int power = i < 7 ? i + 1 : i < 14 ? 8 * (i - 6) : 64 * (i - 13);
  return sign * power;
}

}  // namespace mervantic

#endif
