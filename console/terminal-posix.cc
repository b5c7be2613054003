#include "console/terminal-posix.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "console/screen.h"
#include "console/standard_io-posix.h"

namespace mervantic::terminal {
namespace {

// Process-wide by nature: the signal handlers reach the terminal through these.
struct termios savedSettings;
struct termios editingSettings;
volatile std::sig_atomic_t settingsSaved = 0;
volatile std::sig_atomic_t editingModeOn = 0;
// Set by restore(): the run is over, and a SIGCONT leaves the terminal alone.
volatile std::sig_atomic_t runEnded = 0;
volatile std::sig_atomic_t screenDescriptor = -1;
volatile std::sig_atomic_t screenChangeRead = -1;
volatile std::sig_atomic_t screenChangeWrite = -1;
volatile std::sig_atomic_t screenTouched = 0;
const char* cursorRestore = nullptr;
std::size_t cursorRestoreLength = 0;
/// Bytes the console notes after each unit of screen output, kept in a copy for a
/// signal handler to write. A handler that comes while they are being noted finds
/// them marked not ready and writes nothing.
template <std::size_t kCapacity>
struct NotedBytes {
  char bytes[kCapacity];
  std::size_t length = 0;
  volatile std::sig_atomic_t ready = 0;

  void note(const char* sequence, std::size_t count) {
    if (count > kCapacity) return;  // no sequence noted here is that long
    ready = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(bytes, sequence, count);
    length = count;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ready = 1;
  }
  std::string_view view() const { return ready ? std::string_view(bytes, length) : ""; }
};

// The cursor's present state, written by resume().
NotedBytes<32> cursorState;
// What ends the echo's row (standard output redirected), written by restore(true)
// before the cursor's restore.
NotedBytes<Screen::kMaxRowEndingBytes> rowEnding;

void applySettings(const struct termios& settings, int action) {
  // EINTR is the only failure worth another try; a terminal that refuses the
  // settings keeps its own, which is all that can be done.
  while (tcsetattr(STDIN_FILENO, action, &settings) != 0 && errno == EINTR) {
  }
}

/// The saved settings back, and only then the mode marked off: a signal that ends the
/// program at any moment before the mark finds the mode on and puts the settings back
/// itself (the same settings twice do no harm), so that none can leave the terminal in
/// the editing mode, however long the drain of the last output takes.
void putSavedSettingsBack() {
  if (!editingModeOn || !settingsSaved) return;
  applySettings(savedSettings, TCSADRAIN);
  editingModeOn = 0;
}

void writeNoted(std::string_view bytes) {
  if (screenTouched && screenDescriptor >= 0 && !bytes.empty()) writeFully(screenDescriptor, bytes);
}

void writeCursorRestore() {
  if (screenTouched && screenDescriptor >= 0 && cursorRestoreLength > 0) {
    writeFully(screenDescriptor, std::string_view(cursorRestore, cursorRestoreLength));
  }
}

/// A pipe with both ends non-blocking and close-on-exec: pipe2 where the system
/// has it, else pipe and fcntl (no other thread can start a program meanwhile).
bool openScreenChangePipe(int ends[2]) {
#if MERVANTIC_HAVE_PIPE2
  return pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0;
#else
  if (pipe(ends) != 0) return false;
  for (int end = 0; end < 2; ++end) {
    const int statusFlags = fcntl(ends[end], F_GETFL);
    if (statusFlags < 0 || fcntl(ends[end], F_SETFL, statusFlags | O_NONBLOCK) != 0 ||
        fcntl(ends[end], F_SETFD, FD_CLOEXEC) != 0) {
      // Just made and never used: closing them loses nothing.
      static_cast<void>(close(ends[0]));
      static_cast<void>(close(ends[1]));
      return false;
    }
  }
  return true;
#endif
}

}  // namespace

bool enterEditingMode() {
  if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return false;
  editingSettings = savedSettings;
  editingSettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  editingSettings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  editingSettings.c_cc[VMIN] = 1;
  editingSettings.c_cc[VTIME] = 0;
  settingsSaved = 1;
  // Marked on first: a signal during the change then puts the saved settings
  // back, which does no harm if the change had not yet been made.
  editingModeOn = 1;
  applySettings(editingSettings, TCSANOW);
  // Without the pipe a resize is simply not shown until the next key.
  int ends[2];
  if (openScreenChangePipe(ends)) {
    screenChangeRead = ends[0];
    screenChangeWrite = ends[1];
  }
  return true;
}

void restore(bool cursorToo) {
  runEnded = 1;
  if (cursorToo) {
    writeNoted(rowEnding.view());
    writeCursorRestore();
  }
  putSavedSettingsBack();
}

void suspend() {
  writeCursorRestore();
  putSavedSettingsBack();
}

void resume() {
  if (runEnded) return;
  if (settingsSaved) {
    applySettings(editingSettings, TCSANOW);
    editingModeOn = 1;
  }
  writeNoted(cursorState.view());
}

void noteScreen(int descriptor, const char* restoreSequence, std::size_t length) {
  cursorRestore = restoreSequence;
  cursorRestoreLength = length;
  screenDescriptor = descriptor;
}

void noteScreenTouched() { screenTouched = 1; }

void noteCursorState(const char* sequence, std::size_t length) {
  cursorState.note(sequence, length);
}

void noteRowEnding(const char* sequence, std::size_t length) { rowEnding.note(sequence, length); }

void noteScreenChange() {
  if (screenChangeWrite < 0) return;
  const int savedErrno = errno;
  const char word = 1;
  // A full pipe (EAGAIN) holds a word already, which is all that is needed. (The
  // result is kept in a variable: a fortified write() may not be cast to void.)
  const ssize_t written = write(screenChangeWrite, &word, 1);
  static_cast<void>(written);
  errno = savedErrno;
}

int screenChangeDescriptor() { return screenChangeRead; }

bool takeScreenChange() {
  if (screenChangeRead < 0) return false;
  bool taken = false;
  char words[64];
  for (;;) {
    const ssize_t got = read(screenChangeRead, words, sizeof words);
    if (got > 0) {
      taken = true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return taken;  // empty (EAGAIN): every word is taken
    }
  }
}

void discardTypeAhead() {
  // Not a terminal (or one that refuses): there is nothing typed ahead to drop.
  static_cast<void>(tcflush(STDIN_FILENO, TCIFLUSH));
}

}  // namespace mervantic::terminal
