#include "console/line_editor.h"

#include <algorithm>
#include <cstring>

#include "base/run_time_error.h"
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

// The console's two flags of a line being read, echoToConsole and
// actionPrefixMode: both up once the prompt is out (start), each taken down
// where the line's end says, and both down when the scope ends.
class LineFlags {
 public:
  explicit LineFlags(ConsoleState& state) : state_(state) {}
  LineFlags(const LineFlags&) = delete;
  LineFlags& operator=(const LineFlags&) = delete;
  ~LineFlags() { setBoth(false); }

  void start() { setBoth(true); }
  void endEcho() { state_.echoToConsole = false; }
  void endPrefix() { state_.actionPrefixMode = false; }
  void end() { setBoth(false); }

  // `write` with the prefix mode down, then up again: the prompt as at the start.
  template <class Write>
  void withoutPrefix(const Write& write) {
    state_.actionPrefixMode = false;
    write();
    state_.actionPrefixMode = true;
  }
  // `write` with the echo up, then down again: output that takes the console route.
  template <class Write>
  void withEcho(const Write& write) {
    state_.echoToConsole = true;
    write();
    state_.echoToConsole = false;
  }

 private:
  void setBoth(bool up) {
    state_.echoToConsole = up;
    state_.actionPrefixMode = up;
  }

  ConsoleState& state_;
};

class LineEditor {
 public:
  LineEditor(Console& console, KeySource& keys, std::string_view prompt, LineFlags& flags)
      : console_(console),
        keys_(keys),
        flags_(flags),
        prompt_(prompt),
        display_(console.outputIsConsole() || console.inputIsConsole()),
        width_(console.state().lineWidth) {}

  /// Before the first key: the cursor where the line starts.
  void start() {
    hideCursor();
    fullLineStep();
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

  // Display.
  void writeCell(char c);
  void writeCells(std::uint16_t from, std::uint16_t to);
  void moveBack(int positions);
  void moveTo(std::uint16_t position);
  void repaint(std::uint16_t first, std::uint16_t oldLength);
  void fullLineStep();
  void redisplay();
  void showCursor();
  void hideCursor();

  Console& console_;
  KeySource& keys_;
  LineFlags& flags_;
  const std::string_view prompt_;
  const bool display_;  // the echo reaches a screen: cursor moves and shapes
  int width_;           // W, as the console has it

  // Only the characters below length_ (and the NUL after them) are ever set or
  // read: the line is not cleared first, which would cost more than the typing.
  std::array<char, kMaxLine + 1> line_;
  std::uint16_t length_ = 0;
  std::uint16_t cursor_ = 0;
  bool insert_ = false;
  std::array<char, kGroupSize> group_;  // set and read below groupLength_ only
  std::uint8_t groupLength_ = 0;

  std::uint16_t shown_ = 0;  // the line position the screen's cursor stands at
  bool cursorShown_ = false;
  CursorShape shownShape_ = CursorShape::kOverwrite;
};

Outcome LineEditor::process(const Key& key) {
  hideCursor();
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
      redisplay();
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
  if (keys_.fromKeyboard() && !waiting) flushGroup();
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
  repaint(first, oldLength);
}

void LineEditor::removeRange(std::uint16_t from, std::uint16_t count) {
  if (count == 0) return;
  const std::uint16_t oldLength = length_;
  std::memmove(&line_[from], &line_[from + count],
               static_cast<std::size_t>(length_ - from - count));
  length_ = static_cast<std::uint16_t>(length_ - count);
  line_[length_] = '\0';
  repaint(from, oldLength);
}

void LineEditor::setCursor(std::uint16_t position) {
  cursor_ = position;
  moveTo(position);
  fullLineStep();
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
    writeCells(0, length_);
  } else {
    setCursor(length_);
  }
  if (display_) console_.placeConsoleCursor(row, column);
  flags_.endPrefix();
}

// A break or the end of the input: both flags cleared, then the function end,
// whose characters take the ordinary route.
void LineEditor::abandonLine() {
  flags_.end();
  writeCells(cursor_, length_);
  shown_ = length_;
  cursor_ = length_;
  fullLineStep();
}

// ---------------------------------------------------------------------------
// Display.

void LineEditor::writeCell(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  // While the prefix mode is on, 255 introduces an action: the glyph is 255 255.
  if (byte == 255 && console_.state().actionPrefixMode) console_.writeConsoleChar(byte);
  console_.writeConsoleChar(byte);
}

// writeCell of each character from `from` up to `to`, with the stretches that
// hold no 255 as one text: the console writes a text as it writes its bytes
// one by one, and only the 255 needs its doubling.
void LineEditor::writeCells(std::uint16_t from, std::uint16_t to) {
  const char* const line = line_.data();
  while (from < to) {
    const auto* found = static_cast<const char*>(std::memchr(line + from, '\xFF', to - from));
    const auto end = found == nullptr ? to : static_cast<std::uint16_t>(found - line);
    if (end > from) console_.writeConsoleText(std::string_view(line + from, end - from));
    if (end == to) return;
    writeCell(line[end]);
    from = static_cast<std::uint16_t>(end + 1);
  }
}

// Steps the screen's cursor back over `positions` cells: left within the row,
// from column 1 to column W of the row above.
void LineEditor::moveBack(int positions) {
  if (positions <= 0) return;
  const ConsoleState& state = console_.state();
  int column = state.cursorColumn - positions;
  int row = state.cursorRow;
  while (column < 1) {
    column += width_;
    --row;
  }
  console_.placeConsoleCursor(static_cast<std::uint8_t>(row & 0xFF),
                              static_cast<std::uint8_t>(column));
}

// Left by cursor placement, right by writing the characters passed over.
void LineEditor::moveTo(std::uint16_t position) {
  if (!display_) return;
  if (position < shown_) {
    moveBack(shown_ - position);
  } else {
    for (std::uint16_t i = shown_; i < position; ++i) writeCell(line_[i]);
  }
  shown_ = position;
}

// After a change from `first` on: the line from there to its end, blanks over
// what it lost, and back to the editing position.
void LineEditor::repaint(std::uint16_t first, std::uint16_t oldLength) {
  if (!display_) return;
  moveTo(first);
  for (std::uint16_t i = first; i < length_; ++i) writeCell(line_[i]);
  const int lost = std::max(0, oldLength - length_);
  for (int i = 0; i < lost; ++i) writeCell(' ');
  moveBack(length_ + lost - cursor_);
  shown_ = cursor_;
  fullLineStep();
}

// A full row leaves the console cursor at column W+1: the character under the
// editing cursor (a blank at the end) goes once more at the start of the next
// row, and the cursor steps back onto it.
void LineEditor::fullLineStep() {
  if (!display_ || console_.state().cursorColumn <= width_) return;
  writeCell(shown_ < length_ ? line_[shown_] : ' ');
  moveBack(1);
}

// The rows that a terminal may show below the cursor's row once the window
// has gone from `oldWidth` to `newWidth` columns, for a display that ran from
// column 1 of the cursor's row (`cursor`) to `reach`, at the old width. Its
// rows are ended by line ends, so a wider window keeps them as they were, and
// so does a narrower one that cuts rows (xterm). One that reflows (tmux and
// many others) splits each row longer than the new width into as many rows as
// it needs; the cursor stays on its cell. That count is the most there can be,
// and the one given.
int rowsBelowAfterResize(Console::ScreenPlace cursor, Console::ScreenPlace reach, int oldWidth,
                         int newWidth) {
  // Rows are counted modulo 256: the difference is taken as signed 8-bit.
  const int rows = std::max(0, static_cast<int>(static_cast<std::int8_t>(
                                   static_cast<std::uint8_t>(reach.row - cursor.row))));
  if (newWidth >= oldWidth) return rows;
  const auto split = [newWidth](int cells) {
    return cells <= newWidth ? 1 : (cells + newWidth - 1) / newWidth;
  };
  const int lastCells = std::min(oldWidth, reach.column - 1);
  const int cursorCells =
      rows > 0 ? oldWidth : std::max(lastCells, std::min(oldWidth, cursor.column - 1));
  const int cursorParts = split(cursorCells);
  int below = cursorParts - 1 - std::min(cursorParts - 1, (cursor.column - 1) / newWidth);
  if (rows > 0) below += (rows - 1) * split(oldWidth) + split(lastCells);
  return below;
}

// After a stop the display is no longer where the bookkeeping says: the shell
// may have written below it. From column 1 of the row the terminal's cursor is
// on, the prompt and the whole line go out again, and blanks after them as far
// as the old display reached from that row, so nothing stale is left after
// the copy.
//
// After a resize the old display may have been cut or reflowed at the new
// width, and the terminal's cursor stands somewhere in it: from below the
// last row it can have now, a line end, and the prompt and the whole line on
// that fresh row at the width the terminal has now. The old display stays
// above as it was left.
void LineEditor::redisplay() {
  ConsoleState& state = console_.state();
  const int oldWidth = width_;
  // The rows of the old display below the cursor's row.
  const int after = (state.cursorColumn - 1) + (length_ - shown_);
  const int rowsBelow = after > 0 ? (after - 1) / oldWidth : 0;
  console_.refreshLineWidth();
  width_ = state.lineWidth;
  if (!display_) return;
  const bool resized = width_ != oldWidth;
  if (resized) {
    const Console::ScreenPlace cursor{state.cursorRow, state.cursorColumn};
    const int below =
        std::min(127, rowsBelowAfterResize(cursor, console_.screenReach(), oldWidth, width_));
    console_.placeConsoleCursor(static_cast<std::uint8_t>((state.cursorRow + below) & 0xFF), 1);
  } else {
    console_.placeConsoleCursor(state.cursorRow, 1);
  }
  // As at the start: the prompt in plain output, but to the screen.
  flags_.withoutPrefix([this, resized] {
    if (resized) console_.writeLineEnd();  // the echo flag is set: to the screen
    console_.writeConsoleText(prompt_);
  });
  for (std::uint16_t i = 0; i < length_; ++i) writeCell(line_[i]);
  int blanks = 0;
  if (!resized) {
    const int reach = rowsBelow * width_ + std::min(oldWidth, width_);
    blanks = std::max(0, reach - static_cast<int>(prompt_.size() + length_));
  }
  for (int i = 0; i < blanks; ++i) writeCell(' ');
  shown_ = length_;
  moveBack(length_ + blanks - cursor_);
  shown_ = cursor_;
  fullLineStep();
  cursorShown_ = false;  // the shape and the cursor go out again: the stop put back the terminal's
}

void LineEditor::showCursor() {
  if (!display_) return;
  const CursorShape shape = insert_ ? CursorShape::kInsert : CursorShape::kOverwrite;
  if (cursorShown_ && shownShape_ == shape) return;
  console_.showCursor(shape);
  cursorShown_ = true;
  shownShape_ = shape;
}

void LineEditor::hideCursor() {
  if (!display_ || !cursorShown_) return;
  console_.hideCursor();
  cursorShown_ = false;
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
