#ifndef MERVANTIC_TESTS_SUPPORT_THROWING_BREAK_HANDLER_H
#define MERVANTIC_TESTS_SUPPORT_THROWING_BREAK_HANDLER_H

#include "console/line_editor.h"

namespace mervantic {

/// What a ThrowingBreakHandler throws.
struct BreakReported {};

/// A BreakHandler for tests: the break leaves readInputLine by a BreakReported.
class ThrowingBreakHandler final : public BreakHandler {
 public:
  [[noreturn]] void reportBreak() override { throw BreakReported{}; }
};

}  // namespace mervantic

#endif
