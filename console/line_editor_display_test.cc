// The line editor's display on the console route: the real Console over a
// recording sink, and the screen's bytes played on a small terminal model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/line_editor.h"
#include "keys/key_decoder.h"
#include "tests/support/recording_console_sink.h"
#include "tests/support/scripted_key_input.h"
#include "tests/support/throwing_break_handler.h"

namespace mervantic {
namespace {

/// A terminal (80 columns unless resized) that understands what the console
/// writes: text (UTF-8, one column a character), CR, LF, BS, CSI n A/B/C/D,
/// CSI ?25l/h and DECSCUSR. Like xterm it holds a pending wrap after the last
/// column, and a resize cuts the rows and holds the cursor in the window
/// without reflowing anything; rows grow downwards without limit, so nothing
/// scrolls away.
class TerminalModel {
 public:
  explicit TerminalModel(int width = 80) : width_(width) {}

  void resize(int width) {
    width_ = width;
    for (std::string& row : rows_) row.resize(static_cast<std::size_t>(width), ' ');
    column_ = std::min(column_, width - 1);
    pendingWrap_ = false;
  }

  void play(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 27) {
        i = sequence(bytes, i);
      } else if (byte == '\r') {
        column_ = 0;
        pendingWrap_ = false;
      } else if (byte == '\n') {
        ++row_;
      } else if (byte == 8) {
        if (column_ > 0 && !pendingWrap_) --column_;
        pendingWrap_ = false;
      } else if (byte >= 32 && (byte & 0xC0) != 0x80) {  // a character, not a continuation
        put(static_cast<char>(byte >= 0x80 ? '#' : byte));
      }
    }
  }

  std::string rowText(int row) const {
    if (row >= static_cast<int>(rows_.size())) return "";
    std::string text = rows_[static_cast<std::size_t>(row)];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  int row() const { return row_; }
  int column() const { return column_; }  // 0-based
  bool cursorVisible() const { return visible_; }
  int shape() const { return shape_; }

 private:
  void put(char c) {
    if (pendingWrap_) {
      column_ = 0;
      ++row_;
      pendingWrap_ = false;
    }
    while (static_cast<int>(rows_.size()) <= row_) rows_.emplace_back(width_, ' ');
    rows_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
    if (column_ == width_ - 1) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  std::size_t sequence(std::string_view bytes, std::size_t at) {
    std::size_t i = at + 2;  // ESC [
    std::string parameters;
    while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) parameters += bytes[i++];
    const char final = i < bytes.size() ? bytes[i] : '?';
    const int n = parameters.empty() || parameters[0] == '?' ? 1 : std::atoi(parameters.c_str());
    pendingWrap_ = final == 'q' && pendingWrap_;
    switch (final) {
      case 'A':
        row_ -= n;
        break;
      case 'B':
        row_ += n;
        break;
      case 'C':
        column_ = std::min(width_ - 1, column_ + n);
        break;
      case 'D':
        column_ = std::max(0, column_ - n);
        break;
      case 'l':
        visible_ = false;
        break;
      case 'h':
        visible_ = true;
        break;
      case 'q':
        shape_ = n;
        break;
      default:
        ADD_FAILURE() << "unexpected sequence final " << final;
    }
    EXPECT_GE(row_, 0);
    return i;
  }

  int width_;
  std::vector<std::string> rows_;
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  bool visible_ = true;
  int shape_ = 0;
};

/// A console on the terminal, with the editor reading keys from a script.
struct Session {
  RecordingConsoleSink sink;
  Console console;
  ScriptedKeyInput input;
  TerminalKeySource keys{input};
  ThrowingBreakHandler breaks;
  InputLine line;

  explicit Session(bool outputIsConsole = true) : console(sink, outputIsConsole, true, {}) {
    console.openConsole();
  }

  /// Each key on its own, the editor waiting in between.
  void typeKeys(const std::vector<std::string>& script) {
    for (const std::string& key : script) input.add(100, key);
  }
  void read(std::string_view prompt, std::uint16_t options = 3) {
    readInputLine(console, keys, breaks, prompt, line, 0, options);
  }
  TerminalModel screen() const {
    TerminalModel model;
    model.play(sink.screen());
    return model;
  }
};

const std::string kPrompt10 = "Number ?: ";  // ten columns

std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

TEST(LineEditorDisplay, RepaintBytesOfSomeKeys) {
  Session s;
  s.typeKeys({"a", "b", "\x1b[D", "\x1b[2~", "X", "\x7f", "\r"});
  s.read("P: ");
  EXPECT_EQ(s.line.text(), "ab");
  const std::vector<std::string> expected = {
      "\x1b[?25lP: \x1b[4 q\x1b[?25h",  // prompt; the cursor shown as an underline
      "\x1b[?25l"
      "a\x1b[4 q\x1b[?25h",  // each key: hidden, echo, shown again
      "\x1b[?25l"
      "b\x1b[4 q\x1b[?25h",
      "\x1b[?25l\x1b[1D\x1b[4 q\x1b[?25h",           // left: a placement one column back
      "\x1b[?25l\x1b[2 q\x1b[?25h",                  // ins: the block shape
      "\x1b[?25lXb\x1b[1D\x1b[2 q\x1b[?25h",         // insert: X and the rest, back over b
      "\x1b[?25l\x1b[1Db \x1b[2D\x1b[2 q\x1b[?25h",  // backspace: b moves left, a blank
      "\x1b[?25lb\x1b[1D",  // enter: the end writes b, then back; the cursor stays hidden
  };
  EXPECT_EQ(s.sink.screenDeliveries(), expected);
  EXPECT_FALSE(s.screen().cursorVisible());
}

TEST(LineEditorDisplay, OneDeliveryForEachKey) {
  Session s;
  s.typeKeys(typed("abc"));
  s.typeKeys({"\x1b[H", "\x1b[3~", "\x1b[F", "\x15", "\r"});
  s.read("P: ");
  EXPECT_EQ(s.sink.screenDeliveries().size(), 1u + 3u + 5u);  // the prompt, then each key
}

TEST(LineEditorDisplay, APasteIsShownAsOneGroup) {
  Session s;
  s.typeKeys({"abcdef", "\r"});
  s.read("P: ");
  const std::vector<std::string> expected = {
      "\x1b[?25lP: \x1b[4 q\x1b[?25h",
      "\x1b[?25l",                // the first key; five more are waiting
      "abcdef\x1b[4 q\x1b[?25h",  // none left: the group goes in and shows
      "\x1b[?25l",                // enter
  };
  EXPECT_EQ(s.sink.screenDeliveries(), expected);
}

struct RowCase {
  const char* name;
  std::vector<std::string> keys;  // each on its own; Enter follows
  std::string line;
  std::string row0, row1, row2;  // the rows after the prompt's start, blanks trimmed
  int cursorRow, cursorColumn;   // the model's cursor after Enter, 0-based
};

const std::string kText = letters(75);  // from column 11: five characters on the second row

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const RowCase kRowCases[] = {
    {"home del repaints both rows",
     {kText, "\x1b[H", "\x1b[3~"},
     kText.substr(1),
     kPrompt10 + kText.substr(1, 70),
     kText.substr(71),
     "",
     0,
     10},
    {"backspace from the second row to column 80 of the first",
     {kText, "\x7f", "\x7f", "\x7f", "\x7f", "\x7f", "\x7f"},
     kText.substr(0, 69),
     kPrompt10 + kText.substr(0, 69),
     "",
     "",
     0,
     79},
    {"a line ending exactly at column 80", typed(kText.substr(0, 70)), kText.substr(0, 70),
     kPrompt10 + kText.substr(0, 70), "", "", 1, 0},
    {"left from column 1 to column 80 of the row above",
     joined(typed(kText.substr(0, 70)), {"\x1b[D"}), kText.substr(0, 70),
     kPrompt10 + kText.substr(0, 70), "", "", 0, 79},
    {"overwrite in column 80 steps to the next row",
     joined(typed(kText.substr(0, 70)), {"\x1b[D", "x"}), kText.substr(0, 69) + "x",
     kPrompt10 + kText.substr(0, 69) + "x", "", "", 1, 0},
    {"right over column 80 steps to the next row",
     joined({kText, "\x1b[H"}, std::vector<std::string>(70, "\x1b[C")), kText,
     kPrompt10 + kText.substr(0, 70), kText.substr(70), "", 1, 0},
    {"right at the end of a full row types a blank", joined(typed(kText.substr(0, 69)), {"\x1b[C"}),
     kText.substr(0, 69) + " ", kPrompt10 + kText.substr(0, 69), "", "", 1, 0},
    {"esc erases both rows", {kText, "\x1b", "xy"}, "xy", kPrompt10 + "xy", "", "", 0, 12},
    {"insert pushes the line onto the next row",
     {kText.substr(0, 68), "\x1b[H", "\x1b[2~", "1234"},
     "1234" + kText.substr(0, 68),
     kPrompt10 + "1234" + kText.substr(0, 66),
     kText.substr(66, 2),
     "",
     0,
     14},
};

TEST(LineEditorDisplay, EditingAcrossTheRowBoundary) {
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.typeKeys(c.keys);
    s.typeKeys({"\r"});
    s.read(kPrompt10);
    EXPECT_EQ(s.line.text(), c.line);
    const TerminalModel screen = s.screen();
    EXPECT_EQ(screen.rowText(0), c.row0);
    EXPECT_EQ(screen.rowText(1), c.row1);
    EXPECT_EQ(screen.rowText(2), c.row2);
    EXPECT_EQ(screen.row(), c.cursorRow);
    EXPECT_EQ(screen.column(), c.cursorColumn);
    // The console's own cursor agrees with the terminal's.
    EXPECT_EQ(s.console.state().cursorRow, c.cursorRow + 1);
    EXPECT_EQ(s.console.state().cursorColumn, c.cursorColumn + 1);
  }
}

TEST(LineEditorDisplay, NextOutputFollowsTheEditingCursor) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // The empty printLine ends the answer's row; the next text is on the next row.
      {"short answer", "12345", {kPrompt10 + "12345", "Z"}},
      // An answer that fills the row has already moved the cursor to the next row.
      {"answer ending at column 80",
       kText.substr(0, 70),
       {kPrompt10 + kText.substr(0, 70), "", "Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.typeKeys({c.text, "\r"});
    s.read(kPrompt10);
    s.console.printLine("");
    s.console.printText("Z");
    const TerminalModel screen = s.screen();
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
      EXPECT_EQ(screen.rowText(static_cast<int>(row)), c.rows[row]);
    }
  }
}

TEST(LineEditorDisplay, Byte255ShowsAsOneGlyph) {
  Session s;
  s.typeKeys({"a", "\xff", "b", "\r"});
  s.read("P: ");
  EXPECT_EQ(s.line.text(),
            "a\xff"
            "b");
  const TerminalModel screen = s.screen();
  EXPECT_EQ(screen.column(), 6);
  EXPECT_EQ(s.console.state().cursorColumn, 7);
}

TEST(LineEditorDisplay, StandardOutputRedirectedReceivesTheLineOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::uint16_t options;
    std::string standardOutput;
    std::string screenRow;
  };
  const Case cases[] = {
      {"cursor at the end", {"abc", "\r"}, 3, "P: abc", "abc"},
      {"cursor moved left", {"abc", "\x1b[D", "\x1b[D", "\r"}, 3, "P: abc", "abc"},
      {"cursor at home after edits", {"abd", "\x7f", "c", "\x1b[H", "\r"}, 3, "P: abc", "abc"},
      {"line ends to both", {"abc", "\r"}, 0, "P: abc\r\n", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(/*outputIsConsole=*/false);
    s.typeKeys(c.keys);
    s.read("P: ", c.options);
    EXPECT_EQ(s.sink.standardOutput(), c.standardOutput);
    const TerminalModel screen = s.screen();  // the echo went to the terminal
    EXPECT_EQ(screen.rowText(0), c.screenRow);
    const bool screenLineEnd = s.sink.screen().find("\r\n") != std::string::npos;
    EXPECT_EQ(screenLineEnd, (c.options & kNoLineEnd) == 0);
  }
}

// A window narrower than 80 columns: W is its width, and every repaint lands
// where the terminal shows the line.
TEST(LineEditorDisplay, NarrowWindowWrapsAtItsWidth) {
  for (const int width : {1, 20, 40, 79}) {
    SCOPED_TRACE(width);
    Session s;
    s.sink.setWindowColumns(width);
    s.console.openConsole();
    EXPECT_EQ(s.console.state().lineWidth, width);
    const std::string text = letters(75);
    s.typeKeys(
        {text, "\x1b[H", "\x1b[3~", "\x1b[D", "\x1b[F", "\x7f", "\x1b[D", "\x1b[D", "9", "\r"});
    s.read(kPrompt10);
    const std::string line = text.substr(1, 71) + "9" + text.substr(73, 1);
    ASSERT_EQ(s.line.text(), line);
    TerminalModel screen(width);
    screen.play(s.sink.screen());
    const std::string shown = kPrompt10 + line;
    int row = 0;
    for (std::size_t at = 0; at < shown.size(); at += static_cast<std::size_t>(width), ++row) {
      std::string want = shown.substr(at, static_cast<std::size_t>(width));
      want.erase(want.find_last_not_of(' ') + 1);  // as rowText gives it
      EXPECT_EQ(screen.rowText(row), want) << row;
    }
    EXPECT_EQ(screen.rowText(row), "") << "nothing stale after the line";
    const int cursor = static_cast<int>(kPrompt10.size() + line.size() - 1);
    EXPECT_EQ(screen.row(), cursor / width);
    EXPECT_EQ(screen.column(), cursor % width);
  }
}

// A resize in the middle of the edit, on a terminal that does not reflow: a
// line end from below the old display's last row (as many rows as a terminal
// that reflows could show, or as it was), and the prompt and the whole line
// on that fresh row at the new width; editing goes on in the copy. The old
// display stays above, the rows in between are empty.
TEST(LineEditorDisplay, AResizeShowsThePromptAndTheLineAgainOnAFreshRow) {
  struct Case {
    int from, to;
    int cursorMoves;  // Home: the cursor on the first row of the display
    int firstRow;     // where the copy starts
  };
  // 10 + 75 characters: two rows at 60 columns and more, three at 40 and 30.
  // Narrower, the rows below the cursor are counted as a reflow would split them.
  const Case cases[] = {{80, 60, 0, 2}, {60, 40, 0, 2}, {40, 79, 0, 3},
                        {80, 30, 1, 4}, {50, 70, 1, 2}, {80, 40, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) +
                 (c.cursorMoves ? " at home" : ""));
    Session s;
    s.sink.setWindowColumns(c.from);
    s.console.openConsole();
    const std::string text = letters(75);
    std::size_t resizedAt = 0;
    s.typeKeys({text});
    if (c.cursorMoves) s.typeKeys({"\x1b[H"});
    s.input.addScreenChange(100, [&] {
      s.sink.setWindowColumns(c.to);
      resizedAt = s.sink.screenDeliveries().size();
    });
    s.typeKeys({"\x1b[F", "\x7f", "1", "\r"});
    s.read(kPrompt10);
    const std::string line = text.substr(0, 74) + "1";
    ASSERT_EQ(s.line.text(), line);
    EXPECT_EQ(s.console.state().lineWidth, c.to);

    TerminalModel screen(c.from);
    const std::vector<std::string>& deliveries = s.sink.screenDeliveries();
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
      if (i == resizedAt) screen.resize(c.to);
      screen.play(deliveries[i]);
    }
    const std::string shown = kPrompt10 + line;
    int first = -1;
    for (int row = 0; row < 12; ++row) {
      if (screen.rowText(row).rfind(kPrompt10, 0) == 0) first = row;
    }
    EXPECT_EQ(screen.rowText(0).rfind(kPrompt10, 0), 0u) << "the old display stays";
    ASSERT_EQ(first, c.firstRow);
    const int oldRows = (static_cast<int>(kPrompt10.size()) + 75 + c.from - 1) / c.from;
    for (int row = oldRows; row < first; ++row) EXPECT_EQ(screen.rowText(row), "") << row;
    int row = first;
    for (std::size_t at = 0; at < shown.size(); at += static_cast<std::size_t>(c.to), ++row) {
      EXPECT_EQ(screen.rowText(row), shown.substr(at, static_cast<std::size_t>(c.to))) << row;
    }
    EXPECT_EQ(screen.rowText(row), "") << "nothing stale after the copy";
    EXPECT_EQ(screen.row() * c.to + screen.column(), first * c.to + static_cast<int>(shown.size()));
  }
}

// A continue after a stop, the width unchanged: from column 1 of the row the
// cursor is on, the prompt and the whole line go out again over the old
// display, which is left as it stood.
TEST(LineEditorDisplay, AContinueShowsThePromptAndTheLineAgainInPlace) {
  Session s;
  s.console.openConsole();
  const std::string text = letters(75);
  s.typeKeys({text, "\x1b[H"});
  s.input.addScreenChange(100);
  s.typeKeys({"X", "\r"});
  s.read(kPrompt10);
  const std::string shown = kPrompt10 + "X" + text.substr(1);
  const TerminalModel screen = s.screen();
  EXPECT_EQ(screen.rowText(0), shown.substr(0, 80));
  EXPECT_EQ(screen.rowText(1), shown.substr(80));
  EXPECT_EQ(screen.rowText(2), "");
}

// Far into a long line the characters after the cursor move a long way: the
// stored line and every row of the screen show each one moved by exactly one.
TEST(LineEditorDisplay, BackspaceAndDelFarIntoALongLine) {
  std::string text;
  const std::string_view kinds = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t i = 0; i < 250; ++i) text += kinds[i % kinds.size()];
  Session s;
  s.typeKeys({text});
  s.typeKeys(std::vector<std::string>(50, "\x1b[D"));  // the cursor at 200
  s.typeKeys({"\x7f", "\x1b[3~", "\r"});               // 199 and 200 go
  s.read("P: ");
  const std::string expected = text.substr(0, 199) + text.substr(201);
  EXPECT_EQ(s.line.text(), expected);
  const std::string shown = "P: " + expected;
  const TerminalModel screen = s.screen();
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen.rowText(row), shown.substr(static_cast<std::size_t>(row) * 80, 80));
  }
}

TEST(LineEditorDisplay, BreakShowsTheWholeLineFirst) {
  Session s;
  s.typeKeys({"abc", "\x1b[H", "\x03"});
  EXPECT_THROW(s.read("P: "), BreakReported);
  const TerminalModel screen = s.screen();
  EXPECT_EQ(screen.rowText(0), "P: abc");
  EXPECT_EQ(screen.column(), 6);  // "*Break*" follows the line
  EXPECT_FALSE(s.console.state().echoToConsole);
  EXPECT_FALSE(s.console.state().actionPrefixMode);
}

}  // namespace
}  // namespace mervantic
