// Terminal rendering of the console route.
//
// Every byte below 32 and every control sequence this program writes to a
// terminal, and when (CSI is ESC [):
//
//   CR LF      every line end: a CR or LF written to the console, the deferred
//              wrap before a glyph written while the line is full, action 28
//              from the last column, and the line ends of reports.
//   CR         alone, a cursor move to column 1, and the first step of any move
//              away from the full-line position (see below).
//   BEL (7)    soundBell, to standard output (console action 7 included).
//   BS (8)     only without control sequences (TERM unset or dumb): a move left
//              on the same row, one BS a column.
//   CSI n A    cursor up n rows (1 to 128): a placement on an earlier row.
//   CSI n B    cursor down n rows (1 to 127): a placement on a later row.
//   CSI n C    cursor right n columns: a placement further right.
//   CSI n D    cursor left n columns: a placement further left.
//   CSI ?25l   hide the cursor: at the first screen access, and when the line
//              editor starts to process a key.
//   CSI ?25h   show the cursor: while the line editor waits for a key, and at
//              the end (closeConsole) when the screen was accessed.
//   CSI 4 SP q steady underline (DECSCUSR): the editor's overwrite mode.
//   CSI 2 SP q steady block: the editor's insert mode.
//   CSI 0 SP q the terminal's default shape: at the end (closeConsole).
//
// DECSCUSR is left out when TERM is "linux"; with TERM unset or "dumb" no
// sequence at all is written, only text, CR, LF, BS and BEL. Glyph bytes
// (control bytes shown as characters, and 127 to 255) are never written raw:
// they go out as code page 437 characters in UTF-8, or as "?". No colour, no
// erase, no scrolling region and no absolute position is ever written.
//
// The full line. After a glyph in column W the terminal holds a pending wrap,
// and terminals disagree on where relative moves count from there: xterm
// counts from column W, tmux from one past it. A CR puts both at column 1 of
// the same row and clears the pending wrap, so every move from that state
// begins with a CR. A placement on column W+1 itself shows the cursor at W; the
// next glyph is preceded by a line end anyway, and the next move begins with a
// CR, so the difference never shows.

#include "console/screen.h"

#include <string_view>

#include "console/cp437.h"

namespace mervantic {
namespace {

constexpr char kEscape = 27;
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kBackspace = 8;
constexpr char kBell = 7;

/// CSI, the count in decimal and `final`, written at `out`; gives the length.
constexpr std::size_t kMaxSequenceBytes = 6;
std::size_t writeSequence(char* out, std::uint8_t count, char final) {
  std::size_t length = 0;
  out[length++] = kEscape;
  out[length++] = '[';
  if (count >= 100) out[length++] = static_cast<char>('0' + count / 100);
  if (count >= 10) out[length++] = static_cast<char>('0' + count / 10 % 10);
  out[length++] = static_cast<char>('0' + count % 10);
  out[length++] = final;
  return length;
}

bool namesUtf8(const char* value) {
  // "en_US.UTF-8", "C.utf8": the codeset is matched without regard to case or dash.
  for (const char* p = value; *p != '\0'; ++p) {
    if ((p[0] | 0x20) == 'u' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'f') {
      const char* digit = p[3] == '-' ? p + 4 : p + 3;
      if (digit[0] == '8') return true;
    }
  }
  return false;
}

bool isSet(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

ScreenTraits screenTraitsFor(const char* term, const char* lcAll, const char* lcCtype,
                             const char* lang) {
  ScreenTraits traits;
  if (!isSet(term) || std::string_view(term) == "dumb") {
    traits.controlSequences = false;
    traits.cursorShapes = false;
  } else if (std::string_view(term) == "linux") {
    traits.cursorShapes = false;
  }
  // The locale in force for the character type is the first of these that is set.
  const char* codeset = isSet(lcAll) ? lcAll : isSet(lcCtype) ? lcCtype : lang;
  traits.utf8 = isSet(codeset) && namesUtf8(codeset);
  return traits;
}

void Screen::open(std::uint8_t width) {
  width_ = width;
  row_ = 1;
  column_ = 1;
}

std::string_view terminalGlyph(std::uint8_t byte, const ScreenTraits& traits) {
  if ((byte >= 32 && byte <= 126) || traits.utf8) return cp437Utf8(byte);
  return "?";
}

void Screen::glyph(std::uint8_t byte) {
  if (byte >= 32 && byte <= 126) {
    bytes_.append(static_cast<char>(byte));
  } else {
    bytes_.append(terminalGlyph(byte, traits_));
  }
  ++column_;
}

void Screen::printableRun(std::string_view run) {
  bytes_.append(run);
  column_ = static_cast<std::uint8_t>(column_ + run.size());
}

void Screen::lineEnd() {
  bytes_.append(kCarriageReturn);
  bytes_.append(kLineFeed);
  column_ = 1;
  ++row_;
}

void Screen::followLineEnd() {
  column_ = 1;
  ++row_;
}

void Screen::moveTo(std::uint8_t row, std::uint8_t column) {
  if (column < 1) column = 1;
  if (column > width_ + 1) column = static_cast<std::uint8_t>(width_ + 1);
  if (row == row_ && column == column_) return;

  // Rows are counted modulo 256: the difference is taken as signed 8-bit.
  const int rows = static_cast<std::int8_t>(static_cast<std::uint8_t>(row - row_));
  int from = column_;
  const int to = column > width_ ? width_ : column;

  if (traits_.controlSequences) {
    if (from > width_) {
      bytes_.append(kCarriageReturn);  // out of the pending wrap, see the top of this file
      from = 1;
    }
    if (rows < 0) appendSequence(static_cast<std::uint8_t>(-rows), 'A');
    if (rows > 0) appendSequence(static_cast<std::uint8_t>(rows), 'B');
    if (to != from) {
      if (to == 1) {
        bytes_.append(kCarriageReturn);
      } else if (to > from) {
        appendSequence(static_cast<std::uint8_t>(to - from), 'C');
      } else {
        appendSequence(static_cast<std::uint8_t>(from - to), 'D');
      }
    }
  } else {
    // Only CR and BS move the cursor here, and only within the row; other moves
    // are not rendered. From the full line BS counts from column W.
    if (from > width_) from = width_;
    if (to == 1 && from != 1) {
      bytes_.append(kCarriageReturn);
    } else {
      for (int i = to; i < from; ++i) bytes_.append(kBackspace);
    }
  }
  row_ = row;
  column_ = column;
}

std::string_view Screen::cursorRestoreSequence(ScreenTraits traits) {
  if (!traits.controlSequences) return "";
  return traits.cursorShapes ? "\x1b[0 q\x1b[?25h" : "\x1b[?25h";
}

std::string_view Screen::cursorStateSequence() const {
  if (!traits_.controlSequences || visibility_ == Visibility::kUnknown) return "";
  const bool shown = visibility_ == Visibility::kShown;
  if (!traits_.cursorShapes || !shape_) return shown ? "\x1b[?25h" : "\x1b[?25l";
  if (*shape_ == CursorShape::kInsert) return shown ? "\x1b[2 q\x1b[?25h" : "\x1b[2 q\x1b[?25l";
  return shown ? "\x1b[4 q\x1b[?25h" : "\x1b[4 q\x1b[?25l";
}

void Screen::hideCursor() {
  if (traits_.controlSequences) bytes_.append("\x1b[?25l");
  visibility_ = Visibility::kHidden;
}

void Screen::showCursor() {
  if (traits_.controlSequences) bytes_.append("\x1b[?25h");
  visibility_ = Visibility::kShown;
}

void Screen::setCursorShape(CursorShape shape) {
  shape_ = shape;
  if (!traits_.controlSequences || !traits_.cursorShapes) return;
  bytes_.append(shape == CursorShape::kInsert ? "\x1b[2 q" : "\x1b[4 q");
}

void Screen::restoreCursor() {
  bytes_.append(cursorRestoreSequence(traits_));
  visibility_ = Visibility::kShown;
  shape_.reset();  // the terminal's default
}

void Screen::appendBell(AppendBuffer& out) { out.append(kBell); }

void Screen::appendSequence(std::uint8_t count, char final) {
  char text[kMaxSequenceBytes];
  bytes_.append(std::string_view(text, writeSequence(text, count, final)));
}

std::string_view Screen::rowEndingSequence(std::uint8_t row, std::uint8_t column,
                                           RowEndingBytes& out) const {
  const int rows = static_cast<std::int8_t>(static_cast<std::uint8_t>(row - row_));
  std::size_t length = 0;
  if (rows > 0 && traits_.controlSequences) {
    out[length++] = kCarriageReturn;
    length += writeSequence(out.data() + length, static_cast<std::uint8_t>(rows), 'B');
  }
  // Without control sequences the cursor cannot go down: the row it is on is ended.
  if (column != 1 || (rows > 0 && !traits_.controlSequences)) {
    out[length++] = kCarriageReturn;
    out[length++] = kLineFeed;
  }
  return std::string_view(out.data(), length);
}

}  // namespace mervantic
