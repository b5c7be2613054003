#include "console/plain_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>

#include "base/run_time_error.h"
#include "console/line_editor.h"
#include "tests/support/recording_console_sink.h"
#include "tests/support/scripted_key_input.h"
#include "tests/support/throwing_break_handler.h"

// Each direct path of a redirected run against the general path it stands
// for: the same deliveries in the same order, the same columns and state.

namespace mervantic {
namespace {

// A console with both handles redirected, its stream column brought to
// `startColumn` with plain text and what that wrote forgotten.
struct Rig {
  Rig(bool inputIsConsole, int startColumn)
      : console(sink, false, inputIsConsole, ScreenTraits{true, true, true}) {
    console.openConsole();
    console.printText(std::string(static_cast<std::size_t>(startColumn - 1), 'x'));
    sink.clear();
  }

  RecordingConsoleSink sink;
  Console console;
};

// The print operations' direct path for redirected output gives what the
// general path gives: the same bytes in one delivery, the same column. Inside
// a Batch the general path is taken, so the two are run side by side, from
// random columns, on texts of plain bytes (the direct path) and of any bytes
// (where it must step aside).
TEST(PlainStreamTest, PrintEqualsTheGeneralPath) {
  std::mt19937 random(2026);
  for (int round = 0; round < 3000; ++round) {
    const int kind = static_cast<int>(random() % 3);
    std::string text(random() % 140, ' ');
    const bool anyBytes = random() % 4 == 0;
    for (char& c : text) c = static_cast<char>(anyBytes ? random() % 256 : 32 + random() % 224);
    const auto value = static_cast<std::int32_t>(random());
    const int startColumn = 1 + static_cast<int>(random() % 120);
    const auto run = [&](bool general) {
      Rig rig(false, startColumn);
      {
        std::optional<Console::Batch> batch;
        if (general) batch.emplace(rig.console);
        if (kind == 0) rig.console.printLine(text);
        if (kind == 1) rig.console.printText(text);
        if (kind == 2) rig.console.printLongLine(value);
      }
      return std::make_tuple(rig.sink.standardOutputDeliveries(), rig.console.state().streamColumn);
    };
    EXPECT_EQ(run(false), run(true))
        << kind << " from column " << startColumn << " " << testing::PrintToString(text);
  }
}

// writeConsoleText's direct path for redirected output gives what the general
// path gives: the same deliveries, the same column, the same held-back 255.
// As above, a Batch around the call takes the general path. The texts are of
// plain bytes (the direct path) or of any bytes, some around the size of the
// output buffer, written in plain output and in the action prefix mode, with
// and without a 255 held back, and with the echo on (where nothing is shown).
TEST(PlainStreamTest, TextEqualsTheGeneralPath) {
  std::mt19937 random(77);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = random() % 4 == 0 ? 1000 + random() % 50 : random() % 300;
    std::string text(length, ' ');
    const bool anyBytes = random() % 4 == 0;
    for (char& c : text) c = static_cast<char>(anyBytes ? random() % 256 : 32 + random() % 223);
    const int startColumn = 1 + static_cast<int>(random() % 120);
    const bool prefixMode = random() % 2 == 0;
    const bool holdPrefix = prefixMode && random() % 4 == 0;
    const bool echo = random() % 8 == 0;
    const bool inputIsConsole = random() % 2 == 0;
    const auto run = [&](bool general) {
      Rig rig(inputIsConsole, startColumn);
      ConsoleState& state = rig.console.state();
      state.actionPrefixMode = prefixMode;
      if (holdPrefix) rig.console.writeConsoleChar(255);
      state.echoToConsole = echo;
      {
        std::optional<Console::Batch> batch;
        if (general) batch.emplace(rig.console);
        rig.console.writeConsoleText(text);
      }
      // What follows shows whether a 255 is still held back.
      state.echoToConsole = false;
      rig.console.writeConsoleChar('z');
      return std::make_tuple(rig.sink.standardOutputDeliveries(), rig.sink.screenDeliveries(),
                             state.streamColumn);
    };
    EXPECT_EQ(run(false), run(true))
        << "from column " << startColumn << (prefixMode ? " prefix mode" : "")
        << (holdPrefix ? " held" : "") << (echo ? " echo " : " ") << testing::PrintToString(text);
  }
}

// The redirected keys with the direct path turned down: the line editor takes
// every key through its general path.
class KeysOneByOne final : public KeySource {
 public:
  explicit KeysOneByOne(KeyInput& input) : keys_(input) {}
  Key readKey() override { return keys_.readKey(); }
  bool fromKeyboard() const override { return keys_.fromKeyboard(); }
  bool keyWaiting() override { return keys_.keyWaiting(); }
  void giveBackUnread() override { keys_.giveBackUnread(); }

 private:
  RedirectedKeySource keys_;
};

// The direct path of a redirected line gives what the general path gives: the
// same deliveries in the same order, the same stored line, the same bytes left
// unread, the same error or break, the same console state. Random lines of
// mostly plain characters, with now and then any byte (controls, Esc,
// Backspace, 254, 255, Ctrl+C), some past the 240 characters that go in
// without a refusal, some without the CR; random prompts, options and
// starting columns. The input is read a byte at a time (a pipe) or ahead in
// blocks of random sizes (a file), so the direct path takes the bytes in hand
// in runs that end anywhere: at a block's end, a character that is not plain,
// the CR, the 240th character.
TEST(PlainStreamTest, LineEqualsTheGeneralPath) {
  std::mt19937 random(4711);
  const auto randomBytes = [&random](std::size_t length, int anyByteOneIn) {
    std::string bytes(length, ' ');
    for (char& c : bytes) {
      c = static_cast<char>(random() % anyByteOneIn == 0 ? random() % 256 : 32 + random() % 222);
    }
    return bytes;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::size_t length = random() % 4 == 0 ? 230 + random() % 60 : random() % 30;
    std::string typed = randomBytes(length, random() % 2 == 0 ? 1000 : 12);
    if (random() % 8 != 0) typed += '\r';
    typed += randomBytes(random() % 4, 3);  // what follows the line stays unread
    const std::string prompt = randomBytes(random() % 20, random() % 4 == 0 ? 4 : 1000);
    const auto options = static_cast<std::uint16_t>(random() % 4);
    const auto fixedLength = static_cast<std::uint16_t>(random() % 3 == 0 ? random() % 300 : 0);
    const int startColumn = 1 + static_cast<int>(random() % 100);
    const std::size_t blockSize = random() % 4 == 0 ? 0 : 1 + random() % 300;
    const auto run = [&](bool direct) {
      RecordingConsoleSink sink;
      Console console(sink, false, false, ScreenTraits{});
      console.openConsole();
      console.printText(std::string(static_cast<std::size_t>(startColumn - 1), 'x'));
      ScriptedKeyInput input(typed);
      input.setReadAhead(blockSize);
      RedirectedKeySource redirected(input);
      KeysOneByOne oneByOne(input);
      KeySource& keys = direct ? static_cast<KeySource&>(redirected) : oneByOne;
      ThrowingBreakHandler breaks;
      InputLine line;
      int error = 0;
      bool broke = false;
      try {
        readInputLine(console, keys, breaks, prompt, line, fixedLength, options);
      } catch (const RunTimeError& raised) {
        error = raised.code();
      } catch (const BreakReported&) {
        broke = true;
      }
      const ConsoleState& state = console.state();
      return std::make_tuple(sink.standardOutputDeliveries(), sink.screenDeliveries(),
                             std::string(line.text()), input.unread(), error, broke,
                             state.streamColumn, state.cursorColumn, state.cursorRow,
                             state.echoToConsole, state.actionPrefixMode);
    };
    EXPECT_EQ(run(true), run(false))
        << "prompt " << testing::PrintToString(prompt) << " options " << options << " fixed "
        << fixedLength << " from column " << startColumn << " blocks of " << blockSize << " input "
        << testing::PrintToString(typed);
  }
}

}  // namespace
}  // namespace mervantic
