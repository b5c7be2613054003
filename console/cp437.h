#ifndef MERVANTIC_CONSOLE_CP437_H
#define MERVANTIC_CONSOLE_CP437_H

#include <cstdint>
#include <string_view>

namespace mervantic {

/// The character that code page 437 shows for `byte`, in UTF-8 (1 to 3 bytes).
/// Bytes 32 to 126 are themselves; the control bytes are the PC's symbols
/// (1 is U+263A, 127 is U+2302); bytes 0 and 255, which the PC shows blank,
/// are a blank. The view points into a static table.
std::string_view cp437Utf8(std::uint8_t byte);

}  // namespace mervantic

#endif
