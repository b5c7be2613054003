// The answer line edited with real keys on a real terminal (a tmux pane of 80x24): what
// each key does to the stored line, the bell, long lines across the row boundary, the
// 255-character limit, glyphs, and the typed Esc.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/support/terminal_test.h"
#include "tests/support/text_checks.h"
#include "tests/support/tmux_session.h"

namespace mervantic::testing {
namespace {

constexpr int kPromptRow = 4;
constexpr int kPromptLength = 18;  // "New system total: "
const std::string kPrompt = "New system total: ";
const std::string kConfirmed = "New total confirmed at: ";

/// Where the editing cursor stands after `length` characters of the answer.
PaneCursor afterCharacters(int length) {
  PaneCursor at;
  at.x = (kPromptLength + length) % TmuxSession::kColumns;
  at.y = kPromptRow + (kPromptLength + length) / TmuxSession::kColumns;
  return at;
}

class TerminalEditingTest : public TerminalTest {
 protected:
  /// The session waiting at the prompt, or null (with a failure recorded).
  std::unique_ptr<TmuxSession> startAtPrompt(TerminalRun run = {}) {
    auto session = std::make_unique<TmuxSession>(std::move(run));
    if (session->waitForPrompt()) return session;
    ADD_FAILURE() << "no prompt\n" << session->screenText();
    return nullptr;
  }
  /// Enter, the end of the program, and the value it confirms on `row`.
  static std::string confirm(TmuxSession& pane, int row) {
    pane.send(keys("Enter"));
    EXPECT_TRUE(pane.waitForExit()) << pane.screenText();
    EXPECT_EQ(pane.exitStatus(), 0);
    const std::string line = pane.row(row);
    if (line.rfind(kConfirmed, 0) != 0) return "no confirmation on row " + std::to_string(row);
    return line.substr(kConfirmed.size());
  }
};

// Each key of the editor's tables that does something, from a real terminal. The stored
// line is read back twice: as the prompt row shows it, and as the value the program
// confirms from the file (blanks inside digits do not change a number).
struct KeyCase {
  const char* name;
  std::vector<Keys> typed;  // Enter follows
  const char* shown;        // the answer on the prompt row, trailing blanks removed
  const char* value;        // the confirmed total
  std::size_t bells;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class EditingKeyTest : public TerminalEditingTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EditingKeyTest, StoresTheEditedLine) {
  const KeyCase& c = GetParam();
  auto pane = startAtPrompt();
  ASSERT_TRUE(pane);
  pane->send(c.typed);
  EXPECT_EQ(confirm(*pane, kPromptRow + 1), c.value) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow), kPrompt + c.shown) << pane->screenText();
  EXPECT_EQ(countOf(pane->record(), "\a"), c.bells) << visible(pane->record());
}

const Keys kEscWait = pause(300);  // well past the 50 ms that tell a lone Esc

INSTANTIATE_TEST_SUITE_P(
    Table, EditingKeyTest,
    ::testing::Values(
        KeyCase{"Home", {text("123"), keys("Home"), text("9")}, "923", "923", 0},
        KeyCase{"End", {text("123"), keys("Home End"), text("4")}, "1234", "1234", 0},
        KeyCase{"Left", {text("123"), keys("Left"), text("9")}, "129", "129", 0},
        KeyCase{"Right", {text("123"), keys("Home Right"), text("9")}, "193", "193", 0},
        KeyCase{
            "RightAtTheEndTypesABlank", {text("12"), keys("Right"), text("3")}, "12 3", "123", 0},
        KeyCase{"CtrlLeft", {text("12 34"), keys("C-Left"), text("9")}, "12 94", "1294", 0},
        KeyCase{"CtrlRight", {text("12 34"), keys("Home C-Right"), text("9")}, "12 94", "1294", 0},
        KeyCase{"Ins", {text("123"), keys("Home IC"), text("9")}, "9123", "9123", 0},
        KeyCase{"LeftSwitchesInsertOff",
                {text("123"), keys("Left IC Left"), text("9")},
                "193",
                "193",
                0},
        KeyCase{"Del", {text("123"), keys("Home DC")}, "23", "23", 0},
        KeyCase{"DelAtTheEnd", {text("123"), keys("DC")}, "123", "123", 0},
        KeyCase{"Backspace", {text("123"), keys("BSpace")}, "12", "12", 0},
        KeyCase{"BackspaceAtTheStart", {text("123"), keys("Home BSpace")}, "23", "23", 0},
        KeyCase{"CtrlH", {text("123"), keys("C-h")}, "12", "12", 0},
        KeyCase{"Tab", {text("123"), keys("Tab"), text("4")}, "123     4", "1234", 0},
        KeyCase{"TabOnAnEmptyLine", {keys("Tab"), text("5")}, "        5", "5", 0},
        KeyCase{"TabOverwrites", {text("123456789"), keys("Home Tab")}, "        9", "9", 0},
        KeyCase{"LoneEsc", {text("123"), keys("Escape"), kEscWait, text("45")}, "45", "45", 0},
        KeyCase{"CtrlU", {text("123"), keys("C-u"), text("45")}, "45", "45", 0},
        KeyCase{"CtrlE", {text("1234"), keys("Home Right C-e")}, "1", "1", 0},
        KeyCase{"CtrlEnd", {text("1234"), keys("Home Right C-End")}, "1", "1", 0},
        KeyCase{"CtrlKIsHome", {text("123"), keys("C-k"), text("9")}, "923", "923", 0},
        KeyCase{"CtrlNIsEnd", {text("123"), keys("Home C-n"), text("4")}, "1234", "1234", 0},
        KeyCase{"CtrlR", {text("123"), keys("Home C-r"), text("9")}, "9123", "9123", 0},
        KeyCase{"CtrlRTwice", {text("123"), keys("Home C-r C-r"), text("9")}, "923", "923", 0},
        KeyCase{"CtrlB", {text("12 34"), keys("C-b"), text("9")}, "12 94", "1294", 0},
        KeyCase{"CtrlF", {text("12 34"), keys("Home C-f"), text("9")}, "12 94", "1294", 0},
        KeyCase{"CtrlBackslashIsRight",
                {text("123"), keys("Home"), bytes("1c"), text("9")},
                "193",
                "193",
                0},
        KeyCase{"CtrlBracketIsLeft", {text("123"), bytes("1d"), text("9")}, "129", "129", 0},
        // Home and End in all the forms terminals send.
        KeyCase{"HomeCsiH", {text("123"), bytes("1b 5b 48"), text("9")}, "923", "923", 0},
        KeyCase{"HomeSs3H", {text("123"), bytes("1b 4f 48"), text("9")}, "923", "923", 0},
        KeyCase{"HomeCsi1", {text("123"), bytes("1b 5b 31 7e"), text("9")}, "923", "923", 0},
        KeyCase{"HomeCsi7", {text("123"), bytes("1b 5b 37 7e"), text("9")}, "923", "923", 0},
        KeyCase{"EndCsiF",
                {text("123"), keys("Home"), bytes("1b 5b 46"), text("4")},
                "1234",
                "1234",
                0},
        KeyCase{"EndSs3F",
                {text("123"), keys("Home"), bytes("1b 4f 46"), text("4")},
                "1234",
                "1234",
                0},
        KeyCase{"EndCsi4",
                {text("123"), keys("Home"), bytes("1b 5b 34 7e"), text("4")},
                "1234",
                "1234",
                0},
        KeyCase{"EndCsi8",
                {text("123"), keys("Home"), bytes("1b 5b 38 7e"), text("4")},
                "1234",
                "1234",
                0},
        // Keys that ring the bell and change nothing.
        KeyCase{"BellUpDown", {text("12"), keys("Up Down"), text("3")}, "123", "123", 2},
        KeyCase{"BellPages",
                {text("12"), keys("PPage NPage C-PPage C-NPage C-Home"), text("3")},
                "123",
                "123",
                5},
        KeyCase{"BellShiftTab", {text("12"), keys("BTab"), text("3")}, "123", "123", 1},
        KeyCase{"BellAltKeys", {text("12"), keys("M-a M-z M-1 M-="), text("3")}, "123", "123", 4},
        KeyCase{"BellModifiedFunctionKeys",
                {text("12"), keys("S-F1 C-F5 M-F10 S-F11 C-F12"), text("3")},
                "123",
                "123",
                5},
        KeyCase{"BellControlKeys",
                {text("12"), keys("C-Space C-g C-l"), bytes("1e 1f"), text("3")},
                "123",
                "123",
                5},
        // Keys that do nothing at all.
        KeyCase{"FunctionKeysDoNothing",
                {text("12"), keys("F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12"), text("3")},
                "123",
                "123",
                0},
        KeyCase{"CtrlTDoesNothing",
                {text("12"), keys("C-t"), text("3")},
                "123",
                "123",
                0},  // Ctrl+J: Enter
        KeyCase{"UnknownSequenceDoesNothing",
                {text("12"), bytes("1b 5b 39 39 7e"), text("3")},
                "123",
                "123",
                0},
        KeyCase{"CutOffSequenceIsDropped",
                {text("12"), bytes("1b 5b"), kEscWait, text("3")},
                "123",
                "123",
                0},
        KeyCase{"BracketedPasteMarkersAreDropped",
                {text("1"), bytes("1b 5b 32 30 30 7e 32 33 1b 5b 32 30 31 7e")},
                "123",
                "123",
                0},
        // The ANSI editing forms of st: Insert is CSI 4 h, Delete CSI P.
        KeyCase{"InsertCsi4h",
                {text("123"), keys("Home"), bytes("1b 5b 34 68"), text("9")},
                "9123",
                "9123",
                0},
        KeyCase{"DeleteCsiP", {text("123"), keys("Home"), bytes("1b 5b 50")}, "23", "23", 0},
        // Alt with a special key as rxvt sends it: Esc, then the key's sequence.
        KeyCase{"AltF3AsEscSequence",
                {text("12"), bytes("1b 1b 5b 31 33 7e"), text("3")},
                "123",
                "123",
                1},
        KeyCase{
            "AltLeftAndAltDelAsEscSequence",
            {text("12"), bytes("1b 1b 5b 44"), text("3"), keys("Home"), bytes("1b 1b 5b 33 7e")},
            "123",
            "123",
            0},
        // The Linux console's Shift+Tab: Esc, Tab.
        KeyCase{"ShiftTabAsEscTab", {text("12"), bytes("1b 09"), text("3")}, "123", "123", 1},
        // The Linux console's F1 to F5, CSI [ A to CSI [ E, which do nothing; with Alt (Esc
        // before them) they ring the bell.
        KeyCase{"FunctionKeysOfTheLinuxConsoleDoNothing",
                {text("12"), bytes("1b 5b 5b 41 1b 5b 5b 42 1b 5b 5b 43 1b 5b 5b 44 1b 5b 5b 45"),
                 text("3")},
                "123",
                "123",
                0},
        KeyCase{"AltF1OfTheLinuxConsoleRings",
                {text("12"), bytes("1b 1b 5b 5b 41 1b 1b 5b 5b 45"), text("3")},
                "123",
                "123",
                2}),
    ByName());

TEST_F(TerminalEditingTest, CursorLeftFromColumnOneGoesToColumn80OfTheRowAbove) {
  auto pane = startAtPrompt();
  ASSERT_TRUE(pane);
  pane->send(text(std::string(70, '0')));
  const PaneCursor end = afterCharacters(70);
  ASSERT_TRUE(pane->waitForCursor(end.x, end.y)) << pane->screenText();
  ASSERT_EQ(end.y, kPromptRow + 1);

  pane->send(keys("Left Left Left Left Left Left Left Left"));
  ASSERT_TRUE(pane->waitForCursor(0, kPromptRow + 1)) << pane->screenText();
  pane->send(keys("Left"));
  ASSERT_TRUE(pane->waitForCursor(TmuxSession::kColumns - 1, kPromptRow)) << pane->screenText();
  EXPECT_TRUE(pane->cursor().visible);

  pane->send(text("7"));  // overwrites the character in column 80
  ASSERT_TRUE(pane->waitForCursor(0, kPromptRow + 1)) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow), kPrompt + std::string(61, '0') + "7");
  EXPECT_EQ(pane->row(kPromptRow + 1), std::string(8, '0'));
  pane->send(keys("Left"));
  ASSERT_TRUE(pane->waitForCursor(TmuxSession::kColumns - 1, kPromptRow)) << pane->screenText();
  pane->send(keys("Right Right"));
  ASSERT_TRUE(pane->waitForCursor(1, kPromptRow + 1)) << pane->screenText();

  EXPECT_EQ(confirm(*pane, kPromptRow + 2), "700000000") << pane->screenText();
  EXPECT_EQ(pane->dataFile().substr(3, 4), std::string("\x00\x27\xB9\x29", 4));
}

TEST_F(TerminalEditingTest, LineEndingInColumn80ShowsTheCursorOnTheNextRow) {
  auto pane = startAtPrompt();
  ASSERT_TRUE(pane);
  pane->send(text(std::string(61, '0')));
  ASSERT_TRUE(pane->waitForCursor(TmuxSession::kColumns - 1, kPromptRow)) << pane->screenText();
  pane->send(text("0"));  // the 62nd character fills column 80
  ASSERT_TRUE(pane->waitForCursor(0, kPromptRow + 1)) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow), kPrompt + std::string(62, '0'));
  EXPECT_EQ(pane->row(kPromptRow + 1), "");

  pane->send(text("5"));
  ASSERT_TRUE(pane->waitForCursor(1, kPromptRow + 1)) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow + 1), "5");
  pane->send(keys("BSpace"));
  ASSERT_TRUE(pane->waitForCursor(0, kPromptRow + 1)) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow + 1), "") << pane->screenText();
  pane->send(text("8"));
  ASSERT_TRUE(pane->waitForCursor(1, kPromptRow + 1)) << pane->screenText();

  EXPECT_EQ(confirm(*pane, kPromptRow + 2), "8") << pane->screenText();
}

// Started low on the screen, a long answer scrolls the screen; the editor's moves are
// relative, so they still find the prompt row.
TEST_F(TerminalEditingTest, LongAnswerOnTheLastRowsScrollsAndStillEdits) {
  TerminalRun run;
  run.linesBefore = 18;  // the prompt lands on row 22 of 24
  auto pane = startAtPrompt(run);
  ASSERT_TRUE(pane);
  const int promptRow = 22;
  ASSERT_TRUE(pane->waitForCursor(kPromptLength, promptRow)) << pane->screenText();

  pane->send(text(std::string(150, '0')));  // 168 columns: three rows, one scroll
  ASSERT_TRUE(pane->waitForCursor(8, 23)) << pane->screenText();
  EXPECT_EQ(pane->row(promptRow - 1), kPrompt + std::string(62, '0')) << pane->screenText();
  pane->send(keys("Home"));
  ASSERT_TRUE(pane->waitForCursor(kPromptLength, promptRow - 1)) << pane->screenText();
  pane->send(keys("C-e"));
  ASSERT_TRUE(pane->waitForRow(promptRow, "")) << pane->screenText();
  EXPECT_EQ(pane->row(promptRow - 1), "New system total:");
  EXPECT_EQ(pane->row(promptRow + 1), "");
  pane->send(text("42"));
  EXPECT_EQ(confirm(*pane, promptRow), "42") << pane->screenText();
  EXPECT_EQ(pane->row(promptRow - 1), kPrompt + "42");
}

// The cursor stood at the start of the row below the answer, so the confirmation's line
// end leaves that row empty.
TEST_F(TerminalEditingTest, AnswerEndingInColumn80IsConfirmedTwoRowsBelow) {
  auto pane = startAtPrompt();
  ASSERT_TRUE(pane);
  pane->send(text(std::string(62, '0')));
  ASSERT_TRUE(pane->waitForCursor(0, kPromptRow + 1)) << pane->screenText();
  EXPECT_EQ(confirm(*pane, kPromptRow + 2), "0") << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow + 1), "");
}

TEST_F(TerminalEditingTest, The256thCharacterIsRefusedWithABell) {
  auto pane = startAtPrompt();
  ASSERT_TRUE(pane);
  pane->send(text(std::string(254, '0') + "5"));
  const PaneCursor full = afterCharacters(255);
  ASSERT_TRUE(pane->waitForCursor(full.x, full.y)) << pane->screenText();
  EXPECT_EQ(countOf(pane->record(), "\a"), 0u);

  pane->send(text("6"));
  ASSERT_TRUE(pane->waitForRecord([](const std::string& record) {
    return countOf(record, "\a") == 1;
  })) << visible(pane->record());
  EXPECT_EQ(pane->cursor().x, full.x);
  EXPECT_EQ(pane->cursor().y, full.y);
  EXPECT_EQ(pane->row(full.y), std::string(size_t(full.x - 1), '0') + "5");

  EXPECT_EQ(confirm(*pane, full.y + 1), "5") << pane->screenText();
  EXPECT_EQ(countOf(pane->record(), "\a"), 1u);
}

// A paste arrives in one burst: its characters go into the line as groups of up to 16,
// and a group that would pass 255 characters is refused as a whole.
struct PasteCase {
  const char* name;
  int typedFirst;     // zeros typed before the paste
  const char* paste;  // sent as one burst
  std::size_t bells;
  int accepted;  // characters of the paste that went in
  const char* value;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

class PasteTest : public TerminalEditingTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PasteTest, GroupsThatPassTheLimitAreRefusedWhole) {
  const PasteCase& c = GetParam();
  auto pane = startAtPrompt();
  ASSERT_TRUE(pane);
  pane->send(text(std::string(std::size_t(c.typedFirst), '0')));
  const PaneCursor typed = afterCharacters(c.typedFirst);
  ASSERT_TRUE(pane->waitForCursor(typed.x, typed.y)) << pane->screenText();

  pane->send(text(c.paste));
  ASSERT_TRUE(pane->waitForRecord(
      [&](const std::string& record) { return countOf(record, "\a") == c.bells; }));
  ASSERT_TRUE(pane->waitUntilReading());
  pane->send(text("5"));
  const PaneCursor end = afterCharacters(c.typedFirst + c.accepted + 1);
  ASSERT_TRUE(pane->waitForCursor(end.x, end.y)) << pane->screenText();
  EXPECT_EQ(confirm(*pane, end.y + 1), c.value) << pane->screenText();
  EXPECT_EQ(countOf(pane->record(), "\a"), c.bells);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, PasteTest,
    ::testing::Values(
        // 250 + 10 > 255: nothing of the paste goes in; the 5 typed after it does.
        PasteCase{"TenCharactersRefused", 250, "1234567890", 1, 0, "5"},
        // 240 + 16 > 255 refuses the first group; the 4 after it fit (244), then the 5.
        PasteCase{"FirstGroupRefusedRestAccepted", 240, "11111111111111112345", 1, 4, "23455"}),
    ByName());

// Typed characters below 32 and from 128 up are shown as their glyphs, one column each,
// and never written raw.
struct GlyphCase {
  const char* name;
  const char* byte;  // hexadecimal, sent raw
  const char* lang;
  const char* shown;
};

void PrintTo(const GlyphCase& c, std::ostream* os) { *os << c.name; }

class GlyphTest : public TerminalEditingTest, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(GlyphTest, TypedCharacterShowsAsItsGlyph) {
  const GlyphCase& c = GetParam();
  TerminalRun run;
  run.lang = c.lang;
  auto pane = startAtPrompt(run);
  ASSERT_TRUE(pane);
  pane->send({text("1"), bytes(c.byte), text("2")});
  const std::string row = kPrompt + "1" + c.shown + "2";
  ASSERT_TRUE(pane->waitForRow(kPromptRow, row)) << pane->screenText();
  ASSERT_TRUE(pane->waitForCursor(kPromptLength + 3, kPromptRow)) << "one column per glyph";
  const std::string record = pane->record();
  EXPECT_NE(record.find(c.shown), std::string::npos) << visible(record);
  const int raw = std::stoi(c.byte, nullptr, 16);
  if (raw < 32) {
    EXPECT_EQ(record.find(char(raw)), std::string::npos) << visible(record);
  }
  if (std::string(c.lang) == "C") {
    for (const char sent : record) {
      EXPECT_LT(static_cast<unsigned char>(sent), 0x80) << visible(record);
    }
  }

  pane->send({keys("Escape"), kEscWait, text("7")});
  EXPECT_EQ(confirm(*pane, kPromptRow + 1), "7") << pane->screenText();
}

INSTANTIATE_TEST_SUITE_P(Bytes, GlyphTest,
                         ::testing::Values(GlyphCase{"CtrlA", "01", "C.UTF-8", "\u263A"},
                                           GlyphCase{"CtrlD", "04", "C.UTF-8", "\u2666"},
                                           GlyphCase{"CtrlO", "0f", "C.UTF-8", "\u263C"},
                                           GlyphCase{"CtrlP", "10", "C.UTF-8", "\u25BA"},
                                           GlyphCase{"CtrlQ", "11", "C.UTF-8", "\u25C4"},
                                           GlyphCase{"CtrlS", "13", "C.UTF-8", "\u203C"},
                                           GlyphCase{"CtrlV", "16", "C.UTF-8", "\u25AC"},
                                           GlyphCase{"CtrlW", "17", "C.UTF-8", "\u21A8"},
                                           GlyphCase{"CtrlZ", "1a", "C.UTF-8", "\u2192"},
                                           GlyphCase{"Byte128", "80", "C.UTF-8", "\u00C7"},
                                           GlyphCase{"Byte225", "e1", "C.UTF-8", "\u00DF"},
                                           GlyphCase{"Byte255", "ff", "C.UTF-8", " "},
                                           GlyphCase{"CtrlAWithoutUtf8", "01", "C", "?"},
                                           GlyphCase{"Byte128WithoutUtf8", "80", "C", "?"}),
                         ByName());

TEST_F(TerminalEditingTest, TypedEscNeverReachesTheTerminal) {
  auto pane = startAtPrompt();
  ASSERT_TRUE(pane);
  pane->send({text("12"), keys("Escape"), kEscWait, text("34"), keys("M-x"), bytes("1b 5b"),
              kEscWait, text("5")});
  ASSERT_TRUE(pane->waitForRow(kPromptRow, kPrompt + "345")) << pane->screenText();
  EXPECT_EQ(confirm(*pane, kPromptRow + 1), "345");
  const std::string record = pane->record();
  // Everything the program sends that begins with ESC is one of its own CSI sequences.
  for (std::size_t at = record.find('\x1b'); at != std::string::npos;
       at = record.find('\x1b', at + 1)) {
    ASSERT_LT(at + 1, record.size());
    EXPECT_EQ(record[at + 1], '[') << "raw ESC at " << at << ": " << visible(record);
  }
  EXPECT_EQ(record.find("\u2190"), std::string::npos) << "no glyph for the Esc byte either";
  EXPECT_EQ(countOf(record, "\a"), 1u) << "Alt+X rings the bell";
}

}  // namespace
}  // namespace mervantic::testing
