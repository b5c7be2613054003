#include "console/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace mervantic {
namespace {

// Decodes one UTF-8 character of 1 to 3 bytes; -1 when the bytes are not one.
long decodeUtf8(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() == 1 && b(0) < 0x80) return b(0);
  if (bytes.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
    const long cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return cp >= 0x80 ? cp : -1;
  }
  if (bytes.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 &&
      (b(2) & 0xC0) == 0x80) {
    const long cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return cp >= 0x800 ? cp : -1;
  }
  return -1;
}

TEST(Cp437Test, KnownCharacters) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0, " "},         {1, "\u263A"},    {8, "\u25D8"},    {27, "\u2190"},   {31, "\u25BC"},
      {'A', "A"},       {'~', "~"},       {127, "\u2302"},  {128, "\u00C7"},  {0x9E, "\u20A7"},
      {0xB0, "\u2591"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {255, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(std::string(cp437Utf8(c.byte)), c.utf8);
  }
}

TEST(Cp437Test, EveryByteIsOneDistinctCharacter) {
  // Only the three blanks (0, 32 and 255) share a character; everything else
  // is one well-formed UTF-8 character of its own, ASCII bytes as themselves.
  std::set<long> seen;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const long cp = decodeUtf8(cp437Utf8(static_cast<std::uint8_t>(byte)));
    ASSERT_GE(cp, 0);
    if (byte >= 32 && byte <= 126) {
      EXPECT_EQ(cp, byte);
    }
    if (byte == 0 || byte == 255) {
      EXPECT_EQ(cp, ' ');
    } else {
      EXPECT_TRUE(seen.insert(cp).second) << "repeated U+" << std::hex << cp;
    }
    EXPECT_FALSE(cp < 32 || (cp >= 0x7F && cp < 0xA0)) << "a control character";
  }
}

}  // namespace
}  // namespace mervantic
