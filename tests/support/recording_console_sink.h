#ifndef MERVANTIC_TESTS_SUPPORT_RECORDING_CONSOLE_SINK_H
#define MERVANTIC_TESTS_SUPPORT_RECORDING_CONSOLE_SINK_H

#include <string>
#include <string_view>
#include <vector>

#include "console/console_sink.h"

namespace mervantic {

/// A ConsoleSink that keeps every delivery, standard output and screen apart,
/// so that tests can check the bytes and that one operation was one delivery.
class RecordingConsoleSink : public ConsoleSink {
 public:
  void writeStandardOutput(std::string_view bytes) override;
  void writeScreen(std::string_view bytes) override;
  int windowColumns() override { return columns_; }

  /// What windowColumns gives from now on (0 at first: no window).
  void setWindowColumns(int columns) { columns_ = columns; }

  /// Each call, in order.
  const std::vector<std::string>& standardOutputDeliveries() const { return standardOutput_; }
  const std::vector<std::string>& screenDeliveries() const { return screen_; }
  /// All deliveries joined.
  std::string standardOutput() const;
  std::string screen() const;
  /// Forgets everything recorded so far.
  void clear();

 private:
  std::vector<std::string> standardOutput_;
  std::vector<std::string> screen_;
  int columns_ = 0;
};

}  // namespace mervantic

#endif
