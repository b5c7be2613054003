#include "keys/key_source.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/scripted_key_input.h"

namespace mervantic {
namespace {

TEST(RedirectedKeySource, EveryByteIsOneKeyAsItIs) {
  // Esc, NUL, 127 and a CSI sequence are plain bytes in redirected input.
  const std::string_view bytes("\x1b[A\0\x7f\xff\r", 7);
  ScriptedKeyInput input(bytes);
  RedirectedKeySource source(input);
  EXPECT_FALSE(source.fromKeyboard());
  for (char c : bytes) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_FALSE(source.keyWaiting());  // never, though bytes are ready
    EXPECT_EQ(source.readKey(), Key::fromByte(static_cast<std::uint8_t>(c)));
  }
  EXPECT_EQ(input.timedReads(), 0);  // no timeout is ever asked for
}

TEST(RedirectedKeySource, EndOfInputIsAKeyThatStays) {
  ScriptedKeyInput input("4");
  RedirectedKeySource source(input);
  EXPECT_EQ(source.readKey(), Key::fromByte('4'));
  EXPECT_EQ(source.readKey(), Key::endOfInput());
  EXPECT_EQ(source.readKey(), Key::endOfInput());
}

// The bytes in hand are the keys readKey would give next, a block at a time;
// those taken are not given again, and none are in hand once the input ends.
TEST(RedirectedKeySource, BytesAheadAreTheNextKeys) {
  ScriptedKeyInput input("12\x1b\r5");
  input.setReadAhead(3);
  RedirectedKeySource source(input);
  ByteRuns& runs = *source.byteRuns();
  EXPECT_EQ(runs.bytesAhead(), "12\x1b");
  runs.takeBytes(1);
  EXPECT_EQ(runs.bytesAhead(), "2\x1b");
  EXPECT_EQ(source.readKey(), Key::fromByte('2'));
  runs.takeBytes(1);  // the Esc: the next block follows
  EXPECT_EQ(runs.bytesAhead(), "\r5");
  runs.takeBytes(2);
  EXPECT_EQ(runs.bytesAhead(), "");
  EXPECT_EQ(source.readKey(), Key::endOfInput());
  EXPECT_EQ(runs.bytesAhead(), "");
}

TEST(RedirectedKeySource, NoBytesAheadFromAnInputThatReadsNoneAhead) {
  ScriptedKeyInput input("12");
  RedirectedKeySource source(input);
  ByteRuns& runs = *source.byteRuns();
  EXPECT_EQ(runs.bytesAhead(), "");
  EXPECT_EQ(source.readKey(), Key::fromByte('1'));
}

}  // namespace
}  // namespace mervantic
