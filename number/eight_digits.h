#ifndef MERVANTIC_NUMBER_EIGHT_DIGITS_H
#define MERVANTIC_NUMBER_EIGHT_DIGITS_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mervantic {

/// Eight characters of a decimal number tested and read at once, in one 64-bit word.
/// The first character is in the lowest byte whatever the machine's byte order.

/// The eight bytes at `p` (all eight must be readable).
inline std::uint64_t loadEightBytes(const char* p) {
  std::uint64_t chunk;
  std::memcpy(&chunk, p, sizeof chunk);
  if constexpr (std::endian::native == std::endian::big) chunk = __builtin_bswap64(chunk);
  return chunk;
}

/// A word with the top bit set in each byte that fails to be a digit '0' to '9', at
/// least up to the first such byte. A byte below '0' sets its top bit in
/// chunk - 0x30..., one above '9' in chunk + 0x46... (or, from 0xBA up, in the first
/// again). Borrows and carries run from low bytes to high ones, and every byte below
/// the first failing one is a digit, which produces neither: so that byte always shows.
inline std::uint64_t nonDigitTops(std::uint64_t chunk) {
  constexpr std::uint64_t kZeros = 0x3030303030303030;
  constexpr std::uint64_t kToTop = 0x4646464646464646;  // '9' + 0x46 = 0x7F
  constexpr std::uint64_t kTops = 0x8080808080808080;
  return ((chunk - kZeros) | (chunk + kToTop)) & kTops;
}

/// True when all eight bytes are digits.
inline bool isEightDigits(std::uint64_t chunk) { return nonDigitTops(chunk) == 0; }

/// How many of the bytes, from the first on, are '0' before one that is not: 0 to 8.
inline int leadingZeroDigitCount(std::uint64_t chunk) {
  return std::countr_zero(chunk ^ 0x3030303030303030) >> 3;
}

/// The value of eight decimal digits held as their values, 0 to 9, one in each
/// byte, the first byte the most significant: pairs of digits first, then pairs of
/// pairs, then the two halves; no lane ever carries into the next.
inline std::uint32_t digitBytesValue(std::uint64_t values) {
  values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FF;         // 2 digits per 16 bits
  values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFF;       // 4 digits per 32 bits
  return static_cast<std::uint32_t>(values * 10000 + (values >> 32));  // low 32 bits
}

/// The value of eight digits (isEightDigits holds), the first one the most significant.
inline std::uint32_t eightDigitsValue(std::uint64_t chunk) {
  return digitBytesValue(chunk - 0x3030303030303030);
}

}  // namespace mervantic

#endif
