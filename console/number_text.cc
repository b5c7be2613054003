#include "console/number_text.h"

namespace mervantic {

std::string_view numberText(std::int32_t value, NumberTextBuffer& buffer) {
  // The magnitude in unsigned arithmetic, so that -2147483648 needs no special case.
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  std::uint32_t magnitude = value < 0 ? 0u - bits : bits;

  // Written backwards from the end of the buffer: the trailing blank, the digits
  // from the least significant, then the sign column.
  char* const end = buffer.data() + buffer.size();
  char* p = end;
  *--p = ' ';
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--p = value < 0 ? '-' : ' ';
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

}  // namespace mervantic
