// The hold of the ending signals, and what the test fakes note as left open at
// an exit of the program (tests/support/left_open.h), which fails a test.
#include "runtime/process_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/output.h"
#include "tests/support/left_open.h"
#include "tests/support/raised_error.h"
#include "tests/support/recording_console_sink.h"
#include "tests/support/recording_process.h"

namespace mervantic {
namespace {

TEST(EndingSignalsHeldTest, HoldsForItsScopeAndEndsNothingAWayOutReleasedFirst) {
  RecordingProcess process;
  {
    const EndingSignalsHeld held(process);
    EXPECT_TRUE(process.endingSignalsHeld());
    EXPECT_EQ(process.holds, 1);
    process.holdEndingSignals();  // holds do not nest
    EXPECT_EQ(process.holds, 1);
    process.releaseEndingSignals();  // as a way out does
    EXPECT_FALSE(process.endingSignalsHeld());
    EXPECT_EQ(process.holds, 0);
  }
  EXPECT_EQ(process.holds, 0);  // the scope's end found nothing to release
  { const EndingSignalsHeld held(process); }
  EXPECT_EQ(process.holds, 0);
  EXPECT_FALSE(process.endingSignalsHeld());
}

// The program's exit ends the process where it stands, so a scope still open
// then never gives back what it holds. A test's exit unwinds instead; the fakes
// note what the unwinding gives back, and the exit with the signals held.
TEST(LeftOpenTest, TheFakesNoteWhatAScopeStillHeldAtTheExit) {
  struct Case {
    const char* name;
    std::function<void(Console&, RecordingProcess&)> run;
    std::vector<std::string> noted;
  };
  const Case cases[] = {
      {"nothing open",
       [](Console& console, RecordingProcess& process) {
         console.printLine("before");
         process.exitProcess(0);
       },
       {}},
      {"a Batch open",
       [](Console& console, RecordingProcess& process) {
         const Console::Batch batch(console);
         console.printLine("gathered");
         process.exitProcess(0);
       },
       {"output was delivered after the exit"}},
      {"an empty Batch open: nothing lost",
       [](Console& console, RecordingProcess& process) {
         const Console::Batch batch(console);
         process.exitProcess(0);
       },
       {}},
      {"the signals held",
       [](Console&, RecordingProcess& process) {
         const EndingSignalsHeld held(process);
         process.exitProcess(0);
       },
       {"the process exited with the ending signals held",
        "the ending signals were released after the exit"}},
      {"both given back before the exit",
       [](Console& console, RecordingProcess& process) {
         const EndingSignalsHeld held(process);
         const Console::Batch batch(console);
         console.printLine("gathered");
         console.endBatches();
         process.releaseEndingSignals();
         process.exitProcess(0);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingConsoleSink sink;
    Console console{sink, false, false, ScreenTraits{}};
    console.openConsole();
    RecordingProcess process;
    testing::takeLeftOpen();
    EXPECT_THROW(c.run(console, process), ProcessEnded);
    EXPECT_EQ(testing::takeLeftOpen(), c.noted);  // taken: this test itself passes
  }
}

// A raise in a unit test, with no run's Termination to end the scopes, comes
// back through their ends: that is no exit, and nothing is noted.
TEST(LeftOpenTest, ScopesEndedByARaiseComingBackToTheTestAreNotNoted) {
  RecordingConsoleSink sink;
  Console console{sink, false, false, ScreenTraits{}};
  console.openConsole();
  RecordingProcess process;
  EXPECT_EQ(raised([&] {
              const EndingSignalsHeld held(process);
              const Console::Batch batch(console);
              console.printLine("gathered");
              raiseRunTimeError(61);
            }),
            61);
  EXPECT_EQ(sink.standardOutput(), "gathered\r\n");
  EXPECT_EQ(process.holds, 0);
  EXPECT_TRUE(testing::takeLeftOpen().empty());
}

}  // namespace
}  // namespace mervantic
