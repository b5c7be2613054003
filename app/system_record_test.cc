/*
 * Checks the total's bytes against a table written by hand, then that setting it leaves the rest
 * of the record alone.
 */
#include "app/system_record.h"

#include <gtest/gtest.h>

#include <random>

namespace mervantic {
namespace {

TEST(SystemRecordTest, TotalIsLittleEndianAtOffsetThree) {
  struct Case {
    std::int32_t value;
    std::uint8_t bytes[4];
  };
  // The negative rows pin two's complement: -5 is 0xFFFFFFFB, so 0xFB comes first.
  const Case cases[] = {
      {1500, {0xDC, 0x05, 0x00, 0x00}},      {100000, {0xA0, 0x86, 0x01, 0x00}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},        {-5, {0xFB, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0x00, 0x00, 0x00, 0x80}}, {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SystemRecord record;
    record.setSystemTotal(c.value);
    // The offset is a literal 3, so a changed kTotalOffset fails here.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record.bytes[3 + i], c.bytes[i]);
    EXPECT_EQ(record.systemTotal(), c.value);
  }
}

TEST(SystemRecordTest, SettingTheTotalChangesOnlyBytesThreeToSix) {
  std::mt19937 random(408);
  SystemRecord record;
  // Over an all-zero record, a stray write of zero would go unnoticed.
  for (auto& byte : record.bytes) byte = static_cast<std::uint8_t>(random());
  const SystemRecord before = record;
  record.setSystemTotal(-123456789);
  for (std::size_t i = 0; i < SystemRecord::kSize; ++i) {
    if (i >= 3 && i <= 6) continue;
    EXPECT_EQ(record.bytes[i], before.bytes[i]) << "byte " << i;
  }
  EXPECT_EQ(record.systemTotal(), -123456789);
}

}  // namespace
}  // namespace mervantic
