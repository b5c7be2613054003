#ifndef MERVANTIC_TESTS_SUPPORT_RECORDING_CONSOLE_SINK_H
#define MERVANTIC_TESTS_SUPPORT_RECORDING_CONSOLE_SINK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_sink.h"

namespace mervantic {

/// A ConsoleSink that keeps every delivery, standard output and screen apart,
/// so that tests can check the bytes and that one operation was one delivery.
/// The bytes are kept joined, with where each delivery ends: recording costs
/// little, even in the fuzz targets. A delivery while an exit unwinds (output a
/// Batch still held at the exit, which a real run never delivers) is noted as
/// left open (left_open.h).
class RecordingConsoleSink final : public ConsoleSink {
 public:
  std::uint16_t writeStandardOutput(std::string_view bytes) override {
    noteAfterExit();
    standardOutput_.add(bytes);
    const bool failing = failingDelivery_ != 0 && standardOutput_.ends.size() >= failingDelivery_;
    return failing ? failure_ : 0;
  }
  void writeScreen(std::string_view bytes) override {
    noteAfterExit();
    screen_.add(bytes);
  }
  int windowColumns() override { return columns_; }

  /// What windowColumns gives from now on (0 at first: no window).
  void setWindowColumns(int columns) { columns_ = columns; }
  /// From the `nth` delivery to standard output on (from 1, counted since the last
  /// clear), each gives `number`, as a device that standard output is redirected to
  /// gives its critical error once it has failed; recorded like any other.
  void failStandardOutput(std::size_t nth, std::uint16_t number) {
    failingDelivery_ = nth;
    failure_ = number;
  }

  /// Each call, in order.
  std::vector<std::string> standardOutputDeliveries() const { return standardOutput_.pieces(); }
  std::vector<std::string> screenDeliveries() const { return screen_.pieces(); }
  /// All deliveries joined.
  const std::string& standardOutput() const { return standardOutput_.bytes; }
  const std::string& screen() const { return screen_.bytes; }
  /// Forgets everything recorded so far.
  void clear();

 private:
  static void noteAfterExit();

  struct Recording {
    std::string bytes;
    std::vector<std::size_t> ends;  // of each delivery in `bytes`

    void add(std::string_view delivered) {
      bytes.append(delivered);
      ends.push_back(bytes.size());
    }
    std::vector<std::string> pieces() const;
  };

  Recording standardOutput_;
  Recording screen_;
  int columns_ = 0;
  std::size_t failingDelivery_ = 0;
  std::uint16_t failure_ = 0;
};

}  // namespace mervantic

#endif
