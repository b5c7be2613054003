#ifndef MERVANTIC_KEYS_KEY_SOURCE_H
#define MERVANTIC_KEYS_KEY_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keys/key_input.h"

namespace mervantic {

/// The keys without a character that the line editor knows, as a PC keyboard
/// names them. A terminal's escape sequences are decoded to these (key_decoder.h).
enum class KeyCode : std::uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPageUp,
  kPageDown,
  kTab,          ///< only with Shift: Shift+Tab
  kNul,          ///< the keyboard's NUL key (Ctrl+2, Ctrl+Space)
  kPrintScreen,  ///< only with Ctrl: Ctrl+PrtSc
  kBreak,        ///< only with Ctrl: Ctrl+Break
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kCharacter,  ///< Alt with a character key; the character is Key::byte
  kOther,      ///< any other extended key, such as a sequence read whole but not known
};

/// Modifier bits of an extended key; the values are those of the xterm
/// modifier parameter minus one (Meta counts as Alt).
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kCtrl = 4;

/// One key: a byte of the byte table, an extended key of the key table, the
/// end of input (no key will ever come again), or no key but word that the
/// screen wants showing again (a resize, a continue after a stop).
struct Key {
  enum class Kind : std::uint8_t { kByte, kExtended, kEndOfInput, kScreenChanged };

  Kind kind = Kind::kEndOfInput;
  std::uint8_t byte = 0;  ///< kByte: the byte; kExtended with kCharacter: the character
  KeyCode code = KeyCode::kOther;
  std::uint8_t modifiers = 0;  ///< kExtended: kShift | kAlt | kCtrl

  static constexpr Key fromByte(std::uint8_t value) {
    return Key{Kind::kByte, value, KeyCode::kOther, 0};
  }
  static constexpr Key extended(KeyCode keyCode, std::uint8_t mods = 0) {
    return Key{Kind::kExtended, 0, keyCode, mods};
  }
  static constexpr Key altCharacter(std::uint8_t character) {
    return Key{Kind::kExtended, character, KeyCode::kCharacter, kAlt};
  }
  static constexpr Key endOfInput() { return Key{}; }
  static constexpr Key screenChanged() { return Key{Kind::kScreenChanged, 0, KeyCode::kOther, 0}; }

  friend constexpr bool operator==(const Key&, const Key&) = default;
};

/// Where the line editor's keys come from.
class KeySource {
 public:
  /// The next key, waiting as long as it takes; once the input has ended,
  /// always Key::endOfInput().
  virtual Key readKey() = 0;

  /// True when the keys are typed on a keyboard, so that "a key is waiting"
  /// decides when a group of typed characters goes into the line. The same
  /// for as long as the source exists.
  virtual bool fromKeyboard() const = 0;

  /// True when a key can be read without waiting (the keyboard buffer is not
  /// empty). Never true for redirected input.
  virtual bool keyWaiting() = 0;

  /// The line is read (or ends here): input read ahead of the last key goes back.
  virtual void giveBackUnread() {}

  /// Only where every key is one byte of a redirected input, as it is, with
  /// none ever waiting: those bytes, which the line editor's direct path then
  /// takes (plain_stream.h), a run of bytes in hand at a time (each a byte key
  /// readKey would give) and the rest by readKey. nullptr (the default) keeps
  /// the line editor on its general path, which gives the same: a source that
  /// passes keys on need not pass this on.
  virtual ByteRuns* byteRuns() { return nullptr; }

 protected:
  /// Never destroyed through this type, so its destructor is not virtual.
  ~KeySource() = default;
};

/// Keys of a redirected standard input: every byte is one key, as it is
/// (0 and 127 included), and no key is ever waiting.
class RedirectedKeySource final : public KeySource, private ByteRuns {
 public:
  explicit RedirectedKeySource(KeyInput& input) : input_(input) {}

  Key readKey() override;
  bool fromKeyboard() const override { return false; }
  bool keyWaiting() override { return false; }
  void giveBackUnread() override { input_.giveBackUnread(); }
  ByteRuns* byteRuns() override { return this; }

 private:
  /// The input's bytes in hand; none once it has ended, or when it reads none ahead.
  std::string_view bytesAhead() override {
    ByteRuns* const runs = input_.byteRuns();
    return ended_ || runs == nullptr ? std::string_view() : runs->bytesAhead();
  }
  void takeBytes(std::size_t count) override { input_.byteRuns()->takeBytes(count); }

  KeyInput& input_;
  bool ended_ = false;
};

}  // namespace mervantic

#endif
