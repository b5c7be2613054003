// Termination over a console with counting fakes: the reports, the exit
// statuses, the key wait and what is put back.
#include "runtime/termination.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/run_time_error.h"
#include "console/output.h"
#include "runtime/file_access.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/recording_console_sink.h"
#include "tests/support/recording_process.h"

namespace mervantic {
namespace {

constexpr const char* kDataFile = "/fake/system.dat";
const std::string kKeyWait = "\r\nHit any key to return to system\r\n";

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
  RecordingProcess process_;
  Termination termination_{console_, files_, keyboard_, process_};
};

TEST_F(TerminationTest, FloatingPointFailureEndsWith255AndNoKeyWait) {
  EXPECT_THROW(termination_.reportFloatingPointFailure(FloatingPointFailure::kNotLoaded),
               ProcessEnded);
  EXPECT_EQ(process_.status, 255);
  EXPECT_EQ(keyboard_.waits, 0);
  EXPECT_EQ(process_.restoreCalls, 1);
  EXPECT_EQ(sink_.standardOutput(), "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
}

TEST_F(TerminationTest, KeyWaitPausesThenDiscardsThenWaits) {
  EXPECT_THROW(termination_.reportBreak(), ProcessEnded);
  EXPECT_EQ(termination_.pendingErrorCode(), 0x800D);
  EXPECT_EQ(process_.status, 130);
  EXPECT_EQ(process_.pauses, 1);
  EXPECT_EQ(keyboard_.discards, 2);  // the break's, then the key wait's
  EXPECT_EQ(keyboard_.waits, 1);
  EXPECT_EQ(sink_.standardOutput(), "*Break*" + kKeyWait);
}

TEST_F(TerminationTest, StartUpRefusalsHaveNoLocationAndNoKeyWait) {
  EXPECT_THROW(termination_.reportFatalError(0x9800), ProcessEnded);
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
      {"error 6", Way::kReport, 6, false, 6},
      {"error 62", Way::kReport, 62, false, 62},
      {"error 255", Way::kReport, 255, false, 255},
      {"out of stack space", Way::kReport, 0x9007, false, 255},
      {"start-up out of memory", Way::kReport, 0x9802, false, 255},
      {"R6002", Way::kFloatingPoint, 0, false, 255},
      {"normal end, failing close", Way::kEnd, 0, true, 57},
      {"refusal, failing close", Way::kRefusal, 0, true, 57},
      {"break, failing close", Way::kBreak, 0, true, 57},
      {"error 6, failing close", Way::kReport, 6, true, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingConsoleSink sink;
    Console console{sink, false, false, ScreenTraits{}};
    console.openConsole();
    FakeFileSystem fileSystem;
    FileAccess files{fileSystem};
    CountingKeyboard keyboard;
    RecordingProcess process;
    Termination termination{console, files, keyboard, process};
    if (c.closeFails) {
      fileSystem.addFile(kDataFile, std::string(408, 'x'));
      files.openFile("system.dat", 1, kDefaultRecordLength, kBinaryReadWriteDenyNone);
      fileSystem.failNext(FakeFileSystem::Call::kClose, EIO);
    }
    try {
      switch (c.way) {
        case Way::kEnd:
          termination.endProgram();
          break;
        case Way::kRefusal:
          termination.endProgram(1);
          break;
        case Way::kBreak:
          termination.reportBreak();
          break;
        case Way::kReport:
          termination.reportFatalError(c.code);
          break;
        case Way::kFloatingPoint:
          termination.reportFloatingPointFailure(FloatingPointFailure::kNotLoaded);
          break;
      }
    } catch (const ProcessEnded&) {
    }
    EXPECT_EQ(process.status, c.status);
    EXPECT_EQ(process.restoreCalls, 1);
  }
}

}  // namespace
}  // namespace mervantic
