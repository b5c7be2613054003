/*
 * Turns an error code into its message and, for codes below the start-up refusals, a one-line
 * report with the module name and a hexadecimal address. Message lookups return views of string
 * literals, so they stay valid for the whole run. The report is built in the caller's buffer by
 * helpers that move one shared write pointer forward.
 */
#include "runtime/error_report.h"

#include <cstring>

#include "base/run_time_error.h"

namespace mervantic {
namespace {

struct MessageRow {
  std::uint16_t number;
  std::string_view text;
};

constexpr MessageRow kErrorMessageTable[] = {
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};

// Searched only after the numbered table has no match; these codes also decide, in
// formatReportLine, whether a location follows.
constexpr MessageRow kConditionTable[] = {
    {kOutOfStackSpace, "Out of stack space"},
    {kRequiresDos210, "Requires DOS 2.10 or later"},
    {kStartUpOutOfMemory, "Out of memory"},
};

constexpr std::string_view kUnprintable = "Unprintable error";

// Takes the highest four bits first and keeps leading zeros, so 0x000A becomes 000A. It always
// writes four characters and no terminator.
void appendHex4(char*& out, std::uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xF];
}

// Does no bounds check: the caller's buffer must have room for the whole text.
void append(char*& out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  out += text.size();
}

}  // namespace

std::string_view errorMessageText(std::uint16_t code) {
  for (const MessageRow& row : kErrorMessageTable) {
    if (row.number == code) return row.text;
  }
  for (const MessageRow& row : kConditionTable) {
    if (row.number == code) return row.text;
  }
  return kUnprintable;
}

// The longest located line is code 69: 29 characters of message plus 40 of module and address make
// 69, within kReportLineCapacity. No NUL is written, so callers must use the returned length. A
// longer message or module name has to keep that sum within the capacity.
std::size_t formatReportLine(std::uint16_t code, ErrorLocation location, char* buffer) {
  char* out = buffer;
  append(out, errorMessageText(code));
  // Out of stack space (9007h) lies below this limit and so still gets a location.
  if (code < kRequiresDos210) {
    append(out, " in ");
    append(out, "module ");
    append(out, kModuleName);
    append(out, " at address ");
    appendHex4(out, location.segment);
    *out++ = ':';
    appendHex4(out, location.offset);
  }
  return static_cast<std::size_t>(out - buffer);
}

std::string_view floatingPointFailureCode(FloatingPointFailure failure) {
  return failure == FloatingPointFailure::kNotLoaded ? "R6002" : "R6003";
}

std::string_view floatingPointFailureText(FloatingPointFailure failure) {
  return failure == FloatingPointFailure::kNotLoaded ? "- floating point not loaded"
                                                     : "- integer divide by 0";
}

}  // namespace mervantic
