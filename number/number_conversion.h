#ifndef MERVANTIC_NUMBER_NUMBER_CONVERSION_H
#define MERVANTIC_NUMBER_NUMBER_CONVERSION_H

#include <cstdint>
#include <string_view>

namespace mervantic {

/// Reads the number at the start of `text` and returns its value; whatever follows
/// the number (and its type mark) is ignored, and a text without a number gives 0.
///
/// Leading blanks, tabs and line feeds are skipped; from the first character after
/// them (after the "&H", "&O" or "&" prefix for a radix number) at most 255
/// characters are read. A decimal number may hold blanks, tabs, LF and CR anywhere,
/// one point and an "E" or "D" exponent; it is converted by scaling its first 18
/// significant digits with at most three factors, each product rounded to a 64-bit
/// significand, then rounded once more to a double (subnormal or zero below the
/// normal range). Digits that are all zeros give +0. A radix number is a 32-bit
/// integer, read as a signed 16-bit one when it fits there and no "&" mark follows.
/// A type mark may follow: "#" and "!" always, "%" after an integer that fits in 16
/// bits, "&" after one that fits in 32 bits.
///
/// Raises RunTimeError 13 (Type mismatch) for a "%" or "&" mark that the number
/// before it does not meet or with no digit before it, and otherwise 6 (Overflow)
/// for a decimal number of magnitude 2^1024 - 2^970 or more.
double textToDouble(std::string_view text);

/// `value` rounded to an integer, to nearest with ties to even.
/// Raises RunTimeError 6 (Overflow) when that lies outside the signed 32-bit range,
/// and for an infinity or NaN.
std::int32_t doubleToInt32(double value);

}  // namespace mervantic

#endif
