#ifndef MERVANTIC_RUNTIME_COMMAND_TAIL_H
#define MERVANTIC_RUNTIME_COMMAND_TAIL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mervantic {

/// The command tail: the text that followed the program name, formed once at
/// start-up the way a DOS shell hands it over (the arguments joined by single
/// blanks, at most 126 bytes), then read by the tail rules: leading blanks
/// skipped, a to z upper-cased, copied up to a CR or NUL.
class CommandTail {
 public:
  static constexpr std::size_t kTailAreaSize = 127;  ///< 126 characters and the CR
  static constexpr std::size_t kTailLimit = 126;

  /// From the process arguments (argv[0] is the program name and not part of it).
  CommandTail(int argc, const char* const* argv);
  /// From a tail as the shell would have written it (for tests).
  explicit CommandTail(std::string_view rawTail);

  /// The tail as the program reads it: the same text on every call. Never fails.
  std::string_view commandTail() const { return {text_, textLength_}; }

 private:
  void appendRaw(std::string_view bytes);
  void formText();

  char raw_[kTailAreaSize];  // only the first rawLength_ bytes are ever read
  std::size_t rawLength_ = 0;
  char text_[kTailAreaSize];  // only the first textLength_ bytes are ever read
  std::size_t textLength_ = 0;
};

/// The 1-based position of the first occurrence of `pattern` in `text`, or 0.
/// Bytes are compared exactly. An empty text gives 0, else an empty pattern 1.
std::uint16_t findText(std::string_view text, std::string_view pattern);

}  // namespace mervantic

#endif
