// Whole runs of the program inside the test process: the ways out, what they
// write, when the key wait comes, and what is put back.
#include "app/program.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace mervantic
