#include "console/number_text.h"

#include <cstring>

namespace mervantic {
namespace {

/// "00" to "99", each pair of digits at twice its value.
struct DigitPairs {
  char text[200];
};
constexpr DigitPairs kDigitPairs = [] {
  DigitPairs pairs{};
  for (int value = 0; value < 100; ++value) {
    pairs.text[2 * value] = static_cast<char>('0' + value / 10);
    pairs.text[2 * value + 1] = static_cast<char>('0' + value % 10);
  }
  return pairs;
}();

}  // namespace

std::string_view numberText(std::int32_t value, NumberTextBuffer& buffer) {
  // The magnitude in unsigned arithmetic, so that -2147483648 needs no special case.
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  std::uint32_t magnitude = value < 0 ? 0u - bits : bits;

  // Written backwards from the end of the buffer: the trailing blank, the digits
  // two at a time from the least significant, then the sign column.
  char* const end = buffer.data() + buffer.size();
  char* p = end;
  *--p = ' ';
  while (magnitude >= 100) {
    const std::uint32_t pair = magnitude % 100;
    magnitude /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs.text + 2 * pair, 2);
  }
  if (magnitude >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs.text + 2 * magnitude, 2);
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  *--p = value < 0 ? '-' : ' ';
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

}  // namespace mervantic
