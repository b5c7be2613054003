#include "runtime/signals-posix.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>

#include "console/terminal-posix.h"

namespace mervantic::signals {
namespace {

/// SIGTERM and SIGHUP end every run cleanly, terminal or not: each waits while
/// held, so that the record's write is never cut short by the program's end.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};

/// The other signals whose default action ends the process and that come from
/// outside at any moment (with the real-time signals). With a terminal involved
/// each ends the program cleanly too (puts the terminal back); without one
/// their default action is the same end, so nothing is installed for them.
/// Held either way. SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ are not among them:
/// they are ignored. SIGPWR and SIGSTKFLT are Linux's, and not on every one of
/// its architectures (mips has no SIGSTKFLT).
constexpr int kOtherOutsideSignals[] = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

/// Signals the program's own faults raise (or abort): with a terminal involved
/// each puts it back on the alternate stack, so that a stack overflow can still
/// do it, and ends the process by the same signal. Never held: blocking one
/// would not stop it, only lose the handler.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

/// What the record's write holds back and what waits while a handler runs:
/// every ending signal from outside, and with a terminal SIGTSTP. Built once,
/// before any handler goes in; only read afterwards.
sigset_t heldSet;

/// The signals that heldSet leaves out: every one but those, which leaves the
/// ending signals from outside (kEndingSignals, kOtherOutsideSignals, the
/// real-time signals) with fewer calls than adding them one by one. Out are the
/// ignored ones, the faults' (kFaultSignals), and those of the job, the child
/// and the window, which end nothing (SIGKILL and SIGSTOP cannot be held).
constexpr int kNeverHeld[] = {SIGINT,  SIGQUIT, SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS,
                              SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS,  SIGCHLD,
                              SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};

void setDefaultAndRaise(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Cannot fail for a valid signal number other than SIGKILL and SIGSTOP.
  static_cast<void>(sigaction(signalNumber, &action, nullptr));
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  static_cast<void>(sigprocmask(SIG_UNBLOCK, &unblock, nullptr));
  raise(signalNumber);
}

void endBySignal(int signalNumber) {
  const int savedErrno = errno;
  terminal::restore(true);
  // Open files close with the process; nothing of them is held in buffers. A
  // fault signal comes back as soon as the handler returns, now by default.
  setDefaultAndRaise(signalNumber);
  errno = savedErrno;
}

void installHandler(int signalNumber, void (*handler)(int));

// The SIGCONT handler ran during the stop that stopBySignal made itself.
volatile std::sig_atomic_t continueSeen = 0;

void continueAfterStop(int) {
  const int savedErrno = errno;
  continueSeen = 1;
  terminal::resume();
  terminal::noteScreenChange();  // the line editor shows its line again
  errno = savedErrno;
}

void windowResized(int) { terminal::noteScreenChange(); }

void stopBySignal(int signalNumber) {
  const int savedErrno = errno;
  terminal::suspend();
  continueSeen = 0;
  setDefaultAndRaise(signalNumber);  // stops here until SIGCONT
  installHandler(signalNumber, stopBySignal);
  // SIGCONT was ignored at start, so its handler did not run: resume here.
  if (!continueSeen) {
    terminal::resume();
    terminal::noteScreenChange();
  }
  errno = savedErrno;
}

/// The setting of the program's handlers: the system calls restarted, on the
/// alternate stack, and every held signal waiting while a handler runs.
struct sigaction handlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  action.sa_mask = heldSet;
  return action;
}

/// Installs `action` for the signal, unless the signal was ignored when the
/// program started (nohup, a background job): then it stays ignored, and no
/// handler is ever in place for it.
void installHandler(int signalNumber, const struct sigaction& action) {
  struct sigaction old;
  if (sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  // A valid signal with a valid action: this cannot fail.
  static_cast<void>(sigaction(signalNumber, &action, nullptr));
}

void installHandler(int signalNumber, void (*handler)(int)) {
  installHandler(signalNumber, handlerAction(handler));
}

/// Room for the handlers when the program's own stack is used up.
alignas(16) char alternateStack[32 * 1024];

}  // namespace

void installDispositions(bool terminalInvolved) {
  // One setting of each kind, changed only in its handler from call to call.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  // SIGXFSZ: a file-size limit makes the write fail with EFBIG, a short write.
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    static_cast<void>(sigaction(signalNumber, &ignored, nullptr));  // cannot fail
  }

  // Every signal from outside that ends the process is held, handled or not: a
  // held one that keeps its default action still ends the run once released.
  sigfillset(&heldSet);
  for (const int signalNumber : kNeverHeld) sigdelset(&heldSet, signalNumber);
  // Every handler runs here, so a signal's frame (some KiB with the processor's
  // full state) never has to fit below the deepest frame of the run.
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  // Without it (it cannot fail with this size) the handlers run on the stack.
  static_cast<void>(sigaltstack(&stack, nullptr));
  if (terminalInvolved) sigaddset(&heldSet, SIGTSTP);  // the stop puts the terminal back

  // Held while the handlers go in: a signal that was ignored at start and comes
  // in the moment before its SIG_IGN is put back is then discarded, not handled.
  holdEndingSignals();
  struct sigaction action = handlerAction(endBySignal);
  for (const int signalNumber : kEndingSignals) installHandler(signalNumber, action);
  if (terminalInvolved) {
    for (const int signalNumber : kOtherOutsideSignals) installHandler(signalNumber, action);
#ifdef SIGRTMIN  // not on every system
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
      installHandler(signalNumber, action);
    }
#endif
    for (const int signalNumber : kFaultSignals) installHandler(signalNumber, action);
    // A stop and a continue concern only the terminal: without one their
    // default actions are all there is to them.
    action.sa_handler = stopBySignal;
    installHandler(SIGTSTP, action);
    action.sa_handler = continueAfterStop;
    installHandler(SIGCONT, action);
    action.sa_handler = windowResized;
    installHandler(SIGWINCH, action);
  }
  releaseEndingSignals();
}

void holdEndingSignals() {
  static_cast<void>(sigprocmask(SIG_BLOCK, &heldSet, nullptr));  // a valid set cannot fail
}

void releaseEndingSignals() { static_cast<void>(sigprocmask(SIG_UNBLOCK, &heldSet, nullptr)); }

}  // namespace mervantic::signals
