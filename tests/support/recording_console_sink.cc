#include "tests/support/recording_console_sink.h"

namespace mervantic {
namespace {

std::string joined(const std::vector<std::string>& deliveries) {
  std::string all;
  for (const std::string& bytes : deliveries) all += bytes;
  return all;
}

}  // namespace

void RecordingConsoleSink::writeStandardOutput(std::string_view bytes) {
  standardOutput_.emplace_back(bytes);
}

void RecordingConsoleSink::writeScreen(std::string_view bytes) { screen_.emplace_back(bytes); }

std::string RecordingConsoleSink::standardOutput() const { return joined(standardOutput_); }

std::string RecordingConsoleSink::screen() const { return joined(screen_); }

void RecordingConsoleSink::clear() {
  standardOutput_.clear();
  screen_.clear();
}

}  // namespace mervantic
