/*
 * Checks the mapping from a key to an edit action that the line editor acts on for each key it
 * processes. Two tables drive it: one of single bytes, one of extended keys, Alt characters and
 * the end of input. Each row builds a Key, passes it to meaningOf and compares the action; the
 * character is compared only where the action is kType. The rows share no state, so their order is
 * free.
 */
#include "console/key_meaning.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mervantic {
namespace {

// The character typed need not be the byte read: byte 0 types 254, while byte 254 itself rings the
// bell and types nothing.
TEST(KeyMeaning, ByteTable) {
  struct Case {
    // An int, so that the trace prints it as a number; a std::uint8_t would be streamed as a
    // character.
    int byte;
    EditAction action;
    // Compared for kType rows only; the 0 in the other rows is filler.
    int character;
  };
  const Case cases[] = {
      {0, EditAction::kType, 254},
      {1, EditAction::kType, 1},
      {2, EditAction::kWordLeft, 0},
      {3, EditAction::kBreak, 0},
      {4, EditAction::kType, 4},
      {5, EditAction::kDeleteToEnd, 0},
      {6, EditAction::kWordRight, 0},
      {7, EditAction::kBell, 0},
      {8, EditAction::kBackspace, 0},
      {9, EditAction::kTab, 0},
      {10, EditAction::kNothingInsertOff, 0},
      {11, EditAction::kHome, 0},
      {12, EditAction::kBell, 0},
      {13, EditAction::kEnter, 0},
      {14, EditAction::kEnd, 0},
      {15, EditAction::kType, 15},
      {17, EditAction::kType, 17},
      {18, EditAction::kInsertToggle, 0},
      {19, EditAction::kType, 19},
      {20, EditAction::kNothing, 0},
      {21, EditAction::kEraseLine, 0},
      {22, EditAction::kType, 22},
      {26, EditAction::kType, 26},
      {27, EditAction::kEraseLine, 0},
      {28, EditAction::kCursorRight, 0},
      {29, EditAction::kCursorLeft, 0},
      {30, EditAction::kBell, 0},
      {31, EditAction::kBell, 0},
      {32, EditAction::kType, 32},
      {127, EditAction::kType, 127},
      {253, EditAction::kType, 253},
      {254, EditAction::kBell, 0},
      {255, EditAction::kType, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    // The cast loses nothing, since the rows stay within 0 to 255.
    const KeyMeaning meaning = meaningOf(Key::fromByte(static_cast<std::uint8_t>(c.byte)));
    EXPECT_EQ(meaning.action, c.action);
    // LineEditor::process reads the character for kType alone, so its value under another action
    // is left open here.
    if (c.action == EditAction::kType) {
      EXPECT_EQ(meaning.character, c.character);
    }
  }
}

// Modifiers can change the action: Left and Shift+Left move by one position, Ctrl+Left by a word,
// and Alt+Left does nothing. kBell and kNothing are kept apart because the editor sounds the bell
// for the first and stays silent for the second.
TEST(KeyMeaning, KeyTable) {
  struct Case {
    const char* name;
    Key key;
    EditAction action;
  };
  // Without a second argument the key carries no modifier; rows join several with |, as in kCtrl |
  // kShift.
  const auto ext = [](KeyCode code, std::uint8_t modifiers = 0) {
    return Key::extended(code, modifiers);
  };
  // The letter's case is passed on as it stands, so Alt+Shift+Z is written as 'Z'.
  const auto alt = [](char c) { return Key::altCharacter(static_cast<std::uint8_t>(c)); };
  const Case cases[] = {
      {"left", ext(KeyCode::kLeft), EditAction::kCursorLeft},
      {"shift+left", ext(KeyCode::kLeft, kShift), EditAction::kCursorLeft},
      {"right", ext(KeyCode::kRight), EditAction::kCursorRight},
      {"ctrl+left", ext(KeyCode::kLeft, kCtrl), EditAction::kWordLeft},
      {"ctrl+shift+right", ext(KeyCode::kRight, kCtrl | kShift), EditAction::kWordRight},
      {"alt+left", ext(KeyCode::kLeft, kAlt), EditAction::kNothing},
      {"home", ext(KeyCode::kHome), EditAction::kHome},
      {"end", ext(KeyCode::kEnd), EditAction::kEnd},
      {"ctrl+end", ext(KeyCode::kEnd, kCtrl), EditAction::kDeleteToEnd},
      {"ins", ext(KeyCode::kInsert), EditAction::kInsertToggle},
      {"del", ext(KeyCode::kDelete), EditAction::kDelete},
      {"ctrl+break", ext(KeyCode::kBreak, kCtrl), EditAction::kBreak},
      {"up", ext(KeyCode::kUp), EditAction::kBell},
      {"down", ext(KeyCode::kDown), EditAction::kBell},
      {"ctrl+up", ext(KeyCode::kUp, kCtrl), EditAction::kNothing},
      {"ctrl+home", ext(KeyCode::kHome, kCtrl), EditAction::kBell},
      {"ctrl+pgdn", ext(KeyCode::kPageDown, kCtrl), EditAction::kBell},
      {"pgup", ext(KeyCode::kPageUp), EditAction::kBell},
      {"pgdn", ext(KeyCode::kPageDown), EditAction::kBell},
      {"ctrl+pgup", ext(KeyCode::kPageUp, kCtrl), EditAction::kBell},
      {"shift+tab", ext(KeyCode::kTab, kShift), EditAction::kBell},
      {"nul key", ext(KeyCode::kNul), EditAction::kBell},
      {"ctrl+prtsc", ext(KeyCode::kPrintScreen, kCtrl), EditAction::kBell},
      {"alt+1", alt('1'), EditAction::kBell},
      {"alt+0", alt('0'), EditAction::kBell},
      {"alt+-", alt('-'), EditAction::kBell},
      {"alt+=", alt('='), EditAction::kBell},
      {"alt+a", alt('a'), EditAction::kBell},
      {"alt+shift+z", alt('Z'), EditAction::kBell},
      {"alt+;", alt(';'), EditAction::kNothing},
      {"f1", ext(KeyCode::kF1), EditAction::kNothing},
      {"f10", ext(KeyCode::kF10), EditAction::kNothing},
      {"f12", ext(KeyCode::kF12), EditAction::kNothing},
      {"shift+f1", ext(KeyCode::kF1, kShift), EditAction::kBell},
      {"ctrl+f10", ext(KeyCode::kF10, kCtrl), EditAction::kBell},
      {"alt+f11", ext(KeyCode::kF11, kAlt), EditAction::kBell},
      {"ctrl+shift+f12", ext(KeyCode::kF12, kCtrl | kShift), EditAction::kBell},
      {"unknown sequence", ext(KeyCode::kOther), EditAction::kNothing},
      {"end of input", Key::endOfInput(), EditAction::kEndOfInput},
  };
  for (const Case& c : cases) {
    // The name identifies the failing row, and as EXPECT_EQ doesn't stop the loop, one run reports
    // every row that differs.
    SCOPED_TRACE(c.name);
    // No row here expects kType, so the action is the whole result to compare.
    EXPECT_EQ(meaningOf(c.key).action, c.action);
  }
}

}  // namespace
}  // namespace mervantic
