#include "number/eight_digits.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace mervantic {
namespace {

// The plain rules that the word-at-a-time forms replace: a byte at a time.
bool plainIsEightDigits(const char* p) {
  for (int i = 0; i < 8; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

int plainLeadingZeroCount(const char* p) {
  int count = 0;
  while (count < 8 && p[count] == '0') ++count;
  return count;
}

std::uint32_t plainDigitsValue(const char* p, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + static_cast<std::uint32_t>(p[i] - '0');
  return value;
}

std::string shown(const char* p) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += std::to_string(static_cast<unsigned char>(p[i])) + " ";
  return out;
}

TEST(EightDigitsTest, AgreesWithTheByteAtATimeRules) {
  // Bytes near the digits ('/', ':', and their top-bit twins) and any byte at all,
  // mixed with digits so that most words hold one or two intruders.
  const unsigned char kNear[] = {'/', ':', 0x00, 0x7F, 0x80, 0xAF, 0xB0, 0xB9, 0xBA, 0xFF};
  std::mt19937_64 random(8);
  int allDigits = 0;
  for (int i = 0; i < 200000; ++i) {
    char text[8];
    const unsigned intruders = static_cast<unsigned>(random() % 3);
    // Every fourth word from zeros and ones, so that runs of leading zeros are common.
    const unsigned base = i % 4 == 0 ? 2 : 10;
    for (char& c : text) c = static_cast<char>('0' + random() % base);
    for (unsigned j = 0; j < intruders; ++j) {
      const unsigned char byte =
          random() % 2 ? kNear[random() % std::size(kNear)] : static_cast<unsigned char>(random());
      text[random() % 8] = static_cast<char>(byte);
    }
    SCOPED_TRACE(shown(text));
    const std::uint64_t chunk = loadEightBytes(text);
    const bool eight = plainIsEightDigits(text);
    ASSERT_EQ(isEightDigits(chunk), eight);
    ASSERT_EQ(leadingZeroDigitCount(chunk), plainLeadingZeroCount(text));
    if (eight) {
      ++allDigits;
      ASSERT_EQ(eightDigitsValue(chunk), plainDigitsValue(text, 8));
    }
  }
  EXPECT_GT(allDigits, 50000);  // the whole-word value was checked on many words too
}

// Every byte value at every position among seven digits.
TEST(EightDigitsTest, OneIntruderAnywhere) {
  for (int position = 0; position < 8; ++position) {
    for (int byte = 0; byte < 256; ++byte) {
      char text[8] = {'3', '1', '4', '1', '5', '9', '2', '6'};
      text[position] = static_cast<char>(byte);
      SCOPED_TRACE(shown(text));
      const std::uint64_t chunk = loadEightBytes(text);
      ASSERT_EQ(isEightDigits(chunk), plainIsEightDigits(text));
    }
  }
}

TEST(EightDigitsTest, Edges) {
  EXPECT_EQ(eightDigitsValue(loadEightBytes("00000000")), 0u);
  EXPECT_EQ(eightDigitsValue(loadEightBytes("99999999")), 99999999u);
  EXPECT_EQ(eightDigitsValue(loadEightBytes("12345678")), 12345678u);
  EXPECT_EQ(eightDigitsValue(loadEightBytes("00000001")), 1u);
  EXPECT_EQ(eightDigitsValue(loadEightBytes("10000000")), 10000000u);
  EXPECT_FALSE(isEightDigits(loadEightBytes("1234567.")));
  EXPECT_FALSE(isEightDigits(loadEightBytes("/2345678")));
  EXPECT_FALSE(isEightDigits(loadEightBytes("1234567:")));
  EXPECT_FALSE(isEightDigits(loadEightBytes("1234 678")));
  EXPECT_EQ(leadingZeroDigitCount(loadEightBytes("00000000")), 8);
  EXPECT_EQ(leadingZeroDigitCount(loadEightBytes("0.000000")), 1);
  EXPECT_EQ(leadingZeroDigitCount(loadEightBytes("10000000")), 0);
}

}  // namespace
}  // namespace mervantic
