#ifndef MERVANTIC_NUMBER_EXTENDED_FLOAT_H
#define MERVANTIC_NUMBER_EXTENDED_FLOAT_H

#include <bit>
#include <cstdint>
#include <limits>

#include "number/wide_product.h"

namespace mervantic {

/// A positive number with the precision of the 80-bit extended format: a 64-bit
/// significand whose top bit is set, times a power of two,
///   value = significand * 2^exponent.
/// The exponent is not limited to the extended format's range; the decimal
/// conversion stays far inside that range, so nothing here can overflow it.
struct ExtendedFloat {
  std::uint64_t significand;
  std::int32_t exponent;
};

/// An unsigned integer as an ExtendedFloat, exactly. `value` must not be 0.
inline ExtendedFloat extendedFromInteger(std::uint64_t value) {
  const int shift = std::countl_zero(value);
  return {value << shift, -shift};
}

/// a * b rounded to a 64-bit significand, to nearest with ties to even, in plain
/// integer arithmetic: the result does not depend on any floating-point unit or mode.
inline ExtendedFloat multiplyRounded(ExtendedFloat a, ExtendedFloat b) {
  const WideProduct product = multiplyWide(a.significand, b.significand);
  std::uint64_t high = product.high;
  std::uint64_t low = product.low;
  std::int32_t exponent = a.exponent + b.exponent + 64;
  // Two normalised significands give a product in [2^126, 2^128): its top bit is
  // bit 127 or bit 126. In the second case take one more bit from the low half.
  if ((high >> 63) == 0) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
    --exponent;
  }
  // `low` now holds the dropped bits, left-aligned: 2^63 is exactly one half.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  if (low > kHalf || (low == kHalf && (high & 1) != 0)) {
    ++high;
    if (high == 0) {  // carried out of all 64 bits: the significand is 2^64
      high = kHalf;
      ++exponent;
    }
  }
  return {high, exponent};
}

/// `value` rounded to the nearest double, ties to even. Below the normal range the
/// result is subnormal or zero; at or above 2^1024 - 2^970 (the midpoint between
/// the largest double and 2^1024) it is +infinity, as IEEE rounding makes it.
inline double roundToDouble(ExtendedFloat value) {
  constexpr std::uint64_t kInfinityBits = 0x7FF0000000000000;
  const std::int32_t top = value.exponent + 63;  // 2^top <= value < 2^(top+1)
  std::uint64_t bits;
  if (top >= -1022) {
    if (top > 1023) return std::numeric_limits<double>::infinity();
    std::uint64_t kept = value.significand >> 11;
    const std::uint64_t dropped = value.significand & 0x7FF;
    if (dropped > 0x400 || (dropped == 0x400 && (kept & 1) != 0)) ++kept;
    // kept is 2^52 + fraction, or 2^53 after a carry; its bit 52 lands on the
    // exponent field and adds the missing one to the bias (two after a carry,
    // which moves to the next binade as it should).
    bits = (static_cast<std::uint64_t>(top + 1022) << 52) + kept;
    if (bits >= kInfinityBits) return std::numeric_limits<double>::infinity();
  } else {
    // Subnormal range: the unit is 2^-1074, so drop every bit below it. The
    // shift is at least 12 here; at 64 or more no bit survives.
    const std::int32_t shift = -1074 - value.exponent;
    if (shift > 64) return 0.0;
    std::uint64_t kept;
    std::uint64_t dropped;  // left-aligned, so 2^63 is exactly one half
    if (shift == 64) {
      kept = 0;
      dropped = value.significand;
    } else {
      kept = value.significand >> shift;
      dropped = value.significand << (64 - shift);
    }
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    if (dropped > kHalf || (dropped == kHalf && (kept & 1) != 0)) ++kept;
    bits = kept;  // 2^52 after a carry is the encoding of the smallest normal
  }
  return std::bit_cast<double>(bits);
}

}  // namespace mervantic

#endif
