#include "keys/key_decoder.h"

#include <array>
#include <cstddef>

namespace mervantic {
namespace {

constexpr int kEsc = 27;
constexpr int kTab = 9;
/// Given back in place of an ESC that was followed by nothing in time: the Esc
/// key, without a second wait.
constexpr int kDecidedEsc = 256;

/// A sequence that ends in a letter: CSI A, SS3 P, CSI 1;5D, ...
struct LetterKey {
  char final;
  KeyCode code;
  std::uint8_t modifiers;
};

// CSI forms: xterm and tmux/screen (A-D, H, F, P-S with a modifier parameter),
// Shift+Tab, and rxvt's Shift+arrows in lower case.
constexpr LetterKey kCsiLetterKeys[] = {
    {'A', KeyCode::kUp, 0},        {'B', KeyCode::kDown, 0},       {'C', KeyCode::kRight, 0},
    {'D', KeyCode::kLeft, 0},      {'H', KeyCode::kHome, 0},       {'F', KeyCode::kEnd, 0},
    {'P', KeyCode::kF1, 0},        {'Q', KeyCode::kF2, 0},         {'R', KeyCode::kF3, 0},
    {'S', KeyCode::kF4, 0},        {'Z', KeyCode::kTab, kShift},   {'a', KeyCode::kUp, kShift},
    {'b', KeyCode::kDown, kShift}, {'c', KeyCode::kRight, kShift}, {'d', KeyCode::kLeft, kShift},
};

// SS3 forms: application cursor keys, xterm's F1-F4, rxvt's Ctrl+arrows in
// lower case.
constexpr LetterKey kSs3LetterKeys[] = {
    {'A', KeyCode::kUp, 0},        {'B', KeyCode::kDown, 0},     {'C', KeyCode::kRight, 0},
    {'D', KeyCode::kLeft, 0},      {'H', KeyCode::kHome, 0},     {'F', KeyCode::kEnd, 0},
    {'P', KeyCode::kF1, 0},        {'Q', KeyCode::kF2, 0},       {'R', KeyCode::kF3, 0},
    {'S', KeyCode::kF4, 0},        {'a', KeyCode::kUp, kCtrl},   {'b', KeyCode::kDown, kCtrl},
    {'c', KeyCode::kRight, kCtrl}, {'d', KeyCode::kLeft, kCtrl},
};

/// The ANSI editing forms that st sends for the editing keys in its normal
/// keypad mode: CSI final with no parameter or one. CSI P with a parameter is
/// xterm's F1 (CSI 1;2P), without one it is st's Delete.
struct EditingKey {
  char final;
  std::uint8_t parameter;  // 0: no parameter at all
  KeyCode code;
  std::uint8_t modifiers;
};
constexpr EditingKey kEditingKeys[] = {
    {'h', 4, KeyCode::kInsert, 0},       // CSI 4 h, insert mode on (IRM)
    {'l', 4, KeyCode::kInsert, kShift},  // CSI 4 l
    {'P', 0, KeyCode::kDelete, 0},       // CSI P, delete character (DCH)
    {'K', 2, KeyCode::kDelete, kShift},  // CSI 2 K, erase line
    {'K', 0, KeyCode::kEnd, kShift},     // CSI K, erase to end of line
    {'J', 0, KeyCode::kEnd, kCtrl},      // CSI J, erase below
    {'J', 2, KeyCode::kHome, kShift},    // CSI 2 J, erase display
    {'L', 0, KeyCode::kInsert, kCtrl},   // CSI L, insert line
    {'M', 0, KeyCode::kDelete, kCtrl},   // CSI M, delete line
};

/// SS3 forms of the keypad in application mode (a terminal left in that mode
/// by another program): Enter, and the characters of the digit and operator
/// keys.
constexpr char kKeypadEnterFinal = 'M';
constexpr char kKeypadFirstFinal = 'j';  // SS3 j is '*'; SS3 j to y are '*' to '9'
constexpr char kKeypadLastFinal = 'y';
constexpr char kKeypadEqualsFinal = 'X';

/// The Linux console's F1-F5: CSI [ A to CSI [ E.
constexpr LetterKey kLinuxConsoleKeys[] = {
    {'A', KeyCode::kF1, 0}, {'B', KeyCode::kF2, 0}, {'C', KeyCode::kF3, 0},
    {'D', KeyCode::kF4, 0}, {'E', KeyCode::kF5, 0},
};

/// A sequence CSI number final, where the final says the modifiers: '~' plain
/// (xterm, with an optional modifier parameter), rxvt's '$' Shift, '^' Ctrl and
/// '@' Ctrl+Shift.
struct NumberKey {
  std::uint8_t number;
  KeyCode code;
  std::uint8_t modifiers;
};

// 25 to 34 are the Shift+F3 to Shift+F10 of rxvt and the Linux console; their
// Shift+F1 and Shift+F2 send 23 and 24, the bytes of F11 and F12, and so
// decode as F11 and F12.
constexpr NumberKey kNumberKeys[] = {
    {1, KeyCode::kHome, 0},      {2, KeyCode::kInsert, 0},   {3, KeyCode::kDelete, 0},
    {4, KeyCode::kEnd, 0},       {5, KeyCode::kPageUp, 0},   {6, KeyCode::kPageDown, 0},
    {7, KeyCode::kHome, 0},      {8, KeyCode::kEnd, 0},      {11, KeyCode::kF1, 0},
    {12, KeyCode::kF2, 0},       {13, KeyCode::kF3, 0},      {14, KeyCode::kF4, 0},
    {15, KeyCode::kF5, 0},       {17, KeyCode::kF6, 0},      {18, KeyCode::kF7, 0},
    {19, KeyCode::kF8, 0},       {20, KeyCode::kF9, 0},      {21, KeyCode::kF10, 0},
    {23, KeyCode::kF11, 0},      {24, KeyCode::kF12, 0},     {25, KeyCode::kF3, kShift},
    {26, KeyCode::kF4, kShift},  {28, KeyCode::kF5, kShift}, {29, KeyCode::kF6, kShift},
    {31, KeyCode::kF7, kShift},  {32, KeyCode::kF8, kShift}, {33, KeyCode::kF9, kShift},
    {34, KeyCode::kF10, kShift},
};

struct FinalModifiers {
  char final;
  std::uint8_t modifiers;
};
constexpr FinalModifiers kNumberFinals[] = {
    {'~', 0}, {'$', kShift}, {'^', kCtrl}, {'@', kCtrl | kShift}};

/// Bracketed-paste markers (CSI 200~ and CSI 201~): dropped.
constexpr int kPasteStart = 200;
constexpr int kPasteEnd = 201;

/// The parameters of one sequence, as the grammar gives them.
struct Parameters {
  static constexpr std::size_t kMax = 4;
  static constexpr int kLimit = 9999;  // larger numbers saturate

  std::array<int, kMax> values{};
  std::size_t count = 0;  // 0: no parameter bytes at all
  bool unusable = false;  // private markers, sub-parameters or too many parameters

  void take(int byte) {
    if (count == 0) count = 1;
    if (byte == ';') {
      if (count == kMax) {
        unusable = true;
      } else {
        ++count;
      }
    } else if (byte >= '0' && byte <= '9') {
      int& value = values[count - 1];
      value = value * 10 + (byte - '0');
      if (value > kLimit) value = kLimit;
    } else {
      unusable = true;  // ':' '<' '=' '>' '?'
    }
  }

  int at(std::size_t index, int fallback) const { return index < count ? values[index] : fallback; }
};

/// The xterm modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8) as
/// modifier bits; Meta counts as Alt. 0 or 1 means no modifier.
std::uint8_t modifiersOf(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  const int bits = parameter - 1;
  std::uint8_t result = static_cast<std::uint8_t>(bits & (kShift | kAlt | kCtrl));
  if ((bits & 8) != 0) result = static_cast<std::uint8_t>(result | kAlt);
  return result;
}

bool isParameterByte(int byte) { return byte >= 0x30 && byte <= 0x3F; }
bool isIntermediateByte(int byte) { return byte >= 0x20 && byte <= 0x2F; }
bool isFinalByte(int byte) { return byte >= 0x40 && byte <= 0x7E; }

const EditingKey* findEditing(int final, const Parameters& parameters) {
  if (parameters.count > 1) return nullptr;
  const int parameter = parameters.count == 0 ? 0 : parameters.at(0, 0);
  for (const EditingKey& row : kEditingKeys) {
    if (row.final == final && row.parameter == parameter) return &row;
  }
  return nullptr;
}

template <std::size_t N>
const LetterKey* findLetter(const LetterKey (&table)[N], int final) {
  for (const LetterKey& row : table) {
    if (row.final == final) return &row;
  }
  return nullptr;
}

Key withModifiers(KeyCode code, std::uint8_t base, std::uint8_t added) {
  return Key::extended(code, static_cast<std::uint8_t>(base | added));
}

/// A letter-final sequence: the modifier is the second parameter (CSI 1;5D),
/// or the only one (the older CSI 5D and SS3 5D forms).
Key letterKey(const LetterKey& row, const Parameters& parameters) {
  const int modifier = parameters.count >= 2 ? parameters.at(1, 1) : parameters.at(0, 1);
  return withModifiers(row.code, row.modifiers, modifiersOf(modifier));
}

}  // namespace

int TerminalKeySource::nextByte() {
  if (pushedBackCount_ > 0) return pushedBack_[--pushedBackCount_];
  if (ended_) return KeyInput::kEndOfInput;
  const int byte = input_.readByte();
  if (byte == KeyInput::kTimedOut) return nextByte();  // a blocking read has no time limit
  if (byte == KeyInput::kEndOfInput) ended_ = true;
  return byte;
}

int TerminalKeySource::nextByteWithinTimeout() {
  if (pushedBackCount_ > 0) return nextByte();
  if (ended_) return KeyInput::kEndOfInput;
  int byte = input_.readByteWithin(kEscapeTimeoutMs);
  while (byte == KeyInput::kScreenChanged) {
    // In the middle of a key: the sequence goes on, the screen is shown after it.
    screenChanged_ = true;
    byte = input_.readByteWithin(kEscapeTimeoutMs);
  }
  if (byte == KeyInput::kEndOfInput) ended_ = true;
  return byte;
}

bool TerminalKeySource::keyWaiting() {
  if (pushedBackCount_ > 0) return true;
  return !ended_ && input_.byteWaiting();
}

Key TerminalKeySource::readKey() {
  if (screenChanged_) {
    screenChanged_ = false;
    return Key::screenChanged();
  }
  Key key;
  while (decodeUnit(key) == Unit::kDropped) {
  }
  return key;
}

void TerminalKeySource::awaitAnyKey() {
  pushedBackCount_ = 0;
  if (!ended_) input_.discardPending();
  Key ignored;
  // Whatever it was, it was a key press; a resize is none.
  while (decodeUnit(ignored) == Unit::kKey && ignored.kind == Key::Kind::kScreenChanged) {
  }
  screenChanged_ = false;
}

TerminalKeySource::Unit TerminalKeySource::decodeUnit(Key& key) {
  const int byte = nextByte();
  if (byte == KeyInput::kScreenChanged) {
    key = Key::screenChanged();
    return Unit::kKey;
  }
  if (byte < 0) {
    key = Key::endOfInput();
    return Unit::kKey;
  }
  switch (byte) {
    case kEsc:
      return decodeEscape(key);
    case kDecidedEsc:
      key = Key::fromByte(kEsc);
      return Unit::kKey;
    case 127:  // the Backspace key of most terminals
      key = Key::fromByte(8);
      return Unit::kKey;
    case 10:  // Enter as some terminals send it (a keypad's), or typed ahead of the mode
      key = Key::fromByte(13);
      return Unit::kKey;
    case 0:  // Ctrl+2, Ctrl+Space
      key = Key::extended(KeyCode::kNul);
      return Unit::kKey;
    default:
      key = Key::fromByte(static_cast<std::uint8_t>(byte));
      return Unit::kKey;
  }
}

TerminalKeySource::Unit TerminalKeySource::decodeEscape(Key& key) {
  const int byte = nextByteWithinTimeout();
  if (byte == '[' || byte == 'O') return decodeSequence(static_cast<char>(byte), key);
  if (byte == kEsc) return decodeAltSequence(key);
  if (byte == kTab) {  // the Linux console's Shift+Tab
    key = Key::extended(KeyCode::kTab, kShift);
    return Unit::kKey;
  }
  if (byte >= 0x20) {  // Alt with a character (also 127 and bytes above)
    key = Key::altCharacter(static_cast<std::uint8_t>(byte));
    return Unit::kKey;
  }
  // A lone Esc: nothing came in time, the input ended, or a control byte
  // followed (another Esc, Enter, Ctrl+C), which is a key of its own.
  if (byte >= 0) pushBack(byte);
  key = Key::fromByte(kEsc);
  return Unit::kKey;
}

TerminalKeySource::Unit TerminalKeySource::decodeAltSequence(Key& key) {
  const int byte = nextByteWithinTimeout();
  if (byte != '[' && byte != 'O') {
    // Not a sequence: the first Esc is the Esc key. The second starts afresh
    // with the byte after it, or, when nothing followed in time, has had its
    // wait already and is the Esc key as well.
    if (byte >= 0) {
      pushBack(byte);
      pushBack(kEsc);
    } else {
      pushBack(kDecidedEsc);
    }
    key = Key::fromByte(kEsc);
    return Unit::kKey;
  }
  const Unit unit = decodeSequence(static_cast<char>(byte), key);
  if (unit == Unit::kKey) {
    if (key.kind == Key::Kind::kExtended && key.code != KeyCode::kOther) {
      key.modifiers = static_cast<std::uint8_t>(key.modifiers | kAlt);
    } else if (key.kind != Key::Kind::kExtended) {
      key = Key::extended(KeyCode::kOther);  // Alt with the keypad's Enter or a digit
    }
  }
  return unit;
}

TerminalKeySource::Unit TerminalKeySource::decodeSequence(char introducer, Key& key) {
  Parameters parameters;
  int byte = nextByteWithinTimeout();

  // The Linux console's F1-F5 (CSI [ A .. E): '[' would otherwise be a final.
  if (introducer == '[' && byte == '[') {
    byte = nextByteWithinTimeout();
    if (byte < 0) return Unit::kDropped;
    if (!isFinalByte(byte)) {
      pushBack(byte);
      key = Key::extended(KeyCode::kOther);
      return Unit::kKey;
    }
    const LetterKey* row = findLetter(kLinuxConsoleKeys, byte);
    key = row != nullptr ? Key::extended(row->code) : Key::extended(KeyCode::kOther);
    return Unit::kKey;
  }

  // Parameters, then intermediates, then the final byte, each within the
  // timeout; a cut-off sequence is dropped whole.
  while (isParameterByte(byte)) {
    parameters.take(byte);
    byte = nextByteWithinTimeout();
  }
  // rxvt ends CSI number with '$' for Shift, where the grammar has an
  // intermediate byte.
  const bool rxvtShift = introducer == '[' && byte == '$' && parameters.count > 0;
  bool intermediates = false;
  while (isIntermediateByte(byte) && !rxvtShift) {
    intermediates = true;
    byte = nextByteWithinTimeout();
  }
  if (byte < 0) return Unit::kDropped;  // timed out or the input ended
  if (!rxvtShift && !isFinalByte(byte)) {
    // Broken off by a byte that does not belong to a sequence (another Esc, a
    // control byte): the part read is an unknown key, the byte is decoded afresh.
    pushBack(byte);
    key = Key::extended(KeyCode::kOther);
    return Unit::kKey;
  }

  key = Key::extended(KeyCode::kOther);
  if (parameters.unusable || intermediates) return Unit::kKey;

  if (introducer == 'O') {
    if (const LetterKey* row = findLetter(kSs3LetterKeys, byte)) {
      key = letterKey(*row, parameters);
    } else if (parameters.count == 0 && byte == kKeypadEnterFinal) {
      key = Key::fromByte(13);
    } else if (parameters.count == 0 && byte >= kKeypadFirstFinal && byte <= kKeypadLastFinal) {
      key = Key::fromByte(static_cast<std::uint8_t>('*' + (byte - kKeypadFirstFinal)));
    } else if (parameters.count == 0 && byte == kKeypadEqualsFinal) {
      key = Key::fromByte('=');
    }
    return Unit::kKey;
  }
  if (const EditingKey* row = findEditing(byte, parameters)) {
    key = Key::extended(row->code, row->modifiers);
    return Unit::kKey;
  }
  if (const LetterKey* row = findLetter(kCsiLetterKeys, byte)) {
    key = letterKey(*row, parameters);
    return Unit::kKey;
  }
  for (const FinalModifiers& final : kNumberFinals) {
    if (final.final != byte || parameters.count == 0) continue;
    const int number = parameters.at(0, 0);
    if (final.final == '~' && (number == kPasteStart || number == kPasteEnd)) {
      return Unit::kDropped;
    }
    const std::uint8_t extra =
        static_cast<std::uint8_t>(final.modifiers | modifiersOf(parameters.at(1, 1)));
    for (const NumberKey& row : kNumberKeys) {
      if (row.number == number) {
        key = withModifiers(row.code, row.modifiers, extra);
        break;
      }
    }
    break;
  }
  return Unit::kKey;
}

}  // namespace mervantic
