#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "keys/key_decoder.h"
#include "tests/support/recording_console_sink.h"
#include "tests/support/scripted_key_input.h"
#include "tests/support/throwing_break_handler.h"

namespace mervantic {
namespace {

using namespace std::string_literals;

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

// ---------------------------------------------------------------------------
// Redirected standard input and output: the bytes of the input, the stored
// line, the bells.

struct Result {
  std::string line;
  int bells = 0;
  std::string standardOutput;
  std::string screen;
  std::string unread;
  int error = 0;  // the RunTimeError raised, 0 for none
  bool broke = false;
  bool flagsCleared = false;
};

Result runEditor(ScriptedKeyInput& input, bool inputIsConsole, bool outputIsConsole,
                 std::uint16_t options = 3, std::uint16_t fixedLength = 0,
                 std::string_view prompt = "P: ") {
  RecordingConsoleSink sink;
  Console console(sink, outputIsConsole, inputIsConsole, ScreenTraits{});
  console.openConsole();
  RedirectedKeySource redirected(input);
  TerminalKeySource terminal(input);
  KeySource& keys = inputIsConsole ? static_cast<KeySource&>(terminal) : redirected;
  ThrowingBreakHandler breaks;
  InputLine line;
  Result result;
  try {
    readInputLine(console, keys, breaks, prompt, line, fixedLength, options);
    result.line = std::string(line.text());
    EXPECT_EQ(line.bytes[line.length], '\0');
  } catch (const RunTimeError& error) {
    result.error = error.code();
  } catch (const BreakReported&) {
    result.broke = true;
  }
  result.standardOutput = sink.standardOutput();
  result.screen = sink.screen();
  result.bells = static_cast<int>(
      std::count(result.standardOutput.begin(), result.standardOutput.end(), '\a'));
  result.unread = input.unread();
  result.flagsCleared = !console.state().echoToConsole && !console.state().actionPrefixMode;
  return result;
}

Result runRedirected(const std::string& bytes, std::uint16_t options = 3,
                     std::uint16_t fixedLength = 0) {
  ScriptedKeyInput input(bytes);
  return runEditor(input, false, false, options, fixedLength);
}

// 255 characters in the line, put in as groups: 15 groups of 16, then 15.
const std::string kFull = repeat('a', 240) + "\x14" + repeat('b', 15) + "\x14";

struct EditCase {
  const char* name;
  std::string input;
  std::string line;
  int bells;
};

// The stored line shows insert only where the cursor stands before the line's
// end; what erase, Ctrl+E and End leave of it (they leave the cursor at the end)
// the cursor's shape shows (LineEditorKeyboard.TheCursorShapeShowsWhatAKeyLeavesOfInsert).
const EditCase kEditCases[] = {
    {"typed", "12345\r", "12345", 0},
    {"blanks kept", "  12 34\r", "  12 34", 0},
    {"empty line", "\r", "", 0},
    {"home then overwrite",
     "xyz\x0b"
     "1\r",
     "1yz", 0},
    {"home insert",
     "xyz\x0b\x12"
     "1\r",
     "1xyz", 0},
    {"left sets insert off",
     "abc\x1d\x12\x1d"
     "9\r",
     "a9c", 0},
    {"backspace at 0", "abc\x0b\x08\r", "bc", 0},
    {"backspace on empty line", "\x08\r", "", 0},
    {"backspace in the middle", "abc\x1d\x08\r", "ac", 0},
    {"4 bs 2",
     "4\x08"
     "2\r",
     "2", 0},
    {"right at end types a blank", "ab\x1c\r", "ab ", 0},
    {"right over text", "abc\x0b\x1c\x1cX\r", "abX", 0},
    {"left at 0", "\x1d\x1dx\r", "x", 0},
    {"tab on empty line", "\t\r", repeat(' ', 8), 0},
    {"tab after three", "abc\t\r", "abc" + repeat(' ', 5), 0},
    {"tab after eight", "abcdefgh\t\r", "abcdefgh" + repeat(' ', 8), 0},
    {"tab overwrites", "abcdefghij\x0b\tX\r", repeat(' ', 8) + "Xj", 0},
    {"tab inserts and keeps insert", "ab\x0b\x12\tX\r", repeat(' ', 8) + "Xab", 0},
    {"esc erases", "abc\x1bxy\r", "xy", 0},
    {"ctrl u erases", "abc\x15\r", "", 0},
    {"erase with insert on, then home overwrites",
     "ab\x0b\x12\x15xy\x0b"
     "1\r",
     "1y", 0},
    {"ctrl e deletes to end", "abcd\x1d\x1d\x05\r", "ab", 0},
    {"ctrl e with insert on, then left overwrites", "abcd\x1d\x1d\x12\x05\x1dX\r", "aX", 0},
    {"word left twice", "abc def\x02\x02X\r", "Xbc def", 0},
    {"word left over separators", "ab, ,\x02X\r", "Xb, ,", 0},
    {"word left stops at word start", "ab, cd\x02X\r", "ab, Xd", 0},
    {"word right", "abc  def\x0b\x06X\r", "abc  Xef", 0},
    {"word right to the end", "abc  \x0b\x06X\r", "abc  X", 0},
    {"word functions set insert off", "ab cd\x12\x02X\r", "ab Xd", 0},
    {"end", "abc\x0b\x0eX\r", "abcX", 0},
    {"byte 10 sets insert off", "ab\x0b\x12\nX\r", "Xb", 0},
    {"byte 20 keeps insert", "ab\x0b\x12\x14X\r", "Xab", 0},
    {"insert toggled twice", "ab\x0b\x12\x12X\r", "Xb", 0},
    {"insert group in the middle",
     "ad\x1d\x12"
     "bc\r",
     "abcd", 0},
    {"overwrite runs past the end", "abcdef\x0b\x1cXYZWVU\r", "aXYZWVU", 0},
    {"nul is the character 254", "\0\r"s, "\xfe", 0},
    {"254 is a bell",
     "a\xfe"
     "b\r",
     "ab", 1},
    {"bell bytes", "\x07\x0c\x1e\x1fz\r", "z", 4},
    {"127 and 255 are characters", "\x7f\xff\r", "\x7f\xff", 0},
    {"ctrl letters typed", "\x01\x04\x0f\x10\x11\x13\x16\x1a\r", "\x01\x04\x0f\x10\x11\x13\x16\x1a",
     0},
    {"a full line", kFull + "\r", repeat('a', 240) + repeat('b', 15), 0},
    {"256th character refused", kFull + "c\r", repeat('a', 240) + repeat('b', 15), 1},
    {"groups of 16 refused whole", repeat('a', 256) + "\r", repeat('a', 240), 1},
    {"group refused whole, editing goes on",
     repeat('a', 240) + "\x14" + repeat('b', 10) + "\x14" + repeat('c', 6) + "\x14" +
         repeat('d', 5) + "\r",
     repeat('a', 240) + repeat('b', 10) + repeat('d', 5), 1},
    {"overwrite in a full line", kFull + "\x0b" + repeat('c', 16) + "\r",
     repeat('c', 16) + repeat('a', 224) + repeat('b', 15), 0},
    {"insert into a full line refused", kFull + "\x0b\x12x\r", repeat('a', 240) + repeat('b', 15),
     1},
    {"right at 255 refused", kFull + "\x1c\r", repeat('a', 240) + repeat('b', 15), 1},
    {"tab refused whole", repeat('a', 240) + "\x14" + repeat('b', 10) + "\x14\t\r",
     repeat('a', 240) + repeat('b', 10), 1},
};

TEST(LineEditorRedirected, StoredLineAndBells) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    const Result result = runRedirected(c.input);
    ASSERT_EQ(result.error, 0);
    ASSERT_FALSE(result.broke);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.bells, c.bells);
    EXPECT_TRUE(result.flagsCleared);
    EXPECT_EQ(result.screen, "");  // no cursor move, no shape, no echo
  }
}

// What each byte does, seen in the stored line: "abc def gh" with the cursor
// on the f and insert on or off, then the byte, then "XY" and Enter.
TEST(LineEditorRedirected, EachByteDoesWhatItsKeyDoes) {
  const std::string kOn = "abc def gh\x1d\x1d\x1d\x1d\x12";  // left sets insert off
  const std::string kOff = "abc def gh\x1d\x1d\x1d\x1d";
  struct Case {
    int byte;
    std::string insertOn;   // the line from insert on; "typed": typed as itself
    std::string insertOff;  // from insert off
    int bells;
  };
  const std::string typed = "typed";
  const std::string bell = "bell";  // the bell, and the XY goes in as after nothing
  const Case kControls[] = {
      {0, "abc de\xfeXYf gh", "abc de\xfeXYh", 0},  // the character 254
      {1, typed, typed, 0},
      {2, "abc XYf gh", "abc XYf gh", 0},  // word left, insert off
      {4, typed, typed, 0},
      {5, "abc deXY", "abc deXY", 0},      // delete to the end, insert off
      {6, "abc def XY", "abc def XY", 0},  // word right, insert off
      {7, bell, bell, 1},
      {8, "abc dXYf gh", "abc dXYgh", 0},      // backspace, insert kept
      {9, "abc de  XYf gh", "abc de  XY", 0},  // tab to 8, insert kept
      {10, "abc deXYgh", "abc deXYgh", 0},     // nothing, insert off
      {11, "XYc def gh", "XYc def gh", 0},     // home, insert off
      {12, bell, bell, 1},
      {14, "abc def ghXY", "abc def ghXY", 0},  // end, insert off
      {15, typed, typed, 0},
      {16, typed, typed, 0},
      {17, typed, typed, 0},
      {18, "abc deXYgh", "abc deXYf gh", 0},  // insert toggled
      {19, typed, typed, 0},
      {20, "abc deXYf gh", "abc deXYgh", 0},  // nothing, insert kept
      {21, "XY", "XY", 0},                    // erase, insert off
      {22, typed, typed, 0},
      {23, typed, typed, 0},
      {24, typed, typed, 0},
      {25, typed, typed, 0},
      {26, typed, typed, 0},
      {27, "XY", "XY", 0},                  // Esc erases too
      {28, "abc defXYh", "abc defXYh", 0},  // right, insert off
      {29, "abc dXY gh", "abc dXY gh", 0},  // left, insert off
      {30, bell, bell, 1},
      {31, bell, bell, 1},
  };
  std::vector<Case> cases(std::begin(kControls), std::end(kControls));
  for (int byte = 32; byte < 256; ++byte) {
    if (byte == 254) {
      cases.push_back({byte, bell, bell, 1});
    } else {
      cases.push_back({byte, typed, typed, 0});
    }
  }
  for (const Case& c : cases) {
    const char b = static_cast<char>(c.byte);
    const std::string on = c.insertOn == typed  ? "abc de"s + b + "XYf gh"
                           : c.insertOn == bell ? "abc deXYf gh"
                                                : c.insertOn;
    const std::string off = c.insertOff == typed  ? "abc de"s + b + "XYh"
                            : c.insertOff == bell ? "abc deXYgh"
                                                  : c.insertOff;
    for (const bool insert : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "byte " << c.byte << (insert ? ", insert" : ""));
      const Result result = runRedirected((insert ? kOn : kOff) + b + "XY\r");
      ASSERT_EQ(result.error, 0);
      ASSERT_FALSE(result.broke);
      EXPECT_EQ(result.line, insert ? on : off);
      EXPECT_EQ(result.bells, c.bells);
    }
  }
  // Enter and a break end the line where they stand.
  for (const bool insert : {true, false}) {
    const Result entered = runRedirected((insert ? kOn : kOff) + "\rXY\r");
    EXPECT_EQ(entered.line, "abc def gh");
    EXPECT_EQ(entered.unread, "XY\r");
    EXPECT_TRUE(runRedirected((insert ? kOn : kOff) + "\x03XY\r").broke);
  }
}

// The word keys treat 0-9, A-Z and a-z as the word characters, and the bytes
// just outside each range as separators.
TEST(LineEditorRedirected, WordKeysAtTheEdgesOfTheWordCharacters) {
  const std::string kWord = "09AZaz";
  const std::string kSeparators = "/:@[`{";
  for (const char c : kWord + kSeparators) {
    SCOPED_TRACE(std::string(1, c));
    const bool word = kWord.find(c) != std::string::npos;
    // Word left from the end of "ab" c "d", then X.
    EXPECT_EQ(runRedirected("ab"s + c + "d\x02X\r").line, word ? "Xb"s + c + "d" : "ab"s + c + "X");
    // Word right from the start, then X.
    EXPECT_EQ(runRedirected("ab"s + c + "d\x0b\x06X\r").line,
              word ? "ab"s + c + "dX" : "ab"s + c + "X");
    // Word left from just behind c, then X: c alone is a word of its own or nothing.
    EXPECT_EQ(runRedirected(" "s + c + "d\x1d\x02X\r").line,
              word ? " Xd" : "X" + std::string(1, c) + "d");
  }
}

TEST(LineEditorRedirected, WordLeftOverLeadingBlanksReachesTheFirstPosition) {
  // From the first letter, back over three blanks to position 0.
  EXPECT_EQ(runRedirected("   ab\x0b\x1c\x1c\x1c\x02X\r").line, "X  ab");
  // From the end of a line of blanks only.
  EXPECT_EQ(runRedirected("    \x02X\r").line, "X   ");
}

TEST(LineEditorRedirected, LineFeedAfterTheReturnStaysUnread) {
  const Result result = runRedirected("42\r\n");
  EXPECT_EQ(result.line, "42");
  EXPECT_EQ(result.unread, "\n");
}

TEST(LineEditorRedirected, EndOfInputBeforeReturnRaises62) {
  struct Case {
    const char* name;
    std::string input;
    std::string standardOutput;
  };
  const Case cases[] = {
      {"empty input", "", "P: "},
      {"42 without line end", "42", "P: "},
      {"after an erase", "abc\x1b", "P: "},
      // The function end writes the characters from the cursor on.
      {"cursor not at the end", "abc\x0b\x1c", "P: bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = runRedirected(c.input);
    EXPECT_EQ(result.error, 62 /* Input past end of file */);
    EXPECT_EQ(result.standardOutput, c.standardOutput);
    EXPECT_TRUE(result.flagsCleared);
  }
}

TEST(LineEditorRedirected, CtrlCBreaks) {
  struct Case {
    const char* name;
    std::string input;
    std::string standardOutput;
    std::string unread;
  };
  const Case cases[] = {
      {"at once",
       "\x03"
       "12\r",
       "P: ", "12\r"},
      {"after typing", "12\x03\r", "P: ", "\r"},
      {"cursor at home", "12\x0b\x03", "P: 12", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = runRedirected(c.input);
    EXPECT_TRUE(result.broke);
    EXPECT_EQ(result.standardOutput, c.standardOutput);
    EXPECT_EQ(result.unread, c.unread);
    EXPECT_TRUE(result.flagsCleared);
  }
}

TEST(LineEditorRedirected, StandardOutputReceivesTheLineOnceAfterThePrompt) {
  struct Case {
    const char* name;
    std::string input;
    std::uint16_t options;
    std::string standardOutput;
  };
  const Case cases[] = {
      {"cursor at the end", "abc\r", 3, "P: abc"},
      {"cursor at home", "abc\x0b\r", 3, "P: abc"},
      {"cursor in the middle", "abc\x1d\x1d\r", 3, "P: abc"},
      {"edited",
       "abX\x08"
       "c\x1b"
       "xyz\r",
       3, "P: xyz"},
      {"255 written once",
       "a\xff"
       "b\r",
       3,
       "P: a\xff"
       "b"},
      {"line end unless option 2", "abc\r", 0, "P: abc\r\n"},
      {"option 1 has no effect", "abc\r", 1, "P: abc\r\n"},
      {"empty line", "\r", 2, "P: "},
      {"bell at once, the line at enter",
       "a\x07"
       "b\r",
       3, "P: \aab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runRedirected(c.input, c.options).standardOutput, c.standardOutput);
  }
}

TEST(LineEditorRedirected, FixedLengthCutsOrPads) {
  struct Case {
    std::uint16_t fixedLength;
    std::string input;
    std::string line;
  };
  const Case cases[] = {
      {0, "abc\r", "abc"},
      {5, "ab\r", "ab   "},
      {3, "abcdef\r", "abc"},
      {300, "a\r", "a" + repeat(' ', 254)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixedLength);
    EXPECT_EQ(runRedirected(c.input, 3, c.fixedLength).line, c.line);
  }
}

// ---------------------------------------------------------------------------
// Keys from a terminal: the group rule by "a key is waiting", extended keys.

TEST(LineEditorKeyboard, CharactersTypedOneByOneFormGroupsOfOne) {
  // Each key arrives after the editor has gone back to waiting.
  ScriptedKeyInput input;
  input.addEachByte(100, repeat('a', 256));
  input.add(100, "\r");
  const Result result = runEditor(input, true, true);
  EXPECT_EQ(result.line, repeat('a', 255));
  EXPECT_EQ(result.bells, 1);
}

TEST(LineEditorKeyboard, APasteIsOneGroupRefusedWhole) {
  ScriptedKeyInput input;
  input.addEachByte(100, repeat('a', 250));
  input.add(100, "bcdefg");  // six at once: one group, 256 would be too long
  input.add(100, "h");
  input.add(100, "\r");
  const Result result = runEditor(input, true, true);
  EXPECT_EQ(result.line, repeat('a', 250) + "h");
  EXPECT_EQ(result.bells, 1);
}

TEST(LineEditorKeyboard, ExtendedKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
    int bells;
  };
  const Case cases[] = {
      {"bell keys", "ab\x1b[A\x1b[B\x1b[5~\x1b[6~\x1bx\x1b[Z\r", "ab", 6},
      {"f keys do nothing", "ab\x1bOP\x1b[15~\x1b[24~\x1b[[A\x1b[99~\r", "ab", 0},
      {"shifted f keys ring", "ab\x1b[1;2P\x1b[25~\r", "ab", 2},
      {"home del", "abc\x1b[H\x1b[3~\r", "bc", 0},
      {"del at the end does nothing", "abc\x1b[3~\r", "abc", 0},
      {"left ins",
       "ac\x1b[D\x1b[2~"
       "b\r",
       "abc", 0},
      {"ctrl left, ctrl end", "ab cd\x1b[1;5D\x1b[1;5F\r", "ab ", 0},
      {"ctrl right", "ab cd\x1bOH\x1b[1;5CX\r", "ab Xd", 0},
      {"end forms", "abc\x1b[1~\x1b[4~X\x1b[7~\x1b[8~Y\r", "abcXY", 0},
      {"backspace is 127", "abc\x7f\x7f\r", "a", 0},
      {"line feed is enter", "42\n7\r", "42", 0},
      {"keypad enter", "42\x1bOM7\r", "42", 0},
      {"nul key rings", "a"s + '\0' + "b\r", "ab", 1},
      {"paste markers dropped", "\x1b[200~12\x1b[201~\r", "12", 0},
      {"five parameters are no left", "12\x1b[1;1;1;1;5D9\r", "129", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeyInput input(c.bytes);
    const Result result = runEditor(input, true, true);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.bells, c.bells);
  }
}

// What a key leaves of insert, seen in the cursor's shape on the screen, which
// the editor shows each time it waits for a key: "ab", Ins (the insert shape),
// the key, then Enter. No other key comes between, so a key that leaves insert
// on shows the insert shape again.
TEST(LineEditorKeyboard, TheCursorShapeShowsWhatAKeyLeavesOfInsert) {
  const std::string kInsertShape = "\x1b[2 q";
  const std::string kOverwriteShape = "\x1b[4 q";
  struct Case {
    const char* name;
    const char* key;
    bool insert;  // after the key
  };
  const Case cases[] = {
      {"erase", "\x15", false},
      {"esc erases", "\x1b", false},
      {"ctrl e deletes to the end", "\x05", false},
      {"ctrl end deletes to the end", "\x1b[1;5F", false},
      {"end", "\x0e", false},
      {"end key", "\x1b[F", false},
      {"home", "\x1b[H", false},
      {"left", "\x1b[D", false},
      {"right", "\x1b[C", false},
      {"word left", "\x02", false},
      {"ctrl t does nothing", "\x14", true},
      {"ins again", "\x12", false},
      {"a character", "x", true},
      {"backspace", "\x08", true},
      {"tab", "\t", true},
      {"del key", "\x1b[3~", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeyInput input({{0, "ab"}, {100, "\x12"}, {100, c.key}, {100, "\r"}});
    const Result result = runEditor(input, true, true);
    ASSERT_EQ(result.error, 0);
    // The shapes in the order shown: the last two are the ones after Ins and after the key.
    std::vector<std::string> shapes;
    for (std::size_t at = result.screen.find("\x1b["); at != std::string::npos;
         at = result.screen.find("\x1b[", at + 1)) {
      const std::string sequence = result.screen.substr(at, kInsertShape.size());
      if (sequence == kInsertShape) shapes.push_back("insert");
      if (sequence == kOverwriteShape) shapes.push_back("overwrite");
    }
    ASSERT_GE(shapes.size(), 2u) << testing::PrintToString(result.screen);
    EXPECT_EQ(shapes[shapes.size() - 2], "insert") << "after Ins";
    EXPECT_EQ(shapes.back(), c.insert ? "insert" : "overwrite") << "after the key";
  }
}

TEST(LineEditorKeyboard, LoneEscErasesAfterTheTimeout) {
  ScriptedKeyInput input({{0, "abc"}, {100, "\x1b"}, {100, "x\r"}});
  EXPECT_EQ(runEditor(input, true, true).line, "x");
}

TEST(LineEditorKeyboard, CtrlCBreaksAndEndOfInputRaises) {
  ScriptedKeyInput breakInput("ab\x03");
  const Result broke = runEditor(breakInput, true, true);
  EXPECT_TRUE(broke.broke);
  EXPECT_TRUE(broke.flagsCleared);

  ScriptedKeyInput endInput("ab");
  EXPECT_EQ(runEditor(endInput, true, true).error, 62 /* Input past end of file */);
}

}  // namespace
}  // namespace mervantic
