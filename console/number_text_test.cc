#include "console/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mervantic {
namespace {

TEST(NumberTextTest, SignDigitsAndTrailingBlank) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, " 0 "},
      {7, " 7 "},
      {-7, "-7 "},
      {10, " 10 "},
      {123, " 123 "},
      {-100000, "-100000 "},
      {1000000000, " 1000000000 "},
      {2147483647, " 2147483647 "},
      {-2147483647, "-2147483647 "},
      {INT32_MIN, "-2147483648 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    NumberTextBuffer buffer;
    buffer.fill('#');
    const std::string_view text = numberText(c.value, buffer);
    EXPECT_EQ(std::string(text), c.text);
    // In the caller's buffer, up to its end: nothing allocated.
    EXPECT_EQ(text.data() + text.size(), buffer.data() + buffer.size());
  }
}

// Every digit count, both signs, at each power of ten and either side of it, and
// random values: the same digits as the standard library's.
TEST(NumberTextTest, TheDigitsOfEveryLength) {
  std::vector<std::int32_t> values = {INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::int64_t v : {power - 1, power, power + 1}) {
      values.push_back(static_cast<std::int32_t>(v));
      values.push_back(static_cast<std::int32_t>(-v));
    }
  }
  std::mt19937 random(12);
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<std::int32_t>(random()));
  for (const std::int32_t value : values) {
    NumberTextBuffer buffer;
    const std::string digits =
        std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
    EXPECT_EQ(std::string(numberText(value, buffer)), (value < 0 ? "-" : " ") + digits + " ")
        << value;
  }
}

}  // namespace
}  // namespace mervantic
