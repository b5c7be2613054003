#include "console/number_text.h"

namespace mervantic {

std::string_view numberText(std::int32_t value, NumberTextBuffer& buffer) {
  // The magnitude in unsigned arithmetic, so that -2147483648 needs no special case.
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  std::uint32_t magnitude = value < 0 ? 0u - bits : bits;

  // Digits are produced least significant first into the tail of a scratch area.
  char digits[10];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++count;
  } while (magnitude != 0);

  std::size_t length = 0;
  buffer[length++] = value < 0 ? '-' : ' ';
  for (std::size_t i = sizeof digits - count; i < sizeof digits; ++i) buffer[length++] = digits[i];
  buffer[length++] = ' ';
  return std::string_view(buffer.data(), length);
}

}  // namespace mervantic
