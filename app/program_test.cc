// Whole runs of the program inside the test process: the ways out, what they
// write, when the key wait comes, and what is put back.
#include "app/program.h"

#include <gtest/gtest.h>

#include <string>

#include "console/output.h"
#include "runtime/file_access.h"
#include "runtime/process_control.h"
#include "base/run_time_error.h"
#include "runtime/termination.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/in_process_run.h"
#include "tests/support/recording_console_sink.h"

namespace mervantic {
namespace {

using testing::InProcessResult;
using testing::InProcessRun;
using testing::runInProcess;

constexpr const char* kDataFile = "/work/system.dat";
const std::string kKeyWait = "\r\nHit any key to return to system\r\n";

std::string record(std::int32_t total) {
  std::string bytes(408, '\x5a');
  for (int i = 0; i < 4; ++i) bytes[3 + i] = char(std::uint32_t(total) >> (8 * i));
  return bytes;
}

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
    EXPECT_EQ(result.unreleasedHolds, 0);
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
  EXPECT_EQ(result.output,
            "\r\nOverflow in module MERVAN   at address 1F6B:00CB\r\n" + kKeyWait);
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

class ExitCaught {};

class ThrowingProcess final : public ProcessControl {
 public:
  void restoreStartUpState() override { ++restores; }
  void holdEndingSignals() override {}
  void releaseEndingSignals() override {}
  void pauseBeforeKeyWait() override { ++pauses; }
  int restores = 0;
  int pauses = 0;
  int status = -1;

 protected:
  [[noreturn]] void endProcess(int exitStatus) override {
    status = exitStatus;
    throw ExitCaught();
  }
};

class CountingKeyboard final : public KeyboardControl {
 public:
  void discardTypedKeys() override { ++discards; }
  void waitForKey() override { ++waits; }
  int discards = 0;
  int waits = 0;
};

/// Termination over a console whose handles are both terminals, with counting fakes.
class TerminationTest : public ::testing::Test {
 protected:
  TerminationTest() { console_.openConsole(); }

  RecordingConsoleSink sink_;
  Console console_{sink_, true, true, ScreenTraits{}};
  FakeFileSystem fileSystem_;
  FileAccess files_{fileSystem_};
  CountingKeyboard keyboard_;
  ThrowingProcess process_;
  Termination termination_{console_, files_, keyboard_, process_};
};

TEST_F(TerminationTest, FloatingPointFailureEndsWith255AndNoKeyWait) {
  EXPECT_THROW(termination_.reportFloatingPointFailure(FloatingPointFailure::kNotLoaded),
               ExitCaught);
  EXPECT_EQ(process_.status, 255);
  EXPECT_EQ(keyboard_.waits, 0);
  EXPECT_EQ(process_.restores, 1);
  EXPECT_EQ(sink_.standardOutput(), "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
}

TEST_F(TerminationTest, KeyWaitPausesThenDiscardsThenWaits) {
  EXPECT_THROW(termination_.reportBreak(), ExitCaught);
  EXPECT_EQ(termination_.pendingErrorCode(), kBreakCode);
  EXPECT_EQ(process_.status, 130);
  EXPECT_EQ(process_.pauses, 1);
  EXPECT_EQ(keyboard_.discards, 2);  // the break's, then the key wait's
  EXPECT_EQ(keyboard_.waits, 1);
  EXPECT_EQ(sink_.standardOutput(), "*Break*" + kKeyWait);
}

TEST_F(TerminationTest, StartUpRefusalsHaveNoLocationAndNoKeyWait) {
  EXPECT_THROW(termination_.reportFatalError(kRequiresDos210), ExitCaught);
  EXPECT_EQ(sink_.standardOutput(), "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(keyboard_.waits, 0);
  EXPECT_EQ(process_.status, 255);
}

// Every way out and the status a calling script sees.
TEST(TerminationStatusTest, EachWayOutEndsWithItsStatus) {
  enum class Way { kEnd, kRefusal, kBreak, kReport, kFloatingPoint };
  struct Case {
    const char* name;
    Way way;
    std::uint16_t code;  ///< the reported code, for kReport
    bool closeFails;     ///< an open file whose close fails while finishing (EIO: 57)
    int status;
  };
  const Case cases[] = {
      {"normal end", Way::kEnd, 0, false, 0},
      {"refusal", Way::kRefusal, 0, false, 1},
      {"break", Way::kBreak, 0, false, 130},
      {"error 6", Way::kReport, kOverflow, false, 6},
      {"error 62", Way::kReport, kInputPastEndOfFile, false, 62},
      {"error 255", Way::kReport, 255, false, 255},
      {"out of stack space", Way::kReport, kOutOfStackSpace, false, 255},
      {"start-up out of memory", Way::kReport, kStartUpOutOfMemory, false, 255},
      {"R6002", Way::kFloatingPoint, 0, false, 255},
      {"normal end, failing close", Way::kEnd, 0, true, 57},
      {"refusal, failing close", Way::kRefusal, 0, true, 57},
      {"break, failing close", Way::kBreak, 0, true, 57},
      {"error 6, failing close", Way::kReport, kOverflow, true, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingConsoleSink sink;
    Console console{sink, false, false, ScreenTraits{}};
    console.openConsole();
    FakeFileSystem fileSystem;
    FileAccess files{fileSystem};
    CountingKeyboard keyboard;
    ThrowingProcess process;
    Termination termination{console, files, keyboard, process};
    if (c.closeFails) {
      fileSystem.addFile(kDataFile, record(1));
      files.openFile("system.dat", 1, kDefaultRecordLength, kBinaryReadWriteDenyNone);
      fileSystem.failNext(FakeFileSystem::Call::kClose, EIO);
    }
    try {
      switch (c.way) {
        case Way::kEnd: termination.endProgram(); break;
        case Way::kRefusal: termination.endProgram(kStatusRefused); break;
        case Way::kBreak: termination.reportBreak(); break;
        case Way::kReport: termination.reportFatalError(c.code); break;
        case Way::kFloatingPoint:
          termination.reportFloatingPointFailure(FloatingPointFailure::kNotLoaded);
          break;
      }
    } catch (const ExitCaught&) {
    }
    EXPECT_EQ(process.status, c.status);
    EXPECT_EQ(process.restores, 1);
  }
}

}  // namespace
}  // namespace mervantic
