#include "base/run_time_error.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/raised_error.h"

namespace mervantic {
namespace {

// What the handler below did.
std::string events;

// Stands for the program's handler: it notes the error and ends the raise by an
// exception of its own, as the program's would by ending the process.
struct Finished {};
class NotingHandler final : public RaiseHandler {
 public:
  [[noreturn]] void takeRaisedError(std::uint16_t code) override {
    events += "report " + std::to_string(code) + ";";
    throw Finished{};
  }
};

class RaiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    replaced_ = setRaiseHandler(&handler_);
  }
  void TearDown() override { setRaiseHandler(replaced_); }

  NotingHandler handler_;
  RaiseHandler* replaced_ = nullptr;
};

TEST_F(RaiseTest, TheHandlerTakesTheErrorWhereItIsRaised) {
  EXPECT_THROW(raiseRunTimeError(62), Finished);
  EXPECT_EQ(events, "report 62;");
}

TEST_F(RaiseTest, InstallingAHandlerGivesTheOneItReplaces) {
  NotingHandler other;
  EXPECT_EQ(setRaiseHandler(&other), &handler_);
  EXPECT_EQ(setRaiseHandler(&handler_), &other);
}

TEST(RaiseWithoutHandlerTest, ARaiseWithNoHandlerEndsTheProcess) {
  EXPECT_DEATH(
      {
        setRaiseHandler(nullptr);
        raiseRunTimeError(6);
      },
      "");
}

TEST(RaiseInTestsTest, TheTestsHandlerThrowsTheError) {
  EXPECT_EQ(raised([] { raiseRunTimeError(70); }), 70);
}

}  // namespace
}  // namespace mervantic
