#ifndef MERVANTIC_TESTS_SUPPORT_EXPECTED_OS_ERRORS_H
#define MERVANTIC_TESTS_SUPPORT_EXPECTED_OS_ERRORS_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "base/run_time_error.h"
#include "runtime/os_error.h"

namespace mervantic::testing {

/// A cell of the table: an error number above 0 is raised; the rest say what
/// the call leads to instead.
inline constexpr int kCreateIt = -1;    ///< the file is created (OsOutcome::kCreateFile)
inline constexpr int kOpenIt = -2;      ///< the entry is opened again (OsOutcome::kOpenAgain)
inline constexpr int kShortWrite = -3;  ///< the old bytes go back, 61 (OsOutcome::kShortWrite)
inline constexpr int kGoesOn = -4;      ///< nothing to flush: a success (OsOutcome::kSucceed)
inline constexpr int kIgnored = -5;     ///< device output: output goes on (OsOutcome::kIgnore)

inline constexpr std::size_t kFileCalls = static_cast<std::size_t>(FileCall::kDeviceOutput) + 1;

/// One errno and what it leads to at each call of the file layer and at the
/// console's device output, in FileCall order.
struct ExpectedOsError {
  int error;
  const char* name;
  int at[kFileCalls];
};

/// The one expected table of the tests: what each errno must lead to at each
/// call. The errno-to-number unit test reads it cell by cell; the file-layer and
/// whole-run suites take their expected report from it. Written out by hand, not
/// from the program's own table.
// Cells: open, create, open again, seek, read, write, flush, close, listing, device output.
inline constexpr ExpectedOsError kExpectedOsErrors[] = {
    {ENOENT, "ENOENT", {kCreateIt, 76, 53, 63, 75, 75, 75, 75, 76, kIgnored}},
    {ENOTDIR, "ENOTDIR", {76, 76, 75, 63, 75, 75, 75, 75, 76, kIgnored}},
    {EACCES, "EACCES", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EPERM, "EPERM", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EISDIR, "EISDIR", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EROFS, "EROFS", {70, 70, 70, 70, 70, 70, 70, 70, 70, kIgnored}},
    {ETXTBSY, "ETXTBSY", {70, 70, 70, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EAGAIN, "EAGAIN", {70, 70, 70, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EMFILE, "EMFILE", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {ENFILE, "ENFILE", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {ENOSPC, "ENOSPC", {75, 67, 75, 63, 75, kShortWrite, kShortWrite, 75, 75, kIgnored}},
    {EDQUOT, "EDQUOT", {75, 67, 75, 63, 75, kShortWrite, kShortWrite, 75, 75, kIgnored}},
    {EFBIG, "EFBIG", {75, 75, 75, 63, 75, kShortWrite, kShortWrite, 75, 75, kIgnored}},
    {EIO, "EIO", {57, 57, 57, 57, 57, 57, 57, 57, 57, 57}},
    {ENXIO, "ENXIO", {57, 57, 57, 57, 57, 57, 57, 57, 57, 57}},
    {ENODEV, "ENODEV", {57, 57, 57, 57, 57, 57, 57, 57, 57, 57}},
    {EEXIST, "EEXIST", {75, kOpenIt, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EINVAL, "EINVAL", {75, 75, 75, 63, 75, 75, kGoesOn, 75, 75, kIgnored}},
    // Errnos that no row of the program's table names: "any other".
    {EBADF, "EBADF", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EPIPE, "EPIPE", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EOVERFLOW, "EOVERFLOW", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {ESPIPE, "ESPIPE", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {ELOOP, "ELOOP", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {EXDEV, "EXDEV", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
    {ENAMETOOLONG, "ENAMETOOLONG", {75, 75, 75, 63, 75, 75, 75, 75, 75, kIgnored}},
};

/// The cell of `error` at `call`; 0 when the table has no row for `error`.
constexpr int expectedOsError(FileCall call, int error) {
  for (const ExpectedOsError& row : kExpectedOsErrors) {
    if (row.error == error) return row.at[static_cast<std::size_t>(call)];
  }
  return 0;
}

}  // namespace mervantic::testing

#endif
