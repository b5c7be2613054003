/*
 * Checks the action that meaningOf gives for extended keys and for the end of input. Each row of
 * one local table pairs a key, built directly and not decoded from bytes, with the action expected
 * for it. The rows do not depend on each other, as meaningOf keeps no state.
 */
#include "keys/key_meaning.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mervantic {
namespace {

// What each byte does is tested through the editor, in line_editor_test.cc.

TEST(KeyMeaning, KeyTable) {
  struct Case {
    const char* name;
    Key key;
    EditAction action;
  };
  const auto ext = [](KeyCode code, std::uint8_t modifiers = 0) {
    return Key::extended(code, modifiers);
  };
  const auto alt = [](char c) { return Key::altCharacter(static_cast<std::uint8_t>(c)); };
  // Besides one key or more per action, the rows try the edges of the modifier sets: Up rings the
  // bell but Ctrl+Up does nothing, and F1 does nothing until a modifier is added. kNothing can
  // come from a row of the key table (plain F1) or from the lack of one (Alt+Left, Alt+;, an
  // unknown sequence); the two look the same here.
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
    // Names the row in a failure message, since all rows share one test and the loop goes on after
    // a mismatch.
    SCOPED_TRACE(c.name);
    // Only the action is compared: the character has a meaning for kType alone, which no row
    // expects.
    EXPECT_EQ(meaningOf(c.key).action, c.action);
  }
}

}  // namespace
}  // namespace mervantic
