#include "runtime/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_time_error.h"

namespace mervantic {
namespace {

// Builds the string from the returned length, because the buffer holds no terminating NUL; a wrong
// length would therefore fail the comparisons too.
std::string reportLine(std::uint16_t code, ErrorLocation location) {
  char buffer[kReportLineCapacity];
  return std::string(buffer, formatReportLine(code, location, buffer));
}

TEST(ErrorReportTest, MessageTexts) {
  struct Case {
    std::uint16_t code;
    const char* text;
  };
  const Case cases[] = {
      {6, "Overflow"},
      {13, "Type mismatch"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {69, "Communication-buffer overflow"},
      {1, "Unprintable error"},
      {12, "Unprintable error"},  // numbers without a row
      {0, "Unprintable error"},
      {255, "Unprintable error"},
      {0x9007, "Out of stack space"},
      {0x9800, "Requires DOS 2.10 or later"},
      {0x9802, "Out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(std::string(errorMessageText(c.code)), c.text);
  }
}

TEST(ErrorReportTest, ReportLineCarriesModuleAndLocation) {
  // Three blanks between the module name and "at": two of the field, one of " at address ".
  EXPECT_EQ(reportLine(6, {0x1234, 0xABCD}), "Overflow in module MERVAN   at address 1234:ABCD");
  // Four upper-case digits each, leading zeros included.
  EXPECT_EQ(reportLine(12, {0x00a, 0x0f}),
            "Unprintable error in module MERVAN   at address 000A:000F");
  EXPECT_EQ(reportLine(0x9007, {kCodeSegment, 1}).substr(0, 28), "Out of stack space in module");
}

TEST(ErrorReportTest, StartUpRefusalsHaveNoLocation) {
  EXPECT_EQ(reportLine(0x9800, {1, 2}), "Requires DOS 2.10 or later");
  EXPECT_EQ(reportLine(0x9802, {1, 2}), "Out of memory");
}

TEST(ErrorReportTest, FloatingPointFailureTexts) {
  EXPECT_EQ(floatingPointFailureCode(FloatingPointFailure::kNotLoaded), "R6002");
  EXPECT_EQ(floatingPointFailureText(FloatingPointFailure::kNotLoaded),
            "- floating point not loaded");
  EXPECT_EQ(floatingPointFailureCode(FloatingPointFailure::kIntegerDivideByZero), "R6003");
  EXPECT_EQ(floatingPointFailureText(FloatingPointFailure::kIntegerDivideByZero),
            "- integer divide by 0");
}

}  // namespace
}  // namespace mervantic
