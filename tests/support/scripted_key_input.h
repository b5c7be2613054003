#ifndef MERVANTIC_TESTS_SUPPORT_SCRIPTED_KEY_INPUT_H
#define MERVANTIC_TESTS_SUPPORT_SCRIPTED_KEY_INPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_input.h"

namespace mervantic {

/// A KeyInput for tests: a script of bytes, each arriving at a moment on a fake
/// clock, so that timeouts and "a byte is waiting" are tested without real time.
///
/// The script is a list of chunks; a chunk's bytes arrive together, `gapMs`
/// after the previous chunk arrived (the first chunk's gap counts from 0).
/// Reading never goes back in time: a read that waits moves the clock to the
/// moment the byte arrives, a read that times out moves it by the time asked
/// for. After the last byte the input has ended (both reads give kEndOfInput).
class ScriptedKeyInput final : public KeyInput, public ByteRuns {
 public:
  struct Chunk {
    int gapMs;
    std::string_view bytes;
  };

  ScriptedKeyInput() = default;
  ScriptedKeyInput(std::initializer_list<Chunk> chunks);
  /// All of `bytes` at once, at time 0.
  explicit ScriptedKeyInput(std::string_view bytes);

  /// Appends a chunk arriving `gapMs` after the previous one.
  void add(int gapMs, std::string_view bytes);
  /// Each byte on its own, `gapMs` after the one before (the first at `gapMs`).
  void addEachByte(int gapMs, std::string_view bytes);
  /// A screen change (kScreenChanged) `gapMs` after the previous chunk, before
  /// the bytes added after it; `atChange` runs when it is read (a test resizes
  /// its window there).
  void addScreenChange(int gapMs, std::function<void()> atChange = {});

  /// Makes the input read ahead as a regular file does: bytesAhead gives the
  /// rest of a block of up to `blockSize` bytes (never reaching past a screen
  /// change), the next block once that one is handed out. 0, the default,
  /// reads nothing ahead, as a pipe or a terminal.
  void setReadAhead(std::size_t blockSize) { blockSize_ = blockSize; }

  int readByte() override;
  int readByteWithin(int milliseconds) override;
  bool byteWaiting() override;
  void discardPending() override;
  /// This input itself, as PosixKeyInput gives its own, whether or not it reads ahead.
  ByteRuns* byteRuns() override { return this; }
  std::string_view bytesAhead() override;
  void takeBytes(std::size_t count) override;

  long nowMs() const { return nowMs_; }
  std::size_t bytesLeft() const { return bytes_.size() - next_; }
  /// The bytes not yet read (or discarded).
  std::string unread() const;
  int discardCalls() const { return discardCalls_; }
  int timedReads() const { return timedReads_; }

 private:
  struct ScreenChange {
    std::size_t beforeByte;
    long arrival;
    std::function<void()> atChange;
  };
  /// The screen change due before the next byte, or null.
  ScreenChange* screenChangeDue();
  int takeScreenChange(ScreenChange& change);

  std::vector<std::uint8_t> bytes_;
  std::vector<ScreenChange> screenChanges_;
  std::size_t nextScreenChange_ = 0;
  std::vector<long> arrivals_;  // arrival time of each byte
  long lastArrival_ = 0;
  std::size_t next_ = 0;
  std::size_t blockSize_ = 0;
  std::size_t blockEnd_ = 0;  // the end of the block bytesAhead read last
  long nowMs_ = 0;
  int discardCalls_ = 0;
  int timedReads_ = 0;
};

}  // namespace mervantic

#endif
