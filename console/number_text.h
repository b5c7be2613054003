#ifndef MERVANTIC_CONSOLE_NUMBER_TEXT_H
#define MERVANTIC_CONSOLE_NUMBER_TEXT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mervantic {

/// The longest number text: a sign, ten digits and the trailing blank.
inline constexpr std::size_t kNumberTextCapacity = 12;
using NumberTextBuffer = std::array<char, kNumberTextCapacity>;

/// The number format: a blank (zero and positive values) or a minus sign, the
/// decimal digits of the magnitude taken as unsigned 32-bit, and one blank;
/// 3 to 12 characters. The text is written at the end of `buffer`, and the view
/// returned points into it. Allocates nothing and cannot fail.
std::string_view numberText(std::int32_t value, NumberTextBuffer& buffer);

}  // namespace mervantic

#endif
