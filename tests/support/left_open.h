#ifndef MERVANTIC_TESTS_SUPPORT_LEFT_OPEN_H
#define MERVANTIC_TESTS_SUPPORT_LEFT_OPEN_H

#include <exception>
#include <string>
#include <vector>

namespace mervantic::testing {

/// What a scope left open at the program's exit: the exit ends the process on
/// the spot, so whatever a scope still held then (output gathered in a Batch,
/// the ending signals held) is never given back in a real run. In a test the
/// exit throws ProcessEnded instead, and the unwinding runs those scopes'
/// destructors; the fakes note each thing such a destructor gives back while
/// an exit unwinds (output delivered, signals released), and the exit itself
/// with the signals held. The test listener (test_main.cc) fails every test
/// during which one was noted.
void noteLeftOpen(std::string what);
/// Everything noted since the last call, in order; the list is empty after it.
std::vector<std::string> takeLeftOpen();

}  // namespace mervantic::testing

namespace mervantic {

/// What the exit of a RecordingProcess throws, in place of ending the test
/// process: the way back to the test (raised_error.h). It knows whether an exit
/// is unwinding the stack right now.
class ProcessEnded {
 public:
  explicit ProcessEnded(int exitStatus) : status(exitStatus) { ++inFlight_; }
  ProcessEnded(const ProcessEnded& other) : status(other.status) { ++inFlight_; }
  ProcessEnded& operator=(const ProcessEnded&) = default;
  ~ProcessEnded() { --inFlight_; }

  /// True from the exit until a test catches it: the frames between are being
  /// left, and their destructors run.
  static bool unwinding() { return inFlight_ > 0 && std::uncaught_exceptions() > 0; }

  int status;

 private:
  static inline int inFlight_ = 0;
};

}  // namespace mervantic

#endif
