#ifndef MERVANTIC_RUNTIME_ERROR_REPORT_H
#define MERVANTIC_RUNTIME_ERROR_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mervantic {

/// Where an error is reported: the return point of the edit flow's call that was
/// running, as a segment and an offset. The segment is one number for the whole
/// program; each call of the flow that can fail has its own offset.
struct ErrorLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

inline constexpr std::uint16_t kCodeSegment = 0x1F6B;

/// The 8-character module name field of the report.
inline constexpr std::string_view kModuleName = "MERVAN  ";

/// The text of a RunTimeError code: its row of the error message table, the
/// text of 255 ("Unprintable error") for a number without a row, or the text of a
/// run-time condition (9007h, 9800h, 9802h).
std::string_view errorMessageText(std::uint16_t code);

/// The floating-point failure reports: R6002 and R6003.
enum class FloatingPointFailure { kNotLoaded, kIntegerDivideByZero };

/// The report line between its two line ends: the text, and for codes below 9800h
/// " in module MERVAN   at address SSSS:OOOO". Written into `buffer` (at least
/// kReportLineCapacity bytes); returns its length.
inline constexpr std::size_t kReportLineCapacity = 96;
std::size_t formatReportLine(std::uint16_t code, ErrorLocation location, char* buffer);

/// The code and explanation lines of a floating-point failure report.
std::string_view floatingPointFailureCode(FloatingPointFailure failure);
std::string_view floatingPointFailureText(FloatingPointFailure failure);

}  // namespace mervantic

#endif
