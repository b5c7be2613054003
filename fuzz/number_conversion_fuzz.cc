// Any bytes through textToDouble and doubleToInt32: no crash or undefined behaviour
// (the build adds the sanitizers), the same outcome twice, and the same outcome as
// the slow exact reference. The reference is compiled into this target directly.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/run_time_error.h"
#include "number/number_conversion.h"
#include "tests/support/decimal_reference.cc"  // NOLINT: one target, one extra source

namespace {

using mervantic::ReferenceConversion;

ReferenceConversion fastTextToDouble(std::string_view text) {
  try {
    return {0, mervantic::textToDouble(text)};
  } catch (const mervantic::RunTimeError& error) {
    return {error.code(), 0.0};
  }
}

bool same(const ReferenceConversion& a, const ReferenceConversion& b) {
  return a.error == b.error &&
         std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

[[noreturn]] void fail(const char* what, std::string_view text, const ReferenceConversion& a,
                       const ReferenceConversion& b) {
  std::fprintf(stderr, "%s for %zu bytes: %u %a against %u %a\n", what, text.size(), a.error,
               a.value, b.error, b.value);
  std::abort();
}

// doubleToInt32 against the rounding of the C library (the fuzzer runs in the
// default round-to-nearest mode).
void checkInt32(double value) {
  std::int32_t got = 0;
  bool overflow = false;
  try {
    got = mervantic::doubleToInt32(value);
  } catch (const mervantic::RunTimeError& error) {
    if (error.code() != 6) std::abort();  // Overflow
    overflow = true;
  }
  const double rounded = std::nearbyint(value);
  const bool fits = rounded >= -2147483648.0 && rounded <= 2147483647.0;
  if (overflow == fits || (fits && got != static_cast<std::int32_t>(rounded))) {
    std::fprintf(stderr, "doubleToInt32(%a) gave %d%s\n", value, got, overflow ? " (error 6)" : "");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ReferenceConversion first = fastTextToDouble(text);
  const ReferenceConversion second = fastTextToDouble(text);
  if (!same(first, second)) fail("two calls differ", text, first, second);
  const ReferenceConversion expected = mervantic::referenceTextToDouble(text);
  if (!same(first, expected)) fail("differs from the reference", text, first, expected);
  if (first.error == 0) checkInt32(first.value);
  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    checkInt32(raw);
  }
  return 0;
}
