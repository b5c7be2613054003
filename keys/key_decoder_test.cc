/*
 * Checks the terminal key decoder by feeding it scripted bytes and comparing the keys it gives
 * with the expected ones. ScriptedKeyInput plays the terminal: it hands out chunks of bytes and
 * screen changes with gaps in milliseconds on its own clock, so the escape timeout can be tested
 * to the millisecond. The decode table is run twice, with the bytes together and with a gap before
 * each, while the timing table sets its own gaps. Both go through readAll and describeAll, which
 * turn keys into text for comparison. The remaining tests cover look-ahead, the key wait and
 * screen changes, and there the order of the calls is what is tested.
 */
#include "keys/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scripted_key_input.h"

namespace mervantic {
namespace {

// The cast keeps bytes from 128 up positive where char is signed: '\x9b' becomes 155, not a
// negative number.
Key byteKey(char c) { return Key::fromByte(static_cast<std::uint8_t>(c)); }
Key ext(KeyCode code, std::uint8_t modifiers = 0) { return Key::extended(code, modifiers); }
Key alt(char c) { return Key::altCharacter(static_cast<std::uint8_t>(c)); }
const Key kEscKey = Key::fromByte(27);
// No modifiers here, and describe prints them, so an unknown sequence after ESC ESC must come out
// without Alt: ESC ESC [99~ is expected as this very key.
const Key kOther = Key::extended(KeyCode::kOther);

// Keys are compared as text so that a failure prints something readable. An extended key shows its
// byte too, because Alt+x and Alt+Q share one code and one modifier and differ only there.
std::string describe(const Key& key) {
  switch (key.kind) {
    case Key::Kind::kEndOfInput:
      return "end";
    case Key::Kind::kScreenChanged:
      return "screen changed";
    case Key::Kind::kByte:
      return "byte " + std::to_string(key.byte);
    case Key::Kind::kExtended:
      return "ext " + std::to_string(static_cast<int>(key.code)) + " mods " +
             std::to_string(key.modifiers) + " char " + std::to_string(key.byte);
  }
  // The switch has no default, so a compiler can warn when a new kind of key is not handled; this
  // line is reached only for a value outside the enumerators.
  return "?";
}

// One string per key, in order, so that a missing or extra key shows up as a difference in length.
std::vector<std::string> describeAll(const std::vector<Key>& keys) {
  std::vector<std::string> out;
  for (const Key& key : keys) out.push_back(describe(key));
  return out;
}

/// Every key up to the end of the input, the end not included.
std::vector<Key> readAll(TerminalKeySource& source) {
  std::vector<Key> keys;
  // The bound keeps a decoder that never reports the end from hanging the test; at most 100 keys
  // are returned, more than any row of the tables expects.
  for (int guard = 0; guard < 100; ++guard) {
    const Key key = source.readKey();
    // The end is consumed here and not stored, so a caller that reads once more checks that the
    // end is given again.
    if (key.kind == Key::Kind::kEndOfInput) break;
    keys.push_back(key);
  }
  return keys;
}

// The name must be unique in the table even after its spaces and signs have become underscores,
// since it turns into the name of a test. The view owns nothing and points at string literals,
// which live as long as the program. Bytes with a NUL in them need an explicit length, because a
// view made from a plain literal stops at the first NUL.
struct DecodeCase {
  const char* name;
  std::string_view bytes;
  std::vector<Key> keys;
};

// The modifier parameter is one more than a sum of bits: 5 is 1 + 4, Ctrl; 6 is 1 + 4 + 1,
// Ctrl+Shift; 9 is 1 + 8, Meta, expected as Alt. Where a hex digit follows an escape the literal
// is split, as in "\x1b" "1", since \x would take the 1 as part of its number. In ESC ESC ESC [A
// the third ESC starts no sequence for the first two, so the first is the Esc key and the rest is
// Alt+Up.
const DecodeCase kDecodeCases[] = {
    // Plain bytes; 127 is Backspace and 0 the NUL key.
    {"letters", "ab", {byteKey('a'), byteKey('b')}},
    {"controls", "\x03\x08\x0d", {byteKey(3), byteKey(8), byteKey(13)}},
    {"delete byte is backspace", "\x7f", {byteKey(8)}},
    {"line feed is enter", "1\n\r\n", {byteKey('1'), byteKey(13), byteKey(13), byteKey(13)}},
    {"alt line feed is esc then enter", "\x1b\n", {kEscKey, byteKey(13)}},
    {"nul key", std::string_view("\0", 1), {ext(KeyCode::kNul)}},
    {"high bytes", "\x9b\xff", {byteKey('\x9b'), byteKey('\xff')}},
    // Arrows: CSI, SS3 (application mode), modifiers, rxvt forms.
    {"arrows csi",
     "\x1b[A\x1b[B\x1b[C\x1b[D",
     {ext(KeyCode::kUp), ext(KeyCode::kDown), ext(KeyCode::kRight), ext(KeyCode::kLeft)}},
    {"arrows ss3",
     "\x1bOA\x1bOB\x1bOC\x1bOD",
     {ext(KeyCode::kUp), ext(KeyCode::kDown), ext(KeyCode::kRight), ext(KeyCode::kLeft)}},
    {"xterm ctrl arrows",
     "\x1b[1;5D\x1b[1;5C",
     {ext(KeyCode::kLeft, kCtrl), ext(KeyCode::kRight, kCtrl)}},
    {"xterm shift alt meta",
     "\x1b[1;2D\x1b[1;3A\x1b[1;9B\x1b[1;6C",
     {ext(KeyCode::kLeft, kShift), ext(KeyCode::kUp, kAlt), ext(KeyCode::kDown, kAlt),
      ext(KeyCode::kRight, kCtrl | kShift)}},
    {"rxvt ctrl arrows",
     "\x1bOd\x1bOc\x1bOa",
     {ext(KeyCode::kLeft, kCtrl), ext(KeyCode::kRight, kCtrl), ext(KeyCode::kUp, kCtrl)}},
    {"rxvt shift arrows",
     "\x1b[d\x1b[b",
     {ext(KeyCode::kLeft, kShift), ext(KeyCode::kDown, kShift)}},
    {"old modifier forms",
     "\x1bO5D\x1b[5C",
     {ext(KeyCode::kLeft, kCtrl), ext(KeyCode::kRight, kCtrl)}},
    // Home and End in all their forms.
    {"home",
     "\x1b[H\x1bOH\x1b[1~\x1b[7~",
     {ext(KeyCode::kHome), ext(KeyCode::kHome), ext(KeyCode::kHome), ext(KeyCode::kHome)}},
    {"end",
     "\x1b[F\x1bOF\x1b[4~\x1b[8~",
     {ext(KeyCode::kEnd), ext(KeyCode::kEnd), ext(KeyCode::kEnd), ext(KeyCode::kEnd)}},
    {"ctrl home end",
     "\x1b[1;5H\x1b[7^\x1b[1;5F\x1b[8^\x1b[4;5~",
     {ext(KeyCode::kHome, kCtrl), ext(KeyCode::kHome, kCtrl), ext(KeyCode::kEnd, kCtrl),
      ext(KeyCode::kEnd, kCtrl), ext(KeyCode::kEnd, kCtrl)}},
    // The editing block.
    {"ins del pgup pgdn",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {ext(KeyCode::kInsert), ext(KeyCode::kDelete), ext(KeyCode::kPageUp),
      ext(KeyCode::kPageDown)}},
    {"ctrl pgup pgdn",
     "\x1b[5;5~\x1b[6^",
     {ext(KeyCode::kPageUp, kCtrl), ext(KeyCode::kPageDown, kCtrl)}},
    {"rxvt shift ins", "\x1b[2$", {ext(KeyCode::kInsert, kShift)}},
    {"shift tab", "\x1b[Z", {ext(KeyCode::kTab, kShift)}},
    // Function keys.
    {"f1-f4 ss3",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     {ext(KeyCode::kF1), ext(KeyCode::kF2), ext(KeyCode::kF3), ext(KeyCode::kF4)}},
    {"f1-f4 rxvt",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
     {ext(KeyCode::kF1), ext(KeyCode::kF2), ext(KeyCode::kF3), ext(KeyCode::kF4)}},
    {"f1-f5 linux console",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {ext(KeyCode::kF1), ext(KeyCode::kF2), ext(KeyCode::kF3), ext(KeyCode::kF4),
      ext(KeyCode::kF5)}},
    // Its form broken off by a byte that ends no sequence: unknown, and the byte decoded
    // afresh.
    {"linux console form broken off",
     "\x1b[[\x1b[A\x1b[[\x03",
     {kOther, ext(KeyCode::kUp), kOther, byteKey(3)}},
    {"f5-f12",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {ext(KeyCode::kF5), ext(KeyCode::kF6), ext(KeyCode::kF7), ext(KeyCode::kF8), ext(KeyCode::kF9),
      ext(KeyCode::kF10), ext(KeyCode::kF11), ext(KeyCode::kF12)}},
    {"xterm modified f keys",
     "\x1b[1;2P\x1b[1;5Q\x1b[1;3S\x1b[15;2~\x1b[24;5~",
     {ext(KeyCode::kF1, kShift), ext(KeyCode::kF2, kCtrl), ext(KeyCode::kF4, kAlt),
      ext(KeyCode::kF5, kShift), ext(KeyCode::kF12, kCtrl)}},
    {"rxvt and linux shifted f keys",
     "\x1b[25~\x1b[34~\x1b[23$\x1b[11^\x1b[28@",
     {ext(KeyCode::kF3, kShift), ext(KeyCode::kF10, kShift), ext(KeyCode::kF11, kShift),
      ext(KeyCode::kF1, kCtrl), ext(KeyCode::kF5, kCtrl | kShift)}},
    // The ANSI editing forms st sends in its normal keypad mode; CSI P is F1
    // only with a parameter.
    {"st insert delete",
     "\x1b[4h\x1b[P\x1b[1;2P",
     {ext(KeyCode::kInsert), ext(KeyCode::kDelete), ext(KeyCode::kF1, kShift)}},
    {"st modified editing keys",
     "\x1b[4l\x1b[2K\x1b[K\x1b[J\x1b[2J\x1b[L\x1b[M",
     {ext(KeyCode::kInsert, kShift), ext(KeyCode::kDelete, kShift), ext(KeyCode::kEnd, kShift),
      ext(KeyCode::kEnd, kCtrl), ext(KeyCode::kHome, kShift), ext(KeyCode::kInsert, kCtrl),
      ext(KeyCode::kDelete, kCtrl)}},
    {"editing forms with other parameters",
     "\x1b[3h\x1b[3K\x1b[1;2h\x1b[?4h",
     {kOther, kOther, kOther, kOther}},
    // The keypad in application mode: Enter and the keypad's characters.
    {"application keypad",
     "\x1bOM\x1bOp\x1bOy\x1bOj\x1bOn\x1bOX",
     {byteKey(13), byteKey('0'), byteKey('9'), byteKey('*'), byteKey('.'), byteKey('=')}},
    // Alt with a special key, sent as Esc and the key's sequence (rxvt).
    {"rxvt alt special keys",
     "\x1b\x1b[13~\x1b\x1b[D\x1b\x1b[3~\x1b\x1bOd\x1b\x1b[[A",
     {ext(KeyCode::kF3, kAlt), ext(KeyCode::kLeft, kAlt), ext(KeyCode::kDelete, kAlt),
      ext(KeyCode::kLeft, kCtrl | kAlt), ext(KeyCode::kF1, kAlt)}},
    {"alt with unknown or keypad sequences", "\x1b\x1b[99~\x1b\x1bOM", {kOther, kOther}},
    {"esc esc without a sequence",
     "\x1b\x1bx\x1b\x1b\x1b[A",
     {kEscKey, alt('x'), kEscKey, ext(KeyCode::kUp, kAlt)}},
    {"linux console shift tab", "\x1b\t", {ext(KeyCode::kTab, kShift)}},
    // Alt with a character.
    {"alt letters digits",
     "\x1bx\x1bQ\x1b"
     "1\x1b=",
     {alt('x'), alt('Q'), alt('1'), alt('=')}},
    // Four parameters are read; a fifth makes the sequence one that does nothing
    // (CSI 1;1;1;1;5D is no Left, CSI 1;5;1;1;1D no Ctrl+Left).
    {"four parameters",
     "\x1b[1;1;1;5D\x1b[1;5;1;1D",
     {ext(KeyCode::kLeft), ext(KeyCode::kLeft, kCtrl)}},
    {"five parameters", "\x1b[1;1;1;1;5D\x1b[1;5;1;1;1D", {kOther, kOther}},
    // Sequences read whole but not known: one key that does nothing.
    {"unknown sequences",
     "\x1b[99~\x1b[?1;2c\x1b[1;5X\x1bOz\x1b[2 q\x1b[[Z",
     {kOther, kOther, kOther, kOther, kOther, kOther}},
    // Bracketed paste markers are dropped, the text between is typed.
    {"paste markers", "\x1b[200~ab\x1b[201~c", {byteKey('a'), byteKey('b'), byteKey('c')}},
    // Esc followed at once by a control byte is the Esc key, then that byte.
    {"esc ctrl c", "\x1b\x03", {kEscKey, byteKey(3)}},
    {"esc at end of input", "a\x1b", {byteKey('a'), kEscKey}},
    // A sequence broken off by another Esc: unknown, and the new one decoded.
    {"broken sequence", "\x1b[1;\x1b[B", {kOther, ext(KeyCode::kDown)}},
    // Cut off by the end of the input: dropped.
    {"cut off by end", "x\x1b[1;5", {byteKey('x')}},
};

// A parameterised fixture without state: each row becomes a test of its own in both tests below.
class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// With everything ready at once no timeout can pass, so a trailing ESC is settled by the end of
// the input and not by the clock.
TEST_P(DecodeTest, AllBytesAtOnce) {
  ScriptedKeyInput input(GetParam().bytes);
  TerminalKeySource source(input);
  EXPECT_EQ(describeAll(readAll(source)), describeAll(GetParam().keys));
  EXPECT_EQ(source.readKey(), Key::endOfInput());  // and it stays ended
}

TEST_P(DecodeTest, OneBytePerReadWithinTheTimeout) {
  ScriptedKeyInput input;
  // A gap of 49 ms is just inside the limit. The time must count from the last byte and not from
  // the start of the sequence: ESC [1;5D has five gaps, 245 ms in all, and must still be
  // Ctrl+Left.
  input.addEachByte(TerminalKeySource::kEscapeTimeoutMs - 1, GetParam().bytes);
  TerminalKeySource source(input);
  EXPECT_EQ(describeAll(readAll(source)), describeAll(GetParam().keys));
}

// GoogleTest takes only letters, digits and underscores in the name of a parameterised test, so
// "f1-f4 ss3" becomes "f1_f4_ss3". Two rows that end up with the same name would clash.
INSTANTIATE_TEST_SUITE_P(Sequences, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& param) {
                           std::string name = param.param.name;
                           for (char& c : name) {
                             // isalnum is undefined for negative values other than EOF, hence the
                             // cast to unsigned char.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The gap of a chunk counts from the chunk before it; bytes within one chunk arrive together.
struct TimingCase {
  const char* name;
  std::vector<ScriptedKeyInput::Chunk> chunks;
  std::vector<Key> keys;
};

// The gaps are written out for a timeout of 50 ms and must be changed along with kEscapeTimeoutMs.
// A byte after exactly 50 ms is still in time (ESC, then [A, is Up), one after 51 ms is late. A
// late byte is decoded as a key of its own: after ESC [1;5 and 60 ms the D is typed as a letter.
// What was cut off leaves no key, not even Esc, whereas an ESC with nothing after it does give
// Esc.
const TimingCase kTimingCases[] = {
    {"lone esc", {{0, "\x1b"}, {50 + 1, "x"}}, {kEscKey, byteKey('x')}},
    {"esc then bracket within time", {{0, "\x1b"}, {50, "[A"}}, {ext(KeyCode::kUp)}},
    {"esc then letter late", {{0, "\x1b"}, {60, "[A"}}, {kEscKey, byteKey('['), byteKey('A')}},
    {"csi cut off", {{0, "\x1b["}, {60, "A"}}, {byteKey('A')}},
    {"csi cut off in parameters", {{0, "\x1b[1;5"}, {60, "D"}}, {byteKey('D')}},
    {"ss3 cut off", {{0, "\x1bO"}, {60, "P"}}, {byteKey('P')}},
    {"linux console cut off", {{0, "\x1b[["}, {60, "A"}}, {byteKey('A')}},
    {"two esc keys", {{0, "\x1b"}, {20, "\x1b"}, {100, "x"}}, {kEscKey, kEscKey, byteKey('x')}},
    {"esc then alt sequence late",
     {{0, "\x1b"}, {20, "\x1b"}, {100, "[A"}},
     {kEscKey, kEscKey, byteKey('['), byteKey('A')}},
    {"alt sequence cut off", {{0, "\x1b\x1b[1"}, {60, "3~"}}, {byteKey('3'), byteKey('~')}},
    {"slow but within time",
     {{0, "\x1b"}, {40, "["}, {40, "1"}, {40, ";"}, {40, "5"}, {40, "C"}},
     {ext(KeyCode::kRight, kCtrl)}},
};

TEST(KeyDecoderTiming, EscTimeoutOnTheFakeClock) {
  for (const TimingCase& c : kTimingCases) {
    SCOPED_TRACE(c.name);
    // A new input and source for each row, since a source keeps bytes given back and remembers
    // that its input has ended.
    ScriptedKeyInput input;
    for (const auto& chunk : c.chunks) input.add(chunk.gapMs, chunk.bytes);
    TerminalKeySource source(input);
    EXPECT_EQ(describeAll(readAll(source)), describeAll(c.keys));
  }
}

TEST(KeyDecoderTiming, LoneEscWaitsExactlyTheTimeout) {
  ScriptedKeyInput input({{0, "\x1b"}, {1000, "x"}});
  TerminalKeySource source(input);
  EXPECT_EQ(source.readKey(), kEscKey);
  // The clock stands at 50, neither at 0 (Esc given without waiting) nor at 1000 (Esc held back
  // until the next byte came). The x is then read as a plain key, untouched by the wait.
  EXPECT_EQ(input.nowMs(), TerminalKeySource::kEscapeTimeoutMs);
  EXPECT_EQ(source.readKey(), byteKey('x'));
}

TEST(KeyDecoderWaiting, KeyWaitingMeansBytesReadOrReady) {
  // Esc and Ctrl+C together: after the Esc key the 3 is read and not yet used.
  ScriptedKeyInput input({{0, "\x1b\x03"}, {100, "a"}});
  TerminalKeySource source(input);
  EXPECT_TRUE(source.keyWaiting());  // ready at the terminal
  EXPECT_EQ(source.readKey(), kEscKey);
  // Only the "a" is left in the input, and it is 100 ms away, so the next check can be true only
  // through the byte the source itself holds.
  EXPECT_EQ(input.bytesLeft(), 1u);
  EXPECT_TRUE(source.keyWaiting());  // read ahead
  EXPECT_EQ(source.readKey(), byteKey(3));
  EXPECT_FALSE(source.keyWaiting());  // "a" comes only later
  EXPECT_EQ(source.readKey(), byteKey('a'));
  // The end of the input does not count as a waiting key, neither before it has been read nor
  // after.
  EXPECT_FALSE(source.keyWaiting());
  EXPECT_EQ(source.readKey(), Key::endOfInput());
  EXPECT_FALSE(source.keyWaiting());
}

TEST(KeyDecoderKeyWait, DiscardsTypeAheadThenOneWholeKey) {
  // unreadAfter is what the input still holds after the wait, that is, what the next reader would
  // get.
  struct Case {
    const char* name;
    std::vector<ScriptedKeyInput::Chunk> chunks;
    std::string unreadAfter;
  };
  // The first chunk has no gap and is therefore already pending when the wait begins. In "plain
  // key" the q ends the wait and the z that came with it must stay. In "lone esc" the z comes 200
  // ms later, so the wait ends with the timeout and leaves it alone.
  const Case cases[] = {
      {"sequence", {{0, "typed ahead"}, {100, "\x1b[15;5~"}, {100, "z"}}, "z"},
      {"plain key", {{0, "abc"}, {100, "qz"}}, "z"},
      {"lone esc", {{0, "abc"}, {100, "\x1b"}, {200, "z"}}, "z"},
      {"ctrl c counts", {{0, "x"}, {100, "\x03z"}}, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeyInput input;
    for (const auto& chunk : c.chunks) input.add(chunk.gapMs, chunk.bytes);
    TerminalKeySource source(input);
    source.awaitAnyKey();
    // A second discard, after the key, would also throw away a z that arrived together with it.
    EXPECT_EQ(input.discardCalls(), 1);
    EXPECT_EQ(input.unread(), c.unreadAfter);
  }
}

TEST(KeyDecoderScreenChange, BetweenKeysAndAfterTheKeyItInterrupts) {
  ScriptedKeyInput input;
  input.add(0, "a");
  input.addScreenChange(10);
  input.add(10, "\x1b[");
  // The change falls between [ and A, which are 20 ms apart and so within the timeout. It must
  // neither break the sequence nor get lost: Up comes first, then the change.
  input.addScreenChange(10);
  input.add(10, "A");
  TerminalKeySource source(input);
  const Key kChanged = Key::screenChanged();
  EXPECT_EQ(describeAll(readAll(source)),
            describeAll({byteKey('a'), kChanged, ext(KeyCode::kUp), kChanged}));
}

TEST(KeyDecoderScreenChange, IsNoKeyForTheKeyWait) {
  ScriptedKeyInput input;
  input.add(0, "typed");
  // The resize comes while the wait is already running and must not end it; otherwise the F3
  // sequence that follows would be left unread.
  input.addScreenChange(100);
  input.add(100, "\x1b[13~z");
  TerminalKeySource source(input);
  source.awaitAnyKey();
  EXPECT_EQ(input.unread(), "z");
  // Reading on through the same source shows that it kept neither a byte of the sequence nor the
  // screen change for later.
  EXPECT_EQ(source.readKey(), byteKey('z'));
}

TEST(KeyDecoderKeyWait, ForgetsBytesReadAhead) {
  ScriptedKeyInput input({{0, "\x1b\x03"}, {100, "k"}, {100, "z"}});
  TerminalKeySource source(input);
  EXPECT_EQ(source.readKey(), kEscKey);  // the 3 is now read ahead
  // The 3 is held by the source, where discarding the input's pending bytes cannot reach it, so
  // the wait has to drop it as well. If it stayed, it would count as the awaited key and the next
  // key would be k instead of z.
  source.awaitAnyKey();
  EXPECT_EQ(source.readKey(), byteKey('z'));
}

}  // namespace
}  // namespace mervantic
