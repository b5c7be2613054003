#include "runtime/startup-posix.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace mervantic {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Where the limit alone tells, the general rule agrees: for every limit the
// shortcut passes, every page size and every stack the kernel can have
// filled above main (up to the cap on the arguments, the environment and the
// file name, the random gap below them, the auxiliary vector and the start-up
// frames, a dynamic loader's included), stackRoomWithin leaves the room.
TEST(StackRoomTest, LimitSurelyLeavesWhatTheGeneralRuleFinds) {
  constexpr std::size_t kArgumentsCap = 6 * kMiB;
  constexpr std::size_t kRestMost = 8 * 1024 + 4096 + 256 * 1024;
  const std::size_t pages[] = {4096, 16384, 65536};
  std::mt19937_64 random(1998);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t needed = random() % 4 == 0 ? random() % (2 * kMiB) : kStackTheRunNeeds;
    const std::size_t limit = kStackAboveMainMost + needed + random() % (64 * kMiB);
    ASSERT_TRUE(limitSurelyLeaves(limit, needed)) << limit << " " << needed;
    const std::size_t page = pages[random() % 3];
    const std::uintptr_t nameEnd = 0x7ff000000000u + random() % (1u << 30);
    const std::size_t held = random() % (kArgumentsCap + kRestMost + 1);
    const std::uintptr_t top = (nameEnd + page - 1) / page * page;
    EXPECT_GE(stackRoomWithin(limit, page, nameEnd, top - held), needed)
        << "limit " << limit << " page " << page << " held " << held;
  }
}

// Below it the shortcut tells nothing, and the general rule decides.
TEST(StackRoomTest, SmallLimitsAreLeftToTheGeneralRule) {
  const std::size_t needed = kStackTheRunNeeds;
  for (const std::size_t limit : {std::size_t{0}, std::size_t{16384}, 1 * kMiB, 7 * kMiB}) {
    EXPECT_FALSE(limitSurelyLeaves(limit, needed)) << limit;
  }
  EXPECT_FALSE(limitSurelyLeaves(kStackAboveMainMost + needed - 1, needed));
  EXPECT_TRUE(limitSurelyLeaves(kStackAboveMainMost + needed, needed));
}

/// This process's start strings as far as a test can see them: the environment.
StartStrings startStringsHere() { return {nullptr, environ}; }

// In this process, under its own limit: the decision is the general rule's,
// for needs the shortcut answers and needs it leaves to the rule.
TEST(StackRoomTest, DecisionEqualsTheGeneralRuleHere) {
  const std::size_t room = stackRoom(startStringsHere());
  for (const std::size_t needed : {std::size_t{0}, kStackTheRunNeeds, kMiB, 7 * kMiB,
                                   room == SIZE_MAX ? SIZE_MAX : room + 4096}) {
    EXPECT_EQ(stackHasRoomFor(needed, startStringsHere()), stackRoom(startStringsHere()) >= needed)
        << needed;
  }
}

// No limit at all (ulimit -s unlimited): room for any need (in a child, which may
// lift its own limit).
TEST(StackRoomTest, NoLimitIsRoomForAnyNeed) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the hard stack limit is " << limit.rlim_max;
  limit.rlim_cur = RLIM_INFINITY;
  // An emulator (qemu-user) may take the call and keep the limit it had: read back in
  // a child, which the test's own limit does not outlive.
  const pid_t probe = fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    struct rlimit back;
    _exit(setrlimit(RLIMIT_STACK, &limit) == 0 && getrlimit(RLIMIT_STACK, &back) == 0 &&
                  back.rlim_cur == RLIM_INFINITY
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(probe, &status, 0), probe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    GTEST_SKIP() << "a stack limit of unlimited, once set, does not read back here (an emulator)";
  }
  EXPECT_EXIT(
      _exit(setrlimit(RLIMIT_STACK, &limit) == 0 && stackRoom(startStringsHere()) == SIZE_MAX &&
                    stackHasRoomFor(kStackTheRunNeeds, startStringsHere()) &&
                    stackHasRoomFor(SIZE_MAX, startStringsHere())
                ? 0
                : 1),
      ::testing::ExitedWithCode(0), "")
      << "unlimited counted as too little";
}

// Without getauxval the contents end where the highest string above the frame
// ends, and kAboveTheStrings above that; a string below the frame (one the
// program made itself) counts for nothing.
TEST(StackRoomTest, TheStringsTellWhereTheContentsEnd) {
  static char block[256];  // stands for the top of a stack, above the frame at block
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  std::strcpy(block + 16, "PROGRAM");      // ends at 24
  std::strcpy(block + 24, "first");        // ends at 30
  std::strcpy(block + 100, "HOME=/root");  // ends at 111
  std::strcpy(block + 120, "A=1");         // ends at 124
  const char* arguments[] = {block + 16, block + 24, nullptr};
  const char* environment[] = {block + 120, block + 100, nullptr};
  const char* argumentsOnly[] = {block + 24, nullptr};
  const char* noStrings[] = {nullptr};
  struct Case {
    const char* what;
    StartStrings strings;
    std::uintptr_t here;
    std::uintptr_t end;  // 0: no way to tell
  };
  const Case cases[] = {
      {"the environment's highest string", {arguments, environment}, base, base + 124},
      {"the arguments alone", {argumentsOnly, noStrings}, base, base + 30},
      {"a string below the frame is left out", {arguments, environment}, base + 110, base + 124},
      {"every string below the frame", {arguments, environment}, base + 200, 0},
      {"no strings", {noStrings, noStrings}, base, 0},
      {"no lists", {nullptr, nullptr}, base, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stackContentsEndFromStrings(c.strings, c.here),
              c.end == 0 ? 0 : c.end + kAboveTheStrings);
  }
}

#if MERVANTIC_HAVE_GETAUXVAL
// The strings' reckoning against the auxiliary vector's, in this process: it never
// falls short of the true end (so it never finds more room than there is), and
// passes it by no more than kAboveTheStrings.
TEST(StackRoomTest, TheStringsReckoningCoversTheAuxiliaryVectorsEnd) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t exact = stackContentsEndFromAuxiliaryVector();
  ASSERT_NE(exact, 0u);
  const std::uintptr_t reckoned = stackContentsEndFromStrings(startStringsHere(), here);
  EXPECT_GE(reckoned, exact);
  EXPECT_LE(reckoned, exact + kAboveTheStrings);
}
#endif

/// True when `address` lies in the process's own stack ([stack] in /proc/self/maps).
bool onTheProcessStack(const void* address) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  char line[512];
  bool inside = false;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long low = 0, high = 0;
    if (std::sscanf(line, "%lx-%lx", &low, &high) != 2 || std::strstr(line, "[stack]") == nullptr) {
      continue;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    inside = at >= low && at < high;
  }
  std::fclose(maps);
  return inside;
}

/// Ends the process with 1 when its frame is on the process's stack, else 0.
void exitByWhereItRuns() {
  volatile char here = 0;
  _exit(onTheProcessStack(const_cast<const char*>(&here)) ? 1 : 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define MERVANTIC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERVANTIC_ADDRESS_SANITIZER 1
#endif
#endif

// The function runs, and on the stack in static storage, not on the process's own.
TEST(StackOfItsOwnTest, RunsTheFunctionOffTheProcessStack) {
#ifdef MERVANTIC_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer does not follow a switch of stacks";
#endif
  EXPECT_EXIT(exitByWhereItRuns(), ::testing::ExitedWithCode(1), "") << "called as it is";
  EXPECT_EXIT(runOnStackOfItsOwn(exitByWhereItRuns), ::testing::ExitedWithCode(0), "");
}

pthread_t handlingThread;
volatile std::sig_atomic_t handled = 0;

void noteHandlingThread(int) {
  handlingThread = pthread_self();
  handled = 1;
}

/// Ends the process with 0 when a signal sent to the process from outside is
/// handled by the thread that calls this, else 1; 2 when that cannot be told
/// (SIGUSR1 blocked in this thread, or a call failed).
void exitByWhichThreadHandles() {
  sigset_t mask;
  if (pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0 || sigismember(&mask, SIGUSR1)) _exit(2);
  struct sigaction action {};
  action.sa_handler = noteHandlingThread;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGUSR1, &action, nullptr) != 0) _exit(2);
  // From another process: the kernel offers such a signal to the first thread
  // first, and to another only when that one blocks it.
  const pid_t child = fork();
  if (child == 0) {
    kill(getppid(), SIGUSR1);
    _exit(0);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);  // the signal may come in the meantime
  if (child < 0 || waited != child) _exit(2);
  for (int tries = 0; handled == 0 && tries < 10000; ++tries) usleep(1000);
  _exit(handled != 0 && pthread_equal(handlingThread, pthread_self()) ? 0 : 1);
}

// On the stack of its own the function's thread takes every signal, with the
// signal mask the process had: the first thread, which only waits, takes none.
TEST(StackOfItsOwnTest, TheRunsThreadTakesTheSignals) {
  EXPECT_EXIT(runOnStackOfItsOwn(exitByWhichThreadHandles), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mervantic
