/*
 * Holds the notes in one function-local list, built at its first use, so noting works even before
 * main.
 */
#include "tests/support/left_open.h"

#include <utility>

namespace mervantic::testing {
namespace {

std::vector<std::string>& notes() {
  static std::vector<std::string> noted;
  return noted;
}

}  // namespace

void noteLeftOpen(std::string what) { notes().push_back(std::move(what)); }

std::vector<std::string> takeLeftOpen() { return std::exchange(notes(), {}); }

}  // namespace mervantic::testing
