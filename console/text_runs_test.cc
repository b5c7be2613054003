#include "console/text_runs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

namespace mervantic::text_runs {
namespace {

/// The plain rule: one byte at a time.
template <bool (*test)(char)>
std::size_t plainRun(const std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && test(text[n])) ++n;
  return n;
}

void expectSameRuns(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  EXPECT_EQ(isPlainStreamText(begin, text.size()), plainRun<isPlainStreamByte>(text) == text.size())
      << testing::PrintToString(text);
  EXPECT_EQ(printableAsciiRun(begin, end), plainRun<isPrintableAscii>(text))
      << testing::PrintToString(text);
  EXPECT_EQ(plainStreamRun(begin, end), plainRun<isPlainStreamByte>(text))
      << testing::PrintToString(text);
}

// Every byte value at every place of texts from 1 to 56 bytes, among bytes
// that pass both rules: the word test must stop at the same byte as the loop,
// whether the byte lies in a whole word, in the tail or in the overlapping
// last word.
TEST(TextRunsTest, EveryByteAtEveryPlace) {
  for (std::size_t length = 1; length <= 56; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        expectSameRuns(text);
      }
    }
  }
}

// The borrow and carry cases: a failing byte next to bytes just above or below
// the limits (31/32, 126/127, 254/255), and texts made only of such bytes.
TEST(TextRunsTest, RandomTextsOfBorderBytes) {
  const unsigned char border[] = {0, 1, 31, 32, 33, 126, 127, 128, 200, 254, 255, 'a'};
  std::mt19937 random(20261223);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 100;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly passing bytes, so that the runs grow long enough to matter.
      const bool plain = random() % 8 != 0;
      text += static_cast<char>(plain ? 32 + random() % 95 : border[random() % sizeof border]);
    }
    expectSameRuns(text);
  }
}

TEST(TextRunsTest, EmptyAndWholeTexts) {
  expectSameRuns("");
  expectSameRuns(std::string(100, 'x'));
  expectSameRuns(std::string(100, '\x80'));  // stream-plain, not printable ASCII
}

}  // namespace
}  // namespace mervantic::text_runs
