#ifndef MERVANTIC_CONSOLE_KEY_INPUT_H
#define MERVANTIC_CONSOLE_KEY_INPUT_H

#include <cstddef>
#include <string_view>

namespace mervantic {

/// Bytes read ahead in blocks (from a regular file), to be taken a run at a
/// time: the one capability an input may have beyond KeyInput, which only the
/// line editor's direct path for redirected input uses (plain_stream.h).
class ByteRuns {
 public:
  /// The bytes already read ahead and not yet handed out, in the order
  /// readByte would give them; when none are in hand, the next block is read
  /// first. Empty when the input reads one byte per call (a pipe, a terminal)
  /// and once it has ended. The bytes stay valid until the next call on the
  /// input.
  virtual std::string_view bytesAhead() = 0;

  /// Hands out the first `count` bytes of bytesAhead() (no more than it
  /// gave), as `count` calls of readByte would have.
  virtual void takeBytes(std::size_t count) = 0;

 protected:
  ~ByteRuns() = default;
};

/// Key bytes in: the seam between the line editor (and the key wait) and
/// standard input. The POSIX implementation reads a regular file in blocks and
/// anything else one byte per call; tests script the bytes and the time
/// between them.
class KeyInput {
 public:
  static constexpr int kEndOfInput = -1;  ///< no byte will ever come (end of file, read error)
  static constexpr int kTimedOut = -2;    ///< no byte came within the time asked for
  /// No byte, but the screen wants showing again: the terminal was resized, or
  /// the program continued after a stop. Only a terminal gives it.
  static constexpr int kScreenChanged = -3;

  /// The next byte (0 to 255), waiting as long as it takes, or kEndOfInput
  /// (or kScreenChanged).
  virtual int readByte() = 0;

  /// The next byte if one arrives within `milliseconds`, else kTimedOut
  /// (or kEndOfInput, or kScreenChanged).
  virtual int readByteWithin(int milliseconds) = 0;

  /// True when a byte can be read at once (poll with a zero timeout).
  virtual bool byteWaiting() = 0;

  /// Throws away whatever has been typed and not yet read (tcflush).
  virtual void discardPending() = 0;

  /// The bytes handed out so far are used: anything read ahead of them goes
  /// back to the input, so that whoever reads it next starts right after the
  /// last byte handed out. Inputs that never read ahead do nothing.
  virtual void giveBackUnread() {}

  /// The input's runs of bytes read ahead, or nullptr for an input that
  /// never reads ahead (the default).
  virtual ByteRuns* byteRuns() { return nullptr; }

 protected:
  /// Never destroyed through this type, so its destructor is not virtual.
  ~KeyInput() = default;
};

}  // namespace mervantic

#endif
