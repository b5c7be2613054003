#ifndef MERVANTIC_RUNTIME_PROCESS_CONTROL_H
#define MERVANTIC_RUNTIME_PROCESS_CONTROL_H

namespace mervantic {

/// The seam in front of the process itself: what start-up changed and has to be
/// put back, the holding off of the ending signals, the key wait's pause and the
/// exit. The POSIX implementation is runtime/process-posix.cc; tests record calls
/// and turn the exit into a way back to the test.
class ProcessControl {
 public:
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
  /// confirmation of what was written comes before it. Holds do not nest: a
  /// release ends the hold, and releasing signals that are not held does
  /// nothing (the Termination releases them at every way out, whether a hold
  /// is open or not).
  void holdEndingSignals() {
    if (held_) return;
    held_ = true;
    blockEndingSignals();
  }
  void releaseEndingSignals() {
    if (!held_) return;
    held_ = false;
    unblockEndingSignals();
  }
  bool endingSignalsHeld() const { return held_; }

  /// The short pause of the key wait (about a tenth of a second).
  virtual void pauseBeforeKeyWait() = 0;

 protected:
  /// Never destroyed through this type, so its destructor is not virtual.
  ~ProcessControl() = default;
  /// Ends the process (or, in a test, leaves by an exception); never returns.
  [[noreturn]] virtual void endProcess(int status) = 0;
  /// The holding and releasing themselves.
  virtual void blockEndingSignals() = 0;
  virtual void unblockEndingSignals() = 0;

 private:
  bool held_ = false;
};

/// Holds the ending signals for a scope. A way out of the program never
/// returns to it: the Termination releases the signals itself before its
/// report, and the end of the scope then finds nothing to release.
class EndingSignalsHeld {
 public:
  explicit EndingSignalsHeld(ProcessControl& process) : process_(process) {
    process_.holdEndingSignals();
  }
  ~EndingSignalsHeld() { process_.releaseEndingSignals(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  ProcessControl& process_;
};

}  // namespace mervantic

#endif
