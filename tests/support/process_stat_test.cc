#include "tests/support/process_stat.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/program_runner.h"

namespace mervantic::testing {
namespace {

/// A line as the kernel writes it, for process 4242 named `name`: 52 fields, each
/// field N from 4 on holding N, but for the start time (field 22).
std::string statLine(const std::string& name, char state, const std::string& startTime) {
  std::string line = "4242 (" + name + ") " + state;
  for (int field = 4; field <= 52; ++field) {
    line += " " + (field == 22 ? startTime : std::to_string(field));
  }
  return line + "\n";
}

struct ParseCase {
  const char* name;
  std::string line;
  std::optional<char> state;  ///< nothing: not a line of /proc/PID/stat
  unsigned long long startTime;
};

TEST(ProcessStatTest, ReadsTheStateAndTheStartTimeAfterTheLastParenthesis) {
  const ParseCase cases[] = {
      {"plain name", statLine("mervantic", 'S', "98765"), 'S', 98765},
      {"blanks and parentheses in the name", statLine("a) b ) (c", 'T', "12"), 'T', 12},
      {"a name that looks like fields", statLine("x) R 1 2 3 4 5 6 7", 'Z', "4000000000"), 'Z',
       4000000000},
      {"empty name", statLine("", 'R', "0"), 'R', 0},
      {"field 22 the last one", "1 (sh) S 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 777", 'S',
       777},
      {"no name", "4242 S 4 5 6", std::nullopt, 0},
      {"empty", "", std::nullopt, 0},
      {"21 fields", "1 (sh) S 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21", std::nullopt, 0},
      {"a start time that is no number", statLine("sh", 'S', "12x"), std::nullopt, 0},
      {"a state of two letters", "1 (sh) SS 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22",
       std::nullopt, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ProcessStat> stat = parseProcessStat(c.line);
    ASSERT_EQ(stat.has_value(), c.state.has_value()) << c.line;
    if (!stat) continue;
    EXPECT_EQ(stat->state, *c.state);
    EXPECT_EQ(stat->startTime, c.startTime);
  }
}

/// The boot-time clock in the clock ticks of /proc/PID/stat.
unsigned long long ticksSinceBoot() {
  timespec now{};
  EXPECT_EQ(clock_gettime(CLOCK_BOOTTIME, &now), 0);
  const auto ticksPerSecond = static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
  return static_cast<unsigned long long>(now.tv_sec) * ticksPerSecond +
         static_cast<unsigned long long>(now.tv_nsec) * ticksPerSecond / 1000000000ull;
}

// A child started now, whose name holds ") " and blanks: its start time is the moment
// of its fork by the boot-time clock, the same while it runs, sleeps and after it has
// ended; once collected, its number has no line, or another process's.
TEST(ProcessStatTest, TellsAChildByTheMomentItStarted) {
  // The parent, which started before the child: the test's own line is made up by an
  // emulator (qemu-user writes its own /proc/self/stat).
  const std::optional<ProcessStat> parent = readProcessStat(getppid());
  ASSERT_TRUE(parent);

  int named[2];
  int release[2];
  ASSERT_EQ(pipe(named), 0);
  ASSERT_EQ(pipe(release), 0);
  const unsigned long long before = ticksSinceBoot();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    const bool ready = prctl(PR_SET_NAME, "w) x ) y z") == 0 && write(named[1], "n", 1) == 1;
    const bool released = read(release[0], &byte, 1) == 1;
    _exit(ready && released ? 0 : 1);
  }
  const unsigned long long after = ticksSinceBoot();
  close(named[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(named[0], &byte, 1), 1);
  close(named[0]);
  const std::string proc = "/proc/" + std::to_string(child);
  EXPECT_EQ(readFile(proc + "/comm"), "w) x ) y z\n");

  // Asleep in its read of the pipe (the state is read until the child gets there).
  std::optional<ProcessStat> waiting;
  for (int look = 0; look < 60000 && (!waiting || waiting->state != 'S'); ++look) {
    waiting = readProcessStat(child);
    usleep(1000);
  }
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->state, 'S');
  EXPECT_GE(waiting->startTime, before);
  EXPECT_LE(waiting->startTime, after);
  EXPECT_GE(waiting->startTime, parent->startTime);

  // Ended, not yet collected: still its line, with its start time.
  ASSERT_EQ(write(release[1], "r", 1), 1);
  close(release[1]);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  const std::optional<ProcessStat> ended = readProcessStat(child);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, 'Z');
  EXPECT_EQ(ended->startTime, waiting->startTime);

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::optional<ProcessStat> gone = readProcessStat(child);
  EXPECT_TRUE(!gone || gone->startTime != waiting->startTime) << "the number still has its line";
}

}  // namespace
}  // namespace mervantic::testing
