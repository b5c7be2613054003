// The main of every GoogleTest executable: GoogleTest's own, with one listener
// more. After each test it fails the test if a scope was left open at an exit
// of the program (left_open.h): the check that a raise or an exit never relies
// on a destructor that the real program does not run. It also puts back the
// test process's raise handler, whatever the test installed (a run's or its own
// Termination), so that no test starts with another test's handler.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/run_time_error.h"
#include "tests/support/left_open.h"
#include "tests/support/raised_error.h"

namespace {

class LeftOpenListener final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { mervantic::testing::takeLeftOpen(); }

  // Called before the result printer's OnTestEnd, so the failure is shown with the test.
  void OnTestEnd(const ::testing::TestInfo&) override {
    // A table of cases may note the same thing in each: each kind once, with its count.
    std::map<std::string, int> noted;
    for (const std::string& what : mervantic::testing::takeLeftOpen()) ++noted[what];
    for (const auto& [what, count] : noted) {
      ADD_FAILURE() << "left open at an exit of the program: " << what << " (" << count
                    << (count == 1 ? " time)" : " times)");
    }
    mervantic::setRaiseHandler(&mervantic::testRaiseHandler());
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeftOpenListener);
  return RUN_ALL_TESTS();
}
