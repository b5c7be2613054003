#ifndef MERVANTIC_TESTS_SUPPORT_RAISED_ERROR_H
#define MERVANTIC_TESTS_SUPPORT_RAISED_ERROR_H

#include <cstdint>

#include "base/run_time_error.h"

namespace mervantic {

/// The error number `action` raises, 0 when it raises none.
template <typename Action>
std::uint16_t raised(Action&& action) {
  try {
    action();
  } catch (const RunTimeError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace mervantic

#endif
