#include "base/run_time_error.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/raised_error.h"

namespace mervantic {
namespace {

// What the scopes and the handler below did, in order.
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

// A scope that notes its end.
class NotedScope final : ScopeEndingBeforeReport {
 public:
  explicit NotedScope(const char* name) : name_(name) {}
  ~NotedScope() { closeScope(); }

 private:
  void endScope() override { events += std::string("end ") + name_ + ";"; }
  const char* name_;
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

TEST_F(RaiseTest, OpenScopesEndInnermostFirstBeforeTheReportAndOnlyOnce) {
  try {
    const NotedScope outer("outer");
    const NotedScope inner("inner");
    raiseRunTimeError(61);
  } catch (const Finished&) {
  }
  // The destructors ran after the raise and ended nothing again.
  EXPECT_EQ(events, "end inner;end outer;report 61;");
}

TEST_F(RaiseTest, AScopeThatHasEndedIsNoLongerEndedByARaise) {
  {
    const NotedScope outer("outer");
    { const NotedScope inner("inner"); }
    EXPECT_THROW(raiseRunTimeError(64), Finished);
  }
  EXPECT_EQ(events, "end inner;end outer;report 64;");
  events.clear();
  // Both ended: the next raise finds none open.
  EXPECT_THROW(raiseRunTimeError(6), Finished);
  EXPECT_EQ(events, "report 6;");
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
