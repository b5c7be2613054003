#ifndef MERVANTIC_TESTS_SUPPORT_DECIMAL_REFERENCE_H
#define MERVANTIC_TESTS_SUPPORT_DECIMAL_REFERENCE_H

#include <cstdint>
#include <string_view>

namespace mervantic {

/// What a conversion gave: a value, or the RunTimeError code it raised.
struct ReferenceConversion {
  std::uint16_t error = 0;  ///< 0, or the code that would be raised
  double value = 0.0;       ///< the result when error is 0
};

/// A binary number significand * 2^exponent.
struct ReferenceBinary {
  std::uint64_t significand;
  int exponent;
};

/// textToDouble written a second time, slowly and on its own: the text is parsed by a
/// separate reading of the number grammar (blanks are stripped first, then the number
/// is read as if it had none), and the arithmetic is exact big-integer arithmetic. Every
/// rounding step, the factors included, is done by one generic rational rounding.
ReferenceConversion referenceTextToDouble(std::string_view text);

/// 10^n (n != 0) rounded to the nearest 64-bit significand, ties to even.
ReferenceBinary referencePowerOfTen(int n);

/// The three-step scaling of an 18-digit significand M (1 <= M < 10^18) by 10^k,
/// -346 <= k <= 314, with error 6 when the magnitude reaches 2^1024 - 2^970.
ReferenceConversion referenceScale(std::uint64_t significand, int k);

/// The double nearest to M * 10^k in one rounding (no 64-bit step), for contrast;
/// +infinity when it overflows.
double referenceNearestDouble(std::uint64_t significand, int k);

}  // namespace mervantic

#endif
