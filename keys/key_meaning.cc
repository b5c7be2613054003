/*
 * Turns a decoded key into the action the line editor takes for it. meaningOf branches on the kind
 * of key: the end of input and a screen change have fixed actions, bytes below 32 index a table,
 * higher bytes are typed as they are with one exception, and extended keys are looked up in
 * kKeyTable row by row through matches. Both tables are constants and nothing is remembered
 * between calls, so the result depends on the key alone.
 */
#include "keys/key_meaning.h"

namespace mervantic {
namespace {

/// Bytes 0 to 31. Byte 0 comes only from redirected input: the terminal's NUL
/// key is an extended key.
constexpr KeyMeaning kControlBytes[32] = {
    {EditAction::kType, 254},            // 0
    {EditAction::kType, 1},              // 1
    {EditAction::kWordLeft, 0},          // 2
    {EditAction::kBreak, 0},             // 3
    {EditAction::kType, 4},              // 4
    {EditAction::kDeleteToEnd, 0},       // 5
    {EditAction::kWordRight, 0},         // 6
    {EditAction::kBell, 0},              // 7
    {EditAction::kBackspace, 0},         // 8
    {EditAction::kTab, 0},               // 9
    {EditAction::kNothingInsertOff, 0},  // 10
    {EditAction::kHome, 0},              // 11
    {EditAction::kBell, 0},              // 12
    {EditAction::kEnter, 0},             // 13
    {EditAction::kEnd, 0},               // 14
    {EditAction::kType, 15},             // 15
    {EditAction::kType, 16},             // 16
    {EditAction::kType, 17},             // 17
    {EditAction::kInsertToggle, 0},      // 18
    {EditAction::kType, 19},             // 19
    {EditAction::kNothing, 0},           // 20
    {EditAction::kEraseLine, 0},         // 21
    {EditAction::kType, 22},             // 22
    {EditAction::kType, 23},             // 23
    {EditAction::kType, 24},             // 24
    {EditAction::kType, 25},             // 25
    {EditAction::kType, 26},             // 26
    {EditAction::kEraseLine, 0},         // 27 Esc
    {EditAction::kCursorRight, 0},       // 28
    {EditAction::kCursorLeft, 0},        // 29
    {EditAction::kBell, 0},              // 30
    {EditAction::kBell, 0},              // 31
};

/// Sets of modifier combinations: bit m stands for the modifiers m.
constexpr std::uint8_t only(std::uint8_t modifiers) {
  // The modifiers must be at most 7: a higher bit would be lost in the cast and give an empty set,
  // which matches nothing.
  return static_cast<std::uint8_t>(1u << modifiers);
}
// A PC keyboard gives the grey keys the same codes with and without Shift.
constexpr std::uint8_t kPlainOrShift = only(0) | only(kShift);
// Ctrl together with Alt is in neither this set nor the next, so Ctrl+Alt+Left finds no row and
// does nothing.
constexpr std::uint8_t kWithCtrl = only(kCtrl) | only(kCtrl | kShift);
constexpr std::uint8_t kWithAlt = only(kAlt) | only(kAlt | kShift);
// Every combination except bit 0, no modifier. Plain F1 therefore passes the bell row for F1 to
// F10 and reaches the last row, which drops it.
constexpr std::uint8_t kAnyModifier = 0xFE;
constexpr std::uint8_t kAnyModifierOrNone = 0xFF;

// Both ranges include their ends. A range of codes relies on the order of the enumerators in
// KeyCode: whatever stands between first and last there is matched too.
struct KeyRow {
  KeyCode first, last;
  std::uint8_t modifierSet;
  std::uint8_t characterFirst, characterLast;  // KeyCode::kCharacter only
  EditAction action;
};

constexpr KeyRow row(KeyCode code, std::uint8_t modifierSet, EditAction action) {
  return KeyRow{code, code, modifierSet, 0, 0, action};
}
constexpr KeyRow rows(KeyCode first, KeyCode last, std::uint8_t modifierSet, EditAction action) {
  return KeyRow{first, last, modifierSet, 0, 0, action};
}
// Alt with or without Shift. Characters are compared as bytes, so capital and small letters need a
// row each, and a sign without a row, such as Alt+;, does nothing.
constexpr KeyRow alt(char first, char last) {
  return KeyRow{KeyCode::kCharacter,
                KeyCode::kCharacter,
                kWithAlt,
                static_cast<std::uint8_t>(first),
                static_cast<std::uint8_t>(last),
                EditAction::kBell};
}

// The first row that matches decides; no row: nothing.
constexpr KeyRow kKeyTable[] = {
    row(KeyCode::kLeft, kPlainOrShift, EditAction::kCursorLeft),
    row(KeyCode::kRight, kPlainOrShift, EditAction::kCursorRight),
    row(KeyCode::kLeft, kWithCtrl, EditAction::kWordLeft),
    row(KeyCode::kRight, kWithCtrl, EditAction::kWordRight),
    row(KeyCode::kHome, kPlainOrShift, EditAction::kHome),
    row(KeyCode::kEnd, kPlainOrShift, EditAction::kEnd),
    row(KeyCode::kEnd, kWithCtrl, EditAction::kDeleteToEnd),
    row(KeyCode::kInsert, kPlainOrShift, EditAction::kInsertToggle),
    row(KeyCode::kDelete, kPlainOrShift, EditAction::kDelete),
    row(KeyCode::kBreak, kWithCtrl, EditAction::kBreak),
    row(KeyCode::kUp, kPlainOrShift, EditAction::kBell),
    row(KeyCode::kDown, kPlainOrShift, EditAction::kBell),
    row(KeyCode::kHome, kWithCtrl, EditAction::kBell),
    row(KeyCode::kPageDown, kWithCtrl, EditAction::kBell),
    row(KeyCode::kPageUp, kPlainOrShift, EditAction::kBell),
    row(KeyCode::kPageDown, kPlainOrShift, EditAction::kBell),
    row(KeyCode::kPageUp, kWithCtrl, EditAction::kBell),
    row(KeyCode::kTab, only(kShift), EditAction::kBell),
    row(KeyCode::kNul, kAnyModifierOrNone, EditAction::kBell),
    row(KeyCode::kPrintScreen, kWithCtrl, EditAction::kBell),
    alt('1', '9'),
    alt('0', '0'),
    alt('-', '-'),
    alt('=', '='),
    rows(KeyCode::kF1, KeyCode::kF10, kAnyModifier, EditAction::kBell),
    alt('A', 'Z'),
    alt('a', 'z'),
    rows(KeyCode::kF11, KeyCode::kF12, kAnyModifier, EditAction::kBell),
    rows(KeyCode::kF1, KeyCode::kF12, only(0), EditAction::kNothing),
};

bool matches(const KeyRow& candidate, const Key& key) {
  if (key.code < candidate.first || key.code > candidate.last) return false;
  // The mask drops any other modifier bits, which keeps the shift in only() within range and lets
  // such keys match as if the bits were not set.
  if ((candidate.modifierSet & only(key.modifiers & (kShift | kAlt | kCtrl))) == 0) return false;
  // Rows for other codes carry 0 in both character fields, which must not be compared with the
  // key's byte.
  if (key.code != KeyCode::kCharacter) return true;
  return key.byte >= candidate.characterFirst && key.byte <= candidate.characterLast;
}

}  // namespace

KeyMeaning meaningOf(const Key& key) {
  switch (key.kind) {
    case Key::Kind::kEndOfInput:
      return {EditAction::kEndOfInput, 0};
    case Key::Kind::kScreenChanged:
      return {EditAction::kRedisplay, 0};
    case Key::Kind::kByte:
      // This test is also the bounds check for the table of 32 entries.
      if (key.byte < 32) return kControlBytes[key.byte];
      // A 254 that arrives as a byte is refused with a bell, although byte 0 is typed as character
      // 254 through the table above.
      if (key.byte == 254) return {EditAction::kBell, 0};
      return {EditAction::kType, key.byte};
    case Key::Kind::kExtended:
      // Extended keys never yield kType, so the character is 0. Without a match the loop ends in
      // kNothing: Alt+Left has rows for Left, but none whose set holds Alt.
      for (const KeyRow& candidate : kKeyTable) {
        if (matches(candidate, key)) return {candidate.action, 0};
      }
      break;
  }
  return {EditAction::kNothing, 0};
}

}  // namespace mervantic
