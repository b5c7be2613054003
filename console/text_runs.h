#ifndef MERVANTIC_CONSOLE_TEXT_RUNS_H
#define MERVANTIC_CONSOLE_TEXT_RUNS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mervantic::text_runs {

/// Runs of plain text: the stretches of bytes that the character writer would
/// handle one by one in the same plain way, so that it may hand them on whole.
/// Each run has its byte rule (the plain rule, one byte at a time) and a length
/// function that applies the same rule eight bytes at a time; the tests hold
/// the two to the same answer for every byte at every place.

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

}  // namespace detail

/// How many bytes from `begin` (up to `end`) are printable ASCII.
inline std::size_t printableAsciiRun(const char* begin, const char* end) {
  return detail::runLength<isPrintableAscii, detail::anyNotPrintableAscii>(begin, end);
}

/// How many bytes from `begin` (up to `end`) are plain stream bytes.
inline std::size_t plainStreamRun(const char* begin, const char* end) {
  return detail::runLength<isPlainStreamByte, detail::anyNotPlainStreamByte>(begin, end);
}

/// True when every one of the `count` bytes at `text` is a plain stream byte.
inline bool isPlainStreamText(const char* text, std::size_t count) {
  return plainStreamRun(text, text + count) == count;
}

}  // namespace mervantic::text_runs

#endif
