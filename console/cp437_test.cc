#include "console/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

// The PC's symbols for the control bytes, written out here as the one table of
// them the tests hold.
TEST(Cp437Test, ControlBytesAreThePcSymbols) {
  const char* const kControls[32] = {
      " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",  // 00
      "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",  // 08
      "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",  // 10
      "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",  // 18
  };
  for (int byte = 0; byte < 32; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(std::string(cp437Utf8(static_cast<std::uint8_t>(byte))), kControls[byte]);
  }
  EXPECT_EQ(std::string(cp437Utf8(127)), "\u2302");
}

// Bytes 128 to 254 as the C library's own code page 437 converter has them. 255,
// its no-break space, is written as a plain blank.
TEST(Cp437Test, HighBytesAsTheCLibrarysConverterHasThem) {
  const iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    GTEST_SKIP() << "the C library has no CP437 converter here (iconv_open: "
                 << std::strerror(errno) << ")";
  }
  const auto convert = [converter](std::uint8_t byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* from = in;
    char* to = out;
    std::size_t inLeft = sizeof in;
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const std::size_t done = iconv(converter, &from, &inLeft, &to, &outLeft);
    return done == static_cast<std::size_t>(-1) || inLeft != 0
               ? std::string("(not converted)")
               : std::string(out, sizeof out - outLeft);
  };
  for (int byte = 128; byte < 255; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(std::string(cp437Utf8(static_cast<std::uint8_t>(byte))),
              convert(static_cast<std::uint8_t>(byte)));
  }
  EXPECT_EQ(std::string(cp437Utf8(255)), " ");
  iconv_close(converter);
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
