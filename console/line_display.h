#ifndef MERVANTIC_CONSOLE_LINE_DISPLAY_H
#define MERVANTIC_CONSOLE_LINE_DISPLAY_H

#include <cstdint>
#include <string_view>

#include "console/output.h"

namespace mervantic {

/// The console's two flags of a line being read, echoToConsole and
/// actionPrefixMode: both up once the prompt is out (start), each taken down
/// where the line's end says, and both down when the scope ends.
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

/// The line as the display reads it: `length` characters at `chars`, and the
/// editing position `cursor` (0 to length).
struct LineView {
  const char* chars;
  std::uint16_t length;
  std::uint16_t cursor;
};

/// The line editor's echo on the screen: the line's cells written, the
/// screen's cursor moved within them, the cursor's shape, and the whole line
/// shown again after a stop or a resize. It keeps where the screen's cursor
/// stands in the line. When the echo reaches no screen (both handles
/// redirected) every step does nothing.
class LineDisplay {
 public:
  LineDisplay(Console& console, std::string_view prompt, LineFlags& flags)
      : console_(console),
        flags_(flags),
        prompt_(prompt),
        shows_(console.outputIsConsole() || console.inputIsConsole()),
        width_(console.state().lineWidth) {}

  /// True when the echo reaches a screen.
  bool shows() const { return shows_; }

  /// The characters from `from` up to `to` written where the console's cursor
  /// stands (a 255 doubled while the prefix mode is on); what the console
  /// shows of them is its own rule, so this writes on every route.
  void writeCells(const LineView& line, std::uint16_t from, std::uint16_t to);
  /// The screen's cursor to `position`: left by placement, right by writing the
  /// characters passed over.
  void moveTo(const LineView& line, std::uint16_t position);
  /// After a change from `first` on: the line from there to its end, blanks over
  /// what it lost (from `oldLength`), and back to the editing position.
  void repaint(const LineView& line, std::uint16_t first, std::uint16_t oldLength);
  /// A full row leaves the console cursor at column W+1: the character under the
  /// editing cursor (a blank at the end) goes once more at the start of the next
  /// row, and the cursor steps back onto it.
  void fullLineStep(const LineView& line);
  /// The prompt and the whole line shown again, after a stop or a resize (W is
  /// read again); see the definition for where.
  void redisplay(const LineView& line);
  /// Notes that the screen's cursor stands at `position` of the line.
  void noteShownAt(std::uint16_t position) { shown_ = position; }

  /// The cursor shown in `shape`, or hidden; each only when that changes.
  /// Here, since the line editor calls them at every key.
  void showCursor(CursorShape shape) {
    if (!shows_ || (cursorShown_ && shownShape_ == shape)) return;
    console_.showCursor(shape);
    cursorShown_ = true;
    shownShape_ = shape;
  }
  void hideCursor() {
    if (!shows_ || !cursorShown_) return;
    console_.hideCursor();
    cursorShown_ = false;
  }

 private:
  void writeCell(char c);
  void moveBack(int positions);

  Console& console_;
  LineFlags& flags_;
  const std::string_view prompt_;
  const bool shows_;  // the echo reaches a screen: cursor moves and shapes
  int width_;         // W, as the console has it

  std::uint16_t shown_ = 0;  // the line position the screen's cursor stands at
  bool cursorShown_ = false;
  CursorShape shownShape_ = CursorShape::kOverwrite;
};

/// The rows that a terminal may show below the cursor's row once the window
/// has gone from `oldWidth` to `newWidth` columns, for a display that ran from
/// column 1 of the cursor's row (`cursor`) to `reach`, at the old width. Its
/// rows are ended by line ends, so a wider window keeps them as they were, and
/// so does a narrower one that cuts rows (xterm). One that reflows (tmux and
/// many others) splits each row longer than the new width into as many rows as
/// it needs; the cursor stays on its cell. That count is the most there can be,
/// and the one given. Rows are counted modulo 256, as the console counts them.
int rowsBelowAfterResize(Console::ScreenPlace cursor, Console::ScreenPlace reach, int oldWidth,
                         int newWidth);

}  // namespace mervantic

#endif
