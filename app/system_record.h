#ifndef MERVANTIC_APP_SYSTEM_RECORD_H
#define MERVANTIC_APP_SYSTEM_RECORD_H

#include <array>
#include <cstdint>

namespace mervantic {

/// The first 408 bytes of system.dat, read and written whole. Of them the program
/// knows one field: systemTotal, a signed 32-bit little-endian integer at offset 3
/// (not aligned). Every other byte is carried through as read.
struct SystemRecord {
  static constexpr std::uint16_t kSize = 408;
  static constexpr std::size_t kTotalOffset = 3;

  std::array<std::uint8_t, kSize> bytes{};  ///< all zero before the first read

  std::int32_t systemTotal() const;
  void setSystemTotal(std::int32_t value);
};

}  // namespace mervantic

#endif
