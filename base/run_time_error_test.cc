#include "base/run_time_error.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/raised_error.h"

namespace mervantic {
namespace {

std::vector<std::uint16_t> taken;

// Stands for the program's handler: it ends the raise by an exception of its
// own, as the program's would by ending the process.
struct Finished {};
void takeAndFinish(std::uint16_t code) {
  taken.push_back(code);
  throw Finished{};
}
void decline(std::uint16_t code) { taken.push_back(code); }

class RaiseHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { taken.clear(); }
  void TearDown() override { setRaiseHandler(nullptr); }
};

TEST_F(RaiseHandlerTest, WithoutAHandlerEveryRaiseThrows) {
  EXPECT_EQ(raised([] { raiseRunTimeError(6); }), 6);
}

TEST_F(RaiseHandlerTest, TheHandlerTakesTheErrorWhereItIsRaised) {
  setRaiseHandler(takeAndFinish);
  EXPECT_THROW(raiseRunTimeError(62), Finished);
  EXPECT_EQ(taken, std::vector<std::uint16_t>{62});
}

TEST_F(RaiseHandlerTest, InsideAScopeThatMustEndFirstTheErrorIsThrown) {
  setRaiseHandler(takeAndFinish);
  {
    const UnwindBeforeReport outer;
    {
      const UnwindBeforeReport inner;
      EXPECT_EQ(raised([] { raiseRunTimeError(61); }), 61);
    }
    EXPECT_EQ(raised([] { raiseRunTimeError(61); }), 61);
  }
  EXPECT_TRUE(taken.empty());
  // Both scopes closed: the handler again.
  EXPECT_THROW(raiseRunTimeError(64), Finished);
  EXPECT_EQ(taken, std::vector<std::uint16_t>{64});
}

TEST_F(RaiseHandlerTest, AHandlerThatDeclinesLeavesTheThrow) {
  setRaiseHandler(decline);
  EXPECT_EQ(raised([] { raiseRunTimeError(70); }), 70);
  EXPECT_EQ(taken, std::vector<std::uint16_t>{70});
}

}  // namespace
}  // namespace mervantic
