#include "runtime/os_error.h"

#include <cerrno>

#include "base/run_time_error.h"

namespace mervantic {

namespace {

// Every call of the file layer; the console's device output has rows of its own.
constexpr std::uint16_t kAnyCall = 0x1FF;
constexpr std::uint16_t kDeviceOutput = fileCallBit(FileCall::kDeviceOutput);
static_assert(kAnyCall == kDeviceOutput - 1, "the file layer's calls come before it");
constexpr std::uint16_t kOpens = fileCallBit(FileCall::kOpen) | fileCallBit(FileCall::kCreate) |
                                 fileCallBit(FileCall::kOpenAgain);
constexpr std::uint16_t kWrites = fileCallBit(FileCall::kWrite) | fileCallBit(FileCall::kFlush);
constexpr std::uint16_t kOpen = fileCallBit(FileCall::kOpen);
constexpr std::uint16_t kCreate = fileCallBit(FileCall::kCreate);
constexpr std::uint16_t kOpenAgain = fileCallBit(FileCall::kOpenAgain);
constexpr std::uint16_t kSeek = fileCallBit(FileCall::kSeek);
constexpr std::uint16_t kFlush = fileCallBit(FileCall::kFlush);
constexpr std::uint16_t kList = fileCallBit(FileCall::kList);

static_assert(EWOULDBLOCK == EAGAIN, "one row stands for both");

constexpr OsErrorRule kRules[] = {
    // A read-only file system: the write-protected medium, whichever call meets it.
    {kAnyCall, EROFS, OsOutcome::kRaise, kPermissionDenied},
    // A device error, the critical error of a disk.
    {kAnyCall, EIO, OsOutcome::kRaise, kDeviceIoError},
    {kAnyCall, ENXIO, OsOutcome::kRaise, kDeviceIoError},
    {kAnyCall, ENODEV, OsOutcome::kRaise, kDeviceIoError},
    // The same critical errors of a device that standard output is redirected to end
    // the run; any other failed write (no room, no reader) is ignored, as on a stream.
    {kDeviceOutput, EIO, OsOutcome::kRaise, kDeviceIoError},
    {kDeviceOutput, ENXIO, OsOutcome::kRaise, kDeviceIoError},
    {kDeviceOutput, ENODEV, OsOutcome::kRaise, kDeviceIoError},
    {kDeviceOutput, 0, OsOutcome::kIgnore, 0},
    // The file is missing in an existing directory: create it.
    {kOpen, ENOENT, OsOutcome::kCreateFile, 0},
    // A directory of the path is missing. The first open cannot tell a missing
    // directory from a missing file; the exclusive create can (ENOENT there is
    // always a directory), and nothing has been made when it says so.
    {kOpen | kCreate, ENOTDIR, OsOutcome::kRaise, kPathNotFound},
    {kCreate, ENOENT, OsOutcome::kRaise, kPathNotFound},
    // A directory that could not be listed while the file is missing: a file of
    // another spelling may be there, so nothing is created; a directory that
    // is not there is the path not found.
    {kList, ENOENT, OsOutcome::kRaise, kPathNotFound},
    {kList, ENOTDIR, OsOutcome::kRaise, kPathNotFound},
    // Still missing after the create: a dangling symbolic link, or a race.
    {kOpenAgain, ENOENT, OsOutcome::kRaise, kFileNotFound},
    // Sharing or lock violation.
    {kOpens, ETXTBSY, OsOutcome::kRaise, kPermissionDenied},
    {kOpens, EAGAIN, OsOutcome::kRaise, kPermissionDenied},
    // An entry of that name appeared since the first open: open it, never truncate.
    {kCreate, EEXIST, OsOutcome::kOpenAgain, 0},
    // No room for the new directory entry.
    {kCreate, ENOSPC, OsOutcome::kRaise, kTooManyFiles},
    {kCreate, EDQUOT, OsOutcome::kRaise, kTooManyFiles},
    // Access denied, and no handle left: the path/file access error.
    {kOpens, EACCES, OsOutcome::kRaise, kPathFileAccessError},
    {kOpens, EPERM, OsOutcome::kRaise, kPathFileAccessError},
    {kOpens, EISDIR, OsOutcome::kRaise, kPathFileAccessError},
    {kOpens, EMFILE, OsOutcome::kRaise, kPathFileAccessError},
    {kOpens, ENFILE, OsOutcome::kRaise, kPathFileAccessError},
    // No room for the data: a short write.
    {kWrites, ENOSPC, OsOutcome::kShortWrite, kDiskFull},
    {kWrites, EDQUOT, OsOutcome::kShortWrite, kDiskFull},
    {kWrites, EFBIG, OsOutcome::kShortWrite, kDiskFull},
    // A pipe, terminal or other special file: nothing is held back to flush.
    {kFlush, EINVAL, OsOutcome::kSucceed, 0},
    // Any other errno: a failed seek, or the path/file access error.
    {kSeek, 0, OsOutcome::kRaise, kBadRecordNumber},
    {kAnyCall, 0, OsOutcome::kRaise, kPathFileAccessError},
};

}  // namespace

std::span<const OsErrorRule> osErrorRules() { return kRules; }

const OsErrorRule& classifyOsError(FileCall call, int error) {
  const std::uint16_t bit = fileCallBit(call);
  for (const OsErrorRule& rule : kRules) {
    if ((rule.calls & bit) != 0 && (rule.error == error || rule.error == 0)) return rule;
  }
  return kRules[sizeof kRules / sizeof kRules[0] - 1];  // not reached: every call has a last row
}

std::uint16_t deviceOutputError(int error) {
  const OsErrorRule& rule = classifyOsError(FileCall::kDeviceOutput, error);
  return rule.outcome == OsOutcome::kRaise ? rule.number : 0;
}

}  // namespace mervantic
