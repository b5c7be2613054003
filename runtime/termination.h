#ifndef MERVANTIC_RUNTIME_TERMINATION_H
#define MERVANTIC_RUNTIME_TERMINATION_H

#include <cstdint>

#include "base/run_time_error.h"
#include "runtime/error_report.h"

namespace mervantic {

class Console;
class FileAccess;
class ProcessControl;

/// What the key wait and the break need of the keyboard.
class KeyboardControl {
 public:
  /// Throws away every key typed and not yet read.
  virtual void discardTypedKeys() = 0;
  /// Waits for one key and throws it away (with the rest of its escape sequence).
  virtual void waitForKey() = 0;

 protected:
  /// Never destroyed through this type, so its destructor is not virtual.
  ~KeyboardControl() = default;
};

/// The exit statuses a caller sees. A fatal report of error N (1 to 255) ends
/// with N, a report of a higher code with 255.
inline constexpr int kStatusSuccess = 0;
inline constexpr int kStatusRefused = 1;
inline constexpr int kStatusBreak = 130;  ///< as a shell reports Ctrl+C
inline constexpr int kStatusUnprintable = 255;

/// The exit status after a fatal report of `code`.
constexpr int exitStatusForReport(std::uint16_t code) {
  return code >= 1 && code <= 255 ? code : kStatusUnprintable;
}

/// Every way out of the program: endProgram, reportBreak, the fatal report and
/// finishProgram under them. Each first ends what a scope still holds open (the
/// output gathered in a Batch is delivered, the ending signals held are
/// released: the way out never returns to those scopes), then closes every open
/// file, performs the key wait when an error is pending and both standard
/// handles are terminals, restores the console and what start-up changed, and
/// exits. None of them returns.
///
/// The run's raise handler (runProgram installs it): an error raised anywhere,
/// a failing close while finishing included, is reported where it is raised
/// (the fatal report, then finishing again).
class Termination final : public RaiseHandler {
 public:
  Termination(Console& console, FileAccess& files, KeyboardControl& keyboard,
              ProcessControl& process);
  Termination(const Termination&) = delete;
  Termination& operator=(const Termination&) = delete;

  /// The raise handler: reportFatalError.
  [[noreturn]] void takeRaisedError(std::uint16_t code) override;

  /// The code being reported while the program ends; 0 during a normal run.
  std::uint16_t pendingErrorCode() const { return pendingErrorCode_; }

  /// The location a RunTimeError raised from here on is reported at: the edit
  /// flow names each of its calls before it makes it.
  void setLocation(std::uint16_t offset) { location_ = {kCodeSegment, offset}; }
  ErrorLocation location() const { return location_; }

  /// End with no error pending: finishProgram, then `status` (kStatusSuccess, or
  /// kStatusRefused after the refusal).
  [[noreturn]] void endProgram(int status = kStatusSuccess);
  /// Closes every file (a failed close raises: its report, then finishing starts
  /// again from the files still open), the key wait when it is due, closeConsole,
  /// what start-up changed, exit. A failed close makes the status that of its own
  /// report.
  [[noreturn]] void finishProgram();
  /// Ctrl+C in the line editor: the typed keys thrown away, "*Break*", finishing,
  /// status kStatusBreak.
  [[noreturn]] void reportBreak();
  /// The fatal report of `code` at the current location, then finishing, status
  /// exitStatusForReport(code).
  [[noreturn]] void reportFatalError(std::uint16_t code);
  /// R6002 or R6003: its report, finishing without the key wait, status 255.
  /// No run calls it (the floating point is always there and nothing divides
  /// integers); it stays so that this way out keeps its report and status.
  [[noreturn]] void reportFloatingPointFailure(FloatingPointFailure failure);

 private:
  /// Delivers what open Batches gathered and releases the ending signals.
  void endOpenScopes();
  void writeReport(std::uint16_t code);
  void keyWait();

  Console& console_;
  FileAccess& files_;
  KeyboardControl& keyboard_;
  ProcessControl& process_;
  std::uint16_t pendingErrorCode_ = 0;
  ErrorLocation location_{kCodeSegment, 0};
  int exitStatus_ = 0;
  bool keyWaitAllowed_ = true;
};

}  // namespace mervantic

#endif
