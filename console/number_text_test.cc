#include "console/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
    EXPECT_EQ(text.data(), buffer.data());  // in the caller's buffer, nothing allocated
  }
}

}  // namespace
}  // namespace mervantic
