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

inline constexpr std::size_t kFileCalls = static_cast<std::size_t>(FileCall::kList) + 1;

/// One errno and what it leads to at each call of the file layer, in FileCall order.
struct ExpectedOsError {
  int error;
  const char* name;
  int at[kFileCalls];
};

/// The one expected table of the tests: what each errno must lead to at each
/// call. The errno-to-number unit test reads it cell by cell; the file-layer and
/// whole-run suites take their expected report from it. Written out by hand, not
/// from the program's own table.
// Cells: open, create, open again, seek, read, write, flush, close, listing.
inline constexpr ExpectedOsError kExpectedOsErrors[] = {
    {ENOENT, "ENOENT", {kCreateIt, 76, 53, 63, 75, 75, 75, 75, 76}},
    {ENOTDIR, "ENOTDIR", {76, 76, 75, 63, 75, 75, 75, 75, 76}},
    {EACCES, "EACCES", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {EPERM, "EPERM", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {EISDIR, "EISDIR", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {EROFS, "EROFS", {70, 70, 70, 70, 70, 70, 70, 70, 70}},
    {ETXTBSY, "ETXTBSY", {70, 70, 70, 63, 75, 75, 75, 75, 75}},
    {EAGAIN, "EAGAIN", {70, 70, 70, 63, 75, 75, 75, 75, 75}},
    {EMFILE, "EMFILE", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {ENFILE, "ENFILE", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {ENOSPC, "ENOSPC", {75, 67, 75, 63, 75, kShortWrite, kShortWrite, 75, 75}},
    {EDQUOT, "EDQUOT", {75, 67, 75, 63, 75, kShortWrite, kShortWrite, 75, 75}},
    {EFBIG, "EFBIG", {75, 75, 75, 63, 75, kShortWrite, kShortWrite, 75, 75}},
    {EIO, "EIO", {57, 57, 57, 57, 57, 57, 57, 57, 57}},
    {ENXIO, "ENXIO", {57, 57, 57, 57, 57, 57, 57, 57, 57}},
    {ENODEV, "ENODEV", {57, 57, 57, 57, 57, 57, 57, 57, 57}},
    {EEXIST, "EEXIST", {75, kOpenIt, 75, 63, 75, 75, 75, 75, 75}},
    {EINVAL, "EINVAL", {75, 75, 75, 63, 75, 75, kGoesOn, 75, 75}},
    // Errnos that no row of the program's table names: "any other".
    {EBADF, "EBADF", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {EOVERFLOW, "EOVERFLOW", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {ESPIPE, "ESPIPE", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {ELOOP, "ELOOP", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {EXDEV, "EXDEV", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
    {ENAMETOOLONG, "ENAMETOOLONG", {75, 75, 75, 63, 75, 75, 75, 75, 75}},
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
