// An ending signal that comes while the program finishes, whatever the moment: strace
// delivers it at each system call the run makes after the confirmation's label, one call
// per run (the last bytes of the confirmation, the release of the held signals, the file
// closed, the cursor shown, the settings put back, the exit), with standard output on the
// terminal and redirected. Whichever call the signal meets, the terminal's settings
// afterwards are those it had before the run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/system_record_bytes.h"
#include "tests/support/terminal_test.h"
#include "tests/support/tmux_session.h"

namespace mervantic::testing {
namespace {

/// One system call of a run: its name and which call of that name it is (from 1), as
/// strace's `when=` counts them.
struct Call {
  std::string name;
  int nth;
};

/// The calls of a strace record (strace -f -o) made after the one that wrote `marker`.
std::vector<Call> callsAfter(const std::string& trace, const std::string& marker) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  bool after = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // "PID name(arguments) = result"; the exit and signal lines have no call.
    std::size_t start = line.find(' ');
    if (start == std::string::npos) continue;
    start = line.find_first_not_of(' ', start);
    const std::size_t open = line.find('(', start);
    if (start == std::string::npos || open == std::string::npos) continue;
    const std::string name = line.substr(start, open - start);
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      continue;  // "<... resumed>", "+++ exited", "--- SIGTERM"
    }
    const int nth = ++seen[name];
    if (after) calls.push_back({name, nth});
    if (line.find(marker) != std::string::npos) after = true;
  }
  return calls;
}

/// Why strace cannot deliver a signal at a call here, or "".
std::string straceUnavailableReason() {
  const int status = std::system(
      "strace -f -o /dev/null -e inject=getpid:signal=USR1:when=1 true >/dev/null 2>&1");
  return status == 0 ? "" : "strace cannot run or inject signals here";
}

struct FinishCase {
  const char* name;
  bool redirectOutput;
  int signal;
};

void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

class FinishSignalTest : public TerminalTest, public ::testing::WithParamInterface<FinishCase> {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    if (IsSkipped()) return;
    const std::string reason = straceUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }

  /// The run: the answer typed ahead (the terminal's line discipline keeps it, and
  /// its Enter arrives as a line feed), the program under `launcher`.
  static TerminalRun runUnder(std::vector<std::string> launcher) {
    TerminalRun run;
    run.redirectOutput = GetParam().redirectOutput;
    run.launcher = std::move(launcher);
    run.typeAhead = {text("1500"), keys("Enter")};
    return run;
  }
};

TEST_P(FinishSignalTest, PutsTheTerminalSettingsBackAtEveryCall) {
  const FinishCase& c = GetParam();
  // The calls of a run that the signal does not meet.
  ScopedTempDir traced;
  const std::string traceFile = traced.file("trace");
  std::vector<Call> calls;
  {
    TmuxSession pane(runUnder({"strace", "-f", "-o", traceFile}));
    ASSERT_TRUE(pane.waitForExit()) << pane.screenText();
    ASSERT_EQ(pane.exitStatus(), 0) << pane.screenText();
    ASSERT_EQ(pane.sttyAfter(), pane.sttyBefore());
    calls = callsAfter(readFile(traceFile), "New total confirmed at:");
  }
  ASSERT_GE(calls.size(), 4u) << "the finish: the file's close, the cursor, the settings, the exit";
  ASSERT_EQ(calls.back().name, "exit_group");

  for (const Call& call : calls) {
    const std::string where = call.name + " #" + std::to_string(call.nth);
    SCOPED_TRACE("signal " + std::to_string(c.signal) + " at " + where);
    const std::string inject = "inject=" + call.name + ":signal=" + std::to_string(c.signal) +
                               ":when=" + std::to_string(call.nth);
    TmuxSession pane(
        runUnder({"strace", "-f", "-o", "/dev/null", "-e", "trace=" + call.name, "-e", inject}));
    ASSERT_TRUE(pane.waitForExit()) << pane.screenText();
    const bool restored = pane.sttyAfter() == pane.sttyBefore();
    std::cout << c.name << " at " << where << ": status " << pane.exitStatus()
              << (restored ? ", settings put back" : ", settings LEFT CHANGED") << "\n";
    EXPECT_FALSE(pane.sttyBefore().empty());
    EXPECT_TRUE(restored) << "before: " << pane.sttyBefore() << "\nafter:  " << pane.sttyAfter();
    // Past the exit's entry nothing can end the process otherwise; before it the signal does.
    const int ended = call.name == "exit_group" ? 0 : 128 + c.signal;
    EXPECT_EQ(pane.exitStatus(), ended);
    EXPECT_EQ(pane.dataFile(), withTotal(sampleData(), 1500));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, FinishSignalTest,
                         ::testing::Values(FinishCase{"TermOnTheTerminal", false, SIGTERM},
                                           FinishCase{"HangupOnTheTerminal", false, SIGHUP},
                                           FinishCase{"User1OnTheTerminal", false, SIGUSR1},
                                           FinishCase{"AlarmOnTheTerminal", false, SIGALRM},
                                           FinishCase{"TermRedirected", true, SIGTERM},
                                           FinishCase{"HangupRedirected", true, SIGHUP},
                                           FinishCase{"User1Redirected", true, SIGUSR1},
                                           FinishCase{"AlarmRedirected", true, SIGALRM}),
                         ByName());

}  // namespace
}  // namespace mervantic::testing
