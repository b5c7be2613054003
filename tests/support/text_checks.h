#ifndef MERVANTIC_TESTS_SUPPORT_TEXT_CHECKS_H
#define MERVANTIC_TESTS_SUPPORT_TEXT_CHECKS_H

#include <cstddef>
#include <string_view>

namespace mervantic::testing {

/// How often `part` (not empty) stands in `text`, the occurrences not overlapping.
inline std::size_t countOf(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

inline bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace mervantic::testing

#endif
