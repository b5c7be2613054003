#include "runtime/startup-posix.h"

#include <gtest/gtest.h>
#include <pthread.h>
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

// In this process, under its own limit: the decision is the general rule's,
// for needs the shortcut answers and needs it leaves to the rule.
TEST(StackRoomTest, DecisionEqualsTheGeneralRuleHere) {
  const std::size_t room = stackRoom();
  for (const std::size_t needed : {std::size_t{0}, kStackTheRunNeeds, kMiB, 7 * kMiB,
                                   room == SIZE_MAX ? SIZE_MAX : room + 4096}) {
    EXPECT_EQ(stackHasRoomFor(needed), stackRoom() >= needed) << needed;
  }
}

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
/// handled by the thread that calls this, else 1; with the signal mask as the
/// process started, 2.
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
  for (int waited = 0; handled == 0 && waited < 10000; ++waited) usleep(1000);
  _exit(handled != 0 && pthread_equal(handlingThread, pthread_self()) ? 0 : 1);
}

// On the stack of its own the function's thread takes every signal, with the
// signal mask the process had: the first thread, which only waits, takes none.
TEST(StackOfItsOwnTest, TheRunsThreadTakesTheSignals) {
  EXPECT_EXIT(runOnStackOfItsOwn(exitByWhichThreadHandles), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mervantic
