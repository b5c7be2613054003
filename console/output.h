#ifndef MERVANTIC_CONSOLE_OUTPUT_H
#define MERVANTIC_CONSOLE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_sink.h"
#include "console/screen.h"

namespace mervantic {

/// The console layer's one record.
struct ConsoleState {
  std::uint8_t lineWidth = 80;    ///< W, columns in a line
  std::uint8_t cursorColumn = 1;  ///< 1..W+1; W+1 = the line is full (deferred wrap)
  std::uint8_t cursorRow = 1;     ///< counted modulo 256 on a terminal; only differences matter
  std::uint8_t streamColumn = 1;  ///< column of redirected output, not held within W
  bool echoToConsole = false;     ///< set by the line editor while it reads a line
  bool actionPrefixMode = false;  ///< set by the line editor while it reads a line
};

/// Console output: the three print operations over a character writer that keeps
/// its own column, the two routes (console = the terminal, stream = redirected
/// standard output), the bell and the console's start and end.
///
/// The fit rule, which the print operations apply first: an item that does not
/// fit on the rest of a non-empty line starts a new one (a line end first).
///
/// Output of one operation is gathered and handed to the sink in one call before
/// the operation returns; a Batch widens the unit to several calls (the line
/// editor's repaint of one key). Nothing here fails but for one case: when
/// standard output is redirected to a device that reports a critical error while
/// a unit of the stream route is written to it, the error the sink names (57) is
/// raised once the whole unit has been handed over. The reports' text and the bell
/// go out past the console and never raise.
class Console {
 public:
  Console(ConsoleSink& sink, bool outputIsConsole, bool inputIsConsole, ScreenTraits traits);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// The widest line: W is this, or the terminal's width when it is narrower.
  static constexpr std::uint8_t kMaxLineWidth = 80;

  /// Start-up: geometry (W, see refreshLineWidth), cursor at row 1 column 1,
  /// streamColumn 1.
  void openConsole();
  /// W again: 80, or the width of the terminal that shows the screen when that
  /// is narrower (so every wrap falls where the terminal wraps): standard
  /// output's, or, with standard output redirected, the terminal the echo goes
  /// to; 80 when there is none. The stream route's fit rule always counts 80
  /// columns, so redirected output never depends on a window. The cursor's
  /// bookkeeping is left as it is.
  void refreshLineWidth();
  /// End: when the screen was accessed, the cursor placed at cursorRow/cursorColumn,
  /// given back the terminal's default shape and shown again; otherwise nothing.
  /// With standard output redirected the screen shows only the echo: the cursor
  /// is placed behind the farthest the echo reached instead (the reports' line
  /// ends went to standard output, not there), and when that is not the start
  /// of a row, the row is ended on the screen (CR LF), so that whatever the
  /// terminal shows next starts on a fresh row. Standard output gets nothing.
  /// Afterwards the screen counts as not accessed (output after it hides again).
  void closeConsole();

  /// Fit rule, the text, the line end.
  void printLine(std::string_view text);
  /// Fit rule, the text; the cursor stays right behind it.
  void printText(std::string_view text);
  /// numberText of the value, fit rule with its length, the text, the line end.
  void printLongLine(std::int32_t value);

  /// Every byte through writeConsoleChar; no fit rule, no line end.
  void writeConsoleText(std::string_view text);
  /// One byte, on the current route and as the current mode takes it.
  void writeConsoleChar(std::uint8_t byte);
  /// writeConsoleChar of CR.
  void writeLineEnd();
  /// The byte 7 to standard output; no column changes.
  void soundBell();
  /// Sets cursorRow/cursorColumn (the column held to 1..W+1) and moves the
  /// terminal's cursor there with relative moves; writes no text and does not
  /// show the cursor. With no screen at all only the bookkeeping changes.
  void placeConsoleCursor(std::uint8_t row, std::uint8_t column);

  /// Line editor support: the cursor shown in the shape of the mode, or hidden.
  /// Both do nothing when the echo reaches no screen.
  void showCursor(CursorShape shape);
  void hideCursor();

  /// Reports write to standard output past this layer: text that moves no
  /// column, and line ends (CR LF) after which cursorColumn is 1 and cursorRow
  /// one more.
  void writeDirectText(std::string_view text);
  void writeDirectLineEnd();

  ConsoleState& state() { return state_; }
  const ConsoleState& state() const { return state_; }
  bool outputIsConsole() const { return outputIsConsole_; }
  bool inputIsConsole() const { return inputIsConsole_; }
  /// True once anything has been shown on the screen (the cursor is hidden then).
  bool screenAccessed() const { return screenAccessed_; }

  /// The place right behind the farthest cell or line end written to the
  /// screen so far (row and column as cursorRow and cursorColumn count them;
  /// row 1 column 1 before any): where the display ends.
  struct ScreenPlace {
    std::uint8_t row = 1;
    std::uint8_t column = 1;
  };
  ScreenPlace screenReach() const { return reach_; }

  /// Gathers the output of several operations into one delivery, at the end
  /// of the outermost Batch. A Batch is a plain scope: a way out of the program
  /// (a report, the break, the end) never returns to it, so the Termination
  /// ends every open Batch itself (endBatches) before anything of its own, and
  /// a Batch ended so does nothing at its own end.
  class Batch {
   public:
    explicit Batch(Console& console) : console_(console) { ++console_.batchDepth_; }
    /// The delivery may raise (a device that standard output is redirected to
    /// fails it): a raise never returns here, and in a test it leaves by an
    /// exception, which this end lets through.
    ~Batch() noexcept(false) {
      if (console_.batchDepth_ != 0 && --console_.batchDepth_ == 0) console_.deliver();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Console& console_;
  };

  /// Ends every open Batch at once: what they gathered is delivered now (the
  /// Termination, first at every way out).
  void endBatches() {
    if (batchDepth_ == 0) return;
    batchDepth_ = 0;
    deliver();
  }

 private:
  /// Delivers what has been gathered (at the end of a Batch, and early when a
  /// buffer fills).
  void deliver() {
    // Many units gather nothing (most keys of a redirected input): no call for those.
    if (screen_.empty() && standardOutput_.empty()) {
      screenFirst_ = false;
      return;
    }
    deliverGathered();
  }

  /// Where a byte goes by the route rule: never to more than one place.
  enum class Route { kConsole, kStream, kNowhere };
  /// Room kept free in a buffer before one event is rendered into it.
  static constexpr std::size_t kEventRoom = 2 * Screen::kMaxEventBytes;

  /// The rules both paths of output follow (the general one below, the direct
  /// one of a redirected run in plain_stream.cc).
  ///
  /// The fit rule's test: an item of `length` characters does not fit on the
  /// rest of a non-empty line `width` wide at `column`, so a line end comes
  /// first. Signed: past the width (the stream route's column is not held
  /// within it) the rest of the line is negative, and every item, the empty
  /// one too, gets its line end. An item's length is a 16-bit count.
  static bool itemStartsNewLine(int column, int width, std::size_t length) {
    const int c0 = column - 1;
    return static_cast<std::uint16_t>(length) > width - c0 && c0 > 0;
  }
  /// streamColumn is an 8-bit count. It stops at 255 rather than wrapping, so
  /// that a line longer than 255 characters still counts as past the line width.
  static constexpr std::uint8_t kMaxStreamColumn = 255;
  /// The stream column after `count` more columns from `column`.
  static std::uint8_t streamColumnPlus(std::uint8_t column, std::size_t count) {
    const std::size_t next = column + count;
    return static_cast<std::uint8_t>(next > kMaxStreamColumn ? kMaxStreamColumn : next);
  }

  /// The direct path of a redirected run's output (plain_stream.cc, where its
  /// entry condition is stated): the print operations' and writeConsoleText's
  /// work in one delivery, giving true; false, with nothing done, where the
  /// condition fails, and the general path is taken.
  bool printItemDirect(std::string_view text, bool lineEnd, bool knownPlain);
  bool writeTextDirect(std::string_view text);

  void deliverGathered();
  /// Hands stream-route bytes to the sink; raises the error of a device that fails them.
  void deliverStream(std::string_view bytes);
  /// The print operations' general path: in one Batch the fit rule, `text`
  /// and, with `lineEnd`, the line end.
  void printItem(std::string_view text, bool lineEnd);
  /// writeConsoleText's general path: writeText in a Batch.
  void writeTextInBatch(std::string_view text);
  Route route() const;
  /// The steps of the operations of the same names, with no Batch of their own.
  void fitRule(std::size_t length);
  void writeText(std::string_view text);
  bool hasScreen() const { return outputIsConsole_ || inputIsConsole_; }
  void writeChar(Route route, std::uint8_t byte);
  void consoleChar(std::uint8_t byte);
  void consoleGlyph(std::uint8_t byte);
  void consoleLineEnd();
  void consoleAction(std::uint8_t action);
  void consoleRun(std::string_view run);
  /// After a screen write: the cursor's place, when it lies past reach_, is the new reach.
  void noteReach();
  void streamChar(std::uint8_t byte);
  void streamRun(std::string_view run);
  /// Bytes for standard output, delivered early a full buffer at a time; `stream`
  /// for bytes of the stream route (the others are a report's).
  void standardOutputBytes(std::string_view bytes, bool stream);
  void bell();
  /// Makes room in the screen buffer, hides the cursor at the first access and
  /// brings the terminal's cursor to cursorRow/cursorColumn.
  void syncScreen();
  void prepareScreen(std::size_t bytes);
  void prepareStandardOutput(std::size_t bytes);

  ConsoleSink& sink_;
  bool outputIsConsole_;
  bool inputIsConsole_;
  ConsoleState state_;
  Screen screen_;                ///< terminal bytes for the screen, and the terminal's cursor
  AppendBuffer standardOutput_;  ///< bytes for standard output
  bool screenFirst_ = false;     ///< the screen's bytes were gathered before standard output's
  bool streamGathered_ = false;  ///< standard output's bytes hold some of the stream route
  bool prefixHeld_ = false;      ///< a 255 is held back in the action prefix mode
  bool screenAccessed_ = false;
  bool cursorHidden_ = false;
  ScreenPlace reach_;
  int batchDepth_ = 0;
};

}  // namespace mervantic

#endif
