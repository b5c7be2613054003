#include "number/pow10_table.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace mervantic {
namespace {

// A fixed-size unsigned big integer for the compile-time derivation. 10^320 has
// 1064 bits; twice a remainder below it still fits in 34 limbs of 32 bits. Only the
// limbs in use are touched, which keeps the derivation inside the compilers'
// constant-evaluation limits.
class ConstBig {
 public:
  static constexpr int kLimbs = 36;

  constexpr explicit ConstBig(std::uint32_t value) : used_(1) { limbs_[0] = value; }

  static constexpr ConstBig powerOfTwo(int n) {
    ConstBig result(0);
    result.used_ = n / 32 + 1;
    result.limbs_[n / 32] = std::uint32_t{1} << (n % 32);
    return result;
  }

  constexpr void multiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t part = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(part);
      carry = part >> 32;
    }
    if (carry != 0) limbs_[used_++] = static_cast<std::uint32_t>(carry);
  }

  constexpr void doubleIt() {
    std::uint32_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      const std::uint32_t next = limbs_[i] >> 31;
      limbs_[i] = (limbs_[i] << 1) | carry;
      carry = next;
    }
    if (carry != 0) limbs_[used_++] = carry;
  }

  /// *this -= other; other must not be larger.
  constexpr void subtract(const ConstBig& other) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t part = std::uint64_t{limbs_[i]} - other.limbs_[i] - borrow;
      limbs_[i] = static_cast<std::uint32_t>(part);
      borrow = (part >> 32) & 1;
    }
    while (used_ > 1 && limbs_[used_ - 1] == 0) --used_;
  }

  constexpr int compare(const ConstBig& other) const {
    if (used_ != other.used_) return used_ < other.used_ ? -1 : 1;
    for (int i = used_ - 1; i >= 0; --i) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  constexpr int bitLength() const { return 32 * used_ - std::countl_zero(limbs_[used_ - 1]); }

  constexpr bool bit(int index) const { return ((limbs_[index / 32] >> (index % 32)) & 1) != 0; }

  /// True when any bit below `index` is set.
  constexpr bool anyBitBelow(int index) const {
    for (int i = 0; i < index / 32; ++i) {
      if (limbs_[i] != 0) return true;
    }
    return (limbs_[index / 32] & ((std::uint32_t{1} << (index % 32)) - 1)) != 0;
  }

 private:
  std::uint32_t limbs_[kLimbs] = {};
  int used_;  // limbs in use; the top one is non-zero unless the value is 0
};

// Rounds a 64-bit significand up when the dropped part is above one half, or is one
// half and the significand is odd; a carry out of 64 bits moves to the exponent.
constexpr ExtendedFloat roundUpIf(bool up, std::uint64_t significand, std::int32_t exponent) {
  if (up && ++significand == 0) return {std::uint64_t{1} << 63, exponent + 1};
  return {significand, exponent};
}

constexpr ConstBig exactPowerOfTen(int n) {
  ConstBig power(1);
  for (int i = 0; i < n; ++i) power.multiplyBy(10);
  return power;
}

// 10^n (n >= 1) to the nearest 64-bit significand: the top 64 bits of the exact
// integer, with the first dropped bit as the half and the rest as the sticky part.
constexpr ExtendedFloat roundedPowerOfTen(int n) {
  const ConstBig power = exactPowerOfTen(n);
  const int length = power.bitLength();
  std::uint64_t significand = 0;
  for (int b = length - 1; b >= length - 64 && b >= 0; --b) {
    significand = (significand << 1) | (power.bit(b) ? 1 : 0);
  }
  if (length <= 64) return {significand << (64 - length), 0 - (64 - length)};
  const int shift = length - 64;
  const bool half = power.bit(shift - 1);
  const bool sticky = power.anyBitBelow(shift - 1);
  return roundUpIf(half && (sticky || (significand & 1) != 0), significand, shift);
}

// 10^-n (n >= 1) to the nearest 64-bit significand, by binary long division. With
// 2^(L-1) < 10^n < 2^L, the quotient 2^(L+63) / 10^n lies strictly between 2^63 and
// 2^64: its integer part is the significand and the remainder decides the rounding.
constexpr ExtendedFloat roundedReciprocalPowerOfTen(int n) {
  const ConstBig divisor = exactPowerOfTen(n);
  const int length = divisor.bitLength();
  ConstBig remainder = ConstBig::powerOfTwo(length);
  remainder.subtract(divisor);  // the first quotient bit: 2^L > 10^n
  std::uint64_t quotient = 1;
  for (int i = 0; i < 63; ++i) {
    remainder.doubleIt();
    quotient <<= 1;
    if (remainder.compare(divisor) >= 0) {
      remainder.subtract(divisor);
      quotient |= 1;
    }
  }
  remainder.doubleIt();  // twice the remainder against the divisor decides the half
  const int versusHalf = remainder.compare(divisor);
  return roundUpIf(versusHalf > 0 || (versusHalf == 0 && (quotient & 1) != 0), quotient,
                   -(length + 63));
}

constexpr std::array<ExtendedFloat, kPowerOfTenFactorCount> deriveFactors() {
  std::array<ExtendedFloat, kPowerOfTenFactorCount> factors{};
  for (int index = 0; index < kPowerOfTenFactorCount; ++index) {
    const int power = powerOfTenFactorExponent(index);
    factors[static_cast<std::size_t>(index)] =
        power > 0 ? roundedPowerOfTen(power) : roundedReciprocalPowerOfTen(-power);
  }
  return factors;
}

}  // namespace

constexpr std::array<ExtendedFloat, kPowerOfTenFactorCount> kPowerOfTenFactors = deriveFactors();

// Spot checks that need no big integer: 10^1 = 0xA * 2^0 and 10^24 = 5^24 * 2^24 are
// exact, and every entry is normalised.
static_assert(kPowerOfTenFactors[0].significand == 0xA000000000000000 &&
              kPowerOfTenFactors[0].exponent == -60);
static_assert(kPowerOfTenFactors[powerOfTenFactorIndex(1, 3, false)].significand ==
                  std::uint64_t{59604644775390625} << 8 &&
              kPowerOfTenFactors[powerOfTenFactorIndex(1, 3, false)].exponent == 24 - 8);
static_assert([] {
  for (const auto& factor : kPowerOfTenFactors) {
    if ((factor.significand >> 63) == 0) return false;
  }
  return true;
}());

}  // namespace mervantic
