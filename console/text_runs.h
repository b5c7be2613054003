#ifndef MERVANTIC_CONSOLE_TEXT_RUNS_H
#define MERVANTIC_CONSOLE_TEXT_RUNS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mervantic::text_runs {

/// Runs of plain text: the stretches of bytes that the character writer would
/// handle one by one in the same plain way, so that it may hand them on whole.
/// Each run has its byte rule (the plain rule, one byte at a time) and a length
/// function that applies the same rule eight bytes at a time (the plain stream
/// test of a whole text 16 at a time); the tests hold the two to the same
/// answer for every byte at every place.

/// Printable ASCII (32 to 126): what the terminal is given as it is.
constexpr bool isPrintableAscii(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte >= 32 && byte <= 126;
}

/// What redirected output writes as it is, one column each: every byte but the
/// controls (0 to 31) and the prefix byte 255.
constexpr bool isPlainStreamByte(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte >= 32 && byte != 255;
}

namespace detail {

// Each test is true when at least one byte of `word` fails:
//  - (word - n in every byte) & ~word has the top bit of a byte set when the
//    byte is below n (n at most 128); a borrow marks only bytes above such a
//    byte, which does not change the answer;
//  - (word + 1 in every byte) | word has it set when the byte is above 126,
//    with the same proviso for the carry out of a 255;
//  - a byte is 255 when that byte of ~word is below 1.
inline constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
inline constexpr std::uint64_t kTopBits = 0x8080808080808080u;

constexpr bool anyByteBelow(std::uint64_t word, std::uint64_t n) {
  return ((word - n * kEveryByte) & ~word & kTopBits) != 0;
}
constexpr bool anyNotPrintableAscii(std::uint64_t word) {
  return anyByteBelow(word, 32) || (((word + kEveryByte) | word) & kTopBits) != 0;
}
constexpr bool anyNotPlainStreamByte(std::uint64_t word) {
  return anyByteBelow(word, 32) || anyByteBelow(~word, 1);
}

/// The length of the run at `begin` (up to `end`) of bytes that pass `test`:
/// a word at a time while `wordFails` finds none failing, then byte by byte.
/// When fewer than eight bytes are left of a run of eight or more, the last
/// eight are tested as one word (again in part), which spares the byte loop
/// for a text that passes whole.
template <bool (*test)(char), bool (*wordFails)(std::uint64_t)>
std::size_t runLength(const char* begin, const char* end) {
  const auto wordPasses = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return !wordFails(word);
  };
  const char* p = begin;
  while (end - p >= 8 && wordPasses(p)) p += 8;
  if (end - p < 8 && end - begin >= 8 && wordPasses(end - 8)) p = end;
  while (p != end && test(*p)) ++p;
  return static_cast<std::size_t>(p - begin);
}

/// A byte that passes every test above ('A'), in every byte of a word.
inline constexpr std::uint64_t kPassingBytes = 0x4141414141414141u;

/// The `count` bytes (fewer than eight) at `text` in one word, the rest of it
/// passing bytes: two loads that overlap where `count` is not a power of two,
/// none reaching past the text, and no loop.
inline std::uint64_t loadShort(const char* text, std::size_t count) {
  if (count >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, text, sizeof low);
    std::memcpy(&high, text + count - 4, sizeof high);
    return low | std::uint64_t{high} << 32;
  }
  if (count >= 2) {
    std::uint16_t low, high;
    std::memcpy(&low, text, sizeof low);
    std::memcpy(&high, text + count - 2, sizeof high);
    return (kPassingBytes & ~std::uint64_t{0xFFFFFFFF}) | low | std::uint64_t{high} << 16;
  }
  if (count == 1) return (kPassingBytes & ~std::uint64_t{0xFF}) | static_cast<std::uint8_t>(*text);
  return kPassingBytes;
}

/// Copies the `count` bytes (fewer than eight) at `from` to `to` with the same
/// overlapping moves as loadShort.
inline void copyShort(const char* from, std::size_t count, char* to) {
  if (count >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, from, sizeof low);
    std::memcpy(&high, from + count - 4, sizeof high);
    std::memcpy(to, &low, sizeof low);
    std::memcpy(to + count - 4, &high, sizeof high);
  } else if (count >= 2) {
    std::uint16_t low, high;
    std::memcpy(&low, from, sizeof low);
    std::memcpy(&high, from + count - 2, sizeof high);
    std::memcpy(to, &low, sizeof low);
    std::memcpy(to + count - 2, &high, sizeof high);
  } else if (count == 1) {
    *to = *from;
  }
}

/// True when one of the eight bytes at `text` is no plain stream byte.
inline bool anyNotPlainStreamWord(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return anyNotPlainStreamByte(word);
}

/// Not 0 when one of the 16 bytes at `text` is no plain stream byte, the 16
/// tested at once as a vector: plus one, a plain stream byte (32 to 254) is 33
/// or more, where 255 wraps round to 0.
inline std::uint64_t notPlainStreamBlock(const char* text) {
  using Block = std::uint8_t __attribute__((vector_size(16)));
  Block bytes;
  std::memcpy(&bytes, text, sizeof bytes);
  const auto fails = (bytes + 1) < 33;  // each lane all ones where the byte fails
  std::uint64_t halves[2];
  std::memcpy(halves, &fails, sizeof halves);
  return halves[0] | halves[1];
}

}  // namespace detail

/// True when every one of the `count` bytes at `text` is a plain stream byte:
/// a short text in one word, up to 16 bytes in two words that overlap, up to
/// 32 in two blocks of 16 that overlap, a longer one 16 bytes at a time (the
/// last 16 again in part).
inline bool isPlainStreamText(const char* text, std::size_t count) {
  using detail::anyNotPlainStreamWord;
  using detail::notPlainStreamBlock;
  if (count < 8) return !detail::anyNotPlainStreamByte(detail::loadShort(text, count));
  if (count < 16) return !anyNotPlainStreamWord(text) && !anyNotPlainStreamWord(text + count - 8);
  const char* const last = text + count - 16;
  for (; count > 32; count -= 16, text += 16) {
    if (notPlainStreamBlock(text) != 0) return false;
  }
  return (notPlainStreamBlock(text) | notPlainStreamBlock(last)) == 0;
}

/// Copies the `count` bytes at `from` to `to` when every one is a plain stream
/// byte, a word at a time; gives false (with `to` partly written) when one is
/// not. For short items, where one pass that both tests and copies costs less
/// than a scan followed by a copy.
inline bool copyPlainStream(const char* from, std::size_t count, char* to) {
  if (count < 8) {
    if (detail::anyNotPlainStreamByte(detail::loadShort(from, count))) return false;
    detail::copyShort(from, count, to);
    return true;
  }
  std::size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, from + at, sizeof word);
    if (detail::anyNotPlainStreamByte(word)) return false;
    std::memcpy(to + at, &word, sizeof word);
  }
  if (at < count) {
    // The last eight bytes, again in part.
    std::uint64_t word;
    std::memcpy(&word, from + count - 8, sizeof word);
    if (detail::anyNotPlainStreamByte(word)) return false;
    std::memcpy(to + count - 8, &word, sizeof word);
  }
  return true;
}

/// Copies `count` bytes, at most 16, in at most two overlapping moves of one
/// size, without a call: for a text of a few bytes that is known to be plain
/// (a number's), where copyPlainStream would test every byte for nothing.
inline void copySmall(const char* from, std::size_t count, char* to) {
  if (count < 8) {
    detail::copyShort(from, count, to);
    return;
  }
  std::uint64_t low, high;
  std::memcpy(&low, from, sizeof low);
  std::memcpy(&high, from + count - 8, sizeof high);
  std::memcpy(to, &low, sizeof low);
  std::memcpy(to + count - 8, &high, sizeof high);
}

/// How many bytes from `begin` (up to `end`) are printable ASCII.
inline std::size_t printableAsciiRun(const char* begin, const char* end) {
  return detail::runLength<isPrintableAscii, detail::anyNotPrintableAscii>(begin, end);
}

/// How many bytes from `begin` (up to `end`) are plain stream bytes.
inline std::size_t plainStreamRun(const char* begin, const char* end) {
  return detail::runLength<isPlainStreamByte, detail::anyNotPlainStreamByte>(begin, end);
}

}  // namespace mervantic::text_runs

#endif
