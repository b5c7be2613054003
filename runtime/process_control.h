#ifndef MERVANTIC_RUNTIME_PROCESS_CONTROL_H
#define MERVANTIC_RUNTIME_PROCESS_CONTROL_H

#include "base/run_time_error.h"

namespace mervantic {

/// The seam in front of the process itself: what start-up changed and has to be
/// put back, the holding off of the ending signals, the key wait's pause and the
/// exit. The POSIX implementation is runtime/process-posix.cc; tests record calls
/// and turn the exit into a way back to the test.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;

  /// Puts back exactly what start-up changed: the terminal's settings and the
  /// signal dispositions. Safe to call more than once.
  virtual void restoreStartUpState() = 0;

  /// Ends the process with `status`; nothing is buffered, so nothing is lost.
  [[noreturn]] void exitProcess(int status) {
    endProcess(status);
    __builtin_trap();  // endProcess never comes back
  }

  /// While held, an ending signal from outside (SIGTERM, SIGHUP, ...) or
  /// SIGTSTP waits until release: the record's write, its putting back and its
  /// flush are never cut in half by the program's own ending, and the
  /// confirmation of what was written comes before it.
  virtual void holdEndingSignals() = 0;
  virtual void releaseEndingSignals() = 0;

  /// The short pause of the key wait (about a tenth of a second).
  virtual void pauseBeforeKeyWait() = 0;

 protected:
  /// Ends the process (or, in a test, leaves by an exception); never returns.
  [[noreturn]] virtual void endProcess(int status) = 0;
};

/// Holds the ending signals for a scope; an error raised inside it is
/// reported only after the signals are released again.
class EndingSignalsHeld final : ScopeEndingBeforeReport {
 public:
  explicit EndingSignalsHeld(ProcessControl& process) : process_(process) {
    process_.holdEndingSignals();
  }
  ~EndingSignalsHeld() { closeScope(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  void endScope() override { process_.releaseEndingSignals(); }

  ProcessControl& process_;
};

}  // namespace mervantic

#endif
