#ifndef MERVANTIC_TESTS_SUPPORT_RAISED_ERROR_H
#define MERVANTIC_TESTS_SUPPORT_RAISED_ERROR_H

#include <cstdint>

#include "base/run_time_error.h"

namespace mervantic {

/// How a test gets back from a raise or an exit: by a C++ exception, thrown
/// from test code (this handler, RecordingProcess's exit, ThrowingBreakHandler)
/// and caught in test code. The program's library is built without exceptions
/// but with unwind tables (the x86-64 default of both compilers), so the
/// exception passes through its frames; none of their destructors runs on the
/// way. That is sound because nothing relies on one: a raise has ended every
/// ScopeEndingBeforeReport before the handler is called, an exit comes after
/// the finishing has closed everything, the run's objects are never destroyed
/// (a run always ends by the exit), and the objects a test owns live in its own
/// frames, which are compiled with exceptions and clean up. Chosen over death
/// tests (a fork for each of several thousand checks) and over a second build
/// of the program's sources with exceptions, so the tests run the very objects
/// the program is linked from.
///
/// The handler of every raise in a test process: throws RunTimeError(code).
/// Installed before main by raise_throws.cc, which every executable linking the
/// test support compiles; a Termination takes its place while it exists.
class ThrowingRaiseHandler final : public RaiseHandler {
 public:
  [[noreturn]] void takeRaisedError(std::uint16_t code) override { throw RunTimeError(code); }
};

/// The error number `action` raises, 0 when it raises none; the raise handler
/// is the throwing one for the action, whatever was installed.
template <typename Action>
std::uint16_t raised(Action&& action) {
  ThrowingRaiseHandler throwing;
  RaiseHandler* const replaced = setRaiseHandler(&throwing);
  std::uint16_t code = 0;
  try {
    action();
  } catch (const RunTimeError& error) {
    code = error.code();
  }
  setRaiseHandler(replaced);
  return code;
}

}  // namespace mervantic

#endif
