#ifndef MERVANTIC_TESTS_SUPPORT_TERMINAL_TEST_H
#define MERVANTIC_TESTS_SUPPORT_TERMINAL_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tmux_session.h"

namespace mervantic::testing {

/// The fixture of the tests on a real terminal: skipped, with the reason, where
/// tmux cannot run.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = TmuxSession::unavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

/// Names each instance of a table by its case's name.
struct ByName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.name;
  }
};

}  // namespace mervantic::testing

#endif
