/*
 * Splits the joined bytes back into deliveries, notes output during an exit's unwinding, and
 * resets recordings.
 */
#include "tests/support/recording_console_sink.h"

#include "tests/support/left_open.h"

namespace mervantic {

std::vector<std::string> RecordingConsoleSink::Recording::pieces() const {
  std::vector<std::string> all;
  std::size_t start = 0;
  // Ends 3, 3, 5 over "abcde" give "abc", "", "de": empty deliveries count too.
  for (const std::size_t end : ends) {
    all.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return all;
}

void RecordingConsoleSink::noteAfterExit() {
  if (ProcessEnded::unwinding()) testing::noteLeftOpen("output was delivered after the exit");
}

// The window width and any set failure stay; the failure's count restarts.
void RecordingConsoleSink::clear() {
  standardOutput_ = {};
  screen_ = {};
}

}  // namespace mervantic
