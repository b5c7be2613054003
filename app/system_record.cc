/*
 * Builds and splits the total with shifts, so neither the host's byte order nor the field's
 * unaligned offset matters.
 */
#include "app/system_record.h"

namespace mervantic {

std::int32_t SystemRecord::systemTotal() const {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(bytes[kTotalOffset + i]) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

void SystemRecord::setSystemTotal(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    // For 1500 (0x5DC), byte 3 gets 0xDC and byte 4 gets 0x05.
    bytes[kTotalOffset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

}  // namespace mervantic
