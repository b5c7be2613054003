// Whole runs of the program inside the test process: the ways out, what they
// write, when the key wait comes, and what is put back.
#include "app/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_file_system.h"
#include "tests/support/in_process_run.h"
#include "tests/support/system_record_bytes.h"

namespace mervantic {
namespace {

using testing::InProcessResult;
using testing::InProcessRun;
using testing::runInProcess;

constexpr const char* kDataFile = "/fake/system.dat";
const std::string kKeyWait = "\r\nHit any key to return to system\r\n";

std::string record(std::int32_t total) { return withTotal(std::string(408, '\x5a'), total); }

InProcessResult runWith(const std::string& input, bool inputIsConsole, bool outputIsConsole,
                        FakeFileSystem& files) {
  InProcessRun run;
  run.input = input;
  run.inputIsConsole = inputIsConsole;
  run.outputIsConsole = outputIsConsole;
  return runInProcess(run, files);
}

TEST(ProgramTest, KeyWaitOnlyAfterAnErrorWithBothHandlesTerminals) {
  struct Case {
    const char* name;
    std::string input;
    bool inputIsConsole;
    bool outputIsConsole;
    bool keyWait;
    int status;
  };
  const Case cases[] = {
      {"fatal, both terminals", "3000000000\rx", true, true, true, 6},
      {"fatal, output redirected", "3000000000\rx", true, false, false, 6},
      {"fatal, input redirected", "3000000000\r", false, true, false, 6},
      {"fatal, both redirected", "3000000000\r", false, false, false, 6},
      {"break, both terminals", "12\x03x", true, true, true, 130},
      {"break, both redirected", "12\x03", false, false, false, 130},
      {"normal end, both terminals", "7\r", true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem files;
    files.addFile(kDataFile, record(1));
    const InProcessResult result = runWith(c.input, c.inputIsConsole, c.outputIsConsole, files);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.restoreCalls, 1);
    EXPECT_FALSE(result.heldAtExit);
    const bool waited = result.output.find("Hit any key to return to system") != std::string::npos;
    EXPECT_EQ(waited, c.keyWait) << result.output;
    if (c.keyWait) {
      // The prompt comes last, between two line ends, after the report or the break.
      ASSERT_GE(result.output.size(), kKeyWait.size());
      EXPECT_EQ(result.output.substr(result.output.size() - kKeyWait.size()), kKeyWait);
    }
    EXPECT_TRUE(files.openDescriptors().empty());
  }
}

TEST(ProgramTest, ReportsGoToStandardOutputPastTheConsole) {
  // With standard output the terminal, the dialogue goes to the screen while the
  // report and the key wait go to standard output directly.
  FakeFileSystem files;
  files.addFile(kDataFile, record(1));
  const InProcessResult result = runWith("3000000000\rq", true, true, files);
  EXPECT_EQ(result.output, "\r\nOverflow in module MERVAN   at address 1F6B:00CB\r\n" + kKeyWait);
  EXPECT_NE(result.screen.find("New system total: "), std::string::npos);
  const std::string before = record(1);
  EXPECT_EQ(*files.fileBytes(kDataFile), std::vector<std::uint8_t>(before.begin(), before.end()));
}

TEST(ProgramTest, FailedCloseWhileFinishingIsReportedAndFinishingGoesOn) {
  // The refusal ends with the short file still open; its close fails in the ending.
  FakeFileSystem files;
  files.addFile(kDataFile, std::string(10, 'x'));
  files.failNext(FakeFileSystem::Call::kClose, EIO);
  const InProcessResult result = runWith("", false, false, files);
  EXPECT_EQ(result.output,
            "\r\nMervantic v1.00\r\n\a\r\nSYSTEM.DAT not found or incorrect size. . .\r\n"
            "\r\nDevice I/O error in module MERVAN   at address 1F6B:0071\r\n");
  EXPECT_EQ(result.exitStatus, 57);  // the number of the last report
  EXPECT_TRUE(files.openDescriptors().empty());
}

TEST(ProgramTest, FailedCloseOnATerminalIsReportedThenWaitsForAKey) {
  struct Case {
    const char* name;
    std::string data;
    std::string input;
    std::string before;  // on standard output before the report
    std::string location;
  };
  const Case cases[] = {
      // The refusal's normal end closes the short file while finishing.
      {"closed while finishing", std::string(10, 'x'), "q", "\a", "0071"},
      // The close after the confirmation.
      {"closed after the confirmation", record(1), "7\rq", "", "012E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem files;
    files.addFile(kDataFile, c.data);
    files.failNext(FakeFileSystem::Call::kClose, EIO);
    const InProcessResult result = runWith(c.input, true, true, files);
    EXPECT_EQ(result.output, c.before + "\r\nDevice I/O error in module MERVAN   at address 1F6B:" +
                                 c.location + "\r\n" + kKeyWait);
    EXPECT_EQ(result.exitStatus, 57);
    EXPECT_EQ(result.restoreCalls, 1);
    EXPECT_TRUE(files.openDescriptors().empty());
  }
}

// Standard output a device that fails with a critical error from one delivery on:
// the print that met it is reported as 57 at its own place (the report's own writes
// fail too and are let be), the file as it was when the failure comes before the
// record's write, holding the answer after it; the bell goes out past the console
// and is let be (the print after it reports).
TEST(ProgramTest, DeviceFailureOfStandardOutputIsReportedAtThePrintThatMetIt) {
  struct Case {
    const char* name;
    std::string data;
    std::string input;
    std::vector<std::string> arguments;
    bool typedOnTerminal;          // standard input the terminal: the echo there
    std::size_t failingDelivery;   // the first that fails
    std::size_t reportedDelivery;  // the one whose failure is reported
    const char* location;          // of the report
    std::int32_t totalAfter;
  };
  const std::string answer = "1500\r";
  const std::string shortFile(10, 'x');
  const std::vector<std::string> none;
  const std::vector<std::string> version = {"/ver"};
  const Case cases[] = {
      {"empty line before the banner", record(1), answer, none, false, 1, 1, "0010", 1},
      {"banner", record(1), answer, none, false, 2, 2, "001A", 1},
      {"empty line before the old total", record(1), answer, none, false, 3, 3, "0092", 1},
      {"old total's label", record(1), answer, none, false, 4, 4, "009B", 1},
      {"old total", record(1), answer, none, false, 5, 5, "00A7", 1},
      {"prompt", record(1), answer, none, false, 6, 6, "00B4", 1},
      {"answer", record(1), answer, none, false, 7, 7, "00B4", 1},
      {"prompt, typed on the terminal", record(1), answer, none, true, 6, 6, "00B4", 1},
      {"confirmation, typed on the terminal", record(1), answer, none, true, 9, 9, "010F", 1500},
      {"empty line before the confirmation", record(1), answer, none, false, 8, 8, "0106", 1500},
      {"confirmation's label", record(1), answer, none, false, 9, 9, "010F", 1500},
      {"confirmed total", record(1), answer, none, false, 10, 10, "011D", 1500},
      {"the refusal's bell", shortFile, "", none, false, 3, 4, "005E", 0},
      {"the refusal's empty line", shortFile, "", none, false, 4, 4, "005E", 0},
      {"the refusal", shortFile, "", none, false, 5, 5, "0068", 0},
      {"the first credit line", record(1), "", version, false, 3, 3, "0172", 1},
      {"the last credit line", record(1), "", version, false, 8, 8, "019F", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem files;
    files.addFile(kDataFile, c.data);
    InProcessRun run;
    run.input = c.input;
    run.arguments = c.arguments;
    run.inputIsConsole = c.typedOnTerminal;
    run.failingOutputDelivery = c.failingDelivery;
    run.outputFailure = 57;
    const InProcessResult result = runInProcess(run, files);
    EXPECT_EQ(result.exitStatus, 57) << result.output;
    const std::string reportLine =
        std::string("\r\nDevice I/O error in module MERVAN   at address 1F6B:") + c.location +
        "\r\n";
    // The report comes whole and once, right after the unit whose failure it reports.
    std::string afterFailure;
    for (std::size_t i = c.reportedDelivery; i < result.outputDeliveries.size(); ++i) {
      afterFailure += result.outputDeliveries[i];
    }
    EXPECT_EQ(afterFailure, reportLine);
    EXPECT_EQ(result.restoreCalls, 1);
    EXPECT_FALSE(result.heldAtExit);
    EXPECT_TRUE(files.openDescriptors().empty());
    const std::string after = c.data.size() < 408 ? c.data : record(c.totalAfter);
    EXPECT_EQ(*files.fileBytes(kDataFile), std::vector<std::uint8_t>(after.begin(), after.end()));
  }
}

}  // namespace
}  // namespace mervantic
