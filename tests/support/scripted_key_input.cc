/*
 * Plays a script of bytes and screen changes on a fake clock. Each byte has its arrival time at
 * the same index in a second vector, and a screen change holds the index of the byte it comes
 * before, so reads deliver it ahead of that byte. The clock, nowMs_, moves when a read waits or
 * times out and when takeBytes accepts bytes, never through real time.
 */
#include "tests/support/scripted_key_input.h"

#include <algorithm>

namespace mervantic {

ScriptedKeyInput::ScriptedKeyInput(std::initializer_list<Chunk> chunks) {
  for (const Chunk& chunk : chunks) add(chunk.gapMs, chunk.bytes);
}

ScriptedKeyInput::ScriptedKeyInput(std::string_view bytes) { add(0, bytes); }

void ScriptedKeyInput::add(int gapMs, std::string_view bytes) {
  lastArrival_ += gapMs;
  for (char c : bytes) {
    bytes_.push_back(static_cast<std::uint8_t>(c));
    arrivals_.push_back(lastArrival_);
  }
}

void ScriptedKeyInput::addEachByte(int gapMs, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) add(gapMs, bytes.substr(i, 1));
}

void ScriptedKeyInput::addScreenChange(int gapMs, std::function<void()> atChange) {
  lastArrival_ += gapMs;
  // The current byte count is the index of the next byte to be added, which puts the change
  // between the two.
  screenChanges_.push_back({bytes_.size(), lastArrival_, std::move(atChange)});
}

ScriptedKeyInput::ScreenChange* ScriptedKeyInput::screenChangeDue() {
  if (nextScreenChange_ == screenChanges_.size()) return nullptr;
  ScreenChange& change = screenChanges_[nextScreenChange_];
  return change.beforeByte == next_ ? &change : nullptr;
}

int ScriptedKeyInput::takeScreenChange(ScreenChange& change) {
  ++nextScreenChange_;
  // The clock stays where it is when the change arrived in the past.
  nowMs_ = std::max(nowMs_, change.arrival);
  if (change.atChange) change.atChange();
  return kScreenChanged;
}

int ScriptedKeyInput::readByte() {
  if (ScreenChange* change = screenChangeDue()) return takeScreenChange(*change);
  if (next_ == bytes_.size()) return kEndOfInput;
  nowMs_ = std::max(nowMs_, arrivals_[next_]);
  return bytes_[next_++];
}

int ScriptedKeyInput::readByteWithin(int milliseconds) {
  ++timedReads_;
  if (ScreenChange* change = screenChangeDue()) {
    // The limit is inclusive: at time 100 with 50 to wait, an arrival at 150 is delivered, while
    // one at 151 times out and leaves the clock at 150.
    if (change->arrival > nowMs_ + milliseconds) {
      nowMs_ += milliseconds;
      return kTimedOut;
    }
    return takeScreenChange(*change);
  }
  if (next_ == bytes_.size()) return kEndOfInput;
  if (arrivals_[next_] > nowMs_ + milliseconds) {
    nowMs_ += milliseconds;
    return kTimedOut;
  }
  return readByte();
}

bool ScriptedKeyInput::byteWaiting() {
  // A due screen change hides the bytes behind it, so discardPending stops there too.
  return screenChangeDue() == nullptr && next_ < bytes_.size() && arrivals_[next_] <= nowMs_;
}

void ScriptedKeyInput::discardPending() {
  ++discardCalls_;
  while (byteWaiting()) ++next_;
}

std::string_view ScriptedKeyInput::bytesAhead() {
  if (blockSize_ == 0) return {};
  const std::size_t limit = nextScreenChange_ < screenChanges_.size()
                                ? screenChanges_[nextScreenChange_].beforeByte
                                : bytes_.size();
  // A new block starts only when the last one is used up. With blocks of 4, taking 1 byte leaves 3
  // ahead, not 4.
  if (next_ >= blockEnd_) blockEnd_ = std::min(next_ + blockSize_, limit);
  const std::size_t end = std::min(blockEnd_, limit);
  if (next_ >= end) return {};
  return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + next_, end - next_);
}

void ScriptedKeyInput::takeBytes(std::size_t count) {
  if (count == 0) return;
  next_ += count;
  // The last byte taken is the latest to arrive, so its time covers the whole batch.
  nowMs_ = std::max(nowMs_, arrivals_[next_ - 1]);
}

std::string ScriptedKeyInput::unread() const {
  return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), bytes_.end());
}

}  // namespace mervantic
