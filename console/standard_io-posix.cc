#include "console/standard_io-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/screen.h"
#include "console/terminal-posix.h"

namespace mervantic {
void writeFully(int descriptor, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(descriptor, data, left);
    if (written < 0 && errno == EINTR) continue;
    // A full disk, a closed pipe or a written 0: the console goes on without it.
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

PosixConsoleSink::PosixConsoleSink(bool outputIsConsole, bool inputIsConsole, ScreenTraits traits)
    : outputIsConsole_(outputIsConsole), inputIsConsole_(inputIsConsole), traits_(traits) {}

PosixConsoleSink::~PosixConsoleSink() {
  if (screen_ > STDERR_FILENO) close(screen_);  // the result does not matter at the end
}

int PosixConsoleSink::screenDescriptor() {
  if (outputIsConsole_) return STDOUT_FILENO;
  if (!inputIsConsole_) return -1;
  if (!screenTried_) {
    screenTried_ = true;
    int descriptor;
    do {
      descriptor = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    screen_ = descriptor;  // -1 when there is no controlling terminal: the echo is dropped
  }
  return screen_;
}

void PosixConsoleSink::writeStandardOutput(std::string_view bytes) {
  writeFully(STDOUT_FILENO, bytes);
}

void PosixConsoleSink::writeScreen(std::string_view bytes) {
  const int descriptor = screenDescriptor();
  if (descriptor < 0) return;
  // What a signal that ends or stops the program writes to put the cursor back:
  // the same bytes closeConsole writes.
  const std::string_view restore = Screen::cursorRestoreSequence(traits_);
  if (!restore.empty()) {
    terminal::noteScreen(descriptor, restore.data(), restore.size());
    terminal::noteScreenTouched();
  }
  writeFully(descriptor, bytes);
}

void PosixConsoleSink::noteCursorState(std::string_view sequence) {
  if (!sequence.empty()) terminal::noteCursorState(sequence.data(), sequence.size());
}

int PosixKeyInput::readByte() {
  unsigned char byte;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return kEndOfInput;  // end of file, or a read error: no byte will come
  }
}

int PosixKeyInput::readByteWithin(int milliseconds) {
  struct pollfd request {STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = poll(&request, 1, milliseconds);
    if (ready > 0) return readByte();
    if (ready == 0) return kTimedOut;
    if (errno != EINTR) return kEndOfInput;
  }
}

bool PosixKeyInput::byteWaiting() {
  struct pollfd request {STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = poll(&request, 1, 0);
    if (ready >= 0) return ready > 0 && (request.revents & POLLIN) != 0;
    if (errno != EINTR) return false;
  }
}

void PosixKeyInput::discardPending() { terminal::discardTypeAhead(); }

}  // namespace mervantic
