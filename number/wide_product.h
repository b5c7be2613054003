#ifndef MERVANTIC_NUMBER_WIDE_PRODUCT_H
#define MERVANTIC_NUMBER_WIDE_PRODUCT_H

#include <cstdint>

namespace mervantic {

/// The full product of two 64-bit numbers: high * 2^64 + low.
struct WideProduct {
  std::uint64_t high;
  std::uint64_t low;

  friend constexpr bool operator==(WideProduct, WideProduct) = default;
};

/// a * b from four 32-bit partial products, in plain 64-bit arithmetic: the form
/// for a compiler without a 128-bit integer type (those of 32-bit targets), and the
/// rule multiplyWide is tested against.
constexpr WideProduct multiplyByHalves(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLowHalf = 0xFFFFFFFF;
  const std::uint64_t aLow = a & kLowHalf;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & kLowHalf;
  const std::uint64_t bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t highHigh = aHigh * bHigh;
  // Bits 32 to 63: three numbers below 2^32 added, so nothing is lost; what passes
  // 2^32 carries into the high half.
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & kLowHalf) + (highLow & kLowHalf);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
          (middle << 32) | (lowLow & kLowHalf)};
}

/// a * b: one multiply of the compiler's 128-bit integer type where it has one (the
/// 64-bit targets), multiplyByHalves elsewhere.
constexpr WideProduct multiplyWide(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
  __extension__ using UInt128 = unsigned __int128;
  const UInt128 product = static_cast<UInt128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
  return multiplyByHalves(a, b);
#endif
}

}  // namespace mervantic

#endif
