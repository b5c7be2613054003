#ifndef MERVANTIC_TESTS_SUPPORT_PATIENCE_H
#define MERVANTIC_TESTS_SUPPORT_PATIENCE_H

#include <chrono>

namespace mervantic::testing {

/// MERVANTIC_TEST_PATIENCE, the factor on every deadline a test waits with (and on
/// ctest's time limits, tests/patience/): a whole number of 1 or more, 1 when unset or
/// empty. Any other value is an error (std::runtime_error) that says so.
int testPatience();

/// `deadline` times testPatience(): how long a wait for what must come may take here.
std::chrono::milliseconds patient(std::chrono::milliseconds deadline);

}  // namespace mervantic::testing

#endif
