#include "number/number_conversion.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/run_time_error.h"
#include "number/eight_digits.h"
#include "number/extended_float.h"
#include "number/pow10_table.h"

namespace mervantic {
namespace {

// At most this many characters of a number are read; the rest is as if absent.
constexpr std::ptrdiff_t kNumberWindow = 255;
constexpr int kSignificantDigits = 18;
constexpr std::int32_t kExplicitExponentLimit = 32767;
constexpr int kScaleMin = -346;
constexpr int kScaleMax = 314;

constexpr std::uint64_t kPowersOfTen[kSignificantDigits + 1] = {
    1,
    10,
    100,
    1000,
    10000,
    100000,
    1000000,
    10000000,
    100000000,
    1000000000,
    10000000000,
    100000000000,
    1000000000000,
    10000000000000,
    100000000000000,
    1000000000000000,
    10000000000000000,
    100000000000000000,
    1000000000000000000,
};

// Blank, tab, LF and CR: ignored anywhere inside a decimal number.
constexpr std::uint64_t kIgnoredMask = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                       (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r');

inline bool isIgnoredInDecimal(unsigned c) { return c <= ' ' && ((kIgnoredMask >> c) & 1) != 0; }

inline bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Lower-cases an ASCII letter; other bytes never compare equal to a lower-case letter
// after it.
inline unsigned folded(unsigned c) { return c | 0x20; }

// The value of a radix digit: 0-9, then letters A-Z (either case) as 10-35; 36 for
// anything else, which is at or above every radix.
inline unsigned radixDigitValue(unsigned c) {
  if (c - '0' < 10) return c - '0';
  const unsigned letter = folded(c) - 'a';
  return letter < 26 ? letter + 10 : 36;
}

// M * 10^k through the extended format: the octal digits of |k| pick at most three
// factors, applied from the lowest digit up, each product rounded to 64 bits.
double scaleSignificand(std::uint64_t significand, int k) {
  ExtendedFloat value = extendedFromInteger(significand);
  const bool reciprocal = k < 0;
  const int magnitude = reciprocal ? -k : k;
  for (int position = 0; position < 3; ++position) {
    const int digit = (magnitude >> (3 * position)) & 7;
    if (digit != 0) {
      const auto index =
          static_cast<std::size_t>(powerOfTenFactorIndex(position, digit, reciprocal));
      value = multiplyRounded(value, kPowerOfTenFactors[index]);
    }
  }
  return roundToDouble(value);
}

// What the scan of a decimal number found: the parts of its value and the facts
// that the type marks are judged on.
struct DecimalScan {
  std::uint64_t digits = 0;   ///< the first 18 significant digits, as an integer
  int significant = 0;        ///< significant digits, from the first non-zero one on
  int pointShift = 0;         ///< significand = 0.ddd... * 10^pointShift
  std::int32_t exponent = 0;  ///< the explicit exponent, saturated at +-32767
  bool negative = false;
  bool anyDigit = false;
  bool point = false;
  bool exponentLetter = false;
  char mark = '\0';  ///< the character after the number, '\0' at the end
};

// Blanks, then an optional sign; returns true for "-".
bool scanSign(const char*& p, const char* end) {
  while (p != end && isIgnoredInDecimal(static_cast<unsigned char>(*p))) ++p;
  if (p == end || (*p != '+' && *p != '-')) return false;
  return *p++ == '-';
}

// A run of digits from `p` after `significant` significant digits: whole words
// of eight while eight digits remain, then a byte at a time. Zeros in front of
// the first significant digit are passed (they add nothing to `digits`) and not
// counted; of the rest, the first 18 go into `digits` and every one is counted.
// Returns the length of the run, 0 when `p` is at `end` or at no digit.
int takeDigitRun(const char*& p, const char* end, std::uint64_t& digits, int& significant) {
  const char* const start = p;
  while (end - p >= 8) {
    const std::uint64_t chunk = loadEightBytes(p);
    if (!isEightDigits(chunk)) break;
    const std::uint32_t value = eightDigitsValue(chunk);
    if (significant == 0) {
      // Nothing but zeros so far, so `digits` is 0, and all eight fit.
      digits = value;
      significant = 8 - leadingZeroDigitCount(chunk);
    } else {
      const int room = kSignificantDigits - significant;
      if (room >= 8) {
        digits = digits * kPowersOfTen[8] + value;
      } else if (room > 0) {
        digits = digits * kPowersOfTen[room] + value / kPowersOfTen[8 - room];
      }
      significant += 8;
    }
    p += 8;
  }
  if (significant == 0) {
    while (p != end && *p == '0') ++p;
  }
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit >= 10) break;
    if (significant < kSignificantDigits) digits = digits * 10 + digit;
    ++significant;
  }
  return static_cast<int>(p - start);
}

// Digits with at most one point among them, blanks anywhere: keeps the first 18
// significant digits and counts the rest. Stops on the first character that
// matters after the significand.
void scanSignificand(const char*& p, const char* end, DecimalScan& scan) {
  // The loop's state; the scan's fields are set from it once the significand ends.
  std::uint64_t digits = 0;
  int significant = 0;
  int digitCount = 0;  // digits of every kind, zeros in front included
  int pointAfter = 0;  // the digits before the point
  bool point = false;
  for (;;) {
    digitCount += takeDigitRun(p, end, digits, significant);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '.' && !point) {
      point = true;
      pointAfter = digitCount;
    } else if (!isIgnoredInDecimal(c)) {
      break;
    }
    ++p;
  }
  scan.digits = digits;
  scan.significant = significant;
  // The significant digits before the point, less the zeros between the point and
  // the first significant digit: the digits after the point are the significant ones
  // among them and those zeros.
  const int fractionDigits = point ? digitCount - pointAfter : 0;
  scan.pointShift = significant - fractionDigits;
  scan.anyDigit = digitCount != 0;
  scan.point = point;
}

// The exponent after its letter: a sign and digits, blanks anywhere. The count
// saturates at 32767 so that no run of digits can wrap it.
std::int32_t scanExponent(const char*& p, const char* end) {
  const bool negative = scanSign(p, end);
  std::int32_t exponent = 0;
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const unsigned digit = c - unsigned{'0'};
    if (digit < 10) {
      exponent = exponent * 10 + static_cast<std::int32_t>(digit);
      if (exponent > kExplicitExponentLimit) exponent = kExplicitExponentLimit;
    } else if (!isIgnoredInDecimal(c)) {
      break;
    }
  }
  return negative ? -exponent : exponent;
}

// A decimal number from `p` (the first character after the leading blanks) to `end`
// (the text's end or the 255-character cut). The exponent letter is taken even with
// no digit after it.
DecimalScan scanDecimal(const char* p, const char* end) {
  DecimalScan scan;
  scan.negative = scanSign(p, end);
  scanSignificand(p, end, scan);
  if (p != end && (folded(static_cast<unsigned char>(*p)) == 'e' ||
                   folded(static_cast<unsigned char>(*p)) == 'd')) {
    scan.exponentLetter = true;
    scan.exponent = scanExponent(++p, end);
  }
  if (p != end) scan.mark = *p;
  return scan;
}

// The "%" and "&" marks, before any overflow is reported. In integer form the value
// of the digits is `digits` itself whenever it can fit in 32 bits at all (ten digits
// or fewer), so the fit is judged on the mathematical value.
void checkDecimalMark(const DecimalScan& scan) {
  if (scan.mark != '%' && scan.mark != '&') return;
  const bool integerForm = scan.anyDigit && !scan.point && !scan.exponentLetter;
  const std::uint64_t limit = scan.mark == '%' ? 0x8000 : 0x80000000;
  if (!integerForm || scan.significant > 10 || scan.digits > limit - (scan.negative ? 0 : 1)) {
    raiseRunTimeError(kTypeMismatch);
  }
}

// A shortcut for the integers below 10^15: all digits kept, and a value
// V = digits * 10^e with 0 <= e <= 15 - significant. V is a double, and the general
// scaling gives V back: each of its factors and products is rounded by at most 2^-64
// of its size, and there are at most six of them, so its 64-bit result lies within
// 2^-61 * V of V, far inside the half unit on either side (at least 2^-54 * V) that
// the rounding to a double would need to cross to leave V.
bool exactSmallValue(const DecimalScan& scan, double& value) {
  constexpr int kExactDigits = 15;  // 10^15 < 2^53
  const int e = scan.exponent + scan.pointShift - scan.significant;
  if (scan.significant > kExactDigits || e < 0 || e > kExactDigits - scan.significant) {
    return false;
  }
  value = static_cast<double>(scan.digits * kPowersOfTen[e]);
  return true;
}

// The value of a scanned decimal number: the 18-digit integer M scaled by 10^k.
double decimalValue(const DecimalScan& scan) {
  // Handle zero specially: no digit, or only zeros, is +0 whatever the sign and
  // the exponent, and never overflows.
  if (scan.digits == 0) return 0.0;

  double exact;
  if (exactSmallValue(scan, exact)) return scan.negative ? -exact : exact;

  // M is the kept digits padded with zeros to 18; k cannot wrap since both parts are
  // small, and outside the clamp the result is overflow or zero anyway.
  std::uint64_t m = scan.digits;
  if (scan.significant < kSignificantDigits) {
    m *= kPowersOfTen[kSignificantDigits - scan.significant];
  }
  int k = scan.exponent + scan.pointShift - kSignificantDigits;
  k = k < kScaleMin ? kScaleMin : k > kScaleMax ? kScaleMax : k;

  const double magnitude = scaleSignificand(m, k);
  if (magnitude > std::numeric_limits<double>::max()) raiseRunTimeError(kOverflow);  // +inf
  return scan.negative ? -magnitude : magnitude;
}

double readDecimal(const char* p, const char* end) {
  const DecimalScan scan = scanDecimal(p, end);
  checkDecimalMark(scan);
  return decimalValue(scan);
}

// A radix number: `p` is the character after the "&", `textEnd` the text's end.
double readRadix(const char* p, const char* textEnd) {
  // Prefix: H or O selects the radix; any other character is already a digit (or
  // the sign) of an octal number and is not consumed. The window starts after it.
  unsigned radix = 8;
  if (p != textEnd) {
    const unsigned letter = folded(static_cast<unsigned char>(*p));
    if (letter == 'h') radix = 16;
    if (letter == 'h' || letter == 'o') ++p;
  }
  const char* end = textEnd - p > kNumberWindow ? p + kNumberWindow : textEnd;

  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }

  // Digits accumulate in 32 bits; the one that would not fit ends the number and
  // leaves it unfit for the marks.
  std::uint32_t digits = 0;
  bool anyDigit = false;
  bool tooLong = false;
  for (; p != end; ++p) {
    const unsigned digit = radixDigitValue(static_cast<unsigned char>(*p));
    if (digit >= radix) break;
    if (digits > (0xFFFFFFFFu - digit) / radix) {
      tooLong = true;
      break;
    }
    digits = digits * radix + digit;
    anyDigit = true;
  }

  const std::uint32_t bits = negative ? 0u - digits : digits;
  const bool fits32 = !tooLong && (negative ? digits <= 0x80000000u : digits < 0x80000000u);
  const char mark = p != end ? *p : '\0';
  if (mark == '&') {
    if (!anyDigit || !fits32) raiseRunTimeError(kTypeMismatch);
    return static_cast<std::int32_t>(bits);
  }

  // Sixteen-bit reading: a value with its upper half clear is a signed 16-bit one.
  std::int32_t value = static_cast<std::int32_t>(bits);
  if (fits32 && (bits >> 16) == 0) value = static_cast<std::int16_t>(bits);
  if (mark == '%' && (!anyDigit || !fits32 || value < -32768 || value > 32767)) {
    raiseRunTimeError(kTypeMismatch);
  }
  return value;
}

}  // namespace

double textToDouble(std::string_view text) {
  const char* p = text.data();
  const char* const textEnd = p + text.size();
  while (p != textEnd && isLeadingBlank(*p)) ++p;
  if (p != textEnd && *p == '&') return readRadix(p + 1, textEnd);
  return readDecimal(p, textEnd - p > kNumberWindow ? p + kNumberWindow : textEnd);
}

std::int32_t doubleToInt32(double value) {
  // Only -2^31 - 0.5 <= value < 2^31 - 0.5 rounds into range (each bound rounds to
  // the even neighbour); the test is false for NaN as well.
  if (!(value >= -2147483648.5 && value < 2147483647.5)) raiseRunTimeError(kOverflow);
  // In this range truncation is exact and so is the fraction left over, so the
  // rounding needs no floating-point rounding mode.
  auto whole = static_cast<std::int64_t>(value);
  const double fraction = value - static_cast<double>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
  if (fraction < -0.5 || (fraction == -0.5 && (whole & 1) != 0)) --whole;
  return static_cast<std::int32_t>(whole);
}

}  // namespace mervantic
