#ifndef MERVANTIC_CONSOLE_SCREEN_H
#define MERVANTIC_CONSOLE_SCREEN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace mervantic {

/// How the terminal under the console route is driven, decided once at start-up.
struct ScreenTraits {
  bool controlSequences = true;  ///< false for TERM unset or "dumb": only text, CR, LF, BS, BEL
  bool cursorShapes = true;      ///< DECSCUSR; false for TERM "linux"
  bool utf8 = true;              ///< glyph bytes as code page 437 in UTF-8, else "?"
};

/// The traits for the environment's TERM and locale variables (each may be null):
/// TERM unset, empty or "dumb" allows no control sequence, "linux" no cursor
/// shapes; UTF-8 when the first set one of LC_ALL, LC_CTYPE, LANG names UTF-8.
ScreenTraits screenTraitsFor(const char* term, const char* lcAll, const char* lcCtype,
                             const char* lang);

/// How a terminal shows one byte of text: bytes 32 to 126 as they are, every
/// other byte (control bytes shown as characters, and 127 to 255) as its code
/// page 437 character in UTF-8, or "?" on a terminal that is not UTF-8. Never
/// more than 3 bytes.
std::string_view terminalGlyph(std::uint8_t byte, const ScreenTraits& traits);

/// The cursor shapes of the line editor's two modes.
enum class CursorShape { kOverwrite, kInsert };

/// A fixed append buffer: one unit of output is built here and handed over
/// whole. Callers check room() first; append never writes past the end.
class AppendBuffer {
 public:
  static constexpr std::size_t kCapacity = 1024;

  void append(char byte) {
    if (size_ < kCapacity) bytes_[size_++] = byte;
  }
  /// As much of `bytes` as there is room for.
  void append(std::string_view bytes) {
    const std::size_t count = bytes.size() < room() ? bytes.size() : room();
    std::memcpy(bytes_.data() + size_, bytes.data(), count);
    size_ += count;
  }
  std::size_t room() const { return kCapacity - size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(bytes_.data(), size_); }
  void clear() { size_ = 0; }

 private:
  std::array<char, kCapacity> bytes_;
  std::size_t size_ = 0;
};

/// The terminal rendering of the console route. It turns the console's events
/// (a glyph at the cursor, a line end, a cursor placement, the cursor's
/// visibility and shape) into terminal bytes, gathered in its buffer, and
/// keeps where the terminal's own cursor stands so that every placement can be
/// written as a relative move: the row on the screen where output started is
/// never known. Rows count modulo 256; columns run 1 to W+1, where W+1 is the
/// state after a glyph in column W (the terminal's pending wrap).
class Screen {
 public:
  /// The most bytes that one event other than printableRun can render.
  static constexpr std::size_t kMaxEventBytes = 96;

  explicit Screen(ScreenTraits traits) : traits_(traits) {}

  const ScreenTraits& traits() const { return traits_; }
  /// Start of the run: lines are `width` columns wide (1 to 254) and the
  /// terminal's cursor counts as row 1, column 1.
  void open(std::uint8_t width);
  /// Lines are `width` columns wide from now on; the cursor stays where it is.
  void setWidth(std::uint8_t width) { width_ = width; }

  std::uint8_t row() const { return row_; }
  std::uint8_t column() const { return column_; }

  /// One glyph at the cursor; the cursor moves one column. Requires column() <= W.
  /// Bytes 32 to 126 are written as they are, every other byte as its code page
  /// 437 character in UTF-8, or "?" on a terminal that is not UTF-8.
  void glyph(std::uint8_t byte);
  /// Bytes 32 to 126 that fit on the rest of the line, in one pass.
  void printableRun(std::string_view run);
  /// CR LF: column 1 of the next row (the terminal scrolls by itself).
  void lineEnd();
  /// Moves the terminal's cursor to `row`, `column` (1 to W+1; W+1 shows at W).
  void moveTo(std::uint8_t row, std::uint8_t column);
  void hideCursor();
  void showCursor();
  void setCursorShape(CursorShape shape);
  /// The end: the terminal's own default cursor shape, and the cursor shown.
  void restoreCursor();
  /// A CR LF reached the terminal past this renderer (a report).
  void followLineEnd();

  /// What closeConsole writes after the move: the default shape and the cursor
  /// shown, as far as the traits allow ("" without control sequences). A signal
  /// handler that ends the program may write it as it is.
  static std::string_view cursorRestoreSequence(ScreenTraits traits);

  /// The bytes that give the terminal's cursor the state this renderer last
  /// wrote (its shape, then hidden or shown), for a terminal that may have lost
  /// it while the program was stopped; "" before any such state was written.
  std::string_view cursorStateSequence() const;

  /// The bytes that end the row at `row`, `column` (the farthest the echo reached) from
  /// where the terminal's cursor stands: down to that row and, unless `column` is 1,
  /// CR LF; "" when the cursor stands at the start of that row already. For the handler
  /// of a signal that ends the program before closeConsole could end the row itself.
  static constexpr std::size_t kMaxRowEndingBytes = 9;
  using RowEndingBytes = std::array<char, kMaxRowEndingBytes>;
  std::string_view rowEndingSequence(std::uint8_t row, std::uint8_t column,
                                     RowEndingBytes& out) const;

  /// BEL, for whichever buffer the bell goes to.
  static void appendBell(AppendBuffer& out);

  std::string_view bytes() const { return bytes_.view(); }
  bool empty() const { return bytes_.empty(); }
  std::size_t room() const { return bytes_.room(); }
  void clear() { bytes_.clear(); }

 private:
  void appendSequence(std::uint8_t count, char final);

  enum class Visibility : std::uint8_t { kUnknown, kHidden, kShown };

  ScreenTraits traits_;
  Visibility visibility_ = Visibility::kUnknown;
  std::optional<CursorShape> shape_;
  std::uint8_t width_ = 80;
  std::uint8_t row_ = 1;
  std::uint8_t column_ = 1;
  AppendBuffer bytes_;
};

}  // namespace mervantic

#endif
