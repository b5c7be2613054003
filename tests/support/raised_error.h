#ifndef MERVANTIC_TESTS_SUPPORT_RAISED_ERROR_H
#define MERVANTIC_TESTS_SUPPORT_RAISED_ERROR_H

#include <cstdint>

#include "base/run_time_error.h"

namespace mervantic {

/// How a test gets back from a raise or an exit: by a C++ exception, thrown
/// from test code (this handler, RecordingProcess's exit, ThrowingBreakHandler)
/// and caught in test code. The tests link the program's code as the library
/// mervantic_core, which is compiled with exceptions (the program itself is
/// not), so the exception passes through its frames on every ABI, whether or
/// not the target has unwind tables by default, and the destructors on the way
/// run as in any C++ code. The program never runs those: a way out of its
/// Termination first ends what open scopes hold (a Batch's gathered output, the
/// ending signals held), and the exit ends the process. Their destructors find
/// nothing left to end after that, and this is checked: while an exit unwinds,
/// the fakes note whatever such a destructor still gives back, and the exit
/// itself with the signals held (left_open.h); the test listener fails the test
/// (test_main.cc). Chosen over death tests (a fork for each of several thousand
/// checks); the price is a second compile of the program's sources.
///
/// The handler of every raise in a test process: throws RunTimeError(code).
class ThrowingRaiseHandler final : public RaiseHandler {
 public:
  [[noreturn]] void takeRaisedError(std::uint16_t code) override { throw RunTimeError(code); }
};

/// The test process's own handler, installed before main by raise_throws.cc
/// (which every executable linking the test support compiles), and again after
/// each test by the test listener (test_main.cc).
ThrowingRaiseHandler& testRaiseHandler();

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
