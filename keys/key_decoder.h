#ifndef MERVANTIC_KEYS_KEY_DECODER_H
#define MERVANTIC_KEYS_KEY_DECODER_H

#include <array>
#include <cstdint>

#include "keys/key_input.h"
#include "keys/key_source.h"

namespace mervantic {

/// Keys of a terminal: the bytes that a terminal sends, decoded to the keys of a
/// PC keyboard.
///
/// - Escape sequences of xterm, tmux/screen, rxvt, st, VTE-based terminals,
///   konsole, kitty, alacritty, foot and the Linux console, in their CSI (ESC [)
///   and SS3 (ESC O) forms, with and without a modifier parameter, become
///   extended keys; so do the ANSI editing forms that st sends (CSI 4 h Insert,
///   CSI P Delete, ...). They are parsed by their grammar (parameter bytes
///   0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte 0x40-0x7E) and then
///   looked up in tables. A sequence read whole but not in the tables is
///   KeyCode::kOther; the bracketed-paste markers CSI 200~ and CSI 201~ are
///   dropped. The keypad's SS3 forms of application mode give Enter and the
///   keypad's characters.
/// - ESC followed by a whole sequence is Alt with that sequence's key (rxvt
///   sends Alt+F3 as ESC ESC [13~), whatever the key table says for it.
/// - ESC Tab is Shift+Tab (the Linux console).
/// - ESC followed by any other byte from 32 up is Alt with that character (the
///   key table gives Alt+letter and Alt+digit a bell). ESC followed
///   by no byte within kEscapeTimeoutMs is the Esc key (byte 27); ESC followed by
///   another control byte (or by ESC and no sequence) is the Esc key, and the
///   byte is decoded afresh.
/// - A sequence cut off by the same timeout is dropped whole: none of its bytes
///   becomes a key.
/// - Byte 127 is Backspace (byte 8); byte 10 (LF) is Enter (byte 13): some
///   terminals send it for the keypad's Enter, and an Enter typed before the
///   editing mode was set arrives as LF (the terminal still translated CR);
///   byte 0 is the NUL key (KeyCode::kNul); every other byte is itself.
/// - The end of the input gives Key::endOfInput(), then and always after.
/// - A screen change (KeyInput::kScreenChanged) between keys gives
///   Key::screenChanged(); one in the middle of a key's sequence comes right
///   after that key.
class TerminalKeySource final : public KeySource {
 public:
  static constexpr int kEscapeTimeoutMs = 50;

  explicit TerminalKeySource(KeyInput& input) : input_(input) {}

  Key readKey() override;
  bool fromKeyboard() const override { return true; }
  /// Bytes already read and not yet used, or a byte the terminal has ready.
  bool keyWaiting() override;

  /// The key wait: throws away everything typed so far, then waits for one key
  /// and throws it away with the rest of its escape sequence.
  void awaitAnyKey();

 private:
  enum class Unit : std::uint8_t { kKey, kDropped };

  /// Reads the bytes of one key, or of one sequence that gives no key.
  Unit decodeUnit(Key& key);
  Unit decodeEscape(Key& key);
  /// After ESC ESC: Alt with the key of the sequence that follows (rxvt).
  Unit decodeAltSequence(Key& key);
  /// The rest of a CSI (`introducer` '[') or SS3 ('O') sequence.
  Unit decodeSequence(char introducer, Key& key);

  int nextByte();
  int nextByteWithinTimeout();
  /// Gives a byte back; the last one given back is read first.
  /// At most two are ever held (ESC and the byte after ESC ESC).
  void pushBack(int byte) {
    if (pushedBackCount_ < pushedBack_.size()) pushedBack_[pushedBackCount_++] = byte;
  }

  KeyInput& input_;
  std::array<int, 2> pushedBack_{};  ///< bytes read and not yet used
  std::uint8_t pushedBackCount_ = 0;
  bool screenChanged_ = false;  ///< the screen changed while a key was being read
  bool ended_ = false;          ///< the input has ended: no byte will come again
};

}  // namespace mervantic

#endif
