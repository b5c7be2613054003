#include "console/standard_io-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/screen.h"
#include "console/terminal-posix.h"

namespace mervantic {
namespace {

/// Waits until `descriptor` takes bytes again: a non-blocking one (O_NONBLOCK left on
/// a shared description) that was full. False when even the wait fails.
bool waitForRoom(int descriptor) {
  struct pollfd request {
    descriptor, POLLOUT, 0
  };
  for (;;) {
    // Room, or a reader gone (POLLERR, POLLHUP): the next write tells which.
    if (poll(&request, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int writeFully(int descriptor, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(descriptor, data, left);
    if (written < 0 && errno == EINTR) continue;
    // Full for now: waited on as a blocking descriptor would wait, never dropped.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitForRoom(descriptor)) {
      continue;
    }
    // A full disk, a closed pipe or a written 0: the rest is not written.
    if (written < 0) return errno;
    if (written == 0) return 0;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

PosixConsoleSink::PosixConsoleSink(bool outputIsConsole, bool inputIsConsole, ScreenTraits traits,
                                   DeviceOutputError deviceOutputError)
    : outputIsConsole_(outputIsConsole),
      inputIsConsole_(inputIsConsole),
      traits_(traits),
      deviceOutputError_(deviceOutputError) {}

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

std::uint16_t PosixConsoleSink::writeStandardOutput(std::string_view bytes) {
  const int error = writeFully(STDOUT_FILENO, bytes);
  // A file, a pipe or a terminal: output goes on without what failed.
  if (error == 0 || !outputIsDevice()) return 0;
  return deviceOutputError_(error);
}

bool PosixConsoleSink::outputIsDevice() {
  if (outputKind_ == OutputKind::kUnknown) {
    struct stat status;
    const bool device =
        !outputIsConsole_ && fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode);
    outputKind_ = device ? OutputKind::kDevice : OutputKind::kOther;
  }
  return outputKind_ == OutputKind::kDevice;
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

void PosixConsoleSink::noteRowEnding(std::string_view sequence) {
  terminal::noteRowEnding(sequence.data(), sequence.size());
}

int PosixConsoleSink::windowColumns() {
  const int descriptor = screenDescriptor();
  if (descriptor < 0) return 0;
  struct winsize size {};
  if (ioctl(descriptor, TIOCGWINSZ, &size) != 0) return 0;  // no size known: 80 columns
  return size.ws_col;
}

namespace {

/// A block of a regular-file standard input: 8 KiB, so that a 1 MiB answer takes
/// 128 reads. Static: a run must fit in a small stack.
constexpr std::size_t kBlockSize = 8192;
unsigned char blockBytes[kBlockSize];

/// readOneByte's answer when a non-blocking descriptor has nothing yet.
constexpr int kNothingYet = -100;

/// One byte of standard input, kEndOfInput, or kNothingYet when the descriptor
/// is non-blocking (O_NONBLOCK left on a shared description) and no byte has
/// come yet: that is never the end of the input.
int readOneByte() {
  unsigned char byte;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
    return KeyInput::kEndOfInput;  // end of file, or a read error: no byte will come
  }
}

/// Waits up to `milliseconds` (-1: no limit) for a byte of standard input or a
/// screen change; standard input first when both are there, so that a key's
/// sequence is never split by it.
int waitForByte(int milliseconds) {
  const int screenChanges = terminal::screenChangeDescriptor();
  struct pollfd requests[2] = {{STDIN_FILENO, POLLIN, 0}, {screenChanges, POLLIN, 0}};
  const nfds_t count = screenChanges >= 0 ? 2 : 1;
  for (;;) {
    const int ready = poll(requests, count, milliseconds);
    if (ready < 0 && errno == EINTR) continue;  // the signal's word is in the pipe
    if (ready < 0) return KeyInput::kEndOfInput;
    if (ready == 0) return KeyInput::kTimedOut;
    if (requests[0].revents != 0) {
      const int byte = readOneByte();  // a byte, the end or an error
      if (byte != kNothingYet) return byte;
      continue;  // taken by another reader of the description: wait again
    }
    if (terminal::takeScreenChange()) return KeyInput::kScreenChanged;
  }
}

}  // namespace

void PosixKeyInput::chooseMode() {
  struct stat status;
  if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    const off_t offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (offset >= 0) {
      mode_ = Mode::kBlocks;
      blockOffset_ = offset;
      return;
    }
  }
  mode_ = Mode::kBytes;
}

bool PosixKeyInput::readNextBlock() {
  if (ended_) return false;
  blockOffset_ += static_cast<std::int64_t>(blockLength_);
  blockLength_ = 0;
  used_ = 0;
  ssize_t got;
  do {
    got = pread(STDIN_FILENO, blockBytes, kBlockSize, static_cast<off_t>(blockOffset_));
  } while (got < 0 && errno == EINTR);
  readAhead_ = true;
  if (got <= 0) {
    ended_ = true;  // the end of the file, or a read error: no byte will come
    return false;
  }
  blockLength_ = static_cast<std::size_t>(got);
  return true;
}

int PosixKeyInput::nextBlockByte() {
  if (used_ == blockLength_ && !readNextBlock()) return kEndOfInput;
  return blockBytes[used_++];
}

int PosixKeyInput::readByte() {
  // The usual byte of a file: the next one of the block in hand.
  if (mode_ == Mode::kBlocks && used_ < blockLength_) return blockBytes[used_++];
  return readByteInFull();
}

[[gnu::noinline]] int PosixKeyInput::readByteInFull() {
  if (mode_ == Mode::kUnknown) chooseMode();
  if (mode_ == Mode::kBlocks) return nextBlockByte();  // a file is never a terminal
  // Without screen changes to watch (standard input is no terminal) a read
  // waits by itself, unless the descriptor is non-blocking.
  if (terminal::screenChangeDescriptor() < 0) {
    const int byte = readOneByte();
    if (byte != kNothingYet) return byte;
  }
  return waitForByte(-1);
}

int PosixKeyInput::readByteWithin(int milliseconds) {
  if (mode_ == Mode::kUnknown) chooseMode();
  if (mode_ == Mode::kBlocks) return nextBlockByte();  // a file never keeps one waiting
  return waitForByte(milliseconds);
}

bool PosixKeyInput::byteWaiting() {
  if (mode_ == Mode::kBlocks && used_ < blockLength_) return true;
  struct pollfd request {
    STDIN_FILENO, POLLIN, 0
  };
  for (;;) {
    const int ready = poll(&request, 1, 0);
    if (ready >= 0) return ready > 0 && (request.revents & POLLIN) != 0;
    if (errno != EINTR) return false;
  }
}

std::string_view PosixKeyInput::bytesAhead() {
  if (mode_ == Mode::kUnknown) chooseMode();
  if (mode_ != Mode::kBlocks || (used_ == blockLength_ && !readNextBlock())) return {};
  return std::string_view(reinterpret_cast<const char*>(blockBytes) + used_, blockLength_ - used_);
}

void PosixKeyInput::giveBackUnread() {
  if (mode_ != Mode::kBlocks || !readAhead_) return;
  // Just after the last byte handed out: what follows is left for the next reader.
  (void)lseek(STDIN_FILENO, static_cast<off_t>(blockOffset_ + static_cast<std::int64_t>(used_)),
              SEEK_SET);
  readAhead_ = false;
}

void PosixKeyInput::discardPending() { terminal::discardTypeAhead(); }

}  // namespace mervantic
