/*
 * Tests how the console layer picks its screen abilities from environment strings and which exact
 * bytes a Screen composes from them. No terminal is involved: a Screen gathers its output in
 * memory, so each test opens one with a width, drives it and compares the bytes as a string. The
 * expected bytes depend on the tracked cursor position, which starts at row 1, column 1 after
 * open().
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace mervantic {
namespace {

TEST(ScreenTraitsTest, FromTermAndLocale) {
  struct Case {
    const char* term;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool controlSequences;
    bool cursorShapes;
    bool utf8;
  };
  // UTF-8 is judged apart from TERM: an unset or dumb terminal can still have it. The charset
  // suffix counts in either case and with or without its hyphen (C.utf8, de_DE.utf-8).
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "en_US.UTF-8", false, false, true},
      {"", nullptr, nullptr, nullptr, false, false, false},
      {"dumb", nullptr, nullptr, "C.UTF-8", false, false, true},
      {"linux", nullptr, nullptr, "en_US.UTF-8", true, false, true},
      {"xterm-256color", nullptr, nullptr, "en_US.UTF-8", true, true, true},
      {"tmux-256color", nullptr, "C.utf8", nullptr, true, true, true},
      // LC_ALL wins over the others; an empty variable counts as unset.
      {"xterm", "C", nullptr, "en_US.UTF-8", true, true, false},
      {"xterm", "", "", "de_DE.utf-8", true, true, true},
      {"xterm", nullptr, "POSIX", "en_US.UTF-8", true, true, false},
      {"xterm", nullptr, nullptr, "en_US.ISO-8859-1", true, true, false},
      {"xterm", nullptr, nullptr, nullptr, true, true, false},
  };
  for (const Case& c : cases) {
    // Adding a null pointer to a std::string is undefined, so unset variables are replaced before
    // the trace is built.
    SCOPED_TRACE(std::string("TERM=") + (c.term ? c.term : "(unset)") +
                 " LANG=" + (c.lang ? c.lang : "(unset)"));
    const ScreenTraits traits = screenTraitsFor(c.term, c.lcAll, c.lcCtype, c.lang);
    EXPECT_EQ(traits.controlSequences, c.controlSequences);
    EXPECT_EQ(traits.cursorShapes, c.cursorShapes);
    EXPECT_EQ(traits.utf8, c.utf8);
  }
}

TEST(ScreenTest, GlyphsAreNeverRawControlOrHighBytes) {
  struct Case {
    bool utf8;
    std::uint8_t byte;
    const char* bytes;
  };
  // Without UTF-8 anything outside printable ASCII becomes "?", even byte 0, which is a space with
  // UTF-8.
  const Case cases[] = {
      {true, 'a', "a"},      {true, 1, "\u263A"},   {true, 0, " "},    {true, 255, " "},
      {true, 127, "\u2302"}, {true, 128, "\u00C7"}, {false, 'a', "a"}, {false, 1, "?"},
      {false, 0, "?"},       {false, 127, "?"},     {false, 200, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.byte) + (c.utf8 ? " utf8" : " other"));
    Screen screen({true, true, c.utf8});
    screen.open(80);
    screen.glyph(c.byte);
    EXPECT_EQ(std::string(screen.bytes()), c.bytes);
    EXPECT_EQ(screen.column(), 2);  // one column each
  }
}

// The shape reset needs cursorShapes, the show sequence only controlSequences. With neither the
// result is empty, which PosixConsoleSink::writeScreen takes as nothing to note for the signal
// handlers.
TEST(ScreenTest, CursorRestoreSequence) {
  EXPECT_EQ(Screen::cursorRestoreSequence({true, true, true}), "\x1b[0 q\x1b[?25h");
  EXPECT_EQ(Screen::cursorRestoreSequence({true, false, true}), "\x1b[?25h");
  EXPECT_EQ(Screen::cursorRestoreSequence({false, false, true}), "");
}

TEST(ScreenTest, MoveCountsUpToThreeDigits) {
  Screen screen({});
  screen.open(80);
  // From row 1 the difference 128 wraps to -128, hence up; from 129 to 2 it is -127.
  screen.moveTo(129, 1);  // 128 rows up, as the row difference is signed 8-bit
  screen.moveTo(2, 1);    // and 127 rows up
  screen.moveTo(2, 80);
  EXPECT_EQ(std::string(screen.bytes()), "\x1b[128A\x1b[127A\x1b[79C");
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 80);
}

TEST(ScreenTest, RowEndingGoesDownToTheReachAndEndsItsRow) {
  struct Case {
    const char* name;
    bool controlSequences;
    std::uint8_t cursorRow, cursorColumn;  // where the terminal's cursor stands
    std::uint8_t reachRow, reachColumn;    // the farthest the echo reached
    std::string bytes;
  };
  // A reach in column 1 is already a fresh row and gets no line feed. Rows wrap at 256: from 255
  // to 1 is 1 - 255 = -254, which is 2 down.
  const Case cases[] = {
      {"AtTheReach", true, 1, 5, 1, 5, "\r\n"},
      {"LeftOfTheReach", true, 1, 2, 1, 5, "\r\n"},
      {"AtARowsStart", true, 2, 1, 2, 1, ""},
      {"InThePendingWrap", true, 1, 41, 1, 41, "\r\n"},
      {"RowsAbove", true, 1, 7, 3, 9, "\r\x1b[2B\r\n"},
      {"AboveAFreshRow", true, 1, 7, 2, 1, "\r\x1b[1B"},
      {"AcrossTheRowCount", true, 255, 3, 1, 4, "\r\x1b[2B\r\n"},
      {"NoControlSequences", false, 1, 7, 2, 3, "\r\n"},
      {"NoControlSequencesAtARowsStart", false, 1, 1, 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen({c.controlSequences, c.controlSequences, true});
    // With 40 columns, column 41 means the last cell is filled but the cursor has not wrapped yet,
    // so the row still needs ending.
    screen.open(40);
    screen.moveTo(c.cursorRow, c.cursorColumn);
    // Drops the bytes of the move but keeps the position, so that empty() below can only fail
    // through rowEndingSequence.
    screen.clear();
    Screen::RowEndingBytes out;
    EXPECT_EQ(std::string(screen.rowEndingSequence(c.reachRow, c.reachColumn, out)), c.bytes);
    EXPECT_TRUE(screen.empty()) << "the ending is not part of the unit";
  }
}

}  // namespace
}  // namespace mervantic
