#include "console/plain_stream.h"

#include <algorithm>
#include <cstring>

#include "console/text_runs.h"

namespace mervantic {
namespace {

// A byte key that the line editor would collect as itself and that redirected
// output writes as it is: every byte from 32 on but 254 (the bell) and 255
// (the prefix byte, doubled in the echo).
constexpr bool isPlainLineByte(std::uint8_t byte) { return byte >= 32 && byte < 254; }

// Copies the plain line bytes at the start of `bytes` into `to`, at most
// `most` of them, and gives how many: the keys readLine would have put in one
// by one.
std::uint16_t takePlainRun(std::string_view bytes, char* to, std::size_t most) {
  most = std::min(bytes.size(), most);
  std::size_t run = 0;
  while (run < most && isPlainLineByte(static_cast<std::uint8_t>(bytes[run]))) {
    to[run] = bytes[run];
    ++run;
  }
  return static_cast<std::uint16_t>(run);
}

}  // namespace

bool Console::printItemDirect(std::string_view text, bool lineEnd, bool knownPlain) {
  // Room for a line end before the text and one after it. `knownPlain`: the
  // caller made `text` of plain stream bytes only (a number's text), so it is
  // not tested.
  constexpr std::size_t kMaxText = 124;
  if (outputIsConsole_ || state_.echoToConsole || state_.actionPrefixMode || batchDepth_ != 0 ||
      text.size() > kMaxText) {
    return false;
  }
  if (!knownPlain && !text_runs::isPlainStreamText(text.data(), text.size())) return false;
  // As writeChar leaves it outside the prefix mode.
  prefixHeld_ = false;
  const bool lineFirst = itemStartsNewLine(state_.streamColumn, kMaxLineWidth, text.size());
  if (!lineFirst && !lineEnd) {
    // The text alone: written from where it is, with no copy.
    state_.streamColumn = streamColumnPlus(state_.streamColumn, text.size());
    if (!text.empty()) deliverStream(text);
    return true;
  }
  char bytes[kMaxText + 4];
  std::size_t length = 0;
  std::uint8_t column = state_.streamColumn;
  if (lineFirst) {
    bytes[length++] = '\r';
    bytes[length++] = '\n';
    column = 1;
  }
  std::memcpy(bytes + length, text.data(), text.size());
  length += text.size();
  column = streamColumnPlus(column, text.size());
  if (lineEnd) {
    bytes[length++] = '\r';
    bytes[length++] = '\n';
    column = 1;
  }
  state_.streamColumn = column;
  deliverStream(std::string_view(bytes, length));
  return true;
}

bool Console::writeTextDirect(std::string_view text) {
  if (outputIsConsole_ || state_.echoToConsole || batchDepth_ != 0 || prefixHeld_ ||
      text.size() > AppendBuffer::kCapacity ||
      !text_runs::isPlainStreamText(text.data(), text.size())) {
    return false;
  }
  // As streamRun counts the run, and as the Batch's delivery leaves the flag.
  state_.streamColumn = streamColumnPlus(state_.streamColumn, text.size());
  screenFirst_ = false;
  if (!text.empty()) deliverStream(text);
  return true;
}

PlainStream::Line PlainStream::readLine(KeySource& keys, char* line, std::uint16_t most) {
  ByteRuns& runs = *keys.byteRuns();
  Line taken;
  for (;;) {
    const std::string_view ahead = runs.bytesAhead();
    if (!ahead.empty()) {
      const std::uint16_t run = takePlainRun(ahead, line + taken.count, most - taken.count);
      taken.count = static_cast<std::uint16_t>(taken.count + run);
      if (run < ahead.size() && ahead[run] == '\r') {
        runs.takeBytes(run + 1u);
        taken.entered = true;
        return taken;
      }
      if (run > 0) runs.takeBytes(run);
      if (run == ahead.size()) continue;  // all taken: the next ones
    }
    const Key key = keys.readKey();
    if (key.kind == Key::Kind::kByte && key.byte == '\r') {
      taken.entered = true;
      return taken;
    }
    if (key.kind != Key::Kind::kByte || !isPlainLineByte(key.byte) || taken.count == most) {
      taken.next = key;
      return taken;
    }
    line[taken.count++] = static_cast<char>(key.byte);
  }
}

}  // namespace mervantic
