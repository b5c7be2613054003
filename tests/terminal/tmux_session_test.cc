// The terminal harness itself: a session starts whatever shell its caller has, and ends
// every process it started and collects each one, so that none is left running, or
// waiting for init to collect it, after the test. A quick table of terminal tests would
// otherwise pile them up by the hundred, and they count against the user's process limit.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process_stat.h"
#include "tests/support/terminal_test.h"

namespace mervantic::testing {
namespace {

/// A process the session started, and its line of /proc/PID/stat while it ran: the
/// start time tells it from a later process given the same number.
struct Started {
  std::string what;
  pid_t pid;
  std::optional<ProcessStat> running;
};

std::vector<Started> processesOf(const TmuxSession& pane) {
  std::vector<Started> started;
  for (const auto& [what, pid] : {std::pair<std::string, pid_t>{"server", pane.serverPid()},
                                  {"pane", pane.panePid()},
                                  {"recorder", pane.recorderPid()}}) {
    started.push_back({what, pid, readProcessStat(pid)});
  }
  return started;
}

void expectAllEnded(const std::vector<Started>& started) {
  for (const Started& process : started) {
    ASSERT_GT(process.pid, 0) << process.what;
    ASSERT_TRUE(process.running) << process.what << " was running";
    // A process that has ended but is not yet collected still has its line.
    const std::optional<ProcessStat> now = readProcessStat(process.pid);
    EXPECT_FALSE(now && now->startTime == process.running->startTime)
        << "the " << process.what << " (process " << process.pid << ") outlived its session, "
        << "in state " << now->state;
  }
}

class TmuxSessionTest : public TerminalTest {};

/// SHELL set to `value` for one scope, then put back as it was.
class ShellVariable {
 public:
  explicit ShellVariable(const char* value) {
    const char* old = std::getenv("SHELL");
    if (old != nullptr) old_ = old;
    hadOne_ = old != nullptr;
    setenv("SHELL", value, 1);
  }
  ~ShellVariable() {
    if (hadOne_) {
      setenv("SHELL", old_.c_str(), 1);
    } else {
      unsetenv("SHELL");
    }
  }
  ShellVariable(const ShellVariable&) = delete;
  ShellVariable& operator=(const ShellVariable&) = delete;

 private:
  std::string old_;
  bool hadOne_ = false;
};

// A package build runs as a user such as nobody, whose login shell is nologin, and may
// have SHELL unset or set to that; the pane must run all the same.
TEST_F(TmuxSessionTest, RunsThePaneWhateverTheCallersShell) {
  ShellVariable noLogin("/bin/false");
  TmuxSession pane(TerminalRun{});
  ASSERT_TRUE(pane.waitForPrompt()) << pane.screenText();
  pane.send({text("1500"), keys("Enter")});
  ASSERT_TRUE(pane.waitForExit()) << pane.screenText();
  EXPECT_EQ(pane.exitStatus(), 0) << pane.screenText();
}

TEST_F(TmuxSessionTest, EndsItsProcessesAfterTheProgramHasEnded) {
  std::vector<Started> started;
  {
    TmuxSession pane(TerminalRun{});
    ASSERT_TRUE(pane.waitForPrompt()) << pane.screenText();
    pane.send({text("1500"), keys("Enter")});
    ASSERT_TRUE(pane.waitForExit()) << pane.screenText();
    started = processesOf(pane);
  }
  expectAllEnded(started);
}

TEST_F(TmuxSessionTest, EndsTheProgramLeftWaitingAtThePrompt) {
  std::vector<Started> started;
  {
    TmuxSession pane(TerminalRun{});
    ASSERT_TRUE(pane.waitForPrompt()) << pane.screenText();
    started = processesOf(pane);
    const pid_t program = pane.programPid();
    started.push_back({"program", program, readProcessStat(program)});
  }
  expectAllEnded(started);
}

}  // namespace
}  // namespace mervantic::testing
