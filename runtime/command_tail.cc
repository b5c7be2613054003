#include "runtime/command_tail.h"

#include <cstring>

namespace mervantic {

CommandTail::CommandTail(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) appendRaw(" ");
    appendRaw(argv[i]);
  }
  formText();
}

CommandTail::CommandTail(std::string_view rawTail) {
  appendRaw(rawTail);
  formText();
}

void CommandTail::appendRaw(std::string_view bytes) {
  // The shell's tail area holds 126 characters; the rest of a longer command
  // line never reaches the program.
  const std::size_t room = kTailLimit - rawLength_;
  const std::size_t count = bytes.size() < room ? bytes.size() : room;
  std::memcpy(raw_ + rawLength_, bytes.data(), count);
  rawLength_ += count;
}

void CommandTail::formText() {
  std::size_t i = 0;
  while (i < rawLength_ && raw_[i] == ' ') ++i;  // blanks only; a tab is kept
  for (; i < rawLength_; ++i) {
    const char c = raw_[i];
    if (c == '\r' || c == '\0') break;
    text_[textLength_++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

std::uint16_t findText(std::string_view text, std::string_view pattern) {
  if (text.empty()) return 0;
  if (pattern.empty()) return 1;
  if (pattern.size() > text.size()) return 0;
  const std::size_t found = text.find(pattern);
  return found == std::string_view::npos ? 0 : static_cast<std::uint16_t>(found + 1);
}

}  // namespace mervantic
