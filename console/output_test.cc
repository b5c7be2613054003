/*
 * Table-driven tests of the console's text output, which run a Console against a sink that records
 * what reaches the screen and what reaches standard output. Most tests build a Rig, may bring the
 * cursor or stream column to a starting place, run an operation, and then compare the recorded
 * bytes, the number of deliveries or the column bookkeeping in the console's state. That state is
 * also an input: tests set the echo flag, the action prefix mode or the cursor column in it
 * directly. A test that does not forget the setup output expects the sequence that hides the
 * cursor in front of the first screen text.
 */
#include "console/output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>

#include "tests/support/recording_console_sink.h"

namespace mervantic {
namespace {

// The cases below show what the three flags stand for, in order: control sequences may be written,
// cursor shapes may be set, and glyphs go out as UTF-8. With the first one false, only plain
// characters such as CR and BS are left for moving the cursor.
constexpr ScreenTraits kXterm{true, true, true};
constexpr ScreenTraits kDumb{false, false, true};
constexpr ScreenTraits kLinux{true, false, true};
constexpr ScreenTraits kNotUtf8{true, true, false};

// A console that is already opened, together with the sink that records its output. The defaults
// describe a keyboard on the terminal and full xterm abilities, so a test names only what differs.
struct Rig {
  explicit Rig(bool outputIsConsole, bool inputIsConsole = true, ScreenTraits traits = kXterm)
      : console(sink, outputIsConsole, inputIsConsole, traits) {
    console.openConsole();
  }
  /// Brings the column of the current route to `column` with plain text, then
  /// forgets what that wrote (the first screen access included).
  void startAt(int column) {
    // Column 1 needs no text, and the empty string writes nothing. For column 81 the 80 characters
    // fill the line and leave the wrap pending. On an 80-column console a larger number wraps: 90
    // writes 89 characters and ends in column 10 of the second row. The stream keeps counting up
    // to 255.
    console.printText(std::string(static_cast<std::size_t>(column - 1), 'x'));
    forget();
  }
  /// Forgets what has been written, after the first screen access (which hides
  /// the cursor) on the console route.
  void forget() {
    // Placing the cursor where it already stands writes no move, so the only effect is the first
    // access with its hide sequence. Without this step that sequence would appear in front of the
    // bytes the test compares.
    if (console.outputIsConsole()) {
      console.placeConsoleCursor(console.state().cursorRow, console.state().cursorColumn);
    }
    // Only the recording is emptied. The console keeps its columns and rows, which is what lets
    // startAt leave a starting position behind.
    sink.clear();
  }

  // Must stay declared before the console: members are constructed in this order, and the
  // console's constructor is handed the sink.
  RecordingConsoleSink sink;
  Console console;
};

using Operation = void (*)(Console&);

// The fit rule, the print operations and the number format on both routes: the
// console route's bytes reach the screen, the stream route's standard output.
TEST(ConsoleOutputTest, FitRuleAndNumberFormatOnBothRoutes) {
  // Columns count from 1 and W is the line width, here 80. A column of 81 (W+1) means that the
  // line is full and its line end is still owed: it is written only when something more follows.
  struct Case {
    const char* name;
    bool console;
    int startColumn;
    Operation operation;
    std::string bytes;
    int column;  ///< cursorColumn on the console, streamColumn on the stream
  };
  const std::string a80(80, 'a');
  const std::string a20(20, 'a');
  // An item of n characters at column c fits when c + n - 1 is at most 80; otherwise a line end
  // goes first. A number takes a sign or blank in front and a blank behind, so 123456 has 8
  // characters: 73 + 7 = 80 fits, 75 + 7 = 82 does not. An item that starts in column 1 gets no
  // line end in front, however long it is.
  const Case cases[] = {
      {"0", true, 1, [](Console& c) { c.printLongLine(0); }, " 0 \r\n", 1},
      {"min", true, 1, [](Console& c) { c.printLongLine(INT32_MIN); }, "-2147483648 \r\n", 1},
      {"min", false, 1, [](Console& c) { c.printLongLine(INT32_MIN); }, "-2147483648 \r\n", 1},
      {"label and value", false, 1,
       [](Console& c) {
         // Two items, each tested for its own fit. The minus sign takes the place of the leading
         // blank, so the value follows the colon directly.
         c.printText("Old system total:");
         c.printLongLine(-5);
       },
       "Old system total:-5 \r\n", 1},
      {"col 75 moves the number", true, 75, [](Console& c) { c.printLongLine(123456); },
       "\r\n 123456 \r\n", 1},
      {"col 75 moves the number", false, 75, [](Console& c) { c.printLongLine(123456); },
       "\r\n 123456 \r\n", 1},
      {"col 73 fills the line", true, 73, [](Console& c) { c.printLongLine(123456); },
       " 123456 \r\n", 1},
      {"col 73 fills the line", false, 73, [](Console& c) { c.printLongLine(123456); },
       " 123456 \r\n", 1},
      {"12 characters at col 69 fit", true, 69, [](Console& c) { c.printLongLine(-1000000000); },
       "-1000000000 \r\n", 1},
      {"12 characters at col 70 do not", true, 70, [](Console& c) { c.printLongLine(-1000000000); },
       "\r\n-1000000000 \r\n", 1},
      {"ended in W, then an item", true, 71,
       [](Console& c) {
         // Ten characters from column 71 end exactly in column 80, which leaves column 81. The
         // second item therefore begins with the owed line end and finishes in column 3.
         c.printText("0123456789");
         c.printText("ab");
       },
       "0123456789\r\nab", 3},
      {"ended in W, then an item", false, 71,
       [](Console& c) {
         c.printText("0123456789");
         c.printText("ab");
       },
       "0123456789\r\nab", 3},
      {"ended in W, then written text", true, 71,
       [](Console& c) {
         // writeConsoleText has no fit rule of its own, yet it pays the owed line end in the same
         // way, so the bytes match those of the two printText calls above.
         c.printText("0123456789");
         c.writeConsoleText("ab");
       },
       "0123456789\r\nab", 3},
      {"ended in W, then a line end", true, 71, [](Console& c) { c.printLine("0123456789"); },
       "0123456789\r\n", 1},
      {"100 characters wrap on the console", true, 1,
       [](Console& c) { c.printText(std::string(100, 'a')); }, a80 + "\r\n" + a20, 21},
      {"100 characters stay on one stream line", false, 1,
       [](Console& c) {
         // The stream does not break inside an item: the column simply runs on to 101. Only the
         // next item finds no room and starts a new line.
         c.printText(std::string(100, 'a'));
         c.printText("z");
       },
       std::string(100, 'a') + "\r\nz", 2},
      {"streamColumn stops at 255", false, 1,
       [](Console& c) {
         // The column stays at 255 instead of running over. A counter that wrapped at 256 would
         // stand at 45 after 300 characters, and the z would then wrongly seem to fit.
         c.printText(std::string(300, 'a'));
         c.printText("z");
       },
       std::string(300, 'a') + "\r\nz", 2},
      {"empty printText writes nothing", true, 5, [](Console& c) { c.printText(""); }, "", 5},
      {"empty printText writes nothing", false, 5, [](Console& c) { c.printText(""); }, "", 5},
      {"empty printLine is a line end", true, 5, [](Console& c) { c.printLine(""); }, "\r\n", 1},
      {"empty printLine is a line end", false, 5, [](Console& c) { c.printLine(""); }, "\r\n", 1},
      {"LF inside a text", true, 1, [](Console& c) { c.printText("a\nb"); }, "a\r\nb", 2},
      {"LF inside a text", false, 1, [](Console& c) { c.printText("a\nb"); }, "a\r\nb", 2},
      {"NUL inside a text", true, 1, [](Console& c) { c.printText(std::string("a\0b", 3)); }, "a b",
       4},
      {"NUL inside a text", false, 1, [](Console& c) { c.printText(std::string("a\0b", 3)); }, "ab",
       3},
      {"tab from column 8", true, 8, [](Console& c) { c.printText("\t"); }, " ", 9},
      {"tab from column 8", false, 8, [](Console& c) { c.printText("\t"); }, "\t", 17},
      {"tab from column 9", true, 9, [](Console& c) { c.printText("\t"); }, "        ", 17},
      {"tab in column 80", true, 80, [](Console& c) { c.printText("\t"); }, " ", 81},
      {"tab in column W+1", true, 81, [](Console& c) { c.writeConsoleText("\t"); }, "\r\n        ",
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.console ? " (console)" : " (stream)"));
    // The input is not a console either, so a stream case has no screen at all.
    Rig rig(c.console, false);
    rig.startAt(c.startColumn);
    c.operation(rig.console);
    const ConsoleState& state = rig.console.state();
    // The route that is not in use is checked too, since a byte sent to both places would
    // otherwise go unnoticed.
    if (c.console) {
      EXPECT_EQ(rig.sink.screen(), c.bytes);
      EXPECT_EQ(rig.sink.standardOutput(), "");
      EXPECT_EQ(state.cursorColumn, c.column);
    } else {
      EXPECT_EQ(rig.sink.standardOutput(), c.bytes);
      EXPECT_EQ(rig.sink.screen(), "");
      EXPECT_EQ(state.streamColumn, c.column);
    }
  }
}

// What one byte does on standard output. NUL is dropped, LF and CR each become CR LF, and 11 and
// 12 pass unchanged but set the column back to 1. The other bytes shown, except the tab, pass
// unchanged and count one column, the bell and BS included.
TEST(ConsoleOutputTest, StreamByteTable) {
  struct Case {
    int startColumn;
    std::uint8_t byte;
    std::string bytes;
    int column;
  };
  // The tab goes out as it is and only the count moves, to (c / 8 + 1) * 8 + 1 with whole
  // division, at most 255. From 5 that gives 9, from 8 it gives 17, and from 252 the result 257 is
  // cut to 255. The console counts differently: there a tab from column 8 goes to 9.
  const Case cases[] = {
      {5, 0, "", 5},       {5, 1, "\x01", 6},   {5, 6, "\x06", 6},    {5, 7, "\x07", 6},
      {5, 8, "\x08", 6},   {5, 9, "\t", 9},     {1, 9, "\t", 9},      {8, 9, "\t", 17},
      {9, 9, "\t", 17},    {16, 9, "\t", 25},   {252, 9, "\t", 255},  {5, 10, "\r\n", 1},
      {5, 11, "\x0b", 1},  {5, 12, "\x0c", 1},  {5, 13, "\r\n", 1},   {5, 14, "\x0e", 6},
      {5, 27, "\x1b", 6},  {5, 28, "\x1c", 6},  {5, 31, "\x1f", 6},   {5, 32, " ", 6},
      {5, 127, "\x7f", 6}, {5, 255, "\xff", 6}, {255, 'a', "a", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.byte) + " from column " + std::to_string(c.startColumn));
    Rig rig(false);
    rig.startAt(c.startColumn);
    // A single byte is not subject to the fit rule: the 'a' at column 255 goes out without a line
    // end in front, where printText would have started a new line.
    rig.console.writeConsoleChar(c.byte);
    EXPECT_EQ(rig.sink.standardOutput(), c.bytes);
    EXPECT_EQ(rig.sink.screen(), "");
    EXPECT_EQ(rig.console.state().streamColumn, c.column);
  }
}

// Exact screen bytes of the console route: the deferred wrap, glyphs, actions.
TEST(ConsoleOutputTest, ConsoleRouteRendering) {
  struct Case {
    const char* name;
    ScreenTraits traits;
    int startColumn;
    std::string text;  ///< through writeConsoleText, plain output
    std::string screen;
    std::string standardOutput;
    int column;
    int rowsDown;  ///< cursorRow afterwards, less the starting row
  };
  // A glyph may take several bytes in UTF-8 but counts one column: the seven bytes of the UTF-8
  // row end in column 8. Moves that cannot be rendered still change the bookkeeping, so right, up
  // and down on the dumb terminal write nothing and give column 6, one row down. Left from column
  // 1 goes to column 80 of the row above, and on row 1 it stays.
  const Case cases[] = {
      {"printable at W+1 wraps first", kXterm, 81, "y", "\r\ny", "", 2, 1},
      {"line end at W+1 is one line end", kXterm, 81, "\r", "\r\n", "", 1, 1},
      {"glyph at W+1 wraps first", kXterm, 81, "\x01", "\r\n\u263A", "", 2, 1},
      {"text crossing the edge", kXterm, 79, "abcd", "ab\r\ncd", "", 3, 1},
      {"glyphs in UTF-8", kXterm, 1, "\x01\x08\x1b\x7f\x80\xb0\xff",
       "\u263A\u25D8\u2190\u2302\u00C7\u2591 ", "", 8, 0},
      {"NUL is a blank", kXterm, 1, std::string("\0", 1), " ", "", 2, 0},
      {"glyphs elsewhere", kNotUtf8, 1, std::string("\x01\x7f\x80\xff\0", 5), "?????", "", 6, 0},
      {"glyphs without control sequences", kDumb, 1, "\x02\xe1", "\u263B\u00DF", "", 3, 0},
      {"bell stays put", kXterm, 5, "\x07", "", "\x07", 5, 0},
      {"LF and CR are line ends", kXterm, 5, "a\nb\rc", "a\r\nb\r\nc", "", 2, 2},
      {"tab", kXterm, 3, "\tz", "      z", "", 10, 0},
      {"action 11 goes home", kXterm, 5, "\n\n\x0b", "\r\n\r\n\x1b[2A", "", 1, 0},
      {"action 12 only goes home", kXterm, 5, "\n\x0c", "\r\n\x1b[1A", "", 1, 0},
      {"action 12 from the first row", kXterm, 5, "\x0c", "\r", "", 1, 0},
      {"action 28 right", kXterm, 5, "\x1c", "\x1b[1C", "", 6, 0},
      {"action 28 from W", kXterm, 80, "\x1c", "\r\n", "", 1, 1},
      {"action 29 left", kXterm, 5, "\x1d", "\x1b[1D", "", 4, 0},
      {"action 29 from column 1 of row 2", kXterm, 1, "\n\x1d", "\r\n\x1b[1A\x1b[79C", "", 80, 0},
      {"action 29 on row 1 stays", kXterm, 1, "\x1d", "", "", 1, 0},
      {"action 30 up", kXterm, 5, "\n\x1e", "\r\n\x1b[1A", "", 1, 0},
      {"action 30 on row 1 stays", kXterm, 5, "\x1e", "", "", 5, 0},
      {"action 31 down", kXterm, 5, "\x1f", "\x1b[1B", "", 5, 1},
      {"moves from W+1 leave the wrap by CR", kXterm, 81, "\x1d", "\r\x1b[79C", "", 80, 0},
      {"no control sequences: moves not rendered", kDumb, 5, "\x1c\x1e\x1f", "", "", 6, 1},
      {"no control sequences: left is BS", kDumb, 5, "\x1d\x1d", "\b\b", "", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(true, true, c.traits);
    rig.startAt(c.startColumn);
    // Rows are kept in eight bits, so the distance is taken modulo 256 below. The subtraction
    // itself is done in int, and the cast brings a negative result back into range: from row 255
    // to row 2 it turns -253 into 3.
    const std::uint8_t startRow = rig.console.state().cursorRow;
    // Written text is broken at the edge, character by character: abcd from column 79 gives ab, a
    // line end and cd. With printText the fit rule would move the whole item to the next line
    // first.
    rig.console.writeConsoleText(c.text);
    EXPECT_EQ(rig.sink.screen(), c.screen);
    EXPECT_EQ(rig.sink.standardOutput(), c.standardOutput);
    EXPECT_EQ(rig.console.state().cursorColumn, c.column);
    EXPECT_EQ(static_cast<std::uint8_t>(rig.console.state().cursorRow - startRow), c.rowsDown);
  }
}

// The moves are relative to where the terminal's cursor stands, so each case first writes text to
// put it somewhere known. Several placements in one case show that each starts from the result of
// the one before.
TEST(ConsoleOutputTest, PlaceConsoleCursorWritesRelativeMoves) {
  struct Placement {
    int row;
    int column;
  };
  struct Case {
    const char* name;
    ScreenTraits traits;
    std::string text;  ///< written first, from row 1 column 1
    std::vector<Placement> placements;
    std::string moves;
  };
  // Nine characters leave column 10, so going to column 5 is five to the left. Rows take the
  // shorter way round modulo 256: 1 to 250 is 7 up, and 250 to 2 is 8 down. From W+1 a CR comes
  // first to leave the pending wrap. Column 81 of another row cannot be reached by a move, so the
  // terminal goes to 80 while the bookkeeping says 81.
  const Case cases[] = {
      {"left", kXterm, "abcdefghi", {{1, 5}}, "\x1b[5D"},
      {"right", kXterm, "abcd", {{1, 10}}, "\x1b[5C"},
      {"to column 1", kXterm, "abcdefghi", {{1, 1}}, "\r"},
      {"same place", kXterm, "abcd", {{1, 5}}, ""},
      {"up and right", kXterm, "\n\nabcdefghi", {{1, 80}}, "\x1b[2A\x1b[70C"},
      {"down and left", kXterm, "abcdefghi", {{3, 2}}, "\x1b[2B\x1b[8D"},
      {"from W+1 to W", kXterm, std::string(80, 'a'), {{1, 80}}, "\r\x1b[79C"},
      {"from W+1 to column 1", kXterm, std::string(80, 'a'), {{1, 1}}, "\r"},
      {"from W+1 to W+1", kXterm, std::string(80, 'a'), {{1, 81}}, ""},
      {"from W+1 a row up", kXterm, "\n" + std::string(80, 'a'), {{1, 81}}, "\r\x1b[1A\x1b[79C"},
      {"rows modulo 256", kXterm, "", {{250, 1}, {2, 1}, {1, 1}}, "\x1b[7A\x1b[8B\x1b[1A"},
      {"back to the line's start after a wrap",
       kXterm,
       "\n" + std::string(85, 'a'),
       {{2, 1}},
       "\x1b[1A\r"},
      {"without control sequences",
       kDumb,
       "abcdefghi",
       {{1, 7}, {3, 3}, {3, 1}},
       "\b\b\b"
       "\b\b\b\b"
       "\r"},
      {"without control sequences from W+1", kDumb, std::string(80, 'a'), {{1, 78}}, "\b\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(true, true, c.traits);
    rig.console.writeConsoleText(c.text);
    rig.forget();
    for (const Placement& p : c.placements) {
      rig.console.placeConsoleCursor(static_cast<std::uint8_t>(p.row),
                                     static_cast<std::uint8_t>(p.column));
    }
    EXPECT_EQ(rig.sink.screen(), c.moves);
    EXPECT_EQ(rig.sink.standardOutput(), "");
    // The bookkeeping takes the requested place exactly, even on the dumb terminal, where the
    // change of row is not written.
    EXPECT_EQ(rig.console.state().cursorRow, c.placements.back().row);
    EXPECT_EQ(rig.console.state().cursorColumn, c.placements.back().column);
  }
}

// In this mode control bytes other than CR are drawn as glyphs on the console, and byte 255 makes
// the following byte an action instead. A code without an action is swallowed together with its
// prefix. On the stream the prefix is dropped and the byte after it goes through the usual table,
// except that 255 twice gives one 255.
TEST(ConsoleOutputTest, ActionPrefixMode) {
  struct Case {
    const char* name;
    bool console;
    int startColumn;
    std::string bytes;  ///< one writeConsoleChar each
    std::string written;
    std::string bell;  ///< standard output on the console route
    int column;
  };
  // Blanking to the left is a move, a blank and a move back: from column 5 the blank lands in
  // column 4 and the cursor returns there. From W+1 the blank goes to column 80 and makes the wrap
  // pending again, so the CR and the move by 79 are written twice. Literals are split after a hex
  // escape where the next letter would be read as one more hex digit.
  const Case cases[] = {
      {"control bytes are glyphs", true, 1, "\x07\x09\x0a\x1b", "\u2022\u25CB\u25D9\u2190", "", 5},
      {"CR is still a line end", true, 5, "\r", "\r\n", "", 1},
      {"255 255 is the glyph 255", true, 1, "\xff\xff", " ", "", 2},
      {"255 7 is the bell", true, 5, "\xff\x07", "", "\x07", 5},
      {"255 8 blanks the cell to the left", true, 5, "\xff\x08", "\x1b[1D \x1b[1D", "", 4},
      {"255 8 at column 1 does nothing", true, 1, "\xff\x08", "", "", 1},
      {"255 8 from W+1", true, 81, "\xff\x08", "\r\x1b[79C \r\x1b[79C", "", 80},
      {"255 9 is a tab", true, 1, "\xff\x09", "        ", "", 9},
      {"255 13 is a line end", true, 5, "\xff\x0d", "\r\n", "", 1},
      {"255 and a code without action", true, 5,
       "\xff"
       "A",
       "", "", 5},
      {"stream: 255 255 is one 255", false, 1, "\xff\xff", "\xff", "", 2},
      {"stream: 255 is dropped", false, 1,
       "\xff"
       "a\xff\x07",
       "a\x07", "", 3},
      {"stream: bytes follow the table", false, 1, std::string("\x01\x0a\0\x0d", 4), "\x01\r\n\r\n",
       "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.console, true);
    rig.startAt(c.startColumn);
    // Set after startAt, so that the starting text is written in plain output.
    rig.console.state().actionPrefixMode = true;
    // The prefix and its code arrive in separate calls, so the console has to remember a 255 from
    // one call to the next. The cast keeps bytes above 127 from turning negative where char is
    // signed.
    for (char byte : c.bytes) rig.console.writeConsoleChar(static_cast<std::uint8_t>(byte));
    const ConsoleState& state = rig.console.state();
    if (c.console) {
      EXPECT_EQ(rig.sink.screen(), c.written);
      EXPECT_EQ(rig.sink.standardOutput(), c.bell);
      EXPECT_EQ(state.cursorColumn, c.column);
    } else {
      EXPECT_EQ(rig.sink.standardOutput(), c.written);
      EXPECT_EQ(rig.sink.screen(), "");
      EXPECT_EQ(state.streamColumn, c.column);
    }
  }
}

TEST(ConsoleOutputTest, RouteRule) {
  struct Case {
    bool outputIsConsole;
    bool inputIsConsole;
    bool echoToConsole;
    const char* screen;
    const char* standardOutput;
  };
  // Output on a console goes to the screen whatever the other flags say. With output redirected,
  // the echo flag sends the text to the terminal of the keyboard, and if the input is no console
  // either, the text is dropped rather than mixed into standard output.
  const Case cases[] = {
      {true, true, false, "\x1b[?25lx", ""}, {true, false, false, "\x1b[?25lx", ""},
      {true, false, true, "\x1b[?25lx", ""}, {false, true, false, "", "x"},
      {false, true, true, "\x1b[?25lx", ""}, {false, false, false, "", "x"},
      {false, false, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outputIsConsole) + std::to_string(c.inputIsConsole) +
                 std::to_string(c.echoToConsole));
    Rig rig(c.outputIsConsole, c.inputIsConsole);
    rig.console.state().echoToConsole = c.echoToConsole;
    rig.console.writeConsoleChar('x');
    EXPECT_EQ(rig.sink.screen(), c.screen);
    EXPECT_EQ(rig.sink.standardOutput(), c.standardOutput);
    // The bell always goes to standard output, and moves no column.
    rig.sink.clear();
    rig.console.soundBell();
    EXPECT_EQ(rig.sink.standardOutput(), "\x07");
    EXPECT_EQ(rig.sink.screen(), "");
  }
}

// With neither side on a console, the echo flag selects a screen that does not exist. Moving,
// showing, hiding and closing must then write nothing and must not count as a screen access.
TEST(ConsoleOutputTest, NoScreenMeansNoScreenBytes) {
  Rig rig(false, false);
  rig.console.state().echoToConsole = true;
  rig.console.placeConsoleCursor(1, 5);
  rig.console.showCursor(CursorShape::kInsert);
  rig.console.hideCursor();
  rig.console.closeConsole();
  EXPECT_TRUE(rig.sink.screenDeliveries().empty());
  EXPECT_TRUE(rig.sink.standardOutputDeliveries().empty());
  EXPECT_FALSE(rig.console.screenAccessed());
  EXPECT_EQ(rig.console.state().cursorColumn, 5);  // the bookkeeping still follows
}

// Counts how often the sink is called, not what it receives. An operation collects its bytes and
// hands them over once for each destination, so a line does not reach the terminal in fragments.
TEST(ConsoleOutputTest, OneDeliveryPerOperation) {
  struct Case {
    const char* name;
    bool outputIsConsole;
    Operation operation;
    std::size_t screenDeliveries;
    std::size_t standardOutputDeliveries;
  };
  const Case cases[] = {
      {"printLine", true, [](Console& c) { c.printLine("hello world"); }, 1, 0},
      {"printLongLine at the edge", true,
       [](Console& c) {
         // This leaves column 76, and the number with its trailing blank needs 8 characters, so a
         // line end goes first. That line end, the number and the closing line end still travel in
         // one delivery, the second of this case.
         c.printText(std::string(75, 'x'));
         c.printLongLine(-123456);
       },
       2, 0},
      {"printLongLine", false, [](Console& c) { c.printLongLine(42); }, 0, 1},
      {"text with a bell", true,
       [](Console& c) {
         // The bell goes to standard output, the letters to the screen, and the bell does not
         // split the screen text in two. The literal is in two parts because a b directly after
         // the escape would be read as a hex digit.
         c.printText(
             "a\x07"
             "b");
       },
       1, 1},
      {"batch of several operations", true,
       [](Console& c) {
         // Delivery waits until the batch is destroyed at the end of the lambda, so text, cursor
         // move and cursor shape arrive together.
         Console::Batch batch(c);
         c.printText("New system total: ");
         c.placeConsoleCursor(1, 3);
         c.writeConsoleChar('x');
         c.showCursor(CursorShape::kOverwrite);
       },
       1, 0},
      {"nested batches", false,
       [](Console& c) {
         Console::Batch outer(c);
         {
           // The end of the inner batch delivers nothing. Only the outermost one does, which is
           // why both lines come in a single piece.
           Console::Batch inner(c);
           c.printLine("one");
         }
         c.printLine("two");
       },
       0, 1},
      {"report lines", true,
       [](Console& c) {
         // Direct output goes to standard output even when that is the console, and each call is
         // delivered on its own.
         c.writeDirectLineEnd();
         c.writeDirectText("Overflow");
         c.writeDirectLineEnd();
       },
       0, 3},
      {"empty printText", true, [](Console& c) { c.printText(""); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.outputIsConsole);
    c.operation(rig.console);
    EXPECT_EQ(rig.sink.screenDeliveries().size(), c.screenDeliveries);
    EXPECT_EQ(rig.sink.standardOutputDeliveries().size(), c.standardOutputDeliveries);
  }
}

TEST(ConsoleOutputTest, LongOutputIsDeliveredWholeInPieces) {
  // More than the append buffer holds: delivered early, a full buffer at a time,
  // in order, nothing lost or repeated (each line is numbered).
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "console" : "stream");
    Rig rig(console, false);
    std::string text;
    std::string expected = console ? "\x1b[?25l" : "";
    // Numbers from 1000 to 1299 have four digits, so the lines are equally long: 13 bytes each on
    // the stream and 15 on the console, where the glyph takes three bytes. That makes 3900 and
    // 4500 bytes in all, apart from the hide sequence.
    for (int i = 0; i < 300; ++i) {
      const std::string number = std::to_string(1000 + i);
      text += "line " + number + " \xb0\n";
      expected += "line " + number + (console ? " \u2591\r\n" : " \xb0\r\n");
    }
    rig.console.writeConsoleText(text);
    const auto& deliveries =
        console ? rig.sink.screenDeliveries() : rig.sink.standardOutputDeliveries();
    // The test means something only while the text exceeds the buffer. If AppendBuffer::kCapacity
    // grows beyond these sizes, this stops the test, and the text needs more lines.
    ASSERT_GT(deliveries.size(), 1u);
    EXPECT_EQ(console ? rig.sink.screen() : rig.sink.standardOutput(), expected);
    // Early only when full: the whole buffer on the stream; on the console
    // within the room of one event and one run of this text ("line 1000 ").
    const std::size_t kRoomKept = 2 * Screen::kMaxEventBytes + 10;
    const std::size_t full =
        console ? AppendBuffer::kCapacity - kRoomKept : AppendBuffer::kCapacity;
    // The last delivery is left out, since it carries the remainder and may be of any size.
    for (std::size_t i = 0; i + 1 < deliveries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(deliveries[i].size(), full);
      EXPECT_LE(deliveries[i].size(), AppendBuffer::kCapacity);
    }
  }
}

// Shows that the shape is set before the cursor is made visible, that hiding a hidden cursor
// writes nothing, and that closing restores the default shape and shows the cursor only if the
// screen was used. When showCursor is the first access, no hide sequence comes before it.
TEST(ConsoleOutputTest, CursorVisibilityAndShapes) {
  struct Case {
    const char* name;
    ScreenTraits traits;
    Operation operation;
    std::string screen;
  };
  const Case cases[] = {
      {"first access hides", kXterm, [](Console& c) { c.printText("a"); }, "\x1b[?25la"},
      {"insert shape", kXterm, [](Console& c) { c.showCursor(CursorShape::kInsert); },
       "\x1b[2 q\x1b[?25h"},
      {"overwrite shape, hide, hide", kXterm,
       [](Console& c) {
         c.showCursor(CursorShape::kOverwrite);
         c.hideCursor();
         c.hideCursor();
       },
       "\x1b[4 q\x1b[?25h\x1b[?25l"},
      {"shown at the editing position", kXterm,
       [](Console& c) {
         c.printText("abc");
         // Changes the bookkeeping without writing anything. The console knows separately where
         // the terminal's cursor stands, column 4 after abc, and showCursor makes up the
         // difference with two steps to the left.
         c.state().cursorColumn = 2;
         c.showCursor(CursorShape::kOverwrite);
       },
       "\x1b[?25labc\x1b[2D\x1b[4 q\x1b[?25h"},
      {"close after access", kXterm,
       [](Console& c) {
         c.printText("ab");
         c.closeConsole();
       },
       "\x1b[?25lab\x1b[0 q\x1b[?25h"},
      {"close puts the cursor at the bookkeeping", kXterm,
       [](Console& c) {
         c.printText("abc");
         // Closing makes up the difference as well: the cursor goes from column 4 to column 1,
         // which is written as a CR, before the shape is reset.
         c.state().cursorColumn = 1;
         c.closeConsole();
       },
       "\x1b[?25labc\r\x1b[0 q\x1b[?25h"},
      {"close without access", kXterm, [](Console& c) { c.closeConsole(); }, ""},
      {"linux: no shapes", kLinux,
       [](Console& c) {
         c.showCursor(CursorShape::kInsert);
         c.hideCursor();
         c.closeConsole();
       },
       "\x1b[?25h\x1b[?25l\x1b[?25h"},
      {"dumb: no sequences at all", kDumb,
       [](Console& c) {
         c.printText("ab");
         c.showCursor(CursorShape::kInsert);
         c.hideCursor();
         // From column 3 back to 2 takes one BS, the only way left without control sequences. The
         // bell is absent from the expected screen bytes because it goes to standard output.
         c.placeConsoleCursor(1, 2);
         c.soundBell();
         c.closeConsole();
       },
       "ab\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(true, true, c.traits);
    c.operation(rig.console);
    EXPECT_EQ(rig.sink.screen(), c.screen);
  }
}

TEST(ConsoleOutputTest, CloseConsoleAfterEchoOnTheControllingTerminal) {
  // Standard output redirected, the echo on the terminal: closeConsole puts the
  // cursor behind the echo (the report's line end went to the stream, not to
  // the screen), ends that row there, and shows the cursor again, only there.
  Rig rig(false, true);
  rig.console.state().echoToConsole = true;
  rig.console.writeConsoleText("12");
  // From here on output goes to the stream again, while the screen still has the unfinished row
  // with the echo, and the cursor in column 3.
  rig.console.state().echoToConsole = false;
  rig.console.printLine("");
  rig.console.writeDirectText("Overflow");
  rig.console.writeDirectLineEnd();
  rig.console.closeConsole();
  EXPECT_EQ(rig.sink.screen(), "\x1b[?25l12\r\n\x1b[0 q\x1b[?25h");
  EXPECT_EQ(rig.sink.standardOutput(), "\r\nOverflow\r\n");
  EXPECT_EQ(rig.console.state().cursorColumn, 1);
  // Standard output received two line ends and the screen one. The row has advanced by one only,
  // so it follows the screen.
  EXPECT_EQ(rig.console.state().cursorRow, 2);
  EXPECT_EQ(rig.console.state().streamColumn, 1);
}

TEST(ConsoleOutputTest, CloseConsoleEndsTheEchosLastRowWhereverTheCursorStands) {
  struct Case {
    const char* name;
    std::string echo;
    std::uint8_t row, column;  // where the cursor is left before the end
    std::string screen;
  };
  const std::string hide = "\x1b[?25l", show = "\x1b[0 q\x1b[?25h";
  // Closing first returns to the end of the echo and then writes the line end, so that what
  // follows does not overwrite the echo. The 85 digits end in row 2, column 6; from row 1, column
  // 3 that is one down and three to the right. After a full row the end is W+1, and from column 80
  // the line end alone is enough.
  const Case cases[] = {
      {"behind the echo", "1500", 1, 5, hide + "1500\r\n" + show},
      {"at its start", "1500", 1, 1, hide + "1500\r" + "\x1b[4C\r\n" + show},
      {"two rows, on the first", std::string(85, '7'), 1, 3,
       hide + std::string(80, '7') + "\r\n77777\x1b[1A\x1b[3D" + "\x1b[1B\x1b[3C\r\n" + show},
      {"a full row", std::string(80, '8'), 1, 80,
       hide + std::string(80, '8') + "\r\x1b[79C" + "\r\n" + show},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(false, true);
    rig.console.state().echoToConsole = true;
    rig.console.writeConsoleText(c.echo);
    rig.console.placeConsoleCursor(c.row, c.column);
    rig.console.state().echoToConsole = false;
    rig.console.printLine("");
    rig.console.closeConsole();
    EXPECT_EQ(rig.sink.screen(), c.screen);
    EXPECT_EQ(rig.sink.standardOutput(), "\r\n");
  }
  // Standard output on the terminal: the cursor stays where the program left it.
  Rig onTheTerminal(true, true);
  onTheTerminal.console.writeConsoleText("1500");
  onTheTerminal.console.placeConsoleCursor(1, 1);
  onTheTerminal.console.closeConsole();
  // The CR comes from the placement in column 1. Closing adds no line end here, unlike in the
  // redirected cases above.
  EXPECT_EQ(onTheTerminal.sink.screen(), hide + "1500\r" + show);
}

TEST(ConsoleOutputTest, DirectTextMovesNoColumn) {
  Rig rig(true);
  rig.startAt(5);
  rig.console.writeDirectText("abc");
  EXPECT_EQ(rig.console.state().cursorColumn, 5);
  // The direct text left the column at 5 although it was written. The line end brings the two
  // together again, since CR LF leads to column 1 of the next row wherever the cursor stood.
  rig.console.writeDirectLineEnd();
  EXPECT_EQ(rig.sink.standardOutput(), "abc\r\n");
  EXPECT_EQ(rig.sink.screen(), "");
  EXPECT_EQ(rig.console.state().cursorColumn, 1);
  EXPECT_EQ(rig.console.state().cursorRow, 2);
  // The terminal's cursor followed the CR LF: writing on needs no move.
  rig.console.writeConsoleChar('z');
  EXPECT_EQ(rig.sink.screen(), "z");
}

// Printing a text whole gives the same bytes and leaves the same columns as
// writing it one byte at a time, on both routes, in plain output and in the
// action prefix mode, from any column: the runs that go in one pass change
// nothing but the number of steps.
TEST(ConsoleOutputTest, TextWholeEqualsTextByteByByte) {
  struct Route {
    const char* name;
    bool outputIsConsole;
    ScreenTraits traits;
  };
  const Route routes[] = {{"console", true, kXterm},
                          {"console-dumb", true, kDumb},
                          {"console-not-utf8", true, kNotUtf8},
                          {"stream", false, kXterm}};
  // Plain characters for the most part, every byte now and then.
  std::mt19937 random(1223);
  // The generator has a fixed seed, so each run of the test sees the same texts, and a failing
  // round can be repeated. Three quarters of the characters are drawn from 32 to 126, the rest
  // from all 256 values; lengths run from 0 to 199.
  const auto randomText = [&random] {
    std::string text(random() % 200, ' ');
    for (char& c : text) {
      c = static_cast<char>(random() % 4 != 0 ? 32 + random() % 95 : random() % 256);
    }
    return text;
  };
  for (const Route& route : routes) {
    for (int round = 0; round < 400; ++round) {
      const std::string text = randomText();
      // Goes beyond 81 on purpose of coverage: on the console 82 to 90 start in columns 2 to 10 of
      // the second row, while the stream really stands at those columns, past its line width.
      const int startColumn = 1 + static_cast<int>(random() % 90);
      const bool prefixMode = random() % 3 == 0;
      // Each run gets a fresh rig, so nothing is carried over from the other one, not even a 255
      // at the end of the text that still waits for its code. Text, column and mode are drawn
      // beforehand, so both runs work on the same input.
      const auto run = [&](bool whole) {
        Rig rig(route.outputIsConsole, true, route.traits);
        rig.startAt(startColumn);
        rig.console.state().actionPrefixMode = prefixMode;
        if (whole) {
          rig.console.writeConsoleText(text);
        } else {
          for (char c : text) rig.console.writeConsoleChar(static_cast<std::uint8_t>(c));
        }
        const ConsoleState& state = rig.console.state();
        // Compares the bytes of both destinations and the columns and row left behind. The number
        // of deliveries is not compared, because it differs by design between one call and many.
        return std::make_tuple(rig.sink.standardOutput(), rig.sink.screen(), state.cursorColumn,
                               state.cursorRow, state.streamColumn);
      };
      EXPECT_EQ(run(true), run(false))
          << route.name << " from column " << startColumn << (prefixMode ? " prefix mode " : " ")
          << testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace mervantic

namespace mervantic {
namespace {

// W is 80, or the terminal's width when standard output is a terminal narrower
// than that; redirected output keeps 80 whatever the screen is.
TEST(ConsoleOutputTest, LineWidthFollowsANarrowerTerminal) {
  // The width is the smaller of 80 and the window, and 80 when the window is not known. With
  // redirected output the terminal of the echo sets it, and with no terminal at all the window is
  // ignored.
  struct Case {
    bool outputIsConsole;
    bool inputIsConsole;  // with output redirected: the echo's terminal
    int windowColumns;    // 0: not known
    int lineWidth;
  };
  const Case cases[] = {{true, true, 0, 80},    {true, true, 1, 1},    {true, true, 40, 40},
                        {true, true, 79, 79},   {true, true, 80, 80},  {true, true, 200, 80},
                        {true, false, 40, 40},  {false, true, 40, 40}, {false, true, 0, 80},
                        {false, true, 200, 80}, {false, false, 40, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowColumns) + (c.outputIsConsole ? " console" : " stream") +
                 (c.inputIsConsole ? " keyboard" : " redirected input"));
    RecordingConsoleSink sink;
    // Set before the console is opened, since the width is checked right after openConsole.
    sink.setWindowColumns(c.windowColumns);
    Console console(sink, c.outputIsConsole, c.inputIsConsole, {});
    console.openConsole();
    EXPECT_EQ(console.state().lineWidth, c.lineWidth);
    // The wrap uses it: a text one longer than W takes two rows.
    console.state().echoToConsole = !c.outputIsConsole;  // the echo's route
    // The text is one item from column 1, so no line end goes first: W characters fill the first
    // row and the last one stands alone in the second. This holds even for a width of 1.
    console.printText(std::string(static_cast<std::size_t>(c.lineWidth) + 1, 'x'));
    console.state().echoToConsole = false;
    // Without any terminal the echoed text is dropped, so there is no cursor position to check.
    if (c.outputIsConsole || c.inputIsConsole) {
      EXPECT_EQ(console.state().cursorRow, 2);
      EXPECT_EQ(console.state().cursorColumn, 2);
    }
    // Read again after a resize.
    const bool resized = c.windowColumns == 40;
    // Only the cases with a window of 40 are resized. After the refresh they have 60, except the
    // one without a terminal, which keeps 80; the others must come out of the refresh unchanged.
    if (resized) sink.setWindowColumns(60);
    console.refreshLineWidth();
    const bool shown = c.outputIsConsole || c.inputIsConsole;
    EXPECT_EQ(console.state().lineWidth, resized && shown ? 60 : c.lineWidth);
  }
}

// Redirected output is shown on no window: its fit rule counts 80 columns
// whatever the width of the terminal that the echo goes to.
TEST(ConsoleOutputTest, RedirectedLinesAreEightyWideWhateverTheEchosWindow) {
  // The echo flag stays off, so the text goes to standard output, and the expected bytes are the
  // same for each window. A fit rule that used the window would already break the first line at 20
  // columns.
  for (const int columns : {0, 20, 40, 80}) {
    SCOPED_TRACE(columns);
    RecordingConsoleSink sink;
    sink.setWindowColumns(columns);
    Console console(sink, false, true, {});
    console.openConsole();
    console.printText("Old system total: ");
    console.printLongLine(-2147483647);  // 29 columns in all: fits 80, not 20
    console.printText(std::string(50, 'y'));
    console.printLine(std::string(31, 'z'));  // 81: a line end first
    EXPECT_EQ(sink.standardOutput(), "Old system total: -2147483647 \r\n" + std::string(50, 'y') +
                                         "\r\n" + std::string(31, 'z') + "\r\n");
  }
}

}  // namespace
}  // namespace mervantic
