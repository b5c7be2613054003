/*
 * Reads the factor from the environment afresh at each call and scales deadlines by it, so a
 * changed variable counts at once.
 */
#include "tests/support/patience.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mervantic::testing {

int testPatience() {
  const char* value = std::getenv("MERVANTIC_TEST_PATIENCE");
  if (value == nullptr || *value == '\0') return 1;
  const std::string_view text(value);
  int factor = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), factor);
  // from_chars stops at the first character that is no digit, so "2x" fails the end check; "03"
  // would parse as 3 and is refused by its first character.
  if (error != std::errc{} || end != text.data() + text.size() || factor < 1 || text[0] == '0') {
    throw std::runtime_error("MERVANTIC_TEST_PATIENCE is '" + std::string(text) +
                             "', not a whole number of 1 or more");
  }
  return factor;
}

std::chrono::milliseconds patient(std::chrono::milliseconds deadline) {
  return deadline * testPatience();
}

}  // namespace mervantic::testing
