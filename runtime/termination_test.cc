// Termination over a console with counting fakes: the reports, the exit
// statuses, the key wait and what is put back.
#include "runtime/termination.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "console/output.h"
#include "runtime/file_access.h"
#include "runtime/process_control.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/recording_console_sink.h"
#include "tests/support/recording_process.h"

namespace mervantic {
namespace {

constexpr const char* kDataFile = "/fake/system.dat";
const std::string kKeyWait = "\r\nHit any key to return to system\r\n";

// Both overrides return at once, so a test never blocks on a real key, and the counts show how
// often a report asked for each action.
class CountingKeyboard final : public KeyboardControl {
 public:
  void discardTypedKeys() override { ++discards; }
  void waitForKey() override { ++waits; }
  int discards = 0;
  int waits = 0;
};

/// A Termination over a console and counting fakes, installed as the raise
/// handler as runProgram installs the run's (the test listener puts back the
/// test's own after the test). Both handles are terminals, or both redirected.
struct Ending {
  explicit Ending(bool terminals) : console{sink, terminals, terminals, ScreenTraits{}} {
    console.openConsole();
    setRaiseHandler(&termination);
  }
  RecordingConsoleSink sink;
  Console console;
  FakeFileSystem fileSystem;
  FileAccess files{fileSystem};
  CountingKeyboard keyboard;
  RecordingProcess process;
  Termination termination{console, files, keyboard, process};
};

/// Termination over a console whose handles are both terminals.
class TerminationTest : public ::testing::Test {
 protected:
  Ending ending_{true};
  RecordingConsoleSink& sink_ = ending_.sink;
  CountingKeyboard& keyboard_ = ending_.keyboard;
  RecordingProcess& process_ = ending_.process;
  Termination& termination_ = ending_.termination;
};

TEST_F(TerminationTest, FloatingPointFailureEndsWith255AndNoKeyWait) {
  // The report leaves by throwing ProcessEnded instead of ending the test program, which lets the
  // checks below read what the fakes recorded.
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

enum class Way { kEnd, kRefusal, kBreak, kReport, kRaise, kFloatingPoint };

// Takes the way out `way` (`code`: the error of a report or a raise); never returns.
[[noreturn]] void takeWay(Termination& termination, Way way, std::uint16_t code) {
  switch (way) {
    case Way::kEnd:
      termination.endProgram();
    case Way::kRefusal:
      termination.endProgram(kStatusRefused);
    case Way::kBreak:
      termination.reportBreak();
    case Way::kReport:
      termination.reportFatalError(code);
    case Way::kRaise:
      raiseRunTimeError(code);
    case Way::kFloatingPoint:
      termination.reportFloatingPointFailure(FloatingPointFailure::kNotLoaded);
  }
  __builtin_unreachable();
}

// Every way out and the status a calling script sees.
TEST(TerminationStatusTest, EachWayOutEndsWithItsStatus) {
  struct Case {
    const char* name;
    Way way;
    std::uint16_t code;  ///< the reported or raised code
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
      {"raised error 61", Way::kRaise, 61, false, 61},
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
    Ending ending{false};
    if (c.closeFails) {
      ending.fileSystem.addFile(kDataFile, std::string(408, 'x'));
      ending.files.openFile("system.dat", 1, kDefaultRecordLength, kBinaryReadWriteDenyNone);
      ending.fileSystem.failNext(FakeFileSystem::Call::kClose, EIO);
    }
    EXPECT_THROW(takeWay(ending.termination, c.way, c.code), ProcessEnded);
    EXPECT_EQ(ending.process.status, c.status);
    EXPECT_EQ(ending.process.restoreCalls, 1);
  }
}

// A way out never returns to the scopes open where it is taken, so it ends
// what they hold itself, first: the output gathered in open Batches is
// delivered before anything of the ending, and the ending signals held are
// released before the exit. Nothing is left for the scopes' own ends, which
// the program never reaches (the test listener checks that too).
TEST(TerminationScopesTest, EachWayOutDeliversOpenBatchesAndReleasesTheSignalsFirst) {
  char line[kReportLineCapacity];
  const std::string report =
      "\r\n" + std::string(line, formatReportLine(61, {kCodeSegment, 0}, line)) + "\r\n";
  struct Case {
    const char* name;
    Way way;
    std::string written;  ///< what the way out writes
  };
  const Case cases[] = {
      {"normal end", Way::kEnd, ""},
      {"break", Way::kBreak, "*Break*"},
      {"report", Way::kReport, report},
      {"raise", Way::kRaise, report},
      {"R6002", Way::kFloatingPoint, "\r\nrun-time error R6002\r\n- floating point not loaded\r\n"},
  };
  const std::string gathered = "gathered, not yet delivered\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ending ending{false};
    try {
      const EndingSignalsHeld held(ending.process);
      const Console::Batch outer(ending.console);
      ending.console.printText("gathered");
      const Console::Batch inner(ending.console);
      ending.console.printLine(", not yet delivered");
      ASSERT_EQ(ending.sink.standardOutput(), "");
      takeWay(ending.termination, c.way, 61);
    } catch (const ProcessEnded&) {
    }
    const std::vector<std::string> deliveries = ending.sink.standardOutputDeliveries();
    ASSERT_FALSE(deliveries.empty());
    EXPECT_EQ(deliveries.front(), gathered);
    EXPECT_EQ(ending.sink.standardOutput(), gathered + c.written);
    EXPECT_FALSE(ending.process.heldAtExit);
    EXPECT_EQ(ending.process.holds, 0);
  }
}

}  // namespace
}  // namespace mervantic
