#include "runtime/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "base/run_time_error.h"
#include "tests/support/expected_os_errors.h"

namespace mervantic {
namespace {

// Every cell of the expected table, through the one function that maps an errno.
TEST(OsErrorTest, MapsEachCallsErrnoToItsExpectedOutcome) {
  for (const testing::ExpectedOsError& row : testing::kExpectedOsErrors) {
    for (std::size_t call = 0; call < testing::kFileCalls; ++call) {
      SCOPED_TRACE(::testing::Message() << "call " << call << " " << row.name);
      const int cell = row.at[call];
      const OsErrorRule& rule = classifyOsError(static_cast<FileCall>(call), row.error);
      switch (cell) {
        case testing::kCreateIt:
          EXPECT_EQ(rule.outcome, OsOutcome::kCreateFile);
          break;
        case testing::kOpenIt:
          EXPECT_EQ(rule.outcome, OsOutcome::kOpenAgain);
          break;
        case testing::kShortWrite:
          EXPECT_EQ(rule.outcome, OsOutcome::kShortWrite);
          EXPECT_EQ(rule.number, 61 /* Disk full */);
          break;
        case testing::kGoesOn:
          EXPECT_EQ(rule.outcome, OsOutcome::kSucceed);
          break;
        case testing::kIgnored:
          EXPECT_EQ(rule.outcome, OsOutcome::kIgnore);
          EXPECT_EQ(deviceOutputError(row.error), 0);
          break;
        default:
          EXPECT_EQ(rule.outcome, OsOutcome::kRaise);
          EXPECT_EQ(rule.number, cell);
          if (call == static_cast<std::size_t>(FileCall::kDeviceOutput)) {
            EXPECT_EQ(deviceOutputError(row.error), cell);
          }
          break;
      }
    }
  }
}

TEST(OsErrorTest, EveryErrnoOfEveryCallEndsInAnErrorOfTheFileLayer) {
  // File not found, Device I/O error, Disk full, Bad record number, Too many files,
  // Permission denied, Path/File access error, Path not found.
  const std::set<std::uint16_t> allowed = {53, 57, 61, 63, 67, 70, 75, 76};
  for (int call = 0; call <= static_cast<int>(FileCall::kList); ++call) {
    for (int error = 1; error < 140; ++error) {
      SCOPED_TRACE(::testing::Message() << "call " << call << " errno " << error);
      const OsErrorRule& rule = classifyOsError(static_cast<FileCall>(call), error);
      EXPECT_NE(rule.calls & fileCallBit(static_cast<FileCall>(call)), 0);
      if (rule.outcome == OsOutcome::kRaise) {
        EXPECT_EQ(allowed.count(rule.number), 1u);
      }
    }
  }
}

// Standard output on a device: a critical error of the device ends the run (57), and
// every other errno is ignored; no row of the file layer's speaks for it.
TEST(OsErrorTest, DeviceOutputRaisesOnlyTheDevicesCriticalErrors) {
  for (int error = 1; error < 140; ++error) {
    SCOPED_TRACE(::testing::Message() << "errno " << error);
    const OsErrorRule& rule = classifyOsError(FileCall::kDeviceOutput, error);
    EXPECT_NE(rule.calls & fileCallBit(FileCall::kDeviceOutput), 0);
    const bool critical = error == EIO || error == ENXIO || error == ENODEV;
    EXPECT_EQ(rule.outcome, critical ? OsOutcome::kRaise : OsOutcome::kIgnore);
    EXPECT_EQ(deviceOutputError(error), critical ? 57 : 0);
  }
}

}  // namespace
}  // namespace mervantic
