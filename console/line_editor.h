#ifndef MERVANTIC_CONSOLE_LINE_EDITOR_H
#define MERVANTIC_CONSOLE_LINE_EDITOR_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/output.h"
#include "keys/key_meaning.h"
#include "keys/key_source.h"

namespace mervantic {

/// A text of up to 255 bytes with its length: the line that readInputLine stores.
struct InputLine {
  static constexpr std::size_t kCapacity = 255;

  /// Empty at first: only the text and its NUL are ever set or read. Neither
  /// the construction nor readInputLine clears the bytes after the NUL, which
  /// would cost more than the line.
  InputLine() { bytes[0] = '\0'; }

  std::array<char, kCapacity + 1> bytes;  ///< NUL-terminated
  std::uint16_t length = 0;

  std::string_view text() const { return std::string_view(bytes.data(), length); }
};

/// Ends the program after a break key (Ctrl+C, Ctrl+Break) in the line editor.
class BreakHandler {
 public:
  [[noreturn]] virtual void reportBreak() = 0;

 protected:
  /// Never destroyed through this type, so its destructor is not virtual.
  ~BreakHandler() = default;
};

/// Options of readInputLine: no line end after the input.
inline constexpr std::uint16_t kNoLineEnd = 2;

/// Writes `prompt` with writeConsoleText, then lets the operator type and edit
/// one line of up to 255 characters (never a NUL) and stores it in `target`
/// once Enter ends it. `fixedLength` 0 stores the whole line; a fixed length
/// n stores the line cut or blank-padded to n (at most 255) characters.
/// Unless `options` holds kNoLineEnd, a line end follows the input (two when
/// standard output is redirected and standard input is the terminal: one to
/// each).
///
/// Does not return on a break key: `breaks.reportBreak()` is called. Raises
/// RunTimeError 62 (kInputPastEndOfFile) when the input ends before Enter.
void readInputLine(Console& console, KeySource& keys, BreakHandler& breaks, std::string_view prompt,
                   InputLine& target, std::uint16_t fixedLength, std::uint16_t options);

}  // namespace mervantic

#endif
