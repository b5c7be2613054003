#ifndef MERVANTIC_TESTS_SUPPORT_SYSTEM_RECORD_BYTES_H
#define MERVANTIC_TESTS_SUPPORT_SYSTEM_RECORD_BYTES_H

#include <cstddef>
#include <cstdint>

#include "app/system_record.h"

namespace mervantic {

/// `bytes` (a std::string or a byte vector, at least 7 long) with `total` in
/// the record's total field, encoded by SystemRecord itself; every other byte
/// as it was. SystemRecordTest pins that encoding byte by byte.
template <class Bytes>
Bytes withTotal(Bytes bytes, std::int32_t total) {
  SystemRecord record;
  record.setSystemTotal(total);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = SystemRecord::kTotalOffset + i;
    bytes[at] = static_cast<typename Bytes::value_type>(record.bytes[at]);
  }
  return bytes;
}

}  // namespace mervantic

#endif
