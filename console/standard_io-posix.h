#ifndef MERVANTIC_CONSOLE_STANDARD_IO_POSIX_H
#define MERVANTIC_CONSOLE_STANDARD_IO_POSIX_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_sink.h"
#include "console/output.h"
#include "keys/key_input.h"

namespace mervantic {

/// Console bytes out over descriptor 1 and the screen: descriptor 1 when it is
/// the terminal, else the controlling terminal (/dev/tty, opened at the first
/// echo) when standard input is one, else nowhere. Each call is delivered whole
/// (short writes continued, EINTR retried, a full non-blocking descriptor waited
/// on); a failed write is dropped. When descriptor 1 is a character device but no
/// terminal, the errno of a failed write goes to `deviceOutputError`, the run's
/// rule for it, and what that gives is told back (writeStandardOutput).
class PosixConsoleSink final : public ConsoleSink {
 public:
  /// The error a failed write to a device gives (0: none, the failure is ignored).
  using DeviceOutputError = std::uint16_t (*)(int error);

  PosixConsoleSink(bool outputIsConsole, bool inputIsConsole, ScreenTraits traits,
                   DeviceOutputError deviceOutputError);
  ~PosixConsoleSink();
  PosixConsoleSink(const PosixConsoleSink&) = delete;
  PosixConsoleSink& operator=(const PosixConsoleSink&) = delete;

  std::uint16_t writeStandardOutput(std::string_view bytes) override;
  void writeScreen(std::string_view bytes) override;
  void noteCursorState(std::string_view sequence) override;
  void noteRowEnding(std::string_view sequence) override;
  /// TIOCGWINSZ on descriptor 1, when it is the terminal.
  int windowColumns() override;

 private:
  int screenDescriptor();

  /// Descriptor 1 is a character device but no terminal (looked at once, at the first
  /// failed write).
  bool outputIsDevice();

  bool outputIsConsole_;
  bool inputIsConsole_;
  ScreenTraits traits_;
  DeviceOutputError deviceOutputError_;
  enum class OutputKind : std::uint8_t {
    kUnknown,
    kDevice,
    kOther
  } outputKind_ = OutputKind::kUnknown;
  int screen_ = -1;
  bool screenTried_ = false;
};

/// Key bytes in from descriptor 0. A regular file is read in blocks at
/// absolute offsets (pread), leaving the file offset alone until
/// giveBackUnread sets it just after the last byte handed out; anything else
/// (a pipe, a terminal) is read one byte per read, as the bytes arrive. When
/// the descriptor is non-blocking (O_NONBLOCK left on a shared description),
/// a read that finds nothing yet waits with poll: EAGAIN never ends the input,
/// and the description's flags are left as they are. One object per process:
/// the block lives in static storage, off the stack.
class PosixKeyInput final : public KeyInput, private ByteRuns {
 public:
  int readByte() override;
  int readByteWithin(int milliseconds) override;
  bool byteWaiting() override;
  void discardPending() override;
  void giveBackUnread() override;
  ByteRuns* byteRuns() override { return this; }

 private:
  /// The rest of the block in hand, the next block read first when it is all
  /// handed out; empty for anything but a regular file.
  std::string_view bytesAhead() override;
  void takeBytes(std::size_t count) override { used_ += count; }

  enum class Mode : std::uint8_t { kUnknown, kBytes, kBlocks };

  /// The next byte of a regular file, reading the next block when needed.
  int nextBlockByte();
  /// Reads the block after the one in hand; false at the end of the file (or
  /// on a read error), after which no byte will come.
  bool readNextBlock();
  /// readByte apart from its first test: the mode chosen, the block read, the
  /// byte waited for. Out of line, so that the byte in hand costs little: a
  /// long answer read from a file pays for every byte.
  int readByteInFull();
  void chooseMode();

  Mode mode_ = Mode::kUnknown;
  std::int64_t blockOffset_ = 0;  ///< file offset of the block's first byte
  std::size_t blockLength_ = 0;   ///< bytes in the block
  std::size_t used_ = 0;          ///< bytes of the block handed out
  bool ended_ = false;            ///< the file has ended (or failed)
  bool readAhead_ = false;        ///< bytes were read since the offset was last set
};

/// Writes all of `bytes` to `descriptor`; gives up on an error, and gives its errno
/// (0 when everything went out, or when a write took nothing, which no errno
/// names). Never spins. A non-blocking descriptor that is full (EAGAIN) is waited
/// on with poll until it takes bytes again, so nothing is lost; its flags are left
/// as they are. Async-signal-safe: the terminal's signal handlers write with it too.
int writeFully(int descriptor, std::string_view bytes);

}  // namespace mervantic

#endif
