/*
 * Turns number text into a reference double or an error number, using whole numbers of unlimited
 * size so that the roundings are exact decisions. Text starting with & is read as hexadecimal or
 * octal; other text becomes 18 significant digits and a power of ten, multiplied in steps rounded
 * to 64 bits and then rounded to a double. These roundings share one function that divides exactly
 * and looks at the remainder. A separate entry rounds once from the exact value. Powers of ten are
 * kept in unlocked static containers, so calls belong on one thread.
 */
#include "tests/support/decimal_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mervantic {
namespace {

// An arbitrary-size unsigned integer, little-endian 32-bit limbs, no zero limb on top.
// Written for clarity, not speed.
class BigUnsigned {
 public:
  BigUnsigned() = default;
  explicit BigUnsigned(std::uint64_t value) {
    for (; value != 0; value >>= 32) limbs_.push_back(static_cast<std::uint32_t>(value));
  }

  /// 10^n, by repeated multiplication by ten; kept once computed.
  static const BigUnsigned& powerOfTen(int n) {
    // Entry i holds 10^i. n must not be negative, and the returned reference lasts until a later
    // call with a larger n makes the vector grow.
    static std::vector<BigUnsigned> powers{BigUnsigned(1)};
    while (static_cast<int>(powers.size()) <= n) powers.push_back(powers.back() * BigUnsigned(10));
    return powers[static_cast<std::size_t>(n)];
  }

  bool isZero() const { return limbs_.empty(); }
  bool isOdd() const { return !limbs_.empty() && (limbs_[0] & 1) != 0; }

  int bitLength() const {
    if (limbs_.empty()) return 0;
    int bits = 32 * static_cast<int>(limbs_.size() - 1);
    for (std::uint32_t top = limbs_.back(); top != 0; top >>= 1) ++bits;
    return bits;
  }

  std::uint64_t low64() const {
    std::uint64_t value = 0;
    if (!limbs_.empty()) value = limbs_[0];
    if (limbs_.size() > 1) value |= std::uint64_t{limbs_[1]} << 32;
    return value;
  }

  /// this * 2^n for n >= 0, floor(this / 2^-n) for n < 0.
  BigUnsigned shifted(int n) const {
    BigUnsigned result;
    if (isZero() || bitLength() + n <= 0) return result;
    if (n >= 0) {
      const auto words = static_cast<std::size_t>(n / 32);
      const int bits = n % 32;
      result.limbs_.assign(words + limbs_.size() + 1, 0);
      for (std::size_t i = 0; i < limbs_.size(); ++i) {
        const std::uint64_t part = std::uint64_t{limbs_[i]} << bits;
        result.limbs_[i + words] |= static_cast<std::uint32_t>(part);
        result.limbs_[i + words + 1] |= static_cast<std::uint32_t>(part >> 32);
      }
    } else {
      const auto words = static_cast<std::size_t>(-n / 32);
      const int bits = -n % 32;
      for (std::size_t i = words; i < limbs_.size(); ++i) {
        const std::uint64_t pair = std::uint64_t{limbs_[i]} | (std::uint64_t{limb(i + 1)} << 32);
        result.limbs_.push_back(static_cast<std::uint32_t>(pair >> bits));
      }
    }
    result.trim();
    return result;
  }

  friend BigUnsigned operator*(const BigUnsigned& a, const BigUnsigned& b) {
    BigUnsigned result;
    result.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        // The largest sum, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so it cannot
        // overflow.
        const std::uint64_t part =
            std::uint64_t{a.limbs_[i]} * b.limbs_[j] + result.limbs_[i + j] + carry;
        result.limbs_[i + j] = static_cast<std::uint32_t>(part);
        carry = part >> 32;
      }
      result.limbs_[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    result.trim();
    return result;
  }

  friend BigUnsigned operator+(const BigUnsigned& a, const BigUnsigned& b) {
    BigUnsigned result;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()); ++i) {
      const std::uint64_t part = std::uint64_t{a.limb(i)} + b.limb(i) + carry;
      result.limbs_.push_back(static_cast<std::uint32_t>(part));
      carry = part >> 32;
    }
    if (carry != 0) result.limbs_.push_back(static_cast<std::uint32_t>(carry));
    return result;
  }

  friend int compare(const BigUnsigned& a, const BigUnsigned& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  /// Schoolbook binary division: quotient = floor(n / d), remainder = n - quotient * d.
  static void divide(const BigUnsigned& n, const BigUnsigned& d, BigUnsigned& quotient,
                     BigUnsigned& remainder) {
    // The outputs are overwritten before the inputs are fully used, so they must be other objects
    // than n and d, and d must not be zero. For 13 / 3 the bit lengths 4 and 2 give shifts 2 down
    // to 0: 12 fits and sets bit 2, then 6 and 3 do not fit in the remaining 1, so the result is 4
    // remainder 1.
    quotient = BigUnsigned();
    remainder = n;
    const int steps = n.bitLength() - d.bitLength();
    if (steps < 0) return;
    quotient.limbs_.assign(static_cast<std::size_t>(steps / 32 + 1), 0);
    BigUnsigned part = d.shifted(steps);
    for (int shift = steps; shift >= 0; --shift) {
      if (compare(remainder, part) >= 0) {
        remainder.subtractInPlace(part);
        quotient.limbs_[static_cast<std::size_t>(shift / 32)] |= std::uint32_t{1} << (shift % 32);
      }
      part.halveInPlace();
    }
    quotient.trim();
  }

 private:
  void subtractInPlace(const BigUnsigned& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t part = std::int64_t{limbs_[i]} - std::int64_t{other.limb(i)} - borrow;
      borrow = part < 0 ? 1 : 0;
      if (part < 0) part += std::int64_t{1} << 32;
      limbs_[i] = static_cast<std::uint32_t>(part);
    }
    trim();
  }
  void halveInPlace() {
    // Going upwards matters: limb(i + 1) must still hold its old value when its low bit is moved
    // down.
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      limbs_[i] = (limbs_[i] >> 1) | (limb(i + 1) << 31);
    }
    trim();
  }
  std::uint32_t limb(std::size_t i) const { return i < limbs_.size() ? limbs_[i] : 0; }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  // Zero is the empty vector. compare and bitLength rely on a nonzero top limb, so code that may
  // leave zeros there has to call trim.
  std::vector<std::uint32_t> limbs_;
};

constexpr int kNoLowerLimit = -100000;

// The one rounding rule used everywhere: the positive rational num / den * 2^scale to
// `precision` bits, to nearest with ties to even, with the unit in the last place
// never below 2^minUnitExponent (that is how a subnormal double is made).
ReferenceBinary roundRational(const BigUnsigned& num, const BigUnsigned& den, int scale,
                              int precision, int minUnitExponent) {
  // An a-bit number divided by a b-bit one, with a >= b, has a - b or a - b + 1 bits, so this
  // guess yields at most one bit too many and the loop then raises the unit by one. For 1 / 1 at
  // 64 bits the first try at unit -64 gives 2^64, which has 65 bits; unit -63 gives 2^63.
  int unit = std::max(scale + num.bitLength() - den.bitLength() - precision, minUnitExponent);
  BigUnsigned quotient;
  BigUnsigned remainder;
  BigUnsigned divisor;
  for (;;) {
    const int shift = scale - unit;
    // A negative shift scales the divisor up instead of cutting bits off the dividend, which would
    // lose part of the remainder that decides the rounding.
    const BigUnsigned dividend = shift >= 0 ? num.shifted(shift) : num;
    divisor = shift >= 0 ? den : den.shifted(-shift);
    BigUnsigned::divide(dividend, divisor, quotient, remainder);
    if (quotient.bitLength() <= precision) break;
    ++unit;
  }
  const int versusHalf = compare(remainder.shifted(1), divisor);
  if (versusHalf > 0 || (versusHalf == 0 && quotient.isOdd())) quotient = quotient + BigUnsigned(1);
  if (quotient.bitLength() > precision) {
    quotient = quotient.shifted(-1);
    ++unit;
  }
  return {quotient.low64(), unit};
}

ReferenceConversion decimalReference(std::string_view window) {
  // Blanks, tabs, LF and CR mean nothing anywhere in a decimal number or between it
  // and its mark, and nothing after the mark matters: drop them all first.
  std::string s;
  for (const char c : window) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
  }
  std::size_t i = 0;
  const auto at = [&s](std::size_t j) { return j < s.size() ? s[j] : '\0'; };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = s[i++] == '-';
  std::string before;
  std::string after;
  bool point = false;
  for (;; ++i) {
    if (isDigit(at(i))) {
      (point ? after : before) += s[i];
    } else if (at(i) == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  bool letter = false;
  int explicitExponent = 0;
  if (at(i) == 'E' || at(i) == 'e' || at(i) == 'D' || at(i) == 'd') {
    letter = true;
    ++i;
    bool exponentNegative = false;
    if (at(i) == '+' || at(i) == '-') exponentNegative = s[i++] == '-';
    // The cap keeps a long exponent from overflowing int; 32767 is far beyond the range that k is
    // clamped to below.
    for (; isDigit(at(i)); ++i)
      explicitExponent = std::min(explicitExponent * 10 + (s[i] - '0'), 32767);
    if (exponentNegative) explicitExponent = -explicitExponent;
  }
  const std::string digits = before + after;
  const char mark = at(i);
  if (mark == '%' || mark == '&') {
    bool fits = false;
    if (!digits.empty() && !point && !letter) {
      const std::size_t first = std::min(before.find_first_not_of('0'), before.size());
      const std::string significant = before.substr(first);
      // Both bounds have at most 10 digits, so longer numbers fail anyway, and stopping at 12
      // keeps stoull from throwing on a huge one.
      if (significant.size() <= 12) {
        const std::uint64_t value = significant.empty() ? 0 : std::stoull(significant);
        const std::uint64_t bound = mark == '%' ? 32768 : 2147483648;
        fits = negative ? value <= bound : value < bound;
      }
    }
    if (!fits) return {13, 0.0};
  }
  const std::size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) return {0, 0.0};
  std::string kept = digits.substr(firstNonZero);
  // Digits past the 18th are dropped, not rounded. For 0.005 the digits are 0005 with one before
  // the point and three leading zeros: kept is 5 followed by 17 zeros and the adjustment is -18 +
  // 1 - 3 = -20, which gives 5e17 * 1e-20.
  kept.resize(18, '0');
  const int adjustment = -18 + static_cast<int>(before.size()) - static_cast<int>(firstNonZero);
  // Clamping does not change the outcome: kept is at least 1e17 and below 1e18, so k = 314 already
  // overflows and k = -346 already rounds to zero. It also bounds the power for referenceScale,
  // which handles magnitudes up to 511.
  const int k = std::clamp(explicitExponent + adjustment, -346, 314);
  ReferenceConversion result = referenceScale(std::stoull(kept), k);
  if (result.error == 0 && negative) result.value = -result.value;
  return result;
}

ReferenceConversion radixReference(std::string_view rest) {
  unsigned radix = 8;
  std::size_t prefix = 0;
  if (!rest.empty() && (rest[0] == 'H' || rest[0] == 'h')) {
    radix = 16;
    prefix = 1;
  } else if (!rest.empty() && (rest[0] == 'O' || rest[0] == 'o')) {
    prefix = 1;
  }
  const std::string_view w = rest.substr(prefix, 255);
  std::size_t j = 0;
  bool negative = false;
  if (j < w.size() && (w[j] == '+' || w[j] == '-')) negative = w[j++] == '-';
  static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint64_t magnitude = 0;
  bool anyDigit = false;
  bool tooLong = false;
  for (; j < w.size(); ++j) {
    char c = w[j];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t d = kDigits.find(c);
    if (c == '\0' || d == std::string_view::npos || d >= radix) break;
    // Checked before it is stored, so magnitude stays within 32 bits; the digits read so far are
    // kept when the next one would not fit.
    if (magnitude * radix + d > 0xFFFFFFFF) {
      tooLong = true;
      break;
    }
    magnitude = magnitude * radix + d;
    anyDigit = true;
  }
  const char mark = j < w.size() ? w[j] : '\0';
  const std::uint64_t bits =
      negative ? ((std::uint64_t{1} << 32) - magnitude) & 0xFFFFFFFF : magnitude;
  std::int64_t value = bits >= 0x80000000
                           ? static_cast<std::int64_t>(bits) - (std::int64_t{1} << 32)
                           : static_cast<std::int64_t>(bits);
  const bool fits = !tooLong && (negative ? magnitude <= 0x80000000 : magnitude < 0x80000000);
  if (mark == '&') {
    if (!anyDigit || !fits) return {13, 0.0};
    return {0, static_cast<double>(value)};
  }
  // Without the & mark a pattern of up to 16 bits is signed in 16 bits: FFFF is 65535 - 65536 =
  // -1, while with the mark it returned 65535 above.
  if (fits && bits <= 0xFFFF)
    value = bits >= 0x8000 ? static_cast<std::int64_t>(bits) - 0x10000 : value;
  if (mark == '%' && !(anyDigit && fits && value >= -32768 && value <= 32767)) return {13, 0.0};
  return {0, static_cast<double>(value)};
}

}  // namespace

ReferenceBinary referencePowerOfTen(int n) {
  static std::map<int, ReferenceBinary> derived;  // each power is derived once
  const auto found = derived.find(n);
  if (found != derived.end()) return found->second;
  const ReferenceBinary factor =
      n > 0 ? roundRational(BigUnsigned::powerOfTen(n), BigUnsigned(1), 0, 64, kNoLowerLimit)
            : roundRational(BigUnsigned(1), BigUnsigned::powerOfTen(-n), 0, 64, kNoLowerLimit);
  derived.emplace(n, factor);
  return factor;
}

ReferenceConversion referenceScale(std::uint64_t significand, int k) {
  ReferenceBinary value =
      roundRational(BigUnsigned(significand), BigUnsigned(1), 0, 64, kNoLowerLimit);
  const int sign = k < 0 ? -1 : 1;
  const int magnitude = k < 0 ? -k : k;
  // The power is split into base-8 digits: 346 is 2 + 3 * 8 + 5 * 64, so three factors are
  // multiplied in. Their order must stay, since the product is rounded to 64 bits after each one
  // and another order may give other last bits.
  for (const int step : {1, 8, 64}) {
    const int digit = magnitude / step % 8;
    if (digit == 0) continue;
    const ReferenceBinary factor = referencePowerOfTen(sign * digit * step);
    value = roundRational(BigUnsigned(value.significand) * BigUnsigned(factor.significand),
                          BigUnsigned(1), value.exponent + factor.exponent, 64, kNoLowerLimit);
  }
  // Overflow: significand * 2^exponent >= (2^54 - 1) * 2^970, compared exactly.
  const BigUnsigned threshold((std::uint64_t{1} << 54) - 1);
  // The threshold is the largest double plus half a unit, a tie that would round up out of range.
  // Shifting whichever side has the larger exponent avoids fractions.
  const int offset = value.exponent - 970;
  const BigUnsigned lhs = BigUnsigned(value.significand).shifted(std::max(offset, 0));
  const BigUnsigned rhs = threshold.shifted(std::max(-offset, 0));
  if (compare(lhs, rhs) >= 0) return {6, 0.0};
  const ReferenceBinary rounded =
      roundRational(BigUnsigned(value.significand), BigUnsigned(1), value.exponent, 53, -1074);
  return {0, std::ldexp(static_cast<double>(rounded.significand), rounded.exponent)};
}

// Rounds once, where referenceScale rounds after each factor, so the two may differ in the last
// place. There is no overflow error here: ldexp returns infinity for a result that is too large.
double referenceNearestDouble(std::uint64_t significand, int k) {
  const BigUnsigned m(significand);
  const ReferenceBinary rounded =
      k >= 0 ? roundRational(m * BigUnsigned::powerOfTen(k), BigUnsigned(1), 0, 53, -1074)
             : roundRational(m, BigUnsigned::powerOfTen(-k), 0, 53, -1074);
  return std::ldexp(static_cast<double>(rounded.significand), rounded.exponent);
}

ReferenceConversion referenceTextToDouble(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) {
    ++start;
  }
  if (start < text.size() && text[start] == '&') return radixReference(text.substr(start + 1));
  // The window is cut before blanks are dropped, so blanks inside the number use up its 255
  // characters.
  return decimalReference(text.substr(start, 255));
}

}  // namespace mervantic
