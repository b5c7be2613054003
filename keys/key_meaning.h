#ifndef MERVANTIC_KEYS_KEY_MEANING_H
#define MERVANTIC_KEYS_KEY_MEANING_H

#include <cstdint>

#include "keys/key_source.h"

namespace mervantic {

/// What a key does in the line editor.
enum class EditAction : std::uint8_t {
  kType,              ///< a character to type (KeyMeaning::character)
  kBell,              ///< soundBell, nothing else
  kNothing,           ///< dropped; the insert flag is kept
  kNothingInsertOff,  ///< dropped; the insert flag is set off (byte 10)
  kBackspace,
  kDelete,
  kCursorLeft,
  kCursorRight,
  kWordLeft,
  kWordRight,
  kHome,
  kEnd,
  kDeleteToEnd,
  kEraseLine,
  kTab,
  kInsertToggle,
  kEnter,
  kBreak,
  kEndOfInput,  ///< redirected input ended
  kRedisplay,   ///< no key: the prompt and the line shown again (a resize, a continue)
};

struct KeyMeaning {
  EditAction action;
  std::uint8_t character;  ///< kType: the byte typed
};

/// The byte table (bytes 0 to 255) and the key table (extended keys) of the
/// line editor.
KeyMeaning meaningOf(const Key& key);

}  // namespace mervantic

#endif
