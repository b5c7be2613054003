#ifndef MERVANTIC_CONSOLE_CONSOLE_SINK_H
#define MERVANTIC_CONSOLE_CONSOLE_SINK_H

#include <cstdint>
#include <string_view>

namespace mervantic {

/// Where the console layer's bytes go: the seam between the console logic and
/// the process's descriptors. Each call hands over one gathered unit of output;
/// the implementation delivers it before it returns and holds nothing back.
/// Failures (a full disk, a closed pipe) are ignored: output goes on. The one
/// exception is told back to the console: a device that standard output is
/// redirected to and that reports a critical error.
class ConsoleSink {
 public:
  /// Bytes for standard output: the stream route, the bell, the reports. Gives 0,
  /// or the number of the error that a failure of the write stands for when
  /// standard output is a character device but no terminal and the device reports
  /// a critical error (57); whether it is raised is for the console to say.
  virtual std::uint16_t writeStandardOutput(std::string_view bytes) = 0;

  /// Bytes for the screen: standard output when it is the terminal, else the
  /// controlling terminal when standard input is one, else nowhere.
  virtual void writeScreen(std::string_view bytes) = 0;

  /// After screen output: the bytes that would give the cursor its present
  /// state (shape, hidden or shown) again, for a terminal that lost it while
  /// the program was stopped. Only the terminal's implementation keeps them.
  virtual void noteCursorState(std::string_view /*sequence*/) {}

  /// After screen output, and after a report's text or line end on a terminal: the
  /// bytes that would end the row of what is displayed farthest (the echo's, with
  /// standard output redirected) from where the cursor stands ("" when nothing is
  /// open), for an ending signal that comes before the console's close. Only the
  /// terminal's implementation keeps them.
  virtual void noteRowEnding(std::string_view /*sequence*/) {}

  /// The column count of the terminal that writeScreen writes to as it is now,
  /// or 0 when there is none or the count cannot be had.
  virtual int windowColumns() { return 0; }

 protected:
  /// Never destroyed through this type, so its destructor is not virtual.
  ~ConsoleSink() = default;
};

}  // namespace mervantic

#endif
