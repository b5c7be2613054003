#ifndef MERVANTIC_CONSOLE_STANDARD_IO_POSIX_H
#define MERVANTIC_CONSOLE_STANDARD_IO_POSIX_H

#include <string_view>

#include "console/console_sink.h"
#include "console/key_input.h"
#include "console/output.h"

namespace mervantic {

/// Console bytes out over descriptor 1 and the screen: descriptor 1 when it is
/// the terminal, else the controlling terminal (/dev/tty, opened at the first
/// echo) when standard input is one, else nowhere. Each call is delivered whole
/// (short writes continued, EINTR retried); a failed write is dropped.
class PosixConsoleSink final : public ConsoleSink {
 public:
  PosixConsoleSink(bool outputIsConsole, bool inputIsConsole, ScreenTraits traits);
  ~PosixConsoleSink() override;
  PosixConsoleSink(const PosixConsoleSink&) = delete;
  PosixConsoleSink& operator=(const PosixConsoleSink&) = delete;

  void writeStandardOutput(std::string_view bytes) override;
  void writeScreen(std::string_view bytes) override;
  void noteCursorState(std::string_view sequence) override;
  /// TIOCGWINSZ on descriptor 1, when it is the terminal.
  int windowColumns() override;

 private:
  int screenDescriptor();

  bool outputIsConsole_;
  bool inputIsConsole_;
  ScreenTraits traits_;
  int screen_ = -1;
  bool screenTried_ = false;
};

/// Key bytes in from descriptor 0, one byte per read.
class PosixKeyInput final : public KeyInput {
 public:
  int readByte() override;
  int readByteWithin(int milliseconds) override;
  bool byteWaiting() override;
  void discardPending() override;
};

/// Writes all of `bytes` to `descriptor`; gives up on an error. Never spins.
void writeFully(int descriptor, std::string_view bytes);

}  // namespace mervantic

#endif
