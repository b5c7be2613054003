// The fault matrix: every call of the file layer made to fail, with every
// errno of the expected table, and every length of a
// short write, each in a whole run of the program. Whatever fails, the run
// ends with the report of that call and its number as the exit status (0 when
// it completes after all), no descriptor stays open,
// no file appears that should not, and the data file keeps every byte it must.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "runtime/error_report.h"
#include "tests/support/expected_os_errors.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/in_process_run.h"
#include "tests/support/system_record_bytes.h"
#include "tests/support/text_checks.h"

namespace mervantic {
namespace {

using Call = FakeFileSystem::Call;
using testing::countOf;
using testing::endsWith;
using testing::InProcessResult;
using testing::InProcessRun;
using testing::runInProcess;

constexpr std::int32_t kOldTotal = 1234;
constexpr std::int32_t kAnswer = 1500;
const std::string kAnswerLine = "1500\r";
const std::string kConfirmation = "New total confirmed at: 1500 \r\n";

// What a run must end with. Values 1-255 are error numbers.
constexpr int kCompletes = 0;    ///< the confirmation line, the answer in the file
constexpr int kSomeReport = -1;  ///< a report line at the call's location, any text

/// The directory before the run.
enum class Setup {
  kRecord,           ///< SYSTEM.DAT, 408 bytes
  kRecordLowerCase,  ///< system.dat, 408 bytes: found only through the listing
  kSpecial,          ///< SYSTEM.DAT, 408 bytes, not a regular file: its length from the seeks
  kShort,            ///< SYSTEM.DAT, 407 bytes: refused, closed by the ending
  kMissing,          ///< nothing: created empty, then refused
  kAppearing,        ///< SYSTEM.DAT, 408 bytes, made by another just after the first open
                     ///< found nothing: the create finds the name taken, the second open
                     ///< opens it
};

/// The data file after the run.
enum class After {
  kAsBefore,  ///< every byte and the length as before
  kAnswered,  ///< as before but bytes 3-6, which hold the answer
  kEmpty,     ///< an empty SYSTEM.DAT, nothing else
  kAbsent,    ///< still no file at all
};

/// What a run ends with when `call` fails with `error`, from the expected
/// table. The first open's missing file completes after all: the create then
/// meets the file (EEXIST) and the open after it opens it. The create's EEXIST
/// meets an entry that is gone again by that open. A listing that fails gives
/// some report: when the exact spelling is not there, a file of another
/// spelling may be, and nothing may be created.
int expectedEnd(FileCall call, int error) {
  if (call == FileCall::kList) return kSomeReport;
  const int cell = testing::expectedOsError(call, error);
  switch (cell) {
    case testing::kCreateIt:
    case testing::kGoesOn:
      return kCompletes;
    case testing::kOpenIt:
      return testing::expectedOsError(FileCall::kOpenAgain, ENOENT);
    case testing::kShortWrite:
      return 61 /* Disk full */;
    default:
      return cell;
  }
}

/// One call of a run that can be made to fail: its kind and how many calls of
/// that kind come before it, the run it belongs to, and where it is reported.
struct FailPoint {
  const char* name;
  Setup setup;
  Call call;
  int nth;
  FileCall column;  ///< the call as the expected table names it
  std::uint16_t location;
  After afterFailure;  ///< the data file after a reported failure
};

constexpr FailPoint kFailPoints[] = {
    {"first open", Setup::kRecord, Call::kOpen, 1, FileCall::kOpen, 0x0046, After::kAsBefore},
    {"create", Setup::kMissing, Call::kCreate, 1, FileCall::kCreate, 0x0046, After::kAbsent},
    {"second open", Setup::kAppearing, Call::kOpen, 2, FileCall::kOpenAgain, 0x0046,
     After::kAsBefore},
    {"status for the length", Setup::kRecord, Call::kRegularFileLength, 1, FileCall::kSeek, 0x0052,
     After::kAsBefore},
    {"seek for the offset", Setup::kSpecial, Call::kSeek, 1, FileCall::kSeek, 0x0052,
     After::kAsBefore},
    {"seek to the end", Setup::kSpecial, Call::kSeek, 2, FileCall::kSeek, 0x0052, After::kAsBefore},
    {"seek back", Setup::kSpecial, Call::kSeek, 3, FileCall::kSeek, 0x0052, After::kAsBefore},
    {"read of the record", Setup::kRecord, Call::kRead, 1, FileCall::kRead, 0x0089,
     After::kAsBefore},
    {"read before the write", Setup::kRecord, Call::kRead, 2, FileCall::kRead, 0x00E5,
     After::kAsBefore},
    {"write", Setup::kRecord, Call::kWrite, 1, FileCall::kWrite, 0x00E5, After::kAsBefore},
    // A flush that fails other than for room has the record written already.
    {"flush", Setup::kRecord, Call::kFlush, 1, FileCall::kFlush, 0x00E5, After::kAnswered},
    {"read back", Setup::kRecord, Call::kRead, 3, FileCall::kRead, 0x00FD, After::kAnswered},
    {"close at the end", Setup::kRecord, Call::kClose, 1, FileCall::kClose, 0x012E,
     After::kAnswered},
    {"close after refusing a short file", Setup::kShort, Call::kClose, 1, FileCall::kClose, 0x0071,
     After::kAsBefore},
    {"close after refusing a new file", Setup::kMissing, Call::kClose, 1, FileCall::kClose, 0x0071,
     After::kEmpty},
    // With SYSTEM.DAT there under its exact spelling nothing is listed.
    {"listing, no file of the name", Setup::kMissing, Call::kListDirectory, 1, FileCall::kList,
     0x0046, After::kAbsent},
    {"listing, other spelling", Setup::kRecordLowerCase, Call::kListDirectory, 1, FileCall::kList,
     0x0046, After::kAsBefore},
};

const char* errorText(int number) {
  switch (number) {
    case 53:
      return "File not found";
    case 57:
      return "Device I/O error";
    case 61:
      return "Disk full";
    case 63:
      return "Bad record number";
    case 67:
      return "Too many files";
    case 70:
      return "Permission denied";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "?";
  }
}

/// One run of the matrix.
struct Case {
  std::string name;
  Setup setup;
  Call call;
  int nth;
  int error;            ///< the errno; 0 for a short write
  std::size_t written;  ///< a short write's count
  int expected;         ///< kCompletes, kSomeReport or the error number
  std::uint16_t location;
  After after;
};

std::vector<Case> buildMatrix() {
  std::vector<Case> cases;
  for (const FailPoint& point : kFailPoints) {
    for (const testing::ExpectedOsError& row : testing::kExpectedOsErrors) {
      int expected = expectedEnd(point.column, row.error);
      // A failed listing does not matter when the exact spelling is on disk.
      if (point.column == FileCall::kList && point.setup == Setup::kRecord) expected = kCompletes;
      After after = point.afterFailure;
      if (expected == kCompletes) after = After::kAnswered;
      // Write and flush out of room are short writes: the old record goes back.
      if (expected == 61) after = After::kAsBefore;
      cases.push_back({std::string(point.name) + ", " + row.name, point.setup, point.call,
                       point.nth, row.error, 0, expected, point.location, after});
    }
  }
  for (std::size_t written = 0; written < 408; ++written) {
    cases.push_back({"short write of " + std::to_string(written), Setup::kRecord, Call::kWrite, 1,
                     0, written, 61, 0x00E5, After::kAsBefore});
  }
  return cases;
}

std::vector<std::uint8_t> originalRecord(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return withTotal(std::move(bytes), kOldTotal);
}

std::vector<std::uint8_t> answeredRecord() { return withTotal(originalRecord(408), kAnswer); }

std::string reportLine(int number, std::uint16_t location) {
  char offset[8];
  std::snprintf(offset, sizeof offset, "%04X", location);
  return std::string("\r\n") + errorText(number) + " in module MERVAN   at address 1F6B:" + offset +
         "\r\n";
}

/// Bytes of `actual` that differ from `allowed` and from `alsoAllowed` (when
/// it has the length of `allowed`), the difference in length included.
std::size_t bytesChanged(const std::vector<std::uint8_t>& actual,
                         const std::vector<std::uint8_t>& allowed,
                         const std::vector<std::uint8_t>& alsoAllowed = {}) {
  std::size_t changed = actual.size() > allowed.size() ? actual.size() - allowed.size()
                                                       : allowed.size() - actual.size();
  const bool second = alsoAllowed.size() == allowed.size();
  for (std::size_t i = 0; i < actual.size() && i < allowed.size(); ++i) {
    const bool unlike = actual[i] != allowed[i] && !(second && actual[i] == alsoAllowed[i]);
    changed += unlike ? 1u : 0u;
  }
  return changed;
}

/// Runs one case and checks it; gives the data-file bytes changed where they
/// must not be.
std::size_t runCase(const Case& c) {
  std::size_t changedWrongly = 0;
  SCOPED_TRACE(c.name);
  FakeFileSystem files;
  const std::string dataName = c.setup == Setup::kRecordLowerCase ? "system.dat" : "SYSTEM.DAT";
  const std::string dataPath = "/fake/" + dataName;
  if (c.setup == Setup::kRecord || c.setup == Setup::kRecordLowerCase ||
      c.setup == Setup::kAppearing) {
    files.addFile(dataPath, originalRecord(408));
  } else if (c.setup == Setup::kSpecial) {
    files.addSpecialFile(dataPath, originalRecord(408));
  } else if (c.setup == Setup::kShort) {
    files.addFile(dataPath, originalRecord(407));
  }
  if (c.setup == Setup::kAppearing) files.failNext(Call::kOpen, ENOENT);
  if (c.error == 0) {
    files.shortWrite(408 - c.written, c.nth);
  } else {
    files.failNth(c.call, c.nth, c.error);
  }

  InProcessRun run;
  run.input = kAnswerLine;
  const InProcessResult result = runInProcess(run, files);

  if (c.expected == kSomeReport) {
    // Whichever error it is, the status is its number and the report its text.
    EXPECT_GE(result.exitStatus, 1);
    EXPECT_LE(result.exitStatus, 255);
    char line[kReportLineCapacity];
    const std::size_t length = formatReportLine(static_cast<std::uint16_t>(result.exitStatus),
                                                {kCodeSegment, c.location}, line);
    EXPECT_TRUE(endsWith(result.output, "\r\n" + std::string(line, length) + "\r\n"))
        << result.exitStatus << ": " << result.output;
  } else {
    EXPECT_EQ(result.exitStatus, c.expected);  // kCompletes is status 0
  }
  EXPECT_EQ(result.restoreCalls, 1);
  EXPECT_FALSE(result.heldAtExit);
  EXPECT_TRUE(files.openDescriptors().empty());
  // The fault was met: a run that never reached the call proves nothing.
  EXPECT_GE(files.countOf(c.call), std::size_t(c.nth));

  if (c.expected == kCompletes) {
    EXPECT_TRUE(endsWith(result.output, kConfirmation)) << result.output;
    EXPECT_EQ(countOf(result.output, " in module "), 0u) << result.output;
  } else if (c.expected == kSomeReport) {
    char location[8];
    std::snprintf(location, sizeof location, "%04X", c.location);
    const std::string tail =
        std::string(" in module MERVAN   at address 1F6B:") + location + "\r\n";
    EXPECT_TRUE(endsWith(result.output, tail)) << result.output;
    EXPECT_EQ(countOf(result.output, " in module "), 1u) << result.output;
  } else {
    EXPECT_TRUE(endsWith(result.output, reportLine(c.expected, c.location))) << result.output;
    EXPECT_EQ(countOf(result.output, " in module "), 1u) << result.output;
    EXPECT_EQ(countOf(result.output, "New total confirmed at:"), c.location == 0x012E ? 1u : 0u)
        << result.output;
  }

  // The directory holds the data file under its own name and nothing else.
  const std::vector<std::string> expectedEntries =
      c.after == After::kAbsent ? std::vector<std::string>{} : std::vector<std::string>{dataName};
  EXPECT_EQ(files.entries("/fake"), expectedEntries);

  if (c.after != After::kAbsent) {
    std::vector<std::uint8_t> allowed;
    if (c.after == After::kAnswered) allowed = answeredRecord();
    if (c.after == After::kAsBefore) {
      allowed = originalRecord(c.setup == Setup::kShort ? 407 : 408);
    }
    const std::vector<std::uint8_t> actual =
        files.fileBytes(dataPath).value_or(std::vector<std::uint8_t>{});
    EXPECT_EQ(files.fileLength(dataPath), std::int64_t(allowed.size()));
    EXPECT_EQ(bytesChanged(actual, allowed), 0u);
    // Changed where they must not be: unlike both the file as it was and as
    // the run may leave it (a total not written is not counted here).
    std::vector<std::uint8_t> before;
    if (c.setup == Setup::kRecord || c.setup == Setup::kRecordLowerCase ||
        c.setup == Setup::kAppearing || c.setup == Setup::kSpecial) {
      before = originalRecord(408);
    }
    if (c.setup == Setup::kShort) before = originalRecord(407);
    changedWrongly += bytesChanged(actual, allowed, before);
  }
  return changedWrongly;
}

/// Runs the cases of the matrix that `select` picks and prints the figures.
void runMatrix(const char* title, bool (*select)(const Case&)) {
  std::size_t rows = 0;
  std::size_t changedWrongly = 0;
  for (const Case& c : buildMatrix()) {
    if (!select(c)) continue;
    ++rows;
    changedWrongly += runCase(c);
  }
  std::printf("%s: %zu rows, %zu data-file bytes changed where they must not be\n", title, rows,
              changedWrongly);
  ::testing::Test::RecordProperty("rows", static_cast<int>(rows));
  ::testing::Test::RecordProperty("bytesChangedWrongly", static_cast<int>(changedWrongly));
  EXPECT_EQ(changedWrongly, 0u);
}

bool foundOnlyThroughTheListing(const Case& c) { return c.setup == Setup::kRecordLowerCase; }
bool anyOtherCase(const Case& c) { return !foundOnlyThroughTheListing(c); }

TEST(FaultMatrixTest, EveryFailureOfTheFileLayerEndsCleanlyAndLosesNothing) {
  runMatrix("fault matrix", anyOtherCase);
}

// The data file spelled other than SYSTEM.DAT is found only through the
// listing. When the listing fails, the program cannot know that it is there:
// it must not then create a second, empty SYSTEM.DAT beside it.
TEST(FaultMatrixTest, FailedListingNeverCreatesASecondDataFile) {
  runMatrix("fault matrix, listing", foundOnlyThroughTheListing);
}

}  // namespace
}  // namespace mervantic
