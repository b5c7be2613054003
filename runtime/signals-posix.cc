#include "runtime/signals-posix.h"

#include <signal.h>

#include <cerrno>
#include <initializer_list>

#include "console/terminal-posix.h"

namespace mervantic::signals {
namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTSTP);
  return set;
}

void setDefaultAndRaise(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signalNumber);
}

void endBySignal(int signalNumber) {
  const int savedErrno = errno;
  terminal::restore(true);
  // Open files close with the process; nothing of them is held in buffers.
  setDefaultAndRaise(signalNumber);
  errno = savedErrno;  // not reached: the default action ends the process
}

void installHandler(int signalNumber, void (*handler)(int));

void continueAfterStop(int) {
  const int savedErrno = errno;
  terminal::reenterEditingMode();
  errno = savedErrno;
}

void stopBySignal(int signalNumber) {
  const int savedErrno = errno;
  terminal::restore(true);
  setDefaultAndRaise(signalNumber);  // stops here until SIGCONT
  installHandler(signalNumber, stopBySignal);
  terminal::reenterEditingMode();
  errno = savedErrno;
}

/// The setting of the program's handlers: the system calls restarted, and
/// both ending signals waiting while either handler runs.
struct sigaction handlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  return action;
}

/// Installs `action` for the signal, unless the signal was ignored when the
/// program started (nohup, a background job): then it stays ignored. The old
/// setting comes back from the same call, so the usual case costs one call.
void installHandler(int signalNumber, const struct sigaction& action) {
  struct sigaction old;  // filled in by a sigaction that succeeds
  if (sigaction(signalNumber, &action, &old) == 0 && old.sa_handler == SIG_IGN) {
    sigaction(signalNumber, &old, nullptr);
  }
}

void installHandler(int signalNumber, void (*handler)(int)) {
  installHandler(signalNumber, handlerAction(handler));
}

}  // namespace

void installDispositions() {
  // One setting of each kind, changed only in its handler from call to call.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGPIPE}) {
    sigaction(signalNumber, &ignored, nullptr);
  }

  // Held while the handlers go in: a signal that was ignored at start and comes
  // in the moment before its SIG_IGN is put back is then discarded, not handled.
  holdEndingSignals();
  struct sigaction action = handlerAction(endBySignal);
  installHandler(SIGTERM, action);
  installHandler(SIGHUP, action);
  action.sa_handler = stopBySignal;
  installHandler(SIGTSTP, action);
  action.sa_handler = continueAfterStop;
  installHandler(SIGCONT, action);
  releaseEndingSignals();
}

void holdEndingSignals() {
  const sigset_t set = endingSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseEndingSignals() {
  const sigset_t set = endingSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace mervantic::signals
