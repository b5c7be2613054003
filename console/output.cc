#include "console/output.h"

#include "base/run_time_error.h"
#include "console/number_text.h"
#include "console/text_runs.h"

namespace mervantic {
namespace {

constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kPrefix = 255;

// Bytes below 32 that plain output shows as characters; the others are actions.
constexpr bool isGlyphControl(std::uint8_t byte) {
  return byte <= 6 || byte == 8 || (byte >= 14 && byte <= 27);
}

}  // namespace

Console::Console(ConsoleSink& sink, bool outputIsConsole, bool inputIsConsole, ScreenTraits traits)
    : sink_(sink),
      outputIsConsole_(outputIsConsole),
      inputIsConsole_(inputIsConsole),
      screen_(traits) {}

void Console::openConsole() {
  Batch batch(*this);
  state_.cursorRow = 1;
  state_.cursorColumn = 1;
  state_.streamColumn = 1;
  screen_.open(kMaxLineWidth);
  refreshLineWidth();
  prefixHeld_ = false;
  reach_ = ScreenPlace{};
}

void Console::refreshLineWidth() {
  std::uint8_t width = kMaxLineWidth;
  if (hasScreen()) {
    const int columns = sink_.windowColumns();
    if (columns >= 1 && columns < kMaxLineWidth) width = static_cast<std::uint8_t>(columns);
  }
  state_.lineWidth = width;
  screen_.setWidth(width);
}

void Console::closeConsole() {
  Batch batch(*this);
  if (!screenAccessed_) return;
  if (!outputIsConsole_) {
    // The screen holds the echo alone: behind it, and off its row.
    state_.cursorRow = reach_.row;
    state_.cursorColumn = reach_.column;
    if (state_.cursorColumn != 1) consoleLineEnd();
  }
  syncScreen();
  screen_.restoreCursor();
  // Should output follow after all, its first access hides the cursor again.
  screenAccessed_ = false;
  cursorHidden_ = false;
}

// The public operations each gather their output in one Batch and work through
// the private steps below, which gather nothing themselves: one unit of output
// costs one Batch, however many steps make it.

void Console::printLine(std::string_view text) {
  if (!printItemDirect(text, true, false)) printItem(text, true);
}

void Console::printText(std::string_view text) {
  if (!printItemDirect(text, false, false)) printItem(text, false);
}

void Console::printLongLine(std::int32_t value) {
  NumberTextBuffer buffer;
  const std::string_view text = numberText(value, buffer);
  if (!printItemDirect(text, true, true)) printItem(text, true);
}

void Console::printItem(std::string_view text, bool lineEnd) {
  Batch batch(*this);
  fitRule(text.size());
  writeText(text);
  if (lineEnd) writeChar(route(), kCarriageReturn);
}

void Console::fitRule(std::size_t length) {
  // Redirected output is shown on no terminal: its lines are always 80 wide.
  const bool stream = route() == Route::kStream;
  const int column = stream ? state_.streamColumn : state_.cursorColumn;
  const int width = stream ? kMaxLineWidth : state_.lineWidth;
  if (itemStartsNewLine(column, width, length)) writeChar(route(), kCarriageReturn);
}

void Console::writeConsoleText(std::string_view text) {
  if (!writeTextDirect(text)) writeTextInBatch(text);
}

void Console::writeTextInBatch(std::string_view text) {
  Batch batch(*this);
  writeText(text);
}

void Console::writeText(std::string_view text) {
  if (text.empty()) return;  // the blank lines: nothing to look at
  const Route where = route();
  if (where == Route::kNowhere) return;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    // Runs that the character rules would write byte for byte go in one pass.
    std::size_t run = 0;
    if (!prefixHeld_) {
      if (where == Route::kConsole) {
        const int rest = state_.lineWidth + 1 - state_.cursorColumn;
        const char* const limit = end - p > rest ? p + rest : end;
        run = text_runs::printableAsciiRun(p, limit);
        if (run > 0) consoleRun(std::string_view(p, run));
      } else {
        run = text_runs::plainStreamRun(p, end);
        if (run > 0) streamRun(std::string_view(p, run));
      }
    }
    if (run > 0) {
      p += run;
    } else {
      writeChar(where, static_cast<std::uint8_t>(*p));
      ++p;
    }
  }
}

void Console::writeConsoleChar(std::uint8_t byte) {
  Batch batch(*this);
  writeChar(route(), byte);
}

void Console::writeLineEnd() { writeConsoleChar(kCarriageReturn); }

void Console::soundBell() {
  Batch batch(*this);
  bell();
}

void Console::placeConsoleCursor(std::uint8_t row, std::uint8_t column) {
  Batch batch(*this);
  if (column < 1) column = 1;
  if (column > state_.lineWidth + 1) column = static_cast<std::uint8_t>(state_.lineWidth + 1);
  state_.cursorRow = row;
  state_.cursorColumn = column;
  if (hasScreen()) syncScreen();
}

void Console::showCursor(CursorShape shape) {
  if (!hasScreen()) return;
  Batch batch(*this);
  // Showing is an access too, but there is no point in hiding the cursor first.
  screenAccessed_ = true;
  syncScreen();
  screen_.setCursorShape(shape);
  screen_.showCursor();
  cursorHidden_ = false;
}

void Console::hideCursor() {
  if (!hasScreen()) return;
  Batch batch(*this);
  prepareScreen(kEventRoom);
  if (!screenAccessed_) {
    syncScreen();  // the first access hides the cursor
  } else if (!cursorHidden_) {
    screen_.hideCursor();
    cursorHidden_ = true;
  }
}

void Console::writeDirectText(std::string_view text) {
  {
    Batch batch(*this);
    standardOutputBytes(text, false);
  }
  // On a terminal the text leaves its row open, for an ending signal to close.
  if (outputIsConsole_ && !text.empty()) sink_.noteRowEnding("\r\n");
}

void Console::writeDirectLineEnd() {
  {
    Batch batch(*this);
    standardOutputBytes("\r\n", false);
  }
  state_.cursorColumn = 1;
  ++state_.cursorRow;
  if (outputIsConsole_) {
    // On a terminal the CR LF moved its cursor as well, and the display ends there.
    screen_.followLineEnd();
    noteReach();
    sink_.noteRowEnding("");
  }
}

void Console::deliverGathered() {
  // A device's failure of the stream route's bytes is raised once the whole unit is
  // handed over and the buffers are empty, so that nothing of it is written twice.
  std::uint16_t failure = 0;
  if (screen_.empty()) {
    // The usual unit, and the only one when both handles are redirected.
    if (!standardOutput_.empty()) failure = sink_.writeStandardOutput(standardOutput_.view());
  } else {
    const std::string_view screen = screen_.bytes();
    const std::string_view output = standardOutput_.view();
    if (screenFirst_ && !screen.empty()) sink_.writeScreen(screen);
    if (!output.empty()) failure = sink_.writeStandardOutput(output);
    if (!screenFirst_ && !screen.empty()) sink_.writeScreen(screen);
    sink_.noteCursorState(screen_.cursorStateSequence());
    Screen::RowEndingBytes ending;
    sink_.noteRowEnding(screen_.rowEndingSequence(reach_.row, reach_.column, ending));
    screen_.clear();
  }
  standardOutput_.clear();
  screenFirst_ = false;
  const bool stream = streamGathered_;
  streamGathered_ = false;
  if (failure != 0 && stream) raiseRunTimeError(failure);
}

void Console::deliverStream(std::string_view bytes) {
  const std::uint16_t failure = sink_.writeStandardOutput(bytes);
  if (failure != 0) raiseRunTimeError(failure);
}

Console::Route Console::route() const {
  if (outputIsConsole_) return Route::kConsole;
  if (!state_.echoToConsole) return Route::kStream;
  return inputIsConsole_ ? Route::kConsole : Route::kNowhere;
}

void Console::writeChar(Route where, std::uint8_t byte) {
  if (!state_.actionPrefixMode) prefixHeld_ = false;
  if (where == Route::kConsole) {
    consoleChar(byte);
  } else if (where == Route::kStream) {
    if (state_.actionPrefixMode) {
      // A held-back 255 is dropped; the byte after it follows the table.
      if (!prefixHeld_ && byte == kPrefix) {
        prefixHeld_ = true;
        return;
      }
      prefixHeld_ = false;
    }
    streamChar(byte);
  }
  // Route::kNowhere: the echo reaches no screen, and the byte is dropped.
}

void Console::consoleChar(std::uint8_t byte) {
  if (state_.actionPrefixMode) {
    if (prefixHeld_) {
      prefixHeld_ = false;
      if (byte == kPrefix) {
        consoleGlyph(byte);
      } else {
        consoleAction(byte);
      }
    } else if (byte == kPrefix) {
      prefixHeld_ = true;
    } else if (byte == kCarriageReturn) {
      consoleLineEnd();
    } else {
      consoleGlyph(byte);  // control bytes included
    }
    return;
  }
  if (byte >= 32 || isGlyphControl(byte)) {
    consoleGlyph(byte);
  } else {
    consoleAction(byte);
  }
}

void Console::consoleGlyph(std::uint8_t byte) {
  if (state_.cursorColumn > state_.lineWidth) consoleLineEnd();  // the deferred wrap
  syncScreen();
  screen_.glyph(byte);
  ++state_.cursorColumn;
  noteReach();
}

void Console::consoleLineEnd() {
  syncScreen();
  screen_.lineEnd();
  state_.cursorColumn = 1;
  ++state_.cursorRow;
  noteReach();
}

void Console::consoleRun(std::string_view run) {
  // A run never reaches past column W+1, so it needs no wrap.
  prepareScreen(kEventRoom + run.size());
  syncScreen();
  screen_.printableRun(run);
  state_.cursorColumn = static_cast<std::uint8_t>(state_.cursorColumn + run.size());
  noteReach();
}

void Console::noteReach() {
  // Rows are counted modulo 256: the difference is taken as signed 8-bit.
  const auto rows =
      static_cast<std::int8_t>(static_cast<std::uint8_t>(state_.cursorRow - reach_.row));
  if (rows > 0 || (rows == 0 && state_.cursorColumn > reach_.column)) {
    reach_ = ScreenPlace{state_.cursorRow, state_.cursorColumn};
  }
}

void Console::consoleAction(std::uint8_t action) {
  const std::uint8_t width = state_.lineWidth;
  switch (action) {
    case 7:
      bell();
      return;
    case 8:
      // One column left, and that cell blanked: a blank over it, then back.
      if (state_.cursorColumn <= 1) return;
      --state_.cursorColumn;
      syncScreen();
      screen_.glyph(' ');
      syncScreen();
      return;
    case 9:
      do {
        consoleGlyph(' ');
      } while ((state_.cursorColumn - 1) % 8 != 0);
      return;
    case 10:
    case 13:
      consoleLineEnd();
      return;
    case 11:
    case 12:
      // 12 would blank the window; the screen is never cleared, so only the cursor goes home.
      state_.cursorRow = 1;
      state_.cursorColumn = 1;
      syncScreen();
      return;
    case 28:
      // There is no window bottom on a terminal: from the last column the line
      // end takes the cursor to the next row, and the terminal scrolls if needed.
      if (state_.cursorColumn >= width) {
        consoleLineEnd();
      } else {
        ++state_.cursorColumn;
        syncScreen();
      }
      return;
    case 29:
      if (state_.cursorColumn > 1) {
        --state_.cursorColumn;
      } else if (state_.cursorRow != 1) {
        --state_.cursorRow;
        state_.cursorColumn = width;
      }
      syncScreen();
      return;
    case 30:
      if (state_.cursorRow != 1) --state_.cursorRow;
      syncScreen();
      return;
    case 31:
      ++state_.cursorRow;
      syncScreen();
      return;
    default:
      return;  // not an action: nothing
  }
}

void Console::streamChar(std::uint8_t byte) {
  prepareStandardOutput(2);
  streamGathered_ = true;
  switch (byte) {
    case 0:
      return;
    case kTab:
      standardOutput_.append(static_cast<char>(byte));
      state_.streamColumn =
          streamColumnPlus(0, ((static_cast<unsigned>(state_.streamColumn) + 8u) & ~7u) + 1u);
      return;
    case kLineFeed:
    case kCarriageReturn:
      standardOutput_.append("\r\n");
      state_.streamColumn = 1;
      return;
    case 11:
    case 12:
      standardOutput_.append(static_cast<char>(byte));
      state_.streamColumn = 1;
      return;
    default:
      standardOutput_.append(static_cast<char>(byte));
      state_.streamColumn = streamColumnPlus(state_.streamColumn, 1);
      return;
  }
}

void Console::streamRun(std::string_view run) {
  state_.streamColumn = streamColumnPlus(state_.streamColumn, run.size());
  standardOutputBytes(run, true);
}

void Console::standardOutputBytes(std::string_view bytes, bool stream) {
  // What does not fit is delivered early, a full buffer at a time.
  while (bytes.size() > standardOutput_.room()) {
    const std::size_t count = standardOutput_.room();
    standardOutput_.append({bytes.data(), count});
    streamGathered_ = streamGathered_ || stream;
    bytes.remove_prefix(count);
    deliver();
  }
  standardOutput_.append(bytes);
  streamGathered_ = streamGathered_ || (stream && !bytes.empty());
}

void Console::bell() {
  prepareStandardOutput(1);
  Screen::appendBell(standardOutput_);
}

void Console::syncScreen() {
  prepareScreen(kEventRoom);
  if (!screenAccessed_) {
    screenAccessed_ = true;
    screen_.hideCursor();
    cursorHidden_ = true;
  }
  screen_.moveTo(state_.cursorRow, state_.cursorColumn);
}

void Console::prepareScreen(std::size_t bytes) {
  // An early delivery when the buffer is nearly full; the unit is then split.
  if (screen_.room() < bytes) deliver();
  if (screen_.empty()) screenFirst_ = standardOutput_.empty();
}

void Console::prepareStandardOutput(std::size_t bytes) {
  if (standardOutput_.room() < bytes) deliver();
}

}  // namespace mervantic
