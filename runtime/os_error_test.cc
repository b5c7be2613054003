#include "runtime/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "base/run_time_error.h"

namespace mervantic {
namespace {

struct Case {
  FileCall call;
  int error;
  OsOutcome outcome;
  std::uint16_t number;  // for kRaise and kShortWrite
};

// The Linux mapping of the file layer's failure tables, written out call by call.
constexpr Case kCases[] = {
    {FileCall::kOpen, EROFS, OsOutcome::kRaise, kPermissionDenied},
    {FileCall::kCreate, EROFS, OsOutcome::kRaise, kPermissionDenied},
    {FileCall::kWrite, EROFS, OsOutcome::kRaise, kPermissionDenied},
    {FileCall::kFlush, EROFS, OsOutcome::kRaise, kPermissionDenied},
    {FileCall::kClose, EROFS, OsOutcome::kRaise, kPermissionDenied},
    {FileCall::kOpen, EIO, OsOutcome::kRaise, kDeviceIoError},
    {FileCall::kSeek, EIO, OsOutcome::kRaise, kDeviceIoError},
    {FileCall::kRead, ENXIO, OsOutcome::kRaise, kDeviceIoError},
    {FileCall::kWrite, ENODEV, OsOutcome::kRaise, kDeviceIoError},
    {FileCall::kClose, EIO, OsOutcome::kRaise, kDeviceIoError},
    {FileCall::kOpen, ENOENT, OsOutcome::kCreateFile, 0},
    {FileCall::kOpen, ENOTDIR, OsOutcome::kRaise, kPathNotFound},
    {FileCall::kCreate, ENOENT, OsOutcome::kRaise, kPathNotFound},
    {FileCall::kCreate, ENOTDIR, OsOutcome::kRaise, kPathNotFound},
    {FileCall::kOpenAgain, ENOENT, OsOutcome::kRaise, kFileNotFound},
    {FileCall::kOpenAgain, ENOTDIR, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kOpen, ETXTBSY, OsOutcome::kRaise, kPermissionDenied},
    {FileCall::kOpen, EAGAIN, OsOutcome::kRaise, kPermissionDenied},
    {FileCall::kOpenAgain, EAGAIN, OsOutcome::kRaise, kPermissionDenied},
    {FileCall::kRead, EAGAIN, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kCreate, EEXIST, OsOutcome::kOpenAgain, 0},
    {FileCall::kOpen, EEXIST, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kCreate, ENOSPC, OsOutcome::kRaise, kTooManyFiles},
    {FileCall::kCreate, EDQUOT, OsOutcome::kRaise, kTooManyFiles},
    {FileCall::kOpen, ENOSPC, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kOpen, EACCES, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kOpen, EPERM, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kOpen, EISDIR, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kCreate, EACCES, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kOpen, EMFILE, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kOpenAgain, ENFILE, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kWrite, ENOSPC, OsOutcome::kShortWrite, kDiskFull},
    {FileCall::kWrite, EDQUOT, OsOutcome::kShortWrite, kDiskFull},
    {FileCall::kWrite, EFBIG, OsOutcome::kShortWrite, kDiskFull},
    {FileCall::kFlush, ENOSPC, OsOutcome::kShortWrite, kDiskFull},
    {FileCall::kFlush, EDQUOT, OsOutcome::kShortWrite, kDiskFull},
    {FileCall::kFlush, EFBIG, OsOutcome::kShortWrite, kDiskFull},
    {FileCall::kFlush, EINVAL, OsOutcome::kSucceed, 0},
    {FileCall::kWrite, EINVAL, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kWrite, EBADF, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kRead, EISDIR, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kClose, ENOSPC, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kSeek, EINVAL, OsOutcome::kRaise, kBadRecordNumber},
    {FileCall::kSeek, EOVERFLOW, OsOutcome::kRaise, kBadRecordNumber},
    {FileCall::kSeek, ESPIPE, OsOutcome::kRaise, kBadRecordNumber},
    {FileCall::kList, ENOENT, OsOutcome::kRaise, kPathNotFound},
    {FileCall::kList, ENOTDIR, OsOutcome::kRaise, kPathNotFound},
    {FileCall::kList, EACCES, OsOutcome::kRaise, kPathFileAccessError},
    {FileCall::kList, EIO, OsOutcome::kRaise, kDeviceIoError},
    {FileCall::kList, EROFS, OsOutcome::kRaise, kPermissionDenied},
};

TEST(OsErrorTest, MapsEachCallsErrnoAsTheFailureTablesSay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(c.call) << " errno " << c.error);
    const OsErrorRule& rule = classifyOsError(c.call, c.error);
    EXPECT_EQ(rule.outcome, c.outcome);
    if (c.outcome == OsOutcome::kRaise || c.outcome == OsOutcome::kShortWrite) {
      EXPECT_EQ(rule.number, c.number);
    }
  }
}

TEST(OsErrorTest, EveryErrnoOfEveryCallEndsInAnErrorOfTheFileLayer) {
  const std::set<std::uint16_t> allowed = {kFileNotFound,        kDeviceIoError, kDiskFull,
                                           kBadRecordNumber,     kTooManyFiles,  kPermissionDenied,
                                           kPathFileAccessError, kPathNotFound};
  for (int call = 0; call <= static_cast<int>(FileCall::kList); ++call) {
    for (int error = 1; error < 140; ++error) {
      SCOPED_TRACE(testing::Message() << "call " << call << " errno " << error);
      const OsErrorRule& rule = classifyOsError(static_cast<FileCall>(call), error);
      EXPECT_NE(rule.calls & fileCallBit(static_cast<FileCall>(call)), 0);
      if (rule.outcome == OsOutcome::kRaise) {
        EXPECT_EQ(allowed.count(rule.number), 1u);
      }
    }
  }
}

}  // namespace
}  // namespace mervantic
