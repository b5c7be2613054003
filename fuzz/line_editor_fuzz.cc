// The key decoder and the line editor on any byte stream.
//
// The first byte chooses the set-up: bit 0 keys from a terminal (the decoder)
// or redirected bytes, bit 1 standard output the terminal, bit 2 standard input
// the terminal for the console's routes, bits 3-7 the time between two bytes
// (0 to 124 ms, so that Esc timeouts happen or not) and, for redirected bytes,
// the block the input reads ahead (0 to 31 bytes; 0 reads none ahead, as a
// pipe). The rest is the input.
//
// Checked: no crash; the stored line is at most 255 characters and holds no
// NUL; the line, the bells and the way the call ends agree with a plain model
// of the editing functions below (a string and a cursor, no display).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_time_error.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "keys/key_decoder.h"
#include "keys/key_source.h"
#include "tests/support/recording_console_sink.h"
#include "tests/support/scripted_key_input.h"
#include "tests/support/throwing_break_handler.h"

namespace mervantic {
namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

/// Passes the keys on and notes, for each key, whether a key was waiting when
/// the editor first asked after reading it: the model needs it for the group rule.
/// It gives no byte runs, so the editor reads every key through it (its general path).
class LoggingKeySource final : public KeySource {
 public:
  struct Entry {
    Key key;
    bool waiting;
  };

  explicit LoggingKeySource(KeySource& keys) : keys_(keys) {}

  Key readKey() override {
    const Key key = keys_.readKey();
    log.push_back({key, false});
    asked_ = false;
    return key;
  }
  bool fromKeyboard() const override { return keys_.fromKeyboard(); }
  bool keyWaiting() override {
    const bool waiting = keys_.keyWaiting();
    if (!asked_ && !log.empty()) log.back().waiting = waiting;
    asked_ = true;
    return waiting;
  }
  void giveBackUnread() override { keys_.giveBackUnread(); }

  std::vector<Entry> log;

 private:
  KeySource& keys_;
  bool asked_ = true;
};

// ---------------------------------------------------------------------------
// The model.

enum class End { kEnter, kBreak, kEndOfInput };

class Model {
 public:
  explicit Model(bool keyboard) : keyboard_(keyboard) {}

  // False once the line has ended.
  bool key(const Key& key, bool waiting) {
    if (key.kind == Key::Kind::kByte) {
      const int c = characterOf(key.byte);
      if (c >= 0) {
        if (group_.size() == 16) flush();
        group_ += static_cast<char>(c);
        if (keyboard_ && !waiting) flush();
        return true;
      }
    }
    flush();
    if (key.kind == Key::Kind::kEndOfInput) {
      end = End::kEndOfInput;
      return false;
    }
    if (key.kind == Key::Kind::kByte) return controlByte(key.byte);
    return extendedKey(key);
  }

  std::string line;
  int bells = 0;
  End end = End::kEnter;

 private:
  static int characterOf(std::uint8_t b) {
    if (b == 0) return 254;
    if (b == 254) return -1;
    if (b >= 32) return b;
    switch (b) {
      case 1:
      case 4:
      case 15:
      case 16:
      case 17:
      case 19:
      case 22:
      case 23:
      case 24:
      case 25:
      case 26:
        return b;
      default:
        return -1;
    }
  }

  void put(const std::string& g) {
    const std::size_t length =
        insert_ ? line.size() + g.size() : std::max(line.size(), cursor_ + g.size());
    if (length > 255) {
      ++bells;
      return;
    }
    if (insert_) {
      line.insert(cursor_, g);
    } else {
      line.replace(cursor_, std::min(g.size(), line.size() - cursor_), g);
    }
    cursor_ += g.size();
  }
  void flush() {
    if (!group_.empty()) put(group_);
    group_.clear();
  }
  static bool word(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  }

  bool controlByte(std::uint8_t b) {
    switch (b) {
      case 2:
        wordLeft();
        break;
      case 3:
        end = End::kBreak;
        return false;
      case 5:
        insert_ = false;
        line.erase(cursor_);
        break;
      case 6:
        wordRight();
        break;
      case 8:
        backspace();
        break;
      case 9:
        put(std::string(8 - cursor_ % 8, ' '));
        break;
      case 10:
        insert_ = false;
        break;
      case 11:
        insert_ = false;
        cursor_ = 0;
        break;
      case 13:
        end = End::kEnter;
        return false;
      case 14:
        insert_ = false;
        cursor_ = line.size();
        break;
      case 18:
        insert_ = !insert_;
        break;
      case 20:
        break;
      case 21:
      case 27:
        insert_ = false;
        line.clear();
        cursor_ = 0;
        break;
      case 28:
        right();
        break;
      case 29:
        insert_ = false;
        if (cursor_ > 0) --cursor_;
        break;
      default:
        ++bells;
        break;  // 7, 12, 30, 31, 254
    }
    return true;
  }

  bool extendedKey(const Key& key) {
    const int m = key.modifiers & (kShift | kAlt | kCtrl);
    const bool plain = m == 0 || m == kShift;
    const bool ctrl = m == kCtrl || m == (kCtrl | kShift);
    switch (key.code) {
      case KeyCode::kLeft:
        if (plain) {
          insert_ = false;
          if (cursor_ > 0) --cursor_;
        }
        if (ctrl) wordLeft();
        break;
      case KeyCode::kRight:
        if (plain) right();
        if (ctrl) wordRight();
        break;
      case KeyCode::kHome:
        if (plain) {
          insert_ = false;
          cursor_ = 0;
        }
        if (ctrl) ++bells;
        break;
      case KeyCode::kEnd:
        if (plain || ctrl) insert_ = false;
        if (plain) cursor_ = line.size();
        if (ctrl) line.erase(cursor_);
        break;
      case KeyCode::kInsert:
        if (plain) insert_ = !insert_;
        break;
      case KeyCode::kDelete:
        if (plain && cursor_ < line.size()) line.erase(cursor_, 1);
        break;
      case KeyCode::kBreak:
        if (ctrl) {
          end = End::kBreak;
          return false;
        }
        break;
      case KeyCode::kUp:
      case KeyCode::kDown:
      case KeyCode::kPageUp:
      case KeyCode::kPageDown:
        if (plain || (ctrl && key.code != KeyCode::kUp && key.code != KeyCode::kDown)) ++bells;
        break;
      case KeyCode::kTab:
        if (m == kShift) ++bells;
        break;
      case KeyCode::kNul:
        ++bells;
        break;
      case KeyCode::kPrintScreen:
        if (ctrl) ++bells;
        break;
      case KeyCode::kCharacter: {
        const char c = static_cast<char>(key.byte);
        const bool top = (c >= '0' && c <= '9') || c == '-' || c == '=';
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if ((m == kAlt || m == (kAlt | kShift)) && (top || letter)) ++bells;
        break;
      }
      case KeyCode::kOther:
        break;
      default:  // F1 to F12
        if (m != 0) ++bells;
        break;
    }
    return true;
  }

  void backspace() {
    if (cursor_ > 0) {
      line.erase(--cursor_, 1);
    } else if (!line.empty()) {
      line.erase(0, 1);
    }
  }
  void right() {
    insert_ = false;
    if (cursor_ < line.size()) {
      ++cursor_;
    } else {
      put(" ");
    }
  }
  void wordLeft() {
    insert_ = false;
    while (cursor_ > 0 && !word(line[cursor_ - 1])) --cursor_;
    while (cursor_ > 0 && word(line[cursor_ - 1])) --cursor_;
  }
  void wordRight() {
    insert_ = false;
    while (cursor_ < line.size() && word(line[cursor_])) ++cursor_;
    while (cursor_ < line.size() && !word(line[cursor_])) ++cursor_;
  }

  bool keyboard_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  std::string group_;
};

/// readInputLine's way out: Enter, or the end of the input, or a break.
End readLine(Console& console, KeySource& keys, InputLine& line) {
  ThrowingBreakHandler breaks;
  try {
    readInputLine(console, keys, breaks, "> ", line, 0, kNoLineEnd);
  } catch (const RunTimeError& error) {
    check(error.code() == 62);  // Input past end of file
    return End::kEndOfInput;
  } catch (const BreakReported&) {
    return End::kBreak;
  }
  return End::kEnter;
}

}  // namespace
}  // namespace mervantic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mervantic;
  if (size == 0) return 0;
  const std::uint8_t setup = data[0];
  const bool terminal = (setup & 1) != 0;
  const bool outputIsConsole = (setup & 2) != 0;
  const bool inputIsConsole = (setup & 4) != 0;
  const int stepMs = (setup >> 3) * 4;

  // The input's bytes, one every stepMs on the fake clock.
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  ScriptedKeyInput input;
  input.addEachByte(stepMs, bytes);
  if (!terminal) input.setReadAhead(setup >> 3);
  TerminalKeySource terminalKeys(input);
  RedirectedKeySource redirectedKeys(input);
  LoggingKeySource keys(terminal ? static_cast<KeySource&>(terminalKeys) : redirectedKeys);

  RecordingConsoleSink sink;
  Console console(sink, outputIsConsole, inputIsConsole, ScreenTraits{});
  console.openConsole();
  InputLine line;
  const End end = readLine(console, keys, line);
  check(!console.state().echoToConsole && !console.state().actionPrefixMode);

  // Redirected keys read straight from their source, as the program reads
  // them: with both handles redirected the editor's direct path, which must
  // end the line as the logged run did, with the same output.
  if (!terminal) {
    ScriptedKeyInput again;
    again.addEachByte(stepMs, bytes);
    again.setReadAhead(setup >> 3);
    RedirectedKeySource direct(again);
    RecordingConsoleSink directSink;
    Console directConsole(directSink, outputIsConsole, inputIsConsole, ScreenTraits{});
    directConsole.openConsole();
    InputLine directLine;
    check(readLine(directConsole, direct, directLine) == end);
    check(directSink.standardOutput() == sink.standardOutput());
    check(directLine.text() == line.text());
    check(again.unread() == input.unread());
  }

  Model model(keys.fromKeyboard());
  for (const LoggingKeySource::Entry& entry : keys.log) {
    if (!model.key(entry.key, entry.waiting)) break;
  }
  check(model.end == end);
  const std::string& output = sink.standardOutput();
  check(model.bells == std::count(output.begin(), output.end(), '\a'));
  if (end == End::kEnter) {
    const std::string_view text = line.text();
    check(text.size() <= 255);
    check(text.find('\0') == std::string_view::npos);
    check(line.bytes[text.size()] == '\0');
    check(text == model.line);
  }
  return 0;
}
