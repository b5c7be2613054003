/*
 * Forwards terminal and signal work to their modules; exits and sleeps through direct POSIX calls.
 */
#include "runtime/process-posix.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/terminal-posix.h"
#include "runtime/signals-posix.h"

namespace mervantic {

void PosixProcessControl::restoreStartUpState() { terminal::restore(false); }

// Runs no atexit handlers or static destructors.
void PosixProcessControl::endProcess(int status) { _exit(status); }

void PosixProcessControl::blockEndingSignals() { signals::holdEndingSignals(); }

void PosixProcessControl::unblockEndingSignals() { signals::releaseEndingSignals(); }

void PosixProcessControl::pauseBeforeKeyWait() {
  struct timespec pause {
    0, 100'000'000
  };
  // A signal leaves the unslept remainder in pause, so retrying completes the 0.1 seconds without
  // restarting it.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace mervantic
