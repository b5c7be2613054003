#include "console/line_display.h"

#include <algorithm>
#include <cstring>

namespace mervantic {

void LineDisplay::writeCell(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  // While the prefix mode is on, 255 introduces an action: the glyph is 255 255.
  if (byte == 255 && console_.state().actionPrefixMode) console_.writeConsoleChar(byte);
  console_.writeConsoleChar(byte);
}

// writeCell of each character, with the stretches that hold no 255 as one
// text: the console writes a text as it writes its bytes one by one, and only
// the 255 needs its doubling.
void LineDisplay::writeCells(const LineView& view, std::uint16_t from, std::uint16_t to) {
  const char* const line = view.chars;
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
void LineDisplay::moveBack(int positions) {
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

void LineDisplay::moveTo(const LineView& line, std::uint16_t position) {
  if (!shows_) return;
  if (position < shown_) {
    moveBack(shown_ - position);
  } else {
    for (std::uint16_t i = shown_; i < position; ++i) writeCell(line.chars[i]);
  }
  shown_ = position;
}

void LineDisplay::repaint(const LineView& line, std::uint16_t first, std::uint16_t oldLength) {
  if (!shows_) return;
  moveTo(line, first);
  for (std::uint16_t i = first; i < line.length; ++i) writeCell(line.chars[i]);
  const int lost = std::max(0, oldLength - line.length);
  for (int i = 0; i < lost; ++i) writeCell(' ');
  moveBack(line.length + lost - line.cursor);
  shown_ = line.cursor;
  fullLineStep(line);
}

void LineDisplay::fullLineStep(const LineView& line) {
  if (!shows_ || console_.state().cursorColumn <= width_) return;
  writeCell(shown_ < line.length ? line.chars[shown_] : ' ');
  moveBack(1);
}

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
void LineDisplay::redisplay(const LineView& line) {
  ConsoleState& state = console_.state();
  const int oldWidth = width_;
  // The rows of the old display below the cursor's row.
  const int after = (state.cursorColumn - 1) + (line.length - shown_);
  const int rowsBelow = after > 0 ? (after - 1) / oldWidth : 0;
  console_.refreshLineWidth();
  width_ = state.lineWidth;
  if (!shows_) return;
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
  for (std::uint16_t i = 0; i < line.length; ++i) writeCell(line.chars[i]);
  int blanks = 0;
  if (!resized) {
    const int reach = rowsBelow * width_ + std::min(oldWidth, width_);
    blanks = std::max(0, reach - static_cast<int>(prompt_.size() + line.length));
  }
  for (int i = 0; i < blanks; ++i) writeCell(' ');
  shown_ = line.length;
  moveBack(line.length + blanks - line.cursor);
  shown_ = line.cursor;
  fullLineStep(line);
  cursorShown_ = false;  // the shape and the cursor go out again: the stop put back the terminal's
}

}  // namespace mervantic
