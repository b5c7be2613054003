#include "number/wide_product.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace mervantic {
namespace {

std::string shown(WideProduct product) {
  char text[48];
  std::snprintf(text, sizeof text, "0x%016llX'%016llX",
                static_cast<unsigned long long>(product.high),
                static_cast<unsigned long long>(product.low));
  return text;
}

// Products worked out by hand (exact big-number arithmetic), for both forms on
// every target: the carries out of the low half and of the middle column, the
// largest product, and a power of two at each half's edge.
TEST(WideProductTest, BothFormsGiveTheKnownProducts) {
  struct Case {
    std::uint64_t a, b;
    WideProduct product;
  };
  const Case cases[] = {
      {0, ~0ull, {0, 0}},
      {1, ~0ull, {0, ~0ull}},
      {~0ull, ~0ull, {0xFFFFFFFFFFFFFFFE, 1}},
      {1ull << 32, 1ull << 32, {1, 0}},
      {0xFFFFFFFF, 0xFFFFFFFF, {0, 0xFFFFFFFE00000001}},
      {1ull << 63, 2, {1, 0}},
      {0x123456789ABCDEF0, 0x0FEDCBA987654321, {0x0121FA00AD77D742, 0x2236D88FE5618CF0}},
      {0xFFFFFFFF00000001, 0xFFFFFFFF00000001, {0xFFFFFFFE00000002, 0xFFFFFFFE00000001}},
      {1000000000000000000, 1000000000000000000, {0x00C097CE7BC90715, 0xB34B9F1000000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " * " << c.b);
    EXPECT_EQ(shown(multiplyByHalves(c.a, c.b)), shown(c.product));
    EXPECT_EQ(shown(multiplyWide(c.a, c.b)), shown(c.product));
    EXPECT_EQ(shown(multiplyWide(c.b, c.a)), shown(c.product));
  }
}

// The form in use agrees with the partial products over random operands, with
// many of them near a half's edge, where the carries are.
TEST(WideProductTest, MultiplyWideEqualsThePartialProducts) {
  std::mt19937_64 random(2026);
  for (int round = 0; round < 200000; ++round) {
    std::uint64_t a = random();
    std::uint64_t b = random();
    if (round % 4 == 1) a |= 0xFFFFFFFF;
    if (round % 4 == 2) b = ~0ull - (b >> 40);
    if (round % 8 == 3) a >>= random() % 64;
    ASSERT_EQ(shown(multiplyWide(a, b)), shown(multiplyByHalves(a, b)))
        << std::hex << a << " * " << b;
  }
}

static_assert(multiplyByHalves(~0ull, ~0ull) == WideProduct{0xFFFFFFFFFFFFFFFE, 1});
static_assert(multiplyWide(~0ull, ~0ull) == WideProduct{0xFFFFFFFFFFFFFFFE, 1});

}  // namespace
}  // namespace mervantic
