#ifndef MERVANTIC_CONSOLE_EIGHT_DIGITS_H
#define MERVANTIC_CONSOLE_EIGHT_DIGITS_H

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

/// The first `available` bytes at `p` when there are fewer than eight (1 to 7),
/// zeros in the bytes after them; all eight otherwise. Only bytes from `p` to
/// `p + available` are read: four to seven of them as two words of four that
/// overlap, one to three of them as the first, middle and last byte.
inline std::uint64_t loadFrontBytes(const char* p, std::ptrdiff_t available) {
  if (available >= 8) return loadEightBytes(p);
  const auto count = static_cast<unsigned>(available);
  if (count >= 4) {
    std::uint32_t front;
    std::uint32_t back;
    std::memcpy(&front, p, sizeof front);
    std::memcpy(&back, p + count - 4, sizeof back);
    if constexpr (std::endian::native == std::endian::big) {
      front = __builtin_bswap32(front);
      back = __builtin_bswap32(back);
    }
    return front | (std::uint64_t{back} << (8 * (count - 4)));
  }
  const unsigned middle = count / 2;
  return std::uint64_t{static_cast<unsigned char>(p[0])} |
         (std::uint64_t{static_cast<unsigned char>(p[middle])} << (8 * middle)) |
         (std::uint64_t{static_cast<unsigned char>(p[count - 1])} << (8 * (count - 1)));
}

/// The bytes from `p` to `end` (one or more), as loadFrontBytes gives them, when every
/// byte from `first` (at or before `p`) to `end` can be read: near the end of a text
/// of eight bytes or more, its last eight are read in one word and shifted down past
/// those before `p`.
inline std::uint64_t loadTextBytes(const char* p, const char* end, const char* first) {
  const std::ptrdiff_t available = end - p;
  if (available >= 8) return loadEightBytes(p);
  if (end - first >= 8) return loadEightBytes(end - 8) >> (8 * (8 - available));
  return loadFrontBytes(p, available);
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

/// How many of the bytes, from the first on, are digits before one that is not: 0 to 8.
inline int leadingDigitCount(std::uint64_t chunk) {
  return std::countr_zero(nonDigitTops(chunk)) >> 3;  // 64 >> 3 when every byte is one
}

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

/// The value of the first `count` bytes (1 to 8, all digits, as leadingDigitCount
/// gives). Each byte becomes its digit's value; a borrow from a byte after the digits
/// only runs on into the bytes above it. The shift then drops those bytes and moves
/// the digits to the end of the word, so that the zeros it brings in stand in front.
inline std::uint32_t leadingDigitsValue(std::uint64_t chunk, int count) {
  return digitBytesValue((chunk - 0x3030303030303030) << (8 * (8 - count)));
}

}  // namespace mervantic

#endif
