#include "console/line_editor.h"

#include <algorithm>
#include <cstring>

#include "base/run_time_error.h"
#include "console/line_display.h"
#include "console/plain_stream.h"

namespace mervantic {
namespace {

bool isWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ---------------------------------------------------------------------------
// The editor of one call.

enum class Outcome : std::uint8_t { kEditing, kEnter, kBreak, kEndOfInput };

constexpr std::uint16_t kMaxLine = InputLine::kCapacity;
constexpr std::uint8_t kGroupSize = 16;

class LineEditor {
 public:
  LineEditor(Console& console, KeySource& keys, std::string_view prompt, LineFlags& flags)
      : console_(console),
        keys_(keys),
        flags_(flags),
        display_(console, prompt, flags),
        fromKeyboard_(keys.fromKeyboard()) {}

  /// Before the first key: the cursor where the line starts.
  void start() {
    display_.hideCursor();
    display_.fullLineStep(view());
    showCursor();
  }

  /// One key with its effect and its repaint.
  Outcome process(const Key& key);

  /// True when the line may be read on the direct path (PlainStream::readsLine).
  bool readsPlainBytes() const { return PlainStream::readsLine(console_, keys_); }
  /// The line read on the direct path, taken over; see its definition.
  Outcome readPlainLine(Key& next);

  std::string_view text() const { return std::string_view(line_.data(), length_); }

 private:
  // The edit actions, one for each EditAction that changes the line or the cursor.
  void collect(char c);
  void backspace();
  void deleteAtCursor();
  void cursorLeft();
  void cursorRight();
  void wordLeft();
  void wordRight();
  void home();
  void end();
  void deleteToEnd();
  void eraseLine();
  void tab();
  void endLine();
  void abandonLine();

  // The steps the actions share.
  void type(const char* characters, std::uint16_t count);
  void flushGroup();
  void removeRange(std::uint16_t from, std::uint16_t count);
  void setCursor(std::uint16_t position);

  /// The line as the display reads it.
  LineView view() const { return LineView{line_.data(), length_, cursor_}; }
  /// The cursor shown in the shape of the insert mode.
  void showCursor() {
    display_.showCursor(insert_ ? CursorShape::kInsert : CursorShape::kOverwrite);
  }

  Console& console_;
  KeySource& keys_;
  LineFlags& flags_;
  LineDisplay display_;
  const bool fromKeyboard_;  // the keys are typed: a group goes in once none is waiting

  // Only the characters below length_ (and the NUL after them) are ever set or
  // read: the line is not cleared first, which would cost more than the typing.
  std::array<char, kMaxLine + 1> line_;
  std::uint16_t length_ = 0;
  std::uint16_t cursor_ = 0;
  bool insert_ = false;
  std::array<char, kGroupSize> group_;  // set and read below groupLength_ only
  std::uint8_t groupLength_ = 0;
};

Outcome LineEditor::process(const Key& key) {
  display_.hideCursor();
  const KeyMeaning meaning = meaningOf(key);
  if (meaning.action == EditAction::kType) {
    collect(static_cast<char>(meaning.character));
    return Outcome::kEditing;
  }
  flushGroup();  // before any key that is not a character

  switch (meaning.action) {
    case EditAction::kType:  // collected above
    case EditAction::kNothing:
      break;
    case EditAction::kBell:
      console_.soundBell();
      break;
    case EditAction::kNothingInsertOff:
      insert_ = false;
      break;
    case EditAction::kBackspace:
      backspace();
      break;
    case EditAction::kDelete:
      deleteAtCursor();
      break;
    case EditAction::kCursorLeft:
      cursorLeft();
      break;
    case EditAction::kCursorRight:
      cursorRight();
      break;
    case EditAction::kWordLeft:
      wordLeft();
      break;
    case EditAction::kWordRight:
      wordRight();
      break;
    case EditAction::kHome:
      home();
      break;
    case EditAction::kEnd:
      end();
      break;
    case EditAction::kDeleteToEnd:
      deleteToEnd();
      break;
    case EditAction::kEraseLine:
      eraseLine();
      break;
    case EditAction::kTab:
      tab();
      break;
    case EditAction::kInsertToggle:
      insert_ = !insert_;
      break;
    case EditAction::kEnter:
      endLine();
      return Outcome::kEnter;
    case EditAction::kBreak:
      abandonLine();
      return Outcome::kBreak;
    case EditAction::kEndOfInput:
      abandonLine();
      return Outcome::kEndOfInput;
    case EditAction::kRedisplay:
      display_.redisplay(view());
      break;
  }
  if (!keys_.keyWaiting()) showCursor();  // shown only while the editor waits
  return Outcome::kEditing;
}

// ---------------------------------------------------------------------------
// The direct path for a redirected line.

// The most characters that go into an empty line, in groups, with none ever
// refused: 15 groups of 16. Refusal (and its bell) comes only past this.
constexpr std::uint16_t kPlainLineMost = kMaxLine / kGroupSize * kGroupSize;

// With both handles redirected and every key a byte, typing shows nothing
// until Enter, and a character only goes into the line: PlainStream::readLine
// puts the characters of plain bytes into the line as they come, without a
// Batch or a process step for each. After Enter, endLine's steps as they fall
// when nothing is shown, and with the echo, which holds no 255, as one text
// (one delivery, which may take the console's direct path); gives kEnter.
// At any other key (a control byte, 254, 255, the end of the input, a
// character past kPlainLineMost) the state is made what process would have
// left after the same keys (the last group still being collected) and
// kEditing is given with that key in `next`, not yet processed: the general
// path goes on from there.
Outcome LineEditor::readPlainLine(Key& next) {
  const PlainStream::Line plain = PlainStream::readLine(keys_, line_.data(), kPlainLineMost);
  const std::uint16_t count = plain.count;
  if (plain.entered) {
    length_ = count;
    cursor_ = count;
    line_[count] = '\0';
    insert_ = false;
    flags_.endEcho();
    if (count > 0) console_.writeConsoleText(text());
    flags_.endPrefix();
    return Outcome::kEnter;
  }
  // The group rule: every full group has gone in, the last one waits.
  const auto waiting = static_cast<std::uint8_t>(count == 0 ? 0 : (count - 1) % kGroupSize + 1);
  length_ = static_cast<std::uint16_t>(count - waiting);
  cursor_ = length_;
  std::memcpy(group_.data(), &line_[length_], waiting);
  groupLength_ = waiting;
  line_[length_] = '\0';
  next = plain.next;
  return Outcome::kEditing;
}

// ---------------------------------------------------------------------------
// The edit actions.

// The group rule: the 16 go in before the 17th is collected, and a group goes
// in as soon as no further key is waiting on the keyboard.
void LineEditor::collect(char c) {
  if (groupLength_ == kGroupSize) flushGroup();
  group_[groupLength_++] = c;
  const bool waiting = keys_.keyWaiting();
  if (fromKeyboard_ && !waiting) flushGroup();
  if (!waiting) showCursor();
}

// Removes the character left of the cursor; at the start, the one under it.
void LineEditor::backspace() {
  if (cursor_ > 0) {
    cursor_ = static_cast<std::uint16_t>(cursor_ - 1);
    removeRange(cursor_, 1);
  } else if (length_ > 0) {
    removeRange(0, 1);
  }
}

// Removes the character under the cursor, if there is one.
void LineEditor::deleteAtCursor() {
  if (cursor_ < length_) removeRange(cursor_, 1);
}

// One position left, insert off.
void LineEditor::cursorLeft() {
  insert_ = false;
  if (cursor_ > 0) setCursor(static_cast<std::uint16_t>(cursor_ - 1));
}

// One position right, insert off; at the end of the line it types a blank.
void LineEditor::cursorRight() {
  insert_ = false;
  if (cursor_ < length_) {
    setCursor(static_cast<std::uint16_t>(cursor_ + 1));
  } else {
    const char blank = ' ';
    type(&blank, 1);
  }
}

// Back over the blanks and separators, then to the start of the word before them.
void LineEditor::wordLeft() {
  insert_ = false;
  std::uint16_t p = cursor_;
  while (p > 0 && !isWordCharacter(line_[p - 1u])) --p;
  while (p > 0 && isWordCharacter(line_[p - 1u])) --p;
  setCursor(p);
}

// Past the rest of this word, then past the blanks and separators after it.
void LineEditor::wordRight() {
  insert_ = false;
  std::uint16_t p = cursor_;
  while (p < length_ && isWordCharacter(line_[p])) ++p;
  while (p < length_ && !isWordCharacter(line_[p])) ++p;
  setCursor(p);
}

// To the start of the line, insert off.
void LineEditor::home() {
  insert_ = false;
  setCursor(0);
}

// To the end of the line, insert off.
void LineEditor::end() {
  insert_ = false;
  setCursor(length_);
}

// Removes everything from the cursor on, insert off.
void LineEditor::deleteToEnd() {
  insert_ = false;
  removeRange(cursor_, static_cast<std::uint16_t>(length_ - cursor_));
}

// Empties the line, insert off.
void LineEditor::eraseLine() {
  insert_ = false;
  cursor_ = 0;
  removeRange(0, length_);
}

// Types blanks up to the next multiple of 8, as one group.
void LineEditor::tab() {
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  type(kBlanks, static_cast<std::uint16_t>(8 - cursor_ % 8));
}

void LineEditor::flushGroup() {
  if (groupLength_ == 0) return;
  const std::uint8_t count = groupLength_;
  groupLength_ = 0;
  type(group_.data(), count);
}

void LineEditor::type(const char* characters, std::uint16_t count) {
  const int newLength = insert_ ? length_ + count : std::max<int>(length_, cursor_ + count);
  if (newLength > kMaxLine) {
    console_.soundBell();  // refused as a whole
    return;
  }
  const std::uint16_t oldLength = length_;
  const std::uint16_t first = cursor_;
  if (insert_) {
    std::memmove(&line_[first + count], &line_[first], static_cast<std::size_t>(length_ - first));
  }
  std::memcpy(&line_[first], characters, count);
  length_ = static_cast<std::uint16_t>(newLength);
  line_[length_] = '\0';
  cursor_ = static_cast<std::uint16_t>(first + count);
  display_.repaint(view(), first, oldLength);
}

void LineEditor::removeRange(std::uint16_t from, std::uint16_t count) {
  if (count == 0) return;
  const std::uint16_t oldLength = length_;
  std::memmove(&line_[from], &line_[from + count],
               static_cast<std::size_t>(length_ - from - count));
  length_ = static_cast<std::uint16_t>(length_ - count);
  line_[length_] = '\0';
  display_.repaint(view(), from, oldLength);
}

void LineEditor::setCursor(std::uint16_t position) {
  cursor_ = position;
  display_.moveTo(view(), position);
  display_.fullLineStep(view());
}

// Enter, insert off: the echo ends, the line reaches standard output when that is
// redirected (once, right after the prompt), the screen's cursor goes to the
// end of the line and then back to where it stood, so the next output follows
// the editing cursor.
void LineEditor::endLine() {
  insert_ = false;
  flags_.endEcho();
  const ConsoleState& state = console_.state();
  const std::uint8_t row = state.cursorRow;
  const std::uint8_t column = state.cursorColumn;
  if (!console_.outputIsConsole()) {
    display_.writeCells(view(), 0, length_);
  } else {
    setCursor(length_);
  }
  if (display_.shows()) console_.placeConsoleCursor(row, column);
  flags_.endPrefix();
}

// A break or the end of the input: both flags cleared, then the function end,
// whose characters take the ordinary route.
void LineEditor::abandonLine() {
  flags_.end();
  display_.writeCells(view(), cursor_, length_);
  display_.noteShownAt(length_);
  cursor_ = length_;
  display_.fullLineStep(view());
}

void storeLine(std::string_view text, InputLine& target, std::uint16_t fixedLength) {
  std::size_t length = text.size();
  if (fixedLength != 0) length = std::min<std::size_t>(fixedLength, InputLine::kCapacity);
  const std::size_t copied = std::min(length, text.size());
  std::memcpy(target.bytes.data(), text.data(), copied);
  std::fill_n(target.bytes.begin() + static_cast<std::ptrdiff_t>(copied), length - copied, ' ');
  target.bytes[length] = '\0';
  target.length = static_cast<std::uint16_t>(length);
}

}  // namespace

void readInputLine(Console& console, KeySource& keys, BreakHandler& breaks, std::string_view prompt,
                   InputLine& target, std::uint16_t fixedLength, std::uint16_t options) {
  LineFlags flags(console.state());
  LineEditor editor(console, keys, prompt, flags);
  const bool plainBytes = editor.readsPlainBytes();
  if (plainBytes) {
    // Nothing is shown: the prompt is the whole unit, with no Batch, so that
    // it may take the console's direct path, and start has nothing to do.
    console.writeConsoleText(prompt);  // before the flags: the ordinary route
    flags.start();
  } else {
    Console::Batch batch(console);
    console.writeConsoleText(prompt);
    flags.start();
    editor.start();
  }

  Key key;
  Outcome outcome = plainBytes ? editor.readPlainLine(key) : Outcome::kEditing;
  if (!plainBytes) key = keys.readKey();
  while (outcome == Outcome::kEditing) {
    {
      Console::Batch batch(console);  // one delivery for each key's repaint
      outcome = editor.process(key);
    }
    if (outcome == Outcome::kEditing) key = keys.readKey();
  }
  // Whatever way the line ends, what follows it in the input stays unread.
  keys.giveBackUnread();
  // The batch has been delivered: neither way out returns.
  if (outcome == Outcome::kBreak) breaks.reportBreak();
  if (outcome == Outcome::kEndOfInput) raiseRunTimeError(kInputPastEndOfFile);

  // Both line ends in one delivery; without them there is nothing to gather.
  if ((options & kNoLineEnd) == 0) {
    Console::Batch batch(console);
    console.writeLineEnd();
    if (!console.outputIsConsole() && console.inputIsConsole()) {
      // A second line end for the screen: with the echo flag set it takes
      // the console route, as if standard output were the console.
      flags.withEcho([&console] { console.writeLineEnd(); });
    }
  }
  storeLine(editor.text(), target, fixedLength);
}

}  // namespace mervantic
