#include "tests/support/patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace mervantic::testing {
namespace {

/// MERVANTIC_TEST_PATIENCE set to `value` (or unset) for one scope, then put back.
class PatienceVariable {
 public:
  explicit PatienceVariable(const char* value) {
    const char* old = std::getenv(kName);
    if (old != nullptr) old_ = old;
    if (value != nullptr) {
      setenv(kName, value, 1);
    } else {
      unsetenv(kName);
    }
  }
  ~PatienceVariable() {
    if (old_) {
      setenv(kName, old_->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }
  PatienceVariable(const PatienceVariable&) = delete;
  PatienceVariable& operator=(const PatienceVariable&) = delete;

 private:
  static constexpr const char* kName = "MERVANTIC_TEST_PATIENCE";
  std::optional<std::string> old_;
};

// The same rule as the scripts' (tests/scripts/lib/deadline.sh) and ctest's
// (tests/patience/): a whole number of 1 or more, 1 when unset or empty.
TEST(PatienceTest, AWholeFactorOfOneOrMore) {
  const struct {
    const char* value;
    int factor;  ///< 0: refused
  } cases[] = {
      {nullptr, 1}, {"", 1},   {"1", 1},   {"4", 4},  {"12", 12}, {"0", 0},
      {"03", 0},    {"-2", 0}, {"1.5", 0}, {"2x", 0}, {"x", 0},   {" 2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    PatienceVariable variable(c.value);
    if (c.factor == 0) {
      EXPECT_THROW(testPatience(), std::runtime_error);
    } else {
      EXPECT_EQ(testPatience(), c.factor);
      EXPECT_EQ(patient(std::chrono::seconds(60)), std::chrono::seconds(60 * c.factor));
    }
  }
}

}  // namespace
}  // namespace mervantic::testing
